/*
 * Single-value catalog lookups: each fetches one row through the catalog
 * cache, copies out a few columns and releases the row.
 */
#include "corvex.h"

#include "utils/lsyscache.h"

#include "catalog/bootstrap_tables.h"
#include "catalog/qx_columns.h"
#include "miscadmin.h"
#include "fmgr.h"
#include "nodes/list.h"
#include "nodes/makefuncs.h"
#include "utils/array.h"
#include "utils/varlena.h"
#include "utils/catcache.h"
#include "utils/datum.h"
#include "utils/format_type.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

#include <algorithm>
#include <cstring>

#include <string_view>

namespace {

/* One referenced catalog-cache row, released when it goes out of scope. */
class CachedRow {
  public:
    // The fourth key is fixed at 0, so this class serves lookups of one to three keys. A four-key
    // lookup such as get_opfamily_member calls SearchSysCache4 and releases the row itself. A miss
    // raises nothing here: it leaves tup_ null for the caller to test.
    CachedRow(int cacheId, Datum key1, Datum key2 = 0, Datum key3 = 0)
        : id_(cacheId), tup_(SearchSysCache(cacheId, key1, key2, key3, 0))
    {
    }
    ~CachedRow()
    {
        // A missed lookup holds no reference, so there is nothing to give back.
        if (tup_ != nullptr)
            ReleaseSysCache(tup_);
    }
    // Copying is deleted because two objects holding one tup_ would release the same reference
    // twice.
    CachedRow(const CachedRow &) = delete;
    CachedRow &operator=(const CachedRow &) = delete;
    explicit operator bool() const { return tup_ != nullptr; }
    HeapTuple tuple() const { return tup_; }
    // Needs a found row. A null column reads as 0, so oid() gives InvalidOid, flag() gives false
    // and letter() gives '\0'. A caller that must tell null from zero passes isnull, as
    // get_typdefault does.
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
    // Duplicates the name so that the caller can keep it after the destructor has released the
    // row. The column must not be null: get() would turn the null into 0, and that pointer is
    // dereferenced here.
    char *name_copy(int attnum) const { return pstrdup(NameStr(*DatumGetName(get(attnum)))); }

  private:
    int id_;
    HeapTuple tup_;
};

/* The type columns the getters read, from either source. */
struct TypeFacts {
    // Set from the lookup key rather than from a column. fetch_type compares it to tell apart
    // types that share a slot, and io_param falls back to it.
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

// Reads every column in one go while the row is referenced. The fields are plain values, so a
// TypeFacts can be copied and kept after the release. For a missing type it returns false before
// writing to *t.
bool fetch_type_from_catalog(Oid typid, TypeFacts *t)
{
    CachedRow row(TYPE_BY_OID, ObjectIdGetDatum(typid));
    if (!row)
        return false;
    t->oid = typid;
    t->typlen = DatumGetInt16(row.get(Anum_qx_type_typlen));
    t->typbyval = row.flag(Anum_qx_type_typbyval);
    t->typtype = row.letter(Anum_qx_type_typtype);
    t->typalign = row.letter(Anum_qx_type_typalign);
    t->typdelim = row.letter(Anum_qx_type_typdelim);
    t->typstorage = row.letter(Anum_qx_type_typstorage);
    t->typisdefined = row.flag(Anum_qx_type_typisdefined);
    t->typrelid = row.oid(Anum_qx_type_typrelid);
    t->typelem = row.oid(Anum_qx_type_typelem);
    t->typarray = row.oid(Anum_qx_type_typarray);
    t->typinput = row.oid(Anum_qx_type_typinput);
    t->typoutput = row.oid(Anum_qx_type_typoutput);
    t->typreceive = row.oid(Anum_qx_type_typreceive);
    t->typsend = row.oid(Anum_qx_type_typsend);
    t->typmodin = row.oid(Anum_qx_type_typmodin);
    t->typmodout = row.oid(Anum_qx_type_typmodout);
    t->typbasetype = row.oid(Anum_qx_type_typbasetype);
    t->typtypmod = DatumGetInt32(row.get(Anum_qx_type_typtypmod));
    t->typcollation = row.oid(Anum_qx_type_typcollation);
    return true;
}

/*
 * The type getters are called for every column and literal a statement
 * touches, and each needs one or two facts of the row: keep the facts of
 * recently used types, read from the row once, until any type row changes.
 */
struct TypeFactsSlot {
    // Starts out false because the array is allocated zeroed. forget_type_facts clears this flag
    // alone and leaves the stale facts behind it, so facts may be read only after testing it.
    bool valid;
    TypeFacts facts;
};
// Tied to the shift in fetch_type: the top 8 bits of a 32-bit product give an index from 0 to 255.
// Changing one without the other would index past the array or leave slots unused.
constexpr int TYPE_FACTS_SLOTS = 256;
TypeFactsSlot *type_facts_cache = nullptr;

// Registered for TYPE_BY_OID, so CallSyscacheCallbacks runs it when a message for that cache is
// applied. The hash value does not say which slot is affected, so all slots are dropped. This also
// covers the call InvalidateSystemCaches makes with hash 0, when any row may have changed.
void forget_type_facts(Datum, int, uint32)
{
    for (int i = 0; i < TYPE_FACTS_SLOTS; i++)
        type_facts_cache[i].valid = false;
}

// Each type has one possible slot, with no probing: a hit copies the slot, and a miss reads the
// catalog and overwrites whatever type was there. The caller gets its own copy, so a later
// overwrite or invalidation does not change facts already handed out.
bool fetch_type(Oid typid, TypeFacts *t)
{
    // The array is allocated before the callback is registered because forget_type_facts writes to
    // it without a null test. The pointer then stays set, so the callback takes just one of the
    // limited callback slots.
    if (type_facts_cache == nullptr) {
        type_facts_cache = static_cast<TypeFactsSlot *>(
            MemoryContextAllocZero(CacheMemoryContext, sizeof(TypeFactsSlot) * TYPE_FACTS_SLOTS));
        CacheRegisterSyscacheCallback(TYPE_BY_OID, forget_type_facts, 0);
    }
    // The multiplication spreads neighbouring oids over the array. Type 1 gives 2654435761, whose
    // top byte is 158; type 2 wraps around in 32 bits and lands in slot 60.
    TypeFactsSlot &slot = type_facts_cache[(typid * 2654435761u) >> 24];
    // Different types can hash to the same slot, so the stored oid must match as well.
    if (slot.valid && slot.facts.oid == typid) {
        *t = slot.facts;
        return true;
    }
    // A missing type is not remembered: the slot keeps its old contents, and the next call for
    // that oid asks the catalog cache again.
    if (!fetch_type_from_catalog(typid, t))
        return false;
    slot.facts = *t;
    slot.valid = true;
    return true;
}

/* The lookups below raise their errors for the getter calling them, the routine named. */
TypeFacts fetch_type_or_error(const char *routine, Oid typid)
{
    TypeFacts t{};
    if (!fetch_type(typid, &t))
        elog_as(routine, ERROR, "cache lookup failed for type %u", typid);
    return t;
}

/* The true-array rule: only variable-length types with an element type are arrays. */
Oid true_array_element(const TypeFacts &t)
{
    // A fixed-length type may carry an element type too. With typlen 64 and a valid typelem, for
    // example, the answer here is InvalidOid, while io_param still returns the element.
    return t.typlen == -1 ? t.typelem : InvalidOid;
}

// The extra type argument for input functions: the element type when there is one, whatever the
// type's length, otherwise the type itself. The bootstrap branch of get_type_io_data applies the
// same rule to its table.
Oid io_param(const TypeFacts &t)
{
    return OidIsValid(t.typelem) ? t.typelem : t.oid;
}

} // namespace

// Like the other getters that return a single fact, this raises no error for an unknown type.
// InvalidOid therefore means either that the type is missing or that its column is zero.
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

// False for a missing type as well as for a shell; a caller that needs to tell them apart must
// check that the type exists.
bool get_typisdefined(Oid typid)
{
    TypeFacts t{};
    return fetch_type(typid, &t) && t.typisdefined;
}

// 0 marks a missing type. Variable-length types have negative lengths, so callers should test for
// the value they mean and not just for nonzero.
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

// With several outputs there is no neutral answer to return, so a missing type is an ERROR here,
// unlike in get_typlen and get_typbyval. QX_FUNCNAME_MACRO is expanded here so that the error
// names this getter and not the shared helper.
void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval)
{
    TypeFacts t = fetch_type_or_error(QX_FUNCNAME_MACRO, typid);
    *typlen = t.typlen;
    *typbyval = t.typbyval;
}

