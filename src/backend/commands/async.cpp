/*
 * LISTEN, UNLISTEN and NOTIFY.
 *
 * Committed notifications go into one shared circular queue of 8 kB pages
 * kept by a shared-page cache over the files of qx_notify. Committing
 * transactions append at the head under the notify lock, so entries lie in
 * commit order; each listening backend reads from its own position and the
 * tail follows the slowest of them, so that old segment files can go.
 * Entries name their transaction, and a reader delivers an entry only once
 * that transaction is known to have committed.
 */
#include "corvex.h"

#include "commands/async.h"

#include "access/slru.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "funcapi.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "libzq/zqformat.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/list.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/lmgr.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/shmem.h"
#include "storage/sinval.h"
#include "tcop/dest.h"
#include "tcop/utility.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

#include <sys/stat.h>

#include <csignal>
#include <cstring>

extern bool Trace_notify;

int asyncQueueMaxPage = 0x1FFFFF;

namespace {

constexpr int QUEUE_PAGESIZE = BLCKSZ;
constexpr int NUM_ASYNC_BUFFERS = 8;
constexpr int32 InvalidPid = -1;

struct QueuePosition {
    int32 page;
    int32 offset;
};

bool operator==(QueuePosition a, QueuePosition b)
{
    return a.page == b.page && a.offset == b.offset;
}

struct QueueBackendStatus {
    int32 pid;
    QueuePosition pos;
};

struct AsyncQueueControl {
    QueuePosition head;
    QueuePosition tail;
    TimestampMicros lastQueueFillWarn;
    /* Indexed by backend id 1 .. MaxBackends; slot 0 is unused. */
    QueueBackendStatus backend[1];
};

struct AsyncQueueEntry {
    int32 length; /* header included, a multiple of 4 */
    Oid dboid;    /* 0 in a padding entry */
    TransactionId xid;
    int32 srcPid;
    char data[NAMEDATALEN + NOTIFY_PAYLOAD_MAX_LENGTH];
};

constexpr int QUEUEALIGN(int len)
{
    return (len + 3) & ~3;
}

constexpr int AsyncQueueEntryEmptySize = QUEUEALIGN((int) offsetof(AsyncQueueEntry, data) + 2);

static_assert(offsetof(AsyncQueueEntry, data) == 16, "the entry header is four 32-bit words");
static_assert(sizeof(AsyncQueueEntry) <= QUEUE_PAGESIZE, "an entry must fit on an empty page");

enum ListenActionKind { LISTEN_LISTEN = 0, LISTEN_UNLISTEN = 1, LISTEN_UNLISTEN_ALL = 2 };

struct ListenAction {
    ListenActionKind action;
    char channel[1]; /* empty for unlisten all */
};

struct Notification {
    char *channel;
    char *payload; /* "" when none was given */
};

AsyncQueueControl *asyncQueueControl = nullptr;
SlruCache AsyncCtlData;
SlruCache *const AsyncCtl = &AsyncCtlData;

/* Session state: the channels listened on, in TopMemoryContext. */
List *listenChannels = NIL;
/*
 * The innermost lists of the transaction, made at nest level pendingLevel,
 * and below them the saved lists of the enclosing levels that have some,
 * innermost first. A level starts lists of its own only when it queues
 * something, so a subtransaction that queues nothing costs nothing here.
 */
List *pendingActions = NIL;
List *pendingNotifies = NIL;
int pendingLevel = 0;

struct SavedPending {
    int level;
    List *actions;
    List *notifies;
};
List *upperPending = NIL;

bool unlistenExitRegistered = false;
bool backendHasSentNotifications = false;
bool backendHasExecutedInitialListen = false;

volatile sig_atomic_t notifyInterruptEnabled = 0;
volatile sig_atomic_t notifyInterruptOccurred = 0;

QueuePosition &QUEUE_HEAD()
{
    return asyncQueueControl->head;
}

QueuePosition &QUEUE_TAIL()
{
    return asyncQueueControl->tail;
}

QueueBackendStatus &QUEUE_BACKEND(int i)
{
    return asyncQueueControl->backend[i];
}

int queue_total_pages()
{
    return asyncQueueMaxPage + 1;
}

/* Is page p before page q on the page circle (half the circle decides)? */
bool asyncQueuePagePrecedes(int p, int q)
{
    int total = queue_total_pages();
    int half = total / 2;
    int diff = p - q;
    if (diff >= half)
        diff -= total;
    else if (diff < -half)
        diff += total;
    return diff < 0;
}

QueuePosition QUEUE_POS_MIN(QueuePosition a, QueuePosition b)
{
    if (asyncQueuePagePrecedes(a.page, b.page))
        return a;
    if (a.page != b.page)
        return b;
    return a.offset < b.offset ? a : b;
}

/* Moves over an entry of length bytes; true when that reached a new page. */
bool asyncQueueAdvance(QueuePosition *position, int entryLength)
{
    int offset = position->offset + entryLength;
    if (offset + AsyncQueueEntryEmptySize > QUEUE_PAGESIZE) {
        position->page = position->page >= asyncQueueMaxPage ? 0 : position->page + 1;
        position->offset = 0;
        return true;
    }
    position->offset = offset;
    return false;
}

int segment_first_page(int page)
{
    return page - page % SLRU_PAGES_PER_SEGMENT;
}

bool asyncQueueIsFull()
{
    int nexthead = QUEUE_HEAD().page >= asyncQueueMaxPage ? 0 : QUEUE_HEAD().page + 1;
    return asyncQueuePagePrecedes(nexthead, segment_first_page(QUEUE_TAIL().page));
}

void asyncQueueNotificationToEntry(const Notification *n, AsyncQueueEntry *qe)
{
    size_t channellen = strlen(n->channel);
    size_t payloadlen = strlen(n->payload);
    Assert(channellen < NAMEDATALEN && payloadlen < NOTIFY_PAYLOAD_MAX_LENGTH);
    int entryLength = QUEUEALIGN((int) (offsetof(AsyncQueueEntry, data) + channellen + 1 + payloadlen + 1));
    qe->length = entryLength;
    qe->dboid = MyDatabaseId;
    qe->xid = GetCurrentTransactionId();
    qe->srcPid = MyProcPid;
    memcpy(qe->data, n->channel, channellen + 1);
    memcpy(qe->data + channellen + 1, n->payload, payloadlen + 1);
}

/*
 * Writes notifications from nextNotify on into the head page, under the
 * queue lock; fills at most one page and returns what is left.
 */
ListItem *asyncQueueAddEntries(ListItem *nextNotify)
{
    QueuePosition queue_head = QUEUE_HEAD();
    AsyncQueueEntry qe;

    LWLockAcquire(NotifyBufferLock, LWM_EXCLUSIVE);
    int slotno = SimpleLruReadPage(AsyncCtl, queue_head.page, true, InvalidTransactionId);
    AsyncCtl->state->slotDirty[slotno] = true;

    while (nextNotify != nullptr) {
        auto *n = static_cast<Notification *>(lfirst(nextNotify));
        asyncQueueNotificationToEntry(n, &qe);
        int offset = queue_head.offset;
        int copyLength = qe.length;
        if (offset + qe.length <= QUEUE_PAGESIZE) {
            nextNotify = lnext(nextNotify);
        } else {
            /* Pad the page out; the notification goes on the next one. */
            qe.length = QUEUE_PAGESIZE - offset;
            qe.dboid = InvalidOid;
            qe.data[0] = '\0';
            qe.data[1] = '\0';
            copyLength = AsyncQueueEntryEmptySize;
        }
        memcpy(AsyncCtl->state->slotPages[slotno] + offset, &qe, (size_t) copyLength);
        if (asyncQueueAdvance(&queue_head, qe.length)) {
            /* The head page always exists in the cache. */
            (void) SimpleLruZeroPage(AsyncCtl, queue_head.page);
            break;
        }
    }
    QUEUE_HEAD() = queue_head;
    LWLockRelease(NotifyBufferLock);
    return nextNotify;
}

/* Under the queue lock: warns when the queue is half full or more, at most every 5 s. */
void asyncQueueFillWarning()
{
    int occupied = QUEUE_HEAD().page - QUEUE_TAIL().page;
    if (occupied < 0)
        occupied += queue_total_pages();
    if (occupied == 0)
        return;
    double fillDegree = (double) occupied / (double) (queue_total_pages() / 2);
    if (fillDegree < 0.5)
        return;

    TimestampMicros t = GetCurrentTimestamp();
    if (!TimestampDifferenceExceeds(asyncQueueControl->lastQueueFillWarn, t, 5000))
        return;

    QueuePosition min = QUEUE_HEAD();
    int32 minPid = InvalidPid;
    for (int i = 1; i <= MaxBackends; i++) {
        if (QUEUE_BACKEND(i).pid != InvalidPid) {
            min = QUEUE_POS_MIN(min, QUEUE_BACKEND(i).pos);
            if (min == QUEUE_BACKEND(i).pos)
                minPid = QUEUE_BACKEND(i).pid;
        }
    }
    ereport(WARNING,
            (errmsg("NOTIFY queue is %.0f%% full", fillDegree * 100),
             (minPid != InvalidPid
                  ? errdetail("The server process with PID %d is among those with the oldest transactions.", minPid)
                  : 0),
             (minPid != InvalidPid
                  ? errhint("The NOTIFY queue cannot be emptied until that process ends its current transaction.")
                  : 0)));
    asyncQueueControl->lastQueueFillWarn = t;
}

void asyncQueueAdvanceTail()
{
    LWLockAcquire(NotifyQueueLock, LWM_EXCLUSIVE);
    QueuePosition min = QUEUE_HEAD();
    for (int i = 1; i <= MaxBackends; i++)
        if (QUEUE_BACKEND(i).pid != InvalidPid)
            min = QUEUE_POS_MIN(min, QUEUE_BACKEND(i).pos);
    int oldtailpage = QUEUE_TAIL().page;
    QUEUE_TAIL() = min;
    LWLockRelease(NotifyQueueLock);

    /* Only whole segments go; the cache takes its own lock. */
    if (asyncQueuePagePrecedes(oldtailpage, segment_first_page(min.page)))
        SimpleLruTruncate(AsyncCtl, min.page);
}

void asyncQueueUnregister()
{
    Assert(listenChannels == NIL);
    LWLockAcquire(NotifyQueueLock, LWM_SHARED);
    bool advanceTail = QUEUE_BACKEND(MyBackendId).pid == MyProcPid && QUEUE_BACKEND(MyBackendId).pos == QUEUE_TAIL();
    QUEUE_BACKEND(MyBackendId).pid = InvalidPid;
    LWLockRelease(NotifyQueueLock);
    if (advanceTail)
        asyncQueueAdvanceTail();
}

bool IsListeningOn(const char *channel)
{
    ListItem *cell;
    foreach (cell, listenChannels)
        if (strcmp(static_cast<const char *>(lfirst(cell)), channel) == 0)
            return true;
    return false;
}

void NotifyMyFrontEnd(const char *channel, const char *payload, int32 srcPid)
{
    if (whereToSendOutput == DestRemote) {
        StringInfoData buf;
        zq_beginmessage(&buf, 'A');
        zq_sendint(&buf, srcPid, sizeof(int32));
        zq_sendstring(&buf, channel);
        if (QX_PROTOCOL_MAJOR(FrontendProtocol) >= 3)
            zq_sendstring(&buf, payload);
        zq_endmessage(&buf);
        /* Queued only: the caller flushes. */
    } else {
        elog(INFO, "NOTIFY for \"%s\" payload \"%s\"", channel, payload);
    }
}

/*
 * Handles the entries of one page from *current up to stop; true when the
 * reader is done for now (stop reached or an uncommitted entry met).
 */
bool asyncQueueProcessPageEntries(QueuePosition *current, QueuePosition stop, const char *page_buffer)
{
    bool reachedStop = false;
    bool reachedEndOfPage;
    do {
        QueuePosition thisentry = *current;
        if (thisentry == stop) {
            reachedStop = true;
            break;
        }
        const auto *qe = reinterpret_cast<const AsyncQueueEntry *>(page_buffer + thisentry.offset);
        /* Past the entry first, so that an error while handling it leaves it behind. */
        reachedEndOfPage = asyncQueueAdvance(current, qe->length);

        if (qe->dboid == MyDatabaseId) {
            /* In progress is asked first: a commit between the two questions must not look like an abort. */
            if (TransactionIdIsInProgress(qe->xid)) {
                *current = thisentry;
                reachedStop = true;
                break;
            }
            if (TransactionIdDidCommit(qe->xid)) {
                const char *channel = qe->data;
                if (IsListeningOn(channel)) {
                    const char *payload = qe->data + strlen(channel) + 1;
                    NotifyMyFrontEnd(channel, payload, qe->srcPid);
                }
            }
        }
        if (*current == stop) {
            reachedStop = true;
            break;
        }
    } while (!reachedEndOfPage);
    return reachedStop;
}

void store_own_position(QueuePosition pos, QueuePosition oldpos)
{
    LWLockAcquire(NotifyQueueLock, LWM_SHARED);
    QUEUE_BACKEND(MyBackendId).pos = pos;
    bool advanceTail = oldpos == QUEUE_TAIL();
    LWLockRelease(NotifyQueueLock);
    if (advanceTail)
        asyncQueueAdvanceTail();
}

void asyncQueueReadAllNotifications()
{
    LWLockAcquire(NotifyQueueLock, LWM_SHARED);
    Assert(MyProcPid == QUEUE_BACKEND(MyBackendId).pid);
    QueuePosition pos = QUEUE_BACKEND(MyBackendId).pos;
    QueuePosition oldpos = pos;
    QueuePosition head = QUEUE_HEAD();
    LWLockRelease(NotifyQueueLock);
    if (pos == head)
        return;

    /* Only the part to be read is copied, so the cache lock is held briefly. */
    alignas(AsyncQueueEntry) static char page_buffer[QUEUE_PAGESIZE];

    QX_TRY();
    {
        bool reachedStop;
        do {
            int curoffset = pos.offset;
            int slotno = SimpleLruReadPage_ReadOnly(AsyncCtl, pos.page, InvalidTransactionId);
            int copysize;
            if (pos.page == head.page) {
                copysize = head.offset - curoffset;
                if (copysize < 0)
                    copysize = 0;
            } else {
                copysize = QUEUE_PAGESIZE - curoffset;
            }
            memcpy(page_buffer + curoffset, AsyncCtl->state->slotPages[slotno] + curoffset, (size_t) copysize);
            LWLockRelease(NotifyBufferLock);
            reachedStop = asyncQueueProcessPageEntries(&pos, head, page_buffer);
        } while (!reachedStop);
    }
    QX_CATCH();
    {
        /* What was passed stays passed: the failing entry is not delivered again. */
        store_own_position(pos, oldpos);
        QX_RE_THROW();
    }
    QX_END_TRY();
    store_own_position(pos, oldpos);
}

/* Signals every other listener that has something left to read; whether any was signalled. */
bool SignalBackends()
{
    auto *pids = static_cast<int32 *>(palloc(sizeof(int32) * (size_t) MaxBackends));
    auto *ids = static_cast<int *>(palloc(sizeof(int) * (size_t) MaxBackends));
    int count = 0;

    LWLockAcquire(NotifyQueueLock, LWM_EXCLUSIVE);
    for (int i = 1; i <= MaxBackends; i++) {
        int32 pid = QUEUE_BACKEND(i).pid;
        if (pid != InvalidPid && pid != MyProcPid && !(QUEUE_BACKEND(i).pos == QUEUE_HEAD())) {
            pids[count] = pid;
            ids[count] = i;
            count++;
        }
    }
    LWLockRelease(NotifyQueueLock);

    bool signalled = false;
    for (int i = 0; i < count; i++) {
        if (SendProcSignal(pids[i], PSC_NOTIFY, ids[i]) < 0)
            elog(DEBUG3, "could not signal backend with PID %d: %m", pids[i]);
        else
            signalled = true;
    }
    pfree(pids);
    pfree(ids);
    return signalled;
}

void Async_UnlistenOnExit(int, Datum)
{
    listenChannels = NIL;
    asyncQueueUnregister();
}

void Exec_ListenPreCommit()
{
    if (listenChannels != NIL || backendHasExecutedInitialListen)
        return;
    if (Trace_notify)
        elog(DEBUG1, "Exec_ListenPreCommit(%d)", MyProcPid);
    backendHasExecutedInitialListen = true;
    if (!unlistenExitRegistered) {
        on_shmem_exit(Async_UnlistenOnExit, 0);
        unlistenExitRegistered = true;
    }
    LWLockAcquire(NotifyQueueLock, LWM_SHARED);
    QUEUE_BACKEND(MyBackendId).pos = QUEUE_TAIL();
    QUEUE_BACKEND(MyBackendId).pid = MyProcPid;
    LWLockRelease(NotifyQueueLock);
    /*
     * The new channel is not in listenChannels yet, so this delivers
     * nothing: it moves past what is already committed and stops at the
     * first entry of a transaction still running.
     */
    asyncQueueReadAllNotifications();
}

void Exec_ListenCommit(const char *channel)
{
    if (IsListeningOn(channel))
        return;
    MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
    listenChannels = lappend(listenChannels, pstrdup(channel));
    MemoryContextSwitchTo(old);
}

void Exec_UnlistenCommit(const char *channel)
{
    if (Trace_notify)
        elog(DEBUG1, "Exec_UnlistenCommit(%s,%d)", channel, MyProcPid);
    ListItem *prev = nullptr;
    ListItem *cell;
    foreach (cell, listenChannels) {
        char *lchan = static_cast<char *>(lfirst(cell));
        if (strcmp(lchan, channel) == 0) {
            listenChannels = list_delete_cell(listenChannels, cell, prev);
            pfree(lchan);
            break;
        }
        prev = cell;
    }
    if (listenChannels == NIL)
        asyncQueueUnregister();
}

void Exec_UnlistenAllCommit()
{
    if (Trace_notify)
        elog(DEBUG1, "Exec_UnlistenAllCommit(%d)", MyProcPid);
    list_free_deep(listenChannels);
    listenChannels = NIL;
    asyncQueueUnregister();
}

/* Makes the current level's lists the innermost, saving an enclosing level's first. */
void claim_pending_lists()
{
    int level = GetCurrentTransactionNestLevel();
    if (pendingActions != NIL || pendingNotifies != NIL) {
        if (pendingLevel == level)
            return;
        auto *saved = static_cast<SavedPending *>(MemoryContextAlloc(TopTransactionContext, sizeof(SavedPending)));
        *saved = {pendingLevel, pendingActions, pendingNotifies};
        MemoryContext old = MemoryContextSwitchTo(TopTransactionContext);
        upperPending = lcons(saved, upperPending);
        MemoryContextSwitchTo(old);
        pendingActions = NIL;
        pendingNotifies = NIL;
    }
    pendingLevel = level;
}

/* Puts the innermost saved lists back as the current ones. */
void restore_saved_pending()
{
    auto *saved = static_cast<SavedPending *>(linitial(upperPending));
    upperPending = list_delete_first(upperPending);
    pendingLevel = saved->level;
    pendingActions = saved->actions;
    pendingNotifies = saved->notifies;
    pfree(saved);
}

bool any_pending_actions()
{
    if (pendingActions != NIL)
        return true;
    ListItem *cell;
    foreach (cell, upperPending)
        if (static_cast<SavedPending *>(lfirst(cell))->actions != NIL)
            return true;
    return false;
}

void queue_listen(ListenActionKind action, const char *channel)
{
    claim_pending_lists();
    MemoryContext old = MemoryContextSwitchTo(CurTransactionContext);
    size_t len = strlen(channel);
    auto *actrec = static_cast<ListenAction *>(palloc(offsetof(ListenAction, channel) + len + 1));
    actrec->action = action;
    memcpy(actrec->channel, channel, len + 1);
    pendingActions = lappend(pendingActions, actrec);
    MemoryContextSwitchTo(old);
}

bool notification_matches(const Notification *n, const char *channel, const char *payload)
{
    return strcmp(n->channel, channel) == 0 && strcmp(n->payload, payload) == 0;
}

bool notification_in(List *list, const char *channel, const char *payload)
{
    if (list == NIL)
        return false;
    /* The common repeat of the last one is caught at constant cost. */
    if (notification_matches(static_cast<Notification *>(llast(list)), channel, payload))
        return true;
    ListItem *cell;
    foreach (cell, list)
        if (notification_matches(static_cast<Notification *>(lfirst(cell)), channel, payload))
            return true;
    return false;
}

bool AsyncExistsPendingNotify(const char *channel, const char *payload)
{
    return notification_in(pendingNotifies, channel, payload == nullptr ? "" : payload);
}

void ClearPendingActionsAndNotifies()
{
    /* Their memory goes with the transaction's contexts. */
    pendingActions = NIL;
    pendingNotifies = NIL;
    upperPending = NIL;
    pendingLevel = 0;
}

void ProcessIncomingNotify()
{
    notifyInterruptOccurred = 0;
    if (listenChannels == NIL)
        return;
    if (Trace_notify)
        elog(DEBUG1, "ProcessIncomingNotify");
    bool catchup_enabled = DisableCatchupInterrupt();
    set_ps_display("notify interrupt", false);

    StartTransactionCommand();
    asyncQueueReadAllNotifications();
    CommitTransactionCommand();

    zq_flush();
    set_ps_display("idle", false);
    if (Trace_notify)
        elog(DEBUG1, "ProcessIncomingNotify: done");
    if (catchup_enabled)
        EnableCatchupInterrupt();
}

bool queue_page_precedes(int a, int b)
{
    return asyncQueuePagePrecedes(a, b);
}

} // namespace

