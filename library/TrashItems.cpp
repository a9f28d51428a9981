#include "TrashItems.h"

#include "ItemActions.h"
#include "LibraryQueries.h"
#include "LibraryStore.h"
#include "clsCurrentDb.h"
#include "AppState.h"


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
    const LibraryStore store = LibraryStore::current();
    // Only a plain name lies inside the trash folder: a row written from outside never reaches
    // beyond it. Anything but an ordinary file under the name stays, and so does its row: the
    // trash never deletes through a link, and never says it deleted what it left.
    const bool plain = LibraryStore::IsPlainStoredName(storedName);
    if (plain) {
        const EntryKind kind = store.kindOf(StoreArea::Trash, storedName);
        if (kind != EntryKind::Missing && kind != EntryKind::Regular)
            return false;
    }
    // The row goes first: a copy left by a failure is a file the trash does not name, which
    // check reports, never a row without its copy.
    if (LibraryQueries::DeleteTrashRows(CurrentDb(), storedName) == 0)
        return false;
    if (plain)
        store.deleteFromTrash(storedName);
    return true;
}
