/*
 * Checks that opening a library brings an older layout up to date, refuses a newer one without
 * changing it, and waits while another workstation holds a lock. Old files are built from the SQL
 * lists at the top through RawFile, which bypasses the program's version check; the next
 * CurrentDb() upgrades them and a fresh RawFile reads the result. Server tests start from a
 * current library instead, strip it with SQL and then install a new clsCurrentDb. In both cases
 * the old connection must be released or replaced after the change, since the tests rely on a
 * fresh open to look at the version.
 */
#include "LibrarySchema.h"
#include "ServerLibrary.h"
#include "SqliteText.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

namespace {

// The layouts that earlier versions of the program made, each in its own words.
const QStringList kTwoTables = {
    QStringLiteral("CREATE TABLE tblAttachment (ID INTEGER PRIMARY KEY AUTOINCREMENT, tblFileKind INTEGER,"
                   " FileName TEXT, FolderName TEXT, SaveFileName TEXT, CurrentUser TEXT,"
                   " Date DATETIME NOT NULL DEFAULT (datetime('now','localtime')))"),
    QStringLiteral("CREATE INDEX idxAttachmentSaveFileName ON tblAttachment (SaveFileName)"),
    QStringLiteral("CREATE INDEX idxAttachmentKindFolder ON tblAttachment (tblFileKind, FolderName)"),
    QStringLiteral("CREATE TABLE tblUser (ID INTEGER PRIMARY KEY AUTOINCREMENT, UserID INTEGER, UserName TEXT,"
                   " Password TEXT, UserLevel INTEGER)"),
    QStringLiteral("PRAGMA user_version = 1"),
};
const QStringList kNameIndex = {
    QStringLiteral("CREATE VIRTUAL TABLE tblAttachmentName USING fts5(Name, tokenize = 'trigram case_sensitive 1')"),
    QStringLiteral("CREATE TRIGGER trgAttachmentNameInsert AFTER INSERT ON tblAttachment BEGIN"
                   " INSERT INTO tblAttachmentName (rowid, Name) VALUES (new.ID, lumora_fold(new.FileName)); END"),
    QStringLiteral("CREATE TRIGGER trgAttachmentNameUpdate AFTER UPDATE OF ID, FileName ON tblAttachment BEGIN"
                   " DELETE FROM tblAttachmentName WHERE rowid = old.ID;"
                   " INSERT INTO tblAttachmentName (rowid, Name) VALUES (new.ID, lumora_fold(new.FileName)); END"),
    QStringLiteral("CREATE TRIGGER trgAttachmentNameDelete AFTER DELETE ON tblAttachment BEGIN"
                   " DELETE FROM tblAttachmentName WHERE rowid = old.ID; END"),
};
// Date has no default here, unlike in tblAttachment, so a trashed row gets only the date it is
// given; TrashedAt is the column that fills itself.
const QStringList kTrash = {
    QStringLiteral("CREATE TABLE tblTrash (ID INTEGER PRIMARY KEY AUTOINCREMENT, tblFileKind INTEGER, FileName TEXT,"
                   " FolderName TEXT, SaveFileName TEXT, CurrentUser TEXT, Date DATETIME, TrashedBy TEXT,"
                   " TrashedAt DATETIME NOT NULL DEFAULT (datetime('now','localtime')))"),
    QStringLiteral("CREATE INDEX idxTrashSaveFileName ON tblTrash (SaveFileName)"),
};
// The index of single characters and pairs as layouts 4 and 5 kept it: tokens made character by
// character in SQL from a table of positions, and "long" for names beyond it.
#define OLD_GRAMS(name)                                                                                     \
    "(SELECT group_concat(hex(substr(lumora_fold(" name "), N, 1)) || ' ' || hex(substr(lumora_fold(" name \
    "), N, 2)), ' ') FROM tblGramPosition WHERE N <= length(lumora_fold(" name ")))"                        \
    " || CASE WHEN length(lumora_fold(" name ")) > 1000 THEN ' long' ELSE '' END"
// tblAttachmentGram is contentless, so fts5 cannot look up what a row held: the 'delete' command
// needs exactly the text that was indexed, which the triggers compute again from the old name. For
// a name folded to "ab", position 1 gives 61 and 6162 and position 2 gives 62 and 62, so Grams is
// "61 6162 62 62". The order of this list matters, because a test below takes the CREATE of
// tblAttachmentGram as element 2.
const QStringList kShortTexts = {
    QStringLiteral("CREATE TABLE tblGramPosition (N INTEGER PRIMARY KEY)"),
    QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
                   " INSERT INTO tblGramPosition (N) SELECT i FROM n"),
    QStringLiteral("CREATE VIRTUAL TABLE tblAttachmentGram USING fts5(Grams, content = '', detail = 'none', tokenize = 'ascii')"),
    QStringLiteral("CREATE TRIGGER trgAttachmentGramInsert AFTER INSERT ON tblAttachment BEGIN"
                   " INSERT INTO tblAttachmentGram (rowid, Grams) VALUES (new.ID, " OLD_GRAMS("new.FileName") "); END"),
    QStringLiteral("CREATE TRIGGER trgAttachmentGramUpdate AFTER UPDATE OF ID, FileName ON tblAttachment BEGIN"
                   " INSERT INTO tblAttachmentGram (tblAttachmentGram, rowid, Grams) VALUES ('delete', old.ID, "
                   OLD_GRAMS("old.FileName") ");"
                   " INSERT INTO tblAttachmentGram (rowid, Grams) VALUES (new.ID, " OLD_GRAMS("new.FileName") "); END"),
    QStringLiteral("CREATE TRIGGER trgAttachmentGramDelete AFTER DELETE ON tblAttachment BEGIN"
                   " INSERT INTO tblAttachmentGram (tblAttachmentGram, rowid, Grams) VALUES ('delete', old.ID, "
                   OLD_GRAMS("old.FileName") "); END"),
};
#undef OLD_GRAMS
// Content feeds two contentless indexes, and rows where it is NULL are in neither, hence the WHEN
// clauses. Deleting an attachment, or changing its ID or SaveFileName, deletes the text row; that
// delete fires trgAttachmentTextDelete, which clears both indexes while old.Content is still at
// hand.
const QStringList kContentIndex = {
    QStringLiteral("CREATE TABLE tblAttachmentText (ID INTEGER PRIMARY KEY, State INTEGER NOT NULL, Content TEXT,"
                   " Problem TEXT, ClaimedBy TEXT, ClaimedUntil INTEGER)"),
    QStringLiteral("CREATE VIRTUAL TABLE tblAttachmentContent USING fts5(Body, content = '', tokenize = 'trigram case_sensitive 1')"),
    QStringLiteral("CREATE VIRTUAL TABLE tblAttachmentContentGram USING fts5(Grams, content = '', detail = 'none', tokenize = 'ascii')"),
    QStringLiteral("CREATE TRIGGER trgAttachmentTextInsert AFTER INSERT ON tblAttachmentText WHEN new.Content IS NOT NULL BEGIN"
                   " INSERT INTO tblAttachmentContent (rowid, Body) VALUES (new.ID, lumora_fold(new.Content));"
                   " INSERT INTO tblAttachmentContentGram (rowid, Grams) VALUES (new.ID, lumora_text_grams(lumora_fold(new.Content))); END"),
    QStringLiteral("CREATE TRIGGER trgAttachmentTextDelete AFTER DELETE ON tblAttachmentText WHEN old.Content IS NOT NULL BEGIN"
                   " INSERT INTO tblAttachmentContent (tblAttachmentContent, rowid, Body) VALUES ('delete', old.ID, lumora_fold(old.Content));"
                   " INSERT INTO tblAttachmentContentGram (tblAttachmentContentGram, rowid, Grams)"
                   " VALUES ('delete', old.ID, lumora_text_grams(lumora_fold(old.Content))); END"),
    QStringLiteral("CREATE TRIGGER trgAttachmentTextGone AFTER DELETE ON tblAttachment BEGIN"
                   " DELETE FROM tblAttachmentText WHERE ID = old.ID; END"),
    QStringLiteral("CREATE TRIGGER trgAttachmentTextCopy AFTER UPDATE OF ID, SaveFileName ON tblAttachment BEGIN"
                   " DELETE FROM tblAttachmentText WHERE ID = old.ID; END"),
};
// mid() leaves out the last element of kTwoTables, its user_version = 1, so the number is set
// once, to 5, at the end. The lists joined here are globals initialised in order of definition and
// must stay above this line.
const QStringList kLayoutFive = QStringList(kTwoTables.mid(0, kTwoTables.size() - 1)) + kNameIndex + kTrash +
                                kShortTexts + kContentIndex + QStringList{QStringLiteral("PRAGMA user_version = 5")};

