#include "FileIcons.h"

#include "Desktop.h"

QIcon FileIconOf(Desktop& seam, const QString& path)
{
    // A seam without windows (the terminal's, the system's) has no icons to give.
    if (auto* icons = dynamic_cast<FileIcons*>(&seam))
        return icons->fileIcon(path);
    return QIcon();
}

QIcon DesktopFileIcon(const QString& path)
{
    return FileIconOf(desktop(), path);
}
