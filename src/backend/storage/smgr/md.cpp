/*
 * The segmented-file storage manager: each fork is a chain of 1 GiB segment
 * files opened lazily through virtual file descriptors; writes are handed to
 * the fsync bookkeeping so that the next checkpoint makes them durable.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "bootstrap/bootstrap.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/list.h"
#include "port/sysutil.h"
#include "qxmaster/bgwriter.h"
#include "storage/bufmgr.h"
#include "storage/smgr.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Turns a fork and block number into a segment file and an offset, then reads, writes, extends,
// truncates or syncs there. Open segments hang off reln->forkSegments as a chain in segment order,
// which _mdfd_getseg lengthens on demand. Unless told to skip it, writes to non-temporary
// relations register their segment, either in this process's pendingOpsTable or by a request sent
// on to the checkpointer. A checkpoint calls mdpreckpt, then mdsync to flush what was registered,
// then mdpostckpt to remove files whose deletion was put off. mdinit must run first, as handles
// and pending requests live in the context it creates.
MemoryContext MdCxt = nullptr;

// What to do when a segment file is missing. Returning null covers only ENOENT; other open errors
// are still raised. Creating applies to later segments, as mdopen does not create the first one on
// this value's account.
enum ExtensionBehavior { EXTENSION_FAIL, EXTENSION_RETURN_NULL, EXTENSION_CREATE };

/* Request codes in the segment-number field of a fsync request. */
constexpr BlockNumber FORGET_RELATION_FSYNC = InvalidBlockNumber;
// The codes sit at the very top of the BlockNumber range. Real segment numbers are block numbers
// divided by RELSEG_SIZE and stay far below them.
constexpr BlockNumber FORGET_DATABASE_FSYNC = InvalidBlockNumber - 1;
constexpr BlockNumber UNLINK_RELATION_REQUEST = InvalidBlockNumber - 2;

using CycleCtr = uint16;

// Outstanding fsync work for one relation, with a set of segment numbers for each fork.
struct PendingOperationEntry {
    RelFileNode rnode; /* hash key; first */
    // The value of mdsync_cycle_ctr when the entry was made; mdsync skips entries carrying the
    // current value.
    CycleCtr cycle_ctr;
    Bitmapset *requests[MAX_FORKNUM + 1];
    // Set by a forget request. It tells an mdsync that has already taken the fork's set out of the
    // entry that a missing file is no error.
    bool canceled[MAX_FORKNUM + 1];
};

// A main-fork file waiting to be removed, stamped with the checkpoint counter at its arrival.
struct PendingUnlinkEntry {
    RelFileNode rnode;
    CycleCtr cycle_ctr;
};

// Also the switch between two modes: when set, this process records requests itself; when null, it
// sends them on.
DynaHashTable *pendingOpsTable = nullptr;
// Kept in order of arrival, which lets mdpostckpt stop at the first entry that is too new.
List *pendingUnlinks = NIL;
// Both counters are 16 bits wide and may wrap, so stamps are compared only for equality, never for
// order.
CycleCtr mdsync_cycle_ctr = 0;
CycleCtr mdckpt_cycle_ctr = 0;
// Still true on entry to mdsync if the previous run left through an error.
bool mdsync_in_progress = false;
uint64 mdsync_flushes = 0;

char *fork_path(SMgrRelation reln, ForkNumber forknum)
{
    return relpathbackend(reln->smgrNode.node, reln->smgrNode.backend, forknum);
}

// The first segment has the bare fork path; later ones append their number, so segment 2 ends in
// ".2". The caller frees the result.
char *segment_path(SMgrRelation reln, ForkNumber forknum, BlockNumber segno)
{
    char *path = fork_path(reln, forknum);
    if (segno == 0)
        return path;
    char *fullpath = psprintf("%s.%u", path, segno);
    pfree(path);
    return fullpath;
}

// Allocated in MdCxt so that the handle outlives the caller's memory context. It is not linked
// anywhere yet: the caller stores it as head of the fork or in the previous handle's chain.
SegmentHandle *new_segment_handle(SMgrRelation reln, File fd, BlockNumber segno)
{
    if (reln->transient)
        FileSetTransient(fd);
    SegmentHandle *v = (SegmentHandle *) MemoryContextAlloc(MdCxt, sizeof(SegmentHandle));
    v->mdfd_vfd = fd;
    v->mdfd_segno = segno;
    v->mdfd_chain = nullptr;
    return v;
}

// Opens only the first segment and keeps it as head of the chain; a fork already open is returned
// without looking at the file system. In bootstrap mode a file that cannot be opened is created.
SegmentHandle *mdopen(SMgrRelation reln, ForkNumber forknum, ExtensionBehavior behavior)
{
    if (reln->forkSegments[forknum])
        return reln->forkSegments[forknum];
    char *path = fork_path(reln, forknum);
    File fd = PathNameOpenFile(path, O_RDWR, 0600);
    if (fd < 0 && IsBootstrapProcessingMode())
        fd = PathNameOpenFile(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        if (behavior == EXTENSION_RETURN_NULL && errno == ENOENT) {
            pfree(path);
            return nullptr;
        }
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", path)));
    }
    pfree(path);
    reln->forkSegments[forknum] = new_segment_handle(reln, fd, 0);
    return reln->forkSegments[forknum];
}

