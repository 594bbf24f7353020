/*
 * The shared page cache of the small logs: slots in shared memory, read on
 * demand, evicted by approximate least-recent use, written back (after the
 * WAL they depend on) and flushed at checkpoints.
 *
 * A page written during a flush stays in the write-in-progress state, its
 * I/O lock held, until the fsync of its segment has finished: it is never
 * seen as clean before it is durable, and when the fsync fails it becomes
 * dirty again so that the next flush writes and syncs it once more.
 */
#include "corvex.h"

#include "access/slru.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "storage/shmem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

/* What one flush keeps open, and the slots whose write waits for those files' fsync. */
struct SlruFlushFiles {
    // Only the first fileCount entries of fds and segments are in use; the two arrays run in
    // parallel, so fds[i] is the open descriptor of segment segments[i].
    int32 fileCount = 0;
    int32 fds[MAX_FLUSH_BUFFERS];
    int32 segments[MAX_FLUSH_BUFFERS];
    struct Pending {
        int slot;
        int file; /* index into fds */
    };
    // The flush still holds the I/O lock of each slot listed here, and the slot stays in
    // SlotWriting until finish_pending_writes ends it.
    std::vector<Pending> pending;
    /* A sync or close failed: the last one is reported when the flush ends. */
    bool failed = false;
    // The first page of the segment that failed, which is enough for SlruReportIOError to rebuild
    // the file name.
    int failedPage = 0;
    SlruFailure failedCause = SlruFsyncFailed;
    int failedErrno = 0;
};

// Cause and errno of the last failed operation, kept apart from errno itself because the cleanup
// between the failure and the report makes calls that can overwrite it.
SlruFailure slru_errcause;
int slru_errno;

constexpr int SEGMENT_NAME_LEN = 4;

// Segment numbers become at least four upper-case hex digits: segment 26 is the file "001A".
// SlruScanDirectory relies on this form to recognise segment files.
void slru_file_path(const SlruCache *cache, int segno, char *path, size_t len)
{
    snprintf(path, len, "%s/%04X", cache->directory, (unsigned) segno);
}

int page_segment(int page)
{
    return page / SLRU_PAGES_PER_SEGMENT;
}

// Byte position within the segment file, not within the whole log: page 2 * SLRU_PAGES_PER_SEGMENT
// + 3 lies in segment 2 at offset 3 * BLCKSZ.
off_t page_offset(int page)
{
    return off_t(page % SLRU_PAGES_PER_SEGMENT) * BLCKSZ;
}

// Call this straight after the failing operation, before a close() or any other call can change
// errno.
void fail_with(SlruFailure cause)
{
    slru_errcause = cause;
    slru_errno = errno;
}

// A failed close counts as a failed read or write of the page, so the callers pass this result on
// as their own.
bool close_segment(int fd)
{
    if (close(fd) != 0) {
        fail_with(SlruCloseFailed);
        return false;
    }
    return true;
}

// The clock moves only when the slot is not already the latest one used, so repeated hits on one
// page do not age the others. With the clock at 7 and a slot stamped 5, both become 8; a second
// hit changes nothing.
void SlruRecentlyUsed(SlruSharedState *shared, int slot)
{
    if (shared->slotLastUse[slot] != shared->useClock)
        shared->slotLastUse[slot] = ++shared->useClock;
}

// Forgets the LSNs of the slot's previous page; left in place, they would make a later write of
// the new page flush WAL it does not depend on. The array is flat: with 4 groups, slot 2 owns
// entries 8 to 11.
void zero_group_lsns(SlruSharedState *shared, int slot)
{
    if (shared->lsnGroupCount > 0)
        memset(&shared->slotGroupLsn[slot * shared->lsnGroupCount], 0,
               sizeof(XLogRecPtr) * size_t(shared->lsnGroupCount));
}

