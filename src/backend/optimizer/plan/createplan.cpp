/*
 * Plan creation: the cheapest path tree of a query level becomes a tree of
 * executor plan nodes (scans, joins, appends, results, materialisation and
 * unique steps), with ordered quals, gating Results for pseudo-constant
 * clauses and nested-loop parameters for parameterised inner sides; and the
 * constructors of single plan nodes with their cost rules.
 */
#include "corvex.h"

#include "foreign/fdwapi.h"

#include "optimizer/planmain.h"

#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/cost.h"
#include "optimizer/paths.h"
#include "optimizer/placeholder.h"
#include "optimizer/plancat.h"
#include "optimizer/planner.h"
#include "optimizer/predtest.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/subselect.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/parse_clause.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "utils/lsyscache.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Turns a tree of Path nodes into a tree of Plan nodes by recursion: create_plan clears the
// nested-loop state in root, create_plan_recurse picks a builder by pathtype, and the builders
// recurse into child paths, order and strip their clauses, and call a make_ constructor. Costs
// mostly come from the path through copy_path_costsize, overwriting what a constructor estimated.
// Clauses below a nested loop record the outer values they need in root->curOuterParams, and the
// loop that produces a value claims it, so the outer side is planned before the inner one and
// curOuterRels is restored before the loop node is built. Scans may return whole table rows, which
// parents that store or sort rows narrow first.
Plan *create_scan_plan(PlannerInfo *root, Path *best_path);
Plan *create_join_plan(PlannerInfo *root, JoinPath *best_path);
Plan *create_append_plan(PlannerInfo *root, AppendPath *best_path);
Plan *create_merge_append_plan(PlannerInfo *root, MergeAppendPath *best_path);
Result *create_result_plan(PlannerInfo *root, ResultPath *best_path);
Material *create_material_plan(PlannerInfo *root, MaterialPath *best_path);
Plan *create_unique_plan(PlannerInfo *root, UniquePath *best_path);
Plan *create_indexscan_plan(PlannerInfo *root, IndexPath *best_path, List *tlist, List *scan_clauses,
                            bool indexonly);
BitmapHeapScan *create_bitmap_scan_plan(PlannerInfo *root, BitmapHeapPath *best_path, List *tlist,
                                        List *scan_clauses);

/* A double row count as a long, capped at the largest long (2^63 itself does not fit). */
long clamp_to_long(double rows)
{
    // The negated comparison also catches NaN, for which any comparison is false, so NaN ends as
    // LONG_MAX. An estimate of 1e30 rows takes the same branch, while 1500.7 falls through to the
    // cast and becomes 1500.
    if (!(rows < (double) LONG_MAX))
        return LONG_MAX;
    return (long) rows;
}

/* Arrays of exactly n elements (a zero-length allocation for none). */
template <typename T> T *column_array(int n)
{
    // Callers fill one slot per element of the list they walk, so n must be that list's length. A
    // negative n would become a huge size through the cast.
    return (T *) palloc(sizeof(T) * (size_t) n);
}

/* The common head of a pass-through node: the child's target list, no quals, the child on the left. */
void pass_through(Plan *plan, Plan *lefttree)
{
    // The list pointer is shared with the child, so the child's target list must be settled before
    // this call. Replacing it afterwards would leave the two nodes describing different columns.
    plan->targetlist = lefttree->targetlist;
    plan->qual = NIL;
    plan->lefttree = lefttree;
    plan->righttree = nullptr;
}

// Leaves the cost fields alone, so constructors may call it before or after costing. Code that
// looks up columns in plan->targetlist has to run after it.
void set_head(Plan *plan, List *tlist, List *qual, Plan *lefttree, Plan *righttree)
{
    plan->targetlist = tlist;
    plan->qual = qual;
    plan->lefttree = lefttree;
    plan->righttree = righttree;
}

/* Adds the evaluation cost of a per-group qual to an aggregating node. */
void add_qual_costs(PlannerInfo *root, Plan *plan, List *qual)
{
    if (qual == NIL)
        return;
    EvalCost qual_cost;
    cost_qual_eval(&qual_cost, qual, root);
    // plan_rows must already be the node's own group count, because the per-tuple part is charged
    // once per group. With startup 2, per_tuple 0.5 and 100 groups, start-up grows by 2 and the
    // total by 2 + 50 = 52.
    plan->startup_cost += qual_cost.startup;
    plan->total_cost += qual_cost.startup + qual_cost.per_tuple * plan->plan_rows;
}

/* Columns and equality operators of a distinct list, against the node's own target list. */
void distinct_columns(List *distinctList, List *tlist, int16 **cols, Oid **ops)
{
    // An empty list gives two zero-length arrays, and the loop below does not run. Both arrays
    // follow the order of distinctList, one slot per clause.
    int n = list_length(distinctList);
    *cols = column_array<int16>(n);
    *ops = column_array<Oid>(n);
    int k = 0;
    ListItem *lc;
    foreach (lc, distinctList) {
        auto *sgc = (SortGroupClause *) lfirst(lc);
        // The clause names its column indirectly, so the entry is looked up in tlist and its resno
        // becomes the column number. tlist must therefore be the list the finished node works
        // with.
        TargetEntry *tle = get_sortgroupclause_tle(sgc, tlist);
        (*cols)[k] = tle->resno;
        (*ops)[k] = sgc->eqop;
        k++;
    }
}

} // namespace

/* ---------------------------------------------------------------- */
/* Cost fields                                                      */
/* ---------------------------------------------------------------- */

void copy_path_costsize(Plan *dest, Path *src)
{
    // The row count is the path's own, since a parameterised path can return fewer rows than its
    // relation, while the width is taken from the parent relation. A null source gives zeroes.
    if (src != nullptr) {
        dest->startup_cost = src->startup_cost;
        dest->total_cost = src->total_cost;
        dest->plan_rows = src->rows;
        dest->plan_width = src->parent_rel->width;
    } else {
        dest->startup_cost = 0;
        dest->total_cost = 0;
        dest->plan_rows = 0;
        dest->plan_width = 0;
    }
}

// The constructors below use this as a starting point: they take over the child's figures and then
// add their own charge or replace single fields. A null source gives zeroes.
void copy_plan_costsize(Plan *dest, Plan *src)
{
    if (src != nullptr) {
        dest->startup_cost = src->startup_cost;
        dest->total_cost = src->total_cost;
        dest->plan_rows = src->plan_rows;
        dest->plan_width = src->plan_width;
    } else {
        dest->startup_cost = 0;
        dest->total_cost = 0;
        dest->plan_rows = 0;
        dest->plan_width = 0;
    }
}

/* ---------------------------------------------------------------- */
/* Plan node constructors                                           */
/* ---------------------------------------------------------------- */

SeqScan *make_seqscan(List *qptlist, List *qpqual, Index scanrelid)
{
    // No cost is set here. The plan builder copies the path's figures in afterwards, and the same
    // holds for the other scan constructors except make_subqueryscan, which sets provisional ones.
    SeqScan *node = makeNode(SeqScan);
    set_head(&node->scan.plan, qptlist, qpqual, nullptr, nullptr);
    node->scan.scanrelid = scanrelid;
    return node;
}

// The conditions come in two forms: indexqual and indexorderby refer to index columns through
// INDEX_VAR, while the lists ending in orig keep the clauses in terms of the table.
// create_indexscan_plan prepares both, and the two forms must describe the same conditions.
IndexScan *make_indexscan(List *qptlist, List *qpqual, Index scanrelid, Oid indexid, List *indexqual,
                          List *indexqualorig, List *indexorderby, List *indexorderbyorig,
                          ScanDirectionKind indexscandir)
{
    IndexScan *node = makeNode(IndexScan);
    set_head(&node->scan.plan, qptlist, qpqual, nullptr, nullptr);
    node->scan.scanrelid = scanrelid;
    node->indexid = indexid;
    node->indexqual = indexqual;
    node->indexqualorig = indexqualorig;
    node->indexorderby = indexorderby;
    node->indexorderbyorig = indexorderbyorig;
    node->indexorderdir = indexscandir;
    return node;
}

// Takes indextlist, the description of the index's columns, where make_indexscan takes the
// original clause forms. The caller passes the list from the index's IndexOptInfo.
IndexOnlyScan *make_indexonlyscan(List *qptlist, List *qpqual, Index scanrelid, Oid indexid, List *indexqual,
                                  List *indexorderby, List *indextlist, ScanDirectionKind indexscandir)
{
    IndexOnlyScan *node = makeNode(IndexOnlyScan);
    set_head(&node->scan.plan, qptlist, qpqual, nullptr, nullptr);
    node->scan.scanrelid = scanrelid;
    node->indexid = indexid;
    node->indexqual = indexqual;
    node->indexorderby = indexorderby;
    node->indextlist = indextlist;
    node->indexorderdir = indexscandir;
    return node;
}

// Has neither target list nor quals, because the node yields a bitmap of row locations and not
// rows. Rows are fetched and filtered by the BitmapHeapScan above it.
BitmapIndexScan *make_bitmap_indexscan(Index scanrelid, Oid indexid, List *indexqual, List *indexqualorig)
{
    BitmapIndexScan *node = makeNode(BitmapIndexScan);
    set_head(&node->scan.plan, NIL, NIL, nullptr, nullptr);
    node->scan.scanrelid = scanrelid;
    node->indexid = indexid;
    node->indexqual = indexqual;
    node->indexqualorig = indexqualorig;
    return node;
}

// lefttree is the plan that builds the bitmap. bitmapqualorig holds the conditions to recheck
// where the bitmap is lossy, and qpqual those tested on each fetched row.
BitmapHeapScan *make_bitmap_heapscan(List *qptlist, List *qpqual, Plan *lefttree, List *bitmapqualorig,
                                     Index scanrelid)
{
    BitmapHeapScan *node = makeNode(BitmapHeapScan);
    set_head(&node->scan.plan, qptlist, qpqual, lefttree, nullptr);
    node->scan.scanrelid = scanrelid;
    node->bitmapqualorig = bitmapqualorig;
    return node;
}

// tidquals is an implicit OR of row identifier conditions, while qpqual is an implicit AND of what
// remains to be tested per row. The two lists must not be mixed up.
TidScan *make_tidscan(List *qptlist, List *qpqual, Index scanrelid, List *tidquals)
{
    TidScan *node = makeNode(TidScan);
    set_head(&node->scan.plan, qptlist, qpqual, nullptr, nullptr);
    node->scan.scanrelid = scanrelid;
    node->tidquals = tidquals;
    return node;
}

// The subquery's plan hangs on node->subplan and not on lefttree, so code that walks only the left
// and right links does not reach it.
SubqueryScan *make_subqueryscan(List *qptlist, List *qpqual, Index scanrelid, Plan *subplan)
{
    SubqueryScan *node = makeNode(SubqueryScan);
    Plan *plan = &node->scan.plan;
    /* Provisional costs; plan creation replaces them by the path's. */
    copy_plan_costsize(plan, subplan);
    // One cpu_tuple_cost per subquery row is added for passing the row through. A subquery with a
    // total of 50 and 1000 rows ends at 50 + 1000 * cpu_tuple_cost.
    plan->total_cost += cpu_tuple_cost * subplan->plan_rows;
    set_head(plan, qptlist, qpqual, nullptr, nullptr);
    node->scan.scanrelid = scanrelid;
    node->subplan = subplan;
    return node;
}

FunctionScan *make_functionscan(List *qptlist, List *qpqual, Index scanrelid, Node *funcexpr, List *funccolnames,
                                List *funccoltypes, List *funccoltypmods, List *funccolcollations)
{
    FunctionScan *node = makeNode(FunctionScan);
    set_head(&node->scan.plan, qptlist, qpqual, nullptr, nullptr);
    node->scan.scanrelid = scanrelid;
    node->funcexpr = funcexpr;
    node->funccolnames = funccolnames;
    node->funccoltypes = funccoltypes;
    node->funccoltypmods = funccoltypmods;
    node->funccolcollations = funccolcollations;
    return node;
}

ValuesScan *make_valuesscan(List *qptlist, List *qpqual, Index scanrelid, List *values_lists)
{
    ValuesScan *node = makeNode(ValuesScan);
    set_head(&node->scan.plan, qptlist, qpqual, nullptr, nullptr);
    node->scan.scanrelid = scanrelid;
    node->values_lists = values_lists;
    return node;
}

// The two numbers tie the scan to the WITH query's plan: ctePlanId is the plan's id and cteParam
// the parameter its SubPlan sets. create_ctescan_plan reads both from the level that owns the
// query.
CteScan *make_ctescan(List *qptlist, List *qpqual, Index scanrelid, int ctePlanId, int cteParam)
{
    CteScan *node = makeNode(CteScan);
    set_head(&node->scan.plan, qptlist, qpqual, nullptr, nullptr);
    node->scan.scanrelid = scanrelid;
    node->ctePlanId = ctePlanId;
    node->cteParam = cteParam;
    return node;
}

// wtParam is the parameter number through which the scan finds the work table.
// create_worktablescan_plan takes it from wt_param_id of the level where the recursive union is
// planned.
WorkTableScan *make_worktablescan(List *qptlist, List *qpqual, Index scanrelid, int wtParam)
{
    WorkTableScan *node = makeNode(WorkTableScan);
    set_head(&node->scan.plan, qptlist, qpqual, nullptr, nullptr);
    node->scan.scanrelid = scanrelid;
    node->wtParam = wtParam;
    return node;
}

// The wrapper's own lists are stored as given. fsSystemCol starts false, and
// create_foreignscan_plan computes it after the wrapper has returned the node.
ForeignScan *make_foreignscan(List *qptlist, List *qpqual, Index scanrelid, List *fdw_exprs, List *fdw_private)
{
    ForeignScan *node = makeNode(ForeignScan);
    set_head(&node->scan.plan, qptlist, qpqual, nullptr, nullptr);
    node->scan.scanrelid = scanrelid;
    node->fdw_exprs = fdw_exprs;
    node->fdw_private = fdw_private;
    node->fsSystemCol = false;
    return node;
}

