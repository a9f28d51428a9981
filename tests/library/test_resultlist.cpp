/*
 * Tests the list of library items: how it is filled, sorted and keyed, and how its open, save and
 * delete commands treat the database and the store. A typical test adds rows and stored copies
 * with addItem, fills the list from a query, selects a row and triggers an action. The library's
 * seam records the questions asked and the files opened, and hands out queued answers, so answers
 * must be queued before the action that asks. After a delete the list calls RefreshResults, which
 * a test sets to refill the list or to count the calls.
 */
#include "ItemActions.h"
#include "LibraryQueries.h"
#include "ResultList.h"
#include "TestFiles.h"
#include "TestInput.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDir>
#include <QSignalSpy>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <QTreeView>

namespace {
// Returns a marker for a file that cannot be opened, so that a comparison tells a missing file
// from an empty one.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Reads the column in the order the rows are shown, so a comparison checks the sorting as well as
// the texts.
QStringList column(const ResultList& list, int col)
{
    QStringList texts;
    for (int r = 0; r < list.rowCount(); ++r)
        texts << list.text(r, col);
    return texts;
}

// Asks the model for every row's icon, as a view that draws all rows would.
void drawAllIcons(const ResultList& list)
{
    for (int r = 0; r < list.rowCount(); ++r)
        list.model()->data(list.model()->index(r, 0), Qt::DecorationRole);
}

// Asks the database and not the list, so a delete can be checked even when the list was not
// refilled.
int itemCount(const QString& saveFileName)
{
    return LibraryQueries::ItemsBySaveFileName(CurrentDb(), saveFileName)->RecordCount();
}
} // namespace

class TestResultList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columnsAndModel();
    void fillKeepsFirstOfEachKey();
    void iconsAreFetchedOncePerPathAcrossRefills();
    void sortingSequence();
    void sortedModeSurvivesRefills();
    void dateTextIsZeroPadded_data();
    void dateTextIsZeroPadded();
    void dateColumnSortsChronologically();
    void openCommand();
    void saveCopyMissingOrCancelled();
    void saveCopyOverExistingFile_data();
    void saveCopyOverExistingFile();
    void saveCopyThatFailsKeepsExistingFile();
    void deleteCommand();
    void deleteNeverReachesOutsideTheStore();
    void deleteRefusesPathOutsideStore();
    void deleteStatementErrorIsShown();
    void deleteRowWithoutStoredName();
    void deleteRowAnotherWorkstationRemoved();
    void deleteMovesIntoTheTrash();
    void deleteAfterAnotherWorkstationReplacedTheItem();
    void openAndSaveNeverReachOutsideTheStore();
    void sortingIgnoresLetterCase();
    void sortingFollowsChineseCollation();
    void levelRule_data();
    void levelRule();
    void menuIsRaisedOnlyWithRows();
    void keyboardReachesTheCommands();
    void largeListFillsQuickly();
    void streamedFillListsWhatTheRowSetLists();
};

