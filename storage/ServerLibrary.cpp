/*
 * Handles libraries kept on a PostgreSQL server: reads their locations, opens sessions, builds new
 * libraries and finds the folder of their files. A location is parsed into a ServerAddress, which
 * feeds both the Qt driver and the direct libpq probes that tell why a login failed. Building
 * makes the schema, settings, roles and first account in one transaction and writes a marker file
 * into the store folder just before the commit. The marker and the tblLibrary table carry the same
 * LibraryID, and ServerStoreFolder accepts a folder only when the two agree.
 */
#include "ServerLibrary.h"

#include "DatabaseEngine.h"
#include "LibraryQueries.h"
#include "LibraryStore.h"
#include "PgClient.h"
#include "ServerRoles.h"

#include "clsCurrentDb.h"
#include "AppState.h"
#include "modIni.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <libpq-fe.h>

#include <cstdlib>

namespace {

// The location itself is not repeated: it holds the secret.
QString passwordRefusal()
{
    // The 0600 in the text matters: on Unix, libpq ignores a password file that group or others
    // can access.
    return QStringLiteral("资料库位置里含有密码,不予接受。\n"
                          "密码不写在位置里,也不写在设置文件或命令行里:请写进本机用户的密码文件 ~/.pgpass "
                          "(或由环境变量 PGPASSFILE 指定的文件,权限 0600),或请服务器管理员改用 peer、"
                          "Kerberos 或证书(sslmode)认证。然后去掉位置里的密码再试。");
}

// A plus sign stays a plus sign; only %XX sequences are decoded, as UTF-8.
QString percentDecoded(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// A connect option for the driver: the driver joins them with blanks, so the value is quoted.
QString connectOption(const QString& key, const QString& value)
{
    QString v = value;
    // Backslashes are doubled before quotes are escaped; the other way round, the backslashes
    // added for the quotes would be doubled too. The value a'b comes out as 'a\'b'.
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return key + QStringLiteral("='") + v + QLatin1Char('\'');
}

// Gives an empty string for a name that is not stored, so callers cannot tell it from an empty
// value.
QString libraryValue(clsCurrentDb& db, const QString& name)
{
    RecordsetPtr rows = db.OpenRecordset(QStringLiteral("SELECT Value FROM tblLibrary WHERE Name = ?"),
                                         adOpenKeyset, adLockOptimistic, {name});
    return rows->isEOF() ? QString() : rows->Fields(QStringLiteral("Value")).toString();
}

// Inserts or overwrites in one statement, which relies on Name being unique in tblLibrary.
void setLibraryValue(clsCurrentDb& db, const QString& name, const QString& value)
{
    db.OpenRecordset(QStringLiteral("INSERT INTO tblLibrary (Name, Value) VALUES (?, ?) "
                                    "ON CONFLICT (Name) DO UPDATE SET Value = excluded.Value"),
                     adOpenKeyset, adLockOptimistic, {name, value});
}

// An empty folder becomes "/", which ServerStoreFolder uses to recognise that no folder was
// recorded.
QString withSeparator(const QString& folder)
{
    QString f = QDir::fromNativeSeparators(folder);
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f;
}

} // namespace

// Looks at the scheme alone; a location accepted here can still be refused by ParseServerLocation.
bool IsServerLocation(const QString& location)
{
    const QString l = location.trimmed();
    return l.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive) ||
           l.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive);
}

