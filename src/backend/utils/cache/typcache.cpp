/*
 * The type cache: per type, the answers generic code keeps asking (default
 * operators, comparison and hash functions, row structure, range support,
 * enum order), found once per backend and kept for its life; and the
 * registry of anonymous record types.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/hash.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/qx_oids.h"
#include "commands/defrem.h"
#include "nodes/bitmapset.h"
#include "storage/lock.h"
#include "utils/catcache.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

#include <algorithm>
#include <map>

namespace {

/* Private property flags of an item. */
constexpr int TCFLAGS_CHECKED_ELEM_PROPERTIES = 0x01;
// The HAVE bits are answers, the CHECKED bits say whether the answers were worked out. A clear
// HAVE bit read before its CHECKED bit is set means "not asked yet", not "no", so readers go
// through array_element_has_flag or record_fields_have_flag.
constexpr int TCFLAGS_HAVE_ELEM_EQUALITY = 0x02;
constexpr int TCFLAGS_HAVE_ELEM_COMPARE = 0x04;
constexpr int TCFLAGS_HAVE_ELEM_HASHING = 0x08;
constexpr int TCFLAGS_CHECKED_FIELD_PROPERTIES = 0x10;
constexpr int TCFLAGS_HAVE_FIELD_EQUALITY = 0x20;
constexpr int TCFLAGS_HAVE_FIELD_COMPARE = 0x40;




/* qx_enum: its sort-order index gives the same rows as any other, in an order we do not rely on. */

/* Enum values whose OIDs lie this far or more above the bitmap's base are never in the bitmap. */
constexpr Oid EnumBitmapSpan = 8192;

/* The equality strategy of hash operator families. */
constexpr int16 HTEqualStrategyNumber = 1;

// Null until the first lookup creates it; TypeCacheRelCallback tests for that. Entries are used
// through plain pointers across nested lookups that may enter further types, so the table must not
// move an entry once it is entered.
DynaHashTable *TypeCacheHash = nullptr;

/* The anonymous record registry. */
constexpr int REC_HASH_KEYS = 16;

// One hash entry holds every registered descriptor whose first 16 column types agree. Records that
// differ later, or in anything else equalTupleDescs looks at, share the list and are told apart
// there.
struct RecordCacheEntry {
    Oid hashkey[REC_HASH_KEYS]; /* column types of the first 16 columns, 0 past the last */
    List *tupdescs;             /* registered descriptors with this key */
};

DynaHashTable *RecordCacheHash = nullptr;
// Indexed by record typmod: slot n holds the descriptor whose tdtypmod is n.
TupleDesc *RecordCacheArray = nullptr;
int32 RecordCacheArrayLen = 0;
// Both the next typmod to hand out and the number of filled slots in RecordCacheArray; the slots
// from here up to RecordCacheArrayLen are uninitialized.
int32 NextRecordTypmod = 0;

void load_typcache_tupdesc(TypeCacheItem *typentry);

// Works out what an array type can do from its element type: the generic array operators need the
// matching support in the element. The nested lookup_type_cache goes through the same tests for
// the element, so an element that is itself a row is judged by its own columns.
void cache_array_element_properties(TypeCacheItem *typentry)
{
    Oid elem_type = get_base_element_type(typentry->type_id);
    if (OidIsValid(elem_type)) {
        TypeCacheItem *elementry =
            lookup_type_cache(elem_type, TYPECACHE_EQ_OPR | TYPECACHE_CMP_PROC | TYPECACHE_HASH_PROC);
        if (OidIsValid(elementry->eq_opr))
            typentry->flags |= TCFLAGS_HAVE_ELEM_EQUALITY;
        if (OidIsValid(elementry->cmp_proc))
            typentry->flags |= TCFLAGS_HAVE_ELEM_COMPARE;
        if (OidIsValid(elementry->hash_proc))
            typentry->flags |= TCFLAGS_HAVE_ELEM_HASHING;
    }
    // Set even when there is no element type, so that the negative answer is remembered too and
    // the element is not looked up again.
    typentry->flags |= TCFLAGS_CHECKED_ELEM_PROPERTIES;
}

bool array_element_has_flag(TypeCacheItem *typentry, int flag)
{
    if (!(typentry->flags & TCFLAGS_CHECKED_ELEM_PROPERTIES))
        cache_array_element_properties(typentry);
    return (typentry->flags & flag) != 0;
}

bool array_element_has_equality(TypeCacheItem *typentry)
{
    return array_element_has_flag(typentry, TCFLAGS_HAVE_ELEM_EQUALITY);
}

bool array_element_has_compare(TypeCacheItem *typentry)
{
    return array_element_has_flag(typentry, TCFLAGS_HAVE_ELEM_COMPARE);
}

bool array_element_has_hashing(TypeCacheItem *typentry)
{
    return array_element_has_flag(typentry, TCFLAGS_HAVE_ELEM_HASHING);
}

