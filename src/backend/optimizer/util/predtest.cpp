/*
 * Predicate proofs: structural implication and refutation between
 * conditions, with comparisons of constants decided by B-tree operator
 * families (the needed comparison is run once through the executor).
 */
#include "corvex.h"

#include "optimizer/predtest.h"

#include "executor/executor.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "optimizer/planmain.h"
#include "utils/array.h"
#include "utils/elog.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

#include <cstring>

namespace {

/* Arrays larger than this are atoms: no proof iterates over more elements. */
constexpr int MAX_SAOP_ARRAY_SIZE = 100;
constexpr Oid BOOLOID_ = 16;

// The classes go by meaning, not by node type: "x = ANY (...)" counts as an OR and "x < ALL (...)"
// as an AND.
enum PredClass { CLASS_ATOM = 0, CLASS_AND = 1, CLASS_OR = 2 };

struct PredIterData;
using PredIterator = PredIterData *;

/* Walks the items of an AND-like or OR-like clause. */
struct PredIterData {
    void *state;
    void (*startup_fn)(Node *clause, PredIterator info);
    // Null marks the end of the walk. The array variants hand out the same node on each call,
    // refilled, so an item is valid only until the next call.
    Node *(*next_fn)(PredIterator info);
    void (*cleanup_fn)(PredIterator info);
};

void list_startup_fn(Node *clause, PredIterator info) { info->state = (void *) list_head((List *) clause); }

Node *list_next_fn(PredIterator info)
{
    ListItem *l = (ListItem *) info->state;
    if (l == nullptr)
        return nullptr;
    Node *n = (Node *) lfirst(l);
    info->state = (void *) lnext(l);
    return n;
}

void list_cleanup_fn(PredIterator) {}

void boolexpr_startup_fn(Node *clause, PredIterator info)
{
    info->state = (void *) list_head(((BoolExpr *) clause)->args);
}

// The clause and its constant are embedded in the state, so walking the array allocates nothing
// per element.
struct ArrayConstIterState {
    OpExpr opexpr;
    Const constexpr_;
    int next_elem;
    int num_elems;
    Datum *elem_values;
    bool *elem_nulls;
};

void arrayconst_startup_fn(Node *clause, PredIterator info)
{
    ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *) clause;
    auto *state = palloc0_object<ArrayConstIterState>();
    info->state = state;
    Const *arrayconst = (Const *) lsecond(saop->args);
    ArrayValue *arrayval = DatumGetArrayTypeP(arrayconst->constvalue);
    int16 elmlen;
    bool elmbyval;
    char elmalign;
    get_typlenbyvalalign(ARR_ELEMTYPE(arrayval), &elmlen, &elmbyval, &elmalign);
    deconstruct_array(arrayval, ARR_ELEMTYPE(arrayval), elmlen, elmbyval, elmalign, &state->elem_values,
                      &state->elem_nulls, &state->num_elems);
    /* One private "x op element" clause, refilled for each element. */
    state->opexpr.xpr.type = T_OpExpr;
    state->opexpr.opno = saop->opno;
    state->opexpr.opfuncid = saop->opfuncid;
    state->opexpr.opresulttype = BOOLOID_;
    state->opexpr.opretset = false;
    state->opexpr.opcollid = InvalidOid;
    state->opexpr.inputcollid = saop->inputcollid;
    // The list cells are copied because the second one is overwritten below; writing into
    // saop->args would change the caller's clause. The left operand is still shared.
    state->opexpr.args = list_copy(saop->args);
    state->opexpr.location = -1;
    state->constexpr_.xpr.type = T_Const;
    state->constexpr_.consttype = ARR_ELEMTYPE(arrayval);
    state->constexpr_.consttypmod = -1;
    state->constexpr_.constcollid = arrayconst->constcollid;
    state->constexpr_.constlen = elmlen;
    state->constexpr_.constbyval = elmbyval;
    state->constexpr_.location = -1;
    lfirst(lnext(list_head(state->opexpr.args))) = &state->constexpr_;
}

