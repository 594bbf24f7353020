/*
 * B-tree indexes: the page layout every B-tree routine relies on (special
 * area, flags, high keys, the meta page), the page-level services of
 * nbtpage.cpp, and the WAL record layouts with their replay.
 */
#pragma once

#include "c.h"

#include "access/itup.h"
#include "access/xlogdefs.h"
#include "lib/stringinfo.h"
#include "storage/block.h"
#include "storage/bufmgr.h"
#include "storage/itemptr.h"
#include "storage/relfilenode.h"

/* Bytes of shared memory this subsystem needs. */
Size BTreeShmemSize();
/* Creates or attaches its shared structures. */
void BTreeShmemInit();

/*
 * The special area at the end of every B-tree page, the meta page included.
 * Block 0 is always the meta page, so 0 doubles as "no page" in links.
 */
struct BtreePageSpecial {
    BlockNumber btpo_prev; /* left sibling, P_NONE on the leftmost page */
    BlockNumber btpo_next; /* right sibling, P_NONE on the rightmost page */
    union {
        uint32 level;               /* live page: tree level, leaves 0 */
        TransactionId xact;         /* deleted page: next xid when it was deleted */
    } btpo;
    uint16 btpo_flags;   /* BTP_* bits */
    uint16 btpo_cycleid; /* vacuum cycle id of the last split, 0 if none */
};
static_assert(sizeof(BtreePageSpecial) == 16, "the B-tree special area is 16 bytes");
using BTPageOpaqueData = BtreePageSpecial;
using BTPageOpaque = BtreePageSpecial *;

/* Flag bits of btpo_flags. */
#define BTP_LEAF (1 << 0)
#define BTP_ROOT (1 << 1)
#define BTP_DELETED (1 << 2)
#define BTP_META (1 << 3)
#define BTP_HALF_DEAD (1 << 4)
#define BTP_SPLIT_END (1 << 5)
#define BTP_HAS_GARBAGE (1 << 6)

/* The content of block 0, right after the page header. */
struct BtreeMetaPage {
    uint32 btm_magic;
    uint32 btm_version;
    BlockNumber btm_root;      /* true root, P_NONE while there is none */
    uint32 btm_level;          /* its level */
    BlockNumber btm_fastroot;  /* lowest page alone on its level */
    uint32 btm_fastlevel;      /* its level */
};
static_assert(sizeof(BtreeMetaPage) == 24, "the B-tree meta data is 24 bytes");
using BTMetaPageData = BtreeMetaPage;
using BTMetaPage = BtreeMetaPage *;

#define BTREE_METAPAGE 0
#define BTREE_MAGIC 0x053162
#define BTREE_VERSION 2
/* The meta page's lower bound: just past the meta data. */
#define BTREE_META_LOWER (SizeOfPageHeaderData + sizeof(BtreeMetaPage))
static_assert(BTREE_META_LOWER == 48);

static inline BTMetaPage BTPageGetMeta(Page page)
{
    return reinterpret_cast<BTMetaPage>(page + SizeOfPageHeaderData);
}
static inline BTPageOpaque BTPageGetOpaque(Page page)
{
    return reinterpret_cast<BTPageOpaque>(PageGetSpecialPointer(page));
}

/*
 * The largest index tuple a page accepts: a third of the page after the
 * header with three line pointers and the special area, so three always fit.
 */
#define BTMaxItemSize(page)                                                                                    \
    MAXALIGN_DOWN((PageGetPageSize(page) - MAXALIGN(SizeOfPageHeaderData + 3 * sizeof(ItemIdData)) -          \
                   MAXALIGN(sizeof(BtreePageSpecial))) /                                                      \
                  3)

/* No page (block 0 is the meta page, never a sibling or a root). */
#define P_NONE 0

