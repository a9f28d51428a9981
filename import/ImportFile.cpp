#include "ImportFile.h"

#include "Desktop.h"
#include "LibraryStore.h"
#include "LibraryQueries.h"
#include "RawNames.h"
#include "WriteTransaction.h"
#include "clsCurrentDb.h"
#include "AppState.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemMessage(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

[[noreturn]] void throwCopyFailure(const QString& path, const QString& reason)
{
    throw LumoraError(QStringLiteral("无法复制文件 %1: %2").arg(ShownName(path), reason));
}

// A failure on the side of the store (missing, not writable, full) is the store's, not the source's.
[[noreturn]] void throwStoreFailure(const QString& store, const QString& reason)
{
    throw LumoraError(QStringLiteral("无法写入附件库 %1: %2").arg(store, reason));
}

// Year, month, day, hour, minute, second with leading zeros, then month and second again without.
QString TimeStamp(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return when.toString(QStringLiteral("yyyyMMddHHmmss")) + QString::number(d.month()) +
           QString::number(t.second());
}

// Stamps of one second are told apart by appending "1"s. A batch of hundreds of files in one
// second would make such names longer than a file name may be, so after a few "1"s the stamp
// goes on with a counter instead.
constexpr int kMaxOnes = 16;

QString StampFor(const QString& base, int attempt)
{
    if (attempt <= kMaxOnes)
        return base + QString(attempt, QLatin1Char('1'));
    return base + QString(kMaxOnes, QLatin1Char('1')) + QLatin1Char('-') + QString::number(attempt - kMaxOnes);
}

// The stored name of one attempt: stamp, ".", extension. An extension too long for the file
// system keeps as much of its start as fits, cut between whole characters.
QString StoredName(const QString& base, int attempt, const QString& extension, qsizetype nameMax)
{
    const QString stamp = StampFor(base, attempt) + QLatin1Char('.');
    qsizetype room = nameMax - QFile::encodeName(stamp).size();
    QString kept;
    for (qsizetype i = 0; i < extension.size();) {
        const qsizetype n = extension.at(i).isHighSurrogate() && i + 1 < extension.size() ? 2 : 1;
        const QString character = extension.mid(i, n);
        room -= QFile::encodeName(character).size();
        if (room < 0)
            break;
        kept += character;
        i += n;
    }
    return stamp + kept;
}

// On this system only '/' separates the parts of a path; a backslash belongs to the name.
QString LastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString Extension(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    // Closes now and gives errno of a failed close (a delayed write error), 0 otherwise.
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

// Keeps the new copy of an import in progress: the open descriptor holds a lock on the file that
// `check --repair` on any workstation tests before it moves a file no row names.
struct PendingCopy
{
    std::shared_ptr<const LibraryStore> store;
    QString name;
    FileDescriptor lock;
    bool present() const { return !name.isEmpty(); }
    // Removes the copy, once: a second unlink could hit a file another workstation has created
    // under the freed name meanwhile.
    void discard()
    {
        if (present()) {
            try {
                store->removeCopy(name);
            } catch (const LumoraError&) {
                // left for check --repair, as a file no row names
            }
        }
        name.clear();
        lock.close();
    }
    // Leaves the copy in the store, unlocked: rows may name it.
    void keep()
    {
        name.clear();
        lock.close();
    }
};

// Copies `source` into `store` as StoredName(base, attempt, ...) without ever replacing a file: a
// name that another workstation took meanwhile moves on to the next attempt. On success `attempt`
// is the one used and `copy` holds the new file, locked; unless `durable` is false (a batch syncs
// its copies together) the copy is on disk. False when `progress` abandoned the copy; throws on
// failure. Either way nothing is left in the store unless the copy is complete.
bool CopyIntoStore(const QString& source, const std::shared_ptr<const LibraryStore>& store, const QString& base,
                   int& attempt, const QString& extension, qsizetype nameMax, const ImportProgress& progress,
                   bool durable, PendingCopy& copy)
{
    FileDescriptor in(::open(NativeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0)
        throwCopyFailure(source, systemMessage(errno));
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        throwCopyFailure(source, systemMessage(errno));
    if (S_ISDIR(st.st_mode))
        throwCopyFailure(source, systemMessage(EISDIR));
    if (!S_ISREG(st.st_mode))
        throwCopyFailure(source, QStringLiteral("不是普通文件"));

    QString target;
    FileDescriptor out;
    for (;; ++attempt) {
        target = StoredName(base, attempt, extension, nameMax);
        StoreFile reserved = store->reserve(target);
        if (reserved.isOpen()) {
            out.reset(reserved.release());
            break;
        }
    }

    bool discarded = false;
    auto discard = [&] {
        out.close();
        if (!discarded) {
            try {
                store->removeCopy(target);
            } catch (const LumoraError&) {
            }
        }
        discarded = true;
    };
    auto fail = [&](int err) {
        discard();
        throwCopyFailure(source, systemMessage(err));
    };
    auto failInStore = [&](int err) {
        discard();
        throwStoreFailure(store->storeFolder(), systemMessage(err));
    };

    const qint64 total = st.st_size;
    qint64 done = 0;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    try {
        if (progress && !progress(0, total)) {
            discard();
            return false;
        }
        for (;;) {
            const ssize_t n = ::read(in.get(), buffer.data(), size_t(buffer.size()));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno);
            }
            if (n == 0)
                break;
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = ::write(out.get(), buffer.constData() + written, size_t(n - written));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    failInStore(errno);
                }
                written += w;
            }
            done += n;
            if (progress && !progress(done, qMax(total, done))) {
                discard();
                return false;
            }
        }
        // The row that names the copy must never outlive the copy after a crash or power loss.
        // The descriptor stays open: closing it would give up the lock.
        if (durable)
            store->makeDurable(out.get());
    } catch (...) {
        discard();
        throw;
    }

    copy.store = store;
    copy.name = target;
    copy.lock.reset(out.release());
    return true;
}

