/*
 * Paths and relations of the planner. Paths: the constructors of every path
 * kind (each returns a fully costed path) and the dominance rules that keep
 * a relation's pathlist to the paths no other beats. Relations: base
 * relations by range-table index, join relations by set of base relations,
 * the join clauses base relations keep, and the parameterisation records
 * that parameterised paths share. Everything lives in the memory context of
 * the query level being planned.
 */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"
#include "optimizer/cost.h"

/* ---- path comparison and dominance (pathnode.cpp) ---- */

/* Which cost compare_path_costs compares first. */
enum CostSelector : int32 {
    STARTUP_COST = 0,
    TOTAL_COST = 1,
};

/* The outer relations a path needs: its parameterisation's, empty when it has none. */
#define PATH_REQ_OUTER(path) ((path)->path_param_info ? (path)->path_param_info->ppi_req_outer : (Bitmapset *) nullptr)

/* -1 when path1 is cheaper on criterion (the other cost breaks a tie), +1 when path2 is, 0 when both are equal. */
int compare_path_costs(const Path *path1, const Path *path2, CostSelector criterion);
/* The same for the cost of fetching fraction of the rows; a fraction <= 0 or >= 1 compares total costs. */
int compare_fractional_path_costs(const Path *path1, const Path *path2, double fraction);
/*
 * Fills the relation's cheapest-startup, cheapest-total and cheapest
 * parameterised paths from its pathlist and clears cheapest_unique_path.
 * Internal error "could not devise a query plan for the given query" when
 * every path is parameterised (or there is none).
 */
void set_cheapest(RelOptInfo *parent_rel);
/*
 * Offers a path: kept (removing the kept paths it dominates, which are freed
 * unless they are index paths) or discarded (freed, unless an index path).
 * pathlist stays in ascending total cost. Services a pending interrupt.
 */
void add_path(RelOptInfo *parent_rel, Path *new_path);
/* Whether a path with these properties could survive add_path (exact costs). */
bool add_path_precheck(RelOptInfo *parent_rel, double startup_cost, double total_cost, List *pathkeys,
                       Bitmapset *required_outer);

/* ---- path constructors (pathnode.cpp); each returns a new, fully costed path ---- */

Path *create_seqscan_path(PlannerInfo *root, RelOptInfo *rel, Bitmapset *required_outer);
IndexPath *create_index_path(PlannerInfo *root, IndexOptInfo *index, List *indexclauses, List *indexclausecols,
                             List *indexorderbys, List *indexorderbycols, List *pathkeys,
                             ScanDirectionKind indexscandir, bool indexonly, Bitmapset *required_outer,
                             double loop_count);
BitmapHeapPath *create_bitmap_heap_path(PlannerInfo *root, RelOptInfo *rel, Path *bitmapqual,
                                        Bitmapset *required_outer, double loop_count);
BitmapAndPath *create_bitmap_and_path(PlannerInfo *root, RelOptInfo *rel, List *bitmapquals);
BitmapOrPath *create_bitmap_or_path(PlannerInfo *root, RelOptInfo *rel, List *bitmapquals);
TidPath *create_tidscan_path(PlannerInfo *root, RelOptInfo *rel, List *tidquals);
/* The wrapper's numbers are taken as given. */
ForeignPath *create_foreignscan_path(PlannerInfo *root, RelOptInfo *rel, double rows, double startup_cost,
                                     double total_cost, List *pathkeys, Bitmapset *required_outer,
                                     List *fdw_private);
/* Unordered; rows are the sum of the subpaths', costs their sum (start-up: the first's). */
AppendPath *create_append_path(RelOptInfo *rel, List *subpaths, Bitmapset *required_outer);
/* Subpaths not already ordered on pathkeys are charged an explicit sort. */
MergeAppendPath *create_merge_append_path(PlannerInfo *root, RelOptInfo *rel, List *subpaths, List *pathkeys,
                                          Bitmapset *required_outer);
/* One row of the constant quals' outcome; no parent relation. */
ResultPath *create_result_path(List *quals);
MaterialPath *create_material_path(RelOptInfo *rel, Path *subpath);
/*
 * The distinct rows of rel (the inner side of the semi-join sjinfo) on the
 * join's inner expressions, or null when uniqueness cannot be provided (then
 * sjinfo's join_quals are emptied so that later calls answer null at once).
 * Cached in rel->cheapest_unique_path.
 */
UniquePath *create_unique_path(PlannerInfo *root, RelOptInfo *rel, Path *subpath, SpecialJoinInfo *sjinfo);
Path *create_subqueryscan_path(PlannerInfo *root, RelOptInfo *rel, List *pathkeys, Bitmapset *required_outer);
Path *create_functionscan_path(PlannerInfo *root, RelOptInfo *rel);
Path *create_valuesscan_path(PlannerInfo *root, RelOptInfo *rel);
Path *create_ctescan_path(PlannerInfo *root, RelOptInfo *rel);
Path *create_worktablescan_path(PlannerInfo *root, RelOptInfo *rel);

