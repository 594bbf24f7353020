/*
 * Datum helpers that know only a type's length and by-value flag.
 */
#include "corvex.h"

#include "utils/datum.h"
#include "varatt.h"

// For -1 and -2 the length is read from the value itself, so the pointer must be valid; a null one
// is an ERROR. A typLen of 0 or below -2 on a by-reference type also ends in ERROR.
Size datumGetSize(Datum value, bool typByVal, int typLen)
{
    if (typByVal || typLen > 0)
        return (Size) typLen;

    if (typLen == -1) {
        const void *s = DatumGetPointer(value);
        if (s == nullptr)
            ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION), errmsg("invalid Datum pointer")));
        return VARSIZE_ANY(s);
    }
    if (typLen == -2) {
        const char *s = DatumGetCString(value);
        if (s == nullptr)
            ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION), errmsg("invalid Datum pointer")));
        // The terminating zero byte counts, so "abc" gives 4 and a copy of that size is again a
        // complete string.
        return strlen(s) + 1;
    }
    elog(ERROR, "invalid typLen: %d", typLen);
}

Datum datumCopy(Datum value, bool typByVal, int typLen)
{
    if (typByVal)
        return value;
    // This test must come before datumGetSize, which raises an ERROR on a null pointer of a
    // variable-length type.
    if (DatumGetPointer(value) == nullptr)
        return PointerGetDatum(nullptr);

    Size realSize = datumGetSize(value, typByVal, typLen);
    // The copy is palloc'd in the current memory context and shares no memory with the source.
    char *s = (char *) palloc(realSize);
    memcpy(s, DatumGetPointer(value), realSize);
    return PointerGetDatum(s);
}

// Equality here is of stored bytes, not of meaning: two representations that the type's own
// operator calls equal can still differ.
bool datumIsEqual(Datum value1, Datum value2, bool typByVal, int typLen)
{
    if (typByVal)
        return value1 == value2;

    Size size1 = datumGetSize(value1, typByVal, typLen);
    Size size2 = datumGetSize(value2, typByVal, typLen);
    if (size1 != size2)
        return false;
    return memcmp(DatumGetPointer(value1), DatumGetPointer(value2), size1) == 0;
}