// Compared as a whole with the progress texts. The waiting tests release their lock only on seeing
// this text, so it has to match the program's wording exactly.
const QString kWaiting = QStringLiteral("另一台工作站正在使用或升级这个资料库,请稍候……");

// A connection of another program (or workstation) to the library file.
class RawFile
{
public:
    // SQLite creates a missing file on opening, which makeOlderLibrary relies on after removing
    // the old one.
    explicit RawFile(const QString& file) : m_name(QUuid::createUuid().toString())
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(file);
        m_db.open();
        RegisterTextFunctions(m_db); // the triggers of the name index use it
    }
    // The member handle is replaced by an empty one before removeDatabase, because Qt treats the
    // connection as in use while a copy exists. Closing also rolls back an open transaction and
    // drops its lock, which is how the waiting test lets the upgrade go on.
    ~RawFile()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    // The failing SQL and its error go to the test log, since a bare QVERIFY(run(...)) would show
    // neither.
    bool run(const QString& statement)
    {
        QSqlQuery q(m_db);
        const bool ok = q.exec(statement);
        if (!ok)
            qWarning("%s: %s", qPrintable(statement), qPrintable(q.lastError().text()));
        return ok;
    }
    QSqlDatabase& database() { return m_db; }
    // Gives -1 for a failed query or an empty result. The tests expect values of 0 or more, so a
    // missing table cannot pass for an empty one.
    qint64 number(const QString& query)
    {
        QSqlQuery q(m_db);
        return q.exec(query) && q.next() ? q.value(0).toLongLong() : -1;
    }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// A connection of another workstation to the server library at `location`.
