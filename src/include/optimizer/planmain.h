/*
 * Plan finishing helpers that expression preparation shares with the
 * planner's final pass.
 */
#pragma once

#include "corvex.h"

#include "nodes/primnodes.h"
#include "nodes/relation.h"

/* ---- query planning of one level: planmain.cpp ---- */

/* Join-list items up to which FROM lists (explicit JOINs) are merged into their parent's list. */
extern int from_collapse_limit;
extern int join_collapse_limit;

/*
 * Plans the FROM/WHERE part of root's level for tlist: *cheapest_path is the
 * cheapest total path, *sorted_path the cheapest path already in
 * query_pathkeys order at the fraction (null when there is none or it does
 * not pay), *num_groups the expected groups. Sets root's tuple_fraction and
 * limit_tuples. Everything is allocated in the current memory context.
 */
void query_planner(PlannerInfo *root, List *tlist, double tuple_fraction, double limit_tuples, Path **cheapest_path,
                   Path **sorted_path, double *num_groups);
/* Replaces the level's query, group, window, distinct and sort path keys by their canonical forms. */
void canonicalize_all_pathkeys(PlannerInfo *root);

/* ---- join-tree deconstruction: initsplan.cpp ---- */

/* Builds the base relation of every RangeTblRef below jtnode. */
void add_base_rels_to_query(PlannerInfo *root, Node *jtnode);
/* Marks the Vars and place-holders of the final target list as needed by the output (relation 0). */
void build_base_rel_tlists(PlannerInfo *root, List *final_tlist);
/* Records that the Vars and place-holders of vars are needed by where_needed (new place-holder records only with create_new_ph). */
void add_vars_to_targetlist(PlannerInfo *root, List *vars, Bitmapset *where_needed, bool create_new_ph);
/* Takes the level's join tree apart: clauses to their relations, outer-join records; returns the join list. */
List *deconstruct_jointree(PlannerInfo *root);
/* Adds a finished clause to the restrictions of its one relation or the join clauses of its several. */
void distribute_restrictinfo_to_rels(PlannerInfo *root, RestrictInfo *restrictinfo);
/* Builds item1 opno item2 and distributes it as a deduced clause (two constants: folded, dropped when true). */
void process_implied_equality(PlannerInfo *root, Oid opno, Oid collation, Expr *item1, Expr *item2,
                              Bitmapset *qualscope, bool below_outer_join, bool both_const);
/* A new pushed-down join clause item1 opno item2 over qualscope, with merge and hash information filled in. */
RestrictInfo *build_implied_join_equality(Oid opno, Oid collation, Expr *item1, Expr *item2, Bitmapset *qualscope);
/* Fill mergeopfamilies / hashjoinoperator of a clause usable as a merge / hash join clause. */
void check_mergejoinable(RestrictInfo *restrictinfo);
void check_hashjoinable(RestrictInfo *restrictinfo);

/* ---- join removal: analyzejoins.cpp ---- */

/* The join list without the inner relations of left joins that cannot change the result. */
List *remove_useless_joins(PlannerInfo *root, List *joinlist);
/* A left join whose inner side is one uniquely matched table that nothing above the join reads. */
bool join_is_removable(PlannerInfo *root, SpecialJoinInfo *sjinfo);
/* The clause compares outerrelids with innerrelids (either way round); sets its outer_is_left. */
bool clause_sides_match_join(RestrictInfo *rinfo, Bitmapset *outerrelids, Bitmapset *innerrelids);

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

/* ---- plan creation (createplan.cpp) ---- */

struct Path;
struct Plan;
struct Limit;
struct Result;
/* The plan tree of best_path, a path of root's level. */
Plan *create_plan(PlannerInfo *root, Path *best_path);
/* A Limit over lefttree with its offset and count expressions and their estimates. */
Limit *make_limit(Plan *lefttree, Node *limitOffset, Node *limitCount, int64 offset_est, int64 count_est);
/* A Result computing tlist, with a one-time condition, over subplan (or none). */
Result *make_result(PlannerInfo *root, List *tlist, Node *resconstantqual, Plan *subplan);

struct Plan;
/* A Material node over a finished plan, costed from it (createplan.cpp). */
Plan *materialize_finished_plan(Plan *subplan);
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
