/*
 * Turns the words of a command line into one command's run and its exit code, and holds the code
 * behind init. Run reads the options before the command's name, finds the command among the
 * Command entries, parses the remaining words by that entry's option lists, merges both sets and
 * calls the entry's function. Commands report trouble by throwing, and Run turns the exceptions it
 * knows into a message on standard error and exit code 1 or 2. ReadNewPassword serves both init
 * and the users command, so that they refuse an empty password alike.
 */
#include "CliCommands.h"
#include "ServerRoles.h"

#include "Accounts.h"
#include "LibraryCopy.h"
#include "LibraryQueries.h"
#include "Password.h"
#include "ServerLibrary.h"
#include "clsCurrentDb.h"
#include "AppState.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace lumoradb {

namespace {

const char kToolHelp[] =
    "Usage: lumoradb COMMAND [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "Manages a Lumora library from the command line.\n"
    "\n"
    "Commands:\n"
    "%1"
    "\n"
    "Run 'lumoradb COMMAND --help' for the options of one command.\n"
    "Exit codes: 0 success, 1 a failure (some item failed, login refused, an error of the\n"
    "database or the file system), 2 wrong usage.\n";

const char kInitHelp[] =
    "Usage: lumoradb init [--password-stdin] DIR\n"
    "       lumoradb init [--password-stdin] --server URI --store DIR\n"
    "\n"
    "Creates a new, empty library in DIR: DIR/Data.mdb with the account 'admin' (level 1,\n"
    "超级管理员) and the store folder DIR/Attachment. An existing Data.mdb is never overwritten.\n"
    "\n"
    "With --server, the library goes into the empty PostgreSQL database named by URI\n"
    "(postgresql://[user@]host[:port]/dbname[?sslmode=...]): its tables, indexes and the account\n"
    "'admin'; DIR becomes its store folder, a shared folder that every workstation mounts, and\n"
    "gets the marker that names the library. A database that holds a library already is refused,\n"
    "unless the library's levels are not yet the server's (an earlier version made it): then\n"
    "its accounts become the server's roles, no --store is needed and nothing else changes.\n"
    "No password goes into the URI: libpq takes it from ~/.pgpass (or the file PGPASSFILE names),\n"
    "or the server authenticates by peer, Kerberos or certificate.\n"
    "\n"
    "The password of 'admin' is typed twice at the terminal, without echo. An empty password\n"
    "is refused.\n"
    "\n"
    "Options:\n"
    "  --password-stdin  read the password from the first line of standard input\n"
    "  --server URI      create the library on a PostgreSQL server\n"
    "  --store DIR       the store folder of a library on a server\n"
    "  --help            show this text\n";

// LUMORADB_LOGIN_HELP must stay a macro for a string literal: the compiler joins it to the text
// before it, which a variable would not allow.
const char kCopyHelp[] =
    "Usage: lumoradb copy [--store DIR] FROM TO\n"
    "\n"
    "Copies a whole library, its items and its accounts, from FROM to TO; either may be a\n"
    "Data.mdb (or its folder) or a PostgreSQL URI. Log in to FROM as a level-1 account\n"
    "(--user NAME). The stored files stay where they are: a library on a server uses FROM's\n"
    "store folder, or DIR with --store; a new Data.mdb uses the folder Attachment beside it, into\n"
    "which the files must then be moved. A TO that does not exist yet is created (a server's\n"
    "database must exist, empty); a TO that holds items is refused. The numbers of items and\n"
    "accounts are compared after the copy.\n"
    "\n" LUMORADB_LOGIN_HELP;

// The first inner list names the switches, the second the options that take a value; ParseArgs
// goes by them for the words after the command's name.
const Command kInit = {"init", "create a new library", kInitHelp, {{"password-stdin"}, {"server", "store"}}, RunInit};
const Command kCopy = {"copy", "copy a whole library to another place or engine", kCopyHelp,
                       {{"password-stdin"}, {"store", "user"}}, RunCopy};
const Command kConvert = {"convert", "convert a library of the old Windows program", kConvertHelp,
                          {{"password-stdin"}, {"to", "store", "code-page", "user"}}, RunConvert};
const Command kUsers = {"users", "manage the accounts (list, add, remove, passwd)", kUsersHelp,
                        {{"password-stdin"}, {"level", "format", "library", "user"}}, RunUsers};

// The lists cover all three subcommands together; RunTrash itself refuses --older-than outside
// empty and --format outside list.
const Command kTrash = {"trash", "the removed items (list, restore, empty)", kTrashHelp,
                        {{"password-stdin"}, {"older-than", "format", "library", "user"}}, RunTrash};

const Command kIndex = {"index", "read the documents' text for the content search", kIndexHelp,
                        {{"status", "password-stdin"}, {"library", "user"}}, RunIndex};

// The order here is the order in the help text. The pointers refer to constants that live as long
// as the program, so Run may keep one after the list is gone and compare it with &kInit.
QList<const Command*> allCommands()
{
    QList<const Command*> commands{&kInit};
    for (int i = 0; i < kLibraryCommandCount; ++i)
        commands << &kLibraryCommands[i];
    commands << &kUsers << &kConvert << &kCopy << &kTrash << &kIndex;
    return commands;
}

QString commandList()
{
    QString list;
    // Names are padded to 8 characters, so init gets four spaces before its summary and convert
    // one. A longer name is not cut but pushes its summary out of the column.
    for (const Command* c : allCommands())
        list += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(c->name).leftJustified(8), QString::fromUtf8(c->summary));
    return list;
}

