/*
 * Single-value catalog lookups: each fetches one row through the catalog
 * cache, copies out a few columns and releases the row.
 *
 * TODO(standin:catalog): until bootstrap creates the catalog heaps in every
 * cluster, a process that has not made its catalog caches reads the type
 * and function rows of the in-memory table (catalog_standin.cpp) instead;
 * the alignment, delimiter and I/O functions of those rows are listed here.
 */
#include "corvex.h"

#include "utils/lsyscache.h"

#include "catalog/bootstrap_tables.h"
#include "miscadmin.h"
#include "utils/catcache.h"
#include "utils/format_type.h"
#include "utils/syscache.h"

#include <string_view>

#include <map>

namespace {

struct TypeIoRow {
    char typalign;
    char typdelim;
    Oid input, output, receive, send;
    Oid typmodout = InvalidOid;
};

std::map<Oid, TypeIoRow> &type_io_rows()
{
    static std::map<Oid, TypeIoRow> rows = {
        {BOOLOID, {'c', ',', 1242, 1243, 2436, 2437}},
        {BYTEAOID, {'i', ',', 1244, 31, 2412, 2413}},
        {CHAROID, {'c', ',', 1245, 33, 2434, 2435}},
        {NAMEOID, {'c', ',', 34, 35, 2422, 2423}},
        {INT8OID, {'d', ',', 460, 461, 2408, 2409}},
        {INT2OID, {'s', ',', 38, 39, 2404, 2405}},
        {INT4OID, {'i', ',', 42, 43, 2406, 2407}},
        {TEXTOID, {'i', ',', 46, 47, 2414, 2415}},
        {OIDOID, {'i', ',', 1798, 1799, 2418, 2419}},
        {OIDVECTOROID, {'i', ',', 54, 55, 2420, 2421}},
        {UNKNOWNOID, {'c', ',', 109, 110, 2416, 2417}},
        {CSTRINGOID, {'c', ',', 2292, 2293, 2500, 2501}},
        {BPCHAROID, {'i', ',', 1044, 1045, 2430, 2431, 2914}},
        {VARCHAROID, {'i', ',', 1046, 1047, 2432, 2433, 2916}},
    };
    return rows;
}

} // namespace

void standin_catalog_put_type_io(Oid typid, char typalign, char typdelim, Oid input, Oid output, Oid receive,
                                 Oid send, Oid typmodout)
{
    type_io_rows()[typid] = {typalign, typdelim, input, output, receive, send, typmodout};
}


namespace {

/* The column number of a compiled-in catalog column, checked when compiled. */
template <size_t N> consteval int column(const BootstrapColumn (&schema)[N], std::string_view name)
{
    for (size_t i = 0; i < N; i++)
        if (name == schema[i].attname)
            return static_cast<int>(i) + 1;
    throw "no such catalog column";
}

/* The catalog rows are read through the caches once this process made them. */
bool catalog_cache_ready()
{
    return CacheHdr != nullptr;
}

/* One referenced catalog-cache row, released when it goes out of scope. */
class CachedRow {
  public:
    CachedRow(int cacheId, Datum key1, Datum key2 = 0, Datum key3 = 0)
        : id_(cacheId), tup_(SearchSysCache(cacheId, key1, key2, key3, 0))
    {
    }
    ~CachedRow()
    {
        if (tup_ != nullptr)
            ReleaseSysCache(tup_);
    }
    CachedRow(const CachedRow &) = delete;
    CachedRow &operator=(const CachedRow &) = delete;
    explicit operator bool() const { return tup_ != nullptr; }
    HeapTuple tuple() const { return tup_; }
    Datum get(int attnum, bool *isnull = nullptr) const
    {
        bool null;
        Datum d = SysCacheGetAttr(id_, tup_, attnum, &null);
        if (isnull != nullptr)
            *isnull = null;
        return null ? 0 : d;
    }
    Oid oid(int attnum) const { return DatumGetObjectId(get(attnum)); }
    char letter(int attnum) const { return DatumGetChar(get(attnum)); }
    bool flag(int attnum) const { return DatumGetBool(get(attnum)); }
    char *name_copy(int attnum) const { return pstrdup(NameStr(*DatumGetName(get(attnum)))); }

