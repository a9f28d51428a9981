#include "ServerRoles.h"

#include "AppState.h"
#include "SqliteText.h"
#include "clsCurrentDb.h"

#include "PgClient.h"
#include "ServerStatements.h"
#include "ServerLibrary.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlDriver>


namespace {

// The longest role name the server keeps whole (NAMEDATALEN - 1).
constexpr int kMaxRoleBytes = 63;

QString quotedIdentifier(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString quotedLiteral(const QString& text)
{
    QString q = text;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// The functions and triggers, with the prefix and the library's schema filled in. Every function
// that runs with the owner's rights has its own search_path, so that no object a caller could
// create elsewhere is found in place of the library's.
const char* const kRoleObjects[] = {
    // The account name of the session's login role; none for a role that is no account of the
    // library (the administrator who builds, copies or upgrades it).
    "CREATE FUNCTION lumora_session_account() RETURNS text LANGUAGE sql STABLE SECURITY DEFINER"
    " SET search_path = @SCHEMA@, pg_temp"
    " AS $f$ SELECT UserName FROM tblUser WHERE RoleName = session_user::text $f$",

    // A new item is in its writer's name, whatever the client sent; a restore brings back the
    // removed row as it was, while that row is still in the trash.
    "CREATE FUNCTION lumora_item_writer() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER"
    " SET search_path = @SCHEMA@, pg_temp AS $f$"
    " DECLARE account text := lumora_session_account();"
    " BEGIN"
    "  IF account IS NULL THEN RETURN NEW; END IF;"
    "  IF TG_TABLE_NAME = 'tbltrash' THEN NEW.TrashedBy := account; RETURN NEW; END IF;"
    "  IF EXISTS (SELECT 1 FROM tblTrash t WHERE t.SaveFileName = NEW.SaveFileName"
    "     AND t.FileName IS NOT DISTINCT FROM NEW.FileName AND t.FolderName IS NOT DISTINCT FROM NEW.FolderName"
    "     AND t.CurrentUser IS NOT DISTINCT FROM NEW.CurrentUser AND t.Date IS NOT DISTINCT FROM NEW.Date) THEN"
    "   RETURN NEW;"
    "  END IF;"
    "  NEW.CurrentUser := account;"
    "  RETURN NEW;"
    " END $f$",
    "CREATE TRIGGER trgAttachmentWriter BEFORE INSERT ON tblAttachment FOR EACH ROW"
    " EXECUTE FUNCTION lumora_item_writer()",
    "CREATE TRIGGER trgTrashWriter BEFORE INSERT ON tblTrash FOR EACH ROW EXECUTE FUNCTION lumora_item_writer()",

    // Refuses the call unless the session's role has level 1.
    "CREATE FUNCTION lumora_require_level1() RETURNS void LANGUAGE plpgsql SECURITY DEFINER"
    " SET search_path = @SCHEMA@, pg_temp AS $f$"
    " BEGIN"
    "  IF NOT pg_has_role(session_user, @LEVEL1@, 'MEMBER') THEN"
    "   RAISE EXCEPTION 'only an account of level 1 manages accounts' USING ERRCODE = 'insufficient_privilege';"
    "  END IF;"
    " END $f$",

    // Makes an account: its row and its login role in its level's group. A role without a
    // verifier cannot log in until it gets one.
    "CREATE FUNCTION lumora_make_account(account text, level integer, verifier text) RETURNS text"
    " LANGUAGE plpgsql SET search_path = @SCHEMA@, pg_temp AS $f$"
    " DECLARE role text := @PREFIX@ || '.' || lumora_fold(account);"
    " BEGIN"
    "  IF level IS NULL OR level NOT IN (1, 2, 3) THEN RAISE EXCEPTION 'no level %', level; END IF;"
    "  IF coalesce(account, '') = '' THEN RAISE EXCEPTION 'an account needs a name'; END IF;"
    "  IF octet_length(role) > 63 THEN RETURN 'name_too_long'; END IF;"
    "  IF verifier IS NOT NULL AND verifier NOT LIKE 'SCRAM-SHA-256$%' THEN"
    "   RAISE EXCEPTION 'a password is taken only as a SCRAM-SHA-256 verifier';"
    "  END IF;"
    "  LOCK TABLE tblUser IN SHARE ROW EXCLUSIVE MODE;"
    "  IF EXISTS (SELECT 1 FROM tblUser WHERE lumora_fold(UserName) = lumora_fold(account)) THEN"
    "   RETURN 'name_in_use';"
    "  END IF;"
    // The role of an account removed in its own session, left without login and level.
    "  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = role) THEN"
    "   IF role = session_user::text OR pg_has_role(role, @PREFIX@ || '_level3', 'MEMBER') THEN"
    "    RETURN 'name_in_use';"
    "   END IF;"
    "   EXECUTE format('DROP ROLE %I', role);"
    "  END IF;"
    "  IF verifier IS NULL THEN"
    "   EXECUTE format('CREATE ROLE %I NOLOGIN IN ROLE %I', role, @PREFIX@ || '_level' || level);"
    "  ELSE"
    "   EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', role, verifier, @PREFIX@ || '_level' || level);"
    "  END IF;"
    "  INSERT INTO tblUser (UserID, UserName, UserLevel, RoleName) VALUES (level, account, level, role);"
    "  RETURN 'done';"
    " END $f$",
    // Gives an account row that has none its login role, for a copy of a library's accounts; a
    // name that another row has taken, or that is too long for a role, gets none.
    "CREATE FUNCTION lumora_give_role(account_id bigint, verifier text) RETURNS text"
    " LANGUAGE plpgsql SET search_path = @SCHEMA@, pg_temp AS $f$"
    " DECLARE found_row tblUser%ROWTYPE; role text;"
    " BEGIN"
    "  SELECT * INTO found_row FROM tblUser WHERE ID = account_id;"
    "  IF NOT FOUND OR found_row.UserLevel NOT IN (1, 2, 3) THEN RETURN 'no_such_user'; END IF;"
    "  role := @PREFIX@ || '.' || lumora_fold(found_row.UserName);"
    "  IF octet_length(role) > 63 THEN RETURN 'name_too_long'; END IF;"
    "  IF EXISTS (SELECT 1 FROM tblUser WHERE RoleName = role) THEN RETURN 'name_in_use'; END IF;"
    "  IF verifier IS NOT NULL AND verifier NOT LIKE 'SCRAM-SHA-256$%' THEN"
    "   RAISE EXCEPTION 'a password is taken only as a SCRAM-SHA-256 verifier';"
    "  END IF;"
    "  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = role) THEN EXECUTE format('DROP ROLE %I', role); END IF;"
    "  IF verifier IS NULL THEN"
    "   EXECUTE format('CREATE ROLE %I NOLOGIN IN ROLE %I', role, @PREFIX@ || '_level' || found_row.UserLevel);"
    "  ELSE"
    "   EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', role, verifier,"
    "    @PREFIX@ || '_level' || found_row.UserLevel);"
    "  END IF;"
    "  UPDATE tblUser SET RoleName = role WHERE ID = account_id;"
    "  RETURN 'done';"
    " END $f$",
    // Removes every account row and its role, before a copy brings the accounts of another library.
    "CREATE FUNCTION lumora_clear_accounts() RETURNS void"
    " LANGUAGE plpgsql SET search_path = @SCHEMA@, pg_temp AS $f$"
    " DECLARE role text;"
    " BEGIN"
    "  FOR role IN SELECT RoleName FROM tblUser WHERE starts_with(RoleName, @PREFIX@ || '.') LOOP"
    "   EXECUTE format('DROP ROLE IF EXISTS %I', role);"
    "  END LOOP;"
    "  DELETE FROM tblUser;"
    " END $f$",
    "CREATE FUNCTION lumora_add_account(account text, level integer, verifier text) RETURNS text"
    " LANGUAGE plpgsql SECURITY DEFINER SET search_path = @SCHEMA@, pg_temp AS $f$"
    " BEGIN"
    "  PERFORM lumora_require_level1();"
    "  RETURN lumora_make_account(account, level, verifier);"
    " END $f$",
    "CREATE FUNCTION lumora_set_password(account text, verifier text) RETURNS text"
    " LANGUAGE plpgsql SECURITY DEFINER SET search_path = @SCHEMA@, pg_temp AS $f$"
    " DECLARE role text;"
    " BEGIN"
    "  PERFORM lumora_require_level1();"
    "  IF verifier IS NULL OR verifier NOT LIKE 'SCRAM-SHA-256$%' THEN"
    "   RAISE EXCEPTION 'a password is taken only as a SCRAM-SHA-256 verifier';"
    "  END IF;"
    "  SELECT RoleName INTO role FROM tblUser WHERE lumora_fold(UserName) = lumora_fold(account)"
    "   AND RoleName IS NOT NULL ORDER BY ID LIMIT 1;"
    "  IF role IS NULL THEN RETURN 'no_such_user'; END IF;"
    "  EXECUTE format('ALTER ROLE %I LOGIN PASSWORD %L', role, verifier);"
    "  RETURN 'done';"
    " END $f$",
    "CREATE FUNCTION lumora_delete_account(account_id bigint) RETURNS text"
    " LANGUAGE plpgsql SECURITY DEFINER SET search_path = @SCHEMA@, pg_temp AS $f$"
    " DECLARE found_row tblUser%ROWTYPE;"
    " BEGIN"
    "  PERFORM lumora_require_level1();"
    "  LOCK TABLE tblUser IN SHARE ROW EXCLUSIVE MODE;"
    "  SELECT * INTO found_row FROM tblUser WHERE ID = account_id;"
    "  IF NOT FOUND THEN RETURN 'no_such_user'; END IF;"
    "  IF found_row.UserLevel = 1 AND (SELECT count(*) FROM tblUser WHERE UserLevel = 1) = 1 THEN"
    "   RETURN 'last_super_administrator';"
    "  END IF;"
    "  DELETE FROM tblUser WHERE ID = account_id;"
    "  IF found_row.RoleName IS NULL OR NOT starts_with(found_row.RoleName, @PREFIX@ || '.') THEN RETURN 'done'; END IF;"
    // The server keeps the role of the session itself: it loses its login and its level now
    // and is dropped when its name is next given to an account.
    "  IF found_row.RoleName = session_user::text THEN"
    "   EXECUTE format('ALTER ROLE %I NOLOGIN', found_row.RoleName);"
    "   EXECUTE format('REVOKE %I FROM %I', @PREFIX@ || '_level' || found_row.UserLevel, found_row.RoleName);"
    "  ELSE"
    "   EXECUTE format('DROP ROLE IF EXISTS %I', found_row.RoleName);"
    "  END IF;"
    "  RETURN 'done';"
    " END $f$",

    "REVOKE ALL ON FUNCTION lumora_session_account(), lumora_item_writer(), lumora_require_level1(),"
    " lumora_make_account(text, integer, text), lumora_give_role(bigint, text), lumora_clear_accounts(),"
    " lumora_add_account(text, integer, text),"
    " lumora_set_password(text, text), lumora_delete_account(bigint) FROM PUBLIC",
    "GRANT EXECUTE ON FUNCTION lumora_add_account(text, integer, text), lumora_set_password(text, text),"
    " lumora_delete_account(bigint) TO @LEVEL1_ROLE@",

    // Level 3 reads the items, the trash, the library's settings and, of the accounts, the names
    // and levels; level 2 also writes items, never another's name in a row it changes; accounts
    // change only through the functions above.
    "GRANT SELECT ON tblAttachment, tblTrash, tblLibrary TO @LEVEL3_ROLE@",
    "GRANT SELECT (ID, UserID, UserName, UserLevel, RoleName) ON tblUser TO @LEVEL3_ROLE@",
    "GRANT INSERT (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser, Date), DELETE ON tblAttachment"
    " TO @LEVEL2_ROLE@",
    "GRANT UPDATE (tblFileKind, FileName, FolderName, SaveFileName) ON tblAttachment TO @LEVEL2_ROLE@",
    "GRANT INSERT (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser, Date, TrashedBy), DELETE"
    " ON tblTrash TO @LEVEL2_ROLE@",
    // The documents' text is derived from the stored copies: every level reads it, and every
    // level's workstation may index what it finds without text.
    "GRANT SELECT, INSERT, UPDATE, DELETE ON tblAttachmentText TO @LEVEL3_ROLE@",
};

QString filled(const char* statement, const QString& prefix, const QString& schema)
{
    QString s = QString::fromLatin1(statement);
    s.replace(QStringLiteral("@SCHEMA@"), schema);
    s.replace(QStringLiteral("@PREFIX@"), quotedLiteral(prefix));
    s.replace(QStringLiteral("@LEVEL1@"), quotedLiteral(LevelRole(prefix, 1)));
    for (int level = 1; level <= 3; ++level)
        s.replace(QStringLiteral("@LEVEL%1_ROLE@").arg(level), quotedIdentifier(LevelRole(prefix, level)));
    return s;
}

// Function bodies keep their ";": they go to the server as written, not through OpenRecordset.
void execute(clsCurrentDb& db, const QString& statement)
{
    QSqlQuery q(db.connection());
    if (!q.exec(statement))
        throw LumoraError(ServerMessage(q.lastError()));
}

ServerAccountStep stepOf(const RecordsetPtr& answer)
{
    const QString step = answer->Fields(QStringLiteral("Step")).toString();
    if (step == QLatin1String("name_in_use"))
        return ServerAccountStep::NameInUse;
    if (step == QLatin1String("name_too_long"))
        return ServerAccountStep::NameTooLong;
    if (step == QLatin1String("no_such_user"))
        return ServerAccountStep::NoSuchUser;
    if (step == QLatin1String("last_super_administrator"))
        return ServerAccountStep::LastSuperAdministrator;
    return ServerAccountStep::Done;
}

QVariant verifierValue(const QString& verifier)
{
    return verifier.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(verifier);
}

} // namespace

QString DefaultRolePrefix(const QString& database)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,30}$"));
    if (plain.match(database).hasMatch())
        return database;
    return QStringLiteral("lumora_") +
           QString::fromLatin1(QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString LoginRolePrefix(const QString& location)
{
    return DefaultRolePrefix(ParseServerLocation(location).database);
}

QString OwnerRole(const QString& prefix)
{
    return prefix + QStringLiteral("_owner");
}

QString LevelRole(const QString& prefix, int level)
{
    return prefix + QStringLiteral("_level%1").arg(level);
}

QString AccountRole(const QString& prefix, const QString& accountName)
{
    const QString role = prefix + QLatin1Char('.') + FoldCase(accountName);
    return role.toUtf8().size() > kMaxRoleBytes ? QString() : role;
}

void CreateServerRoles(clsCurrentDb& db, const QString& prefix)
{
    const QStringList roles{OwnerRole(prefix), LevelRole(prefix, 1), LevelRole(prefix, 2), LevelRole(prefix, 3)};
    const RecordsetPtr taken = db.OpenRecordset(
        QStringLiteral("SELECT rolname FROM pg_roles WHERE rolname IN (?, ?, ?, ?)"), adOpenKeyset,
        adLockOptimistic, {roles.at(0), roles.at(1), roles.at(2), roles.at(3)});
    if (taken->RecordCount() > 0)
        throw LumoraError(QStringLiteral("服务器上已经有角色 %1,它属于另一个资料库;请为这个资料库另选角色前缀。")
                              .arg(taken->Fields(QStringLiteral("rolname")).toString()));
    const QString schema =
        db.OpenRecordset(QStringLiteral("SELECT quote_ident(current_schema()) AS Name"))->Fields(QStringLiteral("Name")).toString();
    const QString owner = quotedIdentifier(OwnerRole(prefix));
    const QString level1 = quotedIdentifier(LevelRole(prefix, 1));
    const QString level2 = quotedIdentifier(LevelRole(prefix, 2));
    const QString level3 = quotedIdentifier(LevelRole(prefix, 3));
    const QStringList asBuilder{
        // The owner makes and removes the accounts' roles, through the functions alone.
        QStringLiteral("CREATE ROLE %1 NOLOGIN CREATEROLE").arg(owner),
        QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(level3),
        QStringLiteral("CREATE ROLE %1 NOLOGIN IN ROLE %2").arg(level2, level3),
        QStringLiteral("CREATE ROLE %1 NOLOGIN IN ROLE %2").arg(level1, level2),
        QStringLiteral("GRANT %1, %2, %3 TO %4 WITH ADMIN OPTION").arg(level1, level2, level3, owner),
        // The builder may act as the owner: for the steps below and for later upgrades.
        QStringLiteral("GRANT %1 TO CURRENT_USER").arg(owner),
        QStringLiteral("REVOKE CREATE ON SCHEMA %1 FROM PUBLIC").arg(schema),
        QStringLiteral("GRANT USAGE, CREATE ON SCHEMA %1 TO %2").arg(schema, owner),
        QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, level3),
        QStringLiteral("ALTER TABLE tblUser ADD COLUMN RoleName TEXT UNIQUE"),
        QStringLiteral("ALTER TABLE tblAttachment OWNER TO %1").arg(owner),
        QStringLiteral("ALTER TABLE tblUser OWNER TO %1").arg(owner),
        QStringLiteral("ALTER TABLE tblLibrary OWNER TO %1").arg(owner),
        QStringLiteral("ALTER TABLE tblTrash OWNER TO %1").arg(owner),
        QStringLiteral("ALTER TABLE tblAttachmentText OWNER TO %1").arg(owner),
        QStringLiteral("ALTER FUNCTION lumora_forget_text() OWNER TO %1").arg(owner),
        QStringLiteral("ALTER FUNCTION lumora_fold(text) OWNER TO %1").arg(owner),
        QStringLiteral("ALTER FUNCTION lumora_grams(text) OWNER TO %1").arg(owner),
        QStringLiteral("SET LOCAL ROLE %1").arg(owner),
    };
    for (const QString& statement : asBuilder)
        db.OpenRecordset(statement);
    for (const char* statement : kRoleObjects)
        execute(db, filled(statement, prefix, schema));
    db.OpenRecordset(QStringLiteral("RESET ROLE"));
    db.OpenRecordset(QStringLiteral("INSERT INTO tblLibrary (Name, Value) VALUES ('RolePrefix', ?)"), adOpenKeyset,
                     adLockOptimistic, {prefix});
}

QString ScramVerifier(clsCurrentDb& db, const QString& role, const QString& password)
{
    PGconn* conn = ServerHandle(db.connection());
    if (!conn)
        throw LumoraError(QStringLiteral("没有到服务器的连接,无法设置密码。"));
    const PgClientFunctions& pq = PgClient();
    char* made = pq.encryptPasswordConn(conn, password.toUtf8().constData(), role.toUtf8().constData(),
                                        "scram-sha-256");
    if (!made)
        throw LumoraError(QStringLiteral("无法生成密码的校验值: %1").arg(QString::fromUtf8(pq.errorMessage(conn)).trimmed()));
    const QString verifier = QString::fromLatin1(made);
    pq.freemem(made);
    return verifier;
}

ServerAccountStep AddServerAccount(clsCurrentDb& db, const QString& name, int level, const QString& verifier)
{
    return stepOf(db.OpenRecordset(QStringLiteral("SELECT lumora_add_account(?, ?, ?) AS Step"), adOpenKeyset,
                                   adLockOptimistic, {name, level, verifierValue(verifier)}));
}

ServerAccountStep SetServerAccountPassword(clsCurrentDb& db, const QString& name, const QString& verifier)
{
    return stepOf(db.OpenRecordset(QStringLiteral("SELECT lumora_set_password(?, ?) AS Step"), adOpenKeyset,
                                   adLockOptimistic, {name, verifierValue(verifier)}));
}

ServerAccountStep DeleteServerAccount(clsCurrentDb& db, qint64 userId)
{
    return stepOf(db.OpenRecordset(QStringLiteral("SELECT lumora_delete_account(?) AS Step"), adOpenKeyset,
                                   adLockOptimistic, {userId}));
}

QString ServerRolePrefix(clsCurrentDb& db)
{
    const RecordsetPtr found = db.OpenRecordset(
        QStringLiteral("SELECT Value FROM tblLibrary WHERE Name = 'RolePrefix'"));
    return found->isEOF() ? QString() : found->Fields(QStringLiteral("Value")).toString();
}

void ActAsOwner(clsCurrentDb& db, const QString& prefix, bool owner)
{
    db.OpenRecordset(owner ? QStringLiteral("SET LOCAL ROLE %1").arg(quotedIdentifier(OwnerRole(prefix)))
                           : QStringLiteral("RESET ROLE"));
}

ServerAccountStep GiveAccountRole(clsCurrentDb& db, qint64 userId, const QString& verifier)
{
    return stepOf(db.OpenRecordset(QStringLiteral("SELECT lumora_give_role(?, ?) AS Step"), adOpenKeyset,
                                   adLockOptimistic, {userId, verifierValue(verifier)}));
}
