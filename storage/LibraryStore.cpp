/*
 * Keeps the files of a library's attachment store, together with its trash and quarantine folders.
 * An instance opens the root and the store when it is built, the other two on first use, and then
 * reaches entries by name relative to those descriptors without following links. The layout
 * decides whether trash and quarantine lie inside the store or beside it. A new copy starts in
 * reserve, which hands out a locked empty file to fill and make durable; testPending reads that
 * lock to tell an unfinished copy from an abandoned one. Moves end in renameNoReplace, which keeps
 * what already has the target name. The static functions work on a folder given by path, mainly
 * for the marker file and for copying a store.
 */
#include "LibraryStore.h"

#include "DatabaseEngine.h"
#include "ServerLibrary.h"
#include "clsCurrentDb.h"
#include "AppState.h"
#include "LumoraError.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the errno as a value, so a caller that does anything else before reporting has to save it
// first: later calls may change errno.
QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// For showing only: bytes that are not valid UTF-8 become replacement characters and cannot be
// turned back. This is why StoreEntry carries the raw name too, and why file operations on listed
// entries use that one.
QString textOf(const QByteArray& raw)
{
    return QString::fromUtf8(raw);
}

// Lets the rest of the code build paths as folder + name. An empty path becomes "/".
QString withSeparator(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// The folder that holds `folder` (which ends in '/'), ending in '/' too.
QString parentOf(const QString& folder)
{
    QString path = folder;
    // Stops at one character so that "/" itself survives.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const int cut = path.lastIndexOf(QLatin1Char('/'));
    // The cut keeps the separator: "/data/lib/Attachment/" loses its last '/', the last one left
    // is at 9, and left(10) gives "/data/lib/". For "/data/" the cut is 0 and the parent is "/".
    return cut <= 0 ? QStringLiteral("/") : path.left(cut + 1);
}

// The name of the folder itself, in the file system's encoding: "/data/lib/Attachment/" gives
// "Attachment".
QByteArray lastComponent(const QString& folder)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFile::encodeName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

EntryKind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::Regular;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    return EntryKind::Other;
}

// Looks at the entry itself, so a link is reported as a link even when it leads to a file or to
// nothing. Every failure counts as Missing, and so does a negative `dirFd`, which lets callers
// pass on the -1 of a folder that does not exist. `out` is written only when the entry was found.
EntryKind kindAt(int dirFd, const QByteArray& raw, struct stat* out = nullptr)
{
    struct stat st;
    if (dirFd < 0 || ::fstatat(dirFd, raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Missing;
    if (out)
        *out = st;
    return kindOfMode(st.st_mode);
}

QString kindText(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Link:
        return QStringLiteral("符号链接");
    case EntryKind::Folder:
        return QStringLiteral("文件夹");
    case EntryKind::Other:
        return QStringLiteral("特殊文件");
    case EntryKind::Regular:
    case EntryKind::Missing:
        break;
    }
    return QStringLiteral("文件");
}

[[noreturn]] void throwNotOrdinary(const QString& path, EntryKind kind)
{
    throw LumoraError(QStringLiteral("%1 是%2,不是普通文件:资料库不会读取、移动或删除它。")
                          .arg(shownPath(path), kindText(kind)));
}

[[noreturn]] void throwFolderRefused(const QString& path, int error)
{
    // A link opened with O_NOFOLLOW and O_DIRECTORY is refused with one of these two errors,
    // depending on which flag the system checks first, so they share one message.
    if (error == ELOOP || error == ENOTDIR)
        throw LumoraError(QStringLiteral("%1 是符号链接或不是文件夹:资料库不会经过它。").arg(shownPath(path)));
    throw LumoraError(QStringLiteral("无法打开文件夹 %1: %2").arg(shownPath(path), systemMessage(error)));
}

// O_NOFOLLOW guards only the last component of a path. It is enough here because `name` is a
// single component below a folder that is already open.
int openFolderAt(int dirFd, const QByteArray& name)
{
    return ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Renames without ever replacing what is at the target: renameat2 where the file system has it,
// else a hard link and the removal of the old name, else (a share with neither) a look and a
// rename, the best such a file system allows. Gives 0 or errno.
int renameNoReplace(int fromFd, const QByteArray& from, int toFd, const QByteArray& to)
{
    if (::renameat2(fromFd, from.constData(), toFd, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // Only errors that mean the call or its flag is not supported lead to the next method. A real
    // refusal such as EEXIST, ENOENT or EXDEV is the answer; callers tell EEXIST and EXDEV apart.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return error;
    // linkat fails with EEXIST when the target name is taken, which gives the same guarantee as
    // RENAME_NOREPLACE. The new name is made before the old one goes, so the file has a name at
    // every moment.
    if (::linkat(fromFd, from.constData(), toFd, to.constData(), 0) == 0) {
        ::unlinkat(fromFd, from.constData(), 0);
        return 0;
    }
    const int linkError = errno;
    if (linkError != EPERM && linkError != ENOTSUP && linkError != ENOSYS)
        return linkError;
    if (kindAt(toFd, to) != EntryKind::Missing)
        return EEXIST;
    return ::renameat(fromFd, from.constData(), toFd, to.constData()) == 0 ? 0 : errno;
}

// Copies all of `in` to `out`; gives 0 or the errno of the side that failed, `inFailed` telling which.
int copyAll(int in, int out, bool& inFailed)
{
    // One MiB at a time; the bytes need no initial value because only the `n` that read filled are
    // written out.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            inFailed = true;
            return errno;
        }
        if (n == 0)
            return 0;
        // write may take less than it is given. With n = 1000 and a first write of 600, the next
        // one starts at offset 600 and asks for the remaining 400.
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer.constData() + written, size_t(n - written));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                inFailed = false;
                return errno;
            }
            written += w;
        }
    }
}

