/*
 * Support for WAL replay routines.
 *
 * TODO(standin:xlog): the table of invalid pages (log_invalid_page and its
 * reports, PANIC once consistency is reached); until then a missing or new
 * page read with READ_NORMAL is only returned as invalid.
 */
#include "corvex.h"

#include "access/xlogutils.h"
#include "storage/smgr.h"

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
