#include "ContentIndexer.h"
#include "Desktop.h"
#include "ProbeDesktop.h"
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
#include "frmTrash.h"
#include "frmUser.h"
#include "mdiFrm.h"
#include "modDeclare.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMouseEvent>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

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
    registerWindow<frmTrash>(WindowKind::Trash);
}

const QCommandLineOption kProbeOption(QStringLiteral("startup-probe"),
                                      QStringLiteral("Start as for a time measurement and end when the login window shows."));

// The program's options. --startup-probe is for the benchmarks only.
void describeOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Lumora: the shared library of a school's teaching resources (积件).\n"
                       "Without options it starts the desktop program; lumoradb(1) works on the same library "
                       "from the command line."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption probe = kProbeOption;
    probe.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(probe);
}

void nameTheApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("lumora"));
    QCoreApplication::setApplicationVersion(ApplicationVersion());
}

} // namespace

int main(int argc, char* argv[])
{
    {
        // --help and --version answer without a window system.
        QCoreApplication core(argc, argv);
        nameTheApplication();
        QCommandLineParser parser;
        describeOptions(parser);
        // Options of Qt itself (-platform, -style) are only known once QApplication has taken
        // them away, so an unknown option is left for the second pass.
        parser.parse(QCoreApplication::arguments());
        if (parser.isSet(QStringLiteral("help")))
            parser.showHelp(0);
        if (parser.isSet(QStringLiteral("version")))
            parser.showVersion();
    }

    QApplication app(argc, argv);
    nameTheApplication();
    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(app); // an unknown option or an argument ends the run with a message
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "lumora: no arguments are taken; see lumora --help\n");
        return 2;
    }
    QApplication::setApplicationName(ApplicationTitle());
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setWindowIcon(QIcon(ShellPictures::programIcon(32)));
    // The menu entry and the icon of an installed program are found under this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.lumora"));
    // The save dialog and the other standard dialogs speak the system's language.
    InstallQtTranslations(app);

    const bool probe = parser.isSet(kProbeOption);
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
