/*
 * Runs the command-line tool inside the test process, command by command, and checks its exit
 * code, the exact text on both output streams and what it left in the database, the store, the
 * trash and the quarantine. A test builds its own TestLibrary, runs the tool through run or runAs,
 * which log in and release the connection again, and then looks at the rows through CurrentDb()
 * and at the files directly. Tests of init and of the command line call lumoradb::Run themselves
 * with a ScriptedIo. Larger sets of cases are tables that one test function walks through. Some
 * tests or steps apply to a library file alone and are left out on a server.
 */
#include "ScriptedIo.h"
#include "LibraryQueries.h"
#include "LumoraDb.h"
#include "Password.h"
#include "TestFiles.h"
#include "TestLibrary.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQueue>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

// What one run of the tool gave back, with the two output streams kept apart because the tests
// check which text goes where.
struct Result
{
    // 0 when everything asked for was done, 1 when a command was refused, failed in part or found
    // something wrong, 2 for a command line that cannot be used.
    int code;
    QString out;
    QString err;
};

// Runs the tool on the library of `lib`, logged in with --password-stdin; `input` follows the password.
Result runAs(TestLibrary& lib, const QString& user, const QString& password, const QStringList& args,
             const QStringList& input = {}, bool stderrTerminal = false)
{
    ScriptedIo io;
    // Tells the tool that its error stream is a terminal; addProgressOnlyOnATerminal uses it to
    // switch the progress line on.
    io.stderrTerminal = stderrTerminal;
    // The password has to come first: the login reads its line before a command such as users add
    // reads the new account's password from the same input.
    io.stdinLines << password << input;
    // The login options go before the command word, because after list the option --user means the
    // search by importer.
    QStringList words{QStringLiteral("--library"), lib.libraryOption(), QStringLiteral("--user"), user,
                      QStringLiteral("--password-stdin")};
    const int code = lumoradb::Run(words + args, io);
    // The run leaves its account's connection; the test reads on a connection of its own.
    ReleaseCurrentDb();
    return {code, io.stdoutText, io.stderrText};
}

// Runs as admin, the level 1 account a TestLibrary comes with, which may use every command tested
// here.
Result run(TestLibrary& lib, const QStringList& args, const QStringList& input = {})
{
    return runAs(lib, QStringLiteral("admin"), QStringLiteral("secret"), args, input);
}

// Counts the live items; an item moved to the trash is no longer among them.
int itemCount()
{
    return LibraryQueries::AllItems(CurrentDb())->RecordCount();
}

QStringList storeEntries(const TestLibrary& lib)
{
    return lib.storeEntries();
}

// Gives an empty array for a file that cannot be opened, so a comparison with some expected
// content also fails when the file is missing. Compared with empty content it could not tell the
// two apart.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds an argument list from plain literals. They are read as UTF-8, so Chinese names can stand
// in them directly.
QStringList S(std::initializer_list<const char*> words)
{
    QStringList list;
    for (const char* w : words)
        list << QString::fromUtf8(w);
    return list;
}

} // namespace

