/*
 * Expression analysis: the dispatcher and the routines for each raw kind.
 */
#include "parser/parse_expr.h"

#include "utils/elog.h"

/* TODO(standin:parser): analysis of this form is being written */
bool exprIsNullConstant(Node *arg)
{
    (void) arg;
    return false;
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformColumnRef(ParseState *pstate, ColumnRef *cref)
{
    (void) pstate;
    (void) cref;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformColumnRef")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformParamRef(ParseState *pstate, ParamRef *pref)
{
    (void) pstate;
    (void) pref;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformParamRef")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformIndirection(ParseState *pstate, Node *basenode, List *indirection)
{
    (void) pstate;
    (void) basenode;
    (void) indirection;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformIndirection")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformTypeCast(ParseState *pstate, TypeCast *tc)
{
    (void) pstate;
    (void) tc;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformTypeCast")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformCollateClause(ParseState *pstate, CollateClause *c)
{
    (void) pstate;
    (void) c;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformCollateClause")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformCurrentOfExpr(ParseState *pstate, CurrentOfExpr *cexpr)
{
    (void) pstate;
    (void) cexpr;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformCurrentOfExpr")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformWholeRowRef(ParseState *pstate, RangeTblEntry *rte, int location)
{
    (void) pstate;
    (void) rte;
    (void) location;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformWholeRowRef")));
}

/* TODO(standin:parser): analysis of this form is being written */
[[noreturn]] void unknown_attribute(ParseState *pstate, Node *relref, const char *attname, int location)
{
    (void) pstate;
    (void) relref;
    (void) attname;
    (void) location;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "unknown_attribute")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformAExprOp(ParseState *pstate, A_Expr *a)
{
    (void) pstate;
    (void) a;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformAExprOp")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformAExprAnd(ParseState *pstate, A_Expr *a)
{
    (void) pstate;
    (void) a;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformAExprAnd")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformAExprOr(ParseState *pstate, A_Expr *a)
{
    (void) pstate;
    (void) a;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformAExprOr")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformAExprNot(ParseState *pstate, A_Expr *a)
{
    (void) pstate;
    (void) a;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformAExprNot")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformAExprOpAny(ParseState *pstate, A_Expr *a)
{
    (void) pstate;
    (void) a;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformAExprOpAny")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformAExprOpAll(ParseState *pstate, A_Expr *a)
{
    (void) pstate;
    (void) a;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformAExprOpAll")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformAExprDistinct(ParseState *pstate, A_Expr *a)
{
    (void) pstate;
    (void) a;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformAExprDistinct")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformAExprNullIf(ParseState *pstate, A_Expr *a)
{
    (void) pstate;
    (void) a;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformAExprNullIf")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformAExprOf(ParseState *pstate, A_Expr *a)
{
    (void) pstate;
    (void) a;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformAExprOf")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformAExprIn(ParseState *pstate, A_Expr *a)
{
    (void) pstate;
    (void) a;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformAExprIn")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformFuncCall(ParseState *pstate, FuncCall *fn)
{
    (void) pstate;
    (void) fn;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformFuncCall")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformCaseExpr(ParseState *pstate, CaseExpr *c)
{
    (void) pstate;
    (void) c;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformCaseExpr")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformSubLink(ParseState *pstate, SubLink *sublink)
{
    (void) pstate;
    (void) sublink;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformSubLink")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformArrayExpr(ParseState *pstate, A_ArrayExpr *a, Oid array_type, Oid element_type, int32 typmod)
{
    (void) pstate;
    (void) a;
    (void) array_type;
    (void) element_type;
    (void) typmod;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformArrayExpr")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformRowExpr(ParseState *pstate, RowExpr *r)
{
    (void) pstate;
    (void) r;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformRowExpr")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformCoalesceExpr(ParseState *pstate, CoalesceExpr *c)
{
    (void) pstate;
    (void) c;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformCoalesceExpr")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformMinMaxExpr(ParseState *pstate, MinMaxExpr *m)
{
    (void) pstate;
    (void) m;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformMinMaxExpr")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformXmlExpr(ParseState *pstate, XmlExpr *x)
{
    (void) pstate;
    (void) x;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformXmlExpr")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformXmlSerialize(ParseState *pstate, XmlSerialize *xs)
{
    (void) pstate;
    (void) xs;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformXmlSerialize")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *transformBooleanTest(ParseState *pstate, BooleanTest *b)
{
    (void) pstate;
    (void) b;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformBooleanTest")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *make_row_comparison_op(ParseState *pstate, List *opname, List *largs, List *rargs, int location)
{
    (void) pstate;
    (void) opname;
    (void) largs;
    (void) rargs;
    (void) location;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "make_row_comparison_op")));
}

/* TODO(standin:parser): analysis of this form is being written */
Node *make_row_distinct_op(ParseState *pstate, List *opname, RowExpr *lrow, RowExpr *rrow, int location)
{
    (void) pstate;
    (void) opname;
    (void) lrow;
    (void) rrow;
    (void) location;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "make_row_distinct_op")));
}

/* TODO(standin:parser): analysis of this form is being written */
Expr *make_distinct_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree, int location)
{
    (void) pstate;
    (void) opname;
    (void) ltree;
    (void) rtree;
    (void) location;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "make_distinct_op")));
}

/* TODO(standin:parser): the dispatcher is being written */
Node *transformExpr(ParseState *pstate, Node *expr)
{
    (void) pstate;
    if (expr == nullptr)
        return nullptr;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s is not implemented", "transformExpr")));
}
