#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

#include "AppState.h"

class clsCurrentDb;

// A save refused by optimistic locking: another connection changed or deleted the row since it
// was read, and nothing was written.
class RowChangedError : public LumoraError
{
public:
    using LumoraError::LumoraError;
};

// A row set fetched whole from one query. Rows can be added, changed and deleted when the
// query reads all columns of one table with its key; saving a row that another connection
// changed since it was read fails (optimistic locking).
class Recordset
{
public:
    Recordset() = default;
    // `alive` is the connection's own token: a row set kept after its connection has gone
    // refuses to save instead of reaching for it.
    Recordset(std::weak_ptr<clsCurrentDb*> alive, QString table, QStringList columns, QVector<QVector<QVariant>> rows);

    bool isOpen() const { return m_open; }
    // For a statement that returns no rows: how many rows it changed.
    int RecordsAffected() const { return m_recordsAffected; }
    void setRecordsAffected(int count) { m_recordsAffected = count; }
    void Close();

    // Rows seen through the current filter.
    int RecordCount() const { return visible().size(); }
    bool isEOF() const { return visible().isEmpty() || m_pos >= m_visible.size(); }
    bool isBOF() const { return visible().isEmpty() || m_pos < 0; }
    void MoveFirst() { m_pos = 0; }
    void MoveNext();
    // The position among the visible rows, counted from 0.
    int position() const { return m_pos; }
    void setPosition(int pos);

    const QStringList& columns() const { return m_columns; }
    int columnIndex(const QString& name) const;
    // A column of the current row by name; throws when there is no current row or no such column.
    QVariant Fields(const QString& name) const;
    QVariant value(int visibleRow, const QString& name) const;
    // The same by column number (columnIndex); an invalid value for a column of -1.
    const QVariant& value(int visibleRow, int column) const;
    void setField(const QString& name, const QVariant& value);

    // Starts a new row; columns that are not set get the database's defaults when it is saved.
    void AddNew();
    // Saves the current row at once, in a write step of its connection.
    void Update();
    // Deletes the current row from its table at once, in a write step of its connection.
    void Delete();
    // Drops unsaved changes of the current row.
    void CancelUpdate();

    // Limits the rows seen to those whose `column` equals `value`, text compared without letter case.
    void setFilter(const QString& column, const QVariant& value);
    void clearFilter();
    // A second, unfiltered row set over the same rows.
    std::unique_ptr<Recordset> Clone() const;

private:
    struct Row
    {
        QVector<QVariant> original;
        QVector<QVariant> values;
        QVector<bool> changed; // empty while no column is changed: most rows are only read
        bool isNew = false;
        bool isChanged(int column) const { return column < changed.size() && changed.at(column); }
    };

    Row& current();
    const Row& current() const;
    void requireTable() const;
    void rebuildVisible();
    // The visible rows, seen afresh when a clone over the same rows has removed one.
    const QVector<int>& visible() const;
    void rowsRemoved();
    void reload(Row& row, qint64 id);
    clsCurrentDb& owner() const;

    std::weak_ptr<clsCurrentDb*> m_db;
    QString m_table;
    QStringList m_columns;
    std::shared_ptr<QVector<Row>> m_rows = std::make_shared<QVector<Row>>();
    // Counts the removals from m_rows, shared with the clones.
    std::shared_ptr<quint64> m_removals = std::make_shared<quint64>(0);
    mutable quint64 m_seenRemovals = 0;
    mutable QVector<int> m_visible;
    mutable int m_pos = 0;
    bool m_open = false;
    int m_recordsAffected = 0;
    QString m_filterColumn;
    QVariant m_filterValue;
};

using RecordsetPtr = std::unique_ptr<Recordset>;
