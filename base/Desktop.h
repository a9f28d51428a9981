#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Everything the program asks the user or the desktop goes through this seam, so that
// the windows can be driven by tests without a real modal dialog ever opening.
class Desktop
{
public:
    virtual ~Desktop() = default;

    // A modal message box. `flags` are the classic message-box values (buttons + icon);
    // the result is the code of the pressed button (1 OK, 2 Cancel, 6 Yes, 7 No).
    virtual int messageBox(const QString& title, const QString& text, int flags) = 0;
    // A single-line input box; Cancel gives the empty text.
    virtual QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) = 0;
    // The save dialog, proposing `proposedName`; the chosen full path, or empty when cancelled.
    virtual QString saveFileName(const QString& proposedName) = 0;
    // Opens a file or an address with the desktop's application. Failures are not reported.
    virtual void openDocument(const QString& target) = 0;
    // Starts a program as a new, independent process. On failure gives false and the reason.
    virtual bool startProcess(const QString& program, const QStringList& arguments, QString* error) = 0;
    // Ends the program at once. The scripted seam only records it and returns.
    virtual void exitProgram(int code) = 0;
    virtual QDateTime now() = 0;
    // The user's desktop folder, without a trailing separator.
    virtual QString desktopFolder() = 0;
    // The folder that holds the running program, with a trailing separator.
    virtual QString appFolder() = 0;
    // The running program's own file.
    virtual QString programFile() = 0;
    // The user's configuration folder ($XDG_CONFIG_HOME, by default ~/.config) and data folder
    // ($XDG_DATA_HOME, by default ~/.local/share), without a trailing separator; empty when unknown.
    virtual QString configFolder() = 0;
    virtual QString dataFolder() = 0;
    // The user's cache folder ($XDG_CACHE_HOME, by default ~/.cache), without a trailing separator;
    // empty when unknown. The desktop's shared thumbnails lie below it.
    virtual QString cacheFolder() { return QString(); }
    // The input box with one more button, `extraButton`, beside OK and Cancel. Gives what
    // inputBox gives; the extra button gives the empty text and sets *extraPressed.
    virtual QString inputBoxWithButton(const QString& prompt, const QString& title, const QString& defaultText,
                                       const QString& extraButton, bool* extraPressed) = 0;
    // A folder chooser starting at `startFolder`; the chosen folder, or empty when cancelled.
    virtual QString chooseFolder(const QString& title, const QString& startFolder) = 0;
    // An input box that does not show what is typed; nothing when cancelled.
    virtual std::optional<QString> passwordBox(const QString& prompt, const QString& title) = 0;
    // Shows how far a long task is (`done` of `total` steps) and gives false when the user asks
    // to stop it. The task runs on in the caller; endProgress takes the display away.
    virtual bool progress(const QString& text, qint64 done, qint64 total)
    {
        Q_UNUSED(text);
        Q_UNUSED(done);
        Q_UNUSED(total);
        return true;
    }
    virtual void endProgress() {}
};

// The seam in use. Real by default; tests install a scripted one.
Desktop& desktop();
// Installs `seam` and returns the one it replaces.
std::unique_ptr<Desktop> setDesktop(std::unique_ptr<Desktop> seam);
