/*
 * The cost model: scan costs, expression evaluation costs and the size
 * estimates of relations.
 *
 * Costs are in abstract units where one sequential page fetch costs
 * seq_page_cost (1.0 by default). Every routine sets the rows, start-up cost
 * (spent before the first row) and total cost of the path it is given. The
 * formulas are observable in plans: their operand order and rounding are
 * kept as they stand, not rearranged.
 */
#include "corvex.h"

#include "fmgr.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/placeholder.h"
#include "optimizer/plancat.h"
#include "optimizer/planmain.h"
#include "utils/lsyscache.h"
#include "utils/selfuncs.h"
#include "utils/spccache.h"
#include "utils/tuplesort.h"
#include "executor/executor.h"
#include "executor/nodeHash.h"
#include "miscadmin.h"
#include "optimizer/paths.h"
#include "optimizer/restrictinfo.h"
#include "utils/memutils.h"

#include <cmath>

namespace {

/* The rows of a scan: the parameterised path's estimate, else the relation's. */
double scan_rows(RelOptInfo *baserel, ParamPathInfo *param_info)
{
    return param_info != nullptr ? param_info->ppi_rows : baserel->rows;
}

} // namespace

// Turns a raw estimate into a whole row count of at least 1, so that code which divides by a row
// count does not meet zero. For example 0.3 gives 1, 2.5 gives 2 and 3.5 gives 4.
double clamp_row_est(double nrows)
{
    /* rint follows the current rounding mode: to nearest, ties to even. */
    if (nrows <= 1.0)
        return 1.0;
    return rint(nrows);
}

// A sequential scan reads the whole table and tests each tuple, so the run cost comes from
// baserel->pages and baserel->tuples, while path->rows only reports what is returned. With 100
// pages at 1.0, 10000 tuples, cpu_tuple_cost 0.01 and a condition costing 0.0025 per tuple, the
// run cost is 100 + 0.0125 * 10000 = 225.
void cost_seqscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
    path->rows = scan_rows(baserel, param_info);

    double startup_cost = 0;
    // A disabled method is made expensive rather than left out, so a relation with no other usable
    // scan still gets a plan. The penalty goes into the start-up cost and reaches the total
    // through it.
    if (!enable_seqscan)
        startup_cost += disable_cost;

    double spc_seq_page_cost;
    // The second argument would receive the random page cost, which this scan has no use for.
    get_tablespace_page_costs(baserel->reltablespace, nullptr, &spc_seq_page_cost);
    double run_cost = spc_seq_page_cost * baserel->pages;

    EvalCost qpqual_cost;
    get_restriction_qual_cost(root, baserel, param_info, &qpqual_cost);
    startup_cost += qpqual_cost.startup;
    double cpu_per_tuple = cpu_tuple_cost + qpqual_cost.per_tuple;
    run_cost += cpu_per_tuple * baserel->tuples;

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

// Estimates the heap page reads needed to fetch tuples_fetched scattered tuples from a table of
// that many pages, allowing for pages found in cache. Callers that repeat a scan pass the tuples
// of all repetitions together and divide the result themselves. With T = 100 and everything
// cached, 50 tuples need 2 * 100 * 50 / (200 + 50) = 40 pages, since some tuples share a page.
double index_pages_fetched(double tuples_fetched, uint32 pages, double index_pages, PlannerInfo *root)
{
    // Counting an empty table as one page keeps the divisors below above zero.
    double T = pages > 1 ? (double) pages : 1.0;

    /* The cache is shared by the query's tables in proportion to their sizes. */
    double total_pages = root->total_table_pages + index_pages;
    if (total_pages <= 1.0)
        total_pages = 1.0;
    // b is this table's share of the cache in pages, at least 1 and rounded up. With
    // effective_cache_size 1000, T = 400 and 1600 pages in all, b is 1000 * 400 / 1600 = 250.
    double b = (double) effective_cache_size * T / total_pages;
    if (b <= 1.0)
        b = 1.0;
    else
        b = ceil(b);

    double pages_fetched;
    // When the whole table fits into its share, a page is not read a second time, so the result is
    // capped at T. With T = 100, 1000 tuples would give 166.7 by the formula and are cut to 100.
    if (T <= b) {
        pages_fetched = (2.0 * T * tuples_fetched) / (2.0 * T + tuples_fetched);
        if (pages_fetched >= T)
            pages_fetched = T;
        else
            pages_fetched = ceil(pages_fetched);
    } else {
        // lim is the tuple count at which the formula reaches b, that is, when the cache share is
        // full. Each tuple past it misses the cache with probability (T - b) / T. With T = 100 and
        // b = 50, lim is 66.7, and 300 tuples need 50 + 233.3 * 0.5 = 166.7, rounded up to 167.
        // The result may exceed T here because evicted pages are read again. T > b in this branch,
        // so the divisor stays positive.
        double lim = (2.0 * T * b) / (2.0 * T - b);
        if (tuples_fetched <= lim)
            pages_fetched = (2.0 * T * tuples_fetched) / (2.0 * T + tuples_fetched);
        else
            pages_fetched = b + (tuples_fetched - lim) * (T - b) / T;
        pages_fetched = ceil(pages_fetched);
    }
    return pages_fetched;
}

// Prices one execution of an index scan that is expected to run loop_count times. The index's own
// estimator supplies the index cost, selectivity and correlation; heap page reads and per-tuple
// work are added here. The path's index, index conditions and parameter information must be filled
// in before the call, since they are read and not set here.
void cost_index(IndexPath *path, PlannerInfo *root, double loop_count)
{
    IndexOptInfo *index = path->indexinfo;
    RelOptInfo *baserel = index->parent_rel;
    bool indexonly = path->path.pathtype == T_IndexOnlyScan;
    ParamPathInfo *param_info = path->path.path_param_info;

    /* The conditions charged per fetched row: the path's own first, then the relation's. */
    List *allclauses;
    if (param_info != nullptr) {
        path->path.rows = param_info->ppi_rows;
        // Both lists are copied because concatenation changes its arguments, and the originals
        // belong to the parameter information and to the relation, which other paths also use.
        allclauses = list_concat(list_copy(param_info->ppi_clauses), list_copy(baserel->baserestrictinfo));
    } else {
        path->path.rows = baserel->rows;
        allclauses = baserel->baserestrictinfo;
    }

    double startup_cost = 0;
    if (!enable_indexscan)
        startup_cost += disable_cost;

    double indexStartupCost = 0, indexTotalCost = 0, indexSelectivity = 0, indexCorrelation = 0;
    // The estimator is called through the function manager, so the compiler checks neither the
    // number nor the types of the arguments. Their order here has to match what the estimators
    // expect; the last four are pointers through which the results come back.
    OidFunctionCall7Coll(index->cost_estimator, InvalidOid, PointerGetDatum(root), PointerGetDatum(path),
                         Float8GetDatum(loop_count), PointerGetDatum(&indexStartupCost),
                         PointerGetDatum(&indexTotalCost), PointerGetDatum(&indexSelectivity),
                         PointerGetDatum(&indexCorrelation));
    // Kept in the path for cost_bitmap_tree_node, which needs the cost of the index part alone
    // when this scan feeds a bitmap.
    path->indextotalcost = indexTotalCost;
    path->indexselectivity = indexSelectivity;

    startup_cost += indexStartupCost;
    // The estimator's total includes its start-up part, which has just been added to startup_cost.
    // It is subtracted here so that it is not charged twice.
    double run_cost = indexTotalCost - indexStartupCost;

    // At least one tuple is assumed to be fetched, even when the selectivity or the table is
    // nearly zero.
    double tuples_fetched = clamp_row_est(indexSelectivity * baserel->tuples);
    double spc_random_page_cost, spc_seq_page_cost;
    get_tablespace_page_costs(baserel->reltablespace, &spc_random_page_cost, &spc_seq_page_cost);

    double max_IO_cost, min_IO_cost, pages_fetched;
    // Repeated scans find pages that earlier ones left in cache, so the page count is taken for
    // all loops together and the cost is then divided back to one scan. With 10 tuples per scan,
    // 100 loops and a cached table of 200 pages, 1000 tuples touch all 200 pages; at 4.0 a page
    // that is 800 / 100 = 8 per scan, where a single scan would pay for 10 pages, or 40.
    if (loop_count > 1) {
        pages_fetched = index_pages_fetched(tuples_fetched * loop_count, baserel->pages, (double) index->pages, root);
        // An index-only scan skips the heap for pages marked all-visible. With allvisfrac 0.75,
        // 100 pages become 25.
        if (indexonly)
            pages_fetched = ceil(pages_fetched * (1.0 - baserel->allvisfrac));
        max_IO_cost = (pages_fetched * spc_random_page_cost) / loop_count;

        // The best case: with heap order equal to index order, the wanted tuples fill a matching
        // fraction of the table's pages. The reads are still charged as random, because each loop
        // starts at a different place.
        pages_fetched = ceil(indexSelectivity * (double) baserel->pages);
        pages_fetched = index_pages_fetched(pages_fetched * loop_count, baserel->pages, (double) index->pages, root);
        if (indexonly)
            pages_fetched = ceil(pages_fetched * (1.0 - baserel->allvisfrac));
        min_IO_cost = (pages_fetched * spc_random_page_cost) / loop_count;
    } else {
        pages_fetched = index_pages_fetched(tuples_fetched, baserel->pages, (double) index->pages, root);
        if (indexonly)
            pages_fetched = ceil(pages_fetched * (1.0 - baserel->allvisfrac));
        // The worst case: with no relation between index order and heap order, each page fetched
        // is a random read.
        max_IO_cost = pages_fetched * spc_random_page_cost;

        // In the ordered case one scan jumps to its first heap page and then reads on in sequence.
        // A selectivity of 0.25 on 40 pages gives 10 pages, which cost 4 + 9 * 1 = 13 with random
        // reads at 4 and sequential reads at 1.
        pages_fetched = ceil(indexSelectivity * (double) baserel->pages);
        if (indexonly)
            pages_fetched = ceil(pages_fetched * (1.0 - baserel->allvisfrac));
        // Zero pages are possible here, when an index-only scan finds the whole range all-visible
        // or the selectivity is 0. Then no first random read may be charged.
        if (pages_fetched > 0) {
            min_IO_cost = spc_random_page_cost;
            if (pages_fetched > 1)
                min_IO_cost += (pages_fetched - 1) * spc_seq_page_cost;
        } else {
            min_IO_cost = 0;
        }
    }

    /* Interpolate between the uncorrelated and the perfectly ordered case. */
    double csquared = indexCorrelation * indexCorrelation;
    // Squaring makes a descending heap order count as much as an ascending one. With a worst case
    // of 40, a best case of 13 and a correlation of 0.5, the I/O cost is 40 + 0.25 * (13 - 40) =
    // 33.25.
    run_cost += max_IO_cost + csquared * (min_IO_cost - max_IO_cost);

    /* What the index conditions do not already check is evaluated per fetched row. */
    List *qpquals = NIL;
    const ListItem *lc;
    foreach (lc, allclauses) {
        // The comparison is by pointer, so a condition counts as checked by the index only when
        // the very same node is in indexquals. An equal copy would be charged again.
        if (!list_member_ptr(path->indexquals, lfirst(lc)))
            qpquals = lappend(qpquals, lfirst(lc));
    }
    EvalCost qpqual_cost;
    cost_qual_eval(&qpqual_cost, qpquals, root);
    startup_cost += qpqual_cost.startup;
    double cpu_per_tuple = cpu_tuple_cost + qpqual_cost.per_tuple;
    // The remaining conditions are charged for the tuples fetched, not for the rows returned,
    // because a row must be tested before it can be rejected.
    run_cost += cpu_per_tuple * tuples_fetched;

    path->path.startup_cost = startup_cost;
    path->path.total_cost = startup_cost + run_cost;
}

