/*
 * Selectivity and size estimation helpers.
 */
#include "corvex.h"

#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/plancat.h"
#include "optimizer/var.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/selfuncs.h"

#include <cmath>

Node *strip_array_coercion(Node *node)
{
    for (;;) {
        if (node != nullptr && IsA(node, ArrayCoerceExpr) && ((ArrayCoerceExpr *) node)->elemfuncid == InvalidOid)
            node = (Node *) ((ArrayCoerceExpr *) node)->arg;
        else if (node != nullptr && IsA(node, RelabelType))
            node = (Node *) ((RelabelType *) node)->arg;
        else
            return node;
    }
}

int estimate_array_length(Node *arrayexpr)
{
    arrayexpr = strip_array_coercion(arrayexpr);
    if (arrayexpr != nullptr && IsA(arrayexpr, Const)) {
        auto *c = (Const *) arrayexpr;
        if (c->constisnull)
            return 0;
        ArrayValue *arr = DatumGetArrayTypeP(c->constvalue);
        return ArrayGetNItems(ARR_NDIM(arr), ARR_DIMS(arr));
    }
    if (arrayexpr != nullptr && IsA(arrayexpr, ArrayExpr) && !((ArrayExpr *) arrayexpr)->multidims)
        return list_length(((ArrayExpr *) arrayexpr)->elements);
    /* Unknown until run time: a guess of ten elements. */
    return 10;
}

/*
 * The operators' estimators. TODO(standin:selfuncs): read the columns'
 * statistics (most common values, histograms, null fractions, distinct
 * counts); until statistics exist every estimate is the documented default
 * for a column without them.
 */

namespace {

double clamp_probability(double p)
{
    if (p < 0.0)
        return 0.0;
    if (p > 1.0)
        return 1.0;
    return p;
}

/* The equality estimate of the operator's negator, as 1 minus it; without a negator 1 - 0.005. */
double negated_equality_estimate()
{
    return 1.0 - SEL_DEFAULT_EQUAL;
}

} // namespace

Datum eqsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(SEL_DEFAULT_EQUAL);
}

Datum neqsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(negated_equality_estimate());
}

Datum scalarltsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(SEL_DEFAULT_INEQUALITY);
}

Datum scalargtsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(SEL_DEFAULT_INEQUALITY);
}

Datum eqjoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(SEL_DEFAULT_EQUAL);
}

Datum neqjoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(negated_equality_estimate());
}

Datum scalarltjoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(SEL_DEFAULT_INEQUALITY);
}

Datum scalargtjoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(SEL_DEFAULT_INEQUALITY);
}

double booltestsel(PlannerInfo *root, int testtype, Node *arg, int varRelid, JoinKind jointype,
                   SpecialJoinInfo *sjinfo)
{
    /* TODO(standin:selfuncs): the column's null fraction and most common values when it has statistics. */
    double selec;
    switch (testtype) {
    case BOOLTEST_IS_UNKNOWN: selec = SEL_DEFAULT_NULL_TEST; break;
    case BOOLTEST_IS_NOT_UNKNOWN: selec = SEL_DEFAULT_NOT_NULL_TEST; break;
    case BOOLTEST_IS_TRUE:
    case BOOLTEST_IS_NOT_FALSE: selec = clause_selectivity(root, arg, varRelid, jointype, sjinfo); break;
    case BOOLTEST_IS_FALSE:
    case BOOLTEST_IS_NOT_TRUE: selec = 1.0 - clause_selectivity(root, arg, varRelid, jointype, sjinfo); break;
    default: elog(ERROR, "unrecognized booltesttype: %d", testtype); selec = 0.0; break;
    }
    return clamp_probability(selec);
}

double nulltestsel(PlannerInfo *, int nulltesttype, Node *, int, JoinKind, SpecialJoinInfo *)
{
    /* TODO(standin:selfuncs): the column's null fraction when it has statistics. */
    double selec;
    switch (nulltesttype) {
    case NULLTEST_IS_NULL: selec = SEL_DEFAULT_NULL_TEST; break;
    case NULLTEST_IS_NOT_NULL: selec = SEL_DEFAULT_NOT_NULL_TEST; break;
    default: elog(ERROR, "unrecognized nulltesttype: %d", nulltesttype); selec = 0.0; break;
    }
    return clamp_probability(selec);
}

