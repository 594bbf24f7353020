/*
 * Replay of B-tree WAL records, their descriptions, and the completion at
 * the end of recovery of the page splits and deletions a crash left half done.
 */
#include "corvex.h"

#include "access/heapam_xlog.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogutils.h"
#include "miscadmin.h"
#include "storage/procarray.h"
#include "storage/standby.h"

#include <cstring>
#include <vector>

namespace {

/* A split waiting for its downlink, or a half-dead page waiting for its own deletion. */
struct bt_incomplete_action {
    RelFileNode node;
    bool is_split;
    bool is_root;          /* splits: the root was split */
    BlockNumber leftblk;   /* splits */
    BlockNumber rightblk;  /* splits */
    BlockNumber delblk;    /* deletions */
};
static_assert(sizeof(bt_incomplete_action) == 28);

/* Lives only in the replaying process, from btree_xlog_startup to btree_xlog_cleanup. */
std::vector<bt_incomplete_action> incomplete_actions;

char *record_data(XLogRecordHeader *record)
{
    return reinterpret_cast<char *>(record) + SizeOfXLogRecord;
}

template <typename T> T read_record(const char *p)
{
    T v;
    memcpy(&v, p, sizeof(T));
    return v;
}

void stamp_and_release(Buffer buffer, XLogRecPtr lsn)
{
    Page page = BufferGetPage(buffer);
    PageSetLSN(page, lsn);
    PageSetTLI(page, uint16(ThisTimeLineID));
    MarkBufferDirty(buffer);
    UnlockReleaseBuffer(buffer);
}

} // namespace

void log_incomplete_split(RelFileNode node, BlockNumber leftblk, BlockNumber rightblk, bool is_root)
{
    bt_incomplete_action action{};
    action.node = node;
    action.is_split = true;
    action.is_root = is_root;
    action.leftblk = leftblk;
    action.rightblk = rightblk;
    incomplete_actions.push_back(action);
}

void forget_matching_split(RelFileNode node, BlockNumber downlink, bool is_root)
{
    for (auto it = incomplete_actions.begin(); it != incomplete_actions.end(); ++it) {
        if (it->is_split && RelFileNodeEquals(node, it->node) && downlink == it->rightblk) {
            if (is_root != it->is_root)
                elog(LOG, "forget_matching_split: fishy is_root data (expected %d, got %d)", int(it->is_root),
                     int(is_root));
            incomplete_actions.erase(it);
            return;
        }
    }
}

void log_incomplete_deletion(RelFileNode node, BlockNumber delblk)
{
    bt_incomplete_action action{};
    action.node = node;
    action.is_split = false;
    action.delblk = delblk;
    incomplete_actions.push_back(action);
}

void forget_matching_deletion(RelFileNode node, BlockNumber delblk)
{
    for (auto it = incomplete_actions.begin(); it != incomplete_actions.end(); ++it) {
        if (!it->is_split && RelFileNodeEquals(node, it->node) && delblk == it->delblk) {
            incomplete_actions.erase(it);
            return;
        }
    }
}

void _bt_restore_page(Page page, char *from, int len)
{
    char *end = from + len;
    while (from < end) {
        /* The header may be unaligned within the record. */
        IndexTupleData itupdata;
        memcpy(&itupdata, from, sizeof(IndexTupleData));
        Size itemsz = MAXALIGN(IndexTupleSize(&itupdata));
        /* The area holds the highest item number first: adding each at 1 restores the order. */
        if (itemsz == 0 || from + itemsz > end ||
            PageAddItem(page, from, itemsz, FirstOffsetNumber, false, false) == InvalidOffsetNumber)
            elog(PANIC, "_bt_restore_page: cannot add item to page");
        from += itemsz;
    }
}

