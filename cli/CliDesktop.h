#pragma once

#include "Desktop.h"

#include <QStringList>

#include <memory>

// The seam while the tool runs: nobody sits at a dialog, so every question gets its negative
// answer. The import asks nothing here: `add` decides each clash itself. The clock, the program's folder and the rest come from the seam it replaces.
class CliDesktop final : public Desktop
{
public:
    explicit CliDesktop(Desktop& base) : m_base(base) {}

    int messageBox(const QString& title, const QString& text, int flags) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    QString saveFileName(const QString&) override { return QString(); }
    void openDocument(const QString&) override {}
    bool startProcess(const QString&, const QStringList&, QString* error) override;
    void exitProgram(int) override { m_exitAsked = true; }
    QDateTime now() override { return m_base.now(); }
    QString desktopFolder() override { return m_base.desktopFolder(); }
    QString appFolder() override { return m_base.appFolder(); }
    QString programFile() override { return m_base.programFile(); }
    QString configFolder() override { return m_base.configFolder(); }
    QString dataFolder() override { return m_base.dataFolder(); }
    QString inputBoxWithButton(const QString& prompt, const QString& title, const QString& defaultText, const QString&,
                               bool* extraPressed) override
    {
        if (extraPressed)
            *extraPressed = false;
        return inputBox(prompt, title, defaultText);
    }
    QString chooseFolder(const QString&, const QString&) override { return QString(); }
    std::optional<QString> passwordBox(const QString&, const QString&) override { return std::nullopt; }

    bool exitAsked() const { return m_exitAsked; }

private:
    Desktop& m_base;
    bool m_exitAsked = false;
};

// Installs a CliDesktop over the current seam for its lifetime and puts the previous one back.
class ScopedCliDesktop
{
public:
    ScopedCliDesktop();
    ~ScopedCliDesktop();
    ScopedCliDesktop(const ScopedCliDesktop&) = delete;
    ScopedCliDesktop& operator=(const ScopedCliDesktop&) = delete;
    CliDesktop& operator*() { return *m_seam; }
    CliDesktop* operator->() { return m_seam; }

private:
    std::unique_ptr<Desktop> m_previous;
    CliDesktop* m_seam = nullptr;
};
