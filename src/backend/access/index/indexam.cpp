/*
 * The generic index interface: opening index relations, and the calls into
 * an index access method, each resolved from the function identifier in
 * the index's access-method row once per descriptor and called through the
 * function manager under collation 0. It also owns the step from an index
 * entry to the visible heap tuple along the entry's HOT chain.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "catalog/qx_oids.h"
#include "qxmaster/qxstat.h"
#include "fmgr_frame.h"
#include "storage/predicate.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"

namespace {

/* One entry point: its column in the access-method row and its slot in the descriptor's cache. */
struct AmEntry {
    // Pointers to members let one constant serve every index: applied to rd_am this gives the
    // function's identifier, and slot applied to rd_aminfo gives the place to cache it.
    RegProcedure FormData_qx_am::*column;
    ResolvedFunction RelationAmInfo::*slot;
    // Used only in the error for an entry the access method does not provide.
    const char *name;
};

// One name yields all three parts, so column, slot and message cannot drift apart:
// AM_ENTRY(aminsert) defines k_aminsert from FormData_qx_am::aminsert, RelationAmInfo::aminsert
// and the text "aminsert".
#define AM_ENTRY(name) constexpr AmEntry k_##name{&FormData_qx_am::name, &RelationAmInfo::name, #name}
AM_ENTRY(aminsert);
AM_ENTRY(ambeginscan);
AM_ENTRY(amgettuple);
AM_ENTRY(amgetbitmap);
AM_ENTRY(amrescan);
AM_ENTRY(amendscan);
AM_ENTRY(ammarkpos);
AM_ENTRY(amrestrpos);
AM_ENTRY(ambulkdelete);
AM_ENTRY(amvacuumcleanup);
AM_ENTRY(amcanreturn);
#undef AM_ENTRY

/* The entry resolved in the index's memory context, on first use. */
ResolvedFunction *resolve_entry(Relation irel, const AmEntry &entry)
{
    Assert(irel->rd_am != nullptr && irel->rd_aminfo != nullptr);
    ResolvedFunction *slot = &(irel->rd_aminfo->*entry.slot);
    // A valid function_oid marks a slot that is already resolved, so the lookup below is paid once
    // per descriptor.
    if (slot->function_oid != InvalidOid)
        return slot;
    // A missing entry is noticed only when it is called for, so a method without ammarkpos works
    // until someone marks a position.
    RegProcedure procedure = irel->rd_am->*entry.column;
    if (procedure == InvalidOid)
        elog(ERROR, "invalid %s regproc", entry.name);
    // The cached slot outlives the current query, so whatever the lookup allocates must live in
    // the index's own context; in a shorter-lived one, later calls would follow dangling pointers.
    fmgr_info_cxt(procedure, slot, irel->rd_indexcxt);
    return slot;
}

// Resetting the field makes a repeated call harmless: a rescan followed by index_endscan gives the
// pin back only once.
void release_heap_buffer(IndexScanDesc scan)
{
    if (BufferIsValid(scan->heap_buffer)) {
        ReleaseBuffer(scan->heap_buffer);
        scan->heap_buffer = InvalidBuffer;
    }
}

IndexScanDesc index_beginscan_internal(Relation indexRelation, int nkeys, int norderbys, Snapshot snapshot)
{
    ResolvedFunction *procedure = resolve_entry(indexRelation, k_ambeginscan);
    // A method that takes no predicate locks of its own gets one on the whole index, which is
    // coarser but still lets serializable transactions detect conflicts.
    if (!indexRelation->rd_am->ampredlocks)
        PredicateLockRelation(indexRelation, snapshot);
    /* The scan holds this reference until index_endscan. */
    RelationIncrementReferenceCount(indexRelation);
    return reinterpret_cast<IndexScanDesc>(DatumGetPointer(FunctionCall3Coll(
        procedure, InvalidOid, PointerGetDatum(indexRelation), Int32GetDatum(nkeys), Int32GetDatum(norderbys))));
}

/* The position of (column, procedure) in the support arrays. */
int support_position(Relation irel, int attnum, uint16 procnum)
{
    int nproc = irel->rd_am->amsupport;
    Assert(procnum > 0 && procnum <= nproc);
    Assert(attnum > 0 && attnum <= IndexRelationGetNumberOfAttributes(irel));
    // The arrays hold amsupport slots per column, and both inputs count from 1. With amsupport 3,
    // column 2 and procedure 1 give 3 * 1 + 0 = 3, the first slot after column 1's three.
    return nproc * (attnum - 1) + (procnum - 1);
}

} // namespace

