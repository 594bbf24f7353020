/*
 * Index paths of plain tables, and the matching of clauses to index
 * columns that they rest on: which restriction, join and equivalence
 * clauses an index column can check, which orderings an index yields,
 * how matched clauses become the conditions an index scan evaluates, and
 * the proof of uniqueness through unique indexes.
 */
#include "corvex.h"

#include "access/htup.h"
#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/predtest.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/var.h"
#include "utils/fmgrprotos.h"
#include "utils/inet.h"
#include "utils/lsyscache.h"
#include "utils/qx_locale.h"
#include "utils/selfuncs.h"
#include "utils/varlena.h"

#include <algorithm>
#include <vector>

namespace {

/* Operator families with special meaning here. */
constexpr Oid BOOL_BTREE_FAM_OID = 424;
constexpr Oid BOOL_HASH_FAM_OID = 2222;
constexpr Oid BPCHAR_BTREE_FAM_OID = 426;
constexpr Oid BYTEA_BTREE_FAM_OID = 428;
constexpr Oid NETWORK_BTREE_FAM_OID = 1974;
constexpr Oid NAME_BTREE_FAM_OID = 1986;
constexpr Oid TEXT_BTREE_FAM_OID = 1994;
constexpr Oid TEXT_PATTERN_BTREE_FAM_OID = 2095;
constexpr Oid BPCHAR_PATTERN_BTREE_FAM_OID = 2097;
constexpr Oid TEXT_SPGIST_FAM_OID = 4017;

/* The special operators: pattern matches and network containment. */
constexpr Oid OID_TEXT_LIKE_OP = 1209;
constexpr Oid OID_TEXT_ICLIKE_OP = 1627;
constexpr Oid OID_TEXT_REGEXEQ_OP = 641;
constexpr Oid OID_TEXT_ICREGEXEQ_OP = 1228;
constexpr Oid OID_BPCHAR_LIKE_OP = 1211;
constexpr Oid OID_BPCHAR_ICLIKE_OP = 1629;
constexpr Oid OID_BPCHAR_REGEXEQ_OP = 1055;
constexpr Oid OID_BPCHAR_ICREGEXEQ_OP = 1234;
constexpr Oid OID_NAME_LIKE_OP = 1207;
constexpr Oid OID_NAME_ICLIKE_OP = 1625;
constexpr Oid OID_NAME_REGEXEQ_OP = 639;
constexpr Oid OID_NAME_ICREGEXEQ_OP = 1226;
constexpr Oid OID_BYTEA_LIKE_OP = 2016;

/* B-tree strategies. */
constexpr int16 BTLessStrategyNumber = 1;
constexpr int16 BTLessEqualStrategyNumber = 2;
constexpr int16 BTEqualStrategyNumber = 3;
constexpr int16 BTGreaterEqualStrategyNumber = 4;
constexpr int16 BTGreaterStrategyNumber = 5;

/* The clauses matched to one index, per column. */
struct IndexClauseLists {
    // Set when match_clause_to_index stores a clause, so that callers can pass over an index
    // nothing matched without walking the columns. consider_index_join_clauses sets it by hand on
    // the merged copy it builds.
    bool nonempty;
    // One list of RestrictInfo nodes per index column, by column position from 0. The structs are
    // cleared with memset, so a column without clauses reads as NIL.
    List *column_clauses[INDEX_MAX_KEYS];
};

/* How build_index_paths treats comparisons with ANY of an array. */
enum class SaOpControl { AmDecides = 0, Allow = 1, Require = 2 };
/* Which scans build_index_paths makes. */
enum class ScanTypeControl { Plain = 0, Bitmap = 1, Any = 2 };

// Clause matching and expand_indexqual_conditions both ask this question. They have to agree: a
// bare column or NOT column has no operator, so it is a usable condition only where the later step
// rewrites it into an equality.
bool is_boolean_opfamily(Oid opfamily)
{
    return opfamily == BOOL_BTREE_FAM_OID || opfamily == BOOL_HASH_FAM_OID;
}

/* An index column of collation 0 accepts any clause collation; otherwise they must agree. */
bool index_collation_matches(Oid idxcollation, Oid exprcollation)
{
    // The test is one-sided. A column of collation 0 takes a clause of whatever collation, but a
    // column that has a collation refuses a clause whose collation is 0.
    return !OidIsValid(idxcollation) || idxcollation == exprcollation;
}

/* ---------------- clause matching ---------------- */

/* The pattern kind of a LIKE-type operator, or -1 for the others. */
int pattern_kind_of(Oid opno)
{
    // Callers test the result for being at least 0 before they cast it back to PatternKind, so the
    // value for other operators has to stay negative.
    switch (opno) {
    case OID_TEXT_LIKE_OP:
    case OID_BPCHAR_LIKE_OP:
    case OID_NAME_LIKE_OP:
    case OID_BYTEA_LIKE_OP: return (int) PatternKind::Like;
    case OID_TEXT_ICLIKE_OP:
    case OID_BPCHAR_ICLIKE_OP:
    case OID_NAME_ICLIKE_OP: return (int) PatternKind::LikeCaseInsensitive;
    case OID_TEXT_REGEXEQ_OP:
    case OID_BPCHAR_REGEXEQ_OP:
    case OID_NAME_REGEXEQ_OP: return (int) PatternKind::Regex;
    case OID_TEXT_ICREGEXEQ_OP:
    case OID_BPCHAR_ICREGEXEQ_OP:
    case OID_NAME_ICREGEXEQ_OP: return (int) PatternKind::RegexCaseInsensitive;
    default: return -1;
    }
}

// An index condition has the column on its left, so a clause written the other way round is judged
// by its mirrored operator: for 5 < x the question is whether the > of x > 5 belongs to the
// family. An operator without a commutator cannot be turned round and is refused.
bool is_indexable_operator(Oid expr_op, Oid opfamily, bool indexkey_on_left)
{
    if (!indexkey_on_left) {
        expr_op = get_commutator(expr_op);
        if (!OidIsValid(expr_op))
            return false;
    }
    return op_in_opfamily(expr_op, opfamily);
}

// Accepts the clause forms that expand_boolean_index_clause can rewrite as column = true or column
// = false: the column itself, NOT column, column IS TRUE and column IS FALSE. The two functions
// must be changed together, because a form accepted here but not rewritten there ends as an
// unsupported condition.
bool match_boolean_index_clause(Node *clause, int indexcol, IndexOptInfo *index)
{
    if (match_index_to_operand(clause, indexcol, index))
        return true;
    if (not_clause(clause)) {
        if (match_index_to_operand((Node *) get_notclausearg((Expr *) clause), indexcol, index))
            return true;
    } else if (clause != nullptr && IsA(clause, BooleanTest)) {
        BooleanTest *btest = (BooleanTest *) clause;
        // Only these two tests equal a single comparison with a constant. IS NOT TRUE, for
        // example, also accepts nulls, and IS NOT UNKNOWN accepts both values, so neither can be
        // written as one equality.
        if ((btest->booltesttype == BOOLTEST_IS_TRUE || btest->booltesttype == BOOLTEST_IS_FALSE) &&
            match_index_to_operand((Node *) btest->arg, indexcol, index))
            return true;
    }
    return false;
}

// Accepts an operator that is not itself in the index's family but from which a range can be
// derived. For col LIKE 'abc%' the range is col >= 'abc' AND col < 'abd'. This function only
// decides whether that is possible; expand_indexqual_opclause builds the conditions later.
bool match_special_index_operator(Expr *clause, Oid opfamily, Oid idxcollation, bool indexkey_on_left)
{
    /* Only a constant pattern or address on the right can be turned into a range. */
    if (!indexkey_on_left)
        return false;
    OpExpr *op = (OpExpr *) clause;
    Node *rightop = get_rightop(clause);
    // expand_indexqual_opclause later casts the right side to Const and uses its value without
    // looking again. This test is what makes that cast valid.
    if (rightop == nullptr || !IsA(rightop, Const) || ((Const *) rightop)->constisnull)
        return false;
    Const *patt = (Const *) rightop;
    Oid expr_op = op->opno;

    int kind = pattern_kind_of(expr_op);
    PrefixMatch pstatus = PrefixMatch::None;
    if (kind >= 0) {
        // Only the status matters at this point, so the extracted prefix is freed at once. It is
        // extracted again when the conditions are built.
        Const *prefix = nullptr;
        pstatus = pattern_fixed_prefix(patt, (PatternKind) kind, op->inputcollid, &prefix, nullptr);
        if (prefix != nullptr) {
            pfree(DatumGetPointer(prefix->constvalue));
            pfree(prefix);
        }
        // A pattern such as '%abc' fixes no leading characters, so no lower or upper bound could
        // be derived from it.
        if (pstatus == PrefixMatch::None)
            return false;
    } else if (expr_op != OID_INET_SUB_OP && expr_op != OID_INET_SUBEQ_OP) {
        return false;
    }

    /*
     * A prefix range needs an ordering by bytes: the pattern families
     * always, the plain ones only under a byte-order collation or when the
     * range is a single string.
     */
    bool bytewise_or_exact = pstatus == PrefixMatch::Exact || lc_collate_is_c(idxcollation);
    // The family decides as well as the operator, since prefix_quals looks up its comparison
    // operators in that family and for that family's data type. A text pattern on a bpchar family,
    // for instance, is refused here.
    switch (expr_op) {
    case OID_TEXT_LIKE_OP:
    case OID_TEXT_ICLIKE_OP:
    case OID_TEXT_REGEXEQ_OP:
    case OID_TEXT_ICREGEXEQ_OP:
        return opfamily == TEXT_PATTERN_BTREE_FAM_OID || opfamily == TEXT_SPGIST_FAM_OID ||
               (opfamily == TEXT_BTREE_FAM_OID && bytewise_or_exact);
    case OID_BPCHAR_LIKE_OP:
    case OID_BPCHAR_ICLIKE_OP:
    case OID_BPCHAR_REGEXEQ_OP:
    case OID_BPCHAR_ICREGEXEQ_OP:
        return opfamily == BPCHAR_PATTERN_BTREE_FAM_OID || (opfamily == BPCHAR_BTREE_FAM_OID && bytewise_or_exact);
    case OID_NAME_LIKE_OP:
    case OID_NAME_ICLIKE_OP:
    case OID_NAME_REGEXEQ_OP:
    case OID_NAME_ICREGEXEQ_OP: return opfamily == NAME_BTREE_FAM_OID;
    case OID_BYTEA_LIKE_OP: return opfamily == BYTEA_BTREE_FAM_OID;
    // Just the two network operators arrive here. The operators with a pattern kind are the ones
    // listed in the cases above, and anything else was turned away before the switch.
    default: return opfamily == NETWORK_BTREE_FAM_OID;
    }
}

// Tests only the first pair of the row comparison against the column. That is enough to make the
// clause usable, since adjust_rowcompare_for_index later finds how many of the following pairs the
// index can check as well and shortens the comparison if need be.
bool match_rowcompare_to_indexcol(IndexOptInfo *index, int indexcol, Oid opfamily, Oid idxcollation,
                                  RowCompareExpr *clause)
{
    /* Only B-tree indexes order rows the way a row comparison does. */
    if (index->relam != BTREE_AM_OID)
        return false;
    Index relid = index->parent_rel->relid;
    Node *leftop = (Node *) linitial(clause->largs);
    Node *rightop = (Node *) linitial(clause->rargs);
    Oid expr_op = linitial_oid(clause->opnos);
    Oid expr_coll = linitial_oid(clause->inputcollids);
    if (!index_collation_matches(idxcollation, expr_coll))
        return false;

    // The side that is compared with the column must be computable before this table is scanned
    // and must stay the same during the scan. Hence it may neither mention the table nor contain
    // volatile functions.
    if (match_index_to_operand(leftop, indexcol, index) && !bms_is_member(relid, pull_varnos(rightop)) &&
        !contain_volatile_functions(rightop)) {
        /* the operator as it stands */
    } else if (match_index_to_operand(rightop, indexcol, index) && !bms_is_member(relid, pull_varnos(leftop)) &&
               !contain_volatile_functions(leftop)) {
        // With the column on the right, the strategy is looked up for the mirrored operator, as if
        // the row comparison had been written with its sides exchanged.
        expr_op = get_commutator(expr_op);
        if (!OidIsValid(expr_op))
            return false;
    } else {
        return false;
    }

    // Only the four ordering strategies describe a range of rows. Equality, or an operator outside
    // the family, falls to the default and is refused.
    switch (get_op_opfamily_strategy(expr_op, opfamily)) {
    case BTLessStrategyNumber:
    case BTLessEqualStrategyNumber:
    case BTGreaterEqualStrategyNumber:
    case BTGreaterStrategyNumber: return true;
    default: return false;
    }
}

// Decides whether one index column can check one clause. Boolean forms are tried first, because
// they have no operator to look up. Then an operator clause or the ANY form of an array comparison
// is split into its two sides and tested below, while row comparisons and null tests are settled
// in their own branches. Nothing is rewritten here; a clause that matches is stored unchanged and
// expanded when the index conditions are made.
bool match_clause_to_indexcol(IndexOptInfo *index, int indexcol, RestrictInfo *rinfo)
{
    Expr *clause = rinfo->clause;
    Index index_relid = index->parent_rel->relid;
    Oid opfamily = index->column_opfamilies[indexcol];
    Oid idxcollation = index->column_collations[indexcol];

    // An index on a constant expression could otherwise match such a clause, although it says
    // nothing about single rows of the table.
    if (rinfo->pseudoconstant)
        return false;

    if (is_boolean_opfamily(opfamily) && match_boolean_index_clause((Node *) clause, indexcol, index))
        return true;

    Node *leftop;
    Node *rightop;
    Bitmapset *left_relids;
    Bitmapset *right_relids;
    Oid expr_op;
    Oid expr_coll;
    bool plain_op;
    if (is_opclause(clause)) {
        leftop = get_leftop(clause);
        rightop = get_rightop(clause);
        if (leftop == nullptr || rightop == nullptr)
            return false;
        left_relids = rinfo->left_relids;
        right_relids = rinfo->right_relids;
        expr_op = ((OpExpr *) clause)->opno;
        expr_coll = ((OpExpr *) clause)->inputcollid;
        plain_op = true;
    } else if (clause != nullptr && IsA(clause, ScalarArrayOpExpr)) {
        ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *) clause;
        /* Only the ANY form is an index condition. */
        if (!saop->useOr)
            return false;
        leftop = (Node *) linitial(saop->args);
        rightop = (Node *) lsecond(saop->args);
        // An array comparison is never tried with its sides exchanged, because plain_op is false,
        // so the relations of its left side are not looked at.
        left_relids = nullptr;
        // Taken from the expression itself, unlike the operator case, which reads the sets kept in
        // the RestrictInfo.
        right_relids = pull_varnos(rightop);
        expr_op = saop->opno;
        expr_coll = saop->inputcollid;
        plain_op = false;
    } else if (clause != nullptr && IsA(clause, RowCompareExpr)) {
        return match_rowcompare_to_indexcol(index, indexcol, opfamily, idxcollation, (RowCompareExpr *) clause);
    } else if (index->am_searches_nulls && clause != nullptr && IsA(clause, NullTest)) {
        NullTest *nt = (NullTest *) clause;
        // A row-valued argument is refused because for a row IS NULL asks about the fields of the
        // row, not about whether the value as a whole is null.
        return !nt->argisrow && match_index_to_operand((Node *) nt->arg, indexcol, index);
    } else {
        return false;
    }

