/*
 * Runs the login window and CheckLogin against a fresh test library and checks what the user sees,
 * what is stored and whether the program goes on. Each test gets its own TestLibrary, whose
 * scripted desktop answers prompts from queues and records messages and exit codes. A test sets up
 * accounts or the ini file, opens the window, drives its widgets and then reads those records. A
 * successful login asks the registered factory for a main window, which is collected in a list, so
 * an empty list shows that no login went through. Cleanup destroys the window before the library.
 */
#include "Accounts.h"
#include "LibraryQueries.h"
#include "NewLibrary.h"
#include "Password.h"
#include "TestLibrary.h"
#include "UsrText.h"
#include "WindowFactory.h"
#include "clsCurrentDb.h"
#include "frmLogin.h"
#include "modDeclare.h"
#include "modIni.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Takes the place of the countdown text at the tenth failure. It is written out here so that a
// changed message in the program fails the test.
const QString kFinal =
    QStringLiteral("连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功登入,请与管理员联系!");

// Builds the message for a failure that leaves `left` tries. The first failure of ten gives 9 and
// the ninth gives 1; the tenth shows kFinal instead, so 0 is not used.
QString failure(int left)
{
    return QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有") + QString::number(left) +
           QStringLiteral("机会!");
}

// Reads the column from the table, past CheckLogin, so a test can see whether a login changed the
// row. The QVariant is handed on as it is, because toString() would make a Null password look like
// an empty one.
QVariant storedPassword(const QString& name)
{
    RecordsetPtr rows = LibraryQueries::UsersByName(CurrentDb(), name);
    rows->MoveFirst();
    return rows->Fields(QStringLiteral("Password"));
}

// Writes the value without hashing it, which is how a test gets a plain, Null or uncheckable
// password into the row. The name must have an account; where two share the name, just the first
// row changes.
void setStoredPassword(const QString& name, const QVariant& value)
{
    RecordsetPtr rows = LibraryQueries::UsersByName(CurrentDb(), name);
    rows->MoveFirst();
    rows->setField(QStringLiteral("Password"), value);
    rows->Update();
}

// Saving any account fails, as when the library cannot be written.
void refuseUserUpdates()
{
    QSqlQuery q(CurrentDb().connection());
    if (TestOnServer()) {
        // The server wants the trigger's body as a function, so the function must exist before the
        // trigger that names it.
        QVERIFY2(q.exec(QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                       "$$BEGIN RAISE EXCEPTION 'the library is read-only'; END$$")),
                 qPrintable(q.lastError().text()));
        QVERIFY2(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tblUser FOR EACH ROW EXECUTE FUNCTION refuse()")),
                 qPrintable(q.lastError().text()));
        return;
    }
    // SQLite takes the body inside the trigger. ABORT undoes the UPDATE and passes the text on as
    // the error, where unsavedRewriteStillLogsIn looks for "read-only".
    QVERIFY2(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tblUser "
                                   "BEGIN SELECT RAISE(ABORT, 'the library is read-only'); END")),
             qPrintable(q.lastError().text()));
}

} // namespace

// Qt Test calls initTestCase once, then init and cleanup around each test function and each of its
// data rows, so no row sees the accounts or the failure count of the row before.
class TestLogin : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestLibrary> m_lib;
    // Declared after m_lib, so it is destroyed first even when cleanup has not run.
    std::unique_ptr<frmLogin> m_login;
    // A QPointer turns null when its widget is deleted elsewhere, so cleanup can delete each entry
    // without deleting one twice.
    QList<QPointer<QWidget>> m_mains;

    // Waits until the window is active, because QApplication::focusWidget() is null while no
    // window of the program is. Null means the wait ran out, and callers pass the result to
    // QVERIFY. Tests that expect the window to stay hidden must create frmLogin themselves.
    frmLogin* open()
    {
        m_login = std::make_unique<frmLogin>();
        m_login->show();
        m_login->activateWindow();
        if (!QTest::qWaitForWindowActive(m_login.get()))
            return nullptr;
        return m_login.get();
    }
    // Both boxes are found by object name in the current window, so m_login must be set before
    // they are used.
    UsrText* txtUser() const { return m_login->findChild<UsrText*>(QStringLiteral("txtUser")); }
    QLineEdit* txtPws() const { return m_login->findChild<QLineEdit*>(QStringLiteral("txtPws")); }
    // click() runs the connected slots before it returns, so the outcome can be checked on the
    // next line.
    void attempt(const QString& name, const QString& password)
    {
        txtUser()->setText(name);
        txtPws()->setText(password);
        m_login->findChild<QPushButton*>(QStringLiteral("IsBOK"))->click();
    }
    ScriptedDesktop& seam() { return *m_lib->seam; }

