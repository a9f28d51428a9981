/*
 * Checks how a window's place, size and column widths are kept between runs. BringOnScreen and the
 * placement text are tested as plain functions with tables of values; the other tests go through
 * the settings file, two of them with real windows that restore themselves through
 * RememberPlacement. The file lies in a temporary folder made anew for each test, and its keys
 * join the window's object name with AppState.UserName, so init() prepares both the folder and the
 * user before a window is built.
 */
#include "ScriptedDesktop.h"
#include "TestFiles.h"
#include "WindowPlacement.h"
#include "modDeclare.h"
#include "modIni.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QProcess>
#include <QScreen>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// A window of the search window's name with a list of three columns.
struct ListWindow
{
    QWidget window;
    QTreeView* view;
    QStandardItemModel model{0, 3};

    ListWindow()
    {
        // The name becomes part of the settings key, so it is set before RememberPlacement is
        // called.
        window.setObjectName(QStringLiteral("frmFind"));
        view = new QTreeView(&window);
        view->setModel(&model);
        (new QVBoxLayout(&window))->addWidget(view);
        // This size remains when nothing is stored for the user; a stored placement replaces it.
        window.resize(320, 200);
        RememberPlacement(&window, view->header());
    }
};
} // namespace

class TestWindowPlacement : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScopedScriptedDesktop> m_seam;

    // Lies in the folder that init() gives the scripted desktop as appPath, so it is the file the
    // settings functions write.
    QString iniFile() const { return m_dir->filePath(QStringLiteral("UserDefault.ini")); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_seam = std::make_unique<ScopedScriptedDesktop>();
        (*m_seam)->appPath = m_dir->path() + QLatin1Char('/');
        AppState.UserName = QStringLiteral("张老师");
    }
    void cleanup()
    {
        AppState.UserName.clear();
        // The scripted desktop goes before the folder its appPath points into.
        m_seam.reset();
        m_dir.reset();
    }

    void bringOnScreen_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QRect>("expected");
        // A null rectangle in the expected column means that the place must come back unchanged.
        const QRect same;
        QTest::newRow("on the screen") << QRect(100, 100, 400, 300) << same;
        // Reaches from x 1700 to 2100 and so crosses the border between the two areas at 1920.
        QTest::newRow("partly off, title bar reachable") << QRect(1700, 50, 400, 300) << same;
        QTest::newRow("on the second screen") << QRect(2000, 100, 400, 300) << same;
        // The right area ends at 1920 + 960 = 2880, so a width of 400 puts the left edge at 2480.
        QTest::newRow("right of every screen") << QRect(4000, 100, 400, 300) << QRect(2480, 100, 400, 300);
        QTest::newRow("above the screen") << QRect(100, -500, 400, 300) << QRect(100, 0, 400, 300);
        // The right area is 768 high, so a height of 300 puts the top at 468; x is kept.
        QTest::newRow("below the second screen") << QRect(2000, 1500, 400, 300) << QRect(2000, 468, 400, 300);
        // Too large in both directions: the size is cut to that of the first area and the window
        // starts at its corner.
        QTest::newRow("larger than the screen") << QRect(-3000, -3000, 3000, 2000) << QRect(0, 0, 1920, 1040);
    }
    void bringOnScreen()
    {
        QFETCH(QRect, rect);
        QFETCH(QRect, expected);
        // A 1920 x 1040 desktop and a 1000 x 768 one to its right.
        const QList<QRect> areas{QRect(0, 0, 1920, 1040), QRect(1920, 0, 960, 768)};
        QCOMPARE(BringOnScreen(rect, areas), expected.isNull() ? rect : expected);
    }

    void placementText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("maximized");
        // The order in the text is x, y, width, height, with an optional fifth part "max".
        QTest::newRow("plain") << "10,20,300,200" << true << QRect(10, 20, 300, 200) << false;
        QTest::newRow("maximised") << "-8,-8,1200,800,max" << true << QRect(-8, -8, 1200, 800) << true;
        QTest::newRow("blanks") << " 1, 2, 3, 4 " << true << QRect(1, 2, 3, 4) << false;
        QTest::newRow("empty") << "" << false << QRect() << false;
        QTest::newRow("no size") << "10,20,0,200" << false << QRect() << false;
        QTest::newRow("words") << "left,top,300,200" << false << QRect() << false;
        // Five parts are accepted only when the last one is the word for maximised.
        QTest::newRow("too many") << "1,2,3,4,5" << false << QRect() << false;
    }
    void placementText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QRect, rect);
        QFETCH(bool, maximized);
        const auto parsed = ParsePlacement(text);
        QCOMPARE(parsed.has_value(), valid);
        // A refused text leaves no value to look into, so the checks below would read an empty
        // optional.
        if (!valid)
            return;
        QCOMPARE(parsed->rect, rect);
        QCOMPARE(parsed->maximized, maximized);
        // Writing the parsed value out and reading it again must give the same rectangle.
        QCOMPARE(ParsePlacement(PlacementText(*parsed))->rect, rect);
    }

    // Closed at one place and size, the window opens there again in the next run, for the same
    // user only, with its column widths.
    void rememberedPerUserAcrossRuns()
    {
        QFile::remove(iniFile());
        {
            // The block stands for one run of the program: the window is closed and destroyed
            // before the file is looked at.
            ListWindow w;
            w.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w.window));
            w.window.setGeometry(50, 60, 400, 300);
            w.view->header()->resizeSection(0, 150);
            w.window.close();
        }
        // Raw bytes are compared, so the section line and the UTF-8 key are checked as they lie on
        // disk.
        const QByteArray ini = ReadFileBytes(iniFile());
        QVERIFY2(ini.contains("[WindowPlacement]\n"), ini.constData());
        QVERIFY2(ini.contains("frmFind.张老师=50,60,400,300\n"), ini.constData());
        QVERIFY2(ini.contains("frmFind.张老师.columns=150,"), ini.constData());
        // The program's own section is untouched.
        QCOMPARE(ReadIniEntry(QStringLiteral("frmFind.张老师")), std::nullopt);

        {
            ListWindow again;
            again.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&again.window));
            QCOMPARE(again.window.geometry(), QRect(50, 60, 400, 300));
            QCOMPARE(again.view->header()->sectionSize(0), 150);
        }
        // The second user has no entries, so the window keeps the size from ListWindow and its
        // first column the default width.
        AppState.UserName = QStringLiteral("li");
        {
            ListWindow other;
            other.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&other.window));
            QCOMPARE(other.window.size(), QSize(320, 200));
            QVERIFY(other.view->header()->sectionSize(0) != 150);
        }
    }

    void placeOffEveryScreenComesBack()
    {
        WriteIniSectionValue(QStringLiteral("WindowPlacement"), QStringLiteral("frmFind.张老师"),
                             QStringLiteral("9000,7000,400,300"));
        ListWindow w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The stored size fits the screen, so the window is moved without being made smaller.
        QVERIFY(screen.contains(w.window.geometry()));
        QCOMPARE(w.window.size(), QSize(400, 300));
    }

    // Other programs read the section as any INI section.
    void readableByConfigparser()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        // Puts an entry into the program's own section too, so that the script has to find both
        // sections in one file.
        WriteIniValue(QStringLiteral("txtText"), QStringLiteral("*.txt"));
        WriteIniSectionValue(QStringLiteral("WindowPlacement"), QStringLiteral("frmFind.张老师"),
                             QStringLiteral("1,2,300,200"));
        QProcess p;
        // The utf-8-sig encoding reads the file with or without a byte order mark. configparser
        // lowers the case of keys both when it reads and when it looks up, so the mixed-case key
        // is found.
        p.start(python, {QStringLiteral("-c"),
                         QStringLiteral("import configparser,sys\n"
                                        "c=configparser.ConfigParser()\n"
                                        "c.read(sys.argv[1],encoding='utf-8-sig')\n"
                                        "sys.stdout.write(c['WindowPlacement']['frmFind.张老师']+'|'+"
                                        "c['UserDefault']['txtText'])"),
                         iniFile()});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("1,2,300,200|*.txt"));
    }
};

QTEST_MAIN(TestWindowPlacement)
#include "test_windowplacement.moc"