    // First the case with the column on the left. With this table's column a, the clause a =
    // other.x + 1 passes, since the other table's value is known during the scan. The clause a = b
    // + 1 with both columns in this table does not, as the right side changes from row to row.
    if (match_index_to_operand(leftop, indexcol, index) && !bms_is_member(index_relid, right_relids) &&
        !contain_volatile_functions(rightop)) {
        // A collation that differs does not end the test. The special operators below do not
        // compare the clause's collation with the index's; they look at the index's collation
        // themselves where byte order matters.
        if (index_collation_matches(idxcollation, expr_coll) && is_indexable_operator(expr_op, opfamily, true))
            return true;
        /* The special operators derive conditions from a constant right side. */
        if (plain_op && match_special_index_operator(clause, opfamily, idxcollation, true))
            return true;
        return false;
    }

    // The same test with the sides exchanged, for clauses such as 5 < a. Array comparisons are
    // left out because the array has to stay on the right.
    if (plain_op && match_index_to_operand(rightop, indexcol, index) && !bms_is_member(index_relid, left_relids) &&
        !contain_volatile_functions(leftop)) {
        if (index_collation_matches(idxcollation, expr_coll) && is_indexable_operator(expr_op, opfamily, false))
            return true;
        return match_special_index_operator(clause, opfamily, idxcollation, false);
    }
    return false;
}

// Files the clause under the first column that can check it and stops there. With an index on (a,
// b, a), a clause on a goes to column 0 and not also to column 2, so one clause does not become a
// condition twice. Adding by pointer keeps a clause that is offered again from being stored twice.
void match_clause_to_index(IndexOptInfo *index, RestrictInfo *rinfo, IndexClauseLists *clauseset)
{
    for (int indexcol = 0; indexcol < index->ncolumns; indexcol++) {
        if (match_clause_to_indexcol(index, indexcol, rinfo)) {
            clauseset->column_clauses[indexcol] = list_append_unique_ptr(clauseset->column_clauses[indexcol], rinfo);
            clauseset->nonempty = true;
            return;
        }
    }
}

// Can be called repeatedly on one set. build_paths_for_OR relies on this: it adds the clauses of
// an OR arm first, looks at nonempty, and then adds the surrounding clauses.
void match_clauses_to_index(IndexOptInfo *index, List *clauses, IndexClauseLists *clauseset)
{
    ListItem *lc;
    foreach (lc, clauses)
        match_clause_to_index(index, (RestrictInfo *) lfirst(lc), clauseset);
}

// Matches an ORDER BY expression of the form column operator constant, such as a distance between
// the column and a fixed point, and returns it with the column on the left, or null. In contrast
// to match_clause_to_indexcol, the other side may contain no variables at all, so a value from
// another table is not accepted here.
Expr *match_clause_to_ordering_op(IndexOptInfo *index, int indexcol, Expr *clause, Oid pk_opfamily)
{
    Oid opfamily = index->column_opfamilies[indexcol];
    Oid idxcollation = index->column_collations[indexcol];

    if (!is_opclause(clause))
        return nullptr;
    Node *leftop = get_leftop(clause);
    Node *rightop = get_rightop(clause);
    if (leftop == nullptr || rightop == nullptr)
        return nullptr;
    Oid expr_op = ((OpExpr *) clause)->opno;
    if (!index_collation_matches(idxcollation, ((OpExpr *) clause)->inputcollid))
        return nullptr;

    if (match_index_to_operand(leftop, indexcol, index) && !contain_var_clause(rightop) &&
        !contain_volatile_functions(rightop)) {
        // It is not enough that the operator belongs to the family. The family must offer it for
        // ordering, and its results must sort by the family that the path key asks for.
        if (get_op_opfamily_sortfamily(expr_op, opfamily) != pk_opfamily)
            return nullptr;
        return clause;
    }
    if (match_index_to_operand(rightop, indexcol, index) && !contain_var_clause(leftop) &&
        !contain_volatile_functions(leftop)) {
        Oid commuted_op = get_commutator(expr_op);
        if (!OidIsValid(commuted_op))
            return nullptr;
        if (get_op_opfamily_sortfamily(commuted_op, opfamily) != pk_opfamily)
            return nullptr;
        // The expression belongs to an equivalence class and is shared, so the exchange is made on
        // a copy. The function id is cleared because it named the function of the old operator.
        OpExpr *newclause = (OpExpr *) copyObject(clause);
        newclause->opno = commuted_op;
        newclause->opfuncid = InvalidOid;
        newclause->args = list_make2(copyObject(rightop), copyObject(leftop));
        return (Expr *) newclause;
    }
    return nullptr;
}

/* ---------------- index conditions ---------------- */

RestrictInfo *index_condition_restrictinfo(Expr *clause)
{
    return make_restrictinfo(clause, true, false, false, nullptr, nullptr, nullptr);
}

// Turns the forms accepted by match_boolean_index_clause into an equality with a constant: NOT
// flag becomes flag = false, and flag IS TRUE becomes flag = true. For a null flag the equality
// gives null rather than false, which rejects the row just the same. Null is returned for other
// clauses, such as flag = other.flag, and the caller then handles them as ordinary operators.
Expr *expand_boolean_index_clause(Node *clause, int indexcol, IndexOptInfo *index)
{
    if (match_index_to_operand(clause, indexcol, index))
        return make_opclause(BooleanEqualOperator, BOOLOID, false, (Expr *) clause,
                             (Expr *) makeBoolConst(true, false), InvalidOid, InvalidOid);
    if (not_clause(clause)) {
        Node *arg = (Node *) get_notclausearg((Expr *) clause);
        if (match_index_to_operand(arg, indexcol, index))
            return make_opclause(BooleanEqualOperator, BOOLOID, false, (Expr *) arg,
                                 (Expr *) makeBoolConst(false, false), InvalidOid, InvalidOid);
    }
    if (clause != nullptr && IsA(clause, BooleanTest)) {
        BooleanTest *btest = (BooleanTest *) clause;
        Node *arg = (Node *) btest->arg;
        if (btest->booltesttype == BOOLTEST_IS_TRUE && match_index_to_operand(arg, indexcol, index))
            return make_opclause(BooleanEqualOperator, BOOLOID, false, (Expr *) arg,
                                 (Expr *) makeBoolConst(true, false), InvalidOid, InvalidOid);
        if (btest->booltesttype == BOOLTEST_IS_FALSE && match_index_to_operand(arg, indexcol, index))
            return make_opclause(BooleanEqualOperator, BOOLOID, false, (Expr *) arg,
                                 (Expr *) makeBoolConst(false, false), InvalidOid, InvalidOid);
    }
    return nullptr;
}

