#include "ResultList.h"
#include "Twips.h"

#include "Desktop.h"
#include "AppState.h"
#include "clsCurrentDb.h"
#include "LibraryStore.h"
#include "NameOrder.h"
#include "PreviewPane.h"
#include "ThumbnailQueue.h"
#include "WindowMemory.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QButtonGroup>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {
const QString UpMark = QStringLiteral("▲");
const QString DownMark = QStringLiteral("▼");

// True when a copy to `path` would replace something of the user's: a hidden file or a link
// counts as much as an ordinary file. A folder is not replaced; the copy fails on it.
bool IsReplacedByCopy(const QString& path)
{
    const QFileInfo info(path);
    return (info.exists() || info.isSymLink()) && !info.isDir();
}

// A 16 x 16 picture for a menu entry, drawn from the style's standard icon.
QIcon menuPicture(QStyle::StandardPixmap which)
{
    return QIcon(QApplication::style()->standardIcon(which).pixmap(16, 16));
}

const QString ViewStateName = QStringLiteral("view");
const QString PreviewStateName = QStringLiteral("preview");
constexpr int IconSide = int(ThumbnailSize::Normal);

// Draws an item of the icon view with its thumbnail once it is made, its file's icon till then.
// Asking while drawing means that only the items on screen are queued, and none while the list fills.
class ThumbnailDelegate final : public QStyledItemDelegate
{
public:
    ThumbnailDelegate(ResultList& list, QObject* parent) : QStyledItemDelegate(parent), m_list(list) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QImage thumb = m_list.thumbnailOf(index.row(), ThumbnailSize::Normal);
        if (!thumb.isNull())
            option->icon = QIcon(QPixmap::fromImage(thumb));
        option->decorationSize = QSize(IconSide, IconSide);
        option->decorationPosition = QStyleOptionViewItem::Top;
        option->decorationAlignment = Qt::AlignCenter;
        option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
        option->features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::WrapText;
    }

private:
    ResultList& m_list;
};

QToolButton* addViewButton(QHBoxLayout* bar, QWidget* parent, const char* name, const QString& text,
                           QStyle::StandardPixmap picture)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setToolTip(text);
    button->setIcon(QApplication::style()->standardIcon(picture));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}
} // namespace

// ---------------------------------------------------------------------------------------------

namespace {
// The characters of one block of row texts: 64 KiB, so that the blocks of a large list are few
// and the last, partly filled one wastes little.
constexpr qsizetype BlockLength = 32768;
} // namespace

ResultRows::ResultRows(ResultRows&& other) noexcept
{
    *this = std::move(other);
}

ResultRows& ResultRows::operator=(ResultRows&& other) noexcept
{
    // The index first: it looks into the blocks that go.
    m_index = std::exchange(other.m_index, {});
    m_rows = std::exchange(other.m_rows, {});
    m_blocks = std::exchange(other.m_blocks, {});
    m_free = std::exchange(other.m_free, nullptr);
    m_freeLength = std::exchange(other.m_freeLength, 0);
    return *this;
}

QChar* ResultRows::room(qsizetype length)
{
    if (length > m_freeLength) {
        // A row longer than a block gets a block of its own; the open block stays open.
        if (length > BlockLength / 4) {
            m_blocks.push_back(std::make_unique<QChar[]>(size_t(length)));
            return m_blocks.back().get();
        }
        m_blocks.push_back(std::make_unique<QChar[]>(size_t(BlockLength)));
        m_free = m_blocks.back().get();
        m_freeLength = BlockLength;
    }
    QChar* at = m_free;
    m_free += length;
    m_freeLength -= length;
    return at;
}

bool ResultRows::add(const LibraryItemRow& row)
{
    if (m_index.contains(QStringView(row.storedPath)))
        return false;
    const QString* texts[FieldCount] = {&row.storedPath, &row.fileName, &row.folderName, &row.userName, &row.dateText};
    qsizetype length = 0;
    for (const QString* t : texts)
        length += t->size();
    QChar* out = room(length);
    Entry entry{out, {}, row.id, row.kind, false};
    quint32 at = 0;
    for (int f = 0; f < FieldCount; ++f) {
        entry.start[f] = at;
        std::copy(texts[f]->cbegin(), texts[f]->cend(), out + at);
        at += quint32(texts[f]->size());
    }
    entry.start[FieldCount] = at;
    m_rows.push_back(std::move(entry));
    m_index.insert(text(size() - 1, StoredPath), size() - 1);
    return true;
}

