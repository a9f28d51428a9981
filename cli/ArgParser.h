#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The options one command accepts: switches without a value and options that take one.
struct OptionSpec
{
    QStringList switches;
    QStringList valued;
};

struct ParsedArgs
{
    QSet<QString> switches;
    QHash<QString, QString> values;
    QStringList positional;

    bool has(const QString& name) const { return switches.contains(name) || values.contains(name); }
    QString value(const QString& name, const QString& fallback = QString()) const
    {
        return values.value(name, fallback);
    }
};

// Parses "--name", "--name value", "--name=value" and positional words; "--" ends the options.
// Gives nothing and sets `error` for an unknown option or a missing value.
std::optional<ParsedArgs> ParseArgs(const QStringList& args, const OptionSpec& options, QString* error);
