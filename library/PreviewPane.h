#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;
struct LibraryItemRow;

// Beside a result list: the chosen item's thumbnail in the large size, with its name, kind,
// folder, importer and date.
class PreviewPane final : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewPane(QWidget* parent = nullptr);

    // Shows `item` with `picture` (its thumbnail, or its file's icon while there is none);
    // with no item, an empty pane.
    void showItem(const LibraryItemRow* item, const QPixmap& picture);

    // The picture as given, before it is fitted to the pane.
    QPixmap picture() const { return m_full; }
    // The lines under the picture, top to bottom.
    QStringList lines() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitPicture();

    QPixmap m_full;
    QLabel* m_picture;
    QLabel* m_name;
    QLabel* m_kind;
    QLabel* m_folder;
    QLabel* m_user;
    QLabel* m_date;
};
