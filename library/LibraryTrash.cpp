#include "LibraryTrash.h"

#include "AttachmentStore.h"
#include "LibraryQueries.h"
#include "clsCurrentDb.h"
#include "AppState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString trashFolder()
{
    return TrashFolderOf(AppState.AttachmentPath);
}

void makeTrashFolder()
{
    const QString folder = trashFolder();
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
        throw LumoraError(QStringLiteral("无法创建回收站文件夹 %1: %2").arg(folder, systemMessage(errno)));
}

// Moves `from` to `to` unless something is at `to` already; throws with the system's reason.
void moveWithoutReplacing(const QString& from, const QString& to)
{
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        throw LumoraError(QStringLiteral("%1 已经存在").arg(to));
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw LumoraError(QStringLiteral("无法移动文件 %1: %2").arg(from, systemMessage(errno)));
}

} // namespace

int MoveToTrash(const QString& storedName, const QVariant& id)
{
    const int moved = LibraryQueries::MoveItemsToTrash(CurrentDb(), storedName, AppState.UserName, id);
    if (moved == 0)
        return 0;
    // The rows are in the trash from here on; the copy follows them. Should it stay behind,
    // check reports it and --repair moves it.
    try {
        makeTrashFolder();
        const QString copy = AppState.AttachmentPath + storedName;
        if (!storedName.isEmpty() && QFileInfo(copy).isFile() && !QFileInfo(copy).isSymLink())
            moveWithoutReplacing(copy, trashFolder() + storedName);
    } catch (const LumoraError&) {
    }
    return moved;
}

RestoreOutcome RestoreFromTrash(const QString& storedName)
{
    const QString inTrash = trashFolder() + storedName;
    const QString inStore = AppState.AttachmentPath + storedName;
    const auto step = LibraryQueries::RestoreFromTrash(
        CurrentDb(), storedName,
        [&] {
            if (!QFileInfo(inTrash).isFile() || QFileInfo(inTrash).isSymLink())
                return false;
            moveWithoutReplacing(inTrash, inStore);
            return true;
        },
        [&] { std::rename(QFile::encodeName(inStore).constData(), QFile::encodeName(inTrash).constData()); });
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

QStringList EmptyTrash(const QDateTime& cutoff)
{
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
        // The row goes first: a copy left by a failure is a file the trash does not name, which
        // check reports, never a row without its copy. An item restored meanwhile, or removed
        // again since, keeps its copy.
        if (!LibraryQueries::DeleteTrashRowsTrashedBy(CurrentDb(), name, TrashTimeText(cutoff)))
            continue;
        gone << name;
        if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String("..") &&
            name != QLatin1String("."))
            QFile::remove(trashFolder() + name);
    }
    return gone;
}

QString TrashTimeText(const QDateTime& when)
{
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
