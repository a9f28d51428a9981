/*
 * Runs the main window: it builds the menus, enables items by the user's level, and opens the
 * other windows through CreateAppWindow. buildMenus records its actions by name in m_items, and
 * applyLevelRule looks them up there, so the menus must exist first. Import and browse commands
 * pass their title and kind through the shared AppState and ask for a new window each time. The
 * other windows are kept in one QPointer slot each and brought forward if still open. Import
 * windows and the user window sit inside the MDI area; the rest are top-level.
 */
#include "mdiFrm.h"
#include "ContentIndexer.h"
#include "WindowMemory.h"
#include "WindowPlacement.h"
#include "Twips.h"

#include "Desktop.h"
#include "PatternDefaults.h"
#include "ShellPictures.h"
#include "modDeclare.h"
#include "modFrmConfig.h"
#include "modIni.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

namespace {
// The client area: the window's grey with the background picture at its top left.
class MainClientArea : public QMdiArea
{
public:
    explicit MainClientArea(QWidget* parent) : QMdiArea(parent), m_picture(ShellPictures::mainBackground())
    {
        setObjectName(QStringLiteral("MDIClient"));
        setBackground(QColor(239, 239, 239));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base class paints the grey background first; drawn earlier, the picture would be
        // covered. The painter must open on the viewport, because QMdiArea is a scroll area and
        // its visible surface is that child widget.
        QMdiArea::paintEvent(event);
        QPainter p(viewport());
        p.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
};

const QString HeadingLine = QStringLiteral("___积件__________");
} // namespace

mdiFrm::mdiFrm(QWidget* parent) : QMainWindow(parent, Qt::Window)
{
    setObjectName(QStringLiteral("mdiFrm"));
    // Closing it closes its child windows with it; the top-level windows it opened stay.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Lumora演示程序"));
    // Set before the maximised state, so this is the geometry the window has to return to when it
    // is restored.
    setGeometry(twips(1950), twips(1395), twips(11325), twips(6915));
    setWindowState(Qt::WindowMaximized);
    m_mdiArea = new MainClientArea(this);
    setCentralWidget(m_mdiArea);
    // Has to run before MDIForm_Load, whose level rule uses the actions created here.
    buildMenus();
    MDIForm_Load();
    RememberPlacement(this);
}

// The menu and its action carry the same object name, and the action goes into m_items, so a whole
// menu can be looked up like a single item.
QMenu* mdiFrm::addMenu(const QString& name, const QString& caption)
{
    QMenu* menu = menuBar()->addMenu(caption);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    m_items.insert(name, menu->menuAction());
    return menu;
}

// The name serves three purposes: object name, key in m_items and key of the menu picture.
// Renaming an item therefore also means changing the picture table and applyLevelRule. A name
// without a picture, such as mnu_Exit, gets a null icon.
QAction* mdiFrm::addItem(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& shortcut)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    action->setIcon(ShellPictures::menuPicture(name));
    m_items.insert(name, action);
    return action;
}

