/*
 * GIN internals shared by the build, insertion, scan, vacuum and replay code:
 * the page layout, the metapage, entry tuples, the per-index working state,
 * and the page set through which the new index's first pages, the pending
 * list and vacuum make a change of several pages as one atomic step (the
 * trees change a page at a time through the engine of access/ginbtree.h).
 */
#pragma once

#include "corvex.h"

#include "access/genam.h"
#include "access/gin.h"
#include "access/itup.h"
#include "fmgr.h"
#include "lib/rbtree.h"
#include "storage/block.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/itemptr.h"
#include "utils/rel.h"

#include <vector>

/* The special area at the end of every page. */
struct GinPageSpecial {
    BlockNumber rightLink;
    uint16 itemCount;
    uint16 flags;
};
static_assert(sizeof(GinPageSpecial) == 8);

inline constexpr uint16 GIN_PAGE_POSTING = 0x01;
inline constexpr uint16 GIN_PAGE_LEAF = 0x02;
inline constexpr uint16 GIN_PAGE_DELETED = 0x04;
inline constexpr uint16 GIN_PAGE_META = 0x08;
inline constexpr uint16 GIN_PAGE_PENDING = 0x10;
inline constexpr uint16 GIN_PAGE_ROW_END = 0x20;

inline constexpr BlockNumber GIN_METAPAGE_BLKNO = 0;
inline constexpr BlockNumber GIN_ROOT_BLKNO = 1;

/* The metapage contents, at the start of the page's content area. */
struct GinMetaContents {
    BlockNumber pendingHead;
    BlockNumber pendingTail;
    uint32 tailFreeBytes;
    uint32 pendingPageCount;
    int64 pendingRowCount;
    uint32 totalPageCount;
    uint32 entryPageCount;
    uint32 postingPageCount;
    uint32 pad1;
    int64 entryCount;
    int32 formatVersion;
    int32 pad2;
};
static_assert(sizeof(GinMetaContents) == 56);

inline constexpr int32 GIN_CURRENT_VERSION = 1;

inline GinPageSpecial *GinPageGetSpecial(Page page)
{
    return reinterpret_cast<GinPageSpecial *>(PageGetSpecialPointer(page));
}
inline GinMetaContents *GinPageGetMeta(Page page)
{
    return reinterpret_cast<GinMetaContents *>(page + MAXALIGN(SizeOfPageHeaderData));
}
inline bool GinPageIsLeaf(Page page) { return (GinPageGetSpecial(page)->flags & GIN_PAGE_LEAF) != 0; }
inline bool GinPageIsPosting(Page page) { return (GinPageGetSpecial(page)->flags & GIN_PAGE_POSTING) != 0; }
inline bool GinPageIsDeleted(Page page) { return (GinPageGetSpecial(page)->flags & GIN_PAGE_DELETED) != 0; }

/* Key categories; scan-only KEY_MATCH_ALL sorts before every stored entry of its column. */
using GinKeyKind = signed char;
inline constexpr GinKeyKind KEY_ORDINARY = 0;
inline constexpr GinKeyKind KEY_NULL = 1;
inline constexpr GinKeyKind KEY_EMPTY_ROW = 2;
inline constexpr GinKeyKind KEY_NULL_ROW = 3;
inline constexpr GinKeyKind KEY_MATCH_ALL = -1;

/*
 * Search modes an extractQuery procedure may ask for; it returns one as an
 * int32 through its last argument, so the modes stay plain integers.
 */
enum GinSearchMode : int32 {
    MODE_MATCH_KEYS = 0,
    MODE_ADD_EMPTY_ROWS = 1,
    MODE_ALL_NON_NULL = 2,
    MODE_WHOLE_INDEX = 3,
};

/* Support procedure numbers. */
inline constexpr uint16 GIN_COMPARE_PROC = 1;
inline constexpr uint16 GIN_EXTRACTVALUE_PROC = 2;
inline constexpr uint16 GIN_EXTRACTQUERY_PROC = 3;
inline constexpr uint16 GIN_CONSISTENT_PROC = 4;
inline constexpr uint16 GIN_COMPARE_PARTIAL_PROC = 5;

/* An entry tuple's size limit after rounding to 8. */
inline constexpr Size GIN_MAX_ITEM_SIZE = 2712;
/* The line part of the identifier field of an entry whose identifiers are in a posting tree. */
inline constexpr uint16 GIN_TREE_POSTING = 0xFFFF;