// Lists everything in the folder except ".", ".." and what `skip` names, in the order the file
// system gives it. A folder that is absent or cannot be opened gives an empty list, not an error.
QVector<StoreEntry> listAt(int dirFd, const std::function<bool(const QByteArray&)>& skip)
{
    QVector<StoreEntry> entries;
    if (dirFd < 0)
        return entries;
    // A descriptor of its own: the directory stream moves its offset.
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return entries;
    // From here the stream owns `fd`: closedir closes it, and only a failed fdopendir leaves that
    // to this function.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return entries;
    }
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == ".." || (skip && skip(raw)))
            continue;
        StoreEntry entry;
        entry.raw = raw;
        entry.name = textOf(raw);
        struct stat st;
        // Asked through `dirFd` without following links, so the kind and the time are those of the
        // entry itself.
        entry.kind = kindAt(dirFd, raw, &st);
        if (entry.kind == EntryKind::Missing)
            continue; // gone since it was listed
        entry.modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
        entries << entry;
    }
    ::closedir(dir);
    return entries;
}

// A lock of the open file itself (open file description): unlike a classic record lock it is not
// given up when the process closes another descriptor of the same file, and it conflicts with
// other descriptors of the same process too. Kernels without it get the classic lock.
bool setLock(int fd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // the whole file, however long it grows
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return true;
    // EINVAL is how a kernel answers a command it does not know; any other error is about the lock
    // itself and is final.
    if (errno != EINVAL)
        return false;
    lock.l_pid = 0;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

} // namespace

// Takes over `fd` and closes the one held before, giving 0 or the errno of that close. The result
// matters after writing: some file systems, network shares above all, report a failed write only
// at close.
int StoreFile::reset(int fd)
{
    const int old = m_fd;
    m_fd = fd;
    return old >= 0 && ::close(old) != 0 ? errno : 0;
}

// The write lock needs a descriptor open for writing, as the one from reserve is. It lasts until
// that descriptor is closed, so the file counts as pending for as long as its writer keeps it open
// or until the writer's process ends.
bool HoldPendingLock(int fd)
{
    return setLock(fd, F_WRLCK);
}

LibraryStore::LibraryStore(const QString& storeFolder, StoreLayout layout)
    : m_layout(layout), m_store(withSeparator(storeFolder))
{
    // Tests the argument and not m_store, which withSeparator has already made "/" for an empty
    // folder.
    if (storeFolder.isEmpty())
        throw LumoraError(QStringLiteral("没有打开资料库,不知道附件库在哪里。"));
    if (layout == StoreLayout::Server) {
        // The shared folder may be mounted through a link of the workstation's own: the root is
        // the user's choice, only what lies below it is the library's.
        m_root = m_store;
        m_rootFd = ::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_rootFd < 0 && errno == ENOENT)
            throw LumoraError(QStringLiteral("附件库文件夹 %1 不存在。").arg(shownPath(m_store)));
        if (m_rootFd < 0)
            throwFolderRefused(m_root, errno);
        // A duplicate, not the same number: root and store are one folder in this layout, but the
        // destructor closes each field, and one descriptor must not be closed twice.
        m_storeFd = ::fcntl(m_rootFd, F_DUPFD_CLOEXEC, 0);
    } else {
        // Here the root is the folder around the store, because trash and quarantine lie beside
        // it. The store itself is opened from the root without following a link, so a link in its
        // place is refused.
        m_root = parentOf(m_store);
        m_rootFd = ::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_rootFd < 0)
            throwFolderRefused(m_root, errno);
        m_storeFd = openFolderAt(m_rootFd, lastComponent(m_store));
        if (m_storeFd < 0) {
            // Saved before close can change it. The descriptor is closed by hand because the
            // destructor does not run for an object whose constructor throws.
            const int error = errno;
            ::close(m_rootFd);
            m_rootFd = -1;
            if (error == ENOENT)
                throw LumoraError(QStringLiteral("附件库文件夹 %1 不存在。").arg(shownPath(m_store)));
            throwFolderRefused(m_store, error);
        }
    }
}

