// How much of a relation's space live tuples, dead tuples and free space
// take, measured by reading every page; and the page structure of a B-tree
// index. Reads go through a bulk-read ring so that a measurement does not
// flush the shared buffer pool.
#include "corvex.h"

#include "access/gist_private.h"

#include "access/hash.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/relscan.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

// Measures relations page by page and returns the totals as one row. qxstattuple and
// qxstattuplebyid open the relation and hand it to stat_relation, which picks stat_heap or
// stat_index by kind; stat_index in turn calls a page routine for the access method. These add to
// one TupleSpaceStats, which build_stats_row formats. qxstatindex makes its own pass over a
// B-tree, and qx_relpages reads just the length. The superuser check comes before the relation is
// opened, and the pages are locked one at a time, so the totals are no single snapshot of a
// relation in use.
QX_MODULE_MAGIC;

namespace {

// Running totals in bytes and items. table_len is set last, from the block count, and is the base
// of the percentages.
struct TupleSpaceStats {
    uint64 table_len = 0;
    uint64 tuple_count = 0;
    uint64 tuple_len = 0;
    uint64 dead_tuple_count = 0;
    uint64 dead_tuple_len = 0;
    uint64 free_space = 0;
};

// Pages of a B-tree sorted by role. max_avail, free_space and fragments are gathered over leaf
// pages only.
struct BtreeIndexStats {
    uint32 version = 0;
    uint32 level = 0;
    BlockNumber root_blkno = 0;
    uint64 root_pages = 0;
    uint64 internal_pages = 0;
    uint64 leaf_pages = 0;
    uint64 empty_pages = 0;
    uint64 deleted_pages = 0;
    uint64 max_avail = 0;
    uint64 free_space = 0;
    uint64 fragments = 0;
};

// The default argument is evaluated where the call stands, so the error names the SQL function
// that was called.
void require_superuser(const char *routine = __builtin_FUNCTION())
{
    if (!superuser())
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to use qxstattuple functions")));
}

// Another session's temporary pages may exist only in that session's local buffers, so what could
// be read from here might be stale or absent.
void refuse_other_temp(Relation rel)
{
    if (RelationUsesLocalBuffers(rel) && isOtherTempNamespace(rel->rd_rel->relnamespace))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot access temporary tables of other sessions")));
}

// Accepts a schema-qualified name. The share lock taken here is given back by whichever function
// closes the relation.
Relation open_by_text(Datum name)
{
    RangeVar *relrv = makeRangeVarFromNameList(textToQualifiedNameList(DatumGetTextP(name)));
    return relation_openrv(relrv, AccessShareLock);
}

// Never returns, which lets the switches in stat_relation go without break after it. The lock
// still held on the relation goes when the error ends the transaction.
[[noreturn]] void refuse_kind(Relation rel, const char *kind)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("\"%s\" (%s) is not supported", RelationGetRelationName(rel), kind)));
    qx_unreachable();
}

ColumnInputMetadata *row_input(FunctionCallFrame *fcinfo)
{
    TupleDesc tupdesc;
    if (get_call_result_type(fcinfo, nullptr, &tupdesc) != RESULT_COMPOSITE)
        elog(ERROR, "return type must be a row type");
    return TupleDescGetAttInMetadata(tupdesc);
}

// Formats the totals as text for the input functions of the result columns. The order of values
// must match the declared row type.
Datum build_stats_row(FunctionCallFrame *fcinfo, const TupleSpaceStats &stat)
{
    ColumnInputMetadata *input = row_input(fcinfo);
    // An empty relation gives 0.00 and no division by zero. 2048 bytes of an 8192-byte table give
    // 25.00.
    auto percent = [&](uint64 bytes) {
        return stat.table_len == 0 ? 0.0 : (double) bytes * 100.0 / (double) stat.table_len;
    };
    char *values[9];
    values[0] = psprintf("%ld", (long) stat.table_len);
    values[1] = psprintf("%ld", (long) stat.tuple_count);
    values[2] = psprintf("%ld", (long) stat.tuple_len);
    values[3] = psprintf("%.2f", percent(stat.tuple_len));
    values[4] = psprintf("%ld", (long) stat.dead_tuple_count);
    values[5] = psprintf("%ld", (long) stat.dead_tuple_len);
    values[6] = psprintf("%.2f", percent(stat.dead_tuple_len));
    values[7] = psprintf("%ld", (long) stat.free_space);
    values[8] = psprintf("%.2f", percent(stat.free_space));
    HeapTuple tuple = BuildTupleFromCStrings(input, values);
    QX_RETURN_POINTER(tuple->t_data);
}

