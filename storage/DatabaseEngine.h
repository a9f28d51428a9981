#pragma once

#include "LibrarySchema.h"
#include "LibraryStore.h"
#include "clsCurrentDb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <optional>
#include <QVariant>

#include <memory>

// What differs between the engines a library can live on: a library file (SQLite) or a database
// server (PostgreSQL). Each connection owns one, chosen by its location when it is made; the
// code that uses a library asks it instead of asking which engine it is.
class DatabaseEngine
{
public:
    // The engine of the library at `location`.
    // `account`: on a server library whose levels are the server's, the account that logs in (no
    // role: the location's own user).
    static std::unique_ptr<DatabaseEngine> ForLocation(const QString& location, const ServerAccount& account = {});
    virtual ~DatabaseEngine() = default;

    // ---- the connection -------------------------------------------------------------------

    // The Qt driver of the connection.
    virtual QString qtDriver() const = 0;
    // Opens `db` on `location`: checks the library, refuses one of a newer layout untouched and
    // brings an older one up to date. Gives false with `error` set when it is not to be used.
    virtual bool open(QSqlDatabase& db, const QString& location, clsCurrentDb::Open mode, QString& error) = 0;
    // True when a lost connection is made again by the next statement outside a step.
    virtual bool reconnects() const = 0;
    // After a failed statement: true when the connection itself is gone.
    virtual bool connectionLost(QSqlDatabase& db) const = 0;
    // The engine's own text of a failure.
    virtual QString engineText(const QSqlError& error) const = 0;
    // The message of a failed statement or connection: a sentence of ours where the failure is
    // one the user can act on (a lock waited for too long, a full disk, a server that went away,
    // a refused login), then the engine's own text; otherwise the engine's text alone.
    virtual QString failureMessage(const QSqlError& error) const = 0;

    // ---- statements -----------------------------------------------------------------------

    // True when a statement is prepared once per connection and kept; otherwise each run
    // prepares its own, and one without parameters runs as it is.
    virtual bool keepsPreparedStatements() const = 0;
    // The name a result column is shown by; empty for the engine's own helper columns, which
    // callers never see.
    virtual QString shownColumn(const QString& field) const { return field; }
    // Runs an INSERT of one row and gives the new row's ID.
    virtual qint64 insertRow(clsCurrentDb& db, const QString& statement, const QVariantList& params) const = 0;

    // ---- write steps ----------------------------------------------------------------------

    // The statement that begins a write step.
    virtual QString beginStatement() const = 0;
    // The lock a step of `scope` takes right after its begin; empty when the begin is the lock.
    virtual QString stepLock(WriteScope scope) const = 0;
    // True when items are locked one by one inside an Items step (lockItem).
    virtual bool locksItems() const = 0;
    // The statement that takes the key of an item ($1..$3: the folded user, folder and file name),
    // waiting for it or only trying, and keeps the answer in the transaction's setting
    // lumora.item_key ('true' or 'false') for the statements sent behind it; without `wait`, it
    // only sets that setting to 'true' (a Library step holds every key). Only where locksItems().
    virtual QString itemKeyStatement(std::optional<bool> wait) const;
    // True when statements go on the connection's own handle (ServerStatements): several in one
    // round trip, each prepared once per connection; the driver's transaction calls are not used.
    virtual bool sendsTogether() const { return false; }
    // Begins the read of a whole library in one snapshot (the copy).
    virtual QString snapshotBegin() const = 0;
    // After rows were copied into `table` with their keys: the key generator is moved past them.
    virtual void rowsCopiedWithKeys(clsCurrentDb& db, const QString& table) const = 0;

    // ---- the layout and what it holds ------------------------------------------------------

    // Makes every table, index and function of a new library on `db`, inside its transaction,
    // at the newest layout. Throws LumoraError.
    virtual void createSchema(clsCurrentDb& db) const = 0;

    // How the store keeps the files of this library.
    virtual StoreLayout storeLayout() const = 0;
    // The prefix of the server roles of the library's levels; empty where the program alone keeps them.
    // True when the accounts may be the server's own login roles (ServerRoles.h), which the
    // server checks at login.
    virtual bool hasServerAccounts() const { return false; }
    virtual QString rolePrefix(clsCurrentDb& db) const = 0;
    // True when the library has its trash, as learned at open.
    virtual bool hasTrash() const = 0;
    // The objects of the schema on `db` that the program does not make (LibrarySchema.h).
    virtual QVector<SchemaObject> foreignSchemaObjects(QSqlDatabase& db) const = 0;

    // ---- searches -------------------------------------------------------------------------

    // "column LIKE ?" ignoring letter case, for one bound pattern.
    virtual QString likeCondition(const char* column) const = 0;
    // The condition that a folder path (bound once) equals FolderName, letter case ignored,
    // through an index; empty when the engine has none and the LIKE serves.
    virtual QString exactFolderCondition() const = 0;
    // True when the library file's own name indexes (trigrams, characters and pairs) exist.
    virtual bool hasNameIndexes(clsCurrentDb& db) const = 0;
    // True when the library file's folded names have an index of their own, which an equality of
    // lumora_fold(FileName) uses.
    virtual bool hasFoldedNameIndex(clsCurrentDb&) const { return false; }
    // The condition that the file name holds each of `count` short pieces (bound one each)
    // through an index; empty when there is none.
    virtual QString shortPiecesCondition(int count) const = 0;

    // ---- the content index ----------------------------------------------------------------

    // The engine's clock, in seconds since 1970.
    virtual QString nowSeconds() const = 0;
    // What a claim's read of candidates adds so that rows another indexer is claiming are passed over.
    virtual QString claimSkipsLocked() const = 0;
    // The condition on tblAttachment.ID that the folded words ask of the items' text, with the
    // parameters it binds; `withText` is the state of a row that holds a text.
    virtual QString contentCondition(const QStringList& longWords, const QStringList& shortWords, int withText,
                                     QVariantList& params) const = 0;
    // Writes the indexer's result row of an item.
    virtual void insertContentRow(clsCurrentDb& db, qint64 id, int state, const QVariant& text,
                                  const QVariant& problem) const = 0;
};
