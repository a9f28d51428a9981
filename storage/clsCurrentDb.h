#pragma once

#include "Recordset.h"
#include "ServerStatements.h"
#include "ServerLibrary.h"
#include "WriteTransaction.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <QHash>

#include <functional>
#include <memory>

class DatabaseEngine;
class QSqlQuery;

// A query and its bound parameters, to be read row by row (clsCurrentDb::ReadRows).
struct RowQuery
{
    QString sql;
    QVariantList params;
};

// The current row of a streaming read: valid only inside the call that is given it.
class RowView
{
public:
    RowView(const QStringList& columns, const QVector<QVariant>& values) : m_columns(columns), m_values(values) {}
    // A column by name; throws when there is no such column.
    QVariant Fields(const QString& name) const;
    // The number of the column of that name (letter case ignored), -1 when there is none: a
    // reader of many rows looks its columns up once and then reads them by number.
    int column(const QString& name) const;
    // The value of a column by number (column()); valid only inside the call, like the row.
    const QVariant& at(int column) const { return m_values.at(column); }

private:
    const QStringList& m_columns;
    const QVector<QVariant>& m_values;
};

// Cursor and lock types of OpenRecordset; every caller passes these two.
enum { adOpenKeyset = 1, adLockOptimistic = 3 };

// One connection to a library database. The program shares one instance, CurrentDb().
class clsCurrentDb
{
public:
    // Connects to the library that ResolveDatabasePath finds.
    clsCurrentDb();
    enum class Open {
        Library,     // a library: one without its tables is refused with a clear message
        ForBuilding, // a new, empty file that is being made into a library
        Inspect,     // a library file whose schema is looked at and repaired: not checked, not upgraded
    };
    // Connects to the given library: a database file or a server location (the command-line
    // tool and tests).
    explicit clsCurrentDb(const QString& databaseFile, Open open = Open::Library);
    // Connects to the server library at `location` as `account`, whose password the server
    // checks. The connection keeps it, in memory only, to connect again when the server went away.
    clsCurrentDb(const QString& location, const ServerAccount& account);
    ~clsCurrentDb();
    clsCurrentDb(const clsCurrentDb&) = delete;
    clsCurrentDb& operator=(const clsCurrentDb&) = delete;

    // Runs `statement` with bound `params` and returns its rows, fetched whole.
    // Throws LumoraError with the engine's message when the statement fails.
    RecordsetPtr OpenRecordset(const QString& statement, int cursorType = adOpenKeyset,
                               int lockType = adLockOptimistic, const QVariantList& params = {});

    // Runs an INSERT of one row with bound `params` and gives the new row's ID. Throws as
    // OpenRecordset does.
    qint64 InsertRow(const QString& statement, const QVariantList& params = {});

    // Runs `query` and gives its rows to `each` one at a time as the engine delivers them, keeping
    // none: a read of any size (the whole library) costs the memory of one row. Nothing else may
    // run on this connection until it returns. Throws LumoraError like OpenRecordset.
    void ReadRows(const RowQuery& query, const std::function<void(const RowView&)>& each);

    bool isOpen() const;
    // Why the connection could not be made; empty while it is open.
    QString openError() const { return isOpen() ? QString() : m_openError; }
    // The library's location: its database file or its server location.
    QString databaseFile() const { return m_file; }
    // The account this connection logs in as (no role: the location's own user), for another
    // connection to the same library.
    const ServerAccount& account() const { return m_account; }
    // What differs between the engine of this library and the others (DatabaseEngine.h).
    const DatabaseEngine& engine() const { return *m_engine; }
    // True when the library has its trash, as learned at open (a server library is made with it;
    // a read-only file of an old layout may have none).
    bool hasTrash() const;
    // The connection itself, for statements the driver runs directly: what is waiting to be sent
    // ahead of the next statement (sendLater) goes first. Throws as OpenRecordset does.
    QSqlDatabase& connection()
    {
        sendDeferred();
        return m_db;
    }
    // True while a WriteTransaction is open on this connection.
    bool inWriteTransaction() const { return m_writeDepth > 0; }
    // True when the connection broke while a write step was open: that step has failed, and
    // every statement is refused until its outermost WriteTransaction has ended. Nothing is
    // connected again inside a step, so that no part of it lands on another connection.
    bool stepLost() const { return m_stepLost; }

    // Inside an Items step: takes the key of the item of `user` with this file name and folder
    // (letter case ignored) until the transaction ends, waiting while another workstation's
    // step holds it, so that the look and the write of one item are never split. Gives false,
    // without waiting, when that key is held elsewhere and this transaction already holds keys
    // of its own: two steps waiting for each other's keys would wait for ever. The caller then
    // commits what it holds and runs the step again.
    bool lockItem(const QString& user, const QString& fileName, const QString& folder);

