#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <functional>

class clsCurrentDb;

// A library on a PostgreSQL server is named by a libpq connection URI,
// postgresql://[user@]host[:port]/dbname[?param=value&...], wherever a Data.mdb path is taken.

// True when `location` names a library on a database server.
bool IsServerLocation(const QString& location);

// Where a server location's connection goes, taken apart for the QPSQL driver.
struct ServerAddress
{
    QString host; // a name, an address or the folder of a Unix socket; empty for libpq's default
    int port = -1;
    QString database;
    QString user;
    QString options; // the URI's parameters, as connect options of the driver
};

// Takes a server location apart. A location that holds a password is refused with a message
// that says where the password goes; a malformed one with what is wrong.
ServerAddress ParseServerLocation(const QString& location);

// The server folds unquoted names to lower case: the name a column has in the library's schema.
QString CanonicalColumnName(const QString& name);

// The folded copies of text columns that a server library keeps for its searches, and the login
// role of an account, which only the server's functions read; row sets leave them out.
bool IsHiddenColumn(const QString& name);

// The server's own message of a failed statement or connection.
QString ServerMessage(const QSqlError& error);

// An account of a library whose levels are the server's, as it logs in: its login role and the
// password typed for it.
struct ServerAccount
{
    QString role;
    QString password;
};

// True when `location` names no user: the workstation then connects only as the account that logs
// in, with that account's password, and holds no password of its own. A location that names a
// user (the administrator's, whose password libpq finds in ~/.pgpass) connects as that user.
bool LogsInAsAccount(const QString& location);
// Before any account logs in on such a location: asks the server for a login it cannot finish (no
// password), which tells whether it answers. Empty when it asks for a password; otherwise why not.
QString ServerAnswerBeforeLogin(const QString& location);
// The message of a statement on such a location before an account has logged in.
QString AccountLoginNeeded(const QString& location);

// Opens `db` (a QPSQL connection) on `location`, as `account` when one is given. Gives the
// server's message when it fails.
bool OpenServerConnection(QSqlDatabase& db, const QString& location, QString* error,
                          const ServerAccount* account = nullptr);

// After a connection as `account` failed: true when the server asked for the account's password
// and refused it. It answers a wrong password and a name it has no role for alike.
bool ServerRefusedAccount(const QString& location, const ServerAccount& account);

// Creates a library in the empty database at `location`: the tables, their indexes, the roles of
// its levels (ServerRoles.h), one account `admin` of level 1 holding `adminPasswordHash` whose
// login role has the verifier of `adminPassword` (none, and no login, when it is empty), the store
// folder `store` as the library's default and the marker in it. Refuses a database that already
// holds a library. Gives false when the connected role may not create roles: the library then has
// none, and the program alone keeps its levels, as in libraries of earlier versions.
bool CreateServerLibrary(const QString& location, const QString& store, const QString& adminPasswordHash,
                         const QString& adminPassword = QString());
// The same with the first rows written by `fill` instead of the account admin, in the same
// transaction.
bool CreateServerLibrary(const QString& location, const QString& store, const std::function<void(clsCurrentDb&)>& fill);

// The name of the file in a server library's store folder that names its library.
QString StoreMarkerName();

// The store folder a server library uses on this workstation: the setting StoreFolderPath when
// given, otherwise the library's default. Checks the marker: a folder that is missing, has no
// marker or belongs to another library is refused with a message that says which.
// Gives the folder ending in a separator.
QString ServerStoreFolder(clsCurrentDb& db);

// True when the marker in `store` names a library that does not exist: its location holds no
// library, or one of another identity (a build of a library cut off before its commit). False
// when it cannot be told, as when that location does not answer.
bool StaleStoreMarker(const QString& store);

// Ends the program at once, as a power cut would, when the environment variable
// LUMORA_FAILURE_POINT names `point`: tests see what such an end leaves behind.
void StopAtFailurePoint(const char* point);

// Writes the marker of the library on `db` into `store`, which must exist.
void WriteStoreMarker(clsCurrentDb& db, const QString& store);

// Sets the store folder of the library on `db` that new workstations use.
void SetDefaultStoreFolder(clsCurrentDb& db, const QString& store);