  private:
    int id_;
    HeapTuple tup_;
};

/* The type columns the getters read, from either source. */
struct TypeFacts {
    Oid oid;
    int16 typlen;
    bool typbyval;
    char typtype, typalign, typdelim, typstorage;
    bool typisdefined;
    Oid typrelid, typelem, typarray;
    Oid typinput, typoutput, typreceive, typsend, typmodin, typmodout;
    Oid typbasetype;
    int32 typtypmod;
    Oid typcollation;
};

TypeIoRow find_type_io(Oid typid);

bool fetch_type(Oid typid, TypeFacts *t)
{
    if (!catalog_cache_ready()) {
        const QxTypeRow *row = SearchTypeRow(typid);
        if (row == nullptr)
            return false;
        *t = {};
        t->oid = typid;
        t->typlen = row->typlen;
        t->typbyval = row->typbyval;
        t->typtype = row->typtype;
        t->typstorage = row->typstorage;
        t->typisdefined = true;
        t->typelem = row->typelem;
        t->typarray = row->typarray;
        t->typbasetype = row->typbasetype;
        t->typtypmod = -1;
        t->typcollation = row->typcollation;
        TypeIoRow io = find_type_io(typid);
        t->typalign = io.typalign;
        t->typdelim = io.typdelim;
        t->typinput = io.input;
        /* The output function the row names wins over the derived table. */
        t->typoutput = OidIsValid(row->typoutput) ? row->typoutput : io.output;
        t->typreceive = io.receive;
        t->typsend = io.send;
        t->typmodout = io.typmodout;
        return true;
    }
    CachedRow row(TYPE_BY_OID, ObjectIdGetDatum(typid));
    if (!row)
        return false;
    constexpr auto &S = Schema_qx_type;
    t->oid = typid;
    t->typlen = DatumGetInt16(row.get(column(S, "typlen")));
    t->typbyval = row.flag(column(S, "typbyval"));
    t->typtype = row.letter(column(S, "typtype"));
    t->typalign = row.letter(column(S, "typalign"));
    t->typdelim = row.letter(column(S, "typdelim"));
    t->typstorage = row.letter(column(S, "typstorage"));
    t->typisdefined = row.flag(column(S, "typisdefined"));
    t->typrelid = row.oid(column(S, "typrelid"));
    t->typelem = row.oid(column(S, "typelem"));
    t->typarray = row.oid(column(S, "typarray"));
    t->typinput = row.oid(column(S, "typinput"));
    t->typoutput = row.oid(column(S, "typoutput"));
    t->typreceive = row.oid(column(S, "typreceive"));
    t->typsend = row.oid(column(S, "typsend"));
    t->typmodin = row.oid(column(S, "typmodin"));
    t->typmodout = row.oid(column(S, "typmodout"));
    t->typbasetype = row.oid(column(S, "typbasetype"));
    t->typtypmod = DatumGetInt32(row.get(column(S, "typtypmod")));
    t->typcollation = row.oid(column(S, "typcollation"));
    return true;
}

TypeFacts fetch_type_or_error(Oid typid)
{
    TypeFacts t{};
    if (!fetch_type(typid, &t))
        elog(ERROR, "cache lookup failed for type %u", typid);
    return t;
}

/* Array types share the array I/O functions and align as strictly as their elements. */
TypeIoRow find_type_io(Oid typid)
{
    auto it = type_io_rows().find(typid);
    if (it != type_io_rows().end())
        return it->second;
    const QxTypeRow *row = SearchTypeRow(typid);
    if (row != nullptr && row->typlen == -1 && OidIsValid(row->typelem)) {
        TypeIoRow e = find_type_io(row->typelem);
        return {e.typalign == 'd' ? 'd' : 'i', ',', 750, 751, 2400, 2401};
    }
    int16 typlen = row != nullptr ? row->typlen : 4;
    char align = typlen == 1 || typlen == -2 ? 'c' : typlen == 2 ? 's' : typlen == 8 ? 'd' : 'i';
    return {align, ',', InvalidOid, InvalidOid, InvalidOid, InvalidOid};
}

/* The true-array rule: only variable-length types with an element type are arrays. */
Oid true_array_element(const TypeFacts &t)
{
    return t.typlen == -1 ? t.typelem : InvalidOid;
}

Oid io_param(const TypeFacts &t)
{
    return OidIsValid(t.typelem) ? t.typelem : t.oid;
}

} // namespace

