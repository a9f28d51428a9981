/*
 * Builds two fixed fonts, a fresh QFont on each call; the first lists fallback families in order
 * of preference.
 */
#include "UserFonts.h"

#include <QStringList>

QFont SongTiFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("Noto Serif CJK SC")});
    f.setPointSize(9);
    return f;
}

QFont ButtonFont()
{
    QFont f(QStringLiteral("Verdana"));
    f.setPointSizeF(8.25);
    return f;
}
