/*
 * Runs the login window, from its first show to the hand-over to the main window. The first
 * setVisible(true) calls Form_Load, which places the window and settles the library path, and
 * shows the window only if that succeeds. The OK button or Enter in the password box leads to
 * IsBOK_Click, which counts failures or fills AppState and closes the window. Closing runs
 * Form_Unload, which opens the main window only when AppState.LoggedIn is set, so that flag must
 * be set before close().
 */
#include "frmLogin.h"
#include "Twips.h"
#include "UserFonts.h"

#include "Accounts.h"
#include "Desktop.h"
#include "LegacyLogin.h"
#include "UsrText.h"
#include "WindowFactory.h"
#include "clsCurrentDb.h"
#include "AppState.h"
#include "modFrmConfig.h"
#include "modIni.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

#include <cmath>

namespace {

// The small key beside the inputs, 40 x 47 pixels.
QPixmap keyPicture()
{
    QPixmap pm(40, 47);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor gold(212, 170, 40);
    const QColor dark(120, 90, 10);
    p.setPen(QPen(dark, 1.5));
    p.setBrush(gold);
    p.drawEllipse(QRectF(8, 2, 24, 20));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(16, 7, 8, 8));
    p.setBrush(gold);
    QPainterPath shaft;
    shaft.addRect(QRectF(17, 21, 6, 24));
    shaft.addRect(QRectF(23, 33, 7, 4));
    shaft.addRect(QRectF(23, 40, 9, 4));
    // simplified() joins the three rectangles into one outline, so no line is drawn at x = 23
    // where shaft and teeth meet.
    p.drawPath(shaft.simplified());
    return pm;
}

} // namespace

frmLogin::frmLogin(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Lumora用户登陆"));
    setFixedSize(twips(4125), twips(1155));

    m_imgKey = new QLabel(this);
    m_imgKey->setObjectName(QStringLiteral("imgKey"));
    m_imgKey->setGeometry(twips(120), twips(120), twips(600), twips(705));
    m_imgKey->setPixmap(keyPicture());
    m_imgKey->setAlignment(Qt::AlignCenter);

    m_lblUser0 = new QLabel(QStringLiteral("用户名:"), this);
    m_lblUser0->setObjectName(QStringLiteral("lblUser(0)"));
    m_lblUser0->move(twips(960), twips(180));
    m_lblUser0->adjustSize();

    m_lblUser1 = new QLabel(QStringLiteral("密码:"), this);
    m_lblUser1->setObjectName(QStringLiteral("lblUser(1)"));
    m_lblUser1->move(twips(960), twips(540));
    m_lblUser1->adjustSize();

    m_IsBOK = new QPushButton(QStringLiteral("确定"), this);
    m_IsBOK->setObjectName(QStringLiteral("IsBOK"));
    m_IsBOK->setGeometry(twips(2280), twips(840), twips(735), twips(300));
    m_IsBOK->setFont(ButtonFont());

    m_IsBCancel = new QPushButton(QStringLiteral("取消"), this);
    m_IsBCancel->setObjectName(QStringLiteral("IsBCancel"));
    m_IsBCancel->setGeometry(twips(3240), twips(840), twips(735), twips(300));
    m_IsBCancel->setFont(ButtonFont());

    m_txtUser = new UsrText(this);
    m_txtUser->setObjectName(QStringLiteral("txtUser"));
    m_txtUser->setGeometry(twips(1680), twips(120), twips(2295), twips(300));
    m_txtUser->setFontValue(SongTiFont());

    m_txtPws = new QLineEdit(this);
    m_txtPws->setObjectName(QStringLiteral("txtPws"));
    m_txtPws->setGeometry(twips(1680), twips(480), twips(2295), twips(300));
    m_txtPws->setEchoMode(QLineEdit::Password);
    // 42 is the character code of the asterisk.
    m_txtPws->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    m_txtPws->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_txtPws->installEventFilter(this);

    // The order is OK, Cancel, user name, password, so Enter in the user name, which acts as Tab
    // there, goes to the password.
    setTabOrder(m_IsBOK, m_IsBCancel);
    setTabOrder(m_IsBCancel, m_txtUser);
    setTabOrder(m_txtUser, m_txtPws);

    connect(m_IsBOK, &QPushButton::clicked, this, guarded([this] { IsBOK_Click(); }));
    connect(m_IsBCancel, &QPushButton::clicked, this, guarded([this] { IsBCancel_Click(); }));
    connect(m_txtPws, &QLineEdit::returnPressed, this, guarded([this] { IsBOK_Click(); }));

    // Initialize.
    const QString lastUser = ReadIniValue(QStringLiteral("UserName"));
    m_txtUser->setText(lastUser.isEmpty() ? QStringLiteral("admin") : lastUser);
    m_txtPws->clear();
}

