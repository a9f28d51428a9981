#pragma once

#include "AppState.h"
#include "LumoraError.h"

// The publisher's page: the setting PublisherPage, else the build's; empty for none.
QString PublisherPage();
// Opens the publisher's page, when there is one.
void OpenPublisherPage();
// Ends the user's session: the user fields of AppState are cleared and the database released.
void SignOut();
