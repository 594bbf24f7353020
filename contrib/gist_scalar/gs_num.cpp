// The operations every fixed-size key shares: a key is two bounds of s bytes
// each, one after the other with no gap, stored in index pages as they are.
#include "gist_scalar.h"

#include "access/tupdesc.h"
#include "port/qsort.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/rel.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// One body of code serves bounds from 2 to 16 bytes by calling the comparisons in a GbtNumInfo and
// copying raw bytes. A leaf value enters through gbt_num_compress as two equal bounds; unions then
// move the lower bound down and the upper bound up. The consistent and distance tests read those
// bounds, and picksplit builds the keys of both halves with gbt_num_bin_union. The penalty helpers
// keep no state and work on doubles, so each type converts its bounds first.
const char *lower_of(const void *key) { return static_cast<const char *>(key); }
const char *upper_of(const void *key, const GbtNumInfo *tinfo) { return static_cast<const char *>(key) + tinfo->size; }

} // namespace

int gbt_natts(Relation rel)
{
    if (rel == nullptr || rel->rd_att == nullptr)
        return 1;
    return rel->rd_att->natts;
}

float4 gbt_penalty_scale(double fraction, Relation rel)
{
    float4 result = 0.0f;
    result = result + FLT_MIN;
    result = result + (float4) fraction;
    result = result * (FLT_MAX / (float4) (gbt_natts(rel) + 1));
    return result;
}

float4 gbt_penalty_generic(double oL, double oU, double nL, double nU, bool grows_up, bool grows_down,
                           Relation rel)
{
    /* The weight is a float4 constant widened to double. */
    const double w = (double) 0.49f;
    // Scaling by 0.49 before subtracting keeps even -DBL_MAX to DBL_MAX finite.
    double grow = 0.0;
    if (grows_up)
        grow += nU * w - oU * w;
    if (grows_down)
        grow += oL * w - nL * w;
    // A key that already covers the new one costs exactly 0, so it beats any that must grow.
    if (!grows_up && !grows_down)
        return 0.0f;
    /*
     * Any enlargement costs at least the smallest step, also when the
     * difference is lost to rounding or the bounds are infinite or NaN (whose
     * fraction is then the whole range).
     */
    double fraction = 0.0;
    if (grow > 0) {
        // Growth over the enlarged width: old [10, 20] with new [25, 25] gives 5 / (5 + 10), one
        // third.
        fraction = grow / (grow + (oU * w - oL * w));
        if (std::isnan(fraction))
            fraction = 1.0;
    } else if (std::isnan(grow)) {
        fraction = 1.0;
    }
    if (fraction < 0.0)
        fraction = 0.0;
    else if (fraction > 1.0)
        fraction = 1.0;
    return gbt_penalty_scale(fraction, rel);
}

GistKeyEntry *gbt_num_compress(GistKeyEntry *, GistKeyEntry *entry, const GbtNumInfo *tinfo)
{
    // Inner keys are already a pair of bounds and pass through untouched.
    if (!entry->leafkey)
        return entry;
    Size s = (Size) tinfo->size;
    char *buf = (char *) palloc0(2 * s);
    union {
        int16 i2;
        int32 i4;
        int64 i8;
        float4 f4;
        float8 f8;
    } v;
    const void *src;
    // By-value types are narrowed to their own width first, since copying s bytes straight out of
    // a Datum would pick the wrong end on big-endian machines. Other types arrive as a pointer to
    // their bytes.
    switch (tinfo->type_code) {
    case gbt_t_int2:
        v.i2 = DatumGetInt16(entry->key);
        src = &v.i2;
        break;
    case gbt_t_int4:
    case gbt_t_oid:
    case gbt_t_date:
        v.i4 = DatumGetInt32(entry->key);
        src = &v.i4;
        break;
    case gbt_t_int8:
    case gbt_t_ts:
    case gbt_t_cash:
    case gbt_t_time:
        v.i8 = DatumGetInt64(entry->key);
        src = &v.i8;
        break;
    case gbt_t_float4:
        v.f4 = DatumGetFloat4(entry->key);
        src = &v.f4;
        break;
    case gbt_t_float8:
        v.f8 = DatumGetFloat8(entry->key);
        src = &v.f8;
        break;
    default:
        src = DatumGetPointer(entry->key);
        break;
    }
    std::memcpy(buf, src, s);
    std::memcpy(buf + s, src, s);
    auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
    gistentryinit(*e, PointerGetDatum(buf), entry->rel, entry->page, entry->offset, false);
    return e;
}

// Counts entries from 0 and needs at least one. [3, 7], [1, 5] and [4, 9] give [1, 9].
void *gbt_num_union(void *out, const GistKeyVector *entryvec, const GbtNumInfo *tinfo)
{
    Size s = (Size) tinfo->size;
    char *o = static_cast<char *>(out);
    std::memcpy(o, DatumGetPointer(entryvec->vector[0].key), 2 * s);
    for (int i = 1; i < entryvec->n; i++) {
        const char *k = DatumGetPointer(entryvec->vector[i].key);
        if (tinfo->gt(o, k))
            std::memcpy(o, k, s);
        if (tinfo->lt(o + s, k + s))
            std::memcpy(o + s, k + s, s);
    }
    return out;
}

