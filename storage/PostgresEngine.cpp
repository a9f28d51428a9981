#include "PostgresEngine.h"

#include "LibrarySchema.h"
#include "ServerLibrary.h"
#include "ServerRoles.h"
#include "SqliteText.h"

#include <QSqlQuery>

namespace {
// The server's table lock of a Library step: it admits readers but only one such step at a
// time, and it waits for every open Items step (whose ROW EXCLUSIVE it conflicts with) and they
// for it. A step reads after taking it, so it sees every step committed before.
const char* const kLibraryLock = "LOCK TABLE tblAttachment, tblUser IN SHARE ROW EXCLUSIVE MODE";
// An Items step only keeps Library steps out; other items' steps go on beside it.
const char* const kItemsLock = "LOCK TABLE tblAttachment IN ROW EXCLUSIVE MODE";
// The class of the library's advisory locks, so that they meet no other program's.
constexpr int kItemKeyClass = 0x4c756d;

QString likeEscaped(QString folded)
{
    folded.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    folded.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    folded.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + folded + QLatin1Char('%');
}
} // namespace

QString PostgresEngine::FailureMessage(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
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

QString PostgresEngine::qtDriver() const
{
    return QStringLiteral("QPSQL");
}

bool PostgresEngine::open(QSqlDatabase& db, const QString& location, clsCurrentDb::Open, QString& error)
{
    try {
        if (!OpenServerConnection(db, location, &error)) {
            const QString refusal = FailureMessage(db.lastError());
            error = refusal != error ? refusal : QStringLiteral("无法连接资料库服务器: %1").arg(error);
            return false;
        }
    } catch (const LumoraError& e) {
        error = e.message();
        return false;
    }
    QSqlQuery q(db);
    m_gramsIndex = q.exec(QStringLiteral("SELECT indexname FROM pg_indexes WHERE indexname = 'idxattachmentnamegrams'")) &&
                   q.next();
    return true;
}

bool PostgresEngine::connectionLost(QSqlDatabase& db) const
{
    QSqlQuery probe(db);
    // A failed statement inside a transaction leaves it refusing everything but its rollback:
    // that answer, too, comes from a live connection.
    return !probe.exec(QStringLiteral("SELECT 1")) && probe.lastError().nativeErrorCode() != QLatin1String("25P02");
}

QString PostgresEngine::engineText(const QSqlError& error) const
{
    return ServerMessage(error);
}

QString PostgresEngine::shownColumn(const QString& field) const
{
    // The server's columns are named as on a library file, and its helper columns are left out.
    return IsHiddenColumn(field) ? QString() : CanonicalColumnName(field);
}

qint64 PostgresEngine::insertRow(clsCurrentDb& db, const QString& statement, const QVariantList& params) const
{
    // A server gives the new key only when asked for it.
    const RecordsetPtr key =
        db.OpenRecordset(statement + QStringLiteral(" RETURNING ID"), adOpenKeyset, adLockOptimistic, params);
    return key->RecordCount() > 0 ? key->value(0, 0).toLongLong() : -1;
}

QString PostgresEngine::beginStatement() const
{
    return QStringLiteral("BEGIN");
}

QString PostgresEngine::stepLock(WriteScope scope) const
{
    return QString::fromLatin1(scope == WriteScope::Library ? kLibraryLock : kItemsLock);
}

QString PostgresEngine::itemLockStatement(bool wait) const
{
    // The key is the duplicate check's: the three folded texts. Two items whose keys hash alike
    // only wait for each other.
    return QStringLiteral("SELECT %1(%2, hashtext(concat_ws('/', lumora_fold(?), lumora_fold(?), lumora_fold(?))))")
        .arg(wait ? QStringLiteral("pg_advisory_xact_lock") : QStringLiteral("pg_try_advisory_xact_lock"))
        .arg(kItemKeyClass);
}

QString PostgresEngine::snapshotBegin() const
{
    return QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

void PostgresEngine::rowsCopiedWithKeys(clsCurrentDb& db, const QString& table) const
{
    db.OpenRecordset(
        QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), COALESCE(MAX(ID), 0) + 1, false) FROM %1")
            .arg(table));
}

QString PostgresEngine::rolePrefix(clsCurrentDb& db) const
{
    return ServerRolePrefix(db);
}

QString PostgresEngine::likeCondition(const char* column) const
{
    // Each searched column is kept folded beside it (with its trigram index), the pattern is
    // folded by the same function, and the backslash is an ordinary character as on a library file.
    return QStringLiteral("%1Fold LIKE lumora_fold(?) ESCAPE ''").arg(QLatin1String(column));
}

QString PostgresEngine::exactFolderCondition() const
{
    // A look into the index of folded paths instead of a pass through the trigram index.
    return QStringLiteral("FolderNameFold = lumora_fold(?)");
}

QString PostgresEngine::shortPiecesCondition(int count) const
{
    if (!m_gramsIndex || count <= 0)
        return {};
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("lumora_fold(?)");
    return QStringLiteral("lumora_grams(FileNameFold) @> ARRAY[%1]::text[]").arg(marks.join(QStringLiteral(", ")));
}

QString PostgresEngine::nowSeconds() const
{
    return QStringLiteral("CAST(extract(epoch FROM clock_timestamp()) AS BIGINT)");
}

QString PostgresEngine::claimSkipsLocked() const
{
    return QStringLiteral(" FOR UPDATE OF a SKIP LOCKED");
}

QString PostgresEngine::contentCondition(const QStringList& longWords, const QStringList& shortWords, int withText,
                                         QVariantList& params) const
{
    QString sql = QStringLiteral("ID IN (SELECT ID FROM tblAttachmentText WHERE State = %1").arg(withText);
    for (const QString& w : longWords) {
        sql += QStringLiteral(" AND ContentFold LIKE ? ESCAPE '\\'");
        params << likeEscaped(w);
    }
    if (!shortWords.isEmpty()) {
        sql += QStringLiteral(" AND ContentGrams @> string_to_array(?, chr(1))");
        params << shortWords.join(QChar(1));
    }
    return sql + QLatin1Char(')');
}

void PostgresEngine::insertContentRow(clsCurrentDb& db, qint64 id, int state, const QVariant& text,
                                      const QVariant& problem) const
{
    const QString folded = text.isNull() ? QString() : FoldCase(text.toString());
    db.OpenRecordset(QStringLiteral("INSERT INTO tblAttachmentText (ID, State, Content, ContentFold, ContentGrams, Problem)"
                                    " VALUES (?, ?, ?, ?, string_to_array(?, chr(1)), ?)"),
                     adOpenKeyset, adLockOptimistic,
                     {id, state, text, text.isNull() ? QVariant() : QVariant(folded),
                      text.isNull() ? QVariant() : QVariant(ShortGrams(folded).join(QChar(1))), problem});
}