/*
 * Posting-tree pages: after the page header the right bound (the highest
 * identifier that belongs on the page; meaningless on a rightmost page),
 * then the items; the special area counts them.
 */
struct GinDownlinkItem {
    BlockIdData childBlock;
    ItemPointerData key; /* the child's right bound: the highest identifier of its subtree */
};
static_assert(sizeof(GinDownlinkItem) == 10);
inline ItemPointerData *GinDataPageRightBound(Page page)
{
    return reinterpret_cast<ItemPointerData *>(page + SizeOfPageHeaderData);
}
inline constexpr Size GIN_DATA_PAGE_ITEMS_OFFSET = MAXALIGN(SizeOfPageHeaderData + sizeof(ItemPointerData));
inline char *GinDataPageItems(Page page) { return page + GIN_DATA_PAGE_ITEMS_OFFSET; }
inline constexpr Size GIN_DATA_PAGE_SPACE = BLCKSZ - GIN_DATA_PAGE_ITEMS_OFFSET - sizeof(GinPageSpecial);
inline bool GinPageIsRightmost(Page page) { return GinPageGetSpecial(page)->rightLink == InvalidBlockNumber; }
/*
 * Deletes an entry page's tuple and clears the bytes it leaves between the
 * line pointers and the tuples, as a restored page image has them.
 */
inline void GinPageDeleteTuple(Page page, OffsetNumber off)
{
    PageIndexTupleDelete(page, off);
    PageHeader h = PageGetHeader(page);
    memset(page + h->pd_lower, 0, size_t(h->pd_upper - h->pd_lower));
}
/*
 * Keeps a posting page's lower bound where page initialisation put it: the
 * items are counted by the special area, not bounded by the header, so the
 * page's images are always logged whole.
 */
inline void GinDataPageSetLower(Page page)
{
    PageGetHeader(page)->pd_lower = SizeOfPageHeaderData;
}
/*
 * Puts an item of the page's kind (an identifier on a leaf, a downlink
 * otherwise) at offset (from 1) of a posting page, moving the items from
 * there one place up; offset 0 appends it.
 */
inline void GinDataPageAddItem(Page page, const void *item, OffsetNumber offset)
{
    Size width = GinPageIsLeaf(page) ? sizeof(ItemPointerData) : sizeof(GinDownlinkItem);
    GinPageSpecial *sp = GinPageGetSpecial(page);
    if (offset == InvalidOffsetNumber)
        offset = OffsetNumber(sp->itemCount + 1);
    char *at = GinDataPageItems(page) + (offset - 1) * width;
    memmove(at + width, at, (sp->itemCount - (offset - 1)) * width);
    memcpy(at, item, width);
    sp->itemCount++;
}
/* Removes the downlink at offset (from 1) of an internal posting page, moving the later ones down. */
inline void GinPageDeletePostingItem(Page page, OffsetNumber offset)
{
    auto *items = reinterpret_cast<GinDownlinkItem *>(GinDataPageItems(page));
    GinPageSpecial *sp = GinPageGetSpecial(page);
    memmove(&items[offset - 1], &items[offset], (sp->itemCount - offset) * sizeof(GinDownlinkItem));
    sp->itemCount--;
    GinDataPageSetLower(page);
}
inline constexpr int GIN_MAX_LEAF_ITEMS = int(GIN_DATA_PAGE_SPACE / sizeof(ItemPointerData));
inline constexpr int GIN_MAX_INNER_ITEMS = int(GIN_DATA_PAGE_SPACE / sizeof(GinDownlinkItem));
static_assert(BLCKSZ != 8192 || (GIN_MAX_LEAF_ITEMS == 1358 && GIN_MAX_INNER_ITEMS == 815));

/* Fixed parts of the log records; what follows each is described at its fields. */
struct GinNewPostingTreeRecord {
    RelFileNode node;
    BlockNumber blkno;
    uint32 nitem; /* then the identifiers */
};
static_assert(sizeof(GinNewPostingTreeRecord) == 20);

struct GinPlaceItemRecord {
    RelFileNode node;
    BlockNumber blkno;
    BlockNumber updateBlkno; /* the split right half whose downlink this re-points, or invalid */
    OffsetNumber offset;
    bool isDelete;
    bool isData;
    bool isLeaf;
    uint8 pad;
    uint16 nitem; /* then the entry tuple, the identifiers or the downlink item */
};
static_assert(sizeof(GinPlaceItemRecord) == 28);

