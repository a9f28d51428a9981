#include "mdiFrm.h"

mdiFrm::mdiFrm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mdiFrm"));
}