// The kind can be checked only after the relation is open and locked, so a table's identifier gets
// as far as the lock before it is rejected.
Relation index_open(Oid relationId, LockMode lockmode)
{
    Relation r = relation_open(relationId, lockmode);
    if (RelationGetRelkind(r) != 'i')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not an index", RelationGetRelationName(r))));
    return r;
}

void index_close(Relation relation, LockMode lockmode)
{
    relation_close(relation, lockmode);
}

// The result points into the index's descriptor, which keeps ownership; it must not be freed or
// kept beyond the descriptor.
ResolvedFunction *index_insert_entry(Relation indexRelation)
{
    return resolve_entry(indexRelation, k_aminsert);
}

bool index_insert(Relation indexRelation, Datum *values, bool *isnull, ItemPointer heap_t_ctid,
                  Relation heapRelation, UniqueCheckMode checkUnique)
{
    /* called in this frame: a unique violation leaves one frame fewer on its way out */
    return index_insert_in_frame(indexRelation, values, isnull, heap_t_ctid, heapRelation, checkUnique);
}

// The scan is not ready to fetch yet: index_rescan must supply the keys first, even when there are
// none.
IndexScanDesc index_beginscan(Relation heapRelation, Relation indexRelation, Snapshot snapshot, int nkeys,
                              int norderbys)
{
    IndexScanDesc scan = index_beginscan_internal(indexRelation, nkeys, norderbys, snapshot);
    scan->heap_relation = heapRelation;
    scan->snapshot = snapshot;
    return scan;
}

// For use with index_getbitmap: no heap relation is set, so index_fetch_heap and index_getnext
// have nothing to read from.
IndexScanDesc index_beginscan_bitmap(Relation indexRelation, Snapshot snapshot, int nkeys)
{
    IndexScanDesc scan = index_beginscan_internal(indexRelation, nkeys, 0, snapshot);
    scan->snapshot = snapshot;
    return scan;
}

void index_rescan(IndexScanDesc scan, ScanKey keys, int nkeys, ScanKey orderbys, int norderbys)
{
    ResolvedFunction *procedure = resolve_entry(scan->index_relation, k_amrescan);
    // The pin and both flags describe the last entry of the old pass. Left in place, continue_hot
    // would resume a stale chain, and kill_prior could be applied to an entry it was not meant
    // for.
    release_heap_buffer(scan);
    scan->continue_hot = false;
    scan->kill_prior = false;
    FunctionCall5Coll(procedure, InvalidOid, PointerGetDatum(scan), PointerGetDatum(keys), Int32GetDatum(nkeys),
                      PointerGetDatum(orderbys), Int32GetDatum(norderbys));
}

// The order matters: the access method's end routine needs the handle intact, the reference is
// dropped through a field of the handle, and the handle itself is freed last.
void index_endscan(IndexScanDesc scan)
{
    ResolvedFunction *procedure = resolve_entry(scan->index_relation, k_amendscan);
    release_heap_buffer(scan);
    FunctionCall1Coll(procedure, InvalidOid, PointerGetDatum(scan));
    RelationDecrementReferenceCount(scan->index_relation);
    IndexScanEnd(scan);
}

// Saves the access method's position only; a place within a HOT chain is not remembered.
void index_markpos(IndexScanDesc scan)
{
    ResolvedFunction *procedure = resolve_entry(scan->index_relation, k_ammarkpos);
    FunctionCall1Coll(procedure, InvalidOid, PointerGetDatum(scan));
}

void index_restrpos(IndexScanDesc scan)
{
    ResolvedFunction *procedure = resolve_entry(scan->index_relation, k_amrestrpos);
    // The next fetch must start from a new index entry, since the chain being followed belongs to
    // the position just abandoned.
    scan->continue_hot = false;
    scan->kill_prior = false;
    FunctionCall1Coll(procedure, InvalidOid, PointerGetDatum(scan));
}

// Moves to the next entry and returns its heap position without visiting the heap, so nothing is
// known yet about visibility. On entry, kill_prior tells the access method whether the entry it
// returned last was found dead.
ItemPointer index_getnext_tid(IndexScanDesc scan, ScanDirectionKind direction)
{
    ResolvedFunction *procedure = resolve_entry(scan->index_relation, k_amgettuple);
    bool found = DatumGetBool(
        FunctionCall2Coll(procedure, InvalidOid, PointerGetDatum(scan), Int32GetDatum(int32(direction))));
    /* The method has acted on a pending kill request. */
    scan->kill_prior = false;
    if (!found) {
        // The last heap page is let go at once, as the caller may keep a finished scan open for
        // long.
        release_heap_buffer(scan);
        return nullptr;
    }
    qxstat_count_index_tuples(scan->index_relation, 1);
    return &scan->heap_tuple.t_self;
}

