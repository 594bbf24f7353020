// The cube type: text I/O, constructors, the total order, containment,
// overlap, union, intersection, volume and distance, and the GiST class over
// bounding boxes (the quadratic split).
#include "cubedata.h"

#include "access/gist.h"
#include "catalog/qx_oids.h"
#include "lib/stringinfo.h"
#include "utils/array.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/float.h"
#include "utils/palloc.h"

#include <cmath>
#include <cstring>

// A cube stores its first corner in x[0] to x[dim - 1] and the second from x[dim] on, and
// constructors keep the corners as given, in either order. The SQL functions unpack their
// arguments and leave the geometry to plain functions such as cube_cmp_v0, cube_contains_v0 and
// cube_combine. The index functions reuse these: the consistency tests call the predicates, while
// penalty and split weigh the volumes of unions. In comparison, overlap, union, intersection and
// distance, a dimension that one cube lacks counts as [0, 0].
QX_MODULE_MAGIC;

/* A calling-convention record only: no SQL function is named cube. */
QX_FUNCTION_INFO_V1(cube);

// Returns a zeroed cube with its length header and dimension count set. Callers rely on the zeros:
// a dimension they do not fill is already [0, 0].
Cube *cube_alloc(uint32 dim)
{
    Size size = cube_size_for(dim);
    Cube *c = (Cube *) palloc0(size);
    SET_VARSIZE(c, (uint32) size);
    c->dim = dim;
    return c;
}

namespace {

// Compares the corners exactly, with no tolerance. A cube of no dimensions counts as a point.
bool cube_is_point_internal(const Cube *c)
{
    for (uint32 i = 0; i < c->dim; i++)
        if (c->x[i] != c->x[c->dim + i])
            return false;
    return true;
}

// Detoasting returns either the argument itself or a new copy. Only the copy may be freed here,
// since the original belongs to the caller.
template <typename T>
void free_if_copy(T *detoasted, Datum original)
{
    if ((Pointer) detoasted != DatumGetPointer(original))
        pfree(detoasted);
}

/* The float8 elements of an array without nulls, in storage order. */
const float8 *array_float8s(ArrayValue *a, int *count)
{
    // Null elements take no space in an array's data, so with nulls present the values could not
    // be read by position.
    if (array_contains_nulls(a))
        ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("cannot work with arrays containing NULLs")));
    *count = ArrayGetNItems(ARR_NDIM(a), ARR_DIMS(a));
    // Points into the array, so the result is valid only as long as the array is. The element type
    // is not checked and must be float8.
    return (const float8 *) ARR_DATA_PTR(a);
}

/*
 * Union and intersection share one shape: the result has the larger
 * dimension count, the smaller cube's missing dimensions count as [0, 0], and
 * the second pass widens (union) or narrows (intersection).
 */
Cube *cube_combine(const Cube *a, const Cube *b, bool widen)
{
    // s has the fewer dimensions and t the more; with equal counts s is b.
    const Cube *s = a->dim < b->dim ? a : b;
    const Cube *t = a->dim < b->dim ? b : a;
    uint32 dim = t->dim;
    Cube *r = cube_alloc(dim);
    // For [1, 2] and the box (3, 4),(5, 6), this pass leaves [1, 2] and [0, 0]. Widening then
    // gives [1, 5] and [0, 6].
    for (uint32 i = 0; i < s->dim; i++) {
        r->x[i] = cube_low(s, i);
        r->x[dim + i] = cube_high(s, i);
    }
    for (uint32 i = 0; i < dim; i++) {
        if (widen) {
            r->x[i] = std::min(cube_low(t, i), r->x[i]);
            r->x[dim + i] = std::max(cube_high(t, i), r->x[dim + i]);
        } else {
            // Cubes that do not meet still give a result, with its corners crossed: [0, 1] and [3,
            // 4] yield 3 as the first corner and 1 as the second.
            r->x[i] = std::max(cube_low(t, i), r->x[i]);
            r->x[dim + i] = std::min(cube_high(t, i), r->x[dim + i]);
        }
    }
    return r;
}

