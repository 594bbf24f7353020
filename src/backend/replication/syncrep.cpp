/*
 * Synchronous replication: a committing backend, once its commit record is
 * flushed locally, waits in one of two queues (the standby's write or its
 * flush) until the WAL sender of the synchronous standby reports that far.
 *
 * The synchronous standby is the streaming one whose application_name comes
 * first in synchronous_standby_names. The queues, the released positions, the
 * standbys-defined flag and the senders' priorities change only under
 * SyncRepQueueLock held exclusively; a waiter is woken through its latch.
 * A wait never undoes the commit: a cancel or a termination only ends it early.
 */
#include "corvex.h"

#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "port/strcase.h"
#include "replication/syncrep.h"
#include "replication/walsender.h"
#include "replication/walsender_private.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/qmsignal.h"
#include "storage/spin.h"
#include "tcop/dest.h"
#include "utils/guc.h"
#include "utils/log_params.h"
#include "utils/ps_status.h"
#include "utils/varlena.h"

#include <string>

extern char *SyncRepStandbyNames;

/* What a committing backend waits for: nothing, the standby's write, or its flush. */
#define SYNC_REP_NO_WAIT -1
#define SYNC_REP_WAIT_WRITE 0
#define SYNC_REP_WAIT_FLUSH 1
int SyncRepWaitMode = SYNC_REP_NO_WAIT;

/* A process slot's wait state. */
#define SYNC_REP_NOT_WAITING 0
#define SYNC_REP_WAITING 1
#define SYNC_REP_WAIT_COMPLETE 2

/* Log the next time this sender becomes the synchronous one. */
static bool announce_next_takeover = true;

static const char *const sync_wait_detail =
    "The transaction has already committed locally, but might not have been replicated to the standby.";

static bool SyncStandbysDefined()
{
    return SyncRepStandbyNames != nullptr && SyncRepStandbyNames[0] != '\0';
}

bool check_synchronous_standby_names(char **newval, void **, GucSource)
{
    return check_identifier_list_syntax(*newval);
}

void assign_synchronous_commit(int newval, void *)
{
    switch (newval) {
        case 2: /* remote_write */
            SyncRepWaitMode = SYNC_REP_WAIT_WRITE;
            break;
        case 3: /* on */
            SyncRepWaitMode = SYNC_REP_WAIT_FLUSH;
            break;
        default:
            SyncRepWaitMode = SYNC_REP_NO_WAIT;
            break;
    }
}

/* ---------------- the queues (SyncRepQueueLock held exclusively) ---------------- */

static void SyncRepQueueInsert(int mode)
{
    ShmQueue *queue = &WalSndCtl->SyncRepQueue[mode];
    auto *proc = (QXPROC *) SHMQueuePrev(queue, queue, offsetof(QXPROC, syncQueueLink));
    /* From the tail: most waiters come in position order, so the place is found at once. */
    while (proc != nullptr) {
        if (XLByteLT(proc->syncWaitPosition, MyProc->syncWaitPosition))
            break;
        proc = (QXPROC *) SHMQueuePrev(queue, &proc->syncQueueLink, offsetof(QXPROC, syncQueueLink));
    }
    if (proc != nullptr)
        SHMQueueInsertAfter(&proc->syncQueueLink, &MyProc->syncQueueLink);
    else
        SHMQueueInsertAfter(queue, &MyProc->syncQueueLink);
}

static int SyncRepWakeQueue(bool all, int mode)
{
    ShmQueue *queue = &WalSndCtl->SyncRepQueue[mode];
    XLogRecPtr released = WalSndCtl->lsn[mode];
    int numprocs = 0;
    auto *proc = (QXPROC *) SHMQueueNext(queue, queue, offsetof(QXPROC, syncQueueLink));
    while (proc != nullptr) {
        if (!all && XLByteLT(released, proc->syncWaitPosition))
            break;
        QXPROC *thisproc = proc;
        proc = (QXPROC *) SHMQueueNext(queue, &proc->syncQueueLink, offsetof(QXPROC, syncQueueLink));
        /* The state is set before the unlink: the waiter reads it without the lock. */
        thisproc->syncWaitState = SYNC_REP_WAIT_COMPLETE;
        SHMQueueDelete(&thisproc->syncQueueLink);
        SetLatch(&thisproc->wakeLatch);
        numprocs++;
    }
    return numprocs;
}

static void SyncRepCancelWait()
{
    LWLockAcquire(SyncRepQueueLock, LWM_EXCLUSIVE);
    if (!SHMQueueIsDetached(&MyProc->syncQueueLink))
        SHMQueueDelete(&MyProc->syncQueueLink);
    MyProc->syncWaitState = SYNC_REP_NOT_WAITING;
    LWLockRelease(SyncRepQueueLock);
}

