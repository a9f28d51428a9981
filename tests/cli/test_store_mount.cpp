#include "CliCommands.h"
#include "LibraryQueries.h"
#include "ScriptedIo.h"
#include "ServerLibrary.h"
#include "TestFiles.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/mount.h>

// A library whose store is a file system of its own, as a share mounted on each workstation is:
// the trash and the quarantine lie on it, and a move that would cross file systems is refused,
// never done halfway or reported as done.
class TestStoreMount : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverStoreOnItsOwnFileSystem();
    void moveAcrossFileSystemsIsRefused();
    void oldTrashOnTheSameFileSystemIsTakenInWhenOpened();
};

namespace {

// A tmpfs mounted at a folder for as long as it lives.
class TmpfsMount
{
public:
    explicit TmpfsMount(const QString& at) : m_at(QFile::encodeName(QDir::cleanPath(at)))
    {
        QDir().mkpath(at);
        m_mounted = ::mount("tmpfs", m_at.constData(), "tmpfs", 0, "size=16m,mode=0777") == 0;
        if (!m_mounted)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            ::umount2(m_at.constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QByteArray m_at;
    bool m_mounted = false;
    QString m_error;
};

// Under CI=true a test that cannot mount fails; elsewhere it is skipped.
#define REQUIRE_MOUNTED(mount)                                                                                      \
    do {                                                                                                             \
        if (!(mount).mounted()) {                                                                                    \
            if (qgetenv("CI") == "true")                                                                             \
                QFAIL(qPrintable(QStringLiteral("cannot mount a tmpfs: ") + (mount).error()));                       \
            QSKIP("mounting a tmpfs needs the right to mount");                                                      \
        }                                                                                                            \
    } while (false)

struct Result
{
    int code;
    QString out;
    QString err;
};

Result run(TestLibrary& lib, const QStringList& args)
{
    ScriptedIo io;
    io.stdinLines << QStringLiteral("secret");
    const int code = lumoradb::Run(QStringList{QStringLiteral("--library"), lib.libraryOption(), QStringLiteral("--user"),
                                               QStringLiteral("admin"), QStringLiteral("--password-stdin")} +
                                       args,
                                   io);
    return {code, io.stdoutText, io.stderrText};
}

int rows(const char* table, const QString& storedName)
{
    return CurrentDb()
        .OpenRecordset(QStringLiteral("SELECT * FROM %1 WHERE SaveFileName = ?").arg(QLatin1String(table)), adOpenKeyset,
                       adLockOptimistic, {storedName})
        ->RecordCount();
}

void age(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
}

} // namespace

void TestStoreMount::serverStoreOnItsOwnFileSystem()
{
    if (!TestOnServer())
        QSKIP("about the store folder of a server library");
    TestLibrary lib;
    const QString marker = lib.storeFolder() + StoreMarkerName();
    const QByteArray markerText = ReadFileBytes(marker);
    TmpfsMount store(lib.storeFolder());
    REQUIRE_MOUNTED(store);
    QVERIFY(WriteFileBytes(marker, markerText));

    // A server library made by an older version: its trash beside the store folder, on the
    // workstation's own disk, where the copy of a removed item went.
    QVERIFY(QDir().mkpath(lib.appFolder() + QStringLiteral("Trash")));
    QVERIFY(WriteFileBytes(lib.appFolder() + QStringLiteral("Trash/old.txt"), "old"));
    // A file there that the library's trash does not name is not the library's, and stays.
    QVERIFY(WriteFileBytes(lib.appFolder() + QStringLiteral("Trash/notes.txt"), "someone's notes"));
    lib.addItem(2, QStringLiteral("old.txt"), QStringLiteral("/d"), QStringLiteral("old.txt"), QStringLiteral("admin"), false);
    QCOMPARE(LibraryQueries::MoveItemsToTrash(CurrentDb(), QStringLiteral("old.txt"), QStringLiteral("admin")), 1);

    lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
    QCOMPARE(run(lib, {QStringLiteral("remove"), QStringLiteral("1.txt")}).out, QStringLiteral("removed\t1.txt\n"));
    QCOMPARE(ReadFileBytes(lib.trashFolder() + QStringLiteral("1.txt")), QByteArray("a.txt"));
    QVERIFY(lib.trashFolder().startsWith(lib.storeFolder()));
    QCOMPARE(run(lib, {QStringLiteral("trash"), QStringLiteral("restore"), QStringLiteral("1.txt")}).out,
             QStringLiteral("restored\t1.txt\n"));
    QCOMPARE(ReadFileBytes(lib.storeFolder() + QStringLiteral("1.txt")), QByteArray("a.txt"));

    QCOMPARE(run(lib, {QStringLiteral("remove"), QStringLiteral("1.txt")}).code, 0);
    // The old trash's copy is found and copied onto the store's file system by repair, and the
    // orphan goes into the quarantine there.
    QVERIFY(WriteFileBytes(lib.storeFolder() + QStringLiteral("stray.doc"), "stray"));
    age(lib.storeFolder() + QStringLiteral("stray.doc"));
    const Result repaired = run(lib, {QStringLiteral("check"), QStringLiteral("--repair")});
    QCOMPARE(repaired.code, 0);
    QVERIFY2(repaired.out.contains(QStringLiteral("quarantined\tstray.doc\t%1stray.doc\n").arg(lib.quarantineFolder())),
             qPrintable(repaired.out));
    QVERIFY2(repaired.out.contains(QStringLiteral("adopted\t")), qPrintable(repaired.out));
    QCOMPARE(ReadFileBytes(lib.quarantineFolder() + QStringLiteral("stray.doc")), QByteArray("stray"));
    QCOMPARE(ReadFileBytes(lib.trashFolder() + QStringLiteral("old.txt")), QByteArray("old"));
    QVERIFY(!QFile::exists(lib.appFolder() + QStringLiteral("Trash/old.txt")));
    QCOMPARE(ReadFileBytes(lib.appFolder() + QStringLiteral("Trash/notes.txt")), QByteArray("someone's notes"));
    QVERIFY(!QFile::exists(lib.trashFolder() + QStringLiteral("notes.txt")));
    QCOMPARE(run(lib, {QStringLiteral("trash"), QStringLiteral("restore"), QStringLiteral("old.txt")}).code, 0);
    QCOMPARE(ReadFileBytes(lib.storeFolder() + QStringLiteral("old.txt")), QByteArray("old"));

    const Result emptied = run(lib, {QStringLiteral("trash"), QStringLiteral("empty"), QStringLiteral("--older-than"), QStringLiteral("0")});
    QCOMPARE(emptied.out, QStringLiteral("emptied\t1.txt\nemptied 1\n"));
    QVERIFY(!QFile::exists(lib.trashFolder() + QStringLiteral("1.txt")));
    QCOMPARE(run(lib, {QStringLiteral("check")}).out, QStringLiteral("missing 0, orphans 0, escaping 0\n"));
}

// The trash on another file system than the store (a folder mounted over it, a file library
// whose store folder alone is a mount): the remove fails with the reason and changes nothing.
void TestStoreMount::moveAcrossFileSystemsIsRefused()
{
    TestLibrary lib;
    // On the server the trash lies inside the store folder: a file system mounted there stands
    // for a trash that is not where the store is. A library file's trash is beside its store.
    const QString other = TestOnServer() ? lib.trashFolder() : lib.storeFolder();
    TmpfsMount mount(other);
    REQUIRE_MOUNTED(mount);
    lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));

