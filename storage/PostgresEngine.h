#pragma once

#include "DatabaseEngine.h"

// A library in a database of a PostgreSQL server, shared by every workstation that connects.
class PostgresEngine : public DatabaseEngine
{
public:
    // Connects as `account`, or as the location's own user when it names no role.
    explicit PostgresEngine(const ServerAccount& account) : m_account(account) {}

    // The message of a failed statement or connection on a server (failureMessage).
    static QString FailureMessage(const QSqlError& error);

    QString qtDriver() const override;
    bool open(QSqlDatabase& db, const QString& location, clsCurrentDb::Open mode, QString& error) override;
    bool reconnects() const override { return true; }
    bool connectionLost(QSqlDatabase& db) const override;
    QString engineText(const QSqlError& error) const override;
    QString failureMessage(const QSqlError& error) const override { return FailureMessage(error); }

    bool keepsPreparedStatements() const override { return false; }
    QString shownColumn(const QString& field) const override;
    qint64 insertRow(clsCurrentDb& db, const QString& statement, const QVariantList& params) const override;

    QString beginStatement() const override;
    QString stepLock(WriteScope scope) const override;
    bool locksItems() const override { return true; }
    QString itemKeyStatement(std::optional<bool> wait) const override;
    bool sendsTogether() const override { return true; }
    QString snapshotBegin() const override;
    void rowsCopiedWithKeys(clsCurrentDb& db, const QString& table) const override;

    void createSchema(clsCurrentDb& db) const override;
    StoreLayout storeLayout() const override { return StoreLayout::Server; }
    QString rolePrefix(clsCurrentDb& db) const override;
    bool hasServerAccounts() const override { return true; }
    // A server library is made with its trash, and the oldest layouts get it when opened.
    bool hasTrash() const override { return true; }
    // The server's own catalog keeps no code of the library's makers that runs with the program.
    QVector<SchemaObject> foreignSchemaObjects(QSqlDatabase&) const override { return {}; }

    QString likeCondition(const char* column) const override;
    QString exactFolderCondition() const override;
    // The server's trigram index serves the LIKE itself.
    bool hasNameIndexes(clsCurrentDb&) const override { return false; }
    QString shortPiecesCondition(int count) const override;

    QString nowSeconds() const override;
    QString claimSkipsLocked() const override;
    QString contentCondition(const QStringList& longWords, const QStringList& shortWords, int withText,
                             QVariantList& params) const override;
    void insertContentRow(clsCurrentDb& db, qint64 id, int state, const QVariant& text,
                          const QVariant& problem) const override;

private:
    ServerAccount m_account; // kept, in memory only, to connect again when the server went away
    bool m_locksRows = true;  // the session may lock the items' rows (FOR UPDATE), as found at open
    bool m_gramsIndex = false; // the index of the file names' characters and pairs, as found at open
};
