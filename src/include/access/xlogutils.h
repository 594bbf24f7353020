/*
 * Support for WAL replay routines: reading the pages a record changes
 * without a relation descriptor, remembering references to pages that do not
 * exist (yet) until replay is consistent, putting full-page images back, and
 * minimal descriptors for replay code that needs a relation. Used only by the
 * process that performs replay.
 */
#pragma once

#include "c.h"

#include "access/xlog_internal.h"
#include "storage/bufmgr.h"
#include "utils/rel.h"

/*
 * The pinned, unlocked buffer of block, creating the fork and extending it as
 * the mode allows; InvalidBuffer when a READ_NORMAL page is missing or new,
 * which is remembered as an invalid page (a PANIC once consistency is reached).
 */
Buffer XLogReadBufferExtended(RelFileNode rnode, ForkNumber forknum, BlockNumber blkno, ReadBufferMode mode);
/*
 * Whether the relation's main fork is on disk. A relation removed with its
 * uncommitted creator at the end of replay, or dropped later in the log, has
 * no pages left for a cleanup to finish; reading one would create it again.
 */
bool XLogRelationExists(RelFileNode rnode);
/* The main fork's block, READ_ZERO when init; a valid result is exclusively locked. */
Buffer XLogReadBuffer(RelFileNode rnode, BlockNumber blkno, bool init);
/*
 * The main fork's block under a clean-up lock for a record ending at lsn, or
 * InvalidBuffer when there is nothing to redo: the page is missing, or its
 * LSN shows it already holds the change.
 */
Buffer XLogReadBufferForCleanupRedo(RelFileNode rnode, BlockNumber blkno, XLogRecPtr lsn);

/*
 * Puts the full-page images of record (ending at lsn) back into their pages,
 * each under a cleanup lock when cleanup, else an exclusive lock; the pages get
 * lsn and this timeline and are marked dirty.
 */
void RestoreBkpBlocks(XLogRecPtr lsn, XLogRecordHeader *record, bool cleanup);

/* A zero-filled permanent descriptor for rnode in the current context, owned by the caller. */
Relation CreateFakeRelcacheEntry(RelFileNode rnode);
void FreeFakeRelcacheEntry(Relation fakerel);

/* Forget the remembered invalid pages of a dropped fork, a dropped database, a truncated fork's tail. */
void XLogDropRelation(RelFileNode rnode, ForkNumber forknum);
void XLogDropDatabase(Oid dbid);
void XLogTruncateRelation(RelFileNode rnode, ForkNumber forkNum, BlockNumber nblocks);

/* Some invalid page is remembered (restartpoints wait until none is). */
bool XLogHaveInvalidPages();
/* Replay reached consistency: any remembered invalid page is a WARNING each, then a PANIC. */
void XLogCheckInvalidPages();