namespace {

/* Append and ModifyTable: first start-up, summed totals and rows, row-weighted width. */
void sum_subplan_costs(Plan *plan, List *subplans)
{
    double total_size = 0;
    ListItem *lc;
    plan->startup_cost = 0;
    plan->total_cost = 0;
    plan->plan_rows = 0;
    foreach (lc, subplans) {
        auto *sub = (Plan *) lfirst(lc);
        // Only the first child's start-up cost counts, since the children run one after another
        // and the first row can come out as soon as the first child delivers.
        if (lc == list_head(subplans))
            plan->startup_cost = sub->startup_cost;
        plan->total_cost += sub->total_cost;
        plan->plan_rows += sub->plan_rows;
        // Widths are weighted by rows so that a tiny, wide child does not distort the average. The
        // sum is a double, as width times rows can exceed an integer.
        total_size += sub->plan_width * sub->plan_rows;
    }
    // With 100 rows of width 10 and 50 rows of width 40, the size is 1000 + 2000 = 3000 and the
    // width 3000 / 150 = 20. Without rows the division is skipped and the width is 0.
    if (plan->plan_rows > 0)
        plan->plan_width = (int32) rint(total_size / plan->plan_rows);
    else
        plan->plan_width = 0;
}

} // namespace

// The costs are summed from the finished child plans, and create_append_plan does not replace them
// by the path's figures. appendplans therefore has to hold children whose cost fields are already
// set.
Append *make_append(List *appendplans, List *tlist)
{
    Append *node = makeNode(Append);
    Plan *plan = &node->plan;
    sum_subplan_costs(plan, appendplans);
    set_head(plan, tlist, NIL, nullptr, nullptr);
    node->appendplans = appendplans;
    return node;
}

RecursiveUnion *make_recursive_union(List *tlist, Plan *lefttree, Plan *righttree, int wtParam, List *distinctList,
                                     long numGroups)
{
    RecursiveUnion *node = makeNode(RecursiveUnion);
    Plan *plan = &node->plan;
    // Both children must be costed before this call, since the union's figures are worked out from
    // them.
    cost_recursive_union(plan, lefttree, righttree);
    set_head(plan, tlist, NIL, lefttree, righttree);
    node->wtParam = wtParam;
    node->numCols = list_length(distinctList);
    // Reads plan->targetlist and so has to follow set_head. With an empty distinctList, numCols is
    // 0 and both arrays are empty.
    distinct_columns(distinctList, plan->targetlist, &node->dupColIdx, &node->dupOperators);
    node->numGroups = numGroups;
    return node;
}

// Leaves the cost fields for create_bitmap_subplan, which fills them from the path together with a
// row estimate based on selectivity.
BitmapAnd *make_bitmap_and(List *bitmapplans)
{
    BitmapAnd *node = makeNode(BitmapAnd);
    set_head(&node->plan, NIL, NIL, nullptr, nullptr);
    node->bitmapplans = bitmapplans;
    return node;
}

// Has no costs of its own either. create_bitmap_subplan builds this node only when there is more
// than one arm, and sets the figures there.
BitmapOr *make_bitmap_or(List *bitmapplans)
{
    BitmapOr *node = makeNode(BitmapOr);
    set_head(&node->plan, NIL, NIL, nullptr, nullptr);
    node->bitmapplans = bitmapplans;
    return node;
}

// joinclauses decide whether two rows match and otherclauses filter the joined result. In an outer
// join the difference matters: a pair failing the first can still give a null-extended row, while
// a row failing the second is dropped. nestParams lists the outer values handed to the inner side.
NestLoop *make_nestloop(List *tlist, List *joinclauses, List *otherclauses, List *nestParams, Plan *lefttree,
                        Plan *righttree, JoinKind jointype)
{
    NestLoop *node = makeNode(NestLoop);
    set_head(&node->join.plan, tlist, otherclauses, lefttree, righttree);
    node->join.jointype = jointype;
    node->join.joinqual = joinclauses;
    node->nestParams = nestParams;
    return node;
}

// The four merge arrays run parallel to mergeclauses: slot i gives the operator family, collation,
// sort direction and null placement for clause i. A change to the order of the clauses must be
// made in the arrays too.
MergeJoin *make_mergejoin(List *tlist, List *joinclauses, List *otherclauses, List *mergeclauses,
                          Oid *mergefamilies, Oid *mergecollations, int *mergestrategies, bool *mergenullsfirst,
                          Plan *lefttree, Plan *righttree, JoinKind jointype)
{
    MergeJoin *node = makeNode(MergeJoin);
    set_head(&node->join.plan, tlist, otherclauses, lefttree, righttree);
    node->mergeclauses = mergeclauses;
    node->mergeFamilies = mergefamilies;
    node->mergeCollations = mergecollations;
    node->mergeStrategies = mergestrategies;
    node->mergeNullsFirst = mergenullsfirst;
    node->join.jointype = jointype;
    node->join.joinqual = joinclauses;
    return node;
}

// righttree is the Hash node over the inner input, which create_hashjoin_plan builds first. The
// hash clauses have to arrive with the outer side on the left.
HashJoin *make_hashjoin(List *tlist, List *joinclauses, List *otherclauses, List *hashclauses, Plan *lefttree,
                        Plan *righttree, JoinKind jointype)
{
    HashJoin *node = makeNode(HashJoin);
    set_head(&node->join.plan, tlist, otherclauses, lefttree, righttree);
    node->hashclauses = hashclauses;
    node->join.jointype = jointype;
    node->join.joinqual = joinclauses;
    return node;
}

// An InvalidOid skewTable, with column 0, means that no table column was found whose common values
// could be treated apart. create_hashjoin_plan starts from those values.
Hash *make_hash(Plan *lefttree, Oid skewTable, int16 skewColumn, bool skewInherit, Oid skewColType,
                int32 skewColTypmod)
{
    Hash *node = makeNode(Hash);
    Plan *plan = &node->plan;
    copy_plan_costsize(plan, lefttree);
    /* The whole input is read before the first row comes out. */
    plan->startup_cost = plan->total_cost;
    pass_through(plan, lefttree);
    node->skewTable = skewTable;
    node->skewColumn = skewColumn;
    node->skewInherit = skewInherit;
    node->skewColType = skewColType;
    node->skewColTypmod = skewColTypmod;
    return node;
}

// limit_tuples is the number of rows the consumer will read, or -1 when there is no such bound.
// The four arrays have numCols entries, most significant sort key first.
Sort *make_sort(PlannerInfo *root, Plan *lefttree, int numCols, int16 *sortColIdx, Oid *sortOperators,
                Oid *collations, bool *nullsFirst, double limit_tuples)
{
    Sort *node = makeNode(Sort);
    Plan *plan = &node->plan;
    // cost_sort writes into a Path, so a scratch one on the stack receives the result and only its
    // two cost fields are copied out.
    Path sort_path{};
    copy_plan_costsize(plan, lefttree);
    // The child's total cost goes in as the input cost, because a sort reads its whole input
    // before it returns a row. The result thus already includes the child, and assigning it below
    // does not lose that share.
    cost_sort(&sort_path, root, NIL, lefttree->total_cost, lefttree->plan_rows, lefttree->plan_width, 0.0, work_mem,
              limit_tuples);
    plan->startup_cost = sort_path.startup_cost;
    plan->total_cost = sort_path.total_cost;
    pass_through(plan, lefttree);
    node->numCols = numCols;
    node->sortColIdx = sortColIdx;
    node->sortOperators = sortOperators;
    node->collations = collations;
    node->nullsFirst = nullsFirst;
    return node;
}

// Sets no costs, and the callers fill them differently: create_material_plan copies the path's,
// create_mergejoin_plan copies the child's and adds a small charge, and materialize_finished_plan
// asks cost_material.
Material *make_material(Plan *lefttree)
{
    Material *node = makeNode(Material);
    pass_through(&node->plan, lefttree);
    return node;
}

// aggcosts may be null when there are no aggregates, as in create_unique_plan, which uses a hashed
// Agg purely to remove duplicates. grpColIdx and grpOperators are parallel, with numGroupCols
// entries.
Agg *make_agg(PlannerInfo *root, List *tlist, List *qual, AggregateStrategy aggstrategy,
              const AggCostTotals *aggcosts, int numGroupCols, int16 *grpColIdx, Oid *grpOperators, long numGroups,
              Plan *lefttree)
{
    Agg *node = makeNode(Agg);
    Plan *plan = &node->plan;
    Path agg_path{};
    node->aggstrategy = aggstrategy;
    node->numCols = numGroupCols;
    node->grpColIdx = grpColIdx;
    node->grpOperators = grpOperators;
    node->numGroups = numGroups;

    copy_plan_costsize(plan, lefttree);
    cost_agg(&agg_path, root, aggstrategy, aggcosts, numGroupCols, (double) numGroups, lefttree->startup_cost,
             lefttree->total_cost, lefttree->plan_rows);
    plan->startup_cost = agg_path.startup_cost;
    plan->total_cost = agg_path.total_cost;
    // Without grouping there is exactly one output row, whatever numGroups says. This must come
    // before the qual cost below, which is charged per output row: with 50 groups the qual is paid
    // for 50 times, not once per input row.
    plan->plan_rows = aggstrategy == AggregateStrategy::Plain ? 1 : (double) numGroups;
    add_qual_costs(root, plan, qual);
    add_tlist_costs_to_plan(root, plan, tlist);

    set_head(plan, tlist, qual, lefttree, nullptr);
    return node;
}

// partColIdx with partOperators describes the partition columns, ordColIdx with ordOperators the
// ordering ones, each pair parallel. No qual is taken, so the node's qual is NIL.
WindowAgg *make_windowagg(PlannerInfo *root, List *tlist, List *windowFuncs, Index winref, int partNumCols,
                          int16 *partColIdx, Oid *partOperators, int ordNumCols, int16 *ordColIdx,
                          Oid *ordOperators, int frameOptions, Node *startOffset, Node *endOffset, Plan *lefttree)
{
    WindowAgg *node = makeNode(WindowAgg);
    Plan *plan = &node->plan;
    Path windowagg_path{};
    node->winref = winref;
    node->partNumCols = partNumCols;
    node->partColIdx = partColIdx;
    node->partOperations = partOperators;
    node->ordNumCols = ordNumCols;
    node->ordColIdx = ordColIdx;
    node->ordOperations = ordOperators;
    node->frameOptions = frameOptions;
    node->startOffset = startOffset;
    node->endOffset = endOffset;

    // Brings in the child's row count, which stays, because a window function returns one row per
    // input row. Only the two cost fields are replaced below.
    copy_plan_costsize(plan, lefttree);
    cost_windowagg(&windowagg_path, root, windowFuncs, partNumCols, ordNumCols, lefttree->startup_cost,
                   lefttree->total_cost, lefttree->plan_rows);
    plan->startup_cost = windowagg_path.startup_cost;
    plan->total_cost = windowagg_path.total_cost;
    add_tlist_costs_to_plan(root, plan, tlist);

    set_head(plan, tlist, NIL, lefttree, nullptr);
    return node;
}

// numGroups is a double here, where make_agg takes a long, so no clamping is needed by the caller.
// It becomes the node's row estimate.
Group *make_group(PlannerInfo *root, List *tlist, List *qual, int numGroupCols, int16 *grpColIdx,
                  Oid *grpOperators, double numGroups, Plan *lefttree)
{
    Group *node = makeNode(Group);
    Plan *plan = &node->plan;
    Path group_path{};
    node->numCols = numGroupCols;
    node->grpColIdx = grpColIdx;
    node->grpOperators = grpOperators;

    copy_plan_costsize(plan, lefttree);
    cost_group(&group_path, root, numGroupCols, numGroups, lefttree->startup_cost, lefttree->total_cost,
               lefttree->plan_rows);
    plan->startup_cost = group_path.startup_cost;
    plan->total_cost = group_path.total_cost;
    // Set before add_qual_costs, which multiplies the per-tuple cost by plan_rows. Left at the
    // child's count, the qual would be charged for ungrouped rows.
    plan->plan_rows = numGroups;
    add_qual_costs(root, plan, qual);
    add_tlist_costs_to_plan(root, plan, tlist);

    set_head(plan, tlist, qual, lefttree, nullptr);
    return node;
}

// The input must already be sorted on the columns of distinctList, since equal rows are recognised
// as neighbours. create_unique_plan puts a Sort on the same list directly below.
Unique *make_unique(Plan *lefttree, List *distinctList)
{
    Unique *node = makeNode(Unique);
    Plan *plan = &node->plan;
    int numCols = list_length(distinctList);
    // Copies the child's row count, on which the comparison charge depends: 1000 rows and 2
    // columns cost 2000 times cpu_operator_cost.
    copy_plan_costsize(plan, lefttree);
    /* One comparison per column per input row; the caller corrects the row count. */
    plan->total_cost += cpu_operator_cost * plan->plan_rows * numCols;
    pass_through(plan, lefttree);
    node->numCols = numCols;
    // Looks the columns up in plan->targetlist, which pass_through has just set to the child's
    // list.
    distinct_columns(distinctList, plan->targetlist, &node->uniqColIdx, &node->uniqOperators);
    return node;
}

// Rows of both inputs arrive in one stream, and flagColIdx is the number of the column that tells
// them apart. distinctList names the columns to compare and must resolve in the child's target
// list.
SetOp *make_setop(SetOpCommand cmd, SetOpMethod strategy, Plan *lefttree, List *distinctList, int16 flagColIdx,
                  int firstFlag, long numGroups, double outputRows)
{
    SetOp *node = makeNode(SetOp);
    Plan *plan = &node->plan;
    int numCols = list_length(distinctList);
    copy_plan_costsize(plan, lefttree);
    plan->plan_rows = outputRows;
    // Uses the child's row count and not plan->plan_rows, which now holds outputRows. The
    // comparisons are made on input rows, so 1000 input rows with 10 output rows still cost 1000
    // per column.
    plan->total_cost += cpu_operator_cost * lefttree->plan_rows * numCols;
    pass_through(plan, lefttree);
    node->cmd = cmd;
    node->strategy = strategy;
    node->numCols = numCols;
    distinct_columns(distinctList, plan->targetlist, &node->dupColIdx, &node->dupOperators);
    node->flagColIdx = flagColIdx;
    node->firstFlag = firstFlag;
    node->numGroups = numGroups;
    return node;
}

// Adds one cpu_tuple_cost for each row locked and passes the rows on unchanged. The row estimate
// stays the child's.
LockRows *make_lockrows(Plan *lefttree, List *rowMarks, int epqParam)
{
    LockRows *node = makeNode(LockRows);
    Plan *plan = &node->plan;
    copy_plan_costsize(plan, lefttree);
    plan->total_cost += cpu_tuple_cost * plan->plan_rows;
    pass_through(plan, lefttree);
    node->rowMarks = rowMarks;
    node->epqParam = epqParam;
    return node;
}

