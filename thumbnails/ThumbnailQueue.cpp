/*
 * Answers a view's requests for pictures from memory and fills the gaps in the background, on the
 * thread that owns the queue. A request goes from thumbnail() into the pending list; a
 * zero-interval timer runs step(), which passes the newest path to look(). That settles the file
 * from the disk cache or hands an open descriptor to start(), whose child process reports back
 * through finish(). A picture ends in keep(), which emits ready; a file without one ends in
 * noThumbnail(). Since finish() schedules another step, a freed slot is used again and idle can be
 * emitted.
 */
#include "ThumbnailQueue.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The helper's exit code for "this workstation has no program for that kind": no failure is
// noted, so the file is tried again once the program is installed.
constexpr int ExitUnavailable = 3;
// Time the queue spends per turn of the event loop on looking into the cache.
constexpr int SliceMs = 8;

int openNoFollow(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps a FIFO without a writer from stalling the open, and O_CLOEXEC keeps the
    // descriptor out of unrelated programs. O_NOFOLLOW refuses a link only as the last part of the
    // path.
    return ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

QString kindArgument(ThumbnailSource kind)
{
    switch (kind) {
    case ThumbnailSource::Picture: return QStringLiteral("picture");
    case ThumbnailSource::Pdf: return QStringLiteral("pdf");
    case ThumbnailSource::Video: return QStringLiteral("video");
    }
    return QString();
}

qint64 imageCost(const QImage& image)
{
    return image.sizeInBytes();
}
} // namespace

std::optional<ThumbnailSource> ThumbnailSourceOf(const QString& fileName)
{
    static const QMimeDatabase mimes;
    // MatchExtension goes by the name alone, so the file is not opened here and need not exist.
    const QMimeType type = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (type.inherits(QStringLiteral("application/pdf")))
        return ThumbnailSource::Pdf;
    const QString name = type.name();
    if (name.startsWith(QLatin1String("image/")))
        return ThumbnailSource::Picture;
    if (name.startsWith(QLatin1String("video/")))
        return ThumbnailSource::Video;
    return std::nullopt;
}

QString ThumbnailHelperProgram(const QString& programFolder)
{
    const QString name = QStringLiteral("lumora-thumbnail");
    for (const QString& candidate :
         {programFolder + name, programFolder + QStringLiteral(LUMORA_HELPER_FROM_BIN "/") + name}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QString();
}

ThumbnailQueue::ThumbnailQueue(const QString& cacheFolder, const QString& helper, QObject* parent)
    : QObject(parent), m_cache(cacheFolder), m_program(helper), m_opener(openNoFollow), m_made(96 << 20)
{
    // Half the processors, so that the user's own work stays quick, and no more than four.
    m_parallel = qBound(1, QThread::idealThreadCount() / 2, 4);
    // With an interval of 0 the step runs once control is back in the event loop, so many requests
    // made during one paint share a single step.
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &ThumbnailQueue::step);
}

ThumbnailQueue::~ThumbnailQueue()
{
    // A child still at work has nothing left to deliver to.
    for (auto it = m_running.cbegin(); it != m_running.cend(); ++it) {
        // Disconnecting comes first: waitForFinished() can emit finished, and finish() would then
        // erase from m_running while this loop walks it.
        it.key()->disconnect(this);
        it.key()->kill();
        it.key()->waitForFinished(1000);
    }
}

void ThumbnailQueue::setHelper(const QString& program, const QStringList& arguments)
{
    m_program = program;
    m_arguments = arguments;
}

QImage ThumbnailQueue::thumbnail(const QString& path, ThumbnailSize size)
{
    const bool large = size == ThumbnailSize::Large;
    // An entry may hold only the normal size. A request for the large one then falls through and
    // is queued, although the path is already in memory.
    if (const Made* made = m_made.object(path)) {
        const QImage& image = large ? made->large : made->normal;
        if (!image.isNull())
            return image;
    }
    if (m_none.contains(path))
        return QImage();
    auto it = m_pending.find(path);
    if (it == m_pending.end()) {
        m_pending.insert(path, large);
        m_pendingOrder.append(path);
        schedule();
    } else if (large) {
        // A waiting request is widened to the large size but keeps its place in the order, so a
        // path is queued once.
        it.value() = true;
    }
    return QImage();
}

