/*
 * The heavyweight lock manager: the conflict table, the shared lock and
 * holder tables, the local table of own holds, acquisition (with waiting)
 * and release.
 */
#include "corvex.h"

#include "access/hash.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "qxmaster/qxstat.h"
#include "storage/deadlock.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "storage/standby.h"
#include "utils/log_params.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/resowner.h"
#include "utils/scope_restore.h"

#include <cstring>

// Indexed by the requested mode; a set bit names a mode that another process may not hold at the
// same time. The table must stay symmetric: ShareLock lists RowExclusiveLock and RowExclusiveLock
// lists ShareLock. A mode that omits itself, such as ShareLock, can have several holders, while
// ShareUpdateExclusiveLock lists itself. Entry 0 belongs to no real mode.
const int32 LockConflicts[MAX_LOCKMODES - 1] = {
    0,
    /* AccessShareLock */
    LOCKBIT_ON(AccessExclusiveLock),
    /* RowShareLock */
    LOCKBIT_ON(ExclusiveLock) | LOCKBIT_ON(AccessExclusiveLock),
    /* RowExclusiveLock */
    LOCKBIT_ON(ShareLock) | LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
        LOCKBIT_ON(AccessExclusiveLock),
    /* ShareUpdateExclusiveLock */
    LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareLock) | LOCKBIT_ON(ShareRowExclusiveLock) |
        LOCKBIT_ON(ExclusiveLock) | LOCKBIT_ON(AccessExclusiveLock),
    /* ShareLock */
    LOCKBIT_ON(RowExclusiveLock) | LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareRowExclusiveLock) |
        LOCKBIT_ON(ExclusiveLock) | LOCKBIT_ON(AccessExclusiveLock),
    /* ShareRowExclusiveLock */
    LOCKBIT_ON(RowExclusiveLock) | LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareLock) |
        LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) | LOCKBIT_ON(AccessExclusiveLock),
    /* ExclusiveLock */
    LOCKBIT_ON(RowShareLock) | LOCKBIT_ON(RowExclusiveLock) | LOCKBIT_ON(ShareUpdateExclusiveLock) |
        LOCKBIT_ON(ShareLock) | LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
        LOCKBIT_ON(AccessExclusiveLock),
    /* AccessExclusiveLock */
    LOCKBIT_ON(AccessShareLock) | LOCKBIT_ON(RowShareLock) | LOCKBIT_ON(RowExclusiveLock) |
        LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareLock) | LOCKBIT_ON(ShareRowExclusiveLock) |
        LOCKBIT_ON(ExclusiveLock) | LOCKBIT_ON(AccessExclusiveLock),
};

// Indexed by mode number, so the order has to follow the mode constants and the conflict table
// above. Entry 0 is a placeholder, since check_mode rejects mode 0.
const char *const lock_mode_names[MAX_LOCKMODES - 1] = {
    "INVALID",   "AccessShareLock",       "RowShareLock",  "RowExclusiveLock",   "ShareUpdateExclusiveLock",
    "ShareLock", "ShareRowExclusiveLock", "ExclusiveLock", "AccessExclusiveLock",
};

// Indexed by tag kind, so the order must follow the LOCKTAG constants.
const char *const LockTagTypeNames[LOCKTAG_LAST_TYPE + 1] = {
    "relation", "extend", "page", "tuple", "transactionid", "virtualxid", "object", "userlock", "advisory",
};

namespace {

const bool lock_trace_off = false;

// Both methods use the same modes and conflict table, yet their locks do not meet: the method id
// is part of the tag, so equal object numbers under two methods are two locks.
const LockMethodData default_lockmethod = {AccessExclusiveLock, LockConflicts, lock_mode_names, &lock_trace_off};
const LockMethodData user_lockmethod = {AccessExclusiveLock, LockConflicts, lock_mode_names, &lock_trace_off};

// The first two tables are in shared memory and guarded by the partition locks. The third belongs
// to this process alone and needs no lock.
DynaHashTable *LockMethodLockHash = nullptr;
DynaHashTable *LockMethodProcLockHash = nullptr;
DynaHashTable *LockMethodLocalHash = nullptr;

/*
 * The entry of the last acquisition: a statement run again takes the same
 * relation's lock several times in a row (its plan's check, the executor's
 * locks, the relation's opening), and each repeat finds it here instead of
 * by hashing its tag. Cleared when the entry goes or the table is made anew.
 */
LOCALLOCK *last_local_lock = nullptr;

/* The acquisition whose strong count is raised but not yet settled. */
LOCALLOCK *StrongLockInProgress = nullptr;

/* The wait in progress: what GrantAwaitedLock records, and for which owner; null once it ended. */
LOCALLOCK *awaitedLock = nullptr;
// Kept beside the entry because GrantAwaitedLock, which records the grant, takes no arguments.
// Null is a valid value here: it stands for a session hold.
ResourceOwner awaitedOwner = nullptr;

/*
 * The local table's hash of a tag and mode comes from the tag's hash code,
 * which a new lock needs anyway: one hashing of the tag serves both.
 */
uint32 local_lock_hash_of(uint32 lockHashCode, LockMode mode)
{
    // Mixing in the mode spreads one tag's entries for different modes over the table. Direct
    // lookups and local_lock_hash must both come through here, or the table would not find its own
    // entries.
    return lockHashCode ^ ((uint32) mode * 0x9E3779B1u);
}

uint32 local_lock_hash(const void *key, Size keysize)
{
    Assert(keysize == sizeof(LocalLockTag));
    (void) keysize;
    const auto *tag = static_cast<const LocalLockTag *>(key);
    return local_lock_hash_of(LockTagHashCode(&tag->localTag), tag->localMode);
}

void create_local_lock_table()
{
    DynaHashControl info = {};
    info.key_size = sizeof(LocalLockTag);
    info.entry_size = sizeof(LOCALLOCK);
    info.hash = local_lock_hash;
    LockMethodLocalHash = hash_create("LOCALLOCK hash", 16, &info, HT_SIZES | HT_HASHFUNC);
    // The cached pointer leads into the old table, so it may not outlive it.
    last_local_lock = nullptr;
}

/*
 * A table never shrinks, and every scan visits all its buckets: once one
 * transaction locked many objects, each later end of an owner that scans it
 * would pay for them. Emptied, it is made anew at its first size. No
 * acquisition or wait is in progress when all locks are released (the error
 * clean-up ended a failed one first), so none refers to one of its entries.
 */
void shrink_local_lock_table()
{
    Assert(StrongLockInProgress == nullptr);
    Assert(awaitedLock == nullptr);
    if (LocalLockTableBuckets() < LOCAL_LOCK_TABLE_SHRINK_BUCKETS || hash_get_num_entries(LockMethodLocalHash) != 0)
        return;
    hash_destroy(LockMethodLocalHash);
    LockMethodLocalHash = nullptr;
    create_local_lock_table();
}

// The number of lockable objects the shared tables are sized for. With max_locks_per_xact 64,
// MaxBackends 100 and max_prepared_xacts 0 this is 6400. It is a budget for the whole system: one
// backend may use more than 64 while others use less.
int NLocksTarget()
{
    return max_locks_per_xact * (MaxBackends + max_prepared_xacts);
}

// Refuses id 0, whose slot in LockMethods is null, and ids past the end of the table. A default
// argument is evaluated at the call, so the error names the calling routine.
LockMethod checked_method(int methodId, const char *routine = __builtin_FUNCTION())
{
    if (methodId <= 0 || methodId >= (int) lengthof(LockMethods))
        elog_as(routine, ERROR, "unrecognized lock method: %d", methodId);
    return LockMethods[methodId];
}

// Valid modes run from 1 to modeCount. Later code uses the mode as an array index and a bit number
// without testing it again.
void check_mode(LockMethod method, LockMode mode, const char *routine = __builtin_FUNCTION())
{
    if (mode <= 0 || mode > method->modeCount)
        elog_as(routine, ERROR, "unrecognized lock mode: %d", mode);
}

[[noreturn]] void report_out_of_shared_memory(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory"),
                errhint("You might need to increase max_locks_per_transaction.")));
}

// The holder's hash is the lock's hash with the process address mixed in. The shift leaves the low
// four bits alone: a lock hash of 0x1234567B gives a result ending in hex digit B whatever the
// address. Holders thus share their lock's partition as far as it is taken from those bits, which
// lets one partition lock guard both tables.
uint32 ProcLockHashCode(const ProcLockTag *key, uint32 lockHashCode)
{
    auto address = (uint32) (uintptr_t) key->procRef;
    return lockHashCode ^ (address << 4);
}

// Computes the hash for table operations that are not handed one. It follows lockRef to the tag,
// so the LOCK must still exist whenever a holder is hashed.
uint32 proclock_hash(const void *key, Size keysize)
{
    Assert(keysize == sizeof(ProcLockTag));
    (void) keysize;
    const auto *tag = static_cast<const ProcLockTag *>(key);
    return ProcLockHashCode(tag, LockTagHashCode(&tag->lockRef->lockTag));
}

/* Every owner that still holds the entry forgets it. */
void forget_owners(LOCALLOCK *entry)
{
    for (int i = 0; i < entry->ownerCount; i++)
        if (entry->owners[i].resOwner != nullptr)
            ResourceOwnerForgetLock(entry->owners[i].resOwner, entry);
}

// Drops the local record only: giving back the shared or fast-path lock is the caller's job. The
// entry may not be used after this call.
void RemoveLocalLock(LOCALLOCK *entry)
{
    if (entry == last_local_lock)
        last_local_lock = nullptr;
    forget_owners(entry);
    // The owner array starts inside the entry and moves to allocated memory when it outgrows that
    // place, so just the moved form may be freed.
    if (entry->owners != entry->inlineOwners && entry->owners != nullptr)
        pfree(entry->owners);
    entry->owners = nullptr;
    entry->ownerCount = 0;
    // An entry that raised the strong count gives it back here, and the flag makes sure it does so
    // once. While the count is above zero, weak lockers of the same partition stay off the fast
    // path.
    if (entry->strongCountHeld) {
        int partition = FastPathStrongLockPartition(entry->hashCode);
        SpinAcquire(&FastPathStrongRelationLocks->guard);
        Assert(FastPathStrongRelationLocks->partitionCounts[partition] > 0);
        FastPathStrongRelationLocks->partitionCounts[partition]--;
        SpinRelease(&FastPathStrongRelationLocks->guard);
        entry->strongCountHeld = false;
    }
    if (!hash_delete_entry(LockMethodLocalHash, entry))
        elog(WARNING, "locallock table corrupted");
}

