/*
 * Sub-selects of the planner: executor parameters, sub-plans and init plans,
 * WITH queries, IN/EXISTS as joins, and the parameter sets of plan nodes.
 */
#include "corvex.h"

#include "optimizer/subselect.h"

#include "access/htup.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/planmain.h"
#include "optimizer/planner.h"
#include "optimizer/prep.h"
#include "optimizer/var.h"
#include "parser/parse_relation.h"
#include "rewrite/rewriteManip.h"
#include "utils/errcodes.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

#include <string>

namespace {

/* The parameter slot of item (already brought to level 0) at abslevel, appended. */
int append_param_item(PlannerInfo *root, Node *item, Index abslevel)
{
    // A slot's position in glob->paramlist is its parameter id, so entries may be added at the end
    // but not removed or reordered. With 4 entries already present the new one gets id 4, the list
    // length after the append minus one.
    PlannerParamItem *pitem = makeNode(PlannerParamItem);
    pitem->item = item;
    pitem->abslevel = abslevel;
    root->glob->paramlist = lappend(root->glob->paramlist, pitem);
    return list_length(root->glob->paramlist) - 1;
}

// Builds an executor Param for a slot id the caller already holds; nothing is registered here.
// Location -1 says the node matches no place in the query text.
Param *make_exec_param(int paramid, Oid type, int32 typmod, Oid collation)
{
    Param *retval = makeNode(Param);
    retval->paramkind = PARAM_EXECUTOR;
    retval->paramid = paramid;
    retval->paramtype = type;
    retval->paramtypmod = typmod;
    retval->paramcollid = collation;
    retval->location = -1;
    return retval;
}

// Swaps every reference to an outer query level for an executor Param. A replaced node is returned
// without walking into it, because its whole content moves into the parameter slot. A node of
// level 0 falls through to the generic mutator, which copies it and visits its children.
Node *replace_correlation_vars_mutator(Node *node, void *context)
{
    auto *root = static_cast<PlannerInfo *>(context);
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var) && ((Var *) node)->varlevelsup > 0)
        return (Node *) replace_outer_var(root, (Var *) node);
    if (IsA(node, PlaceHolderVar) && ((PlaceHolderVar *) node)->phlevelsup > 0)
        return (Node *) replace_outer_placeholdervar(root, (PlaceHolderVar *) node);
    if (IsA(node, Aggref) && ((Aggref *) node)->agglevelsup > 0)
        return (Node *) replace_outer_agg(root, (Aggref *) node);
    return expression_tree_mutator(node, replace_correlation_vars_mutator, context);
}

} // namespace

// Finds or creates the slot that carries this Var. The key is the absolute level plus the Var's
// identity, so references from different depths meet in one slot: varlevelsup 1 at query level 3
// and varlevelsup 0 at query level 2 both give abslevel 2.
int assign_param_for_var(PlannerInfo *root, Var *var)
{
    Index abslevel = root->query_level - var->varlevelsup;
    int i = 0;
    const ListItem *l;
    foreach (l, root->glob->paramlist) {
        auto *pitem = (PlannerParamItem *) lfirst(l);
        if (pitem->abslevel == abslevel && IsA(pitem->item, Var)) {
            auto *pvar = (Var *) pitem->item;
            /* the collation follows from the rest and is not compared */
            if (pvar->varno == var->varno && pvar->varattno == var->varattno && pvar->vartype == var->vartype &&
                pvar->vartypmod == var->vartypmod)
                return i;
        }
        // Counts entries that do not match as well, since i has to stay equal to the list position
        // that serves as the id.
        i++;
    }
    // The stored item is seen from the level that owns the Var, where it is a plain local Var. The
    // caller's node is left unchanged because a copy is adjusted.
    Var *copy = (Var *) copyObject(var);
    copy->varlevelsup = 0;
    return append_param_item(root, (Node *) copy, abslevel);
}

// Same search as for a Var, but phid together with the level identifies the placeholder, so the
// contained expression need not be compared.
int assign_param_for_placeholdervar(PlannerInfo *root, PlaceHolderVar *phv)
{
    Index abslevel = root->query_level - phv->phlevelsup;
    int i = 0;
    const ListItem *l;
    foreach (l, root->glob->paramlist) {
        auto *pitem = (PlannerParamItem *) lfirst(l);
        if (pitem->abslevel == abslevel && IsA(pitem->item, PlaceHolderVar) &&
            ((PlaceHolderVar *) pitem->item)->phid == phv->phid)
            return i;
        i++;
    }
    auto *copy = (PlaceHolderVar *) copyObject(phv);
    // A placeholder holds a whole expression, so every node in it that refers outward has to move
    // by the same amount, not just its own level field. With phlevelsup 2 the shift is -2 and the
    // copy ends at level 0.
    if (copy->phlevelsup != 0) {
        IncrementVarSublevelsUp((Node *) copy, -((int) copy->phlevelsup), 0);
        Assert(copy->phlevelsup == 0);
    }
    return append_param_item(root, (Node *) copy, abslevel);
}

// The assertion keeps the absolute level at 1 or more: at query level 3, varlevelsup may be 1 or
// 2. The returned Param takes type, typmod and collation from the Var itself, while the slot may
// be shared with earlier references.
Param *replace_outer_var(PlannerInfo *root, Var *var)
{
    Assert(var->varlevelsup > 0 && var->varlevelsup < root->query_level);
    int i = assign_param_for_var(root, var);
    return make_exec_param(i, var->vartype, var->vartypmod, var->varcollid);
}

Param *replace_outer_placeholdervar(PlannerInfo *root, PlaceHolderVar *phv)
{
    Assert(phv->phlevelsup > 0 && phv->phlevelsup < root->query_level);
    int i = assign_param_for_placeholdervar(root, phv);
    return make_exec_param(i, exprType((Node *) phv->phexpr), exprTypmod((Node *) phv->phexpr),
                           exprCollation((Node *) phv->phexpr));
}

// An outer aggregate is computed at its own level and handed down as one value. The whole copied
// tree is shifted, so Vars in its arguments also become local to that level.
Param *replace_outer_agg(PlannerInfo *root, Aggref *agg)
{
    Assert(agg->agglevelsup > 0 && agg->agglevelsup < root->query_level);
    Index abslevel = root->query_level - agg->agglevelsup;
    /* aggregates are never shared: each reference gets its own slot */
    auto *copy = (Aggref *) copyObject(agg);
    IncrementVarSublevelsUp((Node *) copy, -((int) copy->agglevelsup), 0);
    Assert(copy->agglevelsup == 0);
    int i = append_param_item(root, (Node *) copy, abslevel);
    return make_exec_param(i, agg->aggtype, -1, agg->aggcollid);
}

// Parameter for a value that a nested loop passes to its inner side. The Var belongs to the
// current query, so its slot has abslevel equal to query_level and can coincide with one that a
// sub-select's outer reference to the same Var uses.
Param *assign_nestloop_param_var(PlannerInfo *root, Var *var)
{
    Assert(var->varlevelsup == 0);
    int i = assign_param_for_var(root, var);
    return make_exec_param(i, var->vartype, var->vartypmod, var->varcollid);
}