/* Free space and the live and dead items of line pointers first..last of a page. */
void count_page_items(TupleSpaceStats &stat, Page page, OffsetNumber first, OffsetNumber last)
{
    stat.free_space += PageGetFreeSpace(page);
    // An empty page has last = 0, so the loop does not run and only its free space counts. Items
    // count as live unless marked dead, since an index entry carries no visibility information of
    // its own.
    for (OffsetNumber off = first; off <= last; off++) {
        ItemId id = PageGetItemId(page, off);
        if (ItemIdIsDead(id)) {
            stat.dead_tuple_count++;
            stat.dead_tuple_len += ItemIdGetLength(id);
        } else {
            stat.tuple_count++;
            stat.tuple_len += ItemIdGetLength(id);
        }
    }
}

// Adds one page's free space. It takes its own pin and lock, so the caller must not hold the
// content lock of the same page.
void add_heap_free_space(TupleSpaceStats &stat, Relation rel, BlockNumber blkno, AccessStrategy strategy)
{
    CHECK_FOR_INTERRUPTS();
    Buffer buf = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, READ_NORMAL, strategy);
    LockBuffer(buf, CONTENT_SHARE);
    stat.free_space += PageGetHeapFreeSpace(BufferGetPage(buf));
    UnlockReleaseBuffer(buf);
}

Datum stat_heap(FunctionCallFrame *fcinfo, Relation rel)
{
    TupleSpaceStats stat;
    // SnapshotAny returns dead tuples as well, which a normal snapshot would hide. The last
    // argument turns synchronized scanning off: the scan must start at block 0 and go upwards, or
    // the catching-up of next_free_block below would not work.
    HeapScanDesc scan = heap_beginscan_strat(rel, SnapshotAny, 0, nullptr, true, false);
    // The scan's own ring, if it has one, is replaced, so that small tables use a bulk-read ring
    // too and the free-space reads can share it.
    if (scan->rs_strategy != nullptr)
        FreeAccessStrategy(scan->rs_strategy);
    scan->rs_strategy = GetAccessStrategy(ACCESS_BULKREAD);
    // Taken once, so pages added later are in neither the scan nor table_len.
    BlockNumber nblocks = scan->rs_nblocks;
    BlockNumber next_free_block = 0;

    while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        CHECK_FOR_INTERRUPTS();
        LockBuffer(scan->rs_cbuf, CONTENT_SHARE);
        // What SnapshotNow does not see counts as dead, including rows whose inserting transaction
        // is still running. The test reads the tuple header, hence the lock.
        if (SnapshotNow->visibilityTest(tuple->t_data, SnapshotNow, scan->rs_cbuf)) {
            stat.tuple_len += tuple->t_len;
            stat.tuple_count++;
        } else {
            stat.dead_tuple_len += tuple->t_len;
            stat.dead_tuple_count++;
        }
        LockBuffer(scan->rs_cbuf, CONTENT_UNLOCK);

        // Reads the free space of all blocks up to the tuple's own, once each. If the first tuple
        // is on block 3, blocks 0 to 3 are read and next_free_block becomes 4; further tuples of
        // block 3 then add nothing. Doing it during the scan finds the page still in the buffer
        // pool.
        BlockNumber block = ItemPointerGetBlockNumber(&tuple->t_self);
        while (next_free_block <= block)
            add_heap_free_space(stat, rel, next_free_block++, scan->rs_strategy);
    }
    /* Pages after the last tuple still have free space. */
    while (next_free_block < nblocks)
        add_heap_free_space(stat, rel, next_free_block++, scan->rs_strategy);
    // The free-space reads above borrow the scan's ring, so the scan can end only after the last
    // of them.
    heap_endscan(scan);
    relation_close(rel, AccessShareLock);
    stat.table_len = (uint64) nblocks * BLCKSZ;
    return build_stats_row(fcinfo, stat);
}

