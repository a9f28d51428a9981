/*
 * Builds a fixed-size about box with code-positioned widgets, then has Form_Load fill in the title
 * and version. OK and Esc both run cmdOK_Click, which opens the publisher's page before closing;
 * the title bar's close button bypasses that. The system-information button looks for a program,
 * through the registry on Windows and on the PATH elsewhere, and starts it through desktop(). The
 * box is centred over its owner on its first show only.
 */
#include "frmAbout.h"
#include "Twips.h"

#include "Desktop.h"
#include "ShellPictures.h"
#include "modDeclare.h"
#include "WindowPlacement.h"
#include "modFrmConfig.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <QFileInfo>
#include <qt_windows.h>
#endif

namespace {
const QString Unavailable = QStringLiteral("此时系统信息不可用");

#ifdef Q_OS_WIN
// Reads a text or 32-bit number value below `root`; false when the key or value cannot be read.
bool GetKeyValue(HKEY root, const QString& keyName, const QString& valueName, QString& value)
{
    value.clear();
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, reinterpret_cast<LPCWSTR>(keyName.utf16()), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    wchar_t buffer[1024];
    DWORD type = 0;
    // Counts bytes, not characters: the capacity going in (2048 where wchar_t has two bytes) and
    // the length of the data coming out. A longer value makes the query fail, so the function
    // returns false.
    DWORD size = sizeof buffer;
    const LONG rc = RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(valueName.utf16()), nullptr, &type,
                                     reinterpret_cast<LPBYTE>(buffer), &size);
    // Closed before the result is examined, so the failure return below does not leak the key.
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return false;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // The stored length normally includes the terminating null, which must not stay in the
        // string. With two-byte characters, "C:\" arrives as 8 bytes, becomes 4 characters, and
        // loses the last one to leave 3.
        value = QString::fromWCharArray(buffer, int(size / sizeof(wchar_t)));
        if (value.endsWith(QChar(0)))
            value.chop(1);
    } else if (type == REG_DWORD) {
        value = QString::number(*reinterpret_cast<const DWORD*>(buffer));
    }
    return true;
}

// Tries two registry entries in order. The first is returned as a program path without checking
// that the file exists. The second names a folder, so the file name is appended and the result
// counts only if that file exists: "C:\Shared" gives "C:\Shared\MSINFO32.EXE". An empty result
// means neither entry helped.
QString registeredSystemInfo()
{
    QString path;
    if (GetKeyValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                    QStringLiteral("PATH"), path))
        return path;
    if (GetKeyValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"),
                    QStringLiteral("MSINFO"), path)) {
        const QString file = path + QStringLiteral("\\MSINFO32.EXE");
        if (QFileInfo::exists(file))
            return file;
    }
    return {};
}
#endif
} // namespace