void get_typlenbyvalalign(Oid typid, int16 *typlen, bool *typbyval, char *typalign)
{
    TypeFacts t = fetch_type_or_error(QX_FUNCNAME_MACRO, typid);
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
    // Declared outside the loop because the step expression reads the previous row's typbasetype
    // from it.
    TypeFacts t{};
    for (Oid cur = typid;; cur = t.typbasetype) {
        // A missing type at any step of the domain chain ends in InvalidOid, whereas
        // getBaseTypeAndTypmod raises an error. For a domain over an integer array, the first pass
        // sees the domain, the second sees the array type and returns its element.
        if (!fetch_type(cur, &t))
            return InvalidOid;
        if (t.typtype != TYPTYPE_DOMAIN)
            return true_array_element(t);
    }
}

// *typmod is written only when a domain is unwrapped, so the caller must set it beforehand to the
// value that fits a plain type. Each step overwrites it: for domain A over domain B over a base
// type, A's typtypmod is stored first and then replaced by B's, which is the one returned.
Oid getBaseTypeAndTypmod(Oid typid, int32 *typmod)
{
    for (;;) {
        TypeFacts t = fetch_type_or_error(QX_FUNCNAME_MACRO, typid);
        if (t.typtype != TYPTYPE_DOMAIN)
            return typid;
        typid = t.typbasetype;
        *typmod = t.typtypmod;
    }
}

Oid getBaseType(Oid typid)
{
    // Only a placeholder to write into; the modifier found on the way is dropped.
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
    // A missing type gets 'p', plain storage, instead of the '\0' that get_typtype returns.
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
    // The generic record type is recognised by its oid, without a lookup, because its typtype is
    // not the composite one.
    return typid == RECORDOID || get_typtype(typid) == TYPTYPE_COMPOSITE;
}

// Estimates a column's width in bytes for a type when no statistics are used. A fixed length is
// exact; otherwise the guess is derived from the maximum size that the modifier allows, and is 32
// when no maximum is known.
int32 get_typavgwidth(Oid typid, int32 typmod)
{
    int16 typlen = get_typlen(typid);
    // Lets through the negative lengths of variable-length types and the 0 that get_typlen gives
    // for a missing type; both go on to the estimate.
    if (typlen > 0)
        return typlen;
    int32 maxwidth = type_maximum_size(typid, typmod);
    if (maxwidth <= 0)
        return 32;
    /* A blank-padded column always stores its maximum. */
    if (typid == BPCHAROID)
        return maxwidth;
    // Short columns are assumed to be full, so a maximum of 20 gives 20.
    if (maxwidth <= 32)
        return maxwidth;
    // Beyond 32 bytes, half of the extra room is assumed to be used: a maximum of 132 gives 32 +
    // 50 = 82, and 999 gives 32 + 483 = 515.
    if (maxwidth < 1000)
        return 32 + (maxwidth - 32) / 2;
    // From 1000 upwards the estimate stays at 32 + 484 = 516, which continues the slope above
    // without a jump and keeps a huge declared maximum from producing a huge width.
    return 32 + (1000 - 32) / 2;
}

