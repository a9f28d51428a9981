#include "ServerStatements.h"

#include "PgClient.h"
#include "SqliteText.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <libpq-fe.h>

#include <algorithm>
#include <memory>

namespace {

// libpq as the server driver has loaded it (PgClient.h says why it is not linked).
const PgClientFunctions& pq()
{
    return PgClient();
}

// Type codes of the server's catalog (pg_type) that results are read as.
constexpr Oid kBool = 16;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kOid = 26;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kVoid = 2278;

struct ResultDeleter
{
    void operator()(PGresult* r) const { pq().clear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// NULL as the driver binds it: a null variant, and a null text, byte string or time.
bool isNullValue(const QVariant& v)
{
    if (v.isNull())
        return true;
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return v.toString().isNull();
    case QMetaType::QByteArray:
        return v.toByteArray().isNull();
    case QMetaType::QDateTime:
        return v.toDateTime().isNull();
    case QMetaType::QDate:
        return v.toDate().isNull();
    default:
        return false;
    }
}

// The parameters in the server's text form.
struct TextParams
{
    explicit TextParams(const QVariantList& params)
    {
        texts.reserve(params.size());
        for (const QVariant& v : params) {
            if (isNullValue(v)) {
                texts.push_back(QByteArray());
                isNull.push_back(true);
                continue;
            }
            switch (v.metaType().id()) {
            case QMetaType::Bool:
                texts.push_back(v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
                break;
            case QMetaType::QDateTime:
                texts.push_back(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8());
                break;
            case QMetaType::QDate:
                texts.push_back(v.toDate().toString(Qt::ISODate).toUtf8());
                break;
            default:
                texts.push_back(v.toString().toUtf8());
            }
            isNull.push_back(false);
        }
        for (size_t i = 0; i < texts.size(); ++i)
            values.push_back(isNull[i] ? nullptr : texts[i].constData());
    }
    std::vector<QByteArray> texts;
    std::vector<bool> isNull;
    std::vector<const char*> values;
};

QVariant valueOf(const PGresult* r, int row, int column)
{
    const Oid type = pq().ftype(r, column);
    if (pq().getisnull(r, row, column))
        return QVariant();
    const char* text = pq().getvalue(r, row, column);
    switch (type) {
    case kBool:
        return QVariant(text[0] == 't');
    case kInt8:
        return QVariant(QByteArray(text).toLongLong());
    case kInt2:
    case kInt4:
        return QVariant(QByteArray(text).toInt());
    case kOid:
        return QVariant(QByteArray(text).toUInt());
    case kFloat4:
    case kFloat8:
        return QVariant(QByteArray(text).toDouble());
    case kVoid:
        return QVariant();
    default:
        return QVariant(QString::fromUtf8(text, pq().getlength(r, row, column)));
    }
}

// A failure as the QPSQL driver reports its own: the server's message with the SQLSTATE in
// brackets after it, and the SQLSTATE as native code (empty when the connection is gone).
QSqlError errorOf(PGconn* conn, const PGresult* r)
{
    const char* state = r ? pq().resultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QString code = state ? QString::fromLatin1(state) : QString();
    QString text = QString::fromUtf8(r && *pq().resultErrorMessage(r) ? pq().resultErrorMessage(r) : pq().errorMessage(conn));
    if (text.trimmed().isEmpty())
        text = QStringLiteral("connection to server lost");
    return QSqlError(QStringLiteral("QPSQL: Unable to execute statement"),
                     text + QLatin1Char('(') + code + QLatin1Char(')'), QSqlError::StatementError, code);
}

ServerResult resultOf(PGconn* conn, const PGresult* r)
{
    ServerResult out;
    const ExecStatusType status = r ? pq().resultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        out.error = errorOf(conn, r);
        return out;
    }
    const int columns = pq().nfields(r);
    for (int c = 0; c < columns; ++c)
        out.columns << QString::fromUtf8(pq().fname(r, c));
    const int rows = pq().ntuples(r);
    out.rows.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = valueOf(r, i, c);
        out.rows.push_back(std::move(row));
    }
    return out;
}

// One command of the pipeline, in the order the server answers.
struct Sent
{
    int statement;             // index into the statements sent
    bool prepare;              // the prepare of that statement, else its execution
    QByteArray name;           // of a prepared statement
};

} // namespace

QVariant ServerResult::first(int column) const
{
    return rows.isEmpty() || column >= rows.first().size() ? QVariant() : rows.first().at(column);
}

