/*
 * Set operations (UNION, INTERSECT, EXCEPT, recursive UNION) and append
 * relations: inheritance expansion and the translation of parent columns
 * to a member's.
 */
#include "corvex.h"

#include "optimizer/prep.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/qx_inherits_fn.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/planmain.h"
#include "optimizer/planner.h"
#include "optimizer/tlist.h"
#include "parser/parse_coerce.h"
#include "parser/parsetree.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/errcodes.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/selfuncs.h"

#include <algorithm>
#include <cstring>

/* ---- set operations ---- */

namespace {

// Declared ahead because the union and non-union planners below call it for their inputs, and it
// calls them for nested operations.
Plan *recurse_set_operations(Node *setOp, PlannerInfo *root, double tuple_fraction, List *colTypes,
                             List *colCollations, bool junkOK, int flag, List *refnames_tlist, List **sortClauses,
                             double *pNumGroups);

/*
 * One entry per requested column over the input's entries: a Var of varno
 * (or the input's constant itself with hack_constants), coerced to the
 * column's type and relabelled to its collation; "flag" after them when
 * flag >= 0.
 */
List *generate_setop_tlist(List *colTypes, List *colCollations, int flag, Index varno, bool hack_constants,
                           List *input_tlist, List *refnames_tlist)
{
    // The four lists are walked together and the walk ends with the shortest. Junk entries that
    // follow the input's columns are thus not reached, and the assertion holds each visited entry
    // to its position.
    List *tlist = nullptr;
    int16 resno = 1;
    const ListItem *ctlc = list_head(colTypes);
    const ListItem *cclc = list_head(colCollations);
    const ListItem *itlc = list_head(input_tlist);
    const ListItem *rtlc = list_head(refnames_tlist);
    for (; ctlc != nullptr && cclc != nullptr && itlc != nullptr && rtlc != nullptr;
         ctlc = lnext(ctlc), cclc = lnext(cclc), itlc = lnext(itlc), rtlc = lnext(rtlc)) {
        Oid colType = lfirst_oid(ctlc);
        Oid colColl = lfirst_oid(cclc);
        auto *inputtle = (TargetEntry *) lfirst(itlc);
        auto *reftle = (TargetEntry *) lfirst(rtlc);
        Assert(inputtle->resno == resno && !inputtle->resjunk);

        /* a constant is copied so that it can be coerced here rather than converted at run time */
        Node *expr;
        // Leaves pass hack_constants as true with their own range table index. The Result placed
        // above a nested operation passes false and varno 0, so its entries refer to the output of
        // the plan beneath it.
        if (hack_constants && inputtle->expr != nullptr && IsA(inputtle->expr, Const))
            expr = (Node *) inputtle->expr;
        else
            expr = (Node *) makeVar(varno, inputtle->resno, exprType((Node *) inputtle->expr),
                                    exprTypmod((Node *) inputtle->expr), exprCollation((Node *) inputtle->expr), 0);
        // Coercion must come before the collation test, because the test and the RelabelType look
        // at the expression as coerced.
        if (exprType(expr) != colType)
            expr = coerce_to_common_type(nullptr, expr, colType, "UNION/INTERSECT/EXCEPT");
        if (exprCollation(expr) != colColl) {
            // The relabel changes the collation alone: type and typmod are taken over from the
            // expression, so the value itself is not converted.
            RelabelType *relabel = makeNode(RelabelType);
            relabel->arg = (Expr *) expr;
            relabel->resulttype = exprType(expr);
            relabel->resulttypmod = exprTypmod(expr);
            relabel->resultcollid = colColl;
            relabel->relabelformat = COERCIONFORM_DONTCARE;
            relabel->location = -1;
            expr = (Node *) relabel;
        }
        tlist = lappend(tlist, makeTargetEntry((Expr *) expr, resno++, pstrdup(reftle->resname), false));
    }
    // The flag tells the rows of the two inputs of INTERSECT or EXCEPT apart once they are
    // appended: 0 for the left, 1 for the right. After the loop resno is one past the last column.
    // The entry is junk, so the grouping clauses leave it out.
    if (flag >= 0) {
        Expr *expr = (Expr *) makeConst(INT4OID, -1, InvalidOid, sizeof(int32), Int32GetDatum(flag), false, true);
        tlist = lappend(tlist, makeTargetEntry(expr, resno, pstrdup("flag"), true));
    }
    return tlist;
}

/* The Append's target list: Vars of varno 0, with a column's typmod where every input agrees on it. */
List *generate_append_tlist(List *colTypes, List *colCollations, bool flag, List *input_plans, List *refnames_tlist)
{
    int colindex;
    int ncols = list_length(colTypes);
    // At least one element is allocated, so that a set operation without columns does not ask for
    // an empty array.
    auto *colTypmods = palloc_array<int32>(ncols > 0 ? ncols : 1);
    bool planfirst = true;
    const ListItem *planl;
    // The first plan sets a column's typmod and a later plan that differs resets it to -1. Inputs
    // with typmods 14, 24 and 14 end at -1, since the third is compared with -1 and differs again.
    // An input of another type also forces -1, as its typmod says nothing about the result type.
    foreach (planl, input_plans) {
        auto *subplan = (Plan *) lfirst(planl);
        const ListItem *subtlistl = list_head(subplan->targetlist);
        const ListItem *curColType = list_head(colTypes);
        colindex = 0;
        for (; subtlistl != nullptr; subtlistl = lnext(subtlistl)) {
            auto *subtle = (TargetEntry *) lfirst(subtlistl);
            if (subtle->resjunk)
                continue;
            Assert(curColType != nullptr);
            if (exprType((Node *) subtle->expr) == lfirst_oid(curColType)) {
                int32 subtypmod = exprTypmod((Node *) subtle->expr);
                if (planfirst)
                    colTypmods[colindex] = subtypmod;
                else if (subtypmod != colTypmods[colindex])
                    colTypmods[colindex] = -1;
            } else {
                colTypmods[colindex] = -1;
            }
            curColType = lnext(curColType);
            colindex++;
        }
        // Every input must supply exactly one non-junk entry per result column. Too many trips the
        // assertion inside the loop, too few this one.
        Assert(curColType == nullptr);
        planfirst = false;
    }

    List *tlist = nullptr;
    int16 resno = 1;
    colindex = 0;
    const ListItem *curColType = list_head(colTypes);
    const ListItem *curColCollation = list_head(colCollations);
    const ListItem *ref_tl_item = list_head(refnames_tlist);
    for (; curColType != nullptr && curColCollation != nullptr && ref_tl_item != nullptr;
         curColType = lnext(curColType), curColCollation = lnext(curColCollation), ref_tl_item = lnext(ref_tl_item)) {
        auto *reftle = (TargetEntry *) lfirst(ref_tl_item);
        // The Var's attribute number equals its own position, so column n of the Append is column
        // n of whichever input produced the row.
        Var *expr = makeVar(0, resno, lfirst_oid(curColType), colTypmods[colindex++], lfirst_oid(curColCollation), 0);
        tlist = lappend(tlist, makeTargetEntry((Expr *) expr, resno++, pstrdup(reftle->resname), false));
    }
    // Here the flag is a Var and not a constant, because its value differs between the inputs.
    // With three columns it is attribute 4, the position generate_nonunion_plan passes to
    // make_setop.
    if (flag) {
        Var *expr = makeVar(0, resno, INT4OID, -1, InvalidOid, 0);
        tlist = lappend(tlist, makeTargetEntry((Expr *) expr, resno, pstrdup("flag"), true));
    }
    pfree(colTypmods);
    return tlist;
}

/* A copy of the operation's grouping clauses numbered 1, 2, ... with the non-junk entries of tlist. */
List *generate_setop_grouplist(SetOperationStmt *op, List *targetlist)
{
    // The operation's own clauses keep their zero references, which the assertion below relies on.
    // The target entries, however, are changed in place: each non-junk entry receives its resno as
    // ressortgroupref. For three columns, clauses and entries are paired as 1, 2 and 3, and
    // callers must build their sort or grouping from this same target list.
    auto *grouplist = (List *) copyObject(op->groupClauses);
    const ListItem *lg = list_head(grouplist);
    const ListItem *lt;
    foreach (lt, targetlist) {
        auto *tle = (TargetEntry *) lfirst(lt);
        if (tle->resjunk) {
            Assert(tle->ressortgroupref == 0);
            continue;
        }
        Assert(lg != nullptr);
        auto *sgc = (SortGroupClause *) lfirst(lg);
        lg = lnext(lg);
        Assert(sgc->tleSortGroupRef == 0);
        tle->ressortgroupref = tle->resno;
        sgc->tleSortGroupRef = tle->resno;
    }
    // Clauses and non-junk columns must match one to one. A clause left over would have no column
    // to refer to.
    Assert(lg == nullptr);
    return grouplist;
}

/* Whether hashing beats sorting for the duplicate removal (0A000 when neither can do it). */
bool choose_hashed_setop(PlannerInfo *root, List *groupClauses, Plan *input_plan, double dNumGroups,
                         double dNumOutputRows, double tuple_fraction, const char *construct)
{
    // Feasibility is settled before cost. If only one method works for the column types it is
    // taken at once, even when enable_hashagg is off or the hash table would exceed work_mem.
    bool can_sort = grouping_is_sortable(groupClauses);
    bool can_hash = grouping_is_hashable(groupClauses);
    if (can_hash && can_sort) {
        /* decided below */
    } else if (can_hash) {
        return true;
    } else if (can_sort) {
        return false;
    } else {
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("could not implement %s", construct),
                        errdetail("Some of the datatypes only support hashing, while others only support sorting.")));
    }

    if (!enable_hashagg)
        return false;

    /* the hash table must fit in work_mem: an entry is the row plus its 16-byte minimal-tuple header */
    double hashentrysize = MAXALIGN(input_plan->plan_width) + 16;
    // work_mem is in kilobytes. With 8-byte alignment a width of 20 rounds up to 24, and the
    // header makes it 40 bytes. At a work_mem of 4096, or 4194304 bytes, 100000 groups need
    // 4000000 bytes and fit, while 110000 need 4400000 and force sorting.
    if (hashentrysize * dNumGroups > (double) work_mem * 1024.0)
        return false;

    int numGroupCols = list_length(groupClauses);
    // These paths exist only to carry cost figures for the comparison. They are cleared first
    // because the cost functions fill in just part of them, and they are not added to a relation.
    Path hashed_p;
    Path sorted_p;
    memset(&hashed_p, 0, sizeof(hashed_p));
    memset(&sorted_p, 0, sizeof(sorted_p));
    cost_agg(&hashed_p, root, AggregateStrategy::Hashed, nullptr, numGroupCols, dNumGroups,
             input_plan->startup_cost, input_plan->total_cost, input_plan->plan_rows);

    /* the input is unordered: sorting it is always needed */
    sorted_p.startup_cost = input_plan->startup_cost;
    sorted_p.total_cost = input_plan->total_cost;
    cost_sort(&sorted_p, root, nullptr, sorted_p.total_cost, input_plan->plan_rows, input_plan->plan_width, 0.0,
              work_mem, -1.0);
    // The grouping cost is laid on top of the sort cost left in sorted_p, so cost_sort has to run
    // first.
    cost_group(&sorted_p, root, numGroupCols, dNumGroups, sorted_p.startup_cost, sorted_p.total_cost,
               input_plan->plan_rows);

    // A value of 1 or more is a number of rows, which the comparison needs as a fraction: 10 rows
    // wanted out of 1000 become 0.01. A tie goes to sorting, since only a result below zero
    // chooses the hash.
    if (tuple_fraction >= 1.0)
        tuple_fraction /= dNumOutputRows;
    return compare_fractional_path_costs(&hashed_p, &sorted_p, tuple_fraction) < 0;
}

