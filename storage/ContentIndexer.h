#pragma once

#include "ExtractionProcess.h"
#include "ServerLibrary.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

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

// An indexer on a thread of its own, with a connection of its own, so that no window waits for
// it. Asked again while it runs, it makes one more pass when it is through, so items added
// meanwhile are read too. Stopping ends a reading in progress at once.
class BackgroundIndexer
{
public:
    explicit BackgroundIndexer(ExtractLimits limits = ExtractLimits()) : m_limits(std::move(limits)) {}
    ~BackgroundIndexer();
    BackgroundIndexer(const BackgroundIndexer&) = delete;
    BackgroundIndexer& operator=(const BackgroundIndexer&) = delete;

    // Reads the items of the library at `location` (store folder `store`) that have no text yet,
    // connecting as `account` (clsCurrentDb::account).
    void request(const QString& location, const QString& store, const ServerAccount& account = {});
    // Stops, and waits for the thread to end.
    void stop();
    bool isRunning() const;
    // Why the last pass stopped early (the library failed), or empty.
    QString lastError() const;

private:
    void work();

    ExtractLimits m_limits;
    mutable std::mutex m_mutex;
    std::thread m_thread;
    std::atomic_bool m_stop{false};
    bool m_running = false;
    bool m_again = false;
    QString m_location;
    QString m_store;
    ServerAccount m_account;
    QString m_lastError;
};

// The program's one background indexer; stopped when the program ends.
BackgroundIndexer& SharedBackgroundIndexer();
// The program turns it on; the command-line tool and tests that do not ask for it leave it off.
void EnableBackgroundIndexing(bool enabled);
// Asks the background indexer, when it is on, to read the text of the library in use (after an
// import commits, and when the library is opened).
void IndexInBackground();
