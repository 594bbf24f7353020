/*
 * SP-GiST internals: the page layout with its special area and fixed
 * blocks, the metapage and its last-used-page cache, the tuple layouts and
 * states, the working state, insertion, scans, vacuum and the WAL records.
 */
#pragma once

#include "c.h"

#include "access/itup.h"
#include "access/spgist.h"
#include "access/xlog.h"
#include "access/xlogdefs.h"
#include "fmgr.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/relfilenode.h"
#include "utils/rel.h"

#include <algorithm>
#include <cstring>

/* ---- pages ---- */
inline constexpr BlockNumber SPGIST_METAPAGE_BLKNO = 0;
inline constexpr BlockNumber SPGIST_ROOT_BLKNO = 1;
inline constexpr BlockNumber SPGIST_NULL_BLKNO = 2;
inline constexpr BlockNumber SPGIST_LAST_FIXED_BLKNO = 2;
static inline bool SpGistBlockIsRoot(BlockNumber b) { return b == SPGIST_ROOT_BLKNO || b == SPGIST_NULL_BLKNO; }
static inline bool SpGistBlockIsFixed(BlockNumber b) { return b <= SPGIST_LAST_FIXED_BLKNO; }

struct SpGistPageOpaqueData {
    uint16 flags;
    uint16 redirectCount;
    uint16 placeholderCount;
    uint16 pageId;
};
using SpGistPageOpaque = SpGistPageOpaqueData *;
static_assert(sizeof(SpGistPageOpaqueData) == 8);

inline constexpr uint16 SPGIST_PAGE_META = 0x01;
inline constexpr uint16 SPGIST_PAGE_DELETED = 0x02;
inline constexpr uint16 SPGIST_PAGE_LEAF = 0x04;
inline constexpr uint16 SPGIST_PAGE_NULLS = 0x08;
inline constexpr uint16 SPGIST_PAGE_ID = 0xFF82;

static inline SpGistPageOpaque SpGistPageGetOpaque(Page page)
{
    return reinterpret_cast<SpGistPageOpaque>(PageGetSpecialPointer(page));
}
static inline bool SpGistPageIsMeta(Page p) { return SpGistPageGetOpaque(p)->flags & SPGIST_PAGE_META; }
static inline bool SpGistPageIsDeleted(Page p) { return SpGistPageGetOpaque(p)->flags & SPGIST_PAGE_DELETED; }
static inline bool SpGistPageIsLeaf(Page p) { return SpGistPageGetOpaque(p)->flags & SPGIST_PAGE_LEAF; }
static inline bool SpGistPageStoresNulls(Page p) { return SpGistPageGetOpaque(p)->flags & SPGIST_PAGE_NULLS; }

/* The free space of an empty page: no single request may exceed it. */
inline constexpr Size SPGIST_PAGE_CAPACITY = BLCKSZ - SizeOfPageHeaderData - sizeof(SpGistPageOpaqueData);
static_assert(SPGIST_PAGE_CAPACITY == 8160);
/* The largest tuple a page takes: the capacity less one line pointer. */
inline constexpr Size SPGIST_MAX_TUPLE_SIZE = SPGIST_PAGE_CAPACITY - sizeof(ItemIdData);

/* Page request codes: 0-2 inner pages by parity, 3 a leaf; plus 4 in the nulls tree. */
inline constexpr int SPG_REQ_LEAF = 3;
inline constexpr int SPG_REQ_NULLS = 4;
inline constexpr int SPGIST_CACHED_PAGES = 8;
static inline int SpGistParityCode(BlockNumber b) { return int(b % 3); }

/* ---- the metapage ---- */
struct SpGistLastUsedPage {
    uint32 block; /* InvalidBlockNumber for none */
    int32 freeSpace;
};

struct SpGistMetaPageData {
    uint32 magic;
    SpGistLastUsedPage lastUsedPages[SPGIST_CACHED_PAGES];
};
static_assert(sizeof(SpGistMetaPageData) == 68);
inline constexpr uint32 SPGIST_MAGIC_NUMBER = 0xBA0BABEE;

static inline SpGistMetaPageData *SpGistPageGetMeta(Page p)
{
    return reinterpret_cast<SpGistMetaPageData *>(p + SizeOfPageHeaderData);
}

/* ---- tuples ---- */
inline constexpr uint32 SPG_TUPLE_LIVE = 0;
inline constexpr uint32 SPG_TUPLE_REDIRECT = 1;
inline constexpr uint32 SPG_TUPLE_DEAD = 2;
inline constexpr uint32 SPG_TUPLE_PLACEHOLDER = 3;

/* Every tuple but the node tuple starts with a word whose top two bits are the state. */
static inline uint32 spgTupleState(const void *tup)
{
    uint32 w;
    memcpy(&w, tup, sizeof(w));
    return w >> 30;
}