/* The union's children, with compatible nested unions flattened into the same list. */
List *recurse_union_children(Node *setOp, PlannerInfo *root, double tuple_fraction, SetOperationStmt *top_union,
                             List *refnames_tlist)
{
    if (IsA(setOp, SetOperationStmt)) {
        auto *op = (SetOperationStmt *) setOp;
        // A nested union may be merged if it has the same ALL setting or is itself UNION ALL. In
        // (A UNION ALL B) UNION C the outer step removes the duplicates anyway, giving one list A,
        // B, C. In (A UNION B) UNION ALL C the inner removal would be lost, so that union is
        // planned as a single child. The column types must agree too, as merged children are
        // coerced straight to the top union's types.
        if (op->op == top_union->op && (op->all == top_union->all || op->all) &&
            equal(op->colTypes, top_union->colTypes)) {
            return list_concat(recurse_union_children(op->larg, root, tuple_fraction, top_union, refnames_tlist),
                               recurse_union_children(op->rarg, root, tuple_fraction, top_union, refnames_tlist));
        }
    }
    // The child's sort order is received and dropped, because appending the inputs one after
    // another does not preserve it.
    List *child_sortclauses;
    return list_make1(recurse_set_operations(setOp, root, tuple_fraction, top_union->colTypes,
                                             top_union->colCollations, false, -1, refnames_tlist,
                                             &child_sortclauses, nullptr));
}

