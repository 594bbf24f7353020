/*
 * Index scan handles for the access methods, the description of an index
 * entry's key values for error details, and the catalog scans, which read
 * catalog rows by key through an index when one may be used and by a
 * filtered heap scan otherwise.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "storage/lmgr.h"
#include "access/xact.h"
#include "catalog/index.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/ruleutils.h"
#include "utils/snapmgr.h"

// Provides the scan handle that access methods work on, and reads catalog rows through an index
// scan or a heap scan behind a single handle. Starting a catalog scan sets exactly one of
// heap_scan and index_scan, and the later calls choose their path by testing index_scan for null.
// Both index paths share one begin and one fetch helper, which translate the key columns and
// reject lossy answers. The ordered variants borrow the caller's open index while the plain ones
// open and close their own, so a scan must be ended by the routine that matches its start.
IndexScanDesc RelationGetIndexScan(Relation indexRelation, int nkeys, int norderbys)
{
    IndexScanDesc scan = palloc_object<IndexScanHandle>();
    // index_beginscan fills this in once the access method has returned the handle;
    // index_beginscan_bitmap leaves it alone, as a bitmap scan visits no heap page here.
    scan->heap_relation = nullptr;
    scan->index_relation = indexRelation;
    // Only a placeholder: both index_beginscan variants overwrite it after ambeginscan returns, so
    // an access method must not read the caller's snapshot from here while it starts.
    scan->snapshot = SnapshotNow;
    scan->key_count = nkeys;
    scan->orderby_count = norderbys;
    // Only room for the keys is made; their values arrive with index_rescan. A count of zero
    // leaves a null pointer, which IndexScanEnd tests before freeing.
    scan->keys = nkeys > 0 ? palloc_array<ScanKeyData>(nkeys) : nullptr;
    scan->orderby_keys = norderbys > 0 ? palloc_array<ScanKeyData>(norderbys) : nullptr;
    scan->want_index_tuple = false;
    scan->kill_prior = false;
    // Sampled once, so a scan that outlives the end of recovery keeps one behaviour: it neither
    // skips killed entries nor asks for new kills.
    scan->started_in_recovery = TransactionStartedDuringRecovery();
    scan->ignore_killed = !scan->started_in_recovery;
    scan->am_state = nullptr;
    scan->index_tuple = nullptr;
    scan->index_tuple_desc = nullptr;
    // The access method delivers each entry's heap position in t_self, and index_fetch_heap then
    // completes the same tuple from the heap page.
    ItemPointerSetInvalid(&scan->heap_tuple.t_self);
    scan->heap_tuple.t_data = nullptr;
    scan->heap_tuple.t_len = 0;
    scan->heap_tuple.t_tableOid = InvalidOid;
    scan->heap_buffer = InvalidBuffer;
    scan->recheck = false;
    scan->continue_hot = false;
    return scan;
}

// Frees just the key arrays and the handle. The heap pin, the access method's state and the
// relation reference must be dealt with beforehand, which is the order index_endscan follows.
void IndexScanEnd(IndexScanDesc scan)
{
    if (scan->keys != nullptr)
        pfree(scan->keys);
    if (scan->orderby_keys != nullptr)
        pfree(scan->orderby_keys);
    pfree(scan);
}

// Builds text such as "(a, b)=(1, null)" in the current memory context and hands the buffer to the
// caller. It checks no privileges; IndexKeyColumnsReadable answers that question separately.
char *BuildIndexValueDescription(Relation indexRelation, const Datum *values, const bool *isnull)
{
    StringInfoData buf;
    initStringInfo(&buf);
    /* no printf: its set-up would cost as much as the rest of a caught duplicate key's report */
    appendStringInfoChar(&buf, '(');
    appendStringInfoString(&buf, qx_get_indexdef_columns(RelationGetRelid(indexRelation), true));
    appendStringInfoString(&buf, ")=(");
    int natts = IndexRelationGetNumberOfAttributes(indexRelation);
    for (int i = 0; i < natts; i++) {
        const char *val;
        if (isnull[i]) {
            val = "null";
        } else {
            /* The operator class's input type, not the stored one: an index may store another type. */
            Oid output;
            bool isvarlena;
            getTypeOutputInfo(indexRelation->rd_opcintype[i], &output, &isvarlena);
            val = OidOutputFunctionCall(output, values[i]);
        }
        if (i > 0)
            appendStringInfoString(&buf, ", ");
        appendStringInfoString(&buf, val);
    }
    appendStringInfoChar(&buf, ')');
    return buf.data;
}