/* The family member of strategy for (datatype, datatype); internal error naming the operator when absent. */
Oid required_opfamily_member(const char *routine, Oid opfamily, Oid datatype, int16 strategy, const char *opname)
{
    // Both inputs have the same type, as the derived constants are built in the type that the
    // family compares.
    Oid oproid = get_opfamily_member(opfamily, datatype, datatype, strategy);
    if (!OidIsValid(oproid))
        elog_as(routine, ERROR, "no %s operator for opfamily %u", opname, opfamily);
    return oproid;
}

// Builds the range for a pattern with a fixed prefix. An exact pattern gives a single equality.
// Otherwise the result is a lower bound and, where one can be made, an upper bound: 'abc%' gives
// >= 'abc' and < 'abd'. The range may hold rows that the pattern itself rejects, as with 'abc%x',
// so it narrows the search but does not replace the original clause.
List *prefix_quals(Node *leftop, Oid opfamily, Oid collation, Const *prefix_const, PrefixMatch pstatus)
{
    Oid datatype;
    // The constant's type follows the index family, not the pattern, because the comparison
    // operators are looked up for this type on both sides.
    switch (opfamily) {
    case BPCHAR_BTREE_FAM_OID:
    case BPCHAR_PATTERN_BTREE_FAM_OID: datatype = BPCHAROID; break;
    case BYTEA_BTREE_FAM_OID: datatype = BYTEAOID; break;
    case NAME_BTREE_FAM_OID: datatype = NAMEOID; break;
    case TEXT_BTREE_FAM_OID:
    case TEXT_PATTERN_BTREE_FAM_OID:
    case TEXT_SPGIST_FAM_OID: datatype = TEXTOID; break;
    default: elog(ERROR, "unexpected opfamily: %u", opfamily); qx_unreachable();
    }

    /* A prefix of another type is rebuilt from its text. */
    if (prefix_const->consttype != datatype) {
        char *prefix;
        switch (prefix_const->consttype) {
        case TEXTOID: prefix = text_to_cstring(DatumGetTextPP(prefix_const->constvalue)); break;
        case BYTEAOID:
            prefix = DatumGetCString(DirectFunctionCall1(byteaout, prefix_const->constvalue));
            break;
        default: elog(ERROR, "unexpected const type: %u", prefix_const->consttype); qx_unreachable();
        }
        // Replaces the local pointer only. The text form is a temporary and can be freed once the
        // new constant has been made from it.
        prefix_const = string_to_const(prefix, datatype);
        pfree(prefix);
    }

    // Without wildcards the pattern stands for one string, so equality is both sufficient and the
    // narrowest condition.
    if (pstatus == PrefixMatch::Exact) {
        Oid oproid = required_opfamily_member(QX_FUNCNAME_MACRO, opfamily, datatype, BTEqualStrategyNumber, "=");
        Expr *expr = make_opclause(oproid, BOOLOID, false, (Expr *) leftop, (Expr *) prefix_const, InvalidOid,
                                   collation);
        return list_make1(index_condition_restrictinfo(expr));
    }

    // The prefix is itself the smallest string that starts with it, which makes it an inclusive
    // lower bound.
    Oid geop = required_opfamily_member(QX_FUNCNAME_MACRO, opfamily, datatype, BTGreaterEqualStrategyNumber, ">=");
    Expr *expr =
        make_opclause(geop, BOOLOID, false, (Expr *) leftop, (Expr *) prefix_const, InvalidOid, collation);
    List *result = list_make1(index_condition_restrictinfo(expr));

    // The < operator serves two purposes: its function is handed to make_greater_string as the
    // comparison to use, and it then becomes the operator of the upper bound.
    Oid ltop = required_opfamily_member(QX_FUNCNAME_MACRO, opfamily, datatype, BTLessStrategyNumber, "<");
    ResolvedFunction ltproc;
    fmgr_info(get_opcode(ltop), &ltproc);
    Const *greaterstr = make_greater_string(prefix_const, &ltproc, collation);
    // Some prefixes have no greater string that can be constructed. The lower bound then stands
    // alone, and the scan reads more of the index without losing matching rows.
    if (greaterstr != nullptr) {
        expr = make_opclause(ltop, BOOLOID, false, (Expr *) leftop, (Expr *) greaterstr, InvalidOid, collation);
        result = lappend(result, index_condition_restrictinfo(expr));
    }
    return result;
}

// Expresses containment in a network as a range from the first to the last address of that
// network. The two operators differ only in the lower bound: strict containment excludes the
// network itself and uses >, while the form that allows equality uses >=. The upper bound is <= in
// both cases.
List *network_prefix_quals(Node *leftop, Oid expr_op, Oid opfamily, Datum rightop)
{
    bool is_eq;
    switch (expr_op) {
    case OID_INET_SUB_OP: is_eq = false; break;
    case OID_INET_SUBEQ_OP: is_eq = true; break;
    default: elog(ERROR, "unexpected operator: %u", expr_op); qx_unreachable();
    }

    Oid datatype = INETOID;
    Oid opr1oid =
        is_eq ? required_opfamily_member(QX_FUNCNAME_MACRO, opfamily, datatype, BTGreaterEqualStrategyNumber, ">=")
              : required_opfamily_member(QX_FUNCNAME_MACRO, opfamily, datatype, BTGreaterStrategyNumber, ">");
    Datum opr1right = network_scan_first(rightop);
    Expr *expr = make_opclause(opr1oid, BOOLOID, false, (Expr *) leftop,
                               (Expr *) makeConst(datatype, -1, InvalidOid, -1, opr1right, false, false), InvalidOid,
                               InvalidOid);
    List *result = list_make1(index_condition_restrictinfo(expr));

    Oid opr2oid = required_opfamily_member(QX_FUNCNAME_MACRO, opfamily, datatype, BTLessEqualStrategyNumber, "<=");
    Datum opr2right = network_scan_last(rightop);
    expr = make_opclause(opr2oid, BOOLOID, false, (Expr *) leftop,
                         (Expr *) makeConst(datatype, -1, InvalidOid, -1, opr2right, false, false), InvalidOid,
                         InvalidOid);
    return lappend(result, index_condition_restrictinfo(expr));
}

// Returns the conditions that an operator clause contributes, which may be one or two. Ordinary
// operators come back unchanged, as the very RestrictInfo that was passed in. Pattern and network
// operators become a range, based on the constant right side that match_special_index_operator has
// insisted on.
List *expand_indexqual_opclause(RestrictInfo *rinfo, Oid opfamily, Oid idxcollation)
{
    Expr *clause = rinfo->clause;
    Node *leftop = get_leftop(clause);
    Node *rightop = get_rightop(clause);
    Oid expr_op = ((OpExpr *) clause)->opno;
    Oid expr_coll = ((OpExpr *) clause)->inputcollid;

    int kind = pattern_kind_of(expr_op);
    // The operator is replaced only when the family does not contain it. A family that has the
    // pattern operator as a member can evaluate the clause directly.
    if (kind >= 0 && !op_in_opfamily(expr_op, opfamily)) {
        Const *patt = (Const *) rightop;
        Const *prefix = nullptr;
        PrefixMatch pstatus = pattern_fixed_prefix(patt, (PatternKind) kind, expr_coll, &prefix, nullptr);
        return prefix_quals(leftop, opfamily, idxcollation, prefix, pstatus);
    }
    if ((expr_op == OID_INET_SUB_OP || expr_op == OID_INET_SUBEQ_OP) && !op_in_opfamily(expr_op, opfamily))
        return network_prefix_quals(leftop, expr_op, opfamily, ((Const *) rightop)->constvalue);

    return list_make1(rinfo);
}

// Returns the caller's RestrictInfo when the whole row comparison can be used and a new one around
// the shortened clause otherwise. The column list and the side of the column are also reported by
// adjust_rowcompare_for_index but are not needed here.
RestrictInfo *expand_indexqual_rowcompare(RestrictInfo *rinfo, IndexOptInfo *index, int indexcol)
{
    List *indexcolnos;
    bool var_on_left;
    Expr *newclause =
        adjust_rowcompare_for_index((RowCompareExpr *) rinfo->clause, index, indexcol, &indexcolnos, &var_on_left);
    // The same pointer coming back means that nothing was dropped, since a shortened comparison is
    // a newly made node.
    if (newclause == rinfo->clause)
        return rinfo;
    return index_condition_restrictinfo(newclause);
}

/* ---------------- index paths ---------------- */

/* One candidate of choose_bitmap_and with what its tree uses. */
struct BitmapPathUsage {
    // The candidate itself, which may be a single index path or a whole tree of bitmap ANDs and
    // ORs.
    Path *bitmap_path;
    List *index_conditions;
    List *index_predicates;
    // Positions in the clause list that one call of choose_bitmap_and shares among its candidates.
    // Sets from different calls cannot be compared, as the same number may then stand for
    // different clauses.
    Bitmapset *clause_ids;
};

/* The position of the first element equal to node, appended when there is none. */
int find_list_position(Node *node, List **nodelist)
{
    // When nothing is equal, i has counted the whole list, which is the position the appended node
    // gets. With three unmatched elements the node is added as the fourth and 3 is returned.
    int i = 0;
    ListItem *lc;
    foreach (lc, *nodelist) {
        if (equal(node, lfirst(lc)))
            return i;
        i++;
    }
    *nodelist = lappend(*nodelist, node);
    return i;
}

// Collects the clauses and index predicates of all index paths below a bitmap tree into the two
// lists. ANDs and ORs are treated alike, so the result tells which conditions a tree uses, not how
// they are combined.
void find_indexpath_quals(Path *bitmapqual, List **quals, List **preds)
{
    if (IsA(bitmapqual, BitmapAndPath) || IsA(bitmapqual, BitmapOrPath)) {
        List *members = IsA(bitmapqual, BitmapAndPath) ? ((BitmapAndPath *) bitmapqual)->bitmapquals
                                                        : ((BitmapOrPath *) bitmapqual)->bitmapquals;
        ListItem *l;
        foreach (l, members)
            find_indexpath_quals((Path *) lfirst(l), quals, preds);
    } else if (IsA(bitmapqual, IndexPath)) {
        IndexPath *ipath = (IndexPath *) bitmapqual;
        *quals = list_concat(*quals, get_actual_clauses(ipath->indexclauses));
        *preds = list_concat(*preds, list_copy(ipath->indexinfo->indpred));
    } else {
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(bitmapqual));
    }
}

