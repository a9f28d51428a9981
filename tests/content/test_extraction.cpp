/*
 * Runs text extraction in a child process on sample files in a temporary folder and checks the
 * outcome, the text and the problem message that come back. Two table-driven tests cover readable
 * formats and unreadable input; the rest cover a converter that hangs, paths that are not plain
 * files, and the size and length limits. write() puts bytes on disk and returns the path for the
 * extractor. PATH belongs to the whole process: the hanging test changes it and cleanup() puts it
 * back.
 */
#include "ExtractionProcess.h"
#include "SampleDocuments.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// The Chinese phrase shows up a wrong character set; the ASCII one alone would read the same in
// GB18030 and UTF-8.
const QStringList kWords = {QStringLiteral("植物的光合作用需要阳光"), QStringLiteral("Unit 3: Photosynthesis in plants")};

// Stands in for LibreOffice converting an old Word file: one that never finishes, leaving its
// own pid and that of a process it started.
const char HangingSoffice[] = R"(#!/bin/sh
sleep 60 &
echo $! > "$HANG_PID"
wait
)";

} // namespace

class TestExtraction : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Read when the object is built, before a test has changed PATH.
    QByteArray m_path = qgetenv("PATH");

    // Gives an empty path when the write fails. A subfolder in the name has to exist already.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        return WriteFileBytes(path, bytes) ? path : QString();
    }

