#include "Accounts.h"
#include "ServerLibrary.h"
#include "ServerRoles.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QSqlError>
#include <QtTest>

namespace {

// What the server has written to its log so far.
QByteArray serverLog()
{
    QFile base(qEnvironmentVariable("LUMORA_TEST_SERVER") + QStringLiteral("/base"));
    if (!base.open(QIODevice::ReadOnly))
        qFatal("the test server names no folder");
    QFile log(QString::fromUtf8(base.readAll()).trimmed() + QStringLiteral("/server.log"));
    if (!log.open(QIODevice::ReadOnly))
        qFatal("cannot read the server's log");
    return log.readAll();
}

// Connects as `role` with `password`, as any client of the server would; gives the server's
// refusal, empty when it let the role in.
QString logInAs(const TestLibrary& lib, const QString& role, const QString& password)
{
    const QString name = QStringLiteral("login-") + role;
    const QString refusal = ConnectAsRole(name, lib.databaseFile(), role, password)
                                ? QString()
                                : ServerMessage(QSqlDatabase::database(name, false).lastError());
    QSqlDatabase::removeDatabase(name);
    return refusal;
}

} // namespace

// On a server that asks every account's role for its SCRAM-SHA-256 password.
class TestServerLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestOnServer())
            QSKIP("a server library's logins");
    }

    void passwordReachesServerOnlyAsVerifier()
    {
        TestLibrary lib;
        const QString first = QStringLiteral("Kreide-粉笔-4711");
        const QString second = QStringLiteral("Tafel-黑板-0815");
        // Everything this connection sends from here on is in the server's log.
        CurrentDb().OpenRecordset(QStringLiteral("SET log_statement = 'all'"));
        QVERIFY(AddAccount(CurrentDb(), QStringLiteral("Teacher"), first, LevelAdministrator).ok());
        QVERIFY(ChangePassword(CurrentDb(), QStringLiteral("Teacher"), second).ok());
        CurrentDb().OpenRecordset(QStringLiteral("RESET log_statement"));

        const QString role = AccountRole(ServerRolePrefix(CurrentDb()), QStringLiteral("Teacher"));
        QVERIFY(!role.isEmpty());
        QCOMPARE(logInAs(lib, role, second), QString());
        QVERIFY(logInAs(lib, role, first).contains(QStringLiteral("password authentication failed")));
        QVERIFY(!logInAs(lib, role, QString()).isEmpty());

        const QByteArray log = serverLog();
        QVERIFY(log.contains("lumora_add_account"));
        QVERIFY(log.contains("lumora_set_password"));
        QVERIFY(log.contains("SCRAM-SHA-256$"));
        QVERIFY(!log.contains(first.toUtf8()));
        QVERIFY(!log.contains(second.toUtf8()));
    }
};

QTEST_MAIN(TestServerLogin)
#include "test_server_login.moc"
