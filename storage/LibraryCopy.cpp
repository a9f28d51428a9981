#include "LibraryCopy.h"

#include "DatabaseEngine.h"
#include "ServerLibrary.h"
#include "ServerRoles.h"
#include "clsCurrentDb.h"
#include "AppState.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const char* const kItemColumns = "ID, tblFileKind, FileName, FolderName, SaveFileName, CurrentUser, Date";
const char* const kUserColumns = "ID, UserID, UserName, Password, UserLevel";
const char* const kTrashColumns =
    "ID, tblFileKind, FileName, FolderName, SaveFileName, CurrentUser, Date, TrashedBy, TrashedAt";

bool hasTable(clsCurrentDb& db, const char* table)
{
    try {
        db.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
        return true;
    } catch (const LumoraError&) {
        return false;
    }
}

int count(clsCurrentDb& db, const char* table)
{
    return db.OpenRecordset(QStringLiteral("SELECT COUNT(*) AS Value FROM %1").arg(QLatin1String(table)))
        ->Fields(QStringLiteral("Value"))
        .toInt();
}

// The text form of a date as both engines store it.
QVariant dateText(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return v;
}

// Copies the rows of `table` with a statement prepared once.
void copyRows(clsCurrentDb& from, clsCurrentDb& to, const char* table, const char* columnList)
{
    const QString columns = QLatin1String(columnList);
    const int n = int(columns.count(QLatin1Char(',')) + 1);
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    QSqlQuery read(from.connection());
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY ID").arg(columns, QLatin1String(table))))
        throw LumoraError(from.engine().failureMessage(read.lastError()));
    QSqlQuery write(to.connection());
    if (!write.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(QLatin1String(table), columns, marks.join(QLatin1Char(',')))))
        throw LumoraError(write.lastError().text());
    const QStringList names = columns.split(QStringLiteral(", "));
    while (read.next()) {
        for (int i = 0; i < n; ++i)
            write.bindValue(i,
                            names.at(i) == QLatin1String("Date") || names.at(i) == QLatin1String("TrashedAt")
                                ? dateText(read.value(i))
                                : read.value(i));
        if (!write.exec())
            throw LumoraError(to.engine().failureMessage(write.lastError()));
    }
    if (read.lastError().isValid())
        throw LumoraError(from.engine().failureMessage(read.lastError()));
    // Keys given by hand may leave the engine's key generator behind.
    to.engine().rowsCopiedWithKeys(to, QLatin1String(table));
}

} // namespace

QStringList GiveAccountRoles(clsCurrentDb& to, const QString& prefix,
                             const std::function<QString(const QVariant&)>& plainPassword)
{
    QStringList withoutLogin;
    RecordsetPtr rows = to.OpenRecordset(QStringLiteral("SELECT ID, UserName, Password FROM tblUser ORDER BY ID"));
    struct Row
    {
        qint64 id;
        QString name;
        QString verifier;
    };
    QList<Row> accounts;
    for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext()) {
        const QString name = rows->Fields(QStringLiteral("UserName")).toString();
        const QString plain = plainPassword ? plainPassword(rows->Fields(QStringLiteral("Password"))) : QString();
        accounts.append({rows->Fields(QStringLiteral("ID")).toLongLong(), name,
                         plain.isEmpty() ? QString() : ScramVerifier(to, AccountRole(prefix, name), plain)});
    }
    ActAsOwner(to, prefix, true);
    for (const Row& a : accounts)
        if (GiveAccountRole(to, a.id, a.verifier) != ServerAccountStep::Done || a.verifier.isEmpty())
            withoutLogin << a.name;
    // The server keeps the passwords of the accounts that have their roles; their rows hold none.
    to.OpenRecordset(QStringLiteral("UPDATE tblUser SET Password = NULL WHERE RoleName IS NOT NULL"));
    ActAsOwner(to, prefix, false);
    return withoutLogin;
}

QString PlainStoredPassword(const QVariant& stored)
{
    const QString value = stored.toString();
    return stored.isNull() || value.startsWith(QStringLiteral("pbkdf2"), Qt::CaseInsensitive) ||
                   value.startsWith(QLatin1Char('$'))
               ? QString()
               : value;
}