struct RawServer
{
    explicit RawServer(const QString& location) : name(QUuid::createUuid().toString())
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        const ServerAddress a = ParseServerLocation(location);
        db.setHostName(a.host);
        db.setPort(a.port);
        db.setDatabaseName(a.database);
        db.setUserName(a.user);
        // Qt applies connect options only when the connection opens, so they are set before
        // open().
        db.setConnectOptions(a.options);
        db.open();
    }
    ~RawServer()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    QString name;
    QSqlDatabase db;
};

// Replaces the library of `lib` by one of an older layout made by `statements`, holding the
// account admin and `items` items named item<N>.txt.
void makeOlderLibrary(TestLibrary& lib, const QStringList& statements, int items)
{
    // The program must let go of the file before it is removed; Windows does not delete a file
    // that SQLite holds open.
    ReleaseCurrentDb();
    const QString file = lib.databaseFile();
    QVERIFY(QFile::remove(file));
    RawFile raw(file);
    // One transaction spares a disk sync per statement. If a statement fails, QVERIFY leaves this
    // helper, and closing raw rolls everything back.
    QVERIFY(raw.run(QStringLiteral("BEGIN")));
    for (const QString& statement : statements)
        QVERIFY(raw.run(statement));
    QVERIFY(raw.run(QStringLiteral("INSERT INTO tblUser (UserID, UserName, Password, UserLevel) VALUES (1, 'admin', 'x', 1)")));
    // The rows go in after the layout's triggers exist, so any index the layout has is filled by
    // its own triggers. With items = 3 the names are item1.txt to item3.txt, stored as 1.txt to
    // 3.txt. The recursion starts with one row whatever the limit, so items must be at least 1.
    QVERIFY(raw.run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                                   " INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser)"
                                   " SELECT 2, 'item' || i || '.txt', '/d', i || '.txt', 'admin' FROM n")
                        .arg(items)));
    QVERIFY(raw.run(QStringLiteral("COMMIT")));
}

