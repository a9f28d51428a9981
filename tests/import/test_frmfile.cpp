/*
 * Drives the import window frmFile through real widget events and checks what it lists, asks and
 * stores. A Fixture prepares a library, a folder of files and the global AppState fields, and only
 * then is a window opened, because the window takes its title, pattern and kind from there. Clicks
 * on File1 or the arrow labels, or a drop, fill the lvw list; the start button then imports its
 * rows, and the results are read back from the library. Message boxes go to the scripted desktop
 * in lib.seam, which records each question and takes its answers from a queue, so answers must be
 * queued before the click that needs them.
 */
#include "LibraryQueries.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"
#include "frmFile.h"
#include "modDeclare.h"
#include "modGetIco.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The question that opens an import run. Tests compare it whole, so its CR LF pairs and its final
// dots count.
const QString kConfirm = QStringLiteral("您确定要将以下的文件导入Lumora中?\r\n\r\n若您导入的程序的很大,需要的时间将很长..");
// The closing note of a run without failed copies; the space at its end is part of the compared
// text.
const QString kDone = QStringLiteral("导入成功! :) ");

// A library, a folder of files that is the current working folder, and the hand-over fields.
class Fixture
{
public:
    // Names may hold a slash, as in "sub.png/inner.png", which puts the file into a subfolder of
    // pics. The default pattern covers pictures only, so a test with other files must pass its
    // own.
    explicit Fixture(const QStringList& files, const QString& pattern = QStringLiteral("*.bmp;*.ico;*.gif;*.jpg;*.png"))
    {
        // Each file contains its own name in UTF-8, which makes sizes predictable: "a.png" is 5
        // bytes long, and progressWaitsForTheLastFilesQuestion relies on that.
        for (const QString& f : files)
            lib.createFile(QStringLiteral("pics/") + f, f.toUtf8());
        // Needed for an empty file list, where no createFile call has made the folder and the
        // change of working folder below would fail.
        QDir().mkpath(lib.path(QStringLiteral("pics")));
        // Must be read before setCurrent, or the destructor would put back the wrong folder.
        m_previous = QDir::currentPath();
        QDir::setCurrent(lib.path(QStringLiteral("pics")));
        // AppState is shared by the whole program and is not reset by the destructor; each Fixture
        // overwrites all three fields instead.
        AppState.DialogTitle = QStringLiteral("导入图片");
        AppState.DialogPattern = pattern;
        AppState.DialogKind = 3;
    }
    // The destructor body runs before the members are destroyed, so the process has left pics by
    // the time lib goes away.
    ~Fixture() { QDir::setCurrent(m_previous); }

    // The caller owns the window. Tests declare it after the Fixture, so it is destroyed first,
    // while the library and the working folder are still there. Changes to AppState after this
    // call reach only windows opened later.
    std::unique_ptr<frmFile> open()
    {
        auto w = std::make_unique<frmFile>();
        w->show();
        return w;
    }
    // Only joins the path; the file need not exist, and failedCopyInABatch uses it for one that it
    // deletes.
    QString pic(const QString& name) const { return lib.path(QStringLiteral("pics/") + name); }

    // Public because tests reach through it to the scripted desktop, the store folder and addItem.
    TestLibrary lib;

private:
    QString m_previous;
};

// Found by object name, so renaming the widget in the form breaks the tests. The result is null if
// no child has that name, and callers use it unchecked.
QListWidget* File1(QWidget* w)
{
    return w->findChild<QListWidget*>(QStringLiteral("File1"));
}
QTreeWidget* Lvw(QWidget* w)
{
    return w->findChild<QTreeWidget*>(QStringLiteral("lvw"));
}

// Keeps the display order, so comparing the result also checks the sorting.
QStringList Entries(QListWidget* list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// Reads column 0 only, the bare file name. Where the folder matters, tests compare chosenFiles(),
// which holds full paths.
QStringList Rows(QTreeWidget* lvw)
{
    QStringList names;
    for (int i = 0; i < lvw->topLevelItemCount(); ++i)
        names << lvw->topLevelItem(i)->text(0);
    return names;
}

// The exact match respects case, so "a.png" does not hit "A.png". The click goes to the viewport
// because that is the widget that receives an item view's mouse events. A failed QVERIFY leaves
// only this helper; the calling test runs on, already marked as failed.
void ClickEntry(QListWidget* list, const QString& name)
{
    const auto found = list->findItems(name, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
}

// The two arrows are labels, not buttons: lblRight adds all entries of File1 to the chosen list,
// lblLeft empties that list.
void ClickLabel(QWidget* w, const char* name)
{
    auto* label = w->findChild<QLabel*>(QLatin1String(name));
    QVERIFY(label);
    QTest::mouseClick(label, Qt::LeftButton);
}

// What a real double-click sends: a click, then the double-click.
void DoubleClick(QWidget* target, QPoint pos)
{
    QTest::mouseClick(target, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(target, Qt::LeftButton, {}, pos);
}

// The whole import runs inside this click, questions included, so when the call returns the
// results can be checked at once. It also means that nothing can be answered afterwards: scripted
// answers and hooks have to be in place before.
void Start(QWidget* w)
{
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("cmdStart")), Qt::LeftButton);
}

// Lists the names in the order in which AllItems yields them. A library without items gives an
// empty list, since the loop ends before its first pass.
QStringList ItemNames()
{
    QStringList names;
    auto rs = LibraryQueries::AllItems(CurrentDb());
    for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext())
        names << rs->Fields(QStringLiteral("FileName")).toString();
    return names;
}