/* Raises the report of the last failed physical operation. */
[[noreturn]] void SlruReportIOError(SlruCache *cache, int page, TransactionId xid)
{
    char path[MAXQXPATH];
    slru_file_path(cache, page_segment(page), path, sizeof(path));
    auto offset = unsigned(page_offset(page));
    // The %m in the messages below formats errno, so the saved value has to be put back first.
    errno = slru_errno;
    switch (slru_errcause) {
        case SlruOpenFailed:
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not access status of transaction %u", xid),
                            errdetail("Could not open file \"%s\": %m.", path)));
            break;
        case SlruSeekFailed:
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not access status of transaction %u", xid),
                            errdetail("Could not seek in file \"%s\" to offset %u: %m.", path, offset)));
            break;
        case SlruReadFailed:
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not access status of transaction %u", xid),
                            errdetail("Could not read from file \"%s\" at offset %u: %m.", path, offset)));
            break;
        case SlruWriteFailed:
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not access status of transaction %u", xid),
                            errdetail("Could not write to file \"%s\" at offset %u: %m.", path, offset)));
            break;
        case SlruFsyncFailed:
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not access status of transaction %u", xid),
                            errdetail("Could not fsync file \"%s\": %m.", path)));
            break;
        case SlruCloseFailed:
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not access status of transaction %u", xid),
                            errdetail("Could not close file \"%s\": %m.", path)));
            break;
    }
    // Reached only when the cause matches no case above, since ereport at ERROR does not return.
    elog(ERROR, "unrecognized SimpleLru error cause: %d", int(slru_errcause));
    qx_unreachable();
}

// Runs without the control lock; the caller has marked the slot SlotReading and holds its I/O
// lock, which keeps others off the buffer. Failure is returned rather than raised, so that the
// caller can first reset the slot.
bool SlruPhysicalReadPage(SlruCache *cache, int page, int slot)
{
    SlruSharedState *shared = cache->state;
    char path[MAXQXPATH];
    slru_file_path(cache, page_segment(page), path, sizeof(path));
    off_t offset = page_offset(page);

    int fd = BasicOpenFile(path, O_RDWR, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // During recovery, replay can touch a page whose segment a later truncation had already
        // removed before the crash. A missing file then reads as zeroes; any other open error, or
        // a missing file in normal running, is a failure.
        if (errno != ENOENT || !InRecovery) {
            fail_with(SlruOpenFailed);
            return false;
        }
        ereport(LOG, (errmsg("file \"%s\" doesn't exist, reading as zeroes", path)));
        memset(shared->slotPages[slot], 0, BLCKSZ);
        return true;
    }
    if (lseek(fd, offset, SEEK_SET) < 0) {
        fail_with(SlruSeekFailed);
        close(fd);
        return false;
    }
    // A short read returns fewer bytes without setting errno, so clearing it keeps a stale error
    // number out of the report.
    errno = 0;
    if (FileFaultInjected(FileFaultOp::Read, path) || read(fd, shared->slotPages[slot], BLCKSZ) != BLCKSZ) {
        fail_with(SlruReadFailed);
        // The cause is recorded before this close, which may itself change errno.
        close(fd);
        return false;
    }
    return close_segment(fd);
}

/*
 * Writes the slot's page. keptOpen tells whether the descriptor went into the
 * flush files, so that the page is durable only after their fsync.
 */