// Reports failure as null and leaves the error to the caller, who reads errno. Passing O_CREAT in
// oflags makes a missing segment.
SegmentHandle *mdopenseg(SMgrRelation reln, ForkNumber forknum, BlockNumber segno, int oflags)
{
    char *fullpath = segment_path(reln, forknum, segno);
    File fd = PathNameOpenFile(fullpath, O_RDWR | oflags, 0600);
    pfree(fullpath);
    if (fd < 0)
        return nullptr;
    return new_segment_handle(reln, fd, segno);
}

// Asks the file itself each time, and moves the file position to its end; reads and writes
// therefore seek again first.
BlockNumber _mdnblocks(SMgrRelation reln, ForkNumber forknum, SegmentHandle *seg)
{
    off_t len = FileSeek(seg->mdfd_vfd, 0, SEEK_END);
    if (len < 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not seek to end of file \"%s\": %m", FilePathName(seg->mdfd_vfd))));
    (void) reln;
    (void) forknum;
    /* a partial last block is ignored */
    return (BlockNumber) (len / BLCKSZ);
}

/* Requests that must not be lost wait (10 ms at a time) for room in the checkpointer's queue. */
static void forward_until_accepted(RelFileNode rnode, ForkNumber forknum, BlockNumber segno)
{
    // The interrupt check lets a cancelled or terminating process leave the wait, which otherwise
    // has no limit.
    while (!ForwardFsyncRequest(rnode, forknum, segno)) {
        CHECK_FOR_INTERRUPTS();
        qx_usleep(10000L);
    }
}

// Makes sure a written segment gets synced by one of three ways: noted in the local table, queued
// for the checkpointer, or, when the queue is full, synced here at once. The last is slow but
// loses nothing.
void register_dirty_segment(SMgrRelation reln, ForkNumber forknum, SegmentHandle *seg)
{
    if (pendingOpsTable) {
        RememberFsyncRequest(reln->smgrNode.node, forknum, seg->mdfd_segno);
        return;
    }
    if (ForwardFsyncRequest(reln->smgrNode.node, forknum, seg->mdfd_segno))
        return;
    ereport(DEBUG1, (errmsg("could not forward fsync request because request queue is full")));
    if (FileSync(seg->mdfd_vfd) < 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not fsync file \"%s\": %m", FilePathName(seg->mdfd_vfd))));
}

// Unlike a dirty segment, a postponed removal has no fallback this process could carry out at
// once, so it waits for room in the queue.
void register_unlink(SmgrKey rnode)
{
    if (pendingOpsTable) {
        RememberFsyncRequest(rnode.node, MAIN_FORKNUM, UNLINK_RELATION_REQUEST);
        return;
    }
    forward_until_accepted(rnode.node, MAIN_FORKNUM, UNLINK_RELATION_REQUEST);
}

// Walks the chain to the segment holding blkno, opening links as it goes. If RELSEG_SIZE is
// 131072, block 300000 lies in segment 2. Null is possible only with EXTENSION_RETURN_NULL.
SegmentHandle *_mdfd_getseg(SMgrRelation reln, ForkNumber forknum, BlockNumber blkno, bool skipFsync,
                            ExtensionBehavior behavior)
{
    SegmentHandle *v = mdopen(reln, forknum, behavior);
    if (!v)
        return nullptr;
    BlockNumber targetseg = blkno / RELSEG_SIZE;
    for (BlockNumber nextsegno = 1; nextsegno <= targetseg; nextsegno++) {
        if (v->mdfd_chain == nullptr) {
            // Recovery creates missing segments whatever the caller asked for, since replay may
            // touch blocks of a relation that is later truncated or dropped.
            if (behavior == EXTENSION_CREATE || InRecovery) {
                if (_mdnblocks(reln, forknum, v) < RELSEG_SIZE) {
                    /* fill the previous segment so that every segment before the last is full */
                    char *zerobuf = (char *) palloc0(BLCKSZ);
                    // Writes only the last block of the previous segment, which brings the file to
                    // full length. For nextsegno 2 that is the last block of segment 1, already
                    // open, so the nested call finds it without extending further.
                    mdextend(reln, forknum, nextsegno * ((BlockNumber) RELSEG_SIZE) - 1, zerobuf, skipFsync);
                    pfree(zerobuf);
                }
                v->mdfd_chain = mdopenseg(reln, forknum, nextsegno, O_CREAT);
            } else
                v->mdfd_chain = mdopenseg(reln, forknum, nextsegno, 0);
            if (v->mdfd_chain == nullptr) {
                if (behavior == EXTENSION_RETURN_NULL && errno == ENOENT)
                    return nullptr;
                // Building the path may change errno, which both the error code and %m take from
                // the failed open.
                int save_errno = errno;
                char *fullpath = segment_path(reln, forknum, nextsegno);
                errno = save_errno;
                ereport(ERROR, (errcode_for_file_access(),
                                errmsg("could not open file \"%s\" (target block %u): %m", fullpath, blkno)));
            }
        }
        v = v->mdfd_chain;
    }
    return v;
}