// For both estimates 0 means that the clause has no effect, a positive value is the known number,
// and a negative one means present but unknown. The expressions themselves go to the executor, and
// the estimates affect only costs and rows.
Limit *make_limit(Plan *lefttree, Node *limitOffset, Node *limitCount, int64 offset_est, int64 count_est)
{
    Limit *node = makeNode(Limit);
    Plan *plan = &node->plan;
    copy_plan_costsize(plan, lefttree);

    /* Skipped rows cost their share of the run before the first row is returned. */
    if (offset_est != 0) {
        // An unknown offset is taken as a tenth of the child's rows, so 100 rows give 10. The cap
        // below keeps an offset past the end from producing a negative row count.
        double offset_rows = offset_est > 0 ? (double) offset_est : clamp_row_est(lefttree->plan_rows * 0.10);
        if (offset_rows > plan->plan_rows)
            offset_rows = plan->plan_rows;
        if (plan->plan_rows > 0)
            plan->startup_cost += (plan->total_cost - plan->startup_cost) * offset_rows / plan->plan_rows;
        // Must follow the cost step, which divides by the full row count. From start-up 10, total
        // 110, 100 rows and an offset of 20, start-up rises by 100 * 20 / 100 to 30 and 80 rows
        // remain.
        plan->plan_rows -= offset_rows;
        if (plan->plan_rows < 1)
            plan->plan_rows = 1;
    }
    /* Only the counted share of the remaining run is paid. */
    if (count_est != 0) {
        // Capped by the rows left after the offset. For an unknown count the tenth is again taken
        // of the child's rows, not of the reduced number.
        double count_rows = count_est > 0 ? (double) count_est : clamp_row_est(lefttree->plan_rows * 0.10);
        if (count_rows > plan->plan_rows)
            count_rows = plan->plan_rows;
        // Continuing the example with 80 rows left, start-up 30 and a count of 40, the total
        // becomes 30 + (110 - 30) * 40 / 80 = 70. The start-up cost is paid in full whatever the
        // count.
        if (plan->plan_rows > 0)
            plan->total_cost = plan->startup_cost + (plan->total_cost - plan->startup_cost) * count_rows / plan->plan_rows;
        plan->plan_rows = count_rows;
        if (plan->plan_rows < 1)
            plan->plan_rows = 1;
    }

    pass_through(plan, lefttree);
    node->limitOffset = limitOffset;
    node->limitCount = limitCount;
    return node;
}

// Serves two purposes. With a subplan it is a gate or a projecting step on top of that plan, and
// without one it produces a single row by itself. resconstantqual is a one-time condition that
// decides whether there is output at all.
Result *make_result(PlannerInfo *root, List *tlist, Node *resconstantqual, Plan *subplan)
{
    Result *node = makeNode(Result);
    Plan *plan = &node->plan;
    if (subplan != nullptr) {
        // The one-time condition is not charged in this case: the node takes exactly the child's
        // figures.
        copy_plan_costsize(plan, subplan);
    } else {
        plan->startup_cost = 0;
        plan->total_cost = cpu_tuple_cost;
        plan->plan_rows = 1;
        plan->plan_width = 0;
        /* The one-time condition is evaluated once, before the first row. */
        if (resconstantqual != nullptr) {
            EvalCost qual_cost;
            // Callers may hand over an implicit-AND list or a single expression, which need
            // different cost functions.
            if (IsA(resconstantqual, List))
                cost_qual_eval(&qual_cost, (List *) resconstantqual, root);
            else
                cost_qual_eval_node(&qual_cost, resconstantqual, root);
            // The condition is tested once, so per_tuple is added a single time and goes into both
            // costs, which keeps the total at or above the start-up cost.
            plan->startup_cost += qual_cost.startup + qual_cost.per_tuple;
            plan->total_cost += qual_cost.startup + qual_cost.per_tuple;
        }
    }
    set_head(plan, tlist, NIL, subplan, nullptr);
    node->resconstantqual = resconstantqual;
    return node;
}

ModifyTable *make_modifytable(CommandType operation, bool canSetTag, List *resultRelations, List *subplans,
                              List *returningLists, List *rowMarks, int epqParam)
{
    // The lists run parallel: subplan i produces the rows for target relation i, and
    // returningLists is either empty or has one entry per target.
    Assert(list_length(resultRelations) == list_length(subplans));
    Assert(returningLists == NIL || list_length(resultRelations) == list_length(returningLists));
    ModifyTable *node = makeNode(ModifyTable);
    Plan *plan = &node->plan;
    sum_subplan_costs(plan, subplans);
    /* The rows come back through RETURNING only; the node itself returns none. */
    set_head(plan, NIL, NIL, nullptr, nullptr);
    node->operation = operation;
    node->canSetTag = canSetTag;
    node->resultRelations = resultRelations;
    // The constructor does not know the position of its targets in the finished plan's list, so -1
    // marks the index as unset.
    node->resultRelIndex = -1;
    node->plans = subplans;
    node->returningLists = returningLists;
    node->rowMarks = rowMarks;
    node->epqParam = epqParam;
    return node;
}

/* ---------------------------------------------------------------- */
/* Sort columns                                                     */
/* ---------------------------------------------------------------- */

namespace {

// Removes nested relabels down to the first node of another kind. A null input, or a relabel
// without an argument, ends the loop and gives null.
Node *strip_all_relabels(Node *node)
{
    while (node != nullptr && IsA(node, RelabelType))
        node = (Node *) ((RelabelType *) node)->arg;
    return node;
}

/* A child member belongs to another relation than the one being sorted. */
bool member_skipped(const EquivalenceMember *em, Bitmapset *relids)
{
    // Constants never order anything and are passed over. With a null relids a child member is
    // skipped too, as bms_equal then matches just an empty set; a MergeAppend child passes its own
    // relids so that its member is accepted.
    return em->em_is_const || (em->em_is_child && !bms_equal(em->em_relids, relids));
}

} // namespace

// Finds the first usable member of the class that the target entry computes, or null if there is
// none. Callers need the member itself, since its em_datatype and not the column's type selects
// the sort operator.
EquivalenceMember *find_ec_member_for_tle(EquivalenceClass *ec, TargetEntry *tle, Bitmapset *relids)
{
    Node *tlexpr = strip_all_relabels((Node *) tle->expr);
    ListItem *lc;
    foreach (lc, ec->ec_members) {
        auto *em = (EquivalenceMember *) lfirst(lc);
        if (member_skipped(em, relids))
            continue;
        // Relabels are removed on both sides because they change the type label and not the value:
        // a varchar column matches a member that is the same column relabelled to text.
        if (equal(strip_all_relabels((Node *) em->em_expr), tlexpr))
            return em;
    }
    return nullptr;
}

// Finds or adds a target column for each path key and returns the arrays a sort node needs. The
// returned plan can differ from lefttree, so callers must go on with the result. reqColIdx, if
// given, demands particular column numbers, and adjust_tlist_in_place says that lefttree's list
// may be extended even if the node cannot project.
Plan *prepare_sort_from_pathkeys(PlannerInfo *root, Plan *lefttree, List *pathkeys, Bitmapset *relids,
                                 const int16 *reqColIdx, bool adjust_tlist_in_place, int *p_numsortkeys,
                                 int16 **p_sortColIdx, Oid **p_sortOperators, Oid **p_collations,
                                 bool **p_nullsFirst)
{
    (void) root;
    List *tlist = lefttree->targetlist;
    int nkeys = list_length(pathkeys);
    int16 *sortColIdx = column_array<int16>(nkeys);
    Oid *sortOperators = column_array<Oid>(nkeys);
    Oid *collations = column_array<Oid>(nkeys);
    bool *nullsFirst = column_array<bool>(nkeys);
    int numsortkeys = 0;

    ListItem *lc;
    foreach (lc, pathkeys) {
        auto *pathkey = (PathKey *) lfirst(lc);
        EquivalenceClass *ec = pathkey->pk_eclass;
        TargetEntry *tle = nullptr;
        Oid pk_datatype = InvalidOid;

        if (ec->ec_has_volatile) {
            /* A volatile expression is sorted on exactly where the query computed it. */
            if (ec->ec_sortref == 0)
                elog(ERROR, "volatile EquivalenceClass has no sortref");
            // Matching by expression would not do here: a second call of a function such as
            // random() gives another value, so the sort must use the very column the query refers
            // to.
            tle = get_sortgroupref_tle(ec->ec_sortref, tlist);
            Assert(tle != nullptr);
            Assert(list_length(ec->ec_members) == 1);
            pk_datatype = ((EquivalenceMember *) linitial(ec->ec_members))->em_datatype;
        } else if (reqColIdx != nullptr) {
            /* The column the caller's other inputs sort on, when it holds a member. */
            tle = get_tle_by_resno(tlist, reqColIdx[numsortkeys]);
            // If the required column is missing or holds no member of the class, tle ends as null
            // and the code below adds a new column. The column number may then differ from the
            // required one, which create_merge_append_plan detects.
            if (tle != nullptr) {
                EquivalenceMember *em = find_ec_member_for_tle(ec, tle, relids);
                if (em != nullptr)
                    pk_datatype = em->em_datatype;
                else
                    tle = nullptr;
            }
        } else {
            ListItem *j;
            foreach (j, tlist) {
                // The first matching column wins, even where several columns belong to the class;
                // within one class they are equal, so they sort alike.
                tle = (TargetEntry *) lfirst(j);
                EquivalenceMember *em = find_ec_member_for_tle(ec, tle, relids);
                if (em != nullptr) {
                    pk_datatype = em->em_datatype;
                    break;
                }
                // Clears the entry that did not match. Without this, a search that finds nothing
                // would leave the last column in tle, and the sort would use it.
                tle = nullptr;
            }
        }

        if (tle == nullptr) {
            /* Not computed yet: find a member computable from the plan's output and add it as a column. */
            EquivalenceMember *found = nullptr;
            ListItem *j;
            foreach (j, ec->ec_members) {
                auto *em = (EquivalenceMember *) lfirst(j);
                if (member_skipped(em, relids))
                    continue;
                // Aggregates and place-holders are taken as whole units, since the plan below
                // delivers them as finished columns and their inner Vars may no longer be
                // available.
                List *exprvars = pull_var_clause((Node *) em->em_expr, PVC_INCLUDE_AGGREGATES,
                                                 PVC_INCLUDE_PLACEHOLDERS);
                bool computable = true;
                ListItem *k;
                foreach (k, exprvars) {
                    // One missing input is enough to reject the member. A member that reads no
                    // columns has an empty list and counts as computable.
                    if (tlist_member_ignore_relabel((Node *) lfirst(k), tlist) == nullptr) {
                        computable = false;
                        break;
                    }
                }
                list_free(exprvars);
                if (computable) {
                    found = em;
                    break;
                }
            }
            if (found == nullptr)
                elog(ERROR, "could not find pathkey item to sort");
            pk_datatype = found->em_datatype;

            // With adjust_tlist_in_place the extra column goes straight into the node's list, as
            // MergeAppend needs it: that node cannot compute the column but has to list it, and
            // its children supply the value.
            if (!adjust_tlist_in_place && !is_projection_capable_plan(lefttree)) {
                /* Put a projecting node on top; from here on its list is ours to change. */
                tlist = (List *) copyObject(tlist);
                lefttree = (Plan *) make_result(root, tlist, nullptr, lefttree);
            }
            // The list now belongs to a node that may be extended, so a second missing key is
            // appended to the same one and no further Result is stacked on top.
            adjust_tlist_in_place = true;
            // The new column goes at the end so that existing column numbers stay valid: a list of
            // 3 entries gets number 4. The final argument marks it as junk, a helper column that
            // is not part of the query's result.
            tle = makeTargetEntry(found->em_expr, (int16) (list_length(tlist) + 1), nullptr, true);
            tlist = lappend(tlist, tle);
            lefttree->targetlist = tlist;
        }

        // The operator is chosen for the member's type on both sides. A varchar column relabelled
        // to text is thus sorted by the text operator, for which the family has an entry.
        Oid sortop = get_opfamily_member(pathkey->pk_opfamily, pk_datatype, pk_datatype,
                                         (int16) pathkey->pk_strategy);
        if (!OidIsValid(sortop))
            elog(ERROR, "could not find member %d(%u,%u) of opfamily %u", pathkey->pk_strategy, pk_datatype,
                 pk_datatype, pathkey->pk_opfamily);

        // Indexed by numsortkeys, which is also the position read from reqColIdx, so both arrays
        // follow the order of pathkeys.
        sortColIdx[numsortkeys] = tle->resno;
        sortOperators[numsortkeys] = sortop;
        collations[numsortkeys] = ec->ec_collation;
        nullsFirst[numsortkeys] = pathkey->pk_nulls_first;
        numsortkeys++;
    }

    *p_numsortkeys = numsortkeys;
    *p_sortColIdx = sortColIdx;
    *p_sortOperators = sortOperators;
    *p_collations = collations;
    *p_nullsFirst = nullsFirst;
    // This can be a Result placed over the plan that was passed in. Using the old pointer would
    // lose the added sort columns.
    return lefttree;
}

// Passes null relids and no required columns, so child members are ignored and any column holding
// a member will do. Callers that want narrow rows must replace the child's target list before this
// call, since the Sort shares it.
Sort *make_sort_from_pathkeys(PlannerInfo *root, Plan *lefttree, List *pathkeys, double limit_tuples)
{
    int numsortkeys;
    int16 *sortColIdx;
    Oid *sortOperators;
    Oid *collations;
    bool *nullsFirst;
    lefttree = prepare_sort_from_pathkeys(root, lefttree, pathkeys, nullptr, nullptr, false, &numsortkeys,
                                          &sortColIdx, &sortOperators, &collations, &nullsFirst);
    return make_sort(root, lefttree, numsortkeys, sortColIdx, sortOperators, collations, nullsFirst, limit_tuples);
}

// Sorts on the columns that the clauses refer to in the child's own target list, with no search
// through equivalence classes. A referenced column has to be present already, because none is
// added here.
Sort *make_sort_from_sortclauses(PlannerInfo *root, List *sortcls, Plan *lefttree)
{
    List *sub_tlist = lefttree->targetlist;
    int n = list_length(sortcls);
    int16 *sortColIdx = column_array<int16>(n);
    Oid *sortOperators = column_array<Oid>(n);
    Oid *collations = column_array<Oid>(n);
    bool *nullsFirst = column_array<bool>(n);
    int k = 0;
    ListItem *l;
    foreach (l, sortcls) {
        auto *sortcl = (SortGroupClause *) lfirst(l);
        TargetEntry *tle = get_sortgroupclause_tle(sortcl, sub_tlist);
        sortColIdx[k] = tle->resno;
        sortOperators[k] = sortcl->sortop;
        // The clause carries operators but its collation is read from the column's expression, so
        // the sort compares strings as that expression prescribes.
        collations[k] = exprCollation((Node *) tle->expr);
        nullsFirst[k] = sortcl->nulls_first;
        k++;
    }
    // -1.0 tells the cost function that the whole result is read.
    return make_sort(root, lefttree, n, sortColIdx, sortOperators, collations, nullsFirst, -1.0);
}

