#include "ScriptedDesktop.h"
#include "modIni.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestIni : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<ScopedScriptedDesktop> m_seam;

    QString file() const { return m_dir.filePath(QStringLiteral("UserDefault.ini")); }
    QByteArray contents() const
    {
        QFile f(file());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    void write(const QByteArray& bytes)
    {
        QFile f(file());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private Q_SLOTS:
    void init()
    {
        m_seam.reset();
        m_seam = std::make_unique<ScopedScriptedDesktop>();
        (*m_seam)->appPath = m_dir.path(); // without a trailing separator on purpose
        QFile::remove(file());
    }

    void appFolderEndsWithSeparator() { QCOMPARE(AppFolder(), m_dir.path() + QLatin1Char('/')); }

    void missingFileGivesEmptyOrDefault()
    {
        QCOMPARE(ReadIniValue(QStringLiteral("txtText")), QString());
        QCOMPARE(ReadIniValue(QStringLiteral("txtText"), QStringLiteral("d")), QStringLiteral("d"));
        QVERIFY(!QFile::exists(file()));
    }

    void firstWriteCreatesSection()
    {
        WriteIniValue(QStringLiteral("txtImage"), QStringLiteral("*.bmp;*.png"));
        QCOMPARE(contents(), QByteArray("[UserDefault]\ntxtImage=*.bmp;*.png\n"));
        WriteIniValue(QStringLiteral("txtText"), QString());
        QCOMPARE(contents(), QByteArray("[UserDefault]\ntxtImage=*.bmp;*.png\ntxtText=\n"));
        QCOMPARE(ReadIniEntry(QStringLiteral("txtText")), std::optional<QString>(QString()));
        QCOMPARE(ReadIniEntry(QStringLiteral("txtMedia")), std::nullopt);
    }

    void namesIgnoreCaseAndBlanks()
    {
        write("; comment\r\n[other]\r\ntxtText=wrong\r\n\r\n[ userdefault ]\r\n  TXTTEXT  =  *.txt;*.log  \r\nUserName=张三\r\n");
        QCOMPARE(ReadIniValue(QStringLiteral("txtText")), QStringLiteral("*.txt;*.log"));
        WriteIniValue(QStringLiteral("txtText"), QStringLiteral("*.md"));
        WriteIniValue(QStringLiteral("txtSound"), QStringLiteral("*.mp3"));
        // Every other line stays as it was; the line ending of the file is kept.
        QCOMPARE(contents(), QByteArray("; comment\r\n[other]\r\ntxtText=wrong\r\n\r\n[ userdefault ]\r\n"
                                        "txtText=*.md\r\nUserName=\xE5\xBC\xA0\xE4\xB8\x89\r\ntxtSound=*.mp3\r\n"));
        QCOMPARE(ReadIniValue(QStringLiteral("username")), QStringLiteral("张三"));
    }

    void longChineseValueReadBackWhole()
    {
        const QString path = QStringLiteral("/srv/共享资料/学校/教研组/二〇二六年度/积件资料库/很长的文件夹名字用来测试/Data.mdb");
        QVERIFY(path.toUtf8().size() > 78);
        WriteIniValue(QStringLiteral("DataBaseFilePath"), path);
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), path);
    }

    void legacyCodePageFileIsReadAndRewrittenInUtf8()
    {
        // "[UserDefault]\r\nUserName=张三\r\n" in code page 936.
        write("[UserDefault]\r\nUserName=\xD5\xC5\xC8\xFD\r\n");
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), QStringLiteral("张三"));
        WriteIniValue(QStringLiteral("txtText"), QStringLiteral("*.txt"));
        QCOMPARE(contents(), QByteArray("[UserDefault]\r\nUserName=\xE5\xBC\xA0\xE4\xB8\x89\r\ntxtText=*.txt\r\n"));
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), QStringLiteral("张三"));
    }

    void unwritableFileIsSilent()
    {
        (*m_seam)->appPath = m_dir.filePath(QStringLiteral("missing/folder"));
        WriteIniValue(QStringLiteral("txtText"), QStringLiteral("x"));
        QCOMPARE(ReadIniValue(QStringLiteral("txtText")), QString());
    }
};

QTEST_GUILESS_MAIN(TestIni)
#include "test_ini.moc"
