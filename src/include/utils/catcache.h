/*
 * The catalog caches: one hash table per cache id of reference-counted
 * copies of catalog rows (and of negative entries for keys without a row),
 * and lists of rows found by partial keys. Callers go through syscache.h;
 * the invalidation messages (inval.h) call back in here.
 */
#pragma once

#include "c.h"

#include "access/htup.h"
#include "access/skey.h"
#include "lib/dllist.h"

struct tupleDesc;
using TupleDesc = tupleDesc *;
struct RelationData;
using Relation = RelationData *;

#define CATCACHE_MAXKEYS 4

/* A key's hash function: the 32-bit hash of the key value. */
using CCHashFN = uint32 (*)(Datum datum);

/*
 * The key columns of a cached row or list, read once when it enters the
 * cache, so that a hit compares them without fetching columns. Integer keys
 * (bool, char, int2, int4 and the OID types) are held widened to the 32-bit
 * value that their hash functions hash; other keys point into the row.
 */
struct CatCacheKeys {
    Datum values[CATCACHE_MAXKEYS];
    bool nulls[CATCACHE_MAXKEYS];
};

struct CatCList;

struct CatCTup;

struct CatCache {
    int id;                      /* the cache id, the row of cacheinfo */
    /* The fields a hit reads, together at the front. */
    int cc_nkeys;                /* 1..4 */
    int cc_nbuckets;             /* a power of two */
    uint8 cc_intbits[CATCACHE_MAXKEYS];        /* an integer key's width (8, 16, 32), else 0 */
    bool cc_isname[CATCACHE_MAXKEYS];          /* key i is of type name */
    bool cc_allint;              /* every key is an integer key: the hit path compares words only */
    bool cc_oneint;              /* one integer key (set once initialised): the shortest hit path */
    bool cc_wordname;            /* every key an integer or a name, a name among them: the by-name hit path */
    int8 cc_namekey;             /* the first name key, whose start entries hold inline; -1 for none */
    bool cc_nameint;             /* a name key, then at most one integer key: the shortest by-name path */
    uint32 cc_wordhash;          /* on that path, the integer key's part of the hash for cc_word */
    Datum cc_word;               /* the integer key (widened) of the last search on that path */
    uint8 cc_wordshift;          /* on that path, 32 less the integer key's width (0 without one) */
    uint32 cc_wordmask;          /* on that path, all ones with an integer key, else 0 */
    TupleDesc cc_tupdesc;        /* null until initialised */
    CatCTup **cc_bucket;         /* cc_nbuckets chain heads, allocated with the record */
    CatCTup **cc_namebucket;     /* on the shortest by-name path, cc_nbuckets heads of the name index; else null */
    CatCache *cc_next;           /* the next cache in the list of all caches */
    const char *cc_relname;      /* "(not known yet)" until first use */
    Oid cc_reloid;               /* the catalog */
    Oid cc_indexoid;             /* the unique index that serves the cache */
    bool cc_relisshared;         /* the catalog is shared by all databases */
    int cc_ntup;                 /* entries in the buckets */
    int cc_key[CATCACHE_MAXKEYS];              /* attribute numbers; -2 the row's oid */
    CCHashFN cc_hashfunc[CATCACHE_MAXKEYS];    /* by key type; null for integer keys */
    ScanKeyData cc_skey[CATCACHE_MAXKEYS];     /* equality templates; the argument is filled per search */
    DLList cc_lists;             /* CatCList records, most recently used first */
};

/* The bytes of a name key that an entry holds in its first cache line. */
#define CATCACHE_NAMEPREFIX 12

/*
 * One cached row or negative entry; the handle callers get is &tuple. The
 * bucket chain is doubly linked through next and the address of the link
 * that points here, so that a bucket is one pointer. What a hit reads (the
 * chain link, hash value, reference count, the key words, the flags and the
 * first name key's length and first bytes) comes first, within the record's
 * first 64 bytes: a hit on a short name reads no other line of the entry
 * but, in a cache with a name index, that index's chain link.
 */
