/*
 * Opens the about dialog and checks its texts, the page it opens on closing and the program it
 * starts for system information. One temporary folder serves as the program folder, where the
 * settings file lies, and its bin folder as the whole search path. init sets up a new scripted
 * desktop and an empty bin folder before each test and data row, and cleanup puts the real PATH
 * back. The tests then read from the desktop what was opened, started or asked.
 */
#include "ScriptedDesktop.h"
#include "frmAbout.h"
#include "modDeclare.h"
#include "modIni.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestFrmAbout : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made anew for each test, so its lists start empty and sizes can be compared directly.
    std::unique_ptr<ScopedScriptedDesktop> m_seam;
    // The PATH found at the start, kept as bytes so that it is restored exactly.
    QByteArray m_path;

    // A program of that name in the test's own search path.
    QString addProgram(const QString& name)
    {
        const QString file = m_dir.filePath(QStringLiteral("bin/") + name);
        QFile f(file);
        // An empty name reports the failure, and the caller checks for it.
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write("#!/bin/sh\n");
        f.close();
        // Without the execute bit a search of the path would not take the file for a program.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Saved here because init, which replaces PATH, runs later than this.
        m_path = qgetenv("PATH");
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("bin")));
    }
    void init()
    {
        m_seam = std::make_unique<ScopedScriptedDesktop>();
        (*m_seam)->appPath = m_dir.path() + QLatin1Char('/');
        // The path names this folder alone, so a system monitor installed on the machine cannot
        // change the result.
        qputenv("PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("bin"))));
        // The folder outlives the single test, so programs from the row before have to go.
        QDir bin(m_dir.filePath(QStringLiteral("bin")));
        for (const QString& f : bin.entryList(QDir::Files))
            bin.remove(f);
    }
    void cleanup()
    {
        m_seam.reset();
        qputenv("PATH", m_path);
    }

    void textsComeFromTheProgram()
    {
        frmAbout about;
        QCOMPARE(about.windowTitle(), QStringLiteral("关于 ") + ApplicationTitle());
        // The line above ties the caption to ApplicationTitle(); this one pins the text itself, so
        // a wrong title cannot pass by agreeing with itself.
        QCOMPARE(about.windowTitle(), QStringLiteral("关于 Lumora"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("lblVersion"))->text(), QStringLiteral("版本 ") + ApplicationVersion());
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("lblVersion"))->text(), QStringLiteral("版本 1.0.0"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("lblTitle"))->text(), ApplicationTitle());
        QVERIFY(!about.findChild<QLabel*>(QStringLiteral("lblDescription"))->text().isEmpty());
        QVERIFY(!about.findChild<QLabel*>(QStringLiteral("picIcon"))->pixmap().isNull());
        auto* ok = about.findChild<QPushButton*>(QStringLiteral("cmdOK"));
        QCOMPARE(ok->text(), QStringLiteral("确定"));
        // The default button is the one that Enter presses, which
        // okEnterAndEscOpenThePageEveryTime relies on.
        QVERIFY(ok->isDefault());
        QCOMPARE(about.findChild<QPushButton*>(QStringLiteral("cmdSysInfo"))->text(), QStringLiteral("系统信息(&S)..."));
        QVERIFY(about.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!about.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        // That is 404 by 290.
        QCOMPARE(about.size(), QSize(6060 / 15, 4350 / 15));
        QVERIFY((*m_seam)->questions.isEmpty());
    }

    void okEnterAndEscOpenThePageEveryTime_data()
    {
        QTest::addColumn<int>("how");
        // 0 stands for a mouse click on OK; the other rows carry the code of the key to press.
        QTest::newRow("OK") << 0;
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void okEnterAndEscOpenThePageEveryTime()
    {
        QFETCH(int, how);
        // Set before the dialog is built, since its description is to contain the page.
        WriteIniValue(QStringLiteral("PublisherPage"), QStringLiteral("https://school.example.cn/"));
        // A new dialog is used each time while the desktop stays the same, so its record has 1
        // page after the first pass and 2 after the second.
        for (int time = 1; time <= 2; ++time) {
            frmAbout about;
            about.show();
            QVERIFY(QTest::qWaitForWindowExposed(&about));
            if (how == 0)
                QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
            else
                QTest::keyClick(&about, Qt::Key(how));
            QVERIFY(!about.isVisible());
            QCOMPARE((*m_seam)->opened.size(), time);
            QCOMPARE((*m_seam)->opened.last(), QStringLiteral("https://school.example.cn/"));
            QVERIFY(about.findChild<QLabel*>(QStringLiteral("lblDescription"))
                        ->text()
                        .contains(QStringLiteral("主页: https://school.example.cn/\n")));
        }
        // init empties just the bin folder, so the setting would otherwise reach the tests that
        // follow.
        QFile::remove(m_dir.filePath(QStringLiteral("UserDefault.ini")));
    }

    // Without a page in the settings the build's page is opened: none, unless the build names one.
    void noPageSetOpensTheBuildsPage()
    {
        // Removed here as well, because a failed check in the test before returns ahead of its own
        // removal.
        QFile::remove(m_dir.filePath(QStringLiteral("UserDefault.ini")));
        frmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
        QCOMPARE((*m_seam)->opened, BuiltInPublisherPages());
        // The line with the page appears exactly when the build names one, so the check holds for
        // either kind of build.
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("lblDescription"))->text().contains(QStringLiteral("主页")),
                 !BuiltInPublisherPages().isEmpty());
    }

    void closeButtonOpensNoPage()
    {
        frmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // Closing the window this way differs from Esc, which does open the page.
        QVERIFY(about.close());
        QVERIFY(!about.isVisible());
        QVERIFY((*m_seam)->opened.isEmpty());
    }

    void noSystemInformationProgram()
    {
        frmAbout about;
        // init left the bin folder empty, so the search finds no program.
        QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("cmdSysInfo")), Qt::LeftButton);
        QVERIFY((*m_seam)->started.isEmpty());
        QCOMPARE((*m_seam)->questions.size(), 1);
        // The title is the bare program name, and the notice has no flags.
        QCOMPARE((*m_seam)->questions[0].title, QStringLiteral("Lumora"));
        QCOMPARE((*m_seam)->questions[0].text, QStringLiteral("此时系统信息不可用"));
        QCOMPARE((*m_seam)->questions[0].flags, 0);
    }

    void systemInformationProgramOnThePath_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("startSucceeds");
        QTest::newRow("one") << QStringList{QStringLiteral("gnome-system-monitor")}
                             << QStringLiteral("gnome-system-monitor") << true;
        // The files are created in the other order than they are preferred: hardinfo is chosen
        // though xfce4-taskmanager comes first here.
        QTest::newRow("first of the list wins")
            << QStringList{QStringLiteral("xfce4-taskmanager"), QStringLiteral("hardinfo")} << QStringLiteral("hardinfo")
            << true;
        QTest::newRow("start fails") << QStringList{QStringLiteral("kinfocenter")} << QStringLiteral("kinfocenter")
                                     << false;
    }
    void systemInformationProgramOnThePath()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, chosen);
        QFETCH(bool, startSucceeds);
        // The full path is kept, because the dialog has to start the file it found and not the
        // bare name.
        QString chosenFile;
        for (const QString& name : present) {
            const QString file = addProgram(name);
            QVERIFY(!file.isEmpty());
            if (name == chosen)
                chosenFile = file;
        }
        (*m_seam)->startSucceeds = startSucceeds;
        frmAbout about;
        QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("cmdSysInfo")), Qt::LeftButton);
        // One command without arguments. It is recorded even in the row where the start fails.
        QCOMPARE((*m_seam)->started, QList<QStringList>{QStringList{chosenFile}});
        // A failed start gives the same message as no program at all; a good one says nothing.
        QCOMPARE((*m_seam)->messageTexts(),
                 startSucceeds ? QStringList() : QStringList{QStringLiteral("此时系统信息不可用")});
    }
};

QTEST_MAIN(TestFrmAbout)
#include "test_frmAbout.moc"
