#include "clsCurrentDb.h"

#include "LibraryStore.h"

#include "Desktop.h"
#include "LibrarySchema.h"
#include "ServerLibrary.h"
#include "SqliteText.h"
#include "AppState.h"
#include "modIni.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <optional>
#include <iterator>
#include <vector>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kSchema[] = {
    "CREATE TABLE tblAttachment ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT,"
    " tblFileKind INTEGER,"
    " FileName TEXT,"
    " FolderName TEXT,"
    " SaveFileName TEXT,"
    " CurrentUser TEXT,"
    " Date DATETIME NOT NULL DEFAULT (datetime('now','localtime')))",
    "CREATE INDEX idxAttachmentSaveFileName ON tblAttachment (SaveFileName)",
    "CREATE INDEX idxAttachmentKindFolder ON tblAttachment (tblFileKind, FolderName)",
    "CREATE TABLE tblUser ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT,"
    " UserID INTEGER,"
    " UserName TEXT,"
    " Password TEXT,"
    " UserLevel INTEGER)",
};

// The index that serves the search by a part of the file name: the trigrams of every name,
// case-folded by the same function as LIKE, kept up to date by the database itself.
const char* const kNameIndex[] = {
    "CREATE VIRTUAL TABLE tblAttachmentName USING fts5(Name, tokenize = 'trigram case_sensitive 1')",
    "CREATE TRIGGER trgAttachmentNameInsert AFTER INSERT ON tblAttachment BEGIN"
    " INSERT INTO tblAttachmentName (rowid, Name) VALUES (new.ID, lumora_fold(new.FileName)); END",
    "CREATE TRIGGER trgAttachmentNameUpdate AFTER UPDATE OF ID, FileName ON tblAttachment BEGIN"
    " DELETE FROM tblAttachmentName WHERE rowid = old.ID;"
    " INSERT INTO tblAttachmentName (rowid, Name) VALUES (new.ID, lumora_fold(new.FileName)); END",
    "CREATE TRIGGER trgAttachmentNameDelete AFTER DELETE ON tblAttachment BEGIN"
    " DELETE FROM tblAttachmentName WHERE rowid = old.ID; END",
    "INSERT INTO tblAttachmentName (rowid, Name) SELECT ID, lumora_fold(FileName) FROM tblAttachment",
};

// Texts of one or two characters, and the short pieces between the wildcards of a LIKE text,
// are found through the single characters and pairs of every folded name. Each of them is one
// token: the hexadecimal digits of its UTF-8 bytes. The table keeps no text of its own, only
// which rows hold a token. The tokens are made by SQL alone (beside lumora_fold), so that every
// program that can write the trigram index can write this one: the positions come from a table
// of numbers, and a name longer than it carries the token "long", which every search accepts.
#define LUMORA_GRAMS(name)                                                                                  \
    "(SELECT group_concat(hex(substr(lumora_fold(" name "), N, 1)) || ' ' || hex(substr(lumora_fold(" name \
    "), N, 2)), ' ') FROM tblGramPosition WHERE N <= length(lumora_fold(" name ")))"                        \
    " || CASE WHEN length(lumora_fold(" name ")) > 1000 THEN ' long' ELSE '' END"
const char* const kGramIndex[] = {
    "CREATE TABLE tblGramPosition (N INTEGER PRIMARY KEY)",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
    " INSERT INTO tblGramPosition (N) SELECT i FROM n",
    "CREATE VIRTUAL TABLE tblAttachmentGram USING fts5(Grams, content = '', detail = 'none', tokenize = 'ascii')",
    "CREATE TRIGGER trgAttachmentGramInsert AFTER INSERT ON tblAttachment BEGIN"
    " INSERT INTO tblAttachmentGram (rowid, Grams) VALUES (new.ID, " LUMORA_GRAMS("new.FileName") "); END",
    "CREATE TRIGGER trgAttachmentGramUpdate AFTER UPDATE OF ID, FileName ON tblAttachment BEGIN"
    " INSERT INTO tblAttachmentGram (tblAttachmentGram, rowid, Grams) VALUES ('delete', old.ID, " LUMORA_GRAMS(
        "old.FileName") ");"
    " INSERT INTO tblAttachmentGram (rowid, Grams) VALUES (new.ID, " LUMORA_GRAMS("new.FileName") "); END",
    "CREATE TRIGGER trgAttachmentGramDelete AFTER DELETE ON tblAttachment BEGIN"
    " INSERT INTO tblAttachmentGram (tblAttachmentGram, rowid, Grams) VALUES ('delete', old.ID, " LUMORA_GRAMS(
        "old.FileName") "); END",
    "INSERT INTO tblAttachmentGram (rowid, Grams) SELECT ID, " LUMORA_GRAMS("FileName") " FROM tblAttachment",
};
#undef LUMORA_GRAMS

// The trash beside tblAttachment: removed items keep their row here, and their stored names
// stay taken, until the trash is emptied.
const char* const kTrash[] = {
    "CREATE TABLE tblTrash ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT,"
    " tblFileKind INTEGER,"
    " FileName TEXT,"
    " FolderName TEXT,"
    " SaveFileName TEXT,"
    " CurrentUser TEXT,"
    " Date DATETIME,"
    " TrashedBy TEXT,"
    " TrashedAt DATETIME NOT NULL DEFAULT (datetime('now','localtime')))",
    "CREATE INDEX idxTrashSaveFileName ON tblTrash (SaveFileName)",
};