struct SpGistLeafTupleData {
    uint32 word; /* state (bits 31-30), size (bits 29-0) */
    OffsetNumber nextOffset;
    ItemPointerData heapPtr;
    uint32 padding;
    /* the leaf value follows, absent in the nulls tree */
    uint32 state() const { return word >> 30; }
    uint32 size() const { return word & 0x3FFFFFFFu; }
    void set(uint32 st, uint32 sz) { word = (st << 30) | (sz & 0x3FFFFFFFu); }
};
using SpGistLeafTuple = SpGistLeafTupleData *;
inline constexpr Size SGLTHDRSZ = sizeof(SpGistLeafTupleData);
static_assert(SGLTHDRSZ == 16 && offsetof(SpGistLeafTupleData, heapPtr) == 6);
static inline char *SGLTDATAPTR(SpGistLeafTuple t) { return reinterpret_cast<char *>(t) + SGLTHDRSZ; }

struct SpGistInnerTupleData {
    uint32 word; /* state (31-30), allTheSame (29), nodeCount (28-16), prefixSize (15-0) */
    uint16 size;
    uint16 padding;
    /* the prefix, then the node tuples */
    uint32 state() const { return word >> 30; }
    bool allTheSame() const { return (word >> 29) & 1; }
    uint32 nNodes() const { return (word >> 16) & 0x1FFF; }
    uint32 prefixSize() const { return word & 0xFFFF; }
    void set(uint32 st, bool same, uint32 nodes, uint32 prefix)
    {
        word = (st << 30) | (uint32(same) << 29) | ((nodes & 0x1FFF) << 16) | (prefix & 0xFFFF);
    }
    void setAllTheSame(bool same) { word = (word & ~(1u << 29)) | (uint32(same) << 29); }
};
using SpGistInnerTuple = SpGistInnerTupleData *;
inline constexpr Size SGITHDRSZ = sizeof(SpGistInnerTupleData);
static_assert(SGITHDRSZ == 8);
inline constexpr uint32 SGITMAXNNODES = 0x1FFF;
inline constexpr uint32 SGITMAXPREFIXSIZE = 0xFFFF;
inline constexpr uint32 SGITMAXSIZE = 0xFFFF;
static inline char *SGITDATAPTR(SpGistInnerTuple t) { return reinterpret_cast<char *>(t) + SGITHDRSZ; }

/* Node tuples use the index-tuple header: the downlink, then the size and the null-label bit. */
using SpGistNodeTupleData = IndexTupleData;
using SpGistNodeTuple = IndexTuple;
inline constexpr Size SGNTHDRSZ = sizeof(IndexTupleData);
static_assert(SGNTHDRSZ == 8);
static inline char *SGNTDATAPTR(SpGistNodeTuple n) { return reinterpret_cast<char *>(n) + SGNTHDRSZ; }

static inline SpGistNodeTuple SGITNODEPTR(SpGistInnerTuple t)
{
    return reinterpret_cast<SpGistNodeTuple>(SGITDATAPTR(t) + t->prefixSize());
}
/* Calls f(i, node) for every node of the inner tuple. */
template <typename F> static inline void spgForEachNode(SpGistInnerTuple t, F f)
{
    SpGistNodeTuple node = SGITNODEPTR(t);
    for (int i = 0; i < int(t->nNodes()); i++) {
        f(i, node);
        node = reinterpret_cast<SpGistNodeTuple>(reinterpret_cast<char *>(node) + IndexTupleSize(node));
    }
}

struct SpGistDeadTupleData {
    uint32 word; /* state (bits 31-30), size 16 */
    OffsetNumber nextOffset;
    ItemPointerData pointer; /* a redirect's target */
    TransactionId xid;
    uint32 state() const { return word >> 30; }
    void set(uint32 st) { word = (st << 30) | 16u; }
};
using SpGistDeadTuple = SpGistDeadTupleData *;
inline constexpr Size SGDTSIZE = sizeof(SpGistDeadTupleData);
static_assert(SGDTSIZE == 16);

/* ---- value storage ---- */
struct SpGistTypeDesc {
    Oid typeOid;
    bool byValue;
    int16 length;
};

struct SpGistCache {
    SpGistConfigOutput config;
    SpGistTypeDesc valueType;
    SpGistTypeDesc prefixType;
    SpGistTypeDesc labelType;
    SpGistLastUsedPage lastUsedPages[SPGIST_CACHED_PAGES];
};

struct SpGistState {
    SpGistConfigOutput config;
    SpGistTypeDesc valueType;
    SpGistTypeDesc prefixType;
    SpGistTypeDesc labelType;
    char *deadTupleScratch;
    TransactionId redirectXid;
    bool inBuild;
};