// Fills all outputs in one call, from the bootstrap table or from the catalog. Outside bootstrap,
// *func may come back as InvalidOid, since neither shell types nor missing functions are checked
// here; the getters built on io_info_type make those checks.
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
            // Each selector listed here either returns or raises an error, so a matched entry does
            // not fall through to the "not supported" error after the loop.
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
    TypeFacts t = fetch_type_or_error(QX_FUNCNAME_MACRO, typid);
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
TypeFacts io_info_type(const char *routine, Oid type, IOFuncSelector which, Oid *func)
{
    // Indexed by the IOFuncSelector value, as is funcs below. Both lists must keep the order
    // input, output, receive, send, or a caller would get the wrong function or the wrong message.
    static const char *const missing[] = {
        "no input function available for type %s", "no output function available for type %s",
        "no binary input function available for type %s", "no binary output function available for type %s"};
    TypeFacts t = fetch_type_or_error(routine, type);
    // Tested before the function so that a shell type is reported as a shell whichever function
    // was asked for.
    if (!t.typisdefined)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type %s is only a shell", format_type_be(type))));
    const Oid funcs[] = {t.typinput, t.typoutput, t.typreceive, t.typsend};
    *func = funcs[which];
    if (!OidIsValid(*func))
        ereport_as(routine, ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION), errmsg(missing[which], format_type_be(type))));
    return t;
}

} // namespace

void getTypeInputInfo(Oid type, Oid *typInput, Oid *typIOParam)
{
    *typIOParam = io_param(io_info_type(QX_FUNCNAME_MACRO, type, IOFunc_input, typInput));
}

void getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena)
{
    // True for by-reference types of length -1, whose values carry a varlena header and may have
    // to be detoasted before output. Other negative lengths, such as the -2 of C strings, give
    // false.
    TypeFacts t = io_info_type(QX_FUNCNAME_MACRO, type, IOFunc_output, typOutput);
    *typIsVarlena = !t.typbyval && t.typlen == -1;
}

void getTypeBinaryInputInfo(Oid type, Oid *typReceive, Oid *typIOParam)
{
    *typIOParam = io_param(io_info_type(QX_FUNCNAME_MACRO, type, IOFunc_receive, typReceive));
}

void getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena)
{
    TypeFacts t = io_info_type(QX_FUNCNAME_MACRO, type, IOFunc_send, typSend);
    *typIsVarlena = !t.typbyval && t.typlen == -1;
}

/* Functions. */

char *get_func_name(Oid funcid)
{
    // Returns a copy that belongs to the caller, or null when the function does not exist.
    CachedRow row(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    return row ? row.name_copy(Anum_qx_proc_proname) : nullptr;
}

Oid get_func_namespace(Oid funcid)
{
    CachedRow row(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
    return row ? row.oid(Anum_qx_proc_pronamespace) : InvalidOid;
}

namespace {

/* One column of a function's row; ERROR when the function is missing. */
Datum proc_column(const char *routine, Oid funcid, int attnum)
{
    // Holds the value past the row's scope, which ends before this returns. The helper therefore
    // suits columns whose value lies in the Datum itself; a Datum pointing into the row would
    // outlive the reference that keeps the row in place. get_func_signature copies its argument
    // array for this reason.
    Datum d = 0;
    bool found;
    {
        CachedRow row(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
        found = static_cast<bool>(row);
        if (found)
            d = row.get(attnum);
    }
    if (!found)
        elog_as(routine, ERROR, "cache lookup failed for function %u", funcid);
    return d;
}

} // namespace

Oid get_func_rettype(Oid funcid)
{
    return DatumGetObjectId(proc_column(QX_FUNCNAME_MACRO, funcid, Anum_qx_proc_prorettype));
}

int get_func_nargs(Oid funcid) { return DatumGetInt16(proc_column(QX_FUNCNAME_MACRO, funcid, Anum_qx_proc_pronargs)); }

bool get_func_retset(Oid funcid)
{
    return DatumGetBool(proc_column(QX_FUNCNAME_MACRO, funcid, Anum_qx_proc_proretset));
}

bool func_strict(Oid funcid) { return DatumGetBool(proc_column(QX_FUNCNAME_MACRO, funcid, Anum_qx_proc_proisstrict)); }

char func_volatile(Oid funcid)
{
    return DatumGetChar(proc_column(QX_FUNCNAME_MACRO, funcid, Anum_qx_proc_provolatile));
}

bool get_func_leakproof(Oid funcid)
{
    return DatumGetBool(proc_column(QX_FUNCNAME_MACRO, funcid, Anum_qx_proc_proleakproof));
}

/* Relations and columns. */

Oid get_relname_relid(const char *relname, Oid relnamespace)
{
    return GetSysCacheOid2(RELATION_BY_NAME_NAMESPACE, CStringGetDatum(relname), ObjectIdGetDatum(relnamespace));
}

char *get_rel_name(Oid relid)
{
    CachedRow row(RELATION_BY_OID, ObjectIdGetDatum(relid));
    return row ? row.name_copy(Anum_qx_class_relname) : nullptr;
}

Oid get_rel_namespace(Oid relid)
{
    CachedRow row(RELATION_BY_OID, ObjectIdGetDatum(relid));
    return row ? row.oid(Anum_qx_class_relnamespace) : InvalidOid;
}

Oid get_rel_type_id(Oid relid)
{
    CachedRow row(RELATION_BY_OID, ObjectIdGetDatum(relid));
    return row ? row.oid(Anum_qx_class_reltype) : InvalidOid;
}

char get_rel_relkind(Oid relid)
{
    CachedRow row(RELATION_BY_OID, ObjectIdGetDatum(relid));
    // '\0' matches no relation kind, so callers can compare the result directly without first
    // testing that the relation exists.
    return row ? row.letter(Anum_qx_class_relkind) : '\0';
}

Oid get_rel_tablespace(Oid relid)
{
    CachedRow row(RELATION_BY_OID, ObjectIdGetDatum(relid));
    return row ? row.oid(Anum_qx_class_reltablespace) : InvalidOid;
}

char *get_attname(Oid relid, int16 attnum)
{
    CachedRow row(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid), Int16GetDatum(attnum));
    return row ? row.name_copy(Anum_qx_attribute_attname) : nullptr;
}

char *get_relid_attribute_name(Oid relid, int16 attnum)
{
    // The strict form of get_attname: the same lookup, with a missing column raised as an error
    // instead of returned as null.
    char *name = get_attname(relid, attnum);
    if (name == nullptr)
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
    return name;
}

int16 get_attnum(Oid relid, const char *attname)
{
    /* The name lookup leaves dropped columns out. */
    HeapTuple tup = SearchSysCacheAttName(relid, attname);
    // 0 is no column's number; system columns have negative ones, so a caller must compare with 0
    // and not test for a positive result.
    if (tup == nullptr)
        return 0;
    bool isnull;
    // The cache id must name the cache the tuple came from, here the one searched by name and not
    // ATTRIBUTE_BY_NUMBER as in the getters around it.
    int16 n = DatumGetInt16(SysCacheGetAttr(ATTRIBUTE_BY_NAME, tup, Anum_qx_attribute_attnum, &isnull));
    ReleaseSysCache(tup);
    return n;
}

Oid get_atttype(Oid relid, int16 attnum)
{
    CachedRow row(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid), Int16GetDatum(attnum));
    return row ? row.oid(Anum_qx_attribute_atttypid) : InvalidOid;
}

int32 get_atttypmod(Oid relid, int16 attnum)
{
    CachedRow row(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid), Int16GetDatum(attnum));
    // -1 also means "no modifier", so a missing column cannot be told from one declared without a
    // modifier.
    return row ? DatumGetInt32(row.get(Anum_qx_attribute_atttypmod)) : -1;
}

