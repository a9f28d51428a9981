#include "LibraryQueries.h"
#include "TestLibrary.h"
#include "WriteTransaction.h"
#include "clsCurrentDb.h"

#include <QtTest>

namespace {

using LibraryQueries::ImportStep;
using LibraryQueries::NewItem;

QVariant single(const QString& sql, const QVariantList& params = {})
{
    return CurrentDb().OpenRecordset(sql, adOpenKeyset, adLockOptimistic, params)->value(0, 0);
}

QVariant backendPid()
{
    return single(QStringLiteral("SELECT pg_backend_pid()"));
}

// The statements the connection keeps prepared under our names.
int preparedOnServer()
{
    return single(QStringLiteral("SELECT count(*) FROM pg_prepared_statements WHERE name LIKE 'lumora\\_%'")).toInt();
}

LibraryQueries::ImportWrite import(const NewItem& item)
{
    return LibraryQueries::AddItemUnlessDuplicate(CurrentDb(), item);
}

NewItem item(const QString& fileName, const QString& stored, const QString& folder = QStringLiteral("/课件"))
{
    return {2, fileName, folder, stored, QStringLiteral("admin")};
}

const char* const kInsert = "INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser)"
                            " VALUES ($1, $2, $3, $4, $5)";

} // namespace