Oid get_typmodout(Oid typid)
{
    TypeFacts t{};
    return fetch_type(typid, &t) ? t.typmodout : InvalidOid;
}

Oid get_typmodin(Oid typid)
{
    TypeFacts t{};
    return fetch_type(typid, &t) ? t.typmodin : InvalidOid;
}

char get_typtype(Oid typid)
{
    TypeFacts t{};
    return fetch_type(typid, &t) ? t.typtype : '\0';
}

bool get_typisdefined(Oid typid)
{
    TypeFacts t{};
    return fetch_type(typid, &t) && t.typisdefined;
}

int16 get_typlen(Oid typid)
{
    TypeFacts t{};
    return fetch_type(typid, &t) ? t.typlen : 0;
}

bool get_typbyval(Oid typid)
{
    TypeFacts t{};
    return fetch_type(typid, &t) && t.typbyval;
}

void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval)
{
    TypeFacts t = fetch_type_or_error(typid);
    *typlen = t.typlen;
    *typbyval = t.typbyval;
}

void get_typlenbyvalalign(Oid typid, int16 *typlen, bool *typbyval, char *typalign)
{
    TypeFacts t = fetch_type_or_error(typid);
    *typlen = t.typlen;
    *typbyval = t.typbyval;
    *typalign = t.typalign;
}

Oid get_element_type(Oid typid)
{
    TypeFacts t{};
    return fetch_type(typid, &t) ? true_array_element(t) : InvalidOid;
}

Oid get_array_type(Oid typid)
{
    TypeFacts t{};
    return fetch_type(typid, &t) ? t.typarray : InvalidOid;
}

Oid get_base_element_type(Oid typid)
{
    TypeFacts t{};
    for (Oid cur = typid;; cur = t.typbasetype) {
        if (!fetch_type(cur, &t))
            return InvalidOid;
        if (t.typtype != TYPTYPE_DOMAIN)
            return true_array_element(t);
    }
}

Oid getBaseTypeAndTypmod(Oid typid, int32 *typmod)
{
    for (;;) {
        TypeFacts t = fetch_type_or_error(typid);
        if (t.typtype != TYPTYPE_DOMAIN)
            return typid;
        typid = t.typbasetype;
        *typmod = t.typtypmod;
    }
}

Oid getBaseType(Oid typid)
{
    int32 typmod = -1;
    return getBaseTypeAndTypmod(typid, &typmod);
}

Oid get_typcollation(Oid typid)
{
    TypeFacts t{};
    return fetch_type(typid, &t) ? t.typcollation : InvalidOid;
}

bool type_is_collatable(Oid typid)
{
    return OidIsValid(get_typcollation(typid));
}

char get_typstorage(Oid typid)
{
    TypeFacts t{};
    return fetch_type(typid, &t) ? t.typstorage : 'p';
}

Oid get_typ_typrelid(Oid typid)
{
    TypeFacts t{};
    return fetch_type(typid, &t) ? t.typrelid : InvalidOid;
}

bool type_is_enum(Oid typid)
{
    return get_typtype(typid) == TYPTYPE_ENUM;
}

bool type_is_range(Oid typid)
{
    return get_typtype(typid) == TYPTYPE_RANGE;
}

bool type_is_rowtype(Oid typid)
{
    return typid == RECORDOID || get_typtype(typid) == TYPTYPE_COMPOSITE;
}

int32 get_typavgwidth(Oid typid, int32 typmod)
{
    int16 typlen = get_typlen(typid);
    if (typlen > 0)
        return typlen;
    int32 maxwidth = type_maximum_size(typid, typmod);
    if (maxwidth <= 0)
        return 32;
    /* A blank-padded column always stores its maximum. */
    if (typid == BPCHAROID)
        return maxwidth;
    if (maxwidth <= 32)
        return maxwidth;
    if (maxwidth < 1000)
        return 32 + (maxwidth - 32) / 2;
    return 32 + (1000 - 32) / 2;
}

