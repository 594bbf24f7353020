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

#include <cmath>

namespace {

/* The rows of a scan: the parameterised path's estimate, else the relation's. */
double scan_rows(RelOptInfo *baserel, ParamPathInfo *param_info)
{
    return param_info != nullptr ? param_info->ppi_rows : baserel->rows;
}

} // namespace

double clamp_row_est(double nrows)
{
    /* rint follows the current rounding mode: to nearest, ties to even. */
    if (nrows <= 1.0)
        return 1.0;
    return rint(nrows);
}

void cost_seqscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
    path->rows = scan_rows(baserel, param_info);

    double startup_cost = 0;
    if (!enable_seqscan)
        startup_cost += disable_cost;

    double spc_seq_page_cost;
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

double index_pages_fetched(double tuples_fetched, uint32 pages, double index_pages, PlannerInfo *root)
{
    double T = pages > 1 ? (double) pages : 1.0;

    /* The cache is shared by the query's tables in proportion to their sizes. */
    double total_pages = root->total_table_pages + index_pages;
    if (total_pages <= 1.0)
        total_pages = 1.0;
    double b = (double) effective_cache_size * T / total_pages;
    if (b <= 1.0)
        b = 1.0;
    else
        b = ceil(b);

    double pages_fetched;
    if (T <= b) {
        pages_fetched = (2.0 * T * tuples_fetched) / (2.0 * T + tuples_fetched);
        if (pages_fetched >= T)
            pages_fetched = T;
        else
            pages_fetched = ceil(pages_fetched);
    } else {
        double lim = (2.0 * T * b) / (2.0 * T - b);
        if (tuples_fetched <= lim)
            pages_fetched = (2.0 * T * tuples_fetched) / (2.0 * T + tuples_fetched);
        else
            pages_fetched = b + (tuples_fetched - lim) * (T - b) / T;
        pages_fetched = ceil(pages_fetched);
    }
    return pages_fetched;
}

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
        allclauses = list_concat(list_copy(param_info->ppi_clauses), list_copy(baserel->baserestrictinfo));
    } else {
        path->path.rows = baserel->rows;
        allclauses = baserel->baserestrictinfo;
    }

    double startup_cost = 0;
    if (!enable_indexscan)
        startup_cost += disable_cost;

    double indexStartupCost = 0, indexTotalCost = 0, indexSelectivity = 0, indexCorrelation = 0;
    OidFunctionCall7Coll(index->cost_estimator, InvalidOid, PointerGetDatum(root), PointerGetDatum(path),
                         Float8GetDatum(loop_count), PointerGetDatum(&indexStartupCost),
                         PointerGetDatum(&indexTotalCost), PointerGetDatum(&indexSelectivity),
                         PointerGetDatum(&indexCorrelation));
    path->indextotalcost = indexTotalCost;
    path->indexselectivity = indexSelectivity;

    startup_cost += indexStartupCost;
    double run_cost = indexTotalCost - indexStartupCost;

    double tuples_fetched = clamp_row_est(indexSelectivity * baserel->tuples);
    double spc_random_page_cost, spc_seq_page_cost;
    get_tablespace_page_costs(baserel->reltablespace, &spc_random_page_cost, &spc_seq_page_cost);

    double max_IO_cost, min_IO_cost, pages_fetched;
    if (loop_count > 1) {
        pages_fetched = index_pages_fetched(tuples_fetched * loop_count, baserel->pages, (double) index->pages, root);
        if (indexonly)
            pages_fetched = ceil(pages_fetched * (1.0 - baserel->allvisfrac));
        max_IO_cost = (pages_fetched * spc_random_page_cost) / loop_count;

        pages_fetched = ceil(indexSelectivity * (double) baserel->pages);
        pages_fetched = index_pages_fetched(pages_fetched * loop_count, baserel->pages, (double) index->pages, root);
        if (indexonly)
            pages_fetched = ceil(pages_fetched * (1.0 - baserel->allvisfrac));
        min_IO_cost = (pages_fetched * spc_random_page_cost) / loop_count;
    } else {
        pages_fetched = index_pages_fetched(tuples_fetched, baserel->pages, (double) index->pages, root);
        if (indexonly)
            pages_fetched = ceil(pages_fetched * (1.0 - baserel->allvisfrac));
        max_IO_cost = pages_fetched * spc_random_page_cost;

        pages_fetched = ceil(indexSelectivity * (double) baserel->pages);
        if (indexonly)
            pages_fetched = ceil(pages_fetched * (1.0 - baserel->allvisfrac));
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
    run_cost += max_IO_cost + csquared * (min_IO_cost - max_IO_cost);

    /* What the index conditions do not already check is evaluated per fetched row. */
    List *qpquals = NIL;
    const ListItem *lc;
    foreach (lc, allclauses) {
        if (!list_member_ptr(path->indexquals, lfirst(lc)))
            qpquals = lappend(qpquals, lfirst(lc));
    }
    EvalCost qpqual_cost;
    cost_qual_eval(&qpqual_cost, qpquals, root);
    startup_cost += qpqual_cost.startup;
    double cpu_per_tuple = cpu_tuple_cost + qpqual_cost.per_tuple;
    run_cost += cpu_per_tuple * tuples_fetched;

    path->path.startup_cost = startup_cost;
    path->path.total_cost = startup_cost + run_cost;
}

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
    if (loop_count > 1) {
        pages_fetched = index_pages_fetched(tuples_fetched * loop_count, baserel->pages, get_indexpath_pages(bitmapqual),
                                            root);
        pages_fetched /= loop_count;
    } else {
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
    if (pages_fetched >= 2.0)
        cost_per_page = spc_random_page_cost - (spc_random_page_cost - spc_seq_page_cost) * sqrt(pages_fetched / T);
    else
        cost_per_page = spc_random_page_cost;
    double run_cost = pages_fetched * cost_per_page;

    EvalCost qpqual_cost;
    get_restriction_qual_cost(root, baserel, param_info, &qpqual_cost);
    startup_cost += qpqual_cost.startup;
    double cpu_per_tuple = cpu_tuple_cost + qpqual_cost.per_tuple;
    run_cost += cpu_per_tuple * tuples_fetched;

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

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
        if (l != list_head(path->bitmapquals))
            totalCost += 100.0 * cpu_operator_cost;
    }
    path->bitmapselectivity = selec;
    path->path.rows = 0;
    path->path.startup_cost = totalCost;
    path->path.total_cost = totalCost;
}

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

    startup_cost += baserel->baserestrict_cost.startup + tid_qual_cost.per_tuple;
    double cpu_per_tuple = cpu_tuple_cost + baserel->baserestrict_cost.per_tuple - tid_qual_cost.per_tuple;
    run_cost += cpu_per_tuple * ntuples;

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

