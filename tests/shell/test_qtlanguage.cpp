/*
 * Installs Qt's Chinese translations into the running application and reads back button and file
 * dialog texts. The installation has to come before the button box is built, because the standard
 * buttons are given their texts when they are created.
 */
#include "QtLanguage.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QtTest>

class TestQtLanguage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // On a Chinese system the standard buttons and the file dialog speak Chinese.
    void chineseSystemGetsQtsChineseTexts()
    {
        QVERIFY(
            InstallQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::Chinese, QLocale::China)));
        QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QCOMPARE(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("保存"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("另存为"));
    }
};

QTEST_MAIN(TestQtLanguage)
#include "test_qtlanguage.moc"
