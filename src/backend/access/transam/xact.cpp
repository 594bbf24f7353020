/*
 * The transaction state machine: the stack of transaction levels, the
 * transaction-block states the client's BEGIN, COMMIT, ROLLBACK and savepoint
 * statements move through, the fixed order in which every subsystem's
 * end-of-transaction work runs, the assignment of transaction ids, and the
 * commit, abort and assignment records with their replay.
 */
#include "corvex.h"

#include "access/xact.h"

#include "access/clog.h"
#include "access/commitwait.h"
#include "access/hash.h"
#include "access/multixact.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogutils.h"
#include "access/rmgr.h"
#include "catalog/namespace.h"
#include "catalog/storage.h"
#include "commands/async.h"
#include "commands/dbcommands.h"
#include "commands/tablecmds.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "libzq/be-fsstubs.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "port/sysutil.h"
#include "qxmaster/qxstat.h"
#include "replication/syncrep.h"
#include "replication/walsender.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "storage/standby.h"
#include "utils/catcache.h"
#include "utils/combocid.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/resowner.h"
#include "utils/scope_restore.h"
#include "utils/snapmgr.h"

#include <cstring>
#include <string>

// Drives a process's transaction through a linked stack of levels, with the static top level at
// the bottom and CurrentTransactionState at the innermost one. Control statements set block
// states, and a savepoint pushes a pending level; CommitTransactionCommand or
// AbortCurrentTransaction later reads the state and does the starting, committing, aborting or
// cleaning up. Each level also has a phase, which moves from starting to running and then to
// committing, preparing or aborting. Ending a level runs the subsystems' calls in a fixed sequence
// around the WAL record, the proc array change and the lock release. Replay reads the same records
// back.
bool MyXactAccessedTempRel = false;
// Test recorder, null by default. It is given a step's name just before the step, and also when
// the call itself is then left out: "AcceptInvalidationMessages" is announced even when the
// process has no slot.
void (*XactStepHook)(const char *step) = nullptr;
// When false, PushTransaction marks a new level as having touched every subsystem, the release
// phases of subtransaction owners run without asking whether they are empty, and nothing is parked
// for the next child. The conditional steps then run unconditionally.
bool xact_level_shortcuts = true;
// When true, both CommitVisibleBeforeFlush and PreparedCommitVisibleBeforeFlush answer false, so a
// commit that must be durable is flushed before it is marked committed.
bool XactCommitFlushFirst = false;

/*
 * Process-wide state. Not static: the unit tests reach the counters to
 * test their limits without running billions of commands.
 */
XactLevel TopTransactionStateData = {};
// Points at the static top level between transactions and is not null, since PopTransaction
// refuses to leave a level without an enclosing one. The status queries rely on that and read it
// unchecked.
XactLevel *CurrentTransactionState = &TopTransactionStateData;
// Restarts at TopSubTransactionId with each transaction and goes up by one per pushed level. It
// does not go down when a level ends, so two levels of one transaction do not share an id, even
// after the first has gone.
SubTransactionId currentSubTransactionId = 0;
CommandId currentCommandId = 0;
// Set when GetCurrentCommandId(true) hands the id out for use. While it is false,
// CommandCounterIncrement leaves the counter where it is, so commands that did not use their id
// consume none.
bool currentCommandIdUsed = false;