class TestServerStatements : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The import's statements are prepared on the first import of a connection and used by name
    // afterwards; a connection made again after the server ended the first prepares them anew.
    void preparedOncePerConnection()
    {
        SERVER_ONLY();
        TestLibrary lib;
        QCOMPARE(import(item(QStringLiteral("a.txt"), QStringLiteral("1.txt"))).step, ImportStep::Added);
        const int prepared = preparedOnServer();
        QVERIFY(prepared > 0);
        QCOMPARE(import(item(QStringLiteral("b.txt"), QStringLiteral("2.txt"))).step, ImportStep::Added);
        QCOMPARE(preparedOnServer(), prepared);

        const QVariant pid = backendPid();
        clsCurrentDb other(lib.databaseFile());
        other.OpenRecordset(QStringLiteral("SELECT pg_terminate_backend(?)"), adOpenKeyset, adLockOptimistic, {pid});
        // The first statement finds the connection gone and says so; the next connects again.
        QVERIFY_THROWS_EXCEPTION(LumoraError, backendPid());
        QVERIFY(backendPid() != pid);
        QCOMPARE(preparedOnServer(), 0);
        QCOMPARE(import(item(QStringLiteral("c.txt"), QStringLiteral("3.txt"))).step, ImportStep::Added);
        QCOMPARE(import(item(QStringLiteral("C.TXT"), QStringLiteral("4.txt"))).step, ImportStep::Duplicate);
        QCOMPARE(preparedOnServer(), prepared);
        QCOMPARE(LibraryQueries::AllItems(CurrentDb())->RecordCount(), 3);
    }

    // A statement that fails in the middle of a round trip fails the step with the message a
    // failure through the driver gets; the statements after it do not run, nothing of the step
    // lands, and the same connection takes the next step.
    void failureInTheMiddleFailsTheStep()
    {
        SERVER_ONLY();
        TestLibrary lib;
        const QVariant pid = backendPid();
        const QVariantList row{2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"),
                               QStringLiteral("admin")};
        // A sequence's counter is outside every transaction: it shows whether a statement ran.
        single(QStringLiteral("CREATE TEMPORARY SEQUENCE after_failure"));
        try {
            WriteTransaction step(CurrentDb(), WriteScope::Items);
            CurrentDb().RunOnServer({{QStringLiteral("SET LOCAL statement_timeout = 50"), {}},
                                     {QString::fromLatin1(kInsert), row},
                                     {QStringLiteral("SELECT pg_sleep($1)"), {5}},
                                     {QStringLiteral("SELECT nextval('after_failure')"), {}}});
            step.commit();
            QFAIL("no error");
        } catch (const LumoraError& e) {
            // The server cancelled the statement: ours as for a lock waited for too long.
            QVERIFY2(e.message().startsWith(QStringLiteral("资料库正被另一台工作站占用")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("statement timeout")), qPrintable(e.message()));
        }
        QCOMPARE(backendPid(), pid);
        QCOMPARE(LibraryQueries::AllItems(CurrentDb())->RecordCount(), 0);
        QCOMPARE(single(QStringLiteral("SELECT is_called FROM after_failure")), QVariant(false));
        QCOMPARE(import(item(QStringLiteral("a.txt"), QStringLiteral("1.txt"))).step, ImportStep::Added);
        QCOMPARE(LibraryQueries::AllItems(CurrentDb())->RecordCount(), 1);
    }

    // Values go to the server and come back as they are: text beyond ASCII, quotes and
    // wildcards, and NULL; the duplicate check then finds what the step on a library file finds
    // (the same cases pass on both engines).
    void valuesKeptAsTheyAre_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("again");
        QTest::addColumn<int>("secondStep");
        QTest::newRow("Chinese and accents, other case") << QStringLiteral("Ärger 试卷.txt") << QStringLiteral("/课件/Ü")
                                                         << QStringLiteral("äRGER 试卷.TXT") << int(ImportStep::Duplicate);
        QTest::newRow("quote, percent, underscore") << QStringLiteral("it's 100%_done.txt") << QStringLiteral("/a'b")
                                                    << QStringLiteral("it's 100%_done.txt") << int(ImportStep::Duplicate);
        QTest::newRow("wildcards are no wildcards") << QStringLiteral("a_c.txt") << QStringLiteral("/d")
                                                    << QStringLiteral("abc.txt") << int(ImportStep::Added);
        QTest::newRow("emoji") << QStringLiteral("图😀.png") << QStringLiteral("/d") << QStringLiteral("图😀.PNG")
                               << int(ImportStep::Duplicate);
        QTest::newRow("empty folder") << QStringLiteral("a.txt") << QStringLiteral("") << QStringLiteral("A.txt")
                                      << int(ImportStep::Duplicate);
        // NULL equals nothing, so an item without a folder is never a duplicate, as on a file.
        QTest::newRow("no folder") << QStringLiteral("a.txt") << QString() << QStringLiteral("a.txt")
                                   << int(ImportStep::Added);
    }
    void valuesKeptAsTheyAre()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, folder);
        QFETCH(QString, again);
        QFETCH(int, secondStep);
        TestLibrary lib;
        QCOMPARE(import(item(fileName, QStringLiteral("1.txt"), folder)).step, ImportStep::Added);
        RecordsetPtr rows = LibraryQueries::AllItems(CurrentDb());
        QCOMPARE(rows->RecordCount(), 1);
        rows->MoveFirst();
        QCOMPARE(rows->Fields(QStringLiteral("FileName")).toString(), fileName);
        QCOMPARE(rows->Fields(QStringLiteral("FolderName")).isNull(), folder.isNull());
        QCOMPARE(rows->Fields(QStringLiteral("FolderName")).toString(), folder);
        const qint64 id = rows->Fields(QStringLiteral("ID")).toLongLong();

        const LibraryQueries::ImportWrite second = import(item(again, QStringLiteral("2.txt"), folder));
        QCOMPARE(int(second.step), secondStep);
        if (second.step == ImportStep::Duplicate) {
            QCOMPARE(second.duplicateId, id);
            QCOMPARE(second.earlierSaveFileName, QStringLiteral("1.txt"));
        }
        // A stored name in use is refused before the duplicate is looked at.
        QCOMPARE(import(item(QStringLiteral("other.txt"), QStringLiteral("1.txt"), folder)).step,
                 ImportStep::StoredNameTaken);
    }

    // The import's statements are planned once, the connection's others for their values (the
    // searches): whatever the import's steps did, the connection plans as before.
    void connectionPlanningKept()
    {
        SERVER_ONLY();
        TestLibrary lib;
        const QVariant before = single(QStringLiteral("SHOW plan_cache_mode"));
        QCOMPARE(before.toString(), QStringLiteral("force_custom_plan"));
        {
            WriteTransaction group(CurrentDb(), WriteScope::Items);
            QCOMPARE(import(item(QStringLiteral("a.txt"), QStringLiteral("1.txt"))).step, ImportStep::Added);
            // Its savepoint rolled back.
            QCOMPARE(import(item(QStringLiteral("A.txt"), QStringLiteral("2.txt"))).step, ImportStep::Duplicate);
            QCOMPARE(single(QStringLiteral("SHOW plan_cache_mode")), before);
            QCOMPARE(import(item(QStringLiteral("b.txt"), QStringLiteral("3.txt"))).step, ImportStep::Added);
            group.commit();
        }
        QCOMPARE(single(QStringLiteral("SHOW plan_cache_mode")), before);
        QCOMPARE(LibraryQueries::AllItems(CurrentDb())->RecordCount(), 2);
    }

    // The rows a round trip gives, as the driver would give them: numbers, truth values, NULL.
    void resultsReadAsTheirTypes()
    {
        SERVER_ONLY();
        TestLibrary lib;
        const std::vector<ServerResult> results = CurrentDb().RunOnServer(
            {{QStringLiteral("SELECT $1::bigint + 1 AS n, $2::text IS NULL AS missing, $3::text AS t, NULL::text AS z"),
              {qint64(1) << 40, QVariant(), QStringLiteral("试卷")}},
             {QStringLiteral("SELECT generate_series(1, 3) AS i"), {}}});
        QCOMPARE(results.size(), size_t(2));
        const ServerResult& first = results.front();
        QCOMPARE(first.columns, (QStringList{QStringLiteral("n"), QStringLiteral("missing"), QStringLiteral("t"),
                                             QStringLiteral("z")}));
        QCOMPARE(first.first(0), QVariant((qint64(1) << 40) + 1));
        QCOMPARE(first.first(1), QVariant(true));
        QCOMPARE(first.first(2), QVariant(QStringLiteral("试卷")));
        QVERIFY(first.first(3).isNull());
        QCOMPARE(results.back().rows.size(), 3);
        QCOMPARE(results.back().rows.at(2).at(0), QVariant(3));
    }
};

QTEST_GUILESS_MAIN(TestServerStatements)
#include "test_server_statements.moc"
