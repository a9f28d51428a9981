#include "frmBuild.h"

frmBuild::frmBuild(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmBuild"));
}
