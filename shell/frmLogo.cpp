/*
 * Shows the start-up notice and then a frameless splash with title, version and credits, which
 * gives way to the login window after one second. The constructor builds the labels and timer, and
 * Form_Load fills in the texts, centres the window and starts the countdown. A timer tick and an
 * accepted click both end in handOver, where m_handedOver ensures that the login window is
 * requested only once.
 */
#include "frmLogo.h"
#include "Twips.h"

#include "ShellPictures.h"
#include "WindowFactory.h"
#include "modDeclare.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {
QLabel* makeLabel(QWidget* parent, const QString& name, int left, int top)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->move(twips(left), twips(top));
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}
} // namespace

QString frmLogo::NoticeText()
{
    return QStringLiteral("该程序可以作为单机版,同时也可以作为服务器版,客户端操作如下,只要将安装目录里的data.mdb和"
                          "UserDefault.ini 删除,就可以弹出提示输入您服务器共享的数据库位置,就可以连接到服务器上,"
                          "可以同时多人操作同一系统!前提,服务器数据库文件所在文件夹必须完全共享!");
}

frmLogo::frmLogo(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    // Nothing of the splash exists until the user has read the notice.
    ShowMessage(NoticeText(), Msg::Information);

    setObjectName(QStringLiteral("frmLogo"));
    // The splash closing before the login window shows must not end the run.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(twips(5865), twips(3240));

    m_Label1 = makeLabel(this, QStringLiteral("Label1(1)"), 2250, 885);
    QFont titleFont(QStringLiteral("宋体"));
    titleFont.setPointSize(12);
    titleFont.setBold(true);
    m_Label1->setFont(titleFont);
    m_Label1->setAlignment(Qt::AlignCenter);
    // Form_Load shrinks the labels to their text, but not below this width, so a short title stays
    // centred in its space.
    m_Label1->setMinimumWidth(twips(2430));
    m_Label2 = makeLabel(this, QStringLiteral("Label2"), 4140, 1560);
    m_Label3 = makeLabel(this, QStringLiteral("Label3"), 2280, 2760);
    m_Label3->setText(QStringLiteral("作者: Lumora开发组 lumora.example.org"));
    m_Label4 = makeLabel(this, QStringLiteral("Label4"), 2280, 3000);
    m_Label4->setText(QStringLiteral("邮箱: team@lumora.example.org"));

    m_Timer1 = new QTimer(this);
    m_Timer1->setObjectName(QStringLiteral("Timer1"));
    m_Timer1->setInterval(1000);
    connect(m_Timer1, &QTimer::timeout, this, guarded([this] { Timer1_Timer(); }));

    Form_Load();
}

void frmLogo::Form_Load()
{
    m_Label1->setText(ApplicationTitle());
    m_Label2->setText(QStringLiteral("版本   ") + ApplicationVersion());
    // The labels were created without text, so they are sized only now that the texts are set.
    for (QLabel* label : {m_Label1, m_Label2, m_Label3, m_Label4})
        label->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres on the available area, which leaves out panels and taskbars. Without a primary
        // screen the position is left alone.
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    m_Timer1->start();
}

void frmLogo::setFirstShow(bool value)
{
    m_firstShow = value;
    if (value)
        m_Timer1->start();
    else
        m_Timer1->stop();
}

void frmLogo::Timer1_Timer()
{
    // A QTimer repeats by default; stopping it at the first tick makes this a single countdown.
    m_Timer1->stop();
    handOver();
}

void frmLogo::Form_Click()
{
    // While the flag is set, clicks are ignored and only the timer can hand over.
    if (m_firstShow)
        return;
    // A click while counting down does not wait for the timer.
    m_Timer1->stop();
    if (m_handedOver)
        close();
    else
        handOver();
}

void frmLogo::handOver()
{
    if (m_handedOver)
        return;
    // Set before closing and creating the login window, so a tick or click handled during either
    // cannot start a second handover.
    m_handedOver = true;
    close();
    if (QWidget* login = CreateAppWindow(WindowKind::Login)) {
        login->setAttribute(Qt::WA_DeleteOnClose);
        login->show();
    }
}

void frmLogo::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    guard([this] { Form_Click(); });
}

void frmLogo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Painted at the first paint and kept; the window's size is fixed, so the picture does not
    // have to be redrawn for another size.
    if (m_background.isNull())
        m_background = ShellPictures::splashBackground(size());
    p.drawPixmap(rect(), m_background);
}
