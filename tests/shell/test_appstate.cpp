/*
 * Checks the parts of the program that the windows share: the global AppState and SignOut,
 * ShowMessage, the guarded wrapper for event handlers, and the functions that change captions and
 * window flags. A scripted desktop, alone or inside TestLibrary, takes the place of the real one.
 * It hands out queued answers and records the questions asked and the pages opened, which the
 * tests compare. It has to exist before the call under test, or that call would reach the real
 * desktop.
 */
#include "TestLibrary.h"
#include "modDeclare.h"
#include "modFrmConfig.h"
#include "modIni.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QtTest>

// Program state, sign-out, message boxes and window captions.
class TestAppState : public QObject
{
    Q_OBJECT

    static int openConnections() { return QSqlDatabase::connectionNames().size(); }

private Q_SLOTS:
    void signOutClearsTheUserAndReleasesTheDatabase()
    {
        TestLibrary lib;
        // The fields are given values first, so that the checks after SignOut tell a cleared field
        // from one that was empty before.
        AppState.DialogTitle = QStringLiteral("导入图片");
        AppState.DialogPattern = QStringLiteral("*.bmp");
        AppState.DialogKind = 3;
        AppState.AttachmentPath = lib.storeFolder();
        AppState.BuiltFolder = lib.desktopFolder() + QStringLiteral("/生成的积件文件夹1");
        // The library holds one connection at this point, which gives the 0 after SignOut its
        // meaning.
        QCOMPARE(openConnections(), 1);

        SignOut();

        QVERIFY(!AppState.LoggedIn);
        QCOMPARE(AppState.UserName, QString());
        QCOMPARE(AppState.UserLevel, QString());
        QCOMPARE(AppState.DialogTitle, QString());
        QCOMPARE(AppState.DialogPattern, QString());
        // Signing out clears the title and pattern of the dialog but leaves its kind, the
        // attachment path and the built folder as they were.
        QCOMPARE(AppState.DialogKind, 3);
        QCOMPARE(AppState.AttachmentPath, lib.storeFolder());
        QCOMPARE(AppState.BuiltFolder, lib.desktopFolder() + QStringLiteral("/生成的积件文件夹1"));
        // connectionNames also lists closed connections, so SignOut has to remove the connection
        // and not just close it.
        QCOMPARE(openConnections(), 0);
        // No page is set in this library, so the pages of the build are opened. Signing out does
        // not end the program.
        QCOMPARE(lib.seam->opened, BuiltInPublisherPages());
        QVERIFY(!lib.seam->exited());
    }

