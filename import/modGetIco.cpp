#include "modGetIco.h"

#include "FileIcons.h"

QIcon GetFileIcon(const QString& path, bool small)
{
    Q_UNUSED(small); // a QIcon carries every size; the lists draw it small
    return DesktopFileIcon(path);
}

QIcon AddFileIcon(IconCache& cache, const QString& path)
{
    auto it = cache.m_icons.constFind(path);
    if (it != cache.m_icons.constEnd())
        return *it;
    return *cache.m_icons.insert(path, GetFileIcon(path, true));
}
