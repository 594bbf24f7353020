/*
 * B-tree page services: the meta page, finding (and first creating) the
 * root, reading pages with their sanity check, and handing out fresh pages
 * recycled from the free-space map or appended to the index.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/nbtree.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/indexfsm.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/predicate.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapshot.h"

#include <cstring>

void _bt_pageinit(Page page, Size size)
{
    PageInit(page, size, sizeof(BtreePageSpecial));
}

void _bt_initmetapage(Page page, BlockNumber rootbknum, uint32 level)
{
    _bt_pageinit(page, BLCKSZ);

    BTMetaPage metad = BTPageGetMeta(page);
    metad->btm_magic = BTREE_MAGIC;
    metad->btm_version = BTREE_VERSION;
    metad->btm_root = rootbknum;
    metad->btm_level = level;
    metad->btm_fastroot = rootbknum;
    metad->btm_fastlevel = level;

    BTPageOpaque metaopaque = BTPageGetOpaque(page);
    metaopaque->btpo_flags = BTP_META;

    /* The meta data must lie in the used part of the page, or an image of the page would leave it out. */
    PageGetHeader(page)->pd_lower = BTREE_META_LOWER;
}

void _bt_checkpage(Relation rel, Buffer buf)
{
    index_checkpage(rel, buf, sizeof(BtreePageSpecial));
}

namespace {

/* The meta data of a pinned meta page, after its two checks. */
BTMetaPage checked_meta(Relation rel, Buffer metabuf, const char *routine = __builtin_FUNCTION())
{
    Page metapg = BufferGetPage(metabuf);
    BTPageOpaque metaopaque = BTPageGetOpaque(metapg);
    BTMetaPage metad = BTPageGetMeta(metapg);

    if (!(metaopaque->btpo_flags & BTP_META) || metad->btm_magic != BTREE_MAGIC)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_INDEX_CORRUPTED), errmsg("index \"%s\" is not a btree", RelationGetRelationName(rel))));
    if (metad->btm_version != BTREE_VERSION)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INDEX_CORRUPTED),
                    errmsg("version mismatch in index \"%s\": file version %d, code version %d",
                           RelationGetRelationName(rel), int(metad->btm_version), BTREE_VERSION)));
    return metad;
}

void drop_meta_cache(Relation rel)
{
    if (rel->rd_amcache != nullptr)
        pfree(rel->rd_amcache);
    rel->rd_amcache = nullptr;
}

/*
 * Follows right links from rootblkno (releasing buf, the meta page or the
 * previous page, on the way) to the first live page, which must sit at
 * rootlevel; returns it read-locked.
 */
Buffer live_root_from(Relation rel, Buffer buf, BlockNumber rootblkno, uint32 rootlevel,
                      const char *routine = __builtin_FUNCTION())
{
    BTPageOpaque rootopaque;
    for (;;) {
        buf = _bt_relandgetbuf(rel, buf, rootblkno, BT_READ);
        rootopaque = BTPageGetOpaque(BufferGetPage(buf));
        if (!P_IGNORE(rootopaque))
            break;
        /* A deleted or half-dead root was replaced by a page to its right. */
        if (P_RIGHTMOST(rootopaque))
            elog_as(routine, ERROR, "no live root page found in index \"%s\"", RelationGetRelationName(rel));
        rootblkno = rootopaque->btpo_next;
    }
    if (rootopaque->btpo.level != rootlevel)
        elog_as(routine, ERROR, "root page %u of index \"%s\" has level %u, expected %u", rootblkno,
                RelationGetRelationName(rel), rootopaque->btpo.level, rootlevel);
    return buf;
}

