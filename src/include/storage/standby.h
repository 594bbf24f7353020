/*
 * Hot standby: conflicts between replay and queries, the locks replay holds
 * for the primary's transactions, and the WAL records that carry them.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"
#include "storage/relfilenode.h"

/* Logs the running transactions and exclusive locks for a standby; *nextXid gets the next xid it saw. */
void LogStandbySnapshot(TransactionId *nextXid);

struct XLogRecordHeader;
/* Replay of one Standby record (resource manager 8), given the position past its end. */
void standby_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Standby record to buf. */
void standby_desc(StringInfo buf, uint8 xl_info, char *rec);

/*
 * On a hot standby, waits for or cancels the queries of node's database whose
 * snapshots could still see rows removed up to latestRemovedXid; nothing for 0.
 */
void ResolveRecoveryConflictWithSnapshot(TransactionId latestRemovedXid, RelFileNode node);

/* On a hot standby, ends every session connected to dbid before replay drops it. */
void ResolveRecoveryConflictWithDatabase(Oid dbid);

/* Replay of a commit or abort: the recovery locks of the tree are released. */
void StandbyReleaseLockTree(TransactionId xid, int nsubxids, const TransactionId *subxids);
