/*
 * Predicate locks of serializable transactions.
 */
#pragma once

#include "c.h"

#include "utils/snapshot.h"

/* Releases the top-level transaction's predicate locks at its end. */
void ReleasePredicateLocks(bool isCommit);

/* Bytes of shared memory the predicate-lock tables need. */
Size PredicateLockShmemSize();
/* Creates or attaches the serializable-transaction and predicate-lock tables. */
void InitPredicateLocks();

/* Takes the serializable transaction's snapshot into snapshot and registers the transaction. */
Snapshot GetSerializableTransactionSnapshot(Snapshot snapshot);
/* Flushes the summary log of old serializable transactions at a checkpoint. */
void CheckPointPredicate();
