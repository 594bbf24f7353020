/*
 * Running portals: the strategy a portal runs with, incremental runs of a
 * single query (cursors fetch a few rows at a time, forwards or backwards),
 * statements run once into the portal's store and read from there, lists
 * run to completion, cursor positioning for FETCH and MOVE, query
 * descriptors and completion tags.
 */
#include "corvex.h"

#include "access/commitwait.h"

#include "access/xact.h"
#include "executor/execdesc.h"
#include "executor/executor.h"
#include "executor/tstoreReceiver.h"
#include "executor/tuptable.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "tcop/pquery.h"
#include "tcop/tcopprot.h"
#include "commands/prepare.h"
#include "tcop/utility.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "utils/tuplestore.h"

#include <climits>
#include <optional>
#include <cstdio>
#include <cstring>

Portal ActivePortal = nullptr;

QueryDesc *CreateQueryDesc(PlannedStmt *plannedstmt, const char *sourceText, Snapshot snapshot,
                           Snapshot crosscheckSnapshot, DestReceiver *dest, ParamList params, int instrumentOptions)
{
    QueryDesc *qd = palloc0_object<QueryDesc>();
    qd->operation = plannedstmt->commandType;
    qd->plannedStmt = plannedstmt;
    qd->utilityStmt = plannedstmt->utilityStmt;
    qd->sourceText = sourceText;
    /* The descriptor holds its own references, so that the caller may pop or drop its copies. */
    qd->snapshot = RegisterSnapshot(snapshot);
    qd->crosscheckSnapshot = RegisterSnapshot(crosscheckSnapshot);
    qd->dest = dest;
    qd->params = params;
    qd->instrumentOptions = instrumentOptions;
    return qd;
}

void FreeQueryDesc(QueryDesc *qdesc)
{
    Assert(qdesc->executorState == nullptr);
    UnregisterSnapshot(qdesc->snapshot);
    UnregisterSnapshot(qdesc->crosscheckSnapshot);
    pfree(qdesc);
}

PortalRunStrategy ChoosePortalStrategy(List *stmts)
{
    if (list_length(stmts) == 1) {
        Node *stmt = (Node *) linitial(stmts);
        if (IsA(stmt, Query)) {
            Query *query = (Query *) stmt;
            if (query->canSetTag) {
                if (query->commandType == CommandType::Select && query->utilityStmt == nullptr)
                    return query->hasModifyingCTE ? StrategyOneModifyingWith : StrategyOneQuery;
                if (query->commandType == CommandType::Utility && query->utilityStmt != nullptr)
                    return UtilityReturnsTuples(query->utilityStmt) ? StrategyUtilityRows : StrategyMultiQuery;
            }
        } else if (IsA(stmt, PlannedStmt)) {
            PlannedStmt *pstmt = (PlannedStmt *) stmt;
            if (pstmt->canSetTag && pstmt->commandType == CommandType::Select && pstmt->utilityStmt == nullptr)
                return pstmt->hasModifyingCTE ? StrategyOneModifyingWith : StrategyOneQuery;
        } else {
            return UtilityReturnsTuples(stmt) ? StrategyUtilityRows : StrategyMultiQuery;
        }
    }

    /* Several statements (or one not covered above): one tag-setter with RETURNING runs as a returning portal. */
    int nSetTag = 0;
    ListItem *lc;
    foreach (lc, stmts) {
        Node *stmt = (Node *) lfirst(lc);
        if (IsA(stmt, Query)) {
            Query *query = (Query *) stmt;
            if (query->canSetTag) {
                if (++nSetTag > 1 || query->returningList == NIL)
                    return StrategyMultiQuery;
            }
        } else if (IsA(stmt, PlannedStmt)) {
            PlannedStmt *pstmt = (PlannedStmt *) stmt;
            if (pstmt->canSetTag) {
                if (++nSetTag > 1 || !pstmt->hasReturning)
                    return StrategyMultiQuery;
            }
        }
    }
    return nSetTag == 1 ? StrategyOneReturning : StrategyMultiQuery;
}

