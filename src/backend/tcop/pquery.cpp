/*
 * Running portals.
 *
 * TODO(standin:portal): portal execution (strategies, PortalRun, fetches)
 * comes with the portal work; these are the result-column lookups the row
 * messages need.
 */
#include "corvex.h"

#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "tcop/pquery.h"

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
