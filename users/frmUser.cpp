#include "frmUser.h"

frmUser::frmUser(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmUser"));
}
