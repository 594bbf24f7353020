/*
 * The planner's estimators: restriction and join selectivities of the
 * operators, pattern matches, boolean, null and array tests, group counts,
 * hash buckets and merge-join fractions, read from the column statistics
 * that ANALYZE keeps in qx_statistic.
 */
#include "corvex.h"

#include "fmgr.h"
#include "miscadmin.h"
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

#include "access/genam.h"
#include "access/gin_private.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/index.h"
#include "commands/vacuum.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "optimizer/pathnode.h"
#include "parser/parse_clause.h"
#include "parser/parse_target.h"
#include "storage/lock.h"
#include "utils/date.h"
#include "utils/datum.h"
#include "utils/inet.h"
#include "utils/memutils.h"
#include "utils/nabstime.h"
#include "utils/numeric.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/timestamp.h"
#include "utils/typcache.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

// Peels off wrappers that leave the array's elements as they are. An ArrayCoerceExpr is dropped
// only if its elemfuncid is invalid, so that no function runs on the elements; a RelabelType is
// dropped in any case. The loop continues through nested layers, and a null node comes back as
// null. estimate_array_length and scalararraysel need this to see the Const or ArrayExpr
// underneath.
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

// Estimates how many elements an array expression will hold. The index cost estimators multiply
// their scan counts by it, so the answer comes from the expression tree alone and nothing is
// evaluated.
int estimate_array_length(Node *arrayexpr)
{
    arrayexpr = strip_array_coercion(arrayexpr);
    if (arrayexpr != nullptr && IsA(arrayexpr, Const)) {
        auto *c = (Const *) arrayexpr;
        // A null array has no elements to scan for. The btree and generic estimators multiply by
        // the length only when it is above 1, so a 0 leaves their scan count unchanged.
        if (c->constisnull)
            return 0;
        ArrayValue *arr = DatumGetArrayTypeP(c->constvalue);
        // All dimensions count: a constant of 2 by 3 gives 6, not 2.
        return ArrayGetNItems(ARR_NDIM(arr), ARR_DIMS(arr));
    }
    // The elements of a multidimensional ArrayExpr are themselves arrays, so its list length would
    // count sub-arrays instead of elements. Such an expression falls through to the guess below.
    if (arrayexpr != nullptr && IsA(arrayexpr, ArrayExpr) && !((ArrayExpr *) arrayexpr)->multidims)
        return list_length(((ArrayExpr *) arrayexpr)->elements);
    /* Unknown until run time: a guess of ten elements. */
    return 10;
}

/* ---- variables and their statistics ---- */

get_relation_stats_hook_type get_relation_stats_hook = nullptr;
// Both hooks start out null, which means the catalog is used. A hook that returns true has
// answered for the column and the normal lookup is skipped. If it fills in stats_row it must also
// set release_stats, or check_hook_release raises an error.
get_index_stats_hook_type get_index_stats_hook = nullptr;

namespace {

// The answer of patternsel when it has no usable variable, constant or operator family, of
// prefix_selectivity when there is no histogram, and of the pattern join estimators.
constexpr double SEL_DEFAULT_PATTERN = 0.005;
// Factors for walking a pattern: the estimate starts at 1 and is multiplied once per pattern
// element. Values below 1 narrow the match. The two wildcard factors are above 1 because a
// wildcard gives back some of the narrowing done by its neighbours, so the walkers cap their
// result at 1.
constexpr double PATTERN_FIXED_CHAR_SEL = 0.20;
constexpr double PATTERN_CHAR_CLASS_SEL = 0.25;
constexpr double PATTERN_ANY_CHAR_SEL = 0.9;
constexpr double PATTERN_FULL_WILDCARD_SEL = 5.0;
constexpr double PATTERN_PARTIAL_WILDCARD_SEL = 2.0;

// Attribute numbers of system columns, which are negative. get_variable_numdistinct uses them to
// tell how many distinct values such a column has when there is no statistics row for it.
constexpr int16 SelfItemPointerAttno = -1;
constexpr int16 ObjectIdAttno = -2;
constexpr int16 TableOidAttno = -7;

// Forces an estimate into the range 0 to 1. Sums and differences of sampled frequencies can drift
// slightly outside it. A NaN fails both comparisons and passes through unchanged.
void clamp_probability_in_place(double &p)
{
    if (p < 0.0)
        p = 0.0;
    else if (p > 1.0)
        p = 1.0;
}

double clamp_probability(double p)
{
    clamp_probability_in_place(p);
    return p;
}

// Reads one float column of a statistics row, with a null column read as 0. For the null fraction
// that means no nulls, and for the distinct count it means unknown, which get_variable_numdistinct
// then handles.
float4 stats_column(HeapTuple row, int attnum)
{
    bool isnull;
    Datum d = SysCacheGetAttr(STATISTIC_BY_RELATION_COLUMN_INHERIT, row, attnum, &isnull);
    return isnull ? 0.0f : DatumGetFloat4(d);
}

// Looks up the statistics row by relation, column and the inheritance flag. The flag is part of
// the key, so figures for a table alone and for the table with its children are separate rows. The
// row found stays pinned in the cache until it is released, which is why callers store
// ReleaseSysCache beside it.
HeapTuple search_stats_row(Oid relid, int16 attnum, bool inh)
{
    return SearchSysCache3(STATISTIC_BY_RELATION_COLUMN_INHERIT, ObjectIdGetDatum(relid), Int16GetDatum(attnum),
                           BoolGetDatum(inh));
}

// Refuses a statistics row that came without a release function, since ReleaseVariableStats would
// later call through a null pointer. The default argument is evaluated at the call site, so the
// error names the calling routine and not this helper.
void check_hook_release(const ExaminedVariable *vardata, const char *routine = __builtin_FUNCTION())
{
    if (vardata->stats_row != nullptr && vardata->release_stats == nullptr)
        elog_as(routine, ERROR, "no function provided to release variable stats with");
}

/* One statistics slot, read as a whole and freed when it goes out of scope. */
struct StatsSlot {
    // The element type handed to get_attstatsslot. It is kept because release() has to pass the
    // same type when the arrays are freed.
    Oid type = InvalidOid;
    // The operator recorded with the slot that was found. ineq_histogram_selectivity passes it on
    // as the sort operator when it looks for the column's present ends in an index.
    Oid op = InvalidOid;
    Datum *values = nullptr;
    int nvalues = 0;
    float4 *numbers = nullptr;
    int nnumbers = 0;
    // True only after a successful read, and so also the sign that values and numbers are owned
    // here and must be freed.
    bool valid = false;

    StatsSlot() = default;
    // Copying is disabled because two copies would own the same arrays and free them twice.
    StatsSlot(const StatsSlot &) = delete;
    StatsSlot &operator=(const StatsSlot &) = delete;
    ~StatsSlot() { release(); }

    // Fetches the slot of the given kind, and of the given operator if reqop is valid. Any earlier
    // contents are released first, so one object can be read repeatedly. Arrays that were not
    // asked for stay null with a count of 0. Returns false when the variable has no statistics row
    // or the row has no such slot.
    bool read(const ExaminedVariable *vardata, int16 kind, Oid reqop, bool want_values, bool want_numbers,
              Oid elemtype = InvalidOid)
    {
        release();
        if (vardata->stats_row == nullptr)
            return false;
        // A caller may name the element type itself, for slots whose entries are not of the
        // column's own type; otherwise the type found by examine_variable is used.
        type = OidIsValid(elemtype) ? elemtype : vardata->stats_type;
        valid = get_attstatsslot(vardata->stats_row, type, vardata->stats_typmod, kind, reqop, &op,
                                 want_values ? &values : nullptr, want_values ? &nvalues : nullptr,
                                 want_numbers ? &numbers : nullptr, want_numbers ? &nnumbers : nullptr);
        return valid;
    }
    // Safe to call repeatedly: valid is cleared together with the pointers, so the destructor does
    // nothing after an explicit release.
    void release()
    {
        if (valid)
            free_attstatsslot(type, values, nvalues, numbers, nnumbers);
        values = nullptr;
        numbers = nullptr;
        nvalues = nnumbers = 0;
        valid = false;
    }
};

// Runs a boolean operator function under the default collation, whatever collation the query
// clause has. The MCV and histogram comparisons go through here, so they all use the same
// ordering.
bool call_bool(ResolvedFunction *proc, Datum a, Datum b)
{
    return DatumGetBool(FunctionCall2Coll(proc, DEFAULT_COLLATION_OID, a, b));
}

/*
 * The planner's relation of relid, or null when this planner state has
 * none: a state made for estimating alone knows nothing of the relation, and
 * its columns are then taken as constants rather than failing.
 */
RelOptInfo *known_base_rel(PlannerInfo *root, int relid)
{
    if (root != nullptr && relid > 0 && relid < root->base_rel_array_size)
        return root->base_rel_array[relid];
    return nullptr;
}

// Finds the statistics of a plain column. The hook is asked first, then the catalog for a table,
// and for a subquery the output column is followed down to the column it comes from, recursively.
// When nothing is found, stats_row stays null and the estimators use their defaults; is_unique may
// still be set.
void examine_simple_variable(PlannerInfo *root, Var *var, ExaminedVariable *vardata)
{
    RangeTblEntry *rte = planner_rt_fetch(var->varno, root);
    if (get_relation_stats_hook != nullptr && get_relation_stats_hook(root, rte, var->varattno, vardata)) {
        check_hook_release(vardata);
        return;
    }
    if (rte->rtekind == RE_RELATION) {
        // The range table entry's inh flag picks the matching row: with children included or
        // without. The lookup may find nothing, so callers must test stats_row.
        vardata->stats_row = search_stats_row(rte->relid, var->varattno, rte->inh);
        vardata->release_stats = ReleaseSysCache;
        return;
    }
    if (rte->rtekind != RE_SUBQUERY || rte->inh)
        return;
    Query *subquery = rte->subquery;
    // With set operations or grouping, an output column no longer has the value distribution of
    // any single underlying column, so nothing is passed up.
    if (subquery == nullptr || subquery->setOperations != nullptr || subquery->groupClause != NIL)
        return;
    RelOptInfo *rel = find_base_rel(root, (int) var->varno);
    /* Not planned yet: nothing is known of its columns. */
    if (rel->subroot == nullptr || rel->subroot->parse == nullptr)
        return;
    // From here on the planner's own copy of the query is read instead of the one in the range
    // table, because the Vars found below have to match the range table of rel->subroot, which the
    // recursion uses.
    subquery = rel->subroot->parse;
    TargetEntry *ste = get_tle_by_resno(subquery->targetList, var->varattno);
    // A junk entry is not visible outside the subquery, so a Var that refers to one, or to a
    // missing entry, means the tree is inconsistent and is reported as an error.
    if (ste == nullptr || ste->resjunk)
        elog(ERROR, "subquery %s does not have attribute %d", rte->eref != nullptr ? rte->eref->aliasname : "?",
             var->varattno);
    // DISTINCT changes the frequencies, so statistics from below do not apply. One fact is still
    // certain: if the column is the sole DISTINCT key, its values are unique in the output. With
    // two keys, say (a, b), neither column need be unique alone.
    if (subquery->distinctClause != NIL) {
        if (list_length(subquery->distinctClause) == 1 && targetIsInSortList(ste, InvalidOid, subquery->distinctClause))
            vardata->is_unique = true;
        return;
    }
    // Statistics of the underlying column are withheld for a security barrier subquery, since
    // estimates built on them could reveal something of the rows the barrier hides.
    if (rte->security_barrier)
        return;
    Node *inner = (Node *) ste->expr;
    // Only a Var of the subquery itself can be followed. One with varlevelsup above 0 belongs to
    // an outer query, and its varno would be looked up in the wrong range table.
    if (inner != nullptr && IsA(inner, Var) && ((Var *) inner)->varlevelsup == 0)
        examine_simple_variable(rel->subroot, (Var *) inner, vardata);
}

} // namespace

// Gives the statistics row back through the function stored with it and clears the pointer, so a
// second call does nothing. Every successful examine_variable must be followed by this once the
// row is no longer read.
void ReleaseVariableStats(ExaminedVariable &vardata)
{
    if (vardata.stats_row != nullptr) {
        vardata.release_stats(vardata.stats_row);
        vardata.stats_row = nullptr;
    }
}

void examine_variable(PlannerInfo *root, Node *node, int varRelid, ExaminedVariable *vardata)
{
    *vardata = ExaminedVariable{};
    // The type is taken before any RelabelType is removed, so it is the type the operator sees.
    // stats_type, set further down, can differ from it: for a varchar column relabelled to text,
    // exposed_type is text and stats_type is varchar.
    vardata->exposed_type = exprType(node);

    Node *basenode = node;
    if (basenode != nullptr && IsA(basenode, RelabelType))
        basenode = (Node *) ((RelabelType *) basenode)->arg;

    // The fast path for a bare column. A nonzero varRelid restricts the variable to that relation,
    // so columns of other relations count as constants, as in the inner side of a parameterized
    // scan. A column whose relation this planner state does not know goes on to the general path.
    if (basenode != nullptr && IsA(basenode, Var) && (varRelid == 0 || varRelid == (int) ((Var *) basenode)->varno) &&
        known_base_rel(root, (int) ((Var *) basenode)->varno) != nullptr) {
        Var *var = (Var *) basenode;
        vardata->expr = basenode;
        vardata->rel = known_base_rel(root, (int) var->varno);
        vardata->stats_type = var->vartype;
        vardata->stats_typmod = var->vartypmod;
        // Uniqueness comes from the indexes, not from the statistics, so it is known even for a
        // table that was never analyzed. It is set before the call below, which can add to it.
        vardata->is_unique = has_unique_index(vardata->rel, var->varattno);
        examine_simple_variable(root, var, vardata);
        return;
    }

    // For a general expression, the relations it mentions decide what it is. With none it is a
    // pseudo-constant and rel stays null; callers test rel to see whether they have a variable at
    // all.
    Bitmapset *varnos = pull_varnos(basenode);
    RelOptInfo *onerel = nullptr;
    switch (bms_membership(varnos)) {
    case BMS_NONE: break;
    case BMS_ONE:
        if (varRelid == 0 || bms_is_member(varRelid, varnos)) {
            // Only this case sets onerel, which allows the search through expression indexes
            // below. If varRelid is nonzero it is a member of the set here, so both branches name
            // the same relation.
            onerel = known_base_rel(root, varRelid != 0 ? varRelid : bms_singleton_member(varnos));
            vardata->rel = onerel;
            // The expression without its relabel is stored only when it counts as a variable.
            // Otherwise the node is kept whole, since get_restriction_variable will evaluate it as
            // the constant side.
            if (onerel != nullptr)
                node = basenode;
        }
        break;
    case BMS_SEVERAL:
        // Without varRelid the expression belongs to the join of all its relations. With varRelid
        // the other relations are treated as fixed, and the expression varies with that one alone.
        // No statistics are looked up for either.
        if (varRelid == 0)
            vardata->rel = root != nullptr ? find_join_rel(root, varnos) : nullptr;
        else if (bms_is_member(varRelid, varnos))
            vardata->rel = known_base_rel(root, varRelid);
        if (vardata->rel != nullptr)
            node = basenode;
        break;
    }
    bms_free(varnos);

    vardata->expr = node;
    vardata->stats_type = exprType(node);
    vardata->stats_typmod = exprTypmod(node);
    if (onerel == nullptr)
        return;

    /* An expression index column equal to the expression gives uniqueness and statistics. */
    const ListItem *ilist;
    foreach (ilist, onerel->indexlist) {
        IndexOptInfo *index = (IndexOptInfo *) lfirst(ilist);
        const ListItem *indexpr_item = list_head(index->index_exprs);
        if (indexpr_item == nullptr)
            continue;
        // index_exprs holds entries just for the columns whose attribute number is 0, so the list
        // position advances separately from pos. For the columns (a, lower(b), c) the single list
        // entry belongs to pos 1.
        for (int pos = 0; pos < index->ncolumns; pos++) {
            if (index->column_attnos[pos] != 0)
                continue;
            // An expression column without an entry in the list means the index description is
            // inconsistent.
            if (indexpr_item == nullptr)
                elog(ERROR, "too few entries in indexprs list");
            Node *indexkey = (Node *) lfirst(indexpr_item);
            if (indexkey != nullptr && IsA(indexkey, RelabelType))
                indexkey = (Node *) ((RelabelType *) indexkey)->arg;
            if (equal(node, indexkey)) {
                // A unique index proves uniqueness only if the expression is its sole column. A
                // partial index proves it only if predOK says the query implies its predicate;
                // otherwise rows outside the index could hold duplicates.
                if (index->unique && index->ncolumns == 1 && (index->indpred == NIL || index->predOK))
                    vardata->is_unique = true;
                // The hook is asked even for a partial index, whereas the catalog is read just for
                // a full one: statistics of a partial index describe only the rows it covers.
                if (get_index_stats_hook != nullptr &&
                    get_index_stats_hook(root, index->indexoid, (int16) (pos + 1), vardata)) {
                    check_hook_release(vardata);
                } else if (index->indpred == NIL) {
                    vardata->stats_row = search_stats_row(index->indexoid, (int16) (pos + 1), false);
                    vardata->release_stats = ReleaseSysCache;
                }
                // The search stops at the first index that gives statistics. A match that gave
                // none, perhaps only uniqueness, lets the search continue.
                if (vardata->stats_row != nullptr)
                    break;
            }
            indexpr_item = lnext(indexpr_item);
        }
        if (vardata->stats_row != nullptr)
            break;
    }
}

// Sorts the two arguments of an operator into a variable and the other side. Returns true if
// exactly one side belongs to a relation; the caller then owns vardata and must release its
// statistics. varonleft tells whether the operator can be applied as written or needs its
// commutator.
bool get_restriction_variable(PlannerInfo *root, List *args, int varRelid, ExaminedVariable *vardata, Node **other,
                              bool *varonleft)
{
    if (list_length(args) != 2)
        return false;
    Node *left = (Node *) linitial(args);
    Node *right = (Node *) lsecond(args);
    examine_variable(root, left, varRelid, vardata);
    ExaminedVariable rdata;
    examine_variable(root, right, varRelid, &rdata);

    // A side without a rel has no statistics row either, because examine_variable sets stats_row
    // only for known relations. So rdata needs no release on this path.
    if (vardata->rel != nullptr && rdata.rel == nullptr) {
        *varonleft = true;
        *other = estimate_expression_value(root, rdata.expr);
        return true;
    }
    // The constant side is evaluated before vardata is overwritten, because its expression is
    // still held there. The copy moves the statistics row into vardata, and rdata must not be
    // released afterwards.
    if (vardata->rel == nullptr && rdata.rel != nullptr) {
        *varonleft = false;
        *other = estimate_expression_value(root, vardata->expr);
        *vardata = rdata;
        return true;
    }
    // Both sides vary or neither does: this is no restriction of one variable. Both rows are
    // released here, so the caller may return at once.
    ReleaseVariableStats(*vardata);
    ReleaseVariableStats(rdata);
    return false;
}

