/*
 * Draws the splash, main window and menu pictures and the program icon with QPainter, so
 * QGuiApplication must exist before a call. The three larger pictures share drawBook, which works
 * in fractions of the rectangle it is given and so scales with it. The splash and the icon also
 * derive their layout from the requested size, while the main background and the menu tiles have
 * fixed pixel sizes. Only the menu table is kept between calls; the pixmaps are painted afresh
 * each time, so a caller that paints often should keep its copy.
 */
#include "ShellPictures.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace ShellPictures {

namespace {
// An open book: the program's emblem, drawn into `r`.
void drawBook(QPainter& p, const QRectF& r, const QColor& page, const QColor& edge)
{
    const qreal w = r.width(), h = r.height();
    const QPointF spineTop(r.center().x(), r.top() + h * 0.18);
    const QPointF spineBottom(r.center().x(), r.bottom() - h * 0.05);
    // The outline grows with the book but stays at least one pixel wide: a width of 110 gives
    // about 4.6, while a width of 12 would give 0.5 and is raised to 1. The pen and brush set here
    // stay on the painter, so callers that draw afterwards set their own.
    QPen pen(edge, qMax<qreal>(1.0, w / 24.0));
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(page);
    // The sign mirrors one leaf outline about the spine. Each path runs from the spine top to the
    // outer top corner, down the outer edge, and back along a curve to the spine bottom.
    for (int side : {-1, 1}) {
        QPainterPath leaf;
        leaf.moveTo(spineTop);
        leaf.cubicTo(spineTop + QPointF(side * w * 0.2, -h * 0.12), spineTop + QPointF(side * w * 0.38, -h * 0.06),
                     QPointF(r.center().x() + side * w * 0.46, r.top() + h * 0.14));
        leaf.lineTo(QPointF(r.center().x() + side * w * 0.46, r.bottom() - h * 0.12));
        leaf.cubicTo(QPointF(r.center().x() + side * w * 0.3, r.bottom() - h * 0.2),
                     spineBottom + QPointF(side * w * 0.12, -h * 0.1), spineBottom);
        leaf.closeSubpath();
        p.drawPath(leaf);
    }
    p.drawLine(spineTop, spineBottom);
}
} // namespace

QPixmap splashBackground(const QSize& size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs from corner to corner, so it stretches with the size. Its opaque fill must
    // come first, because a new QPixmap starts with undefined contents.
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0.0, QColor(28, 74, 128));
    sky.setColorAt(1.0, QColor(90, 160, 200));
    p.fillRect(pixmap.rect(), sky);
    // Soft light behind the title.
    QRadialGradient glow(QPointF(size.width() * 0.62, size.height() * 0.35), size.width() * 0.45);
    // Past the radius the gradient keeps its last colour, which is fully transparent, so filling
    // the whole pixmap leaves the rest of the sky unchanged.
    glow.setColorAt(0.0, QColor(255, 255, 255, 90));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(pixmap.rect(), glow);
    // For a 400 x 200 splash the book's box starts at (24, 50) and measures 120 x 90.
    drawBook(p, QRectF(size.width() * 0.06, size.height() * 0.25, size.width() * 0.3, size.height() * 0.45),
             QColor(250, 246, 232), QColor(20, 50, 90));
    // A band for the credit lines.
    p.fillRect(QRectF(0, size.height() * 0.82, size.width(), size.height() * 0.18), QColor(0, 0, 0, 60));
    p.setPen(QPen(QColor(255, 255, 255, 160), 1));
    p.setBrush(Qt::NoBrush);
    // An outline reaches one pixel beyond the rectangle's width and height. Shrinking by one keeps
    // the right and bottom sides in the picture: at width 400 the right line runs at x = 399.
    p.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return pixmap;
}

QPixmap mainBackground()
{
    QPixmap pixmap(360, 120);
    // The same grey as the main window's client area, so the picture's edges do not show there.
    // Change both together.
    pixmap.fill(QColor(239, 239, 239));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawBook(p, QRectF(16, 18, 110, 84), QColor(255, 255, 255), QColor(150, 165, 185));
    QFont font = p.font();
    // A pixel size, not a point size, keeps the text in step with the fixed 360 x 120 picture
    // whatever the screen's resolution.
    font.setPixelSize(40);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(190, 198, 210));
    p.drawText(QRectF(140, 20, 220, 80), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Lumora"));
    return pixmap;
}

