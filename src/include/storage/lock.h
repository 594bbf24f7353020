/*
 * The heavyweight lock manager: transaction- and session-lifetime locks on
 * database objects in eight modes, kept in two partitioned shared hash
 * tables (locks and their holders) plus a private table of what this
 * process holds, per resource owner. Callers outside the lock manager use
 * the object lock calls of storage/lmgr.h rather than building tags.
 */
#pragma once

#include "c.h"

#include "storage/lwlock.h"
#include "storage/shmem.h"

struct QXPROC;
struct ResourceOwnerData;
using ResourceOwner = ResourceOwnerData *;

/* Lock modes; a mode set is a mask with bit (1 << mode). */
using LockMode = int32;

#define NoLock 0
#define AccessShareLock 1
#define RowShareLock 2
#define RowExclusiveLock 3
#define ShareUpdateExclusiveLock 4
#define ShareLock 5
#define ShareRowExclusiveLock 6
#define ExclusiveLock 7
#define AccessExclusiveLock 8

#define MAX_LOCKMODES 10
#define LOCKBIT_ON(mode) (1 << (mode))

/* Settings (defined with the parameter tables). */
#include "guc_vars/storage/lock.h"

/* A lock method: its modes, conflicts and names. */
struct LockMethodData {
    int32 modeCount;
    const int32 *conflicts;       /* modeCount + 1 masks */
    const char *const *modeNames; /* modeCount + 1 names */
    const bool *traceFlag;        /* always false: no lock tracing */
};
using LockMethod = const LockMethodData *;

#define DEFAULT_LOCKMETHOD 1
#define USER_LOCKMETHOD 2

extern const int32 LockConflicts[MAX_LOCKMODES - 1];
extern const char *const lock_mode_names[MAX_LOCKMODES - 1];
/* Indexed by method id; entry 0 is null. */
extern const LockMethod LockMethods[3];

/* Kinds of lockable things. */
enum LockTagKind : uint8 {
    LOCKTAG_RELATION = 0,
    LOCKTAG_RELATION_EXTEND = 1,
    LOCKTAG_PAGE = 2,
    LOCKTAG_TUPLE = 3,
    LOCKTAG_TRANSACTION = 4,
    LOCKTAG_VIRTUALTRANSACTION = 5,
    LOCKTAG_OBJECT = 6,
    LOCKTAG_USERLOCK = 7,
    LOCKTAG_ADVISORY = 8,
};
#define LOCKTAG_LAST_TYPE LOCKTAG_ADVISORY

extern const char *const LockTagTypeNames[LOCKTAG_LAST_TYPE + 1];

/* Hashed and compared as raw bytes: unused fields must be zero. */
struct LockTag {
    uint32 id1;
    uint32 id2;
    uint32 id3;
    uint16 id4;
    uint8 kind;
    uint8 methodId;
};
static_assert(sizeof(LockTag) == 16);

inline void SetLockTag(LockTag &tag, uint32 id1, uint32 id2, uint32 id3, uint16 id4, LockTagKind kind,
                       uint8 methodId = DEFAULT_LOCKMETHOD)
{
    tag.id1 = id1;
    tag.id2 = id2;
    tag.id3 = id3;
    tag.id4 = id4;
    tag.kind = kind;
    tag.methodId = methodId;
}

/* A queue of waiting processes, linked through their queueLink. */
struct ProcQueue {
    ShmQueue links;
    int32 size;
};

/* One lockable object in the shared table ("LOCK hash"). */
struct LOCK {
    LockTag lockTag; /* the hash key */
    int32 grantedModes;
    int32 awaitedModes;
    ShmQueue holders; /* PROCLOCKs, through lockListLink */
    ProcQueue waiters;
    int32 requestCounts[MAX_LOCKMODES];
    int32 requestTotal;
    int32 grantCounts[MAX_LOCKMODES];
    int32 grantTotal;
};

struct ProcLockTag {
    LOCK *lockRef;
    QXPROC *procRef;
};

/* One process's holds of (and wait for) one LOCK ("PROCLOCK hash"). */
struct PROCLOCK {
    ProcLockTag key;
    int32 heldModes;
    int32 releaseModes; /* marked for release by LockReleaseAll */
    ShmQueue lockListLink;
    ShmQueue procListLink; /* in the holder's holderQueues[partition] */
};

struct LocalLockTag {
    LockTag localTag;
    int32 localMode;
};
static_assert(sizeof(LocalLockTag) == 20);

struct LockOwnerEntry {
    ResourceOwner resOwner; /* null for session holds */
    int64 ownerHolds;
};

/* Owner entries a local lock keeps in itself before it needs an array of its own. */
constexpr int LOCAL_LOCK_INLINE_OWNERS = 4;