void SyncRepCleanupAtProcExit()
{
    if (WalSndCtl == nullptr || MyProc == nullptr)
        return;
    if (!SHMQueueIsDetached(&MyProc->syncQueueLink)) {
        LWLockAcquire(SyncRepQueueLock, LWM_EXCLUSIVE);
        if (!SHMQueueIsDetached(&MyProc->syncQueueLink))
            SHMQueueDelete(&MyProc->syncQueueLink);
        LWLockRelease(SyncRepQueueLock);
    }
}

/* ---------------- the committing backend ---------------- */

/*
 * The local transaction whose wait a cancel or terminate request ended.
 * COMMIT and ROLLBACK PREPARED wait for their own record, and then the
 * transaction around them commits and would wait again: the request ends
 * every wait of the transaction, not only the first.
 */
static LocalTransactionId wait_given_up_in = 0; /* 0: none; local transaction ids start at 1 */

bool SyncRepWaitApplies()
{
    return max_wal_senders > 0 && SyncRepWaitMode != SYNC_REP_NO_WAIT && SyncStandbysDefined() &&
           WalSndCtl != nullptr && MyProc != nullptr;
}

void SyncRepWaitForLSN(XLogRecPtr XactCommitLSN)
{
    if (!SyncRepWaitApplies())
        return;
    if (wait_given_up_in != 0 && wait_given_up_in == MyProc->localXid)
        return;
    int mode = SyncRepWaitMode;

    LWLockAcquire(SyncRepQueueLock, LWM_EXCLUSIVE);
    Assert(SHMQueueIsDetached(&MyProc->syncQueueLink));
    if (!WalSndCtl->sync_standbys_defined || XLByteLE(XactCommitLSN, WalSndCtl->lsn[mode])) {
        LWLockRelease(SyncRepQueueLock);
        return;
    }
    MyProc->syncWaitPosition = XactCommitLSN;
    MyProc->syncWaitState = SYNC_REP_WAITING;
    SyncRepQueueInsert(mode);
    LWLockRelease(SyncRepQueueLock);

    std::string old_title;
    if (update_process_title) {
        int len;
        const char *old = get_ps_display(&len);
        old_title.assign(old, (size_t) len);
        char waiting[64];
        snprintf(waiting, sizeof(waiting), " waiting for %X/%X", XactCommitLSN.xlogid, XactCommitLSN.xrecoff);
        set_ps_display((old_title + waiting).c_str(), false);
    }

    for (;;) {
        ResetLatch(&MyProc->wakeLatch);

        /* The releasing sender sets the state under the lock; a "waiting" reading is confirmed under it. */
        int state = ((volatile QXPROC *) MyProc)->syncWaitState;
        if (state == SYNC_REP_WAITING) {
            LWLockAcquire(SyncRepQueueLock, LWM_SHARED);
            state = MyProc->syncWaitState;
            LWLockRelease(SyncRepQueueLock);
        }
        if (state == SYNC_REP_WAIT_COMPLETE)
            break;

        if (ProcDiePending) {
            ereport(WARNING, (errcode(ERRCODE_ADMIN_SHUTDOWN),
                              errmsg("canceling the wait for synchronous replication and terminating connection "
                                     "due to administrator command"),
                              errdetail("%s", sync_wait_detail)));
            /* The client must not take the missing result for a confirmed commit. */
            whereToSendOutput = DestNone;
            SyncRepCancelWait();
            wait_given_up_in = MyProc->localXid;
            break;
        }
        if (QueryCancelPending) {
            QueryCancelPending = false;
            ereport(WARNING, (errmsg("canceling wait for synchronous replication due to user request"),
                              errdetail("%s", sync_wait_detail)));
            SyncRepCancelWait();
            wait_given_up_in = MyProc->localXid;
            break;
        }
        if (!QxmasterIsAlive()) {
            ProcDiePending = true;
            whereToSendOutput = DestNone;
            SyncRepCancelWait();
            wait_given_up_in = MyProc->localXid;
            break;
        }
        WaitLatch(&MyProc->wakeLatch, WAKE_ON_LATCH | WAKE_ON_QXMASTER_DEATH, -1);
    }

    MyProc->syncWaitState = SYNC_REP_NOT_WAITING;
    MyProc->syncWaitPosition = {0, 0};
    if (update_process_title)
        set_ps_display(old_title.c_str(), false);
}

/* ---------------- the WAL sender ---------------- */

