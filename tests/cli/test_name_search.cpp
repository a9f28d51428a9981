#include "LibraryQueries.h"
#include "SqliteText.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"

#include <QRandomGenerator>
#include <QSqlQuery>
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

// The rows of the plain case-folding LIKE, read without any index.
QStringList plainLike(const QString& text, std::optional<int> kind = std::nullopt)
{
    QStringList names;
    if (TestOnServer()) {
        // The server's LIKE knows no case folding of its own: the rows are matched here instead.
        const QString pattern = FoldCase(QLatin1Char('%') + text + QLatin1Char('%'));
        auto all = LibraryQueries::AllItems(CurrentDb());
        for (all->MoveFirst(); !all->isEOF(); all->MoveNext())
            if ((!kind || all->Fields(QStringLiteral("tblFileKind")).toInt() == *kind) &&
                LikeMatch(pattern, FoldCase(all->Fields(QStringLiteral("FileName")).toString())))
                names << all->Fields(QStringLiteral("SaveFileName")).toString();
        return names;
    }
    auto rows = kind ? CurrentDb().OpenRecordset(
                           QStringLiteral("SELECT SaveFileName FROM tblAttachment WHERE FileName LIKE ? AND tblFileKind = ?"),
                           adOpenKeyset, adLockOptimistic, {QLatin1Char('%') + text + QLatin1Char('%'), *kind})
                     : CurrentDb().OpenRecordset(QStringLiteral("SELECT SaveFileName FROM tblAttachment WHERE FileName LIKE ?"),
                                                 adOpenKeyset, adLockOptimistic, {QLatin1Char('%') + text + QLatin1Char('%')});
    for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
        names << rows->Fields(QStringLiteral("SaveFileName")).toString();
    return names;
}

