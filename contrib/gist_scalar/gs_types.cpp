// The indexed types: their descriptors, how a value becomes a key bound, the
// penalty of each, the distances of ordered scans and the SQL-level distance
// functions behind the distance operators.
#include "gist_scalar.h"

#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "utils/cash.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/inet.h"
#include "utils/numeric.h"
#include "utils/palloc.h"
#include "utils/timestamp.h"
#include "utils/varbit.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// Binds the shared key code to SQL types through tables: a NumType joins a GbtNumInfo with a
// conversion, a penalty and two flags, and a GbtVarInfo describes a variable-length type. The
// SQL-callable functions, many of them made by macros, go through num_* and var_* wrappers that
// unpack the call frame and pass on to gbt_num_* or gbt_var_*. For fixed-size types, stored values
// and queries end up in the same bound representation, which is what the comparisons expect. The
// distance functions at the end stand apart from the index and return SQL values. The only mutable
// state is text_info, whose max_char_len is filled on demand.
QX_MODULE_MAGIC;

namespace {

/* ---- comparisons of the bound representations ---- */

template <typename T> int native_cmp(const void *a, const void *b)
{
    // Copied out because a bound inside a key need not be aligned for T.
    T x, y;
    std::memcpy(&x, a, sizeof(T));
    std::memcpy(&y, b, sizeof(T));
    // Compared, not subtracted: INT32_MIN minus 1 would overflow and lose its sign.
    return x > y ? 1 : (x < y ? -1 : 0);
}

/*
 * Floats in one total order with NaN above every other value (as the
 * server's float sort has it): unordered NaN bounds would neither widen a
 * union nor pass an inner test, and rows below such keys would be missed.
 */
template <typename T> int float_cmp(const void *a, const void *b)
{
    T x, y;
    std::memcpy(&x, a, sizeof(T));
    std::memcpy(&y, b, sizeof(T));
    // Two NaNs compare equal, so an equality search for NaN finds its rows.
    if (std::isnan(x))
        return std::isnan(y) ? 0 : 1;
    if (std::isnan(y))
        return -1;
    return x > y ? 1 : (x < y ? -1 : 0);
}

using cmp3_fn = int (*)(const void *, const void *);

// All five tests derive from one three-way comparison, so they cannot disagree with each other or
// with the sort order.
template <cmp3_fn C> bool cmp_gt(const void *a, const void *b) { return C(a, b) > 0; }
template <cmp3_fn C> bool cmp_ge(const void *a, const void *b) { return C(a, b) >= 0; }
template <cmp3_fn C> bool cmp_eq(const void *a, const void *b) { return C(a, b) == 0; }
template <cmp3_fn C> bool cmp_le(const void *a, const void *b) { return C(a, b) <= 0; }
template <cmp3_fn C> bool cmp_lt(const void *a, const void *b) { return C(a, b) < 0; }

/* Sort items by lower bound, then upper, reduced to -1/0/1. */
template <cmp3_fn C, int S> int native_key_cmp(const void *a, const void *b)
{
    auto *ia = static_cast<const GbtSortItem *>(a), *ib = static_cast<const GbtSortItem *>(b);
    int r = C(ia->t, ib->t);
    if (r != 0)
        return r;
    // S is the offset of the upper bound. [1, 5] sorts before [1, 9], and both before [2, 3].
    return C((const char *) ia->t + S, (const char *) ib->t + S);
}

/* Comparisons made by the server's functions, called with no collation. */
Datum by_value64(const void *p)
{
    // The server's functions take a Datum, so the bytes are first copied into an aligned integer
    // of the right width.
    int64 v;
    std::memcpy(&v, p, sizeof v);
    return Int64GetDatum(v);
}
Datum by_value32(const void *p)
{
    int32 v;
    std::memcpy(&v, p, sizeof v);
    return Int32GetDatum(v);
}
// No copy is made: the Datum points straight into the key, so F must not write through it and the
// key must outlive the call.
Datum by_ref(const void *p) { return PointerGetDatum(const_cast<void *>(p)); }

using pack_fn = Datum (*)(const void *);

template <QxFunction F, pack_fn P> bool server_bool(const void *a, const void *b)
{
    // P decides whether F receives the bound's value or its address, and has to match how the
    // server passes that type.
    return DatumGetBool(DirectFunctionCall2(F, P(a), P(b)));
}
template <QxFunction F, pack_fn P, int S> int server_key_cmp(const void *a, const void *b)
{
    auto *ia = static_cast<const GbtSortItem *>(a), *ib = static_cast<const GbtSortItem *>(b);
    int32 r = DatumGetInt32(DirectFunctionCall2(F, P(ia->t), P(ib->t)));
    if (r != 0)
        return r;
    return DatumGetInt32(DirectFunctionCall2(F, P((const char *) ia->t + S), P((const char *) ib->t + S)));
}

template <typename T> T load(const void *p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

/* ---- distances of ordered scans ---- */

template <typename T> float8 abs_diff_dist(const void *a, const void *b)
{
    // Converting before subtracting means INT64_MIN against INT64_MAX cannot overflow; int64
    // values beyond 2^53 are rounded.
    return std::fabs((double) load<T>(a) - (double) load<T>(b));
}

/* A NaN distance would leave the scan's queue without an order: it sorts last. */
float8 float4_key_dist(const void *a, const void *b)
{
    // In double, the difference of two finite float4 values always fits, so no overflow test is
    // needed, unlike in float8_key_dist.
    double r = std::fabs((double) load<float4>(a) - (double) load<float4>(b));
    return std::isnan(r) ? HUGE_VAL : r;
}

float8 float8_key_dist(const void *a, const void *b)
{
    float8 x = load<float8>(a), y = load<float8>(b);
    float8 r = x - y;
    // An infinite result is an overflow only when both inputs were finite; an infinite input makes
    // it a proper answer.
    if (std::isinf(r) && !std::isinf(x) && !std::isinf(y))
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("value out of range: overflow")));
    r = std::fabs(r);
    return std::isnan(r) ? HUGE_VAL : r;
}

float8 oid_key_dist(const void *a, const void *b)
{
    Oid x = load<Oid>(a), y = load<Oid>(b);
    // Oids are unsigned, so the smaller is taken from the larger: 3 - 5 would wrap to 4294967294.
    return (double) (x > y ? x - y : y - x);
}

// An interval as seconds, with a month counted as 30 days (2592000 s): 1 month, 2 days and 3
// seconds give 2592000 + 172800 + 3 = 2764803.
double intr2num(const IntervalValue *i)
{
    return (double) i->time / 1000000.0 + (double) i->day * 86400.0 + (double) i->month * 2592000.0;
}

