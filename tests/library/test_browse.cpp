/*
 * Drives the browse window over a small library of known items and checks what its folder list and
 * result list show. A test sets up the library, then opens the window through the shared AppState,
 * which carries the title and the kind. Choosing a folder entry fills the result list with the
 * items of that kind whose folder matches the entry's key. Messages are answered from a queue that
 * a test fills before it triggers a deletion. The library is declared before the window, and the
 * window is discarded first.
 */
#include "ItemSearch.h"
#include "ResultList.h"
#include "TestLibrary.h"
#include "frmBrowse.h"
#include "modDeclare.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

namespace {
// One row of the folder list: the caption on screen and the folder pattern kept under
// Qt::UserRole. Both are compared, because two folders can share a caption.
struct Entry
{
    QString text;
    QString key;
    bool operator==(const Entry& o) const { return text == o.text && key == o.key; }
};

QList<Entry> entries(const frmBrowse& w)
{
    QList<Entry> list;
    for (int i = 0; i < w.folderList()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = w.folderList()->topLevelItem(i);
        list.append({item->text(0), item->data(0, Qt::UserRole).toString()});
    }
    return list;
}

// Sorted, so a test does not depend on the row order; the expected lists must be written in sorted
// order too.
QStringList names(const ResultList& list)
{
    QStringList texts;
    for (int r = 0; r < list.rowCount(); ++r)
        texts << list.text(r);
    texts.sort();
    return texts;
}

// A browse window as the main window's command opens it.
QPointer<frmBrowse> openBrowse(const QString& title, int kind)
{
    // Both values must be set before the constructor runs, since the new window takes its title
    // and kind from them. The QPointer does not own the window: the caller deletes or closes it,
    // and the pointer then becomes null.
    AppState.DialogTitle = title;
    AppState.DialogKind = kind;
    return new frmBrowse;
}

// Finds the entry by key, not by caption, since captions can repeat. It calls the handler
// directly, so the window need not be shown.
void clickEntry(frmBrowse& w, const QString& key)
{
    QTreeWidget* list = w.folderList();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->data(0, Qt::UserRole).toString() == key) {
            // The entry is made current before the handler runs, as it would be after a real
            // click.
            list->setCurrentItem(list->topLevelItem(i));
            w.List_Click();
            return;
        }
    // QFAIL returns from this helper only: the test is marked as failed, but its remaining lines
    // still run.
    QFAIL(qPrintable("no entry " + key));
}

// Items of several kinds and folders, some stored by a Windows installation.
void fillLibrary(TestLibrary& lib)
{
    // Five items of kind 3, each in its own folder, and one of kind 2 that shares a folder with
    // a.png. The folders b_c and bxc differ only where the underscore acts as a wildcard.
    lib.addItem(3, "a.png", "/home/t/课件", "a.png");
    lib.addItem(3, "b.png", "D:\\资料\\课件", "b.png");
    lib.addItem(3, "c.png", "C:", "c.png");
    lib.addItem(3, "d.png", "/media/b_c", "d.png");
    lib.addItem(3, "e.png", "/media/bxc", "e.png");
    lib.addItem(2, "notes.txt", "/home/t/课件", "notes.txt");
}
} // namespace

class TestBrowse : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsCaptionsKindAndControls();
    void folderListShowsLastSegments();
    void entryListsItsFolderByLikePattern();
    void kindWithoutItems();
    void deleteRefreshesTheChosenFolder();
    void windowsKeepTheirOwnLists();
    void resizeFollowsTheWindow();
    void arrowKeysChooseAFolder();
};

// Keyboard only: the arrow keys choose a folder entry and list its items.
void TestBrowse::arrowKeysChooseAFolder()
{
    TestLibrary lib;
    fillLibrary(lib);
    QPointer<frmBrowse> w = openBrowse("浏览图片", 3);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->folderList()->setFocus();
    // Down and then Up ends on the first entry, whether or not an entry was current at the start.
    QTest::keyClick(w->folderList(), Qt::Key_Down);
    QTest::keyClick(w->folderList(), Qt::Key_Up);
    QCOMPARE(w->folderList()->currentItem()->text(0), QStringLiteral("全部文件夹"));
    QCOMPARE(names(*w->results()), QStringList({"a.png", "b.png", "c.png", "d.png", "e.png"}));
    delete w;
}

