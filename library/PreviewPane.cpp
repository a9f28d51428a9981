/*
 * Stacks a picture label over five text lines and fills them from one result row. The picture is
 * kept at full size in m_full, and fitPicture makes the shown copy from it, both when an item is
 * set and whenever the label is resized.
 */
#include "PreviewPane.h"

#include "ItemActions.h"
#include "ItemSearch.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QLabel* addLine(QVBoxLayout* layout, const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
    return label;
}
} // namespace

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("picPreview"));
    auto* layout = new QVBoxLayout(this);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("picThumbnail"));
    m_picture->setAlignment(Qt::AlignCenter);
    // As large as the pane allows, up to the large thumbnail's 256 pixels; smaller in a low window.
    m_picture->setMinimumSize(64, 64);
    m_picture->setMaximumHeight(264);
    // A label's size hint follows its pixmap; ignoring it keeps a fitted picture from driving the
    // layout that sets its room.
    m_picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_picture->installEventFilter(this);
    // The stretch gives spare height to the picture rather than to the lines.
    layout->addWidget(m_picture, 1);
    m_name = addLine(layout, "lblName", this);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    m_kind = addLine(layout, "lblKind", this);
    m_folder = addLine(layout, "lblFolder", this);
    m_user = addLine(layout, "lblUser", this);
    m_date = addLine(layout, "lblDate", this);
    setMinimumWidth(280);
}

void PreviewPane::showItem(const LibraryItemRow* item, const QPixmap& picture)
{
    // Set before fitPicture, which reads it; a null pixmap clears the label.
    m_full = item ? picture : QPixmap();
    fitPicture();
    m_name->setText(item ? item->fileName : QString());
    // Kind 0 leaves this line empty.
    m_kind->setText(item && item->kind ? QStringLiteral("类型:") + KindName(item->kind) : QString());
    m_folder->setText(item ? QStringLiteral("调用时的文件夹:") + item->folderName : QString());
    m_user->setText(item ? QStringLiteral("操作人:") + item->userName : QString());
    m_date->setText(item ? QStringLiteral("日期:") + item->dateText : QString());
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event)
{
    // The picture's room changes with the pane and with the lines under it.
    if (watched == m_picture && event->type() == QEvent::Resize)
        fitPicture();
    // The event is passed on, so the label still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void PreviewPane::fitPicture()
{
    const QSize room = m_picture->size();
    // A picture that fits is shown as it is, never enlarged. A 256 x 256 one in a room of 280 x
    // 128 becomes 128 x 128. Scaling from m_full each time keeps repeated resizing from blurring
    // it.
    if (m_full.isNull() || (m_full.width() <= room.width() && m_full.height() <= room.height()))
        m_picture->setPixmap(m_full);
    else
        m_picture->setPixmap(m_full.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QStringList PreviewPane::lines() const
{
    // Always five entries, with empty texts for lines that show nothing.
    return {m_name->text(), m_kind->text(), m_folder->text(), m_user->text(), m_date->text()};
}