float8 ts_key_dist(const void *a, const void *b)
{
    int64 x = load<int64>(a), y = load<int64>(b);
    // Infinite timestamps never reach the subtraction; a pair with one sorts last, even when both
    // are the same infinity.
    if (TIMESTAMP_NOT_FINITE(x) || TIMESTAMP_NOT_FINITE(y))
        return get_float8_infinity();
    auto *i = DatumGetIntervalP(DirectFunctionCall2(timestamp_mi, Int64GetDatum(x), Int64GetDatum(y)));
    return std::fabs(intr2num(i));
}

float8 time_key_dist(const void *a, const void *b)
{
    // The subtraction is signed, so the sign is dropped only after conversion to seconds.
    auto *i = DatumGetIntervalP(DirectFunctionCall2(time_mi_time, by_value64(a), by_value64(b)));
    return std::fabs(intr2num(i));
}

float8 gdb_date_dist(const void *a, const void *b)
{
    int32 d = DatumGetInt32(DirectFunctionCall2(date_mi, by_value32(a), by_value32(b)));
    return std::fabs((double) d);
}

float8 intv_key_dist(const void *a, const void *b)
{
    // Both intervals are reduced to seconds first, so 1 month and 30 days are at distance 0.
    return std::fabs(intr2num((const IntervalValue *) a) - intr2num((const IntervalValue *) b));
}

/*
 * ---- descriptors of the fixed-size types ----
 * Each type's comparison and distance routines (gbt_int4gt ... gbt_int4lt,
 * gbt_int4key_cmp, gbt_int4_dist and so on per type word) are the template
 * instances a descriptor holds, not functions of their own.
 */

#define NATIVE_INFO(name, code, T, cmpf, distf)                                                               \
    const GbtNumInfo name = {code,           (int32) sizeof(T), cmp_gt<cmpf>, cmp_ge<cmpf>, cmp_eq<cmpf>,      \
                             cmp_le<cmpf>,   cmp_lt<cmpf>,      native_key_cmp<cmpf, (int) sizeof(T)>, distf}

NATIVE_INFO(int2_info, gbt_t_int2, int16, native_cmp<int16>, abs_diff_dist<int16>);
NATIVE_INFO(int4_info, gbt_t_int4, int32, native_cmp<int32>, abs_diff_dist<int32>);
NATIVE_INFO(int8_info, gbt_t_int8, int64, native_cmp<int64>, abs_diff_dist<int64>);
NATIVE_INFO(float4_info, gbt_t_float4, float4, float_cmp<float4>, float4_key_dist);
NATIVE_INFO(float8_info, gbt_t_float8, float8, float_cmp<float8>, float8_key_dist);
NATIVE_INFO(cash_info, gbt_t_cash, int64, native_cmp<int64>, abs_diff_dist<int64>);
// Compared as unsigned, so oids from 2^31 up sort high. gbt_num_compress moves the same 32 bits
// through a signed integer, which leaves them unchanged.
NATIVE_INFO(oid_info, gbt_t_oid, uint32, native_cmp<uint32>, oid_key_dist);
// The bounds are doubles made by inet_to_key, not addresses. The null distance makes
// gbt_num_distance raise an error.
NATIVE_INFO(inet_info, gbt_t_inet, double, native_cmp<double>, nullptr);

// The size serves twice, as the stored width of a bound and as the offset of the upper bound when
// sorting, so it must match what the query conversion writes.
#define SERVER_INFO(name, code, size, pack, fgt, fge, feq, fle, flt, fcmp, distf)                             \
    const GbtNumInfo name = {code,                                                                            \
                             size,                                                                            \
                             server_bool<fgt, pack>,                                                          \
                             server_bool<fge, pack>,                                                          \
                             server_bool<feq, pack>,                                                          \
                             server_bool<fle, pack>,                                                          \
                             server_bool<flt, pack>,                                                          \
                             server_key_cmp<fcmp, pack, size>,                                                \
                             distf}

// Serves timestamptz too, whose keys are converted to this form by q_tstz.
SERVER_INFO(ts_info, gbt_t_ts, 8, by_value64, timestamp_gt, timestamp_ge, timestamp_eq, timestamp_le, timestamp_lt,
            timestamp_cmp, ts_key_dist);
SERVER_INFO(time_info, gbt_t_time, 8, by_value64, time_gt, time_ge, time_eq, time_le, time_lt, time_cmp,
            time_key_dist);
SERVER_INFO(date_info, gbt_t_date, 4, by_value32, date_gt, date_ge, date_eq, date_le, date_lt, date_cmp,
            gdb_date_dist);
// 16 bytes are one whole IntervalValue: 8 for the time and 4 each for day and month.
SERVER_INFO(intv_info, gbt_t_intv, 16, by_ref, interval_gt, interval_ge, interval_eq, interval_le, interval_lt,
            interval_cmp, intv_key_dist);
SERVER_INFO(macad_info, gbt_t_macad, 6, by_ref, macaddr_gt, macaddr_ge, macaddr_eq, macaddr_le, macaddr_lt,
            macaddr_cmp, nullptr);

/* ---- conversions ---- */

int64 tstz_to_ts_gmt(int64 ts)
{
    // The infinities are reserved values; shifting one would turn it into an ordinary timestamp.
    if (TIMESTAMP_NOT_FINITE(ts))
        return ts;
    int val = 0;
    DecodeSpecial(0, "gmt", &val);
    // The offset is taken in minutes, each 60 * 1000000 microseconds. It starts at 0, which leaves
    // the timestamp as it is.
    return ts - (int64) val * 60 * 1000000;
}

int64 timetz_to_key(Datum d)
{
    auto *t = DatumGetTimeTzADTP(d);
    // Time plus zone gives the UTC instant in microseconds. 10:00+02 has zone -7200, so 36000 -
    // 7200 = 28800 seconds, the same image as 08:00+00. The result may fall outside one day.
    return t->time + (int64) t->zone * 1000000;
}

/*
 * The image of the network's lowest address. The whole address would not do:
 * inet orders by the network bits first and the mask length next, so
 * 10.1.2.3/8 sorts below 10.0.0.5/24 while its address is higher, and ranges
 * of addresses would exclude subtrees that hold matches. The network's image
 * never decreases along that order.
 */
double inet_to_key(Datum d) { return convert_network_to_scalar(network_scan_first(d), INETOID); }