namespace
{

// Copied from stmtStartTimestamp by StartTransaction, so the transaction starts at the time of its
// first statement. SetCurrentStatementStartTimestamp therefore has to run before the transaction
// is started.
TimestampMicros xactStartTimestamp = 0;
TimestampMicros stmtStartTimestamp = 0;
// Zero until a commit record or a top-level abort record is built. While it is zero,
// GetCurrentTransactionStopTimestamp reads the clock instead.
TimestampMicros xactStopTimestamp = 0;
// Carries the identifier from PrepareTransactionBlock to PrepareTransaction, which passes it on
// and clears the pointer. The string lies in TopTransactionContext and goes with the transaction,
// so it is not freed separately.
char *prepareGID = nullptr;
// Lasts for one transaction. It makes the commit flush whatever synchronous_commit says, puts
// XACT_FLAG_FORCE_SYNC into the record so that replay flushes too, and rules out becoming visible
// before the flush.
bool forceSyncCommit = false;
// Made at the first transaction start and from then on reset by cleanup, not deleted. It gives
// abort processing a place to allocate that does not depend on the failed transaction's own
// contexts.
MemoryContext TransactionAbortContext = nullptr;

/*
 * An emptied subtransaction context, detached from the tree and kept for
 * the next subtransaction: a block with handlers in a loop starts one each
 * time round, and making and deleting a context costs more than the rest of
 * the level's set-up.
 */
MemoryContext spareSubTransactionContext = nullptr;

/*
 * The same for the level's other two records: an ended level's record
 * (in TopTransactionContext, so it goes with the transaction), and an
 * ended level's resource owner that held nothing at the end, unlinked from
 * the tree with its emptied arrays kept.
 */
XactLevel *spareLevel = nullptr;
ResourceOwner spareSubTransactionOwner = nullptr;

/*
 * Closer still: the last ended child's emptied context and owner, left
 * linked under the enclosing level's, by the enclosing level's depth. The
 * next child there takes them as they are. Given back to the spares above
 * before the enclosing level's own release phases (which would see the
 * owner as a child) and end. Deeper levels use the spares only.
 */
struct ParkedChild {
    // Either pointer may be null on its own. A level that committed with allocations left in its
    // context parks its owner but not its context.
    MemoryContext context;
    ResourceOwner owner;
};
// Keeps the depth within both the array and the 32 bits of the mask. Depths start at 1, so slot 0
// is unused. A child at depth 17 can still be parked, under depth 16; a child of the level at
// depth 17 goes to the spares.
constexpr int32 ParkedDepths = 16;
ParkedChild parkedChildren[ParkedDepths + 1];
/* Bit d set while something is parked under depth d. */
uint32 parkedDepthsMask = 0;

// Null means that the level is too deep to have a parking slot, and the callers then fall back to
// the spares.
inline ParkedChild *ParkedUnder(XactLevel *p)
{
    return p->depth <= ParkedDepths ? &parkedChildren[p->depth] : nullptr;
}

/* The local transaction id of the running transaction, and what GetStableLatestTransactionId saw. */
LocalTransactionId currentLocalXid = 0;
// Tells for which transaction stableXid was worked out. A new transaction has another
// currentLocalXid, which makes the cached value stale without a reset at transaction end.
LocalTransactionId stableForLocalXid = 0;
TransactionId stableXid = InvalidTransactionId;

/* Subtransaction xids not yet written in an assignment record. */
TransactionId unreportedXids[XACT_UNREPORTED_XIDS];
// Below XACT_UNREPORTED_XIDS whenever AssignTransactionId returns: the xid that fills the array
// causes an assignment record and sets the count back to zero. Starting a transaction also zeroes
// it, so xids left from an earlier one are not reported.
int nUnreportedXids = 0;

/* One registered callback; the lists are kept in TopMemoryContext, newest first. */
template <typename Callback> struct CallbackItem {
    CallbackItem *next;
    Callback callback;
    void *arg;
};
using XactCallbackItem = CallbackItem<XactCallback>;
using SubXactCallbackItem = CallbackItem<SubXactCallback>;

// A new item goes to the head, so the latest registration is called first. Duplicates are not
// looked for: a pair registered twice is called twice and has to be unregistered twice.
template <typename Callback> void PushCallback(CallbackItem<Callback> *&head, Callback callback, void *arg)
{
    auto *item =
        static_cast<CallbackItem<Callback> *>(MemoryContextAlloc(TopMemoryContext, sizeof(CallbackItem<Callback>)));
    *item = {head, callback, arg};
    head = item;
}

/* Removes the first item with that function and argument, if there is one. */
template <typename Callback> void RemoveCallback(CallbackItem<Callback> *&head, Callback callback, void *arg)
{
    // The link is the address of the pointer that leads to the item, so unlinking the head and
    // unlinking a middle item are the same store. Without a match the list stays as it was.
    for (CallbackItem<Callback> **link = &head; *link != nullptr; link = &(*link)->next) {
        CallbackItem<Callback> *item = *link;
        if (item->callback == callback && item->arg == arg) {
            *link = item->next;
            pfree(item);
            return;
        }
    }
}
XactCallbackItem *Xact_callbacks = nullptr;
SubXactCallbackItem *SubXact_callbacks = nullptr;

/* committedChildren never holds more than the largest allocation's worth of xids. */
constexpr int32 MaxCommittedChildren = 268435455;

void xact_step(const char *step)
{
    if (XactStepHook != nullptr)
        XactStepHook(step);
}

/* Runs one end-of-transaction call, announcing it to the test recorder first. */
#define XACT_STEP(fn, ...)                                                                                             \
    do {                                                                                                               \
        xact_step(#fn);                                                                                                \
        fn(__VA_ARGS__);                                                                                               \
    } while (0)

/*
 * The subtransaction sequences are instantiated twice, announcing their
 * steps to the test recorder and not, so that a level's start or end asks
 * for a recorder once. A step whose subsystem bit the level left clear is
 * announced all the same and then skipped: it would find nothing to do.
 */
template <bool Announce> inline void announce(const char *step)
{
    if constexpr (Announce)
        xact_step(step);
}

// Works only inside a template whose bool parameter is named Announce. With it false the
// announcement compiles to nothing and just the call is left.
#define SUB_STEP(fn, ...)                                                                                              \
    do {                                                                                                               \
        announce<Announce>(#fn);                                                                                       \
        fn(__VA_ARGS__);                                                                                               \
    } while (0)

/*
 * A release phase of the level's owner, left out when it holds nothing
 * (and, last, no hash scan is open). empty is a bool variable: once true it
 * is not asked again, for a sequence whose steps between the phases take
 * nothing for the owner.
 */
#define SUB_RELEASE_ONCE_EMPTY(empty, phase, isCommit)                                                                 \
    do {                                                                                                               \
        announce<Announce>("ResourceOwnerRelease");                                                                    \
        if (!(empty))                                                                                                  \
            (empty) = xact_level_shortcuts && ResourceOwnerReleaseIsEmpty(s->resourceOwner);                           \
        if (!(empty) || ((phase) == RELEASE_AFTER_LOCKS && HashScansRegistered()))                                     \
            ResourceOwnerRelease(s->resourceOwner, phase, isCommit, false);                                            \
    } while (0)

// Also needs a local variable s, the level that is ending. Its touched bits decide on the call, so
// a subsystem that records something for a level has to set its bit there, or its end-of-level
// work is skipped.
#define SUB_STEP_IF(bits, fn, ...)                                                                                     \
    do {                                                                                                               \
        announce<Announce>(#fn);                                                                                       \
        if ((s->touched & (bits)) != 0)                                                                                \
            fn(__VA_ARGS__);                                                                                           \
    } while (0)

/* Runs impl<true> when a test recorder is set, else impl<false>. */
#define WITH_ANNOUNCE(impl, ...) (XactStepHook != nullptr ? impl<true>(__VA_ARGS__) : impl<false>(__VA_ARGS__))

/* A Transaction record's pieces. */
struct RecordPieces : XLogRecordPieces<4> {
    XLogRecPtr insert(uint8 info) { return XLogInsert(RM_XACT_ID, info, chunks); }
};

void CallXactCallbacks(XactCallbackEvent event)
{
    // The next link is read after the callback has returned, and RemoveCallback frees the item it
    // unlinks. A callback therefore has to leave its own registration in place while it runs.
    for (XactCallbackItem *item = Xact_callbacks; item != nullptr; item = item->next)
        item->callback(event, item->arg);
}

void CallSubXactCallbacks(SubXactCallbackEvent event, SubTransactionId mySubid, SubTransactionId parentSubid)
{
    for (SubXactCallbackItem *item = SubXact_callbacks; item != nullptr; item = item->next)
        item->callback(event, mySubid, parentSubid, item->arg);
}

void ShowTransactionStateRec(XactLevel *s)
{
    // The recursion comes first, so the outermost level is printed first and the current one last.
    // The command id shown is the same on each line, because the counter belongs to the
    // transaction and not to a level.
    if (s->enclosing != nullptr)
        ShowTransactionStateRec(s->enclosing);
    /* Built outside the level's memory, which must stay empty for an empty level's context to go at commit. */
    std::string children;
    for (int i = 0; i < s->committedChildCount; i++)
        children += (i == 0 ? "" : " ") + std::to_string(s->committedChildren[i]);
    ereport(DEBUG3,
            (errmsg_internal("name: %s; blockState: %13s; state: %7s, xid/subid/cid: %u/%u/%u%s, nestlvl: %d, "
                             "children: %s",
                             s->savepointName != nullptr ? s->savepointName : "unnamed", BlockStateAsString(s->block),
                             TransStateAsString(s->phase), s->xid, s->subxactId, currentCommandId,
                             currentCommandIdUsed ? " (used)" : "", s->depth, children.c_str())));
}

__attribute__((noinline)) void ShowTransactionStateAlways(const char *label)
{
    ereport(DEBUG3, (errmsg_internal("%s", label)));
    ShowTransactionStateRec(CurrentTransactionState);
}

inline void ShowTransactionState(const char *label)
{
    // Lower message levels are the more detailed ones, so this holds only when the server log or
    // the client would get DEBUG3. Otherwise neither the walk nor the strings are paid for.
    if (log_min_messages <= DEBUG3 || client_min_messages <= DEBUG3)
        ShowTransactionStateAlways(label);
}

// Leaves the block state alone: the statement driver sets it to BlockIdle after the end functions
// return. The child array is dropped without a pfree, since it lay in TopTransactionContext, which
// the callers have deleted by then.
void ClearLevelAfterEnd(XactLevel *s)
{
    s->xid = InvalidTransactionId;
    s->subxactId = InvalidSubTransactionId;
    s->phase = PhaseIdle;
    s->depth = 0;
    s->configNestLevel = 0;
    s->committedChildren = nullptr;
    s->committedChildCount = 0;
    s->committedChildCapacity = 0;
}

/* ---- transaction ids ---- */

void AssignTransactionId(XactLevel *s)
{
    bool isSubXact = s->enclosing != nullptr;
    Assert(!TransactionIdIsValid(s->xid));

    /* Parents get their xids first, so that a child's xid always follows its parent's. */
    if (isSubXact && !TransactionIdIsValid(s->enclosing->xid)) {
        // Collects the ancestors without an xid from the inside out and assigns from the outside
        // in. With levels 1 to 4 and an xid on level 1 only, a request at level 4 gathers levels 3
        // and 2, then assigns 2, then 3, then 4. The list keeps the recursion one call deep: by
        // the time a parent is handled, the level around it already has an xid.
        int count = 0;
        for (XactLevel *p = s->enclosing; p != nullptr && !TransactionIdIsValid(p->xid); p = p->enclosing)
            count++;
        XactLevel **parents = palloc_array<XactLevel *>(count);
        int n = 0;
        for (XactLevel *p = s->enclosing; p != nullptr && !TransactionIdIsValid(p->xid); p = p->enclosing)
            parents[n++] = p;
        while (n > 0)
            AssignTransactionId(parents[--n]);
        pfree(parents);
    }

    // The xid comes first, then its parent link, then its lock. The enclosing level's xid is valid
    // here because of the block above, so the link written to subtrans has a real parent.
    s->xid = GetNewTransactionId(isSubXact);
    if (isSubXact)
        SubTransSetParent(s->xid, s->enclosing->xid, false);
    else
        RegisterPredicateLockingXid(s->xid);

    /* The xid lock belongs to the level that has the xid, so that its end releases it. */
    {
        // A level's xid may be assigned while another owner is current, for instance when a child
        // asks and its parents are served first. The guard puts the caller's owner back when the
        // block is left, also when the lock call throws.
        RestoreOnExit<ResourceOwner> owner(CurrentResourceOwner, s->resourceOwner);
        XactLockTableInsert(s->xid);
    }

    if (isSubXact && wal_level >= WAL_LEVEL_HOT_STANDBY) {
        // Just subtransaction xids are gathered, and only when the WAL level serves a standby. An
        // assignment record then ties a full batch to the top xid, so that replay can pass the
        // whole batch to ProcArrayApplyXidAssignment.
        unreportedXids[nUnreportedXids++] = s->xid;
        if (nUnreportedXids >= XACT_UNREPORTED_XIDS) {
            XactAssignmentRecord xlrec;
            // Finds an xid that is already there: the ancestors were served before this
            // subtransaction, so this call does not assign one.
            xlrec.xtop = GetTopTransactionId();
            xlrec.nsubxacts = nUnreportedXids;
            RecordPieces pieces;
            pieces.add(&xlrec, MinSizeOfXactAssignment);
            pieces.add(unreportedXids, nUnreportedXids * sizeof(TransactionId));
            (void) pieces.insert(XACT_REC_ASSIGNMENT);
            nUnreportedXids = 0;
        }
    }
}

/* ---- memory and owners of a level ---- */

void AtStart_Memory()
{
    // Made once per process with its initial block already allocated, so that a later abort finds
    // memory at hand.
    if (TransactionAbortContext == nullptr)
        TransactionAbortContext =
            AllocSetContextCreate(TopMemoryContext, "TransactionAbortContext", 32 * 1024, 32 * 1024, 32 * 1024);
    // Child of TopMemoryContext and not of the caller's context, so its life is bounded by
    // AtEnd_MemoryTop alone. For the top level the current transaction context and the top one are
    // the same.
    TopTransactionContext = AllocSetContextCreate(TopMemoryContext, "TopTransactionContext", ALLOCSET_DEFAULT_SIZES);
    CurTransactionContext = TopTransactionContext;
    CurrentTransactionState->memoryContext = TopTransactionContext;
    MemoryContextSwitchTo(CurTransactionContext);
}

void AtStart_ResourceOwner()
{
    // The one owner without a parent. The owners of subtransactions are linked below it, so
    // releasing the top level's owner reaches whatever they passed up.
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "TopTransaction");
    TopTransactionResourceOwner = owner;
    CurTransactionResourceOwner = owner;
    CurrentResourceOwner = owner;
    CurrentTransactionState->resourceOwner = owner;
}

void UnparkChildLevelSlow(XactLevel *p);

inline void UnparkChildLevel(XactLevel *p)
{
    // The depth is tested before the shift, because shifting a 32-bit value by 32 or more is
    // undefined. The mask makes the usual case, nothing parked, a single test.
    if (p->depth <= ParkedDepths && (parkedDepthsMask & (1u << p->depth)) != 0)
        UnparkChildLevelSlow(p);
}

void AtEnd_ResourceOwnerTop(XactLevel *s)
{
    /* Done before the release phases already; again in case a path here had none. */
    UnparkChildLevel(s);
    // Cleared before the delete so that the current owner does not point at one that is being
    // freed. The top owner may be null when the start failed before it was made.
    CurrentResourceOwner = nullptr;
    if (TopTransactionResourceOwner != nullptr)
        ResourceOwnerDelete(TopTransactionResourceOwner);
    s->resourceOwner = nullptr;
    CurTransactionResourceOwner = nullptr;
    TopTransactionResourceOwner = nullptr;
}

void AtEnd_MemoryTop(XactLevel *s)
{
    // The current context may be the one about to be deleted or one below it, so the switch comes
    // first.
    MemoryContextSwitchTo(TopMemoryContext);
    if (TopTransactionContext != nullptr)
        MemoryContextDelete(TopTransactionContext);
    TopTransactionContext = nullptr;
    // The spare record was allocated in the context just deleted. Left set, it would hand freed
    // memory to the next PushTransaction.
    spareLevel = nullptr;
    CurTransactionContext = nullptr;
    s->memoryContext = nullptr;
}

/* ---- top-level start, commit, abort, cleanup ---- */

void StartTransaction()
{
    XactLevel *s = &TopTransactionStateData;
    CurrentTransactionState = s;
    // A wrong phase is reported but not refused; the fields below are then set afresh.
    if (s->phase != PhaseIdle)
        elog(WARNING, "StartTransaction while in %s state", TransStateAsString(s->phase));

    // Until the phase becomes PhaseRunning the block state is still BlockIdle.
    // AbortCurrentTransaction recognises an error in the middle of the start by just that pair, an
    // idle block with a phase that is not idle.
    s->phase = PhaseStarting;
    s->xid = InvalidTransactionId;

    if (RecoveryInProgress()) {
        // Remembered for the whole transaction, so that TransactionStartedDuringRecovery keeps its
        // answer even if recovery ends while the transaction runs. Such a transaction also starts
        // read-only, whatever the default says.
        s->beganInRecovery = true;
        XactReadOnly = true;
    } else {
        s->beganInRecovery = false;
        XactReadOnly = DefaultXactReadOnly;
    }
    forceSyncCommit = false;
    XactDeferrable = DefaultXactDeferrable;
    s->subxactId = TopSubTransactionId;
    currentSubTransactionId = TopSubTransactionId;
    currentCommandIdUsed = false;
    currentCommandId = FirstCommandId;
    XactIsoLevel = DefaultXactIsoLevel;
    MyXactAccessedTempRel = false;
    nUnreportedXids = 0;

    AtStart_Memory();
    AtStart_ResourceOwner();

    /*
     * A process without a slot runs without shared memory (the unit tests of
     * process-local code): it has no virtual transaction to lock and no
     * invalidation queue to read.
     */
    currentLocalXid = GetNextLocalTransactionId();
    if (MyProc != nullptr) {
        VirtualXactLockTableInsert(VirtualXactId{MyProc->backendNumber, currentLocalXid});
        MyProc->localXid = currentLocalXid;
    }

    // Both times are set before the report, which sends the transaction's start. ReleaseTopLevel
    // reports zero again at the end.
    xactStartTimestamp = stmtStartTimestamp;
    xactStopTimestamp = 0;
    XACT_STEP(qxstat_report_xact_timestamp, xactStartTimestamp);

    s->depth = 1;
    s->configNestLevel = 1;
    s->committedChildren = nullptr;
    s->committedChildCount = 0;
    s->committedChildCapacity = 0;

    // Kept so that an abort can put back the user and security context, which a function that was
    // interrupted by the error may have changed.
    GetUserIdAndSecContext(&s->savedUserId, &s->savedSecurityContext);
    XACT_STEP(AtStart_GUC);
    XACT_STEP(AtStart_Inval);
    xact_step("AcceptInvalidationMessages");
    if (MyProc != nullptr)
        AcceptInvalidationMessages();
    XACT_STEP(AfterTriggerBeginXact);

    // Only now does IsTransactionState answer true, so the start steps above run with it still
    // false.
    s->phase = PhaseRunning;
    ShowTransactionState("StartTransaction");
}

/* Commit and prepare: the work that may still fail, repeated while holdable cursors queue more triggers. */
void PreCommitSteps(bool isPrepare)
{
    // Firing triggers and closing portals can feed each other. If the portal step reports that it
    // did something, the triggers fire again; the loop ends with the first round in which
    // PreCommit_Portals returns false, so the last firing saw whatever the portals queued.
    for (;;) {
        XACT_STEP(AfterTriggerFireDeferred);
        xact_step("PreCommit_Portals");
        if (!PreCommit_Portals(isPrepare))
            break;
    }
    XACT_STEP(AfterTriggerEndXact, true);
    XACT_STEP(PreCommit_on_commit_actions);
    XACT_STEP(AtEOXact_LargeObject, true);
    XACT_STEP(PreCommit_CheckForSerializationFailure);
}

/* Commit and abort, once the proc array no longer shows the transaction: every subsystem lets go of it. */
void ReleaseTopLevel(bool isCommit)
{
    // The callbacks come first, while the transaction's owner, locks and memory are still there.
    // On abort the same list runs with isCommit false, apart from the steps that are guarded by
    // it.
    XACT_STEP(CallXactCallbacks, isCommit ? XactCallbackCommit : XactCallbackAbort);
    UnparkChildLevel(&TopTransactionStateData);
    XACT_STEP(ResourceOwnerRelease, TopTransactionResourceOwner, RELEASE_BEFORE_LOCKS, isCommit, true);
    XACT_STEP(AtEOXact_Buffers, isCommit);
    XACT_STEP(AtEOXact_RelationCache, isCommit);
    /* Invalidations go out before the locks that protected the changes are released. */
    XACT_STEP(AtEOXact_Inval, isCommit);
    XACT_STEP(smgrDoPendingDeletes, isCommit);
    /* Without a slot (no shared memory) the process has no multixact entries to clear. */
    xact_step("AtEOXact_MultiXact");
    if (MyProc != nullptr)
        AtEOXact_MultiXact();
    // Locks go in the middle phase. By now the invalidations have been sent and the pending file
    // deletions done, so a process that was waiting for one of these locks does not find the old
    // state.
    XACT_STEP(ResourceOwnerRelease, TopTransactionResourceOwner, RELEASE_LOCKS, isCommit, true);
    XACT_STEP(ResourceOwnerRelease, TopTransactionResourceOwner, RELEASE_AFTER_LOCKS, isCommit, true);

    XACT_STEP(AtEOXact_CatCache, isCommit);
    if (isCommit)
        XACT_STEP(AtCommit_Notify);
    XACT_STEP(AtEOXact_GUC, isCommit, 1);
    XACT_STEP(AtEOXact_SPI, isCommit);
    XACT_STEP(AtEOXact_on_commit_actions, isCommit);
    XACT_STEP(AtEOXact_Namespace, isCommit);
    XACT_STEP(AtEOXact_Files);
    XACT_STEP(AtEOXact_ComboCid);
    XACT_STEP(AtEOXact_HashTables, isCommit);
    XACT_STEP(AtEOXact_QxStat, isCommit);
    /* An aborted transaction's snapshots stay until cleanup: the error may still be reported with them. */
    if (isCommit)
        XACT_STEP(AtEOXact_Snapshot, true);
    XACT_STEP(qxstat_report_xact_timestamp, 0);
}

/* The end of commit and prepare: the level gives back its owner and memory. */
void FinishTopLevel(XactLevel *s)
{
    // The owner goes before the memory, and the fields are cleared last because both calls still
    // use the level. The closing RESUME_INTERRUPTS pairs with the HOLD_INTERRUPTS in
    // CommitTransaction or PrepareTransaction, so a caller has to hold interrupts exactly once.
    AtEnd_ResourceOwnerTop(s);
    AtEnd_MemoryTop(s);
    ClearLevelAfterEnd(s);
    RESUME_INTERRUPTS();
}

void CommitTransaction()
{
    XactLevel *s = CurrentTransactionState;
    ShowTransactionState("CommitTransaction");
    if (s->phase != PhaseRunning)
        elog(WARNING, "CommitTransaction while in %s state", TransStateAsString(s->phase));

    /* Everything that may still fail runs before the commit record. */
    PreCommitSteps(false);
    XACT_STEP(PreCommit_Notify);
    /* A stale init file that cannot be removed must abort the transaction, not follow its commit. */
    XACT_STEP(PreCommit_Inval);

    // From here to FinishTopLevel no interrupt is served. A cancel between the commit record and
    // the release of locks would otherwise throw out of a transaction that has already committed.
    HOLD_INTERRUPTS();
    XACT_STEP(AtEOXact_RelationMap, true);
    s->phase = PhaseCommitting;

    xact_step("RecordTransactionCommit");
    // Returns the newest xid among the transaction and its committed children, or the invalid id
    // if it had none. The proc array is handed that value when the transaction leaves it.
    TransactionId latestXid = RecordTransactionCommit();
    /* Only now may other processes see the transaction as finished: the commit log already says so. */
    xact_step("ProcArrayEndTransaction");
    if (MyProc != nullptr)
        ProcArrayEndTransaction(MyProc, latestXid);

    // Runs after the proc array change, so a process that is woken by a released lock and looks at
    // the transaction finds it finished.
    ReleaseTopLevel(true);
    /* Visible and without locks now; the client hears of the commit once it is durable. */
    xact_step("FinishCommitFlush");
    FinishCommitFlush();
    xact_step("FinishTopLevel");
    FinishTopLevel(s);
}

// Runs the same pre-commit work as a commit, then hands the transaction to a global transaction
// entry instead of ending it. An xid is assigned up front even if nothing was written, because the
// prepared transaction is registered under it.
void PrepareTransaction()
{
    XactLevel *s = CurrentTransactionState;
    (void) GetCurrentTransactionId();
    ShowTransactionState("PrepareTransaction");
    if (s->phase != PhaseRunning)
        elog(WARNING, "PrepareTransaction while in %s state", TransStateAsString(s->phase));

    PreCommitSteps(true);
    XACT_STEP(AtPrepare_Notify);

    // Both refusals stand before the interrupts are held and before the prepared entry is made, so
    // their errors abort an ordinary running transaction and leave nothing half prepared.
    if (MyXactAccessedTempRel)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot PREPARE a transaction that has operated on temporary tables")));
    if (XactHasExportedSnapshots())
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot PREPARE a transaction that has exported snapshots")));

    HOLD_INTERRUPTS();
    s->phase = PhasePreparing;
    TimestampMicros preparedAt = GetCurrentTimestamp();
    BufmgrCommit();

    TransactionId xid = GetCurrentTransactionId();
    GlobalTransaction gxact = MarkAsPreparing(xid, prepareGID, preparedAt, GetUserId(), MyDatabaseId);
    prepareGID = nullptr;

    // The AtPrepare calls have to stand between StartPrepare and EndPrepare, which open and finish
    // the state of this one prepared transaction. XACT_REC_PREPARE replay later gets that state as
    // one body.
    XACT_STEP(StartPrepare, gxact);
    XACT_STEP(AtPrepare_Locks);
    XACT_STEP(AtPrepare_PredicateLocks);
    XACT_STEP(AtPrepare_MultiXact);
    XACT_STEP(AtPrepare_QxStat);
    /* The map files are written at commit only: a prepared transaction could never write them. */
    XACT_STEP(AtPrepare_RelationMap);
    XACT_STEP(EndPrepare, gxact);

    /* Nothing of this transaction is left to flush at its end. */
    XactLastRecEnd.xrecoff = 0;
    xact_step("ProcArrayClearTransaction");
    // The process gives the transaction up without the transaction having ended, so there is no
    // latest xid to pass on. CommitTransaction uses ProcArrayEndTransaction at this place.
    ProcArrayClearTransaction(MyProc);

    XACT_STEP(CallXactCallbacks, XactCallbackPrepare);
    UnparkChildLevel(s);
    XACT_STEP(ResourceOwnerRelease, TopTransactionResourceOwner, RELEASE_BEFORE_LOCKS, true, true);
    XACT_STEP(AtEOXact_Buffers, true);
    XACT_STEP(AtEOXact_RelationCache, true);

    // The subsystems get their PostPrepare call here and not the AtEOXact one used in
    // ReleaseTopLevel: the outcome is still open, so neither the effects of a commit nor those of
    // an abort may take place yet.
    XACT_STEP(PostPrepare_Inval);
    XACT_STEP(PostPrepare_smgr);
    XACT_STEP(PostPrepare_MultiXact, xid);
    XACT_STEP(PostPrepare_Locks, xid);
    XACT_STEP(PostPrepare_PredicateLocks, xid);
    XACT_STEP(PostPrepare_QxStat);

    XACT_STEP(ResourceOwnerRelease, TopTransactionResourceOwner, RELEASE_LOCKS, true, true);
    XACT_STEP(ResourceOwnerRelease, TopTransactionResourceOwner, RELEASE_AFTER_LOCKS, true, true);

    XACT_STEP(AtEOXact_CatCache, true);
    XACT_STEP(AtEOXact_GUC, true, 1);
    XACT_STEP(AtEOXact_SPI, true);
    XACT_STEP(AtEOXact_on_commit_actions, true);
    XACT_STEP(AtEOXact_Namespace, true);
    XACT_STEP(AtEOXact_Files);
    XACT_STEP(AtEOXact_ComboCid);
    XACT_STEP(AtEOXact_HashTables, true);
    XACT_STEP(AtEOXact_Snapshot, true);

    /* Covered by the prepare record's flush all the same; its reply waits for nothing more. */
    EndCommitDependency(XLogRecPtr{0, 0});
    FinishTopLevel(s);
}

// Undoes the transaction's effects and releases its locks, but leaves the memory, the snapshots
// and the level itself for CleanupTransaction. That split lets a failed block stay in BlockFailed,
// holding no locks, until the client sends ROLLBACK.
void AbortTransaction()
{
    XactLevel *s = CurrentTransactionState;
    HOLD_INTERRUPTS();

    /* Abort must not need new memory: it may run because memory ran out. */
    MemoryContextSwitchTo(TransactionAbortContext != nullptr ? TransactionAbortContext : TopMemoryContext);
    CurrentResourceOwner = TopTransactionResourceOwner;

    // Low-level state goes first. The error may have struck while lightweight locks, buffer I/O or
    // buffer locks were held, and the later steps could take the same ones and wait for
    // themselves.
    XACT_STEP(LWLockReleaseAll);
    XACT_STEP(AbortBufferIO);
    XACT_STEP(UnlockBuffers);
    XACT_STEP(LockErrorCleanup);
    /* No later commit record will cover what it built on: its reply waits for those commits. */
    PromoteCommitDependency();

    if (s->phase != PhaseRunning && s->phase != PhasePreparing)
        elog(WARNING, "AbortTransaction while in %s state", TransStateAsString(s->phase));
    s->phase = PhaseAborting;
    // The error may have left a function's user in force. The steps below and the following
    // statements run again as the user who started the transaction.
    SetUserIdAndSecContext(s->savedUserId, s->savedSecurityContext);

    XACT_STEP(AfterTriggerEndXact, false);
    XACT_STEP(AtAbort_Portals);
    XACT_STEP(AtEOXact_LargeObject, false);
    XACT_STEP(AtAbort_Notify);
    XACT_STEP(AtEOXact_RelationMap, false);

    xact_step("RecordTransactionAbort");
    // Writes an abort record only when there is an xid. It runs before the proc array change, so
    // the commit log has the outcome before the xid stops showing as running.
    TransactionId latestXid = RecordTransactionAbort(false);
    xact_step("ProcArrayEndTransaction");
    if (MyProc != nullptr)
        ProcArrayEndTransaction(MyProc, latestXid);

    /* The error may have come before the owner was made: then there is nothing to release. */
    if (TopTransactionResourceOwner != nullptr)
        ReleaseTopLevel(false);
    RESUME_INTERRUPTS();
}

// Second half of an abort. It insists on PhaseAborting with FATAL, since throwing the memory away
// while the transaction still holds locks or buffers would leave those without their records.
void CleanupTransaction()
{
    XactLevel *s = CurrentTransactionState;
    if (s->phase != PhaseAborting)
        elog(FATAL, "CleanupTransaction: unexpected state %s", TransStateAsString(s->phase));

    XACT_STEP(AtCleanup_Portals);
    XACT_STEP(AtEOXact_Snapshot, false);

    AtEnd_ResourceOwnerTop(s);
    // Leaves the abort context before resetting it, because AbortTransaction made it the current
    // one.
    MemoryContextSwitchTo(TopMemoryContext);
    if (TransactionAbortContext != nullptr)
        MemoryContextReset(TransactionAbortContext);
    AtEnd_MemoryTop(s);
    ClearLevelAfterEnd(s);
}

/* ---- subtransaction levels ---- */

/* The end of a level's context: emptied and kept for the next level when none is kept, else deleted. */
void DropSubTransactionContext(MemoryContext context, bool knownEmpty = false)
{
    // One spare is kept at most. Its parent link is cut so that it outlives the enclosing levels
    // and the whole transaction; StartSubTransaction links it below the next level that takes it.
    if (spareSubTransactionContext != nullptr) {
        MemoryContextDelete(context);
        return;
    }
    if (!knownEmpty && !MemoryContextIsEmpty(context))
        MemoryContextResetAndDeleteChildren(context);
    MemoryContextSetParent(context, nullptr);
    spareSubTransactionContext = context;
}

/* The end of a level's resource owner, which the release phases emptied: kept for the next level when it can be. */
void DropSubTransactionOwner(ResourceOwner owner)
{
    // The detach is tried only while the spare slot is free. When it answers false the owner is
    // deleted as usual, so a caller is rid of the owner either way.
    if (spareSubTransactionOwner != nullptr || !ResourceOwnerDetachForReuse(owner)) {
        ResourceOwnerDelete(owner);
        return;
    }
    spareSubTransactionOwner = owner;
}

/*
 * Gives back what p's last ended child left parked under p: before p's own
 * release phases (which would see the owner as a child, and would not let
 * p's owner and context be parked in turn) and before p's owner and context
 * go.
 */
void UnparkChildLevelSlow(XactLevel *p)
{
    ParkedChild *parked = &parkedChildren[p->depth];
    // The bit is cleared first and the slots are tested one by one, because a set bit does not
    // promise both. StartSubTransaction takes parked objects without clearing the bit.
    parkedDepthsMask &= ~(1u << p->depth);
    if (parked->context != nullptr) {
        DropSubTransactionContext(parked->context, true);
        parked->context = nullptr;
    }
    if (parked->owner != nullptr) {
        DropSubTransactionOwner(parked->owner);
        parked->owner = nullptr;
    }
}

/*
 * The end of an ended level's owner, which the release phases emptied, and
 * of its context when emptied is that: each parked when it can be.
 */
void EndSubTransactionLevel(XactLevel *s, MemoryContext emptied)
{
    // The pointers are taken off the level before anything is dropped. The caller has to have made
    // the enclosing level's owner and context current already, since both may be deleted here.
    ResourceOwner owner = s->resourceOwner;
    s->resourceOwner = nullptr;
    s->memoryContext = nullptr;
    ParkedChild *parked = xact_level_shortcuts ? ParkedUnder(s->enclosing) : nullptr;
    if (owner != nullptr) {
        // Three conditions for parking: the depth has a slot, the slot is free, and the owner has
        // no records left. An owner that fails one of them goes to the spare or is deleted.
        if (parked != nullptr && parked->owner == nullptr && ResourceOwnerHoldsNoRecords(owner)) {
            /* every lock went back or to the parent in the release phases */
            owner->mayHoldLocks = false;
            parked->owner = owner;
        } else {
            DropSubTransactionOwner(owner);
        }
    }
    // Null means that the context still holds memory. It then stays linked below the enclosing
    // level's context and goes when that one does.
    if (emptied != nullptr) {
        if (parked != nullptr && parked->context == nullptr)
            parked->context = emptied;
        else
            DropSubTransactionContext(emptied, true);
    }
    if (parked != nullptr)
        parkedDepthsMask |= 1u << s->enclosing->depth;
}

// Makes a level record and nothing more: it is left in SubBeginPending with an idle phase and
// without owner or context. StartSubTransaction has to follow, and an error in between is handled
// by the abort path, which accepts a level without an owner.
void PushTransaction()
{
    XactLevel *p = CurrentTransactionState;
    currentSubTransactionId += 1;
    // The counter is unsigned and has wrapped when it reaches the invalid id. Stepping back leaves
    // it at its largest value, so a further attempt fails the same way and does not start again at
    // ids already in use.
    if (currentSubTransactionId == InvalidSubTransactionId) {
        currentSubTransactionId -= 1;
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("cannot have more than 2^32-1 subtransactions in a transaction")));
    }

    // The record that PopTransaction kept is used if there is one. Either way the memory is from
    // TopTransactionContext, so it outlives the contexts of the levels around it.
    XactLevel *s = spareLevel;
    if (s != nullptr)
        spareLevel = nullptr;
    else
        s = static_cast<XactLevel *>(MemoryContextAlloc(TopTransactionContext, sizeof(XactLevel)));
    /* Every field at once: the compiler leaves out the zeroing of those set below. */
    *s = XactLevel{};
    s->xid = InvalidTransactionId;
    s->subxactId = currentSubTransactionId;
    s->enclosing = p;
    s->depth = p->depth + 1;
    // Opens a settings level whose number the end of this subtransaction passes back, so that just
    // the settings changed within it are undone or merged.
    s->configNestLevel = NewGUCNestLevel();
    s->savepointScope = p->savepointScope;
    s->block = SubBeginPending;
    s->phase = PhaseIdle;
    GetUserIdAndSecContext(&s->savedUserId, &s->savedSecurityContext);
    // Put back at commit as well as at abort, so a subtransaction that made itself read-only does
    // not leave the enclosing level so.
    s->savedReadOnly = XactReadOnly;
    // With the shortcuts off, all bits set makes each SUB_STEP_IF run its call.
    if (!xact_level_shortcuts)
        s->touched = ~0u;
    CurrentTransactionState = s;
}

void PopTransaction()
{
    XactLevel *s = CurrentTransactionState;
    if (s->phase != PhaseIdle)
        elog(WARNING, "PopTransaction while in %s state", TransStateAsString(s->phase));
    if (s->enclosing == nullptr)
        elog(FATAL, "PopTransaction with no parent");

    // The enclosing level's context and owner become current before the record is let go, because
    // they are found through it.
    CurrentTransactionState = s->enclosing;
    CurTransactionContext = s->enclosing->memoryContext;
    MemoryContextSwitchTo(CurTransactionContext);
    CurTransactionResourceOwner = s->enclosing->resourceOwner;
    CurrentResourceOwner = s->enclosing->resourceOwner;

    if (s->savepointName != nullptr)
        pfree(s->savepointName);
    // The name was freed above, and PushTransaction overwrites the whole record on reuse, so it
    // can be kept as it is.
    if (spareLevel == nullptr)
        spareLevel = s;
    else
        pfree(s);
}

template <bool Announce> void StartSubTransactionSteps(XactLevel *s)
{
    SUB_STEP(AtSubStart_Inval);
    SUB_STEP(AtSubStart_Notify);
    SUB_STEP(AfterTriggerBeginSubXact);

    // Callbacks run in PhaseRunning so that they can use the transaction as ordinary code does;
    // the three steps before still run in PhaseStarting.
    s->phase = PhaseRunning;
    announce<Announce>("CallSubXactCallbacks");
    if (SubXact_callbacks != nullptr)
        CallSubXactCallbacks(SubXactCallbackStart, s->subxactId, s->enclosing->subxactId);
}

void StartSubTransaction()
{
    XactLevel *s = CurrentTransactionState;
    if (s->phase != PhaseIdle)
        elog(WARNING, "StartSubTransaction while in %s state", TransStateAsString(s->phase));
    s->phase = PhaseStarting;
    XactLevel *p = s->enclosing;
    ParkedChild *parked = ParkedUnder(p);

    // Cheapest source first. A parked context is still linked below p's context and needs no
    // further work; the spare has to be linked in again; a new one is made only when there is
    // neither. The choice for the owner below runs the same way, and independently of this one.
    if (parked != nullptr && parked->context != nullptr) {
        CurTransactionContext = parked->context;
        parked->context = nullptr;
    } else if (spareSubTransactionContext != nullptr) {
        MemoryContextSetParent(spareSubTransactionContext, CurTransactionContext);
        CurTransactionContext = spareSubTransactionContext;
        spareSubTransactionContext = nullptr;
    } else {
        CurTransactionContext =
            AllocSetContextCreate(CurTransactionContext, "CurTransactionContext", ALLOCSET_DEFAULT_SIZES);
    }
    s->memoryContext = CurTransactionContext;
    MemoryContextSwitchTo(CurTransactionContext);

    // The parked owner kept its place below p's owner, which is why this branch does without
    // ResourceOwnerNewParent.
    if (parked != nullptr && parked->owner != nullptr) {
        s->resourceOwner = parked->owner;
        parked->owner = nullptr;
    } else if (spareSubTransactionOwner != nullptr) {
        s->resourceOwner = spareSubTransactionOwner;
        spareSubTransactionOwner = nullptr;
        ResourceOwnerNewParent(s->resourceOwner, p->resourceOwner);
    } else {
        s->resourceOwner = ResourceOwnerCreate(p->resourceOwner, "SubTransaction");
    }
    CurTransactionResourceOwner = s->resourceOwner;
    CurrentResourceOwner = s->resourceOwner;

    WITH_ANNOUNCE(StartSubTransactionSteps, s);
    ShowTransactionState("StartSubTransaction");
}

void AtSubCommit_childXids(XactLevel *s)
{
    // Appends the level's xid and its committed children to the parent's list, which stays in
    // ascending order, as the binary search in TransactionIdIsCurrentTransactionId needs. It holds
    // because a level gets its xid after the parent's earlier children have theirs and before its
    // own children.
    XactLevel *p = s->enclosing;
    /* 64-bit: the sum must not wrap before it is checked against the limit. */
    int64 n = int64(p->committedChildCount) + s->committedChildCount + 1;

    if (p->committedChildCapacity < n) {
        // Doubling keeps the number of reallocations small. With 2 xids in the parent and 3 in the
        // level, n is 2 + 3 + 1 = 6; a capacity of 2 then grows to 12, the level's xid goes to
        // index 2 and its children to 3 to 5. Near the limit the capacity is capped, and the error
        // comes only when even the cap is below n.
        int64 capacity = std::min<int64>(2 * n, MaxCommittedChildren);
        if (capacity < n)
            ereport(ERROR,
                    (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                     errmsg("maximum number of committed subtransactions (%d) exceeded", int(MaxCommittedChildren))));
        Size bytes = Size(capacity) * sizeof(TransactionId);
        p->committedChildren = p->committedChildren == nullptr
                                   ? static_cast<TransactionId *>(MemoryContextAlloc(TopTransactionContext, bytes))
                                   : static_cast<TransactionId *>(repalloc(p->committedChildren, bytes));
        p->committedChildCapacity = int32(capacity);
    }

    p->committedChildren[p->committedChildCount] = s->xid;
    if (s->committedChildCount > 0)
        memcpy(&p->committedChildren[p->committedChildCount + 1], s->committedChildren,
               s->committedChildCount * sizeof(TransactionId));
    p->committedChildCount = int32(n);

    // The xids are copied by now. The array is freed at once, as it lies in TopTransactionContext
    // and would otherwise stay until the top level ends.
    if (s->committedChildren != nullptr)
        pfree(s->committedChildren);
    s->committedChildren = nullptr;
    s->committedChildCount = 0;
    s->committedChildCapacity = 0;
}

void AtSubAbort_childXids(XactLevel *s)
{
    // The children share the fate of the level that contained them, so their xids are not passed
    // on. RecordTransactionAbort has to have run before, since it takes the children from this
    // list.
    if (s->committedChildren != nullptr)
        pfree(s->committedChildren);
    s->committedChildren = nullptr;
    s->committedChildCount = 0;
    s->committedChildCapacity = 0;
}

/* The level's settings: their stack entries closed, or, when it changed none, only the nesting level. */
void AtEOSubXact_GUCOf(XactLevel *s, bool isCommit)
{
    // The bit is set when a setting changed within the level. Both calls close the nesting level
    // that PushTransaction opened; the second does so without looking for entries.
    if ((s->touched & XACT_TOUCHED_GUC) != 0)
        AtEOXact_GUC(isCommit, s->configNestLevel);
    else
        AtEOSubXact_GUCUntouched(s->configNestLevel);
}

/* Subtransaction commit and abort, after the locks: the level's settings, files, tables and snapshots. */
template <bool Announce> void EndSubXactSteps(XactLevel *s, bool isCommit)
{
    // Both ids are read before the steps, which get them so that objects of the ended level can be
    // passed to the parent on commit or dropped on abort.
    SubTransactionId mySubid = s->subxactId, parentSubid = s->enclosing->subxactId;
    announce<Announce>("AtEOXact_GUC");
    AtEOSubXact_GUCOf(s, isCommit);
    SUB_STEP(AtEOSubXact_SPI, isCommit, mySubid);
    SUB_STEP(AtEOSubXact_on_commit_actions, isCommit, mySubid, parentSubid);
    SUB_STEP_IF(XACT_TOUCHED_NAMESPACE, AtEOSubXact_Namespace, isCommit, mySubid, parentSubid);
    SUB_STEP(AtEOSubXact_Files, isCommit, mySubid, parentSubid);
    SUB_STEP(AtEOSubXact_HashTables, isCommit, s->depth);
    SUB_STEP(AtEOSubXact_QxStat, isCommit, s->depth);
    // The two snapshot steps differ in function and not just in a flag, which is why the choice is
    // made here.
    if (isCommit)
        SUB_STEP(AtSubCommit_Snapshot, s->depth);
    else
        SUB_STEP(AtSubAbort_Snapshot, s->depth);
}

template <bool Announce> void CommitSubTransactionSteps(XactLevel *s)
{
    SubTransactionId mySubid = s->subxactId, parentSubid = s->enclosing->subxactId;
    ResourceOwner parentOwner = s->enclosing->resourceOwner;
    SUB_STEP(AfterTriggerEndSubXact, true);
    SUB_STEP_IF(XACT_TOUCHED_PORTALS, AtSubCommit_Portals, mySubid, parentSubid, parentOwner);
    SUB_STEP(AtEOSubXact_LargeObject, true, mySubid, parentSubid);
    SUB_STEP(AtSubCommit_Notify);
    announce<Announce>("CallSubXactCallbacks");
    if (SubXact_callbacks != nullptr)
        CallSubXactCallbacks(SubXactCallbackCommit, mySubid, parentSubid);

    // A parked grandchild owner would count as a child of this one. It goes before the emptiness
    // test, so that the phases can be left out and this level can be parked in turn.
    UnparkChildLevel(s);
    /* The commit steps between the phases take no record or lock (an xid's lock is the level's already). */
    bool ownerEmpty = false;
    // If the owner is already empty here, the two later phases are left out as well, except for
    // the last when a hash scan is registered. If not, the question is asked again at the next
    // phase: an owner whose only lock was its xid lock becomes empty once XactLockTableDelete has
    // run.
    SUB_RELEASE_ONCE_EMPTY(ownerEmpty, RELEASE_BEFORE_LOCKS, true);
    SUB_STEP(AtEOSubXact_RelationCache, true, mySubid, parentSubid);
    SUB_STEP_IF(XACT_TOUCHED_INVAL, AtEOSubXact_Inval, true);
    SUB_STEP(AtSubCommit_smgr);

    /* Waiters on the subtransaction's own xid go on to wait for the top level. */
    CurrentResourceOwner = s->resourceOwner;
    if (TransactionIdIsValid(s->xid))
        SUB_STEP(XactLockTableDelete, s->xid);
    /* Its other locks pass to the enclosing owner. */
    SUB_RELEASE_ONCE_EMPTY(ownerEmpty, RELEASE_LOCKS, true);
    SUB_RELEASE_ONCE_EMPTY(ownerEmpty, RELEASE_AFTER_LOCKS, true);

    EndSubXactSteps<Announce>(s, true);
}

void CommitSubTransaction()
{
    XactLevel *s = CurrentTransactionState;
    ShowTransactionState("CommitSubTransaction");
    if (s->phase != PhaseRunning)
        elog(WARNING, "CommitSubTransaction while in %s state", TransStateAsString(s->phase));
    s->phase = PhaseCommitting;

    // Makes what the subtransaction did visible to the commands that follow in the enclosing
    // level. It runs before the steps because it also completes the invalidations of the last
    // command.
    CommandCounterIncrement();
    // A level without an xid has no committed children either, since a child's assignment gives
    // its parents xids first. There is nothing to pass up then.
    if (TransactionIdIsValid(s->xid))
        AtSubCommit_childXids(s);

    WITH_ANNOUNCE(CommitSubTransactionSteps, s);
    /* What the level recorded now belongs to the enclosing level, whose end must see it. */
    s->enclosing->touched |= s->touched;

    XactReadOnly = s->savedReadOnly;

    ResourceOwner parentOwner = s->enclosing->resourceOwner;
    CurrentResourceOwner = parentOwner;
    CurTransactionResourceOwner = parentOwner;

    /* What was allocated in the level may still be referenced: it lives on with the enclosing level. */
    MemoryContext context = s->memoryContext;
    CurTransactionContext = s->enclosing->memoryContext;
    MemoryContextSwitchTo(CurTransactionContext);
    // No commit record is written for a subtransaction and its xid is not marked in the commit log
    // here. Its fate is settled when the top level's record lists it among the children.
    EndSubTransactionLevel(s, context != nullptr && MemoryContextIsEmpty(context) ? context : nullptr);

    s->phase = PhaseIdle;
    PopTransaction();
}

template <bool Announce> void AbortSubTransactionSteps(XactLevel *s)
{
    SUB_STEP(LWLockReleaseAll);
    SUB_STEP(AbortBufferIO);
    SUB_STEP(UnlockBuffers);
    SUB_STEP(LockErrorCleanup);

    ShowTransactionState("AbortSubTransaction");
    if (s->phase != PhaseRunning)
        elog(WARNING, "AbortSubTransaction while in %s state", TransStateAsString(s->phase));
    s->phase = PhaseAborting;
    SetUserIdAndSecContext(s->savedUserId, s->savedSecurityContext);

    // A level that was pushed but not started has no owner. Nothing was opened for it, so the
    // subsystem steps are left out.
    if (s->resourceOwner != nullptr) {
        SubTransactionId mySubid = s->subxactId, parentSubid = s->enclosing->subxactId;
        ResourceOwner parentOwner = s->enclosing->resourceOwner;
        // The abort record is written in the middle of these steps: after the triggers, portals
        // and notifications are given up, but before the child list is emptied and the locks are
        // released. The record needs the list, and waiters need the outcome.
        SUB_STEP(AfterTriggerEndSubXact, false);
        SUB_STEP_IF(XACT_TOUCHED_PORTALS, AtSubAbort_Portals, mySubid, parentSubid, parentOwner);
        SUB_STEP(AtEOSubXact_LargeObject, false, mySubid, parentSubid);
        SUB_STEP(AtSubAbort_Notify);
        announce<Announce>("RecordTransactionAbort");
        (void) RecordTransactionAbort(true);
        if (TransactionIdIsValid(s->xid))
            AtSubAbort_childXids(s);
        announce<Announce>("CallSubXactCallbacks");
        if (SubXact_callbacks != nullptr)
            CallSubXactCallbacks(SubXactCallbackAbort, mySubid, parentSubid);
        UnparkChildLevel(s);
        bool ownerEmpty = false;
        SUB_RELEASE_ONCE_EMPTY(ownerEmpty, RELEASE_BEFORE_LOCKS, false);
        SUB_STEP(AtEOSubXact_RelationCache, false, mySubid, parentSubid);
        SUB_STEP_IF(XACT_TOUCHED_INVAL, AtEOSubXact_Inval, false);
        /* The level's messages, undone, may rebuild cache entries under its owner: then ask again. */
        if ((s->touched & XACT_TOUCHED_INVAL) != 0)
            ownerEmpty = false;
        SUB_STEP(AtSubAbort_smgr);
        SUB_RELEASE_ONCE_EMPTY(ownerEmpty, RELEASE_LOCKS, false);
        SUB_RELEASE_ONCE_EMPTY(ownerEmpty, RELEASE_AFTER_LOCKS, false);
        EndSubXactSteps<Announce>(s, false);
    }
}

void AbortSubTransaction()
{
    // Leaves the level on the stack in PhaseAborting. The caller either marks it SubFailed and
    // waits for a rollback statement, or goes straight on to CleanupSubTransaction.
    XactLevel *s = CurrentTransactionState;
    HOLD_INTERRUPTS();
    // The level's own context may be what ran out of memory, so the steps allocate in the reserved
    // one. CleanupSubTransaction resets it.
    MemoryContextSwitchTo(TransactionAbortContext);
    CurrentResourceOwner = s->resourceOwner;

    WITH_ANNOUNCE(AbortSubTransactionSteps, s);

    XactReadOnly = s->savedReadOnly;
    RESUME_INTERRUPTS();
}

template <bool Announce> void CleanupSubTransactionSteps(XactLevel *s)
{
    SUB_STEP_IF(XACT_TOUCHED_PORTALS, AtSubCleanup_Portals, s->subxactId, s->enclosing->subxactId);
}

void CleanupSubTransaction()
{
    XactLevel *s = CurrentTransactionState;
    ShowTransactionState("CleanupSubTransaction");
    if (s->phase != PhaseAborting)
        elog(WARNING, "CleanupSubTransaction while in %s state", TransStateAsString(s->phase));

    WITH_ANNOUNCE(CleanupSubTransactionSteps, s);

    CurrentResourceOwner = s->enclosing->resourceOwner;
    CurTransactionResourceOwner = s->enclosing->resourceOwner;
    /* Normally done by the abort already. */
    UnparkChildLevel(s);

    // Unlike a commit, an abort discards what the level allocated, so the context can be emptied
    // here and is handed on for reuse in any case.
    MemoryContext context = s->memoryContext;
    CurTransactionContext = s->enclosing->memoryContext;
    MemoryContextSwitchTo(CurTransactionContext);
    if (TransactionAbortContext != nullptr)
        MemoryContextReset(TransactionAbortContext);
    if (context != nullptr && !MemoryContextIsEmpty(context))
        MemoryContextResetAndDeleteChildren(context);
    EndSubTransactionLevel(s, context);

    s->phase = PhaseIdle;
    PopTransaction();
}

/* ROLLBACK TO a savepoint: the level is replaced by a fresh one of the same name. */
void RestartSavepoint(bool abortFirst)
{
    XactLevel *s = CurrentTransactionState;
    // The name and scope are taken over by the new level. Clearing the pointer stops
    // PopTransaction from freeing the string, which lies in TopTransactionContext and so outlives
    // the level.
    char *name = s->savepointName;
    uint32 scope = s->savepointScope;
    s->savepointName = nullptr;

    if (abortFirst)
        AbortSubTransaction();
    CleanupSubTransaction();
    // Called without a name, since the saved string is attached below and needs no copy. The
    // enclosing level has to be BlockOpen or SubOpen at this point; a failure marks only the
    // innermost level, so it still is.
    DefineSavepoint(nullptr);
    s = CurrentTransactionState;
    s->savepointName = name;
    s->savepointScope = scope;
    StartSubTransaction();
    s->block = SubOpen;
}

void SubAbortAndCleanup()
{
    AbortSubTransaction();
    CleanupSubTransaction();
}

const char *option_savepoint_name(List *options)
{
    const char *name = nullptr;
    ListItem *cell;
    // Does not stop at a match, so the last option of that name would win. The grammar is expected
    // to give one; without it the Assert is the only check.
    foreach (cell, options) {
        auto *elem = static_cast<DefElem *>(lfirst(cell));
        if (strcmp(elem->defname, "savepoint_name") == 0)
            name = strVal(elem->arg);
    }
    Assert(name != nullptr);
    return name;
}

/* The innermost level named name in the current scope; ERROR 3B001 when there is none. */
XactLevel *FindSavepoint(const char *name)
{
    XactLevel *target = nullptr;
    // The nearest level of that name decides. If savepoint a was set twice, the inner one is
    // found. If the nearest match belongs to another scope the search does not go on, and the
    // result is the same error as for an unknown name.
    for (XactLevel *t = CurrentTransactionState; t != nullptr; t = t->enclosing) {
        if (t->savepointName != nullptr && strcmp(t->savepointName, name) == 0) {
            target = t;
            break;
        }
    }
    if (target == nullptr || target->savepointScope != CurrentTransactionState->savepointScope)
        ereport(ERROR, (errcode(ERRCODE_S_E_INVALID_SPECIFICATION), errmsg("no such savepoint")));
    return target;
}

/* The walks of COMMIT and ROLLBACK from a subtransaction: every level is marked, outermost last. */
void CommitWalk(const char *operation)
{
    // With two open savepoints the states become SubCommitPending, SubCommitPending and
    // BlockCommitPending. Nothing is committed here; CommitTransactionCommand works through the
    // marks from the inside out.
    for (XactLevel *s = CurrentTransactionState; s != nullptr; s = s->enclosing) {
        if (s->enclosing != nullptr && s->block == SubOpen)
            s->block = SubCommitPending;
        else if (s->enclosing == nullptr && s->block == BlockOpen)
            s->block = BlockCommitPending;
        else
            elog(FATAL, "%s: unexpected state %s", operation, BlockStateAsString(s->block));
    }
}

void AbortWalk(const char *operation)
{
    // A level that is still live becomes abort-pending and gets both abort and cleanup later; one
    // that has already failed becomes failed-end and gets cleanup alone. Aborting a level twice
    // would write its abort work twice.
    for (XactLevel *s = CurrentTransactionState; s != nullptr; s = s->enclosing) {
        if (s->enclosing != nullptr && s->block == SubOpen)
            s->block = SubAbortPending;
        else if (s->enclosing != nullptr && s->block == SubFailed)
            s->block = SubFailedEnd;
        else if (s->enclosing == nullptr && s->block == BlockOpen)
            s->block = BlockAbortPending;
        else if (s->enclosing == nullptr && s->block == BlockFailed)
            s->block = BlockFailedEnd;
        else
            elog(FATAL, "%s: unexpected state %s", operation, BlockStateAsString(s->block));
    }
}

/* ---- commit and abort records ---- */

/* End of this process's commit record, made visible before its flush; invalid when none waits. */
XLogRecPtr commitFlushPending = {0, 0};

/*
 * Whether a commit that must be durable may become visible and let go of
 * its locks before its flush. Not when files go with it (they are removed
 * once it is visible), nor when it was forced synchronous (the commands
 * that force it act on files after the commit), nor when a synchronous
 * standby must confirm it: readers wait only for the local flush.
 */
bool CommitVisibleBeforeFlush(int nrels)
{
    return !XactCommitFlushFirst && !forceSyncCommit && nrels == 0 && !SyncRepWaitApplies();
}

inline bool WroteWal()
{
    // A zero offset means that this transaction has inserted no WAL record. The end of a
    // transaction sets it back to zero, so a value left over would make the next one look as if it
    // had written.
    return XactLastRecEnd.xrecoff != 0;
}

} // namespace