Param *assign_nestloop_param_placeholdervar(PlannerInfo *root, PlaceHolderVar *phv)
{
    Assert(phv->phlevelsup == 0);
    int i = assign_param_for_placeholdervar(root, phv);
    return make_exec_param(i, exprType((Node *) phv->phexpr), exprTypmod((Node *) phv->phexpr),
                           exprCollation((Node *) phv->phexpr));
}

// Creates a parameter that stands for no existing expression, such as an init plan's result. The
// Param itself is stored as the slot's item, so the Var and placeholder searches skip it and it is
// not shared.
Param *generate_new_param(PlannerInfo *root, Oid paramtype, int32 paramtypmod, Oid paramcollation)
{
    // The id is the list length before the append, which is the position the next line fills.
    // Adding another slot between the two would make paramid point at the wrong entry.
    Param *retval = make_exec_param(list_length(root->glob->paramlist), paramtype, paramtypmod, paramcollation);
    append_param_item(root, (Node *) retval, root->query_level);
    return retval;
}

// Reserves an id that carries no column value; INTERNALOID marks it as such, and SS_process_ctes
// relies on that type to recognise these slots.
int SS_assign_special_param(PlannerInfo *root)
{
    return generate_new_param(root, INTERNALOID, -1, InvalidOid)->paramid;
}

// Entry point for the mutator; root supplies both the level used to compute each slot's abslevel
// and the shared parameter list.
Node *SS_replace_correlation_vars(PlannerInfo *root, Node *expr)
{
    return replace_correlation_vars_mutator(expr, root);
}


/* ---- sub-plans ---- */

namespace {

/* The type of the plan's first output column; void when there is none or it is junk. */
void get_first_col_type(Plan *plan, Oid *coltype, int32 *coltypmod, Oid *colcollation)
{
    // Looks at the first entry alone. A junk first entry is treated like an empty list and gives
    // VOIDOID, even if a visible column follows it.
    if (plan->targetlist != nullptr) {
        auto *tent = (TargetEntry *) linitial(plan->targetlist);
        if (!tent->resjunk) {
            *coltype = exprType((Node *) tent->expr);
            *coltypmod = exprTypmod((Node *) tent->expr);
            *colcollation = exprCollation((Node *) tent->expr);
            return;
        }
    }
    *coltype = VOIDOID;
    *coltypmod = -1;
    *colcollation = InvalidOid;
}

/* One new parameter per non-junk entry of tlist; *paramIds receives their ids. */
List *generate_subquery_params(PlannerInfo *root, List *tlist, List **paramIds)
{
    // Both lists grow together, so the nth Param and the nth id describe the nth visible column.
    // convert_testexpr depends on that order when it maps column numbers to Params.
    List *result = nullptr;
    List *ids = nullptr;
    const ListItem *l;
    foreach (l, tlist) {
        auto *tent = (TargetEntry *) lfirst(l);
        if (tent->resjunk)
            continue;
        Param *param = generate_new_param(root, exprType((Node *) tent->expr), exprTypmod((Node *) tent->expr),
                                          exprCollation((Node *) tent->expr));
        result = lappend(result, param);
        ids = lappend_int(ids, param->paramid);
    }
    *paramIds = ids;
    return result;
}

/* One Var of range-table index varno per non-junk entry of tlist. */
List *generate_subquery_vars(PlannerInfo *, List *tlist, Index varno)
{
    // The result is ordered by visible column like the Param list above, so either one can be
    // given to convert_testexpr as the substitutes.
    List *result = nullptr;
    const ListItem *l;
    foreach (l, tlist) {
        auto *tent = (TargetEntry *) lfirst(l);
        if (tent->resjunk)
            continue;
        result = lappend(result, makeVarFromTargetEntry(varno, tent));
    }
    return result;
}

// The context is the list of substitutes itself. Sub-link parameter ids count from 1: paramid 2
// picks list_nth(list, 1). An id of 0 or one beyond the list is an error, and so is any id when
// the list is empty.
Node *convert_testexpr_mutator(Node *node, void *context)
{
    auto *subst_nodes = static_cast<List *>(context);
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Param)) {
        auto *param = (Param *) node;
        if (param->paramkind == PARAM_SUBLINK) {
            if (param->paramid <= 0 || param->paramid > list_length(subst_nodes))
                elog_as("convert_testexpr", ERROR, "unexpected PARAM_SUBLINK ID: %d", param->paramid);
            // Copied for each use, so a column mentioned twice in the test does not leave two
            // parents sharing one node.
            return (Node *) copyObject(list_nth(subst_nodes, param->paramid - 1));
        }
    }
    /* the sub-link parameters inside a nested sub-link are that sub-link's own */
    if (IsA(node, SubLink))
        return node;
    return expression_tree_mutator(node, convert_testexpr_mutator, context);
}

/* testexpr with the sub-link's output-column Params replaced by subst_nodes. */
Node *convert_testexpr(PlannerInfo *, Node *testexpr, List *subst_nodes)
{
    return convert_testexpr_mutator(testexpr, subst_nodes);
}

/* Whether the plan's rows fit a hash table within work_mem. */
bool subplan_is_hashable(Plan *plan)
{
    // Each row is charged its aligned width plus an aligned tuple header. work_mem counts
    // kilobytes, hence the 1024: a setting of 1024 allows 1048576 bytes. The arithmetic is in
    // double, so a very large row estimate does not wrap an integer.
    double subquery_size = plan->plan_rows * (MAXALIGN(plan->plan_width) + MAXALIGN(SizeofHeapTupleHeader));
    return subquery_size <= (double) work_mem * 1024.0;
}

// A usable operator takes two arguments, can be hash-joined and has a strict function, that is,
// one yielding null for a null input. Array equality takes its own branch because whether it can
// be hashed depends on the array type actually compared.
bool hash_ok_operator(OpExpr *expr)
{
    Oid opid = expr->opno;
    if (list_length(expr->args) != 2)
        return false;
    if (opid == ARRAY_EQ_OP)
        return op_hashjoinable(opid, exprType((Node *) linitial(expr->args)));
    Oid lefttype;
    Oid righttype;
    op_input_types(opid, &lefttype, &righttype); /* a missing operator is an error */
    return op_hashjoinable(opid, InvalidOid) && func_strict(get_opcode(opid));
}

// Accepts a single operator or an AND in which every arm qualifies; one unsuitable arm rejects the
// whole test. An OR, a row comparison or any other node form is not hashable here.
bool testexpr_is_hashable(Node *testexpr)
{
    if (testexpr != nullptr && IsA(testexpr, OpExpr))
        return hash_ok_operator((OpExpr *) testexpr);
    if (and_clause(testexpr)) {
        const ListItem *l;
        foreach (l, ((BoolExpr *) testexpr)->args) {
            auto *andarg = (Node *) lfirst(l);
            if (!IsA(andarg, OpExpr) || !hash_ok_operator((OpExpr *) andarg))
                return false;
        }
        return true;
    }
    return false;
}