LibraryItemRow ResultRows::item(int row) const
{
    return {text(row, StoredPath).toString(), id(row),
            text(row, FileName).toString(), text(row, FolderName).toString(),
            text(row, UserName).toString(), text(row, DateText).toString(),
            kind(row)};
}

void ResultRows::stableSort(Field field, const std::function<bool(QStringView, QStringView)>& less)
{
    const auto textOf = [field](const Entry& e) {
        return QStringView(e.text + e.start[field], e.start[field + 1] - e.start[field]);
    };
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [&](const Entry& a, const Entry& b) { return less(textOf(a), textOf(b)); });
    // The keys still look at the same texts; only their rows have changed.
    for (int i = 0; i < size(); ++i)
        m_index[text(i, StoredPath)] = i;
}

// ---------------------------------------------------------------------------------------------

ResultModel::ResultModel(IconCache& icons, bool checkable, QObject* parent)
    : QAbstractTableModel(parent),
      m_icons(icons),
      m_checkable(checkable),
      m_headers{QStringLiteral("文件名"), QStringLiteral("调用时的文件夹"), QStringLiteral("操作人"),
                QStringLiteral("日期")}
{
}

int ResultModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

namespace {
ResultRows::Field fieldOfColumn(int column)
{
    switch (column) {
    case ResultModel::ColFolderName: return ResultRows::FolderName;
    case ResultModel::ColUser: return ResultRows::UserName;
    case ResultModel::ColDate: return ResultRows::DateText;
    default: return ResultRows::FileName;
    }
}
} // namespace

QString ResultModel::text(int row, int column) const
{
    if (column < 0 || column >= ColumnCount)
        return QString();
    return m_rows.text(row, fieldOfColumn(column)).toString();
}

QVariant ResultModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row(), index.column());
    case Qt::ToolTipRole: {
        const QString excerpt = m_excerptOf ? m_excerptOf(m_rows.item(index.row())) : QString();
        const QString shown = text(index.row(), index.column());
        return excerpt.isEmpty() ? shown : shown + QLatin1Char('\n') + excerpt;
    }
    case Qt::DecorationRole:
        // Asked only for rows that are drawn; the cache asks the desktop once per path.
        if (index.column() == ColFileName)
            return AddFileIcon(m_icons, key(index.row()));
        return QVariant();
    case Qt::CheckStateRole:
        if (m_checkable && index.column() == ColFileName)
            return m_rows.isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    default:
        return QVariant();
    }
}

bool ResultModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!m_checkable || role != Qt::CheckStateRole || index.column() != ColFileName ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    m_rows.setChecked(index.row(), value.toInt() == Qt::Checked);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_checkable && index.column() == ColFileName)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QVariant();
    return m_headers.at(section);
}

bool ResultModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= ColumnCount)
        return false;
    m_headers[section] = value.toString();
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

bool ResultModel::addRow(const LibraryItemRow& row)
{
    if (m_rows.rowOfKey(row.storedPath) >= 0)
        return false;
    const int at = m_rows.size();
    beginInsertRows(QModelIndex(), at, at);
    m_rows.add(row);
    endInsertRows();
    return true;
}

