#include "ContentIndexer.h"

#include "ContentIndex.h"
#include "clsCurrentDb.h"

#include <QSysInfo>
#include <QUuid>

#include <unistd.h>

namespace {

// A stored name is one file of the store; anything that could reach out of it is not read.
bool plainStoredName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace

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
            if (plainStoredName(item.saveFileName)) {
                r = ExtractFileInChild(m_store + item.saveFileName, item.fileName, m_limits);
            } else {
                r.outcome = ExtractOutcome::Failed;
                r.problem = QStringLiteral("存储的文件名无效: %1").arg(item.saveFileName);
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