QStringList GiveServerLibraryRoles(const QString& location)
{
    clsCurrentDb db(location);
    // One step from the look to the last role: a second administrator's run waits at its lock
    // and then finds the roles made.
    WriteTransaction step(db);
    if (!ServerRolePrefix(db).isEmpty())
        throw LumoraError(QStringLiteral("%1 已经由服务器核对账户和级别。").arg(location));
    if (!db.OpenRecordset(QStringLiteral("SELECT (rolcreaterole OR rolsuper) AS Value FROM pg_roles"
                                         " WHERE rolname = current_user"))
             ->Fields(QStringLiteral("Value"))
             .toBool())
        throw LumoraError(QStringLiteral("连接 %1 的角色不能创建角色(CREATEROLE),无法把账户交给服务器。").arg(location));
    const QString prefix = DefaultRolePrefix(
        db.OpenRecordset(QStringLiteral("SELECT current_database() AS Name"))->Fields(QStringLiteral("Name")).toString());
    CreateServerRoles(db, prefix);
    const QStringList withoutLogin = GiveAccountRoles(db, prefix, PlainStoredPassword);
    step.commit();
    return withoutLogin;
}

bool LibraryExistsAt(const QString& location)
{
    if (!IsServerLocation(location) && !QFileInfo(location).isFile())
        return false;
    clsCurrentDb db(location);
    try {
        db.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM tblAttachment"));
        db.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM tblUser"));
        return true;
    } catch (const LumoraError&) {
        return false;
    }
}

LibraryCopyCounts CopyLibraryRows(clsCurrentDb& from, clsCurrentDb& to,
                                  const std::function<QString(const QVariant&)>& plainPassword)
{
    if (count(to, "tblAttachment") > 0)
        throw LumoraError(QStringLiteral("%1 already holds items; a library is copied only into an empty one")
                              .arg(to.databaseFile()));
    // A library made before the trash has none to copy; the target has one (made when opened).
    const bool trash = hasTable(from, "tblTrash") && hasTable(to, "tblTrash");
    if (trash && count(to, "tblTrash") > 0)
        throw LumoraError(
            QStringLiteral("%1 already holds items in its trash; a library is copied only into an empty one")
                .arg(to.databaseFile()));

    // Every table is read in one snapshot, so that an item removed meanwhile on another
    // workstation is copied either live or in the trash, never both or neither. A library file's
    // read transaction keeps writers from committing until it ends.
    QSqlQuery snapshot(from.connection());
    if (!snapshot.exec(from.engine().snapshotBegin()))
        throw LumoraError(from.engine().failureMessage(snapshot.lastError()));
    struct EndSnapshot
    {
        QSqlQuery& q;
        ~EndSnapshot() { q.exec(QStringLiteral("ROLLBACK")); }
    } endSnapshot{snapshot};

    // One write step of the target: the copy lands whole or not at all, and a connection lost
    // on the way is reported as such.
    WriteTransaction step(to);
    LibraryCopyCounts counts;
    {
        const QString prefix = to.engine().rolePrefix(to);
        if (prefix.isEmpty()) {
            to.OpenRecordset(QStringLiteral("DELETE FROM tblUser"));
        } else {
            ActAsOwner(to, prefix, true);
            to.OpenRecordset(QStringLiteral("SELECT lumora_clear_accounts()"));
            ActAsOwner(to, prefix, false);
        }
        copyRows(from, to, "tblAttachment", kItemColumns);
        copyRows(from, to, "tblUser", kUserColumns);
        if (!prefix.isEmpty())
            counts.withoutLogin = GiveAccountRoles(to, prefix, plainPassword);
        if (trash)
            copyRows(from, to, "tblTrash", kTrashColumns);
        // Compared before the commit: a copy that differs is never written.
        counts.items = count(from, "tblAttachment");
        counts.accounts = count(from, "tblUser");
        counts.trashed = trash ? count(from, "tblTrash") : 0;
        const LibraryCopyCounts copied{count(to, "tblAttachment"), count(to, "tblUser"),
                                       trash ? count(to, "tblTrash") : 0, {}};
        if (copied.items != counts.items || copied.accounts != counts.accounts || copied.trashed != counts.trashed)
            throw LumoraError(
                QStringLiteral(
                    "the copy would hold %1 items, %2 accounts and %3 in the trash; the library %4, %5 and %6; "
                    "nothing was copied")
                    .arg(copied.items)
                    .arg(copied.accounts)
                    .arg(copied.trashed)
                    .arg(counts.items)
                    .arg(counts.accounts)
                    .arg(counts.trashed));
        step.commit();
    }
    return counts;
}