// Adds one hold for the owner, null meaning the session. Two acquisitions by one owner and one by
// the session give holdCount 3 and two owner entries with 2 and 1. holdCount must stay the sum of
// all ownerHolds, since release depends on it.
void GrantLockLocal(LOCALLOCK *entry, ResourceOwner owner)
{
    LockOwnerEntry *owners = entry->owners;

    // LockAcquireExtended made room beforehand, so recording a grant needs no allocation, also
    // when it comes at the end of a wait.
    Assert(entry->ownerCount < entry->ownerCapacity);
    entry->holdCount++;
    for (int i = 0; i < entry->ownerCount; i++) {
        if (owners[i].resOwner == owner) {
            owners[i].ownerHolds++;
            return;
        }
    }
    owners[entry->ownerCount].resOwner = owner;
    owners[entry->ownerCount].ownerHolds = 1;
    if (owner != nullptr)
        ResourceOwnerRememberLock(owner, entry);
    entry->ownerCount++;
}

/* Removes the owner entry at index i, which its owner forgets, moving the last entry into its place. */
void remove_owner_entry(LOCALLOCK *entry, int i)
{
    if (entry->owners[i].resOwner != nullptr)
        ResourceOwnerForgetLock(entry->owners[i].resOwner, entry);
    // The order of the array carries no meaning: removing index 0 from A, B, C leaves C, B. If the
    // removed entry was the last one, nothing moves.
    entry->ownerCount--;
    if (i < entry->ownerCount)
        entry->owners[i] = entry->owners[entry->ownerCount];
}

// Searches from the end, where new owners are appended. A null owner finds the session's entry,
// and -1 means this owner has no hold.
int find_owner(const LOCALLOCK *entry, ResourceOwner owner)
{
    for (int i = entry->ownerCount - 1; i >= 0; i--)
        if (entry->owners[i].resOwner == owner)
            return i;
    return -1;
}

/* Unlinks a holder that holds nothing and removes it from its table (by address: no hashing again). */
void drop_proclock(PROCLOCK *proclock, const char *routine = __builtin_FUNCTION())
{
    // Both queues link through fields inside this entry, so it must leave them before its memory
    // goes back to the table. The partition lock must be held exclusively.
    SHMQueueDelete(&proclock->lockListLink);
    SHMQueueDelete(&proclock->procListLink);
    if (!hash_delete_entry(LockMethodProcLockHash, proclock))
        elog_as(routine, PANIC, "proclock table corrupted");
}

PROCLOCK *find_proclock(LOCK *lock, QXPROC *proc, uint32 hashCode)
{
    ProcLockTag key;
    memset(&key, 0, sizeof(key));
    key.lockRef = lock;
    key.procRef = proc;
    return static_cast<PROCLOCK *>(hash_search_with_hash_value(
        LockMethodProcLockHash, &key, ProcLockHashCode(&key, hashCode), HT_LOOKUP, nullptr));
}

// For a lock with no requests left. Removing one that still has holders would leave their lockRef
// pointing at freed memory.
void drop_lock(LOCK *lock, const char *routine = __builtin_FUNCTION())
{
    if (!hash_delete_entry(LockMethodLockHash, lock))
        elog_as(routine, PANIC, "lock table corrupted");
}

/*
 * Sleeps for the lock (partition lock held on entry, released on return:
 * a failed wait raises the deadlock error). The
 * process title and the activity entry show the wait while it lasts, also
 * when an error ends it.
 */
void WaitOnLock(LOCALLOCK *entry, ResourceOwner owner)
{
    LockMethod method = LockMethods[entry->key.localTag.methodId];
    char *oldTitle = nullptr;

    if (update_process_title) {
        int len;
        const char *title = get_ps_display(&len);
        oldTitle = static_cast<char *>(palloc(len + 9));
        memcpy(oldTitle, title, len);
        oldTitle[len] = '\0';
        // Nine more bytes: eight for the characters of the suffix and one for the terminating
        // zero.
        char *waiting = static_cast<char *>(palloc(len + 9));
        memcpy(waiting, title, len);
        strcpy(waiting + len, " waiting");
        set_ps_display(waiting, false);
        pfree(waiting);
    }

    qxstat_report_waiting(true);
    /* The wait shows until it ends, granted or not; none of this can raise. */
    OnExit stop_showing([&oldTitle] {
        qxstat_report_waiting(false);
        if (oldTitle != nullptr) {
            set_ps_display(oldTitle, false);
            pfree(oldTitle);
        }
    });
    // Set before sleeping, because GrantAwaitedLock records the grant in this entry and for this
    // owner.
    awaitedLock = entry;
    awaitedOwner = owner;

    // After a failed wait the partition lock is still held and must go before the error is raised.
    // After a granted one ProcSleep has given it up already, so nothing is released on that path.
    if (ProcSleep(entry, method) != WaitGranted) {
        awaitedLock = nullptr;
        LWLockRelease(LockTablePartitionLock(entry->hashCode));
        DeadLockReport();
    }
    awaitedLock = nullptr;
}

} // namespace

// Indexed by method id. Slot 0 is null because no valid tag has method 0, and checked_method turns
// such a tag into an error.
const LockMethod LockMethods[3] = {nullptr, &default_lockmethod, &user_lockmethod};

// Shared counts of strong relation locks, by hash partition. While a count is above zero, weak
// locks that hash there go to the shared table. Two unrelated relations may share a count: that
// costs the weak locker the fast path but does not block it.
StrongLockCounters *FastPathStrongRelationLocks = nullptr;
// How many slots this process believes it uses. Another process that moves our locks empties slots
// without changing this number, so it can be too high, but not too low, until
// FastPathUnGrantRelationLock counts again.
int FastPathLocalUseCount = 0;
// When false, new locks are not put into slots. Release does not test it, so locks already in a
// slot are still found there.
bool lock_fast_path_slots = true;

Size LockShmemSize()
{
    // These figures must agree with InitLocks: maxLocks LOCK entries and twice as many PROCLOCK
    // entries, since one object can have several holders.
    long maxLocks = NLocksTarget();
    Size size = 0;

    size = add_size(size, hash_estimate_size(maxLocks, sizeof(LOCK)));
    size = add_size(size, hash_estimate_size(maxLocks * 2, sizeof(PROCLOCK)));
    /* Room for the tables to grow past their targets before the segment is full. */
    size = add_size(size, size / 10);
    size = add_size(size, sizeof(StrongLockCounters));
    return size;
}

// Shared parts that exist already are attached, not reset: the tables are found by name, and the
// strong counts are zeroed only when their structure is new. The local table is made anew in
// either case.
void InitLocks()
{
    long maxLocks = NLocksTarget();
    long initLocks = maxLocks / 2;
    DynaHashControl info = {};

    info.key_size = sizeof(LockTag);
    info.entry_size = sizeof(LOCK);
    // Lookups pass in the result of LockTagHashCode, so that function must give the same value as
    // this one.
    info.hash = tag_hash;
    info.partition_count = NUM_LOCK_PARTITIONS;
    LockMethodLockHash =
        ShmemInitHash("LOCK hash", initLocks, maxLocks, &info, HT_SIZES | HT_HASHFUNC | HT_PARTITIONS);

    info = {};
    info.key_size = sizeof(ProcLockTag);
    info.entry_size = sizeof(PROCLOCK);
    info.hash = proclock_hash;
    info.partition_count = NUM_LOCK_PARTITIONS;
    LockMethodProcLockHash = ShmemInitHash("PROCLOCK hash", initLocks * 2, maxLocks * 2, &info,
                                           HT_SIZES | HT_HASHFUNC | HT_PARTITIONS);

    bool found;
    FastPathStrongRelationLocks = static_cast<StrongLockCounters *>(
        ShmemInitStruct("Fast Path Strong Relation Lock Data", sizeof(StrongLockCounters), &found));
    if (!found) {
        SpinInit(&FastPathStrongRelationLocks->guard);
        memset(FastPathStrongRelationLocks->partitionCounts, 0,
               sizeof(FastPathStrongRelationLocks->partitionCounts));
    }

    // On a repeated initialisation the old local entries would still refer to the former shared
    // tables.
    if (LockMethodLocalHash != nullptr)
        hash_destroy(LockMethodLocalHash);
    create_local_lock_table();
}

uint32 LocalLockTableBuckets()
{
    // max_bucket is the highest bucket index, so the count is one more.
    return LockMethodLocalHash->header->max_bucket + 1;
}

LockMethod GetLocksMethodTable(const LOCK *lock)
{
    int methodId = lock->lockTag.methodId;

    Assert(methodId > 0 && methodId < (int) lengthof(LockMethods));
    return LockMethods[methodId];
}

uint32 LockTagHashCode(const LockTag *tag)
{
    /* The shared table's own hash (tag_hash), inline. */
    return hash_any_fixed<sizeof(LockTag)>(tag);
}

LockAcquireResult LockAcquire(const LockTag *tag, LockMode mode, bool sessionLock, bool dontWait)
{
    return LockAcquireExtended(tag, mode, sessionLock, dontWait, true);
}

