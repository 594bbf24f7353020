/*
 * The heap's WAL records (resource managers Heap and Heap2): their bodies
 * byte by byte, and the writers that callers outside heapam.cpp use. The
 * bodies are part of the on-disk log format; every offset is asserted.
 */
#pragma once

#include "c.h"

#include "access/htup.h"
#include "access/rmgr.h"
#include "access/xlog.h"
#include "storage/bufmgr.h"
#include "storage/itemptr.h"
#include "storage/relfilenode.h"

#include <cstddef>
#include <cstring>

/* Heap operations (info & XLOG_HEAP_OPMASK). */
inline constexpr uint8 XLOG_HEAP_INSERT = 0x00;
inline constexpr uint8 XLOG_HEAP_DELETE = 0x10;
inline constexpr uint8 XLOG_HEAP_UPDATE = 0x20;
/* 0x30 is unused */
inline constexpr uint8 XLOG_HEAP_HOT_UPDATE = 0x40;
inline constexpr uint8 XLOG_HEAP_NEWPAGE = 0x50;
inline constexpr uint8 XLOG_HEAP_LOCK = 0x60;
inline constexpr uint8 XLOG_HEAP_INPLACE = 0x70;
inline constexpr uint8 XLOG_HEAP_OPMASK = 0x70;
/* The page was empty before and is rebuilt from the record alone. */
inline constexpr uint8 XLOG_HEAP_INIT_PAGE = 0x80;

/* Heap2 operations. */
inline constexpr uint8 XLOG_HEAP2_FREEZE = 0x00;
inline constexpr uint8 XLOG_HEAP2_CLEAN = 0x10;
/* 0x20 is unused */
inline constexpr uint8 XLOG_HEAP2_CLEANUP_INFO = 0x30;
inline constexpr uint8 XLOG_HEAP2_VISIBLE = 0x40;
inline constexpr uint8 XLOG_HEAP2_MULTI_INSERT = 0x50;

/* A tuple named by relation file and position: 18 bytes. */
struct xl_heaptid {
    RelFileNode node;
    ItemPointerData tid;
};
#define SizeOfHeapTid (offsetof(xl_heaptid, tid) + sizeof(ItemPointerData))
static_assert(SizeOfHeapTid == 18);

/* The logged part of a new tuple's fixed header. */
struct xl_heap_header {
    uint16 t_infomask2;
    uint16 t_infomask;
    uint8 t_hoff;
};
#define SizeOfHeapHeader (offsetof(xl_heap_header, t_hoff) + sizeof(uint8))
static_assert(SizeOfHeapHeader == 5);

struct xl_heap_insert {
    xl_heaptid target;
    bool all_visible_cleared;
};
#define SizeOfHeapInsert (offsetof(xl_heap_insert, all_visible_cleared) + sizeof(bool))
static_assert(offsetof(xl_heap_insert, all_visible_cleared) == 20 && SizeOfHeapInsert == 21);

struct xl_heap_delete {
    xl_heaptid target;
    bool all_visible_cleared;
};
#define SizeOfHeapDelete (offsetof(xl_heap_delete, all_visible_cleared) + sizeof(bool))
static_assert(SizeOfHeapDelete == 21);

/* update and hot_update; the new tuple's header piece and bytes follow. */
struct xl_heap_update {
    xl_heaptid target;
    ItemPointerData newtid;
    bool all_visible_cleared;
    bool new_all_visible_cleared;
};
#define SizeOfHeapUpdate (offsetof(xl_heap_update, new_all_visible_cleared) + sizeof(bool))
static_assert(offsetof(xl_heap_update, newtid) == 20 && offsetof(xl_heap_update, all_visible_cleared) == 26 &&
              SizeOfHeapUpdate == 28);

/* A whole page; its 8192 bytes follow. */
struct xl_heap_newpage {
    RelFileNode node;
    int32 forknum;
    BlockNumber blkno;
};
#define SizeOfHeapNewpage (offsetof(xl_heap_newpage, blkno) + sizeof(BlockNumber))
static_assert(SizeOfHeapNewpage == 20);

struct xl_heap_lock {
    xl_heaptid target;
    TransactionId locking_xid; /* a transaction or a multixact */
    bool xid_is_mxact;
    bool shared_lock;
};
#define SizeOfHeapLock (offsetof(xl_heap_lock, shared_lock) + sizeof(bool))
static_assert(offsetof(xl_heap_lock, locking_xid) == 20 && offsetof(xl_heap_lock, xid_is_mxact) == 24 &&
              SizeOfHeapLock == 26);

/* The tuple's new data bytes (from t_hoff on) follow. */
struct xl_heap_inplace {
    xl_heaptid target;
};
#define SizeOfHeapInplace SizeOfHeapTid

