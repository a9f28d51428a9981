#pragma once

#include <QString>
#include <QVector>

#include "LibraryStore.h"

class clsCurrentDb;

// One finding of a check: its status word, the stored name it is about and what more is known.
// A failed repair of one file is a finding too.
struct CheckLine
{
    QString status;
    QString subject;
    QString detail;
    bool failed = false;
};

// What a check of the rows against the files of the store and the trash found, and with a
// repair what it moved.
struct LibraryCheck
{
    QVector<CheckLine> lines;
    int missing = 0;
    int orphans = 0;
    int escaping = 0;
    int moved = 0;
    int trashMissing = 0;
    int trashOrphans = 0;
    int notFiles = 0;

    void add(const QString& status, const QString& subject, const QString& detail = QString())
    {
        lines.push_back({status, subject, detail, false});
    }
    void fail(const QString& subject, const QString& message)
    {
        lines.push_back({QStringLiteral("failed"), subject, message, true});
    }
    // The counts in one line.
    QString summary(bool repair) const;
    // True when nothing is wrong, or a repair moved every file that no row names.
    bool clean(bool repair) const;
};

// Compares the rows of the library open on `db` with the files of `store`. With `repair`, moves
// the copies of removed items into the trash and the files that no row names into quarantine,
// each in its own write step, and gives the old trash folder's files to the trash. Throws
// LumoraError when the rows cannot be read.
LibraryCheck CheckLibrary(clsCurrentDb& db, const LibraryStore& store, bool repair);

// What a check or an export says of a stored copy that is no ordinary file.
QString NotAFileText(EntryKind kind);
// True for a stored name that would name a file outside the store; an empty one names no file.
bool StoredNameEscapesStore(const QString& storedName);
