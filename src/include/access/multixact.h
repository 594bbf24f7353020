/*
 * Multixacts: immutable sets of transactions that share a row lock, kept in
 * two small logs (member offsets and member xids), with the per-backend
 * horizons that decide how far the logs may be truncated.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

inline constexpr MultiXactId InvalidMultiXactId = 0;
inline constexpr MultiXactId FirstMultiXactId = 1;

inline bool MultiXactIdIsValid(MultiXactId multi)
{
    return multi != InvalidMultiXactId;
}

/* Both counters wrap: a precedes b when the 32-bit distance a - b is negative. */
inline bool MultiXactIdPrecedes(MultiXactId a, MultiXactId b)
{
    return int32(a - b) < 0;
}

inline bool MultiXactOffsetPrecedes(MultiXactOffset a, MultiXactOffset b)
{
    return int32(a - b) < 0;
}

/* WAL records of the MultiXact resource manager. */
inline constexpr uint8 MULTIXACT_REC_ZERO_OFFSETS = 0x00;
inline constexpr uint8 MULTIXACT_REC_ZERO_MEMBERS = 0x10;
inline constexpr uint8 MULTIXACT_REC_CREATE = 0x20;

struct MultiXactCreateRecord {
    MultiXactId mid;      /* the new multixact */
    MultiXactOffset moff; /* offset of its first member */
    int32 nxids;          /* member count */
    TransactionId xids[]; /* members, ascending */
};
inline constexpr Size SizeOfMultiXactCreate = offsetof(MultiXactCreateRecord, xids);
static_assert(SizeOfMultiXactCreate == 12);

/*
 * The set {xid1, xid2}. The caller has called MultiXactIdSetOldestMember
 * in this transaction; the result is WAL-logged.
 */
MultiXactId MultiXactIdCreate(TransactionId xid1, TransactionId xid2);
/* A multixact of xid and those members of multi still running; multi itself when xid is a member. */
MultiXactId MultiXactIdExpand(MultiXactId multi, TransactionId xid);
/*
 * The members of multi in *xids (palloc'd in the current context), their
 * count; -1 and no array when multi is older than anything this transaction
 * may look at, or not assigned yet.
 */
int GetMultiXactIdMembers(MultiXactId multi, TransactionId **xids);

/* Some member is the own transaction, or still in progress. */
bool MultiXactIdIsRunning(MultiXactId multi);
/* Some member is the own transaction or one of its live subtransactions. */
bool MultiXactIdIsCurrent(MultiXactId multi);
/* Waits for every member other than the own transaction to end. */
void MultiXactIdWait(MultiXactId multi);
/* As MultiXactIdWait without waiting: false at the first member still holding its lock. */
bool ConditionalMultiXactIdWait(MultiXactId multi);

/* Before this transaction locks a row in a way that may create or expand a multixact. */
void MultiXactIdSetOldestMember();
/* Before this transaction looks up members: fixes the oldest multixact it may need. */
void MultiXactIdSetOldestVisible();

/* At commit and abort: clears this backend's horizons and forgets the cache. */
void AtEOXact_MultiXact();
/* During PREPARE: records this backend's oldest member in the state file, when set. */
void AtPrepare_MultiXact();
/* After PREPARE of xid: the oldest member moves to the prepared transaction's dummy slot. */
void PostPrepare_MultiXact(TransactionId xid);
/* Callbacks of the multixact records of a prepared transaction's state file. */
void multixact_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len);
void multixact_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len);
void multixact_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len);

/* Bytes of shared memory this subsystem needs. */
Size MultiXactShmemSize();
/* Creates or attaches the two page caches and "Shared MultiXact State". */
void MultiXactShmemInit();
/* At cluster creation: the first page of both logs, written, without WAL. */
void BootStrapMultiXact();
/* After the counters are set: where the logs continue, with stale entries past them zeroed. */
void StartupMultiXact();
void ShutdownMultiXact();
/* Flushes both logs and, outside recovery, truncates what no backend may still need. */
void CheckPointMultiXact();
/* Removes the segments older than every backend's horizon (called by CheckPointMultiXact). */
void TruncateMultiXact();
/* The counters a checkpoint record stores. */
void MultiXactGetCheckptMulti(bool is_shutdown, MultiXactId *nextMulti, MultiXactOffset *nextMultiOffset);
/* Sets both counters (start-up and checkpoint replay). */
void MultiXactSetNextMXact(MultiXactId nextMulti, MultiXactOffset nextMultiOffset);
/* Raises the counters to at least minMulti and minMultiOffset. */
void MultiXactAdvanceNextMXact(MultiXactId minMulti, MultiXactOffset minMultiOffset);

struct XLogRecordHeader;
/* Replay of one MultiXact record (resource manager 6), given the position past its end. */
void multixact_redo(XLogRecPtr lsn, XLogRecordHeader *record);
/* Appends a one-line description of a MultiXact record to buf. */
void multixact_desc(StringInfo buf, uint8 xl_info, char *rec);