// The text of every item's stored copy, as the indexers read it, with the indexes of the content
// search: the trigrams of the folded text, and its single characters and pairs (tokens as in
// tblAttachmentGram). Neither index keeps a copy of the text. A row is first an indexer's claim
// (State 0, until ClaimedUntil, seconds since 1970), then its result: State 1 with the text,
// State 2 with the reason there is none. The result replaces the claim (a delete and an insert),
// so the indexes change only when a row comes or goes. An item that goes, or that is pointed at
// another copy, takes its row with it and is read again.
const char* const kContentIndex[] = {
    "CREATE TABLE tblAttachmentText ("
    " ID INTEGER PRIMARY KEY,"
    " State INTEGER NOT NULL,"
    " Content TEXT,"
    " Problem TEXT,"
    " ClaimedBy TEXT,"
    " ClaimedUntil INTEGER)",
    "CREATE VIRTUAL TABLE tblAttachmentContent USING fts5(Body, content = '', tokenize = 'trigram case_sensitive 1')",
    "CREATE VIRTUAL TABLE tblAttachmentContentGram USING fts5(Grams, content = '', detail = 'none', tokenize = 'ascii')",
    "CREATE TRIGGER trgAttachmentTextInsert AFTER INSERT ON tblAttachmentText WHEN new.Content IS NOT NULL BEGIN"
    " INSERT INTO tblAttachmentContent (rowid, Body) VALUES (new.ID, lumora_fold(new.Content));"
    " INSERT INTO tblAttachmentContentGram (rowid, Grams) VALUES (new.ID, lumora_text_grams(lumora_fold(new.Content))); END",
    "CREATE TRIGGER trgAttachmentTextDelete AFTER DELETE ON tblAttachmentText WHEN old.Content IS NOT NULL BEGIN"
    " INSERT INTO tblAttachmentContent (tblAttachmentContent, rowid, Body) VALUES ('delete', old.ID, lumora_fold(old.Content));"
    " INSERT INTO tblAttachmentContentGram (tblAttachmentContentGram, rowid, Grams)"
    " VALUES ('delete', old.ID, lumora_text_grams(lumora_fold(old.Content))); END",
    "CREATE TRIGGER trgAttachmentTextGone AFTER DELETE ON tblAttachment BEGIN"
    " DELETE FROM tblAttachmentText WHERE ID = old.ID; END",
    "CREATE TRIGGER trgAttachmentTextCopy AFTER UPDATE OF ID, SaveFileName ON tblAttachment BEGIN"
    " DELETE FROM tblAttachmentText WHERE ID = old.ID; END",
};

// The numbered layouts of a library file, kept in its user_version. 1 is the two tables with
// their indexes, as every earlier version of the program made them (and marked them, whatever
// else they had); each later number adds one part. A library of an older layout is brought up
// to date when opened, one step per write step.
struct UpgradeStep
{
    int version;
    const char* what;  // named in the progress shown while the step runs
    const char* table; // the part's table, which an earlier version may already have made
    const char* const* statements;
    size_t count;
};
const UpgradeStep kUpgradeSteps[] = {
    {2, "文件名索引", "tblAttachmentName", kNameIndex, std::size(kNameIndex)},
    {3, "回收站", "tblTrash", kTrash, std::size(kTrash)},
    {4, "短文字索引", "tblAttachmentGram", kGramIndex, std::size(kGramIndex)},
    {5, "文件内容索引", "tblAttachmentText", kContentIndex, std::size(kContentIndex)},
};
constexpr int kFileSchemaVersion = 5;
constexpr int kTrashVersion = 3;
// Rows indexed between two progress reports while a step fills an index.
constexpr qint64 kFillChunk = 20000;

bool hasTable(QSqlQuery& q, const QString& name)
{
    q.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE name = ?"));
    q.addBindValue(name);
    const bool found = q.exec() && q.next();
    q.finish();
    return found;
}

bool runAll(QSqlQuery& q, const UpgradeStep& step)
{
    for (size_t i = 0; i < step.count; ++i)
        if (!q.exec(QString::fromLatin1(step.statements[i])))
            return false;
    return true;
}

// The layout number of the file open on `db`; nothing when it cannot be read (no database).
std::optional<int> fileSchemaVersion(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return std::nullopt;
    return q.value(0).toInt();
}

// Runs one step's statements; the one that fills an index from the rows runs by parts of the
// rows, with the progress shown between them. The whole stays one transaction: a step cut off
// anywhere (the program killed) leaves the file as it was before it, and the next open runs it.
bool runUpgradeStep(QSqlQuery& q, const UpgradeStep& step)
{
    qint64 lowest = 0, highest = -1, total = 0;
    if (q.exec(QStringLiteral("SELECT min(ID), max(ID), count(*) FROM tblAttachment")) && q.next()) {
        lowest = q.value(0).toLongLong();
        highest = q.isNull(0) ? -1 : q.value(1).toLongLong();
        total = q.value(2).toLongLong();
    }
    q.finish();
    const QString text = QStringLiteral("正在升级资料库:建立%1……").arg(QString::fromUtf8(step.what));
    bool shown = false;
    for (size_t i = 0; i < step.count; ++i) {
        const QString statement = QString::fromLatin1(step.statements[i]);
        if (!statement.endsWith(QLatin1String("FROM tblAttachment"))) {
            if (!q.exec(statement))
                return false;
            continue;
        }
        qint64 done = 0;
        for (qint64 from = lowest; from <= highest; from += kFillChunk) {
            q.prepare(statement + QStringLiteral(" WHERE ID >= ? AND ID < ?"));
            q.addBindValue(from);
            q.addBindValue(from + kFillChunk);
            if (!q.exec())
                return false;
            done += q.numRowsAffected();
            desktop().progress(text, done, total);
            shown = true;
        }
    }
    if (shown)
        desktop().endProgress();
    return true;
}

