/*
 * The macaddr type: six bytes in written order; text and binary forms, the
 * byte-wise order with its B-tree and hash support, bitwise operators and
 * truncation to the manufacturer prefix.
 */
#include "corvex.h"

#include "utils/inet.h"

#include "access/hash.h"
#include "libzq/zqformat.h"
#include "utils/fmgrprotos.h"

#include <cstdio>
#include <initializer_list>

namespace {

const MacAddress *arg_mac(FunctionCallFrame *fcinfo, int n)
{
    return (const MacAddress *) QX_GETARG_POINTER(n);
}

// The block starts zeroed, though the callers here go on to set all six bytes.
MacAddress *new_mac() { return (MacAddress *) palloc0(sizeof(MacAddress)); }

// Packs each address into two 24-bit numbers, first byte highest, so that two unsigned comparisons
// give the same order as comparing byte by byte. For 08:00:2b:01:02:03 the halves are 0x08002b and
// 0x010203, and the second half counts only when the first halves are equal.
int macaddr_cmp_internal(const MacAddress *a1, const MacAddress *a2)
{
    uint32 h1 = ((uint32) a1->a << 16) | ((uint32) a1->b << 8) | a1->c;
    uint32 h2 = ((uint32) a2->a << 16) | ((uint32) a2->b << 8) | a2->c;
    if (h1 != h2)
        return h1 < h2 ? -1 : 1;
    uint32 l1 = ((uint32) a1->d << 16) | ((uint32) a1->e << 8) | a1->f;
    uint32 l2 = ((uint32) a2->d << 16) | ((uint32) a2->e << 8) | a2->f;
    return l1 < l2 ? -1 : l1 > l2 ? 1 : 0;
}

// The six comparison operators and macaddr_cmp all take their answer from here, so an index and
// the operators cannot disagree about the order.
int compare_args(FunctionCallFrame *fcinfo) { return macaddr_cmp_internal(arg_mac(fcinfo, 0), arg_mac(fcinfo, 1)); }

/* The accepted spellings, tried in order; the trailing %1s must find nothing. */
constexpr const char *mac_formats[] = {
    "%x:%x:%x:%x:%x:%x%1s",         "%x-%x-%x-%x-%x-%x%1s",         "%2x%2x%2x:%2x%2x%2x%1s",
    "%2x%2x%2x-%2x%2x%2x%1s",       "%2x%2x.%2x%2x.%2x%2x%1s",      "%2x%2x%2x%2x%2x%2x%1s",
};

} // namespace

Datum macaddr_in(QX_FUNCTION_ARGS)
{
    const char *str = QX_GETARG_CSTRING(0);
    unsigned int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    // Room for the one character %1s may store and its terminator.
    char junk[2];
    int count = 0;
    for (const char *format : mac_formats) {
        // A count of 6 means that all six bytes were read and nothing followed. For
        // "08:00:2b:01:02:03x" the trailing %1s matches as well and the count is 7, so the
        // spelling is refused; trailing blanks are skipped by %1s and do no harm. Values left over
        // from a failed format do not matter, because a match overwrites all six.
        count = sscanf(str, format, &a, &b, &c, &d, &e, &f, junk);
        if (count == 6)
            break;
    }
    if (count != 6)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for type macaddr: \"%s\"", str)));
    // The first two formats put no width on %x, so "1ff:0:0:0:0:0" parses with a = 511. It has to
    // be caught before the casts below, which would cut it to 0xff.
    if (a > 255 || b > 255 || c > 255 || d > 255 || e > 255 || f > 255)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                        errmsg("invalid octet value in \"macaddr\" value: \"%s\"", str)));
    MacAddress *result = new_mac();
    *result = {(uint8) a, (uint8) b, (uint8) c, (uint8) d, (uint8) e, (uint8) f};
    QX_RETURN_POINTER(result);
}

