#include "SqliteEngine.h"

#include "Desktop.h"
#include "LibrarySchema.h"
#include "SqliteText.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

#include <iterator>
#include <optional>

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
// which rows hold a token. In layouts 4 and 5 the tokens are made by SQL alone (beside
// lumora_fold), so that every program that could write the trigram index could write this one:
// the positions come from a table of numbers, and a name longer than it carries the token
// "long", which every search accepts.
#define LUMORA_GRAMS(name)                                                                                  \
    "(SELECT group_concat(hex(substr(lumora_fold(" name "), N, 1)) || ' ' || hex(substr(lumora_fold(" name \
    "), N, 2)), ' ') FROM tblGramPosition WHERE N <= length(lumora_fold(" name ")))"                        \
    " || CASE WHEN length(lumora_fold(" name ")) > 1000 THEN ' long' ELSE '' END"
// The table with the triggers that keep it, the tokens of a name made by GRAMS(name), and the
// statement that fills it from the rows.
#define LUMORA_GRAM_INDEX(GRAMS)                                                                                  \
    "CREATE VIRTUAL TABLE tblAttachmentGram USING fts5(Grams, content = '', detail = 'none', tokenize = 'ascii')", \
        "CREATE TRIGGER trgAttachmentGramInsert AFTER INSERT ON tblAttachment BEGIN"                              \
        " INSERT INTO tblAttachmentGram (rowid, Grams) VALUES (new.ID, " GRAMS("new.FileName") "); END",          \
        "CREATE TRIGGER trgAttachmentGramUpdate AFTER UPDATE OF ID, FileName ON tblAttachment BEGIN"              \
        " INSERT INTO tblAttachmentGram (tblAttachmentGram, rowid, Grams) VALUES ('delete', old.ID, " GRAMS(      \
            "old.FileName") ");"                                                                                  \
        " INSERT INTO tblAttachmentGram (rowid, Grams) VALUES (new.ID, " GRAMS("new.FileName") "); END",          \
        "CREATE TRIGGER trgAttachmentGramDelete AFTER DELETE ON tblAttachment BEGIN"                              \
        " INSERT INTO tblAttachmentGram (tblAttachmentGram, rowid, Grams) VALUES ('delete', old.ID, " GRAMS(      \
            "old.FileName") "); END",                                                                             \
        "INSERT INTO tblAttachmentGram (rowid, Grams) SELECT ID, " GRAMS("FileName") " FROM tblAttachment"
const char* const kGramIndex[] = {
    "CREATE TABLE tblGramPosition (N INTEGER PRIMARY KEY)",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
    " INSERT INTO tblGramPosition (N) SELECT i FROM n",
    LUMORA_GRAM_INDEX(LUMORA_GRAMS),
};
#undef LUMORA_GRAMS

// Since layout 6 the single characters and pairs of a name are made in one pass over the name,
// folded once, by the function that makes those of the documents' text; the triggers of layout 4
// folded the name three times for every character and parsed a table of positions for it. Its
// tokens are the same for every name of up to 1000 characters; longer ones now get all of theirs
// instead of the mark "long". tblGramPosition stays, as the mark of a library with both name
// indexes that the searches look for.
// The step also merges each name index into one segment. An index filled at once from many rows
// is left in segments that the small segments of later imports keep merging into: every import
// then rewrote pages of the whole library's index. Merged, later segments meet it only after
// thousands of imports of their own, as in a library that grew by its imports.
// The check for an item already imported compares folded names: an index of them answers it
// with one look, where the trigram index read the long lists of the trigrams that many names
// share (digits, extensions), the longer the larger the library.
#define LUMORA_GRAMS(name) "lumora_text_grams(lumora_fold(" name "))"
const char* const kGramTokens[] = {
    "DROP TRIGGER IF EXISTS trgAttachmentGramInsert",
    "DROP TRIGGER IF EXISTS trgAttachmentGramUpdate",
    "DROP TRIGGER IF EXISTS trgAttachmentGramDelete",
    "DROP TABLE IF EXISTS tblAttachmentGram",
    LUMORA_GRAM_INDEX(LUMORA_GRAMS),
    "CREATE INDEX IF NOT EXISTS idxAttachmentFileNameFold ON tblAttachment (lumora_fold(FileName))",
    "INSERT INTO tblAttachmentGram (tblAttachmentGram) VALUES ('optimize')",
    "INSERT INTO tblAttachmentName (tblAttachmentName) VALUES ('optimize')",
};
#undef LUMORA_GRAMS
#undef LUMORA_GRAM_INDEX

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
    const char* table; // the part's table, which an earlier version may already have made;
                       // none for a step that remakes parts of earlier ones
    const char* const* statements;
    size_t count;
};
const UpgradeStep kUpgradeSteps[] = {
    {2, "文件名索引", "tblAttachmentName", kNameIndex, std::size(kNameIndex)},
    {3, "回收站", "tblTrash", kTrash, std::size(kTrash)},
    {4, "短文字索引", "tblAttachmentGram", kGramIndex, std::size(kGramIndex)},
    {5, "文件内容索引", "tblAttachmentText", kContentIndex, std::size(kContentIndex)},
    {6, "短文字索引", nullptr, kGramTokens, std::size(kGramTokens)},
};
constexpr int kFileSchemaVersion = 6;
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
            if (!step.table || !hasTable(q, QString::fromLatin1(step.table)))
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

} // namespace