// Finds whether a row type can be compared, by asking for the equality and the comparison function
// of each column. One column without them takes the ability from the whole row.
void cache_record_field_properties(TypeCacheItem *typentry)
{
    if (typentry->type_id == RECORDOID) {
        /* An anonymous record's columns are known only at run time. */
        typentry->flags |= TCFLAGS_HAVE_FIELD_EQUALITY | TCFLAGS_HAVE_FIELD_COMPARE;
    } else if (typentry->typtype == 'c') {
        if (typentry->tupDesc == nullptr)
            load_typcache_tupdesc(typentry);
        TupleDesc tupdesc = typentry->tupDesc;
        // Starts from "yes" and takes bits away. With both bits set this is 0x60; a column that
        // has an equality operator but no comparison function leaves 0x20, so the row can be
        // tested for equality but not ordered. A row with no live columns keeps both.
        int newflags = TCFLAGS_HAVE_FIELD_EQUALITY | TCFLAGS_HAVE_FIELD_COMPARE;
        // Once both bits are gone no later column can bring them back, so the loop ends early and
        // spares the lookups.
        for (int i = 0; i < tupdesc->natts && newflags != 0; i++) {
            // A dropped column keeps its slot in the descriptor but takes no part in comparisons,
            // so its type must not count against the row.
            if (tupdesc->attrs[i]->attisdropped)
                continue;
            TypeCacheItem *fieldentry =
                lookup_type_cache(tupdesc->attrs[i]->atttypid, TYPECACHE_EQ_OPR | TYPECACHE_CMP_PROC);
            if (!OidIsValid(fieldentry->eq_opr))
                newflags &= ~TCFLAGS_HAVE_FIELD_EQUALITY;
            if (!OidIsValid(fieldentry->cmp_proc))
                newflags &= ~TCFLAGS_HAVE_FIELD_COMPARE;
        }
        typentry->flags |= newflags;
    }
    // For a type that is neither the anonymous record nor composite this is the only bit set,
    // which reads as "no support". TypeCacheRelCallback clears it again when the row's relation
    // changes.
    typentry->flags |= TCFLAGS_CHECKED_FIELD_PROPERTIES;
}

bool record_fields_have_flag(TypeCacheItem *typentry, int flag)
{
    if (!(typentry->flags & TCFLAGS_CHECKED_FIELD_PROPERTIES))
        cache_record_field_properties(typentry);
    return (typentry->flags & flag) != 0;
}

bool record_fields_have_equality(TypeCacheItem *typentry)
{
    return record_fields_have_flag(typentry, TCFLAGS_HAVE_FIELD_EQUALITY);
}

bool record_fields_have_compare(TypeCacheItem *typentry)
{
    return record_fields_have_flag(typentry, TCFLAGS_HAVE_FIELD_COMPARE);
}

// Takes the descriptor from the relation cache and shares it rather than copying it. Callers come
// here with tupDesc null; a descriptor already there would be overwritten and its reference lost.
void load_typcache_tupdesc(TypeCacheItem *typentry)
{
    if (!OidIsValid(typentry->typrelid))
        elog(ERROR, "invalid typrelid for composite type %u", typentry->type_id);
    Relation rel = relation_open(typentry->typrelid, AccessShareLock);
    /* The cache's own reference keeps the descriptor across relation-cache rebuilds. */
    typentry->tupDesc = RelationGetDescr(rel);
    Assert(typentry->tupDesc->tdrefcount > 0);
    // Taken before relation_close, while the open relation still holds the descriptor.
    // TypeCacheRelCallback gives this reference back.
    typentry->tupDesc->tdrefcount++;
    relation_close(rel, AccessShareLock);
}

// Fills the range part of an entry from the type's qx_range row: collation, the subtype's
// comparison function, and the optional canonical and subdiff functions.
void load_rangetype_info(TypeCacheItem *typentry)
{
    HeapTuple tup = SearchSysCache1(RANGE_BY_TYPE, ObjectIdGetDatum(typentry->type_id));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for range type %u", typentry->type_id);
    // A null column reads as InvalidOid, so the optional functions can be tested with OidIsValid
    // below.
    auto column = [tup](int attnum) {
        bool isnull;
        Datum d = SysCacheGetAttr(RANGE_BY_TYPE, tup, attnum, &isnull);
        return isnull ? InvalidOid : DatumGetObjectId(d);
    };
    Oid subtypeOid = column(Anum_qx_range_rngsubtype);
    Oid collation = column(Anum_qx_range_rngcollation);
    Oid opclassOid = column(Anum_qx_range_rngsubopc);
    Oid canonicalOid = column(Anum_qx_range_rngcanonical);
    Oid subdiffOid = column(Anum_qx_range_rngsubdiff);
    // The tuple belongs to the syscache, so all five columns are copied out before it is released.
    ReleaseSysCache(tup);

    Oid opfamilyOid = get_opclass_family(opclassOid);
    Oid opcintype = get_opclass_input_type(opclassOid);
    Oid cmpFnOid = get_opfamily_proc(opfamilyOid, opcintype, opcintype, BTORDER_PROC);
    // Without a comparison function the bounds of a range cannot be ordered, so this is an error,
    // while a missing canonical or subdiff function merely leaves its finfo zeroed as
    // lookup_or_create made it.
    if (!OidIsValid(cmpFnOid))
        elog(ERROR, "missing support function %d(%u,%u) in opfamily %u", BTORDER_PROC, opcintype, opcintype,
             opfamilyOid);

    typentry->rng_collation = collation;
    // The function data must live as long as the entry, so it goes into CacheMemoryContext and not
    // into the caller's context, which may be gone by the next use.
    fmgr_info_cxt(cmpFnOid, &typentry->rng_cmp_proc_finfo, CacheMemoryContext);
    if (OidIsValid(canonicalOid))
        fmgr_info_cxt(canonicalOid, &typentry->rng_canonical_finfo, CacheMemoryContext);
    if (OidIsValid(subdiffOid))
        fmgr_info_cxt(subdiffOid, &typentry->rng_subdiff_finfo, CacheMemoryContext);
    /* Set last: a null element entry means the range data is not loaded. */
    typentry->rngelemtype = lookup_type_cache(subtypeOid, 0);
}

