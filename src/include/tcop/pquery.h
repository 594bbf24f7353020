/*
 * Running portals: what the result columns of a portal or a statement are.
 */
#pragma once

#include "utils/portal.h"

#include "executor/execdesc.h"
#include "nodes/parsenodes.h"

struct List;
struct Node;

/* The portal whose statement is running, or null. */
extern Portal ActivePortal;

/* A descriptor of a utility statement: no plan, no cross-check snapshot. */
QueryDesc *CreateUtilityQueryDesc(Node *utilitystmt, const char *sourceText, Snapshot snapshot, DestReceiver *dest,
                                  ParamList params);
/* Runs one non-utility statement to completion; completionTag (when given) receives its tag. */
void ProcessQuery(PlannedStmt *plan, const char *sourceText, ParamList params, DestReceiver *dest,
                  char *completionTag);
/* Readies a defined portal: its strategy, result description and, for one query, its executor. */
void PortalStart(Portal portal, ParamList params, int eflags, bool use_active_snapshot);
/* One format code per result column: nFormats 0 (text), 1 (for all) or one per column. */
void PortalSetResultFormat(Portal portal, int nFormats, const int16 *formats);
/* Runs up to count rows (FETCH_ALL: all) to dest; true when the portal ran to its end. */
bool PortalRun(Portal portal, int64 count, bool isTopLevel, DestReceiver *dest, DestReceiver *altdest,
               char *completionTag);
/* FETCH or MOVE: positions the cursor and sends what it fetched to dest; the rows processed. */
uint64 PortalRunFetch(Portal portal, FetchDirectionKind fdirection, int64 count, DestReceiver *dest);

/* How a portal would run this list of planned statements, analysed queries and utility statements. */
PortalRunStrategy ChoosePortalStrategy(List *stmts);
/* The statement that sets the command tag: the first tag-setting one, or a lone utility statement; else null. */
Node *PortalListGetPrimaryStmt(List *stmts);

/* The target list describing the portal's result columns, or an empty list. */
List *FetchPortalTargetList(Portal portal);
/* The target list describing a statement's result columns, or an empty list. */
List *FetchStatementTargetList(Node *stmt);
