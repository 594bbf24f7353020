/*
 * B-tree indexes.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

/* Bytes of shared memory this subsystem needs. */
Size BTreeShmemSize();
/* Creates or attaches its shared structures. */
void BTreeShmemInit();

struct XLogRecordHeader;
/* Replay of one Btree record (resource manager 11), given the position past its end. */
void btree_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Btree record to buf. */
void btree_desc(StringInfo buf, uint8 xl_info, char *rec);
/* Called once before replay begins and once after it ends, to finish what a crash left half done. */
void btree_xlog_startup();
void btree_xlog_cleanup();
/* False while replay holds half-done multi-record state (no restartpoint then). */
bool btree_safe_restartpoint();
