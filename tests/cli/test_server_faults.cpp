#include "LibraryQueries.h"
#include "TestLibrary.h"
#include "ServerLibrary.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// A server that goes away in the middle of lumoradb's write steps: its connection ended by the
// administrator, or the whole server restarted as after a crash. The library on a private
// server of this test alone, since a restart would end the connections of every other test.
class TestServerFaults : public QObject
{
    Q_OBJECT

    QTemporaryDir m_serverDir;
    QString m_cluster;

    struct Run
    {
        int code = -1;
        QString out;
        QString err;
    };

    static QStringList login(const TestLibrary& lib)
    {
        return {QStringLiteral("--library"), lib.databaseFile(), QStringLiteral("--user"), QStringLiteral("admin"),
                QStringLiteral("--password-stdin")};
    }

    static std::unique_ptr<QProcess> start(const QStringList& args)
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(LUMORADB_PROGRAM), args);
        p->write("secret\n");
        p->closeWriteChannel();
        return p;
    }

    static Run finish(QProcess& p)
    {
        if (p.state() != QProcess::NotRunning && !p.waitForFinished(180000))
            return {-1, QString(), QStringLiteral("timed out")};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    static Run one(const QStringList& args) { return finish(*start(args)); }

    // The subjects of the output lines with this status.
    static QStringList reported(const QString& out, const QString& status)
    {
        QStringList subjects;
        for (const QString& line : out.split(QLatin1Char('\n')))
            if (line.startsWith(status + QLatin1Char('\t')))
                subjects << line.section(QLatin1Char('\t'), 1, 1);
        return subjects;
    }

    enum class Cut { Terminate, Restart };

    // Ends the connections of the library's other clients; true when one was ended.
    bool cut(Cut how)
    {
        if (how == Cut::Restart) {
            const int code = QProcess::execute(QStringLiteral("sh"), {m_cluster, QStringLiteral("restart"), m_serverDir.path()});
            // This test's own connection went too: the failed statement closes it, the next connects.
            try {
                CurrentDb().OpenRecordset(QStringLiteral("SELECT 1"));
            } catch (const LumoraError&) {
            }
            return code == 0;
        }
        RecordsetPtr ended = CurrentDb().OpenRecordset(
            QStringLiteral("SELECT pg_terminate_backend(pid) AS Value FROM pg_stat_activity"
                           " WHERE datname = current_database() AND pid <> pg_backend_pid()"));
        return ended->RecordCount() > 0;
    }

    static QString makeFolder(TestLibrary& lib, const QString& name, int count)
    {
        for (int i = 0; i < count; ++i)
            lib.createFile(QStringLiteral("%1/f%2.bin").arg(name).arg(i, 3, 10, QLatin1Char('0')),
                           QByteArray(4096 + i, char('a' + i % 26)));
        return lib.path(name);
    }

    // Every row of the library has its copy in the store, every row of the trash its copy in the
    // trash folder, and no stored name is in both.
    static void verifyRowsHaveCopies(const TestLibrary& lib, const QString& context)
    {
        QSet<QString> live;
        RecordsetPtr rows = LibraryQueries::AllItems(CurrentDb());
        for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext()) {
            const QString name = rows->Fields(QStringLiteral("SaveFileName")).toString();
            QVERIFY2(QFileInfo(lib.storeFolder() + name).isFile(), qPrintable(context + QStringLiteral(": no copy of ") + name));
            live << name;
        }
        RecordsetPtr trashed = LibraryQueries::TrashItems(CurrentDb());
        for (trashed->MoveFirst(); !trashed->isEOF(); trashed->MoveNext()) {
            const QString name = trashed->Fields(QStringLiteral("SaveFileName")).toString();
            QVERIFY2(!live.contains(name), qPrintable(context + QStringLiteral(": in the library and the trash: ") + name));
            QVERIFY2(QFileInfo(lib.trashFolder() + name).isFile(),
                     qPrintable(context + QStringLiteral(": no copy in the trash of ") + name));
        }
    }

    static QSet<QString> rowsOf(const QString& table, const QString& column)
    {
        QSet<QString> out;
        RecordsetPtr rows = CurrentDb().OpenRecordset(QStringLiteral("SELECT %1 FROM %2").arg(column, table));
        for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
            out << rows->Fields(column).toString();
        return out;
    }

    // Runs `command` and cuts it at a random moment within `within` ms. A command that ended
    // before makes the next one's moment earlier.
    bool runAndCut(const QStringList& command, Cut how, int& within, QRandomGenerator& random, Run& run)
    {
        auto p = start(command);
        if (!p->waitForStarted())
            return false;
        QTest::qWait(int(random.bounded(qMax(within, 10))));
        const bool running = p->state() != QProcess::NotRunning;
        const bool cutOne = running && cut(how);
        if (!running)
            within = qMax(10, within * 3 / 4);
        run = finish(*p);
        return cutOne;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_cluster = QStringLiteral(PG_CLUSTER_SCRIPT);
        const int code = QProcess::execute(QStringLiteral("sh"), {m_cluster, QStringLiteral("start"), m_serverDir.path(), QStringLiteral("durable")});
        if (code == 77)
            QSKIP("no PostgreSQL server to test with");
        QCOMPARE(code, 0);
        qputenv("LUMORA_TEST_ENGINE", "postgresql");
        qputenv("LUMORA_TEST_SERVER", m_serverDir.path().toLocal8Bit());
    }

    void cleanupTestCase()
    {
        ReleaseCurrentDb();
        QProcess::execute(QStringLiteral("sh"), {m_cluster, QStringLiteral("stop"), m_serverDir.path()});
    }

    // init --server ended between its marker and its commit: the store's marker then names a
    // library that does not exist. The next init recognises it and builds the library.
    void initEndedBeforeItsCommit()
    {
        const QString location = CreateTestDatabase();
        QTemporaryDir store;
        const QStringList init{QStringLiteral("init"), QStringLiteral("--password-stdin"), QStringLiteral("--server"),
                               location, QStringLiteral("--store"), store.path()};
        QProcess cut;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMORA_FAILURE_POINT"), QStringLiteral("server-init-commit"));
        cut.setProcessEnvironment(env);
        cut.start(QStringLiteral(LUMORADB_PROGRAM), init);
        cut.write("secret\n");
        cut.closeWriteChannel();
        QVERIFY(cut.waitForFinished(60000));
        QCOMPARE(cut.exitCode(), 70);
        QVERIFY(QFileInfo::exists(store.filePath(StoreMarkerName())));

        // Opened meanwhile, the database is reported as holding no library, in words of ours.
        const QStringList list{QStringLiteral("--library"), location, QStringLiteral("--user"), QStringLiteral("admin"),
                               QStringLiteral("--password-stdin"), QStringLiteral("list")};
        const Run unfinished = one(list);
        QVERIFY2(unfinished.code == 1, qPrintable(unfinished.err));
        QVERIFY2(unfinished.err.contains(QStringLiteral("里没有资料库")) && !unfinished.err.contains(QStringLiteral("relation")),
                 qPrintable(unfinished.err));

        const Run again = one(init);
        QVERIFY2(again.code == 0, qPrintable(again.out + again.err));
        const Run listed = one(list);
        QVERIFY2(listed.code == 0, qPrintable(listed.out + listed.err));
        // A marker of a library that does exist is still respected.
        const QString other = CreateTestDatabase();
        const Run refused = one({QStringLiteral("init"), QStringLiteral("--password-stdin"), QStringLiteral("--server"),
                                 other, QStringLiteral("--store"), store.path()});
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("已属于另一个资料库")), qPrintable(refused.err));
        ReleaseCurrentDb();
        DropTestDatabase(location);
        DropTestDatabase(other);
    }

    void cutImports_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("connection ended") << int(Cut::Terminate);
        QTest::newRow("server restarted") << int(Cut::Restart);
    }
    // Every file reported added has its row and its copy, the summary matches the library, and
    // the next command works as it is.
    void cutImports()
    {
        QFETCH(int, how);
        constexpr int kFiles = 80;
        TestLibrary lib;
        const auto add = [&](const QString& folder) {
            return login(lib) << QStringLiteral("add") << QStringLiteral("--kind") << QStringLiteral("6")
                              << QStringLiteral("--recursive") << folder;
        };
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(one(add(makeFolder(lib, QStringLiteral("whole"), kFiles))).code, 0);
        int batchTime = int(timer.elapsed());

        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        int cuts = 0;
        for (int round = 0; cuts < 6 && round < 30; ++round) {
            const QString context = QStringLiteral("seed %1, round %2").arg(seed).arg(round);
            const QString folder = makeFolder(lib, QStringLiteral("批%1").arg(round), kFiles);
            Run run;
            if (runAndCut(add(folder), Cut(how), batchTime, random, run))
                ++cuts;
            QVERIFY2(run.code == 0 || run.code == 1, qPrintable(context + run.err));

            const QStringList added = reported(run.out, QStringLiteral("added"));
            const QStringList failed = reported(run.out, QStringLiteral("failed"));
            // Cut before it could log in, the command reports that alone and changes nothing.
            const bool refused = run.code != 0 && run.out.isEmpty();
            QVERIFY2(refused || added.size() + failed.size() == kFiles, qPrintable(context + run.out + run.err));
            const QRegularExpressionMatch summary =
                QRegularExpression(QStringLiteral("^added (\\d+), replaced 0, skipped 0, failed (\\d+)$"),
                                   QRegularExpression::MultilineOption)
                    .match(run.out);
            QVERIFY2(refused || summary.hasMatch(), qPrintable(context + run.out));
            if (!refused) {
                QCOMPARE(summary.captured(1).toInt(), added.size());
                QCOMPARE(summary.captured(2).toInt(), failed.size());
            }

            RecordsetPtr rows = CurrentDb().OpenRecordset(
                QStringLiteral("SELECT FileName FROM tblAttachment WHERE FolderName = ?"), adOpenKeyset,
                adLockOptimistic, {folder});
            QSet<QString> inLibrary;
            for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
                inLibrary << folder + QLatin1Char('/') + rows->Fields(QStringLiteral("FileName")).toString();
            QVERIFY2(inLibrary == QSet<QString>(added.begin(), added.end()), qPrintable(context + run.out + run.err));
            verifyRowsHaveCopies(lib, context);
        }
        QVERIFY2(cuts >= 6, qPrintable(QStringLiteral("only %1 cuts (seed %2)").arg(cuts).arg(seed)));

        // Nothing to mend by hand: the next batch adds every file, and check finds no fault.
        const Run next = one(add(makeFolder(lib, QStringLiteral("next"), 5)));
        QVERIFY2(next.code == 0, qPrintable(next.out + next.err));
        const Run check = one(login(lib) << QStringLiteral("check"));
        QVERIFY2(check.code == 0 && check.out.contains(QStringLiteral("missing 0, ")), qPrintable(check.out + check.err));
    }

    // Removes and restores cut in the middle: an item reported removed is in the trash with its
    // copy, one reported restored in the library with its copy, and every other stays whole
    // where it was.
    void cutRemovesAndRestores_data() { cutImports_data(); }
    void cutRemovesAndRestores()
    {
        QFETCH(int, how);
        constexpr int kItems = 60;
        TestLibrary lib;
        const QString folder = makeFolder(lib, QStringLiteral("items"), kItems);
        QCOMPARE(one(login(lib) << QStringLiteral("add") << QStringLiteral("--kind") << QStringLiteral("6")
                                << QStringLiteral("--recursive") << folder)
                     .code,
                 0);
        const QStringList stored = rowsOf(QStringLiteral("tblAttachment"), QStringLiteral("SaveFileName")).values();

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(one(login(lib) << QStringLiteral("remove") << stored).code, 0);
        QCOMPARE(one(login(lib) << QStringLiteral("trash") << QStringLiteral("restore") << stored).code, 0);
        int stepTime = int(timer.elapsed() / 2);

        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        int cuts = 0;
        for (int round = 0; cuts < 6 && round < 40; ++round) {
            const QString context = QStringLiteral("seed %1, round %2").arg(seed).arg(round);
            const bool removing = round % 2 == 0;
            const QSet<QString> before = removing ? rowsOf(QStringLiteral("tblAttachment"), QStringLiteral("SaveFileName"))
                                                  : rowsOf(QStringLiteral("tblTrash"), QStringLiteral("SaveFileName"));
            const QStringList command = login(lib) << (removing ? QStringList{QStringLiteral("remove")}
                                                                : QStringList{QStringLiteral("trash"), QStringLiteral("restore")})
                                                   << before.values();
            Run run;
            if (runAndCut(command, Cut(how), stepTime, random, run))
                ++cuts;
            const QStringList done = reported(run.out, removing ? QStringLiteral("removed") : QStringLiteral("restored"));
            const QStringList failed = reported(run.out, QStringLiteral("failed"));
            const bool refused = run.code != 0 && run.out.isEmpty();
            QVERIFY2(refused || done.size() + failed.size() == before.size(), qPrintable(context + run.out + run.err));

            const QSet<QString> live = rowsOf(QStringLiteral("tblAttachment"), QStringLiteral("SaveFileName"));
            const QSet<QString> trashed = rowsOf(QStringLiteral("tblTrash"), QStringLiteral("SaveFileName"));
            for (const QString& name : done)
                QVERIFY2(removing ? trashed.contains(name) : live.contains(name), qPrintable(context + QLatin1Char(' ') + name + run.out + run.err));
            QCOMPARE((live + trashed).size(), kItems);
            verifyRowsHaveCopies(lib, context);
        }
        QVERIFY2(cuts >= 6, qPrintable(QStringLiteral("only %1 cuts (seed %2)").arg(cuts).arg(seed)));

        // Whatever was left in the trash comes back with the next command.
        const QStringList rest = rowsOf(QStringLiteral("tblTrash"), QStringLiteral("SaveFileName")).values();
        if (!rest.isEmpty()) {
            const Run restore = one(login(lib) << QStringLiteral("trash") << QStringLiteral("restore") << rest);
            QVERIFY2(restore.code == 0, qPrintable(restore.out + restore.err));
        }
        QCOMPARE(rowsOf(QStringLiteral("tblAttachment"), QStringLiteral("SaveFileName")).size(), kItems);
        verifyRowsHaveCopies(lib, QStringLiteral("after"));
    }
};

QTEST_GUILESS_MAIN(TestServerFaults)
#include "test_server_faults.moc"