// Splits a location into user, host, port, database and driver options, and throws LumoraError on
// what it cannot accept. The query part is read last, so its host, port, dbname and user replace
// those written before it. Parts that are absent stay at the defaults of ServerAddress.
ServerAddress ParseServerLocation(const QString& location)
{
    // The groups are user info, host with port, database and query. A location with a # part does
    // not match at all.
    static const QRegularExpression re(
        QStringLiteral("^postgres(?:ql)?://(?:([^@/?#]*)@)?([^/?#]*)(?:/([^?#]*))?(?:\\?([^#]*))?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = location.trimmed();
    const auto m = re.match(trimmed);
    if (!m.hasMatch())
        throw LumoraError(QStringLiteral("资料库位置不是有效的 postgresql:// 地址。"));
    ServerAddress a;
    const QString userInfo = m.captured(1);
    // Checked before decoding, so that only a literal colon separates a password; an encoded %3A
    // stays part of the user name.
    if (userInfo.contains(QLatin1Char(':')))
        throw LumoraError(passwordRefusal());
    a.user = percentDecoded(userInfo);

    QString hostPort = m.captured(2);
    if (hostPort.contains(QLatin1Char(',')))
        throw LumoraError(QStringLiteral("资料库位置列出了多台服务器;请只写一台。"));
    // A bracketed host may contain colons itself, so it is cut out before the search for the
    // port's colon.
    if (hostPort.startsWith(QLatin1Char('['))) {
        const int close = hostPort.indexOf(QLatin1Char(']'));
        if (close < 0)
            throw LumoraError(QStringLiteral("资料库位置不是有效的 postgresql:// 地址。"));
        a.host = hostPort.mid(1, close - 1);
        hostPort = hostPort.mid(close + 1);
        if (!hostPort.isEmpty() && !hostPort.startsWith(QLatin1Char(':')))
            throw LumoraError(QStringLiteral("资料库位置不是有效的 postgresql:// 地址。"));
        hostPort = hostPort.mid(1);
        // Puts a placeholder host before the port so that the code below can read it: ":5433"
        // after the bracket becomes "x:5433", giving port 5433. The x is dropped because a.host is
        // already set.
        if (!hostPort.isEmpty())
            hostPort.prepend(QStringLiteral("x:"));
    }
    if (!hostPort.isEmpty()) {
        const int colon = hostPort.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            bool ok = false;
            a.port = hostPort.mid(colon + 1).toInt(&ok);
            if (!ok || a.port <= 0 || a.port > 65535)
                throw LumoraError(QStringLiteral("资料库位置的端口号无效。"));
            hostPort = hostPort.left(colon);
        }
        if (a.host.isEmpty())
            a.host = percentDecoded(hostPort);
    }
    a.database = percentDecoded(m.captured(3));

    QStringList options;
    const QString query = m.captured(4);
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(QLatin1Char('='));
        const QString key = percentDecoded(eq < 0 ? pair : pair.left(eq));
        const QString value = eq < 0 ? QString() : percentDecoded(pair.mid(eq + 1));
        // Compared without letter case and ahead of the name check below, so that "Password" gets
        // the advice about passwords and not the message about an invalid parameter.
        if (key.compare(QStringLiteral("password"), Qt::CaseInsensitive) == 0)
            throw LumoraError(passwordRefusal());
        // connectOption quotes the value but writes the key as it is, so a key may hold only
        // lower-case letters and underscores.
        if (!QRegularExpression(QStringLiteral("^[a-z_]+$")).match(key).hasMatch())
            throw LumoraError(QStringLiteral("资料库位置含有无效的参数 %1。").arg(key));
        if (key == QLatin1String("host") || key == QLatin1String("hostaddr")) {
            a.host = value;
            // Kept as an option as well, because libpq treats hostaddr as a parameter apart from
            // host.
            if (key == QLatin1String("hostaddr"))
                options << connectOption(key, value);
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            a.port = value.toInt(&ok);
            if (!ok)
                throw LumoraError(QStringLiteral("资料库位置的端口号无效。"));
        } else if (key == QLatin1String("dbname")) {
            a.database = value;
        } else if (key == QLatin1String("user")) {
            a.user = value;
        } else {
            options << connectOption(key, value);
        }
    }
    // The Qt driver takes its connect options separated by semicolons; connectDirectly splits them
    // again for libpq.
    a.options = options.join(QLatin1Char(';'));
    return a;
}

// Lower-cased before the look-up, so the answer is the same for the server's spelling and the
// program's.
bool IsHiddenColumn(const QString& name)
{
    static const QStringList hidden{"filenamefold", "foldernamefold", "currentuserfold", "rolename"};
    return hidden.contains(name.toLower());
}

// PostgreSQL folds unquoted names to lower case, so a result column arrives as "savefilename" and
// is turned back into "SaveFileName". A name not in the list is returned unchanged.
QString CanonicalColumnName(const QString& name)
{
    static const QStringList known{"ID",          "tblFileKind", "FileName", "FolderName", "SaveFileName",
                                   "CurrentUser", "Date",        "UserID",   "UserName",   "Password",
                                   "UserLevel",   "Name",        "Value",    "TrashedBy",  "TrashedAt",
                                   "RoleName"};
    for (const QString& k : known)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return k;
    return name;
}

