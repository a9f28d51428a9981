/*
 * Checks how thumbnails are stored in the desktop's shared cache and how the queue makes them in
 * child processes. Most tests write a source file, ask a queue for its thumbnail through settle(),
 * and then look at the picture, the number of children started and the cache on disk. All tests
 * share one store folder and one cache folder, so each source has a file name of its own, and what
 * one queue leaves on disk is there for the next. A new queue on the same cache stands for a newly
 * opened window.
 */
#include "ThumbnailCache.h"
#include "ThumbnailQueue.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

namespace {
// A tool of the desktop, or a skip (a failure under CI, where setup.sh has installed it).
QString requiredTool(const char* name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty() && qEnvironmentVariable("CI") == QLatin1String("true"))
        qFatal("%s is missing; scripts/setup.sh installs it", name);
    return path;
}

// What ImageMagick reads from a PNG's text chunks: another reader than Qt's.
QString pngText(const QString& file, const QString& key)
{
    QProcess identify;
    identify.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%[%1]").arg(key), file});
    // The text returned on failure equals no expected value, so the comparison in the test fails
    // and shows the cause. A program that cannot be started ends up here too.
    if (!identify.waitForFinished(20000) || identify.exitCode() != 0)
        return QStringLiteral("<identify failed>");
    return QString::fromUtf8(identify.readAllStandardOutput()).trimmed();
}

// Keeps the permission bits and drops the file type: a plain file's 0100600 gives 0600. Gives -1,
// which no mode equals, when the file cannot be examined.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Times are in whole seconds, as in the Thumb::MTime text of an entry. Take the stamp after the
// last change to the file, or it no longer matches.
SourceStamp stampOf(const QString& path)
{
    const QFileInfo info(path);
    return {info.lastModified().toSecsSinceEpoch(), info.size()};
}

// Sets the access time as well. Fixed times keep two versions of a file apart even when both are
// written within the same second.
bool setMTime(const QString& path, qint64 seconds)
{
    const struct utimbuf times {seconds, seconds};
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

// The file name's extension decides the format. JPEG is lossy, so tests that compare exact colours
// use PNG sources.
bool savePicture(const QString& path, QColor colour, QSize size = QSize(400, 300))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path);
}

// The checksum PNG puts at the end of each chunk, worked out bit by bit without a table. For the
// four letters IEND alone it gives 0xAE426082.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        // The term in brackets is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lays out a chunk as length, type, body and checksum, with numbers highest byte first. The type
// must be exactly four letters.
QByteArray pngChunk(const char* type, const QByteArray& body)
{
    QByteArray chunk;
    // The length counts the body alone, while the checksum below covers the type too: a header
    // body of 13 bytes gives 00 00 00 0D.
    const quint32 n = quint32(body.size());
    chunk.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    const QByteArray typed = QByteArray(type) + body;
    chunk += typed;
    const quint32 crc = crc32(typed);
    chunk.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return chunk;
}

