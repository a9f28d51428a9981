#pragma once

#include <QString>
#include <QVector>

// What the trash window shows and does beyond LibraryTrash: its rows as values, and deleting
// chosen items for good.

struct TrashEntry
{
    QString storedName; // SaveFileName: the item's name in the store and in the trash
    QString fileName;
    int kind = 0;
    QString folderName;
    QString importedBy;
    QString trashedBy;
    QString trashedAt; // as the lists show dates: zero-padded, so the text orders by time
};

// Every item in the trash of the library of CurrentDb(), the longest there first.
QVector<TrashEntry> ListTrash();

// Deletes for good the items of this stored name in the trash, rows and copy; false when none
// was there any more (another workstation restored or emptied it first). The row goes before
// the copy: a copy left by a failure is a file no row names, never a row without its copy.
bool DeleteFromTrash(const QString& storedName);