// Options that every library command takes, also before the command's name.
const OptionSpec kGlobalOptions{{"password-stdin"}, {"library", "user"}};

} // namespace

// With --password-stdin one line is taken and nothing is repeated; at the terminal the password is
// asked for twice. The result is never empty and each refusal is thrown, so callers need no check
// of their own.
QString ReadNewPassword(const ParsedArgs& args, CliIo& io, const QString& whose)
{
    QString password;
    if (args.has(QStringLiteral("password-stdin"))) {
        const auto line = io.readLine();
        if (!line)
            throw LumoraError(QStringLiteral("no password for %1 on standard input").arg(whose));
        password = *line;
    } else {
        const auto first = io.readSecret(QStringLiteral("New password for %1: ").arg(whose));
        if (!first)
            throw UsageError{QStringLiteral("no terminal to ask for the password; use --password-stdin")};
        if (first->isEmpty())
            throw LumoraError(QStringLiteral("an empty password is refused"));
        const auto second = io.readSecret(QStringLiteral("Repeat the password: "));
        // A second prompt that yields no text is compared as an empty one, so it ends in the same
        // refusal as a mistyped repeat.
        if (CheckNewPassword(*first, second.value_or(QString())) != NewPasswordProblem::None)
            throw LumoraError(QStringLiteral("the two passwords differ"));
        password = *first;
    }
    if (password.isEmpty())
        throw LumoraError(QStringLiteral("an empty password is refused"));
    return password;
}

