#include "AttachmentStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

QString TrashFolderOf(const QString& store)
{
    QString parent = store;
    while (parent.endsWith(QLatin1Char('/')))
        parent.chop(1);
    const int cut = parent.lastIndexOf(QLatin1Char('/'));
    return parent.left(cut + 1) + QStringLiteral("Trash/");
}

bool StoredNameTakenOnDisk(const QString& store, const QString& name)
{
    const auto taken = [](const QString& path) {
        return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    };
    return taken(store + name) || taken(TrashFolderOf(store) + name);
}

namespace {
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
    if (errno != EINVAL)
        return false;
    lock.l_pid = 0;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}
} // namespace

bool HoldPendingLock(int fd)
{
    return setLock(fd, F_WRLCK);
}

PendingState TestPendingImport(const QString& path, int& heldFd)
{
    heldFd = -1;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return PendingState::Unknown;
    // A read lock conflicts with the importer's write lock, and keeps a new one out.
    if (setLock(fd, F_RDLCK)) {
        heldFd = fd;
        return PendingState::Free;
    }
    const int error = errno;
    ::close(fd);
    return error == EAGAIN || error == EACCES ? PendingState::Pending : PendingState::Unknown;
}