/* The frozen tuples' line-pointer numbers follow. */
struct xl_heap_freeze {
    RelFileNode node;
    BlockNumber block;
    TransactionId cutoff_xid;
};
#define SizeOfHeapFreeze (offsetof(xl_heap_freeze, cutoff_xid) + sizeof(TransactionId))
static_assert(SizeOfHeapFreeze == 20);

/* The (from, to) redirections, the dead and then the unused line-pointer numbers follow. */
struct xl_heap_clean {
    RelFileNode node;
    BlockNumber block;
    TransactionId latestRemovedXid;
    uint16 nredirected;
    uint16 ndead;
};
#define SizeOfHeapClean (offsetof(xl_heap_clean, ndead) + sizeof(uint16))
static_assert(SizeOfHeapClean == 24);

struct xl_heap_cleanup_info {
    RelFileNode node;
    TransactionId latestRemovedXid;
};
#define SizeOfHeapCleanupInfo (sizeof(xl_heap_cleanup_info))
static_assert(SizeOfHeapCleanupInfo == 16);

struct xl_heap_visible {
    RelFileNode node;
    BlockNumber block;
    TransactionId cutoff_xid;
};
#define SizeOfHeapVisible (offsetof(xl_heap_visible, cutoff_xid) + sizeof(TransactionId))
static_assert(SizeOfHeapVisible == 20);

/* Unless the init flag is set, ntuples line-pointer numbers follow; then the tuples. */
struct xl_heap_multi_insert {
    RelFileNode node;
    BlockNumber blkno;
    bool all_visible_cleared;
    uint16 ntuples;
    OffsetNumber offsets[1];
};
#define SizeOfHeapMultiInsert offsetof(xl_heap_multi_insert, offsets)
static_assert(offsetof(xl_heap_multi_insert, all_visible_cleared) == 16 &&
              offsetof(xl_heap_multi_insert, ntuples) == 18 && SizeOfHeapMultiInsert == 20);

/* Each multi-inserted tuple, at an even offset, followed by datalen tuple bytes. */
struct xl_multi_insert_tuple {
    uint16 datalen;
    uint16 t_infomask2;
    uint16 t_infomask;
    uint8 t_hoff;
};
#define SizeOfMultiInsertTuple (offsetof(xl_multi_insert_tuple, t_hoff) + sizeof(uint8))
static_assert(SizeOfMultiInsertTuple == 7);

struct XLogRecordHeader;

/* Replay and description entry points of the resource-manager table. */
void heap_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void heap_desc(StringInfo buf, uint8 xl_info, char *rec);
void heap2_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void heap2_desc(StringInfo buf, uint8 xl_info, char *rec);

/*
 * Writers. All but log_newpage run inside the caller's critical section with
 * the named buffers pinned and exclusively locked; each returns the record's
 * end, which the caller stamps on the changed pages with ThisTimeLineID.
 */
XLogRecPtr log_heap_cleanup_info(RelFileNode rnode, TransactionId latestRemovedXid);
XLogRecPtr log_heap_clean(Relation reln, Buffer buffer, OffsetNumber *redirected, int nredirected,
                          OffsetNumber *nowdead, int ndead, OffsetNumber *nowunused, int nunused,
                          TransactionId latestRemovedXid);
XLogRecPtr log_heap_freeze(Relation reln, Buffer buffer, TransactionId cutoff_xid, OffsetNumber *offsets,
                           int offcnt);
/* The map buffer is named as a non-standard page; the heap page is neither imaged nor stamped. */
XLogRecPtr log_heap_visible(RelFileNode rnode, BlockNumber block, Buffer vm_buffer, TransactionId cutoff_xid);
XLogRecPtr log_heap_update(Relation reln, Buffer oldbuf, ItemPointerData from, Buffer newbuf, HeapTuple newtup,
                           bool all_visible_cleared, bool new_all_visible_cleared);
/* Opens its own critical section; stamps the page unless it is new. */
XLogRecPtr log_newpage(RelFileNode *rnode, ForkNumber forkNum, BlockNumber blkno, Page page);

/* Raises *latestRemovedXid for a tuple being removed. */
void HeapTupleHeaderAdvanceLatestRemovedXid(HeapTupleHeader tuple, TransactionId *latestRemovedXid);

/*
 * A record body (or a scalar inside one) copied out of the log. Only the
 * logged size is read: a record struct's trailing padding is not in the log,
 * and reading it would run past the end of the record.
 */
template <typename T> T heap_record_read(const char *p, size_t logged = sizeof(T))
{
    T v{};
    memcpy(&v, p, logged);
    return v;
}