// Adds up the index pages under a bitmap tree by recursion. The sum goes to index_pages_fetched as
// the part of the cache that the indexes compete for. An index that appears twice in the tree is
// counted twice.
double get_indexpath_pages(Path *bitmapqual)
{
    double result = 0;
    if (IsA(bitmapqual, IndexPath)) {
        result = (double) ((IndexPath *) bitmapqual)->indexinfo->pages;
    } else if (IsA(bitmapqual, BitmapAndPath) || IsA(bitmapqual, BitmapOrPath)) {
        List *quals = IsA(bitmapqual, BitmapAndPath) ? ((BitmapAndPath *) bitmapqual)->bitmapquals
                                                      : ((BitmapOrPath *) bitmapqual)->bitmapquals;
        const ListItem *l;
        foreach (l, quals)
            result += get_indexpath_pages((Path *) lfirst(l));
    } else {
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(bitmapqual));
    }
    return result;
}

// Prices fetching the heap pages marked in a bitmap. The bitmap must be complete before the first
// heap page is read, so the whole cost of the index side is start-up cost. The nodes under
// bitmapqual must already have their own costs, because cost_bitmap_tree_node only reads them.
void cost_bitmap_heap_scan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info,
                           Path *bitmapqual, double loop_count)
{
    path->rows = scan_rows(baserel, param_info);

    double startup_cost = 0;
    if (!enable_bitmapscan)
        startup_cost += disable_cost;

    double indexTotalCost, indexSelectivity;
    cost_bitmap_tree_node(bitmapqual, &indexTotalCost, &indexSelectivity);
    startup_cost += indexTotalCost;

    double tuples_fetched = clamp_row_est(indexSelectivity * baserel->tuples);
    double T = baserel->pages > 1 ? (double) baserel->pages : 1.0;

    double pages_fetched;
    // For repeated scans the cache is taken into account over all loops, as in cost_index, and the
    // average per loop is used. That average can be a fraction, which is why the rounding below
    // follows the division.
    if (loop_count > 1) {
        pages_fetched = index_pages_fetched(tuples_fetched * loop_count, baserel->pages, get_indexpath_pages(bitmapqual),
                                            root);
        pages_fetched /= loop_count;
    } else {
        // Within one scan the bitmap brings each heap page up once, so cache size plays no part
        // and the plain formula is enough.
        pages_fetched = (2.0 * T * tuples_fetched) / (2.0 * T + tuples_fetched);
    }
    if (pages_fetched >= T)
        pages_fetched = T;
    else
        pages_fetched = ceil(pages_fetched);

    double spc_random_page_cost, spc_seq_page_cost;
    get_tablespace_page_costs(baserel->reltablespace, &spc_random_page_cost, &spc_seq_page_cost);

    /* Many pages of the table are read nearly in order. */
    double cost_per_page;
    // The more of the table is read, the closer the price per page comes to a sequential read.
    // With random reads at 4 and sequential ones at 1, 25 pages of 100 cost 4 - 3 * sqrt(0.25) =
    // 2.5 each, and all 100 pages cost 1 each. Fewer than two pages have no neighbour to be in
    // order with.
    if (pages_fetched >= 2.0)
        cost_per_page = spc_random_page_cost - (spc_random_page_cost - spc_seq_page_cost) * sqrt(pages_fetched / T);
    else
        cost_per_page = spc_random_page_cost;
    double run_cost = pages_fetched * cost_per_page;

    EvalCost qpqual_cost;
    // Unlike cost_index, this charges the full restriction cost, including conditions the index
    // has already tested.
    get_restriction_qual_cost(root, baserel, param_info, &qpqual_cost);
    startup_cost += qpqual_cost.startup;
    double cpu_per_tuple = cpu_tuple_cost + qpqual_cost.per_tuple;
    run_cost += cpu_per_tuple * tuples_fetched;

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

// Reads the cost and selectivity of one bitmap node without descending into it, so a combined node
// must have been through cost_bitmap_and_node or cost_bitmap_or_node first. For an index scan it
// takes indextotalcost rather than the path's total cost, because the total also contains heap
// fetches, and those are priced once by cost_bitmap_heap_scan.
void cost_bitmap_tree_node(Path *path, double *cost, double *selec)
{
    if (IsA(path, IndexPath)) {
        *cost = ((IndexPath *) path)->indextotalcost;
        *selec = ((IndexPath *) path)->indexselectivity;
        /* A little for each entry put into the bitmap. */
        *cost += 0.1 * cpu_operator_cost * path->rows;
    } else if (IsA(path, BitmapAndPath)) {
        *cost = path->total_cost;
        *selec = ((BitmapAndPath *) path)->bitmapselectivity;
    } else if (IsA(path, BitmapOrPath)) {
        *cost = path->total_cost;
        *selec = ((BitmapOrPath *) path)->bitmapselectivity;
    } else {
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(path));
    }
}

// The input selectivities are multiplied as if the conditions were independent: 0.5 and 0.1 give
// 0.05. All of the cost is start-up, since a bitmap is of no use until it is complete, and rows is
// 0 because the node returns a bitmap and no rows.
void cost_bitmap_and_node(BitmapAndPath *path, PlannerInfo *)
{
    double totalCost = 0.0;
    double selec = 1.0;
    const ListItem *l;
    foreach (l, path->bitmapquals) {
        double subCost, subselec;
        cost_bitmap_tree_node((Path *) lfirst(l), &subCost, &subselec);
        selec *= subselec;
        totalCost += subCost;
        // Combining n bitmaps takes n - 1 passes, so the first input is exempt. Three inputs pay
        // 200 * cpu_operator_cost.
        if (l != list_head(path->bitmapquals))
            totalCost += 100.0 * cpu_operator_cost;
    }
    path->bitmapselectivity = selec;
    path->path.rows = 0;
    path->path.startup_cost = totalCost;
    path->path.total_cost = totalCost;
}

// The input selectivities are added as if no tuple satisfied two of them, and the sum is capped at
// 1: 0.7 and 0.5 give 1.0, not 1.2. The cap keeps the heap scan from expecting more tuples than
// the table has.
void cost_bitmap_or_node(BitmapOrPath *path, PlannerInfo *)
{
    double totalCost = 0.0;
    double selec = 0.0;
    const ListItem *l;
    foreach (l, path->bitmapquals) {
        Path *subpath = (Path *) lfirst(l);
        double subCost, subselec;
        cost_bitmap_tree_node(subpath, &subCost, &subselec);
        selec += subselec;
        totalCost += subCost;
        /* Plain index scans OR their bitmaps for free; combined nodes cost a pass. */
        if (l != list_head(path->bitmapquals) && !IsA(subpath, IndexPath))
            totalCost += 100.0 * cpu_operator_cost;
    }
    path->bitmapselectivity = selec < 1.0 ? selec : 1.0;
    path->path.rows = 0;
    path->path.startup_cost = totalCost;
    path->path.total_cost = totalCost;
}

// Expects one random page read for each tuple address that the conditions supply, with no
// allowance for addresses on the same page. Two plain conditions and an array of five elements
// give 7 reads.
void cost_tidscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, List *tidquals)
{
    path->rows = baserel->rows;

    bool isCurrentOf = false;
    int ntuples = 0;
    const ListItem *l;
    foreach (l, tidquals) {
        Node *qual = (Node *) lfirst(l);
        if (IsA(qual, ScalarArrayOpExpr)) {
            auto *saop = (ScalarArrayOpExpr *) qual;
            // The second argument is the array; each of its elements is a separate address to
            // fetch.
            ntuples += estimate_array_length((Node *) lsecond(saop->args));
        } else if (IsA(qual, CurrentOfExpr)) {
            isCurrentOf = true;
            ntuples++;
        } else {
            ntuples++;
        }
    }

    double startup_cost = 0;
    /* Every scan of the relation carries CURRENT OF's disable_cost in its restriction cost; this one takes it back. */
    if (isCurrentOf)
        startup_cost -= disable_cost;
    else if (!enable_tidscan)
        startup_cost += disable_cost;

    EvalCost tid_qual_cost;
    cost_qual_eval(&tid_qual_cost, tidquals, root);

    double spc_random_page_cost;
    get_tablespace_page_costs(baserel->reltablespace, &spc_random_page_cost, nullptr);
    double run_cost = spc_random_page_cost * ntuples;

    // The address conditions are evaluated once to collect the addresses and not again for each
    // row. Their per-tuple cost therefore moves to start-up and is subtracted from the row cost
    // below, which relies on the conditions being part of the relation's own restriction cost.
    startup_cost += baserel->baserestrict_cost.startup + tid_qual_cost.per_tuple;
    double cpu_per_tuple = cpu_tuple_cost + baserel->baserestrict_cost.per_tuple - tid_qual_cost.per_tuple;
    run_cost += cpu_per_tuple * ntuples;

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

// Adds the cost of passing on and filtering rows to the cost of the finished sub-query plan.
// baserel->subplan must be planned by then, and baserel->tuples holds its row count as set by
// set_subquery_size_estimates.
void cost_subqueryscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
    path->rows = scan_rows(baserel, param_info);

    EvalCost qpqual_cost;
    get_restriction_qual_cost(root, baserel, param_info, &qpqual_cost);

    double startup_cost = baserel->subplan->startup_cost + qpqual_cost.startup;
    double cpu_per_tuple = cpu_tuple_cost + qpqual_cost.per_tuple;
    double run_cost = cpu_per_tuple * baserel->tuples;

    path->startup_cost = startup_cost;
    // The total is built from the sub-plan's total cost and not from startup_cost, which already
    // contains the sub-plan's start-up. Using it here would count that part twice.
    path->total_cost = baserel->subplan->total_cost + qpqual_cost.startup + run_cost;
}