/* Drops from an EXISTS query what cannot change whether a row exists; false (untouched) when it cannot. */
bool simplify_EXISTS_query(Query *query)
{
    // These features can change whether a row comes out: an aggregate without GROUP BY returns a
    // row even for empty input, and LIMIT 0 removes all of them. All checks come before the first
    // change, so a refusal leaves the query intact.
    if (query->commandType != CommandType::Select || query->setOperations != nullptr || query->hasAggs ||
        query->hasWindowFuncs || query->hasModifyingCTE || query->havingQual != nullptr ||
        query->limitOffset != nullptr || query->limitCount != nullptr || query->rowMarks != nullptr)
        return false;
    // A set-returning function in the target list may produce zero rows for an input row, so
    // dropping the list could turn an empty result into a non-empty one.
    if (expression_returns_set((Node *) query->targetList))
        return false;
    // Once the checks pass, the output columns, grouping, duplicate removal and ordering cannot
    // turn some rows into none. SELECT DISTINCT a FROM t ORDER BY b is reduced to reading t.
    query->targetList = nullptr;
    query->groupClause = nullptr;
    query->windowClause = nullptr;
    query->distinctClause = nullptr;
    query->sortClause = nullptr;
    query->hasDistinctOn = false;
    return true;
}

/*
 * The EXISTS sub-select rewritten as an uncorrelated query for a hashed
 * x = ANY test (*testexpr, over new parameters *paramIds), or null.
 */
Query *convert_EXISTS_to_ANY(PlannerInfo *root, Query *subselect, Node **testexpr, List **paramIds)
{
    // WHERE is detached first so the next test sees the rest of the query alone: outer references
    // are tolerated in WHERE but nowhere else. The subselect is modified in place and may be left
    // without its WHERE when null is returned, so the caller has to pass a private copy.
    Node *whereClause = subselect->jointree->quals;
    subselect->jointree->quals = nullptr;
    if (contain_vars_of_level((Node *) subselect, 1))
        return nullptr;
    if (contain_volatile_functions(whereClause))
        return nullptr;

    // Constants are folded and the condition is brought to a flat list of ANDed clauses, so each
    // correlation clause can be examined separately. For b.y = a.x AND b.z > 0, with a the outer
    // table, the list has two members.
    whereClause = eval_const_expressions(root, whereClause);
    whereClause = (Node *) canonicalize_qual((Expr *) whereClause);
    List *clauses = make_ands_implicit((Expr *) whereClause);

    // Four parallel lists describe the comparisons to pull out. Each accepted clause appends to
    // all four, which lets the later loop advance them in step; whatever cannot be pulled out
    // collects in newWhere.
    List *leftargs = nullptr;
    List *rightargs = nullptr;
    List *opids = nullptr;
    List *opcollations = nullptr;
    List *newWhere = nullptr;
    const ListItem *l;
    foreach (l, clauses) {
        auto *expr = (OpExpr *) lfirst(l);
        if (IsA(expr, OpExpr) && hash_ok_operator(expr)) {
            auto *leftarg = (Node *) linitial(expr->args);
            auto *rightarg = (Node *) lsecond(expr->args);
            // The outer side already stands on the left, as in a.x = b.y. Whether the right side
            // is free of outer references is checked after the loop for all clauses at once.
            if (contain_vars_of_level(leftarg, 1)) {
                leftargs = lappend(leftargs, leftarg);
                rightargs = lappend(rightargs, rightarg);
                opids = lappend_oid(opids, expr->opno);
                opcollations = lappend_oid(opcollations, expr->inputcollid);
                continue;
            }
            if (contain_vars_of_level(rightarg, 1)) {
                // The outer reference is on the right, so the operands have to trade places and
                // the operator becomes its commutator: b.y = a.x is recorded as a.x = b.y. The
                // commutator must pass the hash test again; a missing or unsuitable one gives up
                // on the conversion, since the clause has already been altered.
                expr->opno = get_commutator(expr->opno);
                if (OidIsValid(expr->opno) && hash_ok_operator(expr)) {
                    leftargs = lappend(leftargs, rightarg);
                    rightargs = lappend(rightargs, leftarg);
                    opids = lappend_oid(opids, expr->opno);
                    opcollations = lappend_oid(opcollations, expr->inputcollid);
                    continue;
                }
                return nullptr;
            }
        }
        newWhere = lappend(newWhere, expr);
    }
    // Without a single pulled-out comparison there is nothing to probe a hash table with.
    if (leftargs == nullptr)
        return nullptr;
    // Whatever stays inside must be free of outer references, or the query would still be
    // correlated and could not be run once. A clause such as b.z > a.w lands in newWhere and ends
    // the attempt here.
    if (contain_vars_of_level((Node *) newWhere, 1) || contain_vars_of_level((Node *) rightargs, 1))
        return nullptr;
    // The same rule for aggregates that belong to the outer query. The walk is needed just when
    // that query has aggregates.
    if (root->parse->hasAggs &&
        (contain_aggs_of_level((Node *) newWhere, 1) || contain_aggs_of_level((Node *) rightargs, 1)))
        return nullptr;
    // The left sides will be evaluated in the outer query, where the sub-select's own columns do
    // not exist. An expression like a.x + b.z mixes both levels and is refused.
    if (contain_vars_of_level((Node *) leftargs, 0))
        return nullptr;
    if (contain_subplans((Node *) leftargs))
        return nullptr;

    // The left sides move out by one level: references at level 1 become level 0, that is, local
    // to the outer query. This follows all the level tests above, which count levels from inside
    // the sub-select.
    IncrementVarSublevelsUp((Node *) leftargs, -1, 1);
    if (newWhere != nullptr)
        subselect->jointree->quals = (Node *) make_ands_explicit(newWhere);

    // Each pair becomes an output column of the sub-select and a comparison against a new Param.
    // For b.y = a.x AND b.z > 0 the sub-select outputs b.y, keeps b.z > 0 as its WHERE, and the
    // test reads a.x = $n. The Param takes its type from the right side, because that is the
    // column it receives.
    List *tlist = nullptr;
    List *testlist = nullptr;
    List *paramids = nullptr;
    int16 resno = 1;
    const ListItem *lc = list_head(leftargs);
    const ListItem *rc = list_head(rightargs);
    const ListItem *oc = list_head(opids);
    const ListItem *cc = list_head(opcollations);
    for (; lc != nullptr; lc = lnext(lc), rc = lnext(rc), oc = lnext(oc), cc = lnext(cc)) {
        auto *leftarg = (Node *) lfirst(lc);
        auto *rightarg = (Node *) lfirst(rc);
        Param *param = generate_new_param(root, exprType(rightarg), exprTypmod(rightarg), exprCollation(rightarg));
        tlist = lappend(tlist, makeTargetEntry((Expr *) rightarg, resno++, nullptr, false));
        testlist = lappend(testlist, make_opclause(lfirst_oid(oc), BOOLOID, false, (Expr *) leftarg,
                                                   (Expr *) param, InvalidOid, lfirst_oid(cc)));
        paramids = lappend_int(paramids, param->paramid);
    }
    subselect->targetList = tlist;
    *testexpr = (Node *) make_ands_explicit(testlist);
    *paramIds = paramids;
    return subselect;
}

/* "InitPlan n (returns $a,$b)" */
char *initplan_name(int plan_id, List *setParam)
{
    // The ids come from setParam, so a row comparison with several columns lists them all, for
    // example "InitPlan 2 (returns $3,$4)".
    std::string name = "InitPlan " + std::to_string(plan_id) + " (returns ";
    const ListItem *l;
    foreach (l, setParam) {
        name += "$" + std::to_string(lfirst_int(l));
        if (lnext(l) != nullptr)
            name += ",";
    }
    name += ")";
    return pstrdup(name.c_str());
}