/* Duplicate removal over the union's Append: a hashed Agg, or Sort + Unique. */
Plan *make_union_unique(SetOperationStmt *op, Plan *plan, PlannerInfo *root, double tuple_fraction,
                        List **sortClauses)
{
    // This also marks the Append's target entries, so it must run before extract_grouping_cols or
    // the sort looks up the columns by reference.
    List *groupList = generate_setop_grouplist(op, plan->targetlist);
    if (groupList == nullptr) {
        *sortClauses = nullptr;
        return plan;
    }
    /* every row may be distinct */
    double dNumGroups = plan->plan_rows;
    // The integer count goes to the executor node, while the unrounded double stays in use for the
    // cost decision and the row estimate.
    int64 numGroups = clamp_group_count(dNumGroups);

    // Only the sorted variant reports an order through sortClauses. Hashing returns rows in no
    // particular order, so null is reported and the caller cannot skip a sort it needs.
    if (choose_hashed_setop(root, groupList, plan, dNumGroups, dNumGroups, tuple_fraction, "UNION")) {
        plan = (Plan *) make_agg(root, plan->targetlist, nullptr, AggregateStrategy::Hashed, nullptr,
                                 list_length(groupList), extract_grouping_cols(groupList, plan->targetlist),
                                 extract_grouping_ops(groupList), numGroups, plan);
        *sortClauses = nullptr;
    } else {
        plan = (Plan *) make_sort_from_sortclauses(root, groupList, plan);
        plan = (Plan *) make_unique(plan, groupList);
        // The estimate is set again after make_unique so that both variants promise the same
        // number of rows, namely the Append's.
        plan->plan_rows = dNumGroups;
        *sortClauses = groupList;
    }
    return plan;
}

Plan *generate_union_plan(SetOperationStmt *op, PlannerInfo *root, double tuple_fraction, List *refnames_tlist,
                          List **sortClauses, double *pNumGroups)
{
    /* duplicate removal reads every row */
    if (!op->all)
        tuple_fraction = 0.0;
    // Both sides are collected with this operation as top_union, so a chain such as A UNION B
    // UNION C becomes one Append of three inputs with a single duplicate removal above it.
    List *planlist = list_concat(recurse_union_children(op->larg, root, tuple_fraction, op, refnames_tlist),
                                 recurse_union_children(op->rarg, root, tuple_fraction, op, refnames_tlist));
    // The tlist is built after the children because the typmods come from their finished target
    // lists.
    List *tlist = generate_append_tlist(op->colTypes, op->colCollations, false, planlist, refnames_tlist);
    Plan *plan = (Plan *) make_append(planlist, tlist);
    if (op->all)
        *sortClauses = nullptr;
    else
        plan = make_union_unique(op, plan, root, tuple_fraction, sortClauses);
    // The plan's row estimate serves as the group count. For a plain UNION the rows are already
    // distinct; for UNION ALL it is an upper bound.
    if (pNumGroups != nullptr)
        *pNumGroups = plan->plan_rows;
    return plan;
}

// Appends both inputs with a flag column, brings equal rows together by hashing or sorting, and
// lets a SetOp node decide from the flags what to emit. Both inputs are planned with fraction 0.0,
// that is for all their rows, since matches may come at the very end.
Plan *generate_nonunion_plan(SetOperationStmt *op, PlannerInfo *root, double tuple_fraction, List *refnames_tlist,
                             List **sortClauses, double *pNumGroups)
{
    double dLeftGroups;
    double dRightGroups;
    List *child_sortclauses;
    Plan *lplan = recurse_set_operations(op->larg, root, 0.0, op->colTypes, op->colCollations, false, 0,
                                         refnames_tlist, &child_sortclauses, &dLeftGroups);
    Plan *rplan = recurse_set_operations(op->rarg, root, 0.0, op->colTypes, op->colCollations, false, 1,
                                         refnames_tlist, &child_sortclauses, &dRightGroups);

    /* for INTERSECT the smaller input goes first: the hash table is built from it */
    List *planlist;
    int firstFlag;
    // EXCEPT keeps the left input first whatever its size, because only left rows can be in the
    // result. For INTERSECT with 1000 groups on the left and 50 on the right, the right input goes
    // first and firstFlag is 1. The flag values stay tied to the sides and do not follow the new
    // order.
    if (op->op == SO_EXCEPT || dLeftGroups <= dRightGroups) {
        planlist = list_make2(lplan, rplan);
        firstFlag = 0;
    } else {
        planlist = list_make2(rplan, lplan);
        firstFlag = 1;
    }

    List *tlist = generate_append_tlist(op->colTypes, op->colCollations, true, planlist, refnames_tlist);
    Plan *plan = (Plan *) make_append(planlist, tlist);

    List *groupList = generate_setop_grouplist(op, plan->targetlist);
    if (groupList == nullptr) {
        *sortClauses = nullptr;
        return plan;
    }

    double dNumGroups;
    double dNumOutputRows;
    // EXCEPT can return no more than its left input, INTERSECT no more than the smaller one. With
    // 1000 rows in 200 groups on the left and 500 rows in 300 groups on the right, INTERSECT is
    // estimated at 200 rows and INTERSECT ALL at 500. These are upper estimates, as the overlap is
    // not known.
    if (op->op == SO_EXCEPT) {
        dNumGroups = dLeftGroups;
        dNumOutputRows = op->all ? lplan->plan_rows : dNumGroups;
    } else {
        dNumGroups = std::min(dLeftGroups, dRightGroups);
        dNumOutputRows = op->all ? std::min(lplan->plan_rows, rplan->plan_rows) : dNumGroups;
    }
    int64 numGroups = clamp_group_count(dNumGroups);

    bool use_hash = choose_hashed_setop(root, groupList, plan, dNumGroups, dNumOutputRows, tuple_fraction,
                                        op->op == SO_INTERSECT ? "INTERSECT" : "EXCEPT");
    // The sort key omits the flag, so equal rows of both inputs become neighbours whichever side
    // they came from.
    if (!use_hash)
        plan = (Plan *) make_sort_from_sortclauses(root, groupList, plan);

    SetOpCommand cmd;
    switch (op->op) {
    case SO_INTERSECT:
        cmd = op->all ? SetOpCommand::IntersectAll : SetOpCommand::Intersect;
        break;
    case SO_EXCEPT:
        cmd = op->all ? SetOpCommand::ExceptAll : SetOpCommand::Except;
        break;
    default:
        elog(ERROR, "unrecognized set op: %d", (int) op->op);
        cmd = SetOpCommand::Intersect; /* keep compiler quiet */
        break;
    }
    // The flag column follows the visible columns: with three of them it is number 4. firstFlag
    // matters only for hashing, where the inputs arrive one after the other; sorting mixes them,
    // so -1 is passed.
    plan = (Plan *) make_setop(cmd, use_hash ? SetOpMethod::Hashed : SetOpMethod::Sorted, plan, groupList,
                               (int16) (list_length(op->colTypes) + 1), use_hash ? firstFlag : -1, numGroups,
                               dNumOutputRows);
    *sortClauses = use_hash ? nullptr : groupList;
    // The caller gets the number of distinct groups, not of output rows. With ALL the two differ,
    // and an enclosing INTERSECT or EXCEPT sizes its hash table by groups.
    if (pNumGroups != nullptr)
        *pNumGroups = dNumGroups;
    return plan;
}

