/*
 * Runs ResolveDatabasePath() as on a first start without a library, with a scripted desktop
 * standing in for the person. A test queues its answers by kind (input, folder, password), makes
 * one call that uses them up, and then reads the recorded questions, the settings and the files on
 * disk. The seam, the offer of a new library and the application state reach beyond a single test,
 * so init() sets them up afresh and cleanup() takes the offer and the seam away again. The last
 * test is apart from this: it checks the password rule alone, without any dialog.
 */
#include "Accounts.h"
#include "NewLibrary.h"
#include "Password.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"
#include "modIni.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// These texts are compared character for character with what the program shows, so a change of
// wording there has to be made here as well.
const QString kLocationPrompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");
const QString kNewButton = QStringLiteral("新建资料库(&N)...");
const QString kFolderTitle = QStringLiteral("选择新资料库所在的文件夹");
const QString kFirstPassword = QStringLiteral("请输入超级管理员 admin 的初始密码:");
const QString kRepeatPassword = QStringLiteral("请再输入一次 admin 的初始密码:");

using Question = ScriptedDesktop::Question;

// kind and text of each question, the way a person would read them off the screen in order.
QStringList transcript(const QList<Question>& questions)
{
    // Gives strings such as "input:..." or "folder:", so that one list comparison checks kind,
    // wording and order together.
    QStringList lines;
    for (const Question& q : questions)
        lines << q.kind + QLatin1Char(':') + q.text;
    return lines;
}

} // namespace

// The first run of an installed program: no library anywhere, and the location question
// offers to make one.
class TestNewLibrary : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held by pointer because each test needs a new seam with empty queues, while the test object
    // itself lives through the whole run.
    std::unique_ptr<ScopedScriptedDesktop> m_seam;

    // The first star opens the unique_ptr, the second the scope object inside it. Usable only
    // between init() and cleanup(), as the pointer is null outside them.
    ScriptedDesktop& seam() { return **m_seam; }
    // The folder the program is expected to propose: the seam's dataPath with Lumora below it.
    QString ownFolder() const { return m_dir.filePath(QStringLiteral("data/Lumora")); }