/* The entry part of lookup_type_cache, whose error it raises. */
TypeCacheItem *lookup_or_create(Oid type_id)
{
    // First use in this backend. The callback is registered in the same branch as the table is
    // made, so it is registered once.
    if (TypeCacheHash == nullptr) {
        CreateCacheMemoryContext();
        DynaHashControl ctl{};
        ctl.key_size = sizeof(Oid);
        ctl.entry_size = sizeof(TypeCacheItem);
        ctl.hash = oid_hash;
        ctl.context = CacheMemoryContext;
        TypeCacheHash = hash_create("Type information cache", 64, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
        CacheRegisterRelcacheCallback(TypeCacheRelCallback, Datum(0));
    }
    auto *typentry = static_cast<TypeCacheItem *>(hash_search(TypeCacheHash, &type_id, HT_LOOKUP, nullptr));
    if (typentry != nullptr)
        return typentry;

    /* Everything that can fail comes before the entry is entered. */
    int16 typlen;
    bool typbyval;
    char typalign;
    get_typlenbyvalalign(type_id, &typlen, &typbyval, &typalign);
    // A shell type has a catalog row but no definition yet. It is refused before anything is
    // entered, so a later lookup, after the type has been defined, starts afresh.
    if (!get_typisdefined(type_id))
        ereport_as("lookup_type_cache", ERROR,
                   (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" is only a shell", format_type_be(type_id))));
    char typstorage = get_typstorage(type_id);
    char typtype = get_typtype(type_id);
    Oid typrelid = get_typ_typrelid(type_id);

    bool found;
    // An entry is visible to every later lookup from this moment on. Were a catalog read that can
    // fail to come after it, an error would leave a half-filled entry that the next lookup returns
    // as good.
    typentry = static_cast<TypeCacheItem *>(hash_search(TypeCacheHash, &type_id, HT_INSERT, &found));
    Assert(!found);
    // The key sits at the front of the entry and was filled in by the hash table, so clearing
    // starts behind it. The zeros are the "not looked up yet" state that the rest of the code
    // tests for: invalid OIDs, null pointers, no flags.
    memset(reinterpret_cast<char *>(typentry) + sizeof(Oid), 0, sizeof(TypeCacheItem) - sizeof(Oid));
    typentry->typlen = typlen;
    typentry->typbyval = typbyval;
    typentry->typalign = typalign;
    typentry->typstorage = typstorage;
    typentry->typtype = typtype;
    typentry->typrelid = typrelid;
    return typentry;
}

/* The default operator class of the access method for the type: its family and input type. */
void default_opclass(Oid type_id, Oid am, Oid *opf, Oid *opintype)
{
    // With no default class the outputs stay untouched, so the entry's family remains InvalidOid
    // and the search is made again at the next request.
    Oid opclass = GetDefaultOpClass(type_id, am);
    if (!OidIsValid(opclass))
        return;
    *opf = get_opclass_family(opclass);
    *opintype = get_opclass_input_type(opclass);
}