// Plans one node of the operation tree. A leaf becomes a subquery scan whose target list already
// has the requested types, collations and flag; a nested operation gets a Result above it if its
// output does not fit. pNumGroups may be null when the caller has no use for the count, whereas
// sortClauses is always written.
Plan *recurse_set_operations(Node *setOp, PlannerInfo *root, double tuple_fraction, List *colTypes,
                             List *colCollations, bool junkOK, int flag, List *refnames_tlist, List **sortClauses,
                             double *pNumGroups)
{
    if (IsA(setOp, RangeTblRef)) {
        auto *rtr = (RangeTblRef *) setOp;
        RangeTblEntry *rte = planner_rt_fetch(rtr->rtindex, root);
        Query *subquery = rte->subquery;
        Assert(subquery != nullptr);
        // Requires the relation arrays of this level, which plan_set_operations sets up before
        // descending.
        RelOptInfo *rel = build_simple_rel(root, rtr->rtindex, RelOptInfoKind::BaseRel);

        PlannerInfo *subroot;
        Plan *subplan = subquery_planner(root->glob, subquery, root, false, tuple_fraction, &subroot);
        /* reference fixing finds the leaf's plan and state here */
        rel->subplan = subplan;
        rel->subroot = subroot;

        // A subquery that groups, aggregates or uses DISTINCT is taken to return distinct rows, so
        // its row count is used as is. Otherwise the number of distinct values is estimated over
        // the non-junk output columns, with the subquery's own root, since the expressions refer
        // to its range table.
        if (pNumGroups != nullptr) {
            if (subquery->groupClause != nullptr || subquery->distinctClause != nullptr ||
                subroot->hasHavingQual || subquery->hasAggs)
                *pNumGroups = subplan->plan_rows;
            else
                *pNumGroups =
                    estimate_num_groups(subroot, get_tlist_exprs(subquery->targetList, false), subplan->plan_rows);
        }

        Plan *plan = (Plan *) make_subqueryscan(generate_setop_tlist(colTypes, colCollations, flag, rtr->rtindex,
                                                                     true, subplan->targetlist, refnames_tlist),
                                                nullptr, rtr->rtindex, subplan);
        *sortClauses = nullptr;
        return plan;
    }
    if (IsA(setOp, SetOperationStmt)) {
        auto *op = (SetOperationStmt *) setOp;
        Plan *plan;
        // The requested types are not passed down: the nested operation works in its own colTypes,
        // and the projection below converts the result.
        if (op->op == SO_UNION)
            plan = generate_union_plan(op, root, tuple_fraction, refnames_tlist, sortClauses, pNumGroups);
        else
            plan = generate_nonunion_plan(op, root, tuple_fraction, refnames_tlist, sortClauses, pNumGroups);

        /* a flag column, or a type or collation other than asked for, needs a projection */
        if (flag >= 0 || !tlist_same_datatypes(plan->targetlist, colTypes, junkOK) ||
            !tlist_same_collations(plan->targetlist, colCollations, junkOK)) {
            plan = (Plan *) make_result(root,
                                        generate_setop_tlist(colTypes, colCollations, flag, 0, false,
                                                             plan->targetlist, refnames_tlist),
                                        nullptr, plan);
        }
        return plan;
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(setOp));
    return nullptr;
}

