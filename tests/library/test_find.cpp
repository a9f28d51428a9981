/*
 * Drives the search window through its own controls and compares the names it lists with those
 * expected. Each test builds its TestLibrary before the window, and the tests that search first
 * fill it with the same six items. A search takes the condition, the text and the kind from three
 * inputs and puts its rows into the window's ResultList, whose delete command in turn runs the
 * search again. The questions the window asks are recorded in the library's seam, which also
 * supplies the queued answers.
 */
#include "ContentIndexer.h"
#include "ResultList.h"
#include "TestFiles.h"
#include "clsCurrentDb.h"
#include "TestLibrary.h"
#include "frmFind.h"
#include "modDeclare.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {
// Sorts the names because these tests are about which items are found, not in what order the list
// shows them. The sort is the plain QStringList one, so capitals come before small letters:
// "Movie.MP4" stands before "notes.txt".
QStringList names(const ResultList& list)
{
    QStringList texts;
    for (int r = 0; r < list.rowCount(); ++r)
        texts << list.text(r);
    texts.sort();
    return texts;
}

// Types into the combo boxes with setEditText instead of choosing an entry, so a test can also
// pass texts that are in neither list. The search itself starts only with the click at the end,
// after all three inputs are set.
void search(frmFind& w, const QString& condition, const QString& content, const QString& kind)
{
    w.controls().ComCondition->setEditText(condition);
    w.controls().txtContent->setText(content);
    w.controls().ComKid->setEditText(kind);
    QTest::mouseClick(w.controls().cmdFind, Qt::LeftButton);
}

// The items are picked so that the searches can tell cases apart: "zhang" and "Zhang" differ only
// in case, one name holds both kinds of quotation mark, one a percent sign and one an underscore.
// Two items share kind 3 and two share kind 6, so a search by kind alone can return more than one
// row.
void fillLibrary(TestLibrary& lib)
{
    lib.addItem(3, "photo_1.png", "/p", "1.png", "admin");
    lib.addItem(2, "notes.txt", "/d", "2.txt", "李老师");
    lib.addItem(6, "O'Brien \"draft\".doc", "/d", "3.doc", "zhang");
    lib.addItem(3, "100%.jpg", "/p", "4.jpg", "Zhang");
    lib.addItem(4, "Movie.MP4", "/v", "5.mp4", "admin");
    lib.addItem(6, "课程表.xls", "/d", "6.xls", "李老师");
}

const QStringList All = {"100%.jpg", "Movie.MP4", "O'Brien \"draft\".doc", "notes.txt", "photo_1.png", "课程表.xls"};
} // namespace

class TestFind : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensEmptyWithItsControls();
    void searchConditions_data();
    void searchConditions();
    void conditionChosenFromTheList();
    void deleteSearchesAgainWithCurrentInputs();
    void searchesTheDocumentsText();
    void resizeAndCancel();
    void enterInTheSearchTextSearches();
};

void TestFind::enterInTheSearchTextSearches()
{
    TestLibrary lib;
    fillLibrary(lib);
    QPointer<frmFind> w = new frmFind;
    w->controls().txtContent->setText(QStringLiteral("课程"));
    // Setting the text must not search by itself; otherwise the check after the Return key would
    // prove nothing.
    QCOMPARE(w->results()->rowCount(), 0);
    QTest::keyClick(w->controls().txtContent, Qt::Key_Return);
    QCOMPARE(names(*w->results()), QStringList({"课程表.xls"}));
    delete w;
}