// Examines both sides of a join clause and tells whether they stand the other way round from the
// join itself. The caller must release both variables. The reversal matters only for semi and anti
// joins, whose two sides are not interchangeable.
void get_join_variables(PlannerInfo *root, List *args, SpecialJoinInfo *sjinfo, ExaminedVariable *vardata1,
                        ExaminedVariable *vardata2, bool *join_is_reversed)
{
    if (list_length(args) != 2)
        elog(ERROR, "join operator should take two arguments");
    examine_variable(root, (Node *) linitial(args), 0, vardata1);
    examine_variable(root, (Node *) lsecond(args), 0, vardata2);
    *join_is_reversed = false;
    if (sjinfo == nullptr)
        return;
    // One side in the wrong hand of the join is proof enough: the first argument from the right
    // hand, or the second from the left hand. If a side has no known relation, the other one can
    // still decide.
    if (vardata1->rel != nullptr && bms_is_subset(vardata1->rel->relids, sjinfo->syn_righthand))
        *join_is_reversed = true;
    else if (vardata2->rel != nullptr && bms_is_subset(vardata2->rel->relids, sjinfo->syn_lefthand))
        *join_is_reversed = true;
}

// Estimates the number of distinct values. *isdefault is set when the number is just the built-in
// guess; eqjoinsel_semi and estimate_hash_bucketsize change their formulas in that case.
double get_variable_numdistinct(ExaminedVariable *vardata, bool *isdefault)
{
    *isdefault = false;
    // The value follows the convention of stadistinct: above 0 is a count, below 0 is minus the
    // fraction of rows that are distinct, and 0 means unknown.
    double stadistinct;
    if (vardata->stats_row != nullptr)
        stadistinct = stats_column(vardata->stats_row, Anum_qx_statistic_stadistinct);
    else if (vardata->exposed_type == BOOLOID)
        stadistinct = 2.0;
    else if (vardata->expr != nullptr && IsA(vardata->expr, Var) && ((Var *) vardata->expr)->varattno < 0) {
        // Row identity columns differ in every row, hence -1, while the table's own identifier is
        // the same throughout one table, hence 1.
        switch (((Var *) vardata->expr)->varattno) {
        case SelfItemPointerAttno:
        case ObjectIdAttno: stadistinct = -1.0; break;
        case TableOidAttno: stadistinct = 1.0; break;
        default: stadistinct = 0.0; break;
        }
    } else
        stadistinct = 0.0;

    // Proven uniqueness wins over the stored figure, which is a sample estimate and may be older.
    if (vardata->is_unique)
        stadistinct = -1.0;
    if (stadistinct > 0.0)
        return stadistinct;

    double ntuples = vardata->rel != nullptr ? vardata->rel->tuples : 0.0;
    // Without a row count a fraction cannot be turned into a number. The negated comparison also
    // catches a NaN.
    if (!(ntuples > 0.0)) {
        *isdefault = true;
        return NDISTINCT_DEFAULT;
    }
    // The fraction is applied to the row count and rounded to the nearest whole number: -0.25 with
    // 1000 tuples gives 250.
    if (stadistinct < 0.0)
        return floor(-stadistinct * ntuples + 0.5);
    // Nothing is known of the distinct count, but it cannot exceed the number of rows. For a small
    // table the row count itself is used and is not marked as a default.
    if (ntuples < NDISTINCT_DEFAULT)
        return ntuples;
    *isdefault = true;
    return NDISTINCT_DEFAULT;
}

// Finds the smallest and largest value recorded in the statistics under sortop, from the ends of
// the histogram widened by the MCV list. The MCVs must be looked at because the histogram leaves
// them out: the largest value may well be a common one. The results are copies that outlive the
// slots. Returns false when neither source gives a value.
bool get_variable_range(PlannerInfo *, ExaminedVariable *vardata, Oid sortop, Datum *min, Datum *max)
{
    if (vardata->stats_row == nullptr)
        return false;
    int16 typLen;
    bool typByVal;
    get_typlenbyval(vardata->stats_type, &typLen, &typByVal);

    Datum tmin = 0, tmax = 0;
    bool have_data = false;
    {
        StatsSlot hist;
        if (hist.read(vardata, STATISTIC_KIND_HISTOGRAM, sortop, true, false)) {
            if (hist.nvalues > 0) {
                // The values are copied because the slot frees its arrays at the end of this
                // block.
                tmin = datumCopy(hist.values[0], typByVal, typLen);
                tmax = datumCopy(hist.values[hist.nvalues - 1], typByVal, typLen);
                have_data = true;
            }
        } else {
            StatsSlot other;
            /* A histogram under another ordering says nothing of this one's ends. */
            if (other.read(vardata, STATISTIC_KIND_HISTOGRAM, InvalidOid, false, false))
                return false;
        }
    }
    StatsSlot mcv;
    if (mcv.read(vardata, STATISTIC_KIND_MCV, InvalidOid, true, false)) {
        ResolvedFunction opproc;
        fmgr_info(get_opcode(sortop), &opproc);
        bool tmin_is_mcv = false, tmax_is_mcv = false;
        // The list is ordered by frequency, not by value, so each entry has to be compared. If
        // there was no histogram, the first entry starts both ends.
        for (int i = 0; i < mcv.nvalues; i++) {
            if (!have_data) {
                tmin = tmax = mcv.values[i];
                tmin_is_mcv = tmax_is_mcv = have_data = true;
                continue;
            }
            if (call_bool(&opproc, mcv.values[i], tmin)) {
                tmin = mcv.values[i];
                tmin_is_mcv = true;
            }
            if (call_bool(&opproc, tmax, mcv.values[i])) {
                tmax = mcv.values[i];
                tmax_is_mcv = true;
            }
        }
        // At this point an end taken from the list still points into the slot, so it is copied
        // before mcv is destroyed. An end taken from the histogram was copied above and is left
        // alone.
        if (tmin_is_mcv)
            tmin = datumCopy(tmin, typByVal, typLen);
        if (tmax_is_mcv)
            tmax = datumCopy(tmax, typByVal, typLen);
    }
    *min = tmin;
    *max = tmax;
    return have_data;
}

// Reads the present minimum or maximum of a column from the end of a btree index, which is more
// current than the histogram of the last ANALYZE. Either output pointer may be null if that end is
// not wanted. Returns false if no index fits or no entry is found; when both ends are asked for,
// *min may already be set by then.
bool get_actual_variable_range(PlannerInfo *root, ExaminedVariable *vardata, Oid sortop, Datum *min, Datum *max)
{
    RelOptInfo *rel = vardata->rel;
    if (rel == nullptr || rel->indexlist == NIL)
        return false;
    RangeTblEntry *rte = planner_rt_fetch(rel->relid, root);
    if (rte->rtekind != RE_RELATION)
        return false;

    IndexOptInfo *found = nullptr;
    ScanDirectionKind indexscandir = ScanDirectionKind::Forward;
    const ListItem *lc;
    foreach (lc, rel->indexlist) {
        IndexOptInfo *index = (IndexOptInfo *) lfirst(lc);
        // Only a btree returns its entries in order. A partial index may lack the true end, and a
        // hypothetical one has no storage to read.
        if (index->relam != BTREE_AM_OID || index->indpred != NIL || index->hypothetical)
            continue;
        // Only the first index column will do, since entries are sorted by later columns just
        // within equal values of the first.
        if (!match_index_to_operand(vardata->expr, 0, index))
            continue;
        int strategy = get_op_opfamily_strategy(sortop, index->sort_opfamilies[0]);
        bool descending = index->column_descending[0];
        // The direction that yields the minimum first depends on two things: whether sortop is the
        // family's less or greater operator, and whether the column is stored descending. Each
        // reverses the scan, and both together cancel out. Any other strategy gives no ordering
        // and the index is skipped.
        if (strategy == BTLessStrategyNumber)
            indexscandir = descending ? ScanDirectionKind::Backward : ScanDirectionKind::Forward;
        else if (strategy == BTGreaterStrategyNumber)
            indexscandir = descending ? ScanDirectionKind::Forward : ScanDirectionKind::Backward;
        else
            continue;
        found = index;
        break;
    }
    if (found == nullptr)
        return false;

    int16 typLen;
    bool typByVal;
    get_typlenbyval(vardata->stats_type, &typLen, &typByVal);

    // A private executor state provides the memory and expression context needed to compute index
    // columns. Everything allocated in it disappears with FreeExecutorState.
    ExecutorState *estate = CreateExecutorState();
    ExprContext *econtext = GetPerTupleExprContext(estate);
    MemoryContext oldcontext = MemoryContextSwitchTo(econtext->perTupleMemory);
    // The table is opened without taking a lock, so the query must already hold one on it. The
    // index is locked here and unlocked again below.
    Relation heapRel = heap_open(rte->relid, NoLock);
    Relation indexRel = index_open(found->indexoid, AccessShareLock);
    IndexInfo *indexInfo = BuildIndexInfo(indexRel);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(heapRel));
    econtext->scanTuple = slot;

    /* Non-null entries only: nulls never set an end, wherever they sort. */
    ScanKeyData scankeys[1];
    ScanKeyEntryInitialize(&scankeys[0], SK_ISNULL | SK_SEARCHNOTNULL, 1, 0, InvalidOid, InvalidOid,
                           InvalidOid, (Datum) 0);

    // Reads the first entry in the given direction and stores a copy of its key. FormIndexDatum
    // recomputes the key from the table row, so this works for expression columns as well.
    auto probe = [&](ScanDirectionKind dir, Datum *out) {
        bool found_row = false;
        IndexScanDesc scan = index_beginscan(heapRel, indexRel, SnapshotNow, 1, 0);
        index_rescan(scan, scankeys, 1, nullptr, 0);
        HeapTuple tup = index_getnext(scan, dir);
        if (tup != nullptr) {
            Datum values[INDEX_MAX_KEYS];
            bool isnull[INDEX_MAX_KEYS];
            ExecStoreTuple(tup, slot, InvalidBuffer, false);
            FormIndexDatum(indexInfo, slot, estate, values, isnull);
            // The scan key asks for non-null entries, so a null here means that the index and the
            // table row disagree.
            if (isnull[0])
                elog_as("get_actual_variable_range", ERROR, "found unexpected null value in index \"%s\"",
                        RelationGetRelationName(indexRel));
            // The copy is made in the caller's memory context. Made in the per-tuple context, it
            // would be freed before the caller could read it.
            MemoryContextSwitchTo(oldcontext);
            *out = datumCopy(values[0], typByVal, typLen);
            MemoryContextSwitchTo(econtext->perTupleMemory);
            found_row = true;
        }
        index_endscan(scan);
        return found_row;
    };

    bool have_data = true;
    if (min != nullptr)
        have_data = probe(indexscandir, min);
    // The maximum is skipped if the minimum found nothing. For the other end the same index is
    // scanned in the opposite direction.
    if (max != nullptr && have_data)
        have_data = probe(indexscandir == ScanDirectionKind::Forward ? ScanDirectionKind::Backward
                                                                     : ScanDirectionKind::Forward,
                          max);

    // The relations are closed and the context is switched back before the executor state is
    // freed, because the current context belongs to that state.
    ExecDropSingleTupleTableSlot(slot);
    index_close(indexRel, AccessShareLock);
    heap_close(heapRel, NoLock);
    MemoryContextSwitchTo(oldcontext);
    FreeExecutorState(estate);
    return have_data;
}

// The fraction of nulls, or 0 without statistics. That makes the formulas using it treat all rows
// as non-null.
double stats_null_fraction(const ExaminedVariable *vardata)
{
    return vardata->stats_row != nullptr ? (double) stats_column(vardata->stats_row, Anum_qx_statistic_stanullfrac)
                                         : 0.0;
}

/* ---- equality and inequality ---- */

double var_eq_const(ExaminedVariable *vardata, Oid operator_, Datum constval, bool constisnull, bool varonleft)
{
    // The estimate for "variable = constant". Operators are taken as strict, so a null constant
    // matches no row.
    if (constisnull)
        return 0.0;
    // A unique column has at most one matching row, whatever the statistics say: 1 of 500 tuples
    // gives 0.002. The tuple count must be at least 1 to keep the result within 1.
    if (vardata->is_unique && vardata->rel != nullptr && vardata->rel->tuples >= 1.0)
        return 1.0 / vardata->rel->tuples;

    bool isdefault;
    double selec;
    if (vardata->stats_row != nullptr) {
        float4 nullfrac = stats_column(vardata->stats_row, Anum_qx_statistic_stanullfrac);
        StatsSlot mcv;
        bool match = false;
        int i = 0;
        // If the constant is among the most common values, its recorded frequency is the answer.
        // The operator is applied with the arguments in their original order, since it may take
        // two different types.
        if (mcv.read(vardata, STATISTIC_KIND_MCV, InvalidOid, true, true)) {
            ResolvedFunction eqproc;
            fmgr_info(get_opcode(operator_), &eqproc);
            /* A malformed slot with fewer numbers than values is read only as far as both go. */
            int n = std::min(mcv.nvalues, mcv.nnumbers);
            for (i = 0; i < n; i++) {
                match = varonleft ? call_bool(&eqproc, mcv.values[i], constval)
                                  : call_bool(&eqproc, constval, mcv.values[i]);
                if (match)
                    break;
            }
        }
        if (match)
            selec = mcv.numbers[i];
        else {
            double sumcommon = 0.0;
            for (i = 0; i < mcv.nnumbers; i++)
                sumcommon += mcv.numbers[i];
            // The constant is not a common value: the rows left after the MCVs and nulls are
            // shared evenly among the remaining distinct values. With MCVs of 0.3 and 0.2, nulls
            // of 0.1 and 42 distinct values this gives 0.4 / 40 = 0.01.
            selec = 1.0 - sumcommon - nullfrac;
            clamp_probability_in_place(selec);
            double otherdistinct = get_variable_numdistinct(vardata, &isdefault) - mcv.nnumbers;
            // With a remainder of 1 or less the division would leave the figure as it is or raise
            // it, so it is skipped.
            if (otherdistinct > 1)
                selec /= otherdistinct;
            // A value outside the list cannot be more frequent than the last entry, which is the
            // rarest of those listed.
            if (mcv.nnumbers > 0 && selec > mcv.numbers[mcv.nnumbers - 1])
                selec = mcv.numbers[mcv.nnumbers - 1];
        }
    } else
        selec = 1.0 / get_variable_numdistinct(vardata, &isdefault);
    return clamp_probability(selec);
}

// The estimate for equality with a value unknown until run time: the average over all values, that
// is, the non-null fraction divided by the distinct count. With 0.1 nulls and 9 distinct values
// that is 0.9 / 9 = 0.1.
double var_eq_non_const(ExaminedVariable *vardata)
{
    if (vardata->is_unique && vardata->rel != nullptr && vardata->rel->tuples >= 1.0)
        return 1.0 / vardata->rel->tuples;
    bool isdefault;
    double selec;
    if (vardata->stats_row != nullptr) {
        selec = 1.0 - stats_column(vardata->stats_row, Anum_qx_statistic_stanullfrac);
        double ndistinct = get_variable_numdistinct(vardata, &isdefault);
        if (ndistinct > 1)
            selec /= ndistinct;
        StatsSlot mcv;
        // No single value can be more frequent than the most common one, so the average is capped
        // by the first MCV frequency.
        if (mcv.read(vardata, STATISTIC_KIND_MCV, InvalidOid, false, true) && mcv.nnumbers > 0 &&
            selec > mcv.numbers[0])
            selec = mcv.numbers[0];
    } else
        selec = 1.0 / get_variable_numdistinct(vardata, &isdefault);
    return clamp_probability(selec);
}

namespace {

// The four arguments a restriction estimator receives through the function call interface, in
// their call order.
struct RestrictionArgs {
    PlannerInfo *root;
    Oid operator_;
    List *args;
    int varRelid;
};

RestrictionArgs restriction_args(FunctionCallFrame *fcinfo)
{
    return {(PlannerInfo *) QX_GETARG_POINTER(0), QX_GETARG_OID(1), (List *) QX_GETARG_POINTER(2),
            QX_GETARG_INT32(3)};
}

// Chooses between the estimate for a known constant and the one for an unknown value. When the
// clause does not have exactly one variable side, get_restriction_variable has already released
// everything, so the early return leaks nothing.
double eqsel_internal(const RestrictionArgs &a)
{
    ExaminedVariable vardata;
    Node *other;
    bool varonleft;
    if (!get_restriction_variable(a.root, a.args, a.varRelid, &vardata, &other, &varonleft))
        return SEL_DEFAULT_EQUAL;
    double selec;
    if (IsA(other, Const))
        selec = var_eq_const(&vardata, a.operator_, ((Const *) other)->constvalue, ((Const *) other)->constisnull,
                             varonleft);
    else
        selec = var_eq_non_const(&vardata);
    ReleaseVariableStats(vardata);
    return selec;
}

} // namespace

Datum eqsel(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(eqsel_internal(restriction_args(fcinfo)));
}

Datum neqsel(QX_FUNCTION_ARGS)
{
    RestrictionArgs a = restriction_args(fcinfo);
    // Inequality is 1 minus the estimate of its negator, obtained by calling eqsel with the same
    // arguments and the equality operator. An operator without a negator gives 1 minus the default
    // equality estimate.
    Oid eqop = get_negator(a.operator_);
    double result = SEL_DEFAULT_EQUAL;
    if (OidIsValid(eqop))
        result = DatumGetFloat8(DirectFunctionCall4Coll(eqsel, InvalidOid, PointerGetDatum(a.root), ObjectIdGetDatum(eqop),
                                                    PointerGetDatum(a.args), Int32GetDatum(a.varRelid)));
    QX_RETURN_FLOAT8(clamp_probability(1.0 - result));
}

// Sums the frequencies of the common values that satisfy the operator, and in *sumcommonp the
// frequencies of all of them. The caller needs the second sum to know what share of the rows the
// list does not describe. Without an MCV list both are 0. The operator may be of any boolean kind,
// including a pattern match.
double mcv_selectivity(ExaminedVariable *vardata, ResolvedFunction *opproc, Datum constval, bool varonleft,
                       double *sumcommonp)
{
    double mcv_selec = 0.0, sumcommon = 0.0;
    StatsSlot mcv;
    if (mcv.read(vardata, STATISTIC_KIND_MCV, InvalidOid, true, true)) {
        // The shorter of the two arrays sets the limit, so that no value is paired with a missing
        // number.
        int n = std::min(mcv.nvalues, mcv.nnumbers);
        for (int i = 0; i < n; i++) {
            if (varonleft ? call_bool(opproc, mcv.values[i], constval) : call_bool(opproc, constval, mcv.values[i]))
                mcv_selec += mcv.numbers[i];
            sumcommon += mcv.numbers[i];
        }
    }
    *sumcommonp = sumcommon;
    return mcv_selec;
}

