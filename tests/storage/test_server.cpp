#include "LibraryQueries.h"
#include "ServerLibrary.h"
#include "SqliteText.h"
#include "TestLibrary.h"
#include "WriteTransaction.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"
#include "modIni.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <ctime>

namespace {

#define SERVER_ONLY()                                                                                        \
    do {                                                                                                     \
        if (!TestOnServer())                                                                                 \
            QSKIP("about a library on a database server");                                                   \
    } while (false)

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
                problem == QLatin1String("foreign"));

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