Size AsyncShmemSize()
{
    Size size = mul_size((Size) MaxBackends + 1, sizeof(QueueBackendStatus));
    size = add_size(size, offsetof(AsyncQueueControl, backend));
    size = add_size(MAXALIGN(size), SimpleLruShmemSize(NUM_ASYNC_BUFFERS, 0));
    return size;
}

void AsyncShmemInit()
{
    Size size = mul_size((Size) MaxBackends + 1, sizeof(QueueBackendStatus));
    size = add_size(size, offsetof(AsyncQueueControl, backend));
    bool found = false;
    asyncQueueControl = static_cast<AsyncQueueControl *>(ShmemInitStruct("Async Queue Control", size, &found));
    if (!found) {
        asyncQueueControl->head = {0, 0};
        asyncQueueControl->tail = {0, 0};
        asyncQueueControl->lastQueueFillWarn = 0;
        for (int i = 0; i <= MaxBackends; i++) {
            asyncQueueControl->backend[i].pid = InvalidPid;
            asyncQueueControl->backend[i].pos = {0, 0};
        }
    }

    SimpleLruInit(AsyncCtl, "Async Ctl", NUM_ASYNC_BUFFERS, 0, NotifyBufferLock, "qx_notify");
    AsyncCtl->pageOlder = queue_page_precedes;
    /* Nothing of the queue is needed after a restart. */
    AsyncCtl->syncOnWrite = false;

    if (!found) {
        /*
         * Nothing of an earlier run is valid. A data directory without the
         * queue's directory (made by hand, not by mkcluster) only gets the
         * head page in memory; writing pages out would fail later.
         */
        struct stat st;
        bool have_dir = stat(AsyncCtl->directory, &st) == 0 && S_ISDIR(st.st_mode);
        if (have_dir)
            (void) SlruScanDirectory(AsyncCtl, SlruScanDirCbDeleteAll, nullptr);
        LWLockAcquire(NotifyBufferLock, LWM_EXCLUSIVE);
        int slotno = SimpleLruZeroPage(AsyncCtl, 0);
        if (have_dir)
            SimpleLruWritePage(AsyncCtl, slotno);
        LWLockRelease(NotifyBufferLock);
    }
}

