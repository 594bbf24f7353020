/*
 * Support for WAL replay routines: reading the pages a record changes
 * without a relation descriptor.
 */
#pragma once

#include "c.h"

#include "storage/bufmgr.h"

/* Replay has met references to pages that do not exist (yet). */
bool XLogHaveInvalidPages();

/* The pinned, unlocked buffer of block, creating the fork and extending it as the mode
 * allows; InvalidBuffer when a READ_NORMAL page is missing or new. */
Buffer XLogReadBufferExtended(RelFileNode rnode, ForkNumber forknum, BlockNumber blkno, ReadBufferMode mode);

struct XLogRecordHeader;
/* The main-fork block exclusively locked, or InvalidBuffer when missing; with init a new empty page. */
Buffer XLogReadBuffer(RelFileNode rnode, BlockNumber blkno, bool init);
/*
 * Writes every full-page image of the record at lsn into its page, stamped
 * with lsn; with get_cleanup_lock the page is cleanup-locked while written.
 */
void RestoreBkpBlocks(XLogRecPtr lsn, XLogRecordHeader *record, bool get_cleanup_lock);
/* A minimal permanent descriptor of rnode for relation-level code run by replay; palloc'd. */
Relation CreateFakeRelcacheEntry(RelFileNode rnode);
void FreeFakeRelcacheEntry(Relation fakerel);