Plan *generate_recursion_plan(SetOperationStmt *setOp, PlannerInfo *root, double tuple_fraction,
                              List *refnames_tlist, List **sortClauses)
{
    if (setOp->op != SO_UNION)
        elog(ERROR, "only UNION queries can be recursive");
    Assert(root->wt_param_id >= 0);

    // The left term must be planned first, as its plan has to be in nonrecursive_plan while the
    // right term is planned. The field is cleared right after, so that it is set for that one call
    // only. Order reported by either term is discarded, and null is returned at the end.
    Plan *lplan = recurse_set_operations(setOp->larg, root, tuple_fraction, setOp->colTypes,
                                         setOp->colCollations, false, -1, refnames_tlist, sortClauses, nullptr);
    /* the work-table scan of the recursive term sizes itself from the non-recursive term */
    root->nonrecursive_plan = lplan;
    Plan *rplan = recurse_set_operations(setOp->rarg, root, tuple_fraction, setOp->colTypes,
                                         setOp->colCollations, false, -1, refnames_tlist, sortClauses, nullptr);
    root->nonrecursive_plan = nullptr;

    List *tlist = generate_append_tlist(setOp->colTypes, setOp->colCollations, false, list_make2(lplan, rplan),
                                        refnames_tlist);
    List *groupList;
    int64 numGroups;
    if (setOp->all) {
        groupList = nullptr;
        numGroups = 0;
    } else {
        // The grouping list is built from the tlist before the node is made, so the tlist handed
        // to make_recursive_union already carries the references.
        groupList = generate_setop_grouplist(setOp, tlist);
        /* the executor only knows how to hash the rows seen so far */
        if (!grouping_is_hashable(groupList))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("could not implement recursive UNION"),
                            errdetail("All column datatypes must be hashable.")));
        /* a guess: the recursive term runs ten times */
        numGroups = clamp_group_count(lplan->plan_rows + rplan->plan_rows * 10);
    }
    Plan *plan = (Plan *) make_recursive_union(tlist, lplan, rplan, root->wt_param_id, groupList, numGroups);
    *sortClauses = nullptr;
    return plan;
}

} // namespace

Plan *plan_set_operations(PlannerInfo *root, double tuple_fraction, List **sortClauses)
{
    Query *parse = root->parse;
    auto *topop = (SetOperationStmt *) parse->setOperations;
    Assert(topop != nullptr && IsA(topop, SetOperationStmt));
    // At this level rows come from the operation tree alone. A FROM list, WHERE, grouping,
    // DISTINCT or window clause would have no place in the plans built here.
    Assert(parse->jointree->fromlist == nullptr && parse->jointree->quals == nullptr);
    Assert(parse->groupClause == nullptr && parse->havingQual == nullptr && parse->windowClause == nullptr &&
           parse->distinctClause == nullptr);

    /* the leaves are planned as base relations of this level */
    setup_simple_rel_arrays(root);

    /* the leftmost leaf names the output columns */
    Node *node = topop->larg;
    // In (A UNION B) EXCEPT C the descent goes from the union to A, whose target list supplies the
    // column names. That list is only used for names; types and collations come from the
    // operation.
    while (node != nullptr && IsA(node, SetOperationStmt))
        node = ((SetOperationStmt *) node)->larg;
    Assert(node != nullptr && IsA(node, RangeTblRef));
    RangeTblEntry *leftmostRTE = planner_rt_fetch(((RangeTblRef *) node)->rtindex, root);
    List *leftmostQuery_tlist = leftmostRTE->subquery->targetList;

    // A recursive query does not go through recurse_set_operations at the top: its UNION must
    // become a recursive union node, not an Append.
    if (root->hasRecursion)
        return generate_recursion_plan(topop, root, tuple_fraction, leftmostQuery_tlist, sortClauses);
    // This is the one call that passes junkOK as true. The inputs of nested operations must have
    // no junk, since their columns are matched by position.
    return recurse_set_operations((Node *) topop, root, tuple_fraction, topop->colTypes, topop->colCollations, true,
                                  -1, leftmostQuery_tlist, sortClauses, nullptr);
}

/* ---- inheritance expansion ---- */

namespace {

/* The Vars of index newvarno that stand for each parent column in child (null for a dropped column). */
void make_inh_translation_list(Relation oldrelation, Relation newrelation, Index newvarno, List **translated_vars)
{
    List *vars = nullptr;
    tupleDesc *old_tupdesc = RelationGetDescr(oldrelation);
    tupleDesc *new_tupdesc = RelationGetDescr(newrelation);
    int oldnatts = old_tupdesc->natts;
    int newnatts = new_tupdesc->natts;

    for (int old_attno = 0; old_attno < oldnatts; old_attno++) {
        Form_qx_attribute att = old_tupdesc->attrs[old_attno];
        // The null keeps the list aligned with the parent's numbering: entry n always belongs to
        // parent column n, and later lookups use varattno - 1 as the index.
        if (att->attisdropped) {
            vars = lappend(vars, nullptr);
            continue;
        }
        const char *attname = NameStr(att->attname);
        Oid atttypid = att->atttypid;
        int32 atttypmod = att->atttypmod;
        Oid attcollation = att->attcollation;

        // The parent is also a member of its own expansion. Its columns map to themselves under
        // the new index, and no search by name is needed.
        if (oldrelation == newrelation) {
            vars = lappend(vars, makeVar(newvarno, (int16) (old_attno + 1), atttypid, atttypmod, attcollation, 0));
            continue;
        }

        /* the same position first: the usual case of a child made by inheritance */
        auto matches = [&](int attno) {
            // A column counts only if it is inherited. One that the child merely defines itself
            // under the same name is not accepted as the parent's.
            Form_qx_attribute natt = new_tupdesc->attrs[attno];
            return !natt->attisdropped && natt->attinhcount != 0 && strcmp(attname, NameStr(natt->attname)) == 0;
        };
        int new_attno = -1;
        if (old_attno < newnatts && matches(old_attno)) {
            new_attno = old_attno;
        } else {
            // Positions differ when, say, the parent is (a, b) and the child (a, x, b). Column b
            // is looked for at index 1, finds x, and the scan then finds it at index 2, giving a
            // Var with attribute number 3.
            for (int n = 0; n < newnatts; n++) {
                if (matches(n)) {
                    new_attno = n;
                    break;
                }
            }
        }
        if (new_attno < 0)
            elog(ERROR, "could not find inherited attribute \"%s\" of relation \"%s\"", attname,
                 RelationGetRelationName(newrelation));
        Form_qx_attribute natt = new_tupdesc->attrs[new_attno];
        // A Var is built with the parent's type, typmod and collation, so these must equal the
        // child's. A difference is an error because no conversion is inserted here.
        if (atttypid != natt->atttypid || atttypmod != natt->atttypmod)
            elog(ERROR, "attribute \"%s\" of relation \"%s\" does not match parent's type", attname,
                 RelationGetRelationName(newrelation));
        if (attcollation != natt->attcollation)
            elog(ERROR, "attribute \"%s\" of relation \"%s\" does not match parent's collation", attname,
                 RelationGetRelationName(newrelation));
        vars = lappend(vars, makeVar(newvarno, (int16) (new_attno + 1), atttypid, atttypmod, attcollation, 0));
    }
    *translated_vars = vars;
}

/* The child's column set (members offset by 8) for the parent's set. */
Bitmapset *translate_col_privs(const Bitmapset *parent_privs, List *translated_vars)
{
    constexpr int offset = 8; /* system columns -7 .. -1 are members 1 .. 7, the whole row 8 */
    Bitmapset *child_privs = nullptr;
    // System columns have the same numbers in parent and child, so their members are copied
    // unchanged.
    for (int attno = 1; attno < offset; attno++) {
        if (bms_is_member(attno, parent_privs))
            child_privs = bms_add_member(child_privs, attno);
    }
    // Whole-row access to the parent becomes access to each inherited column of the child. Member
    // 8 is not set for the child, as that would also cover columns the parent does not have.
    bool whole_row = bms_is_member(offset, parent_privs);
    int attno = offset;
    const ListItem *lc;
    foreach (lc, translated_vars) {
        auto *var = (Var *) lfirst(lc);
        // The counter advances before the null test, so dropped columns still use up their number.
        // Parent column 2 is member 10; if the child holds it as column 3, member 11 is set.
        attno++;
        if (var == nullptr)
            continue;
        if (whole_row || bms_is_member(attno, parent_privs))
            child_privs = bms_add_member(child_privs, var->varattno + offset);
    }
    return child_privs;
}

} // namespace

