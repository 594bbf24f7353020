/*
 * The heap access method: opening relations, scanning, fetching,
 * inserting, deleting, updating and locking rows of tables stored in heap
 * pages, with the WAL records that describe every change to them.
 */
#pragma once

#include "corvex.h"

#include "access/heapam_xlog.h"
#include "access/relscan.h"
#include "nodes/nodes.h"
#include "storage/lock.h"
#include "utils/rel.h"
#include "utils/snapshot.h"

struct RangeVar;

/* The synchronize_seqscans setting: large scans start where others are. */
#include "guc_vars/access/heapam.h"
struct Bitmapset;

/* ---- opening relations (lock mode NoLock keeps whatever is held) ---- */
/* Locks, then opens; ERROR XX000 "could not open relation with OID %u" when there is no descriptor. */
Relation relation_open(Oid relationId, LockMode lockmode);
/* As relation_open, but null (lock released) when the relation has no catalog row. */
Relation try_relation_open(Oid relationId, LockMode lockmode);
Relation relation_openrv(const RangeVar *relation, LockMode lockmode);
Relation relation_openrv_extended(const RangeVar *relation, LockMode lockmode, bool missing_ok);
/* Closes; releases the lock unless lockmode is NoLock. */
void relation_close(Relation relation, LockMode lockmode);
/* The opens above, refusing indexes and composite types (42809). */
Relation heap_open(Oid relationId, LockMode lockmode);
Relation heap_openrv(const RangeVar *relation, LockMode lockmode);
Relation heap_openrv_extended(const RangeVar *relation, LockMode lockmode, bool missing_ok);
static inline void heap_close(Relation relation, LockMode lockmode) { relation_close(relation, lockmode); }

/* ---- sequential scans; the snapshot and the relation lock are the caller's ---- */
HeapScanDesc heap_beginscan(Relation relation, Snapshot snapshot, int nkeys, ScanKey key);
HeapScanDesc heap_beginscan_strat(Relation relation, Snapshot snapshot, int nkeys, ScanKey key, bool allow_strat,
                                  bool allow_sync);
HeapScanDesc heap_beginscan_bm(Relation relation, Snapshot snapshot, int nkeys, ScanKey key);
void heap_rescan(HeapScanDesc scan, ScanKey key);
void heap_endscan(HeapScanDesc scan);
/* The next visible tuple satisfying the keys; points into the scan, valid until the next call. */
HeapTuple heap_getnext(HeapScanDesc scan, ScanDirectionKind direction);
void heap_markpos(HeapScanDesc scan);
void heap_restrpos(HeapScanDesc scan);

/* ---- fetch by position ---- */
/* tuple->t_self set by the caller; *userbuf pinned on return when visible or keep_buf. */
bool heap_fetch(Relation relation, Snapshot snapshot, HeapTuple tuple, Buffer *userbuf, bool keep_buf,
                Relation stats_relation);
/* The caller pins and at least share-locks buffer. */
bool heap_hot_search_buffer(ItemPointer tid, Relation relation, Buffer buffer, Snapshot snapshot,
                            HeapTuple heapTuple, bool *all_dead, bool first_call);
bool heap_hot_search(ItemPointer tid, Relation relation, Snapshot snapshot, bool *all_dead);
void heap_get_latest_tid(Relation relation, Snapshot snapshot, ItemPointer tid);
/* Sets xmax's commit or abort hint when neither is set. */
void UpdateXmaxHintBits(HeapTupleHeader tuple, Buffer buffer, TransactionId xid);

/* ---- insert, delete ---- */
#define HEAP_INSERT_SKIP_WAL 0x0001
#define HEAP_INSERT_SKIP_FSM 0x0002
/* A row that fits a page and holds no out-of-line value is stored as given: not compressed, not moved. */
#define HEAP_INSERT_KEEP_INLINE 0x0004

/* Rows of one bulk load: a bulk-write ring and the page kept pinned between inserts. */
struct BulkInsertStateData {
    AccessStrategy strategy;
    Buffer current_buf;
};
using BulkInsertState = BulkInsertStateData *;
BulkInsertState GetBulkInsertState();
void FreeBulkInsertState(BulkInsertState bistate);

/* Results of delete, update and row locking. */
enum TupleUpdateResult {
    HeapTupleMayBeUpdated = 0,
    HeapTupleInvisible = 1,
    HeapTupleSelfUpdated = 2,
    HeapTupleUpdated = 3,
    HeapTupleBeingUpdated = 4,
};

/* The tuple to store (the caller's, or a toasted copy), stamped with xid and cid. */
HeapTuple heap_prepare_insert(Relation relation, HeapTuple tup, TransactionId xid, CommandId cid, int options);
/* Stores tup and sets its t_self; returns its OID (0 without OIDs). */
Oid heap_insert(Relation relation, HeapTuple tup, CommandId cid, int options, BulkInsertState bistate);
Oid simple_heap_insert(Relation relation, HeapTuple tup);
void heap_multi_insert(Relation relation, HeapTuple *tuples, int ntuples, CommandId cid, int options,
                       BulkInsertState bistate);
