#include "TrashItems.h"

#include "ItemActions.h"
#include "LibraryQueries.h"
#include "LibraryStore.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"


QVector<TrashEntry> ListTrash()
{
    QVector<TrashEntry> entries;
    RecordsetPtr rows = LibraryQueries::TrashItems(CurrentDb());
    for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext()) {
        TrashEntry e;
        e.storedName = rows->Fields(QStringLiteral("SaveFileName")).toString();
        e.fileName = rows->Fields(QStringLiteral("FileName")).toString();
        e.kind = rows->Fields(QStringLiteral("tblFileKind")).toInt();
        e.folderName = rows->Fields(QStringLiteral("FolderName")).toString();
        e.importedBy = rows->Fields(QStringLiteral("CurrentUser")).toString();
        e.trashedBy = rows->Fields(QStringLiteral("TrashedBy")).toString();
        e.trashedAt = ItemDateText(rows->Fields(QStringLiteral("TrashedAt")));
        entries.append(e);
    }
    rows->Close();
    return entries;
}

bool DeleteFromTrash(const QString& storedName)
{
    if (LibraryQueries::DeleteTrashRows(CurrentDb(), storedName) == 0)
        return false;
    // Only a plain name inside the trash folder: a row written from outside never reaches beyond
    // it. The store deletes an ordinary file only; anything else under the name is its error.
    if (LibraryStore::IsPlainStoredName(storedName))
        LibraryStore::current().deleteFromTrash(storedName);
    return true;
}
