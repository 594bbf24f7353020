/*
 * The GiST access method's internals: the working state with the resolved
 * support procedures, the shared tuple and page helpers, insertion with the
 * split protocol, the page split, the WAL records and their replay, scans,
 * and the check of the "buffering" option.
 */
#pragma once

#include "c.h"

#include "access/gist.h"
#include "access/itup.h"
#include "access/xlogdefs.h"
#include "fmgr.h"
#include "lib/rbtree.h"
#include "lib/stringinfo.h"
#include "storage/bufmgr.h"
#include "utils/rel.h"

struct XLogRecordHeader;

inline constexpr int GIST_MAX_COLUMNS = 32;
/* Room on a page for tuples: the page less its header and special area. */
inline constexpr Size GiSTPageSize = BLCKSZ - SizeOfPageHeaderData - MAXALIGN(sizeof(GistPageOpaqueData));
/* A downlink's offset part; 0xFFFE marks one left invalid by an interrupted split of an older release. */
inline constexpr OffsetNumber TUPLE_IS_VALID = 0xFFFF;
inline constexpr OffsetNumber TUPLE_IS_INVALID = 0xFFFE;
/* The most tuples one page can hold. */
inline constexpr int GIST_MAX_PAGE_TUPLES = 1024;

static inline bool GistTupleIsInvalid(IndexTuple itup)
{
    return ItemPointerGetOffsetNumber(&itup->t_tid) == TUPLE_IS_INVALID;
}
static inline void GistTupleSetValid(IndexTuple itup)
{
    ItemPointerSet(&itup->t_tid, ItemPointerGetBlockNumber(&itup->t_tid), TUPLE_IS_VALID);
}
static inline void GistTupleSetDownlink(IndexTuple itup, BlockNumber blk)
{
    ItemPointerSet(&itup->t_tid, blk, TUPLE_IS_VALID);
}

/* The per-call working state: the index's resolved support procedures. */
struct GistState {
    MemoryContext scanCxt; /* owns this state and everything resolved */
    MemoryContext tempCxt; /* where support procedures run */
    TupleDesc tupdesc;
    ResolvedFunction consistentFn[GIST_MAX_COLUMNS];
    ResolvedFunction unionFn[GIST_MAX_COLUMNS];
    ResolvedFunction compressFn[GIST_MAX_COLUMNS];
    ResolvedFunction decompressFn[GIST_MAX_COLUMNS];
    ResolvedFunction penaltyFn[GIST_MAX_COLUMNS];
    ResolvedFunction picksplitFn[GIST_MAX_COLUMNS];
    ResolvedFunction equalFn[GIST_MAX_COLUMNS];
    ResolvedFunction distanceFn[GIST_MAX_COLUMNS]; /* function_oid 0 without procedure 8 */
    Oid supportCollation[GIST_MAX_COLUMNS];
};

/* One page of a split, left to right. */
struct GistSplitPage {
    BlockNumber blkno;
    int num;          /* tuples on the page */
    IndexTuple *list; /* pointers to the tuples */
    int lenlist;      /* total length of the tuples */
    IndexTuple itup;  /* the page's downlink */
    Page page;        /* working copy */
    Buffer buffer;
    GistSplitPage *next;
};

/* One page left by gistplacetopage's split: still exclusively locked. */
struct GistSplitInfo {
    Buffer buf;
    IndexTuple downlink;
};

/* One level of an insertion's path from the root. */
struct GistInsertPath {
    BlockNumber blkno;
    Buffer buffer;
    Page page;
    XLogRecPtr lsn;               /* as last read; a zero low half means not read yet */
    OffsetNumber downlinkoffnum;  /* in the parent; 0 when unknown */
    GistInsertPath *parent;
};

struct GistInsertContext {
    Relation r;
    Size freespace; /* to leave on each page */
    GistInsertPath *stack;
};

/* ---- working state and shared helpers (gistutil.cpp) ---- */
GistState *initGISTstate(Relation index);
void freeGISTstate(GistState *giststate);
MemoryContext createTempGistContext();
void gistdentryinit(GistState *giststate, int nkey, GistKeyEntry *e, Datum k, Relation r, Page pg,
                    OffsetNumber o, bool l, bool isNull);
void gistcentryinit(GistState *giststate, int nkey, GistKeyEntry *e, Datum k, Relation r, Page pg,
                    OffsetNumber o, bool l, bool isNull);
void gistDeCompressAtt(GistState *giststate, Relation r, IndexTuple tuple, Page p, OffsetNumber o,
                       GistKeyEntry *attdata, bool *isnull);
IndexTuple gistFormTuple(GistState *giststate, Relation r, const Datum *attdata, const bool *isnull,
                         bool leafvalues);
void gistMakeUnionItVec(GistState *giststate, IndexTuple *itvec, int len, int startkey, Datum *attr,
                        bool *isnull);
