/*
 * Lazy vacuum of one heap: prune and freeze page by page, collect the dead
 * rows, remove their index entries and then their line pointers, clean up
 * the indexes, cut empty pages off the end and store the new counts.
 * Index entries always go before the line pointers they point to.
 */
#include "corvex.h"

#include "commands/vacuum.h"

#include "access/commitwait.h"
#include "access/genam.h"
#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/transam.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/storage.h"
#include "commands/dbcommands.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "qxmaster/autovacuum.h"
#include "qxmaster/qxstat.h"
#include "storage/bufpage.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/qx_rusage.h"
#include "utils/rel.h"
#include "utils/timestamp.h"
#include "utils/tqual.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// The most rows one heap page can hold. lazy_scan_heap keeps this many slots of the dead-row array
// free before it reads a page, so that what the page yields fits.
constexpr int LAZY_ALLOC_TUPLES = MaxHeapTuplesPerPage; /* 291 on an 8192-byte page */
static_assert(LAZY_ALLOC_TUPLES == 291);
// A run of all-visible pages is skipped from this length on; shorter runs are read even though the
// map would allow a skip.
constexpr BlockNumber SKIP_PAGES_THRESHOLD = 32;
// Truncation is tried when the empty tail has at least this many pages or a sixteenth of the
// table. In a table of 320 pages 20 are enough; in one of 100,000 pages 1000 are.
constexpr BlockNumber REL_TRUNCATE_MINIMUM = 1000;
constexpr BlockNumber REL_TRUNCATE_FRACTION = 16;

// State of one table's vacuum, zeroed at allocation and handed through the scan, index and
// truncation steps. rel_pages is the length at the start of the scan until lazy_truncate_heap
// lowers it.
struct LazyVacuumWork {
    bool hasindex;
    BlockNumber old_rel_pages;
    BlockNumber rel_pages;
    BlockNumber scanned_pages;
    double scanned_tuples;
    double old_rel_tuples;
    double new_rel_tuples;
    BlockNumber pages_removed;
    double tuples_deleted;
    // One past the last page the scan found in use. Skipped pages do not raise it, so rows may
    // still lie beyond it; count_nondeletable_pages looks for them before anything is cut.
    BlockNumber nonempty_pages;
    int num_dead_tuples;
    int max_dead_tuples;
    // Sorted by block and then offset, because the scan appends in that order. The binary search
    // in lazy_tid_reaped and the grouping by page in lazy_vacuum_heap both depend on it.
    ItemPointerData *dead_tuples;
    int num_index_scans;
    // The newest transaction id among the removed rows. It goes into the cleanup log records, from
    // which a standby can tell which of its queries might still need those rows.
    TransactionId latestRemovedXid;
};

// These four are set by lazy_vacuum_rel for each table and read by the helpers, so two runs must
// not overlap within one backend.
int elevel = -1;
AccessStrategy vac_strategy;
TransactionId OldestXmin;
TransactionId FreezeLimit;

// Block first, then offset, so (3,9) sorts before (4,1). This has to match the order in which the
// scan fills the array.
int vac_cmp_itemptr(const void *left, const void *right)
{
    BlockNumber lblk = ItemPointerGetBlockNumber(static_cast<const ItemPointerData *>(left));
    BlockNumber rblk = ItemPointerGetBlockNumber(static_cast<const ItemPointerData *>(right));
    if (lblk != rblk)
        return lblk < rblk ? -1 : 1;
    OffsetNumber loff = ItemPointerGetOffsetNumber(static_cast<const ItemPointerData *>(left));
    OffsetNumber roff = ItemPointerGetOffsetNumber(static_cast<const ItemPointerData *>(right));
    if (loff != roff)
        return loff < roff ? -1 : 1;
    return 0;
}

// Callback for index_bulk_delete: true when the heap row an index entry points to is among the
// collected ones. It is asked per index entry, hence the binary search, which takes about 20
// comparisons for a million pointers.
bool lazy_tid_reaped(ItemPointer itemptr, void *state)
{
    auto *vacrelstats = static_cast<LazyVacuumWork *>(state);
    return bsearch(itemptr, vacrelstats->dead_tuples, size_t(vacrelstats->num_dead_tuples), sizeof(ItemPointerData),
                   vac_cmp_itemptr) != nullptr;
}

void lazy_space_alloc(LazyVacuumWork *vacrelstats, BlockNumber relblocks)
{
    long maxtuples;
    // maintenance_work_mem is in kilobytes. At 6 bytes a pointer, 1024 kB give 174,762 slots. A
    // table of 100 blocks cannot fill them, so it gets 100 * 291 = 29,100, and an empty table
    // still gets 291.
    if (vacrelstats->hasindex) {
        maxtuples = long(maintenance_work_mem) * 1024L / long(sizeof(ItemPointerData));
        maxtuples = std::min(maxtuples, long(INT_MAX));
        maxtuples = std::min(maxtuples, long(MaxAllocSize / sizeof(ItemPointerData)));
        if (BlockNumber(maxtuples / LAZY_ALLOC_TUPLES) > relblocks)
            maxtuples = long(relblocks) * LAZY_ALLOC_TUPLES;
        maxtuples = std::max(maxtuples, long(LAZY_ALLOC_TUPLES));
    } else {
        // Without indexes the pointers of a page are removed before the next page is read, so room
        // for one page is enough.
        maxtuples = LAZY_ALLOC_TUPLES;
    }
    vacrelstats->num_dead_tuples = 0;
    vacrelstats->max_dead_tuples = int(maxtuples);
    vacrelstats->dead_tuples = static_cast<ItemPointerData *>(palloc(size_t(maxtuples) * sizeof(ItemPointerData)));
}

