/*
 * Aggregate and window-function calls: completing their analysis, the
 * checks over a finished query that they appear only where allowed and
 * that every column outside an aggregate is grouped, and the support-call
 * expressions the executor resolves polymorphic aggregates through.
 */
#include "parser/parse_agg.h"

#include "catalog/qx_constraint.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/relation.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/parse_clause.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteManip.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"

#include <cstring>

namespace {

/* The expression of the target entry a sort/group item points at. */
Node *sortgroup_expr(SortGroupClause *sgc, List *targetList)
{
    return (Node *) get_sortgroupclause_tle(sgc, targetList)->expr;
}

// Levels are counted from the expression the search starts at. min_varlevel stays -1 until
// something is found, and sublevels_up is the number of nested Query nodes the walk is inside.
struct MinLevelContext {
    int min_varlevel;
    int sublevels_up;
};

/* The smallest query level any column or aggregate of node belongs to, -1 when none. */
bool find_minimum_level_walker(Node *node, MinLevelContext *context)
{
    if (node == nullptr)
        return false;
    // Other node types keep -1, which fails the test below because sublevels_up is never negative.
    int level = -1;
    if (IsA(node, Var))
        level = (int) ((Var *) node)->varlevelsup;
    else if (IsA(node, Aggref))
        level = (int) ((Aggref *) node)->agglevelsup;
    // A column with varlevelsup 2 found inside one sub-select counts as level 1 here. One with
    // varlevelsup 0 in there belongs to the sub-select itself and is skipped.
    if (level >= context->sublevels_up) {
        level -= context->sublevels_up;
        if (context->min_varlevel < 0 || context->min_varlevel > level) {
            context->min_varlevel = level;
            /* Nothing can be lower than this query. */
            if (level == 0)
                return true;
        }
    }
    if (IsA(node, Query)) {
        // The context is shared with whatever is walked next, so the count has to come back down
        // after the subquery.
        context->sublevels_up++;
        bool result = query_tree_walker((Query *) node, typed_walker<MinLevelContext, find_minimum_level_walker>, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, typed_walker<MinLevelContext, find_minimum_level_walker>, context);
}

// The -1 for an expression without columns or aggregates is kept apart from 0, and
// transformAggregateCall turns it into 0 itself.
int find_minimum_level(Node *node)
{
    MinLevelContext context{-1, 0};
    find_minimum_level_walker(node, &context);
    return context.min_varlevel;
}

// groupClauses must already be flattened the same way as the expression being walked.
// func_grouped_rels points at a list of the caller's, so a relation proven in the target list need
// not be proven again for HAVING.
struct UngroupedContext {
    ParseState *pstate;
    Query *qry;
    List *groupClauses;
    bool have_non_var_grouping;
    List **func_grouped_rels;
    int sublevels_up;
};

// A false result means the subtree is acceptable. An ungrouped column is reported by raising an
// error, so no caller has to look at the result.
bool check_ungrouped_columns_walker(Node *node, UngroupedContext *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Const) || IsA(node, Param))
        return false;

    /* An aggregate of this level or above may read ungrouped columns. */
    if (IsA(node, Aggref) && (int) ((Aggref *) node)->agglevelsup >= context->sublevels_up)
        return false;

    // Whole expressions are compared before descending: with GROUP BY a + b, the output a + b
    // matches here and its a and b are never looked at alone. Inside a subquery the same columns
    // carry a higher varlevelsup than in the group list, so equal() could not match them and the
    // test is limited to level 0.
    if (context->have_non_var_grouping && context->sublevels_up == 0) {
        ListItem *gl;
        foreach (gl, context->groupClauses) {
            if (equal(node, lfirst(gl)))
                return false;
        }
    }

