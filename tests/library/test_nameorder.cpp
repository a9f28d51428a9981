/*
 * Checks the order in which names are sorted and the choice of locale behind it. Each data
 * function supplies rows for the test of the same name: unsorted and sorted names, or a system
 * locale and the one that must be used for it.
 */
#include "NameOrder.h"

#include <QtTest>

#include <algorithm>

class TestNameOrder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sortsAsAChineseSystem_data();
    void sortsAsAChineseSystem();
    void collationLocale_data();
    void collationLocale();
};

void TestNameOrder::sortsAsAChineseSystem_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("family names by pinyin") << QStringList{"陈", "张", "安", "白"} << QStringList{"安", "白", "陈", "张"};
    QTest::newRow("lessons by number") << QStringList{"第10课", "第2课", "第1课", "第21课"}
                                       << QStringList{"第1课", "第2课", "第10课", "第21课"};
    // By pinyin shuxue comes before yingyu and yingyu before yuwen; within the last group lesson 3
    // precedes lesson 12 because digits compare by value.
    QTest::newRow("file names with extensions")
        << QStringList{"语文第12课.doc", "数学.ppt", "语文第3课.doc", "英语.mp3"}
        << QStringList{"数学.ppt", "英语.mp3", "语文第3课.doc", "语文第12课.doc"};
    QTest::newRow("folders") << QStringList{"/home/t/资料/物理", "/home/t/资料/化学", "/home/t/资料/地理"}
                             << QStringList{"/home/t/资料/地理", "/home/t/资料/化学", "/home/t/资料/物理"};
    QTest::newRow("latin letters ignore case") << QStringList{"b.txt", "C.txt", "A.txt", "a10.txt", "a9.txt"}
                                               << QStringList{"A.txt", "a9.txt", "a10.txt", "b.txt", "C.txt"};
}

void TestNameOrder::sortsAsAChineseSystem()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    // The locale is passed in, so the result does not depend on the machine's own settings.
    std::stable_sort(names.begin(), names.end(), NameOrder(QLocale(QLocale::Chinese, QLocale::China)));
    QCOMPARE(names, sorted);
}

void TestNameOrder::collationLocale_data()
{
    QTest::addColumn<QLocale>("system");
    QTest::addColumn<QLocale>("used");
    const QLocale china(QLocale::Chinese, QLocale::China);
    const QLocale taiwan(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
    QTest::newRow("zh_CN") << china << china;
    QTest::newRow("zh_TW keeps its own") << taiwan << taiwan;
    // A system locale that is not Chinese falls back to zh_CN, while a Chinese one such as zh_TW
    // is kept.
    QTest::newRow("C") << QLocale::c() << china;
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << china;
}

void TestNameOrder::collationLocale()
{
    QFETCH(QLocale, system);
    QFETCH(QLocale, used);
    QCOMPARE(NameOrder::CollationLocale(system).name(), used.name());
}

QTEST_GUILESS_MAIN(TestNameOrder)
#include "test_nameorder.moc"
