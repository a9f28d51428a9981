#pragma once

#include "DatabaseEngine.h"

#include <optional>

// A library in a database file of its own (SQLite), on a local disk or a shared folder.
class SqliteEngine : public DatabaseEngine
{
public:
    // The message of a failed statement on a library file (failureMessage).
    static QString FailureMessage(const QSqlError& error);

    QString qtDriver() const override;
    bool open(QSqlDatabase& db, const QString& location, clsCurrentDb::Open mode, QString& error) override;
    bool reconnects() const override { return false; }
    bool connectionLost(QSqlDatabase&) const override { return false; }
    QString engineText(const QSqlError& error) const override { return error.text(); }
    QString failureMessage(const QSqlError& error) const override { return FailureMessage(error); }

    bool keepsPreparedStatements() const override { return true; }
    qint64 insertRow(clsCurrentDb& db, const QString& statement, const QVariantList& params) const override;

    QString beginStatement() const override;
    QString stepLock(WriteScope) const override { return {}; }
    bool locksItems() const override { return false; }
    QString snapshotBegin() const override;
    void rowsCopiedWithKeys(clsCurrentDb&, const QString&) const override {}

    void createSchema(clsCurrentDb& db) const override;
    StoreLayout storeLayout() const override { return StoreLayout::File; }
    QString rolePrefix(clsCurrentDb&) const override { return {}; }
    bool hasTrash() const override { return m_hasTrash; }
    QVector<SchemaObject> foreignSchemaObjects(QSqlDatabase& db) const override;

    QString likeCondition(const char* column) const override;
    QString exactFolderCondition() const override { return {}; }
    bool hasNameIndexes(clsCurrentDb& db) const override;
    bool hasFoldedNameIndex(clsCurrentDb& db) const override;
    QString shortPiecesCondition(int) const override { return {}; }

    QString nowSeconds() const override;
    QString claimSkipsLocked() const override { return {}; }
    QString contentCondition(const QStringList& longWords, const QStringList& shortWords, int withText,
                             QVariantList& params) const override;
    void insertContentRow(clsCurrentDb& db, qint64 id, int state, const QVariant& text,
                          const QVariant& problem) const override;

private:
    bool m_hasTrash = true;
    // Learned at the first duplicate check after an open: it asks once per connection, not once
    // per imported file. Only an upgrade makes the index, and upgrades run at the open.
    mutable std::optional<bool> m_foldedNameIndex;
};