    if (IsA(node, Var)) {
        Var *var = (Var *) node;
        // The column belongs to the subquery being walked or to a query further out, so this
        // query's grouping has no say over it.
        if ((int) var->varlevelsup != context->sublevels_up)
            return false;
        // At level 0 with expression grouping, equal() above has compared the columns already.
        // Otherwise only relation and column number are compared, because in a sub-select one
        // level down the column has varlevelsup 1 while the group item has 0.
        if (!context->have_non_var_grouping || context->sublevels_up != 0) {
            ListItem *gl;
            foreach (gl, context->groupClauses) {
                Var *gvar = (Var *) lfirst(gl);
                if (IsA(gvar, Var) && gvar->varno == var->varno && gvar->varattno == var->varattno &&
                    gvar->varlevelsup == 0)
                    return false;
            }
        }

        /* A relation grouped by a key: all its columns are determined. */
        if (list_member_int(*context->func_grouped_rels, (int) var->varno))
            return false;
        // The column was found to be of the checked query, even when met inside a subquery, so its
        // varno indexes that query's range table.
        RangeTblEntry *rte = rt_fetch(var->varno, context->qry->rtable);
        // A successful proof is remembered by range table number, so further columns of the
        // relation are accepted by the list test above without repeating the lookup.
        if (rte->rtekind == RE_RELATION &&
            check_functional_grouping(rte->relid, var->varno, 0, context->groupClauses,
                                      &context->qry->constraintDeps)) {
            *context->func_grouped_rels = lappend_int(*context->func_grouped_rels, (int) var->varno);
            return false;
        }

        char *attname = get_rte_attribute_name(rte, var->varattno);
        /* The check is part of parseCheckAggregates, whose errors these are. */
        if (context->sublevels_up == 0)
            ereport_as(
                "parseCheckAggregates", ERROR,
                (errcode(ERRCODE_GROUPING_ERROR),
                 errmsg("column \"%s.%s\" must appear in the GROUP BY clause or be used in an aggregate function",
                        rte->eref->aliasname, attname),
                 parser_errposition(context->pstate, var->location)));
        // Here the column was met inside a sub-select, and the message says so because the column
        // is foreign to the query where it is written.
        ereport_as("parseCheckAggregates", ERROR,
                   (errcode(ERRCODE_GROUPING_ERROR),
                    errmsg("subquery uses ungrouped column \"%s.%s\" from outer query", rte->eref->aliasname, attname),
                    parser_errposition(context->pstate, var->location)));
    }

    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result =
            query_tree_walker((Query *) node, typed_walker<UngroupedContext, check_ungrouped_columns_walker>, context, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, typed_walker<UngroupedContext, check_ungrouped_columns_walker>, context);
}

// Callers have already found an aggregate of level 0 in clause, which is what gives the error its
// position. The routine argument makes the report carry the caller's name instead of this
// helper's.
[[noreturn]] void agg_misplaced(const char *routine, ParseState *pstate, const char *message, Node *clause)
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_GROUPING_ERROR), errmsg("%s", message),
                parser_errposition(pstate, locate_agg_of_level(clause, 0))));
}

void check_no_window_funcs(const char *routine, ParseState *pstate, Node *clause, const char *message)
{
    if (checkExprHasWindowFuncs(clause))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WINDOWING_ERROR), errmsg("%s", message),
                    parser_errposition(pstate, locate_windowfunc(clause))));
}

/* Whether an inline window specification is the same window as an existing definition. */
bool same_window(WindowDef *refwin, WindowDef *windef)
{
    // Two windows built on different base windows differ even if the rest agrees. The clauses
    // compared are still untransformed, so ORDER BY x and ORDER BY t.x make two windows even if
    // they mean one column.
    if (refwin->refname != nullptr || windef->refname != nullptr) {
        if (refwin->refname == nullptr || windef->refname == nullptr ||
            strcmp(refwin->refname, windef->refname) != 0)
            return false;
    }
    return equal(refwin->partitionClause, windef->partitionClause) &&
           equal(refwin->orderClause, windef->orderClause) && refwin->frameOptions == windef->frameOptions &&
           equal(refwin->startOffset, windef->startOffset) && equal(refwin->endOffset, windef->endOffset);
}

