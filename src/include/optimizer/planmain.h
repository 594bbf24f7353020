/*
 * Plan finishing helpers that expression preparation shares with the
 * planner's final pass.
 */
#pragma once

#include "corvex.h"

#include "nodes/primnodes.h"

struct Plan;
struct PlannerInfo;
/*
 * Final references (setrefs.cpp): plan (of root's level) fixed for the
 * executor: the level's range table appended to the global flat one (54000
 * past 64999 entries), Vars above scans turned into references to input
 * columns, operator functions filled in and dependencies recorded. The
 * result may be another node (a trivial sub-query scan gives way to its input).
 */
Plan *set_plan_references(PlannerInfo *root, Plan *plan);
/* The relations and invalidation items that unplanned queries depend on (lists in the current context). */
void extract_query_dependencies(List *queries, List **relationOids, List **invalItems);

/* Fills the function OID of every operator node in the tree that lacks it. */
void fix_opfuncids(Node *node);
/* The operator's function OID, looked up when it is missing. */
void set_opfuncid(OpExpr *opexpr);
void set_opfuncid(DistinctExpr *opexpr);
void set_opfuncid(NullIfExpr *opexpr);
void set_sa_opfuncid(ScalarArrayOpExpr *opexpr);

struct PlannerInfo;
/* Records that the plan depends on the function's catalog row (built-in functions are ignored). */
void record_plan_function_dependency(PlannerInfo *root, Oid funcid);

struct Plan;
/* A Material node over a finished plan, costed from it (createplan.cpp). */
Plan *materialize_finished_plan(Plan *subplan);
