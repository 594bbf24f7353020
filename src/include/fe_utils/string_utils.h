/*
 * Quoting and name-pattern helpers of the client programs (the dump
 * programs, the terminal and the maintenance clients): identifiers and
 * literals put into catalog queries, and shell-style name patterns turned
 * into anchored regular-expression conditions.
 */
#pragma once

#include "libzq/libzq-fe.h"
#include "libzq/zqexpbuffer.h"

/*
 * The identifier as it must appear in SQL: double-quoted (inner quotes
 * doubled) unless it is lower-case letters, digits and underscores not
 * starting with a digit and no keyword. The result lives in a buffer of this
 * module and is valid until the next call.
 */
const char *fmtId(const char *identifier);

/* Set by --quote-all-identifiers: fmtId quotes every identifier. */
extern bool quote_all_identifiers;

/* Appends text as a quoted SQL literal under the connection's escaping rules. */
void appendStringLiteralConn(ZQExpBuffer buf, const char *str, ZQconn *conn);

/* major*10000 + minor*100 + revision of a "%d.%d.%d" text; -1 with fewer than two numbers. */
int parse_version(const char *versionString);

/*
 * Appends the conditions a name pattern stands for to a catalog query (see
 * the header comment). have_where tells whether the query already has its
 * WHERE clause; force_escape makes regular-expression characters outside
 * double quotes literal, the wildcards * and ? included (operator names). schemavar, altnamevar and visibilityrule may be
 * null. True when at least one condition was appended.
 */
bool processSQLNamePattern(ZQconn *conn, ZQExpBuffer buf, const char *pattern, bool have_where, bool force_escape,
                           const char *schemavar, const char *namevar, const char *altnamevar,
                           const char *visibilityrule);