// Tries the local table first, where a repeat needs no shared access, then the fast-path slots,
// then the shared table, where it may sleep. AcquireNotAvailable means a conflict with dontWait
// set, or full shared memory with reportMemoryError false. The other results, AcquireAlreadyHeld
// included, each add a hold that needs its own release.
LockAcquireResult LockAcquireExtended(const LockTag *tag, LockMode mode, bool sessionLock, bool dontWait,
                                      bool reportMemoryError)
{
    LockMethod method = checked_method(tag->methodId);
    check_mode(method, mode);

    /* The cheap tests first: most locks are weak ones, which recovery allows anyway. */
    if (mode > RowExclusiveLock && (tag->kind == LOCKTAG_RELATION || tag->kind == LOCKTAG_OBJECT) &&
        RecoveryInProgress() && !InRecovery)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("cannot acquire lock mode %s on database objects while recovery is in progress",
                               method->modeNames[mode]),
                        errhint("Only RowExclusiveLock or less can be acquired on database objects during "
                                "recovery.")));

    ResourceOwner owner = sessionLock ? nullptr : CurrentResourceOwner;

    /* A standby must hold the same lock while it replays what the transaction does under it. */
    bool logLock = mode >= AccessExclusiveLock && tag->kind == LOCKTAG_RELATION && !RecoveryInProgress() &&
                   XLogStandbyInfoActive() && !IsBootstrapProcessingMode() && IsTransactionState();
    // Preparation comes before the request, the log record itself after the grant, so no lock is
    // logged that was not obtained.
    if (logLock)
        LogAccessExclusiveLockPrepare();

    LocalLockTag localTag;
    // The key is compared with memcmp below, so padding bytes, if there are any, must be zero.
    memset(&localTag, 0, sizeof(localTag));
    localTag.localTag = *tag;
    localTag.localMode = mode;
    bool found = true;
    LOCALLOCK *entry = last_local_lock;
    if (entry == nullptr || memcmp(&entry->key, &localTag, sizeof(localTag)) != 0) {
        uint32 tagHashCode = LockTagHashCode(tag);
        entry = static_cast<LOCALLOCK *>(hash_search_with_hash_value(
            LockMethodLocalHash, &localTag, local_lock_hash_of(tagHashCode, mode), HT_INSERT, &found));
        last_local_lock = entry;
        if (!found) {
            entry->sharedLock = nullptr;
            entry->sharedHolder = nullptr;
            // Stored so that release and the strong count can find their partition without hashing
            // the tag again.
            entry->hashCode = tagHashCode;
            entry->holdCount = 0;
            entry->ownerCount = 0;
            entry->ownerCapacity = LOCAL_LOCK_INLINE_OWNERS;
            entry->strongCountHeld = false;
            entry->owners = entry->inlineOwners;
        }
    }
    // Room for one more owner is made before the lock is requested, so that a failed allocation
    // cannot leave a granted lock unrecorded. A full array of 8 grows to 16.
    if (entry->ownerCount >= entry->ownerCapacity) {
        int capacity = entry->ownerCapacity * 2;
        // Inline storage cannot be handed to repalloc, so the first growth copies it out.
        // TopMemoryContext is used because session holds outlast the transaction.
        if (entry->owners == entry->inlineOwners) {
            auto *owners = static_cast<LockOwnerEntry *>(
                MemoryContextAlloc(TopMemoryContext, sizeof(LockOwnerEntry) * capacity));
            memcpy(owners, entry->inlineOwners, sizeof(LockOwnerEntry) * entry->ownerCount);
            entry->owners = owners;
        } else {
            entry->owners = repalloc_array(entry->owners, capacity);
        }
        entry->ownerCapacity = capacity;
    }

    // The process has this mode already, by a slot or by the shared table, and both know just one
    // hold per process and mode. A repeat therefore changes the local counts alone.
    if (entry->holdCount > 0) {
        GrantLockLocal(entry, owner);
        return AcquireAlreadyHeld;
    }

    uint32 hashCode = entry->hashCode;
    LWLockId partitionLock = LockTablePartitionLock(hashCode);

    // The weak modes do not conflict with one another, so while no strong lock is around they can
    // stay in the holder's own slots. A use count that is too high merely sends the request to the
    // shared table.
    if (lock_fast_path_slots && EligibleForRelationFastPath(tag, mode) &&
        FastPathLocalUseCount < FP_LOCK_SLOTS_PER_BACKEND) {
        /* The count is read under our fastPathLock, which a transfer also takes. */
        LWLockAcquire(MyProc->fastPathLock, LWM_EXCLUSIVE);
        // If we read zero, a strong locker that raises the count later must still take our
        // fastPathLock to look at our slots, and finds the lock there. If we read more than zero,
        // we go on to the shared table and meet the strong lock in it.
        bool granted = FastPathStrongRelationLocks->partitionCounts[FastPathStrongLockPartition(hashCode)] == 0 &&
                       FastPathGrantRelationLock(tag->id2, mode);
        LWLockRelease(MyProc->fastPathLock);
        if (granted) {
            GrantLockLocal(entry, owner);
            return AcquireGranted;
        }
    }

    // The order matters. Raising the count stops new fast-path locks, then the existing ones are
    // moved, and after that the conflict check below sees them all. Moving first would leave a gap
    // in which a new weak lock could enter a slot unseen.
    if (ConflictsWithRelationFastPath(tag, mode)) {
        BeginStrongLockAcquire(entry, FastPathStrongLockPartition(hashCode));
        if (!FastPathTransferRelationLocks(method, tag, hashCode)) {
            // Without this the count would stay raised with no strong lock behind it, and weak
            // lockers of the partition would lose the fast path.
            AbortStrongLockAcquire();
            if (!reportMemoryError)
                return AcquireNotAvailable;
            report_out_of_shared_memory();
        }
    }

    LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
    // From here the request is included in requestTotal and requestCounts although it is not
    // granted yet. A path that gives up has to take it out again.
    PROCLOCK *proclock = SetupLockInTable(method, MyProc, tag, hashCode, mode);
    if (proclock == nullptr) {
        AbortStrongLockAcquire();
        LWLockRelease(partitionLock);
        if (!reportMemoryError)
            return AcquireNotAvailable;
        report_out_of_shared_memory();
    }
    entry->sharedHolder = proclock;
    LOCK *lock = proclock->key.lockRef;
    entry->sharedLock = lock;

    /* No overtaking: a waiter for a conflicting mode goes first. */
    bool conflict = (method->conflicts[mode] & lock->awaitedModes) != 0 ||
                    LockCheckConflicts(method, mode, lock, proclock) != 0;
    if (!conflict) {
        GrantLock(lock, proclock, mode);
        GrantLockLocal(entry, owner);
    } else if (dontWait) {
        // Undoes what SetupLockInTable counted. The holder entry stays if we have the object in
        // another mode. The LOCK stays too: the conflict came from someone else's hold or request,
        // so requestTotal cannot fall to zero.
        AbortStrongLockAcquire();
        if (proclock->heldModes == 0)
            drop_proclock(proclock);
        lock->requestTotal--;
        lock->requestCounts[mode]--;
        Assert(lock->requestTotal > 0);
        LWLockRelease(partitionLock);
        if (entry->holdCount == 0)
            RemoveLocalLock(entry);
        return AcquireNotAvailable;
    } else {
        MyProc->heldModesMask = proclock->heldModes;
        WaitOnLock(entry, owner);
        /* Granted, and the partition lock given up already. */
        if ((proclock->heldModes & LOCKBIT_ON(mode)) == 0) {
            AbortStrongLockAcquire();
            elog(ERROR, "LockAcquire failed");
        }
        FinishStrongLockAcquire();
        if (logLock)
            LogAccessExclusiveLock(tag->id1, tag->id2);
        return AcquireGranted;
    }

    FinishStrongLockAcquire();
    LWLockRelease(partitionLock);
    if (logLock)
        LogAccessExclusiveLock(tag->id1, tag->id2);
    return AcquireGranted;
}

// Finds or creates the LOCK and the holder entry and counts one request, but grants nothing. The
// caller holds the partition lock exclusively. Null means shared memory is full; a LOCK created
// just now is removed again. proc may be another process, as in fast-path transfers and two-phase
// recovery.
PROCLOCK *SetupLockInTable(LockMethod method, QXPROC *proc, const LockTag *tag, uint32 hashCode, LockMode mode)
{
    bool found;
    auto *lock = static_cast<LOCK *>(
        hash_search_with_hash_value(LockMethodLockHash, tag, hashCode, HT_INSERT_OR_NULL, &found));
    if (lock == nullptr)
        return nullptr;
    // A new entry has just its key filled in, so the other fields are set here before anyone else
    // can take the partition lock.
    if (!found) {
        lock->grantedModes = 0;
        lock->awaitedModes = 0;
        SHMQueueInit(&lock->holders);
        SHMQueueInit(&lock->waiters.links);
        lock->waiters.size = 0;
        memset(lock->requestCounts, 0, sizeof(lock->requestCounts));
        lock->requestTotal = 0;
        memset(lock->grantCounts, 0, sizeof(lock->grantCounts));
        lock->grantTotal = 0;
    }

    ProcLockTag key;
    memset(&key, 0, sizeof(key));
    key.lockRef = lock;
    key.procRef = proc;
    uint32 proclockHash = ProcLockHashCode(&key, hashCode);
    auto *proclock = static_cast<PROCLOCK *>(
        hash_search_with_hash_value(LockMethodProcLockHash, &key, proclockHash, HT_INSERT_OR_NULL, &found));
    if (proclock == nullptr) {
        /* No empty LOCK may stay behind. */
        if (lock->requestTotal == 0)
            drop_lock(lock);
        return nullptr;
    }
    if (!found) {
        proclock->heldModes = 0;
        proclock->releaseModes = 0;
        SHMQueueInsertBefore(&lock->holders, &proclock->lockListLink);
        // LockReleaseAll walks this queue of the holder's process. A lock set up on behalf of
        // another process is therefore released by that process and not by the one that called
        // this.
        SHMQueueInsertBefore(&proc->holderQueues[LockHashPartition(hashCode)], &proclock->procListLink);
    }

    lock->requestTotal++;
    lock->requestCounts[mode]++;
    Assert(lock->requestCounts[mode] > 0 && lock->requestTotal > 0);

    // Repeats are counted in the local table, so the shared table sees a mode once per process. A
    // bit already set means that the two tables disagree.
    if (proclock->heldModes & LOCKBIT_ON(mode))
        elog(ERROR, "lock %s on object %u/%u/%u is already held", method->modeNames[mode], lock->lockTag.id1,
             lock->lockTag.id2, lock->lockTag.id3);
    return proclock;
}

// Returns 1 if another process holds a conflicting mode. If we alone hold ShareLock, its grant
// count 1 is not above our own 1, and our request for RowExclusiveLock passes. With a second
// ShareLock holder the count is 2 and the request conflicts. Waiters are not considered here;
// LockAcquireExtended tests awaitedModes itself.
int LockCheckConflicts(LockMethod method, LockMode mode, const LOCK *lock, const PROCLOCK *proclock)
{
    int32 conflictMask = method->conflicts[mode];

    // Nobody holds a conflicting mode, so there is no need to tell our own holds from those of
    // others.
    if ((conflictMask & lock->grantedModes) == 0)
        return 0;
    int32 others = 0;
    for (int m = 1; m <= method->modeCount; m++) {
        int own = (proclock->heldModes & LOCKBIT_ON(m)) ? 1 : 0;
        if (lock->grantCounts[m] > own)
            others |= LOCKBIT_ON(m);
    }
    return (conflictMask & others) ? 1 : 0;
}

// SetupLockInTable must have counted the request before. If a mode has three requests and this is
// its third grant, nobody waits for it any longer and its awaited bit is cleared.
void GrantLock(LOCK *lock, PROCLOCK *proclock, LockMode mode)
{
    lock->grantTotal++;
    lock->grantCounts[mode]++;
    lock->grantedModes |= LOCKBIT_ON(mode);
    if (lock->grantCounts[mode] == lock->requestCounts[mode])
        lock->awaitedModes &= ~LOCKBIT_ON(mode);
    proclock->heldModes |= LOCKBIT_ON(mode);
    Assert(lock->grantCounts[mode] <= lock->requestCounts[mode]);
}