void mdiFrm::buildMenus()
{
    const auto ctrl = [](Qt::Key key) { return QKeySequence(Qt::CTRL | key); };
    // The handler is copied into the connection, so the temporary lambdas passed below stay valid
    // after buildMenus returns. Passing this as context drops the connection when the window is
    // destroyed.
    const auto on = [this](QAction* action, auto handler) {
        connect(action, &QAction::triggered, this, guarded([handler] { handler(); }));
    };

    QMenu* system = addMenu(QStringLiteral("mnu_SysTem"), QStringLiteral("系统设置(&F)"));
    on(addItem(system, QStringLiteral("mnu_UserSetting"), QStringLiteral("用户管理(&U)")),
       [this] { showSingleWindow(WindowKind::Users, m_frmUser, true); });
    on(addItem(system, QStringLiteral("mnu_Trash"), QStringLiteral("回收站(&T)"), ctrl(Qt::Key_T)),
       [this] { showSingleWindow(WindowKind::Trash, m_frmTrash, false); });
    on(addItem(system, QStringLiteral("mnu_Setting"), QStringLiteral("系统设置(&S)")),
       [this] { showSingleWindow(WindowKind::Settings, m_frmSetting, false); });
    on(addItem(system, QStringLiteral("mnu_LoginAgain"), QStringLiteral("重新登陆(&R)")),
       [this] { mnu_LoginAgain_Click(); });
    on(addItem(system, QStringLiteral("mnu_Exit"), QStringLiteral("退出系统(&X)")), [this] { mnu_Exit_Click(); });

    QMenu* add = addMenu(QStringLiteral("mnuAdd"), QStringLiteral("导入积件(&A)"));
    on(addItem(add, QStringLiteral("mnu_AddFolder"), QStringLiteral("导入课件文件夹(&M)...")),
       [this] { importCommand(QString(), QStringLiteral("导入文件夹"), 1); });
    // A heading rather than a command: it is disabled and has no handler, so it only separates the
    // folder import from the single-kind imports.
    addItem(add, QStringLiteral("mnu_bar"), HeadingLine)->setEnabled(false);
    // The last argument is the kind stored in AppState: 1 folder, 2 text, 3 pictures, 4 animation
    // and video, 5 sound, 6 Office. The browse menu uses the same numbers, so the two lists must
    // stay in step.
    on(addItem(add, QStringLiteral("mnu_AddText"), QStringLiteral("导入文本(&A)"), ctrl(Qt::Key_D)),
       [this] { importCommand(QStringLiteral("txtText"), QStringLiteral("导入文本"), 2); });
    on(addItem(add, QStringLiteral("mnu_AddImage"), QStringLiteral("导入图片(&L)"), ctrl(Qt::Key_E)),
       [this] { importCommand(QStringLiteral("txtImage"), QStringLiteral("导入图片"), 3); });
    on(addItem(add, QStringLiteral("mnu_AddMedia"), QStringLiteral("导入动画,视频(&C)"), ctrl(Qt::Key_G)),
       [this] { importCommand(QStringLiteral("txtMedia"), QStringLiteral("导入动画,视频"), 4); });
    on(addItem(add, QStringLiteral("mnu_AddSound"), QStringLiteral("导入音频(&E)"), ctrl(Qt::Key_H)),
       [this] { importCommand(QStringLiteral("txtSound"), QStringLiteral("导入音频文件"), 5); });
    on(addItem(add, QStringLiteral("mnu_AddOffice"), QStringLiteral("导入Office软件(&O)"), ctrl(Qt::Key_R)),
       [this] { importCommand(QStringLiteral("txtOffice"), QStringLiteral("导入Office软件"), 6); });

    QMenu* browse = addMenu(QStringLiteral("mnubrowse"), QStringLiteral("浏览积件(&B)"));
    on(addItem(browse, QStringLiteral("mnu_BroFolder"), QStringLiteral("浏览课件文件夹(&M)")),
       [this] { browseCommand(QStringLiteral("浏览文件夹"), 1); });
    addItem(browse, QStringLiteral("mnubar1"), HeadingLine)->setEnabled(false);
    on(addItem(browse, QStringLiteral("mnu_BroText"), QStringLiteral("浏览文本(&A)"), ctrl(Qt::Key_J)),
       [this] { browseCommand(QStringLiteral("浏览文本"), 2); });
    on(addItem(browse, QStringLiteral("mnu_BroImage"), QStringLiteral("浏览图片(&L)"), ctrl(Qt::Key_K)),
       [this] { browseCommand(QStringLiteral("浏览图片"), 3); });
    on(addItem(browse, QStringLiteral("mnu_BroMedia"), QStringLiteral("浏览动画,视频(&C)"), ctrl(Qt::Key_L)),
       [this] { browseCommand(QStringLiteral("浏览动画,视频"), 4); });
    on(addItem(browse, QStringLiteral("mnu_BroSound"), QStringLiteral("浏览音频(&E)"), ctrl(Qt::Key_M)),
       [this] { browseCommand(QStringLiteral("浏览音频文件"), 5); });
    on(addItem(browse, QStringLiteral("mnu_BroOffice"), QStringLiteral("浏览Office软件(&O)"), ctrl(Qt::Key_N)),
       [this] { browseCommand(QStringLiteral("浏览Office软件"), 6); });

    QMenu* operations = addMenu(QStringLiteral("mnu_FindData"), QStringLiteral("积件操作(&F)"));
    on(addItem(operations, QStringLiteral("mnu_Weave"), QStringLiteral("组合积件(&W)")),
       [this] { showSingleWindow(WindowKind::Build, m_frmBuild, false); });
    on(addItem(operations, QStringLiteral("mnu_Find"), QStringLiteral("积件查找(&C)")),
       [this] { showSingleWindow(WindowKind::Find, m_frmFind, false); });

    QAction* about = menuBar()->addAction(QStringLiteral("关于"));
    about->setObjectName(QStringLiteral("mnu_About"));
    m_items.insert(about->objectName(), about);
    on(about, [this] { mnu_About_Click(); });
}

void mdiFrm::MDIForm_Load()
{
    TagFormCaptions();
    // This one entry decides for the whole set: if it is empty, every default list is written,
    // whatever the other keys hold. If it has a value, nothing is written.
    if (ReadIniValue(QStringLiteral("txtText")).isEmpty()) {
        for (const PatternDefault& list : DefaultPatternLists())
            WriteIniValue(list.key, list.patterns);
    }
    applyLevelRule();
    // Items imported by older versions, or by workstations without the indexer, get their text.
    IndexInBackground();
}