// The first byte becomes the most significant, so numeric order equals byte order: an address
// ending in 01:02, with zeros before, gives 258.
uint64 mac_2_uint64(const void *p)
{
    auto *m = static_cast<const uint8 *>(p);
    uint64 r = 0;
    for (int i = 0; i < 6; i++)
        r = (r << 8) | m[i];
    return r;
}

/* ---- per-type traits: the bound, the query, the penalty ---- */

/* The penalty of the generic form on bounds that convert to double. */
template <typename T, cmp3_fn C> float4 plain_penalty(const void *o, const void *n, int s, Relation rel)
{
    const char *oc = (const char *) o, *nc = (const char *) n;
    // Growth is decided by the type's own comparison, not on the doubles: 2^53 and 2^53 + 1 become
    // the same double, yet the enlargement still costs the smallest step.
    return gbt_penalty_generic((double) load<T>(oc), (double) load<T>(oc + s), (double) load<T>(nc),
                               (double) load<T>(nc + s), C(nc + s, oc + s) > 0, C(oc, nc) > 0, rel);
}

float4 ts_penalty(const void *o, const void *n, int, Relation rel)
{
    auto clamp = [](const void *p) {
        double v = (double) load<int64>(p);
        return v < -3.4028234663852886e+38 ? -3.4028234663852886e+38
                                            : (v > 3.4028234663852886e+38 ? 3.4028234663852886e+38 : v);
    };
    // Bounds of ts_info are 8 bytes wide, so the offset is fixed and the size argument is left
    // unnamed.
    const char *oc = (const char *) o, *nc = (const char *) n;
    double oL = clamp(oc), oU = clamp(oc + 8), nL = clamp(nc), nU = clamp(nc + 8);
    return gbt_penalty_generic(oL, oU, nL, nU, nU > oU, oL > nL, rel);
}

float4 intv_penalty(const void *o, const void *n, int, Relation rel)
{
    // The two bounds are read as an array of two, which requires the descriptor's size to equal
    // sizeof(IntervalValue).
    auto *oi = (const IntervalValue *) o, *ni = (const IntervalValue *) n;
    double oL = intr2num(&oi[0]), oU = intr2num(&oi[1]), nL = intr2num(&ni[0]), nU = intr2num(&ni[1]);
    return gbt_penalty_generic(oL, oU, nL, nU, nU > oU, oL > nL, rel);
}

float4 macad_penalty(const void *o, const void *n, int, Relation rel)
{
    const char *oc = (const char *) o, *nc = (const char *) n;
    // A 48-bit address fits a double's 53-bit mantissa, so the conversion is exact.
    double oL = (double) mac_2_uint64(oc), oU = (double) mac_2_uint64(oc + 6);
    double nL = (double) mac_2_uint64(nc), nU = (double) mac_2_uint64(nc + 6);
    return gbt_penalty_generic(oL, oU, nL, nU, mac_2_uint64(nc + 6) > mac_2_uint64(oc + 6),
                               mac_2_uint64(oc) > mac_2_uint64(nc), rel);
}

// Signed: positive when a is later than b.
double time_seconds_between(int64 a, int64 b)
{
    return intr2num(DatumGetIntervalP(DirectFunctionCall2(time_mi_time, Int64GetDatum(a), Int64GetDatum(b))));
}

float4 time_penalty(const void *o, const void *n, int, Relation rel)
{
    int64 oL = load<int64>(o), oU = load<int64>((const char *) o + 8);
    int64 nL = load<int64>(n), nU = load<int64>((const char *) n + 8);
    // A negative value means that side does not grow, so it is dropped from the sum below.
    double up = time_seconds_between(nU, oU), down = time_seconds_between(oL, nL);
    double g = (up > 0 ? up : 0) + (down > 0 ? down : 0);
    // Returning here also keeps 0 / 0 out of the division when old and new are the same single
    // time.
    if (!(g > 0))
        return 0.0f;
    // Old 08:00 to 10:00 with new 11:00 grows by 3600 s over a width of 7200 s, so the fraction is
    // 3600 / 10800, one third.
    return gbt_penalty_scale(g / (g + time_seconds_between(oU, oL)), rel);
}

/*
 * The day counts are taken from the stored values themselves: subtracting
 * through the server's date difference refuses infinite dates, and a
 * penalty must not keep such a row out of the index.
 */
float4 date_penalty(const void *o, const void *n, int, Relation rel)
{
    // Widened to 64 bits so that differences between the extreme 32-bit day numbers cannot
    // overflow.
    int64 oL = load<int32>(o), oU = load<int32>((const char *) o + 4);
    int64 nL = load<int32>(n), nU = load<int32>((const char *) n + 4);
    int64 up = nU - oU, down = oL - nL;
    int64 g = (up > 0 ? up : 0) + (down > 0 ? down : 0);
    if (g <= 0)
        return 0.0f;
    // Old [100, 110] with new 115 gives 5 / (5 + 10), one third. g is positive here, so the
    // divisor is too.
    return gbt_penalty_scale((double) g / (double) (g + (oU - oL)), rel);
}

using penalty_fn = float4 (*)(const void *o, const void *n, int s, Relation rel);

/* The query (or a value to index) as a bound, written to out. */
void q_int2(Datum d, void *out)
{
    // Narrowed to its own type before copying, so the right bytes are taken on either byte order.
    int16 v = DatumGetInt16(d);
    std::memcpy(out, &v, 2);
}
void q_int4(Datum d, void *out)
{
    // Also used for dates and oids, whose 32 bits pass through unchanged.
    int32 v = DatumGetInt32(d);
    std::memcpy(out, &v, 4);
}
void q_int8(Datum d, void *out)
{
    // Also used for money, timestamps and times of day, all stored as 64-bit integers.
    int64 v = DatumGetInt64(d);
    std::memcpy(out, &v, 8);
}
void q_float4(Datum d, void *out)
{
    float4 v = DatumGetFloat4(d);
    std::memcpy(out, &v, 4);
}
void q_float8(Datum d, void *out)
{
    float8 v = DatumGetFloat8(d);
    std::memcpy(out, &v, 8);
}
void q_tstz(Datum d, void *out)
{
    // Makes the key a plain timestamp, which lets timestamptz use ts_info and the gbt_ts_* tree
    // functions.
    int64 v = tstz_to_ts_gmt(DatumGetInt64(d));
    std::memcpy(out, &v, 8);
}
void q_timetz(Datum d, void *out)
{
    // Drops the zone, so different values may share an image; t_timetz therefore asks for a
    // recheck.
    int64 v = timetz_to_key(d);
    std::memcpy(out, &v, 8);
}
void q_inet(Datum d, void *out)
{
    double v = inet_to_key(d);
    std::memcpy(out, &v, 8);
}
// By-reference values are copied whole; the byte count must equal the size in the descriptor.
void q_intv(Datum d, void *out) { std::memcpy(out, DatumGetPointer(d), 16); }
void q_macad(Datum d, void *out) { std::memcpy(out, DatumGetPointer(d), 6); }

