#pragma once

#include <QString>

#include <optional>
#include <QtGlobal>

class clsCurrentDb;

// The account rules shared by the login window, the user management window and the
// command-line tool. No widgets here: callers show the returned messages themselves.

// Level codes of tblUser.UserLevel.
enum : int { LevelSuperAdministrator = 1, LevelAdministrator = 2, LevelUser = 3 };

// The level code of a level name, compared exactly ("超级管理员" 1, "管理员" 2, "普通用户" 3);
// 0 for any other text, blanks included.
int LevelFromName(const QString& text);
// The name of a level code; empty for a code outside 1..3.
QString LevelName(int level);

struct LoginOutcome
{
    bool ok = false;
    QString userLevel; // the row's UserLevel as text, when ok
    // A legacy plain password matched but its rewrite to the hash form could not be saved
    // (the login still succeeds); the engine's message.
    QString rewriteError;
    // Refused because this many accounts share the name (a library of an older version); 0
    // otherwise. The password is not checked against them.
    int sharedBy = 0;
};

// The login rule: exactly one account with this name (letter case ignored) whose stored
// password matches `password` exactly. A legacy plain password that matches is rewritten in
// the hash form. Database failures of the lookup throw LumoraError. Where the server keeps the
// passwords, the server decides, on a connection of the account's own that is closed again.
LoginOutcome CheckLogin(clsCurrentDb& db, const QString& name, const QString& password);

// Logs in to the shared library (CurrentDb). On a server library whose levels are the server's,
// the server checks the name and password: the library is then connected as the account's login
// role, which replaces the shared connection, and the store folder is found on it. Elsewhere
// CheckLogin decides. A connection that fails for another reason than the refused login throws
// LumoraError with its message. With `keepConnection` (an administrator's run that needs the
// rights of the user its location names), the server still checks the account, but the shared
// connection stays the location's own. A server library of an earlier version, whose levels only
// the program kept, is refused with the administrator's command that brings it over, unless
// `keepConnection`.
LoginOutcome LogInToLibrary(const QString& name, const QString& password, bool keepConnection = false);

// True when the server keeps the library's passwords (its levels are the server's): the account
// rows hold none, and LibraryQueries::AccountsWithoutLogin names those that cannot log in.
bool ServerKeepsPasswords(clsCurrentDb& db);

enum class AccountStatus {
    Ok,
    NameInUse,              // "库里已经有改用名,请输入新的用户名称!"
    InvalidLevel,           // "请选择合法的职位!"
    EmptyName,              // "必填项,不允许为空!"
    EmptyPassword,          // "必填项,不允许为空!"
    NoSuchUser,             // the account no longer exists (another workstation removed it)
    LastSuperAdministrator, // "不能删除唯一一个超级管理员!"
    NameTooLong,            // on a server: the name makes a login role longer than the server takes
};

struct AccountResult
{
    AccountStatus status = AccountStatus::Ok;
    QString message; // empty when ok; otherwise the text to show the user
    bool ok() const { return status == AccountStatus::Ok; }
};

// The message for a status ("" for Ok). `name` fills the NoSuchUser text.
QString AccountMessage(AccountStatus status, const QString& name = QString());

// True when some account has this name, compared as at login.
bool AccountNameInUse(clsCurrentDb& db, const QString& name);

// Adds an account: the name must be free and non-empty, the level 1..3, the password
// non-empty; the row gets UserID = UserLevel = level and Password = HashPassword(password).
AccountResult AddAccount(clsCurrentDb& db, const QString& name, const QString& password, int level);

// Whether an account row of this name may be deleted: the row keyed `userId` when one is given,
// else the first row of the name (an older library may hold one name twice, in other letter case
// and at other levels). NoSuchUser when there is no such row, LastSuperAdministrator when that
// row is of level 1 and the only one of level 1.
AccountResult CheckDeleteAccount(clsCurrentDb& db, const QString& name, std::optional<qint64> userId = {});
// Deletes the first row with that name, with the checks of CheckDeleteAccount made again in the
// same step as the delete.
AccountResult DeleteAccount(clsCurrentDb& db, const QString& name);
// Deletes the account row `userId` (of the name `name`, for the message) unless it is gone or is
// the only one of level 1, checked in the same step as the delete.
AccountResult DeleteAccountRow(clsCurrentDb& db, qint64 userId, const QString& name);

// The database file a new library in `folder` gets.
QString NewLibraryFile(const QString& folder);
// Creates a new library in `folder` whose account admin (level 1) has `adminPassword`; an
// existing library is never overwritten. Throws LumoraError for that, for an empty password
// and for what the file system refuses.
void CreateLibraryWithAdmin(const QString& folder, const QString& adminPassword);

// Stores HashPassword(newPassword) for every row with this name. An empty password is never
// stored: the stored one stays and EmptyPassword is returned.
AccountResult ChangePassword(clsCurrentDb& db, const QString& name, const QString& newPassword);
