/*
 * Comparison support procedures of the B-tree operator classes: each
 * returns a negative, zero or positive int32 as its first argument sorts
 * before, equal to or after its second. The sort-support functions install
 * the same rules as plain comparators that the sort calls without a frame.
 */
#include "corvex.h"

#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/sortsupport.h"

#include <cstring>

namespace {

template <typename T> int32 three_way(T a, T b)
{
    return a > b ? 1 : (a == b ? 0 : -1);
}

} // namespace

Datum btboolcmp(QX_FUNCTION_ARGS)
{
    bool a = QX_GETARG_BOOL(0);
    bool b = QX_GETARG_BOOL(1);
    QX_RETURN_INT32(int32(a ? 1 : 0) - int32(b ? 1 : 0));
}

Datum btint2cmp(QX_FUNCTION_ARGS)
{
    /* Two int16 differ by less than 2^17: the subtraction cannot overflow in 32 bits. */
    QX_RETURN_INT32(int32(QX_GETARG_INT16(0)) - int32(QX_GETARG_INT16(1)));
}

Datum btint4cmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(three_way(QX_GETARG_INT32(0), QX_GETARG_INT32(1)));
}

Datum btint8cmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(three_way(QX_GETARG_INT64(0), QX_GETARG_INT64(1)));
}

Datum btint48cmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(three_way(int64(QX_GETARG_INT32(0)), QX_GETARG_INT64(1)));
}

Datum btint84cmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(three_way(QX_GETARG_INT64(0), int64(QX_GETARG_INT32(1))));
}

Datum btint24cmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(three_way(int32(QX_GETARG_INT16(0)), QX_GETARG_INT32(1)));
}

Datum btint42cmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(three_way(QX_GETARG_INT32(0), int32(QX_GETARG_INT16(1))));
}

Datum btint28cmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(three_way(int64(QX_GETARG_INT16(0)), QX_GETARG_INT64(1)));
}

Datum btint82cmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(three_way(QX_GETARG_INT64(0), int64(QX_GETARG_INT16(1))));
}

Datum btcharcmp(QX_FUNCTION_ARGS)
{
    /* "char" orders as unsigned bytes. */
    QX_RETURN_INT32(int32(uint8(DatumGetChar(QX_GETARG_DATUM(0)))) - int32(uint8(DatumGetChar(QX_GETARG_DATUM(1)))));
}

Datum btnamecmp(QX_FUNCTION_ARGS)
{
    Name a = DatumGetName(QX_GETARG_DATUM(0));
    Name b = DatumGetName(QX_GETARG_DATUM(1));
    QX_RETURN_INT32(strncmp(NameStr(*a), NameStr(*b), NAMEDATALEN));
}

int btint2fastcmp(Datum x, Datum y, SortSupport)
{
    return sort_int16_rule(x, y);
}

int btint4fastcmp(Datum x, Datum y, SortSupport)
{
    return sort_int32_rule(x, y);
}

int btint8fastcmp(Datum x, Datum y, SortSupport)
{
    return sort_int64_rule(x, y);
}

namespace {

int btoidfastcmp(Datum x, Datum y, SortSupport)
{
    return three_way(DatumGetObjectId(x), DatumGetObjectId(y));
}

int btnamefastcmp(Datum x, Datum y, SortSupport)
{
    return strncmp(NameStr(*DatumGetName(x)), NameStr(*DatumGetName(y)), NAMEDATALEN);
}

Datum install_comparator(FunctionCallFrame *fcinfo, int (*comparator)(Datum, Datum, SortSupport))
{
    ((SortSupport) QX_GETARG_POINTER(0))->comparator = comparator;
    QX_RETURN_VOID();
}

} // namespace

Datum btint2sortsupport(QX_FUNCTION_ARGS) { return install_comparator(fcinfo, btint2fastcmp); }
Datum btint4sortsupport(QX_FUNCTION_ARGS) { return install_comparator(fcinfo, btint4fastcmp); }
Datum btint8sortsupport(QX_FUNCTION_ARGS) { return install_comparator(fcinfo, btint8fastcmp); }
Datum btoidsortsupport(QX_FUNCTION_ARGS) { return install_comparator(fcinfo, btoidfastcmp); }
Datum btnamesortsupport(QX_FUNCTION_ARGS) { return install_comparator(fcinfo, btnamefastcmp); }
