/*
 * Keeps the rows of one query in memory and writes edits back one row at a time. The rows sit in a
 * vector shared with clones, while each row set has its own filter, position and list of visible
 * indices into that vector. Row reads go through visible(), which rebuilds the indices when the
 * shared removal counter shows that a clone took a row out. setField changes memory alone; Update,
 * and Delete of a saved row, run SQL in a WriteTransaction and throw when the connection's token
 * has expired.
 */
#include "Recordset.h"

#include "SqliteText.h"
#include "AppState.h"
#include "clsCurrentDb.h"

namespace {
const QString kKey = QStringLiteral("ID");

// Null matches only null. Once either side is text, both are compared as folded text, so the
// number 5 matches "5".
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return FoldCase(a.toString()) == FoldCase(b.toString());
    return a == b;
}

QString rowGoneMessage()
{
    return QStringLiteral("该记录在读取后已被其他用户修改或删除,本次更改未能保存。");
}
} // namespace

Recordset::Recordset(std::weak_ptr<clsCurrentDb*> alive, QString table, QStringList columns,
                     QVector<QVector<QVariant>> rows)
    : m_db(std::move(alive)), m_table(std::move(table)), m_columns(std::move(columns)), m_open(true)
{
    m_rows->reserve(rows.size());
    for (auto& values : rows) {
        Row row;
        // Copied before the next line moves `values` away. QVector shares its data, so the second
        // copy costs little until setField changes a value.
        row.original = values;
        row.values = std::move(values);
        m_rows->push_back(std::move(row));
    }
    rebuildVisible();
}

// Takes fresh containers instead of clearing the shared ones, so clones keep their rows.
void Recordset::Close()
{
    m_open = false;
    m_rows = std::make_shared<QVector<Row>>();
    m_removals = std::make_shared<quint64>(0);
    m_seenRemovals = 0;
    m_visible.clear();
    m_pos = 0;
}

// Stops one past the last row: with 3 rows the position runs 0, 1, 2, 3 and stays at 3, which is
// EOF.
void Recordset::MoveNext()
{
    if (m_pos < visible().size())
        ++m_pos;
}

// -1 is BOF and the row count is EOF; other values are clamped, so 9 among 4 rows gives 4.
void Recordset::setPosition(int pos)
{
    m_pos = qBound(-1, pos, int(visible().size()));
}

int Recordset::columnIndex(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// isEOF() refreshes m_visible before it is indexed here. The reference points into the shared
// vector and holds only until a row is added or removed.
Recordset::Row& Recordset::current()
{
    if (isEOF() || isBOF())
        throw LumoraError(QStringLiteral("没有当前记录。"));
    return (*m_rows)[m_visible.at(m_pos)];
}

const Recordset::Row& Recordset::current() const
{
    return const_cast<Recordset*>(this)->current();
}

QVariant Recordset::Fields(const QString& name) const
{
    const int c = columnIndex(name);
    if (c < 0)
        throw LumoraError(QStringLiteral("集合中找不到项目: %1").arg(name));
    return current().values.at(c);
}

// Unlike Fields, an unknown column or row gives an invalid value instead of throwing, and the
// current position plays no part.
QVariant Recordset::value(int visibleRow, const QString& name) const
{
    const int c = columnIndex(name);
    if (c < 0 || visibleRow < 0 || visibleRow >= visible().size())
        return {};
    return m_rows->at(m_visible.at(visibleRow)).values.at(c);
}

const QVariant& Recordset::value(int visibleRow, int column) const
{
    static const QVariant none;
    if (column < 0 || column >= m_columns.size() || visibleRow < 0 || visibleRow >= visible().size())
        return none;
    return m_rows->at(m_visible.at(visibleRow)).values.at(column);
}

void Recordset::setField(const QString& name, const QVariant& value)
{
    const int c = columnIndex(name);
    if (c < 0)
        throw LumoraError(QStringLiteral("集合中找不到项目: %1").arg(name));
    Row& row = current();
    row.values[c] = value;
    // The flags are made at the first change. A column counts as changed even if set to its old
    // value, so Update still writes it.
    if (row.changed.isEmpty())
        row.changed = QVector<bool>(m_columns.size(), false);
    row.changed[c] = true;
}

void Recordset::requireTable() const
{
    if (m_table.isEmpty() || columnIndex(kKey) < 0)
        throw LumoraError(QStringLiteral("此记录集不可更新。"));
}

void Recordset::AddNew()
{
    requireTable();
    // Catches up with removals made by clones first; otherwise the new index would be appended to
    // an outdated list.
    visible();
    Row row;
    row.original = QVector<QVariant>(m_columns.size());
    row.values = row.original;
    row.isNew = true;
    m_rows->push_back(std::move(row));
    // The new row is visible even when it does not match the filter, until the next rebuild.
    m_visible.push_back(m_rows->size() - 1);
    m_pos = m_visible.size() - 1;
}

// A row that was never saved is dropped altogether, and the position returns to the first visible
// row.
void Recordset::CancelUpdate()
{
    Row& row = current();
    if (row.isNew) {
        m_rows->removeAt(m_visible.at(m_pos));
        rowsRemoved();
        return;
    }
    row.values = row.original;
    row.changed.clear();
}

clsCurrentDb& Recordset::owner() const
{
    const std::shared_ptr<clsCurrentDb*> db = m_db.lock();
    if (!db || !*db)
        throw LumoraError(QStringLiteral("资料库连接没有打开。"));
    return **db;
}

// Selects m_columns in their own order, so result column i belongs to row value i. If the row is
// not found, the values already set stay.
void Recordset::reload(Row& row, qint64 id)
{
    RecordsetPtr fresh = owner().OpenRecordset(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(m_columns.join(QLatin1Char(',')), m_table, kKey),
        adOpenKeyset, adLockOptimistic, {id});
    if (fresh->RecordCount() > 0)
        for (int i = 0; i < m_columns.size(); ++i)
            row.values[i] = fresh->value(0, i);
    row.original = row.values;
    row.changed.clear();
    row.isNew = false;
}

void Recordset::Update()
{
    requireTable();
    Row& row = current();
    const int key = columnIndex(kKey);
    clsCurrentDb& db = owner();
    if (row.isNew) {
        QStringList names, marks;
        QVariantList values;
        for (int i = 0; i < m_columns.size(); ++i) {
            if (i == key || !row.isChanged(i))
                continue;
            names << m_columns.at(i);
            marks << QStringLiteral("?");
            values << row.values.at(i);
        }
        // An INSERT with an empty column list is not valid SQL, so a row with nothing set takes
        // DEFAULT VALUES.
        const QString sql = names.isEmpty()
                                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_table)
                                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(m_table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        qint64 id = -1;
        {
            WriteTransaction step(db);
            id = db.InsertRow(sql, values);
            step.commit();
        }
        // Read back after the commit to pick up the new key and the database's defaults.
        reload(row, id);
        return;
    }

    QStringList sets, conditions;
    QVariantList params, conditionValues;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (i != key && row.isChanged(i)) {
            sets << m_columns.at(i) + QStringLiteral(" = ?");
            params << row.values.at(i);
        }
        // Every column must still hold what was read: otherwise another connection changed the row.
        if (i != key) {
            conditions << m_columns.at(i) + QStringLiteral(" IS NOT DISTINCT FROM ?");
            conditionValues << row.original.at(i);
        }
    }
    if (sets.isEmpty())
        return;
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ? AND %4")
                            .arg(m_table, sets.join(QStringLiteral(", ")), kKey,
                                 conditions.join(QStringLiteral(" AND ")));
    // Parameters must follow the order of the marks: set values, key, then the values read. One
    // change in a table with ID and three other columns gives 1 + 1 + 3 = 5.
    params << row.values.at(key);
    params += conditionValues;
    WriteTransaction step(db);
    // Thrown before the commit: the step is rolled back with it.
    if (db.OpenRecordset(sql, adOpenKeyset, adLockOptimistic, params)->RecordsAffected() != 1)
        throw RowChangedError(rowGoneMessage());
    step.commit();
    row.original = row.values;
    row.changed.clear();
}

