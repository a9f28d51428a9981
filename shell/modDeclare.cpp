#include "modDeclare.h"

#include "clsCurrentDb.h"
#include "modIni.h"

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