void lazy_record_dead_tuple(LazyVacuumWork *vacrelstats, ItemPointer itemptr)
{
    /* Past the capacity the row is left for a later vacuum. */
    if (vacrelstats->num_dead_tuples < vacrelstats->max_dead_tuples)
        vacrelstats->dead_tuples[vacrelstats->num_dead_tuples++] = *itemptr;
}

void vacuum_log_cleanup_info(Relation rel, LazyVacuumWork *vacrelstats)
{
    if (!RelationNeedsWAL(rel) || wal_level <= WAL_LEVEL_MINIMAL)
        return;
    // The id is still invalid when no removed row supplied one, and then there is no horizon to
    // log.
    if (TransactionIdIsValid(vacrelstats->latestRemovedXid))
        (void) log_heap_cleanup_info(rel->rd_node, vacrelstats->latestRemovedXid);
}

// Sets the collected pointers of one page unused, from tupindex on, and returns the index of the
// first entry for another page, where lazy_vacuum_heap carries on. The caller must hold the
// cleanup lock, since PageRepairFragmentation moves rows within the page.
int lazy_vacuum_page(Relation onerel, BlockNumber blkno, Buffer buffer, int tupindex, LazyVacuumWork *vacrelstats)
{
    Page page = BufferGetPage(buffer);
    OffsetNumber unused[MaxOffsetNumber];
    int uncnt = 0;
    // The page changes in memory before its log record is written. An error in between would leave
    // a change the log knows nothing of, so within this section an error takes the server down
    // instead.
    START_CRIT_SECTION();
    for (; tupindex < vacrelstats->num_dead_tuples; tupindex++) {
        if (ItemPointerGetBlockNumber(&vacrelstats->dead_tuples[tupindex]) != blkno)
            break;
        OffsetNumber toff = ItemPointerGetOffsetNumber(&vacrelstats->dead_tuples[tupindex]);
        ItemIdSetUnused(PageGetItemId(page, toff));
        unused[uncnt++] = toff;
    }
    PageRepairFragmentation(page);
    MarkBufferDirty(buffer);
    if (RelationNeedsWAL(onerel)) {
        XLogRecPtr recptr =
            log_heap_clean(onerel, buffer, nullptr, 0, nullptr, 0, unused, uncnt, vacrelstats->latestRemovedXid);
        // Stamping the page with the record's position keeps it from being written to disk before
        // that record is.
        PageSetLSN(page, recptr);
        PageSetTLI(page, uint16(ThisTimeLineID));
    }
    END_CRIT_SECTION();
    return tupindex;
}

// Second visit to the heap, limited to the pages with collected rows. An unused line pointer can
// be taken by a new row, so an index entry still pointing there would lead to the wrong row; that
// is why the indexes come first.
void lazy_vacuum_heap(Relation onerel, LazyVacuumWork *vacrelstats)
{
    RUsageMark ru0;
    qx_rusage_init(&ru0);
    int npages = 0;
    int tupindex = 0;
    while (tupindex < vacrelstats->num_dead_tuples) {
        vacuum_delay_point();
        BlockNumber tblk = ItemPointerGetBlockNumber(&vacrelstats->dead_tuples[tupindex]);
        Buffer buf = ReadBufferExtended(onerel, MAIN_FORKNUM, tblk, READ_NORMAL, vac_strategy);
        // A page someone else has pinned is not waited for. The index moves on by one entry, so
        // the lock is tried again for each further dead row of that page. Pointers that stay dead
        // are collected again by a later vacuum.
        if (!ConditionalLockBufferForCleanup(buf)) {
            ReleaseBuffer(buf);
            ++tupindex;
            continue;
        }
        tupindex = lazy_vacuum_page(onerel, tblk, buf, tupindex, vacrelstats);
        Page page = BufferGetPage(buf);
        // Measured while the page is still locked but recorded after the release, so that the lock
        // is not held while the free space map is read or written.
        Size freespace = PageGetHeapFreeSpace(page);
        UnlockReleaseBuffer(buf);
        RecordPageWithFreeSpace(onerel, tblk, freespace);
        npages++;
    }
    ereport(elevel, (errmsg("\"%s\": removed %d row versions in %d pages", RelationGetRelationName(onerel), tupindex,
                            npages),
                     errdetail("%s.", qx_rusage_show(&ru0))));
}

void lazy_vacuum_index(Relation indrel, IndexVacuumResult **stats, LazyVacuumWork *vacrelstats)
{
    RUsageMark ru0;
    qx_rusage_init(&ru0);
    IndexVacuumParams ivinfo{};
    ivinfo.index = indrel;
    ivinfo.analyze_only = false;
    ivinfo.estimated_count = true;
    ivinfo.message_level = elevel;
    // The scan is not finished when this runs between pages, so the old row count is passed and
    // marked as an estimate above.
    ivinfo.num_heap_tuples = vacrelstats->old_rel_tuples;
    ivinfo.strategy = vac_strategy;
    *stats = index_bulk_delete(&ivinfo, *stats, lazy_tid_reaped, vacrelstats);
    ereport(elevel, (errmsg("scanned index \"%s\" to remove %d row versions", RelationGetRelationName(indrel),
                            vacrelstats->num_dead_tuples),
                     errdetail("%s.", qx_rusage_show(&ru0))));
}