void cost_subqueryscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
    path->rows = scan_rows(baserel, param_info);

    EvalCost qpqual_cost;
    get_restriction_qual_cost(root, baserel, param_info, &qpqual_cost);

    double startup_cost = baserel->subplan->startup_cost + qpqual_cost.startup;
    double cpu_per_tuple = cpu_tuple_cost + qpqual_cost.per_tuple;
    double run_cost = cpu_per_tuple * baserel->tuples;

    path->startup_cost = startup_cost;
    path->total_cost = baserel->subplan->total_cost + qpqual_cost.startup + run_cost;
}

void cost_functionscan(Path *path, PlannerInfo *root, RelOptInfo *baserel)
{
    path->rows = baserel->rows;

    RangeTblEntry *rte = root->rte_array[baserel->relid];
    /* The function runs to completion before the first row is returned. */
    EvalCost exprcost;
    cost_qual_eval_node(&exprcost, rte->funcexpr, root);
    double startup_cost = exprcost.startup + exprcost.per_tuple;

    startup_cost += baserel->baserestrict_cost.startup;
    double cpu_per_tuple = cpu_tuple_cost + baserel->baserestrict_cost.per_tuple;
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

void cost_recursive_union(Plan *runion, Plan *nrterm, Plan *rterm)
{
    /* The recursive term is counted as run ten times. */
    double startup_cost = nrterm->startup_cost;
    double total_cost = nrterm->total_cost;
    double total_rows = nrterm->plan_rows;

    total_cost += 10 * rterm->total_cost;
    total_rows += 10 * rterm->plan_rows;
    total_cost += cpu_tuple_cost * total_rows;

    runion->startup_cost = startup_cost;
    runion->total_cost = total_cost;
    runion->plan_rows = total_rows;
    runion->plan_width = nrterm->plan_width > rterm->plan_width ? nrterm->plan_width : rterm->plan_width;
}

/* ---- expression costs ---- */

namespace {

struct cost_qual_eval_context {
    PlannerInfo *root;
    EvalCost total;
};

bool cost_qual_eval_walker(Node *node, void *ctx);

/* A RestrictInfo's own cost, computed once and kept in it (startup < 0: not yet). */
void restrictinfo_cost(RestrictInfo *rinfo, PlannerInfo *root)
{
    if (rinfo->clause_cost.startup < 0) {
        cost_qual_eval_context locContext;
        locContext.root = root;
        locContext.total = {0, 0};
        cost_qual_eval_walker(rinfo->orclause != nullptr ? (Node *) rinfo->orclause : (Node *) rinfo->clause,
                              &locContext);
        /* A pseudo-constant condition is evaluated once, before the scan. */
        if (rinfo->pseudoconstant) {
            locContext.total.startup += locContext.total.per_tuple;
            locContext.total.per_tuple = 0;
        }
        rinfo->clause_cost = locContext.total;
    }
}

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
        return false;
    }

    if (IsA(node, FuncExpr)) {
        context->total.per_tuple += get_func_cost(((FuncExpr *) node)->funcid) * cpu_operator_cost;
    } else if (IsA(node, OpExpr)) {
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
        getTypeInputInfo(iocoerce->resulttype, &iofunc, &typioparam);
        context->total.per_tuple += get_func_cost(iofunc) * cpu_operator_cost;
        getTypeOutputInfo(exprType((Node *) iocoerce->arg), &iofunc, &typisvarlena);
        context->total.per_tuple += get_func_cost(iofunc) * cpu_operator_cost;
    } else if (IsA(node, ArrayCoerceExpr)) {
        auto *acoerce = (ArrayCoerceExpr *) node;
        Node *arraynode = (Node *) acoerce->arg;
        if (OidIsValid(acoerce->elemfuncid))
            context->total.per_tuple +=
                get_func_cost(acoerce->elemfuncid) * cpu_operator_cost * estimate_array_length(arraynode);
    } else if (IsA(node, RowCompareExpr)) {
        auto *rcexpr = (RowCompareExpr *) node;
        const ListItem *lc;
        foreach (lc, rcexpr->opnos)
            context->total.per_tuple += get_func_cost(get_opcode(lfirst_oid(lc))) * cpu_operator_cost;
    } else if (IsA(node, CurrentOfExpr)) {
        /* Only a TID scan can do WHERE CURRENT OF; every other scan is priced out. */
        context->total.startup += disable_cost;
    } else if (IsA(node, SubLink)) {
        elog(ERROR, "cannot handle unplanned sub-select");
    } else if (IsA(node, SubPlan)) {
        auto *subplan = (SubPlan *) node;
        context->total.startup += subplan->startup_cost;
        context->total.per_tuple += subplan->per_call_cost;
        return false;
    } else if (IsA(node, AlternativeSubPlan)) {
        /* The alternatives cost about the same; the first stands for them. */
        auto *asplan = (AlternativeSubPlan *) node;
        return cost_qual_eval_walker((Node *) linitial(asplan->subplans), context);
    }

    return expression_tree_walker(node, cost_qual_eval_walker, context);
}

} // namespace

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