void ResultModel::replaceRows(ResultRows&& rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ResultModel::sortRows(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // The keys' texts stay where they are while the rows move.
    QVector<QStringView> keysBefore;
    keysBefore.reserve(before.size());
    for (const QModelIndex& i : before)
        keysBefore.append(m_rows.text(i.row(), ResultRows::StoredPath));

    // Names, folders and users follow the system's collation; the date texts are zero-padded,
    // so comparing them as texts orders them by time.
    const NameOrder names;
    const auto compare = [&](QStringView a, QStringView b) {
        return column == ColDate ? a.compare(b) : names.compare(a, b);
    };
    if (order == Qt::AscendingOrder)
        m_rows.stableSort(fieldOfColumn(column), [&](QStringView a, QStringView b) { return compare(a, b) < 0; });
    else
        m_rows.stableSort(fieldOfColumn(column), [&](QStringView a, QStringView b) { return compare(b, a) < 0; });

    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i)
        after.append(index(m_rows.rowOfKey(keysBefore.at(i)), before.at(i).column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---------------------------------------------------------------------------------------------

ResultList::ResultList(QWidget* parent, bool checkBoxes, MenuTrigger trigger)
    : QWidget(parent),
      m_model(new ResultModel(m_imageList, checkBoxes, this)),
      m_lvw(new QTreeView),
      m_icons(new QListView),
      m_iconHeader(new QHeaderView(Qt::Horizontal)),
      m_views(new QStackedWidget),
      m_preview(new PreviewPane),
      m_mnuBar(new QMenu(QStringLiteral("o"), this)),
      m_trigger(trigger)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 2);
    m_cmdReport = addViewButton(bar, this, "cmdReportView", QStringLiteral("详细信息"), QStyle::SP_FileDialogDetailedView);
    m_cmdIcons = addViewButton(bar, this, "cmdIconView", QStringLiteral("缩略图"), QStyle::SP_FileDialogListView);
    auto* views = new QButtonGroup(this);
    views->addButton(m_cmdReport);
    views->addButton(m_cmdIcons);
    m_cmdReport->setChecked(true);
    bar->addStretch(1);
    m_cmdPreview = addViewButton(bar, this, "cmdPreview", QStringLiteral("预览"), QStyle::SP_FileDialogContentsView);
    layout->addLayout(bar);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* iconPage = new QWidget;
    auto* iconLayout = new QVBoxLayout(iconPage);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->setSpacing(0);
    m_iconHeader->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    iconLayout->addWidget(m_iconHeader);
    iconLayout->addWidget(m_icons, 1);
    m_views->addWidget(m_lvw);
    m_views->addWidget(iconPage);
    split->addWidget(m_views);
    split->addWidget(m_preview);
    split->setStretchFactor(0, 1);
    m_preview->hide();
    layout->addWidget(split, 1);

    m_lvw->setObjectName(QStringLiteral("lvw"));
    m_lvw->setModel(m_model);
    m_lvw->setRootIsDecorated(false);
    m_lvw->setItemsExpandable(false);
    m_lvw->setUniformRowHeights(true);
    m_lvw->setAllColumnsShowFocus(true);
    m_lvw->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lvw->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lvw->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lvw->setIconSize(QSize(16, 16));
    m_lvw->header()->setStretchLastSection(false);
    m_lvw->header()->setSectionsClickable(true);
    m_lvw->header()->setSectionsMovable(false);
    m_lvw->setColumnWidth(ResultModel::ColFileName, twips(2440));
    m_lvw->setColumnWidth(ResultModel::ColFolderName, twips(1440));
    m_lvw->setColumnWidth(ResultModel::ColUser, twips(1440));
    // The full date and time must be readable: at least the width of its text.
    const int dateWidth = m_lvw->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 24;
    m_lvw->setColumnWidth(ResultModel::ColDate, qMax(twips(1440), dateWidth));
    m_lvw->viewport()->installEventFilter(this);
    m_lvw->installEventFilter(this);
    connect(m_lvw->header(), &QHeaderView::sectionClicked, this, guarded([this](int column) { ColumnClick(column); }));

    // The icon view shows the same rows with the same selection; its header strip carries the
    // same sort marks and takes the same clicks as the report view's header.
    m_icons->setObjectName(QStringLiteral("lvwIcons"));
    m_icons->setModel(m_model);
    m_icons->setSelectionModel(m_lvw->selectionModel());
    // Laid out as a wrapping list of equal cells rather than in QListView's icon mode, which keeps
    // a record per item: 32766 items then cost what a screenful costs. The delegate puts the
    // picture above the name, as icon mode would.
    m_icons->setViewMode(QListView::ListMode);
    m_icons->setFlow(QListView::LeftToRight);
    m_icons->setWrapping(true);
    m_icons->setMovement(QListView::Static);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setUniformItemSizes(true);
    m_icons->setWordWrap(true);
    m_icons->setTextElideMode(Qt::ElideMiddle);
    m_icons->setIconSize(QSize(IconSide, IconSide));
    m_icons->setGridSize(QSize(IconSide + 40, IconSide + 2 * m_icons->fontMetrics().height() + 16));
    m_icons->setSelectionMode(QAbstractItemView::SingleSelection);
    m_icons->setSelectionBehavior(QAbstractItemView::SelectRows); // the commands read whole rows
    m_icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_icons->setItemDelegate(new ThumbnailDelegate(*this, m_icons));
    m_icons->viewport()->installEventFilter(this);
    m_icons->installEventFilter(this);
    m_iconHeader->setObjectName(QStringLiteral("hdrIcons"));
    m_iconHeader->setModel(m_model);
    m_iconHeader->setSectionsClickable(true);
    m_iconHeader->setStretchLastSection(false);
    connect(m_iconHeader, &QHeaderView::sectionClicked, this, guarded([this](int column) { ColumnClick(column); }));
    connect(m_lvw->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { updatePreview(); });
    connect(m_lvw->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updatePreview(); });

    connect(m_cmdReport, &QToolButton::clicked, this, guarded([this](auto&&...) {
        setViewMode(ViewMode::Report);
        WriteWindowState(window(), ViewStateName, QStringLiteral("report"));
    }));
    connect(m_cmdIcons, &QToolButton::clicked, this, guarded([this](auto&&...) {
        setViewMode(ViewMode::Icons);
        WriteWindowState(window(), ViewStateName, QStringLiteral("icons"));
    }));
    connect(m_cmdPreview, &QToolButton::clicked, this, guarded([this](bool shown) {
        setPreviewShown(shown);
        WriteWindowState(window(), PreviewStateName, shown ? QStringLiteral("1") : QStringLiteral("0"));
    }));

    m_mnuBar->setObjectName(QStringLiteral("mnuBar"));
    QFont menuFont(QStringLiteral("Tahoma"));
    menuFont.setPointSizeF(8.25);
    m_mnuBar->setFont(menuFont);
    m_mnuFileOpen = m_mnuBar->addAction(menuPicture(QStyle::SP_DialogOpenButton), QStringLiteral("打开"));
    m_mnuFileOpen->setObjectName(QStringLiteral("mnuFileOpen"));
    m_mnuFileSave = m_mnuBar->addAction(menuPicture(QStyle::SP_DialogSaveButton), QStringLiteral("另存为"));
    m_mnuFileSave->setObjectName(QStringLiteral("mnuFileSave"));
    m_mnuDel = m_mnuBar->addAction(menuPicture(QStyle::SP_TrashIcon), QStringLiteral("删除"));
    m_mnuDel->setObjectName(QStringLiteral("mnuDel"));
    m_mnuDel->setEnabled(AppState.UserLevel == QLatin1String("1") || AppState.UserLevel == QLatin1String("2"));
    connect(m_mnuFileOpen, &QAction::triggered, this, guarded([this](auto&&...) { mnuFileOpen_Click(); }));
    connect(m_mnuFileSave, &QAction::triggered, this, guarded([this](auto&&...) { mnuFileSave_Click(); }));
    connect(m_mnuDel, &QAction::triggered, this, guarded([this](auto&&...) { mnuDel_Click(); }));
}