// Returns whether someone waits for a mode that conflicts with the one given up. Entries stay in
// their tables even with all counts at zero, so CleanUpLock has to follow under the same partition
// lock.
bool UnGrantLock(LOCK *lock, LockMode mode, PROCLOCK *proclock, LockMethod method)
{
    Assert(lock->requestTotal > 0 && lock->grantTotal > 0);
    Assert(lock->requestCounts[mode] > 0 && lock->grantCounts[mode] > 0);

    lock->requestTotal--;
    lock->requestCounts[mode]--;
    lock->grantTotal--;
    lock->grantCounts[mode]--;
    // Another process may hold the same mode, so the bit goes with the last grant.
    if (lock->grantCounts[mode] == 0)
        lock->grantedModes &= ~LOCKBIT_ON(mode);
    proclock->heldModes &= ~LOCKBIT_ON(mode);
    return (lock->awaitedModes & method->conflicts[mode]) != 0;
}

// The holder goes before the LOCK because its hash is computed through the LOCK. A waiter counts
// as a request, so a LOCK without requests has nobody to wake and can simply be removed.
void CleanUpLock(LOCK *lock, PROCLOCK *proclock, LockMethod method, bool wakeupNeeded)
{
    if (proclock->heldModes == 0)
        drop_proclock(proclock);
    if (lock->requestTotal == 0) {
        Assert(SHMQueueEmpty(&lock->holders));
        drop_lock(lock);
    } else if (wakeupNeeded) {
        ProcLockWakeup(method, lock);
    }
}

// Runs once for a granted wait. awaitedLock is null afterwards, so a second call would fail the
// assertion rather than count the hold twice.
void GrantAwaitedLock()
{
    Assert(awaitedLock != nullptr);
    GrantLockLocal(awaitedLock, awaitedOwner);
    awaitedLock = nullptr;
}

// Takes back a request whose wait did not succeed: it leaves the queue, and the counts raised by
// SetupLockInTable come down. Queue and counts are shared, so the partition lock must be held
// exclusively.
void RemoveFromWaitQueue(QXPROC *proc, uint32)
{
    LOCK *waitLock = proc->waitingOnLock;
    PROCLOCK *proclock = proc->waitingOnHolder;
    LockMode mode = proc->waitingOnMode;

    Assert(waitLock != nullptr && !SHMQueueIsDetached(&proc->queueLink));
    Assert(waitLock->waiters.size > 0);

    SHMQueueDelete(&proc->queueLink);
    waitLock->waiters.size--;
    waitLock->requestTotal--;
    waitLock->requestCounts[mode]--;
    if (waitLock->grantCounts[mode] == waitLock->requestCounts[mode])
        waitLock->awaitedModes &= ~LOCKBIT_ON(mode);
    proc->waitResult = WaitFailed;
    proc->waitingOnLock = nullptr;
    proc->waitingOnHolder = nullptr;
    /* Our wait is over also when an error ended it: nothing will be granted to it now. */
    if (proc == MyProc)
        awaitedLock = nullptr;

    // A wakeup is asked for without testing the conflict mask: waiters behind us may have been
    // held up by our queued request alone and can go ahead now.
    CleanUpLock(waitLock, proclock, LockMethods[waitLock->lockTag.methodId], true);
}

namespace {

/* Gives back the lock of the local entry, whose last hold was just dropped, and forgets the entry. */
bool release_last_hold(LockMethod method, LOCALLOCK *entry, const char *routine = __builtin_FUNCTION())
{
    const LockTag *tag = &entry->key.localTag;
    LockMode mode = entry->key.localMode;
    // The use count can be too high but not too low, so zero proves that there is no slot to
    // search.
    if (EligibleForRelationFastPath(tag, mode) && FastPathLocalUseCount > 0) {
        LWLockAcquire(MyProc->fastPathLock, LWM_EXCLUSIVE);
        // False means the lock is in no slot, for example because a strong locker moved it, and
        // the shared table is tried next.
        bool released = FastPathUnGrantRelationLock(tag->id2, mode);
        LWLockRelease(MyProc->fastPathLock);
        if (released) {
            RemoveLocalLock(entry);
            return true;
        }
    }

    LWLockId partitionLock = LockTablePartitionLock(entry->hashCode);
    LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
    if (entry->sharedLock == nullptr) {
        /* A fast-path hold that a strong locker moved into the shared table. */
        LOCK *moved = LockLookupShared(tag, entry->hashCode);
        PROCLOCK *holder = moved != nullptr ? find_proclock(moved, MyProc, entry->hashCode) : nullptr;
        if (holder == nullptr) {
            LWLockRelease(partitionLock);
            elog_as(routine, ERROR, "failed to re-find shared lock object");
        }
        entry->sharedLock = moved;
        entry->sharedHolder = holder;
    }
    LOCK *lock = entry->sharedLock;
    PROCLOCK *proclock = entry->sharedHolder;
    // The shared table does not know this hold. The local entry is dropped all the same, so later
    // calls do not run into the mismatch again.
    if ((proclock->heldModes & LOCKBIT_ON(mode)) == 0) {
        LWLockRelease(partitionLock);
        elog(WARNING, "you don't own a lock of type %s", method->modeNames[mode]);
        RemoveLocalLock(entry);
        return false;
    }
    bool wakeupNeeded = UnGrantLock(lock, mode, proclock, method);
    CleanUpLock(lock, proclock, method, wakeupNeeded);
    LWLockRelease(partitionLock);
    // If this entry raised the strong count, it comes down after the shared lock has gone, so weak
    // lockers keep using the shared table until then.
    RemoveLocalLock(entry);
    return true;
}

} // namespace

// Drops one hold of the given owner, and the lock itself with the last hold of the process. If the
// owner has two holds and the session one, a session release brings holdCount from 3 to 2 and the
// lock stays. Without a hold of that owner it warns, changes nothing and returns false.
bool LockRelease(const LockTag *tag, LockMode mode, bool sessionLock)
{
    LockMethod method = checked_method(tag->methodId);
    check_mode(method, mode);

    LocalLockTag localTag;
    memset(&localTag, 0, sizeof(localTag));
    localTag.localTag = *tag;
    localTag.localMode = mode;
    auto *entry = static_cast<LOCALLOCK *>(hash_search_with_hash_value(
        LockMethodLocalHash, &localTag, local_lock_hash_of(LockTagHashCode(tag), mode), HT_LOOKUP, nullptr));
    if (entry == nullptr || entry->holdCount <= 0) {
        elog(WARNING, "you don't own a lock of type %s", method->modeNames[mode]);
        return false;
    }

    ResourceOwner owner = sessionLock ? nullptr : CurrentResourceOwner;
    int i = find_owner(entry, owner);
    if (i < 0) {
        elog(WARNING, "you don't own a lock of type %s", method->modeNames[mode]);
        return false;
    }
    if (--entry->owners[i].ownerHolds == 0)
        remove_owner_entry(entry, i);

    if (--entry->holdCount > 0)
        return true;
    return release_last_hold(method, entry);
}

// Works in two passes. The first goes through the local table, releases fast-path locks and marks
// the other modes in releaseModes. The second walks this process's holder queues and gives back
// the marked modes, so that one acquisition of a partition lock serves for all holders in the
// partition. With allLocks false, session holds survive both.
void LockReleaseAll(int methodId, bool allLocks)
{
    LockMethod method = checked_method(methodId);
    bool haveFastPathLock = false;

    // The virtual transaction lock has no local entry, so the scan below would miss it.
    if (methodId == DEFAULT_LOCKMETHOD && MyProc != nullptr)
        VirtualXactLockTableCleanup();

    DynaHashScan scan;
    hash_seq_init(&scan, LockMethodLocalHash);
    while (auto *entry = static_cast<LOCALLOCK *>(hash_seq_search(&scan))) {
        // Left over from an acquisition that did not succeed. The hash table allows the entry just
        // returned by a scan to be deleted.
        if (entry->holdCount == 0) {
            RemoveLocalLock(entry);
            continue;
        }
        if (entry->key.localTag.methodId != methodId)
            continue;
        if (!allLocks) {
            /* Session holds survive: keep the lock with just their count. */
            int session = find_owner(entry, nullptr);
            if (session >= 0 && entry->owners[session].ownerHolds > 0) {
                // The owners must be told before index 0 is overwritten. An owner with 2 holds and
                // a session with 1 become holdCount 1 with a single entry. releaseModes is not
                // marked, so the second pass leaves the lock alone.
                forget_owners(entry);
                entry->owners[0] = entry->owners[session];
                entry->holdCount = entry->owners[0].ownerHolds;
                entry->ownerCount = 1;
                continue;
            }
        }
        if (entry->sharedLock != nullptr && entry->sharedHolder != nullptr) {
            // This only marks the mode; the second pass gives it back once it has the partition
            // lock.
            if (entry->holdCount > 0)
                entry->sharedHolder->releaseModes |= LOCKBIT_ON(entry->key.localMode);
            RemoveLocalLock(entry);
            continue;
        }
        /* A fast-path hold, unless a strong locker moved it meanwhile. */
        const LockTag *tag = &entry->key.localTag;
        LockMode mode = entry->key.localMode;
        if (!EligibleForRelationFastPath(tag, mode))
            elog(PANIC, "locallock table corrupted");
        // Kept from one entry to the next, so a run of fast-path locks costs one acquisition.
        if (!haveFastPathLock) {
            LWLockAcquire(MyProc->fastPathLock, LWM_EXCLUSIVE);
            haveFastPathLock = true;
        }
        if (!FastPathUnGrantRelationLock(tag->id2, mode)) {
            LWLockRelease(MyProc->fastPathLock);
            haveFastPathLock = false;
            LockRefindAndRelease(method, MyProc, tag, mode, false);
        }
        RemoveLocalLock(entry);
    }
    if (haveFastPathLock)
        LWLockRelease(MyProc->fastPathLock);
    shrink_local_lock_table();

    if (MyProc == nullptr)
        return;
    for (int partition = 0; partition < NUM_LOCK_PARTITIONS; partition++) {
        ShmQueue *queue = &MyProc->holderQueues[partition];
        // Read without the partition lock. The fast-path locks to be released are dealt with by
        // now, so a holder that another process still adds here is not one this call has to give
        // back.
        if (SHMQueueEmpty(queue))
            continue;
        LWLockId partitionLock = (LWLockId) (FirstLockTablePartitionLock + partition);
        LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
        auto *proclock =
            static_cast<PROCLOCK *>(SHMQueueNext(queue, queue, offsetof(PROCLOCK, procListLink)));
        while (proclock != nullptr) {
            // Fetched first, because CleanUpLock may delete the current entry together with its
            // links.
            auto *next = static_cast<PROCLOCK *>(
                SHMQueueNext(queue, &proclock->procListLink, offsetof(PROCLOCK, procListLink)));
            LOCK *lock = proclock->key.lockRef;
            if (lock->lockTag.methodId == methodId) {
                // Replaces the marks of the first pass with everything held, session modes
                // included.
                if (allLocks)
                    proclock->releaseModes = proclock->heldModes;
                // A holder with no modes is a remnant of a request that was not granted and is
                // cleaned up too. One that has modes but no marks belongs to session holds and is
                // skipped.
                if (proclock->releaseModes != 0 || proclock->heldModes == 0) {
                    Assert((proclock->releaseModes & ~proclock->heldModes) == 0);
                    bool wakeupNeeded = false;
                    for (int m = 1; m <= method->modeCount; m++)
                        if (proclock->releaseModes & LOCKBIT_ON(m))
                            wakeupNeeded |= UnGrantLock(lock, m, proclock, method);
                    proclock->releaseModes = 0;
                    CleanUpLock(lock, proclock, method, wakeupNeeded);
                }
            }
            proclock = next;
        }
        LWLockRelease(partitionLock);
    }
}