struct GinSplitRecord {
    RelFileNode node;
    BlockNumber lblkno;
    BlockNumber rootBlkno;
    BlockNumber rblkno;
    BlockNumber rrlink;
    OffsetNumber separator;
    OffsetNumber nitem;
    bool isData;
    bool isLeaf;
    bool isRootSplit;
    uint8 pad1;
    BlockNumber leftChildBlkno;
    BlockNumber updateBlkno;
    ItemPointerData rightbound;
    uint16 pad2; /* then the items */
};
static_assert(sizeof(GinSplitRecord) == 52);

struct GinVacuumPageRecord {
    RelFileNode node;
    BlockNumber blkno;
    uint16 nitem;
    uint16 pad; /* then the new contents */
};
static_assert(sizeof(GinVacuumPageRecord) == 20);

struct GinDeletePageRecord {
    RelFileNode node;
    BlockNumber blkno;
    BlockNumber parentBlkno;
    OffsetNumber parentOffset;
    uint16 pad;
    BlockNumber leftBlkno;
    BlockNumber rightLink;
};
static_assert(sizeof(GinDeletePageRecord) == 32);

struct GinMetaRecord {
    RelFileNode node;
    uint32 pad1;
    GinMetaContents metadata;
    BlockNumber prevTail;
    BlockNumber newRightlink;
    int32 ntuples;
    int32 pad2; /* then the tuples appended to the tail */
};
static_assert(sizeof(GinMetaRecord) == 88);

struct GinListPageRecord {
    RelFileNode node;
    BlockNumber blkno;
    BlockNumber rightlink;
    int32 ntuples; /* then the tuples */
};
static_assert(sizeof(GinListPageRecord) == 24);

inline constexpr int GIN_NDELETE_AT_ONCE = 16;
struct GinDropListRecord {
    RelFileNode node;
    uint32 pad1;
    GinMetaContents metadata;
    int32 ndeleted;
    BlockNumber toDelete[GIN_NDELETE_AT_ONCE];
    uint32 pad2;
};
static_assert(sizeof(GinDropListRecord) == 144);

struct GinState {
    Relation index;
    bool oneColumn;
    TupleDesc indexDesc;
    TupleDesc columnDescs[INDEX_MAX_KEYS];
    ResolvedFunction compareProc[INDEX_MAX_KEYS];
    ResolvedFunction extractValueProc[INDEX_MAX_KEYS];
    ResolvedFunction extractQueryProc[INDEX_MAX_KEYS];
    ResolvedFunction consistentProc[INDEX_MAX_KEYS];
    ResolvedFunction comparePartialProc[INDEX_MAX_KEYS];
    bool partialMatchable[INDEX_MAX_KEYS];
    Oid callCollation[INDEX_MAX_KEYS];
};

struct GinIndexCounts {
    uint32 pendingPageCount;
    uint32 totalPageCount;
    uint32 entryPageCount;
    uint32 postingPageCount;
    int64 entryCount;
    int32 formatVersion;
};

struct GinRelOptions {
    int32 vl_len_;
    bool fastUpdate;
};

/* gin_fuzzy_search_limit: a soft bound on the rows a scan returns (0: none). */
#include "guc_vars/access/gin_private.h"

/* ginutil.cpp */
void initGinState(GinState *state, Relation index);
OffsetNumber gintuple_get_attrnum(GinState *state, IndexTuple tuple);
Datum gintuple_get_key(GinState *state, IndexTuple tuple, GinKeyKind *category);
IndexTuple GinFormTuple(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category,
                        const ItemPointerData *items, uint32 nitems, bool errorTooBig);
IndexTuple GinFormInteriorTuple(IndexTuple itup, BlockNumber child);
void GinInitPage(Page page, uint16 flags, Size pageSize);
void GinInitMetaPage(Page page);
/* The same for a buffer's page (of the block size). */
void GinInitBuffer(Buffer buffer, uint16 flags);
void GinInitMetabuffer(Buffer buffer);
int ginCompareEntries(GinState *state, OffsetNumber attnum, Datum a, GinKeyKind categorya, Datum b,
                      GinKeyKind categoryb);