bool SlruPhysicalWritePage(SlruCache *cache, int page, int slot, SlruFlushFiles *fdata, int *keptIn)
{
    SlruSharedState *shared = cache->state;
    int segno = page_segment(page);
    off_t offset = page_offset(page);
    *keptIn = -1;

    // Caches created without LSN groups have no slotGroupLsn array to look at and skip this step.
    if (shared->lsnGroupCount > 0) {
        /* WAL before data: the newest commit record any entry on the page depends on. */
        const XLogRecPtr *lsns = &shared->slotGroupLsn[slot * shared->lsnGroupCount];
        XLogRecPtr max_lsn = lsns[0];
        for (int i = 1; i < shared->lsnGroupCount; i++)
            if (XLByteLT(max_lsn, lsns[i]))
                max_lsn = lsns[i];
        if (!XLogRecPtrIsInvalid(max_lsn)) {
            // By now the slot is in SlotWriting with its dirty flag cleared, and nothing here
            // would restore that if an error escaped from the WAL flush.
            CritSectionGuard crit;
            XLogFlush(max_lsn);
        }
    }

    char path[MAXQXPATH];
    slru_file_path(cache, segno, path, sizeof(path));

    int fd = -1;
    // A flush opens each segment it remembers once, so that several pages of one segment share a
    // descriptor and a single fsync.
    if (fdata != nullptr) {
        for (int i = 0; i < fdata->fileCount; i++)
            if (fdata->segments[i] == segno) {
                fd = fdata->fds[i];
                *keptIn = i;
                break;
            }
    }
    if (fd < 0) {
        // O_CREAT is needed because SimpleLruZeroPage makes new pages in memory only; the first
        // write of a page in a new segment creates its file.
        fd = BasicOpenFile(path, O_RDWR | O_CREAT, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            fail_with(SlruOpenFailed);
            return false;
        }
        // When the arrays are full, keptIn stays -1 and the page is synced and closed below like a
        // write outside a flush, so running out of entries costs speed but not durability.
        if (fdata != nullptr && fdata->fileCount < MAX_FLUSH_BUFFERS) {
            *keptIn = fdata->fileCount;
            fdata->fds[fdata->fileCount] = fd;
            fdata->segments[fdata->fileCount] = segno;
            fdata->fileCount++;
        }
    }

    bool ok = true;
    if (lseek(fd, offset, SEEK_SET) < 0) {
        fail_with(SlruSeekFailed);
        ok = false;
    } else {
        // Cleared so that the check below can tell a short write from one that reported an error.
        errno = 0;
        if (FileFaultInjected(FileFaultOp::Write, path) || write(fd, shared->slotPages[slot], BLCKSZ) != BLCKSZ) {
            /* A short write that set no errno is taken as a full disk. */
            if (errno == 0)
                errno = ENOSPC;
            fail_with(SlruWriteFailed);
            ok = false;
        }
    }
    if (*keptIn >= 0)
        return ok; /* the flush syncs and closes it, or closes it on failure */
    if (!ok) {
        close(fd);
        return false;
    }
    // Reached only for a descriptor that no flush keeps: the page must be durable before the
    // caller marks the slot valid, unless the cache does not sync at all.
    if (cache->syncOnWrite && (FileFaultInjected(FileFaultOp::Sync, path) || qx_fsync(fd) != 0)) {
        fail_with(SlruFsyncFailed);
        close(fd);
        return false;
    }
    return close_segment(fd);
}

/*
 * Ends the writes waiting for the flush files' fsync: each slot becomes valid
 * again, and dirty once more when its file was not synced. Control lock held.
 */
void finish_pending_writes(SlruSharedState *shared, SlruFlushFiles *fdata, const bool *synced)
{
    // A null synced means that no file was synced, so every waiting page becomes dirty. For a
    // synced file the dirty flag is left as it is, not cleared, because the page may have been
    // changed while its write was pending.
    for (const SlruFlushFiles::Pending &p : fdata->pending) {
        Assert(shared->slotState[p.slot] == SlotWriting);
        shared->slotState[p.slot] = SlotValid;
        if (synced == nullptr || !synced[p.file])
            shared->slotDirty[p.slot] = true;
        // Released after the state has changed, so that a waiter which gets this lock and then the
        // control lock finds the write finished.
        LWLockRelease(shared->slotIoLock[p.slot]);
    }
    // Emptied so that a second call during the same flush does not release these locks again.
    fdata->pending.clear();
}

/*
 * Fsyncs (when the cache syncs) and closes every flush file, then ends the
 * writes that waited for them. Called and returns with the control lock held.
 */
void sync_flush_files(SlruCache *cache, SlruFlushFiles *fdata)
{
    SlruSharedState *shared = cache->state;
    bool synced[MAX_FLUSH_BUFFERS] = {};
    // The fsyncs may be slow, so other backends may use the cache meanwhile. The pending slots
    // cannot be evicted or rewritten in that time: they are still in SlotWriting and their I/O
    // locks are held.
    LWLockRelease(shared->cacheLock);
    for (int i = 0; i < fdata->fileCount; i++) {
        char path[MAXQXPATH];
        slru_file_path(cache, fdata->segments[i], path, sizeof(path));
        // Stays true when the cache does not sync on write; the pages then count as finished once
        // written.
        synced[i] = true;
        if (cache->syncOnWrite && (FileFaultInjected(FileFaultOp::Sync, path) || qx_fsync(fdata->fds[i]) != 0)) {
            synced[i] = false;
            fdata->failed = true;
            fdata->failedCause = SlruFsyncFailed;
            fdata->failedErrno = errno;
            // Turned back into a segment by page_segment when the error is reported: segment 3
            // gives page 3 * SLRU_PAGES_PER_SEGMENT, which maps to segment 3 again.
            fdata->failedPage = fdata->segments[i] * SLRU_PAGES_PER_SEGMENT;
        }
        if (close(fdata->fds[i]) != 0) {
            fdata->failed = true;
            fdata->failedCause = SlruCloseFailed;
            fdata->failedErrno = errno;
            fdata->failedPage = fdata->segments[i] * SLRU_PAGES_PER_SEGMENT;
        }
    }
    // Lets the same flush go on collecting files, as SlruInternalWritePage does after calling this
    // halfway through.
    fdata->fileCount = 0;
    LWLockAcquire(shared->cacheLock, LWM_EXCLUSIVE);
    finish_pending_writes(shared, fdata, synced);
}