// Prefers the server's own text and falls back to Qt's combined text when the server sent none.
QString ServerMessage(const QSqlError& error)
{
    QString text = error.databaseText().trimmed();
    // The driver adds the error's SQLSTATE in brackets, empty when the connection is gone.
    if (text.endsWith(QStringLiteral("()")))
        text = text.chopped(2).trimmed();
    return text.isEmpty() ? error.text() : text;
}

// A user given as ?user=NAME counts as well, since the parser puts it in the same field.
bool LogsInAsAccount(const QString& location)
{
    return ParseServerLocation(location).user.isEmpty();
}

QString AccountLoginNeeded(const QString& location)
{
    return QStringLiteral("资料库 %1 由服务器核对账户:要先用资料库的用户名和密码登录才能连接"
                          "(lumoradb 用 --user NAME)。")
        .arg(location);
}

namespace {
// A libpq connection attempt to `location` as `account`, as the driver would make it.
PGconn* connectDirectly(const QString& location, const ServerAccount& account)
{
    // The role always comes from `account`; a user named in the location is not used here. Host
    // and port are passed only when given, which leaves libpq's defaults in force otherwise. The
    // caller must finish the connection, even when the attempt failed.
    const ServerAddress a = ParseServerLocation(location);
    QStringList conninfo{connectOption(QStringLiteral("dbname"), a.database),
                         connectOption(QStringLiteral("user"), account.role),
                         connectOption(QStringLiteral("password"), account.password)};
    if (!a.host.isEmpty())
        conninfo << connectOption(QStringLiteral("host"), a.host);
    if (a.port > 0)
        conninfo << connectOption(QStringLiteral("port"), QString::number(a.port));
    if (!a.options.isEmpty())
        conninfo << a.options.split(QLatin1Char(';'));
    return PgClient().connectdb(conninfo.join(QLatin1Char(' ')).toUtf8().constData());
}
} // namespace

// Returns an empty string when the server can be reached, otherwise the reason. The role tried is
// the prefix and a dot with no user name after it; being asked for a password is answer enough, so
// the login need not succeed.
QString ServerAnswerBeforeLogin(const QString& location)
{
    PGconn* conn = connectDirectly(location, {LoginRolePrefix(location) + QLatin1Char('.'), QString()});
    const QString problem = PgClient().status(conn) == CONNECTION_OK || PgClient().connectionNeedsPassword(conn)
                                ? QString()
                                : QStringLiteral("无法连接资料库服务器: %1").arg(QString::fromUtf8(PgClient().errorMessage(conn)).trimmed());
    // Finished only after the error text has been copied, because that text belongs to the
    // connection.
    PgClient().finish(conn);
    return problem;
}

// Tells a refused login from other failures: a password must have been used or asked for. An
// unreachable host gives false, since no password came into play.
bool ServerRefusedAccount(const QString& location, const ServerAccount& account)
{
    PGconn* conn = connectDirectly(location, account);
    const bool refused = PgClient().status(conn) != CONNECTION_OK &&
                         (PgClient().connectionUsedPassword(conn) || PgClient().connectionNeedsPassword(conn));
    PgClient().finish(conn);
    return refused;
}