void ThumbnailQueue::clearPending()
{
    m_pending.clear();
    m_pendingOrder.clear();
}

void ThumbnailQueue::schedule()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void ThumbnailQueue::step()
{
    QElapsedTimer slice;
    slice.start();
    // The time is checked between files only, so one slow lookup can overrun the slice; what is
    // left waits for the next turn.
    while (!m_pendingOrder.isEmpty() && slice.elapsed() < SliceMs) {
        const QString path = m_pendingOrder.last();
        const bool large = m_pending.value(path);
        if (!look(path, large))
            return; // every child is busy; a finished one schedules the next step
        m_pendingOrder.removeLast();
        m_pending.remove(path);
    }
    if (!m_pendingOrder.isEmpty())
        schedule();
    else if (m_running.isEmpty())
        Q_EMIT idle();
}

bool ThumbnailQueue::look(const QString& path, bool large)
{
    const std::optional<ThumbnailSource> kind = ThumbnailSourceOf(path);
    if (!kind) {
        noThumbnail(path);
        return true;
    }
    // Checked before the open, so a file waiting for a free slot holds no descriptor.
    if (m_running.size() >= m_parallel)
        return false;

    const int fd = m_opener(path);
    if (fd < 0) {
        noThumbnail(path);
        return true;
    }
    struct stat st {};
    // Asking the descriptor rather than the path ties the stamp to the very file the child will
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        noThumbnail(path);
        return true;
    }
    const SourceStamp stamp{qint64(st.st_mtime), qint64(st.st_size)};

    Made made;
    made.normal = m_cache.find(path, stamp, ThumbnailSize::Normal);
    if (large)
        made.large = m_cache.find(path, stamp, ThumbnailSize::Large);
    if (!made.normal.isNull() && (!large || !made.large.isNull())) {
        ::close(fd);
        keep(path, std::move(made));
        return true;
    }
    if (m_cache.hasFailed(path, stamp)) {
        ::close(fd);
        noThumbnail(path);
        return true;
    }
    // From here start() owns the descriptor and closes this process's copy once the child has been
    // launched.
    start(path, fd, stamp, *kind);
    return true;
}