void cost_qual_eval_node(EvalCost *cost, Node *qual, PlannerInfo *root)
{
    cost_qual_eval_context context;
    context.root = root;
    context.total = {0, 0};
    cost_qual_eval_walker(qual, &context);
    *cost = context.total;
}

void get_restriction_qual_cost(PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info,
                               EvalCost *qpqual_cost)
{
    if (param_info != nullptr) {
        /* The parameterised path's own clauses on top of the relation's. */
        cost_qual_eval(qpqual_cost, param_info->ppi_clauses, root);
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
    Oid reloid = planner_rt_fetch(rel->relid, root)->relid;
    int32 tuple_width = 0;
    bool have_wholerow_var = false;

    const ListItem *lc;
    foreach (lc, rel->reltargetlist) {
        Node *node = (Node *) lfirst(lc);
        if (IsA(node, Var) && ((Var *) node)->varno == rel->relid) {
            auto *var = (Var *) node;
            Assert(var->varattno >= rel->min_attr && var->varattno <= rel->max_attr);
            int ndx = var->varattno - rel->min_attr;
            /* The whole row is counted once the other columns are known. */
            if (var->varattno == 0) {
                have_wholerow_var = true;
                continue;
            }
            if (rel->attr_width_cache[ndx] > 0) {
                tuple_width += rel->attr_width_cache[ndx];
                continue;
            }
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
            wholerow_width += get_relation_data_width(reloid, rel->attr_width_cache - rel->min_attr);
        } else {
            for (int i = 1; i <= rel->max_attr; i++)
                wholerow_width += rel->attr_width_cache[i - rel->min_attr];
        }
        rel->attr_width_cache[0 - rel->min_attr] = wholerow_width;
        tuple_width += wholerow_width;
    }

    Assert(tuple_width >= 0);
    rel->width = tuple_width;
}

bool is_outer_join_kind(JoinKind jointype)
{
    return jointype == JoinKind::Left || jointype == JoinKind::Full || jointype == JoinKind::Right ||
           jointype == JoinKind::Anti;
}

double calc_joinrel_size_estimate(PlannerInfo *root, double outer_rows, double inner_rows, SpecialJoinInfo *sjinfo,
                                  List *restrictlist)
{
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
        if (nrows < outer_rows)
            nrows = outer_rows;
        nrows *= pselec;
        break;
    case JoinKind::Full:
        nrows = outer_rows * inner_rows * jselec;
        if (nrows < outer_rows)
            nrows = outer_rows;
        if (nrows < inner_rows)
            nrows = inner_rows;
        nrows *= pselec;
        break;
    case JoinKind::Semi: nrows = outer_rows * jselec; break;
    case JoinKind::Anti:
        nrows = outer_rows * (1.0 - jselec);
        nrows *= pselec;
        break;
    default:
        elog(ERROR, "unrecognized join type: %d", (int) jointype);
        nrows = 0;
        break;
    }
    return clamp_row_est(nrows);
}

} // namespace

