/*
 * Selectivity of the array containment operators (&&, @>, <@) and of
 * constant = ANY / ALL (array column), from the element statistics that
 * ANALYZE keeps for array columns.
 */
#include "corvex.h"

#include "miscadmin.h"

#include "access/htup.h"
#include "catalog/qx_oids.h"
#include "commands/vacuum.h"
#include "fmgr.h"
#include "nodes/relation.h"
#include "optimizer/clauses.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/selfuncs.h"
#include "utils/typcache.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr Oid OID_ARRAY_OVERLAP_OP = 2750;
constexpr Oid OID_ARRAY_CONTAINS_OP = 2751;
constexpr Oid OID_ARRAY_CONTAINED_OP = 2752;

// DEFAULT_CONTAIN_SEL is more than the fallback answer. It also caps the frequency assumed for
// elements missing from the common-element list, and it is the threshold below which calc_distr
// ignores its rest argument.
constexpr double DEFAULT_CONTAIN_SEL = 0.005;
constexpr double DEFAULT_OVERLAP_SEL = 0.01;
// Bounds the work of the <@ estimate; mcelem_contained_effort_limit turns it into a cap on the
// number of constant elements.
constexpr int EFFORT = 100;

double default_selectivity(Oid operator_)
{
    return operator_ == OID_ARRAY_OVERLAP_OP ? DEFAULT_OVERLAP_SEL : DEFAULT_CONTAIN_SEL;
}

float4 clamp_float4(float4 p)
{
    if (p < 0.0f)
        return 0.0f;
    if (p > 1.0f)
        return 1.0f;
    return p;
}

/* The element comparison that the sorts and searches share; never crosses qsort (see below). */
int element_compare(ResolvedFunction *cmpfunc, Datum a, Datum b)
{
    return DatumGetInt32(FunctionCall2Coll(cmpfunc, DEFAULT_COLLATION_OID, a, b));
}

// Binary search that starts at *index rather than at 0, so looking up ascending values narrows the
// range each time. On a hit *index is the match. On a miss it is the first entry greater than
// value, possibly nmcelem, which is still a valid start for the next larger value. An empty list
// leaves *index unchanged.
bool find_next_mcelem(const Datum *mcelem, int nmcelem, Datum value, int *index, ResolvedFunction *cmpfunc)
{
    int l = *index, r = nmcelem - 1;
    while (l <= r) {
        int i = (l + r) / 2;
        int res = element_compare(cmpfunc, mcelem[i], value);
        if (res == 0) {
            *index = i;
            return true;
        }
        if (res < 0)
            l = i + 1;
        else
            r = i - 1;
    }
    *index = l;
    return false;
}

/* An insertion sort through the function manager: an error may unwind from the comparison safely. */
void sort_elements(Datum *elems, int n, ResolvedFunction *cmpfunc)
{
    /* quadratic for a long constant array in reverse order: cancellable per element */
    for (int i = 1; i < n; i++) {
        CHECK_FOR_INTERRUPTS();
        Datum v = elems[i];
        int j = i - 1;
        // The strict comparison leaves equal elements in place next to each other, which is what
        // the duplicate checks in the estimators rely on.
        while (j >= 0 && element_compare(cmpfunc, elems[j], v) > 0) {
            elems[j + 1] = elems[j];
            j--;
        }
        elems[j + 1] = v;
    }
}

// Borrowed views of the column's element statistics. mcelem is sorted by the element type's
// comparison. numbers holds one frequency per mcelem entry, followed by three extra values. hist
// holds distinct-element-count bounds, followed by the average count. The all-null default means
// no statistics, and the estimators accept it.
struct ElementStats {
    Datum *mcelem = nullptr;
    int nmcelem = 0;
    float4 *numbers = nullptr;
    int nnumbers = 0;
    float4 *hist = nullptr;
    int nhist = 0;
};

} // namespace

