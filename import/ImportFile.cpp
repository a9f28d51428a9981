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

// ---- questions -------------------------------------------------------------------------

DuplicateDecision QuestionResolver::resolve(const DuplicateClash& clash)
{
    const int answer =
        ShowMessage(QStringLiteral("库里已经有同名文件 ") + clash.fileName + QStringLiteral(" 是否覆盖原文件 ?"),
                    Msg::YesNo | Msg::Question);
    if (answer == Msg::IdYes)
        return {DuplicateDecision::Kind::Overwrite, QString()};

    const QString dotExtension = QLatin1Char('.') + clash.extension;
    QString proposal = clash.fileName;
    proposal.remove(dotExtension, Qt::CaseSensitive);
    for (;;) {
        const QString answerText = desktop().inputBox(QStringLiteral("请输入新名..."), MessageTitle(), proposal);
        if (answerText.isEmpty())
            return {DuplicateDecision::Kind::Stop, QString()};
        if (AcceptableFileName(clash.extension.isEmpty() ? answerText : answerText + dotExtension))
            return {DuplicateDecision::Kind::Rename, answerText};
        ShowMessage(QStringLiteral("新名不能包含 / 或 \\ 以及控制字符,也不能是 . 或 ..,请重新输入。"), Msg::Information);
        proposal = answerText;
    }
}

// ---- batches ----------------------------------------------------------------------------

namespace {

// A group is written this often at least, so that other workstations see the new items soon;
// and after a number of files, each of which keeps its copy open (and locked) until the group's
// rows are committed.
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
// Before a file this large is copied, the group before it is written: its items need not wait
// for the copy.
constexpr qint64 kGroupFileBytes = qint64(1) << 20;

// The names of one second are taken one after the other: a file goes on after the last name
// this process took in that second, while that name is still there, instead of probing every
// name before it again.
struct LastTaken
{
    QString store, base, name;
    int attempt = 0;
};
LastTaken g_lastTaken;

} // namespace

struct ImportBatch::Entry
{
    QString path;
    LibraryQueries::NewItem item;
    QString firstName;
    QString extension;
    QString base; // the stamp its stored names start with
    int attempt = 0;
    PendingCopy copy;

    // The clash met last, and what is to be written for it.
    int round = 0;
    qint64 seenId = 0;
    QString seenSaveFileName;
    bool overwrite = false;
    QString renamedTo;
    bool renamedWithoutAsking = false;

    bool written = false; // its row is in the open write step
    bool settled = false; // its outcome is final
    QString earlier;      // Replaced: the stored name the item had before
    ImportOutcome outcome;

    void settle(ImportOutcome::Kind kind, const QString& detail = QString())
    {
        outcome = {kind, detail};
        settled = true;
    }
    // Left out: no row names the copy, so it goes.
    void leaveOut(ImportOutcome::Kind kind, const QString& detail = QString())
    {
        copy.discard();
        written = false;
        settle(kind, detail);
    }
    DuplicateClash clash() const { return {path, item.fileName, firstName, extension, round}; }
};

struct ImportBatch::Group
{
    std::vector<Entry> entries;
    std::shared_ptr<const LibraryStore> store;
    QElapsedTimer age;

    bool due() const { return age.elapsed() >= kGroupMilliseconds || entries.size() >= GroupFiles(); }
};

ImportBatch::ImportBatch(DuplicateResolver& resolver) : m_resolver(resolver) {}

ImportBatch::~ImportBatch()
{
    try {
        close();
    } catch (const LumoraError&) {
        // the batch ends early only on an error that is already on its way to the user
    }
}

int ImportBatch::pending() const
{
    return m_group ? int(m_group->entries.size()) : 0;
}

void ImportBatch::deliver(Entry& entry)
{
    if (onOutcome)
        onOutcome(entry.path, entry.outcome);
}

