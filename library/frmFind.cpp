#include "frmFind.h"

frmFind::frmFind(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmFind"));
}
