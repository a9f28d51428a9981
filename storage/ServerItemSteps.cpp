#include "ServerItemSteps.h"

#include "clsCurrentDb.h"

using LibraryQueries::ImportStep;
using LibraryQueries::ImportWrite;

namespace {
// $1 kind, $2 file name, $3 folder, $4 stored name, $5 user, and $6 to $8 the file name, folder
// and user folded (FoldedOrNull). All parts read one snapshot, taken after the item's key: the
// stored name in use (in the library or its trash), the first duplicate (letter case ignored),
// and the insert, which writes only when neither is found and the key was had. The answers decide
// in the order of the steps on a library file: the stored name first.
QString addItemStatement(bool withTrash)
{
    return QStringLiteral(
               "WITH taken AS (SELECT EXISTS (SELECT 1 FROM tblAttachment WHERE SaveFileName = $4::text)%1 AS taken),"
               " first AS (SELECT ID, SaveFileName FROM tblAttachment"
               " WHERE lumora_fold(FileName) = $6::text AND FolderNameFold = $7::text AND CurrentUserFold = $8::text"
               " ORDER BY ID LIMIT 1),"
               " added AS (INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser)"
               " SELECT $1::integer, $2::text, $3::text, $4::text, $5::text"
               " WHERE current_setting('lumora.item_key', true) = 'true' AND NOT (SELECT taken FROM taken)"
               " AND NOT EXISTS (SELECT 1 FROM first) RETURNING ID)"
               " SELECT (SELECT taken FROM taken), (SELECT ID FROM first), (SELECT SaveFileName FROM first),"
               " (SELECT ID FROM added)")
        .arg(withTrash ? QStringLiteral(" OR EXISTS (SELECT 1 FROM tblTrash WHERE SaveFileName = $4::text)")
                       : QString());
}
} // namespace

ImportWrite AddItemOnServer(clsCurrentDb& db, const LibraryQueries::NewItem& item)
{
    std::vector<ServerResult> results;
    const ServerStatement add{addItemStatement(db.hasTrash()),
                              {item.kind, item.fileName, item.folderName, item.saveFileName, item.user,
                               FoldedOrNull(item.fileName), FoldedOrNull(item.folderName), FoldedOrNull(item.user)}};
    if (!db.lockItemThen(item.user, item.fileName, item.folderName, {add}, results))
        return {ImportStep::ItemHeld, 0, {}};
    const ServerResult& r = results.front();
    if (r.first(0).toBool())
        return {ImportStep::StoredNameTaken, 0, {}};
    if (!r.first(1).isNull())
        return {ImportStep::Duplicate, r.first(1).toLongLong(), r.first(2).toString()};
    if (r.first(3).isNull())
        throw LumoraError(QStringLiteral("资料库服务器没有写入新的积件,也没有说明原因。"));
    return {ImportStep::Added, 0, {}};
}
