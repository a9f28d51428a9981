#include "PgClient.h"

#include "LateLibrary.h"

namespace {
void resolveAll(LateLibrary& library, PgClientFunctions& pq)
{
    library.resolve("PQencryptPasswordConn", pq.encryptPasswordConn);
    library.resolve("PQerrorMessage", pq.errorMessage);
    library.resolve("PQfreemem", pq.freemem);
}
} // namespace

const PgClientFunctions& PgClient()
{
    return LateFunctions<PgClientFunctions>("libpq.so.5", resolveAll, "无法载入 PostgreSQL 的客户端库: %1");
}