// A text of `length` characters drawn from `alphabet`.
QString randomText(QRandomGenerator& random, const QList<uint>& alphabet, int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&alphabet.at(random.bounded(int(alphabet.size())))), 1);
    return text;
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

    // Names and texts from a small alphabet, so that short texts and wildcards meet many names:
    // letters whose folding leaves ASCII or differs from lowering (ß, the Kelvin sign, final
    // sigma), Chinese characters, both wildcards and the quote of the index's phrase syntax.
    void generatedNamesGiveTheRowsOfPlainLike()
    {
        TestLibrary lib;
        const QString letters = QStringLiteral("aAbBkK\u212AsSßÄäΣσς教案课_%.\"1 ");
        const QList<uint> alphabet = letters.toUcs4();
        QRandomGenerator random(20061125);
        for (int i = 0; i < 400; ++i)
            lib.addItem(2 + i % 2, randomText(random, alphabet, 1 + random.bounded(8)), QStringLiteral("/g"),
                        QString::number(i) + QStringLiteral(".dat"), QStringLiteral("admin"), false);
        QStringList texts{QStringLiteral("_"), QStringLiteral("%"), QStringLiteral("__"), QStringLiteral("a_b"),
                          QStringLiteral("k_s_"), QStringLiteral("%教_"), QStringLiteral("ΣΣ"), QStringLiteral("ss")};
        for (int i = 0; i < 300; ++i)
            texts << randomText(random, alphabet, 1 + random.bounded(4));
        int nonEmpty = 0;
        for (const QString& text : texts) {
            const QStringList expected = plainLike(text);
            QCOMPARE(found(text), expected);
            QCOMPARE(found(text, 3), plainLike(text, 3));
            nonEmpty += expected.isEmpty() ? 0 : 1;
        }
        // The comparison means something only when most texts find rows.
        QVERIFY2(nonEmpty > texts.size() / 2, qPrintable(QString::number(nonEmpty)));
    }

    // Names at the edges of the index of single characters and pairs: characters beyond 16 bits,
    // combining marks, names of one character, capitals whose folded form has fewer bytes or is
    // not their lowercase. Each single character and pair of the folded name finds it, with the
    // rows of plain LIKE.
    void everyPieceOfAnEdgeNameFindsIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("beyond 16 bits") << QStringLiteral("\U00020000\U00020001课.txt");
        QTest::newRow("one character beyond 16 bits") << QStringLiteral("\U0001F4DA");
        QTest::newRow("emoji beside Chinese") << QStringLiteral("\U0001F4DA教案");
        QTest::newRow("combining mark") << QStringLiteral("e\u0301cole.doc");
        QTest::newRow("one ASCII character") << QStringLiteral("Q");
        QTest::newRow("one Chinese character") << QStringLiteral("卷");
        QTest::newRow("capital sharp s") << QStringLiteral("\u1E9E.doc");
        QTest::newRow("dotted capital I") << QStringLiteral("\u0130stanbul");
        QTest::newRow("Kelvin sign") << QStringLiteral("\u212A\u212A.txt");
        QTest::newRow("ASCII capitals") << QStringLiteral("REPORT.DOC");
        QTest::newRow("Chinese and ASCII") << QStringLiteral("第3课Ab.ppt");
    }
    void everyPieceOfAnEdgeNameFindsIt()
    {
        QFETCH(QString, name);
        TestLibrary lib;
        addNames(lib);
        lib.addItem(2, name, QStringLiteral("/e"), QStringLiteral("edge.dat"));
        const QList<uint> points = FoldCase(name).toUcs4();
        for (qsizetype i = 0; i < points.size(); ++i)
            for (qsizetype n = 1; n <= 2 && i + n <= points.size(); ++n) {
                const QString piece = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + i), n);
                const QStringList rows = found(piece);
                QVERIFY2(rows.contains(QStringLiteral("edge.dat")), qPrintable(piece));
                QCOMPARE(rows, plainLike(piece));
            }
    }

    void shortTextsGoThroughTheirIndex()
    {
        TestLibrary lib;
        addNames(lib);
        // A name longer than the index's table of positions, its only 卷 beyond the end of it.
        lib.addItem(2, QString(1100, QLatin1Char('x')) + QStringLiteral("卷.doc"), QStringLiteral("/l"),
                    QStringLiteral("long.doc"));
        QCOMPARE(found(QStringLiteral("卷")), QStringList{QStringLiteral("long.doc")});
        QCOMPARE(found(QStringLiteral("x卷")), QStringList{QStringLiteral("long.doc")});
        QCOMPARE(found(QStringLiteral("教案")), expected(QStringLiteral("教案")));

        // With the index emptied, short texts and the short pieces of wildcard texts find nothing:
        // they are served by it, not by reading every row. (The server has no such table.)
        if (TestOnServer())
            return;
        CurrentDb().OpenRecordset(QStringLiteral("INSERT INTO tblAttachmentGram (tblAttachmentGram) VALUES ('delete-all')"));
        QCOMPARE(found(QStringLiteral("教案")), QStringList());
        QCOMPARE(found(QStringLiteral("x")), QStringList());
        QCOMPARE(found(QStringLiteral("50%_")), QStringList());
        QCOMPARE(found(QStringLiteral("课教案")), expected(QStringLiteral("课教案")));
        // A text without any piece between its wildcards still reads every row.
        QCOMPARE(found(QStringLiteral("_")).size(), kNames.size() + 1);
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

        QCOMPARE(found(QStringLiteral("üb")), QStringList{QStringLiteral("new.avi")});
        QCOMPARE(found(QStringLiteral("g.")), QStringList{QStringLiteral("new.avi")});

        // A row the trigram index does not know about is not found by a text of three characters
        // or more: the search really goes through it (and shorter texts through their own index).
        // The server's index is part of the table itself; its use is seen in the query plan.
        if (TestOnServer())
            return;
        CurrentDb().OpenRecordset(QStringLiteral("DELETE FROM tblAttachmentName WHERE rowid = "
                                                 "(SELECT ID FROM tblAttachment WHERE SaveFileName = 'new.avi')"));
        QCOMPARE(found(QStringLiteral("übung")), QStringList());
        QCOMPARE(found(QStringLiteral("üb")), QStringList{QStringLiteral("new.avi")});

        // Renamed and deleted rows leave the short index as well.
        {
            auto row = LibraryQueries::ItemsBySaveFileName(CurrentDb(), QStringLiteral("new.avi"));
            row->setField(QStringLiteral("FileName"), QStringLiteral("卷.avi"));
            row->Update();
        }
        QCOMPARE(found(QStringLiteral("üb")), QStringList());
        QCOMPARE(found(QStringLiteral("卷")), QStringList{QStringLiteral("new.avi")});
        QCOMPARE(LibraryQueries::DeleteItemsBySaveFileName(CurrentDb(), QStringLiteral("new.avi")), 1);
        QCOMPARE(found(QStringLiteral("卷")), QStringList());
    }

    // On a server the trigram index serves the LIKE of longer texts itself; short texts and the
    // short pieces of wildcard texts have an index of their own, which older libraries get.
    void serverShortTextsHaveTheirIndex()
    {
        if (!TestOnServer())
            QSKIP("about the server's own indexes");
        TestLibrary lib;
        addNames(lib);
        const auto planUsesIt = [] {
            // A statement with its values in it: the server cannot prepare an EXPLAIN.
            QSqlQuery q(CurrentDb().connection());
            q.exec(QStringLiteral("SET enable_seqscan = off"));
            QString text;
            if (q.exec(QStringLiteral("EXPLAIN SELECT * FROM tblAttachment WHERE lumora_grams(FileNameFold) @> "
                                      "ARRAY[lumora_fold('教案')]::text[] AND FileNameFold LIKE lumora_fold('%教案%')")))
                while (q.next())
                    text += q.value(0).toString() + QLatin1Char('\n');
            q.exec(QStringLiteral("SET enable_seqscan = on"));
            return text.contains(QLatin1String("idxattachmentnamegrams"), Qt::CaseInsensitive);
        };
        QVERIFY(planUsesIt());
        QCOMPARE(found(QStringLiteral("教案")), expected(QStringLiteral("教案")));

        CurrentDb().OpenRecordset(QStringLiteral("DROP INDEX idxAttachmentNameGrams"));
        // A library of an earlier version: no index, and no number of its layout.
        CurrentDb().OpenRecordset(QStringLiteral("DELETE FROM tblLibrary WHERE Name = 'SchemaVersion'"));
        QCOMPARE(found(QStringLiteral("教案")), expected(QStringLiteral("教案")));
        SetCurrentDb(std::make_unique<clsCurrentDb>(lib.databaseFile()));
        QVERIFY(planUsesIt());
        QCOMPARE(found(QStringLiteral("x")), expected(QStringLiteral("x")));
        QCOMPARE(found(QStringLiteral("50%_")), expected(QStringLiteral("50%_")));
    }

    void olderLibraryGetsTheIndexWhenOpened()
    {
        FILE_ENGINE_ONLY();
        TestLibrary lib;
        addNames(lib);
        for (const char* statement :
             {"DROP TRIGGER trgAttachmentNameInsert", "DROP TRIGGER trgAttachmentNameUpdate",
              "DROP TRIGGER trgAttachmentNameDelete", "DROP TABLE tblAttachmentName", "DROP TRIGGER trgAttachmentGramInsert",
              "DROP TRIGGER trgAttachmentGramUpdate", "DROP TRIGGER trgAttachmentGramDelete", "DROP TABLE tblAttachmentGram",
              "DROP TABLE tblGramPosition", "PRAGMA user_version = 1"}) // as every earlier version marked its libraries
            CurrentDb().OpenRecordset(QString::fromLatin1(statement));
        // Without the indexes the search still answers, reading every row.
        QCOMPARE(found(QStringLiteral("课教案")), expected(QStringLiteral("课教案")));
        QCOMPARE(found(QStringLiteral("教案")), expected(QStringLiteral("教案")));

        SetCurrentDb(std::make_unique<clsCurrentDb>(lib.databaseFile()));
        for (const char* triggers : {"trgAttachmentName%", "trgAttachmentGram%"})
            QCOMPARE(CurrentDb()
                         .OpenRecordset(QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE ?"), adOpenKeyset,
                                        adLockOptimistic, {QString::fromLatin1(triggers)})
                         ->RecordCount(),
                     3);
        QCOMPARE(found(QStringLiteral("课教案")), expected(QStringLiteral("课教案")));
        QCOMPARE(found(QStringLiteral("教案")), expected(QStringLiteral("教案")));
        QCOMPARE(found(QStringLiteral("%_o")), expected(QStringLiteral("%_o")));
        lib.addItem(2, QStringLiteral("新课教案.doc"), QStringLiteral("/n"), QStringLiteral("n.doc"));
        QCOMPARE(found(QStringLiteral("新课教")), QStringList{QStringLiteral("n.doc")});
        QCOMPARE(found(QStringLiteral("新")), QStringList{QStringLiteral("n.doc")});

        // Opening it again builds nothing twice.
        SetCurrentDb(std::make_unique<clsCurrentDb>(lib.databaseFile()));
        QCOMPARE(found(QStringLiteral("新")), QStringList{QStringLiteral("n.doc")});
    }
};

QTEST_GUILESS_MAIN(TestNameSearch)
#include "test_name_search.moc"