using query_fn = void (*)(Datum d, void *out);

// All that the num_* wrappers need to know about one fixed-size type.
struct NumType {
    // Size and comparisons of the stored bound. Two types may share one: timestamptz uses ts_info,
    // and timetz uses time_info.
    const GbtNumInfo *info;
    // Must write exactly info->size bytes, at most 16, as the callers' buffers hold no more.
    query_fn query;
    // Takes the existing key first and the new key second.
    penalty_fn penalty;
    bool converts; /* compress builds the key from the converted value */
    bool recheck;  /* the key loses information */
};

// Asks the page, not the entry's leafkey flag: searches need to know the tree level, whereas
// compress needs to know whether the key is still a raw value.
bool on_leaf(const GistKeyEntry *e) { return GistPageIsLeaf(e->page); }

Datum num_compress(FunctionCallFrame *fcinfo, const NumType &t)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    // Inner keys are already built, and unconverted types need only their raw bytes doubled, so
    // both take the shared route.
    if (!t.converts || !entry->leafkey)
        QX_RETURN_POINTER(gbt_num_compress(nullptr, entry, t.info));
    Size s = (Size) t.info->size;
    char *buf = (char *) palloc0(2 * s);
    // The stored bound comes from the same conversion as later queries; if the two differed,
    // searches would miss rows.
    t.query(entry->key, buf);
    std::memcpy(buf + s, buf, s);
    auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
    // The final false marks the key as a built range, so it is not taken for a raw value again.
    gistentryinit(*e, PointerGetDatum(buf), entry->rel, entry->page, entry->offset, false);
    QX_RETURN_POINTER(e);
}

Datum num_consistent(FunctionCallFrame *fcinfo, const NumType &t)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    uint16 strategy = DatumGetUInt16(QX_GETARG_DATUM(2));
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    // 16 bytes hold the largest bound, an interval. The alignment matters because by_ref passes
    // this buffer's address on to the server's functions.
    alignas(8) char q[16];
    t.query(QX_GETARG_DATUM(1), q);
    const char *key = DatumGetPointer(entry->key);
    // The view points into the entry's key without copying, so it is valid only as long as that
    // key.
    GbtNumKeyView view{key, key + t.info->size};
    *recheck = t.recheck;
    /*
     * A lossy key stands for every value of its image: a leaf is tested as
     * inclusively as an inner key, and "not equal" holds for any key, or rows
     * whose image ties with the query's would be lost before the recheck.
     */
    if (t.recheck) {
        // 10:00+02 and 08:00+00 are different timetz values with one image, so the shared <> test
        // would drop a real match.
        if (strategy == 6)
            QX_RETURN_BOOL(true);
        QX_RETURN_BOOL(gbt_num_consistent(&view, q, &strategy, false, t.info));
    }
    QX_RETURN_BOOL(gbt_num_consistent(&view, q, &strategy, on_leaf(entry), t.info));
}

Datum num_distance(FunctionCallFrame *fcinfo, const NumType &t)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    alignas(8) char q[16];
    // The query takes the same conversion as the stored bounds, so for timestamptz the distance is
    // measured between converted values.
    t.query(QX_GETARG_DATUM(1), q);
    const char *key = DatumGetPointer(entry->key);
    GbtNumKeyView view{key, key + t.info->size};
    QX_RETURN_FLOAT8(gbt_num_distance(&view, q, on_leaf(entry), t.info));
}

Datum num_union(FunctionCallFrame *fcinfo, const NumType &t)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    int *size = reinterpret_cast<int *>(QX_GETARG_POINTER(1));
    // The result is one key of two bounds; its length is reported through the size argument as
    // well.
    void *out = palloc(2 * (Size) t.info->size);
    *size = 2 * t.info->size;
    QX_RETURN_POINTER(gbt_num_union(out, entryvec, t.info));
}

Datum num_penalty(FunctionCallFrame *fcinfo, const NumType &t)
{
    // Argument 0 is the existing subtree's key and argument 1 the key to insert; swapping them
    // would measure the wrong growth.
    auto *o = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *n = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1));
    auto *result = reinterpret_cast<float4 *>(QX_GETARG_POINTER(2));
    *result = t.penalty(DatumGetPointer(o->key), DatumGetPointer(n->key), t.info->size, o->rel);
    QX_RETURN_POINTER(result);
}

Datum num_picksplit(FunctionCallFrame *fcinfo, const NumType &t)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    QX_RETURN_POINTER(gbt_num_picksplit(entryvec, v, t.info));
}

Datum num_same(FunctionCallFrame *fcinfo, const NumType &t)
{
    // The answer is written through argument 2, and the pointer itself is the return value.
    auto *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    *result = gbt_num_same(QX_GETARG_POINTER(0), QX_GETARG_POINTER(1), t.info);
    QX_RETURN_POINTER(result);
}

// The comparison given to plain_penalty has to be the one in the descriptor, or growth would be
// judged in a different order from the unions.
const NumType t_int2{&int2_info, q_int2, plain_penalty<int16, native_cmp<int16>>, false, false};
const NumType t_int4{&int4_info, q_int4, plain_penalty<int32, native_cmp<int32>>, false, false};
const NumType t_int8{&int8_info, q_int8, plain_penalty<int64, native_cmp<int64>>, false, false};
const NumType t_float4{&float4_info, q_float4, plain_penalty<float4, float_cmp<float4>>, false, false};
const NumType t_float8{&float8_info, q_float8, plain_penalty<float8, float_cmp<float8>>, false, false};
const NumType t_cash{&cash_info, q_int8, plain_penalty<int64, native_cmp<int64>>, false, false};
const NumType t_oid{&oid_info, q_int4, plain_penalty<uint32, native_cmp<uint32>>, false, false};
const NumType t_ts{&ts_info, q_int8, ts_penalty, false, false};
// Converts on compress and needs no recheck, since the shift is the same for every finite value
// and keeps their order.
const NumType t_tstz{&ts_info, q_tstz, ts_penalty, true, false};
const NumType t_time{&time_info, q_int8, time_penalty, false, false};
// Both flags are set: the image is computed, and it forgets the zone.
const NumType t_timetz{&time_info, q_timetz, time_penalty, true, true};
const NumType t_date{&date_info, q_int4, date_penalty, false, false};
// The converts flag routes leaf values through q_intv, a plain 16-byte copy that loses nothing, so
// no recheck is needed.
const NumType t_intv{&intv_info, q_intv, intv_penalty, true, false};
// Its six bytes come by reference and take the default branch of gbt_num_compress.
const NumType t_macad{&macad_info, q_macad, macad_penalty, false, false};
// Every address within one network maps to the same double, so matches have to be rechecked
// against the row.
const NumType t_inet{&inet_info, q_inet, plain_penalty<double, native_cmp<double>>, true, true};

