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
#include <memory>
#include <vector>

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
class clsCurrentDb;
struct RowQuery;

// The rows of a result list, compact: the texts of all rows lie one after another in large blocks
// of characters, a row holds where its texts start and how long they are, and a row's texts never
// move once written, so that the index of keys looks into them instead of holding copies. Listing
// 30,000 items costs about their texts and a few words a row, where a string object per text
// cost five allocations a row and several times the memory.
class ResultRows
{
public:
    enum Field { StoredPath, FileName, FolderName, UserName, DateText, FieldCount };

    ResultRows() = default;
    // A move keeps the texts where they are, so the index stays good; the rows moved from are empty.
    ResultRows(ResultRows&& other) noexcept;
    ResultRows& operator=(ResultRows&& other) noexcept;

    // Adds the row unless its key is listed already; true when it was added.
    bool add(const LibraryItemRow& row);
    int size() const { return int(m_rows.size()); }
    QStringView text(int row, Field field) const
    {
        const Entry& e = m_rows[size_t(row)];
        return QStringView(e.text + e.start[field], e.start[field + 1] - e.start[field]);
    }
    const QVariant& id(int row) const { return m_rows[size_t(row)].id; }
    int kind(int row) const { return m_rows[size_t(row)].kind; }
    bool isChecked(int row) const { return m_rows[size_t(row)].checked; }
    void setChecked(int row, bool checked) { m_rows[size_t(row)].checked = checked; }
    // The row as its own value, for the commands and panes that take one.
    LibraryItemRow item(int row) const;
    int rowOfKey(QStringView key) const { return m_index.value(key, -1); }
    // Orders the rows by `field` with `less` on its texts; rows with equal texts keep their order.
    void stableSort(Field field, const std::function<bool(QStringView, QStringView)>& less);

private:
    struct Entry
    {
        const QChar* text;
        // Where each field starts within the row's texts, and where the last one ends.
        quint32 start[FieldCount + 1];
        QVariant id;
        int kind;
        bool checked;
    };
    // Room for `length` characters that stays where it is for the life of these rows.
    QChar* room(qsizetype length);

    std::vector<std::unique_ptr<QChar[]>> m_blocks;
    QChar* m_free = nullptr;
    qsizetype m_freeLength = 0;
    std::vector<Entry> m_rows;
    // Stored path -> row, looking into the rows' own texts.
    QHash<QStringView, int> m_index;
};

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
    // Replaces all rows by `rows`.
    void replaceRows(ResultRows&& rows);
    // Orders the rows by the texts of `column`; rows with equal texts keep their order.
    void sortRows(int column, Qt::SortOrder order);

    // A piece of text shown below a row's texts in its tooltip; asked when the tooltip is shown.
    void setExcerpts(std::function<QString(const LibraryItemRow&)> excerptOf) { m_excerptOf = std::move(excerptOf); }

    LibraryItemRow item(int row) const { return m_rows.item(row); }
    QString key(int row) const { return m_rows.text(row, ResultRows::StoredPath).toString(); }
    QString text(int row, int column) const;
    int rowOfKey(const QString& key) const { return m_rows.rowOfKey(key); }
    bool isChecked(int row) const { return m_rows.isChecked(row); }

private:
    IconCache& m_icons;
    bool m_checkable;
    ResultRows m_rows;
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
    // Replaces the rows by those of `query` (tblAttachment rows), read as the library gives them:
    // no row set of them all is held beside the list. When the read fails the list stays as it was.
    void FillResults(clsCurrentDb& db, const RowQuery& query);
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
    QString key(int row) const { return m_model->key(row); }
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
    void showRows(ResultRows&& rows);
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