// Expects a position from index_getnext_tid, or continue_hot left set by the previous call. Null
// means this entry has no further visible row, not that the scan is over.
HeapTuple index_fetch_heap(IndexScanDesc scan)
{
    ItemPointer tid = &scan->heap_tuple.t_self;
    // While a chain is being followed, its page is still pinned and t_self names the member
    // returned last, so no page needs to be read.
    if (!scan->continue_hot) {
        Buffer previous = scan->heap_buffer;
        scan->heap_buffer =
            ReleaseAndReadBuffer(scan->heap_buffer, scan->heap_relation, ItemPointerGetBlockNumber(tid));
        // Pruning is tried only on arrival at a different page, not for each entry on it. It comes
        // before the share lock because pruning takes a stronger lock of its own.
        if (scan->heap_buffer != previous)
            heap_page_prune_opt(scan->heap_relation, scan->heap_buffer, RecentGlobalXmin);
    }

    LockBuffer(scan->heap_buffer, CONTENT_SHARE);
    bool all_dead = false;
    // tid points into heap_tuple, so the search position and the result share storage. The last
    // argument is true for the first look at a chain and false when resuming after a member
    // already returned.
    bool found = heap_hot_search_buffer(tid, scan->heap_relation, scan->heap_buffer, scan->snapshot,
                                        &scan->heap_tuple, &all_dead, !scan->continue_hot);
    LockBuffer(scan->heap_buffer, CONTENT_UNLOCK);

    if (found) {
        /* Only an MVCC snapshot sees at most one member of a chain; others may see more. */
        scan->continue_hot = scan->snapshot->visibilityTest != HeapTupleSatisfiesMVCC;
        qxstat_count_heap_fetch(scan->heap_relation);
        return &scan->heap_tuple;
    }
    scan->continue_hot = false;
    /* A standby's view of what is dead may be behind the primary's: never kill there. */
    if (!scan->started_in_recovery)
        scan->kill_prior = all_dead;
    return nullptr;
}

HeapTuple index_getnext(IndexScanDesc scan, ScanDirectionKind direction)
{
    for (;;) {
        // If entry A leads to a dead chain and B to a visible row, A's fetch yields null, the loop
        // steps to B and returns its row. With continue_hot set, the step is skipped and the same
        // chain is searched further.
        if (!scan->continue_hot && index_getnext_tid(scan, direction) == nullptr)
            return nullptr;
        if (HeapTuple tuple = index_fetch_heap(scan))
            return tuple;
    }
}

namespace {

/* The probe's step from an entry to its heap row, as index_fetch_heap takes it for an MVCC snapshot. */
struct EqualProbe {
    Relation heap_relation;
    Relation index_relation;
    Snapshot snapshot;
    // The caller's tuple, filled in place.
    HeapTuple tuple;
    // Points at the caller's variable, so the pin on the matching row's page outlives the probe.
    Buffer *buffer;
};

// Called by _bt_probe_equal for a candidate entry. The result says whether a visible row was
// found, and all_dead goes back through the pointer, as there is no scan handle to carry a kill
// request.
bool fetch_probed_entry(ItemPointer tid, bool *all_dead, void *arg)
{
    auto *probe = static_cast<EqualProbe *>(arg);
    qxstat_count_index_tuples(probe->index_relation, 1);
    HeapTuple tuple = probe->tuple;
    // The search works on this copy, so the position the index code passed in is left as it was.
    tuple->t_self = *tid;
    Buffer previous = *probe->buffer;
    *probe->buffer = ReleaseAndReadBuffer(previous, probe->heap_relation, ItemPointerGetBlockNumber(tid));
    if (*probe->buffer != previous)
        heap_page_prune_opt(probe->heap_relation, *probe->buffer, RecentGlobalXmin);
    LockBuffer(*probe->buffer, CONTENT_SHARE);
    // The last argument is always true: an MVCC snapshot sees at most one member of a chain, so
    // there is never one to resume.
    bool found = heap_hot_search_buffer(&tuple->t_self, probe->heap_relation, *probe->buffer, probe->snapshot, tuple,
                                        all_dead, true);
    LockBuffer(*probe->buffer, CONTENT_UNLOCK);
    if (found)
        qxstat_count_heap_fetch(probe->heap_relation);
    return found;
}

} // namespace

