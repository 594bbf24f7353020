/*
 * Line pointers: the 4-byte entries of a page's line-pointer array, each
 * giving an item's offset, state and length in one native 32-bit word.
 */
#pragma once

#include "c.h"

/* Bits 31..17 offset, 16..15 state, 14..0 length. */
struct ItemIdData {
    uint32 lp_word;
};
using ItemId = ItemIdData *;

static_assert(sizeof(ItemIdData) == 4, "line pointers are 4 bytes");

/* Line-pointer states. */
#define LP_UNUSED 0   /* free; kept as an all-zero word */
#define LP_NORMAL 1   /* an item with storage */
#define LP_REDIRECT 2 /* no storage; the offset holds the next line-pointer number */
#define LP_DEAD 3     /* dead, with or without storage */

static inline uint32 ItemIdGetOffset(const ItemIdData *itemId) { return itemId->lp_word >> 17; }
static inline uint32 ItemIdGetFlags(const ItemIdData *itemId) { return (itemId->lp_word >> 15) & 0x3; }
static inline uint32 ItemIdGetLength(const ItemIdData *itemId) { return itemId->lp_word & 0x7FFF; }
static inline uint32 ItemIdGetRedirect(const ItemIdData *itemId) { return ItemIdGetOffset(itemId); }

static inline bool ItemIdIsUsed(const ItemIdData *itemId) { return ItemIdGetFlags(itemId) != LP_UNUSED; }
static inline bool ItemIdIsNormal(const ItemIdData *itemId) { return ItemIdGetFlags(itemId) == LP_NORMAL; }
static inline bool ItemIdIsRedirected(const ItemIdData *itemId) { return ItemIdGetFlags(itemId) == LP_REDIRECT; }
static inline bool ItemIdIsDead(const ItemIdData *itemId) { return ItemIdGetFlags(itemId) == LP_DEAD; }
static inline bool ItemIdHasStorage(const ItemIdData *itemId) { return ItemIdGetLength(itemId) != 0; }

static inline void ItemIdSet(ItemIdData *itemId, uint32 offset, uint32 flags, uint32 length)
{
    itemId->lp_word = ((offset & 0x7FFF) << 17) | ((flags & 0x3) << 15) | (length & 0x7FFF);
}
static inline void ItemIdSetUnused(ItemIdData *itemId) { itemId->lp_word = 0; }
static inline void ItemIdSetNormal(ItemIdData *itemId, uint32 offset, uint32 length)
{
    ItemIdSet(itemId, offset, LP_NORMAL, length);
}
static inline void ItemIdSetRedirect(ItemIdData *itemId, uint32 link) { ItemIdSet(itemId, link, LP_REDIRECT, 0); }
static inline void ItemIdSetDead(ItemIdData *itemId) { ItemIdSet(itemId, 0, LP_DEAD, 0); }
/* Index entries: marked dead as a hint, keeping their storage. */
static inline void ItemIdMarkDead(ItemIdData *itemId) { ItemIdSet(itemId, ItemIdGetOffset(itemId), LP_DEAD, ItemIdGetLength(itemId)); }
/* Keeps state and length, moves the item. */
static inline void ItemIdSetOffset(ItemIdData *itemId, uint32 offset)
{
    ItemIdSet(itemId, offset, ItemIdGetFlags(itemId), ItemIdGetLength(itemId));
}
