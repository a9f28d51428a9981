/*
 * Tests the import of files into a library: a successful import leaves one copy in the store
 * folder under a time-stamped name and one row in tblAttachment that names it, and a failed or
 * refused one leaves neither. Most tests build a TestLibrary, script the clock and the answers
 * through lib.seam, call ImportFile or feed an ImportBatch, then compare rows, store entries and
 * bytes. Answers must be queued before the import runs, because its questions come up during that
 * call. Where locking or commits matter, a second connection to the same database looks at the
 * library from outside.
 */
#include "ImportFile.h"
#include "LibraryQueries.h"
#include "RawNames.h"
#include "TestLibrary.h"
#include "WriteTransaction.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlQuery>
#include <QtTest>

#include <ctime>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One attachment row in the form the tests compare. Items() fills it with a braced list, so the
// order of the members here has to match the order of the values there.
struct Item
{
    int kind;
    QString fileName, folder, saveFileName, user;
    // Kept as a QVariant so that a row without a date can be told from one with a date; a
    // conversion to a date type would blur that.
    QVariant date;
};

// Reads the whole table through the program's own connection, so it also shows what that
// connection has written but not yet committed. Use a second connection to test what others can
// see. Tests index the result by position and expect the rows in the order they were added.
QList<Item> Items()
{
    QList<Item> items;
    auto rs = LibraryQueries::AllItems(CurrentDb());
    for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext())
        items.push_back({rs->Fields(QStringLiteral("tblFileKind")).toInt(), rs->Fields(QStringLiteral("FileName")).toString(),
                         rs->Fields(QStringLiteral("FolderName")).toString(),
                         rs->Fields(QStringLiteral("SaveFileName")).toString(),
                         rs->Fields(QStringLiteral("CurrentUser")).toString(), rs->Fields(QStringLiteral("Date"))});
    return items;
}

// Compared as a whole list in most tests, so that a leftover copy fails the check as surely as a
// missing one.
QStringList StoreFiles(const TestLibrary& lib)
{
    return lib.storeEntries();
}

