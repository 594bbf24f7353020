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
#include "guc_vars/optimizer/planmain.h"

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

/* ---- plan creation (createplan.cpp) ---- */

/*
 * Plans of chosen paths and the plan-node constructors. Everything is made
 * in the current memory context (the planner's); the constructors keep the
 * lists and sub-plans they are given (not copied) unless said otherwise.
 */
#include "nodes/plannodes.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"

/* The plan of best_path and its inputs; every nested-loop parameter made on the way must be claimed. */
Plan *create_plan(PlannerInfo *root, Path *best_path);
Plan *create_plan_recurse(PlannerInfo *root, Path *best_path);

/* One TargetEntry per element of the relation's reltargetlist, numbered from 1. */
List *build_relation_tlist(RelOptInfo *rel);
/* Whether a scan of rel may return its rows in table form (every column, no projection). */
bool use_physical_tlist(PlannerInfo *root, RelOptInfo *rel);
/* Replaces a scan plan's physical target list by the relation's own (before rows are stored). */
void disuse_physical_tlist(Plan *plan, Path *path);
/* plan under a Result whose one-time condition holds the pseudo-constant clauses, if there are any. */
Plan *create_gating_plan(PlannerInfo *root, Plan *plan, List *quals);
/* A new list of the clauses (RestrictInfos or bare) ordered by per-row cost, stably. */
List *order_qual_clauses(PlannerInfo *root, List *clauses);

/*
 * Rewrites references to relations of root->curOuterRels into executor
 * parameters, noting each one in root->curOuterParams for the nested loop
 * that supplies it. Returns a rewritten copy.
 */
Node *replace_nestloop_params(PlannerInfo *root, Node *expr);
/* The merge or hash clauses with the outer side on the left (commuted copies where needed). */
List *get_switched_clauses(List *clauses, Bitmapset *outerrelids);

/* Index conditions in index terms (index columns as INDEX_VAR Vars), in path order. */
List *fix_indexqual_references(PlannerInfo *root, IndexPath *index_path);
List *fix_indexorderby_references(PlannerInfo *root, IndexPath *index_path);
/* The INDEX_VAR Var of index column indexcol (from 0) that node is; internal error when it is not. */
Node *fix_indexqual_operand(Node *node, IndexOptInfo *index, int indexcol);

/* ---- plan node constructors ---- */

/* Cost fields from a path (width from its relation) or another plan; all 0 when none is given. */
void copy_path_costsize(Plan *dest, Path *src);
void copy_plan_costsize(Plan *dest, Plan *src);

SeqScan *make_seqscan(List *qptlist, List *qpqual, Index scanrelid);
IndexScan *make_indexscan(List *qptlist, List *qpqual, Index scanrelid, Oid indexid, List *indexqual,
                          List *indexqualorig, List *indexorderby, List *indexorderbyorig,
                          ScanDirectionKind indexscandir);
IndexOnlyScan *make_indexonlyscan(List *qptlist, List *qpqual, Index scanrelid, Oid indexid, List *indexqual,
                                  List *indexorderby, List *indextlist, ScanDirectionKind indexscandir);
BitmapIndexScan *make_bitmap_indexscan(Index scanrelid, Oid indexid, List *indexqual, List *indexqualorig);
BitmapHeapScan *make_bitmap_heapscan(List *qptlist, List *qpqual, Plan *lefttree, List *bitmapqualorig,
                                     Index scanrelid);
TidScan *make_tidscan(List *qptlist, List *qpqual, Index scanrelid, List *tidquals);
SubqueryScan *make_subqueryscan(List *qptlist, List *qpqual, Index scanrelid, Plan *subplan);
FunctionScan *make_functionscan(List *qptlist, List *qpqual, Index scanrelid, Node *funcexpr, List *funccolnames,
                                List *funccoltypes, List *funccoltypmods, List *funccolcollations);
ValuesScan *make_valuesscan(List *qptlist, List *qpqual, Index scanrelid, List *values_lists);
CteScan *make_ctescan(List *qptlist, List *qpqual, Index scanrelid, int ctePlanId, int cteParam);
WorkTableScan *make_worktablescan(List *qptlist, List *qpqual, Index scanrelid, int wtParam);
ForeignScan *make_foreignscan(List *qptlist, List *qpqual, Index scanrelid, List *fdw_exprs, List *fdw_private);
Append *make_append(List *appendplans, List *tlist);
RecursiveUnion *make_recursive_union(List *tlist, Plan *lefttree, Plan *righttree, int wtParam, List *distinctList,
                                     long numGroups);