IndexTuple gistunion(Relation r, IndexTuple *itvec, int len, GistState *giststate);
void gistMakeUnionKey(GistState *giststate, int attno, GistKeyEntry *entry1, bool isnull1, GistKeyEntry *entry2,
                      bool isnull2, Datum *dst, bool *dstisnull);
bool gistKeyIsEQ(GistState *giststate, int attno, Datum a, Datum b);
IndexTuple gistgetadjusted(Relation r, IndexTuple oldtup, IndexTuple addtup, GistState *giststate);
float gistpenalty(GistState *giststate, int attno, GistKeyEntry *orig, bool isNullOrig, GistKeyEntry *add,
                  bool isNullAdd);
OffsetNumber gistchoose(Relation r, Page p, IndexTuple it, GistState *giststate);
/* Fills the decompressed keys of candidate i (from 0). */
using GistCandidateKeys = void (*)(void *arg, int i, GistKeyEntry *entries, bool *isnull);
/* The choice rule of gistchoose over n candidates for a new tuple's keys: the index (from 0) chosen. */
int gistChooseCandidate(GistState *giststate, int natts, int n, GistKeyEntry *newkeys, bool *newisnull,
                        GistCandidateKeys candidate, void *arg);
void gistfillbuffer(Page page, IndexTuple *itup, int len, OffsetNumber off);
IndexTuple *gistextractpage(Page page, int *len);
IndexTuple *gistjoinvector(IndexTuple *itvec, int *len, IndexTuple *additvec, int addlen);
char *gistfillitupvec(IndexTuple *vec, int veclen, int *memlen);
bool gistnospace(Page page, IndexTuple *itvec, int len, OffsetNumber todelete, Size freespace);
bool gistfitpage(IndexTuple *itvec, int len);
void GISTInitPage(Page page, uint16 flags, Size pageSize);
void GISTInitBuffer(Buffer b, uint16 flags);
void gistcheckpage(Relation rel, Buffer buf);
Buffer gistNewBuffer(Relation r);
XLogRecPtr GetXLogRecPtrForTemp();
/* Whether the relation is this process's own (temporary, or created in this transaction). */
bool gistRelationIsLocal(Relation r);
/* Sets the page's LSN and timeline. */
void gistStampPage(Page page, XLogRecPtr lsn);

/* ---- the options record ---- */
struct GistRelOptions {
    int32 vl_len_;
    int fillfactor;
    int bufferingModeOffset; /* from the start of the record; 0 when unset */
};
/* Block 0 of an empty index: a leaf root, logged with a create-index record. */
void gistInitRootPage(Relation index);
/* Accepts "on", "off" and "auto" for the buffering option; anything else (or null) is ERROR 22023. */
void gistValidateBufferingOption(const char *value);

/* ---- insertion (gist.cpp) ---- */
void gistdoinsert(Relation r, IndexTuple itup, Size freespace, GistState *giststate);
bool gistplacetopage(Relation rel, Size freespace, GistState *giststate, Buffer buffer, IndexTuple *itup,
                     int ntup, OffsetNumber oldoffnum, BlockNumber *newblkno, Buffer leftchildbuf,
                     List **splitinfo, bool markfollowright);

/* ---- page split (gistsplit.cpp) ---- */
GistSplitPage *gistSplit(Relation r, Page page, IndexTuple *itup, int len, GistState *giststate);

/* ---- build buffers (gistbuildbuffers.cpp) ---- */
struct BufFile;
struct DynaHashTable;

/* A page of a node buffer as kept in memory and in the temporary file. */
struct GistNodeBufferPage {
    BlockNumber prev;   /* the buffer's previous page in the file; InvalidBlockNumber for the first */
    uint32 freespace;   /* tuples occupy the tuple area from this offset to its end */
    char tupledata[BLCKSZ - 8];
};
inline constexpr uint32 GIST_BUFFER_PAGE_EMPTY = BLCKSZ - 8;

struct GistNodeBuffer {
    BlockNumber nodeBlocknum; /* the hash key */
    int32 blocksCount;        /* pages, the one in memory included */
    BlockNumber pageBlocknum; /* file block of the last page when it is not in memory */
    GistNodeBufferPage *pageBuffer;
    bool queuedForEmptying;
    bool isTemp; /* a copy used while relocating; never registered as loaded */
    int level;
};

struct GistBuildBuffers {
    MemoryContext context;
    BufFile *pfile;
    long nFileBlocks;
    long *freeBlocks;
    int nFreeBlocks;
    int freeBlocksLen;
    DynaHashTable *nodeBuffersTab;
    List *bufferEmptyingQueue;
    int levelStep;
    int pagesPerBuffer;
    List **buffersOnLevels;
    int buffersOnLevelsLen;
    GistNodeBuffer **loadedBuffers;
    int loadedBuffersCount;
    int loadedBuffersLen;
    int rootlevel;
};