/*
 * The open segment segno of the fork, opened now if need be; null when it
 * (or a segment before it) cannot be opened: no error, for callers to whom
 * a missing file only means there is nothing left to do.
 */
SegmentHandle *segment_if_openable(SMgrRelation reln, ForkNumber forknum, BlockNumber segno)
{
    // Never creates a file, not even in recovery, unlike _mdfd_getseg. Handles it does open stay
    // in the chain for later use.
    SegmentHandle *v = reln->forkSegments[forknum];
    if (v == nullptr) {
        char *path = fork_path(reln, forknum);
        File fd = PathNameOpenFile(path, O_RDWR, 0600);
        pfree(path);
        if (fd < 0)
            return nullptr;
        v = reln->forkSegments[forknum] = new_segment_handle(reln, fd, 0);
    }
    for (BlockNumber nextsegno = 1; nextsegno <= segno; nextsegno++) {
        if (v->mdfd_chain == nullptr && (v->mdfd_chain = mdopenseg(reln, forknum, nextsegno, 0)) == nullptr)
            return nullptr;
        v = v->mdfd_chain;
    }
    return v;
}

// Converts the block number to a position within its segment. The cast to off_t comes before the
// multiplication, which could overflow 32 bits.
void seek_to_block(SegmentHandle *v, BlockNumber blocknum)
{
    off_t seekpos = (off_t) BLCKSZ * (blocknum % ((BlockNumber) RELSEG_SIZE));
    if (FileSeek(v->mdfd_vfd, seekpos, SEEK_SET) != seekpos)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not seek to block %u in file \"%s\": %m", blocknum,
                                                          FilePathName(v->mdfd_vfd))));
}

// Removes a fork's files, except that the first segment of a permanent main fork is only emptied
// and its removal left to mdpostckpt. Redo, other forks and relations owned by a backend need no
// such delay. Failures are warnings, so the caller goes on.
void mdunlinkfork(SmgrKey rnode, ForkNumber forknum, bool isRedo)
{
    char *path = relpathbackend(rnode.node, rnode.backend, forknum);
    int ret;
    if (isRedo || forknum != MAIN_FORKNUM || rnode.backend != -1) {
        ret = unlink(path);
        if (ret < 0 && errno != ENOENT)
            ereport(WARNING, (errcode_for_file_access(), errmsg("could not remove file \"%s\": %m", path)));
    } else {
        /* keep the name taken until the next checkpoint, so the file node is not reused before it */
        int fd = BasicOpenFile(path, O_RDWR, 0);
        if (fd >= 0) {
            // Emptying the file gives its disk space back now, although the name stays.
            ret = ftruncate(fd, 0);
            int save_errno = errno;
            close(fd);
            errno = save_errno;
        } else
            ret = -1;
        if (ret < 0 && errno != ENOENT)
            ereport(WARNING, (errcode_for_file_access(), errmsg("could not truncate file \"%s\": %m", path)));
        // Registered even if the truncation failed, so that the name is still removed after the
        // next checkpoint.
        register_unlink(rnode);
    }
    // Later segments are removed at once, in ascending order until one is missing. This relies on
    // the numbers having no gaps, which holds because mdtruncate empties surplus segments instead
    // of removing them.
    if (ret >= 0) {
        for (BlockNumber segno = 1;; segno++) {
            char *segpath = psprintf("%s.%u", path, segno);
            int r = unlink(segpath);
            if (r < 0) {
                if (errno != ENOENT)
                    ereport(WARNING,
                            (errcode_for_file_access(), errmsg("could not remove file \"%s\": %m", segpath)));
                pfree(segpath);
                break;
            }
            pfree(segpath);
        }
    }
    pfree(path);
}

// The key is zeroed before it is filled because the table hashes it as raw bytes.
PendingOperationEntry *find_pending(const RelFileNode &rnode, HashAction action, bool *found)
{
    RelFileNode key;
    memset(&key, 0, sizeof(key));
    key = rnode;
    return (PendingOperationEntry *) hash_search(pendingOpsTable, &key, action, found);
}

} // namespace

