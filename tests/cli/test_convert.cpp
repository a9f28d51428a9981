#include "FakeAccessSource.h"
#include "LumoraDb.h"
#include "ScriptedDesktop.h"
#include "ScriptedIo.h"
#include "TestFiles.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"

#include <QDir>
#include <QQueue>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Result
{
    int code;
    QString out;
    QString err;
};

Result run(const QStringList& args, const QStringList& input = {}, bool stderrTerminal = false)
{
    ScriptedIo io;
    io.stderrTerminal = stderrTerminal;
    io.stdinLines << input;
    const int code = lumoradb::Run(args, io);
    ReleaseCurrentDb();
    return {code, io.stdoutText, io.stderrText};
}

// A conversion as the old library's super administrator admin, password admin.
Result convert(QStringList args, const QString& password = QStringLiteral("admin"), bool stderrTerminal = false)
{
    args.prepend(QStringLiteral("convert"));
    args << QStringLiteral("--user") << QStringLiteral("admin") << QStringLiteral("--password-stdin");
    return run(args, {password}, stderrTerminal);
}

QString fixture(const char* name)
{
    return QStringLiteral(ACCESS_TEST_DATA "/") + QLatin1String(name);
}

} // namespace

class TestConvert : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ScopedScriptedDesktop m_seam;

    QString oldFolder() const { return m_dir.filePath(QStringLiteral("school")); }
    QStringList top() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

