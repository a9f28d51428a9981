#pragma once

#include <QCollator>
#include <QLocale>
#include <QString>

// Orders names and folders as a Chinese system orders them: by the collation of the locale
// (pinyin for zh_CN), letter case ignored, and runs of digits by their value, so that 第2课
// comes before 第10课.
class NameOrder
{
public:
    NameOrder();
    explicit NameOrder(const QLocale& locale);

    // Negative, zero or positive as `a` sorts before, with or after `b`.
    int compare(QStringView a, QStringView b) const;
    bool operator()(const QString& a, const QString& b) const { return compare(a, b) < 0; }

    // The locale whose collation the lists follow: the system's when it is a Chinese one (so
    // zh_TW sorts by strokes); otherwise zh_CN, since every name the program shows is Chinese
    // and the C locale orders by code point.
    static QLocale CollationLocale(const QLocale& system = QLocale::system());

private:
    QCollator m_collator;
};
