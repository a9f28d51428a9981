/*
 * Tests the window that copies ticked library items into a new folder on the desktop and then
 * offers to show them in the demo window. Each window test sets up a TestLibrary, adds items, lets
 * a search fill the list, ticks rows and starts the build. Message boxes are answered from a queue
 * in the library's seam, so answers have to be queued before the build, in the order the messages
 * come. The result is read from the folder on disk, the recorded messages and the global
 * AppState.BuiltFolder, which carries the new folder's path to the demo.
 */
#include "ResultList.h"
#include "TestLibrary.h"
#include "frmBuild.h"
#include "frmDemo.h"
#include "modDeclare.h"
#include "modSystemFolder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

namespace {
// The base name of the built folders; later ones get 1, 2 and so on appended.
const QString Series = QStringLiteral("生成的积件文件夹");

// The marker for a file that cannot be opened keeps it apart from an empty file in a failed
// comparison.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString successText(const QString& folder)
{
    return "构造成功,积件文件夹保存在" + folder + "\r\n\r\n是否现在查看演示?";
}

// A builder that has searched every item.
QPointer<frmBuild> searchedBuilder()
{
    // Items must be in the library before this is called, since the list is filled by the search.
    // The caller deletes the window.
    QPointer<frmBuild> w = new frmBuild;
    w->controls().cmdFind->click();
    return w;
}

// Gives the row as the list is sorted now, or -1. A row number goes stale with the next sort, so
// look it up again after one.
int rowOf(const ResultList& list, const QString& folderName)
{
    for (int r = 0; r < list.rowCount(); ++r)
        if (list.text(r, ResultModel::ColFolderName) == folderName)
            return r;
    return -1;
}

frmDemo* openDemo()
{
    // Hidden windows are passed over, so a demo that was closed but not yet deleted does not count
    // as open.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* demo = qobject_cast<frmDemo*>(w); demo && demo->isVisible())
            return demo;
    return nullptr;
}
} // namespace

class TestBuild : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controls();
    void desktopFolder();
    // QtTest calls the slot ending in _data first and then runs the test of the same name once for
    // each row.
    void folderSeries_data();
    void folderSeries();
    void ticksAndTheListOrder();
    void missingStoredCopies();
    void nothingTicked();
    void copyThatFailsGoesOn();
    void dangerousFileNames();
    void safeFileName_data();
    void safeFileName();
    void handOverToTheDemo();
    void menuAndLevel();
};

void TestBuild::controls()
{
    TestLibrary lib;
    QPointer<frmBuild> w = new frmBuild;
    QCOMPARE(w->windowTitle(), QStringLiteral("积件组合"));
    // The sizes are written as the larger units divided by 15: 10215 / 15 by 5925 / 15 is 681 by
    // 395 pixels.
    QCOMPARE(w->size(), QSize(10215 / 15, 5925 / 15));
    QCOMPARE(w->controls().cmdFind->geometry(), QRect(7320 / 15, 0, 900 / 15, 300 / 15));
    QCOMPARE(w->buildButton()->text(), QStringLiteral("组合积件"));
    // The three buttons stand in one row at x = 488, 552 and 616. At 60 pixels wide they leave
    // gaps of 4.
    QCOMPARE(w->buildButton()->geometry(), QRect(8280 / 15, 0, 900 / 15, 300 / 15));
    QCOMPARE(w->controls().cmdCancel->geometry(), QRect(9240 / 15, 0, 900 / 15, 300 / 15));
    QCOMPARE(w->findChild<QPushButton*>("cmdBuild"), w->buildButton());
    QCOMPARE(w->controls().ComCondition->currentText(), QStringLiteral("文件名"));
    QCOMPARE(w->controls().ComKid->currentText(), QStringLiteral("全部"));
    // An auto-default button in a dialog can be pressed by Enter, which here would start a build.
    QVERIFY(!w->buildButton()->autoDefault());
    QCOMPARE(w->results()->rowCount(), 0);
    delete w;
}

void TestBuild::desktopFolder()
{
    TestLibrary lib;
    // The trailing slash must be gone from the result, because callers append "/" and a name
    // themselves.
    lib.seam->desktopPath = lib.path("home/Desktop/");
    QCOMPARE(DesktopFolder(), lib.path("home/Desktop"));
    QVERIFY(QDir(lib.path("home/Desktop")).exists()); // created when missing
    // With no desktop path known the answer is an empty string, not some other folder.
    lib.seam->desktopPath.clear();
    QCOMPARE(DesktopFolder(), QString());
}