/* ---- descriptors of the variable-length types ---- */

template <QxFunction F> bool coll_bool(const void *a, const void *b, Oid collation)
{
    // The collation reaches the comparison, so a search has to use the one the index was built
    // with.
    return DatumGetBool(DirectFunctionCall2Coll(F, collation, by_ref(a), by_ref(b)));
}
template <QxFunction F> bool plain_bool(const void *a, const void *b, Oid)
{
    // The collation is accepted to fit gbt_var_cmp_fn but ignored: byte, bit and numeric order do
    // not depend on it.
    return DatumGetBool(DirectFunctionCall2(F, by_ref(a), by_ref(b)));
}
template <QxFunction F> int32 coll_cmp(const void *a, const void *b, Oid collation)
{
    return DatumGetInt32(DirectFunctionCall2Coll(F, collation, by_ref(a), by_ref(b)));
}
template <QxFunction F> int32 plain_cmp(const void *a, const void *b, Oid)
{
    return DatumGetInt32(DirectFunctionCall2(F, by_ref(a), by_ref(b)));
}

/*
 * The bit string's data bytes without its bit count, so that bytes order the
 * inner keys; the fill up to a multiple of 4 is zero, the same for equal
 * strings.
 */
varlena *gbt_bit_xfrm(const VarBit *leaf)
{
    // The size covers the length word and the bit count, so both are taken off to leave the data
    // bytes.
    Size nbytes = VARSIZE(leaf) - VARHDRSZ - sizeof(int32);
    // Rounds up to a multiple of 4: a 10-bit string has 2 data bytes, and 4 + 2 + 3 = 9 rounds
    // down to 8.
    Size total = (VARHDRSZ + nbytes + 3) & ~(Size) 3;
    // Zeroed memory provides the fill; stray bytes there would make equal strings compare as
    // different.
    auto *out = (varlena *) palloc0(total);
    SET_VARSIZE(out, (uint32) total);
    std::memcpy(VARDATA(out), leaf->bit_dat, nbytes);
    return out;
}

varlena *gbt_bit_l2n(varlena *leaf)
{
    // The bounds of a leaf key are equal, so converting the lower one is enough and it serves as
    // both bounds.
    GbtVarKeyView v = gbt_var_key_readable(leaf);
    varlena *x = gbt_bit_xfrm((const VarBit *) v.lower);
    GbtVarKeyView nv{x, x};
    // The copy holds its own bytes, which is why x can be freed right after.
    varlena *out = gbt_var_key_copy(&nv, true);
    pfree(x);
    return out;
}

// Not const, because max_char_len is filled in later. Inner keys are not truncated: a collation
// need not order strings by their leading bytes.
GbtVarInfo text_info = {gbt_t_text,          0,
                        false,               coll_bool<text_gt>,
                        coll_bool<text_ge>,  coll_bool<texteq>,
                        coll_bool<text_le>,  coll_bool<text_lt>,
                        coll_cmp<bttextcmp>, nullptr};
// Truncation works here because bytea sorts byte by byte, so a shared prefix narrows the range.
const GbtVarInfo bytea_info = {gbt_t_bytea,          0,
                               true,                 plain_bool<byteagt>,
                               plain_bool<byteage>,  plain_bool<byteaeq>,
                               plain_bool<byteale>,  plain_bool<bytealt>,
                               plain_cmp<byteacmp>,  nullptr};
// The three-way comparison is byteacmp, which suits the bare data bytes that gbt_bit_l2n puts into
// inner keys.
const GbtVarInfo bit_info = {gbt_t_bit,           0,
                             true,                plain_bool<bitgt>,
                             plain_bool<bitge>,   plain_bool<biteq>,
                             plain_bool<bitle>,   plain_bool<bitlt>,
                             plain_cmp<byteacmp>, gbt_bit_l2n};
// Not truncated: a numeric cut short would be a different number, not a prefix of the same one.
const GbtVarInfo numeric_info = {gbt_t_numeric,           0,
                                 false,                   plain_bool<numeric_gt>,
                                 plain_bool<numeric_ge>,  plain_bool<numeric_eq>,
                                 plain_bool<numeric_le>,  plain_bool<numeric_lt>,
                                 plain_cmp<numeric_cmp>,  nullptr};

// Looks the width up once per process; 0 marks it as not yet known. The text and bpchar compress
// and consistent functions call this before passing text_info on.
void fill_max_char_len()
{
    if (text_info.max_char_len == 0)
        text_info.max_char_len = qx_database_encoding_max_length();
}

// A datum that is already plain comes back as the same pointer, so the result must not be freed or
// changed without checking.
varlena *detoasted(Datum d) { return qx_detoast_datum((varlena *) DatumGetPointer(d)); }

/* A bpchar value without its trailing blanks. */
varlena *bpchar_stripped(Datum d)
{
    // 'ab  ' and 'ab' are equal as bpchar but not as text. Stored values and queries are both
    // stripped, so the text comparisons give the bpchar answer.
    return (varlena *) DatumGetPointer(DirectFunctionCall1(rtrim1, PointerGetDatum(detoasted(d))));
}

Datum var_consistent(FunctionCallFrame *fcinfo, const GbtVarInfo *tinfo, varlena *query)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    // Only the low 16 bits of the argument carry the strategy number.
    uint16 strategy = (uint16) (QX_GETARG_INT32(2) & 0xFFFF);
    bool *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(4));
    // The view's bounds point into the detoasted key, so that memory has to live until the test is
    // done.
    GbtVarKeyView view = gbt_var_key_readable(detoasted(entry->key));
    *recheck = false;
    QX_RETURN_BOOL(gbt_var_consistent(&view, query, strategy, QX_GET_COLLATION(), on_leaf(entry), tinfo));
}

Datum var_union(FunctionCallFrame *fcinfo, const GbtVarInfo *tinfo)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *size = reinterpret_cast<int32 *>(QX_GETARG_POINTER(1));
    QX_RETURN_POINTER(gbt_var_union(entryvec, size, QX_GET_COLLATION(), tinfo));
}