// The count is taken before the loop because each expansion appends to the same list. Stepping to
// the next cell happens after the call and the index bounds the loop, so the new entries are not
// visited.
void expand_inherited_tables(PlannerInfo *root)
{
    /* entries appended meanwhile are members and never expanded again */
    int nrtes = list_length(root->parse->rtable);
    ListItem *rl = list_head(root->parse->rtable);
    for (Index rti = 1; rti <= (Index) nrtes; rti++) {
        auto *rte = (RangeTblEntry *) lfirst(rl);
        expand_inherited_rtentry(root, rte, rti);
        rl = lnext(rl);
    }
}

// Turns one parent entry into an append relation: each member, the parent itself included, gets
// its own range table entry, an AppendRelInfo and, if the parent is marked, a row mark. The
// original entry keeps inh set and stands for the whole set. If fewer than two members remain, inh
// is cleared and the entry is an ordinary table again.
void expand_inherited_rtentry(PlannerInfo *root, RangeTblEntry *rte, Index rti)
{
    Query *parse = root->parse;
    if (!rte->inh)
        return;
    /* a flattened UNION ALL is already an append relation */
    if (rte->rtekind != RE_RELATION) {
        Assert(rte->rtekind == RE_SUBQUERY);
        return;
    }
    Oid parentOID = rte->relid;
    if (!has_subclass(parentOID)) {
        rte->inh = false;
        return;
    }

    LockMode lockmode;
    PlanRowMark *oldrc = nullptr;
    // The lock must suit what the statement does to the members: write them, lock their rows, or
    // just read them. It is chosen before the search because find_all_inheritors takes it on the
    // children as it finds them.
    if (parse->resultRelation > 0 && rti == (Index) parse->resultRelation) {
        lockmode = RowExclusiveLock;
    } else {
        oldrc = get_plan_rowmark(root->rowMarks, rti);
        if (oldrc != nullptr && (oldrc->markType == RowMarkKind::Exclusive || oldrc->markType == RowMarkKind::Share))
            lockmode = RowShareLock;
        else
            lockmode = AccessShareLock;
    }
    // The branch for the result relation above does not look for a mark, so it is done here.
    if (oldrc == nullptr)
        oldrc = get_plan_rowmark(root->rowMarks, rti);

    List *inhOIDs = find_all_inheritors(parentOID, lockmode, nullptr);
    if (list_length(inhOIDs) < 2) {
        /* the children were dropped since the flag was set */
        rte->inh = false;
        return;
    }
    // preprocess_targetlist reads this flag to add the tableoid entry, so the expansion has to run
    // before it for the flag to have an effect.
    if (oldrc != nullptr)
        oldrc->isParent = true;

    // NoLock is enough here and for the children below, since the locks are already held.
    Relation oldrelation = heap_open(parentOID, NoLock);
    List *appinfos = nullptr;
    const ListItem *l;
    foreach (l, inhOIDs) {
        Oid childOID = lfirst_oid(l);
        Relation newrelation = childOID != parentOID ? heap_open(childOID, NoLock) : oldrelation;

        /* another session's temporary table cannot be read here */
        if (childOID != parentOID && newrelation->rd_rel->relpersistence == 't' && newrelation->rd_backend != MyBackendId) {
            // Closing with lockmode also gives the lock back, as this table takes no part in the
            // query. Members that are used are closed with NoLock further down and stay locked
            // until the transaction ends.
            heap_close(newrelation, lockmode);
            continue;
        }

        // The copy brings along alias, column names and the other settings of the parent's entry.
        // Clearing inh makes the copy stand for that one table without its children, which is what
        // the parent needs when it appears as its own member.
        auto *childrte = (RangeTblEntry *) copyObject(rte);
        childrte->relid = childOID;
        childrte->inh = false;
        childrte->requiredPerms = 0; /* checked on the parent */
        parse->rtable = lappend(parse->rtable, childrte);
        // The entry was just appended, so the list length is its index: with three entries before,
        // the first member becomes 4.
        Index childRTindex = list_length(parse->rtable);

        AppendRelInfo *appinfo = makeNode(AppendRelInfo);
        appinfo->parent_relid = rti;
        appinfo->child_relid = childRTindex;
        appinfo->parent_reltype = oldrelation->rd_att->tdtypeid;
        appinfo->child_reltype = newrelation->rd_att->tdtypeid;
        make_inh_translation_list(oldrelation, newrelation, childRTindex, &appinfo->translated_vars);
        appinfo->parent_reloid = parentOID;
        appinfos = lappend(appinfos, appinfo);

        // The parent's own member keeps the copied column sets, because its column numbers are the
        // same.
        if (childOID != parentOID) {
            childrte->selectedCols = translate_col_privs(rte->selectedCols, appinfo->translated_vars);
            childrte->modifiedCols = translate_col_privs(rte->modifiedCols, appinfo->translated_vars);
        }

        if (oldrc != nullptr) {
            PlanRowMark *newrc = makeNode(PlanRowMark);
            // rti and prti differ for members, and preprocess_targetlist skips such marks. All
            // members share the parent's rowmarkId and so the junk names built from it, for
            // example "ctid1".
            newrc->rti = childRTindex;
            newrc->prti = rti;
            newrc->rowmarkId = oldrc->rowmarkId;
            newrc->markType = oldrc->markType;
            newrc->noWait = oldrc->noWait;
            newrc->isParent = false;
            root->rowMarks = lappend(root->rowMarks, newrc);
        }

        if (childOID != parentOID)
            heap_close(newrelation, NoLock);
    }
    heap_close(oldrelation, NoLock);

    if (list_length(appinfos) < 2) {
        /* every child was skipped: the parent's own extra entry stays unreferenced */
        rte->inh = false;
        return;
    }
    // Registered only after all members are known, so an expansion that is given up leaves nothing
    // in append_rel_list.
    root->append_rel_list = list_concat(root->append_rel_list, appinfos);
}