Node *PortalListGetPrimaryStmt(List *stmts)
{
    ListItem *lc;
    foreach (lc, stmts) {
        Node *stmt = (Node *) lfirst(lc);
        if (IsA(stmt, PlannedStmt)) {
            if (((PlannedStmt *) stmt)->canSetTag)
                return stmt;
        } else if (IsA(stmt, Query)) {
            if (((Query *) stmt)->canSetTag)
                return stmt;
        } else if (list_length(stmts) == 1) {
            return stmt;
        }
    }
    return nullptr;
}

List *FetchStatementTargetList(Node *stmt)
{
    if (stmt == nullptr)
        return NIL;
    if (IsA(stmt, Query)) {
        Query *query = (Query *) stmt;
        if (query->commandType == CommandType::Utility && query->utilityStmt != nullptr)
            return FetchStatementTargetList(query->utilityStmt);
        if (query->commandType == CommandType::Select && query->utilityStmt == nullptr)
            return query->targetList;
        return query->returningList;
    }
    if (IsA(stmt, PlannedStmt)) {
        PlannedStmt *pstmt = (PlannedStmt *) stmt;
        if ((pstmt->commandType == CommandType::Select && pstmt->utilityStmt == nullptr) || pstmt->hasReturning)
            return pstmt->planTree != nullptr ? pstmt->planTree->targetlist : NIL;
        return NIL;
    }
    if (IsA(stmt, FetchStmt)) {
        FetchStmt *fstmt = (FetchStmt *) stmt;
        if (fstmt->is_move)
            return NIL;
        Portal subportal = GetPortalByName(fstmt->portalname);
        Assert(subportal != nullptr);
        return FetchPortalTargetList(subportal);
    }
    if (IsA(stmt, ExecuteStmt)) {
        PreparedStatement *entry = FetchPreparedStatement(((ExecuteStmt *) stmt)->name, true);
        return FetchPreparedStatementTargetList(entry);
    }
    return NIL;
}

List *FetchPortalTargetList(Portal portal)
{
    if (portal->strategy == StrategyMultiQuery)
        return NIL;
    return FetchStatementTargetList(PortalListGetPrimaryStmt(portal->statements));
}

QueryDesc *CreateUtilityQueryDesc(Node *utilitystmt, const char *sourceText, Snapshot snapshot, DestReceiver *dest,
                                  ParamList params)
{
    QueryDesc *qd = palloc0_object<QueryDesc>();
    qd->operation = CommandType::Utility;
    qd->utilityStmt = utilitystmt;
    qd->sourceText = sourceText;
    qd->snapshot = RegisterSnapshot(snapshot);
    qd->dest = dest;
    qd->params = params;
    return qd;
}

void ProcessQuery(PlannedStmt *plan, const char *sourceText, ParamList params, DestReceiver *dest,
                  char *completionTag)
{
    elog(DEBUG3, "ProcessQuery");
    QueryDesc *queryDesc = CreateQueryDesc(plan, sourceText, GetActiveSnapshot(), nullptr, dest, params, 0);
    ExecutorStart(queryDesc, 0);
    ExecutorRun(queryDesc, ScanDirectionKind::Forward, 0L);

    if (completionTag != nullptr) {
        ExecutorState *estate = queryDesc->executorState;
        switch (queryDesc->operation) {
        case CommandType::Select:
            snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "SELECT " UINT64_FORMAT, estate->processed);
            break;
        case CommandType::Insert:
            snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "INSERT %u " UINT64_FORMAT,
                     estate->processed == 1 ? estate->lastOid : InvalidOid, estate->processed);
            break;
        case CommandType::Update:
            snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "UPDATE " UINT64_FORMAT, estate->processed);
            break;
        case CommandType::Delete:
            snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "DELETE " UINT64_FORMAT, estate->processed);
            break;
        default:
            strcpy(completionTag, "???");
            break;
        }
    }

    ExecutorFinish(queryDesc);
    ExecutorEnd(queryDesc);
    FreeQueryDesc(queryDesc);
}

