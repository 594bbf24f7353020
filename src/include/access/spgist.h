/*
 * SP-GiST, the space-partitioned GiST access method: its WAL records and
 * their replay.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

struct XLogRecordHeader;
/* Replay of one SPGist record (resource manager 16), given the position past its end. */
void spg_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a SPGist record to buf. */
void spg_desc(StringInfo buf, uint8 xl_info, char *rec);
/* Called once before replay begins and once after it ends, to finish what a crash left half done. */
void spg_xlog_startup();
void spg_xlog_cleanup();