// Decides whether this process keeps fsync requests itself. A standalone process, the start-up
// process and the checkpointer get a table; other children of the supervisor leave it null, which
// makes the register functions forward.
void mdinit()
{
    MdCxt = AllocSetContextCreate(TopMemoryContext, "MdSmgr", 0, 8 * 1024, 8 * 1024 * 1024);
    /* Children of the supervisor forward their requests to the checkpointer; the start-up process keeps its own until told otherwise. */
    if (IsUnderQxmaster && MyAuxProcType != StartupProcess && MyAuxProcType != CheckpointerProcess) {
        /* Not even a table inherited from the parent. */
        pendingOpsTable = nullptr;
        pendingUnlinks = NIL;
        return;
    }
    DynaHashControl ctl;
    memset(&ctl, 0, sizeof(ctl));
    ctl.key_size = sizeof(RelFileNode);
    ctl.entry_size = sizeof(PendingOperationEntry);
    ctl.hash = tag_hash;
    ctl.context = MdCxt;
    pendingOpsTable = hash_create("Pending Ops Table", 100, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
    pendingUnlinks = NIL;
}

// Closing first forces mdopen to go to the file system. When the fork exists, it is left open.
bool mdexists(SMgrRelation reln, ForkNumber forknum)
{
    /* notice a fork removed since it was opened */
    mdclose(reln, forknum);
    return mdopen(reln, forknum, EXTENSION_RETURN_NULL) != nullptr;
}

// Creation insists on a new file. Replay and bootstrap may find it already there, and then open
// the existing one.
void mdcreate(SMgrRelation reln, ForkNumber forknum, bool isRedo)
{
    if (isRedo && reln->forkSegments[forknum] != nullptr)
        return;
    char *path = fork_path(reln, forknum);
    File fd = PathNameOpenFile(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        int save_errno = errno;
        if (isRedo || IsBootstrapProcessingMode())
            fd = PathNameOpenFile(path, O_RDWR, 0600);
        if (fd < 0) {
            // Reports why the creation failed, not why the second attempt at opening did.
            errno = save_errno;
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not create file \"%s\": %m", path)));
        }
    }
    pfree(path);
    reln->forkSegments[forknum] = new_segment_handle(reln, fd, 0);
}

// InvalidForkNumber stands for all forks. Pending fsyncs are cancelled before the files go, so
// that mdsync, on meeting a missing file, can find the cancellation. Temporary relations never
// register any.
void mdunlink(SmgrKey rnode, ForkNumber forknum, bool isRedo)
{
    if (rnode.backend == -1)
        ForgetRelationFsyncRequests(rnode.node, forknum);
    if (forknum == InvalidForkNumber) {
        for (int f = 0; f <= MAX_FORKNUM; f++)
            mdunlinkfork(rnode, (ForkNumber) f, isRedo);
    } else
        mdunlinkfork(rnode, forknum, isRedo);
}

// Writes a block at or past the end of the fork, creating segments on the way. Blocks skipped over
// are not written and read back as zeros.
void mdextend(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer, bool skipFsync)
{
    // This number is the "no block" mark, and a fork containing it would have a length that
    // BlockNumber cannot hold.
    if (blocknum == InvalidBlockNumber) {
        char *path = fork_path(reln, forknum);
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("cannot extend file \"%s\" beyond %u blocks", path, InvalidBlockNumber)));
    }
    SegmentHandle *v = _mdfd_getseg(reln, forknum, blocknum, skipFsync, EXTENSION_CREATE);
    seek_to_block(v, blocknum);
    int nbytes = FileWrite(v->mdfd_vfd, buffer, BLCKSZ);
    // A short write leaves errno without meaning, so it is reported as a full disk with the byte
    // count instead of %m.
    if (nbytes != BLCKSZ) {
        if (nbytes < 0)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not extend file \"%s\": %m", FilePathName(v->mdfd_vfd)),
                            errhint("Check free disk space.")));
        ereport(ERROR, (errcode(ERRCODE_DISK_FULL),
                        errmsg("could not extend file \"%s\": wrote only %d of %d bytes at block %u",
                               FilePathName(v->mdfd_vfd), nbytes, BLCKSZ, blocknum),
                        errhint("Check free disk space.")));
    }
    if (!skipFsync && !SmgrIsTemp(reln))
        register_dirty_segment(reln, forknum, v);
}

// Closes all segments of the fork; calling it for a fork that is not open does nothing. The head
// is cleared first, so the relation no longer points at handles being freed.
void mdclose(SMgrRelation reln, ForkNumber forknum)
{
    SegmentHandle *v = reln->forkSegments[forknum];
    if (v == nullptr)
        return;
    reln->forkSegments[forknum] = nullptr;
    while (v != nullptr) {
        SegmentHandle *ov = v;
        FileClose(v->mdfd_vfd);
        v = v->mdfd_chain;
        pfree(ov);
    }
}

// Prefetch requests are accepted and ignored.
void mdprefetch(SMgrRelation, ForkNumber, BlockNumber)
{
}

// Fills the whole buffer or raises an error.
void mdread(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer)
{
    SegmentHandle *v = _mdfd_getseg(reln, forknum, blocknum, false, EXTENSION_FAIL);
    seek_to_block(v, blocknum);
    int nbytes = FileRead(v->mdfd_vfd, buffer, BLCKSZ);
    if (nbytes == BLCKSZ)
        return;
    if (nbytes < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not read block %u in file \"%s\": %m", blocknum,
                                                          FilePathName(v->mdfd_vfd))));
    // A short read means the block lies at least partly past the end of the file. In recovery, or
    // with zero_damaged_pages set, the whole buffer becomes zeros, including any bytes that were
    // read.
    if (zero_damaged_pages || InRecovery)
        memset(buffer, 0, BLCKSZ);
    else
        ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
                        errmsg("could not read block %u in file \"%s\": read only %d of %d bytes", blocknum,
                               FilePathName(v->mdfd_vfd), nbytes, BLCKSZ)));
}