/* A placeholder executor parameter standing for one support-function argument. */
Param *placeholder_param(Oid type, Oid collation)
{
    // The parameter has no slot to read a value from, hence the id of -1. What it carries is the
    // type and collation of the argument.
    Param *param = makeNode(Param);
    param->paramkind = PARAM_EXECUTOR;
    param->paramid = -1;
    param->paramtype = type;
    param->paramtypmod = -1;
    param->paramcollid = collation;
    param->location = -1;
    return param;
}

} // namespace

// The arguments are turned into a small target list so that the ORDER BY and DISTINCT code written
// for select lists can serve aggregates too. Afterwards the query level that owns the aggregate is
// worked out and flagged.
void transformAggregateCall(ParseState *pstate, Aggref *agg, List *args, List *aggorder, bool agg_distinct)
{
    List *tlist = NIL;
    int attno = 1;
    ListItem *lc;
    foreach (lc, args)
        tlist = lappend(tlist, makeTargetEntry((Expr *) lfirst(lc), (int16) attno++, nullptr, false));

    /* Sort expressions that are not arguments join this target list, numbered after them. */
    int save_next_resno = pstate->nextResultNumber;
    // For f(x, y ORDER BY z) the arguments take numbers 1 and 2, attno ends as 3, and z becomes
    // entry 3.
    pstate->nextResultNumber = attno;

    // The last argument chooses the expression-only lookup, so ORDER BY 1 inside an aggregate is
    // the constant 1 and not the first argument. The call may append to tlist, which is why
    // agg->args is set only later.
    List *torder = transformSortClause(pstate, aggorder, &tlist, true, true);
    List *tdistinct = NIL;
    if (agg_distinct) {
        tdistinct = transformDistinctClause(pstate, &tlist, torder, true);
        foreach (lc, tdistinct) {
            SortGroupClause *sortcl = (SortGroupClause *) lfirst(lc);
            // Grouping operators may come back without an ordering one for a type that has
            // equality alone. That is enough for transformDistinctClause but not here, where the
            // input has to be sorted.
            if (!OidIsValid(sortcl->sortop)) {
                Node *expr = sortgroup_expr(sortcl, tlist);
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                                errmsg("could not identify an ordering operator for type %s",
                                       format_type_be(exprType(expr))),
                                errdetail("Aggregates with DISTINCT must be able to sort their inputs."),
                                parser_errposition(pstate, exprLocation(expr))));
            }
        }
    }
    // The enclosing select list goes on numbering where it had stopped, undisturbed by the
    // aggregate's own list.
    pstate->nextResultNumber = save_next_resno;

    agg->args = tlist;
    agg->aggorder = torder;
    agg->aggdistinct = tdistinct;

    /* An aggregate over outer columns only belongs to that outer query. */
    int min_varlevel = find_minimum_level((Node *) agg->args);
    // An inner aggregate of this level makes the minimum 0, so other minimums need no search. The
    // flag was set when the inner call was analysed and spares the walk when there is none.
    if (min_varlevel == 0 && pstate->hasAggregates && checkExprHasAggs((Node *) agg->args))
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR), errmsg("aggregate function calls cannot be nested"),
                        parser_errposition(pstate, locate_agg_of_level((Node *) agg->args, 0))));
    if (pstate->hasWindowFunctions && checkExprHasWindowFuncs((Node *) agg->args))
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("aggregate function calls cannot contain window function calls"),
                        parser_errposition(pstate, locate_windowfunc((Node *) agg->args))));
    // With no column or aggregate in the arguments, as in count(*), the call belongs to the query
    // it is written in.
    if (min_varlevel < 0)
        min_varlevel = 0;
    agg->agglevelsup = (uint32) min_varlevel;

    // A level of 2 climbs two parents, and it is that query which gets hasAggregates, not the one
    // containing the call. The loop uses up min_varlevel, so agglevelsup has to be stored before
    // it.
    ParseState *owner = pstate;
    while (min_varlevel-- > 0)
        owner = owner->parentState;
    owner->hasAggregates = true;
}