void CreateLibrarySchema(QSqlDatabase& db, int layout)
{
    if (layout <= 0 || layout > kFileSchemaVersion)
        layout = kFileSchemaVersion;
    // Not through OpenRecordset: it strips the ";" that end the statements inside a trigger.
    QSqlQuery q(db);
    for (const char* statement : kSchema)
        if (!q.exec(QString::fromLatin1(statement)))
            throw LumoraError(q.lastError().text());
    for (const UpgradeStep& step : kUpgradeSteps)
        if (step.version <= layout && !runAll(q, step))
            throw LumoraError(q.lastError().text());
    if (!q.exec(QStringLiteral("PRAGMA user_version = %1").arg(layout)))
        throw LumoraError(q.lastError().text());
}

int LibraryFileLayout()
{
    return kFileSchemaVersion;
}

QVector<int> RemadeLibraryLayouts()
{
    QVector<int> layouts;
    for (const UpgradeStep& step : kUpgradeSteps)
        if (!step.table)
            layouts << step.version - 1;
    return layouts;
}


QString SqliteEngine::FailureMessage(const QSqlError& error)
{
    // SQLite's result codes: the lower byte is the primary one of an extended code.
    const int primary = error.nativeErrorCode().toInt() & 0xff;
    const QString engine = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (primary == 5 || primary == 6) // SQLITE_BUSY, SQLITE_LOCKED
        return QStringLiteral("资料库正被另一台工作站写入,等了太久仍未轮到这一步;请稍后再试。\n%1").arg(engine);
    if (primary == 13) // SQLITE_FULL
        return QStringLiteral("资料库所在的磁盘已满,这一步没有写入;请腾出空间后再试。\n%1").arg(engine);
    return error.text();
}

QString SqliteEngine::qtDriver() const
{
    return QStringLiteral("QSQLITE");
}

bool SqliteEngine::open(QSqlDatabase& db, const QString& file, clsCurrentDb::Open mode, QString& error)
{
    using Open = clsCurrentDb::Open;
    if (file.isEmpty()) {
        error = QStringLiteral("没有找到资料库文件。");
        return false;
    }
    if (!QFileInfo(file).isFile()) {
        error = QStringLiteral("找不到资料库文件: %1").arg(QDir::toNativeSeparators(file));
        return false;
    }
    if (IsAccessDatabase(file)) {
        error = AccessLibraryRefusal(file);
        return false;
    }
    if (mode == Open::Library && IsUnfinishedLibrary(file)) {
        error = UnfinishedLibraryMessage(file);
        return false;
    }
    if (mode == Open::Library && !IsLibraryFile(file)) {
        error = NotALibraryMessage(file);
        return false;
    }
    db.setDatabaseName(file);
    // Another workstation may be writing: wait for its lock instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    if (!db.open()) {
        error = db.lastError().text();
        return false;
    }
    RegisterTextFunctions(db);
    HardenConnection(db);
    WaitForOtherWriters(db, 15000);
    // Read before anything is written: a library of a newer layout is left exactly as it is.
    const std::optional<int> version = fileSchemaVersion(db);
    if (mode != Open::ForBuilding && version && *version > kFileSchemaVersion) {
        error = NewerLibraryRefusal(file, *version, kFileSchemaVersion);
        db.close();
        return false;
    }
    QSqlQuery q(db);
    // A rollback journal works on shared network folders, where WAL does not.
    q.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    // Savepoint journals (several steps of an import batch share one commit) stay in memory.
    q.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
    q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    q.finish();
    if (mode == Open::Library) {
        // Checked before anything writes or reads a row: a trigger or view that the program did
        // not make must never run with it.
        // A file that cannot be read (no database at all) fails here with the engine's message.
        try {
            const QVector<SchemaObject> foreign = ForeignSchemaObjects(db);
            if (!foreign.isEmpty())
                error = ForeignSchemaMessage(file, foreign);
        } catch (const LumoraError& e) {
            error = e.message();
        }
        if (!error.isEmpty()) {
            db.close();
            return false;
        }
    }
    if (mode == Open::Library && version)
        upgradeLibraryFile(db, *version);
    // Looked at once: the layout reached, or a trash an earlier version made before the layouts
    // were numbered (a file that could not be upgraded keeps it).
    QSqlQuery t(db);
    m_foldedNameIndex.reset();
    m_hasTrash = mode == Open::ForBuilding || fileSchemaVersion(db).value_or(0) >= kTrashVersion ||
                 hasTable(t, QStringLiteral("tblTrash"));
    return true;
}