/* The process-wide variables a running portal sets, put back on every way out. */
struct PortalRunState {
    Portal saveActivePortal = ActivePortal;
    ResourceOwner saveResourceOwner = CurrentResourceOwner;
    MemoryContext savePortalContext = PortalContext;
    MemoryContext saveMemoryContext = CurrentMemoryContext;

    void enter(Portal portal)
    {
        ActivePortal = portal;
        CurrentResourceOwner = portal->resourceOwner;
        PortalContext = portal->heapContext;
        MemoryContextSwitchTo(portal->heapContext);
    }
    void restore() const
    {
        MemoryContextSwitchTo(saveMemoryContext);
        ActivePortal = saveActivePortal;
        CurrentResourceOwner = saveResourceOwner;
        PortalContext = savePortalContext;
    }
};

static void reset_position(Portal portal)
{
    portal->atStart = true;
    portal->atEnd = false;
    portal->positionOverflow = false;
    portal->position = 0;
}

void PortalStart(Portal portal, ParamList params, int eflags, bool use_active_snapshot)
{
    Assert(portal->status == PORTAL_DEFINED);
    PortalRunState state;
    state.enter(portal);

    QX_TRY();
    {
        portal->params = params;
        portal->strategy = ChoosePortalStrategy(portal->statements);

        switch (portal->strategy) {
        case StrategyOneQuery: {
            /* The caller's planning snapshot is reused when asked, so planning and execution see the same data. */
            PushActiveSnapshot(use_active_snapshot ? GetActiveSnapshot() : GetTransactionSnapshot());
            QueryDesc *queryDesc = CreateQueryDesc((PlannedStmt *) linitial(portal->statements), portal->sourceText,
                                                   GetActiveSnapshot(), nullptr, None_Receiver, params, 0);
            int myeflags = eflags;
            if (portal->cursorOptions & CURSOR_OPT_SCROLL)
                myeflags |= ExecFlagRewind | ExecFlagBackward;
            ExecutorStart(queryDesc, myeflags);
            portal->queryDesc = queryDesc;
            portal->resultDesc = queryDesc->tupleDesc;
            reset_position(portal);
            PopActiveSnapshot();
            break;
        }
        case StrategyOneReturning:
        case StrategyOneModifyingWith: {
            Node *pstmt = PortalListGetPrimaryStmt(portal->statements);
            Assert(IsA(pstmt, PlannedStmt));
            portal->resultDesc = ExecCleanTypeFromTL(((PlannedStmt *) pstmt)->planTree->targetlist, false);
            reset_position(portal);
            break;
        }
        case StrategyUtilityRows:
            portal->resultDesc = UtilityTupleDescriptor(PortalListGetPrimaryStmt(portal->statements));
            reset_position(portal);
            break;
        case StrategyMultiQuery:
            portal->resultDesc = nullptr;
            break;
        }
    }
    QX_CATCH();
    {
        MarkPortalFailed(portal);
        state.restore();
        QX_RE_THROW();
    }
    QX_END_TRY();

    state.restore();
    portal->status = PORTAL_READY;
}

void PortalSetResultFormat(Portal portal, int nFormats, const int16 *formats)
{
    if (portal->resultDesc == nullptr)
        return;
    int natts = portal->resultDesc->natts;
    portal->resultFormats = (int16 *) MemoryContextAlloc(portal->heapContext, natts * sizeof(int16));
    if (nFormats > 1) {
        if (nFormats != natts)
            ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("bind message has %d result formats but query has %d columns", nFormats, natts)));
        memcpy(portal->resultFormats, formats, natts * sizeof(int16));
    } else {
        int16 format = nFormats == 1 ? formats[0] : 0;
        for (int i = 0; i < natts; i++)
            portal->resultFormats[i] = format;
    }
}

