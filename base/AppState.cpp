/*
 * Holds the program-wide state record and sends message boxes and document opening through
 * desktop(), so a seam must be installed before either is used.
 */
#include "AppState.h"

#include "Desktop.h"

AppStateRecord AppState;

QString ApplicationTitle()
{
    return QStringLiteral("Lumora");
}

QString ApplicationVersion()
{
    return QStringLiteral(LUMORA_VERSION);
}

QString EditionTag()
{
    return QStringLiteral("2026教育版");
}

QString MessageTitle()
{
    return QStringLiteral("Lumora-") + EditionTag();
}

int ShowMessage(const QString& prompt, int flags)
{
    return desktop().messageBox(MessageTitle(), prompt, flags);
}

void OpenDocument(const QString& target)
{
    // An empty target ends here without touching the seam.
    if (!target.isEmpty())
        desktop().openDocument(target);
}
