#include "ContentIndexer.h"
#include "Desktop.h"
#include "QtDesktop.h"
#include "QtLanguage.h"
#include "NewLibrary.h"
#include "ShellPictures.h"
#include "clsCurrentDb.h"
#include "WindowFactory.h"
#include "frmAbout.h"
#include "frmBrowse.h"
#include "frmBuild.h"
#include "frmDemo.h"
#include "frmFile.h"
#include "frmFind.h"
#include "frmLogin.h"
#include "frmLogo.h"
#include "frmSetting.h"
#include "frmUser.h"
#include "mdiFrm.h"
#include "modDeclare.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <memory>

namespace {

// For measuring start-up: the real desktop, except that nothing waits for the user.
// Every message box is answered as if its first button were pressed, and input boxes and
// save dialogs as if cancelled, without showing them.
class ProbeDesktop final : public Desktop
{
public:
    explicit ProbeDesktop(std::unique_ptr<Desktop> real) : m_real(std::move(real)) {}

    int messageBox(const QString&, const QString&, int flags) override
    {
        return (flags & Msg::ButtonMask) == Msg::YesNo ? Msg::IdYes : Msg::IdOk;
    }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&) override { return {}; }
    void openDocument(const QString& target) override { m_real->openDocument(target); }
    bool startProcess(const QString& program, const QStringList& arguments, QString* error) override
    {
        return m_real->startProcess(program, arguments, error);
    }
    void exitProgram(int code) override { m_real->exitProgram(code); }
    QDateTime now() override { return m_real->now(); }
    QString desktopFolder() override { return m_real->desktopFolder(); }
    QString appFolder() override { return m_real->appFolder(); }
    QString programFile() override { return m_real->programFile(); }
    QIcon fileIcon(const QString& path) override { return m_real->fileIcon(path); }
    QString configFolder() override { return m_real->configFolder(); }
    QString dataFolder() override { return m_real->dataFolder(); }
    QString inputBoxWithButton(const QString&, const QString&, const QString&, const QString&, bool* extraPressed) override
    {
        if (extraPressed)
            *extraPressed = false;
        return {};
    }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    std::optional<QString> passwordBox(const QString&, const QString&) override { return std::nullopt; }

private:
    std::unique_ptr<Desktop> m_real;
};

// Ends the run with code 0 as soon as a login window is shown.
class ExitWhenLoginShown final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<frmLogin*>(watched))
            QCoreApplication::exit(0);
        return QObject::eventFilter(watched, event);
    }
};

template <typename W>
void registerWindow(WindowKind kind)
{
    RegisterWindowFactory(kind, [](QWidget* parent) -> QWidget* { return new W(parent); });
}

void registerWindows()
{
    registerWindow<frmLogin>(WindowKind::Login);
    registerWindow<mdiFrm>(WindowKind::Main);
    registerWindow<frmFile>(WindowKind::Import);
    registerWindow<frmBrowse>(WindowKind::Browse);
    registerWindow<frmFind>(WindowKind::Find);
    registerWindow<frmBuild>(WindowKind::Build);
    registerWindow<frmDemo>(WindowKind::Demo);
    registerWindow<frmUser>(WindowKind::Users);
    registerWindow<frmSetting>(WindowKind::Settings);
    registerWindow<frmAbout>(WindowKind::About);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle());
    QApplication::setApplicationVersion(ApplicationVersion());
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setWindowIcon(QIcon(ShellPictures::programIcon(32)));
    // The menu entry and the icon of an installed program are found under this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.lumora"));
    // The save dialog and the other standard dialogs speak the system's language.
    InstallQtTranslations(app);

    const bool probe = QApplication::arguments().contains(QStringLiteral("--startup-probe"));
    if (probe)
        setDesktop(std::make_unique<ProbeDesktop>(std::make_unique<QtDesktop>()));
    else
        setDesktop(std::make_unique<QtDesktop>());

    registerWindows();
    EnableBackgroundIndexing(!probe);
    // Without a library the first run can make one through the window, with no terminal.
    SetNewLibraryOffer(OfferNewLibrary);
    if (probe)
        app.installEventFilter(new ExitWhenLoginShown(&app));

    // The run begins with the splash; everything after follows from window events.
    auto* logo = new frmLogo;
    logo->setAttribute(Qt::WA_DeleteOnClose);
    logo->show();

    if (probe) {
        // Clicked at once, as an impatient user would.
        QTimer::singleShot(0, logo, [logo] {
            const QPointF local(logo->width() / 2.0, logo->height() / 2.0);
            QMouseEvent press(QEvent::MouseButtonPress, local, logo->mapToGlobal(local), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(logo, &press);
        });
    }
    const int code = app.exec();
    SharedBackgroundIndexer().stop();
    return code;
}