private Q_SLOTS:
    void init()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(oldFolder() + QStringLiteral("/Attachment"));
        m_seam->appPath = m_dir.filePath(QStringLiteral("program/"));
    }

    void convertsIntoTheDefaultFolderAndReports()
    {
        FakeAccessSource old = FakeAccessSource::legacy();
        old.addItem(3, QStringLiteral("春天.jpg"), QStringLiteral("D:\\图片"),
                    QStringLiteral("20060307140509.JPG"), QStringLiteral("admin"),
                    QDateTime(QDate(2006, 3, 7), QTime(14, 5, 9)));
        old.addItem(2, QStringLiteral("教案.txt"), QStringLiteral("D:\\文档"),
                    QStringLiteral("20060307140510.txt"), QStringLiteral("admin"),
                    QDateTime(QDate(2006, 3, 7), QTime(14, 5, 10)));
        old.addItem(7, QStringLiteral("x"), QStringLiteral("D:\\"), QStringLiteral("20060307140511.x"),
                    QStringLiteral("admin"), QVariant());
        old.addUser(1, QStringLiteral("admin"), QStringLiteral("admin"), 1);
        ScopedAccessOpener opener(old);
        QVERIFY(WriteFileBytes(oldFolder() + QStringLiteral("/Data.mdb"), "old"));
        QVERIFY(WriteFileBytes(oldFolder() + QStringLiteral("/Attachment/20060307140509.jpg"), "picture"));

        const Result r = convert({oldFolder()});
        QCOMPARE(r.code, 0);
        QCOMPARE(opener.opened, QStringList{oldFolder() + QStringLiteral("/Data.mdb|GB18030")});
        const QString target = m_dir.filePath(QStringLiteral("school-lumora"));
        QCOMPARE(
            r.out,
            QStringLiteral(
                "converted %1/Data.mdb into %2\n"
                "case-fix\t20060307140509.JPG\t20060307140509.jpg\n"
                "missing\t20060307140510.txt\n"
                "not-converted\ttblAttachment 第 3 行(20060307140511.x): 种类 7 不是 1 到 6 之一\n"
                "items 2, accounts 1, copies found 1, case fixes 1, missing copies 1, rows not converted 1\n")
                .arg(oldFolder(), target));
        QVERIFY(r.err.isEmpty());
        QCOMPARE(ReadFileBytes(target + QStringLiteral("/Attachment/20060307140509.jpg")),
                 QByteArray("picture"));

        // The new library serves at once; the old plain password logs in and becomes a hash.
        const Result list = run({QStringLiteral("--library"), target, QStringLiteral("--user"),
                                 QStringLiteral("admin"), QStringLiteral("--password-stdin"),
                                 QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("csv")},
                                {QStringLiteral("admin")});
        QCOMPARE(list.code, 0);
        QVERIFY2(list.out.contains(
                     QStringLiteral("20060307140509.jpg,春天.jpg,3,D:\\图片,admin,2006-03-07 14:05:09")),
                 qPrintable(list.out));
        clsCurrentDb db(target + QStringLiteral("/Data.mdb"));
        auto users = db.OpenRecordset(QStringLiteral("SELECT Password FROM tblUser"));
        QVERIFY(users->Fields(QStringLiteral("Password"))
                    .toString()
                    .startsWith(QStringLiteral("pbkdf2-sha256$")));

        // Run again: the target is no longer empty, and nothing changes.
        const Result again = convert({oldFolder() + QStringLiteral("/Data.mdb")});
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains(QStringLiteral("不是空文件夹")), qPrintable(again.err));
    }

    void codePageAndTargetAreTaken()
    {
        FakeAccessSource old = FakeAccessSource::legacy();
        old.addUser(1, QStringLiteral("admin"), QStringLiteral("admin"), 1);
        ScopedAccessOpener opener(old);
        QVERIFY(WriteFileBytes(oldFolder() + QStringLiteral("/Data.mdb"), "old"));
        const QString target = m_dir.filePath(QStringLiteral("elsewhere/new"));
        const Result r =
            convert({oldFolder() + QStringLiteral("/Data.mdb"), QStringLiteral("--to"),
                 target, QStringLiteral("--code-page"), QStringLiteral("CP1252")});
        QCOMPARE(r.code, 0);
        QCOMPARE(opener.opened, QStringList{oldFolder() + QStringLiteral("/Data.mdb|CP1252")});
        QVERIFY(QFileInfo(target + QStringLiteral("/Data.mdb")).isFile());
        QVERIFY(QFileInfo(target + QStringLiteral("/Attachment")).isDir());
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    }

    void progressLineOnlyOnATerminal()
    {
        FakeAccessSource old = FakeAccessSource::legacy();
        for (int i = 0; i < 3; ++i)
            old.addItem(2, QStringLiteral("%1.txt").arg(i), QStringLiteral("C:\\"),
                        QStringLiteral("%1.txt").arg(i), QStringLiteral("admin"), QVariant());
        old.addUser(1, QStringLiteral("admin"), QStringLiteral("admin"), 1);
        ScopedAccessOpener opener(old);
        QVERIFY(WriteFileBytes(oldFolder() + QStringLiteral("/Data.mdb"), "old"));
        const Result shown = convert({oldFolder(), QStringLiteral("--to"),
                                  m_dir.filePath(QStringLiteral("a"))},
                                 QStringLiteral("admin"), true);
        QCOMPARE(shown.code, 0);
        QVERIFY2(shown.err.contains(QStringLiteral("converting 50%")), qPrintable(shown.err));
        QVERIFY(shown.err.contains(QStringLiteral("converting 100%")));
        QVERIFY(shown.err.endsWith(QStringLiteral("\r\033[K"))); // the line is cleared again
        QVERIFY(!shown.out.contains(QStringLiteral("converting")));
        const Result quiet = convert({oldFolder(), QStringLiteral("--to"),
                                  m_dir.filePath(QStringLiteral("b"))});
        QCOMPARE(quiet.code, 0);
        QVERIFY(quiet.err.isEmpty());
    }

    void badFilesWriteNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("not an Access file")
            << QByteArray("just text\n") << QStringLiteral("不是 Microsoft Access 资料库");
        QTest::newRow("other tables")
            << ReadFileBytes(fixture("nwind.mdb")) << QStringLiteral("缺少表 tblAttachment、tblUser");
        QTest::newRow("newer format, other tables") << ReadFileBytes(fixture("ASampleDatabase.accdb"))
                                                    << QStringLiteral("缺少表 tblAttachment、tblUser");
        QTest::newRow("no tables of its own") << AccessFileWithoutOwnTables(fixture("DateTestDatabase.mdb"))
                                              << QStringLiteral("这不是旧版积件库:缺少表 tblAttachment、tblUser。");
        QTest::newRow("damaged") << ReadFileBytes(fixture("DateTestDatabase.mdb")).left(4096)
                                 << QStringLiteral("已损坏");
    }

    void badFilesWriteNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString file = oldFolder() + QStringLiteral("/Data.mdb");
        QVERIFY(WriteFileBytes(file, content));
        const Result r = convert({file});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(top(), QStringList{QStringLiteral("school")});
        QCOMPARE(ReadFileBytes(file), content);
    }

    void convertsOntoAServer()
    {
        if (!TestOnServer())
            QSKIP("about a library on a database server");
        FakeAccessSource old = FakeAccessSource::legacy();
        old.addItem(3, QStringLiteral("春天.jpg"), QStringLiteral("D:\\图片"),
                    QStringLiteral("20060307140509.JPG"), QStringLiteral("admin"),
                    QDateTime(QDate(2006, 3, 7), QTime(14, 5, 9)));
        old.addUser(1, QStringLiteral("admin"), QStringLiteral("admin"), 1);
        old.addUser(3, QStringLiteral("guest"), QString(), 3);
        ScopedAccessOpener opener(old);
        QVERIFY(WriteFileBytes(oldFolder() + QStringLiteral("/Data.mdb"), "old"));
        QVERIFY(WriteFileBytes(oldFolder() + QStringLiteral("/Attachment/20060307140509.jpg"), "picture"));
        const QString location = CreateTestDatabase();
        const QString store = m_dir.filePath(QStringLiteral("share/store"));

        const Result r = convert({oldFolder(), QStringLiteral("--to"), location,
                              QStringLiteral("--store"), store});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.endsWith(
                     QStringLiteral("items 1, accounts 2, copies found 1, case fixes 1, missing copies 0, "
                                    "rows not converted 0\n")),
                 qPrintable(r.out + r.err));
        // The plain password became the login's verifier; the account without one is listed.
        QVERIFY2(r.out.contains(QStringLiteral("\nno-login\tguest\n")) && !r.out.contains(QStringLiteral("no-login\tadmin")),
                 qPrintable(r.out));
        QVERIFY2(r.err.contains(QStringLiteral("users passwd NAME")), qPrintable(r.err));
        QCOMPARE(ReadFileBytes(store + QStringLiteral("/20060307140509.jpg")), QByteArray("picture"));
        {
            clsCurrentDb db(location);
            auto items =
                db.OpenRecordset(QStringLiteral("SELECT SaveFileName, FolderName, Date FROM tblAttachment"));
            QCOMPARE(items->RecordCount(), 1);
            QCOMPARE(items->Fields(QStringLiteral("SaveFileName")).toString(),
                     QStringLiteral("20060307140509.jpg"));
            QCOMPARE(items->Fields(QStringLiteral("FolderName")).toString(), QStringLiteral("D:\\图片"));
            QCOMPARE(items->Fields(QStringLiteral("Date")).toString(), QStringLiteral("2006-03-07 14:05:09"));
            QCOMPARE(db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser"))->RecordCount(), 2);
            QCOMPARE(db.OpenRecordset(QStringLiteral("SELECT string_agg(substr(r.rolname, length(current_database()) + 2)"
                                                     " || '=' || r.rolcanlogin::text || '/' || coalesce(left(a.rolpassword, 14), ''),"
                                                     " ',' ORDER BY r.rolname) AS Value FROM pg_authid a JOIN pg_roles r ON r.oid = a.oid"
                                                     " WHERE starts_with(r.rolname, current_database() || '.')"))
                         ->Fields(QStringLiteral("Value"))
                         .toString(),
                     QStringLiteral("admin=true/SCRAM-SHA-256$,guest=false/"));
        }

        // A database that holds a library already is refused, and the copies made for it go again.
        const QString second = m_dir.filePath(QStringLiteral("share/second"));
        const Result again = convert({oldFolder(), QStringLiteral("--to"), location,
                                  QStringLiteral("--store"), second});
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains(QStringLiteral("已经有资料库")), qPrintable(again.err));
        QVERIFY(!QFileInfo::exists(second));
        DropTestDatabase(location);
    }

    // The new library takes the old accounts: only a super administrator of the old library
    // converts it, and a refusal writes nothing.
    void onlyASuperAdministratorOfTheOldLibraryConverts_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << QStringLiteral("admin") << QStringLiteral("Admin");
        QTest::newRow("level 2") << QStringLiteral("teacher") << QStringLiteral("pw");
        QTest::newRow("no such account") << QStringLiteral("nobody") << QStringLiteral("admin");
        QTest::newRow("level 1 left out as a second row of its name") << QStringLiteral("ADMIN") << QStringLiteral("other");
    }
    void onlyASuperAdministratorOfTheOldLibraryConverts()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        FakeAccessSource old = FakeAccessSource::legacy();
        old.addUser(1, QStringLiteral("admin"), QStringLiteral("admin"), 1);
        old.addUser(2, QStringLiteral("teacher"), QStringLiteral("pw"), 2);
        old.addUser(3, QStringLiteral("ADMIN"), QStringLiteral("other"), 1);
        ScopedAccessOpener opener(old);
        QVERIFY(WriteFileBytes(oldFolder() + QStringLiteral("/Data.mdb"), "old"));
        const Result r = run({QStringLiteral("convert"), oldFolder(), QStringLiteral("--user"), user,
                              QStringLiteral("--password-stdin")},
                             {password});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QStringLiteral("lumoradb: 用户名或密码不正确,或者该账户不是旧资料库的超级管理员(级别 1)。\n"));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(top(), QStringList{QStringLiteral("school")});
        // Without an account nothing is even read.
        opener.opened.clear();
        const Result none = run({QStringLiteral("convert"), oldFolder()});
        QCOMPARE(none.code, 2);
        QVERIFY(none.err.contains(QStringLiteral("give the account to log in as with --user NAME")));
        QVERIFY(opener.opened.isEmpty());
    }

    // Names from the old library go through the line writer: a tab or a line break in them shows
    // as \xHH and never splits a report line.
    void reportLinesKeepOldNamesOnOneLine()
    {
        FakeAccessSource old = FakeAccessSource::legacy();
        old.addUser(1, QStringLiteral("admin"), QStringLiteral("admin"), 1);
        old.addItem(2, QStringLiteral("a.txt"), QStringLiteral("C:\\"), QStringLiteral("tab\there.txt"),
                    QStringLiteral("admin"), QVariant());
        old.addItem(7, QStringLiteral("b.txt"), QStringLiteral("C:\\"), QStringLiteral("two\nlines.txt"),
                    QStringLiteral("admin"), QVariant());
        old.addItem(2, QStringLiteral("c.txt"), QStringLiteral("C:\\"), QStringLiteral("Case\rName.TXT"),
                    QStringLiteral("admin"), QVariant());
        ScopedAccessOpener opener(old);
        QVERIFY(WriteFileBytes(oldFolder() + QStringLiteral("/Data.mdb"), "old"));
        QVERIFY(WriteFileBytes(oldFolder() + QStringLiteral("/Attachment/case\rname.txt"), "c"));
        const Result r = convert({oldFolder()});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("case-fix\tCase\\x0dName.TXT\tcase\\x0dname.txt")), qPrintable(r.out));
        QVERIFY2(lines.contains(QStringLiteral("missing\ttab\\x09here.txt")), qPrintable(r.out));
        QVERIFY2(lines.contains(QStringLiteral("not-converted\ttblAttachment 第 2 行(two\\x0alines.txt): 种类 7 不是 1 "
                                               "到 6 之一")),
                 qPrintable(r.out));
        QCOMPARE(lines.size(), 6); // converted, three result lines, the summary, and the last line end
    }

    void passwordInTheServerLocationIsRefusedFirst()
    {
        ScopedAccessOpener opener(FakeAccessSource::legacy());
        QVERIFY(WriteFileBytes(oldFolder() + QStringLiteral("/Data.mdb"), "old"));
        const Result r = convert({oldFolder(), QStringLiteral("--to"),
                              QStringLiteral("postgresql://u:secret@server/lumora"),
                              QStringLiteral("--store"), m_dir.filePath(QStringLiteral("store"))});
        QCOMPARE(r.code, 1);
        QVERIFY(!r.err.contains(QStringLiteral("secret")));
        QVERIFY(opener.opened.isEmpty());
        QCOMPARE(top(), QStringList{QStringLiteral("school")});
    }

    void wrongUse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no old library") << QStringList{QStringLiteral("convert")};
        QTest::newRow("two") << QStringList{QStringLiteral("convert"), QStringLiteral("a"),
                                            QStringLiteral("b")};
        QTest::newRow("server without a store")
            << QStringList{QStringLiteral("convert"), QStringLiteral("a"), QStringLiteral("--to"),
                           QStringLiteral("postgresql://server/lumora")};
        QTest::newRow("store without a server")
            << QStringList{QStringLiteral("convert"), QStringLiteral("a"),       QStringLiteral("--to"),
                           QStringLiteral("dir"),     QStringLiteral("--store"), QStringLiteral("s")};
        QTest::newRow("a library to log in to") << QStringList{
            QStringLiteral("--library"), QStringLiteral("x"), QStringLiteral("convert"), QStringLiteral("a")};
    }

    void wrongUse()
    {
        QFETCH(QStringList, args);
        const Result r = run(args);
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains(QStringLiteral("Try 'lumoradb --help'")));
    }
};

QTEST_GUILESS_MAIN(TestConvert)
#include "test_convert.moc"
