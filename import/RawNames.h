#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QUrl;

// File names on this system are bytes, not text. A name that is valid UTF-8 is an ordinary text.
// In any other name (GB18030 bytes, as old Chinese archives and USB sticks hold) every byte that
// is not part of valid UTF-8 is carried as the lone surrogate U+DC00 + byte, so that the text
// still names the same file: open it through NativeName, show and record it as ShownName.

// The text of a name or path as the system gives it, byte for byte.
QString FromNativeName(const QByteArray& bytes);
// The system's bytes of a text from FromNativeName; of an ordinary text, its UTF-8.
QByteArray NativeName(const QString& name);
// True when `name` carries bytes that are not UTF-8.
bool HasRawBytes(const QString& name);
// The name or path as people read it: every part of a path that carries raw bytes decoded as
// GB18030 when its bytes are valid GB18030, else with U+FFFD for each raw byte. An ordinary text
// is given back as it is.
QString ShownName(const QString& name);

struct FolderEntry
{
    QString name; // as FromNativeName gives it
    bool isFile = false; // an ordinary file, links followed
    bool isFolder = false;
    bool isLink = false; // the entry itself is a symbolic link
};
// The entries of `folder` (a text from FromNativeName or an ordinary one), hidden ones too,
// without "." and "..", in the order the system gives them. Empty when it cannot be read.
QList<FolderEntry> ListFolder(const QString& folder);

// True when an ordinary file is at `path` (links followed), looked up by its bytes.
bool IsFileAt(const QString& path);

// The local file a dropped address names, its bytes kept; empty for an address of no local file.
QString LocalFileOf(const QUrl& url);
