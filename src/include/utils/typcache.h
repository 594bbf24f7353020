/*
 * The type cache: per type, its storage data and the resolved support
 * functions of its default operator classes. Items live for the process.
 */
#pragma once

#include "corvex.h"

#include "fmgr.h"

#define TYPECACHE_EQ_OPR_FINFO 0x0020
#define TYPECACHE_CMP_PROC_FINFO 0x0040
#define TYPECACHE_HASH_PROC_FINFO 0x0080

struct TypeCacheItem {
    Oid type_id;
    int16 typlen;
    bool typbyval;
    char typalign;
    char typstorage;
    /* function_oid 0 when the type has none */
    ResolvedFunction eq_opr_finfo;
    ResolvedFunction cmp_proc_finfo;
    ResolvedFunction hash_proc_finfo;
};

/* The type's item with the requested functions resolved; owned by the cache. */
TypeCacheItem *lookup_type_cache(Oid type_id, int flags);
/* Of two labels of the enum type: negative, 0 or positive as arg1 sorts before, with or after arg2. */
int compare_values_of_enum(TypeCacheItem *tcache, Oid arg1, Oid arg2);