/* The bytes a value takes in a tuple, rounded up to 8. */
Size SpGistGetTypeSize(const SpGistTypeDesc *att, Datum datum);
void memcpyDatum(void *target, const SpGistTypeDesc *att, Datum datum);
/* A stored value read back: the stored Datum for by-value types, else a pointer into the tuple. */
static inline Datum SpGistFetchDatum(const SpGistTypeDesc *att, const char *ptr)
{
    if (att->byValue) {
        Datum d;
        memcpy(&d, ptr, sizeof(Datum));
        return d;
    }
    return PointerGetDatum(ptr);
}
static inline Datum SGLTDATUM(SpGistLeafTuple t, const SpGistState *s) { return SpGistFetchDatum(&s->valueType, SGLTDATAPTR(t)); }
static inline Datum SGITPREFIX(SpGistInnerTuple t, const SpGistState *s)
{
    return t->prefixSize() > 0 ? SpGistFetchDatum(&s->prefixType, SGITDATAPTR(t)) : Datum(0);
}

/* ---- shared helpers (spgutils.cpp) ---- */
SpGistCache *spgGetCache(Relation index);
void initSpGistState(SpGistState *state, Relation index);
/* Whether the relation is this process's own (temporary, or created in this transaction). */
bool spgRelationIsLocal(Relation index);
Buffer SpGistNewBuffer(Relation index);
Buffer SpGistGetBuffer(Relation index, int flags, int needSpace, bool *isNew);
void SpGistSetLastUsedPage(Relation index, Buffer buffer);
void SpGistUpdateMetaPage(Relation index);
void SpGistInitPage(Page page, uint16 flags);
void SpGistInitBuffer(Buffer b, uint16 flags);
void SpGistInitMetapage(Page page);
/* The fill-factor reserve of the index, in bytes. */
int SpGistGetFreeSpaceReserve(Relation index);
SpGistLeafTuple spgFormLeafTuple(SpGistState *state, ItemPointer heapPtr, Datum datum, bool isnull);
SpGistNodeTuple spgFormNodeTuple(SpGistState *state, Datum label, bool isnull);
SpGistInnerTuple spgFormInnerTuple(SpGistState *state, bool hasPrefix, Datum prefix, int nNodes,
                                   SpGistNodeTuple *nodes);
SpGistDeadTuple spgFormDeadTuple(SpGistState *state, uint32 tupstate, BlockNumber blkno, OffsetNumber offnum);
Datum *spgExtractNodeLabels(SpGistState *state, SpGistInnerTuple innerTuple);
OffsetNumber SpGistPageAddNewItem(SpGistState *state, Page page, const void *item, Size size,
                                  OffsetNumber *startOffset, bool errorOK);
/* Sets the page's LSN and timeline. */
void spgStampPage(Page page, XLogRecPtr lsn);
/* The position a change to a relation that writes no WAL stamps on its pages. */
XLogRecPtr spgTempLSN();
/* Calls a support procedure of the index's one column with its collation. */
Datum spgCallSupport(Relation index, uint16 procnum, void *in, void *out);

/* ---- insertion (spgdoinsert.cpp) ---- */
void spgdoinsert(Relation index, SpGistState *state, ItemPointer heapPtr, Datum datum, bool isnull);
void spgUpdateNodeLink(SpGistInnerTuple tup, int nodeN, BlockNumber blkno, OffsetNumber offset);
void spgPageIndexMultiDelete(SpGistState *state, Page page, const OffsetNumber *itemnos, int nitems,
                             uint32 firststate, uint32 reststate, BlockNumber blkno, OffsetNumber offnum);
/* The most levels a value may descend without getting shorter, for classes with long values. */
inline constexpr int SPGIST_MAX_UNSHORTENED_LEVELS = 10;

/* ---- WAL records (spgxlog.cpp) ---- */
inline constexpr uint8 SPG_WAL_CREATE_INDEX = 0x00;
inline constexpr uint8 SPG_WAL_ADD_LEAF = 0x10;
inline constexpr uint8 SPG_WAL_MOVE_LEAFS = 0x20;
inline constexpr uint8 SPG_WAL_ADD_NODE = 0x30;
inline constexpr uint8 SPG_WAL_SPLIT_TUPLE = 0x40;
inline constexpr uint8 SPG_WAL_PICKSPLIT = 0x50;
inline constexpr uint8 SPG_WAL_VACUUM_LEAF = 0x60;
inline constexpr uint8 SPG_WAL_VACUUM_ROOT = 0x70;
inline constexpr uint8 SPG_WAL_VACUUM_REDIRECT = 0x80;