// A PNG of a few hundred bytes that claims to be 40000 x 40000 pixels: decoded, it would ask for
// six gigabytes.
QByteArray pictureBomb()
{
    QByteArray header;
    // Width and height, highest byte first: 40000 is 00 00 9C 40.
    for (const quint32 v : {40000u, 40000u})
        header.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    // Eight bits per channel, RGB colour, and the standard compression, filter and no interlacing.
    // With the sizes this makes the 13 bytes a PNG header must have.
    header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    // Far too little data for the claimed size, as a single row would take 120001 bytes. The
    // chunks and their checksums are well formed, so a reader gets as far as the claimed size.
    const QByteArray rows = qCompress(QByteArray(4096, '\0')).mid(4); // zlib stream without Qt's length
    return QByteArrayLiteral("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", header) + pngChunk("IDAT", rows)
        + pngChunk("IEND", QByteArray());
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and fills a test's table from the
// slot of the same name ending in _data.
class TestThumbnails : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_files;
    // Outlives the queues, so a test can destroy one and see what the next finds on disk.
    QString m_cacheHome;

    // A queue as a window has it, on the real helper.
    std::unique_ptr<ThumbnailQueue> newQueue()
    {
        auto queue = std::make_unique<ThumbnailQueue>(m_cacheHome, QStringLiteral(THUMBNAIL_HELPER));
        queue->setParallel(2);
        return queue;
    }

    // Asks for `path` and lets the queue work until it has nothing left to do.
    static QImage settle(ThumbnailQueue& queue, const QString& path, ThumbnailSize size = ThumbnailSize::Normal)
    {
        // Set up before the request, so that no signal sent after it is missed.
        QSignalSpy idle(&queue, &ThumbnailQueue::idle);
        const QImage at = queue.thumbnail(path, size);
        // A thumbnail already in the cache comes back at once, without waiting for the queue.
        if (!at.isNull())
            return at;
        // A null picture can mean a timeout as well as no thumbnail; noThumbnail() therefore also
        // checks that the queue is idle.
        if (!idle.wait(30000))
            return QImage();
        return queue.thumbnail(path, size);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_files = m_dir.filePath(QStringLiteral("store"));
        m_cacheHome = m_dir.filePath(QStringLiteral("cache"));
        // Only the store folder is made here. The cache has to create its own folders, whose modes
        // are checked later.
        QVERIFY(QDir().mkpath(m_files));
    }

    // The exact escaping matters because an entry's file name is a hash of this URI: one character
    // escaped differently, and other programs would look for another file.
    void uriOf_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("uri");
        QTest::newRow("plain") << "/srv/library/Attachment/2009030109140512.jpg"
                               << "file:///srv/library/Attachment/2009030109140512.jpg";
        // Characters outside ASCII are escaped byte by byte in UTF-8, so each Chinese character
        // becomes three escapes.
        QTest::newRow("space and Chinese") << "/srv/积件/黑 板.png"
                                           << "file:///srv/%E7%A7%AF%E4%BB%B6/%E9%BB%91%20%E6%9D%BF.png";
        QTest::newRow("reserved characters escaped") << "/a/x#?%;[1].png" << "file:///a/x%23%3F%25%3B%5B1%5D.png";
        QTest::newRow("path characters kept") << "/a/(1)&'+,=@~$!*-_.png" << "file:///a/(1)&'+,=@~$!*-_.png";
    }
    void uriOf()
    {
        QFETCH(QString, path);
        QFETCH(QString, uri);
        QCOMPARE(ThumbnailCache::uriOf(path), uri);
    }

    // The entry as other programs of the desktop read it: where it lies, its text chunks, its mode.
    void entryWrittenAndFoundAgain()
    {
        if (requiredTool("identify").isEmpty())
            QSKIP("ImageMagick's identify is not installed");
        const QString source = m_files + QStringLiteral("/黑板 1.png");
        QVERIFY(savePicture(source, Qt::darkGreen));
        QVERIFY(setMTime(source, 1700000000));
        const SourceStamp stamp = stampOf(source);
        const ThumbnailCache cache(m_cacheHome);
        // The thumbnail is made up here, so this test covers the cache alone, without a queue or a
        // helper.
        QImage thumb(128, 96, QImage::Format_RGB32);
        thumb.fill(Qt::darkGreen);
        QString error;
        QVERIFY2(cache.store(source, stamp, ThumbnailSize::Normal, thumb, &error), qPrintable(error));

        // Built without uriOf(), so that a mistake there cannot hide in the expected value.
        const QString uri = QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(m_files, "/"))
            + QStringLiteral("/%E9%BB%91%E6%9D%BF%201.png");
        // The desktop's thumbnail standard names an entry after the MD5 of the URI in hex.
        const QString name =
            QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex());
        const QString entry = m_cacheHome + QStringLiteral("/thumbnails/normal/") + name + QStringLiteral(".png");
        QVERIFY(QFileInfo::exists(entry));
        QCOMPARE(pngText(entry, QStringLiteral("Thumb::URI")), uri);
        QCOMPARE(pngText(entry, QStringLiteral("Thumb::MTime")), QStringLiteral("1700000000"));
        QCOMPARE(pngText(entry, QStringLiteral("Thumb::Size")), QString::number(QFileInfo(source).size()));
        QCOMPARE(modeOf(entry), 0600);
        QCOMPARE(modeOf(m_cacheHome + QStringLiteral("/thumbnails")), 0700);
        QCOMPARE(modeOf(m_cacheHome + QStringLiteral("/thumbnails/normal")), 0700);
        // Exactly one file: storing leaves no temporary file beside the entry. This holds because
        // no earlier test writes to the cache.
        QCOMPARE(QDir(m_cacheHome + QStringLiteral("/thumbnails/normal")).entryList(QDir::Files).size(), 1);

        const QImage found = cache.find(source, stamp, ThumbnailSize::Normal);
        QCOMPARE(found.size(), QSize(128, 96));
        QCOMPARE(found.pixelColor(10, 10), QColor(Qt::darkGreen));
        // An entry counts only for the size it was stored in and for the exact stamp: one second
        // more on the modification time, and it is not found.
        QVERIFY(cache.find(source, stamp, ThumbnailSize::Large).isNull());
        QVERIFY(cache.find(source, {stamp.mtime + 1, stamp.size}, ThumbnailSize::Normal).isNull());
        QVERIFY(!cache.hasFailed(source, stamp));
    }

    // Pictures, a PDF's first page and a frame of a video, each made by the child and kept in both sizes.
    void made_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("largeSize");
        // The large size fits a square of 256 without changing proportions: 1200 x 600 becomes 256
        // x 128.
        QTest::newRow("picture") << "wide.jpg" << QSize(256, 128);
        QTest::newRow("small picture keeps its size") << "small.png" << QSize(40, 30);
        // A4 is 595 x 842 points, so a height of 256 gives a width of 180.9, expected here as 180.
        QTest::newRow("pdf") << "page.pdf" << QSize(180, 256);
        QTest::newRow("video") << "clip.ogv" << QSize(256, 192);
    }
    void made()
    {
        QFETCH(QString, name);
        QFETCH(QSize, largeSize);
        const QString source = m_files + QLatin1Char('/') + name;
        if (name == QLatin1String("wide.jpg")) {
            QVERIFY(savePicture(source, Qt::red, QSize(1200, 600)));
        } else if (name == QLatin1String("small.png")) {
            QVERIFY(savePicture(source, Qt::blue, QSize(40, 30)));
        } else if (name == QLatin1String("page.pdf")) {
            QPdfWriter pdf(source);
            // The painter is destroyed before the writer at the end of this block, which completes
            // the file before the queue reads it.
            pdf.setPageSize(QPageSize(QPageSize::A4));
            QPainter painter(&pdf);
            painter.fillRect(QRect(0, 0, pdf.width(), pdf.height() / 2), Qt::black);
        } else {
            const QString gst = requiredTool("gst-launch-1.0");
            if (gst.isEmpty() || requiredTool("ffmpegthumbnailer").isEmpty())
                QSKIP("gst-launch-1.0 or ffmpegthumbnailer is not installed");
            // 50 frames at 25 a second make a film of two seconds. The line is split at spaces
            // after the path is filled in, so the path must contain none.
            const int rc = QProcess::execute(gst, QStringLiteral("-q videotestsrc num-buffers=50 ! "
                                                                 "video/x-raw,width=320,height=240,framerate=25/1 ! "
                                                                 "theoraenc ! oggmux ! filesink location=%1")
                                                      .arg(source)
                                                      .split(QLatin1Char(' ')));
            QCOMPARE(rc, 0);
        }
        auto queue = newQueue();
        const QImage large = settle(*queue, source, ThumbnailSize::Large);
        QCOMPARE(large.size(), largeSize);
        // Asked without waiting: making the large size must have made the normal one as well.
        const QImage normal = queue->thumbnail(source, ThumbnailSize::Normal);
        // 256 x 128 becomes 128 x 64. The small picture would grow from 40 x 30 to 128 x 96, and
        // boundedTo brings it back to 40 x 30.
        QCOMPARE(normal.size(), largeSize.scaled(QSize(128, 128), Qt::KeepAspectRatio).boundedTo(largeSize));
        if (name == QLatin1String("page.pdf")) {
            QCOMPARE(large.pixelColor(90, 20), QColor(Qt::black)); // the page's upper half
            QCOMPARE(large.pixelColor(90, 240), QColor(Qt::white));
        }
        // The cache is asked directly, to show that both sizes are on disk and not just held by
        // the queue.
        const SourceStamp stamp = stampOf(source);
        QCOMPARE(queue->cache().find(source, stamp, ThumbnailSize::Large).size(), largeSize);
        QCOMPARE(queue->cache().find(source, stamp, ThumbnailSize::Normal).size(), normal.size());
    }

    // An entry is used while the copy is unchanged and made anew once it changed.
    void changedCopyRenewed()
    {
        const QString source = m_files + QStringLiteral("/renewed.png");
        QVERIFY(savePicture(source, Qt::red));
        QVERIFY(setMTime(source, 1600000000));
        {
            // The block ends this queue, so the next one cannot draw on anything it held in
            // memory.
            auto queue = newQueue();
            QCOMPARE(settle(*queue, source).pixelColor(5, 5), QColor(Qt::red));
            QCOMPARE(queue->childrenStarted(), 1);
        }
        {
            auto queue = newQueue();
            QCOMPARE(settle(*queue, source).pixelColor(5, 5), QColor(Qt::red));
            // No child was started, so the picture came from disk.
            QCOMPARE(queue->childrenStarted(), 0);
        }
        QVERIFY(savePicture(source, Qt::yellow));
        // The two pictures have the same dimensions, and their files may be equally long; the time
        // is sure to differ.
        QVERIFY(setMTime(source, 1600000100));
        auto queue = newQueue();
        QCOMPARE(settle(*queue, source).pixelColor(5, 5), QColor(Qt::yellow));
        QCOMPARE(queue->childrenStarted(), 1);
        // The entry's path does not depend on the stamp, so the renewed thumbnail takes the place
        // of the old one.
        const QString entry = queue->cache().entryPath(source, ThumbnailSize::Normal);
        QCOMPARE(QImage(entry).text(QStringLiteral("Thumb::MTime")), QStringLiteral("1600000100"));
    }

    // Files that give no thumbnail: which are noted in fail/ and so never tried again, and which
    // start no child at all.
    void noThumbnail_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("helper"); // empty: the real one
        QTest::addColumn<int>("children");
        QTest::addColumn<bool>("noted");
        // Begins like a JPEG but cannot be decoded. The rows with a shell as helper use it as mere
        // filler, since those commands never read the file.
        const QByteArray jpeg = QByteArrayLiteral("\xFF\xD8\xFF\xE0 this is not the rest of a JPEG");
        QTest::newRow("broken picture") << "broken.jpg" << jpeg << QStringList() << 1 << true;
        QTest::newRow("huge picture") << "bomb.png" << pictureBomb() << QStringList() << 1 << true;
        QTest::newRow("broken video") << "broken.mp4" << QByteArray("not a film") << QStringList() << 1 << true;
        // Sleeps far longer than the 500 ms that noThumbnail() allows.
        QTest::newRow("hanging maker cut off")
            << "hangs.png" << jpeg << QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("sleep 60")}
            << 1 << true;
        // $$ is the shell's own process number, so the child itself dies of the signal instead of
        // returning an exit code.
        QTest::newRow("crashing maker")
            << "crashes.png" << jpeg
            << QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")} << 1 << true;
        // With exec the shell becomes cat, so ending the child ends the output; otherwise cat
        // could run on by itself.
        QTest::newRow("endless output cut off")
            << "floods.png" << jpeg
            << QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exec cat /dev/zero")} << 1
            << true;
        // The attempt counts as a started child although the program does not exist. Nothing is
        // noted, because a missing helper says nothing about the file.
        QTest::newRow("no maker installed: tried again later")
            << "nomaker.png" << jpeg << QStringList{m_dir.filePath(QStringLiteral("missing-helper"))} << 1 << false;
        QTest::newRow("document: no child") << "notes.doc" << QByteArray("text") << QStringList() << 0 << false;
    }
    void noThumbnail()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, helper);
        QFETCH(int, children);
        QFETCH(bool, noted);
        const QString source = m_files + QLatin1Char('/') + name;
        QVERIFY(WriteFileBytes(source, content));
        const SourceStamp stamp = stampOf(source);
        {
            auto queue = newQueue();
            // The first entry is the program and the rest are its arguments.
            if (!helper.isEmpty())
                queue->setHelper(helper.first(), helper.mid(1));
            ThumbnailLimits limits;
            // These limits hold for the real helper too. The output may reach 1 << 20 bytes, which
            // is 1 MiB.
            limits.timeoutMs = 500;
            limits.outputBytes = 1 << 20;
            queue->setLimits(limits);
            QSignalSpy ready(queue.get(), &ThumbnailQueue::ready);
            QVERIFY(settle(*queue, source).isNull());
            QCOMPARE(queue->childrenStarted(), children);
            QVERIFY(queue->isIdle());
            // A failure is not announced: ready is sent for none of these files.
            QCOMPARE(ready.count(), 0);
            QVERIFY(queue->thumbnail(source, ThumbnailSize::Normal).isNull());
            QVERIFY(queue->isIdle()); // asked again in the same window: known to have none
        }
        // A cache object made afresh, so the answer has to come from the note on disk.
        const ThumbnailCache cache(m_cacheHome);
        QCOMPARE(cache.hasFailed(source, stamp), noted);
        QVERIFY(!QFileInfo::exists(cache.entryPath(source, ThumbnailSize::Normal)));
        if (noted) {
            QVERIFY(cache.failurePath(source).contains(QStringLiteral("/thumbnails/fail/lumora-")));
            QCOMPARE(modeOf(cache.failurePath(source)), 0600);
            // A new queue knows nothing of the first attempt, so only the note in fail/ can keep
            // it from starting a child.
            auto again = newQueue();
            QVERIFY(settle(*again, source).isNull());
            QCOMPARE(again->childrenStarted(), 0);
        }
    }

    // A link in the store is not followed, not even to a good picture.
    void symbolicLinkNotFollowed()
    {
        const QString target = m_files + QStringLiteral("/target.png");
        const QString link = m_files + QStringLiteral("/link.png");
        // The target is a sound picture, so the link is the only reason for getting no thumbnail.
        QVERIFY(savePicture(target, Qt::green));
        QVERIFY(QFile::link(target, link));
        auto queue = newQueue();
        QVERIFY(settle(*queue, link).isNull());
        // The link is turned down before any child starts, so the helper never gets to see it.
        QCOMPARE(queue->childrenStarted(), 0);
        QVERIFY(!QFileInfo::exists(queue->cache().entryPath(link, ThumbnailSize::Normal)));
    }
};

QTEST_MAIN(TestThumbnails)
#include "test_thumbnails.moc"
