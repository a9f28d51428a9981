#include "LibraryQueries.h"
#include "PostgresEngine.h"
#include "ServerLibrary.h"
#include "SqliteEngine.h"
#include "SqliteText.h"
#include "TestLibrary.h"
#include "WriteTransaction.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"
#include "modIni.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <ctime>

namespace {

// Ends the server's side of the shared connection, as a restarted server or a broken network would.
void cutSharedConnection(const TestLibrary& lib)
{
    const QVariant pid = CurrentDb()
                             .OpenRecordset(QStringLiteral("SELECT pg_backend_pid() AS ID"))
                             ->Fields(QStringLiteral("ID"));
    clsCurrentDb other(lib.databaseFile());
    other.OpenRecordset(QStringLiteral("SELECT pg_terminate_backend(?)"), adOpenKeyset, adLockOptimistic,
                        {pid});
}

int itemCount()
{
    return LibraryQueries::AllItems(CurrentDb())->RecordCount();
}

} // namespace

class TestServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void locationsTakenApart_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("options");
        QTest::newRow("host and database") << "postgresql://lib.school.lan/lumora"
                                           << "lib.school.lan" << -1 << "lumora"
                                           << ""
                                           << "";
        QTest::newRow("user, port, TLS")
            << "postgresql://teacher@lib.school.lan:5433/lumora?sslmode=verify-full"
            << "lib.school.lan" << 5433 << "lumora"
            << "teacher"
            << "sslmode='verify-full'";
        QTest::newRow("socket folder as parameter") << "postgres:///lumora?host=%2Fvar%2Frun%2Fpostgresql"
                                                    << "/var/run/postgresql" << -1 << "lumora"
                                                    << ""
                                                    << "";
        QTest::newRow("socket folder as host") << "postgresql://%2Ftmp%2Fpg/资料库"
                                               << "/tmp/pg" << -1 << "资料库"
                                               << ""
                                               << "";
        QTest::newRow("IPv6 address") << "postgresql://[::1]:5432/lumora?application_name=Lumora%20A"
                                      << "::1" << 5432 << "lumora"
                                      << ""
                                      << "application_name='Lumora A'";
    }
    void locationsTakenApart()
    {
        QFETCH(QString, location);
        QVERIFY(IsServerLocation(location));
        const ServerAddress a = ParseServerLocation(location);
        QTEST(a.host, "host");
        QTEST(a.port, "port");
        QTEST(a.database, "database");
        QTEST(a.user, "user");
        QTEST(a.options, "options");
    }

    void locationWithPasswordRefused_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("in the user part") << "postgresql://teacher:Geheim7@lib.school.lan/lumora";
        QTest::newRow("empty password") << "postgresql://teacher:@lib.school.lan/lumora";
        QTest::newRow("as parameter")
            << "postgresql://lib.school.lan/lumora?sslmode=require&password=Geheim7";
        QTest::newRow("parameter in capitals") << "postgresql://lib.school.lan/lumora?PASSWORD=Geheim7";
    }
    void locationWithPasswordRefused()
    {
        QFETCH(QString, location);
        try {
            ParseServerLocation(location);
            QFAIL("accepted");
        } catch (const LumoraError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("~/.pgpass")) &&
                         e.message().contains(QStringLiteral("PGPASSFILE")),
                     qPrintable(e.message()));
            QVERIFY(!e.message().contains(QStringLiteral("Geheim7")));
        }
    }

    // The location question refuses a location with a password, says where it goes, and does
    // not show it again; the settings file never holds it.
    void questionRefusesAPassword()
    {
        ResetAppState();
        QTemporaryDir dir;
        ScopedScriptedDesktop seam;
        seam->appPath = dir.path() + QLatin1Char('/');
        seam->inputAnswers << QStringLiteral("postgresql://teacher:Geheim7@lib.school.lan/lumora")
                           << QString();
        QCOMPARE(ResolveDatabasePath(), QString());
        QCOMPARE(seam->questions.size(), 3);
        QCOMPARE(seam->questions.at(1).kind, QStringLiteral("message"));
        QVERIFY(seam->questions.at(1).text.contains(QStringLiteral("~/.pgpass")));
        QCOMPARE(seam->questions.at(2).defaultText, ExampleDatabaseLocation());
        QVERIFY(!ReadIniValue(QStringLiteral("DataBaseFilePath")).contains(QStringLiteral("Geheim7")));
        QVERIFY(seam->exited());
    }

    // The server's lumora_fold gives what the program's folding gives, for every character.
    void serverFoldingIsTheProgramsForEveryCharacter()
    {
        SERVER_ONLY();
        TestLibrary lib;
        int differences = 0;
        QString firstDifference;
        for (char32_t start = 1; start <= 0x10FFFF; start += 4096) {
            QString chunk;
            for (char32_t c = start; c < start + 4096 && c <= 0x10FFFF; ++c)
                if (c < 0xD800 || c > 0xDFFF)
                    chunk += QString::fromUcs4(&c, 1);
            const QString server = CurrentDb()
                                       .OpenRecordset(QStringLiteral("SELECT lumora_fold(?) AS Value"),
                                                      adOpenKeyset, adLockOptimistic, {chunk})
                                       ->Fields(QStringLiteral("Value"))
                                       .toString();
            if (server != FoldCase(chunk)) {
                ++differences;
                if (firstDifference.isEmpty())
                    firstDifference = QString::number(uint(start), 16);
            }
        }
        QVERIFY2(differences == 0, qPrintable(firstDifference));
    }

    void importStepsOfOtherItemsGoOnBesideEachOther()
    {
        SERVER_ONLY();
        TestLibrary lib;
        const auto item = [](const char* name, const char* stored) {
            return LibraryQueries::NewItem{2, QString::fromUtf8(name), QStringLiteral("/课件"), QString::fromLatin1(stored),
                                           QStringLiteral("admin")};
        };
        using LibraryQueries::ImportStep;
        // A second and a third workstation, which give up a wait for a lock instead of hanging the test.
        clsCurrentDb second(lib.databaseFile());
        clsCurrentDb third(lib.databaseFile());
        for (clsCurrentDb* db : {&second, &third})
            db->OpenRecordset(QStringLiteral("SET lock_timeout = 3000"));

        {
            // This workstation's import group holds the item Ä.txt, not yet committed.
            WriteTransaction group(CurrentDb(), WriteScope::Items);
            QCOMPARE(LibraryQueries::AddItemUnlessDuplicate(CurrentDb(), item("Ä.txt", "1.txt")).step, ImportStep::Added);

            WriteTransaction otherGroup(second, WriteScope::Items);
            // Another item goes in beside it at once.
            QCOMPARE(LibraryQueries::AddItemUnlessDuplicate(second, item("b.txt", "2.txt")).step, ImportStep::Added);
            // The same item, its name in other letter case, is held: a group holding keys of its
            // own is told so instead of waiting.
            QCOMPARE(LibraryQueries::AddItemUnlessDuplicate(second, item("ä.TXT", "3.txt")).step, ImportStep::ItemHeld);

            // A step on the whole library still waits for every open import step.
            QVERIFY_THROWS_EXCEPTION(LumoraError, LibraryQueries::AddUserUnlessNameInUse(third, QStringLiteral("新用户"),
                                                                                         QStringLiteral("x"), 3));
            // So does one that widens an open import step; the import step stays usable.
            QVERIFY_THROWS_EXCEPTION(LumoraError, WriteTransaction(second, WriteScope::Library));
            QCOMPARE(LibraryQueries::AddItemUnlessDuplicate(second, item("c.txt", "4.txt")).step, ImportStep::Added);
            otherGroup.commit();
            group.commit();
        }
        // Once the holder has committed, the item is a duplicate for everyone.
        QCOMPARE(LibraryQueries::AddItemUnlessDuplicate(second, item("ä.TXT", "3.txt")).step, ImportStep::Duplicate);
        QCOMPARE(LibraryQueries::AddUserUnlessNameInUse(third, QStringLiteral("新用户"), QStringLiteral("x"), 3),
                 LibraryQueries::AccountStep::Done);
        QCOMPARE(itemCount(), 3);
    }

    // A row set saves through a write step of its connection: a save after the server ended the
    // connection of the step it is part of fails with that step, and none of it lands.
    void rowSetSaveFailsWithALostStep()
    {
        SERVER_ONLY();
        TestLibrary lib;
        lib.addUser(QStringLiteral("clerk"), QStringLiteral("p"), 3);
        auto rows = LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("clerk"));
        const auto level = [] {
            return LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("clerk"))->Fields(QStringLiteral("UserLevel")).toInt();
        };
        {
            WriteTransaction step(CurrentDb());
            cutSharedConnection(lib);
            rows->setField(QStringLiteral("UserLevel"), 2);
            try {
                rows->Update();
                QFAIL("no error");
            } catch (const LumoraError& e) {
                QVERIFY2(e.message().contains(QStringLiteral("连接中断")), qPrintable(e.message()));
            }
            QVERIFY(CurrentDb().stepLost());
            QVERIFY_THROWS_EXCEPTION(LumoraError, rows->Delete());
        }
        QCOMPARE(level(), 3);
        // Outside a step a save connects again.
        cutSharedConnection(lib);
        rows->Update();
        QCOMPARE(level(), 2);
    }

    void lostConnectionIsReportedAndTheNextStatementReconnects()
    {
        SERVER_ONLY();
        TestLibrary lib;
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        cutSharedConnection(lib);
        try {
            itemCount();
            QFAIL("no error");
        } catch (const LumoraError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("连接中断")) &&
                         e.message().contains(QStringLiteral("重新连接")),
                     qPrintable(e.message()));
            // The server's reason, without the driver's empty error code.
            QVERIFY2(e.message().contains(QStringLiteral("terminating connection")) &&
                         !e.message().contains(QStringLiteral("()")),
                     qPrintable(e.message()));
        }
        QCOMPARE(itemCount(), 1);

        // A step that loses its connection halfway leaves nothing of it behind.
        try {
            WriteTransaction step(CurrentDb());
            LibraryQueries::AddItemUnlessDuplicate(CurrentDb(),
                                                   {2, QStringLiteral("b.txt"), QStringLiteral("/d"),
                                                    QStringLiteral("2.txt"), QStringLiteral("admin")});
            cutSharedConnection(lib);
            LibraryQueries::AddItemUnlessDuplicate(CurrentDb(),
                                                   {2, QStringLiteral("c.txt"), QStringLiteral("/d"),
                                                    QStringLiteral("3.txt"), QStringLiteral("admin")});
            step.commit();
            QFAIL("no error");
        } catch (const LumoraError&) {
        }
        QCOMPARE(itemCount(), 1);
    }

    // A step that waits too long for another workstation's lock says so in words of ours, with
    // the engine's reason after them, and not the driver's text.
    void lockTimeOutIsReportedInOurWords()
    {
        TestLibrary lib;
        clsCurrentDb other(lib.databaseFile());
        WriteTransaction holder(other);
        CurrentDb().OpenRecordset(TestOnServer() ? QStringLiteral("SET lock_timeout = 200")
                                                 : QStringLiteral("PRAGMA busy_timeout = 200"));
        try {
            WriteTransaction step(CurrentDb());
            QFAIL("no error");
        } catch (const LumoraError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("资料库正被另一台工作站")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(TestOnServer() ? QStringLiteral("lock timeout") : QStringLiteral("locked")),
                     qPrintable(e.message()));
            QVERIFY2(!e.message().contains(QStringLiteral("QPSQL")) && !e.message().contains(QStringLiteral("Unable to")),
                     qPrintable(e.message()));
        }
    }

    void failuresInOurWords_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("full disk") << true << "53100" << "ERROR:  could not extend file: No space left on device"
                                   << "资料库服务器的磁盘已满";
        QTest::newRow("shut down") << true << "57P01" << "FATAL:  terminating connection due to administrator command"
                                   << "资料库服务器停止了服务";
        QTest::newRow("login refused") << true << "28P01" << "FATAL:  password authentication failed for user \"t\""
                                       << "资料库服务器拒绝了登录";
        QTest::newRow("file full") << false << "13" << "database or disk is full" << "资料库所在的磁盘已满";
        QTest::newRow("other") << true << "42601" << "ERROR:  syntax error at or near \"x\"" << "";
    }
    void failuresInOurWords()
    {
        QFETCH(bool, server);
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(QString, sentence);
        const QSqlError error(QStringLiteral("QPSQL: Unable to create query"), text, QSqlError::StatementError, code);
        const QString message = server ? PostgresEngine::FailureMessage(error) : SqliteEngine::FailureMessage(error);
        QVERIFY2(message.startsWith(sentence) && message.contains(text), qPrintable(message));
        if (server)
            QVERIFY2(!message.contains(QStringLiteral("QPSQL")), qPrintable(message));
    }

    // Once its connection is gone, a step fails whole: a caller that goes on in it is refused
    // every statement, none lands on a new connection outside a transaction, and the first
    // statement after the step connects again.
    void stepNeverOutlivesItsConnection()
    {
        SERVER_ONLY();
        TestLibrary lib;
        const auto add = [](const char* name) {
            return LibraryQueries::AddItemUnlessDuplicate(CurrentDb(), {2, QString::fromLatin1(name), QStringLiteral("/d"),
                                                                        QString::fromLatin1(name), QStringLiteral("admin")});
        };
        {
            WriteTransaction step(CurrentDb(), WriteScope::Items);
            add("a.txt");
            cutSharedConnection(lib);
            QVERIFY_THROWS_EXCEPTION(LumoraError, add("b.txt"));
            QVERIFY(CurrentDb().stepLost());
            QVERIFY_THROWS_EXCEPTION(LumoraError, add("c.txt"));
            QVERIFY_THROWS_EXCEPTION(LumoraError, step.commit());
        }
        QVERIFY(!CurrentDb().stepLost());
        QCOMPARE(itemCount(), 0);
        QCOMPARE(add("d.txt").step, LibraryQueries::ImportStep::Added);
        QCOMPARE(itemCount(), 1);
    }

    // A connection that ends during the COMMIT itself: the outcome is looked up on a new
    // connection and reported as it is.
    void commitCutOffLearnsItsOutcome()
    {
        SERVER_ONLY();
        TestLibrary lib;
        // The server ends the connection at the commit, before the rows land.
        QSqlQuery setup(CurrentDb().connection());
        QVERIFY(setup.exec(QStringLiteral(
            "CREATE FUNCTION cut_at_commit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
            " PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(1); RETURN NULL; END $$")));
        QVERIFY(setup.exec(QStringLiteral(
            "CREATE CONSTRAINT TRIGGER trgCutAtCommit AFTER INSERT ON tblAttachment DEFERRABLE INITIALLY DEFERRED"
            " FOR EACH ROW WHEN (NEW.FileName = 'cut.txt') EXECUTE FUNCTION cut_at_commit()")));
        setup.finish();
        try {
            LibraryQueries::AddItemUnlessDuplicate(CurrentDb(), {2, QStringLiteral("cut.txt"), QStringLiteral("/d"),
                                                                 QStringLiteral("1.txt"), QStringLiteral("admin")});
            QFAIL("no error");
        } catch (const CommitOutcomeUnknown& e) {
            QFAIL(qPrintable(e.message()));
        } catch (const LumoraError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("提交时中断")) &&
                         e.message().contains(QStringLiteral("这一步没有写入")),
                     qPrintable(e.message()));
        }
        QCOMPARE(itemCount(), 0);
        // Without a way to look, the outcome is not guessed.
        {
            WriteTransaction step(CurrentDb());
            LibraryQueries::AddConvertedItem(CurrentDb(), 2, QStringLiteral("cut.txt"), QStringLiteral("/d"),
                                             QStringLiteral("2.txt"), QStringLiteral("admin"), QDateTime());
            QVERIFY_THROWS_EXCEPTION(CommitOutcomeUnknown, step.commit());
        }
        QCOMPARE(itemCount(), 0);
    }

    void storeProblemsAreReportedAtFirstUse_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("message");
        QTest::newRow("not mounted") << "missing"
                                     << "没有挂载";
        QTest::newRow("empty") << "empty"
                               << "是空的";
        QTest::newRow("no marker") << "unmarked"
                                   << "没有资料库标记";
        QTest::newRow("another library's") << "foreign"
                                           << "另一个资料库";
        QTest::newRow("a link to the library's own marker") << "linked"
                                                            << "没有资料库标记";
    }
    void storeProblemsAreReportedAtFirstUse()
    {
        SERVER_ONLY();
        QFETCH(QString, problem);
        QFETCH(QString, message);
        TestLibrary lib;
        const QString elsewhere = lib.path(QStringLiteral("mounted/store"));
        if (problem != QLatin1String("missing"))
            QVERIFY(QDir().mkpath(elsewhere));
        if (problem == QLatin1String("unmarked"))
            lib.createFile(QStringLiteral("mounted/store/2006030714050939.doc"));
        if (problem == QLatin1String("foreign"))
            lib.createFile(QStringLiteral("mounted/store/") + StoreMarkerName(), "LibraryID=another\n");
        QString outside;
        QByteArray marked;
        if (problem == QLatin1String("linked")) {
            QFile own(lib.storeFolder() + StoreMarkerName());
            QVERIFY(own.open(QIODevice::ReadOnly));
            marked = own.readAll();
            outside = lib.createFile(QStringLiteral("outside/marker"), marked);
            QVERIFY(QFile::link(outside, elsewhere + QLatin1Char('/') + StoreMarkerName()));
            // Nor is a marker written through the link.
            clsCurrentDb db(lib.databaseFile());
            QVERIFY_THROWS_EXCEPTION(LumoraError, WriteStoreMarker(db, elsewhere));
            QVERIFY(QFileInfo(elsewhere + QLatin1Char('/') + StoreMarkerName()).isSymLink());
        }
        WriteIniValue(QStringLiteral("StoreFolderPath"), elsewhere);
        ReleaseCurrentDb();
        AppState.AttachmentPath.clear();
        try {
            LibraryQueries::AllUsers(CurrentDb());
            QFAIL("no error");
        } catch (const LumoraError& e) {
            QVERIFY2(e.message().contains(message) && e.message().contains(elsewhere),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("StoreFolderPath")), qPrintable(e.message()));
        }
        QVERIFY(!QFileInfo::exists(elsewhere + QStringLiteral("/") + StoreMarkerName()) ||
                problem == QLatin1String("foreign") || problem == QLatin1String("linked"));
        if (problem == QLatin1String("linked")) {
            QFile kept(outside);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), marked);
        }

        // The same folder, mounted elsewhere on this workstation and named by the setting, serves.
        QVERIFY(QDir().mkpath(lib.path(QStringLiteral("mounted"))));
        QVERIFY(QDir().rename(lib.storeFolder(), lib.path(QStringLiteral("mounted/right"))));
        WriteIniValue(QStringLiteral("StoreFolderPath"), lib.path(QStringLiteral("mounted/right")));
        ReleaseCurrentDb();
        QCOMPARE(LibraryQueries::AllUsers(CurrentDb())->RecordCount(), 1);
        QCOMPARE(AppState.AttachmentPath, lib.path(QStringLiteral("mounted/right/")));
    }

    // A new row's date is the local time of the workstation that adds it, not of the server.
    void dateOfANewRowIsTheWorkstationsLocalTime()
    {
        SERVER_ONLY();
        const QByteArray zone = qgetenv("TZ");
        // Far from the server's zone (UTC for the test server), and without daylight saving.
        qputenv("TZ", "Asia/Kolkata");
        tzset();
        {
            TestLibrary lib;
            const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
            lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
            const QString stored = LibraryQueries::AllItems(CurrentDb())->Fields(QStringLiteral("Date")).toString();
            const QDateTime when = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QVERIFY2(when >= before && when <= QDateTime::currentDateTime().addSecs(2), qPrintable(stored));
        }
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
    }

    void tablesOfAnotherSchemaNeverStandInForTheLibrarys()
    {
        SERVER_ONLY();
        TestLibrary lib;
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        // A schema the server searches first, holding an empty table of the library's name.
        CurrentDb().OpenRecordset(QStringLiteral("CREATE SCHEMA shadow"));
        CurrentDb().OpenRecordset(QStringLiteral("CREATE TABLE shadow.tblAttachment (LIKE public.tblAttachment)"));
        CurrentDb().OpenRecordset(QStringLiteral("ALTER DATABASE %1 SET search_path = shadow, public")
                                      .arg(ParseServerLocation(lib.databaseFile()).database));
        ReleaseCurrentDb();
        QCOMPARE(itemCount(), 1);
    }

    void serverLibraryIsNotCreatedTwice()
    {
        SERVER_ONLY();
        TestLibrary lib;
        try {
            CreateServerLibrary(lib.databaseFile(), lib.path(QStringLiteral("other-store")),
                                QStringLiteral("x"));
            QFAIL("created again");
        } catch (const LumoraError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("已经有资料库")), qPrintable(e.message()));
        }
        QVERIFY(!QFileInfo::exists(lib.path(QStringLiteral("other-store/")) + StoreMarkerName()));
        QCOMPARE(LibraryQueries::AllUsers(CurrentDb())->RecordCount(), 1);
    }

    // The name search is answered through the trigram index, not by reading every row.
    void nameSearchGoesThroughTheTrigramIndex()
    {
        SERVER_ONLY();
        TestLibrary lib;
        CurrentDb().OpenRecordset(QStringLiteral(
            "INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser) "
            "SELECT 2, 'Datei ' || n || '.doc', '/d', n || '.doc', 'admin' FROM generate_series(1, 50000) AS "
            "n"));
        CurrentDb().OpenRecordset(QStringLiteral("ANALYZE tblAttachment"));
        const auto scans = [] {
            CurrentDb().OpenRecordset(QStringLiteral("SELECT pg_stat_force_next_flush()"));
            CurrentDb().OpenRecordset(QStringLiteral("SELECT pg_stat_clear_snapshot()"));
            return CurrentDb()
                .OpenRecordset(QStringLiteral("SELECT idx_scan AS Value FROM pg_stat_user_indexes "
                                              "WHERE indexrelname = 'idxattachmentnametrgm'"))
                ->Fields(QStringLiteral("Value"))
                .toLongLong();
        };
        const qint64 before = scans();
        QCOMPARE(LibraryQueries::ItemsByFileName(CurrentDb(), QStringLiteral("DATEI 4711."), std::nullopt)
                     ->RecordCount(),
                 1);
        QCOMPARE(LibraryQueries::ItemsByFileName(CurrentDb(), QStringLiteral("课教案"), 2)->RecordCount(), 0);
        QCOMPARE(scans(), before + 2);
    }
};

QTEST_GUILESS_MAIN(TestServer)
#include "test_server.moc"
