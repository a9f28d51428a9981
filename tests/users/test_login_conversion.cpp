/*
 * Checks what the login window does when it starts on a library file of the old format: it offers
 * a conversion, asks for an old level-1 account and then either writes a new library or leaves the
 * file alone. A test puts old-format bytes in place of Data.mdb, queues the answers, opens the
 * window and compares questions, file bytes and folder contents. The old rows come from a
 * FakeAccessSource, except in one test that reads a real file. Answers must be queued before the
 * window opens, because the dialogue is over when show() returns.
 */
#include "FakeAccessSource.h"
#include "LegacyConversion.h"
#include "LibraryQueries.h"
#include "Password.h"
#include "TestFiles.h"
#include "TestLibrary.h"
#include "WindowFactory.h"
#include "clsCurrentDb.h"
#include "frmLogin.h"
#include "modDeclare.h"

#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "UsrText.h"

namespace {

// The length is given because the bytes contain zeros: 4 + 15 + 5 = 24. Without it the array would
// end at the first zero, which is its first byte, and be empty.
const QByteArray kAccessHead("\0\1\0\0Standard Jet DB\0\1\0\0\0", 24);

// The path appears with the system's own separators, so the expected text fits on each platform.
QString question(const QString& file)
{
    return QStringLiteral("资料库 %1 是旧版程序的 Microsoft Access 格式。\r\n现在把它转换为 Lumora "
                          "的资料库格式吗?原文件会原样保留为 Data.mdb.access。")
        .arg(QDir::toNativeSeparators(file));
}

} // namespace

