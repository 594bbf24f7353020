/*
 * The query descriptor: one planned statement on its way through the
 * executor's four entry points. Portals, SQL-language functions, the server
 * programming interface and commands that run queries make one, start, run,
 * finish and end it, then free it.
 */
#pragma once

#include "corvex.h"

#include "access/tupdesc.h"
#include "nodes/params.h"
#include "nodes/plannodes.h"
#include "tcop/dest.h"
#include "utils/snapshot.h"

struct ExecutorState;
struct PlanNodeState;
struct ExecInstrumentation;

struct QueryDesc {
    /* filled by the creator */
    CommandType operation;              /* select, update, insert or delete */
    PlannedStmt *plannedStmt;
    Node *utilityStmt;                  /* the planned statement's utility statement, if any */
    const char *sourceText;
    Snapshot snapshot;                  /* registered by CreateQueryDesc */
    Snapshot crosscheckSnapshot;        /* registered too; none stays none */
    DestReceiver *dest;
    ParamList params;
    int instrumentOptions;
    /* filled by ExecutorStart, cleared by ExecutorEnd */
    TupleDesc tupleDesc;                /* the rows the query returns */
    ExecutorState *executorState;
    PlanNodeState *planState;
    /* the whole query's timing, or none; set by callers that time it, cleared at end */
    ExecInstrumentation *totalTime;
};

/* A descriptor in the current memory context; registers both snapshots. */
QueryDesc *CreateQueryDesc(PlannedStmt *plannedstmt, const char *sourceText, Snapshot snapshot,
                           Snapshot crosscheckSnapshot, DestReceiver *dest, ParamList params, int instrumentOptions);
/* Unregisters the snapshots and frees the record; the executor must have been ended. */
void FreeQueryDesc(QueryDesc *qdesc);