// Estimates an arbitrary operator by the share of histogram entries that satisfy it, treating the
// histogram as a sample of the column. Returns -1 if there is no histogram or it has fewer than
// min_hist_size entries, but *hist_size tells the real size even then, so the caller can weigh the
// result.
double histogram_selectivity(ExaminedVariable *vardata, ResolvedFunction *opproc, Datum constval, bool varonleft,
                             int min_hist_size, int n_skip, int *hist_size)
{
    // Guarantees that entries remain after n_skip are dropped at each end, so the division below
    // is never by zero.
    Assert(min_hist_size > 2 * n_skip);
    StatsSlot hist;
    if (!hist.read(vardata, STATISTIC_KIND_HISTOGRAM, InvalidOid, true, false)) {
        *hist_size = 0;
        return -1;
    }
    *hist_size = hist.nvalues;
    if (hist.nvalues < min_hist_size)
        return -1;
    int nmatch = 0;
    // The outermost entries are the extremes of the sample and not typical of the column, so they
    // are left out. With 40 entries and n_skip 1, 38 are tested, and 19 matches give 0.5.
    for (int i = n_skip; i < hist.nvalues - n_skip; i++) {
        if (varonleft ? call_bool(opproc, hist.values[i], constval) : call_bool(opproc, constval, hist.values[i]))
            nmatch++;
    }
    return nmatch / (double) (hist.nvalues - 2 * n_skip);
}

// The share of the histogram's population below constval, or above it when isgt, found by binary
// search for the bin and interpolation inside it. The operator must have the variable on its left.
// Common values and nulls are not in the histogram, so the caller has to scale the result. Returns
// -1 without a usable histogram.
double ineq_histogram_selectivity(PlannerInfo *root, ExaminedVariable *vardata, ResolvedFunction *opproc, bool isgt,
                                  Datum constval, Oid consttype)
{
    StatsSlot hist;
    if (!hist.read(vardata, STATISTIC_KIND_HISTOGRAM, InvalidOid, true, false))
        return -1;
    int nvalues = hist.nvalues;
    // One entry bounds no bin, so at least two are needed.
    if (nvalues < 2)
        return -1;

    bool have_end = false;
    // With two entries both are ends, and both are refreshed from an index in one call before the
    // search.
    if (nvalues == 2)
        have_end = get_actual_variable_range(root, vardata, hist.op, &hist.values[0], &hist.values[1]);

    int lobound = 0, hibound = nvalues;
    // Finds the first entry that does not lie below the constant. With entries 0, 10, 20, 30, 40
    // and constant 25 the search ends at lobound 3, meaning the constant lies between entries 2
    // and 3.
    while (lobound < hibound) {
        int probe = (lobound + hibound) / 2;
        // When the search reaches an end entry, the stored value may be out of date, because rows
        // were added since the last ANALYZE. The actual end is read from an index and replaces the
        // entry before it is compared. This helps for columns that keep growing.
        if (probe == 0 && nvalues > 2)
            have_end = get_actual_variable_range(root, vardata, hist.op, &hist.values[0], nullptr);
        else if (probe == nvalues - 1 && nvalues > 2)
            have_end = get_actual_variable_range(root, vardata, hist.op, nullptr, &hist.values[probe]);
        bool ltcmp = call_bool(opproc, hist.values[probe], constval);
        // For a greater-than operator the raw result is true above the constant. Inverting it
        // gives "entry lies below" in both cases, so a single search serves both.
        if (isgt)
            ltcmp = !ltcmp;
        if (ltcmp)
            lobound = probe + 1;
        else
            hibound = probe;
    }

    double histfrac;
    if (lobound <= 0)
        histfrac = 0.0;
    else if (lobound >= nvalues)
        histfrac = 1.0;
    else {
        int i = lobound;
        double val, high, low, binfrac;
        // Both bin ends and the constant are mapped to numbers on one scale to find the position
        // inside the bin. If the types cannot be mapped, the middle of the bin is assumed.
        if (convert_to_scalar(constval, consttype, &val, hist.values[i - 1], hist.values[i], vardata->exposed_type,
                              &low, &high)) {
            // The mapping can be too coarse to separate the two ends, as with strings that differ
            // late. The middle is then the best guess, and dividing by zero is avoided.
            if (high <= low)
                binfrac = 0.5;
            else if (val <= low)
                binfrac = 0.0;
            else if (val >= high)
                binfrac = 1.0;
            else {
                binfrac = (val - low) / (high - low);
                // Infinite ends can make the quotient NaN, as with infinity divided by infinity.
                // The middle of the bin is used instead.
                if (std::isnan(binfrac) || binfrac < 0.0 || binfrac > 1.0)
                    binfrac = 0.5;
            }
        } else
            binfrac = 0.5;
        // Whole bins below plus the part of the current one, over the number of bins. For the
        // example with 25 between 20 and 30 this is (2 + 0.5) / 4 = 0.625, and the greater-than
        // case below gives 0.375.
        histfrac = ((double) (i - 1) + binfrac) / (double) (nvalues - 1);
    }

    double hist_selec = isgt ? 1.0 - histfrac : histfrac;
    // If the true end was read from an index, an estimate of exactly 0 or 1 can be believed.
    // Otherwise values beyond the histogram may exist, so the result is kept at least 0.0001 away
    // from both.
    if (have_end)
        clamp_probability_in_place(hist_selec);
    else {
        if (hist_selec < 0.0001)
            hist_selec = 0.0001;
        else if (hist_selec > 0.9999)
            hist_selec = 0.9999;
    }
    return hist_selec;
}

// Combines the two sources for an inequality with the variable on the left. Common values are
// tested one by one, and the histogram speaks for the rest. With 0.1 nulls, MCVs summing to 0.3 of
// which 0.2 satisfy the operator, and a histogram share of 0.5, the result is 0.6 * 0.5 + 0.2 =
// 0.5.
double scalarineqsel(PlannerInfo *root, Oid operator_, bool isgt, ExaminedVariable *vardata, Datum constval,
                     Oid consttype)
{
    // mergejoinscansel compares against exactly this value to recognize an estimate made without
    // statistics.
    if (vardata->stats_row == nullptr)
        return SEL_DEFAULT_INEQUALITY;
    ResolvedFunction opproc;
    fmgr_info(get_opcode(operator_), &opproc);
    double sumcommon;
    double mcv_selec = mcv_selectivity(vardata, &opproc, constval, true, &sumcommon);
    double hist_selec = ineq_histogram_selectivity(root, vardata, &opproc, isgt, constval, consttype);
    double selec = 1.0 - stats_column(vardata->stats_row, Anum_qx_statistic_stanullfrac) - sumcommon;
    // Without a histogram, half of the rows not covered by the MCV list are assumed to satisfy the
    // operator.
    selec *= hist_selec >= 0.0 ? hist_selec : 0.5;
    selec += mcv_selec;
    return clamp_probability(selec);
}

namespace {

// The common body of the less-than and greater-than estimators. It reduces the clause to the form
// "variable operator constant" that scalarineqsel needs, and falls back to the default if that is
// not possible.
double scalarineq_entry(FunctionCallFrame *fcinfo, bool isgt)
{
    RestrictionArgs a = restriction_args(fcinfo);
    ExaminedVariable vardata;
    Node *other;
    bool varonleft;
    if (!get_restriction_variable(a.root, a.args, a.varRelid, &vardata, &other, &varonleft))
        return SEL_DEFAULT_INEQUALITY;
    if (!IsA(other, Const)) {
        ReleaseVariableStats(vardata);
        return SEL_DEFAULT_INEQUALITY;
    }
    // A comparison with null is never true, so no row is selected.
    if (((Const *) other)->constisnull) {
        ReleaseVariableStats(vardata);
        return 0.0;
    }
    Oid op = a.operator_;
    // "5 < x" is turned into "x > 5": the operator is replaced by its commutator and the direction
    // flag is flipped with it. Without a commutator the clause cannot be expressed with the
    // variable on the left.
    if (!varonleft) {
        op = get_commutator(op);
        if (!OidIsValid(op)) {
            ReleaseVariableStats(vardata);
            return SEL_DEFAULT_INEQUALITY;
        }
        isgt = !isgt;
    }
    double selec =
        scalarineqsel(a.root, op, isgt, &vardata, ((Const *) other)->constvalue, ((Const *) other)->consttype);
    ReleaseVariableStats(vardata);
    return selec;
}

} // namespace

Datum scalarltsel(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(scalarineq_entry(fcinfo, false));
}

Datum scalargtsel(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(scalarineq_entry(fcinfo, true));
}

/* ---- scalar images of values for histogram interpolation ---- */

double convert_numeric_to_scalar(Datum value, Oid typid)
{
    // Maps the number-like types to double. The object identifier types are mapped by their
    // numeric identifier, which is how they sort. Large 8-byte integers may lose their low digits,
    // which does not matter for interpolation within a bin.
    switch (typid) {
    case BOOLOID: return (double) DatumGetBool(value);
    case INT2OID: return (double) DatumGetInt16(value);
    case INT4OID: return (double) DatumGetInt32(value);
    case INT8OID: return (double) DatumGetInt64(value);
    case FLOAT4OID: return (double) DatumGetFloat4(value);
    case FLOAT8OID: return DatumGetFloat8(value);
    // The conversion used here does not raise an error for a numeric beyond the range of double,
    // so planning cannot fail because of a large constant.
    case NUMERICOID: return numeric_to_double_no_overflow(DatumGetNumeric(value));
    case OIDOID:
    case REGPROCOID:
    case REGPROCEDUREOID:
    case REGOPEROID:
    case REGOPERATOROID:
    case REGCLASSOID:
    case REGTYPEOID:
    case REGCONFIGOID:
    case REGDICTIONARYOID: return (double) DatumGetObjectId(value);
    default: break;
    }
    elog(ERROR, "unsupported type: %u", typid);
    qx_unreachable();
}

// Turns a value of a string type into a palloc'd C string whose byte order agrees with the default
// collation. The caller frees it.
char *convert_string_datum(Datum value, Oid typid)
{
    char *val;
    switch (typid) {
    case CHAROID:
        val = (char *) palloc(2);
        val[0] = DatumGetChar(value);
        val[1] = '\0';
        break;
    case NAMEOID: val = pstrdup(NameStr(*DatumGetName(value))); break;
    case TEXTOID:
    case BPCHAROID:
    case VARCHAROID: val = text_to_cstring(DatumGetTextPP(value)); break;
    default: elog(ERROR, "unsupported type: %u", typid); qx_unreachable();
    }
    // Outside the C collation plain bytes do not sort like the strings. strxfrm gives a form whose
    // byte order is the collation order: the first call only measures the length, the second one
    // writes it. The result may be longer than the input and is not readable text.
    if (!lc_collate_is_c(DEFAULT_COLLATION_OID)) {
        size_t xfrmlen = strxfrm(nullptr, val, 0);
        char *xfrmstr = (char *) palloc(xfrmlen + 1);
        strxfrm(xfrmstr, val, xfrmlen + 1);
        pfree(val);
        val = xfrmstr;
    }
    return val;
}

namespace {

/* The bytes as a fraction in base (rangehi - rangelo + 1); bytes outside the range sit just past its ends. */
double scale_bytes(const unsigned char *value, int len, int rangelo, int rangehi)
{
    // Works like reading digits after a point. In the range a to z the base is 26, so "b" gives
    // 1/26 and "bc" gives 1/26 + 2/676. Earlier bytes outweigh later ones, and string order is
    // thereby kept approximately.
    double base = rangehi - rangelo + 1;
    double num = 0.0, denom = base;
    while (len-- > 0) {
        int ch = *value++;
        if (ch < rangelo)
            ch = rangelo - 1;
        else if (ch > rangehi)
            ch = rangehi + 1;
        num += ((double) (ch - rangelo)) / denom;
        denom *= base;
    }
    return num;
}

} // namespace

// An empty string is mapped to 0, the bottom of the scale. Only the first 20 bytes are used, since
// later ones add less than a double can still resolve.
double convert_one_string_to_scalar(const char *value, int rangelo, int rangehi)
{
    int slen = (int) strlen(value);
    if (slen <= 0)
        return 0.0;
    return scale_bytes((const unsigned char *) value, std::min(slen, 20), rangelo, rangehi);
}

// Maps a value and its two bounds to numbers on one scale. The byte range is derived from the two
// bounds alone, then widened to whole classes of characters, and the three strings are scaled
// after their common beginning is removed.
void convert_string_to_scalar(const char *value, double *scaledvalue, const char *lobound, double *scaledlobound,
                              const char *hibound, double *scaledhibound)
{
    int rangelo, rangehi;
    // Starting from the first byte of hibound gives both limits a defined value even if lobound is
    // empty. If both are empty the terminator 0 is used, and the narrow-range rule below replaces
    // it.
    rangelo = rangehi = (unsigned char) hibound[0];
    for (const char *sptr = lobound; *sptr; sptr++) {
        rangelo = std::min(rangelo, (int) (unsigned char) *sptr);
        rangehi = std::max(rangehi, (int) (unsigned char) *sptr);
    }
    for (const char *sptr = hibound; *sptr; sptr++) {
        rangelo = std::min(rangelo, (int) (unsigned char) *sptr);
        rangehi = std::max(rangehi, (int) (unsigned char) *sptr);
    }
    // If the bounds touch the upper-case letters, the whole alphabet is assumed to occur: bounds
    // that use just C to M become A to Z. Lower-case letters and digits are handled the same way,
    // each class adding to the range found so far.
    if (rangelo <= 'Z' && rangehi >= 'A') {
        rangelo = std::min(rangelo, (int) 'A');
        rangehi = std::max(rangehi, (int) 'Z');
    }
    if (rangelo <= 'z' && rangehi >= 'a') {
        rangelo = std::min(rangelo, (int) 'a');
        rangehi = std::max(rangehi, (int) 'z');
    }
    if (rangelo <= '9' && rangehi >= '0') {
        rangelo = std::min(rangelo, (int) '0');
        rangehi = std::max(rangehi, (int) '9');
    }
    // A range of fewer than ten byte values says little about the data, and a small base would
    // distort the scale. The range from space to 127 is used instead.
    if (rangehi - rangelo < 9) {
        rangelo = ' ';
        rangehi = 127;
    }
    while (*lobound != '\0' && *lobound == *hibound && *lobound == *value) {
        lobound++;
        hibound++;
        value++;
    }
    *scaledvalue = convert_one_string_to_scalar(value, rangelo, rangehi);
    *scaledlobound = convert_one_string_to_scalar(lobound, rangelo, rangehi);
    *scaledhibound = convert_one_string_to_scalar(hibound, rangelo, rangehi);
}

// The counterpart for raw bytes, with the length given explicitly because zero bytes may occur.
// Ten bytes at base 256 are already more than a double can resolve.
double convert_one_bytea_to_scalar(const unsigned char *value, int valuelen, int rangelo, int rangehi)
{
    if (valuelen <= 0)
        return 0.0;
    return scale_bytes(value, std::min(valuelen, 10), rangelo, rangehi);
}

namespace {

// Works like convert_string_to_scalar but with the fixed range 0 to 255, because raw bytes have no
// character classes from which a narrower range could be guessed.
void convert_bytea_to_scalar(Datum value, double *scaledvalue, Datum lobound, double *scaledlobound, Datum hibound,
                             double *scaledhibound)
{
    bytea *v = DatumGetByteaPP(value), *lo = DatumGetByteaPP(lobound), *hi = DatumGetByteaPP(hibound);
    int valuelen = (int) VARSIZE_ANY_EXHDR(v), loboundlen = (int) VARSIZE_ANY_EXHDR(lo),
        hiboundlen = (int) VARSIZE_ANY_EXHDR(hi);
    const unsigned char *valstr = (const unsigned char *) VARDATA_ANY(v);
    const unsigned char *lostr = (const unsigned char *) VARDATA_ANY(lo);
    const unsigned char *histr = (const unsigned char *) VARDATA_ANY(hi);
    // The common beginning is limited to the shortest of the three values, so that none is read
    // past its end.
    int minlen = std::min(valuelen, std::min(loboundlen, hiboundlen));
    int i = 0;
    while (i < minlen && lostr[i] == histr[i] && lostr[i] == valstr[i])
        i++;
    *scaledvalue = convert_one_bytea_to_scalar(valstr + i, valuelen - i, 0, 255);
    *scaledlobound = convert_one_bytea_to_scalar(lostr + i, loboundlen - i, 0, 255);
    *scaledhibound = convert_one_bytea_to_scalar(histr + i, hiboundlen - i, 0, 255);
}

} // namespace

// Maps the time types to microseconds. Values of different types within one call, such as a date
// constant against timestamp bounds, thus land on the same scale. An unknown type is an error,
// since convert_to_scalar dispatches here just for the types listed.
double convert_timevalue_to_scalar(Datum value, Oid typid)
{
    switch (typid) {
    case TIMESTAMPOID:
    case TIMESTAMPTZOID:
    case TIMEOID: return (double) DatumGetInt64(value);
    case ABSTIMEOID: return (double) DatumGetTimestamp(DirectFunctionCall1(abstime_timestamp, value));
    // An infinite date, or one beyond the range of timestamps, gives a double and not an error.
    case DATEOID: return date2timestamp_no_overflow(DatumGetDateADT(value));
    case INTERVALOID: {
        const IntervalValue *interval = DatumGetIntervalP(value);
        // A month is counted as 365.25 / 12 = 30.4375 days and a day as 24 hours, so intervals
        // given in different units can be compared.
        return interval->time + interval->day * 86400000000.0 + interval->month * (365.25 / 12.0 * 86400000000.0);
    }
    case RELTIMEOID: return DatumGetInt32(value) * 1000000.0;
    case TINTERVALOID: {
        const TimeIntervalData *tinterval = (const TimeIntervalData *) DatumGetPointer(value);
        // The length of the interval in microseconds. The subtraction is done unsigned, where a
        // wraparound is well defined, and then read as a signed number. An interval whose status
        // is 0 has no length and counts as 0.
        if (tinterval->status != 0)
            return (int32) ((uint32) tinterval->data[1] - (uint32) tinterval->data[0]) * 1000000.0;
        return 0;
    }
    case TIMETZOID: {
        const TimeTzADT *timetz = DatumGetTimeTzADTP(value);
        // The time zone offset, given in seconds, is added to the local time, so that equal
        // instants in different zones get nearly the same number.
        return (double) (timetz->time + timetz->zone * 1000000.0);
    }
    default: break;
    }
    elog(ERROR, "unsupported type: %u", typid);
    qx_unreachable();
}

