/*
 * Page pruning: reclaims the space of heap-only chain members that no
 * transaction can see any more, without touching indexes. A chain's root line
 * pointer survives (redirected to the first live member, or dead when nothing
 * is left), so index entries and tuple identifiers held elsewhere stay valid.
 */
#include "corvex.h"

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/reloptions.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "qxmaster/qxstat.h"
#include "storage/bufmgr.h"
#include "storage/freespace.h"
#include "utils/tqual.h"

#include <cstring>

namespace {

/* The decisions of one pruning pass. */
struct PruneState {
    TransactionId new_prune_xid;    /* oldest xmax that may make something prunable later */
    TransactionId latestRemovedXid; /* latest xid among the removed tuples */
    int nredirected;
    int ndead;
    int nunused;
    OffsetNumber redirected[MaxHeapTuplesPerPage * 2]; /* (from, to) pairs */
    OffsetNumber nowdead[MaxHeapTuplesPerPage];
    OffsetNumber nowunused[MaxHeapTuplesPerPage];
    /* A line pointer already given its fate is never decided twice. */
    bool marked[MaxHeapTuplesPerPage + 1];
};

void heap_prune_record_prunable(PruneState *prstate, TransactionId xid)
{
    Assert(TransactionIdIsNormal(xid));
    if (!TransactionIdIsValid(prstate->new_prune_xid) || TransactionIdPrecedes(xid, prstate->new_prune_xid))
        prstate->new_prune_xid = xid;
}

void heap_prune_record_redirect(PruneState *prstate, OffsetNumber offnum, OffsetNumber rdoffnum)
{
    Assert(prstate->nredirected < MaxHeapTuplesPerPage);
    prstate->redirected[prstate->nredirected * 2] = offnum;
    prstate->redirected[prstate->nredirected * 2 + 1] = rdoffnum;
    prstate->nredirected++;
    Assert(!prstate->marked[offnum] && !prstate->marked[rdoffnum]);
    prstate->marked[offnum] = true;
    prstate->marked[rdoffnum] = true;
}

void heap_prune_record_dead(PruneState *prstate, OffsetNumber offnum)
{
    Assert(prstate->ndead < MaxHeapTuplesPerPage && !prstate->marked[offnum]);
    prstate->nowdead[prstate->ndead++] = offnum;
    prstate->marked[offnum] = true;
}

void heap_prune_record_unused(PruneState *prstate, OffsetNumber offnum)
{
    Assert(prstate->nunused < MaxHeapTuplesPerPage && !prstate->marked[offnum]);
    prstate->nowunused[prstate->nunused++] = offnum;
    prstate->marked[offnum] = true;
}

HeapTupleHeader page_tuple(Page page, ItemId lp)
{
    return (HeapTupleHeader) PageGetItem(page, lp);
}

/*
 * Walks the chain starting at rootoffnum and records what can go. Returns the
 * number of tuples removed: heap-only members made unused, and a root tuple
 * turned into a redirect or dead pointer.
 */
int heap_prune_chain(Buffer buffer, OffsetNumber rootoffnum, TransactionId OldestXmin, PruneState *prstate)
{
    Page dp = BufferGetPage(buffer);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(dp);
    ItemId rootlp = PageGetItemId(dp, rootoffnum);
    int ndeleted = 0;

    if (ItemIdIsNormal(rootlp)) {
        HeapTupleHeader htup = page_tuple(dp, rootlp);
        if (HeapTupleHeaderIsHeapOnly(htup)) {
            /*
             * Not a root. Dead members of a chain go with their chain's walk; a dead
             * heap-only tuple that no chain reaches (its updater aborted) goes here.
             */
            if (HeapTupleSatisfiesVacuum(htup, OldestXmin, buffer) == VacuumDead &&
                !HeapTupleHeaderIsHotUpdated(htup)) {
                heap_prune_record_unused(prstate, rootoffnum);
                HeapTupleHeaderAdvanceLatestRemovedXid(htup, &prstate->latestRemovedXid);
                ndeleted++;
            }
            return ndeleted;
        }
    }

    OffsetNumber chainitems[MaxHeapTuplesPerPage];
    int nchain = 0;
    OffsetNumber latestdead = InvalidOffsetNumber;
    TransactionId priorXmax = InvalidTransactionId;
    OffsetNumber offnum = rootoffnum;

    for (;;) {
        if (offnum < FirstOffsetNumber || offnum > maxoff || prstate->marked[offnum])
            break;
        ItemId lp = PageGetItemId(dp, offnum);
        if (!ItemIdIsUsed(lp))
            break;
        if (ItemIdIsRedirected(lp)) {
            /* Only a root may redirect. */
            if (nchain > 0)
                break;
            chainitems[nchain++] = offnum;
            offnum = (OffsetNumber) ItemIdGetRedirect(lp);
            continue;
        }
        if (ItemIdIsDead(lp))
            break;

        HeapTupleHeader htup = page_tuple(dp, lp);
        /* The slot was reused by an unrelated tuple: the chain ended before it. */
        if (TransactionIdIsValid(priorXmax) && HeapTupleHeaderGetXmin(htup) != priorXmax)
            break;
        chainitems[nchain++] = offnum;

        bool tupdead = false;
        bool recent_dead = false;
        switch (HeapTupleSatisfiesVacuum(htup, OldestXmin, buffer)) {
        case VacuumDead:
            tupdead = true;
            break;
        case VacuumRecentlyDead:
            recent_dead = true;
            heap_prune_record_prunable(prstate, HeapTupleHeaderGetXmax(htup));
            break;
        case VacuumDeleteInProgress:
            heap_prune_record_prunable(prstate, HeapTupleHeaderGetXmax(htup));
            break;
        case VacuumLive:
        case VacuumInsertInProgress:
            break;
        default:
            elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
        }

        if (tupdead) {
            latestdead = offnum;
            HeapTupleHeaderAdvanceLatestRemovedXid(htup, &prstate->latestRemovedXid);
        } else if (!recent_dead) {
            break;
        }
        if (!HeapTupleHeaderIsHotUpdated(htup))
            break;

        Assert(ItemPointerGetBlockNumber(&htup->t_ctid) == BufferGetBlockNumber(buffer));
        offnum = ItemPointerGetOffsetNumber(&htup->t_ctid);
        priorXmax = HeapTupleHeaderGetXmax(htup);
    }

    if (OffsetNumberIsValid(latestdead)) {
        /*
         * Everything up to the last dead member goes, even members only recently
         * dead before it: nothing can reach them once the root skips past.
         */
        int i;
        for (i = 1; i < nchain && chainitems[i - 1] != latestdead; i++) {
            heap_prune_record_unused(prstate, chainitems[i]);
            ndeleted++;
        }
        if (ItemIdIsNormal(rootlp))
            ndeleted++;
        if (i >= nchain)
            heap_prune_record_dead(prstate, rootoffnum);
        else
            heap_prune_record_redirect(prstate, rootoffnum, chainitems[i]);
    } else if (nchain < 2 && ItemIdIsRedirected(rootlp)) {
        /* The redirect's target is gone already (removed, or the slot reused). */
        heap_prune_record_dead(prstate, rootoffnum);
    }
    return ndeleted;
}

} // namespace

