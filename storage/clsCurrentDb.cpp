#include "clsCurrentDb.h"

#include "DatabaseEngine.h"
#include "LibraryStore.h"

#include "Desktop.h"
#include "LibrarySchema.h"
#include "ServerLibrary.h"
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

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    if (m_engine->storeLayout() == StoreLayout::Server && m_db.isOpen()) {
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
    m_engine = DatabaseEngine::ForLocation(file, m_account);
    m_connectionName = QStringLiteral("lumora-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_db = QSqlDatabase::addDatabase(m_engine->qtDriver(), m_connectionName);
    openEngine();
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

void clsCurrentDb::openEngine()
{
    // Statements prepared on an earlier connection are gone with it, and what waited for it.
    m_serverStatements.forget();
    m_deferred.clear();
    QString error;
    if (!m_engine->open(m_db, m_file, m_open, error))
        m_openError = error;
}

bool clsCurrentDb::hasTrash() const
{
    return m_engine->hasTrash();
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
    if (!m_db.isOpen() && m_engine->reconnects() && m_writeDepth > 0) {
        m_stepLost = true;
        requireOpen();
    }
    // A server connection that was lost is made again by the next statement outside a step.
    if (!m_db.isOpen() && m_engine->reconnects() && m_reconnect)
        openEngine();
    if (!m_db.isOpen())
        throw LumoraError(m_openError.isEmpty() ? QStringLiteral("资料库连接没有打开。") : m_openError);
}

void clsCurrentDb::checkConnection(const QSqlError& error)
{
    m_lastFailureLost = false;
    if (!m_engine->connectionLost(m_db))
        return;
    m_db.close();
    m_serverStatements.forget();
    m_deferred.clear();
    m_lastFailureLost = true;
    // The open step went with the connection; the server rolls it back.
    m_stepLost = m_writeDepth > 0;
    throw LumoraError(QStringLiteral("与资料库服务器的连接中断了: %1\n这一步没有完成,也没有写入任何内容;"
                                     "下一步操作会重新连接。")
                          .arg(m_engine->engineText(error)));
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
// The columns a caller sees of a result, as the engine shows them. Gives the positions of those
// columns in `record`.
QVector<int> resultColumns(const QSqlRecord& record, const DatabaseEngine& engine, QStringList& columns)
{
    QVector<int> fetched;
    for (int i = 0; i < record.count(); ++i) {
        const QString shown = engine.shownColumn(record.fieldName(i));
        if (shown.isEmpty())
            continue;
        columns << shown;
        fetched << i;
    }
    return fetched;
}
} // namespace

int RowView::column(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant RowView::Fields(const QString& name) const
{
    const int i = column(name);
    if (i < 0)
        throw LumoraError(QStringLiteral("集合中找不到项目: %1").arg(name));
    return m_values.at(i);
}

void clsCurrentDb::fail(const QSqlQuery& q)
{
    checkConnection(q.lastError());
    throw LumoraError(m_engine->failureMessage(q.lastError()));
}

void clsCurrentDb::ReadRows(const RowQuery& query, const std::function<void(const RowView&)>& each)
{
    requireOpen();
    sendDeferred();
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
    const QVector<int> fetched = resultColumns(q.record(), *m_engine, columns);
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
    sendDeferred();
    QString sql = statement.trimmed();
    sql.remove(QLatin1Char(';'));
    std::optional<QSqlQuery> own;
    QSqlQuery* query = nullptr;
    QString table;
    // A server prepares only queries and changes of rows: a statement without parameters runs as it is.
    const bool keep = m_engine->keepsPreparedStatements();
    const bool direct = !keep && params.isEmpty();
    if (!keep) {
        own.emplace(m_db);
        query = &*own;
        query->setForwardOnly(true);
        if (!direct && !query->prepare(sql))
            fail(*query);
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
        fail(q);
    }
    if (!q.isSelect()) {
        auto done = std::make_unique<Recordset>();
        done->setRecordsAffected(q.numRowsAffected());
        return done;
    }

    QStringList columns;
    const QVector<int> fetched = resultColumns(q.record(), *m_engine, columns);
    QVector<QVector<QVariant>> rows;
    while (q.next()) {
        QVector<QVariant> row(columns.size());
        for (int i = 0; i < columns.size(); ++i)
            row[i] = q.value(fetched.at(i));
        rows.push_back(std::move(row));
    }
    if (q.lastError().isValid()) {
        fail(q);
    }
    return std::make_unique<Recordset>(m_alive, table, columns, std::move(rows));
}

qint64 clsCurrentDb::InsertRow(const QString& statement, const QVariantList& params)
{
    return m_engine->insertRow(*this, statement, params);
}

void clsCurrentDb::control(const QString& statement)
{
    if (m_engine->sendsTogether()) {
        RunOnServer({{statement, {}}});
        return;
    }
    requireOpen();
    QSqlQuery q(m_db);
    if (!q.exec(statement)) {
        fail(q);
    }
}

namespace {
// How long a COMMIT cut off by a broken connection waits for the server to answer again.
constexpr qint64 kLearnOutcomeMilliseconds = 30000;
} // namespace

void clsCurrentDb::beginWrite(WriteScope scope)
{
    m_itemKeys = 0;
    m_writeScope = scope;
    const QString begin = m_engine->beginStatement();
    const QString lock = m_engine->stepLock(scope);
    if (m_engine->sendsTogether()) {
        // The begin and the lock go in one round trip.
        std::vector<ServerStatement> both{{begin, {}}};
        if (!lock.isEmpty())
            both.push_back({lock, {}});
        for (int attempt = 1;; ++attempt) {
            try {
                RunOnServer(both);
                return;
            } catch (const LumoraError&) {
                // A connection that broke while idle is found out by the begin: nothing was
                // started, so the step begins once more on a new one.
                if (m_lastFailureLost && attempt == 1)
                    continue;
                // Refused by a live server (the lock waited too long): the transaction it opened ends.
                if (m_db.isOpen() && !m_lastFailureLost)
                    control(QStringLiteral("ROLLBACK"));
                throw;
            }
        }
    }
    try {
        control(begin);
    } catch (const LumoraError&) {
        // A connection that broke while idle is found out by the BEGIN: nothing was started, so
        // the step begins once more on a new one.
        if (!m_lastFailureLost)
            throw;
        control(begin);
    }
    if (lock.isEmpty())
        return;
    try {
        control(lock);
    } catch (const LumoraError&) {
        if (m_db.isOpen())
            control(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void clsCurrentDb::widenWrite()
{
    const QString lock = m_engine->stepLock(WriteScope::Library);
    if (!lock.isEmpty())
        control(lock);
    m_writeScope = WriteScope::Library;
}

bool clsCurrentDb::lockItem(const QString& user, const QString& fileName, const QString& folder)
{
    // A library file's step already excludes every other writer, and so does a Library step.
    if (!m_engine->locksItems() || m_writeScope == WriteScope::Library)
        return true;
    std::vector<ServerResult> none;
    return lockItemThen(user, fileName, folder, {}, none);
}

bool clsCurrentDb::lockItemThen(const QString& user, const QString& fileName, const QString& folder,
                                const std::vector<ServerStatement>& after, std::vector<ServerResult>& results)
{
    if (!m_engine->sendsTogether())
        throw LumoraError(QStringLiteral("这一步只用于资料库服务器。"));
    if (m_writeDepth == 0)
        throw LumoraError(QStringLiteral("没有打开的写入事务。"));
    // The answer is kept in a setting of the transaction, so that the statements sent behind it
    // know it; a rolled-back savepoint takes the setting back with it.
    const bool keyed = m_writeScope == WriteScope::Items;
    const bool wait = m_itemKeys == 0;
    // The texts are folded here (FoldedOrNull), which the server's lumora_fold would give.
    std::vector<ServerStatement> all;
    if (keyed)
        all.push_back({m_engine->itemKeyStatement(wait), {FoldedOrNull(user), FoldedOrNull(folder), FoldedOrNull(fileName)}});
    else
        all.push_back({m_engine->itemKeyStatement(std::nullopt), {}});
    all.insert(all.end(), after.begin(), after.end());
    std::vector<ServerResult> got = RunOnServer(all);
    results.assign(std::make_move_iterator(got.begin() + 1), std::make_move_iterator(got.end()));
    if (!keyed)
        return true;
    if (got.front().first().toString() != QLatin1String("true"))
        return false;
    ++m_itemKeys;
    return true;
}

std::vector<ServerResult> clsCurrentDb::RunOnServer(const std::vector<ServerStatement>& statements)
{
    if (!m_engine->sendsTogether())
        throw LumoraError(QStringLiteral("这一步只用于资料库服务器。"));
    requireOpen();
    // What waited goes first, in the same round trip.
    std::vector<ServerStatement> all = std::move(m_deferred);
    m_deferred.clear();
    const size_t waited = all.size();
    all.insert(all.end(), statements.begin(), statements.end());
    std::vector<ServerResult> results = m_serverStatements.run(ServerHandle(m_db), all);
    if (!results.empty() && !results.back().ok()) {
        const QSqlError error = results.back().error;
        checkConnection(error);
        throw LumoraError(m_engine->failureMessage(error));
    }
    results.erase(results.begin(), results.begin() + std::min(waited, results.size()));
    return results;
}

void clsCurrentDb::sendLater(const QString& statement)
{
    if (!m_engine->sendsTogether()) {
        control(statement);
        return;
    }
    requireOpen();
    m_deferred.push_back({statement, {}});
}

bool clsCurrentDb::takeBack(const QString& statement)
{
    for (auto it = m_deferred.rbegin(); it != m_deferred.rend(); ++it) {
        if (it->sql == statement) {
            m_deferred.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

void clsCurrentDb::sendDeferred()
{
    if (!m_deferred.empty())
        RunOnServer({});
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
    // The savepoints that wait end with the transaction; nothing may keep its rollback back.
    m_deferred.clear();
    if (m_stepLost) {
        // The server rolled the step back when its connection ended.
        m_stepLost = false;
        return;
    }
    if (m_db.isOpen())
        control(QStringLiteral("ROLLBACK"));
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
