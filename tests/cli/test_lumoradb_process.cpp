#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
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
        int code;
        QString out;
        QString err;
    };

    Run run(const QStringList& args, const QByteArray& input = QByteArray())
    {
        QProcess p;
        p.start(QStringLiteral(LUMORADB_PROGRAM), args);
        if (!p.waitForStarted())
            return {-1, QString(), p.errorString()};
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            return {-1, QString(), QStringLiteral("timed out")};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Reads what the terminal shows until `wanted` is among it or the child is done.
    static QByteArray readUntil(int master, QByteArray& seen, const QByteArray& wanted)
    {
        QDeadlineTimer guard(30000);
        while (!seen.contains(wanted) && !guard.hasExpired()) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break; // the child closed the terminal
            seen.append(buffer, n);
        }
        return seen;
    }

private Q_SLOTS:
    // The password is asked at the terminal with echo off: what is typed never shows.
    void passwordAtTheTerminalIsNotEchoed()
    {
        QTemporaryDir dir;
        const QString lib = dir.filePath(QStringLiteral("lib"));
        QCOMPARE(run({QStringLiteral("init"), QStringLiteral("--password-stdin"), lib}, "typed-secret\n").code, 0);

        const QByteArray program = QByteArrayLiteral(LUMORADB_PROGRAM);
        const QByteArray library = QFile::encodeName(lib);
        int master = -1;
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
        const bool haveAttrs = ::tcgetattr(master, &attrs) == 0;
        const bool echoOff = haveAttrs && !(attrs.c_lflag & ECHO);
        if (prompted)
            QCOMPARE(::write(master, "typed-secret\n", 13), ssize_t(13));
        readUntil(master, seen, "\x04never");
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        ::close(master);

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

        const Run wrong = run(login + QStringList{QStringLiteral("list")}, "S3CRET\n");
        QCOMPARE(wrong.code, 1);
        QCOMPARE(wrong.err, QStringLiteral("lumoradb: login refused: wrong user name or password\n"));
    }

    void helpAndUsage()
    {
        const Run help = run({QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.startsWith(QStringLiteral("Usage: lumoradb COMMAND")));
        const Run bad = run({QStringLiteral("add"), QStringLiteral("--kind")});
        QCOMPARE(bad.code, 2);
        QVERIFY(bad.out.isEmpty());
        QCOMPARE(bad.err, QStringLiteral("lumoradb: option --kind needs a value\nTry 'lumoradb --help'.\n"));
    }
};

QTEST_GUILESS_MAIN(TestLumoraDbProcess)
#include "test_lumoradb_process.moc"
