/*
 * Runs the command-line tool through lumoradb::Run with scripted input and checks what its copy
 * and init commands leave in a library file, on a database server and in the store folder. The
 * copy tests take a library through a chain of runs, and after a run they open the target on a
 * separate connection and compare its tables as text lines. The server parts run where
 * TestOnServer() is true and are skipped otherwise. A database made for a test is dropped at its
 * end, after the connections that the test itself opened have gone out of scope or been released.
 */
#include "Accounts.h"
#include "LibraryQueries.h"
#include "LumoraDb.h"
#include "ScriptedIo.h"
#include "ServerLibrary.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace {

// What one run of the tool gave back. The tests hand err or out to QVERIFY2, so a failed check
// prints what the tool said.
struct Result
{
    // 0 for success, 1 for a refused or failed command, and 2 for a wrong command line, such as
    // init on a server without --store.
    int code;
    QString out;
    QString err;
};

// The default input is one line, the password of the account admin; a run as another account has
// to pass its own. The connection a run leaves open is not released here, which initOnAServer
// relies on when it reads AppState afterwards.
Result tool(const QStringList& args, const QStringList& input = {QStringLiteral("secret")})
{
    ScriptedIo io;
    io.stdinLines << input;
    const int code = lumoradb::Run(args, io);
    return {code, io.stdoutText, io.stderrText};
}

// Every item and account of a library, each as one line of its columns, in key order. Where a
// server holds the library's passwords, as its accounts' roles, its copies carry them only so far:
// the rows are then compared without them, and the logins are tried instead.
QStringList rowsOf(const QString& location)
{
    // Takes a file path or a server location alike, so one helper reads both ends of a copy.
    clsCurrentDb db(location);
    QStringList rows;
    // The trash is read last, so the last line of the result is a trash row whenever the trash
    // holds one; copyKeepsEveryRowAndAccount depends on that. Rows are ordered by ID and ID is
    // among the columns, so a copy that renumbered rows would not compare equal.
    for (const char* sql : {"SELECT * FROM tblAttachment ORDER BY ID", "SELECT * FROM tblUser ORDER BY ID",
                            "SELECT * FROM tblTrash ORDER BY ID"}) {
        RecordsetPtr r = db.OpenRecordset(QString::fromLatin1(sql));
        for (r->MoveFirst(); !r->isEOF(); r->MoveNext()) {
            QStringList values;
            for (const QString& column : r->columns())
                if (!TestOnServer() || column != QLatin1String("Password"))
                    values << column + QLatin1Char('=') + r->Fields(column).toString();
            rows << values.join(QLatin1Char('|'));
        }
    }
    return rows;
}

// Adds three items and one account to a library that already has admin. The names mix Chinese, a
// sharp s and both kinds of quotes, so text that is converted or quoted wrongly on the way shows
// up as a differing row.
void fill(TestLibrary& lib)
{
    lib.addItem(2, QStringLiteral("教案.doc"), QStringLiteral("/课件/一"),
                QStringLiteral("2006030714050939.doc"));
    lib.addItem(3, QStringLiteral("Straße.png"), QStringLiteral("/p"), QStringLiteral("2006030714050940.png"),
                QStringLiteral("teacher"));
    lib.addItem(4, QStringLiteral("it's \"quoted\".avi"), QStringLiteral("/v"),
                QStringLiteral("2006030714050941.avi"));
    // Level 3 matters later: this account may log in, but is refused the copy command.
    lib.addUser(QStringLiteral("teacher"), QStringLiteral("pw-teacher"), 3);
}

} // namespace

