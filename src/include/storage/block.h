/*
 * Block numbers: a page's number within a relation fork, and the 4-byte
 * form in which stored tuple identifiers carry it (two 16-bit halves, high
 * half first, so that it needs only 2-byte alignment).
 */
#pragma once

#include "c.h"

using BlockNumber = uint32;

#define InvalidBlockNumber ((BlockNumber) 0xFFFFFFFF)
#define BlockNumberIsValid(blockNumber) ((BlockNumber) (blockNumber) != InvalidBlockNumber)

struct BlockIdData {
    uint16 bi_hi;
    uint16 bi_lo;
};
using BlockId = BlockIdData *;

static inline BlockNumber BlockIdGetBlockNumber(const BlockIdData *blockId)
{
    return ((BlockNumber) blockId->bi_hi << 16) | (BlockNumber) blockId->bi_lo;
}

static inline void BlockIdSet(BlockIdData *blockId, BlockNumber blockNumber)
{
    blockId->bi_hi = (uint16) (blockNumber >> 16);
    blockId->bi_lo = (uint16) (blockNumber & 0xFFFF);
}