static inline bool LEVEL_HAS_BUFFERS(int nlevel, const GistBuildBuffers *gfbb)
{
    return nlevel != 0 && nlevel % gfbb->levelStep == 0 && nlevel != gfbb->rootlevel;
}
static inline bool BUFFER_HALF_FILLED(const GistNodeBuffer *nb, const GistBuildBuffers *gfbb)
{
    return nb->blocksCount > gfbb->pagesPerBuffer / 2;
}
static inline bool BUFFER_OVERFLOWED(const GistNodeBuffer *nb, const GistBuildBuffers *gfbb)
{
    return nb->blocksCount > gfbb->pagesPerBuffer;
}

GistBuildBuffers *gistInitBuildBuffers(int pagesPerBuffer, int levelStep, int maxLevel);
/* A hash table in the current context keyed by a block number, of entries of entrysize bytes. */
DynaHashTable *gistCreateBlockHash(const char *name, Size entrysize);
GistNodeBuffer *gistGetNodeBuffer(GistBuildBuffers *gfbb, GistState *giststate, BlockNumber nodeBlocknum, int level);
void gistPushItupToNodeBuffer(GistBuildBuffers *gfbb, GistNodeBuffer *nodeBuffer, IndexTuple item);
bool gistPopItupFromNodeBuffer(GistBuildBuffers *gfbb, GistNodeBuffer *nodeBuffer, IndexTuple *item);
void gistFreeBuildBuffers(GistBuildBuffers *gfbb);
void gistRelocateBuildBuffersOnSplit(GistBuildBuffers *gfbb, GistState *giststate, Relation r, int level,
                                     Buffer buffer, List *splitinfo);
void gistUnloadNodeBuffers(GistBuildBuffers *gfbb);

/* ---- WAL (gistxlog.cpp) ---- */
inline constexpr uint8 XLOG_GIST_PAGE_UPDATE = 0x00;
inline constexpr uint8 XLOG_GIST_PAGE_SPLIT = 0x30;
inline constexpr uint8 XLOG_GIST_CREATE_INDEX = 0x50;
inline constexpr uint8 XLOG_GIST_PAGE_DELETE = 0x60;

struct GistUpdateRecord {
    RelFileNode node;
    BlockNumber blkno;
    BlockNumber leftchild; /* whose split this change completes; InvalidBlockNumber when none */
    uint16 ntodelete;
    uint16 padding;
    /* the deleted offsets, then the tuples */
};
static_assert(sizeof(GistUpdateRecord) == 24);

struct GistSplitRecord {
    RelFileNode node;
    BlockNumber origblkno;
    BlockNumber origrlink;
    XLogRecPtr orignsn;
    bool origleaf;
    char pad1[3];
    BlockNumber leftchild;
    uint16 npage;
    bool markfollowright;
    char pad2;
};
static_assert(sizeof(GistSplitRecord) == 40);

struct GistSplitPageHeader {
    BlockNumber blkno;
    int32 num;
};
static_assert(sizeof(GistSplitPageHeader) == 8);

struct GistDeleteRecord {
    RelFileNode node;
    BlockNumber deleteBlkno;
};
static_assert(sizeof(GistDeleteRecord) == 16);

XLogRecPtr gistXLogUpdate(RelFileNode node, Buffer buffer, OffsetNumber *todelete, int ntodelete,
                          IndexTuple *itup, int ituplen, Buffer leftchild);
XLogRecPtr gistXLogSplit(RelFileNode node, BlockNumber blkno, bool page_is_leaf, GistSplitPage *dist,
                         BlockNumber origrlink, XLogRecPtr orignsn, Buffer leftchild, bool markfollowright);

/* Replay of one Gist record (resource manager 14), given the position past its end. */
void gist_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Gist record to buf. */
void gist_desc(StringInfo buf, uint8 xl_info, char *rec);
void gist_xlog_startup();
void gist_xlog_cleanup();

/* ---- scans (gistscan.cpp, gistget.cpp) ---- */
struct GistSearchItem {
    GistSearchItem *next;
    BlockNumber blkno; /* InvalidBlockNumber for a found heap row */
    union {
        XLogRecPtr parentlsn; /* pages */
        struct {
            ItemPointerData heapPtr;
            bool recheck;
        } heap;               /* rows */
    } data;
};
static inline bool GISTSearchItemIsHeap(const GistSearchItem &item) { return item.blkno == InvalidBlockNumber; }

struct GistSearchTreeItem {
    RedBlackNode rbnode;
    GistSearchItem *head;
    GistSearchItem *lastHeap;
    double distances[1]; /* one per order-by key */
};
inline constexpr Size GSTIHDRSZ = offsetof(GistSearchTreeItem, distances);

struct GistScanHit {
    ItemPointerData heapPtr;
    bool recheck;
};

struct GistScanState {
    GistState *giststate;
    RedBlackTree *queue;
    MemoryContext queueCxt;
    bool qual_ok;
    bool firstCall;
    GistSearchTreeItem *curTreeItem;
    GistSearchTreeItem *tmpTreeItem;
    double *distances;
    GistScanHit pageData[GIST_MAX_PAGE_TUPLES];
    OffsetNumber nPageData;
    OffsetNumber curPageData;
};