// Differs from make_sort_from_sortclauses in how columns are found: grpColIdx[k] gives the
// position for clause k, so the two inputs must be parallel, and the references in the target list
// are not consulted.
Sort *make_sort_from_groupcols(PlannerInfo *root, List *groupcls, int16 *grpColIdx, Plan *lefttree)
{
    List *sub_tlist = lefttree->targetlist;
    int n = list_length(groupcls);
    int16 *sortColIdx = column_array<int16>(n);
    Oid *sortOperators = column_array<Oid>(n);
    Oid *collations = column_array<Oid>(n);
    bool *nullsFirst = column_array<bool>(n);
    int k = 0;
    ListItem *l;
    foreach (l, groupcls) {
        auto *grpcl = (SortGroupClause *) lfirst(l);
        TargetEntry *tle = get_tle_by_resno(sub_tlist, grpColIdx[k]);
        Assert(tle != nullptr);
        sortColIdx[k] = tle->resno;
        sortOperators[k] = grpcl->sortop;
        collations[k] = exprCollation((Node *) tle->expr);
        nullsFirst[k] = grpcl->nulls_first;
        k++;
    }
    return make_sort(root, lefttree, n, sortColIdx, sortOperators, collations, nullsFirst, -1.0);
}

// Puts a Material on top of a plan that is already complete. Unlike create_material_plan there is
// no path to take figures from, so the cost is computed from the child.
Plan *materialize_finished_plan(Plan *subplan)
{
    Plan *matplan = (Plan *) make_material(subplan);
    Path matpath{};
    // The scratch path receives just the two costs. Rows and width are taken from the child below,
    // as storing rows changes neither.
    cost_material(&matpath, subplan->startup_cost, subplan->total_cost, subplan->plan_rows, subplan->plan_width);
    matplan->startup_cost = matpath.startup_cost;
    matplan->total_cost = matpath.total_cost;
    matplan->plan_rows = subplan->plan_rows;
    matplan->plan_width = subplan->plan_width;
    /* The parameter sets of a finished plan are already computed; the new node shares them. */
    matplan->extParam = bms_copy(subplan->extParam);
    // Copied separately for each set, so a later change to the new node's sets leaves the child's
    // untouched.
    matplan->allParam = bms_copy(subplan->allParam);
    return matplan;
}

// Tells whether a node computes its own target list. The kinds listed hand on their input rows as
// they are, so replacing their list would promise columns that nobody computes. A kind not listed
// counts as capable, so a new pass-through node has to be added here.
bool is_projection_capable_plan(Plan *plan)
{
    switch (nodeTag(plan)) {
    case T_ModifyTable:
    case T_Append:
    case T_MergeAppend:
    case T_RecursiveUnion:
    case T_Material:
    case T_Sort:
    case T_Unique:
    case T_Hash:
    case T_SetOp:
    case T_LockRows:
    case T_Limit:
        return false;
    default:
        return true;
    }
}

/* ---------------------------------------------------------------- */
/* Plan creation: driver                                            */
/* ---------------------------------------------------------------- */

Plan *create_plan(PlannerInfo *root, Path *best_path)
{
    // Both fields must be empty before the recursion starts. Outer relations left from another
    // plan would make replace_nestloop_params turn ordinary Vars into parameters that no loop
    // sets.
    root->curOuterRels = nullptr;
    root->curOuterParams = NIL;
    Plan *plan = create_plan_recurse(root, best_path);
    /* A parameter no nested loop claimed would be read without ever being set. */
    if (root->curOuterParams != NIL)
        elog(ERROR, "failed to assign all NestLoopParams to plan nodes");
    return plan;
}

// Dispatches on pathtype, the kind of plan wanted, and not on the path's own node tag. It leaves
// the nested-loop state in root as it finds it, so child calls see the enclosing loops; a separate
// plan has to start at create_plan.
Plan *create_plan_recurse(PlannerInfo *root, Path *best_path)
{
    switch (best_path->pathtype) {
    case T_SeqScan:
    case T_IndexScan:
    case T_IndexOnlyScan:
    case T_BitmapHeapScan:
    case T_TidScan:
    case T_SubqueryScan:
    case T_FunctionScan:
    case T_ValuesScan:
    case T_CteScan:
    case T_WorkTableScan:
    case T_ForeignScan:
        return create_scan_plan(root, best_path);
    case T_HashJoin:
    case T_MergeJoin:
    case T_NestLoop:
        return create_join_plan(root, (JoinPath *) best_path);
    case T_Append:
        return create_append_plan(root, (AppendPath *) best_path);
    case T_MergeAppend:
        return create_merge_append_plan(root, (MergeAppendPath *) best_path);
    case T_Result:
        return (Plan *) create_result_plan(root, (ResultPath *) best_path);
    case T_Material:
        return (Plan *) create_material_plan(root, (MaterialPath *) best_path);
    case T_Unique:
        return create_unique_plan(root, (UniquePath *) best_path);
    default:
        // An ERROR does not return, so the null below is not handed to a caller.
        elog(ERROR, "unrecognized node type: %d", (int) best_path->pathtype);
    }
    return nullptr;
}

// Produces exactly the columns needed from the relation, numbered from 1 in the order of
// reltargetlist. The expressions are copied, so a caller can change its list without touching the
// planner's.
List *build_relation_tlist(RelOptInfo *rel)
{
    List *tlist = NIL;
    int resno = 1;
    ListItem *v;
    foreach (v, rel->reltargetlist) {
        auto *node = (Node *) copyObject((Node *) lfirst(v));
        tlist = lappend(tlist, makeTargetEntry((Expr *) node, (int16) resno, nullptr, false));
        resno++;
    }
    return tlist;
}

// Decides whether a scan may return all table columns in their stored order, which spares the
// executor a projection. The price is wider rows, which parents that store them undo with
// disuse_physical_tlist.
bool use_physical_tlist(PlannerInfo *root, RelOptInfo *rel)
{
    /* Only base relations of these kinds have a table form to hand on. */
    if (rel->rtekind != RE_RELATION && rel->rtekind != RE_SUBQUERY && rel->rtekind != RE_FUNCTION &&
        rel->rtekind != RE_VALUES && rel->rtekind != RE_CTE)
        return false;
    // This keeps out, for instance, child tables of an inheritance tree, whose output has to line
    // up with the parent's column list.
    if (rel->reloptkind != RelOptInfoKind::BaseRel)
        return false;
    /* System columns and whole-row references are not part of the table form. */
    for (int i = rel->min_attr; i <= 0; i++) {
        // The array starts at min_attr, so attribute i sits in slot i - min_attr: with min_attr
        // -7, attribute 0 is slot 7. A non-empty set means that something reads the column.
        if (!bms_is_empty(rel->attr_needed_rels[i - rel->min_attr]))
            return false;
    }
    /* A place-holder computed here must appear in the scan's output. */
    ListItem *lc;
    foreach (lc, root->placeholder_list) {
        auto *phinfo = (PlaceHolderInfo *) lfirst(lc);
        // Both halves are needed: the place-holder is used outside this relation and can be
        // evaluated from it alone. One used only within the relation does not have to appear in
        // its output.
        if (bms_nonempty_difference(phinfo->ph_needed, rel->relids) && bms_is_subset(phinfo->ph_eval_at, rel->relids))
            return false;
    }
    return true;
}

// Gives a scan the narrow target list again before its rows are sorted, hashed or stored. It must
// run before a parent copies the list pointer. If a gating Result sits on the scan, plan is that
// Result and it does the narrowing.
void disuse_physical_tlist(Plan *plan, Path *path)
{
    switch (path->pathtype) {
    case T_SeqScan:
    case T_IndexScan:
    case T_IndexOnlyScan:
    case T_BitmapHeapScan:
    case T_TidScan:
    case T_SubqueryScan:
    case T_FunctionScan:
    case T_ValuesScan:
    case T_CteScan:
    case T_WorkTableScan:
    case T_ForeignScan:
        plan->targetlist = build_relation_tlist(path->parent_rel);
        break;
    default:
        break;
    }
}

// Puts cheap conditions first, so that a row failing one of them is spared the expensive ones.
// Elements can be RestrictInfos or bare clauses; the clause pointers themselves are kept and only
// their order changes.
List *order_qual_clauses(PlannerInfo *root, List *clauses)
{
    int nitems = list_length(clauses);
    // Returns the caller's own list here but a new one otherwise, so callers must not assume
    // either.
    if (nitems <= 1)
        return clauses;

    struct QualItem {
        Node *clause;
        double cost;
    };
    auto *items = (QualItem *) palloc(sizeof(QualItem) * (size_t) nitems);
    int i = 0;
    ListItem *lc;
    foreach (lc, clauses) {
        auto *clause = (Node *) lfirst(lc);
        EvalCost qcost;
        cost_qual_eval_node(&qcost, clause, root);
        items[i].clause = clause;
        // Ranks by the per-row cost alone. The one-time start-up cost of a clause is paid whatever
        // its place in the list.
        items[i].cost = qcost.per_tuple;
        i++;
    }
    /* Stable insertion sort: an item passes its predecessor only when strictly cheaper. */
    for (i = 1; i < nitems; i++) {
        // Clauses A, B, C, D costing 3, 1, 3, 2 come out as B, D, A, C. A and C cost the same and
        // keep the order in which they were written.
        QualItem newitem = items[i];
        int j;
        for (j = i; j > 0; j--) {
            if (newitem.cost >= items[j - 1].cost)
                break;
            items[j] = items[j - 1];
        }
        items[j] = newitem;
    }
    List *result = NIL;
    for (i = 0; i < nitems; i++)
        result = lappend(result, items[i].clause);
    pfree(items);
    return result;
}

// Puts a Result over the plan for conditions that do not depend on the current row, so that a
// false one prevents the plan below from running at all. The true argument selects just those
// clauses; without any, the plan comes back unchanged.
Plan *create_gating_plan(PlannerInfo *root, Plan *plan, List *quals)
{
    List *pseudoconstants = extract_actual_clauses(order_qual_clauses(root, quals), true);
    if (pseudoconstants == NIL)
        return plan;
    return (Plan *) make_result(root, plan->targetlist, (Node *) pseudoconstants, plan);
}

/* ---------------------------------------------------------------- */
/* Plan creation: scans and other non-join nodes                    */
/* ---------------------------------------------------------------- */

