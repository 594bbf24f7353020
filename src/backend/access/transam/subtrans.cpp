/*
 * The subtransaction parent log: 2048 parent xids per page.
 */
#include "corvex.h"

#include "access/slru.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "storage/lwlock.h"
#include "storage/procarray.h"

#include <cstring>

namespace {

constexpr int SUBTRANS_XACTS_PER_PAGE = BLCKSZ / sizeof(TransactionId);
constexpr int SUBTRANS_BUFFERS = 32;
/* The page of the last xid, after which the numbering wraps to page 0. */
constexpr int SUBTRANS_LAST_PAGE = int(MaxTransactionId / SUBTRANS_XACTS_PER_PAGE);

int TransactionIdToPage(TransactionId xid)
{
    return int(xid / TransactionId(SUBTRANS_XACTS_PER_PAGE));
}

int TransactionIdToEntry(TransactionId xid)
{
    return int(xid % TransactionId(SUBTRANS_XACTS_PER_PAGE));
}

SlruCache SubTransCtlData;
SlruCache *const SubTransCtl = &SubTransCtlData;

bool SubTransPagePrecedes(int page1, int page2)
{
    TransactionId xid1 = TransactionId(page1) * SUBTRANS_XACTS_PER_PAGE + FirstNormalTransactionId;
    TransactionId xid2 = TransactionId(page2) * SUBTRANS_XACTS_PER_PAGE + FirstNormalTransactionId;
    return TransactionIdPrecedes(xid1, xid2);
}

TransactionId *entry_of(int slot, TransactionId xid)
{
    return reinterpret_cast<TransactionId *>(SubTransCtl->state->slotPages[slot]) + TransactionIdToEntry(xid);
}

/* Caller holds SubtransBufferLock exclusive. */
void ZeroSUBTRANSPage(int page)
{
    SimpleLruZeroPage(SubTransCtl, page);
}

} // namespace

void SubTransSetParent(TransactionId xid, TransactionId parent, bool)
{
    Assert(TransactionIdIsValid(parent));
    LWLockAcquire(SubtransBufferLock, LWM_EXCLUSIVE);
    int slot = SimpleLruReadPage(SubTransCtl, TransactionIdToPage(xid), true, xid);
    *entry_of(slot, xid) = parent;
    SubTransCtl->state->slotDirty[slot] = true;
    LWLockRelease(SubtransBufferLock);
}

TransactionId SubTransGetParent(TransactionId xid)
{
    if (!TransactionIdIsNormal(xid))
        return InvalidTransactionId;
    int slot = SimpleLruReadPage_ReadOnly(SubTransCtl, TransactionIdToPage(xid), xid);
    TransactionId parent = *entry_of(slot, xid);
    LWLockRelease(SubtransBufferLock);
    return parent;
}

TransactionId SubTransGetTopmostTransaction(TransactionId xid)
{
    TransactionId parent = xid;
    TransactionId previous = xid;
    while (TransactionIdIsValid(parent)) {
        previous = parent;
        if (TransactionIdPrecedes(parent, TransactionXmin))
            break;
        parent = SubTransGetParent(parent);
    }
    return previous;
}

Size SUBTRANSShmemSize()
{
    return SimpleLruShmemSize(SUBTRANS_BUFFERS, 0);
}

void SUBTRANSShmemInit()
{
    SimpleLruInit(SubTransCtl, "SUBTRANS Ctl", SUBTRANS_BUFFERS, 0, SubtransBufferLock, "qx_subtrans");
    SubTransCtl->pageOlder = SubTransPagePrecedes;
    SubTransCtl->syncOnWrite = false; /* rebuilt at every start: never worth an fsync */
}

void BootStrapSUBTRANS()
{
    LWLockAcquire(SubtransBufferLock, LWM_EXCLUSIVE);
    int slot = SimpleLruZeroPage(SubTransCtl, 0);
    SimpleLruWritePage(SubTransCtl, slot);
    Assert(!SubTransCtl->state->slotDirty[slot]);
    LWLockRelease(SubtransBufferLock);
}

void StartupSUBTRANS(TransactionId oldestActiveXID)
{
    int page = TransactionIdToPage(oldestActiveXID);
    int endPage = TransactionIdToPage(ShmemVariableCache->xidCounter);

    /* Whatever the files held is ignored; the walk wraps after the last page. */
    LWLockAcquire(SubtransBufferLock, LWM_EXCLUSIVE);
    while (page != endPage) {
        ZeroSUBTRANSPage(page);
        page = page == SUBTRANS_LAST_PAGE ? 0 : page + 1;
    }
    ZeroSUBTRANSPage(endPage);
    LWLockRelease(SubtransBufferLock);
}

void ShutdownSUBTRANS()
{
    SimpleLruFlush(SubTransCtl, false);
}

void CheckPointSUBTRANS()
{
    SimpleLruFlush(SubTransCtl, true);
}

void ExtendSUBTRANS(TransactionId newestXact)
{
    if (TransactionIdToEntry(newestXact) != 0 && newestXact != FirstNormalTransactionId)
        return;
    LWLockAcquire(SubtransBufferLock, LWM_EXCLUSIVE);
    ZeroSUBTRANSPage(TransactionIdToPage(newestXact));
    LWLockRelease(SubtransBufferLock);
}

void TruncateSUBTRANS(TransactionId oldestXact)
{
    SimpleLruTruncate(SubTransCtl, TransactionIdToPage(oldestXact));
}
