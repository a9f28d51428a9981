#include "ContentIndex.h"
#include "ContentIndexer.h"
#include "LibraryQueries.h"
#include "SampleDocuments.h"
#include "TestFiles.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

namespace {

// Stands in for LibreOffice converting an old Word file: it never finishes. With HANG_PID set it
// leaves its pid there.
const char HangingSoffice[] = "#!/bin/sh\n[ -n \"$HANG_PID\" ] && echo $$ > \"$HANG_PID\"\nexec sleep 60\n";

// A process that has ended, reaped or not.
bool gone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    const QByteArray stat = ReadFileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}

// The file names of the items a content search finds, sorted.
QStringList found(const QString& words, std::optional<int> kind = std::nullopt)
{
    QStringList names;
    RecordsetPtr rows = ContentIndex::ItemsByContent(CurrentDb(), words, kind);
    for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
        names << rows->Fields(QStringLiteral("FileName")).toString();
    names.sort();
    return names;
}

ExtractLimits quickLimits()
{
    ExtractLimits limits;
    limits.timeoutMs = 2000;
    return limits;
}

} // namespace

class TestContentSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestLibrary> m_lib;
    bool m_indexed = false;
    QByteArray m_path = qgetenv("PATH");

    static bool sharedLibrary()
    {
        return QLatin1String(QTest::currentTestFunction()) == QLatin1String("findsDocumentsByWhatTheySay");
    }

    void addDocument(int kind, const QString& name, const QByteArray& bytes)
    {
        const QString stored = QStringLiteral("%1.%2").arg(name.section(QLatin1Char('.'), 0, 0).toUtf8().toHex(),
                                                           name.section(QLatin1Char('.'), -1));
        m_lib->addItem(kind, name, QStringLiteral("/教案"), stored, QStringLiteral("admin"), false);
        QVERIFY(WriteFileBytes(m_lib->storeFolder() + stored, bytes));
    }

    // A library of one document of each kind, a broken one, one that hangs its reader and a
    // picture, indexed.
    void indexSamples()
    {
        QDir().mkpath(m_lib->path(QStringLiteral("bin")));
        const QString soffice = m_lib->createFile(QStringLiteral("bin/soffice"), HangingSoffice);
        QVERIFY(QFile::setPermissions(soffice, QFile::permissions(soffice) | QFileDevice::ExeOwner));
        qputenv("PATH", QFile::encodeName(m_lib->path(QStringLiteral("bin"))) + ':' + m_path);

        addDocument(2, QStringLiteral("叶绿体.pdf"), SamplePdf({QStringLiteral("叶绿体吸收光能"), QStringLiteral("Chlorophyll absorbs light")}));
        addDocument(6, QStringLiteral("教案.docx"), SampleDocx({QStringLiteral("光合作用的教案"), QStringLiteral("Unit 3: Photosynthesis")}));
        addDocument(2, QStringLiteral("练习.txt"), SampleText({QStringLiteral("光合作用练习题"), QStringLiteral("Worksheet for UNIT 3")}, "GB18030"));
        addDocument(2, QStringLiteral("课文.html"), SampleHtml({QStringLiteral("课文朗读"), QStringLiteral("Reading aloud, unit 4")}, "UTF-8", true));
        addDocument(6, QStringLiteral("坏的.docx"), QByteArray("PK\x03\x04 not really"));
        addDocument(6, QStringLiteral("旧的.doc"), QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"));
        addDocument(3, QStringLiteral("照片.jpg"), QByteArray("\xff\xd8\xff\xe0"));

        ContentIndexer indexer(CurrentDb(), m_lib->storeFolder(), quickLimits());
        QStringList reported;
        const ContentIndexer::Progress done = indexer.run([&reported](const ContentIndexer::Progress& p) {
            if (!p.lastProblem.isEmpty())
                reported << p.lastFile + QLatin1Char(':') + p.lastProblem;
        });
        QCOMPARE(done.withText, 4);
        QCOMPARE(done.noText, 3);
        reported.sort();
        QCOMPARE(reported, (QStringList{QStringLiteral("坏的.docx:不是可以读取的 Office 文档(无法解开其压缩包)"),
                                        QStringLiteral("旧的.doc:读取内容超过 2 秒,已停止")}));
    }

private Q_SLOTS:
    // The rows of the search table share one indexed library.
    void init()
    {
        if (!(m_lib && sharedLibrary())) {
            m_lib.reset();
            m_lib = std::make_unique<TestLibrary>();
            m_indexed = false;
        }
    }
    void cleanup()
    {
        if (!sharedLibrary())
            m_lib.reset();
    }
    void cleanupTestCase()
    {
        m_lib.reset();
        qputenv("PATH", m_path);
    }

    void findsDocumentsByWhatTheySay_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("names");
        const QStringList none;
        QTest::newRow("Chinese word of two characters") << "光合" << 0 << QStringList{"教案.docx", "练习.txt"};
        QTest::newRow("two characters, in the PDF") << "叶绿" << 0 << QStringList{"叶绿体.pdf"};
        QTest::newRow("one character") << "朗" << 0 << QStringList{"课文.html"};
        QTest::newRow("two characters, each found, never side by side") << "用光" << 0 << none;
        QTest::newRow("Chinese word of four") << "光合作用" << 0 << QStringList{"教案.docx", "练习.txt"};
        QTest::newRow("English word, any case") << "PHOTOSYNTHESIS" << 0 << QStringList{"教案.docx"};
        QTest::newRow("phrase") << "\"unit 3\"" << 0 << QStringList{"教案.docx", "练习.txt"};
        QTest::newRow("phrase across a paragraph") << "\"光能 chlorophyll\"" << 0 << QStringList{"叶绿体.pdf"};
        QTest::newRow("every word, anywhere") << "unit aloud" << 0 << QStringList{"课文.html"};
        QTest::newRow("narrowed to a kind") << "光合" << 6 << QStringList{"教案.docx"};
        QTest::newRow("words of a script are not text") << "scriptstyleword" << 0 << none;
        QTest::newRow("a wildcard is a character") << "unit%3" << 0 << none;
        QTest::newRow("no such word") << "细胞" << 0 << none;
        QTest::newRow("no words: all with text") << "" << 0
                                                << QStringList{"叶绿体.pdf", "教案.docx", "练习.txt", "课文.html"};
    }
    void findsDocumentsByWhatTheySay()
    {
        QFETCH(QString, words);
        QFETCH(int, kind);
        QFETCH(QStringList, names);
        if (!m_indexed) {
            indexSamples();
            m_indexed = true;
        }
        QCOMPARE(found(words, kind ? std::optional<int>(kind) : std::nullopt), names);
    }

    void reportsWhatCouldNotBeRead()
    {
        indexSamples();
        const ContentIndex::Status s = ContentIndex::IndexStatus(CurrentDb());
        QCOMPARE(s.items, 7);
        QCOMPARE(s.withText, 4);
        QCOMPARE(s.noText, 3);
        QCOMPARE(s.pending(), 0);
        QStringList problems;
        RecordsetPtr rows = ContentIndex::Problems(CurrentDb());
        for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
            problems << rows->Fields(QStringLiteral("FileName")).toString();
        problems.sort();
        QCOMPARE(problems, (QStringList{QStringLiteral("坏的.docx"), QStringLiteral("旧的.doc")}));
        // Nothing is read twice.
        ContentIndexer again(CurrentDb(), m_lib->storeFolder(), quickLimits());
        const ContentIndexer::Progress done = again.run();
        QCOMPARE(done.withText + done.noText, 0);
    }

    void excerptShowsTheHit()
    {
        m_lib->addItem(2, QStringLiteral("长.txt"), QStringLiteral("/"), QStringLiteral("long.txt"), QStringLiteral("admin"), false);
        const QString text = QString(50, QLatin1Char('a')) + QStringLiteral(" 光合作用 in\n\nUnit 3 ") + QString(100, QLatin1Char('b'));
        QVERIFY(WriteFileBytes(m_lib->storeFolder() + QStringLiteral("long.txt"), text.toUtf8()));
        QCOMPARE(ContentIndexer(CurrentDb(), m_lib->storeFolder()).run().withText, 1);
        const qint64 id = LibraryQueries::AllItems(CurrentDb())->Fields(QStringLiteral("ID")).toLongLong();
        // 30 characters before the hit and 70 after it, the white space made single spaces.
        const QString excerpt = ContentIndex::Excerpt(CurrentDb(), id, QStringLiteral("unit"));
        QCOMPARE(excerpt, QStringLiteral("…") + QString(21, QLatin1Char('a')) + QStringLiteral(" 光合作用 in Unit 3 ") + QString(67, QLatin1Char('b')) + QStringLiteral("…"));
        QCOMPARE(ContentIndex::Excerpt(CurrentDb(), id, QStringLiteral("细胞")), QString());
    }

    void removedOrReplacedItemsLeaveTheIndex()
    {
        indexSamples();
        QCOMPARE(found(QStringLiteral("光合")), (QStringList{"教案.docx", "练习.txt"}));
        const QString stored = ContentIndex::ItemsByContent(CurrentDb(), QStringLiteral("光合"), 6)
                                   ->Fields(QStringLiteral("SaveFileName"))
                                   .toString();
        QCOMPARE(LibraryQueries::MoveItemsToTrash(CurrentDb(), stored, QStringLiteral("admin")), 1);
        QCOMPARE(found(QStringLiteral("光合")), QStringList{"练习.txt"});
        QCOMPARE(ContentIndex::IndexStatus(CurrentDb()).withText, 3);

        // An item pointed at a new copy is read again.
        CurrentDb().OpenRecordset(QStringLiteral("UPDATE tblAttachment SET SaveFileName = ? WHERE FileName = ?"),
                                  adOpenKeyset, adLockOptimistic, {QStringLiteral("new.txt"), QStringLiteral("练习.txt")});
        QVERIFY(WriteFileBytes(m_lib->storeFolder() + QStringLiteral("new.txt"), "cells divide"));
        QCOMPARE(found(QStringLiteral("光合")), QStringList());
        QCOMPARE(ContentIndex::IndexStatus(CurrentDb()).pending(), 1);
        QCOMPARE(ContentIndexer(CurrentDb(), m_lib->storeFolder()).run().withText, 1);
        QCOMPARE(found(QStringLiteral("cells")), QStringList{"练习.txt"});
    }

    void indexesInTheBackground()
    {
        for (const char* name : {"a.txt", "b.txt"}) {
            m_lib->addItem(2, QLatin1String(name), QStringLiteral("/"), QLatin1String(name), QStringLiteral("admin"), false);
            QVERIFY(WriteFileBytes(m_lib->storeFolder() + QLatin1String(name), QByteArray("ribosome ") + name));
        }
        BackgroundIndexer background;
        background.request(m_lib->databaseFile(), m_lib->storeFolder());
        QTRY_COMPARE_WITH_TIMEOUT(ContentIndex::IndexStatus(CurrentDb()).withText, 2, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!background.isRunning(), 60000);
        QCOMPARE(found(QStringLiteral("ribosome")), (QStringList{"a.txt", "b.txt"}));

        // An item added later is read at the next request.
        m_lib->addItem(2, QStringLiteral("c.txt"), QStringLiteral("/"), QStringLiteral("c.txt"), QStringLiteral("admin"), false);
        QVERIFY(WriteFileBytes(m_lib->storeFolder() + QStringLiteral("c.txt"), "ribosome c"));
        background.request(m_lib->databaseFile(), m_lib->storeFolder());
        QTRY_COMPARE_WITH_TIMEOUT(found(QStringLiteral("ribosome")).size(), 3, 60000);
        QCOMPARE(background.lastError(), QString());
    }

    void stoppingEndsAReadingInProgress()
    {
        QDir().mkpath(m_lib->path(QStringLiteral("bin")));
        const QString soffice = m_lib->createFile(QStringLiteral("bin/soffice"), HangingSoffice);
        QVERIFY(QFile::setPermissions(soffice, QFile::permissions(soffice) | QFileDevice::ExeOwner));
        qputenv("PATH", QFile::encodeName(m_lib->path(QStringLiteral("bin"))) + ':' + m_path);
        const QString pidFile = m_lib->path(QStringLiteral("soffice.pid"));
        qputenv("HANG_PID", QFile::encodeName(pidFile));
        addDocument(6, QStringLiteral("旧的.doc"), QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"));

        BackgroundIndexer background; // with the usual minute for a reading
        background.request(m_lib->databaseFile(), m_lib->storeFolder());
        QTRY_VERIFY_WITH_TIMEOUT(ReadFileBytes(pidFile).trimmed().toLongLong() > 0, 60000);
        const qint64 pid = ReadFileBytes(pidFile).trimmed().toLongLong();
        background.stop();
        qunsetenv("HANG_PID");
        QVERIFY(!background.isRunning());
        QTRY_VERIFY(gone(pid));
        // Nothing was stored for it: it is read again once its claim runs out.
        const ContentIndex::Status s = ContentIndex::IndexStatus(CurrentDb());
        QCOMPARE(s.noText + s.withText, 0);
        QCOMPARE(s.claimed, 1);
    }

    void claimsRunOut()
    {
        m_lib->addItem(2, QStringLiteral("a.txt"), QStringLiteral("/"), QStringLiteral("a.txt"), QStringLiteral("admin"), false);
        QVERIFY(WriteFileBytes(m_lib->storeFolder() + QStringLiteral("a.txt"), "mitochondria"));
        // An indexer that claimed the item and stopped: while its claim holds, nobody else reads it.
        QCOMPARE(ContentIndex::ClaimItems(CurrentDb(), QStringLiteral("gone"), 8, 3600).size(), 1);
        QCOMPARE(ContentIndex::ClaimItems(CurrentDb(), QStringLiteral("other"), 8, 3600).size(), 0);
        QCOMPARE(ContentIndex::IndexStatus(CurrentDb()).claimed, 1);
        CurrentDb().OpenRecordset(QStringLiteral("UPDATE tblAttachmentText SET ClaimedUntil = ClaimedUntil - 7200"));
        QCOMPARE(ContentIndexer(CurrentDb(), m_lib->storeFolder()).run().withText, 1);
        // The first indexer's late result is not taken.
        const qint64 id = LibraryQueries::AllItems(CurrentDb())->Fields(QStringLiteral("ID")).toLongLong();
        QVERIFY(!ContentIndex::StoreText(CurrentDb(), QStringLiteral("gone"), id, QStringLiteral("other words")));
        QCOMPARE(found(QStringLiteral("mitochondria")), QStringList{"a.txt"});
    }

    void twoIndexersShareTheWork()
    {
        constexpr int kItems = 40;
        for (int i = 0; i < kItems; ++i) {
            const QString name = QStringLiteral("%1.txt").arg(i);
            m_lib->addItem(2, name, QStringLiteral("/"), name, QStringLiteral("admin"), false);
            QVERIFY(WriteFileBytes(m_lib->storeFolder() + name, QStringLiteral("第%1课 lesson%1").arg(i).toUtf8()));
        }
        const QStringList args{QStringLiteral("index"), QStringLiteral("--library"), m_lib->libraryOption(),
                               QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("--password-stdin")};
        QProcess first, second;
        for (QProcess* p : {&first, &second}) {
            p->start(QStringLiteral(LUMORADB_PROGRAM), args);
            QVERIFY(p->waitForStarted());
            p->write("secret\n");
            p->closeWriteChannel();
        }
        int total = 0;
        static const QRegularExpression summary(QStringLiteral("^indexed (\\d+), without text 0$"), QRegularExpression::MultilineOption);
        for (QProcess* p : {&first, &second}) {
            QVERIFY(p->waitForFinished(120000));
            const QString out = QString::fromUtf8(p->readAllStandardOutput());
            QCOMPARE(p->exitCode(), 0);
            const auto m = summary.match(out);
            QVERIFY2(m.hasMatch(), qPrintable(out + QString::fromUtf8(p->readAllStandardError())));
            total += m.captured(1).toInt();
        }
        // Each item was read by one of them: the counts add up to the items, no more.
        QCOMPARE(total, kItems);
        QCOMPARE(ContentIndex::IndexStatus(CurrentDb()).withText, kItems);
        QCOMPARE(found(QStringLiteral("lesson17")), QStringList{"17.txt"});

        const auto output = [](const QStringList& arguments) {
            QProcess p;
            p.start(QStringLiteral(LUMORADB_PROGRAM), arguments);
            p.waitForStarted();
            p.write("secret\n");
            p.closeWriteChannel();
            p.waitForFinished(60000);
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        QCOMPARE(output(QStringList(args) << QStringLiteral("--status")),
                 QStringLiteral("items 40, with text 40, without text 0, waiting 0 (being read 0)\n"));
        const QString listed = output({QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("list"),
                                       QStringLiteral("--library"), m_lib->libraryOption(), QStringLiteral("--password-stdin"),
                                       QStringLiteral("--text"), QStringLiteral("第17课"), QStringLiteral("--format"),
                                       QStringLiteral("csv")});
        QCOMPARE(listed.section(QLatin1Char('\n'), 1, 1).section(QLatin1Char(','), 0, 1), QStringLiteral("17.txt,17.txt"));
        QCOMPARE(listed.count(QLatin1Char('\n')), 2);
    }
};

QTEST_MAIN(TestContentSearch)
#include "test_content_search.moc"
