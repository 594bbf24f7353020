/*
 * Replay of B-tree WAL records, their descriptions, and the completion at
 * the end of recovery of the page splits and deletions a crash left half done.
 */
#include "corvex.h"

#include "access/nbtree.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogutils.h"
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
    default:
        /*
         * TODO(standin:nbtree): replay of the insert, split, delete,
         * delete_page and vacuum records, built with insertion and vacuum.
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