// Opens `db` and prepares its session. Without an account the location's user is taken and no
// password is set. On failure `error` is filled, so it must not be null.
bool OpenServerConnection(QSqlDatabase& db, const QString& location, QString* error, const ServerAccount* account)
{
    const ServerAddress a = ParseServerLocation(location);
    db.setHostName(a.host);
    db.setPort(a.port);
    db.setDatabaseName(a.database);
    db.setUserName(account ? account->role : a.user);
    db.setPassword(account ? account->password : QString());
    db.setConnectOptions(a.options);
    if (!db.open()) {
        *error = ServerMessage(db.lastError());
        return false;
    }
    QSqlQuery q(db);
    // Dates of new rows are the workstation's local time, as on a library file.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // SET takes no bound parameters, so the name goes into the text itself and quotes are removed
    // from it.
    bool zoneSet =
        !zone.isEmpty() &&
        q.exec(QStringLiteral("SET TIME ZONE '%1'").arg(QString::fromLatin1(zone).remove(QLatin1Char('\''))));
    // Used when the system's zone has no name or the server does not know it. The offset is fixed
    // for the session, so it does not follow a later change to or from summer time.
    if (!zoneSet) {
        // The sign is written apart and the digits come from the absolute value. 19800 seconds
        // give 5 hours and 1800 / 60 = 30 minutes, so '+05:30'; -12600 gives '-03:30'.
        const int offset = QDateTime::currentDateTime().offsetFromUtc();
        q.exec(QStringLiteral("SET TIME ZONE INTERVAL '%1%2:%3' HOUR TO MINUTE")
                   .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                   .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                   .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0')));
    }
    // Names are looked up in the library's own schema alone (the system catalog before it,
    // temporary objects last): no table or function another role makes in a schema the server
    // searches first, or in its temporary schema, stands in for the library's.
    if (!q.exec(QStringLiteral(
            "SELECT pg_catalog.quote_ident(coalesce((SELECT n.nspname FROM pg_catalog.pg_class c"
            " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
            " WHERE c.relname = 'tbllibrary' AND c.relkind = 'r' AND c.relpersistence = 'p'"
            " ORDER BY pg_catalog.array_position(pg_catalog.current_schemas(false), n.nspname) NULLS LAST,"
            " n.nspname LIMIT 1), pg_catalog.current_schema(), 'public'))")) ||
        !q.next() || !q.exec(QStringLiteral("SET search_path = %1, pg_temp").arg(q.value(0).toString()))) {
        *error = ServerMessage(q.lastError());
        // A session without the search path is not handed out, whereas the time zone and the
        // settings below are not checked. The query is finished before its connection is closed.
        q.finish();
        db.close();
        return false;
    }
    // Each statement is planned for its own values, so that a search for a name part uses the index.
    q.exec(QStringLiteral("SET plan_cache_mode = force_custom_plan"));
    // Another workstation's write step is waited for as long as on a library file, then reported.
    q.exec(QStringLiteral("SET lock_timeout = '15s'"));
    q.finish();
    return true;
}

// Builds a library with an "admin" account. The hash is stored when the program keeps the accounts
// itself; the plain password serves only to make a verifier when the server has login roles.
bool CreateServerLibrary(const QString& location, const QString& store, const QString& adminPasswordHash,
                         const QString& adminPassword)
{
    return CreateServerLibrary(location, store, [&](clsCurrentDb& db) {
        const QString prefix = libraryValue(db, QStringLiteral("RolePrefix"));
        const QString admin = QStringLiteral("admin");
        // No prefix means that the build made no server roles, so the administrator is an ordinary
        // row with level 1.
        if (prefix.isEmpty()) {
            db.OpenRecordset(
                QStringLiteral("INSERT INTO tblUser (UserID, UserName, Password, UserLevel) VALUES (?, ?, ?, ?)"),
                adOpenKeyset, adLockOptimistic, {1, admin, adminPasswordHash, 1});
            return;
        }
        // An empty password gives a null verifier instead of the verifier of an empty string.
        const QVariant verifier = adminPassword.isEmpty()
                                      ? QVariant(QMetaType::fromType<QString>())
                                      : QVariant(ScramVerifier(db, AccountRole(prefix, admin), adminPassword));
        // Made as the owner, which alone may make the login roles.
        db.OpenRecordset(QStringLiteral("SET LOCAL ROLE \"%1\"").arg(OwnerRole(prefix)));
        db.OpenRecordset(QStringLiteral("SELECT lumora_make_account(?, 1, ?)"), adOpenKeyset, adLockOptimistic,
                         {admin, verifier});
        // SET LOCAL would last until the transaction ends, but the build still has the marker to
        // write after this, as the role it connected with.
        db.OpenRecordset(QStringLiteral("RESET ROLE"));
    });
}

// Returns whether server roles were made. The checks come first and change nothing in the
// database; `fill` runs inside the transaction, after schema, settings and roles, so it can read
// them and its failure undoes the whole build.
bool CreateServerLibrary(const QString& location, const QString& store,
                         const std::function<void(clsCurrentDb&)>& fill)
{
    const QString folder = withSeparator(QFileInfo(store).absoluteFilePath());
    clsCurrentDb db(location);
    if (!db.isOpen())
        db.OpenRecordset(QStringLiteral("SELECT 1")); // reports why the connection failed
    // Any one of the three tables is enough to refuse. The names are in lower case because the
    // server's catalog holds unquoted names that way.
    const int tables =
        db.OpenRecordset(
              QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema()"
                             " AND table_name IN ('tblattachment', 'tbluser', 'tbllibrary')"))
            ->RecordCount();
    if (tables > 0)
        throw LumoraError(QStringLiteral("%1 里已经有资料库,不会覆盖。").arg(location));
    const RecordsetPtr encoding =
        db.OpenRecordset(QStringLiteral("SELECT pg_encoding_to_char(encoding) AS Name FROM "
                                        "pg_database WHERE datname = current_database()"));
    if (encoding->isEOF() || encoding->Fields(QStringLiteral("Name")).toString() != QLatin1String("UTF8"))
        throw LumoraError(
            QStringLiteral("数据库 %1 的编码不是 UTF8;请用 createdb -E UTF8 -T template0 重新创建。")
                .arg(location));
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw LumoraError(QStringLiteral("无法创建附件库文件夹 %1").arg(QDir::toNativeSeparators(folder)));
    // A marker blocks the build unless it is shown to be stale, as after a build that was cut off
    // before its commit.
    if (LibraryStore::HasEntry(folder, StoreMarkerName()) && !StaleStoreMarker(folder))
        throw LumoraError(
            QStringLiteral("附件库文件夹 %1 已属于另一个资料库。").arg(QDir::toNativeSeparators(folder)));

    QSqlDatabase& c = db.connection();
    if (!c.transaction())
        throw LumoraError(c.lastError().text());
    bool roles = false;
    try {
        db.engine().createSchema(db);
        // The new ID ties database and folder together. It must be stored before WriteStoreMarker,
        // which reads it back from the table.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        setLibraryValue(db, QStringLiteral("LibraryID"), id);
        setLibraryValue(db, QStringLiteral("StoreFolder"), folder);
        const QString database =
            db.OpenRecordset(QStringLiteral("SELECT current_database() AS Name"))->Fields(QStringLiteral("Name")).toString();
        // Without the right to create roles, the library is made as before: one role for every
        // workstation, the levels kept by the program.
        roles = db.OpenRecordset(QStringLiteral("SELECT (rolcreaterole OR rolsuper) AS Value FROM pg_roles"
                                                " WHERE rolname = current_user"))
                    ->Fields(QStringLiteral("Value"))
                    .toBool();
        if (roles)
            CreateServerRoles(db, DefaultRolePrefix(database));
        fill(db);
        // The marker goes first: a library never exists without it. A build cut off after it
        // leaves a marker that names no library, which the next build recognises and replaces.
        WriteStoreMarker(db, folder);
        StopAtFailurePoint("server-init-commit");
        if (!c.commit())
            throw LumoraError(c.lastError().text());
    } catch (...) {
        // Undoes both sides: the rollback drops the tables and settings, and the marker goes
        // because its library will not exist. A folder made above stays.
        c.rollback();
        LibraryStore::RemoveMarker(folder);
        throw;
    }
    return roles;
}