void TestBrowse::loadsCaptionsKindAndControls()
{
    TestLibrary lib;
    // Stands in for the main window and must exist before the browse window is opened, because
    // loading that window finds it by object name and adds the edition tag to its title.
    QWidget other;
    other.setObjectName("mdiFrm");
    other.setWindowTitle("Lumora");
    QPointer<frmBrowse> w = openBrowse("浏览图片", 3);
    QCOMPARE(other.windowTitle(), "Lumora-" + EditionTag());
    QCOMPARE(w->windowTitle(), QStringLiteral("浏览图片"));
    QCOMPARE(w->kind(), 3);
    QCOMPARE(w->results()->property("Tag").toString(), QStringLiteral("3"));
    QCOMPARE(w->findChild<QLabel*>("lbl")->text(), QStringLiteral("浏览对应的文件夹"));
    QVERIFY(w->findChild<QTreeWidget*>("List"));
    QVERIFY(w->findChild<QTreeView*>("lvw"));
    QCOMPARE(w->results()->rowCount(), 0); // nothing is chosen for the user
    QVERIFY(w->isWindow());
    // Reading the hand-over once: a later change does not reach an open window.
    AppState.DialogKind = 2;
    QCOMPARE(w->kind(), 3);
    delete w;
}

void TestBrowse::folderListShowsLastSegments()
{
    TestLibrary lib;
    fillLibrary(lib);
    QPointer<frmBrowse> w = openBrowse("浏览图片", 3);
    QList<Entry> got = entries(*w);
    QVERIFY(!got.isEmpty());
    // The entry for all folders comes first and has the key "*"; the order of the others is left
    // open.
    QCOMPARE(got.takeFirst(), (Entry{"全部文件夹", "*"}));
    QList<Entry> expected = {{"课件", "/home/t/课件"}, {"课件", "D:\\资料\\课件"}, {"C:", "C:"},
                             {"b_c", "/media/b_c"}, {"bxc", "/media/bxc"}};
    // The equal size together with the search for each expected entry rules out extra and repeated
    // entries.
    QCOMPARE(got.size(), expected.size());
    for (const Entry& e : expected)
        QVERIFY2(got.contains(e), qPrintable(e.key));
    delete w;

    // Covers a network path with backslashes, and the root, which gives itself and not an empty
    // caption.
    QCOMPARE(LastFolderSegment("\\\\server\\share\\课件"), QStringLiteral("课件"));
    QCOMPARE(LastFolderSegment("/"), QStringLiteral("/"));
}

