/*
 * Runs real lumoradb processes side by side on one library, then checks that its rows and its
 * stored files still agree. The slots build command lines on login(), launch them through
 * together() or one(), or through start() when the process is to be killed, and judge exit codes
 * and output. After that they read the library itself, through CurrentDb() for the rows and
 * through the store folder for the copies. The last slot runs the import in this process instead,
 * so that a repair process can be started while the import's question is open.
 */
#include "ImportFile.h"
#include "LibraryQueries.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <memory>
#include <vector>

// Several workstations on one library, played by several lumoradb processes at once.
class TestSharedLibrary : public QObject
{
    Q_OBJECT

    struct Run
    {
        // Also the result of a timeout or a crash: the tests accept only 0 or 1, so neither can
        // pass for a finished command.
        int code = -1;
        QString out;
        QString err;
    };

    // Only the front of a command line: callers append the subcommand with <<. The password is not
    // among the arguments, so the input given to start() must begin with its line.
    static QStringList login(const TestLibrary& lib)
    {
        return {QStringLiteral("--library"), lib.databaseFile(), QStringLiteral("--user"),
                QStringLiteral("admin"), QStringLiteral("--password-stdin")};
    }

    // Returns without waiting for the program to come up, which is what lets several launches
    // overlap. The caller owns the process.
    static std::unique_ptr<QProcess> start(const QStringList& args, const QByteArray& input)
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(LUMORADB_PROGRAM), args);
        p->write(input);
        // The channel closes once the buffered input is written, so the child meets end of input
        // instead of waiting for more.
        p->closeWriteChannel();
        return p;
    }

    // Blocks for up to two minutes. After a timeout the process still runs; it is killed when its
    // QProcess is destroyed.
    static Run finish(QProcess& p)
    {
        if (!p.waitForFinished(120000))
            return {-1, QString(), QStringLiteral("timed out")};
        // exitCode() means something only after a normal exit, so a crash is turned into -1 here.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // Runs every command line at the same time; gives their results in order.
    static QList<Run> together(const QList<QStringList>& commands, const QByteArray& input = "secret\n")
    {
        // QProcess can be neither copied nor moved, hence the pointers. The whole list is started
        // before the first wait; waiting inside this loop would run the commands one after
        // another.
        std::vector<std::unique_ptr<QProcess>> processes;
        for (const QStringList& args : commands)
            processes.push_back(start(args, input));
        QList<Run> runs;
        for (auto& p : processes)
            runs << finish(*p);
        return runs;
    }

    static Run one(const QStringList& args, const QByteArray& input = "secret\n")
    {
        return together({args}, input).first();
    }

    // A folder of `count` small files of distinct content.
    static QString makeFolder(TestLibrary& lib, const QString& name, int count)
    {
        // With i = 7 this gives file007.txt holding 100 bytes of "7". Contents stay distinct even
        // for 1 and 11, which are 100 and 200 bytes of "1".
        for (int i = 0; i < count; ++i)
            lib.createFile(QStringLiteral("%1/file%2.txt").arg(name).arg(i, 3, 10, QLatin1Char('0')),
                           QByteArray::number(i).repeated(100));
        return lib.path(name);
    }

    // FileName of every item; the stored names of the library and its trash, which must differ.
    static QStringList itemNames()
    {
        QStringList names;
        auto rows = LibraryQueries::AllItems(CurrentDb());
        for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
            names << rows->Fields(QStringLiteral("FileName")).toString();
        // Sorted because the rows come in no order the tests may count on. Duplicates are kept, so
        // a file imported twice shows up in a comparison.
        names.sort();
        return names;
    }

    // Puts the names of both tables into one list and compares its size with that of a set: a, b,
    // a gives 2 against 3. A failed QCOMPARE leaves only this helper; the calling slot is marked
    // failed but runs on.
    static void verifyStoredNamesUnique()
    {
        QStringList stored;
        for (const bool trash : {false, true}) {
            auto rows =
                trash ? LibraryQueries::TrashItems(CurrentDb()) : LibraryQueries::AllItems(CurrentDb());
            for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
                stored << rows->Fields(QStringLiteral("SaveFileName")).toString();
        }
        QCOMPARE(QSet<QString>(stored.begin(), stored.end()).size(), stored.size());
    }

    static void verifyCheckIsClean(const TestLibrary& lib)
    {
        const Run check = one(login(lib) << QStringLiteral("check"));
        // Compares the whole output, so an additional detail line fails too. It comes before the
        // exit code so that a failure shows what check printed.
        QCOMPARE(check.out, QStringLiteral("missing 0, orphans 0, escaping 0\n"));
        QCOMPARE(check.code, 0);
    }

    // Looks at the top level of the store only: subfolders and hidden files are not counted.
    static QStringList storeFiles(const TestLibrary& lib)
    {
        return QDir(lib.storeFolder()).entryList(QDir::Files);
    }

    // Makes every file of the store look older than an import in progress could be.
    static void ageStore(const TestLibrary& lib)
    {
        for (const QString& name : storeFiles(lib)) {
            QFile f(lib.storeFolder() + name);
            // setFileTime() works only on an open file.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                  QFileDevice::FileModificationTime));
        }
    }

private Q_SLOTS:
    // One run of the slot below for each way of treating duplicates; the expected item count
    // depends on it.
    void eightImportersOfOneFolder_data()
    {
        QTest::addColumn<QString>("policy");
        for (const char* policy : {"skip", "overwrite", "fail", "rename"})
            QTest::newRow(policy) << QString::fromLatin1(policy);
    }
    // Eight processes race to import the same 24 files. Skip, overwrite and fail must end with 24
    // items, rename with 24 * 8 = 192.
    void eightImportersOfOneFolder()
    {
        QFETCH(QString, policy);
        constexpr int kProcesses = 8, kFiles = 24;
        TestLibrary lib;
        const QString folder = makeFolder(lib, QStringLiteral("课件"), kFiles);
        QList<QStringList> commands;
        for (int i = 0; i < kProcesses; ++i)
            commands << (login(lib) << QStringLiteral("add") << QStringLiteral("--kind")
                                    << QStringLiteral("2") << QStringLiteral("--recursive")
                                    << QStringLiteral("--on-duplicate") << policy << folder);
        const QList<Run> runs = together(commands);

        int added = 0;
        for (const Run& r : runs) {
            // How many duplicates one process meets is a matter of timing, so both codes pass
            // here. The totals below decide.
            QVERIFY2(r.code == 0 || r.code == 1, qPrintable(r.err));
            // Counts lines that begin with "added". The first line has no line break before it and
            // is counted apart: "added\ta\nadded\tb\n" gives 1 + 1 = 2.
            added += int(r.out.count(QStringLiteral("\nadded\t")) +
                         (r.out.startsWith(QStringLiteral("added\t")) ? 1 : 0));
        }
        QStringList expected;
        for (int i = 0; i < kFiles; ++i) {
            // Under rename, file000 must appear as file000.txt and as file000 (2).txt up to
            // file000 (8).txt, without gaps, whichever process took which number.
            const QString base = QStringLiteral("file%1").arg(i, 3, 10, QLatin1Char('0'));
            expected << base + QStringLiteral(".txt");
            if (policy == QLatin1String("rename"))
                for (int n = 2; n <= kProcesses; ++n)
                    expected << QStringLiteral("%1 (%2).txt").arg(base).arg(n);
        }
        expected.sort();
        QCOMPARE(itemNames(), expected);
        // Summed over all processes, there is one "added" line per item: two processes claiming
        // the same new item would push the sum too high.
        QCOMPARE(added, expected.size());
        verifyStoredNamesUnique();
        // Every copy that lost is gone again: the store holds the items' copies and nothing else.
        QCOMPARE(storeFiles(lib).size(), expected.size());
        verifyCheckIsClean(lib);
    }

    // One process must win the name. The others must be turned down with the message about a taken
    // name and code 1, not with a crash.
    void eightProcessesAddOneAccountName()
    {
        TestLibrary lib;
        QList<QStringList> commands;
        for (int i = 0; i < 8; ++i)
            commands << (login(lib) << QStringLiteral("users") << QStringLiteral("add")
                                    << QStringLiteral("王五") << QStringLiteral("--level")
                                    << QStringLiteral("3"));
        const QList<Run> runs = together(commands, "secret\npw\n");
        int added = 0;
        for (const Run& r : runs) {
            if (r.code == 0) {
                ++added;
                QCOMPARE(r.out, QStringLiteral("added\t王五\n"));
            } else {
                QCOMPARE(r.code, 1);
                QVERIFY2(r.err.contains(QStringLiteral("库里已经有改用名")), qPrintable(r.err));
            }
        }
        QCOMPARE(added, 1);
        // The output alone could hide a second row, so the table is asked as well.
        QCOMPARE(LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("王五"))->RecordCount(), 1);
    }

    // Four processes remove the old items while four others import a new folder, all on the same
    // tables and store.
    void importsBesideRemoves()
    {
        constexpr int kFiles = 24;
        TestLibrary lib;
        const QString first = makeFolder(lib, QStringLiteral("旧"), kFiles);
        QCOMPARE(one(login(lib) << QStringLiteral("add") << QStringLiteral("--kind") << QStringLiteral("2")
                                << QStringLiteral("--recursive") << first)
                     .code,
                 0);
        QStringList old = storeFiles(lib);
        QCOMPARE(old.size(), kFiles);
        const QString second = makeFolder(lib, QStringLiteral("新"), kFiles);

        QList<QStringList> commands;
        for (int i = 0; i < 4; ++i) {
            QStringList remove = login(lib) << QStringLiteral("remove");
            // Deals the old names out in steps of 4: i = 1 takes 1, 5, 9 up to 21. No name goes to
            // two processes, so each remove has to succeed.
            for (int j = i; j < old.size(); j += 4)
                remove << old.at(j);
            commands << remove;
            // All four imports take the same folder without naming a duplicate policy. They must
            // still exit with 0 and leave one item per file.
            commands << (login(lib) << QStringLiteral("add") << QStringLiteral("--kind")
                                    << QStringLiteral("2") << QStringLiteral("--recursive") << second);
        }
        for (const Run& r : together(commands))
            QVERIFY2(r.code == 0, qPrintable(r.out + r.err));

        // The 24 old items are now in the trash and the 24 left are the new ones, which the folder
        // check below confirms.
        QCOMPARE(itemNames().size(), kFiles);
        QCOMPARE(LibraryQueries::TrashItems(CurrentDb())->RecordCount(), kFiles);
        auto rows = LibraryQueries::AllItems(CurrentDb());
        for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
            QCOMPARE(rows->Fields(QStringLiteral("FolderName")).toString(), second);
        verifyStoredNamesUnique();
        verifyCheckIsClean(lib);
    }

    // An import cut off anywhere leaves at most a copy that no row names, never a row without
    // its copy; check --repair takes such copies away once no import holds them.
    void killedImportsNeverLeaveARowWithoutItsCopy()
    {
        TestLibrary lib;
        // Writes 40 files and returns the command that imports them. The letters repeat after 26,
        // but the length grows with i: f0 is 65536 bytes of "a", f26 is 65562 of them.
        const auto batch = [&](const QString& name) {
            for (int i = 0; i < 40; ++i)
                lib.createFile(QStringLiteral("%1/f%2.bin").arg(name).arg(i),
                               QByteArray(64 * 1024 + i, char('a' + i % 26)));
            return login(lib) << QStringLiteral("add") << QStringLiteral("--kind") << QStringLiteral("6")
                              << QStringLiteral("--recursive") << QStringLiteral("--on-duplicate")
                              << QStringLiteral("overwrite") << lib.path(name);
        };
        // How long a whole batch takes here: the kills fall anywhere within it. A batch that ends
        // before its kill makes the next wait shorter.
        QElapsedTimer timer;
        timer.start();
        // batch() is evaluated after the timer starts, so writing the files counts too and the
        // estimate errs on the long side.
        QCOMPARE(one(batch(QStringLiteral("whole"))).code, 0);
        int batchTime = int(qMax<qint64>(timer.elapsed(), 20));

        // Kept so that a failure message can name it; the moments of the kills are drawn from it.
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        int kills = 0;
        // Lives outside the loop because an odd round reruns the command of the round before:
        // rounds 4 and 5 both import 批4.
        QStringList command;
        // Aims for 22 kills, while the 80 rounds keep the loop finite if batches keep ending too
        // early.
        for (int round = 0; kills < 22 && round < 80; ++round) {
            // A fresh folder adds rows; the same folder again replaces their copies.
            if (round % 2 == 0)
                command = batch(QStringLiteral("批%1").arg(round));
            auto p = start(command, "secret\n");
            QVERIFY(p->waitForStarted());
            QTest::qWait(int(random.bounded(batchTime)));
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                ++kills;
            } else {
                // An estimate of 100 ms falls to 75, then 56, and never below 10.
                batchTime = qMax(10, batchTime * 3 / 4);
            }
            // Waits in both cases, so that check looks at the library after the import has ended.
            p->waitForFinished();
            // The exit code is not tested, because orphans are allowed at this point.
            const Run check = one(login(lib) << QStringLiteral("check"));
            QVERIFY2(!check.out.contains(QStringLiteral("missing\t")) &&
                         !check.out.contains(QStringLiteral("escaping\t")),
                     qPrintable(QStringLiteral("seed %1, round %2:\n%3%4")
                                    .arg(seed)
                                    .arg(round)
                                    .arg(check.out, check.err)));
            // Empty output would pass the test above; this one proves that check reached its
            // summary.
            QVERIFY2(check.out.contains(QStringLiteral("missing 0, ")), qPrintable(check.out + check.err));
        }
        QVERIFY2(kills >= 20, qPrintable(QStringLiteral("only %1 kills (seed %2)").arg(kills).arg(seed)));

        // Without this the last leftovers would be minutes old at most and could count as part of
        // a running import.
        ageStore(lib);
        const Run repaired = one(login(lib) << QStringLiteral("check") << QStringLiteral("--repair"));
        QVERIFY2(repaired.code == 0, qPrintable(repaired.out + repaired.err));
        verifyCheckIsClean(lib);
        verifyStoredNamesUnique();
    }

    // While the duplicate question stays open, repair on another workstation leaves the new copy
    // however old it looks; answered Yes, the row names a copy that is there.
    void repairLeavesTheCopyOfAWaitingImport()
    {
        TestLibrary lib;
        const QString source = lib.createFile(QStringLiteral("D/a.doc"), "new");
        lib.addItem(2, QStringLiteral("a.doc"), lib.path(QStringLiteral("D")), QStringLiteral("old.doc"));
        // Queued beforehand, because the question is asked inside ImportFile().
        lib.seam->messageAnswers << Msg::IdYes;
        Run repair;
        // Runs while the question is open: the repair process starts and ends before the answer is
        // given, and its result is kept for the checks below.
        lib.seam->whileOpen = [&](const ScriptedDesktop::Question&) {
            ageStore(lib);
            repair = one(login(lib) << QStringLiteral("check") << QStringLiteral("--repair"));
        };

        QVERIFY(ImportFile(source, 2).imported());

        const QString saved =
            LibraryQueries::AllItems(CurrentDb())->Fields(QStringLiteral("SaveFileName")).toString();
        QVERIFY(saved != QLatin1String("old.doc"));
        // The orphan that repair reported carries the name the row has now, so the copy it spared
        // is the very one the import went on to use.
        QCOMPARE(repair.out, QStringLiteral("orphan\t%1\tan import in progress holds it; left in place\n"
                                            "missing 0, orphans 1, escaping 0, quarantined 0\n")
                                 .arg(saved));
        // Also shows that old.doc has left the store.
        QCOMPARE(storeFiles(lib), QStringList{saved});
        verifyCheckIsClean(lib);
    }
};

// No windows are created here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestSharedLibrary)
#include "test_shared_library.moc"