void get_atttypetypmodcoll(Oid relid, int16 attnum, Oid *typid, int32 *typmod, Oid *collid)
{
    // The outputs are written together or not at all: when the column is missing they keep the
    // caller's values and the error follows.
    bool found;
    {
        CachedRow row(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid), Int16GetDatum(attnum));
        found = static_cast<bool>(row);
        if (found) {
            *typid = row.oid(Anum_qx_attribute_atttypid);
            *typmod = DatumGetInt32(row.get(Anum_qx_attribute_atttypmod));
            *collid = row.oid(Anum_qx_attribute_attcollation);
        }
    }
    if (!found)
        elog(ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
}

/* ---- Catalogs whose columns are not compiled in: their column numbers ---- */

namespace {

namespace amop {
// Attribute numbers count from 1 and must follow the catalog's column order. Nothing here checks
// them, so a column inserted into the catalog would silently make the getters read its neighbour.
constexpr int family = 1, lefttype = 2, righttype = 3, strategy = 4, purpose = 5, opr = 6, method = 7,
              sortfamily = 8;
}
namespace amproc {
constexpr int proc = 5;
}
namespace opr {
constexpr int name = 1, canmerge = 5, canhash = 6, left = 7, right = 8, com = 10, negate = 11, code = 12,
              rest = 13, join = 14;
}
namespace opclass {
constexpr int family = 5, intype = 6;
}
namespace stat {
// The kind, operator, numbers and values columns each form a run of nslots columns, one per slot.
// Slot i, counted from 0, lies at the first number plus i: slot 2 has its kind in column 9,
// operator in 14, numbers in 19 and values in 24.
constexpr int width = 5, kind1 = 7, op1 = 12, numbers1 = 17, values1 = 22;
constexpr int nslots = 5;
}

constexpr Oid BTREE_AM = BTREE_AM_OID;
constexpr Oid HASH_AM = HASH_AM_OID;
// Strategies 2 and 4, "less or equal" and "greater or equal", have no constant here because no
// getter singles them out: a sort order is defined by "less" or "greater" alone.
constexpr int16 BTLess = 1, BTEqual = 3, BTGreater = 5;
constexpr int16 HTEqual = 1;

/* One qx_amop row of an operator's list, as the walks below read it. */
struct AmopRow {
    Oid family, lefttype, righttype, method, sortfamily;
    int16 strategy;
    char purpose;
};

// The tuple must come from the AMOP_BY_OPERATOR cache, whether as a list member or as a single
// row. The result holds plain values, so it remains usable after the row or list is released.
AmopRow amop_row(HeapTuple tup)
{
    auto get = [&](int attnum) {
        bool isnull;
        return SysCacheGetAttr(AMOP_BY_OPERATOR, tup, attnum, &isnull);
    };
    return {DatumGetObjectId(get(amop::family)),   DatumGetObjectId(get(amop::lefttype)),
            DatumGetObjectId(get(amop::righttype)), DatumGetObjectId(get(amop::method)),
            DatumGetObjectId(get(amop::sortfamily)), DatumGetInt16(get(amop::strategy)),
            DatumGetChar(get(amop::purpose))};
}

/*
 * Calls visit on each qx_amop row of the operator in list order until it
 * returns true; true when one did. An error raised by visit leaves the list
 * to the resource owner, which gives it back when the error is handled.
 */
template <typename Visit> bool walk_amop_rows(Oid opno, Visit visit)
{
    // The list is held until after the loop because its member tuples are read in place. visit
    // gets a temporary AmopRow, so it must copy out any field it wants to keep, as the callers'
    // lambdas do.
    CatCList *catlist = SearchSysCacheList1(AMOP_BY_OPERATOR, ObjectIdGetDatum(opno));
    bool done = false;
    for (int i = 0; i < catlist->n_members && !done; i++)
        done = visit(amop_row(&catlist->members[i]->tuple));
    ReleaseSysCacheList(catlist);
    return done;
}

/* The operator's membership of that purpose in the family, if any. */
bool find_membership(Oid opno, char purpose, Oid opfamily, AmopRow *out)
{
    CachedRow row(AMOP_BY_OPERATOR, ObjectIdGetDatum(opno), CharGetDatum(purpose), ObjectIdGetDatum(opfamily));
    if (!row)
        return false;
    *out = amop_row(row.tuple());
    return true;
}

/* One column of an operator's row, or missing (false). */
bool operator_column(Oid opno, int attnum, Datum *value)
{
    CachedRow row(OPERATOR_BY_OID, ObjectIdGetDatum(opno));
    if (!row)
        return false;
    *value = row.get(attnum);
    return true;
}

Oid operator_oid_column(Oid opno, int attnum)
{
    // InvalidOid stands both for a missing operator and for a column that is zero. get_commutator,
    // get_negator and the selectivity getters all inherit this.
    Datum d = 0;
    return operator_column(opno, attnum, &d) ? DatumGetObjectId(d) : InvalidOid;
}

/* The implementing function of an operator that must have one. */
Oid operator_function_or_error(const char *routine, Oid opno)
{
    // Because get_opcode gives InvalidOid in both cases, an operator that exists but has no
    // function is also reported as "does not exist".
    Oid funcid = get_opcode(opno);
    if (!OidIsValid(funcid))
        elog_as(routine, ERROR, "operator %u does not exist", opno);
    return funcid;
}

} // namespace