private Q_SLOTS:
    // QtTest calls this after each test function and data row, also when a check failed half way,
    // so the fake converter's folder does not stay in PATH.
    void cleanup() { qputenv("PATH", m_path); }

    void readsEveryKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("pdf") << "课件.pdf" << SamplePdf(kWords);
        QTest::newRow("docx") << "教案.DOCX" << SampleDocx(kWords);
        QTest::newRow("gb18030 text") << "笔记.txt" << SampleText(kWords, "GB18030");
        QTest::newRow("utf-8 text") << "notes.txt" << SampleText(kWords, "UTF-8");
        QTest::newRow("utf-16 text with its mark") << "notes.txt" << SampleText(kWords, "UTF-16LE");
        // mid(2) drops the two bytes of the byte order mark, so the encoding has to be told from
        // the rest of the content.
        QTest::newRow("utf-16 text without a mark") << "notes.txt" << QByteArray(SampleText(kWords, "UTF-16LE").mid(2));
        QTest::newRow("html, utf-8 declared") << "page.html" << SampleHtml(kWords, "UTF-8", true);
        QTest::newRow("html, gb18030 declared") << "page.htm" << SampleHtml(kWords, "GB18030", true);
        QTest::newRow("html, gb18030 undeclared") << "page.htm" << SampleHtml(kWords, "GB18030", false);
    }
    void readsEveryKind()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const ExtractionResult r = ExtractFileInChild(write(name, bytes), name, ExtractLimits());
        QCOMPARE(r.outcome, ExtractOutcome::Text);
        // Line breaks and runs of spaces become single spaces, so a phrase wrapped at a space
        // still matches.
        const QString text = r.text.simplified();
        for (const QString& w : kWords)
            QVERIFY2(text.contains(w), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("scriptstyleword")), qPrintable(text));
    }

    void reportsWhatItCannotRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ExtractOutcome>("outcome");
        QTest::addColumn<QString>("problem");
        QTest::newRow("not a zip") << "教案.docx" << QByteArray("PK\x03\x04 broken") << ExtractOutcome::Broken
                                   << "不是可以读取的 Office 文档(无法解开其压缩包)";
        QByteArray cut = SampleDocx(kWords);
        // A zip keeps its central directory at the end, so this half still begins like a docx but
        // cannot be unpacked.
        cut.truncate(cut.size() / 2);
        QTest::newRow("cut off docx") << "教案.docx" << cut << ExtractOutcome::Broken
                                      << "不是可以读取的 Office 文档(无法解开其压缩包)";
        QTest::newRow("not a pdf") << "课件.pdf" << QByteArray("%PDF-1.4\n garbage") << ExtractOutcome::Broken
                                   << "不是可以读取的 PDF 文件";
        QTest::newRow("an image") << "photo.jpg" << QByteArray("\xff\xd8\xff\xe0") << ExtractOutcome::Unsupported << "";
    }
    void reportsWhatItCannotRead()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(ExtractOutcome, outcome);
        QFETCH(QString, problem);
        const ExtractionResult r = ExtractFileInChild(write(name, bytes), name, ExtractLimits());
        QCOMPARE(r.outcome, outcome);
        QCOMPARE(r.problem, problem);
        QVERIFY(r.text.isEmpty());
    }

    void endsAnExtractionThatHangs()
    {
        // An old Word file goes to LibreOffice; this one never comes back.
        QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
        const QString soffice = write(QStringLiteral("bin/soffice"), HangingSoffice);
        QVERIFY(QFile::setPermissions(soffice, QFile::permissions(soffice) | QFileDevice::ExeOwner));
        // The fake soffice comes first in the search; the old PATH stays behind it because the
        // script needs sleep.
        qputenv("PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("bin"))) + ':' + m_path);
        const QString pidFile = m_dir.filePath(QStringLiteral("hang.pid"));
        // The script inherits this variable and writes the pid of its background sleep to the file
        // it names.
        qputenv("HANG_PID", QFile::encodeName(pidFile));
        ExtractLimits limits;
        limits.timeoutMs = 1500;
        const ExtractionResult r = ExtractFileInChild(write(QStringLiteral("old.doc"), "\xd0\xcf\x11\xe0"), "教案.doc", limits);
        QCOMPARE(r.outcome, ExtractOutcome::TimedOut);
        // The limit of 1500 ms is reported as 2 seconds: the message rounds up instead of cutting
        // 1.5 down to 1.
        QCOMPARE(r.problem, QStringLiteral("读取内容超过 2 秒,已停止"));
        // The converter's own child was ended with it.
        const qint64 pid = ReadFileBytes(pidFile).trimmed().toLongLong();
        // A missing or empty file converts to 0, and kill(0, 0) would probe the test's own process
        // group.
        QVERIFY(pid > 0);
        // Signal 0 only asks whether the process exists. It is asked repeatedly because a killed
        // process keeps its pid until it has been reaped.
        QTRY_VERIFY(::kill(pid_t(pid), 0) != 0);
    }

    void refusesWhatIsNotAPlainFile()
    {
        // The target is readable text, so following the link would give Text instead of Failed.
        const QString target = write(QStringLiteral("real.txt"), "secret words");
        const QString link = m_dir.filePath(QStringLiteral("link.txt"));
        QVERIFY(QFile::link(target, link));
        ExtractionResult r = ExtractFileInChild(link, QStringLiteral("link.txt"), ExtractLimits());
        QCOMPARE(r.outcome, ExtractOutcome::Failed);
        QVERIFY(r.text.isEmpty());

        // A pipe would block a reader that waits for it to be written.
        const QString fifo = m_dir.filePath(QStringLiteral("pipe.txt"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        r = ExtractFileInChild(fifo, QStringLiteral("pipe.txt"), ExtractLimits());
        QCOMPARE(r.outcome, ExtractOutcome::Failed);
        QCOMPARE(r.problem, QDir::toNativeSeparators(fifo) + QStringLiteral(" 不是普通文件"));
    }

    void keepsToItsLimits()
    {
        ExtractLimits limits;
        limits.maxBytes = 1024;
        ExtractionResult r = ExtractFileInChild(write(QStringLiteral("big.txt"), QByteArray(2048, 'a')), "big.txt", limits);
        QCOMPARE(r.outcome, ExtractOutcome::TooLarge);
        QVERIFY(r.text.isEmpty());

        // Starts from the defaults again, so the 1024-byte limit does not carry over.
        limits = ExtractLimits();
        limits.maxChars = 5;
        // This call takes the bytes themselves. The limit counts characters, not bytes: 5 of the 8
        // are kept, and the outcome is still Text.
        r = ExtractInChild(SampleText({QStringLiteral("光合作用需要阳光")}, "UTF-8"), QStringLiteral("a.txt"), limits);
        QCOMPARE(r.outcome, ExtractOutcome::Text);
        QCOMPARE(r.text, QStringLiteral("光合作用需"));
    }
};

QTEST_MAIN(TestExtraction)
#include "test_extraction.moc"
