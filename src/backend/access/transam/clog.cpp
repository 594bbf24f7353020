/*
 * The commit log: each transaction's status as two bits on pages of 32768
 * transactions, with one WAL position per group of 32 transactions that
 * must be flushed before the page is written (asynchronous commits).
 */
#include "corvex.h"

#include "access/clog.h"
#include "access/rmgr.h"
#include "access/slru.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "storage/bufmgr.h"
#include "storage/lwlock.h"

#include <cstring>

namespace {

constexpr int CLOG_BITS_PER_XACT = 2;
constexpr int CLOG_XACTS_PER_BYTE = 4;
constexpr int CLOG_XACTS_PER_PAGE = BLCKSZ * CLOG_XACTS_PER_BYTE;
constexpr int CLOG_XACT_BITMASK = (1 << CLOG_BITS_PER_XACT) - 1;
/*
 * One commit record position per xid: a reader of a commit not yet durable
 * waits for exactly that record's flush, not for the newest of its
 * neighbours' (concurrent commits have neighbouring xids).
 */
constexpr int CLOG_XACTS_PER_LSN_GROUP = 1;
constexpr int CLOG_LSNS_PER_PAGE = CLOG_XACTS_PER_PAGE / CLOG_XACTS_PER_LSN_GROUP;

int TransactionIdToPage(TransactionId xid)
{
    return int(xid / TransactionId(CLOG_XACTS_PER_PAGE));
}

int TransactionIdToPgIndex(TransactionId xid)
{
    return int(xid % TransactionId(CLOG_XACTS_PER_PAGE));
}

int TransactionIdToByte(TransactionId xid)
{
    return TransactionIdToPgIndex(xid) / CLOG_XACTS_PER_BYTE;
}

int TransactionIdToBIndex(TransactionId xid)
{
    return int(xid % TransactionId(CLOG_XACTS_PER_BYTE));
}

int GetLSNIndex(int slot, TransactionId xid)
{
    return slot * CLOG_LSNS_PER_PAGE + TransactionIdToPgIndex(xid) / CLOG_XACTS_PER_LSN_GROUP;
}

SlruCache ClogCtlData;
SlruCache *const ClogCtl = &ClogCtlData;

/* Pages compare as their first normal xids do. */
bool CLOGPagePrecedes(int page1, int page2)
{
    TransactionId xid1 = TransactionId(page1) * CLOG_XACTS_PER_PAGE + FirstNormalTransactionId;
    TransactionId xid2 = TransactionId(page2) * CLOG_XACTS_PER_PAGE + FirstNormalTransactionId;
    return TransactionIdPrecedes(xid1, xid2);
}

void WriteClogRecord(uint8 info, int page, bool flush)
{
    XLogRecordChunk rdata{};
    rdata.data = reinterpret_cast<char *>(&page);
    rdata.len = sizeof(int);
    rdata.buffer = 0; /* no buffer */
    XLogRecPtr end = XLogInsert(RM_CLOG_ID, info, &rdata);
    if (flush)
        XLogFlush(end);
}

/* Caller holds CommitLogBufferLock exclusive. */
int ZeroCLOGPage(int page, bool writeXlog)
{
    int slot = SimpleLruZeroPage(ClogCtl, page);
    if (writeXlog)
        WriteClogRecord(CLOG_REC_ZEROPAGE, page, false);
    return slot;
}

void TransactionIdSetStatusBit(TransactionId xid, CommitLogStatus status, XLogRecPtr lsn, int slot)
{
    SlruSharedState *shared = ClogCtl->state;
    int bshift = TransactionIdToBIndex(xid) * CLOG_BITS_PER_XACT;
    char *byteptr = shared->slotPages[slot] + TransactionIdToByte(xid);
    int curval = (*byteptr >> bshift) & CLOG_XACT_BITMASK;

    /* Replay may meet a sub-commit after the parent's commit was already applied. */
    if (InRecovery && status == StatusSubCommitted && curval == StatusCommitted)
        return;

    char byteval = *byteptr;
    byteval = char(byteval & ~(CLOG_XACT_BITMASK << bshift));
    byteval = char(byteval | (int(status) << bshift));
    *byteptr = byteval;

    if (!XLogRecPtrIsInvalid(lsn)) {
        XLogRecPtr &group = shared->slotGroupLsn[GetLSNIndex(slot, xid)];
        if (XLByteLT(group, lsn))
            group = lsn;
    }
}

/* xid (or 0) and subxids, all on page, under one hold of CommitLogBufferLock. */
void TransactionIdSetPageStatus(TransactionId xid, int count, const TransactionId *subxids, CommitLogStatus status,
                                XLogRecPtr lsn, int page)
{
    LWLockAcquire(CommitLogBufferLock, LWM_EXCLUSIVE);
    /* A page under write may change only when no group position has to be honoured. */
    int slot = SimpleLruReadPage(ClogCtl, page, XLogRecPtrIsInvalid(lsn), xid);

    if (TransactionIdIsValid(xid)) {
        if (status == StatusCommitted) {
            /* Sub-commit first: a reader never sees a subxid committed before its parent. */
            for (int i = 0; i < count; i++)
                TransactionIdSetStatusBit(subxids[i], StatusSubCommitted, lsn, slot);
            TransactionIdSetStatusBit(xid, status, lsn, slot);
            for (int i = 0; i < count; i++)
                TransactionIdSetStatusBit(subxids[i], status, lsn, slot);
        } else {
            TransactionIdSetStatusBit(xid, status, lsn, slot);
            for (int i = 0; i < count; i++)
                TransactionIdSetStatusBit(subxids[i], status, lsn, slot);
        }
    } else {
        for (int i = 0; i < count; i++)
            TransactionIdSetStatusBit(subxids[i], status, lsn, slot);
    }
    ClogCtl->state->slotDirty[slot] = true;
    LWLockRelease(CommitLogBufferLock);
}

/* Sets subxids (no top-level xid) one run of same-page entries at a time. */
void set_status_by_pages(int count, const TransactionId *subxids, CommitLogStatus status, XLogRecPtr lsn)
{
    int i = 0;
    while (i < count) {
        int page = TransactionIdToPage(subxids[i]);
        int run = 1;
        while (i + run < count && TransactionIdToPage(subxids[i + run]) == page)
            run++;
        TransactionIdSetPageStatus(InvalidTransactionId, run, subxids + i, status, lsn, page);
        i += run;
    }
}

} // namespace

