#pragma once

#include "ExtractionProcess.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class clsCurrentDb;

// Reads the text of the library's items that have none yet into the shared index, a few items
// at a time: each batch is claimed first, so that indexers on several workstations share the
// work and never read one item twice. Claims of an indexer that stopped half-way run out and
// the items are given to the next one.
class ContentIndexer
{
public:
    struct Progress
    {
        int withText = 0;   // items whose text this indexer stored
        int noText = 0;     // items it found without text
        QString lastFile;   // the file name of the item it has just read
        QString lastProblem; // why that one has no text, when it could not be read
    };

    // `store` is the folder of the stored copies, ending in a separator.
    ContentIndexer(clsCurrentDb& db, QString store, ExtractLimits limits = ExtractLimits());

    // Indexes until no item is left to claim, or until `stop` is set; `onItem` is told after each
    // item. Throws LumoraError when the library fails; a document that cannot be read is not an
    // error: it is stored as an item without text, with the reason.
    Progress run(const std::function<void(const Progress&)>& onItem = {}, const std::atomic_bool* stop = nullptr);

    // The name this indexer's claims carry.
    const QString& name() const { return m_name; }

    static constexpr int kBatch = 8;

private:
    clsCurrentDb& m_db;
    QString m_store;
    ExtractLimits m_limits;
    QString m_name;
};
