/*
 * Tests the demo window, which lists the files of a built folder by category and shows the chosen
 * one in a document or a picture viewer. Files and settings are made first, then load() puts the
 * folder's path into AppState.BuiltFolder and opens the window, which takes the path over. Tests
 * then work the controls by object name and read the list, the chosen position and the viewers.
 * init() and cleanup() renew the folder, the scripted desktop and AppState around each test. The
 * one-window test uses frmDemo::ShowDemo() instead, whose window is not held by m_demo.
 */
#include "DemoViewers.h"
#include "ScriptedDesktop.h"
#include "frmDemo.h"
#include "modDeclare.h"
#include "modIni.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

// The demo window on a folder made by the test, with a settings file of its own.
class TestDemo : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Members are destroyed from the last to the first, so the window goes before the seam and the
    // folder it uses, in the same order as in cleanup().
    std::unique_ptr<ScopedScriptedDesktop> m_seam;
    std::unique_ptr<frmDemo> m_demo;

    QString built() const { return m_dir->filePath(QStringLiteral("built")); }
    QString file(const QString& name) const { return built() + QLatin1Char('/') + name; }
    // Truncating lets a test call this again for the same name to change a file behind the
    // window's back.
    void create(const QString& name, const QByteArray& content = "x")
    {
        QFile f(file(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // The path has to be set before the window is built. Files should exist by then too, because
    // the list is filled on loading and again when a category is clicked.
    frmDemo* load()
    {
        AppState.BuiltFolder = built();
        m_demo = std::make_unique<frmDemo>();
        m_demo->show();
        return m_demo.get();
    }
    // The controls are found by object name, case included, so renaming one in the form makes
    // these lookups return null. They also need load() to have run.
    QListWidget* f1() const { return m_demo->findChild<QListWidget*>(QStringLiteral("f1")); }
    QStringList listed() const
    {
        QStringList names;
        for (int i = 0; i < f1()->count(); ++i)
            names << f1()->item(i)->text();
        return names;
    }
    DocumentViewer* web() const { return m_demo->findChild<DocumentViewer*>(QStringLiteral("Web")); }
    PictureViewer* www() const { return m_demo->findChild<PictureViewer*>(QStringLiteral("wwW")); }
    QTimer* timer() const { return m_demo->findChild<QTimer*>(QStringLiteral("Timer1")); }
    // Radio buttons, check boxes and push buttons share this base class. The click is handled
    // before the call returns, so results can be checked on the next line.
    void click(const char* name) { m_demo->findChild<QAbstractButton*>(QString::fromLatin1(name))->click(); }
    // Fires the timer's signal by name, because QTimer keeps it private to emit. This saves the
    // wait of 50 seconds and works even while the timer is stopped.
    void tick() { QVERIFY(QMetaObject::invokeMethod(timer(), "timeout")); }
    QString shownText() const { return web()->textView()->toPlainText(); }

private Q_SLOTS:
    void init()
    {
        // AppState is global, so a path left by an earlier test would otherwise be taken by the
        // next window.
        AppState = AppStateRecord();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("app")));
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("built")));
        // The seam must be in place before a test writes settings or opens the window, since it
        // tells them where the application folder is.
        m_seam = std::make_unique<ScopedScriptedDesktop>();
        (*m_seam)->appPath = m_dir->filePath(QStringLiteral("app"));
    }
    void cleanup()
    {
        // The window goes first because it may still have files of the folder open or use the
        // seam.
        m_demo.reset();
        m_seam.reset();
        m_dir.reset();
        AppState = AppStateRecord();
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Fra") << "Fra" << "积件演示";
        QTest::newRow("Opt1") << "Opt1" << "文件夹";
        QTest::newRow("Opt2") << "Opt2" << "文本";
        QTest::newRow("Opt3") << "Opt3" << "图片";
        QTest::newRow("Opt4") << "Opt4" << "动画,视频";
        QTest::newRow("Opt5") << "Opt5" << "音频";
        QTest::newRow("Opt6") << "Opt6" << "Office软件";
        QTest::newRow("chk") << "chk" << "自动演示";
        QTest::newRow("cmdBefore") << "cmdBefore" << "上一个";
        QTest::newRow("cmdAfter") << "cmdAfter" << "下一个";
        QTest::newRow("cmdClose") << "cmdClose" << "关闭";
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        load();
        QCOMPARE(m_demo->windowTitle(), QStringLiteral("积件演示"));
        QWidget* control = m_demo->findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));
        // A group box carries its caption as a title and is no button, so it has to be asked
        // separately.
        if (auto* box = qobject_cast<QGroupBox*>(control))
            QCOMPARE(box->title(), caption);
        else
            QCOMPARE(qobject_cast<QAbstractButton*>(control)->text(), caption);
    }

    void loadTakesTheBuiltFolder()
    {
        create(QStringLiteral("b.txt"));
        create(QStringLiteral("A.png"));
        create(QStringLiteral("c.DOC"));
        create(QStringLiteral("README"));
        create(QStringLiteral(".hidden.txt"));
        // A folder whose name matches a text file must not be listed; nor may the pipe below,
        // which would block whoever opens it for reading.
        QVERIFY(QDir(built()).mkdir(QStringLiteral("sub.txt")));
        QCOMPARE(::mkfifo(QFile::encodeName(file(QStringLiteral("pipe.txt"))).constData(), 0600), 0);

        load();
        QCOMPARE(AppState.BuiltFolder, QString());
        QCOMPARE(m_demo->folder(), built());
        // Sorted without regard to case: A.png comes before b.txt, and README last. README has no
        // dot and is still listed under "*.*".
        QCOMPARE(listed(), (QStringList{"A.png", "b.txt", "c.DOC", "README"}));
        QCOMPARE(m_demo->patternList(), QStringLiteral("*.*"));
        // -1 means that no entry is chosen; loading a folder shows nothing by itself.
        QCOMPARE(m_demo->chosenPosition(), -1);
        QVERIFY(m_demo->findChild<QRadioButton*>(QStringLiteral("Opt1"))->isChecked());
        QVERIFY(!m_demo->findChild<QCheckBox*>(QStringLiteral("chk"))->isChecked());
        QVERIFY(!timer()->isActive());
        QVERIFY(web()->isVisible());
        QVERIFY(!www()->isVisible());
        QCOMPARE(web()->view(), DemoView::Empty);
    }

    // Each row names the category button, its settings key, the patterns and the files they should
    // find among the eight made below. The folder category has no key and lists the lot.
    void categoryLists_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("patterns");
        QTest::addColumn<QStringList>("expected");
        const QString none;
        QTest::newRow("文件夹") << 1 << none << "*.*"
                             << QStringList{"a.TXT", "b.log", "c.png", "d.GIF", "e.mp3", "f.avi", "g.doc", "h1.txt"};
        // Case does not matter, so a.TXT and b.log match. "?" stands for exactly one character,
        // which leaves out h1.txt.
        QTest::newRow("文本") << 2 << "txtText" << "?.txt;*.LOG" << QStringList{"a.TXT", "b.log"};
        // Spaces around a pattern are ignored when matching.
        QTest::newRow("图片") << 3 << "txtImage" << " *.png ; *.gif" << QStringList{"c.png", "d.GIF"};
        QTest::newRow("动画,视频") << 4 << "txtMedia" << "*.exe;*.avi" << QStringList{"f.avi"};
        QTest::newRow("音频") << 5 << "txtSound" << "*.Mdi;*.mp3;*.mav" << QStringList{"e.mp3"};
        QTest::newRow("Office软件") << 6 << "txtOffice" << "*.doc;*.xls" << QStringList{"g.doc"};
    }
    void categoryLists()
    {
        QFETCH(int, option);
        QFETCH(QString, key);
        QFETCH(QString, patterns);
        QFETCH(QStringList, expected);
        for (const QString& name : {"a.TXT", "b.log", "c.png", "d.GIF", "e.mp3", "f.avi", "g.doc", "h1.txt"})
            create(name);
        // The other categories get a pattern that matches nothing, so reading the wrong key would
        // give an empty list. For the folder category this holds for all five keys, which shows
        // that it does not use them.
        for (const QString& k : {"txtText", "txtImage", "txtMedia", "txtSound", "txtOffice"})
            WriteIniValue(k, k == key ? patterns : QStringLiteral("*.nothing"));
        load();
        click("Opt3"); // start from another category, so that every row switches viewers
        // Pictures go by way of Opt1 so that the last click really changes the viewer. The other
        // categories are clicked twice, and the second click must change nothing.
        click(qPrintable(QStringLiteral("Opt%1").arg(option == 3 ? 1 : option)));
        click(qPrintable(QStringLiteral("Opt%1").arg(option)));

        QCOMPARE(listed(), expected);
        // Only the outer spaces are removed from the shown patterns: " *.png ; *.gif" becomes
        // "*.png ; *.gif".
        QCOMPARE(m_demo->patternList(), option == 1 ? QStringLiteral("*.*") : patterns.trimmed());
        QCOMPARE(m_demo->chosenPosition(), -1);
        QCOMPARE(web()->isVisible(), option != 3);
        QCOMPARE(www()->isVisible(), option == 3);
    }

    void patternsAreReadAtEachClick()
    {
        create(QStringLiteral("a.txt"));
        create(QStringLiteral("b.log"));
        WriteIniValue(QStringLiteral("txtText"), QStringLiteral("*.txt"));
        load();
        click("Opt2");
        QCOMPARE(listed(), QStringList{"a.txt"});
        WriteIniValue(QStringLiteral("txtText"), QStringLiteral("*.log"));
        // Changing the setting alone leaves the list as it is.
        QCOMPARE(listed(), QStringList{"a.txt"});
        // Opt2 is already checked, so the list has to be refilled on the click and not only on a
        // change of state.
        click("Opt2");
        QCOMPARE(listed(), QStringList{"b.log"});
    }

    void emptyCategory_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::newRow("matches nothing") << "*.wav";
        // An empty setting has to give an empty list, not fall back to listing the whole folder.
        QTest::newRow("empty in the settings") << "";
    }
    void emptyCategory()
    {
        QFETCH(QString, setting);
        create(QStringLiteral("a.txt"), "first");
        WriteIniValue(QStringLiteral("txtSound"), setting);
        load();
        // Shows that the list held a file before, so the 0 below comes from the category.
        QCOMPARE(f1()->count(), 1);
        click("Opt5");
        QCOMPARE(f1()->count(), 0);
        // With nothing listed, stepping either way and the automatic step must leave the position
        // at -1 and open no file.
        click("cmdAfter");
        click("cmdBefore");
        click("chk");
        tick();
        QCOMPARE(m_demo->chosenPosition(), -1);
        QCOMPARE(web()->view(), DemoView::Empty);
        QCOMPARE(web()->currentPath(), QString());
    }

    void pictureCategoryUsesThePictureViewer()
    {
        // A real picture is needed here, because the viewer has to decode it; the one-byte files
        // of create() would not do.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(file(QStringLiteral("pic.png"))));
        create(QStringLiteral("note.txt"), "hello");
        WriteIniValue(QStringLiteral("txtImage"), QStringLiteral("*.png"));
        WriteIniValue(QStringLiteral("txtText"), QStringLiteral("*.txt"));
        load();

        click("Opt3");
        click("cmdAfter");
        QCOMPARE(www()->view(), DemoView::Picture);
        QCOMPARE(www()->currentPath(), file(QStringLiteral("pic.png")));
        // The document viewer must not have received the picture as well while hidden.
        QCOMPARE(web()->currentPath(), QString());
        QVERIFY(!web()->isVisible());

        // Another category brings the document viewer back; the picture stays where it was.
        click("Opt2");
        QVERIFY(web()->isVisible());
        QVERIFY(!www()->isVisible());
        QCOMPARE(www()->currentPath(), file(QStringLiteral("pic.png")));
        click("cmdAfter");
        QCOMPARE(web()->view(), DemoView::Text);
        QCOMPARE(shownText(), QStringLiteral("hello"));

        // In the folder category a picture goes to the document viewer.
        click("Opt1");
        QCOMPARE(listed(), (QStringList{"note.txt", "pic.png"}));
        // Choosing a row from code shows the file just as a click does.
        f1()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
        QCOMPARE(web()->view(), DemoView::Picture);
        QCOMPARE(web()->currentPath(), file(QStringLiteral("pic.png")));
        QVERIFY(web()->picture()->hasPicture());
        QVERIFY(!www()->isVisible());
    }

    void stepping()
    {
        create(QStringLiteral("1.txt"), "one");
        create(QStringLiteral("2.txt"), "two");
        create(QStringLiteral("3.txt"), "three");
        load();

        // With nothing chosen there is no previous entry, so the position stays at -1; the next
        // button goes from -1 to the first entry.
        click("cmdBefore");
        QCOMPARE(m_demo->chosenPosition(), -1);
        QCOMPARE(web()->currentPath(), QString());

        click("cmdAfter");
        QCOMPARE(m_demo->chosenPosition(), 0);
        QCOMPARE(shownText(), QStringLiteral("one"));

        // Nothing happens before the first entry: the file is not shown again.
        create(QStringLiteral("1.txt"), "one, changed");
        click("cmdBefore");
        QCOMPARE(m_demo->chosenPosition(), 0);
        QCOMPARE(shownText(), QStringLiteral("one"));

        click("cmdAfter");
        click("cmdAfter");
        QCOMPARE(m_demo->chosenPosition(), 2);
        QCOMPARE(shownText(), QStringLiteral("three"));

        create(QStringLiteral("3.txt"), "three, changed");
        click("cmdAfter");
        QCOMPARE(m_demo->chosenPosition(), 2);
        QCOMPARE(shownText(), QStringLiteral("three"));

        click("cmdBefore");
        QCOMPARE(m_demo->chosenPosition(), 1);
        QCOMPARE(shownText(), QStringLiteral("two"));

        // A click on the empty part of the list keeps the chosen entry.
        QTest::mouseClick(f1()->viewport(), Qt::LeftButton, {}, QPoint(5, f1()->viewport()->height() - 3));
        QCOMPARE(m_demo->chosenPosition(), 1);
        // In many lists a click with Ctrl takes the selection off an entry; here the entry has to
        // stay chosen.
        QTest::mouseClick(f1()->viewport(), Qt::LeftButton, Qt::ControlModifier, f1()->visualItemRect(f1()->item(1)).center());
        QCOMPARE(m_demo->chosenPosition(), 1);
        QCOMPARE(shownText(), QStringLiteral("two"));
        // A click on another entry chooses and shows it.
        QTest::mouseClick(f1()->viewport(), Qt::LeftButton, {}, f1()->visualItemRect(f1()->item(2)).center());
        QCOMPARE(m_demo->chosenPosition(), 2);
        // The changed text proves that the file was read again when it was chosen, not kept from
        // before.
        QCOMPARE(shownText(), QStringLiteral("three, changed"));
        QTest::mouseClick(f1()->viewport(), Qt::LeftButton, {}, f1()->visualItemRect(f1()->item(1)).center());
        QCOMPARE(m_demo->chosenPosition(), 1);

        // The arrow keys choose and show like a click.
        f1()->setFocus();
        QTest::keyClick(f1(), Qt::Key_Up);
        QCOMPARE(m_demo->chosenPosition(), 0);
        QCOMPARE(shownText(), QStringLiteral("one, changed"));
        QCOMPARE(web()->currentPath(), file(QStringLiteral("1.txt")));
    }

    // A click on the file that is already chosen shows it again: a changed file is read anew, a
    // finished video starts over.
    void clickingTheChosenFileShowsItAgain()
    {
        create(QStringLiteral("1.txt"), "one");
        create(QStringLiteral("2.txt"), "two");
        load();
        // Looks up the entry's rectangle at each call, so it stays right if the list is scrolled.
        const auto clickEntry = [&](int row) {
            QTest::mouseClick(f1()->viewport(), Qt::LeftButton, {}, f1()->visualItemRect(f1()->item(row)).center());
        };
        clickEntry(1);
        QCOMPARE(shownText(), QStringLiteral("two"));
        create(QStringLiteral("2.txt"), "two, changed");
        clickEntry(1);
        QCOMPARE(m_demo->chosenPosition(), 1);
        QCOMPARE(shownText(), QStringLiteral("two, changed"));
        create(QStringLiteral("1.txt"), "one, changed");
        clickEntry(0);
        QCOMPARE(shownText(), QStringLiteral("one, changed"));
    }

    // Each tick works like the next button. The files a, b and c give positions 0, 1 and 2, after
    // which the position stays at 2.
    void automaticMode()
    {
        create(QStringLiteral("a.txt"), "a");
        create(QStringLiteral("b.txt"), "b");
        create(QStringLiteral("c.log"), "c");
        // Limits the text category to c.log, so switching to it later gives a list that differs
        // from the folder's.
        WriteIniValue(QStringLiteral("txtText"), QStringLiteral("*.log"));
        load();
        auto* chk = m_demo->findChild<QCheckBox*>(QStringLiteral("chk"));

        chk->click();
        QVERIFY(timer()->isActive());
        QCOMPARE(timer()->interval(), 50000);
        QVERIFY(!timer()->isSingleShot());
        QCOMPARE(m_demo->chosenPosition(), -1); // the first step waits for the timer

        tick();
        QCOMPARE(m_demo->chosenPosition(), 0);
        QCOMPARE(shownText(), QStringLiteral("a"));
        tick();
        tick();
        QCOMPARE(shownText(), QStringLiteral("c"));
        // The show stays on the last file and the timer goes on.
        tick();
        QCOMPARE(m_demo->chosenPosition(), 2);
        QVERIFY(timer()->isActive());

        // A new category refills the list; the next tick takes its first entry.
        click("Opt2");
        QCOMPARE(m_demo->chosenPosition(), -1);
        tick();
        QCOMPARE(m_demo->chosenPosition(), 0);
        QCOMPARE(web()->currentPath(), file(QStringLiteral("c.log")));

        chk->click();
        // Stopping matters as much as the interval: a running timer with interval 0 would fire
        // again and again.
        QVERIFY(!timer()->isActive());
        QCOMPARE(timer()->interval(), 0);

        chk->click();
        QVERIFY(timer()->isActive());
        QCOMPARE(timer()->interval(), 50000);

        // The automatic mode is on at this point, so closing has to stop the timer as well as hide
        // the window.
        click("cmdClose");
        QVERIFY(!m_demo->isVisible());
        QVERIFY(!timer()->isActive());
    }

    void layoutKeepsListLeftViewerRightPanelBottom()
    {
        load();
        m_demo->resize(900, 700);
        QTRY_COMPARE(m_demo->size(), QSize(900, 700));
        // Lets pending layout work finish before positions are read.
        QCoreApplication::processEvents();
        auto* panel = m_demo->findChild<QWidget*>(QStringLiteral("Picture1"));
        const QRect list = f1()->geometry();
        // geometry() is relative to the direct parent, so the viewer's corner is converted to
        // window coordinates before it is compared with the window's edges.
        const QRect viewer(web()->mapTo(m_demo.get(), QPoint(0, 0)), web()->size());
        // The panel keeps its height of 73 pixels at the bottom: it starts at 700 - 73 = 627, and
        // the list above is 627 high.
        QCOMPARE(panel->geometry(), QRect(0, 700 - 73, 900, 73));
        QCOMPARE(f1()->mapTo(m_demo.get(), QPoint(0, 0)), QPoint(0, 0));
        QCOMPARE(list.height(), 700 - 73);
        QVERIFY(viewer.left() >= list.width());
        // QRect's right() is left + width - 1, so the last column of a 900 pixel window is 899.
        // The same goes for bottom().
        QCOMPARE(viewer.right(), 900 - 1); // inside the window, up to its right edge
        QCOMPARE(viewer.bottom(), panel->y() - 1);
    }

    void showDemoKeepsOneWindow()
    {
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("second")));
        const QString second = m_dir->filePath(QStringLiteral("second"));
        create(QStringLiteral("a.txt"));

        AppState.BuiltFolder = built();
        // The pointer turns null when the window is deleted, which is how the test sees the end of
        // a window it does not own.
        QPointer<frmDemo> first = frmDemo::ShowDemo();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QVERIFY(first->isWindow());
        QCOMPARE(first->parentWidget(), nullptr);
        QCOMPARE(first->folder(), built());
        QCOMPARE(AppState.BuiltFolder, QString());

        // While it is open, a new request only raises it; the newer folder waits.
        AppState.BuiltFolder = second;
        // Moves the window away from its starting state, so a window that was rebuilt or reset
        // would be noticed below.
        first->findChild<QRadioButton*>(QStringLiteral("Opt2"))->click();
        first->findChild<QCheckBox*>(QStringLiteral("chk"))->click();
        QCOMPARE(frmDemo::ShowDemo(), first.data());
        QCOMPARE(first->folder(), built());
        // The waiting path is not lost: the next window that is created takes it.
        QCOMPARE(AppState.BuiltFolder, second);

        // Brought forward from the task bar too, keeping what it shows.
        first->setWindowState(first->windowState() | Qt::WindowMinimized);
        QVERIFY(first->isMinimized());
        QCOMPARE(frmDemo::ShowDemo(), first.data());
        QVERIFY(!first->isMinimized());
        QVERIFY(first->isVisible());
        QCOMPARE(first->category(), 2);
        QVERIFY(first->findChild<QCheckBox*>(QStringLiteral("chk"))->isChecked());

        first->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
        // Deletion follows once events are handled. Asking for a new window before that could
        // still find the old one.
        QTRY_VERIFY(!first);

        QPointer<frmDemo> again = frmDemo::ShowDemo();
        QCOMPARE(again->folder(), second);
        QCOMPARE(AppState.BuiltFolder, QString());
        // The new window starts from the defaults and takes nothing over from the closed one.
        QCOMPARE(again->category(), 1);
        QVERIFY(!again->findChild<QCheckBox*>(QStringLiteral("chk"))->isChecked());
        QCOMPARE(again->chosenPosition(), -1);
        // cleanup() only destroys m_demo, so this window has to be closed and gone before the test
        // ends.
        again->close();
        QTRY_VERIFY(!again);
    }
};

QTEST_MAIN(TestDemo)
#include "test_demo.moc"