// Matches by key alone, without comparing the other columns as Update does. A new row is only
// taken out of memory.
void Recordset::Delete()
{
    requireTable();
    Row& row = current();
    if (!row.isNew) {
        clsCurrentDb& db = owner();
        WriteTransaction step(db);
        if (db.OpenRecordset(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(m_table, kKey), adOpenKeyset,
                             adLockOptimistic, {row.original.at(columnIndex(kKey))})
                ->RecordsAffected() != 1)
            throw RowChangedError(rowGoneMessage());
        step.commit();
    }
    m_rows->removeAt(m_visible.at(m_pos));
    rowsRemoved();
}

// An unknown column filters nothing: all rows are shown. The position goes back to the first row.
void Recordset::setFilter(const QString& column, const QVariant& value)
{
    m_filterColumn = column;
    m_filterValue = value;
    rebuildVisible();
}

void Recordset::clearFilter()
{
    m_filterColumn.clear();
    m_filterValue = QVariant();
    rebuildVisible();
}

void Recordset::rowsRemoved()
{
    // Clones compare this shared count with the one they last saw.
    ++*m_removals;
    rebuildVisible();
}

const QVector<int>& Recordset::visible() const
{
    if (m_seenRemovals != *m_removals) {
        // A clone removed a row: the indices held here may point past the rows or at others.
        const int pos = m_pos;
        const_cast<Recordset*>(this)->rebuildVisible();
        // Keeps the position's number, not its row: at 3 of 4 rows, a removal leaves 3, now EOF.
        m_pos = qBound(0, pos, int(m_visible.size()));
    }
    return m_visible;
}

void Recordset::rebuildVisible()
{
    m_seenRemovals = *m_removals;
    m_visible.clear();
    const int c = m_filterColumn.isEmpty() ? -1 : columnIndex(m_filterColumn);
    for (int i = 0; i < m_rows->size(); ++i)
        if (c < 0 || sameValue(m_rows->at(i).values.at(c), m_filterValue))
            m_visible.push_back(i);
    m_pos = 0;
}

// Edited values show in both row sets at once, but a row added by one appears in the other only
// after its next rebuild.
std::unique_ptr<Recordset> Recordset::Clone() const
{
    auto clone = std::make_unique<Recordset>(*this);
    clone->m_filterColumn.clear();
    clone->m_filterValue = QVariant();
    clone->rebuildVisible();
    return clone;
}
