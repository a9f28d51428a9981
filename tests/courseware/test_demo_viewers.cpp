/*
 * Checks how files are told apart by name and content, how text bytes are decoded, and which pane
 * the document and picture viewers end up showing. Each test writes its fixtures into a fresh
 * temporary folder, hands one to a viewer or to the demo form, and compares view() and the active
 * pane with what that file should produce. A scripted desktop records what would have been opened
 * or started, so the tests can prove that programs stay untouched. Office conversion runs against
 * a shell script placed on the PATH and steered by FAKE_SOFFICE_ environment variables. Because
 * the environment belongs to the whole process, PATH is restored around each test and the steering
 * variables are cleared whenever the script is set up.
 */
#include "DemoFiles.h"
#include "DemoViewers.h"
#include "ScriptedDesktop.h"
#include "TextDecoding.h"
#include "frmDemo.h"
#include "modDeclare.h"
#include "modIni.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMediaPlayer>
#include <QMovie>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// A two-frame, looping 1 × 1 GIF: red, then blue.
const QByteArray AnimatedGif = QByteArray::fromHex(
    "474946383961010001008000" "00ff00000000ff"
    "21ff0b4e45545343415045322e300301000000"
    "21f90400" "0a000000" "2c0000000001000100" "00" "0202440100"
    "21f90400" "0a000000" "2c0000000001000100" "00" "02024c0100"
    "3b");
// Repeats the header and first image block of the animated picture and then ends. The two differ
// in content but not in type, so they show that animation is decided by the frames and not by the
// .gif extension.
const QByteArray StillGif = QByteArray::fromHex(
    "474946383961010001008000" "00ff00000000ff"
    "2c0000000001000100" "00" "0202440100"
    "3b");

// Builds a complete WAV file in memory: the RIFF header, a 16-byte format chunk and the sample
// data. The sizes in the header are derived from the sample count, so the sound can be made longer
// without touching the other lines.
QByteArray Wav()
{
    // Unsigned 8-bit samples have their midpoint at 0x80, so that value is silence while 0 would
    // be full deflection. 800 samples at 8000 per second last 0.1 s.
    const QByteArray samples(800, char(0x80)); // 0.1 s of silence, 8 kHz, 8 bit, mono
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default, while RIFF fields are little-endian. This has to
    // come before the first number is written.
    out.setByteOrder(QDataStream::LittleEndian);
    // Tags go through writeRawData because the stream operator for C strings would add a length
    // and a terminating zero.
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out the 8 bytes of its own tag and size: 4 for "WAVE", 24 for the
    // format chunk and 8 for the data chunk's header make 36, so 800 samples give 836.
    out << quint32(36 + samples.size());
    out.writeRawData("WAVEfmt ", 8);
    // In order: chunk length, PCM format, one channel, sample rate, bytes per second, bytes per
    // sample frame, bits per sample. With one byte per frame the byte rate equals the sample rate,
    // 8000.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(8000) << quint16(1) << quint16(8);
    out.writeRawData("data", 4);
    out << quint32(samples.size());
    out.writeRawData(samples.constData(), samples.size());
    return wav;
}

// Stands in for LibreOffice: records its arguments and pid, may hang or fail, else "converts"
// by copying a prepared PDF to <outdir>/<name>.pdf.
const char FakeSoffice[] = R"(#!/bin/sh
echo "$@" > "$FAKE_SOFFICE_LOG"
echo $$ > "$FAKE_SOFFICE_PID"
if [ -n "$FAKE_SOFFICE_CHILD" ]; then sleep 30 & echo $! > "$FAKE_SOFFICE_CHILD"; wait; fi
if [ -n "$FAKE_SOFFICE_DELAY" ]; then exec sleep "$FAKE_SOFFICE_DELAY"; fi
if [ "$FAKE_SOFFICE_FAIL" = 1 ]; then echo "Error: source file could not be loaded"; exit 1; fi
prev=""; for a in "$@"; do if [ "$prev" = "--outdir" ]; then outdir="$a"; fi; prev="$a"; last="$a"; done
mkdir -p "$outdir"
base=$(basename "$last"); base="${base%.*}"
cp "$FAKE_SOFFICE_PDF" "$outdir/$base.pdf"
)";

} // namespace

