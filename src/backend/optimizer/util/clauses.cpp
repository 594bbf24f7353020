/*
 * Clause utilities of the planner.
 */
#include "corvex.h"

#include "optimizer/clauses.h"

#include "nodes/makefuncs.h"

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
