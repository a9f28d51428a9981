/*
 * Fills a left-hand list with the source folders of one item kind and shows the items of the
 * picked folder in a result list on the right. Loading stores the kind on the result list first,
 * since both the folder query and every later item query read it back from there. Each folder
 * entry carries its full key, which a click or an arrow key turns into a LIKE pattern for the item
 * query. A refresh asked for by the result list takes the same path again.
 */
#include "frmBrowse.h"
#include "Twips.h"
#include "WindowMemory.h"
#include "WindowPlacement.h"

#include "ItemSearch.h"
#include "LibraryQueries.h"
#include "ResultList.h"
#include "clsCurrentDb.h"
#include "AppState.h"
#include "modFrmConfig.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QTreeView>
#include <QTreeWidget>

namespace {
// Holds the full folder key behind an entry, because the visible text is only its last segment.
constexpr int KeyRole = Qt::UserRole;
} // namespace

frmBrowse::frmBrowse(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmBrowse"));
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(twips(10260), twips(6390));

    m_lbl = new QLabel(QStringLiteral("浏览对应的文件夹"), this);
    m_lbl->setObjectName(QStringLiteral("lbl"));
    m_lbl->move(twips(120), 0);
    m_lbl->adjustSize();

    m_List = new QTreeWidget(this);
    m_List->setObjectName(QStringLiteral("List"));
    m_List->setGeometry(twips(120), twips(240), twips(1695), twips(5415));
    m_List->setColumnCount(1);
    m_List->setHeaderHidden(true);
    m_List->setColumnWidth(0, twips(1440));
    m_List->setRootIsDecorated(false);
    m_List->setSelectionMode(QAbstractItemView::SingleSelection);

    m_lvw = new ResultList(this, false, ResultList::MenuTrigger::Click);
    m_lvw->setGeometry(twips(1920), twips(240), twips(8175), twips(5415));
    m_lvw->RefreshResults = [this] { List_Click(); };

    connect(m_List, &QTreeWidget::itemClicked, this, guarded([this](auto&&...) { List_Click(); }));
    // A folder chosen with the arrow keys counts as a click, as in a list box; a mouse click
    // comes through itemClicked above.
    connect(m_List, &QTreeWidget::currentItemChanged, this,
            guarded([this](QTreeWidgetItem* current, QTreeWidgetItem*) {
                // A null current item means there is nothing to list, and the focus test ignores
                // changes made while the user is working elsewhere.
                if (current && QGuiApplication::mouseButtons() == Qt::NoButton && m_List->hasFocus())
                    List_Click();
            }));

    CentreOnScreen(this);
    RememberPlacement(this, m_lvw->view()->header());

    guard([this] { Form_Load(); });
}

void frmBrowse::Form_Load()
{
    // Tags the windows loaded so far; this window's own caption is set just after.
    TagFormCaptions();
    setWindowTitle(AppState.DialogTitle);
    // Must come before the folder query below: until the tag is set, kind() returns 0.
    m_lvw->setProperty("Tag", QString::number(AppState.DialogKind));
    addFolderEntry(QStringLiteral("*"), QStringLiteral("全部文件夹"));
    RecordsetPtr folders = LibraryQueries::FoldersOfKind(CurrentDb(), kind());
    for (int i = 0; i < folders->RecordCount(); ++i) {
        const QVariant folder = folders->value(i, QStringLiteral("FolderName"));
        if (folder.isNull())
            continue; // the import never writes such rows; LIKE could not list them anyway
        // Two folders ending in the same segment look alike in the list, but the full name kept as
        // key and tooltip tells them apart.
        addFolderEntry(folder.toString(), LastFolderSegment(folder.toString()));
    }
    folders->Close();
}

int frmBrowse::kind() const
{
    return m_lvw->property("Tag").toString().toInt();
}

void frmBrowse::addFolderEntry(const QString& key, const QString& text)
{
    // Constructing the entry with the list as parent appends it and hands over ownership.
    auto* entry = new QTreeWidgetItem(m_List, {text});
    entry->setData(0, KeyRole, key);
    entry->setToolTip(0, key == QLatin1String("*") ? text : key);
}

void frmBrowse::List_Click()
{
    const QList<QTreeWidgetItem*> chosen = m_List->selectedItems();
    // Falls back to the current entry when none is selected; with neither, the results stay as
    // they were.
    QTreeWidgetItem* entry = chosen.isEmpty() ? m_List->currentItem() : chosen.first();
    if (!entry)
        return;
    QString pattern = entry->data(0, KeyRole).toString();
    // The key "*" of the first entry becomes "%", which matches every folder name; a key without a
    // star passes unchanged.
    pattern.replace(QLatin1Char('*'), QLatin1Char('%'));
    m_lvw->FillResults(CurrentDb(), LibraryQueries::ItemsInFolderQuery(CurrentDb(), pattern, kind()));
}

void frmBrowse::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isMinimized())
        return;
    // Counted in twips, a window of 10260 by 6390 gives a height of 6390 - 240 - 150 = 6000 and a
    // results width of 10260 - 1920 - 150 = 8190. The folder list keeps its width.
    const int h = height() - m_List->y() - twips(150);
    const int w = width() - m_lvw->x() - twips(150);
    if (h <= 0 || w <= 0)
        return;
    m_List->resize(m_List->width(), h);
    m_lvw->resize(w, h);
}
