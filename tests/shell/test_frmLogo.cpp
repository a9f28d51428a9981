/*
 * Checks that the splash window frmLogo shows its notice, fills its labels and hands over to the
 * login window. Each test runs on a scripted desktop that records questions, with a factory for
 * WindowKind::Login that puts the windows it makes in m_logins. The hand-over has two triggers,
 * the one-second Timer1 and a mouse click. Both must lead to one login window, a hidden splash and
 * a stopped timer. setFirstShow(true) changes this: the timer is started, but clicks no longer
 * open anything.
 */
#include "ScriptedDesktop.h"
#include "WindowFactory.h"
#include "frmLogo.h"
#include "modDeclare.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {
// Stands in for the login window.
class LoginStandIn : public QWidget
{
public:
    explicit LoginStandIn(QWidget* parent = nullptr) : QWidget(parent) { setObjectName(QStringLiteral("frmLogin")); }
};

// Notes, when the notice is asked, whether any part of the splash exists yet.
class WatchingDesktop final : public Desktop, public FileIcons
{
public:
    // Does the real recording. The other overrides pass straight through to it, so the tests read
    // questions from inner.
    ScriptedDesktop inner;
    QStringList widgetsAtNotice;

    int messageBox(const QString& title, const QString& text, int flags) override
    {
        // Widgets without an object name are skipped, so a helper widget made by Qt does not count
        // as part of the splash. The list has to be taken before the call is forwarded, while the
        // caller is still waiting for its answer.
        for (QWidget* w : QApplication::allWidgets())
            if (!w->objectName().isEmpty())
                widgetsAtNotice << w->objectName();
        return inner.messageBox(title, text, flags);
    }
    QString inputBox(const QString& p, const QString& t, const QString& d) override { return inner.inputBox(p, t, d); }
    QString saveFileName(const QString& n) override { return inner.saveFileName(n); }
    void openDocument(const QString& t) override { inner.openDocument(t); }
    bool startProcess(const QString& p, const QStringList& a, QString* e) override { return inner.startProcess(p, a, e); }
    void exitProgram(int code) override { inner.exitProgram(code); }
    QDateTime now() override { return inner.now(); }
    QString desktopFolder() override { return inner.desktopFolder(); }
    QString appFolder() override { return inner.appFolder(); }
    QString programFile() override { return inner.programFile(); }
    QIcon fileIcon(const QString& path) override { return inner.fileIcon(path); }
    QString configFolder() override { return inner.configFolder(); }
    QString dataFolder() override { return inner.dataFolder(); }
    QString inputBoxWithButton(const QString& p, const QString& t, const QString& d, const QString& b, bool* x) override
    {
        return inner.inputBoxWithButton(p, t, d, b, x);
    }
    QString chooseFolder(const QString& t, const QString& s) override { return inner.chooseFolder(t, s); }
    std::optional<QString> passwordBox(const QString& p, const QString& t) override { return inner.passwordBox(p, t); }
};

const QString Notice = QStringLiteral(
    "该程序可以作为单机版,同时也可以作为服务器版,客户端操作如下,只要将安装目录里的data.mdb和UserDefault.ini "
    "删除,就可以弹出提示输入您服务器共享的数据库位置,就可以连接到服务器上,可以同时多人操作同一系统!前提,"
    "服务器数据库文件所在文件夹必须完全共享!");
} // namespace

class TestFrmLogo : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScopedScriptedDesktop> m_seam;
    // The factory appends here, so size() counts the windows created, including any deleted since;
    // a deleted one reads as null.
    QList<QPointer<QWidget>> m_logins;

    // Counts windows on screen, not windows created: a null pointer or a hidden window adds 0, a
    // visible one adds 1.
    int loginsShown() const
    {
        int n = 0;
        for (const auto& w : m_logins)
            n += w && w->isVisible();
        return n;
    }