void _bt_restore_meta(RelFileNode rnode, XLogRecPtr lsn, BlockNumber root, uint32 level, BlockNumber fastroot,
                      uint32 fastlevel)
{
    Buffer metabuf = XLogReadBuffer(rnode, BTREE_METAPAGE, true);
    Assert(BufferIsValid(metabuf));
    Page metapg = BufferGetPage(metabuf);

    _bt_initmetapage(metapg, root, level);
    BTMetaPage md = BTPageGetMeta(metapg);
    md->btm_fastroot = fastroot;
    md->btm_fastlevel = fastlevel;

    stamp_and_release(metabuf, lsn);
}

namespace {

void btree_xlog_newroot(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    auto xlrec = read_record<xl_btree_newroot>(body);

    /* The root and the meta page are rewritten whole, so the log position test is not needed. */
    Buffer buffer = XLogReadBuffer(xlrec.node, xlrec.rootblk, true);
    Assert(BufferIsValid(buffer));
    Page page = BufferGetPage(buffer);
    _bt_pageinit(page, BufferGetPageSize(buffer));
    BTPageOpaque pageop = BTPageGetOpaque(page);
    pageop->btpo_flags = BTP_ROOT;
    pageop->btpo_prev = pageop->btpo_next = P_NONE;
    pageop->btpo.level = xlrec.level;
    if (xlrec.level == 0)
        pageop->btpo_flags |= BTP_LEAF;
    pageop->btpo_cycleid = 0;

    BlockNumber downlink = P_NONE;
    if (record->xl_len > SizeOfBtreeNewroot) {
        _bt_restore_page(page, body + SizeOfBtreeNewroot, int(record->xl_len - SizeOfBtreeNewroot));
        /* A root over a split: item 2 points to the split's right half. */
        if (PageGetMaxOffsetNumber(page) >= P_FIRSTKEY) {
            IndexTupleData itup;
            memcpy(&itup, PageGetItem(page, PageGetItemId(page, P_FIRSTKEY)), sizeof(itup));
            downlink = ItemPointerGetBlockNumber(&itup.t_tid);
            Assert(ItemPointerGetOffsetNumber(&itup.t_tid) == P_HIKEY);
        }
    }
    stamp_and_release(buffer, lsn);

    _bt_restore_meta(xlrec.node, lsn, xlrec.rootblk, xlrec.level, xlrec.rootblk, xlrec.level);

    if (downlink != P_NONE)
        forget_matching_split(xlrec.node, downlink, true);
}

void btree_xlog_reuse_page(XLogRecordHeader *record)
{
    auto xlrec = read_record<xl_btree_reuse_page>(record_data(record));
    /* Queries of a hot standby that could still reach the page are cancelled; no page changes. */
    if (standbyState >= StandbyStatePending)
        ResolveRecoveryConflictWithSnapshot(xlrec.latestRemovedXid, xlrec.node);
}

} // namespace