/* The first root, a leaf, written with the meta page under one critical section. */
Buffer create_first_root(Relation rel, Buffer metabuf, BTMetaPage metad)
{
    Buffer rootbuf = _bt_getbuf(rel, P_NEW, BT_WRITE);
    BlockNumber rootblkno = BufferGetBlockNumber(rootbuf);
    Page rootpage = BufferGetPage(rootbuf);
    BTPageOpaque rootopaque = BTPageGetOpaque(rootpage);
    rootopaque->btpo_prev = rootopaque->btpo_next = P_NONE;
    rootopaque->btpo_flags = (BTP_LEAF | BTP_ROOT);
    rootopaque->btpo.level = 0;
    rootopaque->btpo_cycleid = 0;

    {
        CritSectionGuard crit;
        metad->btm_root = rootblkno;
        metad->btm_level = 0;
        metad->btm_fastroot = rootblkno;
        metad->btm_fastlevel = 0;

        MarkBufferDirty(rootbuf);
        MarkBufferDirty(metabuf);

        if (RelationNeedsWAL(rel)) {
            xl_btree_newroot xlrec;
            memset(&xlrec, 0, sizeof(xlrec));
            xlrec.node = rel->rd_node;
            xlrec.rootblk = rootblkno;
            xlrec.level = 0;

            XLogRecordChunk rdata{reinterpret_cast<char *>(&xlrec), SizeOfBtreeNewroot, InvalidBuffer, false,
                                  nullptr};
            XLogRecPtr recptr = XLogInsert(RM_BTREE_ID, XLOG_BTREE_NEWROOT, &rdata);

            PageSetLSN(rootpage, recptr);
            PageSetTLI(rootpage, uint16(ThisTimeLineID));
            PageSetLSN(BufferGetPage(metabuf), recptr);
            PageSetTLI(BufferGetPage(metabuf), uint16(ThisTimeLineID));
        }
    }

    /* Other backends' cached meta data must learn of the root. */
    CacheInvalidateRelcache(rel);

    /* Readers expect a read lock; the page may be changed by others once it is unlocked. */
    LockBuffer(rootbuf, CONTENT_UNLOCK);
    LockBuffer(rootbuf, BT_READ);
    _bt_relbuf(rel, metabuf);
    return rootbuf;
}

} // namespace

Buffer _bt_getroot(Relation rel, int access)
{
    for (;;) {
        if (rel->rd_amcache != nullptr) {
            BTMetaPage metad = static_cast<BTMetaPage>(rel->rd_amcache);
            /* The cache is read unlocked: trust it only if the page it names still fits. */
            Assert(metad->btm_magic == BTREE_MAGIC && metad->btm_version == BTREE_VERSION);
            Assert(metad->btm_root != P_NONE);
            uint32 fastlevel = metad->btm_fastlevel;
            Buffer rootbuf = _bt_getbuf(rel, metad->btm_fastroot, BT_READ);
            BTPageOpaque rootopaque = BTPageGetOpaque(BufferGetPage(rootbuf));
            /* A fast root need not carry the root flag, so that is not tested. */
            if (!P_IGNORE(rootopaque) && rootopaque->btpo.level == fastlevel && P_LEFTMOST(rootopaque) &&
                P_RIGHTMOST(rootopaque))
                return rootbuf;
            _bt_relbuf(rel, rootbuf);
            drop_meta_cache(rel);
        }

        Buffer metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BT_READ);
        BTMetaPage metad = checked_meta(rel, metabuf);

        if (metad->btm_root != P_NONE) {
            MemoryContext cxt = rel->rd_indexcxt != nullptr ? rel->rd_indexcxt : CacheMemoryContext;
            rel->rd_amcache = MemoryContextAlloc(cxt, sizeof(BtreeMetaPage));
            memcpy(rel->rd_amcache, metad, sizeof(BtreeMetaPage));
            return live_root_from(rel, metabuf, metad->btm_fastroot, metad->btm_fastlevel);
        }

        if (access == BT_READ) {
            _bt_relbuf(rel, metabuf);
            return InvalidBuffer;
        }

        /* Upgrade the meta lock; another backend may create the root in between. */
        LockBuffer(metabuf, CONTENT_UNLOCK);
        LockBuffer(metabuf, BT_WRITE);
        if (metad->btm_root != P_NONE) {
            _bt_relbuf(rel, metabuf);
            continue;
        }
        return create_first_root(rel, metabuf, metad);
    }
}

Buffer _bt_gettrueroot(Relation rel)
{
    drop_meta_cache(rel);

    Buffer metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BT_READ);
    BTMetaPage metad = checked_meta(rel, metabuf);
    if (metad->btm_root == P_NONE) {
        _bt_relbuf(rel, metabuf);
        return InvalidBuffer;
    }
    return live_root_from(rel, metabuf, metad->btm_root, metad->btm_level);
}