Datum var_picksplit(FunctionCallFrame *fcinfo, const GbtVarInfo *tinfo)
{
    auto *entryvec = reinterpret_cast<GistKeyVector *>(QX_GETARG_POINTER(0));
    auto *v = reinterpret_cast<GistSplitVector *>(QX_GETARG_POINTER(1));
    QX_RETURN_POINTER(gbt_var_picksplit(entryvec, v, QX_GET_COLLATION(), tinfo));
}

Datum var_same(FunctionCallFrame *fcinfo, const GbtVarInfo *tinfo)
{
    // Null pointers skip detoasting and reach gbt_var_same as null.
    auto *a = (varlena *) QX_GETARG_POINTER(0);
    auto *b = (varlena *) QX_GETARG_POINTER(1);
    auto *result = reinterpret_cast<bool *>(QX_GETARG_POINTER(2));
    *result = gbt_var_same(a != nullptr ? qx_detoast_datum(a) : nullptr, b != nullptr ? qx_detoast_datum(b) : nullptr,
                           QX_GET_COLLATION(), tinfo);
    QX_RETURN_POINTER(result);
}

Datum var_penalty(FunctionCallFrame *fcinfo, const GbtVarInfo *tinfo)
{
    auto *o = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *n = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1));
    auto *result = reinterpret_cast<float4 *>(QX_GETARG_POINTER(2));
    // Working on shallow copies lets the detoasted keys replace the originals without touching the
    // caller's entries; rel and page carry over.
    GistKeyEntry od = *o, nd = *n;
    od.key = PointerGetDatum(detoasted(o->key));
    nd.key = PointerGetDatum(detoasted(n->key));
    QX_RETURN_POINTER(gbt_var_penalty(result, &od, &nd, QX_GET_COLLATION(), tinfo));
}

/* ---- SQL-level distances ---- */

[[noreturn]] void out_of_range(const char *msg)
{
    ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("%s", msg)));
}

/* |a - b| in the type's width, refusing what that width cannot hold. */
template <typename T, typename U> T int_abs_dist(T a, T b, const char *msg)
{
    // Subtracting as unsigned wraps where signed arithmetic would be undefined.
    T r = (T) (U) ((U) a - (U) b);
    // Only operands of opposite sign can overflow, and then the result's sign differs from a's.
    // For int16, 30000 - (-30000) wraps to -5536 and is refused.
    if ((a < 0) != (b < 0) && (r < 0) != (a < 0))
        out_of_range(msg);
    T ra = r < 0 ? (T) (U) (U(0) - (U) r) : r;
    // The least value has no positive counterpart: for int16, -32768 and 0 pass the first test,
    // negation gives -32768 again, and this test refuses it.
    if (ra < 0)
        out_of_range(msg);
    return ra;
}

const IntervalValue zero_interval{0, 0, 0};

Datum abs_interval(Datum x)
{
    // The sign is judged on the interval as a whole, as interval_lt orders it; a single field of
    // the result may still be negative.
    if (DatumGetBool(DirectFunctionCall2(interval_lt, x, IntervalPGetDatum(&zero_interval))))
        return DirectFunctionCall1(interval_um, x);
    return x;
}

Datum ts_interval_dist(int64 a, int64 b)
{
    // No finite interval fits here, so each field gets its largest value, which puts such pairs
    // behind the finite ones. Equal infinities get the same answer.
    if (TIMESTAMP_NOT_FINITE(a) || TIMESTAMP_NOT_FINITE(b)) {
        auto *r = (IntervalValue *) palloc(sizeof(IntervalValue));
        r->time = INT64_MAX;
        r->day = INT32_MAX;
        r->month = INT32_MAX;
        return IntervalPGetDatum(r);
    }
    return abs_interval(DirectFunctionCall2(timestamp_mi, Int64GetDatum(a), Int64GetDatum(b)));
}

} // namespace

/* ---- the key storage types have no text form ---- */

QX_FUNCTION_INFO_V1(gbtreekey_in)
{
    (void) fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("<datatype>key_in() not implemented")));
}

QX_FUNCTION_INFO_V1(gbtreekey_out)
{
    (void) fcinfo;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("<datatype>key_out() not implemented")));
}

// Fixed-size keys are used just as they are stored, so the entry passes through.
QX_FUNCTION_INFO_V1(gbt_decompress) { QX_RETURN_POINTER(QX_GETARG_POINTER(0)); }

QX_FUNCTION_INFO_V1(gbt_intv_decompress) { QX_RETURN_POINTER(QX_GETARG_POINTER(0)); }

QX_FUNCTION_INFO_V1(gbt_var_decompress)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    varlena *key = detoasted(entry->key);
    // An unchanged pointer means the key was already plain, and the entry can be reused without
    // allocating.
    if ((Pointer) key == DatumGetPointer(entry->key))
        QX_RETURN_POINTER(entry);
    // A new entry is built so that the caller's one keeps its stored key.
    auto *e = (GistKeyEntry *) palloc(sizeof(GistKeyEntry));
    gistentryinit(*e, PointerGetDatum(key), entry->rel, entry->page, entry->offset, false);
    QX_RETURN_POINTER(e);
}

/*
 * ---- the fixed-size types' support functions ----
 * Each line defines the SQL-callable functions of one type word w:
 * gbt_w_compress and gbt_w_consistent, gbt_w_union, gbt_w_penalty,
 * gbt_w_picksplit and gbt_w_same, gbt_w_distance (gbt_int4_compress ...).
 */

#define GBT_FN(name, body)                                                                                    \
    QX_FUNCTION_INFO_V1(name) { return body; }