// Puts a constant and the two ends of a histogram bin on one numeric scale. The type of the
// constant selects the method, while the bounds are converted by their own type, so the two may
// differ within a family. Returns false for a type without a scale; the caller then assumes the
// middle of the bin.
bool convert_to_scalar(Datum value, Oid valuetypid, double *scaledvalue, Datum lobound, Datum hibound,
                       Oid boundstypid, double *scaledlobound, double *scaledhibound)
{
    switch (valuetypid) {
    case BOOLOID:
    case INT2OID:
    case INT4OID:
    case INT8OID:
    case FLOAT4OID:
    case FLOAT8OID:
    case NUMERICOID:
    case OIDOID:
    case REGPROCOID:
    case REGPROCEDUREOID:
    case REGOPEROID:
    case REGOPERATOROID:
    case REGCLASSOID:
    case REGTYPEOID:
    case REGCONFIGOID:
    case REGDICTIONARYOID:
        *scaledvalue = convert_numeric_to_scalar(value, valuetypid);
        *scaledlobound = convert_numeric_to_scalar(lobound, boundstypid);
        *scaledhibound = convert_numeric_to_scalar(hibound, boundstypid);
        return true;
    case CHAROID:
    case BPCHAROID:
    case VARCHAROID:
    case TEXTOID:
    case NAMEOID: {
        char *valstr = convert_string_datum(value, valuetypid);
        char *lostr = convert_string_datum(lobound, boundstypid);
        char *histr = convert_string_datum(hibound, boundstypid);
        convert_string_to_scalar(valstr, scaledvalue, lostr, scaledlobound, histr, scaledhibound);
        pfree(valstr);
        pfree(lostr);
        pfree(histr);
        return true;
    }
    case BYTEAOID:
        convert_bytea_to_scalar(value, scaledvalue, lobound, scaledlobound, hibound, scaledhibound);
        return true;
    case TIMESTAMPOID:
    case TIMESTAMPTZOID:
    case ABSTIMEOID:
    case DATEOID:
    case INTERVALOID:
    case RELTIMEOID:
    case TINTERVALOID:
    case TIMEOID:
    case TIMETZOID:
        *scaledvalue = convert_timevalue_to_scalar(value, valuetypid);
        *scaledlobound = convert_timevalue_to_scalar(lobound, boundstypid);
        *scaledhibound = convert_timevalue_to_scalar(hibound, boundstypid);
        return true;
    case INETOID:
    case CIDROID:
    case MACADDROID:
        *scaledvalue = convert_network_to_scalar(value, valuetypid);
        *scaledlobound = convert_network_to_scalar(lobound, boundstypid);
        *scaledhibound = convert_network_to_scalar(hibound, boundstypid);
        return true;
    default: break;
    }
    *scaledvalue = *scaledlobound = *scaledhibound = 0;
    // The outputs are set to 0 before this, so they are defined even if a caller ignores the
    // result.
    return false;
}

/* ---- boolean and null tests ---- */

double booltestsel(PlannerInfo *root, int testtype, Node *arg, int varRelid, JoinKind jointype,
                   SpecialJoinInfo *sjinfo)
{
    // Estimates the six tests IS [NOT] TRUE, FALSE and UNKNOWN. Three levels of knowledge are used
    // in turn: the MCV list, the null fraction alone, and without statistics the estimate of the
    // argument as a clause of its own.
    ExaminedVariable vardata;
    examine_variable(root, arg, varRelid, &vardata);
    double selec;
    if (vardata.stats_row != nullptr) {
        double freq_null = stats_column(vardata.stats_row, Anum_qx_statistic_stanullfrac);
        StatsSlot mcv;
        if (mcv.read(&vardata, STATISTIC_KIND_MCV, InvalidOid, true, true) && mcv.nnumbers > 0 && mcv.nvalues > 0) {
            double freq_true;
            // One list entry is enough, because a boolean has just two non-null values. If the
            // first entry is false with 0.7 and nulls are 0.1, then true is 1 - 0.7 - 0.1 = 0.2.
            if (DatumGetBool(mcv.values[0]))
                freq_true = mcv.numbers[0];
            else
                freq_true = 1.0 - mcv.numbers[0] - freq_null;
            double freq_false = 1.0 - freq_true - freq_null;
            switch (testtype) {
            case BOOLTEST_IS_UNKNOWN: selec = freq_null; break;
            case BOOLTEST_IS_NOT_UNKNOWN: selec = 1.0 - freq_null; break;
            case BOOLTEST_IS_TRUE: selec = freq_true; break;
            // The negated tests are also true for nulls, so they are the full complement. With
            // true at 0.2, IS NOT TRUE gives 0.8, which is the 0.7 false rows plus the 0.1 nulls.
            case BOOLTEST_IS_NOT_TRUE: selec = 1.0 - freq_true; break;
            case BOOLTEST_IS_FALSE: selec = freq_false; break;
            case BOOLTEST_IS_NOT_FALSE: selec = 1.0 - freq_false; break;
            default: elog(ERROR, "unrecognized booltesttype: %d", testtype); qx_unreachable();
            }
        } else {
            switch (testtype) {
            case BOOLTEST_IS_UNKNOWN: selec = freq_null; break;
            case BOOLTEST_IS_NOT_UNKNOWN: selec = 1.0 - freq_null; break;
            case BOOLTEST_IS_TRUE:
            case BOOLTEST_IS_NOT_TRUE:
            case BOOLTEST_IS_FALSE:
            case BOOLTEST_IS_NOT_FALSE: selec = (1.0 - freq_null) / 2.0; break;
            default: elog(ERROR, "unrecognized booltesttype: %d", testtype); qx_unreachable();
            }
        }
    } else {
        switch (testtype) {
        case BOOLTEST_IS_UNKNOWN: selec = SEL_DEFAULT_NULL_TEST; break;
        case BOOLTEST_IS_NOT_UNKNOWN: selec = SEL_DEFAULT_NOT_NULL_TEST; break;
        case BOOLTEST_IS_TRUE:
        // Without statistics the argument may still be a clause that can be estimated, such as a
        // comparison. The possibility of nulls is ignored here, which is why IS TRUE and IS NOT
        // FALSE share a result.
        case BOOLTEST_IS_NOT_FALSE: selec = clause_selectivity(root, arg, varRelid, jointype, sjinfo); break;
        case BOOLTEST_IS_FALSE:
        case BOOLTEST_IS_NOT_TRUE: selec = 1.0 - clause_selectivity(root, arg, varRelid, jointype, sjinfo); break;
        default: elog(ERROR, "unrecognized booltesttype: %d", testtype); qx_unreachable();
        }
    }
    ReleaseVariableStats(vardata);
    return clamp_probability(selec);
}

// IS NULL is read directly from the null fraction, and IS NOT NULL is its complement. Without
// statistics two separate defaults apply. The join type and descriptor are part of the signature
// but have no influence.
double nulltestsel(PlannerInfo *root, int nulltesttype, Node *arg, int varRelid, JoinKind, SpecialJoinInfo *)
{
    ExaminedVariable vardata;
    examine_variable(root, arg, varRelid, &vardata);
    double selec;
    if (vardata.stats_row != nullptr) {
        double freq_null = stats_column(vardata.stats_row, Anum_qx_statistic_stanullfrac);
        switch (nulltesttype) {
        case NULLTEST_IS_NULL: selec = freq_null; break;
        case NULLTEST_IS_NOT_NULL: selec = 1.0 - freq_null; break;
        default:
            ReleaseVariableStats(vardata);
            elog(ERROR, "unrecognized nulltesttype: %d", nulltesttype);
            qx_unreachable();
        }
    } else {
        switch (nulltesttype) {
        case NULLTEST_IS_NULL: selec = SEL_DEFAULT_NULL_TEST; break;
        case NULLTEST_IS_NOT_NULL: selec = SEL_DEFAULT_NOT_NULL_TEST; break;
        default: elog(ERROR, "unrecognized nulltesttype: %d", nulltesttype); qx_unreachable();
        }
    }
    ReleaseVariableStats(vardata);
    return clamp_probability(selec);
}

// Estimates "x op ANY (array)" and "x op ALL (array)" by calling the operator's own estimator for
// each element and combining the results as probabilities. Works both for restrictions and for
// join clauses, which differ in the estimator called and its arguments.
double scalararraysel(PlannerInfo *root, ScalarArrayOpExpr *clause, bool is_join_clause, int varRelid,
                      JoinKind jointype, SpecialJoinInfo *sjinfo)
{
    Oid operatorid = clause->opno;
    bool useOr = clause->useOr;
    Node *leftop = (Node *) linitial(clause->args);
    Node *rightop = (Node *) lsecond(clause->args);

    // If the right side has no element type it is not an array, and nothing but a neutral guess is
    // possible.
    Oid nominal_element_type = get_base_element_type(exprType(rightop));
    if (!OidIsValid(nominal_element_type))
        return 0.5;
    Oid nominal_element_collation = exprCollation(rightop);
    rightop = strip_array_coercion(rightop);

    bool isEquality = false, isInequality = false;
    // The default equality operator of the element type tells whether the clause means "contained
    // in" or "not contained in". An operator whose negator is that equality counts as inequality.
    TypeCacheItem *typentry = lookup_type_cache(nominal_element_type, TYPECACHE_EQ_OPR);
    if (OidIsValid(typentry->eq_opr)) {
        if (operatorid == typentry->eq_opr)
            isEquality = true;
        else if (get_negator(operatorid) == typentry->eq_opr)
            isInequality = true;
    }
    // For equality and its negation the containment estimator gets the first try. A negative
    // result means that it cannot help, and the element-wise method below is used.
    if ((isEquality || isInequality) && !is_join_clause) {
        double s = scalararraysel_containment(root, leftop, rightop, nominal_element_type, isEquality, useOr,
                                              varRelid);
        if (s >= 0.0)
            return s;
    }

    // Join clauses and restrictions have separate estimators in the catalog. An operator without
    // one leaves only the neutral guess of 0.5.
    Oid oprsel = is_join_clause ? get_oprjoin(operatorid) : get_oprrest(operatorid);
    if (!OidIsValid(oprsel))
        return 0.5;
    ResolvedFunction oprselproc;
    fmgr_info(oprsel, &oprselproc);
    /* Equal (or unequal) elements are taken as distinct: their events are disjoint. */
    if (oprsel == 101 || oprsel == 105)
        isEquality = true;
    else if (oprsel == 102 || oprsel == 106)
        isInequality = true;

    // Builds the clause "left operand op element" and passes it to the estimator. The join form
    // takes the join type and descriptor, and the restriction form takes varRelid, so the argument
    // lists must not be mixed up.
    auto element_selectivity = [&](Node *elem) {
        List *args = list_make2(leftop, elem);
        Datum result;
        if (is_join_clause)
            result = FunctionCall5Coll(&oprselproc, clause->inputcollid, PointerGetDatum(root),
                                       ObjectIdGetDatum(operatorid), PointerGetDatum(args),
                                       Int16GetDatum((int16) jointype), PointerGetDatum(sjinfo));
        else
            result = FunctionCall4Coll(&oprselproc, clause->inputcollid, PointerGetDatum(root),
                                       ObjectIdGetDatum(operatorid), PointerGetDatum(args), Int32GetDatum(varRelid));
        return DatumGetFloat8(result);
    };

    // The starting values are the neutral elements: 0 for OR and 1 for AND. An empty array
    // therefore gives 0 for ANY and 1 for ALL, which is also what the clause evaluates to.
    double s1 = useOr ? 0.0 : 1.0;
    double s1disjoint = s1;
    auto combine = [&](double s2) {
        if (useOr) {
            // Two totals are kept. s1 treats the elements as independent events, while s1disjoint
            // treats them as mutually exclusive. Three elements of 0.1 each under ANY give 0.271
            // and 0.3.
            s1 = s1 + s2 - s1 * s2;
            if (isEquality)
                s1disjoint += s2;
        } else {
            s1 = s1 * s2;
            // Under ALL with inequality the excluded shares add up. Three elements of 0.9 each
            // give 1 - 3 * 0.1 = 0.7, against 0.729 for independent events.
            if (isInequality)
                s1disjoint += s2 - 1.0;
        }
    };

    if (rightop != nullptr && IsA(rightop, Const)) {
        auto *arrayconst = (Const *) rightop;
        // Comparing with a null array yields null, so no row qualifies.
        if (arrayconst->constisnull)
            return 0.0;
        ArrayValue *arrayval = DatumGetArrayTypeP(arrayconst->constvalue);
        int16 elmlen;
        bool elmbyval;
        char elmalign;
        // The length, alignment and passing mode belong to the array's stored element type, which
        // is what deconstruct_array has to walk through.
        get_typlenbyvalalign(ARR_ELEMTYPE(arrayval), &elmlen, &elmbyval, &elmalign);
        Datum *elem_values;
        bool *elem_nulls;
        int num_elems;
        deconstruct_array(arrayval, ARR_ELEMTYPE(arrayval), elmlen, elmbyval, elmalign, &elem_values, &elem_nulls,
                          &num_elems);
        for (int i = 0; i < num_elems; i++) {
            // The constant gets the nominal element type, the one the operator expects. It can
            // differ from the stored type after a binary-compatible coercion was stripped above.
            // Null elements are passed on as null constants for the estimator to judge.
            Const *elem = makeConst(nominal_element_type, -1, nominal_element_collation, elmlen, elem_values[i],
                                    elem_nulls[i], elmbyval);
            combine(element_selectivity((Node *) elem));
        }
    } else if (rightop != nullptr && IsA(rightop, ArrayExpr) && !((ArrayExpr *) rightop)->multidims) {
        const ListItem *l;
        // The elements of an ARRAY[...] expression need not be constants. The estimator sees each
        // as an expression and can still use those that are.
        foreach (l, ((ArrayExpr *) rightop)->elements)
            combine(element_selectivity((Node *) lfirst(l)));
    } else {
        /* Elements unknown until run time: one placeholder estimate for a guess of ten elements. */
        CaseTestExpr *dummyexpr = makeNode(CaseTestExpr);
        dummyexpr->typeId = nominal_element_type;
        dummyexpr->typeMod = -1;
        dummyexpr->collation = clause->inputcollid;
        // The placeholder node is neither a variable nor a constant, so the estimator gives its
        // figure for an unknown value. One call suffices as all ten guessed elements look the
        // same. The elements may well repeat, hence no disjoint total is kept.
        double s2 = element_selectivity((Node *) dummyexpr);
        for (int i = 0; i < 10; i++) {
            if (useOr)
                s1 = s1 + s2 - s1 * s2;
            else
                s1 = s1 * s2;
        }
        return clamp_probability(s1);
    }

    // The disjoint total is the better one for a list of different values, but just while it is a
    // valid probability. Twenty elements of 0.1 add up to 2, and then the independent estimate is
    // kept.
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
    // Counts as a join clause only if no single relation was asked for, a join descriptor exists
    // and the first pair of columns refers to more than one relation. Otherwise it is estimated as
    // a restriction.
    bool is_join_clause = varRelid == 0 && sjinfo != nullptr && NumRelids((Node *) opargs) > 1;
    if (is_join_clause)
        return join_selectivity(root, opno, opargs, inputcollid, jointype, sjinfo);
    return restriction_selectivity(root, opno, opargs, inputcollid, varRelid);
}

/* ---- pattern prefixes and the next greater string ---- */

Datum string_to_datum(const char *str, Oid datatype)
{
    // Builds a value of the datatype from a C string. name and bytea go through their input
    // functions, so for bytea the string is parsed as input syntax and must not be raw bytes;
    // string_to_bytea_const exists for those. Other types get the text representation.
    Assert(str != nullptr);
    if (datatype == NAMEOID)
        return DirectFunctionCall1(namein, CStringGetDatum(str));
    if (datatype == BYTEAOID)
        return DirectFunctionCall1(byteain, CStringGetDatum(str));
    return PointerGetDatum(cstring_to_text(str));
}

// Wraps the string in a constant with the length and collation that belong to its type. Only the
// text types carry a collation, and name has its fixed length. Any other type is an error, even
// though string_to_datum would have produced a value for it.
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

double like_selectivity(const char *patt, int pattlen)
{
    // Multiplies one factor per pattern element over the part that follows the fixed prefix. For
    // "%ab%" the leading wildcard is skipped, "a" and "b" give 0.2 * 0.2 = 0.04, and the closing
    // "%" raises it to 0.2.
    double sel = 1.0;
    int pos = 0;
    /* Leading wildcards add nothing: the prefix estimate already covers them. */
    while (pos < pattlen && (patt[pos] == '%' || patt[pos] == '_'))
        pos++;
    for (; pos < pattlen; pos++) {
        if (patt[pos] == '%')
            sel *= PATTERN_FULL_WILDCARD_SEL;
        else if (patt[pos] == '_')
            sel *= PATTERN_ANY_CHAR_SEL;
        else if (patt[pos] == '\\') {
            // A backslash makes the next character literal, so "\%" counts as one ordinary
            // character. If the pattern ends with the backslash, there is nothing left to count.
            pos++;
            if (pos >= pattlen)
                break;
            sel *= PATTERN_FIXED_CHAR_SEL;
        } else
            sel *= PATTERN_FIXED_CHAR_SEL;
    }
    return sel > 1.0 ? 1.0 : sel;
}

namespace {

/* A bytea constant of exactly these bytes. */
Const *string_to_bytea_const(const char *str, size_t str_len)
{
    // Unlike string_to_const this takes the length explicitly and parses nothing, so zero bytes
    // and backslashes are kept as they are.
    bytea *bstr = (bytea *) palloc(VARHDRSZ + str_len);
    memcpy(VARDATA(bstr), str, str_len);
    SET_VARSIZE(bstr, VARHDRSZ + str_len);
    return makeConst(BYTEAOID, -1, InvalidOid, -1, PointerGetDatum(bstr), false, false);
}

/* Whether a pattern byte may match more than one case (ILIKE stops its prefix there). */
bool pattern_char_isalpha(char c, bool is_multibyte, bool locale_is_c)
{
    // In the C locale only the ASCII letters have two cases.
    if (locale_is_c)
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // A byte with the high bit set may be part of a letter that has two cases. It cannot be judged
    // alone, so it is taken as a letter, which ends the prefix early but never wrongly.
    if (is_multibyte && IS_HIGHBIT_SET(c))
        return true;
    return isalpha((unsigned char) c) != 0;
}

// Splits a LIKE pattern into its literal beginning and the rest. "abc%d" gives the prefix "abc",
// the status Partial and the selectivity of "%d"; a pattern without wildcards gives Exact. The
// prefix constant is created even when it is empty, so the caller has to go by the status and free
// the constant.
PrefixMatch like_fixed_prefix(Const *patt_const, bool case_insensitive, Oid collation, Const **prefix_const,
                              double *rest_selec)
{
    Oid type_oid = patt_const->consttype;
    // The locale and encoding facts matter only for case-insensitive matching, where they decide
    // which bytes may stand for more than one character.
    bool is_multibyte = qx_database_encoding_max_length() > 1;
    bool locale_is_c = false;

    if (case_insensitive) {
        if (type_oid == BYTEAOID)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("case insensitive matching not supported on type bytea")));
        if (lc_ctype_is_c(collation))
            locale_is_c = true;
        else if (collation != DEFAULT_COLLATION_OID) {
            if (!OidIsValid(collation))
                ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_COLLATION),
                                errmsg("could not determine which collation to use for ILIKE"),
                                errhint("Use the COLLATE clause to set the collation explicitly.")));
            /* Fails for a collation the platform cannot provide. */
            (void) qx_newlocale_from_collation(collation);
        }
    }

    const char *patt;
    int pattlen;
    if (type_oid != BYTEAOID) {
        patt = text_to_cstring(DatumGetTextPP(patt_const->constvalue));
        pattlen = (int) strlen(patt);
    } else {
        bytea *bstr = DatumGetByteaPP(patt_const->constvalue);
        pattlen = (int) VARSIZE_ANY_EXHDR(bstr);
        // The bytes are copied and terminated, so the loop can treat both kinds of pattern alike.
        // The length comes from the header, since a bytea pattern may contain zero bytes.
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
        // The escaped character goes into the prefix without its backslash: "a\%b" yields the
        // prefix "a%b". After a backslash at the very end, pos equals pattlen and the pattern
        // still counts as exact.
        if (patt[pos] == '\\') {
            pos++;
            if (pos >= pattlen)
                break;
        }
        // For ILIKE a letter ends the prefix, because "Ab" and "aB" do not share a single range of
        // an ordered index. Digits and punctuation may go on: "12ab" has the prefix "12".
        if (case_insensitive && pattern_char_isalpha(patt[pos], is_multibyte, locale_is_c))
            break;
        match[match_pos++] = patt[pos];
    }
    match[match_pos] = '\0';

    // A text prefix contains no zero byte and can be passed as a C string. A bytea prefix may
    // contain one and needs its length.
    if (type_oid != BYTEAOID)
        *prefix_const = string_to_const(match, type_oid);
    else
        *prefix_const = string_to_bytea_const(match, match_pos);

    // The scan stopped at pos, so the rest begins with the wildcard or the letter that ended the
    // prefix.
    if (rest_selec != nullptr)
        *rest_selec = like_selectivity(&patt[pos], pattlen - pos);

    // Reaching the end of the pattern means that it held no wildcard. This also covers the empty
    // pattern, which matches just the empty string and is therefore exact and not None.
    if (pos == pattlen)
        return PrefixMatch::Exact;
    if (match_pos > 0)
        return PrefixMatch::Partial;
    return PrefixMatch::None;
}

