/*
 * What GiST operator classes see of the access method: the numbered support
 * procedures, the records passed to them, the page's special area (which
 * consistent and distance procedures read to tell a leaf from an inner key)
 * and the strategy numbers the geometric procedures understand.
 */
#pragma once

#include "corvex.h"

#include "access/xlogdefs.h"
#include "storage/block.h"
#include "storage/bufpage.h"
#include "utils/relcache.h"

/* Support procedure numbers. */
inline constexpr uint16 GIST_CONSISTENT_PROC = 1;
inline constexpr uint16 GIST_UNION_PROC = 2;
inline constexpr uint16 GIST_COMPRESS_PROC = 3;
inline constexpr uint16 GIST_DECOMPRESS_PROC = 4;
inline constexpr uint16 GIST_PENALTY_PROC = 5;
inline constexpr uint16 GIST_PICKSPLIT_PROC = 6;
inline constexpr uint16 GIST_EQUAL_PROC = 7;
inline constexpr uint16 GIST_DISTANCE_PROC = 8;
inline constexpr int GISTNProcs = 8;

/* Strategy numbers of the geometric classes. */
inline constexpr uint16 RTLeftStrategyNumber = 1;
inline constexpr uint16 RTOverLeftStrategyNumber = 2;
inline constexpr uint16 RTOverlapStrategyNumber = 3;
inline constexpr uint16 RTOverRightStrategyNumber = 4;
inline constexpr uint16 RTRightStrategyNumber = 5;
inline constexpr uint16 RTSameStrategyNumber = 6;
inline constexpr uint16 RTContainsStrategyNumber = 7;
inline constexpr uint16 RTContainedByStrategyNumber = 8;
inline constexpr uint16 RTOverBelowStrategyNumber = 9;
inline constexpr uint16 RTBelowStrategyNumber = 10;
inline constexpr uint16 RTAboveStrategyNumber = 11;
inline constexpr uint16 RTOverAboveStrategyNumber = 12;
inline constexpr uint16 RTOldContainsStrategyNumber = 13;
inline constexpr uint16 RTOldContainedByStrategyNumber = 14;

/* Flags of a page's special area. */
inline constexpr uint16 F_LEAF = 1 << 0;
inline constexpr uint16 F_DELETED = 1 << 1;
inline constexpr uint16 F_TUPLES_DELETED = 1 << 2;
inline constexpr uint16 F_FOLLOW_RIGHT = 1 << 3;

inline constexpr uint16 GIST_PAGE_ID = 0xFF81;

/* The 16-byte special area at the end of every page. */
struct GistPageOpaqueData {
    XLogRecPtr nsn;        /* the split that made this page's right sibling */
    BlockNumber rightlink; /* InvalidBlockNumber when there is none */
    uint16 flags;
    uint16 gist_page_id;
};
static_assert(sizeof(GistPageOpaqueData) == 16);
using GistPageOpaque = GistPageOpaqueData *;

static inline GistPageOpaque GistPageGetOpaque(Page page)
{
    return reinterpret_cast<GistPageOpaque>(PageGetSpecialPointer(page));
}
static inline bool GistPageIsLeaf(Page page) { return GistPageGetOpaque(page)->flags & F_LEAF; }
static inline bool GistPageIsDeleted(Page page) { return GistPageGetOpaque(page)->flags & F_DELETED; }
static inline bool GistFollowRight(Page page) { return GistPageGetOpaque(page)->flags & F_FOLLOW_RIGHT; }
static inline void GistMarkFollowRight(Page page) { GistPageGetOpaque(page)->flags |= F_FOLLOW_RIGHT; }
static inline void GistClearFollowRight(Page page) { GistPageGetOpaque(page)->flags &= uint16(~F_FOLLOW_RIGHT); }
static inline void GistMarkTuplesDeleted(Page page) { GistPageGetOpaque(page)->flags |= F_TUPLES_DELETED; }
static inline void GistClearTuplesDeleted(Page page)
{
    GistPageGetOpaque(page)->flags &= uint16(~F_TUPLES_DELETED);
}
static inline XLogRecPtr GistPageGetNSN(Page page) { return GistPageGetOpaque(page)->nsn; }
static inline void GistPageSetNSN(Page page, XLogRecPtr nsn) { GistPageGetOpaque(page)->nsn = nsn; }

/* One key handed to a support procedure. */
struct GistKeyEntry {
    Datum key;
    Relation rel;
    Page page;
    OffsetNumber offset;
    bool leafkey; /* a raw table value about to be compressed into a leaf key */
};

/* A count and that many entries. */
struct GistKeyVector {
    int32 n;
    GistKeyEntry vector[1];
};
inline constexpr Size GistKeyVectorHeaderSize = offsetof(GistKeyVector, vector);

/* What a picksplit procedure fills. */
struct GistSplitVector {
    OffsetNumber *spl_left;
    int spl_nleft;
    Datum spl_ldatum;
    bool spl_ldatum_exists; /* on entry: the left page already has a union (secondary split) */
    OffsetNumber *spl_right;
    int spl_nright;
    Datum spl_rdatum;
    bool spl_rdatum_exists;
};

static inline void gistentryinit(GistKeyEntry &e, Datum k, Relation r, Page pg, OffsetNumber o, bool l)
{
    e.key = k;
    e.rel = r;
    e.page = pg;
    e.offset = o;
    e.leafkey = l;
}
