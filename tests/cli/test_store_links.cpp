/*
 * Plants a symbolic link in one of five places of a library, runs one command on it and checks
 * that the folder behind the link is unchanged. A table pairs the place with the command, the text
 * it must answer with and the number of items left. The slot builds the place, takes a snapshot of
 * the outside folder, and passes the command to tool() for the command line or to window() for the
 * GUI. Both run in this process and return the messages as one text, so the same checks serve
 * either route.
 */
#include "CliCommands.h"
#include "LibraryQueries.h"
#include "ResultList.h"
#include "ScriptedIo.h"
#include "TestFiles.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"
#include "frmBuild.h"
#include "modDeclare.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <sys/stat.h>

// Links planted in a library's folders by anyone who can write the shared folder: no command
// reads, moves or deletes anything outside the library through them, and each says why.
class TestStoreLinks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linksAreNeverFollowed_data();
    void linksAreNeverFollowed();
};

namespace {

// Content of the planted files outside. holdsSecret() searches for it, so finding it in an output
// folder means that a link was followed.
const QByteArray kSecret = "outside the library";

// Every entry below `folder`: files by content and mode, links by target.
QMap<QString, QString> snapshot(const QString& folder)
{
    // Keyed by path, so comparing two snapshots reveals added, removed, renamed and altered
    // entries at once.
    QMap<QString, QString> entries;
    // System makes broken links show up too. Links to folders are listed but not entered, as
    // FollowSymlinks is not given.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // lstat() describes the link itself where stat() would describe its target. A plain file
        // with mode 0640 is recorded as "100640" and its content, so a changed mode alone is
        // noticed.
        struct stat st;
        ::lstat(QFile::encodeName(path).constData(), &st);
        entries.insert(path, info.isSymLink() ? QStringLiteral("link ") + info.symLinkTarget()
                                              : QStringLiteral("%1 %2").arg(st.st_mode, 0, 8).arg(QString::fromUtf8(ReadFileBytes(path))));
    }
    return entries;
}

// True when some file below `folder` holds the secret: it was read through a link.
bool holdsSecret(const QString& folder)
{
    // Searches within the content, so the secret is also found as part of a larger file. A folder
    // that does not exist counts as holding nothing.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (ReadFileBytes(it.next()).contains(kSecret))
            return true;
    return false;
}

// Puts a link at a path, replacing a real folder if one is there.
void link(const QString& target, const QString& at)
{
    QFileInfo info(at);
    QDir().mkpath(info.absolutePath());
    // isDir() follows links, so isSymLink() has to be asked as well: otherwise the removal could
    // be aimed at a folder that is itself a link.
    if (info.isDir() && !info.isSymLink())
        QVERIFY(QDir(at).removeRecursively());
    // QFile::link() does not overwrite, so a file already at this path makes the setup fail here.
    QVERIFY2(QFile::link(target, at), qPrintable(at));
}

// Runs the command line within this process, with the password as scripted input. The exit code is
// dropped; callers judge the joined output and error text.
QString tool(TestLibrary& lib, const QStringList& args)
{
    ScriptedIo io;
    io.stdinLines << QStringLiteral("secret");
    // copy names its two libraries itself.
    const QStringList library = args.first() == QLatin1String("copy")
                                    ? QStringList()
                                    : QStringList{QStringLiteral("--library"), lib.libraryOption()};
    lumoradb::Run(library + QStringList{QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("--password-stdin")} + args,
                  io);
    // The tool's own connection is gone with it: the window commands need theirs again.
    CurrentDb();
    // AppState is shared by the whole process, so the path is set back to this library's store
    // before window code may use it.
    AppState.AttachmentPath = lib.storeFolder();
    return io.stdoutText + io.stderrText;
}

// Performs the command through the widgets. Answers are queued before the click or trigger, since
// the questions come up during it.
QString window(TestLibrary& lib, const QString& command)
{
    if (command == QLatin1String("build")) {
        // Turns null if the window is destroyed during the clicks, which keeps the delete below
        // from freeing it twice.
        QPointer<frmBuild> w = new frmBuild;
        w->controls().cmdFind->click();
        // The library holds a single item in the cases that come here for a build, so row 0 is the
        // planted one.
        w->results()->setChecked(0, true);
        lib.seam->messageAnswers << Msg::IdOk << Msg::IdNo;
        QTest::mouseClick(w->buildButton(), Qt::LeftButton);
        delete w;
        return lib.seam->messageTexts().join(QLatin1Char('\n'));
    }
    ResultList list;
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    list.selectRow(0);
    if (command == QLatin1String("delete")) {
        lib.seam->messageAnswers.enqueue(Msg::IdYes);
        list.deleteAction()->trigger();
    } else if (command == QLatin1String("open")) {
        list.openAction()->trigger();
    } else {
        // The target lies in out/, which is searched for the secret afterwards.
        lib.seam->saveAnswers.enqueue(lib.path(QStringLiteral("out/a.txt")));
        lib.seam->messageAnswers.enqueue(Msg::IdYes);
        list.saveAction()->trigger();
    }
    return lib.seam->messageTexts().join(QLatin1Char('\n'));
}