private Q_SLOTS:
    void init()
    {
        m_seam = std::make_unique<ScopedScriptedDesktop>();
        m_logins.clear();
        RegisterWindowFactory(WindowKind::Login, [this](QWidget* parent) -> QWidget* {
            auto* w = new LoginStandIn(parent);
            m_logins << w;
            return w;
        });
    }
    void cleanup()
    {
        // Windows go before the desktop they may still use. Deleting a null pointer is harmless,
        // so a window that has already gone needs no check.
        for (const auto& w : m_logins)
            delete w.data();
        m_seam.reset();
    }

    void noticeComesFirstOnEveryRun()
    {
        // The second run proves that the notice is not remembered from the first.
        for (int run = 0; run < 2; ++run) {
            auto watching = std::make_unique<WatchingDesktop>();
            // Ownership moves into setDesktop() on the next line, so this plain pointer is valid
            // until the previous desktop is put back.
            WatchingDesktop* seam = watching.get();
            auto previous = setDesktop(std::move(watching));
            {
                // The inner block destroys the splash before its desktop is replaced.
                frmLogo logo;
                QCOMPARE(seam->inner.questions.size(), 1);
                QCOMPARE(seam->inner.questions[0].title, MessageTitle());
                QCOMPARE(seam->inner.questions[0].text, Notice);
                QCOMPARE(seam->inner.questions[0].flags, 64);
                // An empty list means that the constructor asked before it had made any named
                // label or window.
                QCOMPARE(seam->widgetsAtNotice, QStringList());
            }
            setDesktop(std::move(previous));
        }
    }

    void labelsShowTitleAndVersion()
    {
        frmLogo logo;
        QCOMPARE(logo.findChild<QLabel*>(QStringLiteral("Label1(1)"))->text(), QStringLiteral("Lumora"));
        // The literal pins the version text while the next check ties it to ApplicationVersion(),
        // so a new version number needs a change here too.
        QCOMPARE(logo.findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("版本   1.0.0"));
        QCOMPARE(logo.findChild<QLabel*>(QStringLiteral("Label2"))->text(),
                 QStringLiteral("版本   ") + ApplicationVersion());
        QVERIFY(!logo.findChild<QLabel*>(QStringLiteral("Label3"))->text().isEmpty());
        QVERIFY(!logo.findChild<QLabel*>(QStringLiteral("Label4"))->text().isEmpty());
        // The division by 15 gives 391 x 216 pixels.
        QCOMPARE(logo.size(), QSize(5865 / 15, 3240 / 15));
        QVERIFY(logo.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!logo.FirstShow());
    }

    void timerOpensTheLoginWindowOnce()
    {
        frmLogo logo;
        auto* timer = logo.findChild<QTimer*>(QStringLiteral("Timer1"));
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        logo.show();
        // Showing the splash opens nothing by itself; the login window has to wait for the timer.
        QCOMPARE(m_logins.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_logins.size(), 1, 5000);
        QCOMPARE(loginsShown(), 1);
        QVERIFY(!logo.isVisible());
        QVERIFY(!timer->isActive());
    }

    void clickOpensTheLoginWindowAtOnce()
    {
        frmLogo logo;
        auto* timer = logo.findChild<QTimer*>(QStringLiteral("Timer1"));
        logo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&logo));
        QTest::mouseClick(&logo, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(m_logins.size(), 1);
        QCOMPARE(loginsShown(), 1);
        QVERIFY(!logo.isVisible());
        QVERIFY(!timer->isActive());
        // Even a timer that runs again later opens no second login window.
        logo.setFirstShow(true);
        QVERIFY(timer->isActive());
        QSignalSpy fired(timer, &QTimer::timeout);
        // wait() returns after the timeout signal has been delivered, so the splash has already
        // reacted when the count is checked again.
        QVERIFY(fired.wait(5000));
        QCOMPARE(m_logins.size(), 1);
    }

    void firstShowRunsTheTimerAndIgnoresClicks()
    {
        frmLogo logo;
        auto* timer = logo.findChild<QTimer*>(QStringLiteral("Timer1"));
        // Turning the flag off stops the timer that the constructor started; turning it on starts
        // the timer again. Starting from false shows that the setter controls the timer in both
        // directions.
        logo.setFirstShow(false);
        QVERIFY(!logo.FirstShow());
        QVERIFY(!timer->isActive());
        logo.setFirstShow(true);
        QVERIFY(logo.FirstShow());
        QVERIFY(timer->isActive());
        logo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&logo));
        QTest::mouseClick(&logo, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(logo.isVisible());
        QCOMPARE(m_logins.size(), 0);
    }
};

QTEST_MAIN(TestFrmLogo)
#include "test_frmLogo.moc"
