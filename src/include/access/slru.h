/*
 * The shared page cache of the small logs (commit log, subtransaction log,
 * multixacts, notifications, serializable history): 8192-byte pages kept in
 * 32-page segment files under one directory per user, cached in a fixed set
 * of shared slots with a control lock and one I/O lock per slot.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "storage/lwlock.h"

/* Pages per segment file; a segment file holds 262144 bytes. */
inline constexpr int SLRU_PAGES_PER_SEGMENT = 32;
/* Descriptors one flush keeps open, each fsynced once. */
inline constexpr int MAX_FLUSH_BUFFERS = 16;

enum SlruSlotState : int32 {
    SlotEmpty = 0,   /* holds nothing */
    SlotReading = 1, /* read in progress */
    SlotValid = 2,
    SlotWriting = 3, /* write in progress (or written, its fsync pending) */
};

/* The shared part of one cache instance; the arrays follow it in the same allocation. */
struct SlruSharedState {
    LWLockId cacheLock;
    int32 slotCount;
    char **slotPages;
    SlruSlotState *slotState;
    bool *slotDirty;
    int32 *slotPageNo;
    int32 *slotLastUse;
    LWLockId *slotIoLock;
    /* slotCount x lsnGroupCount positions; null when lsnGroupCount is 0. */
    XLogRecPtr *slotGroupLsn;
    int32 lsnGroupCount;
    int32 useClock;
    /* The page most recently zeroed: never evicted, never truncated away. */
    int32 newestPage;
};

/* The per-process handle of one instance (a static record of each user). */
struct SlruCache {
    SlruSharedState *state;
    /* False: written segments are never fsynced (the subtransaction log). */
    bool syncOnWrite;
    /* True when page a is older than page b in the user's wrapping order. */
    bool (*pageOlder)(int a, int b);
    char directory[64];
};

/* The cause of the last failed physical operation of this process. */
enum SlruFailure : int32 {
    SlruOpenFailed = 0,
    SlruSeekFailed = 1,
    SlruReadFailed = 2,
    SlruWriteFailed = 3,
    SlruFsyncFailed = 4,
    SlruCloseFailed = 5,
};

/* Called by SlruScanDirectory for each segment file; true stops the scan. */
using SlruScanCallback = bool (*)(SlruCache *cache, const char *filename, int segpage, void *data);

/* Bytes of shared memory of an instance with slots page slots and lsnGroups LSN groups per page. */
Size SimpleLruShmemSize(int slots, int lsnGroups);
/*
 * Creates (supervisor, single-user) or attaches (children) the shared state
 * named name and fills the handle; the caller sets pageOlder afterwards.
 */
void SimpleLruInit(SlruCache *cache, const char *name, int slots, int lsnGroups, LWLockId cacheLock,
                   const char *directory);

/*
 * The following need the cache lock held exclusive; they may release and
 * re-take it, and return with it held exclusive.
 */
/* A slot holding page as a new all-zero dirty page, which becomes newestPage. */
int SimpleLruZeroPage(SlruCache *cache, int page);
/*
 * A slot with page valid in memory. writeOk: a slot under write may be
 * returned. xid only names the transaction in error reports.
 */
int SimpleLruReadPage(SlruCache *cache, int page, bool writeOk, TransactionId xid);
/* Writes the slot if it is dirty. */
void SimpleLruWritePage(SlruCache *cache, int slot);

/*
 * Called without the cache lock: returns a slot with page valid, with the
 * lock held shared when the page was cached, exclusive when it was read.
 */
int SimpleLruReadPage_ReadOnly(SlruCache *cache, int page, TransactionId xid);
/*
 * Called without the cache lock. Writes every dirty page and fsyncs the
 * written segments; a page stays dirty until its segment's fsync succeeded.
 */
void SimpleLruFlush(SlruCache *cache, bool checkpoint);
/* Called without the cache lock: removes the segment files wholly before cutoffPage's segment. */
void SimpleLruTruncate(SlruCache *cache, int cutoffPage);
/* Called without the cache lock: runs callback over the segment files; the first true result. */
bool SlruScanDirectory(SlruCache *cache, SlruScanCallback callback, void *data);

/* Scan callbacks. data points to an int cutoff page. */
bool SlruScanDirCbReportPresence(SlruCache *cache, const char *filename, int segpage, void *data);
bool SlruScanDirCbDeleteCutoff(SlruCache *cache, const char *filename, int segpage, void *data);
bool SlruScanDirCbDeleteAll(SlruCache *cache, const char *filename, int segpage, void *data);