bool _bt_page_recyclable(Page page)
{
    /* A page zeroed by a failed split (or extension) can be taken at once. */
    if (PageIsNew(page))
        return true;
    BTPageOpaque opaque = BTPageGetOpaque(page);
    return P_ISDELETED(opaque) && TransactionIdPrecedes(opaque->btpo.xact, RecentGlobalXmin);
}

namespace {

/* Lets a standby cancel queries that could still visit the page before it is reused. */
void _bt_log_reuse_page(Relation rel, BlockNumber blkno, TransactionId latestRemovedXid)
{
    if (!RelationNeedsWAL(rel))
        return;
    CritSectionGuard crit;
    xl_btree_reuse_page xlrec;
    memset(&xlrec, 0, sizeof(xlrec));
    xlrec.node = rel->rd_node;
    xlrec.block = blkno;
    xlrec.latestRemovedXid = latestRemovedXid;
    XLogRecordChunk rdata{reinterpret_cast<char *>(&xlrec), SizeOfBtreeReusePage, InvalidBuffer, false, nullptr};
    XLogInsert(RM_BTREE_ID, XLOG_BTREE_REUSE_PAGE, &rdata);
}

} // namespace

bool _bt_relation_is_local(Relation rel)
{
    return index_relation_is_local(rel);
}

Buffer _bt_getbuf(Relation rel, BlockNumber blkno, int access)
{
    if (blkno != P_NEW) {
        Buffer buf = ReadBuffer(rel, blkno);
        LockBuffer(buf, access);
        _bt_checkpage(rel, buf);
        return buf;
    }

    Assert(access == BT_WRITE);
    for (;;) {
        blkno = GetFreeIndexPage(rel);
        if (blkno == InvalidBlockNumber)
            break;
        Buffer buf = ReadBuffer(rel, blkno);
        /* Waiting here could deadlock against a holder of this page who waits for us. */
        if (!ConditionalLockBuffer(buf)) {
            elog(DEBUG2, "FSM returned nonlockable page");
            ReleaseBuffer(buf);
            continue;
        }
        Page page = BufferGetPage(buf);
        if (_bt_page_recyclable(page)) {
            /* An all-zero page has no special area and no deleting transaction. */
            if (wal_level >= WAL_LEVEL_HOT_STANDBY)
                _bt_log_reuse_page(rel, blkno,
                                   PageIsNew(page) ? InvalidTransactionId : BTPageGetOpaque(page)->btpo.xact);
            _bt_pageinit(page, BufferGetPageSize(buf));
            return buf;
        }
        elog(DEBUG2, "FSM returned nonrecyclable page");
        _bt_relbuf(rel, buf);
    }

    Buffer buf = index_new_page_locked(rel);
    /* _bt_pageinit's page on a block the extension just produced, which the buffer manager zero-filled. */
    PageInitZeroed(BufferGetPage(buf), sizeof(BtreePageSpecial));
    return buf;
}

Buffer _bt_relandgetbuf(Relation rel, Buffer obuf, BlockNumber blkno, int access)
{
    Assert(blkno != P_NEW);
    if (BufferIsValid(obuf))
        LockBuffer(obuf, CONTENT_UNLOCK);
    Buffer buf = ReleaseAndReadBuffer(obuf, rel, blkno);
    LockBuffer(buf, access);
    _bt_checkpage(rel, buf);
    return buf;
}

void _bt_relbuf(Relation, Buffer buf)
{
    UnlockReleaseBuffer(buf);
}

