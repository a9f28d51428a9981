#pragma once

#include <QString>
#include <QVariant>

// The commands on one library item that need no window: used by the result list and by the
// command-line tool.

// One tblAttachment row as a list shows it.
struct LibraryItemRow
{
    QString storedPath; // AppState.AttachmentPath followed by SaveFileName: the row's key
    QVariant id;        // the tblAttachment row's own key; invalid for a row not read from the table
    QString fileName;
    QString folderName;
    QString userName;
    QString dateText;
};

// True when `storedName` names a file right inside the store, as every stored copy lies (the one
// rule, LibraryStore::IsPlainStoredName). Rows come from older versions and other programs and
// may hold anything.
bool IsPlainStoredName(const QString& storedName);

// True when an ordinary file, not a link, is at `storedPath` (not a hidden file) and the path is
// AppState.AttachmentPath followed by a plain stored name: a name reaching out of the store names
// no stored copy.
bool StoredCopyExists(const QString& storedPath);

// Copies the stored file to `target`, replacing a file there only once the copy is whole, so a
// failed copy leaves an existing target as it was. A link in the store is never read. Throws
// LumoraError with the system's message.
void SaveItemCopy(const QString& storedPath, const QString& target);

// Deletes the item whose stored copy is `storedPath`: its tblAttachment rows and the stored file
// go into the library's trash together (LibraryTrash.h). With `id`, exactly the row of that key
// while it still has this stored name, as a list showed it. A stored name that is no plain name
// names no copy, and only the rows go. Gives how many rows went: 0 when the item was removed or
// replaced meanwhile, and nothing changed. Refuses a path outside AppState.AttachmentPath; a
// copy that cannot be moved throws LumoraError and leaves the rows.
int DeleteLibraryItem(const QString& storedPath, const QVariant& id = QVariant());

// Tells that the item `fileName` a list showed was replaced or removed elsewhere, so nothing was deleted.
QString StaleItemMessage(const QString& fileName);

// The zero-padded text of a stored date: "yyyy-MM-dd HH:mm:ss", so text order is time order.
QString ItemDateText(const QVariant& value);
