/*
 * Predicate locks of serializable transactions.
 */
#pragma once

#include "c.h"

/* Releases the top-level transaction's predicate locks at its end. */
void ReleasePredicateLocks(bool isCommit);

/* Bytes of shared memory the predicate-lock tables need. */
Size PredicateLockShmemSize();
/* Creates or attaches the serializable-transaction and predicate-lock tables. */
void InitPredicateLocks();
