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
#include "tcop/utility.h"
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
    /* TODO(standin:portal): FETCH and EXECUTE name a portal or prepared statement once those exist. */
    return NIL;
}

List *FetchPortalTargetList(Portal portal)
{
    if (portal->strategy == StrategyMultiQuery)
        return NIL;
    return FetchStatementTargetList(PortalListGetPrimaryStmt(portal->statements));
}