// Does nothing unless the environment variable names this very point. _Exit runs no destructors or
// exit handlers, so neither the rollback nor the removal of the marker in CreateServerLibrary
// takes place.
void StopAtFailurePoint(const char* point)
{
    // Tests end the program here as a power cut would, to show what such an end leaves.
    if (qEnvironmentVariable("LUMORA_FAILURE_POINT") == QLatin1String(point))
        std::_Exit(70);
}

// True only when the marker is shown to be out of date: the database it names answers, and has no
// library or one with another ID. Every doubt, such as an unreadable marker or a failed query,
// gives false, so that the folder is left alone.
bool StaleStoreMarker(const QString& store)
{
    const std::optional<QByteArray> marker = LibraryStore::ReadMarker(store);
    if (!marker)
        return false;
    QString id, named;
    for (const QString& line : QString::fromUtf8(*marker).split(QLatin1Char('\n'))) {
        // The lengths 10 and 9 are those of "LibraryID=" and "Location=", the two lines that
        // WriteStoreMarker writes.
        if (line.startsWith(QStringLiteral("LibraryID=")))
            id = line.mid(10);
        else if (line.startsWith(QStringLiteral("Location=")))
            named = line.mid(9);
    }
    if (id.isEmpty() || !IsServerLocation(named))
        return false;
    clsCurrentDb db(named, clsCurrentDb::Open::ForBuilding);
    if (!db.isOpen())
        return false; // that library cannot be asked: the marker may well be true
    try {
        // to_regclass gives null for a missing table where a plain SELECT would raise an error.
        const RecordsetPtr table = db.OpenRecordset(QStringLiteral("SELECT to_regclass('tbllibrary') IS NULL AS Value"));
        if (table->Fields(QStringLiteral("Value")).toBool())
            return true;
        // A different ID means that the database was built anew after this marker was written.
        return libraryValue(db, QStringLiteral("LibraryID")) != id;
    } catch (const LumoraError&) {
        return false;
    }
}

