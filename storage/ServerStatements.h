#pragma once

#include <QByteArray>
#include <QHash>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <vector>

typedef struct pg_conn PGconn;

// A server statement with its parameters, written with the server's own placeholders ($1, $2 …).
struct ServerStatement
{
    QString sql;
    QVariantList params;
};

// What one statement gave: its rows (column names as the server gives them), or its failure.
struct ServerResult
{
    QSqlError error; // valid when the statement failed
    QStringList columns;
    QVector<QVector<QVariant>> rows;
    bool ok() const { return !error.isValid(); }
    // The first row's value of column `column`; an invalid QVariant when there is no row.
    QVariant first(int column = 0) const;
};

// The statements of one server connection, reached on its libpq handle: each statement with
// parameters is prepared once under a name of its own and executed by that name afterwards, and
// the statements of one call go to the server together (libpq's pipeline mode), so that a call
// costs one round trip however many statements it holds and whether or not they were prepared
// before.
//
// A statement prepared here is planned once, for values of any kind (a generic plan), which suits
// the import's look-ups by equality; a search whose plan depends on its pattern goes through the
// driver, whose statements the connection plans for their values.
//
// The names live on the server's side of the connection: forget() must be called whenever the connection is
// closed or made again, and the next call prepares anew.
class ServerStatements
{
public:
    // Runs `statements` in order in one round trip. The server stops at the first that fails:
    // the results end with that one's, whose error is set as the driver sets its own (the
    // SQLSTATE as native code), and the later statements did not run. A connection that breaks
    // fails the statement it was on. Statements without parameters are sent unprepared (BEGIN,
    // COMMIT, SAVEPOINT …).
    std::vector<ServerResult> run(PGconn* conn, const std::vector<ServerStatement>& statements);
    // Drops what is known of the connection's prepared statements.
    void forget() { m_names.clear(); }

private:
    QHash<QString, QByteArray> m_names; // statement text → its name on the server
    quint64 m_made = 0;                 // names are never used twice, even after forget()
};

// `text` folded as the server's lumora_fold folds it (FoldCase, which is the same function), to
// be bound in its place: the server then need not run its fold for each value. A null text is
// NULL, as lumora_fold gives for it.
QVariant FoldedOrNull(const QString& text);

// The libpq handle of an open QPSQL connection; nullptr when there is none.
PGconn* ServerHandle(const class QSqlDatabase& db);