class TestCopy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A library copied to a Data.mdb (and, with a server, on to the server again) keeps every row,
    // every account and its password, and its trash; a target with items is refused.
    void copyKeepsEveryRowAndAccount()
    {
        TestLibrary lib;
        fill(lib);
        // Removes one item first so that the trash is not empty when the library is copied: of
        // three items two stay live and one is trashed.
        const Result removed =
            tool({QStringLiteral("--library"), lib.libraryOption(), QStringLiteral("--user"),
                  QStringLiteral("admin"), QStringLiteral("--password-stdin"), QStringLiteral("remove"),
                  QStringLiteral("2006030714050941.avi")});
        QVERIFY2(removed.code == 0, qPrintable(removed.err));
        const QStringList original = rowsOf(lib.databaseFile());
        QVERIFY2(original.last().contains(QStringLiteral("TrashedBy=admin")), qPrintable(original.last()));
        const QString folder = lib.path(QStringLiteral("copy"));
        const Result r = tool({QStringLiteral("copy"), QStringLiteral("--user"), QStringLiteral("admin"),
                               QStringLiteral("--password-stdin"), lib.libraryOption(), folder});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Two items are left of three, the accounts are admin and teacher, and the removed .avi is
        // the one item in the trash.
        QVERIFY2(r.out.startsWith(QStringLiteral("copied 2 items, 2 accounts and 1 items in the trash to ")),
                 qPrintable(r.out));
        const QString file = folder + QStringLiteral("/Data.mdb");
        QCOMPARE(rowsOf(file), original);
        {
            // Kept in a block so that this connection object is gone before the tool is run on the
            // same folder again.
            clsCurrentDb copy(file);
            // The server kept the teacher's password as a verifier alone, which the copy lists;
            // the account that copied keeps the one it logged in with.
            QCOMPARE(CheckLogin(copy, QStringLiteral("teacher"), QStringLiteral("pw-teacher")).ok, !TestOnServer());
            QVERIFY(CheckLogin(copy, QStringLiteral("admin"), QStringLiteral("secret")).ok);
            if (TestOnServer())
                QVERIFY2(r.out.contains(QStringLiteral("users passwd NAME):\n  teacher\n")), qPrintable(r.out));
        }
        // The stored files stayed in the store they were in.
        QVERIFY(QFileInfo::exists(lib.storeFolder() + QStringLiteral("2006030714050939.doc")));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/Attachment/2006030714050939.doc")));

        // The same copy once more: the target now holds items, so the run must fail and leave the
        // rows of the first copy as they were.
        const Result again = tool({QStringLiteral("copy"), QStringLiteral("--user"), QStringLiteral("admin"),
                                   QStringLiteral("--password-stdin"), lib.libraryOption(), folder});
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains(QStringLiteral("already holds items")), qPrintable(again.err));
        QCOMPARE(rowsOf(file), original);

        if (!TestOnServer())
            return;
        // And from the Data.mdb onto a server, the store named, with an account of an older
        // library whose password is still stored in the clear.
        {
            clsCurrentDb copy(file);
            // The ID is given as 3, after admin and teacher; the check for the next free key near
            // the end expects 4 because of it.
            copy.OpenRecordset(QStringLiteral("INSERT INTO tblUser (ID, UserID, UserName, Password, UserLevel)"
                                              " VALUES (3, 2, 'Legacy', 'plain-pw', 2)"));
            // Old and new password are the same on purpose. On a server run the copy above held no
            // usable password for teacher, and the next copy logs in as teacher from this file.
            QVERIFY(ChangePassword(copy, QStringLiteral("teacher"), QStringLiteral("pw-teacher")).ok());
        }
        // Taken after both changes to the file; this is what the server and the file copied back
        // from it are compared with.
        const QStringList withLegacy = rowsOf(file);
        const QString server = CreateTestDatabase();
        const QString store = lib.path(QStringLiteral("shared/store"));
        QVERIFY(QDir().mkpath(store));
        const Result up =
            tool({QStringLiteral("copy"), QStringLiteral("--user"), QStringLiteral("teacher"),
                  QStringLiteral("--password-stdin"), QStringLiteral("--store"), store, file, server},
                 {QStringLiteral("pw-teacher")});
        QCOMPARE(up.code, 1); // level 3 may not copy
        QVERIFY2(up.err.contains(QStringLiteral("may not copy")), qPrintable(up.err));
        const Result up2 =
            tool({QStringLiteral("copy"), QStringLiteral("--user"), QStringLiteral("admin"),
                  QStringLiteral("--password-stdin"), QStringLiteral("--store"), store, file, server});
        QVERIFY2(up2.code == 0, qPrintable(up2.err));
        QCOMPARE(rowsOf(server), withLegacy);
        // Only the plain password could become a login of the server; the others are listed.
        QVERIFY2(up2.out.contains(QStringLiteral("users passwd NAME):\n  teacher\nthe stored")), qPrintable(up2.out));
        {
            clsCurrentDb db(server);
            // Gives one entry for each role named after this database, as name=may log in/start of
            // the stored verifier/group role, joined in name order. The first 14 characters are
            // exactly "SCRAM-SHA-256$". Without coalesce a role with no password would make its
            // whole entry NULL, and string_agg would drop it silently.
            const RecordsetPtr roles = db.OpenRecordset(
                QStringLiteral("SELECT string_agg(r.rolname || '=' || r.rolcanlogin::text || '/'"
                               " || coalesce(left(a.rolpassword, 14), '') || '/' || g.rolname, ',' ORDER BY r.rolname)"
                               " AS Value FROM pg_roles r JOIN pg_authid a ON a.oid = r.oid"
                               " JOIN pg_auth_members m ON m.member = r.oid JOIN pg_roles g ON g.oid = m.roleid"
                               " WHERE starts_with(r.rolname, current_database() || '.')"));
            const QString p = server.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
            // admin and legacy may log in and have a verifier; teacher has a role that may not log
            // in and no verifier, hence the two slashes in a row. Each role belongs to the group
            // of its account's level.
            QCOMPARE(roles->Fields(QStringLiteral("Value")).toString(),
                     QStringLiteral("%1.admin=true/SCRAM-SHA-256$/%1_level1,%1.legacy=true/SCRAM-SHA-256$/%1_level2,"
                                    "%1.teacher=false//%1_level3")
                         .arg(p));
        }
        // Back from the server into a library file: the same rows again.
        const QString back = lib.path(QStringLiteral("back"));
        // Logs in to the server as admin with the default input, so it also proves that the copy
        // made a working login there.
        const Result down = tool({QStringLiteral("copy"), QStringLiteral("--user"), QStringLiteral("admin"),
                                  QStringLiteral("--password-stdin"), server, back});
        QVERIFY2(down.code == 0, qPrintable(down.err));
        QCOMPARE(rowsOf(back + QStringLiteral("/Data.mdb")), withLegacy);
        // Legacy is listed now too: the server gives back no password for it, only for admin,
        // which logged in for this run.
        QVERIFY2(down.out.contains(QStringLiteral("users passwd NAME):\n  teacher\n  Legacy\n")), qPrintable(down.out));
        {
            clsCurrentDb copy(back + QStringLiteral("/Data.mdb"));
            QVERIFY(CheckLogin(copy, QStringLiteral("admin"), QStringLiteral("secret")).ok);
        }
        QVERIFY(QFileInfo::exists(store + QLatin1Char('/') + StoreMarkerName()));
        // New rows on the copied server library get keys after the copied ones.
        {
            // The copied rows brought their own IDs 1 to 3, so the server's key counter has to be
            // moved past them; otherwise a new row would be given a key already in use.
            clsCurrentDb db(server);
            RecordsetPtr rows = LibraryQueries::UsersByName(db, QStringLiteral("nobody"));
            rows->AddNew();
            rows->setField(QStringLiteral("UserName"), QStringLiteral("nobody"));
            rows->Update();
            QCOMPARE(rows->Fields(QStringLiteral("ID")).toInt(), 4);
        }
        DropTestDatabase(server);
    }

    // Copied while another workstation removes items: every item is in the copy once, live or in
    // the trash; a copy that fails leaves the target empty.
    void copyWhileItemsAreRemoved()
    {
        constexpr int kItems = 300;
        TestLibrary lib;
        QStringList names;
        for (int i = 0; i < kItems; ++i) {
            // The number is padded to six digits, 7 giving 20061224000007.bin, so text order
            // equals number order and names can be compared with a sorted list below.
            names << QStringLiteral("20061224%1.bin").arg(i, 6, 10, QLatin1Char('0'));
            lib.addItem(6, QStringLiteral("f%1.bin").arg(i), QStringLiteral("/批"), names.last());
        }
        // A process of its own, because two calls of Run in this one would follow each other and
        // never overlap.
        QProcess remover;
        remover.start(QStringLiteral(LUMORADB_PROGRAM),
                      QStringList{QStringLiteral("--library"), lib.libraryOption(), QStringLiteral("--user"),
                                  QStringLiteral("admin"), QStringLiteral("--password-stdin"), QStringLiteral("remove")}
                          << names);
        // QProcess buffers this until the program runs. Closing the channel afterwards ends its
        // standard input once the line is written.
        remover.write("secret\n");
        remover.closeWriteChannel();
        QVERIFY(remover.waitForStarted());
        // Runs the event loop, which sends the buffered password, and gives the remover time to
        // begin. How far it gets varies, so the checks below hold for any split between live and
        // removed.
        QTest::qWait(150);
        const QString folder = lib.path(QStringLiteral("copy"));
        const Result r = tool({QStringLiteral("copy"), QStringLiteral("--user"), QStringLiteral("admin"),
                               QStringLiteral("--password-stdin"), lib.libraryOption(), folder});
        QVERIFY(remover.waitForFinished(120000));

        clsCurrentDb copy(folder + QStringLiteral("/Data.mdb"));
        QStringList live, trashed;
        for (RecordsetPtr rows = LibraryQueries::AllItems(copy); !rows->isEOF(); rows->MoveNext())
            live << rows->Fields(QStringLiteral("SaveFileName")).toString();
        for (RecordsetPtr rows = LibraryQueries::TrashItems(copy); !rows->isEOF(); rows->MoveNext())
            trashed << rows->Fields(QStringLiteral("SaveFileName")).toString();
        // A copy disturbed by the removals may fail, but then it must say why and leave no item in
        // the target, neither live nor in the trash.
        if (r.code != 0) {
            QVERIFY2(live.isEmpty() && trashed.isEmpty(), qPrintable(r.err));
            QVERIFY(!r.err.isEmpty());
            return;
        }
        // A lost item makes this list shorter and one copied both live and trashed makes it
        // longer, so one comparison catches both.
        QStringList all = live + trashed;
        all.sort();
        QCOMPARE(all, names);
        QVERIFY2(r.out.startsWith(QStringLiteral("copied %1 items, 1 accounts and %2 items in the trash")
                                      .arg(live.size())
                                      .arg(trashed.size())),
                 qPrintable(r.out));
    }

    // Takes init through its refusals before the run that succeeds: without a store, then with a
    // password inside the location. The last run shows that a database already holding a library
    // is refused even with another store.
    void initOnAServer()
    {
        if (!TestOnServer())
            QSKIP("about a library on a database server");
        TestLibrary lib;
        const QString server = CreateTestDatabase();
        const QString store = lib.path(QStringLiteral("shared"));
        const Result noStore = tool({QStringLiteral("init"), QStringLiteral("--server"), server});
        QCOMPARE(noStore.code, 2);
        QVERIFY(noStore.err.contains(QStringLiteral("--store")));

        QString withPassword = server;
        // Puts a password into the location, which works as long as the location names the user
        // postgres. The tool must refuse it, point to ~/.pgpass and not repeat the password in its
        // message.
        withPassword.replace(QStringLiteral("postgres@"), QStringLiteral("postgres:Geheim7@"));
        const Result secret =
            tool({QStringLiteral("init"), QStringLiteral("--password-stdin"), QStringLiteral("--server"),
                  withPassword, QStringLiteral("--store"), store});
        QCOMPARE(secret.code, 1);
        QVERIFY(secret.err.contains(QStringLiteral("~/.pgpass")) &&
                !secret.err.contains(QStringLiteral("Geheim7")));
        // The refusal has to come before anything is created, so the store folder must not be
        // there yet.
        QVERIFY(!QFileInfo::exists(store));

        const Result made = tool({QStringLiteral("init"), QStringLiteral("--password-stdin"),
                                  QStringLiteral("--server"), server, QStringLiteral("--store"), store},
                                 {QStringLiteral("first-pw")});
        QVERIFY2(made.code == 0, qPrintable(made.err));
        QVERIFY(QFileInfo::exists(store + QLatin1Char('/') + StoreMarkerName()));
        const Result listed =
            tool({QStringLiteral("--library"), server, QStringLiteral("--user"), QStringLiteral("admin"),
                  QStringLiteral("--password-stdin"), QStringLiteral("users"), QStringLiteral("list")},
                 {QStringLiteral("first-pw")});
        QVERIFY2(listed.code == 0 && listed.out.contains(QStringLiteral("admin")),
                 qPrintable(listed.err + listed.out));
        // AppState belongs to this process and still holds what the last run set: the store
        // recorded in the database, with a slash at its end.
        QCOMPARE(AppState.AttachmentPath, store + QLatin1Char('/'));

        const Result twice =
            tool({QStringLiteral("init"), QStringLiteral("--password-stdin"), QStringLiteral("--server"),
                  server, QStringLiteral("--store"), lib.path(QStringLiteral("other"))});
        QCOMPARE(twice.code, 1);
        QVERIFY2(twice.err.contains(QStringLiteral("already holds a library")), qPrintable(twice.err));
        // The runs in this process leave their connection open, and PostgreSQL does not normally
        // drop a database that still has one.
        ReleaseCurrentDb();
        DropTestDatabase(server);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCopy)
#include "test_copy.moc"
