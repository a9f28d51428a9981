#pragma once

#include <QString>

// The first run's way to a library without a terminal, offered by the location question:
// asks for a folder (Lumora in the user's data folder proposed) and twice for the first
// password of admin, by the rules of `lumoradb init`, and creates the library there.
// Gives the new database file, or the empty text when the user gave up.
QString OfferNewLibrary();