// For blocks that already exist: outside recovery a missing segment is an error here, whereas
// mdextend would create it.
void mdwrite(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *buffer, bool skipFsync)
{
    SegmentHandle *v = _mdfd_getseg(reln, forknum, blocknum, skipFsync, EXTENSION_FAIL);
    seek_to_block(v, blocknum);
    int nbytes = FileWrite(v->mdfd_vfd, buffer, BLCKSZ);
    if (nbytes != BLCKSZ) {
        if (nbytes < 0)
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not write block %u in file \"%s\": %m",
                                                              blocknum, FilePathName(v->mdfd_vfd))));
        ereport(ERROR, (errcode(ERRCODE_DISK_FULL),
                        errmsg("could not write block %u in file \"%s\": wrote only %d of %d bytes", blocknum,
                               FilePathName(v->mdfd_vfd), nbytes, BLCKSZ),
                        errhint("Check free disk space.")));
    }
    if (!skipFsync && !SmgrIsTemp(reln))
        register_dirty_segment(reln, forknum, v);
}

// Returns the number of whole blocks written, which may be less than nblocks, so the caller has to
// loop. With RELSEG_SIZE 131072, ten blocks from block 131070 give a first call of two, up to the
// segment's end.
int mdwritev(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, char *const *buffers, int nblocks,
             bool skipFsync)
{
    /* One call stays in one segment file; the caller writes the rest. */
    int n = (int) std::min((BlockNumber) nblocks, (BlockNumber) RELSEG_SIZE - blocknum % (BlockNumber) RELSEG_SIZE);
    constexpr int kMaxIov = 64;
    n = std::min(n, kMaxIov);
    struct iovec iov[kMaxIov];
    for (int i = 0; i < n; i++) {
        iov[i].iov_base = buffers[i];
        iov[i].iov_len = BLCKSZ;
    }
    SegmentHandle *v = _mdfd_getseg(reln, forknum, blocknum, skipFsync, EXTENSION_FAIL);
    seek_to_block(v, blocknum);
    int nbytes = FileWritev(v->mdfd_vfd, iov, n);
    if (nbytes < 0)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not write block %u in file \"%s\": %m", blocknum,
                                                          FilePathName(v->mdfd_vfd))));
    // A block written only in part is not counted, so the caller writes it again: three and a half
    // blocks return 3.
    int written = nbytes / BLCKSZ;
    // Tests the bytes rather than the blocks, since even part of a block leaves the file dirty.
    if (nbytes > 0 && !skipFsync && !SmgrIsTemp(reln))
        register_dirty_segment(reln, forknum, v);
    return written;
}

// Asks the system to start writing a block range, one segment at a time, since each file needs its
// own call.
void mdwriteback(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, BlockNumber nblocks)
{
    while (nblocks > 0) {
        BlockNumber segno = blocknum / (BlockNumber) RELSEG_SIZE;
        BlockNumber inSegment = std::min(nblocks, (BlockNumber) RELSEG_SIZE - blocknum % (BlockNumber) RELSEG_SIZE);
        /* A file dropped or truncated meanwhile has nothing left to write back. */
        SegmentHandle *v = segment_if_openable(reln, forknum, segno);
        if (v == nullptr)
            return;
        off_t offset = (off_t) BLCKSZ * (blocknum % (BlockNumber) RELSEG_SIZE);
        if (FileWriteback(v->mdfd_vfd, offset, (off_t) inSegment * BLCKSZ) < 0 && errno != ENOENT &&
            errno != EBADF)
            /* Only a hint: the checkpoint's fsync still flushes these pages and reports what fails. */
            ereport(WARNING, (errcode_for_file_access(),
                              errmsg("could not start writeback of file \"%s\": %m", FilePathName(v->mdfd_vfd))));
        blocknum += inSegment;
        nblocks -= inSegment;
    }
}

