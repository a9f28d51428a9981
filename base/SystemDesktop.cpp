/*
 * Answers the desktop seam from the system alone: folders come from Qt's standard paths, processes
 * start detached, and a message box is answered from its flags without being shown. QtDesktop
 * inherits the clock, folder and process parts and replaces the dialogs. Both classes turn a
 * target into an address through DocumentUrl.
 */
#include "SystemDesktop.h"

#include "AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

QUrl DocumentUrl(const QString& target)
{
    // "/a/b#1.txt" has no "://", so it becomes a file URL with the # escaped; parsed as an
    // address, "#1.txt" would be cut off as a fragment.
    return target.contains(QStringLiteral("://")) ? QUrl(target) : QUrl::fromLocalFile(target);
}

void SystemDesktop::openDocument(const QString& target)
{
    // Without the graphics library there are no desktop services to ask: the freedesktop opener
    // is what they run on this desktop too.
    QProcess::startDetached(QStringLiteral("xdg-open"), {DocumentUrl(target).toString(QUrl::FullyEncoded)});
}

bool SystemDesktop::startProcess(const QString& program, const QStringList& arguments, QString* error)
{
    // An object rather than the static startDetached, because errorString() below needs the
    // instance that failed.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    qint64 pid = 0;
    if (process.startDetached(&pid))
        return true;
    if (error)
        *error = process.errorString();
    return false;
}

void SystemDesktop::exitProgram(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // Static destructors run, but the stack is not unwound, so locals of main and of the callers
    // are not destroyed.
    std::exit(code);
}

QDateTime SystemDesktop::now()
{
    return QDateTime::currentDateTime();
}

QString SystemDesktop::desktopFolder()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (path.isEmpty())
        path = QDir::home().filePath(QStringLiteral("Desktop"));
    QDir().mkpath(path);
    // The size check keeps the root "/" whole, while "/home/u/Desktop//" loses both slashes.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString SystemDesktop::appFolder()
{
    QString dir = QCoreApplication::applicationDirPath();
    // "/opt/app" gains a slash; the root "/" already ends in one and stays single.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString SystemDesktop::programFile()
{
    return QCoreApplication::applicationFilePath();
}

QString SystemDesktop::configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString SystemDesktop::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString SystemDesktop::cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

int SystemDesktop::messageBox(const QString&, const QString&, int flags)
{
    // Nobody is there to agree: a question gets its negative answer.
    switch (flags & Msg::ButtonMask) {
    // Flags 36 (YesNo 4 + Question 32) masked with 0x0f give 4, hence No.
    case Msg::YesNo: return Msg::IdNo;
    case Msg::OkCancel: return Msg::IdCancel;
    default: return Msg::IdOk;
    }
}