void TransactionIdSetTreeStatus(TransactionId xid, int count, const TransactionId *subxids, CommitLogStatus status,
                                XLogRecPtr lsn)
{
    Assert(status == StatusCommitted || status == StatusAborted);
    int page = TransactionIdToPage(xid);

    int onPage = 0;
    while (onPage < count && TransactionIdToPage(subxids[onPage]) == page)
        onPage++;

    if (onPage == count) {
        TransactionIdSetPageStatus(xid, count, subxids, status, lsn, page);
        return;
    }

    /* Until xid is committed, subxids on other pages read as sub-committed. */
    if (status == StatusCommitted)
        set_status_by_pages(count - onPage, subxids + onPage, StatusSubCommitted, lsn);
    TransactionIdSetPageStatus(xid, onPage, subxids, status, lsn, page);
    set_status_by_pages(count - onPage, subxids + onPage, status, lsn);
}

CommitLogStatus TransactionIdGetStatus(TransactionId xid, XLogRecPtr *lsn)
{
    int slot = SimpleLruReadPage_ReadOnly(ClogCtl, TransactionIdToPage(xid), xid);
    SlruSharedState *shared = ClogCtl->state;
    int bshift = TransactionIdToBIndex(xid) * CLOG_BITS_PER_XACT;
    const char *byteptr = shared->slotPages[slot] + TransactionIdToByte(xid);
    auto status = CommitLogStatus((*byteptr >> bshift) & CLOG_XACT_BITMASK);
    *lsn = shared->slotGroupLsn[GetLSNIndex(slot, xid)];
    LWLockRelease(CommitLogBufferLock);
    return status;
}

int CLOGShmemBuffers()
{
    return Min(32, Max(4, NBuffers / 512));
}

Size CLOGShmemSize()
{
    return SimpleLruShmemSize(CLOGShmemBuffers(), CLOG_LSNS_PER_PAGE);
}

void CLOGShmemInit()
{
    SimpleLruInit(ClogCtl, "CLOG Ctl", CLOGShmemBuffers(), CLOG_LSNS_PER_PAGE, CommitLogBufferLock, "qx_clog");
    ClogCtl->pageOlder = CLOGPagePrecedes;
}