ResultList::~ResultList()
{
    // The view draws from the model and the model from the icon cache, a member that dies before
    // the child widgets would: take both down first. The views' events stop reaching this list
    // before they go.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_lvw), static_cast<QAbstractItemView*>(m_icons)}) {
        view->viewport()->removeEventFilter(this);
        view->removeEventFilter(this);
    }
    m_lvw = nullptr;
    m_icons = nullptr;
    delete m_views;
    m_views = nullptr;
    delete m_model;
}

void ResultList::AddResultItem(const QString& storedPath, const QString& fileName, const QString& folderName,
                               const QString& userName, const QString& dateText)
{
    if (m_model->addRow({storedPath, QVariant(), fileName, folderName, userName, dateText}) && m_sorted)
        applySort();
}

namespace {
// The tblAttachment columns a list shows, in the order addItemRow asks for them.
enum ItemColumn { ColSaveFileName, ColId, ColFileName, ColFolder, ColUser, ColDate, ColKind, ItemColumnCount };
const QString& itemColumnName(int column)
{
    static const QString names[ItemColumnCount] = {
        QStringLiteral("SaveFileName"), QStringLiteral("ID"),   QStringLiteral("FileName"),   QStringLiteral("FolderName"),
        QStringLiteral("CurrentUser"),  QStringLiteral("Date"), QStringLiteral("tblFileKind")};
    return names[column];
}

// A tblAttachment row as the list shows it; `value` gives an ItemColumn's value, an invalid one
// when the row has no such column. Of rows with the same key the first is listed.
template <typename Value>
void addItemRow(ResultRows& rows, const QString& store, Value value)
{
    const QVariant kind = value(ColKind);
    rows.add({store + value(ColSaveFileName).toString(), value(ColId), value(ColFileName).toString(),
              value(ColFolder).toString(), value(ColUser).toString(), ItemDateText(value(ColDate)),
              kind.isValid() ? kind.toInt() : 0});
}
} // namespace

