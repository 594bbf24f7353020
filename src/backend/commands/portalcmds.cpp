/*
 * Cursor commands: DECLARE, FETCH, MOVE and CLOSE on portals the user
 * names, the portal cleanup hook, and the materialisation of WITH HOLD
 * cursors when their transaction commits.
 */
#include "corvex.h"

#include "access/xact.h"
#include "commands/portalcmds.h"
#include "executor/execdesc.h"
#include "executor/executor.h"
#include "executor/tstoreReceiver.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "tcop/pquery.h"
#include "tcop/utility.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/scope_restore.h"
#include "utils/snapmgr.h"
#include "utils/tuplestore.h"

#include <cstdio>

// Opens, reads, closes and saves cursors, each kept as a named portal. Opening copies the plan,
// query text and parameters into the portal's own memory and starts it; FETCH and MOVE run that
// portal, and CLOSE drops it. Persisting reruns the query from its start into holdStore and ends
// the executor, so that later reads come from the stored rows. Both places that end an executor
// run clear portal->queryDesc first, so a null pointer there means that no run is left to shut
// down.
void PerformCursorOpen(PlannedStmt *stmt, ParamList params, const char *queryString, bool isTopLevel)
{
    // The planner's statement for DECLARE carries the SELECT's plan, with the cursor's name and
    // options hanging from utilityStmt; any other statement has no business here.
    auto *cstmt = (DeclareCursorStmt *) stmt->utilityStmt;
    if (cstmt == nullptr || !IsA(cstmt, DeclareCursorStmt))
        elog(ERROR, "PerformCursorOpen called for non-cursor query");
    if (cstmt->portalname == nullptr || cstmt->portalname[0] == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_NAME), errmsg("invalid cursor name: must not be empty")));

    /* Without HOLD the cursor would be gone with the statement's own transaction. */
    if (!(cstmt->options & CURSOR_OPT_HOLD))
        RequireTransactionChain(isTopLevel, "DECLARE CURSOR");

    // Neither a duplicate name nor a silent replacement is allowed, so declaring a cursor whose
    // name is in use fails here, before anything is copied.
    Portal portal = CreatePortal(cstmt->portalname, false, false);

    // The portal outlives the statement that declares it. The plan, its list, the text and the
    // parameters must therefore all be made in heapContext; left in the caller's memory they would
    // dangle at a later fetch.
    MemoryContext oldContext = MemoryContextSwitchTo(portal->heapContext);
    stmt = copyObject(stmt);
    stmt->utilityStmt = nullptr; /* an ordinary SELECT from here on */
    queryString = pstrdup(queryString);
    PortalDefineQuery(portal, nullptr, queryString, "SELECT", list_make1(stmt), nullptr);
    params = copyParamList(params);
    MemoryContextSwitchTo(oldContext);

    // The options come from cstmt, which still points into the caller's tree; the portal's copy of
    // the statement has lost its utilityStmt.
    portal->cursorOptions = cstmt->options;
    if (!(portal->cursorOptions & (CURSOR_OPT_SCROLL | CURSOR_OPT_NO_SCROLL))) {
        // With neither option given, the cursor scrolls only if the plan can run backward and
        // locks no rows. The same query with rowMarks becomes NO SCROLL even when its plan could
        // go backward.
        if (stmt->rowMarks == NIL && ExecSupportsBackwardScan(stmt->planTree))
            portal->cursorOptions |= CURSOR_OPT_SCROLL;
        else
            portal->cursorOptions |= CURSOR_OPT_NO_SCROLL;
    }

    PortalStart(portal, params, 0, true);
    Assert(portal->status == PORTAL_READY);
}

void PerformPortalFetch(FetchStmt *stmt, DestReceiver *dest, char *completionTag)
{
    if (stmt->portalname == nullptr || stmt->portalname[0] == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_NAME), errmsg("invalid cursor name: must not be empty")));
    Portal portal = GetPortalByName(stmt->portalname);
    if (portal == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_CURSOR), errmsg("cursor \"%s\" does not exist", stmt->portalname)));
    // MOVE runs the same fetch as FETCH and discards the rows, so both leave the cursor at the
    // same place.
    if (stmt->is_move)
        dest = None_Receiver;
    uint64 nprocessed = PortalRunFetch(portal, stmt->direction, stmt->how_many, dest);
    // The tag reports the rows processed, not those asked for: a FETCH of 10 that finds 3 gives
    // "FETCH 3".
    if (completionTag != nullptr)
        snprintf(completionTag, COMPLETION_TAG_BUFSIZE, "%s " UINT64_FORMAT, stmt->is_move ? "MOVE" : "FETCH",
                 nprocessed);
}

