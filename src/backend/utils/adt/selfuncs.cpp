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
#include "optimizer/paths.h"
#include "optimizer/predtest.h"
#include "utils/spccache.h"
#include "utils/qx_locale.h"
#include "utils/regexp.h"
#include "utils/varlena.h"
#include "mb/qx_wchar.h"
#include "catalog/qx_oids.h"

#include <cctype>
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

/*
 * The pattern-match estimators. TODO(standin:selfuncs): the fixed prefix of
 * the pattern against the column's statistics; until then the default match
 * fraction, and its complement for the negated operators.
 */
constexpr double SEL_DEFAULT_MATCH = 0.005;

Datum likesel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(SEL_DEFAULT_MATCH);
}

Datum iclikesel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(SEL_DEFAULT_MATCH);
}

Datum nlikesel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(1.0 - SEL_DEFAULT_MATCH);
}

Datum icnlikesel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(1.0 - SEL_DEFAULT_MATCH);
}

/* TODO(standin:selfuncs): the regular-expression estimators read the pattern's prefix against the column's statistics. */
Datum regexeqsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(SEL_DEFAULT_MATCH);
}

Datum icregexeqsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(SEL_DEFAULT_MATCH);
}

Datum regexnesel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(1.0 - SEL_DEFAULT_MATCH);
}

Datum icregexnesel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(1.0 - SEL_DEFAULT_MATCH);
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

/* ---- pattern prefixes and the next greater string ---- */

Datum string_to_datum(const char *str, Oid datatype)
{
    Assert(str != nullptr);
    if (datatype == NAMEOID)
        return DirectFunctionCall1(namein, CStringGetDatum(str));
    if (datatype == BYTEAOID)
        return DirectFunctionCall1(byteain, CStringGetDatum(str));
    return PointerGetDatum(cstring_to_text(str));
}

Const *string_to_const(const char *str, Oid datatype)
{
    Datum conval = string_to_datum(str, datatype);
    Oid collation;
    int32 constlen;
    switch (datatype) {
    case TEXTOID:
    case VARCHAROID:
    case BPCHAROID:
        collation = DEFAULT_COLLATION_OID;
        constlen = -1;
        break;
    case NAMEOID:
        collation = InvalidOid;
        constlen = NAMEDATALEN;
        break;
    case BYTEAOID:
        collation = InvalidOid;
        constlen = -1;
        break;
    default:
        elog(ERROR, "unexpected datatype in string_to_const: %u", datatype);
        qx_unreachable();
    }
    return makeConst(datatype, -1, collation, constlen, conval, false, false);
}