void TestFind::opensEmptyWithItsControls()
{
    TestLibrary lib;
    fillLibrary(lib);
    QPointer<frmFind> w = new frmFind;
    QCOMPARE(w->windowTitle(), QStringLiteral("积件查找"));
    // The divisions are exact and give a window of 681 by 395 pixels.
    QCOMPARE(w->size(), QSize(10215 / 15, 5925 / 15));
    const SearchPanel& c = w->controls();
    // The box starts with a text that is not one of its own entries: the list holds only the two
    // conditions checked below. Code that looks the current text up in the list finds nothing at
    // the start.
    QCOMPARE(c.ComCondition->currentText(), QStringLiteral("文件名"));
    QCOMPARE(c.ComCondition->count(), 2);
    QCOMPARE(c.ComCondition->itemText(0), QStringLiteral("用户名"));
    QCOMPARE(c.ComCondition->itemText(1), QStringLiteral("文件内容"));
    QCOMPARE(c.ComKid->currentText(), QStringLiteral("全部"));
    QStringList kinds;
    for (int i = 0; i < c.ComKid->count(); ++i)
        kinds << c.ComKid->itemText(i);
    QCOMPARE(kinds, QStringList({"全部", "文件夹", "文本", "图片", "动画,视频", "音频", "Office软件"}));
    QVERIFY(c.txtContent->text().isEmpty());
    QCOMPARE(w->findChild<QLabel*>("lbl0")->text(), QStringLiteral("查找的内容"));
    QCOMPARE(w->findChild<QLabel*>("lbl1")->text(), QStringLiteral("含有"));
    QCOMPARE(w->findChild<QLabel*>("lbl2")->text(), QStringLiteral("类型"));
    QCOMPARE(w->findChild<QPushButton*>("cmdFind")->text(), QStringLiteral("查找"));
    QCOMPARE(w->findChild<QPushButton*>("cmdCancel")->text(), QStringLiteral("取消"));
    // This gives x 520, y 0, width 60 and height 20; the list below it stands at 8, 24 and
    // measures 545 by 361.
    QCOMPARE(c.cmdFind->geometry(), QRect(7800 / 15, 0, 900 / 15, 300 / 15));
    QCOMPARE(w->results()->geometry(), QRect(120 / 15, 360 / 15, 8175 / 15, 5415 / 15));
    // Enter and Esc start nothing.
    QVERIFY(!c.cmdFind->isDefault() && !c.cmdFind->autoDefault() && !c.cmdCancel->autoDefault());
    QCOMPARE(w->results()->rowCount(), 0); // no search before the first click
    delete w;
}

// Each row gives the three inputs and the names they must find. A row's list may stand in any
// order, since searchConditions sorts it before comparing.
void TestFind::searchConditions_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("found");

    QTest::newRow("empty name, all kinds") << "文件名" << "" << "全部" << All;
    QTest::newRow("empty user name") << "用户名" << "" << "全部" << All;
    // Kind 3 alone would leave only the .jpg. The .doc has kind 6 and is still expected, which
    // shows that a search by user drops the kind; it also shows that "zhang" finds "Zhang".
    QTest::newRow("user ignores the kind") << "用户名" << "zhang" << "图片"
                                           << QStringList({"100%.jpg", "O'Brien \"draft\".doc"});
    QTest::newRow("part of a Chinese user name") << "用户名" << "老师" << "全部"
                                                 << QStringList({"notes.txt", "课程表.xls"});
    QTest::newRow("name within a kind") << "文件名" << "o" << "图片" << QStringList({"photo_1.png"});
    QTest::newRow("kind entry only") << "文件名" << "" << "Office软件"
                                     << QStringList({"O'Brien \"draft\".doc", "课程表.xls"});
    QTest::newRow("kind entry 动画,视频") << "文件名" << "" << "动画,视频" << QStringList({"Movie.MP4"});
    // A kind counts only when it matches an entry exactly, case included. Any other text narrows
    // nothing, so all six items come back instead of none.
    QTest::newRow("kind typed in other case") << "文件名" << "" << "office软件" << All;
    QTest::newRow("kind typed unknown") << "文件名" << "" << "随便" << All;
    // An unknown condition, or an empty one, is treated as a search by file name.
    QTest::newRow("condition typed other text") << "随便" << "notes" << "全部" << QStringList({"notes.txt"});
    QTest::newRow("condition empty") << "" << "notes" << "全部" << QStringList({"notes.txt"});
    // The trailing space makes this an unknown condition, so "zhang" is looked for in the file
    // names and found in none. If the text were trimmed, the user search would return two items.
    QTest::newRow("condition with a space") << "用户名 " << "zhang" << "全部" << QStringList();
    QTest::newRow("letter case of the name") << "文件名" << "movie.mp4" << "全部" << QStringList({"Movie.MP4"});
    QTest::newRow("apostrophe") << "文件名" << "'" << "全部" << QStringList({"O'Brien \"draft\".doc"});
    QTest::newRow("double quote") << "文件名" << "\"draft\"" << "全部" << QStringList({"O'Brien \"draft\".doc"});
    // The content works as a pattern: an underscore stands for any one character, so it fits every
    // name that is not empty, and not just "photo_1.png".
    QTest::newRow("underscore is one character") << "文件名" << "_" << "全部" << All;
    QTest::newRow("underscore within a text") << "文件名" << "o_1" << "全部" << QStringList({"photo_1.png"});
    // No name contains the three characters "0%g" in a row. "100%.jpg" is found because the
    // percent sign stands for the text between a 0 and a later g.
    QTest::newRow("percent is any text") << "文件名" << "0%g" << "全部" << QStringList({"100%.jpg"});
    QTest::newRow("Chinese part") << "文件名" << "课程" << "全部" << QStringList({"课程表.xls"});
    QTest::newRow("nothing found") << "文件名" << "nothing" << "全部" << QStringList();
}