void set_baserel_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
    Assert(rel->relid > 0);
    double nrows = rel->tuples * clauselist_selectivity(root, rel->baserestrictinfo, 0, JoinKind::Inner, nullptr);
    rel->rows = clamp_row_est(nrows);
    cost_qual_eval(&rel->baserestrict_cost, rel->baserestrictinfo, root);
    set_rel_width(root, rel);
}

double get_parameterized_baserel_size(PlannerInfo *root, RelOptInfo *rel, List *param_clauses)
{
    /* A new list: the relation's own is not extended. */
    List *allclauses = list_concat(list_copy(param_clauses), list_copy(rel->baserestrictinfo));
    double nrows =
        rel->tuples * clauselist_selectivity(root, allclauses, (int) rel->relid, JoinKind::Inner, nullptr);
    nrows = clamp_row_est(nrows);
    /* Never more than without the parameters. */
    if (nrows > rel->rows)
        nrows = rel->rows;
    return nrows;
}

void set_joinrel_size_estimates(PlannerInfo *root, RelOptInfo *rel, RelOptInfo *outer_rel, RelOptInfo *inner_rel,
                                SpecialJoinInfo *sjinfo, List *restrictlist)
{
    rel->rows = calc_joinrel_size_estimate(root, outer_rel->rows, inner_rel->rows, sjinfo, restrictlist);
}

