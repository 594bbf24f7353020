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
