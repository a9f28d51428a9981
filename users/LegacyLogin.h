#pragma once

#include "LegacyConversion.h"

#include <QString>

// Who may convert an old library: the holder of one of its level-1 accounts, by that account's
// name and its password in the old library.

// Whether exactly one of `accounts` has this name (letter case ignored, as at login), is of
// level 1, and matches `password` by the password rule.
bool IsLegacySuperAdministrator(const QVector<LegacyAccount>& accounts, const QString& name, const QString& password);

// Reads the old library's accounts and throws LumoraError unless the name and password are those
// of a level-1 account there. Nothing is written.
void RequireLegacySuperAdministrator(AccessSource& source, const QString& name, const QString& password);

// Where the program meets an Access library: asks whether to convert it now and, on Yes, for a
// level-1 account of the old library; with a matching one it converts the library in place with
// progress through the seam and shows the report. On No, on Cancel, with a wrong account or when
// the conversion fails, shows why the library cannot be used. Gives true when the library is now
// a Lumora library.
bool OfferAccessConversion(const QString& databaseFile);
