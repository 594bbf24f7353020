/*
 * Sub-selects of the planner: executor parameters for outer-level values,
 * sub-plans and init plans for the sub-links left in expressions, WITH
 * queries, the conversion of IN/EXISTS into joins for the join-tree
 * preprocessing, and the parameter sets of finished plan nodes.
 * Called by the planner's query-level driver and by plan creation.
 */
#pragma once

#include "corvex.h"

#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "nodes/relation.h"

/* ---- executor parameters (numbered by position in glob->paramlist) ---- */

/* The parameter slot of an outer-level Var / PlaceHolderVar, reusing one of the same value. */
int assign_param_for_var(PlannerInfo *root, Var *var);
int assign_param_for_placeholdervar(PlannerInfo *root, PlaceHolderVar *phv);
/* A new executor Param carrying the outer value (varlevelsup / phlevelsup / agglevelsup > 0). */
Param *replace_outer_var(PlannerInfo *root, Var *var);
Param *replace_outer_placeholdervar(PlannerInfo *root, PlaceHolderVar *phv);
Param *replace_outer_agg(PlannerInfo *root, Aggref *agg);
/* The Params that nested loops pass to their inner side (var / phv of this level). */
Param *assign_nestloop_param_var(PlannerInfo *root, Var *var);
Param *assign_nestloop_param_placeholdervar(PlannerInfo *root, PlaceHolderVar *phv);
/* A new executor Param that nothing outside supplies. */
Param *generate_new_param(PlannerInfo *root, Oid paramtype, int32 paramtypmod, Oid paramcollation);
/* The paramid of a new internal-typed parameter (work tables, re-check links). */
int SS_assign_special_param(PlannerInfo *root);

/* ---- sub-plans ---- */

/* A copy of expr with every SubLink replaced by a sub-plan, init-plan Param or converted test. */
Node *SS_process_sublinks(PlannerInfo *root, Node *expr, bool isQual);
/* The sub-plan (or init-plan Param, or converted test) of one sub-select, planned as a child of root. */
Node *make_subplan(PlannerInfo *root, Query *orig_subquery, SubLinkKind subLinkType, Node *testexpr, bool isTopQual);
/*
 * The sub-plan of an already planned sub-select (subroot its planning
 * state): uncorrelated EXISTS, scalar, ARRAY and row-comparison sub-links
 * become init plans of root (the result is then the Param, or the test
 * converted to the init plan's Params); with adjust_testexpr the test's
 * sub-link Params are replaced by new executor Params.
 */
Node *build_subplan(PlannerInfo *root, Plan *plan, PlannerInfo *subroot, SubLinkKind subLinkType, Node *testexpr,
                    bool adjust_testexpr, bool unknownEqFalse);
/* A copy of expr with references to outer query levels replaced by executor Params. */
Node *SS_replace_correlation_vars(PlannerInfo *root, Node *expr);
/* Plans the WITH queries of root's query (unreferenced SELECTs get plan id -1). */
void SS_process_ctes(PlannerInfo *root);
/* Makes a finished one-row plan an init plan of root; the Param carries its result. */
Param *SS_make_initplan_from_plan(PlannerInfo *root, Plan *plan, Oid resulttype, int32 resulttypmod,
                                  Oid resultcollation);
/* Fills extParam/allParam of every node of plan; with attach_initplans the level's init plans go on top. */
void SS_finalize_plan(PlannerInfo *root, Plan *plan, bool attach_initplans);

/* ---- sub-links as joins (join-tree preprocessing) ---- */

/*
 * A semi-join (larg left null for the caller) equivalent to the ANY sub-link,
 * or null when it does not apply; on success the sub-select is added to the
 * range table.
 */
JoinExpr *convert_ANY_sublink_to_join(PlannerInfo *root, SubLink *sublink, Bitmapset *available_rels);
/* Likewise for EXISTS (semi-join) or NOT EXISTS (anti-join, under_not). */
JoinExpr *convert_EXISTS_sublink_to_join(PlannerInfo *root, SubLink *sublink, bool under_not,
                                         Bitmapset *available_rels);