    const Result refused = run(lib, {QStringLiteral("remove"), QStringLiteral("1.txt")});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("不在同一个文件系统上")), qPrintable(refused.err));
    QVERIFY2(refused.err.contains(QStringLiteral("没有删除任何内容")), qPrintable(refused.err));
    QVERIFY(!refused.out.contains(QStringLiteral("removed")));
    QCOMPARE(rows("tblAttachment", QStringLiteral("1.txt")), 1);
    QCOMPARE(rows("tblTrash", QStringLiteral("1.txt")), 0);
    QCOMPARE(ReadFileBytes(lib.storeFolder() + QStringLiteral("1.txt")), QByteArray("a.txt"));
    QVERIFY(!QFile::exists(lib.trashFolder() + QStringLiteral("1.txt")));
}

// A server library of an older version whose trash beside the store folder lies on the store's
// file system: opening the library moves the trash's copies inside.
void TestStoreMount::oldTrashOnTheSameFileSystemIsTakenInWhenOpened()
{
    if (!TestOnServer())
        QSKIP("about the store folder of a server library");
    TestLibrary lib;
    lib.addItem(2, QStringLiteral("old.txt"), QStringLiteral("/d"), QStringLiteral("old.txt"), QStringLiteral("admin"), false);
    QCOMPARE(LibraryQueries::MoveItemsToTrash(CurrentDb(), QStringLiteral("old.txt"), QStringLiteral("admin")), 1);
    QVERIFY(QDir().mkpath(lib.appFolder() + QStringLiteral("Trash")));
    QVERIFY(WriteFileBytes(lib.appFolder() + QStringLiteral("Trash/old.txt"), "old"));
    QVERIFY(WriteFileBytes(lib.appFolder() + QStringLiteral("Trash/notes.txt"), "someone's notes"));

    QCOMPARE(run(lib, {QStringLiteral("trash"), QStringLiteral("restore"), QStringLiteral("old.txt")}).out,
             QStringLiteral("restored\told.txt\n"));
    QCOMPARE(ReadFileBytes(lib.storeFolder() + QStringLiteral("old.txt")), QByteArray("old"));
    QVERIFY(!QFile::exists(lib.appFolder() + QStringLiteral("Trash/old.txt")));
    QCOMPARE(ReadFileBytes(lib.appFolder() + QStringLiteral("Trash/notes.txt")), QByteArray("someone's notes"));
}

QTEST_MAIN(TestStoreMount)
#include "test_store_mount.moc"
