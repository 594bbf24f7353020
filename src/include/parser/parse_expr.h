/*
 * Analysis of expressions: turns a raw expression tree of the grammar into a
 * typed, resolved expression tree. Called by every analysis unit that meets
 * an expression, with the ParseState of the query level it stands in.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "parser/parse_node.h"

/* transform_null_equals: rewrite "expr = NULL" as "expr IS NULL". */
#include "guc_vars/parser/parse_expr.h"

/*
 * The analysed form of expr (null for null). The raw tree may be modified in
 * place (NamedArgExpr, NullTest, BooleanTest, SubLink); callers that must
 * keep it pass a copy. The result is allocated in the current context.
 */
Node *transformExpr(ParseState *pstate, Node *expr);

/* True when node is a raw A_Const whose value is the null Value. */
bool exprIsNullConstant(Node *arg);

/* The routines behind the dispatch, each taking the raw node of its kind. */
Node *transformColumnRef(ParseState *pstate, ColumnRef *cref);
Node *transformParamRef(ParseState *pstate, ParamRef *pref);
/* Applies subscripts and field selections of indirection to the analysed basenode. */
Node *transformIndirection(ParseState *pstate, Node *basenode, List *indirection);
Node *transformTypeCast(ParseState *pstate, TypeCast *tc);
Node *transformCollateClause(ParseState *pstate, CollateClause *c);
Node *transformCurrentOfExpr(ParseState *pstate, CurrentOfExpr *cexpr);
/* The whole-row Var of rte, marked for SELECT privilege. */
Node *transformWholeRowRef(ParseState *pstate, RangeTblEntry *rte, int location);
/* Reports (never returns) that relation has no field attname; see the messages in the code. */
[[noreturn]] void unknown_attribute(ParseState *pstate, Node *relref, const char *attname, int location);

Node *transformAExprOp(ParseState *pstate, A_Expr *a);
Node *transformAExprAnd(ParseState *pstate, A_Expr *a);
Node *transformAExprOr(ParseState *pstate, A_Expr *a);
Node *transformAExprNot(ParseState *pstate, A_Expr *a);
Node *transformAExprOpAny(ParseState *pstate, A_Expr *a);
Node *transformAExprOpAll(ParseState *pstate, A_Expr *a);
Node *transformAExprDistinct(ParseState *pstate, A_Expr *a);
Node *transformAExprNullIf(ParseState *pstate, A_Expr *a);
Node *transformAExprOf(ParseState *pstate, A_Expr *a);
Node *transformAExprIn(ParseState *pstate, A_Expr *a);
Node *transformFuncCall(ParseState *pstate, FuncCall *fn);
Node *transformCaseExpr(ParseState *pstate, CaseExpr *c);
Node *transformSubLink(ParseState *pstate, SubLink *sublink);
/*
 * ARRAY[...]; with array_type non-zero each element is converted to
 * element_type (typmod) directly; zeros and -1 when there is no target.
 */
Node *transformArrayExpr(ParseState *pstate, A_ArrayExpr *a, Oid array_type, Oid element_type, int32 typmod);
Node *transformRowExpr(ParseState *pstate, RowExpr *r);
Node *transformCoalesceExpr(ParseState *pstate, CoalesceExpr *c);
Node *transformMinMaxExpr(ParseState *pstate, MinMaxExpr *m);
Node *transformXmlExpr(ParseState *pstate, XmlExpr *x);
Node *transformXmlSerialize(ParseState *pstate, XmlSerialize *xs);
Node *transformBooleanTest(ParseState *pstate, BooleanTest *b);

/*
 * Compares two lists of analysed expressions pairwise with opname: one
 * OpExpr, an AND/OR of them for = / <>, else a RowCompareExpr.
 */
Node *make_row_comparison_op(ParseState *pstate, List *opname, List *largs, List *rargs, int location);
/* IS DISTINCT FROM between two analysed RowExprs. */
Node *make_row_distinct_op(ParseState *pstate, List *opname, RowExpr *lrow, RowExpr *rrow, int location);
/* IS DISTINCT FROM between two analysed expressions: a DistinctExpr. */
Expr *make_distinct_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree, int location);