private Q_SLOTS:
    void initTestCase()
    {
        // A bare QWidget serves as the main window, so a login can be followed to its end without
        // building the real one. The factory stays registered for the whole run.
        RegisterWindowFactory(WindowKind::Main, [this](QWidget* parent) -> QWidget* {
            auto* main = new QWidget(parent);
            main->setObjectName(QStringLiteral("mdiFrm"));
            m_mains << main;
            return main;
        });
    }

    void init()
    {
        m_lib = std::make_unique<TestLibrary>();
        ResetAppState(); // nobody is logged in before the login window
        m_mains.clear();
    }

    void cleanup()
    {
        // Takes back the offer set by firstRunCreatesALibraryThroughTheWindow, which would
        // otherwise reach the tests after it.
        SetNewLibraryOffer({});
        m_login.reset();
        for (const QPointer<QWidget>& main : m_mains)
            delete main.data();
        m_mains.clear();
        m_lib.reset();
    }

    void firstRunProposesAdmin_data()
    {
        // `writeKey` is kept apart from `stored` because a missing key and an empty one are
        // different states of the ini file. Both must lead to "admin".
        QTest::addColumn<bool>("writeKey");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no key") << false << QString() << QStringLiteral("admin");
        QTest::newRow("empty key") << true << QString() << QStringLiteral("admin");
        QTest::newRow("last user") << true << QStringLiteral("王老师") << QStringLiteral("王老师");
    }

    void firstRunProposesAdmin()
    {
        QFETCH(bool, writeKey);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        // The value has to be in the ini file before the window opens and picks its proposal.
        if (writeKey)
            WriteIniValue(QStringLiteral("UserName"), stored);
        QVERIFY(open());
        QCOMPARE(txtUser()->Text(), shown);
        QCOMPARE(txtPws()->text(), QString());
        // With a name already filled in, typing starts in the password box.
        QCOMPARE(QApplication::focusWidget(), txtPws());
        QVERIFY(seam().questions.isEmpty());
        // Opening the window also sets the attachment path, before anyone logs in.
        QCOMPARE(AppState.AttachmentPath, m_lib->storeFolder());
    }

    void windowLooksAsDesigned()
    {
        QVERIFY(open());
        QCOMPARE(m_login->windowTitle(), QStringLiteral("Lumora用户登陆-") + EditionTag());
        // The hints are tested one by one, so other flags in the value do not fail the test.
        const Qt::WindowFlags flags = m_login->windowFlags();
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        QVERIFY(!(flags & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(m_login->size(), QSize(275, 77));
        QCOMPARE(m_login->findChild<QPushButton*>(QStringLiteral("IsBOK"))->text(), QStringLiteral("确定"));
        QCOMPARE(m_login->findChild<QPushButton*>(QStringLiteral("IsBCancel"))->text(), QStringLiteral("取消"));
        QCOMPARE(txtPws()->echoMode(), QLineEdit::Password);
        QCOMPARE(txtUser()->geometry(), QRect(112, 8, 153, 20));
        QCOMPARE(txtPws()->geometry(), QRect(112, 32, 153, 20));
    }

    void emptyUserNameStartsThere()
    {
        // open() cannot be used here, as the name has to be cleared between construction and
        // show().
        m_login = std::make_unique<frmLogin>();
        txtUser()->setText(QString());
        m_login->show();
        m_login->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_login.get()));
        // The focus sits on the text box inside the UsrText, not on the UsrText itself.
        QCOMPARE(QApplication::focusWidget(), txtUser()->textBox());
        // Enter moves on to the password box.
        QTest::keyClick(txtUser()->textBox(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), txtPws());
    }

    void placementRoundsHalvesToEven_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QPoint>("place");
        const QSize window(275, 77);
        Q_UNUSED(window);
        // The rows fit half the free width and a quarter of the free height. For 1024 x 771 that
        // is 749 / 2 = 374.5 and 694 / 4 = 173.5, giving 374 and 174. For 1026 x 775 it is 375.5
        // and 174.5, giving 376 and 174. Rounding halves up would give 375 in the first row and
        // 175 in the second.
        QTest::newRow("whole") << QSize(1025, 769) << QPoint(375, 173);
        QTest::newRow("halves up to even") << QSize(1024, 771) << QPoint(374, 174);
        QTest::newRow("halves down to even") << QSize(1026, 775) << QPoint(376, 174);
        // 693 / 4 = 173.25 is no half, so it goes to the nearest number.
        QTest::newRow("quarter") << QSize(1025, 770) << QPoint(375, 173);
    }

    void placementRoundsHalvesToEven()
    {
        QFETCH(QSize, screen);
        QFETCH(QPoint, place);
        QCOMPARE(frmLogin::Placement(screen, QSize(275, 77)), place);
    }

    void everyFailureIsTheSame_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::newRow("unknown name") << QStringLiteral("nobody") << QStringLiteral("secret");
        QTest::newRow("empty name") << QString() << QStringLiteral("secret");
        // One letter short here and one capital off in the next row: neither a prefix nor a match
        // that ignores case may pass.
        QTest::newRow("wrong password") << QStringLiteral("admin") << QStringLiteral("secre");
        QTest::newRow("password in other case") << QStringLiteral("admin") << QStringLiteral("Secret");
        // The password is right for both accounts, yet the name fits two rows and so must fail.
        QTest::newRow("name of two accounts") << QStringLiteral("twice") << QStringLiteral("pw");
        QTest::newRow("Null password, nothing typed") << QStringLiteral("nullpw") << QString();
        // The quotes must reach the query as part of the name. Pasted into the SQL text they would
        // change its condition.
        QTest::newRow("quotes in the name") << QStringLiteral("a' OR '1'='1") << QStringLiteral("x' OR '1'='1");
    }

    void everyFailureIsTheSame()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        // The server refuses a name twice and a password unset: there they are names it has no
        // login for, refused as any other.
        if (!TestOnServer()) {
            m_lib->addUser(QStringLiteral("twice"), QStringLiteral("pw"), 3);
            m_lib->addUser(QStringLiteral("twice"), QStringLiteral("pw"), 3);
            m_lib->addUser(QStringLiteral("nullpw"), QStringLiteral("x"), 3);
            setStoredPassword(QStringLiteral("nullpw"), QVariant());
            QVERIFY(storedPassword(QStringLiteral("nullpw")).isNull());
        }
        QVERIFY(open());

        attempt(name, password);
        // One failure of ten leaves 9. The text is the same for each row, so it does not tell
        // whether the name or the password was wrong.
        QCOMPARE(seam().messageTexts(), QStringList{failure(9)});
        QCOMPARE(seam().questions.at(0).flags, 64);
        QCOMPARE(seam().questions.at(0).title, MessageTitle());
        QVERIFY(m_login->isVisible());
        QVERIFY(!AppState.LoggedIn);
        QCOMPARE(m_login->failedAttempts(), 1);
        // The typed values stay; the password is selected so that typing replaces it.
        QCOMPARE(txtUser()->Text(), name);
        QCOMPARE(QApplication::focusWidget(), txtPws());
        QCOMPARE(txtPws()->selectedText(), password);
        QVERIFY(m_mains.isEmpty());
    }

    void nineFailuresThenSuccess()
    {
        QVERIFY(open());
        QStringList expected;
        for (int i = 1; i <= 9; ++i) {
            attempt(QStringLiteral("admin"), QStringLiteral("wrong"));
            expected << failure(10 - i);
        }
        QCOMPARE(seam().messageTexts(), expected);
        QVERIFY(seam().messageTexts().last().endsWith(QStringLiteral("还有1机会!")));

        // Names ignore letter case; the name is kept as typed.
        attempt(QStringLiteral("ADMIN"), QStringLiteral("secret"));
        // Still the nine failures: the tenth try succeeds and adds no message.
        QCOMPARE(seam().questions.size(), 9);
        QVERIFY(seam().exitCodes.isEmpty());
        QVERIFY(AppState.LoggedIn);
        QCOMPARE(AppState.UserName, QStringLiteral("ADMIN"));
        QCOMPARE(AppState.UserLevel, QStringLiteral("1"));
        QVERIFY(!m_login->isVisible());
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), QStringLiteral("ADMIN"));
        QCOMPARE(m_mains.size(), 1);
        QVERIFY(m_mains.at(0)->isVisible());
        QVERIFY(m_mains.at(0)->windowState() & Qt::WindowMaximized);
    }

    void tenthFailureEndsTheProgram()
    {
        QVERIFY(open());
        for (int i = 1; i <= 10; ++i)
            attempt(QStringLiteral("admin"), QStringLiteral("wrong"));
        const QStringList texts = seam().messageTexts();
        QCOMPARE(texts.size(), 10);
        QCOMPARE(texts.at(8), failure(1));
        QCOMPARE(texts.at(9), kFinal);
        QCOMPARE(seam().questions.at(9).flags, 64);
        // The scripted desktop records the exit code and the process lives on, so the test can
        // look at the state afterwards.
        QCOMPARE(seam().exitCodes, QList<int>{0});
        QVERIFY(!AppState.LoggedIn);
        QVERIFY(m_mains.isEmpty());
        // ReadIniEntry tells a missing key from an empty one. Failed logins must not leave a name
        // for the next run.
        QVERIFY(!ReadIniEntry(QStringLiteral("UserName")).has_value());
    }

    void enterInThePasswordBoxLogsIn()
    {
        m_lib->addUser(QStringLiteral("teacher"), QStringLiteral("pw"), 3);
        QVERIFY(open());
        txtUser()->setText(QStringLiteral("teacher"));
        // The keys go to the password box and IsBOK is not clicked, so this covers the way in by
        // keyboard alone.
        txtPws()->setFocus();
        QTest::keyClicks(txtPws(), QStringLiteral("pw"));
        QTest::keyClick(txtPws(), Qt::Key_Return);
        QVERIFY(AppState.LoggedIn);
        QCOMPARE(AppState.UserLevel, QStringLiteral("3"));
        QCOMPARE(m_mains.size(), 1);

        // The next run proposes that user.
        m_login.reset();
        QVERIFY(open());
        QCOMPARE(txtUser()->Text(), QStringLiteral("teacher"));
    }

    void cancelEndsTheProgram()
    {
        QVERIFY(open());
        m_login->findChild<QPushButton*>(QStringLiteral("IsBCancel"))->click();
        QVERIFY(!m_login->isVisible());
        // Cancelling ends with 0, as the tenth failure does; a store folder that cannot be made
        // ends with 1.
        QCOMPARE(seam().exitCodes, QList<int>{0});
        QVERIFY(m_mains.isEmpty());
        QVERIFY(!ReadIniEntry(QStringLiteral("UserName")).has_value());
    }

    void plainPasswordIsRewrittenAtLogin()
    {
        LIBRARY_KEEPS_PASSWORDS();
        setStoredPassword(QStringLiteral("admin"), QStringLiteral("Plain密码"));
        // Differs from the stored password just in the case of its first letter. The failed try
        // must leave the plain text in the row.
        QVERIFY(!CheckLogin(CurrentDb(), QStringLiteral("admin"), QStringLiteral("plain密码")).ok);
        QCOMPARE(storedPassword(QStringLiteral("admin")).toString(), QStringLiteral("Plain密码"));

        const LoginOutcome first = CheckLogin(CurrentDb(), QStringLiteral("admin"), QStringLiteral("Plain密码"));
        QVERIFY(first.ok);
        QCOMPARE(first.userLevel, QStringLiteral("1"));
        QVERIFY(first.rewriteError.isEmpty());
        // The successful login has put a hash in place of the plain text. It is kept here to show
        // that the later checks do not change it.
        const QString stored = storedPassword(QStringLiteral("admin")).toString();
        QCOMPARE(stored.size(), 90);
        QVERIFY(IsPasswordHash(stored));

        QVERIFY(CheckLogin(CurrentDb(), QStringLiteral("admin"), QStringLiteral("Plain密码")).ok);
        // The stored hash must not work as a password, or reading the table would be enough to log
        // in.
        QVERIFY(!CheckLogin(CurrentDb(), QStringLiteral("admin"), stored).ok);
        QCOMPARE(storedPassword(QStringLiteral("admin")).toString(), stored); // no second rewrite
    }

    void nullPasswordNeverLogsIn()
    {
        LIBRARY_KEEPS_PASSWORDS();
        setStoredPassword(QStringLiteral("admin"), QVariant());
        // An unset password must match neither an empty entry nor the word NULL.
        for (const QString& typed : {QString(), QStringLiteral("secret"), QStringLiteral("NULL")})
            QVERIFY(!CheckLogin(CurrentDb(), QStringLiteral("admin"), typed).ok);
        QVERIFY(storedPassword(QStringLiteral("admin")).isNull());
    }

    // The stored text of a hash that cannot be checked (here above the iteration ceiling) is no
    // password, and the row is not rewritten.
    void uncheckableHashNeverLogsIn()
    {
        LIBRARY_KEEPS_PASSWORDS();
        const QString value =
            QStringLiteral("pbkdf2-sha256$20000000$AAECAwQFBgcICQoLDA0ODw==$wAVCz2BZcmcXuS80AXnT5b6edQ3g801TB8cMsxvi/Co=");
        setStoredPassword(QStringLiteral("admin"), value);
        // Typing the stored text itself would succeed if an uncheckable hash were compared as a
        // plain password.
        QVERIFY(!CheckLogin(CurrentDb(), QStringLiteral("admin"), value).ok);
        QVERIFY(!CheckLogin(CurrentDb(), QStringLiteral("admin"), QStringLiteral("secret")).ok);
        QCOMPARE(storedPassword(QStringLiteral("admin")).toString(), value);
    }

    void unsavedRewriteStillLogsIn()
    {
        LIBRARY_KEEPS_PASSWORDS();
        setStoredPassword(QStringLiteral("admin"), QStringLiteral("plain"));
        refuseUserUpdates();
        // A failed QVERIFY2 leaves just the helper, not this test. Going on without the trigger
        // would check an ordinary login instead.
        if (QTest::currentTestFailed())
            return;
        const LoginOutcome outcome = CheckLogin(CurrentDb(), QStringLiteral("admin"), QStringLiteral("plain"));
        QVERIFY(outcome.ok);
        QVERIFY(outcome.rewriteError.contains(QStringLiteral("read-only")));
        // The row is still plain, so the login through the window below meets the same failing
        // rewrite.
        QCOMPARE(storedPassword(QStringLiteral("admin")).toString(), QStringLiteral("plain"));

        QVERIFY(open());
        attempt(QStringLiteral("admin"), QStringLiteral("plain"));
        QVERIFY(AppState.LoggedIn);
        // The failed rewrite is not shown to the user.
        QVERIFY(seam().questions.isEmpty());
        QCOMPARE(m_mains.size(), 1);
    }

    void storeFolderThatCannotBeMadeIsShownAndEndsTheRun()
    {
        FILE_ENGINE_ONLY();
        // The folder has to go first, so that a plain file can take its name and make creating the
        // folder fail.
        QVERIFY(QDir(m_lib->storeFolder()).removeRecursively());
        QFile blocker(m_lib->appFolder() + QStringLiteral("Attachment"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        m_login = std::make_unique<frmLogin>();
        m_login->show();
        QCOMPARE(seam().questions.size(), 1);
        QCOMPARE(seam().questions.at(0).kind, QStringLiteral("message"));
        QCOMPARE(seam().questions.at(0).title, MessageTitle());
        QVERIFY2(seam().questions.at(0).text.startsWith(QStringLiteral("无法创建附件库文件夹 ") + m_lib->storeFolder()),
                 qPrintable(seam().questions.at(0).text));
        QCOMPARE(seam().exitCodes, QList<int>{1});
        QVERIFY(!m_login->isVisible());
    }

    void missingLibraryEndsTheProgramBeforeTheWindowShows()
    {
        QTemporaryDir empty;
        // Points the program at a folder without a library. ReleaseCurrentDb() then lets go of the
        // one in use, so the window has to look for it again.
        seam().appPath = empty.path() + QLatin1Char('/');
        ReleaseCurrentDb();
        m_login = std::make_unique<frmLogin>();
        m_login->show(); // nothing typed into the location prompt
        QCOMPARE(seam().questions.size(), 1);
        QCOMPARE(seam().questions.at(0).kind, QStringLiteral("input"));
        // A prompt left without an answer ends the run like a cancel, with 0 and no error message.
        QCOMPARE(seam().exitCodes, QList<int>{0});
        QVERIFY(!m_login->isVisible());
    }

    // An installed program's first start: the location question makes a new library, and the
    // window then logs in to it.
    void firstRunCreatesALibraryThroughTheWindow()
    {
        QTemporaryDir home;
        // Imitates an installed program, whose settings and data lie in the user's home. Both
        // paths point into `home`, so the real home folder stays untouched.
        seam().appPath = QStringLiteral("/usr/bin/");
        seam().configPath = home.filePath(QStringLiteral(".config"));
        seam().dataPath = home.filePath(QStringLiteral(".local/share"));
        ReleaseCurrentDb();
        SetNewLibraryOffer(OfferNewLibrary);
        // The answers follow the dialogue: the extra button instead of a location, then the
        // folder, then the new password twice.
        seam().inputAnswers << ScriptedDesktop::PressExtraButton;
        seam().folderAnswers << home.filePath(QStringLiteral(".local/share/Lumora"));
        seam().passwordAnswers << QStringLiteral("erst") << QStringLiteral("erst");
        QVERIFY(open());
        QCOMPARE(txtUser()->Text(), QStringLiteral("admin"));
        attempt(QStringLiteral("admin"), QStringLiteral("erst"));
        QVERIFY(AppState.LoggedIn);
        QCOMPARE(AppState.UserLevel, QStringLiteral("1"));
        QCOMPARE(CurrentDb().databaseFile(), home.filePath(QStringLiteral(".local/share/Lumora/Data.mdb")));
        QCOMPARE(seam().messageTexts().size(), 1); // the notice of the new library, no failure
        QVERIFY(!seam().exited());
        m_login.reset();
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), QStringLiteral("admin"));
        QVERIFY(QFileInfo::exists(home.filePath(QStringLiteral(".config/Lumora/UserDefault.ini"))));
    }
};

// The .moc include has to follow, because a class with Q_OBJECT is defined in this .cpp and not in
// a header.
QTEST_MAIN(TestLogin)
#include "test_login.moc"