float8 cube_volume(const Cube *c)
{
    float8 size;
    rt_cube_size(c, &size);
    return size;
}

} // namespace

extern "C" {

// Compares all shared lower bounds first, then all shared upper bounds, and only then the extra
// dimensions. So [1, 3] is above [1, 2], but below [2, 2]. The comparison operators and the
// index's equality test rest on this one order.
int32 cube_cmp_v0(const Cube *a, const Cube *b)
{
    uint32 k = std::min(a->dim, b->dim);
    for (uint32 i = 0; i < k; i++) {
        if (cube_low(a, i) > cube_low(b, i))
            return 1;
        if (cube_low(a, i) < cube_low(b, i))
            return -1;
    }
    for (uint32 i = 0; i < k; i++) {
        if (cube_high(a, i) > cube_high(b, i))
            return 1;
        if (cube_high(a, i) < cube_high(b, i))
            return -1;
    }
    /* The extra dimensions against [0, 0]; with all of them 0 the longer cube is greater. */
    if (a->dim != b->dim) {
        const Cube *longer = a->dim > b->dim ? a : b;
        // sign is the answer when the longer cube is the greater. For (1) against (1, -2) it is
        // -1, and the extra -2 turns it into 1, so the shorter cube is greater.
        int sign = a->dim > b->dim ? 1 : -1;
        for (uint32 i = k; i < longer->dim; i++) {
            if (cube_low(longer, i) > 0)
                return sign;
            if (cube_low(longer, i) < 0)
                return -sign;
        }
        for (uint32 i = k; i < longer->dim; i++) {
            if (cube_high(longer, i) > 0)
                return sign;
            if (cube_high(longer, i) < 0)
                return -sign;
        }
        return sign;
    }
    // Reached only with equal dimension counts and equal bounds, so (1) and (1, 0) are not equal.
    return 0;
}

// Tells whether a contains b; shared edges count as inside, and a null cube gives false.
bool cube_contains_v0(const Cube *a, const Cube *b)
{
    if (a == nullptr || b == nullptr)
        return false;
    // Where b has more dimensions, a is just [0, 0] there, so both corners of b must be 0: (1)
    // contains (1, 0) but not (1, 2).
    if (a->dim < b->dim) {
        for (uint32 i = a->dim; i < b->dim; i++)
            if (b->x[i] != 0 || b->x[b->dim + i] != 0)
                return false;
    }
    uint32 k = std::min(a->dim, b->dim);
    for (uint32 i = 0; i < k; i++)
        if (cube_low(a, i) > cube_low(b, i) || cube_high(a, i) < cube_high(b, i))
            return false;
    return true;
}

// Touching is enough: [0, 1] and [1, 2] overlap.
bool cube_overlap_v0(const Cube *a, const Cube *b)
{
    if (a == nullptr || b == nullptr)
        return false;
    // Overlap is symmetric, so the pointers can be swapped to make a the cube with more
    // dimensions, which leaves a single case below.
    if (a->dim < b->dim)
        std::swap(a, b);
    for (uint32 i = 0; i < b->dim; i++)
        if (cube_low(a, i) > cube_high(b, i) || cube_high(a, i) < cube_low(b, i))
            return false;
    // Here b is [0, 0], so a must include 0.
    for (uint32 i = b->dim; i < a->dim; i++)
        if (cube_low(a, i) > 0 || cube_high(a, i) < 0)
            return false;
    return true;
}

// The result is a newly allocated cube, even for two equal arguments, so it never shares memory
// with them.
Cube *cube_union_v0(const Cube *a, const Cube *b) { return cube_combine(a, b, true); }

// Multiplies the edge lengths, taking absolute values because the corners may be in either order.
// One flat dimension makes the volume 0; no dimensions give 1, the empty product; a null cube
// gives 0.
void rt_cube_size(const Cube *a, float8 *size)
{
    if (a == nullptr) {
        *size = 0.0;
        return;
    }
    float8 result = 1.0;
    for (uint32 i = 0; i < a->dim; i++)
        result *= std::fabs(a->x[a->dim + i] - a->x[i]);
    *size = result;
}

// The gap between two intervals whose ends may come in either order. For 1, 2 and 5, 3 the first
// case gives min(5, 3) - max(1, 2) = 1; intervals that touch or overlap give 0.
float8 distance_1D(float8 a1, float8 a2, float8 b1, float8 b2)
{
    if (a1 <= b1 && a2 <= b1 && a1 <= b2 && a2 <= b2)
        return std::min(b1, b2) - std::max(a1, a2);
    if (a1 > b1 && a2 > b1 && a1 > b2 && a2 > b2)
        return std::min(a1, a2) - std::max(b1, b2);
    return 0.0;
}

// On a leaf the key is an indexed cube, so the operator's own predicate is applied to it. A
// strategy number not listed matches nothing.
bool g_cube_leaf_consistent(const Cube *key, const Cube *query, uint16 strategy)
{
    switch (strategy) {
    case RTOverlapStrategyNumber:
        return cube_overlap_v0(key, query);
    case RTSameStrategyNumber:
        return cube_cmp_v0(key, query) == 0;
    case RTContainsStrategyNumber:
    case RTOldContainsStrategyNumber:
        return cube_contains_v0(key, query);
    case RTContainedByStrategyNumber:
    case RTOldContainedByStrategyNumber:
        return cube_contains_v0(query, key);
    default:
        return false;
    }
}

// Here the key is a bounding box over a subtree. For contained-by, the box may reach outside the
// query and still hold cubes that lie inside it, so overlap is the test. For same and contains,
// the box must itself contain the query.
bool g_cube_internal_consistent(const Cube *key, const Cube *query, uint16 strategy)
{
    switch (strategy) {
    case RTOverlapStrategyNumber:
    case RTContainedByStrategyNumber:
    case RTOldContainedByStrategyNumber:
        return cube_overlap_v0(key, query);
    case RTSameStrategyNumber:
    case RTContainsStrategyNumber:
    case RTOldContainsStrategyNumber:
        return cube_contains_v0(key, query);
    default:
        return false;
    }
}

// Also reports the size in bytes of the new cube, as the index's union function needs it.
Cube *g_cube_binary_union(const Cube *a, const Cube *b, int *sizep)
{
    Cube *r = cube_union_v0(a, b);
    *sizep = (int) VARSIZE(r);
    return r;
}

} // extern "C"

