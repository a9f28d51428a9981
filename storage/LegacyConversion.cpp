/*
 * Converts an old Access library into a new one: in a new folder, on a server, or in place of the
 * old file. Each way first runs ReadLegacyLibrary, which only reads: it checks the rows, matches
 * the stored names with the files in the store and collects what it leaves out in a report. Then
 * rowsOf writes the accepted rows while the new library is being created. Steps counts the work
 * across both phases and throws when the progress callback asks to stop, so the writing functions
 * undo their work in catch blocks or build under a temporary name first.
 */
#include "LegacyConversion.h"

#include "LibraryStore.h"

#include "LibraryQueries.h"
#include "LibraryCopy.h"
#include "ServerLibrary.h"
#include "ServerRoles.h"
#include "clsCurrentDb.h"
#include "AppState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const QString kItems = QStringLiteral("tblAttachment");
const QString kUsers = QStringLiteral("tblUser");
// Column positions are kept under exactly these spellings, whatever letter case the file uses. A
// lookup with another spelling would give position 0 and silently read the first column.
const char* const kItemColumns[] = {"tblFileKind",  "FileName",    "FolderName",
                                    "SaveFileName", "CurrentUser", "Date"};
const char* const kUserColumns[] = {"UserID", "UserName", "Password", "UserLevel"};

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Reads errno, so it has to run before any other call that may change it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The text promises that nothing was written, so a conversion that has begun to write must undo
// that before letting this error out.
LumoraError stopped()
{
    return LumoraError(QStringLiteral("转换已取消,没有写入任何内容。"));
}

// Counts the steps of a conversion and reports them; a stop becomes an error that unwinds it.
class Steps
{
public:
    // The total is at least 1, so a callback can divide by it even for an empty library. `done`
    // lets the writing phase continue from where reading ended.
    Steps(const ConversionProgress& progress, qint64 total, qint64 done = 0)
        : m_progress(progress), m_total(qMax<qint64>(total, 1)), m_done(done)
    {
    }
    void operator()()
    {
        ++m_done;
        // The count is capped at the total, in case more steps come than were announced. Without a
        // callback nothing is reported and the conversion cannot be stopped.
        if (m_progress && !m_progress(qMin(m_done, m_total), m_total))
            throw stopped();
    }

private:
    // Held by reference: the callback must outlive this object.
    const ConversionProgress& m_progress;
    qint64 m_total;
    qint64 m_done;
};

// Reading takes about half of a conversion, writing the other half.
ConversionProgress firstHalf(const ConversionProgress& progress)
{
    // Doubling the total makes reading end at one half: 100 rows are reported as 1 to 100 of 200.
    // The callback is captured by reference and must outlive the returned function.
    return [&progress](qint64 done, qint64 total) { return !progress || progress(done, 2 * total); };
}

qint64 rowsToRead(AccessSource& source)
{
    return source.rowCount(QStringLiteral("tblAttachment")) + source.rowCount(QStringLiteral("tblUser"));
}

// The actual name of a table or column, found without regard to letter case; empty when absent.
QString findName(const QStringList& names, const QString& wanted)
{
    for (const QString& n : names) {
        if (n.compare(wanted, Qt::CaseInsensitive) == 0)
            return n;
    }
    return {};
}

// The positions of the columns the conversion reads; throws naming every missing one.
template <size_t N>
QHash<QString, int> requireColumns(AccessSource& source, const QString& table, const char* const (&wanted)[N])
{
    // The positions follow the order of source.columns(), and the row callbacks index their values
    // by them. All missing columns are gathered before throwing, so the user sees them in one
    // message.
    QStringList names;
    for (const AccessColumn& c : source.columns(table))
        names << c.name;
    QHash<QString, int> at;
    QStringList missing;
    for (const char* w : wanted) {
        const QString name = QString::fromLatin1(w);
        const int i = names.indexOf(findName(names, name));
        if (i < 0)
            missing << name;
        else
            at.insert(name, i);
    }
    if (!missing.isEmpty())
        throw LumoraError(QStringLiteral("这不是旧版积件库:表 %1 缺少列 %2。")
                              .arg(table, missing.join(QStringLiteral("、"))));
    return at;
}

std::optional<qlonglong> wholeNumber(const QVariant& v)
{
    // Gives a number only when nothing is lost: 2.0 gives 2, while 2.5, null and text that is no
    // number give none. The bound of 1e15 lies below 2^53, up to which a double holds every whole
    // number exactly.
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 1e15)
        return std::nullopt;
    return qlonglong(d);
}