void TestResultList::columnsAndModel()
{
    TestLibrary lib;
    ResultList list;
    // The tester checks the model's consistency each time the model signals a change, and a fault
    // fails the running test. It is declared after the list and is therefore destroyed before the
    // model it watches.
    QAbstractItemModelTester tester(list.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(list.headerTexts(), QStringList({"文件名", "调用时的文件夹", "操作人", "日期"}));
    // Integer division: 2440 / 15 gives 162.
    QCOMPARE(list.view()->columnWidth(0), 2440 / 15);
    // The date column is at least as wide as a whole date and time.
    QVERIFY(list.view()->columnWidth(3) >=
            list.view()->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-22 12:05:43")));
    QCOMPARE(list.menu()->title(), QStringLiteral("o"));
    QCOMPARE(list.openAction()->objectName(), QStringLiteral("mnuFileOpen"));
    QCOMPARE(list.openAction()->text(), QStringLiteral("打开"));
    QCOMPARE(list.saveAction()->objectName(), QStringLiteral("mnuFileSave"));
    QCOMPARE(list.saveAction()->text(), QStringLiteral("另存为"));
    QCOMPARE(list.deleteAction()->objectName(), QStringLiteral("mnuDel"));
    QCOMPARE(list.deleteAction()->text(), QStringLiteral("删除"));
    QCOMPARE(list.menu()->actions(), QList<QAction*>({list.openAction(), list.saveAction(), list.deleteAction()}));
    QCOMPARE(list.openAction()->icon().availableSizes().value(0), QSize(16, 16));
    // Without check boxes there is no check state.
    list.AddResultItem("/s/a", "a", "f", "u", "d");
    QVERIFY(!list.model()->data(list.model()->index(0, 0), Qt::CheckStateRole).isValid());

    // The builder's list: check boxes, unticked when added, kept by sorting.
    ResultList ticked(nullptr, true);
    QAbstractItemModelTester tester2(ticked.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    ticked.AddResultItem("/s/b", "b", "", "", "");
    ticked.AddResultItem("/s/a", "a", "", "", "");
    QCOMPARE(ticked.model()->data(ticked.model()->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(ticked.model()->flags(ticked.model()->index(0, 0)).testFlag(Qt::ItemIsUserCheckable));
    // Ticks "b" while it is in row 0. After the two sorts "b" stands in row 1, and the tick must
    // have moved with it instead of staying at the row number.
    ticked.setChecked(0, true);
    ticked.ColumnClick(0); // descending: b, a
    ticked.ColumnClick(0); // ascending: a, b
    QCOMPARE(column(ticked, 0), QStringList({"a", "b"}));
    QVERIFY(!ticked.isChecked(0));
    QVERIFY(ticked.isChecked(1));
}

void TestResultList::fillKeepsFirstOfEachKey()
{
    TestLibrary lib;
    lib.addItem(3, "first.png", "/pics", "0001.png");
    lib.addItem(3, "second.png", "/other", "0001.png"); // same stored name: same key
    lib.addItem(2, "notes.txt", "/docs", "0002.txt", "李老师");
    ResultList list;
    QAbstractItemModelTester tester(list.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Three rows are read but two share a stored name. The key is the store folder plus the stored
    // name, so the second of them is dropped and the first keeps its texts.
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(list.key(0), lib.storeFolder() + "0001.png");
    QCOMPARE(list.text(0), QStringLiteral("first.png"));
    QCOMPARE(list.text(0, ResultModel::ColFolderName), QStringLiteral("/pics"));
    QCOMPARE(list.text(1), QStringLiteral("notes.txt"));
    QCOMPARE(list.text(1, ResultModel::ColUser), QStringLiteral("李老师"));
    // The time part is optional because a date at midnight is shown without one.
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d( \\d\\d:\\d\\d:\\d\\d)?$")
                .match(list.text(1, ResultModel::ColDate))
                .hasMatch());

    // AddResultItem on a listed key changes nothing; a refill replaces every row.
    list.AddResultItem(lib.storeFolder() + "0001.png", "changed", "x", "y", "z");
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(list.text(0), QStringLiteral("first.png"));
    // The user is matched by part of the name: "李" finds "李老师". The row of the earlier fill must
    // be gone.
    list.FillResults(LibraryQueries::ItemsByUser(CurrentDb(), "李"));
    QCOMPARE(column(list, 0), QStringList({"notes.txt"}));
    list.FillResults(LibraryQueries::ItemsByUser(CurrentDb(), "nobody"));
    QCOMPARE(list.rowCount(), 0);
}

void TestResultList::iconsAreFetchedOncePerPathAcrossRefills()
{
    TestLibrary lib;
    lib.addItem(3, "a.png", "/p", "a.png");
    lib.addItem(3, "b.png", "/p", "b.png");
    lib.addItem(2, "c.txt", "/q", "c.txt");
    ResultList list;
    list.resize(600, 400);
    list.show();
    // Three rounds of refilling, asking for all icons and repainting give each path many chances
    // to be fetched again, yet one fetch per path is allowed in total.
    for (int round = 0; round < 3; ++round) {
        list.FillResults(LibraryQueries::AllItems(CurrentDb()));
        drawAllIcons(list);
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.view()->viewport()->repaint();
    }
    // Leaves only c.txt in the list. Its icon must come from the cache, and the icons of the two
    // rows that dropped out must stay there.
    list.FillResults(LibraryQueries::ItemsInFolder(CurrentDb(), "/q", 2));
    drawAllIcons(list);
    QCOMPARE(lib.seam->iconQueries.size(), 3);
    for (const QString& name : {"a.png", "b.png", "c.txt"})
        QCOMPARE(lib.seam->iconQueries.value(lib.storeFolder() + name), 1);
    QCOMPARE(list.iconCache().size(), 3); // icons of rows no longer listed stay
    QVERIFY(!list.model()->data(list.model()->index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());

    // Another window has its own cache and asks again.
    ResultList other;
    other.FillResults(LibraryQueries::ItemsInFolder(CurrentDb(), "/q", 2));
    drawAllIcons(other);
    QCOMPARE(lib.seam->iconQueries.value(lib.storeFolder() + "c.txt"), 2);
}

// The direction alternates with each click, whichever column is clicked: the first click sorts
// descending, the second ascending, the third descending again. Going to another column does not
// start over, so every expectation here depends on the number of clicks before it.
void TestResultList::sortingSequence()
{
    TestLibrary lib;
    ResultList list;
    QAbstractItemModelTester tester(list.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    list.AddResultItem("/s/1", "b.txt", "F2", "u", "2006-03-07 10:00:00");
    list.AddResultItem("/s/2", "c.txt", "F1", "u", "2006-03-09 10:00:00");
    list.AddResultItem("/s/3", "a.txt", "F3", "u", "2006-03-08 10:00:00");
    QVERIFY(!list.Sorted());

    list.ColumnClick(ResultModel::ColDate);
    QCOMPARE(list.headerTexts(), QStringList({"文件名", "调用时的文件夹", "操作人", "日期▼"}));
    QCOMPARE(column(list, 0), QStringList({"c.txt", "a.txt", "b.txt"}));
    // Sorted() stands for a mode that a descending click switches on and an ascending click
    // switches off. After the next click it is false although the rows are in order.
    QVERIFY(list.Sorted());
    QCOMPARE(list.SortOrder(), Qt::DescendingOrder);

    list.ColumnClick(ResultModel::ColFileName);
    QCOMPARE(list.headerTexts(), QStringList({"文件名▲", "调用时的文件夹", "操作人", "日期"}));
    QCOMPARE(column(list, 0), QStringList({"a.txt", "b.txt", "c.txt"}));
    QVERIFY(!list.Sorted());
    QCOMPARE(list.SortKey(), 0);

    list.ColumnClick(ResultModel::ColFolderName);
    QCOMPARE(list.headerTexts(), QStringList({"文件名", "调用时的文件夹▼", "操作人", "日期"}));
    QCOMPARE(column(list, ResultModel::ColFolderName), QStringList({"F3", "F2", "F1"}));

    // The same column again: the clicks alternate, and the old mark goes.
    list.ColumnClick(ResultModel::ColFolderName);
    QCOMPARE(list.headerTexts(), QStringList({"文件名", "调用时的文件夹▲", "操作人", "日期"}));
    QCOMPARE(column(list, ResultModel::ColFolderName), QStringList({"F1", "F2", "F3"}));

    // A click on the header itself runs the same rule.
    QHeaderView* header = list.view()->header();
    list.resize(600, 300);
    list.show();
    // The header has its final geometry only once the window is exposed, and the click position is
    // computed from it.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    // This is the fifth click of the sequence, so the direction is descending again.
    QCOMPARE(list.headerTexts(), QStringList({"文件名", "调用时的文件夹", "操作人▼", "日期"}));
}

void TestResultList::sortedModeSurvivesRefills()
{
    TestLibrary lib;
    lib.addItem(3, "b.png", "/p", "1.png");
    lib.addItem(3, "c.png", "/p", "2.png");
    lib.addItem(3, "a.png", "/p", "3.png");
    ResultList list;
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    QCOMPARE(column(list, 0), QStringList({"b.png", "c.png", "a.png"})); // the query's order

    list.ColumnClick(0); // ▼ and sorted mode on
    // With the sorted mode on, a refill sorts its rows by the last clicked column and direction
    // instead of keeping the query's order.
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    QCOMPARE(column(list, 0), QStringList({"c.png", "b.png", "a.png"}));
    // A single added row goes to its sorted place too: in descending order "bb.png" belongs
    // between "c.png" and "b.png", not at the end.
    list.AddResultItem("/s/x", "bb.png", "", "", "");
    QCOMPARE(column(list, 0), QStringList({"c.png", "bb.png", "b.png", "a.png"}));

    list.ColumnClick(0); // ▲ and sorted mode off: refills keep the query's order
    QCOMPARE(list.headerTexts().value(0), QStringLiteral("文件名▲"));
    // The header still shows the ascending mark here, but the mode is off, so the refill comes in
    // the order b, c, a of the query.
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    QCOMPARE(column(list, 0), QStringList({"b.png", "c.png", "a.png"}));
}

void TestResultList::dateTextIsZeroPadded_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("date and time") << QVariant(QDateTime(QDate(2006, 9, 5), QTime(8, 3, 1))) << "2006-09-05 08:03:01";
    QTest::newRow("stored text") << QVariant("2006-10-01 14:05:09") << "2006-10-01 14:05:09";
    // A time of exactly midnight is left out, whether the value is a QDateTime or the stored text
    // further down.
    QTest::newRow("midnight") << QVariant(QDateTime(QDate(2006, 9, 5), QTime(0, 0))) << "2006-09-05";
    QTest::newRow("date only") << QVariant(QDate(2006, 1, 2)) << "2006-01-02";
    QTest::newRow("iso with T") << QVariant("2006-10-01T04:05:09") << "2006-10-01 04:05:09";
    QTest::newRow("null") << QVariant() << "";
    // Text that cannot be read as a date is passed through unchanged instead of becoming empty.
    // The same holds for 30 February below: it looks like a date but names no real day.
    QTest::newRow("not a date") << QVariant("gestern") << "gestern";
    QTest::newRow("stored midnight") << QVariant("2006-10-01 00:00:00") << "2006-10-01";
    QTest::newRow("stored, impossible day") << QVariant("2006-02-30 10:00:00") << "2006-02-30 10:00:00";
}

void TestResultList::dateTextIsZeroPadded()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(ItemDateText(value), text);
}

void TestResultList::dateColumnSortsChronologically()
{
    TestLibrary lib;
    ResultList list;
    // The dates run from a one-digit month to two-digit months: 30 September, 2 October and 1
    // November. The rows are added out of order, so the two clicks must really sort them.
    list.AddResultItem("/s/oct", "oct", "", "", ItemDateText(QDateTime(QDate(2006, 10, 2), QTime(9, 0))));
    list.AddResultItem("/s/sep", "sep", "", "", ItemDateText(QDateTime(QDate(2006, 9, 30), QTime(9, 0))));
    list.AddResultItem("/s/nov", "nov", "", "", ItemDateText(QDateTime(QDate(2006, 11, 1), QTime(9, 0))));
    list.ColumnClick(ResultModel::ColDate); // ▼
    list.ColumnClick(ResultModel::ColDate); // ▲
    QCOMPARE(column(list, 0), QStringList({"sep", "oct", "nov"}));
}

void TestResultList::openCommand()
{
    TestLibrary lib;
    // Rows 0 to 3 are a normal copy, a row without a file, a row whose name belongs to a folder,
    // and a copy whose name begins with a dot. Only the first may be opened.
    lib.addItem(3, "here.png", "/p", "here.png");
    lib.addItem(3, "gone.png", "/p", "gone.png", "admin", false);
    lib.addItem(3, "dir.png", "/p", "dir.png", "admin", false);
    lib.addItem(3, "hidden.png", "/p", ".hidden.png");
    QDir(lib.storeFolder()).mkdir("dir.png");
    ResultList list;
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));

    list.openAction()->trigger(); // nothing selected: nothing happens
    QVERIFY(lib.seam->questions.isEmpty());
    QVERIFY(lib.seam->opened.isEmpty());

    list.selectRow(0);
    list.openAction()->trigger();
    QCOMPARE(lib.seam->opened, QStringList({lib.storeFolder() + "here.png"}));
    // Each of the three other rows must give the message about the missing file, so the seam still
    // holds just the one opened path.
    for (int row = 1; row <= 3; ++row) {
        list.selectRow(row);
        list.openAction()->trigger();
    }
    QCOMPARE(lib.seam->opened.size(), 1);
    QCOMPARE(lib.seam->messageTexts(), QStringList(3, "附件库中不存在原文件,打开失败!"));
    QCOMPARE(lib.seam->questions.last().flags, int(Msg::Information));
    QCOMPARE(lib.seam->questions.last().title, MessageTitle());
}

void TestResultList::saveCopyMissingOrCancelled()
{
    TestLibrary lib;
    lib.addItem(3, "gone.png", "/p", "gone.png", "admin", false);
    lib.addItem(3, "here.png", "/p", "here.png");
    ResultList list;
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));

    list.selectRow(0);
    list.saveAction()->trigger();
    // The stored copy is checked before the user is asked for a target, so a missing copy gives
    // one message and no save dialog.
    QCOMPARE(lib.seam->questions.size(), 1); // no dialog
    QCOMPARE(lib.seam->questions.at(0).kind, QStringLiteral("message"));
    QCOMPARE(lib.seam->questions.at(0).text, QStringLiteral("附件库中不存在原文件,复制失败!"));
    QCOMPARE(lib.seam->questions.at(0).flags, int(Msg::Information));

    lib.seam->questions.clear();
    list.selectRow(1);
    lib.seam->saveAnswers.enqueue(QString()); // cancelled
    list.saveAction()->trigger();
    // An answer without a folder is handled like a cancelled dialog: nothing is copied and no
    // message follows.
    lib.seam->saveAnswers.enqueue(QStringLiteral("here.png")); // a bare name is no choice
    list.saveAction()->trigger();
    // Both questions are save dialogs, one for each of the two attempts.
    QCOMPARE(lib.seam->questions.size(), 2);
    QCOMPARE(lib.seam->questions.at(0).kind, QStringLiteral("save"));
    // The dialog proposes the item's file name.
    QCOMPARE(lib.seam->questions.at(0).defaultText, QStringLiteral("here.png"));
    QVERIFY(lib.seam->messageTexts().isEmpty());

    const QString target = lib.path("copies/new.png");
    // The folder is made by the test; the copy is only asked to write a file into it.
    QDir().mkpath(lib.path("copies"));
    lib.seam->saveAnswers.enqueue(target);
    list.saveAction()->trigger();
    QCOMPARE(contentOf(target), QByteArray("here.png"));
    QCOMPARE(lib.seam->messageTexts(), QStringList({"复制完成,成功将文件复制到" + target}));
    QCOMPARE(lib.seam->questions.last().flags, int(Msg::Information));
}

void TestResultList::saveCopyOverExistingFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("ordinary file") << "mine.png";
    // A hidden file is the user's as much: it is never replaced without the question.
    QTest::newRow("hidden file") << ".mine.png";
}