// A new, deleted or half-dead page counts as wholly free. Inner pages add nothing to the totals
// but are still part of table_len.
void stat_btree_page(TupleSpaceStats &stat, Relation rel, BlockNumber blkno, AccessStrategy strategy)
{
    Buffer buf = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, READ_NORMAL, strategy);
    LockBuffer(buf, CONTENT_SHARE);
    Page page = BufferGetPage(buf);
    if (PageIsNew(page))
        stat.free_space += BLCKSZ;
    else {
        BTPageOpaque special = BTPageGetOpaque(page);
        if (special->btpo_flags & (BTP_DELETED | BTP_HALF_DEAD))
            stat.free_space += BLCKSZ;
        else if (special->btpo_flags & BTP_LEAF) {
            /* Every page but the rightmost of its level starts with its high key. */
            OffsetNumber first = special->btpo_next == 0 ? 1 : 2;
            // The high key is a bound and not an entry, so it is left out: a leaf with 5 line
            // pointers and a right sibling counts items 2 to 5, the rightmost leaf counts all 5.
            count_page_items(stat, page, first, PageGetMaxOffsetNumber(page));
        }
    }
    UnlockReleaseBuffer(buf);
}

// The hash page lock is taken before the buffer's pin and content lock and released after them;
// keeping that order matters because waiting for it while holding the content lock could deadlock.
void stat_hash_page(TupleSpaceStats &stat, Relation rel, BlockNumber blkno, AccessStrategy strategy)
{
    _hash_getlock(rel, blkno, HASH_SHARE);
    Buffer buf = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, READ_NORMAL, strategy);
    LockBuffer(buf, CONTENT_SHARE);
    Page page = BufferGetPage(buf);
    // A page that was never initialised has no special area of this size, and reading its flag
    // would be meaningless, so it is passed over.
    if (PageGetSpecialSize(page) == sizeof(HashPageOpaqueData)) {
        auto special = reinterpret_cast<HashPageOpaque>(PageGetSpecialPointer(page));
        switch (special->hasho_flag) {
        case LH_UNUSED_PAGE:
            stat.free_space += BLCKSZ;
            break;
        case LH_BUCKET_PAGE:
        case LH_OVERFLOW_PAGE:
            count_page_items(stat, page, 1, PageGetMaxOffsetNumber(page));
            break;
        // Other page types, such as bitmap pages, hold no index entries.
        default:
            break;
        }
    }
    UnlockReleaseBuffer(buf);
    _hash_droplock(rel, blkno, HASH_SHARE);
}

// Only leaf pages hold entries for rows. gistcheckpage comes first, as it raises an error for a
// page that the flag test could not make sense of.
void stat_gist_page(TupleSpaceStats &stat, Relation rel, BlockNumber blkno, AccessStrategy strategy)
{
    Buffer buf = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, READ_NORMAL, strategy);
    LockBuffer(buf, CONTENT_SHARE);
    gistcheckpage(rel, buf);
    Page page = BufferGetPage(buf);
    if (GistPageIsLeaf(page))
        count_page_items(stat, page, 1, PageGetMaxOffsetNumber(page));
    UnlockReleaseBuffer(buf);
}

using PageRoutine = void (*)(TupleSpaceStats &, Relation, BlockNumber, AccessStrategy);