// Qt Test calls the private slots one by one. A slot ending in _data supplies the rows for the
// slot of the same name, and init() and cleanup() run around each row, so rows share no files and
// no recorded desktop calls.
class TestDemoViewers : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Replaced for each test, so the lists of opened and started files begin empty and can be
    // compared exactly.
    std::unique_ptr<ScopedScriptedDesktop> m_seam;
    // PATH as it was before the tests changed it. It is used to restore the variable and to keep
    // the system tools reachable behind the fake converter.
    QByteArray m_path;

    // Only joins the names; the file need not exist, and subfolders are not created.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Writes a fixture and returns its full path, or an empty string when it can't be opened for
    // writing. A name with a folder in it, such as "built/run.sh", needs that folder to be made
    // beforehand. An existing file of the same name is overwritten.
    QString create(const QString& name, const QByteArray& content, bool executable = false)
    {
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write(content);
        f.close();
        // Adds the owner's execute bit to the permissions the file already has, so it stays
        // readable and writable.
        if (executable)
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        return f.fileName();
    }
    QString createPdf(const QString& name, int pages)
    {
        // The writer supplies the first page itself, so newPage() is called between pages only:
        // for 2 pages it is called once, before the second.
        QPdfWriter writer(path(name));
        QPainter painter(&writer);
        for (int i = 0; i < pages; ++i) {
            if (i > 0)
                writer.newPage();
            painter.drawText(QPointF(200, 400), QStringLiteral("Page %1").arg(i + 1));
        }
        // Ending the painter finishes the PDF, so the caller gets the path of a complete file.
        painter.end();
        return path(name);
    }
    // Puts the fake converter first on the PATH (or, with `installed` false, no converter at all).
    void useConverter(bool installed)
    {
        // The folder is made even when no converter is wanted: PATH then names an existing but
        // empty folder.
        QDir(m_dir->path()).mkpath(QStringLiteral("bin"));
        if (installed)
            QVERIFY(!create(QStringLiteral("bin/soffice"), FakeSoffice, true).isEmpty());
        // With the converter, the old PATH follows the bin folder because the script itself needs
        // cp, mkdir, basename and sleep. Without it, PATH is the bin folder alone, so a soffice
        // installed on this machine isn't found through it.
        qputenv("PATH", QFile::encodeName(path(QStringLiteral("bin"))) + (installed ? ":" + m_path : QByteArray()));
        qputenv("FAKE_SOFFICE_LOG", QFile::encodeName(path(QStringLiteral("soffice.log"))));
        qputenv("FAKE_SOFFICE_PID", QFile::encodeName(path(QStringLiteral("soffice.pid"))));
        // The result the script will copy. Its 3 pages let a test recognise it by page count.
        qputenv("FAKE_SOFFICE_PDF", QFile::encodeName(createPdf(QStringLiteral("converted.pdf"), 3)));
        // The modes outlive a test, since cleanup() restores nothing but PATH. Clearing them here
        // means a test must set its own mode after calling useConverter(), not before.
        qunsetenv("FAKE_SOFFICE_DELAY");
        qunsetenv("FAKE_SOFFICE_CHILD");
        qunsetenv("FAKE_SOFFICE_FAIL");
    }
    // Reads a process id the script wrote. A file that is missing, or still empty because the
    // shell has created it but not yet written to it, gives 0, so callers poll until the result is
    // above 0.
    qint64 converterPid(const QString& file = QStringLiteral("soffice.pid")) const
    {
        QFile f(path(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }
    // A process that has ended but waits to be reaped counts as gone.
    static bool running(qint64 pid)
    {
        // Signal 0 delivers nothing and only reports whether the process can be signalled.
        if (::kill(pid_t(pid), 0) != 0)
            return false;
        // An ended but unreaped process still answers signal 0, so its state has to be read from
        // /proc. If that can't be opened, the answer from kill stands and the process counts as
        // running.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        // The line reads "pid (name) state ...", and the name may itself hold blanks or brackets,
        // so the search starts from the last one. In "123 (sleep) Z 1" the bracket is at index 10
        // and the state at 12.
        const qsizetype close = line.lastIndexOf(')');
        // A line without a bracket counts as running, so a caller that waits for the end simply
        // asks again.
        return close < 0 || line.mid(close + 2, 1) != "Z";
    }

private Q_SLOTS:
    // Has to read PATH before any test runs, as useConverter() overwrites it.
    void initTestCase() { m_path = qgetenv("PATH"); }
    void init()
    {
        // The folder comes first because the desktop's application path is then pointed at it.
        m_dir = std::make_unique<QTemporaryDir>();
        m_seam = std::make_unique<ScopedScriptedDesktop>();
        (*m_seam)->appPath = m_dir->path();
        qputenv("PATH", m_path);
    }
    void cleanup()
    {
        // Taken down in the reverse order of init(), so the desktop never refers to a folder that
        // has already been deleted.
        m_seam.reset();
        m_dir.reset();
        qputenv("PATH", m_path);
    }

    // The rows fix the matching rules: case is ignored, the whole name must match, a semicolon
    // separates patterns, blanks around a pattern don't count, and one matching pattern is enough.
    void patterns_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("patterns");
        QTest::addColumn<bool>("matches");
        QTest::newRow("case of the name") << "A.TXT" << "*.txt" << true;
        QTest::newRow("case of the pattern") << "a.txt" << "*.TXT" << true;
        QTest::newRow("case beyond ASCII") << "ÄRGER.txt" << "ärger.*" << true;
        QTest::newRow("chinese name") << "照片.JPG" << "*.jpg" << true;
        QTest::newRow("? is one character") << "a.txt" << "?.txt" << true;
        QTest::newRow("? is not two") << "ab.txt" << "?.txt" << false;
        QTest::newRow("? is not none") << ".txt" << "?.txt" << false;
        QTest::newRow("second pattern") << "b.log" << "*.txt;*.log" << true;
        QTest::newRow("blanks around patterns") << "b.log" << " *.txt ; *.log " << true;
        QTest::newRow("star in the middle") << "lesson-01.ppt" << "lesson*.ppt" << true;
        // With the first star taking "a", the second can't stop at "b", because ".c.txt" follows
        // and not ".txt". It has to grow to "b.c", which a matcher that never retries would miss.
        QTest::newRow("star backtracks") << "a.b.c.txt" << "*.*.txt" << true;
        QTest::newRow("whole name only") << "a.txt.bak" << "*.txt" << false;
        // Read literally, the pattern asks for a dot that README lacks. It is a special case
        // meaning every file.
        QTest::newRow("star.star takes no extension") << "README" << "*.*" << true;
        QTest::newRow("no extension, other pattern") << "README" << "*.txt" << false;
        // A list with no pattern in it matches nothing, and the same holds when it consists of
        // separators alone.
        QTest::newRow("empty list") << "a.txt" << "" << false;
        QTest::newRow("only separators") << "a.txt" << ";;" << false;
        QTest::newRow("brackets are plain") << "[1].txt" << "[1].txt" << true;
        // Under ordinary glob rules "[1]" would be a set holding the character 1 and this name
        // would match. Here brackets stand for themselves.
        QTest::newRow("brackets are no class") << "1.txt" << "[1].txt" << false;
    }
    void patterns()
    {
        QFETCH(QString, name);
        QFETCH(QString, patterns);
        QFETCH(bool, matches);
        QCOMPARE(MatchesPatternList(name, patterns), matches);
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("plain\n") << "plain\n";
        QTest::newRow("utf-8") << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd, \xe7\xa7\xaf\xe4\xbb\xb6") << "你好, 积件";
        // The mark selects the encoding and must not remain as an invisible first character of the
        // text.
        QTest::newRow("utf-8 with mark") << QByteArray("\xef\xbb\xbf\xe4\xbd\xa0") << "你";
        // These bytes carry no mark and aren't valid UTF-8, so the decoder has to notice that and
        // fall back to GB18030.
        QTest::newRow("gb18030") << QByteArray("\xc4\xe3\xba\xc3, \xbb\xfd\xbc\xfe") << "你好, 积件";
        QTest::newRow("utf-16 with mark") << QByteArray("\xff\xfe\x60\x4f\x7d\x59", 6) << "你好";
    }
    void decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(DecodeText(bytes), text);

        // The same bytes are then read from disk by the viewer, which must arrive at the same
        // text.
        DocumentViewer viewer;
        viewer.showFile(create(QStringLiteral("note.txt"), bytes));
        QCOMPARE(viewer.view(), DemoView::Text);
        QCOMPARE(viewer.textView()->toPlainText(), text);
    }

    // One long line without a blank, in a text file or a page: shown in paragraphs short enough
    // to lay out at once, the text itself unchanged.
    void longUnbrokenLine_data()
    {
        // An empty prefix also tells the test that the row is plain text. The page has a second
        // paragraph, "end", to show where the long one stops.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("suffix");
        QTest::newRow("text") << "line.txt" << QByteArray() << QByteArray();
        QTest::newRow("page") << "line.html" << QByteArray("<html><body><p>") << QByteArray("</p><p>end</p></body></html>");
    }
    void longUnbrokenLine()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, suffix);
        QByteArray line;
        // The running number in base 36 makes the stretches of the line differ, so a piece that is
        // lost, repeated or out of order shows up in the comparison.
        for (int i = 0; line.size() < 1024 * 1024; ++i)
            line += QByteArray::number(i, 36) + "\xe7\xa7\xaf"; // and 积, never a blank
        DocumentViewer viewer;
        viewer.resize(600, 400);
        viewer.show();
        viewer.showFile(create(name, prefix + line + suffix));
        const bool page = !prefix.isEmpty();
        QCOMPARE(viewer.view(), page ? DemoView::Html : DemoView::Text);
        QTextDocument* doc = page ? viewer.htmlView()->document() : viewer.textView()->document();
        QString shown;
        int longest = 0;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            // A block's length includes its paragraph separator, so the limit checked below leaves
            // room for one character less of text.
            longest = qMax(longest, b.length());
            if (b.text() != QLatin1String("end"))
                shown += b.text();
            // The pieces of the paragraph follow each other without a gap.
            if (page && b.next().isValid() && b.next().text() != QLatin1String("end"))
                QCOMPARE(b.blockFormat().bottomMargin() + b.next().blockFormat().topMargin(), 0.0);
        }
        QVERIFY2(longest <= 16 * 1024, qPrintable(QString::number(longest)));
        // The blocks are joined with nothing between them, so equality proves that splitting
        // neither added nor dropped a character, not even at the seams.
        QCOMPARE(shown, QString::fromUtf8(line));
        // Paints at once instead of on a later event, so laying out the visible part happens
        // inside the test.
        viewer.repaint();
    }

    // A line longer than what is read is cut at a whole character, so it still reads as UTF-8.
    void cutLineKeepsItsEncoding()
    {
        QByteArray line;
        while (line.size() <= 8 * 1024 * 1024)
            line += "\xe7\xa7\xaf\xe4\xbb\xb6"; // 积件
        // Each character takes 3 bytes. After the "a", a cut at 8 MiB leaves 8388607 bytes, one
        // more than a multiple of 3, so it would split a character.
        line.prepend("a"); // the cut falls inside a character
        DocumentViewer viewer;
        viewer.showFile(create(QStringLiteral("huge.txt"), line));
        const QString shown = viewer.textView()->toPlainText();
        // Half a character at the end would make the bytes invalid UTF-8, and the whole text could
        // then be taken for another encoding. The start is checked because it would turn to
        // garbage too.
        QVERIFY(shown.startsWith(QStringLiteral("a积件积件")));
        QVERIFY(!shown.contains(QChar::ReplacementCharacter));
        // The reader is told that the file is too long and that only its first part is shown.
        QVERIFY(shown.endsWith(QStringLiteral("……（文件太长，只显示了前面的部分）")));
    }

    // Where the extension decides, the content is a bare "x"; where the content decides, the row
    // supplies the leading bytes that matter. The types are passed as int to match the column.
    void fileTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<int>("type");
        const QByteArray x("x");
        QTest::newRow("text") << "a.TXT" << x << false << int(DemoFileType::Text);
        // A text extension outweighs the executable bit. The bit counts further down, where the
        // name has no extension.
        QTest::newRow("text, executable bit") << "a.txt" << x << true << int(DemoFileType::Text);
        QTest::newRow("html") << "a.Htm" << x << false << int(DemoFileType::Html);
        QTest::newRow("pdf") << "a.pdf" << x << false << int(DemoFileType::Pdf);
        QTest::newRow("pdf without extension") << "handout" << QByteArray("%PDF-1.4\n") << false << int(DemoFileType::Pdf);
        QTest::newRow("png") << "a.png" << x << false << int(DemoFileType::Picture);
        QTest::newRow("gif") << "a.GIF" << x << false << int(DemoFileType::Picture);
        QTest::newRow("bmp") << "a.bmp" << x << false << int(DemoFileType::Picture);
        QTest::newRow("mp3") << "a.mp3" << x << false << int(DemoFileType::Media);
        QTest::newRow("wav") << "a.wav" << x << false << int(DemoFileType::Media);
        QTest::newRow("avi") << "a.avi" << x << false << int(DemoFileType::Media);
        // The extension .dat says too little, so the content decides between this row and the
        // next. The length is given because the zero bytes would otherwise end the string early.
        QTest::newRow("video cd track") << "avseq01.dat" << QByteArray("RIFF\x10\0\0\0CDXAfmt ", 16) << false << int(DemoFileType::Media);
        QTest::newRow("other dat") << "game.dat" << QByteArray("\x01\x02\x03") << false << int(DemoFileType::Other);
        QTest::newRow("doc") << "a.doc" << x << false << int(DemoFileType::Office);
        QTest::newRow("pptx") << "a.PPTX" << x << false << int(DemoFileType::Office);
        QTest::newRow("odt") << "a.odt" << x << false << int(DemoFileType::Office);
        QTest::newRow("rtf") << "a.rtf" << x << false << int(DemoFileType::Office);
        QTest::newRow("exe") << "setup.EXE" << QByteArray("MZ") << false << int(DemoFileType::Program);
        QTest::newRow("shell script") << "run.sh" << x << false << int(DemoFileType::Program);
        // The content looks like a page, but the extension marks a program and takes precedence,
        // so the file isn't shown as HTML.
        QTest::newRow("html application") << "menu.HTA" << QByteArray("<html>") << false << int(DemoFileType::Program);
        QTest::newRow("java web start") << "launch.jnlp" << QByteArray("<?xml version=\"1.0\"?>") << false
                                        << int(DemoFileType::Program);
        QTest::newRow("registry file") << "settings.reg" << QByteArray("REGEDIT4") << false << int(DemoFileType::Program);
        // The literal is split because the E of ELF would otherwise be read as another digit of
        // the hex escape.
        QTest::newRow("elf without extension") << "tool" << QByteArray("\x7f" "ELF\x02\x01") << false << int(DemoFileType::Program);
        QTest::newRow("script without extension") << "start" << QByteArray("#!/bin/sh\n") << false << int(DemoFileType::Program);
        QTest::newRow("executable bit, no extension") << "thing" << x << true << int(DemoFileType::Program);
        QTest::newRow("text without extension") << "README" << QByteArray("这是说明。\nRead me first.\n") << false
                                                << int(DemoFileType::Text);
        // An extension that isn't known doesn't rule out text; the content is looked at as it is
        // for a file with none.
        QTest::newRow("text of an unknown extension") << "notes.lesson" << QByteArray("第一课\n") << false
                                                      << int(DemoFileType::Text);
        QTest::newRow("binary without extension") << "blob" << QByteArray("\x00\x01\x02\xff\xfe", 5) << false
                                                  << int(DemoFileType::Other);
        // The "x" by itself would pass as text, so the result Other shows that this extension is
        // decided without looking at the content.
        QTest::newRow("access database") << "Data.mdb" << x << false << int(DemoFileType::Other);
        QTest::newRow("flash") << "intro.swf" << x << false << int(DemoFileType::Other);
    }
    void fileTypes()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, executable);
        QFETCH(int, type);
        QCOMPARE(int(DemoFileTypeOf(create(name, content, executable))), type);
    }

    void html()
    {
        // Saved in the same folder as the page, before the page is shown, so that the relative
        // name in it can be resolved.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path(QStringLiteral("dot.png"))));
        DocumentViewer viewer;
        viewer.showFile(create(QStringLiteral("page.html"), "<html><body><h1>\xe7\xa7\xaf\xe4\xbb\xb6</h1><img src=\"dot.png\"></body></html>"));
        QCOMPARE(viewer.view(), DemoView::Html);
        QVERIFY(viewer.htmlView()->toPlainText().contains(QStringLiteral("积件")));
        // The picture named relative to the page is found beside it.
        const QVariant dot = viewer.htmlView()->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("dot.png")));
        QVERIFY(dot.isValid());

        // The page declares its charset, and the bytes must be read by it.
        viewer.showFile(create(QStringLiteral("old.htm"),
                               "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"></head>"
                               "<body>\xc4\xe3\xba\xc3</body></html>"));
        QCOMPARE(viewer.view(), DemoView::Html);
        QCOMPARE(viewer.htmlView()->toPlainText().trimmed(), QStringLiteral("你好"));

        // No charset is declared here, so the encoding has to be recognised from the bytes.
        viewer.showFile(create(QStringLiteral("bare.htm"), "<p>\xc4\xe3\xba\xc3</p>"));
        QCOMPARE(viewer.htmlView()->toPlainText().trimmed(), QStringLiteral("你好"));

        // A page that names a pipe or a device as its picture still shows, without it.
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.png"))).constData(), 0600), 0);
        // Opening the pipe for reading would block, as nothing writes to it, and /dev/zero never
        // ends. That the test finishes is therefore part of the check. The names cover a relative
        // path, an absolute path and a file URL.
        viewer.showFile(create(QStringLiteral("odd.html"), "<p>odd</p><img src=\"pipe.png\"><img src=\"/dev/zero\">"
                                                           "<img src=\"file:///dev/zero\">"));
        QCOMPARE(viewer.view(), DemoView::Html);
        QVERIFY(viewer.htmlView()->toPlainText().startsWith(QStringLiteral("odd")));
        QVERIFY(!viewer.htmlView()->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pipe.png"))).isValid());
        // An ordinary file in the same folder still loads, so the pipe was refused for what it is
        // and not for where it lies.
        QVERIFY(viewer.htmlView()->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("dot.png"))).isValid());
    }

    void pdf()
    {
        DocumentViewer viewer;
        viewer.showFile(createPdf(QStringLiteral("handout.pdf"), 2));
        QCOMPARE(viewer.view(), DemoView::Pdf);
        QCOMPARE(viewer.pdfDocument()->pageCount(), 2);

        // The header marks it as a PDF, so the type is recognised and the failure comes from
        // reading the document.
        viewer.showFile(create(QStringLiteral("broken.pdf"), "%PDF-1.4\nnot really\n"));
        QCOMPARE(viewer.view(), DemoView::Fallback);
        QCOMPARE(viewer.fallback()->reason(), QStringLiteral("无法读取这个 PDF 文件，它可能已经损坏。"));
        // The two pages of the previous document must be gone as well, not just hidden behind the
        // fallback.
        QCOMPARE(viewer.pdfDocument()->pageCount(), 0);
    }

    void pictureFitsAndKeepsItsShape()
    {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::green);
        QVERIFY(image.save(path(QStringLiteral("wide.png"))));
        PictureViewer viewer;
        viewer.resize(400, 400);
        viewer.show();
        viewer.Navigate2(path(QStringLiteral("wide.png")));
        QCOMPARE(viewer.view(), DemoView::Picture);
        QVERIFY(!viewer.picture()->isAnimated());
        // The picture widget gets its size from the layout, which may need events to run first,
        // hence the waiting comparison.
        QTRY_COMPARE(viewer.picture()->size(), QSize(400, 400));
        // The scale is the smaller of 400/200 and 400/100, so 2. The picture becomes 400 × 200 and
        // is centred with (400 - 200) / 2 = 100 above it.
        QCOMPARE(viewer.picture()->pictureRect(), QRect(0, 100, 400, 200));
        viewer.resize(300, 600);
        QTRY_COMPARE(viewer.picture()->size(), QSize(300, 600));
        // Now the scale is the smaller of 300/200 and 600/100, so 1.5, giving 300 × 150 with (600
        // - 150) / 2 = 225 above.
        QCOMPARE(viewer.picture()->pictureRect(), QRect(0, 225, 300, 150));

        viewer.Navigate2(create(QStringLiteral("broken.png"), "\x89PNG\r\n\x1a\n broken"));
        QCOMPARE(viewer.view(), DemoView::Fallback);
        // Asks whether the button would show within its panel, whatever the state of the window
        // around it.
        QVERIFY(viewer.fallback()->findChild<QPushButton*>(QStringLiteral("cmdOpen"))->isVisibleTo(viewer.fallback()));
    }

    void animatedGif()
    {
        PictureViewer viewer;
        viewer.resize(200, 200);
        viewer.show();
        viewer.Navigate2(create(QStringLiteral("anim.gif"), AnimatedGif));
        QCOMPARE(viewer.view(), DemoView::Picture);
        QVERIFY(viewer.picture()->isAnimated());
        QMovie* movie = viewer.picture()->movie();
        QCOMPARE(movie->frameCount(), 2);
        QCOMPARE(movie->state(), QMovie::Running);
        QTRY_COMPARE(viewer.picture()->size(), QSize(200, 200));
        // A 1 × 1 picture fills the whole square: small pictures are enlarged, not just large ones
        // reduced.
        QCOMPARE(viewer.picture()->pictureRect(), QRect(0, 0, 200, 200));
        QSignalSpy frames(movie, &QMovie::frameChanged);
        // Two changes in a picture of two frames include a return to the first, so this shows that
        // the animation loops as well as advances.
        QTRY_VERIFY(frames.count() >= 2);

        // Reusing the viewer checks that the earlier animation doesn't linger once a still picture
        // takes its place.
        viewer.Navigate2(create(QStringLiteral("still.gif"), StillGif));
        QCOMPARE(viewer.view(), DemoView::Picture);
        QVERIFY(!viewer.picture()->isAnimated());
        QVERIFY(viewer.picture()->hasPicture());

        // The animation in the document viewer moves there too.
        DocumentViewer document;
        document.showFile(path(QStringLiteral("anim.gif")));
        QCOMPARE(document.view(), DemoView::Picture);
        QVERIFY(document.picture()->isAnimated());
    }

    void media()
    {
        DocumentViewer viewer;
        const QString wav = create(QStringLiteral("bell.wav"), Wav());
        viewer.showFile(wav);
        QCOMPARE(viewer.view(), DemoView::Media);
        QVERIFY(viewer.media()->player());
        QCOMPARE(viewer.media()->player()->source(), QUrl::fromLocalFile(wav));
        // The controls are looked up by object name, so renaming one breaks this check. The name
        // is also the failure message.
        for (const char* name : {"cmdPlay", "cmdPause", "sldPosition", "videoWidget"})
            QVERIFY2(viewer.media()->findChild<QWidget*>(QString::fromLatin1(name)), name);

        // The next file stops the player and takes its source away.
        viewer.showFile(create(QStringLiteral("after.txt"), "after"));
        QCOMPARE(viewer.view(), DemoView::Text);
        QCOMPARE(viewer.media()->player()->source(), QUrl());

        // A damaged file ends in the fallback, and the next file shows as usual.
        viewer.showFile(create(QStringLiteral("damaged.mp4"), QByteArray(4096, 'x')));
        // The type comes from the extension, so the player is shown first. The error arrives later
        // through the event loop, which is why the next check waits.
        QCOMPARE(viewer.view(), DemoView::Media);
        QTRY_COMPARE(viewer.view(), DemoView::Fallback);
        // Only the beginning is compared, because the player's own error text follows the colon.
        QVERIFY2(viewer.fallback()->reason().startsWith(QStringLiteral("无法播放这个文件：")), qPrintable(viewer.fallback()->reason()));
        viewer.showFile(create(QStringLiteral("after2.txt"), "after"));
        QCOMPARE(viewer.view(), DemoView::Text);
    }

    void fallbackPanel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("canOpen");
        QTest::newRow("unknown type") << "notes.xyz" << QByteArray("\x00\x01\xfe", 3) << "演示窗口不能显示这种类型的文件。"
                                      << true;
        QTest::newRow("access database") << "Data.mdb" << QByteArray("x") << "演示窗口不能显示这种类型的文件。" << true;
        // The extension picks the picture pane and reading then fails, so the reason is about
        // damage and not about an unsupported type.
        QTest::newRow("damaged picture") << "photo.jpg" << QByteArray("not a jpeg") << "无法读取这个图片文件，它可能已经损坏。" << true;
        QTest::newRow("program") << "setup.exe" << QByteArray("MZ") << "这是一个程序文件，演示窗口不会运行它。" << false;
    }
    void fallbackPanel()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QFETCH(bool, canOpen);
        const QString file = create(name, content);
        DocumentViewer viewer;
        // isVisible() is false for a button in a window that isn't shown, so the check of the open
        // button depends on this.
        viewer.show();
        viewer.showFile(file);
        QCOMPARE(viewer.view(), DemoView::Fallback);
        FallbackPanel* panel = viewer.fallback();
        QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("lblName"))->text(), name);
        QCOMPARE(panel->reason(), reason);
        // The icon is asked for exactly once for this file; a missing entry would give 0.
        QCOMPARE((*m_seam)->iconQueries.value(file), 1);
        QVERIFY(!panel->findChild<QLabel*>(QStringLiteral("lblIcon"))->pixmap().isNull());
        auto* open = panel->findChild<QPushButton*>(QStringLiteral("cmdOpen"));
        QCOMPARE(open->text(), QStringLiteral("用默认程序打开"));
        QCOMPARE(open->isVisible(), canOpen);
        if (canOpen) {
            open->click();
            // The whole list is compared, so one click hands over this file once and nothing else.
            QCOMPARE((*m_seam)->opened, QStringList{file});
        }
        QVERIFY((*m_seam)->started.isEmpty());
    }

    // A program in the folder is never run, whichever viewer is asked to show it.
    void programsAreNeverStarted()
    {
        // The scripts create this file when they run. It would reveal a start by any route,
        // including one the scripted desktop doesn't see.
        const QString marker = path(QStringLiteral("ran"));
        const QByteArray script = "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n";
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("built")));
        create(QStringLiteral("built/run.sh"), script, true);
        create(QStringLiteral("built/start"), script, true);
        create(QStringLiteral("built/setup.exe"), script, true);
        // This pattern also matches "start", which has no extension, so none of the three programs
        // is left out because of its name.
        WriteIniValue(QStringLiteral("txtMedia"), QStringLiteral("*.*"));
        WriteIniValue(QStringLiteral("txtImage"), QStringLiteral("*.*"));

        AppState.BuiltFolder = path(QStringLiteral("built"));
        frmDemo demo;
        demo.show();
        auto* web = demo.findChild<DocumentViewer*>(QStringLiteral("Web"));
        auto* www = demo.findChild<PictureViewer*>(QStringLiteral("wwW"));
        // Opt3 shows its files in the picture viewer and the other two in the document viewer, so
        // both are put to the test.
        for (const char* option : {"Opt1", "Opt4", "Opt3"}) {
            demo.findChild<QRadioButton*>(QString::fromLatin1(option))->click();
            // One step for each of the three programs in the folder.
            for (int i = 0; i < 3; ++i) {
                demo.findChild<QPushButton*>(QStringLiteral("cmdAfter"))->click();
                FallbackPanel* panel = QByteArray(option) == "Opt3" ? www->fallback() : web->fallback();
                QCOMPARE(QByteArray(option) == "Opt3" ? www->view() : web->view(), DemoView::Fallback);
                QCOMPARE(panel->reason(), QStringLiteral("这是一个程序文件，演示窗口不会运行它。"));
                QVERIFY(!panel->findChild<QPushButton*>(QStringLiteral("cmdOpen"))->isVisible());
            }
        }
        // Lets anything that was queued run before the checks that nothing happened.
        QCoreApplication::processEvents();
        QVERIFY((*m_seam)->started.isEmpty());
        QVERIFY((*m_seam)->opened.isEmpty());
        QVERIFY(!QFile::exists(marker));
    }

    void removedFile()
    {
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("built")));
        const QString gone = create(QStringLiteral("built/gone.txt"), "x");
        AppState.BuiltFolder = path(QStringLiteral("built"));
        frmDemo demo;
        // Deleted after the form was built, so the form still steps to it and has to cope with its
        // absence when showing it.
        QVERIFY(QFile::remove(gone));
        demo.findChild<QPushButton*>(QStringLiteral("cmdAfter"))->click();
        auto* web = demo.findChild<DocumentViewer*>(QStringLiteral("Web"));
        QCOMPARE(web->view(), DemoView::Fallback);
        QCOMPARE(web->fallback()->reason(), QStringLiteral("文件已不存在。"));
        QCOMPARE(web->fallback()->path(), gone);
    }

    void officeWithoutLibreOffice()
    {
        useConverter(false);
        DocumentViewer viewer;
        viewer.showFile(create(QStringLiteral("plan.docx"), "x"));
        QCOMPARE(viewer.view(), DemoView::Fallback);
        QCOMPARE(viewer.fallback()->reason(), QStringLiteral("没有安装 LibreOffice（soffice），不能在演示窗口中显示 Office 文档。"));
    }

    void officeIsConvertedToPdf()
    {
        useConverter(true);
        DocumentViewer viewer;
        const QString doc = create(QStringLiteral("第一课.ppt"), "x");
        viewer.showFile(doc);
        // Showing the file returns while the conversion is still going on, so this state is
        // visible before events are processed.
        QCOMPARE(viewer.view(), DemoView::Converting);
        QCOMPARE(viewer.findChild<QLabel*>(QStringLiteral("lblConverting"))->text(), QStringLiteral("正在转换…\n第一课.ppt"));
        QTRY_COMPARE(viewer.view(), DemoView::Pdf);
        // The page count of the PDF prepared by useConverter(), so it is the converter's output
        // that is on display.
        QCOMPARE(viewer.pdfDocument()->pageCount(), 3);
        // The viewer keeps naming the document it was given, not the PDF made from it.
        QCOMPARE(viewer.currentPath(), doc);

        QFile log(path(QStringLiteral("soffice.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString arguments = QString::fromUtf8(log.readAll()).trimmed();
        QVERIFY2(arguments.contains(QStringLiteral("--headless --convert-to pdf --outdir ")), qPrintable(arguments));
        // The document comes last. The script relies on that too, as it derives the PDF's name
        // from its last argument.
        QVERIFY2(arguments.endsWith(QLatin1Char(' ') + doc), qPrintable(arguments));
        QVERIFY((*m_seam)->started.isEmpty());
    }

    // The real converter, where it is installed.
    void officeWithLibreOffice()
    {
        // init() has put back the original PATH, so the fake converter of an earlier test can't be
        // found here.
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            QSKIP("LibreOffice is not installed");
        DocumentViewer viewer;
        viewer.showFile(create(QStringLiteral("lesson.rtf"), "{\\rtf1\\ansi Lesson one\\par}"));
        QCOMPARE(viewer.view(), DemoView::Converting);
        // Starting the real converter can take far longer than the default wait of five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(viewer.view(), DemoView::Pdf, 90000);
        QCOMPARE(viewer.pdfDocument()->pageCount(), 1);
    }

    void failedConversion()
    {
        useConverter(true);
        // Must follow useConverter(), which clears this variable.
        qputenv("FAKE_SOFFICE_FAIL", "1");
        DocumentViewer viewer;
        viewer.showFile(create(QStringLiteral("broken.xls"), "x"));
        QTRY_COMPARE(viewer.view(), DemoView::Fallback);
        // The second line is what the script printed before it exited with an error, passed on to
        // the user.
        QCOMPARE(viewer.fallback()->reason(), QStringLiteral("转换为 PDF 失败。\nError: source file could not be loaded"));
        // The window stays usable: the next file shows as usual.
        viewer.showFile(create(QStringLiteral("next.txt"), "next"));
        QCOMPARE(viewer.view(), DemoView::Text);
    }

    void conversionOfAFileNoLongerShownIsDiscarded()
    {
        useConverter(true);
        // In this mode the shell replaces itself with sleep, so the recorded id belongs to the
        // sleeping process. Its 30 seconds outlast the default wait, so the test passes only if
        // the process is ended early.
        qputenv("FAKE_SOFFICE_DELAY", "30"); // hangs until it is ended
        DocumentViewer viewer;
        viewer.showFile(create(QStringLiteral("slow.doc"), "x"));
        QCOMPARE(viewer.view(), DemoView::Converting);
        // The script needs a moment to write its id, and without the id the later check would have
        // nothing to look at.
        QTRY_VERIFY(converterPid() > 0);
        const qint64 pid = converterPid();

        viewer.showFile(create(QStringLiteral("quick.txt"), "quick"));
        QCOMPARE(viewer.view(), DemoView::Text);
        // The conversion is given up: its converter is ended and the text stays.
        QTRY_VERIFY(::kill(pid_t(pid), 0) != 0);
        // Gives a late signal from the ended converter the chance to arrive; it must not replace
        // the text now showing.
        QCoreApplication::processEvents();
        QCOMPARE(viewer.view(), DemoView::Text);
        QCOMPARE(viewer.textView()->toPlainText(), QStringLiteral("quick"));
    }

    // The launcher's own child, which does the converting, is ended with it.
    void abandonedConversionEndsTheConverterChild()
    {
        useConverter(true);
        // In this mode the script starts a background sleep, records that process's id and waits
        // for it. Ending the script alone would leave the sleep running.
        qputenv("FAKE_SOFFICE_CHILD", QFile::encodeName(path(QStringLiteral("child.pid"))));
        DocumentViewer viewer;
        viewer.showFile(create(QStringLiteral("slow.ppt"), "x"));
        QTRY_VERIFY(converterPid(QStringLiteral("child.pid")) > 0);
        const qint64 child = converterPid(QStringLiteral("child.pid"));
        // Makes sure the child was alive first, or its absence later would prove nothing.
        QVERIFY(running(child));
        viewer.showFile(create(QStringLiteral("next.txt"), "next"));
        // Uses running() because a child that has lost its parent is reaped by another process and
        // may remain as an ended entry for a while.
        QTRY_VERIFY(!running(child));
        QCOMPARE(viewer.view(), DemoView::Text);
    }
};

// Supplies main() with the application object the widgets need. The generated moc source is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDemoViewers)
#include "test_demo_viewers.moc"