void TestResultList::saveCopyOverExistingFile()
{
    QFETCH(QString, name);
    TestLibrary lib;
    lib.addItem(3, "here.png", "/p", "here.png");
    const QString target = lib.createFile("copies/" + name, "my own file");
    ResultList list;
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    list.selectRow(0);

    lib.seam->saveAnswers.enqueue(target);
    // The first answer is No: the existing file must keep its content, and the question is the
    // only message.
    lib.seam->messageAnswers.enqueue(Msg::IdNo);
    list.saveAction()->trigger();
    QCOMPARE(contentOf(target), QByteArray("my own file"));
    QCOMPARE(lib.seam->messageTexts(), QStringList({target + "文件存在,是否覆盖原文件?"}));
    QCOMPARE(lib.seam->questions.last().flags, int(Msg::YesNo | Msg::Question));

    // Each attempt asks for the target and for the overwrite anew, so both answers are queued
    // again.
    lib.seam->saveAnswers.enqueue(target);
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    list.saveAction()->trigger();
    QCOMPARE(contentOf(target), QByteArray("here.png"));
    QCOMPARE(lib.seam->messageTexts().last(), "复制完成,成功将文件复制到" + target);
    // Lists hidden files too, so a temporary file left behind by the replacement would show up
    // here.
    QCOMPARE(QDir(lib.path("copies")).entryList(QDir::Files | QDir::Hidden), QStringList({name}));
}