// The counterpart for regular expressions. The regexp code extracts the prefix, and the remaining
// selectivity is estimated from the whole pattern text with the prefix's share divided out again.
// Without a prefix *prefix_const is null, unlike in like_fixed_prefix, which returns an empty
// constant.
PrefixMatch regex_fixed_prefix(Const *patt_const, bool case_insensitive, Oid collation, Const **prefix_const,
                               double *rest_selec)
{
    if (patt_const->consttype == BYTEAOID)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("regular-expression matching not supported on type bytea")));
    bool exact;
    char *prefix = regexp_fixed_prefix(DatumGetTextPP(patt_const->constvalue), case_insensitive, collation, &exact);
    if (prefix == nullptr) {
        *prefix_const = nullptr;
        if (rest_selec != nullptr) {
            char *patt = text_to_cstring(DatumGetTextPP(patt_const->constvalue));
            *rest_selec = regex_selectivity(patt, (int) strlen(patt), case_insensitive, 0);
            pfree(patt);
        }
        return PrefixMatch::None;
    }
    *prefix_const = string_to_const(prefix, patt_const->consttype);
    if (rest_selec != nullptr) {
        // An exact pattern is fully described by its prefix, so nothing remains to narrow the
        // result.
        if (exact)
            *rest_selec = 1.0;
        else {
            char *patt = text_to_cstring(DatumGetTextPP(patt_const->constvalue));
            *rest_selec = regex_selectivity(patt, (int) strlen(patt), case_insensitive, (int) strlen(prefix));
            pfree(patt);
        }
    }
    pfree(prefix);
    return exact ? PrefixMatch::Exact : PrefixMatch::Partial;
}

/* The byte incrementer of bytea: a byte below 255 is increased. */
bool byte_increment(unsigned char *ptr, int32 len)
{
    // A byte of 255 cannot be raised, and the caller then drops it and tries the one before. The
    // length is unused; it is there so that the signature matches the character incrementers of
    // the encodings.
    if (*ptr >= 255)
        return false;
    (*ptr)++;
    (void) len;
    return true;
}

/* The suffix character make_greater_string appends for a collation, chosen once per collation. */
char suffix_char = 0;
// The cached character is valid for this collation only. Both variables are kept for the whole
// session and are replaced when another collation is asked for.
Oid suffix_collation = 0;

} // namespace

// Dispatches on the kind of pattern; the flag passed on tells whether case is ignored. *rest_selec
// describes the part of the pattern that the prefix does not cover, so a caller can multiply it
// with an estimate for the prefix range.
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

// Looks for a string greater than every string that begins with str_const, so that "prefix <= x <
// result" covers them all. The last character is raised until the comparison confirms a greater
// string; if it cannot be raised further it is dropped and the one before is tried. "abc" leads to
// "abd" in plain byte order. Returns null if no such string exists, for example for an empty
// prefix.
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
        // In byte order any string beginning with the prefix is below the incremented one as soon
        // as the prefix itself is, so the prefix alone can serve for comparison.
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
            // The string to be beaten is the prefix followed by the suffix character, so that a
            // result is accepted only if it also sorts after longer strings with this beginning.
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

    // The working string loses a character with each round in which no candidate was accepted, so
    // the loop ends at the latest with an empty string.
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
                // string_to_const reads up to the terminator, so the string is closed at len for
                // the call and the byte is put back afterwards.
                char saved = workstr[len];
                workstr[len] = '\0';
                workstr_const = string_to_const(workstr, datatype);
                workstr[len] = saved;
            }
            // Incrementing the bytes does not guarantee a greater string in every collation, so
            // each candidate is checked with the caller's less-than function. The constant
            // returned belongs to the caller.
            if (DatumGetBool(FunctionCall2Coll(ltproc, collation, cmpstr, workstr_const->constvalue))) {
                pfree(workstr);
                if (cmptxt != nullptr)
                    pfree(cmptxt);
                return workstr_const;
            }
            // A rejected candidate is freed at once, because many may be tried before one is
            // accepted.
            pfree(DatumGetPointer(workstr_const->constvalue));
            pfree(workstr_const);
        }
        /* No greater character at this position: drop it and increment the one before. */
        len -= charlen;
        // Keeps the working string terminated at its new length, since the next round takes its
        // last character from there.
        workstr[len] = '\0';
    }

    pfree(workstr);
    if (cmptxt != nullptr)
        pfree(cmptxt);
    return nullptr;
}


/* ---- pattern estimators ---- */

namespace {

// The btree operator families in which patternsel looks up the comparison operators for the type
// of the column.
constexpr Oid TEXT_BTREE_FAM_OID = 1994;
constexpr Oid BPCHAR_BTREE_FAM_OID = 426;
constexpr Oid NAME_BTREE_FAM_OID = 1986;
constexpr Oid BYTEA_BTREE_FAM_OID = 428;

// Walks a regular expression and multiplies a factor for each element at the outermost level. A
// parenthesized group is handed to a recursive call once it closes, which is why the factors apply
// only while paren_depth is 0.
double regex_selectivity_sub(const char *patt, int pattlen, bool case_insensitive)
{
    double sel = 1.0;
    int paren_depth = 0;
    int paren_pos = 0;
    for (int pos = 0; pos < pattlen; pos++) {
        if (patt[pos] == '(') {
            // Only the start of the outermost group is remembered. Inner groups are found again by
            // the recursive call on its contents.
            if (paren_depth == 0)
                paren_pos = pos;
            paren_depth++;
        } else if (patt[pos] == ')' && paren_depth > 0) {
            paren_depth--;
            if (paren_depth == 0)
                sel *= regex_selectivity_sub(patt + (paren_pos + 1), pos - (paren_pos + 1), case_insensitive);
        } else if (patt[pos] == '|' && paren_depth == 0) {
            // The branches of an alternation add up instead of multiplying. The recursive call
            // takes the whole rest, including further branches, so the loop ends here. For "a|b"
            // the result is 0.2 + 0.2 = 0.4.
            sel += regex_selectivity_sub(patt + (pos + 1), pattlen - (pos + 1), case_insensitive);
            break;
        } else if (patt[pos] == '[') {
            bool negclass = false;
            if (++pos < pattlen && patt[pos] == '^') {
                negclass = true;
                pos++;
            }
            // A closing bracket directly after "[" or "[^" is a member of the class and does not
            // end it, so it is stepped over before the end is searched for.
            if (pos < pattlen && patt[pos] == ']')
                pos++;
            while (pos < pattlen && patt[pos] != ']')
                pos++;
            if (paren_depth == 0)
                sel *= negclass ? (1.0 - PATTERN_CHAR_CLASS_SEL) : PATTERN_CHAR_CLASS_SEL;
        } else if (patt[pos] == '.') {
            if (paren_depth == 0)
                sel *= PATTERN_ANY_CHAR_SEL;
        } else if (patt[pos] == '*' || patt[pos] == '?' || patt[pos] == '+') {
            if (paren_depth == 0)
                sel *= PATTERN_PARTIAL_WILDCARD_SEL;
        } else if (patt[pos] == '{') {
            // A bound such as {2,5} is skipped as a whole and counted like one repetition sign,
            // whatever its numbers are.
            while (pos < pattlen && patt[pos] != '}')
                pos++;
            if (paren_depth == 0)
                sel *= PATTERN_PARTIAL_WILDCARD_SEL;
        } else if (patt[pos] == '\\') {
            // The escaped character is taken as one literal character, whatever it means in the
            // pattern.
            pos++;
            if (pos >= pattlen)
                break;
            if (paren_depth == 0)
                sel *= PATTERN_FIXED_CHAR_SEL;
        } else {
            if (paren_depth == 0)
                sel *= PATTERN_FIXED_CHAR_SEL;
        }
    }
    return sel > 1.0 ? 1.0 : sel;
}

} // namespace

// Estimates what a regular expression selects beyond its fixed prefix. For "^abc" with a prefix of
// 3 the walk gives 0.2 to the fourth power, 0.0016; the open end raises it to 0.008, and dividing
// by 0.2 to the third power gives 1.0, so nothing is added to the prefix estimate.
double regex_selectivity(const char *patt, int pattlen, bool case_insensitive, int fixed_prefix_len)
{
    double sel;
    // A final "$" that is not escaped anchors the pattern, so it is left out of the walk. Without
    // it any text may follow, which is treated like a full wildcard at the end.
    if (pattlen > 0 && patt[pattlen - 1] == '$' && (pattlen == 1 || patt[pattlen - 2] != '\\'))
        sel = regex_selectivity_sub(patt, pattlen - 1, case_insensitive);
    else
        sel = regex_selectivity_sub(patt, pattlen, case_insensitive) * PATTERN_FULL_WILDCARD_SEL;
    // The prefix characters were counted in the walk and are also covered by prefix_selectivity.
    // Dividing by their factors keeps them from counting twice.
    if (fixed_prefix_len > 0)
        sel /= pow(PATTERN_FIXED_CHAR_SEL, fixed_prefix_len);
    return clamp_probability(sel);
}

// Estimates the share of the histogram population that begins with the prefix, as the range from
// the prefix up to the next greater string. Nulls and common values are not part of the figure;
// patternsel accounts for them.
double prefix_selectivity(PlannerInfo *root, ExaminedVariable *vardata, Oid vartype, Oid opfamily, Const *prefixcon)
{
    Oid cmpopr = get_opfamily_member(opfamily, vartype, vartype, BTGreaterEqualStrategyNumber);
    if (!OidIsValid(cmpopr))
        elog(ERROR, "no >= operator for opfamily %u", opfamily);
    ResolvedFunction opproc;
    fmgr_info(get_opcode(cmpopr), &opproc);
    double prefixsel =
        ineq_histogram_selectivity(root, vardata, &opproc, true, prefixcon->constvalue, prefixcon->consttype);
    // A negative value means that there is no usable histogram, and then the range cannot be
    // estimated at all.
    if (prefixsel < 0.0)
        return SEL_DEFAULT_PATTERN;

    cmpopr = get_opfamily_member(opfamily, vartype, vartype, BTLessStrategyNumber);
    if (!OidIsValid(cmpopr))
        elog(ERROR, "no < operator for opfamily %u", opfamily);
    fmgr_info(get_opcode(cmpopr), &opproc);
    Const *greaterstrcon = make_greater_string(prefixcon, &opproc, DEFAULT_COLLATION_OID);
    if (greaterstrcon != nullptr) {
        double topsel = ineq_histogram_selectivity(root, vardata, &opproc, false, greaterstrcon->constvalue,
                                                   greaterstrcon->consttype);
        // The two shares overlap in the wanted range, and together they cover everything once
        // more. If 0.6 of the values are at or above the prefix and 0.45 are below the greater
        // string, the range holds 0.6 + 0.45 - 1 = 0.05. Without a greater string the range stays
        // open at the top.
        prefixsel = topsel + prefixsel - 1.0;
    }

    cmpopr = get_opfamily_member(opfamily, vartype, vartype, BTEqualStrategyNumber);
    if (!OidIsValid(cmpopr))
        elog(ERROR, "no = operator for opfamily %u", opfamily);
    // A narrow range can come out near zero or even negative through interpolation. At least the
    // strings equal to the prefix are in it, so the equality estimate serves as the lower limit.
    double eq_sel = var_eq_const(vardata, cmpopr, prefixcon->constvalue, false, true);
    return std::max(prefixsel, eq_sel);
}

namespace {

// The common body of the eight pattern restriction estimators. An exact pattern is estimated as
// equality. Otherwise the pattern operator is run on the histogram, mixed with a heuristic from
// the prefix and the rest of the pattern if the histogram is small, and then combined with the MCV
// list.
double patternsel(FunctionCallFrame *fcinfo, PatternKind ptype, bool negate)
{
    RestrictionArgs a = restriction_args(fcinfo);
    Oid collation = QX_GET_COLLATION();
    Oid operator_ = a.operator_;
    double result;
    if (negate) {
        // For a negated operator the whole estimate is made with the positive one, and the result
        // is inverted at the end. The early returns before that use the already inverted default.
        operator_ = get_negator(operator_);
        if (!OidIsValid(operator_))
            elog(ERROR, "patternsel called for operator without a negator");
        result = 1.0 - SEL_DEFAULT_PATTERN;
    } else
        result = SEL_DEFAULT_PATTERN;

    ExaminedVariable vardata;
    Node *other;
    bool varonleft;
    if (!get_restriction_variable(a.root, a.args, a.varRelid, &vardata, &other, &varonleft))
        return result;
    // A pattern operator cannot be turned round, so the variable has to be on the left, and the
    // pattern must be known now.
    if (!varonleft || !IsA(other, Const)) {
        ReleaseVariableStats(vardata);
        return result;
    }
    Const *patt = (Const *) other;
    // A null pattern matches nothing, and neither does its negation, so the answer is 0 in both
    // cases.
    if (patt->constisnull) {
        ReleaseVariableStats(vardata);
        return 0.0;
    }
    Oid consttype = patt->consttype;
    // The type the operator sees decides the family. For a varchar column relabelled to text this
    // is text, which has comparison operators in the family.
    Oid vartype = vardata.exposed_type;
    Oid opfamily;
    switch (vartype) {
    case TEXTOID: opfamily = TEXT_BTREE_FAM_OID; break;
    case BPCHAROID: opfamily = BPCHAR_BTREE_FAM_OID; break;
    case NAMEOID: opfamily = NAME_BTREE_FAM_OID; break;
    case BYTEAOID: opfamily = BYTEA_BTREE_FAM_OID; break;
    default: opfamily = InvalidOid; break;
    }
    // The prefix functions are used only with text and bytea patterns, and without a family there
    // are no operators to estimate a range with.
    if ((consttype != TEXTOID && consttype != BYTEAOID) || !OidIsValid(opfamily)) {
        ReleaseVariableStats(vardata);
        return result;
    }

    Const *prefix = nullptr;
    double rest_selec = 0.0;
    PrefixMatch pstatus = pattern_fixed_prefix(patt, ptype, collation, &prefix, &rest_selec);

    // The prefix has the pattern's type, but the range and equality operators looked up below
    // expect the column's type, for example name. The prefix is therefore rebuilt by way of its
    // text form.
    if (prefix != nullptr && prefix->consttype != vartype) {
        char *prefixstr;
        switch (prefix->consttype) {
        case TEXTOID: prefixstr = text_to_cstring(DatumGetTextPP(prefix->constvalue)); break;
        case BYTEAOID: prefixstr = DatumGetCString(DirectFunctionCall1(byteaout, prefix->constvalue)); break;
        default: elog(ERROR, "unrecognized consttype: %u", prefix->consttype); qx_unreachable();
        }
        prefix = string_to_const(prefixstr, vartype);
        pfree(prefixstr);
    }

    double selec;
    // No wildcard is left, so the pattern is an equality with the prefix. var_eq_const includes
    // nulls and common values itself, so the corrections of the other branch are not needed here.
    if (pstatus == PrefixMatch::Exact) {
        Oid eqopr = get_opfamily_member(opfamily, vartype, vartype, BTEqualStrategyNumber);
        if (!OidIsValid(eqopr))
            elog(ERROR, "no = operator for opfamily %u", opfamily);
        selec = var_eq_const(&vardata, eqopr, prefix->constvalue, false, true);
    } else {
        ResolvedFunction opproc;
        fmgr_info(get_opcode(operator_), &opproc);
        int hist_size;
        // At least ten entries are required and the outermost one is skipped at each end. selec is
        // negative if the histogram is too small or missing; hist_size then still holds its true
        // size.
        selec = histogram_selectivity(&vardata, &opproc, patt->constvalue, true, 10, 1, &hist_size);
        // A histogram of 100 or more entries is trusted alone. Below that the heuristic takes
        // part: the range of the prefix times the selectivity of what follows it.
        if (hist_size < 100) {
            double prefixsel = pstatus == PrefixMatch::Partial
                                   ? prefix_selectivity(a.root, &vardata, vartype, opfamily, prefix)
                                   : 1.0;
            double heursel = prefixsel * rest_selec;
            if (selec < 0)
                selec = heursel;
            else {
                // The weight grows with the histogram. For 40 entries with a histogram estimate of
                // 0.2 and a heuristic of 0.1 the result is 0.2 * 0.4 + 0.1 * 0.6 = 0.14.
                double hist_weight = hist_size / 100.0;
                selec = selec * hist_weight + heursel * (1.0 - hist_weight);
            }
        }
        // Neither method can prove that no row or every row matches, so the extremes are avoided
        // before the exact MCV share is added.
        if (selec < 0.0001)
            selec = 0.0001;
        else if (selec > 0.9999)
            selec = 0.9999;

        double sumcommon;
        double mcv_selec = mcv_selectivity(&vardata, &opproc, patt->constvalue, true, &sumcommon);
        double nullfrac = stats_null_fraction(&vardata);
        // The estimate so far holds only for rows that are neither null nor common values, so it
        // is scaled to their share. The common values were tested directly against the pattern and
        // are added as they are.
        selec *= 1.0 - nullfrac - sumcommon;
        selec += mcv_selec;
        clamp_probability_in_place(selec);
    }

    // For a prefix without a match the regex functions leave a null pointer, while the LIKE
    // functions always supply a constant, so the pointer is tested and not the status.
    if (prefix != nullptr) {
        pfree(DatumGetPointer(prefix->constvalue));
        pfree(prefix);
    }
    ReleaseVariableStats(vardata);
    return negate ? 1.0 - selec : selec;
}

} // namespace

Datum likesel(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(patternsel(fcinfo, PatternKind::Like, false));
}

Datum iclikesel(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(patternsel(fcinfo, PatternKind::LikeCaseInsensitive, false));
}

Datum regexeqsel(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(patternsel(fcinfo, PatternKind::Regex, false));
}

Datum icregexeqsel(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(patternsel(fcinfo, PatternKind::RegexCaseInsensitive, false));
}

Datum nlikesel(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(patternsel(fcinfo, PatternKind::Like, true));
}

Datum icnlikesel(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(patternsel(fcinfo, PatternKind::LikeCaseInsensitive, true));
}

Datum regexnesel(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(patternsel(fcinfo, PatternKind::Regex, true));
}

Datum icregexnesel(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(patternsel(fcinfo, PatternKind::RegexCaseInsensitive, true));
}