/* Sends up to count rows (0: all) from the hold store in direction. */
static uint64 RunFromStore(Portal portal, ScanDirectionKind direction, int64 count, DestReceiver *dest)
{
    uint64 current = 0;
    TupleTableSlot *slot = MakeSingleTupleTableSlot(portal->resultDesc);
    dest->rStartup(dest, CommandType::Select, portal->resultDesc);

    if (direction != ScanDirectionKind::NoMovement) {
        bool forward = direction == ScanDirectionKind::Forward;
        for (;;) {
            bool ok;
            {
                MemoryContextScope scope(portal->holdContext);
                ok = tuplestore_gettupleslot(portal->holdStore, forward, false, slot);
            }
            if (!ok)
                break;
            dest->receiveSlot(slot, dest);
            ExecClearTuple(slot);
            current++;
            if (count > 0 && current == (uint64) count)
                break;
        }
    }

    dest->rShutdown(dest);
    ExecDropSingleTupleTableSlot(slot);
    return current;
}

/* Fetches up to count rows (FETCH_ALL: all) in one direction; keeps the cursor position exact or marks it not. */
static uint64 PortalRunSelect(Portal portal, bool forward, int64 count, DestReceiver *dest)
{
    QueryDesc *queryDesc = portal->queryDesc;
    Assert(queryDesc != nullptr || portal->holdStore != nullptr);
    if (queryDesc != nullptr)
        queryDesc->dest = dest;

    ScanDirectionKind direction;
    if (forward) {
        direction = (portal->atEnd || count <= 0) ? ScanDirectionKind::NoMovement : ScanDirectionKind::Forward;
    } else {
        if (portal->cursorOptions & CURSOR_OPT_NO_SCROLL)
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE), errmsg("cursor can only scan forward"),
                            errhint("Declare it with SCROLL option to enable backward scan.")));
        direction = (portal->atStart || count <= 0) ? ScanDirectionKind::NoMovement : ScanDirectionKind::Backward;
    }
    /* The executor's and the store's "all" is 0. */
    if (count == FETCH_ALL)
        count = 0;

    uint64 nprocessed;
    if (portal->holdStore != nullptr) {
        nprocessed = RunFromStore(portal, direction, count, dest);
    } else {
        PushActiveSnapshot(queryDesc->snapshot);
        ExecutorRun(queryDesc, direction, (long) count);
        nprocessed = queryDesc->executorState->processed;
        PopActiveSnapshot();
    }

    /* Positions wrap as unsigned values: a wrap marks the position inexact instead of overflowing. */
    if (direction == ScanDirectionKind::Forward) {
        if (nprocessed > 0)
            portal->atStart = false;
        if (count == 0 || nprocessed < (uint64) count)
            portal->atEnd = true;
        int64 oldpos = portal->position;
        portal->position = (int64) ((uint64) oldpos + nprocessed);
        if (portal->position < oldpos)
            portal->positionOverflow = true;
    } else if (direction == ScanDirectionKind::Backward) {
        if (nprocessed > 0 && portal->atEnd) {
            portal->atEnd = false;
            portal->position = (int64) ((uint64) portal->position + 1);
        }
        if (count == 0 || nprocessed < (uint64) count) {
            portal->atStart = true;
            portal->position = 0;
            portal->positionOverflow = false;
        } else {
            int64 oldpos = portal->position;
            portal->position = (int64) ((uint64) oldpos - nprocessed);
            if (portal->position > oldpos || portal->position <= 0)
                portal->positionOverflow = true;
        }
    }
    return nprocessed;
}

static bool needs_no_snapshot(Node *utilityStmt)
{
    switch (nodeTag(utilityStmt)) {
    case T_TransactionStmt:
    case T_LockStmt:
    case T_VariableSetStmt:
    case T_VariableShowStmt:
    case T_ConstraintsSetStmt:
    case T_FetchStmt:
    case T_ListenStmt:
    case T_NotifyStmt:
    case T_UnlistenStmt:
    case T_CheckpointStmt:
        return true;
    default:
        return false;
    }
}

