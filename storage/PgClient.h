#pragma once

#include <libpq-fe.h>

// The functions of libpq that Lumora calls itself, beside the server driver. The library is opened
// at the first need instead of being linked: linking it would load its whole chain (Kerberos, LDAP,
// GnuTLS and more) at every start of every program, while only a server connection needs it, and
// that connection's driver has loaded it already.
struct PgClientFunctions
{
    decltype(&PQencryptPasswordConn) encryptPasswordConn;
    decltype(&PQerrorMessage) errorMessage;
    decltype(&PQfreemem) freemem;
    // A login checked before the driver connects (ServerLibrary.cpp).
    decltype(&PQconnectdb) connectdb;
    decltype(&PQconnectionNeedsPassword) connectionNeedsPassword;
    decltype(&PQconnectionUsedPassword) connectionUsedPassword;
    decltype(&PQfinish) finish;
    // The statements of ServerStatements, on the driver's own connection.
    decltype(&PQclear) clear;
    decltype(&PQenterPipelineMode) enterPipelineMode;
    decltype(&PQexitPipelineMode) exitPipelineMode;
    decltype(&PQfname) fname;
    decltype(&PQftype) ftype;
    decltype(&PQgetResult) getResult;
    decltype(&PQgetisnull) getisnull;
    decltype(&PQgetlength) getlength;
    decltype(&PQgetvalue) getvalue;
    decltype(&PQnfields) nfields;
    decltype(&PQntuples) ntuples;
    decltype(&PQpipelineSync) pipelineSync;
    decltype(&PQresultErrorField) resultErrorField;
    decltype(&PQresultErrorMessage) resultErrorMessage;
    decltype(&PQresultStatus) resultStatus;
    decltype(&PQsendPrepare) sendPrepare;
    decltype(&PQsendQueryParams) sendQueryParams;
    decltype(&PQsendQueryPrepared) sendQueryPrepared;
    decltype(&PQstatus) status;
};

// libpq's functions; throws a LumoraError naming the loader's reason when it cannot be opened.
const PgClientFunctions& PgClient();