QVariant textOrNull(const QVariant& v)
{
    // Keeps null apart from empty text, so that a missing value does not turn into an empty one in
    // the new library.
    if (!v.isValid() || v.isNull())
        return QVariant();
    return QVariant(v.toString());
}

QString shown(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QStringLiteral("空");
}


// Writes the rows into a new library, inside the transaction that creates it.
std::function<void(clsCurrentDb&)> rowsOf(const LegacyLibrary& lib, Steps& step)
{
    // The returned function holds references to the library and the step counter, so both must
    // live until the creation has ended. A stop leaves it as an exception from step(), in the
    // middle of the rows.
    return [&lib, &step](clsCurrentDb& db) {
        for (const LegacyAccount& a : lib.accounts) {
            LibraryQueries::AddConvertedAccount(db, a.userId, a.userName, a.password, a.level);
            step();
        }
        for (const LegacyItem& i : lib.items) {
            LibraryQueries::AddConvertedItem(db, i.kind, i.fileName, i.folderName, i.saveFileName,
                                             i.currentUser, i.date);
            step();
        }
    };
}

bool emptyOrAbsent(const QString& folder)
{
    // Hidden and system entries count as content, so a folder with only a dot file is not empty.
    // An ordinary file at this path is refused as well.
    const QFileInfo info(folder);
    return !info.exists() || (info.isDir() && QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden |
                                                                   QDir::System | QDir::NoDotAndDotDot));
}

// Copies the stored files that were found from `oldStore` into `store`; `copied` gets their names.
void copyStore(const LegacyLibrary& lib, const QString& oldStore, const QString& store, Steps& step,
               QVector<QByteArray>* copied = nullptr)
{
    const QString from = QDir(oldStore).absolutePath() + QLatin1Char('/');
    for (const LegacyItem& item : lib.items) {
        if (!item.copyFound)
            continue;
        // Checked again as it is copied: an entry swapped for a link meanwhile is left too.
        if (LibraryStore::CopyRegularFile(from, QFile::encodeName(item.saveFileName), store) && copied)
            *copied << QFile::encodeName(item.saveFileName);
        // Counted for each copy that was found, even when it was not copied just now, so that the
        // steps add up to copiesFound in the announced total.
        step();
    }
}

QString temporaryName(const QString& base)
{
    // "Data.mdb" becomes ".Data.mdb.converting-" and 12 random hex digits. Callers put it beside
    // the target, which lets the final rename stay within one folder.
    return QStringLiteral(".%1.converting-%2").arg(base, QUuid::createUuid().toString(QUuid::Id128).left(12));
}

AccessOpener& opener()
{
    // The one place that holds the function opening Access files. It is returned by reference so
    // that SetAccessOpener can exchange it.
    static AccessOpener open = [](const QString& file, const QString& codePage) {
        return OpenAccessFile(file, codePage);
    };
    return open;
}

} // namespace

