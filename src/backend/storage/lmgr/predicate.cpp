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