static inline bool P_LEFTMOST(const BtreePageSpecial *o) { return o->btpo_prev == P_NONE; }
static inline bool P_RIGHTMOST(const BtreePageSpecial *o) { return o->btpo_next == P_NONE; }
static inline bool P_ISLEAF(const BtreePageSpecial *o) { return (o->btpo_flags & BTP_LEAF) != 0; }
static inline bool P_ISROOT(const BtreePageSpecial *o) { return (o->btpo_flags & BTP_ROOT) != 0; }
static inline bool P_ISDELETED(const BtreePageSpecial *o) { return (o->btpo_flags & BTP_DELETED) != 0; }
static inline bool P_ISHALFDEAD(const BtreePageSpecial *o) { return (o->btpo_flags & BTP_HALF_DEAD) != 0; }
/* Searches step right over deleted and half-dead pages. */
static inline bool P_IGNORE(const BtreePageSpecial *o) { return (o->btpo_flags & (BTP_DELETED | BTP_HALF_DEAD)) != 0; }
static inline bool P_HAS_GARBAGE(const BtreePageSpecial *o) { return (o->btpo_flags & BTP_HAS_GARBAGE) != 0; }

/*
 * Every page but the rightmost of its level holds its high key as item 1;
 * data items start after it, or at item 1 on the rightmost page.
 */
#define P_HIKEY ((OffsetNumber) 1)
#define P_FIRSTKEY ((OffsetNumber) 2)
static inline OffsetNumber P_FIRSTDATAKEY(const BtreePageSpecial *o) { return P_RIGHTMOST(o) ? P_HIKEY : P_FIRSTKEY; }

/* Page lock modes, those of LockBuffer. */
#define BT_READ CONTENT_SHARE
#define BT_WRITE CONTENT_EXCLUSIVE

/*
 * Page services (nbtpage.cpp). Buffers returned are pinned and locked in the
 * mode asked; the caller gives them back with _bt_relbuf.
 */
/* Formats page as a meta page naming rootbknum at level as root and fast root. */
void _bt_initmetapage(Page page, BlockNumber rootbknum, uint32 level);
/* PageInit with the B-tree special area. */
void _bt_pageinit(Page page, Size size);
/*
 * The root read-locked; InvalidBuffer for an index without a root and BT_READ.
 * With BT_WRITE the first root is created. Fills rel->rd_amcache.
 */
Buffer _bt_getroot(Relation rel, int access);
/* The true root read-locked (it may have split by then), or InvalidBuffer; drops rd_amcache. */
Buffer _bt_gettrueroot(Relation rel);
/* Sanity check of a page just read: ERROR XX002 for an all-zero or malformed page. */
void _bt_checkpage(Relation rel, Buffer buf);
/*
 * blkno read, locked and checked; for P_NEW a fresh, write-locked, initialised
 * page (recycled from the free-space map or appended) whose special area the
 * caller fills. The caller holds no other buffer lock of rel for P_NEW.
 */
Buffer _bt_getbuf(Relation rel, BlockNumber blkno, int access);
/* Unlocks obuf (if valid), swaps its pin for blkno, locks and checks it. */
Buffer _bt_relandgetbuf(Relation rel, Buffer obuf, BlockNumber blkno, int access);
/* Unlocks and releases. */
void _bt_relbuf(Relation rel, Buffer buf);
/* Whether no other backend can see rel (temporary, or created in this transaction): no extension lock needed. */
bool _bt_relation_is_local(Relation rel);
/* Whether a free page may be handed out again: all zero, or deleted before RecentGlobalXmin. */
bool _bt_page_recyclable(Page page);

/*
 * WAL records of resource manager 11. The high nibble of the info byte is
 * the record type; every layout is in native byte order.
 */
#define XLOG_BTREE_INSERT_LEAF 0x00
#define XLOG_BTREE_INSERT_UPPER 0x10
#define XLOG_BTREE_INSERT_META 0x20
#define XLOG_BTREE_SPLIT_L 0x30
#define XLOG_BTREE_SPLIT_R 0x40
#define XLOG_BTREE_SPLIT_L_ROOT 0x50
#define XLOG_BTREE_SPLIT_R_ROOT 0x60
#define XLOG_BTREE_DELETE 0x70
#define XLOG_BTREE_DELETE_PAGE 0x80
#define XLOG_BTREE_DELETE_PAGE_META 0x90
#define XLOG_BTREE_NEWROOT 0xA0
#define XLOG_BTREE_DELETE_PAGE_HALF 0xB0
#define XLOG_BTREE_VACUUM 0xC0
#define XLOG_BTREE_REUSE_PAGE 0xD0

/* The meta data as records carry it: BtreeMetaPage after magic and version. */
struct xl_btree_metadata {
    BlockNumber root;
    uint32 level;
    BlockNumber fastroot;
    uint32 fastlevel;
};
static_assert(sizeof(xl_btree_metadata) == 16);

