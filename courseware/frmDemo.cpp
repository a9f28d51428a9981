#include "frmDemo.h"

#include <QPointer>

frmDemo::frmDemo(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmDemo"));
}

frmDemo* frmDemo::ShowDemo()
{
    static QPointer<frmDemo> s_window;
    if (!s_window) {
        s_window = new frmDemo; // owned by itself: deleted when closed
        s_window->setAttribute(Qt::WA_DeleteOnClose);
    }
    s_window->show();
    s_window->raise();
    s_window->activateWindow();
    return s_window;
}
