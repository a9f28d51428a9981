#pragma once

#include "Recordset.h"

#include <QString>

#include <optional>

class clsCurrentDb;

// Every statement the program runs against a library. Text equality and LIKE ignore letter
// case beyond ASCII; every value is a bound parameter.
namespace LibraryQueries {

// Items of `user` with this file name from this folder (the import's duplicate check); updatable.
RecordsetPtr Duplicates(clsCurrentDb& db, const QString& user, const QString& fileName, const QString& folder);
// The distinct source folders of one kind: one column, FolderName.
RecordsetPtr FoldersOfKind(clsCurrentDb& db, int kind);
// Items of one kind whose FolderName matches the LIKE `pattern`.
RecordsetPtr ItemsInFolder(clsCurrentDb& db, const QString& pattern, int kind);
// Items whose FileName contains `text` (LIKE "%text%"), of one kind when given.
RecordsetPtr ItemsByFileName(clsCurrentDb& db, const QString& text, std::optional<int> kind);
// Items whose CurrentUser contains `text`.
RecordsetPtr ItemsByUser(clsCurrentDb& db, const QString& text);
// Items with exactly this stored name.
RecordsetPtr ItemsBySaveFileName(clsCurrentDb& db, const QString& saveFileName);
// Every item.
RecordsetPtr AllItems(clsCurrentDb& db);
// Deletes the items with this stored name; gives the number of rows deleted.
int DeleteItemsBySaveFileName(clsCurrentDb& db, const QString& saveFileName);
// True when some item has this stored name.
bool SaveFileNameInUse(clsCurrentDb& db, const QString& saveFileName);

// Accounts with this name; updatable.
RecordsetPtr UsersByName(clsCurrentDb& db, const QString& name);
// Every account; updatable.
RecordsetPtr AllUsers(clsCurrentDb& db);
// The number of accounts of level 1.
int SuperAdministratorCount(clsCurrentDb& db);

} // namespace LibraryQueries