namespace {

// The other scan builders follow the same steps: order the RestrictInfos, strip them to bare
// clauses, replace outer references and copy the path's cost. Pseudo-constant clauses are left out
// here because create_scan_plan puts them in a gating node.
SeqScan *create_seqscan_plan(PlannerInfo *root, Path *best_path, List *tlist, List *scan_clauses)
{
    Index scan_relid = best_path->parent_rel->relid;
    scan_clauses = extract_actual_clauses(order_qual_clauses(root, scan_clauses), false);
    // Only a parameterised path can contain Vars of an enclosing loop's outer side, so the tree
    // walk is skipped for the others.
    if (best_path->path_param_info != nullptr)
        scan_clauses = (List *) replace_nestloop_params(root, (Node *) scan_clauses);
    SeqScan *scan_plan = make_seqscan(tlist, scan_clauses, scan_relid);
    copy_path_costsize(&scan_plan->scan.plan, best_path);
    return scan_plan;
}

TidScan *create_tidscan_plan(PlannerInfo *root, TidPath *best_path, List *tlist, List *scan_clauses)
{
    Index scan_relid = best_path->path.parent_rel->relid;
    List *ortidquals = best_path->tidquals;
    scan_clauses = extract_actual_clauses(order_qual_clauses(root, scan_clauses), false);
    /* The TID conditions are enforced by the scan itself; compared as one OR when there are several. */
    if (list_length(ortidquals) > 1)
        ortidquals = list_make1(make_orclause(ortidquals));
    // The comparison is by structure, not by pointer. For ctid = x OR ctid = y the path holds two
    // conditions while the scan clause is a single OR, so the list is wrapped above to find the
    // equal clause and remove it.
    scan_clauses = list_difference(scan_clauses, ortidquals);
    // The node gets the path's original list, one entry per condition, and not the OR that was
    // built for the comparison.
    TidScan *scan_plan = make_tidscan(tlist, scan_clauses, scan_relid, best_path->tidquals);
    copy_path_costsize(&scan_plan->scan.plan, &best_path->path);
    return scan_plan;
}

// The subquery was planned earlier and its plan is kept in rel->subplan, so there is no recursion
// here. Conditions in scan_clauses are tested on the rows that plan returns.
SubqueryScan *create_subqueryscan_plan(PlannerInfo *root, Path *best_path, List *tlist, List *scan_clauses)
{
    RelOptInfo *rel = best_path->parent_rel;
    scan_clauses = extract_actual_clauses(order_qual_clauses(root, scan_clauses), false);
    if (best_path->path_param_info != nullptr)
        scan_clauses = (List *) replace_nestloop_params(root, (Node *) scan_clauses);
    SubqueryScan *scan_plan = make_subqueryscan(tlist, scan_clauses, rel->relid, rel->subplan);
    copy_path_costsize(&scan_plan->scan.plan, best_path);
    return scan_plan;
}

FunctionScan *create_functionscan_plan(PlannerInfo *root, Path *best_path, List *tlist, List *scan_clauses)
{
    Index scan_relid = best_path->parent_rel->relid;
    RangeTblEntry *rte = planner_rt_fetch(scan_relid, root);
    Assert(rte->rtekind == RE_FUNCTION);
    scan_clauses = extract_actual_clauses(order_qual_clauses(root, scan_clauses), false);
    // The expression and the description of its result columns come from the range table entry, as
    // the path does not carry them.
    FunctionScan *scan_plan = make_functionscan(tlist, scan_clauses, scan_relid, rte->funcexpr,
                                                rte->eref->colnames, rte->funccoltypes, rte->funccoltypmods,
                                                rte->funccolcollations);
    copy_path_costsize(&scan_plan->scan.plan, best_path);
    return scan_plan;
}

ValuesScan *create_valuesscan_plan(PlannerInfo *root, Path *best_path, List *tlist, List *scan_clauses)
{
    Index scan_relid = best_path->parent_rel->relid;
    RangeTblEntry *rte = planner_rt_fetch(scan_relid, root);
    Assert(rte->rtekind == RE_VALUES);
    scan_clauses = extract_actual_clauses(order_qual_clauses(root, scan_clauses), false);
    ValuesScan *scan_plan = make_valuesscan(tlist, scan_clauses, scan_relid, rte->values_lists);
    copy_path_costsize(&scan_plan->scan.plan, best_path);
    return scan_plan;
}

CteScan *create_ctescan_plan(PlannerInfo *root, Path *best_path, List *tlist, List *scan_clauses)
{
    Index scan_relid = best_path->parent_rel->relid;
    RangeTblEntry *rte = planner_rt_fetch(scan_relid, root);
    Assert(rte->rtekind == RE_CTE);
    Assert(!rte->self_reference);

    /* The level that owns the WITH query. */
    PlannerInfo *cteroot = root;
    // Each step goes one query level outwards. A reference with ctelevelsup 2 follows outer_root
    // twice, and running out of levels means that the reference is inconsistent.
    for (Index levelsup = rte->ctelevelsup; levelsup > 0; levelsup--) {
        cteroot = cteroot->outer_root;
        if (cteroot == nullptr)
            elog(ERROR, "bad levelsup for CTE \"%s\"", rte->ctename);
    }

    // Counts the position of the named query in cteList, because cte_plan_ids is a parallel list
    // and has nothing but the position to look it up by.
    int ndx = 0;
    ListItem *lc;
    foreach (lc, cteroot->parse->cteList) {
        auto *cte = (CommonTableExpr *) lfirst(lc);
        if (strcmp(cte->ctename, rte->ctename) == 0)
            break;
        ndx++;
    }
    // The loop variable is null exactly when the walk ended without a break, that is, without a
    // match.
    if (lc == nullptr)
        elog(ERROR, "could not find CTE \"%s\"", rte->ctename);
    /* Still being planned: a reference from inside its own WITH list. */
    if (ndx >= list_length(cteroot->cte_plan_ids))
        elog(ERROR, "could not find plan for CTE \"%s\"", rte->ctename);
    // Valid as the length was checked just above: the entry for a WITH query exists only after it
    // has been planned.
    int plan_id = list_nth_int(cteroot->cte_plan_ids, ndx);
    Assert(plan_id > 0);

    SubPlan *ctesplan = nullptr;
    // The id alone does not tell which parameter the plan sets, so the SubPlan with that id is
    // searched among the level's initial plans.
    foreach (lc, cteroot->init_plans) {
        ctesplan = (SubPlan *) lfirst(lc);
        if (ctesplan->plan_id == plan_id)
            break;
    }
    if (lc == nullptr)
        elog(ERROR, "could not find plan for CTE \"%s\"", rte->ctename);
    Assert(list_length(ctesplan->setParam) == 1);
    // The number of the single parameter this SubPlan sets; the scan node keeps it next to the
    // plan id.
    int cte_param_id = linitial_int(ctesplan->setParam);

    scan_clauses = extract_actual_clauses(order_qual_clauses(root, scan_clauses), false);
    CteScan *scan_plan = make_ctescan(tlist, scan_clauses, scan_relid, plan_id, cte_param_id);
    copy_path_costsize(&scan_plan->scan.plan, best_path);
    return scan_plan;
}

WorkTableScan *create_worktablescan_plan(PlannerInfo *root, Path *best_path, List *tlist, List *scan_clauses)
{
    Index scan_relid = best_path->parent_rel->relid;
    RangeTblEntry *rte = planner_rt_fetch(scan_relid, root);
    Assert(rte->rtekind == RE_CTE);
    Assert(rte->self_reference);

    /* The recursive union is planned one level below the level that owns the WITH query. */
    Index levelsup = rte->ctelevelsup;
    // A self-reference stands inside the recursive query, so the owner is at least one level out.
    // Testing for 0 first also matters because levelsup is unsigned and the decrement would wrap
    // to a huge number.
    if (levelsup == 0)
        elog(ERROR, "bad levelsup for CTE \"%s\"", rte->ctename);
    levelsup--;
    PlannerInfo *cteroot = root;
    // With ctelevelsup 1 the count is now 0 and the current level itself plans the union; with 3
    // the loop goes out two levels.
    while (levelsup-- > 0) {
        cteroot = cteroot->outer_root;
        if (cteroot == nullptr)
            elog(ERROR, "bad levelsup for CTE \"%s\"", rte->ctename);
    }
    // A negative number means that no work table parameter was assigned at that level, so the scan
    // would have nothing to read from.
    if (cteroot->wt_param_id < 0)
        elog(ERROR, "could not find param ID for CTE \"%s\"", rte->ctename);

    scan_clauses = extract_actual_clauses(order_qual_clauses(root, scan_clauses), false);
    WorkTableScan *scan_plan = make_worktablescan(tlist, scan_clauses, scan_relid, cteroot->wt_param_id);
    copy_path_costsize(&scan_plan->scan.plan, best_path);
    return scan_plan;
}

// The clauses are passed on as RestrictInfos, neither ordered nor stripped, so this is left to the
// wrapper's GetForeignPlan. Cost and fsSystemCol are filled in here after it returns, which
// overrides what it may have put there.
ForeignScan *create_foreignscan_plan(PlannerInfo *root, ForeignPath *best_path, List *tlist, List *scan_clauses)
{
    RelOptInfo *rel = best_path->path.parent_rel;
    Index scan_relid = rel->relid;
    RangeTblEntry *rte = planner_rt_fetch(scan_relid, root);
    Assert(rte->rtekind == RE_RELATION);

    /* The wrapper makes the node from the routine table kept when the path was made. */
    ForeignScan *scan_plan =
        rel->fdw_routines->GetForeignPlan(root, rel, rte->relid, best_path, tlist, scan_clauses);
    copy_path_costsize(&scan_plan->scan.plan, &best_path->path);

    /* System columns other than the OID need a physical tuple from the wrapper. */
    scan_plan->fsSystemCol = false;
    for (int i = rel->min_attr; i < 0; i++) {
        // Slot i - min_attr holds the relations that need attribute i. One needed system column is
        // enough, so the search stops at the first.
        if (i != ObjectIdAttributeNumber && !bms_is_empty(rel->attr_needed_rels[i - rel->min_attr])) {
            scan_plan->fsSystemCol = true;
            break;
        }
    }
    return scan_plan;
}

// Chooses the scan's columns, collects its conditions, calls the builder for the scan type and
// adds a gating node if required. The conditions reach the builders as RestrictInfos, including
// pseudo-constant ones, which the shared gating step at the end picks out.
Plan *create_scan_plan(PlannerInfo *root, Path *best_path)
{
    RelOptInfo *rel = best_path->parent_rel;
    List *tlist;

    // The physical list may be wider than needed. A parent that stores the rows calls
    // disuse_physical_tlist afterwards.
    if (use_physical_tlist(root, rel)) {
        if (best_path->pathtype == T_IndexOnlyScan) {
            /* The index tuple's own form. */
            tlist = (List *) copyObject((Node *) ((IndexPath *) best_path)->indexinfo->indextlist);
        } else {
            tlist = build_physical_tlist(root, rel);
            /* Dropped columns leave no table form to use. */
            if (tlist == NIL)
                tlist = build_relation_tlist(rel);
        }
    } else {
        tlist = build_relation_tlist(rel);
    }

    // This is still the relation's own list. The concatenation below works on copies, because
    // list_concat extends its first argument and would add one path's join clauses to the relation
    // for good.
    List *scan_clauses = rel->baserestrictinfo;
    /* A parameterised path also enforces the join clauses it was made for. */
    if (best_path->path_param_info != nullptr)
        scan_clauses = list_concat(list_copy(scan_clauses), list_copy(best_path->path_param_info->ppi_clauses));

    Plan *plan;
    switch (best_path->pathtype) {
    case T_SeqScan:
        plan = (Plan *) create_seqscan_plan(root, best_path, tlist, scan_clauses);
        break;
    case T_IndexScan:
        plan = create_indexscan_plan(root, (IndexPath *) best_path, tlist, scan_clauses, false);
        break;
    case T_IndexOnlyScan:
        plan = create_indexscan_plan(root, (IndexPath *) best_path, tlist, scan_clauses, true);
        break;
    case T_BitmapHeapScan:
        plan = (Plan *) create_bitmap_scan_plan(root, (BitmapHeapPath *) best_path, tlist, scan_clauses);
        break;
    case T_TidScan:
        plan = (Plan *) create_tidscan_plan(root, (TidPath *) best_path, tlist, scan_clauses);
        break;
    case T_SubqueryScan:
        plan = (Plan *) create_subqueryscan_plan(root, best_path, tlist, scan_clauses);
        break;
    case T_FunctionScan:
        plan = (Plan *) create_functionscan_plan(root, best_path, tlist, scan_clauses);
        break;
    case T_ValuesScan:
        plan = (Plan *) create_valuesscan_plan(root, best_path, tlist, scan_clauses);
        break;
    case T_CteScan:
        plan = (Plan *) create_ctescan_plan(root, best_path, tlist, scan_clauses);
        break;
    case T_WorkTableScan:
        plan = (Plan *) create_worktablescan_plan(root, best_path, tlist, scan_clauses);
        break;
    case T_ForeignScan:
        plan = (Plan *) create_foreignscan_plan(root, (ForeignPath *) best_path, tlist, scan_clauses);
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int) best_path->pathtype);
        plan = nullptr;
    }

    // The flag saves the search through the clauses in the usual case without such conditions.
    // scan_clauses still has the pseudo-constant clauses that the builder left out.
    if (root->hasPseudoConstantQuals)
        plan = create_gating_plan(root, plan, scan_clauses);
    return plan;
}

// Children are planned in the order of subpaths and keep it in the node. With no child left, a
// Result with a constant false condition stands in, so the parent still sees the right columns.
Plan *create_append_plan(PlannerInfo *root, AppendPath *best_path)
{
    List *tlist = build_relation_tlist(best_path->path.parent_rel);

    /* Every child was excluded: no rows at all. */
    if (best_path->subpaths == NIL)
        return (Plan *) make_result(root, tlist, (Node *) list_make1(makeBoolConst(false, false)), nullptr);

    List *subplans = NIL;
    ListItem *subpaths;
    foreach (subpaths, best_path->subpaths)
        subplans = lappend(subplans, create_plan_recurse(root, (Path *) lfirst(subpaths)));
    return (Plan *) make_append(subplans, tlist);
}

// Settles the sort columns of the merging node first and then makes every child deliver its keys
// in the same column numbers. The node merges by column number, so a child with another layout
// would be compared on wrong values.
Plan *create_merge_append_plan(PlannerInfo *root, MergeAppendPath *best_path)
{
    MergeAppend *node = makeNode(MergeAppend);
    Plan *plan = &node->plan;
    List *tlist = build_relation_tlist(best_path->path.parent_rel);
    List *pathkeys = best_path->path.pathkeys;

    // Costs come from the path, unlike for a plain Append, whose constructor sums its children.
    copy_path_costsize(plan, &best_path->path);
    set_head(plan, tlist, NIL, nullptr, nullptr);

    /* Sort columns in the node's own list; resjunk columns go into it in place. */
    (void) prepare_sort_from_pathkeys(root, plan, pathkeys, nullptr, nullptr, true, &node->numCols,
                                      &node->sortColIdx, &node->sortOperators, &node->collations,
                                      &node->nullsFirst);

    List *subplans = NIL;
    ListItem *subpaths;
    foreach (subpaths, best_path->subpaths) {
        auto *subpath = (Path *) lfirst(subpaths);
        Plan *subplan = create_plan_recurse(root, subpath);
        int numsortkeys;
        int16 *sortColIdx;
        Oid *sortOperators;
        Oid *collations;
        bool *nullsFirst;
        // The child's relids admit the class members of that child table, and sortColIdx of the
        // parent is the required layout. The fresh arrays describe the child's own sort, whose
        // operators may differ if its column type does.
        subplan = prepare_sort_from_pathkeys(root, subplan, pathkeys, subpath->parent_rel->relids,
                                             node->sortColIdx, false, &numsortkeys, &sortColIdx, &sortOperators,
                                             &collations, &nullsFirst);
        Assert(numsortkeys == node->numCols);
        if (memcmp(sortColIdx, node->sortColIdx, (size_t) numsortkeys * sizeof(int16)) != 0)
            elog(ERROR, "MergeAppend child's targetlist doesn't match MergeAppend");
        // A child whose path already delivers the order is merged directly; only the others get a
        // Sort. limit_tuples is passed on because a merge never needs more rows from one child
        // than it returns in total.
        if (!pathkeys_contained_in(pathkeys, subpath->pathkeys))
            subplan = (Plan *) make_sort(root, subplan, numsortkeys, sortColIdx, sortOperators, collations,
                                         nullsFirst, best_path->limit_tuples);
        subplans = lappend(subplans, subplan);
    }
    node->mergeplans = subplans;
    return (Plan *) node;
}

Result *create_result_plan(PlannerInfo *root, ResultPath *best_path)
{
    /* The caller installs the target list. */
    List *quals = order_qual_clauses(root, best_path->quals);
    return make_result(root, NIL, (Node *) quals, nullptr);
}

Material *create_material_plan(PlannerInfo *root, MaterialPath *best_path)
{
    // The narrow list has to be in place before make_material, which takes over the child's list
    // pointer.
    Plan *subplan = create_plan_recurse(root, best_path->subpath);
    /* Stored rows carry only the columns needed above. */
    disuse_physical_tlist(subplan, best_path->subpath);
    Material *plan = make_material(subplan);
    copy_path_costsize(&plan->plan, &best_path->path);
    return plan;
}