// Names at the edges of the index of single characters and pairs: beyond 16 bits, combining
// marks, one character, capitals whose folded form differs from their lowercase or has fewer
// bytes, Chinese beside ASCII, the longest name the table of positions of layout 5 covered.
const QStringList kEdgeNames = {QStringLiteral("\U00020000\U00020001课.txt"), QStringLiteral("e\u0301cole.doc"),
                                QStringLiteral("Q"), QStringLiteral("卷"), QStringLiteral("\u1E9E.doc"),
                                QStringLiteral("\u0130stanbul"), QStringLiteral("第3课Ab.ppt"), QStringLiteral("\u212A\u212A.txt"),
                                QString(1000, QLatin1Char('y'))};

// Adds items named `names` (stored as e<N>.txt) through a connection of another program.
void addEdgeNames(const QString& file, const QStringList& names)
{
    // The position in the list becomes the stored name, so names.at(6) is e6.txt, and the tests
    // address rows that way. Names are pasted into the SQL text and must hold no single quote and
    // no percent sign followed by a digit.
    RawFile raw(file);
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(raw.run(QStringLiteral("INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName,"
                                       " CurrentUser) VALUES (2, '%1', '/e', 'e%2.txt', 'admin')")
                            .arg(names.at(i))
                            .arg(i)));
}

// Every token of the index of single characters and pairs with the count of rows that hold it.
QStringList gramVocabulary(const QString& file)
{
    // A contentless index cannot give its rows back, so two indexes are compared by their terms.
    // The fts5vocab table of type 'row' has one line per term, with doc as the number of rows
    // holding it. It lives in temp, which leaves the library file unchanged. The terms come back
    // sorted so that lists compare directly; the list is empty if the table cannot be made.
    RawFile raw(file);
    QStringList terms;
    if (!raw.run(QStringLiteral("CREATE VIRTUAL TABLE temp.grams USING fts5vocab(main, tblAttachmentGram, 'row')")))
        return terms;
    QSqlQuery q(raw.database());
    q.exec(QStringLiteral("SELECT term, doc FROM temp.grams ORDER BY term"));
    while (q.next())
        terms << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
    return terms;
}

// Covers the database file alone, not a -wal or -journal file beside it; gives an empty array if
// the file cannot be read.
QByteArray digest(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

} // namespace

// The numbered layouts of a library file: read at every open, an older one brought up to date
// step by step, a newer one left alone.
class TestSchemaVersions : public QObject
{
    Q_OBJECT

    // The library is at the program's layout, its indexes hold every row, its trash is there.
    static void verifyUpToDate(const QString& file, int items)
    {
        RawFile raw(file);
        // 6 is the number of the program's current file layout; server libraries are numbered
        // separately and stand at 5.
        QCOMPARE(raw.number(QStringLiteral("PRAGMA user_version")), 6);
        QCOMPARE(raw.number(QStringLiteral("SELECT count(*) FROM tblAttachmentName")), items);
        // The dot belongs to the phrase: "item7." is found in item7.txt but not in item70.txt or
        // item17.txt, so exactly one row matches once there are 7 items.
        QCOMPARE(raw.number(QStringLiteral("SELECT count(*) FROM tblAttachmentName WHERE Name MATCH '\"item7.\"'")),
                 items >= 7 ? 1 : 0);
        // 69 is the hex of "i", the token of that single character, which every itemN.txt holds.
        // The count therefore equals the number of items only if each row was indexed.
        QCOMPARE(raw.number(QStringLiteral("SELECT count(*) FROM tblAttachmentGram WHERE tblAttachmentGram MATCH '69'")), items);
        // Proves that the table exists as well as that it is empty, since number() gives -1 for a
        // missing table.
        QCOMPARE(raw.number(QStringLiteral("SELECT count(*) FROM tblTrash")), 0);
        // The documents' text is still to be read.
        QCOMPARE(raw.number(QStringLiteral("SELECT count(*) FROM tblAttachmentText")), 0);
    }