/* The item a record changes: the index's file node and the item's position. */
struct xl_btreetid {
    RelFileNode node;
    ItemPointerData tid;
};
#define SizeOfBtreeTid (offsetof(xl_btreetid, tid) + sizeof(ItemPointerData))
static_assert(SizeOfBtreeTid == 18);

/* insert: the target; insert_upper adds the downlink block, insert_meta that and the meta data. */
struct xl_btree_insert {
    xl_btreetid target;
};
#define SizeOfBtreeInsert SizeOfBtreeTid

/* A split, followed by the pieces the writer attaches (see nbtxlog.cpp). */
struct xl_btree_split {
    RelFileNode node;
    BlockNumber leftsib;   /* the page that was split */
    BlockNumber rightsib;  /* the new page */
    BlockNumber rnext;     /* the right page's right neighbour, P_NONE if none */
    uint32 level;
    OffsetNumber firstright; /* offset on the old page of the first item moved right */
};
#define SizeOfBtreeSplit (offsetof(xl_btree_split, firstright) + sizeof(OffsetNumber))
static_assert(SizeOfBtreeSplit == 30);

/* Removal of dead items by an inserter; the offsets follow. */
struct xl_btree_delete {
    RelFileNode node; /* the index */
    BlockNumber block;
    RelFileNode hnode; /* the table the entries point to */
    int32 nitems;
};
#define SizeOfBtreeDelete (offsetof(xl_btree_delete, nitems) + sizeof(int32))
static_assert(SizeOfBtreeDelete == 32);

/* A deleted page taken for reuse; a standby cancels queries that may still need it. */
struct xl_btree_reuse_page {
    RelFileNode node;
    BlockNumber block;
    TransactionId latestRemovedXid;
};
#define SizeOfBtreeReusePage (sizeof(xl_btree_reuse_page))
static_assert(SizeOfBtreeReusePage == 20);

/* Removal of items by VACUUM; the offsets follow, attached to the leaf. */
struct xl_btree_vacuum {
    RelFileNode node;
    BlockNumber block;
    BlockNumber lastBlockVacuumed;
};
#define SizeOfBtreeVacuum (offsetof(xl_btree_vacuum, lastBlockVacuumed) + sizeof(BlockNumber))
static_assert(SizeOfBtreeVacuum == 20);

/* Page deletion; for 0x90 the meta data follows. */
struct xl_btree_delete_page {
    xl_btreetid target;  /* the parent and the offset of the dead page's downlink */
    BlockNumber deadblk;
    BlockNumber leftblk; /* P_NONE if none */
    BlockNumber rightblk;
    TransactionId btpo_xact; /* the value stored in the dead page */
};
#define SizeOfBtreeDeletePage (offsetof(xl_btree_delete_page, btpo_xact) + sizeof(TransactionId))
static_assert(offsetof(xl_btree_delete_page, deadblk) == 20 && SizeOfBtreeDeletePage == 36);

/* A first root, or a new root over a split; for the latter the root's item area follows. */
struct xl_btree_newroot {
    RelFileNode node;
    BlockNumber rootblk;
    uint32 level;
};
#define SizeOfBtreeNewroot (offsetof(xl_btree_newroot, level) + sizeof(uint32))
static_assert(SizeOfBtreeNewroot == 20);

struct XLogRecordHeader;
/* Replay of one Btree record, given the position past its end (start-up process only). */
void btree_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a Btree record to buf. */
void btree_desc(StringInfo buf, uint8 xl_info, char *rec);
/* Called once before replay begins and once after it ends, to finish what a crash left half done. */
void btree_xlog_startup();
void btree_xlog_cleanup();
/* False while replay holds half-done multi-record state (no restartpoint then). */
bool btree_safe_restartpoint();

/* The incomplete splits and deletions replay remembers until their completing record. */
void log_incomplete_split(RelFileNode node, BlockNumber leftblk, BlockNumber rightblk, bool is_root);
void forget_matching_split(RelFileNode node, BlockNumber downlink, bool is_root);
void log_incomplete_deletion(RelFileNode node, BlockNumber delblk);
void forget_matching_deletion(RelFileNode node, BlockNumber delblk);
/* Re-enters a logged item area (highest item number first) into an initialised page; PANIC on refusal. */
void _bt_restore_page(Page page, char *from, int len);
/* Rewrites block 0 of node from scratch with the given meta data, stamped with lsn. */
void _bt_restore_meta(RelFileNode rnode, XLogRecPtr lsn, BlockNumber root, uint32 level, BlockNumber fastroot,
                      uint32 fastlevel);