/* The parameters in plan's extParam whose values this level produces, in increasing order. */
List *local_params_of(PlannerInfo *root, Plan *plan)
{
    List *result = nullptr;
    // bms_first_member removes the member it returns, so the loop consumes a copy and leaves the
    // plan's own extParam whole. The plan's parameter sets must already be computed when this
    // runs.
    Bitmapset *tmpset = bms_copy(plan->extParam);
    int paramid;
    while ((paramid = bms_first_member(tmpset)) >= 0) {
        auto *pitem = (PlannerParamItem *) list_nth(root->glob->paramlist, paramid);
        if (pitem->abslevel == root->query_level)
            result = lappend_int(result, paramid);
    }
    bms_free(tmpset);
    return result;
}

// Plan ids count from 1, so plan n is at list_nth(subplans, n - 1). Both lists are extended
// together, which keeps a plan and its planning state at the same position.
void add_plan_to_global(PlannerInfo *root, Plan *plan, PlannerInfo *subroot, SubPlan *splan)
{
    root->glob->subplans = lappend(root->glob->subplans, plan);
    root->glob->subplan_roots = lappend(root->glob->subplan_roots, subroot);
    splan->plan_id = list_length(root->glob->subplans);
}

} // namespace

// Wraps a finished plan and decides how it is run. With no parameter from this level, EXISTS,
// EXPR, ARRAY and ROWCOMPARE become init plans and the caller gets an expression over their output
// Params; all other cases return the SubPlan node itself. A true adjust_testexpr means the test
// still holds sub-link column Params; with false the caller has inserted executor Params and sets
// paramIds itself.
Node *build_subplan(PlannerInfo *root, Plan *plan, PlannerInfo *subroot, SubLinkKind subLinkType, Node *testexpr,
                    bool adjust_testexpr, bool unknownEqFalse)
{
    SubPlan *splan = makeNode(SubPlan);
    splan->subLinkType = subLinkType;
    get_first_col_type(plan, &splan->firstColType, &splan->firstColTypmod, &splan->firstColCollation);
    splan->unknownEqFalse = unknownEqFalse;

    /* the values of this level that the sub-plan reads are passed in */
    const ListItem *lc;
    foreach (lc, local_params_of(root, plan)) {
        // parParam and args are built in step: the nth argument supplies the nth parameter. A
        // placeholder or aggregate can contain sub-links of its own, so those are turned into
        // sub-plans before the argument is stored.
        int paramid = lfirst_int(lc);
        Node *arg = ((PlannerParamItem *) list_nth(root->glob->paramlist, paramid))->item;
        if (IsA(arg, PlaceHolderVar) || IsA(arg, Aggref))
            arg = SS_process_sublinks(root, arg, false);
        splan->parParam = lappend_int(splan->parParam, paramid);
        splan->args = lappend(splan->args, copyObject(arg));
    }

    Node *result;
    bool isInitPlan = false;
    // An empty parParam means the result does not depend on the current row of this level. The
    // plan may still read parameters of levels further out.
    if (splan->parParam == nullptr && subLinkType == SUBLINK_EXISTS) {
        Param *prm = generate_new_param(root, BOOLOID, -1, InvalidOid);
        splan->setParam = list_make1_int(prm->paramid);
        isInitPlan = true;
        result = (Node *) prm;
    } else if (splan->parParam == nullptr && subLinkType == SUBLINK_EXPR) {
        auto *te = (TargetEntry *) linitial(plan->targetlist);
        Assert(!te->resjunk);
        Param *prm = generate_new_param(root, exprType((Node *) te->expr), exprTypmod((Node *) te->expr),
                                        exprCollation((Node *) te->expr));
        splan->setParam = list_make1_int(prm->paramid);
        isInitPlan = true;
        result = (Node *) prm;
    } else if (splan->parParam == nullptr && subLinkType == SUBLINK_ARRAY) {
        // The result is an array of the first column's type, so that type needs a matching array
        // type; planning stops with an error if there is none.
        auto *te = (TargetEntry *) linitial(plan->targetlist);
        Assert(!te->resjunk);
        Oid arraytype = get_array_type(exprType((Node *) te->expr));
        if (!OidIsValid(arraytype))
            elog(ERROR, "could not find array type for datatype %s", format_type_be(exprType((Node *) te->expr)));
        Param *prm =
            generate_new_param(root, arraytype, exprTypmod((Node *) te->expr), exprCollation((Node *) te->expr));
        splan->setParam = list_make1_int(prm->paramid);
        isInitPlan = true;
        result = (Node *) prm;
    } else if (splan->parParam == nullptr && subLinkType == SUBLINK_ROWCOMPARE) {
        // The comparison stays in the outer expression as the returned result, with its column
        // references now reading the init plan's outputs. Every output column gets a Param and all
        // of them are listed in setParam.
        Assert(testexpr != nullptr);
        List *params = generate_subquery_params(root, plan->targetlist, &splan->paramIds);
        result = convert_testexpr(root, testexpr, params);
        splan->setParam = list_copy(splan->paramIds);
        isInitPlan = true;
    } else {
        // This branch takes every correlated sub-plan, plus uncorrelated ANY, ALL and other kinds
        // not handled above.
        if (testexpr != nullptr && adjust_testexpr) {
            List *params = generate_subquery_params(root, plan->targetlist, &splan->paramIds);
            splan->testexpr = convert_testexpr(root, testexpr, params);
        } else {
            splan->testexpr = testexpr;
        }
        // Hashing needs a table that is filled once, hence no parameters from this level, an
        // estimated size within work_mem and operators that can be hashed. The test is checked
        // after substitution, in the form stored in the node.
        if (subLinkType == SUBLINK_ANY && splan->parParam == nullptr && subplan_is_hashable(plan) &&
            testexpr_is_hashable(splan->testexpr)) {
            splan->useHashTable = true;
        } else if (splan->parParam == nullptr && enable_material && !ExecMaterializesOutput(nodeTag(plan))) {
            /* an uncorrelated sub-plan is re-read for every outer row: keep its rows */
            plan = materialize_finished_plan(plan);
        }
        result = (Node *) splan;
    }

    // Registration comes after the possible Material node, so the list receives the plan that is
    // really run. It also assigns plan_id, which the names and the rewind set below need.
    add_plan_to_global(root, plan, subroot, splan);
    if (isInitPlan) {
        root->init_plans = lappend(root->init_plans, splan);
        splan->plan_name = initplan_name(splan->plan_id, splan->setParam);
    } else {
        // An unhashed, uncorrelated sub-plan can be read again with no parameter change in
        // between; its id is recorded in rewindPlanIDs. Init plans and hashed ones are left out.
        if (!splan->useHashTable && splan->parParam == nullptr)
            root->glob->rewindPlanIDs = bms_add_member(root->glob->rewindPlanIDs, splan->plan_id);
        splan->plan_name = psprintf("SubPlan %d", splan->plan_id);
    }
    // Costing comes last because it works from the completed node. For an init plan, the costs
    // stored in the node are what SS_finalize_plan later adds to the main plan.
    cost_subplan(root, splan, plan);
    return result;
}

