#include "QtDesktop.h"
#include "ScriptedDesktop.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

// The program ends with the shared connection still open: at once after the tenth failed login,
// or when the last window closes. Either way it must end cleanly.
namespace {

const char* const kChildOption = "--end-with-open-library";

// A run in short: the shared slot exists before the first connection is made, as in the
// program, where CurrentDb() is the first thing that touches the database.
int runChild(int argc, char* argv[], const QString& folder, const QString& how)
{
    QCoreApplication app(argc, argv);
    ReleaseCurrentDb();
    ScopedScriptedDesktop seam;
    seam->appPath = folder + QLatin1Char('/');
    CreateLibrary(folder, QStringLiteral("x"));
    if (CurrentDb().OpenRecordset(QStringLiteral("SELECT * FROM tblUser"))->RecordCount() != 1)
        return 3;
    if (how == QLatin1String("exit"))
        QtDesktop().exitProgram(0);
    return 0;
}

} // namespace

class TestExit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endsCleanlyWithTheLibraryOpen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("ended at once") << QStringLiteral("exit");
        QTest::newRow("last window closed") << QStringLiteral("return");
    }
    void endsCleanlyWithTheLibraryOpen()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildOption), dir.path(), how});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char* argv[])
{
    if (argc == 4 && std::strcmp(argv[1], kChildOption) == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication app(argc, argv);
    TestExit test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_exit.moc"