// Goes from the cheapest test to the dearest: superuser, then SELECT on the whole table, then
// SELECT on every key column. One unreadable column makes the answer false.
bool IndexKeyColumnsReadable(Relation indexRelation)
{
    /* A superuser reads everything: no catalog row needs to be asked. */
    if (superuser())
        return true;
    Oid heapOid = indexRelation->rd_index->indrelid;
    Oid userId = GetUserId();
    if (qx_class_aclcheck(heapOid, userId, ACL_SELECT) == ACLCHECK_OK)
        return true;
    int natts = IndexRelationGetNumberOfAttributes(indexRelation);
    for (int i = 0; i < natts; i++) {
        int16 attnum = indexRelation->rd_index->indkey.values[i];
        // Zero marks an expression, which has no single column to check, so the answer is no. For
        // an index on (a, lower(b)), column grants on both a and b still give false.
        if (attnum == 0 || qx_attribute_aclcheck(heapOid, attnum, userId, ACL_SELECT) != ACLCHECK_OK)
            return false;
    }
    return true;
}

/* ---- catalog scans ---- */

void index_checkpage(Relation rel, Buffer buf, Size specialSize)
{
    Page page = BufferGetPage(buf);
    /* An all-zero page is left by a crash during extension or a failed split; searches must not trust it. */
    if (PageIsNew(page))
        ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                        errmsg("index \"%s\" contains unexpected zero page at block %u",
                               RelationGetRelationName(rel), BufferGetBlockNumber(buf)),
                        errhint("Please REINDEX it.")));
    // The special space is stored at its aligned size, so the expected size is aligned too: with
    // 8-byte alignment, a 13-byte struct is compared as 16.
    if (PageGetSpecialSize(page) != MAXALIGN(specialSize))
        ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                        errmsg("index \"%s\" contains corrupted page at block %u", RelationGetRelationName(rel),
                               BufferGetBlockNumber(buf)),
                        errhint("Please REINDEX it.")));
}

// True for a relation in local buffers or one created in the current transaction. No other session
// can extend either, so index_new_page_locked skips the extension lock for them.
bool index_relation_is_local(Relation rel)
{
    return RelationUsesLocalBuffers(rel) || rel->rd_createSubid != InvalidSubTransactionId;
}

// Returns the new block pinned and exclusively locked; initialising its contents is left to the
// caller.
Buffer index_new_page_locked(Relation rel)
{
    bool needLock = !index_relation_is_local(rel);
    if (needLock)
        LockRelationForExtension(rel, ExclusiveLock);
    Buffer buffer = ReadBuffer(rel, P_NEW);
    // The page lock is taken before the extension lock is given up, so no other backend can get at
    // the new block while it is still uninitialised.
    LockBuffer(buffer, CONTENT_EXCLUSIVE);
    if (needLock)
        UnlockRelationForExtension(rel, ExclusiveLock);
    return buffer;
}

namespace {

/* Rewrites the keys' heap column numbers to the index's column positions. */
void map_keys_to_index_columns(Relation irel, int nkeys, ScanKey key, const char *routine = __builtin_FUNCTION())
{
    int natts = IndexRelationGetNumberOfAttributes(irel);
    for (int i = 0; i < nkeys; i++) {
        int j = 0;
        while (j < natts && irel->rd_index->indkey.values[j] != key[i].sk_attno)
            j++;
        if (j == natts)
            elog_as(routine, ERROR, "column is not in index");
        // For an index on heap columns (4, 2), a key on column 2 matches at j = 1 and becomes 2,
        // while a key on column 4 becomes 1. The caller's array is changed in place, so mapping it
        // a second time would take index positions for heap columns.
        key[i].sk_attno = int16(j + 1);
    }
}

// The default for routine is evaluated at the call site, so an error raised further down is
// reported under the name of the systable function that was called.
SysScanDesc begin_index_catalog_scan(Relation heapRelation, Relation irel, Snapshot snapshot, int nkeys, ScanKey key,
                                     const char *routine = __builtin_FUNCTION())
{
    map_keys_to_index_columns(irel, nkeys, key, routine);
    SysScanDesc sysscan = palloc_object<CatalogScanHandle>();
    sysscan->heap_relation = heapRelation;
    sysscan->index_relation = irel;
    sysscan->heap_scan = nullptr;
    sysscan->index_scan = index_beginscan(heapRelation, irel, snapshot, nkeys, 0);
    // index_beginscan is told only the number of keys; the scan has no key values until this call.
    index_rescan(sysscan->index_scan, key, nkeys, nullptr, 0);
    return sysscan;
}

HeapTuple next_from_index(IndexScanDesc scan, ScanDirectionKind direction, const char *routine = __builtin_FUNCTION())
{
    HeapTuple tuple = index_getnext(scan, direction);
    /* Catalog code never re-evaluates keys, so a lossy answer cannot be used. */
    if (tuple != nullptr && scan->recheck)
        elog_as(routine, ERROR, "system catalog scans with lossy index conditions are not implemented");
    return tuple;
}

} // namespace

