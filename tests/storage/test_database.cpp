/*
 * Tests the storage layer from locating a library to nested write transactions. Tests of queries
 * and row sets build a TestLibrary and work on CurrentDb(); a second clsCurrentDb on the same
 * database plays another workstation. Tests of ResolveDatabasePath() use a scripted desktop
 * instead, which supplies answers and records the questions asked, and they reset AppState first
 * and last because it is shared by the whole program. Where the two engines need different steps,
 * TestOnServer() decides.
 */
#include "LibraryQueries.h"
#include "Password.h"
#include "ServerLibrary.h"
#include "TestFiles.h"
#include "TestLibrary.h"
#include "WriteTransaction.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"
#include "modIni.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QTemporaryDir>
#include <QSqlQuery>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {
// The question for the library's location, compared in full by the tests that go through
// ResolveDatabasePath().
const QString Prompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");
} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newLibraryHasAdminAndNoItems()
    {
        FILE_ENGINE_ONLY();
        TestLibrary lib;
        QVERIFY(QFileInfo(lib.storeFolder()).isDir());
        // Making the library also sets the folder in which attachments are looked for.
        QCOMPARE(AppState.AttachmentPath, lib.storeFolder());
        auto users = LibraryQueries::AllUsers(CurrentDb());
        QCOMPARE(users->RecordCount(), 1);
        QCOMPARE(users->Fields(QStringLiteral("UserName")).toString(), QStringLiteral("admin"));
        QCOMPARE(users->Fields(QStringLiteral("UserLevel")).toInt(), 1);
        // The stored value is judged by VerifyPassword and not compared with the plain password.
        QVERIFY(VerifyPassword(QStringLiteral("secret"), users->Fields(QStringLiteral("Password"))).match);
        auto items = LibraryQueries::AllItems(CurrentDb());
        QCOMPARE(items->RecordCount(), 0);
        // An empty row set stands at its end and at its beginning at once, so a loop that runs
        // until isEOF() does nothing.
        QVERIFY(items->isEOF());
        QVERIFY(items->isBOF());
        // The library lives beside the program: the settings file is not touched.
        QVERIFY(!QFile::exists(lib.appFolder() + QStringLiteral("UserDefault.ini")));
    }

    void createLibraryNeverOverwrites()
    {
        FILE_ENGINE_ONLY();
        TestLibrary lib;
        // This item is the evidence: a library made anew over the old one would have none.
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        QVERIFY_THROWS_EXCEPTION(LumoraError, CreateLibrary(lib.appFolder(), QStringLiteral("x")));
        QCOMPARE(LibraryQueries::AllItems(CurrentDb())->RecordCount(), 1);
    }

    void statementTrimmedAndSemicolonsRemoved()
    {
        TestLibrary lib;
        // Blanks at both ends and the semicolon go, while the value for the question mark is still
        // bound as a parameter.
        auto rs = CurrentDb().OpenRecordset(QStringLiteral("  SELECT * FROM tblUser WHERE UserName = ?;  "), adOpenKeyset,
                                            adLockOptimistic, {QStringLiteral("admin")});
        QCOMPARE(rs->RecordCount(), 1);
    }

    void engineErrorsReachTheCaller()
    {
        TestLibrary lib;
        try {
            CurrentDb().OpenRecordset(QStringLiteral("SELECT * FROM tblMissing"));
            QFAIL("no error");
        } catch (const LumoraError& e) {
            // The engine's own message names the table, so it must come through and not be
            // replaced by a general text.
            QVERIFY2(e.message().contains(QStringLiteral("tblMissing")), qPrintable(e.message()));
        }
    }

    void textComparisonIgnoresCaseBeyondAscii_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("equal");
        QTest::newRow("ascii") << "Report.DOC" << "report.doc" << true;
        QTest::newRow("latin accents") << "École.txt" << "éCOLE.TXT" << true;
        QTest::newRow("umlaut") << "ÄÖÜ" << "äöü" << true;
        QTest::newRow("cyrillic") << "Привет" << "пРИВЕТ" << true;
        QTest::newRow("chinese") << "教案" << "教案" << true;
        QTest::newRow("different") << "a.doc" << "b.txt" << false;
        // Short names, wildcard characters and quotes, which the name indexes treat apart.
        QTest::newRow("one letter") << "A" << "a" << true;
        QTest::newRow("two characters") << "课件" << "课件" << true;
        QTest::newRow("a pair") << "Ab" << "aB" << true;
        QTest::newRow("wildcard characters") << "50%_x" << "50%_X" << true;
        // The duplicate check compares whole names, so the underscore stands for itself here,
        // unlike in the searches by folder and by part of a name.
        QTest::newRow("underscore is no wildcard") << "a_c" << "abc" << false;
        QTest::newRow("quote") << "a\"b" << "A\"B" << true;
        // The stored name is the beginning of the typed one, which is not enough for a match.
        QTest::newRow("longer typed name") << "教案" << "教案.doc" << false;
    }
    void textComparisonIgnoresCaseBeyondAscii()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, equal);
        TestLibrary lib;
        // Folder and user are the same in each row of the table, so the file name alone decides
        // the result.
        lib.addItem(2, stored, QStringLiteral("/教案"), QStringLiteral("1.txt"), QStringLiteral("张三"));
        QCOMPARE(LibraryQueries::Duplicates(CurrentDb(), QStringLiteral("张三"), typed, QStringLiteral("/教案"))->RecordCount(),
                 equal ? 1 : 0);
        // Looks for the second and third character of the typed name: "report.doc" gives "ep",
        // which is found in "Report.DOC". A one-letter name leaves an empty fragment, and that
        // finds the item too.
        QCOMPARE(LibraryQueries::ItemsByFileName(CurrentDb(), typed.mid(1, 2), std::nullopt)->RecordCount(), equal ? 1 : 0);

        // A larger library: the duplicate check takes its candidates from the name indexes.
        CurrentDb().OpenRecordset(QStringLiteral("INSERT INTO tblAttachment (ID, tblFileKind, FileName, FolderName, "
                                                 "SaveFileName, CurrentUser) VALUES (100000, 2, 'x', '/x', 'x.txt', 'x')"));
        // A single row with the ID 100000 is enough to stand for a large library. The answer has
        // to be the one given before that row was added.
        QCOMPARE(LibraryQueries::Duplicates(CurrentDb(), QStringLiteral("张三"), typed, QStringLiteral("/教案"))->RecordCount(),
                 equal ? 1 : 0);
    }

    // One rule of letter case on both engines: simple Unicode case folding, character by character.
    void foldingIsTheSameOnEveryEngine_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("equal");
        // Simple folding maps one character to one character. Full folding would turn ß into ss
        // and make these two equal.
        QTest::newRow("sharp s is not ss") << u"Straße.txt"_qs << u"STRASSE.TXT"_qs << false;
        // U+1E9E folds to ß, a single character, so this pair does match.
        QTest::newRow("capital sharp s") << u"Straße.txt"_qs << u"STRA\u1E9EE.TXT"_qs << true;
        // U+0130 has no simple folding outside the Turkic rules and stays different from i.
        QTest::newRow("dotted capital I") << u"\u0130stanbul.doc"_qs << u"istanbul.doc"_qs << false;
        QTest::newRow("dotless i") << u"Istanbul.doc"_qs << u"\u0131stanbul.doc"_qs << false;
        // The final form ς and the capital Σ both fold to σ.
        QTest::newRow("final sigma") << u"\u03A3\u039F\u03A6\u039F\u03A3.txt"_qs << u"\u03C3\u03BF\u03C6\u03BF\u03C2.txt"_qs << true;
        QTest::newRow("full-width") << u"\uFF21\uFF22\uFF23.txt"_qs << u"\uFF41\uFF42\uFF43.TXT"_qs << true;
        QTest::newRow("full-width is not ASCII") << u"\uFF21\uFF22\uFF23.txt"_qs << u"abc.txt"_qs << false;
        // The Kelvin sign U+212A folds to the ordinary letter k, from outside ASCII into it.
        QTest::newRow("kelvin sign") << u"\u212Aelvin.txt"_qs << u"kelvin.TXT"_qs << true;
        // The titlecase and the capital form both fold to the small digraph U+01C6.
        QTest::newRow("titlecase digraph") << u"\u01C5ep.txt"_qs << u"\u01C4EP.txt"_qs << true;
        // Held as two surrogates in a QString, so folding has to work on whole code points and not
        // on single 16-bit units.
        QTest::newRow("beyond the BMP") << u"\U00010400x.txt"_qs << u"\U00010428X.TXT"_qs << true;
        QTest::newRow("backslash is a character") << u"a\\b.txt"_qs << u"A\\B.TXT"_qs << true;
        // If the backslash were an escape in a search pattern, the typed text would mean "a_b.txt"
        // and match.
        QTest::newRow("backslash does not escape") << u"a_b.txt"_qs << u"a\\_b.txt"_qs << false;
    }
    void foldingIsTheSameOnEveryEngine()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, equal);
        TestLibrary lib;
        // The same text serves as file name, folder and user of the item, and below as a user's
        // own name, so one typed text tries five queries with one rule.
        lib.addItem(2, stored, stored, QStringLiteral("1.txt"), stored);
        lib.addUser(stored, QStringLiteral("pw"), 3);
        QCOMPARE(LibraryQueries::Duplicates(CurrentDb(), typed, typed, typed)->RecordCount(), equal ? 1 : 0);
        QCOMPARE(LibraryQueries::ItemsByFileName(CurrentDb(), typed, std::nullopt)->RecordCount(), equal ? 1 : 0);
        QCOMPARE(LibraryQueries::ItemsByUser(CurrentDb(), typed)->RecordCount(), equal ? 1 : 0);
        QCOMPARE(LibraryQueries::ItemsInFolder(CurrentDb(), typed, 2)->RecordCount(), equal ? 1 : 0);
        QCOMPARE(LibraryQueries::UsersByName(CurrentDb(), typed)->RecordCount(), equal ? 1 : 0);
    }

    void likeKeepsWildcards()
    {
        // The searches by folder and by part of a file name keep % and _ as wildcards. A typed
        // name therefore can find more than its literal text, and callers that need an exact match
        // cannot use them.
        TestLibrary lib;
        lib.addItem(3, QStringLiteral("a_b.png"), QStringLiteral("/x/课件_1"), QStringLiteral("1.png"));
        lib.addItem(3, QStringLiteral("a%b.png"), QStringLiteral("/x/课件X1"), QStringLiteral("2.png"));
        lib.addItem(3, QStringLiteral("'quoted\".png"), QStringLiteral("/y"), QStringLiteral("3.png"));
        // The underscore stands for any one character, so the folder with an X in that place is
        // found too.
        QCOMPARE(LibraryQueries::ItemsInFolder(CurrentDb(), QStringLiteral("/x/课件_1"), 3)->RecordCount(), 2);
        QCOMPARE(LibraryQueries::ItemsInFolder(CurrentDb(), QStringLiteral("%"), 3)->RecordCount(), 3);
        // The pattern fits all folders, but the items are of kind 3; the kind is checked as well.
        QCOMPARE(LibraryQueries::ItemsInFolder(CurrentDb(), QStringLiteral("%"), 2)->RecordCount(), 0);
        QCOMPARE(LibraryQueries::ItemsByFileName(CurrentDb(), QStringLiteral("_"), 3)->RecordCount(), 3);
        // Both quotes are part of the searched text and must not end the string in the statement.
        QCOMPARE(LibraryQueries::ItemsByFileName(CurrentDb(), QStringLiteral("'quoted\""), std::nullopt)->RecordCount(), 1);
        // Finds a_b.png and a%b.png, because the percent sign takes whatever stands between the
        // two letters.
        QCOMPARE(LibraryQueries::ItemsByFileName(CurrentDb(), QStringLiteral("A%B"), std::nullopt)->RecordCount(), 2);
    }

    void storedNamesCompareExactly()
    {
        TestLibrary lib;
        // The two stored names differ only in the case of the extension. On a file system that
        // tells case apart these are two files, so removing one must not remove the entry of the
        // other.
        lib.addItem(6, QStringLiteral("a.doc"), QStringLiteral("/x"), QStringLiteral("2006030714050939.doc"));
        lib.addItem(6, QStringLiteral("b.DOC"), QStringLiteral("/x"), QStringLiteral("2006030714050939.DOC"));
        QCOMPARE(LibraryQueries::DeleteItemsBySaveFileName(CurrentDb(), QStringLiteral("2006030714050939.DOC")), 1);
        auto left = LibraryQueries::AllItems(CurrentDb());
        QCOMPARE(left->RecordCount(), 1);
        QCOMPARE(left->Fields(QStringLiteral("FileName")).toString(), QStringLiteral("a.doc"));
    }

    // A streamed read gives the rows of the same query fetched whole, with the same columns
    // (a server's helper columns left out), and fails as a fetch does.
    void streamedReadGivesTheRowsOfTheWholeFetch()
    {
        TestLibrary lib;
        lib.addItem(3, QStringLiteral("Ärger.png"), QStringLiteral("/x"), QStringLiteral("1.png"));
        lib.addItem(3, QStringLiteral("ärger 2.png"), QStringLiteral("/y"), QStringLiteral("2.png"));
        lib.addItem(2, QStringLiteral("other.txt"), QStringLiteral("/x"), QStringLiteral("3.txt"));
        clsCurrentDb& db = CurrentDb();
        // Both helpers write a row as "SaveFileName|FileName", so the lists can be compared
        // directly, order included.
        const auto rowsOf = [](RecordsetPtr rs) {
            QStringList rows;
            for (; !rs->isEOF(); rs->MoveNext())
                rows << rs->Fields(QStringLiteral("SaveFileName")).toString() + QLatin1Char('|') +
                            rs->Fields(QStringLiteral("FileName")).toString();
            return rows;
        };
        const auto streamed = [&db](const RowQuery& query) {
            QStringList rows;
            QStringList columns;
            // A check that fails in here leaves the callback only, not the test function; the test
            // is still counted as failed.
            db.ReadRows(query, [&](const RowView& row) {
                // Names compare without letter case, as in a row set.
                rows << row.Fields(QStringLiteral("savefilename")).toString() + QLatin1Char('|') +
                            row.Fields(QStringLiteral("FILENAME")).toString();
                // The helper column with the folded name is kept from the caller: asking for it by
                // name is an error, and asking for its number gives -1.
                QVERIFY_THROWS_EXCEPTION(LumoraError, row.Fields(QStringLiteral("FileNameFold")));
                // The same values by column number, as long reads take them.
                QCOMPARE(row.at(row.column(QStringLiteral("filename"))), row.Fields(QStringLiteral("FileName")));
                QCOMPARE(row.column(QStringLiteral("FileNameFold")), -1);
            });
            return rows;
        };
        const QStringList all = streamed(LibraryQueries::AllItemsQuery());
        QCOMPARE(all.size(), 3);
        QCOMPARE(all, rowsOf(LibraryQueries::AllItems(db)));
        const QStringList byName = streamed(LibraryQueries::ItemsByFileNameQuery(db, QStringLiteral("ÄRGER"), 3));
        // Ärger and ärger both match, so the streamed query folds case beyond ASCII like the
        // fetched one.
        QCOMPARE(byName.size(), 2);
        QCOMPARE(byName, rowsOf(LibraryQueries::ItemsByFileName(db, QStringLiteral("ÄRGER"), 3)));
        // Folder /x also holds an item of kind 3, which must be left out.
        QCOMPARE(streamed(LibraryQueries::ItemsInFolderQuery(db, QStringLiteral("/x"), 2)),
                 QStringList{QStringLiteral("3.txt|other.txt")});
        try {
            // The callback fails the test if it is called: the error has to come before any row is
            // delivered.
            db.ReadRows({QStringLiteral("SELECT * FROM tblMissing"), {}}, [](const RowView&) { QFAIL("a row"); });
            QFAIL("no error");
        } catch (const LumoraError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("tblMissing")), qPrintable(e.message()));
        }
    }

    void folderListGroupsByFolder()
    {
        TestLibrary lib;
        lib.addItem(3, QStringLiteral("a.png"), QStringLiteral("/x"), QStringLiteral("1.png"));
        lib.addItem(3, QStringLiteral("b.png"), QStringLiteral("/x"), QStringLiteral("2.png"));
        lib.addItem(3, QStringLiteral("c.png"), QStringLiteral("/y"), QStringLiteral("3.png"));
        lib.addItem(2, QStringLiteral("d.txt"), QStringLiteral("/z"), QStringLiteral("4.txt"));
        // Two items share /x, which must be listed once, and /z holds an item of another kind.
        auto folders = LibraryQueries::FoldersOfKind(CurrentDb(), 3);
        QStringList names;
        for (; !folders->isEOF(); folders->MoveNext())
            names << folders->Fields(QStringLiteral("FolderName")).toString();
        // The query's order is not part of this test, so the names are sorted before they are
        // compared.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("/x"), QStringLiteral("/y")}));
    }

    void addedRowGetsLocalDateDefault()
    {
        TestLibrary lib;
        // Finds nothing, but an empty row set still knows its columns and can take a new row.
        auto rs = LibraryQueries::Duplicates(CurrentDb(), QStringLiteral("u"), QStringLiteral("f"), QStringLiteral("/d"));
        QCOMPARE(rs->RecordCount(), 0);
        // Two seconds are allowed on either side, so that a time stored in whole seconds is not
        // taken for one before the start.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        rs->AddNew();
        rs->setField(QStringLiteral("FileName"), QStringLiteral("f"));
        rs->setField(QStringLiteral("CurrentUser"), QStringLiteral("u"));
        rs->setField(QStringLiteral("FolderName"), QStringLiteral("/d"));
        rs->Update();
        // The date was not set above, so the default has to be in the row set after Update()
        // without a new query. In most time zones a default in UTC would fall outside the limits
        // checked next.
        const QDateTime stored = rs->Fields(QStringLiteral("Date")).toDateTime();
        QVERIFY2(stored >= before && stored <= QDateTime::currentDateTime().addSecs(2),
                 qPrintable(rs->Fields(QStringLiteral("Date")).toString()));
        QCOMPARE(LibraryQueries::Duplicates(CurrentDb(), QStringLiteral("U"), QStringLiteral("F"), QStringLiteral("/d"))->RecordCount(), 1);
    }

    void optimisticLockingAcrossConnections()
    {
        TestLibrary lib;
        // A second connection to the same library, as another workstation would hold it.
        clsCurrentDb other(lib.databaseFile());
        // Both row sets are read before either is saved, so mine holds the old state when theirs
        // is written.
        auto mine = LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("admin"));
        auto theirs = LibraryQueries::UsersByName(other, QStringLiteral("admin"));
        theirs->setField(QStringLiteral("UserLevel"), 2);
        theirs->Update();
        // A different column from the one changed by the other connection: the check covers the
        // row and not just the column being saved.
        mine->setField(QStringLiteral("UserID"), 7);
        QVERIFY_THROWS_EXCEPTION(RowChangedError, mine->Update());
        // The other connection's change stands; ours was not written.
        auto fresh = LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("admin"));
        // The refused save must leave nothing behind: the level is the other connection's, and
        // UserID still has its first value.
        QCOMPARE(fresh->Fields(QStringLiteral("UserLevel")).toInt(), 2);
        QCOMPARE(fresh->Fields(QStringLiteral("UserID")).toInt(), 1);
        // A row read after the change saves.
        fresh->setField(QStringLiteral("UserLevel"), 1);
        fresh->Update();
        // Deleting a row that another connection deleted fails too.
        auto again = LibraryQueries::UsersByName(other, QStringLiteral("admin"));
        fresh->Delete();
        QVERIFY_THROWS_EXCEPTION(RowChangedError, again->Delete());
    }

    // A row set kept after its connection has gone refuses to save, and a save inside a step that
    // is rolled back is rolled back with it.
    void rowSetSavesThroughItsConnection()
    {
        TestLibrary lib;
        {
            // Not committed, so leaving the block rolls the step back, including the save made by
            // the row set.
            WriteTransaction step(CurrentDb());
            auto rows = LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("admin"));
            rows->setField(QStringLiteral("UserLevel"), 3);
            rows->Update();
            // Inside the step its own connection already sees the new level; after the block the
            // old value 1 is back.
            QCOMPARE(LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("admin"))->Fields(QStringLiteral("UserLevel")).toInt(), 3);
        }
        QCOMPARE(LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("admin"))->Fields(QStringLiteral("UserLevel")).toInt(), 1);

        // Declared outside the block so that the row set outlives the connection it came from.
        RecordsetPtr kept;
        {
            clsCurrentDb other(lib.databaseFile());
            kept = LibraryQueries::UsersByName(other, QStringLiteral("admin"));
        }
        kept->setField(QStringLiteral("UserLevel"), 2);
        try {
            kept->Update();
            QFAIL("no error");
        } catch (const LumoraError& e) {
            // The message is compared in full, to show that the missing connection is the reason
            // and not a changed row.
            QCOMPARE(e.message(), QStringLiteral("资料库连接没有打开。"));
        }
        QCOMPARE(LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("admin"))->Fields(QStringLiteral("UserLevel")).toInt(), 1);
    }

    // Rows from older libraries hold Null columns; the check that the row is unchanged must
    // compare them as Null, and still see a change another connection made to one of them.
    void saveRowWithNullColumns()
    {
        TestLibrary lib;
        // Plain SQL, because it can leave columns Null as older libraries do.
        QSqlQuery q(CurrentDb().connection());
        QVERIFY(q.exec(QStringLiteral("INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName,"
                                      " CurrentUser) VALUES (2, 'a.doc', NULL, 'a.doc', NULL)")));
        auto row = LibraryQueries::ItemsBySaveFileName(CurrentDb(), QStringLiteral("a.doc"));
        QCOMPARE(row->RecordCount(), 1);
        row->setField(QStringLiteral("SaveFileName"), QStringLiteral("b.doc"));
        // In SQL a comparison with = is never true for Null. A check built that way would find no
        // unchanged row and refuse this save.
        row->Update();
        auto saved = LibraryQueries::ItemsBySaveFileName(CurrentDb(), QStringLiteral("b.doc"));
        QCOMPARE(saved->RecordCount(), 1);
        // The Null must survive the save and not come back as an empty text.
        QVERIFY(saved->Fields(QStringLiteral("FolderName")).isNull());

        clsCurrentDb other(lib.databaseFile());
        auto theirs = LibraryQueries::ItemsBySaveFileName(other, QStringLiteral("b.doc"));
        // From now on the row set saved holds Null where the library has a text, a difference that
        // its next Update() has to notice.
        theirs->setField(QStringLiteral("FolderName"), QStringLiteral("/p"));
        theirs->Update();
        saved->setField(QStringLiteral("SaveFileName"), QStringLiteral("c.doc"));
        QVERIFY_THROWS_EXCEPTION(LumoraError, saved->Update());
        // Still found under the old name, so the refused save wrote nothing.
        QCOMPARE(LibraryQueries::ItemsBySaveFileName(CurrentDb(), QStringLiteral("b.doc"))->RecordCount(), 1);
    }

    void filterAndClone()
    {
        TestLibrary lib;
        lib.addUser(QStringLiteral("Zoë"), QStringLiteral("p"), 3);
        auto users = LibraryQueries::AllUsers(CurrentDb());
        // The filter ignores case beyond ASCII, like the queries.
        users->setFilter(QStringLiteral("UserName"), QStringLiteral("ZOË"));
        QCOMPARE(users->RecordCount(), 1);
        // A clone starts without the filter and shows both users.
        auto clone = users->Clone();
        QCOMPARE(clone->RecordCount(), 2);
        // A row deleted through one is gone from the other, which reads on from the rows left.
        lib.addUser(QStringLiteral("third"), QStringLiteral("p"), 3);
        auto all = LibraryQueries::AllUsers(CurrentDb());
        auto other = all->Clone();
        // Positions count from 0, so 2 is the last of the three users.
        other->setPosition(2);
        QCOMPARE(other->Fields(QStringLiteral("UserName")).toString(), QStringLiteral("third"));
        all->MoveFirst();
        // Removes admin, the first row. The clone stood on the last row, whose position no longer
        // exists after this.
        all->Delete();
        QCOMPARE(all->RecordCount(), 2);
        QCOMPARE(other->RecordCount(), 2);
        QStringList seen;
        for (other->MoveFirst(); !other->isEOF(); other->MoveNext())
            seen << other->Fields(QStringLiteral("UserName")).toString();
        QCOMPARE(seen, (QStringList{QStringLiteral("Zoë"), QStringLiteral("third")}));
        // After the deletion two rows are left at positions 0 and 1.
        QCOMPARE(other->value(1, QStringLiteral("UserName")).toString(), QStringLiteral("third"));
        // A position past the end gives Null and no error.
        QVERIFY(other->value(2, QStringLiteral("UserName")).isNull());
        // A closed row set can still be asked for its count, which is then 0.
        users->Close();
        QVERIFY(!users->isOpen());
        QCOMPARE(users->RecordCount(), 0);
    }

    void accessDatabaseIsRefusedWithAClearMessage()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Data.mdb"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The lengths are given because the content holds zero bytes. The signature at the start
        // is all that makes this an Access file.
        f.write(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(200, '\0'));
        f.close();
        QVERIFY(IsAccessDatabase(file));
        // Construction does not throw; the connection stays closed, and the reason is given at the
        // first query.
        clsCurrentDb db(file);
        QVERIFY(!db.isOpen());
        try {
            db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser"));
            QFAIL("no error");
        } catch (const LumoraError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("转换")), qPrintable(e.message()));
        }
    }

    void notADatabaseFailsAtFirstQuery()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Data.mdb"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Neither a library nor an Access file, as the content is one repeated letter.
        f.write(QByteArray(4096, 'z'));
        f.close();
        // Opening does not throw here either, so a caller learns of the bad file from its first
        // query.
        clsCurrentDb db(file);
        QVERIFY_THROWS_EXCEPTION(LumoraError, db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser")));
    }

    void storeFolderIsMadeOnceAndKept()
    {
        QTemporaryDir dir;
        ScopedScriptedDesktop seam;
        ResetAppState();
        seam->appPath = dir.path() + QLatin1Char('/');
        CreateLibrary(dir.path(), QStringLiteral("x"));
        const QString store = dir.filePath(QStringLiteral("Attachment"));
        QFile kept(store + QStringLiteral("/kept.txt"));
        // Put into the store folder to show that a second look for the library does not empty or
        // remake the folder.
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        QCOMPARE(ResolveDatabasePath(), dir.filePath(QStringLiteral("Data.mdb")));
        QVERIFY(QFile::exists(kept.fileName()));

        // A plain file where the store folder belongs is no store folder.
        QVERIFY(QDir(store).removeRecursively());
        QFile blocker(store);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        try {
            ResolveDatabasePath();
            QFAIL("no error");
        } catch (const LumoraError& e) {
            // The reason is taken from strerror, so the expectation follows the wording of the
            // system the test runs on.
            QCOMPARE(e.message(), QStringLiteral("无法创建附件库文件夹 %1/: %2")
                                      .arg(store, QString::fromLocal8Bit(std::strerror(EEXIST))));
        }
        // Neither the good case nor the failure may put a question to the user.
        QVERIFY(seam->questions.isEmpty());
        ResetAppState();
    }

    // A setting that names some other file (a system file, a document) makes nothing beside it,
    // and the library is refused at its first use with a message that says why.
    void fileThatIsNoLibraryGetsNothingBesideIt_data()
    {
        QTest::addColumn<QByteArray>("content");
        // A function and not a text, because the message depends on the file's path, which is not
        // known before the test makes its folder.
        QTest::addColumn<std::function<QString(const QString&)>>("refusal");
        QTest::newRow("text") << QByteArray("root:x:0:0:root:/root:/bin/bash\n")
                              << std::function<QString(const QString&)>(NotALibraryMessage);
        QTest::newRow("Access") << QByteArray("\0\x01\0\0Standard Jet DB\0", 20)
                                << std::function<QString(const QString&)>(AccessLibraryRefusal);
        // An empty file gets a message of its own, different from that for foreign content.
        QTest::newRow("empty") << QByteArray() << std::function<QString(const QString&)>(UnfinishedLibraryMessage);
    }
    void fileThatIsNoLibraryGetsNothingBesideIt()
    {
        QFETCH(QByteArray, content);
        QFETCH(std::function<QString(const QString&)>, refusal);
        QTemporaryDir dir;
        ScopedScriptedDesktop seam;
        ResetAppState();
        // Program and file lie in separate folders, so whatever is made beside the file shows up
        // in a listing of its folder.
        QDir(dir.path()).mkpath(QStringLiteral("app"));
        QDir(dir.path()).mkpath(QStringLiteral("etc"));
        seam->appPath = dir.filePath(QStringLiteral("app")) + QLatin1Char('/');
        const QString file = dir.filePath(QStringLiteral("etc/passwd"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        WriteIniValue(QStringLiteral("DataBaseFilePath"), file);
        // The configured location is taken as it stands; that the file is no library comes out at
        // the first query.
        QCOMPARE(ResolveDatabasePath(), file);
        // Hidden entries are listed too, so neither a store folder nor a lock or journal file
        // could go unnoticed.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("etc"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({QStringLiteral("passwd")}));
        clsCurrentDb db(file);
        try {
            db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser"));
            QFAIL("no error");
        } catch (const LumoraError& e) {
            QCOMPARE(e.message(), refusal(file));
        }
        // The failed query must not have written to the file.
        QCOMPARE(ReadFileBytes(file), content);
        ResetAppState();
    }

    void typedRelativeLocationIsKeptWhole()
    {
        QTemporaryDir dir;
        ScopedScriptedDesktop seam;
        ResetAppState();
        QDir(dir.path()).mkpath(QStringLiteral("app"));
        seam->appPath = dir.filePath(QStringLiteral("app")) + QLatin1Char('/');
        CreateLibrary(dir.filePath(QStringLiteral("share")), QStringLiteral("x"));
        const QString before = QDir::currentPath();
        // The typed location is relative, and the current folder is not the program's folder, so
        // the two ways of completing it give different results.
        QVERIFY(QDir::setCurrent(dir.path()));
        seam->inputAnswers << QStringLiteral("share/Data.mdb");
        const QString resolved = ResolveDatabasePath();
        // Set back before the checks, since a failing check leaves the function and the tests
        // after it would run in a removed folder.
        QDir::setCurrent(before);
        const QString db = QFileInfo(dir.filePath(QStringLiteral("share/Data.mdb"))).absoluteFilePath();
        QCOMPARE(resolved, db);
        // The whole path is saved, so a later start from another folder finds the same library.
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), db);
        QCOMPARE(AppState.AttachmentPath, QFileInfo(dir.filePath(QStringLiteral("share"))).absoluteFilePath() +
                                              QStringLiteral("/Attachment/"));
        ResetAppState();
    }

    void resolveAsksUntilAnExistingFile()
    {
        QTemporaryDir dir;
        ScopedScriptedDesktop seam;
        ResetAppState();
        QDir(dir.path()).mkpath(QStringLiteral("app"));
        QDir(dir.path()).mkpath(QStringLiteral("share"));
        seam->appPath = dir.filePath(QStringLiteral("app")) + QLatin1Char('/');
        const QString db = dir.filePath(QStringLiteral("share/Data.mdb"));
        CreateLibrary(dir.filePath(QStringLiteral("share")), QStringLiteral("x"));
        // Removed so that the test can show the store folder being made again once the library is
        // found.
        QDir(dir.filePath(QStringLiteral("share/Attachment"))).removeRecursively();
        const QString wrong = dir.filePath(QStringLiteral("nowhere.mdb"));
        // The first answer names a missing file. The second is right but has blanks around it,
        // which must be removed.
        seam->inputAnswers << wrong << QStringLiteral("  ") + db + QStringLiteral("  ");

        QCOMPARE(ResolveDatabasePath(), db);
        // Every refused location is named with its reason, and the box shows it again.
        QCOMPARE(seam->questions.size(), 3);
        QCOMPARE(seam->questions.at(0).kind, QStringLiteral("input"));
        QCOMPARE(seam->questions.at(0).text, Prompt);
        QCOMPARE(seam->questions.at(0).title, QStringLiteral("Lumora-") + EditionTag());
        QCOMPARE(seam->questions.at(0).defaultText, ExampleDatabaseLocation());
        QCOMPARE(seam->questions.at(1).text, QStringLiteral("找不到资料库文件 %1。").arg(wrong));
        QCOMPARE(seam->questions.at(2).text, Prompt);
        // The refused text is offered again, so that the user can correct it instead of typing it
        // anew.
        QCOMPARE(seam->questions.at(2).defaultText, wrong);
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), db);
        QCOMPARE(AppState.AttachmentPath, dir.filePath(QStringLiteral("share/Attachment/")));
        QVERIFY(QFileInfo(AppState.AttachmentPath).isDir());

        // A second call asks nothing.
        QCOMPARE(ResolveDatabasePath(), db);
        // The count is unchanged, as the saved setting was enough.
        QCOMPARE(seam->questions.size(), 3);

        // An empty answer ends the program.
        WriteIniValue(QStringLiteral("DataBaseFilePath"), QString());
        // The setting was emptied before, so the question comes up again and gets no answer.
        seam->inputAnswers << QString();
        QCOMPARE(ResolveDatabasePath(), QString());
        QCOMPARE(seam->exitCodes, QList<int>{0});
        ResetAppState();
    }

    // A configured library that cannot be reached (the share is not mounted) is named with the
    // reason; the user tries again until it is back, and no new library is offered.
    void unreachableLibraryIsTriedAgain()
    {
        QTemporaryDir dir;
        ScopedScriptedDesktop seam;
        ResetAppState();
        QDir(dir.path()).mkpath(QStringLiteral("app"));
        seam->appPath = dir.filePath(QStringLiteral("app")) + QLatin1Char('/');
        // An offer is set up on purpose: the checks below show that its button does not take the
        // place of the one for trying again.
        SetNewLibraryOffer([] { return QString(); });
        const QString share = dir.filePath(QStringLiteral("share"));
        const QString db = share + QStringLiteral("/Data.mdb");
        WriteIniValue(QStringLiteral("DataBaseFilePath"), db);
        // The first press finds the library still missing, the second finds it back.
        seam->inputAnswers << ScriptedDesktop::PressExtraButton << ScriptedDesktop::PressExtraButton;
        // The share comes back while the second question is open.
        seam->whileOpen = [&](const ScriptedDesktop::Question&) {
            // A question is already recorded when this runs, so a count of 2 means that the second
            // one is open. The library is made before the answer is given, and the next attempt
            // succeeds.
            if (seam->questions.size() == 2 && !QFileInfo::exists(db))
                CreateLibrary(share, QStringLiteral("x"));
        };

        QCOMPARE(ResolveDatabasePath(), db);
        // The offer is shared by the whole program and would otherwise reach the tests that
        // follow.
        SetNewLibraryOffer(nullptr);
        QCOMPARE(seam->questions.size(), 2);
        for (const auto& q : seam->questions) {
            QCOMPARE(q.text, QStringLiteral("资料库 %1现在无法使用: 找不到文件夹 %2,共享文件夹可能没有连接。\r\n")
                                 .arg(db, share) +
                                 Prompt);
            QCOMPARE(q.button, QStringLiteral("重试(&R)"));
        }
        // The setting still names the same place: trying again does not change it.
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), db);
        QVERIFY(seam->exitCodes.isEmpty());
        ResetAppState();
    }

    // A typed location is tried before it is saved: a folder stands for the Data.mdb it holds,
    // a folder without one and a server that does not answer are refused with the reason.
    void typedLocationIsTriedFirst()
    {
        QTemporaryDir dir;
        ScopedScriptedDesktop seam;
        ResetAppState();
        QDir(dir.path()).mkpath(QStringLiteral("app"));
        QDir(dir.path()).mkpath(QStringLiteral("empty"));
        seam->appPath = dir.filePath(QStringLiteral("app")) + QLatin1Char('/');
        const QString share = dir.filePath(QStringLiteral("share"));
        CreateLibrary(share, QStringLiteral("x"));
        // Configured, but gone: the user types other places instead of trying again.
        WriteIniValue(QStringLiteral("DataBaseFilePath"), dir.filePath(QStringLiteral("old/Data.mdb")));
        // Port 1 on the local machine, where normally nothing listens, so the refusal comes at
        // once and needs no network.
        const QString server = QStringLiteral("postgresql://127.0.0.1:1/lumora");
        const QString empty = dir.filePath(QStringLiteral("empty"));
        // Three answers make five questions: the server is refused with a message, the empty
        // folder with another, and the third answer is accepted.
        seam->inputAnswers << server << empty << share;

        QCOMPARE(ResolveDatabasePath(), share + QStringLiteral("/Data.mdb"));
        // The folder was typed, but the file inside it is what is saved.
        QCOMPARE(ReadIniValue(QStringLiteral("DataBaseFilePath")), share + QStringLiteral("/Data.mdb"));
        QCOMPARE(seam->questions.size(), 5);
        QCOMPARE(seam->questions.at(0).button, QStringLiteral("重试(&R)"));
        QCOMPARE(seam->questions.at(1).kind, QStringLiteral("message"));
        QVERIFY2(seam->questions.at(1).text.startsWith(QStringLiteral("无法连接资料库服务器: ")),
                 qPrintable(seam->questions.at(1).text));
        // Asked again with the refused text, and no new library offered.
        QCOMPARE(seam->questions.at(2).text, Prompt);
        QCOMPARE(seam->questions.at(2).defaultText, server);
        QCOMPARE(seam->questions.at(2).button, QString());
        QCOMPARE(seam->questions.at(3).text, QStringLiteral("文件夹 %1 中没有资料库文件 Data.mdb。").arg(empty));
        // After each refusal the box shows the text refused last, here the empty folder.
        QCOMPARE(seam->questions.at(4).defaultText, empty);
        ResetAppState();
    }

    // While a write step is open no other connection can begin one; the step's work lands only
    // with the outermost commit, and an inner step that is not committed takes back only its own.
    void writeStepsExcludeOthersAndNest()
    {
        TestLibrary lib;
        // Qt keeps connections under a name for the whole program, so a fresh one cannot clash
        // with those already open.
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(TestOnServer() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
            if (TestOnServer()) {
                QString error;
                QVERIFY2(OpenServerConnection(other, lib.databaseFile(), &error), qPrintable(error));
            } else {
                other.setDatabaseName(lib.databaseFile());
                // Keeps the check below short: it is expected to meet a locked database, and would
                // otherwise wait for the driver's longer default.
                other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
                QVERIFY(other.open());
            }
            QSqlQuery begin(other);
            // On the server, a plain change of a row by another workstation waits for the step.
            const auto otherCanWrite = [&] {
                if (TestOnServer()) {
                    begin.exec(QStringLiteral("BEGIN"));
                    // SET LOCAL holds until the transaction ends, so the short limit does not stay
                    // on the connection. An UPDATE that has to wait for the step then fails after
                    // 50 ms.
                    begin.exec(QStringLiteral("SET LOCAL lock_timeout = '50ms'"));
                    // Sets the column to its own value: this takes the row locks without changing
                    // anything, and the rollback releases them.
                    const bool ok = begin.exec(QStringLiteral("UPDATE tblUser SET UserLevel = UserLevel"));
                    begin.exec(QStringLiteral("ROLLBACK"));
                    return ok;
                }
                // IMMEDIATE asks for the write lock at once; a plain BEGIN would succeed and meet
                // the lock at its first write. A success is rolled back, or the lock would stay
                // with this connection.
                const bool ok = begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
                if (ok)
                    begin.exec(QStringLiteral("ROLLBACK"));
                return ok;
            };
            const auto add = [](const QString& save) {
                LibraryQueries::NewItem item{2, save, QStringLiteral("/d"), save, QStringLiteral("admin")};
                // The result is checked because an item taken for a duplicate would not be added,
                // and the lists below would then mislead.
                QCOMPARE(LibraryQueries::AddItemUnlessDuplicate(CurrentDb(), item).step, LibraryQueries::ImportStep::Added);
            };
            const auto saved = [] {
                QStringList names;
                auto rows = LibraryQueries::AllItems(CurrentDb());
                for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
                    names << rows->Fields(QStringLiteral("SaveFileName")).toString();
                return names;
            };

            {
                WriteTransaction outer(CurrentDb());
                QVERIFY(CurrentDb().inWriteTransaction());
                // Tried before anything is written: opening the step is enough to keep the others
                // out.
                QVERIFY(!otherCanWrite());
                add(QStringLiteral("1.doc"));
                {
                    WriteTransaction inner(CurrentDb());
                    add(QStringLiteral("2.doc"));
                } // not committed: 2.doc goes, 1.doc stays
                add(QStringLiteral("3.doc"));
                // Read through the connection that has the step open, so its own unfinished work
                // is visible.
                QCOMPARE(saved(), (QStringList{QStringLiteral("1.doc"), QStringLiteral("3.doc")}));
            } // the outer one is not committed either
            QVERIFY(!CurrentDb().inWriteTransaction());
            // The lock has to be released by the rollback as well, not only by a commit.
            QVERIFY(otherCanWrite());
            QCOMPARE(saved(), QStringList());

            {
                WriteTransaction outer(CurrentDb());
                add(QStringLiteral("4.doc"));
                outer.commit();
            }
            // Read through the other connection, which shows the work only if it has really been
            // committed. It finds 4.doc alone, so nothing of the steps rolled back before has
            // returned.
            QSqlQuery count(other);
            QVERIFY(count.exec(QStringLiteral("SELECT SaveFileName FROM tblAttachment")) && count.next());
            QCOMPARE(count.value(0).toString(), QStringLiteral("4.doc"));
            QVERIFY(!count.next());
        }
        // Comes after the block because the connection object and its queries must be gone first;
        // Qt warns when a connection that is still in use is removed.
        QSqlDatabase::removeDatabase(name);
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