namespace {

/* A bytea constant of exactly these bytes. */
Const *string_to_bytea_const(const char *str, size_t str_len)
{
    bytea *bstr = (bytea *) palloc(VARHDRSZ + str_len);
    memcpy(VARDATA(bstr), str, str_len);
    SET_VARSIZE(bstr, VARHDRSZ + str_len);
    return makeConst(BYTEAOID, -1, InvalidOid, -1, PointerGetDatum(bstr), false, false);
}

/* Whether a pattern byte may match more than one case (ILIKE stops its prefix there). */
bool pattern_char_isalpha(char c, bool is_multibyte, bool locale_is_c)
{
    if (locale_is_c)
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (is_multibyte && IS_HIGHBIT_SET(c))
        return true;
    return isalpha((unsigned char) c) != 0;
}

double like_selectivity(const char *patt, int pattlen)
{
    double sel = 1.0;
    int pos = 0;
    /* Leading wildcards add nothing: the prefix estimate already covers them. */
    while (pos < pattlen && (patt[pos] == '%' || patt[pos] == '_'))
        pos++;
    for (; pos < pattlen; pos++) {
        if (patt[pos] == '%')
            sel *= 5.0; /* PATTERN_FULL_WILDCARD_SEL */
        else if (patt[pos] == '_')
            sel *= 0.9; /* PATTERN_ANY_CHAR_SEL */
        else if (patt[pos] == '\\') {
            pos++;
            if (pos >= pattlen)
                break;
            sel *= 0.20; /* PATTERN_FIXED_CHAR_SEL */
        } else
            sel *= 0.20;
    }
    return sel > 1.0 ? 1.0 : sel;
}

PrefixMatch like_fixed_prefix(Const *patt_const, bool case_insensitive, Oid collation, Const **prefix_const,
                              double *rest_selec)
{
    Oid type_oid = patt_const->consttype;
    bool is_multibyte = qx_database_encoding_max_length() > 1;
    bool locale_is_c = false;

    if (case_insensitive) {
        if (type_oid == BYTEAOID)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("case insensitive matching not supported on type bytea")));
        if (lc_ctype_is_c(collation))
            locale_is_c = true;
        else if (collation != DEFAULT_COLLATION_OID && !OidIsValid(collation))
            ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_COLLATION),
                            errmsg("could not determine which collation to use for ILIKE"),
                            errhint("Use the COLLATE clause to set the collation explicitly.")));
    }

    const char *patt;
    int pattlen;
    if (type_oid != BYTEAOID) {
        patt = text_to_cstring(DatumGetTextPP(patt_const->constvalue));
        pattlen = (int) strlen(patt);
    } else {
        bytea *bstr = DatumGetByteaPP(patt_const->constvalue);
        pattlen = (int) VARSIZE_ANY_EXHDR(bstr);
        char *copy = (char *) palloc(pattlen + 1);
        memcpy(copy, VARDATA_ANY(bstr), pattlen);
        copy[pattlen] = '\0';
        patt = copy;
    }

    char *match = (char *) palloc(pattlen + 1);
    int match_pos = 0;
    int pos;
    for (pos = 0; pos < pattlen; pos++) {
        if (patt[pos] == '%' || patt[pos] == '_')
            break;
        if (patt[pos] == '\\') {
            pos++;
            if (pos >= pattlen)
                break;
        }
        if (case_insensitive && pattern_char_isalpha(patt[pos], is_multibyte, locale_is_c))
            break;
        match[match_pos++] = patt[pos];
    }
    match[match_pos] = '\0';

    if (type_oid != BYTEAOID)
        *prefix_const = string_to_const(match, type_oid);
    else
        *prefix_const = string_to_bytea_const(match, match_pos);

    if (rest_selec != nullptr)
        *rest_selec = like_selectivity(&patt[pos], pattlen - pos);

    if (pos == pattlen)
        return PrefixMatch::Exact;
    if (match_pos > 0)
        return PrefixMatch::Partial;
    return PrefixMatch::None;
}

PrefixMatch regex_fixed_prefix(Const *patt_const, bool case_insensitive, Oid collation, Const **prefix_const,
                               double *rest_selec)
{
    if (patt_const->consttype == BYTEAOID)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("regular-expression matching not supported on type bytea")));
    bool exact;
    char *prefix = regexp_fixed_prefix(DatumGetTextPP(patt_const->constvalue), case_insensitive, collation, &exact);
    /* TODO(standin:selfuncs): the weight of the rest of the pattern (regex_selectivity); 1 until it exists. */
    if (rest_selec != nullptr)
        *rest_selec = 1.0;
    if (prefix == nullptr) {
        *prefix_const = nullptr;
        return PrefixMatch::None;
    }
    *prefix_const = string_to_const(prefix, patt_const->consttype);
    pfree(prefix);
    return exact ? PrefixMatch::Exact : PrefixMatch::Partial;
}

/* The byte incrementer of bytea: a byte below 255 is increased. */
bool byte_increment(unsigned char *ptr, int32 len)
{
    if (*ptr >= 255)
        return false;
    (*ptr)++;
    (void) len;
    return true;
}

/* The suffix character make_greater_string appends for a collation, chosen once per collation. */
char suffix_char = 0;
Oid suffix_collation = 0;

} // namespace

PrefixMatch pattern_fixed_prefix(Const *patt, PatternKind ptype, Oid collation, Const **prefix, double *rest_selec)
{
    switch (ptype) {
    case PatternKind::Like: return like_fixed_prefix(patt, false, collation, prefix, rest_selec);
    case PatternKind::LikeCaseInsensitive: return like_fixed_prefix(patt, true, collation, prefix, rest_selec);
    case PatternKind::Regex: return regex_fixed_prefix(patt, false, collation, prefix, rest_selec);
    case PatternKind::RegexCaseInsensitive: return regex_fixed_prefix(patt, true, collation, prefix, rest_selec);
    }
    elog(ERROR, "unrecognized ptype: %d", (int) ptype);
    qx_unreachable();
}

