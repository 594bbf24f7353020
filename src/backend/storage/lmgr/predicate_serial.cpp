/*
 * The summary of old serializable transactions: when the transaction
 * records run out, the oldest finished one is folded into the dummy record,
 * and the one fact later readers need of it, the earliest commit among its
 * rw-conflicts out, is kept per xid in the qx_serial page log. Checkpoints
 * truncate the log.
 */
#include "corvex.h"

#include "access/slru.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "storage/predicate.h"
#include "storage/predicate_internals.h"

namespace {

constexpr int NUM_OLDSERXID_BUFFERS = 16;
// Entries are packed with no page header, so xid 5000 is entry 904 of page 4. OldSerXidPage and
// OldSerXidEntry must keep dividing by this same number.
constexpr int OLDSERXID_ENTRIES_PER_PAGE = BLCKSZ / int(sizeof(SsiSeqNo));
// 2,097,152 pages of 1024 entries cover 2^31 xids, so page numbers come round twice in the 32-bit
// xid space and have to be compared by OldSerXidPagePrecedesLogically, not with a plain less-than.
constexpr int OLDSERXID_MAX_PAGE = 0x1FFFFF;
constexpr int OLDSERXID_PAGE_COUNT = OLDSERXID_MAX_PAGE + 1;
static_assert(OLDSERXID_ENTRIES_PER_PAGE == 1024);

// Once set up, these fields are read and changed under SerialHistoryLock. newestPage is -1 while
// no page is in use. newestXid and oldestXid bound the xids a lookup may find, and oldestXid also
// decides how far a checkpoint truncates.
struct OldSerXidControlData {
    int32 newestPage;
    TransactionId newestXid;
    TransactionId oldestXid;
    bool warned;
};

SlruCache OldSerXidSlruCtlData;
SlruCache *const OldSerXidSlruCtl = &OldSerXidSlruCtlData;
OldSerXidControlData *oldSerXidControl = nullptr;

SsiSeqNo *OldSerXidEntry(int slot, TransactionId xid)
{
    return reinterpret_cast<SsiSeqNo *>(OldSerXidSlruCtl->state->slotPages[slot]) +
           (xid % uint32(OLDSERXID_ENTRIES_PER_PAGE));
}

int NextPage(int page)
{
    return page >= OLDSERXID_MAX_PAGE ? 0 : page + 1;
}

/* oldest + distance, kept inside the normal xid range. */
TransactionId XidMark(TransactionId oldest, uint32 distance)
{
    TransactionId mark = oldest + distance;
    return mark < FirstNormalTransactionId ? FirstNormalTransactionId : mark;
}

} // namespace

int OldSerXidPage(TransactionId xid)
{
    return int((xid / uint32(OLDSERXID_ENTRIES_PER_PAGE)) % uint32(OLDSERXID_PAGE_COUNT));
}

// Circular order: a distance of half the page count or more is taken to run the other way round.
// For p = 2097151 and q = 0 the difference 2097151 becomes -1, so the last page counts as older
// than page 0.
bool OldSerXidPagePrecedesLogically(int p, int q)
{
    int diff = p - q;
    if (diff >= OLDSERXID_PAGE_COUNT / 2)
        diff -= OLDSERXID_PAGE_COUNT;
    else if (diff < -(OLDSERXID_PAGE_COUNT / 2))
        diff += OLDSERXID_PAGE_COUNT;
    return diff < 0;
}

Size OldSerXidShmemSize()
{
    return add_size(SimpleLruShmemSize(NUM_OLDSERXID_BUFFERS, 0), MAXALIGN(sizeof(OldSerXidControlData)));
}

void OldSerXidInit()
{
    SimpleLruInit(OldSerXidSlruCtl, "OldSerXid SLRU Ctl", NUM_OLDSERXID_BUFFERS, 0, SerialHistoryLock, "qx_serial");
    OldSerXidSlruCtl->pageOlder = OldSerXidPagePrecedesLogically;
    /* Only conflicts among running transactions need it: nothing here must survive a crash. */
    OldSerXidSlruCtl->syncOnWrite = false;

    bool found = false;
    oldSerXidControl = static_cast<OldSerXidControlData *>(
        ShmemInitStruct("OldSerXidControlData", sizeof(OldSerXidControlData), &found));
    if (!found) {
        oldSerXidControl->newestPage = -1;
        oldSerXidControl->newestXid = InvalidTransactionId;
        oldSerXidControl->oldestXid = InvalidTransactionId;
        oldSerXidControl->warned = false;
    }
}

