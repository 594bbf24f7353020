/*
 * The type cache: per type and backend, its storage data, the operators and
 * support functions of its default B-tree and hash operator classes (with
 * ready-to-call descriptors), its row structure, range data and enum order.
 * It also keeps the registry of anonymous record types. Items live for the
 * process; callers may keep the pointers.
 */
#pragma once

#include "corvex.h"

#include "access/tupdesc.h"
#include "nodes/bitmapset.h"
#include "fmgr.h"

/* Requests OR-ed into lookup_type_cache's flags. */
enum TypeCacheRequest : int {
    TYPECACHE_EQ_OPR = 0x0001,
    TYPECACHE_LT_OPR = 0x0002,
    TYPECACHE_GT_OPR = 0x0004,
    TYPECACHE_CMP_PROC = 0x0008,
    TYPECACHE_HASH_PROC = 0x0010,
    TYPECACHE_EQ_OPR_FINFO = 0x0020,
    TYPECACHE_CMP_PROC_FINFO = 0x0040,
    TYPECACHE_HASH_PROC_FINFO = 0x0080,
    TYPECACHE_TUPDESC = 0x0100,
    TYPECACHE_BTREE_OPFAMILY = 0x0200,
    TYPECACHE_HASH_OPFAMILY = 0x0400,
    TYPECACHE_RANGE_INFO = 0x0800,
};

/* The order of an enum type's values (see compare_values_of_enum). */
struct EnumItem {
    Oid enum_oid;
    float4 sort_order;
};

struct EnumOrderData {
    Oid bitmap_base;      /* OID that offset 0 of sorted_values stands for */
    Bitmapset *sorted_values; /* offsets of values whose OID order is their sort order */
    int num_values;
    EnumItem enum_values[1]; /* num_values of them, sorted by OID */
};

struct TypeCacheItem {
    Oid type_id; /* the hash key */

    /* From the qx_type row at creation. */
    int16 typlen;
    bool typbyval;
    char typalign;
    char typstorage;
    char typtype;
    Oid typrelid;

    /* Default operator families and their classes' input types; 0 when none (or not yet asked). */
    Oid btree_opf;
    Oid btree_opintype;
    Oid hash_opf;
    Oid hash_opintype;

    /* 0 when the type has none or it was not asked for yet. */
    Oid eq_opr;
    Oid lt_opr;
    Oid gt_opr;
    Oid cmp_proc;
    Oid hash_proc;

    /* Descriptors for eq_opr's function, cmp_proc and hash_proc; function_oid 0 while empty. */
    ResolvedFunction eq_opr_finfo;
    ResolvedFunction cmp_proc_finfo;
    ResolvedFunction hash_proc_finfo;

    /* A composite type's row structure, one reference held by the cache; or null. */
    TupleDesc tupDesc;

    /* Range types: the element type's item (null until loaded) and its support. */
    TypeCacheItem *rngelemtype;
    Oid rng_collation;
    ResolvedFunction rng_cmp_proc_finfo;
    ResolvedFunction rng_canonical_finfo;
    ResolvedFunction rng_subdiff_finfo;

    int flags; /* private property flags of the cache */

    EnumOrderData *enumData; /* null until an enum comparison needs it */
};

/*
 * The type's item, filled with what flags request that is still missing; a
 * requested item the type lacks stays 0. ERROR for a missing or shell type.
 */
TypeCacheItem *lookup_type_cache(Oid type_id, int flags);

/*
 * The row structure of a composite type, or of the anonymous record type
 * registered under typmod when type_id is RECORDOID; its reference count is
 * raised through CurrentResourceOwner and the caller releases it with
 * DecrTupleDescRefCount. ERROR 42809 when not registered or not composite.
 */
TupleDesc lookup_rowtype_tupdesc(Oid type_id, int32 typmod);
/* The same; with noError a missing descriptor gives null (and no reference is taken). */
TupleDesc lookup_rowtype_tupdesc_noerror(Oid type_id, int32 typmod, bool noError);
/* A palloc'd copy with defaults and constraints; no reference is taken. */
TupleDesc lookup_rowtype_tupdesc_copy(Oid type_id, int32 typmod);

/*
 * Registers tupDesc's row structure as an anonymous record type and writes
 * its number into tupDesc->tdtypmod; an equal structure gets the number it
 * was given before. Numbers are process-local.
 */
void assign_record_type_typmod(TupleDesc tupDesc);

/* Of two values of the enum of tcache: -1, 0 or 1 by the enum's declared order. */
int compare_values_of_enum(TypeCacheItem *tcache, Oid arg1, Oid arg2);

/* Relation-cache invalidation: forgets row structures of relid (0: of every relation). */
void TypeCacheRelCallback(Datum arg, Oid relid);
