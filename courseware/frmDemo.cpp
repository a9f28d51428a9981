#include "frmDemo.h"

frmDemo::frmDemo(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmDemo"));
}