double scalararraysel(PlannerInfo *root, ScalarArrayOpExpr *clause, bool is_join_clause, int varRelid,
                      JoinKind jointype, SpecialJoinInfo *sjinfo)
{
    Oid operatorid = clause->opno;
    bool useOr = clause->useOr;
    Node *leftop = (Node *) linitial(clause->args);
    Node *rightop = (Node *) lsecond(clause->args);

    Oid nominal_element_type = get_base_element_type(exprType(rightop));
    if (!OidIsValid(nominal_element_type))
        return 0.5;
    Oid nominal_element_collation = exprCollation(rightop);
    rightop = strip_array_coercion(rightop);

    /* TODO(standin:selfuncs): the containment estimate from array statistics for = ANY and <> ALL. */
    Oid oprsel = is_join_clause ? get_oprjoin(operatorid) : get_oprrest(operatorid);
    if (!OidIsValid(oprsel))
        return 0.5;
    /* Equal (or unequal) elements are taken as distinct: their events are disjoint. */
    bool isEquality = oprsel == 101 || oprsel == 105;
    bool isInequality = oprsel == 102 || oprsel == 106;

    auto element_selectivity = [&](Node *elem) {
        List *args = list_make2(leftop, elem);
        Datum result;
        if (is_join_clause)
            result = OidFunctionCall5Coll(oprsel, clause->inputcollid, PointerGetDatum(root),
                                          ObjectIdGetDatum(operatorid), PointerGetDatum(args),
                                          Int16GetDatum((int16) jointype), PointerGetDatum(sjinfo));
        else
            result = OidFunctionCall4Coll(oprsel, clause->inputcollid, PointerGetDatum(root),
                                          ObjectIdGetDatum(operatorid), PointerGetDatum(args),
                                          Int32GetDatum(varRelid));
        return DatumGetFloat8(result);
    };

    double s1 = useOr ? 0.0 : 1.0;
    double s1disjoint = s1;
    auto combine = [&](double s2) {
        if (useOr) {
            s1 = s1 + s2 - s1 * s2;
            if (isEquality)
                s1disjoint += s2;
        } else {
            s1 = s1 * s2;
            if (isInequality)
                s1disjoint += s2 - 1.0;
        }
    };

    if (rightop != nullptr && IsA(rightop, Const)) {
        auto *arrayconst = (Const *) rightop;
        if (arrayconst->constisnull)
            return 0.0;
        ArrayValue *arrayval = DatumGetArrayTypeP(arrayconst->constvalue);
        int16 elmlen;
        bool elmbyval;
        char elmalign;
        get_typlenbyvalalign(ARR_ELEMTYPE(arrayval), &elmlen, &elmbyval, &elmalign);
        Datum *elem_values;
        bool *elem_nulls;
        int num_elems;
        deconstruct_array(arrayval, ARR_ELEMTYPE(arrayval), elmlen, elmbyval, elmalign, &elem_values, &elem_nulls,
                          &num_elems);
        for (int i = 0; i < num_elems; i++) {
            Const *elem = makeConst(nominal_element_type, -1, nominal_element_collation, elmlen, elem_values[i],
                                    elem_nulls[i], elmbyval);
            combine(element_selectivity((Node *) elem));
        }
    } else if (rightop != nullptr && IsA(rightop, ArrayExpr) && !((ArrayExpr *) rightop)->multidims) {
        const ListItem *l;
        foreach (l, ((ArrayExpr *) rightop)->elements)
            combine(element_selectivity((Node *) lfirst(l)));
    } else {
        /* Elements unknown until run time: one placeholder estimate for a guess of ten elements. */
        CaseTestExpr *dummyexpr = makeNode(CaseTestExpr);
        dummyexpr->typeId = nominal_element_type;
        dummyexpr->typeMod = -1;
        dummyexpr->collation = clause->inputcollid;
        double s2 = element_selectivity((Node *) dummyexpr);
        for (int i = 0; i < 10; i++) {
            if (useOr)
                s1 = s1 + s2 - s1 * s2;
            else
                s1 = s1 * s2;
        }
        return clamp_probability(s1);
    }

    if ((useOr ? isEquality : isInequality) && s1disjoint >= 0.0 && s1disjoint <= 1.0)
        s1 = s1disjoint;
    return clamp_probability(s1);
}

double rowcomparesel(PlannerInfo *root, RowCompareExpr *clause, int varRelid, JoinKind jointype,
                     SpecialJoinInfo *sjinfo)
{
    /* Only the first column pair counts: it decides the comparison for most rows. */
    Oid opno = linitial_oid(clause->opnos);
    Oid inputcollid = linitial_oid(clause->inputcollids);
    List *opargs = list_make2(linitial(clause->largs), linitial(clause->rargs));
    bool is_join_clause = varRelid == 0 && sjinfo != nullptr && NumRelids((Node *) opargs) > 1;
    if (is_join_clause)
        return join_selectivity(root, opno, opargs, inputcollid, jointype, sjinfo);
    return restriction_selectivity(root, opno, opargs, inputcollid, varRelid);
}

namespace {

/* Distinct values assumed of an expression that has no statistics. */
constexpr double DEFAULT_NUM_DISTINCT = 200;

} // namespace

double estimate_num_groups(PlannerInfo *, List *groupExprs, double input_rows)
{
    /* TODO(standin:selfuncs): the columns' distinct counts from their statistics, and correlated columns. */
    if (input_rows < 1.0)
        input_rows = 1.0;
    double numdistinct = 1.0;
    const ListItem *lc;
    foreach (lc, groupExprs) {
        /* An expression without columns (a constant) forms one group. */
        if (pull_varnos((Node *) lfirst(lc)) != nullptr)
            numdistinct *= DEFAULT_NUM_DISTINCT;
        if (numdistinct > input_rows)
            break;
    }
    if (numdistinct > input_rows)
        numdistinct = input_rows;
    return ceil(numdistinct);
}

void mergejoinscansel(PlannerInfo *, Node *, Oid, int, bool, double *leftstart, double *leftend, double *rightstart,
                      double *rightend)
{
    /* TODO(standin:selfuncs): the column histograms' bounds; without them the whole of both sides is read. */
    *leftstart = *rightstart = 0.0;
    *leftend = *rightend = 1.0;
}

double estimate_hash_bucketsize(PlannerInfo *, Node *, double nbuckets)
{
    /* TODO(standin:selfuncs): the key's distinct count and most common value frequency from its statistics. */
    double estfract = 1.0 / (nbuckets < DEFAULT_NUM_DISTINCT ? nbuckets : DEFAULT_NUM_DISTINCT);
    if (estfract < 1.0e-6)
        estfract = 1.0e-6;
    else if (estfract > 1.0)
        estfract = 1.0;
    return estfract;
}