namespace {

// Gives up an owner's whole share at once, however many holds it has. With holdCount 5 and 2 of
// them the owner's, 3 remain and the lock stays; with 2 and 2 the lock itself is released.
void ReleaseLockIfHeld(LOCALLOCK *entry, bool sessionLock)
{
    ResourceOwner owner = sessionLock ? nullptr : CurrentResourceOwner;
    int i = find_owner(entry, owner);
    if (i < 0)
        return;
    if (entry->owners[i].ownerHolds < entry->holdCount) {
        entry->holdCount -= entry->owners[i].ownerHolds;
        remove_owner_entry(entry, i);
        return;
    }
    /* Only this owner holds it: the entry is in hand, so its lock goes without looking it up again. */
    Assert(entry->owners[i].ownerHolds == entry->holdCount);
    remove_owner_entry(entry, i);
    entry->holdCount = 0;
    if (!release_last_hold(checked_method(entry->key.localTag.methodId), entry))
        elog(WARNING, "ReleaseLockIfHeld: failed??");
}

} // namespace

// Transaction holds on the same object survive this and keep the lock. The method id is checked
// just to raise an error for an invalid one.
void LockReleaseSession(int methodId)
{
    checked_method(methodId);
    DynaHashScan scan;
    hash_seq_init(&scan, LockMethodLocalHash);
    while (auto *entry = static_cast<LOCALLOCK *>(hash_seq_search(&scan)))
        if (entry->key.localTag.methodId == methodId)
            ReleaseLockIfHeld(entry, true);
}

namespace {

/*
 * Applies step to every local lock the owner may hold: the owner's own list
 * when it kept all of them, else every entry of the local table. The owner
 * holds none afterwards. While the steps run the owner counts as overflowed,
 * so that they need not keep its list and an error part way leaves it to the
 * full scan.
 */
template <typename Step>
void for_each_lock_of_owner(ResourceOwner owner, Step step)
{
    // An overflowed owner no longer has a complete list, and a null owner has none, so the whole
    // local table is searched. That is also correct for the steps, as they skip entries the owner
    // does not hold.
    if (owner == nullptr || ResourceOwnerLocksOverflowed(owner)) {
        DynaHashScan scan;
        hash_seq_init(&scan, LockMethodLocalHash);
        while (auto *entry = static_cast<LOCALLOCK *>(hash_seq_search(&scan)))
            step(entry);
    } else {
        LOCALLOCK *locks[RESOWNER_LOCK_CACHE_SIZE];
        int32 n = owner->nlocks;
        memcpy(locks, owner->locks, sizeof(LOCALLOCK *) * size_t(n));
        ResourceOwnerMarkLocksOverflowed(owner);
        for (int32 i = 0; i < n; i++)
            step(locks[i]);
    }
    if (owner != nullptr)
        ResourceOwnerClearLocks(owner);
}

} // namespace

void LockReleaseCurrentOwner()
{
    // An owner without this flag has nothing to release, which saves a scan of the table.
    if (CurrentResourceOwner != nullptr && !CurrentResourceOwner->mayHoldLocks)
        return;
    for_each_lock_of_owner(CurrentResourceOwner, [](LOCALLOCK *entry) { ReleaseLockIfHeld(entry, false); });
}

// Hands the current owner's holds to its parent. The process goes on holding the same locks, so
// neither the shared table nor the slots change.
void LockReassignCurrentOwner()
{
    ResourceOwner owner = CurrentResourceOwner;
    ResourceOwner parent = ResourceOwnerGetParent(owner);

    Assert(parent != nullptr);
    if (!owner->mayHoldLocks)
        return;
    // LockReleaseCurrentOwner tests this flag, so without it the parent would later skip the holds
    // it is about to receive.
    parent->mayHoldLocks = true;
    for_each_lock_of_owner(owner, [owner, parent](LOCALLOCK *entry) {
        int ic = find_owner(entry, owner);
        if (ic < 0)
            return;
        int ip = find_owner(entry, parent);
        // If the parent has no hold yet, the owner entry changes hands in place. Otherwise the
        // counts are added, 2 of ours and 1 of the parent's making 3, and our entry goes.
        // holdCount stays the same either way.
        if (ip < 0) {
            entry->owners[ic].resOwner = parent;
            ResourceOwnerRememberLock(parent, entry);
        } else {
            entry->owners[ip].ownerHolds += entry->owners[ic].ownerHolds;
            remove_owner_entry(entry, ic);
        }
    });
}

// The caller must hold the partition lock, shared at least, since another process could otherwise
// remove the entry it gets back.
LOCK *LockLookupShared(const LockTag *tag, uint32 hashCode)
{
    return static_cast<LOCK *>(hash_search_with_hash_value(LockMethodLockHash, tag, hashCode, HT_LOOKUP, nullptr));
}

/* ---- fast path ---- */

namespace {

// One bit for each of AccessShareLock, RowShareLock and RowExclusiveLock. Sixteen slots thus take
// 48 bits of fastPathModeBits.
constexpr int FAST_PATH_BITS_PER_SLOT = 3;
constexpr uint64 FAST_PATH_MASK = (1 << FAST_PATH_BITS_PER_SLOT) - 1;

// Bit 0 of the result stands for mode 1, one place lower than in the heldModes masks, so callers
// shift the result left by one to compare the two.
uint32 fast_path_bits(const QXPROC *proc, int slot)
{
    return (uint32) ((proc->fastPathModeBits >> (FAST_PATH_BITS_PER_SLOT * slot)) & FAST_PATH_MASK);
}

static_assert(FP_LOCK_SLOTS_PER_BACKEND == 16 && FAST_PATH_BITS_PER_SLOT == 3);
// Binary 001 sixteen times over: bits 0, 3, 6 and so on up to 45. The assertion above ties the
// constant to the slot layout.
constexpr uint64 lowest_bit_of_each_slot = 0x249249249249;

/* Each slot's bits folded onto its lowest bit: that bit is set when the slot holds any mode. */
uint64 used_slot_bits(uint64 modeBits)
{
    // A slot with 100 gets its lowest bit from the shift by two. What the shifts bring down from
    // the next slot lands on the upper two bits of the slot below and is masked off.
    return (modeBits | modeBits >> 1 | modeBits >> 2) & lowest_bit_of_each_slot;
}

int slot_of_bit(int bit)
{
    // Bits 6, 7 and 8 all give slot 2.
    return bit / FAST_PATH_BITS_PER_SLOT;
}

/* The number of slots with a mode bit set. */
int used_fast_path_slots(uint64 modeBits)
{
    return __builtin_popcountll(used_slot_bits(modeBits));
}

// Slot 2 with mode 2 gives bit 3 * 2 + 2 - 1 = 7. A mode above 3 would reach into the next slot's
// bits, hence the assertion.
uint64 fast_path_bit(int slot, LockMode mode)
{
    Assert(mode >= AccessShareLock && mode <= RowExclusiveLock);
    return (uint64) 1 << (FAST_PATH_BITS_PER_SLOT * slot + mode - 1);
}

// A slot stores the relation's OID but no database, which is read from the process instead. A
// shared relation, with no database in its tag, could not be told apart there and so stays out of
// the fast path.
bool is_relation_tag_of_a_database(const LockTag *tag)
{
    return tag->methodId == DEFAULT_LOCKMETHOD && tag->kind == LOCKTAG_RELATION && tag->id1 != InvalidOid;
}

} // namespace

bool EligibleForRelationFastPath(const LockTag *tag, LockMode mode)
{
    return is_relation_tag_of_a_database(tag) && tag->id1 == MyDatabaseId && mode <= RowExclusiveLock;
}

// ShareUpdateExclusiveLock passes neither this test nor the one above: it conflicts with itself,
// so it cannot live in a slot, but with none of the weak modes, so it has no slots to empty.
// MyDatabaseId is not compared, as the tag may name another database.
bool ConflictsWithRelationFastPath(const LockTag *tag, LockMode mode)
{
    return is_relation_tag_of_a_database(tag) && mode > ShareUpdateExclusiveLock;
}

// The caller holds our fastPathLock exclusively and has seen a strong count of zero under it.
// False means there is no free slot, and nothing has changed then.
bool FastPathGrantRelationLock(Oid relation, LockMode mode)
{
    /* Only the slots in use can hold the relation; a new one takes the last free slot. */
    uint64 used = used_slot_bits(MyProc->fastPathModeBits);
    // The step clears the lowest set bit, so used slots are visited from low to high: for slots 1
    // and 4 the loop sees bits 3 and 12.
    for (uint64 rest = used; rest != 0; rest &= rest - 1) {
        int f = slot_of_bit(__builtin_ctzll(rest));
        if (MyProc->fastPathRelations[f] == relation) {
            Assert((MyProc->fastPathModeBits & fast_path_bit(f, mode)) == 0);
            MyProc->fastPathModeBits |= fast_path_bit(f, mode);
            return true;
        }
    }
    uint64 free = ~used & lowest_bit_of_each_slot;
    if (free == 0)
        return false;
    // 63 minus the leading zeros is the highest free bit. With no slot in use that is 45, which is
    // slot 15, so slots fill from the top down.
    int freeSlot = slot_of_bit(63 - __builtin_clzll(free));
    MyProc->fastPathRelations[freeSlot] = relation;
    MyProc->fastPathModeBits |= fast_path_bit(freeSlot, mode);
    FastPathLocalUseCount++;
    return true;
}