void ResultList::FillResults(RecordsetPtr rows)
{
    ResultRows items;
    if (rows) {
        const int count = rows->RecordCount();
        const QString store = AppState.AttachmentPath;
        int columns[ItemColumnCount];
        for (int c = 0; c < ItemColumnCount; ++c)
            columns[c] = rows->columnIndex(itemColumnName(c));
        for (int i = 0; i < count; ++i)
            addItemRow(items, store, [&](int c) { return columns[c] >= 0 ? rows->value(i, columns[c]) : QVariant(); });
        rows->Close();
    }
    showRows(std::move(items));
}

void ResultList::FillResults(clsCurrentDb& db, const RowQuery& query)
{
    ResultRows items;
    const QString store = AppState.AttachmentPath;
    // The columns are looked up by name at the first row and then read by number: a look-up by
    // name of each value of each row was a measurable part of filling a long list. A missing
    // column fails as Fields does.
    int columns[ItemColumnCount];
    bool known = false;
    db.ReadRows(query, [&](const RowView& row) {
        if (!known) {
            for (int c = 0; c < ItemColumnCount; ++c) {
                columns[c] = row.column(itemColumnName(c));
                if (columns[c] < 0)
                    row.Fields(itemColumnName(c));
            }
            known = true;
        }
        addItemRow(items, store, [&](int c) -> const QVariant& { return row.at(columns[c]); });
    });
    showRows(std::move(items));
}

void ResultList::showRows(ResultRows&& rows)
{
    // Thumbnails asked for the rows that go are no longer wanted; made ones stay for a refill.
    if (m_thumbnails)
        m_thumbnails->clearPending();
    m_model->replaceRows(std::move(rows));
    if (m_sorted)
        applySort();
    updatePreview();
}

void ResultList::ColumnClick(int column)
{
    if (column < 0 || column >= ResultModel::ColumnCount)
        return;
    for (int c = 0; c < ResultModel::ColumnCount; ++c) {
        QString caption = m_model->headerData(c, Qt::Horizontal).toString();
        if (const int at = caption.indexOf(UpMark); at >= 0)
            caption.truncate(at);
        if (const int at = caption.indexOf(DownMark); at >= 0)
            caption.truncate(at);
        m_model->setHeaderData(c, Qt::Horizontal, caption);
    }
    m_sortKey = column;
    const bool wasSorted = m_sorted;
    const QString caption = m_model->headerData(column, Qt::Horizontal).toString();
    if (wasSorted) {
        m_sortOrder = Qt::AscendingOrder;
        m_model->setHeaderData(column, Qt::Horizontal, caption + UpMark);
    } else {
        m_sortOrder = Qt::DescendingOrder;
        m_model->setHeaderData(column, Qt::Horizontal, caption + DownMark);
    }
    // In sorted mode the new key and order take effect at once; turning the mode on sorts too.
    applySort();
    m_sorted = !wasSorted;
}

void ResultList::applySort()
{
    m_model->sortRows(m_sortKey, m_sortOrder);
}

QStringList ResultList::headerTexts() const
{
    QStringList texts;
    for (int c = 0; c < ResultModel::ColumnCount; ++c)
        texts.append(m_model->headerData(c, Qt::Horizontal).toString());
    return texts;
}

void ResultList::setChecked(int row, bool checked)
{
    m_model->setData(m_model->index(row, ResultModel::ColFileName), checked ? Qt::Checked : Qt::Unchecked,
                     Qt::CheckStateRole);
}

