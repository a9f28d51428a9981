/*
 * Compares the library's rows with the files in its store, first only reporting and then
 * repairing. The fixture has one sound item, one row without a file and one file without a row, so
 * each finding comes from one cause. The reporting run must come first, since the repair moves the
 * orphan away.
 */
#include "LibraryCheck.h"
#include "LibraryStore.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"

#include <QFile>
#include <QtTest>

// The check of rows against the store, called as the window would, without the tool.
class TestLibraryCheck : public QObject
{
    Q_OBJECT

    static QStringList lines(const LibraryCheck& check)
    {
        // Joins status and subject, for example "missing 2.txt", so one comparison covers content
        // and order.
        QStringList shown;
        for (const CheckLine& line : check.lines)
            shown << line.status + QLatin1Char(' ') + line.subject;
        return shown;
    }

private Q_SLOTS:
    void findsAndRepairs()
    {
        TestLibrary lib;
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        lib.addItem(2, QStringLiteral("b.txt"), QStringLiteral("/d"), QStringLiteral("2.txt"), QStringLiteral("admin"),
                    false);
        QFile orphan(lib.storeFolder() + QStringLiteral("9.txt"));
        QVERIFY(orphan.open(QIODevice::WriteOnly));
        orphan.write("left");
        orphan.close();
        // Old enough to be moved: a young file may be an import in progress.
        QVERIFY(orphan.open(QIODevice::ReadWrite));
        // Sets the time back one hour after the content was written and closed, so that no later
        // write renews it.
        QVERIFY(orphan.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        orphan.close();

        const LibraryCheck found = CheckLibrary(CurrentDb(), LibraryStore::current(), false);
        QCOMPARE(lines(found), (QStringList{QStringLiteral("missing 2.txt"), QStringLiteral("orphan 9.txt")}));
        QCOMPARE(found.summary(false), QStringLiteral("missing 1, orphans 1, escaping 0"));
        QVERIFY(!found.clean(false));
        // A run without repair must leave the orphan in place.
        QVERIFY(QFile::exists(lib.storeFolder() + QStringLiteral("9.txt")));

        const LibraryCheck repaired = CheckLibrary(CurrentDb(), LibraryStore::current(), true);
        QCOMPARE(repaired.moved, 1);
        QCOMPARE(repaired.lines.last().status, QStringLiteral("quarantined"));
        QVERIFY(!QFile::exists(lib.storeFolder() + QStringLiteral("9.txt")));
        // The file that belongs to a row stays where it is.
        QVERIFY(QFile::exists(lib.storeFolder() + QStringLiteral("1.txt")));
    }
};

QTEST_GUILESS_MAIN(TestLibraryCheck)
#include "test_librarycheck.moc"
