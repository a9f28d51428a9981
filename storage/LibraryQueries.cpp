#include "LibraryQueries.h"

#include "DatabaseEngine.h"
#include "ServerItemSteps.h"
#include "ServerLibrary.h"
#include "ServerRoles.h"
#include "SqliteText.h"
#include "WriteTransaction.h"
#include "clsCurrentDb.h"

#include <QRegularExpression>
#include <QStringList>

namespace LibraryQueries {

namespace {
RecordsetPtr run(clsCurrentDb& db, const QString& sql, const QVariantList& params = {})
{
    return db.OpenRecordset(sql, adOpenKeyset, adLockOptimistic, params);
}

RecordsetPtr run(clsCurrentDb& db, const char* sql, const QVariantList& params = {})
{
    return run(db, QString::fromLatin1(sql), params);
}

// "column LIKE ?" ignoring letter case, as the engine does it.
QString likeCondition(clsCurrentDb& db, const char* column)
{
    return db.engine().likeCondition(column);
}

QString contains(const QString& text)
{
    return QLatin1Char('%') + text + QLatin1Char('%');
}

// What the search indexes can tell of the rows whose name matches "%text%": every piece of the
// folded text between its wildcards is a substring of the folded name. Pieces of three characters
// or more are looked up among the trigrams, shorter ones among the single characters and pairs.
// The LIKE stays in the query, so the indexes only narrow the rows that it reads.
struct NameIndexTerms
{
    QStringList trigrams;
    QStringList grams;
    QStringList shortPieces; // the folded pieces of one or two characters themselves
};

// Conditions that narrow a query to the rows the name indexes give for one bound MATCH text.
const QString kInTrigramIndex =
    QStringLiteral("ID IN (SELECT rowid FROM tblAttachmentName WHERE tblAttachmentName MATCH ?) AND ");
const QString kInGramIndex =
    QStringLiteral("ID IN (SELECT rowid FROM tblAttachmentGram WHERE tblAttachmentGram MATCH ?) AND ");

NameIndexTerms nameIndexTerms(const QString& text)
{
    NameIndexTerms terms;
    static const QRegularExpression wildcards(QStringLiteral("[%_]"));
    for (const QString& piece : FoldCase(text).split(wildcards, Qt::SkipEmptyParts)) {
        if (piece.toUcs4().size() >= 3) {
            terms.trigrams << Fts5Phrase(piece);
        } else {
            terms.grams << ShortGramPhrase(piece);
            terms.shortPieces << piece;
        }
    }
    return terms;
}

bool hasNameIndexes(clsCurrentDb& db)
{
    return db.engine().hasNameIndexes(db);
}

const char* const kItemColumns = "tblFileKind, FileName, FolderName, SaveFileName, CurrentUser, Date";

// Up to a few thousand rows, reading them all costs less than a look into the name indexes,
// whose many small pieces during a batch of imports must all be read.
bool smallLibrary(clsCurrentDb& db)
{
    RecordsetPtr last = run(db, "SELECT max(ID) AS Last FROM tblAttachment");
    return last->RecordCount() == 0 || last->value(0, 0).toLongLong() < 4096;
}

// The rows of a duplicate check: a folded FileName equal to the folded `fileName` holds it whole,
// so without the index of folded names the name indexes give the candidates and the check reads
// only those, not the whole table.
RecordsetPtr sameItem(clsCurrentDb& db, const char* columns, const QString& user, const QString& fileName,
                      const QString& folder, const char* order = "")
{
    QString sql = QStringLiteral("SELECT %1 FROM tblAttachment WHERE ").arg(QLatin1String(columns));
    QVariantList params;
    const QString folded = FoldCase(fileName);
    if (!folded.isEmpty() && !smallLibrary(db) && !db.engine().hasFoldedNameIndex(db) && hasNameIndexes(db)) {
        if (folded.toUcs4().size() >= 3) {
            sql += kInTrigramIndex;
            params << Fts5Phrase(folded);
        } else {
            sql += kInGramIndex;
            params << ShortGramPhrase(folded);
        }
    }
    // The name first: it differs for nearly every row, while one user imports a whole batch.
    sql += QStringLiteral("lumora_fold(FileName) = lumora_fold(?) AND lumora_fold(FolderName) = lumora_fold(?)"
                          " AND lumora_fold(CurrentUser) = lumora_fold(?)") +
           QLatin1String(order);
    params << fileName << folder << user;
    return db.OpenRecordset(sql, adOpenKeyset, adLockOptimistic, params);
}
} // namespace

RecordsetPtr Duplicates(clsCurrentDb& db, const QString& user, const QString& fileName, const QString& folder)
{
    return sameItem(db, "*", user, fileName, folder);
}

namespace {
RecordsetPtr open(clsCurrentDb& db, const RowQuery& query)
{
    return run(db, query.sql, query.params);
}

RowQuery itemsWhereQuery(const QString& condition, const QVariantList& params)
{
    return {QStringLiteral("SELECT * FROM tblAttachment WHERE ") + condition, params};
}
} // namespace

RowQuery FoldersOfKindQuery(int kind)
{
    return {QStringLiteral("SELECT FolderName FROM tblAttachment WHERE tblFileKind = ?"
                           " GROUP BY FolderName, tblFileKind HAVING tblFileKind = ?"),
            {kind, kind}};
}

RecordsetPtr FoldersOfKind(clsCurrentDb& db, int kind)
{
    return open(db, FoldersOfKindQuery(kind));
}

RowQuery ItemsInFolderQuery(clsCurrentDb& db, const QString& pattern, int kind)
{
    // A folder's own path (no wildcard in it) matches exactly its folded self, which an engine
    // may find through an index of its own.
    const QString exact = db.engine().exactFolderCondition();
    if (!exact.isEmpty() && !pattern.contains(QLatin1Char('%')) && !pattern.contains(QLatin1Char('_')))
        return itemsWhereQuery(exact + QStringLiteral(" AND tblFileKind = ?"), {pattern, kind});
    return itemsWhereQuery(likeCondition(db, "FolderName") + QStringLiteral(" AND tblFileKind = ?"), {pattern, kind});
}

RecordsetPtr ItemsInFolder(clsCurrentDb& db, const QString& pattern, int kind)
{
    return open(db, ItemsInFolderQuery(db, pattern, kind));
}

RowQuery ItemsByFileNameQuery(clsCurrentDb& db, const QString& text, std::optional<int> kind)
{
    QString sql = QStringLiteral("SELECT * FROM tblAttachment WHERE ");
    QVariantList params;
    const NameIndexTerms terms = nameIndexTerms(text);
    // Where the engine has an index of its own for the short pieces, its trigram index serves
    // the longer ones through the LIKE itself.
    if (const QString pieces = db.engine().shortPiecesCondition(int(terms.shortPieces.size())); !pieces.isEmpty()) {
        sql += pieces + QStringLiteral(" AND ");
        for (const QString& piece : terms.shortPieces)
            params << piece;
    }
    if ((!terms.trigrams.isEmpty() || !terms.grams.isEmpty()) && hasNameIndexes(db)) {
        if (!terms.trigrams.isEmpty()) {
            sql += kInTrigramIndex;
            params << terms.trigrams.join(QStringLiteral(" AND "));
        }
        if (!terms.grams.isEmpty()) {
            sql += kInGramIndex;
            // Names too long for the table of positions are marked "long" and always read.
            params << QStringLiteral("(%1) OR \"long\"").arg(terms.grams.join(QStringLiteral(" AND ")));
        }
    }
    sql += likeCondition(db, "FileName");
    params << contains(text);
    if (kind) {
        sql += QStringLiteral(" AND tblFileKind = ?");
        params << *kind;
    }
    return {sql, params};
}

RecordsetPtr ItemsByFileName(clsCurrentDb& db, const QString& text, std::optional<int> kind)
{
    return open(db, ItemsByFileNameQuery(db, text, kind));
}

RowQuery ItemsByUserQuery(clsCurrentDb& db, const QString& text)
{
    return itemsWhereQuery(likeCondition(db, "CurrentUser"), {contains(text)});
}

RecordsetPtr ItemsByUser(clsCurrentDb& db, const QString& text)
{
    return open(db, ItemsByUserQuery(db, text));
}

RecordsetPtr ItemsBySaveFileName(clsCurrentDb& db, const QString& saveFileName)
{
    // Stored names are the library's own keys: they compare exactly.
    return run(db, "SELECT * FROM tblAttachment WHERE SaveFileName = ?", {saveFileName});
}

RowQuery AllItemsQuery()
{
    return {QStringLiteral("SELECT * FROM tblAttachment"), {}};
}

RecordsetPtr AllItems(clsCurrentDb& db)
{
    return open(db, AllItemsQuery());
}

int DeleteItemsBySaveFileName(clsCurrentDb& db, const QString& saveFileName)
{
    return run(db, "DELETE FROM tblAttachment WHERE SaveFileName = ?", {saveFileName})->RecordsAffected();
}

int DeleteListedItem(clsCurrentDb& db, const QVariant& id, const QString& saveFileName)
{
    return run(db, "DELETE FROM tblAttachment WHERE ID = ? AND COALESCE(SaveFileName, '') = ?", {id, saveFileName})
        ->RecordsAffected();
}

bool SaveFileNameInUse(clsCurrentDb& db, const QString& saveFileName)
{
    return ItemsBySaveFileName(db, saveFileName)->RecordCount() > 0;
}

void AddConvertedItem(clsCurrentDb& db, int kind, const QVariant& fileName, const QVariant& folderName,
                      const QString& saveFileName, const QVariant& currentUser, const QDateTime& date)
{
    if (!date.isValid())
        run(db,
            "INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser)"
            " VALUES (?, ?, ?, ?, ?)",
            {kind, fileName, folderName, saveFileName, currentUser});
    else
        run(db,
            "INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser, Date)"
            " VALUES (?, ?, ?, ?, ?, ?)",
            {kind, fileName, folderName, saveFileName, currentUser,
             date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}); // the text the database's default writes
}

void AddConvertedAccount(clsCurrentDb& db, const QVariant& userId, const QString& userName, const QVariant& password,
                         int level)
{
    run(db, "INSERT INTO tblUser (UserID, UserName, Password, UserLevel) VALUES (?, ?, ?, ?)",
        {userId, userName, password, level});
}

bool StoredNameTaken(clsCurrentDb& db, const QString& saveFileName)
{
    return SaveFileNameInUse(db, saveFileName) ||
           (db.hasTrash() && TrashItemsBySaveFileName(db, saveFileName)->RecordCount() > 0);
}

RecordsetPtr TrashItems(clsCurrentDb& db)
{
    if (!db.hasTrash())
        return run(db, "SELECT * FROM tblAttachment WHERE 0");
    return run(db, "SELECT * FROM tblTrash ORDER BY TrashedAt, ID");
}

RecordsetPtr TrashItemsBySaveFileName(clsCurrentDb& db, const QString& saveFileName)
{
    return run(db, "SELECT * FROM tblTrash WHERE SaveFileName = ? ORDER BY ID", {saveFileName});
}

RecordsetPtr TrashItemsTrashedBy(clsCurrentDb& db, const QString& cutoff)
{
    return run(db, "SELECT * FROM tblTrash WHERE TrashedAt <= ? ORDER BY TrashedAt, ID", {cutoff});
}

int DeleteTrashRows(clsCurrentDb& db, const QString& saveFileName)
{
    return run(db, "DELETE FROM tblTrash WHERE SaveFileName = ?", {saveFileName})->RecordsAffected();
}

bool DeleteTrashRowsTrashedBy(clsCurrentDb& db, const QString& saveFileName, const QString& cutoff)
{
    WriteTransaction step(db);
    const int deleted =
        run(db, "DELETE FROM tblTrash WHERE SaveFileName = ? AND TrashedAt <= ?", {saveFileName, cutoff})->RecordsAffected();
    const bool gone = deleted > 0 && TrashItemsBySaveFileName(db, saveFileName)->RecordCount() == 0;
    step.commit([&](clsCurrentDb& again) {
        return run(again, "SELECT ID FROM tblTrash WHERE SaveFileName = ? AND TrashedAt <= ?", {saveFileName, cutoff})
                   ->RecordCount() == 0;
    });
    return gone;
}

namespace {
QString rolePrefixOf(clsCurrentDb& db)
{
    return db.engine().rolePrefix(db);
}

// Where the levels are the server's, the accounts' connections read no password column: the
// server keeps the passwords.
QString userColumns(clsCurrentDb& db)
{
    return rolePrefixOf(db).isEmpty() ? QStringLiteral("*") : QStringLiteral("ID, UserID, UserName, UserLevel, RoleName");
}
} // namespace

RecordsetPtr UsersByName(clsCurrentDb& db, const QString& name)
{
    return run(db, QStringLiteral("SELECT %1 FROM tblUser WHERE lumora_fold(UserName) = lumora_fold(?)").arg(userColumns(db)),
               {name});
}

RecordsetPtr AllUsers(clsCurrentDb& db)
{
    return run(db, QStringLiteral("SELECT %1 FROM tblUser").arg(userColumns(db)));
}

int SuperAdministratorCount(clsCurrentDb& db)
{
    return run(db, "SELECT ID FROM tblUser WHERE UserLevel = 1")->RecordCount();
}

QStringList AccountsWithoutLogin(clsCurrentDb& db)
{
    QStringList names;
    const RecordsetPtr rows = run(db, "SELECT UserName FROM tblUser WHERE NOT EXISTS (SELECT 1 FROM pg_roles r"
                                      " WHERE r.rolname = tblUser.RoleName AND r.rolcanlogin) ORDER BY ID");
    for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
        names << rows->Fields(QStringLiteral("UserName")).toString();
    return names;
}

QString SessionAccountLevel(clsCurrentDb& db)
{
    const RecordsetPtr row = run(db, "SELECT UserLevel FROM tblUser WHERE RoleName = session_user::text");
    return row->isEOF() ? QString() : row->Fields(QStringLiteral("UserLevel")).toString();
}

namespace {
// The duplicates of `item`, the first one first.
RecordsetPtr duplicatesInOrder(clsCurrentDb& db, const NewItem& item)
{
    return sameItem(db, "ID, SaveFileName", item.user, item.fileName, item.folderName, " ORDER BY ID");
}

ImportWrite duplicateOf(Recordset& rows)
{
    rows.MoveFirst();
    return {ImportStep::Duplicate, rows.Fields(QStringLiteral("ID")).toLongLong(),
            rows.Fields(QStringLiteral("SaveFileName")).toString()};
}

// Inside an open WriteTransaction: the duplicate check, then the insert.
ImportWrite addWithin(clsCurrentDb& db, const NewItem& item)
{
    if (StoredNameTaken(db, item.saveFileName))
        return {ImportStep::StoredNameTaken, 0, {}};
    RecordsetPtr rows = duplicatesInOrder(db, item);
    if (rows->RecordCount() > 0)
        return duplicateOf(*rows);
    run(db,
        "INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser)"
        " VALUES (?, ?, ?, ?, ?)",
        {item.kind, item.fileName, item.folderName, item.saveFileName, item.user});
    return {ImportStep::Added, 0, {}};
}
} // namespace

ImportWrite AddItemUnlessDuplicate(clsCurrentDb& db, const NewItem& item)
{
    WriteTransaction step(db, WriteScope::Items);
    const ImportWrite result = db.engine().sendsTogether() ? AddItemOnServer(db, item) : addWithin(db, item);
    // A step that wrote nothing ends without its commit: the rollback gives up the item's key at
    // once, where a savepoint's release would keep it until the whole import group commits.
    if (result.step != ImportStep::Added)
        return result;
    step.commit([&item](clsCurrentDb& again) { return SaveFileNameInUse(again, item.saveFileName); });
    return result;
}

ImportWrite ReplaceDuplicate(clsCurrentDb& db, const NewItem& item, qint64 seenId, const QString& seenSaveFileName)
{
    WriteTransaction step(db, WriteScope::Items);
    if (!db.lockItem(item.user, item.fileName, item.folderName))
        return {ImportStep::ItemHeld, 0, {}};
    RecordsetPtr rows = duplicatesInOrder(db, item);
    ImportWrite result;
    if (rows->RecordCount() == 0) {
        result = addWithin(db, item);
    } else {
        result = duplicateOf(*rows);
        if (result.duplicateId == seenId && result.earlierSaveFileName == seenSaveFileName) {
            if (StoredNameTaken(db, item.saveFileName))
                return {ImportStep::StoredNameTaken, 0, {}};
            run(db, "UPDATE tblAttachment SET SaveFileName = ? WHERE ID = ?", {item.saveFileName, seenId});
            result.step = ImportStep::Replaced;
        }
    }
    if (result.step != ImportStep::Added && result.step != ImportStep::Replaced)
        return result;
    step.commit([&item](clsCurrentDb& again) { return SaveFileNameInUse(again, item.saveFileName); });
    return result;
}

int MoveItemsToTrash(clsCurrentDb& db, const QString& saveFileName, const QString& trashedBy, const QVariant& id,
                     const std::function<bool()>& moveCopy, const std::function<void()>& undoMove)
{
    const bool listed = id.isValid() && !id.isNull();
    const QString condition =
        listed ? QStringLiteral("ID = ? AND COALESCE(SaveFileName, '') = ?") : QStringLiteral("SaveFileName = ?");
    const QVariantList keys = listed ? QVariantList{id, saveFileName} : QVariantList{saveFileName};
    WriteTransaction step(db);
    const QString columns = QString::fromLatin1(kItemColumns);
    db.OpenRecordset(QStringLiteral("INSERT INTO tblTrash (%1, TrashedBy) SELECT %1, ? FROM tblAttachment"
                                    " WHERE %2 ORDER BY ID")
                         .arg(columns, condition),
                     adOpenKeyset, adLockOptimistic, QVariantList{trashedBy} + keys);
    const int moved =
        db.OpenRecordset(QStringLiteral("DELETE FROM tblAttachment WHERE %1").arg(condition), adOpenKeyset,
                         adLockOptimistic, keys)
            ->RecordsAffected();
    if (moved == 0)
        return 0;
    // Another row of the same stored name (a library of an older version) keeps the copy.
    const bool copyMoved = moveCopy && !SaveFileNameInUse(db, saveFileName) && moveCopy();
    try {
        step.commit([&](clsCurrentDb& again) {
            const bool gone =
                again.OpenRecordset(QStringLiteral("SELECT ID FROM tblAttachment WHERE %1").arg(condition),
                                    adOpenKeyset, adLockOptimistic, keys)
                    ->RecordCount() == 0;
            return gone && TrashItemsBySaveFileName(again, saveFileName)->RecordCount() > 0;
        });
    } catch (const CommitOutcomeUnknown&) {
        throw; // the copy stays where the rows may want it
    } catch (...) {
        if (copyMoved && undoMove)
            undoMove();
        throw;
    }
    return moved;
}

RestoreStep RestoreFromTrash(clsCurrentDb& db, const QString& saveFileName, const std::function<bool()>& moveCopy,
                             const std::function<void()>& undoMove)
{
    WriteTransaction step(db);
    RecordsetPtr trashed = TrashItemsBySaveFileName(db, saveFileName);
    if (trashed->RecordCount() == 0)
        return RestoreStep::NotInTrash;
    if (SaveFileNameInUse(db, saveFileName))
        return RestoreStep::PlaceTaken;
    for (trashed->MoveFirst(); !trashed->isEOF(); trashed->MoveNext()) {
        const NewItem item{0, trashed->Fields(QStringLiteral("FileName")).toString(),
                           trashed->Fields(QStringLiteral("FolderName")).toString(), saveFileName,
                           trashed->Fields(QStringLiteral("CurrentUser")).toString()};
        if (duplicatesInOrder(db, item)->RecordCount() > 0)
            return RestoreStep::Duplicate;
    }
    if (!moveCopy())
        return RestoreStep::CopyMissing;
    try {
        const QString columns = QString::fromLatin1(kItemColumns);
        db.OpenRecordset(QStringLiteral("INSERT INTO tblAttachment (%1) SELECT %1 FROM tblTrash"
                                        " WHERE SaveFileName = ? ORDER BY ID")
                             .arg(columns),
                         adOpenKeyset, adLockOptimistic, {saveFileName});
        DeleteTrashRows(db, saveFileName);
        step.commit([&](clsCurrentDb& again) {
            return SaveFileNameInUse(again, saveFileName) && TrashItemsBySaveFileName(again, saveFileName)->RecordCount() == 0;
        });
    } catch (const CommitOutcomeUnknown&) {
        throw; // the copy stays where the rows may want it
    } catch (...) {
        undoMove();
        throw;
    }
    return RestoreStep::Restored;
}

namespace {
AccountStep accountStep(ServerAccountStep s)
{
    switch (s) {
    case ServerAccountStep::Done:
        return AccountStep::Done;
    case ServerAccountStep::NameInUse:
        return AccountStep::NameInUse;
    case ServerAccountStep::NameTooLong:
        return AccountStep::NameTooLong;
    case ServerAccountStep::NoSuchUser:
        return AccountStep::NoSuchUser;
    case ServerAccountStep::LastSuperAdministrator:
        return AccountStep::LastSuperAdministrator;
    }
    return AccountStep::NoSuchUser;
}
} // namespace

AccountStep AddUserUnlessNameInUse(clsCurrentDb& db, const QString& name, const QString& passwordHash, int level,
                                   const QString& verifier)
{
    WriteTransaction step(db);
    if (UsersByName(db, name)->RecordCount() > 0)
        return AccountStep::NameInUse;
    if (!rolePrefixOf(db).isEmpty()) {
        // The server keeps the password, as the role's verifier; the row holds none.
        const AccountStep made = accountStep(AddServerAccount(db, name, level, verifier));
        if (made != AccountStep::Done)
            return made;
        step.commit([&](clsCurrentDb& again) {
            return run(again, "SELECT ID FROM tblUser WHERE lumora_fold(UserName) = lumora_fold(?)", {name})
                       ->RecordCount() > 0;
        });
        return AccountStep::Done;
    }
    // UserID holds the level code, as the accounts of existing libraries do.
    run(db, "INSERT INTO tblUser (UserID, UserName, Password, UserLevel) VALUES (?, ?, ?, ?)",
        {level, name, passwordHash, level});
    step.commit([&](clsCurrentDb& again) {
        return run(again, "SELECT ID FROM tblUser WHERE lumora_fold(UserName) = lumora_fold(?) AND Password = ?",
                   {name, passwordHash})
                   ->RecordCount() > 0;
    });
    return AccountStep::Done;
}

AccountStep DeleteUserUnlessLastSuperAdministrator(clsCurrentDb& db, qint64 userId)
{
    WriteTransaction step(db);
    RecordsetPtr row = run(db, "SELECT UserLevel FROM tblUser WHERE ID = ?", {userId});
    if (row->RecordCount() == 0)
        return AccountStep::NoSuchUser;
    row->MoveFirst();
    if (row->Fields(QStringLiteral("UserLevel")).toInt() == 1 && SuperAdministratorCount(db) <= 1)
        return AccountStep::LastSuperAdministrator;
    if (!rolePrefixOf(db).isEmpty()) {
        const AccountStep removed = accountStep(DeleteServerAccount(db, userId));
        if (removed != AccountStep::Done)
            return removed;
    } else {
        run(db, "DELETE FROM tblUser WHERE ID = ?", {userId});
    }
    step.commit([userId](clsCurrentDb& again) {
        return run(again, "SELECT ID FROM tblUser WHERE ID = ?", {userId})->RecordCount() == 0;
    });
    return AccountStep::Done;
}

AccountStep ChangeUserPassword(clsCurrentDb& db, const QString& name, const QString& passwordHash,
                               const QString& verifier)
{
    WriteTransaction step(db);
    if (UsersByName(db, name)->RecordCount() == 0)
        return AccountStep::NoSuchUser;
    if (!rolePrefixOf(db).isEmpty()) {
        // Only the role's verifier changes: the row holds no password. Whether a COMMIT cut off
        // landed cannot be read back, so such a step is reported as not done.
        if (verifier.isEmpty() || accountStep(SetServerAccountPassword(db, name, verifier)) != AccountStep::Done)
            return AccountStep::NoSuchUser;
        step.commit([](clsCurrentDb&) { return false; });
        return AccountStep::Done;
    }
    run(db, "UPDATE tblUser SET Password = ? WHERE lumora_fold(UserName) = lumora_fold(?)", {passwordHash, name});
    step.commit([&](clsCurrentDb& again) {
        return run(again, "SELECT ID FROM tblUser WHERE lumora_fold(UserName) = lumora_fold(?) AND Password <> ?",
                   {name, passwordHash})
                   ->RecordCount() == 0;
    });
    return AccountStep::Done;
}

} // namespace LibraryQueries