// The functions are grouped in three macros because some types share another's tree functions:
// timestamptz and timetz have no GBT_NUM_TREE line, since their keys have the format of ts and
// time keys.
#define GBT_NUM_SEARCH(w, t)                                                                                  \
    GBT_FN(gbt_##w##_compress, num_compress(fcinfo, t))                                                       \
    GBT_FN(gbt_##w##_consistent, num_consistent(fcinfo, t))
// These four see only built keys, never raw column values, so any types with the same key format
// can share them.
#define GBT_NUM_TREE(w, t)                                                                                    \
    GBT_FN(gbt_##w##_union, num_union(fcinfo, t))                                                             \
    GBT_FN(gbt_##w##_penalty, num_penalty(fcinfo, t))                                                         \
    GBT_FN(gbt_##w##_picksplit, num_picksplit(fcinfo, t))                                                     \
    GBT_FN(gbt_##w##_same, num_same(fcinfo, t))
// Left out for macad and inet, whose descriptors have no distance, and for timetz.
#define GBT_NUM_DIST(w, t) GBT_FN(gbt_##w##_distance, num_distance(fcinfo, t))

GBT_NUM_SEARCH(int2, t_int2)
GBT_NUM_TREE(int2, t_int2)
GBT_NUM_DIST(int2, t_int2)
GBT_NUM_SEARCH(int4, t_int4)
GBT_NUM_TREE(int4, t_int4)
GBT_NUM_DIST(int4, t_int4)
GBT_NUM_SEARCH(int8, t_int8)
GBT_NUM_TREE(int8, t_int8)
GBT_NUM_DIST(int8, t_int8)
GBT_NUM_SEARCH(float4, t_float4)
GBT_NUM_TREE(float4, t_float4)
GBT_NUM_DIST(float4, t_float4)
GBT_NUM_SEARCH(float8, t_float8)
GBT_NUM_TREE(float8, t_float8)
GBT_NUM_DIST(float8, t_float8)
GBT_NUM_SEARCH(cash, t_cash)
GBT_NUM_TREE(cash, t_cash)
GBT_NUM_DIST(cash, t_cash)
GBT_NUM_SEARCH(oid, t_oid)
GBT_NUM_TREE(oid, t_oid)
GBT_NUM_DIST(oid, t_oid)
GBT_NUM_SEARCH(ts, t_ts)
GBT_NUM_TREE(ts, t_ts)
GBT_NUM_DIST(ts, t_ts)
GBT_NUM_SEARCH(tstz, t_tstz)
GBT_NUM_DIST(tstz, t_tstz)
GBT_NUM_SEARCH(time, t_time)
GBT_NUM_TREE(time, t_time)
GBT_NUM_DIST(time, t_time)
GBT_NUM_SEARCH(timetz, t_timetz)
GBT_NUM_SEARCH(date, t_date)
GBT_NUM_TREE(date, t_date)
GBT_NUM_DIST(date, t_date)
GBT_NUM_SEARCH(intv, t_intv)
GBT_NUM_TREE(intv, t_intv)
GBT_NUM_DIST(intv, t_intv)
GBT_NUM_SEARCH(macad, t_macad)
GBT_NUM_TREE(macad, t_macad)
GBT_NUM_SEARCH(inet, t_inet)
GBT_NUM_TREE(inet, t_inet)

/* ---- the variable-length types' support functions ---- */

QX_FUNCTION_INFO_V1(gbt_text_compress)
{
    // Must come first: the descriptor is passed on in the next line and has to hold the character
    // width by then.
    fill_max_char_len();
    QX_RETURN_POINTER(gbt_var_compress(reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0)), &text_info));
}

QX_FUNCTION_INFO_V1(gbt_bpchar_compress)
{
    fill_max_char_len();
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    // Inner keys are made from bounds that were stripped when their leaves were compressed, so
    // they need no second pass.
    if (!entry->leafkey)
        QX_RETURN_POINTER(entry);
    // The stripped value goes into a local entry marked as a leaf key, so gbt_var_compress handles
    // it as a raw value and the caller's entry is left alone.
    GistKeyEntry trimmed;
    gistentryinit(trimmed, PointerGetDatum(bpchar_stripped(entry->key)), entry->rel, entry->page, entry->offset,
                  true);
    QX_RETURN_POINTER(gbt_var_compress(&trimmed, &text_info));
}

QX_FUNCTION_INFO_V1(gbt_text_consistent)
{
    fill_max_char_len();
    return var_consistent(fcinfo, &text_info, detoasted(QX_GETARG_DATUM(1)));
}

QX_FUNCTION_INFO_V1(gbt_bpchar_consistent)
{
    fill_max_char_len();
    // The query is stripped exactly as the stored values were; with its blanks kept, it would
    // compare as a longer text and miss its equals.
    return var_consistent(fcinfo, &text_info, bpchar_stripped(QX_GETARG_DATUM(1)));
}

QX_FUNCTION_INFO_V1(gbt_bytea_compress)
{
    QX_RETURN_POINTER(gbt_var_compress(reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0)), &bytea_info));
}

QX_FUNCTION_INFO_V1(gbt_bytea_consistent) { return var_consistent(fcinfo, &bytea_info, detoasted(QX_GETARG_DATUM(1))); }

QX_FUNCTION_INFO_V1(gbt_bit_compress)
{
    QX_RETURN_POINTER(gbt_var_compress(reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0)), &bit_info));
}

/* Inner keys hold transformed bounds, so the query is transformed to meet them. */
QX_FUNCTION_INFO_V1(gbt_bit_consistent)
{
    auto *entry = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    varlena *q = detoasted(QX_GETARG_DATUM(1));
    // Leaves keep the full bit string, because the transformed bytes lose the length: the strings
    // 1 and 10 both become the byte 0x80 and could not be told apart.
    if (!on_leaf(entry))
        q = gbt_bit_xfrm((const VarBit *) q);
    return var_consistent(fcinfo, &bit_info, q);
}

QX_FUNCTION_INFO_V1(gbt_numeric_compress)
{
    QX_RETURN_POINTER(gbt_var_compress(reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0)), &numeric_info));
}

QX_FUNCTION_INFO_V1(gbt_numeric_consistent)
{
    return var_consistent(fcinfo, &numeric_info, detoasted(QX_GETARG_DATUM(1)));
}

// These tree functions also serve bpchar, which defines only compress and consistent of its own,
// since its keys are ordinary text keys.
GBT_FN(gbt_text_union, var_union(fcinfo, &text_info))
GBT_FN(gbt_text_picksplit, var_picksplit(fcinfo, &text_info))
GBT_FN(gbt_text_same, var_same(fcinfo, &text_info))
GBT_FN(gbt_text_penalty, var_penalty(fcinfo, &text_info))
GBT_FN(gbt_bytea_union, var_union(fcinfo, &bytea_info))
GBT_FN(gbt_bytea_picksplit, var_picksplit(fcinfo, &bytea_info))
GBT_FN(gbt_bytea_same, var_same(fcinfo, &bytea_info))
GBT_FN(gbt_bytea_penalty, var_penalty(fcinfo, &bytea_info))
GBT_FN(gbt_bit_union, var_union(fcinfo, &bit_info))
GBT_FN(gbt_bit_picksplit, var_picksplit(fcinfo, &bit_info))
GBT_FN(gbt_bit_same, var_same(fcinfo, &bit_info))
GBT_FN(gbt_bit_penalty, var_penalty(fcinfo, &bit_info))
GBT_FN(gbt_numeric_union, var_union(fcinfo, &numeric_info))
GBT_FN(gbt_numeric_picksplit, var_picksplit(fcinfo, &numeric_info))
GBT_FN(gbt_numeric_same, var_same(fcinfo, &numeric_info))