void TestResultList::saveCopyThatFailsKeepsExistingFile()
{
    TestLibrary lib;
    // A link in the store stands for no stored copy: it is never read, and the target stays.
    const QString target = lib.createFile("copies/mine.png", "my own file");
    const QString outside = lib.createFile("outside/secret.png", "not the library's");
    // Adds the row without a copy so that the link can take the place of the stored file.
    lib.addItem(3, "mem.png", "/p", "mem.png", "admin", false);
    QVERIFY(QFile::link(outside, lib.storeFolder() + "mem.png"));
    ResultList list;
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    list.selectRow(0);
    lib.seam->saveAnswers.enqueue(target);
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    list.saveAction()->trigger();
    QCOMPARE(contentOf(target), QByteArray("my own file"));
    QCOMPARE(QDir(lib.path("copies")).entryList(QDir::Files | QDir::Hidden), QStringList({"mine.png"}));
    const QStringList texts = lib.seam->messageTexts();
    // The message about the missing copy is the only one, so the question about overwriting was
    // never asked and the queued Yes was not used.
    QCOMPARE(texts, QStringList({"附件库中不存在原文件,复制失败!"}));
}

void TestResultList::deleteCommand()
{
    TestLibrary lib;
    lib.addItem(3, "keep.png", "/p", "keep.png");
    lib.addItem(3, "drop.png", "/p", "drop.png");
    lib.addItem(3, "gone.png", "/p", "gone.png", "admin", false);
    ResultList list;
    int refreshes = 0;
    // Counts the calls and refills the list as a window would, so the test can tell a refused
    // delete from a completed one.
    list.RefreshResults = [&] {
        ++refreshes;
        list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    };
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));

    list.selectRow(1);
    // With No the row, the stored copy and the list stay as they are, and no refresh is run.
    lib.seam->messageAnswers.enqueue(Msg::IdNo);
    list.deleteAction()->trigger();
    QCOMPARE(lib.seam->messageTexts(), QStringList({"您确定要删除drop.png?"}));
    QCOMPARE(lib.seam->questions.last().flags, int(Msg::YesNo | Msg::Question));
    QCOMPARE(itemCount("drop.png"), 1);
    QVERIFY(QFile::exists(lib.storeFolder() + "drop.png"));
    QCOMPARE(refreshes, 0);

    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    // The selection is still on row 1, because nothing was refilled after the No.
    list.deleteAction()->trigger();
    QCOMPARE(itemCount("drop.png"), 0);
    QVERIFY(!QFile::exists(lib.storeFolder() + "drop.png"));
    QCOMPARE(refreshes, 1);
    QCOMPARE(column(list, 0), QStringList({"keep.png", "gone.png"}));
    QCOMPARE(lib.seam->messageTexts().last(), QStringLiteral("删除成功!"));
    QCOMPARE(lib.seam->questions.last().flags, int(Msg::Information));

    // A missing stored copy is no error, and so is a refresh that fails.
    list.RefreshResults = [&] {
        ++refreshes;
        throw LumoraError("refresh failed");
    };
    // After the refill "gone.png" has moved up to row 1. It has a row but no stored file.
    list.selectRow(1);
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    list.deleteAction()->trigger();
    QCOMPARE(itemCount("gone.png"), 0);
    QCOMPARE(refreshes, 2);
    // Skips the first three messages: two questions about "drop.png" and one success. The failed
    // refresh adds no message of its own, since the delete itself is already done.
    QCOMPARE(lib.seam->messageTexts().mid(3), QStringList({"您确定要删除gone.png?", "删除成功!"}));
    QVERIFY(QFile::exists(lib.storeFolder() + "keep.png"));
    QCOMPARE(itemCount("keep.png"), 1);
}

void TestResultList::deleteNeverReachesOutsideTheStore()
{
    TestLibrary lib;
    const QString outside = lib.createFile("app/outside.txt", "not the library's");
    const QString deeper = lib.createFile("elsewhere/x.txt", "not the library's");
    // From the store folder this name leads one level up to app/outside.txt. The next one goes
    // into sub, climbs three levels and ends in elsewhere/x.txt, so a check of the first
    // characters alone would not notice it.
    lib.addItem(2, "outside.txt", "/p", "../outside.txt", "admin", false);
    lib.addItem(2, "x.txt", "/p", "sub/../../../elsewhere/x.txt", "admin", false);
    // A linked folder inside the store that leads out of it.
    const QString linked = lib.createFile("linked/y.txt", "not the library's");
    QVERIFY(QFile::link(lib.path("linked"), lib.storeFolder() + "link"));
    lib.addItem(2, "y.txt", "/p", "link/y.txt", "admin", false);
    ResultList list;
    list.RefreshResults = [&] { list.FillResults(LibraryQueries::AllItems(CurrentDb())); };
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    QCOMPARE(list.rowCount(), 3);
    // Row 0 is selected each time because every delete refills the list and the next row moves up.
    for (int i = 0; i < 3; ++i) {
        list.selectRow(0);
        lib.seam->messageAnswers.enqueue(Msg::IdYes);
        list.deleteAction()->trigger();
    }
    QCOMPARE(contentOf(outside), QByteArray("not the library's"));
    QCOMPARE(contentOf(deeper), QByteArray("not the library's"));
    QCOMPARE(contentOf(linked), QByteArray("not the library's"));
    // A stored name that leads outside is treated as a missing copy: the row goes and success is
    // reported, but the file it points to is left alone.
    QCOMPARE(lib.seam->messageTexts().count("删除成功!"), 3);
    // The rows themselves are gone: a row is found by its whole stored name.
    QCOMPARE(LibraryQueries::AllItems(CurrentDb())->RecordCount(), 0);
}

