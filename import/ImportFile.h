#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// Called while a file is copied into the store: bytes copied so far and the file's size.
// Returning false abandons the copy (nothing is left behind and no row is written).
using ImportProgress = std::function<bool(qint64 done, qint64 total)>;

// `path` may carry bytes that are not UTF-8 (see RawNames.h): the file is opened by its bytes and
// recorded under its shown name and folder.
// Copies the file at `path` into the attachment store and records it in tblAttachment as a
// resource of `kind`. Asks the user through the desktop seam when a resource of the same
// name is already recorded. Returns true when a row was written (or overwritten), false when
// the user chose not to import the file. Throws LumoraError on a file-system or database failure
// after removing anything it had created.
bool ImportFile(const QString& path, int kind);
bool ImportFile(const QString& path, int kind, const ImportProgress& progress);

// The folder part of `path` (up to the last '/'), without the separator; the root folder "/"
// stays "/". Nothing (a null text) when `path` has no folder part. A backslash is an ordinary
// character of a name here.
QString ParentFolder(const QString& path);

// A run of imports (the import window's start button, `lumoradb add` of many files) that shares
// the cost of making copies durable and of committing rows. While one exists, ImportFile leaves
// each new copy unsynced and its row inside one write transaction; the batch closes that group
// (every copy synced, then the store folder, then one commit) before any question is asked,
// about once a second, before a large file is copied, and when it ends. A crash loses at most
// the rows of the open group; their copies are then files no row names, for `check --repair`.
// One batch at a time, on the thread that imports.
class ImportBatch
{
public:
    ImportBatch();
    // Closes the open group; a failure then is dropped (the batch ends early only on an error
    // that is already on its way to the user). Call close() first to hear of it.
    ~ImportBatch();
    ImportBatch(const ImportBatch&) = delete;
    ImportBatch& operator=(const ImportBatch&) = delete;

    // Makes the open group's copies durable and commits its rows. On failure none of the group's
    // rows is written and its copies are removed; throws LumoraError. A connection that breaks
    // during the commit is made again and the group's stored names are looked up: found, the
    // group counts as committed; not found, as failed. When the library cannot be reached to
    // tell, CommitOutcomeUnknown is thrown and the copies are kept, since rows may name them.
    void close();
    // Files whose rows wait in the open group.
    int pending() const;
    // Files whose rows went into a group so far, committed or not.
    quint64 adopted() const { return m_adopted; }
    // Called after the rows of a group have been committed.
    std::function<void()> onCommitted;

    // What a file that is already in the library gets, when it is known before the batch
    // starts: Ask puts the question through the desktop seam (and commits the open group first);
    // Skip and Rename decide without asking, inside the open group. Rename tries "name (2)",
    // "name (3)", ... (the extension kept) until a name is free.
    enum class OnDuplicate { Ask, Skip, Rename };
    OnDuplicate onDuplicate = OnDuplicate::Ask;
    // About the last file ImportFile took: whether it was found in the library, and the name
    // (without its extension) it was added under when Rename renamed it.
    bool lastWasDuplicate() const { return m_lastDuplicate; }
    QString lastRenamedTo() const { return m_lastRenamedTo; }

    static ImportBatch* current();

    struct Group;

private:
    // Ends the open group whose connection was lost: its rows went with the connection, so its
    // copies go too.
    void abandon();

    std::unique_ptr<Group> m_group;
    quint64 m_adopted = 0;
    bool m_lastDuplicate = false;
    QString m_lastRenamedTo;
    friend bool ImportFile(const QString& path, int kind, const ImportProgress& progress);
};