void heap_page_prune_opt(Relation relation, Buffer buffer, TransactionId OldestXmin)
{
    Page page = BufferGetPage(buffer);

    /* The prune hint says whether anything on the page could be prunable yet. */
    TransactionId prune_xid = PageGetHeader(page)->pd_prune_xid;
    if (!TransactionIdIsValid(prune_xid) || !TransactionIdPrecedes(prune_xid, OldestXmin))
        return;
    /* No WAL can be written in recovery. */
    if (RecoveryInProgress())
        return;

    /* Worth it only when the page is short of room: below what fillfactor keeps free, or a tenth of it. */
    Size minfree = RelationGetTargetPageFreeSpace(relation, HEAP_DEFAULT_FILLFACTOR);
    minfree = Max(minfree, (Size) (BLCKSZ / 10));

    if (PageIsFull(page) || PageGetHeapFreeSpace(page) < minfree) {
        /* Never wait: another pin means someone may be looking at tuples that compaction moves. */
        if (!ConditionalLockBufferForCleanup(buffer))
            return;
        /* Someone may have pruned while we were not holding the lock. */
        int ndeleted = 0;
        Size freespace = 0;
        if (PageIsFull(page) || PageGetHeapFreeSpace(page) < minfree) {
            TransactionId ignore = InvalidTransactionId;
            ndeleted = heap_page_prune(relation, buffer, OldestXmin, true, &ignore);
            freespace = PageGetHeapFreeSpace(page);
        }
        LockBuffer(buffer, CONTENT_UNLOCK);
        /*
         * Tell the free-space map, as the replay of the clean record does: an
         * update that cannot stay on its own page finds pages through the map
         * only, so space freed here would otherwise wait for a vacuum while
         * the relation is extended again and again. Recorded with the page
         * unlocked, since the map may have to be read or extended.
         */
        if (ndeleted > 0)
            RecordPageWithFreeSpace(relation, BufferGetBlockNumber(buffer), freespace);
    }
}

