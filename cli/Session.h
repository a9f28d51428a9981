#pragma once

#include "clsCurrentDb.h"

#include "ArgParser.h"
#include "CliIo.h"

#include <QString>

namespace lumoradb {

// Opens the library named by --library (a Data.mdb or the folder that holds it) or, without it,
// the one the program's settings resolve to, never asking. Sets the store folder in AppState
// and installs the shared connection.
void OpenLibrary(const ParsedArgs& args, clsCurrentDb::Open open = clsCurrentDb::Open::Library);

struct LoginCredentials
{
    QString name;
    QString password;
};
// The account of --user and its password, typed at the terminal or read from standard input.
LoginCredentials ReadLoginCredentials(const ParsedArgs& args, CliIo& io);

// Logs in as --user with the password typed at the terminal or read from standard input,
// by the login window's rule (legacy values are rewritten). Fills the user fields of AppState.
// With `keepConnection`, the library stays connected as the user its location names (the
// administrator's copy), the account checked by the server all the same.
// Gives the credentials that logged in.
LoginCredentials LogIn(const ParsedArgs& args, CliIo& io, bool keepConnection = false);

// Refuses the command unless the logged-in user's level is at most `highestLevel`.
void RequireLevel(int highestLevel, const QString& what);

} // namespace lumoradb