// Runs before find_operators_and_functions, which reads the families set here. A B-tree family is
// preferred; a hash family is looked up when hashing is asked for, or to supply equality when
// there is no B-tree class.
void find_operator_families(TypeCacheItem *typentry, int flags)
{
    constexpr int wants_btree = TYPECACHE_EQ_OPR | TYPECACHE_LT_OPR | TYPECACHE_GT_OPR | TYPECACHE_CMP_PROC |
                                TYPECACHE_EQ_OPR_FINFO | TYPECACHE_CMP_PROC_FINFO | TYPECACHE_BTREE_OPFAMILY;
    // The FINFO flags count as well: whoever asks for the call data of a function needs the family
    // that the function comes from.
    if ((flags & wants_btree) && !OidIsValid(typentry->btree_opf)) {
        default_opclass(typentry->type_id, BTREE_AM_OID, &typentry->btree_opf, &typentry->btree_opintype);
        if (OidIsValid(typentry->btree_opf)) {
            /* An equality taken earlier from a hash family is derived again from the B-tree family. */
            typentry->eq_opr = InvalidOid;
            // The finfo must go with the operator: find_operators_and_functions fills one only
            // while its function_oid is invalid, and would otherwise keep the function of the
            // earlier operator.
            typentry->eq_opr_finfo.function_oid = InvalidOid;
            typentry->hash_proc = InvalidOid;
            typentry->hash_proc_finfo.function_oid = InvalidOid;
        } else if (!OidIsValid(typentry->hash_opf)) {
            /* Without B-tree ordering, equality may still come from a hash family. */
            default_opclass(typentry->type_id, HASH_AM_OID, &typentry->hash_opf, &typentry->hash_opintype);
        }
    }
    constexpr int wants_hash = TYPECACHE_HASH_PROC | TYPECACHE_HASH_PROC_FINFO | TYPECACHE_HASH_OPFAMILY;
    if ((flags & wants_hash) && !OidIsValid(typentry->hash_opf))
        default_opclass(typentry->type_id, HASH_AM_OID, &typentry->hash_opf, &typentry->hash_opintype);
}

// The operator of the given strategy that takes the class's input type on both sides, or
// InvalidOid without a B-tree family. The input type can differ from the entry's own type, hence
// btree_opintype and not type_id.
Oid btree_member(const TypeCacheItem *typentry, int16 strategy)
{
    if (!OidIsValid(typentry->btree_opf))
        return InvalidOid;
    return get_opfamily_member(typentry->btree_opf, typentry->btree_opintype, typentry->btree_opintype, strategy);
}

Oid hash_equality(const TypeCacheItem *typentry)
{
    if (!OidIsValid(typentry->hash_opf))
        return InvalidOid;
    return get_opfamily_member(typentry->hash_opf, typentry->hash_opintype, typentry->hash_opintype,
                               HTEqualStrategyNumber);
}

