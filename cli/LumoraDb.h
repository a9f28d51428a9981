#pragma once

#include <QStringList>

class CliIo;

namespace lumoradb {

enum ExitCode { ExitSuccess = 0, ExitFailed = 1, ExitUsage = 2 };

// Runs one command line of the tool (the words after the program name) and gives its exit code.
int Run(const QStringList& arguments, CliIo& io);

} // namespace lumoradb