QPixmap programIcon(int side)
{
    QPixmap pixmap(side, side);
    // Clears the undefined pixels, so the corners outside the rounded square stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(28, 74, 128));
    p.drawRoundedRect(QRectF(0, 0, side, side), side / 6.0, side / 6.0);
    // At side 40 the book's box starts at (4.8, 8) and measures 30.4 x 24.8, leaving a blue margin
    // around it.
    drawBook(p, QRectF(side * 0.12, side * 0.2, side * 0.76, side * 0.62), QColor(250, 246, 232), QColor(20, 50, 90));
    return pixmap;
}

QIcon menuPicture(const QString& itemName)
{
    // A coloured tile with a letter: one colour per kind of library item, one for the system items.
    struct Tile
    {
        QColor colour;
        QChar letter;
    };
    // Built on the first call and kept. An import item and its browse counterpart share colour and
    // letter, so a change to one row needs the same change in its partner.
    static const QHash<QString, Tile> tiles = {
        {QStringLiteral("mnu_UserSetting"), {QColor(120, 80, 160), QLatin1Char('U')}},
        {QStringLiteral("mnu_Setting"), {QColor(110, 110, 110), QLatin1Char('S')}},
        {QStringLiteral("mnu_Trash"), {QColor(150, 90, 60), QLatin1Char('D')}},
        {QStringLiteral("mnu_LoginAgain"), {QColor(40, 130, 90), QLatin1Char('R')}},
        {QStringLiteral("mnu_bar"), {QColor(28, 74, 128), QLatin1Char('+')}},
        {QStringLiteral("mnu_AddFolder"), {QColor(200, 150, 40), QLatin1Char('M')}},
        {QStringLiteral("mnu_AddText"), {QColor(60, 110, 190), QLatin1Char('T')}},
        {QStringLiteral("mnu_AddImage"), {QColor(40, 150, 70), QLatin1Char('P')}},
        {QStringLiteral("mnu_AddMedia"), {QColor(190, 70, 60), QLatin1Char('V')}},
        {QStringLiteral("mnu_AddSound"), {QColor(150, 60, 150), QLatin1Char('A')}},
        {QStringLiteral("mnu_AddOffice"), {QColor(210, 100, 30), QLatin1Char('O')}},
        {QStringLiteral("mnu_BroFolder"), {QColor(200, 150, 40), QLatin1Char('M')}},
        {QStringLiteral("mnu_BroText"), {QColor(60, 110, 190), QLatin1Char('T')}},
        {QStringLiteral("mnu_BroImage"), {QColor(40, 150, 70), QLatin1Char('P')}},
        {QStringLiteral("mnu_BroMedia"), {QColor(190, 70, 60), QLatin1Char('V')}},
        {QStringLiteral("mnu_BroSound"), {QColor(150, 60, 150), QLatin1Char('A')}},
        {QStringLiteral("mnu_BroOffice"), {QColor(210, 100, 30), QLatin1Char('O')}},
        {QStringLiteral("mnu_Weave"), {QColor(30, 140, 150), QLatin1Char('W')}},
        {QStringLiteral("mnu_Find"), {QColor(90, 90, 180), QLatin1Char('F')}},
    };
    const auto it = tiles.constFind(itemName);
    if (it == tiles.constEnd())
        return {};
    // The name's prefix decides the shape, so mnu_BroText becomes a circle and mnu_AddText a
    // rounded square. Items outside the browse menu, such as mnu_Find, also get the square.
    const bool browse = itemName.startsWith(QLatin1String("mnu_Bro"));
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(it->colour);
    // Browse pictures are round, import pictures square, so the two menus look apart.
    if (browse)
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    else
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QString(it->letter));
    return QIcon(pixmap);
}

} // namespace ShellPictures