/* Waits for the slot's reader or writer; repairs the state one that died left. */
void SimpleLruWaitIO(SlruCache *cache, int slot)
{
    SlruSharedState *shared = cache->state;
    // The control lock must be let go first: whoever does the I/O needs it to record the result
    // before releasing the I/O lock. The slot may hold another page by the time this returns, so
    // callers look at it again.
    LWLockRelease(shared->cacheLock);
    LWLockAcquire(shared->slotIoLock[slot], LWM_SHARED);
    LWLockRelease(shared->slotIoLock[slot]);
    LWLockAcquire(shared->cacheLock, LWM_EXCLUSIVE);

    // Still busy after the wait means either that new I/O has begun or that the old one was
    // abandoned by an error. If the I/O lock can be had at once, nobody is working on the slot and
    // its state can be repaired.
    if (shared->slotState[slot] == SlotReading || shared->slotState[slot] == SlotWriting) {
        if (LWLockConditionalAcquire(shared->slotIoLock[slot], LWM_SHARED)) {
            // An abandoned read leaves unknown bytes in the buffer, so the slot is emptied. An
            // abandoned write leaves a good page in memory but an unknown one on disk, so it
            // becomes valid and dirty.
            if (shared->slotState[slot] == SlotReading) {
                shared->slotState[slot] = SlotEmpty;
            } else {
                shared->slotState[slot] = SlotValid;
                shared->slotDirty[slot] = true;
            }
            LWLockRelease(shared->slotIoLock[slot]);
        }
    }
}

// Called and left with the control lock held exclusively, but the lock is dropped during the I/O,
// so callers must recheck what they knew about other slots. A slot that is empty, clean or reused
// meanwhile is left alone without error.
void SlruInternalWritePage(SlruCache *cache, int slot, SlruFlushFiles *fdata)
{
    SlruSharedState *shared = cache->state;
    // Remembered because the slot can be given to another page while the control lock is released.
    int page = shared->slotPageNo[slot];

    while (shared->slotState[slot] == SlotWriting && shared->slotPageNo[slot] == page) {
        /* Never wait for another I/O while holding I/O locks of our own. */
        if (fdata != nullptr && !fdata->pending.empty()) {
            // Two flushes, each holding I/O locks and waiting for the other's, would block each
            // other for good. Finishing our own pending writes first gives up those locks; the
            // loop then looks at the slot afresh.
            sync_flush_files(cache, fdata);
            continue;
        }
        SimpleLruWaitIO(cache, slot);
    }
    if (!shared->slotDirty[slot] || shared->slotState[slot] != SlotValid || shared->slotPageNo[slot] != page)
        return;

    // The state is set while the control lock is still held, so anyone who sees the slot
    // afterwards finds it under write and knows to wait on its I/O lock.
    shared->slotState[slot] = SlotWriting;
    shared->slotDirty[slot] = false; /* a change made during the write dirties it again */
    LWLockAcquire(shared->slotIoLock[slot], LWM_EXCLUSIVE);
    LWLockRelease(shared->cacheLock);

    int keptIn = -1;
    bool ok = SlruPhysicalWritePage(cache, page, slot, fdata, &keptIn);
    // The error raised below abandons the flush, so its descriptors are closed here; that includes
    // the one that just failed, if it was kept.
    if (!ok && fdata != nullptr) {
        for (int i = 0; i < fdata->fileCount; i++)
            close(fdata->fds[i]);
        fdata->fileCount = 0;
    }

    LWLockAcquire(shared->cacheLock, LWM_EXCLUSIVE);
    // The I/O lock stays held on this path; finish_pending_writes releases it later. With keptIn
    // at -1 the page is already synced, or needs no sync, and the write ends here.
    if (ok && keptIn >= 0) {
        /* Durable only after the flush's fsync: keep it under write until then. */
        fdata->pending.push_back({slot, keptIn});
        return;
    }
    shared->slotState[slot] = SlotValid;
    if (!ok)
        shared->slotDirty[slot] = true;
    LWLockRelease(shared->slotIoLock[slot]);
    if (!ok) {
        /* The flush files were closed unsynced: their pages are dirty again. */
        if (fdata != nullptr)
            finish_pending_writes(shared, fdata, nullptr);
        // Raised only after this slot and all pending ones have left SlotWriting and their I/O
        // locks are released.
        SlruReportIOError(cache, page, InvalidTransactionId);
    }
}

