#include "NameOrder.h"

NameOrder::NameOrder() : NameOrder(CollationLocale(QLocale::system())) {}

NameOrder::NameOrder(const QLocale& locale) : m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(true);
}

int NameOrder::compare(QStringView a, QStringView b) const
{
    const int order = m_collator.compare(a, b);
    if (order != 0)
        return order;
    // Names the collation holds equal (letter case, width) still get one fixed order.
    return a.compare(b, Qt::CaseInsensitive);
}

QLocale NameOrder::CollationLocale(const QLocale& system)
{
    if (system.language() == QLocale::Chinese)
        return system;
    return QLocale(QLocale::Chinese, QLocale::China);
}