// Plans one sub-select and returns its replacement expression. testexpr must have had its own
// sub-links processed already. isTopQual is passed on as unknownEqFalse: at the top of a condition
// a null result rejects the row just as false does.
Node *make_subplan(PlannerInfo *root, Query *orig_subquery, SubLinkKind subLinkType, Node *testexpr,
                   bool isTopQual)
{
    // Planning works on a copy, so the original remains available for the second attempt with a
    // hashed EXISTS below.
    auto *subquery = (Query *) copyObject(orig_subquery);
    bool simple_exists = false;
    double tuple_fraction;
    if (subLinkType == SUBLINK_EXISTS)
        simple_exists = simplify_EXISTS_query(subquery);
    if (subLinkType == SUBLINK_EXISTS)
        tuple_fraction = 1.0; /* the first row decides */
    else if (subLinkType == SUBLINK_ALL || subLinkType == SUBLINK_ANY)
        tuple_fraction = 0.5;
    else
        tuple_fraction = 0.0;

    PlannerInfo *subroot;
    Plan *plan = subquery_planner(root->glob, subquery, root, false, tuple_fraction, &subroot);
    Node *result = build_subplan(root, plan, subroot, subLinkType, testexpr, true, isTopQual);

    /* a correlated EXISTS may also be run once, hashed, as an IN over its correlation columns */
    if (simple_exists && IsA(result, SubPlan)) {
        // The first copy has been through the planner, so a fresh one is simplified again. The
        // outcome depends on the query alone, hence the assertion that it succeeds a second time.
        subquery = (Query *) copyObject(orig_subquery);
        simple_exists = simplify_EXISTS_query(subquery);
        Assert(simple_exists);
        Node *newtestexpr;
        List *paramIds;
        subquery = convert_EXISTS_to_ANY(root, subquery, &newtestexpr, &paramIds);
        if (subquery != nullptr) {
            // The fraction is 0.0 here, not the 1.0 used above, because filling a hash table reads
            // every row, whereas a plain EXISTS ends at the first.
            plan = subquery_planner(root->glob, subquery, root, false, 0.0, &subroot);
            if (subplan_is_hashable(plan)) {
                // adjust_testexpr is false because the test was built directly over executor
                // Params. unknownEqFalse is true because EXISTS does not yield null: a comparison
                // with a null column has to count as no match.
                auto *hashplan =
                    (SubPlan *) build_subplan(root, plan, subroot, SUBLINK_ANY, newtestexpr, false, true);
                Assert(IsA(hashplan, SubPlan) && hashplan->parParam == nullptr && hashplan->useHashTable);
                // build_subplan fills paramIds only when it adjusts the test itself, so they are
                // set here. finalize_primnode needs them to tell the test's own Params from those
                // supplied from outside.
                hashplan->paramIds = paramIds;
                // Both forms are kept side by side, the per-row plan first and the hashed one
                // second. If the hashed plan's estimate is too large, the per-row plan is returned
                // alone, though parameters created for the attempt keep their slots.
                AlternativeSubPlan *asplan = makeNode(AlternativeSubPlan);
                asplan->subplans = list_make2(result, hashplan);
                return (Node *) asplan;
            }
        }
    }
    return result;
}

namespace {

// State passed down the expression walk. isTopQual is true while a null result at the current
// position may be treated as false.
struct process_sublinks_context {
    PlannerInfo *root;
    bool isTopQual;
};

Node *process_sublinks_mutator(Node *node, process_sublinks_context *context);

// Adapts the typed mutator to the untyped context pointer that expression_tree_mutator hands to
// its callback.
Node *process_sublinks_mutator_cb(Node *node, void *context)
{
    return process_sublinks_mutator(node, static_cast<process_sublinks_context *>(context));
}

Node *process_sublinks_mutator(Node *node, process_sublinks_context *context)
{
    // Context for everything below a node other than AND or OR. Under NOT, a function or a
    // comparison, null and false lead to different results, so isTopQual is off there.
    process_sublinks_context locContext{context->root, false};
    if (node == nullptr)
        return nullptr;
    if (IsA(node, SubLink)) {
        auto *sublink = (SubLink *) node;
        // The left-hand test is handled first, so nested sub-links are already plans when
        // make_subplan embeds it. It is an operand, not a condition, hence the context with
        // isTopQual false.
        Node *testexpr = process_sublinks_mutator(sublink->testexpr, &locContext);
        return make_subplan(context->root, (Query *) sublink->subselect, sublink->subLinkType, testexpr,
                            context->isTopQual);
    }
    /* their sub-links belong to the outer level, which has processed them */
    if (IsA(node, PlaceHolderVar) && ((PlaceHolderVar *) node)->phlevelsup > 0)
        return node;
    if (IsA(node, Aggref) && ((Aggref *) node)->agglevelsup > 0)
        return node;
    // Finished sub-plans must not be walked again, and a raw Query is not to be entered: an
    // expression goes through this step once.
    Assert(!IsA(node, SubPlan) && !IsA(node, AlternativeSubPlan) && !IsA(node, Query));

    // AND and OR pass the context through unchanged, because treating null as false in an arm does
    // not change which rows the whole condition accepts.
    bool is_and = and_clause(node);
    if (is_and || or_clause(node)) {
        List *newargs = nullptr;
        const ListItem *l;
        foreach (l, ((BoolExpr *) node)->args) {
            Node *newarg = process_sublinks_mutator((Node *) lfirst(l), context);
            // Replacing a sub-link can put an AND directly under an AND, for instance when a row
            // comparison becomes its test expression. Its arms are merged into the parent: a AND
            // (b AND c) becomes one AND of three.
            if (is_and ? and_clause(newarg) : or_clause(newarg))
                newargs = list_concat(newargs, list_copy(((BoolExpr *) newarg)->args));
            else
                newargs = lappend(newargs, newarg);
        }
        return (Node *) (is_and ? make_andclause(newargs) : make_orclause(newargs));
    }
    return expression_tree_mutator(node, process_sublinks_mutator_cb, &locContext);
}

} // namespace

// isQual starts as true just for an expression used as a condition, where a null outcome rejects
// the row. Passing true for a computed value would allow null to be turned into false.
Node *SS_process_sublinks(PlannerInfo *root, Node *expr, bool isQual)
{
    process_sublinks_context context{root, isQual};
    return process_sublinks_mutator(expr, &context);
}

// Plans each WITH query as an init plan of this level. cte_plan_ids gets one entry per cteList
// member, with -1 for a skipped one, so positions in the two lists correspond. The assertion
// requires that the list is still empty on entry.
void SS_process_ctes(PlannerInfo *root)
{
    Assert(root->cte_plan_ids == nullptr);
    const ListItem *lc;
    foreach (lc, root->parse->cteList) {
        auto *cte = (CommonTableExpr *) lfirst(lc);
        auto *ctequery = (Query *) cte->ctequery;
        /* an unreferenced SELECT has no effect; data-modifying ones run regardless */
        if (cte->cterefcount == 0 && ctequery->commandType == CommandType::Select) {
            root->cte_plan_ids = lappend_int(root->cte_plan_ids, -1);
            continue;
        }
        auto *subquery = (Query *) copyObject(ctequery);
        PlannerInfo *subroot;
        Plan *plan = subquery_planner(root->glob, subquery, root, cte->cterecursive, 0.0, &subroot);

        SubPlan *splan = makeNode(SubPlan);
        splan->subLinkType = SUBLINK_CTE;
        get_first_col_type(plan, &splan->firstColType, &splan->firstColTypmod, &splan->firstColCollation);
        const ListItem *lp;
        foreach (lp, local_params_of(root, plan)) {
            int paramid = lfirst_int(lp);
            auto *prm = (Param *) ((PlannerParamItem *) list_nth(root->glob->paramlist, paramid))->item;
            // A WITH query cannot read columns of the query it is attached to, so a parameter of
            // this level is acceptable only if it is a special INTERNALOID one. A Var slot here
            // means the planning state is inconsistent.
            if (!IsA(prm, Param) || prm->paramtype != INTERNALOID)
                elog(ERROR, "bogus local parameter passed to WITH query");
            splan->parParam = lappend_int(splan->parParam, paramid);
            splan->args = lappend(splan->args, copyObject(prm));
        }

        // The output parameter stands for the WITH query as a whole, not for a column. Being in
        // setParam, it joins the set that SS_finalize_plan treats as produced at this level.
        splan->setParam = list_make1_int(SS_assign_special_param(root));
        add_plan_to_global(root, plan, subroot, splan);
        root->init_plans = lappend(root->init_plans, splan);
        root->cte_plan_ids = lappend_int(root->cte_plan_ids, splan->plan_id);
        splan->plan_name = psprintf("CTE %s", cte->ctename);
        cost_subplan(root, splan, plan);
    }
}