Const *make_greater_string(const Const *str_const, ResolvedFunction *ltproc, Oid collation)
{
    Oid datatype = str_const->consttype;
    char *workstr;
    int len;
    Datum cmpstr;
    text *cmptxt = nullptr;
    mbcharacter_incrementer charinc;

    if (datatype == NAMEOID) {
        workstr = DatumGetCString(DirectFunctionCall1(nameout, str_const->constvalue));
        len = (int) strlen(workstr);
        cmpstr = str_const->constvalue;
    } else if (datatype == BYTEAOID) {
        bytea *bstr = DatumGetByteaPP(str_const->constvalue);
        len = (int) VARSIZE_ANY_EXHDR(bstr);
        workstr = (char *) palloc(len + 1);
        memcpy(workstr, VARDATA_ANY(bstr), len);
        workstr[len] = '\0';
        cmpstr = str_const->constvalue;
    } else {
        workstr = text_to_cstring(DatumGetTextPP(str_const->constvalue));
        len = (int) strlen(workstr);
        if (lc_collate_is_c(collation) || len == 0)
            cmpstr = str_const->constvalue;
        else {
            /*
             * Under a collation that is not byte order, "abc" sorts before
             * "abc" + suffix for the suffixes that sort last; compare with
             * the largest of a few likely candidates.
             */
            if (suffix_char == 0 || suffix_collation != collation) {
                const char *best = "Z";
                for (const char *candidate : {"z", "y", "9"}) {
                    if (varstr_cmp(best, 1, candidate, 1, collation) < 0)
                        best = candidate;
                }
                suffix_char = *best;
                suffix_collation = collation;
            }
            cmptxt = (text *) palloc(VARHDRSZ + len + 1);
            SET_VARSIZE(cmptxt, VARHDRSZ + len + 1);
            memcpy(VARDATA(cmptxt), workstr, len);
            *(VARDATA(cmptxt) + len) = suffix_char;
            cmpstr = PointerGetDatum(cmptxt);
        }
    }

    if (datatype == BYTEAOID)
        charinc = byte_increment;
    else
        charinc = qx_database_encoding_character_incrementer();

    while (len > 0) {
        unsigned char *lastchar;
        int charlen;
        if (datatype == BYTEAOID)
            charlen = 1;
        else
            charlen = len - qx_mbcliplen(workstr, len, len - 1);
        lastchar = (unsigned char *) (workstr + len - charlen);

        while (charinc(lastchar, charlen)) {
            Const *workstr_const;
            if (datatype == BYTEAOID)
                workstr_const = string_to_bytea_const(workstr, len);
            else {
                char saved = workstr[len];
                workstr[len] = '\0';
                workstr_const = string_to_const(workstr, datatype);
                workstr[len] = saved;
            }
            if (DatumGetBool(FunctionCall2Coll(ltproc, collation, cmpstr, workstr_const->constvalue))) {
                pfree(workstr);
                if (cmptxt != nullptr)
                    pfree(cmptxt);
                return workstr_const;
            }
            pfree(DatumGetPointer(workstr_const->constvalue));
            pfree(workstr_const);
        }
        /* No greater character at this position: drop it and increment the one before. */
        len -= charlen;
        workstr[len] = '\0';
    }

    pfree(workstr);
    if (cmptxt != nullptr)
        pfree(cmptxt);
    return nullptr;
}

/* ---- index cost estimators ---- */

List *add_predicate_to_quals(IndexOptInfo *index, List *indexQuals)
{
    List *predExtraQuals = NIL;
    ListItem *lc;
    foreach (lc, index->indpred) {
        Node *predQual = (Node *) lfirst(lc);
        List *oneQual = list_make1(predQual);
        if (!predicate_implied_by(oneQual, indexQuals))
            predExtraQuals = list_concat(predExtraQuals, oneQual);
    }
    return list_concat(predExtraQuals, list_copy(indexQuals));
}