int ginCompareAttEntries(GinState *state, OffsetNumber attnuma, Datum a, GinKeyKind categorya, OffsetNumber attnumb,
                         Datum b, GinKeyKind categoryb);
Datum *ginExtractEntries(GinState *state, OffsetNumber attnum, Datum value, bool isNull, int32 *nentries,
                         GinKeyKind **categories);
void ginGetStats(Relation index, GinIndexCounts *stats);
bool ginFastUpdate(Relation index);
/* A working memory context under the current one. */
MemoryContext ginTempContext(const char *name);
/* Private copies of a page's tuples, in the current memory context. */
std::vector<IndexTuple> ginPageCopyTuples(Page page);

/* Entry tuple accessors. */
inline bool GinIsPostingTree(IndexTuple itup) { return itup->t_tid.ip_posid == GIN_TREE_POSTING; }
inline BlockNumber GinGetPostingTree(IndexTuple itup) { return BlockIdGetBlockNumber(&itup->t_tid.ip_blkid); }
inline uint32 GinGetNPosting(IndexTuple itup) { return itup->t_tid.ip_posid; }
inline ItemPointerData *GinGetPosting(IndexTuple itup)
{
    return reinterpret_cast<ItemPointerData *>(reinterpret_cast<char *>(itup) +
                                               BlockIdGetBlockNumber(&itup->t_tid.ip_blkid));
}
inline BlockNumber GinGetDownlink(IndexTuple itup) { return BlockIdGetBlockNumber(&itup->t_tid.ip_blkid); }
/* The room a tuple takes on a page: its size rounded up to 8, and its line pointer. */
inline Size GinTupleRoom(IndexTuple itup) { return MAXALIGN(IndexTupleSize(itup)) + sizeof(ItemIdData); }

/* Identifier lists. */
int ginCompareItemPointers(const ItemPointerData *a, const ItemPointerData *b);
/* Merges two ascending lists into dst (room for na + nb), dropping duplicates; returns the count. */
uint32 ginMergeItemPointers(ItemPointerData *dst, const ItemPointerData *a, uint32 na, const ItemPointerData *b,
                            uint32 nb);

/*
 * The pages one change touches, each pinned and exclusively locked, changed
 * in private copies; pages are locked in the order they join the set, which
 * callers keep deadlock-free (a tree's pages bottom-up, a level left to
 * right). ginCommitPages writes all the copies into their buffers
 * and logs them inside a critical section, so that a failure before the
 * commit leaves the index untouched: as the records describing the change
 * when they cover every changed page, else as the whole pages in one record.
 */
struct GinPageSet {
    struct Slot {
        BlockNumber blkno;
        Buffer buffer;
        Page copy;
        bool dirty;
        bool owned; /* locked by the set, so released by it */
    };
    /* A record describing the set's change, written at commit in place of the page images. */
    struct Record {
        uint8 info;
        std::vector<char> main;
        /* The pages referenced, in backup-block order; the block data belongs to the first. */
        std::vector<BlockNumber> refs;
        bool refStandard; /* their free space lies between the line pointers and the tuples */
        std::vector<char> blockData;
        std::vector<BlockNumber> pages; /* the pages whose change it carries */
    };
    Relation index;
    bool log; /* write a record at commit */
    AccessStrategy strategy; /* what the pages are read with: none, or a vacuum's ring */
    std::vector<Slot> slots;
    std::vector<Record> records;
    std::vector<BlockNumber> described; /* pages whose change the records carry */
    std::vector<BlockNumber> referenced; /* pages a record may log the image of */
    bool twice; /* a page changed in part after a record that may carry its image, which holds both changes */
};
void ginPageSetInit(GinPageSet *set, Relation index, bool log);
/* The private copy of blkno, read and locked on first use. */
Page ginPageGet(GinPageSet *set, BlockNumber blkno);
/* Takes into the set a page the caller has locked exclusively and keeps locked after the commit. */
Page ginPageAdopt(GinPageSet *set, Buffer buffer);
/* Takes into the set a page the caller has locked exclusively; the set releases it. */
Page ginPageTake(GinPageSet *set, Buffer buffer);
/* Whether blkno is in the set. */
bool ginPageHeld(GinPageSet *set, BlockNumber blkno);
/* Releases an unchanged page of the set (one looked at and found not to be needed). */
void ginPageForget(GinPageSet *set, BlockNumber blkno);
/* Marks blkno (already in the set) changed. */
void ginPageDirty(GinPageSet *set, BlockNumber blkno);
/* A fresh page of the index (recycled or new), initialised with flags and marked changed. */
BlockNumber ginPageNew(GinPageSet *set, uint16 flags);
/*
 * Describes the set's change by a record (several calls: written in order);
 * the block data travels with the reference to refBlock, which is left out
 * of the record when the page's image is logged instead.
 */