void TestResultList::deleteRefusesPathOutsideStore()
{
    TestLibrary lib;
    const QString elsewhere = lib.createFile("elsewhere/item.png", "keep");
    lib.addItem(3, "item.png", "/p", "item.png");
    // The file name matches an existing item, but the folder is a different one. The call must
    // throw instead of deleting by the bare name, and both the file and the item's row must
    // remain.
    QVERIFY_THROWS_EXCEPTION(LumoraError, DeleteLibraryItem(elsewhere));
    QCOMPARE(contentOf(elsewhere), QByteArray("keep"));
    QCOMPARE(itemCount("item.png"), 1);

    // The store folder itself is never deleted, whatever the row holds.
    DeleteLibraryItem(lib.storeFolder());
    QVERIFY(QDir(lib.storeFolder()).exists());
    QVERIFY(StoredCopyExists(lib.storeFolder() + "item.png"));
    QVERIFY(!StoredCopyExists(lib.storeFolder()));
}

void TestResultList::deleteStatementErrorIsShown()
{
    FILE_ENGINE_ONLY();
    TestLibrary lib;
    lib.addItem(3, "item.png", "/p", "item.png");
    ResultList list;
    int refreshes = 0;
    list.RefreshResults = [&] { ++refreshes; };
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    list.selectRow(0);
    // Closes the connection after the fill, so the row is still listed but the delete fails once
    // the user has said Yes.
    CurrentDb().connection().close();
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    list.deleteAction()->trigger();
    QCOMPARE(lib.seam->messageTexts(), QStringList({"您确定要删除item.png?", "资料库连接没有打开。"}));
    QCOMPARE(lib.seam->questions.last().flags, int(Msg::Critical));
    // When the statement fails the stored copy must stay, or the remaining row would name a file
    // that no longer exists. The list is not refreshed either.
    QVERIFY(QFile::exists(lib.storeFolder() + "item.png"));
    QCOMPARE(refreshes, 0);
}