// A name typed at a clash becomes a file name again when the item is saved or built elsewhere.
bool AcceptableFileName(const QString& name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

} // namespace

// ---- batches ----------------------------------------------------------------------------

namespace {
ImportBatch* g_currentBatch = nullptr;

// A group is closed this often at least, so that other workstations see the new items soon and
// wait for the write lock no longer than about this; and after a number of files, each of which
// keeps its copy open (and locked) until the group's rows are committed.
constexpr qint64 kGroupMilliseconds = 1000;
size_t GroupFiles()
{
    // Half of what the process may hold open, the other half left for everything else.
    static const size_t files = [] {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return size_t(512);
        return std::clamp<size_t>(size_t(limit.rlim_cur / 2), 1, 512);
    }();
    return files;
}
// A file this large is copied with no group open: the write lock is not held while it copies.
constexpr qint64 kGroupFileBytes = qint64(1) << 20;
} // namespace

struct ImportBatch::Group
{
    std::unique_ptr<WriteTransaction> step;
    std::vector<PendingCopy> copies;
    std::shared_ptr<const LibraryStore> store;
    QElapsedTimer age;

    bool due() const { return age.elapsed() >= kGroupMilliseconds || copies.size() >= GroupFiles(); }
};

ImportBatch::ImportBatch()
{
    if (g_currentBatch)
        throw LumoraError(QStringLiteral("导入已在进行中。"));
    g_currentBatch = this;
}

ImportBatch::~ImportBatch()
{
    try {
        close();
    } catch (const LumoraError&) {
    }
    g_currentBatch = nullptr;
}

ImportBatch* ImportBatch::current()
{
    return g_currentBatch;
}

int ImportBatch::pending() const
{
    return m_group ? int(m_group->copies.size()) : 0;
}

void ImportBatch::close()
{
    std::unique_ptr<Group> group = std::move(m_group);
    if (!group || !group->step)
        return;
    try {
        // Every copy is on disk before the commit makes rows name them.
        for (PendingCopy& copy : group->copies)
            if (::fsync(copy.lock.get()) != 0)
                throwStoreFailure(group->store->storeFolder(), systemMessage(errno));
        group->store->syncStore();
        QStringList names;
        for (const PendingCopy& copy : group->copies)
            names << copy.name;
        // The rows of a group land together: one of its stored names in the library tells.
        group->step->commit([&names](clsCurrentDb& db) {
            return names.isEmpty() || LibraryQueries::SaveFileNameInUse(db, names.first());
        });
    } catch (const CommitOutcomeUnknown&) {
        group->step.reset();
        for (PendingCopy& copy : group->copies)
            copy.keep();
        throw;
    } catch (...) {
        group->step.reset(); // rolled back: no row names the copies, so they go
        for (PendingCopy& copy : group->copies)
            copy.discard();
        throw;
    }
    group.reset(); // gives up the locks of the copies
    if (onCommitted)
        onCommitted();
}