char *name_by_oid(int cacheId, Oid oid, int attnum)
{
    CachedRow row(cacheId, ObjectIdGetDatum(oid));
    return row ? row.name_copy(attnum) : nullptr;
}

bool op_in_opfamily(Oid opno, Oid opfamily)
{
    AmopRow r;
    // Only search memberships ('s') count; an operator that is in the family just for ordering
    // ('o') gives false.
    return find_membership(opno, 's', opfamily, &r);
}

int get_op_opfamily_strategy(Oid opno, Oid opfamily)
{
    AmopRow r;
    // 0 means "not a member", since strategies are numbered from 1.
    return find_membership(opno, 's', opfamily, &r) ? r.strategy : 0;
}

Oid get_op_opfamily_sortfamily(Oid opno, Oid opfamily)
{
    AmopRow r;
    return find_membership(opno, 'o', opfamily, &r) ? r.sortfamily : InvalidOid;
}

void get_op_opfamily_properties(Oid opno, Oid opfamily, bool ordering_op, int *strategy, Oid *lefttype,
                                Oid *righttype)
{
    AmopRow r;
    if (!find_membership(opno, ordering_op ? 'o' : 's', opfamily, &r))
        elog(ERROR, "operator %u is not a member of opfamily %u", opno, opfamily);
    *strategy = r.strategy;
    *lefttype = r.lefttype;
    *righttype = r.righttype;
}

Oid get_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy)
{
    // CachedRow takes at most three keys, so the four-key lookup is done by hand and the column
    // must be read before ReleaseSysCache.
    HeapTuple tup = SearchSysCache4(AMOP_BY_STRATEGY, ObjectIdGetDatum(opfamily), ObjectIdGetDatum(lefttype),
                                    ObjectIdGetDatum(righttype), Int16GetDatum(strategy));
    if (tup == nullptr)
        return InvalidOid;
    bool isnull;
    Oid result = DatumGetObjectId(SysCacheGetAttr(AMOP_BY_STRATEGY, tup, amop::opr, &isnull));
    ReleaseSysCache(tup);
    return result;
}

Oid get_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum)
{
    HeapTuple tup = SearchSysCache4(AMPROC_BY_NUMBER, ObjectIdGetDatum(opfamily), ObjectIdGetDatum(lefttype),
                                    ObjectIdGetDatum(righttype), Int16GetDatum(procnum));
    if (tup == nullptr)
        return InvalidOid;
    bool isnull;
    Oid result = DatumGetObjectId(SysCacheGetAttr(AMPROC_BY_NUMBER, tup, amproc::proc, &isnull));
    ReleaseSysCache(tup);
    return result;
}

bool get_ordering_op_properties(Oid opno, Oid *opfamily, Oid *opcintype, int16 *strategy)
{
    *opfamily = InvalidOid;
    *opcintype = InvalidOid;
    *strategy = 0;
    return walk_amop_rows(opno, [&](const AmopRow &r) {
        // Accepts "less" or "greater" with the same type on both sides. A cross-type comparison,
        // such as a 4-byte with an 8-byte integer, defines no order for a single type and is
        // skipped. The first accepted row wins, and if none is accepted the outputs stay zeroed.
        if (r.method != BTREE_AM || (r.strategy != BTLess && r.strategy != BTGreater) || r.lefttype != r.righttype)
            return false;
        *opfamily = r.family;
        *opcintype = r.lefttype;
        *strategy = r.strategy;
        return true;
    });
}

bool get_sort_function_for_ordering_op(Oid opno, Oid *sortfunc, bool *issupport, bool *reverse)
{
    Oid opfamily, opcintype;
    int16 strategy;
    *sortfunc = InvalidOid;
    *issupport = false;
    *reverse = false;
    if (!get_ordering_op_properties(opno, &opfamily, &opcintype, &strategy))
        return false;
    *sortfunc = get_opfamily_proc(opfamily, opcintype, opcintype, 2);
    // Support function 2, the sort-support one, is preferred and flagged through *issupport.
    // Otherwise comparison function 1 must exist, or the family is incomplete and an error is
    // raised. Both sort in ascending order, so an operator with strategy 5 needs *reverse set.
    if (OidIsValid(*sortfunc)) {
        *issupport = true;
    } else {
        *sortfunc = get_opfamily_proc(opfamily, opcintype, opcintype, 1);
        if (!OidIsValid(*sortfunc))
            elog(ERROR, "missing support function %d(%u,%u) in opfamily %u", 1, opcintype, opcintype, opfamily);
    }
    *reverse = strategy == BTGreater;
    return true;
}

Oid get_equality_op_for_ordering_op(Oid opno, bool *reverse)
{
    Oid opfamily, opcintype;
    int16 strategy;
    // When the operator orders nothing, *reverse is left as the caller had it.
    if (!get_ordering_op_properties(opno, &opfamily, &opcintype, &strategy))
        return InvalidOid;
    if (reverse != nullptr)
        *reverse = strategy == BTGreater;
    // "Less" and "greater" of the same family and type lead to the same equality operator; they
    // differ only in *reverse.
    return get_opfamily_member(opfamily, opcintype, opcintype, BTEqual);
}

Oid get_ordering_op_for_equality_op(Oid opno, bool use_lhs_type)
{
    Oid result = InvalidOid;
    walk_amop_rows(opno, [&](const AmopRow &r) {
        if (r.method != BTREE_AM || r.strategy != BTEqual)
            return false;
        Oid typid = use_lhs_type ? r.lefttype : r.righttype;
        result = get_opfamily_member(r.family, typid, typid, BTLess);
        // A family without a "less" operator for the type does not end the walk, so the next
        // equality row gets its chance. If no row yields one, result is left as InvalidOid by the
        // last failed lookup.
        return OidIsValid(result);
    });
    return result;
}

