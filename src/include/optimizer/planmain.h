/*
 * Plan finishing helpers that expression preparation shares with the
 * planner's final pass.
 */
#pragma once

#include "corvex.h"

#include "nodes/primnodes.h"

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

/* ---- MIN/MAX aggregates answered from one index row (planagg.cpp) ---- */

struct Path;
struct Plan;
struct AggCostTotals;
/*
 * Before the scan/join planning of a level without grouping: when every
 * aggregate of tlist and HAVING is a MIN/MAX that an ordered one-row
 * sub-query can answer, plans those sub-queries and sets root->minmax_aggs.
 */
void preprocess_minmax_aggregates(PlannerInfo *root, List *tlist);
/*
 * After it: the level's complete plan (a Result over init-plans) when the
 * one-row sub-queries cost no more than aggregating best_path's rows, else
 * null.
 */
Plan *optimize_minmax_aggregates(PlannerInfo *root, List *tlist, const AggCostTotals *aggcosts, Path *best_path);
