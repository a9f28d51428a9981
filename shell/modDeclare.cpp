#include "modDeclare.h"

#include "clsCurrentDb.h"
#include "modIni.h"

void OpenPublisherPage()
{
    // A key written empty means no page at all; only a missing key gives the built-in address.
    OpenDocument(ReadIniEntry(QStringLiteral("PublisherPage")).value_or(QStringLiteral(LUMORA_PUBLISHER_PAGE)));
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
