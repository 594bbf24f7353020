/*
 * The planner's entry points: whole queries (the backend's and COPY's road to
 * a PlannedStmt), one query level at a time, and single expressions that are
 * evaluated outside a plan. Everything is allocated in the caller's current
 * memory context; the caller holds a transaction open.
 */
#pragma once

#include "corvex.h"

#include "nodes/params.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"

/* Fraction of a fast-start cursor's rows the plan is optimised for (setting). */
#include "guc_vars/optimizer/planner.h"

using planner_hook_type = PlannedStmt *(*) (Query *parse, int cursorOptions, ParamList boundParams);
/* A module's replacement for standard_planner; empty unless a module sets it. */
extern planner_hook_type planner_hook;

/* The finished plan of one rewritten, analysed query (planner_hook when set, else standard_planner). */
PlannedStmt *planner(Query *parse, int cursorOptions, ParamList boundParams);
PlannedStmt *standard_planner(Query *parse, int cursorOptions, ParamList boundParams);

/*
 * The plan of one query level; parent_root is the enclosing level or null.
 * *subroot, when given, receives the level's PlannerInfo.
 */
Plan *subquery_planner(PlannerGlobal *glob, Query *parse, PlannerInfo *parent_root, bool hasRecursion,
                       double tuple_fraction, PlannerInfo **subroot);

/* The kinds of expression preprocess_expression handles. */
enum ExprKind : int {
    EXPRKIND_QUAL = 0,
    EXPRKIND_TARGET = 1,
    EXPRKIND_RTFUNC = 2,
    EXPRKIND_VALUES = 3,
    EXPRKIND_LIMIT = 4,
    EXPRKIND_APPINFO = 5,
};

/* expr simplified for planning at root's level (an implicit-AND list for EXPRKIND_QUAL). */
Node *preprocess_expression(PlannerInfo *root, Node *expr, int kind);
/* preprocess_expression of a VALUES list's rows, done in place item by item. */
void preprocess_values_lists(PlannerInfo *root, List *rows);
/* Preprocesses every WHERE and ON condition below jtnode in place. */
void preprocess_qual_conditions(PlannerInfo *root, Node *jtnode);
/* The ModifyTable plan of an UPDATE or DELETE whose target has inheritance children. */
Plan *inheritance_planner(PlannerInfo *root);
/* Fills root->rowMarks from the query's FOR UPDATE/SHARE clauses and its command. */
void preprocess_rowmarks(PlannerInfo *root);
/* The range-table indexes of every RangeTblRef below jtnode. */
Bitmapset *get_base_rel_indexes(Node *jtnode);
/* plan is a Result with the constant-false one-time condition. */
bool is_dummy_plan(Plan *plan);

/* A copy of expr prepared for evaluation on its own (functions looked up, constants folded). */
Expr *expression_planner(Expr *expr);

/* A sequential scan and sort of the table is estimated cheaper than a full scan of the index. */
bool plan_cluster_use_sort(Oid tableOid, Oid indexOid);

/* Grouping planner: everything of one level above the scan/join tree. */

/* The top plan of root's level; sets root->query_pathkeys to its order. */
Plan *grouping_planner(PlannerInfo *root, double tuple_fraction);
/* The tuple fraction revised for LIMIT/OFFSET; the estimates: 0 absent, -1 not estimable. */
double preprocess_limit(PlannerInfo *root, double tuple_fraction, int64 *offset_est, int64 *count_est);
/* Reorders groupClause to follow ORDER BY where that costs nothing. */
void preprocess_groupclause(PlannerInfo *root);
/* Whether hashed grouping is chosen (0A000 when neither hashing nor sorting can do it). */
bool choose_hashed_grouping(PlannerInfo *root, double tuple_fraction, double limit_tuples, double path_rows,
                            int path_width, Path *cheapest_path, Path *sorted_path, double dNumGroups,
                            AggCostTotals *agg_costs);
/* Whether hashed DISTINCT is chosen (0A000 when neither hashing nor sorting can do it). */
bool choose_hashed_distinct(PlannerInfo *root, double tuple_fraction, double limit_tuples, double path_rows,
                            int path_width, double cheapest_startup_cost, double cheapest_total_cost,
                            double sorted_startup_cost, double sorted_total_cost, List *sorted_pathkeys,
                            double dNumDistinctRows);
/* Adds the evaluation cost of tlist (and its set-returning row growth) to plan. */
void add_tlist_costs_to_plan(PlannerInfo *root, Plan *plan, List *tlist);
/* A row count as a long: NaN and negatives 0, 2^63 and beyond INT64_MAX. */
int64 clamp_group_count(double groups);
