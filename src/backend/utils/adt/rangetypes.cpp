/*
 * Range values: the stored form (serialiser, deserialiser, flags), bound
 * comparison, and the SQL functions every range type shares: constructors,
 * accessors, position tests, set operations, the comparison family, hash,
 * and the canonical and subtype-difference functions of the built-in ranges.
 */
#include "corvex.h"

#include "utils/rangetypes.h"

#include "access/hash.h"
#include "access/tupmacs.h"
#include "catalog/qx_oids.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/format_type.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"
#include "varatt.h"

#include <cstring>

namespace {

/* The 1-byte header form holds up to 127 bytes in all, data included. */
bool can_make_short(Datum value, char typstorage)
{
    // The test works from the size of the 4-byte form: 126 data bytes give 130 - 4 + 1 = 127,
    // which fits, and 127 data bytes give 128, which does not. Storage 'p' keeps the full header.
    const void *p = DatumGetPointer(value);
    return typstorage != 'p' && VARATT_IS_4B_U(p) && VARSIZE_4B(p) - VARHDRSZ + VARHDRSZ_SHORT <= VARATT_SHORT_MAX;
}

// The result is the new running total, not the size of the value alone, because the padding
// depends on where the value starts. The cases must match those of datum_write, or range_serialize
// allocates the wrong size.
Size datum_compute_size(Size data_length, Datum val, bool typbyval, char typalign, int16 typlen, char typstorage)
{
    // A value that will be shortened needs no alignment: 3 data bytes behind a 4-byte header, 7
    // bytes in all, add only 4 to the total.
    if (!typbyval && typlen == -1 && can_make_short(val, typstorage))
        return data_length + VARSIZE_4B(DatumGetPointer(val)) - VARHDRSZ + VARHDRSZ_SHORT;
    if (!(typlen == -1 && VARATT_IS_1B(DatumGetPointer(val))) && !(typlen == -1 && VARATT_IS_EXTERNAL(DatumGetPointer(val))))
        data_length = att_align_nominal(data_length, typalign);
    if (typlen > 0)
        return data_length + typlen;
    if (typlen == -1)
        return data_length + VARSIZE_ANY(DatumGetPointer(val));
    return data_length + strlen(DatumGetCString(val)) + 1;
}

// Writes at ptr and returns the first byte after the value. base is the start of the range, and
// padding is computed from the offset to it, the same offset that datum_compute_size counts.
char *datum_write(char *base, char *ptr, Datum datum, bool typbyval, char typalign, int16 typlen, char typstorage)
{
    Size data_length;
    if (typbyval) {
        if (typlen != 1 && typlen != 2 && typlen != 4 && typlen != 8)
            elog(ERROR, "unsupported byval length: %d", (int) typlen);
        ptr = base + att_align_nominal(ptr - base, typalign);
        store_att_byval(ptr, datum, typlen);
        data_length = typlen;
    } else if (typlen == -1) {
        const void *val = DatumGetPointer(datum);
        // A toast pointer would tie the range to data stored elsewhere, so it is refused;
        // range_serialize detoasts variable-length bounds before it gets here.
        if (VARATT_IS_EXTERNAL(val)) {
            elog(ERROR, "cannot store a toast pointer inside a range");
        } else if (VARATT_IS_1B(val)) {
            data_length = VARSIZE_1B(val);
            memcpy(ptr, val, data_length);
        } else if (can_make_short(datum, typstorage)) {
            data_length = VARSIZE_4B(val) - VARHDRSZ;
            // The short header counts itself: 3 data bytes get a header of 4. data_length is
            // raised by 1 afterwards, so that ptr moves past header and data.
            SET_VARSIZE_SHORT(ptr, data_length + VARHDRSZ_SHORT);
            memcpy(ptr + VARHDRSZ_SHORT, VARDATA(val), data_length);
            data_length += VARHDRSZ_SHORT;
        } else {
            ptr = base + att_align_nominal(ptr - base, typalign);
            data_length = VARSIZE_4B(val);
            memcpy(ptr, val, data_length);
        }
    } else if (typlen == -2) {
        data_length = strlen(DatumGetCString(datum)) + 1;
        memcpy(ptr, DatumGetPointer(datum), data_length);
    } else {
        ptr = base + att_align_nominal(ptr - base, typalign);
        data_length = typlen;
        memcpy(ptr, DatumGetPointer(datum), data_length);
    }
    return ptr + data_length;
}

// The default argument is evaluated at the call site, so routine names the calling function in the
// error. Helpers that stand between pass their own routine on, which keeps the name of the outer
// function.
void check_same_type(const RangeValue *r1, const RangeValue *r2, const char *routine = __builtin_FUNCTION())
{
    if (RangeTypeGetOid(r1) != RangeTypeGetOid(r2))
        elog_as(routine, ERROR, "range types do not match");
}

/* Both ranges' bounds, deserialised, with the type cache of the first. */
struct RangePair {
    TypeCacheItem *typcache;
    RangeBoundDesc l1, u1, l2, u2;
    bool e1, e2;
};

RangePair deserialize_pair(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2,
                           const char *routine = __builtin_FUNCTION())
{
    check_same_type(r1, r2, routine);
    RangePair p{};
    p.typcache = typcache;
    range_deserialize(typcache, r1, &p.l1, &p.u1, &p.e1);
    range_deserialize(typcache, r2, &p.l2, &p.u2, &p.e2);
    return p;
}

int range_cmp_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2)
{
    // Empty ranges equal each other and sort before the rest. Otherwise the lower bound decides
    // and the upper one only breaks a tie: [1,5) sorts before [1,7), and [1,9) before [2,3).
    RangePair p = deserialize_pair(typcache, r1, r2);
    if (p.e1 && p.e2)
        return 0;
    if (p.e1)
        return -1;
    if (p.e2)
        return 1;
    int cmp = range_cmp_bounds(typcache, &p.l1, &p.l2);
    return cmp != 0 ? cmp : range_cmp_bounds(typcache, &p.u1, &p.u2);
}

