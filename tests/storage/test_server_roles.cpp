/*
 * Checks that a PostgreSQL server itself, not the client, enforces what accounts of levels 1, 2
 * and 3 may do in a library. The tests change accounts through the library's own connection or
 * through the SQL functions, then act as an account's login role in a RoleSession and read the
 * outcome back over the library's connection. Most checks compare either a server message or one
 * value, and a refusal counts only with the expected wording. Each test builds its own
 * TestLibrary, since the accounts and roles it changes would otherwise carry over. One test also
 * makes a library without roles and upgrades it with the command line tool.
 */
#include "Accounts.h"
#include "LibraryCopy.h"
#include "LumoraDb.h"
#include "ServerLibrary.h"
#include "ServerRoles.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"

#include "../cli/ScriptedIo.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Read from the library's own settings row rather than through ServerRolePrefix, so the role names
// expected here rest on what is stored in the database.
QString rolePrefix()
{
    return CurrentDb()
        .OpenRecordset(QStringLiteral("SELECT Value FROM tblLibrary WHERE Name = 'RolePrefix'"))
        ->Fields(QStringLiteral("Value"))
        .toString();
}

// The library as an account's login role sees it: a plain connection of that role, as psql makes.
class RoleSession
{
public:
    // The connection's name is derived from the role, so sessions of different roles can be open
    // side by side, but one role can have only one session at a time. No password is handed over
    // here.
    RoleSession(const TestLibrary& lib, const QString& role)
        : m_name(QStringLiteral("role-") + role)
    {
        // A constructor cannot end a test the way QVERIFY does, so a refused connection stops the
        // whole run. The lookup passes false so that Qt does not try to open the connection again
        // and lastError() still tells of the first attempt.
        if (!ConnectAsRole(m_name, lib.databaseFile(), role))
            qFatal("cannot connect as %s: %s", qPrintable(role),
                   qPrintable(QSqlDatabase::database(m_name, false).lastError().text()));
    }
    // Qt wants no query alive on a connection that is removed. The methods below keep their
    // QSqlQuery local and return plain values, so nothing outlives them.
    ~RoleSession() { QSqlDatabase::removeDatabase(m_name); }

    // Runs one statement; gives the server's message when it is refused, empty when it ran.
    QString refusal(const QString& statement)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        return q.exec(statement) ? QString() : ServerMessage(q.lastError());
    }
    // First column of the first row. An error or an empty result ends the run, so this is for
    // statements that must answer; use refusal() where the server is expected to say no.
    QVariant value(const QString& statement)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        if (!q.exec(statement) || !q.next())
            qFatal("%s: %s", qPrintable(statement), qPrintable(q.lastError().text()));
        return q.value(0);
    }

private:
    QString m_name;
};

// Accounts of levels 2 and 3 beside the library's admin (level 1).
void addEditorAndReader()
{
    // The verifier is computed for the role's name, not the account's, so the prefix is needed
    // before the account exists. QCOMPARE in a helper leaves only the helper: after a failure here
    // the calling test goes on, though it is already marked as failed.
    const QString prefix = rolePrefix();
    QCOMPARE(AddServerAccount(CurrentDb(), QStringLiteral("Editor"), 2,
                              ScramVerifier(CurrentDb(), AccountRole(prefix, QStringLiteral("Editor")),
                                            QStringLiteral("pw2"))),
             ServerAccountStep::Done);
    // The two names differ in case on purpose: later checks address them as 'EDITOR' and 'Reader'
    // to show that case does not tell accounts apart.
    QCOMPARE(AddServerAccount(CurrentDb(), QStringLiteral("reader"), 3,
                              ScramVerifier(CurrentDb(), AccountRole(prefix, QStringLiteral("reader")),
                                            QStringLiteral("pw3"))),
             ServerAccountStep::Done);
}

// Needs no such account to exist: the name is computed from the prefix and the account's name, so
// it can also be asked for before an account is made or after it is removed.
QString roleOf(const QString& account)
{
    return AccountRole(rolePrefix(), account);
}

// The statement must name its result column Value. It runs on the library's connection and not as
// an account; some callers read pg_authid, which PostgreSQL shows to superusers only.
QVariant serverValue(const QString& statement, const QVariantList& values = {})
{
    return CurrentDb().OpenRecordset(statement, adOpenKeyset, adLockOptimistic, values)->Fields(QStringLiteral("Value"));
}

} // namespace

