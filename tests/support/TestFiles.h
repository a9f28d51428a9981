#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The whole content of a file; empty when it cannot be read.
inline QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces a file's content; false when it cannot be written.
inline bool WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// DateTestDatabase.mdb (Jet 4) with its one table, DateTest, marked in the catalog as a system
// table: a sound Access database with no tables of its own, as Access makes a new, empty one.
// The catalog row of DateTest starts at byte 2673 of page 17; its Flags column lies 28 bytes in.
inline QByteArray AccessFileWithoutOwnTables(const QString& dateTestDatabase)
{
    QByteArray bytes = ReadFileBytes(dateTestDatabase);
    const int flags = 17 * 4096 + 2673 + 28;
    if (bytes.size() < flags + 4 || bytes.mid(flags, 4) != QByteArray(4, '\0'))
        return {};
    bytes[flags + 3] = char(0x80); // 0x80000000: a system object
    return bytes;
}
