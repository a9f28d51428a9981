#include "ScriptedDesktop.h"
#include "modIni.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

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

    // Where the settings live: beside a portable copy, or in the user's configuration folder.
    void settingsFileFollowsTheProgramFolder_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("configKnown");
        QTest::addColumn<bool>("inConfig");
        QTest::newRow("a folder of the user's, empty") << QStringLiteral("copy") << true << false;
        QTest::newRow("a folder of the user's, no configuration folder") << QStringLiteral("copy") << false << false;
        QTest::newRow("installed in /usr/bin") << QStringLiteral("/usr/bin") << true << true;
        QTest::newRow("installed, no configuration folder") << QStringLiteral("/usr/bin/") << false << false;
        QTest::newRow("the root folder") << QStringLiteral("/") << true << true;
    }
    void settingsFileFollowsTheProgramFolder()
    {
        QFETCH(QString, program);
        QFETCH(bool, configKnown);
        QFETCH(bool, inConfig);
        if (QDir::isRelativePath(program)) {
            program = m_dir.filePath(program);
            QVERIFY(QDir().mkpath(program));
        }
        (*m_seam)->appPath = program;
        (*m_seam)->configPath = configKnown ? m_dir.filePath(QStringLiteral("config")) : QString();
        const QString expected = inConfig ? m_dir.filePath(QStringLiteral("config/Lumora/UserDefault.ini"))
                                          : AppFolder() + QStringLiteral("UserDefault.ini");
        QCOMPARE(SettingsFile(), expected);
    }

    // A folder the user may not write in still counts as a portable copy's while it holds the
    // settings file or a library.
    void unwritableFolderWithItsOwnFilesStaysPortable()
    {
        const QString program = m_dir.filePath(QStringLiteral("readonly"));
        QVERIFY(QDir().mkpath(program));
        for (const QString& name : {QStringLiteral("UserDefault.ini"), QStringLiteral("Data.mdb")}) {
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner));
            QFile::remove(program + QStringLiteral("/UserDefault.ini"));
            QFile::remove(program + QStringLiteral("/Data.mdb"));
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
            if (::access(QFile::encodeName(program).constData(), W_OK) == 0)
                QSKIP("this user may write in every folder");
            QVERIFY2(!IsPortableFolder(program), qPrintable(name));
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner));
            QFile f(program + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
            QVERIFY2(IsPortableFolder(program), qPrintable(name));
        }
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    }

    // Installed: the program's folder is only read; the settings file and its folder are made in
    // the user's configuration folder, and an old file of the Windows program put there is read.
    void installedProgramWritesOnlyInTheConfigurationFolder()
    {
        (*m_seam)->appPath = QStringLiteral("/usr/bin");
        (*m_seam)->configPath = m_dir.filePath(QStringLiteral("home/.config"));
        WriteIniValue(QStringLiteral("UserName"), QStringLiteral("王老师"));
        QVERIFY(!QFile::exists(QStringLiteral("/usr/bin/UserDefault.ini")));
        const QString user = m_dir.filePath(QStringLiteral("home/.config/Lumora/UserDefault.ini"));
        QFile written(user);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("[UserDefault]\nUserName=\xE7\x8E\x8B\xE8\x80\x81\xE5\xB8\x88\n"));
        written.close();
        QCOMPARE(ReadIniValue(QStringLiteral("username")), QStringLiteral("王老师"));

        QVERIFY(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
        written.write("[UserDefault]\r\nUserName=\xD5\xC5\xC8\xFD\r\nDataBaseFilePath=D:\\Lumora\\Data.mdb\r\n");
        written.close();
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), QStringLiteral("张三"));
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), QStringLiteral("D:\\Lumora\\Data.mdb"));
    }
};

QTEST_GUILESS_MAIN(TestIni)
#include "test_ini.moc"