// Besides counting, it leaves every segment open in the chain; mdtruncate and mdimmedsync depend
// on that.
BlockNumber mdnblocks(SMgrRelation reln, ForkNumber forknum)
{
    SegmentHandle *v = mdopen(reln, forknum, EXTENSION_FAIL);
    BlockNumber segno = 0;
    /* the segments before the last open one are full */
    while (v->mdfd_chain != nullptr) {
        segno++;
        v = v->mdfd_chain;
    }
    for (;;) {
        BlockNumber nblocks = _mdnblocks(reln, forknum, v);
        if (nblocks > ((BlockNumber) RELSEG_SIZE))
            elog(FATAL, "segment too big");
        if (nblocks < ((BlockNumber) RELSEG_SIZE))
            return (segno * ((BlockNumber) RELSEG_SIZE)) + nblocks;
        segno++;
        if (v->mdfd_chain == nullptr) {
            // A full segment is always followed by another, empty if need be. For a fork of
            // exactly RELSEG_SIZE blocks this creates segment 1 and returns RELSEG_SIZE + 0.
            // Asking for the size can thus create a file.
            v->mdfd_chain = mdopenseg(reln, forknum, segno, O_CREAT);
            if (v->mdfd_chain == nullptr) {
                int save_errno = errno;
                char *fullpath = segment_path(reln, forknum, segno);
                errno = save_errno;
                ereport(ERROR, (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", fullpath)));
            }
        }
        v = v->mdfd_chain;
    }
}

// Shortens the fork to nblocks. Asking for more than there is raises an error, except in recovery,
// where the file may already be shorter than the replayed record expects.
void mdtruncate(SMgrRelation reln, ForkNumber forknum, BlockNumber nblocks)
{
    // Needed for more than the comparison: it opens all segments, so the walk below misses none.
    BlockNumber curnblk = mdnblocks(reln, forknum);
    if (nblocks > curnblk) {
        if (InRecovery)
            return;
        char *path = fork_path(reln, forknum);
        elog(ERROR, "could not truncate file \"%s\" to %u blocks: it's only %u blocks now", path, nblocks, curnblk);
    }
    if (nblocks == curnblk)
        return;

    SegmentHandle *v = mdopen(reln, forknum, EXTENSION_FAIL);
    BlockNumber priorblocks = 0;
    SegmentHandle *prev = nullptr;
    while (v != nullptr) {
        SegmentHandle *ov = v;
        // Strictly greater on purpose. If nblocks is exactly RELSEG_SIZE, segment 0 stays whole
        // and segment 1 falls to the next branch, cut to zero blocks but kept open, which
        // preserves the rule that a full segment has a successor.
        if (priorblocks > nblocks) {
            /* not needed any more; emptied, its name kept */
            if (FileTruncate(v->mdfd_vfd, 0) < 0)
                ereport(ERROR, (errcode_for_file_access(),
                                errmsg("could not truncate file \"%s\": %m", FilePathName(v->mdfd_vfd))));
            // Registered while the handle is still open, because a full request queue makes this
            // sync the file directly.
            if (!SmgrIsTemp(reln))
                register_dirty_segment(reln, forknum, v);
            v = v->mdfd_chain;
            // The first segment starts at block 0, which is never above nblocks, so the head of
            // the chain is not freed here.
            Assert(ov != reln->forkSegments[forknum]);
            FileClose(ov->mdfd_vfd);
            pfree(ov);
            if (prev)
                prev->mdfd_chain = v;
        } else if (priorblocks + ((BlockNumber) RELSEG_SIZE) > nblocks) {
            // With RELSEG_SIZE 131072 and nblocks 131172, segment 1 keeps 100 blocks.
            BlockNumber lastsegblocks = nblocks - priorblocks;
            if (FileTruncate(v->mdfd_vfd, (off_t) lastsegblocks * BLCKSZ) < 0)
                ereport(ERROR, (errcode_for_file_access(), errmsg("could not truncate file \"%s\" to %u blocks: %m",
                                                                  FilePathName(v->mdfd_vfd), nblocks)));
            if (!SmgrIsTemp(reln))
                register_dirty_segment(reln, forknum, v);
            v = v->mdfd_chain;
            /* the segments after it are dropped above, through prev */
            prev = ov;
            ov->mdfd_chain = v;
        } else {
            prev = v;
            v = v->mdfd_chain;
        }
        priorblocks += RELSEG_SIZE;
    }
}

// Syncs the fork before returning, without going through the pending requests.
void mdimmedsync(SMgrRelation reln, ForkNumber forknum)
{
    /* opens every existing segment */
    mdnblocks(reln, forknum);
    for (SegmentHandle *v = mdopen(reln, forknum, EXTENSION_FAIL); v != nullptr; v = v->mdfd_chain)
        if (FileSync(v->mdfd_vfd) < 0)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not fsync file \"%s\": %m", FilePathName(v->mdfd_vfd))));
}