/* ---- join estimators ---- */

namespace {

// Pairs the common values of both sides. For each pair of equal values the product of their
// frequencies is added, which is the share of the cross product this value joins. The flags mark
// the matched entries; the caller has to pass them zeroed and uses them to split matched from
// unmatched frequencies.
void mcv_match(ResolvedFunction *eqproc, const StatsSlot &s1, const StatsSlot &s2, int n2, bool *hasmatch1,
               bool *hasmatch2, double *matchprodfreq, int *nmatches)
{
    *matchprodfreq = 0.0;
    *nmatches = 0;
    // Limits the first list to entries that have both a value and a number. The caller has done
    // the same for n2, and may have reduced it further.
    int n1 = std::min(s1.nvalues, s1.nnumbers);
    /* the two lists' lengths multiplied (up to the statistics target squared) */
    for (int i = 0; i < n1; i++) {
        // With long lists and a slow operator these loops can take noticeable time, so a cancel
        // request is honoured once per outer value.
        CHECK_FOR_INTERRUPTS();
        for (int j = 0; j < n2; j++) {
            // Each value of the second list can be matched once only. The entries of a list are
            // distinct, so under ordinary equality a second partner cannot occur; under a looser
            // operator this prevents counting a frequency twice.
            if (hasmatch2[j])
                continue;
            if (call_bool(eqproc, s1.values[i], s2.values[j])) {
                hasmatch1[i] = hasmatch2[j] = true;
                *matchprodfreq += s1.numbers[i] * s2.numbers[j];
                (*nmatches)++;
                break;
            }
        }
    }
}

} // namespace

// The selectivity of an equality join relative to the cross product of both sides. With MCV lists
// on both sides the common values are joined exactly and only the rest is estimated; otherwise 1
// divided by the larger distinct count is used, scaled by the non-null shares.
double eqjoinsel_inner(Oid operator_, ExaminedVariable *vardata1, ExaminedVariable *vardata2)
{
    bool isdefault1, isdefault2;
    double nd1 = get_variable_numdistinct(vardata1, &isdefault1);
    double nd2 = get_variable_numdistinct(vardata2, &isdefault2);
    double nullfrac1 = stats_null_fraction(vardata1);
    double nullfrac2 = stats_null_fraction(vardata2);
    StatsSlot mcv1, mcv2;
    bool have_mcvs1 = mcv1.read(vardata1, STATISTIC_KIND_MCV, InvalidOid, true, true);
    bool have_mcvs2 = mcv2.read(vardata2, STATISTIC_KIND_MCV, InvalidOid, true, true);

    double selec;
    if (have_mcvs1 && have_mcvs2) {
        ResolvedFunction eqproc;
        fmgr_info(get_opcode(operator_), &eqproc);
        int n1 = std::min(mcv1.nvalues, mcv1.nnumbers);
        int n2 = std::min(mcv2.nvalues, mcv2.nnumbers);
        // One element more than needed is allocated, so that the size is not zero when a list is
        // empty.
        bool *hasmatch1 = palloc0_array<bool>(size_t(n1) + 1);
        bool *hasmatch2 = palloc0_array<bool>(size_t(n2) + 1);
        double matchprodfreq;
        int nmatches;
        mcv_match(&eqproc, mcv1, mcv2, n2, hasmatch1, hasmatch2, &matchprodfreq, &nmatches);
        clamp_probability_in_place(matchprodfreq);
        double matchfreq1 = 0.0, unmatchfreq1 = 0.0, matchfreq2 = 0.0, unmatchfreq2 = 0.0;
        for (int i = 0; i < n1; i++)
            (hasmatch1[i] ? matchfreq1 : unmatchfreq1) += mcv1.numbers[i];
        clamp_probability_in_place(matchfreq1);
        clamp_probability_in_place(unmatchfreq1);
        for (int i = 0; i < n2; i++)
            (hasmatch2[i] ? matchfreq2 : unmatchfreq2) += mcv2.numbers[i];
        clamp_probability_in_place(matchfreq2);
        clamp_probability_in_place(unmatchfreq2);
        pfree(hasmatch1);
        pfree(hasmatch2);

        // The share of values outside the MCV list on each side: what remains after nulls, matched
        // and unmatched common values.
        double otherfreq1 = clamp_probability(1.0 - nullfrac1 - matchfreq1 - unmatchfreq1);
        double otherfreq2 = clamp_probability(1.0 - nullfrac2 - matchfreq2 - unmatchfreq2);

        // Seen from side 1: its unmatched common values can only meet uncommon values of side 2,
        // of which there are nd2 - n2. Its uncommon values can meet any value of side 2 that was
        // not matched, nd2 - nmatches of them. Each group is assumed to be spread evenly. The
        // tests guard against dividing by zero or less.
        double totalsel1 = matchprodfreq;
        if (nd2 > n2)
            totalsel1 += unmatchfreq1 * otherfreq2 / (nd2 - n2);
        if (nd2 > nmatches)
            totalsel1 += otherfreq1 * (otherfreq2 + unmatchfreq2) / (nd2 - nmatches);
        double totalsel2 = matchprodfreq;
        if (nd1 > n1)
            totalsel2 += unmatchfreq2 * otherfreq1 / (nd1 - n1);
        if (nd1 > nmatches)
            totalsel2 += otherfreq2 * (otherfreq1 + unmatchfreq1) / (nd1 - nmatches);
        // The two views differ because each assumes that the values of its own side all have
        // partners. The smaller one belongs to the side with more distinct values, matching the
        // rule used without MCV lists.
        selec = totalsel1 < totalsel2 ? totalsel1 : totalsel2;
    } else {
        // Each value of the side with fewer distinct values is assumed to find a partner on the
        // other. With 100 and 1000 distinct values and no nulls the result is 1 / 1000.
        selec = (1.0 - nullfrac1) * (1.0 - nullfrac2);
        selec /= nd1 > nd2 ? nd1 : nd2;
    }
    return selec;
}

// The share of the rows of variable 1 that have at least one partner on the side of variable 2.
// This is not a share of the cross product, so the frequencies of side 2 do not matter, only which
// values occur there. The caller must pass the outer side first.
double eqjoinsel_semi(Oid operator_, ExaminedVariable *vardata1, ExaminedVariable *vardata2, RelOptInfo *inner_rel)
{
    bool isdefault1, isdefault2;
    double nd1 = get_variable_numdistinct(vardata1, &isdefault1);
    double nd2 = get_variable_numdistinct(vardata2, &isdefault2);
    // Restrictions on the inner side can leave fewer rows than the column has distinct values, and
    // no more values than rows can remain. Both the relation of the variable and the whole inner
    // input of the join are taken into account.
    if (vardata2->rel != nullptr && nd2 > vardata2->rel->rows)
        nd2 = vardata2->rel->rows;
    if (inner_rel != nullptr && nd2 > inner_rel->rows)
        nd2 = inner_rel->rows;
    double nullfrac1 = stats_null_fraction(vardata1);
    StatsSlot mcv1, mcv2;
    bool have_mcvs1 = mcv1.read(vardata1, STATISTIC_KIND_MCV, InvalidOid, true, true);
    bool have_mcvs2 = mcv2.read(vardata2, STATISTIC_KIND_MCV, InvalidOid, true, true);

    double selec;
    // The operator may be invalid, if the caller needed a commutator that does not exist. The
    // lists can then not be compared, and the distinct counts have to do.
    if (have_mcvs1 && have_mcvs2 && OidIsValid(operator_)) {
        ResolvedFunction eqproc;
        fmgr_info(get_opcode(operator_), &eqproc);
        int n1 = std::min(mcv1.nvalues, mcv1.nnumbers);
        int n2 = std::min(mcv2.nvalues, mcv2.nnumbers);
        /* Only as many inner values as the inner side can have distinct ones. */
        if ((double) n2 > nd2)
            n2 = nd2 > 0 ? (int) nd2 : 0;
        bool *hasmatch1 = palloc0_array<bool>(size_t(n1) + 1);
        bool *hasmatch2 = palloc0_array<bool>(size_t(n2) + 1);
        double matchprodfreq;
        int nmatches;
        mcv_match(&eqproc, mcv1, mcv2, n2, hasmatch1, hasmatch2, &matchprodfreq, &nmatches);
        double matchfreq1 = 0.0;
        // For a matched common value all of its rows qualify, so its full frequency counts and not
        // the product used for an inner join.
        for (int i = 0; i < n1; i++)
            if (hasmatch1[i])
                matchfreq1 += mcv1.numbers[i];
        clamp_probability_in_place(matchfreq1);
        pfree(hasmatch1);
        pfree(hasmatch2);

        double uncertainfrac;
        // For the remaining outer rows the distinct counts decide, after the values already
        // matched are taken out. With 50 outer and 20 inner values left, 20 / 50 = 0.4 of those
        // rows are assumed to find a partner; if the inner side has at least as many values, all
        // of them. If either count is a mere default, one half is assumed.
        if (!isdefault1 && !isdefault2) {
            nd1 -= nmatches;
            nd2 -= nmatches;
            if (nd1 <= nd2 || nd2 < 0)
                uncertainfrac = 1.0;
            else
                uncertainfrac = nd2 / nd1;
        } else
            uncertainfrac = 0.5;
        double uncertain = clamp_probability(1.0 - matchfreq1 - nullfrac1);
        selec = matchfreq1 + uncertainfrac * uncertain;
    } else {
        // The same rule without MCV lists, applied to all non-null outer rows.
        if (!isdefault1 && !isdefault2) {
            if (nd1 <= nd2 || nd2 < 0)
                selec = 1.0 - nullfrac1;
            else
                selec = (nd2 / nd1) * (1.0 - nullfrac1);
        } else
            selec = 0.5 * (1.0 - nullfrac1);
    }
    return selec;
}

namespace {

// The five arguments a join estimator receives. The join type is passed along by neqjoinsel, while
// eqjoinsel reads the type from sjinfo.
struct JoinArgs {
    PlannerInfo *root;
    Oid operator_;
    List *args;
    JoinKind jointype;
    SpecialJoinInfo *sjinfo;
};

JoinArgs join_args(FunctionCallFrame *fcinfo)
{
    return {(PlannerInfo *) QX_GETARG_POINTER(0), QX_GETARG_OID(1), (List *) QX_GETARG_POINTER(2),
            (JoinKind) QX_GETARG_INT16(3), (SpecialJoinInfo *) QX_GETARG_POINTER(4)};
}

// Finds the planner's entry for one side of a join, which may be a single table or itself a join.
// An empty set or an unknown join is an error, so callers can use the result without testing it.
RelOptInfo *find_join_input_rel(PlannerInfo *root, Bitmapset *relids)
{
    RelOptInfo *rel = nullptr;
    switch (bms_membership(relids)) {
    case BMS_NONE: break;
    case BMS_ONE: rel = find_base_rel(root, bms_singleton_member(relids)); break;
    case BMS_SEVERAL: rel = find_join_rel(root, relids); break;
    }
    if (rel == nullptr)
        elog(ERROR, "could not find RelOptInfo for given relids");
    return rel;
}

} // namespace

// Estimates an equality join clause according to the kind of join. Outer joins use the inner join
// formula here. Semi and anti joins use eqjoinsel_semi, with the variables put in order so that
// the outer one comes first.
Datum eqjoinsel(QX_FUNCTION_ARGS)
{
    JoinArgs a = join_args(fcinfo);
    ExaminedVariable vardata1, vardata2;
    bool join_is_reversed;
    get_join_variables(a.root, a.args, a.sjinfo, &vardata1, &vardata2, &join_is_reversed);
    double selec;
    /* Without a join descriptor the clause is judged as an inner join's. */
    JoinKind kind = a.sjinfo != nullptr ? a.sjinfo->jointype : JoinKind::Inner;
    switch (kind) {
    case JoinKind::Inner:
    case JoinKind::Left:
    case JoinKind::Full: selec = eqjoinsel_inner(a.operator_, &vardata1, &vardata2); break;
    case JoinKind::Semi:
    case JoinKind::Anti: {
        // The whole right-hand input of the join, which can be smaller than the relation the
        // variable comes from. These cases are reached only with a join descriptor, because
        // without one the kind is Inner.
        RelOptInfo *inner_rel = find_join_input_rel(a.root, a.sjinfo->min_righthand);
        if (!join_is_reversed)
            selec = eqjoinsel_semi(a.operator_, &vardata1, &vardata2, inner_rel);
        else
            selec = eqjoinsel_semi(get_commutator(a.operator_), &vardata2, &vardata1, inner_rel);
        break;
    }
    default:
        // Both rows are released before the error is raised, as on the normal path.
        ReleaseVariableStats(vardata1);
        ReleaseVariableStats(vardata2);
        elog(ERROR, "unrecognized join type: %d", (int) kind);
        qx_unreachable();
    }
    ReleaseVariableStats(vardata1);
    ReleaseVariableStats(vardata2);
    QX_RETURN_FLOAT8(clamp_probability(selec));
}

Datum neqjoinsel(QX_FUNCTION_ARGS)
{
    JoinArgs a = join_args(fcinfo);
    // The same scheme as in neqsel: the join estimate of the negator, subtracted from 1. eqjoinsel
    // is called with all five arguments unchanged except for the operator.
    Oid eqop = get_negator(a.operator_);
    double result = SEL_DEFAULT_EQUAL;
    if (OidIsValid(eqop))
        result = DatumGetFloat8(DirectFunctionCall5Coll(eqjoinsel, InvalidOid, PointerGetDatum(a.root), ObjectIdGetDatum(eqop),
                                                    PointerGetDatum(a.args), Int16GetDatum((int16) a.jointype),
                                                    PointerGetDatum(a.sjinfo)));
    QX_RETURN_FLOAT8(clamp_probability(1.0 - result));
}

Datum scalarltjoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    // No statistics are consulted for an inequality between two columns; the default holds for any
    // arguments.
    QX_RETURN_FLOAT8(SEL_DEFAULT_INEQUALITY);
}

Datum scalargtjoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(SEL_DEFAULT_INEQUALITY);
}

namespace {

/* The pattern join estimate: the default whatever the kind of pattern. */
double patternjoinsel(PatternKind, bool negate)
{
    // Only the negation makes a difference: 0.005 for a match and 0.995 for its negation.
    return negate ? 1.0 - SEL_DEFAULT_PATTERN : SEL_DEFAULT_PATTERN;
}

} // namespace

Datum likejoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(patternjoinsel(PatternKind::Like, false));
}

Datum iclikejoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(patternjoinsel(PatternKind::LikeCaseInsensitive, false));
}

Datum regexeqjoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(patternjoinsel(PatternKind::Regex, false));
}

Datum icregexeqjoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(patternjoinsel(PatternKind::RegexCaseInsensitive, false));
}

Datum nlikejoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(patternjoinsel(PatternKind::Like, true));
}

Datum icnlikejoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(patternjoinsel(PatternKind::LikeCaseInsensitive, true));
}

Datum regexnejoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(patternjoinsel(PatternKind::Regex, true));
}

Datum icregexnejoinsel(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_FLOAT8(patternjoinsel(PatternKind::RegexCaseInsensitive, true));
}

/* ---- index cost estimators ---- */

List *add_predicate_to_quals(IndexOptInfo *index, List *indexQuals)
{
    // Adds the predicate of a partial index to the quals used for estimating. An index scan
    // returns just rows that satisfy the predicate, so without it the selectivity would come out
    // too large.
    List *predExtraQuals = NIL;
    ListItem *lc;
    foreach (lc, index->indpred) {
        Node *predQual = (Node *) lfirst(lc);
        List *oneQual = list_make1(predQual);
        // A predicate clause that the quals already imply is left out, since its effect would
        // otherwise be counted twice.
        if (!predicate_implied_by(oneQual, indexQuals))
            predExtraQuals = list_concat(predExtraQuals, oneQual);
    }
    // list_concat changes its first list and may share cells of the second. The copy protects the
    // quals, which belong to the path.
    return list_concat(predExtraQuals, list_copy(indexQuals));
}

namespace {

/*
 * The cost of evaluating the quals' and orderings' arguments once, without
 * the operators themselves (their cost per index tuple goes to *qual_op_cost).
 */
double index_qual_arg_cost(PlannerInfo *root, List *indexQuals, List *indexOrderBys, double *qual_op_cost)
{
    // cost_qual_eval charges for the operators and for computing their arguments together. The
    // operators are subtracted again at one cpu_operator_cost per clause, because they run per
    // index tuple while the arguments are computed once per scan.
    EvalCost index_qual_cost;
    cost_qual_eval(&index_qual_cost, indexQuals, root);
    double qual_arg_cost = index_qual_cost.startup + index_qual_cost.per_tuple;
    cost_qual_eval(&index_qual_cost, indexOrderBys, root);
    qual_arg_cost += index_qual_cost.startup + index_qual_cost.per_tuple;
    *qual_op_cost = cpu_operator_cost * (list_length(indexQuals) + list_length(indexOrderBys));
    qual_arg_cost -= *qual_op_cost;
    // An operator function cheaper than the standard charge could make the difference negative,
    // and a cost must not be.
    return qual_arg_cost < 0 ? 0 : qual_arg_cost;
}

} // namespace

// The cost model shared by the index types: index pages read at the random page cost, plus
// processor cost per index tuple. A caller that knows how many index tuples are visited passes the
// number; 0 asks for an estimate from the selectivity. The costs are per single execution,
// averaged over loop_count repetitions.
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
            // Lengths of several arrays multiply, since every combination is scanned: 3 and 4
            // elements make 12 scans. A length of 0 or 1 leaves the count alone.
            if (alength > 1)
                num_sa_scans *= alength;
        }
    }

    *indexSelectivity =
        clauselist_selectivity(root, selectivityQuals, (int) index->parent_rel->relid, JoinKind::Inner, nullptr);

    // The tuple count is per single index scan, so the total is divided by the number of array
    // scans. Rounding avoids fractions caused only by the estimate.
    if (numIndexTuples <= 0.0)
        numIndexTuples = rint(*indexSelectivity * index->parent_rel->tuples / num_sa_scans);
    // Limited to what the index holds and to at least 1, so that a scan expected to find nothing
    // still has a cost.
    if (numIndexTuples > index->tuples)
        numIndexTuples = index->tuples;
    if (numIndexTuples < 1.0)
        numIndexTuples = 1.0;

    double numIndexPages;
    // Assumes the visited tuples lie next to each other: 450 of 10000 tuples in an index of 50
    // pages are 2.25 pages, rounded up to 3. The tests keep empty and single-page indexes out of
    // the division.
    if (index->pages > 1 && index->tuples > 1)
        numIndexPages = ceil(numIndexTuples * index->pages / index->tuples);
    else
        numIndexPages = 1.0;

    double spc_random_page_cost;
    get_tablespace_page_costs(index->index_tablespace, &spc_random_page_cost, nullptr);

    double num_scans = num_sa_scans * loop_count;
    // With repeated scans the pages of all scans are summed and passed through
    // index_pages_fetched, since a page may still be in memory from an earlier scan. The total is
    // then divided by loop_count to give one execution again; the array scans stay in, because
    // they all happen within one execution.
    if (num_scans > 1) {
        double pages_fetched = numIndexPages * num_scans;
        pages_fetched = index_pages_fetched(pages_fetched, index->pages, (double) index->pages, root);
        *indexTotalCost = (pages_fetched * spc_random_page_cost) / loop_count;
    } else {
        *indexTotalCost = numIndexPages * spc_random_page_cost;
    }
    /* A term that grows with the index size, so that a smaller index wins a tie. */
    *indexTotalCost += index->pages * spc_random_page_cost / 10000.0;

    double qual_op_cost;
    // The arguments are computed before the first tuple is returned, so this part is charged to
    // the startup cost as well as to the total. The operators are charged for each visited tuple.
    double qual_arg_cost = index_qual_arg_cost(root, indexQuals, indexOrderBys, &qual_op_cost);

    *indexStartupCost = qual_arg_cost;
    *indexTotalCost += qual_arg_cost;
    *indexTotalCost += numIndexTuples * num_sa_scans * (cpu_index_tuple_cost + qual_op_cost);
    *indexTotalCost += num_sa_scans * 100.0 * cpu_operator_cost;

    /* The caller's estimator replaces it from the statistics it knows how to read. */
    *indexCorrelation = 0.0;
}

