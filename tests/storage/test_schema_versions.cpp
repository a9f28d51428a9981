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
const QStringList kTrash = {
    QStringLiteral("CREATE TABLE tblTrash (ID INTEGER PRIMARY KEY AUTOINCREMENT, tblFileKind INTEGER, FileName TEXT,"
                   " FolderName TEXT, SaveFileName TEXT, CurrentUser TEXT, Date DATETIME, TrashedBy TEXT,"
                   " TrashedAt DATETIME NOT NULL DEFAULT (datetime('now','localtime')))"),
    QStringLiteral("CREATE INDEX idxTrashSaveFileName ON tblTrash (SaveFileName)"),
};

const QString kWaiting = QStringLiteral("另一台工作站正在使用或升级这个资料库,请稍候……");

// A connection of another program (or workstation) to the library file.
class RawFile
{
public:
    explicit RawFile(const QString& file) : m_name(QUuid::createUuid().toString())
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(file);
        m_db.open();
        RegisterTextFunctions(m_db); // the triggers of the name index use it
    }
    ~RawFile()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool run(const QString& statement)
    {
        QSqlQuery q(m_db);
        const bool ok = q.exec(statement);
        if (!ok)
            qWarning("%s: %s", qPrintable(statement), qPrintable(q.lastError().text()));
        return ok;
    }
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
    ReleaseCurrentDb();
    const QString file = lib.databaseFile();
    QVERIFY(QFile::remove(file));
    RawFile raw(file);
    QVERIFY(raw.run(QStringLiteral("BEGIN")));
    for (const QString& statement : statements)
        QVERIFY(raw.run(statement));
    QVERIFY(raw.run(QStringLiteral("INSERT INTO tblUser (UserID, UserName, Password, UserLevel) VALUES (1, 'admin', 'x', 1)")));
    QVERIFY(raw.run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                                   " INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser)"
                                   " SELECT 2, 'item' || i || '.txt', '/d', i || '.txt', 'admin' FROM n")
                        .arg(items)));
    QVERIFY(raw.run(QStringLiteral("COMMIT")));
}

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
        QCOMPARE(raw.number(QStringLiteral("PRAGMA user_version")), 5);
        QCOMPARE(raw.number(QStringLiteral("SELECT count(*) FROM tblAttachmentName")), items);
        QCOMPARE(raw.number(QStringLiteral("SELECT count(*) FROM tblAttachmentName WHERE Name MATCH '\"item7.\"'")),
                 items >= 7 ? 1 : 0);
        QCOMPARE(raw.number(QStringLiteral("SELECT count(*) FROM tblAttachmentGram WHERE tblAttachmentGram MATCH '69'")), items);
        QCOMPARE(raw.number(QStringLiteral("SELECT count(*) FROM tblTrash")), 0);
        // The documents' text is still to be read.
        QCOMPARE(raw.number(QStringLiteral("SELECT count(*) FROM tblAttachmentText")), 0);
    }

    static void verifyRefusedAsNewer(const QString& location, int version, int known)
    {
        const QString expected =
            QStringLiteral("资料库 %1 的结构版本是 %2,比本程序认识的结构版本 %3 新:它是较新版本的 Lumora 建立或升级的。"
                           "本程序没有打开它,也没有改动它;请用新版的 Lumora 打开。")
                .arg(QDir::toNativeSeparators(location))
                .arg(version)
                .arg(known);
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
        QTest::newRow("with the name index") << kTwoTables + kNameIndex;
        QTest::newRow("with the name index and the trash") << kTwoTables + kNameIndex + kTrash;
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
        QCOMPARE(lib.seam->progressReports.contains(QStringLiteral("正在升级资料库:建立文件名索引…… 30/30")),
                 !layout.contains(kNameIndex.first()));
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
            QVERIFY(raw.run(QStringLiteral("PRAGMA journal_mode = WAL")));
        }
        const QByteArray before = digest(file);
        verifyRefusedAsNewer(file, 7, 5);
        ReleaseCurrentDb();
        QCOMPARE(digest(file), before);
    }

    // A kill in the middle of a step leaves the file and its journal as they were then.
    void aStepCutOffIsFinishedByTheNextOpen()
    {
        FILE_ENGINE_ONLY();
        TestLibrary lib;
        makeOlderLibrary(lib, kTwoTables, 3000);
        const QString file = lib.databaseFile();
        const QString killed = lib.path(QStringLiteral("killed/Data.mdb"));
        QVERIFY(QDir().mkpath(lib.path(QStringLiteral("killed"))));
        {
            RawFile first(file);
            QVERIFY(first.run(QStringLiteral("PRAGMA cache_size = 1"))); // its pages reach the file before the commit
            QVERIFY(first.run(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(first.run(kNameIndex.first()));
            QVERIFY(first.run(QStringLiteral("INSERT INTO tblAttachmentName (rowid, Name) SELECT ID, FileName FROM tblAttachment WHERE ID < 1500")));
            QVERIFY(first.run(QStringLiteral("PRAGMA user_version = 2")));
            QVERIFY(QFile::exists(file + QStringLiteral("-journal")));
            QVERIFY(QFile::copy(file, killed));
            QVERIFY(QFile::copy(file + QStringLiteral("-journal"), killed + QStringLiteral("-journal")));
            QVERIFY(first.run(QStringLiteral("ROLLBACK")));
        }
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
        auto first = std::make_unique<RawFile>(lib.databaseFile());
        // The first workstation's step holds the file longer than a statement waits for a lock.
        QVERIFY(first->run(QStringLiteral("BEGIN IMMEDIATE")));
        int waits = 0;
        lib.seam->whileProgress = [&](const QString& text) {
            if (text == kWaiting && ++waits == 3)
                first.reset(); // its step ends
        };
        QVERIFY(CurrentDb().isOpen());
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
        const QStringList noIndexes = {QStringLiteral("DROP INDEX idxAttachmentNameGrams"),
                                       QStringLiteral("DROP INDEX idxAttachmentFolderFold"),
                                       QStringLiteral("DROP FUNCTION lumora_grams(text)"),
                                       QStringLiteral("DELETE FROM tblLibrary WHERE Name = 'SchemaVersion'")};
        QTest::newRow("without the trash") << (QStringList{QStringLiteral("DROP TABLE tblTrash")} + noIndexes);
        QTest::newRow("with the trash") << noIndexes;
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
        for (const QString& statement : layout)
            CurrentDb().OpenRecordset(statement);
        SetCurrentDb(std::make_unique<clsCurrentDb>(lib.databaseFile()));
        clsCurrentDb& db = CurrentDb();
        QCOMPARE(db.OpenRecordset(QStringLiteral("SELECT Value FROM tblLibrary WHERE Name = 'SchemaVersion'"))
                     ->Fields(QStringLiteral("Value"))
                     .toString(),
                 QStringLiteral("5"));
        QCOMPARE(db.OpenRecordset(QStringLiteral("SELECT ID FROM tblUser WHERE Password IS NOT NULL"))->RecordCount(), 0);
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
        CurrentDb().OpenRecordset(QStringLiteral("DROP TABLE tblTrash"));
        CurrentDb().OpenRecordset(QStringLiteral("UPDATE tblLibrary SET Value = '9' WHERE Name = 'SchemaVersion'"));
        SetCurrentDb(std::make_unique<clsCurrentDb>(lib.databaseFile()));
        verifyRefusedAsNewer(lib.databaseFile(), 9, 5);
        // Seen through a connection that does not look at the number: nothing was made.
        ReleaseCurrentDb();
        RawServer raw(lib.databaseFile());
        QSqlQuery q(raw.db);
        QVERIFY(q.exec(QStringLiteral("SELECT to_regclass('tbltrash') IS NULL")) && q.next());
        QVERIFY(q.value(0).toBool());
    }

    void aSecondWorkstationWaitsWhileTheFirstUpgradesTheServer()
    {
        if (!TestOnServer())
            QSKIP("about a server library");
        TestLibrary lib;
        CurrentDb().OpenRecordset(QStringLiteral("DROP TABLE tblTrash"));
        CurrentDb().OpenRecordset(QStringLiteral("DELETE FROM tblLibrary WHERE Name = 'SchemaVersion'"));
        ReleaseCurrentDb();
        auto first = std::make_unique<RawServer>(lib.databaseFile());
        QSqlQuery hold(first->db);
        QVERIFY(hold.exec(QStringLiteral("BEGIN")));
        QVERIFY(hold.exec(QStringLiteral("LOCK TABLE tblLibrary IN EXCLUSIVE MODE")));
        int waits = 0;
        lib.seam->whileProgress = [&](const QString& text) {
            if (text == kWaiting && ++waits == 2) {
                hold.exec(QStringLiteral("COMMIT"));
                hold.finish();
            }
        };
        SetCurrentDb(std::make_unique<clsCurrentDb>(lib.databaseFile()));
        QVERIFY(CurrentDb().isOpen());
        QCOMPARE(waits, 2);
        QCOMPARE(CurrentDb().OpenRecordset(QStringLiteral("SELECT count(*) AS n FROM tblTrash"))->Fields(QStringLiteral("n")).toInt(), 0);
    }
};

QTEST_MAIN(TestSchemaVersions)
#include "test_schema_versions.moc"