static void PortalRunUtility(Portal portal, Node *utilityStmt, bool isTopLevel, DestReceiver *dest,
                             char *completionTag)
{
    elog(DEBUG3, "ProcessUtility");
    bool active_snapshot_set = false;
    if (!needs_no_snapshot(utilityStmt)) {
        PushActiveSnapshot(GetTransactionSnapshot());
        active_snapshot_set = true;
    }
    ProcessUtility(utilityStmt, portal->sourceText, portal->params, isTopLevel, dest, completionTag);
    /* The statement may have changed context (a transaction command). */
    MemoryContextSwitchTo(portal->heapContext);
    /* Some statements pop the snapshot themselves. */
    if (active_snapshot_set && ActiveSnapshotSet())
        PopActiveSnapshot();
}

static void PortalRunMulti(Portal portal, bool isTopLevel, DestReceiver *dest, DestReceiver *altdest,
                           char *completionTag)
{
    /* In the extended protocol a multi-statement portal sends no rows. */
    if (dest->mydest == DestRemoteExecute)
        dest = None_Receiver;
    if (altdest->mydest == DestRemoteExecute)
        altdest = None_Receiver;

    bool active_snapshot_set = false;
    ListItem *stmtlist_item;
    foreach (stmtlist_item, portal->statements) {
        Node *stmt = (Node *) lfirst(stmtlist_item);
        CHECK_FOR_INTERRUPTS();

        if (IsA(stmt, PlannedStmt) && ((PlannedStmt *) stmt)->utilityStmt == nullptr) {
            PlannedStmt *pstmt = (PlannedStmt *) stmt;
            if (log_executor_stats)
                ResetUsage();
            /* Each statement sees what the ones before it changed. */
            if (!active_snapshot_set) {
                PushActiveSnapshot(GetTransactionSnapshot());
                active_snapshot_set = true;
            } else {
                UpdateActiveSnapshotCommandId();
            }
            {
                /* What a client's INSERT, UPDATE or DELETE reads it builds on (see commitwait.h). */
                std::optional<WritingStatementScope> writing;
                if (isTopLevel && pstmt->commandType != CommandType::Select)
                    writing.emplace();
                if (pstmt->canSetTag)
                    ProcessQuery(pstmt, portal->sourceText, portal->params, dest, completionTag);
                else
                    ProcessQuery(pstmt, portal->sourceText, portal->params, altdest, nullptr);
            }
            if (log_executor_stats)
                ShowUsage("EXECUTOR STATISTICS");
        } else if (list_length(portal->statements) == 1) {
            PortalRunUtility(portal, stmt, isTopLevel, dest, completionTag);
        } else {
            PortalRunUtility(portal, stmt, isTopLevel, altdest, nullptr);
        }

        if (lnext(stmtlist_item) != nullptr)
            CommandCounterIncrement();
        MemoryContextDeleteChildren(portal->heapContext);
    }

    if (active_snapshot_set)
        PopActiveSnapshot();

    if (completionTag != nullptr && completionTag[0] == '\0') {
        if (portal->commandTag != nullptr)
            snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "%s", portal->commandTag);
        if (strcmp(completionTag, "SELECT") == 0)
            strcpy(completionTag, "SELECT 0 0");
        else if (strcmp(completionTag, "INSERT") == 0)
            strcpy(completionTag, "INSERT 0 0");
        else if (strcmp(completionTag, "UPDATE") == 0)
            strcpy(completionTag, "UPDATE 0");
        else if (strcmp(completionTag, "DELETE") == 0)
            strcpy(completionTag, "DELETE 0");
    }
}

