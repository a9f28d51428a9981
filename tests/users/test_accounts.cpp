/*
 * Calls the account functions through CurrentDb() and checks both the returned result and what the
 * library holds afterwards. A test that needs accounts first builds a TestLibrary, which starts
 * with one account, adds users to it and then calls the function under test. Refusals come back as
 * a status with a message, while a save the database refuses arrives as a LumoraError. The data
 * functions run before their test and supply its rows, so each row gets a fresh library. The last
 * test needs a PostgreSQL server and plants a trigger there.
 */
#include "Accounts.h"
#include "LibraryQueries.h"
#include "Password.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// The account rules as the command-line tool calls them, without a window.
class TestAccounts : public QObject
{
    Q_OBJECT

    QVariant stored(const QString& name) { return StoredSecretOf(name); }

private Q_SLOTS:
    // A refused login derives a key once whether or not there was a hash to check, so that its
    // time does not tell which names exist.
    void refusedLoginAlwaysDerives_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<quint64>("iterations");
        QTest::newRow("unknown name") << QStringLiteral("nobody") << QStringLiteral("secret") << quint64(kPasswordIterations);
        QTest::newRow("empty name") << QString() << QStringLiteral("secret") << quint64(kPasswordIterations);
        // The typed password is the right one for both rows, so this refusal comes from the name
        // matching two accounts, not from a mismatch.
        QTest::newRow("name on two rows") << QStringLiteral("twice") << QStringLiteral("pw") << quint64(kPasswordIterations);
        QTest::newRow("Null password") << QStringLiteral("nulled") << QStringLiteral("pw") << quint64(kPasswordIterations);
        // The stored value is the text pw and carries no iteration count of its own, so the
        // refusal is expected to cost the default count.
        QTest::newRow("wrong plain password") << QStringLiteral("plain") << QStringLiteral("wrong")
                                              << quint64(kPasswordIterations);
        QTest::newRow("wrong password, stored hash") << QStringLiteral("hashed") << QStringLiteral("wrong")
                                                     << quint64(1000); // the count of its stored value
    }
    void refusedLoginAlwaysDerives()
    {
        LIBRARY_KEEPS_PASSWORDS();
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(quint64, iterations);
        TestLibrary lib;
        // The two names differ only in letter case, which makes a lookup of "twice" find both
        // rows.
        lib.addUser(QStringLiteral("twice"), QStringLiteral("pw"), 3);
        lib.addUser(QStringLiteral("TWICE"), QStringLiteral("pw"), 3);
        lib.addUser(QStringLiteral("hashed"), QStringLiteral("pw"), 3);
        // Written with SQL because addUser stores a hash: the row "hashed" costs 1000 iterations
        // when checked. A Null and a plain text password can only be had here by going round it.
        CurrentDb().OpenRecordset(QStringLiteral("INSERT INTO tblUser (UserID, UserName, Password, UserLevel)"
                                                 " VALUES (3, 'nulled', NULL, 3), (3, 'plain', 'pw', 3)"));
        // The counter is a running total. Reading it after the accounts are in place keeps any
        // derivation done for them out of the difference.
        const quint64 before = PasswordIterationsDerived();
        QVERIFY(!CheckLogin(CurrentDb(), name, typed).ok);
        QCOMPARE(PasswordIterationsDerived() - before, iterations);
    }

    void levelNames()
    {
        QCOMPARE(LevelFromName(QStringLiteral("超级管理员")), 1);
        QCOMPARE(LevelFromName(QStringLiteral("管理员")), 2);
        QCOMPARE(LevelFromName(QStringLiteral("普通用户")), 3);
        // Blanks are not trimmed and a level number is not taken for a name. The result 0 lies
        // outside 1 to 3, so AddAccount refuses it as InvalidLevel if it is passed on.
        for (const QString& text : {QStringLiteral("管理员 "), QStringLiteral(" 管理员"), QStringLiteral("1"), QString()})
            QCOMPARE(LevelFromName(text), 0);
        QCOMPARE(LevelName(2), QStringLiteral("管理员"));
        // A number without a level gives an empty text, the counterpart of the 0 above.
        QCOMPARE(LevelName(4), QString());
    }

    void addRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString required = QStringLiteral("必填项,不允许为空!");
        // Each row breaks one rule and keeps the other values valid, so the status points to that
        // rule alone. The levels 0 and 4 are the nearest values on either side of the valid range.
        QTest::newRow("empty name") << "" << "pw" << 3 << int(AccountStatus::EmptyName) << required;
        QTest::newRow("empty password") << "u" << "" << 3 << int(AccountStatus::EmptyPassword) << required;
        QTest::newRow("level 0") << "u" << "pw" << 0 << int(AccountStatus::InvalidLevel)
                                 << QStringLiteral("请选择合法的职位!");
        QTest::newRow("level 4") << "u" << "pw" << 4 << int(AccountStatus::InvalidLevel)
                                 << QStringLiteral("请选择合法的职位!");
        // The library's own account is "admin"; the capital letter shows that names are compared
        // without regard to case.
        QTest::newRow("name in use") << "Admin" << "pw" << 3 << int(AccountStatus::NameInUse)
                                     << QStringLiteral("库里已经有改用名,请输入新的用户名称!");
    }

    void addRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(int, level);
        QFETCH(int, status);
        QFETCH(QString, message);
        TestLibrary lib;
        const AccountResult result = AddAccount(CurrentDb(), name, password, level);
        QCOMPARE(int(result.status), status);
        QCOMPARE(result.message, message);
        // The library began with one account, so a count of 1 means that the refused call added no
        // row.
        QCOMPARE(LibraryQueries::AllUsers(CurrentDb())->RecordCount(), 1);
    }

    void deleteAndChangePassword()
    {
        TestLibrary lib;
        lib.addUser(QStringLiteral("clerk"), QStringLiteral("old"), 3);

        // The clerk has level 3, which leaves admin as the one account of level 1. The upper case
        // spelling must find it all the same.
        AccountResult last = DeleteAccount(CurrentDb(), QStringLiteral("ADMIN"));
        QCOMPARE(last.status, AccountStatus::LastSuperAdministrator);
        QCOMPARE(last.message, QStringLiteral("不能删除唯一一个超级管理员!"));

        // Read before the refused change, so that the comparison below shows the secret untouched
        // and not merely still present.
        const QVariant before = stored(QStringLiteral("clerk"));
        AccountResult empty = ChangePassword(CurrentDb(), QStringLiteral("clerk"), QString());
        QCOMPARE(empty.status, AccountStatus::EmptyPassword);
        QCOMPARE(stored(QStringLiteral("clerk")), before);

        // The new password is set under another spelling of the name and then checked under the
        // stored one. The old password must stop working at the same time.
        QVERIFY(ChangePassword(CurrentDb(), QStringLiteral("Clerk"), QStringLiteral("new")).ok());
        QVERIFY(IsStoredSecret(stored(QStringLiteral("clerk"))));
        QVERIFY(CheckLogin(CurrentDb(), QStringLiteral("clerk"), QStringLiteral("new")).ok);
        QVERIFY(!CheckLogin(CurrentDb(), QStringLiteral("clerk"), QStringLiteral("old")).ok);

        QVERIFY(DeleteAccount(CurrentDb(), QStringLiteral("clerk")).ok());
        // The same call repeated: the first removed the row, so this one reports the missing user,
        // with the name as it was passed in the message.
        const AccountResult gone = DeleteAccount(CurrentDb(), QStringLiteral("clerk"));
        QCOMPARE(gone.status, AccountStatus::NoSuchUser);
        QCOMPARE(gone.message, QStringLiteral("用户:clerk已不存在,可能已在其他工作站上被删除!"));
        QCOMPARE(ChangePassword(CurrentDb(), QStringLiteral("clerk"), QStringLiteral("x")).status,
                 AccountStatus::NoSuchUser);
    }

    // A name an older library holds on two rows gets its new password on both or on neither:
    // a server that refuses the second row's save leaves the first as it was.
    void passwordOfSeveralRowsChangesInOneStep()
    {
        // The refusal is produced by a PL/pgSQL trigger, so this test needs a PostgreSQL server.
        SERVER_ONLY();
        TestLibrary lib;
        // A library whose levels the program keeps, as one made by a role that may not create
        // roles: where the server keeps them, it holds one role per name.
        CurrentDb().OpenRecordset(QStringLiteral("DELETE FROM tblLibrary WHERE Name = 'RolePrefix'"));
        lib.addUser(QStringLiteral("clerk"), QStringLiteral("old"), 3);
        lib.addUser(QStringLiteral("CLERK"), QStringLiteral("old"), 3);
        const RecordsetPtr rows = LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("clerk"));
        QCOMPARE(rows->RecordCount(), 2);
        // Kept from before the change, as the value the first row must still have after the
        // failure.
        const QVariant first = rows->value(0, QStringLiteral("Password"));
        // The trigger raises its error for this ID alone. An update of the first row passes it, so
        // only undoing that update can bring back the old value.
        const qint64 second = rows->value(1, QStringLiteral("ID")).toLongLong();
        // Not through OpenRecordset, which drops the ";" inside the function's body.
        QSqlQuery plant(CurrentDb().connection());
        QVERIFY2(plant.exec(QStringLiteral(
                     "CREATE FUNCTION refuse_second() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                     " IF NEW.ID = %1 THEN RAISE EXCEPTION 'second row refused'; END IF; RETURN NEW; END $$")
                                .arg(second)),
                 qPrintable(plant.lastError().text()));
        QVERIFY2(plant.exec(QStringLiteral("CREATE TRIGGER refuse_second BEFORE UPDATE ON tblUser FOR EACH ROW "
                                           "EXECUTE FUNCTION refuse_second()")),
                 qPrintable(plant.lastError().text()));
        try {
            ChangePassword(CurrentDb(), QStringLiteral("clerk"), QStringLiteral("new"));
            // QFAIL marks the test as failed when the change goes through without an error.
            QFAIL("no error");
        } catch (const LumoraError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("second row refused")), qPrintable(e.message()));
        }
        // Read with a new query, because the record set above was loaded before the attempt and
        // would show the old value in either case.
        QCOMPARE(LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("clerk"))->value(0, QStringLiteral("Password")),
                 first);
        // With the trigger gone the same call must succeed, which shows that the failed attempt
        // left the connection usable.
        CurrentDb().OpenRecordset(QStringLiteral("DROP TRIGGER refuse_second ON tblUser"));
        QVERIFY(ChangePassword(CurrentDb(), QStringLiteral("clerk"), QStringLiteral("new")).ok());
        const RecordsetPtr changed = LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("clerk"));
        // Both rows are checked against the new password by derivation, so the test does not
        // depend on the two stored texts being equal.
        for (int row = 0; row < 2; ++row)
            QVERIFY(VerifyPassword(QStringLiteral("new"), changed->value(row, QStringLiteral("Password"))).match);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestAccounts)
#include "test_accounts.moc"
