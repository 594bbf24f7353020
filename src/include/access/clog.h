/*
 * The commit log: two status bits for every transaction id on a shared page
 * cache under qx_clog, with the WAL position each group of entries depends
 * on. The status queries with their one-entry cache are in access/transam.h.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"
#include "lib/stringinfo.h"

struct XLogRecordHeader;

enum CommitLogStatus : int {
    StatusInProgress = 0,
    StatusCommitted = 1,
    StatusAborted = 2,
    StatusSubCommitted = 3,
};

/* The commit log's record kinds (resource manager RM_CLOG_ID); the body is an int32 page number. */
inline constexpr uint8 CLOG_REC_ZEROPAGE = 0x00;
inline constexpr uint8 CLOG_REC_TRUNCATE = 0x10;

/*
 * Sets the status of xid and its subxids (count entries), page by page, so
 * that a reader never sees a subxid committed while xid is in progress. lsn
 * is the end of the commit record of an asynchronous commit, else invalid.
 */
void TransactionIdSetTreeStatus(TransactionId xid, int count, const TransactionId *subxids, CommitLogStatus status,
                                XLogRecPtr lsn);
/* The status of xid, and in *lsn the WAL position of its group. */
CommitLogStatus TransactionIdGetStatus(TransactionId xid, XLogRecPtr *lsn);

/* Page buffers of the commit-log cache: NBuffers / 512, within 4..32. */
int CLOGShmemBuffers();
/* Bytes of shared memory this subsystem needs. */
Size CLOGShmemSize();
/* Creates or attaches its shared structures. */
void CLOGShmemInit();
/* Cluster creation: page 0, written at once. */
void BootStrapCLOG();
/* Start-up: the newest page is that of the shared next xid. */
void StartupCLOG();
/* End of recovery: also clears the statuses from the next xid to its page's end. */
void TrimCLOG();
void ShutdownCLOG();
void CheckPointCLOG();
/* Zeroes a new page when newestXact is the first of one; caller holds XidCounterLock. */
void ExtendCLOG(TransactionId newestXact);
/* Removes the segments before the one of oldestXact, logging it first. */
void TruncateCLOG(TransactionId oldestXact);

/* Replay and description of the commit log's records. */
void clog_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void clog_desc(StringInfo buf, uint8 xl_info, char *rec);
