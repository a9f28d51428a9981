#include "CliCommands.h"

#include "Accounts.h"
#include "Password.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"

#include <QDir>
#include <QFileInfo>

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
    "\n"
    "Creates a new, empty library in DIR: DIR/Data.mdb with the account 'admin' (level 1,\n"
    "超级管理员) and the store folder DIR/Attachment. An existing Data.mdb is never overwritten.\n"
    "\n"
    "The password of 'admin' is typed twice at the terminal, without echo. An empty password\n"
    "is refused.\n"
    "\n"
    "Options:\n"
    "  --password-stdin  read the password from the first line of standard input\n"
    "  --help            show this text\n";

const Command kInit = {"init", "create a new library", kInitHelp, {{"password-stdin"}, {}}, RunInit};
const Command kConvert = {"convert", "convert a library of the old Windows program", kConvertHelp,
                          {{}, {"to", "code-page"}}, RunConvert};
const Command kUsers = {"users", "manage the accounts (list, add, remove, passwd)", kUsersHelp,
                        {{"password-stdin"}, {"level", "format", "library", "user"}}, RunUsers};

QList<const Command*> allCommands()
{
    QList<const Command*> commands{&kInit};
    for (int i = 0; i < kLibraryCommandCount; ++i)
        commands << &kLibraryCommands[i];
    commands << &kUsers << &kConvert;
    return commands;
}

QString commandList()
{
    QString list;
    for (const Command* c : allCommands())
        list += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(c->name).leftJustified(8), QString::fromUtf8(c->summary));
    return list;
}

// Options that every library command takes, also before the command's name.
const OptionSpec kGlobalOptions{{"password-stdin"}, {"library", "user"}};

} // namespace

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
        if (CheckNewPassword(*first, second.value_or(QString())) != NewPasswordProblem::None)
            throw LumoraError(QStringLiteral("the two passwords differ"));
        password = *first;
    }
    if (password.isEmpty())
        throw LumoraError(QStringLiteral("an empty password is refused"));
    return password;
}

int RunInit(const ParsedArgs& args, CliIo& io)
{
    if (args.positional.size() != 1)
        throw UsageError{QStringLiteral("init needs exactly one folder")};
    const QString folder = args.positional.first();
    if (folder.isEmpty())
        throw UsageError{QStringLiteral("init needs a folder name")};
    const QString file = NewLibraryFile(folder);
    // Refuse before asking for a password; CreateLibrary refuses again, atomically.
    if (QFileInfo::exists(file))
        throw LumoraError(QStringLiteral("%1 already exists; a library is never overwritten").arg(file));
    CreateLibraryWithAdmin(folder, ReadNewPassword(args, io, QStringLiteral("admin")));
    io.out(QStringLiteral("created %1 with the account admin (level 1)\n").arg(QDir::cleanPath(file)));
    return ExitSuccess;
}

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
    if (rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h"))) {
        io.out(QString::fromUtf8(command->help));
        return ExitSuccess;
    }
    if (command == &kInit && !global->values.isEmpty())
        return usage(QStringLiteral("init takes no --library or --user"));
    if (command == &kConvert && (!global->values.isEmpty() || !global->switches.isEmpty()))
        return usage(QStringLiteral("convert takes no --library, --user or --password-stdin"));
    auto parsed = ParseArgs(rest, command->options, &error);
    if (!parsed)
        return usage(error);
    // The login account is kept apart: in 'list', --user after the command is a search.
    const bool userIsSearch = QLatin1String(command->name) == QLatin1String("list");
    if (!userIsSearch && parsed->values.contains(QStringLiteral("user")))
        parsed->values.insert(QStringLiteral("login-user"), parsed->values.take(QStringLiteral("user")));
    for (auto it = global->values.cbegin(); it != global->values.cend(); ++it) {
        const QString key = it.key() == QLatin1String("user") ? QStringLiteral("login-user") : it.key();
        if (parsed->values.contains(key))
            return usage(QStringLiteral("--%1 is given twice").arg(it.key()));
        parsed->values.insert(key, it.value());
    }
    parsed->switches.unite(global->switches);
    try {
        return command->run(*parsed, io);
    } catch (const UsageError& e) {
        return usage(e.message);
    } catch (const LumoraError& e) {
        io.err(QStringLiteral("lumoradb: %1\n").arg(e.message()));
        return ExitFailed;
    }
}

} // namespace lumoradb