// Makes the rows of the sub-path unique on uniq_exprs, by hashing or by sorting. First it makes
// sure that the expressions are output columns, then it finds their numbers, and then builds the
// node on them.
Plan *create_unique_plan(PlannerInfo *root, UniquePath *best_path)
{
    Plan *subplan = create_plan_recurse(root, best_path->subpath);
    // The sub-path's rows are already distinct, so neither extra columns nor a further node are
    // needed.
    if (best_path->umethod == UniquifyMethod::Noop)
        return subplan;

    List *newtlist = build_relation_tlist(best_path->path.parent_rel);
    int nextresno = list_length(newtlist) + 1;
    bool newitems = false;
    ListItem *l;
    foreach (l, best_path->uniq_exprs) {
        auto *uniqexpr = (Node *) lfirst(l);
        // An expression that is already a column is not added twice. With 3 needed columns and one
        // new expression, that one becomes column 4.
        if (tlist_member(uniqexpr, newtlist) == nullptr) {
            newtlist = lappend(newtlist, makeTargetEntry((Expr *) uniqexpr, (int16) nextresno, nullptr, false));
            nextresno++;
            newitems = true;
        }
    }

    // Sorting takes the narrow list even without new items, since the sort stores its rows.
    // Hashing without new items keeps the sub-plan's list as it is and avoids a needless
    // projection.
    if (newitems || best_path->umethod == UniquifyMethod::Sort) {
        if (is_projection_capable_plan(subplan))
            subplan->targetlist = newtlist;
        else
            subplan = (Plan *) make_result(root, newtlist, nullptr, subplan);
    }

    /* The grouping columns, found in the sub-plan's current output. */
    newtlist = subplan->targetlist;
    int numGroupCols = list_length(best_path->uniq_exprs);
    int16 *groupColIdx = column_array<int16>(numGroupCols);
    int groupColPos = 0;
    foreach (l, best_path->uniq_exprs) {
        // The search is repeated in the sub-plan's actual list, because if that list was kept, its
        // numbering can differ from the one built above.
        TargetEntry *tle = tlist_member((Node *) lfirst(l), newtlist);
        if (tle == nullptr)
            elog(ERROR, "failed to find unique expression in subplan tlist");
        groupColIdx[groupColPos++] = tle->resno;
    }

    Plan *plan;
    if (best_path->umethod == UniquifyMethod::Hash) {
        // The estimate is a double while the node takes a long, and a plain cast of a huge value
        // would be undefined.
        long numGroups = clamp_to_long(best_path->path.rows);
        Oid *groupOperators = column_array<Oid>(numGroupCols);
        groupColPos = 0;
        // in_operators runs parallel to uniq_exprs, so operator i goes with groupColIdx[i]. No
        // left-hand variant is requested; the right-hand one fits because the values made unique
        // are the operator's right inputs.
        foreach (l, best_path->in_operators) {
            Oid in_oper = lfirst_oid(l);
            Oid eq_oper;
            if (!get_compatible_hash_operators(in_oper, nullptr, &eq_oper))
                elog(ERROR, "could not find compatible hash operator for operator %u", in_oper);
            groupOperators[groupColPos++] = eq_oper;
        }
        /* The minimal target list, without the added expressions. */
        plan = (Plan *) make_agg(root, build_relation_tlist(best_path->path.parent_rel), NIL,
                                 AggregateStrategy::Hashed, nullptr, numGroupCols, groupColIdx, groupOperators,
                                 numGroups, subplan);
    } else {
        // Builds sort clauses from scratch so that the Sort and the Unique above it work from one
        // list and agree on columns and operators.
        List *sortList = NIL;
        groupColPos = 0;
        foreach (l, best_path->in_operators) {
            Oid in_oper = lfirst_oid(l);
            Oid sortop = get_ordering_op_for_equality_op(in_oper, false);
            if (!OidIsValid(sortop))
                elog(ERROR, "could not find ordering operator for equality operator %u", in_oper);
            // The equality is derived from the sort operator and not taken from in_oper, so it is
            // the one consistent with the order in which the rows arrive.
            Oid eqop = get_equality_op_for_ordering_op(sortop, nullptr);
            if (!OidIsValid(eqop))
                elog(ERROR, "could not find equality operator for ordering operator %u", sortop);
            TargetEntry *tle = get_tle_by_resno(subplan->targetlist, groupColIdx[groupColPos]);
            Assert(tle != nullptr);
            SortGroupClause *sortcl = makeNode(SortGroupClause);
            // Marks the target entry with a reference number if needed. The sort and unique
            // constructors find the column through that number and not through its position.
            sortcl->tleSortGroupRef = assignSortGroupRef(tle, subplan->targetlist);
            sortcl->eqop = eqop;
            sortcl->sortop = sortop;
            sortcl->nulls_first = false;
            sortcl->hashable = false;
            sortList = lappend(sortList, sortcl);
            groupColPos++;
        }
        plan = (Plan *) make_sort_from_sortclauses(root, sortList, subplan);
        plan = (Plan *) make_unique(plan, sortList);
    }

    // Both constructors left another estimate behind: the Unique keeps its input's row count, and
    // the Agg the clamped number of groups. The costs they worked out are kept.
    plan->plan_rows = best_path->path.rows;
    return plan;
}

} // namespace

/* ---------------------------------------------------------------- */
/* Plan creation: joins and nested-loop parameters                  */
/* ---------------------------------------------------------------- */

namespace {

// Replaces a value that an enclosing loop's outer side delivers by a Param, and notes the pair in
// root->curOuterParams once per parameter number. Other nodes are copied by the tree walker. The
// loop that can supply the value later takes the note out of the list.
Node *replace_nestloop_params_mutator(Node *node, void *context)
{
    auto *root = (PlannerInfo *) context;
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        auto *var = (Var *) node;
        /* Upper-level Vars were turned into parameters by the sub-plan code already. */
        Assert(var->varlevelsup == 0);
        // A Var of the relation being scanned, or of one joined at the same place, has its value
        // at hand and stays a Var.
        if (!bms_is_member((int) var->varno, root->curOuterRels))
            return node;
        Param *param = assign_nestloop_param_var(root, var);
        ListItem *lc;
        // A value used in several clauses has the same parameter number, and one note is enough to
        // have it set. A second note would make the loop assign it twice.
        foreach (lc, root->curOuterParams) {
            if (((NestLoopParam *) lfirst(lc))->paramno == param->paramid)
                return (Node *) param;
        }
        NestLoopParam *nlp = makeNode(NestLoopParam);
        nlp->paramno = param->paramid;
        nlp->paramval = var;
        root->curOuterParams = lappend(root->curOuterParams, nlp);
        return (Node *) param;
    }
    if (IsA(node, PlaceHolderVar)) {
        auto *phv = (PlaceHolderVar *) node;
        Assert(phv->phlevelsup == 0);
        /* Not computed by the enclosing loops' outer sides: evaluated here as it is. */
        if (!bms_overlap(phv->phrels, root->curOuterRels))
            return node;
        PlaceHolderInfo *phinfo = find_placeholder_info(root, phv, false);
        // Each relation the place-holder is evaluated from must be on the outer side. With just a
        // part of them there, the value does not exist when the inner side starts, so the
        // expression stays.
        if (!bms_is_subset(phinfo->ph_eval_at, root->curOuterRels))
            return node;
        Param *param = assign_nestloop_param_placeholdervar(root, phv);
        ListItem *lc;
        foreach (lc, root->curOuterParams) {
            if (((NestLoopParam *) lfirst(lc))->paramno == param->paramid)
                return (Node *) param;
        }
        NestLoopParam *nlp = makeNode(NestLoopParam);
        nlp->paramno = param->paramid;
        /* paramval holds a Var or a PlaceHolderVar. */
        nlp->paramval = (Var *) phv;
        root->curOuterParams = lappend(root->curOuterParams, nlp);
        return (Node *) param;
    }
    // The walker calls back for the children, so references deep inside a clause are found. Since
    // it builds new nodes, the planner's own clause is not changed.
    return expression_tree_mutator(node, replace_nestloop_params_mutator, context);
}

/* The join's own conditions and the pushed-down ones, pseudo-constants dropped (a gating node tests them). */
void join_conditions(PlannerInfo *root, JoinPath *path, List **joinclauses, List **otherclauses)
{
    List *joinrestrictclauses = order_qual_clauses(root, path->joinrestrictinfo);
    // In the outer and anti joins listed, a clause of the join itself decides about matching while
    // a pushed-down clause filters finished rows, so the two must stay apart. In the other kinds a
    // failed clause drops the pair either way, and one list is enough.
    switch (path->jointype) {
    case JoinKind::Left:
    case JoinKind::Full:
    case JoinKind::Right:
    case JoinKind::Anti:
        extract_actual_join_clauses(joinrestrictclauses, joinclauses, otherclauses);
        break;
    default:
        *joinclauses = extract_actual_clauses(joinrestrictclauses, false);
        *otherclauses = NIL;
        break;
    }
}

// Runs after curOuterRels has been set back, so the replacement below concerns only loops further
// out. Values from this loop's own outer side are available to its join clauses as ordinary
// columns.
NestLoop *create_nestloop_plan(PlannerInfo *root, NestPath *best_path, Plan *outer_plan, Plan *inner_plan)
{
    JoinPath *jpath = &best_path->jpath;
    List *tlist = build_relation_tlist(jpath->path.parent_rel);
    List *joinclauses;
    List *otherclauses;
    join_conditions(root, jpath, &joinclauses, &otherclauses);
    if (jpath->path.path_param_info != nullptr) {
        joinclauses = (List *) replace_nestloop_params(root, (Node *) joinclauses);
        otherclauses = (List *) replace_nestloop_params(root, (Node *) otherclauses);
    }

    /* Claim the parameters whose values this loop's outer side produces. */
    Bitmapset *outerrelids = jpath->outerjoinpath->parent_rel->relids;
    List *nestParams = NIL;
    ListItem *cell = list_head(root->curOuterParams);
    ListItem *prev = nullptr;
    // Takes (1 loop (2 loop 3)) as an example. Scanning 3 may leave parameters for values of 1 and
    // 2: the inner loop, with outer side {2}, claims the second and leaves the first in the list
    // for the outer loop with {1}.
    while (cell != nullptr) {
        auto *nlp = (NestLoopParam *) lfirst(cell);
        // Read before the cell may be deleted, as its link cannot be used afterwards.
        ListItem *next = lnext(cell);
        bool claim = false;
        auto *paramval = (Node *) nlp->paramval;
        if (IsA(paramval, Var)) {
            claim = bms_is_member((int) ((Var *) paramval)->varno, outerrelids);
        } else if (IsA(paramval, PlaceHolderVar)) {
            auto *phv = (PlaceHolderVar *) paramval;
            // The place-holder's value must be complete on the outer side, so its whole evaluation
            // set has to lie there, the same test by which the mutator replaced it.
            claim = bms_overlap(phv->phrels, outerrelids) &&
                    bms_is_subset(find_placeholder_info(root, phv, false)->ph_eval_at, outerrelids);
        }
        if (claim) {
            root->curOuterParams = list_delete_cell(root->curOuterParams, cell, prev);
            nestParams = lappend(nestParams, nlp);
        } else {
            // Advances only past cells that stay. After a deletion the predecessor of the next
            // cell is still the old prev.
            prev = cell;
        }
        cell = next;
    }

    NestLoop *join_plan =
        make_nestloop(tlist, joinclauses, otherclauses, nestParams, outer_plan, inner_plan, jpath->jointype);
    copy_path_costsize(&join_plan->join.plan, &jpath->path);
    return join_plan;
}

/*
 * A merge or hash join's conditions less the clauses it enforces itself
 * (those are not reordered and take no parameters); returns the enforced
 * clauses with the outer side on the left.
 */
List *conditions_besides_enforced(PlannerInfo *root, JoinPath *jpath, List *enforced, List **joinclauses,
                                  List **otherclauses)
{
    // The order matters: join_conditions returns bare clauses, so the enforced RestrictInfos are
    // stripped too before the lists are compared, and parameters are put in only afterwards, as a
    // replaced clause would no longer equal its original.
    join_conditions(root, jpath, joinclauses, otherclauses);
    *joinclauses = list_difference(*joinclauses, get_actual_clauses(enforced));
    if (jpath->path.path_param_info != nullptr) {
        *joinclauses = (List *) replace_nestloop_params(root, (Node *) *joinclauses);
        *otherclauses = (List *) replace_nestloop_params(root, (Node *) *otherclauses);
    }
    // Besides returning the clauses, this sets outer_is_left in each RestrictInfo, which
    // create_mergejoin_plan reads later.
    return get_switched_clauses(enforced, jpath->outerjoinpath->parent_rel->relids);
}

/*
 * The key of one input's order for a merge clause's class: the next one not
 * yet taken (advancing the cursor), else one an earlier clause already took;
 * once the order is used up, any of it. An input may be sorted more finely
 * than the clauses need, so keys left over are no error.
 */
PathKey *merge_key_for_clause(const char *routine, List *order, ListItem **cursor, EquivalenceClass *eclass, bool outer)
{
    // For an order on classes A, B and clauses on A, A, B: the first clause takes key A and moves
    // the cursor to B, the second finds A again among the keys before the cursor, and the third
    // takes B.
    if (*cursor != nullptr && ((PathKey *) lfirst(*cursor))->pk_eclass == eclass) {
        auto *key = (PathKey *) lfirst(*cursor);
        *cursor = lnext(*cursor);
        return key;
    }
    // Stops at the cursor, so a key that is still ahead is not accepted out of turn: the clauses
    // would then follow another order than the input. A null cursor means that the whole order has
    // been used and can be searched.
    for (ListItem *l = list_head(order); l != *cursor; l = lnext(l)) {
        if (((PathKey *) lfirst(l))->pk_eclass == eclass)
            return (PathKey *) lfirst(l);
    }
    if (outer)
        elog_as(routine, ERROR, "outer pathkeys do not match mergeclauses");
    else
        elog_as(routine, ERROR, "inner pathkeys do not match mergeclauses");
    return nullptr;
}

