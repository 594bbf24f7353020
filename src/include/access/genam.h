/*
 * The generic index interface and catalog scans. Every caller that uses an
 * index goes through these routines, never through an access method's own
 * entry points: they resolve the entries from the index's access-method row
 * once per descriptor and call them through the function manager. Catalog
 * code reads catalog rows by key with the systable_* scans.
 */
#pragma once

#include "corvex.h"

#include "access/relscan.h"
#include "access/skey.h"
#include "fmgr_frame.h"
#include "nodes/nodes.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"
#include "storage/predicate.h"
#include "utils/rel.h"
#include "utils/snapshot.h"

struct TIDBitmap;

/* What an insertion checks of uniqueness; passed through to the method unchanged. */
enum UniqueCheckMode : int32 {
    UNIQUE_CHECK_NO = 0,       /* no check */
    UNIQUE_CHECK_YES = 1,      /* error at once on a duplicate */
    UNIQUE_CHECK_PARTIAL = 2,  /* report a possible duplicate; a deferred recheck follows */
    UNIQUE_CHECK_EXISTING = 3, /* recheck an existing entry, insert nothing */
};

/* What VACUUM and ANALYZE tell an index method's bulk delete and cleanup. */
struct IndexVacuumParams {
    Relation index;
    bool analyze_only;
    bool estimated_count;   /* num_heap_tuples is an estimate */
    int32 message_level;
    double num_heap_tuples;
    AccessStrategy strategy;
};

/* Statistics of one bulk delete and cleanup: created zero-filled by the method when given null. */
struct IndexVacuumResult {
    BlockNumber num_pages;
    BlockNumber pages_removed;
    bool estimated_count;
    double num_index_tuples;
    double tuples_removed;
    BlockNumber pages_deleted;
    BlockNumber pages_free;
};

/* True when the entry pointing at that heap tuple must go. */
using IndexBulkDeleteCallback = bool (*)(ItemPointer itemptr, void *state);

/* What an index build returns: the heap rows seen and the entries made. */
struct IndexBuildCounts {
    double heap_tuples;
    double index_tuples;
};

/* ---- opening (indexam.cpp) ---- */
/* relation_open, then ERROR 42809 "\"%s\" is not an index" unless its kind is 'i'. */
Relation index_open(Oid relationId, LockMode lockmode);
/* Closes the descriptor, then releases the lock (none for NoLock). */
void index_close(Relation relation, LockMode lockmode);

/* ---- insertion ---- */
/* values and isnull hold one entry per index column; returns the method's answer. */
bool index_insert(Relation indexRelation, Datum *values, bool *isnull, ItemPointer heap_t_ctid,
                  Relation heapRelation, UniqueCheckMode checkUnique);
/* The method's insertion entry, resolved into the descriptor on first use. */
ResolvedFunction *index_insert_entry(Relation indexRelation);
/*
 * index_insert in its caller's frame, for the executor's insertion of a
 * row's entries: a unique violation is left through by one frame fewer on
 * its way to a handler.
 */
[[gnu::always_inline]] inline bool index_insert_in_frame(Relation indexRelation, Datum *values, bool *isnull,
                                                         ItemPointer heap_t_ctid, Relation heapRelation,
                                                         UniqueCheckMode checkUnique)
{
    ResolvedFunction *procedure = &indexRelation->rd_aminfo->aminsert;
    if (unlikely(procedure->function_oid == InvalidOid))
        procedure = index_insert_entry(indexRelation);
    if (!indexRelation->rd_am->ampredlocks)
        CheckForSerializableConflictIn(indexRelation, nullptr, InvalidBuffer);
    return DatumGetBool(FunctionCallInFrame(procedure, InvalidOid, PointerGetDatum(indexRelation),
                                            PointerGetDatum(values), PointerGetDatum(isnull),
                                            PointerGetDatum(heap_t_ctid), PointerGetDatum(heapRelation),
                                            Int32GetDatum(int32(checkUnique))));
}

/* ---- scans: the caller holds locks on both relations and keeps the snapshot alive ---- */
IndexScanDesc index_beginscan(Relation heapRelation, Relation indexRelation, Snapshot snapshot, int nkeys,
                              int norderbys);
