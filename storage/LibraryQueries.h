#pragma once

#include "Recordset.h"
#include "clsCurrentDb.h"

#include <QDateTime>
#include <QString>

#include <functional>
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
// The same reads as queries to be read row by row (clsCurrentDb::ReadRows), for lists of any size.
RowQuery FoldersOfKindQuery(int kind);
RowQuery ItemsInFolderQuery(clsCurrentDb& db, const QString& pattern, int kind);
RowQuery ItemsByFileNameQuery(clsCurrentDb& db, const QString& text, std::optional<int> kind);
RowQuery ItemsByUserQuery(clsCurrentDb& db, const QString& text);
RowQuery AllItemsQuery();
// Items with exactly this stored name.
RecordsetPtr ItemsBySaveFileName(clsCurrentDb& db, const QString& saveFileName);
// Every item.
RecordsetPtr AllItems(clsCurrentDb& db);
// Deletes the items with this stored name; gives the number of rows deleted.
int DeleteItemsBySaveFileName(clsCurrentDb& db, const QString& saveFileName);
// Deletes the item whose key is `id` while it still has this stored name; gives the number of rows deleted.
int DeleteListedItem(clsCurrentDb& db, const QVariant& id, const QString& saveFileName);
// True when some item has this stored name.
bool SaveFileNameInUse(clsCurrentDb& db, const QString& saveFileName);
// True when an item in the library or in its trash has this stored name.
bool StoredNameTaken(clsCurrentDb& db, const QString& saveFileName);

// ---- The trash: removed items, with the columns of tblAttachment and TrashedBy, TrashedAt.

// Every item in the trash, the longest there first.
RecordsetPtr TrashItems(clsCurrentDb& db);
// The items in the trash with exactly this stored name.
RecordsetPtr TrashItemsBySaveFileName(clsCurrentDb& db, const QString& saveFileName);
// The items put in the trash at `cutoff` (local "yyyy-MM-dd HH:mm:ss") or before.
RecordsetPtr TrashItemsTrashedBy(clsCurrentDb& db, const QString& cutoff);
// Deletes the trash rows of this stored name for good; gives how many.
int DeleteTrashRows(clsCurrentDb& db, const QString& saveFileName);
// Deletes for good the trash rows of this stored name put there at `cutoff` or before, as one
// step; gives true when none of that name is left in the trash (its copy may then go).
bool DeleteTrashRowsTrashedBy(clsCurrentDb& db, const QString& saveFileName, const QString& cutoff);

// ---- Steps that look, then write. Each runs inside a WriteTransaction of its own (a savepoint
// when the caller has one open, so several can be grouped into one commit), and none asks the
// user anything: a caller that must ask does so afterwards and runs the next step with the answer.
// The import's steps are Items steps: a caller grouping them opens its transaction with
// WriteScope::Items, so that importers of other items are not held up by it.

// A new library item as the import writes it.
struct NewItem
{
    int kind = 0;
    QString fileName;
    QString folderName;
    QString saveFileName;
    QString user;
};

enum class ImportStep {
    Added,           // the new row is written
    Replaced,        // the duplicate now names the new copy; earlierSaveFileName is what it named before
    Duplicate,       // nothing written: the item is in the library (duplicateId, earlierSaveFileName)
    StoredNameTaken, // nothing written: another item, in the library or its trash, has that stored name
    ItemHeld,        // nothing written: another workstation's open step holds this item, and the
                     // caller's open transaction holds others; commit it, then run the step again
};

struct ImportWrite
{
    ImportStep step = ImportStep::Added;
    qint64 duplicateId = 0;
    QString earlierSaveFileName;
};

