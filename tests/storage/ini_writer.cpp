// Writes keys into a settings file as a second program on the same workstation would:
// ini_writer FILE NAME COUNT writes NAME_0 … NAME_<COUNT-1>, and after each of them the
// running count under NAME_count.
#include "modIni.h"

#include <QString>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const int count = QString::fromLatin1(argv[3]).toInt();
    for (int i = 0; i < count; ++i) {
        WriteIniValue(name + QLatin1Char('_') + QString::number(i), QStringLiteral("v%1").arg(i), file);
        WriteIniValue(name + QStringLiteral("_count"), QString::number(i + 1), file);
    }
    return 0;
}
