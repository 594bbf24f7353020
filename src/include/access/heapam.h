/*
 * The heap access method: rows of tables stored in pages, and the WAL
 * records that describe every change to them.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"
#include "storage/bufpage.h"
#include "utils/rel.h"

using Buffer = int32;

struct XLogRecordHeader;
/* Replay of one Heap2 record (resource manager 9), given the position past its end. */
void heap2_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Heap2 record to buf. */
void heap2_desc(StringInfo buf, uint8 xl_info, char *rec);
/* Replay of one Heap record (resource manager 10), given the position past its end. */
void heap_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Heap record to buf. */
void heap_desc(StringInfo buf, uint8 xl_info, char *rec);

/* ---- pruning (pruneheap.cpp) ---- */
/*
 * Prunes the page if it looks worth it and the cleanup lock can be had at once;
 * the buffer is pinned, not locked, and stays so. OldestXmin is the global xmin horizon.
 */
void heap_page_prune_opt(Relation relation, Buffer buffer, TransactionId OldestXmin);
/*
 * Removes what no transaction can see any more from the page; the caller holds
 * a cleanup lock. Returns the tuples removed; *latestRemovedXid gets the latest
 * xid among them (for standby conflicts).
 */
int heap_page_prune(Relation relation, Buffer buffer, TransactionId OldestXmin, bool report_stats,
                    TransactionId *latestRemovedXid);
/* Applies redirections (from, to pairs), dead and unused pointers, then compacts; page locked. Replay uses it too. */
void heap_page_prune_execute(Buffer buffer, OffsetNumber *redirected, int nredirected, OffsetNumber *nowdead,
                             int ndead, OffsetNumber *nowunused, int nunused);
/* root_offsets (MaxHeapTuplesPerPage entries): entry n-1 is the root of n's chain, 0 for none. */
void heap_get_root_tuples(Page page, OffsetNumber *root_offsets);
