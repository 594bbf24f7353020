/*
 * The checkpointer and the background writer, and requests sent to them:
 * checkpoint requests and the fsync-request queue in "Checkpointer Data".
 * Any server process may request a checkpoint or forward an fsync request;
 * the main loops run only in their own auxiliary processes.
 */
#pragma once

#include "c.h"

#include "storage/block.h"
#include "storage/relfilenode.h"
#include "storage/spin.h"

#include <csignal>

/* bgwriter_delay (milliseconds between rounds), checkpoint_timeout and checkpoint_warning
 * (seconds), checkpoint_completion_target, archive_timeout (seconds; 0 disables). */
#include "guc_vars/qxmaster/bgwriter.h"

/* One queued fsync request; compared as a whole record (no padding). */
struct FsyncRequest {
    RelFileNode rnode;
    int32 forknum;
    BlockNumber segno; /* or one of the forget/unlink values of the storage manager */
};
static_assert(sizeof(FsyncRequest) == 20, "an fsync request has no padding");

/* "Checkpointer Data": the checkpointer's shared record. */
struct CheckpointerShared {
    int32 checkpointer_pid; /* 0 when no checkpointer runs; written by it alone */
    SpinLockWord ckpt_lck;     /* guards the four counters below and ckpt_flags */
    int32 ckpt_started;
    int32 ckpt_done;
    int32 ckpt_failed;
    int32 ckpt_flags;
    uint32 num_backend_writes; /* CheckpointerQueueLock guards these and the queue */
    uint32 num_backend_fsync;
    int32 num_requests;
    int32 max_requests; /* NBuffers, fixed */
    FsyncRequest requests[1]; /* max_requests entries */
};

extern CheckpointerShared *CheckpointerShmem;

/* Main loops of the two processes; never return. */
qx_attribute_noreturn void BackgroundWriterMain();
qx_attribute_noreturn void CheckpointerMain();

/* Bytes of shared memory this subsystem needs. */
Size CheckpointerShmemSize();
/* Creates (zeroed, capacity NBuffers) or attaches its shared record. */
void CheckpointerShmemInit();

/* Asks for a checkpoint (CKPT_* flags); a stand-alone backend performs it itself. */
void RequestCheckpoint(int flags);
/* Called after each buffer write of a checkpoint with its progress (0..1); paces the checkpoint. */
void CheckpointWriteDelay(int flags, double progress);
/* Whether a checkpoint at this progress is ahead of both its time and its WAL schedule. */
bool IsCheckpointOnSchedule(double progress);
/* Forces a WAL segment switch when archive_timeout has passed; checkpointer only. */
void CheckArchiveTimeout();
/* Copies the settings other processes read from shared memory there. */
void UpdateSharedMemoryConfig();

/* Queues an fsync request for the checkpointer; false: the caller must sync (or forget) itself. */
bool ForwardFsyncRequest(RelFileNode rnode, ForkNumber forknum, BlockNumber segno);
/* In the checkpointer: moves the queued requests into its pending-operations table. */
void AbsorbFsyncRequests();
/* Drops queued requests that an identical later one repeats; caller holds CheckpointerQueueLock exclusively. */
bool CompactCheckpointerRequestQueue();
/* A checkpoint request is pending and asks for an immediate checkpoint. */
bool ImmediateCheckpointRequested();
/* True when a checkpoint finished since this process's previous call (first call: since 0). */
bool FirstCallSinceLastCheckpoint();

/*
 * The spacing warning of checkpoints caused by WAL volume: logs when elapsed
 * seconds since the previous checkpoint is below checkpoint_warning.
 */
void CheckpointWarnIfTooFrequent(int flags, int elapsed_secs);

/*
 * The recovery of the background writer, WAL writer and checkpointer after
 * an error escaped a round of their loop: reports it, releases locks, buffer
 * pins and files, runs before_reset (may be null), resets context and its
 * children, sleeps 1 s and closes every relation file.
 */
struct MemoryContextData;
void AuxProcessErrorRecovery(MemoryContextData *context, void (*before_reset)());

/*
 * The signal work the writer, WAL writer and checkpointer share: a handler
 * raises its flag and sets the process latch (errno kept); SIGQUIT exits at
 * once without exit callbacks (shared memory may be corrupt); SIGUSR1 wakes
 * latch waits.
 */
void AuxProcessRaiseFlag(volatile sig_atomic_t &flag);
void AuxProcessQuickDie(int);
void AuxProcessLatchSigusr1(int);
