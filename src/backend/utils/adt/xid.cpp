/*
 * The xid and cid types: text and binary forms, equality, and the age of
 * an xid.
 */
#include "corvex.h"

#include "utils/xid.h"

#include "access/transam.h"
#include "access/xact.h"
#include "libzq/zqformat.h"
#include "utils/fmgrprotos.h"

#include <cstdlib>

/* Unchecked, as the catalogs' text forms have always been read: not a number gives 0. */
Datum xidin(QX_FUNCTION_ARGS)
{
    char *str = QX_GETARG_CSTRING(0);
    // Base 0 lets the prefix choose the radix, so "0x10" gives 16 and "010" gives 8, while parsing
    // stops silently at the first character that doesn't fit.
    return TransactionIdGetDatum((TransactionId) strtoul(str, nullptr, 0));
}

Datum xidout(QX_FUNCTION_ARGS)
{
    TransactionId transactionId = DatumGetTransactionId(QX_GETARG_DATUM(0));
    // Ten digits for the largest 32-bit value, 4294967295, plus the terminating NUL.
    char *str = (char *) palloc(11);
    snprintf(str, 11, "%lu", (unsigned long) transactionId);
    QX_RETURN_CSTRING(str);
}

Datum xidrecv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    return TransactionIdGetDatum((TransactionId) zq_getmsgint(buf, sizeof(TransactionId)));
}

Datum xidsend(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint(&buf, (int) DatumGetTransactionId(QX_GETARG_DATUM(0)), sizeof(TransactionId));
    return PointerGetDatum(zq_endtypsend(&buf));
}

/* Also the xid = int4 operator: the int4 word is read as an xid. */
Datum xideq(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(DatumGetTransactionId(QX_GETARG_DATUM(0)) == DatumGetTransactionId(QX_GETARG_DATUM(1)));
}

Datum xid_age(QX_FUNCTION_ARGS)
{
    TransactionId xid = DatumGetTransactionId(QX_GETARG_DATUM(0));
    // An xid that is not normal has no distance to measure, so it reports the largest int4 and the
    // current xid is never fetched.
    if (!TransactionIdIsNormal(xid))
        QX_RETURN_INT32(INT32_MAX);
    TransactionId now = GetStableLatestTransactionId();
    // Unsigned subtraction carries the age across xid wraparound: now 5 minus xid 4294967290 gives
    // 11. An xid ahead of now comes out negative, as 100 minus 103 gives -3.
    QX_RETURN_INT32((int32) (now - xid));
}

// Sorts by plain unsigned value, not by age, so 4294967295 follows 5. This gives the consistent
// total order a sort needs, which a circular comparison would not.
int xidComparator(const void *arg1, const void *arg2)
{
    TransactionId xid1 = *(const TransactionId *) arg1;
    TransactionId xid2 = *(const TransactionId *) arg2;
    return xid1 > xid2 ? 1 : xid1 < xid2 ? -1 : 0;
}

Datum cidin(QX_FUNCTION_ARGS)
{
    char *s = QX_GETARG_CSTRING(0);
    return (Datum) (CommandId) atoi(s);
}

Datum cidout(QX_FUNCTION_ARGS)
{
    CommandId c = (CommandId) QX_GETARG_DATUM(0);
    char *result = (char *) palloc(16);
    snprintf(result, 16, "%u", (unsigned int) c);
    QX_RETURN_CSTRING(result);
}

Datum cidrecv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    return (Datum) (CommandId) zq_getmsgint(buf, sizeof(CommandId));
}

Datum cidsend(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    // The cast to int keeps the bit pattern, so cidrecv, reading the same width, restores large
    // values too.
    zq_sendint(&buf, (int) (CommandId) QX_GETARG_DATUM(0), sizeof(CommandId));
    return PointerGetDatum(zq_endtypsend(&buf));
}

Datum cideq(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL((CommandId) QX_GETARG_DATUM(0) == (CommandId) QX_GETARG_DATUM(1));
}
