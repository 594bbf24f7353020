/*
 * The heap access method: rows of tables stored in pages, and the WAL
 * records that describe every change to them.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

struct XLogRecordHeader;
/* Replay of one Heap2 record (resource manager 9), given the position past its end. */
void heap2_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Heap2 record to buf. */
void heap2_desc(StringInfo buf, uint8 xl_info, char *rec);
/* Replay of one Heap record (resource manager 10), given the position past its end. */
void heap_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Heap record to buf. */
void heap_desc(StringInfo buf, uint8 xl_info, char *rec);