void ginPageSetRecord(GinPageSet *set, uint8 info, const void *main, size_t len, BlockNumber refBlock = InvalidBlockNumber,
                      const void *blockData = nullptr, size_t blockLen = 0, bool refStandard = true);
/*
 * Notes that the last record carries the change of blkno (pages it
 * references count already); rebuilds when the record gives the page's
 * whole contents. A commit whose records leave a changed page out, or
 * change a page in part after a record that may carry its image, logs the
 * whole pages instead.
 */
void ginPageSetDescribes(GinPageSet *set, BlockNumber blkno, bool rebuilds = false);
/* A record referencing several pages (at most three, in backup-block order) and carrying no block data. */
void ginPageSetRecordRefs(GinPageSet *set, uint8 info, const void *main, size_t len,
                          const std::vector<BlockNumber> &refs, bool refStandard);
/* Applies and logs the changes and releases every page. */
void ginCommitPages(GinPageSet *set);
/* The same, but the pages stay in the set, locked, for further changes. */
void ginCommitPagesHeld(GinPageSet *set);
/* Releases every page without applying anything (after an error the resource owner does this). */
void ginReleasePages(GinPageSet *set);

/*
 * ginget.cpp: the bitmap scan. A whole heap page stands in an entry's stream
 * as its lossy marker: the block with offset GIN_LOSSY_OFFSET, which sorts
 * after every row of the block.
 */
struct TIDBitmap;
constexpr OffsetNumber GIN_LOSSY_OFFSET = 0xFFFF;

/*
 * The scan's state. Every condition (key) looks up its query keys as
 * entries, shared between conditions; each entry is a stream of row
 * identifiers in ascending order, of one of three kinds.
 */
enum class GinStreamKind : uint8 {
    List,        /* list[listPosition, listCount): a copy of an inline posting list, or rows given in memory */
    PostingTree, /* list holds the pinned leaf's identifiers after those handed out; then the leaves to the right */
    Bitmap,      /* matchBitmap's pages through matchIterator: matchPage the current one, listPosition its next row */
};
struct TidBitmapIterator;
struct TidBitmapPage;
struct IndexScanHandle;
struct GinQueryEntry {
    Datum key;
    GinKeyKind kind;
    bool partialMatch;
    Pointer extraData;
    uint16 strategy;
    int32 searchMode;
    OffsetNumber column;
    GinStreamKind stream;
    Buffer buffer;           /* the posting leaf the stream stands on, pinned and unlocked, or none */
    BlockNumber postingRoot; /* its tree's root: where the place is found again after vacuum deleted the leaf */
    ItemPointerData currentItem; /* the identifier the stream stands on; invalid once finished */
    TIDBitmap *matchBitmap;
    TidBitmapIterator *matchIterator;
    TidBitmapPage *matchPage;
    ItemPointerData *list;
    uint32 listCount;
    uint16 listPosition;
    bool finished;
    bool reduceResult;
    uint32 predictedCount;
};

struct GinQueryKey {
    uint32 entryCount; /* user entries, plus the hidden one in modes 1 to 3 */
    uint32 userEntryCount;
    GinQueryEntry **entries;
    bool *check;
    Datum query;
    Datum *queryKeys;
    GinKeyKind *queryKinds; /* the null flags, exactly 0 or 1 */
    Pointer *extraData;
    uint16 strategy;
    int32 searchMode;
    OffsetNumber column;
    ItemPointerData currentItem;
    bool currentMatches;
    bool recheck;
    bool finished;
};

struct GinScanState {
    MemoryContext tempContext; /* one consistent call's allocations */
    MemoryContext keyContext;  /* the keys and entries, until the next rescan */
    GinState state;
    GinQueryKey *keys;
    uint32 keyCount;
    GinQueryEntry **entries;
    uint32 entryCount;
    uint32 entryCapacity;
    bool unsatisfiable;
};

