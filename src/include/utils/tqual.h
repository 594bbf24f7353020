/*
 * Tuple visibility: whether a row header exists for a snapshot, may be
 * updated, or may be removed by vacuum, judged from its xmin, xmax, command
 * id and infomask, the commit log and the proc array. What is learned about
 * finished transactions is kept in the header as hint bits. Callers hold a
 * pin and at least a share content lock on the buffer.
 */
#pragma once

#include "c.h"

#include "utils/snapshot.h"

struct HeapTupleHeaderData;
using HeapTupleHeader = HeapTupleHeaderData *;

enum HTSU_Result {
    UpdateAllowed = 0,
    UpdateInvisible = 1,
    UpdatedBySelf = 2,
    UpdatedByOther = 3,
    UpdateInProgress = 4,
};

enum HTSV_Result {
    VacuumDead = 0,
    VacuumLive = 1,
    VacuumRecentlyDead = 2,
    VacuumInsertInProgress = 3,
    VacuumDeleteInProgress = 4,
};

bool HeapTupleSatisfiesMVCC(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer);
bool HeapTupleSatisfiesNow(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer);
bool HeapTupleSatisfiesSelf(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer);
bool HeapTupleSatisfiesAny(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer);
bool HeapTupleSatisfiesToast(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer);
/* Also reports a running inserter in snapshot->xmin and a running deleter in snapshot->xmax (0: none). */
bool HeapTupleSatisfiesDirty(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer);

HTSU_Result HeapTupleSatisfiesUpdate(HeapTupleHeader tuple, CommandId curcid, Buffer buffer);
HTSV_Result HeapTupleSatisfiesVacuum(HeapTupleHeader tuple, TransactionId OldestXmin, Buffer buffer);
/* Dead for everyone by the hint bits alone; no commit-log access, no hints set. */
bool HeapTupleIsSurelyDead(HeapTupleHeader tuple, TransactionId OldestXmin);

/* xid counts as running for snapshot. */
bool XidInMVCCSnapshot(TransactionId xid, Snapshot snapshot);

/*
 * ORs infomask bits into the header and marks the buffer hint-dirty; with
 * xid set, a commit hint waits on a permanent relation until xid's commit
 * record is flushed.
 */
void HeapTupleSetHintBits(HeapTupleHeader tuple, Buffer buffer, uint16 infomask, TransactionId xid);