// Called once for each index after the last round. stats is null when no round took place, and the
// index then does its cleanup without a preceding bulk delete.
void lazy_cleanup_index(Relation indrel, IndexVacuumResult *stats, LazyVacuumWork *vacrelstats)
{
    RUsageMark ru0;
    qx_rusage_init(&ru0);
    IndexVacuumParams ivinfo{};
    ivinfo.index = indrel;
    ivinfo.analyze_only = false;
    // The heap row count is exact only if the scan read each page; with 90 of 100 pages read it is
    // flagged as an estimate.
    ivinfo.estimated_count = (vacrelstats->scanned_pages < vacrelstats->rel_pages);
    ivinfo.message_level = elevel;
    ivinfo.num_heap_tuples = vacrelstats->new_rel_tuples;
    ivinfo.strategy = vac_strategy;
    stats = index_vacuum_cleanup(&ivinfo, stats);
    if (stats == nullptr)
        return;
    // An estimated count is not stored, so the figures already in qx_class stay. The invalid
    // transaction id makes vac_update_relstats leave relfrozenxid alone.
    if (!stats->estimated_count)
        vac_update_relstats(indrel, stats->num_pages, stats->num_index_tuples, 0, false, InvalidTransactionId);
    ereport(elevel, (errmsg("index \"%s\" now contains %.0f row versions in %u pages",
                            RelationGetRelationName(indrel), stats->num_index_tuples, stats->num_pages),
                     errdetail("%.0f index row versions were removed.\n"
                               "%u index pages have been deleted, %u are currently reusable.\n"
                               "%s.",
                               stats->tuples_removed, stats->pages_deleted, stats->pages_free,
                               qx_rusage_show(&ru0))));
    pfree(stats);
}

// Looks without changing anything, so a share lock is enough. It stops at the first row with
// something to freeze; new and empty pages have no rows to look at.
bool lazy_check_needs_freeze(Buffer buf)
{
    Page page = BufferGetPage(buf);
    if (PageIsNew(page) || PageIsEmpty(page))
        return false;
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum = OffsetNumberNext(offnum)) {
        ItemId itemid = PageGetItemId(page, offnum);
        if (!ItemIdIsNormal(itemid))
            continue;
        auto tupleheader = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, itemid));
        if (heap_tuple_needs_freeze(tupleheader, FreezeLimit, buf))
            return true;
    }
    return false;
}

/* The next block from blkno on whose map bit is clear (nblocks when none). */
BlockNumber next_not_all_visible(Relation onerel, BlockNumber blkno, BlockNumber nblocks, Buffer *vmbuffer)
{
    // With the bits of blocks 0 to 39 set and that of 40 clear, a call from 0 returns 40. The map
    // page stays pinned in *vmbuffer between calls, and the caller releases it.
    for (; blkno < nblocks; blkno++) {
        if (!visibilitymap_test(onerel, blkno, vmbuffer))
            break;
        vacuum_delay_point();
    }
    return blkno;
}

/* Removes the collected dead rows from every index and then from the heap: one round. */
void lazy_index_round(Relation onerel, LazyVacuumWork *vacrelstats, Relation *Irel, int nindexes,
                      IndexVacuumResult **indstats)
{
    /* The cleanup-info record goes first, so that a standby learns the horizon before entries go. */
    vacuum_log_cleanup_info(onerel, vacrelstats);
    for (int i = 0; i < nindexes; i++)
        lazy_vacuum_index(Irel[i], &indstats[i], vacrelstats);
    lazy_vacuum_heap(onerel, vacrelstats);
    // Emptied after the heap pass, which still reads the entries; the same memory then takes the
    // rows of the pages that follow.
    vacrelstats->num_dead_tuples = 0;
    vacrelstats->num_index_scans++;
}

/* What lazy_scan_heap counts over the pages it reads, for its report. */
struct LazyScanCounts {
    BlockNumber empty_pages = 0;
    BlockNumber vacuumed_pages = 0;
    // Rows removed by pruning plus those the line-pointer pass finds dead. Pointers that are
    // already dead are collected without being counted here.
    double tups_vacuumed = 0;
    // Dead rows that had to stay: recently dead ones and members of HOT chains. They are counted
    // in num_tuples as well.
    double nkeep = 0;
    double num_tuples = 0;
    double nunused = 0;
};

/* What the pass over one page's line pointers found. */
struct LazyPageScan {
    // Holds until something speaks against it, so a page with nothing but unused or redirected
    // pointers keeps it true.
    bool all_visible = true;
    bool has_dead_tuples = false;
    // Set by a redirect as well as by a row that stays; either one raises nonempty_pages past this
    // page.
    bool hastup = false;
    int nfrozen = 0;
    // The newest inserting transaction among the rows checked so far. It is passed on with the map
    // bit and means something only while all_visible holds.
    TransactionId visibility_cutoff_xid = InvalidTransactionId;
    OffsetNumber frozen[MaxOffsetNumber];
};