namespace {

struct LegacyTables
{
    // The table names as the file spells them, which is how they are read and named in the report.
    QString items;
    QString users;
    QHash<QString, int> itemColumns;
    QHash<QString, int> userColumns;
};

// The two tables of an old library with the columns a conversion reads; throws naming what is
// missing. An Access file without tables of its own (an empty database) is no old library either.
LegacyTables requireTables(AccessSource& source)
{
    const QStringList tables = source.tables();
    LegacyTables t;
    t.items = findName(tables, kItems);
    t.users = findName(tables, kUsers);
    // Columns are looked up only once both tables are known to exist; otherwise a missing table
    // would show up as a list of missing columns.
    if (t.items.isEmpty() || t.users.isEmpty()) {
        QStringList missing;
        if (t.items.isEmpty())
            missing << kItems;
        if (t.users.isEmpty())
            missing << kUsers;
        throw LumoraError(
            QStringLiteral("这不是旧版积件库:缺少表 %1。").arg(missing.join(QStringLiteral("、"))));
    }
    t.itemColumns = requireColumns(source, t.items, kItemColumns);
    t.userColumns = requireColumns(source, t.users, kUserColumns);
    return t;
}

// Reads tblUser into lib.accounts; rows that cannot be converted go into the report.
void readAccounts(AccessSource& source, const LegacyTables& t, LegacyLibrary& lib, Steps& step)
{
    const QString& users = t.users;
    const QHash<QString, int>& uc = t.userColumns;
    ConversionReport& report = lib.report;
    int row = 0;
    QHash<QString, int> accounts;
    source.readRows(users, [&](const QVariantList& v) {
        // Every row counts, rejected ones too, so the numbers in the report are positions in the
        // reading order, starting at 1.
        ++row;
        step();
        const auto cell = [&](const char* c) { return v.value(uc.value(QString::fromLatin1(c))); };
        const QString name = cell("UserName").toString();
        const QString where =
            QStringLiteral("%1 第 %2 行(%3)").arg(users).arg(row).arg(shown(cell("UserName")));
        // Trimming serves this test only: a name with spaces around it is stored as it is.
        if (name.trimmed().isEmpty()) {
            report.notConverted << QStringLiteral("%1: 没有用户名").arg(where);
            return true;
        }
        // A missing, fractional or out of range level rejects the row instead of being replaced by
        // a guess, which could give an account rights it never had.
        const auto level = wholeNumber(cell("UserLevel"));
        if (!level || *level < 1 || *level > 3) {
            report.notConverted
                << QStringLiteral("%1: 级别 %2 不是 1 到 3 之一").arg(where, shown(cell("UserLevel")));
            return true;
        }
        // Logins compare names without case: a second account of one name could never log in.
        const QString folded = name.toCaseFolded();
        if (accounts.contains(folded)) {
            report.notConverted
                << QStringLiteral("%1: 用户名与第 %2 行相同").arg(where).arg(accounts.value(folded));
            return true;
        }
        // Entered only after all checks, so a rejected row does not block its name: if row 2 "Ann"
        // has level 9 and row 5 "ann" has level 2, row 5 is converted.
        accounts.insert(folded, row);
        LegacyAccount account;
        const auto id = wholeNumber(cell("UserID"));
        // An ID that is no whole number does not reject the account; it is passed on as null.
        account.userId = id ? QVariant(*id) : QVariant();
        account.userName = name;
        account.password = textOrNull(cell("Password"));
        account.level = int(*level);
        report.hasSuperAdministrator = report.hasSuperAdministrator || account.level == 1;
        lib.accounts.push_back(account);
        return true;
    });
}

} // namespace

QVector<LegacyAccount> ReadLegacyAccounts(AccessSource& source)
{
    // Requires the item table as well, although only accounts are read, so that another Access
    // file with a user table is not taken for an old library.
    const LegacyTables t = requireTables(source);
    LegacyLibrary lib;
    const ConversionProgress none;
    Steps step(none, source.rowCount(t.users));
    readAccounts(source, t, lib, step);
    // The report is dropped here: rows that could not be converted are simply absent from the
    // result.
    return lib.accounts;
}

