/*
 * Checks that ProbeDesktop turns down each question put to it here and passes nothing on to the
 * desktop it wraps. A ScriptedDesktop, which records what it is asked, is handed to the probe; the
 * calls are made on the probe, and the record must still be empty at the end.
 */
#include "ProbeDesktop.h"
#include "ScriptedDesktop.h"
#include "modDeclare.h"

#include <QtTest>

// The desktop of the start-up measurement answers for the user: never in a way that changes a
// library, and without showing anything.
class TestProbeDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void questionsAreAnsweredNo_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("answer");
        QTest::newRow("notice") << int(Msg::Information) << int(Msg::IdOk);
        QTest::newRow("yes or no") << int(Msg::Question | Msg::YesNo) << int(Msg::IdNo);
        QTest::newRow("ok or cancel") << int(Msg::Question | Msg::OkCancel) << int(Msg::IdCancel);
    }
    void questionsAreAnsweredNo()
    {
        QFETCH(int, flags);
        QFETCH(int, answer);
        auto real = std::make_unique<ScriptedDesktop>();
        // The probe takes ownership in the next step, so this pointer is what is left to read the
        // record by; it holds only while the probe lives.
        ScriptedDesktop* seen = real.get();
        ProbeDesktop probe(std::move(real));
        QCOMPARE(probe.messageBox(QStringLiteral("Lumora"), QStringLiteral("转换吗?"), flags), answer);
        QCOMPARE(probe.inputBox(QStringLiteral("用户名:"), QStringLiteral("Lumora"), QStringLiteral("admin")), QString());
        QCOMPARE(probe.passwordBox(QStringLiteral("密码:"), QStringLiteral("Lumora")), std::nullopt);
        // Starts as true so that the later check proves the call itself cleared it.
        bool extra = true;
        QCOMPARE(probe.inputBoxWithButton(QStringLiteral("位置:"), QStringLiteral("Lumora"), QString(),
                                          QStringLiteral("新建"), &extra),
                 QString());
        QVERIFY(!extra);
        QCOMPARE(probe.saveFileName(QStringLiteral("a.txt")), QString());
        QCOMPARE(probe.chooseFolder(QStringLiteral("Lumora"), QStringLiteral("/")), QString());
        QVERIFY(seen->questions.isEmpty()); // nothing was shown
    }
};

QTEST_MAIN(TestProbeDesktop)
#include "test_probedesktop.moc"