void ResultList::selectRow(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    m_lvw->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int ResultList::selectedRow() const
{
    const QModelIndexList rows = m_lvw->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ResultList::popupMenuAtRow(int row)
{
    if (row < 0 || m_model->rowCount() == 0)
        return;
    selectRow(row);
    const QModelIndex index = m_model->index(row, ResultModel::ColFileName);
    QAbstractItemView* view = activeView();
    view->scrollTo(index);
    const QRect rect = view->visualRect(index);
    const QPoint at = m_viewMode == ViewMode::Icons ? rect.center() : QPoint(rect.left() + rect.height(), rect.bottom());
    m_mnuBar->popup(view->viewport()->mapToGlobal(at));
}

bool ResultList::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonRelease && type != QEvent::ContextMenu && type != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    if (!m_lvw)
        return QWidget::eventFilter(watched, event);
    // Both views take the same mouse and keys.
    QAbstractItemView* view = nullptr;
    if (watched == m_lvw || watched == m_lvw->viewport())
        view = m_lvw;
    else if (watched == m_icons || watched == m_icons->viewport())
        view = m_icons;
    if (!view)
        return QWidget::eventFilter(watched, event);
    switch (type) {
    case QEvent::MouseButtonRelease:
        // The left click of the browse and search windows opens the commands too.
        if (watched == view->viewport() && m_trigger == MenuTrigger::Click) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && m_model->rowCount() > 0)
                m_mnuBar->popup(mouse->globalPosition().toPoint());
        }
        break;
    case QEvent::ContextMenu: {
        // The right button, the Menu key and Shift+F10 in every list.
        const auto* menu = static_cast<QContextMenuEvent*>(event);
        if (m_model->rowCount() == 0)
            return true;
        if (menu->reason() == QContextMenuEvent::Mouse) {
            const QPoint at = watched == view->viewport() ? menu->pos() : view->viewport()->mapFrom(view, menu->pos());
            const QModelIndex index = view->indexAt(at);
            if (index.isValid())
                selectRow(index.row());
            m_mnuBar->popup(menu->globalPos());
        } else {
            popupMenuAtRow(currentRowOrFirst());
        }
        return true;
    }
    case QEvent::KeyPress: {
        if (watched != view)
            break;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            popupMenuAtRow(currentRowOrFirst());
            return true;
        }
        if (key->modifiers() & ~Qt::KeypadModifier)
            break;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            guard([this] { mnuFileOpen_Click(); });
            return true;
        }
        if (key->key() == Qt::Key_Delete) {
            if (m_mnuDel->isEnabled())
                guard([this] { mnuDel_Click(); });
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

QAbstractItemView* ResultList::activeView() const
{
    if (m_viewMode == ViewMode::Icons)
        return m_icons;
    return m_lvw;
}

void ResultList::setViewMode(ViewMode mode)
{
    const bool hadFocus = activeView()->hasFocus();
    m_viewMode = mode;
    if (mode == ViewMode::Icons) {
        // The strip over the icons takes the report view's height and column widths.
        m_iconHeader->setFixedHeight(m_lvw->header()->sizeHint().height());
        for (int c = 0; c < ResultModel::ColumnCount; ++c)
            m_iconHeader->resizeSection(c, m_lvw->header()->sectionSize(c));
    }
    m_views->setCurrentIndex(mode == ViewMode::Icons ? 1 : 0);
    m_cmdReport->setChecked(mode == ViewMode::Report);
    m_cmdIcons->setChecked(mode == ViewMode::Icons);
    const QModelIndex current = m_lvw->selectionModel()->currentIndex();
    if (current.isValid())
        activeView()->scrollTo(current);
    if (hadFocus)
        activeView()->setFocus();
}

void ResultList::setPreviewShown(bool shown)
{
    m_preview->setVisible(shown);
    m_cmdPreview->setChecked(shown);
    updatePreview();
}

bool ResultList::previewShown() const
{
    return !m_preview->isHidden();
}

ThumbnailQueue& ResultList::thumbnails()
{
    if (!m_thumbnails) {
        m_thumbnails = new ThumbnailQueue(desktop().cacheFolder(), ThumbnailHelperProgram(desktop().appFolder()), this);
        // A copy is read through the store, which follows no link below the library's root; the
        // child gets the open file, never a path.
        m_thumbnails->setOpener([](const QString& path) {
            const QString store = AppState.AttachmentPath;
            const QString name = path.startsWith(store) ? path.mid(store.size()) : QString();
            if (!LibraryStore::IsPlainStoredName(name))
                return -1;
            try {
                return LibraryStore::current().openCopy(name).release();
            } catch (const LumoraError&) {
                return -1; // missing or no ordinary file: it keeps its icon
            }
        });
        connect(m_thumbnails, &ThumbnailQueue::ready, this, &ResultList::thumbnailReady);
    }
    return *m_thumbnails;
}

QImage ResultList::thumbnailOf(int row, ThumbnailSize size)
{
    if (row < 0 || row >= m_model->rowCount())
        return QImage();
    // Without a cache folder the thumbnails would be made anew at every run: none then. The
    // seam is asked once per list, not per drawn item.
    if (m_cacheKnown == CacheFolder::Unknown)
        m_cacheKnown = desktop().cacheFolder().isEmpty() ? CacheFolder::None : CacheFolder::Known;
    if (m_cacheKnown == CacheFolder::None)
        return QImage();
    return thumbnails().thumbnail(key(row), size);
}

void ResultList::thumbnailReady(const QString& path)
{
    const int row = m_model->rowOfKey(path);
    if (row < 0)
        return;
    if (m_icons && m_viewMode == ViewMode::Icons)
        m_icons->update(m_model->index(row, ResultModel::ColFileName));
    if (previewShown() && row == selectedRow())
        updatePreview();
}

void ResultList::updatePreview()
{
    if (!m_lvw || !previewShown())
        return;
    const int row = selectedRow();
    if (row < 0) {
        m_preview->showItem(nullptr, QPixmap());
        return;
    }
    const QImage thumb = thumbnailOf(row, ThumbnailSize::Large);
    const QPixmap picture =
        thumb.isNull() ? AddFileIcon(m_imageList, key(row)).pixmap(64, 64) : QPixmap::fromImage(thumb);
    const LibraryItemRow item = m_model->item(row);
    m_preview->showItem(&item, picture);
}

void ResultList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_stateRead)
        return;
    // By its first showing the owning window is complete, its name set and its user known.
    m_stateRead = true;
    setViewMode(ReadWindowState(window(), ViewStateName) == QLatin1String("icons") ? ViewMode::Icons
                                                                                  : ViewMode::Report);
    setPreviewShown(ReadWindowState(window(), PreviewStateName) == QLatin1String("1"));
}