MergeJoin *create_mergejoin_plan(PlannerInfo *root, MergePath *best_path, Plan *outer_plan, Plan *inner_plan)
{
    JoinPath *jpath = &best_path->jpath;
    List *tlist = build_relation_tlist(jpath->path.parent_rel);
    List *joinclauses;
    List *otherclauses;
    // Has to come before the loop over path_mergeclauses, which relies on outer_is_left as set by
    // this call.
    List *mergeclauses =
        conditions_besides_enforced(root, jpath, best_path->path_mergeclauses, &joinclauses, &otherclauses);

    List *outerpathkeys;
    // Explicit sort keys mean that the input is not ordered suitably yet. Its target list is
    // narrowed first because the Sort stores rows and shares the list.
    if (best_path->outersortkeys != NIL) {
        disuse_physical_tlist(outer_plan, jpath->outerjoinpath);
        outer_plan = (Plan *) make_sort_from_pathkeys(root, outer_plan, best_path->outersortkeys, -1.0);
        outerpathkeys = best_path->outersortkeys;
    } else {
        // No sort is needed, so the order the path already has is what the clauses are matched
        // against.
        outerpathkeys = jpath->outerjoinpath->pathkeys;
    }
    List *innerpathkeys;
    if (best_path->innersortkeys != NIL) {
        disuse_physical_tlist(inner_plan, jpath->innerjoinpath);
        inner_plan = (Plan *) make_sort_from_pathkeys(root, inner_plan, best_path->innersortkeys, -1.0);
        innerpathkeys = best_path->innersortkeys;
    } else {
        innerpathkeys = jpath->innerjoinpath->pathkeys;
    }

    if (best_path->materialize_inner) {
        Plan *matplan = (Plan *) make_material(inner_plan);
        /* Spilling to disk is not charged: the path's cost already decided for materialising. */
        copy_plan_costsize(matplan, inner_plan);
        // One cpu_operator_cost per row stands for storing and rereading it.
        matplan->total_cost += cpu_operator_cost * matplan->plan_rows;
        inner_plan = matplan;
    }

    int nClauses = list_length(mergeclauses);
    Oid *mergefamilies = column_array<Oid>(nClauses);
    Oid *mergecollations = column_array<Oid>(nClauses);
    int *mergestrategies = column_array<int>(nClauses);
    bool *mergenullsfirst = column_array<bool>(nClauses);

    ListItem *lop = list_head(outerpathkeys);
    ListItem *lip = list_head(innerpathkeys);
    int i = 0;
    ListItem *lc;
    // Walks the RestrictInfos, since the bare mergeclauses have lost their equivalence classes.
    // Both lists have the same order, so slot i of the arrays belongs to mergeclauses element i.
    foreach (lc, best_path->path_mergeclauses) {
        auto *rinfo = (RestrictInfo *) lfirst(lc);
        // The classes are stored by the clause's left and right side as written, so a clause of
        // the form inner = outer takes its outer class from the right.
        EquivalenceClass *oeclass = rinfo->outer_is_left ? rinfo->left_eclass : rinfo->right_eclass;
        EquivalenceClass *ieclass = rinfo->outer_is_left ? rinfo->right_eclass : rinfo->left_eclass;
        Assert(oeclass != nullptr && ieclass != nullptr);

        PathKey *opathkey = merge_key_for_clause(QX_FUNCNAME_MACRO, outerpathkeys, &lop, oeclass, true);
        PathKey *ipathkey = merge_key_for_clause(QX_FUNCNAME_MACRO, innerpathkeys, &lip, ieclass, false);

        // The merge steps through both inputs together, so they must agree on operator family,
        // collation, direction and null placement. If one side were descending, matching rows
        // would be passed over.
        if (opathkey->pk_opfamily != ipathkey->pk_opfamily ||
            opathkey->pk_eclass->ec_collation != ipathkey->pk_eclass->ec_collation ||
            opathkey->pk_strategy != ipathkey->pk_strategy || opathkey->pk_nulls_first != ipathkey->pk_nulls_first)
            elog(ERROR, "left and right pathkeys do not match in mergejoin");

        mergefamilies[i] = opathkey->pk_opfamily;
        mergecollations[i] = opathkey->pk_eclass->ec_collation;
        mergestrategies[i] = opathkey->pk_strategy;
        mergenullsfirst[i] = opathkey->pk_nulls_first;
        i++;
    }

    MergeJoin *join_plan = make_mergejoin(tlist, joinclauses, otherclauses, mergeclauses, mergefamilies,
                                          mergecollations, mergestrategies, mergenullsfirst, outer_plan, inner_plan,
                                          jpath->jointype);
    // Replaces the cost fields by the path's, which already cover the sorts and the materialising
    // step added here.
    copy_path_costsize(&join_plan->join.plan, &jpath->path);
    return join_plan;
}

HashJoin *create_hashjoin_plan(PlannerInfo *root, HashPath *best_path, Plan *outer_plan, Plan *inner_plan)
{
    JoinPath *jpath = &best_path->jpath;
    List *tlist = build_relation_tlist(jpath->path.parent_rel);
    List *joinclauses;
    List *otherclauses;
    List *hashclauses =
        conditions_besides_enforced(root, jpath, best_path->path_hashclauses, &joinclauses, &otherclauses);

    /* No extra columns in the hash table; nor in the batch files of the outer side. */
    disuse_physical_tlist(inner_plan, jpath->innerjoinpath);
    // With one batch the outer rows are not written out, so their width does not matter and the
    // cheaper physical list can stay.
    if (best_path->num_batches > 1)
        disuse_physical_tlist(outer_plan, jpath->outerjoinpath);

    /* With a single clause on a plain table column, the hash may keep the column's most common values apart. */
    Oid skewTable = InvalidOid;
    int16 skewColumn = 0;
    bool skewInherit = false;
    Oid skewColType = InvalidOid;
    int32 skewColTypmod = -1;
    // With several clauses the hash is taken over a combination of values, and the common values
    // of a single column would say little.
    if (list_length(hashclauses) == 1) {
        auto *clause = (OpExpr *) linitial(hashclauses);
        Assert(is_opclause(clause));
        // The clause was switched, so its left argument is the outer side. The frequent values
        // that matter are those of the outer table, while the Hash node is built over the inner
        // one.
        auto *node = (Node *) linitial(clause->args);
        if (IsA(node, RelabelType))
            node = (Node *) ((RelabelType *) node)->arg;
        if (IsA(node, Var)) {
            auto *var = (Var *) node;
            RangeTblEntry *rte = planner_rt_fetch(var->varno, root);
            // Column statistics exist for tables. For a subquery or function the defaults stay,
            // which means no skew handling.
            if (rte->rtekind == RE_RELATION) {
                skewTable = rte->relid;
                skewColumn = var->varattno;
                skewInherit = rte->inh;
                skewColType = var->vartype;
                skewColTypmod = var->vartypmod;
            }
        }
    }

    Hash *hash_plan = make_hash(inner_plan, skewTable, skewColumn, skewInherit, skewColType, skewColTypmod);
    HashJoin *join_plan = make_hashjoin(tlist, joinclauses, otherclauses, hashclauses, outer_plan,
                                        (Plan *) hash_plan, jpath->jointype);
    copy_path_costsize(&join_plan->join.plan, &jpath->path);
    return join_plan;
}

// Plans both inputs, then the join, and finally a gating node for pseudo-constant clauses. It
// extends curOuterRels for the inner side of a nested loop only, because merge and hash joins run
// their inner side independently of the current outer row.
Plan *create_join_plan(PlannerInfo *root, JoinPath *best_path)
{
    Bitmapset *saveOuterRels = root->curOuterRels;
    // Planned while curOuterRels is still the caller's, as the outer side cannot use its own rows
    // as parameters.
    Plan *outer_plan = create_plan_recurse(root, best_path->outerjoinpath);

    /* A nested loop's inner side may take values of its outer side as parameters. */
    if (IsA(best_path, NestPath))
        root->curOuterRels = bms_union(root->curOuterRels, best_path->outerjoinpath->parent_rel->relids);
    Plan *inner_plan = create_plan_recurse(root, best_path->innerjoinpath);

    Plan *plan;
    switch (best_path->path.pathtype) {
    case T_MergeJoin:
        plan = (Plan *) create_mergejoin_plan(root, (MergePath *) best_path, outer_plan, inner_plan);
        break;
    case T_HashJoin:
        plan = (Plan *) create_hashjoin_plan(root, (HashPath *) best_path, outer_plan, inner_plan);
        break;
    case T_NestLoop:
        // bms_union returned a new set, so freeing it leaves the saved one intact. The restore
        // precedes create_nestloop_plan, which would otherwise turn the loop's own outer columns
        // into parameters.
        bms_free(root->curOuterRels);
        root->curOuterRels = saveOuterRels;
        plan = (Plan *) create_nestloop_plan(root, (NestPath *) best_path, outer_plan, inner_plan);
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int) best_path->path.pathtype);
        plan = nullptr;
    }

    if (root->hasPseudoConstantQuals)
        plan = create_gating_plan(root, plan, best_path->joinrestrictinfo);
    return plan;
}

} // namespace

// Returns a changed copy for use below a nested loop, or null for a null expression such as an
// empty list. Call it while curOuterRels describes the loops enclosing the node being built.
Node *replace_nestloop_params(PlannerInfo *root, Node *expr)
{
    return replace_nestloop_params_mutator(expr, root);
}

// Returns bare operator clauses with the outer side's argument first, in the order of the input
// list. As a side effect it records in each RestrictInfo which side was the outer one.
List *get_switched_clauses(List *clauses, Bitmapset *outerrelids)
{
    List *t_list = NIL;
    ListItem *l;
    foreach (l, clauses) {
        auto *restrictinfo = (RestrictInfo *) lfirst(l);
        auto *clause = (OpExpr *) restrictinfo->clause;
        Assert(is_opclause(clause));
        // For an outer side {1}, the clause b.y = a.x with a as relation 1 has right_relids {1}
        // and becomes a.x = b.y. Clauses that already have this form are used without copying.
        if (bms_is_subset(restrictinfo->right_relids, outerrelids)) {
            /* The outer side is on the right: a commuted copy; the arguments stay shared. */
            OpExpr *temp = makeNode(OpExpr);
            temp->opno = clause->opno;
            // The function belongs to the operator before commuting, so the field is cleared and
            // not carried over to the new operator.
            temp->opfuncid = InvalidOid;
            temp->opresulttype = clause->opresulttype;
            temp->opretset = clause->opretset;
            temp->opcollid = clause->opcollid;
            temp->inputcollid = clause->inputcollid;
            // The copy gives the new clause its own list cells. Commuting swaps them, and with a
            // shared list the original clause would be turned round as well.
            temp->args = list_copy(clause->args);
            temp->location = clause->location;
            CommuteOpExpr(temp);
            t_list = lappend(t_list, temp);
            restrictinfo->outer_is_left = false;
        } else {
            Assert(bms_is_subset(restrictinfo->left_relids, outerrelids));
            t_list = lappend(t_list, clause);
            restrictinfo->outer_is_left = true;
        }
    }
    return t_list;
}

/* ---------------------------------------------------------------- */
/* Plan creation: index and bitmap scans                            */
/* ---------------------------------------------------------------- */

Node *fix_indexqual_operand(Node *node, IndexOptInfo *index, int indexcol)
{
    // The index may match a column through a relabelling that does not change the value, so one
    // such layer is ignored for the comparison.
    if (IsA(node, RelabelType))
        node = (Node *) ((RelabelType *) node)->arg;

    Assert(indexcol >= 0);
    // A column number other than 0 marks an index column that is a plain table column; 0 stands
    // for an expression.
    if (indexcol < index->ncolumns && index->column_attnos[indexcol] != 0) {
        /* A plain table column. */
        if (IsA(node, Var) && ((Var *) node)->varno == index->parent_rel->relid &&
            ((Var *) node)->varattno == index->column_attnos[indexcol]) {
            // Changes a copy, since the Var may be shared. It now names the index column counted
            // from 1, so table column 5 stored as the second index column becomes INDEX_VAR column
            // 2.
            Var *result = copyObject((Var *) node);
            result->varno = INDEX_VAR;
            result->varattno = (int16) (indexcol + 1);
            return (Node *) result;
        }
        elog(ERROR, "index key does not match expected index column");
    }

    /* An expression column: its expression is the next of index_exprs for each expression column before it. */
    ListItem *indexpr_item = list_head(index->index_exprs);
    // With column_attnos 3, 0, 0, 5 and indexcol 2, position 0 is skipped, position 1 uses up the
    // first expression, and position 2 is compared with the second one. Moving on for plain
    // columns too would pair the wrong expressions.
    for (int pos = 0; pos < index->ncolumns; pos++) {
        if (index->column_attnos[pos] != 0)
            continue;
        if (indexpr_item == nullptr)
            elog(ERROR, "too few entries in indexprs list");
        if (pos == indexcol) {
            auto *indexkey = (Node *) lfirst(indexpr_item);
            if (indexkey != nullptr && IsA(indexkey, RelabelType))
                indexkey = (Node *) ((RelabelType *) indexkey)->arg;
            if (equal(node, indexkey)) {
                // Type and collation come from the index's expression before its relabel was
                // removed, as that is what the index column holds.
                return (Node *) makeVar(INDEX_VAR, (int16) (indexcol + 1), exprType((Node *) lfirst(indexpr_item)),
                                        -1, exprCollation((Node *) lfirst(indexpr_item)), 0);
            }
            elog(ERROR, "index key does not match expected index column");
        }
        indexpr_item = lnext(indexpr_item);
    }
    elog(ERROR, "index key does not match expected index column");
    return nullptr;
}

// Rewrites the index conditions to refer to index columns, with the indexed operand on the left.
// indexquals and indexqualcols run parallel, the second telling which index column a condition is
// for. The path's own clauses stay as they are, and create_indexscan_plan keeps them for rechecks.
List *fix_indexqual_references(PlannerInfo *root, IndexPath *index_path)
{
    IndexOptInfo *index = index_path->indexinfo;
    List *fixed_indexquals = NIL;
    ListItem *lcc = list_head(index_path->indexquals);
    ListItem *lci = list_head(index_path->indexqualcols);
    for (; lcc != nullptr && lci != nullptr; lcc = lnext(lcc), lci = lnext(lci)) {
        auto *rinfo = (RestrictInfo *) lfirst(lcc);
        int indexcol = lfirst_int(lci);
        Assert(IsA(rinfo, RestrictInfo));
        /* Also makes the private copy that is changed below. */
        Node *clause = replace_nestloop_params(root, (Node *) rinfo->clause);

        if (IsA(clause, OpExpr)) {
            auto *op = (OpExpr *) clause;
            if (list_length(op->args) != 2)
                elog(ERROR, "indexqual clause is not binary opclause");
            /* The indexed side goes on the left. */
            if (!bms_equal(rinfo->left_relids, index->parent_rel->relids))
                CommuteOpExpr(op);
            // This has to follow the commuting step, because it treats the left argument as the
            // index key; given the other side it would raise an error.
            linitial(op->args) = fix_indexqual_operand((Node *) linitial(op->args), index, indexcol);
        } else if (IsA(clause, RowCompareExpr)) {
            auto *rc = (RowCompareExpr *) clause;
            List *indexcolnos;
            bool var_on_left;
            // Called here for indexcolnos and var_on_left. The comparison was already cut down to
            // what the index can use when the path was made, so getting a different expression
            // back means that path and plan disagree.
            Expr *newrc = adjust_rowcompare_for_index(rc, index, indexcol, &indexcolnos, &var_on_left);
            if (newrc != (Expr *) rc)
                elog(ERROR, "inconsistent results from adjust_rowcompare_for_index");
            if (!var_on_left)
                CommuteRowCompareExpr(rc);
            ListItem *lca = list_head(rc->largs);
            ListItem *lcai = list_head(indexcolnos);
            // For a row comparison each left element belongs to its own index column: (a, b) < (1,
            // 2) on an index over a, b turns its left side into index columns 1 and 2.
            for (; lca != nullptr && lcai != nullptr; lca = lnext(lca), lcai = lnext(lcai))
                lfirst(lca) = fix_indexqual_operand((Node *) lfirst(lca), index, lfirst_int(lcai));
        } else if (IsA(clause, ScalarArrayOpExpr)) {
            auto *saop = (ScalarArrayOpExpr *) clause;
            // There is no commuting for this form, since the indexed value is the left argument
            // and the array the right one.
            linitial(saop->args) = fix_indexqual_operand((Node *) linitial(saop->args), index, indexcol);
        } else if (IsA(clause, NullTest)) {
            auto *nt = (NullTest *) clause;
            nt->arg = (Expr *) fix_indexqual_operand((Node *) nt->arg, index, indexcol);
        } else {
            elog(ERROR, "unsupported indexqual type: %d", (int) nodeTag(clause));
        }
        fixed_indexquals = lappend(fixed_indexquals, clause);
    }
    return fixed_indexquals;
}