QX_FUNCTION_INFO_V1(cube_in)
{
    QX_RETURN_POINTER(cube_parse(QX_GETARG_CSTRING(0)));
}

QX_FUNCTION_INFO_V1(cube_out)
{
    Cube *c = DatumGetCubeP(QX_GETARG_DATUM(0));
    // At least one digit is asked for, because printf ignores a negative precision: with
    // extra_float_digits at -20 the sum would be -5.
    int digits = std::max(1, 15 + extra_float_digits);
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoChar(&buf, '(');
    for (uint32 i = 0; i < c->dim; i++)
        appendStringInfo(&buf, i > 0 ? ", %.*g" : "%.*g", digits, c->x[i]);
    appendStringInfoChar(&buf, ')');
    // A point prints one corner, as in (1, 2); any other cube prints both, as in (1, 2),(3, 4).
    if (!cube_is_point_internal(c)) {
        appendStringInfoString(&buf, ",(");
        for (uint32 i = 0; i < c->dim; i++)
            appendStringInfo(&buf, i > 0 ? ", %.*g" : "%.*g", digits, c->x[c->dim + i]);
        appendStringInfoChar(&buf, ')');
    }
    free_if_copy(c, QX_GETARG_DATUM(0));
    QX_RETURN_CSTRING(buf.data);
}

// The two arrays become the two corners without being sorted, so the first may hold the larger
// values.
QX_FUNCTION_INFO_V1(cube_a_f8_f8)
{
    ArrayValue *first = DatumGetArrayTypeP(QX_GETARG_DATUM(0));
    ArrayValue *second = DatumGetArrayTypeP(QX_GETARG_DATUM(1));
    int n1, n2;
    const float8 *x1 = array_float8s(first, &n1);
    const float8 *x2 = array_float8s(second, &n2);
    if (n1 != n2)
        ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("UR and LL arrays must be of same length")));
    Cube *c = cube_alloc((uint32) n1);
    std::memcpy(c->x, x1, sizeof(float8) * n1);
    std::memcpy(c->x + n1, x2, sizeof(float8) * n1);
    QX_RETURN_POINTER(c);
}