// Needs our fastPathLock held exclusively. False means no slot has this relation in this mode. The
// relation's OID stays behind in an emptied slot, so a slot counts only while it has mode bits.
bool FastPathUnGrantRelationLock(Oid relation, LockMode mode)
{
    bool result = false;

    /* Only the slots holding the mode are looked at. */
    Assert(mode >= AccessShareLock && mode <= RowExclusiveLock);
    // The shift brings the mode's bit down to the lowest bit of its slot: for RowExclusiveLock,
    // mode 3, bit 5 of slot 1 moves to bit 3.
    for (uint64 rest = (MyProc->fastPathModeBits >> (mode - 1)) & lowest_bit_of_each_slot; rest != 0;
         rest &= rest - 1) {
        int f = slot_of_bit(__builtin_ctzll(rest));
        if (MyProc->fastPathRelations[f] == relation) {
            MyProc->fastPathModeBits &= ~fast_path_bit(f, mode);
            result = true;
        }
    }
    /* Counted again from the bits: a strong locker may have moved some of the slots' locks meanwhile. */
    FastPathLocalUseCount = used_fast_path_slots(MyProc->fastPathModeBits);
    return result;
}

// Moves the fast-path locks on one relation, our own included, into the shared table, where a
// strong locker can see and wait for them. The strong count must be raised first. False means
// shared memory ran out; locks moved until then stay in the shared table, where their holders find
// them on release.
bool FastPathTransferRelationLocks(LockMethod method, const LockTag *tag, uint32 hashCode)
{
    LWLockId partitionLock = LockTablePartitionLock(hashCode);
    Oid relation = tag->id2;

    /* Only slots with a fastPathLock can hold fast-path locks; prepared transactions' cannot. */
    for (int i = 0; i < ProcGlobalSemas(); i++) {
        QXPROC *proc = &ProcGlobal->procSlots[i];

        LWLockAcquire(proc->fastPathLock, LWM_EXCLUSIVE);
        // Slots hold locks of their process's own database, so a process in another database has
        // none on this relation.
        if (proc->databaseOid != tag->id1) {
            LWLockRelease(proc->fastPathLock);
            continue;
        }
        for (int f = 0; f < FP_LOCK_SLOTS_PER_BACKEND; f++) {
            uint32 bits = fast_path_bits(proc, f);
            if (proc->fastPathRelations[f] != relation || bits == 0)
                continue;
            // fastPathLock is taken before the partition lock here, in
            // FastPathGetRelationLockEntry and in VirtualXactLock. Code that needs both must keep
            // this order, or two processes could deadlock.
            LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
            for (LockMode m = AccessShareLock; m <= RowExclusiveLock; m++) {
                if ((bits & (1u << (m - 1))) == 0)
                    continue;
                PROCLOCK *proclock = SetupLockInTable(method, proc, tag, hashCode, m);
                if (proclock == nullptr) {
                    LWLockRelease(partitionLock);
                    LWLockRelease(proc->fastPathLock);
                    return false;
                }
                GrantLock(proclock->key.lockRef, proclock, m);
                // Cleared after the shared grant and under the holder's fastPathLock, so the
                // holder finds the lock in one place or the other and not in neither.
                proc->fastPathModeBits &= ~fast_path_bit(f, m);
            }
            LWLockRelease(partitionLock);
        }
        LWLockRelease(proc->fastPathLock);
    }
    return true;
}

// Makes sure that a lock this process took through a slot is in the shared table, and returns its
// holder entry. AtPrepare_Locks needs this because another process is to take the lock over, and a
// slot cannot be handed on.
PROCLOCK *FastPathGetRelationLockEntry(LOCALLOCK *entry)
{
    LockMethod method = LockMethods[DEFAULT_LOCKMETHOD];
    const LockTag *tag = &entry->key.localTag;
    LockMode mode = entry->key.localMode;
    uint32 hashCode = entry->hashCode;
    LWLockId partitionLock = LockTablePartitionLock(hashCode);
    PROCLOCK *proclock = nullptr;

    LWLockAcquire(MyProc->fastPathLock, LWM_EXCLUSIVE);
    for (int f = 0; f < FP_LOCK_SLOTS_PER_BACKEND; f++) {
        if (MyProc->fastPathRelations[f] != tag->id2 || fast_path_bits(MyProc, f) == 0)
            continue;
        // The relation has a slot but not in this mode, so the lock must have been moved and is
        // looked up below.
        if ((MyProc->fastPathModeBits & fast_path_bit(f, mode)) == 0)
            break;
        LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
        proclock = SetupLockInTable(method, MyProc, tag, hashCode, mode);
        if (proclock == nullptr) {
            LWLockRelease(partitionLock);
            LWLockRelease(MyProc->fastPathLock);
            report_out_of_shared_memory();
        }
        GrantLock(proclock->key.lockRef, proclock, mode);
        MyProc->fastPathModeBits &= ~fast_path_bit(f, mode);
        LWLockRelease(partitionLock);
        break;
    }
    LWLockRelease(MyProc->fastPathLock);
    if (proclock != nullptr)
        return proclock;

    /* Already moved by a strong locker. */
    LWLockAcquire(partitionLock, LWM_SHARED);
    LOCK *lock = LockLookupShared(tag, hashCode);
    if (lock == nullptr) {
        LWLockRelease(partitionLock);
        elog(ERROR, "failed to re-find shared lock object");
    }
    proclock = find_proclock(lock, MyProc, hashCode);
    LWLockRelease(partitionLock);
    if (proclock == nullptr)
        elog(ERROR, "failed to re-find shared proclock object");
    return proclock;
}

// Remembers the entry together with the raised count, so that an error before the grant can take
// the count back. The partition must be the one derived from entry->hashCode, since
// AbortStrongLockAcquire and RemoveLocalLock work it out again from there.
void BeginStrongLockAcquire(LOCALLOCK *entry, int partition)
{
    Assert(StrongLockInProgress == nullptr && !entry->strongCountHeld);
    SpinAcquire(&FastPathStrongRelationLocks->guard);
    FastPathStrongRelationLocks->partitionCounts[partition]++;
    entry->strongCountHeld = true;
    StrongLockInProgress = entry;
    SpinRelease(&FastPathStrongRelationLocks->guard);
}

// Leaves the count and the entry's flag raised. From now on RemoveLocalLock lowers the count when
// the lock goes, and AbortStrongLockAcquire no longer does.
void FinishStrongLockAcquire()
{
    StrongLockInProgress = nullptr;
}

// Does nothing when no strong acquisition is under way, so failure paths can call it without
// knowing whether the lock was weak or strong.
void AbortStrongLockAcquire()
{
    LOCALLOCK *entry = StrongLockInProgress;
    if (entry == nullptr)
        return;
    int partition = FastPathStrongLockPartition(entry->hashCode);
    Assert(entry->strongCountHeld);
    SpinAcquire(&FastPathStrongRelationLocks->guard);
    Assert(FastPathStrongRelationLocks->partitionCounts[partition] > 0);
    FastPathStrongRelationLocks->partitionCounts[partition]--;
    entry->strongCountHeld = false;
    StrongLockInProgress = nullptr;
    SpinRelease(&FastPathStrongRelationLocks->guard);
}

// Releases a hold straight from the shared table, for holders without a usable local entry: a
// moved fast-path or virtual transaction lock, or a lock of a prepared transaction. A missing LOCK
// or holder means damaged shared state and is a PANIC; a mode that is not held draws a warning.
void LockRefindAndRelease(LockMethod method, QXPROC *proc, const LockTag *tag, LockMode mode,
                          bool decrementStrongCount)
{
    uint32 hashCode = LockTagHashCode(tag);
    LWLockId partitionLock = LockTablePartitionLock(hashCode);

    LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
    LOCK *lock = LockLookupShared(tag, hashCode);
    if (lock == nullptr)
        elog(PANIC, "failed to re-find shared lock object");
    PROCLOCK *proclock = find_proclock(lock, proc, hashCode);
    if (proclock == nullptr)
        elog(PANIC, "failed to re-find shared proclock object");
    if ((proclock->heldModes & LOCKBIT_ON(mode)) == 0) {
        LWLockRelease(partitionLock);
        elog(WARNING, "you don't own a lock of type %s", method->modeNames[mode]);
        return;
    }
    bool wakeupNeeded = UnGrantLock(lock, mode, proclock, method);
    CleanUpLock(lock, proclock, method, wakeupNeeded);
    LWLockRelease(partitionLock);

    // Requested for prepared transactions, whose strong count no local entry tracks.
    // LockReleaseAll passes false, since RemoveLocalLock takes care of the count there.
    if (decrementStrongCount && ConflictsWithRelationFastPath(tag, mode)) {
        int partition = FastPathStrongLockPartition(hashCode);
        SpinAcquire(&FastPathStrongRelationLocks->guard);
        Assert(FastPathStrongRelationLocks->partitionCounts[partition] > 0);
        FastPathStrongRelationLocks->partitionCounts[partition]--;
        SpinRelease(&FastPathStrongRelationLocks->guard);
    }
}

/* ---- virtual-transaction locks ---- */

namespace {

LockTag virtual_xid_tag(VirtualXactId vxid)
{
    LockTag tag;
    SetLockTag(tag, (uint32) vxid.backendId, vxid.localTransactionId, 0, 0, LOCKTAG_VIRTUALTRANSACTION);
    return tag;
}

VirtualXactId proc_vxid(const QXPROC *proc)
{
    return VirtualXactId{proc->backendNumber, proc->localXid};
}

} // namespace

// The lock starts as two fields of our own QXPROC, without an entry in the shared or the local
// table. VirtualXactLock turns it into a real lock when someone has to wait for it.
void VirtualXactLockTableInsert(VirtualXactId vxid)
{
    Assert(VirtualTransactionIdIsValid(vxid) && vxid.backendId == MyProc->backendNumber);
    LWLockAcquire(MyProc->fastPathLock, LWM_EXCLUSIVE);
    Assert(!MyProc->vxidLockFast);
    MyProc->vxidLockFast = true;
    MyProc->vxidLockLocalXid = vxid.localTransactionId;
    LWLockRelease(MyProc->fastPathLock);
}