bool PreparedCommitVisibleBeforeFlush(int nrels)
{
    // Has no test for a forced synchronous commit, because forceSyncCommit belongs to the
    // transaction running now and not to the prepared one being finished.
    return !XactCommitFlushFirst && nrels == 0 && !SyncRepWaitApplies();
}

void FlushEarlyCommit(XLogRecPtr end)
{
    START_CRIT_SECTION();
    // The pause lets other commits join the same flush. It is taken only when fsync is on and
    // enough other backends are active for that to be likely.
    if (CommitDelay > 0 && enableFsync && MinimumActiveBackends(CommitSiblings))
        qx_usleep(CommitDelay);
    XLogFlush(end);
    END_CRIT_SECTION();
    if (max_wal_senders > 0)
        WalSndWakeup();
}

void FinishCommitFlush()
{
    XLogRecPtr end = commitFlushPending;
    if (!XLogRecPtrIsInvalid(end)) {
        // The position is copied and cleared before the flush, so it is not left pending for the
        // next transaction. An invalid position means that RecordTransactionCommit flushed already
        // or had nothing that needed it.
        commitFlushPending = XLogRecPtr{0, 0};
        FlushEarlyCommit(end);
    }
    /* What it built on is covered by that flush; any other commit waits for it here. */
    EndCommitDependency(end);
    /* A transaction that wrote nothing ends only once what it read is durable. */
    WaitForSeenCommits();
}

