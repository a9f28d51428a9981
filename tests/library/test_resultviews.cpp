/*
 * Drives the result list's report and icon views with real mouse and key events, then reads back
 * what the list, its model, the settings file and the recorded messages say. A test first fills a
 * TestLibrary, then opens a window whose refresh callback queries the current database, so items
 * have to be added before the list is refreshed. Selection, sort and view mode are checked on both
 * sides of a switch, and thumbnails are followed from an idle queue to painted pixels.
 */
#include "LibraryQueries.h"
#include "PreviewPane.h"
#include "ResultList.h"
#include "TestInput.h"
#include "TestLibrary.h"
#include "ThumbnailQueue.h"
#include "WindowPlacement.h"
#include "clsCurrentDb.h"
#include "modIni.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// Gives one text per row from top to bottom, so a comparison checks the row order and the row
// count together.
QStringList order(const ResultList& list)
{
    QStringList names;
    for (int r = 0; r < list.rowCount(); ++r)
        names << list.text(r);
    return names;
}

// A window of the kind `name` holding one list of all items, as the browse and search windows do.
struct ListWindow
{
    // The name becomes the window's object name, and the stored view settings are keyed by it: two
    // windows given the same name share a remembered choice.
    explicit ListWindow(const QString& name)
    {
        window.setObjectName(name);
        auto* layout = new QVBoxLayout(&window);
        // The window is the Qt parent and deletes the list with itself, so the raw pointer is
        // valid just as long as this struct.
        list = new ResultList(&window);
        layout->addWidget(list);
        // Construction only installs the query; no rows are loaded until RefreshResults is called.
        list->RefreshResults = [this] { list->FillResults(LibraryQueries::AllItems(CurrentDb())); };
        window.resize(760, 420);
    }
    // Fills before showing, and returns false if the window is not exposed within Qt's timeout, so
    // callers wrap it in QVERIFY.
    bool show()
    {
        list->RefreshResults();
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    QWidget window;
    ResultList* list;
};

// QImage picks the file format from the suffix of the path; false means nothing usable was
// written.
bool savePicture(const QString& path, QColor colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path);
}
} // namespace