// An unreadable or absent file gives a marker text instead of an empty array; otherwise a lost
// copy would compare equal to an empty one.
QByteArray Content(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// After the 14 digits of date and time come the month and the second once more, without leading
// zeros: 20060307140509, then 3, then 9. Tests that leave the clock alone expect this stamp.
const QString kStamp = QStringLiteral("2006030714050939"); // the scripted clock: 7 March 2006, 14:05:09

// Turns an outcome into one short text, so that a batch's results can be compared as a list of
// strings. For a renamed file the detail is the new name without its extension, as in "renamed d2"
// for d2.doc; for a failed one it is the reason.
QString OutcomeText(const ImportOutcome& outcome)
{
    switch (outcome.kind) {
    case ImportOutcome::Kind::Added: return QStringLiteral("added");
    case ImportOutcome::Kind::Replaced: return QStringLiteral("replaced");
    case ImportOutcome::Kind::Renamed: return QStringLiteral("renamed ") + outcome.detail;
    case ImportOutcome::Kind::Skipped: return QStringLiteral("skipped");
    case ImportOutcome::Kind::Failed: return QStringLiteral("failed: ") + outcome.detail;
    }
    // Reached for a value outside the enumerators. The switch has no default, so that a compiler
    // can warn when a new kind is added and not handled here.
    return QString();
}

// The exact wording of the overwrite question. Tests compare it by equality, so a change of the
// text in the import has to be made here too.
QString DuplicateQuestion(const QString& name)
{
    return QStringLiteral("库里已经有同名文件 ") + name + QStringLiteral(" 是否覆盖原文件 ?");
}

// The embedded engine's write lock, tried from a second connection with a short wait.
bool OtherCanWrite(const TestLibrary& lib)
{
    // On a server this check does not apply, so it reports success and the assertions built on it
    // pass without testing anything there.
    if (TestOnServer())
        return true;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    db.setDatabaseName(lib.databaseFile());
    // Waits at most 50 ms for a lock. A held lock then shows quickly as a failure, which matters
    // because this is also called from inside progress and question callbacks.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
    bool ok = db.open();
    {
        // The query lives in its own block because it has to be destroyed before the connection is
        // closed and removed; Qt complains about a connection that is still in use.
        QSqlQuery q(db);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, where a plain BEGIN would wait for
        // the first write and succeed even while another connection holds the lock. The rollback
        // gives the lock back without changing anything.
        ok = ok && q.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (ok)
            q.exec(QStringLiteral("ROLLBACK"));
    }
    db.close();
    // Drops the last handle to the connection, which removeDatabase needs. The name "other" is
    // then free for the next call.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    return ok;
}

// Makes later writes on the program's own connection fail while reads go on working, so Items()
// can still be used afterwards. Rows a test needs must be added before this call. Both statements
// act on this one connection or session, not on the database itself.
void MakeReadOnlyDatabase()
{
    QSqlQuery q(CurrentDb().connection());
    QVERIFY(q.exec(TestOnServer() ? QStringLiteral("SET default_transaction_read_only = on")
                                  : QStringLiteral("PRAGMA query_only = ON")));
}

// Another workstation's connection: what it writes goes through its own write lock, which it
// could not get while the import held the library locked.
void OtherWorkstationRuns(const QString& databaseFile, const QString& statement, const QVariantList& params)
{
    clsCurrentDb other(databaseFile);
    // Declared after the connection, so it is destroyed first: the transaction has ended before
    // the connection it runs on goes away, also when the statement throws.
    WriteTransaction step(other);
    other.OpenRecordset(statement, adOpenKeyset, adLockOptimistic, params);
    step.commit();
}

// Makes `path` impossible to delete, also for the superuser; false where the file system cannot.
bool SetImmutable(const QString& path, bool on)
{
    // Opened for reading because that is enough for the flag calls, and because a file that is
    // already immutable refuses to be opened for writing, which would make it impossible to clear
    // the flag again.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The current flags are read first and written back with one bit changed, so that the file's
    // other attributes survive. Setting the bit needs a special privilege on Linux; without it the
    // second call fails and the result is false.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Test methods are run by Qt Test as private slots, with initTestCase before all others. Each
// data-driven test gets its rows from the slot of the same name with _data added, and runs once
// per row; column names and types there must match the QFETCH lines.
class TestImportFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Stored names are stamped in local time: run away from UTC, so that a stamp in UTC shows.
    // A rule string needs no time zone files.
    void initTestCase()
    {
        // In a POSIX zone rule the sign is the offset to be added to local time to reach UTC, so
        // CST-8 lies eight hours ahead of UTC.
        qputenv("TZ", "CST-8");
        ::tzset();
        // Makes sure Qt has picked up the new zone, with 8 * 3600 = 28800 seconds. Without this
        // check the stamp tests could pass in UTC and prove nothing about local time.
        QVERIFY(QDateTime(QDate(2006, 3, 7), QTime(14, 5, 9)).offsetFromUtc() == 8 * 3600);
    }

    void parentFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder"); // "<nothing>" for no value
        // A backslash is part of a name on this system, never a separator.
        QTest::newRow("windows path") << QStringLiteral("C:\\课件\\第一课\\a.ppt") << QStringLiteral("<nothing>");
        QTest::newRow("windows drive root") << QStringLiteral("C:\\a.ppt") << QStringLiteral("<nothing>");
        QTest::newRow("trailing backslash") << QStringLiteral("C:\\x\\") << QStringLiteral("<nothing>");
        QTest::newRow("unc share") << QStringLiteral("\\\\server\\share\\x.doc") << QStringLiteral("<nothing>");
        QTest::newRow("posix path") << QStringLiteral("/home/ann/教案/a.doc") << QStringLiteral("/home/ann/教案");
        QTest::newRow("posix root") << QStringLiteral("/a.txt") << QStringLiteral("/");
        // The folder is what stands before the last slash, so a path that ends in a slash loses
        // just that slash. In the root row above the slash itself is kept, since nothing would be
        // left without it.
        QTest::newRow("trailing slash") << QStringLiteral("/srv/x/") << QStringLiteral("/srv/x");
        QTest::newRow("backslashes inside names") << QStringLiteral("/mnt/c\\d\\e.doc") << QStringLiteral("/mnt");
        QTest::newRow("backslash in the folder") << QStringLiteral("/src/a\\b/c.doc") << QStringLiteral("/src/a\\b");
        QTest::newRow("no separator") << QStringLiteral("abc") << QStringLiteral("<nothing>");
        QTest::newRow("empty") << QString() << QStringLiteral("<nothing>");
    }
    void parentFolder()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        const QString got = ParentFolder(path);
        if (folder == QLatin1String("<nothing>"))
            QVERIFY(got.isNull());
        else
            QCOMPARE(got, folder);
    }

    // The rows pin down the stored name: date, time, unpadded month and second, a dot, then the
    // extension after the last dot with its case kept. For 25 November 2006, 09:30:45 that is
    // 20061125093045, 11, 45 and ".doc".
    void firstImportAddsRowAndCopy_data()
    {
        QTest::addColumn<QDateTime>("clock");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("saveFileName");
        QTest::newRow("march") << QDateTime(QDate(2006, 3, 7), QTime(14, 5, 9)) << QStringLiteral("D/教案/a.doc") << 2
                               << QStringLiteral("2006030714050939.doc");
        QTest::newRow("november") << QDateTime(QDate(2006, 11, 25), QTime(9, 30, 45)) << QStringLiteral("D/教案/a.doc")
                                  << 6 << QStringLiteral("200611250930451145.doc");
        // A second of zero still adds a digit: month 1 and second 0 give "10" after
        // 20260131235900.
        QTest::newRow("second zero") << QDateTime(QDate(2026, 1, 31), QTime(23, 59, 0)) << QStringLiteral("D/x/p.PNG")
                                     << 3 << QStringLiteral("2026013123590010.PNG");
        // A name without an extension still gets the dot, so its stored name ends in one.
        QTest::newRow("no extension") << QDateTime(QDate(2006, 3, 7), QTime(14, 5, 9)) << QStringLiteral("D/x/README")
                                      << 2 << QStringLiteral("2006030714050939.");
        QTest::newRow("last dot counts") << QDateTime(QDate(2006, 3, 7), QTime(14, 5, 9))
                                         << QStringLiteral("D/x/报告.doc.txt") << 2 << QStringLiteral("2006030714050939.txt");
    }
    void firstImportAddsRowAndCopy()
    {
        QFETCH(QDateTime, clock);
        QFETCH(QString, file);
        QFETCH(int, kind);
        QFETCH(QString, saveFileName);
        TestLibrary lib;
        lib.logIn(QStringLiteral("张三"), QStringLiteral("2"));
        lib.seam->clock = clock;
        // The length is given because the text holds a zero byte, at which a plain C string would
        // end: 6 bytes before it, the zero, and 14 after make 21. A copy made as text would show
        // here.
        const QByteArray content("bytes \0 of the source", 21);
        const QString source = lib.createFile(file, content);

        QVERIFY(ImportFile(source, kind).imported());

        const QList<Item> items = Items();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].kind, kind);
        QCOMPARE(items[0].fileName, QFileInfo(source).fileName());
        // The row records the folder the source came from, not the store. Together with the file
        // name and the user it decides later whether another import is a duplicate.
        QCOMPARE(items[0].folder, QFileInfo(source).absolutePath());
        QCOMPARE(items[0].saveFileName, saveFileName);
        QCOMPARE(items[0].user, QStringLiteral("张三"));
        QVERIFY(!items[0].date.isNull()); // the database's default
        QCOMPARE(StoreFiles(lib), QStringList{saveFileName});
        QCOMPARE(Content(lib.storeFolder() + saveFileName), content);
        // A first import has nothing to clash with, so it must not open a question.
        QVERIFY(lib.seam->questions.isEmpty());
    }

    // Without a known store the library is looked up first, and the copy lands in its store.
    void storeLookedUpWhenUnknown()
    {
        TestLibrary lib;
        // Forgets the store that setting up the library made known, so that the import has to find
        // it by itself and put it back into AppState.
        AppState.AttachmentPath.clear();
        const QString source = lib.createFile(QStringLiteral("D/a.doc"), "new");
        QVERIFY(ImportFile(source, 2).imported());
        QCOMPARE(AppState.AttachmentPath, lib.storeFolder());
        QCOMPARE(StoreFiles(lib), QStringList{kStamp + QStringLiteral(".doc")});
        QCOMPARE(Items().value(0).saveFileName, kStamp + QStringLiteral(".doc"));
    }

    // A taken name is passed over by adding a "1" before the dot until a free one is found:
    // stamp.doc, stamp1.doc, stamp11.doc. The whole name counts, so a file with the same stamp and
    // another extension does not get in the way.
    void storedNameProbe_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList() << kStamp + QStringLiteral(".doc");
        QTest::newRow("other extension does not count") << QStringList{kStamp + QStringLiteral(".txt"), kStamp + QStringLiteral(".")}
                                                        << kStamp + QStringLiteral(".doc");
        QTest::newRow("one taken") << QStringList{kStamp + QStringLiteral(".doc")} << kStamp + QStringLiteral("1.doc");
        QTest::newRow("two taken") << QStringList{kStamp + QStringLiteral(".doc"), kStamp + QStringLiteral("1.doc")}
                                   << kStamp + QStringLiteral("11.doc");
    }
    void storedNameProbe()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        TestLibrary lib;
        for (const QString& name : taken)
            lib.createFile(QStringLiteral("app/Attachment/") + name, "other");
        const QString source = lib.createFile(QStringLiteral("src/a.doc"), "new");
        QVERIFY(ImportFile(source, 2).imported());
        QCOMPARE(Items().value(0).saveFileName, expected);
        QCOMPARE(Content(lib.storeFolder() + expected), QByteArray("new"));
        // The files that held the names first must still have their own bytes; a probe that picked
        // a taken name would have overwritten one of them.
        for (const QString& name : taken)
            QCOMPARE(Content(lib.storeFolder() + name), QByteArray("other"));
    }

    // Hundreds of files in one second (a large folder) must all find a stored name.
    void manyImportsInOneSecond()
    {
        TestLibrary lib;
        const int count = 300;
        // The names differ from file to file, so no question comes up. What clashes is the stored
        // name, as the clock stands still for all 300.
        for (int i = 0; i < count; ++i)
            QVERIFY(ImportFile(lib.createFile(QStringLiteral("src/f%1.doc").arg(i), QByteArray::number(i)), 2).imported());
        const QList<Item> items = Items();
        QCOMPARE(items.size(), count);
        QSet<QString> names;
        for (int i = 0; i < count; ++i) {
            const QString& stored = items.at(i).saveFileName;
            names.insert(stored);
            // Adding a "1" for each clash would not do for this many: the last name would have 16
            // + 299 + 4 = 319 characters, more than a file name may have. The names must therefore
            // stop growing that way at some point.
            QVERIFY2(stored.size() < 64, qPrintable(stored));
            QCOMPARE(Content(lib.storeFolder() + stored), QByteArray::number(i));
        }
        QCOMPARE(names.size(), count);
        // The first of them follow the "1" rule.
        QCOMPARE(items.at(2).saveFileName, kStamp + QStringLiteral("11.doc"));
    }

    // A batch copies its files with nothing of the library locked; their rows go in together
    // when the group is written, and a clash that needs a question commits the rows before it
    // first. Each file's outcome comes once its row is in, in the order of the files.
    void batchCopiesFirstAndCommitsBeforeQuestions()
    {
        TestLibrary lib;
        QVERIFY(ImportFile(lib.createFile(QStringLiteral("src/d.doc"), "earlier"), 2).imported());
        // Counts rows over a fresh connection, which sees committed rows and nothing else. This is
        // how the test tells rows that are written for good from rows still pending.
        const auto otherSees = [&] {
            clsCurrentDb other(lib.databaseFile());
            return other.OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment"))->RecordCount();
        };
        const auto otherCanWrite = [&] { return OtherCanWrite(lib); };

        QStringList outcomes;
        int seenAtQuestion = -1;
        int outcomesAtQuestion = -1;
        bool writableAtQuestion = false;
        // Looks at the library while a question stands open. A user may take minutes to answer, so
        // by then the rows before the clash have to be committed and the write lock released.
        lib.seam->whileOpen = [&](const auto&) {
            seenAtQuestion = otherSees();
            writableAtQuestion = otherCanWrite();
            outcomesAtQuestion = int(outcomes.size());
        };
        lib.seam->messageAnswers << Msg::IdNo;
        lib.seam->inputAnswers << QStringLiteral("d2");
        {
            QuestionResolver resolver;
            ImportBatch batch(resolver);
            batch.onOutcome = [&](const QString& path, const ImportOutcome& outcome) {
                outcomes << QFileInfo(path).fileName() + QLatin1Char(' ') + OutcomeText(outcome);
            };
            batch.add(lib.createFile(QStringLiteral("src/a.doc"), "a"), 2);
            batch.add(lib.createFile(QStringLiteral("src/b.doc"), "b"), 2);
            batch.add(lib.createFile(QStringLiteral("src/d.doc"), "again"), 2);
            // Three files are copied but have no rows yet: others still see the one earlier row,
            // while the store already holds four files, the earlier copy and the three new ones.
            QCOMPARE(batch.pending(), 3);
            QCOMPARE(otherSees(), 1);
            QVERIFY(otherCanWrite());
            QCOMPARE(StoreFiles(lib).size(), 4); // the copies are in place before their rows
            QVERIFY(outcomes.isEmpty());

            batch.close();
            // The earlier row plus a.doc and b.doc make three. The two matching outcomes were
            // reported before the question, since their rows were already in.
            QCOMPARE(seenAtQuestion, 3);
            QVERIFY(writableAtQuestion);
            QCOMPARE(outcomesAtQuestion, 2);
            QCOMPARE(outcomes, (QStringList{QStringLiteral("a.doc added"), QStringLiteral("b.doc added"),
                                            QStringLiteral("d.doc renamed d2")}));
            // Closing writes what is pending but does not end the batch; it can take further
            // files, as the next step shows.
            QCOMPARE(batch.pending(), 0);

            batch.add(lib.createFile(QStringLiteral("src/c.doc"), "c"), 2);
            // c.doc is copied but its row is still pending, so others go on seeing four rows. No
            // second close() follows: leaving the block destroys the batch, which writes the row
            // and brings the count to five.
            QCOMPARE(otherSees(), 4);
        }
        QCOMPARE(otherSees(), 5);
        QCOMPARE(outcomes.size(), 4);
        QStringList names;
        for (const Item& item : Items()) {
            names << item.fileName;
            // Every source was written with bytes that tell it from the others, mostly the first
            // letter of its name. This shows that each row names its own copy and that copies are
            // not mixed up within the group.
            const QByteArray content = item.fileName == QLatin1String("d.doc")    ? QByteArray("earlier")
                                       : item.fileName == QLatin1String("d2.doc") ? QByteArray("again")
                                                                                  : item.fileName.left(1).toUtf8();
            QCOMPARE(Content(lib.storeFolder() + item.saveFileName), content);
        }
        QCOMPARE(names, (QStringList{QStringLiteral("d.doc"), QStringLiteral("a.doc"), QStringLiteral("b.doc"),
                                     QStringLiteral("d2.doc"), QStringLiteral("c.doc")}));
        QCOMPARE(StoreFiles(lib).size(), 5);
    }

    // An empty new name stops the batch: the file that clashed and those copied after it leave
    // nothing behind, later ones are not copied, the rows before it stay.
    void emptyNewNameStopsTheBatch()
    {
        TestLibrary lib;
        QVERIFY(ImportFile(lib.createFile(QStringLiteral("src/d.doc"), "earlier"), 2).imported());
        lib.seam->messageAnswers << Msg::IdNo;
        lib.seam->inputAnswers << QString();
        QStringList outcomes;
        {
            QuestionResolver resolver;
            ImportBatch batch(resolver);
            batch.onOutcome = [&](const QString& path, const ImportOutcome& outcome) {
                outcomes << QFileInfo(path).fileName() + QLatin1Char(' ') + OutcomeText(outcome);
            };
            // Each file's content is its own name. The clash sits in the middle, so that one file
            // before it and one after it show both sides of the stop.
            for (const char* name : {"a.doc", "d.doc", "b.doc"})
                batch.add(lib.createFile(QStringLiteral("src/") + QLatin1String(name), name), 2);
            batch.close();
            QVERIFY(batch.stopped());
            // Added after the stop: it gets the outcome "skipped" like the others but no copy,
            // which the store count below confirms.
            batch.add(lib.createFile(QStringLiteral("src/c.doc"), "c"), 2);
        }
        QCOMPARE(outcomes, (QStringList{QStringLiteral("a.doc added"), QStringLiteral("d.doc skipped"),
                                        QStringLiteral("b.doc skipped"), QStringLiteral("c.doc skipped")}));
        // Two rows and two copies remain: the earlier d.doc and a.doc, which was committed before
        // the question about d.doc came up.
        QCOMPARE(Items().size(), 2);
        QCOMPARE(StoreFiles(lib).size(), 2);
        // Both scripted answers must be used up; otherwise the batch would have stopped for some
        // other reason than the empty name.
        QVERIFY(lib.seam->messageAnswers.isEmpty() && lib.seam->inputAnswers.isEmpty());
    }

    // A large file is copied with the write lock free, whatever its name: one whose name is not
    // UTF-8 (GB18030 bytes) has its size by its bytes too, and the group before it is written
    // before its copy begins.
    void largeRawNamedFileCopiesWithTheLockFree()
    {
        FILE_ENGINE_ONLY();
        TestLibrary lib;
        QVERIFY(QDir().mkpath(lib.path(QStringLiteral("src"))));
        // The name is put together as bytes, since these are not valid UTF-8 and a QString would
        // not give them back unchanged through the usual file name encoding.
        const QByteArray raw = QFile::encodeName(lib.path(QStringLiteral("src/"))) + "\xbd\xcc\xb0\xb8.bin"; // 教案
        {
            QFile f;
            // Created through the system call, which takes the bytes as they are; QFile then
            // writes over the descriptor and closes it at the end of the block, so that the whole
            // 3 MiB are in the file before the import starts.
            const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            QVERIFY(f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
            QVERIFY(f.write(QByteArray(3 << 20, 'x')) == 3 << 20);
        }
        int looked = 0;
        bool freeWhileCopying = true;
        int rowsWhileCopying = -1;
        const ImportProgress progress = [&](qint64 done, qint64 total) {
            // Looks at reports from the middle of the copy and leaves out the first and the last,
            // which need not fall within the copying itself.
            if (done > 0 && done < total) {
                ++looked;
                freeWhileCopying = freeWhileCopying && OtherCanWrite(lib);
                clsCurrentDb other(lib.databaseFile());
                rowsWhileCopying = other.OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment"))->RecordCount();
            }
            return true;
        };
        int imported = 0;
        {
            QuestionResolver resolver;
            ImportBatch batch(resolver);
            batch.onOutcome = [&](const QString&, const ImportOutcome& outcome) { imported += outcome.imported(); };
            batch.add(lib.createFile(QStringLiteral("src/small.doc"), "small"), 2);
            // FromNativeName turns the raw bytes into a string that the import can take back to
            // the same file. The progress function goes with this file alone, so the small one
            // adds nothing to the count.
            batch.add(FromNativeName(raw), 2, progress);
            batch.close();
        }
        // At least one look must have happened; without it the flag would still hold its starting
        // value of true and the next check would prove nothing.
        QVERIFY(looked > 0);
        QVERIFY(freeWhileCopying);
        // One row is visible during the copy, that of small.doc. Its group was committed before
        // the long copy began and did not wait for it.
        QCOMPARE(rowsWhileCopying, 1);
        QCOMPARE(imported, 2);
        QCOMPARE(Items().size(), 2);
        QCOMPARE(Items().last().fileName, QStringLiteral("教案.bin"));
    }

    // A file that cannot be copied in the middle of a batch leaves nothing of its own and fails
    // after the files before it are in; the batch goes on with the files after it.
    void failureInABatchKeepsTheOtherFiles()
    {
        TestLibrary lib;
        QStringList outcomes;
        int rowsAtFailure = -1;
        {
            QuestionResolver resolver;
            ImportBatch batch(resolver);
            batch.onOutcome = [&](const QString& path, const ImportOutcome& outcome) {
                // Six characters keep "added" whole and cut "failed: ..." down to "failed", so the
                // comparison does not hang on the wording of the reason.
                outcomes << QFileInfo(path).fileName() + QLatin1Char(' ') + OutcomeText(outcome).left(6);
                if (outcome.kind == ImportOutcome::Kind::Failed)
                    rowsAtFailure = int(Items().size());
            };
            batch.add(lib.createFile(QStringLiteral("src/a.doc"), "a"), 2);
            batch.add(lib.path(QStringLiteral("src/missing.doc")), 2);
            batch.add(lib.createFile(QStringLiteral("src/b.doc"), "b"), 2);
        }
        QCOMPARE(outcomes, (QStringList{QStringLiteral("a.doc added"), QStringLiteral("missing.doc failed"),
                                        QStringLiteral("b.doc added")}));
        // At the moment the failure is reported a.doc already has its row and b.doc has none,
        // which keeps the outcomes in the order of the files.
        QCOMPARE(rowsAtFailure, 1);
        const QList<Item> items = Items();
        QCOMPARE(items.size(), 2);
        QCOMPARE(StoreFiles(lib).size(), 2);
        QCOMPARE(Content(lib.storeFolder() + items.at(0).saveFileName), QByteArray("a"));
    }

    // Rows the library refuses take their copies with them, for every file of the group.
    void refusedRowsTakeTheirCopies()
    {
        TestLibrary lib;
        MakeReadOnlyDatabase();
        QStringList reasons;
        {
            QuestionResolver resolver;
            ImportBatch batch(resolver);
            batch.onOutcome = [&](const QString&, const ImportOutcome& outcome) {
                QCOMPARE(outcome.kind, ImportOutcome::Kind::Failed);
                reasons << outcome.detail;
            };
            batch.add(lib.createFile(QStringLiteral("src/a.doc"), "a"), 2);
            batch.add(lib.createFile(QStringLiteral("src/b.doc"), "b"), 2);
            // With rows impossible to write, both copies are still made, as adding a file does not
            // touch the database. The refusal comes at the end of the block, when the batch writes
            // its group.
            QCOMPARE(StoreFiles(lib).size(), 2);
        }
        QCOMPARE(reasons.size(), 2);
        QVERIFY(!reasons.first().isEmpty());
        QCOMPARE(StoreFiles(lib), QStringList());
        QCOMPARE(Items().size(), 0);
    }

    // A name that looks free to the probe but cannot be created (here a link to nowhere, as a
    // name another workstation takes between probe and copy) is never written through.
    void copyNeverReplacesOrFollowsALink()
    {
        TestLibrary lib;
        const QString outside = lib.path(QStringLiteral("outside.doc"));
        // A link whose target does not exist looks absent to an existence test that follows links,
        // yet its name cannot be created anew. The import has to notice this when it creates the
        // file and go on to the next name.
        QVERIFY(QFile::link(outside, lib.storeFolder() + kStamp + QStringLiteral(".doc")));
        const QString source = lib.createFile(QStringLiteral("src/a.doc"), "new");
        QVERIFY(ImportFile(source, 2).imported());
        // Had the copy been written through the link, the file it points to would now exist
        // outside the store.
        QVERIFY(!QFileInfo::exists(outside));
        QCOMPARE(Items().value(0).saveFileName, kStamp + QStringLiteral("1.doc"));
        QCOMPARE(Content(lib.storeFolder() + kStamp + QStringLiteral("1.doc")), QByteArray("new"));
    }

    // "a\\b.txt" in "src" is a file of its own, not "b.txt" in "src/a".
    void backslashIsPartOfTheName()
    {
        TestLibrary lib;
        const QString real = lib.createFile(QStringLiteral("src/a/b.txt"), "real");
        const QString slashed = lib.createFile(QStringLiteral("src/a\\b.txt"), "slashed");
        lib.seam->clock = QDateTime(QDate(2006, 3, 7), QTime(14, 5, 9));
        QVERIFY(ImportFile(real, 2).imported());
        // One second later, so that the two stored names differ by their stamps and the test does
        // not depend on the probing for free names.
        lib.seam->clock = lib.seam->clock.addSecs(1);
        lib.seam->messageAnswers << Msg::IdYes; // would overwrite the real item if asked
        QVERIFY(ImportFile(slashed, 2).imported());

        QVERIFY(lib.seam->questions.isEmpty());
        const QList<Item> items = Items();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].fileName, QStringLiteral("b.txt"));
        QCOMPARE(items[0].folder, lib.path(QStringLiteral("src/a")));
        QCOMPARE(items[1].fileName, QStringLiteral("a\\b.txt"));
        QCOMPARE(items[1].folder, lib.path(QStringLiteral("src")));
        QCOMPARE(Content(lib.storeFolder() + items[0].saveFileName), QByteArray("real"));
        QCOMPARE(Content(lib.storeFolder() + items[1].saveFileName), QByteArray("slashed"));
    }

    // A stored name must fit the file system: an extension too long for it keeps what fits.
    void longExtensionIsCutToFit_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("kept");
        // With the stamp of 25 November (18 characters) and ".", 236 bytes are left.
        QTest::newRow("fits") << QString(236, QLatin1Char('x')) << QString(236, QLatin1Char('x'));
        QTest::newRow("one byte too many") << QString(237, QLatin1Char('x')) << QString(236, QLatin1Char('x'));
        // 79 characters of 3 bytes: 237 bytes, of which whole characters up to 236 bytes stay.
        QTest::newRow("wide characters") << QString(79, QChar(0x6587)) << QString(78, QChar(0x6587));
        // The character U+20000 is a surrogate pair in a QString and 4 bytes in UTF-8. Sixty of
        // them need 240 bytes and 59 need exactly 236, so one whole pair goes and no half is left
        // behind.
        QTest::newRow("pairs stay whole") << QString::fromUcs4(QList<char32_t>(60, 0x20000).constData(), 60)
                                          << QString::fromUcs4(QList<char32_t>(59, 0x20000).constData(), 59);
    }
    void longExtensionIsCutToFit()
    {
        QFETCH(QString, extension);
        QFETCH(QString, kept);
        TestLibrary lib;
        lib.seam->clock = QDateTime(QDate(2006, 11, 25), QTime(9, 30, 45));
        const QString stamp = QStringLiteral("200611250930451145");
        const QString source = lib.createFile(QStringLiteral("src/a.") + extension, "long");
        QVERIFY(ImportFile(source, 2).imported());
        // The same name again in the same second: the longer stamp still fits.
        lib.seam->messageAnswers << Msg::IdNo;
        lib.seam->inputAnswers << QStringLiteral("b");
        QVERIFY(ImportFile(source, 2).imported());

        const QList<Item> items = Items();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].fileName, QStringLiteral("a.") + extension);
        QCOMPARE(items[0].saveFileName, stamp + QLatin1Char('.') + kept);
        QCOMPARE(items[1].fileName, QStringLiteral("b.") + extension);
        // The added "1" takes one more byte, which leaves 235 for the extension. The cut has to be
        // worked out again for each name that is tried, or this one would be a byte too long.
        QVERIFY(items[1].saveFileName.startsWith(stamp + QStringLiteral("1.")));
        for (const Item& item : items) {
            QVERIFY2(QFile::encodeName(item.saveFileName).size() <= 255, qPrintable(item.saveFileName));
            QCOMPARE(Content(lib.storeFolder() + item.saveFileName), QByteArray("long"));
        }
    }

    void sameSecondAgainAnsweredYes()
    {
        TestLibrary lib;
        const QString source = lib.createFile(QStringLiteral("D/教案/a.doc"), "first");
        QVERIFY(ImportFile(source, 3).imported());
        const Item before = Items().value(0);

        lib.createFile(QStringLiteral("D/教案/a.doc"), "second");
        lib.seam->messageAnswers << Msg::IdYes;
        QVERIFY(ImportFile(source, 5).imported()); // the same second: the first stored name is taken

        QCOMPARE(lib.seam->questions.size(), 1);
        QCOMPARE(lib.seam->questions[0].text, DuplicateQuestion(QStringLiteral("a.doc")));
        QCOMPARE(lib.seam->questions[0].flags, 36);
        QCOMPARE(lib.seam->questions[0].title, MessageTitle());
        const QList<Item> items = Items();
        QCOMPARE(items.size(), 1);
        // The new copy was made while the earlier one still held its name, hence the "1". The
        // earlier copy goes after that, so there is no moment without a complete copy.
        QCOMPARE(items[0].saveFileName, kStamp + QStringLiteral("1.doc"));
        // Overwriting exchanges the stored copy and leaves the rest of the row alone: the kind
        // stays 3 although the second import passed 5, and the date stays too.
        QCOMPARE(items[0].kind, 3);
        QCOMPARE(items[0].fileName, QStringLiteral("a.doc"));
        QCOMPARE(items[0].folder, before.folder);
        QCOMPARE(items[0].date, before.date);
        QCOMPARE(StoreFiles(lib), QStringList{kStamp + QStringLiteral("1.doc")});
        QCOMPARE(Content(lib.storeFolder() + items[0].saveFileName), QByteArray("second"));
    }

    // Yes has to work when there is no earlier copy to delete, and blanks around a recorded name
    // must not hide the file it means. In the padded row old.doc has to be gone afterwards.
    void yesWithEarlierCopyMissingOrPadded_data()
    {
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<bool>("withCopy");
        QTest::newRow("copy gone") << QStringLiteral("old.doc") << false;
        QTest::newRow("blanks around the stored name") << QStringLiteral("  old.doc ") << true;
    }
    void yesWithEarlierCopyMissingOrPadded()
    {
        QFETCH(QString, recorded);
        QFETCH(bool, withCopy);
        TestLibrary lib;
        const QString source = lib.createFile(QStringLiteral("D/a.doc"), "new");
        lib.addItem(2, QStringLiteral("a.doc"), lib.path(QStringLiteral("D")), recorded, QStringLiteral("admin"), false);
        if (withCopy)
            lib.createFile(QStringLiteral("app/Attachment/old.doc"), "old");
        lib.seam->messageAnswers << Msg::IdYes;
        QVERIFY(ImportFile(source, 2).imported());
        QCOMPARE(StoreFiles(lib), QStringList{kStamp + QStringLiteral(".doc")});
        QCOMPARE(Items().value(0).saveFileName, kStamp + QStringLiteral(".doc"));
    }

    // The earlier row may come from anywhere: Yes replaces only a copy inside the store.
    void yesWithEarlierStoredNameOutsideTheStore_data()
    {
        QTest::addColumn<QString>("recorded");
        QTest::newRow("parent folder") << QStringLiteral("../Data.mdb");
        QTest::newRow("down and up again") << QStringLiteral("sub/../../Data.mdb");
        QTest::newRow("padded") << QStringLiteral(" ../Data.mdb ");
        QTest::newRow("the parent itself") << QStringLiteral("..");
    }
    void yesWithEarlierStoredNameOutsideTheStore()
    {
        QFETCH(QString, recorded);
        TestLibrary lib;
        // The folder has to exist, as "sub/../../Data.mdb" leads nowhere on disk without it and
        // that row would pass for the wrong reason.
        QVERIFY(QDir().mkpath(lib.storeFolder() + QStringLiteral("sub")));
        const QByteArray database = Content(lib.databaseFile());
        const QString source = lib.createFile(QStringLiteral("D/a.doc"), "new");
        lib.addItem(2, QStringLiteral("a.doc"), lib.path(QStringLiteral("D")), recorded, QStringLiteral("admin"), false);
        lib.seam->messageAnswers << Msg::IdYes;
        QVERIFY(ImportFile(source, 2).imported());
        // Just the overwrite question: the import is not held up by a recorded name it does not
        // follow, and says nothing more about it.
        QCOMPARE(lib.seam->questions.size(), 1);
        if (!TestOnServer()) {
            QVERIFY(QFileInfo(lib.databaseFile()).isFile());
            // The database may have grown by the import's own changes, so its size is compared
            // with "at least" and not for equality.
            QVERIFY(QFileInfo(lib.databaseFile()).size() >= database.size());
        }
        QVERIFY(QDir(lib.appFolder()).exists());
        QCOMPARE(Items().value(0).saveFileName, kStamp + QStringLiteral(".doc"));
    }

    // The proposal is the old name with each occurrence of its extension taken out, and the
    // extension is added to whatever is typed. So "报告.doc.doc" proposes "报告", and an answer of
    // "b.doc" is recorded as "b.doc.doc".
    void noWithNewName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("proposal");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("recorded");
        QTest::newRow("plain") << QStringLiteral("a.doc") << QStringLiteral("a") << QStringLiteral("b")
                               << QStringLiteral("b.doc");
        QTest::newRow("typed with extension") << QStringLiteral("a.doc") << QStringLiteral("a") << QStringLiteral("b.doc")
                                              << QStringLiteral("b.doc.doc");
        QTest::newRow("every extension removed") << QStringLiteral("报告.doc.doc") << QStringLiteral("报告")
                                                 << QStringLiteral("总结") << QStringLiteral("总结.doc");
        QTest::newRow("removal is case-sensitive") << QStringLiteral("a.DOC.doc") << QStringLiteral("a.DOC")
                                                   << QStringLiteral("c") << QStringLiteral("c.doc");
        QTest::newRow("no extension") << QStringLiteral("README") << QStringLiteral("README") << QStringLiteral("NOTES")
                                      << QStringLiteral("NOTES");
        QTest::newRow("quotes and semicolons") << QStringLiteral("a.doc") << QStringLiteral("a")
                                               << QStringLiteral("it's; \"x\"") << QStringLiteral("it's; \"x\".doc");
    }
    void noWithNewName()
    {
        QFETCH(QString, file);
        QFETCH(QString, proposal);
        QFETCH(QString, answer);
        QFETCH(QString, recorded);
        TestLibrary lib;
        const QString source = lib.createFile(QStringLiteral("D/") + file, "new");
        lib.addItem(2, file, lib.path(QStringLiteral("D")), QStringLiteral("old.x"));
        lib.seam->messageAnswers << Msg::IdNo;
        lib.seam->inputAnswers << answer;

        QVERIFY(ImportFile(source, 4).imported());

        QCOMPARE(lib.seam->questions.size(), 2);
        QCOMPARE(lib.seam->questions[0].text, DuplicateQuestion(file));
        QCOMPARE(lib.seam->questions[1].kind, QStringLiteral("input"));
        QCOMPARE(lib.seam->questions[1].text, QStringLiteral("请输入新名..."));
        QCOMPARE(lib.seam->questions[1].title, MessageTitle());
        QCOMPARE(lib.seam->questions[1].defaultText, proposal);
        const QList<Item> items = Items();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].saveFileName, QStringLiteral("old.x")); // the earlier item is untouched
        QCOMPARE(items[1].fileName, recorded);
        QCOMPARE(items[1].kind, 4);
        QCOMPARE(items[1].folder, lib.path(QStringLiteral("D")));
        QCOMPARE(Content(lib.storeFolder() + items[1].saveFileName), QByteArray("new"));
        // The copy made by addItem holds the file's name as its content, so this shows that the
        // earlier item's bytes were not touched.
        QCOMPARE(Content(lib.storeFolder() + QStringLiteral("old.x")), file.toUtf8());
    }

    void noThenEmptyAnswerLeavesEverything()
    {
        TestLibrary lib;
        const QString source = lib.createFile(QStringLiteral("D/a.doc"), "new");
        // The earlier item owns the very name the new copy would get by the clock. Taking back the
        // new copy must therefore remove the probed name and not this one.
        lib.addItem(2, QStringLiteral("a.doc"), lib.path(QStringLiteral("D")), kStamp + QStringLiteral(".doc"));
        const QStringList storeBefore = StoreFiles(lib);
        lib.seam->messageAnswers << Msg::IdNo;
        lib.seam->inputAnswers << QString(); // Cancel or an emptied field

        QVERIFY(!ImportFile(source, 2).imported());

        QCOMPARE(StoreFiles(lib), storeBefore);
        QCOMPARE(Items().size(), 1);
        QCOMPARE(Items()[0].saveFileName, kStamp + QStringLiteral(".doc"));
    }

    void secondClashAsksWithTheNewName()
    {
        TestLibrary lib;
        const QString folder = lib.path(QStringLiteral("D"));
        const QString source = lib.createFile(QStringLiteral("D/a.doc"), "new");
        lib.addItem(2, QStringLiteral("a.doc"), folder, QStringLiteral("1.doc"));
        lib.addItem(2, QStringLiteral("b.doc"), folder, QStringLiteral("2.doc"));
        // The first new name, b, meets the second item and leads to another round; c is free. The
        // proposal in the second round is the name just typed, not the original one.
        lib.seam->messageAnswers << Msg::IdNo << Msg::IdNo;
        lib.seam->inputAnswers << QStringLiteral("b") << QStringLiteral("c");

        QVERIFY(ImportFile(source, 2).imported());

        QStringList asked;
        for (const auto& q : lib.seam->questions)
            asked << q.kind + QLatin1Char(':') + (q.kind == QLatin1String("input") ? q.defaultText : q.text);
        QCOMPARE(asked, (QStringList{QStringLiteral("message:") + DuplicateQuestion(QStringLiteral("a.doc")),
                                     QStringLiteral("input:a"),
                                     QStringLiteral("message:") + DuplicateQuestion(QStringLiteral("b.doc")),
                                     QStringLiteral("input:b")}));
        const QList<Item> items = Items();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[2].fileName, QStringLiteral("c.doc"));
        // Both clashes are about the file name in the row, so the copy already in the store is not
        // made again or renamed.
        QCOMPARE(items[2].saveFileName, kStamp + QStringLiteral(".doc")); // kept across the questions
    }

    // Only user, name and folder decide, compared without regard to case also for letters such as
    // Ä, which SQLite's built-in comparison does not fold. The kind plays no part.
    void duplicatesAreSameUserNameAndFolder_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("folder"); // relative to the test folder
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("duplicate");
        QTest::newRow("same") << QStringLiteral("ärger.doc") << QStringLiteral("Ünterricht") << QStringLiteral("admin") << 2
                              << true;
        QTest::newRow("case beyond ascii") << QStringLiteral("ÄRGER.DOC") << QStringLiteral("ünterricht")
                                           << QStringLiteral("ADMIN") << 2 << true;
        QTest::newRow("another kind still the same") << QStringLiteral("ärger.doc") << QStringLiteral("Ünterricht")
                                                     << QStringLiteral("admin") << 6 << true;
        QTest::newRow("another user") << QStringLiteral("ärger.doc") << QStringLiteral("Ünterricht")
                                      << QStringLiteral("李四") << 2 << false;
        QTest::newRow("another folder") << QStringLiteral("ärger.doc") << QStringLiteral("Anderes")
                                        << QStringLiteral("admin") << 2 << false;
        QTest::newRow("another name") << QStringLiteral("ärger2.doc") << QStringLiteral("Ünterricht")
                                      << QStringLiteral("admin") << 2 << false;
    }
    void duplicatesAreSameUserNameAndFolder()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, folder);
        QFETCH(QString, user);
        QFETCH(int, kind);
        QFETCH(bool, duplicate);
        TestLibrary lib;
        const QString source = lib.createFile(QStringLiteral("Ünterricht/ärger.doc"), "new");
        lib.addItem(kind, fileName, lib.path(folder), QStringLiteral("old.doc"), user);
        // No and then an empty name end an import that clashes, so a duplicate shows as "not
        // imported" with one row left. Without a clash these answers stay unused and a second row
        // appears.
        lib.seam->messageAnswers << Msg::IdNo;
        lib.seam->inputAnswers << QString();

        QCOMPARE(ImportFile(source, 2).imported(), !duplicate);

        QCOMPARE(lib.seam->questions.isEmpty(), !duplicate);
        QCOMPARE(Items().size(), duplicate ? 1 : 2);
    }

    void refusedNewNameIsAskedAgain_data()
    {
        QTest::addColumn<QString>("bad");
        QTest::newRow("slash") << QStringLiteral("../../evil");
        QTest::newRow("backslash") << QStringLiteral("..\\evil");
        QTest::newRow("tab") << QStringLiteral("a\tb");
        QTest::newRow("newline") << QStringLiteral("a\nb");
    }
    void refusedNewNameIsAskedAgain()
    {
        QFETCH(QString, bad);
        TestLibrary lib;
        const QString source = lib.createFile(QStringLiteral("D/a.doc"), "new");
        lib.addItem(2, QStringLiteral("a.doc"), lib.path(QStringLiteral("D")), QStringLiteral("old.doc"));
        lib.seam->messageAnswers << Msg::IdNo;
        lib.seam->inputAnswers << bad << QStringLiteral("good");

        QVERIFY(ImportFile(source, 2).imported());

        // The order is overwrite question, input, message about the refused name, input again. The
        // second input offers the refused text, so that the user can correct it without typing it
        // all again.
        QCOMPARE(lib.seam->questions.size(), 4);
        QCOMPARE(lib.seam->questions[2].text,
                 QStringLiteral("新名不能包含 / 或 \\ 以及控制字符,也不能是 . 或 ..,请重新输入。"));
        QCOMPARE(lib.seam->questions[2].flags, int(Msg::Information));
        QCOMPARE(lib.seam->questions[3].kind, QStringLiteral("input"));
        QCOMPARE(lib.seam->questions[3].defaultText, bad);
        QCOMPARE(Items().value(1).fileName, QStringLiteral("good.doc"));
    }

    void fileInTheRootFolder()
    {
        // Writing to the root folder usually takes a superuser, so the test is skipped where that
        // is not possible.
        if (::access("/", W_OK) != 0)
            QSKIP("the root folder is not writable here");
        TestLibrary lib;
        // The process number keeps test runs at the same time from using the same file in this
        // shared folder.
        const QString source = QStringLiteral("/lumora-import-%1.txt").arg(::getpid());
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("root");
        }
        const bool imported = ImportFile(source, 2).imported();
        // Removed before any check, because a failing check returns from the test and would leave
        // the file in the root folder.
        QFile::remove(source);
        QVERIFY(imported);
        QCOMPARE(Items().value(0).folder, QStringLiteral("/"));
        QCOMPARE(Items().value(0).fileName, source.mid(1));
    }

    void storedCopyIsWritableByItsOwner()
    {
        TestLibrary lib;
        const QString source = lib.createFile(QStringLiteral("D/a.doc"), "ro");
        // The source can be read but not written. If the copy took over these permissions, its
        // owner could not change the stored file.
        QVERIFY(QFile::setPermissions(source, QFile::ReadOwner | QFile::ReadGroup));
        QVERIFY(ImportFile(source, 2).imported());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(lib.storeFolder() + kStamp + QStringLiteral(".doc")).constData(), &st), 0);
        QVERIFY(st.st_mode & S_IWUSR);
        QVERIFY(st.st_mode & S_IRUSR);
    }

    void failedCopyLeavesNothing_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        QTest::newRow("source vanished") << QStringLiteral("missing") << QStringLiteral("No such file or directory");
        QTest::newRow("source is a folder") << QStringLiteral("folder") << QStringLiteral("Is a directory");
        QTest::newRow("source is a pipe") << QStringLiteral("fifo") << QStringLiteral("不是普通文件");
        QTest::newRow("unreadable source") << QStringLiteral("unreadable") << QStringLiteral("Permission denied");
        QTest::newRow("store not writable") << QStringLiteral("store") << QStringLiteral("Permission denied");
        QTest::newRow("store missing") << QStringLiteral("no store") << QStringLiteral("No such file or directory");
    }
    void failedCopyLeavesNothing()
    {
        QFETCH(QString, what);
        QFETCH(QString, reason);
        const bool root = ::geteuid() == 0;
        // The superuser may read and write regardless of permission bits, so these two failures
        // cannot be brought about when running as root.
        if (root && (what == QLatin1String("unreadable") || what == QLatin1String("store")))
            QSKIP("permission bits do not stop the superuser");
        TestLibrary lib;
        QString source = lib.path(QStringLiteral("D/a.doc"));
        if (what == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(source));
        } else if (what == QLatin1String("fifo")) {
            QVERIFY(QDir().mkpath(lib.path(QStringLiteral("D"))));
            // Opening a pipe for reading waits for a writer, and none ever comes here. The import
            // has to refuse it by its type, or this test would hang.
            QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        } else if (what != QLatin1String("missing")) {
            lib.createFile(QStringLiteral("D/a.doc"), "x");
        }
        if (what == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(source, QFileDevice::Permissions()));
        if (what == QLatin1String("store"))
            QVERIFY(QFile::setPermissions(lib.storeFolder(), QFile::ReadOwner | QFile::ExeOwner));
        if (what == QLatin1String("no store"))
            QVERIFY(QDir(lib.storeFolder()).removeRecursively());

        const ImportOutcome outcome = ImportFile(source, 2);
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Failed);
        const QString message = outcome.detail;
        // Files in a folder can be deleted only with write permission on the folder itself, so it
        // is given back before the temporary files have to go.
        QFile::setPermissions(lib.storeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A failure on the store's side names the store, not the source that is there.
        const bool storeSide = what == QLatin1String("store") || what == QLatin1String("no store");
        // For a missing store the message names the folder without a system reason, so the reason
        // column of that row is not used.
        const QString expected = what == QLatin1String("no store")
                                     ? QStringLiteral("附件库文件夹 %1 不存在。").arg(lib.storeFolder())
                                 : storeSide ? QStringLiteral("无法写入附件库 %1: %2").arg(lib.storeFolder(), reason)
                                             : QStringLiteral("无法复制文件 %1: %2").arg(source, reason);
        QCOMPARE(message, expected);
        QCOMPARE(StoreFiles(lib), QStringList());
        QCOMPARE(Items().size(), 0);
    }

    void abandonedCopyLeavesNothing()
    {
        TestLibrary lib;
        const QString source = lib.createFile(QStringLiteral("D/a.doc"), QByteArray(3 << 20, 'x'));
        QList<qint64> seen;
        const bool imported = ImportFile(source, 2, [&](qint64 done, qint64 total) {
            seen << done;
            // Returning false abandons the copy. With 3 MiB in all, reports below 2 MiB let it go
            // on and the first one at or above that ends it, so part of the copy has been written
            // by then.
            return total == 3 << 20 && done < (2 << 20);
        }).imported();
        QVERIFY(!imported);
        // The first report comes with 0 bytes done, before any data; at least one more must follow
        // for the copy to be stopped midway.
        QVERIFY2(seen.size() >= 2 && seen.first() == 0, qPrintable(QString::number(seen.size())));
        QCOMPARE(StoreFiles(lib), QStringList());
        QCOMPARE(Items().size(), 0);
    }

    void databaseFailureRemovesTheNewCopy_data()
    {
        QTest::addColumn<bool>("clash");
        QTest::newRow("new row") << false;
        QTest::newRow("overwrite") << true;
    }
    void databaseFailureRemovesTheNewCopy()
    {
        QFETCH(bool, clash);
        TestLibrary lib;
        const QString source = lib.createFile(QStringLiteral("D/a.doc"), "new");
        if (clash)
            lib.addItem(2, QStringLiteral("a.doc"), lib.path(QStringLiteral("D")), QStringLiteral("old.doc"));
        lib.seam->messageAnswers << Msg::IdYes;
        // Comes after addItem, which has to write its row. From here on the import can still read,
        // so it finds the clash and asks, but the change of the row fails.
        MakeReadOnlyDatabase();

        const ImportOutcome outcome = ImportFile(source, 2);
        QCOMPARE(outcome.kind, ImportOutcome::Kind::Failed);
        QVERIFY(!outcome.detail.isEmpty());

        // The earlier copy stays with its row; the new one is gone.
        QCOMPARE(StoreFiles(lib), clash ? QStringList{QStringLiteral("old.doc")} : QStringList());
        QCOMPARE(Items().size(), clash ? 1 : 0);
        if (clash)
            QCOMPARE(Items()[0].saveFileName, QStringLiteral("old.doc"));
    }

    // What another workstation does while the question is open is seen when the answer is
    // written: the import asks again about what is there now, or adds the row when nothing
    // is left to overwrite.
    void answerMeetsTheLibraryAsItIsNow_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("asked");    // texts of the message boxes, in order
        QTest::addColumn<QStringList>("rows");     // FileName=SaveFileName of every row afterwards
        QTest::addColumn<QStringList>("files");    // the store afterwards
        const QString newName = kStamp + QStringLiteral(".doc");
        // Deleting the row elsewhere does not delete its file, and no row names old.doc any more.
        // The import has no claim on it, so it stays beside the new copy.
        QTest::newRow("row removed, then Yes: added")
            << QStringLiteral("DELETE FROM tblAttachment") << QList<int>{Msg::IdYes}
            << QStringList{DuplicateQuestion(QStringLiteral("a.doc"))}
            << QStringList{QStringLiteral("a.doc=") + newName} << QStringList{newName, QStringLiteral("old.doc")};
        // The first Yes was given for a row that names old.doc. Now the row names other.doc, so
        // the answer no longer fits and the question comes again; old.doc stays, as the row being
        // replaced does not name it.
        QTest::newRow("row overwritten, then Yes: asked again")
            << QStringLiteral("UPDATE tblAttachment SET SaveFileName = 'other.doc'") << QList<int>{Msg::IdYes, Msg::IdYes}
            << QStringList{DuplicateQuestion(QStringLiteral("a.doc")), DuplicateQuestion(QStringLiteral("a.doc"))}
            << QStringList{QStringLiteral("a.doc=") + newName} << QStringList{newName, QStringLiteral("old.doc")};
        // The typed name b was free when the question came up and is taken when the row is to be
        // written, so the import asks about b.doc. The second No ends without an import, and the
        // new copy is gone.
        QTest::newRow("new name taken meanwhile: asked about it")
            << QStringLiteral("INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser)"
                              " SELECT 2, 'b.doc', FolderName, 'b-other.doc', 'admin' FROM tblAttachment")
            << QList<int>{Msg::IdNo, Msg::IdNo}
            << QStringList{DuplicateQuestion(QStringLiteral("a.doc")), DuplicateQuestion(QStringLiteral("b.doc"))}
            << QStringList{QStringLiteral("a.doc=old.doc"), QStringLiteral("b.doc=b-other.doc")}
            << QStringList{QStringLiteral("old.doc")};
    }
    void answerMeetsTheLibraryAsItIsNow()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, files);
        TestLibrary lib;
        const QString source = lib.createFile(QStringLiteral("D/a.doc"), "new");
        lib.addItem(2, QStringLiteral("a.doc"), lib.path(QStringLiteral("D")), QStringLiteral("old.doc"));
        for (int a : answers)
            lib.seam->messageAnswers << a;
        lib.seam->inputAnswers << QStringLiteral("b"); // used only when an answer is No
        bool done = false;
        lib.seam->whileOpen = [&](const ScriptedDesktop::Question&) {
            // Runs the statement during the first question and not again. A repeated INSERT would
            // add more rows at the second box. It can succeed just because the import holds no
            // lock while it asks.
            if (!std::exchange(done, true))
                OtherWorkstationRuns(lib.databaseFile(), meanwhile, {});
        };

        const bool imported = ImportFile(source, 2).imported();

        QCOMPARE(imported, answers.last() == Msg::IdYes);
        QCOMPARE(lib.seam->messageTexts(), asked);
        QStringList seen;
        for (const Item& item : Items())
            seen << item.fileName + QLatin1Char('=') + item.saveFileName;
        // Sorted, so that the comparison does not depend on the order in which the rows were
        // written.
        seen.sort();
        QCOMPARE(seen, rows);
        QCOMPARE(StoreFiles(lib), files);
    }

    // Once the row names the new copy, a failure to delete the earlier copy is reported and
    // costs neither the row nor the copy: the import counts as done.
    void earlierCopyThatCannotGoKeepsTheImport()
    {
        TestLibrary lib;
        const QString source = lib.createFile(QStringLiteral("D/a.doc"), "new");
        lib.addItem(2, QStringLiteral("a.doc"), lib.path(QStringLiteral("D")), QStringLiteral("old.doc"));
        const QString earlier = lib.storeFolder() + QStringLiteral("old.doc");
        if (!SetImmutable(earlier, true))
            QSKIP("the file system here cannot make a file undeletable");
        lib.seam->messageAnswers << Msg::IdYes;
        bool imported = false;
        try {
            imported = ImportFile(source, 2).imported();
        } catch (...) {
            // The flag has to be cleared on this way out too, or the file could not be deleted
            // when the test folder is cleaned up.
            SetImmutable(earlier, false);
            throw;
        }
        // Cleared before the checks, since a failing check leaves the test at once.
        SetImmutable(earlier, false);

        QVERIFY(imported);
        QCOMPARE(Items().size(), 1);
        QCOMPARE(Items()[0].saveFileName, kStamp + QStringLiteral(".doc"));
        QCOMPARE(Content(lib.storeFolder() + kStamp + QStringLiteral(".doc")), QByteArray("new"));
        // The overwrite question and a message that names the copy which could not be deleted. The
        // user learns which file is left over, while the import still counts as successful.
        QCOMPARE(lib.seam->questions.size(), 2);
        QVERIFY2(lib.seam->questions[1].text.contains(QStringLiteral("old.doc")), qPrintable(lib.seam->questions[1].text));
        QCOMPARE(lib.seam->questions[1].flags, int(Msg::Information));
    }
};

// Runs without a graphical application object, which is enough as the questions are answered by
// the script. The moc file is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestImportFile)
#include "test_importfile.moc"