const char *TransStateAsString(int phase)
{
    switch (phase) {
        case PhaseIdle:
            return "DEFAULT";
        case PhaseStarting:
            return "START";
        case PhaseRunning:
            return "INPROGR";
        case PhaseCommitting:
            return "COMMIT";
        case PhaseAborting:
            return "ABORT";
        case PhasePreparing:
            return "PREPARE";
        default:
            return "UNRECOGNIZED";
    }
}

const char *BlockStateAsString(int block)
{
    // Indexed by the block state, so the strings have to stay in the order of the enumerators.
    // State 2 gives "BEGIN"; 18, one past the last of the 18 names, gives "UNRECOGNIZED".
    static constexpr const char *names[] = {
        "DEFAULT",    "STARTED",    "BEGIN",         "INPROGRESS",    "END",          "ABORT",
        "ABORT END",  "ABORT PEND", "PREPARE",       "SUB BEGIN",     "SUB INPROGRS", "SUB RELEASE",
        "SUB COMMIT", "SUB ABORT",  "SUB ABORT END", "SUB ABRT PEND", "SUB RESTART",  "SUB AB RESTRT",
    };
    if (block < 0 || block >= int(lengthof(names)))
        return "UNRECOGNIZED";
    return names[block];
}

/* ---- statement driver ---- */

