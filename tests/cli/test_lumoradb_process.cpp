/*
 * Runs the compiled command-line program as a child process and checks what a caller sees: exit
 * codes, the exact text on the two output streams, and the files left on disk. run() covers
 * launches that need only arguments and a fixed standard input. A shell, a pseudo-terminal and a
 * directly held QProcess serve the cases needing raw argument bytes, a terminal or a kill at a
 * random moment. The tests share no state, and those that need a library create it in their own
 * temporary folder with init before logging in to it.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// The built program itself: its streams, exit codes and the password on standard input.
class TestLumoraDbProcess : public QObject
{
    Q_OBJECT

    struct Run
    {
        // -1 stands for a program that did not start, ran past the time limit or crashed, so it
        // can't be mistaken for an exit code a test expects.
        int code;
        QString out;
        QString err;
    };

    // Starts the program, feeds it `input` and waits for the end. Failures of the launch itself
    // come back as code -1 with the reason in `err`, so a caller's comparison of `code` catches
    // them too.
    Run run(const QStringList& args, const QByteArray& input = QByteArray())
    {
        QProcess p;
        p.start(QStringLiteral(LUMORADB_PROGRAM), args);
        if (!p.waitForStarted())
            return {-1, QString(), p.errorString()};
        p.write(input);
        // The channel closes once the buffered input is written. The child then sees end of file,
        // so a read past the input ends instead of blocking until the timeout.
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            return {-1, QString(), QStringLiteral("timed out")};
        // exitCode() means something only after a normal exit, hence the check of exitStatus()
        // first.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Reads what the terminal shows until `wanted` is among it or the child is done.
    static QByteArray readUntil(int master, QByteArray& seen, const QByteArray& wanted)
    {
        // One deadline covers the whole wait, however often output trickles in. poll() waits at
        // most 100 ms at a time so that the loop condition is looked at again even when the child
        // is silent.
        QDeadlineTimer guard(30000);
        while (!seen.contains(wanted) && !guard.hasExpired()) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[512];
            // On Linux, reading the master fails with an error, not a plain end of file, once the
            // child's side is closed, so zero and negative results both end the loop.
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break; // the child closed the terminal
            seen.append(buffer, n);
        }
        return seen;
    }

private Q_SLOTS:
    // A file name that is not UTF-8 (GB18030 bytes) on the command line is imported by its bytes
    // and recorded as it reads in GB18030; so is one found in a folder.
    void addTakesANameThatIsNotUtf8()
    {
        QTemporaryDir dir;
        const QString lib = dir.filePath(QStringLiteral("lib"));
        QCOMPARE(run({QStringLiteral("init"), QStringLiteral("--password-stdin"), lib}, "s3cret\n").code, 0);
        const QByteArray folder = QFile::encodeName(dir.filePath(QStringLiteral("src")));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("src/sub"))));
        // The names are kept as bytes and the files made with fopen, because a QString name would
        // be encoded again on its way to the file system and these bytes would not survive.
        for (const QByteArray& name : {QByteArray("/\xbd\xcc\xb0\xb8.doc"), QByteArray("/sub/\xbf\xce\xbc\xfe.txt")}) {
            FILE* f = std::fopen((folder + name).constData(), "wb");
            QVERIFY(f);
            std::fputs("gb", f);
            std::fclose(f);
        }
        // The shell's printf turns the octal escapes into the very bytes of the argument.
        const QString script = QStringLiteral("printf 's3cret\\n' | \"$0\" --library \"$1\" --user admin --password-stdin"
                                              " add --kind 2 \"$(printf \"$2\")\"");
        QProcess p;
        // After the script, sh takes the arguments as $0, $1 and $2: the program, the library and
        // the escaped file name. QProcess only accepts QString arguments, so the raw bytes have to
        // be made inside the shell; \275\314\260\270 in octal is bd cc b0 b8, the name created
        // above. $2 is used as a printf format, so the folder's path must hold no percent sign or
        // backslash.
        p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral(LUMORADB_PROGRAM), lib,
                                             QString::fromUtf8(folder) + QStringLiteral("/\\275\\314\\260\\270.doc")});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // A pipeline's status is that of its last command, so this is the program's exit code and
        // not printf's.
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(out, QStringLiteral("added\t%1/教案.doc\nadded 1, replaced 0, skipped 0, failed 0\n")
                          .arg(dir.filePath(QStringLiteral("src"))));

        const QStringList login{QStringLiteral("--library"), lib, QStringLiteral("--user"), QStringLiteral("admin"),
                                QStringLiteral("--password-stdin")};
        // Only the subfolder is passed, with an ASCII path, so the program has to find the GB18030
        // name by itself. The first file lies one level up, which is why the count is 1 with
        // nothing skipped.
        const Run walked = run(login + QStringList{QStringLiteral("add"), QStringLiteral("--kind"), QStringLiteral("2"),
                                                   QStringLiteral("--recursive"), dir.filePath(QStringLiteral("src/sub"))},
                               "s3cret\n");
        QCOMPARE(walked.code, 0);
        QCOMPARE(walked.out, QStringLiteral("added\t%1/课件.txt\nadded 1, replaced 0, skipped 0, failed 0\n")
                                 .arg(dir.filePath(QStringLiteral("src/sub"))));

        const Run listed = run(login + QStringList{QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("csv")},
                               "s3cret\n");
        QVERIFY2(listed.out.contains(QStringLiteral(",教案.doc,2,") + dir.filePath(QStringLiteral("src")) + QLatin1Char(',')),
                 qPrintable(listed.out));
        QVERIFY2(listed.out.contains(QStringLiteral(",课件.txt,2,")), qPrintable(listed.out));
        const Run checked = run(login + QStringList{QStringLiteral("check")}, "s3cret\n");
        QCOMPARE(checked.out, QStringLiteral("missing 0, orphans 0, escaping 0\n"));
        // Removed by their bytes, since Qt's own clean-up of the temporary folder works with
        // QString names and can't be relied on to reach these.
        for (const QByteArray& name : {QByteArray("/\xbd\xcc\xb0\xb8.doc"), QByteArray("/sub/\xbf\xce\xbc\xfe.txt")})
            ::unlink((folder + name).constData());
    }

    // The password is asked at the terminal with echo off: what is typed never shows.
    void passwordAtTheTerminalIsNotEchoed()
    {
        QTemporaryDir dir;
        const QString lib = dir.filePath(QStringLiteral("lib"));
        QCOMPARE(run({QStringLiteral("init"), QStringLiteral("--password-stdin"), lib}, "typed-secret\n").code, 0);

        // Both byte arrays are built before the fork, which leaves the child nothing to do but
        // exec.
        const QByteArray program = QByteArrayLiteral(LUMORADB_PROGRAM);
        const QByteArray library = QFile::encodeName(lib);
        int master = -1;
        // The child gets the new terminal as its standard streams, and the parent talks to it
        // through `master`. The arguments leave out --password-stdin, so the program has to
        // prompt. If exec fails, _exit(127) ends the child without running the test program's exit
        // handlers.
        const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
        QVERIFY(child >= 0);
        if (child == 0) {
            ::execl(program.constData(), program.constData(), "--library", library.constData(), "--user", "admin",
                    "list", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        QByteArray seen;
        readUntil(master, seen, "Password for admin: ");
        const bool prompted = seen.contains("Password for admin: ");
        struct termios attrs;
        // Read only after the prompt has shown and before anything is typed, the moment at which
        // echo must already be off. On Linux the master reports the same settings the child
        // changed.
        const bool haveAttrs = ::tcgetattr(master, &attrs) == 0;
        const bool echoOff = haveAttrs && !(attrs.c_lflag & ECHO);
        // 13 is the twelve characters of the password plus the newline that ends the line.
        if (prompted)
            QCOMPARE(::write(master, "typed-secret\n", 13), ssize_t(13));
        // This text is not expected in the output, so the call reads on until the child closes the
        // terminal or the deadline passes. It appends to the same `seen`, which therefore holds
        // everything shown from the start.
        readUntil(master, seen, "\x04never");
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        ::close(master);

        // These checks wait until the child is reaped and the terminal closed, because a failing
        // QVERIFY returns from the function at once.
        QVERIFY2(prompted, seen.constData());
        QVERIFY(haveAttrs);
        QVERIFY(echoOff);
        QVERIFY2(!seen.contains("typed-secret"), seen.constData());
        // The login went through: the list's heading shows.
        QVERIFY2(seen.contains("item"), seen.constData());
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void initThenUseTheLibrary()
    {
        QTemporaryDir dir;
        const QString lib = dir.filePath(QStringLiteral("库"));
        const Run init = run({QStringLiteral("init"), QStringLiteral("--password-stdin"), lib}, "s3cret\n");
        QCOMPARE(init.code, 0);
        QVERIFY(init.err.isEmpty());
        QVERIFY(init.out.startsWith(QStringLiteral("created ")));

        // The refused second init uses a different password. The commands below still log in with
        // the first one, which shows that the existing library was left as it was.
        const Run again = run({QStringLiteral("init"), QStringLiteral("--password-stdin"), lib}, "other\n");
        QCOMPARE(again.code, 1);
        QVERIFY(again.out.isEmpty());
        QVERIFY(again.err.contains(QStringLiteral("already exists")));

        QFile source(dir.filePath(QStringLiteral("教案.txt")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("text");
        source.close();
        const QStringList login{QStringLiteral("--library"), lib, QStringLiteral("--user"), QStringLiteral("admin"),
                                QStringLiteral("--password-stdin")};
        const Run add = run(login + QStringList{QStringLiteral("add"), QStringLiteral("--kind"), QStringLiteral("2"),
                                                source.fileName()},
                            "s3cret\n");
        QCOMPARE(add.code, 0);
        // Standard error is no terminal here: no progress line.
        QVERIFY2(add.err.isEmpty(), qPrintable(add.err));
        QCOMPARE(add.out, QStringLiteral("added\t%1\nadded 1, replaced 0, skipped 0, failed 0\n").arg(source.fileName()));

        const Run list = run(login + QStringList{QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("csv")},
                             "s3cret\n");
        QCOMPARE(list.code, 0);
        QVERIFY2(list.out.contains(QStringLiteral(",教案.txt,2,%1,admin,").arg(dir.path())), qPrintable(list.out));

        // The same password in capitals must be refused: the comparison is case-sensitive.
        const Run wrong = run(login + QStringList{QStringLiteral("list")}, "S3CRET\n");
        QCOMPARE(wrong.code, 1);
        QCOMPARE(wrong.err, QStringLiteral("lumoradb: login refused: wrong user name or password\n"));
    }

    void convertKeepsLibmdbDumpsOutOfItsOutput()
    {
        // A damaged property block: libmdb dumps its bytes to standard output while it reads.
        QFile fixture(QStringLiteral(ACCESS_TEST_DATA "/DateTestDatabase.mdb"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QByteArray bytes = fixture.readAll();
        // Confirms the byte about to be changed. If the fixture were replaced, the test would stop
        // here instead of damaging some other place. The change is made to a copy in memory, so
        // the fixture file stays intact.
        QCOMPARE(bytes.at(0x11880), char(82));
        bytes[0x11880] = char(45);
        QTemporaryDir dir;
        QFile old(dir.filePath(QStringLiteral("Data.mdb")));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(bytes) == bytes.size());
        old.close();
        const Run r = run({QStringLiteral("convert"), old.fileName(), QStringLiteral("--user"), QStringLiteral("admin"),
                           QStringLiteral("--password-stdin")},
                          "admin\n");
        // Failure is the expected result, as the fixture lacks the two tables named below. What
        // matters is that standard output stays empty and the reason arrives on standard error.
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.contains(QStringLiteral("缺少表 tblAttachment、tblUser")), qPrintable(r.err));
    }

    void helpAndUsage()
    {
        const Run help = run({QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.startsWith(QStringLiteral("Usage: lumoradb COMMAND")));
        const Run bad = run({QStringLiteral("add"), QStringLiteral("--kind")});
        // Wrong usage gives 2, while commands that are well formed but fail give 1 in the other
        // tests.
        QCOMPARE(bad.code, 2);
        QVERIFY(bad.out.isEmpty());
        QCOMPARE(bad.err, QStringLiteral("lumoradb: option --kind needs a value\nTry 'lumoradb --help'.\n"));
    }

    // init cut off anywhere leaves no library or a whole one; a half-made one from an older
    // version is reported as such, with what to do, by init and by every other command.
    void initIsAllOrNothing()
    {
        QTemporaryDir dir;
        // The seed is printed on failure so that the same series of delays can be tried again,
        // though process timing still varies.
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        for (int round = 0; round < 12; ++round) {
            const QString lib = dir.filePath(QStringLiteral("lib%1").arg(round));
            QProcess p;
            p.start(QStringLiteral(LUMORADB_PROGRAM), {QStringLiteral("init"), QStringLiteral("--password-stdin"), lib});
            QVERIFY(p.waitForStarted());
            p.write("pw\n");
            p.closeWriteChannel();
            // Waits 0 to 249 ms, so that over the rounds the kill can land at different stages of
            // init, or after its end.
            QTest::qWait(int(random.bounded(250)));
            // On Unix this is SIGKILL, which the program can't catch, so it has no chance to tidy
            // up.
            p.kill();
            p.waitForFinished();
            // No database file counts as nothing left behind, which is allowed. If the file is
            // there, a login and a list must work, as they would after an undisturbed init.
            if (!QFile::exists(lib + QStringLiteral("/Data.mdb")))
                continue;
            const Run list = run({QStringLiteral("--library"), lib, QStringLiteral("--user"), QStringLiteral("admin"),
                                  QStringLiteral("--password-stdin"), QStringLiteral("list")},
                                 "pw\n");
            // The error text is filled in last, so a percent sequence inside it can't be taken for
            // a placeholder.
            QVERIFY2(list.code == 0, qPrintable(QStringLiteral("seed %1, round %2: %3").arg(seed).arg(round).arg(list.err)));
        }

        const QString half = dir.filePath(QStringLiteral("half"));
        QVERIFY(QDir().mkpath(half));
        {
            const QString name = QStringLiteral("half-made");
            {
                // The inner block makes `db` go out of scope before removeDatabase(), which must
                // not be called while a QSqlDatabase object still uses the connection.
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(half + QStringLiteral("/Data.mdb"));
                QVERIFY(db.open());
                // A valid SQLite file with just one table, and that with a single column, plays
                // the half-made library.
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE tblAttachment (ID INTEGER PRIMARY KEY)")));
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        const Run list = run({QStringLiteral("--library"), half, QStringLiteral("--user"), QStringLiteral("admin"),
                              QStringLiteral("--password-stdin"), QStringLiteral("list")},
                             "pw\n");
        QCOMPARE(list.code, 1);
        QVERIFY2(list.err.contains(QStringLiteral("不完整")) && list.err.contains(QStringLiteral("请删除这个文件")),
                 qPrintable(list.err));
        const Run init = run({QStringLiteral("init"), QStringLiteral("--password-stdin"), half}, "pw\n");
        QCOMPARE(init.code, 1);
        QVERIFY2(init.err.contains(QStringLiteral("is an unfinished library")) && init.err.contains(QStringLiteral("Delete it")),
                 qPrintable(init.err));
        // Follows the advice in the message: once the file is deleted, init succeeds in the same
        // folder, which already exists.
        QVERIFY(QFile::remove(half + QStringLiteral("/Data.mdb")));
        QCOMPARE(run({QStringLiteral("init"), QStringLiteral("--password-stdin"), half}, "pw\n").code, 0);
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The .moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLumoraDbProcess)
#include "test_lumoradb_process.moc"
