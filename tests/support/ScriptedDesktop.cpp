/*
 * Answers desktop requests from a script instead of showing anything. Each dialog call records its
 * question, then takes the next answer queued for its kind; with the queue empty it raises
 * `unanswered` and returns a default. The remaining calls record what was asked of them, such as
 * documents, processes and exit codes, without carrying it out. ScopedScriptedDesktop installs
 * such an object and restores the previous desktop when it ends.
 */
#include "ScriptedDesktop.h"

#include "modDeclare.h"

#include <QPixmap>

int ScriptedDesktop::messageBox(const QString& title, const QString& text, int flags)
{
    questions.push_back({QStringLiteral("message"), title, text, flags, QString()});
    // Runs after the question is recorded and before the queue is read, so the hook can still
    // supply the answer to this very box.
    if (whileOpen)
        whileOpen(questions.last());
    if (!messageAnswers.isEmpty())
        return messageAnswers.dequeue();
    ++unanswered;
    // Without a scripted answer a Yes/No box is taken as Yes, and other button sets as OK.
    return (flags & Msg::ButtonMask) == Msg::YesNo ? Msg::IdYes : Msg::IdOk;
}

QString ScriptedDesktop::inputBox(const QString& prompt, const QString& title, const QString& defaultText)
{
    questions.push_back({QStringLiteral("input"), title, prompt, 0, defaultText});
    if (whileOpen)
        whileOpen(questions.last());
    if (!inputAnswers.isEmpty())
        return inputAnswers.dequeue();
    ++unanswered;
    return {};
}

// The leading control character keeps this marker apart from text a test would enter; queue it in
// `inputAnswers` to press the extra button.
const QString ScriptedDesktop::PressExtraButton = QStringLiteral("\x01(extra button)");

QString ScriptedDesktop::inputBoxWithButton(const QString& prompt, const QString& title, const QString& defaultText,
                                            const QString& extraButton, bool* extraPressed)
{
    // Shares kind and queue with inputBox, so answers are used up in the order the two are called.
    // `whileOpen` is not run here.
    questions.push_back({QStringLiteral("input"), title, prompt, 0, defaultText, extraButton});
    QString answer;
    if (!inputAnswers.isEmpty())
        answer = inputAnswers.dequeue();
    else
        ++unanswered;
    const bool pressed = answer == PressExtraButton;
    if (extraPressed)
        *extraPressed = pressed;
    return pressed ? QString() : answer;
}

QString ScriptedDesktop::chooseFolder(const QString& title, const QString& startFolder)
{
    questions.push_back({QStringLiteral("folder"), title, QString(), 0, startFolder});
    if (!folderAnswers.isEmpty())
        return folderAnswers.dequeue();
    ++unanswered;
    return {};
}

std::optional<QString> ScriptedDesktop::passwordBox(const QString& prompt, const QString& title)
{
    questions.push_back({QStringLiteral("password"), title, prompt, 0, QString()});
    if (!passwordAnswers.isEmpty())
        return passwordAnswers.dequeue();
    // nullopt keeps a box without an answer distinct from an empty password.
    ++unanswered;
    return std::nullopt;
}

QString ScriptedDesktop::saveFileName(const QString& proposedName)
{
    questions.push_back({QStringLiteral("save"), QString(), QString(), 0, proposedName});
    if (!saveAnswers.isEmpty())
        return saveAnswers.dequeue();
    ++unanswered;
    return {};
}

void ScriptedDesktop::openDocument(const QString& target)
{
    opened.push_back(target);
}

bool ScriptedDesktop::startProcess(const QString& program, const QStringList& arguments, QString* error)
{
    started.push_back(QStringList{program} + arguments);
    // The error text is set only on failure; after a success the caller's string is untouched.
    if (!startSucceeds && error)
        *error = startError;
    return startSucceeds;
}

void ScriptedDesktop::exitProgram(int code)
{
    // Control returns to the caller, so code after the exit request still runs.
    exitCodes.push_back(code);
}

QIcon ScriptedDesktop::fileIcon(const QString& path)
{
    // Counted per path, which lets a test see whether icons are asked for repeatedly.
    ++iconQueries[path];
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::gray);
    return QIcon(pixmap);
}

QStringList ScriptedDesktop::messageTexts() const
{
    QStringList texts;
    for (const auto& q : questions)
        if (q.kind == QLatin1String("message"))
            texts << q.text;
    return texts;
}

ScopedScriptedDesktop::ScopedScriptedDesktop()
{
    auto seam = std::make_unique<ScriptedDesktop>();
    // Taken before the move, since ownership passes to setDesktop; the pointer is good only while
    // this desktop stays installed.
    m_seam = seam.get();
    m_previous = setDesktop(std::move(seam));
}

ScopedScriptedDesktop::~ScopedScriptedDesktop()
{
    setDesktop(std::move(m_previous));
}

bool ScriptedDesktop::progress(const QString& text, qint64 done, qint64 total)
{
    progressReports << QStringLiteral("%1 %2/%3").arg(text).arg(done).arg(total);
    if (whileProgress)
        whileProgress(text);
    // Only the report with that number returns false: with 3, reports 1 and 2 return true, 3 false
    // and 4 true again.
    return progressReports.size() != stopAtProgress;
}
