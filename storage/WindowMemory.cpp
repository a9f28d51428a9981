/*
 * Stores window rectangles, column widths and small named values for each user in one ini section,
 * and puts rectangles and widths back when a window is first shown. RememberPlacement attaches a
 * keeper to a window; the keeper reacts to its events, reads the stored text through
 * ParsePlacement, fits it to the available areas with BringOnScreen and later writes it back
 * through PlacementText. Keys join the window's object name and the current user name, so the
 * object name must be set before the first showing and stay the same. Without a user name nothing
 * is read or written.
 */
#include "WindowMemory.h"

#include "AppState.h"
#include "modIni.h"

#include <QApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <limits>

namespace {

const QString kPlacementSection = QStringLiteral("WindowPlacement");

// A user name as part of a key: the characters a key cannot hold are written as %XX.
QString keyPart(const QString& name)
{
    QString part;
    for (const QChar c : name) {
        // The percent sign is escaped too, so two different names cannot give the same key part:
        // "a b" becomes "a%20b", while a name that really holds "a%20b" becomes "a%2520b".
        if (c.unicode() < 0x20 || QStringLiteral("=[];#%\\/ \t").contains(c))
            part += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            part += c;
    }
    return part;
}

QString placementKey(const QWidget* window)
{
    return window->objectName() + QLatin1Char('.') + keyPart(AppState.UserName);
}

// Watches one window: restores at its first showing, saves a moment after each change and
// when it is hidden or closed.
class PlacementKeeper : public QObject
{
public:
    // The keeper is a child of the window and is deleted with it, which is why m_window can be a
    // plain pointer.
    PlacementKeeper(QWidget* window, QHeaderView* columns) : QObject(window), m_window(window), m_columns(columns)
    {
        m_saveSoon.setSingleShot(true);
        // Each change restarts the timer, so a drag with many move events ends in one save, 400 ms
        // after the last of them.
        m_saveSoon.setInterval(400);
        connect(&m_saveSoon, &QTimer::timeout, this, [this] { save(); });
        window->installEventFilter(this);
        if (columns) {
            connect(columns, &QHeaderView::sectionResized, this, [this] {
                if (m_restored)
                    m_saveSoon.start();
            });
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window || watched == m_frame) {
            switch (event->type()) {
            case QEvent::Show:
                if (!m_restored && watched == m_window)
                    restore();
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                // Moves and resizes before the first showing come from setting the window up;
                // saving them would overwrite the stored placement before it is read.
                if (m_restored)
                    m_saveSoon.start();
                break;
            case QEvent::Hide:
            case QEvent::Close:
                // Saves at once instead of through the timer, because the window, and the timer
                // with it, may be gone before 400 ms have passed.
                if (m_restored && watched == m_window)
                    save();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The widget whose rectangle is kept: the window itself, or its frame inside the main window.
    QWidget* frame() const
    {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(m_window->parentWidget()))
            return sub;
        return m_window;
    }

    // The rectangles must be in the same coordinates as frame()'s geometry: the viewport's own for
    // a window inside the main window, the desktop's otherwise. An empty list makes BringOnScreen
    // leave the rectangle as it is.
    QList<QRect> areas() const
    {
        QList<QRect> list;
        if (auto* sub = qobject_cast<QMdiSubWindow*>(m_window->parentWidget())) {
            if (sub->mdiArea())
                list << sub->mdiArea()->viewport()->rect();
            return list;
        }
        for (const QScreen* screen : QGuiApplication::screens())
            list << screen->availableGeometry();
        return list;
    }

    void restore()
    {
        // Set before anything is applied and even without a user name, so restoring is tried once;
        // the changes made below may start the timer, but save() writes nothing when the texts are
        // equal.
        m_restored = true;
        if (AppState.UserName.isEmpty())
            return;
        QWidget* target = frame();
        if (target != m_window) {
            m_frame = target;
            target->installEventFilter(this);
        }
        const QString key = placementKey(m_window);
        if (const auto saved = ParsePlacement(ReadIniSectionEntry(kPlacementSection, key).value_or(QString()))) {
            if (!saved->maximized)
                target->setWindowState(target->windowState() & ~Qt::WindowMaximized);
            // A maximised window keeps its state; the rectangle is where it comes back to.
            if (!target->isMaximized())
                target->setGeometry(BringOnScreen(saved->rect, areas()));
            // Maximising comes after setGeometry, so that the stored rectangle is the one the
            // window returns to.
            if (saved->maximized)
                target->setWindowState(target->windowState() | Qt::WindowMaximized);
        }
        if (m_columns) {
            const QStringList widths =
                ReadIniSectionEntry(kPlacementSection, key + QStringLiteral(".columns")).value_or(QString()).split(
                    QLatin1Char(','), Qt::SkipEmptyParts);
            for (int i = 0; i < widths.size() && i < m_columns->count(); ++i) {
                bool ok = false;
                const int width = widths.at(i).trimmed().toInt(&ok);
                // A bad entry is passed over without shifting the others: "120,x,90" sets sections
                // 0 and 2. A hidden section is saved as 0 and is skipped here as well.
                if (ok && width > 0 && width < 10000)
                    m_columns->resizeSection(i, width);
            }
        }
    }

    void save()
    {
        m_saveSoon.stop();
        if (AppState.UserName.isEmpty())
            return;
        const QWidget* target = frame();
        if (target->isMinimized())
            return;
        SavedPlacement placement;
        placement.maximized = target->isMaximized();
        // normalGeometry() is empty for a widget that is not a top-level window, so a maximised
        // frame inside the main window stores its current rectangle.
        placement.rect = placement.maximized && target->isWindow() ? target->normalGeometry() : target->geometry();
        if (placement.rect.isEmpty())
            return;
        const QString key = placementKey(m_window);
        const QString text = PlacementText(placement);
        // The file is written only when something changed.
        if (ReadIniSectionEntry(kPlacementSection, key) != text)
            WriteIniSectionValue(kPlacementSection, key, text);
        if (m_columns) {
            QStringList widths;
            for (int i = 0; i < m_columns->count(); ++i)
                widths << QString::number(m_columns->sectionSize(i));
            const QString columns = widths.join(QLatin1Char(','));
            if (ReadIniSectionEntry(kPlacementSection, key + QStringLiteral(".columns")) != columns)
                WriteIniSectionValue(kPlacementSection, key + QStringLiteral(".columns"), columns);
        }
    }

    QWidget* m_window;
    QPointer<QHeaderView> m_columns;
    // Set in restore() when the window sits in a frame; null until then, so the event filter
    // matches the window alone.
    QPointer<QWidget> m_frame;
    QTimer m_saveSoon;
    bool m_restored = false;
};

} // namespace

QString PlacementText(const SavedPlacement& placement)
{
    const QRect& r = placement.rect;
    QString text = QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    if (placement.maximized)
        text += QStringLiteral(",max");
    return text;
}

std::optional<SavedPlacement> ParsePlacement(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // A missing entry arrives as an empty text, which splits into one part and is refused here.
    // Accepted are "10,20,800,600" and the same with ",max".
    if (parts.size() != 4 && !(parts.size() == 5 && parts.last().trimmed() == QLatin1String("max")))
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts.at(i).trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Negative positions are allowed, since a screen can lie left of or above the main one.
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return SavedPlacement{QRect(values[0], values[1], values[2], values[3]), parts.size() == 5};
}

QRect BringOnScreen(const QRect& rect, const QList<QRect>& areas)
{
    if (areas.isEmpty())
        return rect;
    // Enough to take hold of: a strip of the top edge, where the title bar is.
    constexpr int grip = 48;
    for (const QRect& area : areas) {
        // With an area of 1920 x 1040 at 0,0, a window at 1900,100 sized 800 x 600 shows 20 pixels
        // of its strip, fewer than 48, so it is moved: its right edge goes to 1919 and its left to
        // 1120.
        const QRect top = QRect(rect.topLeft(), QSize(rect.width(), qMin(rect.height(), grip))) & area;
        if (top.width() >= qMin(rect.width(), grip) && top.height() >= qMin(rect.height(), grip / 2))
            return rect;
    }
    // Onto the area it overlaps most; when it overlaps none, the nearest one.
    QRect best = areas.first();
    qint64 bestOverlap = -1;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const QRect& area : areas) {
        const QRect overlap = rect & area;
        const qint64 size = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        const QPoint apart = area.center() - rect.center();
        const qint64 distance = qint64(apart.x()) * apart.x() + qint64(apart.y()) * apart.y();
        // Starting from -1, the first area is always taken; distance between centres decides only
        // while no area has overlapped.
        if (size > bestOverlap || (size == 0 && bestOverlap == 0 && distance < bestDistance)) {
            bestOverlap = size;
            bestDistance = distance;
            best = area;
        }
    }
    // The size is cut to the area first, so pulling the window in from one edge cannot push it out
    // past the opposite one.
    QRect moved(rect.topLeft(), rect.size().boundedTo(best.size()));
    if (moved.right() > best.right())
        moved.moveRight(best.right());
    if (moved.bottom() > best.bottom())
        moved.moveBottom(best.bottom());
    if (moved.left() < best.left())
        moved.moveLeft(best.left());
    if (moved.top() < best.top())
        moved.moveTop(best.top());
    return moved;
}

void RememberPlacement(QWidget* window, QHeaderView* columns)
{
    new PlacementKeeper(window, columns);
}

QString ReadWindowState(const QWidget* window, const QString& name)
{
    if (AppState.UserName.isEmpty())
        return QString();
    // The suffix "columns" is taken by the keeper's column widths under the same key, so `name`
    // must differ from it.
    return ReadIniSectionEntry(kPlacementSection, placementKey(window) + QLatin1Char('.') + name).value_or(QString());
}

void WriteWindowState(const QWidget* window, const QString& name, const QString& value)
{
    // A missing entry reads as empty, so writing an empty value where none is stored leaves the
    // file untouched.
    if (AppState.UserName.isEmpty() || ReadWindowState(window, name) == value)
        return;
    WriteIniSectionValue(kPlacementSection, placementKey(window) + QLatin1Char('.') + name, value);
}