/* Whether a gap from upper to lower holds no element: the range between them, bounds inverted, is empty. */
bool bounds_adjacent(TypeCacheItem *typcache, RangeBoundDesc upper, RangeBoundDesc lower)
{
    int cmp = range_cmp_bound_values(typcache, &upper, &lower);
    // For 5] and [6 over integers the gap is (5,6), which the canonical function turns into [6,6),
    // an empty range, so the bounds are adjacent. Without a canonical function the type is taken
    // as continuous, and a gap between different values counts as holding elements. upper and
    // lower are copies, so flipping them leaves the caller's bounds alone.
    if (cmp < 0) {
        if (!OidIsValid(typcache->rng_canonical_finfo.function_oid))
            return false;
        upper.is_inclusive = !upper.is_inclusive;
        upper.is_lower = true;
        lower.is_inclusive = !lower.is_inclusive;
        lower.is_lower = false;
        RangeValue *between = make_range(typcache, &upper, &lower, false);
        return (range_get_flags(between) & RF_EMPTY) != 0;
    }
    // At the same value, one bound and only one must include it: 5) and [5 meet, 5] and [5 share
    // the point, and 5) and (5 leave it out.
    if (cmp == 0)
        return upper.is_inclusive != lower.is_inclusive;
    return false;
}

} // namespace

TypeCacheItem *range_get_typcache(FunctionCallFrame *fcinfo, Oid rngtypid)
{
    // The entry is kept in the function's extra, so repeated calls skip the lookup, and its type
    // is compared in case a later call brings another range type. A function that calls this must
    // not keep anything else in extra.
    ResolvedFunction *flinfo = fcinfo != nullptr ? fcinfo->function : nullptr;
    auto *typcache = flinfo != nullptr ? (TypeCacheItem *) flinfo->extra : nullptr;
    if (typcache == nullptr || typcache->type_id != rngtypid) {
        typcache = lookup_type_cache(rngtypid, TYPECACHE_RANGE_INFO);
        if (typcache->rngelemtype == nullptr)
            elog(ERROR, "type %u is not a range type", rngtypid);
        if (flinfo != nullptr)
            flinfo->extra = typcache;
    }
    return typcache;
}

// Builds the stored form: the fixed part with the type id, the lower value, the upper value and,
// in the last byte, the flags. An infinite bound or an empty range stores no value. Canonical form
// is left to make_range. The caller's bounds can be changed, as a variable-length value is
// replaced by its detoasted form.
RangeValue *range_serialize(TypeCacheItem *typcache, RangeBoundDesc *lower, RangeBoundDesc *upper, bool empty)
{
    uint8 flags = 0;
    if (empty) {
        flags = RF_EMPTY;
    } else {
        int cmp = range_cmp_bound_values(typcache, lower, upper);
        if (cmp > 0)
            ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION),
                            errmsg("range lower bound must be less than or equal to range upper bound")));
        // With equal values only [5,5] survives, as a range of one point; [5,5), (5,5] and (5,5)
        // hold nothing and become the empty range.
        if (cmp == 0 && !(lower->is_inclusive && upper->is_inclusive)) {
            flags = RF_EMPTY;
        } else {
            // Infinity is tested first, so an infinite bound is not also marked inclusive,
            // whatever the caller asked for, and equal ranges get equal flags.
            flags |= lower->is_infinite ? RF_LOWER_INF : (lower->is_inclusive ? RF_LOWER_INC : 0);
            flags |= upper->is_infinite ? RF_UPPER_INF : (upper->is_inclusive ? RF_UPPER_INC : 0);
        }
    }

    TypeCacheItem *elem = typcache->rngelemtype;
    int16 typlen = elem->typlen;
    bool typbyval = elem->typbyval;
    char typalign = elem->typalign;
    char typstorage = elem->typstorage;

    Size size = sizeof(RangeValue);
    if (!(flags & RANGE_NO_LOWER_VALUE)) {
        // Detoasting must come before the size is computed, and the new value is put back into the
        // bound so that datum_write later sees the same bytes.
        if (typlen == -1)
            lower->value = PointerGetDatum(qx_detoast_datum_packed((varlena *) DatumGetPointer(lower->value)));
        size = datum_compute_size(size, lower->value, typbyval, typalign, typlen, typstorage);
    }
    if (!(flags & RANGE_NO_UPPER_VALUE)) {
        if (typlen == -1)
            upper->value = PointerGetDatum(qx_detoast_datum_packed((varlena *) DatumGetPointer(upper->value)));
        size = datum_compute_size(size, upper->value, typbyval, typalign, typlen, typstorage);
    }
    size += sizeof(uint8);

    // Zeroed memory matters because datum_write skips padding without writing it, and those bytes
    // would otherwise be undefined.
    auto *range = (RangeValue *) palloc0(size);
    SET_VARSIZE(range, size);
    range->rangetypid = typcache->type_id;
    char *base = (char *) range;
    char *ptr = base + sizeof(RangeValue);
    if (!(flags & RANGE_NO_LOWER_VALUE))
        ptr = datum_write(base, ptr, lower->value, typbyval, typalign, typlen, typstorage);
    if (!(flags & RANGE_NO_UPPER_VALUE))
        ptr = datum_write(base, ptr, upper->value, typbyval, typalign, typlen, typstorage);
    Assert((Size) (ptr - base) == size - 1);
    *ptr = (char) flags;
    return range;
}

