#include "DatabaseEngine.h"

#include "PostgresEngine.h"
#include "ServerLibrary.h"
#include "SqliteEngine.h"

std::unique_ptr<DatabaseEngine> DatabaseEngine::ForLocation(const QString& location)
{
    if (IsServerLocation(location))
        return std::make_unique<PostgresEngine>();
    return std::make_unique<SqliteEngine>();
}

QString DatabaseEngine::itemKeyStatement(std::optional<bool>) const
{
    return {};
}