// Finds the highest set bit by halving the range: 300 passes the 1 << 8 test, becomes 1 with
// logval 8, and the result is 8. Zero has no logarithm and gives -1.
int floor_log2(uint32 n)
{
    int logval = 0;
    if (n == 0)
        return -1;
    if (n >= (1u << 16)) {
        n >>= 16;
        logval += 16;
    }
    if (n >= (1 << 8)) {
        n >>= 8;
        logval += 8;
    }
    if (n >= (1 << 4)) {
        n >>= 4;
        logval += 4;
    }
    if (n >= (1 << 2)) {
        n >>= 2;
        logval += 2;
    }
    if (n >= (1 << 1))
        logval += 1;
    return logval;
}

// Returns m + 1 probabilities, where entry j is the chance that exactly j of n independent events
// with probabilities p occur. It is built one event at a time: for p = {0.5, 0.2}, the row goes
// from {0.5, 0.5} to {0.4, 0.5, 0.1}. rest is the expected number of further rare events, folded
// in at the end. The caller must pfree the result.
float4 *calc_distr(const float4 *p, int n, int m, float4 rest)
{
    float4 *row = palloc_array<float4>(size_t(m) + 1);
    float4 *prev_row = palloc_array<float4>(size_t(m) + 1);
    row[0] = 1.0f;
    for (int i = 1; i <= n; i++) {
        CHECK_FOR_INTERRUPTS();
        float4 t = p[i - 1];
        std::swap(row, prev_row);
        for (int j = 0; j <= i && j <= m; j++) {
            float4 val = 0.0f;
            // With i - 1 events, prev_row is only filled up to index i - 1. This guard keeps the
            // stale entry at i from being read.
            if (j < i)
                val += prev_row[j] * (1.0f - t);
            if (j > 0)
                val += prev_row[j - 1] * t;
            row[j] = val;
        }
    }
    /* Entries above the number of events considered are 0. */
    for (int j = n + 1; j <= m; j++)
        row[j] = 0.0f;

    // The many rare events are treated as one Poisson variable with mean rest, and its
    // distribution is convolved with the row computed so far. A tiny rest would hardly change the
    // row, so the step is skipped.
    if (rest > DEFAULT_CONTAIN_SEL) {
        std::swap(row, prev_row);
        for (int i = 0; i <= m; i++)
            row[i] = 0.0f;
        float4 t = (float4) exp(-rest);
        for (int i = 0; i <= m; i++) {
            CHECK_FOR_INTERRUPTS();
            for (int j = 0; j <= m - i; j++)
                row[j + i] += prev_row[j] * t;
            // Steps from the Poisson probability of i events to that of i + 1, so no factorial or
            // power has to be computed.
            t *= rest / (float4) (i + 1);
        }
    }
    pfree(prev_row);
    return row;
}

// Turns an equal-height histogram of distinct-element counts into the probability of each exact
// count 0..n. Every box holds 1 / (nhist - 1) of the rows, so nhist must be at least 2. With
// bounds {1, 1, 3, 5}, frac is 1/3: count 1 gets (1 + 0.5/2)/3, about 0.417, while counts 2 and 3
// get 1/6 each. The caller must pfree the result.
float4 *calc_hist(const float4 *hist, int nhist, int n)
{
    float4 *hist_part = palloc_array<float4>(size_t(n) + 1);
    float4 frac = 1.0f / ((float4) (nhist - 1));
    float4 prev_interval = 0;
    int k = 0;
    for (int i = 0; i <= n; i++) {
        int count = 0;
        while (k < nhist && hist[k] <= (float4) i) {
            count++;
            k++;
        }
        if (count > 0) {
            float4 next_interval = k < nhist ? hist[k] - hist[k - 1] : 0;
            // A bound repeated count times encloses count - 1 whole boxes of this single value.
            // The boxes on either side each add half of one value's share.
            float4 val = (float4) (count - 1);
            if (next_interval > 0)
                val += 0.5f / next_interval;
            if (prev_interval > 0)
                val += 0.5f / prev_interval;
            hist_part[i] = frac * val;
            prev_interval = next_interval;
        } else {
            // The count lies strictly inside a box and gets an even share of it. Below the first
            // bound or past the last one prev_interval is 0, and so is the probability.
            hist_part[i] = prev_interval > 0 ? frac / prev_interval : 0.0f;
        }
    }
    return hist_part;
}

