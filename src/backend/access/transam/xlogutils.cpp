/*
 * Support for WAL replay routines.
 *
 * TODO(standin:xlog): the table of invalid pages (log_invalid_page and its
 * reports, PANIC once consistency is reached); until then a missing or new
 * page read with READ_NORMAL is only returned as invalid.
 */
#include "corvex.h"

#include "access/xlogutils.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "storage/smgr.h"
#include "utils/rel.h"

#include <cstdio>
#include <cstring>

Buffer XLogReadBufferExtended(RelFileNode rnode, ForkNumber forknum, BlockNumber blkno, ReadBufferMode mode)
{
    SMgrRelation smgr = smgropen(rnode, -1);
    /* With the redo flag an existing file is fine. */
    smgrcreate(smgr, forknum, true);
    BlockNumber lastblock = smgrnblocks(smgr, forknum);

    if (blkno < lastblock) {
        Buffer buffer = ReadBufferWithoutRelcache(rnode, forknum, blkno, mode, nullptr);
        if (mode == READ_NORMAL && PageIsNew(BufferGetPage(buffer))) {
            ReleaseBuffer(buffer);
            return InvalidBuffer;
        }
        return buffer;
    }
    if (mode == READ_NORMAL)
        return InvalidBuffer;

    /* The caller overwrites the page: extend up to it; replay is the only writer. */
    Buffer buffer = InvalidBuffer;
    while (blkno >= lastblock) {
        if (buffer != InvalidBuffer)
            ReleaseBuffer(buffer);
        buffer = ReadBufferWithoutRelcache(rnode, forknum, P_NEW, mode, nullptr);
        lastblock++;
    }
    Assert(BufferGetBlockNumber(buffer) == blkno);
    return buffer;
}

/* TODO(standin:xlog): answered from the invalid-page table once it exists. */
bool XLogHaveInvalidPages()
{
    return false;
}

Buffer XLogReadBuffer(RelFileNode rnode, BlockNumber blkno, bool init)
{
    Buffer buffer = XLogReadBufferExtended(rnode, MAIN_FORKNUM, blkno, init ? READ_ZERO : READ_NORMAL);
    if (BufferIsValid(buffer)) {
        LockBuffer(buffer, CONTENT_EXCLUSIVE);
        /* READ_ZERO hands back a page already in the pool as it is. */
        if (init)
            memset(BufferGetPage(buffer), 0, BLCKSZ);
    }
    return buffer;
}

void RestoreBkpBlocks(XLogRecPtr lsn, XLogRecordHeader *record, bool get_cleanup_lock)
{
    char *blk = reinterpret_cast<char *>(record) + SizeOfXLogRecord + record->xl_len;
    for (uint32 i = 0; i < XLR_MAX_BKP_BLOCKS; i++) {
        if (!(record->xl_info & XLR_SET_BKP_BLOCK(int(i))))
            continue;
        BackupBlockHeader bkpb;
        memcpy(&bkpb, blk, sizeof(bkpb));
        blk += sizeof(bkpb);

        RelFileNode rnode{bkpb.spcNode, bkpb.dbNode, bkpb.relNode};
        Buffer buffer = XLogReadBufferExtended(rnode, ForkNumber(bkpb.fork), bkpb.block, READ_ZERO);
        Assert(BufferIsValid(buffer));
        if (get_cleanup_lock)
            LockBufferForCleanup(buffer);
        else
            LockBuffer(buffer, CONTENT_EXCLUSIVE);

        Page page = BufferGetPage(buffer);
        if (bkpb.hole_length == 0) {
            memcpy(page, blk, BLCKSZ);
        } else {
            memcpy(page, blk, bkpb.hole_offset);
            memset(page + bkpb.hole_offset, 0, bkpb.hole_length);
            memcpy(page + bkpb.hole_offset + bkpb.hole_length, blk + bkpb.hole_offset,
                   BLCKSZ - (bkpb.hole_offset + bkpb.hole_length));
        }
        PageSetLSN(page, lsn);
        PageSetTLI(page, uint16(ThisTimeLineID));
        MarkBufferDirty(buffer);
        UnlockReleaseBuffer(buffer);

        blk += BLCKSZ - bkpb.hole_length;
    }
}

/*
 * TODO(standin:relcache): the descriptor is the stand-in record of
 * utils/rel.h; the relation cache's fake entries complete it.
 */
Relation CreateFakeRelcacheEntry(RelFileNode rnode)
{
    Relation rel = palloc0_object<RelationData>();
    rel->rd_node = rnode;
    rel->rd_backend = -1;
    rel->relpersistence = 'p';
    rel->rd_smgr = nullptr;
    snprintf(NameStr(rel->relname), NAMEDATALEN, "%u", rnode.relNode);
    rel->rd_id = rnode.relNode;
    rel->rd_lockInfo.lockRelId = {rnode.relNode, rnode.dbNode};
    return rel;
}

void FreeFakeRelcacheEntry(Relation fakerel)
{
    if (fakerel->rd_smgr != nullptr)
        smgrclose(fakerel->rd_smgr);
    pfree(fakerel);
}
