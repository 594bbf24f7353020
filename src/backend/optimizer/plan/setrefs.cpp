/*
 * Final references of plans: one flat range table for the statement, Vars
 * above scans turned into references to their input plans' outputs, the
 * operator-function fill-in that expression preparation and cost estimation
 * share, and the dependencies a saved plan is invalidated by.
 */
#include "corvex.h"

#include "nodes/nodeFuncs.h"
#include "optimizer/planmain.h"

#include "access/transam.h"
#include "nodes/plannodes.h"
#include "nodes/relation.h"
#include "utils/syscache.h"
#include "utils/lsyscache.h"
#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "optimizer/pathnode.h"
#include "optimizer/tlist.h"
#include "tcop/utility.h"
#include "utils/elog.h"
#include "utils/palloc.h"

#include <algorithm>
#include <cstring>

namespace {

// Works on any node type with opno and opfuncid fields. The four public setters below are its
// instantiations.
template <typename T>
void fill_opfuncid(T *op)
{
    // An opfuncid that is already set is kept, so expression preparation, costing and this pass
    // may each call it on the same node and only the first call pays for the catalog look-up.
    if (op->opfuncid == InvalidOid)
        op->opfuncid = get_opcode(op->opno);
}

bool fix_opfuncids_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, OpExpr))
        set_opfuncid((OpExpr *) node);
    else if (IsA(node, DistinctExpr))
        set_opfuncid((DistinctExpr *) node);
    else if (IsA(node, NullIfExpr))
        set_opfuncid((NullIfExpr *) node);
    else if (IsA(node, ScalarArrayOpExpr))
        set_sa_opfuncid((ScalarArrayOpExpr *) node);
    // The visitor returns false itself, and a walker stops only at a true result, so the whole
    // tree is covered. Nodes are changed in place.
    return expression_tree_walker(node, fix_opfuncids_walker, context);
}

} // namespace

void fix_opfuncids(Node *node)
{
    fix_opfuncids_walker(node, nullptr);
}

void set_opfuncid(OpExpr *opexpr) { fill_opfuncid(opexpr); }
void set_opfuncid(DistinctExpr *opexpr) { fill_opfuncid(opexpr); }
void set_opfuncid(NullIfExpr *opexpr) { fill_opfuncid(opexpr); }
void set_sa_opfuncid(ScalarArrayOpExpr *opexpr) { fill_opfuncid(opexpr); }

