#pragma once

#include <QIcon>
#include <QString>

class Desktop;

// The desktop's icons of files, the one part of the desktop seam that needs the graphics
// library. Only windows show icons, so this part lives with the widgets: a seam that shows
// windows implements it beside Desktop, and the logic targets and the command-line tool link no
// graphics library at all.
class FileIcons
{
public:
    virtual ~FileIcons() = default;
    // The small icon the desktop shows for a file; a generic icon when it has none.
    virtual QIcon fileIcon(const QString& path) = 0;
};

// The icon of `path` from `seam` when that seam shows icons; a null icon when it does not.
QIcon FileIconOf(Desktop& seam, const QString& path);
// The same from the seam in use.
QIcon DesktopFileIcon(const QString& path);