void Async_Notify(const char *channel, const char *payload)
{
    if (Trace_notify)
        elog(DEBUG1, "Async_Notify(%s)", channel != nullptr ? channel : "");
    if (channel == nullptr || channel[0] == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("channel name cannot be empty")));
    if (strlen(channel) >= NAMEDATALEN)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("channel name too long")));
    if (payload != nullptr && strlen(payload) >= NOTIFY_PAYLOAD_MAX_LENGTH)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("payload string too long")));

    if (AsyncExistsPendingNotify(channel, payload))
        return;

    claim_pending_lists();
    MemoryContext old = MemoryContextSwitchTo(CurTransactionContext);
    auto *n = static_cast<Notification *>(palloc(sizeof(Notification)));
    n->channel = pstrdup(channel);
    n->payload = pstrdup(payload != nullptr ? payload : "");
    pendingNotifies = lappend(pendingNotifies, n);
    MemoryContextSwitchTo(old);
}

void Async_Listen(const char *channel)
{
    if (Trace_notify)
        elog(DEBUG1, "Async_Listen(%s,%d)", channel, MyProcPid);
    queue_listen(LISTEN_LISTEN, channel);
}

void Async_Unlisten(const char *channel)
{
    if (Trace_notify)
        elog(DEBUG1, "Async_Unlisten(%s,%d)", channel, MyProcPid);
    /* A backend that never listened cannot be listening now. */
    if (!unlistenExitRegistered && !any_pending_actions())
        return;
    queue_listen(LISTEN_UNLISTEN, channel);
}

