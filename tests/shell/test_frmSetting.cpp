/*
 * Tests the settings window frmSetting, which edits five lists of file patterns kept in
 * UserDefault.ini. Each test gets its own temporary folder as the program folder, so the window
 * and the ini helpers work on the same private file. Loading fills the boxes from the file, or
 * with the defaults when the text list is missing or empty. Reset changes just the boxes, and OK
 * is the one button that writes. Most tests therefore compare the raw bytes of the file before and
 * after an action.
 */
#include "ScriptedDesktop.h"
#include "TestFiles.h"
#include "frmSetting.h"
#include "modDeclare.h"
#include "modIni.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Each name serves both as the object name of an edit box and as the key in the settings file. The
// order must match Defaults, because the tests pair the two lists by index.
const QStringList Keys = {QStringLiteral("txtText"), QStringLiteral("txtImage"), QStringLiteral("txtMedia"),
                          QStringLiteral("txtSound"), QStringLiteral("txtOffice")};
// Must equal the program's own default lists character for character, in the order of Keys:
// Defaults[1] belongs to txtImage.
const QStringList Defaults = {QStringLiteral("*.txt;*.log;*.htm;*.html;*.md"), QStringLiteral("*.bmp;*.ico;*.gif;*.jpg;*.png;*.jpeg;*.webp;*.tif;*.tiff"),
                              QStringLiteral("*.exe;*.swf;*.dat;*.avi;*.mpeg;*.rm;*.rmvb;*.3gp;*.mp4;*.webm;*.mkv;*.mov;*.wmv;*.flv"),
                              QStringLiteral("*.Mdi;*.mp3;*.mav;*.mid;*.wav;*.ogg;*.m4a;*.flac;*.wma;*.aac"),
                              QStringLiteral("*.doc;*.xls;*.ppt;*.mdb;*.pdf;*.docx;*.xlsx;*.pptx;*.odt;*.ods;*.odp;*.wps;*.et;*.dps")};
} // namespace

