#include "PgClient.h"

#include "LateLibrary.h"
#include "LumoraError.h"

namespace {
struct Loaded
{
    PgClientFunctions functions{};
    QString error;
};

Loaded load()
{
    LateLibrary library("libpq.so.5");
    Loaded loaded;
    library.resolve("PQencryptPasswordConn", loaded.functions.encryptPasswordConn);
    library.resolve("PQerrorMessage", loaded.functions.errorMessage);
    library.resolve("PQfreemem", loaded.functions.freemem);
    loaded.error = library.error();
    return loaded;
}
} // namespace

const PgClientFunctions& PgClient()
{
    static const Loaded loaded = load();
    if (!loaded.error.isEmpty())
        throw LumoraError(QStringLiteral("无法载入 PostgreSQL 的客户端库: %1").arg(loaded.error));
    return loaded.functions;
}