// The build takes the first free name in the order base, base1, base2. With base and base2 present
// it picks base1, so a gap is filled before the series grows. A plain file blocks a name just as a
// folder does.
void TestBuild::folderSeries_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first") << QStringList() << QStringList() << Series;
    QTest::newRow("second") << QStringList({Series}) << QStringList() << Series + "1";
    QTest::newRow("gap reused") << QStringList({Series, Series + "2"}) << QStringList() << Series + "1";
    QTest::newRow("after two") << QStringList({Series, Series + "1"}) << QStringList() << Series + "2";
    QTest::newRow("file in the way") << QStringList() << QStringList({Series}) << Series + "1";
    QTest::newRow("file after folder") << QStringList({Series}) << QStringList({Series + "1"}) << Series + "2";
}

void TestBuild::folderSeries()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    TestLibrary lib;
    for (const QString& f : folders)
        QDir(lib.desktopFolder()).mkdir(f);
    for (const QString& f : files)
        lib.createFile("desktop/" + f, "someone's file");
    // addItem also stores a copy whose content is the item's file name, which is what the check on
    // the built file relies on.
    lib.addItem(3, "a.png", "/p", "a.png");
    QPointer<frmBuild> w = searchedBuilder();
    w->results()->setChecked(0, true);
    // Queued before the click, because the question is asked while the click is still being
    // handled.
    lib.seam->messageAnswers.enqueue(Msg::IdNo);
    QTest::mouseClick(w->buildButton(), Qt::LeftButton);

    const QString folder = lib.desktopFolder() + "/" + expected;
    QCOMPARE(AppState.BuiltFolder, folder);
    QCOMPARE(contentOf(folder + "/a.png"), QByteArray("a.png"));
    QCOMPARE(lib.seam->messageTexts(), QStringList({successText(folder)}));
    QCOMPARE(lib.seam->questions.last().flags, int(Msg::YesNo | Msg::Exclamation));
    // The file that blocked the name must be left as it was, neither replaced nor written to.
    for (const QString& f : files)
        QCOMPARE(contentOf(lib.desktopFolder() + "/" + f), QByteArray("someone's file"));
    QVERIFY(!openDemo()); // No shows nothing more
    delete w;
}

// Two items share the file name same.png, so the second one copied replaces the first. The test
// gives the two stored copies different contents and reads from the result which came last.
void TestBuild::ticksAndTheListOrder()
{
    TestLibrary lib;
    lib.addItem(3, "same.png", "/first", "1.png");
    lib.addItem(3, "same.png", "/second", "2.png");
    lib.addItem(3, "other.png", "/third", "3.png");
    // The copies made by addItem both contain "same.png" and could not be told apart, so they are
    // replaced.
    QFile::remove(lib.storeFolder() + "1.png");
    lib.createFile("app/Attachment/1.png", "from first");
    QFile::remove(lib.storeFolder() + "2.png");
    lib.createFile("app/Attachment/2.png", "from second");
    QPointer<frmBuild> w = searchedBuilder();
    ResultList* list = w->results();
    QCOMPARE(list->rowCount(), 3);
    // Ticks are set before the sort on purpose: they have to follow the item, not the row number.
    // /first moves from row 0 to row 2 when the order turns round.
    list->setChecked(rowOf(*list, "/first"), true);
    list->setChecked(rowOf(*list, "/second"), true);

    // The list's present order decides which copy ends up in the folder.
    list->ColumnClick(ResultModel::ColFolderName); // descending: /third, /second, /first
    lib.seam->messageAnswers.enqueue(Msg::IdNo);
    w->cmdBuild_Click();
    QCOMPARE(QDir(lib.desktopFolder() + "/" + Series).entryList(QDir::Files), QStringList({"same.png"}));
    QCOMPARE(contentOf(lib.desktopFolder() + "/" + Series + "/same.png"), QByteArray("from first"));

    // The ticks stay: the next build makes the next folder with the same items.
    list->ColumnClick(ResultModel::ColFolderName); // ascending
    QVERIFY(list->isChecked(rowOf(*list, "/first")) && list->isChecked(rowOf(*list, "/second")));
    lib.seam->messageAnswers.enqueue(Msg::IdNo);
    w->cmdBuild_Click();
    QCOMPARE(contentOf(lib.desktopFolder() + "/" + Series + "1/same.png"), QByteArray("from second"));
    QCOMPARE(AppState.BuiltFolder, lib.desktopFolder() + "/" + Series + "1");
    // One message for each build: replacing a file of the same name raises no message of its own.
    QCOMPARE(lib.seam->messageTexts().size(), 2);

    // A search refills the list unticked.
    w->controls().cmdFind->click();
    for (int r = 0; r < list->rowCount(); ++r)
        QVERIFY(!list->isChecked(r));
    delete w;
}

