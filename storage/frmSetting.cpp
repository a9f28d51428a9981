#include "frmSetting.h"

frmSetting::frmSetting(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmSetting"));
}