void TestFind::searchConditions()
{
    QFETCH(QString, condition);
    QFETCH(QString, content);
    QFETCH(QString, kind);
    QFETCH(QStringList, found);
    TestLibrary lib;
    fillLibrary(lib);
    QPointer<frmFind> w = new frmFind;
    search(*w, condition, content, kind);
    QStringList expected = found;
    expected.sort();
    QCOMPARE(names(*w->results()), expected);
    QVERIFY(lib.seam->messageTexts().isEmpty()); // an empty result is no failure
    delete w;
}

void TestFind::conditionChosenFromTheList()
{
    TestLibrary lib;
    fillLibrary(lib);
    QPointer<frmFind> w = new frmFind;
    QComboBox* condition = w->controls().ComCondition;
    condition->setCurrentIndex(0);
    QCOMPARE(condition->currentText(), QStringLiteral("用户名"));
    // Once another condition is chosen the list offers no way back to the file name; it has to be
    // typed.
    QCOMPARE(condition->findText("文件名"), -1);
    w->controls().txtContent->setText("admin");
    w->controls().cmdFind->click();
    QCOMPARE(names(*w->results()), QStringList({"Movie.MP4", "photo_1.png"}));

    // Typing into a box adds nothing to its list and completes nothing.
    QComboBox* kind = w->controls().ComKid;
    // "Off" is the beginning of the entry "Office软件", so a completer would extend it, and an
    // editable QComboBox adds typed text to its list on Return by default. The text must stay
    // "Off" and the count must stay 7.
    kind->lineEdit()->clear();
    QTest::keyClicks(kind->lineEdit(), "Off");
    QTest::keyClick(kind->lineEdit(), Qt::Key_Return);
    QCOMPARE(kind->currentText(), QStringLiteral("Off"));
    QCOMPARE(kind->count(), 7);
    delete w;
}

