/*
 * The index variant of the free-space map: a free page is recorded with a
 * whole page of space, a used one with none.
 */
#include "corvex.h"

#include "storage/freespace.h"
#include "storage/indexfsm.h"

BlockNumber GetFreeIndexPage(Relation rel)
{
    BlockNumber blkno = GetPageWithFreeSpace(rel, BLCKSZ / 2);
    /* Handed out once: a second caller must not reuse the same page. */
    if (blkno != InvalidBlockNumber)
        RecordUsedIndexPage(rel, blkno);
    return blkno;
}

void RecordFreeIndexPage(Relation rel, BlockNumber blkno) { RecordPageWithFreeSpace(rel, blkno, BLCKSZ - 1); }

void RecordUsedIndexPage(Relation rel, BlockNumber blkno) { RecordPageWithFreeSpace(rel, blkno, 0); }

void IndexFreeSpaceMapVacuum(Relation rel) { FreeSpaceMapVacuum(rel); }
