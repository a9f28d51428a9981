/*
 * Shows the trash as a sortable list and restores or permanently deletes items from it. Rows carry
 * the stored name out of sight, and the actions on chosen rows pass that name, not the visible
 * file name, to the trash functions. Each action checks the user level, asks for confirmation,
 * does its work, reads the list again and then reports the result. Emptying by age works from the
 * day count alone and ignores the selection.
 */
#include "frmTrash.h"
#include "Twips.h"

#include "Desktop.h"
#include "ItemSearch.h"
#include "LibraryTrash.h"
#include "NameOrder.h"
#include "TrashItems.h"
#include "WindowPlacement.h"
#include "modDeclare.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Both roles keep values the columns don't show: the stored name sits on the file name column, the
// numeric kind on the kind column.
constexpr int StoredNameRole = Qt::UserRole;
constexpr int KindRole = Qt::UserRole + 1;

// The level is compared as text. Besides setting the buttons, this is asked again inside the
// actions, because they can be reached without a button, for instance through the Delete key.
bool mayUseTrash()
{
    return AppState.UserLevel == QLatin1String("1") || AppState.UserLevel == QLatin1String("2");
}

// A row that sorts names by the system's collation, the kind by its code and the time as text.
class TrashRow : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem& other) const override
    {
        // A row not yet in a tree has no sort column, so the first one is used.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column == frmTrash::ColKind)
            return data(column, KindRole).toInt() < other.data(column, KindRole).toInt();
        // Plain text comparison gives time order because the dates are zero-padded.
        if (column == frmTrash::ColTrashedAt)
            return text(column) < other.text(column);
        // Built at the first comparison by name and then shared by all rows, so a sort doesn't
        // create one per comparison.
        static const NameOrder names;
        return names.compare(text(column), other.text(column)) < 0;
    }
};

// Gives the reason shown beside an item that was not restored. Restored has no reason and yields
// an empty string; the caller counts that outcome instead of asking for its text.
QString refusal(RestoreOutcome outcome)
{
    switch (outcome) {
    case RestoreOutcome::PlaceTaken: return QStringLiteral("资料库中已有同一存储名的积件");
    case RestoreOutcome::Duplicate: return QStringLiteral("资料库中已有该用户从同一文件夹导入的同名文件");
    case RestoreOutcome::CopyMissing: return QStringLiteral("回收站中没有它的文件");
    case RestoreOutcome::NotInTrash: return QStringLiteral("它已不在回收站中");
    case RestoreOutcome::Restored: break;
    }
    return QString();
}

} // namespace