// Takes the write lock of the file for an upgrade step, looking again every half second.
bool beginUpgradeStep(QSqlDatabase& db)
{
    QSqlQuery q(db);
    constexpr int kLookMs = 500;
    WaitForOtherWriters(db, kLookMs);
    const bool taken = TakeUpgradeLock([&q] {
        if (q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return LockAttempt::Taken;
        return q.lastError().nativeErrorCode() == QLatin1String("5") ? LockAttempt::Busy // SQLITE_BUSY
                                                                      : LockAttempt::Failed;
    });
    WaitForOtherWriters(db, 15000);
    return taken;
}

// Brings a library file of layout `version` up to date. A step that fails (a read-only file, the
// user gave up waiting) leaves the library at the layout it has, which the program still reads:
// without an index the search reads every row; without the trash nothing can be removed.
void upgradeLibraryFile(QSqlDatabase& db, int version)
{
    QSqlQuery q(db);
    if (version >= kFileSchemaVersion || !hasTable(q, QStringLiteral("tblAttachment")))
        return;
    for (const UpgradeStep& step : kUpgradeSteps) {
        if (step.version <= version)
            continue;
        if (!beginUpgradeStep(db))
            return;
        // Another workstation may have made this step, or more, while this one waited.
        const int now = fileSchemaVersion(db).value_or(version);
        bool ok = true;
        if (now < step.version) {
            if (!hasTable(q, QString::fromLatin1(step.table)))
                ok = runUpgradeStep(q, step);
            ok = ok && q.exec(QStringLiteral("PRAGMA user_version = %1").arg(step.version));
        }
        q.finish();
        q.exec(ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
        if (!ok)
            return;
        version = qMax(now, step.version);
    }
}

std::unique_ptr<clsCurrentDb>& sharedSlot()
{
    // The instance still held when the program ends is released among the statics, which end in
    // the reverse order of their making: Qt's registry of connections must be made first, or the
    // release would reach for a registry that is already gone. So must the empty query that Qt
    // keeps for every query object: the instance's prepared statements end after the slot, and a
    // statement that ends after that empty query never frees its result.
    static const bool registryFirst = (QSqlDatabase::connectionNames(), QSqlQuery(), true);
    Q_UNUSED(registryFirst);
    static std::unique_ptr<clsCurrentDb> db;
    return db;
}

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The one table a "SELECT ... FROM table ..." reads, when it reads only one.
QString baseTable(const QString& statement)
{
    static const QRegularExpression re(QStringLiteral("^\\s*SELECT\\s.*?\\bFROM\\s+(\\w+)\\s*(WHERE\\b.*|ORDER\\b.*)?$"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
    // Made once: compiling it for every statement cost more than many a statement itself.
    static const QRegularExpression joined(QStringLiteral("\\b(JOIN|GROUP)\\b"), QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(statement);
    if (!m.hasMatch() || statement.contains(joined))
        return {};
    return m.captured(1);
}

} // namespace

bool IsLibraryFile(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3", 16);
}

QString NotALibraryMessage(const QString& file)
{
    return QStringLiteral("%1 不是资料库文件。").arg(QDir::toNativeSeparators(file));
}

bool IsAccessDatabase(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(32);
    return head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB";
}

QString AccessLibraryRefusal(const QString& databaseFile)
{
    return QStringLiteral("资料库 %1 是 Microsoft Access 格式,须先转换为 Lumora 的资料库格式才能使用。")
        .arg(QDir::toNativeSeparators(databaseFile));
}

QString ExampleDatabaseLocation()
{
    return QStringLiteral("/mnt/server/lumora/Data.mdb");
}

clsCurrentDb::clsCurrentDb()
{
    connect(ResolveDatabasePath());
    if (m_server && m_db.isOpen()) {
        // A server library's store is a shared folder: a missing or foreign one is reported at
        // the first use of the library instead of showing every item as missing.
        try {
            AppState.AttachmentPath = ServerStoreFolder(*this);
        } catch (const LumoraError& e) {
            m_openError = e.message();
            m_reconnect = false;
            m_db.close();
        }
    }
}

clsCurrentDb::clsCurrentDb(const QString& databaseFile, Open open) : m_open(open)
{
    connect(databaseFile);
}

clsCurrentDb::clsCurrentDb(const QString& location, const ServerAccount& account) : m_account(account)
{
    connect(location);
}

void clsCurrentDb::connect(const QString& file)
{
    m_file = file;
    m_server = IsServerLocation(file);
    m_connectionName = QStringLiteral("lumora-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_db = QSqlDatabase::addDatabase(m_server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_connectionName);
    if (m_server) {
        openServer();
        return;
    }
    if (file.isEmpty()) {
        m_openError = QStringLiteral("没有找到资料库文件。");
        return;
    }
    if (!QFileInfo(file).isFile()) {
        m_openError = QStringLiteral("找不到资料库文件: %1").arg(QDir::toNativeSeparators(file));
        return;
    }
    if (IsAccessDatabase(file)) {
        m_openError = AccessLibraryRefusal(file);
        return;
    }
    if (m_open == Open::Library && IsUnfinishedLibrary(file)) {
        m_openError = UnfinishedLibraryMessage(file);
        return;
    }
    if (m_open == Open::Library && !IsLibraryFile(file)) {
        m_openError = NotALibraryMessage(file);
        return;
    }
    m_db.setDatabaseName(file);
    // Another workstation may be writing: wait for its lock instead of failing at once.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    if (!m_db.open()) {
        m_openError = m_db.lastError().text();
        return;
    }
    RegisterTextFunctions(m_db);
    HardenConnection(m_db);
    WaitForOtherWriters(m_db, 15000);
    // Read before anything is written: a library of a newer layout is left exactly as it is.
    const std::optional<int> version = fileSchemaVersion(m_db);
    if (m_open != Open::ForBuilding && version && *version > kFileSchemaVersion) {
        m_openError = NewerLibraryRefusal(file, *version, kFileSchemaVersion);
        m_db.close();
        return;
    }
    QSqlQuery q(m_db);
    // A rollback journal works on shared network folders, where WAL does not.
    q.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    // Savepoint journals (several steps of an import batch share one commit) stay in memory.
    q.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
    q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    q.finish();
    if (m_open == Open::Library) {
        // Checked before anything writes or reads a row: a trigger or view that the program did
        // not make must never run with it.
        // A file that cannot be read (no database at all) fails here with the engine's message.
        try {
            const QVector<SchemaObject> foreign = ForeignSchemaObjects(m_db);
            if (!foreign.isEmpty())
                m_openError = ForeignSchemaMessage(file, foreign);
        } catch (const LumoraError& e) {
            m_openError = e.message();
        }
        if (!m_openError.isEmpty()) {
            m_db.close();
            return;
        }
    }
    if (m_open == Open::Library && version)
        upgradeLibraryFile(m_db, *version);
    // Looked at once: the layout reached, or a trash an earlier version made before the layouts
    // were numbered (a file that could not be upgraded keeps it).
    QSqlQuery t(m_db);
    m_hasTrash = m_open == Open::ForBuilding || fileSchemaVersion(m_db).value_or(0) >= kTrashVersion ||
                 hasTable(t, QStringLiteral("tblTrash"));
}

clsCurrentDb::~clsCurrentDb()
{
    *m_alive = nullptr;
    m_prepared.clear(); // the statements go before their connection
    if (m_db.isOpen())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void clsCurrentDb::openServer()
{
    try {
        // Such a location is reached only by an account's login: nothing connects before it.
        if (m_account.role.isEmpty() && LogsInAsAccount(m_file)) {
            m_openError = AccountLoginNeeded(m_file);
            return;
        }
        if (!OpenServerConnection(m_db, m_file, &m_openError, m_account.role.isEmpty() ? nullptr : &m_account)) {
            const QString refusal = DatabaseFailureMessage(m_db.lastError(), true);
            m_openError = refusal != m_openError ? refusal
                                                 : QStringLiteral("无法连接资料库服务器: %1").arg(m_openError);
        }
    } catch (const LumoraError& e) {
        m_openError = e.message();
    }
}

bool clsCurrentDb::isOpen() const
{
    return m_db.isOpen();
}

void clsCurrentDb::requireOpen()
{
    if (m_stepLost)
        throw LumoraError(QStringLiteral("与资料库服务器的连接在这一步中途中断了;这一步没有完成,"
                                         "也没有写入任何内容。下一步操作会重新连接。"));
    // Whatever found the connection gone, a step open on it has failed with it.
    if (!m_db.isOpen() && m_server && m_writeDepth > 0) {
        m_stepLost = true;
        requireOpen();
    }
    // A server connection that was lost is made again by the next statement outside a step.
    if (!m_db.isOpen() && m_server && m_reconnect)
        openServer();
    if (!m_db.isOpen())
        throw LumoraError(m_openError.isEmpty() ? QStringLiteral("资料库连接没有打开。") : m_openError);
}

void clsCurrentDb::checkConnection(const QSqlError& error)
{
    m_lastFailureLost = false;
    if (!m_server)
        return;
    QSqlQuery probe(m_db);
    // A failed statement inside a transaction leaves it refusing everything but its rollback:
    // that answer, too, comes from a live connection.
    if (probe.exec(QStringLiteral("SELECT 1")) || probe.lastError().nativeErrorCode() == QLatin1String("25P02"))
        return;
    m_db.close();
    m_lastFailureLost = true;
    // The open step went with the connection; the server rolls it back.
    m_stepLost = m_writeDepth > 0;
    throw LumoraError(QStringLiteral("与资料库服务器的连接中断了: %1\n这一步没有完成,也没有写入任何内容;"
                                     "下一步操作会重新连接。")
                          .arg(ServerMessage(error)));
}

struct clsCurrentDb::Prepared
{
    explicit Prepared(const QSqlDatabase& db) : query(db) {}
    QSqlQuery query;
    QString table; // baseTable() of the statement
};

clsCurrentDb::Prepared& clsCurrentDb::prepared(const QString& sql)
{
    if (const auto found = m_prepared.constFind(sql); found != m_prepared.constEnd())
        return **found;
    // The statements of the program are few; texts made for searches add some. Past a bound
    // all are dropped and prepared again as they come.
    if (m_prepared.size() >= 64)
        m_prepared.clear();
    auto made = std::make_shared<Prepared>(m_db);
    made->query.setForwardOnly(true);
    if (!made->query.prepare(sql))
        throw LumoraError(made->query.lastError().text());
    made->table = baseTable(sql);
    m_prepared.insert(sql, made);
    return *made;
}

namespace {
// The columns a caller sees of a result: a server's are named as on a library file, and the
// server's own helper columns are left out. Gives the positions of those columns in `record`.
QVector<int> resultColumns(const QSqlRecord& record, bool server, QStringList& columns)
{
    QVector<int> fetched;
    for (int i = 0; i < record.count(); ++i) {
        if (server && IsHiddenColumn(record.fieldName(i)))
            continue;
        columns << (server ? CanonicalColumnName(record.fieldName(i)) : record.fieldName(i));
        fetched << i;
    }
    return fetched;
}
} // namespace

QVariant RowView::Fields(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return m_values.at(i);
    throw LumoraError(QStringLiteral("集合中找不到项目: %1").arg(name));
}

void clsCurrentDb::fail(const QSqlQuery& q)
{
    checkConnection(q.lastError());
    throw LumoraError(DatabaseFailureMessage(q.lastError(), m_server));
}

void clsCurrentDb::ReadRows(const RowQuery& query, const std::function<void(const RowView&)>& each)
{
    requireOpen();
    // Forward only: the embedded engine then keeps no rows already read, and the server's
    // driver receives the result a row at a time instead of whole.
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(query.sql))
        fail(q);
    for (int i = 0; i < query.params.size(); ++i)
        q.bindValue(i, query.params.at(i));
    if (!q.exec())
        fail(q);
    QStringList columns;
    const QVector<int> fetched = resultColumns(q.record(), m_server, columns);
    QVector<QVariant> values(columns.size());
    const RowView row(columns, values);
    while (q.next()) {
        for (int i = 0; i < columns.size(); ++i)
            values[i] = q.value(fetched.at(i));
        each(row);
    }
    if (q.lastError().isValid())
        fail(q);
}

RecordsetPtr clsCurrentDb::OpenRecordset(const QString& statement, int, int, const QVariantList& params)
{
    requireOpen();
    QString sql = statement.trimmed();
    sql.remove(QLatin1Char(';'));
    std::optional<QSqlQuery> own;
    QSqlQuery* query = nullptr;
    QString table;
    // A server prepares only queries and changes of rows: a statement without parameters runs as it is.
    const bool direct = m_server && params.isEmpty();
    if (m_server) {
        own.emplace(m_db);
        query = &*own;
        query->setForwardOnly(true);
        if (!direct && !query->prepare(sql)) {
            checkConnection(query->lastError());
            throw LumoraError(DatabaseFailureMessage(query->lastError(), m_server));
        }
        table = baseTable(sql);
    } else {
        Prepared& p = prepared(sql);
        query = &p.query;
        table = p.table;
    }
    QSqlQuery& q = *query;
    // A prepared statement is reset when done, so that it holds no lock of the database.
    struct Reset
    {
        QSqlQuery& q;
        ~Reset() { q.finish(); }
    } reset{q};
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params.at(i));
    if (!(direct ? q.exec(sql) : q.exec())) {
        checkConnection(q.lastError());
        throw LumoraError(DatabaseFailureMessage(q.lastError(), m_server));
    }
    if (!q.isSelect()) {
        auto done = std::make_unique<Recordset>();
        done->setRecordsAffected(q.numRowsAffected());
        return done;
    }

    QStringList columns;
    const QVector<int> fetched = resultColumns(q.record(), m_server, columns);
    QVector<QVector<QVariant>> rows;
    while (q.next()) {
        QVector<QVariant> row(columns.size());
        for (int i = 0; i < columns.size(); ++i)
            row[i] = q.value(fetched.at(i));
        rows.push_back(std::move(row));
    }
    if (q.lastError().isValid()) {
        checkConnection(q.lastError());
        throw LumoraError(DatabaseFailureMessage(q.lastError(), m_server));
    }
    return std::make_unique<Recordset>(m_alive, table, columns, std::move(rows));
}

qint64 clsCurrentDb::InsertRow(const QString& statement, const QVariantList& params)
{
    // A server gives the new key only when asked for it.
    if (m_server) {
        const RecordsetPtr key =
            OpenRecordset(statement + QStringLiteral(" RETURNING ID"), adOpenKeyset, adLockOptimistic, params);
        return key->RecordCount() > 0 ? key->value(0, 0).toLongLong() : -1;
    }
    OpenRecordset(statement, adOpenKeyset, adLockOptimistic, params);
    return OpenRecordset(QStringLiteral("SELECT last_insert_rowid()"))->value(0, 0).toLongLong();
}

void clsCurrentDb::control(const QString& statement)
{
    requireOpen();
    QSqlQuery q(m_db);
    if (!q.exec(statement)) {
        checkConnection(q.lastError());
        throw LumoraError(DatabaseFailureMessage(q.lastError(), m_server));
    }
}

namespace {
// The server's table lock of a Library step: it admits readers but only one such step at a
// time, and it waits for every open Items step (whose ROW EXCLUSIVE it conflicts with) and they
// for it. A step reads after taking it, so it sees every step committed before.
const char* const kLibraryLock = "LOCK TABLE tblAttachment, tblUser IN SHARE ROW EXCLUSIVE MODE";
// An account of a library whose levels are the server's may not lock tblUser (only its account
// functions write it, and they lock it themselves); the lock of tblAttachment alone keeps its
// Library steps one at a time beside everyone else's.
const char* const kAccountLibraryLock = "LOCK TABLE tblAttachment IN SHARE ROW EXCLUSIVE MODE";
// An Items step only keeps Library steps out; other items' steps go on beside it.
const char* const kItemsLock = "LOCK TABLE tblAttachment IN ROW EXCLUSIVE MODE";
// The class of the library's advisory locks, so that they meet no other program's.
constexpr int kItemKeyClass = 0x4c756d;
// How long a COMMIT cut off by a broken connection waits for the server to answer again.
constexpr qint64 kLearnOutcomeMilliseconds = 30000;
} // namespace

void clsCurrentDb::beginWrite(WriteScope scope)
{
    m_itemKeys = 0;
    m_writeScope = scope;
    // IMMEDIATE takes the write lock before the first read, so what the step reads stays true
    // until it commits; a deferred begin would let two steps read the same state and both write.
    // A library file has one writer at a time whatever the scope.
    if (!m_server) {
        control(QStringLiteral("BEGIN IMMEDIATE"));
        return;
    }
    try {
        control(QStringLiteral("BEGIN"));
    } catch (const LumoraError&) {
        // A connection that broke while idle is found out by the BEGIN: nothing was started, so
        // the step begins once more on a new one.
        if (!m_lastFailureLost)
            throw;
        control(QStringLiteral("BEGIN"));
    }
    try {
        control(QString::fromLatin1(scope != WriteScope::Library ? kItemsLock
                                    : m_account.role.isEmpty() ? kLibraryLock
                                                               : kAccountLibraryLock));
    } catch (const LumoraError&) {
        if (m_db.isOpen())
            control(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void clsCurrentDb::widenWrite()
{
    if (m_server)
        control(QString::fromLatin1(m_account.role.isEmpty() ? kLibraryLock : kAccountLibraryLock));
    m_writeScope = WriteScope::Library;
}

bool clsCurrentDb::lockItem(const QString& user, const QString& fileName, const QString& folder)
{
    // A library file's step already excludes every other writer, and so does a Library step.
    if (!m_server || m_writeScope == WriteScope::Library)
        return true;
    if (m_writeDepth == 0)
        throw LumoraError(QStringLiteral("没有打开的写入事务。"));
    requireOpen();
    // The key is the duplicate check's: the three folded texts. Two items whose keys hash alike
    // only wait for each other.
    const bool wait = m_itemKeys == 0;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT %1(%2, hashtext(concat_ws('/', lumora_fold(?), lumora_fold(?), lumora_fold(?))))")
                  .arg(wait ? QStringLiteral("pg_advisory_xact_lock") : QStringLiteral("pg_try_advisory_xact_lock"))
                  .arg(kItemKeyClass));
    q.addBindValue(user);
    q.addBindValue(folder);
    q.addBindValue(fileName);
    if (!q.exec() || !q.next()) {
        checkConnection(q.lastError());
        throw LumoraError(DatabaseFailureMessage(q.lastError(), m_server));
    }
    if (!wait && !q.value(0).toBool())
        return false;
    ++m_itemKeys;
    return true;
}

void clsCurrentDb::commitWrite(const StepLanded& landed)
{
    m_itemKeys = 0;
    try {
        control(QStringLiteral("COMMIT"));
    } catch (const LumoraError& e) {
        if (!m_stepLost)
            throw; // refused by a live server: the transaction is rolled back
        learnCommitOutcome(e.message(), landed);
    }
}

void clsCurrentDb::learnCommitOutcome(const QString& failure, const StepLanded& landed)
{
    // The COMMIT may or may not have reached the server before the connection broke. The step
    // is over either way; what it wrote is looked for on a new connection, once the server
    // answers again (a restart takes some seconds).
    m_stepLost = false;
    m_writeDepth = 0;
    const QString cut = QStringLiteral("与资料库服务器的连接在提交时中断了。");
    if (!landed) {
        m_stepLost = true;
        throw CommitOutcomeUnknown(cut + QStringLiteral("无法得知这一步是否已写入;请稍后查看资料库。\n") + failure);
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        try {
            if (landed(*this))
                return;
        } catch (const LumoraError& e) {
            if (m_db.isOpen() || waited.elapsed() > kLearnOutcomeMilliseconds) {
                m_stepLost = true; // nothing is left to roll back on this connection
                throw CommitOutcomeUnknown(cut + QStringLiteral("重新连接后仍无法查明这一步是否已写入;"
                                                                "请在服务器恢复后查看资料库。\n") +
                                           e.message());
            }
            QThread::msleep(250);
            continue;
        }
        m_stepLost = true;
        throw LumoraError(cut + QStringLiteral("重新连接后查明:这一步没有写入。"));
    }
}

void clsCurrentDb::rollbackWrite()
{
    m_itemKeys = 0;
    if (m_stepLost) {
        // The server rolled the step back when its connection ended.
        m_stepLost = false;
        return;
    }
    if (m_db.isOpen())
        control(QStringLiteral("ROLLBACK"));
}

QString DatabaseFailureMessage(const QSqlError& error, bool server)
{
    const QString code = error.nativeErrorCode();
    if (!server) {
        // SQLite's result codes: the lower byte is the primary one of an extended code.
        const int primary = code.toInt() & 0xff;
        const QString engine = error.databaseText().isEmpty() ? error.text() : error.databaseText();
        if (primary == 5 || primary == 6) // SQLITE_BUSY, SQLITE_LOCKED
            return QStringLiteral("资料库正被另一台工作站写入,等了太久仍未轮到这一步;请稍后再试。\n%1").arg(engine);
        if (primary == 13) // SQLITE_FULL
            return QStringLiteral("资料库所在的磁盘已满,这一步没有写入;请腾出空间后再试。\n%1").arg(engine);
        return error.text();
    }
    const QString text = ServerMessage(error);
    QString sentence;
    // SQLSTATE codes of the server.
    if (code == QLatin1String("55P03") || code == QLatin1String("40P01") || code == QLatin1String("57014"))
        sentence = QStringLiteral("资料库正被另一台工作站占用,等了太久仍未轮到这一步;这一步没有写入,请稍后再试。");
    else if (code.startsWith(QLatin1String("53")))
        sentence = QStringLiteral("资料库服务器的磁盘已满或资源不足,这一步没有写入;请告诉服务器管理员。");
    else if (code.startsWith(QLatin1String("57P")) || code.startsWith(QLatin1String("08")))
        sentence = QStringLiteral("资料库服务器停止了服务或连接中断了,这一步没有完成。");
    else if (code.startsWith(QLatin1String("28")) || text.contains(QLatin1String("password authentication failed")) ||
             text.contains(QLatin1String("no pg_hba.conf entry")))
        sentence = QStringLiteral("资料库服务器拒绝了登录:请检查资料库位置里的账户和本机的密码文件。");
    return sentence.isEmpty() ? text : sentence + QStringLiteral("\n") + text;
}

clsCurrentDb& CurrentDb()
{
    auto& db = sharedSlot();
    if (!db)
        db = std::make_unique<clsCurrentDb>();
    return *db;
}

void ReleaseCurrentDb()
{
    sharedSlot().reset();
}

void SetCurrentDb(std::unique_ptr<clsCurrentDb> db)
{
    sharedSlot() = std::move(db);
}

namespace {

std::function<QString()>& newLibraryOffer()
{
    static std::function<QString()> offer;
    return offer;
}

bool parsesAsServerLocation(const QString& path)
{
    try {
        ParseServerLocation(path);
        return true;
    } catch (const LumoraError&) {
        return false;
    }
}

// Why a location from the setting or the question cannot serve as the library; nothing when it
// can. A folder that holds Data.mdb stands for that file: `path` then names it.
std::optional<QString> locationProblem(QString& path)
{
    if (IsServerLocation(path)) {
        try {
            ParseServerLocation(path);
        } catch (const LumoraError& e) {
            return e.message();
        }
        // Nothing gets in before an account logs in; the server is only asked whether it answers.
        if (LogsInAsAccount(path)) {
            const QString problem = ServerAnswerBeforeLogin(path);
            return problem.isEmpty() ? std::nullopt : std::optional<QString>(problem);
        }
        const clsCurrentDb probe(path);
        if (!probe.isOpen())
            return probe.openError();
        return std::nullopt;
    }
    const QFileInfo info(path);
    if (info.isDir()) {
        const QString inside = QDir(path).filePath(QStringLiteral("Data.mdb"));
        if (!QFileInfo(inside).isFile())
            return QStringLiteral("文件夹 %1 中没有资料库文件 Data.mdb。").arg(QDir::toNativeSeparators(path));
        path = inside;
        return std::nullopt;
    }
    if (info.isFile())
        return std::nullopt;
    if (!info.absoluteDir().exists())
        return QStringLiteral("找不到文件夹 %1,共享文件夹可能没有连接。")
            .arg(QDir::toNativeSeparators(info.absolutePath()));
    return QStringLiteral("找不到资料库文件 %1。").arg(QDir::toNativeSeparators(path));
}
} // namespace

void SetNewLibraryOffer(std::function<QString()> offer)
{
    newLibraryOffer() = std::move(offer);
}

QString ResolveDatabasePath()
{
    const QString appFolder = AppFolder();
    QString path;
    QString parent;
    const QString local = appFolder + QStringLiteral("Data.mdb");
    if (QFileInfo(local).isFile()) {
        path = local;
        parent = appFolder;
    } else {
        path = ReadIniValue(QStringLiteral("DataBaseFilePath")).trimmed();
        const QString prompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");
        // A library that is configured but cannot be reached now (the share not mounted, the
        // server away) is named with the reason; the user tries again or types another place.
        // Only a workstation without any location is offered a new library.
        const bool configured = !path.isEmpty();
        std::optional<QString> problem;
        bool typed = false;
        if (configured) {
            while ((problem = locationProblem(path))) {
                bool retry = false;
                // A server location that holds a password is not shown.
                const QString shown = IsServerLocation(path) && !parsesAsServerLocation(path)
                                          ? QString()
                                          : QStringLiteral(" ") + QDir::toNativeSeparators(path);
                const QString answer =
                    desktop()
                        .inputBoxWithButton(QStringLiteral("资料库%1现在无法使用: %2\r\n").arg(shown, *problem) + prompt,
                                            MessageTitle(), ExampleDatabaseLocation(), QStringLiteral("重试(&R)"), &retry)
                        .trimmed();
                if (retry)
                    continue;
                if (answer.isEmpty()) {
                    desktop().exitProgram(0);
                    return {};
                }
                path = answer;
                typed = true;
                // The typed location is tried as every typed one is.
                problem = locationProblem(path);
                if (problem)
                    ShowMessage(*problem, Msg::Exclamation);
                break;
            }
        }
        if (!configured || problem) {
            if (!configured)
                path = ExampleDatabaseLocation();
            // A location is saved only once it has been tried.
            for (;;) {
                if (problem && IsServerLocation(path) && !parsesAsServerLocation(path))
                    path.clear(); // a password typed in is not shown again
                if (path.isEmpty())
                    path = ExampleDatabaseLocation();
                bool create = false;
                path = (!configured && newLibraryOffer()
                            ? desktop().inputBoxWithButton(prompt, MessageTitle(), path,
                                                           QStringLiteral("新建资料库(&N)..."), &create)
                            : desktop().inputBox(prompt, MessageTitle(), path))
                           .trimmed();
                if (create) {
                    path = newLibraryOffer()(); // given up: the question comes back
                    if (!path.isEmpty() && !(problem = locationProblem(path)))
                        break;
                    continue;
                }
                if (path.isEmpty()) {
                    desktop().exitProgram(0);
                    return {};
                }
                problem = locationProblem(path);
                if (!problem)
                    break;
                ShowMessage(*problem, Msg::Exclamation);
            }
            typed = true;
        }
        if (typed) {
            // A location typed relative to the working folder would name another file at the next start.
            if (!IsServerLocation(path))
                path = QFileInfo(path).absoluteFilePath();
            WriteIniValue(QStringLiteral("DataBaseFilePath"), path);
        }
        if (IsServerLocation(path)) {
            // The store of a server library is a shared folder that this workstation may mount
            // anywhere: the setting names it, or else the library's default does once connected.
            // A store that cannot be told here (the server is away, the folder not mounted) is
            // reported by the first use of the library.
            AppState.AttachmentPath.clear();
            try {
                clsCurrentDb probe(path);
                if (probe.isOpen())
                    AppState.AttachmentPath = ServerStoreFolder(probe);
            } catch (const LumoraError&) {
            }
            return path;
        }
        const int cut = path.lastIndexOf(QLatin1Char('/'));
        parent = cut < 0 ? QString() : path.left(cut + 1);
    }

    AppState.AttachmentPath = parent + QStringLiteral("Attachment/");
    // A file that is no library gets nothing beside it; the connection refuses it.
    LibraryStore::MakeStoreFolderOf(path);
    return path;
}

void CreateLibraryDatabase(const QString& file, const std::function<void(clsCurrentDb&)>& fill)
{
    if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
        throw LumoraError(IsUnfinishedLibrary(file) ? UnfinishedLibraryMessage(file)
                                                    : QStringLiteral("%1 已经存在,不会覆盖。").arg(QDir::toNativeSeparators(file)));
    // Built under a name of its own and put in place whole: a build cut off anywhere leaves
    // either no library or a complete one, never one without its tables.
    const QFileInfo info(file);
    const QString building = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                             QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".building");
    const auto removeBuilding = [&] {
        QFile::remove(building);
        QFile::remove(building + QStringLiteral("-journal"));
    };
    try {
        {
            QFile claim(building);
            if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                throw LumoraError(claim.errorString());
        }
        clsCurrentDb db(building, clsCurrentDb::Open::ForBuilding);
        QSqlDatabase& c = db.connection();
        if (!c.transaction())
            throw LumoraError(c.lastError().text());
        CreateLibrarySchema(c);
        fill(db);
        if (!c.commit())
            throw LumoraError(c.lastError().text());
    } catch (...) {
        removeBuilding();
        throw;
    }
    // A hard link never replaces a file that another process has put there meanwhile; a file
    // system without hard links gets a rename after the look.
    const QByteArray from = QFile::encodeName(building);
    const QByteArray to = QFile::encodeName(file);
    if (::link(from.constData(), to.constData()) != 0) {
        const int error = errno;
        const bool noLinks = error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
        if (!noLinks || QFileInfo::exists(file) || std::rename(from.constData(), to.constData()) != 0) {
            removeBuilding();
            throw LumoraError(error == EEXIST ? QStringLiteral("%1 已经存在,不会覆盖。").arg(QDir::toNativeSeparators(file))
                                              : QStringLiteral("无法建立资料库 %1: %2")
                                                    .arg(QDir::toNativeSeparators(file), systemError(error)));
        }
        return;
    }
    removeBuilding();
}

void CreateLibrarySchema(QSqlDatabase& db)
{
    // Not through OpenRecordset: it strips the ";" that end the statements inside a trigger.
    QSqlQuery q(db);
    for (const char* statement : kSchema)
        if (!q.exec(QString::fromLatin1(statement)))
            throw LumoraError(q.lastError().text());
    for (const UpgradeStep& step : kUpgradeSteps)
        if (!runAll(q, step))
            throw LumoraError(q.lastError().text());
    if (!q.exec(QStringLiteral("PRAGMA user_version = %1").arg(kFileSchemaVersion)))
        throw LumoraError(q.lastError().text());
}

QString NewerLibraryRefusal(const QString& location, int libraryVersion, int programVersion)
{
    return QStringLiteral("资料库 %1 的结构版本是 %2,比本程序认识的结构版本 %3 新:它是较新版本的 Lumora 建立或升级的。"
                          "本程序没有打开它,也没有改动它;请用新版的 Lumora 打开。")
        .arg(QDir::toNativeSeparators(location))
        .arg(libraryVersion)
        .arg(programVersion);
}

bool IsUnfinishedLibrary(const QString& file)
{
    const QFileInfo info(file);
    if (!info.isFile() || IsAccessDatabase(file) || IsServerLocation(file))
        return false;
    if (info.size() == 0)
        return true;
    const QString name = QStringLiteral("lumora-probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool unfinished = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=15000"));
        if (db.open()) {
            QSqlQuery q(db);
            // Only a library file without any table of its own: anything else is some other fault.
            unfinished = q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('tblAttachment', 'tblUser')")) &&
                         q.next() && q.value(0).toInt() < 2;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return unfinished;
}

QString UnfinishedLibraryMessage(const QString& file)
{
    return QStringLiteral("资料库 %1 不完整:它缺少 tblAttachment 或 tblUser 表,是建库中途被打断时留下的,里面没有任何资料。"
                          "请删除这个文件,再重新建库(lumoradb init)。")
        .arg(QDir::toNativeSeparators(file));
}

void CreateLibrary(const QString& folder, const QString& adminPasswordHash)
{
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder))
        throw LumoraError(QStringLiteral("无法创建文件夹 %1").arg(QDir::toNativeSeparators(folder)));
    CreateLibraryDatabase(dir.absoluteFilePath(QStringLiteral("Data.mdb")), [&](clsCurrentDb& db) {
        db.OpenRecordset(QStringLiteral("INSERT INTO tblUser (UserID, UserName, Password, UserLevel) VALUES (?, ?, ?, ?)"),
                         adOpenKeyset, adLockOptimistic, {1, QStringLiteral("admin"), adminPasswordHash, 1});
    });
    LibraryStore::MakeStoreFolderOf(dir.absoluteFilePath(QStringLiteral("Data.mdb")));
}