// The call is tied to its window by winref, a position in pstate->windowDefs counted from 1.
// transformWindowDefinitions numbers its results by the same order, so entries may be appended to
// that list but not moved or removed.
void transformWindowFuncCall(ParseState *pstate, WindowFunc *wfunc, WindowDef *windef)
{
    if (pstate->hasWindowFunctions && checkExprHasWindowFuncs((Node *) wfunc->args))
        ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR), errmsg("window function calls cannot be nested"),
                        parser_errposition(pstate, locate_windowfunc((Node *) wfunc->args))));

    uint32 winref = 0;
    if (windef->name != nullptr) {
        ListItem *lc;
        foreach (lc, pstate->windowDefs) {
            WindowDef *refwin = (WindowDef *) lfirst(lc);
            winref++;
            if (refwin->name != nullptr && strcmp(refwin->name, windef->name) == 0) {
                wfunc->winref = winref;
                break;
            }
        }
        // lc is null only when the loop ran to its end without a break, so no definition had the
        // name.
        if (lc == nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("window \"%s\" does not exist", windef->name),
                            parser_errposition(pstate, windef->location)));
    } else {
        /* The definition's own name is not compared: an identical named window is shared. */
        ListItem *lc;
        foreach (lc, pstate->windowDefs) {
            winref++;
            if (same_window((WindowDef *) lfirst(lc), windef)) {
                wfunc->winref = winref;
                break;
            }
        }
        if (lc == nullptr) {
            pstate->windowDefs = lappend(pstate->windowDefs, windef);
            wfunc->winref = (uint32) list_length(pstate->windowDefs);
        }
    }
    pstate->hasWindowFunctions = true;
}

// Misplaced aggregates are refused first, then the target list and HAVING are searched for
// ungrouped columns. It returns nothing: a query that breaks a rule ends in an error.
void parseCheckAggregates(ParseState *pstate, Query *qry)
{
    bool hasJoinRTEs = false;
    bool hasSelfRefRTEs = false;
    ListItem *lc;
    // Flattening join aliases is needed only when the range table has a join, so that is found out
    // first, along with any self-reference of a recursive query.
    foreach (lc, qry->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(lc);
        if (rte->rtekind == RE_JOIN)
            hasJoinRTEs = true;
        else if (rte->rtekind == RE_CTE && rte->self_reference)
            hasSelfRefRTEs = true;
    }

    if (qry->jointree != nullptr) {
        if (checkExprHasAggs(qry->jointree->quals))
            agg_misplaced(QX_FUNCNAME_MACRO, pstate, "aggregates not allowed in WHERE clause", qry->jointree->quals);
        if (checkExprHasAggs((Node *) qry->jointree->fromlist))
            agg_misplaced(QX_FUNCNAME_MACRO, pstate, "aggregates not allowed in JOIN conditions",
                          (Node *) qry->jointree->fromlist);
    }

    List *groupClauses = NIL;
    foreach (lc, qry->groupClause) {
        Node *expr = sortgroup_expr((SortGroupClause *) lfirst(lc), qry->targetList);
        if (checkExprHasAggs(expr))
            agg_misplaced(QX_FUNCNAME_MACRO, pstate, "aggregates not allowed in GROUP BY clause", expr);
        // Prepending reverses the list, which does no harm because it is only searched for
        // matches.
        groupClauses = lcons(expr, groupClauses);
    }

    /* Join alias columns are compared as the columns they stand for. */
    PlannerInfo *root = nullptr;
    // The PlannerInfo exists only for the flattening calls. With t JOIN u USING (a), the merged a
    // and t.a are different columns until both are flattened to t.a, so the group items and the
    // checked clauses must all go through it.
    if (hasJoinRTEs) {
        root = makeNode(PlannerInfo);
        root->parse = qry;
        root->hasJoinRTEs = true;
        groupClauses = (List *) flatten_join_alias_vars(root, (Node *) groupClauses);
    }

    bool have_non_var_grouping = false;
    // This has to follow the flattening: the merged column of a full join is a plain column before
    // it and a COALESCE after it.
    foreach (lc, groupClauses) {
        if (!IsA(lfirst(lc), Var)) {
            have_non_var_grouping = true;
            break;
        }
    }

    List *func_grouped_rels = NIL;
    UngroupedContext context{pstate, qry, groupClauses, have_non_var_grouping, &func_grouped_rels, 0};
    Node *clause = (Node *) qry->targetList;
    if (hasJoinRTEs)
        clause = flatten_join_alias_vars(root, clause);
    check_ungrouped_columns_walker(clause, &context);
    clause = qry->havingQual;
    if (hasJoinRTEs)
        clause = flatten_join_alias_vars(root, clause);
    check_ungrouped_columns_walker(clause, &context);

    if (pstate->hasAggregates && hasSelfRefRTEs)
        ereport(ERROR, (errcode(ERRCODE_INVALID_RECURSION),
                        errmsg("aggregate functions not allowed in a recursive query's recursive term"),
                        parser_errposition(pstate, locate_agg_of_level((Node *) qry, 0))));
}

