#include "TestLibrary.h"

#include "LibraryQueries.h"
#include "Password.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void ResetAppState()
{
    AppState = AppStateRecord();
}

TestLibrary::TestLibrary()
{
    ResetAppState();
    ReleaseCurrentDb();
    QDir(m_dir.path()).mkpath(QStringLiteral("app"));
    QDir(m_dir.path()).mkpath(QStringLiteral("desktop"));
    seam->appPath = appFolder();
    seam->desktopPath = desktopFolder();
    CreateLibrary(m_dir.filePath(QStringLiteral("app")), HashPasswordWithIterations(QStringLiteral("secret"), 1000));
    CurrentDb(); // resolves the library in the program folder and connects
    logIn(QStringLiteral("admin"), QStringLiteral("1"));
}

TestLibrary::~TestLibrary()
{
    ReleaseCurrentDb();
    ResetAppState();
}

QString TestLibrary::appFolder() const
{
    return m_dir.filePath(QStringLiteral("app")) + QLatin1Char('/');
}

QString TestLibrary::databaseFile() const
{
    return appFolder() + QStringLiteral("Data.mdb");
}

QString TestLibrary::storeFolder() const
{
    return appFolder() + QStringLiteral("Attachment/");
}

QString TestLibrary::desktopFolder() const
{
    return m_dir.filePath(QStringLiteral("desktop"));
}

QString TestLibrary::path(const QString& relativePath) const
{
    return m_dir.filePath(relativePath);
}

QString TestLibrary::createFile(const QString& relativePath, const QByteArray& content)
{
    const QString full = m_dir.filePath(relativePath);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return full;
}

void TestLibrary::addUser(const QString& name, const QString& password, int level)
{
    CurrentDb().OpenRecordset(
        QStringLiteral("INSERT INTO tblUser (UserID, UserName, Password, UserLevel) VALUES (?, ?, ?, ?)"),
        adOpenKeyset, adLockOptimistic, {level, name, HashPasswordWithIterations(password, 1000), level});
}

void TestLibrary::addItem(int kind, const QString& fileName, const QString& folder, const QString& saveFileName,
                          const QString& user, bool withCopy)
{
    CurrentDb().OpenRecordset(QStringLiteral("INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, "
                                             "SaveFileName, CurrentUser) VALUES (?, ?, ?, ?, ?)"),
                              adOpenKeyset, adLockOptimistic, {kind, fileName, folder, saveFileName, user});
    if (withCopy) {
        QFile f(storeFolder() + saveFileName);
        if (f.open(QIODevice::WriteOnly))
            f.write(fileName.toUtf8());
    }
}

void TestLibrary::logIn(const QString& name, const QString& level)
{
    AppState.UserName = name;
    AppState.UserLevel = level;
    AppState.LoggedIn = true;
}
