#include "ResultList.h"
#include "Twips.h"

#include "Desktop.h"
#include "AppState.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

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
} // namespace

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

QString ResultModel::text(int row, int column) const
{
    const LibraryItemRow& r = m_rows.at(row).item;
    switch (column) {
    case ColFileName: return r.fileName;
    case ColFolderName: return r.folderName;
    case ColUser: return r.userName;
    case ColDate: return r.dateText;
    default: return QString();
    }
}

QVariant ResultModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row(), index.column());
    case Qt::ToolTipRole: {
        const QString excerpt = m_excerptOf ? m_excerptOf(m_rows.at(index.row()).item) : QString();
        const QString shown = text(index.row(), index.column());
        return excerpt.isEmpty() ? shown : shown + QLatin1Char('\n') + excerpt;
    }
    case Qt::DecorationRole:
        // Asked only for rows that are drawn; the cache asks the desktop once per path.
        if (index.column() == ColFileName)
            return AddFileIcon(m_icons, m_rows.at(index.row()).item.storedPath);
        return QVariant();
    case Qt::CheckStateRole:
        if (m_checkable && index.column() == ColFileName)
            return m_rows.at(index.row()).checked ? Qt::Checked : Qt::Unchecked;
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
    m_rows[index.row()].checked = value.toInt() == Qt::Checked;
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
    if (m_index.contains(QStringView(row.storedPath)))
        return false;
    const int at = int(m_rows.size());
    beginInsertRows(QModelIndex(), at, at);
    m_rows.append(Entry{row, false});
    m_index.insert(QStringView(m_rows.last().item.storedPath), at);
    endInsertRows();
    return true;
}

void ResultModel::replaceRows(QVector<LibraryItemRow>&& rows)
{
    beginResetModel();
    m_index.clear(); // before the rows it looks into go
    m_rows.clear();
    m_rows.reserve(rows.size());
    m_index.reserve(rows.size());
    for (LibraryItemRow& row : rows) {
        m_rows.append(Entry{std::move(row), false});
        const qsizetype before = m_index.size();
        int& at = m_index[QStringView(m_rows.last().item.storedPath)];
        if (m_index.size() == before)
            m_rows.removeLast(); // listed once, with the texts of the first row
        else
            at = int(m_rows.size()) - 1;
    }
    endResetModel();
}

void ResultModel::sortRows(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QVector<QString> keysBefore;
    keysBefore.reserve(before.size());
    for (const QModelIndex& i : before)
        keysBefore.append(m_rows.at(i.row()).item.storedPath);

    auto field = [column](const Entry& e) -> const QString& {
        switch (column) {
        case ColFolderName: return e.item.folderName;
        case ColUser: return e.item.userName;
        case ColDate: return e.item.dateText;
        default: return e.item.fileName;
        }
    };
    if (order == Qt::AscendingOrder)
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Entry& a, const Entry& b) {
            return QString::compare(field(a), field(b), Qt::CaseInsensitive) < 0;
        });
    else
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Entry& a, const Entry& b) {
            return QString::compare(field(b), field(a), Qt::CaseInsensitive) < 0;
        });
    reindex();

    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i)
        after.append(index(m_index.value(QStringView(keysBefore.at(i))), before.at(i).column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ResultModel::reindex()
{
    m_index.clear(); // before the rows it looks into change
    m_index.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_index.insert(QStringView(m_rows.at(i).item.storedPath), i);
}

// ---------------------------------------------------------------------------------------------

ResultList::ResultList(QWidget* parent, bool checkBoxes, MenuTrigger trigger)
    : QWidget(parent),
      m_model(new ResultModel(m_imageList, checkBoxes, this)),
      m_lvw(new QTreeView(this)),
      m_mnuBar(new QMenu(QStringLiteral("o"), this)),
      m_trigger(trigger)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lvw);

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
    connect(m_lvw->header(), &QHeaderView::sectionClicked, this, guarded([this](int column) { ColumnClick(column); }));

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
    // the child widgets would: take both down first.
    delete m_lvw;
    m_lvw = nullptr;
    delete m_model;
}

void ResultList::AddResultItem(const QString& storedPath, const QString& fileName, const QString& folderName,
                               const QString& userName, const QString& dateText)
{
    if (m_model->addRow({storedPath, QVariant(), fileName, folderName, userName, dateText}) && m_sorted)
        applySort();
}

void ResultList::FillResults(RecordsetPtr rows)
{
    QVector<LibraryItemRow> items;
    if (rows) {
        const int count = rows->RecordCount();
        items.reserve(count);
        const QString store = AppState.AttachmentPath;
        const int saveFileName = rows->columnIndex(QStringLiteral("SaveFileName"));
        const int fileName = rows->columnIndex(QStringLiteral("FileName"));
        const int folderName = rows->columnIndex(QStringLiteral("FolderName"));
        const int currentUser = rows->columnIndex(QStringLiteral("CurrentUser"));
        const int date = rows->columnIndex(QStringLiteral("Date"));
        const int id = rows->columnIndex(QStringLiteral("ID"));
        for (int i = 0; i < count; ++i)
            items.append({store + rows->value(i, saveFileName).toString(), rows->value(i, id),
                          rows->value(i, fileName).toString(), rows->value(i, folderName).toString(),
                          rows->value(i, currentUser).toString(), ItemDateText(rows->value(i, date))});
        rows->Close();
    }
    m_model->replaceRows(std::move(items));
    if (m_sorted)
        applySort();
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

bool ResultList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && m_lvw && watched == m_lvw->viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::MouseButton wanted = m_trigger == MenuTrigger::Click ? Qt::LeftButton : Qt::RightButton;
        if (mouse->button() == wanted && m_model->rowCount() > 0)
            m_mnuBar->popup(mouse->globalPosition().toPoint());
    }
    return QWidget::eventFilter(watched, event);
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