/*
 * The cleanup lock on a page to be read; false (and the buffer released) for
 * a page left alone: one someone holds pinned, unless every page must be read
 * and this one has rows to freeze, when the lock is waited for.
 */
bool lazy_lock_page(Buffer buf, bool scan_all)
{
    // A cleanup lock needs the page free of other pins. Trying first avoids queueing behind a
    // backend that keeps the page pinned for long.
    if (ConditionalLockBufferForCleanup(buf))
        return true;
    if (!scan_all) {
        ReleaseBuffer(buf);
        return false;
    }
    LockBuffer(buf, CONTENT_SHARE);
    if (!lazy_check_needs_freeze(buf)) {
        UnlockReleaseBuffer(buf);
        return false;
    }
    // A share lock cannot be upgraded, so it is given up before the wait. The page may change
    // meanwhile, which is why lazy_scan_page examines it from the start.
    LockBuffer(buf, CONTENT_UNLOCK);
    LockBufferForCleanup(buf);
    return true;
}

/*
 * A new (uninitialized) or empty page: initialized or marked all-visible, its
 * free space recorded, the buffer released. False for any other page.
 */
bool lazy_scan_new_or_empty_page(Relation onerel, BlockNumber blkno, Buffer buf, Buffer vmbuffer,
                                 LazyScanCounts *counts, const char *routine)
{
    Page page = BufferGetPage(buf);
    if (PageIsNew(page)) {
        /* Wait for an extension that may still hold the extension lock. */
        LockBuffer(buf, CONTENT_UNLOCK);
        // The page may be new because another backend has just added it and not yet initialized
        // it. Getting the extension lock shows that this backend is done. The page lock is dropped
        // first, since the other one may need it, and the page is tested again afterwards.
        LockRelationForExtension(onerel, ExclusiveLock);
        UnlockRelationForExtension(onerel, ExclusiveLock);
        LockBufferForCleanup(buf);
        if (PageIsNew(page)) {
            ereport_as(routine, WARNING,
                       (errmsg("relation \"%s\" page %u is uninitialized --- fixing",
                               RelationGetRelationName(onerel), blkno)));
            PageInit(page, BufferGetPageSize(buf), 0);
            counts->empty_pages++;
        }
        Size freespace = PageGetHeapFreeSpace(page);
        MarkBufferDirty(buf);
        UnlockReleaseBuffer(buf);
        RecordPageWithFreeSpace(onerel, blkno, freespace);
        return true;
    }

    if (PageIsEmpty(page)) {
        counts->empty_pages++;
        Size freespace = PageGetHeapFreeSpace(page);
        // With no rows there is nothing a snapshot could miss, so the page counts as visible to
        // all, and no transaction id is needed as the cutoff.
        if (!PageIsAllVisible(page)) {
            PageSetAllVisible(page);
            MarkBufferDirty(buf);
            visibilitymap_set(onerel, blkno, XLogRecPtr{0, 0}, vmbuffer, InvalidTransactionId);
        }
        UnlockReleaseBuffer(buf);
        RecordPageWithFreeSpace(onerel, blkno, freespace);
        return true;
    }
    return false;
}

/*
 * One pass over a pruned page's line pointers: the dead rows are collected,
 * the live ones counted and marked for freezing, and whether every row is
 * visible to all is worked out.
 */
void lazy_scan_line_pointers(Relation onerel, LazyVacuumWork *vacrelstats, BlockNumber blkno, Buffer buf,
                             LazyScanCounts *counts, LazyPageScan *scan, const char *routine)
{
    Page page = BufferGetPage(buf);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum = OffsetNumberNext(offnum)) {
        ItemId itemid = PageGetItemId(page, offnum);
        if (!ItemIdIsUsed(itemid)) {
            counts->nunused += 1;
            continue;
        }
        // The row a redirect leads to has a pointer of its own on this page, which the loop visits
        // separately, so nothing is counted here.
        if (ItemIdIsRedirected(itemid)) {
            scan->hastup = true;
            continue;
        }
        ItemPointerData tid;
        ItemPointerSet(&tid, blkno, offnum);
        // The row itself is gone, but index entries may still point here, so the pointer is
        // collected like a dead row. It keeps the page from being all-visible until a later vacuum
        // finds it gone.
        if (ItemIdIsDead(itemid)) {
            lazy_record_dead_tuple(vacrelstats, &tid);
            scan->all_visible = false;
            continue;
        }
        auto tuphdr = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, itemid));
        bool tupgone = false;
        // Rows are judged by the same OldestXmin that pruning has just used. A dead one can still
        // turn up, for instance when its inserting transaction aborted in between.
        switch (HeapTupleSatisfiesVacuum(tuphdr, OldestXmin, buf)) {
        case VacuumDead:
            /* A HOT chain member is left to pruning of its chain. */
            if (HeapTupleHeaderIsHotUpdated(tuphdr) || HeapTupleHeaderIsHeapOnly(tuphdr))
                counts->nkeep += 1;
            else
                tupgone = true;
            scan->all_visible = false;
            break;
        case VacuumLive:
            if (onerel->rd_rel->relhasoids && !OidIsValid(HeapTupleHeaderGetOid(tuphdr)))
                elog_as(routine, WARNING, "relation \"%s\" TID %u/%u: OID is invalid",
                        RelationGetRelationName(onerel), blkno, unsigned(offnum));
            if (scan->all_visible) {
                TransactionId xmin = HeapTupleHeaderGetXmin(tuphdr);
                // Being visible to all takes an inserter that is marked committed and precedes
                // OldestXmin. A missing hint bit counts against the page even if the transaction
                // has in fact committed.
                if (!(tuphdr->t_infomask & HEAP_XMIN_COMMITTED) || !TransactionIdPrecedes(xmin, OldestXmin)) {
                    scan->all_visible = false;
                } else if (TransactionIdFollows(xmin, scan->visibility_cutoff_xid)) {
                    scan->visibility_cutoff_xid = xmin;
                }
            }
            break;
        case VacuumRecentlyDead:
            counts->nkeep += 1;
            scan->all_visible = false;
            break;
        case VacuumInsertInProgress:
        case VacuumDeleteInProgress:
            scan->all_visible = false;
            break;
        default:
            elog_as(routine, ERROR, "unexpected HeapTupleSatisfiesVacuum result");
        }
        if (tupgone) {
            lazy_record_dead_tuple(vacrelstats, &tid);
            // Has to be read from the row header now, as the header is gone once the pointer is
            // removed.
            HeapTupleHeaderAdvanceLatestRemovedXid(tuphdr, &vacrelstats->latestRemovedXid);
            counts->tups_vacuumed += 1;
            scan->has_dead_tuples = true;
        } else {
            // Each row that stays counts, including recently dead ones and those of transactions
            // in progress. This total feeds the estimate for reltuples and the report.
            counts->num_tuples += 1;
            scan->hastup = true;
            // The header is changed in place. The offsets are gathered so that lazy_scan_page can
            // log the page's frozen rows in one record.
            if (heap_freeze_tuple(tuphdr, FreezeLimit))
                scan->frozen[scan->nfrozen++] = offnum;
        }
    }
}