// A true flag means the lock is still in our fields. A false flag with a nonzero xid means a
// waiter moved it to the shared table. Both clear means no lock, so calling this again does
// nothing more.
void VirtualXactLockTableCleanup()
{
    LWLockAcquire(MyProc->fastPathLock, LWM_EXCLUSIVE);
    bool fastPath = MyProc->vxidLockFast;
    LocalTransactionId localXid = MyProc->vxidLockLocalXid;
    MyProc->vxidLockFast = false;
    MyProc->vxidLockLocalXid = 0;
    LWLockRelease(MyProc->fastPathLock);

    /* A waiter moved it into the shared table: release it there. */
    if (!fastPath && localXid != 0) {
        LockTag tag = virtual_xid_tag(VirtualXactId{MyProc->backendNumber, localXid});
        LockRefindAndRelease(LockMethods[DEFAULT_LOCKMETHOD], MyProc, &tag, ExclusiveLock, false);
    }
}

// True means the virtual transaction is over, if need be after a wait. False comes back only with
// wait unset and means that it still runs.
bool VirtualXactLock(VirtualXactId vxid, bool wait)
{
    Assert(VirtualTransactionIdIsValid(vxid));
    LockTag tag = virtual_xid_tag(vxid);

    QXPROC *proc = BackendIdGetProc(vxid.backendId);
    if (proc == nullptr)
        return true;

    LWLockAcquire(proc->fastPathLock, LWM_EXCLUSIVE);
    // Compared under the holder's fastPathLock. The QXPROC may belong to another backend or a
    // newer transaction by now, and either way the transaction asked about has ended.
    if (proc->backendNumber != vxid.backendId || proc->vxidLockLocalXid != vxid.localTransactionId) {
        LWLockRelease(proc->fastPathLock);
        return true;
    }
    if (!wait) {
        LWLockRelease(proc->fastPathLock);
        return false;
    }
    if (proc->vxidLockFast) {
        /* Move it into the shared table on the holder's behalf, so that we can wait on it. */
        uint32 hashCode = LockTagHashCode(&tag);
        LWLockId partitionLock = LockTablePartitionLock(hashCode);
        LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
        PROCLOCK *proclock = SetupLockInTable(LockMethods[DEFAULT_LOCKMETHOD], proc, &tag, hashCode, ExclusiveLock);
        if (proclock == nullptr) {
            LWLockRelease(partitionLock);
            LWLockRelease(proc->fastPathLock);
            report_out_of_shared_memory();
        }
        GrantLock(proclock->key.lockRef, proclock, ExclusiveLock);
        LWLockRelease(partitionLock);
        // vxidLockLocalXid keeps its value: a false flag with a nonzero xid is how
        // VirtualXactLockTableCleanup learns to release the lock from the shared table.
        proc->vxidLockFast = false;
    }
    LWLockRelease(proc->fastPathLock);

    // ShareLock conflicts with the holder's ExclusiveLock, so this sleeps until the holder is
    // done. It does not conflict with itself, so several waiters can go on together. If the holder
    // finished meanwhile, the lock is granted at once.
    LockAcquire(&tag, ShareLock, false, false);
    LockRelease(&tag, ShareLock, false);
    return true;
}

// Lists the virtual transactions of other processes that hold a conflicting mode, ending with an
// entry whose backendId is InvalidBackendId. The list can be out of date as soon as it is
// returned, since no lock is kept. During recovery the result is a static array that the next call
// overwrites.
VirtualXactId *GetLockConflicts(const LockTag *tag, LockMode mode)
{
    static VirtualXactId *replayResult = nullptr;
    LockMethod method = checked_method(tag->methodId);
    check_mode(method, mode);

    VirtualXactId *result;
    if (InRecovery) {
        /* Called for every conflicting record during replay: one array serves. */
        if (replayResult == nullptr)
            replayResult = static_cast<VirtualXactId *>(
                MemoryContextAlloc(TopMemoryContext, sizeof(VirtualXactId) * (MaxBackends + 1)));
        result = replayResult;
    } else {
        result = palloc0_array<VirtualXactId>(MaxBackends + 1);
    }
    int count = 0;
    int32 conflictMask = method->conflicts[mode];
    uint32 hashCode = LockTagHashCode(tag);

    // Weaker modes do not conflict with anything a slot can hold, so the walk over the processes
    // is skipped for them.
    if (ConflictsWithRelationFastPath(tag, mode)) {
        for (int i = 0; i < ProcGlobalSemas(); i++) {
            QXPROC *proc = &ProcGlobal->procSlots[i];
            if (proc == MyProc)
                continue;
            LWLockAcquire(proc->fastPathLock, LWM_SHARED);
            if (proc->databaseOid == tag->id1) {
                for (int f = 0; f < FP_LOCK_SLOTS_PER_BACKEND; f++) {
                    /* A free slot still names the relation it last held; the live one may come later. */
                    uint32 bits = fast_path_bits(proc, f);
                    if (bits == 0 || proc->fastPathRelations[f] != tag->id2)
                        continue;
                    // Moves the slot's bits to their places in the conflict masks: AccessShareLock
                    // is bit 0 in a slot and bit 1 in a mask.
                    uint32 held = bits << 1;
                    VirtualXactId vxid = proc_vxid(proc);
                    if ((held & conflictMask) && VirtualTransactionIdIsValid(vxid)) {
                        if (count >= MaxBackends)
                            elog(PANIC, "too many conflicting locks found");
                        result[count++] = vxid;
                    }
                    break;
                }
            }
            LWLockRelease(proc->fastPathLock);
        }
    }
    // A lock can move from a slot to the shared table between the two passes and be met twice.
    // Results below this index are compared in the second pass to keep such a holder from being
    // listed again.
    int fastPathCount = count;

    LWLockId partitionLock = LockTablePartitionLock(hashCode);
    LWLockAcquire(partitionLock, LWM_SHARED);
    if (LOCK *lock = LockLookupShared(tag, hashCode)) {
        for (auto *proclock = static_cast<PROCLOCK *>(
                 SHMQueueNext(&lock->holders, &lock->holders, offsetof(PROCLOCK, lockListLink)));
             proclock != nullptr;
             proclock = static_cast<PROCLOCK *>(
                 SHMQueueNext(&lock->holders, &proclock->lockListLink, offsetof(PROCLOCK, lockListLink)))) {
            QXPROC *proc = proclock->key.procRef;
            if ((proclock->heldModes & conflictMask) == 0 || proc == MyProc)
                continue;
            VirtualXactId vxid = proc_vxid(proc);
            if (!VirtualTransactionIdIsValid(vxid))
                continue;
            bool listed = false;
            for (int i = 0; i < fastPathCount && !listed; i++)
                listed = result[i].backendId == vxid.backendId &&
                         result[i].localTransactionId == vxid.localTransactionId;
            if (!listed) {
                if (count >= MaxBackends)
                    elog(PANIC, "too many conflicting locks found");
                result[count++] = vxid;
            }
        }
    }
    LWLockRelease(partitionLock);

    result[count].backendId = InvalidBackendId;
    result[count].localTransactionId = 0;
    return result;
}

const char *GetLockmodeName(int methodId, LockMode mode)
{
    LockMethod method = checked_method(methodId);
    check_mode(method, mode);
    return method->modeNames[mode];
}

// Reads the slots first and the shared table second. Locks move from slots to the table and not
// back, so one that moves in between may show up twice but is not missed. The slots are read one
// process at a time, so the result is no exact picture of a single moment.
LockStatusSet *GetLockStatusData()
{
    auto *set = palloc_object<LockStatusSet>();
    int capacity = MaxBackends;
    int count = 0;
    LockStatusEntry *entries = palloc_array<LockStatusEntry>(capacity);
    // Grows in steps of MaxBackends: with capacity 100 and 100 entries, one more gives 200. The
    // array may move, so a reference to an entry must be taken after this call.
    auto room_for = [&](int more) {
        if (count + more > capacity) {
            while (count + more > capacity)
                capacity += MaxBackends;
            entries = repalloc_array(entries, capacity);
        }
    };
    auto holder_ids = [](LockStatusEntry &e, const QXPROC *proc) {
        e.holderBackend = proc->backendNumber;
        e.holderLocalXid = proc->localXid;
        e.holderPid = proc->processId;
    };

    for (int i = 0; i < ProcGlobalSemas(); i++) {
        QXPROC *proc = &ProcGlobal->procSlots[i];
        LWLockAcquire(proc->fastPathLock, LWM_SHARED);
        for (int f = 0; f < FP_LOCK_SLOTS_PER_BACKEND; f++) {
            uint32 bits = fast_path_bits(proc, f);
            if (bits == 0)
                continue;
            room_for(1);
            LockStatusEntry &e = entries[count++];
            memset(&e.entryTag, 0, sizeof(e.entryTag));
            SetLockTag(e.entryTag, proc->databaseOid, proc->fastPathRelations[f], 0, 0, LOCKTAG_RELATION);
            e.heldMask = (int32) (bits << 1);
            e.waitMode = NoLock;
            holder_ids(e, proc);
            e.viaFastPath = true;
        }
        if (proc->vxidLockFast) {
            room_for(1);
            LockStatusEntry &e = entries[count++];
            SetLockTag(e.entryTag, (uint32) proc->backendNumber, proc->vxidLockLocalXid, 0, 0,
                       LOCKTAG_VIRTUALTRANSACTION);
            e.heldMask = LOCKBIT_ON(ExclusiveLock);
            e.waitMode = NoLock;
            holder_ids(e, proc);
            e.viaFastPath = true;
        }
        LWLockRelease(proc->fastPathLock);
    }

    // With all partition locks held the holder table stands still, so the room made below is
    // enough for the scan, which does not test it again. The ascending order, the same as in
    // GetRunningTransactionLocks, keeps processes that take them all from deadlocking.
    for (int i = 0; i < NUM_LOCK_PARTITIONS; i++)
        LWLockAcquire((LWLockId) (FirstLockTablePartitionLock + i), LWM_SHARED);
    room_for((int) hash_get_num_entries(LockMethodProcLockHash));
    DynaHashScan scan;
    hash_seq_init(&scan, LockMethodProcLockHash);
    while (auto *proclock = static_cast<PROCLOCK *>(hash_seq_search(&scan))) {
        QXPROC *proc = proclock->key.procRef;
        LOCK *lock = proclock->key.lockRef;
        LockStatusEntry &e = entries[count++];
        e.entryTag = lock->lockTag;
        e.heldMask = proclock->heldModes;
        // A process waits for one lock at a time, so its wait mode belongs to that lock's entry
        // alone. An entry that only waits has heldMask 0.
        e.waitMode = proc->waitingOnLock == lock ? proc->waitingOnMode : NoLock;
        holder_ids(e, proc);
        e.viaFastPath = false;
    }
    for (int i = NUM_LOCK_PARTITIONS; --i >= 0;)
        LWLockRelease((LWLockId) (FirstLockTablePartitionLock + i));

    set->entryCount = count;
    set->entries = entries;
    return set;
}