// Built anew from the open library's folder and engine on each call, so it opens its own
// descriptors; keep one instance for a run of operations.
LibraryStore LibraryStore::current()
{
    return LibraryStore(AppState.AttachmentPath, CurrentDb().engine().storeLayout());
}

LibraryStore::LibraryStore(LibraryStore&& other) noexcept
    : m_layout(other.m_layout), m_root(other.m_root), m_store(other.m_store), m_rootFd(other.m_rootFd),
      m_storeFd(other.m_storeFd), m_trashFd(other.m_trashFd), m_quarantineFd(other.m_quarantineFd)
{
    // The descriptors now belong to this object. Left in `other`, they would be closed by its
    // destructor while still in use here, or after their numbers had been given to other files.
    other.m_rootFd = other.m_storeFd = other.m_trashFd = other.m_quarantineFd = -1;
}

LibraryStore::~LibraryStore()
{
    for (int fd : {m_rootFd, m_storeFd, m_trashFd, m_quarantineFd})
        if (fd >= 0)
            ::close(fd);
}

// The check that keeps a name inside its folder: with a separator or ".." it could lead elsewhere,
// and a zero character would cut it short in the system calls. Other names, hidden ones included,
// pass.
bool LibraryStore::IsPlainStoredName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The folder's name below the root. In the server layout trash and quarantine get dotted names
// because they share the folder with the stored files, and the store has an empty name because it
// is the root.
QByteArray LibraryStore::areaName(StoreArea area) const
{
    const bool server = m_layout == StoreLayout::Server;
    switch (area) {
    case StoreArea::Trash:
        return server ? QByteArrayLiteral(".lumora-trash") : QByteArrayLiteral("Trash");
    case StoreArea::Quarantine:
        return server ? QByteArrayLiteral(".lumora-quarantine") : QByteArrayLiteral("Quarantine");
    case StoreArea::Store:
        break;
    }
    return server ? QByteArray() : lastComponent(m_store);
}

// Paths for messages and results, ending in '/'. With the store at "/data/Attachment/" the trash
// is "/data/Trash/"; in the server layout with the store at "/mnt/share/" it is
// "/mnt/share/.lumora-trash/".
QString LibraryStore::folderPath(StoreArea area) const
{
    if (area == StoreArea::Store)
        return m_store;
    return m_root + textOf(areaName(area)) + QLatin1Char('/');
}

// Opens trash or quarantine when first asked for and keeps the descriptor, which stays owned by
// this object. Without `create` an absent folder gives -1, which kindAt and listAt read as holding
// nothing. Anything but a real folder in that place throws.
int LibraryStore::areaFd(StoreArea area, bool create) const
{
    if (area == StoreArea::Store)
        return m_storeFd;
    // A reference, so the descriptor opened below lands in the field. A failure leaves it
    // negative, and the next call tries again and finds a folder made meanwhile.
    int& fd = area == StoreArea::Trash ? m_trashFd : m_quarantineFd;
    if (fd >= 0)
        return fd;
    const QByteArray name = areaName(area);
    fd = openFolderAt(m_rootFd, name);
    if (fd < 0 && errno == ENOENT) {
        if (!create)
            return -1;
        // EEXIST is no failure: another workstation may have made the folder since the look above.
        // Opening it again then shows whether it really is a folder.
        if (::mkdirat(m_rootFd, name.constData(), 0777) != 0 && errno != EEXIST)
            throw LumoraError(QStringLiteral("无法创建文件夹 %1: %2").arg(shownPath(folderPath(area)), systemMessage(errno)));
        fd = openFolderAt(m_rootFd, name);
    }
    if (fd < 0)
        throwFolderRefused(folderPath(area), errno);
    return fd;
}

