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
    int kind = 0; // tblFileKind; 0 when the row does not say
};

// True when `storedName` names a file right inside the store, as every stored copy lies: not empty,
// no folder part, not "." or "..". Rows come from older versions and other programs and may hold
// anything.
bool IsPlainStoredName(const QString& storedName);

// True when an ordinary file is at `storedPath` (not a folder, not a hidden file) and the path is
// AppState.AttachmentPath followed by a plain stored name: a name reaching out of the store names
// no stored copy.
bool StoredCopyExists(const QString& storedPath);

// Copies the stored file to `target`, replacing a file there only once the copy is whole, so a
// failed copy leaves an existing target as it was. Throws LumoraError with the system's message.
void SaveItemCopy(const QString& storedPath, const QString& target);

// Deletes the item whose stored copy is `storedPath`: its tblAttachment rows (by the stored name,
// the part after AppState.AttachmentPath, and the row whose key is `id` when given, so that a row
// without a stored name goes too) and the stored file go into the library's trash, the file only
// when it lies inside the store folder. Refuses a path outside AppState.AttachmentPath; database
// errors throw LumoraError; a file that cannot be moved is passed over.
void DeleteLibraryItem(const QString& storedPath, const QVariant& id = QVariant());

// The zero-padded text of a stored date: "yyyy-MM-dd HH:mm:ss", so text order is time order.
QString ItemDateText(const QVariant& value);