/*
 * Search, scan keys and insertion (nbtsearch.cpp, nbtutils.cpp, nbtinsert.cpp).
 */
#include "access/genam.h"
#include "access/relscan.h"
#include "access/skey.h"
#include "nodes/nodes.h"

/* Strategy numbers of B-tree operator families, and support procedure 1 (the three-way comparison). */
#define BTLessStrategyNumber 1
#define BTLessEqualStrategyNumber 2
#define BTEqualStrategyNumber 3
#define BTGreaterEqualStrategyNumber 4
#define BTGreaterStrategyNumber 5
#define BTMaxStrategyNumber 5
#define BTORDER_PROC 1
#define BTSORTSUPPORT_PROC 2 /* optional: installs a comparator in a SortSupport */
#define BTCommuteStrategyNumber(s) (BTMaxStrategyNumber + 1 - (s))

/* Scan-key flag bits the B-tree adds above those of skey.h. */
#define SK_BT_REQFWD 0x00010000   /* failing this key ends a forward scan */
#define SK_BT_REQBKWD 0x00020000  /* failing this key ends a backward scan */
#define SK_BT_INDOPTION_SHIFT 24  /* the index column's INDOPTION_* bits are kept here */
#define SK_BT_DESC (INDOPTION_DESC << SK_BT_INDOPTION_SHIFT)
#define SK_BT_NULLS_FIRST (INDOPTION_NULLS_FIRST << SK_BT_INDOPTION_SHIFT)

/* The most index entries a page can hold: (8192 - 24) / (16 + 4). */
#define MaxIndexTuplesPerPage 408

/* One internal level passed on the way down; the first entry is the lowest level. */
struct BTreeStackData {
    BlockNumber bts_blkno;     /* the internal page on which the downlink was chosen */
    OffsetNumber bts_offset;   /* its line pointer there */
    IndexTupleData bts_btentry; /* the downlink's header: the child is its block */
    BTreeStackData *bts_parent; /* next level up, null at the root's level */
};
using BTreeStack = BTreeStackData *;

/* One matching entry of the page a scan stands on. */
struct BTreeScanItem {
    ItemPointerData heapTid;
    OffsetNumber indexOffset;  /* its line pointer on the page */
    uint16 tupleOffset;        /* its copy in the tuple workspace */
};

/* A scan position on one leaf page, pinned (not locked) while valid. */
struct BTreeScanPos {
    Buffer buffer;             /* InvalidBuffer: no position */
    BlockNumber next_page;     /* the page's right link when it was read */
    bool more_left;
    bool more_right;
    int32 next_tuple_offset;   /* first free byte of the tuple workspace */
    int32 first_item;
    int32 last_item;
    int32 item_index;          /* the entry last returned */
    BTreeScanItem items[MaxIndexTuplesPerPage];
};
static inline bool BTScanPosIsValid(const BTreeScanPos &pos) { return BufferIsValid(pos.buffer); }

/* One equality array key the scan steps through. */
struct BTreeArrayKey {
    int scan_key;              /* position of the key in array_key_copy */
    int cur_elem;
    int num_elems;
    Datum *elem_values;
};

/* The B-tree's private scan state (the scan handle's am_state). */
struct BTreeScanState {
    bool keys_satisfiable;     /* false when the keys were found contradictory */
    int prep_key_count;
    ScanKey prep_keys;
    ScanKey array_key_copy;    /* the keys with array arguments replaced, or null */
    int array_key_count;       /* -1: some array key can never match */
    BTreeArrayKey *array_keys;
    MemoryContext array_context;
    int *killed_items;         /* indexes into current_pos.items */
    int killed_count;
    char *current_tuples;      /* index-only scans: copies of the current page's matches */
    char *marked_tuples;
    int mark_item_index;       /* a mark on the current page, or -1 */
    BTreeScanPos current_pos;
    BTreeScanPos marked_pos;
};
using BTScanOpaque = BTreeScanState *;

/*
 * Descent and scans (nbtsearch.cpp). Buffers are pinned and locked as each
 * routine says; the stack is in CurrentMemoryContext.
 */
