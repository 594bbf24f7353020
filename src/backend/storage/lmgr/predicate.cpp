/*
 * Predicate locks.
 *
 * TODO(standin:lmgr): serializable isolation brings the predicate lock
 * tables; no predicate lock is ever taken yet.
 */
#include "corvex.h"

#include "storage/predicate.h"

void ReleasePredicateLocks(bool)
{
}

/* TODO(standin:lmgr): the predicate-lock tables; until then they take no shared memory. */
Size PredicateLockShmemSize()
{
    return 0;
}

void InitPredicateLocks() {}