// A row written by another program may have no stored name: it is deleted by its own key.
void TestResultList::deleteRowWithoutStoredName()
{
    TestLibrary lib;
    lib.addItem(3, "keep.png", "/p", "keep.png");
    QSqlQuery q(CurrentDb().connection());
    // Written with plain SQL because the stored name has to be NULL.
    QVERIFY(q.exec("INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser)"
                   " VALUES (3, 'nameless.png', '/p', NULL, 'admin')"));
    ResultList list;
    list.RefreshResults = [&] { list.FillResults(LibraryQueries::AllItems(CurrentDb())); };
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    QCOMPARE(column(list, 0), QStringList({"keep.png", "nameless.png"}));

    list.selectRow(1);
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    list.deleteAction()->trigger();
    QCOMPARE(lib.seam->messageTexts(), QStringList({"您确定要删除nameless.png?", "删除成功!"}));
    // Checks the table directly, since a row without a stored name cannot be looked up by that
    // name.
    QVERIFY(q.exec("SELECT COUNT(*) FROM tblAttachment WHERE SaveFileName IS NULL") && q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    QCOMPARE(column(list, 0), QStringList({"keep.png"}));
    QCOMPARE(itemCount("keep.png"), 1);
    QVERIFY(QFile::exists(lib.storeFolder() + "keep.png"));
    // The store folder joined with an empty name is the folder itself, so a delete that went by
    // the path could hit the whole store. The other item's row and copy are checked for the same
    // reason.
    QVERIFY(QDir(lib.storeFolder()).exists());
}

// The list still shows an item that another workstation has deleted since: the delete finds
// nothing to remove, touches no other item, and says that the item changed.
void TestResultList::deleteRowAnotherWorkstationRemoved()
{
    TestLibrary lib;
    lib.addItem(3, "keep.png", "/p", "keep.png");
    lib.addItem(3, "drop.png", "/p", "drop.png");
    ResultList list;
    list.RefreshResults = [&] { list.FillResults(LibraryQueries::AllItems(CurrentDb())); };
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    {
        // A second connection plays the other workstation; the block closes it before the list's
        // own delete runs. It removes the row and the copy, but the list is not told.
        clsCurrentDb other(lib.databaseFile());
        QCOMPARE(LibraryQueries::DeleteItemsBySaveFileName(other, "drop.png"), 1);
        QVERIFY(QFile::remove(lib.storeFolder() + "drop.png"));
    }
    QCOMPARE(column(list, 0), QStringList({"keep.png", "drop.png"}));

    list.selectRow(1);
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    list.deleteAction()->trigger();
    // The confirmation comes first, since the list cannot know yet that the item is gone. The
    // stale message then replaces the success message.
    QCOMPARE(lib.seam->messageTexts(), QStringList({"您确定要删除drop.png?", StaleItemMessage("drop.png")}));
    // The list is refreshed even though nothing was deleted, so the outdated row disappears.
    QCOMPARE(column(list, 0), QStringList({"keep.png"}));
    QCOMPARE(itemCount("keep.png"), 1);
    QVERIFY(QFile::exists(lib.storeFolder() + "keep.png"));
}

// Delete puts the row and the copy into the trash, where they can be restored from. When another
// workstation moved the row first, the copy is its to move and stays.
// The list shows an item that another workstation has since imported again with overwrite: the
// row keeps its key but names a new copy. The delete removes nothing, neither the new item nor
// its copy, and says the item changed.
void TestResultList::deleteAfterAnotherWorkstationReplacedTheItem()
{
    TestLibrary lib;
    lib.addItem(3, "pic.png", "/p", "old.png");
    ResultList list;
    list.RefreshResults = [&] { list.FillResults(LibraryQueries::AllItems(CurrentDb())); };
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    {
        clsCurrentDb other(lib.databaseFile());
        RecordsetPtr row = LibraryQueries::AllItems(other);
        const qint64 id = row->Fields("ID").toLongLong();
        // Writes the new copy before the row is changed to name it, so the row never points to a
        // missing file.
        QVERIFY(WriteFileBytes(lib.storeFolder() + "new.png", "replaced"));
        const LibraryQueries::NewItem item{3, "pic.png", "/p", "new.png", "admin"};
        // Passes the row's ID and the stored name it is expected to hold. The steps are compared
        // as int so that QCOMPARE can print them.
        QCOMPARE(int(LibraryQueries::ReplaceDuplicate(other, item, id, "old.png").step),
                 int(LibraryQueries::ImportStep::Replaced));
        QVERIFY(QFile::remove(lib.storeFolder() + "old.png"));
    }

    list.selectRow(0);
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    list.deleteAction()->trigger();
    // The key of the listed row still ends in "old.png", while the database row with the same ID
    // now names "new.png". The delete must notice the difference and not go by the ID alone.
    QCOMPARE(lib.seam->messageTexts(), QStringList({"您确定要删除pic.png?", StaleItemMessage("pic.png")}));
    QCOMPARE(itemCount("new.png"), 1);
    QCOMPARE(contentOf(lib.storeFolder() + "new.png"), QByteArray("replaced"));
    QCOMPARE(LibraryQueries::TrashItems(CurrentDb())->RecordCount(), 0);
    QVERIFY(!QFile::exists(lib.trashFolder() + "new.png"));
    // The list now shows the item as it is, and deleting that one works.
    QCOMPARE(list.key(0), lib.storeFolder() + "new.png");
    list.selectRow(0);
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    list.deleteAction()->trigger();
    QCOMPARE(lib.seam->messageTexts().last(), QStringLiteral("删除成功!"));
    QCOMPARE(itemCount("new.png"), 0);
    // The copy is moved with its content, not erased.
    QCOMPARE(contentOf(lib.trashFolder() + "new.png"), QByteArray("replaced"));
}

void TestResultList::deleteMovesIntoTheTrash()
{
    TestLibrary lib;
    lib.addItem(3, "drop.png", "/p", "drop.png");
    lib.addItem(3, "theirs.png", "/p", "theirs.png");
    ResultList list;
    list.RefreshResults = [&] { list.FillResults(LibraryQueries::AllItems(CurrentDb())); };
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    {
        clsCurrentDb other(lib.databaseFile());
        // Moves only the row. The stored copy is left in place, as if the other workstation had
        // not yet got to it.
        QCOMPARE(LibraryQueries::MoveItemsToTrash(other, "theirs.png", "other"), 1);
    }

    // Row 1 goes first: it is the outdated one, and the refresh after it leaves only "drop.png",
    // which is then in row 0. In the opposite order row 1 would no longer exist at the second
    // step.
    for (int row : {1, 0}) {
        list.selectRow(row);
        lib.seam->messageAnswers.enqueue(Msg::IdYes);
        list.deleteAction()->trigger();
    }
    QCOMPARE(lib.seam->messageTexts(),
             QStringList({"您确定要删除theirs.png?", StaleItemMessage("theirs.png"), "您确定要删除drop.png?", "删除成功!"}));
    QCOMPARE(itemCount("drop.png"), 0);
    const QString trash = lib.trashFolder();
    QCOMPARE(contentOf(trash + "drop.png"), QByteArray("drop.png"));
    QVERIFY(!QFile::exists(lib.storeFolder() + "drop.png"));
    auto trashed = LibraryQueries::TrashItemsBySaveFileName(CurrentDb(), "drop.png");
    QCOMPARE(trashed->RecordCount(), 1);
    // The trash row records who deleted the item, here the user of this session and not the
    // "other" passed above.
    QCOMPARE(trashed->Fields("TrashedBy").toString(), QStringLiteral("admin"));
    QCOMPARE(trashed->Fields("FileName").toString(), QStringLiteral("drop.png"));
    // The row was moved by someone else, so this delete must not touch its copy: it is still in
    // the store and not in the trash.
    QVERIFY(QFile::exists(lib.storeFolder() + "theirs.png"));
    QVERIFY(!QFile::exists(trash + "theirs.png"));
}

// A stored name from outside may lead out of the store; open and save a copy treat it as a
// missing stored copy, as delete and the builder do.
void TestResultList::openAndSaveNeverReachOutsideTheStore()
{
    TestLibrary lib;
    // This file exists and lies below the store folder. Its row is refused all the same, because
    // the stored name goes through a subfolder.
    lib.createFile("app/Attachment/sub/inner.png", "inner");
    lib.addItem(2, "database.txt", "/p", "../Data.mdb", "admin", false);
    lib.addItem(2, "again.txt", "/p", "sub/../../Data.mdb", "admin", false);
    lib.addItem(2, "inner.png", "/p", "sub/inner.png", "admin", false);
    // Two dots name the folder above the store, so this row has no file at all to open or copy.
    lib.addItem(2, "parent.txt", "/p", "..", "admin", false);
    ResultList list;
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    QCOMPARE(list.rowCount(), 4);
    const QString target = lib.path("saved/copy.txt");
    QVERIFY(QDir().mkpath(lib.path("saved")));
    for (int row = 0; row < list.rowCount(); ++row) {
        list.selectRow(row);
        list.openAction()->trigger();
        // The target is queued although no dialog may appear. If a save went ahead it would write
        // this file, and the check after the loop would find it.
        lib.seam->saveAnswers.enqueue(target);
        list.saveAction()->trigger();
    }
    QVERIFY(lib.seam->opened.isEmpty());
    QVERIFY(!QFile::exists(target));
    QStringList expected;
    // Each row gives two messages, first for open and then for save, which makes eight for the
    // four rows.
    for (int row = 0; row < list.rowCount(); ++row)
        expected << "附件库中不存在原文件,打开失败!" << "附件库中不存在原文件,复制失败!";
    QCOMPARE(lib.seam->messageTexts(), expected);
    for (const auto& question : lib.seam->questions)
        QCOMPARE(question.kind, QStringLiteral("message")); // no save dialog was shown
}

// Rows compare by their texts without regard to letter case.
void TestResultList::sortingIgnoresLetterCase()
{
    TestLibrary lib;
    ResultList list;
    list.AddResultItem("/s/1", "b.txt", "f", "Bob", "");
    list.AddResultItem("/s/2", "A.txt", "F", "alice", "");
    list.AddResultItem("/s/3", "C.txt", "e", "Carl", "");
    list.AddResultItem("/s/4", "a2.txt", "G", "ann", "");
    // The first click in a new list sorts descending, and each further click turns the direction,
    // also when it goes to another column.
    list.ColumnClick(ResultModel::ColFileName); // descending
    QCOMPARE(column(list, 0), QStringList({"C.txt", "b.txt", "a2.txt", "A.txt"}));
    list.ColumnClick(ResultModel::ColUser); // ascending
    QCOMPARE(column(list, ResultModel::ColUser), QStringList({"alice", "ann", "Bob", "Carl"}));
    list.ColumnClick(ResultModel::ColFolderName); // descending again
    // "F" and "f" count as equal. The sort by user before put alice's "F" ahead of Bob's "f", and
    // the descending sort keeps that order instead of reversing it.
    QCOMPARE(column(list, ResultModel::ColFolderName), QStringList({"G", "F", "f", "e"})); // equal texts keep their order
}

void TestResultList::sortingFollowsChineseCollation()
{
    TestLibrary lib;
    ResultList list;
    list.AddResultItem("/s/1", "第10课.doc", "/t/陈", "张老师", "2026-03-01 08:00:00");
    list.AddResultItem("/s/2", "第2课.doc", "/t/安", "白老师", "2026-02-01 08:00:00");
    list.AddResultItem("/s/3", "安全.doc", "/t/白", "陈老师", "2026-10-01 08:00:00");
    list.ColumnClick(ResultModel::ColFileName); // descending
    list.ColumnClick(ResultModel::ColFileName); // ascending
    // By pinyin an comes before di, and lesson 2 comes before lesson 10 because the digits compare
    // as numbers.
    QCOMPARE(column(list, 0), QStringList({"安全.doc", "第2课.doc", "第10课.doc"}));
    list.ColumnClick(ResultModel::ColFolderName); // descending
    // Descending by pinyin gives chen, bai, an.
    QCOMPARE(column(list, ResultModel::ColFolderName), QStringList({"/t/陈", "/t/白", "/t/安"}));
    list.ColumnClick(ResultModel::ColUser); // ascending
    QCOMPARE(column(list, ResultModel::ColUser), QStringList({"白老师", "陈老师", "张老师"}));
    list.ColumnClick(ResultModel::ColDate); // descending, by time
    // October, March, February: the date column follows the time and has no relation to the order
    // of the names.
    QCOMPARE(column(list, 0), QStringList({"安全.doc", "第10课.doc", "第2课.doc"}));
    QCOMPARE(list.headerTexts(), QStringList({"文件名", "调用时的文件夹", "操作人", "日期▼"}));
}

// Levels 1 and 2 may delete. Level 3 may not, and neither may a user whose level is empty, so a
// missing level never grants the right.
void TestResultList::levelRule_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("mayDelete");
    QTest::newRow("超级管理员") << "1" << true;
    QTest::newRow("管理员") << "2" << true;
    QTest::newRow("普通用户") << "3" << false;
    QTest::newRow("no level") << "" << false;
}