// Uses the same array for both corners, which makes a point.
QX_FUNCTION_INFO_V1(cube_a_f8)
{
    ArrayValue *a = DatumGetArrayTypeP(QX_GETARG_DATUM(0));
    int n;
    const float8 *x = array_float8s(a, &n);
    Cube *c = cube_alloc((uint32) n);
    std::memcpy(c->x, x, sizeof(float8) * n);
    std::memcpy(c->x + n, x, sizeof(float8) * n);
    QX_RETURN_POINTER(c);
}

// Builds a cube from the listed dimensions of src, numbered from 1, in the order given and with
// repeats allowed: {2, 1, 1} of (1, 2),(3, 4) gives (2, 1, 1),(4, 3, 3).
QX_FUNCTION_INFO_V1(cube_subset)
{
    Cube *src = DatumGetCubeP(QX_GETARG_DATUM(0));
    ArrayValue *dims = DatumGetArrayTypeP(QX_GETARG_DATUM(1));
    if (array_contains_nulls(dims))
        ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("cannot work with arrays containing NULLs")));
    int n = ArrayGetNItems(ARR_NDIM(dims), ARR_DIMS(dims));
    // Reads the elements directly as int32, so the argument must be an array of that type.
    const int32 *k = (const int32 *) ARR_DATA_PTR(dims);
    Cube *c = cube_alloc((uint32) n);
    for (int i = 0; i < n; i++) {
        if (k[i] < 1 || (uint32) k[i] > src->dim) {
            pfree(c);
            ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("Index out of bounds")));
        }
        c->x[i] = src->x[k[i] - 1];
        c->x[n + i] = src->x[src->dim + k[i] - 1];
    }
    QX_RETURN_POINTER(c);
}

QX_FUNCTION_INFO_V1(cube_f8)
{
    Cube *c = cube_alloc(1);
    c->x[0] = c->x[1] = QX_GETARG_FLOAT8(0);
    QX_RETURN_POINTER(c);
}

QX_FUNCTION_INFO_V1(cube_f8_f8)
{
    Cube *c = cube_alloc(1);
    c->x[0] = QX_GETARG_FLOAT8(0);
    c->x[1] = QX_GETARG_FLOAT8(1);
    QX_RETURN_POINTER(c);
}

namespace {

// Adds one dimension at the end. The second corner shifts as the count grows, so both corners are
// copied by index: [1, 2] with 5 and 6 appended is stored as 1, 5, 2, 6.
Cube *cube_append(const Cube *src, float8 first, float8 second)
{
    uint32 dim = src->dim + 1;
    Cube *c = cube_alloc(dim);
    for (uint32 i = 0; i < src->dim; i++) {
        c->x[i] = src->x[i];
        c->x[dim + i] = src->x[src->dim + i];
    }
    c->x[dim - 1] = first;
    c->x[2 * dim - 1] = second;
    return c;
}

} // namespace

// The added dimension gets the same value in both corners and so has no width.
QX_FUNCTION_INFO_V1(cube_c_f8)
{
    float8 v = QX_GETARG_FLOAT8(1);
    QX_RETURN_POINTER(cube_append(DatumGetCubeP(QX_GETARG_DATUM(0)), v, v));
}

QX_FUNCTION_INFO_V1(cube_c_f8_f8)
{
    QX_RETURN_POINTER(cube_append(DatumGetCubeP(QX_GETARG_DATUM(0)), QX_GETARG_FLOAT8(1), QX_GETARG_FLOAT8(2)));
}

/* The comparison and predicate functions free their detoasted copies. */
#define CUBE_BINARY_PREDICATE(name, expr)                                                                    \
    QX_FUNCTION_INFO_V1(name)                                                                                \
    {                                                                                                        \
        Cube *a = DatumGetCubeP(QX_GETARG_DATUM(0));                                                         \
        Cube *b = DatumGetCubeP(QX_GETARG_DATUM(1));                                                         \
        auto result = (expr);                                                                                \
        free_if_copy(a, QX_GETARG_DATUM(0));                                                                 \
        free_if_copy(b, QX_GETARG_DATUM(1));                                                                 \
        return result;                                                                                       \
    }

