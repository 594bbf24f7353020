/*
 * CREATE DATABASE, DROP DATABASE and their relatives, with the WAL records
 * that let replay repeat their file-system changes.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

struct XLogRecordHeader;

/* The name of the database dbid (palloc'd), or null when there is none. */
char *get_database_name(Oid dbid);
/* The OID of the database of that name; 3D000 when there is none, unless missing_ok (then 0). */
Oid get_database_oid(const char *dbname, bool missing_ok);

/* Replay of one Database record (resource manager 4), given the position past its end. */
void dbase_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Database record to buf. */
void dbase_desc(StringInfo buf, uint8 xl_info, char *rec);
