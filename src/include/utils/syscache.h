/*
 * The syscache interface: catalog rows by cache id and key, through the
 * catalog caches (catcache.h). Every row or list returned is referenced and
 * read-only; the caller releases it. An id outside 0..59 raises
 * "invalid cache ID: %d".
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "storage/itemptr.h"
#include "utils/catcache.h"

/* The row numbers of cacheinfo. */
enum CatalogCacheId {
    AGGREGATE_BY_FUNCTION = 0,
    ACCESS_METHOD_BY_NAME = 1,
    ACCESS_METHOD_BY_OID = 2,
    AMOP_BY_OPERATOR = 3,
    AMOP_BY_STRATEGY = 4,
    AMPROC_BY_NUMBER = 5,
    ATTRIBUTE_BY_NAME = 6,
    ATTRIBUTE_BY_NUMBER = 7,
    AUTH_MEMBER_BY_MEMBER_ROLE = 8,
    AUTH_MEMBER_BY_ROLE_MEMBER = 9,
    ROLE_BY_NAME = 10,
    ROLE_BY_OID = 11,
    CAST_BY_SOURCE_TARGET = 12,
    OPCLASS_BY_METHOD_NAME_NAMESPACE = 13,
    OPCLASS_BY_OID = 14,
    COLLATION_BY_NAME_ENCODING_NAMESPACE = 15,
    COLLATION_BY_OID = 16,
    CONVERSION_BY_NAMESPACE_ENCODINGS = 17,
    CONVERSION_BY_NAME_NAMESPACE = 18,
    CONSTRAINT_BY_OID = 19,
    CONVERSION_BY_OID = 20,
    DATABASE_BY_OID = 21,
    DEFAULT_ACL_BY_ROLE_NAMESPACE_KIND = 22,
    ENUM_BY_OID = 23,
    ENUM_BY_TYPE_LABEL = 24,
    FDW_BY_NAME = 25,
    FDW_BY_OID = 26,
    FOREIGN_SERVER_BY_NAME = 27,
    FOREIGN_SERVER_BY_OID = 28,
    FOREIGN_TABLE_BY_RELATION = 29,
    INDEX_BY_INDEX_OID = 30,
    LANGUAGE_BY_NAME = 31,
    LANGUAGE_BY_OID = 32,
    NAMESPACE_BY_NAME = 33,
    NAMESPACE_BY_OID = 34,
    OPERATOR_BY_NAME_TYPES_NAMESPACE = 35,
    OPERATOR_BY_OID = 36,
    OPFAMILY_BY_METHOD_NAME_NAMESPACE = 37,
    OPFAMILY_BY_OID = 38,
    FUNCTION_BY_NAME_ARGS_NAMESPACE = 39,
    FUNCTION_BY_OID = 40,
    RANGE_BY_TYPE = 41,
    RELATION_BY_NAME_NAMESPACE = 42,
    RELATION_BY_OID = 43,
    RULE_BY_RELATION_NAME = 44,
    STATISTIC_BY_RELATION_COLUMN_INHERIT = 45,
    TABLESPACE_BY_OID = 46,
    TSCONFIGMAP_BY_CONFIG_TOKEN_SEQ = 47,
    TSCONFIG_BY_NAME_NAMESPACE = 48,
    TSCONFIG_BY_OID = 49,
    TSDICT_BY_NAME_NAMESPACE = 50,
    TSDICT_BY_OID = 51,
    TSPARSER_BY_NAME_NAMESPACE = 52,
    TSPARSER_BY_OID = 53,
    TSTEMPLATE_BY_NAME_NAMESPACE = 54,
    TSTEMPLATE_BY_OID = 55,
    TYPE_BY_NAME_NAMESPACE = 56,
    TYPE_BY_OID = 57,
    USER_MAPPING_BY_OID = 58,
    USER_MAPPING_BY_USER_SERVER = 59,
};

/* Makes every cache, empty and uninitialised; once per backend at start-up. */
void InitCatalogCache();
/* Initialises every cache and loads its index's descriptor (for the relation-cache init file). */
void InitCatalogCachePhase2();

/* The caches by id, made by InitCatalogCache (null before). */
extern CatCache *SysCache[];
constexpr int SysCacheIdCount = USER_MAPPING_BY_USER_SERVER + 1;
/* Raises ERROR "invalid cache ID: %d". */
[[noreturn]] void InvalidSysCacheId(int cacheId);
/* The cache of an id; an id outside the table or of a cache not made is an error. */
inline CatCache *SysCacheOf(int cacheId)
{
    if (unlikely(unsigned(cacheId) >= unsigned(SysCacheIdCount) || SysCache[cacheId] == nullptr))
        InvalidSysCacheId(cacheId);
    return SysCache[cacheId];
}

/*
 * A referenced row or null; only the cache's key count of keys is used (0
 * for the rest). Inline, as every catalog lookup's first step.
 */
