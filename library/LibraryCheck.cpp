/*
 * Compares the rows of the library and of its trash with the files on disk in four passes: library
 * rows, trash rows, files of the store, files of the trash. The two row passes collect the names
 * that the two file passes look up. Other workstations may change the library meanwhile, so a name
 * missing from those sets is asked for again in the database before its file counts as an orphan.
 * A repair asks once more inside a write step before it moves a file, and counters raised too
 * early are taken back.
 */
#include "LibraryCheck.h"

#include "LibraryQueries.h"
#include "WriteTransaction.h"
#include "clsCurrentDb.h"
#include "AppState.h"

#include <QDateTime>
#include <QDir>
#include <QSet>

namespace {
// An import copies its file into the store before it adds the row: a file this young that no row
// names may be an import in progress on another workstation, and is not moved.
constexpr qint64 kRecentOrphanSeconds = 10 * 60;

// How a file that no row names is dealt with by a repair.
enum class Repair { Moved, Named, Young, Pending, Unknown, Failed };
} // namespace

QString NotAFileText(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Link:
        return QStringLiteral("a symbolic link, not a file; it is never read, moved or deleted");
    case EntryKind::Folder:
        return QStringLiteral("a folder, not a file; it is never read, moved or deleted");
    // Every kind but a link or a folder gets the last text, so a caller has to rule out an
    // ordinary file first.
    default:
        break;
    }
    return QStringLiteral("a special file, not an ordinary one; it is never read, moved or deleted");
}

bool StoredNameEscapesStore(const QString& storedName)
{
    // An empty name is not escaping, which lets CheckLibrary go on to test what kind of file it
    // finds for it.
    return !storedName.isEmpty() && !LibraryStore::IsPlainStoredName(storedName);
}

QString LibraryCheck::summary(bool repair) const
{
    QString text = QStringLiteral("missing %1, orphans %2, escaping %3").arg(missing).arg(orphans).arg(escaping);
    // The trash and not-a-file counts appear only when they are above zero.
    if (trashMissing > 0 || trashOrphans > 0)
        text += QStringLiteral(", trash missing %1, trash orphans %2").arg(trashMissing).arg(trashOrphans);
    if (notFiles > 0)
        text += QStringLiteral(", not files %1").arg(notFiles);
    if (repair)
        text += QStringLiteral(", quarantined %1").arg(moved);
    return text;
}

bool LibraryCheck::clean(bool repair) const
{
    // Counters of moved files and of files no row names must match after a repair: 2 orphans and 1
    // trash orphan with 3 moved is clean, with 2 moved it is not, because one was left in place or
    // failed. Without a repair nothing is moved, so one orphan is enough to fail.
    return missing == 0 && escaping == 0 && trashMissing == 0 && notFiles == 0 &&
           orphans + trashOrphans == moved && (repair || orphans + trashOrphans == 0);
}

