/*
 * Comparison of transaction ids, which wrap around modulo 2^32.
 */
#include "corvex.h"

#include "access/transam.h"

/* The distance from b to a, read as signed. */
static int32 xid_diff(TransactionId a, TransactionId b)
{
    return int32(a - b);
}

static bool either_special(TransactionId a, TransactionId b)
{
    return !TransactionIdIsNormal(a) || !TransactionIdIsNormal(b);
}

bool TransactionIdPrecedes(TransactionId a, TransactionId b)
{
    if (either_special(a, b))
        return a < b;
    return xid_diff(a, b) < 0;
}

bool TransactionIdPrecedesOrEquals(TransactionId a, TransactionId b)
{
    if (either_special(a, b))
        return a <= b;
    return xid_diff(a, b) <= 0;
}

bool TransactionIdFollows(TransactionId a, TransactionId b)
{
    if (either_special(a, b))
        return a > b;
    return xid_diff(a, b) > 0;
}

bool TransactionIdFollowsOrEquals(TransactionId a, TransactionId b)
{
    if (either_special(a, b))
        return a >= b;
    return xid_diff(a, b) >= 0;
}