// Returns the outer relations that must supply values before the tree can be scanned, as a set the
// caller owns, or null for none. For an AND or OR it is the union over the members; the node's own
// parameter info is not read.
Bitmapset *get_bitmap_tree_required_outer(Path *bitmapqual)
{
    if (IsA(bitmapqual, IndexPath))
        return bitmapqual->path_param_info != nullptr ? bms_copy(bitmapqual->path_param_info->ppi_req_outer)
                                                      : nullptr;
    if (IsA(bitmapqual, BitmapAndPath) || IsA(bitmapqual, BitmapOrPath)) {
        List *members = IsA(bitmapqual, BitmapAndPath) ? ((BitmapAndPath *) bitmapqual)->bitmapquals
                                                        : ((BitmapOrPath *) bitmapqual)->bitmapquals;
        // bms_join may reuse or free its inputs. That is harmless here because the leaf case
        // returns a copy and not the set stored in the path.
        Bitmapset *result = nullptr;
        ListItem *lc;
        foreach (lc, members)
            result = bms_join(result, get_bitmap_tree_required_outer((Path *) lfirst(lc)));
        return result;
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(bitmapqual));
    qx_unreachable();
}

/* The smallest row count among the outer relations (not proven empty); 1 replaces itself. */
double get_loop_count(PlannerInfo *root, Bitmapset *outer_relids)
{
    // Estimates how often an inner scan is repeated. With outer relations of 1000 and 50 rows the
    // result is first 1000 and then 50. With no outer relations the scan runs once.
    double result = 1.0;
    if (outer_relids == nullptr)
        return result;
    // bms_first_member removes the member it returns, so the loop empties its set and needs a copy
    // of the caller's.
    Bitmapset *tmp = bms_copy(outer_relids);
    int relid;
    while ((relid = bms_first_member(tmp)) >= 0) {
        if (relid >= root->base_rel_array_size)
            continue;
        RelOptInfo *outer_rel = root->base_rel_array[relid];
        if (outer_rel == nullptr)
            continue;
        Assert(outer_rel->relid == (uint32) relid);
        if (is_dummy_rel(outer_rel))
            continue;
        /* A running result of exactly 1 is the start value, not a relation's count. */
        if (result == 1.0 || result > outer_rel->rows)
            result = outer_rel->rows;
    }
    bms_free(tmp);
    return result;
}

// Prices a complete heap scan driven by the given bitmap tree. The heap path is a zeroed struct on
// the stack, filled only for the cost function and gone on return, so candidates can be priced in
// bulk without leaving path nodes behind.
double bitmap_scan_cost_est(PlannerInfo *root, RelOptInfo *rel, Path *ipath)
{
    Bitmapset *required_outer = get_bitmap_tree_required_outer(ipath);
    double loop_count = get_loop_count(root, required_outer);

    BitmapHeapPath bpath;
    memset(&bpath, 0, sizeof(bpath));
    bpath.path.type = T_BitmapHeapPath;
    bpath.path.pathtype = T_BitmapHeapScan;
    bpath.path.parent_rel = rel;
    bpath.path.path_param_info = get_baserel_parampathinfo(root, rel, required_outer);
    bpath.path.pathkeys = NIL;
    bpath.bitmapqual = ipath;
    cost_bitmap_heap_scan(&bpath.path, root, rel, bpath.path.path_param_info, ipath, loop_count);
    return bpath.path.total_cost;
}

// Prices an AND of the given paths without creating it. The struct borrows the caller's list and
// sets no parameter info, which works because get_bitmap_tree_required_outer asks the members. The
// final figure includes the heap scan, so the extra index work and the saved heap visits are
// weighed together.
double bitmap_and_cost_est(PlannerInfo *root, RelOptInfo *rel, List *paths)
{
    BitmapAndPath apath;
    memset(&apath, 0, sizeof(apath));
    apath.path.type = T_BitmapAndPath;
    apath.path.pathtype = T_BitmapAnd;
    apath.path.parent_rel = rel;
    apath.bitmapquals = paths;
    cost_bitmap_and_node(&apath, root);
    return bitmap_scan_cost_est(root, rel, (Path *) &apath);
}

// Describes what a path uses as a set of small numbers, one for each distinct clause or predicate.
// clauselist must be the same list for all paths that are to be compared: it grows with each call,
// and equal clauses in different paths get the same number from it.
BitmapPathUsage *classify_index_clause_usage(Path *path, List **clauselist)
{
    BitmapPathUsage *result = (BitmapPathUsage *) palloc0(sizeof(BitmapPathUsage));
    result->bitmap_path = path;
    result->index_conditions = NIL;
    result->index_predicates = NIL;
    find_indexpath_quals(path, &result->index_conditions, &result->index_predicates);

    Bitmapset *clauseids = nullptr;
    ListItem *lc;
    foreach (lc, result->index_conditions)
        clauseids = bms_add_member(clauseids, find_list_position((Node *) lfirst(lc), clauselist));
    foreach (lc, result->index_predicates)
        clauseids = bms_add_member(clauseids, find_list_position((Node *) lfirst(lc), clauselist));
    result->clause_ids = clauseids;
    return result;
}

/* Lower tree cost first, then lower selectivity. */
int path_usage_comparator(const BitmapPathUsage *pa, const BitmapPathUsage *pb)
{
    // The costs compared are those of the bitmap tree alone, without the heap scan. The order
    // fixes which candidates lead the search in choose_bitmap_and.
    double acost;
    double bcost;
    double aselec;
    double bselec;
    cost_bitmap_tree_node(pa->bitmap_path, &acost, &aselec);
    cost_bitmap_tree_node(pb->bitmap_path, &bcost, &bselec);
    if (acost < bcost)
        return -1;
    if (acost > bcost)
        return 1;
    if (aselec < bselec)
        return -1;
    if (aselec > bselec)
        return 1;
    return 0;
}

// Tells whether the index alone can deliver what the query needs from the table. The columns
// needed are those in the output list plus those in the table's own restrictions, and each of them
// must be a plain index column.
bool check_index_only(RelOptInfo *rel, IndexOptInfo *index)
{
    if (!enable_indexonlyscan || !index->can_return)
        return false;

    // pull_varattnos adds to the set it is given, so the output list and the restrictions
    // accumulate in the same set.
    Bitmapset *attrs_used = nullptr;
    pull_varattnos((Node *) rel->reltargetlist, rel->relid, &attrs_used);
    ListItem *lc;
    foreach (lc, rel->baserestrictinfo) {
        RestrictInfo *rinfo = (RestrictInfo *) lfirst(lc);
        pull_varattnos((Node *) rinfo->clause, rel->relid, &attrs_used);
    }

    /* Expression columns do not count: their values are not the table's columns. */
    Bitmapset *index_attrs = nullptr;
    for (int i = 0; i < index->ncolumns; i++) {
        int attno = index->column_attnos[i];
        // Numbers are shifted because system columns have negative ones, which a set cannot hold;
        // pull_varattnos applies the same shift. A reference to the whole row has column number 0,
        // which is not added here, so it rules out an index-only scan.
        if (attno != 0)
            index_attrs = bms_add_member(index_attrs, attno - FirstLowInvalidHeapAttributeNumber);
    }
    bool result = bms_is_subset(attrs_used, index_attrs);
    bms_free(attrs_used);
    bms_free(index_attrs);
    return result;
}

// Makes at most two paths for one index from the clauses matched to its columns: a forward or
// unordered one when there is some reason to use the index, and a backward one when that order is
// useful. clause_columns runs parallel to index_clauses and gives the column of each clause. The
// paths are returned, not registered, so that the caller can decide between plain and bitmap use.
List *build_index_paths(PlannerInfo *root, RelOptInfo *rel, IndexOptInfo *index, IndexClauseLists *clauses,
                        bool useful_predicate, SaOpControl saop_control, ScanTypeControl scantype)
{
    List *result = NIL;

    // An access method that cannot deliver the requested kind of scan ends the work here. With Any
    // the check is left to the caller, and get_index_paths makes it for each path.
    switch (scantype) {
    case ScanTypeControl::Plain:
        if (!index->am_has_tuple_fetch)
            return NIL;
        break;
    case ScanTypeControl::Bitmap:
        if (!index->am_has_bitmap_fetch)
            return NIL;
        break;
    case ScanTypeControl::Any: break;
    }

    List *index_clauses = NIL;
    List *clause_columns = NIL;
    Bitmapset *outer_relids = nullptr;
    bool found_clause = false;
    for (int indexcol = 0; indexcol < index->ncolumns; indexcol++) {
        ListItem *lc;
        foreach (lc, clauses->column_clauses[indexcol]) {
            RestrictInfo *rinfo = (RestrictInfo *) lfirst(lc);
            if (IsA(rinfo->clause, ScalarArrayOpExpr)) {
                // Left out entirely, so the access method is not given a condition it cannot
                // evaluate. get_index_paths comes back for these clauses with Require and bitmap
                // scans.
                if (saop_control == SaOpControl::AmDecides && !index->am_searches_arrays)
                    continue;
                found_clause = true;
            } else if (saop_control != SaOpControl::Require) {
                // Under Require only an array comparison counts as a reason for a path. Other
                // clauses are still added as conditions, but a path with just those was already
                // made by the earlier pass.
                found_clause = true;
            }
            index_clauses = lappend(index_clauses, rinfo);
            clause_columns = lappend_int(clause_columns, indexcol);
            // The clause's relations include the indexed table itself, which is taken out again
            // after the loop.
            outer_relids = bms_add_members(outer_relids, rinfo->clause_relids);
        }
        /* Without an optional first key the scan needs a condition on the leading column. */
        if (index_clauses == NIL && !index->am_optional_key)
            return NIL;
    }

    // What remains are the relations that must be scanned first. An empty set is turned into a
    // null pointer, the form get_loop_count and the path use for a scan without parameters.
    outer_relids = bms_del_member(outer_relids, rel->relid);
    if (bms_is_empty(outer_relids))
        outer_relids = nullptr;
    double loop_count = get_loop_count(root, outer_relids);

    // A bitmap scan visits the table in physical order, so an index's ordering is worth nothing to
    // it.
    bool pathkeys_possibly_useful = scantype != ScanTypeControl::Bitmap && has_useful_pathkeys(root, rel);
    bool index_is_ordered = index->sort_opfamilies != nullptr;
    List *useful_pathkeys;
    List *orderbyclauses = NIL;
    List *orderbyclausecols = NIL;
    if (index_is_ordered && pathkeys_possibly_useful) {
        List *index_pathkeys = build_index_pathkeys(root, index, ScanDirectionKind::Forward);
        // Keeps only the leading part of the index's order that the query can use. If nothing is
        // left, the order is no reason to scan the index.
        useful_pathkeys = truncate_useless_pathkeys(root, rel, index_pathkeys);
    } else if (index->am_orders_by_operator && pathkeys_possibly_useful) {
        match_pathkeys_to_index(index, root->query_pathkeys, &orderbyclauses, &orderbyclausecols);
        // Uses the query's full list of path keys, since match_pathkeys_to_index fills the clause
        // lists only when it has matched all of them.
        useful_pathkeys = orderbyclauses != NIL ? root->query_pathkeys : NIL;
    } else {
        useful_pathkeys = NIL;
    }

    bool index_only_scan = scantype != ScanTypeControl::Bitmap && check_index_only(rel, index);

    // Four independent reasons justify a path: a condition to check, an order, a partial index
    // whose predicate helps, or the chance to skip the table. Without one of them an index scan
    // would read everything with no benefit.
    if (found_clause || useful_pathkeys != NIL || useful_predicate || index_only_scan) {
        IndexPath *ipath = create_index_path(root, index, index_clauses, clause_columns, orderbyclauses,
                                             orderbyclausecols, useful_pathkeys,
                                             index_is_ordered ? ScanDirectionKind::Forward
                                                              : ScanDirectionKind::NoMovement,
                                             index_only_scan, outer_relids, loop_count);
        result = lappend(result, ipath);
    }

    // The reverse scan is made for its order alone; without useful path keys it would only repeat
    // the forward path. It carries no ordering operators, as these belong to the other kind of
    // index.
    if (index_is_ordered && pathkeys_possibly_useful) {
        List *index_pathkeys = build_index_pathkeys(root, index, ScanDirectionKind::Backward);
        useful_pathkeys = truncate_useless_pathkeys(root, rel, index_pathkeys);
        if (useful_pathkeys != NIL) {
            IndexPath *ipath = create_index_path(root, index, index_clauses, clause_columns, NIL, NIL,
                                                 useful_pathkeys, ScanDirectionKind::Backward, index_only_scan,
                                                 outer_relids, loop_count);
            result = lappend(result, ipath);
        }
    }
    return result;
}