// A name that is not a plain one counts as Missing, so callers that test the kind first never hand
// it to the file system.
EntryKind LibraryStore::kindOf(StoreArea area, const QString& name) const
{
    if (!IsPlainStoredName(name))
        return EntryKind::Missing;
    return kindAt(areaFd(area, false), QFile::encodeName(name));
}

// The trash counts as well: moveFromTrash puts a file back under its old name, which would fail if
// a new copy had taken that name meanwhile.
bool LibraryStore::nameTakenOnDisk(const QString& name) const
{
    return kindOf(StoreArea::Store, name) != EntryKind::Missing || kindOf(StoreArea::Trash, name) != EntryKind::Missing;
}

QVector<StoreEntry> LibraryStore::list(StoreArea area) const
{
    const bool inStore = area == StoreArea::Store;
    const QByteArray marker = QFile::encodeName(StoreMarkerName());
    const QByteArray trash = areaName(StoreArea::Trash), quarantine = areaName(StoreArea::Quarantine);
    const bool server = m_layout == StoreLayout::Server;
    return listAt(areaFd(area, false), [&](const QByteArray& raw) {
        // Hides what the library itself keeps in the store: the marker, and in the server layout
        // the two folders that lie inside it. Listings of trash and quarantine are given whole.
        return inStore && (raw == marker || (server && (raw == trash || raw == quarantine)));
    });
}

// Creates the empty file for a new copy and gives it open and locked. A closed StoreFile means
// that the name is taken, and the caller can try another; other failures throw.
StoreFile LibraryStore::reserve(const QString& name) const
{
    if (!IsPlainStoredName(name))
        throw LumoraError(QStringLiteral("%1 不是附件库里的文件名。").arg(name));
    // O_EXCL below sees only the store, so the trash has to be asked here.
    if (nameTakenOnDisk(name))
        return StoreFile();
    StoreFile file(::openat(m_storeFd, QFile::encodeName(name).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.isOpen()) {
        // Another workstation took the name between the look and the creation; O_EXCL lets just
        // one of them have it.
        if (errno == EEXIST)
            return StoreFile();
        throw LumoraError(QStringLiteral("无法写入附件库 %1: %2").arg(shownPath(m_store), systemMessage(errno)));
    }
    // A share without a lock service refuses the lock; repair then cannot tell and leaves the file.
    HoldPendingLock(file.get());
    // The copy must stay removable and replaceable whatever the creation mask was.
    struct stat made;
    // With a creation mask of 0222 the file is made as 0444, and adding the owner's read and write
    // bits gives 0644. The mask 07777 leaves out the file type, which st_mode also carries.
    if (::fstat(file.get(), &made) == 0 && (made.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR))
        ::fchmod(file.get(), (made.st_mode & 07777) | S_IRUSR | S_IWUSR);
    return file;
}

// The content goes to disk before the folder entry, so that a crash does not leave a lasting name
// for content that was never written. For many copies, syncCopy for each and one syncStore at the
// end does the same.
void LibraryStore::makeDurable(int fd) const
{
    syncCopy(fd);
    syncStore();
}

void LibraryStore::syncCopy(int fd) const
{
    if (::fsync(fd) != 0)
        throw LumoraError(QStringLiteral("无法写入附件库 %1: %2").arg(shownPath(m_store), systemMessage(errno)));
}

void LibraryStore::syncStore() const
{
    ::fsync(m_storeFd);
}

// Gives false when there is no ordinary file of that name, and leaves a link or folder in its
// place alone.
bool LibraryStore::removeCopy(const QString& name) const
{
    if (kindOf(StoreArea::Store, name) != EntryKind::Regular)
        return false;
    if (::unlinkat(m_storeFd, QFile::encodeName(name).constData(), 0) != 0) {
        if (errno == ENOENT)
            return false;
        throw LumoraError(QStringLiteral("无法删除文件 %1: %2").arg(shownPath(m_store + name), systemMessage(errno)));
    }
    return true;
}

// Opens first and then checks the open file, so the file that was checked is the one that gets
// read, even if the name is given to something else in between.
StoreFile LibraryStore::openCopy(const QString& name) const
{
    const QString path = m_store + name;
    if (!IsPlainStoredName(name))
        throw LumoraError(QStringLiteral("%1 不是附件库里的文件名。").arg(name));
    // Not blocking: a pipe put in the store must not hang the reader; an ordinary file never blocks.
    StoreFile file(::openat(m_storeFd, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen()) {
        const int error = errno;
        // ELOOP is what O_NOFOLLOW gives for a link, so the message can name the kind without
        // another look.
        if (error == ELOOP)
            throwNotOrdinary(path, EntryKind::Link);
        throw LumoraError(QStringLiteral("%1: %2").arg(shownPath(path), systemMessage(error)));
    }
    struct stat st;
    if (::fstat(file.get(), &st) != 0)
        throw LumoraError(QStringLiteral("%1: %2").arg(shownPath(path), systemMessage(errno)));
    if (!S_ISREG(st.st_mode))
        throwNotOrdinary(path, kindOfMode(st.st_mode));
    return file;
}

void LibraryStore::saveCopyTo(const QString& name, const QString& target) const
{
    // Comes before the target is touched: a missing or refused copy throws here with nothing to
    // undo.
    const StoreFile in = openCopy(name);
    // QSaveFile writes a temporary file beside the target and renames it over the target only
    // when everything was written, so an existing file survives a failed copy.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw LumoraError(target + QStringLiteral(": ") + out.errorString());
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), size_t(buffer.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw LumoraError(shownPath(m_store + name) + QStringLiteral(": ") + systemMessage(errno));
        }
        if (n == 0)
            break;
        // A short write counts as failed. Leaving by an exception skips commit, and QSaveFile then
        // discards its temporary file.
        if (out.write(buffer.constData(), n) != n)
            throw LumoraError(target + QStringLiteral(": ") + out.errorString());
    }
    if (!out.commit())
        throw LumoraError(target + QStringLiteral(": ") + out.errorString());
}