/* ---- translation of parent columns to a member's ---- */

namespace {

// Carried unchanged through the recursion. root is needed to look up the parent's column names
// when a row is built; appinfo holds the mapping itself.
struct adjust_appendrel_attrs_context {
    PlannerInfo *root;
    AppendRelInfo *appinfo;
};

Node *adjust_appendrel_attrs_mutator(Node *node, adjust_appendrel_attrs_context *context);

// Adapts the typed mutator to the untyped context pointer that the tree walkers pass. Both
// functions call each other through it, hence the declaration above.
Node *adjust_appendrel_attrs_mutator_cb(Node *node, void *context)
{
    return adjust_appendrel_attrs_mutator(node, static_cast<adjust_appendrel_attrs_context *>(context));
}

const char *parent_relname(AppendRelInfo *appinfo)
{
    // An append relation made from UNION ALL has no parent table to name, so error messages show
    // "?" instead.
    return OidIsValid(appinfo->parent_reloid) ? get_rel_name(appinfo->parent_reloid) : "?";
}

// Returns a changed copy and leaves the input tree as it was, which lets the same parent
// expression be translated once for each member. Nodes that hold a range table index directly are
// handled one by one; the rest is left to expression_tree_mutator.
Node *adjust_appendrel_attrs_mutator(Node *node, adjust_appendrel_attrs_context *context)
{
    AppendRelInfo *appinfo = context->appinfo;
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        auto *var = (Var *) copyObject(node);
        // A Var with varlevelsup above zero belongs to an outer query, where the same varno means
        // another relation, so it stays as it is.
        if (var->varlevelsup != 0 || var->varno != appinfo->parent_relid)
            return (Node *) var;
        var->varno = appinfo->child_relid;
        var->varnoold = appinfo->child_relid;
        // A user column is replaced by its translated expression, which need not be a Var for a
        // UNION ALL member. If parent column 2 is child column 3, a Var (parent, 2) becomes
        // (child, 3). A number beyond the list leaves newnode null and raises the error.
        if (var->varattno > 0) {
            Node *newnode = nullptr;
            if (var->varattno <= list_length(appinfo->translated_vars))
                newnode = (Node *) copyObject(list_nth(appinfo->translated_vars, var->varattno - 1));
            if (newnode == nullptr)
                elog(ERROR, "attribute %d of relation \"%s\" does not exist", var->varattno,
                     parent_relname(appinfo));
            return newnode;
        }
        // A whole-row reference must keep the parent's row type, because the surrounding
        // expression expects it. If both row types are the same, the renumbered Var is enough.
        if (var->varattno == 0) {
            if (!OidIsValid(appinfo->child_reltype)) {
                /* a UNION ALL member has no row type: build the row of its columns */
                RangeTblEntry *rte = rt_fetch(appinfo->parent_relid, context->root->parse->rtable);
                RowExpr *rowexpr = makeNode(RowExpr);
                rowexpr->args = (List *) copyObject(appinfo->translated_vars);
                rowexpr->row_typeid = var->vartype;
                rowexpr->row_format = COERCIONFORM_IMPLICIT_CAST;
                rowexpr->colnames = (List *) copyObject(rte->eref->colnames);
                rowexpr->location = -1;
                return (Node *) rowexpr;
            }
            // The inner Var now yields the child's row type, and the conversion node turns it into
            // the parent's.
            if (appinfo->parent_reltype != appinfo->child_reltype) {
                ConvertRowtypeExpr *r = makeNode(ConvertRowtypeExpr);
                var->vartype = appinfo->child_reltype;
                r->arg = (Expr *) var;
                r->resulttype = appinfo->parent_reltype;
                r->convertformat = COERCIONFORM_IMPLICIT_CAST;
                r->location = -1;
                return (Node *) r;
            }
        }
        // System columns arrive here too: their negative numbers hold for every table, so only the
        // relation index had to change.
        return (Node *) var;
    }
    if (IsA(node, CurrentOfExpr)) {
        auto *cexpr = (CurrentOfExpr *) copyObject(node);
        if (cexpr->cvarno == appinfo->parent_relid)
            cexpr->cvarno = appinfo->child_relid;
        return (Node *) cexpr;
    }
    if (IsA(node, RangeTblRef)) {
        auto *rtr = (RangeTblRef *) copyObject(node);
        if (rtr->rtindex == (int) appinfo->parent_relid)
            rtr->rtindex = appinfo->child_relid;
        return (Node *) rtr;
    }
    if (IsA(node, JoinExpr)) {
        // The subtree is translated first and the join's own index after it, on the copy the
        // mutator returned.
        auto *j = (JoinExpr *) expression_tree_mutator(node, adjust_appendrel_attrs_mutator_cb, context);
        if (j->rtindex == (int) appinfo->parent_relid)
            j->rtindex = appinfo->child_relid;
        return (Node *) j;
    }
    if (IsA(node, PlaceHolderVar)) {
        // phrels is adjusted only for a placeholder of this query level; the set of an outer one
        // counts relations of another range table.
        auto *phv = (PlaceHolderVar *) expression_tree_mutator(node, adjust_appendrel_attrs_mutator_cb, context);
        if (phv->phlevelsup == 0)
            phv->phrels = adjust_relid_set(phv->phrels, appinfo->parent_relid, appinfo->child_relid);
        return (Node *) phv;
    }
    // These planner nodes hold relation sets or indexes that this function does not translate, so
    // they must not be passed in.
    Assert(!IsA(node, SpecialJoinInfo) && !IsA(node, AppendRelInfo) && !IsA(node, PlaceHolderInfo));
    if (IsA(node, RestrictInfo)) {
        // The struct copy takes over all plain fields at once, but its pointers still lead to the
        // parent's data. Each clause and relation set is therefore replaced by a translated one
        // below.
        auto *oldinfo = (RestrictInfo *) node;
        RestrictInfo *newinfo = makeNode(RestrictInfo);
        *newinfo = *oldinfo;
        Index oldrel = appinfo->parent_relid;
        Index newrel = appinfo->child_relid;
        newinfo->clause = (Expr *) adjust_appendrel_attrs_mutator((Node *) oldinfo->clause, context);
        newinfo->orclause = (Expr *) adjust_appendrel_attrs_mutator((Node *) oldinfo->orclause, context);
        newinfo->clause_relids = adjust_relid_set(oldinfo->clause_relids, oldrel, newrel);
        newinfo->required_relids = adjust_relid_set(oldinfo->required_relids, oldrel, newrel);
        newinfo->outer_relids = adjust_relid_set(oldinfo->outer_relids, oldrel, newrel);
        newinfo->nullable_relids = adjust_relid_set(oldinfo->nullable_relids, oldrel, newrel);
        newinfo->left_relids = adjust_relid_set(oldinfo->left_relids, oldrel, newrel);
        newinfo->right_relids = adjust_relid_set(oldinfo->right_relids, oldrel, newrel);
        /* the member may answer differently: forget what was cached for the parent */
        newinfo->clause_cost.startup = -1;
        // Negative values mark an estimate as not computed yet, and the null pointers do the same
        // for the cached links, so they are worked out anew for the member.
        newinfo->norm_selec = -1;
        newinfo->outer_selec = -1;
        newinfo->left_em = nullptr;
        newinfo->right_em = nullptr;
        newinfo->merge_scansel_cache = nullptr;
        newinfo->left_bucket_frac = -1;
        newinfo->right_bucket_frac = -1;
        return (Node *) newinfo;
    }
    Assert(!IsA(node, SubLink) && !IsA(node, Query));
    return expression_tree_mutator(node, adjust_appendrel_attrs_mutator_cb, context);
}