// Estimates @> as the product of the element frequencies and && as the chance that at least one
// element occurs, assuming independence. Both mcelem and array_data must be sorted by cmpfunc, and
// array_data must hold no nulls. With no items, @> yields 1 and && yields 0.
double mcelem_array_contain_overlap_selec(const Datum *mcelem, int nmcelem, const float4 *numbers, int nnumbers,
                                          const Datum *array_data, int nitems, Oid operator_,
                                          ResolvedFunction *cmpfunc)
{
    float4 minfreq;
    // The frequencies are usable only with exactly three extra values behind them. Otherwise every
    // element gets the default: minfreq becomes 0.01, and half of it is 0.005.
    if (nnumbers != nmcelem + 3) {
        numbers = nullptr;
        nnumbers = 0;
    }
    if (numbers != nullptr)
        minfreq = numbers[nmcelem];
    else
        minfreq = 2 * (float4) DEFAULT_CONTAIN_SEL;

    // Compares nitems binary searches with one merge pass over both lists. For 100 common
    // elements, 3 items cost 18 against 103 and are searched, whereas 50 items cost 300 against
    // 150 and are merged.
    bool use_bsearch = nitems * floor_log2((uint32) nmcelem) < nmcelem + nitems;
    float4 selec = operator_ == OID_ARRAY_CONTAINS_OP ? 1.0f : 0.0f;
    int mcelem_index = 0;
    for (int i = 0; i < nitems; i++) {
        bool match = false;
        if (i > 0 && element_compare(cmpfunc, array_data[i - 1], array_data[i]) == 0)
            continue;
        if (use_bsearch)
            match = find_next_mcelem(mcelem, nmcelem, array_data[i], &mcelem_index, cmpfunc);
        else {
            // mcelem_index is not reset between items: both lists ascend, so entries below this
            // item cannot match a later one.
            while (mcelem_index < nmcelem) {
                int cmp = element_compare(cmpfunc, mcelem[mcelem_index], array_data[i]);
                if (cmp < 0)
                    mcelem_index++;
                else {
                    if (cmp == 0)
                        match = true;
                    break;
                }
            }
        }
        float4 elem_selec;
        if (match && numbers != nullptr) {
            elem_selec = numbers[mcelem_index];
            // Duplicates of this item are skipped above, so the matched entry is finished with.
            mcelem_index++;
        } else
            elem_selec = std::min((float4) DEFAULT_CONTAIN_SEL, minfreq / 2);

        if (operator_ == OID_ARRAY_CONTAINS_OP)
            selec *= elem_selec;
        else
            selec = selec + elem_selec - selec * elem_selec;
        selec = clamp_float4(selec);
    }
    return selec;
}

// Caps the number of constant elements so that n * (nmcelem + n) stays near EFFORT * nmcelem; n is
// the positive root of that quadratic. With 100 common elements, 60 items are under the limit of
// 62 and all stay, but 80 exceed 55 and are cut to 61.
int mcelem_contained_effort_limit(int nmcelem, int nitems)
{
    if (nmcelem + nitems > 0 && nitems > EFFORT * nmcelem / (nmcelem + nitems)) {
        double b = (double) nmcelem;
        int n = (int) ((sqrt(b * b + 4 * EFFORT * b) - b) * 0.5);
        return std::min(nitems, n);
    }
    return nitems;
}