std::vector<ServerResult> ServerStatements::run(PGconn* conn, const std::vector<ServerStatement>& statements)
{
    std::vector<ServerResult> results;
    if (statements.empty())
        return results;
    const auto failAll = [&](const PGresult* r) {
        results.clear();
        ServerResult failed;
        failed.error = errorOf(conn, r);
        results.push_back(failed);
        return results;
    };
    if (!conn || pq().status(conn) != CONNECTION_OK || !pq().enterPipelineMode(conn))
        return failAll(nullptr);

    // A statement prepared here runs many times with values of one shape (the import's), so it
    // is planned once, where the connection plans each statement for its values (the searches):
    // its choice is kept in a setting of the transaction and put back after the last such
    // statement. Both stand right beside the prepared statements, inside any savepoint begun
    // before them, so that the rollback of a failed statement, or of its savepoint, puts it back.
    const auto prepares = [](const ServerStatement& s) { return !s.params.isEmpty(); };
    const auto firstPrepared = std::find_if(statements.begin(), statements.end(), prepares);
    const auto afterPrepared = std::find_if(statements.rbegin(), statements.rend(), prepares).base();
    std::vector<ServerStatement> sending;
    std::vector<bool> callers; // whether sending[i] is one of the caller's
    const auto add = [&](auto from, auto to) {
        sending.insert(sending.end(), from, to);
        callers.resize(sending.size(), true);
    };
    const auto addOwn = [&](const QString& sql) {
        sending.push_back({sql, {}});
        callers.push_back(false);
    };
    add(statements.begin(), firstPrepared);
    if (firstPrepared != statements.end()) {
        addOwn(QStringLiteral("SELECT set_config('lumora.plan_cache_mode', current_setting('plan_cache_mode'), true)"));
        addOwn(QStringLiteral("SET plan_cache_mode = force_generic_plan"));
        add(firstPrepared, afterPrepared);
        addOwn(QStringLiteral("SELECT set_config('plan_cache_mode', current_setting('lumora.plan_cache_mode'), false)"));
        add(afterPrepared, statements.end());
    }

    std::vector<Sent> sent;
    std::vector<TextParams> params;
    params.reserve(sending.size());
    QHash<QString, QByteArray> preparing; // prepared in this call: known once the server says so
    bool queued = true;
    for (size_t i = 0; queued && i < sending.size(); ++i) {
        const ServerStatement& s = sending[i];
        params.emplace_back(s.params);
        const TextParams& p = params.back();
        const QByteArray sql = s.sql.toUtf8();
        if (s.params.isEmpty()) {
            queued = pq().sendQueryParams(conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
            sent.push_back({int(i), false, QByteArray()});
            continue;
        }
        QByteArray name = m_names.value(s.sql, preparing.value(s.sql));
        if (name.isEmpty()) {
            name = QByteArrayLiteral("lumora_") + QByteArray::number(++m_made);
            queued = pq().sendPrepare(conn, name.constData(), sql.constData(), int(s.params.size()), nullptr);
            if (!queued)
                break;
            preparing.insert(s.sql, name);
            sent.push_back({int(i), true, name});
        }
        queued = pq().sendQueryPrepared(conn, name.constData(), int(p.values.size()), p.values.data(), nullptr,
                                     nullptr, 0);
        sent.push_back({int(i), false, name});
    }
    if (!queued || !pq().pipelineSync(conn)) {
        // Nothing usable was sent: the connection is broken (its own reader finds that out).
        pq().exitPipelineMode(conn);
        return failAll(nullptr);
    }

    bool failed = false;
    bool lost = false;
    for (const Sent& command : sent) {
        ResultPtr r(pq().getResult(conn));
        if (!r) {
            lost = true;
            break;
        }
        const ExecStatusType status = pq().resultStatus(r.get());
        // A result is followed by a null one that ends its command.
        while (PGresult* more = pq().getResult(conn))
            pq().clear(more);
        if (failed || status == PGRES_PIPELINE_ABORTED)
            continue;
        if (command.prepare) {
            if (status == PGRES_COMMAND_OK) {
                m_names.insert(sending[command.statement].sql, command.name);
                continue;
            }
        }
        ServerResult result = resultOf(conn, r.get());
        failed = !result.ok();
        // The caller's statements only; a failure of the setting's own is the call's failure.
        if (failed || callers[size_t(command.statement)])
            results.push_back(std::move(result));
    }
    if (!lost) {
        // The pipeline's end: the server is ready for the next command.
        ResultPtr sync(pq().getResult(conn));
        lost = !sync || pq().resultStatus(sync.get()) != PGRES_PIPELINE_SYNC;
    }
    if (lost && !failed) {
        results.push_back(ServerResult());
        results.back().error = errorOf(conn, nullptr);
    }
    pq().exitPipelineMode(conn);
    return results;
}

QVariant FoldedOrNull(const QString& text)
{
    if (text.isNull())
        return QVariant();
    // An empty text stays an empty text, not NULL.
    return text.isEmpty() ? QVariant(QStringLiteral("")) : QVariant(FoldCase(text));
}

PGconn* ServerHandle(const QSqlDatabase& db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // The driver names the handle by libpq's struct (pg_conn*, which PGconn is).
    if (!handle.isValid() || qstrcmp(handle.typeName(), "pg_conn*") != 0)
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}
