/*
 * Sort support: how to compare the values of one sort key. A type's
 * sort-support function fills in a comparator that compares two datums
 * without building a call frame; a type without one gets a shim that calls
 * its three-way comparison function through a frame prepared once.
 */
#pragma once

#include "corvex.h"

struct SortSupportData;
using SortSupport = SortSupportData *;

/* One per sort key; the caller allocates it zero-filled and owns it. */
struct SortSupportData {
    MemoryContext supportContext; /* where the comparator keeps private data (set by the caller) */
    Oid collation;                /* passed to the comparison function (set by the caller) */
    bool reverse;                 /* descending: the comparator's result is negated */
    bool nullsFirst;              /* nulls sort before non-nulls (set by the caller) */
    int16 columnNumber;           /* the key's column in the rows sorted, for callers that fetch columns */
    void *extra;                  /* the comparator's private data */
    /* below 0, 0 or above 0 as x sorts before, with or after y, ignoring reverse and nulls */
    int (*comparator)(Datum x, Datum y, SortSupport ssup);
};

/*
 * Fills in the comparator, extra and reverse for an ordering operator (the
 * less-than or greater-than member of a B-tree family); supportContext,
 * collation and nullsFirst must be set. ERROR when it is no such operator.
 */
void PrepareSortSupportFromOrderingOp(Oid orderingOp, SortSupport ssup);
/* Installs the shim that calls a three-way comparison function through one prepared frame. */
void PrepareSortSupportComparisonShim(Oid cmpFunc, SortSupport ssup);

/*
 * ApplySortComparator with the comparator given as a callable, so that a
 * caller that knows it (the sort's integer keys) has it inlined.
 */
template <typename Comparator>
inline int ApplySortComparatorWith(Datum x, bool xIsNull, Datum y, bool yIsNull, SortSupport ssup, Comparator cmp)
{
    if (xIsNull)
        return yIsNull ? 0 : (ssup->nullsFirst ? -1 : 1);
    if (yIsNull)
        return ssup->nullsFirst ? 1 : -1;
    int r = cmp(x, y, ssup);
    /* Negating by sign keeps INT_MIN from a comparator well defined. */
    return ssup->reverse ? (r < 0 ? 1 : (r > 0 ? -1 : 0)) : r;
}

/* The comparison every user applies: the null rules first, then the comparator. */
inline int ApplySortComparator(Datum x, bool xIsNull, Datum y, bool yIsNull, SortSupport ssup)
{
    return ApplySortComparatorWith(x, xIsNull, y, yIsNull, ssup, ssup->comparator);
}

/* The integer rules, inline for the sort's own use; never overflowing. */
inline int sort_int16_rule(Datum x, Datum y)
{
    return int32(DatumGetInt16(x)) - int32(DatumGetInt16(y));
}
inline int sort_int32_rule(Datum x, Datum y)
{
    int32 a = DatumGetInt32(x), b = DatumGetInt32(y);
    return (a > b) - (a < b);
}
inline int sort_int64_rule(Datum x, Datum y)
{
    int64 a = DatumGetInt64(x), b = DatumGetInt64(y);
    return (a > b) - (a < b);
}

/*
 * The integer classes' comparators (the rules above), which the sort
 * recognises in order to compare such keys without any indirect call.
 */
int btint2fastcmp(Datum x, Datum y, SortSupport ssup);
int btint4fastcmp(Datum x, Datum y, SortSupport ssup);
int btint8fastcmp(Datum x, Datum y, SortSupport ssup);
