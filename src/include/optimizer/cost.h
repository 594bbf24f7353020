/*
 * The planner's cost model: the parameters that define its units (set
 * through the configuration; the page costs may be overridden per
 * tablespace, utils/spccache.h), the switches that discourage plan types,
 * and the costs of scans and expressions.
 */
#pragma once

#include "corvex.h"

#include "nodes/relation.h"

struct AggCostTotals;

#include "guc_vars/optimizer/cost.h"

/* Added to the start-up cost of a switched-off plan type: discouraged, never forbidden. */
constexpr double disable_cost = 1.0e10;

/*
 * What the initial cost estimate of a join path computes, read by
 * add_path_precheck (startup_cost, total_cost) and handed unchanged to the
 * join path constructor and the final estimate.
 */
struct JoinCostInfo {
    double startup_cost;
    double total_cost; /* start-up + run cost; a lower bound of the final total */
    double run_cost;
    double inner_rescan_run_cost; /* nested loop: one re-scan of the inner input */
    double outer_matched_rows;    /* nested loop, semi and anti joins */
    double inner_scan_frac;       /* nested loop, semi and anti joins: inner part read before a match */
    double inner_run_cost;        /* merge join: run cost of the inner part read */
    double outer_rows;            /* merge join: rows read from each input up to the merge's end */
    double inner_rows;
    double outer_skip_rows; /* merge join: rows skipped before the first possible match */
    double inner_skip_rows;
    int32 numbuckets; /* hash join: the inner hash table's size */
    int32 numbatches;
};

/* Of one semi or anti join relation. */
struct SemiAntiFactors {
    double outer_match_frac; /* outer rows with at least one match */
    double match_count;      /* average matches of an outer row that has any; at least 1.0 */
};

/*
 * One entry of a RestrictInfo's merge_scansel_cache: for one ordering, the
 * fraction of each side's rows before the first and up to the last possible
 * match.
 */
struct MergeScanFractions {
    Oid key_opfamily;
    Oid key_collation;
    int32 key_strategy;
    bool key_nulls_first;
    double leftstartsel;
    double leftendsel;
    double rightstartsel;
    double rightendsel;
};

/* A row estimate: at least 1, else rounded to the nearest integer (ties to even). */
double clamp_row_est(double nrows);

void cost_seqscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info);
void cost_index(IndexPath *path, PlannerInfo *root, double loop_count);
double index_pages_fetched(double tuples_fetched, uint32 pages, double index_pages, PlannerInfo *root);
void cost_bitmap_heap_scan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info,
                           Path *bitmapqual, double loop_count);
void cost_bitmap_tree_node(Path *path, double *cost, double *selec);
void cost_bitmap_and_node(BitmapAndPath *path, PlannerInfo *root);
void cost_bitmap_or_node(BitmapOrPath *path, PlannerInfo *root);
void cost_tidscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, List *tidquals);
void cost_subqueryscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info);
void cost_functionscan(Path *path, PlannerInfo *root, RelOptInfo *baserel);
void cost_valuesscan(Path *path, PlannerInfo *root, RelOptInfo *baserel);
void cost_ctescan(Path *path, PlannerInfo *root, RelOptInfo *baserel);
void cost_recursive_union(Plan *runion, Plan *nrterm, Plan *rterm);

/* ---- operation costs; each sets rows, startup_cost and total_cost of path unless said otherwise ---- */

/*
 * A sort of tuples rows of width bytes whose input costs input_cost;
 * comparison_cost is extra per comparison, sort_mem in kB, limit_tuples -1 (or
 * <= 0) for no bound. pathkeys take no part in the formula.
 */
void cost_sort(Path *path, PlannerInfo *root, List *pathkeys, double input_cost, double tuples, int width,
               double comparison_cost, int sort_mem, double limit_tuples);
/* Sets only startup_cost and total_cost (the constructor sets rows). */
void cost_merge_append(Path *path, PlannerInfo *root, List *pathkeys, int n_streams, double input_startup_cost,
                       double input_total_cost, double tuples);
void cost_material(Path *path, double input_startup_cost, double input_total_cost, double tuples, int width);
/* aggcosts may be null (no aggregates); a strategy other than plain and sorted is costed as hashed. */
void cost_agg(Path *path, PlannerInfo *root, AggregateStrategy aggstrategy, const AggCostTotals *aggcosts,
              int numGroupCols, double numGroups, double input_startup_cost, double input_total_cost,
              double input_tuples);
void cost_windowagg(Path *path, PlannerInfo *root, List *windowFuncs, int numPartCols, int numOrderCols,
                    double input_startup_cost, double input_total_cost, double input_tuples);
void cost_group(Path *path, PlannerInfo *root, int numGroupCols, double numGroups, double input_startup_cost,
                double input_total_cost, double input_tuples);