/*
 * The leaf for the key in *bufP and the path to it. The leaf is pinned and
 * share-locked, or with access BT_WRITE locked exclusively (right-moves
 * past splits done under that lock); InvalidBuffer for an empty index read.
 */
BTreeStack _bt_search(Relation rel, int keysz, ScanKey scankey, bool nextkey, Buffer *bufP, int access);
/*
 * The heap positions of the live entries equal to the insertion key on
 * every column (null in none), in index order, each handed to visit with no
 * index page locked until visit returns true; true then, false when none
 * was accepted. What a forward equality scan returns, without a scan; the
 * entries visit reports dead to every transaction (*all_dead) are marked
 * dead as a scan marks them.
 */
using BTreeProbeVisit = bool (*)(ItemPointer tid, bool *all_dead, void *arg);
bool _bt_probe_equal(Relation rel, ScanKey scankey, Snapshot snapshot, BTreeProbeVisit visit, void *arg);
/* Steps right past concurrent splits; buf is locked in access mode, and so is the result. */
Buffer _bt_moveright(Relation rel, Buffer buf, int keysz, ScanKey scankey, bool nextkey, int access);
/* Binary search of the locked page. */
OffsetNumber _bt_binsrch(Relation rel, Buffer buf, int keysz, ScanKey scankey, bool nextkey);
/* The order procedure of key's column applied to (entry, key's argument), neither null. */
int32 _bt_order_proc(ScanKey key, Datum entry);
/* <0, 0, >0 as the insertion key sorts before, equal to or after the entry at offnum. */
int32 _bt_compare(Relation rel, int keysz, ScanKey scankey, Page page, OffsetNumber offnum);
/* Positions the scan on its first match and sets its heap tuple; false when none. */
bool _bt_first(IndexScanDesc scan, ScanDirectionKind dir);
/* The next match in dir; false when none. */
bool _bt_next(IndexScanDesc scan, ScanDirectionKind dir);
/* The leftmost or rightmost page of level, share-locked; InvalidBuffer for an empty index. */
Buffer _bt_get_endpoint(Relation rel, uint32 level, bool rightmost);
void _bt_freestack(BTreeStack stack);

/* Scan keys (nbtutils.cpp). */
/* An insertion scan key built from itup's values, in CurrentMemoryContext. */
ScanKey _bt_mkscankey(Relation rel, IndexTuple itup);
/* The same key in storage of the caller's (INDEX_MAX_KEYS entries do for any index): nothing to free. */
void _bt_fill_insertion_key(Relation rel, IndexTuple itup, ScanKey skey);
/* The same without values, for comparing two index tuples. */
ScanKey _bt_mkscankey_nodata(Relation rel);
void _bt_freeskey(ScanKey skey);
/* After rescan: expands the scan's array keys. */
void _bt_preprocess_array_keys(IndexScanDesc scan);
void _bt_start_array_keys(IndexScanDesc scan, ScanDirectionKind dir);
/* Steps to the next combination of array elements; false when all are done. */
bool _bt_advance_array_keys(IndexScanDesc scan, ScanDirectionKind dir);
/* Fills prep_keys and keys_satisfiable from the scan's keys. */
void _bt_preprocess_keys(IndexScanDesc scan);
/* The entry at offnum when it matches, else null; *continuescan false when no later entry in dir can. */
IndexTuple _bt_checkkeys(IndexScanDesc scan, Page page, OffsetNumber offnum, ScanDirectionKind dir,
                         bool *continuescan);
/* Marks the entries the executor reported dead; haveLock: the current page is already locked. */
void _bt_killitems(IndexScanDesc scan, bool haveLock);
/* Marks dead the entries items[killed[0..count)] of the locked leaf buf, found again by heap position. */
void _bt_kill_entries(Buffer buf, const BTreeScanItem *items, const int *killed, int count);

/* Insertion (nbtinsert.cpp). */
/* Inserts itup (its heap tid set); true when the entry is known to have no live duplicate. */
bool _bt_doinsert(Relation rel, IndexTuple itup, UniqueCheckMode checkUnique, Relation heapRel);
/* Equal keys whose heap fetch the unique check skipped: the row the entry's new version replaced. */
extern uint64 BtUniqueReplacedSkips;
/*
 * Whether the unique check skips that row's heap fetch at all; tests turn it
 * off to compare with the plain check. Always on in the server.
 */