void ImportBatch::stop()
{
    m_stopped = true;
    std::unique_ptr<Group> group = std::move(m_group);
    if (!group)
        return;
    for (Entry& entry : group->entries) {
        entry.leaveOut(ImportOutcome::Kind::Skipped);
        deliver(entry);
    }
}

void ImportBatch::add(const QString& path, int kind, const ImportProgress& progress)
{
    Entry entry;
    entry.path = path;
    const auto alone = [&](ImportOutcome::Kind outcome, const QString& detail) {
        // The files before it get theirs first.
        close();
        entry.leaveOut(outcome, detail);
        deliver(entry);
    };
    if (m_stopped)
        return alone(ImportOutcome::Kind::Skipped, QString());

    // The size by the name's own bytes: a name that is not UTF-8 has no size through Qt. Links
    // are followed here, as the copy reads what they point to.
    struct stat source;
    const bool large = ::stat(NativeName(path).constData(), &source) == 0 && source.st_size >= kGroupFileBytes;
    if (m_group && (m_group->due() || large))
        close();
    if (AppState.AttachmentPath.isEmpty()) {
        close();
        ResolveDatabasePath();
        if (AppState.AttachmentPath.isEmpty()) {
            m_stopped = true; // the user gave up looking for the library
            return alone(ImportOutcome::Kind::Skipped, QString());
        }
    }
    std::shared_ptr<const LibraryStore> store;
    try {
        store = std::make_shared<const LibraryStore>(LibraryStore::current());
        if (m_group && m_group->store->storeFolder() != store->storeFolder())
            close();

        entry.base = TimeStamp(desktop().now());
        // `path` opens the file by its bytes; the library records the names as people read them.
        const QString shownPath = ShownName(path);
        entry.item.kind = kind;
        entry.item.fileName = LastComponent(shownPath);
        entry.item.folderName = ParentFolder(shownPath);
        if (entry.item.folderName.isNull())
            entry.item.folderName = QStringLiteral("");
        entry.item.user = AppState.UserName;
        entry.firstName = entry.item.fileName;
        entry.extension = Extension(entry.item.fileName);

        const LastTaken& last = g_lastTaken;
        if (last.store == store->storeFolder() && last.base == entry.base && store->nameTakenOnDisk(last.name))
            entry.attempt = last.attempt + 1;
        // Unsynced: the group syncs its copies together, before its rows name them.
        if (!CopyIntoStore(path, store, entry.base, entry.attempt, entry.extension, store->nameMax(), progress, false,
                           entry.copy))
            return alone(ImportOutcome::Kind::Skipped, QString());
    } catch (const LumoraError& e) {
        return alone(ImportOutcome::Kind::Failed, e.message());
    }
    entry.item.saveFileName = entry.copy.name;
    g_lastTaken = {store->storeFolder(), entry.base, entry.copy.name, entry.attempt};

    if (!m_group) {
        m_group = std::make_unique<Group>();
        m_group->store = store;
        m_group->age.start();
    }
    m_group->entries.push_back(std::move(entry));
    if (m_group->due())
        close();
}

void ImportBatch::close()
{
    std::unique_ptr<Group> group = std::move(m_group);
    if (group)
        writeGroup(*group);
}

namespace {
enum class RowStep { Written, Settled, Held, Ask };
} // namespace