void TestBrowse::entryListsItsFolderByLikePattern()
{
    TestLibrary lib;
    fillLibrary(lib);
    QPointer<frmBrowse> w = openBrowse("浏览图片", 3);
    clickEntry(*w, "*");
    QCOMPARE(names(*w->results()), QStringList({"a.png", "b.png", "c.png", "d.png", "e.png"}));
    clickEntry(*w, "/home/t/课件");
    QCOMPARE(names(*w->results()), QStringList({"a.png"})); // notes.txt is of another kind
    clickEntry(*w, "D:\\资料\\课件");
    QCOMPARE(names(*w->results()), QStringList({"b.png"}));
    clickEntry(*w, "C:");
    QCOMPARE(names(*w->results()), QStringList({"c.png"}));
    // The path is a LIKE pattern: its underscore matches any one character.
    clickEntry(*w, "/media/b_c");
    // The pattern b_c also matches bxc, so two items are listed; the pattern bxc below has no
    // wildcard and finds just its own.
    QCOMPARE(names(*w->results()), QStringList({"d.png", "e.png"}));
    clickEntry(*w, "/media/bxc");
    QCOMPARE(names(*w->results()), QStringList({"e.png"}));

    // A real click on an entry runs the same handler.
    w->resize(700, 400);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTreeWidget* list = w->folderList();
    // The rectangle is in viewport coordinates, so the click has to go to the viewport and not to
    // the tree widget.
    const QRect first = list->visualItemRect(list->topLevelItem(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(w->results()->rowCount(), 5);
    delete w;
}

void TestBrowse::kindWithoutItems()
{
    TestLibrary lib;
    fillLibrary(lib);
    QPointer<frmBrowse> w = openBrowse("浏览音频", 5);
    // No item has kind 5, so just the entry for all folders is left, and choosing it gives an
    // empty list.
    QCOMPARE(entries(*w), QList<Entry>({{"全部文件夹", "*"}}));
    clickEntry(*w, "*");
    QCOMPARE(w->results()->rowCount(), 0);
    delete w;
}

void TestBrowse::deleteRefreshesTheChosenFolder()
{
    TestLibrary lib;
    fillLibrary(lib);
    QPointer<frmBrowse> w = openBrowse("浏览图片", 3);
    clickEntry(*w, "/home/t/课件");
    ResultList* list = w->results();
    list->selectRow(0);
    // The answer has to be queued before the trigger, because the question is asked while the
    // action runs.
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    list->deleteAction()->trigger();
    // The messages arrive in this order: the question with the item's name, then the report of
    // success.
    QCOMPARE(lib.seam->messageTexts(), QStringList({"您确定要删除a.png?", "删除成功!"}));
    QCOMPARE(list->rowCount(), 0);
    QVERIFY(!QFile::exists(lib.storeFolder() + "a.png"));
    // The folder entry stays until a new window reads the folders again.
    QVERIFY(entries(*w).contains(Entry{"课件", "/home/t/课件"}));
    clickEntry(*w, "*");
    QCOMPARE(names(*list), QStringList({"b.png", "c.png", "d.png", "e.png"}));
    delete w;
}

void TestBrowse::windowsKeepTheirOwnLists()
{
    TestLibrary lib;
    fillLibrary(lib);
    QPointer<frmBrowse> pictures = openBrowse("浏览图片", 3);
    QPointer<frmBrowse> texts = openBrowse("浏览文本", 2);
    QCOMPARE(entries(*texts), QList<Entry>({{"全部文件夹", "*"}, {"课件", "/home/t/课件"}}));
    // Five folders plus the entry for all of them.
    QCOMPARE(entries(*pictures).size(), 6);
    clickEntry(*pictures, "*");
    clickEntry(*texts, "*");
    QCOMPARE(names(*texts->results()), QStringList({"notes.txt"}));

    texts->results()->selectRow(0);
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    texts->results()->deleteAction()->trigger();
    QCOMPARE(texts->results()->rowCount(), 0);
    QCOMPARE(pictures->results()->rowCount(), 5); // the other window is not refreshed
    // The later window's load tagged the earlier one; its own caption has no tag.
    QCOMPARE(pictures->windowTitle(), "浏览图片-" + EditionTag());
    QCOMPARE(texts->windowTitle(), QStringLiteral("浏览文本"));
    delete pictures;
    delete texts;
}

void TestBrowse::resizeFollowsTheWindow()
{
    TestLibrary lib;
    QPointer<frmBrowse> w = openBrowse("浏览图片", 3);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->resize(900, 600);
    // Polled, since the layout may follow the resize later. The integer divisions give 600 - 16 -
    // 10 = 574.
    QTRY_COMPARE(w->folderList()->height(), 600 - 240 / 15 - 150 / 15);
    QCOMPARE(w->results()->height(), w->folderList()->height());
    // Works out as 900 - 128 - 10 = 762.
    QCOMPARE(w->results()->width(), 900 - 1920 / 15 - 150 / 15);
    const QSize before = w->results()->size();
    // By the same sums the result list would be 100 - 138 = -38 wide and 20 - 26 = -6 high, so the
    // old size has to be kept.
    w->resize(100, 20); // too small: the sizes stay
    QTRY_COMPARE(w->width(), 100);
    QCOMPARE(w->results()->size(), before);
    // Closing replaces the delete used in the other tests. The check is polled because the window
    // may be destroyed only once events are processed.
    w->close();
    QTRY_VERIFY(w.isNull()); // a closed window is discarded
}

// Real widgets are created here, so the tests need a full QApplication.
QTEST_MAIN(TestBrowse)
#include "test_browse.moc"
