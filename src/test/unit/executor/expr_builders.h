// Expression trees built by hand, as parse analysis and the planner would
// leave them, and their evaluation as text ("null", a value, or
// "error <sqlstate>: <message>").
#pragma once

#include "corvex.h"

#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/value.h"
#include "test_support.h"
#include "utils/array.h"
#include "utils/lsyscache.h"

#include <initializer_list>
#include <optional>
#include <string>

namespace exprb {

// Built-in functions and operators the trees use.
constexpr Oid OP_INT4EQ = 8010, OP_INT4LT = 8012;
// The int4 operators <=, >, >=, + and * of the catalog.
constexpr Oid OPNO_INT4LE = 8013, OPNO_INT4GT = 8014, OPNO_INT4GE = 8015, OPNO_INT4PL = 8016, OPNO_INT4MUL = 8018;
constexpr Oid INTEGER_BTREE_FAMILY = 1976;

inline Expr *i4(int v) { return (Expr *) makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(v), false, true); }
inline Expr *null_i4() { return (Expr *) makeNullConst(INT4OID, -1, InvalidOid); }
inline Expr *b(bool v) { return (Expr *) makeBoolConst(v, false); }
inline Expr *null_b() { return (Expr *) makeBoolConst(false, true); }

inline Expr *and_(Expr *l, Expr *r) { return makeBoolExpr(BOOL_AND, list_make2(l, r), -1); }
inline Expr *or_(Expr *l, Expr *r) { return makeBoolExpr(BOOL_OR, list_make2(l, r), -1); }
inline Expr *not_(Expr *a) { return makeBoolExpr(BOOL_NOT, list_make1(a), -1); }

inline Expr *op(Oid opno, Oid fn, Oid rettype, Expr *l, Expr *r)
{
    OpExpr *e = makeNode(OpExpr);
    e->opno = opno;
    e->opfuncid = fn;
    e->opresulttype = rettype;
    e->args = list_make2(l, r);
    return (Expr *) e;
}
inline Expr *plus(Expr *l, Expr *r) { return op(OPNO_INT4PL, F_INT4PL, INT4OID, l, r); }
inline Expr *times(Expr *l, Expr *r) { return op(OPNO_INT4MUL, F_INT4MUL, INT4OID, l, r); }
inline Expr *gt(Expr *l, Expr *r) { return op(OPNO_INT4GT, F_INT4GT, BOOLOID, l, r); }

inline Expr *func(Oid funcid, Oid rettype, bool retset, List *args)
{
    FuncExpr *f = makeFuncExpr(funcid, rettype, args, InvalidOid, InvalidOid, COERCIONFORM_CALL);
    f->funcretset = retset;
    return (Expr *) f;
}
inline Expr *series(int from, int to) { return func(F_GENERATE_SERIES_INT4, INT4OID, true, list_make2(i4(from), i4(to))); }

template <typename T>
inline Expr *eq_node(NodeTag tag, Oid rettype, Expr *l, Expr *r)
{
    T *e = (T *) newNode(sizeof(T), tag);
    e->opresulttype = rettype;
    e->opno = OP_INT4EQ;
    e->opfuncid = F_INT4EQ;
    e->args = list_make2(l, r);
    return (Expr *) e;
}
inline Expr *distinct(Expr *l, Expr *r) { return eq_node<DistinctExpr>(T_DistinctExpr, BOOLOID, l, r); }
inline Expr *nullif(Expr *l, Expr *r) { return eq_node<NullIfExpr>(T_NullIfExpr, INT4OID, l, r); }

// An int4[] constant; nothing stands for a null element.
inline Expr *int_array(std::initializer_list<std::optional<int>> elems)
{
    int n = (int) elems.size();
    Datum *values = (Datum *) palloc0(sizeof(Datum) * (n + 1));
    bool *nulls = (bool *) palloc0(sizeof(bool) * (n + 1));
    int i = 0;
    for (const auto &e : elems) {
        values[i] = Int32GetDatum(e.value_or(0));
        nulls[i] = !e.has_value();
        i++;
    }
    ArrayValue *a;
    if (n == 0) {
        a = construct_empty_array(INT4OID);
    } else {
        int dims[1] = {n}, lbs[1] = {1};
        a = construct_md_array(values, nulls, 1, dims, lbs, INT4OID, 4, true, 'i');
    }
    return (Expr *) makeConst(INT4ARRAYOID, -1, InvalidOid, -1, PointerGetDatum(a), false, false);
}

inline Expr *any_all(bool useOr, Expr *scalar, Expr *array)
{
    ScalarArrayOpExpr *e = makeNode(ScalarArrayOpExpr);
    e->opno = OP_INT4EQ;
    e->opfuncid = F_INT4EQ;
    e->useOr = useOr;
    e->args = list_make2(scalar, array);
    return (Expr *) e;
}