// The target list is not searched because window calls may stand there. The clauses searched are
// those evaluated before window functions or used to define their windows.
void parseCheckWindowFuncs(ParseState *pstate, Query *qry)
{
    if (qry->jointree != nullptr) {
        check_no_window_funcs(QX_FUNCNAME_MACRO, pstate, qry->jointree->quals,
                              "window functions not allowed in WHERE clause");
        check_no_window_funcs(QX_FUNCNAME_MACRO, pstate, (Node *) qry->jointree->fromlist,
                              "window functions not allowed in JOIN conditions");
    }
    check_no_window_funcs(QX_FUNCNAME_MACRO, pstate, qry->havingQual, "window functions not allowed in HAVING clause");

    ListItem *lc;
    foreach (lc, qry->groupClause) {
        Node *expr = sortgroup_expr((SortGroupClause *) lfirst(lc), qry->targetList);
        check_no_window_funcs(QX_FUNCNAME_MACRO, pstate, expr, "window functions not allowed in GROUP BY clause");
    }

    foreach (lc, qry->windowClause) {
        WindowClause *wc = (WindowClause *) lfirst(lc);
        ListItem *l;
        foreach (l, wc->partitionClause) {
            Node *expr = sortgroup_expr((SortGroupClause *) lfirst(l), qry->targetList);
            check_no_window_funcs(QX_FUNCNAME_MACRO, pstate, expr, "window functions not allowed in window definition");
        }
        foreach (l, wc->orderClause) {
            Node *expr = sortgroup_expr((SortGroupClause *) lfirst(l), qry->targetList);
            check_no_window_funcs(QX_FUNCNAME_MACRO, pstate, expr, "window functions not allowed in window definition");
        }
    }
}

// For a state of int8 and one input of int4, the transition call is built as taking (int8, int4)
// and returning int8, and the final call as taking (int8) and returning the aggregate's result
// type.
void build_aggregate_fnexprs(const Oid *agg_input_types, int agg_num_inputs, Oid agg_state_type,
                             Oid agg_result_type, Oid agg_input_collation, Oid transfn_oid, Oid finalfn_oid,
                             Expr **transfnexpr, Expr **finalfnexpr)
{
    List *args = list_make1(placeholder_param(agg_state_type, agg_input_collation));
    for (int i = 0; i < agg_num_inputs; i++)
        args = lappend(args, placeholder_param(agg_input_types[i], agg_input_collation));
    *transfnexpr = (Expr *) makeFuncExpr(transfn_oid, agg_state_type, args, InvalidOid, agg_input_collation,
                                         COERCIONFORM_DONTCARE);

    // The null tells the caller that there is no final function, so both output pointers are set
    // on every path.
    if (!OidIsValid(finalfn_oid)) {
        *finalfnexpr = nullptr;
        return;
    }
    // A new list is made because the first one now belongs to the transition call.
    args = list_make1(placeholder_param(agg_state_type, agg_input_collation));
    *finalfnexpr = (Expr *) makeFuncExpr(finalfn_oid, agg_result_type, args, InvalidOid, agg_input_collation,
                                         COERCIONFORM_DONTCARE);
}
