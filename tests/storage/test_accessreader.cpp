/*
 * Reads sample Access files of several formats through OpenAccessFile and compares tables, columns
 * and values with known contents. Rows arrive one at a time in a callback whose return value
 * decides whether reading goes on; allRows() collects them, and columnOf() gives the index that
 * fits both the column list and a row. Damaged, encrypted and password-protected files are made in
 * memory from the good samples and written to a temporary folder, so the samples themselves stay
 * as they are. Refusals are expected as LumoraError.
 */
#include "AccessReader.h"
#include "TestFiles.h"
#include "modDeclare.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QString dataFile(const char* name)
{
    // The macro is a string literal, joined with the slash while compiling.
    return QStringLiteral(ACCESS_TEST_DATA "/") + QLatin1String(name);
}

QString when(const QVariant& v)
{
    // A NULL value gives an empty text here, because an invalid date formats to nothing.
    return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Every row of a table, read through the reader.
QList<QVariantList> allRows(AccessSource& source, const QString& table)
{
    // The callback returns true for each row, which asks the reader to go on to the end.
    QList<QVariantList> rows;
    source.readRows(table, [&rows](const QVariantList& row) {
        rows << row;
        return true;
    });
    return rows;
}

// Finds a column's index by its exact name, letter case included, or gives -1. The caller must not
// use -1 on a row, since at() requires an index within the list.
int columnOf(AccessSource& source, const QString& table, const QString& name)
{
    const auto columns = source.columns(table);
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).name == name)
            return i;
    }
    return -1;
}

} // namespace

class TestAccessReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jet4DatesTextsAndMemos()
    {
        auto db = OpenAccessFile(dataFile("DateTestDatabase.mdb"));
        QCOMPARE(db->tables(), QStringList{QStringLiteral("DateTest")});
        const auto columns = db->columns(QStringLiteral("datetest")); // names compare without case
        QCOMPARE(columns.size(), 6);
        QCOMPARE(columns.at(0).type, AccessType::Integer);
        QCOMPARE(columns.at(1).type, AccessType::DateTime);
        QCOMPARE(columns.at(4).type, AccessType::Memo);
        QCOMPARE(columns.at(5).type, AccessType::Text);

        const auto rows = allRows(*db, QStringLiteral("DateTest"));
        QCOMPARE(rows.size(), 6);
        QCOMPARE(db->rowCount(QStringLiteral("DateTest")), 6);
        // Years after 2099, before 1900 and before 1000, which a C library's formatting gets wrong.
        const QStringList expected[] = {
            {QStringLiteral("2021-12-02 00:00:00"), QStringLiteral("2021-12-02 00:00:00"),
             QStringLiteral("2021-12-02 00:00:00")},
            {QStringLiteral("9999-01-01 00:00:00"), QStringLiteral("9999-01-01 00:00:00"),
             QStringLiteral("9999-01-01 00:00:00")},
            {QStringLiteral("1898-01-01 00:00:00"), QStringLiteral("1899-01-01 00:00:00"),
             QStringLiteral("1900-01-01 00:00:00")},
            {QStringLiteral("0632-01-01 00:00:00"), QStringLiteral("0633-01-01 00:00:00"),
             QStringLiteral("0634-01-01 00:00:00")},
        };
        // The first four rows hold three dates each and are numbered from 1 in the order they are
        // read, so row i carries the number i + 1.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(rows.at(i).at(0).toLongLong(), qlonglong(i + 1));
            const QStringList got{when(rows.at(i).at(1)), when(rows.at(i).at(2)), when(rows.at(i).at(3))};
            QCOMPARE(got, expected[i]);
            // The file stores no time zone; the values must come out as local time and not as UTC.
            QCOMPARE(rows.at(i).at(1).toDateTime().timeSpec(), Qt::LocalTime);
        }
        QCOMPARE(rows.at(1).at(4).toString(), QStringLiteral("Year 9999"));
        // A real line break in a memo, and a text that only spells one out.
        QCOMPARE(rows.at(5).at(4).toString(), QStringLiteral("New line\r\nin field"));
        QCOMPARE(rows.at(5).at(5).toString(), QStringLiteral("No new line"));
        // The doubled backslashes make this the literal characters \r\n, which the reader must not
        // turn into a line break.
        QCOMPARE(rows.at(4).at(5).toString(), QStringLiteral("Escaped new line \\r\\n in field"));
    }

    void jet3TextInItsCodePage()
    {
        // A German file: its code page is 1252. The old program's files are read as GB18030.
        auto db = OpenAccessFile(dataFile("nwind.mdb"), QStringLiteral("1252"));
        QVERIFY(db->tables().contains(QStringLiteral("Umsätze")));
        QVERIFY(db->tables().contains(QStringLiteral("Order Details")));
        // Ä and ä have to match, so table names are compared without case beyond ASCII as well.
        QCOMPARE(db->columns(QStringLiteral("UMSÄTZE")).size(),
                 db->columns(QStringLiteral("Umsätze")).size());

        const auto customers = allRows(*db, QStringLiteral("Customers"));
        QCOMPARE(customers.size(), 91);
        const int id = columnOf(*db, QStringLiteral("Customers"), QStringLiteral("CustomerID"));
        const int address = columnOf(*db, QStringLiteral("Customers"), QStringLiteral("Address"));
        const int city = columnOf(*db, QStringLiteral("Customers"), QStringLiteral("City"));
        const int region = columnOf(*db, QStringLiteral("Customers"), QStringLiteral("Region"));
        // Checked together before the loop, because a -1 would be used as an index into each row.
        QVERIFY(id >= 0 && address >= 0 && city >= 0 && region >= 0);
        // Without this flag the test would pass when no row has the wanted key, since the checks
        // in the loop would not run.
        bool seen = false;
        for (const auto& row : customers) {
            if (row.at(id).toString() != QLatin1String("ANATR"))
                continue;
            seen = true;
            QCOMPARE(row.at(address).toString(), QStringLiteral("Avda. de la Constitución 2222"));
            QCOMPARE(row.at(city).toString(), QStringLiteral("México D.F."));
            QVERIFY(!row.at(region).isValid()); // NULL
        }
        QVERIFY(seen);

        // Yes/No values, and a multi-line text in a memo.
        const int discontinued = columnOf(*db, QStringLiteral("Products"), QStringLiteral("Discontinued"));
        // The type is checked as well as the values: toBool() would also accept a number.
        QCOMPARE(db->columns(QStringLiteral("Products")).at(discontinued).type, AccessType::Boolean);
        int yes = 0;
        const auto products = allRows(*db, QStringLiteral("Products"));
        for (const auto& row : products)
            yes += row.at(discontinued).toBool() ? 1 : 0;
        QCOMPARE(products.size(), 77);
        QCOMPARE(yes, 8);

        const auto employees = allRows(*db, QStringLiteral("Employees"));
        const int hired = columnOf(*db, QStringLiteral("Employees"), QStringLiteral("HireDate"));
        const int street = columnOf(*db, QStringLiteral("Employees"), QStringLiteral("Address"));
        QCOMPARE(when(employees.first().at(hired)), QStringLiteral("1992-05-01 00:00:00"));
        QCOMPARE(employees.first().at(street).toString(), QStringLiteral("507 - 20th Ave. E.\r\nApt. 2A"));

        // Every row of the large table, as many as the table counts.
        QCOMPARE(allRows(*db, QStringLiteral("Orders")).size(), 830);
        QCOMPARE(db->rowCount(QStringLiteral("Orders")), 830);
    }

    void jet3CodePageDecidesTheNames()
    {
        // Read as the old program's code page, the same bytes are another name.
        auto db = OpenAccessFile(dataFile("nwind.mdb"));
        QVERIFY(!db->tables().contains(QStringLiteral("Umsätze")));
        // In code page 1252 ä is the byte E4. GB18030 takes E4 as the first half of a two-byte
        // character and joins it with the t after it (74) into U+92DE, so "Umsätze" with seven
        // characters is read as a name with six.
        QVERIFY(db->tables().contains(QStringLiteral("Ums\u92DEze")));
        // Plain ASCII names are the same in both code pages.
        QVERIFY(db->tables().contains(QStringLiteral("Customers")));
    }

    void aceFileIsRead()
    {
        auto db = OpenAccessFile(dataFile("ASampleDatabase.accdb"));
        QCOMPARE(db->tables(), QStringList{QStringLiteral("Asset Items")});
        const auto rows = allRows(*db, QStringLiteral("Asset Items"));
        QCOMPARE(rows.size(), 65);
        const int acquired = columnOf(*db, QStringLiteral("Asset Items"), QStringLiteral("Acquired"));
        QCOMPARE(db->columns(QStringLiteral("Asset Items")).at(acquired).type, AccessType::DateTime);
        // The date may be missing, but one that is present has to be a valid date.
        for (const auto& row : rows)
            QVERIFY(!row.at(acquired).isValid() || row.at(acquired).toDateTime().isValid());
    }

    void readingStopsWhenAsked()
    {
        // The code page is given with its CP prefix here and as a bare number in another test;
        // both forms are accepted.
        auto db = OpenAccessFile(dataFile("nwind.mdb"), QStringLiteral("CP1252"));
        int seen = 0;
        // The callback answers true for rows 1 and 2 and false for row 3. The count staying at 3
        // shows that no further row is delivered after the refusal.
        db->readRows(QStringLiteral("Orders"), [&seen](const QVariantList&) { return ++seen < 3; });
        QCOMPARE(seen, 3);
        // Asking for the columns of a table that the file does not have is an error, not an empty
        // list.
        QVERIFY_THROWS_EXCEPTION(LumoraError, db->columns(QStringLiteral("tblAttachment")));
    }

    void dateValues_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        // Values count days from this date, with the time of day as the fraction.
        QTest::newRow("day zero") << 0.0 << QStringLiteral("1899-12-30 00:00:00");
        QTest::newRow("noon") << 1.5 << QStringLiteral("1899-12-31 12:00:00");
        // Negative: the whole part is the day, the fraction's absolute value the time.
        QTest::newRow("negative") << -1.25 << QStringLiteral("1899-12-29 06:00:00");
        // The whole part is zero, so this is the same moment as +0.5: noon on day zero.
        QTest::newRow("negative half") << -0.5 << QStringLiteral("1899-12-30 12:00:00");
        // Day 36526 is 2000-01-01. The fraction is a number of seconds divided by the 86400 of a
        // day, which a double cannot hold exactly, so the reader has to round to the second.
        QTest::newRow("seconds") << 36526.0 + (13 * 3600 + 14 * 60 + 15) / 86400.0
                                 << QStringLiteral("2000-01-01 13:14:15");
        // 0.4 seconds round down to the full second.
        QTest::newRow("below half a second")
            << 36526.0 + 0.4 / 86400.0 << QStringLiteral("2000-01-01 00:00:00");
        // 86399.7 seconds round up to 86400, a whole day, so the rounding has to carry into the
        // date.
        QTest::newRow("just before midnight")
            << 36526.0 + 86399.7 / 86400.0 << QStringLiteral("2000-01-02 00:00:00");
        // The highest date; its last second must not be rounded over into the year 10000.
        QTest::newRow("last second") << 2958465.0 + 86399.0 / 86400.0
                                     << QStringLiteral("9999-12-31 23:59:59");
        QTest::newRow("year 100") << -657434.0 << QStringLiteral("0100-01-01 00:00:00");
        QTest::newRow("not a number") << std::nan("") << QString();
    }

    void dateValues()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        const QDateTime got = AccessDateTime(value);
        // An empty expectation stands for a value that is no date at all, such as NaN.
        if (expected.isEmpty()) {
            QVERIFY(!got.isValid());
            return;
        }
        QCOMPARE(got.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), expected);
        QCOMPARE(got.timeSpec(), Qt::LocalTime);
    }

    // A database with no tables of its own is a sound file: the reader lists no table, and
    // naming what is missing is for the caller.
    void databaseWithoutOwnTablesIsRead()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Data.mdb"));
        const QByteArray empty = AccessFileWithoutOwnTables(dataFile("DateTestDatabase.mdb"));
        // An empty result would not be an Access file, and the test would then fail for a reason
        // that has nothing to do with missing tables.
        QVERIFY(!empty.isEmpty());
        QVERIFY(WriteFileBytes(file, empty));
        auto db = OpenAccessFile(file);
        QCOMPARE(db->tables(), QStringList());
    }

    void badFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        const QByteArray jet4 = ReadFileBytes(dataFile("DateTestDatabase.mdb"));
        const QByteArray jet3 = ReadFileBytes(dataFile("nwind.mdb"));
        // The damaged contents below are cut and patched from these two samples, at offsets that
        // need the bytes to be there.
        QVERIFY(!jet4.isEmpty() && !jet3.isEmpty());
        // The header is stored encoded with a stream cipher: XOR into it changes the clear bytes alike.
        const auto xorAt = [](QByteArray bytes, int at, const QByteArray& with) {
            for (int i = 0; i < with.size(); ++i)
                bytes[at + i] = char(bytes.at(at + i) ^ with.at(i));
            return bytes;
        };
        // Two bytes for each character, low byte first. The length is given because the text holds
        // zero bytes, at which a plain C string would end.
        const QByteArray password = QByteArray("s\0e\0c\0r\0e\0t\0", 12);
        QTest::newRow("text file") << QByteArray("Name,Folder\r\na.txt,C:\\\r\n")
                                   << QStringLiteral("不是 Microsoft Access");
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("不是 Microsoft Access");
        QTest::newRow("only the first page") << jet4.left(4096) << QStringLiteral("已损坏");
        // Eight pages of 4096 bytes: more of the file is there than in the row above, but the
        // pages after them are missing.
        QTest::newRow("cut after the catalog") << jet4.left(4096 * 8) << QStringLiteral("已损坏");
        QTest::newRow("jet 4 with a password") << xorAt(jet4, 0x42, password) << QStringLiteral("设有密码");
        // The older format takes the password with one byte for each character.
        QTest::newRow("jet 3 with a password")
            << xorAt(jet3, 0x42, QByteArray("secret")) << QStringLiteral("设有密码");
        QByteArray brokenRow = jet3;
        brokenRow[0x18f91f] = char(63); // a row's end before its start: a negative length
        QTest::newRow("a row with a broken length") << brokenRow << QStringLiteral("已损坏");
        QTest::newRow("encrypted") << xorAt(jet4, 0x3e, QByteArray("\x11\x22\x33\x44"))
                                   << QStringLiteral("已加密");
    }

    void badFilesAreRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Data.mdb"));
        QVERIFY(WriteFileBytes(file, content));
        // The error may come at opening, from the table list or from a single row, so the whole
        // way through the file is inside the try block. A row with a broken length, for example,
        // need not be noticed before the rows are read.
        try {
            auto db = OpenAccessFile(file);
            for (const QString& table : db->tables())
                allRows(*db, table);
            QFAIL("the file was read");
        } catch (const LumoraError& e) {
            // Each row names a characteristic part of the message, which tells the reasons for
            // refusal apart.
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        QCOMPARE(ReadFileBytes(file), content); // only read
    }

    void unknownCodePageIsRefused()
    {
        // A code page name that is not known is refused when the file is opened, before any text
        // is read with it.
        QVERIFY_THROWS_EXCEPTION(LumoraError,
                                 OpenAccessFile(dataFile("nwind.mdb"), QStringLiteral("no-such-charset")));
        // A missing file is reported by the same kind of error.
        QVERIFY_THROWS_EXCEPTION(LumoraError, OpenAccessFile(dataFile("missing.mdb")));
    }
};

QTEST_GUILESS_MAIN(TestAccessReader)
#include "test_accessreader.moc"
