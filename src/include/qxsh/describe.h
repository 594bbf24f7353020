/*
 * The describe commands: catalog queries built for the connected server's
 * version, sent with QXSHexec and printed with the print unit. Name
 * patterns become regular-expression conditions (processSQLNamePattern);
 * every value put into a query is quoted as a literal or an identifier.
 * Each returns true on success, also when it only said the server is too old.
 */
#pragma once

#include "libzq/zqexpbuffer.h"

bool describeTableDetails(const char *pattern, bool verbose, bool showSystem);
bool describeOneTableDetails(const char *schemaname, const char *relationname, const char *oid, bool verbose);
/* Kinds are the letters t, i, v, s, E (several may be combined); none of them lists t, v, s and E. */
bool listTables(const char *tabtypes, const char *pattern, bool verbose, bool showSystem);
bool listSchemas(const char *pattern, bool verbose, bool showSystem);
bool listAllDbs(bool verbose);
bool describeRoles(const char *pattern, bool verbose);
/* functypes: the letters after "df" (a, n, t, w, S, +). */
bool describeFunctions(const char *functypes, const char *pattern, bool verbose, bool showSystem);
bool describeAggregates(const char *pattern, bool verbose, bool showSystem);
bool describeTypes(const char *pattern, bool verbose, bool showSystem);
bool describeOperators(const char *pattern, bool showSystem);
bool permissionsList(const char *pattern);
bool describeTablespaces(const char *pattern, bool verbose);
bool listLanguages(const char *pattern, bool verbose, bool showSystem);
bool listDomains(const char *pattern, bool verbose, bool showSystem);
bool listExtensions(const char *pattern);
bool listExtensionContents(const char *pattern);
bool listConversions(const char *pattern, bool verbose, bool showSystem);
bool listCasts(const char *pattern, bool verbose);
bool listCollations(const char *pattern, bool verbose, bool showSystem);
bool listDefaultACLs(const char *pattern);
bool objectDescription(const char *pattern, bool showSystem);
/* pattern2 (a database pattern) may be given only with pattern (a role pattern). */
bool listDbRoleSettings(const char *pattern, const char *pattern2);
bool listForeignDataWrappers(const char *pattern, bool verbose);
bool listForeignServers(const char *pattern, bool verbose);
bool listUserMappings(const char *pattern, bool verbose);
bool listForeignTables(const char *pattern, bool verbose);
bool listTSParsers(const char *pattern, bool verbose);
bool listTSDictionaries(const char *pattern, bool verbose);
bool listTSTemplates(const char *pattern, bool verbose);
bool listTSConfigs(const char *pattern, bool verbose);
/* Appends a privileges column over the given column expression. */
void printACLColumn(ZQExpBuffer buf, const char *colname);