/* Where a scan of the pending list stands: one heap row's run of tuples on a page. */
struct GinPendingCursor {
    Buffer buffer; /* share-locked */
    OffsetNumber firstOffset;
    OffsetNumber lastOffset;
    ItemPointerData item;
    bool *keyMatched;
};

/* Turns the scan's conditions into keys and entries (in the current memory context). */
void ginNewScanKey(IndexScanHandle *scan);
/*
 * Makes a zeroed or released entry a stream of n ascending identifiers (a
 * copy, in the current memory context); a lossy marker stands for its page.
 */
void ginEntryStreamFromList(GinQueryEntry *e, const ItemPointerData *items, uint32 n);
/* Makes it a stream of the bitmap's rows and lossy pages' markers; the entry owns the bitmap. */
void ginEntryStreamFromBitmap(GinQueryEntry *e, TIDBitmap *bitmap);
/*
 * Sets the entry's stream up from the index: a bitmap within work_mem of
 * every index key a partial-match or match-all entry takes, else its key's
 * posting tree or inline list; an absent key is an empty list.
 */
void startScanEntry(GinState *state, GinQueryEntry *e);
/* Moves an unfinished entry's stream to its next identifier, or finishes it. */
void entryGetItem(Relation index, GinQueryEntry *e);
/* Moves an unfinished entry's stream to its first identifier above target, or finishes it. */
void ginEntryAdvancePast(Relation index, GinQueryEntry *e, const ItemPointerData &target);
/* Judges the smallest identifier the key's entries stand on (see ginget.cpp); with all finished, finishes it. */
void keyGetItem(GinState *state, MemoryContext tempContext, GinQueryKey *key);
/*
 * The next identifier above *advancePast that every key accepts (a row, or
 * a page's lossy marker), with its recheck flag; false at the end. Moves
 * *advancePast along past what it rejected.
 */
bool scanGetItem(GinScanState *so, ItemPointerData *advancePast, ItemPointerData *item, bool *recheck);

/* ginentrypage.cpp (the entry tree) and gindatapage.cpp (the posting trees). */
/* Makes the key's entry hold the identifiers (ascending), logged when the page set says. */
void ginEntryInsert(GinState *state, GinPageSet *set, OffsetNumber attnum, Datum key, GinKeyKind category,
                    const ItemPointerData *items, uint32 nitems);
/*
 * Makes the key's entry hold the identifiers (ascending), logged when the
 * index needs it; a build passes its statistics, which count the entry and
 * the pages added, and fills posting pages completely at the trees' right
 * ends.
 */
void ginEntryInsert(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category,
                    const ItemPointerData *items, uint32 nitems, GinIndexCounts *buildStats);
/* The identifiers of one key, ascending; empty when the key is absent. */
std::vector<ItemPointerData> ginEntryLookup(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category);
/*
 * Visits a private copy of every leaf entry in key order, each once however
 * the tree splits meanwhile; no page is locked during the call.
 */
using GinEntryVisitor = void (*)(GinState *state, IndexTuple itup, void *arg);
void ginForEachEntry(GinState *state, GinEntryVisitor visitor, void *arg);
/*
 * The same from the first entry not below (attnum, key, category) for as
 * long as the visitor returns true: only the leaves up to where it stops are
 * read.
 */
using GinEntryRangeVisitor = bool (*)(GinState *state, IndexTuple itup, void *arg);
void ginForEachEntryFrom(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category,
                         GinEntryRangeVisitor visitor, void *arg);
/* Appends the identifiers stored under one leaf entry. */
void ginEntryItems(Relation index, IndexTuple itup, std::vector<ItemPointerData> *out);
/*
 * Adds them to a bitmap (exact; the bitmap turns pages lossy past its
 * budget), a leaf at a time; returns how many there were.
 */
uint64 ginEntryItemsToBitmap(Relation index, IndexTuple itup, TIDBitmap *bitmap);
/*
 * The leaf of a posting tree that holds the identifiers following after (the
 * leftmost leaf without it), share-locked and not deleted: a leaf that vacuum
 * deleted under the descent makes it start again, its parent has lost the
 * downlink by then. With predictedPages, the leaves the fan-out of the
 * leftmost path predicts.
 */