// Fills in the operators and functions asked for that are still missing. The order matters:
// equality comes before the hash function, which is checked against it, and the call data comes
// last, since it is built from the OIDs found above. An answer of "none" is stored as InvalidOid,
// the same as "not looked up", so it is worked out again at each request.
void find_operators_and_functions(TypeCacheItem *typentry, int flags)
{
    if ((flags & (TYPECACHE_EQ_OPR | TYPECACHE_EQ_OPR_FINFO)) && !OidIsValid(typentry->eq_opr)) {
        Oid eq_opr = btree_member(typentry, BTEqualStrategyNumber);
        if (!OidIsValid(eq_opr))
            eq_opr = hash_equality(typentry);
        // The array and record operators are generic: the family offers them for any array or row,
        // yet they work only if the elements or columns have an equality of their own. Such an
        // operator is dropped here, so that a caller learns now and not halfway through a
        // comparison.
        if (eq_opr == ARRAY_EQ_OP && !array_element_has_equality(typentry))
            eq_opr = InvalidOid;
        else if (eq_opr == RECORD_EQ_OP && !record_fields_have_equality(typentry))
            eq_opr = InvalidOid;
        typentry->eq_opr = eq_opr;
        /* The hash function must agree with the equality operator: found again. */
        typentry->hash_proc = InvalidOid;
        typentry->hash_proc_finfo.function_oid = InvalidOid;
    }
    // Ordering has no fallback to the hash family, which knows equality alone. Less-than and
    // greater-than of arrays and rows hang on the comparison function of the elements or columns,
    // not on their own less-than operators.
    if ((flags & TYPECACHE_LT_OPR) && !OidIsValid(typentry->lt_opr)) {
        Oid lt_opr = btree_member(typentry, BTLessStrategyNumber);
        if (lt_opr == ARRAY_LT_OP && !array_element_has_compare(typentry))
            lt_opr = InvalidOid;
        else if (lt_opr == RECORD_LT_OP && !record_fields_have_compare(typentry))
            lt_opr = InvalidOid;
        typentry->lt_opr = lt_opr;
    }
    if ((flags & TYPECACHE_GT_OPR) && !OidIsValid(typentry->gt_opr)) {
        Oid gt_opr = btree_member(typentry, BTGreaterStrategyNumber);
        if (gt_opr == ARRAY_GT_OP && !array_element_has_compare(typentry))
            gt_opr = InvalidOid;
        else if (gt_opr == RECORD_GT_OP && !record_fields_have_compare(typentry))
            gt_opr = InvalidOid;
        typentry->gt_opr = gt_opr;
    }
    // Follows the same rule as the ordering operators, with the generic array and record
    // comparison functions in place of the operators.
    if ((flags & (TYPECACHE_CMP_PROC | TYPECACHE_CMP_PROC_FINFO)) && !OidIsValid(typentry->cmp_proc)) {
        Oid cmp_proc = InvalidOid;
        if (OidIsValid(typentry->btree_opf))
            cmp_proc = get_opfamily_proc(typentry->btree_opf, typentry->btree_opintype, typentry->btree_opintype,
                                         BTORDER_PROC);
        if (cmp_proc == F_BTARRAYCMP && !array_element_has_compare(typentry))
            cmp_proc = InvalidOid;
        else if (cmp_proc == F_BTRECORDCMP && !record_fields_have_compare(typentry))
            cmp_proc = InvalidOid;
        typentry->cmp_proc = cmp_proc;
    }
    // With eq_opr still unknown the hash function is accepted for now; when equality is found
    // later, the block above clears it and it is checked then. Example: a type whose B-tree
    // equality is operator A and whose hash family's equality is operator B gets no hash function,
    // because values equal under A could hash differently.
    if ((flags & (TYPECACHE_HASH_PROC | TYPECACHE_HASH_PROC_FINFO)) && !OidIsValid(typentry->hash_proc)) {
        Oid hash_proc = InvalidOid;
        /* Only a hash function whose family's equality is the type's equality operator will do. */
        if (OidIsValid(typentry->hash_opf) &&
            (!OidIsValid(typentry->eq_opr) || typentry->eq_opr == hash_equality(typentry)))
            hash_proc = get_opfamily_proc(typentry->hash_opf, typentry->hash_opintype, typentry->hash_opintype,
                                          HASHPROC);
        // Hashing an array hashes its elements, so the element type needs a hash function as well.
        if (hash_proc == F_HASH_ARRAY && !array_element_has_hashing(typentry))
            hash_proc = InvalidOid;
        typentry->hash_proc = hash_proc;
    }

    // A valid function_oid marks the call data as built, so it is built once per operator. The
    // FINFO flags also trigger the OID lookups above, so the OID tested here is up to date; if
    // none was found, the finfo stays empty.
    if ((flags & TYPECACHE_EQ_OPR_FINFO) && typentry->eq_opr_finfo.function_oid == InvalidOid &&
        OidIsValid(typentry->eq_opr)) {
        Oid eq_opr_func = get_opcode(typentry->eq_opr);
        if (OidIsValid(eq_opr_func))
            fmgr_info_cxt(eq_opr_func, &typentry->eq_opr_finfo, CacheMemoryContext);
    }
    if ((flags & TYPECACHE_CMP_PROC_FINFO) && typentry->cmp_proc_finfo.function_oid == InvalidOid &&
        OidIsValid(typentry->cmp_proc))
        fmgr_info_cxt(typentry->cmp_proc, &typentry->cmp_proc_finfo, CacheMemoryContext);
    if ((flags & TYPECACHE_HASH_PROC_FINFO) && typentry->hash_proc_finfo.function_oid == InvalidOid &&
        OidIsValid(typentry->hash_proc))
        fmgr_info_cxt(typentry->hash_proc, &typentry->hash_proc_finfo, CacheMemoryContext);
}

/* Enum values sorted by OID, unsigned. */
bool enum_oid_cmp(const EnumItem &a, const EnumItem &b)
{
    return a.enum_oid < b.enum_oid;
}

