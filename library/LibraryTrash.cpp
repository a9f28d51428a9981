#include "LibraryTrash.h"

#include "LibraryStore.h"
#include "LibraryQueries.h"
#include "clsCurrentDb.h"
#include "AppState.h"

int MoveToTrash(const QString& storedName, const QVariant& id)
{
    const LibraryStore store = LibraryStore::current();
    // The copy moves inside the step that moves the rows: both go, or neither does.
    const auto moveCopy = [&] {
        try {
            return store.moveToTrash(storedName);
        } catch (const LumoraError& e) {
            throw LumoraError(QStringLiteral("没有删除任何内容: %1").arg(e.message()));
        }
    };
    return LibraryQueries::MoveItemsToTrash(CurrentDb(), storedName, AppState.UserName, id, moveCopy,
                                            [&] { store.moveFromTrash(storedName); });
}

RestoreOutcome RestoreFromTrash(const QString& storedName)
{
    const LibraryStore store = LibraryStore::current();
    const auto step = LibraryQueries::RestoreFromTrash(
        CurrentDb(), storedName, [&] { return store.moveFromTrash(storedName); },
        [&] { store.moveToTrash(storedName); });
    switch (step) {
    case LibraryQueries::RestoreStep::Restored:
        return RestoreOutcome::Restored;
    case LibraryQueries::RestoreStep::NotInTrash:
        return RestoreOutcome::NotInTrash;
    case LibraryQueries::RestoreStep::PlaceTaken:
        return RestoreOutcome::PlaceTaken;
    case LibraryQueries::RestoreStep::Duplicate:
        return RestoreOutcome::Duplicate;
    case LibraryQueries::RestoreStep::CopyMissing:
        return RestoreOutcome::CopyMissing;
    }
    return RestoreOutcome::NotInTrash;
}

QStringList EmptyTrash(const QDateTime& cutoff, QStringList* left)
{
    const LibraryStore store = LibraryStore::current();
    QStringList names;
    RecordsetPtr rows = LibraryQueries::TrashItemsTrashedBy(CurrentDb(), TrashTimeText(cutoff));
    for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext()) {
        const QString name = rows->Fields(QStringLiteral("SaveFileName")).toString();
        if (!names.contains(name))
            names << name;
    }
    rows->Close();
    QStringList gone;
    for (const QString& name : names) {
        // Anything but an ordinary file under the name stays, and so does its row: the trash
        // never deletes through a link, and never says it emptied what it left.
        const EntryKind kind = store.kindOf(StoreArea::Trash, name);
        if (kind != EntryKind::Missing && kind != EntryKind::Regular) {
            if (left)
                *left << name;
            continue;
        }
        // The row goes first: a copy left by a failure is a file the trash does not name, which
        // check reports, never a row without its copy. An item restored meanwhile, or removed
        // again since, keeps its copy.
        if (!LibraryQueries::DeleteTrashRowsTrashedBy(CurrentDb(), name, TrashTimeText(cutoff)))
            continue;
        gone << name;
        try {
            store.deleteFromTrash(name);
        } catch (const LumoraError&) {
            if (left)
                *left << name;
        }
    }
    return gone;
}

QString TrashTimeText(const QDateTime& when)
{
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