class TestServerRoles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What each level may and may not do, asked of the server itself.
    void levelsAreTheServersRights_data()
    {
        // Data functions run before the test body makes its library, so the rows may hold only
        // fixed text; anything that depends on the library's role prefix has to be filled in
        // later.
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("allowed");
        // It claims to be written by admin, yet the Editor may run it: a foreign name is no reason
        // for a refusal, the server puts the real one in its place.
        const QString item = QStringLiteral("INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName,"
                                            " CurrentUser) VALUES (2, 'a.txt', '/src', 'x.txt', 'admin')");
        const QString addAccount = QStringLiteral("SELECT lumora_add_account('mallory', 1, NULL)");
        // ID 1 is the admin's own row, so in the admin's case the account removes itself.
        const QString deleteAccount = QStringLiteral("SELECT lumora_delete_account(1)");
        const QString raise = QStringLiteral("UPDATE tblUser SET UserLevel = 1");
        // Thirteen statements for each of three accounts give 39 rows, and each row gets a fresh
        // library, so a permitted DELETE does not affect the next row.
        for (const char* account : {"reader", "Editor", "admin"}) {
            const QString a = QString::fromLatin1(account);
            // Levels 1 and 2 may change items, level 3 may only read them.
            const bool writer = a != QLatin1String("reader");
            QTest::addRow("%s reads items", account) << a << QStringLiteral("SELECT * FROM tblAttachment") << true;
            QTest::addRow("%s reads names and levels", account)
                << a << QStringLiteral("SELECT UserName, UserLevel FROM tblUser") << true;
            // Together with the row above this shows that the right to read tblUser is given by
            // column: the same table answers for names and levels and refuses Password, even to
            // level 1.
            QTest::addRow("%s reads no password", account) << a << QStringLiteral("SELECT Password FROM tblUser") << false;
            QTest::addRow("%s adds an item", account) << a << item << writer;
            QTest::addRow("%s removes items", account) << a << QStringLiteral("DELETE FROM tblAttachment") << writer;
            // Refused for writers too, so nobody can put an item in another's name after it was
            // stored.
            QTest::addRow("%s renames a row's writer", account)
                << a << QStringLiteral("UPDATE tblAttachment SET CurrentUser = 'admin'") << false;
            QTest::addRow("%s writes account rows", account) << a << raise << false;
            // The real prefix is not known yet, so LevelRole is given "@" and the test body swaps
            // the resulting "@_level1" for the library's own role. The name is quoted because a
            // role name need not be a plain identifier.
            QTest::addRow("%s joins level 1", account)
                << a << QStringLiteral("GRANT \"%1\" TO CURRENT_USER").arg(LevelRole(QStringLiteral("@"), 1)) << false;
            // Only level 1 passes here, although no account may write tblUser directly: the
            // function is the one way in.
            QTest::addRow("%s adds an account", account) << a << addAccount << (a == QLatin1String("admin"));
            QTest::addRow("%s deletes an account", account) << a << deleteAccount << (a == QLatin1String("admin"));
            QTest::addRow("%s drops a table", account) << a << QStringLiteral("DROP TABLE tblTrash") << false;
            QTest::addRow("%s empties a table", account) << a << QStringLiteral("TRUNCATE tblAttachment") << false;
            QTest::addRow("%s changes the settings", account)
                << a << QStringLiteral("UPDATE tblLibrary SET Value = '/elsewhere/'") << false;
        }
    }

    void levelsAreTheServersRights()
    {
        SERVER_ONLY();
        QFETCH(QString, account);
        QFETCH(QString, statement);
        QFETCH(bool, allowed);
        TestLibrary lib;
        addEditorAndReader();
        // A second account of level 1, so that deleting the admin row is not the last one's refusal.
        QCOMPARE(AddServerAccount(CurrentDb(), QStringLiteral("second"), 1, QString()), ServerAccountStep::Done);
        // Changes only the "joins level 1" rows; the other statements do not contain the
        // placeholder.
        statement.replace(QStringLiteral("@_level1"), LevelRole(rolePrefix(), 1));
        RoleSession session(lib, roleOf(account));
        const QString refusal = session.refusal(statement);
        // A statement can also fail through a typing error or a missing table. Requiring one of
        // the known refusals keeps such a failure from passing as a denied right. The fourth text
        // comes from the library's own account functions, the others from PostgreSQL.
        if (allowed)
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        else
            QVERIFY2(refusal.contains(QStringLiteral("permission denied")) ||
                         refusal.contains(QStringLiteral("must be owner")) ||
                         refusal.contains(QStringLiteral("must have admin option")) ||
                         refusal.contains(QStringLiteral("only an account of level 1")),
                     qPrintable(statement + QStringLiteral(": ") + refusal));
    }

    // A row is in its writer's name whatever the client sends; a removed item keeps its
    // importer's name and comes back with it.
    void rowsAreWrittenInTheWritersName()
    {
        SERVER_ONLY();
        TestLibrary lib;
        addEditorAndReader();
        RoleSession editor(lib, roleOf(QStringLiteral("Editor")));
        // The Editor sends 'admin' as the writer; the row read back below must say Editor.
        QCOMPARE(editor.refusal(QStringLiteral("INSERT INTO tblAttachment (tblFileKind, FileName, FolderName,"
                                               " SaveFileName, CurrentUser) VALUES (2, 'a.txt', '/src', 's1.txt', 'admin')")),
                 QString());
        QCOMPARE(serverValue(QStringLiteral("SELECT CurrentUser AS Value FROM tblAttachment WHERE SaveFileName = 's1.txt'")),
                 QVariant(QStringLiteral("Editor")));

        // Added over the library's connection, so this row really carries admin as its importer
        // and gives the Editor somebody else's item to remove.
        lib.addItem(3, QStringLiteral("b.png"), QStringLiteral("/src"), QStringLiteral("s2.png"), QStringLiteral("admin"));
        // One list serves as both target and source columns, because arg() fills every %1. It
        // carries CurrentUser along, which is what must survive the way to the trash and back.
        const QString columns = QStringLiteral("tblFileKind, FileName, FolderName, SaveFileName, CurrentUser, Date");
        // Removing is a copy followed by a delete, in this order, since the copy selects from the
        // row that the delete takes away. The statement claims 'reader' as the one who removed it.
        QCOMPARE(editor.refusal(QStringLiteral("INSERT INTO tblTrash (%1, TrashedBy) SELECT %1, 'reader' FROM tblAttachment"
                                               " WHERE SaveFileName = 's2.png'")
                                    .arg(columns)),
                 QString());
        QCOMPARE(editor.refusal(QStringLiteral("DELETE FROM tblAttachment WHERE SaveFileName = 's2.png'")), QString());
        // Both rules in one value: TrashedBy became the session's Editor despite the 'reader'
        // sent, while CurrentUser stayed admin. Without a WHERE clause this relies on the trash
        // holding just this one row.
        QCOMPARE(serverValue(QStringLiteral("SELECT TrashedBy || '/' || CurrentUser AS Value FROM tblTrash")),
                 QVariant(QStringLiteral("Editor/admin")));
        QCOMPARE(editor.refusal(QStringLiteral("INSERT INTO tblAttachment (%1) SELECT %1 FROM tblTrash"
                                               " WHERE SaveFileName = 's2.png'")
                                    .arg(columns)),
                 QString());
        // Unlike s1.txt, which the same role inserted and which was put in its own name, the row
        // coming back from the trash keeps admin.
        QCOMPARE(serverValue(QStringLiteral("SELECT CurrentUser AS Value FROM tblAttachment WHERE SaveFileName = 's2.png'")),
                 QVariant(QStringLiteral("admin")));
    }

    // Accounts change only through the functions of level 1: the last account of level 1 stays,
    // passwords arrive as verifiers only, and a removed account's role goes with it.
    void accountFunctionsKeepTheirRules()
    {
        SERVER_ONLY();
        TestLibrary lib;
        addEditorAndReader();
        RoleSession admin(lib, roleOf(QStringLiteral("admin")));
        // Looked up over the library's connection, because the function takes an ID and not a
        // name.
        const QVariant adminId = serverValue(QStringLiteral("SELECT ID AS Value FROM tblUser WHERE UserName = 'admin'"));
        // Broken account rules come back as a result word, not as an SQL error, so value() is used
        // here and refusal() would see nothing.
        QCOMPARE(admin.value(QStringLiteral("SELECT lumora_delete_account(%1)").arg(adminId.toLongLong())).toString(),
                 QStringLiteral("last_super_administrator"));
        QCOMPARE(admin.value(QStringLiteral("SELECT lumora_add_account('EDITOR', 3, NULL)")).toString(),
                 QStringLiteral("name_in_use"));
        // The login role is named by the prefix, a dot and the account's name, and PostgreSQL
        // keeps names to 63 bytes. Sixty letters and the dot leave two bytes for the prefix.
        QCOMPARE(admin.value(QStringLiteral("SELECT lumora_add_account('%1', 3, NULL)").arg(QString(60, QLatin1Char('n'))))
                     .toString(),
                 QStringLiteral("name_too_long"));
        // A password that is not a verifier is an SQL error instead of a result word, hence
        // refusal(); the message names the expected format.
        QVERIFY(admin.refusal(QStringLiteral("SELECT lumora_set_password('reader', 'plain text')"))
                    .contains(QStringLiteral("SCRAM-SHA-256")));

        const QString reader = roleOf(QStringLiteral("reader"));
        const QString verifier = ScramVerifier(CurrentDb(), reader, QStringLiteral("new one"));
        // The verifier can be put straight between the quotes, as its text is made of base64, '$'
        // and ':' and never holds a quote.
        QCOMPARE(admin.value(QStringLiteral("SELECT lumora_set_password('Reader', '%1')").arg(verifier)).toString(),
                 QStringLiteral("done"));
        // PostgreSQL stores a ready SCRAM verifier as it is, so the role's entry must equal the
        // text that was sent.
        QCOMPARE(serverValue(QStringLiteral("SELECT rolpassword AS Value FROM pg_authid WHERE rolname = ?"), {reader}),
                 QVariant(verifier));
        QVERIFY(verifier.startsWith(QStringLiteral("SCRAM-SHA-256$")));
        QVERIFY(!verifier.contains(QStringLiteral("new one")));

        const QVariant readerId = serverValue(QStringLiteral("SELECT ID AS Value FROM tblUser WHERE UserName = 'reader'"));
        QCOMPARE(admin.value(QStringLiteral("SELECT lumora_delete_account(%1)").arg(readerId.toLongLong())).toString(),
                 QStringLiteral("done"));
        // Both halves of the account are checked: the login role is gone from the server and the
        // row from tblUser.
        QCOMPARE(serverValue(QStringLiteral("SELECT count(*) AS Value FROM pg_roles WHERE rolname = ?"), {reader}).toInt(), 0);
        QCOMPARE(serverValue(QStringLiteral("SELECT count(*) AS Value FROM tblUser WHERE UserName = 'reader'")).toInt(), 0);

        // With a second account of level 1, the admin removes its own: the session's role loses
        // its login and its level at once, and its name can be given again.
        QCOMPARE(admin.value(QStringLiteral("SELECT lumora_add_account('second', 1, NULL)")).toString(),
                 QStringLiteral("done"));
        QCOMPARE(admin.value(QStringLiteral("SELECT lumora_delete_account(%1)").arg(adminId.toLongLong())).toString(),
                 QStringLiteral("done"));
        const QString adminRole = roleOf(QStringLiteral("admin"));
        // PostgreSQL does not drop the role of the running session, so unlike the reader's role
        // this one is still listed. The sum of its right to log in and its membership of the level
        // 3 role must be 0, meaning it has neither. The first value is the level's role, the
        // second the account's.
        QCOMPARE(serverValue(QStringLiteral("SELECT (rolcanlogin OR pg_has_role(rolname, ?, 'MEMBER'))::int AS Value"
                                            " FROM pg_roles WHERE rolname = ?"),
                             {LevelRole(rolePrefix(), 3), adminRole})
                     .toInt(),
                 0);
        // The admin's session is still open from before the removal, so this shows that the rights
        // end at once and not at the next login.
        QVERIFY(admin.refusal(QStringLiteral("SELECT * FROM tblAttachment")).contains(QStringLiteral("permission denied")));
        // The name is free although its old role was left behind; the account comes back with
        // level 2 instead of 1.
        QCOMPARE(AddServerAccount(CurrentDb(), QStringLiteral("admin"), 2, QString()), ServerAccountStep::Done);
        QCOMPARE(serverValue(QStringLiteral("SELECT pg_has_role(?, ?, 'MEMBER') AS Value"),
                             {adminRole, LevelRole(rolePrefix(), 2)})
                     .toBool(),
                 true);
    }

    // The account rules of the windows and the tool make, change and remove the login roles too.
    void accountsAreLoginRoles()
    {
        SERVER_ONLY();
        TestLibrary lib;
        // Computed before the account exists, so that the same name can be checked after adding
        // and again after deleting.
        const QString role = roleOf(QStringLiteral("Teacher"));
        const QString verifierOf = QStringLiteral("SELECT rolpassword AS Value FROM pg_authid WHERE rolname = ?");
        QVERIFY(AddAccount(CurrentDb(), QStringLiteral("Teacher"), QStringLiteral("pw"), 3).ok());
        QVERIFY(serverValue(QStringLiteral("SELECT pg_has_role(?, ?, 'MEMBER') AS Value"),
                            {role, LevelRole(rolePrefix(), 3)})
                    .toBool());
        const QString first = serverValue(verifierOf, {role}).toString();
        QVERIFY2(first.startsWith(QStringLiteral("SCRAM-SHA-256$")), qPrintable(first));
        // Addressed as 'teacher' although added as 'Teacher': the change must reach the same role.
        QVERIFY(ChangePassword(CurrentDb(), QStringLiteral("teacher"), QStringLiteral("new")).ok());
        // Still a verifier, and another one than before: without the comparison a call that
        // changed nothing would pass.
        const QString second = serverValue(verifierOf, {role}).toString();
        QVERIFY(second.startsWith(QStringLiteral("SCRAM-SHA-256$")) && second != first);

        // Only 24 characters, but each takes three bytes in UTF-8, 72 in all, which is more than
        // the 63 bytes of a PostgreSQL name. The limit therefore counts bytes, not characters.
        const AccountResult tooLong = AddAccount(CurrentDb(), QString(24, QChar(0x6559)), QStringLiteral("pw"), 3);
        QCOMPARE(tooLong.status, AccountStatus::NameTooLong);
        // A refused name must leave no account row behind.
        QCOMPARE(AccountNameInUse(CurrentDb(), QString(24, QChar(0x6559))), false);

        QVERIFY(DeleteAccount(CurrentDb(), QStringLiteral("Teacher")).ok());
        QCOMPARE(serverValue(QStringLiteral("SELECT count(*) AS Value FROM pg_roles WHERE rolname = ?"), {role}).toInt(), 0);
        // Teacher was of level 3 and is gone already, so admin is the only account of level 1 and
        // must stay.
        QCOMPARE(DeleteAccount(CurrentDb(), QStringLiteral("admin")).status, AccountStatus::LastSuperAdministrator);
    }

    // A builder that may not create roles makes the library as earlier versions did: no roles,
    // the tables its own, the account admin in tblUser.
    void builderWithoutTheRightToCreateRoles()
    {
        SERVER_ONLY();
        TestLibrary lib;
        // A database of its own, because this test needs one in which no library has been made
        // yet; lib serves for the folder of the store.
        const QString location = CreateTestDatabase();
        const QString database = location.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
        const QString builder = database + QStringLiteral(".builder"); // dropped with the database
        {
            clsCurrentDb super(location);
            // May log in but has no CREATEROLE, which is the case under test. The dot in the name
            // makes the quotes necessary.
            super.OpenRecordset(QStringLiteral("CREATE ROLE \"%1\" LOGIN").arg(builder));
            // As the owner of the database the builder can make its tables there without being a
            // superuser.
            super.OpenRecordset(QStringLiteral("ALTER DATABASE %1 OWNER TO \"%2\"").arg(database, builder));
            super.OpenRecordset(QStringLiteral("CREATE EXTENSION pg_trgm"));
        }
        QString asBuilder = location;
        asBuilder.replace(QStringLiteral("//postgres@"), QStringLiteral("//%1@").arg(builder));
        // False means that the library was made, but without roles; a failure would show in the
        // checks that follow. The last argument is stored as it is as the admin's password entry.
        QVERIFY(!CreateServerLibrary(asBuilder, lib.path(QStringLiteral("builder-store")), QStringLiteral("hash")));
        {
            clsCurrentDb made(asBuilder);
            QCOMPARE(ServerRolePrefix(made), QString());
            QCOMPARE(made.OpenRecordset(QStringLiteral("SELECT Password FROM tblUser WHERE UserName = 'admin'"))
                         ->Fields(QStringLiteral("Password"))
                         .toString(),
                     QStringLiteral("hash"));
            // DISTINCT folds equal owners into one, so the result equals a single name only if
            // every table has that owner.
            QCOMPARE(made.OpenRecordset(QStringLiteral("SELECT string_agg(DISTINCT tableowner, ',') AS Value"
                                                       " FROM pg_tables WHERE schemaname = current_schema()"))
                         ->Fields(QStringLiteral("Value"))
                         .toString(),
                     builder);
            // Accounts as earlier versions kept them: a password in the clear, others as hashes,
            // the only one of level 1 among them.
            made.OpenRecordset(QStringLiteral("UPDATE tblUser SET Password = 'pbkdf2-sha256$1000$AA==$AA='"));
            // Has to follow the UPDATE, which has no WHERE clause and would overwrite the clear
            // password of Plain as well.
            made.OpenRecordset(QStringLiteral(
                "INSERT INTO tblUser (UserID, UserName, Password, UserLevel) VALUES (2, 'Plain', 'pw-plain', 2),"
                " (3, 'hashed', 'pbkdf2-sha256$1000$AA==$AA=', 3)"));
        }
        // Opens a fresh connection at each call, and as the superuser, so it can read the table
        // both before and after its owner changes. A NULL would make the whole "name=password"
        // text NULL and string_agg would leave the account out, so it is shown as '-'.
        const auto passwords = [&] {
            clsCurrentDb db(location);
            return db.OpenRecordset(QStringLiteral("SELECT string_agg(UserName || '=' || coalesce(Password, '-'), ','"
                                                   " ORDER BY ID) AS Value FROM tblUser"))
                ->Fields(QStringLiteral("Value"))
                .toString();
        };
        const QString before = passwords();

        // A workstation cannot log in meanwhile: it is told the administrator's command and
        // writes nothing.
        SetCurrentDb(std::make_unique<clsCurrentDb>(asBuilder));
        // The login must end in a LumoraError, even though name and password are right. The
        // message has to hold the complete command, location included, so that it can be run as it
        // stands.
        try {
            LogInToLibrary(QStringLiteral("Plain"), QStringLiteral("pw-plain"));
            QFAIL("no refusal");
        } catch (const LumoraError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("lumoradb init --server ") + asBuilder), qPrintable(e.message()));
        }
        ReleaseCurrentDb();
        // The clear password is the one a login could have been tempted to convert; the comparison
        // shows that the refusal came before any write.
        QCOMPARE(passwords(), before);
        QVERIFY_THROWS_EXCEPTION(LumoraError, GiveServerLibraryRoles(asBuilder)); // it may not create roles yet
        QCOMPARE(passwords(), before);

        // The administrator's step: the roles, and a login role for every account.
        {
            clsCurrentDb super(location);
            // Only this right was lacking; from here on the same builder can do the upgrade
            // itself.
            super.OpenRecordset(QStringLiteral("ALTER ROLE \"%1\" CREATEROLE").arg(builder));
        }
        // Run as the tool runs it: the level 1 account, which could not log in, gets a password.
        ScriptedIo io;
        // Answers --password-stdin and becomes the password of admin, whose stored hash cannot be
        // turned into a SCRAM verifier.
        io.stdinLines << QStringLiteral("neu-新");
        QCOMPARE(lumoradb::Run({QStringLiteral("init"), QStringLiteral("--server"), asBuilder,
                                QStringLiteral("--password-stdin")},
                               io),
                 0);
        // Only 'hashed' is left to be given a password by hand: Plain's was in the clear, so a
        // verifier could be made from it, and admin got the one from standard input.
        QVERIFY2(io.stdoutText.endsWith(QStringLiteral("users passwd NAME):\n  hashed\n")), qPrintable(io.stdoutText));
        {
            clsCurrentDb made(location);
            QCOMPARE(ServerRolePrefix(made), database);
            // Lists each login role as name=canlogin/start of password. The first 14 characters
            // are exactly "SCRAM-SHA-256$", which shows the kind of entry without its changing
            // salt. The builder shares the "database." prefix and is left out. The account Plain
            // appears as the role "plain", and hashed, without a password, cannot log in.
            QCOMPARE(made.OpenRecordset(QStringLiteral("SELECT string_agg(r.rolname || '=' || r.rolcanlogin::text || '/'"
                                                       " || coalesce(left(a.rolpassword, 14), ''), ',' ORDER BY r.rolname)"
                                                       " AS Value FROM pg_roles r JOIN pg_authid a ON a.oid = r.oid"
                                                       " WHERE starts_with(r.rolname, current_database() || '.')"
                                                       " AND r.rolname <> ?"),
                                        adOpenKeyset, adLockOptimistic, {builder})
                         ->Fields(QStringLiteral("Value"))
                         .toString(),
                     QStringLiteral("%1.admin=true/SCRAM-SHA-256$,%1.hashed=false/,%1.plain=true/SCRAM-SHA-256$").arg(database));
            // The same query gave the builder before the upgrade; now all tables belong to the
            // owner role.
            QCOMPARE(made.OpenRecordset(QStringLiteral("SELECT string_agg(DISTINCT tableowner, ',') AS Value"
                                                       " FROM pg_tables WHERE schemaname = current_schema()"))
                         ->Fields(QStringLiteral("Value"))
                         .toString(),
                     OwnerRole(database));
        }
        // All three entries are NULL now, also that of 'hashed': the passwords live in the
        // server's roles alone.
        QCOMPARE(passwords(), QStringLiteral("admin=-,Plain=-,hashed=-"));
        QVERIFY_THROWS_EXCEPTION(LumoraError, GiveServerLibraryRoles(asBuilder)); // once only
        // The database did not come with lib, so the test has to drop it itself.
        DropTestDatabase(location);
    }

    // No role a workstation uses owns anything; the owner cannot log in; every function that runs
    // with the owner's rights fixes its own search_path.
    void theOwnerIsNoWorkstationsRole()
    {
        SERVER_ONLY();
        TestLibrary lib;
        const QString prefix = rolePrefix();
        QCOMPARE(serverValue(QStringLiteral("SELECT string_agg(DISTINCT tableowner, ',') AS Value FROM pg_tables"
                                            " WHERE schemaname = current_schema()")),
                 QVariant(OwnerRole(prefix)));
        QCOMPARE(serverValue(QStringLiteral("SELECT rolcanlogin AS Value FROM pg_roles WHERE rolname = ?"),
                             {OwnerRole(prefix)})
                     .toBool(),
                 false);
        // pg_class holds indexes, sequences and views besides tables, so this reaches further than
        // the check of pg_tables above. The dot after the prefix limits it to the accounts' login
        // roles.
        QCOMPARE(serverValue(QStringLiteral("SELECT count(*) AS Value FROM pg_class c JOIN pg_roles r ON r.oid = c.relowner"
                                            " WHERE starts_with(r.rolname, ?)"),
                             {prefix + QLatin1Char('.')})
                     .toInt(),
                 0);
        // Keeps the next check from passing on nothing: with no such function at all, its count
        // would be 0 too.
        QVERIFY(serverValue(QStringLiteral("SELECT count(*) AS Value FROM pg_proc WHERE prosecdef")).toInt() > 0);
        // A function running with its owner's rights would otherwise look up names along the
        // caller's search_path, where the caller could place objects of its own. A function
        // without any settings has a NULL proconfig, unnest gives no rows for it, and so it is
        // counted as missing the setting.
        QCOMPARE(serverValue(QStringLiteral("SELECT count(*) AS Value FROM pg_proc WHERE prosecdef AND NOT EXISTS"
                                            " (SELECT 1 FROM unnest(proconfig) c WHERE c LIKE 'search_path=%')"))
                     .toInt(),
                 0);
    }
};

// No widget is used in these tests, so they run without a display.
QTEST_GUILESS_MAIN(TestServerRoles)
#include "test_server_roles.moc"
