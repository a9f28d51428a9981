/*
 * Reads document text in claimed batches and stores it in the shared index, either on the caller's
 * thread or on one background thread. ContentIndexer::run claims a batch, opens each stored copy,
 * has a child process extract its text and stores the result under its own claim name.
 * BackgroundIndexer keeps the latest request under m_mutex, and its worker makes one pass per
 * request round with a connection of its own. IndexInBackground passes the library in use to the
 * shared instance once the switch is on.
 */
#include "ContentIndexer.h"

#include "DatabaseEngine.h"
#include "ContentIndex.h"
#include "LibraryStore.h"
#include "clsCurrentDb.h"
#include "AppState.h"
#include "LumoraError.h"

#include <QSysInfo>
#include <QUuid>

#include <unistd.h>

// Host, process and a random part form the claim name, so that two indexers within one process
// still hold separate claims.
ContentIndexer::ContentIndexer(clsCurrentDb& db, QString store, ExtractLimits limits)
    : m_db(db), m_store(std::move(store)), m_limits(std::move(limits)),
      m_name(QStringLiteral("%1/%2/%3")
                 .arg(QSysInfo::machineHostName())
                 .arg(::getpid())
                 .arg(QUuid::createUuid().toString(QUuid::Id128).left(12)))
{
}

ContentIndexer::Progress ContentIndexer::run(const std::function<void(const Progress&)>& onItem,
                                             const std::atomic_bool* stop)
{
    Progress progress;
    const LibraryStore store(m_store, m_db.engine().storeLayout());
    ExtractLimits limits = m_limits;
    // The same flag goes into the extraction limits, so that a stop also reaches a document that
    // is being read.
    if (stop)
        limits.cancel = stop;
    // The claim lasts as long as its batch can take, and a minute more.
    const int lease = kBatch * (m_limits.timeoutMs / 1000 + 1) + 60;
    while (!(stop && *stop)) {
        // With a timeout of 30000 ms, for example, the lease is 8 * 31 + 60 = 308 seconds. An
        // empty batch means nothing is left to claim now.
        const QVector<ContentIndex::Claimed> batch = ContentIndex::ClaimItems(m_db, m_name, kBatch, lease);
        if (batch.isEmpty())
            break;
        for (const ContentIndex::Claimed& item : batch) {
            // Claims left unread when stopping run out and go to the next indexer.
            if (stop && *stop)
                break;
            ExtractionResult r;
            try {
                // The store opens the copy: a name that reaches out of it, or a link, is refused.
                const StoreFile copy = store.openCopy(item.saveFileName);
                r = ExtractOpenFileInChild(copy.get(), store.storeFolder() + item.saveFileName, item.fileName,
                                           limits);
            } catch (const LumoraError& e) {
                r.outcome = ExtractOutcome::Failed;
                r.problem = e.message();
            }
            // A reading cut short stores nothing: the claim runs out and the item is read again.
            if (r.outcome == ExtractOutcome::Cancelled)
                break;
            progress.lastFile = item.fileName;
            progress.lastProblem.clear();
            if (r.outcome == ExtractOutcome::Text) {
                // False means the claim was lost meanwhile: the item is not counted, though onItem
                // is still called for it.
                if (ContentIndex::StoreText(m_db, m_name, item.id, r.text))
                    ++progress.withText;
            } else {
                // A kind without text has no problem to report.
                const QString problem = r.outcome == ExtractOutcome::Unsupported ? QString() : r.problem;
                if (ContentIndex::StoreNoText(m_db, m_name, item.id, problem))
                    ++progress.noText;
                progress.lastProblem = problem;
            }
            if (onItem)
                onItem(progress);
        }
    }
    return progress;
}

// ---- BackgroundIndexer ------------------------------------------------------------------

namespace {
bool g_backgroundEnabled = false;
} // namespace

BackgroundIndexer::~BackgroundIndexer()
{
    stop();
}

void BackgroundIndexer::request(const QString& location, const QString& store, const ServerAccount& account)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_location = location;
    m_store = store;
    m_account = account;
    m_again = true;
    if (m_running)
        return;
    // A finished thread stays joinable, and assigning over it would end the program. Joining under
    // the mutex cannot block for good: the worker clears m_running in its last locked section and
    // takes the mutex no more.
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    m_stop = false;
    m_thread = std::thread([this] { work(); });
}

void BackgroundIndexer::stop()
{
    m_stop = true;
    // Joined without holding m_mutex, because the worker needs it to store its error and to see
    // the stop.
    if (m_thread.joinable())
        m_thread.join();
    m_running = false;
}

bool BackgroundIndexer::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

QString BackgroundIndexer::lastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

void BackgroundIndexer::work()
{
    for (;;) {
        QString location, store;
        ServerAccount account;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Checking m_again and clearing m_running under one lock leaves no gap: a request
            // comes either before, and gets another pass, or after, and starts a new thread.
            if (!m_again || m_stop) {
                m_running = false;
                return;
            }
            m_again = false;
            location = m_location;
            store = m_store;
            account = m_account;
        }
        QString error;
        try {
            // A connection of this thread's own: a connection is used by the thread that made it.
            clsCurrentDb db(location, account);
            ContentIndexer(db, store, m_limits).run({}, &m_stop);
        } catch (const LumoraError& e) {
            error = e.message();
        }
        if (!error.isEmpty())
            qWarning("lumora: reading the documents' text stopped: %s", qPrintable(error));
        std::lock_guard<std::mutex> lock(m_mutex);
        // A pass that went through clears the error of the one before.
        m_lastError = error;
    }
}

BackgroundIndexer& SharedBackgroundIndexer()
{
    static BackgroundIndexer indexer;
    return indexer;
}

void EnableBackgroundIndexing(bool enabled)
{
    g_backgroundEnabled = enabled;
}

void IndexInBackground()
{
    if (!g_backgroundEnabled)
        return;
    const clsCurrentDb& db = CurrentDb();
    if (!db.isOpen() || AppState.AttachmentPath.isEmpty())
        return;
    SharedBackgroundIndexer().request(db.databaseFile(), AppState.AttachmentPath, db.account());
}