qint64 SqliteEngine::insertRow(clsCurrentDb& db, const QString& statement, const QVariantList& params) const
{
    db.OpenRecordset(statement, adOpenKeyset, adLockOptimistic, params);
    return db.OpenRecordset(QStringLiteral("SELECT last_insert_rowid()"))->value(0, 0).toLongLong();
}

QString SqliteEngine::beginStatement() const
{
    // IMMEDIATE takes the write lock before the first read, so what the step reads stays true
    // until it commits; a deferred begin would let two steps read the same state and both write.
    // A library file has one writer at a time whatever the scope.
    return QStringLiteral("BEGIN IMMEDIATE");
}

QString SqliteEngine::snapshotBegin() const
{
    // A library file's read transaction keeps writers from committing until it ends.
    return QStringLiteral("BEGIN");
}

void SqliteEngine::createSchema(clsCurrentDb& db) const
{
    CreateLibrarySchema(db.connection());
}

QVector<SchemaObject> SqliteEngine::foreignSchemaObjects(QSqlDatabase& db) const
{
    return ForeignSchemaObjects(db);
}

QString SqliteEngine::likeCondition(const char* column) const
{
    // The engine's LIKE folds case itself.
    return QStringLiteral("%1 LIKE ?").arg(QLatin1String(column));
}

bool SqliteEngine::hasNameIndexes(clsCurrentDb& db) const
{
    return db.OpenRecordset(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"
                                           " AND name IN ('tblAttachmentName', 'tblAttachmentGram', 'tblGramPosition')"))
               ->RecordCount() == 3;
}

bool SqliteEngine::hasFoldedNameIndex(clsCurrentDb& db) const
{
    if (!m_foldedNameIndex)
        m_foldedNameIndex = db.OpenRecordset(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"
                                                            " AND name = 'idxAttachmentFileNameFold'"))
                                ->RecordCount() == 1;
    return *m_foldedNameIndex;
}

QString SqliteEngine::nowSeconds() const
{
    return QStringLiteral("CAST(strftime('%s', 'now') AS INTEGER)");
}

QString SqliteEngine::contentCondition(const QStringList& longWords, const QStringList& shortWords, int withText,
                                       QVariantList& params) const
{
    if (longWords.isEmpty() && shortWords.isEmpty())
        return QStringLiteral("ID IN (SELECT ID FROM tblAttachmentText WHERE State = %1)").arg(withText);
    QStringList parts;
    if (!longWords.isEmpty()) {
        QStringList phrases;
        for (const QString& w : longWords)
            phrases << Fts5Phrase(w);
        parts << QStringLiteral("ID IN (SELECT rowid FROM tblAttachmentContent WHERE tblAttachmentContent MATCH ?)");
        params << phrases.join(QStringLiteral(" AND "));
    }
    if (!shortWords.isEmpty()) {
        QStringList tokens;
        for (const QString& w : shortWords)
            tokens << ShortGramPhrase(w);
        parts << QStringLiteral("ID IN (SELECT rowid FROM tblAttachmentContentGram WHERE tblAttachmentContentGram MATCH ?)");
        params << tokens.join(QStringLiteral(" AND "));
    }
    return parts.join(QStringLiteral(" AND "));
}

void SqliteEngine::insertContentRow(clsCurrentDb& db, qint64 id, int state, const QVariant& text,
                                    const QVariant& problem) const
{
    db.OpenRecordset(QStringLiteral("INSERT INTO tblAttachmentText (ID, State, Content, Problem) VALUES (?, ?, ?, ?)"),
                     adOpenKeyset, adLockOptimistic, {id, state, text, problem});
}