extern bool bt_unique_skips_replaced;
/* Inserts on a remembered leaf that found their offset near the previous insert's, without a binary search. */
extern uint64 BtLeafHintHits;
/* Of those, inserts whose offset had an entry on the page, so that no high key comparison was needed. */
extern uint64 BtLeafHighKeySkips;
/*
 * Whether an insert goes straight to the leaf remembered from the index's
 * last one (and looks for its place near that insert's entry); off, every
 * insert descends and searches its leaf. Tests turn it off to compare the
 * two. Always on in the server.
 */
extern bool bt_insert_remembers_leaf;
/*
 * Inserts the downlink to rbuf (the right half of a split of buf) into the
 * parent level, or a new root; releases both buffers. stack null: find the parent
 * level from its leftmost page.
 */
void _bt_insert_parent(Relation rel, Buffer buf, Buffer rbuf, BTreeStack stack, bool is_root, bool is_only);
/* The parent page holding stack's downlink, locked in access mode (stack updated), or InvalidBuffer. */
Buffer _bt_getstackbuf(Relation rel, BTreeStack stack, int access);

/* The cycle id of a VACUUM running on the index, 0 when none (recorded in split pages). */
uint16 _bt_vacuum_cycleid(Relation rel);
/* Removes nitems (>= 1) items of the write-locked leaf for an inserter, with a delete record. */
void _bt_delitems_delete(Relation rel, Buffer buf, OffsetNumber *itemnos, int nitems, Relation heapRel);

/*
 * Sorted build (nbtsort.cpp). A spool collects index tuples for a build; the
 * build writes the index's pages directly, bypassing the buffer pool.
 */
struct BTSpool;
/* A spool in CurrentMemoryContext; a dead-tuple spool never enforces uniqueness. */
BTSpool *_bt_spoolinit(Relation index, bool isunique, bool isdead);
void _bt_spooldestroy(BTSpool *btspool);
/* Adds a copy of itup. */
void _bt_spool(IndexTuple itup, BTSpool *btspool);
/* Sorts both spools and writes the whole index, meta page last (a small logged one through the buffer pool); the index must be empty. */
void _bt_leafbuild(BTSpool *btspool, BTSpool *spool2);
/* A logged sorted build of at most this many pages goes through the buffer pool; 0 writes every build directly. */
extern int btree_buffered_build_pages;
/*
 * Order of two index tuples under an argument-less insertion key (one entry
 * per column): nulls equal each other and sort last unless the column says
 * nulls first; descending columns reverse the procedure's result. *hasnull,
 * when given, tells whether a key column of either tuple was null.
 */
int _bt_tuplecompare(Relation index, ScanKey keys, IndexTuple a, IndexTuple b, bool *hasnull);

/*
 * Vacuum cycle ids (nbtutils.cpp): while a VACUUM runs on an index, page
 * splits stamp both halves with its id, so that the VACUUM can find entries
 * moved behind its scan. 0 means none; ids above MAX_BT_CYCLE_ID are never used.
 */
using BTCycleId = uint16;
#define MAX_BT_CYCLE_ID 0xFF7F
/* Registers a VACUUM of rel: ERROR when one is running already or the table is full. */
BTCycleId _bt_start_vacuum(Relation rel);
/* Ends rel's entry; a missing entry is no error. */
void _bt_end_vacuum(Relation rel);
/* _bt_end_vacuum as an exit callback; arg is the Relation. */
void _bt_end_vacuum_callback(int code, Datum arg);

/*
 * Item removal and page deletion (nbtpage.cpp). The leaf buffer is pinned
 * and exclusively locked (a cleanup lock for VACUUM); it stays so.
 */
/* Removes items for VACUUM (nitems may be 0), clearing the cycle id and has-garbage flag; logs it. */
void _bt_delitems_vacuum(Relation rel, Buffer buf, OffsetNumber *itemnos, int nitems, BlockNumber lastBlockVacuumed);
/*
 * Deletes the empty page in buf (read-locked at least; always released) and
 * whatever parents that leaves empty; the number of pages deleted, 0 when
 * the page may not be deleted now. stack: the descent to the page's parent, or null.
 */
int _bt_pagedel(Relation rel, Buffer buf, BTreeStack stack);
