/*
 * Plays the files of one folder: a list on the left, a document or picture viewer on the right,
 * and a panel of controls below. A category button selects a pattern list, which refills the file
 * list; choosing an entry there sends its path to the viewer of the current category. The next and
 * previous buttons and the timer only move the selection, and the list's selection signal does the
 * showing. The folder is read once, at the end of construction, when the list it fills already
 * exists.
 */
#include "frmDemo.h"
#include "Twips.h"

#include "DemoFiles.h"
#include "DemoViewers.h"
#include "AppState.h"
#include "modIni.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QMouseEvent>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr int AutoStepMs = 50000;

// One category button of the panel: its caption in UTF-8, the settings entry holding its file
// patterns, and its horizontal place in twips. The position in the table matters: entry i belongs
// to button i + 1 and to category i + 1.
struct Category
{
    const char* caption;
    const char* settingsKey; // nullptr: every file
    int left;
    int width;
};

const Category Categories[6] = {
    {"文件夹", nullptr, 240, 975},
    {"文本", "txtText", 1416, 975},
    {"图片", "txtImage", 2592, 975},
    {"动画,视频", "txtMedia", 3768, 1335},
    {"音频", "txtSound", 5304, 975},
    {"Office软件", "txtOffice", 6480, 1455},
};

// Counted from 1 like m_category, so it means Categories[2].
constexpr int PictureCategory = 3;

// The file list keeps its chosen entry when the user clicks beside the entries or Ctrl-clicks the
// chosen one: only the choice of another entry, or a refill, changes it.
class FileList : public QListWidget
{
public:
    using QListWidget::QListWidget;
    // Called for a click on the entry that is already chosen: the choice does not change, but
    // the click shows the file again.
    std::function<void()> chosenClickedAgain;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Has to be tested before the base class handles the press: that call selects the entry,
        // after which a newly chosen one could not be told from one chosen earlier.
        const QModelIndex index = indexAt(event->position().toPoint());
        m_pressedChosen = event->button() == Qt::LeftButton && index.isValid() && selectionModel()->isSelected(index)
                              ? QPersistentModelIndex(index)
                              : QPersistentModelIndex();
        QListWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QListWidget::mouseReleaseEvent(event);
        const QModelIndex index = indexAt(event->position().toPoint());
        // Counts as a click only if press and release hit the same entry and it is still chosen;
        // dragging off to another entry does not.
        const bool again = m_pressedChosen.isValid() && index == m_pressedChosen && selectionModel()->isSelected(index);
        m_pressedChosen = QPersistentModelIndex();
        if (again && event->button() == Qt::LeftButton && chosenClickedAgain)
            chosenClickedAgain();
    }
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override
    {
        const QItemSelectionModel::SelectionFlags flags = QListWidget::selectionCommand(index, event);
        // NoUpdate leaves the selection as it is, so no selection signal is sent and the viewer
        // keeps its file.
        if (!index.isValid() || flags.testFlag(QItemSelectionModel::Deselect) || flags.testFlag(QItemSelectionModel::Toggle))
            return QItemSelectionModel::NoUpdate;
        return flags;
    }

private:
    // The entry pressed while already chosen, otherwise invalid. A persistent index turns invalid
    // by itself if the list is refilled between press and release.
    QPersistentModelIndex m_pressedChosen;
};

} // namespace