void ImportBatch::writeGroup(Group& group)
{
    std::vector<Entry>& entries = group.entries;
    size_t delivered = 0;
    // Outcomes are given once nothing of the library is held.
    const auto deliverUpTo = [&](size_t end) {
        for (; delivered < end; ++delivered)
            deliver(entries[delivered]);
    };
    const auto failFrom = [&](size_t from, const QString& reason, bool keepWritten) {
        for (size_t i = from; i < entries.size(); ++i) {
            Entry& entry = entries[i];
            if (entry.settled && !entry.written)
                continue;
            if (entry.written && keepWritten)
                entry.copy.keep(); // a row may name it
            entry.leaveOut(ImportOutcome::Kind::Failed, reason);
        }
        deliverUpTo(entries.size());
    };

    // Every copy is on disk before a row names it; all of this with nothing locked.
    try {
        for (Entry& entry : entries)
            group.store->syncCopy(entry.copy.lock.get());
        group.store->syncStore();
    } catch (const LumoraError& e) {
        return failFrom(0, e.message(), false);
    }

    clsCurrentDb& db = CurrentDb();
    // Applies a decision about `entry`'s clash; true when that settles the entry.
    const auto apply = [&](Entry& entry, const DuplicateDecision& decision) {
        switch (decision.kind) {
        case DuplicateDecision::Kind::Overwrite: entry.overwrite = true; return false;
        case DuplicateDecision::Kind::Rename:
            if (decision.text.isEmpty())
                break;
            entry.renamedTo = decision.text;
            entry.item.fileName = entry.extension.isEmpty() ? decision.text : decision.text + QLatin1Char('.') + entry.extension;
            entry.renamedWithoutAsking = !m_resolver.asks();
            return false;
        case DuplicateDecision::Kind::Fail: entry.leaveOut(ImportOutcome::Kind::Failed, decision.text); return true;
        case DuplicateDecision::Kind::Stop: m_stopped = true; break;
        case DuplicateDecision::Kind::Skip: break;
        }
        entry.leaveOut(ImportOutcome::Kind::Skipped);
        return true;
    };
    // Writes `entry`'s row inside the open step, or finds why it cannot be written now.
    const auto writeRow = [&](Entry& entry) {
        for (;;) {
            LibraryQueries::ImportWrite step =
                entry.overwrite ? LibraryQueries::ReplaceDuplicate(db, entry.item, entry.seenId, entry.seenSaveFileName)
                                : LibraryQueries::AddItemUnlessDuplicate(db, entry.item);
            entry.overwrite = false;
            switch (step.step) {
            case LibraryQueries::ImportStep::Added:
                entry.written = true;
                if (entry.renamedTo.isEmpty())
                    entry.outcome = {ImportOutcome::Kind::Added, QString()};
                else
                    entry.outcome = {ImportOutcome::Kind::Renamed, entry.renamedTo};
                return RowStep::Written;
            case LibraryQueries::ImportStep::Replaced:
                entry.written = true;
                entry.earlier = step.earlierSaveFileName.trimmed();
                entry.outcome = {ImportOutcome::Kind::Replaced, QString()};
                return RowStep::Written;
            case LibraryQueries::ImportStep::StoredNameTaken:
                // A row, perhaps in the trash, names a file that is gone: that name stays taken.
                // Rare enough to copy again inside the step; this copy is synced at once.
                entry.copy.discard();
                ++entry.attempt;
                if (!CopyIntoStore(entry.path, group.store, entry.base, entry.attempt, entry.extension,
                                   group.store->nameMax(), ImportProgress(), true, entry.copy)) {
                    entry.leaveOut(ImportOutcome::Kind::Skipped);
                    return RowStep::Settled;
                }
                entry.item.saveFileName = entry.copy.name;
                continue;
            case LibraryQueries::ImportStep::ItemHeld:
                // Another workstation's step holds this item, and this one holds others: commit,
                // then wait for it in a step of its own. A name the resolver numbered by itself is
                // as good as taken: the next number is tried instead of waiting.
                if (!entry.renamedWithoutAsking)
                    return RowStep::Held;
                step = {LibraryQueries::ImportStep::Duplicate, 0, {}};
                break;
            case LibraryQueries::ImportStep::Duplicate: break;
            }
            entry.seenId = step.duplicateId;
            entry.seenSaveFileName = step.earlierSaveFileName;
            ++entry.round;
            if (m_resolver.asks())
                return RowStep::Ask;
            if (apply(entry, m_resolver.resolve(entry.clash())))
                return RowStep::Settled;
        }
    };

    size_t next = 0;
    for (;;) {
        // Files an answer has left out need no step.
        while (next < entries.size() && entries[next].settled)
            ++next;
        deliverUpTo(next);
        if (next == entries.size())
            break;
        if (m_stopped) {
            for (size_t i = next; i < entries.size(); ++i)
                entries[i].leaveOut(ImportOutcome::Kind::Skipped);
            break;
        }
        size_t i = next;
        bool ask = false;
        bool opened = false;
        bool rowFailed = false; // the step went while entries[i]'s row was written
        try {
            WriteTransaction step(db, WriteScope::Items);
            opened = true;
            QString landedName; // any stored name the step writes: the rows of a step land together
            for (; i < entries.size() && !m_stopped; ++i) {
                Entry& entry = entries[i];
                if (entry.settled)
                    continue;
                RowStep done;
                try {
                    done = writeRow(entry);
                } catch (const LumoraError& e) {
                    // The failed statement is undone by itself; a lost connection takes the step.
                    if (db.stepLost()) {
                        rowFailed = true;
                        throw;
                    }
                    entry.leaveOut(ImportOutcome::Kind::Failed, e.message());
                    continue;
                }
                if (done == RowStep::Written && landedName.isEmpty())
                    landedName = entry.item.saveFileName;
                if (done == RowStep::Held)
                    break;
                if (done == RowStep::Ask) {
                    ask = true;
                    break;
                }
            }
            step.commit([&landedName](clsCurrentDb& again) {
                return landedName.isEmpty() || LibraryQueries::SaveFileNameInUse(again, landedName);
            });
        } catch (const CommitOutcomeUnknown& e) {
            return failFrom(next, e.message(), true);
        } catch (const LumoraError& e) {
            // Rolled back: no row of this step names its copies, so they go. The files after it
            // are tried in the next step, which connects again; after a step that could not begin,
            // or took no file with it, the library is not to be had for them either.
            const size_t end = rowFailed ? i + 1 : i;
            if (!opened || end == next)
                return failFrom(next, e.message(), false);
            for (size_t k = next; k < end; ++k) {
                Entry& entry = entries[k];
                if (entry.written || !entry.settled)
                    entry.leaveOut(ImportOutcome::Kind::Failed, e.message());
            }
            deliverUpTo(end);
            next = end;
            continue;
        }
        for (size_t k = next; k < i; ++k) {
            Entry& entry = entries[k];
            if (!entry.written)
                continue;
            entry.written = false;
            entry.settled = true;
            entry.copy.keep(); // gives up its lock: the row names it
            // The row names the new copy from here on: a failure now must not cost the import.
            if (entry.outcome.kind == ImportOutcome::Kind::Replaced && !entry.earlier.isEmpty() &&
                entry.earlier != entry.item.saveFileName) {
                try {
                    group.store->removeCopy(entry.earlier);
                } catch (const LumoraError& e) {
                    ShowMessage(QStringLiteral("已导入 ") + entry.item.fileName + QStringLiteral(",但原来的副本未能删除: ") +
                                    e.message(),
                                Msg::Information);
                }
            }
        }
        deliverUpTo(i);
        next = i;
        // The question is asked with nothing locked; the answer is checked again when written.
        if (ask && !m_stopped)
            apply(entries[i], m_resolver.resolve(entries[i].clash()));
    }
    deliverUpTo(entries.size());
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

ImportOutcome ImportFile(const QString& path, int kind, DuplicateResolver& resolver, const ImportProgress& progress)
{
    ImportOutcome outcome;
    ImportBatch batch(resolver);
    batch.onOutcome = [&outcome](const QString&, const ImportOutcome& given) { outcome = given; };
    batch.add(path, kind, progress);
    batch.close();
    return outcome;
}

ImportOutcome ImportFile(const QString& path, int kind, const ImportProgress& progress)
{
    QuestionResolver resolver;
    return ImportFile(path, kind, resolver, progress);
}