inline HeapTuple SearchSysCache(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
    return SearchCatCache(SysCacheOf(cacheId), key1, key2, key3, key4);
}
inline HeapTuple SearchSysCache1(int cacheId, Datum key1) { return SearchSysCache(cacheId, key1, 0, 0, 0); }
inline HeapTuple SearchSysCache2(int cacheId, Datum key1, Datum key2) { return SearchSysCache(cacheId, key1, key2, 0, 0); }
inline HeapTuple SearchSysCache3(int cacheId, Datum key1, Datum key2, Datum key3)
{
    return SearchSysCache(cacheId, key1, key2, key3, 0);
}
inline HeapTuple SearchSysCache4(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
    return SearchSysCache(cacheId, key1, key2, key3, key4);
}
inline void ReleaseSysCache(HeapTuple tuple) { ReleaseCatCache(tuple); }
/* A copy of the row in the current memory context (no reference kept), or null. */
HeapTuple SearchSysCacheCopy(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4);
inline HeapTuple SearchSysCacheCopy1(int cacheId, Datum key1) { return SearchSysCacheCopy(cacheId, key1, 0, 0, 0); }
inline HeapTuple SearchSysCacheCopy2(int cacheId, Datum key1, Datum key2)
{
    return SearchSysCacheCopy(cacheId, key1, key2, 0, 0);
}
bool SearchSysCacheExists(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4);
inline bool SearchSysCacheExists1(int cacheId, Datum key1) { return SearchSysCacheExists(cacheId, key1, 0, 0, 0); }
inline bool SearchSysCacheExists2(int cacheId, Datum key1, Datum key2)
{
    return SearchSysCacheExists(cacheId, key1, key2, 0, 0);
}
inline bool SearchSysCacheExists3(int cacheId, Datum key1, Datum key2, Datum key3)
{
    return SearchSysCacheExists(cacheId, key1, key2, key3, 0);
}
/* The found row's OID (0 when it has none), or 0 when there is no row. */
Oid GetSysCacheOid(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4);
inline Oid GetSysCacheOid1(int cacheId, Datum key1) { return GetSysCacheOid(cacheId, key1, 0, 0, 0); }
inline Oid GetSysCacheOid2(int cacheId, Datum key1, Datum key2) { return GetSysCacheOid(cacheId, key1, key2, 0, 0); }
/* The column's qx_attribute row (referenced), or null when there is none or the column is dropped. */
HeapTuple SearchSysCacheAttName(Oid relid, const char *attname);
HeapTuple SearchSysCacheCopyAttName(Oid relid, const char *attname);
bool SearchSysCacheExistsAttName(Oid relid, const char *attname);
/* One column of a row of the cache; a null column or one past the row's stored columns gives *isNull. */
Datum SysCacheGetAttr(int cacheId, HeapTuple tup, int attributeNumber, bool *isNull);
/* The hash value the cache computes for the keys, as syscache callbacks receive it. */
uint32 GetSysCacheHashValue(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4);
inline uint32 GetSysCacheHashValue1(int cacheId, Datum key1) { return GetSysCacheHashValue(cacheId, key1, 0, 0, 0); }
/* A referenced list of the rows whose first nkeys keys equal the values; release with ReleaseSysCacheList. */
CatCList *SearchSysCacheList(int cacheId, int nkeys, Datum key1, Datum key2, Datum key3, Datum key4);
inline CatCList *SearchSysCacheList1(int cacheId, Datum key1) { return SearchSysCacheList(cacheId, 1, key1, 0, 0, 0); }
inline CatCList *SearchSysCacheList2(int cacheId, Datum key1, Datum key2)
{
    return SearchSysCacheList(cacheId, 2, key1, key2, 0, 0);
}
inline void ReleaseSysCacheList(CatCList *list) { ReleaseCatCacheList(list); }

/*
 * The function manager's function and language rows: the columns it reads,
 * copied out of the catalog cache (null in a process without catalog caches).
 */
struct ArrayType;

/* The columns of a function row that the function manager reads. */
struct QxProcRow {
    Oid oid;
    NameData proname;
    Oid proowner;
    Oid prolang;
    bool prosecdef;
    bool proisstrict;
    bool proretset;
    int16 pronargs;
    Oid prorettype;
    const Oid *proargtypes;    /* pronargs entries */
    ArrayType *proallargtypes; /* null when the column is null */
    ArrayType *proargmodes;
    ArrayType *proargnames;
    const char *prosrc;
    const char *probin;
    ArrayType *proconfig;
    TransactionId row_xmin;    /* inserting transaction of the row */
    ItemPointerData row_tid;   /* physical position of the row */
};

struct QxLanguageRow {
    Oid oid;
    Oid lanplcallfoid;
};

/* The row or null; the caller releases a found row. */
const QxProcRow *SearchProcRow(Oid funcid);
void ReleaseProcRow(const QxProcRow *row);
const QxLanguageRow *SearchLanguageRow(Oid langid);
void ReleaseLanguageRow(const QxLanguageRow *row);

