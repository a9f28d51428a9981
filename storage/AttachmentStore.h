#pragma once

#include <QString>

// The store folder's neighbours and the lock that marks an import in progress.
//
// An import creates its new copy in the store before any row names it, and may then wait for the
// user's answer as long as the user likes. While it does, the importing process holds a POSIX
// record lock (fcntl, of the open file where the kernel has them) on the copy. Such locks travel
// to the file server on NFS (lockd, or the protocol itself from version 4) and on SMB/CIFS
// mounts, so `check --repair` on another workstation sees them too, and the system drops them
// when the process ends, however it ends.

// The trash folder beside the store folder `store` (which ends in a separator); ends in one too.
QString TrashFolderOf(const QString& store);

// True when a file of the stored name `name` is in the store or in its trash: the name is taken.
bool StoredNameTakenOnDisk(const QString& store, const QString& name);

// Takes the lock of an import in progress on the open, writable descriptor `fd`. False when the
// file system refused (a share without a lock service).
bool HoldPendingLock(int fd);

enum class PendingState
{
    Free,    // no process holds the lock; the caller now holds a lock that keeps importers out
    Pending, // an import in progress holds it
    Unknown, // the lock could not be tested (no lock service, no right to read the file)
};

// Tests whether an import holds `path`. On Free, `heldFd` is an open descriptor whose lock the
// caller keeps while it decides about the file, then closes; otherwise it is -1.
PendingState TestPendingImport(const QString& path, int& heldFd);
