/*
 * Lists the accounts of a library, adds and removes them and sets their passwords, on behalf of a
 * level-1 account. RunUsers settles subcommand, name, level and format from the command line
 * alone, then opens the library and logs in, so a usage error costs no password prompt. Results go
 * to standard output, failures and warnings to standard error. Several accounts can share one
 * name, and both removal and password change tell the user when that is so.
 */
#include "CliCommands.h"

#include "Accounts.h"
#include "CliDesktop.h"
#include "LibraryQueries.h"
#include "Output.h"
#include "Password.h"
#include "Session.h"
#include "clsCurrentDb.h"
#include "AppState.h"

namespace lumoradb {

namespace {

// How users list names a stored password: "hash" as this program stores it, "plain" for a value
// of an older version that becomes a hash at the next login, "none" and "unusable" for values
// that refuse every login.
QString PasswordStateName(StoredPassword stored)
{
    // Unusable leaves the switch and shares the last return, so a value without a case of its own
    // is shown as unusable too.
    switch (stored) {
    case StoredPassword::Hash:
        return QStringLiteral("hash");
    case StoredPassword::Plain:
        return QStringLiteral("plain");
    case StoredPassword::None:
        return QStringLiteral("none");
    case StoredPassword::Unusable:
        break;
    }
    return QStringLiteral("unusable");
}

QString oneName(const ParsedArgs& args, const QString& sub)
{
    // The subcommand itself is the first word, so exactly one name makes two.
    if (args.positional.size() != 2)
        throw UsageError{QStringLiteral("users %1 needs exactly one account name").arg(sub)};
    return args.positional.at(1);
}

// The status is printed only on success, so callers that already know of a failure pass an empty
// one.
int finish(CliIo& io, const AccountResult& result, const QString& status, const QString& name)
{
    if (!result.ok()) {
        io.err(QStringLiteral("lumoradb: %1: %2\n").arg(name, result.message));
        return ExitFailed;
    }
    io.out(QStringLiteral("%1\t%2\n").arg(status, name));
    return ExitSuccess;
}

} // namespace

int RunUsers(const ParsedArgs& args, CliIo& io)
{
    const QString sub = args.positional.value(0);
    static const QStringList subs{QStringLiteral("list"), QStringLiteral("add"), QStringLiteral("remove"),
                                  QStringLiteral("passwd")};
    if (!subs.contains(sub))
        throw UsageError{sub.isEmpty() ? QStringLiteral("users needs list, add, remove or passwd")
                                       : QStringLiteral("unknown users command '%1'").arg(sub)};
    // Filled only for list; the list branch below relies on that when it reads *format.
    std::optional<OutputFormat> format;
    if (sub == QLatin1String("list")) {
        if (args.positional.size() != 1)
            throw UsageError{QStringLiteral("users list takes no arguments")};
        format = ParseOutputFormat(args.value(QStringLiteral("format"), QStringLiteral("table")));
        if (!format)
            throw UsageError{QStringLiteral("--format is table, csv or json")};
    }
    int level = 0;
    if (sub == QLatin1String("add")) {
        bool ok = false;
        level = args.value(QStringLiteral("level")).toInt(&ok);
        // A missing or non-numeric --level fails here, so AddAccount is called only with 1 to 3.
        if (!args.has(QStringLiteral("level")) || !ok || level < 1 || level > 3)
            throw UsageError{QStringLiteral("users add needs --level 1, 2 or 3")};
    }
    const QString name = sub == QLatin1String("list") ? QString() : oneName(args, sub);

    ScopedCliDesktop seam;
    OpenLibrary(args);
    LogIn(args, io);
    // Reads the level that LogIn has just stored, so it must come after it; level 1 alone passes.
    RequireLevel(1, QStringLiteral("manage accounts"));
    clsCurrentDb& db = CurrentDb();

    if (sub == QLatin1String("list")) {
        OutputTable table;
        table.keys = QStringList{QStringLiteral("name"), QStringLiteral("level"), QStringLiteral("levelName"),
                                 QStringLiteral("password")};
        QStringList unusable;
        // No value means that the library itself keeps the passwords, and each row is classified
        // by its Password field. An empty list is something else: the server keeps them and no
        // account lacks a login, so each row shows hash.
        const std::optional<QStringList> withoutLogin =
            ServerKeepsPasswords(db) ? std::optional<QStringList>(LibraryQueries::AccountsWithoutLogin(db)) : std::nullopt;
        RecordsetPtr rows = LibraryQueries::AllUsers(db);
        for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext()) {
            const int rowLevel = rows->Fields(QStringLiteral("UserLevel")).toInt();
            const QString rowName = rows->Fields(QStringLiteral("UserName")).toString();
            // The server keeps the verifier of a role that may log in, in the hash form.
            const StoredPassword stored =
                withoutLogin ? (withoutLogin->contains(rowName) ? StoredPassword::None : StoredPassword::Hash)
                         : ClassifyStoredPassword(rows->Fields(QStringLiteral("Password")));
            table.rows << QVariantList{rowName, rowLevel, LevelName(rowLevel), PasswordStateName(stored)};
            if (stored == StoredPassword::None || stored == StoredPassword::Unusable)
                unusable << rowName;
        }
        rows->Close();
        io.out(FormatOutput(table, *format));
        // Written to standard error, so that csv or json on standard output stays parseable.
        for (const QString& rowName : unusable)
            io.err(QStringLiteral("lumoradb: %1 cannot log in: the stored password is unusable; give it a new one "
                                  "with users passwd\n")
                       .arg(PrintableField(rowName)));
        return ExitSuccess;
    }
    if (sub == QLatin1String("add")) {
        // Refuse a taken name before asking for a password nobody will use.
        if (AccountNameInUse(db, name))
            return finish(io, {AccountStatus::NameInUse, AccountMessage(AccountStatus::NameInUse)}, QString(), name);
        const QString password = ReadNewPassword(args, io, name);
        return finish(io, AddAccount(db, name, password, level), QStringLiteral("added"), name);
    }
    // A library of an older version may hold several accounts of one name: say what that means.
    const int sharing = LibraryQueries::UsersByName(db, name)->RecordCount();
    if (sub == QLatin1String("remove")) {
        // A name that no account has is left to DeleteAccount to report, since no password prompt
        // has to be spared here.
        const int code = finish(io, DeleteAccount(db, name), QStringLiteral("removed"), name);
        if (code == ExitSuccess && sharing > 1)
            io.err(QStringLiteral("lumoradb: %1: removed one of %2 accounts of this name; %3 left\n")
                       .arg(name)
                       .arg(sharing)
                       .arg(sharing - 1));
        return code;
    }

    // Stops before the password prompt, since there would be no account to give the password to.
    if (sharing == 0)
        return finish(io, {AccountStatus::NoSuchUser, AccountMessage(AccountStatus::NoSuchUser, name)}, QString(), name);
    const QString password = ReadNewPassword(args, io, name);
    const int code = finish(io, ChangePassword(db, name, password), QStringLiteral("changed"), name);
    // The change itself succeeded, so a shared name only adds a warning and leaves the exit code
    // at success.
    if (code == ExitSuccess && sharing > 1)
        io.err(QStringLiteral("lumoradb: %1: changed for all %2 accounts of this name; none can log in until only "
                              "one is left (users remove)\n")
                   .arg(name)
                   .arg(sharing));
    return code;
}

} // namespace lumoradb