// Looks up one row by equality without building a scan handle, for B-tree indexes and MVCC
// snapshots only. On true the caller owns the pin in *buffer and must release it, as the tuple's
// data lies on that page; on false no pin is left.
bool index_fetch_equal(Relation heapRelation, Relation indexRelation, Snapshot snapshot, ScanKey keys,
                       HeapTuple tuple, Buffer *buffer)
{
    Assert(indexRelation->rd_rel->relam == BTREE_AM_OID);
    Assert(snapshot->visibilityTest == HeapTupleSatisfiesMVCC);
    *buffer = InvalidBuffer;
    EqualProbe probe{heapRelation, indexRelation, snapshot, tuple, buffer};
    if (_bt_probe_equal(indexRelation, keys, snapshot, fetch_probed_entry, &probe))
        return true;
    // The probe may have pinned a page whose row turned out not to be visible.
    if (BufferIsValid(*buffer))
        ReleaseBuffer(*buffer);
    *buffer = InvalidBuffer;
    return false;
}

// Adds all matching positions to the bitmap in one call and returns their number. No heap page is
// visited, so the count may include rows the snapshot cannot see.
int64 index_getbitmap(IndexScanDesc scan, TIDBitmap *bitmap)
{
    ResolvedFunction *procedure = resolve_entry(scan->index_relation, k_amgetbitmap);
    scan->kill_prior = false;
    int64 ntids =
        DatumGetInt64(FunctionCall2Coll(procedure, InvalidOid, PointerGetDatum(scan), PointerGetDatum(bitmap)));
    qxstat_count_index_tuples(scan->index_relation, ntids);
    return ntids;
}

IndexVacuumResult *index_bulk_delete(IndexVacuumParams *params, IndexVacuumResult *stats,
                                     IndexBulkDeleteCallback callback, void *callback_state)
{
    ResolvedFunction *procedure = resolve_entry(params->index, k_ambulkdelete);
    // The callback is a function pointer, which does not convert implicitly to the void pointer
    // PointerGetDatum expects, hence the direct cast. Callers should go on with the returned
    // statistics pointer rather than the one they passed.
    return reinterpret_cast<IndexVacuumResult *>(DatumGetPointer(
        FunctionCall4Coll(procedure, InvalidOid, PointerGetDatum(params), PointerGetDatum(stats),
                          reinterpret_cast<Datum>(callback), PointerGetDatum(callback_state))));
}

IndexVacuumResult *index_vacuum_cleanup(IndexVacuumParams *params, IndexVacuumResult *stats)
{
    ResolvedFunction *procedure = resolve_entry(params->index, k_amvacuumcleanup);
    return reinterpret_cast<IndexVacuumResult *>(
        DatumGetPointer(FunctionCall2Coll(procedure, InvalidOid, PointerGetDatum(params), PointerGetDatum(stats))));
}

bool index_can_return(Relation indexRelation)
{
    // Tested before resolve_entry, which would raise an error: a method without this entry simply
    // cannot return column values.
    if (indexRelation->rd_am->amcanreturn == InvalidOid)
        return false;
    ResolvedFunction *procedure = resolve_entry(indexRelation, k_amcanreturn);
    return DatumGetBool(FunctionCall1Coll(procedure, InvalidOid, PointerGetDatum(indexRelation)));
}

// Returns the identifier as stored, even an invalid one, so a caller can ask whether an optional
// support function exists; index_getprocinfo raises an error in that case.
RegProcedure index_getprocid(Relation irel, int attnum, uint16 procnum)
{
    return irel->rd_support[support_position(irel, attnum, procnum)];
}

ResolvedFunction *index_getprocinfo(Relation irel, int attnum, uint16 procnum)
{
    int position = support_position(irel, attnum, procnum);
    ResolvedFunction *info = &irel->rd_supportinfo[position];
    // Resolved on first use and kept in the index's context, as resolve_entry does for the access
    // method's own entries. The returned pointer lies inside the descriptor's array.
    if (info->function_oid == InvalidOid) {
        RegProcedure procedure = irel->rd_support[position];
        if (procedure == InvalidOid)
            elog(ERROR, "missing support function %d for attribute %d of index \"%s\"", procnum, attnum,
                 RelationGetRelationName(irel));
        fmgr_info_cxt(procedure, info, irel->rd_indexcxt);
    }
    return info;
}