void range_deserialize(TypeCacheItem *typcache, const RangeValue *range, RangeBoundDesc *lower,
                       RangeBoundDesc *upper, bool *empty)
{
    Assert(RangeTypeGetOid(range) == typcache->type_id);
    uint8 flags = range_get_flags(range);
    TypeCacheItem *elem = typcache->rngelemtype;
    int16 typlen = elem->typlen;
    bool typbyval = elem->typbyval;
    char typalign = elem->typalign;

    const char *base = (const char *) range;
    uintptr_t off = sizeof(RangeValue);
    Datum lbound = 0, ubound = 0;
    // The values are found by walking in the order they were written: the upper one starts after
    // the lower one, or directly after the fixed part when no lower value is stored.
    if (!(flags & RANGE_NO_LOWER_VALUE)) {
        off = att_align_pointer(off, typalign, typlen, base + off);
        // For a by-reference element type this is a pointer into the range itself, so the bound is
        // valid no longer than the range.
        lbound = fetch_att(base + off, typbyval, typlen);
        off = att_addlength_pointer(off, typlen, base + off);
    }
    if (!(flags & RANGE_NO_UPPER_VALUE)) {
        off = att_align_pointer(off, typalign, typlen, base + off);
        ubound = fetch_att(base + off, typbyval, typlen);
    }
    *empty = (flags & RF_EMPTY) != 0;
    lower->value = lbound;
    lower->is_infinite = (flags & RF_LOWER_INF) != 0;
    lower->is_inclusive = (flags & RF_LOWER_INC) != 0;
    lower->is_lower = true;
    upper->value = ubound;
    upper->is_infinite = (flags & RF_UPPER_INF) != 0;
    upper->is_inclusive = (flags & RF_UPPER_INC) != 0;
    upper->is_lower = false;
}

uint8 range_get_flags(const RangeValue *range)
{
    // With the flags in the last byte, no type cache is needed to read them. VARSIZE reads a
    // 4-byte header, so the range must be in its detoasted form.
    return *((const uint8 *) range + VARSIZE(range) - 1);
}

void range_set_contain_empty(RangeValue *range)
{
    *((uint8 *) range + VARSIZE(range) - 1) |= RF_CONTAINS_EMPTY;
}

RangeValue *make_range(TypeCacheItem *typcache, RangeBoundDesc *lower, RangeBoundDesc *upper, bool empty)
{
    RangeValue *range = range_serialize(typcache, lower, upper, empty);
    // An empty range skips the canonical function, which otherwise gets the serialised range and
    // may return a different one: over integers (1,3] becomes [2,4).
    if (OidIsValid(typcache->rng_canonical_finfo.function_oid) && !(range_get_flags(range) & RF_EMPTY))
        range = DatumGetRangeValue(
            FunctionCall1Coll(&typcache->rng_canonical_finfo, InvalidOid, PointerGetDatum(range)));
    return range;
}

RangeValue *make_empty_range(TypeCacheItem *typcache)
{
    RangeBoundDesc lower{0, false, false, true};
    RangeBoundDesc upper{0, false, false, false};
    return make_range(typcache, &lower, &upper, true);
}

namespace {

/* Steps shared by both comparisons when at least one bound is infinite. */
int cmp_infinite(const RangeBoundDesc *b1, const RangeBoundDesc *b2)
{
    // An infinite lower bound is below everything and an infinite upper bound above everything;
    // only two of the same side are equal.
    if (b1->is_infinite && b2->is_infinite) {
        if (b1->is_lower == b2->is_lower)
            return 0;
        return b1->is_lower ? -1 : 1;
    }
    if (b1->is_infinite)
        return b1->is_lower ? -1 : 1;
    return b2->is_lower ? 1 : -1;
}

int cmp_values(TypeCacheItem *typcache, const RangeBoundDesc *b1, const RangeBoundDesc *b2)
{
    return DatumGetInt32(FunctionCall2Coll(&typcache->rng_cmp_proc_finfo, typcache->rng_collation, b1->value,
                                           b2->value));
}

} // namespace

