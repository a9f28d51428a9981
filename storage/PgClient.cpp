/*
 * Fills a table of libpq function pointers by symbol name, through LateFunctions, and hands
 * callers a reference to that table for their libpq calls.
 */
#include "PgClient.h"

#include "LateLibrary.h"

namespace {
// A field added to PgClientFunctions needs its own line here, or it gets no address from this
// function. The field's type comes from libpq's header, but the compiler cannot check that the
// quoted name belongs to the same function.
void resolveAll(LateLibrary& library, PgClientFunctions& pq)
{
    library.resolve("PQencryptPasswordConn", pq.encryptPasswordConn);
    library.resolve("PQerrorMessage", pq.errorMessage);
    library.resolve("PQfreemem", pq.freemem);
    library.resolve("PQconnectdb", pq.connectdb);
    library.resolve("PQconnectionNeedsPassword", pq.connectionNeedsPassword);
    library.resolve("PQconnectionUsedPassword", pq.connectionUsedPassword);
    library.resolve("PQfinish", pq.finish);
    library.resolve("PQclear", pq.clear);
    library.resolve("PQenterPipelineMode", pq.enterPipelineMode);
    library.resolve("PQexitPipelineMode", pq.exitPipelineMode);
    library.resolve("PQfname", pq.fname);
    library.resolve("PQftype", pq.ftype);
    library.resolve("PQgetResult", pq.getResult);
    library.resolve("PQgetisnull", pq.getisnull);
    library.resolve("PQgetlength", pq.getlength);
    library.resolve("PQgetvalue", pq.getvalue);
    library.resolve("PQnfields", pq.nfields);
    library.resolve("PQntuples", pq.ntuples);
    library.resolve("PQpipelineSync", pq.pipelineSync);
    library.resolve("PQresultErrorField", pq.resultErrorField);
    library.resolve("PQresultErrorMessage", pq.resultErrorMessage);
    library.resolve("PQresultStatus", pq.resultStatus);
    library.resolve("PQsendPrepare", pq.sendPrepare);
    library.resolve("PQsendQueryParams", pq.sendQueryParams);
    library.resolve("PQsendQueryPrepared", pq.sendQueryPrepared);
    library.resolve("PQstatus", pq.status);
}
} // namespace

const PgClientFunctions& PgClient()
{
    // The name carries the library's ABI number, 5, as runtime installations provide it; a bare
    // libpq.so usually comes only with the development files.
    return LateFunctions<PgClientFunctions>("libpq.so.5", resolveAll, "无法载入 PostgreSQL 的客户端库: %1");
}