// CustomizeWindowHint switches off the default window decorations, so the title and close button
// have to be asked for explicitly.
frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setFixedSize(twips(6060), twips(4350));

    m_picIcon = new QLabel(this);
    m_picIcon->setObjectName(QStringLiteral("picIcon"));
    // The picture carries its own margin, so the box sits at the corner.
    QPixmap icon(64, 64);
    icon.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the label. The 40-pixel
        // icon at (16, 16) in a 64-pixel square leaves 16 pixels at the left and top and 8 at the
        // right and bottom.
        QPainter p(&icon);
        p.drawPixmap(16, 16, ShellPictures::programIcon(40));
    }
    m_picIcon->setPixmap(icon);
    m_picIcon->move(0, 0);
    m_picIcon->adjustSize();

    m_lblVersion = new QLabel(this);
    m_lblVersion->setObjectName(QStringLiteral("lblVersion"));
    m_lblVersion->setGeometry(twips(3000), twips(240), twips(3885), twips(225));

    m_lblTitle = new QLabel(this);
    m_lblTitle->setObjectName(QStringLiteral("lblTitle"));
    m_lblTitle->setGeometry(twips(3000), twips(600), twips(3885), twips(480));
    QFont titleFont = m_lblTitle->font();
    titleFont.setPointSize(titleFont.pointSize() + 6);
    titleFont.setBold(true);
    m_lblTitle->setFont(titleFont);

    m_lblDescription = new FixedLineLabel(this);
    m_lblDescription->setObjectName(QStringLiteral("lblDescription"));
    m_lblDescription->setGeometry(twips(240), twips(1125), twips(3885), twips(1650));
    m_lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The home page is the publisher page the program opens, when there is one.
    const QString page = PublisherPage();
    // The home page line, with its line break, is left out when the address is empty, so no blank
    // line appears.
    m_lblDescription->setText(QStringLiteral("作者: Lumora 开发组\n"
                                             "----------------------------------------\n"
                                             "电子邮件: team@lumora.example.org\n") +
                              (page.isEmpty() ? QString() : QStringLiteral("主页: ") + page + QLatin1Char('\n')) +
                              QStringLiteral("----------------------------------------\n"
                                             "数据库设计: Lumora 开发组\n"
                                             "开发环境: C++17, Qt 6, SQLite"));

    // A sunken separator: grey over white.
    auto* line0 = new QFrame(this);
    line0->setObjectName(QStringLiteral("Line1(0)"));
    // The width is the difference of two converted positions, so the right end falls exactly on
    // twips(5680) however the conversion rounds. The white line below uses the same ends and
    // starts one pixel lower, directly under this one.
    line0->setGeometry(twips(120), twips(2880), twips(5680) - twips(120), 1);
    line0->setStyleSheet(QStringLiteral("background-color: rgb(128, 128, 128);"));
    auto* line1 = new QFrame(this);
    line1->setObjectName(QStringLiteral("Line1(1)"));
    line1->setGeometry(twips(120), twips(2880) + 1, twips(5680) - twips(120), 2);
    line1->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));

    m_cmdOK = new QPushButton(QStringLiteral("确定"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setGeometry(twips(4245), twips(3105), twips(1500), twips(345));
    m_cmdOK->setDefault(true);
    connect(m_cmdOK, &QPushButton::clicked, this, guarded([this] { cmdOK_Click(); }));

    m_cmdSysInfo = new QPushButton(QStringLiteral("系统信息(&S)..."), this);
    m_cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    m_cmdSysInfo->setGeometry(twips(4260), twips(3555), twips(1485), twips(345));
    // Enter always means OK, wherever the focus is.
    m_cmdSysInfo->setAutoDefault(false);
    connect(m_cmdSysInfo, &QPushButton::clicked, this, guarded([this] { StartSysInfo(); }));

    // Must come last, because it writes to labels created above.
    Form_Load();
}

void frmAbout::Form_Load()
{
    SetTopmost(this, -1);
    setWindowTitle(QStringLiteral("关于 ") + ApplicationTitle());
    m_lblVersion->setText(QStringLiteral("版本 ") + ApplicationVersion());
    m_lblTitle->setText(ApplicationTitle());
}

void frmAbout::cmdOK_Click()
{
    OpenPublisherPage();
    close();
}

void frmAbout::keyPressEvent(QKeyEvent* event)
{
    // OK is also the cancel button: Esc does what OK does. The window's close button does not.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // click() emits the button's own signal, so Esc takes the same guarded path as the mouse.
        // Returning keeps QDialog from handling Esc itself, which would dismiss the box without
        // running cmdOK_Click.
        m_cmdOK->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Later shows skip the centring, so a box that was moved, hidden and shown again is not pulled
    // back to the centre.
    if (m_placed)
        return;
    m_placed = true;
    CentreOverOwner(this);
}

QStringList frmAbout::SystemInfoPrograms()
{
    return {QStringLiteral("hardinfo2"),          QStringLiteral("hardinfo"),
            QStringLiteral("kinfocenter"),        QStringLiteral("gnome-system-monitor"),
            QStringLiteral("mate-system-monitor"), QStringLiteral("xfce4-taskmanager")};
}

// Finds a program first and starts it afterwards. Finding none and failing to start one end in the
// same notice; the text in error is not shown.
void frmAbout::StartSysInfo()
{
    QString program;
#ifdef Q_OS_WIN
    program = registeredSystemInfo();
#else
    for (const QString& name : SystemInfoPrograms()) {
        // Gives the full path, or an empty string if the name is not found. If only kinfocenter is
        // installed, the first two lookups come back empty and the third ends the loop; if none is
        // installed, program is still empty after the last one.
        program = QStandardPaths::findExecutable(name);
        if (!program.isEmpty())
            break;
    }
#endif
    QString error;
    // The empty check comes first, so startProcess is never called without a program.
    if (program.isEmpty() || !desktop().startProcess(program, {}, &error))
        desktop().messageBox(ApplicationTitle(), Unavailable, Msg::Ok);
}
