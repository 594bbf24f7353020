/*
 * The heavyweight lock manager as resource owners use it: at the end of a
 * subtransaction its locks pass to the parent owner (commit) or are
 * released (abort).
 */
#pragma once

#include "c.h"

struct ResourceOwnerData;
using ResourceOwner = ResourceOwnerData *;

/* Lock modes; the numbers are the system's. */
using LockMode = int32;
#define ExclusiveLock 7

/* Gives the locks of CurrentResourceOwner to its parent. */
void LockReassignCurrentOwner();
/* Releases the locks held through CurrentResourceOwner. */
void LockReleaseCurrentOwner();

/*
 * TODO(standin:lmgr): the lock table in shared memory replaces this record
 * of which owner holds each numbered lock (null: not held); tests take
 * locks through it (support/standins.h).
 */
constexpr int STANDIN_LOCK_COUNT = 64;
extern ResourceOwner StandinLockHolder[STANDIN_LOCK_COUNT];

/* Bytes of shared memory the lock tables need. */
Size LockShmemSize();
/* Creates or attaches the lock tables. */
void InitLocks();

/* A virtual transaction id: valid when the backend id is not -1 and the local id not 0. */
struct VirtualXactId {
    int32 backendId;
    LocalTransactionId localTransactionId;
};
static_assert(sizeof(VirtualXactId) == 8);

inline bool VirtualTransactionIdIsValid(VirtualXactId vxid)
{
    return vxid.backendId != -1 && vxid.localTransactionId != 0;
}
