/*
 * Tests the main window mdiFrm: its menus for the three user levels, the settings it reads or
 * writes at start, and the windows its commands open. TestLibrary supplies the program folder, the
 * login, the database connection and the recording desktop. A factory for each window kind makes a
 * StandIn, which copies the shared AppState fields at the moment it is created. A command thus has
 * to fill AppState before it asks for the window, and the tests read the copy to see what was
 * handed over. The last tests separate leaving the program, which signs the user out, from just
 * closing the main window, which does not.
 */
#include "TestFiles.h"
#include "TestLibrary.h"
#include "WindowFactory.h"
#include "mdiFrm.h"
#include "modDeclare.h"
#include "modIni.h"

#include <QAction>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSqlDatabase>
#include <QtTest>

namespace {
// Stands in for a window of another part of the program; notes the hand-over it was given.
class StandIn : public QWidget
{
public:
    // The shared values are copied in the initialiser list, so they show what a real window would
    // find in its constructor. Later commands overwrite AppState but not these copies.
    StandIn(WindowKind kind, QWidget* parent)
        : QWidget(parent), kind(kind), title(AppState.DialogTitle), pattern(AppState.DialogPattern),
          dialogKind(AppState.DialogKind)
    {
        setObjectName(QStringLiteral("standIn%1").arg(int(kind)));
        setWindowTitle(title);
    }
    WindowKind kind;
    QString title;
    QString pattern;
    int dialogKind;
};

// These five lists must equal the program's defaults exactly, since the first-run test compares
// the written file byte by byte.
const QString Image = QStringLiteral("*.bmp;*.ico;*.gif;*.jpg;*.png;*.jpeg;*.webp;*.tif;*.tiff");
const QString Media = QStringLiteral("*.exe;*.swf;*.dat;*.avi;*.mpeg;*.rm;*.rmvb;*.3gp;*.mp4;*.webm;*.mkv;*.mov;*.wmv;*.flv");
const QString Office = QStringLiteral("*.doc;*.xls;*.ppt;*.mdb;*.pdf;*.docx;*.xlsx;*.pptx;*.odt;*.ods;*.odp;*.wps;*.et;*.dps");
const QString Sound = QStringLiteral("*.Mdi;*.mp3;*.mav;*.mid;*.wav;*.ogg;*.m4a;*.flac;*.wma;*.aac");
const QString Text = QStringLiteral("*.txt;*.log;*.htm;*.html;*.md");
} // namespace

class TestMdiFrm : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestLibrary> m_lib;
    // A deleted window leaves a null entry, so size() counts every window made during the test,
    // while made() returns those still alive.
    QList<QPointer<StandIn>> m_made;

    // Keeps the order of creation, so index 0 is the oldest living window of that kind.
    QList<StandIn*> made(WindowKind kind) const
    {
        QList<StandIn*> list;
        for (const auto& w : m_made)
            if (w && w->kind == kind)
                list << w.data();
        return list;
    }
    // The file name is appended without a separator, so appFolder() has to end in a slash.
    QString iniFile() const { return m_lib->appFolder() + QStringLiteral("UserDefault.ini"); }
    QByteArray iniBytes() const { return ReadFileBytes(iniFile()); }
    void writeIni(const QByteArray& bytes) { QVERIFY(WriteFileBytes(iniFile(), bytes)); }
    // QAction::trigger() has no effect on a disabled action. The command must therefore be enabled
    // for the level signed in, or the test will find that no window was made. A wrong name fails
    // here with that name as the message.
    static void trigger(mdiFrm& w, const char* name)
    {
        QAction* action = w.findChild<QAction*>(QLatin1String(name));
        QVERIFY2(action, name);
        action->trigger();
    }