/* The UPDATE target list renumbered to the child's columns (junk entries after, renumbered). */
List *adjust_inherited_tlist(List *tlist, AppendRelInfo *context)
{
    // Works on the entries in place, so it must be given the list of a query already copied, as
    // adjust_appendrel_attrs does. If all numbers stay the same, the list is returned as it is and
    // junk numbers remain valid.
    bool changed_it = false;
    const ListItem *tl;
    foreach (tl, tlist) {
        auto *tle = (TargetEntry *) lfirst(tl);
        if (tle->resjunk)
            continue;
        Var *childvar = nullptr;
        if (tle->resno >= 1 && tle->resno <= list_length(context->translated_vars))
            childvar = (Var *) list_nth(context->translated_vars, tle->resno - 1);
        if (childvar == nullptr || !IsA(childvar, Var))
            elog(ERROR, "attribute %d of relation \"%s\" does not exist", tle->resno, parent_relname(context));
        if (tle->resno != childvar->varattno) {
            tle->resno = childvar->varattno;
            changed_it = true;
        }
    }
    if (!changed_it)
        return tlist;

    /* the executor expects the non-junk entries in column order */
    List *new_tlist = nullptr;
    int attrno;
    bool more = true;
    // Each pass collects the entries with the current number and notes whether a higher one
    // exists. If parent columns 1 and 2 become 3 and 1, pass 1 takes the second entry, pass 2
    // finds nothing and pass 3 takes the first. Gaps are allowed here.
    for (attrno = 1; more; attrno++) {
        more = false;
        foreach (tl, tlist) {
            auto *tle = (TargetEntry *) lfirst(tl);
            if (tle->resjunk)
                continue;
            if (tle->resno == attrno)
                new_tlist = lappend(new_tlist, tle);
            else if (tle->resno > attrno)
                more = true;
        }
    }
    foreach (tl, tlist) {
        auto *tle = (TargetEntry *) lfirst(tl);
        if (!tle->resjunk)
            continue;
        // The loop above leaves attrno one past the highest column number, 4 in that example, so
        // junk numbers cannot collide with columns.
        tle->resno = attrno;
        new_tlist = lappend(new_tlist, tle);
        attrno++;
    }
    return new_tlist;
}

} // namespace

// Accepts a whole Query or any expression. For a Query the range table's subqueries and the CTE
// queries are not entered.
Node *adjust_appendrel_attrs(PlannerInfo *root, Node *node, AppendRelInfo *appinfo)
{
    adjust_appendrel_attrs_context context{root, appinfo};
    if (node != nullptr && IsA(node, Query)) {
        auto *newnode = query_tree_mutator((Query *) node, adjust_appendrel_attrs_mutator_cb, &context,
                                           WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
        // Other result relations are left alone. Renumbering the target list is needed for UPDATE
        // alone, where resno names the column to be written and must follow the child's layout; it
        // comes after the mutator, so that it changes the copied entries.
        if (newnode->resultRelation == (int) appinfo->parent_relid) {
            newnode->resultRelation = appinfo->child_relid;
            if (newnode->commandType == CommandType::Update)
                newnode->targetList = adjust_inherited_tlist(newnode->targetList, appinfo);
        }
        return (Node *) newnode;
    }
    return adjust_appendrel_attrs_mutator(node, &context);
}

// Changes a copy, since the given set may still be in use by the parent's nodes: {1, 3} with 3
// replaced by 5 gives {1, 5}. If oldrelid is not in it, the same pointer comes back, so the caller
// must not modify the result as if it were its own.
Bitmapset *adjust_relid_set(Bitmapset *relids, Index oldrelid, Index newrelid)
{
    if (!bms_is_member((int) oldrelid, relids))
        return relids;
    relids = bms_copy(relids);
    relids = bms_del_member(relids, (int) oldrelid);
    return bms_add_member(relids, (int) newrelid);
}