// There are three cases: a server library without roles gets them, a server database without a
// library gets a new one, and otherwise a folder gets a Data.mdb. In the two that create a
// library, the checks made here come before the password prompt, and nothing is created until the
// password has been read.
int RunInit(const ParsedArgs& args, CliIo& io)
{
    if (args.has(QStringLiteral("server")) || args.has(QStringLiteral("store"))) {
        const QString server = args.value(QStringLiteral("server"));
        const QString store = args.value(QStringLiteral("store"));
        if (!args.positional.isEmpty())
            throw UsageError{QStringLiteral("init --server takes no folder; the store folder goes after --store")};
        if (!IsServerLocation(server))
            throw UsageError{QStringLiteral("--server needs a postgresql:// location")};
        ParseServerLocation(server); // a password in it is refused before one is asked for
        if (LibraryExistsAt(server)) {
            // A library of an earlier version, whose levels only the program kept: its accounts
            // go over to the server's roles. Any other is never touched.
            clsCurrentDb existing(server);
            // An empty role prefix marks a library whose levels are not yet the server's; one with
            // a prefix is refused before anything changes.
            if (!ServerRolePrefix(existing).isEmpty())
                throw LumoraError(QStringLiteral("%1 already holds a library; a library is never overwritten").arg(server));
            QStringList withoutLogin = GiveServerLibraryRoles(server);
            // Without an account of level 1 that can log in, nobody could set the others'
            // passwords: the first of them gets one now.
            QStringList supers;
            RecordsetPtr rows = LibraryQueries::AllUsers(existing);
            for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
                if (rows->Fields(QStringLiteral("UserLevel")).toInt() == LevelSuperAdministrator)
                    supers << rows->Fields(QStringLiteral("UserName")).toString();
            rows->Close();
            // The test for an empty list must come first: all_of is true for an empty range, and
            // first() needs an element. With the level-1 accounts ann and bob both in
            // withoutLogin, ann gets a password; if bob can log in, nothing is asked.
            if (!supers.isEmpty() && std::all_of(supers.cbegin(), supers.cend(), [&](const QString& n) {
                    return withoutLogin.contains(n);
                })) {
                const QString password = ReadNewPassword(args, io, supers.first());
                const AccountResult set = ChangePassword(existing, supers.first(), password);
                if (!set.ok())
                    throw LumoraError(set.message);
                // This account can log in now, so it must not appear in the list printed below.
                withoutLogin.removeAll(supers.first());
            }
            io.out(QStringLiteral("the accounts of the library on %1 are now its server's roles\n").arg(server));
            if (!withoutLogin.isEmpty()) {
                io.out(QStringLiteral("these accounts cannot log in at the server until their password is set "
                                      "(lumoradb --library %1 users passwd NAME):\n")
                           .arg(server));
                for (const QString& name : withoutLogin)
                    io.out(QStringLiteral("  %1\n").arg(name));
            }
            return ExitSuccess;
        }
        if (store.isEmpty())
            throw UsageError{QStringLiteral("init --server needs --store DIR")};
        const QString password = ReadNewPassword(args, io, QStringLiteral("admin"));
        const bool roles = CreateServerLibrary(server, store, HashPassword(password), password);
        io.out(QStringLiteral("created the library on %1 with the account admin (level 1), store folder %2\n")
                   .arg(server, QDir(store).absolutePath()));
        // Only a warning, since the library exists by now and the exit code stays 0. Run again,
        // init takes the branch for an existing library, which needs no --store.
        if (!roles)
            io.err(QStringLiteral("lumoradb: warning: the role of %1 may not create roles (CREATEROLE), so the library "
                                  "has no roles of its levels and no workstation can log in to it; to have the server "
                                  "enforce them, run init --server %1 again as a role that may create roles\n")
                       .arg(server));
        return ExitSuccess;
    }
    if (args.positional.size() != 1)
        throw UsageError{QStringLiteral("init needs exactly one folder")};
    const QString folder = args.positional.first();
    if (folder.isEmpty())
        throw UsageError{QStringLiteral("init needs a folder name")};
    const QString file = NewLibraryFile(folder);
    // Refuse before asking for a password; CreateLibrary refuses again, atomically.
    if (IsUnfinishedLibrary(file))
        throw LumoraError(QStringLiteral("%1 is an unfinished library, left by an init that was cut off: it has no "
                                         "tables and holds nothing. Delete it, then run init again")
                              .arg(file));
    // Comes after the check for an unfinished library, whose file exists too and would otherwise
    // get this message without the advice to delete it.
    if (QFileInfo::exists(file))
        throw LumoraError(QStringLiteral("%1 already exists; a library is never overwritten").arg(file));
    // The password is read before the call is made, so a refused or missing one leaves no library
    // behind.
    CreateLibraryWithAdmin(folder, ReadNewPassword(args, io, QStringLiteral("admin")));
    io.out(QStringLiteral("created %1 with the account admin (level 1)\n").arg(QDir::cleanPath(file)));
    return ExitSuccess;
}