// Level "1" enables all the items handled here, "2" all but user management, and any other text,
// including an empty one, disables them. The level is read at the moment of the call, so a later
// change to it has no effect on the menus until this runs again.
void mdiFrm::applyLevelRule()
{
    const QString& level = AppState.UserLevel;
    m_items.value(QStringLiteral("mnu_UserSetting"))->setEnabled(level == QLatin1String("1"));
    const bool changesLibrary = level == QLatin1String("1") || level == QLatin1String("2");
    m_items.value(QStringLiteral("mnu_Trash"))->setEnabled(changesLibrary);
    // m_items.value() returns a null pointer for an unknown name and the result is used unchecked,
    // so these names must match those in buildMenus exactly.
    for (const char* name : {"mnu_AddFolder", "mnu_AddText", "mnu_AddImage", "mnu_AddMedia", "mnu_AddSound",
                             "mnu_AddOffice"})
        m_items.value(QLatin1String(name))->setEnabled(changesLibrary);
}

void mdiFrm::importCommand(const QString& patternKey, const QString& title, int kind)
{
    // The shared values are set before the window is created, so they are in place while it is
    // being built. A folder import has no pattern key and accepts every file; text import, for
    // example, reads its patterns from the txtText entry.
    AppState.DialogPattern = patternKey.isEmpty() ? QStringLiteral("*.*") : ReadIniValue(patternKey);
    AppState.DialogTitle = title;
    AppState.DialogKind = kind;
    QWidget* window = CreateAppWindow(WindowKind::Import);
    if (!window)
        return;
    // addSubWindow wraps the window in a frame that becomes its parent. Deleting the frame on
    // close therefore deletes the window too, and both have to be shown.
    QMdiSubWindow* sub = m_mdiArea->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    sub->show();
}

// Works like importCommand but sets no pattern, and the window stays outside the MDI area, so it
// is itself marked for deletion on close.
void mdiFrm::browseCommand(const QString& title, int kind)
{
    AppState.DialogTitle = title;
    AppState.DialogKind = kind;
    QWidget* window = CreateAppWindow(WindowKind::Browse);
    if (!window)
        return;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

// Opens the window of this kind, or brings forward the one already open. The slot is a QPointer,
// which turns null when its window is deleted, so the next call after a close creates a new one.
// Returns null, leaving the slot empty, when the factory supplies no window. insideMain matters
// only at creation.
QWidget* mdiFrm::showSingleWindow(WindowKind kind, QPointer<QWidget>& slot, bool insideMain)
{
    if (!slot) {
        QWidget* window = CreateAppWindow(kind);
        if (!window)
            return nullptr;
        slot = window;
        if (insideMain) {
            QMdiSubWindow* sub = m_mdiArea->addSubWindow(window);
            sub->setAttribute(Qt::WA_DeleteOnClose);
        } else {
            // Top-level windows outlive the main window; each is gone once closed.
            window->setAttribute(Qt::WA_DeleteOnClose);
        }
    }
    QWidget* window = slot;
    // The parent shows where the window lives: one inside the main window has its frame as parent,
    // and that frame is what must be restored and activated. showNormal() also brings it back from
    // a minimised state.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
        window->show();
        sub->showNormal();
        m_mdiArea->setActiveSubWindow(sub);
    } else {
        window->show();
        // An open window may be hidden behind others, so showing it alone would not bring it to
        // the user.
        window->raise();
        window->activateWindow();
    }
    return window;
}

void mdiFrm::mnu_About_Click()
{
    if (QWidget* about = showSingleWindow(WindowKind::About, m_frmAbout, false)) {
        about->activateWindow();
        // focusWidget() gives the child that last received focus in the box, so reopening About
        // returns there. Before any child has had it, the box itself takes the focus.
        if (QWidget* target = about->focusWidget())
            target->setFocus(Qt::ActiveWindowFocusReason);
        else
            about->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void mdiFrm::mnu_Exit_Click()
{
    // Signing out comes first, because exitProgram is the request to end the run.
    SignOut();
    desktop().exitProgram(0);
}

// Logs in again by starting a second copy of the program and ending this one, rather than by
// resetting the state in place. The current user is signed out before the new copy starts. If the
// start fails, the error is shown first, and this run ends all the same.
void mdiFrm::mnu_LoginAgain_Click()
{
    SignOut();
    QString error;
    if (!desktop().startProcess(desktop().programFile(), {}, &error))
        ShowMessage(error, Msg::Critical);
    desktop().exitProgram(0);
}
