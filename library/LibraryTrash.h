#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

// The trash of a library: removed items keep their row in tblTrash and their stored copy in
// the trash folder of the store (LibraryStore), so their stored names stay taken and they can come back.
// Every function works on the library of CurrentDb() and AppState.AttachmentPath.

// Moves the item into the trash, its rows and its copy in one step: with `id`, the one row of that
// key while it still has this stored name (the item a list showed), else every row of the stored
// name. Gives how many rows were moved: 0 when none matched (another workstation removed or
// replaced the item first), and nothing changes then. A copy that is no ordinary file or cannot
// be moved throws LumoraError, and the rows stay where they were.
int MoveToTrash(const QString& storedName, const QVariant& id = QVariant());

enum class RestoreOutcome
{
    Restored,
    NotInTrash,
    PlaceTaken,
    Duplicate,
    CopyMissing
};
// Brings an item back from the trash, unless an item in the library holds its stored name or
// its user, file name and folder, or its copy is not in the trash. A copy that cannot be moved
// throws LumoraError with the system's message, and nothing changes.
RestoreOutcome RestoreFromTrash(const QString& storedName);

// Deletes for good the items put in the trash at `cutoff` or before, rows and copies; gives their
// stored names. A copy that cannot be deleted stays as a file the trash does not name; one that is
// no ordinary file (a link) stays with its row. Both are named in `left` when given.
QStringList EmptyTrash(const QDateTime& cutoff, QStringList* left = nullptr);

// The text of a trash time as the database keeps it: local time, "yyyy-MM-dd HH:mm:ss".
QString TrashTimeText(const QDateTime& when);