struct SpGistWalState {
    TransactionId redirectXid;
    uint8 inBuild;
    uint8 padding[3];
};
static_assert(sizeof(SpGistWalState) == 8);
static inline SpGistWalState spgWalState(const SpGistState *s)
{
    SpGistWalState w;
    memset(&w, 0, sizeof(w));
    w.redirectXid = s->redirectXid;
    w.inBuild = s->inBuild;
    return w;
}

struct SpGistAddLeafRecord {
    RelFileNode node;
    BlockNumber leafBlock;
    uint8 newPage;
    uint8 storesNulls;
    OffsetNumber leafOffset;
    OffsetNumber headOffset;
    uint16 padding;
    BlockNumber parentBlock;
    OffsetNumber parentOffset;
    uint16 parentNode;
};
static_assert(sizeof(SpGistAddLeafRecord) == 32 && offsetof(SpGistAddLeafRecord, parentBlock) == 24);

struct SpGistMoveLeafsRecord {
    RelFileNode node;
    BlockNumber srcBlock;
    BlockNumber dstBlock;
    uint16 moveCount;
    uint8 newPage;
    uint8 replaceDead;
    uint8 storesNulls;
    uint8 padding1[3];
    BlockNumber parentBlock;
    OffsetNumber parentOffset;
    uint16 parentNode;
    SpGistWalState state;
    uint32 padding2; /* written out: the arrays start at 48 */
};
static_assert(sizeof(SpGistMoveLeafsRecord) == 48 && offsetof(SpGistMoveLeafsRecord, state) == 36);

struct SpGistAddNodeRecord {
    RelFileNode node;
    BlockNumber block;
    OffsetNumber offset;
    uint16 padding1;
    BlockNumber parentBlock;
    OffsetNumber parentOffset;
    uint16 parentNode;
    BlockNumber newBlock;
    OffsetNumber newOffset;
    uint8 newPage;
    uint8 padding2;
    SpGistWalState state;
};
static_assert(sizeof(SpGistAddNodeRecord) == 44 && offsetof(SpGistAddNodeRecord, newBlock) == 28);

struct SpGistSplitTupleRecord {
    RelFileNode node;
    BlockNumber upperBlock;
    OffsetNumber upperOffset;
    uint16 padding1;
    BlockNumber lowerBlock;
    OffsetNumber lowerOffset;
    uint8 newPage;
    uint8 padding2;
};
static_assert(sizeof(SpGistSplitTupleRecord) == 28);

struct SpGistPickSplitRecord {
    RelFileNode node;
    BlockNumber srcBlock;
    BlockNumber destBlock;
    uint16 deleteCount;
    uint16 insertCount;
    uint8 initSrc;
    uint8 initDest;
    uint16 padding1;
    BlockNumber innerBlock;
    OffsetNumber innerOffset;
    uint8 initInner;
    uint8 storesNulls;
    BlockNumber parentBlock;
    OffsetNumber parentOffset;
    uint16 parentNode;
    SpGistWalState state;
    uint32 padding2; /* written out: the inner tuple starts at 56 */
};
static_assert(sizeof(SpGistPickSplitRecord) == 56 && offsetof(SpGistPickSplitRecord, state) == 44);

struct SpGistVacuumLeafRecord {
    RelFileNode node;
    BlockNumber block;
    uint16 toDeadCount;
    uint16 toPlaceholderCount;
    uint16 moveCount;
    uint16 chainCount;
    SpGistWalState state;
};
static_assert(sizeof(SpGistVacuumLeafRecord) == 32);

struct SpGistVacuumRootRecord {
    RelFileNode node;
    BlockNumber block;
    uint16 deleteCount;
    uint16 padding;
    SpGistWalState state;
};
static_assert(sizeof(SpGistVacuumRootRecord) == 28);

struct SpGistVacuumRedirectRecord {
    RelFileNode node;
    BlockNumber block;
    uint16 convertedCount;
    OffsetNumber firstPlaceholder;
    TransactionId newestRedirectXid;
};
static_assert(sizeof(SpGistVacuumRedirectRecord) == 24);

/*
 * For crash tests: called with each record's kind and fixed part as soon as
 * it is in the log, inside the critical section of the change it describes
 * (pages changed in memory, not yet stamped or released). Never set in the
 * server.
 */
extern void (*spg_record_inserted_hook)(uint8 info, const char *record);

/* Pieces of one SPGist record: data pieces never name a buffer, so a page image leaves the layout whole. */
struct SpGistRecordBuilder {
    static constexpr int MaxPieces = 16;
    XLogRecordChunk chunks[MaxPieces];
    int count = 0;
    void data(const void *p, Size len);
    /* Appends zero bytes up to a multiple of 8 of len already written for an array. */
    void pad(Size len);
    void buffer(Buffer b);
    XLogRecPtr insert(uint8 info);
};