// The macro computes the result before it frees the copies, so an expression must not return
// memory inside a or b. The union meets this because it allocates its own cube.
CUBE_BINARY_PREDICATE(cube_cmp, Int32GetDatum(cube_cmp_v0(a, b)))
CUBE_BINARY_PREDICATE(cube_eq, BoolGetDatum(cube_cmp_v0(a, b) == 0))
CUBE_BINARY_PREDICATE(cube_ne, BoolGetDatum(cube_cmp_v0(a, b) != 0))
CUBE_BINARY_PREDICATE(cube_lt, BoolGetDatum(cube_cmp_v0(a, b) < 0))
CUBE_BINARY_PREDICATE(cube_gt, BoolGetDatum(cube_cmp_v0(a, b) > 0))
CUBE_BINARY_PREDICATE(cube_le, BoolGetDatum(cube_cmp_v0(a, b) <= 0))
CUBE_BINARY_PREDICATE(cube_ge, BoolGetDatum(cube_cmp_v0(a, b) >= 0))
CUBE_BINARY_PREDICATE(cube_contains, BoolGetDatum(cube_contains_v0(a, b)))
CUBE_BINARY_PREDICATE(cube_contained, BoolGetDatum(cube_contains_v0(b, a)))
CUBE_BINARY_PREDICATE(cube_overlap, BoolGetDatum(cube_overlap_v0(a, b)))
CUBE_BINARY_PREDICATE(cube_union, PointerGetDatum(cube_union_v0(a, b)))

QX_FUNCTION_INFO_V1(cube_inter)
{
    Cube *a = DatumGetCubeP(QX_GETARG_DATUM(0));
    Cube *b = DatumGetCubeP(QX_GETARG_DATUM(1));
    QX_RETURN_POINTER(cube_combine(a, b, false));
}

QX_FUNCTION_INFO_V1(cube_size)
{
    QX_RETURN_FLOAT8(cube_volume(DatumGetCubeP(QX_GETARG_DATUM(0))));
}

// Euclidean distance: the square root of the summed squares of the gaps in each dimension. From
// (3, 4) to (0) the gaps are 3 and 4, so the result is 5.
QX_FUNCTION_INFO_V1(cube_distance)
{
    Cube *a = DatumGetCubeP(QX_GETARG_DATUM(0));
    Cube *b = DatumGetCubeP(QX_GETARG_DATUM(1));
    if (a->dim < b->dim)
        std::swap(a, b);
    float8 sum = 0.0;
    for (uint32 i = 0; i < a->dim; i++) {
        float8 d = i < b->dim ? distance_1D(a->x[i], a->x[a->dim + i], b->x[i], b->x[b->dim + i])
                              : distance_1D(a->x[i], a->x[a->dim + i], 0.0, 0.0);
        sum += d * d;
    }
    QX_RETURN_FLOAT8(std::sqrt(sum));
}

QX_FUNCTION_INFO_V1(cube_is_point)
{
    QX_RETURN_BOOL(cube_is_point_internal(DatumGetCubeP(QX_GETARG_DATUM(0))));
}

QX_FUNCTION_INFO_V1(cube_dim)
{
    QX_RETURN_INT32((int32) DatumGetCubeP(QX_GETARG_DATUM(0))->dim);
}

// Dimensions are numbered from 1. A number outside the cube gives 0 and no error, in line with
// missing dimensions counting as [0, 0].
QX_FUNCTION_INFO_V1(cube_ll_coord)
{
    Cube *c = DatumGetCubeP(QX_GETARG_DATUM(0));
    int16 n = QX_GETARG_INT16(1);
    QX_RETURN_FLOAT8(n > 0 && (uint32) n <= c->dim ? cube_low(c, (uint32) n - 1) : 0.0);
}

