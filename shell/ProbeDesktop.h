#pragma once

#include "Desktop.h"
#include "FileIcons.h"
#include "modDeclare.h"

#include <memory>

// For measuring start-up: the real desktop, except that nothing waits for the user and nothing
// changes a library. A notice is answered OK, every question No (or Cancel), and input boxes
// and save dialogs as if cancelled, without showing them.
class ProbeDesktop final : public Desktop, public FileIcons
{
public:
    explicit ProbeDesktop(std::unique_ptr<Desktop> real) : m_real(std::move(real)) {}

    int messageBox(const QString&, const QString&, int flags) override
    {
        switch (flags & Msg::ButtonMask) {
        case Msg::YesNo:
            return Msg::IdNo;
        case Msg::OkCancel:
            return Msg::IdCancel;
        default:
            return Msg::IdOk;
        }
    }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&) override { return {}; }
    void openDocument(const QString& target) override { m_real->openDocument(target); }
    bool startProcess(const QString& program, const QStringList& arguments, QString* error) override
    {
        return m_real->startProcess(program, arguments, error);
    }
    void exitProgram(int code) override { m_real->exitProgram(code); }
    QDateTime now() override { return m_real->now(); }
    QString desktopFolder() override { return m_real->desktopFolder(); }
    QString appFolder() override { return m_real->appFolder(); }
    QString programFile() override { return m_real->programFile(); }
    QIcon fileIcon(const QString& path) override { return FileIconOf(*m_real, path); }
    QString configFolder() override { return m_real->configFolder(); }
    QString dataFolder() override { return m_real->dataFolder(); }
    QString inputBoxWithButton(const QString&, const QString&, const QString&, const QString&, bool* extraPressed) override
    {
        if (extraPressed)
            *extraPressed = false;
        return {};
    }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    std::optional<QString> passwordBox(const QString&, const QString&) override { return std::nullopt; }

private:
    std::unique_ptr<Desktop> m_real;
};