// Records one request in the local table; the segment number may instead carry one of the special
// codes. Also reached from mdsync through AbsorbFsyncRequests, so entries can change while a sync
// is under way.
void RememberFsyncRequest(RelFileNode rnode, ForkNumber forknum, BlockNumber segno)
{
    Assert(pendingOpsTable);
    if (segno == FORGET_RELATION_FSYNC) {
        // Only looks up: without an entry there is nothing to cancel. An existing entry is emptied
        // but not deleted, as mdsync may be working on it.
        PendingOperationEntry *entry = find_pending(rnode, HT_LOOKUP, nullptr);
        if (entry) {
            for (int f = 0; f <= MAX_FORKNUM; f++) {
                if (forknum != InvalidForkNumber && f != forknum)
                    continue;
                bms_free(entry->requests[f]);
                entry->requests[f] = nullptr;
                entry->canceled[f] = true;
            }
        }
    } else if (segno == FORGET_DATABASE_FSYNC) {
        DynaHashScan hstat;
        hash_seq_init(&hstat, pendingOpsTable);
        PendingOperationEntry *entry;
        while ((entry = (PendingOperationEntry *) hash_seq_search(&hstat)) != nullptr) {
            // Only the database part of the given key counts; ForgetDatabaseFsyncRequests leaves
            // the rest zero.
            if (entry->rnode.dbNode != rnode.dbNode)
                continue;
            for (int f = 0; f <= MAX_FORKNUM; f++) {
                bms_free(entry->requests[f]);
                entry->requests[f] = nullptr;
                entry->canceled[f] = true;
            }
        }
        // Postponed removals for the database are dropped too. The new list is built in MdCxt so
        // that it outlives this call.
        List *kept = NIL;
        ListItem *cell;
        MemoryContext old = MemoryContextSwitchTo(MdCxt);
        foreach (cell, pendingUnlinks) {
            PendingUnlinkEntry *u = (PendingUnlinkEntry *) lfirst(cell);
            if (u->rnode.dbNode == rnode.dbNode)
                pfree(u);
            else
                kept = lappend(kept, u);
        }
        list_free(pendingUnlinks);
        pendingUnlinks = kept;
        MemoryContextSwitchTo(old);
    } else if (segno == UNLINK_RELATION_REQUEST) {
        MemoryContext old = MemoryContextSwitchTo(MdCxt);
        PendingUnlinkEntry *u = (PendingUnlinkEntry *) palloc(sizeof(PendingUnlinkEntry));
        u->rnode = rnode;
        // If a checkpoint is already under way, this equals its number, and the file waits for the
        // following one.
        u->cycle_ctr = mdckpt_cycle_ctr;
        pendingUnlinks = lappend(pendingUnlinks, u);
        MemoryContextSwitchTo(old);
    } else {
        bool found;
        PendingOperationEntry *entry = find_pending(rnode, HT_INSERT, &found);
        if (!found) {
            // Only a new entry is stamped. An existing one keeps its older stamp, so a relation
            // written all the time cannot push its sync from one checkpoint to the next.
            entry->cycle_ctr = mdsync_cycle_ctr;
            for (int f = 0; f <= MAX_FORKNUM; f++) {
                entry->requests[f] = nullptr;
                entry->canceled[f] = false;
            }
        }
        MemoryContext old = MemoryContextSwitchTo(MdCxt);
        // Repeated requests for a segment end up as one member, so it is synced once however often
        // it was written.
        entry->requests[forknum] = bms_add_member(entry->requests[forknum], (int) segno);
        MemoryContextSwitchTo(old);
    }
}

// Does nothing in a process that has neither a table nor a supervisor. Otherwise it waits until
// the request is accepted, since a lost cancellation could make a later sync fail on a missing
// file.
void ForgetRelationFsyncRequests(RelFileNode rnode, ForkNumber forknum)
{
    if (pendingOpsTable)
        RememberFsyncRequest(rnode, forknum, FORGET_RELATION_FSYNC);
    else if (IsUnderQxmaster)
        forward_until_accepted(rnode, forknum, FORGET_RELATION_FSYNC);
}

void ForgetDatabaseFsyncRequests(Oid dbid)
{
    RelFileNode rnode = {0, dbid, 0};
    if (pendingOpsTable)
        RememberFsyncRequest(rnode, InvalidForkNumber, FORGET_DATABASE_FSYNC);
    else if (IsUnderQxmaster)
        forward_until_accepted(rnode, InvalidForkNumber, FORGET_DATABASE_FSYNC);
}

// Switches this process from keeping requests to forwarding them. What it has collected is synced
// first, because destroying the table would lose it.
void SetForwardFsyncRequests()
{
    if (pendingOpsTable) {
        mdsync();
        hash_destroy(pendingOpsTable);
    }
    pendingOpsTable = nullptr;
    Assert(pendingUnlinks == NIL);
}

