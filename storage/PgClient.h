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
};

// libpq's functions; throws a LumoraError naming the loader's reason when it cannot be opened.
const PgClientFunctions& PgClient();