double get_parameterized_joinrel_size(PlannerInfo *root, RelOptInfo *rel, double outer_rows, double inner_rows,
                                      SpecialJoinInfo *sjinfo, List *restrict_clauses)
{
    double nrows = calc_joinrel_size_estimate(root, outer_rows, inner_rows, sjinfo, restrict_clauses);
    if (nrows > rel->rows)
        nrows = rel->rows;
    return nrows;
}

void set_subquery_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
    PlannerInfo *subroot = rel->subroot;
    Assert(rel->relid > 0);
    RangeTblEntry *rte = planner_rt_fetch(rel->relid, root);
    Assert(rte->rtekind == RE_SUBQUERY);

    rel->tuples = rel->subplan->plan_rows;

    /* The sub-query's own column widths, where its output columns are plain columns of its relations. */
    Query *subquery = subroot->parse;
    const ListItem *lc;
    foreach (lc, subquery->targetList) {
        auto *te = (TargetEntry *) lfirst(lc);
        if (te->resjunk)
            continue;
        /* An output column beyond the entry's column list has no slot to receive it. */
        if (te->resno < rel->min_attr || te->resno > rel->max_attr)
            continue;
        int32 item_width = 0;
        if (subquery->setOperations == nullptr && IsA(te->expr, Var)) {
            auto *var = (Var *) te->expr;
            RelOptInfo *subrel = find_base_rel(subroot, (int) var->varno);
            item_width = subrel->attr_width_cache[var->varattno - subrel->min_attr];
        }
        rel->attr_width_cache[te->resno - rel->min_attr] = item_width;
    }

    set_baserel_size_estimates(root, rel);
}

void set_function_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
    Assert(rel->relid > 0);
    RangeTblEntry *rte = planner_rt_fetch(rel->relid, root);
    Assert(rte->rtekind == RE_FUNCTION);
    rel->tuples = expression_returns_set_rows(rte->funcexpr);
    set_baserel_size_estimates(root, rel);
}

void set_values_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
    Assert(rel->relid > 0);
    RangeTblEntry *rte = planner_rt_fetch(rel->relid, root);
    Assert(rte->rtekind == RE_VALUES);
    rel->tuples = list_length(rte->values_lists);
    set_baserel_size_estimates(root, rel);
}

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
    cost_qual_eval(&rel->baserestrict_cost, rel->baserestrictinfo, root);
    set_rel_width(root, rel);
}

/* TODO(standin:cost): the operation cost formulas; until then the input's costs, a sort paying all before its first row. */
void cost_sort(Path *path, PlannerInfo *, List *, double input_cost, double tuples, int, double comparison_cost, int,
               double)
{
    path->rows = tuples;
    path->startup_cost = input_cost + tuples * (2.0 * cpu_operator_cost + comparison_cost);
    path->total_cost = path->startup_cost + cpu_operator_cost * tuples;
}

void cost_material(Path *path, double input_startup_cost, double input_total_cost, double tuples, int)
{
    path->rows = tuples;
    path->startup_cost = input_startup_cost;
    path->total_cost = input_total_cost + 2.0 * cpu_operator_cost * tuples;
}

void cost_agg(Path *path, PlannerInfo *, AggregateStrategy, const AggCostTotals *, int, double numGroups,
              double input_startup_cost, double input_total_cost, double input_tuples)
{
    path->rows = numGroups;
    path->startup_cost = input_startup_cost;
    path->total_cost = input_total_cost + cpu_operator_cost * input_tuples;
}

void cost_windowagg(Path *path, PlannerInfo *, List *, int, int, double input_startup_cost, double input_total_cost,
                    double input_tuples)
{
    path->rows = input_tuples;
    path->startup_cost = input_startup_cost;
    path->total_cost = input_total_cost + cpu_operator_cost * input_tuples;
}

void cost_group(Path *path, PlannerInfo *, int, double numGroups, double input_startup_cost, double input_total_cost,
                double input_tuples)
{
    path->rows = numGroups;
    path->startup_cost = input_startup_cost;
    path->total_cost = input_total_cost + cpu_operator_cost * input_tuples;
}