// Syncs everything requested before it started and leaves later arrivals for the next run, which
// keeps the work bounded while others go on writing.
void mdsync()
{
    if (!pendingOpsTable)
        elog(ERROR, "cannot sync without a pendingOpsTable");
    /* Requests queued so far belong to this round. */
    AbsorbFsyncRequests();

    DynaHashScan hstat;
    PendingOperationEntry *entry;
    // Stamps left by failed runs could, once the counter wraps, equal the new value and be
    // skipped. Giving all entries the present value before the increment rules that out.
    if (mdsync_in_progress) {
        /* the previous run failed part-way: everything left is now of this round */
        hash_seq_init(&hstat, pendingOpsTable);
        while ((entry = (PendingOperationEntry *) hash_seq_search(&hstat)) != nullptr)
            entry->cycle_ctr = mdsync_cycle_ctr;
    }
    // Must follow the absorbing above. With the counter at 4, entries present carry 4 or less
    // recent stamps and are handled in run 5; entries added during the run carry 5 and are
    // skipped.
    mdsync_cycle_ctr++;
    mdsync_in_progress = true;
    int absorb_counter = 0;
    constexpr int FSYNCS_PER_ABSORB = 10;

    hash_seq_init(&hstat, pendingOpsTable);
    while ((entry = (PendingOperationEntry *) hash_seq_search(&hstat)) != nullptr) {
        /* entered after this run started: the next checkpoint's */
        if (entry->cycle_ctr == mdsync_cycle_ctr)
            continue;
        for (int forknum = 0; forknum <= MAX_FORKNUM; forknum++) {
            Bitmapset *requests = entry->requests[forknum];
            // Taking the set out of the entry lets requests absorbed during the sync gather in a
            // fresh one. The cancel flag is cleared so that it reports only cancellations arriving
            // from now on.
            entry->requests[forknum] = nullptr;
            entry->canceled[forknum] = false;
            int segno;
            // Each call also removes the member it returns, so the loop ends when the set is
            // empty. With fsync disabled the set is simply drained.
            while ((segno = bms_first_member(requests)) >= 0) {
                if (!enableFsync)
                    continue;
                /* Keep the queue from overflowing during a long sync. */
                if (++absorb_counter >= FSYNCS_PER_ABSORB) {
                    AbsorbFsyncRequests();
                    absorb_counter = 0;
                }
                // At most two attempts: only a missing file on the first one leads to a second.
                for (int failures = 0;; failures++) {
                    SMgrRelation reln = smgropen(entry->rnode, -1);
                    SegmentHandle *seg = _mdfd_getseg(reln, (ForkNumber) forknum,
                                                      (BlockNumber) segno * (BlockNumber) RELSEG_SIZE, false,
                                                      EXTENSION_RETURN_NULL);
                    TimestampMicros sync_start = GetCurrentTimestamp();
                    if (seg != nullptr && FileSync(seg->mdfd_vfd) >= 0) {
                        mdsync_flushes++;
                        uint64 elapsed = uint64(GetCurrentTimestamp() - sync_start);
                        CheckpointStats.ckpt_sync_rels++;
                        CheckpointStats.ckpt_longest_sync = std::max(CheckpointStats.ckpt_longest_sync, elapsed);
                        CheckpointStats.ckpt_agg_sync_time += elapsed;
                        if (log_checkpoints)
                            elog(DEBUG1, "checkpoint sync: number=%d file=%s time=%.3f msec",
                                 CheckpointStats.ckpt_sync_rels, FilePathName(seg->mdfd_vfd), double(elapsed) / 1000);
                        break;
                    }
                    int save_errno = errno;
                    char *path = segment_path(reln, (ForkNumber) forknum, (BlockNumber) segno);
                    errno = save_errno;
                    if (errno == ENOENT && failures == 0) {
                        ereport(DEBUG1, (errcode_for_file_access(),
                                         errmsg("could not fsync file \"%s\" but retrying: %m", path)));
                        pfree(path);
                        /* A forget request for a removed file may be waiting in the queue. */
                        AbsorbFsyncRequests();
                        // The relation was dropped in the meantime, so this segment needs no sync
                        // and the loop goes on to the next.
                        if (entry->canceled[forknum])
                            break;
                        continue;
                    }
                    // Still missing after the queue was read and no cancellation found. This is an
                    // error but not a PANIC, so mdsync_in_progress stays set for the next run.
                    if (errno == ENOENT)
                        ereport(ERROR, (errcode_for_file_access(), errmsg("could not fsync file \"%s\": %m", path)));
                    /*
                     * The kernel may have dropped the dirty pages it failed to write;
                     * retrying at the next checkpoint could report success for data that
                     * never reached disk. Crash recovery replays from the last good
                     * checkpoint instead.
                     */
                    ereport(PANIC, (errcode_for_file_access(), errmsg("could not fsync file \"%s\": %m", path)));
                }
            }
            bms_free(requests);
        }
        // Requests that arrived while this entry was being synced keep it alive, with the current
        // stamp, for the next run. Otherwise it is deleted, which hash tables allow for the entry
        // a scan has just returned.
        bool has_requests = false;
        for (int forknum = 0; forknum <= MAX_FORKNUM; forknum++)
            if (entry->requests[forknum] != nullptr)
                has_requests = true;
        if (has_requests)
            entry->cycle_ctr = mdsync_cycle_ctr;
        else if (hash_search(pendingOpsTable, &entry->rnode, HT_DELETE, nullptr) == nullptr)
            elog(ERROR, "pendingOpsTable corrupted");
    }
    mdsync_in_progress = false;
}

// Starts a new checkpoint number. It has to come before the checkpoint's other work, so that
// removals requested from then on are told apart from earlier ones.
void mdpreckpt()
{
    mdckpt_cycle_ctr++;
}

// Call only once the checkpoint is complete. Of entries stamped 3, 3 and 4 with the counter at 4,
// the first two files are removed and the third waits. Only the first segment's file is left to
// remove, as mdunlinkfork dealt with the others.
void mdpostckpt()
{
    while (pendingUnlinks != NIL) {
        PendingUnlinkEntry *u = (PendingUnlinkEntry *) linitial(pendingUnlinks);
        /* arrived during this checkpoint: waits for the next */
        if (u->cycle_ctr == mdckpt_cycle_ctr)
            break;
        char *path = relpathperm(u->rnode, MAIN_FORKNUM);
        if (unlink(path) < 0 && errno != ENOENT)
            ereport(WARNING, (errcode_for_file_access(), errmsg("could not remove file \"%s\": %m", path)));
        pfree(path);
        pendingUnlinks = list_delete_first(pendingUnlinks);
        pfree(u);
    }
}

// Counts successful syncs made by mdsync in this process; those of mdimmedsync and the full-queue
// fallback are not included.
uint64 mdsync_flush_count()
{
    return mdsync_flushes;
}