// Half of the free width goes to the left and a quarter of the free height above. For a 275 x 77
// window on 1920 x 1080: 1645 / 2 = 822.5 gives 822, and 1003 / 4 = 250.75 gives 251.
QPoint frmLogin::Placement(const QSize& screen, const QSize& window)
{
    // std::nearbyint rounds in the default mode: halves to the even neighbour.
    return QPoint(int(std::nearbyint((screen.width() - window.width()) / 2.0)),
                  int(std::nearbyint((screen.height() - window.height()) / 4.0)));
}

void frmLogin::setVisible(bool visible)
{
    // Load runs once, just before the window first shows.
    if (visible && !m_loaded) {
        // Set before Form_Load, so that a show during loading does not start it again.
        m_loaded = true;
        bool carryOn = false;
        // Stays true when Form_Load leaves by an exception, which tells a failure from a plain
        // false.
        bool failed = true;
        guard([&] {
            carryOn = Form_Load();
            failed = false;
        });
        if (failed) {
            // Without its library (or its store folder) the program cannot go on; the
            // reason has been shown.
            desktop().exitProgram(1);
        }
        if (!carryOn) {
            // Later requests to show the window are ignored from now on.
            m_ended = true;
            return;
        }
        QWidget::setVisible(true);
        Form_Activate();
        return;
    }
    if (visible && m_ended)
        return;
    QWidget::setVisible(visible);
}

bool frmLogin::Form_Load()
{
    SetTopmost(this, -1);
    TagFormCaptions();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->geometry();
        // The screen's own corner is added: on a second screen starting at x = 1920 the window
        // would otherwise land on the first.
        move(area.topLeft() + Placement(area.size(), frameGeometry().size()));
    }
    const QString database = ResolveDatabasePath();
    if (database.isEmpty())
        return false; // the user gave up; the program has been ended
    // A library of the old program: offer to convert it; the login goes on either way.
    if (IsAccessDatabase(database))
        OfferAccessConversion(database);
    return true;
}

// Runs once, after the first show. The constructor has filled in a user name by then, so the
// password normally gets the focus.
void frmLogin::Form_Activate()
{
    if (!m_txtUser->Text().isEmpty())
        m_txtPws->setFocus(Qt::ActiveWindowFocusReason);
    else
        m_txtUser->setFocus(Qt::ActiveWindowFocusReason);
}

void frmLogin::IsBOK_Click()
{
    const QString name = m_txtUser->Text();
    const LoginOutcome outcome = LogInToLibrary(name, m_txtPws->text());
    if (outcome.ok) {
        // The password has done its part: the window keeps none.
        m_txtPws->clear();
        AppState.LoggedIn = true;
        AppState.UserName = name;
        AppState.UserLevel = outcome.userLevel;
        close();
        return;
    }
    ++m_failedAttempts;
    // Failures are counted for the life of the window: after the first one the message names 9
    // attempts left, and the tenth ends the program.
    if (m_failedAttempts >= 10) {
        ShowMessage(QStringLiteral("连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功登入,请与管理员联系!"),
                    Msg::Information);
        desktop().exitProgram(0);
        return;
    }
    ShowMessage(QStringLiteral("您输入的用户或密码不正确,请重新输入!\r\n还有") + QString::number(10 - m_failedAttempts) +
                    QStringLiteral("机会!"),
                Msg::Information);
    // Selecting the text lets the next typing replace the refused password.
    m_txtPws->setFocus(Qt::OtherFocusReason);
    m_txtPws->selectAll();
}

void frmLogin::IsBCancel_Click()
{
    // With nobody logged in, close() opens no main window and saves no name.
    close();
    desktop().exitProgram(0);
}

void frmLogin::closeEvent(QCloseEvent* e)
{
    guard([this] { Form_Unload(); });
    e->accept();
}

void frmLogin::Form_Unload()
{
    if (!AppState.LoggedIn || m_unloaded)
        return;
    // A second close must not open another main window; as this is set before the work, a failure
    // below is not retried either.
    m_unloaded = true;
    WriteIniValue(QStringLiteral("UserName"), m_txtUser->Text());
    if (QWidget* main = CreateAppWindow(WindowKind::Main)) {
        // The main window closes itself for good; it is its own owner from here on.
        main->setAttribute(Qt::WA_DeleteOnClose);
        main->showMaximized();
    }
}

bool frmLogin::eventFilter(QObject* watched, QEvent* e)
{
    // Only watches: the event still goes on to the box, after the selection has been made.
    if (watched == m_txtPws && e->type() == QEvent::FocusIn)
        m_txtPws->selectAll();
    return QWidget::eventFilter(watched, e);
}