// The caller must pass an OID that is already resolved: InvalidOid is zero, falls under the
// built-in limit and would be skipped without a sign that a dependency was lost.
void record_plan_function_dependency(PlannerInfo *root, Oid funcid)
{
    /* Built-in functions never change: no need to watch them. */
    if (funcid < FirstBootstrapObjectId)
        return;
    PlanInvalItem *inval_item = makeNode(PlanInvalItem);
    inval_item->cacheId = FUNCTION_BY_OID;
    // The item holds the hash of the syscache key, not the OID, so it can be compared with the
    // hash values that cache invalidation reports.
    inval_item->hashValue = GetSysCacheHashValue1(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    // Duplicates are not filtered out: a function called twice in a statement is listed twice.
    root->glob->invalItems = lappend(root->glob->invalItems, inval_item);
}

namespace {

/* One Var entry of an input plan's target list. */
struct tlist_vinfo {
    uint32 varno;
    int16 varattno;
    // Becomes the varattno of the rewritten Var, which then names an output column of the input
    // plan.
    int16 resno;
};

/* An input plan's target list prepared for look-ups. */
struct indexed_tlist {
    List *tlist;
    // May be smaller than the list's length, because only entries that are plain Vars are stored.
    int num_vars;
    // Lets the mutators skip the linear search of the whole target list when no entry could match
    // a PlaceHolderVar.
    bool has_ph_vars;
    // The same short cut for other expressions. An entry without an expression sets it too.
    bool has_non_vars;
    tlist_vinfo *vars; /* num_vars entries, in target-list order */
};

struct fix_scan_expr_context {
    PlannerInfo *root;
    // Number of entries the flat range table held before this query's own were appended. With 5
    // entries there, local varno 2 becomes 7.
    int rtoffset;
};

struct fix_join_expr_context {
    PlannerInfo *root;
    indexed_tlist *outer_itlist;
    // Null when there is just one input to search, as for RETURNING lists; the mutator tests it
    // before each use. The outer list, by contrast, must be given.
    indexed_tlist *inner_itlist;
    // A relation, in the query's own numbering, whose Vars may stay as they are apart from the
    // offset. Zero means that there is none.
    uint32 acceptable_rel;
    int rtoffset;
};

struct fix_upper_expr_context {
    PlannerInfo *root;
    indexed_tlist *subplan_itlist;
    uint32 newvarno;
    int rtoffset;
};

bool is_special_varno(uint32 varno)
{
    // Special varnos sit at the top of the number range and name an input or index tuple, not a
    // range table entry, so an offset must not be added to them. set_plan_references keeps real
    // indexes below INNER_VAR, which is what makes this single comparison enough.
    return varno >= INNER_VAR;
}

// The functions below renumber a copy, so a Var that is reachable from another tree as well is not
// shifted twice.
Var *copyVar(Var *var)
{
    Var *newvar = (Var *) palloc_object<Var>();
    *newvar = *var;
    return newvar;
}

// Changes the node itself, never its children; the walkers and mutators call it once per node they
// visit. The mutators call it before they copy, so the copy inherits the filled-in operator
// function.
void fix_expr_common(PlannerInfo *root, Node *node)
{
    if (IsA(node, Aggref)) {
        record_plan_function_dependency(root, ((Aggref *) node)->aggfnoid);
    } else if (IsA(node, WindowFunc)) {
        record_plan_function_dependency(root, ((WindowFunc *) node)->winfnoid);
    } else if (IsA(node, FuncExpr)) {
        record_plan_function_dependency(root, ((FuncExpr *) node)->funcid);
    } else if (IsA(node, OpExpr)) {
        // Filling in must come before recording: an opfuncid that is still InvalidOid would be
        // taken for a built-in function and dropped. The same order holds in the three branches
        // below.
        set_opfuncid((OpExpr *) node);
        record_plan_function_dependency(root, ((OpExpr *) node)->opfuncid);
    } else if (IsA(node, DistinctExpr)) {
        set_opfuncid((DistinctExpr *) node);
        record_plan_function_dependency(root, ((DistinctExpr *) node)->opfuncid);
    } else if (IsA(node, NullIfExpr)) {
        set_opfuncid((NullIfExpr *) node);
        record_plan_function_dependency(root, ((NullIfExpr *) node)->opfuncid);
    } else if (IsA(node, ScalarArrayOpExpr)) {
        set_sa_opfuncid((ScalarArrayOpExpr *) node);
        record_plan_function_dependency(root, ((ScalarArrayOpExpr *) node)->opfuncid);
    } else if (IsA(node, ArrayCoerceExpr)) {
        // An array coercion that needs no function per element leaves this invalid, and then there
        // is nothing to depend on.
        if (OidIsValid(((ArrayCoerceExpr *) node)->elemfuncid))
            record_plan_function_dependency(root, ((ArrayCoerceExpr *) node)->elemfuncid);
    } else if (IsA(node, Const)) {
        /* A relation named by a constant (a sequence function's argument) is a dependency too. */
        Const *con = (Const *) node;
        // The type alone decides; the OID is not checked to be a relation's. A null constant
        // carries no OID to read, hence the last test.
        if ((con->consttype == REGCLASSOID || con->consttype == OIDOID) && !con->constisnull)
            root->glob->relationOids = lappend_oid(root->glob->relationOids, DatumGetObjectId(con->constvalue));
    }
}

Node *fix_scan_expr_mutator(Node *node, void *context);

// The in-place variant for when no number changes: it fills in and records, but copies nothing.
bool fix_scan_expr_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    fix_expr_common(((fix_scan_expr_context *) context)->root, node);
    return expression_tree_walker(node, fix_scan_expr_walker, context);
}

Node *fix_scan_expr_mutator(Node *node, void *ctx)
{
    fix_scan_expr_context *context = (fix_scan_expr_context *) ctx;
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        Var *var = copyVar((Var *) node);
        Assert(var->varlevelsup == 0);
        // With an offset of 3, varno 2 becomes 5 while INNER_VAR stays as it is.
        if (!is_special_varno(var->varno))
            var->varno += (uint32) context->rtoffset;
        // Zero marks a Var without a table column behind it, and has to stay zero.
        if (var->varnoold > 0)
            var->varnoold += (uint32) context->rtoffset;
        return (Node *) var;
    }
    // Holds its relation number in a field of its own, which the generic mutator would copy
    // unchanged, so it is handled like a Var.
    if (IsA(node, CurrentOfExpr)) {
        CurrentOfExpr *cexpr = (CurrentOfExpr *) copyObject(node);
        if (!is_special_varno(cexpr->cvarno))
            cexpr->cvarno += (uint32) context->rtoffset;
        return (Node *) cexpr;
    }
    // The wrapper disappears from the result. Recursion goes through the mutator, so placeholders
    // nested inside are removed as well.
    if (IsA(node, PlaceHolderVar)) {
        /* At scan level the contained expression is computed directly. */
        return fix_scan_expr_mutator((Node *) ((PlaceHolderVar *) node)->phexpr, ctx);
    }
    fix_expr_common(context->root, node);
    return expression_tree_mutator(node, fix_scan_expr_mutator, ctx);
}

// The result may be a new tree or the very tree passed in, so callers must store what is returned.
// The copying path is needed if numbers shift or if the planner made any PlaceHolderVar (lastPHId
// not zero), since those must be stripped even at offset 0.
Node *fix_scan_expr(PlannerInfo *root, Node *node, int rtoffset)
{
    fix_scan_expr_context context = {root, rtoffset};
    if (rtoffset != 0 || root->glob->lastPHId != 0)
        return fix_scan_expr_mutator(node, &context);
    /* Nothing to renumber: walk only (operator functions, dependencies). */
    fix_scan_expr_walker(node, &context);
    return node;
}

List *fix_scan_list(PlannerInfo *root, List *list, int rtoffset)
{
    // A List is a node that the tree walker and mutator descend into, so one call handles all the
    // members.
    return (List *) fix_scan_expr(root, (Node *) list, rtoffset);
}

/*
 * fix_scan_list of a VALUES list's rows. With nothing to renumber the rows
 * are walked item by item: a constant item, which has nothing below it, is
 * checked as the walk would check it without walking it.
 */
List *fix_values_lists(PlannerInfo *root, List *rows, int rtoffset)
{
    // Must be the same test as in fix_scan_expr: the item-by-item loop below neither renumbers nor
    // strips placeholders.
    if (rtoffset != 0 || root->glob->lastPHId != 0)
        return fix_scan_list(root, rows, rtoffset);
    fix_scan_expr_context context = {root, rtoffset};
    for (ListItem *row = list_head(rows); row != nullptr; row = lnext(row))
        for (ListItem *item = list_head((List *) lfirst(row)); item != nullptr; item = lnext(item)) {
            Node *expr = (Node *) lfirst(item);
            if (IsA(expr, Const))
                fix_expr_common(root, expr);
            else
                fix_scan_expr_walker(expr, &context);
        }
    return rows;
}

