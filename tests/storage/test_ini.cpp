/*
 * Checks how the settings file UserDefault.ini is found, read and written, mostly by comparing its
 * exact bytes and the values read back. QtTest runs init() before each test function and each data
 * row, and it installs a new scripted desktop whose program folder is the temporary folder shared
 * by the whole class. A test then puts raw bytes in the file with write(), or lets WriteIniValue()
 * create it, and looks at the outcome through ReadIniValue() and contents(). The tests at the end
 * point the program folder elsewhere through the same desktop object, which the next init()
 * undoes.
 */
#include "ScriptedDesktop.h"
#include "modIni.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class TestIni : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held by pointer so that init() can end one scripted desktop and start another while the test
    // object itself lives on.
    std::unique_ptr<ScopedScriptedDesktop> m_seam;

    // The path the functions under test use as long as appPath is m_dir. Tests that move the
    // program folder have to build their own path instead.
    QString file() const { return m_dir.filePath(QStringLiteral("UserDefault.ini")); }
    QByteArray contents() const
    {
        QFile f(file());
        // With no file the open fails and readAll() gives an empty array, so a comparison with
        // expected bytes then fails and shows the difference.
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    void write(const QByteArray& bytes)
    {
        QFile f(file());
        // The bytes go out unchanged, with no text mode, so that CR LF and bytes of any encoding
        // reach the disk as given. The destructor closes the file at the end of write(), before
        // the code under test opens it.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private Q_SLOTS:
    void init()
    {
        // The old desktop has to go first. In the assignment below, make_unique() builds the new
        // object before the old one is destroyed, so without this line two of them would be alive
        // at once.
        m_seam.reset();
        m_seam = std::make_unique<ScopedScriptedDesktop>();
        (*m_seam)->appPath = m_dir.path(); // without a trailing separator on purpose
        // The temporary folder outlives the single test, so a file left by the test before would
        // otherwise become the input of this one.
        QFile::remove(file());
    }

    void appFolderEndsWithSeparator() { QCOMPARE(AppFolder(), m_dir.path() + QLatin1Char('/')); }

    void missingFileGivesEmptyOrDefault()
    {
        QCOMPARE(ReadIniValue(QStringLiteral("txtText")), QString());
        QCOMPARE(ReadIniValue(QStringLiteral("txtText"), QStringLiteral("d")), QStringLiteral("d"));
        // Reading must not create the file as a side effect.
        QVERIFY(!QFile::exists(file()));
    }

    void firstWriteCreatesSection()
    {
        WriteIniValue(QStringLiteral("txtImage"), QStringLiteral("*.bmp;*.png"));
        // UTF-8 without a mark: the first line is the section, for every INI reader.
        QCOMPARE(contents(), QByteArray("[UserDefault]\ntxtImage=*.bmp;*.png\n"));
        WriteIniValue(QStringLiteral("txtText"), QString());
        QCOMPARE(contents(), QByteArray("[UserDefault]\ntxtImage=*.bmp;*.png\ntxtText=\n"));
        // The optional tells a stored empty value from a missing key: "txtText=" gives an empty
        // string, txtMedia gives nullopt. ReadIniValue() without a default gives an empty string
        // for a missing key too.
        QCOMPARE(ReadIniEntry(QStringLiteral("txtText")), std::optional<QString>(QString()));
        QCOMPARE(ReadIniEntry(QStringLiteral("txtMedia")), std::nullopt);
    }

    void namesIgnoreCaseAndBlanks()
    {
        // The txtText under [other] is a decoy that comes first in the file. The real one stands
        // under a header in lower case with blanks inside the brackets, and its key is in upper
        // case with blanks around key and value.
        write("; comment\r\n[other]\r\ntxtText=wrong\r\n\r\n[ userdefault ]\r\n  TXTTEXT  =  *.txt;*.log  \r\nUserName=张三\r\n");
        QCOMPARE(ReadIniValue(QStringLiteral("txtText")), QStringLiteral("*.txt;*.log"));
        // Replaces the whole line, so the key takes the caller's spelling and loses its blanks.
        // txtSound is not there yet and is added at the end of the section, which here is also the
        // end of the file.
        WriteIniValue(QStringLiteral("txtText"), QStringLiteral("*.md"));
        WriteIniValue(QStringLiteral("txtSound"), QStringLiteral("*.mp3"));
        // Every other line stays as it was; the line ending of the file is kept. The file held
        // UTF-8 without a mark and stays so.
        QCOMPARE(contents(), QByteArray("; comment\r\n[other]\r\ntxtText=wrong\r\n\r\n[ userdefault ]\r\n"
                                        "txtText=*.md\r\nUserName=\xE5\xBC\xA0\xE4\xB8\x89\r\ntxtSound=*.mp3\r\n"));
        QCOMPARE(ReadIniValue(QStringLiteral("username")), QStringLiteral("张三"));
    }

    void longChineseValueReadBackWhole()
    {
        const QString path = QStringLiteral("/srv/共享资料/学校/教研组/二〇二六年度/积件资料库/很长的文件夹名字用来测试/Data.mdb");
        // Guards the input itself: if someone shortened the path to 78 bytes or less in UTF-8, the
        // test would pass without trying a long value.
        QVERIFY(path.toUtf8().size() > 78);
        WriteIniValue(QStringLiteral("DataBaseFilePath"), path);
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), path);
    }

    void legacyCodePageFileKeepsItsCodePage()
    {
        // "[UserDefault]\r\nUserName=张三\r\n" in code page 936, as the old program wrote it.
        write("[UserDefault]\r\nUserName=\xD5\xC5\xC8\xFD\r\n");
        // These bytes cannot be UTF-8: D5 announces a two-byte character, but the next byte, C5,
        // is not in the range 80 to BF. The reader therefore has to take them as code page 936.
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), QStringLiteral("张三"));
        WriteIniValue(QStringLiteral("txtText"), QStringLiteral("*.txt"));
        // 资料 must be stored as the four bytes D7 CA C1 CF. In UTF-8 it would take six, and the
        // file would then hold both encodings.
        WriteIniValue(QStringLiteral("DataBaseFilePath"), QStringLiteral("/srv/资料/Data.mdb"));
        // The untouched line keeps its bytes, and new lines use the same code page, so the
        // file never holds two encodings.
        QCOMPARE(contents(), QByteArray("[UserDefault]\r\nUserName=\xD5\xC5\xC8\xFD\r\ntxtText=*.txt\r\n"
                                        "DataBaseFilePath=/srv/\xD7\xCA\xC1\xCF/Data.mdb\r\n"));
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), QStringLiteral("张三"));
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), QStringLiteral("/srv/资料/Data.mdb"));
    }

    void untouchedLinesKeepTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after"); // after writing txtText=*.md
        QTest::addColumn<QString>("user");     // UserName as read before and after

        // E9 before a line end is valid neither in UTF-8 nor in GB18030. Decoding the whole file
        // and encoding it again would change that byte, so the comment line has to be carried over
        // as raw bytes.
        QTest::newRow("Latin-1 comment in an ASCII file")
            << QByteArray("; caf\xE9\n[UserDefault]\nUserName=bob\ntxtText=*.txt\n")
            << QByteArray("; caf\xE9\n[UserDefault]\nUserName=bob\ntxtText=*.md\n") << QStringLiteral("bob");
        QTest::newRow("Latin-1 comment in a code page 936 file")
            << QByteArray("[UserDefault]\r\n; caf\xE9\r\nUserName=\xD5\xC5\xC8\xFD\r\n")
            << QByteArray("[UserDefault]\r\n; caf\xE9\r\nUserName=\xD5\xC5\xC8\xFD\r\ntxtText=*.md\r\n")
            << QStringLiteral("张三");
        // The UTF-8 mark is the one thing outside the txtText line that a write removes: EF BB BF
        // is gone afterwards, and the text stays UTF-8.
        QTest::newRow("Latin-1 comment in a marked file")
            << QByteArray("\xEF\xBB\xBF[UserDefault]\n; caf\xE9\nUserName=\xE5\xBC\xA0\xE4\xB8\x89\n")
            << QByteArray("[UserDefault]\n; caf\xE9\nUserName=\xE5\xBC\xA0\xE4\xB8\x89\ntxtText=*.md\n")
            << QStringLiteral("张三");
        // The replaced line had no line ending and gets none, and the CR LF and LF lines before it
        // stay as they are.
        QTest::newRow("mixed line endings, last line without one")
            << QByteArray("[UserDefault]\r\nUserName=amy\n\ntxtText=*.txt")
            << QByteArray("[UserDefault]\r\nUserName=amy\n\ntxtText=*.md") << QStringLiteral("amy");
        // The last line needs an ending before the new key is added. Without it the file would
        // read "UserName=amytxtText=*.md" and both values would be lost.
        QTest::newRow("new key after a last line without an ending")
            << QByteArray("[UserDefault]\nUserName=amy")
            << QByteArray("[UserDefault]\nUserName=amy\ntxtText=*.md\n") << QStringLiteral("amy");

        // The encoder writes no mark by default, so it is put in front by hand. Unlike the UTF-8
        // mark, this one must survive the write, since both the before and the after bytes go
        // through this function.
        const auto utf16 = [](const QString& text, bool littleEndian) {
            QStringEncoder encoder(littleEndian ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
            return QByteArray(littleEndian ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(encoder(text));
        };
        // A Windows editor saves "Unicode" as UTF-16 with a mark.
        for (const bool le : {true, false})
            QTest::newRow(le ? "UTF-16LE with mark" : "UTF-16BE with mark")
                << utf16(QStringLiteral("[UserDefault]\r\nUserName=张三\r\ntxtText=*.txt\r\n"), le)
                << utf16(QStringLiteral("[UserDefault]\r\nUserName=张三\r\ntxtText=*.md\r\n"), le) << QStringLiteral("张三");
    }
    void untouchedLinesKeepTheirBytes()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QString, user);
        write(before);
        // Read before the write as well as after it, so that a failure tells whether the old bytes
        // were misread or the write spoiled them. In the row with the UTF-8 mark, the second read
        // has to recognise the encoding without the mark.
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), user);
        WriteIniValue(QStringLiteral("txtText"), QStringLiteral("*.md"));
        QCOMPARE(contents(), after);
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), user);
        QCOMPARE(ReadIniValue(QStringLiteral("txtText")), QStringLiteral("*.md"));
    }

    void ambiguousBytesReadAsSensibleText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("user");
        // 郑爽 in code page 936 is also valid UTF-8 (a Hebrew accent and a modifier letter).
        QTest::newRow("code page 936, valid UTF-8 too") << QByteArray("\xD6\xA3\xCB\xAC") << QStringLiteral("郑爽");
        // 张三 in UTF-8 is also valid GB18030 (three rare ideographs): UTF-8 wins.
        QTest::newRow("UTF-8 without mark") << QByteArray("\xE5\xBC\xA0\xE4\xB8\x89") << QStringLiteral("张三");
        // C3 A9 is a valid pair in the old code page too, where it would give 茅 instead of é.
        // Being valid in one encoding is thus not enough to decide.
        QTest::newRow("Latin-1 in UTF-8") << QByteArray("Jos\xC3\xA9") << QStringLiteral("José");
        // The first letter, С, is D0 A1, the same two bytes that mean 小 in the old code page. A
        // single pair cannot settle the encoding, the text around it has to count.
        QTest::newRow("Cyrillic in UTF-8") << QStringLiteral("Сергей").toUtf8() << QStringLiteral("Сергей");
        QTest::newRow("Greek in UTF-8") << QStringLiteral("Ελλάδα").toUtf8() << QStringLiteral("Ελλάδα");
        QTest::newRow("Chinese path in UTF-8")
            << QStringLiteral("D:\\资料\\积件库\\Data.mdb").toUtf8() << QStringLiteral("D:\\资料\\积件库\\Data.mdb");
    }
    void ambiguousBytesReadAsSensibleText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, user);
        write("[UserDefault]\r\nUserName=" + bytes + "\r\n");
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), user);
        // Written by this program, as UTF-8 without a mark, the same name comes back.
        QFile::remove(file());
        // With the old file gone there is no encoding or line ending to keep, so even the name
        // that came from code page bytes is now stored as UTF-8 with a line feed.
        WriteIniValue(QStringLiteral("UserName"), user);
        QCOMPARE(contents(), QByteArray("[UserDefault]\nUserName=") + user.toUtf8() + '\n');
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), user);
    }

    // The common characters (the first level of GB2312) whose two bytes in the old code page are
    // valid UTF-8 as well, alone and as words of two: an old file gives them back, and a write to
    // the file keeps them.
    void oldCodePageCharactersThatAreValidUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("user");
        // 22 lead bytes times 31 trail bytes make 682 pairs. Each gives two rows, one alone and
        // one joined to its neighbour, so with the path below there are 1365 rows. Trail bytes
        // start at A1 because GB2312 uses none below it.
        QList<QByteArray> ambiguous;
        // A two-byte UTF-8 sequence: a lead byte C2..DF, a trail byte 80..BF. The first level
        // runs from B0A1 to D7F9.
        for (int lead = 0xC2; lead <= 0xD7; ++lead)
            for (int trail = 0xA1; trail <= 0xBF; ++trail)
                ambiguous << QByteArray{char(lead), char(trail)};
        // The expected text comes from Qt's decoder, not from the code under test. One decoder can
        // serve the whole loop because each input holds complete characters and leaves no half
        // character behind.
        QStringDecoder gb18030("GB18030");
        for (qsizetype i = 0; i < ambiguous.size(); ++i) {
            const QByteArray& one = ambiguous.at(i);
            // The remainder wraps the last pair, D7 BF, round to the first, C2 A1, so the index
            // stays inside the list.
            const QByteArray two = one + ambiguous.at((i + 1) % ambiguous.size());
            QTest::newRow(qPrintable(gb18030.decode(one))) << one << QString(gb18030.decode(one));
            QTest::newRow(qPrintable(gb18030.decode(two))) << two << QString(gb18030.decode(two));
        }
        // Both pairs, D0 A1 and D1 A7, are Cyrillic letters when read as UTF-8, and the rest of
        // the path is ASCII, which looks the same in both encodings.
        QTest::newRow("小学 in a path") << QByteArray("D:\\\xD0\xA1\xD1\xA7\\Data.mdb") << QStringLiteral("D:\\小学\\Data.mdb");
    }
    void oldCodePageCharactersThatAreValidUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, user);
        const QByteArray before = "[UserDefault]\r\nUserName=" + bytes + "\r\n";
        write(before);
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), user);
        // The added line is pure ASCII and gives no new hint about the encoding. The value must
        // still be read as before, now from a longer file.
        WriteIniValue(QStringLiteral("txtText"), QStringLiteral("*.txt"));
        QCOMPARE(contents(), before + "txtText=*.txt\r\n");
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), user);
    }

    // What the program writes, the usual INI tools read: crudini and Python's configparser, in
    // UTF-8 for a new file and in its code page for an old one. A key crudini adds lands in the
    // one section.
    void filesAreReadByIniTools()
    {
        const QString crudini = QStandardPaths::findExecutable(QStringLiteral("crudini"));
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        QVERIFY2(!crudini.isEmpty() && !python.isEmpty(), "crudini and python3 are installed by scripts/setup.sh");
        // Returns what the tool printed, or a text starting with "failed: " when it could not
        // start, ran too long or ended with an error. The comparison that follows then shows the
        // tool's own message.
        const auto tool = [](const QString& program, const QStringList& arguments) {
            QProcess p;
            p.start(program, arguments);
            if (!p.waitForFinished(60000) || p.exitCode() != 0)
                return QStringLiteral("failed: ") + QString::fromUtf8(p.readAllStandardError());
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        // Arguments are the file, its encoding and the keys. The raw parser leaves percent signs
        // alone, and the answer is written as UTF-8 bytes, so the locale of the machine does not
        // change it. Bytes that do not fit the given encoding make Python fail.
        const QString script = QStringLiteral(
            "import configparser, sys\n"
            "c = configparser.RawConfigParser()\n"
            "c.read_file(open(sys.argv[1], encoding=sys.argv[2]))\n"
            "sys.stdout.buffer.write('|'.join(c.get('UserDefault', k) for k in sys.argv[3:]).encode('utf-8'))\n");
        const QStringList keys{QStringLiteral("UserName"), QStringLiteral("DataBaseFilePath"), QStringLiteral("txtImage")};

        WriteIniValue(QStringLiteral("UserName"), QStringLiteral("王老师"));
        WriteIniValue(QStringLiteral("DataBaseFilePath"), QStringLiteral("\\\\server\\积件\\Data.mdb"));
        WriteIniValue(QStringLiteral("txtImage"), QStringLiteral("*.bmp;*.png"));
        QCOMPARE(tool(crudini, {QStringLiteral("--get"), file(), QStringLiteral("UserDefault"), QStringLiteral("UserName")}),
                 QStringLiteral("王老师\n"));
        QCOMPARE(tool(python, QStringList{QStringLiteral("-c"), script, file(), QStringLiteral("utf-8")} + keys),
                 QStringLiteral("王老师|\\\\server\\积件\\Data.mdb|*.bmp;*.png"));
        QCOMPARE(tool(crudini, {QStringLiteral("--set"), file(), QStringLiteral("UserDefault"), QStringLiteral("txtText"),
                                QStringLiteral("*.md")}),
                 QString());
        // The line crudini wrote must be found by our reader, and the header count below shows
        // that it did not open a second section of the same name.
        QCOMPARE(ReadIniValue(QStringLiteral("txtText")), QStringLiteral("*.md"));
        QCOMPARE(contents().count("[UserDefault]"), 1);

        write("[UserDefault]\r\nUserName=\xD0\xA1\xD1\xA7\r\n");
        WriteIniValue(QStringLiteral("DataBaseFilePath"), QStringLiteral("D:\\学校\\Data.mdb"));
        WriteIniValue(QStringLiteral("txtImage"), QStringLiteral("*.jpg"));
        // Python decodes the whole file as GB18030. Had the two new lines been stored as UTF-8
        // beside the old name, the Chinese path would come back as other characters or not at all.
        QCOMPARE(tool(python, QStringList{QStringLiteral("-c"), script, file(), QStringLiteral("gb18030")} + keys),
                 QStringLiteral("小学|D:\\学校\\Data.mdb|*.jpg"));
    }

    void aValueNeverBreaksTheFileIntoLines_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        QTest::newRow("line feed and a section") << QStringLiteral("*.txt;\n[Other]") << QStringLiteral("*.txt;[Other]");
        QTest::newRow("carriage return") << QStringLiteral("*.txt\r;*.log") << QStringLiteral("*.txt;*.log");
        // The line break is dropped but the text after it stays, so the would-be UserName line
        // becomes the tail of the txtText value and sets nothing.
        QTest::newRow("CR LF and a key") << QStringLiteral("*.txt\r\nUserName=evil") << QStringLiteral("*.txtUserName=evil");
        QTest::newRow("tab, NUL and escape") << QStringLiteral("*.t\txt;") + QChar(0) + QStringLiteral("\x1b*.log")
                                             << QStringLiteral("*.txt;*.log");
        // Characters beyond CR and LF that some readers also treat as the end of a line, such as
        // Python's splitlines().
        QTest::newRow("Unicode line and paragraph separators")
            << QStringLiteral("*.txt") + QChar(0x2028) + QStringLiteral("[Other]") + QChar(0x2029) + QChar(0x85)
            << QStringLiteral("*.txt[Other]");
    }
    void aValueNeverBreaksTheFileIntoLines()
    {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        // One key is written before the value under test and one after it, so damage in either
        // direction shows in a neighbour.
        WriteIniValue(QStringLiteral("DataBaseFilePath"), QStringLiteral("/srv/Data.mdb"));
        WriteIniValue(QStringLiteral("txtText"), value);
        WriteIniValue(QStringLiteral("UserName"), QStringLiteral("amy"));
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), QStringLiteral("/srv/Data.mdb"));
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), QStringLiteral("amy"));
        QCOMPARE(ReadIniValue(QStringLiteral("txtText")), stored);
        // One header and three keys make four lines. A fifth would mean that the value had split
        // its line.
        QCOMPARE(contents().count('\n'), 4);
        QVERIFY(!contents().contains('\r'));
        QCOMPARE(IniSafeValue(value), stored);
    }

    void enclosingQuotesAreNotPartOfTheValue_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("value");
        // The blanks outside the quotes are cut first, or the closing quote would not be the last
        // character. The blank inside the path stays.
        QTest::newRow("double quotes around a path with a blank")
            << QByteArray("DataBaseFilePath = \"/srv/\xE5\x85\xB1\xE4\xBA\xAB \xE8\xB5\x84\xE6\x96\x99/Data.mdb\" ")
            << QStringLiteral("/srv/共享 资料/Data.mdb");
        QTest::newRow("single quotes") << QByteArray("DataBaseFilePath='/srv/a b/Data.mdb'") << QStringLiteral("/srv/a b/Data.mdb");
        // One pair is taken off and no more, so ""x"" gives "x" with its inner quotes.
        QTest::newRow("only one pair") << QByteArray("DataBaseFilePath=\"\"x\"\"") << QStringLiteral("\"x\"");
        QTest::newRow("empty quotes") << QByteArray("DataBaseFilePath=\"\"") << QString();
        QTest::newRow("quotes that do not pair") << QByteArray("DataBaseFilePath=\"/srv/x'") << QStringLiteral("\"/srv/x'");
        QTest::newRow("a quote inside") << QByteArray("DataBaseFilePath=a \"b\" c") << QStringLiteral("a \"b\" c");
        // A single quote is both the first and the last character of the value. It must not count
        // as a pair, which needs at least two characters.
        QTest::newRow("a lone quote") << QByteArray("DataBaseFilePath=\"") << QStringLiteral("\"");
    }
    void enclosingQuotesAreNotPartOfTheValue()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, value);
        write("[UserDefault]\n" + line + "\n");
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), value);
        // What is written comes back as it was, quotes of its own included.
        WriteIniValue(QStringLiteral("DataBaseFilePath"), QStringLiteral("\"") + value + QStringLiteral("\""));
        // Reading takes one enclosing pair off, so the stored line cannot be the plain quoted
        // text, or /srv/x in quotes would come back without them. The write has to allow for that.
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), QStringLiteral("\"") + value + QStringLiteral("\""));
        WriteIniValue(QStringLiteral("DataBaseFilePath"), value);
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), value);
    }

    void writeChangesTheLineThatIsRead_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after"); // after writing txtText=*.md
        // The new line goes after the last line with content, before the blank line that separates
        // the sections.
        QTest::newRow("new key goes into its own section, not after a later one")
            << QByteArray("[UserDefault]\nUserName=amy\n\n[Other]\nkey=1\n")
            << QByteArray("[UserDefault]\nUserName=amy\ntxtText=*.md\n\n[Other]\nkey=1\n");
        QTest::newRow("new key into the first of two sections")
            << QByteArray("[UserDefault]\nUserName=amy\n[Other]\nkey=1\n[UserDefault]\nx=2\n")
            << QByteArray("[UserDefault]\nUserName=amy\ntxtText=*.md\n[Other]\nkey=1\n[UserDefault]\nx=2\n");
        // With duplicates the first one counts, for reading and writing alike. Changing the second
        // would leave the old value in force.
        QTest::newRow("the first of two duplicate keys")
            << QByteArray("[UserDefault]\ntxtText=*.a\nUserName=amy\nTXTTEXT=*.b\n")
            << QByteArray("[UserDefault]\ntxtText=*.md\nUserName=amy\nTXTTEXT=*.b\n");
        // The key is missing in the first section but present in a later one of the same name.
        // That later line is changed, and no new one is added to the first section.
        QTest::newRow("duplicate key in a second section")
            << QByteArray("[UserDefault]\nUserName=amy\n[Other]\ntxtText=no\n[userdefault]\ntxtText=*.a\n")
            << QByteArray("[UserDefault]\nUserName=amy\n[Other]\ntxtText=no\n[userdefault]\ntxtText=*.md\n");
        QTest::newRow("a commented key is no key")
            << QByteArray("[UserDefault]\n;txtText=*.a\nUserName=amy\n")
            << QByteArray("[UserDefault]\n;txtText=*.a\nUserName=amy\ntxtText=*.md\n");
    }
    void writeChangesTheLineThatIsRead()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        write(before);
        WriteIniValue(QStringLiteral("txtText"), QStringLiteral("*.md"));
        QCOMPARE(contents(), after);
        QCOMPARE(ReadIniValue(QStringLiteral("txtText")), QStringLiteral("*.md"));
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), QStringLiteral("amy"));
    }

    void writersInSeveralProcessesKeepEveryWrite()
    {
        // The existing UserName line shows at the end whether some process wrote the file back
        // from an outdated or half-read copy.
        write("[UserDefault]\nUserName=amy\n");
        const int processes = 8;
        const int writes = 60;
        std::vector<std::unique_ptr<QProcess>> children;
        for (int p = 0; p < processes; ++p) {
            auto child = std::make_unique<QProcess>();
            child->setProcessChannelMode(QProcess::ForwardedChannels);
            child->start(QStringLiteral(INI_WRITER_PROGRAM),
                         {file(), QStringLiteral("w%1").arg(p), QString::number(writes)});
            // The children are all started before the first wait below, so that their writes
            // overlap. QProcess cannot be copied or moved, hence the pointers, and its destructor
            // kills a child still running when a check ends the test early.
            children.push_back(std::move(child));
        }
        for (auto& child : children) {
            QVERIFY(child->waitForFinished(240000));
            QCOMPARE(child->exitStatus(), QProcess::NormalExit);
            QCOMPARE(child->exitCode(), 0);
        }
        // Collects the losses of all the children before failing, so that the message shows
        // whether single writes or whole runs are gone. Process 3 must leave w3_0=v0 up to
        // w3_59=v59 and w3_count=60.
        QStringList lost;
        for (int p = 0; p < processes; ++p) {
            const QString name = QStringLiteral("w%1").arg(p);
            if (ReadIniValue(name + QStringLiteral("_count")) != QString::number(writes))
                lost << name + QStringLiteral("_count=") + ReadIniValue(name + QStringLiteral("_count"));
            for (int i = 0; i < writes; ++i)
                if (ReadIniValue(name + QLatin1Char('_') + QString::number(i)) != QStringLiteral("v%1").arg(i))
                    lost << name + QLatin1Char('_') + QString::number(i);
        }
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char(' '))));
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), QStringLiteral("amy"));
        // The header, UserName and 61 keys from each of 8 processes make 2 + 8 * 61 = 490 lines.
        // More would mean that a key was added twice, which the reads above would not notice.
        QCOMPARE(contents().count('\n'), 2 + processes * (writes + 1));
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
        // A relative name stands for a folder made inside the temporary one. The absolute ones are
        // real system folders and are used as they are, since SettingsFile() is asked only for a
        // path here.
        if (QDir::isRelativePath(program)) {
            program = m_dir.filePath(program);
            QVERIFY(QDir().mkpath(program));
        }
        (*m_seam)->appPath = program;
        (*m_seam)->configPath = configKnown ? m_dir.filePath(QStringLiteral("config")) : QString();
        // Without a configuration folder even an installed program falls back to its own folder.
        // AppFolder() is called after appPath is set, and both "/usr/bin/" and "copy" must end in
        // exactly one separator.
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
            // Deleting a file needs write permission on its folder, and the second round finds the
            // folder as the first one left it, without that permission.
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner));
            QFile::remove(program + QStringLiteral("/UserDefault.ini"));
            QFile::remove(program + QStringLiteral("/Data.mdb"));
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
            // Permission bits do not hold back the superuser. For such a user the folder is
            // writable after all, and the checks below would say nothing.
            if (::access(QFile::encodeName(program).constData(), W_OK) == 0)
                QSKIP("this user may write in every folder");
            QVERIFY2(!IsPortableFolder(program), qPrintable(name));
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner));
            QFile f(program + QLatin1Char('/') + name);
            // Opening for writing creates an empty file. Its presence is enough, the content does
            // not matter.
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
            QVERIFY2(IsPortableFolder(program), qPrintable(name));
        }
        // Gives the write permission back so that the temporary folder can be removed with what is
        // in it.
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

        // Replaces the new UTF-8 file with one in code page 936, at the same place, to show that a
        // file copied there by hand is recognised as well.
        QVERIFY(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
        written.write("[UserDefault]\r\nUserName=\xD5\xC5\xC8\xFD\r\nDataBaseFilePath=D:\\Lumora\\Data.mdb\r\n");
        written.close();
        QCOMPARE(ReadIniValue(QStringLiteral("UserName")), QStringLiteral("张三"));
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), QStringLiteral("D:\\Lumora\\Data.mdb"));
    }
};

QTEST_GUILESS_MAIN(TestIni)
#include "test_ini.moc"