namespace {

/* Replay of the records of item removal and page deletion. */

bool has_image(const XLogRecordHeader *record, int i)
{
    return (record->xl_info & XLR_SET_BKP_BLOCK(i)) != 0;
}

/* The logged offsets after a fixed part, copied out for aligned access; *n is their count. */
OffsetNumber *logged_offsets(XLogRecordHeader *record, uint32 fixed, int *n)
{
    uint32 bytes = record->xl_len > fixed ? record->xl_len - fixed : 0;
    *n = int(bytes / sizeof(OffsetNumber));
    auto *offsets = static_cast<OffsetNumber *>(palloc((*n + 1) * sizeof(OffsetNumber)));
    memcpy(offsets, record_data(record) + fixed, *n * sizeof(OffsetNumber));
    return offsets;
}

void btree_xlog_vacuum(XLogRecPtr lsn, XLogRecordHeader *record)
{
    auto xlrec = read_record<xl_btree_vacuum>(record_data(record));

    /*
     * A standby's scans may stand on any leaf between the last vacuumed
     * block and this one: take each cleanup lock once, as VACUUM did.
     */
    if (standbyState == StandbyStateReady) {
        for (BlockNumber blkno = xlrec.lastBlockVacuumed + 1; blkno < xlrec.block; blkno++) {
            Buffer buffer = XLogReadBufferExtended(xlrec.node, MAIN_FORKNUM, blkno, READ_NORMAL);
            if (BufferIsValid(buffer)) {
                LockBufferForCleanup(buffer);
                UnlockReleaseBuffer(buffer);
            }
        }
    }

    /* Restored under a cleanup lock by the caller. */
    if (has_image(record, 0))
        return;

    Buffer buffer = XLogReadBufferExtended(xlrec.node, MAIN_FORKNUM, xlrec.block, READ_NORMAL);
    if (!BufferIsValid(buffer))
        return;
    LockBufferForCleanup(buffer);
    Page page = BufferGetPage(buffer);
    if (XLByteLE(lsn, PageGetLSN(page))) {
        UnlockReleaseBuffer(buffer);
        return;
    }
    int n;
    OffsetNumber *offsets = logged_offsets(record, SizeOfBtreeVacuum, &n);
    if (n > 0)
        PageIndexMultiDelete(page, offsets, n);
    pfree(offsets);
    /* As on the primary: nothing a split of the pass could have moved, no known garbage. */
    BTPageOpaque opaque = BTPageGetOpaque(page);
    opaque->btpo_cycleid = 0;
    opaque->btpo_flags &= ~BTP_HAS_GARBAGE;
    stamp_and_release(buffer, lsn);
}

/* The newest deleting transaction among the heap rows the removed entries point to; 0 when unknown. */
TransactionId btree_xlog_delete_get_latestRemovedXid(const xl_btree_delete &xlrec, const OffsetNumber *offsets)
{
    /* With no backend connected there is nobody to cancel. */
    if (CountDBBackends(InvalidOid) == 0)
        return InvalidTransactionId;
    if (!reachedConsistency)
        elog(PANIC, "btree_xlog_delete_get_latestRemovedXid: cannot operate with inconsistent data");

    Buffer ibuffer = XLogReadBuffer(xlrec.node, xlrec.block, false);
    if (!BufferIsValid(ibuffer))
        return InvalidTransactionId;
    LockBuffer(ibuffer, BT_READ);
    Page ipage = BufferGetPage(ibuffer);

    TransactionId latestRemovedXid = InvalidTransactionId;
    for (int i = 0; i < xlrec.nitems; i++) {
        IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(ipage, PageGetItemId(ipage, offsets[i])));
        BlockNumber hblkno = ItemPointerGetBlockNumber(&itup->t_tid);
        Buffer hbuffer = XLogReadBuffer(xlrec.hnode, hblkno, false);
        if (!BufferIsValid(hbuffer)) {
            UnlockReleaseBuffer(ibuffer);
            return InvalidTransactionId;
        }
        LockBuffer(hbuffer, CONTENT_SHARE);
        Page hpage = BufferGetPage(hbuffer);

        /* The entry may name the root of a pruned chain: follow it to the row it now stands for. */
        OffsetNumber hoffnum = ItemPointerGetOffsetNumber(&itup->t_tid);
        ItemId hitemid = PageGetItemId(hpage, hoffnum);
        while (ItemIdIsRedirected(hitemid)) {
            CHECK_FOR_INTERRUPTS();
            hoffnum = OffsetNumber(ItemIdGetRedirect(hitemid));
            hitemid = PageGetItemId(hpage, hoffnum);
        }
        if (ItemIdHasStorage(hitemid)) {
            HeapTupleHeader htuphdr = reinterpret_cast<HeapTupleHeader>(PageGetItem(hpage, hitemid));
            HeapTupleHeaderAdvanceLatestRemovedXid(htuphdr, &latestRemovedXid);
        }
        UnlockReleaseBuffer(hbuffer);
    }
    UnlockReleaseBuffer(ibuffer);
    return latestRemovedXid;
}

