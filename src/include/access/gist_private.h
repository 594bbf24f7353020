/*
 * The GiST access method's internals: its WAL records and their replay, and
 * the check of its "buffering" option.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

struct XLogRecordHeader;
/* Replay of one Gist record (resource manager 14), given the position past its end. */
void gist_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Gist record to buf. */
void gist_desc(StringInfo buf, uint8 xl_info, char *rec);
/* Called once before replay begins and once after it ends, to finish what a crash left half done. */
void gist_xlog_startup();
void gist_xlog_cleanup();

/* Accepts "on", "off" and "auto" for the buffering option; anything else (or null) is ERROR 22023. */
void gistValidateBufferingOption(const char *value);
