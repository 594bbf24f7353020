/*
 * Building shared memory: the size as the sum of every subsystem's request,
 * the segment and semaphores, then every subsystem's structures in a fixed
 * order (the lightweight locks before the index, whose lookups take
 * ShmemDirectoryLock; the WAL, commit-log and buffer structures before the
 * lock tables and the process slots).
 */
#include "corvex.h"

#include "access/clog.h"
#include "access/multixact.h"
#include "access/nbtree.h"
#include "access/subtrans.h"
#include "access/syncscan.h"
#include "access/twophase.h"
#include "access/xlog.h"
#include "commands/async.h"
#include "miscadmin.h"
#include "qxmaster/autovacuum.h"
#include "qxmaster/bgwriter.h"
#include "qxmaster/qxstat.h"
#include "replication/walreceiver.h"
#include "replication/walsender.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/qmsignal.h"
#include "storage/qx_sema.h"
#include "storage/qx_shmem.h"
#include "storage/shmem.h"
#include "storage/sinvaladt.h"

namespace {

// Running sum of the requests made through RequestAddinShmemSpace. The code here only adds to it
// and never clears it, so it must not be added twice into the same size.
Size total_addin_request = 0;
bool addin_request_allowed = true;

} // namespace

// A request counts only if it arrives before the segment is first sized. A later one, or one from
// a process running under the supervisor, is dropped without an error, so the caller gets no sign
// that the space was not reserved.
void RequestAddinShmemSpace(Size size)
{
    if (IsUnderQxmaster || !addin_request_allowed)
        return;
    total_addin_request = add_size(total_addin_request, size);
}

void CreateSharedMemoryAndSemaphores(bool makePrivate, int port)
{
    // A process under the supervisor uses the segment that already exists; building another here
    // would split the shared state, hence PANIC.
    if (IsUnderQxmaster)
        elog(PANIC, "should be attached to shared memory already");

    // Each subsystem must report here at least what its init step below takes, or the segment runs
    // short. add_size is used for the sums instead of a plain plus.
    Size size = 100000;
    size = add_size(size, hash_estimate_size(SHMEM_INDEX_SIZE, sizeof(ShmemDirectoryEntry)));
    size = add_size(size, BufferShmemSize());
    size = add_size(size, LockShmemSize());
    size = add_size(size, PredicateLockShmemSize());
    size = add_size(size, ProcGlobalShmemSize());
    size = add_size(size, XLOGShmemSize());
    size = add_size(size, CLOGShmemSize());
    size = add_size(size, SUBTRANSShmemSize());
    size = add_size(size, TwoPhaseShmemSize());
    size = add_size(size, MultiXactShmemSize());
    size = add_size(size, LWLockShmemSize());
    size = add_size(size, ProcArrayShmemSize());
    size = add_size(size, BackendStatusShmemSize());
    size = add_size(size, SInvalShmemSize());
    size = add_size(size, QMSignalShmemSize());
    size = add_size(size, ProcSignalShmemSize());
    size = add_size(size, CheckpointerShmemSize());
    size = add_size(size, AutoVacuumShmemSize());
    size = add_size(size, WalSndShmemSize());
    size = add_size(size, WalRcvShmemSize());
    size = add_size(size, BTreeShmemSize());
    size = add_size(size, SyncScanShmemSize());
    size = add_size(size, AsyncShmemSize());

    /* Modules had their say at supervisor start; a rebuild reuses the total. */
    addin_request_allowed = false;
    size = add_size(size, total_addin_request);
    // Rounds up to a multiple of 8192. With a size of 100000 the remainder is 1696, so 6496 is
    // added, giving 106496, or 13 times 8192. A size that is already a multiple still grows by a
    // full 8192.
    size = add_size(size, 8192 - (size % 8192));

    elog(DEBUG3, "invoking IpcMemoryCreate(size=%lu)", (unsigned long) size);

    ShmemSegmentHeader *seghdr = QXSharedMemoryCreate(size, makePrivate, port);
    InitShmemAccess(seghdr);
    QXReserveSemaphores(ProcGlobalSemas() + SpinlockSemas(), port);

    InitShmemAllocation();
    CreateLWLocks();

    InitShmemIndex();
    XLOGShmemInit();
    CLOGShmemInit();
    SUBTRANSShmemInit();
    MultiXactShmemInit();
    InitBufferPool();
    InitLocks();
    InitPredicateLocks();
    InitProcGlobal();
    // Must follow InitProcGlobal, because it copies the slot and transaction record pointers out
    // of ProcGlobal.
    CreateSharedProcArray();
    CreateSharedBackendStatus();
    TwoPhaseShmemInit();
    CreateSharedInvalidationState();
    QMSignalShmemInit();
    ProcSignalShmemInit();
    CheckpointerShmemInit();
    AutoVacuumShmemInit();
    WalSndShmemInit();
    WalRcvShmemInit();
    BTreeShmemInit();
    SyncScanShmemInit();
    AsyncShmemInit();

    // Runs last, so a hook finds every structure above already set up.
    if (shmem_startup_hook != nullptr)
        shmem_startup_hook();
}