// The last argument, false, leaves out the stored copy, so each of the four items fails in its own
// way. The build reports each one and goes on to the next.
void TestBuild::missingStoredCopies()
{
    TestLibrary lib;
    lib.addItem(3, "lost1.png", "/p", "1.png", "admin", false);
    lib.addItem(3, "lost2.png", "/p", "2.png", "admin", false);
    lib.addItem(3, "folder.png", "/p", "3.png", "admin", false);
    QDir(lib.storeFolder()).mkdir("3.png"); // a folder is no stored copy
    // A stored name that reaches out of the store names no stored copy either.
    lib.addItem(2, "database.txt", "/p", "../Data.mdb", "admin", false);
    QPointer<frmBuild> w = searchedBuilder();
    for (int r = 0; r < 4; ++r)
        w->results()->setChecked(r, true);
    // One answer for each of the four failures, then No to the offer of the demo.
    lib.seam->messageAnswers << Msg::IdOk << Msg::IdOk << Msg::IdOk << Msg::IdOk << Msg::IdNo;
    w->cmdBuild_Click();
    const QString folder = lib.desktopFolder() + "/" + Series;
    // The item with the stored name ../Data.mdb must not cost the library its database.
    QVERIFY(QFile::exists(lib.databaseFile()));
    QCOMPARE(lib.seam->messageTexts(),
             QStringList({"附件库中不存在原文件,lost1.png文件组成积件失败失败!",
                          "附件库中不存在原文件,lost2.png文件组成积件失败失败!",
                          "附件库中不存在原文件,folder.png文件组成积件失败失败!",
                          "附件库中不存在原文件,database.txt文件组成积件失败失败!", successText(folder)}));
    QCOMPARE(lib.seam->questions.at(0).flags, int(Msg::Information));
    // Items were ticked, so the folder stays and success is reported although nothing could be
    // copied. Only a build with no ticks removes its folder again.
    QVERIFY(QDir(folder).exists());
    QVERIFY(QDir(folder).isEmpty());
    delete w;
}

void TestBuild::nothingTicked()
{
    TestLibrary lib;
    lib.addItem(3, "a.png", "/p", "a.png");
    // An existing folder of the series makes the build use name 1, so removing the wrong folder
    // would show.
    QDir(lib.desktopFolder()).mkdir(Series);
    QPointer<frmBuild> w = searchedBuilder();
    w->cmdBuild_Click();
    QCOMPARE(lib.seam->messageTexts(), QStringList({"构造失败,没有选择文件无法构造!"}));
    QCOMPARE(lib.seam->questions.last().flags, int(Msg::Information));
    // The earlier folder is still there and the one made for this build is gone.
    QCOMPARE(QDir(lib.desktopFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({Series}));
    QCOMPARE(AppState.BuiltFolder, lib.desktopFolder() + "/" + Series + "1"); // names the removed folder

    // An empty list is no different.
    QPointer<frmBuild> empty = new frmBuild;
    empty->cmdBuild_Click();
    QCOMPARE(lib.seam->messageTexts().size(), 2);
    QCOMPARE(QDir(lib.desktopFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({Series}));
    delete w;
    delete empty;
}

void TestBuild::copyThatFailsGoesOn()
{
    TestLibrary lib;
    lib.addItem(3, "good.png", "/p", "good.png");
    lib.addItem(3, "bad.png", "/p", "bad.png", "admin", false);
    // A link in the store is no stored copy: the build never reads through it.
    QVERIFY(QFile::link(lib.createFile("outside/secret", "not the library's"), lib.storeFolder() + "bad.png"));
    QPointer<frmBuild> w = searchedBuilder();
    ResultList* list = w->results();
    QCOMPARE(list->rowCount(), 2);
    list->setChecked(0, true);
    list->setChecked(1, true);
    // The first answer is for the failed item, the second for the closing question.
    lib.seam->messageAnswers << Msg::IdOk << Msg::IdNo;
    w->cmdBuild_Click();
    const QString folder = lib.desktopFolder() + "/" + Series;
    const QStringList texts = lib.seam->messageTexts();
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.at(0), QStringLiteral("附件库中不存在原文件,bad.png文件组成积件失败失败!"));
    QCOMPARE(texts.at(1), successText(folder));
    // Hidden files are listed too, so a leftover under a dotted name would also be noticed.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"good.png"}));
    delete w;
}

// The file names come from the database and may hold path parts or control characters. Each must
// end up as one plain name inside the built folder, with no failure message.
void TestBuild::dangerousFileNames()
{
    TestLibrary lib;
    // Joined to the built folder as it stands, this name would lead two levels up, out of the
    // desktop.
    lib.addItem(2, "../../escape.txt", "/p", "1.txt");
    lib.addItem(2, "sub/inner.txt", "/p", "2.txt");
    lib.addItem(2, "..", "/p", "3.txt");
    lib.addItem(2, QString("bell\aname.txt"), "/p", "4.txt");
    lib.addItem(2, "C:\\Windows\\win.ini", "/p", "5.txt");
    QPointer<frmBuild> w = searchedBuilder();
    QCOMPARE(w->results()->rowCount(), 5);
    for (int r = 0; r < 5; ++r)
        w->results()->setChecked(r, true);
    lib.seam->messageAnswers.enqueue(Msg::IdNo);
    w->cmdBuild_Click();
    const QString folder = lib.desktopFolder() + "/" + Series;
    QStringList got = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    got.sort();
    // A backslash is part of a Linux file name: that name stays whole, inside the folder.
    QStringList expected = {"escape.txt", "inner.txt", "__", "bell_name.txt", "C:\\Windows\\win.ini"};
    expected.sort();
    QCOMPARE(got, expected);
    // The stored content is the item's original name, so this shows that "__" really is the copy
    // of the item called "..".
    QCOMPARE(contentOf(folder + "/__"), QByteArray(".."));
    // Nothing was written beside the folder or above the desktop.
    QCOMPARE(QDir(lib.desktopFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({Series}));
    // These are the places the name would reach by going up two levels and one level.
    QVERIFY(!QFile::exists(lib.path("escape.txt")));
    QVERIFY(!QFile::exists(lib.path("desktop/escape.txt")));
    QCOMPARE(lib.seam->messageTexts(), QStringList({successText(folder)}));
    delete w;
}

// Only the part after the last slash counts: "a/../../b.txt" gives "b.txt", and "dir/" leaves
// nothing and gives "_". Control characters turn into "_" one by one. Dots are replaced only when
// they are the whole name, so "..hidden.txt" stays.
void TestBuild::safeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "课件.ppt" << "课件.ppt";
    QTest::newRow("dotted name") << "..hidden.txt" << "..hidden.txt";
    QTest::newRow("parent") << ".." << "__";
    QTest::newRow("current") << "." << "_";
    QTest::newRow("slash at the end") << "dir/" << "_";
    QTest::newRow("up and over") << "a/../../b.txt" << "b.txt";
    QTest::newRow("backslashes are characters") << "..\\..\\b.txt" << "..\\..\\b.txt";
    QTest::newRow("tab and newline") << "a\tb\nc" << "a_b_c";
    QTest::newRow("empty") << "" << "_";
}

void TestBuild::safeFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(SafeFileName(name), safe);
}