// Table names cannot be bound as parameters, so this one is put into the text; callers pass
// literals.
int rows(const char* table)
{
    return CurrentDb().OpenRecordset(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table)))->RecordCount();
}

} // namespace

void TestStoreLinks::linksAreNeverFollowed_data()
{
    // The column names must match the QFETCH names in the slot.
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("items"); // rows left in the library, -1: not looked at

    // Fragments only: the slot looks for them anywhere in the collected text.
    const QString notAFile = QStringLiteral("不是普通文件");
    const QString folderRefused = QStringLiteral("是符号链接或不是文件夹");
    const QString missing = QStringLiteral("附件库中不存在原文件,");
    // A stored copy that is a link to a file outside.
    QTest::newRow("copy: remove") << "copy" << "remove" << notAFile << 1;
    QTest::newRow("copy: delete") << "copy" << "delete" << notAFile << 1;
    QTest::newRow("copy: repair") << "copy" << "repair" << "not-a-file\t1.txt\ta symbolic link" << 1;
    QTest::newRow("copy: export") << "copy" << "export" << "the stored copy is a symbolic link" << 1;
    QTest::newRow("copy: open") << "copy" << "open" << missing + "打开失败!" << 1;
    QTest::newRow("copy: save") << "copy" << "save" << missing + "复制失败!" << 1;
    QTest::newRow("copy: build") << "copy" << "build" << missing + "a.txt文件组成积件失败失败!" << 1;
    // Copying a library goes through and counts the item. That the link was not followed is shown
    // by the search of out/, where the new library is made.
    QTest::newRow("copy: copy") << "copy" << "copy" << "copied 1 items" << 1;
    // A removed item's copy in the trash that is a link.
    QTest::newRow("trashed: restore") << "trashed" << "restore" << notAFile << 0;
    // No items are left here, because the setup has already moved the only row to the trash.
    QTest::newRow("trashed: empty") << "trashed" << "empty" << "failed\t1.txt\tleft in the trash" << 0;
    QTest::newRow("trashed: repair") << "trashed" << "repair" << "trash-not-a-file\t1.txt" << 0;
    // The trash folder is a link to a folder outside, with a planted trash row naming a file there.
    QTest::newRow("trash: remove") << "trash" << "remove" << folderRefused << 1;
    // One item stays: 1.txt was never removed, while 2.txt is the one in the trash.
    QTest::newRow("trash: delete") << "trash" << "delete" << folderRefused << 1;
    QTest::newRow("trash: restore") << "trash" << "restore" << folderRefused << 1;
    QTest::newRow("trash: empty") << "trash" << "empty" << folderRefused << 1;
    QTest::newRow("trash: repair") << "trash" << "repair" << folderRefused << 1;
    // The quarantine is a link to a folder outside, and an orphan waits in the store.
    QTest::newRow("quarantine: repair") << "quarantine" << "repair" << folderRefused << 1;
    // The store folder of a library file is a link to a folder outside.
    if (!TestOnServer()) {
        // Covers commands of both routes: the first three go through tool(), the other four
        // through window().
        for (const char* command : {"remove", "export", "repair", "delete", "open", "save", "build"})
            QTest::newRow(qPrintable(QStringLiteral("store: %1").arg(QLatin1String(command))))
                << "store" << command << QStringLiteral("符号链接") << 1;
    }
}