// Registers the plain index paths with the relation at once and collects the candidates for bitmap
// scans in bitindexpaths, because those have to be weighed against each other first. The same path
// node can take both roles.
void get_index_paths(PlannerInfo *root, RelOptInfo *rel, IndexOptInfo *index, IndexClauseLists *clauses,
                     List **bitindexpaths)
{
    List *indexpaths =
        build_index_paths(root, rel, index, clauses, index->predOK, SaOpControl::AmDecides, ScanTypeControl::Any);

    ListItem *lc;
    foreach (lc, indexpaths) {
        IndexPath *ipath = (IndexPath *) lfirst(lc);
        if (index->am_has_tuple_fetch)
            add_path(rel, (Path *) ipath);
        // A path that has an order and selects the whole table was made only for that order. A
        // bitmap scan would lose it and gain nothing, so such a path is kept out of the
        // candidates.
        if (index->am_has_bitmap_fetch && (ipath->path.pathkeys == NIL || ipath->indexselectivity < 1.0))
            *bitindexpaths = lappend(*bitindexpaths, ipath);
    }

    /* Bitmap scans can still use = ANY(array) when the access method cannot search arrays itself. */
    if (!index->am_searches_arrays) {
        // The second pass yields paths only if some array comparison matched, as Require, the
        // false predicate flag and the bitmap scan type rule out the other reasons.
        indexpaths = build_index_paths(root, rel, index, clauses, false, SaOpControl::Require, ScanTypeControl::Bitmap);
        *bitindexpaths = list_concat(*bitindexpaths, indexpaths);
    }
}

// Walks the columns from thiscol to lastcol and makes paths for each combination of one
// equivalence clause per column. With two class clauses on column 0 and three on column 1, and no
// other clauses there, get_index_paths runs 2 * 3 = 6 times. clauseset is changed on the way down
// and restored on the way up.
void expand_eclass_clause_combinations(PlannerInfo *root, RelOptInfo *rel, IndexOptInfo *index, int thiscol,
                                       int lastcol, IndexClauseLists *clauseset, IndexClauseLists *eclauseset,
                                       List **bitindexpaths)
{
    if (thiscol > lastcol) {
        get_index_paths(root, rel, index, clauseset, bitindexpaths);
        return;
    }
    // A column without class clauses offers no choice, so it keeps its other clauses and the walk
    // goes on.
    if (eclauseset->column_clauses[thiscol] == NIL) {
        expand_eclass_clause_combinations(root, rel, index, thiscol + 1, lastcol, clauseset, eclauseset,
                                          bitindexpaths);
        return;
    }

    // The variant without a class clause is tried only if the column has other clauses. A column
    // with nothing else is always given one of its class clauses.
    List *save_clauses = clauseset->column_clauses[thiscol];
    if (save_clauses != NIL)
        expand_eclass_clause_combinations(root, rel, index, thiscol + 1, lastcol, clauseset, eclauseset,
                                          bitindexpaths);
    /* At most one class clause of a column at a time, never with its other clauses. */
    ListItem *lc;
    foreach (lc, eclauseset->column_clauses[thiscol]) {
        // The entry is replaced, not extended, and the one-element list is freed after the
        // recursive call. The saved list is left untouched.
        clauseset->column_clauses[thiscol] = list_make1(lfirst(lc));
        expand_eclass_clause_combinations(root, rel, index, thiscol + 1, lastcol, clauseset, eclauseset,
                                          bitindexpaths);
        list_free(clauseset->column_clauses[thiscol]);
    }
    // Callers further up go on using the same struct for their next combination, so it must look
    // as it did on entry.
    clauseset->column_clauses[thiscol] = save_clauses;
}

// Makes parameterised paths by adding join clauses column by column and building paths after each
// column that brought some. For an index on (a, b) with a join clause on a and a class clause on
// b, the first round makes paths with a alone and the second makes paths with both. Plans that
// need fewer outer relations are thus available beside those that use more of the index.
void consider_index_join_clauses(PlannerInfo *root, RelOptInfo *rel, IndexOptInfo *index,
                                 IndexClauseLists *rclauseset, IndexClauseLists *jclauseset,
                                 IndexClauseLists *eclauseset, List **bitindexpaths)
{
    // A copy of the struct, but its lists are still those of rclauseset, which must not be
    // altered.
    IndexClauseLists clauseset = *rclauseset;
    clauseset.nonempty = true;
    int last_eclass_col = -1;
    for (int indexcol = 0; indexcol < index->ncolumns; indexcol++) {
        if (jclauseset->column_clauses[indexcol] == NIL && eclauseset->column_clauses[indexcol] == NIL)
            continue;
        // list_concat changes its first list and may take over the cells of the second, hence the
        // copies of both. Later rounds keep what was added here, so the set grows with each
        // column.
        clauseset.column_clauses[indexcol] =
            list_concat(list_copy(clauseset.column_clauses[indexcol]), list_copy(jclauseset->column_clauses[indexcol]));
        if (eclauseset->column_clauses[indexcol] != NIL)
            last_eclass_col = indexcol;
        // The recursion starts at column 0 again, since class clauses of earlier columns have to
        // be combined with what this column adds.
        if (last_eclass_col >= 0)
            expand_eclass_clause_combinations(root, rel, index, 0, last_eclass_col, &clauseset, eclauseset,
                                              bitindexpaths);
        else
            get_index_paths(root, rel, index, &clauseset, bitindexpaths);
    }
}

void match_restriction_clauses_to_index(RelOptInfo *rel, IndexOptInfo *index, IndexClauseLists *clauseset)
{
    match_clauses_to_index(index, rel->baserestrictinfo, clauseset);
}

// Sorts the join clauses that can be evaluated at this table's scan. OR clauses cannot be matched
// to an index as a whole; they are collected in joinorclauses for generate_bitmap_or_paths, and
// the rest are matched to the index directly.
void match_join_clauses_to_index(RelOptInfo *rel, IndexOptInfo *index, IndexClauseLists *clauseset,
                                 List **joinorclauses)
{
    ListItem *lc;
    foreach (lc, rel->joininfo) {
        RestrictInfo *rinfo = (RestrictInfo *) lfirst(lc);
        // A clause that may not be moved down to this table, whatever index might fit it, is left
        // to the join.
        if (!join_clause_is_movable_to(rinfo, rel->relid))
            continue;
        if (restriction_is_or_clause(rinfo))
            *joinorclauses = lappend(*joinorclauses, rinfo);
        else
            match_clause_to_index(index, rinfo, clauseset);
    }
}

// Adds the equalities with other tables that follow from equivalence classes. They are generated
// per column instead of being read from a list.
void match_eclass_clauses_to_index(PlannerInfo *root, IndexOptInfo *index, IndexClauseLists *clauseset)
{
    if (!index->parent_rel->has_eclass_joins)
        return;
    for (int indexcol = 0; indexcol < index->ncolumns; indexcol++) {
        // The generated clauses go through the normal matching again, because
        // eclass_member_matches_indexcol checks the operator family only for B-tree indexes.
        List *clauses = generate_implied_equalities_for_indexcol(root, index, indexcol);
        match_clauses_to_index(index, clauses, clauseset);
    }
}

// Keeps clauses that concern this table alone and drops those that need values from another one.
// OR clauses stay regardless of their relations, since the recursion in generate_bitmap_or_paths
// looks into them and applies this filter to their arms.
List *drop_indexable_join_clauses(RelOptInfo *rel, List *clauses)
{
    List *result = NIL;
    ListItem *lc;
    foreach (lc, clauses) {
        RestrictInfo *rinfo = (RestrictInfo *) lfirst(lc);
        if (restriction_is_or_clause(rinfo) || bms_is_subset(rinfo->clause_relids, rel->relids))
            result = lappend(result, rinfo);
    }
    return result;
}