/* This process's holds of one tag in one mode ("LOCALLOCK hash"). */
struct LOCALLOCK {
    LocalLockTag key;
    LOCK *sharedLock;      /* null while held through the fast path only */
    PROCLOCK *sharedHolder;
    uint32 hashCode;
    int64 holdCount;
    int32 ownerCount;
    int32 ownerCapacity;
    bool strongCountHeld;
    LockOwnerEntry *owners; /* inlineOwners, or an array in TopMemoryContext */
    LockOwnerEntry inlineOwners[LOCAL_LOCK_INLINE_OWNERS];
};

inline LockMode LocalLockMode(const LOCALLOCK *entry)
{
    return entry->key.localMode;
}

enum LockAcquireResult : int32 {
    AcquireNotAvailable = 0,
    AcquireGranted = 1,
    AcquireAlreadyHeld = 2,
};

/* Outcomes of a deadlock check. */
enum DeadlockOutcome : int32 {
    DeadlockUnchecked = 0,
    DeadlockNone = 1,
    DeadlockSoft = 2,
    DeadlockHard = 3,
    DeadlockAutovacBlocker = 4,
};

/* Partitions of both shared tables, chosen by the lock's hash code. */
inline int LockHashPartition(uint32 hashCode)
{
    return (int) (hashCode % NUM_LOCK_PARTITIONS);
}
inline LWLockId LockTablePartitionLock(uint32 hashCode)
{
    return (LWLockId) (FirstLockTablePartitionLock + LockHashPartition(hashCode));
}

/* Bytes of shared memory the lock tables need. */
Size LockShmemSize();
/* Creates or attaches the shared tables and (re)creates the local table. */
void InitLocks();

/* Buckets of the local table (diagnostics); one at this size or more is made anew when emptied. */
uint32 LocalLockTableBuckets();
constexpr uint32 LOCAL_LOCK_TABLE_SHRINK_BUCKETS = 1024;

LockMethod GetLocksMethodTable(const LOCK *lock);
uint32 LockTagHashCode(const LockTag *tag);

/*
 * Takes one hold of tag in mode for the current resource owner (or the
 * session), waiting unless dontWait. ERROR 53200 "out of shared memory"
 * when the tables are full; ERROR 40P01 when the wait ends in a deadlock.
 */
LockAcquireResult LockAcquire(const LockTag *tag, LockMode mode, bool sessionLock, bool dontWait);
/* As LockAcquire; with reportMemoryError false a full table gives AcquireNotAvailable. */
LockAcquireResult LockAcquireExtended(const LockTag *tag, LockMode mode, bool sessionLock, bool dontWait,
                                      bool reportMemoryError);
/* Releases one hold; false with a WARNING when there is none. */
bool LockRelease(const LockTag *tag, LockMode mode, bool sessionLock);
/* Releases every lock of the method; with allLocks false default-method session holds survive. */
void LockReleaseAll(int methodId, bool allLocks);
/* Releases every session hold of the method's locks. */
void LockReleaseSession(int methodId);
/* Releases the locks held through CurrentResourceOwner (subtransaction abort). */
void LockReleaseCurrentOwner();
/* Gives the locks of CurrentResourceOwner to its parent (subtransaction commit). */
void LockReassignCurrentOwner();
/* Records the lock a finished wait was granted in the local table. */
void GrantAwaitedLock();
/* Takes a waiter off its lock's queue and undoes its request; caller holds the partition lock. */
void RemoveFromWaitQueue(QXPROC *proc, uint32 hashCode);

/* Shared-table steps; the caller holds the lock's partition lock exclusive. */
PROCLOCK *SetupLockInTable(LockMethod method, QXPROC *proc, const LockTag *tag, uint32 hashCode, LockMode mode);
/* 0 when mode conflicts with no hold of another process, else 1. */
int LockCheckConflicts(LockMethod method, LockMode mode, const LOCK *lock, const PROCLOCK *proclock);
void GrantLock(LOCK *lock, PROCLOCK *proclock, LockMode mode);
/* True when a waiter may have become grantable. */
bool UnGrantLock(LOCK *lock, LockMode mode, PROCLOCK *proclock, LockMethod method);
/* Removes the holder when it holds nothing and the lock when nobody requests it, else wakes waiters if asked. */
void CleanUpLock(LOCK *lock, PROCLOCK *proclock, LockMethod method, bool wakeupNeeded);

/* ---- fast path and virtual-transaction locks ---- */

#define FAST_PATH_STRONG_LOCK_PARTITIONS 1024

/* Raised while a strong relation lock of the partition is held or being acquired. */
struct StrongLockCounters {
    SpinLockWord guard;
    uint32 partitionCounts[FAST_PATH_STRONG_LOCK_PARTITIONS];
};
static_assert(sizeof(StrongLockCounters) == 4100);