class TestFrmSetting : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScopedScriptedDesktop> m_seam;

    QString iniFile() const { return m_dir->filePath(QStringLiteral("UserDefault.ini")); }
    QByteArray iniBytes() const { return ReadFileBytes(iniFile()); }
    void writeIni(const QByteArray& bytes) { QVERIFY(WriteFileBytes(iniFile(), bytes)); }
    // Returns the texts in the order of Keys, so that all five boxes can be compared with Defaults
    // in one check.
    static QStringList boxes(const frmSetting& w)
    {
        QStringList texts;
        for (const QString& key : Keys)
            texts << w.findChild<QLineEdit*>(key)->text();
        return texts;
    }
    static void click(frmSetting& w, const char* name)
    {
        QTest::mouseClick(w.findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    }
    static const QByteArray Stored;

private Q_SLOTS:
    void init()
    {
        // The folder must exist before its path is given to the scripted desktop. That path ends
        // in a slash and leads to the same file as iniFile().
        m_dir = std::make_unique<QTemporaryDir>();
        m_seam = std::make_unique<ScopedScriptedDesktop>();
        (*m_seam)->appPath = m_dir->path() + QLatin1Char('/');
    }
    void cleanup()
    {
        // The desktop goes first, since its program path points into the folder that is removed
        // next.
        m_seam.reset();
        m_dir.reset();
    }

    void windowLayout()
    {
        frmSetting w;
        QCOMPARE(w.windowTitle(), QStringLiteral("系统设置"));
        // 5820 / 15 and 2655 / 15 give 388 x 177 pixels.
        QCOMPARE(w.size(), QSize(5820 / 15, 2655 / 15));
        QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lbl(2)"))->text(),
                 QStringLiteral("注意:\n  不同的文件类型用\n;分割,例如 图片类型\n文件*.bmp;*.ico;*.gif\n;*.jpg;*.png\n否则将无法找到文件!"));
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("lbl(2)"))->styleSheet().contains(QStringLiteral("255, 0, 0")));
        const QList<QPair<QString, QString>> labels = {
            {QStringLiteral("lbl(0)"), QStringLiteral("设置导入文件的类型范围")},
            {QStringLiteral("lbl(1)"), QStringLiteral("文本类型扩展名")},
            {QStringLiteral("lbl(3)"), QStringLiteral("图片类型扩展名")},
            {QStringLiteral("lbl(4)"), QStringLiteral("动画视频类型扩展名")},
            {QStringLiteral("lbl(5)"), QStringLiteral("音频类型扩展名")},
            {QStringLiteral("lbl(6)"), QStringLiteral("Office软件类型扩展名")}};
        for (const auto& [name, text] : labels)
            QCOMPARE(w.findChild<QLabel*>(name)->text(), text);
        QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("cmdReset"))->text(), QStringLiteral("恢复默认"));
        QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("cmdOK"))->text(), QStringLiteral("确定"));
        QCOMPARE(w.findChild<QPushButton*>(QStringLiteral("cmdCancel"))->text(), QStringLiteral("取消"));
        // One box for each entry in Keys; a sixth list would need its key and its default added
        // above.
        QCOMPARE(w.findChildren<QLineEdit*>().size(), 5);
    }

    void loadShowsTheFileOrTheDefaults_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("no file") << QByteArray() << Defaults;
        QTest::newRow("stored lists") << Stored
                                      << QStringList{"*.txt", "*.png", "*.avi", "*.mp3", "*.doc;*.docx"};
        // The text list alone decides. Here the other four lists are filled, yet all five boxes
        // show defaults, so *.png does not appear in the image box.
        QTest::newRow("empty text list: all defaults")
            << QByteArray("[UserDefault]\ntxtText=\ntxtImage=*.png\ntxtMedia=*.avi\ntxtSound=*.mp3\ntxtOffice=*.doc\n")
            << Defaults;
    }
    void loadShowsTheFileOrTheDefaults()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, shown);
        // An empty array stands for "no file", so nothing is created. The later byte check then
        // also proves that loading did not create one.
        if (!ini.isEmpty())
            writeIni(ini);
        frmSetting w;
        QCOMPARE(boxes(w), shown);
        QCOMPARE(iniBytes(), ini); // loading writes nothing
        QVERIFY((*m_seam)->questions.isEmpty());
    }

    void okWritesEveryBoxAsItStands()
    {
        // There is no settings file yet, so the boxes start with the defaults and OK has to create
        // the file. Untouched boxes are written as well, not just the two changed here.
        frmSetting w;
        w.show();
        w.findChild<QLineEdit*>(QStringLiteral("txtImage"))->setText(QStringLiteral("*.png;*.webp"));
        w.findChild<QLineEdit*>(QStringLiteral("txtSound"))->clear();
        click(w, "cmdOK");
        QVERIFY(!w.isVisible());
        QCOMPARE(ReadIniValue(QStringLiteral("txtText")), Defaults[0]);
        QCOMPARE(ReadIniValue(QStringLiteral("txtImage")), QStringLiteral("*.png;*.webp"));
        QCOMPARE(ReadIniValue(QStringLiteral("txtMedia")), Defaults[2]);
        // The optional tells an entry stored as empty from one that is absent; OK must write the
        // key even when its box is empty.
        QCOMPARE(ReadIniEntry(QStringLiteral("txtSound")), std::optional<QString>(QString()));
        QCOMPARE(ReadIniValue(QStringLiteral("txtOffice")), Defaults[4]);
    }

    // Follows an emptied text list through two windows. The first stores it as empty and keeps
    // *.png for images. The second takes the empty text list as a sign to show all defaults, and
    // its OK then replaces *.png in the file as well.
    void emptyTextListIsStoredAndGivesDefaultsNextTime()
    {
        writeIni(Stored);
        {
            frmSetting w;
            w.findChild<QLineEdit*>(QStringLiteral("txtText"))->clear();
            click(w, "cmdOK");
        }
        QCOMPARE(ReadIniEntry(QStringLiteral("txtText")), std::optional<QString>(QString()));
        QCOMPARE(ReadIniValue(QStringLiteral("txtImage")), QStringLiteral("*.png"));
        frmSetting again;
        QCOMPARE(boxes(again), Defaults);
        click(again, "cmdOK");
        for (int i = 0; i < Keys.size(); ++i)
            QCOMPARE(ReadIniValue(Keys[i]), Defaults[i]);
    }

    void aPastedLineBreakIsTakenOutAndShownBeforeWriting()
    {
        writeIni(Stored);
        // These two entries share the section with the lists. They are there to show that saving a
        // list leaves its neighbours alone.
        WriteIniValue(QStringLiteral("DataBaseFilePath"), QStringLiteral("/srv/Data.mdb"));
        WriteIniValue(QStringLiteral("UserName"), QStringLiteral("amy"));
        // Taken after the extra entries are written, so that it is the exact state the first OK
        // must leave behind.
        const QByteArray before = iniBytes();
        frmSetting w;
        w.show();
        w.activateWindow();
        // Qt reports a focus widget only while one of the program's windows is active, so the
        // focus check below depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QLineEdit* image = w.findChild<QLineEdit*>(QStringLiteral("txtImage"));
        // Written unchanged, the line break would put [Other] on a line of its own, where an ini
        // reader takes it for a new section. Taking out the break and the tab leaves *.png;[Other]
        // as one harmless value.
        image->setText(QStringLiteral("*.png;\n[Other]\t"));
        click(w, "cmdOK");
        // Nothing is written yet: the user sees the cleaned list first, in the box concerned.
        QCOMPARE((*m_seam)->questions.size(), 1);
        QCOMPARE((*m_seam)->questions[0].text,
                 QStringLiteral("类型范围中不能有换行符或其他控制字符,已将其删除,请检查后再按\"确定\"。"));
        QCOMPARE((*m_seam)->questions[0].flags, 64);
        QVERIFY(w.isVisible());
        QCOMPARE(image->text(), QStringLiteral("*.png;[Other]"));
        QCOMPARE(QApplication::focusWidget(), image);
        QCOMPARE(iniBytes(), before);
        // The box now holds clean text, so the second OK asks nothing more, writes and closes.
        click(w, "cmdOK");
        QVERIFY(!w.isVisible());
        QCOMPARE((*m_seam)->questions.size(), 1);
        QCOMPARE(ReadIniValue(QStringLiteral("txtImage")), QStringLiteral("*.png;[Other]"));
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), QStringLiteral("/srv/Data.mdb"));
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), QStringLiteral("amy"));
    }

    void cancelAndCloseWriteNothing_data()
    {
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("cancel") << false;
        QTest::newRow("close button") << true;
    }
    void cancelAndCloseWriteNothing()
    {
        QFETCH(bool, closeButton);
        writeIni(Stored);
        frmSetting w;
        w.show();
        // An unsaved change is needed here: without it, a window that wrongly saved on closing
        // could go unnoticed.
        w.findChild<QLineEdit*>(QStringLiteral("txtText"))->setText(QStringLiteral("*.md"));
        if (closeButton)
            QVERIFY(w.close());
        else
            click(w, "cmdCancel");
        QVERIFY(!w.isVisible());
        QCOMPARE(iniBytes(), Stored);
    }

    void resetAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("reset");
        // The enum values are cast to int because the column is declared as int and QFETCH needs
        // the same type.
        QTest::newRow("yes") << int(Msg::IdYes) << true;
        QTest::newRow("no") << int(Msg::IdNo) << false;
    }
    void resetAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, reset);
        writeIni(Stored);
        frmSetting w;
        w.show();
        // "typed" is neither the stored nor the default list. After "no" the box must still hold
        // it, which rules out both a reset and a reload from the file.
        w.findChild<QLineEdit*>(QStringLiteral("txtMedia"))->setText(QStringLiteral("typed"));
        const QStringList before = boxes(w);
        (*m_seam)->messageAnswers.enqueue(answer);
        click(w, "cmdReset");
        QCOMPARE((*m_seam)->questions.size(), 1);
        QCOMPARE((*m_seam)->questions[0].title, MessageTitle());
        QCOMPARE((*m_seam)->questions[0].text, QStringLiteral("您确定要恢复到默认设置吗?"));
        QCOMPARE((*m_seam)->questions[0].flags, 36);
        // "Yes" replaces all five boxes, not just the edited one; "no" leaves every box as it was.
        QCOMPARE(boxes(w), reset ? Defaults : before);
        QVERIFY(w.isVisible());
        QCOMPARE(iniBytes(), Stored); // only OK writes
        click(w, "cmdCancel");
        QCOMPARE(iniBytes(), Stored);
    }
};

// Each list differs from its default, so a test can tell from any box whether the file or the
// defaults were used.
const QByteArray TestFrmSetting::Stored =
    "[UserDefault]\ntxtText=*.txt\ntxtImage=*.png\ntxtMedia=*.avi\ntxtSound=*.mp3\ntxtOffice=*.doc;*.docx\n";

QTEST_MAIN(TestFrmSetting)
#include "test_frmSetting.moc"
