/*
 * The snapshot record that decides which row versions a scan sees, and the
 * process-wide horizons that the latest snapshot fixes. The proc array
 * fills snapshots, the snapshot manager keeps them, the visibility tests
 * read them.
 */
#pragma once

#include "c.h"

using Buffer = int32;
struct HeapTupleHeaderData;
struct SnapshotData;
using Snapshot = SnapshotData *;

#define InvalidSnapshot ((Snapshot) nullptr)

/* A visibility test: whether the row header, in the pinned and share-locked buffer, exists for snapshot. */
using SnapshotSatisfiesFunc = bool (*)(HeapTupleHeaderData *tuple, Snapshot snapshot, Buffer buffer);

struct SnapshotData {
    SnapshotSatisfiesFunc visibilityTest;
    TransactionId xmin;            /* every xid that precedes it is finished */
    TransactionId xmax;            /* every xid at or after it counts as running */
    TransactionId *runningXids;    /* running top-level xids in [xmin, xmax) */
    uint32 runningXidCount;
    int32 runningSubxidCount;
    TransactionId *runningSubxids; /* in recovery: every running xid */
    bool subxidsOverflowed;        /* the subtransaction log must map an xid first */
    bool takenInRecovery;
    bool isCopy;                   /* owned by the snapshot manager */
    CommandId commandId;           /* own rows of this or a later command are invisible */
    uint32 activeCount;            /* references from the active-snapshot stack */
    uint32 registeredCount;        /* registrations with resource owners */
};

/* The xmin of this process's latest snapshot. */
extern TransactionId RecentXmin;
/* The cluster-wide horizon computed with that snapshot, less vacuum_defer_cleanup_age. */
extern TransactionId RecentGlobalXmin;
/* The xmin this process advertises for its current transaction. */
extern TransactionId TransactionXmin;