// Qt Test calls the private slots one after another. A slot whose name ends in _data fills a
// table, and the slot of the same name without that ending runs once for each row. The tests share
// no library, so none depends on what another one left behind.
class TestLumoraDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Creates a library with nobody at the terminal and checks the parts of a new one: the store
    // folder, a single level 1 account named admin, its hashed password and no items.
    void initCreatesLibraryFromStdin()
    {
        QTemporaryDir dir;
        ScriptedIo io;
        // A password outside ASCII and with a space in it, which must reach the hash unchanged;
        // VerifyPassword below would fail if it were trimmed or converted wrongly.
        io.stdinLines << QStringLiteral("первый пароль");
        // Neither new nor lib exists yet, so init has to create the whole path.
        const QString folder = dir.filePath(QStringLiteral("new/lib"));
        QCOMPARE(lumoradb::Run(S({"init", "--password-stdin"}) << folder, io), 0);
        QVERIFY(io.stderrText.isEmpty());
        QVERIFY(QFileInfo(folder + QStringLiteral("/Attachment")).isDir());
        clsCurrentDb db(folder + QStringLiteral("/Data.mdb"));
        auto users = LibraryQueries::AllUsers(db);
        QCOMPARE(users->RecordCount(), 1);
        QCOMPARE(users->Fields(QStringLiteral("UserName")).toString(), QStringLiteral("admin"));
        QCOMPARE(users->Fields(QStringLiteral("UserLevel")).toInt(), 1);
        const QString stored = users->Fields(QStringLiteral("Password")).toString();
        // The length follows from the stored form: 14 characters for "pbkdf2-sha256$", 6 digits of
        // iteration count, a dollar sign, 24 characters of base64 for a 16-byte salt, another
        // dollar sign and 44 for a 32-byte key, which makes 90. An iteration count with more or
        // fewer digits changes this number.
        QCOMPARE(stored.size(), 90);
        QVERIFY(VerifyPassword(QStringLiteral("первый пароль"), stored).match);
        QCOMPARE(LibraryQueries::AllItems(db)->RecordCount(), 0);
    }

    // Without --password-stdin the password is asked for at the terminal, and then a second time
    // to catch a typing error. The folder exists already but holds no library, which init accepts.
    void initAsksTwiceAtTheTerminal()
    {
        QTemporaryDir dir;
        ScriptedIo io;
        io.terminalLines << QStringLiteral("pw") << QStringLiteral("pw");
        QCOMPARE(lumoradb::Run(QStringList{QStringLiteral("init"), dir.path()}, io), 0);
        QCOMPARE(io.prompts.size(), 2);
        clsCurrentDb db(dir.filePath(QStringLiteral("Data.mdb")));
        QVERIFY(VerifyPassword(QStringLiteral("pw"), LibraryQueries::AllUsers(db)->Fields(QStringLiteral("Password"))).match);
    }

    // Each row scripts what standard input and the terminal hold and names the exit code and the
    // first line of the error.
    void initRefuses_data()
    {
        QTest::addColumn<QStringList>("extraArgs");
        QTest::addColumn<QStringList>("stdinLines");
        QTest::addColumn<QStringList>("terminalLines");
        QTest::addColumn<bool>("hasTerminal");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        // One empty line on standard input and no line at all are different cases with different
        // messages; the next row is the second one.
        QTest::newRow("empty password on stdin") << S({"--password-stdin"}) << S({""}) << QStringList() << true << 1
                                                << QStringLiteral("an empty password is refused");
        QTest::newRow("no stdin line") << S({"--password-stdin"}) << QStringList() << QStringList() << true << 1
                                      << QStringLiteral("no password for admin on standard input");
        QTest::newRow("empty at the terminal") << QStringList() << QStringList() << S({"", ""}) << true << 1
                                              << QStringLiteral("an empty password is refused");
        QTest::newRow("two different") << QStringList() << QStringList() << S({"a", "b"}) << true << 1
                                      << QStringLiteral("the two passwords differ");
        // With no terminal the tool cannot ask at all, so this counts as a wrong command line with
        // code 2, while a refused password gives 1.
        QTest::newRow("no terminal") << QStringList() << QStringList() << QStringList() << false << 2
                                    << QStringLiteral("no terminal to ask for the password; use --password-stdin");
    }

    void initRefuses()
    {
        QFETCH(QStringList, extraArgs);
        QFETCH(QStringList, stdinLines);
        QFETCH(QStringList, terminalLines);
        QFETCH(bool, hasTerminal);
        QFETCH(int, code);
        QFETCH(QString, error);
        QTemporaryDir dir;
        ScriptedIo io;
        io.stdinLines << stdinLines;
        io.terminalLines << terminalLines;
        io.hasTerminal = hasTerminal;
        QCOMPARE(lumoradb::Run(QStringList{QStringLiteral("init")} << extraArgs << dir.path(), io), code);
        // Compares the beginning only, because an error with code 2 is followed by a second line
        // that points to --help.
        QVERIFY2(io.stderrText.startsWith(QStringLiteral("lumoradb: ") + error + QLatin1Char('\n')),
                 qPrintable(io.stderrText));
        QVERIFY(io.stdoutText.isEmpty());
        // A refused password must not leave a half-made library behind, so the database file may
        // not exist.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Data.mdb"))));
    }

    void initNeverOverwrites()
    {
        // The test compares the bytes of the database file, which needs a library that is a file.
        FILE_ENGINE_ONLY();
        TestLibrary lib;
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        // Closes the test's own connection first, so that nothing of this process is still at work
        // on the file while its bytes are read.
        ReleaseCurrentDb();
        const QByteArray before = readAll(lib.databaseFile());
        ScriptedIo io;
        io.stdinLines << QStringLiteral("pw");
        QCOMPARE(lumoradb::Run(QStringList{QStringLiteral("init"), QStringLiteral("--password-stdin"), lib.appFolder()}, io), 1);
        QVERIFY(io.stderrText.contains(QStringLiteral("already exists")));
        // Refused before the password is read.
        QCOMPARE(io.stdinLines.size(), 1);
        QCOMPARE(readAll(lib.databaseFile()), before);
    }

    // One row for each rule of the command line, with the message it must give. The rows are
    // otherwise as complete as the rule needs, so that no earlier rule answers first.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << QStringList() << QStringLiteral("no command given");
        QTest::newRow("unknown command") << S({"frobnicate"}) << QStringLiteral("unknown command 'frobnicate'");
        QTest::newRow("unknown option") << S({"list", "--colour"}) << QStringLiteral("unknown option --colour");
        QTest::newRow("short option before the command") << S({"-v", "list"}) << QStringLiteral("unknown option -v");
        QTest::newRow("missing value") << S({"add", "--kind"}) << QStringLiteral("option --kind needs a value");
        QTest::newRow("init without folder") << S({"init"}) << QStringLiteral("init needs exactly one folder");
        QTest::newRow("add without kind") << S({"add", "x"}) << QStringLiteral("add needs --kind N");
        // The kinds run from 1 to 6, so 7 is the first value above the range.
        QTest::newRow("kind out of range") << S({"add", "--kind", "7", "x"})
                                          << QStringLiteral("--kind takes a kind code from 1 to 6, not '7'");
        QTest::newRow("bad policy") << S({"add", "--kind", "2", "--on-duplicate", "ask", "x"})
                                   << QStringLiteral("--on-duplicate is skip, overwrite, rename or fail");
        QTest::newRow("bad format") << S({"list", "--format", "xml"}) << QStringLiteral("--format is table, csv or json");
        QTest::newRow("combined searches") << S({"list", "--name", "a", "--folder", "/x"})
                                          << QStringLiteral("--folder, --name, --user, --text and --folders cannot be combined");
        QTest::newRow("export without target") << S({"export", "x"}) << QStringLiteral("export needs --to DIR");
        QTest::newRow("users without action") << S({"users"}) << QStringLiteral("users needs list, add, remove or passwd");
        QTest::newRow("users add without level") << S({"users", "add", "bob"})
                                                << QStringLiteral("users add needs --level 1, 2 or 3");
        // The command itself is complete here; what is missing is the account to log in as.
        QTest::newRow("no login") << S({"list"}) << QStringLiteral("give the account to log in as with --user NAME");
        // Here --user is taken as the search by importer, so no account is given. The message has
        // to explain that, since the user did type a name.
        QTest::newRow("login after list") << S({"list", "--user", "admin"})
                                          << QStringLiteral("after 'list', --user is the search by importer; give the "
                                                            "account to log in as before the command: lumoradb --user "
                                                            "NAME list ...");
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        TestLibrary lib;
        ScriptedIo io;
        // init opens no library and refuses --library, so it gets none here.
        const QStringList library = args.value(0) == QLatin1String("init")
                                        ? QStringList()
                                        : QStringList{QStringLiteral("--library"), lib.libraryOption()};
        // No input line is scripted, so these errors must be found before any password is read.
        QCOMPARE(lumoradb::Run(library + args, io), 2);
        // The whole text is compared: the error, the hint at --help and nothing after it.
        QCOMPARE(io.stderrText, QStringLiteral("lumoradb: %1\nTry 'lumoradb --help'.\n").arg(error));
        QVERIFY(io.stdoutText.isEmpty());
    }

    // Help must work without a library, a login or any input, both for the tool and for the
    // commands listed here.
    void helpForToolAndEachCommand()
    {
        ScriptedIo io;
        QCOMPARE(lumoradb::Run(S({"--help"}), io), 0);
        const QStringList commands = S({"init", "add", "list", "export", "remove", "check", "users"});
        // Looks for the command at the start of an indented line followed by a space, so a word in
        // the running text does not count as its entry.
        for (const QString& c : commands)
            QVERIFY2(io.stdoutText.contains(QStringLiteral("\n  ") + c + QLatin1Char(' ')), qPrintable(c));
        for (const QString& c : commands) {
            ScriptedIo one;
            QCOMPARE(lumoradb::Run(QStringList{c, QStringLiteral("--help")}, one), 0);
            // The usage line is the first line of a command's help.
            const QString usage = one.stdoutText.section(QLatin1Char('\n'), 0, 0);
            QVERIFY2(usage.startsWith(QStringLiteral("Usage: lumoradb ")), qPrintable(usage));
            QVERIFY2(usage.contains(QLatin1Char(' ') + c + QLatin1Char(' ')), qPrintable(usage));
            QVERIFY(one.stderrText.isEmpty());
        }
    }

    void loginRefusedAndLegacyRewritten()
    {
        TestLibrary lib;
        // Differs from the right password in the case of one letter, so passwords must be compared
        // exactly.
        const Result wrong = runAs(lib, QStringLiteral("admin"), QStringLiteral("Secret"), S({"list"}));
        QCOMPARE(wrong.code, 1);
        QCOMPARE(wrong.err, QStringLiteral("lumoradb: login refused: wrong user name or password\n"));
        QVERIFY(wrong.out.isEmpty());
        // An unknown name fails with the same code as a wrong password; everyCommandAtEveryLevel
        // checks that the message is the same too, so it does not tell which names exist.
        QCOMPARE(runAs(lib, QStringLiteral("nobody"), QStringLiteral("secret"), S({"list"})).code, 1);

        // A password an older library stored in the clear; the server keeps none such.
        if (TestOnServer())
            return;
        // Written by SQL, because this row needs a password stored in the clear.
        CurrentDb().OpenRecordset(QStringLiteral("INSERT INTO tblUser (UserID, UserName, Password, UserLevel) VALUES (3, 'old', 'plain', 3)"));
        // The account is named old, so this login also shows that user names are matched without
        // regard to case, unlike passwords.
        QCOMPARE(runAs(lib, QStringLiteral("OLD"), QStringLiteral("plain"), S({"list"})).code, 0);
        const QString stored = LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("old"))->Fields(QStringLiteral("Password")).toString();
        // The login above has replaced the clear text with a hash. The login that follows proves
        // that the hash was made from the same password.
        QVERIFY(IsPasswordHash(stored));
        QCOMPARE(runAs(lib, QStringLiteral("old"), QStringLiteral("plain"), S({"list"})).code, 0);
    }

    // The list names the state of each stored password. Here the four accounts show the four
    // states: hash, plain, unusable and none.
    void usersListTellsWhichPasswordsCannotBeUsed()
    {
        LIBRARY_KEEPS_PASSWORDS();
        TestLibrary lib;
        // The account big has a hash of the usual form with an iteration count of 20000000, which
        // is reported as unusable; gone has no password at all.
        CurrentDb().OpenRecordset(QStringLiteral(
            "INSERT INTO tblUser (UserID, UserName, Password, UserLevel) VALUES (2, 'old', 'plain', 2), "
            "(3, 'big', 'pbkdf2-sha256$20000000$AAECAwQFBgcICQoLDA0ODw==$wAVCz2BZcmcXuS80AXnT5b6edQ3g801TB8cMsxvi/Co=', 3), "
            "(3, 'gone', NULL, 3)"));
        const Result r = run(lib, S({"users", "list", "--format", "csv"}));
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("name,level,levelName,password\r\n"
                                       "admin,1,超级管理员,hash\r\n"
                                       "old,2,管理员,plain\r\n"
                                       "big,3,普通用户,unusable\r\n"
                                       "gone,3,普通用户,none\r\n"));
        // The warnings go to the error stream, so the CSV on standard output can still be read by
        // a program. The plain password gets no warning, because its owner can still log in.
        QCOMPARE(r.err, QStringLiteral("lumoradb: big cannot log in: the stored password is unusable; give it a new one "
                                       "with users passwd\n"
                                       "lumoradb: gone cannot log in: the stored password is unusable; give it a new "
                                       "one with users passwd\n"));
    }

    void libraryFromSettingsWithoutAsking()
    {
        FILE_ENGINE_ONLY();
        TestLibrary lib;
        lib.addItem(3, QStringLiteral("pic.png"), QStringLiteral("/img"), QStringLiteral("2006030714050939.png"));
        ScriptedIo io;
        io.stdinLines << QStringLiteral("secret");
        // No --library: Data.mdb beside the program is the library.
        QCOMPARE(lumoradb::Run(S({"--user", "admin", "--password-stdin", "list", "--format", "csv"}), io), 0);
        QVERIFY(io.stdoutText.contains(QStringLiteral("2006030714050939.png,pic.png,3,/img,admin,")));

        // With the file renamed there is no Data.mdb beside the program any more, so the tool has
        // no library to open and must ask for --library, with code 2.
        QFile::rename(lib.databaseFile(), lib.appFolder() + QStringLiteral("moved.mdb"));
        ScriptedIo none;
        none.stdinLines << QStringLiteral("secret");
        QCOMPARE(lumoradb::Run(S({"--user", "admin", "--password-stdin", "list"}), none), 2);
        QVERIFY(none.stderrText.startsWith(QStringLiteral("lumoradb: the program's settings name no library; give --library PATH\n")));
        // The location question was answered by the tool itself: the test's seam saw nothing.
        QVERIFY(lib.seam->questions.isEmpty());
        QVERIFY(!lib.seam->exited());
    }

    // Puts a plain file where the store folder belongs. The tool must stop with the system's
    // reason and leave that file as it is.
    void storeFolderInTheWay()
    {
        FILE_ENGINE_ONLY();
        TestLibrary lib;
        QVERIFY(QDir(lib.storeFolder()).removeRecursively());
        const QString store = lib.createFile(QStringLiteral("app/Attachment"), "not a folder");
        const Result r = run(lib, S({"list"}));
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QString());
        // The reason is taken from strerror and not spelled out, because its wording depends on
        // the platform. The message itself is the application's Chinese text for a store folder
        // that cannot be created.
        QCOMPARE(r.err, QStringLiteral("lumoradb: 无法创建附件库文件夹 %1/: %2\n")
                            .arg(store, QString::fromLocal8Bit(std::strerror(EEXIST))));
        QCOMPARE(readAll(store), QByteArray("not a folder"));
    }

    void addImportsFilesAndFolders()
    {
        // Builds a small tree with files at three depths, a hidden file and a file inside a hidden
        // folder. The two hidden ones must not be imported.
        TestLibrary lib;
        const QString a = lib.createFile(QStringLiteral("src/课件/a.txt"), "alpha");
        lib.createFile(QStringLiteral("src/课件/sub/b.txt"), "beta");
        lib.createFile(QStringLiteral("src/课件/sub/deeper/c.txt"), "gamma");
        lib.createFile(QStringLiteral("src/课件/sub/.hidden"), "not listed");
        lib.createFile(QStringLiteral("src/课件/sub/.cache/d.txt"), "not listed either");
        const Result r = run(lib, QStringList{QStringLiteral("add"), QStringLiteral("--kind"), QStringLiteral("2"), a});
        QCOMPARE(r.code, 0);
        // One line for each file, with a tab between the outcome and the path, and then the
        // summary.
        QCOMPARE(r.out, QStringLiteral("added\t%1\nadded 1, replaced 0, skipped 0, failed 0\n").arg(a));
        {
            // The block ends the life of this recordset before the tool runs again on the same
            // library.
            auto rows = LibraryQueries::AllItems(CurrentDb());
            QCOMPARE(rows->RecordCount(), 1);
            QCOMPARE(rows->Fields(QStringLiteral("tblFileKind")).toInt(), 2);
            QCOMPARE(rows->Fields(QStringLiteral("FileName")).toString(), QStringLiteral("a.txt"));
            // The item remembers the folder its file came from, while its copy lies in the store
            // under the generated name in SaveFileName.
            QCOMPARE(rows->Fields(QStringLiteral("FolderName")).toString(), lib.path(QStringLiteral("src/课件")));
            QCOMPARE(rows->Fields(QStringLiteral("CurrentUser")).toString(), QStringLiteral("admin"));
            QCOMPARE(readAll(lib.storeFolder() + rows->Fields(QStringLiteral("SaveFileName")).toString()),
                     QByteArray("alpha"));
        }

        // A folder is refused without --recursive; a missing path fails; the rest goes on.
        const Result noRec = run(lib, QStringList{QStringLiteral("add"), QStringLiteral("--kind"), QStringLiteral("1"),
                                                  lib.path(QStringLiteral("src/课件/sub")), lib.path(QStringLiteral("nothing.txt"))});
        // Both arguments fail, each for its own reason, and the summary still comes: a bad
        // argument is counted and does not stop the run.
        QCOMPARE(noRec.code, 1);
        QVERIFY(noRec.out.endsWith(QStringLiteral("added 0, replaced 0, skipped 0, failed 2\n")));
        QVERIFY(noRec.err.contains(QStringLiteral("is a folder; add --recursive to import its files")));
        QVERIFY(noRec.err.contains(QStringLiteral("no such file or folder")));
        QCOMPARE(itemCount(), 1);

        const Result rec = run(lib, QStringList{QStringLiteral("add"), QStringLiteral("--kind"), QStringLiteral("1"),
                                                QStringLiteral("--recursive"), lib.path(QStringLiteral("src/课件/sub"))});
        QCOMPARE(rec.code, 0);
        // Two files: b.txt and c.txt are found, and the two hidden ones are not counted as skipped
        // or failed either.
        QVERIFY(rec.out.endsWith(QStringLiteral("added 2, replaced 0, skipped 0, failed 0\n")));
        // Each file is recorded with the folder it lies in.
        auto b = LibraryQueries::ItemsByFileName(CurrentDb(), QStringLiteral("b.txt"), 1);
        QCOMPARE(b->Fields(QStringLiteral("FolderName")).toString(), lib.path(QStringLiteral("src/课件/sub")));
        auto c = LibraryQueries::ItemsByFileName(CurrentDb(), QStringLiteral("c.txt"), 1);
        QCOMPARE(c->Fields(QStringLiteral("FolderName")).toString(), lib.path(QStringLiteral("src/课件/sub/deeper")));
        // The copies of a.txt, b.txt and c.txt, and nothing left over from the run that failed.
        QCOMPARE(storeEntries(lib).size(), 3);
    }

    // The progress line is for a person at a terminal. It may never appear in a redirected error
    // stream, nor in standard output.
    void addProgressOnlyOnATerminal()
    {
        TestLibrary lib;
        const QString a = lib.createFile(QStringLiteral("src/a.txt"));
        const QStringList args{QStringLiteral("add"), QStringLiteral("--kind"), QStringLiteral("2"), a};
        const Result quiet = runAs(lib, QStringLiteral("admin"), QStringLiteral("secret"), args, {}, false);
        QCOMPARE(quiet.code, 0);
        QVERIFY(quiet.err.isEmpty());
        // The first run has imported the file already, so the second one needs a policy for
        // duplicates to import it again.
        const Result shown = runAs(lib, QStringLiteral("admin"), QStringLiteral("secret"),
                                   args + S({"--on-duplicate", "overwrite"}), {}, true);
        QCOMPARE(shown.code, 0);
        QVERIFY(shown.err.contains(QStringLiteral("[1/1] a.txt")));
        // The run ends by returning to the start of the line and erasing it, so no remains of the
        // progress stay on the screen.
        QVERIFY(shown.err.endsWith(QStringLiteral("\r\033[K")));
        QVERIFY(!shown.out.contains(QLatin1Char('\r')));
    }

    // One row for each value of --on-duplicate. In line, %1 stands for the path of the imported
    // file. Only fail turns a duplicate into exit code 1; skip reports it and still succeeds.
    void duplicatePolicies_data()
    {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("names"); // FileName of every row afterwards
        QTest::addColumn<QByteArray>("content"); // what the row of a.txt points at
        QTest::newRow("skip") << QStringLiteral("skip") << 0 << QStringLiteral("skipped\t%1\talready in the library")
                              << QStringLiteral("added 0, replaced 0, skipped 1, failed 0") << S({"a.txt", "a (2).txt"})
                              << QByteArray("old");
        QTest::newRow("fail") << QStringLiteral("fail") << 1 << QStringLiteral("failed\t%1\talready in the library")
                              << QStringLiteral("added 0, replaced 0, skipped 0, failed 1") << S({"a.txt", "a (2).txt"})
                              << QByteArray("old");
        QTest::newRow("overwrite") << QStringLiteral("overwrite") << 0 << QStringLiteral("replaced\t%1")
                                   << QStringLiteral("added 0, replaced 1, skipped 0, failed 0")
                                   << S({"a.txt", "a (2).txt"}) << QByteArray("new");
        QTest::newRow("rename") << QStringLiteral("rename") << 0 << QStringLiteral("added\t%1\trenamed: a (3)")
                                << QStringLiteral("added 1, replaced 0, skipped 0, failed 0")
                                << S({"a.txt", "a (2).txt", "a (3).txt"}) << QByteArray("old");
    }

    // Imports a.txt with the content "old", changes the source to "new" and imports it again under
    // the policy. The content behind the row of a.txt then tells which of the two copies it points
    // at.
    void duplicatePolicies()
    {
        QFETCH(QString, policy);
        QFETCH(int, code);
        QFETCH(QString, line);
        QFETCH(QString, summary);
        QFETCH(QStringList, names);
        QFETCH(QByteArray, content);
        TestLibrary lib;
        const QString file = lib.createFile(QStringLiteral("src/a.txt"), "old");
        const QString folder = lib.path(QStringLiteral("src"));
        const QStringList add{QStringLiteral("add"), QStringLiteral("--kind"), QStringLiteral("2"), file};
        QCOMPARE(run(lib, add).code, 0);
        // "a (2).txt" is taken already, so the rename must count on to the next free name.
        lib.addItem(2, QStringLiteral("a (2).txt"), folder, QStringLiteral("taken.txt"));
        // Holds two entries at this point: the copy of a.txt and taken.txt.
        const QStringList storeBefore = storeEntries(lib);
        lib.createFile(QStringLiteral("src/a.txt"), "new");

        const Result r = run(lib, add + QStringList{QStringLiteral("--on-duplicate"), policy});
        QCOMPARE(r.code, code);
        QCOMPARE(r.out, line.arg(file) + QLatin1Char('\n') + summary + QLatin1Char('\n'));
        QStringList got;
        auto rows = LibraryQueries::AllItems(CurrentDb());
        for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
            got << rows->Fields(QStringLiteral("FileName")).toString();
        // Both lists are sorted, because the set of names matters here and not the order of the
        // rows.
        got.sort();
        names.sort();
        QCOMPARE(got, names);
        auto a = LibraryQueries::Duplicates(CurrentDb(), QStringLiteral("admin"), QStringLiteral("a.txt"), folder);
        // Exactly one row for this user, name and folder, whatever the policy: overwriting must
        // not add a second one.
        QCOMPARE(a->RecordCount(), 1);
        QCOMPARE(readAll(lib.storeFolder() + a->Fields(QStringLiteral("SaveFileName")).toString()), content);
        if (policy == QLatin1String("skip") || policy == QLatin1String("fail"))
            QCOMPARE(storeEntries(lib), storeBefore); // the new copy was taken back
        else
            QCOMPARE(storeEntries(lib).size(), storeBefore.size() + (policy == QLatin1String("rename") ? 1 : 0));
    }

    // Level 2 may change items but not see or change accounts; level 3 may only read and export.
    // The arguments that need a path in the library are completed in levelRights, since no library
    // exists yet here.
    void levelRights_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        const QStringList importArgs = S({"add", "--kind", "2"});
        for (int level : {2, 3}) {
            const QByteArray tag = QByteArray::number(level);
            QTest::newRow("add, level " + tag) << level << importArgs << (level == 2 ? 0 : 1);
            QTest::newRow("remove, level " + tag) << level << S({"remove", "1.txt"}) << (level == 2 ? 0 : 1);
            QTest::newRow("repair, level " + tag) << level << S({"check", "--repair"}) << (level == 2 ? 0 : 1);
            QTest::newRow("users list, level " + tag) << level << S({"users", "list"}) << 1;
            QTest::newRow("list, level " + tag) << level << S({"list"}) << 0;
            QTest::newRow("export, level " + tag) << level << S({"export", "--to", "out", "1.txt"}) << 0;
            QTest::newRow("check, level " + tag) << level << S({"check"}) << 0;
        }
    }

    void levelRights()
    {
        QFETCH(int, level);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        TestLibrary lib;
        lib.addUser(QStringLiteral("u"), QStringLiteral("pw"), level);
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        // The import needs a real file, made in the library of this run.
        if (args.first() == QLatin1String("add"))
            args << lib.createFile(QStringLiteral("src/new.txt"));
        // Index 2 is the folder after --to, which stood as the placeholder out in the table.
        if (args.first() == QLatin1String("export"))
            args[2] = lib.path(QStringLiteral("out"));
        const QStringList storeBefore = storeEntries(lib);
        const Result r = runAs(lib, QStringLiteral("u"), QStringLiteral("pw"), args);
        QCOMPARE(r.code, code);
        // A refusal has to come before any work: no output, the same number of items and an
        // unchanged store.
        if (code == 1) {
            QVERIFY2(r.err.startsWith(QStringLiteral("lumoradb: the account u (level %1) may not ").arg(level)),
                     qPrintable(r.err));
            QVERIFY(r.out.isEmpty());
            QCOMPARE(itemCount(), 1);
            QCOMPARE(storeEntries(lib), storeBefore);
        }
    }

    // Every command at every level: 0 stands for a level no account should have, "unknown" for a
    // name with no account. Writes happen exactly when the level allows them.
    void everyCommandAtEveryLevel_data()
    {
        QTest::addColumn<QString>("level"); // "0".."3" or "unknown"
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("allowedFor"); // the levels that may run it
        struct Case
        {
            const char* name;
            QStringList args;
            // The levels as digits in one string, so that a level is allowed when its digit occurs
            // in it. The word unknown occurs in none of them and is therefore refused everywhere.
            const char* allowedFor;
        };
        const QList<Case> cases{
            {"add", S({"add", "--kind", "2"}), "12"},
            {"remove", S({"remove", "1.txt"}), "12"},
            {"check --repair", S({"check", "--repair"}), "12"},
            {"users list", S({"users", "list"}), "1"},
            {"users add", S({"users", "add", "newbie", "--level", "3"}), "1"},
            {"users remove", S({"users", "remove", "victim"}), "1"},
            {"users passwd", S({"users", "passwd", "victim"}), "1"},
            {"list", S({"list"}), "0123"},
            {"export", S({"export", "--to", "out", "1.txt"}), "0123"},
            {"check", S({"check"}), "0123"},
        };
        // Five levels with ten commands each make fifty rows, every one with a library of its own.
        for (const QString level : {"0", "1", "2", "3", "unknown"})
            for (const Case& c : cases)
                QTest::newRow(qPrintable(QStringLiteral("%1, level %2").arg(QLatin1String(c.name), level)))
                    << level << c.args << QString::fromLatin1(c.allowedFor);
    }
    void everyCommandAtEveryLevel()
    {
        QFETCH(QString, level);
        QFETCH(QStringList, args);
        QFETCH(QString, allowedFor);
        TestLibrary lib;
        if (TestOnServer() && level == QLatin1String("0"))
            QSKIP("the server gives no login to an account without a level");
        // On a server the account needs a login there, so addUser makes it. In a library file the
        // row is written by SQL, which also allows level 0, with a hash of 1000 iterations that is
        // quick to check.
        if (TestOnServer() && level != QLatin1String("unknown"))
            lib.addUser(QStringLiteral("u"), QStringLiteral("pw"), level.toInt());
        else if (level != QLatin1String("unknown"))
            CurrentDb().OpenRecordset(QStringLiteral("INSERT INTO tblUser (UserID, UserName, Password, UserLevel)"
                                                     " VALUES (?, 'u', ?, ?)"),
                                      adOpenKeyset, adLockOptimistic,
                                      {level.toInt(), HashPasswordWithIterations(QStringLiteral("pw"), 1000), level.toInt()});
        // A second account for users remove and users passwd to act on, so they never touch the
        // account that is logged in.
        lib.addUser(QStringLiteral("victim"), QStringLiteral("old"), 3);
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        if (args.first() == QLatin1String("add"))
            args << lib.createFile(QStringLiteral("src/new.txt"));
        if (args.first() == QLatin1String("export"))
            args[2] = lib.path(QStringLiteral("out"));
        // Read before the run, to be compared after it; a stored secret that differs means the
        // password was changed.
        const QVariant victimPassword = StoredSecretOf(QStringLiteral("victim"));
        const int accountsBefore = LibraryQueries::AllUsers(CurrentDb())->RecordCount();

        // The extra line is the new password for users add and users passwd. The other commands do
        // not ask for it.
        const Result r = runAs(lib, QStringLiteral("u"), QStringLiteral("pw"), args, {QStringLiteral("newpass")});
        // "12" contains "2", so level 2 may run add; "1" does not, so users list is refused.
        const bool allowed = allowedFor.contains(level);
        QCOMPARE(r.code, allowed ? 0 : 1);
        if (level == QLatin1String("unknown"))
            QCOMPARE(r.err, QStringLiteral("lumoradb: login refused: wrong user name or password\n"));
        else if (!allowed)
            QVERIFY2(r.err.startsWith(QStringLiteral("lumoradb: the account u (level %1) may not ").arg(level)),
                     qPrintable(r.err));
        if (!allowed)
            QVERIFY(r.out.isEmpty());

        // Takes two words for the users commands and one for the rest, so check with --repair
        // becomes plain check here.
        const QString command = args.mid(0, args.first() == QLatin1String("users") ? 2 : 1).join(QLatin1Char(' '));
        // True when the run should have changed items or accounts. The commands that only read are
        // left out, and so is check, which has nothing to repair in this library.
        const bool wrote = allowed && command != QLatin1String("users list") && command != QLatin1String("list") &&
                           command != QLatin1String("export") && command != QLatin1String("check") &&
                           !args.contains(QLatin1String("--repair"));
        const int items = itemCount();
        // The library starts with one item: an allowed add makes it two, an allowed remove leaves
        // none, and everything else, refusals included, keeps one.
        QCOMPARE(items, wrote && command == QLatin1String("add") ? 2 : wrote && command == QLatin1String("remove") ? 0 : 1);
        const int accounts = LibraryQueries::AllUsers(CurrentDb())->RecordCount();
        QCOMPARE(accounts, accountsBefore + (wrote && command == QLatin1String("users add") ? 1 : 0) -
                               (wrote && command == QLatin1String("users remove") ? 1 : 0));
        if (command == QLatin1String("users passwd")) {
            const QVariant now = StoredSecretOf(QStringLiteral("victim"));
            // Checks both directions: the password has changed when the level allows it and is
            // untouched when it does not.
            QCOMPARE(now != victimPassword, wrote);
        }
        // The exported file exists exactly when the command was export and it was allowed, so a
        // refused export writes nothing.
        QCOMPARE(QFileInfo::exists(lib.path(QStringLiteral("out/a.txt"))), allowed && command == QLatin1String("export"));
    }

    void listFormatsAndQueries()
    {
        TestLibrary lib;
        // The name holds a comma and quotes, which CSV must escape, and a capital letter outside
        // ASCII for the search further down.
        lib.addItem(2, QStringLiteral("Ärger,\"notes\".txt"), QStringLiteral("/docs/课件"), QStringLiteral("1.txt"),
                    QStringLiteral("张三"));
        lib.addItem(3, QStringLiteral("教案图片.png"), QStringLiteral("/docs/课件"), QStringLiteral("2.png"));
        lib.addItem(3, QStringLiteral("other.png"), QStringLiteral("/pics"), QStringLiteral("3.png"));
        // A folder written the Windows way, with backslashes, as a library may hold whatever
        // system the tool runs on.
        lib.addItem(3, QStringLiteral("x.png"), QStringLiteral("C:\\旧\\课件"), QStringLiteral("4.png"));

        const Result json = run(lib, S({"list", "--format", "json"}));
        QCOMPARE(json.code, 0);
        const QJsonArray all = QJsonDocument::fromJson(json.out.toUtf8()).array();
        QCOMPARE(all.size(), 4);
        const QJsonObject first = all.at(0).toObject();
        QCOMPARE(first.value(QStringLiteral("item")).toString(), QStringLiteral("1.txt"));
        QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("Ärger,\"notes\".txt"));
        QCOMPARE(first.value(QStringLiteral("kind")).toInt(), 2);
        QCOMPARE(first.value(QStringLiteral("folder")).toString(), QStringLiteral("/docs/课件"));
        QCOMPARE(first.value(QStringLiteral("user")).toString(), QStringLiteral("张三"));
        // The date must have this fixed form. Its value is the time of the test, so only its
        // validity is checked.
        QVERIFY(QDateTime::fromString(first.value(QStringLiteral("date")).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());

        // Searches with a small ä and must find the capital Ä, so ignoring case has to work beyond
        // ASCII.
        const Result csv = run(lib, S({"list", "--name", "ärger", "--format", "csv"}));
        QCOMPARE(csv.code, 0);
        const QStringList lines = csv.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("item,name,kind,folder,user,date"));
        // As CSV asks, the field is put in quotes because of its comma, and each quote inside it
        // is doubled.
        QVERIFY(lines.at(1).startsWith(QStringLiteral("1.txt,\"Ärger,\"\"notes\"\".txt\",2,/docs/课件,张三,")));

        // Runs a list command and returns the stored names in the order given, so the comparisons
        // below check the order as well as the selection.
        const auto items = [&](const QStringList& args) {
            QStringList got;
            const Result r = run(lib, args + S({"--format", "json"}));
            for (const QJsonValue& v : QJsonDocument::fromJson(r.out.toUtf8()).array())
                got << v.toObject().value(QStringLiteral("item")).toString();
            return got;
        };
        QCOMPARE(items(S({"list", "--name", "图片"})), S({"2.png"}));
        QCOMPARE(items(S({"list", "--name", "PNG", "--kind", "3"})), S({"2.png", "3.png", "4.png"}));
        QCOMPARE(items(S({"list", "--name", "png", "--kind", "2"})), QStringList());
        QCOMPARE(items(S({"list", "--kind", "3"})), S({"2.png", "3.png", "4.png"}));
        QCOMPARE(items(S({"list", "--folder", "/docs/课件"})), S({"1.txt", "2.png"}));
        QCOMPARE(items(S({"list", "--folder", "/docs/课件", "--kind", "2"})), S({"1.txt"}));
        // The star stands for any beginning, so this finds folders ending in the name with either
        // kind of separator. The search without a star, two lines up, takes the folder exactly.
        QCOMPARE(items(S({"list", "--folder", "*课件"})), S({"1.txt", "2.png", "4.png"}));
        // After the command, --user is the search by importer; the login goes before it.
        QCOMPARE(items(S({"list", "--user", "张"})), S({"1.txt"}));

        const Result folders = run(lib, S({"list", "--folders", "--kind", "3", "--format", "csv"}));
        // Each folder comes once, and only folders with an item of kind 3 are listed. Lines end in
        // CR LF as in the other CSV output.
        QCOMPARE(folders.out, QStringLiteral("folder\r\n/docs/课件\r\n/pics\r\nC:\\旧\\课件\r\n"));

        const Result table = run(lib, S({"list", "--name", "other"}));
        const QStringList rows = table.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 2);
        // A column is as wide as its longest value plus two spaces: "other.png" has 9 characters,
        // so "name" is followed by 7 spaces.
        QVERIFY(rows.at(0).startsWith(QStringLiteral("item   name       kind  folder  user   date")));
        QVERIFY(rows.at(1).startsWith(QStringLiteral("3.png  other.png  3     /pics   admin  ")));
    }

    // Names from the library may hold any character: no output line breaks, no file name holds a
    // control character, no long value widens every row.
    void namesFromOutsideKeepTheOutputWhole()
    {
        TestLibrary lib;
        // Holds a tab, a line break and the escape character that starts a terminal colour code.
        const QString odd = QStringLiteral("a\tb\nc\x1b[31m.txt");
        lib.addItem(2, odd, QStringLiteral("/d"), QStringLiteral("1.txt"));
        const QString out = lib.path(QStringLiteral("out"));
        const Result exported = run(lib, S({"export", "--to"}) << out << QStringLiteral("1.txt"));
        QCOMPARE(exported.code, 0);
        // Each control character becomes one underscore in the file name; the rest, "[31m"
        // included, is ordinary text and stays.
        QCOMPARE(exported.out, QStringLiteral("exported\t1.txt\t%1/a_b_c_[31m.txt\n").arg(out));
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("a_b_c_[31m.txt")});

        const Result table = run(lib, S({"list"}));
        QCOMPARE(table.code, 0);
        // The heading and one row: the line break inside the name must not add a third line.
        QCOMPARE(table.out.count(QLatin1Char('\n')), 2);
        // In the table a control character is shown as \x and two hexadecimal digits, so the
        // terminal never gets to interpret it.
        QVERIFY2(table.out.contains(QStringLiteral("a\\x09b\\x0ac\\x1b[31m.txt")), qPrintable(table.out));
        QVERIFY(!table.out.contains(QChar(0x1b)));
        // csv and json keep the value as it is.
        QVERIFY(run(lib, S({"list", "--format", "csv"})).out.contains(QLatin1Char('"') + odd + QLatin1Char('"')));
        const QJsonArray rows = QJsonDocument::fromJson(run(lib, S({"list", "--format", "json"})).out.toUtf8()).array();
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("name")).toString(), odd);

        // One very long name, twenty rows: the table stays about as large as its values.
        const QString longName = QString(100000, QLatin1Char('n'));
        lib.addItem(2, longName, QStringLiteral("/d"), QStringLiteral("2.txt"));
        for (int i = 3; i <= 20; ++i)
            lib.addItem(2, QStringLiteral("s.txt"), QStringLiteral("/d"), QString::number(i) + QStringLiteral(".txt"));
        const Result wide = run(lib, S({"list"}));
        // The heading and twenty rows: the odd name, the long one and the eighteen short ones from
        // 3 to 20.
        QCOMPARE(wide.out.count(QLatin1Char('\n')), 21);
        QVERIFY(wide.out.contains(longName));
        // The bound is 100000 characters for the long name plus 200 for each of 21 lines, 104200
        // in all. If every row were padded to the longest name, the table would pass two million.
        QVERIFY2(wide.out.size() < longName.size() + 21 * 200, qPrintable(QString::number(wide.out.size())));
    }

    // A kind outside 1..6 from another program shows as it is stored (the server's column holds
    // 32 bits only; the embedded engine's holds any whole number).
    void kindsOutsideTheRangeShowAsStored()
    {
        TestLibrary lib;
        // The largest value a signed 32-bit column can hold, or for a library file a number well
        // beyond 32 bits.
        const qlonglong big = TestOnServer() ? 2147483647LL : 999999999999LL;
        // Inserted by SQL, since the add command takes no kind outside 1 to 6. Zero and a negative
        // kind are tried along with the large one.
        for (const auto& [kind, name] : {std::pair<qlonglong, const char*>{big, "1.txt"}, {0, "2.txt"}, {-3, "3.txt"}})
            CurrentDb().OpenRecordset(QStringLiteral("INSERT INTO tblAttachment (tblFileKind, FileName, FolderName,"
                                                     " SaveFileName, CurrentUser) VALUES (?, 'k.txt', '/d', ?, 'admin')"),
                                      adOpenKeyset, adLockOptimistic, {kind, QString::fromLatin1(name)});
        const QJsonArray rows = QJsonDocument::fromJson(run(lib, S({"list", "--format", "json"})).out.toUtf8()).array();
        QCOMPARE(rows.size(), 3);
        // Read as a double, because toInt gives its default for a number that does not fit into an
        // int. A double holds this value exactly.
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("kind")).toDouble(), double(big));
        QCOMPARE(rows.at(1).toObject().value(QStringLiteral("kind")).toInt(), 0);
        QCOMPARE(rows.at(2).toObject().value(QStringLiteral("kind")).toInt(), -3);
        const Result table = run(lib, S({"list"}));
        QVERIFY2(table.out.contains(QString::number(big)), qPrintable(table.out));
        QCOMPARE(run(lib, S({"list", "--format", "csv"})).out.split(QStringLiteral("\r\n")).value(1).section(QLatin1Char(','), 2, 2),
                 QString::number(big));
    }

    void exportCopies()
    {
        TestLibrary lib;
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        // The last argument leaves out the stored copy, so the row exists without its file.
        lib.addItem(2, QStringLiteral("gone.txt"), QStringLiteral("/d"), QStringLiteral("2.txt"), QStringLiteral("admin"), false);
        const QString out = lib.path(QStringLiteral("out"));
        const Result r = run(lib, QStringList{QStringLiteral("export"), QStringLiteral("--to"), out, QStringLiteral("1.txt")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("exported\t1.txt\t%1/a.txt\n").arg(out));
        // The helper fills a stored copy with the item's own name, so the content tells which item
        // was exported.
        QCOMPARE(readAll(out + QStringLiteral("/a.txt")), QByteArray("a.txt"));

        lib.createFile(QStringLiteral("out/a.txt"), "mine");
        // Three items that fail for three reasons. Each must be reported, so the run goes on after
        // a failure, and the file already in the folder must keep its content.
        const Result again = run(lib, QStringList{QStringLiteral("export"), QStringLiteral("--to"), out, QStringLiteral("1.txt"),
                                                  QStringLiteral("2.txt"), QStringLiteral("9.txt")});
        QCOMPARE(again.code, 1);
        QVERIFY(again.err.contains(QStringLiteral("1.txt: %1/a.txt exists; add --force to replace it").arg(out)));
        QVERIFY(again.err.contains(QStringLiteral("2.txt: the stored copy is missing")));
        QVERIFY(again.err.contains(QStringLiteral("9.txt: no such item in the library")));
        QCOMPARE(readAll(out + QStringLiteral("/a.txt")), QByteArray("mine"));

        QCOMPARE(run(lib, QStringList{QStringLiteral("export"), QStringLiteral("--force"), QStringLiteral("--to"), out,
                                      QStringLiteral("1.txt")}).code, 0);
        QCOMPARE(readAll(out + QStringLiteral("/a.txt")), QByteArray("a.txt"));

        // A link in the way, even one to nothing, is not written through.
        const QString elsewhere = lib.path(QStringLiteral("elsewhere.txt"));
        const QString linkDir = lib.path(QStringLiteral("linked"));
        QVERIFY(QDir().mkpath(linkDir));
        // The link points to a file that does not exist. QFileInfo::exists follows links and would
        // call the place free, and writing there would create a file somewhere else; the check
        // after the run looks for exactly that.
        QVERIFY(QFile::link(elsewhere, linkDir + QStringLiteral("/a.txt")));
        const Result linked = run(lib, QStringList{QStringLiteral("export"), QStringLiteral("--to"), linkDir, QStringLiteral("1.txt")});
        QCOMPARE(linked.code, 1);
        QVERIFY(linked.err.contains(QStringLiteral("1.txt: %1/a.txt exists; add --force to replace it").arg(linkDir)));
        QVERIFY(!QFileInfo::exists(elsewhere));

        // A target folder that cannot be made says why.
        const QString blocked = lib.createFile(QStringLiteral("blocked"), "a file");
        const Result refused = run(lib, QStringList{QStringLiteral("export"), QStringLiteral("--to"),
                                                    blocked + QStringLiteral("/sub"), QStringLiteral("1.txt")});
        QCOMPARE(refused.code, 1);
        QCOMPARE(refused.out, QString());
        QCOMPARE(refused.err, QStringLiteral("lumoradb: cannot create the folder %1: a file of that name is in the way\n")
                                  .arg(blocked));
        QCOMPARE(readAll(blocked), QByteArray("a file"));
    }

    void removeDeletesRowAndCopy()
    {
        TestLibrary lib;
        lib.addItem(2, QStringLiteral("a.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        lib.addItem(2, QStringLiteral("b.txt"), QStringLiteral("/d"), QStringLiteral("2.txt"));
        // A row whose stored name leads out of the store to the library's own database file. No
        // copy is made for it, as that would overwrite the file.
        lib.addItem(2, QStringLiteral("evil"), QStringLiteral("/d"), QStringLiteral("../Data.mdb"), QStringLiteral("admin"), false);
        // One good name, one unknown and one that leaves the store. The good one must be removed
        // although the other two fail, and the exit code is still 1.
        const Result r = run(lib, S({"remove", "1.txt", "nothing.txt", "../Data.mdb"}));
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.startsWith(QStringLiteral("removed\t1.txt\n")));
        QVERIFY(r.err.contains(QStringLiteral("nothing.txt: no such item in the library")));
        QVERIFY(r.err.contains(QStringLiteral("../Data.mdb: a stored name holds no folder part")));
        QCOMPARE(storeEntries(lib), S({"2.txt"}));
        // Three rows less the one removed: the row with the path in its stored name stays too,
        // since the tool refuses to act on it.
        QCOMPARE(itemCount(), 2);
        if (!TestOnServer())
            QVERIFY(QFile::exists(lib.databaseFile()));
    }

    // A trigger or index planted in the library file: check names it and opens nothing else,
    // check --repair removes it before anyone logs in, and then checks the library as usual.
    void checkRemovesObjectsLumoraDidNotMake()
    {
        FILE_ENGINE_ONLY();
        TestLibrary lib;
        lib.addItem(2, QStringLiteral("fine.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        {
            // Goes to the SQL connection directly, and in a block, so that the query object is
            // gone before the connection is released.
            QSqlQuery q(CurrentDb().connection());
            // If this trigger ever fired, a single change to an account would empty the item
            // table. The count of one item after the repair shows that it did not.
            QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER trgPlanted AFTER UPDATE ON tblUser BEGIN"
                                          " DELETE FROM tblAttachment; END")));
            QVERIFY(q.exec(QStringLiteral("CREATE INDEX idxPlanted ON tblUser (Password)")));
        }
        // The tool has to open the file afresh, as it would a library that somebody else has
        // changed.
        ReleaseCurrentDb();

        const Result r = run(lib, S({"check"}));
        QCOMPARE(r.code, 1);
        // The usual summary is missing here: check stops at the foreign objects and does not look
        // at items or files.
        QCOMPARE(r.out, QStringLiteral("foreign\ttrigger trgPlanted\tnot made by Lumora; check --repair removes it\n"
                                       "foreign\tindex idxPlanted\tnot made by Lumora; check --repair removes it\n"
                                       "foreign objects 2; the library is not opened until they are removed\n"));
        const Result repaired = run(lib, S({"check", "--repair"}));
        QCOMPARE(repaired.code, 0);
        // The objects go first, and then the ordinary check runs in the same call, which finds
        // nothing and ends with code 0.
        QCOMPARE(repaired.out, QStringLiteral("removed\ttrigger trgPlanted\tnot made by Lumora\n"
                                              "removed\tindex idxPlanted\tnot made by Lumora\n"
                                              "missing 0, orphans 0, escaping 0, quarantined 0\n"));
        QCOMPARE(itemCount(), 1);
        QCOMPARE(run(lib, S({"check"})).out, QStringLiteral("missing 0, orphans 0, escaping 0\n"));
    }

    void checkReportsAndRepairDeletesNothing()
    {
        TestLibrary lib;
        lib.addItem(2, QStringLiteral("fine.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        // A row without a stored copy, which check calls missing.
        lib.addItem(2, QStringLiteral("lost.txt"), QStringLiteral("/d"), QStringLiteral("2.txt"), QStringLiteral("admin"), false);
        // A stored name that points out of the store, which check calls escaping. The next line
        // creates a file at just that place, so a tool that followed the name would find it.
        lib.addItem(2, QStringLiteral("outside.txt"), QStringLiteral("/d"), QStringLiteral("../secret.txt"), QStringLiteral("admin"), false);
        lib.createFile(QStringLiteral("app/secret.txt"), "keep me");
        lib.createFile(QStringLiteral("app/Attachment/stray.doc"), "stray");

        const Result r = run(lib, S({"check"}));
        QCOMPARE(r.code, 1);
        // Each of the three problems gives one line and is counted once, and the healthy item is
        // not mentioned.
        QCOMPARE(r.out, QStringLiteral("missing\t2.txt\tlost.txt\n"
                                       "escaping\t../secret.txt\toutside.txt\n"
                                       "orphan\tstray.doc\n"
                                       "missing 1, orphans 1, escaping 1\n"));

        // Files older than an import in progress could be; a fresh one stays where it is.
        const auto age = [&](const QString& name) {
            QFile f(lib.storeFolder() + name);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Sets the time one hour back, well past the ten minutes within which --repair leaves
            // a file in place.
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        };
        age(QStringLiteral("stray.doc"));
        const Result repaired = run(lib, S({"check", "--repair"}));
        const QString quarantined = lib.quarantineFolder() + QStringLiteral("stray.doc");
        QCOMPARE(repaired.code, 1); // the missing copy and the escaping row are still there
        QVERIFY(repaired.out.contains(QStringLiteral("quarantined\tstray.doc\t%1\n").arg(quarantined)));
        // The orphan is still counted after it was moved: the numbers tell what was found, and
        // quarantined tells how many of those were moved.
        QVERIFY(repaired.out.endsWith(QStringLiteral("missing 1, orphans 1, escaping 1, quarantined 1\n")));
        QCOMPARE(readAll(quarantined), QByteArray("stray"));
        QCOMPARE(storeEntries(lib), S({"1.txt"}));
        // All three rows are still there. Repair moves files but deletes no item, not even one
        // whose copy is lost.
        QCOMPARE(itemCount(), 3);
        QCOMPARE(readAll(lib.appFolder() + QStringLiteral("secret.txt")), QByteArray("keep me"));

        // A second orphan of the same name does not replace the first in the quarantine.
        lib.createFile(QStringLiteral("app/Attachment/stray.doc"), "second");
        age(QStringLiteral("stray.doc"));
        // Made just now and not set back, so it could belong to an import that has not written its
        // row yet.
        lib.createFile(QStringLiteral("app/Attachment/importing.doc"), "being imported");
        const Result again = run(lib, S({"check", "--repair"}));
        QCOMPARE(again.code, 1);
        QVERIFY(again.out.contains(QStringLiteral("orphan\timporting.doc\tchanged in the last ten minutes; left in place\n")));
        // Two orphans were found, stray.doc and importing.doc, but only the older one was moved.
        QVERIFY(again.out.endsWith(QStringLiteral("missing 1, orphans 2, escaping 1, quarantined 1\n")));
        QCOMPARE(readAll(quarantined), QByteArray("stray"));
        // The name was taken in the quarantine, so the second file gets .1 added and the first
        // keeps its content.
        QCOMPARE(readAll(quarantined + QStringLiteral(".1")), QByteArray("second"));
        QCOMPARE(storeEntries(lib), S({"1.txt", "importing.doc"}));
        QVERIFY(QFile::remove(lib.storeFolder() + QStringLiteral("importing.doc")));

        // Takes away the missing and the escaping row. With the fresh orphan deleted as well,
        // nothing is left to report and the code becomes 0.
        CurrentDb().OpenRecordset(QStringLiteral("DELETE FROM tblAttachment WHERE SaveFileName <> '1.txt'"));
        const Result clean = run(lib, S({"check"}));
        QCOMPARE(clean.code, 0);
        QCOMPARE(clean.out, QStringLiteral("missing 0, orphans 0, escaping 0\n"));
    }

    // A removed item waits in the trash with its copy; its stored name stays taken, so an
    // import in the same second gets another one; it comes back unless its place is taken.
    void removeGoesToTheTrashAndComesBack()
    {
        TestLibrary lib;
        const QString source = lib.createFile(QStringLiteral("src/a.txt"), "first");
        QCOMPARE(run(lib, S({"add", "--kind", "2"}) << source).code, 0);
        // The stored name is generated at import, so the test has to read it back before it can
        // name the item to the tool.
        const QString firstName = LibraryQueries::AllItems(CurrentDb())->Fields(QStringLiteral("SaveFileName")).toString();
        const Result removed = run(lib, S({"remove"}) << firstName);
        QCOMPARE(removed.out, QStringLiteral("removed\t%1\n").arg(firstName));
        QCOMPARE(itemCount(), 0);
        QCOMPARE(run(lib, S({"list", "--format", "csv"})).out, QStringLiteral("item,name,kind,folder,user,date\r\n"));
        const QString trash = lib.trashFolder();
        // The copy has moved along with the row, under the same stored name.
        QCOMPARE(readAll(trash + firstName), QByteArray("first"));
        const Result listed = run(lib, S({"trash", "list", "--format", "csv"}));
        QCOMPARE(listed.code, 0);
        // The time of removal lies between the parts compared here and in the check that follows,
        // since it cannot be known in advance.
        QVERIFY2(listed.out.startsWith(QStringLiteral("item,name,kind,folder,user,removed,by\r\n%1,a.txt,2,%2,admin,")
                                           .arg(firstName, lib.path(QStringLiteral("src")))),
                 qPrintable(listed.out));
        QVERIFY(listed.out.endsWith(QStringLiteral(",admin\r\n")));

        // The same file again, in the same second: a new stored name, and no question asked.
        lib.createFile(QStringLiteral("src/a.txt"), "second");
        QCOMPARE(run(lib, S({"add", "--kind", "2"}) << source).code, 0);
        // The first item is in the trash, so this row can only be the new import.
        const QString secondName = LibraryQueries::AllItems(CurrentDb())->Fields(QStringLiteral("SaveFileName")).toString();
        QVERIFY(secondName != firstName);
        QCOMPARE(readAll(lib.storeFolder() + secondName), QByteArray("second"));

        // Its place is taken by the new import of the same file: refused, nothing moves.
        const Result refused = run(lib, S({"trash", "restore"}) << firstName);
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("its place is taken")), qPrintable(refused.err));
        QCOMPARE(readAll(trash + firstName), QByteArray("first"));
        QCOMPARE(itemCount(), 1);

        // Removing the second import frees the place, so the first can now come back. The trash
        // holds both until then.
        QCOMPARE(run(lib, S({"remove"}) << secondName).code, 0);
        const Result restored = run(lib, S({"trash", "restore"}) << firstName << QStringLiteral("gone.txt"));
        QCOMPARE(restored.code, 1);
        // The failed name is reported on standard output in the same form as the restored one, and
        // the other name is still restored.
        QCOMPARE(restored.out, QStringLiteral("restored\t%1\nfailed\tgone.txt\tno such item in the trash\n").arg(firstName));
        // A name given with a line break still makes one line.
        QCOMPARE(run(lib, S({"trash", "restore", "x\ny.txt"})).out,
                 QStringLiteral("failed\tx\\x0ay.txt\tno such item in the trash\n"));
        QCOMPARE(readAll(lib.storeFolder() + firstName), QByteArray("first"));
        QCOMPARE(itemCount(), 1);
        QCOMPARE(run(lib, S({"check"})).out, QStringLiteral("missing 0, orphans 0, escaping 0\n"));

        // Emptying keeps what is younger than the days given; 0 takes everything.
        const Result kept = run(lib, S({"trash", "empty"}));
        // Without --older-than a default age applies, and an item removed a moment ago is younger
        // than that.
        QCOMPARE(kept.out, QStringLiteral("emptied 0\n"));
        const Result emptied = run(lib, S({"trash", "empty", "--older-than", "0"}));
        // Only the second item is left in the trash, as the first was restored.
        QCOMPARE(emptied.out, QStringLiteral("emptied\t%1\nemptied 1\n").arg(secondName));
        QCOMPARE(QDir(trash).entryList(QDir::Files), QStringList());
        QCOMPARE(run(lib, S({"trash", "list", "--format", "csv"})).out,
                 QStringLiteral("item,name,kind,folder,user,removed,by\r\n"));

        // Level 3 may not even list the trash, although it may list the library.
        lib.addUser(QStringLiteral("viewer"), QStringLiteral("pw"), 3);
        const Result viewer = runAs(lib, QStringLiteral("viewer"), QStringLiteral("pw"), S({"trash", "list"}));
        QCOMPARE(viewer.code, 1);
        QVERIFY(viewer.err.contains(QStringLiteral("may not use the trash")));
    }

    // Emptying goes by the time of removal: an item removed again since keeps its copy.
    void emptyGoesByTheTimeOfRemoval()
    {
        TestLibrary lib;
        lib.addItem(2, QStringLiteral("old.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        lib.addItem(2, QStringLiteral("again.txt"), QStringLiteral("/d"), QStringLiteral("2.txt"));
        QCOMPARE(run(lib, S({"remove", "1.txt", "2.txt"})).code, 0);
        // Has to run before the insert below: it changes every row of the trash, and the new row
        // must keep a recent time.
        CurrentDb().OpenRecordset(QStringLiteral("UPDATE tblTrash SET TrashedAt = '2000-01-01 00:00:00'"));
        // 2.txt was restored and removed again today: a second, young trash row of that name.
        CurrentDb().OpenRecordset(QStringLiteral("INSERT INTO tblTrash (tblFileKind, FileName, FolderName, SaveFileName,"
                                                 " CurrentUser, TrashedBy) VALUES (2, 'again.txt', '/d', '2.txt', 'admin',"
                                                 " 'admin')"));
        const Result emptied = run(lib, S({"trash", "empty"}));
        // The stored name 2.txt is not reported as emptied, although its older row is past the
        // age, because its copy has to stay for the younger row.
        QCOMPARE(emptied.out, QStringLiteral("emptied\t1.txt\nemptied 1\n"));
        const QString trash = lib.trashFolder();
        QVERIFY(!QFile::exists(trash + QStringLiteral("1.txt")));
        QCOMPARE(readAll(trash + QStringLiteral("2.txt")), QByteArray("again.txt"));
        // Two rows had this name. The old one is gone and the one removed today is left, still
        // with its copy.
        QCOMPARE(LibraryQueries::TrashItemsBySaveFileName(CurrentDb(), QStringLiteral("2.txt"))->RecordCount(), 1);
    }

    // check knows the trash: a removed item's copy left in the store (the move was cut off) goes
    // to the trash on --repair, a trash row without its copy is reported, a stray trash file is
    // quarantined.
    void checkKnowsTheTrash()
    {
        TestLibrary lib;
        lib.addItem(2, QStringLiteral("half.txt"), QStringLiteral("/d"), QStringLiteral("1.txt"));
        lib.addItem(2, QStringLiteral("lost.txt"), QStringLiteral("/d"), QStringLiteral("2.txt"), QStringLiteral("admin"), false);
        // Moves the row alone and leaves the file in the store, which is the state after a removal
        // that was cut off between the two steps.
        QCOMPARE(LibraryQueries::MoveItemsToTrash(CurrentDb(), QStringLiteral("1.txt"), QStringLiteral("admin")), 1);
        QCOMPARE(LibraryQueries::MoveItemsToTrash(CurrentDb(), QStringLiteral("2.txt"), QStringLiteral("admin")), 1);
        // The rows were moved without the remove command, so the test makes the trash folder
        // itself before it puts a stray file there.
        QVERIFY(QDir().mkpath(lib.trashFolder()));
        QVERIFY(WriteFileBytes(lib.trashFolder() + QStringLiteral("stray.txt"), "stray"));

        const Result r = run(lib, S({"check"}));
        QCOMPARE(r.code, 1);
        // The copy still in the store is counted under orphans, as no live item uses it, but its
        // own line tells that it belongs to a removed item.
        QCOMPARE(r.out, QStringLiteral("trash-missing\t2.txt\tlost.txt\n"
                                       "in-store\t1.txt\ta removed item's copy, not yet in the trash\n"
                                       "trash-orphan\tstray.txt\n"
                                       "missing 0, orphans 1, escaping 0, trash missing 1, trash orphans 1\n"));
        const Result repaired = run(lib, S({"check", "--repair"}));
        QCOMPARE(repaired.code, 1); // the trash row without its copy stays reported
        QVERIFY2(repaired.out.contains(QStringLiteral("trashed\t1.txt\t%1\n").arg(lib.trashFolder() + QStringLiteral("1.txt"))),
                 qPrintable(repaired.out));
        QVERIFY(repaired.out.contains(QStringLiteral("quarantined\tstray.txt\t%1stray.txt\n").arg(lib.quarantineFolder())));
        QCOMPARE(storeEntries(lib), QStringList());
        QCOMPARE(readAll(lib.trashFolder() + QStringLiteral("1.txt")), QByteArray("half.txt"));
        // After the repair the cut-off removal is complete, so the item can be restored like any
        // other and its copy returns to the store.
        QCOMPARE(run(lib, S({"trash", "restore", "1.txt"})).code, 0);
        QCOMPARE(storeEntries(lib), S({"1.txt"}));
    }

    // A library of an older version may hold one name twice: the tool says so at login, and
    // says what remove and passwd then did.
    void accountNameHeldTwice()
    {
        LIBRARY_KEEPS_PASSWORDS(); // the server holds one role per name
        TestLibrary lib;
        // Two accounts of one name that differ in password and level, so a login by name alone
        // could not tell which level applies.
        lib.addUser(QStringLiteral("张三"), QStringLiteral("pw"), 3);
        lib.addUser(QStringLiteral("张三"), QStringLiteral("other"), 2);
        // The password is right for one of the two, and the login is refused all the same.
        const Result shared = runAs(lib, QStringLiteral("张三"), QStringLiteral("pw"), S({"list"}));
        QCOMPARE(shared.code, 1);
        QVERIFY2(shared.err.contains(QStringLiteral("2 accounts in this library share the name 张三")), qPrintable(shared.err));

        const Result passwd = run(lib, S({"users", "passwd", "张三"}), {QStringLiteral("new")});
        // Setting a password by name changes both accounts and says so, as the name does not tell
        // them apart.
        QCOMPARE(passwd.code, 0);
        QVERIFY2(passwd.err.contains(QStringLiteral("changed for all 2 accounts of this name")), qPrintable(passwd.err));
        const Result removed = run(lib, S({"users", "remove", "张三"}));
        QCOMPARE(removed.out, QStringLiteral("removed\t张三\n"));
        // Removing takes one account at a time and reports how many are left.
        QVERIFY2(removed.err.contains(QStringLiteral("removed one of 2 accounts of this name; 1 left")), qPrintable(removed.err));
        // With one account left the name is unique again. The new password works whichever of the
        // two was removed, because both had been given it.
        QCOMPARE(runAs(lib, QStringLiteral("张三"), QStringLiteral("new"), S({"list"})).code, 0);
    }

    void usersCommands()
    {
        TestLibrary lib;
        // The line after the login password is the password of the new account.
        const Result added = run(lib, S({"users", "add", "李四", "--level", "2"}), {QStringLiteral("pw2")});
        QCOMPARE(added.code, 0);
        QCOMPARE(added.out, QStringLiteral("added\t李四\n"));
        // Names are compared without regard to case, so ADMIN is taken by admin. The message is
        // the application's own Chinese text, with the name put before it.
        const Result taken = run(lib, S({"users", "add", "ADMIN", "--level", "3"}), {QStringLiteral("x")});
        QCOMPARE(taken.code, 1);
        QCOMPARE(taken.err, QStringLiteral("lumoradb: ADMIN: 库里已经有改用名,请输入新的用户名称!\n"));
        // An empty line as the new password is refused, just as init refuses it.
        QCOMPARE(run(lib, S({"users", "add", "bob", "--level", "3"}), {QString()}).code, 1);

        const Result list = run(lib, S({"users", "list", "--format", "json"}));
        QCOMPARE(list.code, 0);
        const QJsonArray users = QJsonDocument::fromJson(list.out.toUtf8()).array();
        // Only admin and the account added first: neither of the two refused ones may have left a
        // row.
        QCOMPARE(users.size(), 2);
        QCOMPARE(users.at(1).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("李四"));
        QCOMPARE(users.at(1).toObject().value(QStringLiteral("level")).toInt(), 2);
        QCOMPARE(users.at(1).toObject().value(QStringLiteral("levelName")).toString(), QStringLiteral("管理员"));
        // The list may tell the state of a password, but the stored hash must not appear in it.
        QVERIFY(!list.out.contains(QStringLiteral("pbkdf2")));

        // admin is the only level 1 account, and without one nobody could manage accounts any
        // more, so it cannot be removed.
        const Result last = run(lib, S({"users", "remove", "admin"}));
        QCOMPARE(last.code, 1);
        QCOMPARE(last.err, QStringLiteral("lumoradb: admin: 不能删除唯一一个超级管理员!\n"));

        QCOMPARE(run(lib, S({"users", "passwd", "李四"}), {QStringLiteral("new")}).code, 0);
        // After the change the old password must fail and the new one work; the next line tests
        // the second half.
        QCOMPARE(runAs(lib, QStringLiteral("李四"), QStringLiteral("pw2"), S({"list"})).code, 1);
        QCOMPARE(runAs(lib, QStringLiteral("李四"), QStringLiteral("new"), S({"list"})).code, 0);
        // A password for a name that does not exist is an error and must not create the account.
        QCOMPARE(run(lib, S({"users", "passwd", "nobody"}), {QStringLiteral("new")}).code, 1);

        QCOMPARE(run(lib, S({"users", "remove", "李四"})).code, 0);
        QCOMPARE(LibraryQueries::AllUsers(CurrentDb())->RecordCount(), 1);
    }
};

// Gives this source file its own main function, so it builds into a separate test program. It
// needs no display, because the application object is a QCoreApplication.
QTEST_GUILESS_MAIN(TestLumoraDb)
#include "test_lumoradb.moc"