// Estimates column <@ constant, which requires that no element outside the constant occurs. Plain
// independence would misjudge array lengths, so the result is corrected with the distinct-count
// histogram. Both element lists must be sorted by cmpfunc, and the constant must hold no nulls.
double mcelem_array_contained_selec(const Datum *mcelem, int nmcelem, const float4 *numbers, int nnumbers,
                                    const Datum *array_data, int nitems, const float4 *hist, int nhist,
                                    ResolvedFunction *cmpfunc)
{
    if (numbers == nullptr || nnumbers != nmcelem + 3)
        return DEFAULT_CONTAIN_SEL;
    // The last histogram entry is the average count, not a bound, so three entries are the least
    // that leave the two bounds calc_hist needs.
    if (hist == nullptr || nhist < 3)
        return DEFAULT_CONTAIN_SEL;

    float4 minfreq = numbers[nmcelem];
    float4 nullelem_freq = numbers[nmcelem + 2];
    float4 avg_count = hist[nhist - 1];
    // Starts as the average number of distinct elements per array. Subtracting every common
    // element's frequency leaves the expected number of elements outside the list.
    float4 rest = avg_count;
    float4 mult = 1.0f;
    float4 *elem_selec = palloc_array<float4>(size_t(nitems) + 1);
    int unique_nitems = 0;
    int mcelem_index = 0;

    for (int i = 0; i < nitems; i++) {
        bool match = false;
        if (i > 0 && element_compare(cmpfunc, array_data[i - 1], array_data[i]) == 0)
            continue;
        while (mcelem_index < nmcelem) {
            int cmp = element_compare(cmpfunc, mcelem[mcelem_index], array_data[i]);
            if (cmp < 0) {
                // This common element is not in the constant, so it must be absent from the
                // column's array.
                mult *= (1.0f - numbers[mcelem_index]);
                rest -= numbers[mcelem_index];
                mcelem_index++;
            } else {
                if (cmp == 0)
                    match = true;
                break;
            }
        }
        if (match) {
            elem_selec[unique_nitems] = numbers[mcelem_index];
            rest -= numbers[mcelem_index];
            mcelem_index++;
        } else
            elem_selec[unique_nitems] = std::min((float4) DEFAULT_CONTAIN_SEL, minfreq / 2);
        unique_nitems++;
    }
    // Common elements greater than the last constant element must be absent too.
    while (mcelem_index < nmcelem) {
        mult *= (1.0f - numbers[mcelem_index]);
        rest -= numbers[mcelem_index];
        mcelem_index++;
    }
    // Poisson chance that no element outside the common list occurs, given that rest of them are
    // expected.
    mult *= (float4) exp(-rest);

    /* Too much work for many elements: keep only the most selective ones. */
    int kept = mcelem_contained_effort_limit(nmcelem, unique_nitems);
    if (kept < unique_nitems) {
        // Descending order makes the cut drop the lowest frequencies. The array no longer lines up
        // with array_data afterwards, but only calc_distr reads it from here on.
        std::sort(elem_selec, elem_selec + unique_nitems, [](float4 a, float4 c) { return a > c; });
        unique_nitems = kept;
    }

    float4 *dist = calc_distr(elem_selec, unique_nitems, unique_nitems, 0.0f);
    float4 *mcelem_dist = calc_distr(numbers, nmcelem, unique_nitems, rest);
    float4 *hist_part = calc_hist(hist, nhist - 1, unique_nitems);

    float4 selec = 0.0f;
    for (int i = 0; i <= unique_nitems; i++) {
        // For each length i, dist[i] * mult is the chance of having exactly i elements, all from
        // the constant. Dividing by mcelem_dist[i], the chance of any i elements, makes it
        // conditional on the length, and hist_part[i] then weights it by how common that length
        // really is. The test avoids a division by zero.
        if (mcelem_dist[i] > 0)
            selec += hist_part[i] * mult * dist[i] / mcelem_dist[i];
    }
    pfree(dist);
    pfree(mcelem_dist);
    pfree(hist_part);
    pfree(elem_selec);

    // Nulls were dropped from the constant, and a null in the column's array can never be matched,
    // so arrays holding one are excluded.
    selec *= (1.0f - nullelem_freq);
    return clamp_float4(selec);
}