void StartTransactionCommand()
{
    XactLevel *s = CurrentTransactionState;
    // Runs before each command. Only an idle block starts anything; within an open or failed block
    // the command joins what is there. The pending states are an error here, because the end of
    // the previous command should have resolved them.
    switch (s->block) {
        case BlockIdle:
            StartTransaction();
            s->block = BlockImplicit;
            break;
        case BlockOpen:
        case SubOpen:
        case BlockFailed:
        case SubFailed:
            break;
        default:
            elog(ERROR, "StartTransactionCommand: unexpected state %s", BlockStateAsString(s->block));
    }
    MemoryContextSwitchTo(CurTransactionContext);
}

void CommitTransactionCommand()
{
    XactLevel *s = CurrentTransactionState;
    // Runs after each command that did not fail and carries out what the command's statement asked
    // for. A plain command ends its implicit transaction, or in an open block just moves the
    // command counter on.
    switch (s->block) {
        case BlockIdle:
            elog(FATAL, "CommitTransactionCommand: unexpected state %s", BlockStateAsString(s->block));
            break;
        case BlockImplicit:
        case BlockCommitPending:
            CommitTransaction();
            s->block = BlockIdle;
            break;
        case BlockBeginPending:
            s->block = BlockOpen;
            break;
        case BlockOpen:
        case SubOpen:
            CommandCounterIncrement();
            break;
        // Nothing to do: the block has been aborted and waits for the client to end it or to roll
        // back to a savepoint.
        case BlockFailed:
        case SubFailed:
            break;
        case BlockFailedEnd:
            CleanupTransaction();
            s->block = BlockIdle;
            break;
        case BlockAbortPending:
            AbortTransaction();
            CleanupTransaction();
            s->block = BlockIdle;
            break;
        case BlockPreparePending:
            PrepareTransaction();
            s->block = BlockIdle;
            break;
        case SubBeginPending:
            StartSubTransaction();
            s->block = SubOpen;
            break;
        case SubReleasePending:
            // Commits from the inside out for as long as the next level carries the same mark.
            // ReleaseSavepoint marks levels up to the named one, so the loop stops at the level
            // around the savepoint, which is still open.
            do {
                CommitSubTransaction();
                s = CurrentTransactionState;
            } while (s->block == SubReleasePending);
            Assert(s->block == SubOpen || s->block == BlockOpen);
            break;
        case SubCommitPending:
            do {
                CommitSubTransaction();
                s = CurrentTransactionState;
            } while (s->block == SubCommitPending);
            // After the walk the top level is either commit-pending or prepare-pending, the latter
            // when PrepareTransactionBlock changed the mark.
            if (s->block == BlockCommitPending) {
                Assert(s->enclosing == nullptr);
                CommitTransaction();
                s->block = BlockIdle;
            } else if (s->block == BlockPreparePending) {
                Assert(s->enclosing == nullptr);
                PrepareTransaction();
                s->block = BlockIdle;
            } else {
                elog(ERROR, "CommitTransactionCommand: unexpected state %s", BlockStateAsString(s->block));
            }
            break;
        case SubFailedEnd:
            // Ends one level and calls itself for the enclosing one, whose own mark says what
            // comes next: a further abort, the restart of a savepoint, or the end of the block.
            CleanupSubTransaction();
            CommitTransactionCommand();
            break;
        case SubAbortPending:
            SubAbortAndCleanup();
            CommitTransactionCommand();
            break;
        case SubRestartPending:
            RestartSavepoint(true);
            break;
        case SubFailedRestart:
            RestartSavepoint(false);
            break;
    }
}