struct CatCTup {
    CatCTup *next;               /* the next entry of the bucket */
    uint32 hash_value;
    int refcount;
    Datum keyvalues[CATCACHE_MAXKEYS]; /* the row's key columns, as CatCacheKeys holds them */
    bool dead;                   /* invalidated while referenced */
    bool negative;               /* no row has these keys */
    bool keynull;                /* a key column is null: no search matches */
    uint8 namelen;               /* the length of the cache's first name key (cc_namekey) */
    char nameprefix[CATCACHE_NAMEPREFIX]; /* its first bytes, zero-padded */
    CatCTup **prev_link;         /* the link that points here */
    CatCTup *name_next;          /* the next entry of the name index's chain (cc_namebucket) */
    CatCTup **name_prev_link;    /* the name index's link that points here */
    CatCache *my_cache;
    CatCList *c_list;            /* the list that holds this entry, or null */
    HeapTupleData tuple;         /* the private copy (a row of the keys alone when negative) */
};
using CatalogCacheRow = CatCTup;

/* The rows matching a partial key, in scan order. */
struct CatCList {
    CatCache *my_cache;
    DLElem cache_elem;           /* link in the cache's lists */
    int refcount;
    bool dead;
    bool ordered;                /* read through the index: in index-key order */
    int16 nkeys;                 /* key count of the search */
    uint32 hash_value;           /* of the search keys */
    CatCacheKeys keys;           /* the search keys, read from tuple */
    HeapTupleData tuple;         /* a row holding the search keys */
    int n_members;
    CatCTup *members[1];         /* n_members entries; VARIABLE LENGTH */
};
using CatalogCacheList = CatCList;

/* The head of all caches of the backend. */
struct CatCacheHeader {
    CatCache *ch_caches;         /* newest first */
    int ch_ntup;                 /* entries in all caches */
};
extern CatCacheHeader *CacheHdr;

/* Creates CacheMemoryContext under TopMemoryContext when it does not exist yet. */
void CreateCacheMemoryContext();

/* An uninitialised cache linked at the head of the list of caches; no catalog is read. */
CatCache *InitCatCache(int id, Oid reloid, Oid indexoid, int nkeys, const int *key, int nbuckets);
/* Initialises the cache; with touchIndex also loads its index's descriptor. */
void InitCatCachePhase2(CatCache *cache, bool touchIndex);
/* Reads the catalog's descriptor and prepares hash and equality functions of the keys. */
void CatalogCacheInitializeCache(CatCache *cache);
/* Whether a miss on this cache may read through the cache's index. */
bool IndexScanOK(CatCache *cache, ScanKey cur_skey);

/* A referenced row (release with ReleaseCatCache), or null; unused keys are 0. */
HeapTuple SearchCatCache(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4);
/* Drops one reference to a row SearchCatCache returned. */
void ReleaseCatCache(HeapTuple tuple);
/* A referenced list of the rows whose first nkeys keys equal the values (release with ReleaseCatCacheList). */
CatCList *SearchCatCacheList(CatCache *cache, int nkeys, Datum v1, Datum v2, Datum v3, Datum v4);
void ReleaseCatCacheList(CatCList *list);
/* The hash the cache computes for the keys (its full key count). */
uint32 GetCatCacheHashValue(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4);

/* Drops (or marks dead when referenced) the entries of that hash and every list of the cache. */
void CatalogCacheIdInvalidate(int cacheId, uint32 hashValue);
/* Empties every cache of the catalog and tells its syscache callbacks with hash value 0. */
void CatalogCacheFlushCatalog(Oid catId);
/* Empties every cache. */
void ResetCatalogCaches();
/*
 * Whether a cache doubles its buckets once it holds twice as many entries;
 * off, chains just grow. Tests turn it off to compare the two. Always on in
 * the server.
 */
extern bool catcache_grow_buckets;
/*
 * For each cache of the relation's catalog, reports the hash of the row's keys
 * (and of newtuple's when it differs) with the database the entry belongs to.
 */
void PrepareToInvalidateCacheTuple(Relation relation, HeapTuple tuple, HeapTuple newtuple,
                                   void (*function)(int cacheId, uint32 hashValue, Oid dbId));

/* Leak reports of the resource owner for references left at the end of a (sub)transaction. */
void PrintCatCacheLeakWarning(HeapTuple tuple);
void PrintCatCacheListLeakWarning(CatCList *list);

/* End-of-transaction hook; nothing is left to do there. */
void AtEOXact_CatCache(bool isCommit);