int ResultList::currentRowOrFirst() const
{
    const int selected = selectedRow();
    if (selected >= 0)
        return selected;
    const QModelIndex current = m_lvw->currentIndex();
    if (current.isValid())
        return current.row();
    return m_model->rowCount() > 0 ? 0 : -1;
}

void ResultList::mnuFileOpen_Click()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const QString stored = key(row);
    if (StoredCopyExists(stored))
        OpenDocument(stored);
    else
        ShowMessage(QStringLiteral("附件库中不存在原文件,打开失败!"), Msg::Information);
}

void ResultList::mnuFileSave_Click()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const QString stored = key(row);
    if (!StoredCopyExists(stored)) {
        ShowMessage(QStringLiteral("附件库中不存在原文件,复制失败!"), Msg::Information);
        return;
    }
    const QString chosen = desktop().saveFileName(text(row));
    // A cancelled dialog gives no full path.
    if (!chosen.contains(QLatin1Char('/')))
        return;
    if (IsReplacedByCopy(chosen) &&
        ShowMessage(chosen + QStringLiteral("文件存在,是否覆盖原文件?"), Msg::YesNo | Msg::Question) != Msg::IdYes)
        return;
    SaveItemCopy(stored, chosen);
    ShowMessage(QStringLiteral("复制完成,成功将文件复制到") + chosen, Msg::Information);
}

void ResultList::mnuDel_Click()
{
    // The menu entry is disabled for other levels; the command checks again on its own.
    if (AppState.UserLevel != QLatin1String("1") && AppState.UserLevel != QLatin1String("2"))
        return;
    const int row = selectedRow();
    if (row < 0)
        return;
    const QString stored = key(row);
    const QVariant id = m_model->item(row).id;
    if (ShowMessage(QStringLiteral("您确定要删除") + text(row) + QStringLiteral("?"), Msg::YesNo | Msg::Question) !=
        Msg::IdYes)
        return;
    const QString shown = text(row);
    const bool deleted = DeleteLibraryItem(stored, id) > 0;
    // Once the rows are deleted, a failing refresh is passed over and success is reported.
    try {
        if (RefreshResults)
            RefreshResults();
    } catch (const LumoraError&) {
    }
    if (!deleted) {
        ShowMessage(StaleItemMessage(shown), Msg::Exclamation);
        return;
    }
    ShowMessage(QStringLiteral("删除成功!"), Msg::Information);
}