// Runs routine over the blocks from 1 up; in a B-tree or hash index block 0 is the metapage. Block
// 0 is still included in table_len. Closes the relation.
Datum stat_index(FunctionCallFrame *fcinfo, Relation rel, PageRoutine routine)
{
    TupleSpaceStats stat;
    AccessStrategy strategy = GetAccessStrategy(ACCESS_BULKREAD);
    BlockNumber blkno = 1;
    // If the first count is 10, blocks 1 to 9 are read; if the next count is 12, blocks 10 and 11
    // follow. The loop ends when a new count brings nothing more.
    for (;;) {
        /* Pages added while the others were examined are examined too. */
        LockRelationForExtension(rel, ExclusiveLock);
        // The extension lock makes this wait for a backend that is just adding a page. It is held
        // for the count alone, so inserts are not blocked during the reads.
        BlockNumber nblocks = RelationGetNumberOfBlocks(rel);
        UnlockRelationForExtension(rel, ExclusiveLock);
        if (blkno >= nblocks) {
            stat.table_len = (uint64) nblocks * BLCKSZ;
            break;
        }
        for (; blkno < nblocks; blkno++) {
            CHECK_FOR_INTERRUPTS();
            routine(stat, rel, blkno, strategy);
        }
    }
    relation_close(rel, AccessShareLock);
    return build_stats_row(fcinfo, stat);
}

// Takes over an opened relation: stat_heap and stat_index close it, and the refused kinds end in
// an error.
Datum stat_relation(FunctionCallFrame *fcinfo, Relation rel)
{
    refuse_other_temp(rel);
    switch (rel->rd_rel->relkind) {
    case 'r':
    case 't':
    case 'S':
    case 'u':
        return stat_heap(fcinfo, rel);
    case 'i':
        switch (rel->rd_rel->relam) {
        case BTREE_AM_OID:
            return stat_index(fcinfo, rel, stat_btree_page);
        case HASH_AM_OID:
            return stat_index(fcinfo, rel, stat_hash_page);
        case GIST_AM_OID:
            return stat_index(fcinfo, rel, stat_gist_page);
        case GIN_AM_OID:
            refuse_kind(rel, "gin index");
        case SPGIST_AM_OID:
            refuse_kind(rel, "spgist index");
        default:
            refuse_kind(rel, "unknown index");
        }
    case 'v':
        refuse_kind(rel, "view");
    case 'c':
        refuse_kind(rel, "composite type");
    case 'f':
        refuse_kind(rel, "foreign table");
    default:
        refuse_kind(rel, "unknown");
    }
}

} // namespace

QX_FUNCTION_INFO_V1(qxstattuple);
extern "C" Datum qxstattuple(QX_FUNCTION_ARGS)
{
    require_superuser();
    return stat_relation(fcinfo, open_by_text(QX_GETARG_DATUM(0)));
}

QX_FUNCTION_INFO_V1(qxstattuplebyid);
extern "C" Datum qxstattuplebyid(QX_FUNCTION_ARGS)
{
    require_superuser();
    return stat_relation(fcinfo, relation_open(QX_GETARG_OID(0), AccessShareLock));
}