void Async_UnlistenAll()
{
    if (Trace_notify)
        elog(DEBUG1, "Async_UnlistenAll(%d)", MyProcPid);
    if (!unlistenExitRegistered && !any_pending_actions())
        return;
    queue_listen(LISTEN_UNLISTEN_ALL, "");
}

Datum qx_listening_channels(QX_FUNCTION_ARGS)
{
    MultiCallState *funcctx;
    if (fcinfo->function->extra == nullptr) {
        funcctx = init_MultiFuncCall(fcinfo);
    }
    funcctx = per_MultiFuncCall(fcinfo);
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);
    if ((int) funcctx->call_count < list_length(listenChannels)) {
        auto *channel = static_cast<const char *>(list_nth(listenChannels, (int) funcctx->call_count));
        funcctx->call_count++;
        rsi->isDone = ExprMultipleResult;
        QX_RETURN_POINTER(cstring_to_text(channel));
    }
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    QX_RETURN_NULL();
}

Datum qx_notify(QX_FUNCTION_ARGS)
{
    const char *channel = QX_ARGISNULL(0) ? "" : text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(0)));
    const char *payload = QX_ARGISNULL(1) ? "" : text_to_cstring(DatumGetTextPP(QX_GETARG_DATUM(1)));
    /* The same refusal as the NOTIFY command. */
    PreventCommandDuringRecovery("NOTIFY");
    Async_Notify(channel, payload);
    QX_RETURN_VOID();
}

