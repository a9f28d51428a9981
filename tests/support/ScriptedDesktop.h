#pragma once

#include "Desktop.h"
#include "FileIcons.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

// The seam for tests: records every question and answers from queues primed by the test.
class ScriptedDesktop final : public Desktop, public FileIcons
{
public:
    struct Question
    {
        QString kind; // "message", "input", "save", "folder", "password"
        QString title;
        QString text;
        int flags = 0;
        QString defaultText; // also the start folder of a folder chooser
        QString button;      // the extra button of an input box that has one
    };

    // An answer of inputAnswers that presses the extra button of inputBoxWithButton.
    static const QString PressExtraButton;

    // Primed answers. A question without a primed answer gets OK / Yes, an empty input or
    // a cancelled dialog, and is counted in unanswered().
    QQueue<int> messageAnswers;
    QQueue<QString> inputAnswers;
    QQueue<QString> saveAnswers;
    QQueue<QString> folderAnswers;
    QQueue<std::optional<QString>> passwordAnswers; // nothing: Cancel

    // Runs while a message or input box is open, before it is answered: what another
    // workstation does meanwhile.
    std::function<void(const Question&)> whileOpen;

    QList<Question> questions;
    QStringList opened;               // targets of openDocument
    QList<QStringList> started;       // program followed by its arguments
    bool startSucceeds = true;
    QString startError = QStringLiteral("No such file or directory");
    QList<int> exitCodes;             // every exitProgram call
    int unanswered = 0;
    // Every progress report, as "text done/total"; the report numbered stopAtProgress (from 1)
    // answers that the user stopped the task.
    QStringList progressReports;
    int stopAtProgress = 0;
    // Runs at each progress report, before it is answered: what another workstation does meanwhile.
    std::function<void(const QString& text)> whileProgress;
    int progressEnds = 0;
    QHash<QString, int> iconQueries;  // path -> number of fileIcon calls
    QDateTime clock = QDateTime(QDate(2006, 3, 7), QTime(14, 5, 9));
    QString desktopPath;
    QString appPath;
    QString programPath = QStringLiteral("/opt/lumora/bin/lumora");
    QString configPath; // the user's configuration folder; empty: unknown
    QString dataPath;   // the user's data folder; empty: unknown
    QString cachePath;  // the user's cache folder; empty: unknown

    int messageBox(const QString& title, const QString& text, int flags) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    QString saveFileName(const QString& proposedName) override;
    void openDocument(const QString& target) override;
    bool startProcess(const QString& program, const QStringList& arguments, QString* error) override;
    void exitProgram(int code) override;
    QDateTime now() override { return clock; }
    QString desktopFolder() override { return desktopPath; }
    QString appFolder() override { return appPath; }
    QString programFile() override { return programPath; }
    QIcon fileIcon(const QString& path) override;
    bool progress(const QString& text, qint64 done, qint64 total) override;
    void endProgress() override { ++progressEnds; }
    QString configFolder() override { return configPath; }
    QString dataFolder() override { return dataPath; }
    QString cacheFolder() override { return cachePath; }
    QString inputBoxWithButton(const QString& prompt, const QString& title, const QString& defaultText,
                               const QString& extraButton, bool* extraPressed) override;
    QString chooseFolder(const QString& title, const QString& startFolder) override;
    std::optional<QString> passwordBox(const QString& prompt, const QString& title) override;

    // The texts of all message boxes so far, in order.
    QStringList messageTexts() const;
    bool exited() const { return !exitCodes.isEmpty(); }
};

// Installs a ScriptedDesktop for the life of the object.
class ScopedScriptedDesktop
{
public:
    ScopedScriptedDesktop();
    ~ScopedScriptedDesktop();
    ScriptedDesktop* operator->() { return m_seam; }
    ScriptedDesktop& operator*() { return *m_seam; }

private:
    ScriptedDesktop* m_seam;
    std::unique_ptr<Desktop> m_previous;
};

// What sign-out and the about box open when the settings name no page: the build's page, none
// unless the build names one.
inline QStringList BuiltInPublisherPages()
{
    const QString page = QStringLiteral(LUMORA_PUBLISHER_PAGE);
    return page.isEmpty() ? QStringList() : QStringList{page};
}
