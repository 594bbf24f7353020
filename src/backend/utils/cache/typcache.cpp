/*
 * The type cache.
 *
 * TODO(standin:catalog): find the default B-tree and hash operator classes
 * of the type in the catalogs and resolve their support functions; until
 * the operator-class rows exist the built-in types' functions are listed
 * here.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/qx_oids.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/typcache.h"

#include <map>

namespace {

struct SupportFunctions {
    Oid eq, cmp, hash;
};

const std::map<Oid, SupportFunctions> &support_functions()
{
    static const std::map<Oid, SupportFunctions> rows = {
        {BOOLOID, {60, 1693, 454}},   {CHAROID, {61, 358, 454}},   {NAMEOID, {62, 359, 455}},
        {INT2OID, {63, 350, 449}},    {INT4OID, {65, 351, 450}},   {INT8OID, {467, 842, 949}},
        {TEXTOID, {67, 360, 400}},    {OIDOID, {184, 356, 453}},   {BYTEAOID, {1948, 1954, 456}},
    };
    return rows;
}

} // namespace

TypeCacheItem *lookup_type_cache(Oid type_id, int flags)
{
    static std::map<Oid, TypeCacheItem *> cache;
    TypeCacheItem *&item = cache[type_id];
    if (item == nullptr) {
        item = (TypeCacheItem *) MemoryContextAllocZero(TopMemoryContext, sizeof(TypeCacheItem));
        item->type_id = type_id;
        get_typlenbyvalalign(type_id, &item->typlen, &item->typbyval, &item->typalign);
        item->typstorage = get_typstorage(type_id);
    }
    SupportFunctions fns{InvalidOid, InvalidOid, InvalidOid};
    auto it = support_functions().find(type_id);
    if (it != support_functions().end())
        fns = it->second;
    else if (OidIsValid(get_element_type(type_id)))
        fns = {744, 382, 626}; /* arrays compare through their elements */
    if ((flags & TYPECACHE_EQ_OPR_FINFO) && item->eq_opr_finfo.function_oid == InvalidOid && OidIsValid(fns.eq))
        fmgr_info_cxt(fns.eq, &item->eq_opr_finfo, TopMemoryContext);
    if ((flags & TYPECACHE_CMP_PROC_FINFO) && item->cmp_proc_finfo.function_oid == InvalidOid && OidIsValid(fns.cmp))
        fmgr_info_cxt(fns.cmp, &item->cmp_proc_finfo, TopMemoryContext);
    if ((flags & TYPECACHE_HASH_PROC_FINFO) && item->hash_proc_finfo.function_oid == InvalidOid && OidIsValid(fns.hash))
        fmgr_info_cxt(fns.hash, &item->hash_proc_finfo, TopMemoryContext);
    return item;
}

int compare_values_of_enum(TypeCacheItem *tcache, Oid arg1, Oid arg2)
{
    /*
     * TODO(standin:typcache): keep the type's labels with their sort
     * positions in its item, reloaded when qx_enum changes; until then each
     * comparison reads the type's labels in sort order.
     */
    constexpr Oid EnumTypIdSortOrderIndexId = 3534;
    constexpr RegProcedure F_OIDEQ = 184;
    Relation enumrel = heap_open(EnumRelationId, AccessShareLock);
    Relation enumidx = index_open(EnumTypIdSortOrderIndexId, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, 1, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(tcache->type_id));
    SysScanDesc scan = systable_beginscan_ordered(enumrel, enumidx, SnapshotNow, 1, &key);
    int pos1 = -1, pos2 = -1;
    for (int pos = 0; HeapTuple tup = systable_getnext_ordered(scan, ScanDirectionKind::Forward); pos++) {
        Oid oid = HeapTupleGetOid(tup);
        if (oid == arg1)
            pos1 = pos;
        if (oid == arg2)
            pos2 = pos;
    }
    systable_endscan_ordered(scan);
    index_close(enumidx, AccessShareLock);
    heap_close(enumrel, AccessShareLock);
    if (pos1 < 0 || pos2 < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid internal value for enum: %u", pos1 < 0 ? arg1 : arg2)));
    return pos1 < pos2 ? -1 : (pos1 > pos2 ? 1 : 0);
}

/*
 * TODO(standin:typcache): the anonymous record registry and composite row
 * structures of the type cache; until they are built no row type is known.
 */
TupleDesc lookup_rowtype_tupdesc_noerror(Oid type_id, int32 typmod, bool noError)
{
    (void) typmod;
    if (noError)
        return nullptr;
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("row types are not supported yet: type %u", type_id)));
}

TupleDesc lookup_rowtype_tupdesc(Oid type_id, int32 typmod)
{
    return lookup_rowtype_tupdesc_noerror(type_id, typmod, false);
}

/* lookup_rowtype_tupdesc_copy and assign_record_type_typmod: still in catalog_standin.cpp. */

void TypeCacheRelCallback(Datum arg, Oid relid)
{
    (void) arg;
    (void) relid;
}