// Has to run while the input plan's target list still has the query's own numbering, because
// look-ups compare it with expressions that are not yet renumbered. The zeroed allocation gives
// the count and both flags their start values.
indexed_tlist *build_tlist_index(List *tlist)
{
    indexed_tlist *itlist = palloc0_object<indexed_tlist>();
    itlist->tlist = tlist;
    // Sized for the case that every entry is a Var, and for at least one element so that an empty
    // target list does not ask for zero bytes.
    itlist->vars = palloc_array<tlist_vinfo>((size_t) std::max(list_length(tlist), 1));
    ListItem *l;
    foreach (l, tlist) {
        TargetEntry *tle = (TargetEntry *) lfirst(l);
        if (tle->expr != nullptr && IsA(tle->expr, Var)) {
            Var *var = (Var *) tle->expr;
            itlist->vars[itlist->num_vars++] = {var->varno, var->varattno, tle->resno};
        } else if (tle->expr != nullptr && IsA(tle->expr, PlaceHolderVar)) {
            itlist->has_ph_vars = true;
        } else {
            itlist->has_non_vars = true;
        }
    }
    return itlist;
}

/* As build_tlist_index, leaving out the Vars of ignore_rel (and never noting non-Vars). */
indexed_tlist *build_tlist_index_other_vars(List *tlist, uint32 ignore_rel)
{
    indexed_tlist *itlist = palloc0_object<indexed_tlist>();
    itlist->tlist = tlist;
    itlist->vars = palloc_array<tlist_vinfo>((size_t) std::max(list_length(tlist), 1));
    ListItem *l;
    foreach (l, tlist) {
        TargetEntry *tle = (TargetEntry *) lfirst(l);
        if (tle->expr != nullptr && IsA(tle->expr, Var)) {
            Var *var = (Var *) tle->expr;
            // A Var left out here is not found by the look-up and so reaches the acceptable_rel
            // branch of fix_join_expr_mutator, which keeps it a reference to the relation itself.
            if (var->varno != ignore_rel)
                itlist->vars[itlist->num_vars++] = {var->varno, var->varattno, tle->resno};
        } else if (tle->expr != nullptr && IsA(tle->expr, PlaceHolderVar)) {
            itlist->has_ph_vars = true;
        }
    }
    return itlist;
}

// Linear search in which the first match wins. If the entry with resno 3 is Var 2.5, then looking
// up 2.5 with OUTER_VAR gives OUTER_VAR.3. The copy keeps the type fields and the original column
// number, and null leaves it to the caller to decide whether a miss is an error.
Var *search_indexed_tlist_for_var(Var *var, indexed_tlist *itlist, uint32 newvarno, int rtoffset)
{
    for (int i = 0; i < itlist->num_vars; i++) {
        const tlist_vinfo &vinfo = itlist->vars[i];
        if (vinfo.varno == var->varno && vinfo.varattno == var->varattno) {
            Var *newvar = copyVar(var);
            newvar->varno = newvarno;
            newvar->varattno = vinfo.resno;
            if (newvar->varnoold > 0)
                newvar->varnoold += (uint32) rtoffset;
            return newvar;
        }
    }
    return nullptr;
}

Var *var_for_entry(TargetEntry *tle, uint32 newvarno)
{
    Var *newvar = makeVarFromTargetEntry(newvarno, tle);
    // A computed expression has no table column behind it. Zeros say so, and they also keep the
    // `varnoold > 0` tests elsewhere from adding an offset.
    newvar->varnoold = 0;
    newvar->varoattno = 0;
    return newvar;
}

Var *search_indexed_tlist_for_non_var(Node *node, indexed_tlist *itlist, uint32 newvarno)
{
    // Finds the entry by comparing whole expressions, so the node must be looked up before
    // anything in it is rewritten. The mutators therefore search first and descend afterwards.
    TargetEntry *tle = tlist_member(node, itlist->tlist);
    return tle != nullptr ? var_for_entry(tle, newvarno) : nullptr;
}

Var *search_indexed_tlist_for_sortgroupref(Node *node, uint32 sortgroupref, indexed_tlist *itlist,
                                           uint32 newvarno)
{
    ListItem *l;
    foreach (l, itlist->tlist) {
        TargetEntry *tle = (TargetEntry *) lfirst(l);
        // Both tests are needed: the reference tells equal expressions apart, and the comparison
        // rejects an entry that has the same reference but computes something else.
        if (tle->ressortgroupref == sortgroupref && equal(node, tle->expr))
            return var_for_entry(tle, newvarno);
    }
    return nullptr;
}