void btree_xlog_delete(XLogRecPtr lsn, XLogRecordHeader *record)
{
    auto xlrec = read_record<xl_btree_delete>(record_data(record));
    int n;
    OffsetNumber *offsets = logged_offsets(record, SizeOfBtreeDelete, &n);
    if (n > xlrec.nitems)
        n = xlrec.nitems;
    xlrec.nitems = n;

    /* Queries of a hot standby that could still see the removed rows are cancelled first. */
    if (standbyState >= StandbyStatePending) {
        TransactionId latestRemovedXid = btree_xlog_delete_get_latestRemovedXid(xlrec, offsets);
        ResolveRecoveryConflictWithSnapshot(latestRemovedXid, xlrec.node);
    }

    RestoreBkpBlocks(lsn, record, false);
    if (!has_image(record, 0)) {
        Buffer buffer = XLogReadBuffer(xlrec.node, xlrec.block, false);
        if (BufferIsValid(buffer)) {
            LockBuffer(buffer, BT_WRITE);
            Page page = BufferGetPage(buffer);
            if (XLByteLE(lsn, PageGetLSN(page))) {
                UnlockReleaseBuffer(buffer);
            } else {
                if (n > 0)
                    PageIndexMultiDelete(page, offsets, n);
                BTPageGetOpaque(page)->btpo_flags &= ~BTP_HAS_GARBAGE;
                stamp_and_release(buffer, lsn);
            }
        }
    }
    pfree(offsets);
}

/* Reads blkno for a change by a record newer than the page; InvalidBuffer when there is nothing to do. */
Buffer page_to_change(RelFileNode node, BlockNumber blkno, XLogRecPtr lsn)
{
    Buffer buffer = XLogReadBuffer(node, blkno, false);
    if (!BufferIsValid(buffer))
        return InvalidBuffer;
    LockBuffer(buffer, BT_WRITE);
    if (XLByteLE(lsn, PageGetLSN(BufferGetPage(buffer)))) {
        UnlockReleaseBuffer(buffer);
        return InvalidBuffer;
    }
    return buffer;
}

void btree_xlog_delete_page(uint8 info, XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *body = record_data(record);
    auto xlrec = read_record<xl_btree_delete_page>(body);
    RelFileNode node = xlrec.target.node;
    BlockNumber parent = ItemPointerGetBlockNumber(&xlrec.target.tid);
    OffsetNumber poffset = ItemPointerGetOffsetNumber(&xlrec.target.tid);

    /* The parent. */
    if (!has_image(record, 0)) {
        Buffer buffer = page_to_change(node, parent, lsn);
        if (BufferIsValid(buffer)) {
            Page page = BufferGetPage(buffer);
            BTPageOpaque pageop = BTPageGetOpaque(page);
            if (poffset >= PageGetMaxOffsetNumber(page)) {
                Assert(info == XLOG_BTREE_DELETE_PAGE_HALF);
                Assert(poffset == P_FIRSTDATAKEY(pageop));
                PageIndexTupleDelete(page, poffset);
                pageop->btpo_flags |= BTP_HALF_DEAD;
            } else {
                Assert(info != XLOG_BTREE_DELETE_PAGE_HALF);
                IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, poffset)));
                ItemPointerSet(&itup->t_tid, xlrec.rightblk, P_HIKEY);
                PageIndexTupleDelete(page, OffsetNumber(poffset + 1));
            }
            stamp_and_release(buffer, lsn);
        }
    }

    /* The right sibling. */
    if (!has_image(record, 1)) {
        Buffer buffer = page_to_change(node, xlrec.rightblk, lsn);
        if (BufferIsValid(buffer)) {
            BTPageGetOpaque(BufferGetPage(buffer))->btpo_prev = xlrec.leftblk;
            stamp_and_release(buffer, lsn);
        }
    }

    /* The left sibling, if any. */
    if (xlrec.leftblk != P_NONE && !has_image(record, 2)) {
        Buffer buffer = page_to_change(node, xlrec.leftblk, lsn);
        if (BufferIsValid(buffer)) {
            BTPageGetOpaque(BufferGetPage(buffer))->btpo_next = xlrec.rightblk;
            stamp_and_release(buffer, lsn);
        }
    }

    /* The dead page is rewritten from scratch. */
    Buffer buffer = XLogReadBuffer(node, xlrec.deadblk, true);
    Assert(BufferIsValid(buffer));
    Page page = BufferGetPage(buffer);
    _bt_pageinit(page, BufferGetPageSize(buffer));
    BTPageOpaque pageop = BTPageGetOpaque(page);
    pageop->btpo_prev = xlrec.leftblk;
    pageop->btpo_next = xlrec.rightblk;
    pageop->btpo.xact = xlrec.btpo_xact;
    pageop->btpo_flags = BTP_DELETED;
    pageop->btpo_cycleid = 0;
    stamp_and_release(buffer, lsn);

    if (info == XLOG_BTREE_DELETE_PAGE_META) {
        auto md = read_record<xl_btree_metadata>(body + SizeOfBtreeDeletePage);
        _bt_restore_meta(node, lsn, md.root, md.level, md.fastroot, md.fastlevel);
    }

    forget_matching_deletion(node, xlrec.deadblk);
    /* The half-dead parent is deleted by its own record, or at the end of recovery. */
    if (info == XLOG_BTREE_DELETE_PAGE_HALF)
        log_incomplete_deletion(node, parent);
}

} // namespace

