// GIN classes that index a scalar column as a B-tree would: each value is
// its own key, equality looks the key up, and the ranges are partial-match
// scans that start at the query (or at the type's least value) and stop at
// the first key past the range.
#include "corvex.h"

#include "fmgr.h"
#include "utils/date.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/inet.h"
#include "utils/palloc.h"
#include "utils/timestamp.h"
#include "varatt.h"

#include <cstring>

// One macro gives each type three GIN support functions, all thin calls into shared routines
// driven by a ScalarTypeDescriptor. Extracting a value yields one key. Extracting a query yields
// one start key, a partial-match flag and a ScalarQuery, which travels through extra_data to
// compare_prefix. That comparison then sees index keys in ascending order and answers 0 for a
// match, 1 to end the scan or -1 to pass over a key and go on. The key order of the index has to
// agree with the descriptor's cmp, or scans would stop too early.
QX_MODULE_MAGIC;

namespace {

struct ScalarTypeDescriptor {
    // True where a value may arrive compressed or out of line and has to be detoasted before use
    // as a key.
    bool is_varlena;
    // Builds the key where scans for strategies 1 and 2 begin; values that sort before it would
    // not be visited.
    Datum (*leftmost)();
    // Three-way comparison of two values; only its sign is used.
    QxFunction cmp;
};

/* Handed from extract query to the partial-match comparison. */
struct ScalarQuery {
    // B-tree numbering: 1 is <, 2 is <=, 3 is =, 4 is >=, 5 is >.
    uint16 strategy;
    // The detoasted query itself, kept because for strategies 1 and 2 the entry key is the least
    // value and not the query.
    Datum value;
};

Datum leftmost_int2() { return Int16GetDatum(INT16_MIN); }
Datum leftmost_int4() { return Int32GetDatum(INT32_MIN); }
Datum leftmost_int8() { return Int64GetDatum(INT64_MIN); }
// Minus infinity sorts below every finite float, and NaN sorts above them all, so the scan starts
// ahead of both.
Datum leftmost_float4() { return Float4GetDatum(-get_float4_infinity()); }
Datum leftmost_float8() { return Float8GetDatum(-get_float8_infinity()); }
Datum leftmost_oid() { return ObjectIdGetDatum(0); }
// A time of day counts microseconds from midnight, so it cannot be negative.
Datum leftmost_time() { return Int64GetDatum(0); }
Datum leftmost_date() { return Int32GetDatum(INT32_MIN); }
Datum leftmost_char() { return CharGetDatum(0); }
// A null pointer in place of a number: plain numeric_cmp cannot take it, so t_numeric has to stay
// paired with gin_numeric_cmp.
Datum leftmost_numeric() { return PointerGetDatum(nullptr); }

// The zone is in seconds and is added to the time when values are ordered, so midnight with -86400
// lies a whole day before midnight UTC, further than a real zone offset reaches.
Datum leftmost_timetz()
{
    auto *v = (TimeTzADT *) palloc(sizeof(TimeTzADT));
    v->time = 0;
    v->zone = -24 * 3600;
    return PointerGetDatum(v);
}

Datum leftmost_interval()
{
    auto *v = (IntervalValue *) palloc(sizeof(IntervalValue));
    v->time = INT64_MIN;
    v->day = 0;
    v->month = 0;
    return IntervalPGetDatum(v);
}

Datum leftmost_macaddr() { return PointerGetDatum(palloc0(sizeof(MacAddress))); }

// IPv4 sorts before IPv6, and a zero-length mask before longer ones. The text is valid for cidr as
// well, so both types share it.
Datum leftmost_inet()
{
    return DirectFunctionCall3(inet_in, CStringGetDatum("0.0.0.0/0"), ObjectIdGetDatum(0), Int32GetDatum(-1));
}

Datum leftmost_text()
{
    // The length word counts itself, so a datum with no data bytes has size VARHDRSZ, not 0.
    auto *v = (varlena *) palloc(VARHDRSZ);
    SET_VARSIZE(v, VARHDRSZ);
    return PointerGetDatum(v);
}

Datum leftmost_bit()
{
    // Type modifier -1 means no declared length, so the input function enforces no width.
    return DirectFunctionCall3(bit_in, CStringGetDatum(""), ObjectIdGetDatum(0), Int32GetDatum(-1));
}

Datum leftmost_varbit()
{
    return DirectFunctionCall3(varbit_in, CStringGetDatum(""), ObjectIdGetDatum(0), Int32GetDatum(-1));
}

} // namespace

