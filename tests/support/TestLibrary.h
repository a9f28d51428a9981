#pragma once

#include "ScriptedDesktop.h"

#include <QString>
#include <QTemporaryDir>

// A fresh program folder with a new library in it (Data.mdb, the store folder, account
// "admin" with password "secret"), a scripted seam pointing at it, and CurrentDb connected.
// AppState is reset, then logged in as `admin` of level 1.
class TestLibrary
{
public:
    TestLibrary();
    ~TestLibrary();

    QString appFolder() const;     // with a trailing separator
    QString databaseFile() const;
    QString storeFolder() const;   // with a trailing separator
    QString desktopFolder() const; // a folder that stands for the user's desktop
    // Creates a file (and its folders) below the temporary folder; gives its full path.
    QString createFile(const QString& relativePath, const QByteArray& content = QByteArray("x"));
    QString path(const QString& relativePath) const;
    // Adds an account directly, hashed with few iterations.
    void addUser(const QString& name, const QString& password, int level);
    // Adds an item row directly and, unless `withCopy` is false, its stored copy.
    void addItem(int kind, const QString& fileName, const QString& folder, const QString& saveFileName,
                 const QString& user = QStringLiteral("admin"), bool withCopy = true);
    void logIn(const QString& name, const QString& level);

    ScopedScriptedDesktop seam;

private:
    QTemporaryDir m_dir;
};

// Resets AppState to the empty record of a new run.
void ResetAppState();
