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

/* -1, 0 or 1: by block number (unsigned), then by line-pointer number. */
static inline int32 ItemPointerCompare(const ItemPointerData *arg1, const ItemPointerData *arg2)
{
    BlockNumber b1 = ItemPointerGetBlockNumber(arg1);
    BlockNumber b2 = ItemPointerGetBlockNumber(arg2);
    if (b1 != b2)
        return b1 < b2 ? -1 : 1;
    OffsetNumber o1 = ItemPointerGetOffsetNumber(arg1);
    OffsetNumber o2 = ItemPointerGetOffsetNumber(arg2);
    if (o1 != o2)
        return o1 < o2 ? -1 : 1;
    return 0;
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