/*
 * The page's all-visible flag and map bit after the pass: set when every row
 * is visible to all, cleared (with a warning) where they disagree with what
 * the pass found.
 */
void lazy_set_page_visibility(Relation onerel, BlockNumber blkno, Buffer buf, Buffer *vmbuffer,
                              bool all_visible_according_to_vm, const LazyPageScan *scan, const char *routine)
{
    Page page = BufferGetPage(buf);
    const char *relname = RelationGetRelationName(onerel);
    if (scan->all_visible) {
        // The page flag and the map bit are set together. If the flag was already there and the
        // map said otherwise, the map bit alone is set.
        if (!PageIsAllVisible(page)) {
            PageSetAllVisible(page);
            MarkBufferDirty(buf);
            visibilitymap_set(onerel, blkno, XLogRecPtr{0, 0}, *vmbuffer, scan->visibility_cutoff_xid);
        } else if (!all_visible_according_to_vm) {
            visibilitymap_set(onerel, blkno, XLogRecPtr{0, 0}, *vmbuffer, scan->visibility_cutoff_xid);
        }
    } else if (all_visible_according_to_vm && !PageIsAllVisible(page) &&
               visibilitymap_test(onerel, blkno, vmbuffer)) {
        // The map was first read before the page was locked, so the condition tests it again. A
        // backend that cleared both flag and bit in between would otherwise be reported as a
        // mismatch.
        elog_as(routine, WARNING,
                "page is not marked all-visible but visibility map bit is set in relation \"%s\" page %u", relname,
                blkno);
        visibilitymap_clear(onerel, blkno, *vmbuffer);
    } else if (PageIsAllVisible(page) && scan->has_dead_tuples) {
        elog_as(routine, WARNING, "page containing dead tuples is marked as all-visible in relation \"%s\" page %u",
                relname, blkno);
        // The flag lets readers skip visibility checks, so it cannot stay on a page where a dead
        // row was found; the map bit goes with it.
        PageClearAllVisible(page);
        MarkBufferDirty(buf);
        visibilitymap_clear(onerel, blkno, *vmbuffer);
    }
}

/*
 * One page read under its cleanup lock: pruned, its dead rows collected (and
 * removed at once when there are no indexes), rows frozen, visibility set,
 * free space recorded; the buffer is released.
 */
