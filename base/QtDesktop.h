#pragma once

#include "FileIcons.h"
#include "SystemDesktop.h"

#include <QProgressDialog>

#include <memory>

class QFont;

// The least width of a message box whose caption is `caption`, so that the window manager
// shows the caption whole beside its buttons.
int MessageBoxCaptionWidth(const QString& caption, const QFont& font);

// The seam on the real desktop: the questions in Qt dialogs, the rest as the system has it.
class QtDesktop final : public SystemDesktop, public FileIcons
{
public:
    int messageBox(const QString& title, const QString& text, int flags) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    QString saveFileName(const QString& proposedName) override;
    // The desktop's services of the graphics library: the portal where one runs.
    void openDocument(const QString& target) override;
    QIcon fileIcon(const QString& path) override;
    QString inputBoxWithButton(const QString& prompt, const QString& title, const QString& defaultText,
                               const QString& extraButton, bool* extraPressed) override;
    QString chooseFolder(const QString& title, const QString& startFolder) override;
    std::optional<QString> passwordBox(const QString& prompt, const QString& title) override;
    bool progress(const QString& text, qint64 done, qint64 total) override;
    void endProgress() override;

private:
    std::unique_ptr<QProgressDialog> m_progress;
};