void cost_functionscan(Path *path, PlannerInfo *root, RelOptInfo *baserel)
{
    path->rows = baserel->rows;

    // The range table array is indexed by the relation's relid directly.
    RangeTblEntry *rte = root->rte_array[baserel->relid];
    /* The function runs to completion before the first row is returned. */
    EvalCost exprcost;
    cost_qual_eval_node(&exprcost, rte->funcexpr, root);
    // The per-tuple cost of the function expression is one evaluation, so it is charged once,
    // whatever number of rows the function returns.
    double startup_cost = exprcost.startup + exprcost.per_tuple;

    startup_cost += baserel->baserestrict_cost.startup;
    double cpu_per_tuple = cpu_tuple_cost + baserel->baserestrict_cost.per_tuple;
    // Each returned row pays for being read and filtered, on the basis of the row estimate made by
    // set_function_size_estimates.
    double run_cost = cpu_per_tuple * baserel->tuples;

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

void cost_valuesscan(Path *path, PlannerInfo *, RelOptInfo *baserel)
{
    path->rows = baserel->rows;

    /* One operator's worth of work to evaluate each row's expressions. */
    double startup_cost = baserel->baserestrict_cost.startup;
    double cpu_per_tuple = cpu_operator_cost + cpu_tuple_cost + baserel->baserestrict_cost.per_tuple;
    double run_cost = cpu_per_tuple * baserel->tuples;

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

void cost_ctescan(Path *path, PlannerInfo *, RelOptInfo *baserel)
{
    path->rows = baserel->rows;

    /* Reading the tuple store costs about as much as writing it. */
    double startup_cost = baserel->baserestrict_cost.startup;
    double cpu_per_tuple = 2.0 * cpu_tuple_cost + baserel->baserestrict_cost.per_tuple;
    double run_cost = cpu_per_tuple * baserel->tuples;

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

// Works on finished Plan nodes instead of paths, so it needs the costs and rows of both terms in
// place. With a first term of cost 50 and 100 rows, a recursive term of cost 30 and 20 rows and
// cpu_tuple_cost 0.01, there are 100 + 10 * 20 = 300 rows at a cost of 50 + 300 + 0.01 * 300 =
// 353.
void cost_recursive_union(Plan *runion, Plan *nrterm, Plan *rterm)
{
    /* The recursive term is counted as run ten times. */
    double startup_cost = nrterm->startup_cost;
    double total_cost = nrterm->total_cost;
    double total_rows = nrterm->plan_rows;

    total_cost += 10 * rterm->total_cost;
    total_rows += 10 * rterm->plan_rows;
    // Each row of either term is written to the work table, which is charged as one tuple's worth
    // of work.
    total_cost += cpu_tuple_cost * total_rows;

    runion->startup_cost = startup_cost;
    runion->total_cost = total_cost;
    runion->plan_rows = total_rows;
    // Rows of both terms come out of this node, so the wider estimate is taken.
    runion->plan_width = nrterm->plan_width > rterm->plan_width ? nrterm->plan_width : rterm->plan_width;
}

/* ---- operation costs ---- */

namespace {

double LOG2(double x)
{
    // The divisor is the natural logarithm of 2. Its digits enter the sort costs, so changing them
    // could shift totals that plans are compared by.
    return log(x) / 0.693147180559945;
}

/* The bytes rows of width bytes occupy once stored: each row aligned to 8 bytes, plus its header. */
double relation_byte_size(double tuples, int width)
{
    // A width of 30 is aligned to 32 and becomes 56 bytes with the header, so 1000 such rows take
    // 56000 bytes. The product is formed in double, which keeps large row counts from overflowing
    // an integer.
    return tuples * (double) ((((Size) width + 7) & ~(Size) 7) + 24);
}

double page_size(double tuples, int width)
{
    // Part of a page counts as a whole one: 56000 bytes with a BLCKSZ of 8192 are 6.84 pages and
    // give 7.
    return ceil(relation_byte_size(tuples, width) / BLCKSZ);
}

/* A path's row estimate for costing an input: an unknown or non-positive estimate counts as 1. */
double input_rows(const Path *path)
{
    double rows = path->rows;
    // Callers divide by this value, so zero must not get through. NaN has its own test because it
    // compares false with everything and would pass the first one.
    if (rows <= 0 || std::isnan(rows))
        rows = 1;
    return rows;
}

/* The rows of a join path: its parameterised estimate, else its relation's. */
double join_rows(const JoinPath *path)
{
    // A parameterised path sees only the rows that match its outer values, so its own estimate
    // replaces the one shared by the relation's other paths.
    if (path->path.path_param_info != nullptr)
        return path->path.path_param_info->ppi_rows;
    return path->path.parent_rel->rows;
}

double work_mem_bytes()
{
    // work_mem is in kilobytes. Multiplying in double avoids integer overflow at large settings.
    return (double) work_mem * 1024.0;
}

} // namespace

// A sort must read its whole input before it can return a row, so input_cost, the input's total
// cost, goes entirely into start-up. A limit_tuples of zero or less means there is no limit.
// comparison_cost is what a comparison costs beyond the two operator calls that are added here,
// and sort_mem is in kilobytes.
void cost_sort(Path *path, PlannerInfo *, List *, double input_cost, double tuples, int width,
               double comparison_cost, int sort_mem, double limit_tuples)
{
    double startup_cost = input_cost;
    double run_cost = 0;
    double input_bytes = relation_byte_size(tuples, width);
    double sort_mem_bytes = (double) sort_mem * 1024.0;

    if (!enable_sort)
        startup_cost += disable_cost;

    // Set before the count is raised to 2, so the path still reports the caller's estimate for an
    // input of one row.
    path->rows = tuples;

    /* Sorting fewer than two rows still charges the comparisons of two: LOG2(1) would be 0. */
    if (tuples < 2.0)
        tuples = 2.0;

    comparison_cost += 2.0 * cpu_operator_cost;

    double output_tuples;
    double output_bytes;
    // With a limit, only the wanted rows have to stay in memory, so the memory test below uses the
    // output size in place of the input size.
    if (limit_tuples > 0 && limit_tuples < tuples) {
        output_tuples = limit_tuples;
        output_bytes = relation_byte_size(output_tuples, width);
    } else {
        output_tuples = tuples;
        output_bytes = input_bytes;
    }

    // The choice is between an external sort when even the output exceeds memory, a bounded heap
    // when few rows are wanted or only the input is too big, and a plain in-memory sort. For 10000
    // rows with a limit of 10, the heap needs about LOG2(20) = 4.3 comparisons per row, where a
    // full sort needs LOG2(10000) = 13.3.
    if (output_bytes > sort_mem_bytes) {
        /* An external merge sort: each pass writes and reads every page, mostly in sequence. */
        double npages = ceil(input_bytes / BLCKSZ);
        // The initial runs are taken to be twice as long as sort memory, hence the half: an input
        // ten times the memory gives 5 runs. If one merge can take them all, there is one pass.
        // Otherwise the passes grow with the logarithm to the base mergeorder, so 100 runs at
        // order 6 need ceil(2.57) = 3.
        double nruns = (input_bytes / sort_mem_bytes) * 0.5;
        double mergeorder = tuplesort_merge_order((int64) sort_mem * 1024);
        double log_runs;
        if (nruns > mergeorder)
            log_runs = ceil(log(nruns) / log(mergeorder));
        else
            log_runs = 1.0;
        // Each page is written and read once per pass. The mix below then prices an access at 1.75
        // when a sequential read costs 1 and a random one 4.
        double npageaccesses = 2.0 * npages * log_runs;
        startup_cost += comparison_cost * tuples * LOG2(tuples);
        startup_cost += npageaccesses * (seq_page_cost * 0.75 + random_page_cost * 0.25);
    } else if (tuples > 2 * output_tuples || input_bytes > sort_mem_bytes) {
        /* A bounded heap keeps only the wanted rows. */
        startup_cost += comparison_cost * tuples * LOG2(2.0 * output_tuples);
    } else {
        startup_cost += comparison_cost * tuples * LOG2(tuples);
    }

    /* Handing the rows back; no qualification or projection is charged here. */
    run_cost += cpu_operator_cost * tuples;

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

// Merges streams that are already sorted. The input costs are added once, whatever n_streams is,
// so the caller must pass figures that cover all the streams. Their start-up is part of this
// node's start-up because the heap needs the first row of each stream.
void cost_merge_append(Path *path, PlannerInfo *, List *, int n_streams, double input_startup_cost,
                       double input_total_cost, double tuples)
{
    // Treating a single stream as two keeps the logarithm from being 0 and the merge from looking
    // free. With four streams logN is 2, and each row costs 2 * 2 * 2 = 8 operator calls for the
    // heap and one more for passing it on.
    double N = n_streams < 2 ? 2.0 : (double) n_streams;
    double logN = LOG2(N);
    double comparison_cost = 2.0 * cpu_operator_cost;

    /* Building the heap of the streams' first rows, then one heap step per row. */
    double startup_cost = comparison_cost * N * logN;
    double run_cost = tuples * comparison_cost * 2.0 * logN;
    run_cost += cpu_operator_cost * tuples;

    path->startup_cost = startup_cost + input_startup_cost;
    path->total_cost = startup_cost + run_cost + input_total_cost;
}

// Start-up stays that of the input, since rows are passed on while they are being stored. What
// later readings of the store cost is worked out by cost_rescan.
void cost_material(Path *path, double input_startup_cost, double input_total_cost, double tuples, int width)
{
    double startup_cost = input_startup_cost;
    double run_cost = input_total_cost - input_startup_cost;
    double nbytes = relation_byte_size(tuples, width);

    path->rows = tuples;

    /* Storing and fetching each row; charged more than cpu_tuple_cost would say to favour cheap plans. */
    run_cost += 2.0 * cpu_operator_cost * tuples;

    /* A spilled store writes its pages once; reading them back is not charged here. */
    if (nbytes > work_mem_bytes()) {
        // The whole store is charged as written, not just the part beyond work memory.
        double npages = ceil(nbytes / BLCKSZ);
        run_cost += seq_page_cost * npages;
    }

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

// Prices the three ways of aggregating. Plain aggregation returns one row after all input has been
// read. Sorted grouping can return a group as soon as the next one begins, so its start-up is that
// of the input. Hashed grouping must read everything first, so its transition and grouping work is
// start-up cost and only finishing the groups is left over.
void cost_agg(Path *path, PlannerInfo *, AggregateStrategy aggstrategy, const AggCostTotals *aggcosts,
              int numGroupCols, double numGroups, double input_startup_cost, double input_total_cost,
              double input_tuples)
{
    AggCostTotals dummy_aggcosts{};
    if (aggcosts == nullptr)
        aggcosts = &dummy_aggcosts;

    /*
     * The sorted and hashed totals are summed in the same order, so that equal
     * estimates give bit-identical totals and a tie can go to sorting.
     */
    double startup_cost;
    double total_cost;
    if (aggstrategy == AggregateStrategy::Plain) {
        startup_cost = input_total_cost;
        startup_cost += aggcosts->transCost.startup;
        startup_cost += aggcosts->transCost.per_tuple * input_tuples;
        startup_cost += aggcosts->finalCost;
        // The finished row is charged as one tuple on top of the start-up.
        total_cost = startup_cost + cpu_tuple_cost;
        path->rows = 1;
    } else if (aggstrategy == AggregateStrategy::Sorted) {
        startup_cost = input_startup_cost;
        total_cost = input_total_cost;
        total_cost += aggcosts->transCost.startup;
        total_cost += aggcosts->transCost.per_tuple * input_tuples;
        // The parentheses match those of the hashed branch. Regrouping the product in one branch
        // alone could change the last bits of its total and break the tie described above.
        total_cost += (cpu_operator_cost * numGroupCols) * input_tuples;
        total_cost += aggcosts->finalCost * numGroups;
        total_cost += cpu_tuple_cost * numGroups;
        path->rows = numGroups;
    } else {
        startup_cost = input_total_cost;
        startup_cost += aggcosts->transCost.startup;
        startup_cost += aggcosts->transCost.per_tuple * input_tuples;
        startup_cost += (cpu_operator_cost * numGroupCols) * input_tuples;
        total_cost = startup_cost;
        total_cost += aggcosts->finalCost * numGroups;
        total_cost += cpu_tuple_cost * numGroups;
        path->rows = numGroups;
    }

    path->startup_cost = startup_cost;
    path->total_cost = total_cost;
}

// A window node returns one row for each input row, so the row count passes through. No sort is
// charged here: the input must already arrive in partition and ordering order, with that cost
// inside input_total_cost.
void cost_windowagg(Path *path, PlannerInfo *root, List *windowFuncs, int numPartCols, int numOrderCols,
                    double input_startup_cost, double input_total_cost, double input_tuples)
{
    double startup_cost = input_startup_cost;
    double total_cost = input_total_cost;

    const ListItem *lc;
    foreach (lc, windowFuncs) {
        WindowFunc *wfunc = (WindowFunc *) lfirst(lc);
        Assert(IsA(wfunc, WindowFunc));

        EvalCost argcosts;
        cost_qual_eval_node(&argcosts, (Node *) wfunc->args, root);
        startup_cost += argcosts.startup;

        // A function's cost is stated as a multiple of cpu_operator_cost. Each window function is
        // charged one call and one evaluation of its arguments per input row, whatever its frame.
        double wfunccost = get_func_cost(wfunc->winfnoid) * cpu_operator_cost;
        wfunccost += argcosts.per_tuple;
        total_cost += wfunccost * input_tuples;
    }

    /* Comparing each row with its predecessor on the partition and ordering columns. */
    total_cost += cpu_operator_cost * (numPartCols + numOrderCols) * input_tuples;
    total_cost += cpu_tuple_cost * input_tuples;

    path->rows = input_tuples;
    path->startup_cost = startup_cost;
    path->total_cost = total_cost;
}

// Prices grouping without aggregates: each input row is compared with its predecessor on the
// grouping columns. The input must arrive sorted, and its sorting is not charged here. With 1000
// rows, 2 columns and cpu_operator_cost 0.0025 the node adds 5.
void cost_group(Path *path, PlannerInfo *, int numGroupCols, double numGroups, double input_startup_cost,
                double input_total_cost, double input_tuples)
{
    double startup_cost = input_startup_cost;
    double total_cost = input_total_cost;

    total_cost += cpu_operator_cost * input_tuples * numGroupCols;

    path->rows = numGroups;
    path->startup_cost = startup_cost;
    path->total_cost = total_cost;
}

// Gives the cost of running a path a second time, which initial_cost_nestloop multiplies by the
// outer rows after the first. A node that keeps its result is much cheaper the second time, and
// this is what makes a materialised inner side attractive.
void cost_rescan(PlannerInfo *, Path *path, double *rescan_startup_cost, double *rescan_total_cost)
{
    switch (path->pathtype) {
    case T_FunctionScan:
    case T_HashJoin:
        /* The function's result and the hash table are kept: a re-scan skips their start-up. */
        *rescan_startup_cost = 0;
        *rescan_total_cost = path->total_cost - path->startup_cost;
        break;
    case T_CteScan:
    case T_WorkTableScan:
    case T_Material:
    case T_Sort: {
        /* The rows are read back from a store; a spilled one is read from its pages. */
        double cpu_run_cost = (path->pathtype == T_CteScan || path->pathtype == T_WorkTableScan)
                                  ? cpu_tuple_cost * path->rows
                                  : cpu_operator_cost * path->rows;
        // The size comes from the parent relation's width, and the spill test is the same as the
        // one in cost_material. A store priced as spilled when written is therefore priced as
        // spilled when read back.
        double nbytes = relation_byte_size(path->rows, path->parent_rel->width);
        if (nbytes > work_mem_bytes()) {
            double npages = ceil(nbytes / BLCKSZ);
            cpu_run_cost += seq_page_cost * npages;
        }
        *rescan_startup_cost = 0;
        *rescan_total_cost = cpu_run_cost;
        break;
    }
    // Other nodes keep nothing between runs, so a re-scan costs as much as the first run.
    default:
        *rescan_startup_cost = path->startup_cost;
        *rescan_total_cost = path->total_cost;
        break;
    }
}

/* ---- nested loops ---- */

void initial_cost_nestloop(PlannerInfo *root, JoinCostInfo *workspace, JoinKind jointype, Path *outer_path,
                           Path *inner_path, SpecialJoinInfo *, SemiAntiFactors *semifactors)
{
    // The first of two stages. It computes what is cheap to know and leaves it in the workspace
    // without touching a path, so that a hopeless join can be dropped early. final_cost_nestloop
    // then starts from these figures and adds the cost of the join conditions.
    double startup_cost = 0;
    double run_cost = 0;
    double outer_path_rows = outer_path->rows;
    double inner_rescan_start_cost;
    double inner_rescan_total_cost;

    cost_rescan(root, inner_path, &inner_rescan_start_cost, &inner_rescan_total_cost);

    /* The inner input starts once, and again for every further outer row. */
    startup_cost += outer_path->startup_cost + inner_path->startup_cost;
    run_cost += outer_path->total_cost - outer_path->startup_cost;
    if (outer_path_rows > 1)
        run_cost += (outer_path_rows - 1) * inner_rescan_start_cost;

    double inner_run_cost = inner_path->total_cost - inner_path->startup_cost;
    // Start-up and run cost of a re-scan are kept apart because a semi or anti join shortens only
    // the run part; each re-scan still pays its start-up in full.
    double inner_rescan_run_cost = inner_rescan_total_cost - inner_rescan_start_cost;

    if (jointype == JoinKind::Semi || jointype == JoinKind::Anti) {
        /*
         * A matched outer row stops scanning the inner side at its first match;
         * the first inner scan is charged in full, since it may have to run to
         * the end for an unmatched row.
         */
        double outer_matched_rows = rint(outer_path_rows * semifactors->outer_match_frac);
        // With m matches spread evenly over the inner rows, the first one lies about 1/(m + 1) of
        // the way in; the 2.0 allows for uneven spreading. One match gives a fraction of 1.0,
        // three give 0.5 and nine give 0.2. The fraction stays at or below 1 because
        // compute_semi_anti_join_factors returns a match_count of at least 1.
        double inner_scan_frac = 2.0 / (semifactors->match_count + 1.0);

        run_cost += inner_run_cost;
        if (outer_matched_rows > 1)
            run_cost += (outer_matched_rows - 1) * inner_rescan_run_cost * inner_scan_frac;

        // These two fields are set for semi and anti joins alone. final_cost_nestloop reads them
        // under the same test of the join type, and the two tests must stay alike.
        workspace->outer_matched_rows = outer_matched_rows;
        workspace->inner_scan_frac = inner_scan_frac;
    } else {
        run_cost += inner_run_cost;
        // The first inner scan is paid in full and the others at the re-scan price. With 100 outer
        // rows, a first run of 20 and a re-scan of 5, the inner side costs 20 + 99 * 5 = 515.
        if (outer_path_rows > 1)
            run_cost += (outer_path_rows - 1) * inner_rescan_run_cost;
    }

    workspace->startup_cost = startup_cost;
    workspace->total_cost = startup_cost + run_cost;
    workspace->run_cost = run_cost;
    // Passed on because the final stage needs it to price the scans made for unmatched outer rows.
    workspace->inner_rescan_run_cost = inner_rescan_run_cost;
}

namespace {

/*
 * Whether every join clause a parameterised inner index scan is given is
 * used as an index condition, so that an unmatched outer row finds out
 * quickly instead of scanning the whole inner input.
 */
bool has_indexed_join_quals(NestPath *joinpath)
{
    RelOptInfo *joinrel = joinpath->jpath.path.parent_rel;
    Path *innerpath = joinpath->jpath.innerjoinpath;

    // A condition left to the join itself means that inner rows have to be fetched before they can
    // be rejected, so the quick answer is not available.
    if (joinpath->jpath.joinrestrictinfo != NIL)
        return false;
    // Without parameters the inner scan does not depend on the outer row and reads the same rows
    // each time.
    if (innerpath->path_param_info == nullptr)
        return false;

    List *indexclauses;
    switch (innerpath->pathtype) {
    case T_IndexScan:
    case T_IndexOnlyScan: indexclauses = ((IndexPath *) innerpath)->indexclauses; break;
    case T_BitmapHeapScan: {
        Path *bmqual = ((BitmapHeapPath *) innerpath)->bitmapqual;
        // A bitmap built from several indexes is not analysed; it counts as not fully indexed.
        if (!IsA(bmqual, IndexPath))
            return false;
        indexclauses = ((IndexPath *) bmqual)->indexclauses;
        break;
    }
    default: return false;
    }

    bool found_one = false;
    const ListItem *lc;
    foreach (lc, innerpath->path_param_info->ppi_clauses) {
        RestrictInfo *rinfo = (RestrictInfo *) lfirst(lc);
        // Clauses that cannot be applied inside the inner scan at this join do not say anything
        // about it and are passed over.
        if (join_clause_is_movable_into(rinfo, innerpath->parent_rel->relids, joinrel->relids)) {
            // A clause counts as indexed when it is in the index's list itself, or when an
            // equivalent clause derived from the same equality is there. One clause that is
            // neither settles the answer.
            if (!(list_member_ptr(indexclauses, rinfo) || is_redundant_derived_clause(rinfo, indexclauses)))
                return false;
            found_one = true;
        }
    }
    // With no join clause found at all, the index is not being searched by the outer row's values,
    // so the answer is no.
    return found_one;
}

} // namespace

// The second stage: adds the per-pair work to the workspace figures and writes rows and costs into
// the path. ntuples counts the pairs of rows that the join conditions are tested on, not the rows
// that come out.
void final_cost_nestloop(PlannerInfo *root, NestPath *path, JoinCostInfo *workspace, SpecialJoinInfo *,
                         SemiAntiFactors *)
{
    Path *outer_path = path->jpath.outerjoinpath;
    Path *inner_path = path->jpath.innerjoinpath;
    double outer_path_rows = outer_path->rows;
    double inner_path_rows = inner_path->rows;
    double startup_cost = workspace->startup_cost;
    double run_cost = workspace->run_cost;
    double ntuples;

    path->jpath.path.rows = join_rows(&path->jpath);

    if (!enable_nestloop)
        startup_cost += disable_cost;

    if (path->jpath.jointype == JoinKind::Semi || path->jpath.jointype == JoinKind::Anti) {
        double outer_matched_rows = workspace->outer_matched_rows;
        double inner_scan_frac = workspace->inner_scan_frac;
        double inner_rescan_run_cost = workspace->inner_rescan_run_cost;

        // Matched outer rows look at a fraction of the inner rows. With 50 matched rows, 200 inner
        // rows and a fraction of 0.5, that makes 5000 pairs.
        ntuples = outer_matched_rows * inner_path_rows * inner_scan_frac;

        if (has_indexed_join_quals(path)) {
            /* An unmatched outer row costs about one inner row's worth of index probing. */
            run_cost += (outer_path_rows - outer_matched_rows) * inner_rescan_run_cost / inner_path_rows;
        } else {
            // Without a full set of index conditions an unmatched outer row reads the inner side
            // to its end and tests each row, so both the scan cost and the pairs are added in
            // full.
            run_cost += (outer_path_rows - outer_matched_rows) * inner_rescan_run_cost;
            ntuples += (outer_path_rows - outer_matched_rows) * inner_path_rows;
        }
    } else {
        ntuples = outer_path_rows * inner_path_rows;
    }

    EvalCost restrict_qual_cost;
    // The conditions are charged for each pair tested. A selective condition lowers the output
    // rows but not this cost.
    cost_qual_eval(&restrict_qual_cost, path->jpath.joinrestrictinfo, root);
    startup_cost += restrict_qual_cost.startup;
    double cpu_per_tuple = cpu_tuple_cost + restrict_qual_cost.per_tuple;
    run_cost += cpu_per_tuple * ntuples;

    path->jpath.path.startup_cost = startup_cost;
    path->jpath.path.total_cost = startup_cost + run_cost;
}

/* ---- merge joins ---- */

namespace {

/* The merge scan fractions of clause for the ordering of pathkey, computed once per ordering. */
MergeScanFractions *cached_scansel(PlannerInfo *root, RestrictInfo *rinfo, PathKey *pathkey)
{
    // The fractions depend on the sort order as well as on the clause, so operator family,
    // collation, direction and null placement together form the key. Leaving one out of the
    // comparison would hand back fractions for another order.
    Oid collation = pathkey->pk_eclass->ec_collation;
    const ListItem *lc;
    foreach (lc, rinfo->merge_scansel_cache) {
        MergeScanFractions *cache = (MergeScanFractions *) lfirst(lc);
        if (cache->key_opfamily == pathkey->pk_opfamily && cache->key_collation == collation &&
            cache->key_strategy == pathkey->pk_strategy && cache->key_nulls_first == pathkey->pk_nulls_first)
            return cache;
    }

    double leftstartsel, leftendsel, rightstartsel, rightendsel;
    mergejoinscansel(root, (Node *) rinfo->clause, pathkey->pk_opfamily, pathkey->pk_strategy,
                     pathkey->pk_nulls_first, &leftstartsel, &leftendsel, &rightstartsel, &rightendsel);

    /* The cache outlives the join search's short-lived contexts. */
    MemoryContext oldcontext = MemoryContextSwitchTo(root->planner_context);
    MergeScanFractions *cache = palloc_object<MergeScanFractions>();
    cache->key_opfamily = pathkey->pk_opfamily;
    cache->key_collation = collation;
    cache->key_strategy = pathkey->pk_strategy;
    cache->key_nulls_first = pathkey->pk_nulls_first;
    cache->leftstartsel = leftstartsel;
    cache->leftendsel = leftendsel;
    cache->rightstartsel = rightstartsel;
    cache->rightendsel = rightendsel;
    // The list cell is allocated here as well, so the append must happen before the switch back.
    // Otherwise the clause would keep a list that reaches into memory freed earlier than the
    // clause itself.
    rinfo->merge_scansel_cache = lappend(rinfo->merge_scansel_cache, cache);
    MemoryContextSwitchTo(oldcontext);
    return cache;
}

/* The rows the clauses let through from the join's inputs, estimated as an inner join. */
double approx_tuple_count(PlannerInfo *root, JoinPath *path, List *quals)
{
    // Multiplies the selectivities of the clauses one by one, which is quicker than a joint
    // estimate over the list and close enough for counting pairs. With 1000 and 500 rows and a
    // selectivity of 0.002 the result is 1000.
    double outer_tuples = path->outerjoinpath->rows;
    double inner_tuples = path->innerjoinpath->rows;

    // The selectivity functions need to know which relations stand on which side. This temporary
    // descriptor presents the two inputs as a plain inner join, whatever the real join type is,
    // because the count wanted is that of matching pairs.
    SpecialJoinInfo sjinfo{};
    sjinfo.type = T_SpecialJoinInfo;
    sjinfo.min_lefthand = path->outerjoinpath->parent_rel->relids;
    sjinfo.min_righthand = path->innerjoinpath->parent_rel->relids;
    sjinfo.syn_lefthand = path->outerjoinpath->parent_rel->relids;
    sjinfo.syn_righthand = path->innerjoinpath->parent_rel->relids;
    sjinfo.jointype = JoinKind::Inner;

    double selec = 1.0;
    const ListItem *l;
    foreach (l, quals)
        selec *= clause_selectivity(root, (Node *) lfirst(l), 0, JoinKind::Inner, &sjinfo);

    return clamp_row_est(selec * outer_tuples * inner_tuples);
}

} // namespace

// The first stage for merge joins. A merge can stop once one input is past the other's last key,
// and it can skip rows before the first common key. The fractions found here split each input into
// a skipped part, a merged part and a part that is not read. The results go into the workspace for
// final_cost_mergejoin.
void initial_cost_mergejoin(PlannerInfo *root, JoinCostInfo *workspace, JoinKind jointype, List *mergeclauses,
                            Path *outer_path, Path *inner_path, List *outersortkeys, List *innersortkeys,
                            SpecialJoinInfo *)
{
    double startup_cost = 0;
    double run_cost = 0;
    double inner_run_cost;
    // The raised counts are used as divisors further down, so zero rows must not get this far.
    double outer_path_rows = input_rows(outer_path);
    double inner_path_rows = input_rows(inner_path);
    double outerstartsel, outerendsel, innerstartsel, innerendsel;

    // A full join returns the unmatched rows of both sides, and without merge clauses nothing
    // bounds the range. In both cases the inputs are read from end to end.
    if (mergeclauses != NIL && jointype != JoinKind::Full) {
        /* Only the first clause bounds the part of each input the merge reads. */
        RestrictInfo *firstclause = (RestrictInfo *) linitial(mergeclauses);
        // An empty sort key list means that the input is already in order, so its own path keys
        // describe the order.
        List *opathkeys = outersortkeys != NIL ? outersortkeys : outer_path->pathkeys;
        List *ipathkeys = innersortkeys != NIL ? innersortkeys : inner_path->pathkeys;
        Assert(opathkeys != NIL && ipathkeys != NIL);
        PathKey *opathkey = (PathKey *) linitial(opathkeys);
        PathKey *ipathkey = (PathKey *) linitial(ipathkeys);
        // Only the outer key is used to look up the fractions. They hold for the inner input as
        // well only if both are sorted in the same way, so a mismatch is an error rather than a
        // poor estimate.
        if (opathkey->pk_opfamily != ipathkey->pk_opfamily ||
            opathkey->pk_eclass->ec_collation != ipathkey->pk_eclass->ec_collation ||
            opathkey->pk_strategy != ipathkey->pk_strategy ||
            opathkey->pk_nulls_first != ipathkey->pk_nulls_first)
            elog(ERROR, "left and right pathkeys do not match in mergejoin");

        MergeScanFractions *cache = cached_scansel(root, firstclause, opathkey);
        // The clause may have been written with either input on its left, so its left and right
        // fractions are assigned according to which side belongs to the outer relation.
        if (bms_is_subset(firstclause->left_relids, outer_path->parent_rel->relids)) {
            outerstartsel = cache->leftstartsel;
            outerendsel = cache->leftendsel;
            innerstartsel = cache->rightstartsel;
            innerendsel = cache->rightendsel;
        } else {
            outerstartsel = cache->rightstartsel;
            outerendsel = cache->rightendsel;
            innerstartsel = cache->leftstartsel;
            innerendsel = cache->leftendsel;
        }
        /* An outer join reads all of its preserved side. */
        if (jointype == JoinKind::Left || jointype == JoinKind::Anti) {
            outerstartsel = 0.0;
            outerendsel = 1.0;
        } else if (jointype == JoinKind::Right) {
            innerstartsel = 0.0;
            innerendsel = 1.0;
        }
    } else {
        outerstartsel = innerstartsel = 0.0;
        outerendsel = innerendsel = 1.0;
    }

    // The skipped count may round to 0, while the end count is at least 1. With 1000 rows and
    // fractions 0.1 and 0.6, 100 rows are skipped and the merge reads up to row 600.
    double outer_skip_rows = rint(outer_path_rows * outerstartsel);
    double inner_skip_rows = rint(inner_path_rows * innerstartsel);
    double outer_rows = clamp_row_est(outer_path_rows * outerendsel);
    double inner_rows = clamp_row_est(inner_path_rows * innerendsel);

    Assert(outer_skip_rows <= outer_rows);
    Assert(inner_skip_rows <= inner_rows);

    /* The fractions that the rounded row counts stand for. */
    outerstartsel = outer_skip_rows / outer_path_rows;
    innerstartsel = inner_skip_rows / inner_path_rows;
    outerendsel = outer_rows / outer_path_rows;
    innerendsel = inner_rows / inner_path_rows;

    /*
     * Each input, sorted first when it must be: what precedes the first
     * possible match is start-up, the part up to the last match is run cost.
     */
    auto add_input = [&](Path *input, List *sortkeys, double startsel, double endsel, double rows) {
        // An explicit sort replaces the input's costs with its own, which already include those of
        // the input. The work after the last match is left out: an input with start-up 10 and
        // total 110 and fractions 0.1 and 0.6 adds 10 + 10 = 20 to start-up, returns 50 as run
        // cost and drops the last 40.
        double input_startup = input->startup_cost;
        double input_total = input->total_cost;
        if (sortkeys != NIL) {
            Path sort_path{}; /* only its costs are used */
            cost_sort(&sort_path, root, sortkeys, input->total_cost, rows, input->parent_rel->width, 0.0, work_mem,
                      -1.0);
            input_startup = sort_path.startup_cost;
            input_total = sort_path.total_cost;
        }
        // The sort is priced for the whole input, since it has to be finished before its first row
        // is known. The fractions apply only to what follows the sort's start-up.
        startup_cost += input_startup;
        startup_cost += (input_total - input_startup) * startsel;
        return (input_total - input_startup) * (endsel - startsel);
    };
    run_cost += add_input(outer_path, outersortkeys, outerstartsel, outerendsel, outer_path_rows);
    // The inner run cost is kept apart because the final stage may have to multiply it for inner
    // rows that are read again.
    inner_run_cost = add_input(inner_path, innersortkeys, innerstartsel, innerendsel, inner_path_rows);

    workspace->startup_cost = startup_cost;
    workspace->total_cost = startup_cost + run_cost + inner_run_cost;
    workspace->run_cost = run_cost;
    workspace->inner_run_cost = inner_run_cost;
    workspace->outer_rows = outer_rows;
    workspace->inner_rows = inner_rows;
    workspace->outer_skip_rows = outer_skip_rows;
    workspace->inner_skip_rows = inner_skip_rows;
}

// The second stage: estimates how often inner rows are read again, decides whether the inner input
// gets a store in front of it, and charges the clauses. The decision is recorded in
// materialize_inner, so it shapes the plan as well as its price.
void final_cost_mergejoin(PlannerInfo *root, MergePath *path, JoinCostInfo *workspace, SpecialJoinInfo *)
{
    Path *outer_path = path->jpath.outerjoinpath;
    Path *inner_path = path->jpath.innerjoinpath;
    double inner_path_rows = input_rows(inner_path);
    List *mergeclauses = path->path_mergeclauses;
    List *innersortkeys = path->innersortkeys;
    double startup_cost = workspace->startup_cost;
    double run_cost = workspace->run_cost;
    double inner_run_cost = workspace->inner_run_cost;
    double outer_rows = workspace->outer_rows;
    double inner_rows = workspace->inner_rows;
    double outer_skip_rows = workspace->outer_skip_rows;
    double inner_skip_rows = workspace->inner_skip_rows;

    path->jpath.path.rows = join_rows(&path->jpath);

    if (!enable_mergejoin)
        startup_cost += disable_cost;

    /* The merge clauses are evaluated as the merge itself; the other clauses on each joined row. */
    EvalCost merge_qual_cost;
    EvalCost qp_qual_cost;
    cost_qual_eval(&merge_qual_cost, mergeclauses, root);
    cost_qual_eval(&qp_qual_cost, path->jpath.joinrestrictinfo, root);
    // joinrestrictinfo contains the merge clauses too. Subtracting their cost leaves that of the
    // remaining clauses, so nothing is charged twice.
    qp_qual_cost.startup -= merge_qual_cost.startup;
    qp_qual_cost.per_tuple -= merge_qual_cost.per_tuple;

    double mergejointuples = approx_tuple_count(root, &path->jpath, mergeclauses);

    /*
     * Inner rows with equal keys are read again for each outer row of the same
     * key; a unique outer side never goes back.
     */
    double rescannedtuples;
    if (IsA(outer_path, UniquePath)) {
        rescannedtuples = 0;
    } else {
        // Pairs beyond the number of inner rows are taken as repeated reads. With 1000 inner rows
        // and 1500 pairs, 500 rows are read again and the ratio is 1.5. Fewer pairs than inner
        // rows would give a negative count, which is cut to 0.
        rescannedtuples = mergejointuples - inner_path_rows;
        if (rescannedtuples < 0)
            rescannedtuples = 0;
    }
    double rescanratio = 1.0 + (rescannedtuples / inner_path_rows);

    // Without a store, repeated reads cost the inner plan's run cost again in proportion. With a
    // store, the plan runs once and each row read costs one cpu_operator_cost. For a run cost of
    // 100, 1000 rows, a ratio of 1.5 and an operator cost of 0.0025 that is 150 against 103.75.
    double bare_inner_cost = inner_run_cost * rescanratio;
    double mat_inner_cost = inner_run_cost + cpu_operator_cost * inner_path_rows * rescanratio;

    // The order of the tests matters. The first and third are matters of cost and respect
    // enable_material. The second does not, because a plan that cannot return to a marked position
    // would not work without the store.
    if (enable_material && mat_inner_cost < bare_inner_cost)
        path->materialize_inner = true;
    else if (innersortkeys == NIL && !ExecSupportsMarkRestore(inner_path->pathtype))
        /* The merge must mark and restore its inner position: a plan that cannot needs a store. */
        path->materialize_inner = true;
    else if (enable_material && innersortkeys != NIL &&
             relation_byte_size(inner_path_rows, inner_path->parent_rel->width) > work_mem_bytes())
        /* A spilled sort reads its output from tape with a store in front. */
        path->materialize_inner = true;
    else
        path->materialize_inner = false;

    if (path->materialize_inner)
        run_cost += mat_inner_cost;
    else
        run_cost += bare_inner_cost;

    startup_cost += merge_qual_cost.startup;
    // Rows skipped before the first match are still compared, and that work comes before the first
    // output row, so it belongs to start-up. Inner rows count as often as they are read.
    startup_cost += merge_qual_cost.per_tuple * (outer_skip_rows + inner_skip_rows * rescanratio);
    run_cost += merge_qual_cost.per_tuple * ((outer_rows - outer_skip_rows) + (inner_rows - inner_skip_rows) * rescanratio);

    startup_cost += qp_qual_cost.startup;
    double cpu_per_tuple = cpu_tuple_cost + qp_qual_cost.per_tuple;
    // The other clauses are tested on each pair the merge produces, which can be more than the
    // rows the join returns.
    run_cost += cpu_per_tuple * mergejointuples;

    path->jpath.path.startup_cost = startup_cost;
    path->jpath.path.total_cost = startup_cost + run_cost;
}

/* ---- hash joins ---- */

void initial_cost_hashjoin(PlannerInfo *, JoinCostInfo *workspace, JoinKind, List *hashclauses, Path *outer_path,
                           Path *inner_path, SpecialJoinInfo *, SemiAntiFactors *)
{
    // The first stage for hash joins. The inner input is read completely and the outer one only
    // started before the first row can come out, so start-up contains the inner total and the
    // outer start-up. The table dimensions go into the workspace, so final_cost_hashjoin need not
    // work them out again.
    double startup_cost = 0;
    double run_cost = 0;
    double outer_path_rows = outer_path->rows;
    double inner_path_rows = inner_path->rows;
    int num_hashclauses = list_length(hashclauses);

    /* Building the hash table is start-up: every inner row is hashed and stored first. */
    startup_cost += outer_path->startup_cost;
    run_cost += outer_path->total_cost - outer_path->startup_cost;
    startup_cost += inner_path->total_cost;
    // Each inner row pays for one hash computation per clause and for being stored in the table;
    // an outer row pays only for the hashing.
    startup_cost += (cpu_operator_cost * num_hashclauses + cpu_tuple_cost) * inner_path_rows;
    run_cost += cpu_operator_cost * num_hashclauses * outer_path_rows;

    int numbuckets;
    int numbatches;
    int num_skew_mcvs;
    // The third argument asks for room to treat very common outer values separately. The number of
    // such values is returned but not used for the cost.
    ExecChooseHashTableSize(inner_path_rows, inner_path->parent_rel->width, true, &numbuckets, &numbatches,
                            &num_skew_mcvs);

    /* Batches are written out and read back once; the inner writes happen before the first row. */
    if (numbatches > 1) {
        double outerpages = page_size(outer_path_rows, outer_path->parent_rel->width);
        double innerpages = page_size(inner_path_rows, inner_path->parent_rel->width);
        // With 10 inner and 20 outer pages, writing the inner batches adds 10 to start-up, and
        // reading them back plus writing and reading the outer ones adds 10 + 40 = 50 to the run
        // cost, at 1.0 a page.
        startup_cost += seq_page_cost * innerpages;
        run_cost += seq_page_cost * (innerpages + 2 * outerpages);
    }

    workspace->startup_cost = startup_cost;
    workspace->total_cost = startup_cost + run_cost;
    workspace->run_cost = run_cost;
    workspace->numbuckets = numbuckets;
    workspace->numbatches = numbatches;
}

// The second stage: estimates how full a probed bucket is and charges the clause evaluations that
// follow. A badly spread inner key gives long buckets and shows up here as a high run cost.
void final_cost_hashjoin(PlannerInfo *root, HashPath *path, JoinCostInfo *workspace, SpecialJoinInfo *,
                         SemiAntiFactors *semifactors)
{
    Path *outer_path = path->jpath.outerjoinpath;
    Path *inner_path = path->jpath.innerjoinpath;
    double outer_path_rows = outer_path->rows;
    double inner_path_rows = inner_path->rows;
    List *hashclauses = path->path_hashclauses;
    double startup_cost = workspace->startup_cost;
    double run_cost = workspace->run_cost;
    int numbuckets = workspace->numbuckets;
    int numbatches = workspace->numbatches;

    path->jpath.path.rows = join_rows(&path->jpath);

    if (!enable_hashjoin)
        startup_cost += disable_cost;

    // Recorded in the path because later planning steps need to know whether the join spills to
    // disk.
    path->num_batches = numbatches;

    // The batches divide the inner rows as the buckets do, so the spread is judged by their
    // product: 1024 buckets in 4 batches act like 4096. The product is formed in double so that it
    // cannot overflow an int.
    double virtualbuckets = (double) numbuckets * (double) numbatches;

    /* The fraction of inner rows in the bucket an outer row probes: the most selective clause decides. */
    double innerbucketsize;
    if (IsA(inner_path, UniquePath)) {
        // Distinct inner rows are taken to spread evenly over the buckets.
        innerbucketsize = 1.0 / virtualbuckets;
    } else {
        innerbucketsize = 1.0;
        const ListItem *hcl;
        foreach (hcl, hashclauses) {
            RestrictInfo *restrictinfo = (RestrictInfo *) lfirst(hcl);
            Assert(IsA(restrictinfo, RestrictInfo));
            double thisbucketsize;
            if (bms_is_subset(restrictinfo->right_relids, inner_path->parent_rel->relids)) {
                thisbucketsize = restrictinfo->right_bucket_frac;
                // A negative value marks a fraction that has not been computed. Once found, it
                // stays in the clause, because the estimate is costly and the same clause turns up
                // in many candidate joins.
                if (thisbucketsize < 0) {
                    thisbucketsize = estimate_hash_bucketsize(root, get_rightop(restrictinfo->clause),
                                                              virtualbuckets);
                    restrictinfo->right_bucket_frac = thisbucketsize;
                }
            } else {
                // One side of a hash clause has to belong to the inner input; if it is not the
                // right one, it must be the left.
                Assert(bms_is_subset(restrictinfo->left_relids, inner_path->parent_rel->relids));
                thisbucketsize = restrictinfo->left_bucket_frac;
                if (thisbucketsize < 0) {
                    thisbucketsize = estimate_hash_bucketsize(root, get_leftop(restrictinfo->clause),
                                                              virtualbuckets);
                    restrictinfo->left_bucket_frac = thisbucketsize;
                }
            }
            if (innerbucketsize > thisbucketsize)
                innerbucketsize = thisbucketsize;
        }
    }

    EvalCost hash_qual_cost;
    EvalCost qp_qual_cost;
    cost_qual_eval(&hash_qual_cost, hashclauses, root);
    cost_qual_eval(&qp_qual_cost, path->jpath.joinrestrictinfo, root);
    // As for merge joins, the hash clauses are part of joinrestrictinfo and must be taken out
    // before the rest is charged.
    qp_qual_cost.startup -= hash_qual_cost.startup;
    qp_qual_cost.per_tuple -= hash_qual_cost.per_tuple;

    double hashjointuples;
    if (path->jpath.jointype == JoinKind::Semi || path->jpath.jointype == JoinKind::Anti) {
        double outer_matched_rows = rint(outer_path_rows * semifactors->outer_match_frac);
        double inner_scan_frac = 2.0 / (semifactors->match_count + 1.0);

        startup_cost += hash_qual_cost.startup;
        /* A matched row stops at its first match, about half way along its bucket. */
        run_cost += hash_qual_cost.per_tuple * outer_matched_rows *
                    clamp_row_est(inner_path_rows * innerbucketsize * inner_scan_frac) * 0.5;
        /* An unmatched row mostly finds a bucket of other hash values, rejected at a glance. */
        run_cost += hash_qual_cost.per_tuple * (outer_path_rows - outer_matched_rows) *
                    clamp_row_est(inner_path_rows / virtualbuckets) * 0.05;

        // A semi join returns the outer rows that have a match and an anti join those that have
        // none; the remaining clauses are charged for that number of rows.
        if (path->jpath.jointype == JoinKind::Semi)
            hashjointuples = outer_matched_rows;
        else
            hashjointuples = outer_path_rows - outer_matched_rows;
    } else {
        startup_cost += hash_qual_cost.startup;
        // The stored hash values are compared before the clause itself, so half the bucket is
        // charged. With 10000 inner rows and a bucket fraction of 0.001, a bucket has 10 rows and
        // each outer row pays for 5 evaluations.
        run_cost += hash_qual_cost.per_tuple * outer_path_rows * clamp_row_est(inner_path_rows * innerbucketsize) *
                    0.5;
        hashjointuples = approx_tuple_count(root, &path->jpath, hashclauses);
    }

    startup_cost += qp_qual_cost.startup;
    double cpu_per_tuple = cpu_tuple_cost + qp_qual_cost.per_tuple;
    run_cost += cpu_per_tuple * hashjointuples;

    path->jpath.path.startup_cost = startup_cost;
    path->jpath.path.total_cost = startup_cost + run_cost;
}

/* ---- semi and anti joins, sub-plans ---- */

void compute_semi_anti_join_factors(PlannerInfo *root, RelOptInfo *outerrel, RelOptInfo *innerrel,
                                    JoinKind jointype, SpecialJoinInfo *sjinfo, List *restrictlist,
                                    SemiAntiFactors *semifactors)
{
    // Works out two figures that nested loops and hash joins share: the fraction of outer rows
    // with at least one match, and the average number of matches for such a row.
    Assert(jointype == JoinKind::Semi || jointype == JoinKind::Anti);

    /* An anti join's pushed-down clauses filter its result; they do not decide matches. */
    List *joinquals;
    if (jointype == JoinKind::Anti) {
        joinquals = NIL;
        const ListItem *l;
        foreach (l, restrictlist) {
            RestrictInfo *rinfo = (RestrictInfo *) lfirst(l);
            Assert(IsA(rinfo, RestrictInfo));
            if (!rinfo->is_pushed_down)
                joinquals = lappend(joinquals, rinfo);
        }
    } else {
        joinquals = restrictlist;
    }

    // Estimated with the real join type, so the result is a fraction of the outer rows and not of
    // all pairs.
    double jselec = clauselist_selectivity(root, joinquals, 0, jointype, sjinfo);

    // The same clauses are estimated a second time as an inner join, which needs a descriptor of
    // its own. That selectivity counts all matching pairs.
    SpecialJoinInfo norm_sjinfo{};
    norm_sjinfo.type = T_SpecialJoinInfo;
    norm_sjinfo.min_lefthand = outerrel->relids;
    norm_sjinfo.min_righthand = innerrel->relids;
    norm_sjinfo.syn_lefthand = outerrel->relids;
    norm_sjinfo.syn_righthand = innerrel->relids;
    norm_sjinfo.jointype = JoinKind::Inner;
    double nselec = clauselist_selectivity(root, joinquals, 0, JoinKind::Inner, &norm_sjinfo);

    // Only the anti join built a list of its own. For a semi join joinquals is the caller's
    // restrictlist, which must not be freed here.
    if (jointype == JoinKind::Anti)
        list_free(joinquals);

    semifactors->outer_match_frac = jselec;
    double avgmatch;
    if (jselec > 0) {
        // Matching pairs per outer row, divided by the fraction of outer rows that match. With
        // nselec 0.001, 5000 inner rows and jselec 0.5 this gives 5 / 0.5 = 10 matches. A row that
        // matches has at least one, hence the lower bound.
        avgmatch = nselec * innerrel->rows / jselec;
        if (avgmatch < 1.0)
            avgmatch = 1.0;
    } else {
        // When no outer row is expected to match, the division is impossible and 1 serves as a
        // neutral count.
        avgmatch = 1.0;
    }
    semifactors->match_count = avgmatch;
}

// Stores a start-up cost and a cost per call in the sub-plan node. cost_qual_eval_walker later
// reads both instead of looking into the sub-plan, so this has to run before an expression
// containing the sub-plan is priced.
void cost_subplan(PlannerInfo *root, SubPlan *subplan, Plan *plan)
{
    EvalCost sp_cost;

    /* The test expression is evaluated on every call. */
    cost_qual_eval(&sp_cost, make_ands_implicit((Expr *) subplan->testexpr), root);

    if (subplan->useHashTable) {
        /* The whole sub-plan is run once to fill the table; each call is a probe. */
        sp_cost.startup += plan->total_cost + cpu_operator_cost * plan->plan_rows;
    } else {
        // Without a hash table the sub-plan runs again on each call, and the kind of sub-link
        // decides how far it has to run.
        double plan_run_cost = plan->total_cost - plan->startup_cost;
        if (subplan->subLinkType == SUBLINK_EXISTS) {
            /* Stops at the first row. */
            sp_cost.per_tuple += plan_run_cost / plan->plan_rows;
        } else if (subplan->subLinkType == SUBLINK_ALL || subplan->subLinkType == SUBLINK_ANY) {
            /* Stops, on average, half way. */
            sp_cost.per_tuple += 0.50 * plan_run_cost;
            // Each row read is also compared with the tested value. A run cost of 200 and 1000
            // rows, at 0.0025 an operator call, come to 100 + 1.25 per call.
            sp_cost.per_tuple += 0.50 * plan->plan_rows * cpu_operator_cost;
        } else {
            // Other kinds of sub-link need the complete result, so the sub-plan runs to its end.
            sp_cost.per_tuple += plan_run_cost;
        }

        /* An uncorrelated sub-plan that keeps its output starts only once. */
        if (subplan->parParam == NIL && ExecMaterializesOutput(nodeTag(plan)))
            sp_cost.startup += plan->startup_cost;
        else
            sp_cost.per_tuple += plan->startup_cost;
    }

    subplan->startup_cost = sp_cost.startup;
    subplan->per_call_cost = sp_cost.per_tuple;
}

/* ---- expression costs ---- */

namespace {

// The state handed through the tree walk: each visited node adds its own cost to total, and the
// caller sets total to zero first.
struct cost_qual_eval_context {
    PlannerInfo *root;
    EvalCost total;
};

bool cost_qual_eval_walker(Node *node, void *ctx);

/* A RestrictInfo's own cost, computed once and kept in it (startup < 0: not yet). */
void restrictinfo_cost(RestrictInfo *rinfo, PlannerInfo *root)
{
    // The cached figure must be complete when it is stored, so it is gathered in a context of its
    // own and not in the caller's running total, which already holds the cost of other clauses.
    if (rinfo->clause_cost.startup < 0) {
        cost_qual_eval_context locContext;
        locContext.root = root;
        locContext.total = {0, 0};
        cost_qual_eval_walker(rinfo->orclause != nullptr ? (Node *) rinfo->orclause : (Node *) rinfo->clause,
                              &locContext);
        /* A pseudo-constant condition is evaluated once, before the scan. */
        if (rinfo->pseudoconstant) {
            // With a start-up of 1 and a per-tuple cost of 3, such a condition ends up with a
            // start-up of 4 and nothing per tuple.
            locContext.total.startup += locContext.total.per_tuple;
            locContext.total.per_tuple = 0;
        }
        rinfo->clause_cost = locContext.total;
    }
}

// Adds the cost of one node and then descends into its arguments. It does not return true, since
// that would end the walk and leave the rest uncounted. The context is a void pointer to fit the
// callback type of expression_tree_walker.
bool cost_qual_eval_walker(Node *node, void *ctx)
{
    auto *context = static_cast<cost_qual_eval_context *>(ctx);
    if (node == nullptr)
        return false;

    if (IsA(node, RestrictInfo)) {
        auto *rinfo = (RestrictInfo *) node;
        restrictinfo_cost(rinfo, context->root);
        context->total.startup += rinfo->clause_cost.startup;
        context->total.per_tuple += rinfo->clause_cost.per_tuple;
        // The cached cost already covers the whole clause, so descending as well would count it
        // twice.
        return false;
    }

    if (IsA(node, FuncExpr)) {
        context->total.per_tuple += get_func_cost(((FuncExpr *) node)->funcid) * cpu_operator_cost;
    } else if (IsA(node, OpExpr)) {
        // An operator node may not have its function looked up yet. The look-up must come first,
        // because the cost is attached to the function and not to the operator.
        set_opfuncid((OpExpr *) node);
        context->total.per_tuple += get_func_cost(((OpExpr *) node)->opfuncid) * cpu_operator_cost;
    } else if (IsA(node, DistinctExpr)) {
        set_opfuncid((DistinctExpr *) node);
        context->total.per_tuple += get_func_cost(((DistinctExpr *) node)->opfuncid) * cpu_operator_cost;
    } else if (IsA(node, NullIfExpr)) {
        set_opfuncid((NullIfExpr *) node);
        context->total.per_tuple += get_func_cost(((NullIfExpr *) node)->opfuncid) * cpu_operator_cost;
    } else if (IsA(node, ScalarArrayOpExpr)) {
        /* On average half the elements are compared before the answer is known. */
        auto *saop = (ScalarArrayOpExpr *) node;
        set_sa_opfuncid(saop);
        Node *arraynode = (Node *) lsecond(saop->args);
        context->total.per_tuple +=
            get_func_cost(saop->opfuncid) * cpu_operator_cost * estimate_array_length(arraynode) * 0.5;
    } else if (IsA(node, Aggref) || IsA(node, WindowFunc)) {
        /* Charged by the aggregation or window node, not per evaluation here. */
        return false;
    } else if (IsA(node, CoerceViaIO)) {
        auto *iocoerce = (CoerceViaIO *) node;
        Oid iofunc, typioparam;
        bool typisvarlena;
        // A conversion through text calls two functions: the output function of the source type
        // and the input function of the target type. Both are charged.
        getTypeInputInfo(iocoerce->resulttype, &iofunc, &typioparam);
        context->total.per_tuple += get_func_cost(iofunc) * cpu_operator_cost;
        getTypeOutputInfo(exprType((Node *) iocoerce->arg), &iofunc, &typisvarlena);
        context->total.per_tuple += get_func_cost(iofunc) * cpu_operator_cost;
    } else if (IsA(node, ArrayCoerceExpr)) {
        auto *acoerce = (ArrayCoerceExpr *) node;
        Node *arraynode = (Node *) acoerce->arg;
        // Without an element function the elements need no conversion work, so nothing is added.
        if (OidIsValid(acoerce->elemfuncid))
            context->total.per_tuple +=
                get_func_cost(acoerce->elemfuncid) * cpu_operator_cost * estimate_array_length(arraynode);
    } else if (IsA(node, RowCompareExpr)) {
        auto *rcexpr = (RowCompareExpr *) node;
        const ListItem *lc;
        // All column comparisons are charged, although a row comparison may be decided by the
        // first column.
        foreach (lc, rcexpr->opnos)
            context->total.per_tuple += get_func_cost(get_opcode(lfirst_oid(lc))) * cpu_operator_cost;
    } else if (IsA(node, CurrentOfExpr)) {
        /* Only a TID scan can do WHERE CURRENT OF; every other scan is priced out. */
        context->total.startup += disable_cost;
    } else if (IsA(node, SubLink)) {
        // Sub-selects must have been turned into sub-plans before costs are asked for; meeting one
        // here means that step was skipped.
        elog(ERROR, "cannot handle unplanned sub-select");
    } else if (IsA(node, SubPlan)) {
        auto *subplan = (SubPlan *) node;
        // Takes over what cost_subplan stored. The test expression is included there, so the walk
        // does not go into the node.
        context->total.startup += subplan->startup_cost;
        context->total.per_tuple += subplan->per_call_cost;
        return false;
    } else if (IsA(node, AlternativeSubPlan)) {
        /* The alternatives cost about the same; the first stands for them. */
        auto *asplan = (AlternativeSubPlan *) node;
        // Returning here keeps the walk away from the other alternatives, of which only one will
        // run.
        return cost_qual_eval_walker((Node *) linitial(asplan->subplans), context);
    }

    // The arguments are priced by the same function, so nested calls add up: for f(g(x)) both
    // functions are charged.
    return expression_tree_walker(node, cost_qual_eval_walker, context);
}

} // namespace

// Adds up the cost of a list of conditions. Each one is charged in full, although a false
// condition can spare the evaluation of those behind it, so their order does not affect the
// result. An empty list costs nothing.
void cost_qual_eval(EvalCost *cost, List *quals, PlannerInfo *root)
{
    cost_qual_eval_context context;
    context.root = root;
    context.total = {0, 0};
    const ListItem *l;
    foreach (l, quals)
        cost_qual_eval_walker((Node *) lfirst(l), &context);
    *cost = context.total;
}

// The same for a single expression, which may also be null and then costs nothing.
void cost_qual_eval_node(EvalCost *cost, Node *qual, PlannerInfo *root)
{
    cost_qual_eval_context context;
    context.root = root;
    context.total = {0, 0};
    cost_qual_eval_walker(qual, &context);
    *cost = context.total;
}

// Gives a scan's whole filter cost. It relies on baserestrict_cost having been filled in when the
// relation's size was estimated; a path that is not parameterised takes that figure as it is.
void get_restriction_qual_cost(PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info,
                               EvalCost *qpqual_cost)
{
    if (param_info != nullptr) {
        /* The parameterised path's own clauses on top of the relation's. */
        cost_qual_eval(qpqual_cost, param_info->ppi_clauses, root);
        // cost_qual_eval overwrites its result, so the relation's share has to be added after the
        // call.
        qpqual_cost->startup += baserel->baserestrict_cost.startup;
        qpqual_cost->per_tuple += baserel->baserestrict_cost.per_tuple;
    } else {
        *qpqual_cost = baserel->baserestrict_cost;
    }
}

/* ---- size estimates ---- */

namespace {

/* The width of the relation's output row, caching column widths on the way. */
void set_rel_width(PlannerInfo *root, RelOptInfo *rel)
{
    // Adds up the average widths of the columns that the rest of the plan needs, not of all the
    // table's columns. Sort, hash and materialise costs depend on the result through
    // relation_byte_size. The relation id is invalid for sub-queries, functions and the like,
    // which have no column statistics.
    Oid reloid = planner_rt_fetch(rel->relid, root)->relid;
    int32 tuple_width = 0;
    bool have_wholerow_var = false;

    const ListItem *lc;
    foreach (lc, rel->reltargetlist) {
        Node *node = (Node *) lfirst(lc);
        if (IsA(node, Var) && ((Var *) node)->varno == rel->relid) {
            auto *var = (Var *) node;
            Assert(var->varattno >= rel->min_attr && var->varattno <= rel->max_attr);
            // System columns have negative numbers, so the cache is offset by the lowest attribute
            // number. With min_attr -7, column 2 uses slot 9.
            int ndx = var->varattno - rel->min_attr;
            /* The whole row is counted once the other columns are known. */
            if (var->varattno == 0) {
                have_wholerow_var = true;
                continue;
            }
            // Zero in the cache means not known yet. Slots may have been filled beforehand, as
            // set_subquery_size_estimates does with the widths of the sub-query.
            if (rel->attr_width_cache[ndx] > 0) {
                tuple_width += rel->attr_width_cache[ndx];
                continue;
            }
            // Statistics give the real average width, which for long text columns can be far from
            // what the type suggests.
            if (reloid != InvalidOid && var->varattno > 0) {
                int32 item_width = get_attavgwidth(reloid, var->varattno);
                if (item_width > 0) {
                    rel->attr_width_cache[ndx] = item_width;
                    tuple_width += item_width;
                    continue;
                }
            }
            /* System columns, non-tables and columns without statistics: by type. */
            int32 item_width = get_typavgwidth(var->vartype, var->vartypmod);
            Assert(item_width > 0);
            rel->attr_width_cache[ndx] = item_width;
            tuple_width += item_width;
        } else if (IsA(node, PlaceHolderVar)) {
            // The width of a placeholder was worked out when its entry was made. The last argument
            // says that no new entry may be created here.
            PlaceHolderInfo *phinfo = find_placeholder_info(root, (PlaceHolderVar *) node, false);
            tuple_width += phinfo->ph_width;
        } else {
            int32 item_width = get_typavgwidth(exprType(node), exprTypmod(node));
            Assert(item_width > 0);
            tuple_width += item_width;
        }
    }

    if (have_wholerow_var) {
        /* The stored row header, then the data. */
        int32 wholerow_width = 24;
        if (reloid != InvalidOid) {
            // The pointer is shifted so that the called function can index the cache by attribute
            // number directly.
            wholerow_width += get_relation_data_width(reloid, rel->attr_width_cache - rel->min_attr);
        } else {
            for (int i = 1; i <= rel->max_attr; i++)
                wholerow_width += rel->attr_width_cache[i - rel->min_attr];
        }
        // Attribute 0 stands for the whole row, and its slot is filled last because it depends on
        // the others.
        rel->attr_width_cache[0 - rel->min_attr] = wholerow_width;
        tuple_width += wholerow_width;
    }

    Assert(tuple_width >= 0);
    rel->width = tuple_width;
}

bool is_outer_join_kind(JoinKind jointype)
{
    // Semi joins are left out on purpose: they add no unmatched rows, so their clauses need not be
    // split into matching and filtering ones.
    return jointype == JoinKind::Left || jointype == JoinKind::Full || jointype == JoinKind::Right ||
           jointype == JoinKind::Anti;
}

double calc_joinrel_size_estimate(PlannerInfo *root, double outer_rows, double inner_rows, SpecialJoinInfo *sjinfo,
                                  List *restrictlist)
{
    // Shared by the plain and the parameterised join estimates, so both follow the same rules. The
    // result is rounded and at least 1.
    JoinKind jointype = sjinfo->jointype;
    double jselec;
    double pselec;

    if (is_outer_join_kind(jointype)) {
        /* The join's own clauses decide matches; pushed-down ones filter its result. */
        List *joinquals = NIL;
        List *pushedquals = NIL;
        const ListItem *l;
        foreach (l, restrictlist) {
            auto *rinfo = (RestrictInfo *) lfirst(l);
            Assert(IsA(rinfo, RestrictInfo));
            if (rinfo->is_pushed_down)
                pushedquals = lappend(pushedquals, rinfo);
            else
                joinquals = lappend(joinquals, rinfo);
        }
        jselec = clauselist_selectivity(root, joinquals, 0, jointype, sjinfo);
        pselec = clauselist_selectivity(root, pushedquals, 0, jointype, sjinfo);
        // The two lists were built here for the estimates alone; freeing them releases the cells
        // and leaves the clauses untouched.
        list_free(joinquals);
        list_free(pushedquals);
    } else {
        jselec = clauselist_selectivity(root, restrictlist, 0, jointype, sjinfo);
        pselec = 0.0; /* not used */
    }

    double nrows;
    switch (jointype) {
    case JoinKind::Inner: nrows = outer_rows * inner_rows * jselec; break;
    case JoinKind::Left:
        nrows = outer_rows * inner_rows * jselec;
        // A left join returns each outer row at least once. With 1000 and 500 rows and a
        // selectivity of 0.001, the 500 matches are raised to 1000. The pushed-down clauses come
        // after that: a filter of 0.1 leaves 100, whereas raising afterwards would undo the
        // filter.
        if (nrows < outer_rows)
            nrows = outer_rows;
        nrows *= pselec;
        break;
    case JoinKind::Full:
        nrows = outer_rows * inner_rows * jselec;
        // Both sides are preserved, so the result is at least as large as the larger input before
        // the filter is applied.
        if (nrows < outer_rows)
            nrows = outer_rows;
        if (nrows < inner_rows)
            nrows = inner_rows;
        nrows *= pselec;
        break;
    // For a semi join the selectivity is the fraction of outer rows that have a match, so the
    // inner row count does not enter.
    case JoinKind::Semi: nrows = outer_rows * jselec; break;
    case JoinKind::Anti:
        // The anti join keeps the outer rows without a match: 1000 rows and a match fraction of
        // 0.9 leave about 100, before the pushed-down clauses thin them out.
        nrows = outer_rows * (1.0 - jselec);
        nrows *= pselec;
        break;
    // A right join ends up here as well, so callers have to present it as a left join with its
    // inputs exchanged.
    default:
        elog(ERROR, "unrecognized join type: %d", (int) jointype);
        nrows = 0;
        break;
    }
    return clamp_row_est(nrows);
}

} // namespace

// Derives rows, filter cost and width from rel->tuples, which must be set beforehand. The size
// functions below for sub-queries, functions, value lists and common table expressions set tuples
// and then finish through this one. With 10000 tuples and a selectivity of 0.02 the relation has
// 200 rows.
void set_baserel_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
    Assert(rel->relid > 0);
    double nrows = rel->tuples * clauselist_selectivity(root, rel->baserestrictinfo, 0, JoinKind::Inner, nullptr);
    rel->rows = clamp_row_est(nrows);
    cost_qual_eval(&rel->baserestrict_cost, rel->baserestrictinfo, root);
    set_rel_width(root, rel);
}

// Estimates the rows of a scan that receives values from other relations. rel->rows must already
// be set, since it is the upper limit.
double get_parameterized_baserel_size(PlannerInfo *root, RelOptInfo *rel, List *param_clauses)
{
    /* A new list: the relation's own is not extended. */
    List *allclauses = list_concat(list_copy(param_clauses), list_copy(rel->baserestrictinfo));
    // Passing the relation's own number makes the estimator treat columns of other relations as
    // constants, which is what they are during one run of the scan.
    double nrows =
        rel->tuples * clauselist_selectivity(root, allclauses, (int) rel->relid, JoinKind::Inner, nullptr);
    nrows = clamp_row_est(nrows);
    /* Never more than without the parameters. */
    if (nrows > rel->rows)
        nrows = rel->rows;
    return nrows;
}

// The row count belongs to the join relation and is shared by all its paths, whichever inputs are
// joined first. The width is not set here.
void set_joinrel_size_estimates(PlannerInfo *root, RelOptInfo *rel, RelOptInfo *outer_rel, RelOptInfo *inner_rel,
                                SpecialJoinInfo *sjinfo, List *restrictlist)
{
    rel->rows = calc_joinrel_size_estimate(root, outer_rel->rows, inner_rel->rows, sjinfo, restrictlist);
}

// Takes the row counts of the actual input paths, which may be parameterised themselves, in place
// of those of the relations.
double get_parameterized_joinrel_size(PlannerInfo *root, RelOptInfo *rel, double outer_rows, double inner_rows,
                                      SpecialJoinInfo *sjinfo, List *restrict_clauses)
{
    double nrows = calc_joinrel_size_estimate(root, outer_rows, inner_rows, sjinfo, restrict_clauses);
    // The extra conditions can only remove rows, so an estimate above the unparameterised one is
    // cut back to it.
    if (nrows > rel->rows)
        nrows = rel->rows;
    return nrows;
}

// Copies what is known from the planned sub-query to the relation that stands for it in the outer
// query. Both rel->subplan and rel->subroot must exist by then.
void set_subquery_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
    PlannerInfo *subroot = rel->subroot;
    Assert(rel->relid > 0);
    RangeTblEntry *rte QX_USED_FOR_ASSERTS_ONLY = planner_rt_fetch(rel->relid, root);
    Assert(rte->rtekind == RE_SUBQUERY);

    rel->tuples = rel->subplan->plan_rows;

    /* The sub-query's own column widths, where its output columns are plain columns of its relations. */
    Query *subquery = subroot->parse;
    const ListItem *lc;
    foreach (lc, subquery->targetList) {
        auto *te = (TargetEntry *) lfirst(lc);
        // Junk columns serve the sub-query's own sorting or grouping and are not visible outside.
        if (te->resjunk)
            continue;
        /* An output column beyond the entry's column list has no slot to receive it. */
        if (te->resno < rel->min_attr || te->resno > rel->max_attr)
            continue;
        // Zero leaves the width open, and set_rel_width then goes by the column's type.
        int32 item_width = 0;
        // In a set operation the output columns do not refer to one ordinary relation of the
        // sub-query, so there is no cached width to take over.
        if (subquery->setOperations == nullptr && IsA(te->expr, Var)) {
            auto *var = (Var *) te->expr;
            RelOptInfo *subrel = find_base_rel(subroot, (int) var->varno);
            item_width = subrel->attr_width_cache[var->varattno - subrel->min_attr];
        }
        rel->attr_width_cache[te->resno - rel->min_attr] = item_width;
    }

    // Comes last because the width calculation reads the column widths filled in above, and the
    // row estimate reads rel->tuples.
    set_baserel_size_estimates(root, rel);
}

// A function that returns a set is asked for its expected number of rows; this becomes the tuple
// count before filtering.
void set_function_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
    Assert(rel->relid > 0);
    RangeTblEntry *rte = planner_rt_fetch(rel->relid, root);
    Assert(rte->rtekind == RE_FUNCTION);
    rel->tuples = expression_returns_set_rows(rte->funcexpr);
    set_baserel_size_estimates(root, rel);
}

// The number of rows is known exactly here: one for each list in the VALUES clause.
void set_values_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
    Assert(rel->relid > 0);
    RangeTblEntry *rte = planner_rt_fetch(rel->relid, root);
    Assert(rte->rtekind == RE_VALUES);
    rel->tuples = list_length(rte->values_lists);
    set_baserel_size_estimates(root, rel);
}

// cteplan is the plan of the expression itself, or of the non-recursive term when the relation is
// the recursive reference. A first term of 50 rows gives a work table of 500, the same factor of
// ten that cost_recursive_union uses for the number of rounds.
void set_cte_size_estimates(PlannerInfo *root, RelOptInfo *rel, Plan *cteplan)
{
    Assert(rel->relid > 0);
    RangeTblEntry *rte = planner_rt_fetch(rel->relid, root);
    Assert(rte->rtekind == RE_CTE);
    /* The work table of a recursive query: a guess of ten times the non-recursive term. */
    if (rte->self_reference)
        rel->tuples = 10 * cteplan->plan_rows;
    else
        rel->tuples = cteplan->plan_rows;
    set_baserel_size_estimates(root, rel);
}

void set_foreign_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
    Assert(rel->relid > 0);
    /* The wrapper's size callback may replace the guess. */
    rel->rows = 1000;
    // The filter cost and the width are set here directly. Going through
    // set_baserel_size_estimates would replace the fixed row count with one derived from
    // rel->tuples.
    cost_qual_eval(&rel->baserestrict_cost, rel->baserestrictinfo, root);
    set_rel_width(root, rel);
}