namespace {

// Prepares the constant array for the estimators, which need non-null elements in sorted order,
// and dispatches on the operator. The column is taken to be the left operand.
double mcelem_array_selec(ArrayValue *array, TypeCacheItem *typentry, const ElementStats &st, Oid operator_)
{
    int num_elems;
    Datum *elem_values;
    bool *elem_nulls;
    deconstruct_array(array, typentry->type_id, typentry->typlen, typentry->typbyval, typentry->typalign,
                      &elem_values, &elem_nulls, &num_elems);
    int nonnull_nitems = 0;
    bool null_present = false;
    for (int i = 0; i < num_elems; i++) {
        if (elem_nulls[i])
            null_present = true;
        else
            elem_values[nonnull_nitems++] = elem_values[i];
    }
    /* No array contains a null element as an equal one. */
    if (null_present && operator_ == OID_ARRAY_CONTAINS_OP)
        return 0.0;
    sort_elements(elem_values, nonnull_nitems, &typentry->cmp_proc_finfo);

    if (operator_ == OID_ARRAY_CONTAINS_OP || operator_ == OID_ARRAY_OVERLAP_OP)
        return mcelem_array_contain_overlap_selec(st.mcelem, st.nmcelem, st.numbers, st.nnumbers, elem_values,
                                                  nonnull_nitems, operator_, &typentry->cmp_proc_finfo);
    if (operator_ == OID_ARRAY_CONTAINED_OP)
        return mcelem_array_contained_selec(st.mcelem, st.nmcelem, st.numbers, st.nnumbers, elem_values,
                                            nonnull_nitems, st.hist, st.nhist, &typentry->cmp_proc_finfo);
    elog(ERROR, "arraycontsel called for unrecognized operator %u", operator_);
    qx_unreachable();
}

// Owns the statistics slots for the length of a scope and frees in its destructor only those that
// were fetched. The estimators get plain pointers through st, which must not outlive this object.
struct ElementSlots {
    ElementStats st;
    Oid elemtype = InvalidOid;
    bool have_mcelem = false, have_hist = false;

    void read(ExaminedVariable *vardata, Oid elem, bool want_hist)
    {
        elemtype = elem;
        have_mcelem = get_attstatsslot(vardata->stats_row, elem, vardata->stats_typmod, STATISTIC_KIND_MCELEM,
                                       InvalidOid, nullptr, &st.mcelem, &st.nmcelem, &st.numbers, &st.nnumbers);
        // Only the <@ estimate uses the histogram, and it is worthless there without the common
        // elements.
        if (have_mcelem && want_hist)
            have_hist = get_attstatsslot(vardata->stats_row, elem, vardata->stats_typmod, STATISTIC_KIND_DECHIST,
                                         InvalidOid, nullptr, nullptr, nullptr, &st.hist, &st.nhist);
    }
    ~ElementSlots()
    {
        if (have_mcelem)
            free_attstatsslot(elemtype, st.mcelem, st.nmcelem, st.numbers, st.nnumbers);
        if (have_hist)
            free_attstatsslot(elemtype, nullptr, 0, st.hist, st.nhist);
    }
};

// Estimates column op constant for matching element types, with the column on the left. Without a
// comparison function for the element type nothing can be sorted or searched, so the operator's
// default is returned.
double calc_arraycontsel(ExaminedVariable *vardata, Datum constval, Oid elemtype, Oid operator_)
{
    TypeCacheItem *typentry = lookup_type_cache(elemtype, TYPECACHE_CMP_PROC_FINFO);
    if (!OidIsValid(typentry->cmp_proc_finfo.function_oid))
        return default_selectivity(operator_);
    ArrayValue *array = DatumGetArrayTypeP(constval);
    double selec;
    if (vardata->stats_row != nullptr) {
        ElementSlots slots;
        slots.read(vardata, elemtype, operator_ == OID_ARRAY_CONTAINED_OP);
        selec = mcelem_array_selec(array, typentry, slots.st, operator_);
        // The element statistics describe non-null arrays only, and a null array never satisfies
        // these operators.
        selec *= 1.0 - stats_null_fraction(vardata);
    } else
        selec = mcelem_array_selec(array, typentry, ElementStats{}, operator_);
    // Reading the datum may have produced a detoasted copy; only such a copy is ours to free.
    if ((Pointer) array != DatumGetPointer(constval))
        pfree(array);
    return selec;
}

} // namespace

