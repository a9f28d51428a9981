/*
 * Checks logins and changes accounts, both for libraries that hold password hashes in their
 * account rows and for server libraries where an account is a login role. The role prefix chooses
 * between the two: when it is empty the stored value is checked here, otherwise a connection is
 * opened as the role and the server's answer counts. A login that replaces the shared connection
 * also sets the attachment folder in AppState. Account changes give back a status together with
 * the message for it.
 */
#include "Accounts.h"

#include <QDir>

#include "DatabaseEngine.h"
#include "LibraryQueries.h"
#include "Password.h"
#include "ServerLibrary.h"
#include "ServerRoles.h"
#include "clsCurrentDb.h"
#include "AppState.h"

// Tries the codes in order against LevelName, so the names stand in one place only. The level
// codes must stay contiguous for the loop to reach them all.
int LevelFromName(const QString& text)
{
    for (int level = LevelSuperAdministrator; level <= LevelUser; ++level)
        if (text == LevelName(level))
            return level;
    return 0;
}

QString LevelName(int level)
{
    switch (level) {
    case LevelSuperAdministrator:
        return QStringLiteral("超级管理员");
    case LevelAdministrator:
        return QStringLiteral("管理员");
    case LevelUser:
        return QStringLiteral("普通用户");
    default:
        return QString();
    }
}

namespace {
LoginOutcome serverLogin(const QString& location, const QString& prefix, const QString& name, const QString& password,
                         bool keepConnection);
}

LoginOutcome CheckLogin(clsCurrentDb& db, const QString& name, const QString& password)
{
    // The rows are not looked at in this case. With keepConnection true the second connection
    // closes on return, so db and the shared connection stay as they were.
    if (ServerKeepsPasswords(db))
        return serverLogin(db.databaseFile(), ServerRolePrefix(db), name, password, true);
    LoginOutcome outcome;
    RecordsetPtr rows = LibraryQueries::UsersByName(db, name);
    // Every refusal costs one derivation, whether or not a hash was there to check.
    if (rows->RecordCount() != 1) {
        // A name on several rows is refused as any other name, at the cost of one derivation; the
        // count is told without a password check, which would take a derivation per row and so
        // show in the time.
        if (rows->RecordCount() > 1)
            outcome.sharedBy = rows->RecordCount();
        rows->Close();
        DeriveForNothing(password);
        return outcome;
    }
    rows->MoveFirst();
    const QVariant stored = rows->Fields(QStringLiteral("Password"));
    const PasswordCheck check = VerifyPassword(password, stored);
    if (!check.match) {
        rows->Close();
        // VerifyPassword derives a key only for a value in the hash form. Plain, missing and
        // unusable values were settled without one, so the derivation is made up for here.
        if (ClassifyStoredPassword(stored) != StoredPassword::Hash)
            DeriveForNothing(password);
        return outcome;
    }
    if (check.legacy) {
        // The login has succeeded already; a rewrite that cannot be saved (another workstation
        // changed the row meanwhile) is retried at the next login.
        try {
            rows->setField(QStringLiteral("Password"), HashPassword(password));
            rows->Update();
        } catch (const LumoraError& e) {
            outcome.rewriteError = e.message();
        }
    }
    outcome.ok = true;
    outcome.userLevel = rows->Fields(QStringLiteral("UserLevel")).toString();
    rows->Close();
    return outcome;
}

namespace {
// The login of an account whose password the server checks, on the library at `location`.
LoginOutcome serverLogin(const QString& location, const QString& prefix, const QString& name, const QString& password,
                         bool keepConnection)
{
    // A name too long for a role is tried as a role no account has ("<prefix>."): the server
    // refuses it at the cost of any other refusal.
    const QString role = AccountRole(prefix, name);
    const ServerAccount account{role.isEmpty() ? prefix + QLatin1Char('.') : role, password};
    auto db = std::make_unique<clsCurrentDb>(location, account);
    if (!db->isOpen()) {
        // A connection that did not open has two meanings. If the server turned down this account,
        // the caller gets an ordinary refusal with ok false; anything else is thrown, so that it
        // is not taken for a wrong password.
        if (ServerRefusedAccount(location, account))
            return LoginOutcome{};
        throw LumoraError(db->openError());
    }
    LoginOutcome outcome;
    outcome.userLevel = LibraryQueries::SessionAccountLevel(*db);
    // The server accepted the role, but no level was found for it, so the login is refused
    // although the password was right. The shared connection has not been touched yet.
    if (outcome.userLevel.isEmpty())
        return outcome;
    if (!keepConnection) {
        // The folder must be read before the move: db is empty once its connection has been handed
        // to SetCurrentDb.
        AppState.AttachmentPath = ServerStoreFolder(*db);
        SetCurrentDb(std::move(db));
    }
    outcome.ok = true;
    return outcome;
}
} // namespace