inline Expr *greatest(List *args)
{
    MinMaxExpr *m = makeNode(MinMaxExpr);
    m->minmaxtype = INT4OID;
    m->op = MINMAX_GREATEST;
    m->args = args;
    return (Expr *) m;
}

inline Expr *row(List *args)
{
    RowExpr *r = makeNode(RowExpr);
    r->args = args;
    r->row_typeid = RECORDOID;
    for (int i = 1; i <= list_length(args); i++)
        r->colnames = lappend(r->colnames, makeString(psprintf("f%d", i)));
    return (Expr *) r;
}

inline Expr *null_test(Expr *arg, NullTestKind kind, bool argisrow)
{
    NullTest *t = makeNode(NullTest);
    t->arg = arg;
    t->nulltesttype = kind;
    t->argisrow = argisrow;
    return (Expr *) t;
}

// (l1, l2) op (r1, r2) with the integer B-tree family's int4 operator of that strategy.
inline Expr *row_compare(RowCompareType rctype, Expr *l1, Expr *l2, Expr *r1, Expr *r2)
{
    const Oid opnos[] = {0, OP_INT4LT, OPNO_INT4LE, OP_INT4EQ, OPNO_INT4GE, OPNO_INT4GT};
    Oid opno = opnos[rctype];
    RowCompareExpr *rc = makeNode(RowCompareExpr);
    rc->rctype = rctype;
    rc->opnos = list_make2_oid(opno, opno);
    rc->opfamilies = list_make2_oid(INTEGER_BTREE_FAMILY, INTEGER_BTREE_FAMILY);
    rc->inputcollids = list_make2_oid(InvalidOid, InvalidOid);
    rc->largs = list_make2(l1, l2);
    rc->rargs = list_make2(r1, r2);
    return (Expr *) rc;
}

inline Expr *row_less(Expr *l1, Expr *l2, Expr *r1, Expr *r2) { return row_compare(RCT_LESS, l1, l2, r1, r2); }

// A searched CASE of (condition, result) pairs and an optional ELSE.
inline Expr *case_when(List *conditions, List *results, Expr *otherwise)
{
    CaseExpr *c = makeNode(CaseExpr);
    c->casetype = INT4OID;
    for (ListItem *lc = list_head(conditions), *rc = list_head(results); lc != nullptr; lc = lnext(lc), rc = lnext(rc)) {
        CaseWhen *w = makeNode(CaseWhen);
        w->expr = (Expr *) lfirst(lc);
        w->result = (Expr *) lfirst(rc);
        c->args = lappend(c->args, w);
    }
    c->defresult = otherwise;
    return (Expr *) c;
}

inline Expr *array_of(List *elements, bool multidims)
{
    ArrayExpr *a = makeNode(ArrayExpr);
    a->array_typeid = INT4ARRAYOID;
    a->element_typeid = INT4OID;
    a->elements = elements;
    a->multidims = multidims;
    return (Expr *) a;
}

// array[lower:upper], a slice.
inline Expr *slice(Expr *array, List *lower, List *upper)
{
    ArrayRef *r = makeNode(ArrayRef);
    r->refarraytype = INT4ARRAYOID;
    r->refelemtype = INT4OID;
    r->reftypmod = -1;
    r->refupperindexpr = upper;
    r->reflowerindexpr = lower;
    r->refexpr = array;
    return (Expr *) r;
}

// array[subscript] := value (an assignment), or array[subscript] (a fetch).
inline Expr *subscript(Expr *array, Expr *index, Expr *assign)
{
    ArrayRef *r = makeNode(ArrayRef);
    r->refarraytype = INT4ARRAYOID;
    r->refelemtype = INT4OID;
    r->reftypmod = -1;
    r->refupperindexpr = list_make1(index);
    r->refexpr = array;
    r->refassgnexpr = assign;
    return (Expr *) r;
}

// The value as its type's text, "null", or the error raised.
inline std::string show(Oid type, Datum value, bool isnull)
{
    if (isnull)
        return "null";
    Oid out;
    bool varlena;
    getTypeOutputInfo(type, &out, &varlena);
    return OidOutputFunctionCall(out, value);
}

inline std::string error_text(const CaughtError &err) { return "error " + err.sqlstate_text() + ": " + err.message; }

// Initialises and evaluates expr once in a standalone context (no set accepted).
inline std::string eval(Expr *expr)
{
    std::string out;
    auto err = catch_error([&] {
        ExprContext *econtext = CreateStandaloneExprContext();
        ExprEvalState *state = ExecInitExpr(expr, nullptr);
        bool isnull;
        Datum d = ExecEvalExprSwitchContext(state, econtext, &isnull, nullptr);
        out = show(exprType((Node *) expr), d, isnull);
        FreeExprContext(econtext, true);
    });
    return err ? error_text(*err) : out;
}

} // namespace exprb
