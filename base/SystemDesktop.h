#pragma once

#include "Desktop.h"

class QUrl;

// `target` as an address: itself when it names a scheme, else the local file of that path.
QUrl DocumentUrl(const QString& target);

// The desktop of a program without windows: the clock, the folders, the shell and processes are
// the system's; nobody answers a question, so each gets its negative answer (No, Cancel, nothing).
class SystemDesktop : public Desktop
{
public:
    int messageBox(const QString& title, const QString& text, int flags) override;
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&) override { return {}; }
    void openDocument(const QString& target) override;
    bool startProcess(const QString& program, const QStringList& arguments, QString* error) override;
    void exitProgram(int code) override;
    QDateTime now() override;
    QString desktopFolder() override;
    QString appFolder() override;
    QString programFile() override;
    QString configFolder() override;
    QString dataFolder() override;
    QString cacheFolder() override;
    QString inputBoxWithButton(const QString&, const QString&, const QString&, const QString&,
                               bool* extraPressed) override
    {
        if (extraPressed)
            *extraPressed = false;
        return {};
    }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    std::optional<QString> passwordBox(const QString&, const QString&) override { return std::nullopt; }
};
