#pragma once

#include "ArgParser.h"
#include "CliIo.h"
#include "LumoraDb.h"

#include <QString>

namespace lumoradb {

// Wrong use of the tool: reported with a hint to --help, exit code 2.
struct UsageError
{
    QString message;
};

struct Command
{
    const char* name;
    const char* summary;
    const char* help;
    OptionSpec options;
    int (*run)(const ParsedArgs& args, CliIo& io);
};

// A password typed twice at the terminal, or the next line of standard input with
// --password-stdin. An empty password, two different ones or no way to ask throws.
QString ReadNewPassword(const ParsedArgs& args, CliIo& io, const QString& whose);

int RunInit(const ParsedArgs& args, CliIo& io);
int RunConvert(const ParsedArgs& args, CliIo& io);
int RunCopy(const ParsedArgs& args, CliIo& io);

} // namespace lumoradb
