/*
 * Tuple identifiers: a block number and a line-pointer number, 6 bytes, the
 * form in which heap tuples, index tuples and TID bitmaps carry them.
 */
#pragma once

#include "storage/block.h"
#include "storage/off.h"

struct ItemPointerData {
    BlockIdData ip_blkid;
    OffsetNumber ip_posid;
};
using ItemPointer = ItemPointerData *;

static_assert(sizeof(ItemPointerData) == 6, "tuple identifiers are stored in 6 bytes");

static inline BlockNumber ItemPointerGetBlockNumber(const ItemPointerData *pointer)
{
    return BlockIdGetBlockNumber(&pointer->ip_blkid);
}

static inline OffsetNumber ItemPointerGetOffsetNumber(const ItemPointerData *pointer)
{
    return pointer->ip_posid;
}

static inline void ItemPointerSet(ItemPointerData *pointer, BlockNumber block, OffsetNumber offset)
{
    BlockIdSet(&pointer->ip_blkid, block);
    pointer->ip_posid = offset;
}

/* Whether both identify the same row position. */
static inline bool ItemPointerEquals(const ItemPointerData *pointer1, const ItemPointerData *pointer2)
{
    return ItemPointerGetBlockNumber(pointer1) == ItemPointerGetBlockNumber(pointer2) &&
           ItemPointerGetOffsetNumber(pointer1) == ItemPointerGetOffsetNumber(pointer2);
}

/* The invalid tuple identifier: block 0xFFFFFFFF, line pointer 0. */
static inline void ItemPointerSetInvalid(ItemPointerData *pointer)
{
    ItemPointerSet(pointer, InvalidBlockNumber, InvalidOffsetNumber);
}
static inline bool ItemPointerIsValid(const ItemPointerData *pointer)
{
    return pointer != nullptr && pointer->ip_posid != InvalidOffsetNumber;
}