int heap_page_prune(Relation relation, Buffer buffer, TransactionId OldestXmin, bool report_stats,
                    TransactionId *latestRemovedXid)
{
    Page page = BufferGetPage(buffer);
    PruneState prstate;
    memset(&prstate, 0, sizeof(prstate));
    prstate.new_prune_xid = InvalidTransactionId;
    prstate.latestRemovedXid = InvalidTransactionId;

    int ndeleted = 0;
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum++) {
        if (prstate.marked[offnum])
            continue;
        ItemId itemid = PageGetItemId(page, offnum);
        if (!ItemIdIsUsed(itemid) || ItemIdIsDead(itemid))
            continue;
        ndeleted += heap_prune_chain(buffer, offnum, OldestXmin, &prstate);
    }

    START_CRIT_SECTION();
    if (prstate.nredirected > 0 || prstate.ndead > 0 || prstate.nunused > 0) {
        heap_page_prune_execute(buffer, prstate.redirected, prstate.nredirected, prstate.nowdead, prstate.ndead,
                                prstate.nowunused, prstate.nunused);
        PageGetHeader(page)->pd_prune_xid = prstate.new_prune_xid;
        PageClearFull(page);
        MarkBufferDirty(buffer);
        if (RelationNeedsWAL(relation)) {
            XLogRecPtr recptr = log_heap_clean(relation, buffer, prstate.redirected, prstate.nredirected,
                                               prstate.nowdead, prstate.ndead, prstate.nowunused, prstate.nunused,
                                               prstate.latestRemovedXid);
            PageSetLSN(page, recptr);
            PageSetTLI(page, (uint16) ThisTimeLineID);
        }
    } else if (PageGetHeader(page)->pd_prune_xid != prstate.new_prune_xid || PageIsFull(page)) {
        /* Only hints changed: no WAL. */
        PageGetHeader(page)->pd_prune_xid = prstate.new_prune_xid;
        PageClearFull(page);
        SetBufferCommitInfoNeedsSave(buffer);
    }
    END_CRIT_SECTION();

    /* Root pointers turned dead stay for vacuum to count; the rest are gone for good. */
    if (report_stats && ndeleted > prstate.ndead)
        qxstat_update_heap_dead_tuples(relation, ndeleted - prstate.ndead);

    *latestRemovedXid = prstate.latestRemovedXid;
    return ndeleted;
}

void heap_page_prune_execute(Buffer buffer, OffsetNumber *redirected, int nredirected, OffsetNumber *nowdead,
                             int ndead, OffsetNumber *nowunused, int nunused)
{
    Page page = BufferGetPage(buffer);
    for (int i = 0; i < nredirected; i++)
        ItemIdSetRedirect(PageGetItemId(page, redirected[i * 2]), redirected[i * 2 + 1]);
    for (int i = 0; i < ndead; i++)
        ItemIdSetDead(PageGetItemId(page, nowdead[i]));
    for (int i = 0; i < nunused; i++)
        ItemIdSetUnused(PageGetItemId(page, nowunused[i]));
    PageRepairFragmentation(page);
}

void heap_get_root_tuples(Page page, OffsetNumber *root_offsets)
{
    memset(root_offsets, 0, MaxHeapTuplesPerPage * sizeof(OffsetNumber));

    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum++) {
        ItemId lp = PageGetItemId(page, offnum);
        if (!ItemIdIsUsed(lp) || ItemIdIsDead(lp))
            continue;

        OffsetNumber nextoffnum;
        TransactionId priorXmax;
        if (ItemIdIsNormal(lp)) {
            HeapTupleHeader htup = page_tuple(page, lp);
            /* Its root, if any, claims it. */
            if (HeapTupleHeaderIsHeapOnly(htup))
                continue;
            root_offsets[offnum - 1] = offnum;
            if (!HeapTupleHeaderIsHotUpdated(htup))
                continue;
            nextoffnum = ItemPointerGetOffsetNumber(&htup->t_ctid);
            priorXmax = HeapTupleHeaderGetXmax(htup);
        } else {
            nextoffnum = (OffsetNumber) ItemIdGetRedirect(lp);
            priorXmax = InvalidTransactionId;
        }

        /* Pointers outside the page's line-pointer array end the chain as a non-normal one would. */
        while (nextoffnum >= FirstOffsetNumber && nextoffnum <= maxoff) {
            lp = PageGetItemId(page, nextoffnum);
            if (!ItemIdIsNormal(lp))
                break;
            HeapTupleHeader htup = page_tuple(page, lp);
            if (TransactionIdIsValid(priorXmax) && priorXmax != HeapTupleHeaderGetXmin(htup))
                break;
            root_offsets[nextoffnum - 1] = offnum;
            if (!HeapTupleHeaderIsHotUpdated(htup))
                break;
            nextoffnum = ItemPointerGetOffsetNumber(&htup->t_ctid);
            priorXmax = HeapTupleHeaderGetXmax(htup);
        }
    }
}