void get_type_io_data(Oid typid, IOFuncSelector which_func, int16 *typlen, bool *typbyval, char *typalign,
                      char *typdelim, Oid *typioparam, Oid *func)
{
    if (IsBootstrapProcessingMode()) {
        /* The catalogs cannot be read yet: the bootstrap type table answers. */
        for (const BootstrapTypeInfo &b : TypInfo) {
            if (b.oid != typid)
                continue;
            *typlen = b.len;
            *typbyval = b.byval;
            *typalign = b.align;
            *typdelim = ',';
            *typioparam = OidIsValid(b.elem) ? b.elem : typid;
            switch (which_func) {
            case IOFunc_input:
                *func = b.inproc;
                return;
            case IOFunc_output:
                *func = b.outproc;
                return;
            case IOFunc_receive:
            case IOFunc_send:
                elog(ERROR, "binary I/O not supported during bootstrap");
            }
        }
        elog(ERROR, "type %u not supported during bootstrap", typid);
    }
    TypeFacts t = fetch_type_or_error(typid);
    *typlen = t.typlen;
    *typbyval = t.typbyval;
    *typalign = t.typalign;
    *typdelim = t.typdelim;
    *typioparam = io_param(t);
    switch (which_func) {
    case IOFunc_input:
        *func = t.typinput;
        break;
    case IOFunc_output:
        *func = t.typoutput;
        break;
    case IOFunc_receive:
        *func = t.typreceive;
        break;
    case IOFunc_send:
        *func = t.typsend;
        break;
    }
}

namespace {

/* The checks every I/O-info getter makes, in order: the type, a shell, the function. */
TypeFacts io_info_type(Oid type, IOFuncSelector which, Oid *func)
{
    static const char *const missing[] = {
        "no input function available for type %s", "no output function available for type %s",
        "no binary input function available for type %s", "no binary output function available for type %s"};
    TypeFacts t = fetch_type_or_error(type);
    if (!t.typisdefined)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type %s is only a shell", format_type_be(type))));
    const Oid funcs[] = {t.typinput, t.typoutput, t.typreceive, t.typsend};
    *func = funcs[which];
    if (!OidIsValid(*func))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg(missing[which], format_type_be(type))));
    return t;
}

} // namespace

void getTypeInputInfo(Oid type, Oid *typInput, Oid *typIOParam)
{
    *typIOParam = io_param(io_info_type(type, IOFunc_input, typInput));
}

void getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena)
{
    TypeFacts t = io_info_type(type, IOFunc_output, typOutput);
    *typIsVarlena = !t.typbyval && t.typlen == -1;
}

void getTypeBinaryInputInfo(Oid type, Oid *typReceive, Oid *typIOParam)
{
    *typIOParam = io_param(io_info_type(type, IOFunc_receive, typReceive));
}

void getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena)
{
    TypeFacts t = io_info_type(type, IOFunc_send, typSend);
    *typIsVarlena = !t.typbyval && t.typlen == -1;
}

/* Functions. */

