/*
 * Adjusts windows that already exist: one function switches a window's always-on-top flag, the
 * other walks the application's open windows and adds the edition tag to their captions.
 */
#include "modFrmConfig.h"

#include "AppState.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

void SetTopmost(QWidget* window, short mode)
{
    if (!window || (mode != -1 && mode != -2))
        return;
    const bool on = mode == -1;
    // Already in the wanted state: leaving here spares a shown window the hide and show below.
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    // Both are read before the flag changes, since the change itself hides the window.
    const bool visible = window->isVisible();
    const QRect geometry = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing a flag hides a shown window; put it back where it was.
    if (visible) {
        window->setGeometry(geometry);
        window->show();
    }
}

namespace {
// The contains check makes repeated calls harmless: with a tag "X", "Files" becomes "Files-X" and
// then stays so.
void tag(QWidget* w)
{
    const QString tagText = EditionTag();
    const QString caption = w->windowTitle();
    if (!caption.contains(tagText))
        w->setWindowTitle(caption + QLatin1Char('-') + tagText);
}
} // namespace

void TagFormCaptions()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isWindow() || w->inherits("QMenu") || w->windowType() == Qt::ToolTip ||
            w->windowType() == Qt::Popup || w->windowType() == Qt::Desktop)
            continue;
        // Only the program's own windows carry an object name.
        if (w->objectName().isEmpty())
            continue;
        tag(w);
        // Widgets inside an MDI area are not top-level, so the outer loop doesn't reach them.
        for (QMdiArea* area : w->findChildren<QMdiArea*>())
            for (QMdiSubWindow* sub : area->subWindowList())
                if (QWidget* child = sub->widget(); child && !child->objectName().isEmpty()) {
                    tag(child);
                    // Copied even if the child was already tagged, so the frame's title matches
                    // its content's.
                    sub->setWindowTitle(child->windowTitle());
                }
    }
}