// Parses in two passes, because the same option can mean different things before and after the
// command's name: with list, --user before it is the login account and after it a search. Problems
// found while parsing return exit code 2 before any command's function runs.
int Run(const QStringList& arguments, CliIo& io)
{
    const auto usage = [&io](const QString& message) {
        io.err(QStringLiteral("lumoradb: %1\nTry 'lumoradb --help'.\n").arg(message));
        return int(ExitUsage);
    };
    // The words before the command's name: global options only.
    int at = 0;
    while (at < arguments.size() && arguments.at(at).startsWith(QLatin1String("-"))) {
        const QString& arg = arguments.at(at);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            io.out(QString::fromUtf8(kToolHelp).arg(commandList()));
            return ExitSuccess;
        }
        // A value written as its own word must be skipped too, or it would be taken for the
        // command: --library X users moves at from 0 to 2, --library=X users from 0 to 1.
        const bool takesValue = !arg.contains(QLatin1Char('=')) &&
                                kGlobalOptions.valued.contains(arg.mid(2));
        at += takesValue ? 2 : 1;
    }
    QString error;
    const auto global = ParseArgs(arguments.mid(0, qMin(at, int(arguments.size()))), kGlobalOptions, &error);
    if (!global)
        return usage(error);
    if (!global->positional.isEmpty())
        return usage(QStringLiteral("unknown option %1").arg(global->positional.first()));
    if (at >= arguments.size())
        return usage(QStringLiteral("no command given"));
    const QString name = arguments.at(at);
    if (name == QLatin1String("help")) {
        io.out(QString::fromUtf8(kToolHelp).arg(commandList()));
        return ExitSuccess;
    }
    const Command* command = nullptr;
    for (const Command* c : allCommands()) {
        if (name == QLatin1String(c->name))
            command = c;
    }
    if (!command)
        return usage(QStringLiteral("unknown command '%1'").arg(name));

    const QStringList rest = arguments.mid(at + 1);
    // Looked for before parsing, so the help also appears when the other words are wrong.
    if (rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h"))) {
        io.out(QString::fromUtf8(command->help));
        return ExitSuccess;
    }
    // Only options with a value are refused here; --password-stdin before init is a switch and
    // joins the command's own further down.
    if (command == &kInit && !global->values.isEmpty())
        return usage(QStringLiteral("init takes no --library or --user"));
    if (command == &kConvert && global->values.contains(QStringLiteral("library")))
        return usage(QStringLiteral("convert takes no --library"));
    auto parsed = ParseArgs(rest, command->options, &error);
    if (!parsed)
        return usage(error);
    // The login account is kept apart: in 'list', --user after the command is a search.
    const bool userIsSearch = QLatin1String(command->name) == QLatin1String("list");
    if (!userIsSearch && parsed->values.contains(QStringLiteral("user")))
        parsed->values.insert(QStringLiteral("login-user"), parsed->values.take(QStringLiteral("user")));
    // Global values join under the names the commands read. For --user ann list --user bob this
    // gives login-user ann and user bob; with trash in place of list both would become login-user,
    // and the command line is refused.
    for (auto it = global->values.cbegin(); it != global->values.cend(); ++it) {
        const QString key = it.key() == QLatin1String("user") ? QStringLiteral("login-user") : it.key();
        if (parsed->values.contains(key))
            return usage(QStringLiteral("--%1 is given twice").arg(it.key()));
        parsed->values.insert(key, it.value());
    }
    // Unlike a value, a switch may be given on both sides: the union holds it once.
    parsed->switches.unite(global->switches);
    try {
        return command->run(*parsed, io);
    } catch (const UsageError& e) {
        return usage(e.message);
    } catch (const RowChangedError&) {
        io.err(QStringLiteral("lumoradb: another workstation changed or removed this row after it was read; nothing "
                              "was saved. Run the command again\n"));
        return ExitFailed;
    } catch (const LumoraError& e) {
        io.err(QStringLiteral("lumoradb: %1\n").arg(e.message()));
        return ExitFailed;
    }
}

} // namespace lumoradb