void ImportBatch::abandon()
{
    std::unique_ptr<Group> group = std::move(m_group);
    if (!group)
        return;
    group->step.reset();
    for (PendingCopy& copy : group->copies)
        copy.discard();
}

QString ParentFolder(const QString& path)
{
    const int cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut < 0)
        return QString();
    // A file in the root folder comes from "/", not from nowhere.
    if (cut == 0 && path.at(0) == QLatin1Char('/'))
        return QStringLiteral("/");
    return path.left(cut);
}

bool ImportFile(const QString& path, int kind)
{
    return ImportFile(path, kind, ImportProgress());
}

bool ImportFile(const QString& path, int kind, const ImportProgress& progress)
{
    ImportBatch* batch = ImportBatch::current();
    if (batch) {
        batch->m_lastDuplicate = false;
        batch->m_lastRenamedTo.clear();
    }
    // The size by the name's own bytes: a name that is not UTF-8 has no size through Qt. Links
    // are followed here, as the copy reads what they point to.
    struct stat source;
    const bool large = ::stat(NativeName(path).constData(), &source) == 0 && source.st_size >= kGroupFileBytes;
    if (batch && batch->m_group && (batch->m_group->due() || large))
        batch->close();
    if (AppState.AttachmentPath.isEmpty()) {
        if (batch)
            batch->close();
        ResolveDatabasePath();
        if (AppState.AttachmentPath.isEmpty())
            return false; // the user gave up looking for the library
    }
    const auto store = std::make_shared<const LibraryStore>(LibraryStore::current());

    const QString base = TimeStamp(desktop().now());
    // `path` opens the file by its bytes; the library records the names as people read them.
    const QString shownPath = ShownName(path);
    const QString extension = Extension(LastComponent(shownPath));
    const QString dotExtension = QLatin1Char('.') + extension;
    const qsizetype nameMax = store->nameMax();

    LibraryQueries::NewItem item;
    item.kind = kind;
    item.fileName = LastComponent(shownPath);
    item.folderName = ParentFolder(shownPath);
    if (item.folderName.isNull())
        item.folderName = QStringLiteral("");
    item.user = AppState.UserName;

    // The names of one second are taken one after the other: a file goes on after the last
    // name this process took in that second, while that name is still there, instead of probing
    // every name before it again.
    static struct
    {
        QString store, base, name;
        int attempt = 0;
    } lastTaken;
    int attempt = 0;
    if (lastTaken.store == store->storeFolder() && lastTaken.base == base && store->nameTakenOnDisk(lastTaken.name))
        attempt = lastTaken.attempt + 1;
    const auto rememberName = [&] { lastTaken = {store->storeFolder(), base, item.saveFileName, attempt}; };
    PendingCopy copy;
    // Copies the file under the next free stored name (CopyIntoStore moves past taken ones);
    // false when the progress gave up.
    const auto copyIn = [&] {
        if (!CopyIntoStore(path, store, base, attempt, extension, nameMax, progress, !batch, copy))
            return false;
        item.saveFileName = copy.name;
        return true;
    };
    if (!copyIn())
        return false;

    // In a batch the row is written into the open group, whose commit comes after the copy is synced.
    const auto openGroup = [&] {
        if (!batch)
            return;
        if (!batch->m_group)
            batch->m_group = std::make_unique<ImportBatch::Group>();
        ImportBatch::Group& group = *batch->m_group;
        if (!group.step) {
            group.step = std::make_unique<WriteTransaction>(CurrentDb(), WriteScope::Items);
            group.store = store;
            group.age.start();
        }
    };
    // Before a question: the group is committed, and this file goes on by itself, its copy on disk.
    const auto leaveBatch = [&] {
        if (!batch)
            return;
        batch->close();
        batch = nullptr;
        store->makeDurable(copy.lock.get());
    };

    // Until a step has committed a row that names it, the new copy is this call's to remove.
    QString earlier;
    QString renameBase;
    int renameNumber = 1;
    try {
        openGroup();
        LibraryQueries::ImportWrite step = LibraryQueries::AddItemUnlessDuplicate(CurrentDb(), item);
        for (;;) {
            if (step.step == LibraryQueries::ImportStep::Added) {
                rememberName();
                if (batch) {
                    batch->m_group->copies.push_back(std::move(copy));
                    ++batch->m_adopted;
                    if (batch->m_group->due())
                        batch->close();
                }
                return true;
            }
            if (step.step == LibraryQueries::ImportStep::Replaced) {
                rememberName();
                earlier = step.earlierSaveFileName.trimmed();
                break;
            }
            if (step.step == LibraryQueries::ImportStep::ItemHeld && !renameBase.isNull()) {
                // A new name that another workstation's group holds is as good as taken: the next
                // number is tried instead of waiting for that group.
                step = {LibraryQueries::ImportStep::Duplicate, 0, {}};
                continue;
            }
            if (step.step == LibraryQueries::ImportStep::ItemHeld) {
                // Another workstation's group holds this item: this group's rows are committed
                // first, so that the step can wait for that one without either waiting for ever.
                if (!batch || !batch->m_group || !batch->m_group->step)
                    throw LumoraError(QStringLiteral("导入的写入步骤不能嵌在其他事务中。"));
                batch->close();
                openGroup();
                step = LibraryQueries::AddItemUnlessDuplicate(CurrentDb(), item);
                continue;
            }
            if (step.step == LibraryQueries::ImportStep::StoredNameTaken) {
                // A row, perhaps in the trash, names a file that is gone: that name stays taken.
                copy.discard();
                ++attempt;
                if (!copyIn())
                    return false;
                step = LibraryQueries::AddItemUnlessDuplicate(CurrentDb(), item);
                continue;
            }

            if (batch && batch->onDuplicate != ImportBatch::OnDuplicate::Ask) {
                // Decided before the batch began: no question, so the group stays open.
                batch->m_lastDuplicate = true;
                if (batch->onDuplicate == ImportBatch::OnDuplicate::Skip) {
                    copy.discard();
                    return false;
                }
                if (renameBase.isNull()) {
                    renameBase = item.fileName;
                    renameBase.remove(dotExtension, Qt::CaseSensitive);
                    if (renameBase.isEmpty())
                        renameBase = QStringLiteral("item");
                }
                batch->m_lastRenamedTo = QStringLiteral("%1 (%2)").arg(renameBase).arg(++renameNumber);
                item.fileName = extension.isEmpty() ? batch->m_lastRenamedTo : batch->m_lastRenamedTo + dotExtension;
                step = LibraryQueries::AddItemUnlessDuplicate(CurrentDb(), item);
                continue;
            }

            // The question is asked with nothing locked; the answer is checked again when written.
            leaveBatch();
            const int answer =
                ShowMessage(QStringLiteral("库里已经有同名文件 ") + item.fileName + QStringLiteral(" 是否覆盖原文件 ?"),
                            Msg::YesNo | Msg::Question);
            if (answer == Msg::IdYes) {
                step = LibraryQueries::ReplaceDuplicate(CurrentDb(), item, step.duplicateId, step.earlierSaveFileName);
                continue;
            }

            QString proposal = item.fileName;
            proposal.remove(dotExtension, Qt::CaseSensitive);
            QString answerText;
            for (;;) {
                answerText = desktop().inputBox(QStringLiteral("请输入新名..."), MessageTitle(), proposal);
                if (answerText.isEmpty())
                    break;
                const QString candidate = extension.isEmpty() ? answerText : answerText + dotExtension;
                if (AcceptableFileName(candidate))
                    break;
                ShowMessage(QStringLiteral("新名不能包含 / 或 \\ 以及控制字符,也不能是 . 或 ..,请重新输入。"),
                            Msg::Information);
                proposal = answerText;
            }
            if (answerText.isEmpty()) {
                const QString newCopy = copy.name;
                copy.name.clear();
                store->removeCopy(newCopy);
                return false;
            }
            item.fileName = extension.isEmpty() ? answerText : answerText + dotExtension;
            step = LibraryQueries::AddItemUnlessDuplicate(CurrentDb(), item);
        }
    } catch (const CommitOutcomeUnknown&) {
        copy.keep(); // a row may name it
        throw;
    } catch (...) {
        // No step committed: no row names the new copy, so it goes.
        copy.discard();
        // The open group went with a lost connection: none of its rows is written.
        if (batch && batch->m_group && CurrentDb().stepLost())
            batch->abandon();
        throw;
    }

    // The row names the new copy from here on: a failure now must not cost the import.
    if (earlier != item.saveFileName) {
        try {
            store->removeCopy(earlier);
        } catch (const LumoraError& e) {
            ShowMessage(QStringLiteral("已导入 ") + item.fileName + QStringLiteral(",但原来的副本未能删除: ") + e.message(),
                        Msg::Information);
        }
    }
    return true;
}