char *get_func_name(Oid funcid)
{
    if (!catalog_cache_ready()) {
        const QxProcRow *row = SearchProcRow(funcid);
        return row ? pstrdup(NameStr(row->proname)) : nullptr;
    }
    CachedRow row(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    return row ? row.name_copy(column(Schema_qx_proc, "proname")) : nullptr;
}

Oid get_func_namespace(Oid funcid)
{
    CachedRow row(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    return row ? row.oid(column(Schema_qx_proc, "pronamespace")) : InvalidOid;
}

namespace {

/* One column of a function's row; ERROR when the function is missing. */
Datum proc_column(Oid funcid, int attnum)
{
    Datum d = 0;
    bool found;
    {
        CachedRow row(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
        found = static_cast<bool>(row);
        if (found)
            d = row.get(attnum);
    }
    if (!found)
        elog(ERROR, "cache lookup failed for function %u", funcid);
    return d;
}

} // namespace

Oid get_func_rettype(Oid funcid)
{
    return DatumGetObjectId(proc_column(funcid, column(Schema_qx_proc, "prorettype")));
}

int get_func_nargs(Oid funcid)
{
    return DatumGetInt16(proc_column(funcid, column(Schema_qx_proc, "pronargs")));
}

bool get_func_retset(Oid funcid)
{
    return DatumGetBool(proc_column(funcid, column(Schema_qx_proc, "proretset")));
}

bool func_strict(Oid funcid)
{
    return DatumGetBool(proc_column(funcid, column(Schema_qx_proc, "proisstrict")));
}

char func_volatile(Oid funcid)
{
    return DatumGetChar(proc_column(funcid, column(Schema_qx_proc, "provolatile")));
}

bool get_func_leakproof(Oid funcid)
{
    return DatumGetBool(proc_column(funcid, column(Schema_qx_proc, "proleakproof")));
}

/* Relations and columns. */

Oid get_relname_relid(const char *relname, Oid relnamespace)
{
    return GetSysCacheOid2(RELATION_BY_NAME_NAMESPACE, CStringGetDatum(relname), ObjectIdGetDatum(relnamespace));
}

char *get_rel_name(Oid relid)
{
    CachedRow row(RELATION_BY_OID, ObjectIdGetDatum(relid));
    return row ? row.name_copy(column(Schema_qx_class, "relname")) : nullptr;
}

Oid get_rel_namespace(Oid relid)
{
    CachedRow row(RELATION_BY_OID, ObjectIdGetDatum(relid));
    return row ? row.oid(column(Schema_qx_class, "relnamespace")) : InvalidOid;
}

Oid get_rel_type_id(Oid relid)
{
    if (!catalog_cache_ready())
        return standin_get_rel_type_id(relid);
    CachedRow row(RELATION_BY_OID, ObjectIdGetDatum(relid));
    return row ? row.oid(column(Schema_qx_class, "reltype")) : InvalidOid;
}

char get_rel_relkind(Oid relid)
{
    CachedRow row(RELATION_BY_OID, ObjectIdGetDatum(relid));
    return row ? row.letter(column(Schema_qx_class, "relkind")) : '\0';
}

Oid get_rel_tablespace(Oid relid)
{
    CachedRow row(RELATION_BY_OID, ObjectIdGetDatum(relid));
    return row ? row.oid(column(Schema_qx_class, "reltablespace")) : InvalidOid;
}

char *get_attname(Oid relid, int16 attnum)
{
    CachedRow row(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid), Int16GetDatum(attnum));
    return row ? row.name_copy(column(Schema_qx_attribute, "attname")) : nullptr;
}

char *get_relid_attribute_name(Oid relid, int16 attnum)
{
    char *name = get_attname(relid, attnum);
    if (name == nullptr)
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
    return name;
}

int16 get_attnum(Oid relid, const char *attname)
{
    /* The name lookup leaves dropped columns out. */
    HeapTuple tup = SearchSysCacheAttName(relid, attname);
    if (tup == nullptr)
        return 0;
    bool isnull;
    int16 n =
        DatumGetInt16(SysCacheGetAttr(ATTRIBUTE_BY_NAME, tup, column(Schema_qx_attribute, "attnum"), &isnull));
    ReleaseSysCache(tup);
    return n;
}

Oid get_atttype(Oid relid, int16 attnum)
{
    CachedRow row(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid), Int16GetDatum(attnum));
    return row ? row.oid(column(Schema_qx_attribute, "atttypid")) : InvalidOid;
}

int32 get_atttypmod(Oid relid, int16 attnum)
{
    CachedRow row(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid), Int16GetDatum(attnum));
    return row ? DatumGetInt32(row.get(column(Schema_qx_attribute, "atttypmod"))) : -1;
}

void get_atttypetypmodcoll(Oid relid, int16 attnum, Oid *typid, int32 *typmod, Oid *collid)
{
    bool found;
    {
        CachedRow row(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid), Int16GetDatum(attnum));
        found = static_cast<bool>(row);
        if (found) {
            *typid = row.oid(column(Schema_qx_attribute, "atttypid"));
            *typmod = DatumGetInt32(row.get(column(Schema_qx_attribute, "atttypmod")));
            *collid = row.oid(column(Schema_qx_attribute, "attcollation"));
        }
    }
    if (!found)
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
}
