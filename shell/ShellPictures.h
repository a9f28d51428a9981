#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The program's own pictures, drawn when first needed rather than shipped as files.
namespace ShellPictures {
// The full-window background of the splash.
QPixmap splashBackground(const QSize& size);
// The picture at the top left of the main window's client area.
QPixmap mainBackground();
// The program's icon, `side` pixels square.
QPixmap programIcon(int side);
// The 16 x 16 picture bound to the menu item `itemName`; a null icon for an item without one.
QIcon menuPicture(const QString& itemName);
} // namespace ShellPictures
