#include "ContentIndexer.h"

#include "ContentIndex.h"
#include "LibraryStore.h"
#include "clsCurrentDb.h"
#include "LumoraError.h"

#include <QSysInfo>
#include <QUuid>

#include <unistd.h>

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
    const LibraryStore store(m_store, m_db.isServer() ? StoreLayout::Server : StoreLayout::File);
    // The claim lasts as long as its batch can take, and a minute more.
    const int lease = kBatch * (m_limits.timeoutMs / 1000 + 1) + 60;
    while (!(stop && *stop)) {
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
                                           m_limits);
            } catch (const LumoraError& e) {
                r.outcome = ExtractOutcome::Failed;
                r.problem = e.message();
            }
            progress.lastFile = item.fileName;
            progress.lastProblem.clear();
            if (r.outcome == ExtractOutcome::Text) {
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