void _bt_delitems_vacuum(Relation rel, Buffer buf, OffsetNumber *itemnos, int nitems, BlockNumber lastBlockVacuumed)
{
    Page page = BufferGetPage(buf);
    CritSectionGuard crit;

    if (nitems > 0)
        PageIndexMultiDelete(page, itemnos, nitems);

    /* A vacuumed page holds nothing a split of this cycle could have moved, and no known garbage. */
    BTPageOpaque opaque = BTPageGetOpaque(page);
    opaque->btpo_cycleid = 0;
    opaque->btpo_flags &= ~BTP_HAS_GARBAGE;

    MarkBufferDirty(buf);

    if (RelationNeedsWAL(rel)) {
        xl_btree_vacuum xlrec;
        memset(&xlrec, 0, sizeof(xlrec));
        xlrec.node = rel->rd_node;
        xlrec.block = BufferGetBlockNumber(buf);
        xlrec.lastBlockVacuumed = lastBlockVacuumed;

        XLogRecordChunk rdata[2];
        rdata[0] = XLogRecordChunk{reinterpret_cast<char *>(&xlrec), SizeOfBtreeVacuum, InvalidBuffer, false,
                                   &rdata[1]};
        /* The offsets go with the page: an image of it makes them unnecessary. An empty piece still names it. */
        rdata[1] = XLogRecordChunk{nitems > 0 ? reinterpret_cast<char *>(itemnos) : nullptr,
                                   nitems > 0 ? uint32(nitems * sizeof(OffsetNumber)) : 0, buf, true, nullptr};
        XLogRecPtr recptr = XLogInsert(RM_BTREE_ID, XLOG_BTREE_VACUUM, rdata);
        PageSetLSN(page, recptr);
        PageSetTLI(page, uint16(ThisTimeLineID));
    }
}

void _bt_delitems_delete(Relation rel, Buffer buf, OffsetNumber *itemnos, int nitems, Relation heapRel)
{
    Assert(nitems > 0);
    Page page = BufferGetPage(buf);
    CritSectionGuard crit;

    PageIndexMultiDelete(page, itemnos, nitems);

    /* Unlike VACUUM, an inserter leaves the cycle id: a running VACUUM may still need it. */
    BTPageGetOpaque(page)->btpo_flags &= ~BTP_HAS_GARBAGE;

    MarkBufferDirty(buf);

    if (RelationNeedsWAL(rel)) {
        xl_btree_delete xlrec;
        memset(&xlrec, 0, sizeof(xlrec));
        xlrec.node = rel->rd_node;
        xlrec.block = BufferGetBlockNumber(buf);
        xlrec.hnode = heapRel->rd_node;
        xlrec.nitems = nitems;

        XLogRecordChunk rdata[3];
        rdata[0] = XLogRecordChunk{reinterpret_cast<char *>(&xlrec), SizeOfBtreeDelete, InvalidBuffer, false,
                                   &rdata[1]};
        /* A standby computes its conflicts from the offsets even when the page travels as an image. */
        rdata[1] = XLogRecordChunk{reinterpret_cast<char *>(itemnos), uint32(nitems * sizeof(OffsetNumber)),
                                   InvalidBuffer, false, &rdata[2]};
        rdata[2] = XLogRecordChunk{nullptr, 0, buf, true, nullptr};
        XLogRecPtr recptr = XLogInsert(RM_BTREE_ID, XLOG_BTREE_DELETE, rdata);
        PageSetLSN(page, recptr);
        PageSetTLI(page, uint16(ThisTimeLineID));
    }
}

namespace {

/* A page that may leave the tree: not rightmost, not the root, not deleted, no data items. */
bool deletable_page(BTPageOpaque opaque, Page page)
{
    return !P_RIGHTMOST(opaque) && !P_ISROOT(opaque) && !P_ISDELETED(opaque) &&
           P_FIRSTDATAKEY(opaque) > PageGetMaxOffsetNumber(page);
}

/* The parent holding target's downlink, locked in access mode; the stack entry says where it is now. */
Buffer lock_parent(Relation rel, BTreeStack stack, BlockNumber target, int access,
                   const char *routine = __builtin_FUNCTION())
{
    ItemPointerSet(&stack->bts_btentry.t_tid, target, P_HIKEY);
    Buffer pbuf = _bt_getstackbuf(rel, stack, access);
    if (pbuf == InvalidBuffer)
        elog_as(routine, ERROR, "failed to re-find parent key in index \"%s\" for deletion target page %u",
                RelationGetRelationName(rel), target);
    return pbuf;
}

/*
 * Whether deleting the leaf target leaves its parent chain sound: the last
 * downlink of a parent may go only when the parent can go with it, which the
 * rightmost page of a level and the root never can.
 */
bool _bt_parent_deletion_safe(Relation rel, BlockNumber target, BTreeStack stack)
{
    /* Replay completes a deletion whatever it finds. */
    if (InRecovery)
        return true;

    for (;;) {
        Buffer pbuf = lock_parent(rel, stack, target, BT_READ);
        BlockNumber parent = stack->bts_blkno;
        OffsetNumber poffset = stack->bts_offset;
        Page page = BufferGetPage(pbuf);
        BTPageOpaque opaque = BTPageGetOpaque(page);
        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

        if (poffset < maxoff) {
            _bt_relbuf(rel, pbuf);
            return true;
        }
        if (poffset != P_FIRSTDATAKEY(opaque)) {
            /* The rightmost child of a parent with others: its key range has no right neighbour under it. */
            _bt_relbuf(rel, pbuf);
            return false;
        }
        if (P_RIGHTMOST(opaque) || P_ISROOT(opaque)) {
            _bt_relbuf(rel, pbuf);
            return false;
        }
        _bt_relbuf(rel, pbuf);
        target = parent;
        stack = stack->bts_parent;
        if (stack == nullptr)
            elog(ERROR, "not enough stack items");
    }
}

} // namespace