void btree_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;

    if (info == XLOG_BTREE_REUSE_PAGE) {
        btree_xlog_reuse_page(record);
        return;
    }

    switch (info) {
    case XLOG_BTREE_NEWROOT:
        RestoreBkpBlocks(lsn, record, false);
        btree_xlog_newroot(lsn, record);
        break;
    case XLOG_BTREE_VACUUM:
        /* Images of leaves VACUUM changed are restored under cleanup locks, as it changed them. */
        RestoreBkpBlocks(lsn, record, true);
        btree_xlog_vacuum(lsn, record);
        break;
    case XLOG_BTREE_DELETE:
        btree_xlog_delete(lsn, record);
        break;
    case XLOG_BTREE_DELETE_PAGE:
    case XLOG_BTREE_DELETE_PAGE_META:
    case XLOG_BTREE_DELETE_PAGE_HALF:
        RestoreBkpBlocks(lsn, record, false);
        btree_xlog_delete_page(info, lsn, record);
        break;
    default:
        /*
         * TODO(standin:nbtree): replay of the insert and split records,
         * built with insertion.
         */
        elog(PANIC, "btree_redo: unknown op code %u", unsigned(info));
    }
}

namespace {

void out_target(StringInfo buf, const xl_btreetid &target)
{
    appendStringInfo(buf, "rel %u/%u/%u; tid %u/%u", target.node.spcNode, target.node.dbNode, target.node.relNode,
                     ItemPointerGetBlockNumber(&target.tid), unsigned(ItemPointerGetOffsetNumber(&target.tid)));
}

} // namespace

