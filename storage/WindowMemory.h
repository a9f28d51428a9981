#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

class QWidget;
class QHeaderView;

// Where a window stood, as the settings file keeps it: "x,y,width,height", followed by ",max"
// for a maximised window (the rectangle then is the one it comes back to).
struct SavedPlacement
{
    QRect rect;
    bool maximized = false;
};
QString PlacementText(const SavedPlacement& placement);
std::optional<SavedPlacement> ParsePlacement(const QString& text);

// `rect` moved (and, when larger, shrunk) into the first of `areas` that it overlaps too
// little to be grabbed; unchanged when enough of it lies on one of them. With no areas, unchanged.
QRect BringOnScreen(const QRect& rect, const QList<QRect>& areas);

// Makes `window` come back where the logged-in user left it, with its size and the column
// widths of `columns`, and remembers them when they change and when it closes. The settings
// file keeps them per user in the section WindowPlacement under the window's object name.
// A window inside the main window remembers the place of its frame there.
void RememberPlacement(QWidget* window, QHeaderView* columns = nullptr);

// Other state of `window` kept beside its place, per user, under `name` ("view", "preview"):
// what the user chose last; empty when nothing is kept or nobody is logged in.
QString ReadWindowState(const QWidget* window, const QString& name);
void WriteWindowState(const QWidget* window, const QString& name, const QString& value);