void TestResultList::levelRule()
{
    QFETCH(QString, level);
    QFETCH(bool, mayDelete);
    TestLibrary lib;
    // The login comes before the list is built, and the state of the delete action is read after
    // the fill.
    lib.logIn("someone", level);
    lib.addItem(3, "item.png", "/p", "item.png");
    ResultList list;
    list.FillResults(LibraryQueries::AllItems(CurrentDb()));
    QCOMPARE(list.deleteAction()->isEnabled(), mayDelete);
    QVERIFY(list.openAction()->isEnabled());
    QVERIFY(list.saveAction()->isEnabled());

    // The command checks the level itself, even when called past the menu.
    list.selectRow(0);
    // Switches the action on by hand to get past the disabled menu entry. The command must still
    // refuse level 3 and the empty level, and it does so without asking anything.
    list.deleteAction()->setEnabled(true);
    list.deleteAction()->trigger();
    QCOMPARE(itemCount("item.png"), mayDelete ? 0 : 1);
    QCOMPARE(lib.seam->questions.isEmpty(), !mayDelete);

    list.openAction()->trigger();
    // Where the delete went through, the copy is gone and nothing can be opened. Where it was
    // refused, the item must still open.
    QCOMPARE(lib.seam->opened.size(), mayDelete ? 0 : 1);
}

void TestResultList::menuIsRaisedOnlyWithRows()
{
    TestLibrary lib;
    ResultList list;
    list.resize(600, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QWidget* area = list.view()->viewport();
    // A click into the empty area of a list without rows must not raise the menu.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(20, 10));
    QVERIFY(!list.menu()->isVisible());

    list.AddResultItem("/s/a", "a.png", "", "", "");
    list.AddResultItem("/s/b", "b.png", "", "", "");
    const QRect second = list.view()->visualRect(list.model()->index(1, 0));
    // Clicks the second row, so the selection check below cannot pass merely because the first row
    // was chosen by default.
    QTest::mouseClick(area, Qt::LeftButton, {}, second.center());
    QVERIFY(list.menu()->isVisible());
    QCOMPARE(list.selectedRow(), 1); // the click selected the row before the menu opened
    list.menu()->hide();

    // The builder raises it with the right button only.
    ResultList builder(nullptr, true, ResultList::MenuTrigger::RightButton);
    builder.resize(600, 300);
    builder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&builder));
    // Even the right button raises nothing while the list is empty.
    RightClick(builder.view()->viewport(), QPoint(20, 10));
    QVERIFY(!builder.menu()->isVisible());
    builder.AddResultItem("/s/a", "a.png", "", "", "");
    // Takes the cell in column 1, since the check box of this list is in column 0.
    const QRect row = builder.view()->visualRect(builder.model()->index(0, 1));
    // In the builder a left click only selects; the same spot clicked with the right button raises
    // the menu.
    QTest::mouseClick(builder.view()->viewport(), Qt::LeftButton, {}, row.center());
    QVERIFY(!builder.menu()->isVisible());
    RightClick(builder.view()->viewport(), row.center());
    QVERIFY(builder.menu()->isVisible());
    builder.menu()->hide();
}