int _bt_pagedel(Relation rel, Buffer buf, BTreeStack stack)
{
    Page page = BufferGetPage(buf);
    BTPageOpaque opaque = BTPageGetOpaque(page);

    /* 1. Examine the page under the caller's lock, then let it go: the locks are taken again in order. */
    if (!deletable_page(opaque, page)) {
        _bt_relbuf(rel, buf);
        return 0;
    }
    BlockNumber target = BufferGetBlockNumber(buf);
    uint32 targetlevel = opaque->btpo.level;
    BlockNumber leftsib = opaque->btpo_prev;
    IndexTuple targetkey = CopyIndexTuple(reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, P_HIKEY))));
    _bt_relbuf(rel, buf);

    /* 2. A stack pointing at the parent level. */
    if (stack == nullptr) {
        if (InRecovery) {
            Buffer lbuf = _bt_get_endpoint(rel, targetlevel + 1, false);
            BlockNumber pblkno = BufferGetBlockNumber(lbuf);
            _bt_relbuf(rel, lbuf);
            stack = static_cast<BTreeStack>(palloc0(sizeof(BTreeStackData)));
            stack->bts_blkno = pblkno;
            stack->bts_offset = InvalidOffsetNumber;
            stack->bts_parent = nullptr;
        } else {
            ScanKey itup_scankey = _bt_mkscankey(rel, targetkey);
            Buffer lbuf;
            stack = _bt_search(rel, IndexRelationGetNumberOfAttributes(rel), itup_scankey, false, &lbuf, BT_READ);
            if (BufferIsValid(lbuf))
                _bt_relbuf(rel, lbuf);
            _bt_freeskey(itup_scankey);
            /* The search ended on a leaf; the target's parent is its level + 1. */
            for (uint32 ilevel = 0; ilevel < targetlevel; ilevel++) {
                if (stack == nullptr)
                    break;
                stack = stack->bts_parent;
            }
            if (stack == nullptr)
                elog(ERROR, "not enough stack items");
        }
    }

    /* 3. A leaf whose parent could not follow it stays. */
    if (targetlevel == 0 && !_bt_parent_deletion_safe(rel, target, stack))
        return 0;

    /* 4. Lock left sibling, target, right sibling, parent: left to right, then up. */
    Buffer lbuf = InvalidBuffer;
    if (leftsib != P_NONE) {
        lbuf = _bt_getbuf(rel, leftsib, BT_WRITE);
        Page lpage = BufferGetPage(lbuf);
        BTPageOpaque lopaque = BTPageGetOpaque(lpage);
        while (P_ISDELETED(lopaque) || lopaque->btpo_next != target) {
            /* The left sibling split or went away since the target was read. */
            leftsib = lopaque->btpo_next;
            _bt_relbuf(rel, lbuf);
            if (leftsib == P_NONE) {
                elog(LOG, "no left sibling (concurrent deletion?) in \"%s\"", RelationGetRelationName(rel));
                return 0;
            }
            lbuf = _bt_getbuf(rel, leftsib, BT_WRITE);
            lpage = BufferGetPage(lbuf);
            lopaque = BTPageGetOpaque(lpage);
        }
    }

    buf = _bt_getbuf(rel, target, BT_WRITE);
    page = BufferGetPage(buf);
    opaque = BTPageGetOpaque(page);
    if (!deletable_page(opaque, page)) {
        _bt_relbuf(rel, buf);
        if (BufferIsValid(lbuf))
            _bt_relbuf(rel, lbuf);
        return 0;
    }
    if (opaque->btpo_prev != leftsib)
        elog(ERROR, "left link changed unexpectedly in block %u of index \"%s\"", target,
             RelationGetRelationName(rel));

    BlockNumber rightsib = opaque->btpo_next;
    Buffer rbuf = _bt_getbuf(rel, rightsib, BT_WRITE);
    Page rpage = BufferGetPage(rbuf);
    BTPageOpaque ropaque = BTPageGetOpaque(rpage);
    if (ropaque->btpo_prev != target)
        elog(ERROR, "right sibling's left-link doesn't match: block %u links to %u instead of expected %u in index \"%s\"",
             rightsib, ropaque->btpo_prev, target, RelationGetRelationName(rel));

    /* Serializable readers of the target's key range now conflict on the right sibling. */
    PredicateLockPageCombine(rel, target, rightsib);

    Buffer pbuf = lock_parent(rel, stack, target, BT_WRITE);
    BlockNumber parent = stack->bts_blkno;
    OffsetNumber poffset = stack->bts_offset;

    /* 5. What becomes of the parent. */
    Page ppage = BufferGetPage(pbuf);
    BTPageOpaque popaque = BTPageGetOpaque(ppage);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(ppage);
    bool parent_half_dead = false;
    bool parent_one_child = false;
    if (poffset >= maxoff) {
        if (poffset == P_FIRSTDATAKEY(popaque))
            parent_half_dead = true;
        else
            elog(ERROR, "failed to delete rightmost child %u of block %u in index \"%s\"", target, parent,
                 RelationGetRelationName(rel));
    } else {
        parent_one_child = (P_FIRSTDATAKEY(popaque) + 1 == maxoff);
    }

    /* 6. The fast root moves when the right sibling will be alone on its level. */
    Buffer metabuf = InvalidBuffer;
    BTMetaPage metad = nullptr;
    if (!parent_half_dead) {
        if (leftsib == P_NONE && P_RIGHTMOST(ropaque)) {
            metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BT_WRITE);
            metad = BTPageGetMeta(BufferGetPage(metabuf));
            if (metad->btm_fastlevel > targetlevel + 1) {
                /* The fast root is above the parent already: nothing to move. */
                _bt_relbuf(rel, metabuf);
                metabuf = InvalidBuffer;
                metad = nullptr;
            }
        }

        OffsetNumber nextoffset = OffsetNumber(poffset + 1);
        IndexTuple nitup = reinterpret_cast<IndexTuple>(PageGetItem(ppage, PageGetItemId(ppage, nextoffset)));
        if (ItemPointerGetBlockNumber(&nitup->t_tid) != rightsib)
            elog(ERROR, "right sibling %u of block %u is not next child %u of block %u in index \"%s\"", rightsib,
                 target, ItemPointerGetBlockNumber(&nitup->t_tid), parent, RelationGetRelationName(rel));
    }

    /* 7. The change, in one critical section. */
    bool rightsib_empty;
    {
        CritSectionGuard crit;

        if (parent_half_dead) {
            PageIndexTupleDelete(ppage, poffset);
            popaque->btpo_flags |= BTP_HALF_DEAD;
        } else {
            /* The target's key range passes to its right sibling: the downlink now names it. */
            IndexTuple itup = reinterpret_cast<IndexTuple>(PageGetItem(ppage, PageGetItemId(ppage, poffset)));
            ItemPointerSet(&itup->t_tid, rightsib, P_HIKEY);
            PageIndexTupleDelete(ppage, OffsetNumber(poffset + 1));
        }

        if (BufferIsValid(lbuf))
            BTPageGetOpaque(BufferGetPage(lbuf))->btpo_next = rightsib;
        ropaque->btpo_prev = leftsib;
        rightsib_empty = (P_FIRSTDATAKEY(ropaque) > PageGetMaxOffsetNumber(rpage));

        /* Scans still on the page follow its links; it is reused once no snapshot can be that old. */
        opaque->btpo_flags &= ~BTP_HALF_DEAD;
        opaque->btpo_flags |= BTP_DELETED;
        opaque->btpo.xact = ReadNewTransactionId();

        if (BufferIsValid(metabuf)) {
            metad->btm_fastroot = rightsib;
            metad->btm_fastlevel = targetlevel;
            MarkBufferDirty(metabuf);
        }
        MarkBufferDirty(pbuf);
        MarkBufferDirty(rbuf);
        MarkBufferDirty(buf);
        if (BufferIsValid(lbuf))
            MarkBufferDirty(lbuf);

        if (RelationNeedsWAL(rel)) {
            xl_btree_delete_page xlrec;
            memset(&xlrec, 0, sizeof(xlrec));
            xlrec.target.node = rel->rd_node;
            ItemPointerSet(&xlrec.target.tid, parent, poffset);
            xlrec.deadblk = target;
            xlrec.leftblk = leftsib;
            xlrec.rightblk = rightsib;
            xlrec.btpo_xact = opaque->btpo.xact;

            xl_btree_metadata xlmeta;
            XLogRecordChunk rdata[5];
            int n = 0;
            rdata[n] = XLogRecordChunk{reinterpret_cast<char *>(&xlrec), SizeOfBtreeDeletePage, InvalidBuffer, false,
                                       nullptr};
            uint8 xlinfo;
            if (BufferIsValid(metabuf)) {
                xlmeta.root = metad->btm_root;
                xlmeta.level = metad->btm_level;
                xlmeta.fastroot = metad->btm_fastroot;
                xlmeta.fastlevel = metad->btm_fastlevel;
                rdata[n].next = &rdata[n + 1];
                n++;
                rdata[n] = XLogRecordChunk{reinterpret_cast<char *>(&xlmeta), sizeof(xlmeta), InvalidBuffer, false,
                                           nullptr};
                xlinfo = XLOG_BTREE_DELETE_PAGE_META;
            } else if (parent_half_dead) {
                xlinfo = XLOG_BTREE_DELETE_PAGE_HALF;
            } else {
                xlinfo = XLOG_BTREE_DELETE_PAGE;
            }
            /* Empty pieces name the pages whose images the record may carry: parent, right, left. */
            for (Buffer b : {pbuf, rbuf, lbuf}) {
                if (!BufferIsValid(b))
                    continue;
                rdata[n].next = &rdata[n + 1];
                n++;
                rdata[n] = XLogRecordChunk{nullptr, 0, b, true, nullptr};
            }
            XLogRecPtr recptr = XLogInsert(RM_BTREE_ID, xlinfo, rdata);

            for (Buffer b : {metabuf, pbuf, rbuf, buf, lbuf}) {
                if (!BufferIsValid(b))
                    continue;
                PageSetLSN(BufferGetPage(b), recptr);
                PageSetTLI(BufferGetPage(b), uint16(ThisTimeLineID));
            }
        }
    }

    /* 8. Others' cached fast roots are stale now. */
    if (BufferIsValid(metabuf)) {
        CacheInvalidateRelcache(rel);
        _bt_relbuf(rel, metabuf);
    }
    if (BufferIsValid(lbuf))
        _bt_relbuf(rel, lbuf);

    /* 9. Continue up, or to an emptied right sibling. */
    int result;
    if (parent_half_dead) {
        _bt_relbuf(rel, rbuf);
        /* The target stays locked so that no one reuses it before its parent is gone. */
        result = _bt_pagedel(rel, pbuf, stack->bts_parent) + 1;
        _bt_relbuf(rel, buf);
    } else if (parent_one_child && rightsib_empty) {
        _bt_relbuf(rel, pbuf);
        _bt_relbuf(rel, buf);
        /* The right sibling is now its parent's only child, and empty. */
        result = _bt_pagedel(rel, rbuf, stack) + 1;
    } else {
        _bt_relbuf(rel, pbuf);
        _bt_relbuf(rel, buf);
        _bt_relbuf(rel, rbuf);
        result = 1;
    }
    return result;
}
