/*
 * Gives every test a library of its own, as a file in a temporary folder or as a new database on a
 * PostgreSQL server, and takes it away afterwards. Environment variables choose the engine, and a
 * text file in the server's folder gives the location from which each new database's location is
 * derived. The TestLibrary constructor points the scripted desktop at its folders, creates the
 * library and connects CurrentDb; the destructor undoes this in reverse. AppState and CurrentDb
 * are shared by the whole process, so only one TestLibrary can be in use at a time.
 */
#include "TestLibrary.h"

#include "Accounts.h"
#include "LibraryQueries.h"
#include "DatabaseEngine.h"
#include "ServerRoles.h"
#include "Password.h"
#include "ServerLibrary.h"
#include "clsCurrentDb.h"
#include "modDeclare.h"
#include "modIni.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cstdio>
#include <cstdlib>

namespace {

QString serverFolder()
{
    return qEnvironmentVariable("LUMORA_TEST_SERVER");
}

// The location of the server's maintenance database, written by the script that started it.
QString maintenanceLocation()
{
    QFile f(serverFolder() + QStringLiteral("/uri"));
    // An empty location stands for a server that is not running; serverChecked relies on that.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Trimmed, since a line end from the file would become part of the location.
    return QString::fromUtf8(f.readAll()).trimmed();
}

// A run for the server without a server is skipped, or under CI fails.
const bool serverChecked = [] {
    // Evaluated while the program's globals are set up, so a run without its server ends before
    // the first test.
    if (!TestOnServer() || !maintenanceLocation().isEmpty())
        return true;
    const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
    std::fprintf(stderr, "The PostgreSQL test server in \"%s\" is not running: %s\n",
                 qPrintable(serverFolder()), ci ? "failing (CI=true)" : "skipped");
    // Test runners by convention read exit code 77 as skipped.
    std::exit(ci ? 1 : 77);
}();

QString maintenanceConnection()
{
    const QString name = QStringLiteral("lumora-test-maintenance");
    // Qt keeps the connection under its name, so later calls reuse it until maintenance() removes
    // it.
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        QString error;
        if (!OpenServerConnection(db, maintenanceLocation(), &error))
            throw LumoraError(QStringLiteral("test server: ") + error);
    }
    return name;
}

// Tries a statement at most twice. One that is wrong in itself fails both times, and the error
// thrown is that of the second try.
void maintenance(const QString& statement)
{
    QSqlQuery q(QSqlDatabase::database(maintenanceConnection()));
    if (q.exec(statement))
        return;
    // A test may have restarted the server: its next statement connects again.
    q = QSqlQuery();
    // The query was emptied first because Qt cannot cleanly remove a connection that a query still
    // uses.
    QSqlDatabase::removeDatabase(QStringLiteral("lumora-test-maintenance"));
    QSqlQuery again(QSqlDatabase::database(maintenanceConnection()));
    if (!again.exec(statement))
        throw LumoraError(again.lastError().text());
}

} // namespace

bool TestOnServer()
{
    return qEnvironmentVariable("LUMORA_TEST_ENGINE") == QLatin1String("postgresql");
}

QString CreateTestDatabase()
{
    Q_UNUSED(serverChecked);
    // Short enough to serve as the library's role prefix.
    const QString name = QStringLiteral("lumora_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    // A database name cannot be a bound parameter. This one is "lumora_" and 16 lower-case hex
    // digits, so it needs no quoting either. PostgreSQL accepts an encoding other than the
    // template's only with template0.
    maintenance(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name));
    QString location = maintenanceLocation();
    // The location must name the database as "/postgres?", with the parameters after it; otherwise
    // nothing is replaced and the result still names the maintenance database.
    location.replace(QStringLiteral("/postgres?"), QStringLiteral("/%1?").arg(name));
    return location;
}

