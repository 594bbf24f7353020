/*
 * Query descriptors of the portal execution layer: made for every planned
 * statement that runs through the executor.
 */
#include "corvex.h"

#include "executor/execdesc.h"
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