// Reads all values of the enum, sorts them by OID, finds the bitmap of values that can be compared
// by OID alone, and puts the result in place of the old data. It serves both the first load and
// the reload in compare_values_of_enum.
void load_enum_cache_data(TypeCacheItem *tcache)
{
    if (tcache->typtype != 'e')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("%s is not an enum", format_type_be(tcache->type_id))));

    /*
     * Everything is built in the caller's context first, so that an error
     * leaves the previous data in place. The latest snapshot gives a set of
     * values that is consistent even while another transaction renumbers
     * sort positions.
     */
    int maxitems = 64;
    int numitems = 0;
    EnumItem *items = palloc_array<EnumItem>(size_t(maxitems));
    {
        Relation enum_rel = heap_open(EnumRelationId, AccessShareLock);
        Relation enum_idx = index_open(EnumTypIdSortOrderIndexId, AccessShareLock);
        ScanKeyData skey;
        ScanKeyInit(&skey, Anum_qx_enum_enumtypid, BTEqualStrategyNumber, F_OIDEQ,
                    ObjectIdGetDatum(tcache->type_id));
        SysScanDesc scan = systable_beginscan_ordered(enum_rel, enum_idx, GetLatestSnapshot(), 1, &skey);
        while (HeapTuple tup = systable_getnext_ordered(scan, ScanDirectionKind::Forward)) {
            // The array doubles when full: 64, 128, 256 and so on. The pointer may change, so it
            // is taken anew from repalloc.
            if (numitems >= maxitems) {
                maxitems *= 2;
                items = static_cast<EnumItem *>(repalloc(items, sizeof(EnumItem) * size_t(maxitems)));
            }
            bool isnull;
            items[numitems].enum_oid = HeapTupleGetOid(tup);
            items[numitems].sort_order =
                DatumGetFloat4(heap_getattr(tup, Anum_qx_enum_enumsortorder, RelationGetDescr(enum_rel), &isnull));
            numitems++;
        }
        systable_endscan_ordered(scan);
        index_close(enum_idx, AccessShareLock);
        heap_close(enum_rel, AccessShareLock);
    }
    // Sorted by OID, not by sort position: find_enumitem searches this order by halves, and the
    // bitmap search below relies on OIDs rising.
    std::sort(items, items + numitems, enum_oid_cmp);

    /*
     * The largest set, from some start, of values whose OID order is their
     * sort order; comparisons inside it need no search.
     */
    Oid bitmap_base = InvalidOid;
    Bitmapset *bitmap = nullptr;
    int bm_size = 1; /* a bitmap counts only with at least two members */
    // Tries each value as the base and walks up the OIDs, adding a value when its sort position is
    // above that of the last one added. Example: OIDs 100, 102, 103, 104 with positions 1, 2, 1.5,
    // 3. From 100 the offsets 0, 2 and 4 are taken and 3 is left out, since 1.5 is below 2: a set
    // of three.
    for (int start_pos = 0; start_pos < numitems - 1; start_pos++) {
        Oid start_oid = items[start_pos].enum_oid;
        float4 prev_order = items[start_pos].sort_order;
        Bitmapset *this_bitmap = bms_make_singleton(0);
        int this_bm_size = 1;
        for (int j = start_pos + 1; j < numitems; j++) {
            // Never negative, as the items are sorted by OID and j is past start_pos. For the same
            // reason the first offset outside the span ends the walk: all later ones are larger
            // still.
            Oid offset = items[j].enum_oid - start_oid;
            if (offset >= EnumBitmapSpan)
                break;
            if (items[j].sort_order > prev_order) {
                prev_order = items[j].sort_order;
                this_bitmap = bms_add_member(this_bitmap, int(offset));
                this_bm_size++;
            }
        }
        // Strictly larger, so of equal sets the one with the lowest base stays. The losing set is
        // freed in either branch.
        if (this_bm_size > bm_size) {
            bms_free(bitmap);
            bitmap_base = start_oid;
            bitmap = this_bitmap;
            bm_size = this_bm_size;
        } else {
            bms_free(this_bitmap);
        }
        /* The pairs after this start cannot make a larger set. */
        if (bm_size >= numitems - start_pos - 1)
            break;
    }

    // The finished data is copied into CacheMemoryContext in one block, header and values
    // together, sized to the values really found.
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    auto *enumdata = static_cast<EnumOrderData *>(
        palloc(offsetof(EnumOrderData, enum_values) + sizeof(EnumItem) * size_t(std::max(numitems, 1))));
    enumdata->bitmap_base = bitmap_base;
    // With no two values in order the bitmap is null and the base InvalidOid; enum_known_sorted
    // then answers no for every value and comparisons go by search.
    enumdata->sorted_values = bms_copy(bitmap);
    enumdata->num_values = numitems;
    memcpy(enumdata->enum_values, items, sizeof(EnumItem) * size_t(numitems));
    MemoryContextSwitchTo(oldcxt);

    pfree(items);
    bms_free(bitmap);

    // The old data is freed only now that its replacement is complete. Pointers into it, such as
    // those from find_enumitem, are dead after this.
    if (tcache->enumData != nullptr) {
        bms_free(tcache->enumData->sorted_values);
        pfree(tcache->enumData);
    }
    tcache->enumData = enumdata;
}

// Binary search by OID; null when the enum data has no such value. The zero sort position in the
// key is a filler that enum_oid_cmp does not look at.
EnumItem *find_enumitem(EnumOrderData *enumdata, Oid arg)
{
    EnumItem *end = enumdata->enum_values + enumdata->num_values;
    EnumItem key{arg, 0};
    EnumItem *it = std::lower_bound(enumdata->enum_values, end, key, enum_oid_cmp);
    return it != end && it->enum_oid == arg ? it : nullptr;
}

// True if the value is in the bitmap. For two such values the order of their OIDs is their sort
// order.
bool enum_known_sorted(EnumOrderData *enumdata, Oid arg)
{
    // The subtraction below is unsigned and would wrap for a smaller OID, so those are turned away
    // first.
    if (arg < enumdata->bitmap_base)
        return false;
    Oid offset = arg - enumdata->bitmap_base;
    // The span is tested before the cast, so the number given to bms_is_member fits an int.
    return offset < EnumBitmapSpan && bms_is_member(int(offset), enumdata->sorted_values);
}

