// The reference for the start-up benchmark: the least a Qt widgets program does before it
// shows a small window, then it exits at once.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace {
class ExitOnShow final : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("用户名:"));
    ExitOnShow watcher;
    label.installEventFilter(&watcher);
    label.show();
    return app.exec();
}