void AtPrepare_Notify()
{
    if (pendingActions != NIL || pendingNotifies != NIL)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot PREPARE a transaction that has executed LISTEN, UNLISTEN, or NOTIFY")));
}

void PreCommit_Notify()
{
    if (pendingActions == NIL && pendingNotifies == NIL)
        return;
    if (Trace_notify)
        elog(DEBUG1, "PreCommit_Notify");

    ListItem *cell;
    foreach (cell, pendingActions) {
        auto *actrec = static_cast<ListenAction *>(lfirst(cell));
        if (actrec->action == LISTEN_LISTEN)
            Exec_ListenPreCommit();
    }

    if (pendingNotifies != NIL) {
        (void) GetCurrentTransactionId();
        /* Held to the end: notifying transactions write and commit one at a time, in commit order. */
        LockSharedObject(DatabaseRelationId, InvalidOid, 0, AccessExclusiveLock);
        backendHasSentNotifications = true;

        ListItem *nextNotify = list_head(pendingNotifies);
        while (nextNotify != nullptr) {
            LWLockAcquire(NotifyQueueLock, LWM_EXCLUSIVE);
            asyncQueueFillWarning();
            if (asyncQueueIsFull())
                ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                                errmsg("too many notifications in the NOTIFY queue")));
            nextNotify = asyncQueueAddEntries(nextNotify);
            LWLockRelease(NotifyQueueLock);
        }
    }
}