/* ---- sub-links as joins ---- */

JoinExpr *convert_ANY_sublink_to_join(PlannerInfo *root, SubLink *sublink, Bitmapset *available_rels)
{
    Query *parse = root->parse;
    auto *subselect = (Query *) sublink->subselect;
    Assert(sublink->subLinkType == SUBLINK_ANY);

    /* a correlated sub-select cannot be a join input */
    if (contain_vars_of_level((Node *) subselect, 1))
        return nullptr;
    // The test must mention at least one outer relation, and only relations in available_rels;
    // otherwise the join would have no left side or would refer to tables out of reach at that
    // point.
    Bitmapset *upper_varnos = pull_varnos(sublink->testexpr);
    if (bms_is_empty(upper_varnos))
        return nullptr;
    if (!bms_is_subset(upper_varnos, available_rels))
        return nullptr;
    // As a join condition the test may be evaluated a different number of times, which would show
    // with a volatile function.
    if (contain_volatile_functions(sublink->testexpr))
        return nullptr;

    // The sub-select becomes a new range-table entry of the outer query, and its index is the list
    // length after the append. The test's column Params then become Vars of that index, which
    // turns the test into an ordinary join condition.
    RangeTblEntry *rte = addRangeTableEntryForSubquery(nullptr, subselect, makeAlias("ANY_subquery", nullptr), false);
    parse->rtable = lappend(parse->rtable, rte);
    int rtindex = list_length(parse->rtable);

    RangeTblRef *rtr = makeNode(RangeTblRef);
    rtr->rtindex = rtindex;
    List *subquery_vars = generate_subquery_vars(root, subselect->targetList, rtindex);
    Node *quals = convert_testexpr(root, sublink->testexpr, subquery_vars);

    JoinExpr *result = makeNode(JoinExpr);
    result->jointype = JoinKind::Semi;
    result->isNatural = false;
    result->larg = nullptr;
    result->rarg = (Node *) rtr;
    result->usingClause = nullptr;
    result->quals = quals;
    result->alias = nullptr;
    result->rtindex = 0;
    return result;
}

// Merges an EXISTS sub-select's tables into the outer query and uses its WHERE as the join
// condition. The work is done on a copy and parse is extended only after the last check, so a null
// result leaves both queries as they were. Under NOT the join is an antijoin, which keeps outer
// rows that have no match.
JoinExpr *convert_EXISTS_sublink_to_join(PlannerInfo *root, SubLink *sublink, bool under_not,
                                         Bitmapset *available_rels)
{
    Query *parse = root->parse;
    Assert(sublink->subLinkType == SUBLINK_EXISTS);
    if (((Query *) sublink->subselect)->cteList != nullptr)
        return nullptr;
    auto *subselect = (Query *) copyObject(sublink->subselect);
    if (!simplify_EXISTS_query(subselect))
        return nullptr;
    // With an empty FROM list there is no relation to join to.
    if (subselect->jointree->fromlist == nullptr)
        return nullptr;

    // WHERE is separated so that outer references can be ruled out everywhere else. It is the one
    // part that ends up above the joined tables, where the left side's columns are visible.
    Node *whereClause = subselect->jointree->quals;
    subselect->jointree->quals = nullptr;
    if (contain_vars_of_level((Node *) subselect, 1))
        return nullptr;
    /* an uncorrelated EXISTS is better as a one-time init plan */
    if (!contain_vars_of_level(whereClause, 1))
        return nullptr;
    if (contain_volatile_functions(whereClause))
        return nullptr;

    // The sub-select's tables will be appended to the outer range table, so its own Vars shift by
    // the current length: with 2 outer entries, varno 1 becomes 3. Outer references are at level 1
    // and are not shifted. The level change must therefore come second; done first, it would make
    // outer Vars look local and they would be renumbered too.
    int rtoffset = list_length(parse->rtable);
    OffsetVarNodes((Node *) subselect, rtoffset, 0);
    OffsetVarNodes(whereClause, rtoffset, 0);
    IncrementVarSublevelsUp((Node *) subselect, -1, 1);
    IncrementVarSublevelsUp(whereClause, -1, 1);

    // After the merge both kinds of Var are at level 0 and the number alone separates them: up to
    // rtoffset they belong to the outer query, above it to the sub-select. The loop empties
    // clause_varnos as it reads it.
    Bitmapset *clause_varnos = pull_varnos(whereClause);
    Bitmapset *upper_varnos = nullptr;
    int varno;
    while ((varno = bms_first_member(clause_varnos)) >= 0) {
        if (varno <= rtoffset)
            upper_varnos = bms_add_member(upper_varnos, varno);
    }
    bms_free(clause_varnos);
    Assert(!bms_is_empty(upper_varnos));
    if (!bms_is_subset(upper_varnos, available_rels))
        return nullptr;

    // Appending in this order puts the sub-select's entry n at rtoffset + n, matching the Var
    // numbers assigned above.
    parse->rtable = list_concat(parse->rtable, subselect->rtable);

    JoinExpr *result = makeNode(JoinExpr);
    result->jointype = under_not ? JoinKind::Anti : JoinKind::Semi;
    result->isNatural = false;
    result->larg = nullptr;
    // A single FROM item can be the join's right side directly. Several items keep their FromExpr,
    // whose quals were cleared earlier and now sit on the join.
    if (list_length(subselect->jointree->fromlist) == 1)
        result->rarg = (Node *) linitial(subselect->jointree->fromlist);
    else
        result->rarg = (Node *) subselect->jointree;
    result->usingClause = nullptr;
    result->quals = whereClause;
    result->alias = nullptr;
    result->rtindex = 0;
    return result;
}

/* ---- parameter sets of plan nodes ---- */