Datum macaddr_out(QX_FUNCTION_ARGS)
{
    const MacAddress *m = arg_mac(fcinfo, 0);
    // The text takes 17 characters and a terminator.
    char *result = (char *) palloc(32);
    snprintf(result, 32, "%02x:%02x:%02x:%02x:%02x:%02x", m->a, m->b, m->c, m->d, m->e, m->f);
    QX_RETURN_CSTRING(result);
}

// Reads the bytes in the order macaddr_send writes them. Any byte value is a legal part of an
// address, so there is no range to check.
Datum macaddr_recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    MacAddress *m = new_mac();
    m->a = (uint8) zq_getmsgbyte(buf);
    m->b = (uint8) zq_getmsgbyte(buf);
    m->c = (uint8) zq_getmsgbyte(buf);
    m->d = (uint8) zq_getmsgbyte(buf);
    m->e = (uint8) zq_getmsgbyte(buf);
    m->f = (uint8) zq_getmsgbyte(buf);
    QX_RETURN_POINTER(m);
}

Datum macaddr_send(QX_FUNCTION_ARGS)
{
    const MacAddress *m = arg_mac(fcinfo, 0);
    StringInfoData buf;
    zq_begintypsend(&buf);
    for (uint8 byte : {m->a, m->b, m->c, m->d, m->e, m->f})
        zq_sendbyte(&buf, byte);
    return PointerGetDatum(zq_endtypsend(&buf));
}

Datum macaddr_lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) < 0); }
Datum macaddr_le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) <= 0); }
Datum macaddr_eq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) == 0); }
Datum macaddr_ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) >= 0); }
Datum macaddr_gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) > 0); }
Datum macaddr_ne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) != 0); }
Datum macaddr_cmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(compare_args(fcinfo)); }

// Hashes the raw bytes of the struct. Addresses that macaddr_eq calls equal hash alike only as
// long as MacAddress holds nothing but the six compared bytes; padding or a further field would
// break that.
Datum hashmacaddr(QX_FUNCTION_ARGS)
{
    return UInt32GetDatum(hash_any(arg_mac(fcinfo, 0), (int) sizeof(MacAddress)));
}

// The operator ~ works on a promoted int, so each result is cut back to eight bits: ~0x08 is
// 0xfffffff7 and is stored as 0xf7.
Datum macaddr_not(QX_FUNCTION_ARGS)
{
    const MacAddress *m = arg_mac(fcinfo, 0);
    MacAddress *r = new_mac();
    *r = {(uint8) ~m->a, (uint8) ~m->b, (uint8) ~m->c, (uint8) ~m->d, (uint8) ~m->e, (uint8) ~m->f};
    QX_RETURN_POINTER(r);
}

Datum macaddr_and(QX_FUNCTION_ARGS)
{
    const MacAddress *x = arg_mac(fcinfo, 0), *y = arg_mac(fcinfo, 1);
    MacAddress *r = new_mac();
    *r = {(uint8) (x->a & y->a), (uint8) (x->b & y->b), (uint8) (x->c & y->c),
          (uint8) (x->d & y->d), (uint8) (x->e & y->e), (uint8) (x->f & y->f)};
    QX_RETURN_POINTER(r);
}

Datum macaddr_or(QX_FUNCTION_ARGS)
{
    const MacAddress *x = arg_mac(fcinfo, 0), *y = arg_mac(fcinfo, 1);
    MacAddress *r = new_mac();
    *r = {(uint8) (x->a | y->a), (uint8) (x->b | y->b), (uint8) (x->c | y->c),
          (uint8) (x->d | y->d), (uint8) (x->e | y->e), (uint8) (x->f | y->f)};
    QX_RETURN_POINTER(r);
}

// Keeps the first three bytes and clears the rest: 08:00:2b:01:02:03 becomes 08:00:2b:00:00:00.
Datum macaddr_trunc(QX_FUNCTION_ARGS)
{
    const MacAddress *m = arg_mac(fcinfo, 0);
    MacAddress *r = new_mac();
    *r = {m->a, m->b, m->c, 0, 0, 0};
    QX_RETURN_POINTER(r);
}