void TestFind::deleteSearchesAgainWithCurrentInputs()
{
    TestLibrary lib;
    fillLibrary(lib);
    QPointer<frmFind> w = new frmFind;
    search(*w, "文件名", "o", "全部");
    ResultList* list = w->results();
    // The letter o, in either case, is in "photo_1.png", "notes.txt", "Movie.MP4" and the O'Brien
    // name.
    QCOMPARE(list->rowCount(), 4);
    // The inputs change after the search; the refresh uses them as they are now.
    w->controls().txtContent->setText("");
    w->controls().ComKid->setEditText("Office软件");
    int row = -1;
    // Of the two Office names only the O'Brien one contains an o, so that is the row found here.
    // "课程表.xls" is not listed yet; that it appears after the delete proves that a new search ran
    // with the changed inputs.
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->text(r) == "课程表.xls" || list->text(r) == "O'Brien \"draft\".doc")
            row = r;
    QVERIFY(row >= 0);
    const QString gone = list->text(row);
    list->selectRow(row);
    // The answer has to be queued before the action is triggered, because the question is asked
    // within trigger().
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    list->deleteAction()->trigger();
    QCOMPARE(lib.seam->messageTexts(), QStringList({"您确定要删除" + gone + "?", "删除成功!"}));
    QStringList office = {"O'Brien \"draft\".doc", "课程表.xls"};
    office.removeAll(gone);
    QCOMPARE(names(*list), office);
    delete w;
}

void TestFind::resizeAndCancel()
{
    TestLibrary lib;
    QPointer<frmFind> w = new frmFind;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->resize(800, 500);
    // Integer division gives margins of 6 and 26, so the list must become 794 by 474. The check is
    // repeated for a while because the resize may reach the list only through later events.
    QTRY_COMPARE(w->results()->size(), QSize(800 - 100 / 15, 500 - 400 / 15));
    QTest::mouseClick(w->controls().cmdCancel, Qt::LeftButton);
    // The QPointer turns null when the window is destroyed, so this test needs no delete of its
    // own.
    QTRY_VERIFY(w.isNull()); // closing discards the window with its inputs and results
}

void TestFind::searchesTheDocumentsText()
{
    TestLibrary lib;
    fillLibrary(lib);
    // Overwrites two stored copies before the indexing run, which has to come before any search by
    // content. Only the text file yields text, hence the count of 1: the false spreadsheet is
    // passed over without stopping the run.
    QVERIFY(WriteFileBytes(lib.storeFolder() + "2.txt", "本课学习光合作用。 Unit 3: plants make food from light."));
    QVERIFY(WriteFileBytes(lib.storeFolder() + "6.xls", "not a spreadsheet"));
    QCOMPARE(ContentIndexer(CurrentDb(), lib.storeFolder()).run().withText, 1);

    QPointer<frmFind> w = new frmFind;
    QComboBox* condition = w->controls().ComCondition;
    condition->setCurrentIndex(1);
    QCOMPARE(condition->currentText(), QStringLiteral("文件内容"));
    // Three ways to ask for the same document: a part of a Chinese sentence, a quoted phrase in
    // other letter case, and two words in the reverse of their order in the text.
    for (const QString& words : {QStringLiteral("光合"), QStringLiteral("\"unit 3\""), QStringLiteral("LIGHT plants")}) {
        w->controls().txtContent->setText(words);
        w->controls().cmdFind->click();
        QCOMPARE(names(*w->results()), QStringList{"notes.txt"});
    }
    // The tooltip shows where the words stand.
    const QModelIndex cell = w->results()->model()->index(0, ResultModel::ColFolderName);
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(),
             QStringLiteral("/d\n本课学习光合作用。 Unit 3: plants make food from light."));
    // The kind narrows it as in the search by file name.
    w->controls().ComKid->setEditText("Office软件");
    // "notes.txt" has kind 2, so the Office entry leaves nothing although the words still match.
    w->controls().cmdFind->click();
    QCOMPARE(w->results()->rowCount(), 0);

    // Back to the file name: the tooltips are the texts again.
    condition->setEditText("文件名");
    w->controls().txtContent->setText("notes");
    w->controls().ComKid->setEditText("全部");
    w->controls().cmdFind->click();
    QCOMPARE(w->results()->model()->index(0, ResultModel::ColFolderName).data(Qt::ToolTipRole).toString(),
             QStringLiteral("/d"));
    delete w;
}

// The window needs a QApplication, which QTEST_MAIN creates. The moc file is included because the
// class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestFind)
#include "test_find.moc"