// Makes bitmap index paths for one arm of an OR. clauses come from the arm and other_clauses hold
// outside it; the latter may sharpen a path but cannot justify one, because a path resting on them
// alone would be no special help to this arm.
List *build_paths_for_OR(PlannerInfo *root, RelOptInfo *rel, List *clauses, List *other_clauses)
{
    List *result = NIL;
    List *all_clauses = NIL;
    bool all_clauses_made = false;

    ListItem *lc;
    foreach (lc, rel->indexlist) {
        IndexOptInfo *index = (IndexOptInfo *) lfirst(lc);
        if (!index->am_has_bitmap_fetch)
            continue;

        bool useful_predicate = false;
        // Partial indexes not proven usable for the whole query get a second chance here, with the
        // arm's clauses added to the proof. An index with predicate x > 10 can serve the arm x >
        // 20 even though the query as a whole does not imply the predicate.
        if (index->indpred != NIL && !index->predOK) {
            if (!all_clauses_made) {
                all_clauses = list_concat(list_copy(clauses), list_copy(other_clauses));
                all_clauses_made = true;
            }
            if (!predicate_implied_by(index->indpred, all_clauses))
                continue;
            // The predicate counts as a reason for a path only when the arm is needed to prove it.
            // If the outer clauses suffice, the index says nothing specific about this arm.
            if (!predicate_implied_by(index->indpred, other_clauses))
                useful_predicate = true;
        }

        IndexClauseLists clauseset;
        memset(&clauseset, 0, sizeof(clauseset));
        match_clauses_to_index(index, clauses, &clauseset);
        // This test must come before other_clauses are added, since nonempty could no longer tell
        // afterwards whether the arm itself matched anything.
        if (!clauseset.nonempty && !useful_predicate)
            continue;
        match_clauses_to_index(index, other_clauses, &clauseset);

        List *indexpaths = build_index_paths(root, rel, index, &clauseset, useful_predicate, SaOpControl::Allow,
                                             ScanTypeControl::Bitmap);
        // list_concat takes over the cells of the new list, which build_index_paths has made for
        // this call and nobody else holds.
        result = list_concat(result, indexpaths);
    }
    return result;
}

} // namespace

// Tells whether an expression is exactly what the given index column stores. For a plain column it
// must be a variable of the right table and column; for an expression column it must be
// structurally equal to the indexed expression. Clause matching, ordering, uniqueness and the
// later expansion all rest on this answer.
bool match_index_to_operand(Node *operand, int indexcol, IndexOptInfo *index)
{
    /* A binary-compatible relabelling does not change what the index holds. */
    if (operand != nullptr && IsA(operand, RelabelType))
        operand = (Node *) ((RelabelType *) operand)->arg;

    int indkey = index->column_attnos[indexcol];
    if (indkey != 0) {
        return operand != nullptr && IsA(operand, Var) && ((Var *) operand)->varno == index->parent_rel->relid &&
               ((Var *) operand)->varattno == indkey;
    }

    // Expressions are kept in a list of their own, holding only those columns whose number is 0.
    // With column numbers (3, 0, 0) and indexcol 2, the loop passes one expression, that of column
    // 1, and stops at the second.
    ListItem *indexpr_item = list_head(index->index_exprs);
    for (int i = 0; i < indexcol; i++) {
        if (index->column_attnos[i] == 0) {
            if (indexpr_item == nullptr)
                elog(ERROR, "wrong number of index expressions");
            indexpr_item = lnext(indexpr_item);
        }
    }
    if (indexpr_item == nullptr)
        elog(ERROR, "wrong number of index expressions");
    Node *indexkey = (Node *) lfirst(indexpr_item);
    // The operand has lost its outer relabelling above, so the index's expression has to lose its
    // own too, or equal expressions would compare as different.
    if (indexkey != nullptr && IsA(indexkey, RelabelType))
        indexkey = (Node *) ((RelabelType *) indexkey)->arg;
    return equal(indexkey, operand);
}

// Finds ordering operators that let the index deliver rows in the order of pathkeys. It is all or
// nothing: the output lists are cleared first and set only after each key has found a match, so a
// caller sees either a complete set or NIL. The two lists run parallel, one column number per
// expression.
void match_pathkeys_to_index(IndexOptInfo *index, List *pathkeys, List **orderby_clauses_p,
                             List **clause_columns_p)
{
    List *orderby_clauses = NIL;
    List *clause_columns = NIL;
    *orderby_clauses_p = NIL;
    *clause_columns_p = NIL;

    if (!index->am_orders_by_operator)
        return;

    ListItem *lc1;
    foreach (lc1, pathkeys) {
        PathKey *pathkey = (PathKey *) lfirst(lc1);
        bool found = false;

        /* Distance operators yield ascending order with nulls last only. */
        if (pathkey->pk_strategy != BTLessStrategyNumber || pathkey->pk_nulls_first)
            return;
        // A volatile expression may give another value when it is computed again, so the index
        // cannot stand in for it.
        if (pathkey->pk_eclass->ec_has_volatile)
            return;

        ListItem *lc2;
        foreach (lc2, pathkey->pk_eclass->ec_members) {
            EquivalenceMember *member = (EquivalenceMember *) lfirst(lc2);
            // Only members computed from this table alone can match an index on it. One matching
            // member is enough, as the members of a class are equal to each other.
            if (!bms_equal(member->em_relids, index->parent_rel->relids))
                continue;
            for (int indexcol = 0; indexcol < index->ncolumns; indexcol++) {
                Expr *expr = match_clause_to_ordering_op(index, indexcol, member->em_expr, pathkey->pk_opfamily);
                if (expr != nullptr) {
                    orderby_clauses = lappend(orderby_clauses, expr);
                    clause_columns = lappend_int(clause_columns, indexcol);
                    found = true;
                    break;
                }
            }
            if (found)
                break;
        }
        if (!found)
            return;
    }
    *orderby_clauses_p = orderby_clauses;
    *clause_columns_p = clause_columns;
}

// Tells whether an equality derived from this class member could be used with the index column. It
// is a filter before clauses are generated, not the final word: outside B-tree indexes the family
// is not checked.
bool eclass_member_matches_indexcol(EquivalenceClass *ec, EquivalenceMember *em, IndexOptInfo *index,
                                    int indexcol)
{
    Oid curFamily = index->column_opfamilies[indexcol];
    Oid curCollation = index->column_collations[indexcol];

    // The families of an equivalence class can be compared with the index's own only for B-tree
    // indexes. For other access methods the member is let through, and the clause made from it is
    // checked later by match_clauses_to_index.
    if (index->relam == BTREE_AM_OID && !list_member_oid(ec->ec_opfamilies, curFamily))
        return false;
    if (!index_collation_matches(curCollation, ec->ec_collation))
        return false;
    return match_index_to_operand((Node *) em->em_expr, indexcol, index);
}