void AbortCurrentTransaction()
{
    XactLevel *s = CurrentTransactionState;
    // Runs after an error. Open blocks are aborted but kept in a failed state for the client;
    // transactions that were implicit or already about to end are removed completely.
    switch (s->block) {
        case BlockIdle:
            if (s->phase != PhaseIdle) {
                /* An error during StartTransaction: undo what it set up. */
                if (s->phase == PhaseStarting)
                    s->phase = PhaseRunning;
                AbortTransaction();
                CleanupTransaction();
            }
            break;
        case BlockImplicit:
        case BlockBeginPending:
        case BlockCommitPending:
        case BlockAbortPending:
        case BlockPreparePending:
            AbortTransaction();
            CleanupTransaction();
            s->block = BlockIdle;
            break;
        case BlockOpen:
            // No cleanup yet. The block has to stay so that further statements are refused until
            // the client sends ROLLBACK or COMMIT.
            AbortTransaction();
            s->block = BlockFailed;
            break;
        case BlockFailed:
        case SubFailed:
            break;
        case BlockFailedEnd:
            CleanupTransaction();
            s->block = BlockIdle;
            break;
        case SubOpen:
            AbortSubTransaction();
            s->block = SubFailed;
            break;
        case SubBeginPending:
        case SubReleasePending:
        case SubCommitPending:
        case SubAbortPending:
        case SubRestartPending:
            // The error hit while a savepoint statement was being carried out, so the level is in
            // no state to keep. It is removed and the error applied to the enclosing level, which
            // ends up failed or gone by its own state.
            SubAbortAndCleanup();
            AbortCurrentTransaction();
            break;
        case SubFailedEnd:
        case SubFailedRestart:
            CleanupSubTransaction();
            AbortCurrentTransaction();
            break;
    }
}

void AbortOutOfAnyTransaction()
{
    /*
     * Each round aborts what is live at the current level as after an error;
     * a level left failed is then cleaned up too, and the enclosing one is next.
     */
    for (;;) {
        // With a savepoint open in a block, the first round turns SubOpen into SubFailed and
        // cleans it up. The second turns BlockOpen into BlockFailed, cleans that up and leaves the
        // loop with the top level idle.
        AbortCurrentTransaction();
        XactLevel *s = CurrentTransactionState;
        if (s->block == SubFailed) {
            CleanupSubTransaction();
            continue;
        }
        if (s->block == BlockFailed) {
            CleanupTransaction();
            s->block = BlockIdle;
        }
        Assert(s->block == BlockIdle && s->phase == PhaseIdle);
        break;
    }
}

/* ---- transaction-control statements ---- */

void BeginTransactionBlock()
{
    XactLevel *s = CurrentTransactionState;
    switch (s->block) {
        case BlockImplicit:
            // Only the mark is set. The transaction already runs, started for this very command;
            // when the command ends, CommitTransactionCommand makes the block BlockOpen instead of
            // committing.
            s->block = BlockBeginPending;
            break;
        case BlockOpen:
        case SubOpen:
        case BlockFailed:
        case SubFailed:
            ereport(WARNING,
                    (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION), errmsg("there is already a transaction in progress")));
            break;
        default:
            elog(FATAL, "BeginTransactionBlock: unexpected state %s", BlockStateAsString(s->block));
    }
}

bool EndTransactionBlock()
{
    // The result tells the caller whether a commit will follow. False means the block had failed,
    // so that a COMMIT ends as a rollback. The work itself is left to CommitTransactionCommand.
    XactLevel *s = CurrentTransactionState;
    switch (s->block) {
        case BlockImplicit:
            ereport(WARNING,
                    (errcode(ERRCODE_NO_ACTIVE_SQL_TRANSACTION), errmsg("there is no transaction in progress")));
            return true;
        case BlockOpen:
            s->block = BlockCommitPending;
            return true;
        case BlockFailed:
            s->block = BlockFailedEnd;
            return false;
        case SubOpen:
            CommitWalk("EndTransactionBlock");
            return true;
        case SubFailed:
            AbortWalk("EndTransactionBlock");
            return false;
        default:
            elog(FATAL, "EndTransactionBlock: unexpected state %s", BlockStateAsString(s->block));
    }
    return false;
}

void UserAbortTransactionBlock()
{
    XactLevel *s = CurrentTransactionState;
    switch (s->block) {
        case BlockImplicit:
            ereport(NOTICE,
                    (errcode(ERRCODE_NO_ACTIVE_SQL_TRANSACTION), errmsg("there is no transaction in progress")));
            // A ROLLBACK outside a block still aborts the implicit transaction, after the notice.
            // It can share that path with a multi-command string whose earlier commands should be
            // undone.
            s->block = BlockAbortPending;
            break;
        case BlockOpen:
            s->block = BlockAbortPending;
            break;
        case BlockFailed:
            s->block = BlockFailedEnd;
            break;
        case SubOpen:
        case SubFailed:
            AbortWalk("UserAbortTransactionBlock");
            break;
        default:
            elog(FATAL, "UserAbortTransactionBlock: unexpected state %s", BlockStateAsString(s->block));
    }
}

bool PrepareTransactionBlock(const char *gid)
{
    bool result = EndTransactionBlock();
    if (result) {
        // EndTransactionBlock has marked the whole stack as commit-pending. Only the mark of the
        // top level is changed, so the open subtransactions still commit first and the prepare
        // follows.
        XactLevel *s = CurrentTransactionState;
        while (s->enclosing != nullptr)
            s = s->enclosing;
        if (s->block == BlockCommitPending) {
            prepareGID = MemoryContextStrdup(TopTransactionContext, gid);
            s->block = BlockPreparePending;
        } else {
            /* No block was open: the warning was given, the transaction commits as it is. */
            Assert(s->block == BlockImplicit);
            result = false;
        }
    }
    return result;
}

void PreventTransactionChain(bool isTopLevel, const char *stmtType)
{
    // The three tests give three different messages for the client. The last check covers a state
    // that none of them explains, and ends the session because the caller is about to commit on
    // its own.
    if (IsTransactionBlock())
        ereport(ERROR, (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
                        errmsg("%s cannot run inside a transaction block", stmtType)));
    if (IsSubTransaction())
        ereport(ERROR,
                (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION), errmsg("%s cannot run inside a subtransaction", stmtType)));
    if (!isTopLevel)
        ereport(ERROR, (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
                        errmsg("%s cannot be executed from a function or multi-command string", stmtType)));
    XactBlock block = CurrentTransactionState->block;
    if (block != BlockIdle && block != BlockImplicit)
        elog(FATAL, "cannot prevent transaction chain");
}

void RequireTransactionChain(bool isTopLevel, const char *stmtType)
{
    // A call from a function or a multi-command string counts as being in a chain too, so such a
    // call passes without an error.
    if (IsTransactionBlock() || IsSubTransaction() || !isTopLevel)
        return;
    ereport(ERROR, (errcode(ERRCODE_NO_ACTIVE_SQL_TRANSACTION),
                    errmsg("%s can only be used in transaction blocks", stmtType)));
}

bool IsInTransactionChain(bool isTopLevel)
{
    return IsTransactionBlock() || IsSubTransaction() || !isTopLevel || CurrentTransactionState->block > BlockImplicit;
}

/* ---- savepoints and internal subtransactions ---- */

void DefineSavepoint(const char *name)
{
    XactLevel *s = CurrentTransactionState;
    switch (s->block) {
        case BlockOpen:
        case SubOpen:
            // Leaves the new level in SubBeginPending; the end of the SAVEPOINT command starts it.
            // RestartSavepoint passes no name and starts the level itself.
            PushTransaction();
            if (name != nullptr)
                CurrentTransactionState->savepointName = MemoryContextStrdup(TopTransactionContext, name);
            break;
        default:
            elog(FATAL, "DefineSavepoint: unexpected state %s", BlockStateAsString(s->block));
    }
}

void ReleaseSavepoint(List *options)
{
    XactLevel *s = CurrentTransactionState;
    switch (s->block) {
        case BlockOpen:
            ereport(ERROR, (errcode(ERRCODE_S_E_INVALID_SPECIFICATION), errmsg("no such savepoint")));
            break;
        case SubOpen:
            break;
        default:
            elog(FATAL, "ReleaseSavepoint: unexpected state %s", BlockStateAsString(s->block));
    }
    XactLevel *target = FindSavepoint(option_savepoint_name(options));
    // Marks from the current level out to the target, both included, so releasing an outer
    // savepoint also releases those set after it. FindSavepoint has made sure that the target is
    // on this path, which is what ends the loop.
    for (XactLevel *x = s;; x = x->enclosing) {
        Assert(x->block == SubOpen);
        x->block = SubReleasePending;
        if (x == target)
            break;
    }
}

void RollbackToSavepoint(List *options)
{
    XactLevel *s = CurrentTransactionState;
    switch (s->block) {
        case BlockOpen:
        case BlockFailed:
            ereport(ERROR, (errcode(ERRCODE_S_E_INVALID_SPECIFICATION), errmsg("no such savepoint")));
            break;
        case SubOpen:
        case SubFailed:
            break;
        default:
            elog(FATAL, "RollbackToSavepoint: unexpected state %s", BlockStateAsString(s->block));
    }
    XactLevel *target = FindSavepoint(option_savepoint_name(options));
    // Levels inside the target are marked for removal and the target itself for a restart. With a,
    // b and c set in turn, ROLLBACK TO a marks c and b as abort-pending and a as restart-pending,
    // so a exists afterwards and can be rolled back to again.
    for (XactLevel *x = s; x != target; x = x->enclosing) {
        if (x->block == SubOpen)
            x->block = SubAbortPending;
        else if (x->block == SubFailed)
            x->block = SubFailedEnd;
        else
            elog(FATAL, "RollbackToSavepoint: unexpected state %s", BlockStateAsString(x->block));
    }
    if (target->block == SubOpen)
        target->block = SubRestartPending;
    else if (target->block == SubFailed)
        target->block = SubFailedRestart;
    else
        elog(FATAL, "RollbackToSavepoint: unexpected state %s", BlockStateAsString(target->block));
}

void BeginInternalSubTransaction(const char *name)
{
    XactLevel *s = CurrentTransactionState;
    // Accepts more states than DefineSavepoint: a function may need a subtransaction outside a
    // block, or in a trigger fired while the commit or prepare is already pending.
    switch (s->block) {
        case BlockImplicit:
        case BlockOpen:
        case BlockCommitPending:
        case BlockPreparePending:
        case SubOpen:
            PushTransaction();
            if (name != nullptr)
                CurrentTransactionState->savepointName = MemoryContextStrdup(TopTransactionContext, name);
            break;
        default:
            elog(FATAL, "BeginInternalSubTransaction: unexpected state %s", BlockStateAsString(s->block));
    }
    /* What the end and the start of a command would do with the pending level, without the dispatch. */
    StartSubTransaction();
    CurrentTransactionState->block = SubOpen;
    MemoryContextSwitchTo(CurTransactionContext);
}

void ReleaseCurrentSubTransaction()
{
    XactLevel *s = CurrentTransactionState;
    // Looks only at the innermost level, so the caller has to have ended the subtransactions it
    // opened inside this one.
    if (s->block != SubOpen)
        elog(ERROR, "ReleaseCurrentSubTransaction: unexpected state %s", BlockStateAsString(s->block));
    MemoryContextSwitchTo(CurTransactionContext);
    CommitSubTransaction();
}

void RollbackAndReleaseCurrentSubTransaction()
{
    XactLevel *s = CurrentTransactionState;
    // A level that has already failed was aborted when the error was handled and needs just the
    // cleanup. Afterwards the enclosing level is current, with its own owner and memory context.
    switch (s->block) {
        case SubOpen:
            AbortSubTransaction();
            break;
        case SubFailed:
            break;
        default:
            elog(FATAL, "RollbackAndReleaseCurrentSubTransaction: unexpected state %s", BlockStateAsString(s->block));
    }
    CleanupSubTransaction();
}

/* ---- status queries ---- */

bool IsTransactionState()
{
    // False while starting, committing, aborting or after a failure. Code that wants to read
    // catalogs asks this first.
    return CurrentTransactionState->phase == PhaseRunning;
}