// Each node is tried against the outer input, then the inner one, and only a node found in neither
// is copied and descended into. A column that both inputs supply is thus taken from the outer
// side.
Node *fix_join_expr_mutator(Node *node, void *ctx)
{
    fix_join_expr_context *context = (fix_join_expr_context *) ctx;
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        Var *newvar = search_indexed_tlist_for_var(var, context->outer_itlist, OUTER_VAR, context->rtoffset);
        if (newvar != nullptr)
            return (Node *) newvar;
        if (context->inner_itlist != nullptr) {
            newvar = search_indexed_tlist_for_var(var, context->inner_itlist, INNER_VAR, context->rtoffset);
            if (newvar != nullptr)
                return (Node *) newvar;
        }
        // The number compared is the one before the offset. With acceptable_rel 1 and an offset of
        // 3, Var 1.2 comes out as 4.2, still a reference to the table's own column.
        if (context->acceptable_rel != 0 && var->varno == context->acceptable_rel) {
            var = copyVar(var);
            var->varno += (uint32) context->rtoffset;
            if (var->varnoold > 0)
                var->varnoold += (uint32) context->rtoffset;
            return (Node *) var;
        }
        // A Var cannot be computed at this level, so a miss means that the input plan does not
        // deliver a column this node needs. ERROR does not return, so control does not run on into
        // the cases below.
        elog_as("fix_join_expr", ERROR, "variable not found in subplan target lists");
    }
    if (IsA(node, PlaceHolderVar)) {
        if (context->outer_itlist->has_ph_vars) {
            Var *newvar = search_indexed_tlist_for_non_var(node, context->outer_itlist, OUTER_VAR);
            if (newvar != nullptr)
                return (Node *) newvar;
        }
        if (context->inner_itlist != nullptr && context->inner_itlist->has_ph_vars) {
            Var *newvar = search_indexed_tlist_for_non_var(node, context->inner_itlist, INNER_VAR);
            if (newvar != nullptr)
                return (Node *) newvar;
        }
        // Neither input has computed the placeholder, so its expression is evaluated here, with
        // its own Vars resolved by the same rules.
        return fix_join_expr_mutator((Node *) ((PlaceHolderVar *) node)->phexpr, ctx);
    }
    // The whole expression is tried before its parts. If the input outputs a + b, the node becomes
    // one reference; descending first would compute the sum again, and would fail if a and b are
    // not output separately.
    if (context->outer_itlist->has_non_vars) {
        Var *newvar = search_indexed_tlist_for_non_var(node, context->outer_itlist, OUTER_VAR);
        if (newvar != nullptr)
            return (Node *) newvar;
    }
    if (context->inner_itlist != nullptr && context->inner_itlist->has_non_vars) {
        Var *newvar = search_indexed_tlist_for_non_var(node, context->inner_itlist, INNER_VAR);
        if (newvar != nullptr)
            return (Node *) newvar;
    }
    fix_expr_common(context->root, node);
    return expression_tree_mutator(node, fix_join_expr_mutator, ctx);
}

// Takes qual lists and target lists alike, and NIL gives NIL. The result is a new list, so the
// caller has to store it.
List *fix_join_expr(PlannerInfo *root, List *clauses, indexed_tlist *outer_itlist, indexed_tlist *inner_itlist,
                    uint32 acceptable_rel, int rtoffset)
{
    fix_join_expr_context context = {root, outer_itlist, inner_itlist, acceptable_rel, rtoffset};
    return (List *) fix_join_expr_mutator((Node *) clauses, &context);
}

// The counterpart of fix_join_expr_mutator for a node with a single source of rows. No relation is
// exempt here, so every Var must be found in that one target list.
Node *fix_upper_expr_mutator(Node *node, void *ctx)
{
    fix_upper_expr_context *context = (fix_upper_expr_context *) ctx;
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        Var *newvar = search_indexed_tlist_for_var((Var *) node, context->subplan_itlist, context->newvarno,
                                                   context->rtoffset);
        if (newvar == nullptr)
            elog_as("fix_upper_expr", ERROR, "variable not found in subplan target list");
        return (Node *) newvar;
    }
    if (IsA(node, PlaceHolderVar)) {
        if (context->subplan_itlist->has_ph_vars) {
            Var *newvar = search_indexed_tlist_for_non_var(node, context->subplan_itlist, context->newvarno);
            if (newvar != nullptr)
                return (Node *) newvar;
        }
        return fix_upper_expr_mutator((Node *) ((PlaceHolderVar *) node)->phexpr, ctx);
    }
    if (context->subplan_itlist->has_non_vars) {
        Var *newvar = search_indexed_tlist_for_non_var(node, context->subplan_itlist, context->newvarno);
        if (newvar != nullptr)
            return (Node *) newvar;
    }
    fix_expr_common(context->root, node);
    return expression_tree_mutator(node, fix_upper_expr_mutator, ctx);
}

// newvarno says which tuple the references read: OUTER_VAR for an input plan, INDEX_VAR for the
// columns of an index.
Node *fix_upper_expr(PlannerInfo *root, Node *node, indexed_tlist *subplan_itlist, uint32 newvarno, int rtoffset)
{
    fix_upper_expr_context context = {root, subplan_itlist, newvarno, rtoffset};
    return fix_upper_expr_mutator(node, &context);
}

// Everything but the expression is carried over: column number, name, sort or group reference and
// junk flag. The original entry is left alone.
TargetEntry *flat_copy_tle(TargetEntry *tle, Node *newexpr)
{
    TargetEntry *newtle = palloc_object<TargetEntry>();
    *newtle = *tle;
    newtle->expr = (Expr *) newexpr;
    return newtle;
}

Plan *set_plan_refs(PlannerInfo *root, Plan *plan, int rtoffset);