void DropTestDatabase(const QString& location)
{
    const int start = location.lastIndexOf(QLatin1Char('/'), location.indexOf(QLatin1Char('?'))) + 1;
    const QString name = location.mid(start, location.indexOf(QLatin1Char('?')) - start);
    // Leaves alone any database not named as CreateTestDatabase names them, such as postgres
    // itself.
    if (!name.startsWith(QStringLiteral("lumora_")))
        return;
    // FORCE ends sessions still open on the database, which would block the drop. The database
    // goes before the roles, since PostgreSQL refuses to drop a role that still owns something.
    maintenance(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    // Roles belong to the whole cluster: those of the database's library go with it.
    maintenance(QStringLiteral("DO $d$ DECLARE r text; BEGIN"
                               " FOR r IN SELECT rolname FROM pg_roles WHERE starts_with(rolname, '%1.')"
                               " OR rolname IN ('%1_level1', '%1_level2', '%1_level3', '%1_owner')"
                               " ORDER BY rolname = '%1_owner', rolname DESC"
                               " LOOP EXECUTE format('DROP ROLE %I', r); END LOOP; END $d$")
                    .arg(name));
}

// The connection stays registered under its name even when the login fails; the caller removes it.
bool ConnectAsRole(const QString& connectionName, const QString& location, const QString& role,
                   const QString& password)
{
    const ServerAddress a = ParseServerLocation(location);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(a.host);
    db.setPort(a.port);
    db.setDatabaseName(a.database);
    db.setUserName(role);
    db.setPassword(password);
    return db.open();
}

QVariant StoredSecretOf(const QString& name)
{
    RecordsetPtr rows = LibraryQueries::UsersByName(CurrentDb(), name);
    if (rows->RecordCount() == 0)
        return QVariant();
    rows->MoveFirst();
    if (CurrentDb().engine().rolePrefix(CurrentDb()).isEmpty())
        return rows->Fields(QStringLiteral("Password"));
    // PostgreSQL lets only superusers read pg_authid. An account without a role name makes the
    // comparison null, so no row comes back and the result is a null value.
    const RecordsetPtr role = CurrentDb().OpenRecordset(
        QStringLiteral("SELECT rolpassword AS Value FROM pg_authid WHERE rolname = (SELECT RoleName FROM tblUser"
                       " WHERE ID = ?)"),
        adOpenKeyset, adLockOptimistic, {rows->Fields(QStringLiteral("ID"))});
    return role->isEOF() ? QVariant() : role->Fields(QStringLiteral("Value"));
}

bool IsStoredSecret(const QVariant& secret)
{
    const QString text = secret.toString();
    // PostgreSQL starts its SCRAM verifiers with this text. A null secret becomes an empty string
    // and does not match.
    return TestOnServer() ? text.startsWith(QStringLiteral("SCRAM-SHA-256$")) : IsPasswordHash(text);
}

void ResetAppState()
{
    AppState = AppStateRecord();
}

TestLibrary::TestLibrary()
{
    ResetAppState();
    // Lets go of a library left connected by an earlier test, so that CurrentDb() below resolves
    // the new one.
    ReleaseCurrentDb();
    QDir(m_dir.path()).mkpath(QStringLiteral("app"));
    QDir(m_dir.path()).mkpath(QStringLiteral("desktop"));
    seam->appPath = appFolder();
    seam->desktopPath = desktopFolder();
    const QString hash = HashPasswordWithIterations(QStringLiteral("secret"), 1000);
    if (TestOnServer()) {
        // From here on a filled m_server tells the other methods that the library is on the
        // server; for a library file it stays empty.
        m_server = CreateTestDatabase();
        CreateServerLibrary(m_server, storeFolder(), hash, QStringLiteral("secret"));
        // Must be written before CurrentDb() below, which finds the server library through this
        // setting.
        WriteIniValue(QStringLiteral("DataBaseFilePath"), m_server);
    } else {
        CreateLibrary(m_dir.filePath(QStringLiteral("app")), hash);
    }
    CurrentDb(); // resolves the library and connects
    logIn(QStringLiteral("admin"), QStringLiteral("1"));
}

TestLibrary::~TestLibrary()
{
    // Disconnects before the database is dropped and before m_dir, destroyed after this body,
    // deletes the folder.
    ReleaseCurrentDb();
    ResetAppState();
    if (!m_server.isEmpty()) {
        // An exception that left a destructor would end the whole test program, so a failed drop
        // is only reported.
        try {
            DropTestDatabase(m_server);
        } catch (const LumoraError& e) {
            qWarning("%s", e.what());
        }
    }
}

QString TestLibrary::appFolder() const
{
    return m_dir.filePath(QStringLiteral("app")) + QLatin1Char('/');
}

QString TestLibrary::databaseFile() const
{
    if (!m_server.isEmpty())
        return m_server;
    return appFolder() + QStringLiteral("Data.mdb");
}

QString TestLibrary::libraryOption() const
{
    return m_server.isEmpty() ? appFolder() : m_server;
}

QStringList TestLibrary::storeEntries() const
{
    // Takes files only, so the trash and quarantine folders inside a server library's store are
    // not listed.
    QStringList entries = QDir(storeFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    entries.removeAll(StoreMarkerName());
    return entries;
}

QString TestLibrary::storeFolder() const
{
    return appFolder() + QStringLiteral("Attachment/");
}

QString TestLibrary::trashFolder() const
{
    return m_server.isEmpty() ? appFolder() + QStringLiteral("Trash/") : storeFolder() + QStringLiteral(".lumora-trash/");
}

QString TestLibrary::quarantineFolder() const
{
    return m_server.isEmpty() ? appFolder() + QStringLiteral("Quarantine/")
                              : storeFolder() + QStringLiteral(".lumora-quarantine/");
}

QString TestLibrary::desktopFolder() const
{
    // Without a trailing separator, unlike appFolder().
    return m_dir.filePath(QStringLiteral("desktop"));
}

QString TestLibrary::path(const QString& relativePath) const
{
    // The path must be relative: QTemporaryDir gives an empty string for an absolute one.
    return m_dir.filePath(relativePath);
}

QString TestLibrary::createFile(const QString& relativePath, const QByteArray& content)
{
    const QString full = m_dir.filePath(relativePath);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    // Replaces the content of an existing file. The path is returned even when the file cannot be
    // written.
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return full;
}

void TestLibrary::addUser(const QString& name, const QString& password, int level)
{
    // Where the server keeps the passwords, the account gets its login role.
    if (!CurrentDb().engine().rolePrefix(CurrentDb()).isEmpty()) {
        if (!AddAccount(CurrentDb(), name, password, level).ok())
            throw LumoraError(QStringLiteral("cannot add the account ") + name);
        return;
    }
    // The level is stored as UserID as well as UserLevel, so accounts added here with the same
    // level share a UserID.
    CurrentDb().OpenRecordset(
        QStringLiteral("INSERT INTO tblUser (UserID, UserName, Password, UserLevel) VALUES (?, ?, ?, ?)"),
        adOpenKeyset, adLockOptimistic, {level, name, HashPasswordWithIterations(password, 1000), level});
}

void TestLibrary::addItem(int kind, const QString& fileName, const QString& folder, const QString& saveFileName,
                          const QString& user, bool withCopy)
{
    CurrentDb().OpenRecordset(QStringLiteral("INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, "
                                             "SaveFileName, CurrentUser) VALUES (?, ?, ?, ?, ?)"),
                              adOpenKeyset, adLockOptimistic, {kind, fileName, folder, saveFileName, user});
    if (withCopy) {
        // The copy's content is the item's original file name, by which a test can tell copies
        // apart.
        QFile f(storeFolder() + saveFileName);
        if (f.open(QIODevice::WriteOnly))
            f.write(fileName.toUtf8());
    }
}

// Only fills in AppState: no password is checked, and the account need not exist.
void TestLibrary::logIn(const QString& name, const QString& level)
{
    AppState.UserName = name;
    AppState.UserLevel = level;
    AppState.LoggedIn = true;
}