    // The caller must have released or replaced the current connection, so that the library is
    // opened in here. `version` is the number found in the library, `known` the one the program
    // supports.
    static void verifyRefusedAsNewer(const QString& location, int version, int known)
    {
        const QString expected =
            QStringLiteral("资料库 %1 的结构版本是 %2,比本程序认识的结构版本 %3 新:它是较新版本的 Lumora 建立或升级的。"
                           "本程序没有打开它,也没有改动它;请用新版的 Lumora 打开。")
                .arg(QDir::toNativeSeparators(location))
                .arg(version)
                .arg(known);
        // The refusal may come from CurrentDb() or from the statement; both stand inside the try,
        // so either is accepted.
        try {
            CurrentDb().OpenRecordset(QStringLiteral("SELECT * FROM tblUser"));
            QFAIL("the newer library was opened");
        } catch (const LumoraError& e) {
            QCOMPARE(e.message(), expected);
        }
    }

private Q_SLOTS:
    void olderLayoutsAreBroughtUpToDate_data()
    {
        QTest::addColumn<QStringList>("layout");
        QTest::newRow("two tables") << kTwoTables;
        // kTwoTables ends by setting user_version to 1 and the lists added here set no number.
        // These files therefore say layout 1 while already holding later tables, and the upgrade
        // has to cope with finding them there.
        QTest::newRow("with the name index") << kTwoTables + kNameIndex;
        QTest::newRow("with the name index and the trash") << kTwoTables + kNameIndex + kTrash;
        QTest::newRow("layout 5") << kLayoutFive;
    }
    void olderLayoutsAreBroughtUpToDate()
    {
        FILE_ENGINE_ONLY();
        QFETCH(QStringList, layout);
        TestLibrary lib;
        makeOlderLibrary(lib, layout, 30);
        QVERIFY(CurrentDb().isOpen());
        verifyUpToDate(lib.databaseFile(), 30);
        // The step that fills an index from the rows shows how far it is.
        QVERIFY2(lib.seam->progressReports.contains(QStringLiteral("正在升级资料库:建立短文字索引…… 30/30")),
                 qPrintable(lib.seam->progressReports.join(QLatin1Char('\n'))));
        // The name index is built only where the layout lacks it; the first statement of
        // kNameIndex, which creates it, tells which case this is. The short-text index checked
        // above is filled for every layout, layout 5 included.
        QCOMPARE(lib.seam->progressReports.contains(QStringLiteral("正在升级资料库:建立文件名索引…… 30/30")),
                 !layout.contains(kNameIndex.first()));
    }

    // The index of single characters and pairs, made again by the upgrade from layout 5, holds the
    // same tokens for the same rows, and follows their changes from then on as layout 5's did.
    void layoutFiveShortTextIndexIsMadeAgainTheSame()
    {
        FILE_ENGINE_ONLY();
        TestLibrary lib;
        makeOlderLibrary(lib, kLayoutFive, 20);
        const QString file = lib.databaseFile();
        // Added before the upgrade, so layout 5's own triggers index these names and the upgrade
        // has to reproduce their tokens.
        addEdgeNames(file, kEdgeNames);
        const QStringList before = gramVocabulary(file);
        // Also makes sure the vocabulary was really read: gramVocabulary returns an empty list on
        // failure, and two empty lists would compare equal.
        QVERIFY(before.contains(QStringLiteral("e8afbe=2"))); // 课, in two edge names
        QVERIFY(CurrentDb().isOpen());
        ReleaseCurrentDb();
        QCOMPARE(gramVocabulary(file), before);
        {
            RawFile raw(file);
            // e6.txt and e0.txt are the two edge names with 课. Renaming one tests the upgraded
            // update trigger and removing the other its delete trigger, after which the count of 2
            // must be gone.
            QVERIFY(raw.run(QStringLiteral("UPDATE tblAttachment SET FileName = 'x' WHERE SaveFileName = 'e6.txt'")));
            QVERIFY(raw.run(QStringLiteral("DELETE FROM tblAttachment WHERE SaveFileName = 'e0.txt'")));
        }
        const QStringList changed = gramVocabulary(file);
        QVERIFY(!changed.contains(QStringLiteral("e8afbe=2")));

        // The same rows written into a library of layout 5, which is not opened.
        TestLibrary older;
        makeOlderLibrary(older, kLayoutFive, 20);
        QStringList names = kEdgeNames;
        // Here e6.txt is called x from the start instead of being renamed. If the upgraded
        // triggers removed every old token, both ways lead to the same vocabulary.
        names[6] = QStringLiteral("x");
        addEdgeNames(older.databaseFile(), names);
        {
            RawFile raw(older.databaseFile());
            QVERIFY(raw.run(QStringLiteral("DELETE FROM tblAttachment WHERE SaveFileName = 'e0.txt'")));
        }
        QCOMPARE(changed, gramVocabulary(older.databaseFile()));
    }

