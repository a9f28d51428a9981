/*
 * Runs the recycle bin window and the trash functions behind it against a test library: items are
 * added, sent to the trash with MoveToTrash, then restored or deleted through frmTrash. Each test
 * builds its own TestLibrary and fills the trash before it creates the window, so that the window
 * finds the items when it loads. Questions are answered from lib.seam->messageAnswers, which is
 * filled before the click that asks. Afterwards the tests compare the recorded messages, the list,
 * the database rows and the files on disk.
 */
#include "LibraryQueries.h"
#include "LibraryTrash.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"
#include "frmTrash.h"
#include "modDeclare.h"

#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

namespace {
// The row counts in the order now displayed, so a sort changes which item it means.
QStringList rowTexts(const frmTrash& w, int row)
{
    QStringList texts;
    for (int c = 0; c < frmTrash::ColumnCount; ++c)
        texts << w.list()->topLevelItem(row)->text(c);
    return texts;
}

// Selects the rows showing these file names, and only those.
void choose(frmTrash& w, const QStringList& fileNames)
{
    for (int i = 0; i < w.list()->topLevelItemCount(); ++i)
        w.list()->topLevelItem(i)->setSelected(fileNames.contains(w.list()->topLevelItem(i)->text(0)));
}

QStringList libraryNames()
{
    QStringList names;
    RecordsetPtr rows = LibraryQueries::AllItems(CurrentDb());
    // An empty library ends the loop before its first pass and gives an empty list.
    for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
        names << rows->Fields(QStringLiteral("SaveFileName")).toString();
    rows->Close();
    // Sorted, so that the expected lists do not depend on the order of the query.
    names.sort();
    return names;
}

// Two pictures, a.png and b.png, imported and then removed.
void trashTwoItems(TestLibrary& lib)
{
    // One name serves as the original file name and as the name in the store, so the tests can use
    // it for either.
    for (const char* name : {"a.png", "b.png"}) {
        lib.addItem(3, name, "/p", name);
        // QCOMPARE returns from the enclosing function when it fails, so this helper has to return
        // void.
        QCOMPARE(MoveToTrash(name), 1);
    }
}

QStringList listedNames(const frmTrash& w)
{
    QStringList names;
    for (int i = 0; i < w.list()->topLevelItemCount(); ++i)
        names << w.list()->topLevelItem(i)->text(0);
    names.sort();
    return names;
}
} // namespace

class TestTrash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsRemovedItems();
    void restoresChosenItems();
    void refusedRestoreIsExplained();
    void deletesChosenForGood();
    void emptiesItemsOlderThanDays();
    void otherLevelsCannotUseIt();
};