/* Numeric keys where the null pointer is the least value of all. */
QX_FUNCTION_INFO_V1(gin_numeric_cmp)
{
    Pointer a = QX_GETARG_POINTER(0), b = QX_GETARG_POINTER(1);
    // Two nulls tie, and a null against 5 gives -1, so the order stays total. Past both tests
    // numeric_cmp gets two real values.
    if (a == nullptr)
        QX_RETURN_INT32(b == nullptr ? 0 : -1);
    if (b == nullptr)
        QX_RETURN_INT32(1);
    return DirectFunctionCall2(numeric_cmp, PointerGetDatum(a), PointerGetDatum(b));
}

namespace {

// Returns a palloc'd array of one key, the value itself, and sets the entry count to 1.
Datum extract_value(FunctionCallFrame *fcinfo, const ScalarTypeDescriptor &d)
{
    Datum v = QX_GETARG_DATUM(0);
    auto *nentries = reinterpret_cast<int32 *>(QX_GETARG_POINTER(1));
    auto *entries = (Datum *) palloc(sizeof(Datum));
    if (d.is_varlena)
        v = PointerGetDatum(qx_detoast_datum((varlena *) DatumGetPointer(v)));
    entries[0] = v;
    *nentries = 1;
    QX_RETURN_POINTER(entries);
}

// Being noreturn, it lets the default branches that call it leave their result unset.
[[noreturn]] void unrecognized(uint16 strategy) { elog(ERROR, "unrecognized strategy number: %d", strategy); }

// For int4, "< 10" starts at INT32_MIN and ">= 10" starts at 10, both as partial matches, while "=
// 10" is a plain lookup of 10.
Datum extract_query(FunctionCallFrame *fcinfo, const ScalarTypeDescriptor &d)
{
    Datum v = QX_GETARG_DATUM(0);
    auto *nentries = reinterpret_cast<int32 *>(QX_GETARG_POINTER(1));
    uint16 strategy = DatumGetUInt16(QX_GETARG_DATUM(2));
    // Both outputs are arrays with one slot per entry, here a single slot each.
    auto **partialmatch = reinterpret_cast<bool **>(QX_GETARG_POINTER(3));
    auto ***extra_data = reinterpret_cast<Pointer **>(QX_GETARG_POINTER(4));
    auto *entries = (Datum *) palloc(sizeof(Datum));
    auto *data = (ScalarQuery *) palloc(sizeof(ScalarQuery));
    auto *ptr_partialmatch = (bool *) palloc(sizeof(bool));
    *ptr_partialmatch = false;
    *partialmatch = ptr_partialmatch;
    *nentries = 1;
    // Detoasting once here spares compare_prefix from doing it again for each key it is shown.
    if (d.is_varlena)
        v = PointerGetDatum(qx_detoast_datum((varlena *) DatumGetPointer(v)));
    data->strategy = strategy;
    data->value = v;
    *extra_data = (Pointer *) palloc(sizeof(Pointer));
    **extra_data = (Pointer) data;
    switch (strategy) {
    case 1:
    case 2:
        entries[0] = d.leftmost();
        *ptr_partialmatch = true;
        break;
    case 4:
    case 5:
        entries[0] = v;
        *ptr_partialmatch = true;
        break;
    case 3:
        // The partial-match flag stays false: one exact key answers the query.
        entries[0] = v;
        break;
    default:
        unrecognized(strategy);
    }
    QX_RETURN_POINTER(entries);
}

Datum compare_prefix(FunctionCallFrame *fcinfo, const ScalarTypeDescriptor &d)
{
    Datum a = QX_GETARG_DATUM(0), b = QX_GETARG_DATUM(1);
    auto *data = reinterpret_cast<ScalarQuery *>(QX_GETARG_POINTER(3));
    /* A less-than scan's key is only where to start; the query says where to stop. */
    if (data->strategy == 1 || data->strategy == 2)
        a = data->value;
    // The query or start key is the left operand, so a positive cmp means the index key is
    // smaller. The collation is passed on because text order depends on it.
    int32 cmp = DatumGetInt32(DirectFunctionCall2Coll(d.cmp, QX_GET_COLLATION(), a, b));
    int32 res;
    switch (data->strategy) {
    case 1:
        // With query 10, key 9 gives cmp > 0 and matches; key 10 gives 0 and ends the scan, since
        // later keys are larger still.
        res = cmp > 0 ? 0 : 1;
        break;
    case 2:
        res = cmp >= 0 ? 0 : 1;
        break;
    case 3:
        res = cmp == 0 ? 0 : 1;
        break;
    case 4:
        res = cmp <= 0 ? 0 : 1;
        break;
    case 5:
        // The scan starts at the query itself, so an equal key is passed over with -1 instead of
        // ending it: for "> 10", key 10 gives -1 and key 11 gives 0.
        res = cmp < 0 ? 0 : (cmp == 0 ? -1 : 1);
        break;
    default:
        unrecognized(data->strategy);
    }
    QX_RETURN_INT32(res);
}

const ScalarTypeDescriptor t_int2{false, leftmost_int2, btint2cmp};
const ScalarTypeDescriptor t_int4{false, leftmost_int4, btint4cmp};
const ScalarTypeDescriptor t_int8{false, leftmost_int8, btint8cmp};
const ScalarTypeDescriptor t_float4{false, leftmost_float4, btfloat4cmp};
const ScalarTypeDescriptor t_float8{false, leftmost_float8, btfloat8cmp};
// Money is a 64-bit integer, so it borrows the int8 least value, as the two timestamp types below
// do.
const ScalarTypeDescriptor t_money{false, leftmost_int8, cash_cmp};
const ScalarTypeDescriptor t_oid{false, leftmost_oid, btoidcmp};
const ScalarTypeDescriptor t_timestamp{false, leftmost_int8, timestamp_cmp};
const ScalarTypeDescriptor t_timestamptz{false, leftmost_int8, timestamp_cmp};
const ScalarTypeDescriptor t_time{false, leftmost_time, time_cmp};
const ScalarTypeDescriptor t_timetz{false, leftmost_timetz, timetz_cmp};
const ScalarTypeDescriptor t_date{false, leftmost_date, date_cmp};
const ScalarTypeDescriptor t_interval{false, leftmost_interval, interval_cmp};
const ScalarTypeDescriptor t_macaddr{false, leftmost_macaddr, macaddr_cmp};
const ScalarTypeDescriptor t_inet{true, leftmost_inet, network_cmp};
const ScalarTypeDescriptor t_cidr{true, leftmost_inet, network_cmp};
const ScalarTypeDescriptor t_text{true, leftmost_text, bttextcmp};
const ScalarTypeDescriptor t_char{false, leftmost_char, btcharcmp};
const ScalarTypeDescriptor t_bytea{true, leftmost_text, byteacmp};
const ScalarTypeDescriptor t_bit{true, leftmost_bit, bitcmp};
const ScalarTypeDescriptor t_varbit{true, leftmost_varbit, bitcmp};
const ScalarTypeDescriptor t_numeric{true, leftmost_numeric, gin_numeric_cmp};

} // namespace

