/*
 * The function manager's view of function, language and type rows: the few
 * columns it reads, copied out of the catalog cache so that a caller may hold
 * them across invalidations.
 */
#include "corvex.h"

#include "catalog/qx_columns.h"
#include "utils/array.h"
#include "utils/catcache.h"
#include "utils/name.h"
#include "utils/varlena.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

#include <cstring>
#include <map>

namespace {

/* A process that has not made its catalog caches (a bare tool process) finds no rows. */
bool catalog_cache_ready()
{
    return CacheHdr != nullptr;
}


/* A copy (in the row's memory) of an array column, or null. */
ArrayType *array_column(HeapTuple tup, int attnum)
{
    bool isnull;
    Datum d = SysCacheGetAttr(FUNCTION_BY_OID, tup, attnum, &isnull);
    return isnull ? nullptr : reinterpret_cast<ArrayType *>(qx_detoast_datum_copy(reinterpret_cast<varlena *>(DatumGetPointer(d))));
}

/* A copy of a text column as a C string, or null. */
const char *text_column(HeapTuple tup, int attnum)
{
    bool isnull;
    Datum d = SysCacheGetAttr(FUNCTION_BY_OID, tup, attnum, &isnull);
    return isnull ? nullptr : text_to_cstring(DatumGetTextPP(d));
}

/*
 * The cached row's columns, copied into a memory context of their own that
 * ReleaseProcRow deletes: the caller may hold the row across catalog-cache
 * invalidations.
 */
const QxProcRow *proc_row_from_cache(Oid funcid)
{
    HeapTuple tup = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    if (tup == nullptr)
        return nullptr;
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "function row", ALLOCSET_SMALL_SIZES);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    auto *row = palloc0_object<QxProcRow>();
    auto get = [&](int attnum) {
        bool isnull;
        return SysCacheGetAttr(FUNCTION_BY_OID, tup, attnum, &isnull);
    };
    row->oid = funcid;
    namestrcpy(&row->proname, NameStr(*DatumGetName(get(Anum_qx_proc_proname))));
    row->proowner = DatumGetObjectId(get(Anum_qx_proc_proowner));
    row->prolang = DatumGetObjectId(get(Anum_qx_proc_prolang));
    row->prosecdef = DatumGetBool(get(Anum_qx_proc_prosecdef));
    row->proisstrict = DatumGetBool(get(Anum_qx_proc_proisstrict));
    row->proretset = DatumGetBool(get(Anum_qx_proc_proretset));
    row->pronargs = DatumGetInt16(get(Anum_qx_proc_pronargs));
    row->prorettype = DatumGetObjectId(get(Anum_qx_proc_prorettype));
    const auto *argtypes = reinterpret_cast<const oidvector *>(DatumGetPointer(get(Anum_qx_proc_proargtypes)));
    Oid *args = palloc_array<Oid>(size_t(row->pronargs) + 1);
    for (int i = 0; i < row->pronargs; i++)
        args[i] = argtypes->values[i];
    row->proargtypes = args;
    row->proallargtypes = array_column(tup, Anum_qx_proc_proallargtypes);
    row->proargmodes = array_column(tup, Anum_qx_proc_proargmodes);
    row->proargnames = array_column(tup, Anum_qx_proc_proargnames);
    row->prosrc = text_column(tup, Anum_qx_proc_prosrc);
    row->probin = text_column(tup, Anum_qx_proc_probin);
    row->proconfig = array_column(tup, Anum_qx_proc_proconfig);
    row->row_xmin = HeapTupleHeaderGetXmin(tup->t_data);
    row->row_tid = tup->t_self;
    MemoryContextSwitchTo(old);
    ReleaseSysCache(tup);
    return row;
}

/* Rows read from the cache, by address, with the context that holds each. */
std::map<const void *, MemoryContext> &cached_rows()
{
    static std::map<const void *, MemoryContext> rows;
    return rows;
}

} // namespace

const QxProcRow *SearchProcRow(Oid funcid)
{
    if (catalog_cache_ready()) {
        const QxProcRow *row = proc_row_from_cache(funcid);
        if (row != nullptr) {
            cached_rows()[row] = GetMemoryChunkContext(const_cast<QxProcRow *>(row));
            return row;
        }
    }
    return nullptr;
}
void ReleaseProcRow(const QxProcRow *row)
{
    auto it = cached_rows().find(row);
    if (it == cached_rows().end())
        return;
    MemoryContextDelete(it->second);
    cached_rows().erase(it);
}
const QxLanguageRow *SearchLanguageRow(Oid langid)
{
    if (catalog_cache_ready()) {
        HeapTuple tup = SearchSysCache1(LANGUAGE_BY_OID, ObjectIdGetDatum(langid));
        if (tup != nullptr) {
            bool isnull;
            auto *row =
                static_cast<QxLanguageRow *>(MemoryContextAllocZero(TopMemoryContext, sizeof(QxLanguageRow)));
            row->oid = langid;
            row->lanplcallfoid =
                DatumGetObjectId(SysCacheGetAttr(LANGUAGE_BY_OID, tup, Anum_qx_language_lanplcallfoid, &isnull));
            ReleaseSysCache(tup);
            cached_rows()[row] = nullptr;
            return row;
        }
    }
    return nullptr;
}
void ReleaseLanguageRow(const QxLanguageRow *row)
{
    auto it = cached_rows().find(row);
    if (it == cached_rows().end())
        return;
    pfree(const_cast<QxLanguageRow *>(row));
    cached_rows().erase(it);
}

const QxTypeRow *SearchTypeRow(Oid typid)
{
    if (!catalog_cache_ready())
        return nullptr;
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typid));
    if (tup == nullptr)
        return nullptr;
    auto get = [&](int attnum) {
        bool isnull;
        return SysCacheGetAttr(TYPE_BY_OID, tup, attnum, &isnull);
    };
    /* One record per type for the process, refreshed by every search: callers keep the pointer briefly. */
    static std::map<Oid, QxTypeRow> rows;
    QxTypeRow &row = rows[typid];
    const char *name = NameStr(*DatumGetName(get(Anum_qx_type_typname)));
    if (row.typname == nullptr || strcmp(row.typname, name) != 0)
        row.typname = MemoryContextStrdup(TopMemoryContext, name);
    row.oid = typid;
    row.typnamespace = DatumGetObjectId(get(Anum_qx_type_typnamespace));
    row.typtype = DatumGetChar(get(Anum_qx_type_typtype));
    row.typlen = DatumGetInt16(get(Anum_qx_type_typlen));
    row.typbyval = DatumGetBool(get(Anum_qx_type_typbyval));
    row.typstorage = DatumGetChar(get(Anum_qx_type_typstorage));
    row.typelem = DatumGetObjectId(get(Anum_qx_type_typelem));
    row.typarray = DatumGetObjectId(get(Anum_qx_type_typarray));
    row.typbasetype = DatumGetObjectId(get(Anum_qx_type_typbasetype));
    row.typcollation = DatumGetObjectId(get(Anum_qx_type_typcollation));
    row.typoutput = DatumGetObjectId(get(Anum_qx_type_typoutput));
    ReleaseSysCache(tup);
    row.rngsubtype = row.typtype == TYPTYPE_RANGE ? get_range_subtype(typid) : InvalidOid;
    return &row;
}