/*
 * kept_tuple_lock, where given: an updated result after a wait leaves the
 * row's heavyweight tuple lock (heap_tuple_lock_mode of the request) held
 * and sets it true, so that a caller following the update chain keeps its
 * place ahead of the later waiters; the caller then releases it with
 * UnlockTuple. Any other outcome sets it false.
 */
TupleUpdateResult heap_delete(Relation relation, ItemPointer tid, ItemPointer ctid, TransactionId *update_xmax,
                              CommandId cid, Snapshot crosscheck, bool wait, bool *kept_tuple_lock = nullptr);
void simple_heap_delete(Relation relation, ItemPointer tid);

/* ---- update ---- */
/*
 * On ok newtup->t_self is the new version's position; its heap-only bit
 * tells whether indexes need entries. bistate is not used: a page kept
 * pinned between rows could not be pruned by the statement's own scan.
 */
TupleUpdateResult heap_update(Relation relation, ItemPointer otid, HeapTuple newtup, ItemPointer ctid,
                              TransactionId *update_xmax, CommandId cid, Snapshot crosscheck, bool wait,
                              int options = 0, bool *kept_tuple_lock = nullptr, BulkInsertState bistate = nullptr);
/* A state that keeps a page pinned for RelationGetLaterBufferForUpdate, without a buffer ring of its own; heap_update keeps none. */
BulkInsertState GetUpdateTargetState();
/*
 * Whether heap_update tries the relation's later page with the old one
 * still locked; off, it always takes the plain way
 * (page unlocked, then chosen anew). Tests turn it off to compare the two.
 * Always on in the server.
 */
extern bool heap_update_fast_pages;
/*
 * Whether heap_update reads the relation's cached indexed-column set in
 * place; off, it copies the set for every row (the plain way). Tests turn it
 * off to compare the two. Always on in the server.
 */
extern bool heap_update_cached_index_attrs;
/* options: HEAP_INSERT_KEEP_INLINE or 0. */
void simple_heap_update(Relation relation, ItemPointer otid, HeapTuple tup, int options = 0);
/*
 * Whether tid is the old version that this process's last heap_update of the
 * relation's current file replaced in the current (sub)transaction, when
 * that update was not heap-only: a row whose deletion by this still running
 * transaction nothing but its abort can undo, and whose chain ends at it, so
 * that no snapshot that sees own changes finds a live version from tid. (A
 * heap-only update is never remembered: from its old version the chain goes
 * on to the new one.)
 */
bool heap_tid_replaced_by_current_xact(Relation relation, ItemPointer tid);
/* Every column of interesting_cols (+8) holds the same stored bytes in both versions; the set is only read. */
bool HeapSatisfiesHOTUpdate(Relation relation, const Bitmapset *interesting_cols, HeapTuple oldtup, HeapTuple newtup);
bool heap_tuple_attr_equals(TupleDesc tupdesc, int attrnum, HeapTuple tup1, HeapTuple tup2);

/* ---- row locks and in-place update ---- */
enum LockTupleMode {
    LockTupleShared = 0,
    LockTupleExclusive = 1,
};
/*
 * Records a row lock in tuple's xmax; tuple->t_self names the row. On return
 * *buffer holds the row's page pinned (the caller releases it) and tuple
 * points into it.
 */
TupleUpdateResult heap_lock_tuple(Relation relation, HeapTuple tuple, Buffer *buffer, ItemPointer ctid,
                                  TransactionId *update_xmax, CommandId cid, LockTupleMode mode, bool nowait,
                                  bool *kept_tuple_lock = nullptr);
/* heap_lock_tuple for a caller already holding a pin on the row's page: *buffer brings it, the call takes it over. */
TupleUpdateResult heap_lock_tuple_pinned(Relation relation, HeapTuple tuple, Buffer *buffer, ItemPointer ctid,
                                         TransactionId *update_xmax, CommandId cid, LockTupleMode mode, bool nowait,
                                         bool *kept_tuple_lock = nullptr, const char *routine = __builtin_FUNCTION());
/* The heavyweight tuple lock that waiters for a row lock of this mode queue on (update and delete: exclusive). */
inline LockMode heap_tuple_lock_mode(LockTupleMode mode)
{
    return mode == LockTupleShared ? ShareLock : ExclusiveLock;
}
/* Overwrites the stored row's data area with tuple's; the header stays. */
void heap_inplace_update(Relation relation, HeapTuple tuple);

/* ---- freezing ---- */
/* Replaces xids older than cutoff_xid by the frozen one; true when it changed the header. */
bool heap_freeze_tuple(HeapTupleHeader tuple, TransactionId cutoff_xid);
bool heap_tuple_needs_freeze(HeapTupleHeader tuple, TransactionId cutoff_xid, Buffer buf);

/* Writes a relation's pages and fsyncs it after a bulk operation that skipped WAL. */
void heap_sync(Relation relation);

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