// Proves that at most one row of the table can match, by finding a unique index each of whose
// columns is set equal to something. The equalities come from restrictlist, from expressions
// paired with operators in exprlist and oprlist, and from the table's own restrictions. Callers
// supplying restrictlist must have set outer_is_left in its clauses.
bool relation_has_unique_index_for(PlannerInfo *, RelOptInfo *rel, List *restrictlist, List *exprlist,
                                   List *oprlist)
{
    Assert(list_length(exprlist) == list_length(oprlist));

    if (rel->indexlist == NIL)
        return false;

    /* The relation's own equalities with constants help the proof too. */
    ListItem *ic;
    foreach (ic, rel->baserestrictinfo) {
        RestrictInfo *restrictinfo = (RestrictInfo *) lfirst(ic);
        if (restrictinfo->mergeopfamilies == NIL)
            continue;
        // Marks which side is the constant, so that the loop below takes the other. For x = 42 the
        // right side has no relations, outer_is_left becomes false, and the left operand x is
        // compared with the index. The mark is written into the shared clause node.
        if (bms_is_empty(restrictinfo->left_relids))
            restrictinfo->outer_is_left = true;
        else if (bms_is_empty(restrictinfo->right_relids))
            restrictinfo->outer_is_left = false;
        else
            continue;
        // The copy keeps the caller's list as it was, since lappend would extend it in place.
        restrictlist = lappend(list_copy(restrictlist), restrictinfo);
    }

    if (restrictlist == NIL && exprlist == NIL)
        return false;

    foreach (ic, rel->indexlist) {
        IndexOptInfo *ind = (IndexOptInfo *) lfirst(ic);
        /* A deferrable unique index may hold duplicates until commit: it proves nothing. */
        if (!ind->unique || !ind->immediate || (ind->indpred != NIL && !ind->predOK))
            continue;

        int c;
        // Leaves c at the first column without an equality. A unique index on (a, b) proves
        // nothing from a = 1 alone, as many rows may share that a.
        for (c = 0; c < ind->ncolumns; c++) {
            Oid opfamily = ind->column_opfamilies[c];
            bool matched = false;

            ListItem *lc;
            foreach (lc, restrictlist) {
                RestrictInfo *rinfo = (RestrictInfo *) lfirst(lc);
                // The equality must mean the same as the index's own notion of equal, which is
                // what membership in its family ensures.
                if (!list_member_oid(rinfo->mergeopfamilies, opfamily))
                    continue;
                Node *rexpr = rinfo->outer_is_left ? get_rightop(rinfo->clause) : get_leftop(rinfo->clause);
                if (match_index_to_operand(rexpr, c, ind)) {
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;

            ListItem *lc2;
            // The two lists are walked together: each expression is compared by the operator at
            // the same position, and that operator too must belong to the column's family.
            for (lc = list_head(exprlist), lc2 = list_head(oprlist); lc != nullptr && lc2 != nullptr;
                 lc = lnext(lc), lc2 = lnext(lc2)) {
                Node *expr = (Node *) lfirst(lc);
                if (match_index_to_operand(expr, c, ind) && op_in_opfamily(lfirst_oid(lc2), opfamily)) {
                    matched = true;
                    break;
                }
            }
            if (!matched)
                break;
        }
        if (c == ind->ncolumns)
            return true;
    }
    return false;
}

// Turns matched clauses into the conditions an index scan evaluates. Input and output are pairs of
// parallel lists of clauses and column numbers. The output can be longer, since a prefix pattern
// on column 0 gives two conditions and therefore the number 0 twice.
void expand_indexqual_conditions(IndexOptInfo *index, List *indexclauses, List *indexclausecols,
                                 List **indexquals_p, List **indexqualcols_p)
{
    List *indexquals = NIL;
    List *indexqualcols = NIL;

    ListItem *lcc;
    ListItem *lci;
    for (lcc = list_head(indexclauses), lci = list_head(indexclausecols); lcc != nullptr && lci != nullptr;
         lcc = lnext(lcc), lci = lnext(lci)) {
        RestrictInfo *rinfo = (RestrictInfo *) lfirst(lcc);
        int indexcol = lfirst_int(lci);
        Expr *clause = rinfo->clause;
        Oid curFamily = index->column_opfamilies[indexcol];
        Oid curCollation = index->column_collations[indexcol];

        // Tried first because NOT flag or flag IS TRUE would be unknown to the branches below. An
        // operator clause on a boolean column gives null here and goes on as usual.
        if (is_boolean_opfamily(curFamily)) {
            Expr *boolqual = expand_boolean_index_clause((Node *) clause, indexcol, index);
            if (boolqual != nullptr) {
                indexquals = lappend(indexquals, index_condition_restrictinfo(boolqual));
                indexqualcols = lappend_int(indexqualcols, indexcol);
                continue;
            }
        }

        if (IsA(clause, OpExpr)) {
            List *quals = expand_indexqual_opclause(rinfo, curFamily, curCollation);
            ListItem *lq;
            foreach (lq, quals) {
                indexquals = lappend(indexquals, lfirst(lq));
                indexqualcols = lappend_int(indexqualcols, indexcol);
            }
        } else if (IsA(clause, ScalarArrayOpExpr) || IsA(clause, NullTest)) {
            // These two forms need no rewriting, so the original clause becomes the condition.
            indexquals = lappend(indexquals, rinfo);
            indexqualcols = lappend_int(indexqualcols, indexcol);
        } else if (IsA(clause, RowCompareExpr)) {
            indexquals = lappend(indexquals, expand_indexqual_rowcompare(rinfo, index, indexcol));
            indexqualcols = lappend_int(indexqualcols, indexcol);
        } else {
            elog(ERROR, "unsupported indexqual type: %d", (int) nodeTag(clause));
        }
    }
    *indexquals_p = indexquals;
    *indexqualcols_p = indexqualcols;
}

// Cuts a row comparison down to the leading pairs that the index can check, without losing rows.
// With an index on (a, b), the clause (a, b, c) > (1, 2, 3) becomes (a, b) >= (1, 2); with an
// index on a alone it becomes a >= 1. The result can cover more rows than the original. If nothing
// has to be cut, the clause itself is returned, and the caller recognises this by the pointer.
Expr *adjust_rowcompare_for_index(RowCompareExpr *clause, IndexOptInfo *index, int indexcol, List **indexcolnos,
                                  bool *var_on_left_p)
{
    bool var_on_left = match_index_to_operand((Node *) linitial(clause->largs), indexcol, index);
    Assert(var_on_left || match_index_to_operand((Node *) linitial(clause->rargs), indexcol, index));
    *var_on_left_p = var_on_left;

    Oid expr_op = linitial_oid(clause->opnos);
    if (!var_on_left)
        expr_op = get_commutator(expr_op);
    int op_strategy;
    Oid op_lefttype;
    Oid op_righttype;
    get_op_opfamily_properties(expr_op, index->column_opfamilies[indexcol], false, &op_strategy, &op_lefttype,
                               &op_righttype);

    // The three lists record the family and input types for each accepted pair. They are needed
    // only if strict operators have to be exchanged for inclusive ones below.
    List *opfamilies = list_make1_oid(index->column_opfamilies[indexcol]);
    List *lefttypes = list_make1_oid(op_lefttype);
    List *righttypes = list_make1_oid(op_righttype);
    *indexcolnos = list_make1_int(indexcol);

    Index relid = index->parent_rel->relid;
    int matching_cols = 1;
    ListItem *largs_cell = lnext(list_head(clause->largs));
    ListItem *rargs_cell = lnext(list_head(clause->rargs));
    ListItem *opnos_cell = lnext(list_head(clause->opnos));
    ListItem *collids_cell = lnext(list_head(clause->inputcollids));

    // Pairs are accepted from left to right until the first that does not fit. Later ones cannot
    // be used without it, as a row comparison looks at a pair only when those before it are equal.
    while (largs_cell != nullptr) {
        Node *varop;
        Node *constop;
        expr_op = lfirst_oid(opnos_cell);
        if (var_on_left) {
            varop = (Node *) lfirst(largs_cell);
            constop = (Node *) lfirst(rargs_cell);
        } else {
            varop = (Node *) lfirst(rargs_cell);
            constop = (Node *) lfirst(largs_cell);
            expr_op = get_commutator(expr_op);
            if (!OidIsValid(expr_op))
                break;
        }

        /* The compared value must be known before the scan of this table. */
        if (bms_is_member(relid, pull_varnos(constop)) || contain_volatile_functions(constop))
            break;

        int i;
        // The pair may match whatever column of the index fits, but with the same strategy as the
        // first one and under a fitting collation.
        for (i = 0; i < index->ncolumns; i++) {
            if (match_index_to_operand(varop, i, index) &&
                get_op_opfamily_strategy(expr_op, index->column_opfamilies[i]) == op_strategy &&
                index_collation_matches(index->column_collations[i], lfirst_oid(collids_cell)))
                break;
        }
        if (i >= index->ncolumns)
            break;

        get_op_opfamily_properties(expr_op, index->column_opfamilies[i], false, &op_strategy, &op_lefttype,
                                   &op_righttype);
        opfamilies = lappend_oid(opfamilies, index->column_opfamilies[i]);
        lefttypes = lappend_oid(lefttypes, op_lefttype);
        righttypes = lappend_oid(righttypes, op_righttype);
        *indexcolnos = lappend_int(*indexcolnos, i);
        matching_cols++;

        largs_cell = lnext(largs_cell);
        rargs_cell = lnext(rargs_cell);
        opnos_cell = lnext(opnos_cell);
        collids_cell = lnext(collids_cell);
    }

    // Each pair fits, so the clause can be used without a change and strict operators may stay
    // strict.
    if (matching_cols == list_length(clause->opnos))
        return (Expr *) clause;

    /* Fewer columns: a strict comparison must become its inclusive form. */
    List *new_ops;
    // op_strategy is the same for all accepted pairs, so one test covers them. Inclusive operators
    // remain correct for a shorter row and are just cut to length.
    if (op_strategy == BTLessEqualStrategyNumber || op_strategy == BTGreaterEqualStrategyNumber) {
        new_ops = list_truncate(list_copy(clause->opnos), matching_cols);
    } else {
        if (op_strategy == BTLessStrategyNumber)
            op_strategy = BTLessEqualStrategyNumber;
        else if (op_strategy == BTGreaterStrategyNumber)
            op_strategy = BTGreaterEqualStrategyNumber;
        else
            elog(ERROR, "unexpected strategy number %d", op_strategy);
        // Why the exchange is needed: (a, b) < (1, 2) is true for a = 1, b = 0, and a < 1 would
        // lose that row while a <= 1 keeps it. Here strategy 1 becomes 2 and 5 becomes 4, and the
        // operators are looked up again for each pair.
        new_ops = NIL;
        ListItem *f = list_head(opfamilies);
        ListItem *l = list_head(lefttypes);
        ListItem *r = list_head(righttypes);
        for (; f != nullptr; f = lnext(f), l = lnext(l), r = lnext(r)) {
            Oid opfam = lfirst_oid(f);
            Oid lefttype = lfirst_oid(l);
            Oid righttype = lfirst_oid(r);
            expr_op = get_opfamily_member(opfam, lefttype, righttype, (int16) op_strategy);
            if (!OidIsValid(expr_op))
                elog(ERROR, "could not find member %d(%u,%u) of opfamily %u", op_strategy, lefttype, righttype,
                     opfam);
            // The strategy was worked out with the column on the left. If the clause has it on the
            // right, the operator found must be mirrored back to suit the unchanged order of the
            // sides.
            if (!var_on_left) {
                expr_op = get_commutator(expr_op);
                if (!OidIsValid(expr_op))
                    elog(ERROR, "could not find commutator of member %d(%u,%u) of opfamily %u", op_strategy,
                         lefttype, righttype, opfam);
            }
            new_ops = lappend_oid(new_ops, expr_op);
        }
    }

    if (matching_cols > 1) {
        RowCompareExpr *rc = makeNode(RowCompareExpr);
        // The cast relies on the row comparison types having the same numbers as the B-tree
        // strategies. With the columns on the right, the type is the opposite one: a column <=
        // value is written as value >= column.
        if (var_on_left)
            rc->rctype = (RowCompareType) op_strategy;
        else
            rc->rctype = op_strategy == BTLessEqualStrategyNumber ? RCT_GREATER_EQUAL : RCT_LESS_EQUAL;
        rc->opnos = new_ops;
        rc->opfamilies = list_truncate(list_copy(clause->opfamilies), matching_cols);
        rc->inputcollids = list_truncate(list_copy(clause->inputcollids), matching_cols);
        rc->largs = list_truncate((List *) copyObject(clause->largs), matching_cols);
        rc->rargs = list_truncate((List *) copyObject(clause->rargs), matching_cols);
        return (Expr *) rc;
    }
    // With a single pair left, an ordinary operator clause replaces the row comparison. The
    // operands are copied so that the new clause shares nothing with the old one.
    return make_opclause(linitial_oid(new_ops), BOOLOID, false, (Expr *) copyObject(linitial(clause->largs)),
                         (Expr *) copyObject(linitial(clause->rargs)), InvalidOid,
                         linitial_oid(clause->inputcollids));
}

/* ---------------- index paths: entry points ---------------- */

void check_partial_indexes(PlannerInfo *, RelOptInfo *rel)
{
    // Has to run before create_index_paths, which skips partial indexes without predOK. Only the
    // table's own restrictions enter the proof. An index already marked is not tested again, so
    // the mark never goes back to false here.
    ListItem *lc;
    foreach (lc, rel->indexlist) {
        IndexOptInfo *index = (IndexOptInfo *) lfirst(lc);
        if (index->indpred == NIL || index->predOK)
            continue;
        index->predOK = predicate_implied_by(index->indpred, rel->baserestrictinfo);
    }
}

// Collects paths index by index and then settles the bitmap scans for the table as a whole. Plain
// index scans are registered along the way; bitmap candidates wait in two lists, one for those
// based on the table's own restrictions and one for those that come from join clauses.
void create_index_paths(PlannerInfo *root, RelOptInfo *rel)
{
    if (rel->indexlist == NIL)
        return;

    List *bitindexpaths = NIL;
    List *bitjoinpaths = NIL;
    List *joinorclauses = NIL;

    ListItem *lc;
    foreach (lc, rel->indexlist) {
        IndexOptInfo *index = (IndexOptInfo *) lfirst(lc);
        Assert(index->ncolumns <= INDEX_MAX_KEYS);
        /* A partial index whose predicate is not implied serves only OR arms that imply it. */
        if (index->indpred != NIL && !index->predOK)
            continue;

        IndexClauseLists rclauseset;
        memset(&rclauseset, 0, sizeof(rclauseset));
        match_restriction_clauses_to_index(rel, index, &rclauseset);
        // Called even if no clause matched, since the index may still be useful for its order, its
        // predicate or an index-only scan.
        get_index_paths(root, rel, index, &rclauseset, &bitindexpaths);

        IndexClauseLists jclauseset;
        memset(&jclauseset, 0, sizeof(jclauseset));
        match_join_clauses_to_index(rel, index, &jclauseset, &joinorclauses);

        IndexClauseLists eclauseset;
        memset(&eclauseset, 0, sizeof(eclauseset));
        match_eclass_clauses_to_index(root, index, &eclauseset);

        if (jclauseset.nonempty || eclauseset.nonempty)
            consider_index_join_clauses(root, rel, index, &rclauseset, &jclauseset, &eclauseset, &bitjoinpaths);
    }

    // OR clauses are handled after the loop because each arm may use a different index. For join
    // ORs the table's own restrictions are passed along as clauses that hold in addition.
    bitindexpaths =
        list_concat(bitindexpaths, generate_bitmap_or_paths(root, rel, rel->baserestrictinfo, NIL, false));
    bitjoinpaths =
        list_concat(bitjoinpaths, generate_bitmap_or_paths(root, rel, joinorclauses, rel->baserestrictinfo, false));

    if (bitindexpaths != NIL) {
        // From all candidates without parameters comes one bitmap heap path. It depends on no
        // other relation and is counted as running once.
        Path *bitmapqual = choose_bitmap_and(root, rel, bitindexpaths);
        BitmapHeapPath *bpath = create_bitmap_heap_path(root, rel, bitmapqual, nullptr, 1.0);
        add_path(rel, (Path *) bpath);
    }

    if (bitjoinpaths != NIL) {
        /* One bitmap heap path per distinct parameterisation. */
        List *path_outer = NIL;
        List *all_path_outers = NIL;
        foreach (lc, bitjoinpaths) {
            Path *path = (Path *) lfirst(lc);
            Bitmapset *required_outer = get_bitmap_tree_required_outer(path);
            // Runs parallel to bitjoinpaths, so the sets need not be collected from the trees
            // again in the second loop.
            path_outer = lappend(path_outer, required_outer);
            bool seen = false;
            ListItem *lco;
            foreach (lco, all_path_outers) {
                if (bms_equal((Bitmapset *) lfirst(lco), required_outer)) {
                    seen = true;
                    break;
                }
            }
            if (!seen)
                all_path_outers = lappend(all_path_outers, required_outer);
        }

        ListItem *lco;
        foreach (lco, all_path_outers) {
            Bitmapset *max_outers = (Bitmapset *) lfirst(lco);
            List *this_path_set = NIL;
            ListItem *lcp;
            ListItem *lcr;
            for (lcp = list_head(bitjoinpaths), lcr = list_head(path_outer); lcp != nullptr;
                 lcp = lnext(lcp), lcr = lnext(lcr)) {
                // A path that needs less than this set is allowed too. For {A, B} the paths
                // needing only A or only B take part as well, while for {A} those that need B are
                // left out.
                if (bms_is_subset((Bitmapset *) lfirst(lcr), max_outers))
                    this_path_set = lappend(this_path_set, lfirst(lcp));
            }
            // Restriction paths need no outer relation and can be ANDed with join paths. The copy
            // is needed because bitindexpaths is added again for the next set.
            this_path_set = list_concat(this_path_set, list_copy(bitindexpaths));

            Path *bitmapqual = choose_bitmap_and(root, rel, this_path_set);
            // Determined from the tree that was chosen, which may need fewer relations than
            // max_outers allows.
            Bitmapset *required_outer = get_bitmap_tree_required_outer(bitmapqual);
            double loop_count = get_loop_count(root, required_outer);
            BitmapHeapPath *bpath = create_bitmap_heap_path(root, rel, bitmapqual, required_outer, loop_count);
            add_path(rel, (Path *) bpath);
        }
    }
}

// Returns one bitmap OR path for each OR clause in clauses whose arms can all be served by
// indexes. Each arm gets its own best choice of paths, and the OR joins their results.
// other_clauses hold as well but are not searched for ORs; they only support the arms.
List *generate_bitmap_or_paths(PlannerInfo *root, RelOptInfo *rel, List *clauses, List *other_clauses,
                               bool restriction_only)
{
    List *result = NIL;
    // Everything known to hold outside an arm, which build_paths_for_OR uses for predicate proofs
    // and as additional conditions.
    List *all_clauses = list_concat(list_copy(clauses), list_copy(other_clauses));

    ListItem *lc;
    foreach (lc, clauses) {
        RestrictInfo *rinfo = (RestrictInfo *) lfirst(lc);
        if (!restriction_is_or_clause(rinfo))
            continue;

        List *pathlist = NIL;
        ListItem *j;
        foreach (j, ((BoolExpr *) rinfo->orclause)->args) {
            Node *orarg = (Node *) lfirst(j);
            List *indlist;
            if (and_clause(orarg)) {
                List *andargs = ((BoolExpr *) orarg)->args;
                // With restriction_only the paths must not depend on other tables. In an AND arm
                // the remaining clauses can still carry the arm.
                if (restriction_only)
                    andargs = drop_indexable_join_clauses(rel, andargs);
                indlist = build_paths_for_OR(root, rel, andargs, all_clauses);
                /* OR clauses nested in the AND. */
                indlist = list_concat(indlist,
                                      generate_bitmap_or_paths(root, rel, andargs, all_clauses, restriction_only));
            } else {
                Assert(IsA(orarg, RestrictInfo));
                // An arm that is a single clause becomes a list of one. If the filter removes it,
                // the list is empty, build_paths_for_OR finds nothing for the arm, and the whole
                // OR is given up.
                List *orargs = list_make1(orarg);
                if (restriction_only)
                    orargs = drop_indexable_join_clauses(rel, orargs);
                indlist = build_paths_for_OR(root, rel, orargs, all_clauses);
            }

            /* An arm no index can serve makes the whole OR useless. */
            if (indlist == NIL) {
                // An OR over only some of the arms would miss rows that satisfy just the arm left
                // out. The paths collected so far are dropped for that reason.
                pathlist = NIL;
                break;
            }
            // An arm may have several usable indexes; they are reduced to one path or one AND
            // before the arms are joined.
            pathlist = lappend(pathlist, choose_bitmap_and(root, rel, indlist));
        }

        if (pathlist != NIL)
            result = lappend(result, create_bitmap_or_path(root, rel, pathlist));
    }
    return result;
}

// Picks from a non-empty list the path, or the AND of several paths, with the lowest estimated
// heap scan cost. Trying all subsets would double the work with each path, so every path leads one
// greedy search instead, which needs about n * n / 2 cost estimates for n candidates. The result
// is a member of the list or a new AND path.
Path *choose_bitmap_and(PlannerInfo *root, RelOptInfo *rel, List *paths)
{
    int npaths = list_length(paths);
    Assert(npaths > 0);
    if (npaths == 1)
        return (Path *) linitial(paths);

    /* Paths that use the same conditions and predicates: only the cheaper enters. */
    std::vector<BitmapPathUsage *> pathinfoarray;
    // Shared by all calls of the loop, so that equal clauses get equal numbers in the sets
    // compared below.
    List *clauselist = NIL;
    ListItem *l;
    foreach (l, paths) {
        BitmapPathUsage *pathinfo = classify_index_clause_usage((Path *) lfirst(l), &clauselist);
        size_t i;
        for (i = 0; i < pathinfoarray.size(); i++) {
            if (bms_equal(pathinfo->clause_ids, pathinfoarray[i]->clause_ids))
                break;
        }
        if (i < pathinfoarray.size()) {
            double ncost;
            double ocost;
            double selec;
            cost_bitmap_tree_node(pathinfo->bitmap_path, &ncost, &selec);
            cost_bitmap_tree_node(pathinfoarray[i]->bitmap_path, &ocost, &selec);
            // Both paths use the same clauses and predicates, so cost alone decides. The
            // comparison is strict, and on a tie the one found first stays.
            if (ncost < ocost)
                pathinfoarray[i] = pathinfo;
        } else {
            pathinfoarray.push_back(pathinfo);
        }
    }

    if (pathinfoarray.size() == 1)
        return pathinfoarray[0]->bitmap_path;

    // A leader only looks at paths after it, so cheaper ones have to come first to be joined by
    // the more expensive ones. Equal candidates keep their input order.
    std::stable_sort(pathinfoarray.begin(), pathinfoarray.end(),
                     [](const BitmapPathUsage *a, const BitmapPathUsage *b) {
                         return path_usage_comparator(a, b) < 0;
                     });

    /* Greedy: each leader adds the later paths that lower the heap scan cost. */
    List *bestpaths = NIL;
    double bestcost = 0;
    size_t n = pathinfoarray.size();
    for (size_t i = 0; i < n; i++) {
        BitmapPathUsage *pathinfo = pathinfoarray[i];
        List *paths_so_far = list_make1(pathinfo->bitmap_path);
        double costsofar = bitmap_scan_cost_est(root, rel, pathinfo->bitmap_path);
        List *qualsofar = list_concat(list_copy(pathinfo->index_conditions), list_copy(pathinfo->index_predicates));
        Bitmapset *clauseidsofar = bms_copy(pathinfo->clause_ids);
        // Marks the last path that has been accepted. A later path that is tried and rejected is
        // the tail behind it and can be unlinked from there.
        ListItem *lastcell = list_head(paths_so_far);

        for (size_t j = i + 1; j < n; j++) {
            pathinfo = pathinfoarray[j];
            // A path sharing even one condition with those chosen is passed over. The shared
            // condition would filter nothing further, while the cost estimate would count its
            // selectivity twice.
            if (bms_overlap(pathinfo->clause_ids, clauseidsofar))
                continue;
            if (pathinfo->index_predicates != NIL) {
                bool redundant = false;
                ListItem *lp;
                foreach (lp, pathinfo->index_predicates) {
                    // Catches what the clause numbers miss: a predicate that is not equal to a
                    // chosen condition but follows from it. A partial index on x > 10 adds nothing
                    // in that respect once x > 20 is among the conditions.
                    if (predicate_implied_by(list_make1(lfirst(lp)), qualsofar)) {
                        redundant = true;
                        break;
                    }
                }
                if (redundant)
                    continue;
            }
            paths_so_far = lappend(paths_so_far, pathinfo->bitmap_path);
            // Appended first, because the estimate needs the complete list. If a leader costs 100,
            // a second path brings 80 and a third 85, the second stays, the third is removed
            // again, and the search ends with two paths at 80.
            double newcost = bitmap_and_cost_est(root, rel, paths_so_far);
            if (newcost < costsofar) {
                costsofar = newcost;
                qualsofar = list_concat(qualsofar, list_copy(pathinfo->index_conditions));
                qualsofar = list_concat(qualsofar, list_copy(pathinfo->index_predicates));
                clauseidsofar = bms_add_members(clauseidsofar, pathinfo->clause_ids);
                lastcell = list_tail(paths_so_far);
            } else {
                paths_so_far = list_delete_cell(paths_so_far, list_tail(paths_so_far), lastcell);
            }
        }

        // bestcost starts at 0, which no real cost would undercut, so the first search is taken
        // without a comparison.
        if (i == 0 || costsofar < bestcost) {
            bestpaths = paths_so_far;
            bestcost = costsofar;
        }
    }

    if (list_length(bestpaths) == 1)
        return (Path *) linitial(bestpaths);
    return (Path *) create_bitmap_and_path(root, rel, bestpaths);
}
