#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

// The desktop's small (or large) icon of a file, asked from the seam each time.
QIcon GetFileIcon(const QString& path, bool small = true);

// One list window's icon cache: one icon per exact path (letter case included), asked from the
// desktop once and kept until the window closes. Clearing the list leaves the cache as it is.
class IconCache
{
public:
    bool contains(const QString& path) const { return m_icons.contains(path); }
    // The cached icon of `path`, or a null icon when it is not cached.
    QIcon icon(const QString& path) const { return m_icons.value(path); }
    int size() const { return int(m_icons.size()); }

private:
    friend QIcon AddFileIcon(IconCache& cache, const QString& path);
    QHash<QString, QIcon> m_icons;
};

// Makes sure `cache` holds the small icon of `path` under the key `path`; gives that icon.
QIcon AddFileIcon(IconCache& cache, const QString& path);