/* Every query has one key and the partial-match comparison has decided: a match is exact. */
QX_FUNCTION_INFO_V1(gin_btree_consistent)
{
    auto *recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(5));
    *recheck = false;
    QX_RETURN_BOOL(true);
}

// The argument is pasted into both the function names and the descriptor name: int4 yields
// gin_extract_value_int4 and its siblings, bound to t_int4. A new type needs its t_ descriptor
// first, then one line here.
#define GIN_SUPPORT(t)                                                                                        \
    QX_FUNCTION_INFO_V1(gin_extract_value_##t) { return extract_value(fcinfo, t_##t); }                        \
    QX_FUNCTION_INFO_V1(gin_extract_query_##t) { return extract_query(fcinfo, t_##t); }                        \
    QX_FUNCTION_INFO_V1(gin_compare_prefix_##t) { return compare_prefix(fcinfo, t_##t); }

GIN_SUPPORT(int2)
GIN_SUPPORT(int4)
GIN_SUPPORT(int8)
GIN_SUPPORT(float4)
GIN_SUPPORT(float8)
GIN_SUPPORT(money)
GIN_SUPPORT(oid)
GIN_SUPPORT(timestamp)
GIN_SUPPORT(timestamptz)
GIN_SUPPORT(time)
GIN_SUPPORT(timetz)
GIN_SUPPORT(date)
GIN_SUPPORT(interval)
GIN_SUPPORT(macaddr)
GIN_SUPPORT(inet)
GIN_SUPPORT(cidr)
GIN_SUPPORT(text)
GIN_SUPPORT(char)
GIN_SUPPORT(bytea)
GIN_SUPPORT(bit)
GIN_SUPPORT(varbit)
GIN_SUPPORT(numeric)