// Returns either the slot that already holds the page, in whatever state, or one that can be
// reused at once: empty, or valid and clean. The caller holds the control lock exclusively; it may
// be dropped and retaken, hence the full restart after each wait or write.
int SlruSelectLRUPage(SlruCache *cache, int page)
{
    SlruSharedState *shared = cache->state;
    for (;;) {
        for (int slot = 0; slot < shared->slotCount; slot++)
            if (shared->slotPageNo[slot] == page && shared->slotState[slot] != SlotEmpty)
                return slot;

        // Ages are counted from the clock before it advances: with reference 20, a slot last used
        // at 14 has age 6.
        int reference = shared->useClock;
        shared->useClock++;

        int bestValid = -1, bestValidAge = -1, bestValidPage = 0;
        int bestBusy = -1, bestBusyAge = -1, bestBusyPage = 0;
        for (int slot = 0; slot < shared->slotCount; slot++) {
            if (shared->slotState[slot] == SlotEmpty)
                return slot;
            int age = reference - shared->slotLastUse[slot];
            // A stamp ahead of the clock can come from SimpleLruReadPage_ReadOnly, which updates
            // both under a shared lock. It is pulled back to the reference, or the slot would look
            // newest for too long.
            if (age < 0) {
                shared->slotLastUse[slot] = reference;
                age = 0;
            }
            int slotPage = shared->slotPageNo[slot];
            // The newest page is kept in memory, so a cache needs at least two slots; with one,
            // neither candidate below could be found.
            if (slotPage == shared->newestPage)
                continue;
            if (shared->slotState[slot] == SlotValid) {
                // Equal ages are settled by evicting the older page. The starting age of -1 lets
                // the first candidate win outright, so pageOlder is not asked about the
                // placeholder page 0.
                if (age > bestValidAge || (age == bestValidAge && cache->pageOlder(slotPage, bestValidPage))) {
                    bestValid = slot;
                    bestValidAge = age;
                    bestValidPage = slotPage;
                }
            } else if (age > bestBusyAge || (age == bestBusyAge && cache->pageOlder(slotPage, bestBusyPage))) {
                bestBusy = slot;
                bestBusyAge = age;
                bestBusyPage = slotPage;
            }
        }

        // Every candidate has I/O in progress. After waiting for the least recently used one the
        // search starts over, since another backend may have read in the wanted page meanwhile.
        if (bestValid < 0) {
            Assert(bestBusy >= 0);
            SimpleLruWaitIO(cache, bestBusy);
            continue;
        }
        if (!shared->slotDirty[bestValid])
            return bestValid;
        // The slot is not returned straight after the write: the control lock was released, so it
        // may have been dirtied again or reused. The next round decides anew.
        SlruInternalWritePage(cache, bestValid, nullptr);
    }
}

// The false result tells SlruScanDirectory to go on to the next file.
bool delete_segment_file(SlruCache *cache, const char *filename)
{
    char path[MAXQXPATH];
    snprintf(path, sizeof(path), "%s/%s", cache->directory, filename);
    ereport(DEBUG2, (errmsg("removing file \"%s\"", path)));
    unlink(path);
    return false;
}

} // namespace