frmDemo::frmDemo(QWidget* parent)
    : QWidget(parent), m_split(new QSplitter(Qt::Horizontal, this)), m_f1(new FileList(m_split)),
      m_Timer1(new QTimer(this))
{
    setObjectName(QStringLiteral("frmDemo"));
    setWindowTitle(QStringLiteral("积件演示"));
    resize(twips(9780), twips(7890));

    // Both viewers take the whole area right of the list; only one is visible at a time.
    auto* viewers = new QWidget(m_split);
    viewers->setObjectName(QStringLiteral("viewerArea"));
    m_Web = new DocumentViewer(viewers);
    m_wwW = new PictureViewer(viewers);

    m_f1->setObjectName(QStringLiteral("f1"));
    m_f1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_Web->setObjectName(QStringLiteral("Web"));
    m_wwW->setObjectName(QStringLiteral("wwW"));
    m_wwW->hide();
    m_Timer1->setObjectName(QStringLiteral("Timer1"));

    auto* stack = new QGridLayout(viewers);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_Web, 0, 0);
    stack->addWidget(m_wwW, 0, 0);
    m_split->addWidget(m_f1);
    m_split->addWidget(viewers);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setChildrenCollapsible(false);
    // 1560 for the list and 8220 for the viewers add up to the window's 9780 twips.
    m_split->setSizes({twips(1560), twips(9780 - 1560)});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_split, 1);
    layout->addWidget(makePanel());

    // clicked, unlike toggled, comes only from the user and also when the checked button is
    // clicked again, which then refills the list.
    for (int i = 0; i < 6; ++i)
        connect(m_Opt[i], &QRadioButton::clicked, this, guarded([this, i](auto&&...) { Opt_Click(i + 1); }));
    // Sent for mouse, keyboard and choose() alike, so this one connection shows the file for all
    // of them.
    connect(m_f1, &QListWidget::itemSelectionChanged, this, guarded([this](auto&&...) { f1_Click(); }));
    static_cast<FileList*>(m_f1)->chosenClickedAgain = guarded([this] { f1_Click(); });
    connect(m_cmdAfter, &QPushButton::clicked, this, guarded([this](auto&&...) { cmdAfter_Click(); }));
    connect(m_cmdBefore, &QPushButton::clicked, this, guarded([this](auto&&...) { cmdBefore_Click(); }));
    connect(m_cmdClose, &QPushButton::clicked, this, guarded([this](auto&&...) { cmdClose_Click(); }));
    connect(m_chk, &QCheckBox::toggled, this, guarded([this](bool checked) { chk_Click(checked); }));
    connect(m_Timer1, &QTimer::timeout, this, guarded([this](auto&&...) { Timer1_Timer(); }));

    // Focus in the list would mark its first entry as current before anything is chosen.
    m_cmdAfter->setFocus();
    Form_Load();
}

frmDemo::~frmDemo() = default;

// Creates the buttons and the check box that the constructor connects, so it must be called before
// those connects; until then the members are null.
QWidget* frmDemo::makePanel()
{
    m_Picture1 = new QWidget(this);
    m_Picture1->setObjectName(QStringLiteral("Picture1"));
    m_Picture1->setFixedHeight(twips(1095));

    m_Fra = new QGroupBox(QStringLiteral("积件演示"), m_Picture1);
    m_Fra->setObjectName(QStringLiteral("Fra"));
    // At its left edge rather than just beyond it, so that the caption is not cut.
    m_Fra->setGeometry(0, 0, twips(8655 - 120), twips(615));
    for (int i = 0; i < 6; ++i) {
        m_Opt[i] = new QRadioButton(QString::fromUtf8(Categories[i].caption), m_Fra);
        m_Opt[i]->setObjectName(QStringLiteral("Opt%1").arg(i + 1));
        // The offset of 120 matches the frame's: the first button stands at 240 - 120 = 120 twips
        // inside it.
        m_Opt[i]->setGeometry(twips(Categories[i].left - 120), twips(240), twips(Categories[i].width), twips(255));
    }
    // Agrees with the initial m_category of 1. Setting it in code sends no clicked signal, so
    // nothing is refilled here.
    m_Opt[0]->setChecked(true);

    m_chk = new QCheckBox(QStringLiteral("自动演示"), m_Picture1);
    m_chk->setObjectName(QStringLiteral("chk"));
    m_chk->setGeometry(0, twips(720), twips(1095), twips(255));

    auto button = [this](const char* name, const char* caption, int left) {
        auto* b = new QPushButton(QString::fromUtf8(caption), m_Picture1);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(twips(left), twips(720), twips(975), twips(300));
        return b;
    };
    m_cmdBefore = button("cmdBefore", "上一个", 4680);
    m_cmdAfter = button("cmdAfter", "下一个", 6000);
    m_cmdClose = button("cmdClose", "关闭", 7440);
    return m_Picture1;
}

void frmDemo::Form_Load()
{
    m_folder = QDir::fromNativeSeparators(AppState.BuiltFolder);
    // The paths built later add their own '/'. The size test keeps a root folder "/" from becoming
    // empty.
    while (m_folder.size() > 1 && m_folder.endsWith(QLatin1Char('/')))
        m_folder.chop(1);
    AppState.BuiltFolder.clear();
    m_patterns = QStringLiteral("*.*");
    refillFileList();
}