/* Runs the portal's one statement into its hold store; its completion tag becomes the portal's. */
static void FillPortalStore(Portal portal, bool isTopLevel)
{
    PortalCreateHoldStore(portal);
    DestReceiver *treceiver = CreateDestReceiver(DestTuplestore);
    SetTuplestoreDestReceiverParams(treceiver, portal->holdStore, portal->holdContext, false);

    char completionTag[COMPLETION_TAG_BUFSIZE];
    completionTag[0] = '\0';
    switch (portal->strategy) {
    case StrategyOneReturning:
    case StrategyOneModifyingWith:
        PortalRunMulti(portal, isTopLevel, treceiver, None_Receiver, completionTag);
        break;
    case StrategyUtilityRows:
        PortalRunUtility(portal, (Node *) linitial(portal->statements), isTopLevel, treceiver, completionTag);
        break;
    default:
        elog(ERROR, "unsupported portal strategy: %d", (int) portal->strategy);
    }
    if (completionTag[0] != '\0')
        portal->commandTag = pstrdup(completionTag);
    treceiver->rDestroy(treceiver);
}

bool PortalRun(Portal portal, int64 count, bool isTopLevel, DestReceiver *dest, DestReceiver *altdest,
               char *completionTag)
{
    if (completionTag != nullptr)
        completionTag[0] = '\0';
    /* A multi-statement portal reports each of its statements instead. */
    bool report_stats = log_executor_stats && portal->strategy != StrategyMultiQuery;
    if (report_stats) {
        elog(DEBUG3, "PortalRun");
        ResetUsage();
    }

    if (portal->status != PORTAL_READY)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("portal \"%s\" cannot be run", portal->name)));
    portal->status = PORTAL_ACTIVE;

    ResourceOwner saveTopTransactionResourceOwner = TopTransactionResourceOwner;
    MemoryContext saveTopTransactionContext = TopTransactionContext;
    PortalRunState state;
    state.enter(portal);

    bool result = false;
    auto restore = [&] {
        /* The statements may have committed and started a new transaction. */
        MemoryContextSwitchTo(state.saveMemoryContext == saveTopTransactionContext ? TopTransactionContext
                                                                                   : state.saveMemoryContext);
        ActivePortal = state.saveActivePortal;
        CurrentResourceOwner = state.saveResourceOwner == saveTopTransactionResourceOwner
                                   ? TopTransactionResourceOwner
                                   : state.saveResourceOwner;
        PortalContext = state.savePortalContext;
    };

    QX_TRY();
    {
        switch (portal->strategy) {
        case StrategyOneQuery:
        case StrategyOneReturning:
        case StrategyOneModifyingWith:
        case StrategyUtilityRows: {
            if (portal->strategy != StrategyOneQuery && portal->holdStore == nullptr)
                FillPortalStore(portal, isTopLevel);
            uint64 nprocessed = PortalRunSelect(portal, true, count, dest);
            if (completionTag != nullptr && portal->commandTag != nullptr) {
                if (strcmp(portal->commandTag, "SELECT") == 0)
                    snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "SELECT %llu", (unsigned long long) nprocessed);
                else
                    snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "%s", portal->commandTag);
            }
            portal->status = PORTAL_READY;
            result = portal->atEnd;
            break;
        }
        case StrategyMultiQuery:
            PortalRunMulti(portal, isTopLevel, dest, altdest, completionTag);
            MarkPortalDone(portal);
            result = true;
            break;
        default:
            elog(ERROR, "unrecognized portal strategy: %d", (int) portal->strategy);
        }
    }
    QX_CATCH();
    {
        MarkPortalFailed(portal);
        restore();
        QX_RE_THROW();
    }
    QX_END_TRY();

    restore();
    if (report_stats)
        ShowUsage("EXECUTOR STATISTICS");
    return result;
}

static void DoPortalRewind(Portal portal)
{
    if (portal->holdStore != nullptr) {
        MemoryContextScope scope(portal->holdContext);
        tuplestore_rescan(portal->holdStore);
    }
    if (portal->queryDesc != nullptr) {
        PushActiveSnapshot(portal->queryDesc->snapshot);
        ExecutorRewind(portal->queryDesc);
        PopActiveSnapshot();
    }
    reset_position(portal);
}