// The same rewriting for ordering operators. The elements are bare expressions and not
// RestrictInfos, and they are not commuted, so the index key must already be the left argument.
List *fix_indexorderby_references(PlannerInfo *root, IndexPath *index_path)
{
    IndexOptInfo *index = index_path->indexinfo;
    List *fixed_indexorderbys = NIL;
    ListItem *lcc = list_head(index_path->indexorderbys);
    ListItem *lci = list_head(index_path->indexorderbycols);
    for (; lcc != nullptr && lci != nullptr; lcc = lnext(lcc), lci = lnext(lci)) {
        Node *clause = replace_nestloop_params(root, (Node *) lfirst(lcc));
        int indexcol = lfirst_int(lci);
        if (IsA(clause, OpExpr)) {
            auto *op = (OpExpr *) clause;
            if (list_length(op->args) != 2)
                elog(ERROR, "indexorderby clause is not binary opclause");
            linitial(op->args) = fix_indexqual_operand((Node *) linitial(op->args), index, indexcol);
        } else {
            elog(ERROR, "unsupported indexorderby type: %d", (int) nodeTag(clause));
        }
        fixed_indexorderbys = lappend(fixed_indexorderbys, clause);
    }
    return fixed_indexorderbys;
}

namespace {

// Also serves create_bitmap_subplan, which passes no target list and no scan clauses and takes
// just the index conditions out of the result.
Plan *create_indexscan_plan(PlannerInfo *root, IndexPath *best_path, List *tlist, List *scan_clauses,
                            bool indexonly)
{
    List *indexquals = best_path->indexquals;
    List *indexorderbys = best_path->indexorderbys;
    Index baserelid = best_path->path.parent_rel->relid;
    Oid indexoid = best_path->indexinfo->indexoid;

    // The original form for the plan node. It is taken separately from fixed_indexquals, where the
    // same conditions refer to index columns.
    List *stripped_indexquals = get_actual_clauses(indexquals);
    List *fixed_indexquals = fix_indexqual_references(root, best_path);
    List *fixed_indexorderbys = fix_indexorderby_references(root, best_path);

    /* Per-row quals: whatever the index conditions (or a partial index's predicate) do not already guarantee. */
    List *qpqual = NIL;
    ListItem *l;
    foreach (l, scan_clauses) {
        auto *rinfo = (RestrictInfo *) lfirst(l);
        Assert(IsA(rinfo, RestrictInfo));
        if (rinfo->pseudoconstant)
            continue; /* a gating node tests it */
        // A pointer comparison suffices and is cheap, as index conditions taken unchanged from the
        // relation are the same RestrictInfo objects.
        if (list_member_ptr(indexquals, rinfo))
            continue;
        // Catches a clause derived from the same equivalence class as an index condition: it need
        // not be equal to it in form but says nothing new.
        if (is_redundant_derived_clause(rinfo, indexquals))
            continue;
        // The implication proof assumes that a clause gives the same answer each time it is
        // evaluated, which a mutable function does not guarantee. Such a clause is kept as a
        // filter.
        if (!contain_mutable_functions((Node *) rinfo->clause)) {
            // With an index condition x = 5, a clause x > 0 is implied and need not be tested
            // again.
            List *clausel = list_make1(rinfo->clause);
            if (predicate_implied_by(clausel, indexquals))
                continue;
            /* A changed row of an UPDATE target or a locked row is re-checked against these quals. */
            if (best_path->indexinfo->indpred != NIL) {
                // The predicate shortcut is limited to relations that are neither the target nor
                // locked. For those the clause stays in the plan although the partial index
                // already ensures it.
                if (baserelid != (Index) root->parse->resultRelation &&
                    get_parse_rowmark(root->parse, baserelid) == nullptr) {
                    if (predicate_implied_by(clausel, best_path->indexinfo->indpred))
                        continue;
                }
            }
        }
        qpqual = lappend(qpqual, rinfo);
    }
    qpqual = extract_actual_clauses(order_qual_clauses(root, qpqual), false);

    // fixed_indexquals and fixed_indexorderbys are not treated here, as their rewriting has
    // already put the parameters in.
    if (best_path->path.path_param_info != nullptr) {
        stripped_indexquals = (List *) replace_nestloop_params(root, (Node *) stripped_indexquals);
        qpqual = (List *) replace_nestloop_params(root, (Node *) qpqual);
        indexorderbys = (List *) replace_nestloop_params(root, (Node *) indexorderbys);
    }

    Plan *scan_plan;
    if (indexonly)
        scan_plan = (Plan *) make_indexonlyscan(tlist, qpqual, baserelid, indexoid, fixed_indexquals,
                                                fixed_indexorderbys, best_path->indexinfo->indextlist,
                                                best_path->indexscandir);
    else
        scan_plan = (Plan *) make_indexscan(tlist, qpqual, baserelid, indexoid, fixed_indexquals,
                                            stripped_indexquals, fixed_indexorderbys, indexorderbys,
                                            best_path->indexscandir);
    copy_path_costsize(scan_plan, &best_path->path);
    return scan_plan;
}

/* The partial index's predicate clauses that the index conditions do not imply. */
List *unimplied_predicate_clauses(IndexPath *ipath)
{
    // A condition such as x = 5 already ensures a predicate x > 0, which then need not be
    // rechecked; an unrelated predicate is kept.
    List *result = NIL;
    ListItem *l;
    foreach (l, ipath->indexinfo->indpred) {
        auto *pred = (Expr *) lfirst(l);
        if (!predicate_implied_by(list_make1(pred), ipath->indexclauses))
            result = lappend(result, pred);
    }
    return result;
}

// Builds the bitmap plan for a tree of AND, OR and index paths and returns three lists beside it:
// qual, the original conditions for the recheck; indexqual, the conditions the indexes really
// enforce; and indexECs, the equivalence classes they were derived from. Both condition lists are
// implicit ANDs, with NIL meaning always true.
Plan *create_bitmap_subplan(PlannerInfo *root, Path *bitmapqual, List **qual, List **indexqual, List **indexECs)
{
    Plan *plan;
    if (IsA(bitmapqual, BitmapAndPath)) {
        auto *apath = (BitmapAndPath *) bitmapqual;
        List *subplans = NIL;
        List *subquals = NIL;
        List *subindexquals = NIL;
        List *subindexECs = NIL;
        ListItem *l;
        foreach (l, apath->bitmapquals) {
            List *subqual;
            List *subindexqual;
            List *subindexEC;
            Plan *subplan = create_bitmap_subplan(root, (Path *) lfirst(l), &subqual, &subindexqual, &subindexEC);
            subplans = lappend(subplans, subplan);
            // Arms can share conditions, and in an AND a repeated one adds nothing, so duplicates
            // are dropped.
            subquals = list_concat_unique(subquals, subqual);
            subindexquals = list_concat_unique(subindexquals, subindexqual);
            subindexECs = list_concat(subindexECs, subindexEC);
        }
        plan = (Plan *) make_bitmap_and(subplans);
        plan->startup_cost = apath->path.startup_cost;
        plan->total_cost = apath->path.total_cost;
        // The combined selectivity is applied to the whole table: 0.01 of 50000 tuples gives 500
        // rows.
        plan->plan_rows = clamp_row_est(apath->bitmapselectivity * apath->path.parent_rel->tuples);
        plan->plan_width = 0;
        *qual = subquals;
        *indexqual = subindexquals;
        *indexECs = subindexECs;
    } else if (IsA(bitmapqual, BitmapOrPath)) {
        auto *opath = (BitmapOrPath *) bitmapqual;
        List *subplans = NIL;
        List *subquals = NIL;
        List *subindexquals = NIL;
        bool const_true_subqual = false;
        bool const_true_subindexqual = false;
        ListItem *l;
        foreach (l, opath->bitmapquals) {
            List *subqual;
            List *subindexqual;
            List *subindexEC;
            // The arm's equivalence classes are not used: a class enforced in one arm of an OR is
            // not guaranteed for rows that come from another.
            Plan *subplan = create_bitmap_subplan(root, (Path *) lfirst(l), &subqual, &subindexqual, &subindexEC);
            subplans = lappend(subplans, subplan);
            /* An arm without conditions is constant true: so is the whole OR. */
            if (subqual == NIL)
                const_true_subqual = true;
            else if (!const_true_subqual)
                subquals = lappend(subquals, make_ands_explicit(subqual));
            if (subindexqual == NIL)
                const_true_subindexqual = true;
            else if (!const_true_subindexqual)
                subindexquals = lappend(subindexquals, make_ands_explicit(subindexqual));
        }
        // A single arm needs no OR node on top, and its plan keeps its own figures.
        if (list_length(subplans) == 1) {
            plan = (Plan *) linitial(subplans);
        } else {
            plan = (Plan *) make_bitmap_or(subplans);
            plan->startup_cost = opath->path.startup_cost;
            plan->total_cost = opath->path.total_cost;
            plan->plan_rows = clamp_row_est(opath->bitmapselectivity * opath->path.parent_rel->tuples);
            plan->plan_width = 0;
        }
        // The arms a = 1 and (b = 2 AND c = 3) give a one-element list holding a = 1 OR (b = 2 AND
        // c = 3). If one arm is constant true, NIL is returned, and the conditions collected from
        // the others are given up.
        if (const_true_subqual)
            *qual = NIL;
        else if (list_length(subquals) <= 1)
            *qual = subquals;
        else
            *qual = list_make1(make_orclause(subquals));
        if (const_true_subindexqual)
            *indexqual = NIL;
        else if (list_length(subindexquals) <= 1)
            *indexqual = subindexquals;
        else
            *indexqual = list_make1(make_orclause(subindexquals));
        *indexECs = NIL;
    } else if (IsA(bitmapqual, IndexPath)) {
        auto *ipath = (IndexPath *) bitmapqual;
        // Used as an intermediate step: the conditions it prepared move into the BitmapIndexScan,
        // and the IndexScan node itself is not part of the plan.
        auto *iscan = (IndexScan *) create_indexscan_plan(root, ipath, NIL, NIL, false);
        Assert(IsA(iscan, IndexScan));
        plan = (Plan *) make_bitmap_indexscan(iscan->scan.scanrelid, iscan->indexid, iscan->indexqual,
                                              iscan->indexqualorig);
        plan->startup_cost = 0.0;
        // Charges the index access alone, because the table pages are fetched by the heap scan
        // above, whose path cost covers them.
        plan->total_cost = ipath->indextotalcost;
        plan->plan_rows = clamp_row_est(ipath->indexselectivity * ipath->path.parent_rel->tuples);
        plan->plan_width = 0;
        *qual = get_actual_clauses(ipath->indexclauses);
        *indexqual = get_actual_clauses(ipath->indexquals);
        /* A partial index's predicate is part of what a lossy bitmap must recheck. */
        List *preds = unimplied_predicate_clauses(ipath);
        *qual = list_concat(*qual, list_copy(preds));
        *indexqual = list_concat(*indexqual, preds);
        List *subindexECs = NIL;
        ListItem *l;
        // Remembers the classes behind derived conditions, so that the heap scan can drop another
        // clause derived from the same class.
        foreach (l, ipath->indexquals) {
            auto *rinfo = (RestrictInfo *) lfirst(l);
            if (rinfo->source_ec != nullptr)
                subindexECs = lappend(subindexECs, rinfo->source_ec);
        }
        *indexECs = subindexECs;
    } else {
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(bitmapqual));
        plan = nullptr;
    }
    return plan;
}

// Builds the bitmap part first, since its output lists decide which scan clauses remain to be
// tested on each row. The rest goes into qpqual, while bitmapqualorig is what has to be rechecked
// when the bitmap is lossy.
BitmapHeapScan *create_bitmap_scan_plan(PlannerInfo *root, BitmapHeapPath *best_path, List *tlist,
                                        List *scan_clauses)
{
    Index baserelid = best_path->path.parent_rel->relid;
    List *bitmapqualorig;
    List *indexquals;
    List *indexECs;
    Plan *bitmapqualplan = create_bitmap_subplan(root, best_path->bitmapqual, &bitmapqualorig, &indexquals,
                                                 &indexECs);

    List *qpqual = NIL;
    ListItem *l;
    foreach (l, scan_clauses) {
        auto *rinfo = (RestrictInfo *) lfirst(l);
        Node *clause = (Node *) rinfo->clause;
        Assert(IsA(rinfo, RestrictInfo));
        if (rinfo->pseudoconstant)
            continue;
        // Compares by structure, as indexquals holds bare clauses here, some of them newly built
        // OR expressions, so pointers to RestrictInfos would not match.
        if (list_member(indexquals, clause))
            continue;
        // A clause derived from a class that the index conditions already enforce is redundant,
        // even if it names other members of it.
        if (rinfo->source_ec != nullptr && list_member_ptr(indexECs, rinfo->source_ec))
            continue;
        // With the bitmap for x = 1 OR x = 2, a clause x < 10 is implied and dropped. The test for
        // mutable functions comes first because the proof holds only for clauses with stable
        // answers.
        if (!contain_mutable_functions(clause) && predicate_implied_by(list_make1(clause), indexquals))
            continue;
        qpqual = lappend(qpqual, rinfo);
    }
    qpqual = extract_actual_clauses(order_qual_clauses(root, qpqual), false);

    /* A condition tested per row anyway need not be rechecked. */
    bitmapqualorig = list_difference_ptr(bitmapqualorig, qpqual);

    // Parameters are put in after the difference above, which compares pointers: the replacement
    // makes new nodes, and no clause would be found in both lists any more.
    if (best_path->path.path_param_info != nullptr) {
        qpqual = (List *) replace_nestloop_params(root, (Node *) qpqual);
        bitmapqualorig = (List *) replace_nestloop_params(root, (Node *) bitmapqualorig);
    }

    BitmapHeapScan *scan_plan = make_bitmap_heapscan(tlist, qpqual, bitmapqualplan, bitmapqualorig, baserelid);
    // The path's figures cover the index part and the table access together, so nothing is added
    // for the bitmap plan below.
    copy_path_costsize(&scan_plan->scan.plan, &best_path->path);
    return scan_plan;
}

} // namespace