bool ServerKeepsPasswords(clsCurrentDb& db)
{
    return !db.engine().rolePrefix(db).isEmpty();
}

LoginOutcome LogInToLibrary(const QString& name, const QString& password, bool keepConnection)
{
    clsCurrentDb& db = CurrentDb();
    if (!db.engine().hasServerAccounts())
        return CheckLogin(db, name, password);
    const QString location = db.databaseFile();
    const QString prefix = LogsInAsAccount(location) ? LoginRolePrefix(location) : ServerRolePrefix(db);
    if (prefix.isEmpty() && keepConnection)
        return CheckLogin(db, name, password);
    // A library of an earlier version, whose levels only the program kept, waits for the
    // administrator's step; nothing is written meanwhile.
    if (prefix.isEmpty())
        throw LumoraError(QStringLiteral("资料库 %1 由早期版本建成,它的账户还不是服务器上的角色,不能登录。"
                                         "请服务器管理员用能创建角色的数据库角色运行一次 lumoradb init --server %1,"
                                         "把账户交给服务器核对。")
                              .arg(location));
    // keepConnection counts only where the location does not log in as the account. With
    // LogsInAsAccount true the argument becomes false, and a successful login replaces the shared
    // connection even if the caller asked to keep it.
    return serverLogin(location, prefix, name, password, keepConnection && !LogsInAsAccount(location));
}

QString AccountMessage(AccountStatus status, const QString& name)
{
    switch (status) {
    case AccountStatus::Ok:
        return QString();
    case AccountStatus::NameInUse:
        return QStringLiteral("库里已经有改用名,请输入新的用户名称!");
    case AccountStatus::InvalidLevel:
        return QStringLiteral("请选择合法的职位!");
    case AccountStatus::EmptyName:
    case AccountStatus::EmptyPassword:
        return QStringLiteral("必填项,不允许为空!");
    case AccountStatus::NoSuchUser:
        return QStringLiteral("用户:") + name + QStringLiteral("已不存在,可能已在其他工作站上被删除!");
    case AccountStatus::LastSuperAdministrator:
        return QStringLiteral("不能删除唯一一个超级管理员!");
    case AccountStatus::NameTooLong:
        return QStringLiteral("用户名太长:服务器上的登录名(连同资料库的前缀)最多 63 个字节,请输入短一些的用户名!");
    }
    return QString();
}

namespace {
// The role prefix of a server library whose levels are the server's; empty otherwise.
QString serverRolePrefix(clsCurrentDb& db)
{
    return db.engine().rolePrefix(db);
}

AccountResult result(AccountStatus status, const QString& name = QString())
{
    return AccountResult{status, AccountMessage(status, name)};
}
} // namespace

bool AccountNameInUse(clsCurrentDb& db, const QString& name)
{
    return LibraryQueries::UsersByName(db, name)->RecordCount() > 0;
}

// The arguments are tested in the order name, password, level, so an empty name with level 7
// reports EmptyName. An empty password has to be stopped here because HashPassword would hash it
// like any other text.
AccountResult AddAccount(clsCurrentDb& db, const QString& name, const QString& password, int level)
{
    if (name.isEmpty())
        return result(AccountStatus::EmptyName);
    if (password.isEmpty())
        return result(AccountStatus::EmptyPassword);
    if (LevelName(level).isEmpty())
        return result(AccountStatus::InvalidLevel);
    QString verifier;
    // On a server library the name must also fit into a login role. AccountRole gives an empty
    // text when it does not, and the account is refused before anything is derived or added.
    // Elsewhere verifier stays empty.
    if (const QString prefix = serverRolePrefix(db); !prefix.isEmpty()) {
        const QString role = AccountRole(prefix, name);
        if (role.isEmpty())
            return result(AccountStatus::NameTooLong);
        verifier = ScramVerifier(db, role, password);
    }
    // The adding step itself answers whether the name is free, so a caller must be ready for
    // NameInUse even after AccountNameInUse gave false.
    switch (LibraryQueries::AddUserUnlessNameInUse(db, name, HashPassword(password), level, verifier)) {
    case LibraryQueries::AccountStep::NameInUse:
        return result(AccountStatus::NameInUse);
    case LibraryQueries::AccountStep::NameTooLong:
        return result(AccountStatus::NameTooLong);
    default:
        return result(AccountStatus::Ok);
    }
}