// QtTest runs the private slots in order of declaration, and each one builds its own library and
// windows.
class TestResultViews : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The icon view works on the same rows, selection and sort state as the report view, and
    // takes the same mouse and keys.
    void viewSwitchKeepsCommandsAndSort()
    {
        TestLibrary lib;
        lib.addItem(3, "b.png", "/p", "b.png");
        lib.addItem(3, "a.png", "/p", "a.png");
        lib.addItem(6, "c.doc", "/q", "c.doc");
        ListWindow win(QStringLiteral("frmFind"));
        QVERIFY(win.show());
        ResultList& list = *win.list;
        QCOMPARE(list.viewMode(), ResultList::ViewMode::Report);

        // The items went in as b, a, c; one click on column 0 leaves the names descending, which
        // puts b.png in row 1.
        list.ColumnClick(0);
        QCOMPARE(order(list), QStringList({"c.doc", "b.png", "a.png"}));
        // A middle row is chosen so that a switch which cleared the selection or reset it to the
        // first row would be noticed.
        list.selectRow(1);
        QTest::mouseClick(list.iconsButton(), Qt::LeftButton);
        QCOMPARE(list.viewMode(), ResultList::ViewMode::Icons);
        QVERIFY(list.iconView()->isVisible());
        QVERIFY(!list.view()->isVisible());
        QCOMPARE(list.selectedRow(), 1);
        QCOMPARE(list.iconView()->selectionModel()->selectedRows().value(0).row(), 1);
        QCOMPARE(list.iconHeader()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("文件名▼"));

        // A click on the strip over the icons follows the sorting rule of the header.
        QHeaderView* strip = list.iconHeader();
        // Header clicks are delivered to the viewport, so the point is in viewport coordinates:
        // five pixels inside the left edge of column 2, at half height.
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, {},
                          QPoint(strip->sectionViewportPosition(2) + 5, strip->height() / 2));
        QCOMPARE(list.SortKey(), 2);
        QCOMPARE(list.SortOrder(), Qt::AscendingOrder);
        QVERIFY(!list.Sorted());
        QCOMPARE(list.headerTexts(), QStringList({"文件名", "调用时的文件夹", "操作人▲", "日期"}));

        // Keys and clicks on an icon reach the commands.
        QListView* icons = list.iconView();
        icons->setFocus();
        // Rows are looked up by store path because the new sort may have moved them.
        list.selectRow(list.model()->rowOfKey(lib.storeFolder() + "b.png"));
        QTest::keyClick(icons, Qt::Key_Return);
        QCOMPARE(lib.seam->opened, QStringList({lib.storeFolder() + "b.png"}));
        QTest::keyClick(icons, Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(list.menu()->isVisible());
        // The menu is hidden after each check, otherwise the next visibility check would pass on a
        // menu left open.
        list.menu()->hide();
        const int docRow = list.model()->rowOfKey(lib.storeFolder() + "c.doc");
        const QRect doc = icons->visualRect(list.model()->index(docRow, 0));
        QTest::mouseClick(icons->viewport(), Qt::LeftButton, {}, doc.center());
        QCOMPARE(list.selectedRow(), docRow);
        QVERIFY(list.menu()->isVisible());
        list.menu()->hide();
        RightClick(icons->viewport(), icons->visualRect(list.model()->index(0, 0)).center());
        QCOMPARE(list.selectedRow(), 0);
        QVERIFY(list.menu()->isVisible());
        list.menu()->hide();
        list.selectRow(docRow);
        // The answer must be queued before the key press, because the confirmation is asked while
        // the key event is being handled.
        lib.seam->messageAnswers.enqueue(Msg::IdYes);
        QTest::keyClick(icons, Qt::Key_Delete);
        QCOMPARE(lib.seam->messageTexts(), QStringList({"您确定要删除c.doc?", "删除成功!"}));
        QCOMPARE(order(list), QStringList({"b.png", "a.png"}));

        // Back in the report view, the state is where the icon view left it.
        QTest::mouseClick(list.reportButton(), Qt::LeftButton);
        QVERIFY(list.view()->isVisible());
        QCOMPARE(list.SortKey(), 2);
        QCOMPARE(list.headerTexts(), QStringList({"文件名", "调用时的文件夹", "操作人▲", "日期"}));
    }

    // The view and the preview are remembered per kind of window and per user.
    void choiceRememberedPerWindow()
    {
        TestLibrary lib;
        lib.addItem(3, "a.png", "/p", "a.png");
        {
            ListWindow find(QStringLiteral("frmFind"));
            QVERIFY(find.show());
            QTest::mouseClick(find.list->iconsButton(), Qt::LeftButton);
            QTest::mouseClick(find.list->previewButton(), Qt::LeftButton);
            QVERIFY(find.list->preview()->isVisible());
        }
        // The key joins window name, user and setting. The section is read after the inner scope
        // has destroyed the window, and comparing with an optional makes a missing entry fail.
        QCOMPARE(ReadIniSectionEntry(QStringLiteral("WindowPlacement"), QStringLiteral("frmFind.admin.view")),
                 std::optional<QString>(QStringLiteral("icons")));
        QCOMPARE(ReadIniSectionEntry(QStringLiteral("WindowPlacement"), QStringLiteral("frmFind.admin.preview")),
                 std::optional<QString>(QStringLiteral("1")));

        ListWindow again(QStringLiteral("frmFind"));
        QVERIFY(again.show());
        QCOMPARE(again.list->viewMode(), ResultList::ViewMode::Icons);
        QVERIFY(again.list->previewShown());
        QVERIFY(again.list->iconsButton()->isChecked());
        ListWindow browse(QStringLiteral("frmBrowse"));
        QVERIFY(browse.show());
        QCOMPARE(browse.list->viewMode(), ResultList::ViewMode::Report);
        QVERIFY(!browse.list->previewShown());
        // The window name stays frmFind and only the user changes, so falling back to the report
        // view shows that the user is part of the key.
        lib.logIn(QStringLiteral("pupil"), QStringLiteral("3"));
        ListWindow other(QStringLiteral("frmFind"));
        QVERIFY(other.show());
        QCOMPARE(other.list->viewMode(), ResultList::ViewMode::Report);
    }

    // The list fills without a thumbnail asked; the icons come when they are made, and the
    // preview shows the large one with the item's details.
    void thumbnailsComeAfterTheFill()
    {
        TestLibrary lib;
        lib.seam->cachePath = lib.path(QStringLiteral("cache"));
        // The shown name and the stored file name differ here: the model's key uses red.png, while
        // the preview shows 红.png.
        lib.addItem(3, "红.png", "/课件", "red.png");
        lib.addItem(6, "notes.doc", "/课件", "notes.doc");
        QVERIFY(savePicture(lib.storeFolder() + "red.png", Qt::red, QSize(400, 300)));
        // A link planted in the store is read by nobody, not even to a good picture.
        lib.addItem(3, "planted.png", "/课件", "planted.png", QStringLiteral("admin"), false);
        QVERIFY(QFile::link(lib.storeFolder() + "red.png", lib.storeFolder() + "planted.png"));
        ListWindow win(QStringLiteral("frmBrowse"));
        ThumbnailQueue& queue = win.list->thumbnails();
        queue.setHelper(QStringLiteral(THUMBNAIL_HELPER));
        win.list->setViewMode(ResultList::ViewMode::Icons);
        win.list->RefreshResults();
        QVERIFY(queue.isIdle());
        QCOMPARE(queue.childrenStarted(), 0);

        // A spy records only what is emitted after its creation, so it is set up before the window
        // is shown.
        QSignalSpy ready(&queue, &ThumbnailQueue::ready);
        win.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win.window));
        win.list->setViewMode(ResultList::ViewMode::Icons); // the stored choice is read at the first showing
        QVERIFY(ready.wait(30000));
        QCOMPARE(ready.first().first().toString(), lib.storeFolder() + "red.png");
        const int row = win.list->model()->rowOfKey(lib.storeFolder() + "red.png");
        // Painting follows the ready signal through the event loop, so the pixel is polled: each
        // try grabs the viewport again and samples the item's middle column, 40 pixels below its
        // top.
        QTRY_VERIFY([&] {
            const QRect item = win.list->iconView()->visualRect(win.list->model()->index(row, 0));
            const QImage drawn = win.list->iconView()->viewport()->grab().toImage();
            return drawn.pixelColor(item.center().x(), item.top() + 40) == QColor(Qt::red);
        }());

        win.list->setPreviewShown(true);
        win.list->selectRow(row);
        // The 400 by 300 source is scaled by 0.64 to a width of 256, giving a height of 192 with
        // its proportions kept.
        QTRY_COMPARE(win.list->preview()->picture().size(), QSize(256, 192));
        const QStringList lines = win.list->preview()->lines();
        QCOMPARE(lines.mid(0, 4), QStringList({"红.png", "类型:图片", "调用时的文件夹:/课件", "操作人:admin"}));
        // The date varies with the run, so only its label and first two digits are compared.
        QVERIFY(lines.at(4).startsWith(QStringLiteral("日期:20")));
        QTRY_VERIFY(queue.isIdle());
        QCOMPARE(queue.childrenStarted(), 1); // one child made both sizes; the document needs none
        for (const char* none : {"notes.doc", "planted.png"})
            QVERIFY(win.list->thumbnailOf(win.list->model()->rowOfKey(lib.storeFolder() + none), ThumbnailSize::Normal)
                        .isNull());
        // Idle state and child count are checked again because thumbnails were asked for in
        // between; the count staying at 1 shows that those two requests started no child.
        QTRY_VERIFY(queue.isIdle());
        QCOMPARE(queue.childrenStarted(), 1);
        QVERIFY(!QFileInfo::exists(queue.cache().entryPath(lib.storeFolder() + "planted.png", ThumbnailSize::Normal)));
    }
};

QTEST_MAIN(TestResultViews)
#include "test_resultviews.moc"