void btree_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;

    switch (info) {
    case XLOG_BTREE_INSERT_LEAF:
    case XLOG_BTREE_INSERT_UPPER:
    case XLOG_BTREE_INSERT_META: {
        const char *name = info == XLOG_BTREE_INSERT_LEAF    ? "insert: "
                           : info == XLOG_BTREE_INSERT_UPPER ? "insert_upper: "
                                                             : "insert_meta: ";
        appendStringInfoString(buf, name);
        out_target(buf, read_record<xl_btreetid>(rec));
        break;
    }
    case XLOG_BTREE_SPLIT_L:
    case XLOG_BTREE_SPLIT_R:
    case XLOG_BTREE_SPLIT_L_ROOT:
    case XLOG_BTREE_SPLIT_R_ROOT: {
        const char *name = info == XLOG_BTREE_SPLIT_L        ? "split_l"
                           : info == XLOG_BTREE_SPLIT_R      ? "split_r"
                           : info == XLOG_BTREE_SPLIT_L_ROOT ? "split_l_root"
                                                             : "split_r_root";
        xl_btree_split xlrec;
        memcpy(&xlrec, rec, SizeOfBtreeSplit);
        appendStringInfo(buf, "%s: rel %u/%u/%u ", name, xlrec.node.spcNode, xlrec.node.dbNode,
                         xlrec.node.relNode);
        appendStringInfo(buf, "left %u, right %u, next %u, level %u, firstright %d", xlrec.leftsib, xlrec.rightsib,
                         xlrec.rnext, xlrec.level, int(xlrec.firstright));
        break;
    }
    case XLOG_BTREE_DELETE: {
        auto xlrec = read_record<xl_btree_delete>(rec);
        appendStringInfo(buf, "delete: index %u/%u/%u; iblk %u, heap %u/%u/%u;", xlrec.node.spcNode,
                         xlrec.node.dbNode, xlrec.node.relNode, xlrec.block, xlrec.hnode.spcNode, xlrec.hnode.dbNode,
                         xlrec.hnode.relNode);
        break;
    }
    case XLOG_BTREE_DELETE_PAGE:
    case XLOG_BTREE_DELETE_PAGE_META:
    case XLOG_BTREE_DELETE_PAGE_HALF: {
        auto xlrec = read_record<xl_btree_delete_page>(rec);
        appendStringInfoString(buf, "delete_page: ");
        out_target(buf, xlrec.target);
        appendStringInfo(buf, "; dead %u; left %u; right %u", xlrec.deadblk, xlrec.leftblk, xlrec.rightblk);
        break;
    }
    case XLOG_BTREE_NEWROOT: {
        xl_btree_newroot xlrec;
        memcpy(&xlrec, rec, SizeOfBtreeNewroot);
        appendStringInfo(buf, "newroot: rel %u/%u/%u; root %u lev %u", xlrec.node.spcNode, xlrec.node.dbNode,
                         xlrec.node.relNode, xlrec.rootblk, xlrec.level);
        break;
    }
    case XLOG_BTREE_VACUUM: {
        xl_btree_vacuum xlrec;
        memcpy(&xlrec, rec, SizeOfBtreeVacuum);
        appendStringInfo(buf, "vacuum: rel %u/%u/%u; blk %u, lastBlockVacuumed %u", xlrec.node.spcNode,
                         xlrec.node.dbNode, xlrec.node.relNode, xlrec.block, xlrec.lastBlockVacuumed);
        break;
    }
    case XLOG_BTREE_REUSE_PAGE: {
        auto xlrec = read_record<xl_btree_reuse_page>(rec);
        appendStringInfo(buf, "reuse_page: rel %u/%u/%u; latestRemovedXid %u", xlrec.node.spcNode,
                         xlrec.node.dbNode, xlrec.node.relNode, xlrec.latestRemovedXid);
        break;
    }
    default:
        appendStringInfoString(buf, "UNKNOWN");
        break;
    }
}

void btree_xlog_startup()
{
    incomplete_actions.clear();
}

void btree_xlog_cleanup()
{
    /*
     * TODO(standin:nbtree): completing remembered splits (_bt_insert_parent)
     * and deletions (_bt_pagedel), built with insertion and vacuum; nothing
     * writes those records yet, so the list holds only what replay of a
     * newer server's records could leave.
     */
    if (!incomplete_actions.empty())
        elog(PANIC, "btree_xlog_cleanup: completing %zu split or deletion actions is not implemented",
             incomplete_actions.size());
    incomplete_actions.clear();
}

bool btree_safe_restartpoint()
{
    return incomplete_actions.empty();
}