    void newerLibraryIsRefusedUntouched()
    {
        FILE_ENGINE_ONLY();
        TestLibrary lib;
        const QString file = lib.databaseFile();
        ReleaseCurrentDb();
        {
            RawFile raw(file);
            QVERIFY(raw.run(QStringLiteral("PRAGMA user_version = 7")));
            // The journal mode is kept in the file header, so an open that switched it back would
            // change the digest. Closing raw at the end of the block folds the WAL into the file
            // before the first digest is taken.
            QVERIFY(raw.run(QStringLiteral("PRAGMA journal_mode = WAL")));
        }
        const QByteArray before = digest(file);
        verifyRefusedAsNewer(file, 7, 6);
        // Released before the second digest, so that anything written while closing would be
        // noticed too.
        ReleaseCurrentDb();
        QCOMPARE(digest(file), before);
    }

    // A kill in the middle of a step leaves the file and its journal as they were then.
    // The first step, which adds an index, and the step of layout 6, which removes one and makes it
    // again, each cut off halfway through the filling.
    void aStepCutOffIsFinishedByTheNextOpen_data()
    {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QStringList>("cutOff");
        // The version number is raised inside the same transaction. If the journal were ignored,
        // the file would claim layout 2 with only 1499 of its 3000 names indexed.
        QTest::newRow("name index") << kTwoTables
                                    << QStringList{kNameIndex.first(),
                                                   QStringLiteral("INSERT INTO tblAttachmentName (rowid, Name) SELECT ID, FileName"
                                                                  " FROM tblAttachment WHERE ID < 1500"),
                                                   QStringLiteral("PRAGMA user_version = 2")};
        // The old triggers and table are dropped first, as in a rebuild, so undoing the journal
        // has to bring them back besides removing the half-filled table.
        QTest::newRow("short-text index again") << kLayoutFive
                                                << QStringList{QStringLiteral("DROP TRIGGER trgAttachmentGramInsert"),
                                                               QStringLiteral("DROP TRIGGER trgAttachmentGramUpdate"),
                                                               QStringLiteral("DROP TRIGGER trgAttachmentGramDelete"),
                                                               QStringLiteral("DROP TABLE tblAttachmentGram"),
                                                               kShortTexts.at(2),
                                                               QStringLiteral("INSERT INTO tblAttachmentGram (rowid, Grams) SELECT ID,"
                                                                              " lumora_text_grams(lumora_fold(FileName)) FROM tblAttachment WHERE ID < 1500"),
                                                               QStringLiteral("PRAGMA user_version = 6")};
    }
    void aStepCutOffIsFinishedByTheNextOpen()
    {
        FILE_ENGINE_ONLY();
        QFETCH(QStringList, layout);
        QFETCH(QStringList, cutOff);
        TestLibrary lib;
        makeOlderLibrary(lib, layout, 3000);
        const QString file = lib.databaseFile();
        // SQLite finds a leftover journal by name, as the database file's name plus "-journal", so
        // the copies must keep that pairing.
        const QString killed = lib.path(QStringLiteral("killed/Data.mdb"));
        QVERIFY(QDir().mkpath(lib.path(QStringLiteral("killed"))));
        {
            RawFile first(file);
            QVERIFY(first.run(QStringLiteral("PRAGMA cache_size = 1"))); // its pages reach the file before the commit
            QVERIFY(first.run(QStringLiteral("BEGIN IMMEDIATE")));
            for (const QString& statement : cutOff)
                QVERIFY(first.run(statement));
            QVERIFY(QFile::exists(file + QStringLiteral("-journal")));
            // Both files are copied while the transaction is open; ROLLBACK would restore the
            // pages and remove the journal, leaving nothing cut off.
            QVERIFY(QFile::copy(file, killed));
            QVERIFY(QFile::copy(file + QStringLiteral("-journal"), killed + QStringLiteral("-journal")));
            QVERIFY(first.run(QStringLiteral("ROLLBACK")));
        }
        // Reading the copy makes SQLite play the leftover journal back, which returns the file to
        // its old layout; the upgrade then runs from the start.
        SetCurrentDb(std::make_unique<clsCurrentDb>(killed));
        QVERIFY(CurrentDb().isOpen());
        ReleaseCurrentDb();
        verifyUpToDate(killed, 3000);
    }

