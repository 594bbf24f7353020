/*
 * Rows of qx_conversion: finding a schema's default conversion for a pair
 * of encodings.
 */
#include "corvex.h"

#include "catalog/qx_conversion.h"
#include "utils/catcache.h"
#include "utils/syscache.h"

namespace {
constexpr int Anum_qx_conversion_conproc = 6;
constexpr int Anum_qx_conversion_condefault = 7;
} // namespace

Oid FindDefaultConversion(Oid connamespace, int32 for_encoding, int32 to_encoding)
{
    CatCList *catlist = SearchSysCacheList(CONVERSION_BY_NAMESPACE_ENCODINGS, 3, ObjectIdGetDatum(connamespace),
                                           Int32GetDatum(for_encoding), Int32GetDatum(to_encoding), 0);
    Oid proc = InvalidOid;
    for (int i = 0; i < catlist->n_members; i++) {
        HeapTuple tuple = &catlist->members[i]->tuple;
        bool isnull;
        if (DatumGetBool(SysCacheGetAttr(CONVERSION_BY_NAMESPACE_ENCODINGS, tuple, Anum_qx_conversion_condefault,
                                         &isnull)) &&
            !isnull) {
            proc = DatumGetObjectId(
                SysCacheGetAttr(CONVERSION_BY_NAMESPACE_ENCODINGS, tuple, Anum_qx_conversion_conproc, &isnull));
            break;
        }
    }
    ReleaseSysCacheList(catlist);
    return proc;
}