// Estimates constant = or <> ANY / ALL (array column) by treating the constant as a one-element
// array. A return of -1.0 lies outside the range of selectivities and means that no estimate could
// be made here.
double scalararraysel_containment(PlannerInfo *root, Node *leftop, Node *rightop, Oid elemtype, bool isEquality,
                                  bool useOr, int varRelid)
{
    ExaminedVariable vardata;
    examine_variable(root, rightop, varRelid, &vardata);
    if (vardata.rel == nullptr) {
        ReleaseVariableStats(vardata);
        return -1.0;
    }
    leftop = estimate_expression_value(root, leftop);
    if (!IsA(leftop, Const)) {
        ReleaseVariableStats(vardata);
        return -1.0;
    }
    if (((Const *) leftop)->constisnull) {
        ReleaseVariableStats(vardata);
        return 0.0;
    }
    Const *constant = (Const *) leftop;
    TypeCacheItem *typentry = lookup_type_cache(elemtype, TYPECACHE_CMP_PROC_FINFO);
    if (!OidIsValid(typentry->cmp_proc_finfo.function_oid)) {
        ReleaseVariableStats(vardata);
        return -1.0;
    }
    ResolvedFunction *cmpfunc = &typentry->cmp_proc_finfo;
    // x <> ANY (a) is NOT (x = ALL (a)), and likewise with ANY and ALL exchanged. The equality
    // form is estimated, and the result is inverted at the end.
    if (!isEquality)
        useOr = !useOr;

    double selec;
    ElementSlots slots;
    if (vardata.stats_row != nullptr)
        slots.read(&vardata, elemtype, !useOr);
    const ElementStats &st = slots.st;
    // x = ANY (a) is the same as a @> {x}. x = ALL (a) means a has no element but x, which is a <@
    // {x}. A single element is trivially sorted and free of duplicates.
    if (useOr)
        selec = mcelem_array_contain_overlap_selec(st.mcelem, st.nmcelem, st.numbers, st.nnumbers,
                                                   &constant->constvalue, 1, OID_ARRAY_CONTAINS_OP, cmpfunc);
    else
        selec = mcelem_array_contained_selec(st.mcelem, st.nmcelem, st.numbers, st.nnumbers, &constant->constvalue, 1,
                                             st.hist, st.nhist, cmpfunc);
    if (vardata.stats_row != nullptr)
        selec *= 1.0 - stats_null_fraction(&vardata);
    ReleaseVariableStats(vardata);
    if (!isEquality)
        selec = 1.0 - selec;
    return selec < 0.0 ? 0.0 : (selec > 1.0 ? 1.0 : selec);
}

Datum arraycontsel(QX_FUNCTION_ARGS)
{
    PlannerInfo *root = (PlannerInfo *) QX_GETARG_POINTER(0);
    Oid operator_ = QX_GETARG_OID(1);
    List *args = (List *) QX_GETARG_POINTER(2);
    int varRelid = QX_GETARG_INT32(3);

    ExaminedVariable vardata;
    Node *other;
    bool varonleft;
    if (!get_restriction_variable(root, args, varRelid, &vardata, &other, &varonleft))
        QX_RETURN_FLOAT8(default_selectivity(operator_));
    if (!IsA(other, Const)) {
        ReleaseVariableStats(vardata);
        QX_RETURN_FLOAT8(default_selectivity(operator_));
    }
    if (((Const *) other)->constisnull) {
        ReleaseVariableStats(vardata);
        QX_RETURN_FLOAT8(0.0);
    }
    // The estimators expect the column on the left, so constant @> column becomes column <@
    // constant and the reverse. && is symmetric and needs no change.
    if (!varonleft) {
        if (operator_ == OID_ARRAY_CONTAINS_OP)
            operator_ = OID_ARRAY_CONTAINED_OP;
        else if (operator_ == OID_ARRAY_CONTAINED_OP)
            operator_ = OID_ARRAY_CONTAINS_OP;
    }
    double selec;
    Oid element_typeid = get_base_element_type(((Const *) other)->consttype);
    // The constant's elements are compared with the column's common elements by one comparison
    // function, so both sides must have the same element type.
    if (OidIsValid(element_typeid) && element_typeid == get_base_element_type(vardata.exposed_type))
        selec = calc_arraycontsel(&vardata, ((Const *) other)->constvalue, element_typeid, operator_);
    else
        selec = default_selectivity(operator_);
    ReleaseVariableStats(vardata);
    QX_RETURN_FLOAT8(selec < 0.0 ? 0.0 : (selec > 1.0 ? 1.0 : selec));
}

// Join clauses offer no constant to look up, so only the operator's default is returned.
Datum arraycontjoinsel(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8(default_selectivity(QX_GETARG_OID(1)));
}
