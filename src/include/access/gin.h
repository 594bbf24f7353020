/*
 * GIN, the generalised inverted index: its WAL records and their replay.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

struct XLogRecordHeader;
/* Replay of one Gin record (resource manager 13), given the position past its end. */
void gin_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Gin record to buf. */
void gin_desc(StringInfo buf, uint8 xl_info, char *rec);
/* Called once before replay begins and once after it ends, to finish what a crash left half done. */
void gin_xlog_startup();
void gin_xlog_cleanup();
/* False while replay holds half-done multi-record state (no restartpoint then). */
bool gin_safe_restartpoint();