private Q_SLOTS:
    void init()
    {
        m_lib = std::make_unique<TestLibrary>();
        m_made.clear();
        // The kind is captured by value, because the loop variable is gone by the time a command
        // calls the factory. Registering again for each test ties the factories to the current
        // test object and its emptied list.
        for (WindowKind kind : {WindowKind::Import, WindowKind::Browse, WindowKind::Find, WindowKind::Build,
                                WindowKind::Users, WindowKind::Settings, WindowKind::About, WindowKind::Trash})
            RegisterWindowFactory(kind, [this, kind](QWidget* parent) -> QWidget* {
                auto* w = new StandIn(kind, parent);
                m_made << w;
                return w;
            });
    }
    void cleanup()
    {
        // Just top-level windows are deleted by hand. One placed inside the main window has a
        // parent that owns it and deletes it.
        for (const auto& w : m_made)
            if (w && w->isWindow())
                delete w.data();
        m_lib.reset();
    }

    void menuItemsByLevel_data()
    {
        // An empty menu name means that the item sits on the menu bar itself. The last column
        // lists levels as digits: "12" enables an item for levels 1 and 2, and an empty text
        // disables it for all three.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("enabledFor"); // the levels for which the item is enabled

        const auto row = [](const char* menu, const char* name, const char* caption, const char* shortcut,
                            bool picture, const char* levels) {
            QTest::newRow(name) << QString::fromUtf8(menu) << QString::fromUtf8(name) << QString::fromUtf8(caption)
                                << QString::fromUtf8(shortcut) << picture << QString::fromUtf8(levels);
        };
        row("", "mnu_SysTem", "系统设置(&F)", "", false, "123");
        row("mnu_SysTem", "mnu_UserSetting", "用户管理(&U)", "", true, "1");
        row("mnu_SysTem", "mnu_Trash", "回收站(&T)", "Ctrl+T", true, "12");
        row("mnu_SysTem", "mnu_Setting", "系统设置(&S)", "", true, "123");
        row("mnu_SysTem", "mnu_LoginAgain", "重新登陆(&R)", "", true, "123");
        row("mnu_SysTem", "mnu_Exit", "退出系统(&X)", "", false, "123");
        row("", "mnuAdd", "导入积件(&A)", "", false, "123");
        row("mnuAdd", "mnu_AddFolder", "导入课件文件夹(&M)...", "", true, "12");
        // A heading within the menu, not a command, so no level enables it. Its counterpart
        // mnubar1 in the browse menu behaves the same but has no picture.
        row("mnuAdd", "mnu_bar", "___积件__________", "", true, "");
        row("mnuAdd", "mnu_AddText", "导入文本(&A)", "Ctrl+D", true, "12");
        row("mnuAdd", "mnu_AddImage", "导入图片(&L)", "Ctrl+E", true, "12");
        row("mnuAdd", "mnu_AddMedia", "导入动画,视频(&C)", "Ctrl+G", true, "12");
        row("mnuAdd", "mnu_AddSound", "导入音频(&E)", "Ctrl+H", true, "12");
        row("mnuAdd", "mnu_AddOffice", "导入Office软件(&O)", "Ctrl+R", true, "12");
        row("", "mnubrowse", "浏览积件(&B)", "", false, "123");
        row("mnubrowse", "mnu_BroFolder", "浏览课件文件夹(&M)", "", true, "123");
        row("mnubrowse", "mnubar1", "___积件__________", "", false, "");
        row("mnubrowse", "mnu_BroText", "浏览文本(&A)", "Ctrl+J", true, "123");
        row("mnubrowse", "mnu_BroImage", "浏览图片(&L)", "Ctrl+K", true, "123");
        row("mnubrowse", "mnu_BroMedia", "浏览动画,视频(&C)", "Ctrl+L", true, "123");
        row("mnubrowse", "mnu_BroSound", "浏览音频(&E)", "Ctrl+M", true, "123");
        row("mnubrowse", "mnu_BroOffice", "浏览Office软件(&O)", "Ctrl+N", true, "123");
        row("", "mnu_FindData", "积件操作(&F)", "", false, "123");
        row("mnu_FindData", "mnu_Weave", "组合积件(&W)", "", true, "123");
        row("mnu_FindData", "mnu_Find", "积件查找(&C)", "", true, "123");
        row("", "mnu_About", "关于", "", false, "123");
    }
    void menuItemsByLevel()
    {
        QFETCH(QString, menu);
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, shortcut);
        QFETCH(bool, picture);
        QFETCH(QString, enabledFor);
        for (const QString level : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
            // The login has to come before the window is built, because the enabled state is
            // checked straight after construction. Every level gets a fresh window.
            m_lib->logIn(QStringLiteral("someone"), level);
            mdiFrm w;
            QAction* action = w.findChild<QAction*>(name);
            QVERIFY(action);
            QCOMPARE(action->text(), caption);
            // The portable form gives "Ctrl+T" on every platform and in every language, where the
            // native form may differ.
            QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), shortcut);
            QCOMPARE(!action->icon().isNull(), picture);
            QCOMPARE(action->isEnabled(), enabledFor.contains(level));
            // A submenu and the action that opens it carry the same object name, so the name finds
            // either one, depending on the type asked for.
            QWidget* container = menu.isEmpty() ? static_cast<QWidget*>(w.menuBar()) : w.findChild<QMenu*>(menu);
            QVERIFY(container);
            QVERIFY(container->actions().contains(action));
        }
    }

    // The table test above accepts any position and any extra entry. This one compares whole
    // lists, so a moved, added or missing item fails here.
    void menusInTheirOrder()
    {
        mdiFrm w;
        const auto names = [](QWidget* container) {
            QStringList list;
            for (QAction* a : container->actions())
                list << a->objectName();
            return list;
        };
        QCOMPARE(names(w.menuBar()), (QStringList{"mnu_SysTem", "mnuAdd", "mnubrowse", "mnu_FindData", "mnu_About"}));
        QCOMPARE(names(w.findChild<QMenu*>("mnu_SysTem")),
                 (QStringList{"mnu_UserSetting", "mnu_Trash", "mnu_Setting", "mnu_LoginAgain", "mnu_Exit"}));
        QCOMPARE(names(w.findChild<QMenu*>("mnuAdd")),
                 (QStringList{"mnu_AddFolder", "mnu_bar", "mnu_AddText", "mnu_AddImage", "mnu_AddMedia",
                              "mnu_AddSound", "mnu_AddOffice"}));
        QCOMPARE(names(w.findChild<QMenu*>("mnubrowse")),
                 (QStringList{"mnu_BroFolder", "mnubar1", "mnu_BroText", "mnu_BroImage", "mnu_BroMedia",
                              "mnu_BroSound", "mnu_BroOffice"}));
        QCOMPARE(names(w.findChild<QMenu*>("mnu_FindData")), (QStringList{"mnu_Weave", "mnu_Find"}));
    }

    void windowAtLoad()
    {
        mdiFrm w;
        // The end of the title comes from EditionTag(), so the test holds for whichever edition is
        // built.
        QCOMPARE(w.windowTitle(), QStringLiteral("Lumora演示程序-") + EditionTag());
        QVERIFY(w.windowState().testFlag(Qt::WindowMaximized));
        QVERIFY(w.mdiArea());
        QCOMPARE(w.centralWidget(), w.mdiArea());
        QCOMPARE(w.mdiArea()->background().color(), QColor(239, 239, 239));
    }

    void firstRunWritesTheDefaultsInOrder()
    {
        // With the file gone, building the main window has to create it.
        QFile::remove(iniFile());
        mdiFrm w;
        // The file starts with the UTF-8 byte order mark, ends its lines with a plain line feed
        // and holds the keys in alphabetical order, image first and text last.
        const QByteArray expected = "\xEF\xBB\xBF[UserDefault]\n"
                                    "txtImage=" + Image.toUtf8() + "\n"
                                    "txtMedia=" + Media.toUtf8() + "\n"
                                    "txtOffice=" + Office.toUtf8() + "\n"
                                    "txtSound=" + Sound.toUtf8() + "\n"
                                    "txtText=" + Text.toUtf8() + "\n";
        QCOMPARE(iniBytes(), expected);
        // The new lists must also be usable in the same run, without a restart: the import window
        // receives the image list just written.
        trigger(w, "mnu_AddImage");
        QCOMPARE(made(WindowKind::Import).size(), 1);
        QCOMPARE(made(WindowKind::Import)[0]->pattern, Image);
    }

    // A filled text list marks the settings as present, so no defaults are added for the other
    // keys. The missing image list then reaches the import window as an empty pattern.
    void aSetTextListWritesNothing()
    {
        const QByteArray before = "[UserDefault]\ntxtText=*.txt\n";
        writeIni(before);
        mdiFrm w;
        QCOMPARE(iniBytes(), before);
        trigger(w, "mnu_AddImage");
        QCOMPARE(made(WindowKind::Import).at(0)->pattern, QString());
    }

    // The bytes must survive unchanged, Windows line ends included. The office list is handed over
    // as stored, with neither newer extensions such as *.docx nor a trailing carriage return.
    void anOlderFileKeepsItsLists()
    {
        // A settings file of an earlier installation, with the classic lists only.
        const QByteArray before = "[UserDefault]\r\ntxtImage=*.bmp;*.ico;*.gif;*.jpg;*.png\r\n"
                                  "txtOffice=*.doc;*.xls;*.ppt;*.mdb\r\ntxtText=*.txt;*.log\r\n";
        writeIni(before);
        mdiFrm w;
        QCOMPARE(iniBytes(), before);
        trigger(w, "mnu_AddOffice");
        QCOMPARE(made(WindowKind::Import).at(0)->pattern, QStringLiteral("*.doc;*.xls;*.ppt;*.mdb"));
    }

    void commandsHandOver_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("import");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("kind");
        // The kind number is the same for importing and browsing one type: 3 is used for images in
        // both. The window kind tells the two apart.
        const auto row = [](const char* item, bool import, const QString& pattern, const char* title, int kind) {
            QTest::newRow(item) << QString::fromUtf8(item) << import << pattern << QString::fromUtf8(title) << kind;
        };
        // The folder import uses *.* instead of a list from the settings. The short made-up
        // patterns in the rows below cannot be mistaken for defaults, so they prove that the file
        // was read.
        row("mnu_AddFolder", true, QStringLiteral("*.*"), "导入文件夹", 1);
        row("mnu_AddText", true, QStringLiteral("T;*.t"), "导入文本", 2);
        row("mnu_AddImage", true, QStringLiteral("I;*.i"), "导入图片", 3);
        row("mnu_AddMedia", true, QStringLiteral("M;*.m"), "导入动画,视频", 4);
        row("mnu_AddSound", true, QStringLiteral("S;*.s"), "导入音频文件", 5);
        row("mnu_AddOffice", true, QStringLiteral("O;*.o"), "导入Office软件", 6);
        // Browsing sets the title and the kind but no pattern. "before" is the value the test
        // plants, and it must still be there afterwards.
        row("mnu_BroFolder", false, QStringLiteral("before"), "浏览文件夹", 1);
        row("mnu_BroText", false, QStringLiteral("before"), "浏览文本", 2);
        row("mnu_BroImage", false, QStringLiteral("before"), "浏览图片", 3);
        row("mnu_BroMedia", false, QStringLiteral("before"), "浏览动画,视频", 4);
        row("mnu_BroSound", false, QStringLiteral("before"), "浏览音频文件", 5);
        row("mnu_BroOffice", false, QStringLiteral("before"), "浏览Office软件", 6);
    }
    void commandsHandOver()
    {
        QFETCH(QString, item);
        QFETCH(bool, import);
        QFETCH(QString, pattern);
        QFETCH(QString, title);
        QFETCH(int, kind);
        // Keys in another case than the program's: the settings file matches names without regard to it.
        writeIni("[UserDefault]\ntxttext=T;*.t\nTXTIMAGE=I;*.i\ntxtMedia=M;*.m\ntxtSound=S;*.s\ntxtOffice=O;*.o\n");
        mdiFrm w;
        w.show();
        // Planted after the main window is built, so that nothing done during construction can
        // replace it before the command runs.
        AppState.DialogPattern = QStringLiteral("before");
        trigger(w, item.toLatin1().constData());
        const WindowKind expectedKind = import ? WindowKind::Import : WindowKind::Browse;
        QCOMPARE(made(expectedKind).size(), 1);
        // Counts windows of all kinds, so a command that opened a second, different window as well
        // would fail.
        QCOMPARE(m_made.size(), 1);
        StandIn* window = made(expectedKind)[0];
        QCOMPARE(window->title, title);
        QCOMPARE(window->dialogKind, kind);
        QCOMPARE(window->pattern, pattern);
        QCOMPARE(AppState.DialogPattern, pattern);
        QVERIFY(window->isVisible());
        // An import window becomes the content of a subwindow in the MDI area, while a browse
        // window is a top-level window with no parent.
        if (import) {
            // Inside the main window.
            QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
            QCOMPARE(w.mdiArea()->subWindowList()[0]->widget(), window);
        } else {
            QVERIFY(window->isWindow());
            QCOMPARE(window->parentWidget(), nullptr);
            QCOMPARE(w.mdiArea()->subWindowList().size(), 0);
        }
    }

    void everyImportOrBrowseOpensAnotherWindow()
    {
        mdiFrm w;
        w.show();
        // Commands for importing and browsing make a new window each time, unlike those tested in
        // singleWindowsExistOnce. Both import windows keep their own title and kind, even after
        // the browse commands below have changed AppState.
        trigger(w, "mnu_AddImage");
        trigger(w, "mnu_AddImage");
        const auto imports = made(WindowKind::Import);
        QCOMPARE(imports.size(), 2);
        QCOMPARE(w.mdiArea()->subWindowList().size(), 2);
        for (StandIn* window : imports) {
            QVERIFY(window->isVisible());
            QCOMPARE(window->title, QStringLiteral("导入图片"));
            QCOMPARE(window->dialogKind, 3);
        }
        trigger(w, "mnu_BroText");
        trigger(w, "mnu_BroText");
        QCOMPARE(made(WindowKind::Browse).size(), 2);
        // AppState now mixes two commands: the pattern is still that of the last import, while the
        // kind is 2 from browsing text.
        QCOMPARE(AppState.DialogPattern, Image); // a browse keeps the import's patterns
        QCOMPARE(AppState.DialogKind, 2);
        QVERIFY(made(WindowKind::Import)[0]->isVisible());
    }

    void shortcutsFollowTheLevel_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("imports");
        // Ctrl+E imports images and Ctrl+K browses them. Level 2 may do both; at level 3 the
        // import item is disabled, so its shortcut opens nothing and just the browse window
        // appears.
        QTest::newRow("level 2 imports") << QStringLiteral("2") << 1;
        QTest::newRow("level 3 cannot") << QStringLiteral("3") << 0;
    }
    void shortcutsFollowTheLevel()
    {
        QFETCH(QString, level);
        QFETCH(int, imports);
        m_lib->logIn(QStringLiteral("teacher"), level);
        mdiFrm w;
        w.show();
        QApplication::setActiveWindow(&w);
        // Shortcuts of a window work while it is active, so the keys must not be sent before
        // activation is complete.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier);
        QTest::keyClick(&w, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(made(WindowKind::Import).size(), imports);
        QCOMPARE(made(WindowKind::Browse).size(), 1);
    }

    void singleWindowsExistOnce_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("inside");
        // Of these windows, just the one for users opens inside the MDI area; the rest are
        // top-level windows.
        QTest::newRow("users") << QStringLiteral("mnu_UserSetting") << int(WindowKind::Users) << true;
        QTest::newRow("settings") << QStringLiteral("mnu_Setting") << int(WindowKind::Settings) << false;
        QTest::newRow("builder") << QStringLiteral("mnu_Weave") << int(WindowKind::Build) << false;
        QTest::newRow("search") << QStringLiteral("mnu_Find") << int(WindowKind::Find) << false;
        QTest::newRow("about") << QStringLiteral("mnu_About") << int(WindowKind::About) << false;
        QTest::newRow("trash") << QStringLiteral("mnu_Trash") << int(WindowKind::Trash) << false;
    }
    void singleWindowsExistOnce()
    {
        QFETCH(QString, item);
        QFETCH(int, kind);
        QFETCH(bool, inside);
        mdiFrm w;
        w.show();
        trigger(w, item.toLatin1().constData());
        QCOMPARE(m_made.size(), 1);
        QPointer<StandIn> first = m_made[0];
        // Hiding it shows that a repeated command brings the existing window back, and does not
        // merely find it still on screen.
        first->hide();
        trigger(w, item.toLatin1().constData());
        QCOMPARE(m_made.size(), 1);
        QVERIFY(first->isVisible());
        QCOMPARE(int(first->kind), kind);
        QCOMPARE(w.mdiArea()->subWindowList().size(), inside ? 1 : 0);
        QCOMPARE(first->isWindow(), !inside);
        // The about window must also become the active one. The window system may grant that a
        // little later, hence the repeated check.
        if (kind == int(WindowKind::About))
            QTRY_VERIFY(first->isActiveWindow());
        // Once closed, the next command loads it anew.
        if (inside)
            first->parentWidget()->close();
        else
            first->close();
        // Deletion may wait for the event loop, so this polls. The pointer has to be null before
        // the next command, as that is what makes a new window necessary.
        QTRY_VERIFY(first.isNull());
        trigger(w, item.toLatin1().constData());
        // The total is 2 because the entry of the deleted first window stays in the list.
        QCOMPARE(m_made.size(), 2);
        QVERIFY(m_made[1]->isVisible());
    }

    void exitSignsOutAndEnds()
    {
        mdiFrm w;
        // Signing out clears the user name and the login flag, but this unrelated field must keep
        // its 4.
        AppState.DialogKind = 4;
        trigger(w, "mnu_Exit");
        // The scripted desktop notes the exit code and lets the program go on, which is why the
        // state after leaving can be checked here.
        QCOMPARE(m_lib->seam->exitCodes, QList<int>{0});
        QCOMPARE(m_lib->seam->opened, QStringList{QStringLiteral(LUMORA_PUBLISHER_PAGE)});
        QCOMPARE(AppState.UserName, QString());
        QVERIFY(!AppState.LoggedIn);
        QCOMPARE(AppState.DialogKind, 4);
        // The database connection has to be removed from Qt's list, not merely closed.
        QCOMPARE(QSqlDatabase::connectionNames().size(), 0);
        QCOMPARE(m_lib->seam->questions.size(), 0); // nothing is asked
        QVERIFY(m_lib->seam->started.isEmpty());
    }

    void loginAgainStartsTheProgramAnew_data()
    {
        QTest::addColumn<bool>("startSucceeds");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("started") << true << QStringList();
        // A failed start produces one message with the system's error text, but the sign-out and
        // the exit with code 0 follow all the same.
        QTest::newRow("cannot start") << false << QStringList{QStringLiteral("No such file or directory")};
    }
    void loginAgainStartsTheProgramAnew()
    {
        QFETCH(bool, startSucceeds);
        QFETCH(QStringList, messages);
        // Both values must be set before the command runs, since the start is attempted while it
        // is being handled.
        m_lib->seam->startSucceeds = startSucceeds;
        m_lib->seam->programPath = m_lib->appFolder() + QStringLiteral("lumora");
        mdiFrm w;
        trigger(w, "mnu_LoginAgain");
        // One start with one element: the program's own path and no arguments after it.
        QCOMPARE(m_lib->seam->started, QList<QStringList>{QStringList{m_lib->appFolder() + QStringLiteral("lumora")}});
        QCOMPARE(m_lib->seam->messageTexts(), messages);
        if (!messages.isEmpty()) {
            QCOMPARE(m_lib->seam->questions[0].title, MessageTitle());
            QCOMPARE(m_lib->seam->questions[0].flags, 16);
        }
        QCOMPARE(m_lib->seam->exitCodes, QList<int>{0});
        QCOMPARE(m_lib->seam->opened, QStringList{QStringLiteral(LUMORA_PUBLISHER_PAGE)});
        QCOMPARE(AppState.UserName, QString());
        QCOMPARE(QSqlDatabase::connectionNames().size(), 0);
    }

    void closingTheMainWindowDoesNotSignOut()
    {
        // Made on the heap because closing it deletes it; the guard shows when that has happened.
        auto* w = new mdiFrm;
        QPointer<mdiFrm> guard = w;
        w->show();
        trigger(*w, "mnu_AddText");
        trigger(*w, "mnu_Find");
        QPointer<StandIn> import = made(WindowKind::Import)[0];
        QPointer<StandIn> find = made(WindowKind::Find)[0];
        w->close();
        QTRY_VERIFY(guard.isNull());
        QTRY_VERIFY(import.isNull()); // children go with it
        // The search window has no parent, so it outlives the main window. cleanup() deletes it.
        QVERIFY(find && find->isVisible()); // top-level windows stay
        QCOMPARE(AppState.UserName, QStringLiteral("admin"));
        QVERIFY(AppState.LoggedIn);
        QVERIFY(m_lib->seam->opened.isEmpty());
        QVERIFY(!m_lib->seam->exited());
        // The connection is still open, in contrast to the exit command, which leaves none.
        QCOMPARE(QSqlDatabase::connectionNames().size(), 1);
    }
};

QTEST_MAIN(TestMdiFrm)
#include "test_mdiFrm.moc"