void genericcostestimate(PlannerInfo *root, IndexPath *path, double loop_count, double numIndexTuples,
                         double *indexStartupCost, double *indexTotalCost, double *indexSelectivity,
                         double *indexCorrelation)
{
    IndexOptInfo *index = path->indexinfo;
    List *indexQuals = path->indexquals;
    List *indexOrderBys = path->indexorderbys;

    List *selectivityQuals = add_predicate_to_quals(index, indexQuals);

    /* One index scan per element of each = ANY(array). */
    double num_sa_scans = 1;
    ListItem *l;
    foreach (l, indexQuals) {
        RestrictInfo *rinfo = (RestrictInfo *) lfirst(l);
        if (IsA(rinfo->clause, ScalarArrayOpExpr)) {
            ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *) rinfo->clause;
            int alength = estimate_array_length((Node *) lsecond(saop->args));
            if (alength > 1)
                num_sa_scans *= alength;
        }
    }

    *indexSelectivity =
        clauselist_selectivity(root, selectivityQuals, (int) index->parent_rel->relid, JoinKind::Inner, nullptr);

    if (numIndexTuples <= 0.0)
        numIndexTuples = rint(*indexSelectivity * index->parent_rel->tuples / num_sa_scans);
    if (numIndexTuples > index->tuples)
        numIndexTuples = index->tuples;
    if (numIndexTuples < 1.0)
        numIndexTuples = 1.0;

    double numIndexPages;
    if (index->pages > 1 && index->tuples > 1)
        numIndexPages = ceil(numIndexTuples * index->pages / index->tuples);
    else
        numIndexPages = 1.0;

    double spc_random_page_cost;
    get_tablespace_page_costs(index->index_tablespace, &spc_random_page_cost, nullptr);

    double num_scans = num_sa_scans * loop_count;
    if (num_scans > 1) {
        double pages_fetched = numIndexPages * num_scans;
        pages_fetched = index_pages_fetched(pages_fetched, index->pages, (double) index->pages, root);
        *indexTotalCost = (pages_fetched * spc_random_page_cost) / loop_count;
    } else {
        *indexTotalCost = numIndexPages * spc_random_page_cost;
    }
    /* A term that grows with the index size, so that a smaller index wins a tie. */
    *indexTotalCost += index->pages * spc_random_page_cost / 10000.0;

    EvalCost index_qual_cost;
    cost_qual_eval(&index_qual_cost, indexQuals, root);
    double qual_arg_cost = index_qual_cost.startup + index_qual_cost.per_tuple;
    cost_qual_eval(&index_qual_cost, indexOrderBys, root);
    qual_arg_cost += index_qual_cost.startup + index_qual_cost.per_tuple;
    double qual_op_cost = cpu_operator_cost * (list_length(indexQuals) + list_length(indexOrderBys));
    qual_arg_cost -= qual_op_cost;
    if (qual_arg_cost < 0)
        qual_arg_cost = 0;

    *indexStartupCost = qual_arg_cost;
    *indexTotalCost += qual_arg_cost;
    *indexTotalCost += numIndexTuples * num_sa_scans * (cpu_index_tuple_cost + qual_op_cost);
    *indexTotalCost += num_sa_scans * 100.0 * cpu_operator_cost;

    /* TODO(standin:selfuncs): the correlation from the column's statistics; none exist yet. */
    *indexCorrelation = 0.0;
}

namespace {

struct CostEstimateArgs {
    PlannerInfo *root;
    IndexPath *path;
    double loop_count;
    double *startup;
    double *total;
    double *selectivity;
    double *correlation;
};

CostEstimateArgs costestimate_args(FunctionCallFrame *fcinfo)
{
    return {(PlannerInfo *) QX_GETARG_POINTER(0), (IndexPath *) QX_GETARG_POINTER(1), QX_GETARG_FLOAT8(2),
            (double *) QX_GETARG_POINTER(3),      (double *) QX_GETARG_POINTER(4),   (double *) QX_GETARG_POINTER(5),
            (double *) QX_GETARG_POINTER(6)};
}

Datum generic_entry(FunctionCallFrame *fcinfo)
{
    CostEstimateArgs a = costestimate_args(fcinfo);
    genericcostestimate(a.root, a.path, a.loop_count, 0.0, a.startup, a.total, a.selectivity, a.correlation);
    QX_RETURN_VOID();
}

} // namespace