void set_upper_references(PlannerInfo *root, Plan *plan, int rtoffset)
{
    // The input's target list is read before set_plan_refs gets to that input, so both sides still
    // use the same numbering.
    indexed_tlist *subplan_itlist = build_tlist_index(plan->lefttree->targetlist);
    List *output_targetlist = NIL;
    ListItem *l;
    foreach (l, plan->targetlist) {
        TargetEntry *tle = (TargetEntry *) lfirst(l);
        // If input entries 1 and 2 both compute f(x), with references 1 and 2, an output entry
        // with reference 2 must become OUTER_VAR.2. The plain search by expression would stop at
        // entry 1.
        Node *newexpr = nullptr;
        /* A grouping expression comes from the input entry of the same reference, even if it occurs twice. */
        if (tle->ressortgroupref != 0 && !(tle->expr != nullptr && IsA(tle->expr, Var)))
            newexpr = (Node *) search_indexed_tlist_for_sortgroupref((Node *) tle->expr, tle->ressortgroupref,
                                                                     subplan_itlist, OUTER_VAR);
        if (newexpr == nullptr)
            newexpr = fix_upper_expr(root, (Node *) tle->expr, subplan_itlist, OUTER_VAR, rtoffset);
        output_targetlist = lappend(output_targetlist, flat_copy_tle(tle, newexpr));
    }
    plan->targetlist = output_targetlist;
    plan->qual = (List *) fix_upper_expr(root, (Node *) plan->qual, subplan_itlist, OUTER_VAR, rtoffset);
}

// For nodes that hand rows through without computing: output column n is simply column n of the
// input. Nothing is looked up and no dependency is recorded here, as the expressions themselves
// are evaluated further down.
void set_dummy_tlist_references(Plan *plan, int rtoffset)
{
    List *output_targetlist = NIL;
    ListItem *l;
    foreach (l, plan->targetlist) {
        TargetEntry *tle = (TargetEntry *) lfirst(l);
        Var *oldvar = (Var *) tle->expr;
        Var *newvar = makeVar(OUTER_VAR, tle->resno, exprType((Node *) oldvar), exprTypmod((Node *) oldvar),
                              exprCollation((Node *) oldvar), 0);
        if (oldvar != nullptr && IsA(oldvar, Var)) {
            // Only the record of the origin is offset. With an offset of 3, an entry 3 holding Var
            // 2.5 becomes OUTER_VAR.3 with origin 5.5.
            newvar->varnoold = oldvar->varno + (uint32) rtoffset;
            newvar->varoattno = oldvar->varattno;
        } else {
            newvar->varnoold = 0;
            newvar->varoattno = 0;
        }
        output_targetlist = lappend(output_targetlist, flat_copy_tle(tle, (Node *) newvar));
    }
    plan->targetlist = output_targetlist;
}

void set_join_references(PlannerInfo *root, Join *join, int rtoffset)
{
    Plan *outer_plan = join->plan.lefttree;
    Plan *inner_plan = join->plan.righttree;
    // Both indexes are built once and shared by all the expressions of the join. Neither input has
    // been renumbered yet, which the look-ups rely on.
    indexed_tlist *outer_itlist = build_tlist_index(outer_plan->targetlist);
    indexed_tlist *inner_itlist = build_tlist_index(inner_plan->targetlist);

    // Passing 0 as acceptable_rel means that every Var in a join must come from one of the two
    // inputs.
    join->joinqual = fix_join_expr(root, join->joinqual, outer_itlist, inner_itlist, 0, rtoffset);

    if (IsA(join, NestLoop)) {
        NestLoop *nl = (NestLoop *) join;
        ListItem *lc;
        foreach (lc, nl->nestParams) {
            NestLoopParam *nlp = (NestLoopParam *) lfirst(lc);
            // The parameter's value is taken from the current outer row and handed to the inner
            // side, so only the outer target list is searched.
            nlp->paramval = (Var *) fix_upper_expr(root, (Node *) nlp->paramval, outer_itlist, OUTER_VAR, rtoffset);
            // The field is typed as a Var, but the rewrite may return any node. The check stops a
            // plan whose parameter is not a plain outer column.
            if (!(nlp->paramval != nullptr && IsA(nlp->paramval, Var) && nlp->paramval->varno == OUTER_VAR))
                elog(ERROR, "NestLoopParam was not reduced to a simple Var");
        }
    } else if (IsA(join, MergeJoin)) {
        MergeJoin *mj = (MergeJoin *) join;
        mj->mergeclauses = fix_join_expr(root, mj->mergeclauses, outer_itlist, inner_itlist, 0, rtoffset);
    } else if (IsA(join, HashJoin)) {
        HashJoin *hj = (HashJoin *) join;
        hj->hashclauses = fix_join_expr(root, hj->hashclauses, outer_itlist, inner_itlist, 0, rtoffset);
    }

    join->plan.targetlist = fix_join_expr(root, join->plan.targetlist, outer_itlist, inner_itlist, 0, rtoffset);
    join->plan.qual = fix_join_expr(root, join->plan.qual, outer_itlist, inner_itlist, 0, rtoffset);
}

// In a RETURNING list, columns of the modified table are read from the table row, and other
// relations' columns from the output of the plan below. resultRelation must be the number before
// the offset, and topplan must not have been fixed yet.
List *set_returning_clause_references(PlannerInfo *root, List *rlist, Plan *topplan, uint32 resultRelation,
                                      int rtoffset)
{
    indexed_tlist *itlist = build_tlist_index_other_vars(topplan->targetlist, resultRelation);
    return fix_join_expr(root, rlist, itlist, nullptr, resultRelation, rtoffset);
}

void set_indexonlyscan_references(PlannerInfo *root, IndexOnlyScan *plan, int rtoffset)
{
    // The order matters: the look-ups need indextlist in its old numbering, so it is renumbered as
    // the last step of this function.
    indexed_tlist *index_itlist = build_tlist_index(plan->indextlist);
    plan->scan.scanrelid += (uint32) rtoffset;
    plan->scan.plan.targetlist =
        (List *) fix_upper_expr(root, (Node *) plan->scan.plan.targetlist, index_itlist, INDEX_VAR, rtoffset);
    plan->scan.plan.qual =
        (List *) fix_upper_expr(root, (Node *) plan->scan.plan.qual, index_itlist, INDEX_VAR, rtoffset);
    plan->indexqual = fix_scan_list(root, plan->indexqual, rtoffset);
    plan->indexorderby = fix_scan_list(root, plan->indexorderby, rtoffset);
    plan->indextlist = fix_scan_list(root, plan->indextlist, rtoffset);
}