/* A scan for index_getbitmap only: no heap relation. */
IndexScanDesc index_beginscan_bitmap(Relation indexRelation, Snapshot snapshot, int nkeys);
/* Supplies (new) keys and restarts; drops the heap buffer pin and any HOT-chain walk. */
void index_rescan(IndexScanDesc scan, ScanKey keys, int nkeys, ScanKey orderbys, int norderbys);
/* Ends the scan, drops its pin and descriptor reference, frees the handle. */
void index_endscan(IndexScanDesc scan);
void index_markpos(IndexScanDesc scan);
void index_restrpos(IndexScanDesc scan);
/* The next entry's heap tuple identifier (inside the scan), or null at the end. */
ItemPointer index_getnext_tid(IndexScanDesc scan, ScanDirectionKind direction);
/* The visible member of the current entry's HOT chain (pinned by the scan), or null. */
HeapTuple index_fetch_heap(IndexScanDesc scan);
/* The next visible heap tuple, or null at the end; valid until the next call. */
HeapTuple index_getnext(IndexScanDesc scan, ScanDirectionKind direction);
/*
 * The heap row an equality scan of the B-tree index would return first under
 * snapshot (an MVCC one), for keys: the index's insertion key, a three-way
 * order procedure and the column's options per index column, none null.
 * On true, tuple is that row and *buffer holds a pin on its page; on false,
 * *buffer is InvalidBuffer.
 */
bool index_fetch_equal(Relation heapRelation, Relation indexRelation, Snapshot snapshot, ScanKey keys,
                       HeapTuple tuple, Buffer *buffer);
/* Adds every matching heap tuple identifier to bitmap; returns how many. */
int64 index_getbitmap(IndexScanDesc scan, TIDBitmap *bitmap);

/* ---- vacuum ---- */
IndexVacuumResult *index_bulk_delete(IndexVacuumParams *params, IndexVacuumResult *stats,
                                     IndexBulkDeleteCallback callback, void *callback_state);
IndexVacuumResult *index_vacuum_cleanup(IndexVacuumParams *params, IndexVacuumResult *stats);
/* Whether index-only scans may return the index's tuples; false when the method has no amcanreturn. */
bool index_can_return(Relation indexRelation);

/* ---- support procedures of the operator classes ---- */
/* The procedure's identifier, 0 when the operator class has none. */
RegProcedure index_getprocid(Relation irel, int attnum, uint16 procnum);
/* The procedure resolved in the index's memory context; the pointer stays valid with the descriptor. */
ResolvedFunction *index_getprocinfo(Relation irel, int attnum, uint16 procnum);

/* ---- index scan handles, for access methods (genam.cpp) ---- */
/* A handle initialised for the index, in CurrentMemoryContext. */
IndexScanDesc RelationGetIndexScan(Relation indexRelation, int nkeys, int norderbys);
/* Frees the key arrays and the handle; the method has freed its own state. */
void IndexScanEnd(IndexScanDesc scan);
/* "(columns)=(values)" for an entry's values, in CurrentMemoryContext. */
char *BuildIndexValueDescription(Relation indexRelation, const Datum *values, const bool *isnull);
/*
 * Whether the current user may read every key column of the index's table:
 * SELECT on the table, or on each key column (an expression column needs the
 * table's). Catalog access: the caller holds no buffer lock.
 */
bool IndexKeyColumnsReadable(Relation indexRelation);

/* The checks every access method makes of a page it reads: not all zeros, and
 * a special space of the method's size; either failure is XX002 with a hint to
 * REINDEX. */
void index_checkpage(Relation rel, Buffer buf, Size specialSize);

/* Whether no other backend can reach the index: local buffers, or created in this transaction. */
bool index_relation_is_local(Relation rel);

/* A new page at the end of the index, exclusively locked before another backend can see the longer
 * relation and take the page too; the extension lock is skipped where the index is local. */
Buffer index_new_page_locked(Relation rel);

/* ---- catalog scans; keys name heap columns and are renumbered in place for an index ---- */
SysScanDesc systable_beginscan(Relation heapRelation, Oid indexId, bool indexOK, Snapshot snapshot, int nkeys,
                               ScanKey key);
/* The next row, valid until the next call; null at the end. */
HeapTuple systable_getnext(SysScanDesc sysscan);
/* Whether the row last returned is still visible to the scan's snapshot. */
bool systable_recheck_tuple(SysScanDesc sysscan, HeapTuple tup);
void systable_endscan(SysScanDesc sysscan);
/* Always through the index, which the caller has opened and locked and closes. */
SysScanDesc systable_beginscan_ordered(Relation heapRelation, Relation indexRelation, Snapshot snapshot, int nkeys,
                                       ScanKey key);
HeapTuple systable_getnext_ordered(SysScanDesc sysscan, ScanDirectionKind direction);
void systable_endscan_ordered(SysScanDesc sysscan);
