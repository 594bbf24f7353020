/*
 * Foreign-data wrappers, servers, user mappings and foreign tables read into
 * plain records for the planner, the executor, the definition commands and
 * wrapper modules. Every lookup needs a transaction; results are palloc'd in
 * the caller's current memory context.
 */
#pragma once

#include "c.h"

#include "nodes/list.h"

struct FunctionCallInfoData;
struct SetResultInfo;

/* A wrapper: options are DefElems with string values (name and text). */
struct ForeignDataWrapper {
    Oid fdwid;
    Oid owner;
    char *fdwname;
    Oid fdwhandler;   /* 0 for none */
    Oid fdwvalidator; /* 0 for none */
    List *options;
};

struct ForeignServer {
    Oid serverid;
    Oid fdwid;
    Oid owner;
    char *servername;
    char *servertype; /* null when not set */
    char *serverversion;
    List *options;
};

/* userid is the role asked for, also when the PUBLIC mapping was found. */
struct UserMapping {
    Oid userid;
    Oid serverid;
    List *options;
};

struct ForeignTable {
    Oid relid;
    Oid serverid;
    List *options;
};

/* The records by OID; a missing row is an internal error. */
ForeignDataWrapper *GetForeignDataWrapper(Oid fdwid);
ForeignServer *GetForeignServer(Oid serverid);
ForeignTable *GetForeignTable(Oid relid);
/* By name, through the OID lookups below; null when missing and missing_ok. */
ForeignDataWrapper *GetForeignDataWrapperByName(const char *name, bool missing_ok);
ForeignServer *GetForeignServerByName(const char *name, bool missing_ok);
/* The role's own mapping for the server, else the PUBLIC one, else 42704. */
UserMapping *GetUserMapping(Oid userid, Oid serverid);
/* The column's options (empty when none); a missing column is an internal error. */
List *GetForeignColumnOptions(Oid relid, int16 attnum);

/* The OID of the wrapper of that name; 42704 when there is none, unless missing_ok (then 0). */
Oid get_foreign_data_wrapper_oid(const char *fdwname, bool missing_ok);
/* The OID of the server of that name; 42704 when there is none, unless missing_ok (then 0). */
Oid get_foreign_server_oid(const char *servername, bool missing_ok);

/* Whether option is a connection option allowed in the catalog context. */
bool is_conninfo_option(const char *option, Oid context);