void OldSerXidAdd(TransactionId xid, SsiSeqNo minConflictCommitSeqNo)
{
    Assert(TransactionIdIsValid(xid));
    int targetPage = OldSerXidPage(xid);

    LWLockAcquire(SerialHistoryLock, LWM_EXCLUSIVE);
    int firstZeroPage;
    bool isNewPage;
    // With no page in use, zeroing starts at the page of oldestXid and not at the target, since a
    // lookup may ask for any xid from there on and needs an initialised page.
    if (oldSerXidControl->newestPage < 0) {
        firstZeroPage = TransactionIdIsValid(oldSerXidControl->oldestXid) ? OldSerXidPage(oldSerXidControl->oldestXid)
                                                                          : targetPage;
        isNewPage = true;
    } else {
        firstZeroPage = NextPage(oldSerXidControl->newestPage);
        isNewPage = OldSerXidPagePrecedesLogically(oldSerXidControl->newestPage, targetPage);
    }

    if (!TransactionIdIsValid(oldSerXidControl->newestXid) ||
        TransactionIdFollows(xid, oldSerXidControl->newestXid))
        oldSerXidControl->newestXid = xid;
    if (isNewPage)
        oldSerXidControl->newestPage = targetPage;

    TransactionId oldest = oldSerXidControl->oldestXid;
    if (TransactionIdIsValid(oldest)) {
        if (oldSerXidControl->warned) {
            // The two marks are apart so that the warning does not repeat on each insert: it comes
            // once xid is past oldest + 1,000,000,000 and is armed again only when xid is below
            // oldest + 800,000,000.
            if (TransactionIdPrecedes(xid, XidMark(oldest, 800000000)))
                oldSerXidControl->warned = false;
        } else if (TransactionIdFollows(xid, XidMark(oldest, 1000000000))) {
            oldSerXidControl->warned = true;
            ereport(WARNING,
                    (errmsg("memory for serializable conflict tracking is nearly exhausted"),
                     errhint("There might be an idle transaction or a forgotten prepared transaction causing this.")));
        }
    }

    int slot;
    if (isNewPage) {
        // Pages skipped on the way to the target are zeroed too. If newestPage is 7 and the target
        // is 10, pages 8 and 9 are cleared first, then 10, so entries never stored there read as
        // 0.
        for (int page = firstZeroPage; page != targetPage; page = NextPage(page))
            SimpleLruZeroPage(OldSerXidSlruCtl, page);
        slot = SimpleLruZeroPage(OldSerXidSlruCtl, targetPage);
    } else {
        slot = SimpleLruReadPage(OldSerXidSlruCtl, targetPage, true, xid);
    }
    *OldSerXidEntry(slot, xid) = minConflictCommitSeqNo;
    OldSerXidSlruCtl->state->slotDirty[slot] = true;
    LWLockRelease(SerialHistoryLock);
}

SsiSeqNo OldSerXidGetMinConflictCommitSeqNo(TransactionId xid)
{
    LWLockAcquire(SerialHistoryLock, LWM_SHARED);
    TransactionId newest = oldSerXidControl->newestXid;
    TransactionId oldest = oldSerXidControl->oldestXid;
    LWLockRelease(SerialHistoryLock);

    // An xid outside the recorded range is answered with 0 before any page is read, because its
    // page may have been truncated or never created.
    if (!TransactionIdIsValid(newest) || TransactionIdPrecedes(xid, oldest) || TransactionIdFollows(xid, newest))
        return 0;
    // SimpleLruReadPage_ReadOnly takes SerialHistoryLock itself, which is why it was released
    // above, and returns with it held. The entry is copied out before the release.
    int slot = SimpleLruReadPage_ReadOnly(OldSerXidSlruCtl, OldSerXidPage(xid), xid);
    SsiSeqNo value = *OldSerXidEntry(slot, xid);
    LWLockRelease(SerialHistoryLock);
    return value;
}

void OldSerXidSetActiveSerXmin(TransactionId xid)
{
    LWLockAcquire(SerialHistoryLock, LWM_EXCLUSIVE);
    if (!TransactionIdIsValid(xid)) {
        // Emptying the range makes lookups return 0. newestPage is left alone, because the next
        // checkpoint still needs it to drop the pages.
        oldSerXidControl->oldestXid = InvalidTransactionId;
        oldSerXidControl->newestXid = InvalidTransactionId;
    } else if (RecoveryInProgress()) {
        /* Prepared transactions come back in any order: the oldest of them counts. */
        if (!TransactionIdIsValid(oldSerXidControl->oldestXid) ||
            TransactionIdPrecedes(xid, oldSerXidControl->oldestXid))
            oldSerXidControl->oldestXid = xid;
    } else {
        oldSerXidControl->oldestXid = xid;
    }
    LWLockRelease(SerialHistoryLock);
}

void CheckPointPredicate()
{
    LWLockAcquire(SerialHistoryLock, LWM_EXCLUSIVE);
    if (oldSerXidControl->newestPage < 0) {
        LWLockRelease(SerialHistoryLock);
        return;
    }
    int cutoffPage;
    if (TransactionIdIsValid(oldSerXidControl->oldestXid)) {
        cutoffPage = OldSerXidPage(oldSerXidControl->oldestXid);
    } else {
        // Nothing is needed any more, but truncation wants a page to stop at, so the newest one is
        // kept for now. With newestPage at -1 further checkpoints return early and the next
        // OldSerXidAdd starts afresh.
        cutoffPage = oldSerXidControl->newestPage;
        oldSerXidControl->newestPage = -1;
    }
    LWLockRelease(SerialHistoryLock);

    SimpleLruTruncate(OldSerXidSlruCtl, cutoffPage);
    SimpleLruFlush(OldSerXidSlruCtl, true);
}

// Frees one record so that GetSerializableTransactionSnapshotInt can try CreatePredXact again. An
// empty list is no error; the caller simply retries.
void SummarizeOldestCommittedSxact()
{
    LWLockAcquire(SerializableFinishedLock, LWM_EXCLUSIVE);
    auto *oldest = static_cast<SsiTransaction *>(SHMQueueNext(
        FinishedSerializableTransactions, FinishedSerializableTransactions, offsetof(SsiTransaction, finishedEntry)));
    if (oldest == nullptr) {
        LWLockRelease(SerializableFinishedLock);
        return;
    }
    SHMQueueDelete(&oldest->finishedEntry);
    // Later readers look up the xid of a writer, so a transaction with no xid or a read-only one
    // needs no entry. The entry is made before the record is released, because its values are read
    // from that record.
    if (TransactionIdIsValid(oldest->topLevelXid) && !SxactHas(oldest, SSI_READ_ONLY))
        OldSerXidAdd(oldest->topLevelXid,
                     SxactHas(oldest, SSI_OUT_TO_COMMITTED) ? oldest->snapshotOrConflictSeq : InvalidSsiSeqNo);
    ReleaseOneSerializableXact(oldest, false, true);
    LWLockRelease(SerializableFinishedLock);
}
