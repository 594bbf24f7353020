/*
 * Tablespaces: the session settings that choose them and the WAL records
 * that let replay repeat CREATE and DROP TABLESPACE.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

struct XLogRecordHeader;
/* Replay of one Tablespace record (resource manager 5), given the position past its end. */
void tblspc_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Tablespace record to buf. */
void tblspc_desc(StringInfo buf, uint8 xl_info, char *rec);

/* The OID of the tablespace of that name; 42704 when there is none, unless missing_ok (then 0). */
Oid get_tablespace_oid(const char *tablespacename, bool missing_ok);
/* A new copy of the name of the tablespace with that OID, or NULL when there is none. */
char *get_tablespace_name(Oid spc_oid);

/*
 * The tablespace a new relation of that persistence goes to when none is
 * named: 0 means the database's default.
 */
Oid GetDefaultTablespace(char relpersistence);

/* Makes sure the session's temporary tablespaces are chosen before a temporary file is made. */
void PrepareTempTablespaces();

struct CreateTableSpaceStmt;
struct DropTableSpaceStmt;
struct AlterTableSpaceOptionsStmt;

/* The longest location: a relation segment's full path below it must fit 1024 bytes. */
inline constexpr size_t MaxTablespaceLocationLength = 974;

/* CREATE TABLESPACE (superuser only; refused in a transaction block by the caller). */
void CreateTableSpace(CreateTableSpaceStmt *stmt);
/* DROP TABLESPACE [IF EXISTS] (refused in a transaction block by the caller). */
void DropTableSpace(DropTableSpaceStmt *stmt);
/* ALTER TABLESPACE oldname RENAME TO newname. */
void RenameTableSpace(const char *oldname, const char *newname);
/* ALTER TABLESPACE name OWNER TO newOwnerId; nothing is written when it already owns it. */
void AlterTableSpaceOwner(const char *name, Oid newOwnerId);
/* ALTER TABLESPACE name SET/RESET (options). */
void AlterTableSpaceOptions(AlterTableSpaceOptionsStmt *stmt);

/*
 * Canonicalizes location in place and raises the error of a location that
 * cannot hold a tablespace (a quote, relative, too long); returns location.
 */
const char *check_tablespace_location(char *location);

/*
 * Makes <location>/<version directory> and the link qx_tblspc/<oid>; in
 * replay (InRecovery) a left-over version directory and link are replaced.
 */
void create_tablespace_directories(const char *location, Oid tablespaceoid);
/* The checks of create_tablespace_directories alone, which make nothing. */
void check_tablespace_directories(const char *location);
/*
 * Removes the tablespace's database directories, its version directory and
 * its link; false when a database directory still holds files (never with
 * redo, where every failure is a LOG line). The location itself stays.
 */
bool destroy_tablespace_directories(Oid tablespaceoid, bool redo);
/* True when path holds nothing but "." and ".."; a directory that cannot be read is an error. */
bool directory_is_empty(const char *path);
/*
 * Makes sure the database's directory inside the tablespace exists before a
 * relation file is created there; in replay a missing link is replaced by
 * plain directories. Takes TablespaceDirLock while it creates.
 */
void TablespaceDbaddspace(Oid spcNode, Oid dbNode, bool isRedo);