// The index path rewrites sk_attno in the caller's keys, while the heap path uses them as they
// are. A caller that reuses the array must set the column numbers again.
SysScanDesc systable_beginscan(Relation heapRelation, Oid indexId, bool indexOK, Snapshot snapshot, int nkeys,
                               ScanKey key)
{
    // An index being rebuilt may still lack entries, so a lookup through it could miss rows that
    // the heap scan finds.
    if (indexOK && !IgnoreSystemIndexes && !ReindexIsProcessingIndex(indexId)) {
        // The index stays open under this lock until systable_endscan closes it.
        Relation irel = index_open(indexId, AccessShareLock);
        return begin_index_catalog_scan(heapRelation, irel, snapshot, nkeys, key);
    }
    SysScanDesc sysscan = palloc_object<CatalogScanHandle>();
    sysscan->heap_relation = heapRelation;
    sysscan->index_relation = nullptr;
    sysscan->index_scan = nullptr;
    /* Never a synchronised scan: catalog readers expect the rows in block order. */
    sysscan->heap_scan = heap_beginscan_strat(heapRelation, snapshot, nkeys, key, true, false);
    return sysscan;
}

// The tuple belongs to the scan and is overwritten by the next call, so a caller that needs it
// longer must copy it. Null means the scan is finished.
HeapTuple systable_getnext(SysScanDesc sysscan)
{
    if (sysscan->index_scan != nullptr)
        return next_from_index(sysscan->index_scan, ScanDirectionKind::Forward);
    return heap_getnext(sysscan->heap_scan, ScanDirectionKind::Forward);
}

// Repeats the visibility test on the tuple returned last, for callers that waited in between and
// must know whether the row still counts. The scan still pins that tuple's page, which is why no
// older tuple may be passed.
bool systable_recheck_tuple(SysScanDesc sysscan, HeapTuple tup)
{
    Snapshot snapshot;
    Buffer buffer;
    if (sysscan->index_scan != nullptr) {
        Assert(tup == &sysscan->index_scan->heap_tuple);
        snapshot = sysscan->index_scan->snapshot;
        buffer = sysscan->index_scan->heap_buffer;
    } else {
        Assert(tup == &sysscan->heap_scan->rs_ctup);
        snapshot = sysscan->heap_scan->rs_snapshot;
        buffer = sysscan->heap_scan->rs_cbuf;
    }
    // The visibility test reads the tuple header, which other backends may change, so it needs the
    // content lock as well as the pin.
    LockBuffer(buffer, CONTENT_SHARE);
    bool result = snapshot->visibilityTest(tup->t_data, snapshot, buffer);
    LockBuffer(buffer, CONTENT_UNLOCK);
    return result;
}

void systable_endscan(SysScanDesc sysscan)
{
    if (sysscan->index_scan != nullptr) {
        // The scan must end before the index is closed, because index_endscan still calls through
        // the index's descriptor. The heap relation stays open for the caller.
        index_endscan(sysscan->index_scan);
        index_close(sysscan->index_relation, AccessShareLock);
    } else {
        heap_endscan(sysscan->heap_scan);
    }
    pfree(sysscan);
}

// A heap scan cannot deliver index order, so there is no fallback: an index under rebuild is an
// error, and IgnoreSystemIndexes only draws a warning.
SysScanDesc systable_beginscan_ordered(Relation heapRelation, Relation indexRelation, Snapshot snapshot, int nkeys,
                                       ScanKey key)
{
    if (ReindexIsProcessingIndex(RelationGetRelid(indexRelation)))
        elog(ERROR, "cannot do ordered scan on index \"%s\", because it is being reindexed",
             RelationGetRelationName(indexRelation));
    if (IgnoreSystemIndexes)
        elog(WARNING, "using index \"%s\" despite IgnoreSystemIndexes", RelationGetRelationName(indexRelation));
    return begin_index_catalog_scan(heapRelation, indexRelation, snapshot, nkeys, key);
}

HeapTuple systable_getnext_ordered(SysScanDesc sysscan, ScanDirectionKind direction)
{
    Assert(sysscan->index_scan != nullptr);
    return next_from_index(sysscan->index_scan, direction);
}

void systable_endscan_ordered(SysScanDesc sysscan)
{
    Assert(sysscan->index_scan != nullptr);
    // The caller opened the index and closes it, so only the scan's own reference is dropped here.
    index_endscan(sysscan->index_scan);
    pfree(sysscan);
}