BitmapAnd *make_bitmap_and(List *bitmapplans);
BitmapOr *make_bitmap_or(List *bitmapplans);
NestLoop *make_nestloop(List *tlist, List *joinclauses, List *otherclauses, List *nestParams, Plan *lefttree,
                        Plan *righttree, JoinKind jointype);
MergeJoin *make_mergejoin(List *tlist, List *joinclauses, List *otherclauses, List *mergeclauses,
                          Oid *mergefamilies, Oid *mergecollations, int *mergestrategies, bool *mergenullsfirst,
                          Plan *lefttree, Plan *righttree, JoinKind jointype);
HashJoin *make_hashjoin(List *tlist, List *joinclauses, List *otherclauses, List *hashclauses, Plan *lefttree,
                        Plan *righttree, JoinKind jointype);
Hash *make_hash(Plan *lefttree, Oid skewTable, int16 skewColumn, bool skewInherit, Oid skewColType,
                int32 skewColTypmod);
/* limit_tuples: the rows the caller will read at most, or -1 for all. */
Sort *make_sort(PlannerInfo *root, Plan *lefttree, int numCols, int16 *sortColIdx, Oid *sortOperators,
                Oid *collations, bool *nullsFirst, double limit_tuples);
Material *make_material(Plan *lefttree);
/* aggcosts may be null (no aggregates). */
Agg *make_agg(PlannerInfo *root, List *tlist, List *qual, AggregateStrategy aggstrategy,
              const AggCostTotals *aggcosts, int numGroupCols, int16 *grpColIdx, Oid *grpOperators,
              long numGroups, Plan *lefttree);
WindowAgg *make_windowagg(PlannerInfo *root, List *tlist, List *windowFuncs, Index winref, int partNumCols,
                          int16 *partColIdx, Oid *partOperators, int ordNumCols, int16 *ordColIdx,
                          Oid *ordOperators, int frameOptions, Node *startOffset, Node *endOffset, Plan *lefttree);
Group *make_group(PlannerInfo *root, List *tlist, List *qual, int numGroupCols, int16 *grpColIdx,
                  Oid *grpOperators, double numGroups, Plan *lefttree);
Unique *make_unique(Plan *lefttree, List *distinctList);
SetOp *make_setop(SetOpCommand cmd, SetOpMethod strategy, Plan *lefttree, List *distinctList, int16 flagColIdx,
                  int firstFlag, long numGroups, double outputRows);
LockRows *make_lockrows(Plan *lefttree, List *rowMarks, int epqParam);
/* Estimates: 0 none, negative unknown, positive the known number of rows. */
Limit *make_limit(Plan *lefttree, Node *limitOffset, Node *limitCount, int64 offset_est, int64 count_est);
/* subplan may be null (a Result of one row). */
Result *make_result(PlannerInfo *root, List *tlist, Node *resconstantqual, Plan *subplan);
ModifyTable *make_modifytable(CommandType operation, bool canSetTag, List *resultRelations, List *subplans,
                              List *returningLists, List *rowMarks, int epqParam);

/*
 * The sort columns of pathkeys in plan's output, adding resjunk entries
 * (under a new Result when plan cannot project and !adjust_tlist_in_place)
 * for keys not yet computed. The arrays are new, one element per key.
 */
Plan *prepare_sort_from_pathkeys(PlannerInfo *root, Plan *lefttree, List *pathkeys, Bitmapset *relids,
                                 const int16 *reqColIdx, bool adjust_tlist_in_place, int *p_numsortkeys,
                                 int16 **p_sortColIdx, Oid **p_sortOperators, Oid **p_collations,
                                 bool **p_nullsFirst);
/* The member of ec whose expression is tle's (relabelling ignored), or null. */
EquivalenceMember *find_ec_member_for_tle(EquivalenceClass *ec, TargetEntry *tle, Bitmapset *relids);
Sort *make_sort_from_pathkeys(PlannerInfo *root, Plan *lefttree, List *pathkeys, double limit_tuples);
Sort *make_sort_from_sortclauses(PlannerInfo *root, List *sortcls, Plan *lefttree);
Sort *make_sort_from_groupcols(PlannerInfo *root, List *groupcls, int16 *grpColIdx, Plan *lefttree);
/* A Material over a finished plan (for re-scans or backward scans), costed. */
Plan *materialize_finished_plan(Plan *subplan);
/* Whether the plan's node can compute a target list of its own. */
bool is_projection_capable_plan(Plan *plan);
