/*
 * Foreign-data wrappers and foreign servers.
 */
#pragma once

#include "c.h"

/* The OID of the wrapper of that name; 42704 when there is none, unless missing_ok (then 0). */
Oid get_foreign_data_wrapper_oid(const char *fdwname, bool missing_ok);
/* The OID of the server of that name; 42704 when there is none, unless missing_ok (then 0). */
Oid get_foreign_server_oid(const char *servername, bool missing_ok);
