#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

// The trash of a library: removed items keep their row in tblTrash and their stored copy in
// the folder Trash beside the store, so their stored names stay taken and they can come back.
// Every function works on the library of CurrentDb() and AppState.AttachmentPath.

// Moves the items with this stored name and their copy into the trash. Database errors throw
// LumoraError; a copy that cannot be moved stays in the store, where `check --repair` finishes
// the move. Gives how many rows were moved: 0 when no item has that name any more (another
// workstation removed it first), and the copy is then left alone.
// With `id`, the row of that key goes too, whatever its stored name.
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
// stored names. A copy that cannot be deleted stays as a file the trash does not name.
QStringList EmptyTrash(const QDateTime& cutoff);

// The text of a trash time as the database keeps it: local time, "yyyy-MM-dd HH:mm:ss".
QString TrashTimeText(const QDateTime& when);
