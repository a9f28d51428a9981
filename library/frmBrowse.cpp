#include "frmBrowse.h"

frmBrowse::frmBrowse(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmBrowse"));
}
