#pragma once

#include "ThumbnailCache.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class QProcess;

// What a maker of thumbnails may take: each file gets one child process, which is killed when it
// runs out of time and cannot grow past `memoryBytes` or write more than `outputBytes`.
struct ThumbnailLimits
{
    int timeoutMs = 20000;
    qint64 memoryBytes = qint64(2) << 30;
    qint64 outputBytes = qint64(8) << 20;
};

// The three kinds of file that get a thumbnail, told by the file's name.
enum class ThumbnailSource { Picture, Pdf, Video };
std::optional<ThumbnailSource> ThumbnailSourceOf(const QString& fileName);

// The helper program for a program in `programFolder` (ending in a separator): beside it in a
// build, in the libexec folder of an installation; empty when neither is there.
QString ThumbnailHelperProgram(const QString& programFolder);

// Thumbnails of the files of a list, made in the background: a view asks `thumbnail()` when it
// draws a row and shows the file's icon until `ready` says the picture is there. Entries of the
// desktop's cache are used as they are; missing or stale ones are made by the helper program in
// a child process of their own, newest request first, and written to the cache for next time.
class ThumbnailQueue final : public QObject
{
    Q_OBJECT
public:
    // Opens `path` for reading without following a symbolic link: a descriptor, or -1.
    using Opener = std::function<int(const QString& path)>;

    // `helper` is the program that makes one thumbnail: it reads the file on its standard input
    // and writes a PNG on its standard output (see thumbnails/helper).
    ThumbnailQueue(const QString& cacheFolder, const QString& helper, QObject* parent = nullptr);
    ~ThumbnailQueue() override;

    void setLimits(const ThumbnailLimits& limits) { m_limits = limits; }
    // Runs `program` with `arguments` before the helper's own two (kind and size).
    void setHelper(const QString& program, const QStringList& arguments = {});
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    void setParallel(int children) { m_parallel = qMax(1, children); }

    // The thumbnail of `path` when one is at hand; otherwise a null image, and the file is queued
    // unless it is known to have none.
    QImage thumbnail(const QString& path, ThumbnailSize size);
    // Drops every request not yet started (a list that is filled anew); made thumbnails stay.
    void clearPending();

    const ThumbnailCache& cache() const { return m_cache; }
    // Child processes started so far: a file that is known to fail starts none.
    int childrenStarted() const { return m_started; }
    bool isIdle() const { return m_pendingOrder.isEmpty() && m_running.isEmpty(); }

Q_SIGNALS:
    void ready(const QString& path);
    // Nothing is pending or running any more.
    void idle();

private:
    struct Made
    {
        QImage normal;
        QImage large;
    };
    struct Running
    {
        QString path;
        SourceStamp stamp;
        QByteArray output;
        bool cutOff = false;
    };

    void schedule();
    void step();
    // Looks at one pending file; false when it needs a child and none is free.
    bool look(const QString& path, bool large);
    void start(const QString& path, int fd, const SourceStamp& stamp, ThumbnailSource kind);
    void finish(QProcess* child, int exitCode, bool crashed);
    void keep(const QString& path, Made made);
    void noThumbnail(const QString& path);

    ThumbnailCache m_cache;
    QString m_program;
    QStringList m_arguments;
    ThumbnailLimits m_limits;
    Opener m_opener;
    int m_parallel = 1;
    int m_started = 0;

    QCache<QString, Made> m_made;
    QSet<QString> m_none;
    QStringList m_pendingOrder;     // oldest first; the newest is taken first
    QHash<QString, bool> m_pending; // path -> whether the large size is wanted
    QHash<QProcess*, Running> m_running;
    QTimer m_timer;
};
