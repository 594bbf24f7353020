/*
 * The function manager's function and language rows, read through the
 * catalog cache; and an in-memory catalog of function, language, type,
 * operator and operator-family rows for processes that have not made their
 * catalog caches. The built-in type rows come from the catalog data; tests
 * add the others. The getters (lsyscache.cpp) read it only in such processes.
 *
 * TODO(standin:catalog): a process without catalog heaps (unit tests that
 * run without a cluster) needs these rows; they go once every such test runs
 * in a backend of a cluster.
 */
#include "corvex.h"

#include "catalog/bootstrap_tables.h"
#include "catalog/catalog_column.h"
#include "catalog/standin_type_rows.h"
#include "utils/array.h"
#include "utils/catcache.h"
#include "utils/name.h"
#include "utils/varlena.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

#include <cstring>
#include <map>
#include <string_view>
#include <tuple>


namespace {

struct StandinCatalog {
    std::map<Oid, QxProcRow> procs;
    std::map<Oid, QxLanguageRow> languages;
    std::map<Oid, QxTypeRow> types;
    std::map<Oid, Oid> operators;

    StandinCatalog()
    {
        for (const QxTypeRow &t : standin_builtin_types)
            types[t.oid] = t;
    }
};

StandinCatalog &catalog()
{
    static StandinCatalog instance;
    return instance;
}

const QxTypeRow *find_type(Oid typid)
{
    auto it = catalog().types.find(typid);
    return it == catalog().types.end() ? nullptr : &it->second;
}

} // namespace

namespace {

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
    constexpr auto &S = Schema_qx_proc;
    MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "function row", ALLOCSET_SMALL_SIZES);
    MemoryContext old = MemoryContextSwitchTo(cxt);
    auto *row = palloc0_object<QxProcRow>();
    auto get = [&](int attnum) {
        bool isnull;
        return SysCacheGetAttr(FUNCTION_BY_OID, tup, attnum, &isnull);
    };
    row->oid = funcid;
    namestrcpy(&row->proname, NameStr(*DatumGetName(get(catalog_column(S, "proname")))));
    row->proowner = DatumGetObjectId(get(catalog_column(S, "proowner")));
    row->prolang = DatumGetObjectId(get(catalog_column(S, "prolang")));
    row->prosecdef = DatumGetBool(get(catalog_column(S, "prosecdef")));
    row->proisstrict = DatumGetBool(get(catalog_column(S, "proisstrict")));
    row->proretset = DatumGetBool(get(catalog_column(S, "proretset")));
    row->pronargs = DatumGetInt16(get(catalog_column(S, "pronargs")));
    row->prorettype = DatumGetObjectId(get(catalog_column(S, "prorettype")));
    const auto *argtypes = reinterpret_cast<const oidvector *>(DatumGetPointer(get(catalog_column(S, "proargtypes"))));
    Oid *args = palloc_array<Oid>(size_t(row->pronargs) + 1);
    for (int i = 0; i < row->pronargs; i++)
        args[i] = argtypes->values[i];
    row->proargtypes = args;
    row->proallargtypes = array_column(tup, catalog_column(S, "proallargtypes"));
    row->proargmodes = array_column(tup, catalog_column(S, "proargmodes"));
    row->proargnames = array_column(tup, catalog_column(S, "proargnames"));
    row->prosrc = text_column(tup, catalog_column(S, "prosrc"));
    row->probin = text_column(tup, catalog_column(S, "probin"));
    row->proconfig = array_column(tup, catalog_column(S, "proconfig"));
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
    /* TODO(standin:catalog): tests whose backends have caches but not the function's row put it here. */
    auto it = catalog().procs.find(funcid);
    return it == catalog().procs.end() ? nullptr : &it->second;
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
            constexpr int Anum_lanplcallfoid = 5; /* qx_language's columns are not compiled in */
            bool isnull;
            auto *row =
                static_cast<QxLanguageRow *>(MemoryContextAllocZero(TopMemoryContext, sizeof(QxLanguageRow)));
            row->oid = langid;
            row->lanplcallfoid =
                DatumGetObjectId(SysCacheGetAttr(LANGUAGE_BY_OID, tup, Anum_lanplcallfoid, &isnull));
            ReleaseSysCache(tup);
            cached_rows()[row] = nullptr;
            return row;
        }
    }
    auto it = catalog().languages.find(langid);
    return it == catalog().languages.end() ? nullptr : &it->second;
}
void ReleaseLanguageRow(const QxLanguageRow *row)
{
    auto it = cached_rows().find(row);
    if (it == cached_rows().end())
        return;
    pfree(const_cast<QxLanguageRow *>(row));
    cached_rows().erase(it);
}

