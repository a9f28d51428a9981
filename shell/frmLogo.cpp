#include "frmLogo.h"

frmLogo::frmLogo(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmLogo"));
}
