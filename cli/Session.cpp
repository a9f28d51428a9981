/*
 * Prepares the AppState values and the shared connection that a library command works with. A
 * command first opens the library, then logs in with the name that Run stored under login-user,
 * then has its level checked. The order matters: the login works on the library just opened, and
 * the level check reads the UserLevel that the login stored. Refusals leave as exceptions,
 * UsageError for a wrong or incomplete command line and LumoraError for the rest.
 */
#include "Session.h"

#include "Accounts.h"
#include "CliCommon.h"
#include "LibraryStore.h"
#include "ServerLibrary.h"
#include "clsCurrentDb.h"
#include "AppState.h"

#include <QDir>
#include <QFileInfo>


namespace lumoradb {

void OpenLibrary(const ParsedArgs& args, clsCurrentDb::Open open)
{
    QString file;
    if (args.has(QStringLiteral("library")) && IsServerLocation(args.value(QStringLiteral("library")))) {
        auto db = std::make_unique<clsCurrentDb>(args.value(QStringLiteral("library")));
        // A location that names no user is connected by the account's login, which finds the store.
        if (!LogsInAsAccount(db->databaseFile()))
            AppState.AttachmentPath = ServerStoreFolder(*db);
        // The store folder is read from db above, because this move leaves db empty.
        SetCurrentDb(std::move(db));
        return;
    }
    if (args.has(QStringLiteral("library"))) {
        const QString given = args.value(QStringLiteral("library"));
        const QFileInfo info(given);
        // A folder stands for the Data.mdb in it: /lib becomes /lib/Data.mdb. A path that does not
        // exist is no folder, so it is taken as a file and refused by the next check.
        file = info.isDir() ? QDir(given).absoluteFilePath(QStringLiteral("Data.mdb")) : info.absoluteFilePath();
        if (!QFileInfo(file).isFile())
            throw LumoraError(QStringLiteral("no library at %1").arg(file));
        AppState.AttachmentPath = QFileInfo(file).absolutePath() + QStringLiteral("/Attachment/");
        LibraryStore::MakeStoreFolderOf(file);
    } else {
        // The seam in place answers the location question with an empty text: nothing is asked.
        file = ResolveDatabasePath();
        if (file.isEmpty())
            throw UsageError{QStringLiteral("the program's settings name no library; give --library PATH")};
    }
    SetCurrentDb(std::make_unique<clsCurrentDb>(file, open));
}

LoginCredentials ReadLoginCredentials(const ParsedArgs& args, CliIo& io)
{
    const QString name = args.value(QStringLiteral("login-user"));
    if (name.isEmpty())
        throw UsageError{QStringLiteral("give the account to log in as with --user NAME")};
    // Optional, so that missing input and an empty line stay apart: only the first is refused
    // here, while an empty password goes on to the login.
    std::optional<QString> password;
    if (args.has(QStringLiteral("password-stdin"))) {
        password = io.readLine();
        if (!password)
            throw LumoraError(QStringLiteral("no password on standard input"));
    } else {
        password = io.readSecret(QStringLiteral("Password for %1: ").arg(name));
        if (!password)
            throw UsageError{QStringLiteral("no terminal to ask for the password; use --password-stdin")};
    }
    return {name, *password};
}

LoginCredentials LogIn(const ParsedArgs& args, CliIo& io, bool keepConnection)
{
    LoginCredentials credentials = ReadLoginCredentials(args, io);
    const QString& name = credentials.name;
    const QString& password = credentials.password;
    const LoginOutcome outcome = LogInToLibrary(name, password, keepConnection);
    // Tested before the general refusal below, which would otherwise hide that the name itself is
    // ambiguous.
    if (!outcome.ok && outcome.sharedBy > 1)
        throw LumoraError(QStringLiteral("login refused: %1 accounts in this library share the name %2 (it was made "
                                         "before names were checked together), and a login needs exactly one; a "
                                         "super administrator must remove the others (lumoradb users list, users remove)")
                              .arg(outcome.sharedBy)
                              .arg(name));
    if (!outcome.ok)
        throw LumoraError(QStringLiteral("login refused: wrong user name or password"));
    if (!outcome.rewriteError.isEmpty())
        io.err(QStringLiteral("lumoradb: the password of %1 could not be stored in the hash form: %2\n")
                   .arg(name, outcome.rewriteError));
    AppState.LoggedIn = true;
    AppState.UserName = name;
    AppState.UserLevel = outcome.userLevel;
    return credentials;
}

void RequireLevel(int highestLevel, const QString& what)
{
    bool ok = false;
    const int level = AppState.UserLevel.toInt(&ok);
    // Lower numbers carry more rights: with highestLevel 2, levels 1 and 2 pass and 3 is refused.
    // Text that is no number, or a value below 1, is refused as well.
    if (!ok || level < 1 || level > highestLevel)
        throw LumoraError(QStringLiteral("the account %1 (level %2) may not %3")
                              .arg(AppState.UserName, AppState.UserLevel, what));
}

} // namespace lumoradb