void AtCommit_Notify()
{
    if (pendingActions == NIL && pendingNotifies == NIL)
        return;
    if (Trace_notify)
        elog(DEBUG1, "AtCommit_Notify");

    ListItem *cell;
    foreach (cell, pendingActions) {
        auto *actrec = static_cast<ListenAction *>(lfirst(cell));
        switch (actrec->action) {
        case LISTEN_LISTEN:
            Exec_ListenCommit(actrec->channel);
            break;
        case LISTEN_UNLISTEN:
            Exec_UnlistenCommit(actrec->channel);
            break;
        case LISTEN_UNLISTEN_ALL:
            Exec_UnlistenAllCommit();
            break;
        }
    }
    backendHasExecutedInitialListen = false;
    ClearPendingActionsAndNotifies();
}

void AtAbort_Notify()
{
    if (backendHasExecutedInitialListen && listenChannels == NIL)
        asyncQueueUnregister();
    backendHasExecutedInitialListen = false;
    ClearPendingActionsAndNotifies();
}

void AtSubStart_Notify()
{
    /* The level's lists are made when it first queues something. */
}

void AtSubCommit_Notify()
{
    int level = GetCurrentTransactionNestLevel();
    if ((pendingActions == NIL && pendingNotifies == NIL) || pendingLevel != level)
        return;
    if (upperPending == NIL || static_cast<SavedPending *>(linitial(upperPending))->level != level - 1) {
        /* The parent queued nothing: the lists become its own. */
        pendingLevel = level - 1;
        return;
    }

    MemoryContext old = MemoryContextSwitchTo(TopTransactionContext);
    List *childActions = pendingActions, *childNotifies = pendingNotifies;
    restore_saved_pending();
    pendingActions = list_concat(pendingActions, childActions);

    /*
     * Folded into the parent's list: a notification the parent already
     * holds is not appended again, so one transaction sends it once.
     */
    List *parentNotifies = pendingNotifies;
    ListItem *cell;
    foreach (cell, childNotifies) {
        auto *n = static_cast<Notification *>(lfirst(cell));
        if (!notification_in(parentNotifies, n->channel, n->payload))
            parentNotifies = lappend(parentNotifies, n);
    }
    pendingNotifies = parentNotifies;
    MemoryContextSwitchTo(old);
}