// The descriptor for a named row type or a registered record, without a reference added: each
// public wrapper takes a reference or makes a copy. For a named type typmod is not looked at. With
// noError, a type that is not composite or an unknown record gives null.
TupleDesc lookup_rowtype_tupdesc_internal(Oid type_id, int32 typmod, bool noError)
{
    if (type_id != RECORDOID) {
        TupleDesc tupDesc = lookup_type_cache(type_id, TYPECACHE_TUPDESC)->tupDesc;
        if (tupDesc == nullptr && !noError)
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("type %s is not composite", format_type_be(type_id))));
        return tupDesc;
    }
    // Typmods are handed out from 0 without gaps, so this range test is enough to know that the
    // slot is filled. A typmod of -1, an unregistered record, fails it.
    if (typmod >= 0 && typmod < NextRecordTypmod)
        return RecordCacheArray[typmod];
    if (!noError)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("record type has not been registered")));
    return nullptr;
}

} // namespace

// Returns the type's entry with at least the requested parts looked up; what an earlier call found
// is kept. A part the type does not have stays invalid or null, so callers must test for it. The
// entry belongs to the cache and is not to be freed.
TypeCacheItem *lookup_type_cache(Oid type_id, int flags)
{
    TypeCacheItem *typentry = lookup_or_create(type_id);
    find_operator_families(typentry, flags);
    find_operators_and_functions(typentry, flags);
    // Asking for a descriptor of a type that is not composite is no error here: tupDesc stays
    // null, and lookup_rowtype_tupdesc_internal decides whether to complain.
    if ((flags & TYPECACHE_TUPDESC) && typentry->tupDesc == nullptr && typentry->typtype == 'c')
        load_typcache_tupdesc(typentry);
    if ((flags & TYPECACHE_RANGE_INFO) && typentry->rngelemtype == nullptr && typentry->typtype == 'r')
        load_rangetype_info(typentry);
    return typentry;
}

// The caller gets a counted reference and must release it. It keeps the descriptor alive even if
// TypeCacheRelCallback drops the cache's own reference meanwhile.
TupleDesc lookup_rowtype_tupdesc(Oid type_id, int32 typmod)
{
    TupleDesc tupDesc = lookup_rowtype_tupdesc_internal(type_id, typmod, false);
    IncrTupleDescRefCount(tupDesc);
    return tupDesc;
}

TupleDesc lookup_rowtype_tupdesc_noerror(Oid type_id, int32 typmod, bool noError)
{
    TupleDesc tupDesc = lookup_rowtype_tupdesc_internal(type_id, typmod, noError);
    /* The in-memory type rows' descriptors are not reference-counted. */
    if (tupDesc != nullptr && tupDesc->tdrefcount >= 0)
        IncrTupleDescRefCount(tupDesc);
    return tupDesc;
}

// The copy is the caller's own, made in the current memory context, and may be changed without
// touching the shared descriptor.
TupleDesc lookup_rowtype_tupdesc_copy(Oid type_id, int32 typmod)
{
    return CreateTupleDescCopyConstr(lookup_rowtype_tupdesc_internal(type_id, typmod, false));
}

