/*
 * Gives the desktop path without trailing slashes, creating the folder if needed; a failed
 * creation is not reported.
 */
#include "modSystemFolder.h"

#include "Desktop.h"

#include <QDir>

QString DesktopFolder()
{
    QString folder = desktop().desktopFolder();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (folder.isEmpty())
        return QString();
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    return folder;
}
