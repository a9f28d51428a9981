#pragma once

#include <QImage>
#include <QString>

// The desktop's shared thumbnail cache, as the freedesktop.org thumbnail rules lay it out:
// <cache>/thumbnails/normal (128 pixels) and large (256), one PNG per file named by the MD5 of the
// file's URI, carrying Thumb::URI, Thumb::MTime and Thumb::Size; and fail/<program>/ for files
// that could not be thumbnailed, so that nobody tries them again until they change. File managers
// and picture programs read and write the same folders, so a picture seen in one costs nothing in
// the others.

enum class ThumbnailSize { Normal = 128, Large = 256 };

// What an entry is checked against: the source file's modification time (whole seconds) and size.
struct SourceStamp
{
    qint64 mtime = 0;
    qint64 size = 0;
};

class ThumbnailCache final
{
public:
    // `cacheFolder` is the user's cache folder ($XDG_CACHE_HOME, by default ~/.cache).
    explicit ThumbnailCache(const QString& cacheFolder);

    // The file: URI of an absolute local path, escaped as GLib escapes it, so that the names
    // match the entries that the desktop's other programs make.
    static QString uriOf(const QString& path);
    // The entry's file name: the lower-case hex MD5 of the URI, with ".png".
    static QString entryName(const QString& uri);

    QString root() const { return m_root; }
    QString entryPath(const QString& path, ThumbnailSize size) const;
    QString failurePath(const QString& path) const;

    // The stored thumbnail of `path` when it is there and still describes the file as `stamp`
    // does; a null image otherwise.
    QImage find(const QString& path, const SourceStamp& stamp, ThumbnailSize size) const;
    // True when a failure has been noted for the file as it is now.
    bool hasFailed(const QString& path, const SourceStamp& stamp) const;

    // Writes the entry atomically (the file appears whole or not at all), mode 0600 in folders
    // of mode 0700. False with the system's reason in `error`.
    bool store(const QString& path, const SourceStamp& stamp, ThumbnailSize size, const QImage& image,
               QString* error = nullptr) const;
    // Notes that the file as it is now cannot be thumbnailed.
    bool storeFailure(const QString& path, const SourceStamp& stamp, QString* error = nullptr) const;

private:
    bool write(const QString& folder, const QString& path, const SourceStamp& stamp, QImage image,
               QString* error) const;
    QString m_root;
};
