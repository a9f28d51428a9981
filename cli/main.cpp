#include "CliIo.h"
#include "LumoraDb.h"
#include "RawNames.h"
#include "SystemDesktop.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumoradb"));
    setDesktop(std::make_unique<SystemDesktop>());
    TerminalIo io;
    // File names on the command line are bytes: a name that is not UTF-8 must still open.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << FromNativeName(QByteArray(argv[i]));
    return lumoradb::Run(arguments, io);
}
