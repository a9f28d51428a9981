#include "ThumbnailCache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* const KeyUri = "Thumb::URI";
const char* const KeyMTime = "Thumb::MTime";
const char* const KeySize = "Thumb::Size";

// Folder of failures of this program and version: another program's failure says nothing
// about what this one can read.
QString failureFolderName()
{
    return QStringLiteral("fail/lumora-" LUMORA_VERSION);
}

QString sizeFolder(ThumbnailSize size)
{
    return size == ThumbnailSize::Large ? QStringLiteral("large") : QStringLiteral("normal");
}

// Makes each missing folder of `path` below (and including) `base` with mode 0700: thumbnails
// show what the user has looked at, which is no business of other accounts.
bool makePrivateFolders(const QString& base, const QString& path, QString* error)
{
    QString current = base;
    QStringList parts = QDir(base).relativeFilePath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.prepend(QString());
    for (const QString& part : parts) {
        if (!part.isEmpty())
            current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    return true;
}

// The text chunks before the pixels of a PNG: tEXt, zTXt and iTXt, as key -> value. Qt's own
// reader joins keys and values with ": " and so cannot give back a key with a colon in it.
QHash<QByteArray, QString> pngTexts(const QByteArray& png)
{
    QHash<QByteArray, QString> texts;
    if (!png.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return texts;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const auto byte = [&](qsizetype i) { return quint32(static_cast<unsigned char>(png.at(i))); };
        const quint32 length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        const QByteArray type = png.mid(at + 4, 4);
        if (length > quint32(png.size() - at - 12) || type == "IDAT" || type == "IEND")
            break;
        const QByteArray body = png.mid(at + 8, length);
        const qsizetype zero = body.indexOf('\0');
        if (zero > 0) {
            const QByteArray key = body.left(zero);
            if (type == "tEXt") {
                texts.insert(key, QString::fromLatin1(body.mid(zero + 1)));
            } else if (type == "zTXt" && zero + 2 <= body.size() && body.at(zero + 1) == 0) {
                QByteArray packed = body.mid(zero + 2);
                packed.prepend(QByteArray(4, '\0')); // qUncompress's size hint, which it outgrows
                texts.insert(key, QString::fromLatin1(qUncompress(packed)));
            } else if (type == "iTXt" && zero + 3 <= body.size()) {
                const bool compressed = body.at(zero + 1) != 0;
                const qsizetype language = body.indexOf('\0', zero + 3);
                const qsizetype translated = language < 0 ? -1 : body.indexOf('\0', language + 1);
                if (translated >= 0) {
                    QByteArray value = body.mid(translated + 1);
                    if (compressed)
                        value = qUncompress(value.prepend(QByteArray(4, '\0')));
                    texts.insert(key, QString::fromUtf8(value));
                }
            }
        }
        at += 12 + qsizetype(length);
    }
    return texts;
}

bool matches(const QHash<QByteArray, QString>& texts, const QString& uri, const SourceStamp& stamp)
{
    if (texts.value(KeyUri) != uri || texts.value(KeyMTime) != QString::number(stamp.mtime))
        return false;
    // Thumb::Size is optional; when an entry has it, it must agree.
    const QString size = texts.value(KeySize);
    return size.isEmpty() || size == QString::number(stamp.size);
}

// An entry's bytes; thumbnails are small, and anything much larger is not one.
QByteArray readEntry(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > (qint64(16) << 20))
        return QByteArray();
    return file.readAll();
}

} // namespace

ThumbnailCache::ThumbnailCache(const QString& cacheFolder)
    : m_root(QDir::cleanPath(cacheFolder) + QStringLiteral("/thumbnails"))
{
}

QString ThumbnailCache::uriOf(const QString& path)
{
    // The characters that g_filename_to_uri leaves as they are in a path; everything else,
    // every byte of a non-ASCII letter included, is written %XX with upper-case hex.
    static const QByteArray kept = QByteArrayLiteral("!$&'()*+,-./:=@_~");
    const QByteArray bytes = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    QByteArray uri = QByteArrayLiteral("file://");
    uri.reserve(uri.size() + bytes.size() * 3);
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kept.contains(ch)) {
            uri += ch;
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return QString::fromLatin1(uri);
}

QString ThumbnailCache::entryName(const QString& uri)
{
    return QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex())
        + QStringLiteral(".png");
}

QString ThumbnailCache::entryPath(const QString& path, ThumbnailSize size) const
{
    return m_root + QLatin1Char('/') + sizeFolder(size) + QLatin1Char('/') + entryName(uriOf(path));
}

QString ThumbnailCache::failurePath(const QString& path) const
{
    return m_root + QLatin1Char('/') + failureFolderName() + QLatin1Char('/') + entryName(uriOf(path));
}

QImage ThumbnailCache::find(const QString& path, const SourceStamp& stamp, ThumbnailSize size) const
{
    // The text chunks stand before the pixels, so a stale entry is told without decoding it.
    QByteArray bytes = readEntry(entryPath(path, size));
    if (bytes.isEmpty() || !matches(pngTexts(bytes), uriOf(path), stamp))
        return QImage();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize dimensions = reader.size();
    const int limit = int(size);
    if (!dimensions.isValid() || dimensions.width() > limit * 2 || dimensions.height() > limit * 2)
        return QImage();
    return reader.read();
}

bool ThumbnailCache::hasFailed(const QString& path, const SourceStamp& stamp) const
{
    const QByteArray bytes = readEntry(failurePath(path));
    return !bytes.isEmpty() && matches(pngTexts(bytes), uriOf(path), stamp);
}

bool ThumbnailCache::store(const QString& path, const SourceStamp& stamp, ThumbnailSize size, const QImage& image,
                           QString* error) const
{
    const int limit = int(size);
    QImage scaled = image;
    if (image.width() > limit || image.height() > limit)
        scaled = image.scaled(limit, limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return write(sizeFolder(size), path, stamp, scaled, error);
}

bool ThumbnailCache::storeFailure(const QString& path, const SourceStamp& stamp, QString* error) const
{
    QImage mark(1, 1, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    return write(failureFolderName(), path, stamp, mark, error);
}

bool ThumbnailCache::write(const QString& folder, const QString& path, const SourceStamp& stamp, QImage image,
                           QString* error) const
{
    const QString dir = m_root + QLatin1Char('/') + folder;
    const QString cacheBase = QFileInfo(m_root).path();
    if (!QFileInfo::exists(cacheBase) && !QDir().mkpath(cacheBase)) {
        if (error)
            *error = QStringLiteral("cannot make %1").arg(cacheBase);
        return false;
    }
    if (!makePrivateFolders(cacheBase, dir, error))
        return false;

    const QString uri = uriOf(path);
    image.setText(QString::fromLatin1(KeyUri), uri);
    image.setText(QString::fromLatin1(KeyMTime), QString::number(stamp.mtime));
    image.setText(QString::fromLatin1(KeySize), QString::number(stamp.size));
    image.setText(QStringLiteral("Software"), QStringLiteral("Lumora " LUMORA_VERSION));

    // QSaveFile writes a temporary file beside the entry and renames it over the entry, so a
    // reader never sees half a picture; the temporary file is made private before any byte.
    QSaveFile file(dir + QLatin1Char('/') + entryName(uri));
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (::fchmod(file.handle(), 0600) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return false;
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        if (error)
            *error = writer.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