static uint64 DoPortalRunFetch(Portal portal, FetchDirectionKind fdirection, int64 count, DestReceiver *dest)
{
    Assert(portal->strategy != StrategyMultiQuery);

    switch (fdirection) {
    case FETCH_FORWARD:
        if (count < 0) {
            fdirection = FETCH_BACKWARD;
            count = -count;
        }
        break;
    case FETCH_BACKWARD:
        if (count < 0) {
            fdirection = FETCH_FORWARD;
            count = -count;
        }
        break;
    case FETCH_ABSOLUTE:
        if (count > 0) {
            /* Rewind when the position is unknown or the target is nearer the start than the current row. */
            if (portal->positionOverflow || portal->position == LONG_MAX || count - 1 <= portal->position / 2) {
                DoPortalRewind(portal);
                if (count > 1)
                    PortalRunSelect(portal, true, count - 1, None_Receiver);
            } else {
                int64 pos = portal->position;
                if (portal->atEnd)
                    pos++; /* need one extra fetch when off the end */
                if (count <= pos)
                    PortalRunSelect(portal, false, pos - count + 1, None_Receiver);
                else if (count > pos + 1)
                    PortalRunSelect(portal, true, count - pos - 1, None_Receiver);
            }
            return PortalRunSelect(portal, true, 1L, dest);
        }
        if (count < 0) {
            PortalRunSelect(portal, true, FETCH_ALL, None_Receiver);
            if (count < -1)
                PortalRunSelect(portal, false, -count - 1, None_Receiver);
            return PortalRunSelect(portal, false, 1L, dest);
        }
        /* count 0: before the first row, sending nothing */
        DoPortalRewind(portal);
        return PortalRunSelect(portal, true, 0L, dest);
    case FETCH_RELATIVE:
        if (count > 0) {
            if (count > 1)
                PortalRunSelect(portal, true, count - 1, None_Receiver);
            return PortalRunSelect(portal, true, 1L, dest);
        }
        if (count < 0) {
            if (count < -1)
                PortalRunSelect(portal, false, -count - 1, None_Receiver);
            return PortalRunSelect(portal, false, 1L, dest);
        }
        fdirection = FETCH_FORWARD; /* relative 0 is the current row */
        break;
    default:
        elog(ERROR, "bogus direction");
    }

    bool forward = fdirection == FETCH_FORWARD;

    /* Count 0: the current row again (MOVE 0 only says whether there is one). */
    if (count == 0) {
        bool on_row = !portal->atStart && !portal->atEnd;
        if (dest->mydest == DestNone)
            return on_row ? 1 : 0;
        if (on_row) {
            PortalRunSelect(portal, false, 1L, None_Receiver);
            forward = true;
            count = 1;
        }
        return PortalRunSelect(portal, forward, count, dest);
    }

    /* MOVE BACKWARD ALL: where the cursor was is known without running the query. */
    if (!forward && count == FETCH_ALL && dest->mydest == DestNone) {
        int64 result = portal->position;
        if (result > 0 && !portal->atEnd)
            result--;
        DoPortalRewind(portal);
        return (uint64) result;
    }

    return PortalRunSelect(portal, forward, count, dest);
}

uint64 PortalRunFetch(Portal portal, FetchDirectionKind fdirection, int64 count, DestReceiver *dest)
{
    if (portal->status != PORTAL_READY)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("portal \"%s\" cannot be run", portal->name)));
    portal->status = PORTAL_ACTIVE;

    PortalRunState state;
    state.enter(portal);

    uint64 result = 0;
    QX_TRY();
    {
        switch (portal->strategy) {
        case StrategyOneQuery:
            result = DoPortalRunFetch(portal, fdirection, count, dest);
            break;
        case StrategyOneReturning:
        case StrategyOneModifyingWith:
        case StrategyUtilityRows:
            if (portal->holdStore == nullptr)
                FillPortalStore(portal, false);
            result = DoPortalRunFetch(portal, fdirection, count, dest);
            break;
        default:
            elog(ERROR, "unsupported portal strategy");
        }
    }
    QX_CATCH();
    {
        MarkPortalFailed(portal);
        state.restore();
        QX_RE_THROW();
    }
    QX_END_TRY();

    state.restore();
    portal->status = PORTAL_READY;
    return result;
}