namespace {

// The arguments of an index cost estimator: three inputs, then pointers to the four results. The
// estimators return void and answer through these pointers.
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

// The entry used by the index types without a cost model of their own. Passing 0 index tuples lets
// genericcostestimate derive the number.
Datum generic_entry(FunctionCallFrame *fcinfo)
{
    CostEstimateArgs a = costestimate_args(fcinfo);
    genericcostestimate(a.root, a.path, a.loop_count, 0.0, a.startup, a.total, a.selectivity, a.correlation);
    QX_RETURN_VOID();
}

} // namespace

namespace {

/* The correlation of the index order with the table order, from its first column's statistics. */
double btree_correlation(PlannerInfo *root, IndexOptInfo *index, const char *routine = __builtin_FUNCTION())
{
    // The statistics come from the table for a plain column and from the index for an expression
    // column. The caller's name is passed on as routine, so that an error about a hook names the
    // estimator.
    ExaminedVariable vardata;
    vardata = ExaminedVariable{};
    Oid relid = InvalidOid;
    int16 colnum;
    if (index->column_attnos[0] != 0) {
        RangeTblEntry *rte = planner_rt_fetch(index->parent_rel->relid, root);
        relid = rte->relid;
        colnum = (int16) index->column_attnos[0];
        if (get_relation_stats_hook != nullptr && get_relation_stats_hook(root, rte, colnum, &vardata))
            check_hook_release(&vardata, routine);
        else if (rte->rtekind == RE_RELATION) {
            vardata.stats_row = search_stats_row(relid, colnum, rte->inh);
            vardata.release_stats = ReleaseSysCache;
        }
    } else {
        relid = index->indexoid;
        // ANALYZE stores the figures of an expression column under the index's own identifier, and
        // the first column has number 1.
        colnum = 1;
        if (get_index_stats_hook != nullptr && get_index_stats_hook(root, relid, colnum, &vardata))
            check_hook_release(&vardata, routine);
        else {
            vardata.stats_row = search_stats_row(relid, colnum, false);
            vardata.release_stats = ReleaseSysCache;
        }
    }
    double correlation = 0.0;
    if (vardata.stats_row != nullptr) {
        // The correlation was computed for a particular ordering, so it is only used if the
        // less-than operator of the index's family is the one recorded with the slot.
        Oid sortop = get_opfamily_member(index->column_opfamilies[0], index->column_input_types[0],
                                         index->column_input_types[0], BTLessStrategyNumber);
        float4 *numbers;
        int nnumbers;
        if (OidIsValid(sortop) && get_attstatsslot(vardata.stats_row, InvalidOid, 0, STATISTIC_KIND_CORRELATION, sortop,
                                                   nullptr, nullptr, nullptr, &numbers, &nnumbers)) {
            double varCorrelation = nnumbers > 0 ? numbers[0] : 0.0;
            // A descending index runs through the table in the opposite order, so a correlation of
            // 0.9 becomes -0.9.
            if (index->column_descending[0])
                varCorrelation = -varCorrelation;
            // Further index columns disturb the order within equal values of the first one. Their
            // effect is not known, so the correlation is reduced by a fixed factor: 0.8 becomes
            // 0.6.
            correlation = index->ncolumns > 1 ? varCorrelation * 0.75 : varCorrelation;
            free_attstatsslot(InvalidOid, nullptr, 0, numbers, nnumbers);
        }
    }
    ReleaseVariableStats(vardata);
    return correlation;
}

} // namespace

// The btree cost. It works out which quals limit the part of the index that is read, estimates the
// tuples in that part, and leaves the page and processor costs to genericcostestimate. The
// correlation has to be set after that call, which stores 0 there.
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
    // The quals and their column numbers are parallel lists, with the quals sorted by index
    // column, so both are advanced together.
    for (lcc = list_head(a.path->indexquals), lci = list_head(a.path->indexqualcols); lcc != nullptr;
         lcc = lnext(lcc), lci = lnext(lci)) {
        RestrictInfo *rinfo = (RestrictInfo *) lfirst(lcc);
        Expr *clause = rinfo->clause;
        int qualcol = lfirst_int(lci);
        // On the first qual of a new column the previous column must have been bound by equality,
        // and no column may be left out. For an index on (a, b, c) with a = 1 and c = 2 the loop
        // ends at c, because b has no qual. The remaining quals only filter tuples that are read
        // anyway.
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

        // If the left operand is not the index column, the column is on the right, and the
        // operator has to be commuted before its strategy in the column's family means anything.
        if (!match_index_to_operand(leftop, indexcol, index)) {
            (void) rightop;
            clause_op = get_commutator(clause_op);
        }
        // IS NULL fixes the column to one value and so lets the next column take part, just like
        // an equality.
        if (is_null_op) {
            eqQualHere = true;
        } else if (OidIsValid(clause_op) &&
                   get_op_opfamily_strategy(clause_op, index->column_opfamilies[indexcol]) == 3) {
            eqQualHere = true;
        }
        // Each element starts its own descent into the index. The count is needed below to turn
        // the total into tuples per scan, which is what genericcostestimate expects.
        if (IsA(clause, ScalarArrayOpExpr)) {
            int alength = estimate_array_length((Node *) lsecond(((ScalarArrayOpExpr *) clause)->args));
            if (alength > 1)
                num_sa_scans *= alength;
        }
        indexBoundQuals = lappend(indexBoundQuals, rinfo);
    }

    double numIndexTuples;
    // Equality on every column of a unique index finds at most one tuple. An array condition can
    // find one per element and IS NULL can find many, since nulls are not held to be duplicates,
    // so both rule out the shortcut.
    if (index->unique && indexcol == index->ncolumns - 1 && eqQualHere && !found_saop && !found_is_null_op) {
        numIndexTuples = 1.0;
    } else {
        // Only the bounding quals are used here, whereas genericcostestimate uses all of them for
        // the selectivity reported to the planner. The first decides what is read, the second what
        // is returned.
        List *selectivityQuals = add_predicate_to_quals(index, indexBoundQuals);
        double btreeSelectivity = clauselist_selectivity(a.root, selectivityQuals, (int) index->parent_rel->relid,
                                                         JoinKind::Inner, nullptr);
        numIndexTuples = rint(btreeSelectivity * index->parent_rel->tuples / num_sa_scans);
    }

    genericcostestimate(a.root, a.path, a.loop_count, numIndexTuples, a.startup, a.total, a.selectivity,
                        a.correlation);
    *a.correlation = btree_correlation(a.root, index);
    QX_RETURN_VOID();
}

// The estimators from here to spgcostestimate have no formula of their own and take the generic
// result as it is, including a correlation of 0.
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

/* What the quals of one GIN index scan ask of the index. */
struct GinSearchCounts {
    // Set when a query value can only be answered by reading the whole index; the counts are then
    // replaced by the number of entries in the index.
    bool needs_full_scan;
    // Entries expected from partial matches, each of which reads a range of keys and counts as
    // GIN_PARTIAL_MATCH_ENTRIES.
    double partial_entries;
    double exact_entries;
    // Descents into the entry tree. A partial match counts as one here, although it reads many
    // entries.
    double search_entries;
    // A factor and not a sum: it starts at 1 and is multiplied for each array condition.
    double array_scans;
};

constexpr double GIN_PARTIAL_MATCH_ENTRIES = 100.0;
constexpr double GIN_ITEMS_PER_DATA_PAGE = 1365.0;

// Returns the first index column the expression matches, or -1. The callers try both operands to
// find out which side is indexed.
int find_index_column(Node *op, IndexOptInfo *index)
{
    for (int i = 0; i < index->ncolumns; i++)
        if (match_index_to_operand(op, i, index))
            return i;
    return -1;
}

/* Counts the keys the operator class extracts from one query value; false when nothing can match. */
bool gincost_pattern(IndexOptInfo *index, int indexcol, Oid clause_op, Datum query, GinSearchCounts *counts)
{
    // The operator class's extraction function is called as it would be at execution, on the
    // actual constant. The costs thus reflect how many keys this value really breaks into, for
    // example the words of a text search query. The results are added to *counts, which are not
    // reset here.
    int strategy_op;
    Oid lefttype, righttype;
    get_op_opfamily_properties(clause_op, index->column_opfamilies[indexcol], false, &strategy_op, &lefttype,
                               &righttype);
    // Support function 3 of the column's operator family is the extraction function called below.
    // Without it the keys cannot be counted, so its absence is an error naming the index and the
    // column.
    Oid extractProcOid = get_opfamily_proc(index->column_opfamilies[indexcol], index->column_input_types[indexcol],
                                           index->column_input_types[indexcol], 3);
    if (!OidIsValid(extractProcOid)) {
        char *indexname = get_rel_name(index->indexoid);
        elog(ERROR, "missing support function %d for attribute %d of index \"%s\"", 3, indexcol + 1, indexname);
    }
    int32 nentries = 0;
    bool *partial_matches = nullptr;
    Pointer *extra_data = nullptr;
    bool *nullFlags = nullptr;
    int32 searchMode = 0;
    OidFunctionCall7Coll(extractProcOid, InvalidOid, query, PointerGetDatum(&nentries), UInt16GetDatum(strategy_op),
                         PointerGetDatum(&partial_matches), PointerGetDatum(&extra_data),
                         PointerGetDatum(&nullFlags), PointerGetDatum(&searchMode));
    // No keys in mode 0 means that the value can match nothing, which makes the whole scan empty.
    if (nentries <= 0 && searchMode == 0)
        return false;
    for (int32 i = 0; i < nentries; i++) {
        if (partial_matches != nullptr && partial_matches[i])
            counts->partial_entries += GIN_PARTIAL_MATCH_ENTRIES;
        else
            counts->exact_entries++;
        counts->search_entries++;
    }
    // Mode 1 adds one more entry to look up. Any other nonzero mode means that the keys alone
    // cannot find all the matches, so the whole index is read.
    if (searchMode == 1) {
        counts->exact_entries++;
        counts->search_entries++;
    } else if (searchMode != 0) {
        counts->needs_full_scan = true;
    }
    return true;
}

// Adds the counts of one simple operator clause. The operand may be on either side of the
// operator; if the index column is on the right, the commutated operator is the one the family
// knows. Returns false if the clause can match no row.
bool gincost_opexpr(IndexOptInfo *index, OpExpr *clause, GinSearchCounts *counts)
{
    Node *leftop = get_leftop((Expr *) clause);
    Node *rightop = get_rightop((Expr *) clause);
    Oid clause_op = clause->opno;
    int indexcol = find_index_column(leftop, index);
    Node *operand;
    if (indexcol >= 0) {
        operand = rightop;
    } else if ((indexcol = find_index_column(rightop, index)) >= 0) {
        operand = leftop;
        clause_op = get_commutator(clause_op);
    } else {
        elog(ERROR, "could not match index to operand");
    }
    if (IsA(operand, RelabelType))
        operand = (Node *) ((RelabelType *) operand)->arg;
    // The value is not known yet, so the extraction function cannot be called, and a single key is
    // assumed.
    if (!IsA(operand, Const)) {
        counts->exact_entries++;
        counts->search_entries++;
        return true;
    }
    if (((Const *) operand)->constisnull)
        return false;
    return gincost_pattern(index, indexcol, clause_op, ((Const *) operand)->constvalue, counts);
}

// Adds the counts of an "op ANY (array)" clause. The elements are scanned one after the other, so
// the counts hold the average of one element, and array_scans holds how many scans there are.
bool gincost_scalararrayopexpr(IndexOptInfo *index, ScalarArrayOpExpr *clause, double numIndexEntries,
                               GinSearchCounts *counts)
{
    Node *leftop = (Node *) linitial(clause->args);
    Node *rightop = (Node *) lsecond(clause->args);
    int indexcol = find_index_column(leftop, index);
    if (indexcol < 0)
        elog(ERROR, "could not match index to operand");
    if (IsA(rightop, RelabelType))
        rightop = (Node *) ((RelabelType *) rightop)->arg;
    if (!IsA(rightop, Const)) {
        counts->exact_entries++;
        counts->search_entries++;
        // Neither the elements nor their number need be known. One key per scan is assumed,
        // repeated for the estimated length of the array.
        counts->array_scans *= estimate_array_length(rightop);
        return true;
    }
    if (((Const *) rightop)->constisnull)
        return false;
    ArrayValue *arrayval = DatumGetArrayTypeP(((Const *) rightop)->constvalue);
    int16 elmlen;
    bool elmbyval;
    char elmalign;
    get_typlenbyvalalign(ARR_ELEMTYPE(arrayval), &elmlen, &elmbyval, &elmalign);
    Datum *elemValues;
    bool *elemNulls;
    int numElems;
    deconstruct_array(arrayval, ARR_ELEMTYPE(arrayval), elmlen, elmbyval, elmalign, &elemValues, &elemNulls,
                      &numElems);
    double partial = 0, exact = 0, search = 0;
    int numPossible = 0;
    for (int i = 0; i < numElems; i++) {
        // A null element can match nothing and needs no scan, so it is left out of the average.
        if (elemNulls[i])
            continue;
        // Counted into a fresh structure, so that a full scan required by one element is charged
        // to that element alone and does not mark the whole index scan as full.
        GinSearchCounts elem{false, 0, 0, 0, 1};
        if (!gincost_pattern(index, indexcol, clause->opno, elemValues[i], &elem))
            continue;
        numPossible++;
        if (elem.needs_full_scan) {
            elem.partial_entries = 0;
            elem.exact_entries = numIndexEntries;
            elem.search_entries = numIndexEntries;
        }
        partial += elem.partial_entries;
        exact += elem.exact_entries;
        search += elem.search_entries;
    }
    // If no element can match, the clause is false for every row, and the caller reports a scan
    // without cost.
    if (numPossible == 0)
        return false;
    // Averages over the elements that can match. Elements with 2 and 4 keys add 3 to the exact
    // entries and multiply the number of scans by 2, which gives 6 key lookups in total.
    counts->partial_entries += partial / numPossible;
    counts->exact_entries += exact / numPossible;
    counts->search_entries += search / numPossible;
    counts->array_scans *= numPossible;
    return true;
}

} // namespace

// Derives the present sizes of the index from counts stored at an earlier time. Assumes that the
// index grew evenly, so all parts are scaled by the ratio of its present page number to the stored
// one.
void gin_cost_pages(const GinIndexCounts &stats, double numPages, double numTuples, double *entryPages,
                    double *dataPages, double *numEntries)
{
    // Without stored counts the whole index is taken as entry pages, with one entry per tuple.
    if (stats.totalPageCount == 0 || stats.entryPageCount == 0) {
        *entryPages = numPages;
        *dataPages = 0;
        *numEntries = numTuples;
    } else {
        // If 100 pages were recorded and there are 150 now, the factor is 1.5, and 20 entry pages
        // become 30. Rounding up could push the parts beyond the whole, so they are then limited
        // to the number of pages there really are.
        double scale = numPages / stats.totalPageCount;
        *entryPages = ceil(stats.entryPageCount * scale);
        *dataPages = ceil(stats.postingPageCount * scale);
        *numEntries = ceil(double(stats.entryCount) * scale);
        *entryPages = std::min(*entryPages, numPages);
        *dataPages = std::min(*dataPages, numPages - *entryPages);
    }
    // The caller divides by the number of entries, so it must not be 0.
    if (*numEntries < 1)
        *numEntries = 1;
}

// The GIN cost. The keys asked for by all the quals are counted first and then turned into pages
// of the entry tree and the data pages. What must be read before the first row goes into the
// startup cost, and the rest is added for the total.
Datum gincostestimate(QX_FUNCTION_ARGS)
{
    CostEstimateArgs a = costestimate_args(fcinfo);
    IndexOptInfo *index = a.path->indexinfo;
    List *indexQuals = a.path->indexquals;
    List *indexOrderBys = a.path->indexorderbys;
    double numPages = index->pages;
    double numTuples = index->tuples;

    GinIndexCounts stats;
    // The index is opened just long enough to read its stored counts, and under a lock that
    // permits other use.
    Relation indexRel = index_open(index->indexoid, AccessShareLock);
    ginGetStats(indexRel, &stats);
    index_close(indexRel, AccessShareLock);

    double entryPages, dataPages, numEntries;
    gin_cost_pages(stats, numPages, numTuples, &entryPages, &dataPages, &numEntries);
    // Pending pages hold new entries that are not yet in the tree. Each scan has to read them all,
    // so they are added in full below.
    double numPendingPages = stats.pendingPageCount;

    List *selectivityQuals = add_predicate_to_quals(index, indexQuals);
    *a.selectivity =
        clauselist_selectivity(a.root, selectivityQuals, (int) index->parent_rel->relid, JoinKind::Inner, nullptr);
    double spc_random_page_cost;
    get_tablespace_page_costs(index->index_tablespace, &spc_random_page_cost, nullptr);
    *a.correlation = 0.0;

    GinSearchCounts counts{false, 0, 0, 0, 1};
    bool matchPossible = true;
    ListItem *l;
    foreach (l, indexQuals) {
        RestrictInfo *rinfo = (RestrictInfo *) lfirst(l);
        Expr *clause = rinfo->clause;
        if (IsA(clause, OpExpr))
            matchPossible = gincost_opexpr(index, (OpExpr *) clause, &counts);
        else if (IsA(clause, ScalarArrayOpExpr))
            matchPossible = gincost_scalararrayopexpr(index, (ScalarArrayOpExpr *) clause, numEntries, &counts);
        else
            elog(ERROR, "unsupported GIN indexqual type: %d", (int) nodeTag(clause));
        // The quals are joined by AND, so one that can match nothing settles the result, and the
        // rest need not be looked at.
        if (!matchPossible)
            break;
    }
    if (!matchPossible) {
        *a.startup = 0;
        *a.total = 0;
        *a.selectivity = 0;
        QX_RETURN_VOID();
    }
    // Without quals or with a value that needs everything, every entry of the index is visited
    // once, and the counts gathered so far no longer matter.
    if (counts.needs_full_scan || indexQuals == NIL) {
        counts.partial_entries = 0;
        counts.exact_entries = numEntries;
        counts.search_entries = numEntries;
    }

    // Three parts: the pending pages, the descents into the entry tree and the leaf pages read by
    // partial matches. The depth is approximated by a small power of the page count: 10000 entry
    // pages give about 4 pages per descent.
    double entryPagesFetched = numPendingPages + ceil(counts.search_entries * rint(pow(entryPages, 0.15))) +
                               ceil(entryPages * counts.partial_entries / numEntries);
    // Partial matches are collected completely before the scan can return a row, so their data
    // pages belong to the startup cost.
    double dataPagesFetched = ceil(dataPages * counts.partial_entries / numEntries);
    bool repeated = a.loop_count > 1 || counts.array_scans > 1;
    // The same scheme as in genericcostestimate: pages of all repetitions are summed, adjusted for
    // repeated reads, and divided by loop_count alone.
    if (repeated) {
        entryPagesFetched = index_pages_fetched(entryPagesFetched * a.loop_count * counts.array_scans,
                                                uint32(entryPages), entryPages, a.root) /
                            a.loop_count;
        dataPagesFetched = index_pages_fetched(dataPagesFetched * a.loop_count * counts.array_scans,
                                               uint32(dataPages), dataPages, a.root) /
                           a.loop_count;
    }
    *a.startup = (entryPagesFetched + dataPagesFetched) * spc_random_page_cost;

    // From here on the variable holds the data pages for exact matches, which are read as rows are
    // returned. The startup figure above has already been stored.
    dataPagesFetched = ceil(dataPages * counts.exact_entries / numEntries);
    // The entry counts assume lists of equal length, which underrates frequent keys. The number of
    // rows the quals are expected to return gives a lower limit for the data pages.
    double bySel = ceil(*a.selectivity * (numTuples / GIN_ITEMS_PER_DATA_PAGE));
    dataPagesFetched = std::max(dataPagesFetched, bySel);
    if (repeated)
        dataPagesFetched = index_pages_fetched(dataPagesFetched * a.loop_count * counts.array_scans,
                                               uint32(dataPages), dataPages, a.root) /
                           a.loop_count;
    *a.total = *a.startup + dataPagesFetched * spc_random_page_cost;

    // These results are added here in the same way as in the generic estimator, as its page model
    // is not used for this index type.
    double qual_op_cost;
    double qual_arg_cost = index_qual_arg_cost(a.root, indexQuals, indexOrderBys, &qual_op_cost);
    *a.startup += qual_arg_cost;
    *a.total += qual_arg_cost;
    *a.total += (numTuples * *a.selectivity) * (cpu_index_tuple_cost + qual_op_cost);
    QX_RETURN_VOID();
}


