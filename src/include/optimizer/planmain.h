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