// Tells whether the scan node merely repeats its sub-query's output, so that it can be dropped.
// Columns 1, 2 over a two-column sub-query pass; 2, 1 fail at the first entry. Any filter makes
// the node necessary.
bool trivial_subqueryscan(SubqueryScan *plan)
{
    if (plan->scan.plan.qual != NIL)
        return false;
    // Equal lengths also let the loop below advance both lists while testing just one of them for
    // the end.
    if (list_length(plan->scan.plan.targetlist) != list_length(plan->subplan->targetlist))
        return false;
    int attrno = 1;
    ListItem *lp = list_head(plan->scan.plan.targetlist);
    ListItem *lc = list_head(plan->subplan->targetlist);
    for (; lp != nullptr; lp = lnext(lp), lc = lnext(lc), attrno++) {
        TargetEntry *ptle = (TargetEntry *) lfirst(lp);
        TargetEntry *ctle = (TargetEntry *) lfirst(lc);
        if (ptle->resjunk != ctle->resjunk)
            return false;
        if (ptle->expr != nullptr && IsA(ptle->expr, Var)) {
            if (((Var *) ptle->expr)->varattno != attrno)
                return false;
        } else if (ptle->expr != nullptr && IsA(ptle->expr, Const)) {
            // A constant is acceptable only if the sub-query yields the same constant in that
            // position.
            if (!equal(ptle->expr, ctle->expr))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

Plan *set_subqueryscan_references(PlannerInfo *root, SubqueryScan *plan, int rtoffset)
{
    // Must come before scanrelid is offset, since the look-up uses the query's own numbering.
    RelOptInfo *rel = find_base_rel(root, (int) plan->scan.scanrelid);
    // The sub-query has its own range table, so it goes through the full entry point and gets its
    // own offset rather than the rtoffset passed in here.
    plan->subplan = set_plan_references(rel->subroot, plan->subplan);

    if (trivial_subqueryscan(plan)) {
        Plan *result = plan->subplan;
        // The scan node is about to vanish, so the init plans attached to it move to the node that
        // takes its place, ahead of that node's own.
        result->initPlan = list_concat(plan->scan.plan.initPlan, result->initPlan);
        ListItem *lp = list_head(plan->scan.plan.targetlist);
        ListItem *lc = list_head(result->targetlist);
        for (; lp != nullptr && lc != nullptr; lp = lnext(lp), lc = lnext(lc)) {
            TargetEntry *ptle = (TargetEntry *) lfirst(lp);
            TargetEntry *ctle = (TargetEntry *) lfirst(lc);
            // Column names and origins as the outer query sees them replace those of the
            // sub-query. Without this, dropping the node would change how the result is labelled.
            ctle->resname = ptle->resname;
            ctle->resorigtbl = ptle->resorigtbl;
            ctle->resorigcol = ptle->resorigcol;
        }
        return result;
    }
    plan->scan.scanrelid += (uint32) rtoffset;
    plan->scan.plan.targetlist = fix_scan_list(root, plan->scan.plan.targetlist, rtoffset);
    plan->scan.plan.qual = fix_scan_list(root, plan->scan.plan.qual, rtoffset);
    return (Plan *) plan;
}

void fix_scan_head(PlannerInfo *root, Scan *scan, int rtoffset)
{
    scan->scanrelid += (uint32) rtoffset;
    scan->plan.targetlist = fix_scan_list(root, scan->plan.targetlist, rtoffset);
    scan->plan.qual = fix_scan_list(root, scan->plan.qual, rtoffset);
}

// Adds to the marks in place, so it must run just once on each list.
void offset_rowmarks(List *rowMarks, int rtoffset)
{
    ListItem *l;
    foreach (l, rowMarks) {
        PlanRowMark *rc = (PlanRowMark *) lfirst(l);
        rc->rti += (uint32) rtoffset;
        rc->prti += (uint32) rtoffset;
    }
}

void fix_child_plans(PlannerInfo *root, List *plans, int rtoffset)
{
    ListItem *l;
    // The result is written back into the cell, because a trivial SubqueryScan comes back as a
    // different node.
    foreach (l, plans)
        lfirst(l) = set_plan_refs(root, (Plan *) lfirst(l), rtoffset);
}

// Fixes the node first and its inputs afterwards, and returns the node to link in its place, which
// need not be the one passed.
Plan *set_plan_refs(PlannerInfo *root, Plan *plan, int rtoffset)
{
    if (plan == nullptr)
        return nullptr;

    switch (nodeTag(plan)) {
    case T_SeqScan:
    case T_CteScan:
    case T_WorkTableScan:
        fix_scan_head(root, (Scan *) plan, rtoffset);
        break;
    case T_IndexScan: {
        IndexScan *splan = (IndexScan *) plan;
        fix_scan_head(root, &splan->scan, rtoffset);
        splan->indexqual = fix_scan_list(root, splan->indexqual, rtoffset);
        splan->indexqualorig = fix_scan_list(root, splan->indexqualorig, rtoffset);
        splan->indexorderby = fix_scan_list(root, splan->indexorderby, rtoffset);
        splan->indexorderbyorig = fix_scan_list(root, splan->indexorderbyorig, rtoffset);
        break;
    }
    case T_IndexOnlyScan:
        set_indexonlyscan_references(root, (IndexOnlyScan *) plan, rtoffset);
        break;
    // Only the relation number and the index conditions are handled; the node's target list and
    // qual are left as they are.
    case T_BitmapIndexScan: {
        BitmapIndexScan *splan = (BitmapIndexScan *) plan;
        splan->scan.scanrelid += (uint32) rtoffset;
        splan->indexqual = fix_scan_list(root, splan->indexqual, rtoffset);
        splan->indexqualorig = fix_scan_list(root, splan->indexqualorig, rtoffset);
        break;
    }
    case T_BitmapHeapScan: {
        BitmapHeapScan *splan = (BitmapHeapScan *) plan;
        fix_scan_head(root, &splan->scan, rtoffset);
        splan->bitmapqualorig = fix_scan_list(root, splan->bitmapqualorig, rtoffset);
        break;
    }
    case T_TidScan: {
        TidScan *splan = (TidScan *) plan;
        fix_scan_head(root, &splan->scan, rtoffset);
        splan->tidquals = fix_scan_list(root, splan->tidquals, rtoffset);
        break;
    }
    case T_FunctionScan: {
        FunctionScan *splan = (FunctionScan *) plan;
        fix_scan_head(root, &splan->scan, rtoffset);
        splan->funcexpr = fix_scan_expr(root, splan->funcexpr, rtoffset);
        break;
    }
    case T_ValuesScan: {
        ValuesScan *splan = (ValuesScan *) plan;
        fix_scan_head(root, &splan->scan, rtoffset);
        splan->values_lists = fix_values_lists(root, splan->values_lists, rtoffset);
        break;
    }
    case T_ForeignScan: {
        ForeignScan *splan = (ForeignScan *) plan;
        fix_scan_head(root, &splan->scan, rtoffset);
        splan->fdw_exprs = fix_scan_list(root, splan->fdw_exprs, rtoffset);
        break;
    }
    case T_SubqueryScan:
        /* The sub-query's plan is fixed there; nothing below is walked again here. */
        return set_subqueryscan_references(root, (SubqueryScan *) plan, rtoffset);
    case T_NestLoop:
    case T_MergeJoin:
    case T_HashJoin:
        set_join_references(root, (Join *) plan, rtoffset);
        break;
    case T_Result: {
        Result *splan = (Result *) plan;
        // With an input, expressions refer to that input's output. Without one there is nothing to
        // refer to, and they are treated like those of a scan.
        if (splan->plan.lefttree != nullptr) {
            set_upper_references(root, plan, rtoffset);
        } else {
            splan->plan.targetlist = fix_scan_list(root, splan->plan.targetlist, rtoffset);
            splan->plan.qual = fix_scan_list(root, splan->plan.qual, rtoffset);
        }
        // Not resolved against the input's target list, even where there is an input. The window
        // frame and LIMIT expressions below are handled the same way.
        splan->resconstantqual = fix_scan_expr(root, splan->resconstantqual, rtoffset);
        break;
    }
    case T_Group:
    case T_Agg:
        set_upper_references(root, plan, rtoffset);
        break;
    case T_WindowAgg: {
        WindowAgg *wplan = (WindowAgg *) plan;
        set_upper_references(root, plan, rtoffset);
        wplan->startOffset = fix_scan_expr(root, wplan->startOffset, rtoffset);
        wplan->endOffset = fix_scan_expr(root, wplan->endOffset, rtoffset);
        break;
    }
    case T_Material:
    case T_Sort:
    case T_Unique:
    case T_Hash:
    case T_SetOp:
    case T_RecursiveUnion:
        set_dummy_tlist_references(plan, rtoffset);
        break;
    case T_LockRows:
        set_dummy_tlist_references(plan, rtoffset);
        offset_rowmarks(((LockRows *) plan)->rowMarks, rtoffset);
        break;
    case T_Limit: {
        Limit *splan = (Limit *) plan;
        set_dummy_tlist_references(plan, rtoffset);
        splan->limitOffset = fix_scan_expr(root, splan->limitOffset, rtoffset);
        splan->limitCount = fix_scan_expr(root, splan->limitCount, rtoffset);
        break;
    }
    case T_Append:
        set_dummy_tlist_references(plan, rtoffset);
        // The inputs hang in a list instead of lefttree and righttree, so the recursion at the end
        // of this function would not reach them.
        fix_child_plans(root, ((Append *) plan)->appendplans, rtoffset);
        break;
    case T_MergeAppend:
        set_dummy_tlist_references(plan, rtoffset);
        fix_child_plans(root, ((MergeAppend *) plan)->mergeplans, rtoffset);
        break;
    case T_BitmapAnd:
        fix_child_plans(root, ((BitmapAnd *) plan)->bitmapplans, rtoffset);
        break;
    case T_BitmapOr:
        fix_child_plans(root, ((BitmapOr *) plan)->bitmapplans, rtoffset);
        break;
    case T_ModifyTable: {
        ModifyTable *splan = (ModifyTable *) plan;
        // This comes first because it needs both the result relation numbers without the offset
        // and the sub-plans' target lists before they are fixed. Both change further down.
        if (splan->returningLists != NIL) {
            List *newRL = NIL;
            ListItem *lcrl = list_head(splan->returningLists);
            ListItem *lcrr = list_head(splan->resultRelations);
            ListItem *lcp = list_head(splan->plans);
            // The three lists run in parallel: the n-th RETURNING list belongs to the n-th result
            // relation and the n-th sub-plan.
            for (; lcrl != nullptr && lcrr != nullptr && lcp != nullptr;
                 lcrl = lnext(lcrl), lcrr = lnext(lcrr), lcp = lnext(lcp)) {
                List *rlist = set_returning_clause_references(root, (List *) lfirst(lcrl), (Plan *) lfirst(lcp),
                                                              (uint32) lfirst_int(lcrr), rtoffset);
                newRL = lappend(newRL, rlist);
            }
            splan->returningLists = newRL;
            // The node's own output is described by the first list, as a copy that does not share
            // nodes with it.
            splan->plan.targetlist = (List *) copyObject(linitial(newRL));
        }
        ListItem *l;
        foreach (l, splan->resultRelations)
            lfirst_int(l) += rtoffset;
        offset_rowmarks(splan->rowMarks, rtoffset);
        fix_child_plans(root, splan->plans, rtoffset);
        // Position at which this node's relations start in the statement-wide list, taken before
        // they are appended. If 2 are already there, the index is 2.
        splan->resultRelIndex = list_length(root->glob->resultRelations);
        // A copy is appended so that the global list does not share cells with the node's own
        // list.
        root->glob->resultRelations = list_concat(root->glob->resultRelations, list_copy(splan->resultRelations));
        break;
    }
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(plan));
    }

    // Inputs come last, since the steps above compared this node's expressions with the inputs'
    // target lists as they were. Renumbering an input earlier would make those look-ups miss.
    plan->lefttree = set_plan_refs(root, plan->lefttree, rtoffset);
    plan->righttree = set_plan_refs(root, plan->righttree, rtoffset);
    return plan;
}

bool extract_query_dependencies_walker(Node *node, void *context);

} // namespace

Plan *set_plan_references(PlannerInfo *root, Plan *plan)
{
    PlannerGlobal *glob = root->glob;
    // Has to be taken before the loop below appends anything. As entries are added in order, local
    // index i ends up at rtoffset + i: with 3 entries present, entry 1 becomes 4.
    int rtoffset = list_length(glob->finalrtable);

    ListItem *lc;
    foreach (lc, root->parse->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(lc);
        /* A flat copy without what only planning needed. */
        RangeTblEntry *newrte = palloc_object<RangeTblEntry>();
        *newrte = *rte;
        // The lists are dropped from the copy alone; the query's own entry keeps them.
        newrte->subquery = nullptr;
        newrte->joinaliasvars = NIL;
        newrte->funcexpr = nullptr;
        newrte->funccoltypes = NIL;
        newrte->funccoltypmods = NIL;
        newrte->funccolcollations = NIL;
        newrte->values_lists = NIL;
        newrte->values_collations = NIL;
        newrte->ctecoltypes = NIL;
        newrte->ctecoltypmods = NIL;
        newrte->ctecolcollations = NIL;
        glob->finalrtable = lappend(glob->finalrtable, newrte);
        if (newrte->rtekind == RE_RELATION)
            glob->relationOids = lappend_oid(glob->relationOids, newrte->relid);
    }

    /* Range-table indexes must stay below the special varnos. */
    if (list_length(glob->finalrtable) >= (int) INNER_VAR)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("too many range table entries")));

    foreach (lc, root->rowMarks) {
        PlanRowMark *rc = (PlanRowMark *) lfirst(lc);
        PlanRowMark *newrc = palloc_object<PlanRowMark>();
        *newrc = *rc;
        // The offset goes on a copy. Marks inside LockRows and ModifyTable nodes are offset
        // separately, so one shared with them would otherwise be moved twice.
        newrc->rti += (uint32) rtoffset;
        newrc->prti += (uint32) rtoffset;
        glob->finalrowmarks = lappend(glob->finalrowmarks, newrc);
    }

    return set_plan_refs(root, plan, rtoffset);
}

