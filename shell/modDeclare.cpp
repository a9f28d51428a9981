#include "modDeclare.h"

#include "Desktop.h"
#include "clsCurrentDb.h"
#include "modIni.h"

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
    if (!target.isEmpty())
        desktop().openDocument(target);
}

QString PublisherPage()
{
    // A key written empty means no page at all; only a missing key gives the build's page, which
    // is none unless the build names one.
    return ReadIniEntry(QStringLiteral("PublisherPage")).value_or(QStringLiteral(LUMORA_PUBLISHER_PAGE)).trimmed();
}

void OpenPublisherPage()
{
    OpenDocument(PublisherPage());
}

void SignOut()
{
    AppState.LoggedIn = false;
    AppState.UserLevel.clear();
    AppState.UserName.clear();
    AppState.DialogPattern.clear();
    AppState.DialogTitle.clear();
    ReleaseCurrentDb();
    OpenPublisherPage();
}