QX_FUNCTION_INFO_V1(qxstatindex);
extern "C" Datum qxstatindex(QX_FUNCTION_ARGS)
{
    require_superuser();
    Relation rel = open_by_text(QX_GETARG_DATUM(0));
    // The tests below read B-tree flags and the metapage, which have no meaning in another kind of
    // relation.
    if (rel->rd_rel->relkind != 'i' || rel->rd_rel->relam != BTREE_AM_OID)
        elog(ERROR, "relation \"%s\" is not a btree index", RelationGetRelationName(rel));
    refuse_other_temp(rel);

    BtreeIndexStats stats;
    AccessStrategy strategy = GetAccessStrategy(ACCESS_BULKREAD);
    Buffer buf = ReadBufferExtended(rel, MAIN_FORKNUM, BTREE_METAPAGE, READ_NORMAL, strategy);
    LockBuffer(buf, CONTENT_SHARE);
    // meta points into the page, so the fields are copied before the buffer is released.
    BTMetaPage meta = BTPageGetMeta(BufferGetPage(buf));
    stats.version = meta->btm_version;
    stats.level = meta->btm_level;
    stats.root_blkno = meta->btm_root;
    UnlockReleaseBuffer(buf);

    BlockNumber nblocks = RelationGetNumberOfBlocks(rel);
    // Starts after the metapage, already read. The block count is taken once, so pages added
    // during the pass are left out.
    for (BlockNumber blkno = 1; blkno < nblocks; blkno++) {
        CHECK_FOR_INTERRUPTS();
        buf = ReadBufferExtended(rel, MAIN_FORKNUM, blkno, READ_NORMAL, strategy);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        BTPageOpaque special = BTPageGetOpaque(page);
        // The first test that matches decides. A root that is also a leaf, as in a one-page index,
        // counts as a leaf and leaves root_pages at 0; the later test of both flags is reached
        // only by half-dead pages.
        if (special->btpo_flags & BTP_LEAF) {
            stats.leaf_pages++;
            // The room between the page header and the special area, the most a leaf could hold.
            stats.max_avail += PageGetHeader(page)->pd_special - SizeOfPageHeaderData;
            stats.free_space += PageGetFreeSpace(page);
            // Counts a leaf whose right sibling lies earlier in the file, where an ordered scan
            // has to jump back. Block 7 followed by 3 counts, 3 followed by 7 does not; a next of
            // 0 marks the end of the level.
            if (special->btpo_next != 0 && special->btpo_next < blkno)
                stats.fragments++;
        } else if (special->btpo_flags & BTP_DELETED)
            stats.deleted_pages++;
        else if (special->btpo_flags & (BTP_DELETED | BTP_HALF_DEAD))
            stats.empty_pages++;
        else if (special->btpo_flags & BTP_ROOT)
            stats.root_pages++;
        else
            stats.internal_pages++;
        UnlockReleaseBuffer(buf);
    }
    relation_close(rel, AccessShareLock);

    ColumnInputMetadata *input = row_input(fcinfo);
    // The size reported is the sum of the classified pages, so the metapage is not in it.
    uint64 pages = stats.root_pages + stats.leaf_pages + stats.internal_pages + stats.deleted_pages +
                   stats.empty_pages;
    char *values[10];
    values[0] = psprintf("%d", (int) stats.version);
    values[1] = psprintf("%d", (int) stats.level);
    values[2] = psprintf("%ld", (long) (pages * BLCKSZ));
    values[3] = psprintf("%u", stats.root_blkno);
    values[4] = psprintf("%ld", (long) stats.internal_pages);
    values[5] = psprintf("%ld", (long) stats.leaf_pages);
    values[6] = psprintf("%ld", (long) stats.empty_pages);
    values[7] = psprintf("%ld", (long) stats.deleted_pages);
    // Average fill of the leaves: 2000 bytes free out of 8000 give 75.00. Without leaves there is
    // no average, and the float column gets NaN.
    if (stats.max_avail > 0)
        values[8] = psprintf("%.2f", 100.0 - (double) stats.free_space / (double) stats.max_avail * 100.0);
    else
        values[8] = pstrdup("NaN");
    // The share of leaves that jump back: 2 of 8 give 25.00.
    if (stats.leaf_pages > 0)
        values[9] = psprintf("%.2f", (double) stats.fragments / (double) stats.leaf_pages * 100.0);
    else
        values[9] = pstrdup("NaN");
    HeapTuple tuple = BuildTupleFromCStrings(input, values);
    QX_RETURN_POINTER(tuple->t_data);
}

QX_FUNCTION_INFO_V1(qx_relpages);
extern "C" Datum qx_relpages(QX_FUNCTION_ARGS)
{
    require_superuser();
    Relation rel = open_by_text(QX_GETARG_DATUM(0));
    // The present length of the main fork, not the estimate kept in the catalog. The lock is
    // released right after, so the relation may have grown by the time the caller sees the number.
    BlockNumber nblocks = RelationGetNumberOfBlocks(rel);
    relation_close(rel, AccessShareLock);
    QX_RETURN_INT64(nblocks);
}