void standin_catalog_put_proc(const QxProcRow &row) { catalog().procs[row.oid] = row; }
void standin_catalog_remove_proc(Oid funcid) { catalog().procs.erase(funcid); }
void standin_catalog_put_language(const QxLanguageRow &row) { catalog().languages[row.oid] = row; }
void standin_catalog_put_type(const QxTypeRow &row) { catalog().types[row.oid] = row; }
void standin_catalog_put_operator(Oid opno, Oid oprcode) { catalog().operators[opno] = oprcode; }

const QxTypeRow *SearchTypeRow(Oid typid)
{
    if (!catalog_cache_ready())
        return find_type(typid);
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(typid));
    if (tup == nullptr)
        return find_type(typid); /* TODO(standin:catalog): caches over catalogs without the built-in types */
    constexpr auto &S = Schema_qx_type;
    auto get = [&](int attnum) {
        bool isnull;
        return SysCacheGetAttr(TYPE_BY_OID, tup, attnum, &isnull);
    };
    /* One record per type for the process, refreshed by every search: callers keep the pointer briefly. */
    static std::map<Oid, QxTypeRow> rows;
    QxTypeRow &row = rows[typid];
    const char *name = NameStr(*DatumGetName(get(catalog_column(S, "typname"))));
    if (row.typname == nullptr || strcmp(row.typname, name) != 0)
        row.typname = MemoryContextStrdup(TopMemoryContext, name);
    row.oid = typid;
    row.typtype = DatumGetChar(get(catalog_column(S, "typtype")));
    row.typlen = DatumGetInt16(get(catalog_column(S, "typlen")));
    row.typbyval = DatumGetBool(get(catalog_column(S, "typbyval")));
    row.typstorage = DatumGetChar(get(catalog_column(S, "typstorage")));
    row.typelem = DatumGetObjectId(get(catalog_column(S, "typelem")));
    row.typarray = DatumGetObjectId(get(catalog_column(S, "typarray")));
    row.typbasetype = DatumGetObjectId(get(catalog_column(S, "typbasetype")));
    row.typcollation = DatumGetObjectId(get(catalog_column(S, "typcollation")));
    row.typoutput = DatumGetObjectId(get(catalog_column(S, "typoutput")));
    row.rowdesc = nullptr;
    ReleaseSysCache(tup);
    row.rngsubtype = row.typtype == TYPTYPE_RANGE ? get_range_subtype(typid) : InvalidOid;
    return &row;
}

Oid standin_get_range_subtype(Oid rangeOid)
{
    const QxTypeRow *t = find_type(rangeOid);
    return t && t->typtype == TYPTYPE_RANGE ? t->rngsubtype : InvalidOid;
}
Oid standin_get_opcode(Oid opno)
{
    auto it = catalog().operators.find(opno);
    return it == catalog().operators.end() ? InvalidOid : it->second;
}
namespace {
struct OpfamilyMember {
    int strategy;
    Oid lefttype, righttype;
};
std::map<std::pair<Oid, Oid>, OpfamilyMember> &opfamily_members()
{
    static std::map<std::pair<Oid, Oid>, OpfamilyMember> rows;
    return rows;
}
std::map<std::tuple<Oid, Oid, Oid, int16>, Oid> &opfamily_procs()
{
    static std::map<std::tuple<Oid, Oid, Oid, int16>, Oid> rows;
    return rows;
}
} // namespace

bool standin_get_op_opfamily_properties(Oid opno, Oid opfamily, int *strategy, Oid *lefttype, Oid *righttype)
{
    auto it = opfamily_members().find({opno, opfamily});
    if (it == opfamily_members().end())
        return false;
    *strategy = it->second.strategy;
    *lefttype = it->second.lefttype;
    *righttype = it->second.righttype;
    return true;
}
Oid standin_get_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy)
{
    for (const auto &[key, member] : opfamily_members())
        if (key.second == opfamily && member.strategy == strategy && member.lefttype == lefttype &&
            member.righttype == righttype)
            return key.first;
    return InvalidOid;
}
Oid standin_get_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum)
{
    auto it = opfamily_procs().find({opfamily, lefttype, righttype, procnum});
    return it == opfamily_procs().end() ? InvalidOid : it->second;
}
void standin_catalog_put_opfamily_member(Oid opfamily, Oid opno, int strategy, Oid lefttype, Oid righttype)
{
    opfamily_members()[{opno, opfamily}] = {strategy, lefttype, righttype};
}
void standin_catalog_put_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum, Oid proc)
{
    opfamily_procs()[{opfamily, lefttype, righttype, procnum}] = proc;
}