/* The outer relations a nested loop (other join) of the two inputs requires; null for none. */
Bitmapset *calc_nestloop_required_outer(Path *outer_path, Path *inner_path);
Bitmapset *calc_non_nestloop_required_outer(Path *outer_path, Path *inner_path);

/*
 * Join paths. workspace is the record the matching initial_cost_* filled;
 * *restrict_clauses may be replaced (parameterised joins put the clauses
 * neither input enforces in front) and becomes joinrestrictinfo.
 */
NestPath *create_nestloop_path(PlannerInfo *root, RelOptInfo *joinrel, JoinKind jointype, JoinCostInfo *workspace,
                               SpecialJoinInfo *sjinfo, SemiAntiFactors *semifactors, Path *outer_path,
                               Path *inner_path, List *restrict_clauses, List *pathkeys,
                               Bitmapset *required_outer);
MergePath *create_mergejoin_path(PlannerInfo *root, RelOptInfo *joinrel, JoinKind jointype,
                                 JoinCostInfo *workspace, SpecialJoinInfo *sjinfo, Path *outer_path,
                                 Path *inner_path, List *restrict_clauses, List *pathkeys,
                                 Bitmapset *required_outer, List *mergeclauses, List *outersortkeys,
                                 List *innersortkeys);
/* Hash join output is unordered: pathkeys are always empty. */
HashPath *create_hashjoin_path(PlannerInfo *root, RelOptInfo *joinrel, JoinKind jointype, JoinCostInfo *workspace,
                               SpecialJoinInfo *sjinfo, SemiAntiFactors *semifactors, Path *outer_path,
                               Path *inner_path, List *restrict_clauses, Bitmapset *required_outer,
                               List *hashclauses);

/* A copy of path requiring exactly required_outer (a superset of its own), or null for kinds that cannot. */
Path *reparameterize_path(PlannerInfo *root, Path *path, Bitmapset *required_outer, double loop_count);

/*
 * Whether the sub-query's output is distinct on the output columns colnos
 * under the parallel equality operators opids (DISTINCT, GROUP BY, a lone
 * aggregate row or a set operation without ALL proves it).
 */
bool query_is_distinct_for(Query *query, List *colnos, List *opids);

/* ---- relations (relnode.cpp) ---- */

/* Sizes root's base_rel_array and rte_array to the range table and fills rte_array. */
void setup_simple_rel_arrays(PlannerInfo *root);
/* Creates and registers the relation of range-table index relid (and of its append children). */
RelOptInfo *build_simple_rel(PlannerInfo *root, int relid, RelOptInfoKind reloptkind);
/* The base relation of relid; internal error when there is none. */
RelOptInfo *find_base_rel(PlannerInfo *root, int relid);
/* The join relation of exactly joinrelids, or null. */
RelOptInfo *find_join_rel(PlannerInfo *root, Bitmapset *joinrelids);
/*
 * The join relation of joinrelids, created when new; *restrictlist_ptr, when
 * given, receives the clauses applied when it is formed from these two inputs.
 */
RelOptInfo *build_join_rel(PlannerInfo *root, Bitmapset *joinrelids, RelOptInfo *outer_rel, RelOptInfo *inner_rel,
                           SpecialJoinInfo *sjinfo, List **restrictlist_ptr);
/* A join relation for joinrelids that is not registered anywhere (for callers that only need its shape). */
RelOptInfo *build_empty_join_rel(PlannerInfo *root);
/* The AppendRelInfo whose child is rel; internal error when there is none. */
AppendRelInfo *find_childrel_appendrelinfo(PlannerInfo *root, RelOptInfo *rel);

/* The shared parameterisation record of a relation for required_outer, or null when that is empty. */
ParamPathInfo *get_baserel_parampathinfo(PlannerInfo *root, RelOptInfo *baserel, Bitmapset *required_outer);
ParamPathInfo *get_joinrel_parampathinfo(PlannerInfo *root, RelOptInfo *joinrel, Path *outer_path, Path *inner_path,
                                         SpecialJoinInfo *sjinfo, Bitmapset *required_outer,
                                         List **restrict_clauses);
ParamPathInfo *get_appendrel_parampathinfo(RelOptInfo *appendrel, Bitmapset *required_outer);

/* Whether some join clause links rel1 and rel2 (directly or through equivalence classes). */
bool have_relevant_joinclause(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2);
/* Adds (removes) the join clause to (from) the joininfo of every base relation of join_relids. */
void add_join_clause_to_rels(PlannerInfo *root, RestrictInfo *restrictinfo, Bitmapset *join_relids);
void remove_join_clause_from_rels(PlannerInfo *root, RestrictInfo *restrictinfo, Bitmapset *join_relids);
