/*
 * Checks the conversion of an old library into a new one, both into a separate folder and in
 * place. Each test builds its own OldLibrary, a temporary folder with a database file and a store,
 * plus table rows held in a FakeAccessSource, so the tests share no state. The converter takes the
 * rows from that source object and the copies from the store. Results are checked through the
 * ConversionReport, through rows read back with rowsOf(), and through folder listings that also
 * show leftovers. The order of the rows in OldLibrary matters, because the expected messages and
 * progress counts depend on it.
 */
#include "FakeAccessSource.h"
#include "LegacyConversion.h"
#include "TestFiles.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

QDateTime at(int y, int m, int d, int h, int min, int s)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

// An old library as the old program left it: rows of both tables and a store copied from
// Windows, where one file's name differs in case from its row.
struct OldLibrary
{
    QTemporaryDir dir;
    // Tests reach into source.data to take away a table or rename a column before they convert.
    FakeAccessSource source = FakeAccessSource::legacy();

    OldLibrary()
    {
        // Creates both levels, old and old/Attachment, which must exist before the files below can
        // be written.
        QDir(dir.path()).mkpath(QStringLiteral("old/Attachment"));
        // The length is passed because the first byte is zero and would end a plain C string at
        // once. 4 + 15 + 1 bytes make 20. The file holds no rows, they come from source.
        WriteFileBytes(dir.filePath(QStringLiteral("old/Data.mdb")),
                       QByteArray("\0\1\0\0Standard Jet DB\0", 20));
        source.addItem(3, QStringLiteral("春天.jpg"), QStringLiteral("D:\\图片\\春天"),
                       QStringLiteral("20060307140509.jpg"), QStringLiteral("张老师"),
                       at(2006, 3, 7, 14, 5, 9));
        // The row says .TXT while the file on the disk ends in .txt, which is the one case
        // correction the reports must show.
        source.addItem(2, QStringLiteral("教案.txt"), QStringLiteral("C:\\Documents and Settings\\备课"),
                       QStringLiteral("20060307140510.TXT"), QStringLiteral("admin"),
                       at(1999, 12, 31, 23, 59, 59));
        // No file is stored under this name, so the row converts but its copy is reported as
        // missing. Its empty folder name must stay NULL.
        source.addItem(6, QStringLiteral("试卷.doc"), QVariant(), QStringLiteral("20060307140511.doc"),
                       QStringLiteral("admin"), at(2007, 1, 2, 3, 4, 5));
        // Has neither a user nor a date. The user stays NULL, while the date is filled in by the
        // new library.
        source.addItem(1, QStringLiteral("无日期"), QStringLiteral("E:\\"),
                       QStringLiteral("20060307140512.swf"), QVariant(), QVariant());
        // Rows that cannot be converted.
        source.addItem(9, QStringLiteral("x.bin"), QStringLiteral("C:\\"),
                       QStringLiteral("20060307140513.bin"), QStringLiteral("admin"),
                       at(2006, 1, 1, 0, 0, 0));
        source.addItem(QVariant(), QStringLiteral("y.bin"), QStringLiteral("C:\\"),
                       QStringLiteral("20060307140514.bin"), QStringLiteral("admin"),
                       at(2006, 1, 1, 0, 0, 0));
        // A stored name that climbs out of the store. Accepting it would let a row point at a file
        // elsewhere.
        source.addItem(2, QStringLiteral("z.txt"), QStringLiteral("C:\\"), QStringLiteral("..\\..\\boot.ini"),
                       QStringLiteral("admin"), at(2006, 1, 1, 0, 0, 0));
        // Differs from the first row's stored name only in case, so it counts as the same name and
        // the first row keeps it.
        source.addItem(2, QStringLiteral("again.jpg"), QStringLiteral("C:\\"),
                       QStringLiteral("20060307140509.JPG"), QStringLiteral("admin"),
                       at(2006, 1, 1, 0, 0, 0));
        // The first three accounts convert, one of them without a password. The last three do not:
        // ADMIN repeats admin apart from case, one has no name, and level 7 is out of range.
        source.addUser(1, QStringLiteral("admin"), QStringLiteral("admin"), 1);
        source.addUser(3, QStringLiteral("张老师"), QStringLiteral("123"), 3);
        source.addUser(2, QStringLiteral("nopassword"), QVariant(), 2);
        source.addUser(3, QStringLiteral("ADMIN"), QStringLiteral("other"), 3);
        source.addUser(3, QVariant(), QStringLiteral("x"), 3);
        source.addUser(7, QStringLiteral("seven"), QStringLiteral("x"), 7);

        store(QStringLiteral("20060307140509.jpg"), "picture");
        store(QStringLiteral("20060307140510.txt"), "text"); // lower case on the disk
        store(QStringLiteral("20060307140512.swf"), "animation");
    }
    void store(const QString& name, const QByteArray& content)
    {
        WriteFileBytes(dir.filePath(QStringLiteral("old/Attachment/") + name), content);
    }
    QString oldFile() const { return dir.filePath(QStringLiteral("old/Data.mdb")); }
    QString oldStore() const { return dir.filePath(QStringLiteral("old/Attachment/")); }
    QString path(const QString& relative) const { return dir.filePath(relative); }
    QStringList entries(const QString& relative = QString()) const
    {
        // Hidden entries are listed too, so a temporary file or folder with a leading dot would
        // not escape the tests that expect nothing left over.
        return QDir(dir.filePath(relative))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

// The rows of a converted library, one text per row.
QStringList rowsOf(const QString& databaseFile, const char* sql)
{
    // Opens the finished file by its own connection, so the rows come from the disk and not from
    // anything the converter still holds.
    clsCurrentDb db(databaseFile);
    auto rows = db.OpenRecordset(QString::fromLatin1(sql));
    QStringList result;
    for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext()) {
        QStringList cells;
        for (const QString& column : rows->columns()) {
            const QVariant v = rows->Fields(column);
            // NULL is spelled out so that a missing value cannot pass for an empty text. The cells
            // follow the order of the SELECT, joined by bars: "3|张老师|123|3".
            cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        }
        result << cells.join(QLatin1Char('|'));
    }
    return result;
}

// Ordering by ID lets the tests pick a converted row by its position: the first is the 春天.jpg row,
// the second 教案.txt.
const char* const kItemsSql = "SELECT tblFileKind, FileName, FolderName, SaveFileName, CurrentUser, Date "
                              "FROM tblAttachment ORDER BY ID";
const char* const kUsersSql = "SELECT UserID, UserName, Password, UserLevel FROM tblUser ORDER BY ID";

} // namespace

class TestLegacyConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only ordinary files of the old store are stored copies: a link (which may lead to any file
    // of the system) and a pipe are listed in the report and left where they are.
    void onlyOrdinaryFilesAreCopied()
    {
        OldLibrary old;
        const QString secret = old.path(QStringLiteral("secret"));
        QVERIFY(WriteFileBytes(secret, "outside the library"));
        // The picture gives way to a link that leads out of the store, and the animation to a
        // pipe. Their rows are unchanged, so the converter still looks for both names.
        QVERIFY(QFile::remove(old.oldStore() + QStringLiteral("20060307140509.jpg")));
        QVERIFY(QFile::link(secret, old.oldStore() + QStringLiteral("20060307140509.jpg")));
        QVERIFY(QFile::remove(old.oldStore() + QStringLiteral("20060307140512.swf")));
        // Nothing ever writes to this pipe. A converter that opened it for reading in the usual
        // way would wait for ever, so the kind of file has to be checked first.
        QCOMPARE(::mkfifo(QFile::encodeName(old.oldStore() + QStringLiteral("20060307140512.swf")).constData(), 0600), 0);
        const QString target = old.path(QStringLiteral("new"));
        const ConversionReport report = ConvertLibraryToFolder(old.source, old.oldStore(), target);

        // Of the three stored files the text file is the one ordinary file left.
        QCOMPARE(report.copiesFound, 1);
        QCOMPARE(report.notFiles, QStringList({QStringLiteral("20060307140509.jpg"), QStringLiteral("20060307140512.swf")}));
        QVERIFY(ConversionReportText(report).contains(QStringLiteral("20060307140509.jpg")));
        QCOMPARE(old.entries(QStringLiteral("new/Attachment")), QStringList{QStringLiteral("20060307140510.txt")});
        QCOMPARE(ReadFileBytes(secret), QByteArray("outside the library"));
        // The link itself must still be there. Had it been replaced or removed, the unchanged
        // secret file above would not show it.
        QVERIFY(QFileInfo(old.oldStore() + QStringLiteral("20060307140509.jpg")).isSymLink());
    }

    void bothTablesWithCaseFixesAndMissingCopies()
    {
        OldLibrary old;
        const QString target = old.path(QStringLiteral("new"));
        // The stored date has whole seconds. A conversion at 10:00:00.8 is stamped 10:00:00, which
        // would look earlier than a start at 10:00:00.5, so one second is taken off.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const ConversionReport report = ConvertLibraryToFolder(old.source, old.oldStore(), target);

        // Four of eight attachment rows and three of six accounts convert. Of the four items,
        // 20060307140511.doc has no file, which leaves three copies.
        QCOMPARE(report.items, 4);
        QCOMPARE(report.accounts, 3);
        QCOMPARE(report.copiesFound, 3);
        QCOMPARE(report.caseFixes, QStringList{QStringLiteral("20060307140510.TXT -> 20060307140510.txt")});
        QCOMPARE(report.missingCopies, QStringList{QStringLiteral("20060307140511.doc")});
        QVERIFY(report.hasSuperAdministrator);
        // Row numbers count from 1 in the order of the source, separately for each table, and
        // include rows that were converted. Attachments come before accounts, and an empty cell is
        // shown as 空.
        const QStringList expectedSkips{
            QStringLiteral("tblAttachment 第 5 行(20060307140513.bin): 种类 9 不是 1 到 6 之一"),
            QStringLiteral("tblAttachment 第 6 行(20060307140514.bin): 种类 空 不是 1 到 6 之一"),
            QStringLiteral("tblAttachment 第 7 行(..\\..\\boot.ini): 存储名不是附件库中的文件名"),
            QStringLiteral("tblAttachment 第 8 行(20060307140509.JPG): 存储名与第 1 行相同"),
            QStringLiteral("tblUser 第 4 行(ADMIN): 用户名与第 1 行相同"),
            QStringLiteral("tblUser 第 5 行(空): 没有用户名"),
            QStringLiteral("tblUser 第 6 行(seven): 级别 7 不是 1 到 3 之一"),
        };
        QCOMPARE(report.notConverted, expectedSkips);

        const QString db = target + QStringLiteral("/Data.mdb");
        const QStringList items = rowsOf(db, kItemsSql);
        QCOMPARE(items.size(), 4);
        QCOMPARE(items.at(0),
                 QStringLiteral("3|春天.jpg|D:\\图片\\春天|20060307140509.jpg|张老师|2006-03-07 14:05:09"));
        QCOMPARE(
            items.at(1),
            QStringLiteral(
                "2|教案.txt|C:\\Documents and Settings\\备课|20060307140510.txt|admin|1999-12-31 23:59:59"));
        QCOMPARE(items.at(2), QStringLiteral("6|试卷.doc|NULL|20060307140511.doc|admin|2007-01-02 03:04:05"));
        // A row without a date gets the new library's default: the time of the conversion.
        QVERIFY(items.at(3).startsWith(QStringLiteral("1|无日期|E:\\|20060307140512.swf|NULL|")));
        // Section 5 is the sixth cell, the date. Its value depends on the clock, so it is checked
        // against the start time instead of a fixed text.
        const QDateTime stamped = QDateTime::fromString(items.at(3).section(QLatin1Char('|'), 5),
                                                        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY(stamped >= before);

        // The first admin is kept and the later ADMIN left out. The missing password stays NULL
        // and does not turn into an empty one.
        QCOMPARE(rowsOf(db, kUsersSql),
                 (QStringList{QStringLiteral("1|admin|admin|1"), QStringLiteral("3|张老师|123|3"),
                              QStringLiteral("2|nopassword|NULL|2")}));

        // The copies that were found, under the rows' names; the old store as it was.
        QCOMPARE(old.entries(QStringLiteral("new/Attachment")),
                 (QStringList{QStringLiteral("20060307140509.jpg"), QStringLiteral("20060307140510.txt"),
                              QStringLiteral("20060307140512.swf")}));
        QCOMPARE(ReadFileBytes(target + QStringLiteral("/Attachment/20060307140510.txt")),
                 QByteArray("text"));
        // The case correction changes the name in the new row and leaves the old store alone.
        QCOMPARE(old.entries(QStringLiteral("old/Attachment")),
                 (QStringList{QStringLiteral("20060307140509.jpg"), QStringLiteral("20060307140510.txt"),
                              QStringLiteral("20060307140512.swf")}));
        // Nothing but the old and the new folder may remain, so a working folder beside the target
        // would fail here.
        QCOMPARE(old.entries(), (QStringList{QStringLiteral("new"), QStringLiteral("old")}));
    }

    void convertedLibraryIsAnOrdinaryOne()
    {
        OldLibrary old;
        const QString target = old.path(QStringLiteral("new"));
        ConvertLibraryToFolder(old.source, old.oldStore(), target);
        clsCurrentDb db(target + QStringLiteral("/Data.mdb"));
        // The name index and the case rules of every library hold for converted rows too.
        auto found = db.OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment WHERE FileName LIKE ?"),
                                      adOpenKeyset, adLockOptimistic, {QStringLiteral("%教案%")});
        QCOMPARE(found->RecordCount(), 1);
        // The index is counted by itself, because one successful search does not show that it has
        // an entry for each of the four converted items.
        QSqlQuery q(db.connection());
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM tblAttachmentName")) && q.next());
        QCOMPARE(q.value(0).toInt(), 4);
    }

    void missingTablesOrColumnsWriteNothing_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("message");
        QTest::newRow("no tblUser") << QStringLiteral("tblUser") << QString()
                                    << QStringLiteral("缺少表 tblUser");
        QTest::newRow("no tblAttachment")
            << QStringLiteral("tblAttachment") << QString() << QStringLiteral("缺少表 tblAttachment");
        QTest::newRow("no Password") << QStringLiteral("tblUser") << QStringLiteral("Password")
                                     << QStringLiteral("表 tblUser 缺少列 Password");
        QTest::newRow("no SaveFileName") << QStringLiteral("tblAttachment") << QStringLiteral("SaveFileName")
                                         << QStringLiteral("表 tblAttachment 缺少列 SaveFileName");
    }

    void missingTablesOrColumnsWriteNothing()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, message);
        OldLibrary old;
        // An empty column name stands for the whole table.
        if (column.isEmpty()) {
            old.source.data.remove(table);
        } else {
            // Taken by reference so that the change reaches the source. The column is renamed, not
            // removed, so the cells of the rows still match the columns in number.
            auto& columns = old.source.data[table].columns;
            for (auto& c : columns) {
                if (c.name == column)
                    c.name = QStringLiteral("Other");
            }
        }
        try {
            ConvertLibraryToFolder(old.source, old.oldStore(), old.path(QStringLiteral("new")));
            QFAIL("converted");
        } catch (const LumoraError& e) {
            // The exception is caught by hand because its text matters: it has to name the table
            // or column that is missing.
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        QCOMPARE(old.entries(), QStringList{QStringLiteral("old")});
    }

    void namesOfTablesAndColumnsIgnoreCase()
    {
        OldLibrary old;
        // take() removes the table under its usual name, so the converter can find it only as
        // TBLUSER, with its column names in upper case as well.
        auto users = old.source.data.take(QStringLiteral("tblUser"));
        for (auto& c : users.columns)
            c.name = c.name.toUpper();
        old.source.data.insert(QStringLiteral("TBLUSER"), users);
        const ConversionReport report =
            ConvertLibraryToFolder(old.source, old.oldStore(), old.path(QStringLiteral("new")));
        QCOMPARE(report.accounts, 3);
    }

    void targetMustBeNewOrEmpty()
    {
        OldLibrary old;
        QDir(old.path(QString())).mkpath(QStringLiteral("full"));
        // One foreign file is enough for a refusal, and it must still be there afterwards.
        WriteFileBytes(old.path(QStringLiteral("full/keep.txt")), "mine");
        QVERIFY_THROWS_EXCEPTION(LumoraError, ConvertLibraryToFolder(old.source, old.oldStore(),
                                                                     old.path(QStringLiteral("full"))));
        QCOMPARE(old.entries(QStringLiteral("full")), QStringList{QStringLiteral("keep.txt")});
        WriteFileBytes(old.path(QStringLiteral("plain-file")), "x");
        QVERIFY_THROWS_EXCEPTION(LumoraError, ConvertLibraryToFolder(old.source, old.oldStore(),
                                                                     old.path(QStringLiteral("plain-file"))));

        // An existing folder is accepted when nothing is in it, and afterwards it holds exactly
        // the database and the store.
        QDir(old.path(QString())).mkpath(QStringLiteral("empty"));
        ConvertLibraryToFolder(old.source, old.oldStore(), old.path(QStringLiteral("empty")));
        QCOMPARE(old.entries(QStringLiteral("empty")),
                 (QStringList{QStringLiteral("Attachment"), QStringLiteral("Data.mdb")}));
        // A second run into the same folder is refused: it is no longer empty.
        QVERIFY_THROWS_EXCEPTION(LumoraError, ConvertLibraryToFolder(old.source, old.oldStore(),
                                                                     old.path(QStringLiteral("empty"))));
    }

    void stoppingLeavesNothing_data()
    {
        QTest::addColumn<int>("stopAt");
        // 14 rows are read, then 3 copies and 7 rows are written.
        QTest::newRow("while reading") << 3;
        // Call 16 is the second of the three copies, after 14 rows read. One copy has then already
        // been made and must be removed again.
        QTest::newRow("while copying") << 16;
        // Calls 18 to 24 belong to the written rows, so 22 is the fifth of seven.
        QTest::newRow("while writing") << 22;
        // Even when the last call says stop, the finished work is thrown away.
        QTest::newRow("at the last row") << 24;
    }

    void stoppingLeavesNothing()
    {
        QFETCH(int, stopAt);
        OldLibrary old;
        int calls = 0;
        qint64 lastTotal = 0;
        bool beyond = false;
        const auto progress = [&](qint64 done, qint64 total) {
            // Remembered in a flag and checked after the run, because QVERIFY returns without a
            // value and cannot be used in a function that returns bool.
            beyond = beyond || done > total;
            return ++calls != stopAt;
        };
        QVERIFY_THROWS_EXCEPTION(
            LumoraError,
            ConvertLibraryToFolder(old.source, old.oldStore(), old.path(QStringLiteral("new")), progress));
        // After the answer to stop, progress must not be called again.
        QCOMPARE(calls, stopAt);
        QVERIFY(!beyond);
        QCOMPARE(old.entries(), QStringList{QStringLiteral("old")});

        // The same conversion into the same folder now runs through, so the stopped one left
        // nothing in its way. It makes 14 + 3 + 7 = 24 calls, one for each step of the total.
        int all = 0;
        ConvertLibraryToFolder(old.source, old.oldStore(), old.path(QStringLiteral("new")),
                               [&](qint64, qint64 total) {
                                   lastTotal = total;
                                   ++all;
                                   return true;
                               });
        QCOMPARE(all, 24);
        QCOMPARE(lastTotal, qint64(24));
    }

    void inPlaceKeepsTheOldFile()
    {
        OldLibrary old;
        // Read before the conversion, which puts the new database under this very name.
        const QByteArray original = ReadFileBytes(old.oldFile());
        const ConversionReport report = ConvertLibraryInPlace(old.oldFile(), old.source, old.oldStore());
        QCOMPARE(report.items, 4);
        QCOMPARE(report.caseFixes.size(), 1);
        QCOMPARE(ReadFileBytes(KeptAccessFile(old.oldFile())), original);
        QVERIFY(!IsAccessDatabase(old.oldFile()));
        QCOMPARE(rowsOf(old.oldFile(), kItemsSql).size(), 4);
        // The old file under its new name is the one addition to the folder.
        QCOMPARE(old.entries(QStringLiteral("old")),
                 (QStringList{QStringLiteral("Attachment"), QStringLiteral("Data.mdb"),
                              QStringLiteral("Data.mdb.access")}));
        // The store stays where it is, the files under their own names.
        QCOMPARE(old.entries(QStringLiteral("old/Attachment")).size(), 3);
        // The row takes the spelling found on the disk, .txt, though the old row said .TXT. No
        // file in the store needs a new name for that.
        QVERIFY(rowsOf(old.oldFile(), kItemsSql).at(1).contains(QStringLiteral("|20060307140510.txt|")));
    }

    void inPlaceIsAllOrNothing_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<bool>("keptExists");
        QTest::addColumn<bool>("badTable");
        // With stopAt 0 progress never stops the run, since the first call already counts as 1.
        // What ends it here is the earlier kept file, which must not be overwritten.
        QTest::newRow("old file name taken") << 0 << true << false;
        QTest::newRow("stopped while reading") << 5 << false << false;
        // Lies beyond the 14 calls for reading, so part of the new database may exist by then.
        QTest::newRow("stopped while writing") << 20 << false << false;
        QTest::newRow("not an old library") << 0 << false << true;
    }

    void inPlaceIsAllOrNothing()
    {
        QFETCH(int, stopAt);
        QFETCH(bool, keptExists);
        QFETCH(bool, badTable);
        OldLibrary old;
        const QByteArray original = ReadFileBytes(old.oldFile());
        if (keptExists)
            WriteFileBytes(KeptAccessFile(old.oldFile()), "an earlier copy");
        if (badTable)
            old.source.data.remove(QStringLiteral("tblAttachment"));
        int calls = 0;
        QVERIFY_THROWS_EXCEPTION(LumoraError,
                                 ConvertLibraryInPlace(old.oldFile(), old.source, old.oldStore(),
                                                       [&](qint64, qint64) { return ++calls != stopAt; }));
        QCOMPARE(ReadFileBytes(old.oldFile()), original);
        // The expected listing has no kept file unless the test put one there, so a failed run may
        // not leave the old database under its second name.
        QStringList expected{QStringLiteral("Attachment"), QStringLiteral("Data.mdb")};
        if (keptExists) {
            expected << QStringLiteral("Data.mdb.access");
            QCOMPARE(ReadFileBytes(KeptAccessFile(old.oldFile())), QByteArray("an earlier copy"));
        }
        QCOMPARE(old.entries(QStringLiteral("old")), expected);
    }

    void defaultFolderIsBesideTheOldOne()
    {
        // The suffix goes on the library's folder, not on the file, so the new folder becomes a
        // neighbour of the old one and the old library gets nothing new inside it.
        QCOMPARE(DefaultConversionFolder(QStringLiteral("/srv/school/积件库/Data.mdb")),
                 QStringLiteral("/srv/school/积件库-lumora"));
    }

    void reportNamesEverything()
    {
        OldLibrary old;
        const ConversionReport report =
            ConvertLibraryToFolder(old.source, old.oldStore(), old.path(QStringLiteral("new")));
        const QString text = ConversionReportText(report);
        // Looks for parts of the text, so its layout may change. The seven rows not converted are
        // four attachments and three accounts.
        for (const QString& part :
             {QStringLiteral("积件 4 个,账户 3 个"), QStringLiteral("找到存储文件 3 个,其中 1 个"),
              QStringLiteral("20060307140510.TXT -> 20060307140510.txt"), QStringLiteral("缺少存储文件 1 个"),
              QStringLiteral("20060307140511.doc"), QStringLiteral("没有转换的行 7 行"),
              QStringLiteral("用户名与第 1 行相同")})
            QVERIFY2(text.contains(part), qPrintable(part));
        // The old library has admin at level 1, so the warning must be absent. The default report
        // below has no such account and must bring it.
        QVERIFY(!text.contains(QStringLiteral("超级管理员")));

        ConversionReport none;
        QVERIFY(ConversionReportText(none).contains(QStringLiteral("没有级别 1(超级管理员)的账户")));
    }
};

QTEST_GUILESS_MAIN(TestLegacyConversion)
#include "test_legacyconversion.moc"