namespace {

struct finalize_primnode_context {
    PlannerInfo *root;
    Bitmapset *paramids; /* the parameters found so far */
};

bool finalize_primnode(Node *node, finalize_primnode_context *context);

bool finalize_primnode_cb(Node *node, void *context)
{
    return finalize_primnode(node, static_cast<finalize_primnode_context *>(context));
}

// Collects the executor parameters an expression reads. It returns false throughout, since true
// would end the tree walk early and lose the remaining parameters.
bool finalize_primnode(Node *node, finalize_primnode_context *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Param)) {
        if (((Param *) node)->paramkind == PARAM_EXECUTOR)
            context->paramids = bms_add_member(context->paramids, ((Param *) node)->paramid);
        return false;
    }
    if (IsA(node, SubPlan)) {
        auto *subplan = (SubPlan *) node;
        // A sub-plan contributes three things: parameters in its test except its own outputs,
        // parameters in its arguments, and those its plan needs from further out. If the plan
        // reads $1 and $4 and parParam is {1}, only 4 is added, since this expression supplies $1
        // through args.
        auto *plan = (Plan *) list_nth(context->root->glob->subplans, subplan->plan_id - 1);
        /* the test reads the sub-plan's own output parameters, which are not from outside */
        finalize_primnode(subplan->testexpr, context);
        const ListItem *lc;
        foreach (lc, subplan->paramIds)
            context->paramids = bms_del_member(context->paramids, lfirst_int(lc));
        finalize_primnode((Node *) subplan->args, context);
        // A copy is needed because deletions and bms_join modify the set, while the plan's
        // extParam has to survive for other readers.
        Bitmapset *subparamids = bms_copy(plan->extParam);
        foreach (lc, subplan->parParam)
            subparamids = bms_del_member(subparamids, lfirst_int(lc));
        context->paramids = bms_join(context->paramids, subparamids);
        return false;
    }
    return expression_tree_walker(node, finalize_primnode_cb, context);
}

// Computes the parameter sets of a plan tree bottom-up and returns the node's allParam.
// valid_params are the ids that may be read at this point; scan_params are those every scan below
// must depend on. The returned set still belongs to the node, so callers add its members to their
// own set and do not modify it.
Bitmapset *finalize_plan(PlannerInfo *root, Plan *plan, Bitmapset *valid_params, Bitmapset *scan_params)
{
    if (plan == nullptr)
        return nullptr;
    finalize_primnode_context context{root, nullptr};
    finalize_primnode((Node *) plan->targetlist, &context);
    finalize_primnode((Node *) plan->qual, &context);

    int locally_added_param = -1;
    Bitmapset *nestloop_params = nullptr;
    // The lambda captures by reference and sees valid_params and scan_params as they are when it
    // is called. ModifyTable must therefore add its own parameter before it visits its children.
    auto add_plan = [&](Plan *child) {
        context.paramids =
            bms_add_members(context.paramids, finalize_plan(root, child, valid_params, scan_params));
    };
    // Makes a parameter that this node sets readable below it and ties the scans below to it. The
    // sets are copied first because the caller still uses the originals for sibling plans, which
    // must not see the parameter.
    auto add_local_param = [&](int paramid) {
        locally_added_param = paramid;
        valid_params = bms_add_member(bms_copy(valid_params), paramid);
        scan_params = bms_add_member(bms_copy(scan_params), paramid);
    };

    switch (nodeTag(plan)) {
    case T_Result:
        finalize_primnode(((Result *) plan)->resconstantqual, &context);
        break;
    case T_SeqScan:
        context.paramids = bms_add_members(context.paramids, scan_params);
        break;
    case T_IndexScan:
        finalize_primnode((Node *) ((IndexScan *) plan)->indexqual, &context);
        finalize_primnode((Node *) ((IndexScan *) plan)->indexorderby, &context);
        context.paramids = bms_add_members(context.paramids, scan_params);
        break;
    case T_IndexOnlyScan:
        finalize_primnode((Node *) ((IndexOnlyScan *) plan)->indexqual, &context);
        finalize_primnode((Node *) ((IndexOnlyScan *) plan)->indexorderby, &context);
        context.paramids = bms_add_members(context.paramids, scan_params);
        break;
    case T_BitmapIndexScan:
        /* its scan parameters are those of the heap scan above */
        finalize_primnode((Node *) ((BitmapIndexScan *) plan)->indexqual, &context);
        break;
    case T_BitmapHeapScan:
        finalize_primnode((Node *) ((BitmapHeapScan *) plan)->bitmapqualorig, &context);
        context.paramids = bms_add_members(context.paramids, scan_params);
        break;
    case T_TidScan:
        finalize_primnode((Node *) ((TidScan *) plan)->tidquals, &context);
        context.paramids = bms_add_members(context.paramids, scan_params);
        break;
    case T_SubqueryScan:
        /* the sub-query's plan was finalized at its own level */
        context.paramids = bms_add_members(context.paramids, ((SubqueryScan *) plan)->subplan->extParam);
        context.paramids = bms_add_members(context.paramids, scan_params);
        break;
    case T_FunctionScan:
        finalize_primnode(((FunctionScan *) plan)->funcexpr, &context);
        context.paramids = bms_add_members(context.paramids, scan_params);
        break;
    case T_ValuesScan:
        /* A constant item holds no parameter: only the other items are walked. */
        for (ListItem *row = list_head(((ValuesScan *) plan)->values_lists); row != nullptr; row = lnext(row))
            for (ListItem *item = list_head((List *) lfirst(row)); item != nullptr; item = lnext(item))
                if (!IsA(lfirst(item), Const))
                    finalize_primnode((Node *) lfirst(item), &context);
        context.paramids = bms_add_members(context.paramids, scan_params);
        break;
    case T_CteScan: {
        int plan_id = ((CteScan *) plan)->ctePlanId;
        if (plan_id < 1 || plan_id > list_length(root->glob->subplans))
            elog(ERROR, "could not find plan for CteScan referencing plan ID %d", plan_id);
        auto *cteplan = (Plan *) list_nth(root->glob->subplans, plan_id - 1);
        // The scan depends on whatever the WITH query's plan needs from outside, so a change in
        // those parameters reaches the scan as well. That plan must already have its extParam.
        context.paramids = bms_add_members(context.paramids, cteplan->extParam);
        context.paramids = bms_add_members(context.paramids, scan_params);
        break;
    }
    case T_WorkTableScan:
        context.paramids = bms_add_member(context.paramids, ((WorkTableScan *) plan)->wtParam);
        context.paramids = bms_add_members(context.paramids, scan_params);
        break;
    case T_ForeignScan:
        finalize_primnode((Node *) ((ForeignScan *) plan)->fdw_exprs, &context);
        context.paramids = bms_add_members(context.paramids, scan_params);
        break;
    case T_ModifyTable: {
        auto *mtplan = (ModifyTable *) plan;
        add_local_param(mtplan->epqParam);
        finalize_primnode((Node *) mtplan->returningLists, &context);
        const ListItem *l;
        foreach (l, mtplan->plans)
            add_plan((Plan *) lfirst(l));
        break;
    }
    case T_Append:
    case T_MergeAppend:
    case T_BitmapAnd:
    case T_BitmapOr: {
        List *children = nodeTag(plan) == T_Append        ? ((Append *) plan)->appendplans
                         : nodeTag(plan) == T_MergeAppend ? ((MergeAppend *) plan)->mergeplans
                         : nodeTag(plan) == T_BitmapAnd   ? ((BitmapAnd *) plan)->bitmapplans
                                                          : ((BitmapOr *) plan)->bitmapplans;
        const ListItem *l;
        foreach (l, children)
            add_plan((Plan *) lfirst(l));
        break;
    }
    case T_RecursiveUnion:
        /* the work table's parameter is set here, not outside */
        locally_added_param = ((RecursiveUnion *) plan)->wtParam;
        // Only valid_params grows: the work table scan adds wtParam itself, and the other scans
        // below do not depend on it.
        valid_params = bms_add_member(bms_copy(valid_params), locally_added_param);
        break;
    case T_NestLoop: {
        finalize_primnode((Node *) ((Join *) plan)->joinqual, &context);
        const ListItem *l;
        // The ids the loop passes to its inner side are kept apart from valid_params, because the
        // outer side must not read them.
        foreach (l, ((NestLoop *) plan)->nestParams)
            nestloop_params = bms_add_member(nestloop_params, ((NestLoopParam *) lfirst(l))->paramno);
        break;
    }
    case T_MergeJoin:
        finalize_primnode((Node *) ((Join *) plan)->joinqual, &context);
        finalize_primnode((Node *) ((MergeJoin *) plan)->mergeclauses, &context);
        break;
    case T_HashJoin:
        finalize_primnode((Node *) ((Join *) plan)->joinqual, &context);
        finalize_primnode((Node *) ((HashJoin *) plan)->hashclauses, &context);
        break;
    case T_WindowAgg:
        finalize_primnode(((WindowAgg *) plan)->startOffset, &context);
        finalize_primnode(((WindowAgg *) plan)->endOffset, &context);
        break;
    case T_LockRows:
        add_local_param(((LockRows *) plan)->epqParam);
        break;
    case T_Limit:
        finalize_primnode(((Limit *) plan)->limitOffset, &context);
        finalize_primnode(((Limit *) plan)->limitCount, &context);
        break;
    case T_Material:
    case T_Sort:
    case T_Group:
    case T_Agg:
    case T_Unique:
    case T_Hash:
    case T_SetOp:
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(plan));
    }

    // The left child sees the sets as extended by this node's own parameter, but without a nested
    // loop's parameters.
    context.paramids =
        bms_add_members(context.paramids, finalize_plan(root, plan->lefttree, valid_params, scan_params));
    if (nestloop_params != nullptr) {
        /* the inner side may read what the loop passes it */
        Bitmapset *child_params = finalize_plan(root, plan->righttree, bms_union(nestloop_params, valid_params),
                                                scan_params);
        // What the loop supplies itself is no concern of the nodes above. With nestParams {3} and
        // an inner side that reads {3,5}, only 5 moves up. bms_difference builds a new set, so
        // bms_join may consume it without harming the child's.
        child_params = bms_difference(child_params, nestloop_params);
        context.paramids = bms_join(context.paramids, child_params);
    } else {
        context.paramids =
            bms_add_members(context.paramids, finalize_plan(root, plan->righttree, valid_params, scan_params));
    }

    // A parameter set by this node is not an outside dependency, so it is removed after all
    // children have reported. A node type adds at most one, which is why a single id is enough.
    if (locally_added_param >= 0)
        context.paramids = bms_del_member(context.paramids, locally_added_param);
    if (!bms_is_subset(context.paramids, valid_params))
        elog(ERROR, "plan should not reference subplan's variable");

    if (bms_is_empty(context.paramids)) {
        plan->extParam = nullptr;
        plan->allParam = nullptr;
    } else {
        // The two sets start equal but must be separate objects: SS_finalize_plan later changes
        // them differently when init plans are attached. An empty set is stored as a null pointer.
        plan->extParam = context.paramids;
        plan->allParam = bms_copy(context.paramids);
    }
    return plan->allParam;
}

} // namespace

