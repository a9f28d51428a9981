#include "CliIo.h"
#include "LumoraDb.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumoradb"));
    TerminalIo io;
    return lumoradb::Run(QCoreApplication::arguments().mid(1), io);
}