// Must reserve room for the same arrays that SimpleLruInit carves out; an array added in one place
// and not the other would push the pages past the end of the allocation.
Size SimpleLruShmemSize(int slots, int lsnGroups)
{
    Size size = MAXALIGN(sizeof(SlruSharedState));
    size = add_size(size, MAXALIGN(mul_size(slots, sizeof(char *))));        /* slotPages */
    size = add_size(size, MAXALIGN(mul_size(slots, sizeof(SlruSlotState)))); /* slotState */
    size = add_size(size, MAXALIGN(mul_size(slots, sizeof(bool))));          /* slotDirty */
    size = add_size(size, MAXALIGN(mul_size(slots, sizeof(int32))));         /* slotPageNo */
    size = add_size(size, MAXALIGN(mul_size(slots, sizeof(int32))));         /* slotLastUse */
    size = add_size(size, MAXALIGN(mul_size(slots, sizeof(LWLockId))));      /* slotIoLock */
    if (lsnGroups > 0)
        size = add_size(size, mul_size(mul_size(slots, lsnGroups), sizeof(XLogRecPtr)));
    return add_size(BUFFERALIGN(size), mul_size(slots, BLCKSZ));
}

void SimpleLruInit(SlruCache *cache, const char *name, int slots, int lsnGroups, LWLockId cacheLock,
                   const char *directory)
{
    bool found;
    auto *shared = static_cast<SlruSharedState *>(ShmemInitStruct(name, SimpleLruShmemSize(slots, lsnGroups), &found));

    // Only the process that is not under the qxmaster lays out the shared memory; the others must
    // find it already there and just attach to it.
    if (!IsUnderQxmaster) {
        Assert(!found);
        memset(shared, 0, sizeof(SlruSharedState));
        shared->cacheLock = cacheLock;
        shared->slotCount = slots;
        shared->lsnGroupCount = lsnGroups;
        shared->useClock = 0;
        // No page yet. In this code only SimpleLruZeroPage sets it, while SimpleLruTruncate
        // compares against it.
        shared->newestPage = -1;

        char *ptr = reinterpret_cast<char *>(shared);
        Size offset = MAXALIGN(sizeof(SlruSharedState));
        // Hands out consecutive pieces, rounding each size up so that the next piece is aligned
        // too: if MAXALIGN rounds to 8, five bools take 8 bytes.
        auto take = [&](Size bytes) {
            char *p = ptr + offset;
            offset += MAXALIGN(bytes);
            return p;
        };
        shared->slotPages = reinterpret_cast<char **>(take(slots * sizeof(char *)));
        shared->slotState = reinterpret_cast<SlruSlotState *>(take(slots * sizeof(SlruSlotState)));
        shared->slotDirty = reinterpret_cast<bool *>(take(slots * sizeof(bool)));
        shared->slotPageNo = reinterpret_cast<int32 *>(take(slots * sizeof(int32)));
        shared->slotLastUse = reinterpret_cast<int32 *>(take(slots * sizeof(int32)));
        shared->slotIoLock = reinterpret_cast<LWLockId *>(take(slots * sizeof(LWLockId)));
        if (lsnGroups > 0)
            shared->slotGroupLsn = reinterpret_cast<XLogRecPtr *>(take(Size(slots) * lsnGroups * sizeof(XLogRecPtr)));
        offset = BUFFERALIGN(offset);
        for (int slot = 0; slot < slots; slot++) {
            shared->slotPages[slot] = ptr + offset;
            offset += BLCKSZ;
            shared->slotState[slot] = SlotEmpty;
            shared->slotDirty[slot] = false;
            shared->slotPageNo[slot] = 0;
            shared->slotLastUse[slot] = 0;
            shared->slotIoLock[slot] = LWLockAssign();
        }
        if (lsnGroups > 0)
            memset(shared->slotGroupLsn, 0, Size(slots) * lsnGroups * sizeof(XLogRecPtr));
    } else {
        Assert(found);
    }

    // The SlruCache itself is filled in on both paths, by each process that calls this.
    cache->state = shared;
    cache->syncOnWrite = true;
    snprintf(cache->directory, sizeof(cache->directory), "%s", directory);
}

// Creates the page in memory only and marks it dirty, so the file is touched at the next write.
// The caller holds the control lock exclusively.
int SimpleLruZeroPage(SlruCache *cache, int page)
{
    SlruSharedState *shared = cache->state;
    int slot = SlruSelectLRUPage(cache, page);
    Assert(shared->slotState[slot] == SlotEmpty ||
           (shared->slotState[slot] == SlotValid && !shared->slotDirty[slot]) || shared->slotPageNo[slot] == page);
    shared->slotPageNo[slot] = page;
    shared->slotState[slot] = SlotValid;
    shared->slotDirty[slot] = true;
    SlruRecentlyUsed(shared, slot);
    memset(shared->slotPages[slot], 0, BLCKSZ);
    zero_group_lsns(shared, slot);
    shared->newestPage = page;
    return slot;
}

