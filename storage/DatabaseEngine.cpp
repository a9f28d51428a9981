/*
 * Picks PostgreSQL or SQLite by the form of a library's location, and gives the default, empty
 * statement for an item's key.
 */
#include "DatabaseEngine.h"

#include "PostgresEngine.h"
#include "ServerLibrary.h"
#include "SqliteEngine.h"

std::unique_ptr<DatabaseEngine> DatabaseEngine::ForLocation(const QString& location, const ServerAccount& account)
{
    if (IsServerLocation(location))
        return std::make_unique<PostgresEngine>(account);
    return std::make_unique<SqliteEngine>();
}

QString DatabaseEngine::itemKeyStatement(std::optional<bool>) const
{
    return {};
}