void lazy_scan_page(Relation onerel, LazyVacuumWork *vacrelstats, int nindexes, BlockNumber blkno, Buffer buf,
                    Buffer *vmbuffer, bool all_visible_according_to_vm, LazyScanCounts *counts,
                    const char *routine)
{
    if (lazy_scan_new_or_empty_page(onerel, blkno, buf, *vmbuffer, counts, routine))
        return;
    Page page = BufferGetPage(buf);

    // Pruning comes first because it shortens HOT chains and reduces dead rows to dead or unused
    // pointers, which the pass below then collects. It moves rows within the page and so relies on
    // the cleanup lock.
    counts->tups_vacuumed += heap_page_prune(onerel, buf, OldestXmin, false, &vacrelstats->latestRemovedXid);

    LazyPageScan scan;
    // Compared with the count at the end to tell whether this page has left entries in the array.
    int prev_dead_count = vacrelstats->num_dead_tuples;
    lazy_scan_line_pointers(onerel, vacrelstats, blkno, buf, counts, &scan, routine);

    if (scan.nfrozen > 0) {
        /*
         * A frozen tuple is read without looking up its commit: the commits
         * seen here are durable before anyone can see the page (it is still
         * locked), as a commit's hint bit waits for its flush.
         */
        WaitForSeenCommits();
        MarkBufferDirty(buf);
        if (RelationNeedsWAL(onerel)) {
            XLogRecPtr recptr = log_heap_freeze(onerel, buf, FreezeLimit, scan.frozen, scan.nfrozen);
            PageSetLSN(page, recptr);
            PageSetTLI(page, uint16(ThisTimeLineID));
        }
    }

    if (nindexes == 0 && vacrelstats->num_dead_tuples > 0) {
        /* One pass: without indexes the line pointers can go at once. */
        lazy_vacuum_page(onerel, blkno, buf, 0, vacrelstats);
        counts->vacuumed_pages++;
        // Back at zero, the count equals prev_dead_count again, so the free space is recorded
        // below: no second visit will do it.
        vacrelstats->num_dead_tuples = 0;
    }

    Size freespace = PageGetHeapFreeSpace(page);

    lazy_set_page_visibility(onerel, blkno, buf, vmbuffer, all_visible_according_to_vm, &scan, routine);

    UnlockReleaseBuffer(buf);
    if (scan.hastup)
        vacrelstats->nonempty_pages = blkno + 1;
    // A page that added entries is visited again by lazy_vacuum_heap, which records its free space
    // once the pointers are gone. If that visit cannot lock the page, nothing is recorded for it
    // in this run.
    if (vacrelstats->num_dead_tuples == prev_dead_count)
        RecordPageWithFreeSpace(onerel, blkno, freespace);
}

// Walks the heap once from the first block to the last, leaves out long all-visible runs and
// breaks off for a round over indexes and heap when the dead-row array is nearly full. A last
// round takes what remains, and the index cleanup follows it.
void lazy_scan_heap(Relation onerel, LazyVacuumWork *vacrelstats, Relation *Irel, int nindexes, bool scan_all)
{
    RUsageMark ru0;
    qx_rusage_init(&ru0);
    const char *relname = RelationGetRelationName(onerel);
    ereport(elevel, (errmsg("vacuuming \"%s.%s\"", get_namespace_name(onerel->rd_rel->relnamespace), relname)));

    LazyScanCounts counts;
    // The zeroed entries mark each index as not yet scanned. At least one slot is requested, so
    // the size is not zero for a table without indexes.
    auto **indstats = static_cast<IndexVacuumResult **>(palloc0(size_t(std::max(nindexes, 1)) * sizeof(void *)));

    // The length is read once; pages added during the scan are left to a later vacuum.
    BlockNumber nblocks = RelationGetNumberOfBlocks(onerel);
    vacrelstats->rel_pages = nblocks;
    vacrelstats->scanned_pages = 0;
    vacrelstats->nonempty_pages = 0;
    vacrelstats->latestRemovedXid = InvalidTransactionId;
    lazy_space_alloc(vacrelstats, nblocks);

    Buffer vmbuffer = InvalidBuffer;
    BlockNumber next_not_all_visible_block = next_not_all_visible(onerel, 0, nblocks, &vmbuffer);
    bool skipping_all_visible_blocks = next_not_all_visible_block >= SKIP_PAGES_THRESHOLD;

    for (BlockNumber blkno = 0; blkno < nblocks; blkno++) {
        bool all_visible_according_to_vm;
        // On reaching a block whose bit was clear, the next such block is looked up. If 5 and 50
        // are clear, the distance 45 exceeds 32 and blocks 6 to 49 are skipped; if 5 and 30 are,
        // blocks 6 to 29 are read.
        if (blkno == next_not_all_visible_block) {
            next_not_all_visible_block = next_not_all_visible(onerel, blkno + 1, nblocks, &vmbuffer);
            skipping_all_visible_blocks = next_not_all_visible_block - blkno > SKIP_PAGES_THRESHOLD;
            all_visible_according_to_vm = false;
        } else {
            // A page visible to all may still hold rows that are not frozen, so a full scan reads
            // these too.
            if (skipping_all_visible_blocks && !scan_all)
                continue;
            all_visible_according_to_vm = true;
        }

        vacuum_delay_point();

        // Checked before the page is locked, as a round takes long. With 29,100 slots it starts at
        // 28,810 entries, when 290 are free and one page could bring 291.
        if ((vacrelstats->max_dead_tuples - vacrelstats->num_dead_tuples) < LAZY_ALLOC_TUPLES &&
            vacrelstats->num_dead_tuples > 0) {
            // The pin on the map page is given up so that it is not held through the index scans;
            // visibilitymap_pin takes it again.
            if (vmbuffer != InvalidBuffer) {
                ReleaseBuffer(vmbuffer);
                vmbuffer = InvalidBuffer;
            }
            lazy_index_round(onerel, vacrelstats, Irel, nindexes, indstats);
        }

        // Pinned before the heap page is locked, so that the map page need not be read from disk
        // under that lock when the bit is set.
        visibilitymap_pin(onerel, blkno, &vmbuffer);
        Buffer buf = ReadBufferExtended(onerel, MAIN_FORKNUM, blkno, READ_NORMAL, vac_strategy);
        if (!lazy_lock_page(buf, scan_all))
            continue;
        vacrelstats->scanned_pages++;
        lazy_scan_page(onerel, vacrelstats, nindexes, blkno, buf, &vmbuffer, all_visible_according_to_vm, &counts,
                       QX_FUNCNAME_MACRO);
    }

    vacrelstats->scanned_tuples = counts.num_tuples;
    vacrelstats->tuples_deleted = counts.tups_vacuumed;
    // Has to be known before the index cleanup, which passes it to each index as the heap's row
    // count.
    vacrelstats->new_rel_tuples =
        vac_estimate_reltuples(onerel, false, nblocks, vacrelstats->scanned_pages, counts.num_tuples);

    if (vacrelstats->num_dead_tuples > 0) {
        if (vmbuffer != InvalidBuffer) {
            ReleaseBuffer(vmbuffer);
            vmbuffer = InvalidBuffer;
        }
        lazy_index_round(onerel, vacrelstats, Irel, nindexes, indstats);
    }
    if (vmbuffer != InvalidBuffer)
        ReleaseBuffer(vmbuffer);

    for (int i = 0; i < nindexes; i++)
        lazy_cleanup_index(Irel[i], indstats[i], vacrelstats);

    if (counts.vacuumed_pages > 0)
        ereport(elevel, (errmsg("\"%s\": removed %.0f row versions in %u pages", relname, counts.tups_vacuumed,
                                counts.vacuumed_pages)));
    ereport(elevel, (errmsg("\"%s\": found %.0f removable, %.0f nonremovable row versions in %u out of %u pages",
                            relname, counts.tups_vacuumed, counts.num_tuples, vacrelstats->scanned_pages, nblocks),
                     errdetail("%.0f dead row versions cannot be removed yet.\n"
                               "There were %.0f unused item pointers.\n"
                               "%u pages are entirely empty.\n"
                               "%s.",
                               counts.nkeep, counts.nunused, counts.empty_pages, qx_rusage_show(&ru0))));
}