QString LibraryStore::pathForOpening(const QString& name) const
{
    const EntryKind kind = kindOf(StoreArea::Store, name);
    if (kind == EntryKind::Missing)
        throw LumoraError(QStringLiteral("%1 不存在。").arg(shownPath(m_store + name)));
    if (kind != EntryKind::Regular)
        throwNotOrdinary(m_store + name, kind);
    return m_store + name;
}

// Expects that the caller has found the entry in `from`. The target folder is made if needed, and
// a file that already has the name there is kept: the move throws instead.
void LibraryStore::moveBetween(StoreArea from, StoreArea to, const QByteArray& raw, const QByteArray& toName) const
{
    const int fromFd = areaFd(from, false);
    const int toFd = areaFd(to, true);
    const QString source = folderPath(from) + textOf(raw), target = folderPath(to) + textOf(toName);
    const int error = renameNoReplace(fromFd, raw, toFd, toName);
    if (error == 0)
        return;
    // The two errors a user can act on get words of their own; the rest use the system's text.
    const QString reason = error == EXDEV  ? QStringLiteral("两个文件夹不在同一个文件系统上,文件不能搬过去")
                           : error == EEXIST ? QStringLiteral("那里已经有同名的文件")
                                             : systemMessage(error);
    throw LumoraError(QStringLiteral("无法把 %1 移到 %2: %3").arg(shownPath(source), shownPath(folderPath(to)), reason));
}

// False means there was nothing to move, which also covers a source folder that does not exist
// yet. A link, folder or special file throws, so it is never moved as if it were a copy.
bool LibraryStore::moveCopy(StoreArea from, StoreArea to, const QString& name) const
{
    const EntryKind kind = kindOf(from, name);
    if (kind == EntryKind::Missing)
        return false;
    if (kind != EntryKind::Regular)
        throwNotOrdinary(folderPath(from) + name, kind);
    const QByteArray raw = QFile::encodeName(name);
    moveBetween(from, to, raw, raw);
    return true;
}

bool LibraryStore::moveToTrash(const QString& name) const
{
    return moveCopy(StoreArea::Store, StoreArea::Trash, name);
}

bool LibraryStore::moveFromTrash(const QString& name) const
{
    return moveCopy(StoreArea::Trash, StoreArea::Store, name);
}

bool LibraryStore::deleteFromTrash(const QString& name) const
{
    const EntryKind kind = kindOf(StoreArea::Trash, name);
    if (kind == EntryKind::Missing)
        return false;
    const QString path = folderPath(StoreArea::Trash) + name;
    if (kind != EntryKind::Regular)
        throwNotOrdinary(path, kind);
    if (::unlinkat(areaFd(StoreArea::Trash, false), QFile::encodeName(name).constData(), 0) != 0) {
        // Someone else removed it after the look above, which counts the same as not having found
        // it.
        if (errno == ENOENT)
            return false;
        throw LumoraError(QStringLiteral("无法删除文件 %1: %2").arg(shownPath(path), systemMessage(errno)));
    }
    return true;
}