void ThumbnailQueue::start(const QString& path, int fd, const SourceStamp& stamp, ThumbnailSource kind)
{
    auto* child = new QProcess(this);
    child->setProgram(m_program);
    // The child is always asked for 256 pixels, whatever size was wanted; finish() derives the
    // normal size from that, so one run serves both.
    child->setArguments(m_arguments + QStringList{kindArgument(kind), QString::number(int(ThumbnailSize::Large))});
    // Only a placeholder: the modifier below puts the opened file over standard input.
    child->setStandardInputFile(QProcess::nullDevice());
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->setStandardErrorFile(QProcess::nullDevice());
    // Fcntl's O_NONBLOCK was only for the open (a FIFO must not stall it); the child reads normally.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const rlim_t memory = rlim_t(m_limits.memoryBytes);
    // Rounded down to whole seconds plus one: 20000 ms gives 21, and 500 ms gives 1 rather than a
    // limit of zero.
    const rlim_t seconds = rlim_t(m_limits.timeoutMs / 1000 + 1);
    // Runs in the child between fork and exec: only calls that are safe there.
    child->setChildProcessModifier([fd, memory, seconds] {
        ::dup2(fd, STDIN_FILENO);
        const struct rlimit none {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        ::setrlimit(RLIMIT_FSIZE, &none); // writes go to the pipe only
        const struct rlimit cpu {seconds, seconds};
        ::setrlimit(RLIMIT_CPU, &cpu);
#ifndef LUMORA_SANITIZE
        // AddressSanitizer reserves terabytes of address space at start; its builds go without.
        const struct rlimit space {memory, memory};
        ::setrlimit(RLIMIT_AS, &space);
#else
        (void)memory;
#endif
    });

    // Must precede start(), since a failed launch may be reported from within it and finish()
    // ignores a child that is not listed.
    m_running.insert(child, Running{path, stamp, QByteArray(), false});
    connect(child, &QProcess::readyReadStandardOutput, this, [this, child] {
        Running& run = m_running[child];
        run.output += child->readAllStandardOutput();
        if (run.output.size() > m_limits.outputBytes && !run.cutOff) {
            run.cutOff = true;
            child->kill();
        }
    });
    connect(child, &QProcess::finished, this, [this, child](int exitCode, QProcess::ExitStatus status) {
        finish(child, exitCode, status == QProcess::CrashExit);
    });
    // A program that fails to start emits no finished signal, so this ends the run, with the code
    // that leaves no failure in the cache.
    connect(child, &QProcess::errorOccurred, this, [this, child](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(child, ExitUnavailable, false);
    });
    // Owned by the child, so the clock goes away with it and cannot fire for a deleted process.
    auto* clock = new QTimer(child);
    clock->setSingleShot(true);
    connect(clock, &QTimer::timeout, child, [this, child] {
        m_running[child].cutOff = true;
        child->kill();
    });
    ++m_started;
    child->start();
    ::close(fd);
    clock->start(m_limits.timeoutMs);
}

void ThumbnailQueue::finish(QProcess* child, int exitCode, bool crashed)
{
    // Taking the entry out first makes a second report for the same child harmless and frees its
    // slot.
    auto it = m_running.find(child);
    if (it == m_running.end())
        return;
    Running run = std::move(it.value());
    m_running.erase(it);
    run.output += child->readAllStandardOutput();
    child->disconnect(this);
    child->deleteLater();

    QImage image;
    if (!crashed && !run.cutOff && exitCode == 0 && run.output.size() <= m_limits.outputBytes) {
        // The child's picture is checked before it is decoded here: it is the child's word only.
        QBuffer buffer(&run.output);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        const QSize size = reader.size();
        const int most = int(ThumbnailSize::Large);
        if (size.isValid() && size.width() <= most && size.height() <= most)
            image = reader.read();
    }
    if (image.isNull()) {
        // A clean exit with ExitUnavailable is the one case not recorded on disk; a crash, a
        // cut-off, another exit code or an unusable picture is.
        if (crashed || run.cutOff || exitCode != ExitUnavailable)
            m_cache.storeFailure(run.path, run.stamp);
        noThumbnail(run.path);
    } else {
        Made made;
        made.large = image;
        // A 256x192 picture becomes 128x96; one that already fits in 128 is shared by both sizes.
        made.normal = image.width() > int(ThumbnailSize::Normal) || image.height() > int(ThumbnailSize::Normal)
            ? image.scaled(int(ThumbnailSize::Normal), int(ThumbnailSize::Normal), Qt::KeepAspectRatio,
                           Qt::SmoothTransformation)
            : image;
        // A cache that cannot be written (a full disk, a read-only home) costs only the next run's time.
        m_cache.store(run.path, run.stamp, ThumbnailSize::Large, made.large);
        m_cache.store(run.path, run.stamp, ThumbnailSize::Normal, made.normal);
        keep(run.path, std::move(made));
    }
    schedule();
}

void ThumbnailQueue::keep(const QString& path, Made made)
{
    // A lookup for the normal size alone brings no large picture, so one already held is carried
    // over instead of being lost with the replaced entry.
    if (const Made* old = m_made.object(path)) {
        if (made.large.isNull())
            made.large = old->large;
    }
    // Cost is in bytes against a limit of 96 MiB: at four bytes a pixel, 256x192 plus 128x96 costs
    // 245760, so about 409 such files fit before the least recently used are dropped.
    const qint64 cost = imageCost(made.normal) + imageCost(made.large);
    m_made.insert(path, new Made(std::move(made)), qMax<qint64>(1, cost));
    Q_EMIT ready(path);
}

void ThumbnailQueue::noThumbnail(const QString& path)
{
    // No ready signal is sent, so the view keeps its icon, and thumbnail() returns a null image
    // for this path without queueing it.
    m_none.insert(path);
}