// For "x = ANY ('{3,7}')" the first call yields "x = 3", the second "x = 7" and the third null. A
// null element yields "x = NULL", which split_var_op_const turns down later.
Node *arrayconst_next_fn(PredIterator info)
{
    auto *state = (ArrayConstIterState *) info->state;
    if (state->next_elem >= state->num_elems)
        return nullptr;
    state->constexpr_.constvalue = state->elem_values[state->next_elem];
    state->constexpr_.constisnull = state->elem_nulls[state->next_elem];
    state->next_elem++;
    return (Node *) &state->opexpr;
}

void arrayconst_cleanup_fn(PredIterator info)
{
    auto *state = (ArrayConstIterState *) info->state;
    pfree(state->elem_values);
    pfree(state->elem_nulls);
    list_free(state->opexpr.args);
    pfree(state);
}

struct ArrayExprIterState {
    OpExpr opexpr;
    ListItem *next;
};

void arrayexpr_startup_fn(Node *clause, PredIterator info)
{
    ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *) clause;
    auto *state = palloc0_object<ArrayExprIterState>();
    info->state = state;
    state->opexpr.xpr.type = T_OpExpr;
    state->opexpr.opno = saop->opno;
    state->opexpr.opfuncid = saop->opfuncid;
    state->opexpr.opresulttype = BOOLOID_;
    state->opexpr.opretset = false;
    state->opexpr.opcollid = InvalidOid;
    state->opexpr.inputcollid = saop->inputcollid;
    state->opexpr.args = list_copy(saop->args);
    state->opexpr.location = -1;
    ArrayExpr *arrayexpr = (ArrayExpr *) lsecond(saop->args);
    state->next = list_head(arrayexpr->elements);
}

Node *arrayexpr_next_fn(PredIterator info)
{
    auto *state = (ArrayExprIterState *) info->state;
    if (state->next == nullptr)
        return nullptr;
    // Puts the element in as the right operand: for "x = ANY (ARRAY[y, 5])" the same node reads
    // first "x = y", then "x = 5".
    lfirst(lnext(list_head(state->opexpr.args))) = lfirst(state->next);
    state->next = lnext(state->next);
    return (Node *) &state->opexpr;
}

void arrayexpr_cleanup_fn(PredIterator info)
{
    auto *state = (ArrayExprIterState *) info->state;
    list_free(state->opexpr.args);
    pfree(state);
}

// Chooses how clause is to be walked and sets the callbacks to match, without running them. For
// CLASS_ATOM info is left untouched and must not be iterated. A RestrictInfo may not come in: the
// recursive functions strip it from the clause side, but a predicate has to arrive without it.
PredClass predicate_classify(Node *clause, PredIterator info)
{
    Assert(clause != nullptr);
    Assert(!IsA(clause, RestrictInfo));
    if (IsA(clause, List)) {
        info->startup_fn = list_startup_fn;
        info->next_fn = list_next_fn;
        info->cleanup_fn = list_cleanup_fn;
        return CLASS_AND;
    }
    if (and_clause(clause) || or_clause(clause)) {
        info->startup_fn = boolexpr_startup_fn;
        info->next_fn = list_next_fn;
        info->cleanup_fn = list_cleanup_fn;
        return and_clause(clause) ? CLASS_AND : CLASS_OR;
    }
    if (IsA(clause, ScalarArrayOpExpr)) {
        ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *) clause;
        Node *arraynode = (Node *) lsecond(saop->args);
        if (IsA(arraynode, Const) && !((Const *) arraynode)->constisnull) {
            ArrayValue *arrayval = DatumGetArrayTypeP(((Const *) arraynode)->constvalue);
            int nelems = ArrayGetNItems(ARR_NDIM(arrayval), ARR_DIMS(arrayval));
            // An array of 100 elements is still walked, one of 101 becomes an atom. The limit
            // bounds the work, since two OR-like arrays are compared pair by pair, up to 100 * 100
            // = 10000 pairs.
            if (nelems <= MAX_SAOP_ARRAY_SIZE) {
                info->startup_fn = arrayconst_startup_fn;
                info->next_fn = arrayconst_next_fn;
                info->cleanup_fn = arrayconst_cleanup_fn;
                return saop->useOr ? CLASS_OR : CLASS_AND;
            }
        } else if (IsA(arraynode, ArrayExpr) && !((ArrayExpr *) arraynode)->multidims &&
                   list_length(((ArrayExpr *) arraynode)->elements) <= MAX_SAOP_ARRAY_SIZE) {
            info->startup_fn = arrayexpr_startup_fn;
            info->next_fn = arrayexpr_next_fn;
            info->cleanup_fn = arrayexpr_cleanup_fn;
            return saop->useOr ? CLASS_OR : CLASS_AND;
        }
    }
    // An atom is still compared as a whole, so an oversized array clause can at least be implied
    // by an equal one.
    return CLASS_ATOM;
}

