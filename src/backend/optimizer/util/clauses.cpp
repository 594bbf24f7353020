/*
 * Clause utilities of the planner.
 */
#include "corvex.h"

#include "optimizer/clauses.h"

#include "nodes/makefuncs.h"
#include "utils/elog.h"

#define FOLD_STANDIN(name) \
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", name)))

Node *get_leftop(const Expr *clause)
{
    const OpExpr *expr = (const OpExpr *) clause;
    if (expr->args != NIL)
        return (Node *) linitial(expr->args);
    return nullptr;
}

Node *get_rightop(const Expr *clause)
{
    const OpExpr *expr = (const OpExpr *) clause;
    if (list_length(expr->args) >= 2)
        return (Node *) lsecond(expr->args);
    return nullptr;
}

Expr *make_ands_explicit(List *andclauses)
{
    if (andclauses == NIL)
        return (Expr *) makeBoolConst(true, false);
    if (list_length(andclauses) == 1)
        return (Expr *) linitial(andclauses);
    return makeBoolExpr(BOOL_AND, andclauses, -1);
}

Node *make_and_qual(Node *qual1, Node *qual2)
{
    if (qual1 == nullptr)
        return qual2;
    if (qual2 == nullptr)
        return qual1;
    return (Node *) makeBoolExpr(BOOL_AND, list_make2(qual1, qual2), -1);
}

List *make_ands_implicit(Expr *clause)
{
    if (clause == nullptr)
        return NIL;
    if (IsA(clause, BoolExpr) && ((const BoolExpr *) clause)->boolop == BOOL_AND)
        return ((const BoolExpr *) clause)->args;
    if (IsA(clause, Const)) {
        const Const *c = (const Const *) clause;
        /* A constant true (not null) is no condition at all. */
        if (!c->constisnull && DatumGetBool(c->constvalue))
            return NIL;
    }
    return list_make1(clause);
}

Node *strip_implicit_coercions(Node *node)
{
    while (node != nullptr) {
        Node *arg = nullptr;
        switch (nodeTag(node)) {
        case T_FuncExpr: {
            const FuncExpr *f = (const FuncExpr *) node;
            if (f->funcformat == COERCIONFORM_IMPLICIT_CAST)
                arg = (Node *) linitial(f->args);
            break;
        }
        case T_RelabelType:
            if (((const RelabelType *) node)->relabelformat == COERCIONFORM_IMPLICIT_CAST)
                arg = (Node *) ((const RelabelType *) node)->arg;
            break;
        case T_CoerceViaIO:
            if (((const CoerceViaIO *) node)->coerceformat == COERCIONFORM_IMPLICIT_CAST)
                arg = (Node *) ((const CoerceViaIO *) node)->arg;
            break;
        case T_ArrayCoerceExpr:
            if (((const ArrayCoerceExpr *) node)->coerceformat == COERCIONFORM_IMPLICIT_CAST)
                arg = (Node *) ((const ArrayCoerceExpr *) node)->arg;
            break;
        case T_ConvertRowtypeExpr:
            if (((const ConvertRowtypeExpr *) node)->convertformat == COERCIONFORM_IMPLICIT_CAST)
                arg = (Node *) ((const ConvertRowtypeExpr *) node)->arg;
            break;
        case T_CoerceToDomain:
            if (((const CoerceToDomain *) node)->coercionformat == COERCIONFORM_IMPLICIT_CAST)
                arg = (Node *) ((const CoerceToDomain *) node)->arg;
            break;
        default:
            break;
        }
        if (arg == nullptr)
            return node;
        node = arg;
    }
    return nullptr;
}

/* TODO(standin:planner): bodies being written; each raises until it is. */
Expr *make_opclause(Oid, Oid, bool, Expr *, Expr *, Oid, Oid)
{
    FOLD_STANDIN("make_opclause");
    return nullptr;
}

bool not_clause(Node *)
{
    FOLD_STANDIN("not_clause");
    return false;
}