AccountResult CheckDeleteAccount(clsCurrentDb& db, const QString& name, std::optional<qint64> userId)
{
    RecordsetPtr rows = LibraryQueries::UsersByName(db, name);
    rows->MoveFirst();
    // Without userId the first row stands. Given rows "Li" (ID 4, level 1) and "li" (ID 9, level
    // 3), userId 9 moves on to the second, and the rule below then judges level 3 instead of level
    // 1. An ID that is not among the rows ends at EOF and so becomes NoSuchUser.
    while (userId && !rows->isEOF() && rows->Fields(QStringLiteral("ID")).toLongLong() != *userId)
        rows->MoveNext();
    if (rows->isEOF())
        return result(AccountStatus::NoSuchUser, name);
    if (rows->Fields(QStringLiteral("UserLevel")).toInt() == LevelSuperAdministrator &&
        LibraryQueries::SuperAdministratorCount(db) == 1)
        return result(AccountStatus::LastSuperAdministrator);
    return result(AccountStatus::Ok);
}

// Turns the name into the ID of its first row and deletes by that ID, so a second row with the
// same name in other letter case stays.
AccountResult DeleteAccount(clsCurrentDb& db, const QString& name)
{
    RecordsetPtr rows = LibraryQueries::UsersByName(db, name);
    if (rows->RecordCount() == 0)
        return result(AccountStatus::NoSuchUser, name);
    rows->MoveFirst();
    return DeleteAccountRow(db, rows->Fields(QStringLiteral("ID")).toLongLong(), name);
}

// This answer is the one that counts: after an Ok from CheckDeleteAccount the row may have gone or
// become the last of level 1. A step result other than Done or LastSuperAdministrator is reported
// as NoSuchUser.
AccountResult DeleteAccountRow(clsCurrentDb& db, qint64 userId, const QString& name)
{
    switch (LibraryQueries::DeleteUserUnlessLastSuperAdministrator(db, userId)) {
    case LibraryQueries::AccountStep::Done:
        return result(AccountStatus::Ok);
    case LibraryQueries::AccountStep::LastSuperAdministrator:
        return result(AccountStatus::LastSuperAdministrator);
    default:
        return result(AccountStatus::NoSuchUser, name);
    }
}

AccountResult ChangePassword(clsCurrentDb& db, const QString& name, const QString& newPassword)
{
    if (newPassword.isEmpty())
        return result(AccountStatus::EmptyPassword);
    const QString prefix = serverRolePrefix(db);
    // The role, and with it the verifier, is empty for a library without a prefix and for a name
    // that fits no role.
    const QString role = prefix.isEmpty() ? QString() : AccountRole(prefix, name);
    const QString verifier = role.isEmpty() ? QString() : ScramVerifier(db, role, newPassword);
    if (LibraryQueries::ChangeUserPassword(db, name, HashPassword(newPassword), verifier) ==
        LibraryQueries::AccountStep::NoSuchUser)
        return result(AccountStatus::NoSuchUser, name);
    return result(AccountStatus::Ok);
}

QString NewLibraryFile(const QString& folder)
{
    return QDir(folder).absoluteFilePath(QStringLiteral("Data.mdb"));
}

void CreateLibraryWithAdmin(const QString& folder, const QString& adminPassword)
{
    // Tested before hashing, since HashPassword gives a well-formed hash for an empty text too.
    if (adminPassword.isEmpty())
        throw LumoraError(QStringLiteral("an empty password is refused"));
    CreateLibrary(folder, HashPassword(adminPassword));
}