private Q_SLOTS:
    void init()
    {
        // The global state goes first, so that no path or database from the previous test is still
        // in use when its folder is deleted.
        ResetAppState();
        ReleaseCurrentDb();
        // This removes the temporary folder itself as well as its contents, hence the mkpath()
        // that follows. One QTemporaryDir serves all the tests, so its path stays the same.
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
        m_seam = std::make_unique<ScopedScriptedDesktop>();
        seam().appPath = QStringLiteral("/usr/bin/"); // installed: its folder is only read
        // Settings and data both point into the temporary folder. Neither subfolder is made here,
        // which lets the tests see whether the program made it.
        seam().configPath = m_dir.filePath(QStringLiteral("config"));
        seam().dataPath = m_dir.filePath(QStringLiteral("data"));
        SetNewLibraryOffer(OfferNewLibrary);
    }

    void cleanup()
    {
        SetNewLibraryOffer({});
        m_seam.reset();
    }

    void newLibraryInTheProposedFolder()
    {
        // This answer presses the extra button instead of typing a location.
        seam().inputAnswers << ScriptedDesktop::PressExtraButton;
        seam().folderAnswers << ownFolder();
        // Three rounds of two answers each. QString() is a confirmed but empty entry here;
        // cancelling would be std::nullopt.
        seam().passwordAnswers << QStringLiteral("geheim") << QStringLiteral("Geheim") // differ
                               << QString() << QString()                               // empty
                               << QStringLiteral("geheim") << QStringLiteral("geheim");
        const QString file = ownFolder() + QStringLiteral("/Data.mdb");

        QCOMPARE(ResolveDatabasePath(), file);

        // After a refused pair both passwords are asked for again, not just the repetition, and
        // the folder is not asked for a second time.
        const QStringList expected = {
            QStringLiteral("input:") + kLocationPrompt,
            QStringLiteral("folder:"),
            QStringLiteral("password:") + kFirstPassword,
            QStringLiteral("password:") + kRepeatPassword,
            QStringLiteral("message:两次输入的密码不一致,请重新输入!"),
            QStringLiteral("password:") + kFirstPassword,
            QStringLiteral("password:") + kRepeatPassword,
            QStringLiteral("message:密码不能为空,请重新输入!"),
            QStringLiteral("password:") + kFirstPassword,
            QStringLiteral("password:") + kRepeatPassword,
            QStringLiteral("message:已新建资料库 ") + file +
                QStringLiteral("。请用 admin 和刚才输入的密码登录。"),
        };
        QCOMPARE(transcript(seam().questions), expected);
        // A reference into the recorded list, so it must not be used after the clear() further
        // down.
        const Question& location = seam().questions.at(0);
        QCOMPARE(location.title, MessageTitle());
        QCOMPARE(location.defaultText, ExampleDatabaseLocation());
        QCOMPARE(location.button, kNewButton);
        QCOMPARE(seam().questions.at(1).title, kFolderTitle);
        QCOMPARE(seam().questions.at(1).defaultText, ownFolder());
        for (const Question& q : seam().questions)
            if (q.kind != QLatin1String("folder"))
                QCOMPARE(q.title, MessageTitle());
        // Counting from 0, the transcript has the input, the folder and two passwords before the
        // first refusal at 4; two more passwords put the second refusal at 7.
        QCOMPARE(seam().questions.at(4).flags, int(Msg::Exclamation));
        QCOMPARE(seam().questions.at(7).flags, int(Msg::Exclamation));
        QCOMPARE(seam().questions.last().flags, int(Msg::Information));
        QVERIFY(!seam().exited());

        // The location is kept in the user's settings; the store is beside the database.
        QCOMPARE(SettingsFile(), m_dir.filePath(QStringLiteral("config/Lumora/UserDefault.ini")));
        // The full file name is stored, not just the folder. The silent second start below depends
        // on this entry.
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), file);
        QCOMPARE(AppState.AttachmentPath, ownFolder() + QStringLiteral("/Attachment/"));
        QVERIFY(QFileInfo(AppState.AttachmentPath).isDir());

        // admin logs in with the password typed twice, and with no other.
        clsCurrentDb db(file);
        QVERIFY(CheckLogin(db, QStringLiteral("admin"), QStringLiteral("geheim")).ok);
        // "Geheim" was typed in the first, refused round, so this also shows that nothing of that
        // round was kept.
        QVERIFY(!CheckLogin(db, QStringLiteral("admin"), QStringLiteral("Geheim")).ok);
        QCOMPARE(CheckLogin(db, QStringLiteral("admin"), QStringLiteral("geheim")).userLevel,
                 QStringLiteral("1"));

        // The next start finds it without asking.
        seam().questions.clear();
        // Only the recorded questions were cleared; the settings file written by the first call is
        // still there.
        QCOMPARE(ResolveDatabasePath(), file);
        QVERIFY(seam().questions.isEmpty());
    }

    // Cancel anywhere in the new library's questions brings the location question back with the
    // example location; nothing is left behind.
    void givingUpReturnsToTheLocationQuestion_data()
    {
        // The number of password questions answered before the one that is cancelled.
        QTest::addColumn<int>("passwordsBeforeCancel");
        QTest::addColumn<bool>("folderChosen");
        // This row queues no folder answer, which the scripted chooser has to treat as Cancel. The
        // password queue is then never reached.
        QTest::newRow("folder chooser cancelled") << 0 << false;
        QTest::newRow("first password cancelled") << 0 << true;
        QTest::newRow("repeated password cancelled") << 1 << true;
    }
    void givingUpReturnsToTheLocationQuestion()
    {
        QFETCH(int, passwordsBeforeCancel);
        QFETCH(bool, folderChosen);
        // The second, empty answer is for the location question when it comes back. It ends the
        // whole search, so the path is empty.
        seam().inputAnswers << ScriptedDesktop::PressExtraButton << QString();
        if (folderChosen)
            seam().folderAnswers << ownFolder();
        for (int i = 0; i < passwordsBeforeCancel; ++i)
            seam().passwordAnswers << QStringLiteral("geheim");
        // For the row with one password the queue is "geheim", then nullopt: the first question is
        // answered and the repetition cancelled.
        seam().passwordAnswers << std::nullopt;

        QCOMPARE(ResolveDatabasePath(), QString());

        const Question& again = seam().questions.last();
        QCOMPARE(again.kind, QStringLiteral("input"));
        QCOMPARE(again.text, kLocationPrompt);
        QCOMPARE(again.defaultText, ExampleDatabaseLocation());
        QCOMPARE(again.button, kNewButton);
        // Exactly one exit, with code 0: giving up is not treated as an error, and no message is
        // shown for it.
        QCOMPARE(seam().exitCodes, QList<int>{0});
        QVERIFY(seam().messageTexts().isEmpty());
        // The proposed folder was made only to be shown, and goes again.
        QVERIFY(!QFileInfo::exists(ownFolder()));
        // Only the proposed Lumora folder is taken away; its parent stays. The missing config
        // folder shows that no settings were written.
        QVERIFY(QFileInfo(seam().dataPath).isDir());
        QVERIFY(!QFileInfo::exists(seam().configPath));
    }

    // A folder that already holds a library, and one that cannot be made, are refused with a
    // message, and the chooser comes back there.
    void refusedFoldersAskAgain()
    {
        const QString taken = m_dir.filePath(QStringLiteral("taken"));
        // One iteration keeps this quick, and nobody logs in to this library.
        CreateLibrary(taken, HashPasswordWithIterations(QStringLiteral("old"), 1));
        QFile takenFile(taken + QStringLiteral("/Data.mdb"));
        QVERIFY(takenFile.open(QIODevice::ReadOnly));
        // Kept to prove later that the refusal left the existing database unchanged byte for byte.
        const QByteArray before = takenFile.readAll();
        takenFile.close();
        const QString blocked = m_dir.filePath(QStringLiteral("a-file"));
        // A plain file stands where a folder would be needed, so "a-file/lib" cannot be made,
        // whatever rights the user has.
        QFile blocker(blocked);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Neither of the two levels exists yet, so the whole path must be created, with names
        // outside ASCII.
        const QString good = m_dir.filePath(QStringLiteral("共享/积件库"));

        seam().inputAnswers << ScriptedDesktop::PressExtraButton;
        seam().folderAnswers << taken << blocked + QStringLiteral("/lib") << good;
        // Enough for two rounds of questions. All four are equal, so no password message joins the
        // three counted below.
        seam().passwordAnswers << QStringLiteral("pw") << QStringLiteral("pw") << QStringLiteral("pw")
                               << QStringLiteral("pw");

        QCOMPARE(ResolveDatabasePath(), good + QStringLiteral("/Data.mdb"));

        const QStringList messages = seam().messageTexts();
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages.at(0),
                 QStringLiteral("该文件夹里已经有资料库 ") + taken +
                     QStringLiteral("/Data.mdb,不会覆盖。请选择别的文件夹,或在位置框里输入它的位置。"));
        QVERIFY2(messages.at(1).contains(blocked), qPrintable(messages.at(1)));
        QVERIFY(messages.at(2).startsWith(QStringLiteral("已新建资料库 ")));
        // Each chooser must open at the folder refused just before: the proposal first, then the
        // first answer, then the second.
        QStringList starts;
        for (const Question& q : seam().questions)
            if (q.kind == QLatin1String("folder"))
                starts << q.defaultText;
        QCOMPARE(starts, QStringList({ownFolder(), taken, blocked + QStringLiteral("/lib")}));
        QVERIFY(takenFile.open(QIODevice::ReadOnly));
        QCOMPARE(takenFile.readAll(), before);
        // The proposed folder was not used and is gone again.
        QVERIFY(!QFileInfo::exists(ownFolder()));
    }

    // lumoradb and the window refuse the same passwords.
    void newPasswordRule_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("repeated");
        // The enum is carried as an int, so it needs no registration with Qt's meta-type system.
        QTest::addColumn<int>("problem");
        QTest::newRow("same") << QStringLiteral("geheim") << QStringLiteral("geheim")
                              << int(NewPasswordProblem::None);
        QTest::newRow("letter case differs")
            << QStringLiteral("geheim") << QStringLiteral("GEHEIM") << int(NewPasswordProblem::Differ);
        QTest::newRow("trailing blank")
            << QStringLiteral("geheim") << QStringLiteral("geheim ") << int(NewPasswordProblem::Differ);
        QTest::newRow("empty twice") << QString() << QString() << int(NewPasswordProblem::Empty);
        // Emptiness is tested before difference: an empty entry and "x" also differ, yet the
        // result is Empty.
        QTest::newRow("empty first") << QString() << QStringLiteral("x") << int(NewPasswordProblem::Empty);
        // Blanks are not trimmed, so a single one counts as a password.
        QTest::newRow("blank is a password")
            << QStringLiteral(" ") << QStringLiteral(" ") << int(NewPasswordProblem::None);
    }
    void newPasswordRule()
    {
        QFETCH(QString, first);
        QFETCH(QString, repeated);
        QFETCH(int, problem);
        QCOMPARE(int(CheckNewPassword(first, repeated)), problem);
    }
};

QTEST_MAIN(TestNewLibrary)
#include "test_newlibrary.moc"