frmTrash::frmTrash(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmTrash"));
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("回收站"));
    resize(twips(10260), twips(6390));

    m_lvw = new QTreeWidget(this);
    m_lvw->setObjectName(QStringLiteral("lvw"));
    m_lvw->setColumnCount(ColumnCount);
    m_lvw->setHeaderLabels({QStringLiteral("文件名"), QStringLiteral("类型"), QStringLiteral("调用时的文件夹"),
                            QStringLiteral("操作人"), QStringLiteral("删除人"), QStringLiteral("删除时间")});
    m_lvw->setRootIsDecorated(false);
    m_lvw->setUniformRowHeights(true);
    m_lvw->setAllColumnsShowFocus(true);
    m_lvw->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lvw->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lvw->setColumnWidth(ColFileName, twips(2440));
    m_lvw->setColumnWidth(ColKind, twips(1000));
    m_lvw->setColumnWidth(ColFolderName, twips(2000));
    m_lvw->setColumnWidth(ColUser, twips(1000));
    m_lvw->setColumnWidth(ColTrashedBy, twips(1000));
    m_lvw->header()->setStretchLastSection(true);
    // Lets eventFilter see the list's key presses before the list handles them.
    m_lvw->installEventFilter(this);

    m_cmdRestore = new QPushButton(QStringLiteral("还原(&R)"), this);
    m_cmdRestore->setObjectName(QStringLiteral("cmdRestore"));
    m_cmdPurge = new QPushButton(QStringLiteral("彻底删除(&D)"), this);
    m_cmdPurge->setObjectName(QStringLiteral("cmdPurge"));
    auto* before = new QLabel(QStringLiteral("放入回收站超过"), this);
    m_txtDays = new QSpinBox(this);
    m_txtDays->setObjectName(QStringLiteral("txtDays"));
    // The lower bound of 0 keeps the cutoff computed in cmdEmptyOld_Click from lying in the
    // future.
    m_txtDays->setRange(0, 3650);
    m_txtDays->setValue(30);
    before->setBuddy(m_txtDays);
    auto* after = new QLabel(QStringLiteral("天的积件"), this);
    m_cmdEmptyOld = new QPushButton(QStringLiteral("清空(&E)"), this);
    m_cmdEmptyOld->setObjectName(QStringLiteral("cmdEmptyOld"));
    m_cmdRefresh = new QPushButton(QStringLiteral("刷新(&F)"), this);
    m_cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));
    m_cmdClose = new QPushButton(QStringLiteral("关闭(&C)"), this);
    m_cmdClose->setObjectName(QStringLiteral("cmdClose"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cmdRestore);
    buttons->addWidget(m_cmdPurge);
    buttons->addSpacing(twips(240));
    buttons->addWidget(before);
    buttons->addWidget(m_txtDays);
    buttons->addWidget(after);
    buttons->addWidget(m_cmdEmptyOld);
    buttons->addStretch();
    buttons->addWidget(m_cmdRefresh);
    buttons->addWidget(m_cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lvw);
    layout->addLayout(buttons);

    // The buttons get their state once, here, while the actions read the level anew on each call.
    for (QPushButton* b : {m_cmdRestore, m_cmdPurge, m_cmdEmptyOld})
        b->setEnabled(mayUseTrash());
    connect(m_cmdRestore, &QPushButton::clicked, this, guarded([this] { cmdRestore_Click(); }));
    connect(m_cmdPurge, &QPushButton::clicked, this, guarded([this] { cmdPurge_Click(); }));
    connect(m_cmdEmptyOld, &QPushButton::clicked, this, guarded([this] { cmdEmptyOld_Click(); }));
    connect(m_cmdRefresh, &QPushButton::clicked, this, guarded([this] { Refresh(); }));
    connect(m_cmdClose, &QPushButton::clicked, this, &QWidget::close);

    CentreOnScreen(this);
    RememberPlacement(this, m_lvw->header());
    guard([this] { Refresh(); });
    // The newest removals first; a click on a header sorts by that column.
    m_lvw->setSortingEnabled(true);
    // Sorting stays on after this, so rows added by a later Refresh also follow the column the
    // user has chosen.
    m_lvw->sortByColumn(ColTrashedAt, Qt::DescendingOrder);
}

// Clearing comes before reading, so a read that throws leaves an empty list, not outdated rows. It
// also drops the selection, which is why the actions collect their names beforehand. For other
// levels the list is left untouched.
void frmTrash::Refresh()
{
    if (!mayUseTrash())
        return;
    m_lvw->clear();
    QList<QTreeWidgetItem*> rows;
    for (const TrashEntry& e : ListTrash()) {
        // Rows are made without a parent and added together at the end, when the list takes
        // ownership of them.
        auto* row = new TrashRow(QStringList{e.fileName, KindName(e.kind), e.folderName, e.importedBy, e.trashedBy,
                                             e.trashedAt});
        row->setData(ColFileName, StoredNameRole, e.storedName);
        row->setData(ColKind, KindRole, e.kind);
        row->setToolTip(ColFolderName, e.folderName);
        rows << row;
    }
    m_lvw->addTopLevelItems(rows);
}

// Rows sharing a stored name count once, because the trash functions act on the name: two such
// rows selected give one entry, and the confirmation then asks about 1 item.
QStringList frmTrash::chosenItems() const
{
    QStringList names;
    for (int i = 0; i < m_lvw->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_lvw->topLevelItem(i);
        const QString name = row->data(ColFileName, StoredNameRole).toString();
        if (row->isSelected() && !names.contains(name))
            names << name;
    }
    return names;
}