extern StrongLockCounters *FastPathStrongRelationLocks;

/*
 * Whether this process keeps new weak relation locks in its slots; tests
 * turn it off to compare with every lock in the shared table (holds already
 * in the slots are still released from there). Always on in the server.
 */
extern bool lock_fast_path_slots;

inline int FastPathStrongLockPartition(uint32 hashCode)
{
    return (int) (hashCode % FAST_PATH_STRONG_LOCK_PARTITIONS);
}

/* A weak relation lock of the own database: may be kept in the own slots. */
bool EligibleForRelationFastPath(const LockTag *tag, LockMode mode);
/* A strong relation lock: forbids fast-path holds of its partition. */
bool ConflictsWithRelationFastPath(const LockTag *tag, LockMode mode);

/* Own slots; the caller holds its own fastPathLock exclusive. */
bool FastPathGrantRelationLock(Oid relation, LockMode mode);
bool FastPathUnGrantRelationLock(Oid relation, LockMode mode);
/* Moves every process's fast-path holds of tag's relation into the shared table; false when full. */
bool FastPathTransferRelationLocks(LockMethod method, const LockTag *tag, uint32 hashCode);
/* The shared holder of an own fast-path hold, moving it there if it is still in a slot. */
PROCLOCK *FastPathGetRelationLockEntry(LOCALLOCK *entry);
void BeginStrongLockAcquire(LOCALLOCK *entry, int partition);
void FinishStrongLockAcquire();
/* Withdraws the strong count of an acquisition that did not finish (error clean-up). */
void AbortStrongLockAcquire();
/* Releases proc's hold of mode on tag in the shared table. */
void LockRefindAndRelease(LockMethod method, QXPROC *proc, const LockTag *tag, LockMode mode,
                          bool decrementStrongCount);

/* Own slots in use. */
extern int FastPathLocalUseCount;

struct VirtualXactId {
    int32 backendId;
    LocalTransactionId localTransactionId;
};
static_assert(sizeof(VirtualXactId) == 8);

/* A virtual transaction id: valid when the backend id is not -1 and the local id not 0. */
inline bool VirtualTransactionIdIsValid(VirtualXactId vxid)
{
    return vxid.backendId != -1 && vxid.localTransactionId != 0;
}

/* Records this transaction's lock on its own virtual id, in fast-path form. */
void VirtualXactLockTableInsert(VirtualXactId vxid);
/* Drops it at transaction end (through the shared table when a waiter moved it there). */
void VirtualXactLockTableCleanup();
/* True when vxid has ended; with wait, waits for that. */
bool VirtualXactLock(VirtualXactId vxid, bool wait);
/*
 * The virtual transactions holding locks on tag that conflict with mode,
 * ended by an invalid entry (palloc'd, or reused during standby replay).
 */
VirtualXactId *GetLockConflicts(const LockTag *tag, LockMode mode);
/* The mode's name. */
const char *GetLockmodeName(int methodId, LockMode mode);

struct StandbyLockEntry;
/* The AccessExclusiveLocks on relations held by transactions with an xid, for a standby (palloc'd array). */
int GetRunningTransactionLocks(StandbyLockEntry **locks);

/* One hold (or wait) of one process, for the lock-status listing. */
struct LockStatusEntry {
    LockTag entryTag;
    int32 heldMask;
    int32 waitMode; /* the mode the holder waits for on this lock, 0 none */
    int32 holderBackend;
    LocalTransactionId holderLocalXid;
    int32 holderPid;
    bool viaFastPath;
};

struct LockStatusSet {
    int32 entryCount;
    LockStatusEntry *entries;
};

/*
 * Every hold and wait, fast-path ones first (palloc'd). The shared part is
 * one consistent picture; a hold moved out of a fast-path slot meanwhile
 * may be listed twice.
 */
LockStatusSet *GetLockStatusData();

/* Tests and status: the shared entry of tag, or null; caller holds its partition lock. */
LOCK *LockLookupShared(const LockTag *tag, uint32 hashCode);

/* ---- prepared transactions ---- */

/* At PREPARE: records every transaction-level lock in the state file; 0A000 for a lock held both ways. */
void AtPrepare_Locks();
/* After the state file: the locks pass to the prepared transaction's dummy slot (a critical section). */
void PostPrepare_Locks(TransactionId xid);
/* State-file records of the lock resource manager: re-take at start-up, release at COMMIT/ROLLBACK PREPARED. */
void lock_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len);
void lock_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len);
void lock_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len);
/* On a hot standby: the record's AccessExclusiveLock on a relation becomes a recovery lock of xid. */
void lock_twophase_standby_recover(TransactionId xid, uint16 info, void *recdata, uint32 len);