QString StoreMarkerName()
{
    return QStringLiteral(".lumora-library");
}

// Needs the LibraryID to be stored already. Each entry ends with a line break because the readers
// split the text into lines.
void WriteStoreMarker(clsCurrentDb& db, const QString& store)
{
    const QString id = libraryValue(db, QStringLiteral("LibraryID"));
    LibraryStore::WriteMarker(store, QStringLiteral("LibraryID=%1\nLocation=%2\n").arg(id, db.databaseFile()).toUtf8());
}

// Changes the recorded folder only: no files are moved and no marker is written. A relative path
// is resolved against the current directory.
void SetDefaultStoreFolder(clsCurrentDb& db, const QString& store)
{
    setLibraryValue(db, QStringLiteral("StoreFolder"), withSeparator(QFileInfo(store).absoluteFilePath()));
}

// Returns the folder with a trailing slash, or throws with the first reason it cannot be used. The
// checks run from the database outward: library present, folder known, folder there, marker there,
// marker's ID equal.
QString ServerStoreFolder(clsCurrentDb& db)
{
    if (db.OpenRecordset(QStringLiteral("SELECT to_regclass('tbllibrary') IS NULL AS Value"))
            ->Fields(QStringLiteral("Value"))
            .toBool())
        throw LumoraError(QStringLiteral("%1 里没有资料库:它的表不在,也许建库时被打断了。"
                                         "请用 lumoradb init --server 重新建库。")
                              .arg(db.databaseFile()));
    // The workstation's own setting wins over the recorded folder, as a share may be mounted at
    // different places.
    const QString setting = ReadIniValue(QStringLiteral("StoreFolderPath")).trimmed();
    const QString folder =
        withSeparator(setting.isEmpty() ? libraryValue(db, QStringLiteral("StoreFolder")) : setting);
    const QString shown = QDir::toNativeSeparators(folder);
    const QString where = setting.isEmpty() ? QStringLiteral("资料库记下的附件库文件夹")
                                            : QStringLiteral("本机设置 StoreFolderPath 指定的附件库文件夹");
    // What withSeparator makes of an empty value, so neither source named a folder.
    if (folder == QLatin1String("/"))
        throw LumoraError(
            QStringLiteral("资料库没有记下附件库文件夹;请在设置文件里用 StoreFolderPath 指定。"));
    if (!QFileInfo(folder).isDir())
        throw LumoraError(QStringLiteral("%1 %2 不存在:共享文件夹可能没有挂载。").arg(where, shown));
    const std::optional<QByteArray> marker = LibraryStore::ReadMarker(folder);
    if (!marker) {
        // An existing but empty folder is what a mount point looks like without its share, so it
        // gets a message of its own.
        const bool empty = LibraryStore::ListFolder(folder).isEmpty();
        throw LumoraError(
            empty ? QStringLiteral("%1 %2 是空的:共享文件夹可能没有挂载,或者指错了位置。").arg(where, shown)
                  : QStringLiteral("%1 %2 里没有资料库标记 %3,不是这个资料库的附件库。")
                        .arg(where, shown, StoreMarkerName()));
    }
    const QString id = libraryValue(db, QStringLiteral("LibraryID"));
    const QString content = QString::fromUtf8(*marker);
    // Compares whole lines, so an ID that merely begins with this library's ID does not match.
    if (!content.split(QLatin1Char('\n')).contains(QStringLiteral("LibraryID=") + id))
        throw LumoraError(
            QStringLiteral("%1 %2 属于另一个资料库,不是 %3 的附件库。").arg(where, shown, db.databaseFile()));
    // Older versions kept the trash beside the store folder; what of it lies on the store's file
    // system moves inside. The rest waits for check --repair, which copies it across.
    try {
        // The callback asks the database whether a stored name has a trash row. A LumoraError from
        // this step is dropped, so the library still opens.
        LibraryStore(folder, StoreLayout::Server).adoptOldTrash(false, [&db](const QString& name) {
            return LibraryQueries::TrashItemsBySaveFileName(db, name)->RecordCount() > 0;
        });
    } catch (const LumoraError&) {
    }
    return folder;
}