// At one value the order is 5), then [5 and 5], which are equal, then (5. An exclusive upper bound
// is therefore less than an inclusive lower one at the same value, which is what makes [1,5) lie
// before [5,9) without overlapping it.
int range_cmp_bounds(TypeCacheItem *typcache, const RangeBoundDesc *b1, const RangeBoundDesc *b2)
{
    if (b1->is_infinite || b2->is_infinite)
        return cmp_infinite(b1, b2);
    int result = cmp_values(typcache, b1, b2);
    if (result != 0)
        return result;
    if (!b1->is_inclusive && !b2->is_inclusive) {
        if (b1->is_lower == b2->is_lower)
            return 0;
        return b1->is_lower ? 1 : -1;
    }
    if (!b1->is_inclusive)
        return b1->is_lower ? 1 : -1;
    if (!b2->is_inclusive)
        return b2->is_lower ? -1 : 1;
    return 0;
}

// Inclusiveness is left out, so 5) and [5 compare equal. Serialising and the adjacency test need
// this, since they judge inclusiveness separately.
int range_cmp_bound_values(TypeCacheItem *typcache, const RangeBoundDesc *b1, const RangeBoundDesc *b2)
{
    if (b1->is_infinite || b2->is_infinite)
        return cmp_infinite(b1, b2);
    return cmp_values(typcache, b1, b2);
}

/* ---- position tests ---- */

bool range_eq_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2)
{
    RangePair p = deserialize_pair(typcache, r1, r2);
    if (p.e1 && p.e2)
        return true;
    if (p.e1 != p.e2)
        return false;
    return range_cmp_bounds(typcache, &p.l1, &p.l2) == 0 && range_cmp_bounds(typcache, &p.u1, &p.u2) == 0;
}

bool range_ne_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2)
{
    return !range_eq_internal(typcache, r1, r2);
}

bool range_contains_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2)
{
    RangePair p = deserialize_pair(typcache, r1, r2);
    // r2 is tested first, so that an empty range is contained in every range, even in an empty
    // one.
    if (p.e2)
        return true;
    if (p.e1)
        return false;
    return range_cmp_bounds(typcache, &p.l1, &p.l2) <= 0 && range_cmp_bounds(typcache, &p.u1, &p.u2) >= 0;
}

bool range_contained_by_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2)
{
    return range_contains_internal(typcache, r2, r1);
}

bool range_before_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2)
{
    RangePair p = deserialize_pair(typcache, r1, r2);
    // An empty range has no meaningful bounds, so its flag is tested before they are compared.
    // With an empty range on either side, this test and the three after it are false.
    return !p.e1 && !p.e2 && range_cmp_bounds(typcache, &p.u1, &p.l2) < 0;
}

bool range_after_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2)
{
    RangePair p = deserialize_pair(typcache, r1, r2);
    return !p.e1 && !p.e2 && range_cmp_bounds(typcache, &p.l1, &p.u2) > 0;
}

bool range_overleft_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2)
{
    RangePair p = deserialize_pair(typcache, r1, r2);
    return !p.e1 && !p.e2 && range_cmp_bounds(typcache, &p.u1, &p.u2) <= 0;
}

bool range_overright_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2)
{
    RangePair p = deserialize_pair(typcache, r1, r2);
    return !p.e1 && !p.e2 && range_cmp_bounds(typcache, &p.l1, &p.l2) >= 0;
}

bool range_overlaps_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2)
{
    RangePair p = deserialize_pair(typcache, r1, r2);
    if (p.e1 || p.e2)
        return false;
    /*
     * Either lower bound lies inside the other range: with l1 >= l2 that is
     * l1 <= u2 (l2 <= u1 follows), with l1 < l2 it is l2 <= u1 (l1 <= u2
     * follows); so both tests together decide it in at most two comparisons.
     */
    return range_cmp_bounds(typcache, &p.l1, &p.u2) <= 0 && range_cmp_bounds(typcache, &p.l2, &p.u1) <= 0;
}

bool range_adjacent_internal(TypeCacheItem *typcache, const RangeValue *r1, const RangeValue *r2)
{
    RangePair p = deserialize_pair(typcache, r1, r2);
    if (p.e1 || p.e2)
        return false;
    // Chooses the two bounds that could meet: the upper bound of the range on the left and the
    // lower bound of the other. For overlapping ranges the second call finds upper above lower and
    // gives false.
    if (range_cmp_bound_values(typcache, &p.u1, &p.l2) <= 0)
        return bounds_adjacent(typcache, p.u1, p.l2);
    return bounds_adjacent(typcache, p.u2, p.l1);
}