/* The cheap estimate made before a nested-loop path is built; fills *workspace. */
void initial_cost_nestloop(PlannerInfo *root, JoinCostInfo *workspace, JoinKind jointype, Path *outer_path,
                           Path *inner_path, SpecialJoinInfo *sjinfo, SemiAntiFactors *semifactors);
void final_cost_nestloop(PlannerInfo *root, NestPath *path, JoinCostInfo *workspace, SpecialJoinInfo *sjinfo,
                         SemiAntiFactors *semifactors);
/*
 * Internal error "left and right pathkeys do not match in mergejoin" when
 * the first outer and inner keys disagree.
 */
void initial_cost_mergejoin(PlannerInfo *root, JoinCostInfo *workspace, JoinKind jointype, List *mergeclauses,
                            Path *outer_path, Path *inner_path, List *outersortkeys, List *innersortkeys,
                            SpecialJoinInfo *sjinfo);
/* Also sets materialize_inner. */
void final_cost_mergejoin(PlannerInfo *root, MergePath *path, JoinCostInfo *workspace, SpecialJoinInfo *sjinfo);
void initial_cost_hashjoin(PlannerInfo *root, JoinCostInfo *workspace, JoinKind jointype, List *hashclauses,
                           Path *outer_path, Path *inner_path, SpecialJoinInfo *sjinfo,
                           SemiAntiFactors *semifactors);
/* Also sets num_batches. */
void final_cost_hashjoin(PlannerInfo *root, HashPath *path, JoinCostInfo *workspace, SpecialJoinInfo *sjinfo,
                         SemiAntiFactors *semifactors);
/* For a semi or anti join of outerrel with innerrel under restrictlist. */
void compute_semi_anti_join_factors(PlannerInfo *root, RelOptInfo *outerrel, RelOptInfo *innerrel,
                                    JoinKind jointype, SpecialJoinInfo *sjinfo, List *restrictlist,
                                    SemiAntiFactors *semifactors);
/* The start-up and total cost of scanning path again. */
void cost_rescan(PlannerInfo *root, Path *path, double *rescan_startup_cost, double *rescan_total_cost);
/* Sets subplan's startup_cost and per_call_cost; plan is the sub-plan's plan. */
void cost_subplan(PlannerInfo *root, SubPlan *subplan, Plan *plan);

/* The index pages a bitmap tree reads: each index scan's index pages, summed over AND and OR nodes. */
double get_indexpath_pages(Path *bitmapqual);

/* Evaluation costs of an implicit-AND list (RestrictInfos or bare expressions) and of one expression. */
void cost_qual_eval(EvalCost *cost, List *quals, PlannerInfo *root);
void cost_qual_eval_node(EvalCost *cost, Node *qual, PlannerInfo *root);
/* The relation's restriction cost, plus the parameterised path's own clauses. */
void get_restriction_qual_cost(PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info,
                               EvalCost *qpqual_cost);

/* ---- size estimates ---- */

/* rows from tuples and the restrictions, the restriction cost and the width of a base relation. */
void set_baserel_size_estimates(PlannerInfo *root, RelOptInfo *rel);
/* The rows of a parameterised scan of rel with its parameterisation clauses (at most rel->rows). */
double get_parameterized_baserel_size(PlannerInfo *root, RelOptInfo *rel, List *param_clauses);
/* The rows of a join relation from its inputs' rows and the restriction list of one input pair. */
void set_joinrel_size_estimates(PlannerInfo *root, RelOptInfo *rel, RelOptInfo *outer_rel, RelOptInfo *inner_rel,
                                SpecialJoinInfo *sjinfo, List *restrictlist);
/* The rows of a parameterised join (at most rel->rows). */
double get_parameterized_joinrel_size(PlannerInfo *root, RelOptInfo *rel, double outer_rows, double inner_rows,
                                      SpecialJoinInfo *sjinfo, List *restrict_clauses);
void set_subquery_size_estimates(PlannerInfo *root, RelOptInfo *rel);
void set_function_size_estimates(PlannerInfo *root, RelOptInfo *rel);
void set_values_size_estimates(PlannerInfo *root, RelOptInfo *rel);
/* cteplan: the plan of the WITH query the relation reads. */
void set_cte_size_estimates(PlannerInfo *root, RelOptInfo *rel, Plan *cteplan);
void set_foreign_size_estimates(PlannerInfo *root, RelOptInfo *rel);

/* ---- clause selectivity ---- */

/*
 * The selectivity of the implicit AND of clauses (RestrictInfos or bare
 * expressions): 1.0 for none. varRelid is 0 or the one relation whose
 * restrictions are estimated; sjinfo is the join's, or null for restrictions.
 */
double clauselist_selectivity(PlannerInfo *root, List *clauses, int varRelid, JoinKind jointype,
                              SpecialJoinInfo *sjinfo);
/* The selectivity of one clause; cached in a RestrictInfo when that is valid. 0.5 for none. */
double clause_selectivity(PlannerInfo *root, Node *clause, int varRelid, JoinKind jointype, SpecialJoinInfo *sjinfo);