namespace {

// Collects dependencies from a query tree instead of a plan. It descends into sub-queries, so
// relations at all levels are recorded.
bool extract_query_dependencies_walker(Node *node, void *context)
{
    PlannerInfo *root = (PlannerInfo *) context;
    if (node == nullptr)
        return false;
    Assert(!IsA(node, PlaceHolderVar));
    if (IsA(node, Query)) {
        Query *query = (Query *) node;
        if (query->commandType == CommandType::Utility) {
            // Some utility statements wrap a query that gets planned, and its dependencies count.
            // One without such a query adds nothing.
            query = UtilityContainsQuery(query->utilityStmt);
            if (query == nullptr)
                return false;
        }
        ListItem *lc;
        foreach (lc, query->rtable) {
            RangeTblEntry *rte = (RangeTblEntry *) lfirst(lc);
            if (rte->rtekind == RE_RELATION)
                root->glob->relationOids = lappend_oid(root->glob->relationOids, rte->relid);
        }
        return query_tree_walker(query, extract_query_dependencies_walker, context, 0);
    }
    // Besides recording, this fills in missing operator functions in the caller's tree, so the
    // queries passed in may be modified.
    fix_expr_common(root, node);
    return expression_tree_walker(node, extract_query_dependencies_walker, context);
}

} // namespace

// Needs no planning run: the walker uses only root->glob and its two lists, so zeroed structs on
// the stack are enough, with both lists starting as NIL. The list cells are allocated separately
// and outlive them. The results may contain duplicates.
void extract_query_dependencies(List *queries, List **relationOids, List **invalItems)
{
    PlannerGlobal glob;
    memset(&glob, 0, sizeof(glob));
    glob.type = T_PlannerGlobal;
    PlannerInfo root;
    memset(&root, 0, sizeof(root));
    root.type = T_PlannerInfo;
    root.glob = &glob;

    extract_query_dependencies_walker((Node *) queries, &root);

    *relationOids = glob.relationOids;
    *invalItems = glob.invalItems;
}