QX_FUNCTION_INFO_V1(gbt_numeric_penalty)
{
    auto *o = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(0));
    auto *n = reinterpret_cast<GistKeyEntry *>(QX_GETARG_POINTER(1));
    auto *result = reinterpret_cast<float4 *>(QX_GETARG_POINTER(2));
    varlena *okey = detoasted(o->key);
    GbtVarKeyView ok = gbt_var_key_readable(okey);
    // A private copy of the existing range, widened below by the new key; ok still describes the
    // old range.
    varlena *u = gbt_var_key_copy(&ok, true);
    gbt_var_bin_union(&u, detoasted(n->key), QX_GET_COLLATION(), &numeric_info);
    GbtVarKeyView uk = gbt_var_key_readable(u);
    auto sub = [](Datum a, Datum b) { return PointerGetDatum(detoasted(DirectFunctionCall2(numeric_sub, a, b))); };
    // us is the width after the insert, os the width before, and ds the growth.
    Datum us = sub(PointerGetDatum(uk.upper), PointerGetDatum(uk.lower));
    Datum os = sub(PointerGetDatum(ok.upper), PointerGetDatum(ok.lower));
    Datum ds = sub(us, os);
    // A NaN upper bound makes the width NaN. If the old range had one already, nothing grows and
    // the cost is 0; otherwise the cost is the full fraction 1.
    if (numeric_is_nan((Numeric) DatumGetPointer(us))) {
        *result = numeric_is_nan((Numeric) DatumGetPointer(os)) ? 0.0f : 1.0f;
    } else {
        *result = 0.0f;
        if (DatumGetBool(DirectFunctionCall2(numeric_gt, ds, DirectFunctionCall1(int4_numeric, Int32GetDatum(0))))) {
            *result += FLT_MIN;
            // Old [10, 20] with new 25 gives 5 / 15, one third. The divisor cannot be 0, because
            // it is at least the growth, which is positive here.
            Datum q = PointerGetDatum(detoasted(DirectFunctionCall2(numeric_div, ds, us)));
            *result += (float4) numeric_to_double_no_overflow((Numeric) DatumGetPointer(q));
        }
    }
    // The same scaling as gbt_penalty_scale, applied only to a positive result so that no growth
    // stays at exactly 0.
    if (*result > 0)
        *result *= FLT_MAX / (float4) (gbt_natts(o->rel) + 1);
    QX_RETURN_POINTER(result);
}

/* ---- SQL-level distance functions ---- */

QX_FUNCTION_INFO_V1(int2_dist)
{
    // The result has the column's own type, so a distance that does not fit raises an error: 30000
    // and -30000 are 60000 apart, beyond int16.
    return Int16GetDatum(int_abs_dist<int16, uint16>(QX_GETARG_INT16(0), QX_GETARG_INT16(1), "smallint out of range"));
}

QX_FUNCTION_INFO_V1(int4_dist)
{
    return Int32GetDatum(int_abs_dist<int32, uint32>(QX_GETARG_INT32(0), QX_GETARG_INT32(1), "integer out of range"));
}

QX_FUNCTION_INFO_V1(int8_dist)
{
    return Int64GetDatum(int_abs_dist<int64, uint64>(QX_GETARG_INT64(0), QX_GETARG_INT64(1), "bigint out of range"));
}

QX_FUNCTION_INFO_V1(cash_dist)
{
    // The same arithmetic as int8_dist; only the error text differs.
    return Int64GetDatum(int_abs_dist<int64, uint64>(QX_GETARG_INT64(0), QX_GETARG_INT64(1), "money out of range"));
}

QX_FUNCTION_INFO_V1(float4_dist)
{
    float4 a = DatumGetFloat4(QX_GETARG_DATUM(0)), b = DatumGetFloat4(QX_GETARG_DATUM(1));
    // Computed in float4, the result type, so 3e38 and -3e38 overflow here, while float4_key_dist
    // measures them in double.
    float4 r = a - b;
    if (std::isinf(r) && !std::isinf(a) && !std::isinf(b))
        out_of_range("value out of range: overflow");
    return Float4GetDatum(std::fabs(r));
}

QX_FUNCTION_INFO_V1(float8_dist)
{
    float8 a = QX_GETARG_FLOAT8(0), b = QX_GETARG_FLOAT8(1);
    float8 r = a - b;
    // Infinite inputs pass through as an infinite distance, and a NaN stays NaN instead of
    // becoming HUGE_VAL as it does in the index.
    if (std::isinf(r) && !std::isinf(a) && !std::isinf(b))
        out_of_range("value out of range: overflow");
    QX_RETURN_FLOAT8(std::fabs(r));
}

QX_FUNCTION_INFO_V1(oid_dist)
{
    Oid a = QX_GETARG_OID(0), b = QX_GETARG_OID(1);
    // Unsigned arithmetic, so taking the smaller from the larger avoids a wrap.
    QX_RETURN_OID(a > b ? a - b : b - a);
}

QX_FUNCTION_INFO_V1(date_dist)
{
    int32 d = DatumGetInt32(DirectFunctionCall2(date_mi, QX_GETARG_DATUM(0), QX_GETARG_DATUM(1)));
    // date_mi gives a signed number of days, and the order of the arguments must not matter.
    QX_RETURN_INT32(d < 0 ? -d : d);
}

QX_FUNCTION_INFO_V1(time_dist)
{
    return abs_interval(DirectFunctionCall2(time_mi_time, QX_GETARG_DATUM(0), QX_GETARG_DATUM(1)));
}

QX_FUNCTION_INFO_V1(ts_dist) { return ts_interval_dist(QX_GETARG_INT64(0), QX_GETARG_INT64(1)); }

// Both arguments count from the same epoch in UTC, so they are subtracted directly, without the
// shift used for keys.
QX_FUNCTION_INFO_V1(tstz_dist) { return ts_interval_dist(QX_GETARG_INT64(0), QX_GETARG_INT64(1)); }

QX_FUNCTION_INFO_V1(interval_dist)
{
    // The result stays an interval, with months, days and time kept apart, whereas intv_key_dist
    // folds them into seconds for ordering.
    return abs_interval(DirectFunctionCall2(interval_mi, QX_GETARG_DATUM(0), QX_GETARG_DATUM(1)));
}
