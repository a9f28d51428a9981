#include "LibraryQueries.h"
#include "SqliteText.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"

#include <QtTest>

namespace {

const QStringList kNames{
    QStringLiteral("Ärger.txt"),       QStringLiteral("ärger im Büro.doc"), QStringLiteral("STRASSE.pdf"),
    QStringLiteral("straße.pdf"),      QStringLiteral("第3课教案47.ppt"),   QStringLiteral("课教案.ppt"),
    QStringLiteral("a\"b\"c.txt"),     QStringLiteral("lesson4710.doc"),    QStringLiteral("ΣΊΣΥΦΟΣ.png"),
    QStringLiteral("σίσυφος.png"),     QStringLiteral("\u212Aelvin.txt"),   QStringLiteral("50%_off.txt"),
    QStringLiteral("教案.doc"),        QStringLiteral("x.doc"),
};

// The rows of a search, by stored name, in the order the query gives them.
QStringList found(const QString& text, std::optional<int> kind = std::nullopt)
{
    QStringList names;
    auto rows = LibraryQueries::ItemsByFileName(CurrentDb(), text, kind);
    for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
        names << rows->Fields(QStringLiteral("SaveFileName")).toString();
    return names;
}

// What LIKE "%text%" selects among kNames, worked out without the database.
QStringList expected(const QString& text, std::optional<int> kind = std::nullopt)
{
    QStringList names;
    const QString pattern = FoldCase(QLatin1Char('%') + text + QLatin1Char('%'));
    for (int i = 0; i < kNames.size(); ++i) {
        const int itemKind = 2 + i % 2;
        if ((!kind || *kind == itemKind) && LikeMatch(pattern, FoldCase(kNames.at(i))))
            names << QString::number(i) + QStringLiteral(".dat");
    }
    return names;
}

void addNames(TestLibrary& lib)
{
    for (int i = 0; i < kNames.size(); ++i)
        lib.addItem(2 + i % 2, kNames.at(i), QStringLiteral("/src"), QString::number(i) + QStringLiteral(".dat"));
}

} // namespace

class TestNameSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameRowsAsLike_data()
    {
        QTest::addColumn<QString>("text");
        for (const char* text : {"ärg", "ÄRGER", "rger im", "strasse", "STRAßE", "教案47", "课教案", "教案", "\"b\"",
                                 "a\"b", "son4710", "SON47", "σίσυφ", "ΣΊΣΥΦΟΣ.", "KELVIN", "50%_", "%_o", "0%",
                                 ".pdf", "no such name", "x", "",
                                 // "_" stands for any one character, also in texts the name index serves
                                 "son_7", "课_案", "x_doc", "_rger", "STRA_SE"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }

    void sameRowsAsLike()
    {
        QFETCH(QString, text);
        TestLibrary lib;
        addNames(lib);
        QCOMPARE(found(text), expected(text));
        QCOMPARE(found(text, 3), expected(text, 3));
    }

    void indexFollowsEveryChange()
    {
        TestLibrary lib;
        addNames(lib);
        QCOMPARE(found(QStringLiteral("lesson")), QStringList{QStringLiteral("7.dat")});

        {
            auto row = LibraryQueries::ItemsBySaveFileName(CurrentDb(), QStringLiteral("7.dat"));
            row->setField(QStringLiteral("FileName"), QStringLiteral("Übung 12.doc"));
            row->Update();
        }
        QCOMPARE(found(QStringLiteral("lesson")), QStringList());
        QCOMPARE(found(QStringLiteral("ÜBUNG 1")), QStringList{QStringLiteral("7.dat")});

        QCOMPARE(LibraryQueries::DeleteItemsBySaveFileName(CurrentDb(), QStringLiteral("7.dat")), 1);
        QCOMPARE(found(QStringLiteral("übung")), QStringList());

        lib.addItem(4, QStringLiteral("Neue Übung.avi"), QStringLiteral("/v"), QStringLiteral("new.avi"));
        QCOMPARE(found(QStringLiteral("übung")), QStringList{QStringLiteral("new.avi")});

        // A row the index does not know about is not found by a text of three characters or more:
        // the search really goes through the index (and shorter texts do not).
        CurrentDb().OpenRecordset(QStringLiteral("DELETE FROM tblAttachmentName WHERE rowid = "
                                                 "(SELECT ID FROM tblAttachment WHERE SaveFileName = 'new.avi')"));
        QCOMPARE(found(QStringLiteral("übung")), QStringList());
        QCOMPARE(found(QStringLiteral("üb")), QStringList{QStringLiteral("new.avi")});
    }

    void olderLibraryGetsTheIndexWhenOpened()
    {
        TestLibrary lib;
        addNames(lib);
        for (const char* statement : {"DROP TRIGGER trgAttachmentNameInsert", "DROP TRIGGER trgAttachmentNameUpdate",
                                      "DROP TRIGGER trgAttachmentNameDelete", "DROP TABLE tblAttachmentName"})
            CurrentDb().OpenRecordset(QString::fromLatin1(statement));
        // Without the index the search still answers, reading every row.
        QCOMPARE(found(QStringLiteral("课教案")), expected(QStringLiteral("课教案")));

        SetCurrentDb(std::make_unique<clsCurrentDb>(lib.databaseFile()));
        QCOMPARE(CurrentDb().OpenRecordset(QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'trgAttachmentName%'"))
                     ->RecordCount(),
                 3);
        QCOMPARE(found(QStringLiteral("课教案")), expected(QStringLiteral("课教案")));
        lib.addItem(2, QStringLiteral("新课教案.doc"), QStringLiteral("/n"), QStringLiteral("n.doc"));
        QCOMPARE(found(QStringLiteral("新课教")), QStringList{QStringLiteral("n.doc")});
    }
};

QTEST_GUILESS_MAIN(TestNameSearch)
#include "test_name_search.moc"
