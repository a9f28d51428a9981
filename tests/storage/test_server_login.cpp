#include "Accounts.h"
#include "ContentIndex.h"
#include "ContentIndexer.h"
#include "LumoraDb.h"
#include "ServerLibrary.h"
#include "ServerRoles.h"
#include "TestFiles.h"
#include "TestLibrary.h"
#include "UsrText.h"
#include "WriteTransaction.h"
#include "WindowFactory.h"
#include "clsCurrentDb.h"
#include "frmLogin.h"
#include "modDeclare.h"
#include "modIni.h"

#include "../cli/ScriptedIo.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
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

// The location of a workstation: it names no user, so that only an account's login connects.
QString workstationLocation(const TestLibrary& lib)
{
    return QString(lib.databaseFile()).replace(QStringLiteral("postgres@"), QString());
}

QString failure(int left)
{
    return QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有") + QString::number(left) +
           QStringLiteral("机会!");
}

struct ToolRun
{
    int code;
    QString out;
    QString err;
};

ToolRun tool(const QString& location, const QString& name, const QString& password,
             const QStringList& command = {QStringLiteral("list")})
{
    ScriptedIo io;
    io.stdinLines << password;
    const int code = lumoradb::Run(QStringList{QStringLiteral("--library"), location, QStringLiteral("--user"), name,
                                               QStringLiteral("--password-stdin")} +
                                       command,
                                   io);
    ReleaseCurrentDb();
    return {code, io.stdoutText, io.stderrText};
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

    // A workstation's location names no user: the window and the tool connect as the account's
    // own login role with the typed password, which the server checks; a wrong password and an
    // unknown name are refused alike, with the texts and the tries of any library.
    void accountsLogInAsThemselves_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("level");
        QTest::newRow("level 1") << QStringLiteral("Direktorin") << 1;
        QTest::newRow("level 2") << QStringLiteral("Lehrer-王") << 2;
        QTest::newRow("level 3") << QStringLiteral("Schüler") << 3;
    }
    void accountsLogInAsThemselves()
    {
        QFETCH(QString, name);
        QFETCH(int, level);
        const QString password = QStringLiteral("Kreide-%1-粉笔").arg(level);
        TestLibrary lib;
        lib.addUser(name, password, level);
        const QString role = AccountRole(ServerRolePrefix(CurrentDb()), name);
        const QString database = ParseServerLocation(lib.databaseFile()).database;
        // Every statement of every new connection to the library is in the server's log.
        CurrentDb().OpenRecordset(QStringLiteral("ALTER DATABASE %1 SET log_statement = 'all'").arg(database));
        const QString location = workstationLocation(lib);
        WriteIniValue(QStringLiteral("DataBaseFilePath"), location);
        ReleaseCurrentDb();
        ResetAppState();
        RegisterWindowFactory(WindowKind::Main, [](QWidget* parent) -> QWidget* { return new QWidget(parent); });

        {
            frmLogin login;
            login.show();
            QVERIFY(login.isVisible());
            QVERIFY2(lib.seam->questions.isEmpty(), qPrintable(lib.seam->messageTexts().join(QLatin1Char('|'))));
            const auto attempt = [&](const QString& typedName, const QString& typed) {
                login.findChild<UsrText*>(QStringLiteral("txtUser"))->setText(typedName);
                login.findChild<QLineEdit*>(QStringLiteral("txtPws"))->setText(typed);
                login.findChild<QPushButton*>(QStringLiteral("IsBOK"))->click();
            };
            attempt(name, password.toUpper());
            attempt(QStringLiteral("nobody"), password);
            QCOMPARE(lib.seam->messageTexts(), (QStringList{failure(9), failure(8)}));
            QCOMPARE(login.failedAttempts(), 2);
            QVERIFY(!AppState.LoggedIn);
            attempt(name.toLower(), password);
            QVERIFY(AppState.LoggedIn);
            QCOMPARE(AppState.UserLevel, QString::number(level));
            QCOMPARE(lib.seam->messageTexts().size(), 2);
            QCOMPARE(login.findChild<QLineEdit*>(QStringLiteral("txtPws"))->text(), QString());
            // The library is connected as the account itself, with its level and no more.
            QCOMPARE(CurrentDb()
                         .OpenRecordset(QStringLiteral("SELECT session_user::text AS Name"))
                         ->Fields(QStringLiteral("Name"))
                         .toString(),
                     role);
            QCOMPARE(AppState.AttachmentPath, lib.storeFolder());
        }
        ReleaseCurrentDb();

        const ToolRun refused = tool(location, name, password.toUpper());
        QCOMPARE(refused.code, 1);
        QCOMPARE(refused.err, QStringLiteral("lumoradb: login refused: wrong user name or password\n"));
        QCOMPARE(tool(location, QStringLiteral("nobody"), password).err, refused.err);
        const ToolRun listed = tool(location, name, password);
        QVERIFY2(listed.code == 0, qPrintable(listed.err));

        const QByteArray log = serverLog();
        QVERIFY(log.contains("SELECT session_user::text AS Name")); // the account's statements are logged
        QVERIFY(log.contains(role.toUtf8()));
        QVERIFY(!log.contains(password.toUtf8()));
        QVERIFY(!log.contains(password.toUpper().toUtf8()));
    }

    // The documents' text is read and stored by the workstation of any account, also of one that
    // may change no item, and found by every one.
    void everyLevelReadsTheDocumentsText_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("level 2") << 2;
        QTest::newRow("level 3") << 3;
    }
    void everyLevelReadsTheDocumentsText()
    {
        QFETCH(int, level);
        TestLibrary lib;
        const QString password = QStringLiteral("Kreide-粉笔");
        lib.addUser(QStringLiteral("Reader"), password, level);
        for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
            lib.addItem(2, name, QStringLiteral("/"), name, QStringLiteral("admin"), false);
            QVERIFY(WriteFileBytes(lib.storeFolder() + name, "Mitochondria " + name.toUtf8()));
        }
        const QString location = workstationLocation(lib);
        ReleaseCurrentDb();

        const ToolRun indexed = tool(location, QStringLiteral("Reader"), password, {QStringLiteral("index")});
        QVERIFY2(indexed.code == 0, qPrintable(indexed.err));
        QVERIFY2(indexed.out.contains(QStringLiteral("indexed 2, without text 0")), qPrintable(indexed.out));
        const ToolRun found = tool(location, QStringLiteral("Reader"), password,
                                   {QStringLiteral("list"), QStringLiteral("--text"), QStringLiteral("b.txt"),
                                    QStringLiteral("--format"), QStringLiteral("csv")});
        QVERIFY2(found.code == 0, qPrintable(found.err));
        QCOMPARE(found.out.count(QLatin1Char('\n')), 2);
        QVERIFY(found.out.contains(QStringLiteral("b.txt,b.txt")));
    }

    // The window's background reading connects as the account that logged in: the workstation's
    // location names no user.
    void backgroundReadingConnectsAsTheAccount()
    {
        TestLibrary lib;
        const QString password = QStringLiteral("Kreide-粉笔");
        lib.addUser(QStringLiteral("Reader"), password, 3);
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/"), QStringLiteral("a.txt"), QStringLiteral("admin"), false);
        QVERIFY(WriteFileBytes(lib.storeFolder() + QStringLiteral("a.txt"), "Mitochondria"));
        const QString role = AccountRole(ServerRolePrefix(CurrentDb()), QStringLiteral("Reader"));
        const clsCurrentDb db(workstationLocation(lib), ServerAccount{role, password});
        QVERIFY2(db.isOpen(), qPrintable(db.openError()));

        BackgroundIndexer background;
        background.request(db.databaseFile(), lib.storeFolder(), db.account());
        QTRY_VERIFY_WITH_TIMEOUT(!background.isRunning(), 60000);
        QCOMPARE(background.lastError(), QString());
        QCOMPARE(ContentIndex::IndexStatus(CurrentDb()).withText, 1);
    }

    // An account's connection that the server ended comes back as the same account at the next
    // step: a workstation holds no password of its own to fall back on.
    void accountConnectionComesBackAsItself()
    {
        TestLibrary lib;
        const QString password = QStringLiteral("Kreide-粉笔");
        lib.addUser(QStringLiteral("Teacher"), password, 2);
        const QString role = AccountRole(ServerRolePrefix(CurrentDb()), QStringLiteral("Teacher"));
        clsCurrentDb db(workstationLocation(lib), ServerAccount{role, password});
        QVERIFY2(db.isOpen(), qPrintable(db.openError()));
        const auto backend = [&db] {
            return db.OpenRecordset(QStringLiteral("SELECT pg_backend_pid() AS Pid, session_user::text AS Name"));
        };
        const qint64 before = backend()->Fields(QStringLiteral("Pid")).toLongLong();
        CurrentDb().OpenRecordset(QStringLiteral("SELECT pg_terminate_backend(?)"), adOpenKeyset, adLockOptimistic,
                                  {before});

        WriteTransaction step(db, WriteScope::Items);
        const RecordsetPtr after = backend();
        step.commit();
        QVERIFY(after->Fields(QStringLiteral("Pid")).toLongLong() != before);
        QCOMPARE(after->Fields(QStringLiteral("Name")).toString(), role);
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