Buffer ginPostingFindLeaf(Relation index, BlockNumber root, const ItemPointerData *after, double *predictedPages);
/* A copy of the leaf entry of one key, or none. */
IndexTuple ginEntryFind(GinState *state, OffsetNumber attnum, Datum key, GinKeyKind category);
/* The downlink to an entry page (at blkno): its last tuple's key, which bounds the page's keys. */
IndexTuple ginPageGetLinkItup(Page page, BlockNumber blkno);
/* Gives a freshly initialised root the downlinks to the two halves of its old contents. */
void ginEntryFillRoot(Page root, Page left, BlockNumber lblkno, Page right, BlockNumber rblkno);
void ginDataFillRoot(Page root, Page left, BlockNumber lblkno, Page right, BlockNumber rblkno);
/* Gives the parent of left (in the tree whose root is root) the downlink to its split right half, and commits. */
void ginCompleteSplit(GinState *state, GinPageSet *set, BlockNumber root, BlockNumber left, BlockNumber right);
/* The leftmost leaf of the entry tree, its pages read with strategy (none: the default). */
BlockNumber ginEntryLeftmostLeaf(Relation index, AccessStrategy strategy);
/* The leftmost leaf of a posting tree whose root (rootBuf) the caller holds locked, read with strategy. */
BlockNumber ginPostingLeftmostLeaf(Relation index, Buffer rootBuf, AccessStrategy strategy);

/*
 * Share-locks a tree page; a leaf is relocked exclusively unless readOnly,
 * and back to share when it stopped being a leaf meanwhile. Returns the
 * mode held.
 */
int ginTraverseLock(Buffer buffer, bool readOnly);
/* The metapage, read and locked in the given mode. */
Buffer ginLockMeta(Relation index, int mode);

/*
 * A page for any use, pinned and exclusively locked: a free page of the
 * free-space map that is new or deleted and not pinned by others, else a new
 * one at the end of the index. The caller initialises it.
 */
Buffer GinNewBuffer(Relation index);

/* Where the test hook is called. */
enum class GinTestPoint {
    LeafLocked,  /* an insertion holds its entry leaf (blkno) exclusively, nothing else locked */
    Commit,      /* a page set (given) or a tree page (blkno) is about to change: its pages locked, nothing applied */
    ScanBatch,   /* a scan handed over a posting leaf's identifiers and holds the leaf (blkno) pinned only */
    CleanupFlushed, /* a cleanup moved its rows into the trees and holds its list page (blkno) pinned only */
    CleanupPagesCounted, /* vacuum cleanup walked the index's first blkno pages and holds none */
    SplitParentLocked,   /* a split's parent (blkno) is locked exclusively, with the split page below it */
};
/* A test hook, null in the server. */
extern void (*gin_test_hook)(GinTestPoint point, Relation index, BlockNumber blkno, GinPageSet *set);

/*
 * ginvacuum.cpp: removes the identifiers the callback names from every entry
 * leaf and posting tree, reading every page with accessStrategy (the
 * vacuum's ring, or none).
 */
void ginVacuumLeaves(Relation index, AccessStrategy accessStrategy, IndexVacuumResult *stats,
                     IndexBulkDeleteCallback callback, void *callbackState, double *removed, double *remaining);
/*
 * Vacuum cleanup's walk over the index (read with accessStrategy, a delay
 * point before each page): records the free pages in the free-space map,
 * rewrites the statistics from what the same walk counted, and sets
 * the result's page count and free page count.
 */
void ginVacuumCleanupPages(GinState *state, AccessStrategy accessStrategy, IndexVacuumResult *stats);

/*
 * ginbulk.cpp: the accumulator of a build or a pending-list cleanup, keys
 * with the rows that carry them in a red-black tree ordered by column, key
 * and kind. It allocates in the memory context current when keys are
 * added (the caller keeps that the one it lives in) and charges what it
 * holds to usedMemory.
 */
