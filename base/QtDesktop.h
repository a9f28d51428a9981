#pragma once

#include "SystemDesktop.h"

#include <QProgressDialog>

#include <memory>

// The seam on the real desktop: the questions in Qt dialogs, the rest as the system has it.
class QtDesktop final : public SystemDesktop
{
public:
    int messageBox(const QString& title, const QString& text, int flags) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    QString saveFileName(const QString& proposedName) override;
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