// The login window meets a library of the old program in the program's folder.
class TestLoginConversion : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestLibrary> m_lib;
    // Declared after m_lib and reset before it in cleanup, so the window never outlives its
    // library.
    std::unique_ptr<frmLogin> m_login;
    QList<QPointer<QWidget>> m_mains;

    // The reference holds until cleanup drops m_lib, and the queues and records start afresh with
    // the next test.
    ScriptedDesktop& seam() { return *m_lib->seam; }
    // Puts `content` in place of the library's Data.mdb, as an old program folder has it.
    void oldLibrary(const QByteArray& content)
    {
        // The library in use must be let go before its file is overwritten. The login then opens
        // the file anew and meets the old format.
        ReleaseCurrentDb();
        QVERIFY(WriteFileBytes(m_lib->databaseFile(), content));
    }
    void openLogin()
    {
        // Does not wait for the window to become active, since these tests look at no keyboard
        // focus.
        m_login = std::make_unique<frmLogin>();
        m_login->show();
    }
    // Hidden entries are listed too, so a work file left behind by a conversion would show up.
    // Sorting by name lets the result be compared with a fixed list.
    QStringList folder() const
    {
        return QDir(m_lib->appFolder())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Keeps each main window that a login creates, so that a test can count them and cleanup
        // can delete them.
        RegisterWindowFactory(WindowKind::Main, [this](QWidget* parent) -> QWidget* {
            auto* main = new QWidget(parent);
            m_mains << main;
            return main;
        });
    }

    void init()
    {
        m_lib = std::make_unique<TestLibrary>();
        ResetAppState();
    }

    void cleanup()
    {
        m_login.reset();
        for (const QPointer<QWidget>& main : m_mains)
            delete main.data();
        m_mains.clear();
        m_lib.reset();
    }

    void yesConvertsAndTheOldPasswordLogsIn()
    {
        FakeAccessSource old = FakeAccessSource::legacy();
        old.addUser(1, QStringLiteral("校长"), QStringLiteral("旧密码"), 1);
        // The row says .JPG, while the file created below ends in .jpg. The conversion has to find
        // the file on disk and store its actual name, which the report and SaveFileName are
        // checked for.
        old.addItem(3, QStringLiteral("a.jpg"), QStringLiteral("D:\\图片"),
                    QStringLiteral("20050101120000.JPG"), QStringLiteral("校长"),
                    QDateTime(QDate(2005, 1, 1), QTime(12, 0, 0)));
        ScopedAccessOpener opener(old);
        oldLibrary(kAccessHead);
        m_lib->createFile(QStringLiteral("app/Attachment/20050101120000.jpg"));
        // Yes accepts the offer and Ok closes the report at the end.
        seam().messageAnswers << Msg::IdYes << Msg::IdOk;
        seam().inputAnswers << QStringLiteral("校长");
        seam().passwordAnswers << QStringLiteral("旧密码");

        openLogin();
        // One entry, so the old file was opened once, with GB18030 as its text encoding.
        QCOMPARE(opener.opened, QStringList{m_lib->databaseFile() + QStringLiteral("|GB18030")});
        // The offer, the user name, the password and the report, in this order.
        QCOMPARE(seam().questions.size(), 4);
        QCOMPARE(seam().questions.at(0).text, question(m_lib->databaseFile()));
        QCOMPARE(seam().questions.at(0).flags, Msg::Question | Msg::YesNo);
        QCOMPARE(seam().questions.at(0).title, MessageTitle());
        QCOMPARE(seam().questions.at(1).kind, QStringLiteral("input"));
        QCOMPARE(seam().questions.at(1).text,
                 QStringLiteral("转换资料库需要旧资料库中一个超级管理员(级别 1)的账户。\r\n请输入它的用户名:"));
        QCOMPARE(seam().questions.at(2).kind, QStringLiteral("password"));
        QCOMPARE(seam().questions.at(2).text, QStringLiteral("请输入 校长 在旧资料库中的密码:"));
        const QString report = seam().questions.at(3).text;
        QVERIFY2(report.contains(QStringLiteral("积件 1 个,账户 1 个")), qPrintable(report));
        QVERIFY(report.contains(QStringLiteral("20050101120000.JPG -> 20050101120000.jpg")));
        QCOMPARE(seam().questions.at(3).flags, int(Msg::Information));
        QVERIFY(!seam().progressReports.isEmpty());
        QCOMPARE(seam().progressEnds, 1);
        // The old file is kept byte for byte under the added ending.
        QCOMPARE(ReadFileBytes(m_lib->databaseFile() + QStringLiteral(".access")), kAccessHead);
        QCOMPARE(folder(), (QStringList{QStringLiteral("Attachment"), QStringLiteral("Data.mdb"),
                                        QStringLiteral("Data.mdb.access")}));

        // The login goes on, with the account's password as the old program stored it.
        m_login->findChild<UsrText*>(QStringLiteral("txtUser"))->setText(QStringLiteral("校长"));
        m_login->findChild<QLineEdit*>(QStringLiteral("txtPws"))->setText(QStringLiteral("旧密码"));
        m_login->findChild<QPushButton*>(QStringLiteral("IsBOK"))->click();
        QVERIFY(AppState.LoggedIn);
        QCOMPARE(AppState.UserLevel, QStringLiteral("1"));
        QCOMPARE(m_mains.size(), 1);
        auto rows = LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("校长"));
        // The password was plain text in the old library; after the login the new one holds a
        // hash.
        QVERIFY(IsPasswordHash(rows->Fields(QStringLiteral("Password")).toString()));
        QCOMPARE(LibraryQueries::AllItems(CurrentDb())->Fields(QStringLiteral("SaveFileName")).toString(),
                 QStringLiteral("20050101120000.jpg"));
        // Still four, so the login itself brought up no message.
        QCOMPARE(seam().questions.size(), 4);
    }

    // Only the holder of a level-1 account of the old library converts it; anyone else, or a
    // cancelled question, leaves it as it was.
    void otherAccountsCannotConvert_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("password"); // invalid: the password box is cancelled
        QTest::addColumn<bool>("opened");
        // One character short of the real password, so a matching beginning is not enough.
        QTest::newRow("wrong password") << QStringLiteral("校长") << QVariant(QStringLiteral("旧密")) << true;
        QTest::newRow("password in other letter case") << QStringLiteral("Admin") << QVariant(QStringLiteral("Secret")) << true;
        // The password is right here, so it is the level alone that refuses the account.
        QTest::newRow("level 2 with its password") << QStringLiteral("老师") << QVariant(QStringLiteral("pw2")) << true;
        QTest::newRow("no such account") << QStringLiteral("nobody") << QVariant(QStringLiteral("旧密码")) << true;
        // `opened` is false for both cancelled rows: the old file is not opened until a name and a
        // password have been given.
        QTest::newRow("name cancelled") << QString() << QVariant() << false;
        QTest::newRow("password cancelled") << QStringLiteral("校长") << QVariant() << false;
    }
    void otherAccountsCannotConvert()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, password);
        QFETCH(bool, opened);
        FakeAccessSource old = FakeAccessSource::legacy();
        old.addUser(1, QStringLiteral("校长"), QStringLiteral("旧密码"), 1);
        old.addUser(2, QStringLiteral("admin"), QStringLiteral("secret"), 1);
        old.addUser(3, QStringLiteral("老师"), QStringLiteral("pw2"), 2);
        ScopedAccessOpener opener(old);
        oldLibrary(kAccessHead);
        seam().messageAnswers << Msg::IdYes;
        seam().inputAnswers << name;
        // std::nullopt stands for a cancelled box, whereas an empty string would be an answer.
        if (password.isValid())
            seam().passwordAnswers << password.toString();
        else
            seam().passwordAnswers << std::nullopt;

        openLogin();
        QCOMPARE(opener.opened.size(), opened ? 1 : 0);
        const QString last = seam().questions.last().text;
        // A refused account gets the same text whatever was wrong with it. A cancelled question
        // ends with the text that also follows the answer No.
        if (opened)
            QCOMPARE(last, QStringLiteral("资料库没有转换,原文件没有改动。\r\n用户名或密码不正确,或者该账户不是旧资料库的"
                                          "超级管理员(级别 1)。"));
        else
            QCOMPARE(last, AccessLibraryRefusal(m_lib->databaseFile()));
        QCOMPARE(ReadFileBytes(m_lib->databaseFile()), kAccessHead);
        QCOMPARE(folder(), (QStringList{QStringLiteral("Attachment"), QStringLiteral("Data.mdb")}));
        // No progress was reported, so the refusal came before the conversion got under way.
        QVERIFY(seam().progressReports.isEmpty());
    }

    void noShowsTheRefusal()
    {
        // The opener is set up just to show that the answer No leaves the old file unopened.
        ScopedAccessOpener opener(FakeAccessSource::legacy());
        oldLibrary(kAccessHead);
        seam().messageAnswers << Msg::IdNo;
        openLogin();
        QCOMPARE(seam().questions.size(), 2);
        QCOMPARE(seam().questions.at(1).text, AccessLibraryRefusal(m_lib->databaseFile()));
        QVERIFY(opener.opened.isEmpty());
        QCOMPARE(ReadFileBytes(m_lib->databaseFile()), kAccessHead);
        QCOMPARE(folder(), (QStringList{QStringLiteral("Attachment"), QStringLiteral("Data.mdb")}));
        // Declining the conversion does not keep the login window from showing.
        QVERIFY(m_login->isVisible());
    }

    void accessFileWithoutTheTablesIsLeftAsItWas()
    {
        // A real Access file, read by the real reader, that holds other tables.
        const QByteArray nwind = ReadFileBytes(QStringLiteral(ACCESS_TEST_DATA "/nwind.mdb"));
        // Stops here if the test data cannot be read; an empty file would not test the missing
        // tables.
        QVERIFY(!nwind.isEmpty());
        oldLibrary(nwind);
        seam().messageAnswers << Msg::IdYes;
        // This name and password just answer the prompts, as the refusal expected below is about
        // the tables and not the account.
        seam().inputAnswers << QStringLiteral("admin");
        seam().passwordAnswers << QStringLiteral("admin");
        openLogin();
        QCOMPARE(seam().questions.size(), 4);
        const QString refusal = seam().questions.at(3).text;
        QVERIFY2(refusal.startsWith(QStringLiteral("资料库没有转换,原文件没有改动。")), qPrintable(refusal));
        QVERIFY2(refusal.contains(QStringLiteral("缺少表 tblAttachment、tblUser")), qPrintable(refusal));
        QCOMPARE(ReadFileBytes(m_lib->databaseFile()), nwind);
        QCOMPARE(folder(), (QStringList{QStringLiteral("Attachment"), QStringLiteral("Data.mdb")}));
        // The progress display is ended once after a failure too, as it is after a success.
        QCOMPARE(seam().progressEnds, 1);
    }

    void stoppedConversionLeavesTheOldFile()
    {
        FakeAccessSource old = FakeAccessSource::legacy();
        // 50 items and one account make 51 rows. The total of 102 is twice that, a reading and a
        // writing step for each row, so the stop at 80 falls 29 steps into the writing.
        for (int i = 0; i < 50; ++i)
            old.addItem(2, QStringLiteral("%1.txt").arg(i), QStringLiteral("C:\\"),
                        QStringLiteral("2005%1.txt").arg(i), QStringLiteral("admin"), QVariant());
        old.addUser(1, QStringLiteral("admin"), QStringLiteral("admin"), 1);
        ScopedAccessOpener opener(old);
        oldLibrary(kAccessHead);
        seam().messageAnswers << Msg::IdYes;
        seam().inputAnswers << QStringLiteral("admin");
        seam().passwordAnswers << QStringLiteral("admin");
        seam().stopAtProgress = 80; // while the rows are written
        openLogin();
        // One report for each step, and none after the stop.
        QCOMPARE(seam().progressReports.size(), 80);
        QVERIFY(seam().progressReports.last().endsWith(QStringLiteral(" 80/102")));
        QVERIFY(seam().questions.at(3).text.contains(QStringLiteral("转换已取消")));
        QCOMPARE(ReadFileBytes(m_lib->databaseFile()), kAccessHead);
        // Rows were already being written, yet neither a partial library nor a renamed copy of the
        // old file may remain.
        QCOMPARE(folder(), (QStringList{QStringLiteral("Attachment"), QStringLiteral("Data.mdb")}));
    }
};

// The .moc include below is needed here as well, since the class with Q_OBJECT is defined in this
// .cpp.
QTEST_MAIN(TestLoginConversion)
#include "test_login_conversion.moc"