void PerformPortalClose(const char *name)
{
    // A null name means every portal, which is why it is tested before the empty name, an error.
    if (name == nullptr) {
        PortalHashTableDeleteAll();
        return;
    }
    if (name[0] == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_NAME), errmsg("invalid cursor name: must not be empty")));
    Portal portal = GetPortalByName(name);
    if (portal == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_CURSOR), errmsg("cursor \"%s\" does not exist", name)));
    PortalDrop(portal, false);
}

void PortalCleanup(Portal portal)
{
    QueryDesc *queryDesc = portal->queryDesc;
    if (queryDesc == nullptr)
        return;
    // Cleared before the shutdown below: if that raises an error, a second cleanup finds null and
    // does not end the same run twice.
    portal->queryDesc = nullptr;
    /* After a failure the executor's resources went with the transaction's release. */
    if (portal->status == PORTAL_FAILED)
        return;
    // The executor gives back what it holds through the current resource owner, which must be the
    // portal's own and not the caller's.
    RestoreOnExit<ResourceOwner> owner(CurrentResourceOwner, portal->resourceOwner);
    ExecutorFinish(queryDesc);
    ExecutorEnd(queryDesc);
    FreeQueryDesc(queryDesc);
}

void PersistHoldablePortal(Portal portal)
{
    QueryDesc *queryDesc = portal->queryDesc;
    Assert(portal->holdContext != nullptr && portal->holdStore != nullptr);
    Assert(queryDesc != nullptr);

    // The row description has to last as long as the stored rows, so it moves to holdContext
    // before the executor and the memory under heapContext go away.
    MemoryContext oldcxt = MemoryContextSwitchTo(portal->holdContext);
    portal->resultDesc = CreateTupleDescCopy(portal->resultDesc);
    MemoryContextSwitchTo(oldcxt);

    if (portal->status != PORTAL_READY)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("portal \"%s\" cannot be run", portal->name)));
    portal->status = PORTAL_ACTIVE;

    {
        /* The globals a run reads are the portal's until the store is filled, however that ends. */
        RestoreOnExit<Portal> active(ActivePortal, portal);
        RestoreOnExit<ResourceOwner> owner(CurrentResourceOwner, portal->resourceOwner);
        RestoreOnExit<MemoryContext> portalContext(PortalContext, portal->heapContext);
        QX_TRY();
        {
            MemoryContextSwitchTo(PortalContext);

            // The rerun sees the data through the cursor's own snapshot, so the stored rows match
            // those already fetched. The pop after the block pairs with this push.
            PushActiveSnapshot(queryDesc->snapshot);
            ExecutorRewind(queryDesc);

            /* The complete result, whatever the cursor had read, then the position is found again. */
            queryDesc->dest = CreateTuplestoreDestReceiver();
            SetTuplestoreDestReceiverParams(queryDesc->dest, portal->holdStore, portal->holdContext, true);
            ExecutorRun(queryDesc, ScanDirectionKind::Forward, 0L);
            (*queryDesc->dest->rDestroy)(queryDesc->dest);
            queryDesc->dest = nullptr;

            // The portal lets go of the run before it is ended, for the same reason as in
            // PortalCleanup.
            portal->queryDesc = nullptr;
            ExecutorFinish(queryDesc);
            ExecutorEnd(queryDesc);
            FreeQueryDesc(queryDesc);

            MemoryContextSwitchTo(portal->holdContext);
            // A cursor past its last row needs no count: advancing until the store runs out
            // restores it, even where the position had overflowed.
            if (portal->atEnd) {
                while (tuplestore_advance(portal->holdStore, true)) {
                }
            } else {
                if (portal->positionOverflow)
                    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                    errmsg("could not reposition held cursor")));
                tuplestore_rescan(portal->holdStore);
                // With position 3, three advances pass the rows already read and the next forward
                // fetch returns the fourth. A store that ends sooner does not match the first run.
                for (int64 store_pos = 0; store_pos < portal->position; store_pos++) {
                    if (!tuplestore_advance(portal->holdStore, true))
                        elog(ERROR, "unexpected end of tuple stream");
                }
            }
        }
        QX_CATCH();
        {
            /* The portal cannot be run again; the globals come back on the way out. */
            MarkPortalFailed(portal);
            QX_RE_THROW();
        }
        QX_END_TRY();

        MemoryContextSwitchTo(oldcxt);
        portal->status = PORTAL_READY;
    }
    PopActiveSnapshot();

    /* The executor's memory went with it; nothing else of the run is read again. */
    MemoryContextDeleteChildren(portal->heapContext);
}