void TestTrash::listsRemovedItems()
{
    TestLibrary lib;
    lib.addItem(3, "张三的照片.png", "/home/t/图片", "a.png", "zhang");
    lib.addItem(6, "第2课.doc", "/home/t/语文", "b.doc", "li");
    lib.addItem(2, "kept.txt", "/home/t", "c.txt");
    // The login comes before the removal because the fifth column is to show who removed the item:
    // wang, beside the owners zhang and li.
    lib.logIn("wang", "2");
    QCOMPARE(MoveToTrash("a.png"), 1);
    QCOMPARE(MoveToTrash("b.doc"), 1);

    frmTrash w;
    QCOMPARE(w.windowTitle(), QStringLiteral("回收站"));
    QCOMPARE(w.list()->topLevelItemCount(), 2);
    // 图片 is expected ahead of Office软件, the reverse of code point order, where the Latin letter
    // would come first.
    w.list()->sortByColumn(frmTrash::ColKind, Qt::AscendingOrder);
    QStringList first = rowTexts(w, 0);
    // The time of removal differs from run to run, so just its format is checked. takeLast also
    // drops it from the row, which leaves five texts to compare.
    QVERIFY(QDateTime::fromString(first.takeLast(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
    QCOMPARE(first, QStringList({"张三的照片.png", "图片", "/home/t/图片", "zhang", "wang"}));
    QCOMPARE(rowTexts(w, 1).mid(0, 5), QStringList({"第2课.doc", "Office软件", "/home/t/语文", "li", "wang"}));
    // By name, in pinyin order: 第 (di) before 张 (zhang).
    w.list()->sortByColumn(frmTrash::ColFileName, Qt::AscendingOrder);
    // 张 (U+5F20) has a lower code point than 第 (U+7B2C), so a plain string sort would fail here.
    QCOMPARE(w.list()->topLevelItem(0)->text(0), QStringLiteral("第2课.doc"));
}

void TestTrash::restoresChosenItems()
{
    TestLibrary lib;
    trashTwoItems(lib);
    const QString trash = lib.trashFolder();

    frmTrash w;
    choose(w, {"a.png"});
    // The No is queued first because the click below asks and takes its answer before it returns.
    lib.seam->messageAnswers.enqueue(Msg::IdNo);
    w.cmdRestore_Click();
    QCOMPARE(libraryNames(), QStringList());

    // The row is still selected after the No, so the second click asks about the same item.
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    w.cmdRestore_Click();
    // The record runs over both clicks: the question answered No, the same question answered Yes,
    // then the notice.
    QCOMPARE(lib.seam->messageTexts(),
             QStringList({"您确定要还原选中的1个积件?", "您确定要还原选中的1个积件?", "还原成功!"}));
    QCOMPARE(libraryNames(), QStringList({"a.png"}));
    // The file has to move, not be copied: present in the store and gone from the trash.
    QVERIFY(QFile::exists(lib.storeFolder() + "a.png"));
    QVERIFY(!QFile::exists(trash + "a.png"));
    QCOMPARE(listedNames(w), QStringList({"b.png"}));

    // Nothing chosen: a notice, no question.
    w.list()->clearSelection();
    w.cmdRestore_Click();
    QCOMPARE(lib.seam->messageTexts().last(), QStringLiteral("请先选择要还原的积件!"));
}

void TestTrash::refusedRestoreIsExplained()
{
    TestLibrary lib;
    trashTwoItems(lib);
    // The same file of the same user from the same folder came into the library again.
    lib.addItem(3, "a.png", "/p", "a1.png");

    frmTrash w;
    // An item that can be restored and one that cannot go into the same request, to show that a
    // refusal does not hold back the rest.
    choose(w, {"a.png", "b.png"});
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    w.cmdRestore_Click();
    QCOMPARE(lib.seam->questions.last().flags, int(Msg::Exclamation));
    QCOMPARE(lib.seam->messageTexts().last(),
             QStringLiteral("还原了1个积件,以下积件不能还原:\r\na.png: 资料库中已有该用户从同一文件夹导入的同名文件"));
    // a1.png is the newer import and b.png the restored item; the refused a.png keeps its row in
    // the list and its file in the trash.
    QCOMPARE(libraryNames(), QStringList({"a1.png", "b.png"}));
    QCOMPARE(listedNames(w), QStringList({"a.png"}));
    QVERIFY(QFile::exists(lib.trashFolder() + "a.png"));
}

void TestTrash::deletesChosenForGood()
{
    TestLibrary lib;
    trashTwoItems(lib);
    const QString trash = lib.trashFolder();

    frmTrash w;
    // Shown because this test sends a key event to the list instead of calling the slot.
    w.show();
    choose(w, {"b.png"});
    // The Delete key asks as the button does.
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    QTest::keyClick(w.list(), Qt::Key_Delete);
    QCOMPARE(lib.seam->messageTexts(),
             QStringList({"您确定要彻底删除选中的1个积件?彻底删除后不能还原!", "已彻底删除1个积件!"}));
    QVERIFY(!QFile::exists(trash + "b.png"));
    QVERIFY(QFile::exists(trash + "a.png"));
    // The database row has to go together with the file.
    QCOMPARE(LibraryQueries::TrashItemsBySaveFileName(CurrentDb(), "b.png")->RecordCount(), 0);
    QCOMPARE(listedNames(w), QStringList({"a.png"}));
    // Gone for good: nothing to restore.
    QCOMPARE(RestoreFromTrash("b.png"), RestoreOutcome::NotInTrash);
}

void TestTrash::emptiesItemsOlderThanDays()
{
    TestLibrary lib;
    lib.addItem(3, "a.png", "/p", "a.png");
    QCOMPARE(MoveToTrash("a.png"), 1);
    frmTrash w;
    w.daysBox()->setValue(30);

    // The clock is moved, not the item: 29 days after the removal is below the 30 set in the box,
    // so the confirmed deletion finds 0 items. At 31 days, further down, it finds 1.
    lib.seam->clock = QDateTime::currentDateTime().addDays(29);
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    w.cmdEmptyOld_Click();
    QCOMPARE(lib.seam->messageTexts(), QStringList({"您确定要彻底删除放入回收站超过30天的全部积件?彻底删除后不能还原!",
                                                    "已彻底删除0个积件!"}));
    QCOMPARE(listedNames(w), QStringList({"a.png"}));

    lib.seam->clock = QDateTime::currentDateTime().addDays(31);
    // Old enough now, but a No still keeps the item.
    lib.seam->messageAnswers.enqueue(Msg::IdNo);
    w.cmdEmptyOld_Click();
    QCOMPARE(listedNames(w), QStringList({"a.png"}));
    lib.seam->messageAnswers.enqueue(Msg::IdYes);
    w.cmdEmptyOld_Click();
    QCOMPARE(lib.seam->messageTexts().last(), QStringLiteral("已彻底删除1个积件!"));
    QCOMPARE(listedNames(w), QStringList());
    QVERIFY(!QFile::exists(lib.trashFolder() + "a.png"));
}

void TestTrash::otherLevelsCannotUseIt()
{
    TestLibrary lib;
    lib.addItem(3, "a.png", "/p", "a.png");
    // Removed before the pupil logs in, so the trash holds an item and the empty list below comes
    // from the level.
    QCOMPARE(MoveToTrash("a.png"), 1);
    lib.logIn("pupil", "3");
    frmTrash w;
    QCOMPARE(w.list()->topLevelItemCount(), 0);
    for (const char* name : {"cmdRestore", "cmdPurge", "cmdEmptyOld"})
        QVERIFY(!w.findChild<QPushButton*>(QLatin1String(name))->isEnabled());
    // A direct call gets past the disabled buttons, so the slots have to refuse by themselves,
    // without a question and without touching the item.
    w.cmdRestore_Click();
    w.cmdPurge_Click();
    w.cmdEmptyOld_Click();
    QCOMPARE(lib.seam->questions.size(), 0);
    QCOMPARE(LibraryQueries::TrashItemsBySaveFileName(CurrentDb(), "a.png")->RecordCount(), 1);
}

QTEST_MAIN(TestTrash)
#include "test_trash.moc"
