/*
 * The syscache interface over the catalog caches: one cache per row of the
 * generated cacheinfo table, addressed by CatalogCacheId.
 */
#include "corvex.h"

#include "access/tupdesc.h"
#include "catalog/bootstrap_tables.h"
#include "utils/syscache.h"

namespace {

// Builds the array of catalog caches and wraps the lookups in it. Start-up has two steps:
// InitCatalogCache creates the caches from cacheinfo, and InitCatalogCachePhase2 may run only
// after that. The lookup helpers differ in what they hand back: a tuple that the caller must
// release, a private copy, an OID or a yes/no answer; in the last three cases the cache reference
// is dropped before returning.
static_assert(SysCacheSize == USER_MAPPING_BY_USER_SERVER + 1, "one cache id per row of cacheinfo");

// The SysCache array and the start-up loops are bounded by SysCacheSize, so an id at or beyond it
// would index past the array.
static_assert(SysCacheIdCount == SysCacheSize);

bool CacheInitialized = false;

} // namespace

CatCache *SysCache[SysCacheSize];

void InvalidSysCacheId(int cacheId)
{
    elog(ERROR, "invalid cache ID: %d", cacheId);
    __builtin_unreachable(); /* elog(ERROR) does not return */
}

void InitCatalogCache()
{
    Assert(!CacheInitialized);
    for (int cacheId = 0; cacheId < SysCacheSize; cacheId++) {
        // A row's position is its cache id, so the rows of cacheinfo must stay in the order of the
        // ids.
        const CatalogCacheInfo &info = cacheinfo[cacheId];
        SysCache[cacheId] = InitCatCache(cacheId, info.reloid, info.indoid, info.nkeys, info.key, info.nbuckets);
        if (SysCache[cacheId] == nullptr)
            elog(ERROR, "could not initialize cache %u (%d)", info.reloid, cacheId);
    }
    CacheInitialized = true;
}

void InitCatalogCachePhase2()
{
    Assert(CacheInitialized);
    for (int cacheId = 0; cacheId < SysCacheSize; cacheId++)
        InitCatCachePhase2(SysCache[cacheId], true);
}

HeapTuple SearchSysCacheCopy(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
    HeapTuple tuple = SearchSysCache(cacheId, key1, key2, key3, key4);
    if (tuple == nullptr)
        return nullptr;
    // Copied while the reference is still held, because the cached tuple may go away once it is
    // released. The copy belongs to the caller.
    HeapTuple copy = heap_copytuple(tuple);
    ReleaseSysCache(tuple);
    return copy;
}

bool SearchSysCacheExists(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
    HeapTuple tuple = SearchSysCache(cacheId, key1, key2, key3, key4);
    if (tuple == nullptr)
        return false;
    ReleaseSysCache(tuple);
    return true;
}

// The result is the row's own OID, not a column, so this suits only catalogs whose rows carry
// OIDs. InvalidOid means no match.
Oid GetSysCacheOid(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
    HeapTuple tuple = SearchSysCache(cacheId, key1, key2, key3, key4);
    if (tuple == nullptr)
        return InvalidOid;
    Oid result = HeapTupleGetOid(tuple);
    ReleaseSysCache(tuple);
    return result;
}

// A dropped column counts as missing, so null covers both cases. A returned tuple is still
// referenced and the caller must release it.
HeapTuple SearchSysCacheAttName(Oid relid, const char *attname)
{
    HeapTuple tuple = SearchSysCache2(ATTRIBUTE_BY_NAME, ObjectIdGetDatum(relid), CStringGetDatum(attname));
    if (tuple == nullptr)
        return nullptr;
    bool isnull;
    if (DatumGetBool(SysCacheGetAttr(ATTRIBUTE_BY_NAME, tuple, Anum_qx_attribute_attisdropped, &isnull))) {
        ReleaseSysCache(tuple);
        return nullptr;
    }
    return tuple;
}

HeapTuple SearchSysCacheCopyAttName(Oid relid, const char *attname)
{
    HeapTuple tuple = SearchSysCacheAttName(relid, attname);
    if (tuple == nullptr)
        return nullptr;
    HeapTuple copy = heap_copytuple(tuple);
    ReleaseSysCache(tuple);
    return copy;
}

bool SearchSysCacheExistsAttName(Oid relid, const char *attname)
{
    HeapTuple tuple = SearchSysCacheAttName(relid, attname);
    if (tuple == nullptr)
        return false;
    ReleaseSysCache(tuple);
    return true;
}

Datum SysCacheGetAttr(int cacheId, HeapTuple tup, int attributeNumber, bool *isNull)
{
    CatCache *cache = SysCacheOf(cacheId);
    /* The descriptor is all that is needed: no index is touched. */
    if (cache->cc_tupdesc == nullptr)
        CatalogCacheInitializeCache(cache);
    if (attributeNumber <= 0)
        return heap_getsysattr(tup, attributeNumber, cache->cc_tupdesc, isNull);
    // A stored tuple can have fewer columns than the descriptor, for example when a column was
    // added after it was written: asking for column 7 of a tuple that holds 6 gives null.
    if (attributeNumber > HeapTupleHeaderGetNatts(tup->t_data)) {
        *isNull = true;
        return 0;
    }
    return heap_getattr(tup, attributeNumber, cache->cc_tupdesc, isNull);
}

uint32 GetSysCacheHashValue(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
    return GetCatCacheHashValue(SysCacheOf(cacheId), key1, key2, key3, key4);
}

CatCList *SearchSysCacheList(int cacheId, int nkeys, Datum key1, Datum key2, Datum key3, Datum key4)
{
    return SearchCatCacheList(SysCacheOf(cacheId), nkeys, key1, key2, key3, key4);
}