bool IsAbortedTransactionBlockState()
{
    XactBlock block = CurrentTransactionState->block;
    return block == BlockFailed || block == SubFailed;
}

bool IsTransactionBlock()
{
    // Relies on BlockIdle and BlockImplicit being the first two enumerators. A subtransaction
    // begun inside an implicit transaction has a later state, so it counts as a block as well.
    return CurrentTransactionState->block > BlockImplicit;
}

bool IsTransactionOrTransactionBlock()
{
    return CurrentTransactionState->block != BlockIdle;
}

bool IsSubTransaction()
{
    return CurrentTransactionState->depth > 1;
}

bool TransactionStartedDuringRecovery()
{
    return CurrentTransactionState->beganInRecovery;
}

char TransactionBlockStatusCode()
{
    // The letter the client protocol reports when the server is ready: idle, in a transaction, or
    // in a failed one. The switch names each state, so a new one has to be added here or ends in
    // the FATAL below.
    XactBlock block = CurrentTransactionState->block;
    switch (block) {
        case BlockIdle:
        case BlockImplicit:
            return 'I';
        case BlockBeginPending:
        case BlockOpen:
        case BlockCommitPending:
        case BlockPreparePending:
        case SubBeginPending:
        case SubOpen:
        case SubReleasePending:
        case SubCommitPending:
            return 'T';
        case BlockFailed:
        case BlockFailedEnd:
        case BlockAbortPending:
        case SubFailed:
        case SubFailedEnd:
        case SubAbortPending:
        case SubRestartPending:
        case SubFailedRestart:
            return 'E';
    }
    elog(FATAL, "invalid transaction block state: %s", BlockStateAsString(block));
    return 0;
}

/* ---- identifiers, command counter, timestamps ---- */

TransactionId GetTopTransactionId()
{
    // Assigned on first demand, so a transaction that only reads uses up no xid.
    // GetTopTransactionIdIfAny is the variant that does not assign.
    if (!TransactionIdIsValid(TopTransactionStateData.xid))
        AssignTransactionId(&TopTransactionStateData);
    return TopTransactionStateData.xid;
}

TransactionId GetTopTransactionIdIfAny()
{
    return TopTransactionStateData.xid;
}

TransactionId GetCurrentTransactionId()
{
    XactLevel *s = CurrentTransactionState;
    if (!TransactionIdIsValid(s->xid))
        AssignTransactionId(s);
    return s->xid;
}

TransactionId GetCurrentTransactionIdIfAny()
{
    return CurrentTransactionState->xid;
}

TransactionId GetStableLatestTransactionId()
{
    // Worked out once per transaction, so repeated calls agree even if this or another transaction
    // gets an xid in between. Without an xid of its own the transaction gets the next one to be
    // handed out.
    if (currentLocalXid != stableForLocalXid) {
        stableForLocalXid = currentLocalXid;
        stableXid = GetTopTransactionIdIfAny();
        if (!TransactionIdIsValid(stableXid))
            stableXid = ReadNewTransactionId();
    }
    return stableXid;
}

CommandId GetCurrentCommandId(bool used)
{
    if (used)
        currentCommandIdUsed = true;
    return currentCommandId;
}

void CommandCounterIncrement()
{
    // Keeps a long run of read-only commands from using up the counter, and saves the calls below
    // when no row carries the current id.
    if (!currentCommandIdUsed)
        return;
    /* InvalidCommandId marks "no command" in row headers: the counter stops one short of it. */
    if (currentCommandId + 1 == InvalidCommandId)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("cannot have more than 2^32-1 commands in a transaction")));
    currentCommandId += 1;
    currentCommandIdUsed = false;
    // The snapshot has to learn the new id before the next command runs, or that command would not
    // see the rows of the one before.
    SnapshotSetCommandId(currentCommandId);
    AtCCI_RelationMap();
    CommandEndInvalidationMessages();
}

TimestampMicros GetCurrentTransactionStartTimestamp()
{
    return xactStartTimestamp;
}

TimestampMicros GetCurrentStatementStartTimestamp()
{
    return stmtStartTimestamp;
}

void SetCurrentStatementStartTimestamp()
{
    stmtStartTimestamp = GetCurrentTimestamp();
}

TimestampMicros GetCurrentTransactionStopTimestamp()
{
    return xactStopTimestamp != 0 ? xactStopTimestamp : GetCurrentTimestamp();
}

void ForceSyncCommit()
{
    forceSyncCommit = true;
}

bool TransactionIdIsCurrentTransactionId(TransactionId xid)
{
    if (!TransactionIdIsNormal(xid))
        return false;
    // Goes from the innermost level outwards. An aborting level is passed over together with its
    // children, as their rows no longer count as the transaction's own. A level without an xid has
    // no committed children to search.
    for (XactLevel *s = CurrentTransactionState; s != nullptr; s = s->enclosing) {
        if (s->phase == PhaseAborting || !TransactionIdIsValid(s->xid))
            continue;
        if (s->xid == xid)
            return true;
        // Binary search over the ascending list. With 101, 103 and 107 and a wanted xid of 105,
        // the probe of 103 moves low to 2, the probe of 107 moves high to 1, and the loop ends
        // without a match.
        int low = 0, high = s->committedChildCount - 1;
        while (low <= high) {
            int middle = low + (high - low) / 2;
            TransactionId probe = s->committedChildren[middle];
            if (probe == xid)
                return true;
            if (TransactionIdPrecedes(probe, xid))
                low = middle + 1;
            else
                high = middle - 1;
        }
    }
    return false;
}

int xactGetCommittedChildren(TransactionId **ptr)
{
    XactLevel *s = CurrentTransactionState;
    *ptr = s->committedChildCount == 0 ? nullptr : s->committedChildren;
    // The caller gets the level's own array and not a copy, so it must not free it and should use
    // it before another subtransaction commits.
    return s->committedChildCount;
}

/* ---- callbacks ---- */

void RegisterXactCallback(XactCallback callback, void *arg)
{
    PushCallback(Xact_callbacks, callback, arg);
}

void UnregisterXactCallback(XactCallback callback, void *arg)
{
    RemoveCallback(Xact_callbacks, callback, arg);
}

void RegisterSubXactCallback(SubXactCallback callback, void *arg)
{
    PushCallback(SubXact_callbacks, callback, arg);
}

void UnregisterSubXactCallback(SubXactCallback callback, void *arg)
{
    RemoveCallback(SubXact_callbacks, callback, arg);
}

/* ---- commit and abort records ---- */

TransactionId RecordTransactionCommit()
{
    TransactionId xid = GetTopTransactionIdIfAny();
    RelFileNode *rels = nullptr;
    int nrels = smgrGetPendingDeletes(true, &rels);
    TransactionId *children = nullptr;
    int nchildren = xactGetCommittedChildren(&children);
    InvalidationMessage *invalMessages = nullptr;
    int nmsgs = 0;
    bool relcacheInitFileInval = false;
    if (wal_level >= WAL_LEVEL_HOT_STANDBY)
        nmsgs = xactGetCommittedInvalidationMessages(&invalMessages, &relcacheInitFileInval);
    // Taken before the commit record is inserted, because that record moves XactLastRecEnd itself.
    // Afterwards a transaction that wrote nothing else could not be told apart.
    bool wroteWal = WroteWal();
    bool needFlush;

    if (!TransactionIdIsValid(xid)) {
        if (nrels != 0)
            elog(ERROR, "cannot commit a transaction that deleted files but has no xid");
        if (!wroteWal) {
            /* Read-only: nothing to make durable, nobody to wait for. */
            if (rels != nullptr)
                pfree(rels);
            return InvalidTransactionId;
        }
        // WAL was written without an xid, so there is no commit record and no commit log entry.
        // What remains is to flush it, or to let the WAL writer know how far to go.
        needFlush = synchronous_commit != 0 || forceSyncCommit;
        if (!needFlush)
            XLogSetAsyncXactLSN(XactLastRecEnd);
    } else {
        BufmgrCommit();
        START_CRIT_SECTION();
        /* A checkpoint starting now waits until the commit log says committed. */
        MyQxXact->commitInProgress = true;
        xactStopTimestamp = GetCurrentTimestamp();

        RecordPieces pieces;
        XactCommitRecord xlrec;
        XactCompactCommitRecord compact;
        // The full record is needed only if there are messages, files or flags to carry. The
        // common commit takes the compact form of a timestamp, a count and the child xids, and
        // replay fills in zeros for the rest.
        if (nmsgs > 0 || forceSyncCommit || nrels > 0 || relcacheInitFileInval) {
            xlrec.xact_time = xactStopTimestamp;
            xlrec.xinfo = (relcacheInitFileInval ? XACT_FLAG_RELCACHE_INIT_INVAL : 0) |
                          (forceSyncCommit ? XACT_FLAG_FORCE_SYNC : 0);
            xlrec.nrels = nrels;
            xlrec.nsubxacts = nchildren;
            xlrec.nmsgs = nmsgs;
            xlrec.dbId = MyDatabaseId;
            xlrec.tsId = MyDatabaseTableSpace;
            pieces.add(&xlrec, sizeof(xlrec));
            // The order of the pieces is the layout that xact_redo_commit and xact_desc_commit
            // step through: files, then child xids, then messages. Empty arrays take no space, so
            // the positions depend on the counts in the header.
            pieces.add(rels, nrels * sizeof(RelFileNode));
            pieces.add(children, nchildren * sizeof(TransactionId));
            pieces.add(invalMessages, nmsgs * sizeof(InvalidationMessage));
            (void) pieces.insert(XACT_REC_COMMIT);
        } else {
            compact.xact_time = xactStopTimestamp;
            compact.nsubxacts = nchildren;
            pieces.add(&compact, MinSizeOfXactCompactCommit);
            pieces.add(children, nchildren * sizeof(TransactionId));
            (void) pieces.insert(XACT_REC_COMMIT_COMPACT);
        }

        /* A transaction whose only record is its commit has nothing another commit could depend on. */
        needFlush = (wroteWal && synchronous_commit != 0) || forceSyncCommit || nrels > 0;
        // Three ways from here. An early visible commit leaves its position in commitFlushPending;
        // an asynchronous one leaves it to the WAL writer; otherwise needFlush stays true, and the
        // critical section remains open until the flush below is done.
        if (needFlush && CommitVisibleBeforeFlush(nrels)) {
            /*
             * Committed in the commit log with the record's position, as an
             * asynchronous commit is, so that no hint bit and no commit-log
             * page reaches the disk before the record; published first, so
             * that whoever sees the commit knows to wait for its flush.
             */
            PublishEarlyCommit(XactLastRecEnd);
            TransactionIdAsyncCommitTree(xid, nchildren, children, XactLastRecEnd);
            MyQxXact->commitInProgress = false;
            END_CRIT_SECTION();
            commitFlushPending = XactLastRecEnd;
            needFlush = false;
        } else if (!needFlush) {
            XLogSetAsyncXactLSN(XactLastRecEnd);
            /* Hint bits wait for the flush of this record before trusting the commit. */
            TransactionIdAsyncCommitTree(xid, nchildren, children, XactLastRecEnd);
            MyQxXact->commitInProgress = false;
            END_CRIT_SECTION();
        }
    }

    if (needFlush) {
        if (CommitDelay > 0 && enableFsync && MinimumActiveBackends(CommitSiblings))
            qx_usleep(CommitDelay);
        // The flush comes before the commit log entry, which on this path is written without a WAL
        // position. The entry could otherwise reach the disk ahead of the record that justifies
        // it.
        XLogFlush(XactLastRecEnd);
        if (max_wal_senders > 0)
            WalSndWakeup();
        if (TransactionIdIsValid(xid)) {
            TransactionIdCommitTree(xid, nchildren, children);
            MyQxXact->commitInProgress = false;
            END_CRIT_SECTION();
        }
    }

    // Worked out from the child array before the transaction's memory goes, and returned for the
    // proc array, which needs the newest xid that ended here.
    TransactionId latestXid = TransactionIdLatest(xid, nchildren, children);
    /* A synchronous standby confirms before the transaction leaves the proc array. */
    if (wroteWal && XLogRecPtrIsInvalid(commitFlushPending))
        SyncRepWaitForLSN(XactLastRecEnd);

    XactLastRecEnd.xrecoff = 0;
    if (rels != nullptr)
        pfree(rels);
    return latestXid;
}

TransactionId RecordTransactionAbort(bool isSubXact)
{
    // Serves the top level and subtransactions alike, since the current level is the one that
    // aborts. Without an xid nothing in the shared state refers to it, so no record is needed.
    TransactionId xid = GetCurrentTransactionIdIfAny();
    if (!TransactionIdIsValid(xid)) {
        if (!isSubXact)
            XactLastRecEnd.xrecoff = 0;
        return InvalidTransactionId;
    }
    // The commit log cannot be taken back once others may have acted on it, so an abort after that
    // point stops the server.
    if (TransactionIdDidCommit(xid))
        elog(PANIC, "cannot abort transaction %u, it was already committed", xid);

    RelFileNode *rels = nullptr;
    int nrels = smgrGetPendingDeletes(false, &rels);
    TransactionId *children = nullptr;
    int nchildren = xactGetCommittedChildren(&children);

    START_CRIT_SECTION();
    XactAbortRecord xlrec;
    xlrec.xact_time = GetCurrentTimestamp();
    if (!isSubXact)
        xactStopTimestamp = xlrec.xact_time;
    xlrec.nrels = nrels;
    xlrec.nsubxacts = nchildren;
    RecordPieces pieces;
    pieces.add(&xlrec, sizeof(xlrec));
    pieces.add(rels, nrels * sizeof(RelFileNode));
    pieces.add(children, nchildren * sizeof(TransactionId));
    /* Not flushed: an abort needs no durability; the WAL writer gets to it soon. */
    (void) pieces.insert(XACT_REC_ABORT);
    if (!isSubXact)
        XLogSetAsyncXactLSN(XactLastRecEnd);
    // Marked in the commit log after the record is inserted, and in the same critical section, so
    // the two cannot be separated by an error.
    TransactionIdAbortTree(xid, nchildren, children);
    END_CRIT_SECTION();

    TransactionId latestXid = TransactionIdLatest(xid, nchildren, children);
    if (isSubXact)
        XidCacheRemoveRunningXids(xid, nchildren, children, latestXid);
    else
        XactLastRecEnd.xrecoff = 0;
    if (rels != nullptr)
        pfree(rels);
    return latestXid;
}