    // A server's statements ($1 placeholders), sent in one round trip and each prepared once on
    // this connection. Throws LumoraError as OpenRecordset does when one fails; the later ones
    // have then not run.
    std::vector<ServerResult> RunOnServer(const std::vector<ServerStatement>& statements);
    // lockItem on a server, with `after` in the same round trip once the key is decided: the
    // statements of `after` run whether or not the key was had, and see the answer in the
    // setting lumora.item_key ('true' or 'false', for this transaction), so each must write
    // only when it is 'true'. Gives lockItem's answer; `results` receives those of `after`.
    bool lockItemThen(const QString& user, const QString& fileName, const QString& folder,
                      const std::vector<ServerStatement>& after, std::vector<ServerResult>& results);

private:
    friend class WriteTransaction;

    void connect(const QString& file);
    // Opens the connection through the engine; a failure leaves it closed with m_openError set.
    void openEngine();
    void requireOpen();
    // After a failed statement on a server: when the connection is gone, closes it (the next
    // statement connects again) and throws the message that says so.
    void checkConnection(const QSqlError& error);
    // The engine's statements of a write transaction (WriteTransaction). Each throws LumoraError
    // with the engine's message.
    void beginWrite(WriteScope scope);
    // Turns the open Items step into a Library step.
    void widenWrite();
    void commitWrite(const StepLanded& landed);
    // After the connection broke during a COMMIT: connects again and asks `landed`.
    void learnCommitOutcome(const QString& failure, const StepLanded& landed);
    void rollbackWrite();
    // Runs a statement that returns nothing, ";" and all, as it is.
    void control(const QString& statement);
    // On a server, a statement that returns nothing and whose failure the next statement would
    // meet anyway (a savepoint's begin or release inside a step) waits to go ahead of that
    // statement, in its round trip; on a library file it runs at once. Throws as requireOpen does.
    void sendLater(const QString& statement);
    // Takes back `statement` when it is still waiting: nothing has been sent since. Gives true then.
    bool takeBack(const QString& statement);
    // Sends what waits, now.
    void sendDeferred();
    // Throws the failure of `q`, first closing a connection that has gone away.
    [[noreturn]] void fail(const QSqlQuery& q);
    // A library file's statement, prepared once per connection: preparing costs more than many
    // a statement itself (an insert compiles its triggers). Throws when it cannot be prepared.
    struct Prepared;
    Prepared& prepared(const QString& sql);

    QString m_connectionName;
    QString m_file;
    QSqlDatabase m_db;
    QString m_openError;
    ServerAccount m_account; // no role: the location's own user
    int m_writeDepth = 0;
    WriteScope m_writeScope = WriteScope::Library;
    int m_itemKeys = 0; // keys of items taken in the open transaction
    Open m_open = Open::Library;
    std::unique_ptr<DatabaseEngine> m_engine;
    bool m_reconnect = true; // false once the library was refused for good (its store)
    bool m_stepLost = false;
    bool m_lastFailureLost = false; // the last failed statement found the connection gone
    QHash<QString, std::shared_ptr<Prepared>> m_prepared;
    ServerStatements m_serverStatements; // of the server connection that is open now
    std::vector<ServerStatement> m_deferred; // sendLater's, in order
    // Held by the row sets of this connection, which see through it whether it still exists.
    std::shared_ptr<clsCurrentDb*> m_alive = std::make_shared<clsCurrentDb*>(this);
};

// The one shared instance; created on first use.
clsCurrentDb& CurrentDb();
// Drops the shared instance, closing its connection.
void ReleaseCurrentDb();
// Tests and the command-line tool install a connection of their own.
void SetCurrentDb(std::unique_ptr<clsCurrentDb> db);

// Finds the library database, asking the user when needed; sets AppState.AttachmentPath and
// makes sure the store folder exists. Gives the empty text when the user gave up (the program
// has then been ended through the seam).
QString ResolveDatabasePath();

// When set, the location question also offers to create a new library: `offer` asks what it
// needs and gives the new database file, or the empty text when the user gave up on it.
void SetNewLibraryOffer(std::function<QString()> offer);

// The example location the input box proposes.
QString ExampleDatabaseLocation();

// Creates a new library in `folder`: Data.mdb with both tables, one account `admin` of level 1
// holding `adminPasswordHash`, and the store folder. Never overwrites an existing Data.mdb.
// Throws LumoraError on failure.
void CreateLibrary(const QString& folder, const QString& adminPasswordHash);

// Creates a new library database file `file` (never over an existing file) with both tables,
// and lets `fill` write its first rows in the same transaction. The file is built under another
// name and appears at `file` only when complete; any failure leaves no file.
void CreateLibraryDatabase(const QString& file, const std::function<void(clsCurrentDb&)>& fill);

// True when `file` is a library file without its tables (empty, or left by a build that was cut
// off before the library was put in place by an older version).
bool IsUnfinishedLibrary(const QString& file);
// The message that reports such a file, with what to do.
QString UnfinishedLibraryMessage(const QString& file);

// True when `file` begins with the signature of a library file (an SQLite database).
bool IsLibraryFile(const QString& file);
// The message that refuses a file that is no library.
QString NotALibraryMessage(const QString& file);

// True when `file` begins with the signature of a Microsoft Access (Jet or ACE) database.
bool IsAccessDatabase(const QString& file);
// The message that refuses an Access library.
QString AccessLibraryRefusal(const QString& databaseFile);