// Takes the raw name, so that a file whose name is not valid text can be moved away too. Gives the
// full path it ended up at, for showing.
QString LibraryStore::quarantine(StoreArea from, const QByteArray& raw) const
{
    const EntryKind kind = kindAt(areaFd(from, false), raw);
    if (kind != EntryKind::Regular)
        throwNotOrdinary(folderPath(from) + textOf(raw), kind);
    const int toFd = areaFd(StoreArea::Quarantine, true);
    for (int n = 0;; ++n) {
        // Counts up until a name is free: "a.pdf", then "a.pdf.1", then "a.pdf.2". Each try is
        // itself the rename, so two workstations cannot end up with the same name; any error but
        // EEXIST ends the loop.
        const QByteArray candidate = n == 0 ? raw : raw + '.' + QByteArray::number(n);
        const int error = renameNoReplace(areaFd(from, false), raw, toFd, candidate);
        if (error == 0)
            return folderPath(StoreArea::Quarantine) + textOf(candidate);
        if (error != EEXIST)
            throw LumoraError(QStringLiteral("无法把 %1 移到 %2: %3")
                                  .arg(shownPath(folderPath(from) + textOf(raw)),
                                       shownPath(folderPath(StoreArea::Quarantine)), systemMessage(error)));
    }
}