// Returns the length the table can be cut to, looking backwards from its end. With 100 pages,
// nonempty_pages 80 and a row that has since arrived on page 90, it returns 91. The answer holds
// only while the caller's exclusive lock keeps new rows out.
BlockNumber count_nondeletable_pages(Relation onerel, LazyVacuumWork *vacrelstats)
{
    BlockNumber blkno = vacrelstats->rel_pages;
    while (blkno > vacrelstats->nonempty_pages) {
        CHECK_FOR_INTERRUPTS();
        blkno--;
        Buffer buf = ReadBufferExtended(onerel, MAIN_FORKNUM, blkno, READ_NORMAL, vac_strategy);
        LockBuffer(buf, CONTENT_SHARE);
        Page page = BufferGetPage(buf);
        bool hastup = false;
        if (!PageIsNew(page) && !PageIsEmpty(page)) {
            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum = OffsetNumberNext(offnum)) {
                /* A dead line pointer still has index entries pointing at it. */
                if (ItemIdIsUsed(PageGetItemId(page, offnum))) {
                    hastup = true;
                    break;
                }
            }
        }
        UnlockReleaseBuffer(buf);
        if (hastup)
            return blkno + 1;
    }
    return vacrelstats->nonempty_pages;
}

// The exclusive lock shuts out other users of the table, so it is tried without waiting. If it is
// not to be had, the empty tail stays until a later vacuum.
void lazy_truncate_heap(Relation onerel, LazyVacuumWork *vacrelstats)
{
    BlockNumber old_rel_pages = vacrelstats->rel_pages;
    RUsageMark ru0;
    qx_rusage_init(&ru0);
    if (!ConditionalLockRelationOid(RelationGetRelid(onerel), AccessExclusiveLock))
        return;
    BlockNumber new_rel_pages = RelationGetNumberOfBlocks(onerel);
    // A different length means that the table has changed since the scan counted its pages, so the
    // attempt is given up.
    if (new_rel_pages != old_rel_pages) {
        UnlockRelationOid(RelationGetRelid(onerel), AccessExclusiveLock);
        return;
    }
    // Rows may have gone into the tail between the scan and the lock, so the pages are read again.
    // Finding the last page in use ends the attempt.
    new_rel_pages = count_nondeletable_pages(onerel, vacrelstats);
    if (new_rel_pages >= old_rel_pages) {
        UnlockRelationOid(RelationGetRelid(onerel), AccessExclusiveLock);
        return;
    }
    RelationTruncate(onerel, new_rel_pages);
    UnlockRelationOid(RelationGetRelid(onerel), AccessExclusiveLock);
    vacrelstats->rel_pages = new_rel_pages;
    vacrelstats->pages_removed = old_rel_pages - new_rel_pages;
    ereport(elevel, (errmsg("\"%s\": truncated %u to %u pages", RelationGetRelationName(onerel), old_rel_pages,
                            new_rel_pages),
                     errdetail("%s.", qx_rusage_show(&ru0))));
}

} // namespace

