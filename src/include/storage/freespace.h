/*
 * The free-space map: where heap insertion finds a page with room, and what
 * VACUUM and truncation keep up to date. Callers hold no buffer locks.
 */
#pragma once

#include "c.h"

#include "storage/block.h"
#include "storage/relfilenode.h"
#include "utils/rel.h"

/* A block recorded with at least spaceNeeded free bytes, or InvalidBlockNumber. */
BlockNumber GetPageWithFreeSpace(Relation rel, Size spaceNeeded);
/* Records oldPage's free space, then searches near it and then everywhere. */
BlockNumber RecordAndGetPageWithFreeSpace(Relation rel, BlockNumber oldPage, Size oldSpaceAvail,
                                          Size spaceNeeded);
/* Records heapBlk's free space on its leaf FSM page (creating the fork if needed). */
void RecordPageWithFreeSpace(Relation rel, BlockNumber heapBlk, Size spaceAvail);
/* The same during WAL replay, without a relation descriptor. */
void XLogRecordPageWithFreeSpace(RelFileNode rnode, BlockNumber heapBlk, Size spaceAvail);
/* The free bytes recorded for heapBlk (a multiple of 32), 0 when nothing is. */
Size GetRecordedFreeSpace(Relation rel, BlockNumber heapBlk);
/* Forgets heap blocks from nblocks on, shortening the fork. */
void FreeSpaceMapTruncateRel(Relation rel, BlockNumber nblocks);
/* Recomputes every upper-level slot from the leaves. */
void FreeSpaceMapVacuum(Relation rel);