bool range_contains_elem_internal(TypeCacheItem *typcache, const RangeValue *r, Datum val)
{
    RangeBoundDesc lower, upper;
    bool empty;
    range_deserialize(typcache, r, &lower, &upper, &empty);
    if (empty)
        return false;
    // Bare values are compared in the order bound, element, so the sign is read in opposite ways
    // at the two ends: above 0 puts the element below the lower bound, below 0 puts it above the
    // upper one.
    auto cmp = [typcache](Datum a, Datum b) {
        return DatumGetInt32(FunctionCall2Coll(&typcache->rng_cmp_proc_finfo, typcache->rng_collation, a, b));
    };
    if (!lower.is_infinite) {
        int k = cmp(lower.value, val);
        if (k > 0 || (k == 0 && !lower.is_inclusive))
            return false;
    }
    if (upper.is_infinite)
        return true;
    int k = cmp(upper.value, val);
    return !(k < 0 || (k == 0 && !upper.is_inclusive));
}

/* ---- SQL functions ---- */

namespace {

Datum construct_range(FunctionCallFrame *fcinfo, uint8 incl_flags)
{
    // The range type comes from the result type of the call expression, as the bounds carry only
    // element values. This lets the same constructors serve every range type.
    Oid rngtypid = get_fn_expr_rettype(fcinfo->function);
    TypeCacheItem *typcache = range_get_typcache(fcinfo, rngtypid);
    // A null argument means an infinite bound. Its value of 0 is a placeholder, which neither the
    // comparison nor the serialiser reads.
    RangeBoundDesc lower{QX_ARGISNULL(0) ? (Datum) 0 : QX_GETARG_DATUM(0), QX_ARGISNULL(0),
                         (incl_flags & RF_LOWER_INC) != 0, true};
    RangeBoundDesc upper{QX_ARGISNULL(1) ? (Datum) 0 : QX_GETARG_DATUM(1), QX_ARGISNULL(1),
                         (incl_flags & RF_UPPER_INC) != 0, false};
    QX_RETURN_RANGE(make_range(typcache, &lower, &upper, false));
}

/* Deserialises the one range argument. */
struct OneRange {
    TypeCacheItem *typcache;
    RangeBoundDesc lower, upper;
    bool empty;
};

OneRange one_range(FunctionCallFrame *fcinfo, RangeValue *r)
{
    OneRange o{};
    o.typcache = range_get_typcache(fcinfo, RangeTypeGetOid(r));
    range_deserialize(o.typcache, r, &o.lower, &o.upper, &o.empty);
    return o;
}

using RangePairTest = bool (*)(TypeCacheItem *, const RangeValue *, const RangeValue *);

// The types are checked here, before the test runs its own check, so that the error names the SQL
// function: range_eq calls this, and routine is then range_eq.
Datum range_test(FunctionCallFrame *fcinfo, RangePairTest test, const char *routine = __builtin_FUNCTION())
{
    RangeValue *r1 = QX_GETARG_RANGE(0);
    RangeValue *r2 = QX_GETARG_RANGE(1);
    check_same_type(r1, r2, routine);
    TypeCacheItem *typcache = range_get_typcache(fcinfo, RangeTypeGetOid(r1));
    QX_RETURN_BOOL(test(typcache, r1, r2));
}

Datum range_cmp_test(FunctionCallFrame *fcinfo, bool (*pred)(int), const char *routine = __builtin_FUNCTION())
{
    RangeValue *r1 = QX_GETARG_RANGE(0);
    RangeValue *r2 = QX_GETARG_RANGE(1);
    check_same_type(r1, r2, routine);
    TypeCacheItem *typcache = range_get_typcache(fcinfo, RangeTypeGetOid(r1));
    QX_RETURN_BOOL(pred(range_cmp_internal(typcache, r1, r2)));
}

} // namespace

Datum range_constructor2(QX_FUNCTION_ARGS)
{
    // The two-argument form includes the lower bound and excludes the upper one, so 1 and 5 give
    // [1,5).
    return construct_range(fcinfo, RF_LOWER_INC);
}

Datum range_constructor3(QX_FUNCTION_ARGS)
{
    // Null bounds are legal and mean infinity, so the function has to accept null arguments and
    // must test the flags argument itself.
    if (QX_ARGISNULL(2))
        ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION),
                        errmsg("range constructor flags argument must not be NULL")));
    text *flags = (text *) qx_detoast_datum_packed((varlena *) QX_GETARG_POINTER(2));
    char *flagstr = text_to_cstring(flags);
    return construct_range(fcinfo, range_parse_flags(flagstr));
}

Datum range_lower(QX_FUNCTION_ARGS)
{
    OneRange o = one_range(fcinfo, QX_GETARG_RANGE(0));
    // An empty range and an unbounded one both give null; range_empty and range_lower_inf tell
    // them apart.
    if (o.empty || o.lower.is_infinite)
        QX_RETURN_NULL();
    QX_RETURN_DATUM(o.lower.value);
}

Datum range_upper(QX_FUNCTION_ARGS)
{
    OneRange o = one_range(fcinfo, QX_GETARG_RANGE(0));
    if (o.empty || o.upper.is_infinite)
        QX_RETURN_NULL();
    QX_RETURN_DATUM(o.upper.value);
}