QX_FUNCTION_INFO_V1(cube_ur_coord)
{
    Cube *c = DatumGetCubeP(QX_GETARG_DATUM(0));
    int16 n = QX_GETARG_INT16(1);
    QX_RETURN_FLOAT8(n > 0 && (uint32) n <= c->dim ? cube_high(c, (uint32) n - 1) : 0.0);
}

// Moves every side outwards by r, or inwards when r is negative. n can add dimensions but never
// removes one.
QX_FUNCTION_INFO_V1(cube_enlarge)
{
    Cube *v = DatumGetCubeP(QX_GETARG_DATUM(0));
    float8 r = QX_GETARG_FLOAT8(1);
    int32 n = QX_GETARG_INT32(2);
    // Only a positive r can add dimensions. Clamping first makes a negative n harmless to the
    // unsigned conversion and caps the size.
    uint32 target = r > 0 ? (uint32) std::clamp(n, 0, CUBE_MAX_DIM) : 0;
    uint32 dim = std::max(v->dim, target);
    Cube *c = cube_alloc(dim);
    for (uint32 i = 0; i < v->dim; i++) {
        float8 low = cube_low(v, i) - r;
        float8 high = cube_high(v, i) + r;
        // Shrinking by more than half an edge would cross the bounds, so they meet in the middle:
        // [1, 2] with r = -1 gives 2 and 1, and both become 1.5.
        if (low > high)
            low = high = (low + high) * 0.5;
        c->x[i] = low;
        c->x[dim + i] = high;
    }
    // An added dimension starts as [0, 0] and is widened by r like the others.
    for (uint32 i = v->dim; i < dim; i++) {
        c->x[i] = -r;
        c->x[dim + i] = r;
    }
    QX_RETURN_POINTER(c);
}

/* GiST support. */

QX_FUNCTION_INFO_V1(g_cube_compress)
{
    // Keys are stored as they are, so the entry is passed through unchanged.
    QX_RETURN_POINTER(QX_GETARG_POINTER(0));
}

// A new entry is made only if detoasting produced a copy of the key; otherwise the given entry is
// returned.
QX_FUNCTION_INFO_V1(g_cube_decompress)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    Cube *key = DatumGetCubeP(entry->key);
    if ((Pointer) key != DatumGetPointer(entry->key)) {
        auto *copy = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
        gistentryinit(*copy, PointerGetDatum(key), entry->rel, entry->page, entry->offset, false);
        QX_RETURN_POINTER(copy);
    }
    QX_RETURN_POINTER(entry);
}

QX_FUNCTION_INFO_V1(g_cube_consistent)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    Cube *query = DatumGetCubeP(QX_GETARG_DATUM(1));
    uint16 strategy = (uint16) QX_GETARG_INT32(2);
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    *recheck = false;
    // The key is used without detoasting, which relies on g_cube_decompress having unpacked it.
    const Cube *key = (const Cube *) DatumGetPointer(entry->key);
    bool result = GistPageIsLeaf(entry->page) ? g_cube_leaf_consistent(key, query, strategy)
                                              : g_cube_internal_consistent(key, query, strategy);
    free_if_copy(query, QX_GETARG_DATUM(1));
    QX_RETURN_BOOL(result);
}

// Folds the keys into one bounding cube. The vector must hold at least one entry; the size is set
// before the loop so that a single entry, returned as it is, also reports it.
QX_FUNCTION_INFO_V1(g_cube_union)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    int *sizep = reinterpret_cast<int *>(QX_GETARG_POINTER(1));
    Cube *out = DatumGetCubeP(entryvec->vector[0].key);
    *sizep = (int) VARSIZE(out);
    for (int i = 1; i < entryvec->n; i++)
        out = g_cube_binary_union(out, DatumGetCubeP(entryvec->vector[i].key), sizep);
    QX_RETURN_POINTER(out);
}