void AtSubAbort_Notify()
{
    int level = GetCurrentTransactionNestLevel();
    /* Safe to repeat at one level: afterwards no list of this level or an inner one is left. */
    while ((pendingActions != NIL || pendingNotifies != NIL) && pendingLevel >= level) {
        if (upperPending != NIL) {
            restore_saved_pending();
        } else {
            pendingActions = NIL;
            pendingNotifies = NIL;
        }
    }
}

void ProcessCompletedNotifies()
{
    if (!backendHasSentNotifications)
        return;
    /* Cleared first, so that an error below cannot bring us back here forever. */
    backendHasSentNotifications = false;
    MemoryContext caller_context = CurrentMemoryContext;
    if (Trace_notify)
        elog(DEBUG1, "ProcessCompletedNotifies");

    StartTransactionCommand();
    bool signalled = SignalBackends();
    if (listenChannels != NIL)
        asyncQueueReadAllNotifications();
    else if (!signalled)
        asyncQueueAdvanceTail();
    CommitTransactionCommand();
    MemoryContextSwitchTo(caller_context);
}

void HandleNotifyInterrupt()
{
    if (proc_exit_inprogress)
        return;
    /*
     * Signal context: only note the event and wake the backend. One waiting
     * for client input (interrupt enabled) serves it when its wait returns,
     * by enabling the interrupt again; a busy one at its next enable.
     */
    notifyInterruptOccurred = 1;
    if (notifyInterruptEnabled && MyProc != nullptr)
        SetLatch(&MyProc->wakeLatch);
}

bool DisableNotifyInterrupt()
{
    bool result = notifyInterruptEnabled != 0;
    notifyInterruptEnabled = 0;
    return result;
}

void EnableNotifyInterrupt()
{
    if (IsTransactionOrTransactionBlock())
        return;
    /* Enabled before the test and cleared before processing: no signal is missed, processing never nests. */
    for (;;) {
        notifyInterruptEnabled = 1;
        if (!notifyInterruptOccurred)
            break;
        notifyInterruptEnabled = 0;
        if (notifyInterruptOccurred) {
            if (Trace_notify)
                elog(DEBUG1, "EnableNotifyInterrupt: perform async notify");
            ProcessIncomingNotify();
            if (Trace_notify)
                elog(DEBUG1, "EnableNotifyInterrupt: done");
        }
    }
}