    void aSecondWorkstationWaitsWhileTheFirstUpgrades()
    {
        FILE_ENGINE_ONLY();
        TestLibrary lib;
        makeOlderLibrary(lib, kTwoTables, 10);
        // Held by pointer so that the callback below can destroy the connection, and with it the
        // lock, in the middle of the upgrade.
        auto first = std::make_unique<RawFile>(lib.databaseFile());
        // The first workstation's step holds the file longer than a statement waits for a lock.
        QVERIFY(first->run(QStringLiteral("BEGIN IMMEDIATE")));
        int waits = 0;
        // Runs inside the CurrentDb() call below, on the same thread. Nothing else could free the
        // lock while that call waits, so it has to happen here.
        lib.seam->whileProgress = [&](const QString& text) {
            if (text == kWaiting && ++waits == 3)
                first.reset(); // its step ends
        };
        QVERIFY(CurrentDb().isOpen());
        // Exactly 3: the upgrade waited until the lock went and reported no further wait
        // afterwards.
        QCOMPARE(waits, 3);
        QCOMPARE(lib.seam->progressEnds > 0, true);
        ReleaseCurrentDb();
        verifyUpToDate(lib.databaseFile(), 10);
    }

    // The server libraries of earlier versions: without the trash, without the indexes of short
    // texts and folders, and no number at all.
    void serverLayoutsAreBroughtUpToDate_data()
    {
        QTest::addColumn<QStringList>("layout");
        // The indexes go before the function, as PostgreSQL refuses to drop a function that an
        // index still uses.
        const QStringList noIndexes = {QStringLiteral("DROP INDEX idxAttachmentNameGrams"),
                                       QStringLiteral("DROP INDEX idxAttachmentFolderFold"),
                                       QStringLiteral("DROP FUNCTION lumora_grams(text)"),
                                       QStringLiteral("DELETE FROM tblLibrary WHERE Name = 'SchemaVersion'")};
        QTest::newRow("without the trash") << (QStringList{QStringLiteral("DROP TABLE tblTrash")} + noIndexes);
        QTest::newRow("with the trash") << noIndexes;
        // Only the number goes back, to 4; the trash and the indexes stay. What is left for the
        // upgrade is to clear the hashes that the test body writes into every account.
        QTest::newRow("hashes beside the roles")
            << QStringList{QStringLiteral("UPDATE tblLibrary SET Value = '4' WHERE Name = 'SchemaVersion'")};
    }
    void serverLayoutsAreBroughtUpToDate()
    {
        if (!TestOnServer())
            QSKIP("about a server library");
        QFETCH(QStringList, layout);
        TestLibrary lib;
        lib.addItem(2, QStringLiteral("教案.doc"), QStringLiteral("/d"), QStringLiteral("1.doc"));
        // Earlier versions kept a hash beside each account's login role.
        CurrentDb().OpenRecordset(QStringLiteral("UPDATE tblUser SET Password = 'pbkdf2-sha256$1000$AA==$AA='"));
        // These statements run on a connection that is already open. Only the new clsCurrentDb
        // below reads the version again and starts the upgrade.
        for (const QString& statement : layout)
            CurrentDb().OpenRecordset(statement);
        SetCurrentDb(std::make_unique<clsCurrentDb>(lib.databaseFile()));
        clsCurrentDb& db = CurrentDb();
        QCOMPARE(db.OpenRecordset(QStringLiteral("SELECT Value FROM tblLibrary WHERE Name = 'SchemaVersion'"))
                     ->Fields(QStringLiteral("Value"))
                     .toString(),
                 QStringLiteral("5"));
        QCOMPARE(db.OpenRecordset(QStringLiteral("SELECT ID FROM tblUser WHERE Password IS NOT NULL"))->RecordCount(), 0);
        // PostgreSQL folds unquoted names to lower case, so the catalog has to be asked in lower
        // case. idxtrashsavefilename was dropped along with its table in the first data row and
        // must be back as well.
        QCOMPARE(db.OpenRecordset(QStringLiteral("SELECT indexname FROM pg_indexes WHERE indexname IN"
                                                 " ('idxattachmentnamegrams', 'idxattachmentfolderfold', 'idxtrashsavefilename',"
                                                 " 'idxattachmenttextgrams')"))
                     ->RecordCount(),
                 4);
        QCOMPARE(db.OpenRecordset(QStringLiteral("SELECT count(*) AS n FROM tblTrash"))->Fields(QStringLiteral("n")).toInt(), 0);
    }

