/*
 * Checks that file names whose bytes are not valid UTF-8 can pass through QString and come back
 * byte for byte. The first tests convert byte strings in memory; the later ones create real files
 * and folders with such names and run folder listing, file URLs and import on them. Two forms of a
 * name matter: the text that NativeName turns back into the original bytes, and the readable text
 * that ShownName gives and the library records. The names on disk are made through POSIX calls, so
 * the tests need a file system that accepts such bytes.
 */
#include "ImportFile.h"
#include "LibraryQueries.h"
#include "RawNames.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QSet>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// "教案" and "课件" in GB18030: bytes that are not UTF-8.
const QByteArray kGbLesson("\xbd\xcc\xb0\xb8");
const QByteArray kGbCourse("\xbf\xce\xbc\xfe");

// Uses POSIX calls because QFile takes its name as a QString and encodes it again, so these raw
// bytes could not be handed over unchanged. Returns false when the open, the complete write or the
// close fails; an existing file is emptied first.
bool MakeFile(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    // The close stands first in the condition so that the descriptor is released even after a
    // failed or short write.
    return ::close(fd) == 0 && ok;
}
} // namespace

class TestRawNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bytesSurviveTheRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("raw");
        QTest::newRow("ascii") << QByteArray("/tmp/a b.txt") << false;
        QTest::newRow("utf-8") << QByteArray("/home/\xe5\xbc\xa0\xe4\xb8\x89/\xe6\x95\x99\xe6\xa1\x88.doc") << false;
        QTest::newRow("four-byte utf-8") << QByteArray("\xf0\x9f\x98\x80.png") << false;
        QTest::newRow("gb18030") << kGbLesson + ".doc" << true;
        // The literal is split because a hex escape takes in all the hex digits after it, and b is
        // one of them.
        QTest::newRow("lone high byte") << QByteArray("a\xff" "b") << true;
        // C0 AF carries the bits of 0x2F, a slash, in two bytes where one is enough. UTF-8 forbids
        // such long forms, so the bytes must count as raw.
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf" "b") << true;
        // These bytes would decode to U+D800, half of a surrogate pair and not a character of its
        // own.
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << true;
        // E6 opens a three-byte sequence, but only one more byte follows.
        QTest::newRow("cut sequence") << QByteArray("x\xe6\x95") << true;
        // Would decode to U+110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << true;
        // One invalid part is enough to make the flag true for the whole name, although the folder
        // at its start is valid UTF-8.
        QTest::newRow("mixed") << QByteArray("/\xe5\xbc\xa0/") + kGbCourse + "/\xe6\x95\x99" << true;
    }
    void bytesSurviveTheRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, raw);
        const QString text = FromNativeName(bytes);
        QCOMPARE(HasRawBytes(text), raw);
        QCOMPARE(NativeName(text), bytes);
        // Names in valid UTF-8 must stay ordinary text that neither function alters.
        if (!raw) {
            QCOMPARE(text, QString::fromUtf8(bytes));
            QCOMPARE(ShownName(text), text);
        }
    }

    void shownNames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("gb18030 name") << kGbLesson + ".doc" << QStringLiteral("教案.doc");
        // Each part of a path on its own: a UTF-8 folder keeps its text beside a GB18030 name.
        QTest::newRow("utf-8 folder, gb18030 name")
            << QByteArray("/home/\xe5\xbc\xa0\xe4\xb8\x89/") + kGbCourse + "/" + kGbLesson + ".doc"
            << QStringLiteral("/home/张三/课件/教案.doc");
        // FF fits neither encoding, so each such byte is shown as one replacement character.
        QTest::newRow("neither") << QByteArray("a\xff\xff.txt") << QStringLiteral("a\uFFFD\uFFFD.txt");
    }
    void shownNames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(ShownName(FromNativeName(bytes)), shown);
    }

    void folderListingAndDropKeepTheBytes()
    {
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        QVERIFY(MakeFile(folder + "/" + kGbLesson + ".doc", "gb"));
        QVERIFY(MakeFile(folder + "/plain.txt", "plain"));
        QCOMPARE(::mkdir((folder + "/" + kGbCourse).constData(), 0755), 0);
        QStringList files, folders;
        for (const FolderEntry& e : ListFolder(dir.path())) {
            if (e.isFile)
                files << e.name;
            if (e.isFolder)
                folders << e.name;
        }
        // Compared as sets, so the order in which the folder is listed does not matter.
        QCOMPARE(QSet<QString>(files.cbegin(), files.cend()),
                 QSet<QString>({FromNativeName(kGbLesson + ".doc"), QStringLiteral("plain.txt")}));
        QCOMPARE(folders, QStringList{FromNativeName(kGbCourse)});

        // Built from encoded pieces, since QUrl::fromLocalFile would write the name as UTF-8.
        // %BD%CC%B0%B8 are the four bytes of kGbLesson. The slash is excluded from encoding so
        // that the folder path keeps its separators.
        const QUrl dropped = QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(QString::fromLatin1(folder), "/") +
                                               "/%BD%CC%B0%B8.doc");
        const QString file = LocalFileOf(dropped);
        QCOMPARE(NativeName(file), folder + "/" + kGbLesson + ".doc");
        // A UTF-8 name gives the same path back. No file of this name is created here, so the
        // conversion must not depend on one.
        QCOMPARE(LocalFileOf(QUrl::fromLocalFile(dir.filePath(QStringLiteral("教案.doc")))), dir.filePath(QStringLiteral("教案.doc")));
        QVERIFY(LocalFileOf(QUrl(QStringLiteral("https://example.org/a.doc"))).isEmpty());
        // Qt cannot remove what it cannot name.
        ::unlink((folder + "/" + kGbLesson + ".doc").constData());
        ::rmdir((folder + "/" + kGbCourse).constData());
    }

    // A GB18030 file in a GB18030 folder imports, recorded under the names people read.
    void importByTheBytes()
    {
        TestLibrary lib;
        const QByteArray folder = QFile::encodeName(lib.path(QStringLiteral("src"))) + "/" + kGbCourse;
        // The parent has to exist first: ::mkdir creates only the last part of a path.
        QVERIFY(QDir().mkpath(lib.path(QStringLiteral("src"))));
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        QVERIFY(MakeFile(folder + "/" + kGbLesson + ".doc", "lesson"));
        const QString path = FromNativeName(folder + "/" + kGbLesson + ".doc");

        QVERIFY(ImportFile(path, 2).imported());
        auto rows = LibraryQueries::AllItems(CurrentDb());
        QCOMPARE(rows->RecordCount(), 1);
        rows->MoveFirst();
        QCOMPARE(rows->Fields(QStringLiteral("FileName")).toString(), QStringLiteral("教案.doc"));
        // The recorded folder is readable text; encoded as UTF-8 it names no folder that this test
        // made.
        QCOMPARE(rows->Fields(QStringLiteral("FolderName")).toString(), lib.path(QStringLiteral("src/课件")));
        const QString stored = rows->Fields(QStringLiteral("SaveFileName")).toString();
        QVERIFY(stored.endsWith(QStringLiteral(".doc")));
        QFile copy(lib.storeFolder() + stored);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // Comparing the content shows that the import really read the file behind the raw name and
        // did not just record it.
        QCOMPARE(copy.readAll(), QByteArray("lesson"));
        ::unlink(NativeName(path).constData());
        ::rmdir(folder.constData());
    }

    // An extension in GB18030 gives a stored name in UTF-8 that every later step opens by name.
    void extensionOfRawBytes()
    {
        TestLibrary lib;
        QVERIFY(QDir().mkpath(lib.path(QStringLiteral("src"))));
        // The raw bytes follow the dot, so here they form the extension and not the base name.
        const QByteArray file = QFile::encodeName(lib.path(QStringLiteral("src/a."))) + kGbLesson;
        QVERIFY(MakeFile(file, "x"));
        QVERIFY(ImportFile(FromNativeName(file), 2).imported());
        auto rows = LibraryQueries::AllItems(CurrentDb());
        rows->MoveFirst();
        QCOMPARE(rows->Fields(QStringLiteral("FileName")).toString(), QStringLiteral("a.教案"));
        const QString stored = rows->Fields(QStringLiteral("SaveFileName")).toString();
        QVERIFY(stored.endsWith(QStringLiteral(".教案")));
        // QFile encodes the name itself, so this finds the copy only if the name on disk is the
        // encoded form of the recorded one.
        QVERIFY(QFile::exists(lib.storeFolder() + stored));
        ::unlink(file.constData());
    }
};

QTEST_GUILESS_MAIN(TestRawNames)
#include "test_rawnames.moc"