LibraryCheck CheckLibrary(clsCurrentDb& db, const LibraryStore& store, bool repair)
{
    LibraryCheck check;
    int adopted = 0;
    const auto removed = [&db](const QString& name) {
        return LibraryQueries::TrashItemsBySaveFileName(db, name)->RecordCount() > 0;
    };
    // Runs before the rows and folders are read, so the files it brings into the trash are seen by
    // the trash passes below. The && keeps a plain check from moving anything.
    if (repair && (adopted = store.adoptOldTrash(true, removed)) > 0)
        check.add(QStringLiteral("adopted"), QDir::toNativeSeparators(store.oldTrashPath()),
                   QStringLiteral("%1 files of the old trash moved into %2")
                       .arg(adopted)
                       .arg(QDir::toNativeSeparators(store.folderPath(StoreArea::Trash))));
    QSet<QString> named, trashNamed;
    RecordsetPtr rows = LibraryQueries::AllItems(db);
    for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext()) {
        const QString name = rows->Fields(QStringLiteral("SaveFileName")).toString();
        const QString fileName = rows->Fields(QStringLiteral("FileName")).toString();
        // Noted before the name is judged: a file that a row names is never an orphan, whatever
        // else is wrong with the row.
        named.insert(name);
        const EntryKind kind = store.kindOf(StoreArea::Store, name);
        // Tested first, so a row whose name leaves the store is counted as escaping alone and not
        // also as missing or not a file.
        if (StoredNameEscapesStore(name)) {
            ++check.escaping;
            check.add(QStringLiteral("escaping"), name, fileName);
        } else if (kind != EntryKind::Missing && kind != EntryKind::Regular) {
            ++check.notFiles;
            check.add(QStringLiteral("not-a-file"), name, NotAFileText(kind));
        } else if (kind == EntryKind::Missing) {
            // Removed or overwritten on another workstation since the rows were read: not a fault.
            if (!name.isEmpty() && !LibraryQueries::SaveFileNameInUse(db, name))
                continue;
            // An empty name gets here without the query above, since no other row could explain
            // it.
            ++check.missing;
            check.add(QStringLiteral("missing"), name, fileName);
        }
    }
    rows->Close();
    RecordsetPtr trashed = LibraryQueries::TrashItems(db);
    for (trashed->MoveFirst(); !trashed->isEOF(); trashed->MoveNext()) {
        const QString name = trashed->Fields(QStringLiteral("SaveFileName")).toString();
        trashNamed.insert(name);
        const EntryKind kind = store.kindOf(StoreArea::Trash, name);
        if (kind != EntryKind::Missing && kind != EntryKind::Regular) {
            ++check.notFiles;
            check.add(QStringLiteral("trash-not-a-file"), name, NotAFileText(kind));
        } else if (StoredNameEscapesStore(name) || name.isEmpty() ||
                   (kind == EntryKind::Missing && !store.isCopy(name))) {
            // A copy absent from the trash is passed over when store.isCopy accepts its name; a
            // removed item's copy still lying in the store is reported by the store pass as
            // "in-store".
            ++check.trashMissing;
            check.add(QStringLiteral("trash-missing"), name,
                       trashed->Fields(QStringLiteral("FileName")).toString());
        }
    }
    trashed->Close();

    // Decides about one file that no row named when the rows were read, inside a write step so
    // that no import, removal or restore commits meanwhile.
    const auto repairFile = [&](const StoreEntry& entry, StoreArea from, bool namedByTrash, QString& target) {
        // No row is written in this step. The early returns below leave it uncommitted.
        WriteTransaction step(db);
        const bool inLibrary = LibraryQueries::SaveFileNameInUse(db, entry.name);
        const bool inTrash = LibraryQueries::StoredNameTaken(db, entry.name) && !inLibrary;
        // The row state must still be what the caller saw. An item restored meanwhile is in the
        // library, and one whose trash row has gone no longer matches namedByTrash; in both cases
        // the file stays.
        if (inLibrary || inTrash != namedByTrash)
            return Repair::Named;
        // Filled by testPending and kept until the file has been moved, then let go before the
        // commit.
        StoreFile held;
        // Only a store file without any row can belong to an import in progress, so removed items'
        // copies and trash files skip both tests.
        if (from == StoreArea::Store && !namedByTrash) {
            // Older versions of the program hold no lock on the copy of an import in progress.
            if (entry.modified.isValid() && entry.modified.secsTo(QDateTime::currentDateTime()) < kRecentOrphanSeconds)
                return Repair::Young;
            // Only Free lets the move go on; a state that cannot be told counts as a reason to
            // leave the file.
            const PendingState state = store.testPending(entry.raw, held);
            if (state != PendingState::Free)
                return state == PendingState::Pending ? Repair::Pending : Repair::Unknown;
        }
        try {
            if (namedByTrash) {
                store.moveToTrash(entry.name);
                target = store.folderPath(StoreArea::Trash) + entry.name;
            } else {
                target = store.quarantine(from, entry.raw);
            }
        } catch (const LumoraError& e) {
            // On failure `target` carries the error text instead of a path, and the callers pass
            // it to fail(). The check then goes on with the next file.
            target = e.message();
            return Repair::Failed;
        }
        held.reset();
        step.commit();
        return Repair::Moved;
    };

    for (const StoreEntry& entry : store.list(StoreArea::Store)) {
        if (named.contains(entry.name))
            continue;
        const bool removed = trashNamed.contains(entry.name);
        // Imported or restored on another workstation since the rows were read: not an orphan.
        if (!removed && LibraryQueries::StoredNameTaken(db, entry.name))
            continue;
        // Counted before the outcome is known; the branches for a non-ordinary file and for
        // Repair::Named take it back.
        ++check.orphans;
        const QString status = removed ? QStringLiteral("in-store") : QStringLiteral("orphan");
        if (entry.kind != EntryKind::Regular) {
            --check.orphans;
            ++check.notFiles;
            check.add(QStringLiteral("not-a-file"), entry.name, NotAFileText(entry.kind));
            continue;
        }
        if (!repair) {
            check.add(status, entry.name, removed ? QStringLiteral("a removed item's copy, not yet in the trash") : QString());
            continue;
        }
        QString target;
        switch (repairFile(entry, StoreArea::Store, removed, target)) {
        case Repair::Moved:
            ++check.moved;
            check.add(removed ? QStringLiteral("trashed") : QStringLiteral("quarantined"), entry.name, target);
            break;
        // A row took or lost the file meanwhile, so it is neither counted nor listed.
        case Repair::Named:
            --check.orphans;
            break;
        // This and the next two outcomes leave the file counted but not moved, which keeps clean()
        // false.
        case Repair::Young:
            check.add(status, entry.name, QStringLiteral("changed in the last ten minutes; left in place"));
            break;
        case Repair::Pending:
            check.add(status, entry.name, QStringLiteral("an import in progress holds it; left in place"));
            break;
        case Repair::Unknown:
            check.add(status, entry.name, QStringLiteral("cannot tell whether an import holds it; left in place"));
            break;
        case Repair::Failed:
            check.fail(entry.name, target);
            break;
        }
    }
    // Copies that the store pass has just moved here are in trashNamed and so are skipped.
    for (const StoreEntry& entry : store.list(StoreArea::Trash)) {
        if (trashNamed.contains(entry.name) || LibraryQueries::StoredNameTaken(db, entry.name))
            continue;
        if (entry.kind != EntryKind::Regular) {
            ++check.notFiles;
            check.add(QStringLiteral("trash-not-a-file"), entry.name, NotAFileText(entry.kind));
            continue;
        }
        ++check.trashOrphans;
        if (!repair) {
            check.add(QStringLiteral("trash-orphan"), entry.name);
            continue;
        }
        QString target;
        // From the trash and with no row expected, only Moved, Named or Failed can come back, so
        // the last branch below always has an error text in `target`.
        const Repair done = repairFile(entry, StoreArea::Trash, false, target);
        if (done == Repair::Moved) {
            ++check.moved;
            check.add(QStringLiteral("quarantined"), entry.name, target);
        } else if (done == Repair::Named) {
            --check.trashOrphans;
        } else {
            check.fail(entry.name, target);
        }
    }

    return check;
}
