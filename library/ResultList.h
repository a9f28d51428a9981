#pragma once

#include "ItemActions.h"
#include "Recordset.h"
#include "ThumbnailCache.h"
#include "modGetIco.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

class QAbstractItemView;
class QAction;
class QHeaderView;
class QListView;
class QMenu;
class QStackedWidget;
class QToolButton;
class QTreeView;
class PreviewPane;
class ThumbnailQueue;

// The rows of a result list: one library item each, keyed by its stored path.
class ResultModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ColFileName, ColFolderName, ColUser, ColDate, ColumnCount };

    ResultModel(IconCache& icons, bool checkable, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    // Adds the row unless its key is listed already; true when it was added.
    bool addRow(const LibraryItemRow& row);
    // Replaces all rows; of rows with the same key only the first is kept.
    void replaceRows(QVector<LibraryItemRow>&& rows);
    // Orders the rows by the texts of `column`; rows with equal texts keep their order.
    void sortRows(int column, Qt::SortOrder order);

    // A piece of text shown below a row's texts in its tooltip; asked when the tooltip is shown.
    void setExcerpts(std::function<QString(const LibraryItemRow&)> excerptOf) { m_excerptOf = std::move(excerptOf); }

    const LibraryItemRow& item(int row) const { return m_rows.at(row).item; }
    QString text(int row, int column) const;
    int rowOfKey(const QString& key) const { return m_index.value(QStringView(key), -1); }
    bool isChecked(int row) const { return m_rows.at(row).checked; }

private:
    struct Entry
    {
        LibraryItemRow item;
        bool checked = false;
    };
    void reindex();

    IconCache& m_icons;
    bool m_checkable;
    QVector<Entry> m_rows;
    // Stored path -> row. The keys look into the rows' own paths, which never change while listed:
    // no copy of each path to make and release at every fill.
    QHash<QStringView, int> m_index;
    QStringList m_headers;
    std::function<QString(const LibraryItemRow&)> m_excerptOf;
};

// The list of library items that the browse, search and builder windows each own, with its
// sorting by column and the commands open, save a copy and delete.
class ResultList : public QWidget
{
    Q_OBJECT
public:
    // How the owning window raises the command menu besides the right button, the Menu key and
    // Shift+F10, which raise it in every list: a left click too, or not.
    enum class MenuTrigger { Click, RightButton };

    explicit ResultList(QWidget* parent = nullptr, bool checkBoxes = false,
                        MenuTrigger trigger = MenuTrigger::Click);
    ~ResultList() override;

    void AddResultItem(const QString& storedPath, const QString& fileName, const QString& folderName,
                       const QString& userName, const QString& dateText);
    // Replaces the rows by those of `rows` (tblAttachment rows) and closes it.
    void FillResults(RecordsetPtr rows);
    // The tooltips of the rows of the next fills show this piece of text besides (none when empty).
    void setExcerpts(std::function<QString(const LibraryItemRow&)> excerptOf) { m_model->setExcerpts(std::move(excerptOf)); }
    // Runs the owner's query again and refills the list; the delete command calls it.
    std::function<void()> RefreshResults;

    // The header click: the sorting rule with the marks ▲ and ▼.
    void ColumnClick(int column);

    // The three commands; they work on the selected row and do nothing without one.
    void mnuFileOpen_Click();
    void mnuFileSave_Click();
    void mnuDel_Click();

    // The two ways of showing the rows, over the same rows, selection, sort state and commands:
    // the report view with its columns (the default) and the icon view with each item's
    // thumbnail above its name. The owning window remembers the choice, and the preview's.
    enum class ViewMode { Report, Icons };
    void setViewMode(ViewMode mode);
    ViewMode viewMode() const { return m_viewMode; }
    // The pane beside the list with the chosen item's large thumbnail and its details.
    void setPreviewShown(bool shown);
    bool previewShown() const;

    // The thumbnail of a row, when it has been made; the queue makes it in the background.
    QImage thumbnailOf(int row, ThumbnailSize size);
    // The queue of the list's thumbnails, made at the first need.
    ThumbnailQueue& thumbnails();

    QTreeView* view() const { return m_lvw; }
    QListView* iconView() const { return m_icons; }
    QHeaderView* iconHeader() const { return m_iconHeader; }
    PreviewPane* preview() const { return m_preview; }
    QToolButton* reportButton() const { return m_cmdReport; }
    QToolButton* iconsButton() const { return m_cmdIcons; }
    QToolButton* previewButton() const { return m_cmdPreview; }
    ResultModel* model() const { return m_model; }
    QMenu* menu() const { return m_mnuBar; }
    QAction* openAction() const { return m_mnuFileOpen; }
    QAction* saveAction() const { return m_mnuFileSave; }
    QAction* deleteAction() const { return m_mnuDel; }
    const IconCache& iconCache() const { return m_imageList; }

    int rowCount() const { return m_model->rowCount(); }
    QString key(int row) const { return m_model->item(row).storedPath; }
    QString text(int row, int column = ResultModel::ColFileName) const { return m_model->text(row, column); }
    QStringList headerTexts() const;
    bool isChecked(int row) const { return m_model->isChecked(row); }
    void setChecked(int row, bool checked);
    void selectRow(int row);
    // The selected row, -1 when none is.
    int selectedRow() const;

    int SortKey() const { return m_sortKey; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }
    bool Sorted() const { return m_sorted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applySort();
    // Selects `row` and opens the command menu below it, as the keyboard asks.
    void popupMenuAtRow(int row);
    // The selected row, else the current one, else the first; -1 in an empty list.
    int currentRowOrFirst() const;
    QAbstractItemView* activeView() const;
    void thumbnailReady(const QString& path);
    void updatePreview();

    IconCache m_imageList;
    ResultModel* m_model;
    QTreeView* m_lvw;
    QListView* m_icons;
    QHeaderView* m_iconHeader;
    QStackedWidget* m_views;
    PreviewPane* m_preview;
    QToolButton* m_cmdReport;
    QToolButton* m_cmdIcons;
    QToolButton* m_cmdPreview;
    ThumbnailQueue* m_thumbnails = nullptr;
    enum class CacheFolder { Unknown, None, Known };
    CacheFolder m_cacheKnown = CacheFolder::Unknown;
    ViewMode m_viewMode = ViewMode::Report;
    bool m_stateRead = false;
    QMenu* m_mnuBar;
    QAction* m_mnuFileOpen;
    QAction* m_mnuFileSave;
    QAction* m_mnuDel;
    MenuTrigger m_trigger;

    int m_sortKey = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    // A new list starts unsorted, in the order of its query; the first header click sorts descending.
    bool m_sorted = false;
};
