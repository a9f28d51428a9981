#pragma once

#include "Desktop.h"

#include <QProgressDialog>

#include <memory>

class QFont;

// The least width of a message box whose caption is `caption`, so that the window manager
// shows the caption whole beside its buttons.
int MessageBoxCaptionWidth(const QString& caption, const QFont& font);

// The seam on the real desktop, through Qt.
class QtDesktop final : public Desktop
{
public:
    int messageBox(const QString& title, const QString& text, int flags) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    QString saveFileName(const QString& proposedName) override;
    void openDocument(const QString& target) override;
    bool startProcess(const QString& program, const QStringList& arguments, QString* error) override;
    void exitProgram(int code) override;
    QDateTime now() override;
    QString desktopFolder() override;
    QString appFolder() override;
    QString programFile() override;
    QIcon fileIcon(const QString& path) override;
    QString configFolder() override;
    QString dataFolder() override;
    QString cacheFolder() override;
    QString inputBoxWithButton(const QString& prompt, const QString& title, const QString& defaultText,
                               const QString& extraButton, bool* extraPressed) override;
    QString chooseFolder(const QString& title, const QString& startFolder) override;
    std::optional<QString> passwordBox(const QString& prompt, const QString& title) override;
    bool progress(const QString& text, qint64 done, qint64 total) override;
    void endProgress() override;

private:
    std::unique_ptr<QProgressDialog> m_progress;
};