List *get_mergejoin_opfamilies(Oid opno)
{
    List *result = NIL;
    walk_amop_rows(opno, [&](const AmopRow &r) {
        if (r.method == BTREE_AM && r.strategy == BTEqual)
            result = lappend_oid(result, r.family);
        // Returning false keeps the walk going, because every btree family that treats the
        // operator as equality is wanted.
        return false;
    });
    return result;
}

namespace {

/*
 * The walk over an operator's hash equality rows shared by the two getters
 * below: lookup(family, type) gives the family's object for one input type
 * alone; a row completes when every wanted output is found. same_type
 * answers a row whose two input types are equal, when it can without lookups.
 */
template <typename Lookup, typename SameType>
bool walk_hash_rows(Oid opno, Oid *lhs, Oid *rhs, Lookup lookup, SameType same_type)
{
    // Either output may be null when the caller does not need that side. Both start as InvalidOid,
    // and each rejected row leaves them that way, so a false result comes with no half-filled
    // answer.
    if (lhs != nullptr)
        *lhs = InvalidOid;
    if (rhs != nullptr)
        *rhs = InvalidOid;
    return walk_amop_rows(opno, [&](const AmopRow &r) {
        if (r.method != HASH_AM || r.strategy != HTEqual)
            return false;
        if (r.lefttype == r.righttype && same_type(lhs, rhs))
            return true;
        if (lhs != nullptr) {
            *lhs = lookup(r.family, r.lefttype);
            if (!OidIsValid(*lhs))
                return false;
            if (rhs == nullptr)
                return true;
            // Equal input types share one object, which saves the second lookup. This is reached
            // when same_type declined to answer the row.
            if (r.lefttype == r.righttype) {
                *rhs = *lhs;
                return true;
            }
        }
        if (rhs != nullptr) {
            *rhs = lookup(r.family, r.righttype);
            // The left side may already have been found for this row. It is cleared again so that
            // it is not paired with a right side from another family or left behind when no row
            // completes.
            if (!OidIsValid(*rhs)) {
                if (lhs != nullptr)
                    *lhs = InvalidOid;
                return false;
            }
            return true;
        }
        return false;
    });
}

} // namespace

bool get_compatible_hash_operators(Oid opno, Oid *lhs_opno, Oid *rhs_opno)
{
    // For an equality between a 4-byte and an 8-byte integer, the left result is the family's
    // 4-byte equality and the right result its 8-byte equality. If a family lacks one of the two,
    // the walk tries the next row.
    return walk_hash_rows(
        opno, lhs_opno, rhs_opno,
        [](Oid family, Oid type) { return get_opfamily_member(family, type, type, HTEqual); },
        [&](Oid *lhs, Oid *rhs) {
            /* Equal input types: the operator itself serves both sides. */
            if (lhs != nullptr)
                *lhs = opno;
            if (rhs != nullptr)
                *rhs = opno;
            return true;
        });
}

bool get_op_hash_functions(Oid opno, RegProcedure *lhs_procno, RegProcedure *rhs_procno)
{
    // same_type declines here because, unlike an operator, a hash function cannot be read off the
    // row itself: even with equal input types, support function 1 has to be looked up in the
    // family.
    return walk_hash_rows(
        opno, lhs_procno, rhs_procno,
        [](Oid family, Oid type) { return get_opfamily_proc(family, type, type, 1); },
        [](Oid *, Oid *) { return false; });
}

List *get_op_btree_interpretation(Oid opno)
{
    List *result = NIL;
    auto add = [&](const AmopRow &r, int strategy) {
        BtreeOperatorRole *role = palloc_object<BtreeOperatorRole>();
        *role = {r.family, strategy, r.lefttype, r.righttype};
        result = lappend(result, role);
    };
    walk_amop_rows(opno, [&](const AmopRow &r) {
        if (r.method == BTREE_AM)
            add(r, r.strategy);
        // All rows are visited: an operator may belong to several btree families, and each one
        // adds a role.
        return false;
    });
    // The negator is consulted only when the operator has no btree role of its own.
    if (result == NIL) {
        /* A "not equal": the negator's btree equalities, as strategy 6. */
        Oid op_negator = get_negator(opno);
        if (OidIsValid(op_negator))
            walk_amop_rows(op_negator, [&](const AmopRow &r) {
                // Just the negator's equality rows count. For a "not equal" whose "equal" is in
                // two btree families, the result has two roles, each with that family and the
                // input types from the "equal" row.
                if (r.method == BTREE_AM && r.strategy == BTEqual)
                    add(r, ROWCOMPARE_NE);
                return false;
            });
    }
    return result;
}

bool equality_ops_are_compatible(Oid opno1, Oid opno2)
{
    if (opno1 == opno2)
        return true;
    // Checks that both operators are in one btree or hash family, not which strategy opno2 has
    // there. An equality and a "less" of the same family would pass too, so callers must already
    // know that both are equalities.
    return walk_amop_rows(opno1, [&](const AmopRow &r) {
        return (r.method == BTREE_AM || r.method == HASH_AM) && op_in_opfamily(opno2, r.family);
    });
}

Oid get_opclass_family(Oid opclass)
{
    CachedRow row(OPCLASS_BY_OID, ObjectIdGetDatum(opclass));
    if (!row)
        elog(ERROR, "cache lookup failed for opclass %u", opclass);
    // A name in front of :: is looked up among namespaces and types only, so opclass::family is
    // the column number and not the parameter opclass.
    return row.oid(opclass::family);
}

Oid get_opclass_input_type(Oid opclass)
{
    CachedRow row(OPCLASS_BY_OID, ObjectIdGetDatum(opclass));
    if (!row)
        elog(ERROR, "cache lookup failed for opclass %u", opclass);
    return row.oid(opclass::intype);
}

/* ---- Operators ---- */

Oid get_opcode(Oid opno)
{
    return operator_oid_column(opno, opr::code);
}

char *get_opname(Oid opno)
{
    return name_by_oid(OPERATOR_BY_OID, opno, opr::name);
}

