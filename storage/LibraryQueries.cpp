#include "LibraryQueries.h"

#include "SqliteText.h"
#include "clsCurrentDb.h"

namespace LibraryQueries {

namespace {
RecordsetPtr run(clsCurrentDb& db, const char* sql, const QVariantList& params = {})
{
    return db.OpenRecordset(QString::fromLatin1(sql), adOpenKeyset, adLockOptimistic, params);
}

QString contains(const QString& text)
{
    return QLatin1Char('%') + text + QLatin1Char('%');
}

// The name index finds folded substrings of three characters or more. A text with "%" or "_"
// keeps its LIKE meaning, and one that is shorter finds nothing in the index: LIKE alone
// serves those. The LIKE stays in the indexed query too, so both give the same rows.
std::optional<QString> nameIndexPhrase(const QString& text)
{
    const QString folded = FoldCase(text);
    if (folded.contains(QLatin1Char('%')) || folded.contains(QLatin1Char('_')) || folded.toUcs4().size() < 3)
        return std::nullopt;
    QString phrase = folded;
    phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + phrase + QLatin1Char('"');
}

bool hasNameIndex(clsCurrentDb& db)
{
    return run(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'tblAttachmentName'")->RecordCount() > 0;
}
} // namespace

RecordsetPtr Duplicates(clsCurrentDb& db, const QString& user, const QString& fileName, const QString& folder)
{
    return run(db,
               "SELECT * FROM tblAttachment WHERE lumora_fold(CurrentUser) = lumora_fold(?)"
               " AND lumora_fold(FileName) = lumora_fold(?) AND lumora_fold(FolderName) = lumora_fold(?)",
               {user, fileName, folder});
}

RecordsetPtr FoldersOfKind(clsCurrentDb& db, int kind)
{
    return run(db,
               "SELECT FolderName FROM tblAttachment WHERE tblFileKind = ?"
               " GROUP BY FolderName, tblFileKind HAVING tblFileKind = ?",
               {kind, kind});
}

RecordsetPtr ItemsInFolder(clsCurrentDb& db, const QString& pattern, int kind)
{
    return run(db, "SELECT * FROM tblAttachment WHERE FolderName LIKE ? AND tblFileKind = ?", {pattern, kind});
}

RecordsetPtr ItemsByFileName(clsCurrentDb& db, const QString& text, std::optional<int> kind)
{
    if (const auto phrase = nameIndexPhrase(text); phrase && hasNameIndex(db)) {
        if (kind)
            return run(db,
                       "SELECT * FROM tblAttachment WHERE ID IN (SELECT rowid FROM tblAttachmentName"
                       " WHERE tblAttachmentName MATCH ?) AND FileName LIKE ? AND tblFileKind = ?",
                       {*phrase, contains(text), *kind});
        return run(db,
                   "SELECT * FROM tblAttachment WHERE ID IN (SELECT rowid FROM tblAttachmentName"
                   " WHERE tblAttachmentName MATCH ?) AND FileName LIKE ?",
                   {*phrase, contains(text)});
    }
    if (kind)
        return run(db, "SELECT * FROM tblAttachment WHERE FileName LIKE ? AND tblFileKind = ?",
                   {contains(text), *kind});
    return run(db, "SELECT * FROM tblAttachment WHERE FileName LIKE ?", {contains(text)});
}

RecordsetPtr ItemsByUser(clsCurrentDb& db, const QString& text)
{
    return run(db, "SELECT * FROM tblAttachment WHERE CurrentUser LIKE ?", {contains(text)});
}

RecordsetPtr ItemsBySaveFileName(clsCurrentDb& db, const QString& saveFileName)
{
    // Stored names are the library's own keys: they compare exactly.
    return run(db, "SELECT * FROM tblAttachment WHERE SaveFileName = ?", {saveFileName});
}

RecordsetPtr AllItems(clsCurrentDb& db)
{
    return run(db, "SELECT * FROM tblAttachment");
}

int DeleteItemsBySaveFileName(clsCurrentDb& db, const QString& saveFileName)
{
    return run(db, "DELETE FROM tblAttachment WHERE SaveFileName = ?", {saveFileName})->RecordsAffected();
}

bool SaveFileNameInUse(clsCurrentDb& db, const QString& saveFileName)
{
    return ItemsBySaveFileName(db, saveFileName)->RecordCount() > 0;
}

RecordsetPtr UsersByName(clsCurrentDb& db, const QString& name)
{
    return run(db, "SELECT * FROM tblUser WHERE lumora_fold(UserName) = lumora_fold(?)", {name});
}

RecordsetPtr AllUsers(clsCurrentDb& db)
{
    return run(db, "SELECT * FROM tblUser");
}

int SuperAdministratorCount(clsCurrentDb& db)
{
    return run(db, "SELECT * FROM tblUser WHERE UserLevel = 1")->RecordCount();
}

} // namespace LibraryQueries