    void publisherPageFollowsTheSetting_data()
    {
        QTest::addColumn<QString>("iniText");
        QTest::addColumn<QStringList>("opened");
        // A missing key and an empty one differ: the first falls back to the pages of the build,
        // the last row turns the page off.
        QTest::newRow("no key") << QString() << BuiltInPublisherPages();
        QTest::newRow("own page") << QStringLiteral("PublisherPage=https://school.example.cn/资源\n")
                                  << QStringList{QStringLiteral("https://school.example.cn/资源")};
        QTest::newRow("empty: none") << QStringLiteral("PublisherPage=\n") << QStringList();
    }
    void publisherPageFollowsTheSetting()
    {
        QFETCH(QString, iniText);
        QFETCH(QStringList, opened);
        TestLibrary lib;
        // Written after TestLibrary, which supplies the folder, and before SignOut, which reads
        // the setting.
        QFile ini(lib.appFolder() + QStringLiteral("UserDefault.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write((QStringLiteral("[UserDefault]\n") + iniText).toUtf8());
        // Closing flushes the text to disk, where the program reads it.
        ini.close();
        SignOut();
        QCOMPARE(lib.seam->opened, opened);
        OpenPublisherPage();
        // The record is not cleared in between, so the second opening doubles it: one page becomes
        // two, and none stays none.
        QCOMPARE(lib.seam->opened, opened + opened);
    }

    void showMessageUsesTheProgramTitle_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("answer");
        QTest::newRow("notice") << 64 << 1;
        QTest::newRow("question ok/cancel") << 33 << 2;
        // Two rows share the flags 36 but expect 6 and 7, which shows that the result comes from
        // the answer and not from the flags.
        QTest::newRow("question yes/no, yes") << 36 << 6;
        QTest::newRow("question yes/no, no") << 36 << 7;
        QTest::newRow("stop") << 16 << 1;
    }
    void showMessageUsesTheProgramTitle()
    {
        QFETCH(int, flags);
        QFETCH(int, answer);
        ScopedScriptedDesktop seam;
        seam->messageAnswers.enqueue(answer);
        QCOMPARE(ShowMessage(QStringLiteral("您确定要恢复到默认设置吗?"), flags), answer);
        QCOMPARE(seam->questions.size(), 1);
        QCOMPARE(seam->questions[0].kind, QStringLiteral("message"));
        QCOMPARE(seam->questions[0].title, QStringLiteral("Lumora-") + EditionTag());
        QCOMPARE(seam->questions[0].text, QStringLiteral("您确定要恢复到默认设置吗?"));
        QCOMPARE(seam->questions[0].flags, flags);
        // With an empty tag the title check above would still pass, since both sides would read
        // "Lumora-".
        QVERIFY(!EditionTag().isEmpty());
    }

    void guardedHandlerShowsTheErrorAndStops()
    {
        ScopedScriptedDesktop seam;
        QPushButton button;
        QStringList steps;
        // Captured by reference, so the handler can be made to succeed later without a new
        // connection.
        bool fail = true;
        // Qt does not support exceptions that leave a slot, so guarded has to catch them before
        // they reach the signal code.
        QObject::connect(&button, &QPushButton::clicked, &button, guarded([&] {
            steps << QStringLiteral("start");
            if (fail)
                throw LumoraError(QStringLiteral("database is locked"));
            steps << QStringLiteral("end");
        }));
        QSpinBox box;
        QList<int> values;
        // The second handler takes an argument, to show that guarded passes the value of the
        // signal on.
        QObject::connect(&box, &QSpinBox::valueChanged, &box, guarded([&](int value) {
            values << value;
            throw LumoraError(QStringLiteral("disk I/O error"));
        }));

        button.click();
        // click() runs the handler before it returns. The missing "end" shows that the throw
        // stopped it halfway.
        QCOMPARE(steps, QStringList{QStringLiteral("start")});
        QCOMPARE(seam->questions.size(), 1);
        QCOMPARE(seam->questions[0].kind, QStringLiteral("message"));
        QCOMPARE(seam->questions[0].title, MessageTitle());
        QCOMPARE(seam->questions[0].text, QStringLiteral("database is locked"));
        QCOMPARE(seam->questions[0].flags, int(Msg::Critical));

        // The next event is handled as if nothing had happened.
        fail = false;
        button.click();
        QCOMPARE(steps, (QStringList{QStringLiteral("start"), QStringLiteral("start"), QStringLiteral("end")}));
        QCOMPARE(seam->questions.size(), 1);

        // The box starts at 0, and a spin box signals only a real change, so 5 runs the handler
        // once. Its message is the second, after the one from the button.
        box.setValue(5);
        QCOMPARE(values, QList<int>{5});
        QCOMPARE(seam->questions.size(), 2);
        QCOMPARE(seam->questions[1].text, QStringLiteral("disk I/O error"));
    }

    void captionsGetTheTagOnce()
    {
        const QString tag = EditionTag();
        QWidget plain;
        plain.setObjectName(QStringLiteral("frmBrowse"));
        plain.setWindowTitle(QStringLiteral("浏览图片"));
        QWidget tagged;
        tagged.setObjectName(QStringLiteral("frmLogin"));
        // The tag stands in the middle here, so a check of the end of the caption alone would add
        // it again.
        tagged.setWindowTitle(QStringLiteral("登录 ") + tag + QStringLiteral(" 版"));
        QWidget main;
        main.setObjectName(QStringLiteral("mdiFrm"));
        main.setWindowTitle(QStringLiteral("Lumora演示程序"));
        auto* area = new QMdiArea(&main);
        auto* child = new QWidget;
        child->setObjectName(QStringLiteral("frmFile"));
        child->setWindowTitle(QStringLiteral("导入图片"));
        // Inside the area the child is no longer a top-level window, so TagFormCaptions has to
        // look there as well. The area takes ownership and deletes it.
        area->addSubWindow(child);
        main.show(); // shown or hidden, every loaded window counts

        // Called twice because the second pass must find the tag and leave the captions alone.
        TagFormCaptions();
        TagFormCaptions();

        QCOMPARE(plain.windowTitle(), QStringLiteral("浏览图片-") + tag);
        QCOMPARE(tagged.windowTitle(), QStringLiteral("登录 ") + tag + QStringLiteral(" 版"));
        QCOMPARE(main.windowTitle(), QStringLiteral("Lumora演示程序-") + tag);
        QCOMPARE(child->windowTitle(), QStringLiteral("导入图片-") + tag);
    }

    void setTopmostOnlyForItsTwoModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("onTop");
        // -1 puts the window on top and -2, used at the end of the test, takes it down. The other
        // two rows must change nothing.
        QTest::newRow("-1") << -1 << true;
        QTest::newRow("0") << 0 << false;
        QTest::newRow("1") << 1 << false;
    }
    void setTopmostOnlyForItsTwoModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, onTop);
        QWidget w;
        w.setGeometry(40, 50, 200, 100);
        w.show();
        // Waiting lets the window system settle the position before it is remembered.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect before = w.geometry();
        SetTopmost(&w, short(mode));
        QCOMPARE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
        // Changing the flags of a shown widget hides it in Qt, so SetTopmost has to show it again,
        // in the same place.
        QVERIFY(w.isVisible());
        QCOMPARE(w.geometry(), before);
        SetTopmost(&w, -2);
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
};

QTEST_MAIN(TestAppState)
#include "test_appstate.moc"