// Called and left with the control lock held exclusively, though it is released during I/O. The
// xid serves only the error message.
int SimpleLruReadPage(SlruCache *cache, int page, bool writeOk, TransactionId xid)
{
    SlruSharedState *shared = cache->state;
    for (;;) {
        int slot = SlruSelectLRUPage(cache, page);
        if (shared->slotPageNo[slot] == page && shared->slotState[slot] != SlotEmpty) {
            // A page being read has no usable contents yet, so it must be waited for. One being
            // written is complete in memory, and writeOk says whether the caller accepts it in
            // that state.
            if (shared->slotState[slot] == SlotReading || (shared->slotState[slot] == SlotWriting && !writeOk)) {
                SimpleLruWaitIO(cache, slot);
                continue;
            }
            SlruRecentlyUsed(shared, slot);
            return slot;
        }

        Assert(shared->slotState[slot] == SlotEmpty ||
               (shared->slotState[slot] == SlotValid && !shared->slotDirty[slot]));
        // The slot is claimed before the control lock is dropped, so another backend wanting this
        // page finds it under read and waits instead of loading a second copy.
        shared->slotPageNo[slot] = page;
        shared->slotState[slot] = SlotReading;
        shared->slotDirty[slot] = false;
        LWLockAcquire(shared->slotIoLock[slot], LWM_EXCLUSIVE);
        LWLockRelease(shared->cacheLock);

        bool ok = SlruPhysicalReadPage(cache, page, slot);
        zero_group_lsns(shared, slot);

        LWLockAcquire(shared->cacheLock, LWM_EXCLUSIVE);
        Assert(shared->slotPageNo[slot] == page && shared->slotState[slot] == SlotReading && !shared->slotDirty[slot]);
        // A failed read empties the slot, so the next request tries the disk again.
        shared->slotState[slot] = ok ? SlotValid : SlotEmpty;
        LWLockRelease(shared->slotIoLock[slot]);
        if (!ok)
            SlruReportIOError(cache, page, xid);
        SlruRecentlyUsed(shared, slot);
        return slot;
    }
}

// Returns with the control lock held, shared on a hit and exclusive otherwise; the caller must
// release it and must not count on the mode.
int SimpleLruReadPage_ReadOnly(SlruCache *cache, int page, TransactionId xid)
{
    SlruSharedState *shared = cache->state;
    LWLockAcquire(shared->cacheLock, LWM_SHARED);
    for (int slot = 0; slot < shared->slotCount; slot++) {
        if (shared->slotPageNo[slot] == page &&
            (shared->slotState[slot] == SlotValid || shared->slotState[slot] == SlotWriting)) {
            /* Not exact under the shared lock; only the eviction order suffers. */
            SlruRecentlyUsed(shared, slot);
            return slot;
        }
    }
    // An LWLock cannot be upgraded in place, so it is released and taken again. The page may
    // arrive in the gap, which is why SimpleLruReadPage repeats the search.
    LWLockRelease(shared->cacheLock);
    LWLockAcquire(shared->cacheLock, LWM_EXCLUSIVE);
    return SimpleLruReadPage(cache, page, true, xid);
}

void SimpleLruWritePage(SlruCache *cache, int slot)
{
    SlruInternalWritePage(cache, slot, nullptr);
}

void SimpleLruFlush(SlruCache *cache, bool)
{
    SlruSharedState *shared = cache->state;
    SlruFlushFiles fdata;

    // Takes the control lock itself, so the caller must not hold it.
    LWLockAcquire(shared->cacheLock, LWM_EXCLUSIVE);
    for (int slot = 0; slot < shared->slotCount; slot++)
        SlruInternalWritePage(cache, slot, &fdata);
    // Ends the writes still pending; without this their slots would stay under write and their
    // descriptors open.
    sync_flush_files(cache, &fdata);
    LWLockRelease(shared->cacheLock);

    // Sync and close failures wait until every file has been handled and the lock released. A
    // failed write, by contrast, raises its error from within the loop.
    if (fdata.failed) {
        slru_errcause = fdata.failedCause;
        slru_errno = fdata.failedErrno;
        SlruReportIOError(cache, fdata.failedPage, InvalidTransactionId);
    }
}