void frmDemo::refillFileList()
{
    const QSignalBlocker blocker(m_f1); // a refill chooses nothing and shows nothing
    m_f1->clear();
    m_f1->addItems(ListDemoFiles(m_folder, m_patterns));
}

// Asks for the selection and not the current row, since keyboard focus can make an entry current
// without it being chosen.
int frmDemo::chosenPosition() const
{
    const QList<QListWidgetItem*> chosen = m_f1->selectedItems();
    return chosen.isEmpty() ? -1 : m_f1->row(chosen.first());
}

// The position must be a valid row; both callers check it first. Selecting it triggers f1_Click
// through the selection signal, so callers need not show the file themselves.
void frmDemo::choose(int position)
{
    m_f1->setCurrentRow(position, QItemSelectionModel::ClearAndSelect);
    m_f1->scrollToItem(m_f1->item(position));
}

void frmDemo::Opt_Click(int index)
{
    m_category = index;
    m_Web->show();
    m_wwW->hide();
    const Category& category = Categories[index - 1];
    // Read anew on each click, so a changed setting takes effect the next time its category is
    // clicked.
    const QString patterns =
        category.settingsKey ? ReadIniValue(QString::fromLatin1(category.settingsKey)) : QStringLiteral("*.*");
    if (index == PictureCategory) {
        m_Web->hide();
        m_wwW->show();
    }
    m_patterns = patterns;
    // After the refill nothing is chosen, so the next step forward begins at the first file.
    refillFileList();
}

void frmDemo::f1_Click()
{
    const int position = chosenPosition();
    if (position < 0)
        return;
    const QString path = m_folder + QLatin1Char('/') + m_f1->item(position)->text();
    if (m_category == PictureCategory)
        m_wwW->Navigate2(path);
    else
        m_Web->showFile(path);
}

void frmDemo::cmdAfter_Click()
{
    const int position = chosenPosition();
    // With nothing chosen the position is -1, so the first step chooses row 0. In a list of 5 the
    // last position is 4, and 5 < 5 ends the stepping; an empty list fails at 0 < 0.
    if (position + 1 < m_f1->count())
        choose(position + 1);
}

void frmDemo::cmdBefore_Click()
{
    const int position = chosenPosition();
    // Does nothing both on the first entry (0 - 1) and with nothing chosen (-1 - 1).
    if (position - 1 >= 0)
        choose(position - 1);
}

void frmDemo::chk_Click(bool checked)
{
    if (checked) {
        m_Timer1->start(AutoStepMs); // a new check always waits the full interval
    } else {
        m_Timer1->stop();
        // Only after the stop: a running timer with interval 0 would fire whenever the event loop
        // is idle.
        m_Timer1->setInterval(0);
    }
}

void frmDemo::Timer1_Timer()
{
    // After the last file the show stays there; the timer runs on, so a new category starts at its top.
    cmdAfter_Click();
}

void frmDemo::cmdClose_Click()
{
    close();
}

void frmDemo::closeEvent(QCloseEvent* event)
{
    // Closing a window does not by itself end its timer, which could otherwise still step on to
    // another file.
    m_Timer1->stop();
    m_Web->pauseMedia();
    QWidget::closeEvent(event);
}

frmDemo* frmDemo::ShowDemo()
{
    // QPointer becomes null when the window is destroyed, so the next call builds a new one.
    static QPointer<frmDemo> s_window;
    if (!s_window) {
        s_window = new frmDemo; // owns itself: deleted when it is closed
        s_window->setAttribute(Qt::WA_DeleteOnClose);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Puts the two centres together: in an area of 1920 x 1040 at the origin, a 640 x 520
            // window moves to (640, 260).
            s_window->move(area.center() - s_window->rect().center());
        }
    }
    if (s_window->isMinimized()) // raise() alone leaves a minimized window where it is
        s_window->setWindowState(s_window->windowState() & ~Qt::WindowMinimized);
    s_window->show();
    s_window->raise();
    s_window->activateWindow();
    return s_window;
}