/* ---- replay and description ---- */

namespace
{

void AdvanceNextXidPast(TransactionId latest)
{
    // Raises the counter past xids seen in the log, so they are not given out again after
    // recovery. A counter of 100 and a latest xid of 105 give 106; a latest of 99 changes nothing.
    // TransactionIdAdvance steps over the special ids after a wrap.
    if (TransactionIdFollowsOrEquals(latest, ShmemVariableCache->xidCounter)) {
        LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
        ShmemVariableCache->xidCounter = latest;
        TransactionIdAdvance(ShmemVariableCache->xidCounter);
        LWLockRelease(XidCounterLock);
    }
}

void xact_redo_commit_internal(TransactionId xid, XLogRecPtr lsn, const TransactionId *subxids, int nsubxacts,
                               const InvalidationMessage *msgs, int nmsgs, const RelFileNode *rels, int nrels, Oid dbId,
                               Oid tsId, uint32 xinfo)
{
    TransactionId latest = TransactionIdLatest(xid, nsubxacts, subxids);
    AdvanceNextXidPast(latest);
    ForgetUncommittedCreations(xid, nsubxacts, subxids);
    dbase_redo_commit(xid, nsubxacts, subxids);

    // Without a standby nobody reads during replay, so the commit log entry is enough. Otherwise
    // the xids are first recorded as known, then marked committed, and only then expired from the
    // running set, so a reader does not see them as neither running nor committed.
    if (standbyState == StandbyStateOff) {
        TransactionIdCommitTree(xid, nsubxacts, subxids);
    } else {
        RecordKnownAssignedTransactionIds(latest);
        TransactionIdAsyncCommitTree(xid, nsubxacts, subxids, lsn);
        ExpireTreeKnownAssignedTransactionIds(xid, nsubxacts, subxids, latest);
        ProcessCommittedInvalidationMessages(msgs, nmsgs, (xinfo & XACT_FLAG_RELCACHE_INIT_INVAL) != 0, dbId, tsId);
        // Locks go after the invalidations have been processed, as at a commit on the primary.
        StandbyReleaseLockTree(xid, nsubxacts, subxids);
    }
    DropRelationFiles(rels, nrels);
    if (xinfo & XACT_FLAG_FORCE_SYNC)
        XLogFlush(lsn);
}

void xact_redo_commit(const XactCommitRecord *xlrec, TransactionId xid, XLogRecPtr lsn)
{
    // Each array starts where the one before it ends. With nrels 0 the child xids begin directly
    // after the header, which is why the counts have to be right before the later pointers are
    // used.
    auto *rels = reinterpret_cast<const RelFileNode *>(reinterpret_cast<const char *>(xlrec) + sizeof(*xlrec));
    auto *subxids = reinterpret_cast<const TransactionId *>(rels + xlrec->nrels);
    auto *msgs = reinterpret_cast<const InvalidationMessage *>(subxids + xlrec->nsubxacts);
    xact_redo_commit_internal(xid, lsn, subxids, xlrec->nsubxacts, msgs, xlrec->nmsgs, rels, xlrec->nrels, xlrec->dbId,
                              xlrec->tsId, xlrec->xinfo);
}

void xact_redo_abort(const XactAbortRecord *xlrec, TransactionId xid)
{
    auto *rels = reinterpret_cast<const RelFileNode *>(reinterpret_cast<const char *>(xlrec) + sizeof(*xlrec));
    auto *subxids = reinterpret_cast<const TransactionId *>(rels + xlrec->nrels);
    // Follows the commit path without messages, because an aborted transaction changed no catalog
    // that others could have cached. The files dropped below are those the abort record listed for
    // removal.
    TransactionId latest = TransactionIdLatest(xid, xlrec->nsubxacts, subxids);
    AdvanceNextXidPast(latest);
    if (standbyState == StandbyStateOff) {
        TransactionIdAbortTree(xid, xlrec->nsubxacts, subxids);
    } else {
        RecordKnownAssignedTransactionIds(latest);
        TransactionIdAbortTree(xid, xlrec->nsubxacts, subxids);
        ExpireTreeKnownAssignedTransactionIds(xid, xlrec->nsubxacts, subxids, latest);
        StandbyReleaseLockTree(xid, xlrec->nsubxacts, subxids);
    }
    DropRelationFiles(rels, xlrec->nrels);
}

void desc_subxacts(StringInfo buf, const TransactionId *subxids, int n)
{
    if (n > 0) {
        appendStringInfoString(buf, "; subxacts:");
        for (int i = 0; i < n; i++)
            appendStringInfo(buf, " %u", subxids[i]);
    }
}

void desc_rels(StringInfo buf, const RelFileNode *rels, int n)
{
    if (n > 0) {
        appendStringInfoString(buf, "; rels:");
        for (int i = 0; i < n; i++) {
            char *path = relpathbackend(rels[i], InvalidBackendId, MAIN_FORKNUM);
            appendStringInfo(buf, " %s", path);
            pfree(path);
        }
    }
}

void xact_desc_commit(StringInfo buf, const XactCommitRecord *xlrec)
{
    auto *rels = reinterpret_cast<const RelFileNode *>(reinterpret_cast<const char *>(xlrec) + sizeof(*xlrec));
    auto *subxids = reinterpret_cast<const TransactionId *>(rels + xlrec->nrels);
    auto *msgs = reinterpret_cast<const InvalidationMessage *>(subxids + xlrec->nsubxacts);
    appendStringInfoString(buf, timestamptz_to_str(xlrec->xact_time));
    desc_rels(buf, rels, xlrec->nrels);
    desc_subxacts(buf, subxids, xlrec->nsubxacts);
    if (xlrec->nmsgs > 0) {
        if (xlrec->xinfo & XACT_FLAG_RELCACHE_INIT_INVAL)
            appendStringInfo(buf, "; relcache init file inval dbid %u tsid %u", xlrec->dbId, xlrec->tsId);
        appendStringInfoString(buf, "; inval msgs:");
        for (int i = 0; i < xlrec->nmsgs; i++) {
            const InvalidationMessage *msg = &msgs[i];
            uint32 value;
            // Copied out by bytes from offset 8, so one read serves the message kinds that print a
            // number without naming their struct. The sign of id separates them: zero and above is
            // a catalog cache, the negative values are the other kinds.
            memcpy(&value, reinterpret_cast<const char *>(msg) + 8, sizeof(value));
            if (msg->id >= 0)
                appendStringInfo(buf, " catcache %d", int(msg->id));
            else if (msg->id == -1)
                appendStringInfo(buf, " catalog %u", value);
            else if (msg->id == -2)
                appendStringInfo(buf, " relcache %u", value);
            else if (msg->id == -3)
                appendStringInfoString(buf, " smgr");
            else if (msg->id == -4)
                appendStringInfoString(buf, " relmap");
            else
                appendStringInfo(buf, " unknown id %d", int(msg->id));
        }
    }
}

void xact_desc_abort(StringInfo buf, const XactAbortRecord *xlrec)
{
    auto *rels = reinterpret_cast<const RelFileNode *>(reinterpret_cast<const char *>(xlrec) + sizeof(*xlrec));
    auto *subxids = reinterpret_cast<const TransactionId *>(rels + xlrec->nrels);
    appendStringInfoString(buf, timestamptz_to_str(xlrec->xact_time));
    desc_rels(buf, rels, xlrec->nrels);
    desc_subxacts(buf, subxids, xlrec->nsubxacts);
}

} // namespace

void xact_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    // The masked bits are the record's kind within this resource manager. The body starts directly
    // after the fixed record header.
    uint8 info = record->xl_info & XLR_RMGR_INFO_MASK;
    char *body = reinterpret_cast<char *>(record) + SizeOfXLogRecord;
    TransactionId xid = record->xl_xid;

    switch (info) {
        case XACT_REC_COMMIT_COMPACT: {
            auto *xlrec = reinterpret_cast<XactCompactCommitRecord *>(body);
            auto *subxids = reinterpret_cast<TransactionId *>(body + MinSizeOfXactCompactCommit);
            // The compact form carries no database, files, messages or flags, so empty values are
            // passed and both forms share one path.
            xact_redo_commit_internal(xid, lsn, subxids, xlrec->nsubxacts, nullptr, 0, nullptr, 0, InvalidOid,
                                      InvalidOid, 0);
            break;
        }
        case XACT_REC_COMMIT:
            xact_redo_commit(reinterpret_cast<XactCommitRecord *>(body), xid, lsn);
            break;
        case XACT_REC_PREPARE:
            // Recreates the state file from the logged body, so that a later COMMIT PREPARED finds
            // the transaction after a restart.
            RecreateTwoPhaseFile(xid, body, record->xl_len);
            KeepPreparedCreations(xid, body);
            break;
        case XACT_REC_ABORT:
            xact_redo_abort(reinterpret_cast<XactAbortRecord *>(body), xid);
            break;
        case XACT_REC_COMMIT_PREPARED: {
            auto *xlrec = reinterpret_cast<XactCommitPreparedRecord *>(body);
            // The record's own xid is not the one that commits: the prepared transaction's is
            // stored in the body. The file is removed only after the commit has been replayed.
            xact_redo_commit(&xlrec->crec, xlrec->xid, lsn);
            RemoveTwoPhaseFile(xlrec->xid, false);
            break;
        }
        case XACT_REC_ABORT_PREPARED: {
            auto *xlrec = reinterpret_cast<XactAbortPreparedRecord *>(body);
            xact_redo_abort(&xlrec->arec, xlrec->xid);
            RemoveTwoPhaseFile(xlrec->xid, false);
            break;
        }
        case XACT_REC_ASSIGNMENT: {
            auto *xlrec = reinterpret_cast<XactAssignmentRecord *>(body);
            // Used only once the standby tracks running transactions. Before that there is no set
            // of known xids in which children could be folded into their parent.
            if (standbyState >= StandbyStateTracking)
                ProcArrayApplyXidAssignment(xlrec->xtop, xlrec->nsubxacts,
                                            reinterpret_cast<TransactionId *>(body + MinSizeOfXactAssignment));
            break;
        }
        default:
            // An unknown kind means that the log cannot be followed any further, and going on
            // would leave the data out of step with it. The description function below prints
            // "UNKNOWN" instead, since it changes nothing.
            elog(PANIC, "xact_redo: unknown op code %u", unsigned(info));
    }
}

void xact_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLR_RMGR_INFO_MASK;
    switch (info) {
        case XACT_REC_COMMIT:
            appendStringInfoString(buf, "commit: ");
            xact_desc_commit(buf, reinterpret_cast<XactCommitRecord *>(rec));
            break;
        case XACT_REC_COMMIT_COMPACT: {
            // Printed like a full commit with the same "commit: " prefix, so the two forms cannot
            // be told apart by the prefix in the output.
            auto *xlrec = reinterpret_cast<XactCompactCommitRecord *>(rec);
            appendStringInfoString(buf, "commit: ");
            appendStringInfoString(buf, timestamptz_to_str(xlrec->xact_time));
            desc_subxacts(buf, reinterpret_cast<TransactionId *>(rec + MinSizeOfXactCompactCommit), xlrec->nsubxacts);
            break;
        }
        case XACT_REC_PREPARE:
            appendStringInfoString(buf, "prepare");
            break;
        case XACT_REC_ABORT:
            appendStringInfoString(buf, "abort: ");
            xact_desc_abort(buf, reinterpret_cast<XactAbortRecord *>(rec));
            break;
        case XACT_REC_COMMIT_PREPARED: {
            auto *xlrec = reinterpret_cast<XactCommitPreparedRecord *>(rec);
            appendStringInfo(buf, "commit prepared %u: ", xlrec->xid);
            xact_desc_commit(buf, &xlrec->crec);
            break;
        }
        case XACT_REC_ABORT_PREPARED: {
            auto *xlrec = reinterpret_cast<XactAbortPreparedRecord *>(rec);
            appendStringInfo(buf, "abort prepared %u: ", xlrec->xid);
            xact_desc_abort(buf, &xlrec->arec);
            break;
        }
        case XACT_REC_ASSIGNMENT: {
            auto *xlrec = reinterpret_cast<XactAssignmentRecord *>(rec);
            appendStringInfo(buf, "xid assignment xtop %u: ", xlrec->xtop);
            appendStringInfoString(buf, "subxacts:");
            auto *xids = reinterpret_cast<TransactionId *>(rec + MinSizeOfXactAssignment);
            for (int i = 0; i < xlrec->nsubxacts; i++)
                appendStringInfo(buf, " %u", xids[i]);
            break;
        }
        default:
            appendStringInfoString(buf, "UNKNOWN");
    }
}