bool or_clause(Node *)
{
    FOLD_STANDIN("or_clause");
    return false;
}

bool and_clause(Node *)
{
    FOLD_STANDIN("and_clause");
    return false;
}

Expr *make_notclause(Expr *)
{
    FOLD_STANDIN("make_notclause");
    return nullptr;
}

Expr *get_notclausearg(Expr *)
{
    FOLD_STANDIN("get_notclausearg");
    return nullptr;
}

Expr *make_orclause(List *)
{
    FOLD_STANDIN("make_orclause");
    return nullptr;
}

Expr *make_andclause(List *)
{
    FOLD_STANDIN("make_andclause");
    return nullptr;
}

bool contain_agg_clause(Node *)
{
    FOLD_STANDIN("contain_agg_clause");
    return false;
}

void count_agg_clauses(PlannerInfo *, Node *, AggCostTotals *)
{
    FOLD_STANDIN("count_agg_clauses");
}

bool contain_window_function(Node *)
{
    FOLD_STANDIN("contain_window_function");
    return false;
}

WindowFunctionSets *find_window_functions(Node *, Index)
{
    FOLD_STANDIN("find_window_functions");
    return nullptr;
}

double expression_returns_set_rows(Node *)
{
    FOLD_STANDIN("expression_returns_set_rows");
    return 1;
}

double tlist_returns_set_rows(List *)
{
    FOLD_STANDIN("tlist_returns_set_rows");
    return 1;
}

bool contain_subplans(Node *)
{
    FOLD_STANDIN("contain_subplans");
    return false;
}

bool contain_mutable_functions(Node *)
{
    FOLD_STANDIN("contain_mutable_functions");
    return false;
}

bool contain_volatile_functions(Node *)
{
    FOLD_STANDIN("contain_volatile_functions");
    return false;
}

bool contain_nonstrict_functions(Node *)
{
    FOLD_STANDIN("contain_nonstrict_functions");
    return false;
}

bool contain_leaky_functions(Node *)
{
    FOLD_STANDIN("contain_leaky_functions");
    return false;
}

bool is_strict_saop(ScalarArrayOpExpr *, bool)
{
    FOLD_STANDIN("is_strict_saop");
    return false;
}

Bitmapset *find_nonnullable_rels(Node *)
{
    FOLD_STANDIN("find_nonnullable_rels");
    return nullptr;
}

List *find_nonnullable_vars(Node *)
{
    FOLD_STANDIN("find_nonnullable_vars");
    return NIL;
}

List *find_forced_null_vars(Node *)
{
    FOLD_STANDIN("find_forced_null_vars");
    return NIL;
}

Var *find_forced_null_var(Node *)
{
    FOLD_STANDIN("find_forced_null_var");
    return nullptr;
}

bool is_pseudo_constant_clause(Node *)
{
    FOLD_STANDIN("is_pseudo_constant_clause");
    return false;
}

bool is_pseudo_constant_clause_relids(Node *, Bitmapset *)
{
    FOLD_STANDIN("is_pseudo_constant_clause_relids");
    return false;
}

int NumRelids(Node *)
{
    FOLD_STANDIN("NumRelids");
    return 0;
}

void CommuteOpExpr(OpExpr *)
{
    FOLD_STANDIN("CommuteOpExpr");
}

void CommuteRowCompareExpr(RowCompareExpr *)
{
    FOLD_STANDIN("CommuteRowCompareExpr");
}

void set_coercionform_dontcare(Node *)
{
    FOLD_STANDIN("set_coercionform_dontcare");
}

Node *eval_const_expressions(PlannerInfo *, Node *)
{
    FOLD_STANDIN("eval_const_expressions");
    return nullptr;
}

Node *estimate_expression_value(PlannerInfo *, Node *)
{
    FOLD_STANDIN("estimate_expression_value");
    return nullptr;
}

Query *inline_set_returning_function(PlannerInfo *, RangeTblEntry *)
{
    FOLD_STANDIN("inline_set_returning_function");
    return nullptr;
}

