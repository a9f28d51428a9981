#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <QVector>

#include <functional>

// The files of a library: the store folder with the stored copies, the trash that keeps the
// copies of removed items, and the quarantine that check --repair moves unnamed files into.
// Every file operation on them goes through this class.
//
// It works below one directory handle of the library's root, opened once: each folder and each
// file is reached by its own name from the handle of the folder it lies in, never by a path, and
// no symbolic link below the root is followed. A link, a folder or any other thing where a copy
// should be is reported by check and never read, moved or deleted through.
//
// A file library has its root in the folder of its database file: Attachment/, Trash/ and
// Quarantine/ lie side by side in it. A server library has its root in the store folder itself,
// the shared folder that every workstation mounts, and keeps its trash and quarantine inside it,
// so that a move between them never crosses file systems.
//
// An import creates its new copy in the store before any row names it, and may then wait for the
// user's answer as long as the user likes. While it does, the importing process holds a POSIX
// record lock (fcntl, of the open file where the kernel has them) on the copy. Such locks travel
// to the file server on NFS (lockd, or the protocol itself from version 4) and on SMB/CIFS
// mounts, so `check --repair` on another workstation sees them too, and the system drops them
// when the process ends, however it ends.

enum class StoreLayout
{
    File,   // the store folder Attachment/ beside the database file
    Server, // the store folder of a server library, with the library's marker in it
};

enum class StoreArea
{
    Store,
    Trash,
    Quarantine,
};

// What lies under a name, the entry itself and not what a link points to.
enum class EntryKind
{
    Missing,
    Regular,
    Link,
    Folder,
    Other, // a pipe, a socket, a device
};

struct StoreEntry
{
    QByteArray raw; // the name's bytes, as the folder holds them
    QString name;   // the same name as text (UTF-8; other bytes become U+FFFD)
    EntryKind kind = EntryKind::Missing;
    QDateTime modified;
};

enum class PendingState
{
    Free,    // no process holds the lock; the caller now holds a lock that keeps importers out
    Pending, // an import in progress holds it
    Unknown, // the lock could not be tested (no lock service, no right to read the file)
};

// An open descriptor, closed when it goes.
class StoreFile
{
public:
    explicit StoreFile(int fd = -1) : m_fd(fd) {}
    ~StoreFile() { reset(); }
    StoreFile(StoreFile&& other) noexcept : m_fd(other.release()) {}
    StoreFile& operator=(StoreFile&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes now; gives errno of a failed close (a delayed write error), 0 otherwise.
    int reset(int fd = -1);

private:
    int m_fd;
};

class LibraryStore
{
public:
    // Opens the store at `storeFolder` (a path ending in '/'); for a file library its parent
    // is the root. Throws LumoraError when the store folder is missing, or is a link or no
    // folder at all. The trash and the quarantine are opened when first needed.
    LibraryStore(const QString& storeFolder, StoreLayout layout);
    // The store of the library in use: AppState.AttachmentPath, laid out as CurrentDb() is.
    static LibraryStore current();
    ~LibraryStore();
    LibraryStore(const LibraryStore&) = delete;
    LibraryStore& operator=(const LibraryStore&) = delete;
    LibraryStore(LibraryStore&&) noexcept;
    LibraryStore& operator=(LibraryStore&&) = delete;

    // The one rule of a plain stored name: a file name right inside the store, as every stored
    // copy is. Not empty, not "." or "..", no '/' and no NUL. Rows come from older versions and
    // other programs and may hold anything; a name that fails names no copy.
    static bool IsPlainStoredName(const QString& name);

    // The folder paths, each ending in '/', for messages.
    QString folderPath(StoreArea area) const;
    QString storeFolder() const { return folderPath(StoreArea::Store); }
    StoreLayout layout() const { return m_layout; }

    // What is under `name` in `area`; Missing for a name that is not plain, and for an area
    // that does not exist yet.
    EntryKind kindOf(StoreArea area, const QString& name) const;
    bool isCopy(const QString& name) const { return kindOf(StoreArea::Store, name) == EntryKind::Regular; }
    // True when anything is under `name` in the store or in the trash: the name is taken.
    bool nameTakenOnDisk(const QString& name) const;

    // The entries of `area`, without the library's own marker and folders; empty for an area
    // that does not exist yet.
    QVector<StoreEntry> list(StoreArea area) const;

    // ---- copies in ----
    // Creates the new, empty copy `name` in the store, never over anything that is there, and
    // holds the lock of an import in progress on it. An invalid file when the name is taken;
    // throws LumoraError for any other failure.
    StoreFile reserve(const QString& name) const;
    // Makes the copy written through `fd`, and its name, durable. Throws LumoraError.
    void makeDurable(int fd) const;
    // Makes the content of the copy written through `fd` durable, not yet its name (syncStore()
    // then does that for many copies at once). Throws LumoraError.
    void syncCopy(int fd) const;
    // Makes the names of new copies durable.
    void syncStore() const;
    // Removes the copy `name` from the store when it is an ordinary file; true when it went.
    // A link or anything else there is left. Throws LumoraError when removing fails.
    bool removeCopy(const QString& name) const;