void BootStrapCLOG()
{
    LWLockAcquire(CommitLogBufferLock, LWM_EXCLUSIVE);
    int slot = ZeroCLOGPage(0, false);
    SimpleLruWritePage(ClogCtl, slot);
    Assert(!ClogCtl->state->slotDirty[slot]);
    LWLockRelease(CommitLogBufferLock);
}

void StartupCLOG()
{
    TransactionId xid = ShmemVariableCache->xidCounter;
    LWLockAcquire(CommitLogBufferLock, LWM_EXCLUSIVE);
    ClogCtl->state->newestPage = TransactionIdToPage(xid);
    LWLockRelease(CommitLogBufferLock);
}

void TrimCLOG()
{
    TransactionId xid = ShmemVariableCache->xidCounter;
    int page = TransactionIdToPage(xid);

    LWLockAcquire(CommitLogBufferLock, LWM_EXCLUSIVE);
    ClogCtl->state->newestPage = page;

    /* Statuses past the next xid were never decided: whatever a crash left there goes. */
    if (TransactionIdToPgIndex(xid) != 0) {
        int slot = SimpleLruReadPage(ClogCtl, page, false, xid);
        char *byteptr = ClogCtl->state->slotPages[slot] + TransactionIdToByte(xid);
        int bshift = TransactionIdToBIndex(xid) * CLOG_BITS_PER_XACT;
        /* Keep the lower xids of this byte, clear the rest of the page. */
        *byteptr = char(*byteptr & ((1 << bshift) - 1));
        memset(byteptr + 1, 0, BLCKSZ - size_t(byteptr + 1 - ClogCtl->state->slotPages[slot]));
        ClogCtl->state->slotDirty[slot] = true;
    }
    LWLockRelease(CommitLogBufferLock);
}

void ShutdownCLOG()
{
    SimpleLruFlush(ClogCtl, false);
}

void CheckPointCLOG()
{
    SimpleLruFlush(ClogCtl, true);
}

void ExtendCLOG(TransactionId newestXact)
{
    if (TransactionIdToPgIndex(newestXact) != 0 && newestXact != FirstNormalTransactionId)
        return;
    LWLockAcquire(CommitLogBufferLock, LWM_EXCLUSIVE);
    ZeroCLOGPage(TransactionIdToPage(newestXact), !InRecovery);
    LWLockRelease(CommitLogBufferLock);
}

void TruncateCLOG(TransactionId oldestXact)
{
    int cutoffPage = TransactionIdToPage(oldestXact);
    if (!SlruScanDirectory(ClogCtl, SlruScanDirCbReportPresence, &cutoffPage))
        return; /* nothing to remove: no record either */
    /* The record must be durable before the files go, or replay could find them missing. */
    WriteClogRecord(CLOG_REC_TRUNCATE, cutoffPage, true);
    SimpleLruTruncate(ClogCtl, cutoffPage);
}

void clog_redo(XLogRecPtr, XLogRecordHeader *record)
{
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;
    int page;
    memcpy(&page, reinterpret_cast<char *>(record) + SizeOfXLogRecord, sizeof(int));

    if (info == CLOG_REC_ZEROPAGE) {
        LWLockAcquire(CommitLogBufferLock, LWM_EXCLUSIVE);
        int slot = ZeroCLOGPage(page, false);
        SimpleLruWritePage(ClogCtl, slot);
        Assert(!ClogCtl->state->slotDirty[slot]);
        LWLockRelease(CommitLogBufferLock);
    } else if (info == CLOG_REC_TRUNCATE) {
        /* So that the wraparound check of the truncation passes. */
        ClogCtl->state->newestPage = page;
        SimpleLruTruncate(ClogCtl, page);
    } else {
        elog(PANIC, "clog_redo: unknown op code %u", unsigned(info));
    }
}

void clog_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;
    int page;
    memcpy(&page, rec, sizeof(int));
    if (info == CLOG_REC_ZEROPAGE)
        appendStringInfo(buf, "zeropage: %d", page);
    else if (info == CLOG_REC_TRUNCATE)
        appendStringInfo(buf, "truncate before: %d", page);
    else
        appendStringInfo(buf, "UNKNOWN");
}