// Gives an anonymous record's descriptor a typmod by which lookup_rowtype_tupdesc can find it
// again. Equal descriptors get the same number. The caller's descriptor is changed in its tdtypmod
// only; the registry keeps a copy.
void assign_record_type_typmod(TupleDesc tupDesc)
{
    Assert(tupDesc->tdtypeid == RECORDOID);
    if (RecordCacheHash == nullptr) {
        CreateCacheMemoryContext();
        DynaHashControl ctl{};
        ctl.key_size = sizeof(Oid) * REC_HASH_KEYS;
        ctl.entry_size = sizeof(RecordCacheEntry);
        ctl.hash = tag_hash;
        ctl.context = CacheMemoryContext;
        RecordCacheHash = hash_create("Record information cache", 64, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
    }

    // Zeroed in full, since the hash covers all 16 slots: columns of types 23 and 25 give the key
    // 23, 25, 0, 0 and so on, whatever was on the stack.
    Oid hashkey[REC_HASH_KEYS] = {};
    for (int i = 0; i < tupDesc->natts && i < REC_HASH_KEYS; i++)
        hashkey[i] = tupDesc->attrs[i]->atttypid;
    bool found;
    auto *recentry = static_cast<RecordCacheEntry *>(hash_search(RecordCacheHash, hashkey, HT_INSERT, &found));
    // A new entry holds garbage behind its key. The list is made empty at once, so that the entry
    // is valid even if an error below keeps the descriptor from being added.
    if (!found)
        recentry->tupdescs = NIL;
    ListItem *cell;
    foreach(cell, recentry->tupdescs)
    {
        auto entDesc = static_cast<TupleDesc>(lfirst(cell));
        if (equalTupleDescs(tupDesc, entDesc)) {
            tupDesc->tdtypmod = entDesc->tdtypmod;
            return;
        }
    }

    // The array, the copy and the list cells must last as long as the backend, so all are
    // allocated in CacheMemoryContext.
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    if (RecordCacheArray == nullptr) {
        RecordCacheArrayLen = 64;
        RecordCacheArray = palloc_array<TupleDesc>(size_t(RecordCacheArrayLen));
    } else if (NextRecordTypmod >= RecordCacheArrayLen) {
        int32 newlen = RecordCacheArrayLen * 2;
        RecordCacheArray = static_cast<TupleDesc *>(repalloc(RecordCacheArray, sizeof(TupleDesc) * size_t(newlen)));
        RecordCacheArrayLen = newlen;
    }
    TupleDesc entDesc = CreateTupleDescCopy(tupDesc);
    recentry->tupdescs = lcons(entDesc, recentry->tupdescs);
    /* The registry's own reference: registered descriptors are never freed. */
    entDesc->tdrefcount = 1;
    // The number is taken after the allocations that can fail, so that no typmod below
    // NextRecordTypmod is left with an unfilled slot.
    int32 newtypmod = NextRecordTypmod++;
    entDesc->tdtypmod = newtypmod;
    RecordCacheArray[newtypmod] = entDesc;
    MemoryContextSwitchTo(oldcxt);

    tupDesc->tdtypmod = newtypmod;
}

// Called when a relation's definition changes: drops what the cache derived from the columns of
// the matching row type. Nothing is looked up here; the next lookup_type_cache finds the parts
// again on request. An invalid relid stands for all relations, so every composite entry is
// cleared.
void TypeCacheRelCallback(Datum arg, Oid relid)
{
    (void) arg;
    if (TypeCacheHash == nullptr)
        return;
    DynaHashScan status;
    hash_seq_init(&status, TypeCacheHash);
    while (auto *typentry = static_cast<TypeCacheItem *>(hash_seq_search(&status))) {
        if (typentry->typtype != 'c' || (OidIsValid(relid) && typentry->typrelid != relid))
            continue;
        if (typentry->tupDesc != nullptr) {
            Assert(typentry->tupDesc->tdrefcount > 0);
            // Frees the descriptor only if the cache held the last reference; otherwise callers of
            // lookup_rowtype_tupdesc still use it and the last release frees it.
            if (--typentry->tupDesc->tdrefcount == 0)
                FreeTupleDesc(typentry->tupDesc);
            typentry->tupDesc = nullptr;
        }
        /* The row's columns may have changed, and with them what the row supports. */
        typentry->eq_opr = InvalidOid;
        typentry->lt_opr = InvalidOid;
        typentry->gt_opr = InvalidOid;
        typentry->cmp_proc = InvalidOid;
        typentry->hash_proc = InvalidOid;
        // Cleared along with the OIDs, or callers would go on with call data for an operator the
        // row may no longer support. The operator families stay as they are.
        typentry->eq_opr_finfo.function_oid = InvalidOid;
        typentry->cmp_proc_finfo.function_oid = InvalidOid;
        typentry->hash_proc_finfo.function_oid = InvalidOid;
        // Clears the CHECKED bit too, so that the columns are examined again and not just taken to
        // lack support.
        typentry->flags = 0;
    }
}

// Orders two values of an enum by sort position: negative, zero or positive. Equal OIDs need no
// data at all, two values in the bitmap are decided by their OIDs, and the rest take two binary
// searches.
int compare_values_of_enum(TypeCacheItem *tcache, Oid arg1, Oid arg2)
{
    if (arg1 == arg2)
        return 0;
    if (tcache->enumData == nullptr)
        load_enum_cache_data(tcache);
    EnumOrderData *enumdata = tcache->enumData;
    // The OIDs differ here, so there is no equal case. With base 100 and offsets 0, 2 and 4, the
    // values 102 and 104 are settled at once, while 103 against 104 goes on to the search.
    if (enum_known_sorted(enumdata, arg1) && enum_known_sorted(enumdata, arg2))
        return arg1 < arg2 ? -1 : 1;

    EnumItem *item1 = find_enumitem(enumdata, arg1);
    EnumItem *item2 = find_enumitem(enumdata, arg2);
    if (item1 == nullptr || item2 == nullptr) {
        /* A value added since the data was loaded: read the values again. */
        load_enum_cache_data(tcache);
        // The reload has freed the old data, so enumdata and both items are fetched again,
        // including the one that had been found. A value still missing after a fresh read is an
        // error, not a reason to read once more.
        enumdata = tcache->enumData;
        item1 = find_enumitem(enumdata, arg1);
        if (item1 == nullptr)
            elog(ERROR, "enum value %u not found in cache for enum %s", arg1, format_type_be(tcache->type_id));
        item2 = find_enumitem(enumdata, arg2);
        if (item2 == nullptr)
            elog(ERROR, "enum value %u not found in cache for enum %s", arg2, format_type_be(tcache->type_id));
    }
    // Positions are floating-point, so a value can lie between two others, as 1.5 between 1 and 2;
    // they are compared directly, since a difference turned into an int would lose the fraction.
    if (item1->sort_order < item2->sort_order)
        return -1;
    if (item1->sort_order > item2->sort_order)
        return 1;
    return 0;
}