// Takes the first row with that stored name and falls back to the stored name itself when no row
// has it. It reads the list as displayed, so messages must be put together before Refresh replaces
// the rows.
QString frmTrash::nameOf(const QString& storedName) const
{
    for (int i = 0; i < m_lvw->topLevelItemCount(); ++i)
        if (m_lvw->topLevelItem(i)->data(ColFileName, StoredNameRole).toString() == storedName)
            return m_lvw->topLevelItem(i)->text(ColFileName);
    return storedName;
}

// An empty result covers every case in which nothing may be done, so callers need only test for
// that.
QStringList frmTrash::askAboutChosen(const QString& noneChosen, const QString& question) const
{
    if (!mayUseTrash())
        return {};
    const QStringList chosen = chosenItems();
    if (chosen.isEmpty()) {
        ShowMessage(noneChosen, Msg::Information);
        return {};
    }
    if (ShowMessage(question.arg(chosen.size()), Msg::YesNo | Msg::Question) != Msg::IdYes)
        return {};
    return chosen;
}

void frmTrash::cmdRestore_Click()
{
    const QStringList chosen = askAboutChosen(QStringLiteral("请先选择要还原的积件!"),
                                              QStringLiteral("您确定要还原选中的%1个积件?"));
    if (chosen.isEmpty())
        return;
    int restored = 0;
    QStringList refused;
    // Each item has its own try, so one failure doesn't stop the rest. With three chosen and one a
    // duplicate, restored ends at 2 and refused holds one line, the file name followed by the
    // reason.
    for (const QString& name : chosen) {
        try {
            const RestoreOutcome outcome = RestoreFromTrash(name);
            if (outcome == RestoreOutcome::Restored)
                ++restored;
            else
                refused << nameOf(name) + QStringLiteral(": ") + refusal(outcome);
        } catch (const LumoraError& e) {
            refused << nameOf(name) + QStringLiteral(": ") + e.message();
        }
    }
    // The list shows what is in the trash now, whatever happened to each item.
    try {
        // An error while reading the list is swallowed here so that the summary of what was
        // restored still appears.
        Refresh();
    } catch (const LumoraError&) {
    }
    if (refused.isEmpty())
        ShowMessage(QStringLiteral("还原成功!"), Msg::Information);
    else
        ShowMessage(QStringLiteral("还原了%1个积件,以下积件不能还原:\r\n").arg(restored) +
                        refused.join(QStringLiteral("\r\n")),
                    Msg::Exclamation);
}

void frmTrash::cmdPurge_Click()
{
    const QStringList chosen = askAboutChosen(QStringLiteral("请先选择要彻底删除的积件!"),
                                              QStringLiteral("您确定要彻底删除选中的%1个积件?彻底删除后不能还原!"));
    if (chosen.isEmpty())
        return;
    int gone = 0;
    // An item that DeleteFromTrash reports as not deleted, such as one already gone, is left out
    // of the count: three chosen with one gone reports 2.
    for (const QString& name : chosen)
        gone += DeleteFromTrash(name) ? 1 : 0;
    Refresh();
    ShowMessage(QStringLiteral("已彻底删除%1个积件!").arg(gone), Msg::Information);
}

void frmTrash::cmdEmptyOld_Click()
{
    if (!mayUseTrash())
        return;
    // Read once before the question, so the number the user confirms is the number applied.
    const int days = m_txtDays->value();
    if (ShowMessage(QStringLiteral("您确定要彻底删除放入回收站超过%1天的全部积件?彻底删除后不能还原!").arg(days),
                    Msg::YesNo | Msg::Question) != Msg::IdYes)
        return;
    // The cutoff is the present time less the chosen days: 30 reaches back thirty days, and 0
    // makes it this very moment. The message counts the names that come back, not the rows that
    // were on display.
    const QStringList gone = EmptyTrash(desktop().now().addDays(-days));
    Refresh();
    ShowMessage(QStringLiteral("已彻底删除%1个积件!").arg(gone.size()), Msg::Information);
}

bool frmTrash::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_lvw && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // Delete takes the same route as the button, including the level check and the question.
        // Returning true afterwards keeps the list from handling the key as well; all other events
        // go on to the base class.
        guard([this] { cmdPurge_Click(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