bool gbt_num_same(const void *a, const void *b, const GbtNumInfo *tinfo)
{
    // The type's equality is used, not the bytes, so 0.0 and -0.0 count as the same bound.
    return tinfo->eq(lower_of(a), lower_of(b)) && tinfo->eq(upper_of(a, tinfo), upper_of(b, tinfo));
}

void gbt_num_bin_union(void **u, const void *e, const GbtNumInfo *tinfo)
{
    Size s = (Size) tinfo->size;
    // A null *u means an empty union: the first key is copied into fresh memory, so later widening
    // leaves e alone.
    if (*u == nullptr) {
        *u = palloc(2 * s);
        std::memcpy(*u, e, 2 * s);
        return;
    }
    char *k = static_cast<char *>(*u);
    if (tinfo->gt(k, lower_of(e)))
        std::memcpy(k, lower_of(e), s);
    if (tinfo->lt(k + s, upper_of(e, tinfo)))
        std::memcpy(k + s, upper_of(e, tinfo), s);
}

// Leaf keys have equal bounds, so either one is the value. Inner tests for < and > also accept a
// tie, which num_consistent relies on when it tests lossy leaves as inner keys.
bool gbt_num_consistent(const GbtNumKeyView *key, const void *query, const uint16 *strategy, bool is_leaf,
                        const GbtNumInfo *tinfo)
{
    switch (*strategy) {
    case 1: /* v < q */
        return is_leaf ? tinfo->gt(query, key->lower) : tinfo->ge(query, key->lower);
    case 2: /* v <= q */
        return tinfo->ge(query, key->lower);
    case 3: /* v = q */
        if (is_leaf)
            return tinfo->eq(query, key->lower);
        return tinfo->le(key->lower, query) && tinfo->le(query, key->upper);
    case 4: /* v >= q */
        return tinfo->le(query, key->upper);
    case 5: /* v > q */
        return is_leaf ? tinfo->lt(query, key->upper) : tinfo->le(query, key->upper);
    case 6: /* v <> q */
        // Only a key whose two bounds both equal the query holds nothing else.
        return !(tinfo->eq(query, key->lower) && tinfo->eq(query, key->upper));
    default:
        return false;
    }
}

// The distance to the nearer bound, or 0 inside the range, is never more than that of a value in
// it. For [10, 20], query 4 gives 6 and query 15 gives 0.
float8 gbt_num_distance(const GbtNumKeyView *key, const void *query, bool, const GbtNumInfo *tinfo)
{
    if (tinfo->dist == nullptr)
        elog(ERROR, "KNN search is not supported for gist_scalar type %d", tinfo->type_code);
    if (tinfo->le(query, key->lower))
        return tinfo->dist(query, key->lower);
    if (tinfo->ge(query, key->upper))
        return tinfo->dist(query, key->upper);
    return 0.0;
}

GistSplitVector *gbt_num_picksplit(const GistKeyVector *entryvec, GistSplitVector *v, const GbtNumInfo *tinfo)
{
    // Picksplit entries start at index 1, so n counts one more than there are keys. At least two
    // are needed, or the left key stays null.
    int m = entryvec->n - 1;
    auto *arr = (GbtSortItem *) palloc(sizeof(GbtSortItem) * (size_t) (m + 1));
    v->spl_left = (OffsetNumber *) palloc(sizeof(OffsetNumber) * (size_t) (m + 2));
    v->spl_right = (OffsetNumber *) palloc(sizeof(OffsetNumber) * (size_t) (m + 2));
    v->spl_nleft = 0;
    v->spl_nright = 0;
    void *left = nullptr, *right = nullptr;
    for (int i = 1; i <= m; i++) {
        arr[i].i = i;
        arr[i].t = DatumGetPointer(entryvec->vector[i].key);
    }
    qx_qsort(&arr[1], (size_t) m, sizeof(GbtSortItem), tinfo->key_cmp);
    for (int i = 1; i <= m; i++) {
        // Five sorted entries split into two on the left and three on the right; arr[i].i restores
        // their original positions.
        if (i <= m / 2) {
            gbt_num_bin_union(&left, arr[i].t, tinfo);
            v->spl_left[v->spl_nleft++] = (OffsetNumber) arr[i].i;
        } else {
            gbt_num_bin_union(&right, arr[i].t, tinfo);
            v->spl_right[v->spl_nright++] = (OffsetNumber) arr[i].i;
        }
    }
    v->spl_ldatum = PointerGetDatum(left);
    v->spl_rdatum = PointerGetDatum(right);
    pfree(arr);
    return v;
}