// Expects the caller to have the table open and locked in a running transaction, as vacuum_rel
// does. The truncation comes after the scan because it needs nonempty_pages, and the statistics
// come last because truncation may lower rel_pages.
void lazy_vacuum_rel(Relation onerel, VacuumStmt *vacstmt, AccessStrategy bstrategy)
{
    RUsageMark ru0;
    TimestampMicros starttime = 0;
    // ru0 and starttime are filled only when this is set, and the report at the end reads them
    // under the same condition.
    bool log_it = IsAutoVacuumWorkerProcess() && Log_autovacuum_min_duration >= 0;
    if (log_it) {
        qx_rusage_init(&ru0);
        starttime = GetCurrentTimestamp();
    }
    elevel = (vacstmt->options & VACOPT_VERBOSE) ? INFO : DEBUG2;
    vac_strategy = bstrategy;

    TransactionId freezeTableLimit;
    vacuum_set_xid_limits(vacstmt->freeze_min_age, vacstmt->freeze_table_age, onerel->rd_rel->relisshared,
                          &OldestXmin, &FreezeLimit, &freezeTableLimit);
    // With a table limit of 810,000, a relfrozenxid of 800,000 makes the scan read all-visible
    // pages too, while one of 900,000 lets it skip them.
    bool scan_all = TransactionIdPrecedesOrEquals(onerel->rd_rel->relfrozenxid, freezeTableLimit);

    auto *vacrelstats = static_cast<LazyVacuumWork *>(palloc0(sizeof(LazyVacuumWork)));
    vacrelstats->old_rel_pages = BlockNumber(onerel->rd_rel->relpages);
    vacrelstats->old_rel_tuples = onerel->rd_rel->reltuples;
    vacrelstats->num_index_scans = 0;

    int nindexes;
    Relation *Irel;
    vac_open_indexes(onerel, RowExclusiveLock, &nindexes, &Irel);
    vacrelstats->hasindex = (nindexes > 0);

    lazy_scan_heap(onerel, vacrelstats, Irel, nindexes, scan_all);

    // NoLock closes the indexes but leaves their locks in place until the transaction ends.
    vac_close_indexes(nindexes, Irel, NoLock);

    BlockNumber possibly_freeable = vacrelstats->rel_pages - vacrelstats->nonempty_pages;
    if (possibly_freeable > 0 &&
        (possibly_freeable >= REL_TRUNCATE_MINIMUM || possibly_freeable >= vacrelstats->rel_pages / REL_TRUNCATE_FRACTION))
        lazy_truncate_heap(onerel, vacrelstats);

    // The page passes recorded free space page by page; this brings the upper levels of the map up
    // to date, so that searches find it.
    FreeSpaceMapVacuum(onerel);

    BlockNumber new_rel_pages = vacrelstats->rel_pages;
    double new_rel_tuples = vacrelstats->new_rel_tuples;
    // If not one page could be read, nothing was measured, so the stored figures are written back
    // unchanged.
    if (vacrelstats->scanned_pages == 0 && new_rel_pages > 0) {
        new_rel_pages = vacrelstats->old_rel_pages;
        new_rel_tuples = vacrelstats->old_rel_tuples;
    }
    // The map may count more pages than the length about to be stored, for instance when the old
    // figures are used, so relallvisible is held to relpages.
    BlockNumber new_rel_allvisible = std::min(visibilitymap_count(onerel), new_rel_pages);
    TransactionId new_frozen_xid =
        vacrelstats->scanned_pages < vacrelstats->rel_pages ? InvalidTransactionId : FreezeLimit;
    vac_update_relstats(onerel, new_rel_pages, new_rel_tuples, new_rel_allvisible, vacrelstats->hasindex,
                        new_frozen_xid);

    qxstat_report_vacuum(RelationGetRelid(onerel), onerel->rd_rel->relisshared, int64(new_rel_tuples));

    if (log_it) {
        TimestampMicros endtime = GetCurrentTimestamp();
        // Times are in microseconds and the setting in milliseconds. Zero logs each run; with 500,
        // a run of 499,999 microseconds is not logged.
        if (Log_autovacuum_min_duration == 0 ||
            (endtime - starttime) / 1000 >= TimestampMicros(Log_autovacuum_min_duration)) {
            long secs = long((endtime - starttime) / 1000000);
            int usecs = int((endtime - starttime) % 1000000);
            double read_rate = 0, write_rate = 0;
            // Avoids dividing by zero when no time has passed. With 8192-byte pages, 256 misses in
            // 2 seconds are 2 MiB and give a read rate of 1 MiB/s.
            if (secs > 0 || usecs > 0) {
                double elapsed = double(secs) + usecs / 1000000.0;
                read_rate = double(VacuumPageMiss) * BLCKSZ / (1024 * 1024) / elapsed;
                write_rate = double(VacuumPageDirty) * BLCKSZ / (1024 * 1024) / elapsed;
            }
            ereport(LOG, (errmsg("automatic vacuum of table \"%s.%s.%s\": index scans: %d\n"
                                 "pages: %d removed, %d remain\n"
                                 "tuples: %.0f removed, %.0f remain\n"
                                 "buffer usage: %d hits, %d misses, %d dirtied\n"
                                 "avg read rate: %.3f MiB/s, avg write rate: %.3f MiB/s\n"
                                 "system usage: %s",
                                 get_database_name(MyDatabaseId), get_namespace_name(onerel->rd_rel->relnamespace),
                                 RelationGetRelationName(onerel), vacrelstats->num_index_scans,
                                 int(vacrelstats->pages_removed), int(vacrelstats->rel_pages),
                                 vacrelstats->tuples_deleted, vacrelstats->new_rel_tuples, VacuumPageHit,
                                 VacuumPageMiss, VacuumPageDirty, read_rate, write_rate, qx_rusage_show(&ru0))));
        }
    }
}