// On Free, `held` keeps the read lock, and the answer stays good only while the caller holds on to
// it. On the other results `held` is closed. Unknown means that nothing can be said of the file,
// so it must not be treated as abandoned.
PendingState LibraryStore::testPending(const QByteArray& raw, StoreFile& held) const
{
    held.reset();
    // Open for reading because a read lock requires it, just as the importer's write lock requires
    // a descriptor open for writing.
    StoreFile fd(::openat(m_storeFd, raw.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat st;
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return PendingState::Unknown;
    // A read lock conflicts with the importer's write lock, and keeps a new one out.
    if (setLock(fd.get(), F_RDLCK)) {
        held = std::move(fd);
        return PendingState::Free;
    }
    const int error = errno;
    // The system may report a conflicting lock with either of these; other errors say only that
    // locking did not work.
    return error == EAGAIN || error == EACCES ? PendingState::Pending : PendingState::Unknown;
}

qsizetype LibraryStore::nameMax() const
{
    // In bytes, not characters, which matters for names in Chinese. fpathconf gives -1 both on
    // failure and when there is no limit.
    const long max = ::fpathconf(m_storeFd, _PC_NAME_MAX);
    return max > 0 ? qsizetype(max) : 255;
}

// Beside the store, whatever the layout: a store at "/srv/lib/files/" gives "/srv/lib/Trash/". In
// the server layout this differs from folderPath(StoreArea::Trash), which lies inside the store.
QString LibraryStore::oldTrashPath() const
{
    return parentOf(m_store) + QStringLiteral("Trash/");
}

// Moves files from the trash beside a server store into the one inside it and gives how many were
// moved. Only files for which `removed` says true are taken, since that folder may hold things
// that are not this library's. Files that cannot be moved stay where they are and can be tried
// again by a later call.
int LibraryStore::adoptOldTrash(bool copyAcross, const std::function<bool(const QString&)>& removed) const
{
    if (m_layout != StoreLayout::Server)
        return 0;
    const int oldFd = ::open(QFile::encodeName(oldTrashPath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (oldFd < 0)
        return 0;
    const StoreFile old(oldFd);
    int moved = 0;
    // The list is complete before the first move, so changing the folder does not disturb the
    // reading of it.
    for (const StoreEntry& entry : listAt(oldFd, {})) {
        if (entry.kind != EntryKind::Regular || !IsPlainStoredName(entry.name) || !removed(entry.name))
            continue;
        // Asked for only once there is a file to move, so no empty trash folder is made otherwise.
        const int trashFd = areaFd(StoreArea::Trash, true);
        const int error = renameNoReplace(oldFd, entry.raw, trashFd, entry.raw);
        if (error == 0) {
            ++moved;
            continue;
        }
        // Only a move between file systems can be helped by copying. With EEXIST the name is taken
        // in the new trash, and both files are kept.
        if (error != EXDEV || !copyAcross)
            continue;
        StoreFile in(::openat(oldFd, entry.raw.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        if (!in.isOpen() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // O_EXCL here does what renameNoReplace does for a move: a file already in the trash is
        // not written over.
        StoreFile out(::openat(trashFd, entry.raw.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!out.isOpen())
            continue;
        bool inFailed = false;
        // The old file goes only once its copy is whole and on disk.
        if (copyAll(in.get(), out.get(), inFailed) != 0 || ::fsync(out.get()) != 0 || out.reset() != 0) {
            ::unlinkat(trashFd, entry.raw.constData(), 0);
            continue;
        }
        ::fsync(trashFd);
        ::unlinkat(oldFd, entry.raw.constData(), 0);
        ++moved;
    }
    return moved;
}

// Makes the "Attachment" folder beside a library file and does nothing for any other kind of
// database. A folder that is already there is fine, but a link is refused even if it leads to a
// folder, as the constructor would refuse to open it.
void LibraryStore::MakeStoreFolderOf(const QString& databaseFile)
{
    if (!IsLibraryFile(databaseFile))
        return;
    const int cut = databaseFile.lastIndexOf(QLatin1Char('/'));
    const QString parent = cut < 0 ? QStringLiteral("./") : databaseFile.left(cut + 1);
    const QString store = parent + QStringLiteral("Attachment/");
    const StoreFile root(::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.isOpen())
        throw LumoraError(QStringLiteral("无法创建附件库文件夹 %1: %2").arg(shownPath(store), systemMessage(errno)));
    const int made = ::mkdirat(root.get(), "Attachment", 0777);
    // Saved at once, because the look at the entry below may change errno.
    const int error = errno;
    // EEXIST counts only for a folder, made before or by another workstation meanwhile.
    const EntryKind kind = kindAt(root.get(), QByteArrayLiteral("Attachment"));
    if (made == 0 || kind == EntryKind::Folder)
        return;
    if (error == EEXIST && kind != EntryKind::Regular)
        throw LumoraError(QStringLiteral("无法创建附件库文件夹 %1: 那里是%2,不是文件夹。").arg(shownPath(store), kindText(kind)));
    throw LumoraError(QStringLiteral("无法创建附件库文件夹 %1: %2").arg(shownPath(store), systemMessage(error)));
}

// Gives false when the entry is not an ordinary file and throws when the copy fails. A hard link
// is tried first, since it costs no space or time; both folders then share one file, so writing
// into it through one name would show under the other. An existing entry in the target is never
// replaced: the link fails, and then so does the exclusive creation.
bool LibraryStore::CopyRegularFile(const QString& fromFolder, const QByteArray& raw, const QString& toFolder)
{
    const StoreFile from(::open(QFile::encodeName(fromFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const StoreFile to(::open(QFile::encodeName(toFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const QString source = withSeparator(fromFolder) + textOf(raw);
    if (!from.isOpen() || !to.isOpen())
        throw LumoraError(QStringLiteral("无法复制存储文件 %1: %2").arg(shownPath(source), systemMessage(errno)));
    if (kindAt(from.get(), raw) != EntryKind::Regular)
        return false;
    if (::linkat(from.get(), raw.constData(), to.get(), raw.constData(), 0) == 0) {
        // The entry may have been swapped for a link since it was looked at: a link made of a
        // link is a link, which goes again.
        if (kindAt(to.get(), raw) == EntryKind::Regular)
            return true;
        ::unlinkat(to.get(), raw.constData(), 0);
        return false;
    }
    StoreFile in(::openat(from.get(), raw.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!in.isOpen() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    StoreFile out(::openat(to.get(), raw.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.isOpen())
        throw LumoraError(QStringLiteral("无法复制存储文件 %1: %2").arg(shownPath(source), systemMessage(errno)));
    bool inFailed = false;
    int error = copyAll(in.get(), out.get(), inFailed);
    // Closing is part of the copy, as it can be the first to report a failed write. On any error
    // the partial file is removed below.
    if (error == 0)
        error = out.reset();
    if (error != 0) {
        ::unlinkat(to.get(), raw.constData(), 0);
        throw LumoraError(QStringLiteral("无法复制存储文件 %1: %2").arg(shownPath(source), systemMessage(error)));
    }
    return true;
}

// Any kind of entry counts, even a link that leads nowhere. A folder that cannot be opened has no
// entries.
bool LibraryStore::HasEntry(const QString& folder, const QString& name)
{
    const StoreFile dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return kindAt(dir.get(), QFile::encodeName(name)) != EntryKind::Missing;
}

// No value means that there is no ordinary marker file that can be opened, which is not the same
// as an empty one.
std::optional<QByteArray> LibraryStore::ReadMarker(const QString& folder)
{
    const StoreFile dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isOpen())
        return std::nullopt;
    const StoreFile marker(::openat(dir.get(), QFile::encodeName(StoreMarkerName()).constData(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!marker.isOpen() || ::fstat(marker.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // A marker is two short lines; more is read as far as a marker goes.
    QByteArray content(4096, '\0');
    qsizetype filled = 0;
    for (;;) {
        // A read may give less than asked, so each one continues at `filled`. For a marker of 60
        // bytes the first read gives 60, the second gives 0 and ends the loop, and the buffer is
        // cut from 4096 to 60.
        const ssize_t got = ::read(marker.get(), content.data() + filled, size_t(content.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
        if (filled == content.size())
            break;
    }
    content.truncate(filled);
    return content;
}

// Writes the content under a temporary name, brings it to disk and then renames it over the
// marker, so a reader finds either the old marker or the whole new one. The steps share `error`:
// the first failure skips the rest and leads to the clean-up at the end.
void LibraryStore::WriteMarker(const QString& folder, const QByteArray& content)
{
    const QString shown = shownPath(QDir(folder).filePath(StoreMarkerName()));
    const StoreFile dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isOpen())
        throw LumoraError(QStringLiteral("无法写入 %1: %2").arg(shown, systemMessage(errno)));
    const QByteArray name = QFile::encodeName(StoreMarkerName());
    const QByteArray temporary = name + ".new";
    // A temporary file a cut-off write left behind goes first; a link of that name stays a link.
    if (kindAt(dir.get(), temporary) == EntryKind::Regular)
        ::unlinkat(dir.get(), temporary.constData(), 0);
    StoreFile out(::openat(dir.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    int error = out.isOpen() ? 0 : errno;
    for (qsizetype written = 0; error == 0 && written < content.size();) {
        const ssize_t put = ::write(out.get(), content.constData() + written, size_t(content.size() - written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            error = errno;
        else
            written += put;
    }
    // Must come before the rename: otherwise a crash could leave the marker's name on a file whose
    // content never reached the disk.
    if (error == 0 && ::fsync(out.get()) != 0)
        error = errno;
    if (error == 0)
        error = out.reset();
    // rename replaces the name itself, never what a link of that name points to.
    if (error == 0 && kindAt(dir.get(), name) != EntryKind::Missing && kindAt(dir.get(), name) != EntryKind::Regular)
        error = EEXIST;
    if (error == 0 && ::renameat(dir.get(), temporary.constData(), dir.get(), name.constData()) != 0)
        error = errno;
    if (error != 0) {
        // After reset the file is closed though its name still exists, hence the second test. A
        // link of the temporary name made the creation fail and is left alone.
        if (out.isOpen() || kindAt(dir.get(), temporary) == EntryKind::Regular)
            ::unlinkat(dir.get(), temporary.constData(), 0);
        throw LumoraError(QStringLiteral("无法写入 %1: %2").arg(shown, systemMessage(error)));
    }
    ::fsync(dir.get());
}

// Does nothing when the folder or the marker is missing, or when something other than an ordinary
// file has its name.
void LibraryStore::RemoveMarker(const QString& folder)
{
    const StoreFile dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const QByteArray name = QFile::encodeName(StoreMarkerName());
    if (dir.isOpen() && kindAt(dir.get(), name) == EntryKind::Regular)
        ::unlinkat(dir.get(), name.constData(), 0);
}

// Makes missing parent folders too; a folder that already exists counts as success.
void LibraryStore::CreateFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw LumoraError(QStringLiteral("无法创建附件库文件夹 %1").arg(shownPath(folder)));
}

// Removes only the named ordinary files and passes over those that are gone.
void LibraryStore::RemoveCopies(const QString& folder, const QVector<QByteArray>& names, bool folderToo)
{
    const StoreFile dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.isOpen())
        return;
    for (const QByteArray& raw : names)
        if (kindAt(dir.get(), raw) == EntryKind::Regular)
            ::unlinkat(dir.get(), raw.constData(), 0);
    // rmdir removes only an empty folder, so one that still holds anything not named here stays.
    if (folderToo)
        ::rmdir(QFile::encodeName(folder).constData());
}

// Unlike list, this leaves nothing out: the marker and any trash or quarantine folder are listed
// as well. A folder that cannot be opened gives an empty list.
QVector<StoreEntry> LibraryStore::ListFolder(const QString& folder)
{
    const StoreFile dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return listAt(dir.get(), {});
}