LegacyLibrary ReadLegacyLibrary(AccessSource& source, const QString& storeFolder,
                                const ConversionProgress& progress)
{
    const LegacyTables t = requireTables(source);
    const QString& items = t.items;
    const QString& users = t.users;
    const QHash<QString, int>& ic = t.itemColumns;

    LegacyLibrary lib;
    ConversionReport& report = lib.report;
    Steps step(progress, source.rowCount(items) + source.rowCount(users));

    int row = 0;
    QHash<QString, int> names; // folded name -> row that holds it
    source.readRows(items, [&](const QVariantList& v) {
        ++row;
        step();
        const auto cell = [&](const char* c) { return v.value(ic.value(QString::fromLatin1(c))); };
        const QString save = cell("SaveFileName").toString();
        const QString where =
            QStringLiteral("%1 第 %2 行(%3)").arg(items).arg(row).arg(shown(cell("SaveFileName")));
        const auto kind = wholeNumber(cell("tblFileKind"));
        // Kinds outside 1 to 6, and values that are not whole numbers, leave the row out, with its
        // value shown in the report.
        if (!kind || *kind < 1 || *kind > 6) {
            report.notConverted
                << QStringLiteral("%1: 种类 %2 不是 1 到 6 之一").arg(where, shown(cell("tblFileKind")));
            return true;
        }
        // A backslash in a name from Windows separated folders there.
        if (!LibraryStore::IsPlainStoredName(save) || save.contains(QLatin1Char('\\'))) {
            report.notConverted << QStringLiteral("%1: 存储名不是附件库中的文件名").arg(where);
            return true;
        }
        // The store came from Windows, where names differ in more than case only.
        const QString folded = save.toCaseFolded();
        // "A.doc" and "a.doc" meant one file there, so the first accepted row keeps the name and
        // later ones are reported with that row's number.
        if (names.contains(folded)) {
            report.notConverted
                << QStringLiteral("%1: 存储名与第 %2 行相同").arg(where).arg(names.value(folded));
            return true;
        }
        names.insert(folded, row);
        LegacyItem item;
        item.kind = int(*kind);
        item.fileName = textOrNull(cell("FileName"));
        item.folderName = textOrNull(cell("FolderName"));
        item.saveFileName = save;
        item.currentUser = textOrNull(cell("CurrentUser"));
        // A null or unreadable date becomes an invalid QDateTime and does not reject the row.
        item.date = cell("Date").toDateTime();
        lib.items.push_back(item);
        return true;
    });

    readAccounts(source, t, lib, step);

    // The store check: every stored name against the files that are there.
    // Only ordinary files are stored copies: a link may lead anywhere, and is listed and left.
    QHash<QString, QStringList> files; // folded -> actual names
    QHash<QString, QString> others;    // folded -> name of an entry that is no ordinary file
    // One folded name may stand for several files where the disk tells letter case apart, hence
    // the list. Folders are passed over entirely.
    for (const StoreEntry& entry : LibraryStore::ListFolder(storeFolder)) {
        if (entry.kind == EntryKind::Regular)
            files[entry.name.toCaseFolded()] << entry.name;
        else if (entry.kind != EntryKind::Folder)
            others.insert(entry.name.toCaseFolded(), entry.name);
    }
    for (LegacyItem& item : lib.items) {
        const QStringList& candidates = files.value(item.saveFileName.toCaseFolded());
        // The exact name wins. Failing that, a single file differing only in case is taken and the
        // item renamed to it: "Plan.DOC" becomes "plan.doc". With both "plan.doc" and "PLAN.doc"
        // there, the choice would be a guess, so neither is taken.
        if (candidates.contains(item.saveFileName)) {
            item.copyFound = true;
        } else if (candidates.size() == 1) {
            report.caseFixes << QStringLiteral("%1 -> %2").arg(item.saveFileName, candidates.first());
            item.saveFileName = candidates.first();
            item.copyFound = true;
        } else if (others.contains(item.saveFileName.toCaseFolded())) {
            report.notFiles << others.value(item.saveFileName.toCaseFolded());
        } else {
            // The item stays in the library and its row is still written; only its copy is
            // lacking. The same holds for an entry that is no ordinary file.
            report.missingCopies << item.saveFileName;
        }
        report.copiesFound += item.copyFound ? 1 : 0;
    }
    report.items = lib.items.size();
    report.accounts = lib.accounts.size();
    return lib;
}

