#pragma once

#include "ScriptedDesktop.h"

#include <QString>
#include <QTemporaryDir>

// The engine the libraries of this test run are on: the embedded one, or the private PostgreSQL
// server of the tests when LUMORA_TEST_ENGINE=postgresql (LUMORA_TEST_SERVER names its folder).
bool TestOnServer();
// A new empty database on the test server; gives its location. Dropped by DropTestDatabase.
QString CreateTestDatabase();
void DropTestDatabase(const QString& location);
// Opens a plain QPSQL connection `connectionName` to the server library at `location` as `role`
// with `password`, as any client of the server (psql) would; gives true when the server let it in.
bool ConnectAsRole(const QString& connectionName, const QString& location, const QString& role,
                   const QString& password = QString());

// A fresh program folder with a new library (on the file engine: Data.mdb in the program folder;
// on the server: a new database named by the setting DataBaseFilePath), the store folder,
// account "admin" with password "secret", a scripted seam pointing at it, and CurrentDb
// connected. AppState is reset, then logged in as `admin` of level 1.
class TestLibrary
{
public:
    TestLibrary();
    ~TestLibrary();

    QString appFolder() const;     // with a trailing separator
    // The library's location: the database file, or the server location.
    QString databaseFile() const;
    // What names the library to lumoradb --library: the program folder, or the server location.
    QString libraryOption() const;
    QString storeFolder() const;   // with a trailing separator
    // The trash and the quarantine: beside the store folder of a library file, inside the store
    // folder of a server library. With a trailing separator.
    QString trashFolder() const;
    QString quarantineFolder() const;
    // Every entry of the store folder, hidden ones too, by name; not a server library's marker.
    QStringList storeEntries() const;
    QString desktopFolder() const; // a folder that stands for the user's desktop
    // Creates a file (and its folders) below the temporary folder; gives its full path.
    QString createFile(const QString& relativePath, const QByteArray& content = QByteArray("x"));
    QString path(const QString& relativePath) const;
    // Adds an account directly, hashed with few iterations; where the server keeps the passwords,
    // through the account functions, with its login role.
    void addUser(const QString& name, const QString& password, int level);
    // Adds an item row directly and, unless `withCopy` is false, its stored copy.
    void addItem(int kind, const QString& fileName, const QString& folder, const QString& saveFileName,
                 const QString& user = QStringLiteral("admin"), bool withCopy = true);
    void logIn(const QString& name, const QString& level);

    ScopedScriptedDesktop seam;

private:
    QTemporaryDir m_dir;
    QString m_server;
};

// For a test about the library file itself (its folder, its format, the embedded engine).
#define FILE_ENGINE_ONLY()                                                                                            \
    do {                                                                                                               \
        if (TestOnServer())                                                                                            \
            QSKIP("about the library file of the embedded engine");                                                   \
    } while (false)

// For a test about a library on a database server.
#define SERVER_ONLY()                                                                                                 \
    do {                                                                                                               \
        if (!TestOnServer())                                                                                           \
            QSKIP("about a library on a database server");                                                            \
    } while (false)

// For a test of the passwords a library keeps in its account rows: a server library's are kept
// by the server, as its accounts' login roles.
#define LIBRARY_KEEPS_PASSWORDS()                                                                                     \
    do {                                                                                                               \
        if (TestOnServer())                                                                                            \
            QSKIP("the server keeps this library's passwords");                                                       \
    } while (false)

// What the library keeps of the password of the account `name` (the first row of the name): the
// row's Password, or where the server keeps the passwords, the verifier of the account's login role
// (null when it has none). Read on CurrentDb, which must be the tests' own connection.
QVariant StoredSecretOf(const QString& name);
// True for a secret in the form the program stores new passwords in.
bool IsStoredSecret(const QVariant& secret);

// Resets AppState to the empty record of a new run.
void ResetAppState();