int SyncRepGetStandbyPriority()
{
    /* Synchronous cascading is not supported: a cascading sender never releases waiters. */
    if (am_cascading_walsender)
        return 0;
    if (!SyncStandbysDefined())
        return 0;
    char *rawstring = pstrdup(SyncRepStandbyNames);
    List *elemlist;
    if (!SplitIdentifierString(rawstring, ',', &elemlist)) {
        pfree(rawstring);
        list_free(elemlist);
        return 0;
    }
    int priority = 1;
    bool found = false;
    ListItem *l;
    foreach (l, elemlist) {
        const char *standby_name = (const char *) lfirst(l);
        if (qx_strcasecmp(standby_name, application_name) == 0 || strcmp(standby_name, "*") == 0) {
            found = true;
            break;
        }
        priority++;
    }
    pfree(rawstring);
    list_free(elemlist);
    return found ? priority : 0;
}

void SyncRepInitConfig()
{
    int priority = SyncRepGetStandbyPriority();
    if (MyWalSnd->sync_standby_priority != priority) {
        LWLockAcquire(SyncRepQueueLock, LWM_EXCLUSIVE);
        MyWalSnd->sync_standby_priority = priority;
        LWLockRelease(SyncRepQueueLock);
        ereport(DEBUG1, (errmsg("standby \"%s\" now has synchronous standby priority %u", application_name,
                                (unsigned) priority)));
    }
}

void SyncRepReleaseWaiters()
{
    WalSnd *walsnd = MyWalSnd;
    SpinAcquire(&walsnd->mutex);
    XLogRecPtr write = walsnd->write;
    XLogRecPtr flush = walsnd->flush;
    WalSndState state = walsnd->state;
    SpinRelease(&walsnd->mutex);
    if (walsnd->sync_standby_priority == 0 || state != WALSNDSTATE_STREAMING || flush.xrecoff == 0)
        return;

    LWLockAcquire(SyncRepQueueLock, LWM_EXCLUSIVE);
    WalSnd *syncWalSnd = nullptr;
    int priority = 0;
    for (int i = 0; i < max_wal_senders; i++) {
        WalSnd *w = &WalSndCtl->walsnds[i];
        SpinAcquire(&w->mutex);
        bool candidate = w->pid != 0 && w->state == WALSNDSTATE_STREAMING && w->flush.xrecoff != 0;
        SpinRelease(&w->mutex);
        if (!candidate || w->sync_standby_priority == 0)
            continue;
        if (priority == 0 || w->sync_standby_priority < priority) {
            priority = w->sync_standby_priority;
            syncWalSnd = w;
        }
    }
    if (syncWalSnd != walsnd) {
        LWLockRelease(SyncRepQueueLock);
        announce_next_takeover = true;
        return;
    }

    int numwrite = 0, numflush = 0;
    if (XLByteLT(WalSndCtl->lsn[SYNC_REP_WAIT_WRITE], write)) {
        WalSndCtl->lsn[SYNC_REP_WAIT_WRITE] = write;
        numwrite = SyncRepWakeQueue(false, SYNC_REP_WAIT_WRITE);
    }
    if (XLByteLT(WalSndCtl->lsn[SYNC_REP_WAIT_FLUSH], flush)) {
        WalSndCtl->lsn[SYNC_REP_WAIT_FLUSH] = flush;
        numflush = SyncRepWakeQueue(false, SYNC_REP_WAIT_FLUSH);
    }
    LWLockRelease(SyncRepQueueLock);

    elog(DEBUG3, "released %d procs up to write %X/%X, %d procs up to flush %X/%X", numwrite, write.xlogid,
         write.xrecoff, numflush, flush.xlogid, flush.xrecoff);

    if (announce_next_takeover) {
        announce_next_takeover = false;
        ereport(LOG, (errmsg("standby \"%s\" is now the synchronous standby with priority %u", application_name,
                             (unsigned) walsnd->sync_standby_priority)));
    }
}

/* ---------------- the checkpointer ---------------- */

void SyncRepUpdateSyncStandbysDefined()
{
    if (WalSndCtl == nullptr)
        return;
    bool sync_standbys_defined = SyncStandbysDefined();
    if (sync_standbys_defined == WalSndCtl->sync_standbys_defined)
        return;
    LWLockAcquire(SyncRepQueueLock, LWM_EXCLUSIVE);
    /* With the names emptied nobody will confirm the waiters' positions: they all go. */
    if (!sync_standbys_defined)
        for (int i = 0; i < NUM_SYNC_REP_WAIT_MODE; i++)
            SyncRepWakeQueue(true, i);
    WalSndCtl->sync_standbys_defined = sync_standbys_defined;
    LWLockRelease(SyncRepQueueLock);
}
