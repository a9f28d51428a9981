/*
 * Sorts a command's words, in one pass from left to right, into switches, valued options and
 * positional words, checking each option name against the command's OptionSpec. The first word
 * that does not fit ends the parse with a message and no result.
 */
#include "ArgParser.h"

std::optional<ParsedArgs> ParseArgs(const QStringList& args, const OptionSpec& options, QString* error)
{
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // After a bare "--" every word is positional, even one like "--kind"; a word with a single
        // dash, such as "-x", is positional anywhere.
        if (optionsEnded || !arg.startsWith(QLatin1String("--")) || arg == QLatin1String("-")) {
            parsed.positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = arg.mid(2);
        std::optional<QString> inlineValue;
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            inlineValue = name.mid(eq + 1);
            name = name.left(eq);
        }
        if (options.switches.contains(name)) {
            if (inlineValue) {
                *error = QStringLiteral("option --%1 takes no value").arg(name);
                return std::nullopt;
            }
            parsed.switches.insert(name);
        } else if (options.valued.contains(name)) {
            if (inlineValue) {
                // Inserting replaces an earlier value, so "--kind=1 --kind=2" leaves 2.
                parsed.values.insert(name, *inlineValue);
            } else if (i + 1 < args.size()) {
                // The next word is the value whatever it looks like: "--name --kind" stores
                // "--kind" under name.
                parsed.values.insert(name, args.at(++i));
            } else {
                *error = QStringLiteral("option --%1 needs a value").arg(name);
                return std::nullopt;
            }
        } else {
            *error = QStringLiteral("unknown option --%1").arg(name);
            return std::nullopt;
        }
    }
    return parsed;
}