// The duplicate check and, when the user, file name and folder are free (letter case ignored),
// the insert of the new row, as one step.
ImportWrite AddItemUnlessDuplicate(clsCurrentDb& db, const NewItem& item);
// The answer "overwrite" to a Duplicate, as one step: when the first duplicate is still the row
// `seenId` naming `seenSaveFileName`, it is pointed at item.saveFileName (Replaced, its other
// columns kept); when no duplicate is left, the row is added (Added); otherwise the duplicate
// there now is given back (Duplicate) and the user is to be asked again.
ImportWrite ReplaceDuplicate(clsCurrentDb& db, const NewItem& item, qint64 seenId, const QString& seenSaveFileName);

// Moves items from the library into the trash, as one step: with `id`, the one row of that key
// while it still has this stored name (the item a list showed: one replaced or removed on another
// workstation meanwhile moves nothing), else every row with this stored name. Once the rows have
// moved and no row in the library names the stored name any more, `moveCopy` runs inside the step
// and moves the copy; it gives whether it moved one, and throws when it cannot, which writes
// nothing. When the step then fails to commit, `undoMove` puts the copy back. Gives how many rows
// were moved (0 when none matched, and the copy is then left alone).
int MoveItemsToTrash(clsCurrentDb& db, const QString& saveFileName, const QString& trashedBy,
                     const QVariant& id = QVariant(), const std::function<bool()>& moveCopy = {},
                     const std::function<void()>& undoMove = {});

enum class RestoreStep {
    Restored,
    NotInTrash,
    PlaceTaken, // an item in the library has the stored name
    Duplicate,  // an item in the library has the user, file name and folder
    CopyMissing, // moveCopy found no copy to bring back
};
// Moves the items with this stored name from the trash back into the library, as one step.
// `moveCopy` runs inside the step, once the place is known to be free, and brings the stored
// copy back; it gives false when there is no copy, and throws when it cannot move it, which
// writes nothing either way. When the step then fails to commit, `undoMove` puts the copy back.
RestoreStep RestoreFromTrash(clsCurrentDb& db, const QString& saveFileName, const std::function<bool()>& moveCopy,
                             const std::function<void()>& undoMove);

// The level of the account whose login role the connection has; empty for a connection that is no
// account's (the location's own user).
QString SessionAccountLevel(clsCurrentDb& db);
// On a server library whose levels are the server's: the accounts whose roles cannot log in (no
// password set yet, or no role at all), in the order of their rows.
QStringList AccountsWithoutLogin(clsCurrentDb& db);

enum class AccountStep { Done, NameInUse, NoSuchUser, LastSuperAdministrator, NameTooLong };

// The name-in-use check (as at login) and the insert of the account, as one step. On a server
// library whose levels are the server's, the account's login role is made in the same step, with
// `verifier` (ServerRoles.h).
AccountStep AddUserUnlessNameInUse(clsCurrentDb& db, const QString& name, const QString& passwordHash, int level,
                                   const QString& verifier = QString());
// Stores `passwordHash` for every row of the name and, on a server library whose levels are the
// server's, gives the account's login role `verifier`, as one step.
AccountStep ChangeUserPassword(clsCurrentDb& db, const QString& name, const QString& passwordHash,
                               const QString& verifier = QString());
// The delete of the account row `userId`, unless it is gone or is the only one of level 1, as one
// step; on a server library whose levels are the server's, with its login role.
AccountStep DeleteUserUnlessLastSuperAdministrator(clsCurrentDb& db, qint64 userId);

// Adds an item of a converted library with all its columns; an invalid `date` takes the
// default, the time of adding.
void AddConvertedItem(clsCurrentDb& db, int kind, const QVariant& fileName, const QVariant& folderName,
                      const QString& saveFileName, const QVariant& currentUser, const QDateTime& date);
// Adds an account of a converted library as it was stored.
void AddConvertedAccount(clsCurrentDb& db, const QVariant& userId, const QString& userName, const QVariant& password,
                         int level);

// Accounts with this name; updatable.
RecordsetPtr UsersByName(clsCurrentDb& db, const QString& name);
// Every account; updatable.
RecordsetPtr AllUsers(clsCurrentDb& db);
// The number of accounts of level 1.
int SuperAdministratorCount(clsCurrentDb& db);

} // namespace LibraryQueries
