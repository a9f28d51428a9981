/*
 * Places windows over their owner or on the screen, and paints a label's lines in equal strips of
 * its height instead of using QLabel's own painting.
 */
#include "WindowPlacement.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

void CentreOverOwner(QWidget* window)
{
    QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : QApplication::activeWindow();
    if (!owner || owner == window) {
        // The active window can be the very window being placed, so the search starts afresh; the
        // last visible match wins.
        owner = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("mdiFrm") && w->isVisible())
                owner = w;
    }
    if (!owner || owner == window)
        return;
    // The frame includes the title bar, and move() takes the frame's corner, so no offset is
    // needed.
    QRect frame = window->frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    window->move(frame.topLeft());
}

void FixedLineLabel::paintEvent(QPaintEvent*)
{
    QStringList lines = text().split(QLatin1Char('\n'));
    // A text that ends with a line break has no further line to make room for.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    const qreal step = qreal(height()) / qMax(1, int(lines.size()));
    // A label 60 high with 3 lines has a step of 20; a taller font is set to int(20 / 1.3) = 15
    // pixels, and never below 8.
    QFont font = this->font();
    // Never larger than the label's own font; smaller when the lines would not fit.
    if (QFontMetricsF(font).height() > step)
        font.setPixelSize(qMax(8, int(step / 1.3)));
    QPainter p(this);
    p.setFont(font);
    p.setPen(palette().color(foregroundRole()));
    const QFontMetricsF metrics(font);
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRectF(0, i * step, width(), step), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(lines[i], Qt::ElideRight, width()));
}

void CentreOnScreen(QWidget* window)
{
    // The window's centre is relative to itself: area centre (959, 519) minus (199, 149) puts a
    // 400x300 window at (760, 370).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}