// Returns the number of entries; the array is allocated for the caller, also when the count is
// zero.
int GetRunningTransactionLocks(StandbyLockEntry **locks)
{
    /* AccessExclusiveLocks are never held through the fast path: the shared table has them all. */
    for (int i = 0; i < NUM_LOCK_PARTITIONS; i++)
        LWLockAcquire((LWLockId) (FirstLockTablePartitionLock + i), LWM_SHARED);
    // One more than needed, which keeps the size above zero for an empty table.
    int capacity = (int) hash_get_num_entries(LockMethodProcLockHash) + 1;
    auto *entries = palloc_array<StandbyLockEntry>(capacity);
    int count = 0;
    DynaHashScan scan;
    hash_seq_init(&scan, LockMethodProcLockHash);
    while (auto *proclock = static_cast<PROCLOCK *>(hash_seq_search(&scan))) {
        const LOCK *lock = proclock->key.lockRef;
        if (lock->lockTag.kind != LOCKTAG_RELATION || (proclock->heldModes & LOCKBIT_ON(AccessExclusiveLock)) == 0)
            continue;
        /* A transaction without an xid changes nothing a standby could see. */
        TransactionId xid = ProcGlobal->xactRecords[proclock->key.procRef->slotIndex].topXid;
        if (!TransactionIdIsValid(xid))
            continue;
        entries[count++] = StandbyLockEntry{xid, lock->lockTag.id1, lock->lockTag.id2};
    }
    for (int i = NUM_LOCK_PARTITIONS; --i >= 0;)
        LWLockRelease((LWLockId) (FirstLockTablePartitionLock + i));
    *locks = entries;
    return count;
}

/* ---- prepared transactions ---- */

namespace {

/* A lock of a prepared transaction, as its state file records it. */
struct PreparedLockRecord {
    LockTag locktag;
    LockMode lockmode;
};
// The record goes into the state file as raw bytes and is read back through the same struct, so a
// change of its size or layout would make existing state files unreadable.
static_assert(sizeof(PreparedLockRecord) == 20);

/* Whether the hold has session holds, transaction holds, or both. */
void classify_owners(const LOCALLOCK *entry, bool *haveSession, bool *haveXact)
{
    *haveSession = false;
    *haveXact = false;
    for (int i = 0; i < entry->ownerCount; i++) {
        if (entry->owners[i].resOwner == nullptr)
            *haveSession = true;
        else
            *haveXact = true;
    }
}

// The result points into recdata and is valid as long as that buffer is.
const LockTag *prepared_lock_tag(void *recdata, uint32 len, LockMode *mode)
{
    Assert(len == sizeof(PreparedLockRecord));
    (void) len;
    auto *rec = static_cast<PreparedLockRecord *>(recdata);
    *mode = rec->lockmode;
    return &rec->locktag;
}

} // namespace

// Writes the transaction's locks to its state data and gets them into the shared table. Problems
// are to be raised here, as a plain ERROR, since PostPrepare_Locks can answer the same conditions
// only with a PANIC.
void AtPrepare_Locks()
{
    DynaHashScan scan;
    hash_seq_init(&scan, LockMethodLocalHash);
    while (auto *entry = static_cast<LOCALLOCK *>(hash_seq_search(&scan))) {
        if (entry->key.localTag.kind == LOCKTAG_VIRTUALTRANSACTION || entry->holdCount <= 0)
            continue;
        bool haveSession, haveXact;
        classify_owners(entry, &haveSession, &haveXact);
        // A lock with session holds alone does not belong to the transaction and stays with this
        // session.
        if (!haveXact)
            continue;
        // The shared table has one hold per process and mode, which cannot be split between the
        // session and the prepared transaction.
        if (haveSession)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot PREPARE while holding both session-level and transaction-level locks on "
                                   "the same object")));
        if (entry->sharedLock == nullptr) {
            PROCLOCK *proclock = FastPathGetRelationLockEntry(entry);
            entry->sharedLock = proclock->key.lockRef;
            entry->sharedHolder = proclock;
        }
        /* The strong count now stays with the prepared transaction until it ends. */
        entry->strongCountHeld = false;
        PreparedLockRecord rec;
        memset(&rec, 0, sizeof(rec));
        rec.locktag = entry->key.localTag;
        rec.lockmode = entry->key.localMode;
        RegisterTwoPhaseRecord(TWOPHASE_RM_LOCK_ID, 0, &rec, sizeof(rec));
    }
}

// Moves the locks to the dummy process that stands for the prepared transaction. In the critical
// section an error becomes a PANIC, as a half-done transfer could not be taken back. The LOCK's
// counts are not touched and the holder is replaced under the partition lock, so no other process
// finds the object free meanwhile.
void PostPrepare_Locks(TransactionId xid)
{
    QXPROC *newProc = TwoPhaseGetDummyProc(xid);

    START_CRIT_SECTION();
    DynaHashScan scan;
    hash_seq_init(&scan, LockMethodLocalHash);
    while (auto *entry = static_cast<LOCALLOCK *>(hash_seq_search(&scan))) {
        if (entry->sharedLock == nullptr || entry->sharedHolder == nullptr) {
            RemoveLocalLock(entry);
            continue;
        }
        if (entry->key.localTag.kind == LOCKTAG_VIRTUALTRANSACTION)
            continue;
        bool haveSession, haveXact;
        classify_owners(entry, &haveSession, &haveXact);
        if (!haveXact)
            continue;
        if (haveSession)
            ereport(PANIC, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot PREPARE while holding both session-level and transaction-level locks on "
                                   "the same object")));
        // Marks the mode for the second pass, as LockReleaseAll does, but there it is handed over
        // instead of released.
        if (entry->holdCount > 0)
            entry->sharedHolder->releaseModes |= LOCKBIT_ON(entry->key.localMode);
        RemoveLocalLock(entry);
    }

    for (int partition = 0; partition < NUM_LOCK_PARTITIONS; partition++) {
        ShmQueue *queue = &MyProc->holderQueues[partition];
        if (SHMQueueEmpty(queue))
            continue;
        LWLockId partitionLock = (LWLockId) (FirstLockTablePartitionLock + partition);
        LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
        auto *proclock = static_cast<PROCLOCK *>(SHMQueueNext(queue, queue, offsetof(PROCLOCK, procListLink)));
        while (proclock != nullptr) {
            auto *next = static_cast<PROCLOCK *>(
                SHMQueueNext(queue, &proclock->procListLink, offsetof(PROCLOCK, procListLink)));
            LOCK *lock = proclock->key.lockRef;
            if (lock->lockTag.kind == LOCKTAG_VIRTUALTRANSACTION || proclock->releaseModes == 0) {
                proclock = next;
                continue;
            }
            if (proclock->releaseModes != proclock->heldModes)
                elog(PANIC, "we seem to have dropped a bit somewhere");
            int32 heldModes = proclock->heldModes;
            uint32 hashCode = LockTagHashCode(&lock->lockTag);
            // The process is part of the holder's key and hash, so the entry cannot simply be
            // pointed at the new process. It is deleted and made again, with its modes saved just
            // before.
            drop_proclock(proclock);

            ProcLockTag key;
            memset(&key, 0, sizeof(key));
            key.lockRef = lock;
            key.procRef = newProc;
            bool found;
            auto *newProclock = static_cast<PROCLOCK *>(hash_search_with_hash_value(
                LockMethodProcLockHash, &key, ProcLockHashCode(&key, hashCode), HT_INSERT_OR_NULL, &found));
            if (newProclock == nullptr)
                ereport(PANIC, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory"),
                                errdetail("Not enough memory for reassigning the prepared transaction's locks.")));
            if (!found) {
                newProclock->heldModes = 0;
                newProclock->releaseModes = 0;
                SHMQueueInsertBefore(&lock->holders, &newProclock->lockListLink);
                SHMQueueInsertBefore(&newProc->holderQueues[partition], &newProclock->procListLink);
            }
            newProclock->heldModes |= heldModes;
            proclock = next;
        }
        LWLockRelease(partitionLock);
    }
    END_CRIT_SECTION();
}

// Restores a prepared transaction's lock from its record. It is granted without a conflict check
// or a wait, because the transaction held it already. No local entry exists to track the strong
// count, so it is raised by hand here and lowered by lock_twophase_postcommit.
void lock_twophase_recover(TransactionId xid, uint16, void *recdata, uint32 len)
{
    LockMode mode;
    const LockTag *tag = prepared_lock_tag(recdata, len, &mode);
    QXPROC *proc = TwoPhaseGetDummyProc(xid);
    LockMethod method = checked_method(tag->methodId);
    uint32 hashCode = LockTagHashCode(tag);
    LWLockId partitionLock = LockTablePartitionLock(hashCode);

    LWLockAcquire(partitionLock, LWM_EXCLUSIVE);
    PROCLOCK *proclock = SetupLockInTable(method, proc, tag, hashCode, mode);
    if (proclock == nullptr) {
        LWLockRelease(partitionLock);
        report_out_of_shared_memory();
    }
    GrantLock(proclock->key.lockRef, proclock, mode);
    if (ConflictsWithRelationFastPath(tag, mode)) {
        int partition = FastPathStrongLockPartition(hashCode);
        SpinAcquire(&FastPathStrongRelationLocks->guard);
        FastPathStrongRelationLocks->partitionCounts[partition]++;
        SpinRelease(&FastPathStrongRelationLocks->guard);
    }
    LWLockRelease(partitionLock);
}

// Takes over AccessExclusiveLocks on relations, the kind LockAcquireExtended logs for a standby,
// and ignores the other records. The method id is checked just for its error.
void lock_twophase_standby_recover(TransactionId xid, uint16, void *recdata, uint32 len)
{
    LockMode mode;
    const LockTag *tag = prepared_lock_tag(recdata, len, &mode);
    (void) checked_method(tag->methodId);
    if (mode == AccessExclusiveLock && tag->kind == LOCKTAG_RELATION)
        StandbyAcquireAccessExclusiveLock(xid, tag->id1, tag->id2);
}

// The true argument gives back the strong count that AtPrepare_Locks left raised or that
// lock_twophase_recover raised after a restart.
void lock_twophase_postcommit(TransactionId xid, uint16, void *recdata, uint32 len)
{
    LockMode mode;
    const LockTag *tag = prepared_lock_tag(recdata, len, &mode);
    QXPROC *proc = TwoPhaseGetDummyProc(xid);
    LockRefindAndRelease(checked_method(tag->methodId), proc, tag, mode, true);
}

// Locks are given up the same way whether the prepared transaction commits or aborts.
void lock_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
    lock_twophase_postcommit(xid, info, recdata, len);
}