// Yes opens the demo, which takes the path out of AppState.BuiltFolder and clears it. The second
// build shows what happens to the path when a demo is already open.
void TestBuild::handOverToTheDemo()
{
    TestLibrary lib;
    lib.addItem(3, "a.png", "/p", "a.png");
    QPointer<frmBuild> w = searchedBuilder();
    w->results()->setChecked(0, true);
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    w->cmdBuild_Click();
    const QString folder = lib.desktopFolder() + "/" + Series;
    frmDemo* demo = openDemo();
    QVERIFY(demo);
    QCOMPARE(demo->folder(), folder);
    QVERIFY(AppState.BuiltFolder.isEmpty()); // the demo took it

    // A demo already open is only brought forward and keeps its folder.
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    w->cmdBuild_Click();
    QCOMPARE(openDemo(), demo);
    QCOMPARE(demo->folder(), folder);
    // The second build made folder 1. Nobody took its path, so it waits here for the next demo.
    QCOMPARE(AppState.BuiltFolder, folder + "1");
    // The window is deleted some time after close(), once events are handled. The pointer turns
    // null then, and waiting for it keeps this demo out of later tests.
    QPointer<frmDemo> closing = demo;
    demo->close();
    QTRY_VERIFY(closing.isNull());
    delete w;
}

void TestBuild::menuAndLevel()
{
    TestLibrary lib;
    // The login comes before the window is made, so the window works with level 3 from the start.
    lib.logIn("teacher", "3");
    lib.addItem(3, "a.png", "/p", "a.png");
    QPointer<frmBuild> w = searchedBuilder();
    w->show();
    // Row rectangles and mouse clicks need a window that is laid out and on screen.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    ResultList* list = w->results();
    QVERIFY(!list->deleteAction()->isEnabled());
    QWidget* area = list->view()->viewport();
    const QRect row = list->view()->visualRect(list->model()->index(0, 2));
    QTest::mouseClick(area, Qt::LeftButton, {}, row.center());
    QVERIFY(!list->menu()->isVisible());
    QTest::mouseClick(area, Qt::RightButton, {}, row.center());
    QVERIFY(list->menu()->isVisible());
    // An open popup menu would catch the input that follows.
    list->menu()->hide();

    // Level 3 builds like any other user.
    list->setChecked(0, true);
    lib.seam->messageAnswers.enqueue(Msg::IdNo);
    w->cmdBuild_Click();
    QCOMPARE(contentOf(lib.desktopFolder() + "/" + Series + "/a.png"), QByteArray("a.png"));
    delete w;
}

QTEST_MAIN(TestBuild)
#include "test_build.moc"