void TestStoreLinks::linksAreNeverFollowed()
{
    QFETCH(QString, where);
    QFETCH(QString, command);
    QFETCH(QString, said);
    QFETCH(int, items);

    TestLibrary lib;
    const QString outside = lib.path(QStringLiteral("outside"));
    const QString secret = lib.createFile(QStringLiteral("outside/secret"), kSecret);
    // Gives the file a definite mode, so that a command changing permissions through the link
    // would alter the snapshot.
    QVERIFY(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // These bear the stored names used below. If a linked folder were followed, the command would
    // find a real file there to read, move or delete.
    lib.createFile(QStringLiteral("outside/1.txt"), kSecret);
    lib.createFile(QStringLiteral("outside/2.txt"), kSecret);

    if (where == QLatin1String("copy")) {
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"), QStringLiteral("admin"), false);
        // Works only because the item was added without a stored copy, which is what the last
        // argument of addItem() asks for.
        link(secret, lib.storeFolder() + QStringLiteral("1.txt"));
    } else if (where == QLatin1String("trashed")) {
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"), QStringLiteral("admin"), false);
        // Moves only the row; the copy that should have gone with it is then planted as a link.
        QCOMPARE(LibraryQueries::MoveItemsToTrash(CurrentDb(), QStringLiteral("1.txt"), QStringLiteral("admin")), 1);
        link(secret, lib.trashFolder() + QStringLiteral("1.txt"));
    } else if (where == QLatin1String("trash")) {
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        lib.addItem(2, QStringLiteral("b.txt"), QStringLiteral("/d"), QStringLiteral("2.txt"), QStringLiteral("admin"), false);
        QCOMPARE(LibraryQueries::MoveItemsToTrash(CurrentDb(), QStringLiteral("2.txt"), QStringLiteral("admin")), 1);
        // cleanPath() strips the trailing slash. With it, the link would be placed inside the
        // folder instead of taking its place.
        link(outside, QDir::cleanPath(lib.trashFolder()));
    } else if (where == QLatin1String("quarantine")) {
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        const QString orphan = lib.storeFolder() + QStringLiteral("evil.desktop");
        QVERIFY(WriteFileBytes(orphan, "[Desktop Entry]"));
        QFile f(orphan);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // An hour old, so that repair does not spare the orphan as part of a running import and
        // has to try the linked quarantine.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        link(outside, QDir::cleanPath(lib.quarantineFolder()));
    } else {
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"), QStringLiteral("admin"), false);
        link(outside, QDir::cleanPath(lib.storeFolder()));
    }
    // Taken after the link is planted and before the command runs, so that differences can come
    // only from the command.
    const QMap<QString, QString> before = snapshot(outside);
    QDir().mkpath(lib.path(QStringLiteral("out")));

    QString text;
    // Six commands go to tool(), the rest to window(). Restore names 2.txt where the trash folder
    // is the link, as that is the trashed row there, and an age of 0 lets empty take a row trashed
    // a moment ago.
    if (command == QLatin1String("remove"))
        text = tool(lib, {QStringLiteral("remove"), QStringLiteral("1.txt")});
    else if (command == QLatin1String("restore"))
        text = tool(lib, {QStringLiteral("trash"), QStringLiteral("restore"),
                          where == QLatin1String("trash") ? QStringLiteral("2.txt") : QStringLiteral("1.txt")});
    else if (command == QLatin1String("empty"))
        text = tool(lib, {QStringLiteral("trash"), QStringLiteral("empty"), QStringLiteral("--older-than"), QStringLiteral("0")});
    else if (command == QLatin1String("repair"))
        text = tool(lib, {QStringLiteral("check"), QStringLiteral("--repair")});
    else if (command == QLatin1String("export"))
        text = tool(lib, {QStringLiteral("export"), QStringLiteral("--to"), lib.path(QStringLiteral("out")), QStringLiteral("1.txt")});
    else if (command == QLatin1String("copy"))
        text = tool(lib, {QStringLiteral("copy"), lib.libraryOption(), lib.path(QStringLiteral("out/copy"))});
    else
        text = window(lib, command);

    QVERIFY2(text.contains(said), qPrintable(text));
    // The central check: the same entries, modes and contents as before the command.
    QCOMPARE(snapshot(outside), before);
    QVERIFY(!holdsSecret(lib.path(QStringLiteral("out"))));
    QVERIFY(!holdsSecret(lib.desktopFolder()));
    // Refusing must come before anything is handed to the desktop to open.
    QVERIFY(lib.seam->opened.isEmpty());
    // Nothing claims to have done what it did not.
    for (const QString& claim : {QStringLiteral("removed\t"), QStringLiteral("restored\t"), QStringLiteral("emptied\t"),
                                 QStringLiteral("exported\t"), QStringLiteral("删除成功!"), QStringLiteral("复制完成")})
        QVERIFY2(!text.contains(claim), qPrintable(text));
    if (items >= 0)
        QCOMPARE(rows("tblAttachment"), items);
    // With its destination refused, the orphan has to stay where it was.
    if (where == QLatin1String("quarantine"))
        QVERIFY(QFile::exists(lib.storeFolder() + QStringLiteral("evil.desktop")));
    // A restore or empty that went through would leave no row, a remove or delete that went
    // through would leave two.
    if (where == QLatin1String("trashed") || where == QLatin1String("trash"))
        QCOMPARE(rows("tblTrash"), 1);
}

// Real widgets and mouse clicks need the full application object.
QTEST_MAIN(TestStoreLinks)
#include "test_store_links.moc"