void op_input_types(Oid opno, Oid *lefttype, Oid *righttype)
{
    CachedRow row(OPERATOR_BY_OID, ObjectIdGetDatum(opno));
    if (!row)
        elog(ERROR, "cache lookup failed for operator %u", opno);
    *lefttype = row.oid(opr::left);
    *righttype = row.oid(opr::right);
}

// inputtype matters only for array and record equality, whose operators accept any such type: the
// type cache supplies the generic comparison function only if the inner types can be compared. For
// other operators the canmerge column decides, and a missing operator gives false.
bool op_mergejoinable(Oid opno, Oid inputtype)
{
    /* The generic equalities merge only where the element or column types can be compared. */
    if (opno == ARRAY_EQ_OP)
        return lookup_type_cache(inputtype, TYPECACHE_CMP_PROC_FINFO)->cmp_proc_finfo.function_oid == F_BTARRAYCMP;
    if (opno == RECORD_EQ_OP)
        return lookup_type_cache(inputtype, TYPECACHE_CMP_PROC_FINFO)->cmp_proc_finfo.function_oid ==
               F_BTRECORDCMP;
    Datum d = 0;
    return operator_column(opno, opr::canmerge, &d) && DatumGetBool(d);
}

bool op_hashjoinable(Oid opno, Oid inputtype)
{
    if (opno == ARRAY_EQ_OP)
        return lookup_type_cache(inputtype, TYPECACHE_HASH_PROC_FINFO)->hash_proc_finfo.function_oid ==
               F_HASH_ARRAY;
    // Record equality has no special case here, unlike in op_mergejoinable; its canhash column
    // decides.
    Datum d = 0;
    return operator_column(opno, opr::canhash, &d) && DatumGetBool(d);
}

bool op_strict(Oid opno)
{
    // Two lookups that can each fail: one from the operator to its function, reported under this
    // routine's name, and one for the function's strict flag, reported by func_strict.
    return func_strict(operator_function_or_error(QX_FUNCNAME_MACRO, opno));
}

char op_volatile(Oid opno)
{
    return func_volatile(operator_function_or_error(QX_FUNCNAME_MACRO, opno));
}

Oid get_commutator(Oid opno) { return operator_oid_column(opno, opr::com); }
Oid get_negator(Oid opno) { return operator_oid_column(opno, opr::negate); }
Oid get_oprrest(Oid opno) { return operator_oid_column(opno, opr::rest); }
Oid get_oprjoin(Oid opno) { return operator_oid_column(opno, opr::join); }

/* ---- Other single rows ---- */

char *get_collation_name(Oid colloid) { return name_by_oid(COLLATION_BY_OID, colloid, Anum_qx_collation_collname); }
char *get_constraint_name(Oid conoid) { return name_by_oid(CONSTRAINT_BY_OID, conoid, Anum_qx_constraint_conname); }
char *get_namespace_name(Oid nspid) { return name_by_oid(NAMESPACE_BY_OID, nspid, Anum_qx_namespace_nspname); }

Oid get_range_subtype(Oid rangeOid)
{
    CachedRow row(RANGE_BY_TYPE, ObjectIdGetDatum(rangeOid));
    return row ? row.oid(Anum_qx_range_rngsubtype) : InvalidOid;
}

/* ---- More of functions and types ---- */

Oid get_func_signature(Oid funcid, Oid **argtypes, int *nargs)
{
    Oid rettype = InvalidOid;
    bool found;
    {
        CachedRow row(FUNCTION_BY_OID, ObjectIdGetDatum(funcid));
        found = static_cast<bool>(row);
        if (found) {
            rettype = row.oid(Anum_qx_proc_prorettype);
            *nargs = DatumGetInt16(row.get(Anum_qx_proc_pronargs));
            oidvector *args = reinterpret_cast<oidvector *>(DatumGetPointer(row.get(Anum_qx_proc_proargtypes)));
            Assert(args->dim1 == *nargs);
            *argtypes = palloc_array<Oid>(std::max(*nargs, 1));
            // The vector lies inside the row, so the types must be copied before the block ends
            // and releases it. The array belongs to the caller and has room for at least one oid,
            // so a function without arguments still gets a valid pointer.
            memcpy(*argtypes, args->values, sizeof(Oid) * size_t(*nargs));
        }
    }
    if (!found)
        elog(ERROR, "cache lookup failed for function %u", funcid);
    return rettype;
}

float4 get_func_cost(Oid funcid)
{
    return DatumGetFloat4(proc_column(QX_FUNCNAME_MACRO, funcid, Anum_qx_proc_procost));
}

float4 get_func_rows(Oid funcid)
{
    return DatumGetFloat4(proc_column(QX_FUNCNAME_MACRO, funcid, Anum_qx_proc_prorows));
}

void get_type_category_preferred(Oid typid, char *typcategory, bool *typispreferred)
{
    bool found;
    {
        // Category and preference are not part of TypeFacts, so this reads the row itself each
        // time instead of using the slots of fetch_type.
        CachedRow row(TYPE_BY_OID, ObjectIdGetDatum(typid));
        found = static_cast<bool>(row);
        if (found) {
            *typcategory = row.letter(Anum_qx_type_typcategory);
            *typispreferred = row.flag(Anum_qx_type_typispreferred);
        }
    }
    if (!found)
        elog(ERROR, "cache lookup failed for type %u", typid);
}

Node *get_typdefault(Oid typid)
{
    // At most one of these is set. The text is copied out while the row is held; parsing the tree
    // or calling the input function happens after the release.
    char *defaultbin = nullptr;
    char *defaulttext = nullptr;
    {
        CachedRow row(TYPE_BY_OID, ObjectIdGetDatum(typid));
        if (!row)
            elog(ERROR, "cache lookup failed for type %u", typid);
        bool isnull;
        // The stored expression tree takes precedence; the plain text form is read only when there
        // is no tree.
        Datum d = row.get(Anum_qx_type_typdefaultbin, &isnull);
        if (!isnull) {
            defaultbin = text_to_cstring(reinterpret_cast<const text *>(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(d)))));
        } else {
            d = row.get(Anum_qx_type_typdefault, &isnull);
            if (!isnull)
                defaulttext = text_to_cstring(reinterpret_cast<const text *>(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(d)))));
        }
    }
    if (defaultbin != nullptr)
        return static_cast<Node *>(stringToNode(defaultbin));
    // The type has no default. This is a normal answer, not an error.
    if (defaulttext == nullptr)
        return nullptr;
    TypeFacts t = fetch_type_or_error(QX_FUNCNAME_MACRO, typid);
    // The text form is an external literal, so the type's own input function converts it, without
    // a modifier (-1). The result becomes a non-null constant carrying the type's length, by-value
    // flag and collation.
    Datum datum = OidInputFunctionCall(t.typinput, defaulttext, io_param(t), -1);
    return reinterpret_cast<Node *>(makeConst(typid, -1, t.typcollation, t.typlen, datum, false, t.typbyval));
}

