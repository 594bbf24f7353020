/*
 * CREATE DATABASE, DROP DATABASE and their relatives, with the WAL records
 * that let replay repeat their file-system changes.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"
#include "nodes/parsenodes.h"
#include "storage/lock.h"

struct XLogRecordHeader;

/* Database records (resource manager 4): the kind is in the high bits of the info byte. */
inline constexpr uint8 XLOG_DBASE_CREATE = 0x00;
inline constexpr uint8 XLOG_DBASE_DROP = 0x10;

/* The file that marks a copied database directory as not yet committed; it holds the xid as text. */
inline constexpr const char DATABASE_CREATION_MARK[] = "qx_uncommitted_copy";

/* A directory copied from the source database's into the database's. */
struct xl_dbase_create_rec {
    Oid db_id;
    Oid tablespace_id;
    Oid src_db_id;
    Oid src_tablespace_id;
};

/* A database directory removed. */
struct xl_dbase_drop_rec {
    Oid db_id;
    Oid tablespace_id;
};

/* CREATE DATABASE: a copy of a template database, file by file. Outside transaction blocks only. */
void dbadd(const DbaddStmt *stmt);
/* ALTER DATABASE ... SET / RESET: stores or removes a setting for every session of the database. Owner only. */
void AlterDatabaseSet(AlterDatabaseSetStmt *stmt);
/* ALTER DATABASE ... RENAME TO: owner with the create-database right; neither the current nor a busy database. */
void RenameDatabase(const char *oldname, const char *newname);
/* ALTER DATABASE ... OWNER TO; nothing is checked or written when it already owns it. */
void AlterDatabaseOwner(const char *dbname, Oid newOwnerId);
/* ALTER DATABASE with CONNECTION LIMIT or SET TABLESPACE (the latter outside transaction blocks only). */
void AlterDatabase(AlterDatabaseStmt *stmt, bool isTopLevel);
/*
 * ALTER DATABASE ... SET TABLESPACE: copies the database's default
 * directory into the tablespace and commits the catalog change, then, in a
 * new transaction, removes the old directory. The caller's transaction is
 * committed on the way.
 */
void movedb(const char *dbname, const char *tblspcname);
/* DROP DATABASE; missing_ok turns a missing database into a NOTICE. Outside transaction blocks only. */
void dbdrop(const char *dbname, bool missing_ok);

/*
 * Looks a database up by name and locks it in lockmode (none: NoLock),
 * retrying when it was renamed or dropped meanwhile; fills the non-null
 * destinations (collate and ctype palloc'd) and returns whether it exists.
 * The lock stays.
 */
bool get_db_info(const char *name, LockMode lockmode, Oid *dbIdP, Oid *ownerIdP, int *encodingP,
                 bool *dbIsTemplateP, bool *dbAllowConnP, Oid *dbLastSysOidP, TransactionId *dbFrozenXidP,
                 Oid *dbTablespace, char **dbCollate, char **dbCtype);
/* Superusers, and roles with roldbadd. */
bool have_dbadd_privilege();
/* 22023 when the locales need another encoding than encoding. */
void check_encoding_locale_matches(int encoding, const char *collate, const char *ctype);
/* Whether any tablespace already has something at the path of that database OID. */
bool check_db_file_conflict(Oid db_id);
/* Removes every directory of the database, logging each removal. */
void remove_dbtablespaces(Oid db_id);
/* The detail line of the busy-database errors; returns 0 for use inside ereport. */
int errdetail_busy_db(int notherbackends, int npreparedxacts);

/* The name of the database dbid (palloc'd), or null when there is none. */
char *get_database_name(Oid dbid);
/* The OID of the database of that name; 3D000 when there is none, unless missing_ok (then 0). */
Oid get_database_oid(const char *dbname, bool missing_ok);

/* Replay of one Database record (resource manager 4), given the position past its end. */
void dbase_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Replay of a commit: the marks replay wrote for the transaction's copies go. */
void dbase_redo_commit(TransactionId xid, int nsubxacts, const TransactionId *subxids);
/*
 * End of recovery: a database directory whose copying transaction did not
 * commit is removed, the mark of one that did is.
 */
void dbase_xlog_cleanup();
/* Appends a one-line description of a Database record to buf. */
void dbase_desc(StringInfo buf, uint8 xl_info, char *rec);