    // ---- copies out ----
    // Opens the copy `name` for reading. Throws LumoraError with a clear message when it is
    // missing or is no ordinary file (a link is never followed).
    StoreFile openCopy(const QString& name) const;
    // Copies the copy `name` to `target`, replacing a file there only once the copy is whole.
    void saveCopyTo(const QString& name, const QString& target) const;
    // The path through which another program may open the copy, once it was found to be an
    // ordinary file right in the store. Throws LumoraError otherwise.
    QString pathForOpening(const QString& name) const;

    // ---- the trash ----
    // Moves the copy `name` from the store into the trash, never over a file there. False when
    // no copy is in the store. Throws LumoraError, with nothing changed, when the copy is no
    // ordinary file or cannot be moved (the trash on another file system among them).
    bool moveToTrash(const QString& name) const;
    // Moves the copy `name` from the trash back into the store, as moveToTrash the other way.
    bool moveFromTrash(const QString& name) const;
    // Deletes the copy `name` in the trash; false when none is there. Throws LumoraError when
    // something else is under the name or the file cannot be deleted.
    bool deleteFromTrash(const QString& name) const;

    // ---- the quarantine ----
    // Moves the entry `raw` of `from` (the store or the trash) into the quarantine under a free
    // name (the name itself, else with ".1", ".2", ... added) and gives the path it got. Only an
    // ordinary file is moved. Throws LumoraError.
    QString quarantine(StoreArea from, const QByteArray& raw) const;

    // Tests whether an import holds the copy `raw` in the store. On Free, `held` keeps a lock
    // the caller holds while it decides about the file.
    PendingState testPending(const QByteArray& raw, StoreFile& held) const;

    // The longest file name, in bytes, the store's file system takes.
    qsizetype nameMax() const;

    // A server library made by an older version kept its trash beside the store folder, where
    // each workstation may have its own. Its ordinary files that `removed` names (items in the
    // library's trash) move into the trash inside the store, never over one there; anything
    // else there is not the library's and stays. Gives how many moved. With `copyAcross`, a file
    // on another file system is copied in, made durable and only then removed there.
    int adoptOldTrash(bool copyAcross, const std::function<bool(const QString&)>& removed) const;
    // The old trash's path, for messages.
    QString oldTrashPath() const;

    // Makes the store folder beside the library file `databaseFile` when it is missing; refuses a
    // link or a file in its place. A file that is no library gets nothing beside it. Throws
    // LumoraError.
    static void MakeStoreFolderOf(const QString& databaseFile);

    // Copies the ordinary file `raw` of the folder `fromFolder` into the folder `toFolder` under
    // the same name (a hard link where the file system allows it). False, with nothing done, when
    // the entry is a link or anything else than an ordinary file. Throws LumoraError.
    static bool CopyRegularFile(const QString& fromFolder, const QByteArray& raw, const QString& toFolder);
    // The entries of any folder, with their own kinds, links not followed.
    static QVector<StoreEntry> ListFolder(const QString& folder);
    // True when anything, a link too, is under `name` in `folder`.
    static bool HasEntry(const QString& folder, const QString& name);
    // The marker of a server library's store folder (StoreMarkerName), never through a link:
    // its content, or nothing when `folder` has no ordinary file of that name.
    static std::optional<QByteArray> ReadMarker(const QString& folder);
    // Puts `content` in place as the marker of `folder`, whole or not at all, replacing an
    // ordinary file of that name and never writing through a link. Throws LumoraError.
    static void WriteMarker(const QString& folder, const QByteArray& content);
    // Removes the marker of `folder` when it is an ordinary file.
    static void RemoveMarker(const QString& folder);
    // Makes a new store folder and any missing parents; throws LumoraError.
    static void CreateFolder(const QString& folder);
    // Takes back the copies a failed build of a new library put into `folder` (ordinary files
    // only), and the folder itself when `folderToo` and it is then empty.
    static void RemoveCopies(const QString& folder, const QVector<QByteArray>& names, bool folderToo);

private:
    int areaFd(StoreArea area, bool create) const;
    QByteArray areaName(StoreArea area) const;
    bool moveCopy(StoreArea from, StoreArea to, const QString& name) const;
    void moveBetween(StoreArea from, StoreArea to, const QByteArray& raw, const QByteArray& toName) const;

    StoreLayout m_layout;
    QString m_root;  // ends in '/'
    QString m_store; // ends in '/'
    int m_rootFd = -1;
    int m_storeFd = -1;
    mutable int m_trashFd = -1;
    mutable int m_quarantineFd = -1;
};

// Takes the lock of an import in progress on the open, writable descriptor `fd`. False when the
// file system refused (a share without a lock service).
bool HoldPendingLock(int fd);