// Has another process keep the file open, so that the window finds it in use. Returns null if the
// process does not start or does not report within ten seconds; callers check for that.
std::unique_ptr<QProcess> HoldOpen(const QString& path)
{
    auto p = std::make_unique<QProcess>();
    // Bash opens the path on descriptor 3, reports, and then replaces itself with sleep, which
    // inherits the descriptor. As exec keeps the process id, kill() ends the very process that
    // holds the file. "holder" fills $0 so that the path becomes $1. The sleep limits the hold to
    // a minute if nobody kills it.
    p->start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("exec 3<\"$1\" && echo ready && exec sleep 60"),
                                      QStringLiteral("holder"), path});
    // Waiting for "ready" removes a race: without it the window could look at the file before bash
    // has opened it.
    if (!p->waitForStarted() || !p->waitForReadyRead(10000))
        return nullptr;
    return p;
}

} // namespace

// QtTest runs each private slot as a test, except those ending in _data, which supply the rows for
// the slot of the same name. Tests that open a window build their own Fixture, so each starts with
// its own library and folder.
class TestFrmFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadReadsHandOverAndListsMatchingFiles()
    {
        // The pattern has stray spaces, mixed case and an empty last piece, none of which may
        // matter. Of the seven files three remain: .hidden.png is left out although it fits *.png,
        // sub.png is a folder, x.jpeg does not fit *.jpg, and notes.txt fits nothing.
        Fixture fx({QStringLiteral("b.PNG"), QStringLiteral("a.png"), QStringLiteral("C.jpg"), QStringLiteral(".hidden.png"),
                    QStringLiteral("notes.txt"), QStringLiteral("sub.png/inner.png"), QStringLiteral("x.jpeg")},
                   QStringLiteral(" *.png ;*.JPG;"));
        auto w = fx.open();
        QCOMPARE(w->windowTitle(), QStringLiteral("导入图片"));
        // The kind travels as text in the list's Tag property, hence "3" and not 3.
        QCOMPARE(Lvw(w.get())->property("Tag").toString(), QStringLiteral("3"));
        QCOMPARE(w->dirPath(), fx.lib.path(QStringLiteral("pics")));
        QCOMPARE(w->filePath(), w->dirPath());
        // The order ignores case; sorting by character code would put C.jpg first.
        QCOMPARE(Entries(File1(w.get())), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.PNG"), QStringLiteral("C.jpg")}));
        QCOMPARE(Lvw(w.get())->toolTip(), QStringLiteral("双击,取消文件的选择"));
        QCOMPARE(Lvw(w.get())->columnCount(), 3);
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("lblRight"))->text(), QStringLiteral(">>"));
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("lblLeft"))->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("cmdStart"))->text(), QStringLiteral("开始导入"));
        QCOMPARE(w->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->text(), QStringLiteral("取消"));

        // Entering a subfolder through the folder list lists its files.
        auto* dir1 = w->findChild<QTreeWidget*>(QStringLiteral("Dir1"));
        // Dir1 is a tree with the parents above the current folder, so the search has to descend
        // into it.
        const auto sub = dir1->findItems(QStringLiteral("sub.png"), Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(sub.size(), 1);
        // The signal is emitted directly because whether one click or two activate an item depends
        // on the desktop's style.
        Q_EMIT dir1->itemActivated(sub.first(), 0);
        QCOMPARE(w->filePath(), fx.lib.path(QStringLiteral("pics/sub.png")));
        QCOMPARE(Entries(File1(w.get())), QStringList{QStringLiteral("inner.png")});
        // ... and its parent is listed above it to go back up.
        const auto up = dir1->findItems(QStringLiteral("pics"), Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(up.size(), 1);
        Q_EMIT dir1->itemActivated(up.first(), 0);
        QCOMPARE(w->filePath(), fx.lib.path(QStringLiteral("pics")));
        QVERIFY(fx.lib.seam->questions.isEmpty());

        // A folder that cannot be listed is refused with the system's message; the lists stay.
        try {
            // Without an exception QFAIL ends the test, so the checks below run only after a real
            // refusal.
            w->setDirPath(fx.lib.path(QStringLiteral("pics/gone")));
            QFAIL("no error");
        } catch (const LumoraError& e) {
            QCOMPARE(e.message(), fx.lib.path(QStringLiteral("pics/gone")) + QStringLiteral(": No such file or directory"));
        }
        // A refused folder must leave the old state whole: the path is still pics and its three
        // files are still listed.
        QCOMPARE(w->dirPath(), fx.lib.path(QStringLiteral("pics")));
        QCOMPARE(File1(w.get())->count(), 3);
    }

    void patterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        // "*.*" takes names without a dot as well; read as an ordinary wildcard it would reject
        // README.
        QTest::newRow("star dot star takes all") << QStringLiteral("*.*") << QStringLiteral("README") << true;
        QTest::newRow("case ignored") << QStringLiteral("*.jpg") << QStringLiteral("P.JPG") << true;
        // Folding only A to Z would miss this one, as ä and Ä lie outside ASCII.
        QTest::newRow("case ignored beyond ascii") << QStringLiteral("课件ä*") << QStringLiteral("课件Ä1.ppt") << true;
        QTest::newRow("question mark is one") << QStringLiteral("?.png") << QStringLiteral("ab.png") << false;
        QTest::newRow("question mark") << QStringLiteral("?.png") << QStringLiteral("a.png") << true;
        QTest::newRow("whole name") << QStringLiteral("*.png") << QStringLiteral("a.png.bak") << false;
        // In a usual file glob [a] is a set and would match a.txt. Here brackets stand for
        // themselves, as the next row confirms.
        QTest::newRow("brackets are plain") << QStringLiteral("[a].txt") << QStringLiteral("a.txt") << false;
        QTest::newRow("brackets literal") << QStringLiteral("[a].txt") << QStringLiteral("[A].TXT") << true;
        QTest::newRow("second pattern") << QStringLiteral("*.bmp;*.gif") << QStringLiteral("x.gif") << true;
    }
    void patterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        // MatchesPattern is static and takes the pieces already split, so no window is needed; one
        // fitting piece is enough.
        QCOMPARE(frmFile::MatchesPattern(name, pattern.split(QLatin1Char(';'))), matches);
    }

    // Both windows are alive at once. The first must hold copies of its title, pattern and kind,
    // because AppState is overwritten before the second one opens.
    void windowsKeepTheirOwnHandOver()
    {
        Fixture fx({QStringLiteral("a.png"), QStringLiteral("s.mp3")});
        auto pictures = fx.open();
        AppState.DialogTitle = QStringLiteral("导入音频文件");
        AppState.DialogPattern = QStringLiteral("*.mp3;*.wav");
        AppState.DialogKind = 5;
        auto audio = fx.open();
        QCOMPARE(pictures->windowTitle(), QStringLiteral("导入图片"));
        QCOMPARE(pictures->kind(), 3);
        QCOMPARE(Entries(File1(pictures.get())), QStringList{QStringLiteral("a.png")});
        QCOMPARE(audio->windowTitle(), QStringLiteral("导入音频文件"));
        QCOMPARE(audio->kind(), 5);
        QCOMPARE(Entries(File1(audio.get())), QStringList{QStringLiteral("s.mp3")});
    }

    void clickingAddsOnceAndAsksForOneIcon()
    {
        Fixture fx({QStringLiteral("a.png"), QStringLiteral("A.png"), QStringLiteral("b.png")});
        auto w = fx.open();
        ClickEntry(File1(w.get()), QStringLiteral("a.png"));
        // A second click on a listed file adds nothing: the full path identifies a row.
        ClickEntry(File1(w.get()), QStringLiteral("a.png"));
        QCOMPARE(w->chosenFiles(), QStringList{fx.pic(QStringLiteral("a.png"))});
        // Paths that differ in case are two rows and two icons.
        ClickEntry(File1(w.get()), QStringLiteral("A.png"));
        QCOMPARE(Rows(Lvw(w.get())), (QStringList{QStringLiteral("a.png"), QStringLiteral("A.png")}));
        // Moving with the keyboard counts as a click (the list reads A.png, a.png, b.png).
        QCOMPARE(Entries(File1(w.get())), (QStringList{QStringLiteral("A.png"), QStringLiteral("a.png"), QStringLiteral("b.png")}));
        File1(w.get())->setFocus();
        // The last click left A.png current. The first Down reaches a.png, which is listed
        // already, so the count stays at 2; the second reaches b.png, which is new and goes to the
        // end.
        QTest::keyClick(File1(w.get()), Qt::Key_Down);
        QCOMPARE(Lvw(w.get())->topLevelItemCount(), 2);
        QTest::keyClick(File1(w.get()), Qt::Key_Down);
        QCOMPARE(Rows(Lvw(w.get())).last(), QStringLiteral("b.png"));

        ClickLabel(w.get(), "lblLeft");
        QCOMPARE(Lvw(w.get())->topLevelItemCount(), 0);
        ClickLabel(w.get(), "lblRight");
        QCOMPARE(w->chosenFiles(), (QStringList{fx.pic(QStringLiteral("A.png")), fx.pic(QStringLiteral("a.png")),
                                                fx.pic(QStringLiteral("b.png"))}));
        // One icon query for each path although the list was emptied and filled again in between:
        // clearing the rows does not clear the icon cache.
        for (const QString& name : {QStringLiteral("a.png"), QStringLiteral("A.png"), QStringLiteral("b.png")})
            QCOMPARE(fx.lib.seam->iconQueries.value(fx.pic(name)), 1);
        QCOMPARE(w->imageList().size(), 3);
        QVERIFY(!Lvw(w.get())->topLevelItem(0)->icon(0).isNull());
        QVERIFY(fx.lib.seam->questions.isEmpty());
    }

    void iconCacheKeysExactPaths()
    {
        // Only the scripted desktop is needed here, to count the icon queries; the paths name no
        // real files.
        ScopedScriptedDesktop seam;
        IconCache cache;
        AddFileIcon(cache, QStringLiteral("/d/a.doc"));
        AddFileIcon(cache, QStringLiteral("/d/b.doc"));
        AddFileIcon(cache, QStringLiteral("/d/A.doc"));
        AddFileIcon(cache, QStringLiteral("/d/a.doc"));
        // Four calls give three entries, since the repeated a.doc is served from the cache while
        // A.doc counts as another file.
        QCOMPARE(cache.size(), 3);
        QCOMPARE(seam->iconQueries.value(QStringLiteral("/d/a.doc")), 1);
        QCOMPARE(seam->iconQueries.value(QStringLiteral("/d/A.doc")), 1);
        QVERIFY(cache.contains(QStringLiteral("/d/b.doc")));
        QVERIFY(!cache.contains(QStringLiteral("/d/B.doc")));
    }

    void rightStopsAtADeclinedOpenFile()
    {
        QStringList names;
        // Padding to two digits makes the order by name the order by number: 10.png sorts last and
        // 04.png fourth.
        for (int i = 1; i <= 10; ++i)
            names << QStringLiteral("%1.png").arg(i, 2, 10, QLatin1Char('0'));
        Fixture fx(names);
        auto holder = HoldOpen(fx.pic(QStringLiteral("04.png")));
        QVERIFY(holder);
        auto w = fx.open();
        // The No ends the whole action and does not just skip the file: 01 to 03 stay listed, and
        // 05 to 10 are not added.
        fx.lib.seam->messageAnswers << Msg::IdNo;
        ClickLabel(w.get(), "lblRight");
        // The holder is ended before the checks, because a failing QCOMPARE leaves the test at
        // once.
        holder->kill();
        holder->waitForFinished();
        QCOMPARE(Rows(Lvw(w.get())), (QStringList{QStringLiteral("01.png"), QStringLiteral("02.png"), QStringLiteral("03.png")}));
        QCOMPARE(fx.lib.seam->messageTexts(), QStringList{QStringLiteral("04.png文件正处于打开状态,是否继续导入?")});
        QCOMPARE(fx.lib.seam->questions[0].flags, 36);
    }

    void openFileAnsweredYesIsListed()
    {
        Fixture fx({QStringLiteral("a.png")});
        auto holder = HoldOpen(fx.pic(QStringLiteral("a.png")));
        QVERIFY(holder);
        auto w = fx.open();
        // Yes lists the file in spite of its being open, and the question comes once for it.
        fx.lib.seam->messageAnswers << Msg::IdYes;
        ClickEntry(File1(w.get()), QStringLiteral("a.png"));
        holder->kill();
        holder->waitForFinished();
        QCOMPARE(Rows(Lvw(w.get())), QStringList{QStringLiteral("a.png")});
        QCOMPARE(fx.lib.seam->questions.size(), 1);
    }

    void rightInAFolderOfFoldersAddsNothing()
    {
        // "*.*" would fit the names one and two, but folders do not appear in File1, so the right
        // arrow finds nothing to add.
        Fixture fx({QStringLiteral("one/x.png"), QStringLiteral("two/y.png")}, QStringLiteral("*.*"));
        auto w = fx.open();
        ClickLabel(w.get(), "lblRight");
        QCOMPARE(Lvw(w.get())->topLevelItemCount(), 0);
    }

    void doubleClickRemovesThatRow()
    {
        Fixture fx({QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")});
        auto w = fx.open();
        auto* lvw = Lvw(w.get());
        DoubleClick(lvw->viewport(), QPoint(5, 5)); // empty list: nothing happens
        QCOMPARE(lvw->topLevelItemCount(), 0);
        ClickLabel(w.get(), "lblRight");
        // Aims at the middle row, so removing the first, the last or every row would show in the
        // comparison.
        DoubleClick(lvw->viewport(), lvw->visualItemRect(lvw->topLevelItem(1)).center());
        QCOMPARE(Rows(lvw), (QStringList{QStringLiteral("a.png"), QStringLiteral("c.png")}));
        // The key is free again.
        ClickEntry(File1(w.get()), QStringLiteral("b.png"));
        // A file chosen again goes to the end and does not return to its old place.
        QCOMPARE(Rows(lvw), (QStringList{QStringLiteral("a.png"), QStringLiteral("c.png"), QStringLiteral("b.png")}));
        // Removing a row keeps its icon in the cache, so adding it again asks for no second one.
        QCOMPARE(fx.lib.seam->iconQueries.value(fx.pic(QStringLiteral("b.png"))), 1);
    }

    void droppedFilesAreAdded()
    {
        Fixture fx({QStringLiteral("a.png"), QStringLiteral("other/b.txt")});
        auto w = fx.open();
        auto* viewport = Lvw(w.get())->viewport();
        QMimeData data;
        // Four URLs are dropped and two are taken: the folder and the web address are passed over.
        // b.txt gets in although the pattern names only pictures, since the pattern limits File1
        // and not a drop.
        data.setUrls({QUrl::fromLocalFile(fx.pic(QStringLiteral("a.png"))),
                      QUrl::fromLocalFile(fx.pic(QStringLiteral("other/b.txt"))),
                      QUrl::fromLocalFile(fx.pic(QStringLiteral("other"))), QUrl(QStringLiteral("https://x.org/c.png"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &drop);
        QCOMPARE(w->chosenFiles(), (QStringList{fx.pic(QStringLiteral("a.png")), fx.pic(QStringLiteral("other/b.txt"))}));

        // Text that merely reads like a file name is no URL list, so the drag is refused on
        // entering.
        QMimeData text;
        text.setText(QStringLiteral("a.png"));
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &refused);
        QVERIFY(!refused.isAccepted());
    }

    void listRefusesFilesBeyondItsSize()
    {
        Fixture fx({}, QStringLiteral("*"));
        const QString folder = fx.lib.path(QStringLiteral("many"));
        QVERIFY(QDir().mkpath(folder));
        // The "<=" makes one file more than fits. With the limit of 32766 the names run from
        // f00000 to f32766, and that last one is refused.
        for (int i = 0; i <= frmFile::MaxRows; ++i) {
            QFile f(folder + QStringLiteral("/f%1").arg(i, 5, 10, QLatin1Char('0')));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        auto w = fx.open();
        w->setDirPath(folder);
        ClickLabel(w.get(), "lblRight");
        QCOMPARE(Lvw(w.get())->topLevelItemCount(), frmFile::MaxRows);
        // The message names the refused file, and filling the list up to the limit raised no
        // other.
        QCOMPARE(fx.lib.seam->messageTexts(),
                 QStringList{QStringLiteral("一个导入窗口最多只能列出 32766 个文件,f32766 未能加入列表。")});
        // A listed file is still fine.
        QVERIFY(w->AddFileToList(folder + QStringLiteral("/f00000")));
        QCOMPARE(fx.lib.seam->questions.size(), 1);
    }

    void batchStopsAtAnAbandonedFile()
    {
        Fixture fx({QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")});
        // This entry makes the second file of the batch collide with a name already in the
        // library.
        fx.lib.addItem(3, QStringLiteral("b.png"), fx.lib.path(QStringLiteral("pics")), QStringLiteral("old.png"));
        auto w = fx.open();
        ClickLabel(w.get(), "lblRight");
        // Answers are used up in the order of the questions: Yes to kConfirm, No to overwriting
        // b.png, Ok to the closing note. Input boxes have a queue of their own.
        fx.lib.seam->messageAnswers << Msg::IdYes << Msg::IdNo << Msg::IdOk;
        fx.lib.seam->inputAnswers << QString();

        Start(w.get());

        QCOMPARE(fx.lib.seam->messageTexts(),
                 (QStringList{kConfirm, QStringLiteral("库里已经有同名文件 b.png 是否覆盖原文件 ?"), kDone}));
        QCOMPARE(fx.lib.seam->questions[0].flags, 36);
        QCOMPARE(fx.lib.seam->questions.last().flags, 112);
        // The library's old b.png comes first, then the imported a.png. c.png is absent because
        // the batch ended at b.png.
        QCOMPARE(ItemNames(), (QStringList{QStringLiteral("b.png"), QStringLiteral("a.png")}));
        // The chosen rows stay after a run that stopped early.
        QCOMPARE(Rows(Lvw(w.get())).size(), 3);
        // Either state will do: the dialog may be deleted or only hidden, but it must not stay on
        // screen.
        QVERIFY(!w->findChild<QProgressDialog*>() || !w->findChild<QProgressDialog*>()->isVisible());
    }

    void batchImportsEveryRowAsTheWindowsKind()
    {
        Fixture fx({QStringLiteral("a.png"), QStringLiteral("b.png")});
        auto w = fx.open();
        AppState.DialogKind = 6; // a later command does not change this window
        ClickLabel(w.get(), "lblRight");
        // No answer is queued here, so the scripted desktop's default reply to kConfirm has to let
        // the run go on.
        Start(w.get());
        QCOMPARE(fx.lib.seam->messageTexts(), (QStringList{kConfirm, kDone}));
        auto rs = LibraryQueries::AllItems(CurrentDb());
        QCOMPARE(rs->RecordCount(), 2);
        for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext()) {
            // The kind is 3, from the time of opening, not the 6 set afterwards. FolderName
            // records the source folder, not the store.
            QCOMPARE(rs->Fields(QStringLiteral("tblFileKind")).toInt(), 3);
            QCOMPARE(rs->Fields(QStringLiteral("FolderName")).toString(), fx.lib.path(QStringLiteral("pics")));
        }
    }

    // Names that are not UTF-8 (GB18030 from an old archive): listed as they read, in a folder of
    // such a name too, chosen by a click or a drop, and imported by their bytes.
    void namesThatAreNotUtf8()
    {
        Fixture fx({QStringLiteral("a.png")});
        // Working on bytes from here on allows names that are not valid UTF-8 to be appended to
        // the folder's path.
        const QByteArray pics = QFile::encodeName(fx.lib.path(QStringLiteral("pics")));
        const QByteArray lesson = pics + "/\xbd\xcc\xb0\xb8.png";          // 教案.png
        const QByteArray course = pics + "/\xbf\xce\xbc\xfe";               // 课件
        const QByteArray inner = course + "/\xbf\xce.png";                  // 课.png
        // The C functions take the bytes as they are, whereas a QString path would be encoded
        // again on its way to the system. The folder comes first because inner lies in it.
        QCOMPARE(::mkdir(course.constData(), 0755), 0);
        for (const QByteArray& file : {lesson, inner}) {
            FILE* f = std::fopen(file.constData(), "wb");
            QVERIFY(f);
            std::fputs("gb", f);
            std::fclose(f);
        }
        auto w = fx.open();
        QCOMPARE(Entries(File1(w.get())), (QStringList{QStringLiteral("a.png"), QStringLiteral("教案.png")}));
        auto* folders = w->findChild<QTreeWidget*>(QStringLiteral("Dir1"));
        QVERIFY(folders);
        QVERIFY(!folders->findItems(QStringLiteral("课件"), Qt::MatchExactly | Qt::MatchRecursive).isEmpty());

        ClickEntry(File1(w.get()), QStringLiteral("教案.png"));
        QCOMPARE(Rows(Lvw(w.get())), QStringList{QStringLiteral("教案.png")});
        QMimeData data;
        // The bytes of the name are written as percent escapes and joined to the encoded folder
        // URL. Passing the readable name to fromLocalFile would yield its UTF-8 bytes, which name
        // no file here.
        data.setUrls({QUrl::fromEncoded(QUrl::fromLocalFile(fx.lib.path(QStringLiteral("pics"))).toEncoded() +
                                        "/%BF%CE%BC%FE/%BF%CE.png")});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(Lvw(w.get())->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(Lvw(w.get())->viewport(), &drop);
        // The dropped file lies in a subfolder that File1 does not show; a drop does not depend on
        // the folder on display.
        QCOMPARE(Rows(Lvw(w.get())), (QStringList{QStringLiteral("教案.png"), QStringLiteral("课.png")}));

        Start(w.get());
        // No failure question appears between the two texts, so both files were found and copied
        // under their original bytes.
        QCOMPARE(fx.lib.seam->messageTexts(), (QStringList{kConfirm, kDone}));
        QCOMPARE(ItemNames(), (QStringList{QStringLiteral("教案.png"), QStringLiteral("课.png")}));
        ::unlink(inner.constData());
        ::unlink(lesson.constData());
        ::rmdir(course.constData());
    }

    void confirmationNoOrEmptyList()
    {
        Fixture fx({QStringLiteral("a.png")});
        auto w = fx.open();
        Start(w.get()); // empty list: asked, then the closing note
        QCOMPARE(fx.lib.seam->messageTexts(), (QStringList{kConfirm, kDone}));

        ClickLabel(w.get(), "lblRight");
        // Forgets the texts of the first run, so that the comparison below sees the second run
        // alone.
        fx.lib.seam->questions.clear();
        fx.lib.seam->messageAnswers << Msg::IdNo;
        Start(w.get());
        // After a No even the closing note is left out, unlike the run over an empty list.
        QCOMPARE(fx.lib.seam->messageTexts(), QStringList{kConfirm});
        QCOMPARE(ItemNames(), QStringList());
    }

    void cancelStopsAfterTheCurrentFile()
    {
        Fixture fx({QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")});
        auto w = fx.open();
        ClickLabel(w.get(), "lblRight");
        // Proves that the timer's function ran to its end. A failed QVERIFY inside it would leave
        // only the function, not the test.
        bool pressed = false;
        // Queued before Start, the timer fires when the running import first lets events through,
        // which is while a.png, the first of three, is being handled.
        QTimer::singleShot(0, w.get(), [&] {
            auto* dialog = w->findChild<QProgressDialog*>(QStringLiteral("importProgress"));
            QVERIFY(dialog && dialog->isVisible());
            QCOMPARE(dialog->labelText(), QStringLiteral("正在导入第 1 个文件 (共 3 个): a.png"));
            auto* cancel = dialog->findChild<QPushButton*>();
            QVERIFY(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
            pressed = true;
        });
        Start(w.get());
        QVERIFY(pressed);
        // The file in progress is still completed; b.png and c.png are not begun.
        QCOMPARE(ItemNames(), QStringList{QStringLiteral("a.png")});
        // A cancelled run closes with the same note as a complete one.
        QCOMPARE(fx.lib.seam->messageTexts(), (QStringList{kConfirm, kDone}));
    }

    // The hint of the list shows over its rows too, and each row still tells where its file is.
    void rowsKeepTheListsHint()
    {
        Fixture fx({QStringLiteral("a.png"), QStringLiteral("b.png")});
        auto w = fx.open();
        ClickLabel(w.get(), "lblRight");
        QTreeWidget* lvw = Lvw(w.get());
        QCOMPARE(lvw->topLevelItemCount(), 2);
        for (int i = 0; i < 2; ++i) {
            // In Qt an item's own tip replaces the widget's tip while the pointer is over that
            // row, so each row has to repeat the list's hint in front of its path.
            const QString tip = lvw->topLevelItem(i)->toolTip(0);
            QVERIFY2(tip.startsWith(QStringLiteral("双击,取消文件的选择")), qPrintable(tip));
            QVERIFY2(tip.contains(fx.pic(lvw->topLevelItem(i)->text(0))), qPrintable(tip));
        }
    }

    // While the question about a file is open, its import is not done: the progress stays short
    // of its end, and sizes are told in the window's language.
    void progressWaitsForTheLastFilesQuestion()
    {
        Fixture fx({QStringLiteral("a.png")});
        auto w = fx.open();
        ClickLabel(w.get(), "lblRight");
        Start(w.get()); // the first import, without a question
        QString label;
        // Stays at -1 if the hook never sees the duplicate question; the check on maximum below
        // then fails with a clear message.
        int value = -1;
        int maximum = -1;
        // The hook runs while a question is open, the only moment at which this state of the
        // progress can be seen. It ignores kConfirm and copies the values out, so that they are
        // checked in the test itself.
        fx.lib.seam->whileOpen = [&](const ScriptedDesktop::Question& q) {
            if (!q.text.startsWith(QStringLiteral("库里已经有同名文件")))
                return;
            auto* dialog = w->findChild<QProgressDialog*>(QStringLiteral("importProgress"));
            QVERIFY(dialog);
            label = dialog->labelText();
            value = dialog->value();
            maximum = dialog->maximum();
        };
        // Yes to start, Yes to overwrite the a.png of the first run, Ok to the closing note.
        fx.lib.seam->messageAnswers << Msg::IdYes << Msg::IdYes << Msg::IdOk;
        Start(w.get());
        // The hook refers to local variables, so it is removed before a failing check can leave
        // the test and end their lives.
        fx.lib.seam->whileOpen = nullptr;
        QVERIFY2(maximum > 0, "the duplicate question came while the progress was shown");
        QVERIFY2(label.endsWith(QStringLiteral("\n已复制 5 字节 / 5 字节")), qPrintable(label)); // "a.png" is 5 bytes
        // All 5 bytes are copied by now, yet the bar must not be full, because the answer may
        // still change the outcome.
        QVERIFY2(value < maximum, qPrintable(QStringLiteral("%1 of %2").arg(value).arg(maximum)));
    }

    // A file's question comes when its group is written, after later files were copied: the
    // progress shows the file the question is about again.
    void questionShowsItsFile()
    {
        Fixture fx({QStringLiteral("a.png"), QStringLiteral("b.png")});
        auto w = fx.open();
        ClickLabel(w.get(), "lblRight");
        Start(w.get()); // the first import, without a question
        QStringList labels;
        fx.lib.seam->whileOpen = [&](const ScriptedDesktop::Question& q) {
            if (!q.text.startsWith(QStringLiteral("库里已经有同名文件")))
                return;
            auto* dialog = w->findChild<QProgressDialog*>(QStringLiteral("importProgress"));
            QVERIFY(dialog);
            // Keeps the file name from the question next to the label shown at that moment.
            // Splitting the question at blanks gives the name as part 1, so an entry starts with
            // "a.png: ".
            labels << q.text.section(QLatin1Char(' '), 1, 1) + QStringLiteral(": ") + dialog->labelText();
        };
        // Four answers: one to start, one for each of the two duplicates, one for the closing
        // note.
        fx.lib.seam->messageAnswers << Msg::IdYes << Msg::IdYes << Msg::IdYes << Msg::IdOk;
        Start(w.get());
        fx.lib.seam->whileOpen = nullptr;
        QCOMPARE(labels.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QString name = labels.at(i).section(QLatin1Char(':'), 0, 0);
            // For the second entry the label must contain "正在导入第 2 个文件 (共 2 个): b.png", so
            // position and name both belong to the file being asked about.
            QVERIFY2(labels.at(i).contains(QStringLiteral("正在导入第 %1 个文件 (共 2 个): %2").arg(i + 1).arg(name)),
                     qPrintable(labels.at(i)));
        }
    }

    // A copy that fails in the middle of a batch is named with the system's reason; the user
    // decides whether the rest goes on, and the summary tells what got in and what did not.
    void failedCopyInABatch_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::addColumn<QStringList>("inLibrary");
        QTest::addColumn<QString>("summary");
        // The %1 stays open here, since the folder is not known until the test has built its
        // Fixture; the test fills it in with the full path.
        const QString reason = QStringLiteral("b.png: 无法复制文件 %1: No such file or directory");
        // Going on imports a, c and d, which makes 3 in and 1 out.
        QTest::newRow("go on") << true << QStringList{"a.png", "c.png", "d.png"}
                               << QStringLiteral("导入了3个文件,以下1个文件没有导入:\r\n") + reason;
        // Stopping leaves only a.png imported. The 3 files left out are b.png with its reason and
        // then c.png and d.png, which were not tried and so carry none.
        QTest::newRow("stop") << false << QStringList{"a.png"}
                              << QStringLiteral("导入了1个文件,以下3个文件没有导入:\r\n") + reason +
                                     QStringLiteral("\r\nc.png\r\nd.png");
    }
    void failedCopyInABatch()
    {
        QFETCH(bool, goOn);
        QFETCH(QStringList, inLibrary);
        QFETCH(QString, summary);
        Fixture fx({QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png"), QStringLiteral("d.png")});
        auto w = fx.open();
        ClickLabel(w.get(), "lblRight");
        const QString gone = fx.pic(QStringLiteral("b.png"));
        // Deleted only after it was listed, so its row is still there and the copy itself fails.
        QVERIFY(QFile::remove(gone));
        // Answers the start and the question about going on; the summary gets the default reply.
        fx.lib.seam->messageAnswers << Msg::IdYes << (goOn ? Msg::IdYes : Msg::IdNo);
        Start(w.get());
        const QStringList texts = fx.lib.seam->messageTexts();
        // Checked before the texts are read by index. The three are kConfirm, the question about
        // b.png and the summary, which takes the place of kDone.
        QCOMPARE(texts.size(), 3);
        QCOMPARE(texts.at(1), QStringLiteral("b.png 没有导入: 无法复制文件 %1: No such file or directory\r\n\r\n"
                                             "是否继续导入其余的文件?")
                                  .arg(gone));
        QCOMPARE(texts.at(2), summary.arg(gone));
        QCOMPARE(fx.lib.seam->questions.last().flags, int(Msg::Exclamation));
        QCOMPARE(ItemNames(), inLibrary);
        // As many files in the store as items in the library: the failed copy leaves nothing
        // behind.
        QCOMPARE(QDir(fx.lib.storeFolder()).entryList(QDir::Files).size(), inLibrary.size());
    }

    void unreadableVolumeFallsBackToTheProgramsVolume()
    {
        Fixture fx({QStringLiteral("a.png")});
        auto w = fx.open();
        auto* drive = w->findChild<QComboBox*>(QStringLiteral("Drive1"));
        QVERIFY(drive->count() >= 1);
        QCOMPARE(drive->itemText(0), QStringLiteral("/"));
        // The program's volume: "/" or the home folder, whichever holds the program's folder.
        QString own = QStringLiteral("/");
        // The slash added to each entry makes it match whole folder names only, so "/home/x" does
        // not claim "/home/x2/app". For "/" itself this gives "//", which matches nothing, and the
        // default above stands.
        for (int i = 0; i < drive->count(); ++i)
            if (fx.lib.appFolder().startsWith(drive->itemText(i) + QLatin1Char('/')))
                own = drive->itemText(i);
        drive->addItem(fx.lib.path(QStringLiteral("gone")), fx.lib.path(QStringLiteral("gone")));
        // Selecting the entry makes the window try that folder. As it does not exist, the box
        // jumps to the program's volume, while the folder and its files stay as they were, without
        // a message.
        drive->setCurrentIndex(drive->count() - 1);
        QCOMPARE(drive->currentText(), own);
        QCOMPARE(w->dirPath(), fx.lib.path(QStringLiteral("pics")));
        QCOMPARE(Entries(File1(w.get())), QStringList{QStringLiteral("a.png")});
        QVERIFY(fx.lib.seam->questions.isEmpty());
    }

    void resizeFollowsTheWindow()
    {
        Fixture fx({});
        auto w = fx.open();
        auto* lvw = Lvw(w.get());
        auto* file1 = File1(w.get());
        auto* start = w->findChild<QPushButton*>(QStringLiteral("cmdStart"));
        auto* cancel = w->findChild<QPushButton*>(QStringLiteral("cmdCancel"));
        w->resize(800, 600);
        // The window system may apply a new size later, so the test waits for it before measuring.
        QTRY_COMPARE(w->size(), QSize(800, 600));
        // The list starts at 256, 16 and leaves 26 below it: 544 wide and 558 high in a window of
        // 800 by 600.
        QCOMPARE(lvw->geometry(), QRect(256, 16, 800 - 256, 600 - 16 - 26));
        QCOMPARE(file1->geometry(), QRect(8, 192, 233, 600 - 192));
        QCOMPARE(start->y(), 600 - 23);
        QCOMPARE(cancel->y(), 600 - 23);
        QCOMPARE(start->x(), 360);

        // Too small: sizes that would come out negative are kept.
        w->setMinimumSize(0, 0);
        w->resize(120, 100);
        QTRY_COMPARE(w->size(), QSize(120, 100));
        // Width and height are judged separately: 120 - 256 is negative, so the width stays 544,
        // while 100 - 16 - 26 = 58 is applied.
        QCOMPARE(lvw->size(), QSize(800 - 256, 100 - 16 - 26));
        // 100 - 192 is negative as well, so the height of 408 from the larger window remains.
        QCOMPARE(file1->height(), 600 - 192);
        QCOMPARE(start->y(), 100 - 23);
    }

    void cancelClosesAndForgets()
    {
        Fixture fx({QStringLiteral("a.png")});
        auto w = fx.open();
        ClickLabel(w.get(), "lblRight");
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("cmdCancel")), Qt::LeftButton);
        // Closing only hides the window here; the test still owns the object and can look into its
        // emptied list and icon cache.
        QVERIFY(!w->isVisible());
        QCOMPARE(Lvw(w.get())->topLevelItemCount(), 0);
        QCOMPARE(w->imageList().size(), 0);

        // Inside a multiple-document area the frame closes with it.
        QMdiArea area;
        area.show();
        // Created without a parent; addSubWindow hands it to the frame, which then deletes it. The
        // guarded pointers turn null on deletion, so the test can see it happen.
        QPointer<frmFile> child = new frmFile;
        QPointer<QMdiSubWindow> frame = area.addSubWindow(child);
        frame->show();
        QTest::mouseClick(child->findChild<QPushButton*>(QStringLiteral("cmdCancel")), Qt::LeftButton);
        // The frame is deleted from the event loop, not within the click, so the check has to
        // wait. The child goes with it.
        QTRY_VERIFY(frame.isNull());
        QVERIFY(child.isNull());
        QVERIFY(area.subWindowList().isEmpty());
    }
};

// Supplies main() with an application object and runs the slots. The moc include that follows is
// needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFrmFile)
#include "test_frmfile.moc"