Datum btcostestimate(QX_FUNCTION_ARGS)
{
    CostEstimateArgs a = costestimate_args(fcinfo);
    IndexOptInfo *index = a.path->indexinfo;

    /*
     * Only the quals up to the first column without an equality bound the
     * scan: those decide how many index tuples are read.
     */
    List *indexBoundQuals = NIL;
    int indexcol = 0;
    bool eqQualHere = false;
    bool found_saop = false;
    bool found_is_null_op = false;
    double num_sa_scans = 1;
    ListItem *lcc;
    ListItem *lci;
    for (lcc = list_head(a.path->indexquals), lci = list_head(a.path->indexqualcols); lcc != nullptr;
         lcc = lnext(lcc), lci = lnext(lci)) {
        RestrictInfo *rinfo = (RestrictInfo *) lfirst(lcc);
        Expr *clause = rinfo->clause;
        int qualcol = lfirst_int(lci);
        if (indexcol != qualcol) {
            if (!eqQualHere)
                break;
            eqQualHere = false;
            indexcol++;
            if (indexcol != qualcol)
                break;
        }

        Node *leftop;
        Node *rightop;
        Oid clause_op;
        bool is_null_op = false;
        if (IsA(clause, OpExpr)) {
            leftop = get_leftop(clause);
            rightop = get_rightop(clause);
            clause_op = ((OpExpr *) clause)->opno;
        } else if (IsA(clause, RowCompareExpr)) {
            RowCompareExpr *rc = (RowCompareExpr *) clause;
            leftop = (Node *) linitial(rc->largs);
            rightop = (Node *) linitial(rc->rargs);
            clause_op = linitial_oid(rc->opnos);
        } else if (IsA(clause, ScalarArrayOpExpr)) {
            ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *) clause;
            leftop = (Node *) linitial(saop->args);
            rightop = (Node *) lsecond(saop->args);
            clause_op = saop->opno;
            found_saop = true;
        } else if (IsA(clause, NullTest)) {
            NullTest *nt = (NullTest *) clause;
            leftop = (Node *) nt->arg;
            rightop = nullptr;
            clause_op = InvalidOid;
            if (nt->nulltesttype == NULLTEST_IS_NULL) {
                found_is_null_op = true;
                is_null_op = true;
            }
        } else {
            elog(ERROR, "unsupported indexqual type: %d", (int) nodeTag(clause));
            qx_unreachable();
        }

        if (!match_index_to_operand(leftop, indexcol, index)) {
            (void) rightop;
            clause_op = get_commutator(clause_op);
        }
        if (is_null_op) {
            eqQualHere = true;
        } else if (OidIsValid(clause_op) &&
                   get_op_opfamily_strategy(clause_op, index->column_opfamilies[indexcol]) == 3) {
            eqQualHere = true;
        }
        if (IsA(clause, ScalarArrayOpExpr)) {
            int alength = estimate_array_length((Node *) lsecond(((ScalarArrayOpExpr *) clause)->args));
            if (alength > 1)
                num_sa_scans *= alength;
        }
        indexBoundQuals = lappend(indexBoundQuals, rinfo);
    }

    double numIndexTuples;
    if (index->unique && indexcol == index->ncolumns - 1 && eqQualHere && !found_saop && !found_is_null_op) {
        numIndexTuples = 1.0;
    } else {
        List *selectivityQuals = add_predicate_to_quals(index, indexBoundQuals);
        double btreeSelectivity = clauselist_selectivity(a.root, selectivityQuals, (int) index->parent_rel->relid,
                                                         JoinKind::Inner, nullptr);
        numIndexTuples = rint(btreeSelectivity * index->parent_rel->tuples / num_sa_scans);
    }

    genericcostestimate(a.root, a.path, a.loop_count, numIndexTuples, a.startup, a.total, a.selectivity,
                        a.correlation);
    QX_RETURN_VOID();
}

Datum hashcostestimate(QX_FUNCTION_ARGS)
{
    return generic_entry(fcinfo);
}

Datum gistcostestimate(QX_FUNCTION_ARGS)
{
    return generic_entry(fcinfo);
}

Datum spgcostestimate(QX_FUNCTION_ARGS)
{
    return generic_entry(fcinfo);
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