/* Runs the iterator over clause; stops when visit returns true. Returns whether it stopped. */
template <typename Visit> bool iterate_items(Node *clause, PredIterator info, Visit visit)
{
    info->startup_fn(clause, info);
    bool stopped = false;
    /* the iterator's state is freed also when an item's proof raises an error */
    struct Cleanup {
        PredIterator info;
        ~Cleanup() { info->cleanup_fn(info); }
    } cleanup{info};
    for (Node *item = info->next_fn(info); item != nullptr; item = info->next_fn(info))
        if (visit(item)) {
            stopped = true;
            break;
        }
    return stopped;
}

/* Whether any item of clause satisfies test. */
template <typename Test> bool any_item(Node *clause, PredIterator info, Test test)
{
    return iterate_items(clause, info, test);
}

/* Whether every item of clause satisfies test. */
template <typename Test> bool all_items(Node *clause, PredIterator info, Test test)
{
    // Looks for a counterexample and succeeds when the walk finds none. Without items the result
    // is true, which suits a clause such as "x = ANY ('{}')": it is never true and so implies
    // whatever is asked.
    return !iterate_items(clause, info, [&](Node *item) { return !test(item); });
}

/* ---- B-tree proofs ---- */

/* Strategy 6 stands for "the negator of the family's equality". */
constexpr int BTNE = 6;

// Rows are the clause's strategy, columns the predicate's, both in the order <, <=, =, >=, >, <>.
// An entry is the strategy of the test "pred_const op clause_const" that proves the implication,
// and 0 means no proof. Clause "x < 5" and predicate "x < 10" read row 1, column 1: 4, so 10 >= 5
// is tested and holds. For clause "x <= 5" the entry is 5, a strict ">", because "x <= 5" doesn't
// imply "x < 5".
constexpr uint8 BT_implication_table[6][6] = {
    {4, 4, 0, 0, 0, 4}, {5, 4, 0, 0, 0, 5}, {5, 4, 3, 2, 1, 6},
    {0, 0, 0, 2, 1, 1}, {0, 0, 0, 2, 2, 2}, {0, 0, 0, 0, 0, 3},
};

// Same layout, but a true test shows that the predicate can't hold together with the clause.
// Clause "x < 5" and predicate "x > 7" read row 1, column 5: 4, and 7 >= 5 refutes. "x < 5"
// against "x < 7" gives 0, as some x satisfies both.
constexpr uint8 BT_refute_table[6][6] = {
    {0, 0, 4, 4, 4, 0}, {0, 0, 5, 5, 4, 0}, {2, 1, 6, 5, 4, 3},
    {2, 1, 1, 0, 0, 0}, {2, 2, 2, 0, 0, 0}, {0, 0, 3, 0, 0, 0},
};

struct OprProofCacheKey {
    Oid pred_op;
    Oid clause_op;
};

// Both answers for one ordered operator pair, filled separately on demand. A have_ flag says
// whether its operator field may be read; InvalidOid there is a remembered "no proof possible",
// not an empty slot.
struct OprProofCacheEntry {
    OprProofCacheKey key;
    bool have_implic;
    bool have_refute;
    Oid implic_test_op;
    Oid refute_test_op;
};

DynaHashTable *OprProofCacheHash = nullptr;

// Forgets all answers whichever catalog entry changed. Entries stay and only their flags are
// cleared, so the entry pointer that get_btree_test_op holds during its own catalog lookups
// remains valid. The table exists by then, because the callback is registered after hash_create.
void InvalidateOprProofCacheCallBack(Datum, int, uint32)
{
    DynaHashScan status;
    hash_seq_init(&status, OprProofCacheHash);
    while (auto *hentry = (OprProofCacheEntry *) hash_seq_search(&status)) {
        hentry->have_implic = false;
        hentry->have_refute = false;
    }
}