// These five accessors need only the flag byte and no type cache. The serialiser gives an empty
// range no bound flags, so the four below return false for it.
Datum range_empty(QX_FUNCTION_ARGS) { QX_RETURN_BOOL((range_get_flags(QX_GETARG_RANGE(0)) & RF_EMPTY) != 0); }
Datum range_lower_inc(QX_FUNCTION_ARGS) { QX_RETURN_BOOL((range_get_flags(QX_GETARG_RANGE(0)) & RF_LOWER_INC) != 0); }
Datum range_upper_inc(QX_FUNCTION_ARGS) { QX_RETURN_BOOL((range_get_flags(QX_GETARG_RANGE(0)) & RF_UPPER_INC) != 0); }
Datum range_lower_inf(QX_FUNCTION_ARGS) { QX_RETURN_BOOL((range_get_flags(QX_GETARG_RANGE(0)) & RF_LOWER_INF) != 0); }
Datum range_upper_inf(QX_FUNCTION_ARGS) { QX_RETURN_BOOL((range_get_flags(QX_GETARG_RANGE(0)) & RF_UPPER_INF) != 0); }

Datum range_eq(QX_FUNCTION_ARGS) { return range_test(fcinfo, range_eq_internal); }
Datum range_ne(QX_FUNCTION_ARGS) { return range_test(fcinfo, range_ne_internal); }
Datum range_contains(QX_FUNCTION_ARGS) { return range_test(fcinfo, range_contains_internal); }
Datum range_contained_by(QX_FUNCTION_ARGS) { return range_test(fcinfo, range_contained_by_internal); }
Datum range_before(QX_FUNCTION_ARGS) { return range_test(fcinfo, range_before_internal); }
Datum range_after(QX_FUNCTION_ARGS) { return range_test(fcinfo, range_after_internal); }
Datum range_overleft(QX_FUNCTION_ARGS) { return range_test(fcinfo, range_overleft_internal); }
Datum range_overright(QX_FUNCTION_ARGS) { return range_test(fcinfo, range_overright_internal); }
Datum range_overlaps(QX_FUNCTION_ARGS) { return range_test(fcinfo, range_overlaps_internal); }
Datum range_adjacent(QX_FUNCTION_ARGS) { return range_test(fcinfo, range_adjacent_internal); }

Datum range_contains_elem(QX_FUNCTION_ARGS)
{
    RangeValue *r = QX_GETARG_RANGE(0);
    TypeCacheItem *typcache = range_get_typcache(fcinfo, RangeTypeGetOid(r));
    QX_RETURN_BOOL(range_contains_elem_internal(typcache, r, QX_GETARG_DATUM(1)));
}

Datum elem_contained_by_range(QX_FUNCTION_ARGS)
{
    RangeValue *r = QX_GETARG_RANGE(1);
    TypeCacheItem *typcache = range_get_typcache(fcinfo, RangeTypeGetOid(r));
    QX_RETURN_BOOL(range_contains_elem_internal(typcache, r, QX_GETARG_DATUM(0)));
}

Datum range_union(QX_FUNCTION_ARGS)
{
    RangeValue *r1 = QX_GETARG_RANGE(0);
    RangeValue *r2 = QX_GETARG_RANGE(1);
    check_same_type(r1, r2);
    TypeCacheItem *typcache = range_get_typcache(fcinfo, RangeTypeGetOid(r1));
    RangePair p = deserialize_pair(typcache, r1, r2);
    // An empty range adds nothing, so the other argument is returned as it is. This must come
    // before the contiguity test, because overlap and adjacency are both false for an empty range
    // and the union would fail.
    if (p.e1)
        QX_RETURN_RANGE(r2);
    if (p.e2)
        QX_RETURN_RANGE(r1);
    if (!range_overlaps_internal(typcache, r1, r2) && !range_adjacent_internal(typcache, r1, r2))
        ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION), errmsg("result of range union would not be contiguous")));
    // The outer bounds are taken: [1,5) and [3,9) give [1,9), while [1,3) and [5,9) over integers
    // have already raised the error above.
    RangeBoundDesc *lower = range_cmp_bounds(typcache, &p.l1, &p.l2) < 0 ? &p.l1 : &p.l2;
    RangeBoundDesc *upper = range_cmp_bounds(typcache, &p.u1, &p.u2) > 0 ? &p.u1 : &p.u2;
    QX_RETURN_RANGE(make_range(typcache, lower, upper, false));
}