struct GinAccumEntry {
    RedBlackNode rbnode;
    Datum key; /* a private copy when by reference */
    GinKeyKind kind;
    OffsetNumber column;
    bool needsSort; /* the rows are not ascending and distinct: set by the walk, which sorts them */
    ItemPointerData *tids;
    uint32 capacity;
    uint32 count;
};
struct GinAccumulator {
    GinState *state;
    int64 usedMemory; /* bytes allocated for the entries, row lists and key copies */
    GinAccumEntry *entryChunk; /* the chunk entries are taken from */
    uint32 chunkUsed;
    RedBlackTree *tree;
};
/* An empty accumulator; the caller sets state afterwards. */
void ginInitBA(GinAccumulator *accum);
/* An empty accumulator over state, in the current memory context. */
void ginInitBA(GinAccumulator *accum, GinState *state);
/* Adds the keys of one column value (sorted, as ginExtractEntries gives them) of the row at heapTid. */
void ginInsertBAEntries(GinAccumulator *accum, ItemPointer heapTid, OffsetNumber column, const Datum *keys,
                        const GinKeyKind *kinds, int32 count);
/* Starts the walk over the entries in key order. */
void ginBeginBAScan(GinAccumulator *accum);
/* The next entry's rows, ascending and distinct, with its key; none when the walk is over. */
ItemPointerData *ginGetBAEntry(GinAccumulator *accum, OffsetNumber *column, Datum *key, GinKeyKind *kind,
                               uint32 *count);

/* gininsert.cpp */
/*
 * Inserts every entry of the accumulator into the trees (logged when log),
 * in key order, checking for interrupts before each; each insertion runs in
 * tmpCxt, reset after it, and a vacuum's cleanup (vacuumDelay) takes a delay
 * point after each; a build's (duringBuild) fill posting pages completely at
 * the trees' right ends. The accumulator is left walked: the caller
 * initialises it again.
 */
void ginAccumFlush(GinAccumulator *accum, bool log, MemoryContext tmpCxt, bool vacuumDelay, bool duringBuild = false);
/* The working state of a build. */
struct GinBuildContext {
    GinState state;
    double indexedEntryCount; /* keys extracted so far, placeholders included */
    GinIndexCounts counts;
    MemoryContext tempContext;    /* the accumulator; reset at each flush */
    MemoryContext extractContext; /* a child of tempContext, reset after each column value */
    GinAccumulator accumulator;
};
/* Sets up a build over bs->state (set by the caller): the counts, the contexts under the current one, the accumulator. */
void ginBuildBegin(GinBuildContext *bs);
/*
 * The heap scan's callback (state: the GinBuildContext): gathers the row's
 * keys and flushes the accumulator once it holds maintenance_work_mem.
 */
void ginBuildCallback(Relation index, HeapTuple htup, Datum *values, bool *isnull, bool tupleIsAlive, void *state);
/* Flushes what is gathered and deletes the build's contexts. */
void ginBuildEnd(GinBuildContext *bs);
void ginHeapTupleInsert(GinState *state, GinPageSet *set, OffsetNumber attnum, Datum value, bool isNull,
                        ItemPointer heapTid);

/* Statistics: written into the metapage, or counted afresh and written. */
void ginUpdateStats(Relation index, const GinIndexCounts *stats);
/* Adds one page to the counts: a posting page, or an entry page with, on a leaf, its keys. */
void ginCountPage(Page page, GinIndexCounts *stats);
void ginRecountStats(GinState *state);

/*
 * The cost estimator's page counts from the recorded statistics, scaled to
 * the index's current size (every page an entry page when none are recorded).
 */
void gin_cost_pages(const GinIndexCounts &stats, double numPages, double numTuples, double *entryPages,
                    double *dataPages, double *numEntries);

/* ginfast.cpp: the pending list. */
/* The pending tuples of one heap row, in column and key order. */
using GinPendingBatch = std::vector<IndexTuple>;
/* The pending tuples of one row's value in one column. */
void ginHeapTupleFastCollect(GinState *state, GinPendingBatch *batch, OffsetNumber attnum, Datum value,
                             bool isNull, ItemPointer heapTid);
/*
 * Appends one row's tuples to the list, holding the metapage exclusively only
 * to decide and to link; starts a cleanup when the list outgrows work_mem.
 */
void ginHeapTupleFastInsert(GinState *state, const GinPendingBatch &batch);
/*
 * Moves the list into the trees, one list page share-locked at a time, and
 * removes the moved pages under the metapage's exclusive lock. Another
 * cleanup's traces (a page already removed) stop it quietly; a vacuum
 * (vacuumDelay) starts again at the list's head instead, so that every row
 * listed when it began is in the trees when it returns.
 */
void ginInsertCleanup(GinState *state, bool vacuumDelay, IndexVacuumResult *stats);