// Finds the operator that decides the proof when applied to the two constants, or InvalidOid. Both
// operators must belong to one B-tree family, whose ordering justifies the tables; the first
// family with a usable immutable operator wins. The answer doesn't depend on the constants, so it
// can be cached per operator pair.
Oid get_btree_test_op(Oid pred_op, Oid clause_op, bool refute_it)
{
    if (OprProofCacheHash == nullptr) {
        DynaHashControl ctl;
        memset(&ctl, 0, sizeof(ctl));
        ctl.key_size = sizeof(OprProofCacheKey);
        ctl.entry_size = sizeof(OprProofCacheEntry);
        ctl.hash = tag_hash;
        OprProofCacheHash = hash_create("Btree proof lookup cache", 256, &ctl, HT_SIZES | HT_HASHFUNC);
        CacheRegisterSyscacheCallback(AMOP_BY_OPERATOR, InvalidateOprProofCacheCallBack, (Datum) 0);
    }
    OprProofCacheKey key;
    memset(&key, 0, sizeof(key));
    key.pred_op = pred_op;
    key.clause_op = clause_op;
    bool cfound;
    auto *cache_entry = (OprProofCacheEntry *) hash_search(OprProofCacheHash, &key, HT_INSERT, &cfound);
    if (!cfound) {
        cache_entry->have_implic = false;
        cache_entry->have_refute = false;
    } else if (refute_it ? cache_entry->have_refute : cache_entry->have_implic) {
        return refute_it ? cache_entry->refute_test_op : cache_entry->implic_test_op;
    }

    Oid test_op = InvalidOid;
    // An operator without a B-tree role gives no interpretations. The second lookup is then
    // skipped, the loops find nothing, and the failure is cached like a success.
    List *clause_op_infos = get_op_btree_interpretation(clause_op);
    List *pred_op_infos = clause_op_infos != NIL ? get_op_btree_interpretation(pred_op) : NIL;
    bool found = false;
    ListItem *lcp;
    foreach (lcp, pred_op_infos) {
        auto *pred_op_info = (BtreeOperatorRole *) lfirst(lcp);
        ListItem *lcc;
        foreach (lcc, clause_op_infos) {
            auto *clause_op_info = (BtreeOperatorRole *) lfirst(lcc);
            if (clause_op_info->opfamily_id != pred_op_info->opfamily_id)
                continue;
            int clause_strategy = clause_op_info->strategy;
            int pred_strategy = pred_op_info->strategy;
            Assert(clause_strategy >= 1 && clause_strategy <= 6 && pred_strategy >= 1 && pred_strategy <= 6);
            int test_strategy = refute_it ? BT_refute_table[clause_strategy - 1][pred_strategy - 1]
                                          : BT_implication_table[clause_strategy - 1][pred_strategy - 1];
            if (test_strategy == 0)
                continue;
            if (test_strategy == BTNE) {
                // B-tree has no strategy for "<>", so the family's equality is looked up and
                // negated. Clause "x = 5" and predicate "x <> 7" give table entry 6, and 7 <> 5
                // proves the implication.
                test_op = get_opfamily_member(pred_op_info->opfamily_id, pred_op_info->oprighttype,
                                              clause_op_info->oprighttype, 3 /* equal */);
                if (OidIsValid(test_op))
                    test_op = get_negator(test_op);
            } else {
                // The predicate's constant type is the left input and the clause's the right,
                // matching the argument order in btree_predicate_proof. In a cross-type family the
                // two may differ.
                test_op = get_opfamily_member(pred_op_info->opfamily_id, pred_op_info->oprighttype,
                                              clause_op_info->oprighttype, (int16) test_strategy);
            }
            if (!OidIsValid(test_op))
                continue;
            /* only an immutable test may be run now for a plan kept later */
            if (op_volatile(test_op) == 'i') {
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    list_free_deep(pred_op_infos);
    list_free_deep(clause_op_infos);
    // test_op may still hold a candidate that was rejected as not immutable.
    if (!found)
        test_op = InvalidOid;

    if (refute_it) {
        cache_entry->refute_test_op = test_op;
        cache_entry->have_refute = true;
    } else {
        cache_entry->implic_test_op = test_op;
        cache_entry->have_implic = true;
    }
    return test_op;
}

/* Splits "x op C" (or "C op x", commuted) into its operator, variable side and non-null constant. */
bool split_var_op_const(Node *clause, Oid *op, Node **var, Const **constant)
{
    if (!is_opclause(clause))
        return false;
    OpExpr *expr = (OpExpr *) clause;
    if (list_length(expr->args) != 2)
        return false;
    Node *left = get_leftop((Expr *) expr);
    Node *right = get_rightop((Expr *) expr);
    // The right side is tried first, so with two constants the left one takes the variable's
    // place.
    if (right != nullptr && IsA(right, Const)) {
        *var = left;
        *constant = (Const *) right;
        *op = expr->opno;
    } else if (left != nullptr && IsA(left, Const)) {
        *var = right;
        *constant = (Const *) left;
        *op = get_commutator(expr->opno);
        // The tables assume the variable on the left. Without a commutator "5 < x" can't be read
        // as "x > 5".
        if (!OidIsValid(*op))
            return false;
    } else {
        return false;
    }
    return !(*constant)->constisnull;
}

// Compares two conditions on the same expression by testing their constants. Clause "x = 3" and
// predicate "x < 10" lead to the test 10 > 3, which proves the implication. False means "not
// proved", never "disproved".
bool btree_predicate_proof(Expr *predicate, Node *clause, bool refute_it)
{
    Oid pred_op, clause_op;
    Node *pred_var, *clause_var;
    Const *pred_const, *clause_const;
    if (!split_var_op_const((Node *) predicate, &pred_op, &pred_var, &pred_const))
        return false;
    if (!split_var_op_const(clause, &clause_op, &clause_var, &clause_const))
        return false;
    if (!equal(pred_var, clause_var))
        return false;
    Oid pred_collation = ((OpExpr *) predicate)->inputcollid;
    // The same strings may sort differently under two collations, so one comparison would say
    // nothing about the other.
    if (pred_collation != ((OpExpr *) clause)->inputcollid)
        return false;
    Oid test_op = get_btree_test_op(pred_op, clause_op, refute_it);
    if (!OidIsValid(test_op))
        return false;

    // The predicate's constant must go left, as the tables are written; swapped, 10 >= 5 would
    // become 5 >= 10.
    Expr *test_expr = make_opclause(test_op, BOOLOID_, false, (Expr *) pred_const, (Expr *) clause_const, InvalidOid,
                                    pred_collation);
    fix_opfuncids((Node *) test_expr);

    // A throwaway executor state owns the expression state and the evaluation memory, and the
    // guard below frees it on an error too.
    ExecutorState *estate = CreateExecutorState();
    bool isNull;
    Datum test_result;
    {
        struct Free {
            ExecutorState *e;
            ~Free() { FreeExecutorState(e); }
        } guard{estate};
        MemoryContext oldcontext = MemoryContextSwitchTo(estate->queryContext);
        ExprEvalState *test_exprstate = ExecInitExpr(test_expr, nullptr);
        test_result = ExecEvalExprSwitchContext(test_exprstate, GetPerTupleExprContext(estate), &isNull, nullptr);
        MemoryContextSwitchTo(oldcontext);
    }
    if (isNull) {
        elog(DEBUG2, "null predicate test result");
        return false;
    }
    // A boolean is passed by value, so it can still be read after estate is freed.
    return DatumGetBool(test_result);
}

/* ---- Simple clauses ---- */

bool list_member_strip(List *list, Expr *datum)
{
    // Relabelling changes the type only, not the value, so one layer is removed here and from each
    // list element; a varchar x passed as "x::text" then matches plain x.
    if (datum != nullptr && IsA(datum, RelabelType))
        datum = ((RelabelType *) datum)->arg;
    ListItem *cell;
    foreach (cell, list) {
        Expr *elem = (Expr *) lfirst(cell);
        if (elem != nullptr && IsA(elem, RelabelType))
            elem = ((RelabelType *) elem)->arg;
        if (equal(elem, datum))
            return true;
    }
    return false;
}

/* Whether clause is a strict operator or function call with arg among its arguments. */
bool strict_call_of(Node *clause, Expr *arg)
{
    // A strict operator or function gives null for a null argument. When such a clause is true,
    // its direct arguments are therefore not null: "x < 5" shows that x is not null. Deeper
    // operands are not searched, so "x + 1 < 5" matches "x + 1" but not x.
    if (is_opclause(clause) && op_strict(((OpExpr *) clause)->opno) &&
        list_member_strip(((OpExpr *) clause)->args, arg))
        return true;
    if (is_funcclause(clause) && func_strict(((FuncExpr *) clause)->funcid) &&
        list_member_strip(((FuncExpr *) clause)->args, arg))
        return true;
    return false;
}

// Tests on rows are excluded because there IS NULL and IS NOT NULL look at the fields, and a row
// with some null fields satisfies neither.
bool is_plain_nulltest(Node *node, NullTestKind kind)
{
    return node != nullptr && IsA(node, NullTest) && ((NullTest *) node)->nulltesttype == kind &&
           !((NullTest *) node)->argisrow;
}

bool predicate_implied_by_simple_clause(Expr *predicate, Node *clause)
{
    CHECK_FOR_INTERRUPTS();
    if (equal((Node *) predicate, clause))
        return true;
    if (predicate != nullptr && IsA(predicate, NullTest) &&
        ((NullTest *) predicate)->nulltesttype == NULLTEST_IS_NOT_NULL) {
        // For a row, IS NOT NULL demands that each field be non-null, which a strict call on the
        // row doesn't show.
        if (((NullTest *) predicate)->argisrow)
            return false;
        return strict_call_of(clause, ((NullTest *) predicate)->arg);
    }
    return btree_predicate_proof(predicate, clause, false);
}

bool predicate_refuted_by_simple_clause(Expr *predicate, Node *clause)
{
    CHECK_FOR_INTERRUPTS();
    // A condition can't refute itself. Only pointers are compared, so this is a quick exit and not
    // a test for equal conditions.
    if ((Node *) predicate == clause)
        return false;
    if (predicate != nullptr && IsA(predicate, NullTest) &&
        ((NullTest *) predicate)->nulltesttype == NULLTEST_IS_NULL) {
        if (((NullTest *) predicate)->argisrow)
            return false;
        Expr *isnullarg = ((NullTest *) predicate)->arg;
        // When "x < 5" is true x can't be null, so "x IS NULL" is refuted.
        if (strict_call_of(clause, isnullarg))
            return true;
        if (is_plain_nulltest(clause, NULLTEST_IS_NOT_NULL) && equal(((NullTest *) clause)->arg, isnullarg))
            return true;
        return false;
    }
    if (clause != nullptr && IsA(clause, NullTest) && ((NullTest *) clause)->nulltesttype == NULLTEST_IS_NULL) {
        if (((NullTest *) clause)->argisrow)
            return false;
        Expr *isnullarg = ((NullTest *) clause)->arg;
        return is_plain_nulltest((Node *) predicate, NULLTEST_IS_NOT_NULL) &&
               equal(((NullTest *) predicate)->arg, isnullarg);
    }
    return btree_predicate_proof(predicate, clause, true);
}

/* The argument of a NOT-like clause (true only when the argument is not true), else null. */
Node *extract_not_arg(Node *clause)
{
    if (clause == nullptr)
        return nullptr;
    if (not_clause(clause))
        return (Node *) get_notclausearg((Expr *) clause);
    if (IsA(clause, BooleanTest)) {
        BooleanTest *btest = (BooleanTest *) clause;
        // IS NOT TRUE and IS UNKNOWN qualify here because a true argument makes them false. They
        // also hold for a null argument, so they don't show it to be false, and
        // extract_strong_not_arg leaves them out.
        if (btest->booltesttype == BOOLTEST_IS_NOT_TRUE || btest->booltesttype == BOOLTEST_IS_FALSE ||
            btest->booltesttype == BOOLTEST_IS_UNKNOWN)
            return (Node *) btest->arg;
    }
    return nullptr;
}

/* The argument of a clause that is true only when its argument is false, else null. */
Node *extract_strong_not_arg(Node *clause)
{
    if (clause == nullptr)
        return nullptr;
    if (not_clause(clause))
        return (Node *) get_notclausearg((Expr *) clause);
    if (IsA(clause, BooleanTest) && ((BooleanTest *) clause)->booltesttype == BOOLTEST_IS_FALSE)
        return (Node *) ((BooleanTest *) clause)->arg;
    return nullptr;
}

[[noreturn]] void bogus_class(const char *routine)
{
    elog_as(routine, ERROR, "predicate_classify returned a bogus value");
    qx_unreachable();
}

bool predicate_implied_by_recurse(Node *clause, Node *predicate);
bool predicate_refuted_by_recurse(Node *clause, Node *predicate);

// Proves that predicate is true whenever clause is. Each step takes one side apart by its class
// and recurses, until two atoms meet in predicate_implied_by_simple_clause. False says only that
// no proof was found.
bool predicate_implied_by_recurse(Node *clause, Node *predicate)
{
    Assert(clause != nullptr);
    // Items inside a clause list may be wrapped as well, so the wrapper is removed at each level
    // of the recursion.
    if (IsA(clause, RestrictInfo))
        clause = (Node *) ((RestrictInfo *) clause)->clause;
    PredIterData clause_info, pred_info;
    PredClass pclass = predicate_classify(predicate, &pred_info);
    PredClass cclass = predicate_classify(clause, &clause_info);
    auto clause_implies = [&](Node *pitem) { return predicate_implied_by_recurse(clause, pitem); };
    switch (pclass) {
    case CLASS_AND:
        switch (cclass) {
        case CLASS_AND:
        case CLASS_ATOM:
            return all_items(predicate, &pred_info, clause_implies);
        case CLASS_OR:
            // An OR clause only promises that some branch is true, so each branch has to imply the
            // whole predicate by itself.
            return all_items(clause, &clause_info,
                             [&](Node *citem) { return predicate_implied_by_recurse(citem, predicate); });
        }
        break;
    case CLASS_OR:
        switch (cclass) {
        case CLASS_OR:
            // The branches may lead to different branches of the predicate: "x = 1 OR x = 7"
            // implies "x < 3 OR x > 5" through 3 > 1 and 5 < 7.
            return all_items(clause, &clause_info, [&](Node *citem) {
                PredIterData pinfo2;
                (void) predicate_classify(predicate, &pinfo2);
                return any_item(predicate, &pinfo2,
                                [&](Node *pitem) { return predicate_implied_by_recurse(citem, pitem); });
            });
        case CLASS_AND:
            // Both attempts are needed. The first keeps the clause whole: {a = 1, b = 2} needs
            // both its items to imply the first branch of "(a = 1 AND b = 2) OR c = 3". The second
            // keeps the predicate whole, for a clause item that is itself an OR, such as "x = 1 OR
            // x = 2" against the same OR.
            if (any_item(predicate, &pred_info, clause_implies))
                return true;
            return any_item(clause, &clause_info,
                            [&](Node *citem) { return predicate_implied_by_recurse(citem, predicate); });
        case CLASS_ATOM:
            return any_item(predicate, &pred_info, clause_implies);
        }
        break;
    case CLASS_ATOM:
        switch (cclass) {
        case CLASS_AND:
            // One item has to do it alone. Items are not combined, so {x >= 2, x <= 2} doesn't
            // prove "x = 2".
            return any_item(clause, &clause_info,
                            [&](Node *citem) { return predicate_implied_by_recurse(citem, predicate); });
        case CLASS_OR:
            return all_items(clause, &clause_info,
                             [&](Node *citem) { return predicate_implied_by_recurse(citem, predicate); });
        case CLASS_ATOM:
            return predicate_implied_by_simple_clause((Expr *) predicate, clause);
        }
        break;
    }
    bogus_class(QX_FUNCNAME_MACRO);
}

// Proves that predicate can't be true when clause is. An AND predicate falls with one refuted
// item, an OR only when each branch is refuted. Negations are handled by two extra rules, one of
// which turns the question into an implication.
bool predicate_refuted_by_recurse(Node *clause, Node *predicate)
{
    Assert(clause != nullptr);
    if (IsA(clause, RestrictInfo))
        clause = (Node *) ((RestrictInfo *) clause)->clause;
    PredIterData clause_info, pred_info;
    PredClass pclass = predicate_classify(predicate, &pred_info);
    PredClass cclass = predicate_classify(clause, &clause_info);
    auto clause_refutes = [&](Node *pitem) { return predicate_refuted_by_recurse(clause, pitem); };
    auto item_refutes_pred = [&](Node *citem) { return predicate_refuted_by_recurse(citem, predicate); };
    /* (1): a NOT-like predicate is refuted when the clause implies its argument */
    auto weak_not_refuted = [&]() {
        Node *not_arg = extract_not_arg(predicate);
        // Predicate "NOT (x > 3)" is refuted by clause "x = 5", since x = 5 implies x > 3 by 3 <
        // 5.
        return not_arg != nullptr && predicate_implied_by_recurse(clause, not_arg);
    };
    /* (2): a clause that is true only when its argument is false refutes that argument */
    auto strong_not_refutes = [&]() {
        Node *not_arg = extract_strong_not_arg(clause);
        return not_arg != nullptr && equal(predicate, not_arg);
    };
    switch (cclass) {
    case CLASS_AND:
        switch (pclass) {
        case CLASS_AND:
            // {a = 1, b = 2} refutes "a = 1 AND b = 3" through the item b = 3. The second attempt
            // serves an OR among the clause items: "a = 1 OR b = 2" refutes neither "a = 5" nor "b
            // = 6" alone, but it does refute the two together.
            if (any_item(predicate, &pred_info, clause_refutes))
                return true;
            return any_item(clause, &clause_info, item_refutes_pred);
        case CLASS_OR:
            // The branches may fall for different reasons: {x = 5} refutes "x < 3 OR x > 8" by 3
            // <= 5 and 8 >= 5.
            return all_items(predicate, &pred_info, clause_refutes);
        case CLASS_ATOM:
            if (weak_not_refuted())
                return true;
            return any_item(clause, &clause_info, item_refutes_pred);
        }
        break;
    case CLASS_OR:
        switch (pclass) {
        case CLASS_AND:
            return all_items(clause, &clause_info, [&](Node *citem) {
                PredIterData pinfo2;
                (void) predicate_classify(predicate, &pinfo2);
                return any_item(predicate, &pinfo2,
                                [&](Node *pitem) { return predicate_refuted_by_recurse(citem, pitem); });
            });
        case CLASS_OR:
            return all_items(predicate, &pred_info, clause_refutes);
        case CLASS_ATOM:
            if (weak_not_refuted())
                return true;
            // Each branch of the clause must contradict the atom, as it may be the only true one.
            return all_items(clause, &clause_info, item_refutes_pred);
        }
        break;
    case CLASS_ATOM:
        // Tried before the predicate is taken apart, so "NOT (a OR b)" refutes "a OR b" as a
        // whole.
        if (strong_not_refutes())
            return true;
        switch (pclass) {
        case CLASS_AND:
            return any_item(predicate, &pred_info, clause_refutes);
        case CLASS_OR:
            return all_items(predicate, &pred_info, clause_refutes);
        case CLASS_ATOM:
            if (weak_not_refuted())
                return true;
            return predicate_refuted_by_simple_clause((Expr *) predicate, clause);
        }
        break;
    }
    bogus_class(QX_FUNCNAME_MACRO);
}

/* A one-element list stands for its element. */
Node *unwrap_single(List *list)
{
    // The element's own class then counts: a lone OR is handled as an OR, not as an AND with one
    // item.
    return list_length(list) == 1 ? (Node *) linitial(list) : (Node *) list;
}

} // namespace

// Both lists are read as ANDs. An empty predicate list is trivially true, so it is tested first
// and succeeds even without restrictions.
bool predicate_implied_by(List *predicate_list, List *restrictinfo_list)
{
    if (predicate_list == NIL)
        return true;
    if (restrictinfo_list == NIL)
        return false;
    return predicate_implied_by_recurse(unwrap_single(restrictinfo_list), unwrap_single(predicate_list));
}

// An empty predicate list is true and can't be refuted, and empty restrictions offer nothing to
// refute with.
bool predicate_refuted_by(List *predicate_list, List *restrictinfo_list)
{
    if (predicate_list == NIL || restrictinfo_list == NIL)
        return false;
    return predicate_refuted_by_recurse(unwrap_single(restrictinfo_list), unwrap_single(predicate_list));
}
