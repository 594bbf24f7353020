/*
 * Creation, removal and truncation of relation files at the catalog level,
 * with the WAL records that let replay repeat them.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

struct XLogRecordHeader;
/* Replay of one Storage record (resource manager 2), given the position past its end. */
void smgr_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Storage record to buf. */
void smgr_desc(StringInfo buf, uint8 xl_info, char *rec);