ConversionReport ConvertLibraryToFolder(AccessSource& source, const QString& oldStoreFolder,
                                        const QString& targetFolder, const ConversionProgress& progress)
{
    const QFileInfo target(targetFolder);
    // Checked before the long reading, so that an unsuitable target is refused at once.
    if (!emptyOrAbsent(targetFolder))
        throw LumoraError(QStringLiteral("%1 已经存在且不是空文件夹;转换只写入新的或空的文件夹。")
                              .arg(native(targetFolder)));

    const LegacyLibrary lib = ReadLegacyLibrary(source, oldStoreFolder, firstHalf(progress));
    const qint64 read = rowsToRead(source);
    // Starts at the rows already read, then adds one step for each copy, item and account to
    // write.
    Steps step(progress, read + lib.report.copiesFound + lib.items.size() + lib.accounts.size(), read);

    const QString parent = target.absolutePath();
    if (!QDir().mkpath(parent))
        throw LumoraError(QStringLiteral("无法创建文件夹 %1").arg(native(parent)));
    // Everything is built in a hidden folder beside the target, so the target appears complete or
    // not at all, and the final rename does not have to cross file systems.
    QDir work(parent + QLatin1Char('/') + temporaryName(target.fileName()));
    // mkdir fails when the folder exists already, so the clean-up below can only remove a folder
    // that this call made.
    if (!QDir().mkdir(work.path()))
        throw LumoraError(QStringLiteral("无法在 %1 中创建文件夹").arg(native(parent)));
    try {
        LibraryStore::CreateFolder(work.filePath(QStringLiteral("Attachment")));
    } catch (...) {
        work.removeRecursively();
        throw;
    }
    try {
        copyStore(lib, oldStoreFolder, work.filePath(QStringLiteral("Attachment")), step);
        // The database is made after the copies, and the folder gets its real name only when both
        // are complete. Should the target have been filled meanwhile, the rename fails and leaves
        // its content alone.
        CreateLibraryDatabase(work.filePath(QStringLiteral("Data.mdb")), rowsOf(lib, step));
        // Over an empty folder too: rename replaces an empty directory in one step.
        if (std::rename(QFile::encodeName(work.path()).constData(),
                        QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
            throw LumoraError(
                QStringLiteral("无法把新资料库放到 %1: %2").arg(native(targetFolder), systemError()));
    } catch (...) {
        // Reached by a stop as well as by a failure: the half-built folder goes and the error
        // passes on unchanged.
        work.removeRecursively();
        throw;
    }
    return lib.report;
}

ConversionReport ConvertLibraryToServer(AccessSource& source, const QString& oldStoreFolder,
                                        const QString& location, const QString& storeFolder,
                                        const ConversionProgress& progress)
{
    if (!emptyOrAbsent(storeFolder))
        throw LumoraError(QStringLiteral("%1 已经存在且不是空文件夹;转换只写入新的或空的文件夹。")
                              .arg(native(storeFolder)));
    const LegacyLibrary lib = ReadLegacyLibrary(source, oldStoreFolder, firstHalf(progress));
    const qint64 read = rowsToRead(source);
    Steps step(progress, read + lib.report.copiesFound + lib.items.size() + lib.accounts.size(), read);

    // A copy that can be changed, since the accounts without a login are known only after the
    // roles have been given.
    ConversionReport report = lib.report;
    const QFileInfo folder(QDir::cleanPath(storeFolder));
    // Must be asked before CreateFolder, after which the folder would always seem to have been
    // there.
    const bool made = !LibraryStore::HasEntry(folder.absolutePath(), folder.fileName());
    LibraryStore::CreateFolder(storeFolder);
    // The server's transaction undoes the rows; the copies this conversion made go again, and the
    // folder when the conversion made it. Nothing else in it is touched.
    QVector<QByteArray> copied;
    try {
        copyStore(lib, oldStoreFolder, storeFolder, step, &copied);
        const auto fill = rowsOf(lib, step);
        // The rows go in first, because the roles are made for the accounts they hold. An error in
        // either step passes through to the catch below.
        CreateServerLibrary(location, storeFolder, [&](clsCurrentDb& db) {
            fill(db);
            // The passwords of an older library are stored in the clear: each becomes its
            // login's verifier. An account without one, or with a value in a hash form (usable
            // or not), cannot log in until its password is set.
            report.withoutLogin = GiveAccountRoles(db, ServerRolePrefix(db), PlainStoredPassword);
        });
    } catch (...) {
        // Removes only the names that copyStore noted as copied.
        LibraryStore::RemoveCopies(storeFolder, copied, made);
        throw;
    }
    return report;
}

QString KeptAccessFile(const QString& databaseFile)
{
    // "Data.mdb" is kept as "Data.mdb.access" in the same folder, which the link and renames of
    // the in-place conversion rely on.
    return databaseFile + QStringLiteral(".access");
}

QString DefaultConversionFolder(const QString& databaseFile)
{
    const QDir folder = QFileInfo(databaseFile).absoluteDir();
    const QString name = folder.dirName().isEmpty() ? QStringLiteral("library") : folder.dirName();
    // Names a sibling of the library's folder: "/home/lib/Data.mdb" gives "/home/lib-lumora". A
    // file directly in the root has no folder name, so "library" stands in.
    return QFileInfo(folder.absolutePath()).absolutePath() + QLatin1Char('/') + name +
           QStringLiteral("-lumora");
}

ConversionReport ConvertLibraryInPlace(const QString& databaseFile, AccessSource& source,
                                       const QString& storeFolder, const ConversionProgress& progress)
{
    const QString kept = KeptAccessFile(databaseFile);
    // Asked before anything is read or written; a name taken later than this is caught again when
    // the link is made.
    if (QFileInfo::exists(kept))
        throw LumoraError(
            QStringLiteral("%1 已经存在:旧文件无法保留在这个名字下。请先把它移走。").arg(native(kept)));

    const LegacyLibrary lib = ReadLegacyLibrary(source, storeFolder, firstHalf(progress));
    const qint64 read = rowsToRead(source);
    // No files are copied here, since the store stays where it is. With 90 items and 10 accounts,
    // all converted, reading ends at 100 of 200 and writing runs from 101 to 200.
    Steps step(progress, read + lib.items.size() + lib.accounts.size(), read);

    const QFileInfo info(databaseFile);
    const QString temp = info.absolutePath() + QLatin1Char('/') + temporaryName(info.fileName());
    // Until the renames below, the old file is untouched, so a failure or a stop in here leaves
    // the library as it was.
    CreateLibraryDatabase(temp, rowsOf(lib, step));
    const QByteArray from = QFile::encodeName(databaseFile);
    const QByteArray backup = QFile::encodeName(kept);
    const QByteArray fresh = QFile::encodeName(temp);
    const auto fail = [&](const QString& what) {
        // Taken before the temporary file is removed, since removing it may change errno.
        const QString reason = systemError();
        QFile::remove(temp);
        return LumoraError(QStringLiteral("%1: %2").arg(what, reason));
    };
    // The old file keeps its content under the second name; the new one then takes the first
    // name in one rename, so that the name never stands for a half library.
    if (::link(from.constData(), backup.constData()) == 0) {
        // Both names now lead to the old file, and the rename replaces only the first. If it
        // fails, dropping the second name restores the state from before.
        if (std::rename(fresh.constData(), from.constData()) != 0) {
            const LumoraError error = fail(QStringLiteral("无法把新资料库放到 %1").arg(native(databaseFile)));
            ::unlink(backup.constData());
            throw error;
        }
    } else if (errno == EEXIST) {
        // Kept apart from the branch below, because a rename would overwrite the file that has
        // taken this name, while a link refuses to.
        throw fail(QStringLiteral("无法保留旧文件为 %1").arg(native(kept)));
    } else {
        // A file system without hard links (some network shares): two renames, the first undone
        // when the second fails.
        if (std::rename(from.constData(), backup.constData()) != 0)
            throw fail(QStringLiteral("无法保留旧文件为 %1").arg(native(kept)));
        if (std::rename(fresh.constData(), from.constData()) != 0) {
            // The error is built before the undo, whose own rename could change errno. For a
            // moment between the two renames no file has the library's name.
            const LumoraError error = fail(QStringLiteral("无法把新资料库放到 %1").arg(native(databaseFile)));
            std::rename(backup.constData(), from.constData());
            throw error;
        }
    }
    return lib.report;
}

QString ConversionReportText(const ConversionReport& report)
{
    const auto some = [](const QStringList& list) {
        // Long lists are cut so that the message stays readable: of 12 entries, 10 are shown,
        // followed by a line saying that 2 more exist.
        const int shown = 10;
        QString text = QStringList(list.mid(0, shown)).join(QStringLiteral("\r\n    "));
        if (list.size() > shown)
            text += QStringLiteral("\r\n    …… 另有 %1 项").arg(list.size() - shown);
        return text;
    };
    QString text = QStringLiteral("资料库已转换。\r\n积件 %1 个,账户 %2 个。\r\n找到存储文件 %3 个,其中 %4 "
                                  "个按附件库中文件的大小写改了存储名。")
                       .arg(report.items)
                       .arg(report.accounts)
                       .arg(report.copiesFound)
                       .arg(report.caseFixes.size());
    if (!report.caseFixes.isEmpty())
        text += QStringLiteral("\r\n    ") + some(report.caseFixes);
    // This count and that of the rows left out appear even when they are 0; links and other
    // special entries are mentioned only when there are some.
    text += QStringLiteral("\r\n缺少存储文件 %1 个。").arg(report.missingCopies.size());
    if (!report.missingCopies.isEmpty())
        text += QStringLiteral("\r\n    ") + some(report.missingCopies);
    if (!report.notFiles.isEmpty())
        text += QStringLiteral("\r\n不是普通文件(符号链接等)而没有复制的 %1 个:\r\n    ").arg(report.notFiles.size()) +
                some(report.notFiles);
    text += QStringLiteral("\r\n没有转换的行 %1 行。").arg(report.notConverted.size());
    if (!report.notConverted.isEmpty())
        text += QStringLiteral("\r\n    ") + some(report.notConverted);
    if (!report.hasSuperAdministrator)
        text += QStringLiteral("\r\n注意:没有级别 1(超级管理员)的账户,无法管理用户。");
    return text;
}

std::unique_ptr<AccessSource> OpenLegacyLibrary(const QString& file, const QString& codePage)
{
    return opener()(file, codePage);
}

AccessOpener SetAccessOpener(AccessOpener open)
{
    // The earlier function is handed back, so that a caller can put it in place again afterwards.
    AccessOpener previous = std::move(opener());
    opener() = std::move(open);
    return previous;
}
