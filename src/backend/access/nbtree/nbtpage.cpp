/*
 * B-tree page services: the meta page, finding (and first creating) the
 * root, reading pages with their sanity check, and handing out fresh pages
 * recycled from the free-space map or appended to the index.
 */
#include "corvex.h"

#include "access/nbtree.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/indexfsm.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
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
    Page page = BufferGetPage(buf);

    /* An all-zero page is left by a crash during extension or a failed split; searches must not trust it. */
    if (PageIsNew(page))
        ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                        errmsg("index \"%s\" contains unexpected zero page at block %u",
                               RelationGetRelationName(rel), BufferGetBlockNumber(buf)),
                        errhint("Please REINDEX it.")));

    if (PageGetSpecialSize(page) != MAXALIGN(sizeof(BtreePageSpecial)))
        ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                        errmsg("index \"%s\" contains corrupted page at block %u", RelationGetRelationName(rel),
                               BufferGetBlockNumber(buf)),
                        errhint("Please REINDEX it.")));
}

namespace {

/* The meta data of a pinned meta page, after its two checks. */
BTMetaPage checked_meta(Relation rel, Buffer metabuf)
{
    Page metapg = BufferGetPage(metabuf);
    BTPageOpaque metaopaque = BTPageGetOpaque(metapg);
    BTMetaPage metad = BTPageGetMeta(metapg);

    if (!(metaopaque->btpo_flags & BTP_META) || metad->btm_magic != BTREE_MAGIC)
        ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                        errmsg("index \"%s\" is not a btree", RelationGetRelationName(rel))));
    if (metad->btm_version != BTREE_VERSION)
        ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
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
Buffer live_root_from(Relation rel, Buffer buf, BlockNumber rootblkno, uint32 rootlevel)
{
    BTPageOpaque rootopaque;
    for (;;) {
        buf = _bt_relandgetbuf(rel, buf, rootblkno, BT_READ);
        rootopaque = BTPageGetOpaque(BufferGetPage(buf));
        if (!P_IGNORE(rootopaque))
            break;
        /* A deleted or half-dead root was replaced by a page to its right. */
        if (P_RIGHTMOST(rootopaque))
            elog(ERROR, "no live root page found in index \"%s\"", RelationGetRelationName(rel));
        rootblkno = rootopaque->btpo_next;
    }
    if (rootopaque->btpo.level != rootlevel)
        elog(ERROR, "root page %u of index \"%s\" has level %u, expected %u", rootblkno,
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

/* A relation no other backend can see needs no extension lock. */
bool index_is_local(Relation rel)
{
    return RelationUsesLocalBuffers(rel) || rel->rd_createSubid != InvalidSubTransactionId;
}

} // namespace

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

    bool needLock = !index_is_local(rel);
    if (needLock)
        LockRelationForExtension(rel, ExclusiveLock);
    Buffer buf = ReadBuffer(rel, P_NEW);
    /* Lock the page before others can see the longer relation and take it too. */
    LockBuffer(buf, BT_WRITE);
    if (needLock)
        UnlockRelationForExtension(rel, ExclusiveLock);
    _bt_pageinit(BufferGetPage(buf), BufferGetPageSize(buf));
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

void _bt_delitems_delete(Relation rel, Buffer buf, OffsetNumber *itemnos, int nitems, Relation heapRel)
{
    Assert(nitems > 0);
    Page page = BufferGetPage(buf);
    {
        CritSectionGuard crit;
        PageIndexMultiDelete(page, itemnos, nitems);
        /* The vacuum cycle id stays: a running VACUUM still needs it. */
        BTPageGetOpaque(page)->btpo_flags &= ~BTP_HAS_GARBAGE;
        MarkBufferDirty(buf);

        if (RelationNeedsWAL(rel)) {
            xl_btree_delete xlrec;
            memset(&xlrec, 0, sizeof(xlrec));
            xlrec.node = rel->rd_node;
            xlrec.hnode = heapRel->rd_node;
            xlrec.block = BufferGetBlockNumber(buf);
            xlrec.nitems = nitems;
            /* The offsets travel outside the page's data: a standby reads them even when the page is imaged. */
            XLogRecordChunk rdata[3];
            rdata[0] = XLogRecordChunk{reinterpret_cast<char *>(&xlrec), SizeOfBtreeDelete, InvalidBuffer, false,
                                       &rdata[1]};
            rdata[1] = XLogRecordChunk{reinterpret_cast<char *>(itemnos), uint32(nitems * sizeof(OffsetNumber)),
                                       InvalidBuffer, false, &rdata[2]};
            rdata[2] = XLogRecordChunk{nullptr, 0, buf, true, nullptr};
            XLogRecPtr recptr = XLogInsert(RM_BTREE_ID, XLOG_BTREE_DELETE, rdata);
            PageSetLSN(page, recptr);
            PageSetTLI(page, uint16(ThisTimeLineID));
        }
    }
}
