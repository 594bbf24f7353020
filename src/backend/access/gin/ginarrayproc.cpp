/*
 * GIN support for arrays of any element type: every element is a key, and
 * overlap, containment and equality are answered from which query elements
 * a row's array holds.
 */
#include "corvex.h"

#include "access/gin_private.h"
#include "utils/array.h"
#include "utils/lsyscache.h"

namespace {

// The values are contiguous, with overlap lowest and equality highest; the range check in
// ginqueryarrayextract relies on both ends.
inline constexpr uint16 GinOverlapStrategy = 1;
inline constexpr uint16 GinContainsStrategy = 2;
inline constexpr uint16 GinContainedStrategy = 3;
inline constexpr uint16 GinEqualStrategy = 4;

/* The elements of a private detoasted copy, which the returned keys point into and which is never freed. */
Datum *extract_elements(Datum arraydatum, int32 *nkeys, bool **nullFlags)
{
    auto array = reinterpret_cast<ArrayValue *>(qx_detoast_datum_copy(reinterpret_cast<varlena *>(DatumGetPointer(arraydatum))));
    int16 elmlen;
    bool elmbyval;
    char elmalign;
    get_typlenbyvalalign(ARR_ELEMTYPE(array), &elmlen, &elmbyval, &elmalign);
    Datum *elems;
    bool *nulls;
    int nelems;
    // Null elements stay in the result, marked in nulls at the same index, so nkeys counts them
    // too.
    deconstruct_array(array, ARR_ELEMTYPE(array), elmlen, elmbyval, elmalign, &elems, &nulls, &nelems);
    *nkeys = nelems;
    *nullFlags = nulls;
    return elems;
}

} // namespace

Datum ginarrayextract(QX_FUNCTION_ARGS)
{
    auto nkeys = reinterpret_cast<int32 *>(QX_GETARG_POINTER(1));
    auto nullFlags = reinterpret_cast<bool **>(QX_GETARG_POINTER(2));
    QX_RETURN_POINTER(extract_elements(QX_GETARG_DATUM(0), nkeys, nullFlags));
}

Datum ginarrayextract_2args(QX_FUNCTION_ARGS)
{
    // ginarrayextract reads arguments 0 to 2 from this same call frame, so a shorter call has to
    // stop here.
    if (QX_NARGS() < 3)
        elog(ERROR, "ginarrayextract requires three arguments");
    return ginarrayextract(fcinfo);
}

Datum ginqueryarrayextract(QX_FUNCTION_ARGS)
{
    auto nkeys = reinterpret_cast<int32 *>(QX_GETARG_POINTER(1));
    auto strategy = uint16(DatumGetUInt16(QX_GETARG_DATUM(2)));
    auto nullFlags = reinterpret_cast<bool **>(QX_GETARG_POINTER(5));
    auto searchMode = reinterpret_cast<int32 *>(QX_GETARG_POINTER(6));
    /* An unknown strategy is refused before anything is read. */
    if (strategy < GinOverlapStrategy || strategy > GinEqualStrategy)
        elog(ERROR, "ginqueryarrayextract: unknown strategy number: %d", strategy);
    // Extraction comes before the mode is chosen because two of the cases depend on the key count.
    Datum *elems = extract_elements(QX_GETARG_DATUM(0), nkeys, nullFlags);
    switch (strategy) {
    case GinOverlapStrategy:
        *searchMode = MODE_MATCH_KEYS;
        break;
    // Every non-null array contains the empty one, and an empty query has no key to look up, so it
    // has to visit all non-null rows.
    case GinContainsStrategy:
        *searchMode = *nkeys > 0 ? MODE_MATCH_KEYS : MODE_ALL_NON_NULL;
        break;
    // An empty array is contained in any query yet shares no key with it, so empty rows are added
    // even when the query has keys.
    case GinContainedStrategy:
        *searchMode = MODE_ADD_EMPTY_ROWS;
        break;
    // Only equality gets here after the range check. An empty query can equal only empty arrays,
    // which no element key would find.
    default:
        *searchMode = *nkeys > 0 ? MODE_MATCH_KEYS : MODE_ADD_EMPTY_ROWS;
        break;
    }
    QX_RETURN_POINTER(elems);
}

Datum ginarrayconsistent(QX_FUNCTION_ARGS)
{
    auto check = reinterpret_cast<bool *>(QX_GETARG_POINTER(0));
    auto strategy = uint16(DatumGetUInt16(QX_GETARG_DATUM(1)));
    int32 nkeys = QX_GETARG_INT32(3);
    auto recheck = reinterpret_cast<bool *>(QX_GETARG_POINTER(5));
    auto nullFlags = reinterpret_cast<bool *>(QX_GETARG_POINTER(7));
    bool res = false;
    switch (strategy) {
    case GinOverlapStrategy:
        *recheck = false;
        // A null never counts as shared: query {1,NULL} against row {NULL} has check {false,true}
        // and yields false.
        for (int32 i = 0; i < nkeys; i++)
            if (check[i] && !nullFlags[i]) {
                res = true;
                break;
            }
        break;
    case GinContainsStrategy:
        *recheck = false;
        res = true;
        // One null in the query makes containment false, even if the row holds a null. With no
        // keys the loop is skipped and the result stays true.
        for (int32 i = 0; i < nkeys; i++)
            if (!check[i] || nullFlags[i]) {
                res = false;
                break;
            }
        break;
    // The keys cannot show elements outside the query: for query {1,2}, rows {1} and {1,5} both
    // give check {true,false}, so the row itself must decide.
    case GinContainedStrategy:
        *recheck = true;
        res = true;
        break;
    // A missing element disproves equality, and nulls count like other keys here. Order,
    // duplicates and extra elements are not visible: row {2,1} passes for query {1,2}, hence the
    // recheck.
    case GinEqualStrategy:
        *recheck = true;
        res = true;
        for (int32 i = 0; i < nkeys; i++)
            if (!check[i]) {
                res = false;
                break;
            }
        break;
    default:
        elog(ERROR, "ginarrayconsistent: unknown strategy number: %d", strategy);
    }
    QX_RETURN_BOOL(res);
}