Datum range_intersect(QX_FUNCTION_ARGS)
{
    RangeValue *r1 = QX_GETARG_RANGE(0);
    RangeValue *r2 = QX_GETARG_RANGE(1);
    check_same_type(r1, r2);
    TypeCacheItem *typcache = range_get_typcache(fcinfo, RangeTypeGetOid(r1));
    RangePair p = deserialize_pair(typcache, r1, r2);
    if (p.e1 || p.e2 || !range_overlaps_internal(typcache, r1, r2))
        QX_RETURN_RANGE(make_empty_range(typcache));
    // The inner bounds are taken, the greater lower and the lesser upper one: [1,5) and [3,9) give
    // [3,5).
    RangeBoundDesc *lower = range_cmp_bounds(typcache, &p.l1, &p.l2) < 0 ? &p.l2 : &p.l1;
    RangeBoundDesc *upper = range_cmp_bounds(typcache, &p.u1, &p.u2) > 0 ? &p.u2 : &p.u1;
    QX_RETURN_RANGE(make_range(typcache, lower, upper, false));
}

Datum range_minus(QX_FUNCTION_ARGS)
{
    RangeValue *r1 = QX_GETARG_RANGE(0);
    RangeValue *r2 = QX_GETARG_RANGE(1);
    check_same_type(r1, r2);
    TypeCacheItem *typcache = range_get_typcache(fcinfo, RangeTypeGetOid(r1));
    RangePair p = deserialize_pair(typcache, r1, r2);
    if (p.e1 || p.e2)
        QX_RETURN_RANGE(r1);
    int cmp_l1l2 = range_cmp_bounds(typcache, &p.l1, &p.l2);
    int cmp_l1u2 = range_cmp_bounds(typcache, &p.l1, &p.u2);
    int cmp_u1l2 = range_cmp_bounds(typcache, &p.u1, &p.l2);
    int cmp_u1u2 = range_cmp_bounds(typcache, &p.u1, &p.u2);
    // Here r2 lies inside r1 with something left over on both sides, as in [1,10) minus [3,5),
    // which would leave two pieces.
    if (cmp_l1l2 < 0 && cmp_u1u2 > 0)
        ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION),
                        errmsg("result of range difference would not be contiguous")));
    if (cmp_l1u2 > 0 || cmp_u1l2 < 0)
        QX_RETURN_RANGE(r1);
    // r2 covers r1. This is tested before the two cutting cases because their conditions also hold
    // for equal ranges.
    if (cmp_l1l2 >= 0 && cmp_u1u2 <= 0)
        QX_RETURN_RANGE(make_empty_range(typcache));
    if (cmp_l1l2 <= 0 && cmp_u1l2 >= 0 && cmp_u1u2 <= 0) {
        // r2 cuts off the right end: for [1,10) minus [5,15) its lower bound [5 becomes the upper
        // bound 5), giving [1,5). Inclusiveness is flipped because a point that belongs to r2 must
        // not stay in the result, and one that r2 excludes must.
        p.l2.is_inclusive = !p.l2.is_inclusive;
        p.l2.is_lower = false;
        QX_RETURN_RANGE(make_range(typcache, &p.l1, &p.l2, false));
    }
    if (cmp_l1l2 >= 0 && cmp_u1u2 >= 0 && cmp_l1u2 <= 0) {
        // The mirror case, where r2 cuts off the left end: for [5,15) minus [1,10) the upper bound
        // 10) becomes the lower bound [10, giving [10,15).
        p.u2.is_inclusive = !p.u2.is_inclusive;
        p.u2.is_lower = true;
        QX_RETURN_RANGE(make_range(typcache, &p.u2, &p.u1, false));
    }
    elog(ERROR, "unexpected case in range_minus");
}

Datum range_cmp(QX_FUNCTION_ARGS)
{
    RangeValue *r1 = QX_GETARG_RANGE(0);
    RangeValue *r2 = QX_GETARG_RANGE(1);
    check_same_type(r1, r2);
    TypeCacheItem *typcache = range_get_typcache(fcinfo, RangeTypeGetOid(r1));
    QX_RETURN_INT32(range_cmp_internal(typcache, r1, r2));
}

Datum range_lt(QX_FUNCTION_ARGS) { return range_cmp_test(fcinfo, [](int c) { return c < 0; }); }
Datum range_le(QX_FUNCTION_ARGS) { return range_cmp_test(fcinfo, [](int c) { return c <= 0; }); }
Datum range_ge(QX_FUNCTION_ARGS) { return range_cmp_test(fcinfo, [](int c) { return c >= 0; }); }
Datum range_gt(QX_FUNCTION_ARGS) { return range_cmp_test(fcinfo, [](int c) { return c > 0; }); }