/* ---- Column statistics ---- */

get_attavgwidth_hook_type get_attavgwidth_hook = nullptr;

int32 get_attavgwidth(Oid relid, int16 attnum)
{
    // A plugin may supply the width. Its answer counts only when positive; 0 or less falls through
    // to the stored statistics.
    if (get_attavgwidth_hook != nullptr) {
        int32 stawidth = get_attavgwidth_hook(relid, attnum);
        if (stawidth > 0)
            return stawidth;
    }
    // The false key picks the statistics of the relation alone, not those that include its
    // inheritance children.
    CachedRow row(STATISTIC_BY_RELATION_COLUMN_INHERIT, ObjectIdGetDatum(relid), Int16GetDatum(attnum),
                  BoolGetDatum(false));
    if (!row)
        return 0;
    int32 stawidth = DatumGetInt32(row.get(stat::width));
    // 0 means "unknown", the same as having no statistics row, so a caller needs just one test
    // before falling back on an estimate such as get_typavgwidth.
    return stawidth > 0 ? stawidth : 0;
}

// Looks for the slot of the requested kind in a statistics row the caller holds, then copies out
// the parts asked for. Null output pointers skip their part, but values needs nvalues with it, and
// numbers needs nnumbers. What it returns is allocated here and is given back through
// free_attstatsslot.
bool get_attstatsslot(HeapTuple statstuple, Oid, int32, int reqkind, Oid reqop, Oid *actualop, Datum **values,
                      int *nvalues, float4 **numbers, int *nnumbers)
{
    constexpr int cache = STATISTIC_BY_RELATION_COLUMN_INHERIT;
    auto column_of = [&](int attnum, bool *isnull) { return SysCacheGetAttr(cache, statstuple, attnum, isnull); };
    // Lives on after the loop as the number of the slot that matched, or nslots when none did.
    int i = 0;
    bool isnull;
    for (; i < stat::nslots; i++) {
        // The first slot of that kind wins. InvalidOid as reqop accepts any operator, and the
        // caller can then learn which one it was through actualop.
        if (DatumGetInt16(column_of(stat::kind1 + i, &isnull)) == reqkind &&
            (reqop == InvalidOid || DatumGetObjectId(column_of(stat::op1 + i, &isnull)) == reqop))
            break;
    }
    if (i >= stat::nslots)
        return false;

    if (actualop != nullptr)
        *actualop = DatumGetObjectId(column_of(stat::op1 + i, &isnull));

    if (values != nullptr) {
        Datum val = column_of(stat::values1 + i, &isnull);
        if (isnull)
            elog(ERROR, "stavalues is null");
        ArrayType *statarray = DatumGetArrayTypeP(val);
        /* The array's own element type: it may differ from the column's by a binary-compatible one. */
        Oid arrayelemtype = ARR_ELEMTYPE(statarray);
        TypeFacts et{};
        if (!fetch_type(arrayelemtype, &et))
            elog(ERROR, "cache lookup failed for type %u", arrayelemtype);
        deconstruct_array(statarray, arrayelemtype, et.typlen, et.typbyval, et.typalign, values, nullptr, nvalues);
        /* By-reference elements are copied so that the result does not point into the array. */
        if (!et.typbyval)
            for (int j = 0; j < *nvalues; j++)
                (*values)[j] = datumCopy((*values)[j], et.typbyval, et.typlen);
        // Detoasting may have made a copy of the array; only such a copy is freed, since otherwise
        // the array is part of the caller's tuple. This must come after the datumCopy loop,
        // because until then by-reference elements point into the array.
        if ((Pointer) statarray != DatumGetPointer(val))
            pfree(statarray);
    }

    if (numbers != nullptr) {
        Datum val = column_of(stat::numbers1 + i, &isnull);
        if (isnull)
            elog(ERROR, "stanumbers is null");
        ArrayType *statarray = DatumGetArrayTypeP(val);
        // The dimensions are read only for a one-dimensional array; an empty array has none to
        // read and gives 0, which the next check rejects.
        int narrayelem = ARR_NDIM(statarray) == 1 ? ARR_DIMS(statarray)[0] : 0;
        // The memcpy below takes the data as a plain run of float4 values, so nulls, other element
        // types and other shapes have to be ruled out first.
        if (ARR_NDIM(statarray) != 1 || narrayelem <= 0 || ARR_HASNULL(statarray) ||
            ARR_ELEMTYPE(statarray) != FLOAT4OID)
            elog(ERROR, "stanumbers is not a 1-D float4 array");
        *numbers = palloc_array<float4>(size_t(narrayelem));
        memcpy(*numbers, ARR_DATA_PTR(statarray), size_t(narrayelem) * sizeof(float4));
        *nnumbers = narrayelem;
        if ((Pointer) statarray != DatumGetPointer(val))
            pfree(statarray);
    }
    return true;
}

void free_attstatsslot(Oid atttype, Datum *values, int nvalues, float4 *numbers, int)
{
    if (values != nullptr) {
        // Whether the elements are freed one by one depends on atttype, so it must be by-value or
        // by-reference just like the element type get_attstatsslot copied them with. A type that
        // is not found counts as by-reference.
        if (!get_typbyval(atttype))
            for (int i = 0; i < nvalues; i++)
                pfree(DatumGetPointer(values[i]));
        pfree(values);
    }
    if (numbers != nullptr)
        pfree(numbers);
}
