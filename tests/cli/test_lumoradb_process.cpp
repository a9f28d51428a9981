#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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

private Q_SLOTS:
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
