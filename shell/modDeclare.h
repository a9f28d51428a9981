#pragma once

#include "AppState.h"
#include "LumoraError.h"

// Opens the publisher's web page named in the settings, or the built-in one.
void OpenPublisherPage();
// Ends the user's session: the user fields of AppState are cleared and the database released.
void SignOut();
