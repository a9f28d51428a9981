/*
 * Alters a library file through a separate SQLite connection, then checks that the program's next
 * use of it throws LumoraError with an exact message. ReleaseCurrentDb comes before each
 * alteration, so the following CurrentDb() has to open the file afresh and meet the changed
 * schema. Row counts taken over yet another connection then show that no planted code ran. The
 * remaining tests cover a library that merely lacks some of the program's objects, which must
 * still open, and the limits on what the program's own connection may do to the schema.
 */
#include "Accounts.h"
#include "LibraryQueries.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

namespace {

// Runs `statements` on the library file through a connection of its own, as another program would.
void onFile(const QString& file, const QStringList& statements)
{
    const QString name = QUuid::createUuid().toString();
    {
        // The inner block ends the lives of db and q before removeDatabase; Qt warns that the
        // connection is still in use if a handle or query outlives it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString& statement : statements)
            QVERIFY2(q.exec(statement), qPrintable(statement + QStringLiteral(": ") + q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(name);
}

// Returns the first column of the first row, or -1 when the file does not open, the query fails or
// gives no row. No count is negative, so a failure shows up as a mismatch in the caller's
// QCOMPARE.
int countOnFile(const QString& file, const QString& query)
{
    const QString name = QUuid::createUuid().toString();
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(query) && q.next())
                n = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return n;
}

// The two-argument arg() fills %1 and %2 in one pass, so a percent sign and digit inside the path
// are not replaced a second time.
QString refusal(const QString& file, const QString& objects)
{
    return QStringLiteral("资料库 %1 含有不是本程序建立的对象:%2。它们可能执行别人的代码,所以资料库没有打开。"
                          "请管理员用 lumoradb check --repair 删除它们。")
        .arg(QDir::toNativeSeparators(file), objects);
}

} // namespace

// A library file holds data, never code: its schema must be the one the program makes.
class TestLibrarySchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plantedObjectsAreRefusedBeforeAnythingRuns_data()
    {
        QTest::addColumn<QStringList>("planted");
        // The objects the refusal must list, each as its kind and name, joined by 、 in the
        // expected order.
        QTest::addColumn<QString>("named");
        // The trigger that deleted rows and raised an account during an import.
        QTest::newRow("trigger") << QStringList{QStringLiteral(
            "CREATE TRIGGER trgPlanted AFTER INSERT ON tblAttachment BEGIN DELETE FROM tblAttachment;"
            " UPDATE tblUser SET UserLevel = 1; END")}
                                 << QStringLiteral("触发器 trgPlanted");
        // The view that let anyone log in as admin with their own password.
        QTest::newRow("view as tblUser")
            << QStringList{QStringLiteral("ALTER TABLE tblUser RENAME TO tblUserRows"),
                           QStringLiteral("CREATE VIEW tblUser AS SELECT ID, UserID, 'admin' AS UserName, Password,"
                                          " 1 AS UserLevel FROM tblUserRows")}
            << QStringLiteral("表 tblUserRows、视图 tblUser(应当是表)");
        // A plain index runs no code, yet a name the program does not make is refused all the
        // same.
        QTest::newRow("unknown index") << QStringList{QStringLiteral("CREATE INDEX idxPlanted ON tblUser (UserName)")}
                                       << QStringLiteral("索引 idxPlanted");
        // One of the program's own names with another body.
        QTest::newRow("own trigger rewritten")
            << QStringList{QStringLiteral("DROP TRIGGER trgAttachmentNameDelete"),
                           QStringLiteral("CREATE TRIGGER trgAttachmentNameDelete AFTER DELETE ON tblAttachment BEGIN"
                                          " DELETE FROM tblUser; END")}
            << QStringLiteral("触发器 trgAttachmentNameDelete");
    }
    void plantedObjectsAreRefusedBeforeAnythingRuns()
    {
        FILE_ENGINE_ONLY();
        QFETCH(QStringList, planted);
        QFETCH(QString, named);
        TestLibrary lib;
        // If the planted view were read, every account would be called admin, and teacher's
        // password "own" would fit the login tried below.
        lib.addUser(QStringLiteral("teacher"), QStringLiteral("own"), 3);
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        const QString file = lib.databaseFile();
        ReleaseCurrentDb();
        onFile(file, planted);

        const QString expected = refusal(file, named);
        try {
            CheckLogin(CurrentDb(), QStringLiteral("admin"), QStringLiteral("own"));
            QFAIL("the login ran on the library");
        } catch (const LumoraError& e) {
            QCOMPARE(e.message(), expected);
        }
        try {
            // With trgPlanted active this insert would empty tblAttachment and set every UserLevel
            // to 1, so the counts below would no longer be 1.
            CurrentDb().OpenRecordset(QStringLiteral("INSERT INTO tblAttachment (tblFileKind, FileName) VALUES (2, 'b.txt')"));
            QFAIL("the insert ran on the library");
        } catch (const LumoraError& e) {
            QCOMPARE(e.message(), expected);
        }
        ReleaseCurrentDb();
        // Nothing ran: the rows and the levels are as they were.
        QCOMPARE(countOnFile(file, QStringLiteral("SELECT count(*) FROM tblAttachment")), 1);
        // The pattern matches both tblUser and tblUserRows, while the type filter leaves the view
        // out. A count of 1 also shows that no new tblUser table was made beside the renamed one.
        QCOMPARE(countOnFile(file, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'tblUser%' AND type = 'table'")), 1);
        // Two rows plant two statements, but only the view's begins with ALTER. Its accounts must
        // be counted in tblUserRows, because the view reports level 1 for every row.
        const QString users = planted.size() == 2 && planted.first().startsWith(QLatin1String("ALTER"))
                                  ? QStringLiteral("tblUserRows")
                                  : QStringLiteral("tblUser");
        QCOMPARE(countOnFile(file, QStringLiteral("SELECT count(*) FROM %1 WHERE UserLevel = 1").arg(users)), 1);
    }

    // Libraries of earlier versions lack parts of the schema; what they have is the program's.
    void anOlderLayoutIsNoForeignSchema()
    {
        FILE_ENGINE_ONLY();
        TestLibrary lib;
        const QString file = lib.databaseFile();
        ReleaseCurrentDb();
        // The name index goes together with the three triggers that fill it; a trigger left behind
        // would write to a missing table.
        onFile(file, {QStringLiteral("DROP TABLE tblTrash"), QStringLiteral("DROP TABLE tblAttachmentName"),
                      QStringLiteral("DROP TRIGGER trgAttachmentNameInsert"),
                      QStringLiteral("DROP TRIGGER trgAttachmentNameUpdate"),
                      QStringLiteral("DROP TRIGGER trgAttachmentNameDelete")});
        // The library has no items, so the 0 matters less than getting here without a LumoraError.
        QCOMPARE(LibraryQueries::AllItems(CurrentDb())->RecordCount(), 0);
    }

    // Statements of the program's own connection cannot rewrite the schema behind SQL, nor read a view.
    void theConnectionCannotBeTurnedAgainstTheSchema()
    {
        FILE_ENGINE_ONLY();
        TestLibrary lib;
        clsCurrentDb& db = CurrentDb();
        db.OpenRecordset(QStringLiteral("PRAGMA writable_schema = ON"));
        QVERIFY_THROWS_EXCEPTION(LumoraError, db.OpenRecordset(QStringLiteral(
                                                  "UPDATE sqlite_master SET sql = 'CREATE TABLE tblUser (x)' WHERE name = 'tblUser'")));
        // Creating the view goes through, so it is the SELECT from it that must be stopped.
        db.OpenRecordset(QStringLiteral("CREATE VIEW vUsers AS SELECT UserName FROM tblUser"));
        QVERIFY_THROWS_EXCEPTION(LumoraError, db.OpenRecordset(QStringLiteral("SELECT * FROM vUsers")));
    }
};

// Q_OBJECT stands in a .cpp here, so moc's output has to be included after the class, or its
// meta-object is undefined at link time.
QTEST_MAIN(TestLibrarySchema)
#include "test_library_schema.moc"