Datum hash_range(QX_FUNCTION_ARGS)
{
    RangeValue *r = QX_GETARG_RANGE(0);
    OneRange o = one_range(fcinfo, r);
    uint8 flags = range_get_flags(r);
    TypeCacheItem *elem = o.typcache->rngelemtype;
    if (!OidIsValid(elem->hash_proc_finfo.function_oid)) {
        elem = lookup_type_cache(elem->type_id, TYPECACHE_HASH_PROC_FINFO);
        if (!OidIsValid(elem->hash_proc_finfo.function_oid))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                            errmsg("could not identify a hash function for type %s", format_type_be(elem->type_id))));
    }
    uint32 lower_hash = 0, upper_hash = 0;
    if (!(flags & RANGE_NO_LOWER_VALUE))
        lower_hash = DatumGetUInt32(FunctionCall1Coll(&elem->hash_proc_finfo, o.typcache->rng_collation, o.lower.value));
    if (!(flags & RANGE_NO_UPPER_VALUE))
        upper_hash = DatumGetUInt32(FunctionCall1Coll(&elem->hash_proc_finfo, o.typcache->rng_collation, o.upper.value));
    // The flags take part, so the hash also reflects inclusiveness, infinity and emptiness and not
    // only the values. The cast through int8 sign-extends the byte, and changing it would change
    // the hashes of ranges whose top flag bit is set.
    uint32 h = hash_uint32((uint32) (int32) (int8) flags);
    h ^= lower_hash;
    // Rotating left by one between the two steps makes the order count; with plain exclusive-or,
    // exchanging the lower and upper hashes would give the same result.
    h = (h << 1) | (h >> 31);
    h ^= upper_hash;
    QX_RETURN_INT32((int32) h);
}

Datum range_typanalyze(FunctionCallFrame *)
{
    QX_RETURN_BOOL(false);
}

namespace {

/* Steps of the discrete types' canonical functions; plus_one adds 1 to an element value. */
template <typename PlusOne> Datum canonicalize(FunctionCallFrame *fcinfo, PlusOne plus_one)
{
    RangeValue *r = QX_GETARG_RANGE(0);
    OneRange o = one_range(fcinfo, r);
    if (o.empty)
        QX_RETURN_RANGE(r);
    // Discrete ranges are rewritten with an inclusive lower and an exclusive upper bound, so (1,3]
    // becomes [2,4). Ranges with the same elements then share one stored form, which equality and
    // hashing rely on. Infinite bounds have no value to move and are left alone.
    if (!o.lower.is_infinite && !o.lower.is_inclusive) {
        o.lower.value = plus_one(o.lower.value);
        o.lower.is_inclusive = true;
    }
    if (!o.upper.is_infinite && o.upper.is_inclusive) {
        o.upper.value = plus_one(o.upper.value);
        o.upper.is_inclusive = false;
    }
    // range_serialize is used because make_range would call the canonical function again without
    // end. It also catches a range that has become empty: (5,6) arrives here as [6,6) and is
    // stored as empty.
    QX_RETURN_RANGE(range_serialize(o.typcache, &o.lower, &o.upper, false));
}

} // namespace

Datum int4range_canonical(QX_FUNCTION_ARGS)
{
    return canonicalize(fcinfo, [](Datum v) { return DirectFunctionCall2Coll(int4pl, InvalidOid, v, Int32GetDatum(1)); });
}

Datum int8range_canonical(QX_FUNCTION_ARGS)
{
    return canonicalize(fcinfo, [](Datum v) { return DirectFunctionCall2Coll(int8pl, InvalidOid, v, Int64GetDatum(1)); });
}

Datum daterange_canonical(QX_FUNCTION_ARGS)
{
    /* date_pli refuses the day after the last date, which has no text form date input takes back */
    return canonicalize(fcinfo, [](Datum v) { return DirectFunctionCall2Coll(date_pli, InvalidOid, v, Int32GetDatum(1)); });
}

Datum int4range_subdiff(QX_FUNCTION_ARGS)
{
    // Both sides are converted before subtracting, so the difference cannot overflow an int32:
    // 2147483647 minus -1 gives 2147483648.0.
    QX_RETURN_FLOAT8((float8) QX_GETARG_INT32(0) - (float8) QX_GETARG_INT32(1));
}

Datum int8range_subdiff(QX_FUNCTION_ARGS)
{
    // This avoids int64 overflow in the same way, at a price: a float8 holds 53 significant bits,
    // so large values are rounded before they are subtracted.
    QX_RETURN_FLOAT8((float8) QX_GETARG_INT64(0) - (float8) QX_GETARG_INT64(1));
}

Datum numrange_subdiff(QX_FUNCTION_ARGS)
{
    // The subtraction is done in numeric and only the result is converted, so two large values
    // that lie close together keep their difference.
    Datum diff = DirectFunctionCall2Coll(numeric_sub, InvalidOid, QX_GETARG_DATUM(0), QX_GETARG_DATUM(1));
    return DirectFunctionCall1Coll(numeric_float8, InvalidOid, diff);
}

Datum daterange_subdiff(QX_FUNCTION_ARGS)
{
    QX_RETURN_FLOAT8((float8) DatumGetDateADT(QX_GETARG_DATUM(0)) - (float8) DatumGetDateADT(QX_GETARG_DATUM(1)));
}

Datum tsrange_subdiff(QX_FUNCTION_ARGS)
{
    float8 diff = (float8) DatumGetTimestamp(QX_GETARG_DATUM(0)) - (float8) DatumGetTimestamp(QX_GETARG_DATUM(1));
    // The scaling turns a raw difference of 2500000 into 2.5.
    QX_RETURN_FLOAT8(diff / 1000000.0);
}

Datum tstzrange_subdiff(QX_FUNCTION_ARGS)
{
    return tsrange_subdiff(fcinfo);
}
