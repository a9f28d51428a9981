#include "frmFile.h"

frmFile::frmFile(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmFile"));
}