// Every list opens its commands from the right button and the keyboard, at the row; Enter opens
// the chosen item and Delete asks as "删除" does.
void TestResultList::keyboardReachesTheCommands()
{
    TestLibrary lib;
    lib.addItem(3, "a.png", "/p", "a.png");
    lib.addItem(3, "b.png", "/p", "b.png");
    ResultList list;
    list.RefreshResults = [&] { list.FillResults(LibraryQueries::AllItems(CurrentDb())); };
    // Calls the refresh directly for the first fill, so the first and the later fills come from
    // the same query.
    list.RefreshResults();
    list.resize(600, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTreeView* view = list.view();
    view->setFocus();
    QWidget* area = view->viewport();
    const QRect second = view->visualRect(list.model()->index(1, 0));

    // The right button selects the row under it.
    RightClick(area, second.center());
    QVERIFY(list.menu()->isVisible());
    QCOMPARE(list.selectedRow(), 1);
    list.menu()->hide();

    // Shift+F10 and the Menu key open the menu just below the chosen row.
    list.selectRow(0);
    const QRect first = view->visualRect(list.model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY(list.menu()->isVisible());
    // Compares screen positions: the top of the menu must stand at the bottom edge of the chosen
    // row.
    QCOMPARE(list.menu()->pos().y(), area->mapToGlobal(first.bottomLeft()).y());
    list.menu()->hide();
    MenuKey(view);
    QVERIFY(list.menu()->isVisible());
    QCOMPARE(list.selectedRow(), 0);
    list.menu()->hide();

    // Enter opens the chosen item with its application.
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(list.selectedRow(), 1);
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(lib.seam->opened, QStringList({lib.storeFolder() + "b.png"}));
    // The Enter key of the number pad has its own key code, so it is tried separately; the second
    // opening brings the count to 2.
    QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(lib.seam->opened.size(), 2);

    // Delete asks first; No keeps the item, Yes removes it.
    lib.seam->messageAnswers.enqueue(Msg::IdNo);
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(list.rowCount(), 2);
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(lib.seam->messageTexts(),
             QStringList({"您确定要删除b.png?", "您确定要删除b.png?", "删除成功!"}));
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(list.text(0), QStringLiteral("a.png"));

    // A user who may not delete gets no question from the key.
    lib.logIn("pupil", "3");
    ResultList readOnly;
    readOnly.AddResultItem(lib.storeFolder() + "a.png", "a.png", "", "", "");
    readOnly.selectRow(0);
    QTest::keyClick(readOnly.view(), Qt::Key_Delete);
    // The three questions are the two confirmations and the success message from before; the key
    // press under level 3 must add none.
    QCOMPARE(lib.seam->questions.size(), 3);

    // With no rows, neither key nor button opens anything.
    ResultList empty;
    empty.show();
    QVERIFY(QTest::qWaitForWindowExposed(&empty));
    // No row means no place for the menu, so the key and the button are both ignored.
    MenuKey(empty.view());
    RightClick(empty.view()->viewport(), QPoint(20, 10));
    QVERIFY(!empty.menu()->isVisible());
}

void TestResultList::largeListFillsQuickly()
{
    TestLibrary lib;
    QSqlDatabase db = CurrentDb().connection();
    // Puts all the inserts into one transaction, so the database does not have to commit 32766
    // times.
    db.transaction();
    for (int i = 0; i < 32766; ++i)
        lib.addItem(1 + i % 6, QStringLiteral("file%1.txt").arg(i), "/bulk", QStringLiteral("s%1").arg(i), "admin",
                    false);
    db.commit();
    ResultList list;
    list.resize(600, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Reads the rows before the signal spies are set up; the spies then count only what the fill
    // and the sort send.
    RecordsetPtr rows = LibraryQueries::AllItems(CurrentDb());
    // One reset for the whole fill and one layout change for the sort, not a signal per row.
    QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(list.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy layouts(list.model(), &QAbstractItemModel::layoutChanged);
    list.FillResults(std::move(rows));
    list.ColumnClick(0);
    list.view()->viewport()->repaint();
    QCOMPARE(list.rowCount(), 32766);
    // Numbers in names sort by their value: the highest comes first in descending order.
    QCOMPARE(list.text(0), QStringLiteral("file32765.txt"));
    // The key lookup follows the rows through the sort.
    QCOMPARE(list.model()->rowOfKey(lib.storeFolder() + "s32765"), 0);
    const int row = list.model()->rowOfKey(lib.storeFolder() + "s123");
    QVERIFY(row > 0);
    QCOMPARE(list.text(row), QStringLiteral("file123.txt"));
    QCOMPARE(resets.size(), 1);
    QCOMPARE(inserts.size(), 0);
    QCOMPARE(layouts.size(), 1);
    // The window is 400 pixels high and shows a small part of the rows. A fill or sort that asked
    // for every icon would reach 32766.
    QVERIFY(lib.seam->iconQueries.size() < 100); // only drawn rows ask for icons
}

void TestResultList::streamedFillListsWhatTheRowSetLists()
{
    // Enough rows for their texts to fill several blocks, a name longer than a block's share, and
    // a key listed twice.
    TestLibrary lib;
    QSqlDatabase db = CurrentDb().connection();
    db.transaction();
    // The stored names s0 to s2999 are all different. Chinese file, folder and user names make the
    // texts differ in byte and character length.
    for (int i = 0; i < 3000; ++i)
        lib.addItem(1 + i % 6, QStringLiteral("课件%1.ppt").arg(i), QStringLiteral("/年级%1").arg(i % 7),
                    QStringLiteral("s%1").arg(i), QStringLiteral("老师%1").arg(i % 3), false);
    // This text is 20004 characters long with its ending, and it must come back uncut.
    lib.addItem(2, QString(20000, QLatin1Char('x')) + ".txt", "/long", "long", "admin", false);
    // Repeats the key of the sixth row. With the long name 3002 rows are written and 3001 are
    // listed, because the first row with a key wins.
    lib.addItem(2, "again.txt", "/again", "s5", "admin", false);
    db.commit();

    ResultList fromSet;
    fromSet.FillResults(LibraryQueries::AllItems(CurrentDb()));
    ResultList streamed;
    QAbstractItemModelTester tester(streamed.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // This overload takes the connection and the query instead of a finished row set, and reads
    // the rows while it fills. The list filled above from the row set serves as the expected
    // result.
    streamed.FillResults(CurrentDb(), LibraryQueries::AllItemsQuery());
    QCOMPARE(streamed.rowCount(), 3001);
    QCOMPARE(streamed.rowCount(), fromSet.rowCount());
    for (int r = 0; r < streamed.rowCount(); ++r) {
        QCOMPARE(streamed.key(r), fromSet.key(r));
        for (int c = 0; c < ResultModel::ColumnCount; ++c)
            QCOMPARE(streamed.text(r, c), fromSet.text(r, c));
        // The ID and the kind are not shown in any column, so they are compared through the
        // model's items.
        const LibraryItemRow a = streamed.model()->item(r);
        const LibraryItemRow b = fromSet.model()->item(r);
        QCOMPARE(a.id, b.id);
        QCOMPARE(a.kind, b.kind);
    }
    const int longRow = streamed.model()->rowOfKey(lib.storeFolder() + "long");
    QCOMPARE(streamed.text(longRow), QString(20000, QLatin1Char('x')) + ".txt");
    QCOMPARE(streamed.text(streamed.model()->rowOfKey(lib.storeFolder() + "s5")), QStringLiteral("课件5.ppt"));

    // Through sorts each key still finds its own row.
    for (int column : {ResultModel::ColFolderName, ResultModel::ColFileName}) {
        streamed.ColumnClick(column);
        // Checks every 97th row, 31 of the 3001, which keeps the test short and still covers the
        // whole length of the list.
        for (int r = 0; r < streamed.rowCount(); r += 97)
            QCOMPARE(streamed.model()->rowOfKey(streamed.key(r)), r);
    }

    // A read that fails leaves the list as it was.
    const QStringList before = column(streamed, 0);
    // The table does not exist, so the read throws. The old rows must still be there afterwards,
    // so they may not be cleared before the new read has succeeded.
    QVERIFY_THROWS_EXCEPTION(LumoraError,
                             streamed.FillResults(CurrentDb(), RowQuery{QStringLiteral("SELECT * FROM tblMissing"), {}}));
    QCOMPARE(column(streamed, 0), before);
}

QTEST_MAIN(TestResultList)
#include "test_resultlist.moc"
