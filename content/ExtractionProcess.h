#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

// The text of a library item's stored copy, read by the helper program lumora-extract in a
// child process: a document that makes a reader loop, crash or eat memory costs that child
// only, which is ended when it takes too long.

// Exit codes of the helper besides 0 (the text is on its standard output).
constexpr int kExtractUsage = 1;
constexpr int kExtractBroken = 2;
constexpr int kExtractUnsupported = 3;

struct ExtractLimits
{
    qint64 maxBytes = 64 * 1024 * 1024; // a bigger copy is not read
    int timeoutMs = 60000;              // a longer extraction is ended
    int maxChars = 2 * 1024 * 1024;     // text kept of one document
    QString program;                    // the helper; empty for ExtractorProgram()
    // When set, the extraction ends early as soon as this becomes true (the program is closing).
    const std::atomic_bool* cancel = nullptr;
};

enum class ExtractOutcome {
    Text,        // `text` holds the document's text
    Unsupported, // a kind whose text is not read
    Broken,      // the document could not be read: `problem` says why
    TooLarge,    // bigger than the limit; not read
    TimedOut,    // the reader took longer than the limit and was ended
    Failed,      // the reader crashed, or the copy or the helper could not be opened
    Cancelled,   // ended early through ExtractLimits::cancel
};

struct ExtractionResult
{
    ExtractOutcome outcome = ExtractOutcome::Text;
    QString text;
    QString problem;
};

// The helper beside the running program, or where it is installed.
QString ExtractorProgram();

// The text of the document `bytes`, whose file name is `fileName` (its extension names the kind).
ExtractionResult ExtractInChild(const QByteArray& bytes, const QString& fileName, const ExtractLimits& limits);

// The same for the file open as `fd` (read from where it stands, not closed); anything but a
// regular file is refused. `shownPath` names it in messages.
ExtractionResult ExtractOpenFileInChild(int fd, const QString& shownPath, const QString& fileName,
                                        const ExtractLimits& limits);
// The same for the file `path`, opened without following a symbolic link.
ExtractionResult ExtractFileInChild(const QString& path, const QString& fileName, const ExtractLimits& limits);
