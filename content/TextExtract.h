#pragma once

#include <QByteArray>
#include <QString>

// Reading the words out of a document's bytes. These run inside the extraction helper, never in
// the program itself: a broken or hostile file may make a reader fail, loop or crash, and only
// the helper pays for it.

// How a document was read.
enum class ExtractStatus {
    Text,        // its text was read (it may be empty)
    Unsupported, // a kind whose text is not read
    Broken,      // a kind that is read, but the file could not be
};

struct Extracted
{
    ExtractStatus status = ExtractStatus::Text;
    QString text;
    QString problem; // why it could not be read, for Broken
};

// The text of the document `bytes`, of the kind its file name's extension `suffix` names
// (letter case ignored, no dot). `scratchFolder` is an empty folder a converter may write into.
// At most `maxChars` characters are kept.
Extracted ExtractText(const QByteArray& bytes, const QString& suffix, const QString& scratchFolder, int maxChars);

// The text of plain-text bytes: a byte-order mark (UTF-8, UTF-16), valid UTF-8, UTF-16 without
// a mark, or the encoding a detector guesses (GB18030 when it guesses none).
QString DecodePlainText(const QByteArray& bytes);