    void newerServerLibraryIsRefusedUntouched()
    {
        if (!TestOnServer())
            QSKIP("about a server library");
        TestLibrary lib;
        // The missing table is the probe: an upgrade that ran despite the number 9 would make it
        // again, and the check at the end would find it.
        CurrentDb().OpenRecordset(QStringLiteral("DROP TABLE tblTrash"));
        CurrentDb().OpenRecordset(QStringLiteral("UPDATE tblLibrary SET Value = '9' WHERE Name = 'SchemaVersion'"));
        SetCurrentDb(std::make_unique<clsCurrentDb>(lib.databaseFile()));
        verifyRefusedAsNewer(lib.databaseFile(), 9, 5);
        // Seen through a connection that does not look at the number: nothing was made.
        ReleaseCurrentDb();
        RawServer raw(lib.databaseFile());
        QSqlQuery q(raw.db);
        // to_regclass gives NULL for a missing table where a plain SELECT from it would raise an
        // error.
        QVERIFY(q.exec(QStringLiteral("SELECT to_regclass('tbltrash') IS NULL")) && q.next());
        QVERIFY(q.value(0).toBool());
    }

    void aSecondWorkstationWaitsWhileTheFirstUpgradesTheServer()
    {
        if (!TestOnServer())
            QSKIP("about a server library");
        TestLibrary lib;
        // Without the trash and the version number there is an upgrade to do, so the open below
        // needs to write.
        CurrentDb().OpenRecordset(QStringLiteral("DROP TABLE tblTrash"));
        CurrentDb().OpenRecordset(QStringLiteral("DELETE FROM tblLibrary WHERE Name = 'SchemaVersion'"));
        ReleaseCurrentDb();
        auto first = std::make_unique<RawServer>(lib.databaseFile());
        // Declared after first and so destroyed before it, which lets RawServer's destructor
        // remove the connection with no query left on it.
        QSqlQuery hold(first->db);
        QVERIFY(hold.exec(QStringLiteral("BEGIN")));
        // EXCLUSIVE mode still lets others read tblLibrary but not write to it or lock it for
        // writing. The lock lasts until the transaction ends, hence the BEGIN before it.
        QVERIFY(hold.exec(QStringLiteral("LOCK TABLE tblLibrary IN EXCLUSIVE MODE")));
        int waits = 0;
        lib.seam->whileProgress = [&](const QString& text) {
            if (text == kWaiting && ++waits == 2) {
                // Nothing was changed, so COMMIT serves only to free the lock. Unlike in the file
                // test, the connection itself stays open until the test ends.
                hold.exec(QStringLiteral("COMMIT"));
                hold.finish();
            }
        };
        SetCurrentDb(std::make_unique<clsCurrentDb>(lib.databaseFile()));
        QVERIFY(CurrentDb().isOpen());
        QCOMPARE(waits, 2);
        // Reading tblTrash shows that the upgrade went through after the wait, since the table was
        // dropped above.
        QCOMPARE(CurrentDb().OpenRecordset(QStringLiteral("SELECT count(*) AS n FROM tblTrash"))->Fields(QStringLiteral("n")).toInt(), 0);
    }
};

QTEST_MAIN(TestSchemaVersions)
#include "test_schema_versions.moc"