// The penalty is the volume the existing key would gain: adding the point (2, 1) to the unit
// square (0, 0),(1, 1) gives 2 - 1 = 1. A cube already inside costs nothing.
QX_FUNCTION_INFO_V1(g_cube_penalty)
{
    auto *orig = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *add = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1));
    float *result = reinterpret_cast<float *>(QX_GETARG_POINTER(2));
    Cube *okey = DatumGetCubeP(orig->key);
    *result = (float) (cube_volume(cube_union_v0(okey, DatumGetCubeP(add->key))) - cube_volume(okey));
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(g_cube_same)
{
    Cube *a = DatumGetCubeP(QX_GETARG_DATUM(0));
    Cube *b = DatumGetCubeP(QX_GETARG_DATUM(1));
    bool *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    *result = cube_cmp_v0(a, b) == 0;
    QX_RETURN_POINTER(result);
}

// Splits a full page in two by the quadratic method: choose two seeds, then give each other entry
// to the side that grows less. Entries are numbered from 1, so slot 0 of the vector is not used.
QX_FUNCTION_INFO_V1(g_cube_picksplit)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    OffsetNumber maxoff = (OffsetNumber) (entryvec->n - 2);
    // maxoff + 2 equals the vector's length, so either array could hold every entry.
    v->spl_left = (OffsetNumber *) palloc(sizeof(OffsetNumber) * (maxoff + 2));
    v->spl_right = (OffsetNumber *) palloc(sizeof(OffsetNumber) * (maxoff + 2));

    auto key = [entryvec](OffsetNumber i) { return DatumGetCubeP(entryvec->vector[i].key); };

    /* The pair that would waste most space together seeds the two sides. */
    OffsetNumber seed_1 = 1, seed_2 = 2;
    // firsttime lets the first pair through whatever its waste, even 0 for identical points. If no
    // pair is compared, as with just two entries, the preset seeds 1 and 2 stand.
    bool firsttime = true;
    float8 waste = 0.0;
    for (OffsetNumber i = FirstOffsetNumber; i < maxoff; i++) {
        for (OffsetNumber j = OffsetNumberNext(i); j <= maxoff; j++) {
            Cube *a = key(i), *b = key(j);
            Cube *inter = (Cube *) DatumGetPointer(
                DirectFunctionCall2Coll(cube_inter, InvalidOid, PointerGetDatum(a), PointerGetDatum(b)));
            // [0, 2] and [1, 3] have a union of 3 and an intersection of 1, so their waste is 2.
            float8 d = cube_volume(cube_union_v0(a, b)) - cube_volume(inter);
            if (firsttime || d > waste) {
                waste = d;
                seed_1 = i;
                seed_2 = j;
                firsttime = false;
            }
        }
    }

    // The union of a seed with itself gives a new cube covering just that seed, the starting box
    // of its side.
    Cube *datum_l = cube_union_v0(key(seed_1), key(seed_1));
    float8 size_l = cube_volume(datum_l);
    Cube *datum_r = cube_union_v0(key(seed_2), key(seed_2));
    float8 size_r = cube_volume(datum_r);

    v->spl_nleft = v->spl_nright = 0;
    for (OffsetNumber i = FirstOffsetNumber; i < (OffsetNumber) entryvec->n; i = OffsetNumberNext(i)) {
        // The seeds go straight to their own sides, so neither side can end up empty.
        if (i == seed_1) {
            v->spl_left[v->spl_nleft++] = i;
            continue;
        }
        if (i == seed_2) {
            v->spl_right[v->spl_nright++] = i;
            continue;
        }
        Cube *union_l = cube_union_v0(datum_l, key(i));
        float8 new_l = cube_volume(union_l);
        Cube *union_r = cube_union_v0(datum_r, key(i));
        float8 new_r = cube_volume(union_r);
        // Growth is measured against the boxes as enlarged so far, so the outcome depends on entry
        // order. Ties go right, and nothing evens out the counts.
        if (new_l - size_l < new_r - size_r) {
            datum_l = union_l;
            size_l = new_l;
            v->spl_left[v->spl_nleft++] = i;
        } else {
            datum_r = union_r;
            size_r = new_r;
            v->spl_right[v->spl_nright++] = i;
        }
    }
    // The final boxes become the keys of the two new pages, so each must cover all the entries
    // listed for its side.
    v->spl_ldatum = PointerGetDatum(datum_l);
    v->spl_rdatum = PointerGetDatum(datum_r);
    QX_RETURN_POINTER(v);
}
