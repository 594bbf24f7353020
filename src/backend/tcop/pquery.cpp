/*
 * Running portals: the query descriptors made for every planned statement
 * that runs through the executor, and the result-column lookups the row
 * messages need.
 *
 * TODO(standin:portal): portal execution (strategies, PortalRun, fetches)
 * comes with the portal work.
 */
#include "corvex.h"

#include "executor/execdesc.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "tcop/pquery.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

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

/* The strategy of a portal that runs several statements and returns no rows. */
static constexpr int PortalMultiQuery = 4;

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
    /* TODO(standin:portal): FETCH and EXECUTE name a portal or prepared statement once those exist. */
    return NIL;
}

List *FetchPortalTargetList(Portal portal)
{
    if (portal->strategy == PortalMultiQuery || portal->statements == NIL)
        return NIL;
    /* TODO(standin:portal): the primary statement of a rewritten list (PortalListGetPrimaryStmt). */
    return FetchStatementTargetList((Node *) linitial(portal->statements));
}