/* ---- group counts, merge-join fractions and hash buckets ---- */

namespace {

// One grouping column or expression with its distinct count. estimate_num_groups collects these
// first and later multiplies them relation by relation.
struct GroupingVariable {
    Node *expr;
    RelOptInfo *rel;
    double ndistinct;
};

// Adds a grouping expression unless it is redundant. The list returned replaces the caller's,
// since entries can be removed as well as added.
List *add_unique_group_var(PlannerInfo *root, List *varinfos, Node *expr, ExaminedVariable *vardata)
{
    bool isdefault;
    double ndistinct = get_variable_numdistinct(vardata, &isdefault);
    ListItem *lc = list_head(varinfos);
    while (lc != nullptr) {
        GroupingVariable *varinfo = (GroupingVariable *) lfirst(lc);
        ListItem *next = lnext(lc);
        // The same expression twice does not make more groups.
        if (equal(expr, varinfo->expr))
            return varinfos;
        // Columns of different relations that the query sets equal, such as a.x = b.y, form the
        // same groups. Only the one with fewer distinct values is kept, because the join leaves no
        // more than those. The next cell was fetched beforehand, as the deletion may free the
        // current one.
        if (varinfo->rel != vardata->rel && exprs_known_equal(root, varinfo->expr, expr)) {
            if (varinfo->ndistinct <= ndistinct)
                return varinfos;
            varinfos = list_delete_ptr(varinfos, varinfo);
        }
        lc = next;
    }
    GroupingVariable *varinfo = palloc_object<GroupingVariable>();
    varinfo->expr = expr;
    varinfo->rel = vardata->rel;
    varinfo->ndistinct = ndistinct;
    return lappend(varinfos, varinfo);
}

} // namespace

// Estimates how many groups input_rows fall into when grouped by the expressions. Expressions are
// reduced to variables with a distinct count, the counts are multiplied within each relation and
// limited by its size, and the relations are multiplied with each other. The result lies between 1
// and input_rows.
double estimate_num_groups(PlannerInfo *root, List *groupExprs, double input_rows)
{
    if (groupExprs == NIL)
        return 1.0;

    double numdistinct = 1.0;
    List *varinfos = NIL;
    const ListItem *l;
    foreach (l, groupExprs) {
        Node *groupexpr = (Node *) lfirst(l);
        // A boolean makes at most two groups whatever its expression is, so no statistics are
        // looked up.
        if (exprType(groupexpr) == BOOLOID) {
            numdistinct *= 2.0;
            continue;
        }
        ExaminedVariable vardata;
        examine_variable(root, groupexpr, 0, &vardata);
        // An expression with statistics or proven uniqueness, such as one covered by an index, is
        // used as a whole. This is better than multiplying the counts of the columns in it.
        if (vardata.stats_row != nullptr || vardata.is_unique) {
            varinfos = add_unique_group_var(root, varinfos, groupexpr, &vardata);
            ReleaseVariableStats(vardata);
            continue;
        }
        ReleaseVariableStats(vardata);

        // Otherwise the expression is replaced by its columns, assuming that it takes as many
        // values as they have combinations. This can overstate the count: for a + b all pairs are
        // counted. A constant has no columns and adds nothing.
        List *varshere = pull_var_clause(groupexpr, PVC_RECURSE_AGGREGATES, PVC_RECURSE_PLACEHOLDERS);
        if (varshere == NIL) {
            /* A volatile expression without columns gives every row a group of its own. */
            if (contain_volatile_functions(groupexpr))
                return input_rows;
            continue;
        }
        const ListItem *l2;
        foreach (l2, varshere) {
            Node *var = (Node *) lfirst(l2);
            examine_variable(root, var, 0, &vardata);
            varinfos = add_unique_group_var(root, varinfos, var, &vardata);
            ReleaseVariableStats(vardata);
        }
    }

    // Only booleans and constants were found, so the product of the twos is the answer, limited by
    // the number of rows.
    if (varinfos == NIL) {
        if (numdistinct > input_rows)
            numdistinct = input_rows;
        return numdistinct;
    }

    do {
        // Each round takes the relation of the first entry, gathers all entries of that relation
        // and leaves the others for the next round. The list shrinks by at least one entry each
        // time, so the loop ends.
        GroupingVariable *varinfo1 = (GroupingVariable *) linitial(varinfos);
        RelOptInfo *rel = varinfo1->rel;
        double reldistinct = varinfo1->ndistinct;
        double relmaxndistinct = reldistinct;
        int relvarcount = 1;
        List *newvarinfos = NIL;
        const ListItem *l2;
        for (l2 = lnext(list_head(varinfos)); l2 != nullptr; l2 = lnext(l2)) {
            GroupingVariable *varinfo2 = (GroupingVariable *) lfirst(l2);
            if (varinfo2->rel == varinfo1->rel) {
                reldistinct *= varinfo2->ndistinct;
                if (relmaxndistinct < varinfo2->ndistinct)
                    relmaxndistinct = varinfo2->ndistinct;
                relvarcount++;
            } else
                newvarinfos = lcons(varinfo2, newvarinfos);
        }
        if (rel == nullptr) {
            /* Variables of no known relation: their distinct counts, unclamped. */
            numdistinct *= reldistinct;
        } else if (rel->tuples > 0) {
            // Multiplying assumes independent columns, which is rarely true for several columns of
            // one table. The product is therefore limited to a tenth of the rows, but not below
            // the largest single count, which is certain to be reached, and not above the number
            // of rows.
            double clamp = rel->tuples;
            if (relvarcount > 1) {
                clamp *= 0.1;
                if (clamp < relmaxndistinct) {
                    clamp = relmaxndistinct;
                    if (clamp > rel->tuples)
                        clamp = rel->tuples;
                }
            }
            if (reldistinct > clamp)
                reldistinct = clamp;
            // Scales by the share of rows that restrictions leave over. For 10000 tuples, 1000
            // remaining rows and columns with 200 and 50 distinct values, the product of 10000 is
            // limited to 1000 and scaled to 100.
            reldistinct *= rel->rows / rel->tuples;
            numdistinct *= reldistinct;
        }
        varinfos = newvarinfos;
    } while (varinfos != NIL);

    // The product of several relations can be far beyond the number of rows, and the scaling can
    // bring it below 1, so both limits are applied at the end.
    numdistinct = ceil(numdistinct);
    if (numdistinct > input_rows)
        numdistinct = input_rows;
    if (numdistinct < 1.0)
        numdistinct = 1.0;
    return numdistinct;
}

// Estimates which part of each sorted input a merge join really reads. It can stop when one side
// is exhausted, and can skip rows before the other side's first value. The four results are
// fractions of each input: start is the share before the first possible match, end the share read
// in total. Whatever remains unknown stays at 0 and 1, meaning a full scan.
void mergejoinscansel(PlannerInfo *root, Node *clause, Oid opfamily, int strategy, bool nulls_first,
                      double *leftstart, double *leftend, double *rightstart, double *rightend)
{
    *leftstart = *rightstart = 0.0;
    *leftend = *rightend = 1.0;
    if (clause == nullptr || !is_opclause(clause))
        return;
    Oid opno = ((OpExpr *) clause)->opno;
    Node *left = get_leftop((Expr *) clause);
    Node *right = get_rightop((Expr *) clause);
    if (right == nullptr)
        return;

    ExaminedVariable leftvar, rightvar;
    examine_variable(root, left, 0, &leftvar);
    examine_variable(root, right, 0, &rightvar);
    // Every return from here on has to release both variables, so it is kept in one place.
    auto release = [&] {
        ReleaseVariableStats(leftvar);
        ReleaseVariableStats(rightvar);
    };
    /* Without statistics on both sides no range is known: the defaults stand, and no operator is looked up. */
    if (leftvar.stats_row == nullptr || rightvar.stats_row == nullptr) {
        release();
        return;
    }

    int op_strategy;
    Oid op_lefttype, op_righttype;
    get_op_opfamily_properties(opno, opfamily, false, &op_strategy, &op_lefttype, &op_righttype);
    Assert(op_strategy == BTEqualStrategyNumber);

    Oid ltop, leop, lsortop, rsortop, lstatop, rstatop, revltop, revleop;
    bool isgt;
    auto member = [&](Oid l, Oid r, int16 s) { return get_opfamily_member(opfamily, l, r, s); };
    // Chooses the operators for the sort direction. Those with mixed types compare a column with
    // the other side's extreme value. The sort operators order one type alone. lstatop and rstatop
    // are always the less-than operators, because the statistics are stored in ascending order.
    // The "rev" operators have the right side's type first.
    switch (strategy) {
    case BTLessStrategyNumber:
        isgt = false;
        if (op_lefttype == op_righttype) {
            ltop = member(op_lefttype, op_righttype, BTLessStrategyNumber);
            leop = member(op_lefttype, op_righttype, BTLessEqualStrategyNumber);
            lsortop = rsortop = lstatop = rstatop = revltop = ltop;
            revleop = leop;
        } else {
            ltop = member(op_lefttype, op_righttype, BTLessStrategyNumber);
            leop = member(op_lefttype, op_righttype, BTLessEqualStrategyNumber);
            lsortop = member(op_lefttype, op_lefttype, BTLessStrategyNumber);
            rsortop = member(op_righttype, op_righttype, BTLessStrategyNumber);
            lstatop = lsortop;
            rstatop = rsortop;
            revltop = member(op_righttype, op_lefttype, BTLessStrategyNumber);
            revleop = member(op_righttype, op_lefttype, BTLessEqualStrategyNumber);
        }
        break;
    case BTGreaterStrategyNumber:
        isgt = true;
        if (op_lefttype == op_righttype) {
            ltop = member(op_lefttype, op_righttype, BTGreaterStrategyNumber);
            leop = member(op_lefttype, op_righttype, BTGreaterEqualStrategyNumber);
            lsortop = rsortop = revltop = ltop;
            lstatop = rstatop = member(op_lefttype, op_lefttype, BTLessStrategyNumber);
            revleop = leop;
        } else {
            ltop = member(op_lefttype, op_righttype, BTGreaterStrategyNumber);
            leop = member(op_lefttype, op_righttype, BTGreaterEqualStrategyNumber);
            lsortop = member(op_lefttype, op_lefttype, BTGreaterStrategyNumber);
            rsortop = member(op_righttype, op_righttype, BTGreaterStrategyNumber);
            lstatop = member(op_lefttype, op_lefttype, BTLessStrategyNumber);
            rstatop = member(op_righttype, op_righttype, BTLessStrategyNumber);
            revltop = member(op_righttype, op_lefttype, BTGreaterStrategyNumber);
            revleop = member(op_righttype, op_lefttype, BTGreaterEqualStrategyNumber);
        }
        break;
    default: release(); return;
    }
    // A family need not have every operator for mixed types. If one is missing, the defaults are
    // kept.
    if (!OidIsValid(lsortop) || !OidIsValid(rsortop) || !OidIsValid(lstatop) || !OidIsValid(rstatop) ||
        !OidIsValid(ltop) || !OidIsValid(leop) || !OidIsValid(revltop) || !OidIsValid(revleop)) {
        release();
        return;
    }

    Datum leftmin = 0, leftmax = 0, rightmin = 0, rightmax = 0;
    // For a descending sort the output pointers are swapped, so that "min" means the first value
    // in sort order and "max" the last one, and the code below serves both directions.
    bool have_ranges = isgt ? get_variable_range(root, &leftvar, lstatop, &leftmax, &leftmin) &&
                                  get_variable_range(root, &rightvar, rstatop, &rightmax, &rightmin)
                            : get_variable_range(root, &leftvar, lstatop, &leftmin, &leftmax) &&
                                  get_variable_range(root, &rightvar, rstatop, &rightmin, &rightmax);
    if (!have_ranges) {
        release();
        return;
    }

    /* Exactly the default means no statistics: such estimates are not believed. */
    double selec = scalarineqsel(root, leop, isgt, &leftvar, rightmax, op_righttype);
    if (selec != SEL_DEFAULT_INEQUALITY)
        *leftend = selec;
    // The share of the right input that comes no later than the last value of the left one. Beyond
    // that point nothing can match.
    selec = scalarineqsel(root, revleop, isgt, &rightvar, leftmax, op_lefttype);
    if (selec != SEL_DEFAULT_INEQUALITY)
        *rightend = selec;
    // Only the input that reaches further can be cut short, since the other is read to its end.
    // The smaller fraction is therefore kept and the larger set to 1. If left values run to 100
    // and right ones to 200, leftend is 1 and rightend may be about 0.5. Equal fractions give no
    // clue, so both are read fully.
    if (*leftend > *rightend)
        *leftend = 1.0;
    else if (*leftend < *rightend)
        *rightend = 1.0;
    else
        *leftend = *rightend = 1.0;

    // The share of the left input that comes strictly before the first value of the right one and
    // can be skipped before the first match.
    selec = scalarineqsel(root, ltop, isgt, &leftvar, rightmin, op_righttype);
    if (selec != SEL_DEFAULT_INEQUALITY)
        *leftstart = selec;
    selec = scalarineqsel(root, revltop, isgt, &rightvar, leftmin, op_lefttype);
    if (selec != SEL_DEFAULT_INEQUALITY)
        *rightstart = selec;
    // The mirror image of the rule for the ends: only the input that begins earlier has rows to
    // skip, so the larger start is kept and the smaller one set to 0.
    if (*leftstart < *rightstart)
        *leftstart = 0.0;
    else if (*leftstart > *rightstart)
        *rightstart = 0.0;
    else
        *leftstart = *rightstart = 0.0;

    // Nulls sorted first have to be passed before any value is reached, while the fractions above
    // were computed without regard to them. Both start and end move up by the share of nulls.
    if (nulls_first) {
        if (leftvar.stats_row != nullptr) {
            double nullfrac = stats_null_fraction(&leftvar);
            *leftstart = clamp_probability(*leftstart + nullfrac);
            *leftend = clamp_probability(*leftend + nullfrac);
        }
        if (rightvar.stats_row != nullptr) {
            double nullfrac = stats_null_fraction(&rightvar);
            *rightstart = clamp_probability(*rightstart + nullfrac);
            *rightend = clamp_probability(*rightend + nullfrac);
        }
    }
    // Inexact estimates may leave an empty or inverted range, from which no sensible cost could be
    // computed. A full scan is assumed for that input instead.
    if (*leftstart >= *leftend) {
        *leftstart = 0.0;
        *leftend = 1.0;
    }
    if (*rightstart >= *rightend) {
        *rightstart = 0.0;
        *rightend = 1.0;
    }
    release();
}

// Estimates the share of the inner rows that falls into one hash bucket, which a hash join has to
// compare with each probing row. It starts from an even spread and is raised if one value is much
// more common than the average.
double estimate_hash_bucketsize(PlannerInfo *root, Node *hashkey, double nbuckets)
{
    ExaminedVariable vardata;
    examine_variable(root, hashkey, 0, &vardata);
    bool isdefault;
    double ndistinct = get_variable_numdistinct(&vardata, &isdefault);
    // A guessed distinct count says nothing about how well the key spreads, so a fixed and rather
    // poor share discourages hashing on an unknown key.
    if (isdefault) {
        ReleaseVariableStats(vardata);
        return 0.1;
    }
    double stanullfrac = stats_null_fraction(&vardata);
    // The average frequency is taken from the whole table, before the distinct count is reduced
    // for restrictions, because the MCV frequency it is compared with refers to the whole table as
    // well.
    double avgfreq = (1.0 - stanullfrac) / ndistinct;
    if (vardata.rel != nullptr && vardata.rel->tuples > 0)
        ndistinct *= vardata.rel->rows / vardata.rel->tuples;
    // With more values than buckets every bucket is used. With fewer, just as many buckets as
    // there are values: 50 values in 1024 buckets give 1/50 each.
    double estfract = ndistinct > nbuckets ? 1.0 / nbuckets : 1.0 / ndistinct;

    double mcvfreq = 0.0;
    {
        StatsSlot mcv;
        if (mcv.read(&vardata, STATISTIC_KIND_MCV, InvalidOid, false, true) && mcv.nnumbers > 0)
            mcvfreq = mcv.numbers[0];
    }
    // The bucket holding the most common value is larger by the ratio of its frequency to the
    // average. With an average of 0.01, a top frequency of 0.2 and an even share of 0.001 the
    // result is 0.02.
    if (avgfreq > 0.0 && mcvfreq > avgfreq)
        estfract *= mcvfreq / avgfreq;
    // Keeps the share above zero, so that a cost built on it does not vanish, and at most at 1,
    // which would be all rows in one bucket.
    if (estfract < 1.0e-6)
        estfract = 1.0e-6;
    else if (estfract > 1.0)
        estfract = 1.0;
    ReleaseVariableStats(vardata);
    return estfract;
}