void SimpleLruTruncate(SlruCache *cache, int cutoffPage)
{
    SlruSharedState *shared = cache->state;
    // Only whole segments are removed, so the cutoff moves down to the first page of its segment:
    // 2 * SLRU_PAGES_PER_SEGMENT + 3 becomes 2 * SLRU_PAGES_PER_SEGMENT.
    cutoffPage -= cutoffPage % SLRU_PAGES_PER_SEGMENT;

    LWLockAcquire(shared->cacheLock, LWM_EXCLUSIVE);
restart:
    // If even the newest page counts as older than the cutoff, going on would delete segments
    // still in use. The test is repeated after each restart because newestPage can change while
    // the lock is released.
    if (cache->pageOlder(shared->newestPage, cutoffPage)) {
        LWLockRelease(shared->cacheLock);
        ereport(LOG, (errmsg("could not truncate directory \"%s\": apparent wraparound", cache->directory)));
        return;
    }
    // Old pages must leave the cache before their files go: a dirty one written later would create
    // the removed segment again.
    for (int slot = 0; slot < shared->slotCount; slot++) {
        if (shared->slotState[slot] == SlotEmpty)
            continue;
        if (!cache->pageOlder(shared->slotPageNo[slot], cutoffPage))
            continue;
        if (shared->slotState[slot] == SlotValid && !shared->slotDirty[slot]) {
            shared->slotState[slot] = SlotEmpty;
            continue;
        }
        if (shared->slotState[slot] == SlotValid)
            SlruInternalWritePage(cache, slot, nullptr);
        else
            SimpleLruWaitIO(cache, slot);
        // Either call released the control lock, so slots already passed may have changed. A page
        // just written is normally found clean on the next pass and dropped.
        goto restart;
    }
    LWLockRelease(shared->cacheLock);

    SlruScanDirectory(cache, SlruScanDirCbDeleteCutoff, &cutoffPage);
}

// Returns true at the first segment older than the cutoff, which ends the scan and so tells the
// caller that there is something to truncate.
bool SlruScanDirCbReportPresence(SlruCache *cache, const char *, int segpage, void *data)
{
    int cutoffPage = *static_cast<int *>(data);
    cutoffPage -= cutoffPage % SLRU_PAGES_PER_SEGMENT;
    return cache->pageOlder(segpage, cutoffPage);
}

// The cutoff must already be the first page of a segment, as SimpleLruTruncate makes it. With one
// in the middle, the first page of that same segment would count as older and the file would be
// deleted along with pages still needed.
bool SlruScanDirCbDeleteCutoff(SlruCache *cache, const char *filename, int segpage, void *data)
{
    int cutoffPage = *static_cast<int *>(data);
    if (cache->pageOlder(segpage, cutoffPage))
        delete_segment_file(cache, filename);
    return false;
}

bool SlruScanDirCbDeleteAll(SlruCache *cache, const char *filename, int, void *)
{
    return delete_segment_file(cache, filename);
}

// Returns the result of the last callback, or false when no segment file was found; a true result
// stops the scan early.
bool SlruScanDirectory(SlruCache *cache, SlruScanCallback callback, void *data)
{
    bool result = false;
    DIR *dir = AllocateDir(cache->directory);
    struct dirent *entry;
    while ((entry = ReadDir(dir, cache->directory)) != nullptr) {
        const char *name = entry->d_name;
        // Skips everything not named like a segment: "001A" passes and gives segment 26, while
        // "001a", "." and longer names do not.
        if (strlen(name) != SEGMENT_NAME_LEN || strspn(name, "0123456789ABCDEF") != SEGMENT_NAME_LEN)
            continue;
        int segno = int(strtol(name, nullptr, 16));
        ereport(DEBUG2, (errmsg("SlruScanDirectory invoking callback on %s/%s", cache->directory, name)));
        result = callback(cache, name, segno * SLRU_PAGES_PER_SEGMENT, data);
        if (result)
            break;
    }
    FreeDir(dir);
    return result;
}
