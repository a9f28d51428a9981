#pragma once

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>

// A right click as the window system delivers it on X11: the press, the context-menu request,
// then the release (which goes to an open menu, not to the widget).
inline void RightClick(QWidget* widget, const QPoint& pos)
{
    QTest::mousePress(widget, Qt::RightButton, {}, pos);
    QContextMenuEvent request(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QCoreApplication::sendEvent(widget, &request);
    QTest::mouseRelease(widget, Qt::RightButton, {}, pos);
}

// The Menu key: the window system sends a context-menu request from the keyboard to the
// widget with the focus.
inline void MenuKey(QWidget* widget)
{
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), widget->mapToGlobal(QPoint()));
    QCoreApplication::sendEvent(widget, &request);
}