// Fills in the parameter sets of one query level's plan. The level's init plans must already have
// theirs, since their extParam is read here. With attach_initplans false they stay in root for a
// later call, and their cost is not charged yet.
void SS_finalize_plan(PlannerInfo *root, Plan *plan, bool attach_initplans)
{
    Bitmapset *initExtParam = nullptr;
    Bitmapset *initSetParam = nullptr;
    double initplan_cost = 0;
    const ListItem *l;
    foreach (l, root->init_plans) {
        auto *initsubplan = (SubPlan *) lfirst(l);
        auto *initplan = (Plan *) list_nth(root->glob->subplans, initsubplan->plan_id - 1);
        // Gathers what the init plans read and what they set separately, because the two have
        // opposite effects on the top node's outside dependencies.
        initExtParam = bms_add_members(initExtParam, initplan->extParam);
        const ListItem *l2;
        foreach (l2, initsubplan->setParam)
            initSetParam = bms_add_member(initSetParam, lfirst_int(l2));
        initplan_cost += initsubplan->startup_cost + initsubplan->per_call_cost;
    }

    /* what the init plans set and what outer levels supply may be read anywhere */
    Bitmapset *valid_params = bms_copy(initSetParam);
    // paramid follows the list position, as ids are positions. A slot of this level is not valid
    // in general: unless an init plan sets it, the node that supplies it, such as a nested loop,
    // has to admit it during the walk.
    int paramid = 0;
    foreach (l, root->glob->paramlist) {
        auto *pitem = (PlannerParamItem *) lfirst(l);
        if (pitem->abslevel < root->query_level)
            valid_params = bms_add_member(valid_params, paramid);
        paramid++;
    }

    (void) finalize_plan(root, plan, valid_params, nullptr);

    if (attach_initplans) {
        plan->initPlan = root->init_plans;
        root->init_plans = nullptr;
        // The init plans' needs are added before their outputs are removed, so one init plan may
        // use another's result. If one sets $0 and a second reads $0 and sets $1, neither id
        // remains in extParam, while allParam contains both.
        plan->extParam = bms_add_members(plan->extParam, initExtParam);
        plan->extParam = bms_del_members(plan->extParam, initSetParam);
        if (bms_is_empty(plan->extParam))
            plan->extParam = nullptr;
        plan->allParam = bms_add_members(plan->allParam, initExtParam);
        plan->allParam = bms_add_members(plan->allParam, initSetParam);
        // The init plans' cost goes into both the startup and the total cost, as if each of them
        // ran before the first row.
        plan->startup_cost += initplan_cost;
        plan->total_cost += initplan_cost;
    }
}

// Turns a plan built at this same level into an init plan and returns the Param that holds its
// result. It is finalized before it joins init_plans, so its own output is not among the
// parameters it may read. Existing init plans are not attached to it and remain available to the
// main plan.
Param *SS_make_initplan_from_plan(PlannerInfo *root, Plan *plan, Oid resulttype, int32 resulttypmod,
                                  Oid resultcollation)
{
    SS_finalize_plan(root, plan, false);

    SubPlan *node = makeNode(SubPlan);
    node->subLinkType = SUBLINK_EXPR;
    get_first_col_type(plan, &node->firstColType, &node->firstColTypmod, &node->firstColCollation);
    /* the plan belongs to this level: it is its own planning state */
    add_plan_to_global(root, plan, root, node);
    // The list holds a pointer to the node, so setParam and the name can be filled in below.
    // SS_finalize_plan must not run for the main plan before that, or the output parameter would
    // be missing from the valid ones.
    root->init_plans = lappend(root->init_plans, node);
    cost_subplan(root, node, plan);

    Param *prm = generate_new_param(root, resulttype, resulttypmod, resultcollation);
    node->setParam = list_make1_int(prm->paramid);
    node->plan_name = psprintf("InitPlan %d (returns $%d)", node->plan_id, prm->paramid);
    return prm;
}
