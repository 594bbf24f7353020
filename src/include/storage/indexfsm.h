/*
 * The free-space map as the index access methods use it: a page is either
 * free for reuse or not. Callers hold no buffer locks.
 */
#pragma once

#include "c.h"

#include "storage/block.h"
#include "utils/rel.h"

/* A page recorded as free, recorded as used before it is returned; InvalidBlockNumber if none. */
BlockNumber GetFreeIndexPage(Relation rel);
/* Records blkno as free for reuse, or as in use. */
void RecordFreeIndexPage(Relation rel, BlockNumber blkno);
void RecordUsedIndexPage(Relation rel, BlockNumber blkno);
/* Recomputes the map's upper levels. */
void IndexFreeSpaceMapVacuum(Relation rel);
