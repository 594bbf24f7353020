/*
 * The catalog caches: per cache id a hash table of copies of catalog rows
 * and negative entries, and the lists of partial-key searches. Entries live
 * until an invalidation of their hash value or a reset removes them; one
 * still referenced is only marked dead and freed at its last release.
 */
#include "corvex.h"

#include "access/hash.h"
#include "access/genam.h"
#include "access/heapam.h"
#include "access/relscan.h"
#include "access/tuptoaster.h"
#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "utils/catcache.h"
#include "utils/fmgrprotos.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/resowner.h"
#include "utils/name.h"
#include "utils/snapmgr.h"
#include "storage/lmgr.h"

#include <bit>
#include <cstring>
#include <vector>

CatCacheHeader *CacheHdr = nullptr;

bool catcache_grow_buckets = true;

namespace {

/* Equality strategy of the scan keys. */
constexpr uint16 CatCacheEqualStrategy = 3;

/*
 * The hash functions of the keys that are not integers, called directly;
 * each gives what the type's hash support function gives, so that every
 * process computes the same values. (Integer and name keys are hashed
 * inline, a name as hashname does: hash_any of its bytes up to the zero.)
 */
uint32 hash_text_key(Datum d) { return DatumGetUInt32(DirectFunctionCall1(hashtext, d)); }
uint32 hash_int2vector_key(Datum d) { return DatumGetUInt32(DirectFunctionCall1(hashint2vector, d)); }
uint32 hash_oidvector_key(Datum d) { return DatumGetUInt32(DirectFunctionCall1(hashoidvector, d)); }

/*
 * Hash and equality function by key type; other types cannot be keys.
 * An integer key (intbits set) is hashed as hashchar,
 * hashint2, hashint4 and hashoid do: hash_uint32 of the value sign-extended
 * from its width to 32 bits; two such keys are equal when those 32-bit
 * values are.
 */
struct CatCacheKeyType {
    Oid type;
    uint8 intbits;
    CCHashFN hash;
    RegProcedure eqfunc;
};

constexpr CatCacheKeyType key_types[] = {
    {BOOLOID, 8, nullptr, F_BOOLEQ},
    {CHAROID, 8, nullptr, F_CHAREQ},
    {NAMEOID, 0, nullptr, F_NAMEEQ},
    {INT2OID, 16, nullptr, F_INT2EQ},
    {INT2VECTOROID, 0, hash_int2vector_key, F_INT2VECTOREQ},
    {INT4OID, 32, nullptr, F_INT4EQ},
    {TEXTOID, 0, hash_text_key, F_TEXTEQ},
    {OIDOID, 32, nullptr, F_OIDEQ},
    {REGPROCOID, 32, nullptr, F_OIDEQ},
    {REGPROCEDUREOID, 32, nullptr, F_OIDEQ},
    {REGOPEROID, 32, nullptr, F_OIDEQ},
    {REGOPERATOROID, 32, nullptr, F_OIDEQ},
    {REGCLASSOID, 32, nullptr, F_OIDEQ},
    {REGTYPEOID, 32, nullptr, F_OIDEQ},
    {REGCONFIGOID, 32, nullptr, F_OIDEQ},
    {REGDICTIONARYOID, 32, nullptr, F_OIDEQ},
    {OIDVECTOROID, 0, hash_oidvector_key, F_OIDVECTOREQ},
};

const CatCacheKeyType &key_type_of(Oid keytype, const char *routine = __builtin_FUNCTION())
{
    for (const CatCacheKeyType &k : key_types)
        if (k.type == keytype)
            return k;
    elog_as(routine, FATAL, "type %u not supported as catcache key", keytype);
    return key_types[0]; /* not reached */
}

/* An integer key of that width as the 32-bit value its hash function hashes. */
inline uint32 widened(Datum d, uint8 bits)
{
    const uint32 shift = 32u - bits;
    return (uint32) ((int32) ((uint32) d << shift) >> shift);
}

/*
 * The keys of a search as its hit path compares them: integers widened as
 * CatCacheKeys holds them, and for a name key its length as a name.
 */
struct SearchKeys {
    Datum values[CATCACHE_MAXKEYS];
    Size namelen[CATCACHE_MAXKEYS];
};

/*
 * The length of a name key as the name it stands for: a longer string is
 * the name of its first NAMEDATALEN - 1 bytes, as a name made from it is.
 */
inline Size name_key_length(Datum key)
{
    return bounded_strlen(DatumGetCString(key), NAMEDATALEN - 1);
}

/*
 * Whether a stored name (a full-width, zero-padded NameData) is the name
 * key of that length: the stored name ends where the key does and their
 * bytes before are equal, which is what nameeq decides.
 */
inline bool StoredNameIs(Datum stored, Datum key, Size len)
{
    const char *name = DatumGetCString(stored);
    return name[len] == '\0' && memcmp(name, DatumGetCString(key), len) == 0;
}

static_assert(offsetof(CatCTup, prev_link) == 64, "what a hit reads fills the entry's first 64 bytes");

/* The first bytes of a name of that length, zero-padded, as an entry's nameprefix holds them. */
inline void name_prefix(const char *name, Size len, char *prefix)
{
    memset(prefix, 0, CATCACHE_NAMEPREFIX);
    for (Size i = 0; i < len && i < CATCACHE_NAMEPREFIX; i++)
        prefix[i] = name[i];
}

/*
 * Whether the entry's first name key is the search's name key of that
 * length: the inline length and prefix decide a short name, the stored
 * name's remaining bytes a longer one.
 */
inline uint64 load64(const char *p)
{
    uint64 w;
    memcpy(&w, p, sizeof(w));
    return w;
}

inline uint32 load32(const char *p)
{
    uint32 w;
    memcpy(&w, p, sizeof(w));
    return w;
}

/*
 * Whether the first len (at most CATCACHE_NAMEPREFIX) bytes of a and b are
 * equal, read within those bytes only: two words that overlap when len is
 * not their sum, or three bytes below four.
 */
inline bool short_bytes_equal(const char *a, const char *b, Size len)
{
    static_assert(CATCACHE_NAMEPREFIX <= 12, "two words cover at most 12 bytes");
    if (len >= 8)
        return load64(a) == load64(b) && load32(a + len - 4) == load32(b + len - 4);
    if (len >= 4)
        return load32(a) == load32(b) && load32(a + len - 4) == load32(b + len - 4);
    if (len == 0)
        return true;
    return a[0] == b[0] && a[len / 2] == b[len / 2] && a[len - 1] == b[len - 1];
}

/*
 * Whether the first len (1 to NAMEDATALEN - 1) bytes of a and b are equal,
 * read in words within those bytes only, the last word overlapping the one
 * before: inline, so that a hit of a long name calls nothing.
 */
inline bool name_bytes_equal(const char *a, const char *b, Size len)
{
    if (len < 8)
        return short_bytes_equal(a, b, len);
    Size i = 0;
    for (; i + 8 < len; i += 8)
        if (load64(a + i) != load64(b + i))
            return false;
    return load64(a + len - 8) == load64(b + len - 8);
}

inline bool EntryNameIs(const CatCTup *ct, Datum stored, Datum key, Size len)
{
    if (ct->namelen != len)
        return false;
    const char *k = DatumGetCString(key);
    if (len <= CATCACHE_NAMEPREFIX)
        return short_bytes_equal(ct->nameprefix, k, len);
    return short_bytes_equal(ct->nameprefix, k, CATCACHE_NAMEPREFIX) &&
           name_bytes_equal(DatumGetCString(stored) + CATCACHE_NAMEPREFIX, k + CATCACHE_NAMEPREFIX,
                            len - CATCACHE_NAMEPREFIX);
}

/*
 * The hash of the first nkeys keys: h1 for one key, each later key's hash
 * rotated eight bits further and XORed in. A null key (which the catalogs'
 * key columns never hold) hashes as 0. The keys are also stored in
 * search in the form the hit path compares.
 */
__attribute__((always_inline)) inline uint32 CatalogCacheComputeHashValue(CatCache *cache, int nkeys, const Datum *keys,
                                                                          const bool *nulls, SearchKeys *search)
{
    if (unlikely(nkeys < 1 || nkeys > CATCACHE_MAXKEYS))
        elog(FATAL, "wrong number of hash keys: %d", nkeys);
    uint32 hash = 0;
    for (int i = 0; i < nkeys; i++) {
        uint32 h = 0;
        Datum key = keys[i];
        if (nulls != nullptr && nulls[i]) {
            /* h stays 0 */
        } else if (uint8 bits = cache->cc_intbits[i]; bits != 0) {
            key = Datum(widened(key, bits));
            h = hash_uint32(uint32(key));
        } else if (cache->cc_isname[i]) {
            /* The length is measured once, for the hash and for the comparisons. */
            h = hash_name_key(DatumGetCString(key), &search->namelen[i]);
        } else {
            h = cache->cc_hashfunc[i](key);
        }
        search->values[i] = key;
        hash ^= std::rotl(h, 8 * i);
    }
    return hash;
}

/* The key columns of a row, into keys (nulls marked). */
void CatalogCacheExtractKeys(CatCache *cache, int nkeys, HeapTuple tuple, CatCacheKeys *keys)
{
    for (int i = 0; i < CATCACHE_MAXKEYS; i++) {
        keys->values[i] = 0;
        keys->nulls[i] = true;
    }
    for (int i = 0; i < nkeys; i++) {
        int attnum = cache->cc_key[i];
        Datum value;
        bool isnull = false;
        if (attnum == ObjectIdAttributeNumber)
            value = ObjectIdGetDatum(HeapTupleGetOid(tuple));
        else
            value = heap_getattr(tuple, attnum, cache->cc_tupdesc, &isnull);
        if (uint8 bits = cache->cc_intbits[i]; bits != 0 && !isnull)
            value = Datum(widened(value, bits));
        keys->values[i] = value;
        keys->nulls[i] = isnull;
    }
}

uint32 CatalogCacheComputeTupleHashValue(CatCache *cache, HeapTuple tuple)
{
    CatCacheKeys keys;
    CatalogCacheExtractKeys(cache, cache->cc_nkeys, tuple, &keys);
    SearchKeys unused;
    return CatalogCacheComputeHashValue(cache, cache->cc_nkeys, keys.values, keys.nulls, &unused);
}

/* Whether the first nkeys stored key values equal the search keys. */
inline bool KeyValuesMatch(CatCache *cache, int nkeys, const Datum *values, const SearchKeys &keys)
{
    for (int i = 0; i < nkeys; i++) {
        Datum value = values[i];
        if (cache->cc_intbits[i] != 0) {
            if (value != keys.values[i])
                return false;
        } else if (cache->cc_isname[i]) {
            if (!StoredNameIs(value, keys.values[i], keys.namelen[i]))
                return false;
        } else {
            ScanKeyData *skey = &cache->cc_skey[i];
            if (!DatumGetBool(FunctionCall2Coll(&skey->sk_func, skey->sk_collation, value, keys.values[i])))
                return false;
        }
    }
    return true;
}

/* The same for a list's stored keys, of which a null never matches. */
inline bool CatalogCacheKeysMatch(CatCache *cache, int nkeys, const CatCacheKeys &stored, const SearchKeys &keys)
{
    for (int i = 0; i < nkeys; i++)
        if (stored.nulls[i])
            return false;
    return KeyValuesMatch(cache, nkeys, stored.values, keys);
}

/*
 * Links the entry at the head of a chain: a bucket's (through next and
 * prev_link) or the name index's (through name_next and name_prev_link).
 */
template <CatCTup *CatCTup::*Next = &CatCTup::next, CatCTup **CatCTup::*Prev = &CatCTup::prev_link>
inline void BucketPushFront(CatCTup **head, CatCTup *ct)
{
    ct->*Next = *head;
    if (ct->*Next != nullptr)
        (ct->*Next)->*Prev = &(ct->*Next);
    *head = ct;
    ct->*Prev = head;
}

template <CatCTup *CatCTup::*Next = &CatCTup::next, CatCTup **CatCTup::*Prev = &CatCTup::prev_link>
inline void BucketUnlink(CatCTup *ct)
{
    *(ct->*Prev) = ct->*Next;
    if (ct->*Next != nullptr)
        (ct->*Next)->*Prev = ct->*Prev;
}

constexpr auto NameIndexPushFront = BucketPushFront<&CatCTup::name_next, &CatCTup::name_prev_link>;
constexpr auto NameIndexUnlink = BucketUnlink<&CatCTup::name_next, &CatCTup::name_prev_link>;

/*
 * The name index of a cache keyed by a name and at most one integer: its
 * entries chained again by a hash of the name's length, first and last
 * bytes (and the integer key), which a hit computes far faster than the
 * name's hash. That hash (the entry's hash_value, what invalidations carry)
 * is still computed for a miss; a hit needs only an entry whose keys equal
 * the search's, which both chains lead to alike.
 */
inline uint32 NameIndexHash(const char *name, Size len, Datum word)
{
    uint64 h;
    if (len >= 8)
        h = load64(name) ^ std::rotl(load64(name + len - 8), 29);
    else if (len >= 4)
        h = load32(name) | (uint64(load32(name + len - 4)) << 32);
    else if (len > 0)
        h = uint64(uint8(name[0])) | (uint64(uint8(name[len / 2])) << 8) | (uint64(uint8(name[len - 1])) << 16);
    else
        h = 0;
    h = (h ^ (uint64(len) << 56) ^ (uint64(word) * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
    /* The product's high half, where every input bit has reached, folded into the low bits a bucket takes. */
    return uint32(h ^ (h >> 32));
}

inline CatCTup **NameIndexHead(CatCache *cache, const char *name, Size len, Datum word)
{
    return &cache->cc_namebucket[NameIndexHash(name, len, word) & uint32(cache->cc_nbuckets - 1)];
}

/*
 * Doubles the buckets of a cache (and of its name index), so that chains
 * stay short however many entries a session caches: a session that makes
 * many tables caches rows of each, and every search and invalidation walks
 * one chain.
 */
void RehashCatCache(CatCache *cache)
{
    int nbuckets = cache->cc_nbuckets * 2;
    uint32 mask = uint32(nbuckets - 1);
    auto **buckets = static_cast<CatCTup **>(MemoryContextAllocZero(CacheMemoryContext, size_t(nbuckets) * sizeof(CatCTup *)));
    for (int i = 0; i < cache->cc_nbuckets; i++) {
        CatCTup *next;
        for (CatCTup *ct = cache->cc_bucket[i]; ct != nullptr; ct = next) {
            next = ct->next;
            BucketPushFront(&buckets[ct->hash_value & mask], ct);
        }
    }
    /* The first array came with the cache's record. */
    if (cache->cc_bucket != reinterpret_cast<CatCTup **>(cache + 1))
        pfree(cache->cc_bucket);
    cache->cc_bucket = buckets;
    if (cache->cc_namebucket != nullptr) {
        auto **names = static_cast<CatCTup **>(MemoryContextAllocZero(CacheMemoryContext, size_t(nbuckets) * sizeof(CatCTup *)));
        for (int i = 0; i < cache->cc_nbuckets; i++) {
            CatCTup *next;
            for (CatCTup *ct = cache->cc_namebucket[i]; ct != nullptr; ct = next) {
                next = ct->name_next;
                uint32 h = NameIndexHash(DatumGetCString(ct->keyvalues[0]), ct->namelen, ct->keyvalues[1]);
                NameIndexPushFront(&names[h & mask], ct);
            }
        }
        pfree(cache->cc_namebucket);
        cache->cc_namebucket = names;
    }
    cache->cc_nbuckets = nbuckets;
}

CatCTup *CatalogCacheCreateEntry(CatCache *cache, HeapTuple ntp, uint32 hashValue, bool negative)
{
    /*
     * Out-of-line values are fetched now, once: a cached row must not point
     * into a TOAST table whose chunks may be gone by the time it is read.
     */
    HeapTuple flattened = nullptr;
    if (HeapTupleHasExternal(ntp)) {
        flattened = toast_flatten_tuple(ntp, cache->cc_tupdesc);
        ntp = flattened;
    }
    Size header = MAXALIGN(sizeof(CatCTup));
    CatCTup *ct = static_cast<CatCTup *>(MemoryContextAlloc(CacheMemoryContext, header + ntp->t_len));
    ct->tuple.t_len = ntp->t_len;
    ct->tuple.t_self = ntp->t_self;
    ct->tuple.t_tableOid = ntp->t_tableOid;
    ct->tuple.t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(ct) + header);
    memcpy(ct->tuple.t_data, ntp->t_data, ntp->t_len);
    if (flattened != nullptr)
        heap_freetuple(flattened);

    ct->my_cache = cache;
    ct->c_list = nullptr;
    ct->refcount = 0;
    ct->dead = false;
    ct->negative = negative;
    ct->hash_value = hashValue;
    CatCacheKeys keys;
    CatalogCacheExtractKeys(cache, cache->cc_nkeys, &ct->tuple, &keys);
    ct->keynull = false;
    for (int i = 0; i < CATCACHE_MAXKEYS; i++) {
        ct->keyvalues[i] = keys.values[i];
        if (i < cache->cc_nkeys && keys.nulls[i])
            ct->keynull = true;
    }
    ct->namelen = 0;
    memset(ct->nameprefix, 0, CATCACHE_NAMEPREFIX);
    if (int k = cache->cc_namekey; k >= 0 && !keys.nulls[k]) {
        ct->namelen = uint8(name_key_length(keys.values[k]));
        name_prefix(DatumGetCString(keys.values[k]), ct->namelen, ct->nameprefix);
    }
    /* Its bucket is found here: reading the catalog for the row may have filled (and grown) the cache. */
    if (cache->cc_ntup >= 2 * cache->cc_nbuckets && catcache_grow_buckets)
        RehashCatCache(cache);
    BucketPushFront(&cache->cc_bucket[hashValue & uint32(cache->cc_nbuckets - 1)], ct);
    ct->name_next = nullptr;
    ct->name_prev_link = nullptr;
    /* The name index holds only entries a search can hit: none with a null key, none dead. */
    if (cache->cc_namebucket != nullptr && !ct->keynull)
        NameIndexPushFront(NameIndexHead(cache, DatumGetCString(ct->keyvalues[0]), ct->namelen, ct->keyvalues[1]), ct);
    cache->cc_ntup++;
    CacheHdr->ch_ntup++;
    return ct;
}

/*
 * A row of the catalog's descriptor holding only the keys (every other
 * column null): what a negative entry and a list remember to compare with.
 */
HeapTuple build_dummy_tuple(CatCache *cache, int nkeys, const Datum *keys)
{
    TupleDesc desc = cache->cc_tupdesc;
    std::vector<Datum> values(size_t(desc->natts), 0);
    std::vector<bool> nullflags(size_t(desc->natts), true);
    NameData names[CATCACHE_MAXKEYS];
    Oid tupOid = InvalidOid;
    for (int i = 0; i < nkeys; i++) {
        int attnum = cache->cc_key[i];
        if (attnum > 0) {
            Datum value = keys[i];
            if (cache->cc_isname[i]) {
                /* The key is a C string; the column holds a full-width name. */
                namestrcpy(&names[i], DatumGetCString(keys[i]));
                value = NameGetDatum(&names[i]);
            }
            values[size_t(attnum - 1)] = value;
            nullflags[size_t(attnum - 1)] = false;
        } else {
            tupOid = DatumGetObjectId(keys[i]);
        }
    }
    bool *isnull = palloc_array<bool>(size_t(desc->natts) + 1);
    for (size_t i = 0; i < nullflags.size(); i++)
        isnull[i] = nullflags[i];
    HeapTuple ntp = heap_form_tuple(desc, values.data(), isnull);
    pfree(isnull);
    if (tupOid != InvalidOid)
        HeapTupleSetOid(ntp, tupOid);
    return ntp;
}

CatCTup *entry_of(HeapTuple tuple)
{
    return reinterpret_cast<CatCTup *>(reinterpret_cast<char *>(tuple) - offsetof(CatCTup, tuple));
}

void CatCacheRemoveCList(CatCache *cache, CatCList *cl);

/* Out of the name index, if in it: a by-name hit then need not look at the entry's flags. */
void NameIndexRemove(CatCTup *ct)
{
    if (ct->name_prev_link != nullptr) {
        NameIndexUnlink(ct);
        ct->name_next = nullptr;
        ct->name_prev_link = nullptr;
    }
}

/* An entry no search may find again, left for its references to go. */
void MarkEntryDead(CatCTup *ct)
{
    ct->dead = true;
    NameIndexRemove(ct);
}

void CatCacheRemoveCTup(CatCache *cache, CatCTup *ct)
{
    Assert(ct->refcount == 0);
    Assert(ct->my_cache == cache);
    if (ct->c_list != nullptr) {
        /* Removing the list removes this dead member with it. */
        MarkEntryDead(ct);
        CatCacheRemoveCList(cache, ct->c_list);
        return;
    }
    BucketUnlink(ct);
    NameIndexRemove(ct);
    pfree(ct);
    cache->cc_ntup--;
    CacheHdr->ch_ntup--;
}

void CatCacheRemoveCList(CatCache *cache, CatCList *cl)
{
    Assert(cl->refcount == 0);
    Assert(cl->my_cache == cache);
    for (int i = cl->n_members - 1; i >= 0; i--) {
        CatCTup *ct = cl->members[i];
        Assert(ct->c_list == cl);
        ct->c_list = nullptr;
        if (ct->dead && ct->refcount == 0)
            CatCacheRemoveCTup(cache, ct);
    }
    DLRemove(&cl->cache_elem);
    pfree(cl->tuple.t_data);
    pfree(cl);
}

/* Removes the unreferenced lists of the cache and marks the referenced ones dead. */
void InvalidateCacheLists(CatCache *cache)
{
    DLElem *next;
    for (DLElem *elt = cache->cc_lists.head; elt != nullptr; elt = next) {
        next = elt->next;
        CatCList *cl = static_cast<CatCList *>(elt->value);
        if (cl->refcount > 0)
            cl->dead = true;
        else
            CatCacheRemoveCList(cache, cl);
    }
}

/* Lists were dealt with first, so an entry still in a list is in a referenced one. */
void InvalidateCacheEntry(CatCache *cache, CatCTup *ct)
{
    if (ct->refcount > 0 || (ct->c_list != nullptr && ct->c_list->refcount > 0))
        MarkEntryDead(ct);
    else
        CatCacheRemoveCTup(cache, ct);
}

void ResetCatalogCache(CatCache *cache)
{
    InvalidateCacheLists(cache);
    for (int i = 0; i < cache->cc_nbuckets; i++) {
        CatCTup *next;
        for (CatCTup *ct = cache->cc_bucket[i]; ct != nullptr; ct = next) {
            next = ct->next;
            InvalidateCacheEntry(cache, ct);
        }
    }
}

/*
 * The keys of a search as the catalog scan takes them: a name key longer
 * than a name is given as the name made of it (in names), so that the scan
 * looks for the row that a hit would find.
 */
void name_keys_as_names(CatCache *cache, int nkeys, const Datum *keys, Datum *arguments, NameData *names)
{
    for (int i = 0; i < CATCACHE_MAXKEYS; i++) {
        arguments[i] = keys[i];
        if (i < nkeys && cache->cc_isname[i] && strnlen(DatumGetCString(keys[i]), NAMEDATALEN) == NAMEDATALEN) {
            namestrcpy(&names[i], DatumGetCString(keys[i]));
            arguments[i] = NameGetDatum(&names[i]);
        }
    }
}

/* The scan keys of a search: the cache's templates with the arguments in. */
void fill_scan_keys(CatCache *cache, int nkeys, const Datum *keys, ScanKeyData *cur_skey)
{
    memcpy(cur_skey, cache->cc_skey, sizeof(ScanKeyData) * size_t(nkeys));
    for (int i = 0; i < nkeys; i++)
        cur_skey[i].sk_argument = keys[i];
}

} // namespace

void CreateCacheMemoryContext()
{
    if (CacheMemoryContext == nullptr)
        CacheMemoryContext = AllocSetContextCreate(TopMemoryContext, "CacheMemoryContext", ALLOCSET_DEFAULT_SIZES);
}

CatCache *InitCatCache(int id, Oid reloid, Oid indexoid, int nkeys, const int *key, int nbuckets)
{
    Assert(nkeys > 0 && nkeys <= CATCACHE_MAXKEYS);
    Assert(nbuckets > 0 && (nbuckets & -nbuckets) == nbuckets);

    CreateCacheMemoryContext();
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    if (CacheHdr == nullptr) {
        CacheHdr = palloc0_object<CatCacheHeader>();
        CacheHdr->ch_caches = nullptr;
        CacheHdr->ch_ntup = 0;
    }
    CatCache *cp = static_cast<CatCache *>(palloc0(sizeof(CatCache) + size_t(nbuckets) * sizeof(CatCTup *)));
    cp->cc_bucket = reinterpret_cast<CatCTup **>(cp + 1);
    DLInitList(&cp->cc_lists);
    cp->id = id;
    cp->cc_relname = "(not known yet)";
    cp->cc_reloid = reloid;
    cp->cc_indexoid = indexoid;
    cp->cc_relisshared = false;
    cp->cc_tupdesc = nullptr;
    cp->cc_ntup = 0;
    cp->cc_nbuckets = nbuckets;
    cp->cc_nkeys = nkeys;
    cp->cc_namekey = -1;
    for (int i = 0; i < nkeys; i++)
        cp->cc_key[i] = key[i];
    cp->cc_next = CacheHdr->ch_caches;
    CacheHdr->ch_caches = cp;
    MemoryContextSwitchTo(old);
    return cp;
}

void CatalogCacheInitializeCache(CatCache *cache)
{
    Relation relation = heap_open(cache->cc_reloid, AccessShareLock);
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    TupleDesc tupdesc = CreateTupleDescCopyConstr(RelationGetDescr(relation));
    cache->cc_relname = pstrdup(RelationGetRelationName(relation));
    cache->cc_relisshared = relation->rd_rel->relisshared;
    MemoryContextSwitchTo(old);
    heap_close(relation, AccessShareLock);

    bool allint = true;
    for (int i = 0; i < cache->cc_nkeys; i++) {
        Oid keytype;
        int attnum = cache->cc_key[i];
        if (attnum > 0)
            keytype = tupdesc->attrs[attnum - 1]->atttypid;
        else if (attnum == ObjectIdAttributeNumber)
            keytype = OIDOID;
        else {
            elog(FATAL, "only sys attr supported in caches is OID");
            keytype = InvalidOid; /* not reached */
        }
        const CatCacheKeyType &kt = key_type_of(keytype);
        cache->cc_intbits[i] = kt.intbits;
        cache->cc_hashfunc[i] = kt.hash;
        cache->cc_isname[i] = keytype == NAMEOID;
        allint = allint && kt.intbits != 0;
        ScanKeyData *skey = &cache->cc_skey[i];
        fmgr_info_cxt(kt.eqfunc, &skey->sk_func, CacheMemoryContext);
        skey->sk_flags = 0;
        skey->sk_attno = (int16) attnum;
        skey->sk_strategy = CatCacheEqualStrategy;
        skey->sk_subtype = InvalidOid;
        skey->sk_collation = InvalidOid;
        skey->sk_argument = 0;
    }
    cache->cc_allint = allint;
    cache->cc_oneint = allint && cache->cc_nkeys == 1;
    bool wordname = !allint;
    cache->cc_namekey = -1;
    for (int i = cache->cc_nkeys - 1; i >= 0; i--) {
        wordname = wordname && (cache->cc_intbits[i] != 0 || cache->cc_isname[i]);
        if (cache->cc_isname[i])
            cache->cc_namekey = int8(i);
    }
    cache->cc_wordname = wordname;
    cache->cc_nameint = wordname && cache->cc_namekey == 0 &&
                        (cache->cc_nkeys == 1 || (cache->cc_nkeys == 2 && cache->cc_intbits[1] != 0));
    cache->cc_word = 0;
    cache->cc_wordshift = cache->cc_nameint && cache->cc_nkeys == 2 ? uint8(32u - cache->cc_intbits[1]) : 0;
    cache->cc_wordmask = cache->cc_nameint && cache->cc_nkeys == 2 ? ~uint32(0) : 0;
    cache->cc_wordhash = std::rotl(hash_uint32(0), 8);
    if (cache->cc_nameint) {
        cache->cc_namebucket =
            static_cast<CatCTup **>(MemoryContextAllocZero(CacheMemoryContext, size_t(cache->cc_nbuckets) * sizeof(CatCTup *)));
    }
    /* Last: from here on the cache counts as initialised. */
    cache->cc_tupdesc = tupdesc;
}

void InitCatCachePhase2(CatCache *cache, bool touchIndex)
{
    if (cache->cc_tupdesc == nullptr)
        CatalogCacheInitializeCache(cache);
    if (touchIndex && cache->id != 1 && cache->id != 2) {
        LockRelationOid(cache->cc_reloid, AccessShareLock);
        Relation idesc = index_open(cache->cc_indexoid, AccessShareLock);
        index_close(idesc, AccessShareLock);
        UnlockRelationOid(cache->cc_reloid, AccessShareLock);
    }
}

bool IndexScanOK(CatCache *cache, ScanKey)
{
    switch (cache->id) {
    case 1: /* qx_am is always read by a heap scan */
    case 2:
        return false;
    case 8: /* role and membership lookups made while logging in */
    case 10:
    case 11:
        return criticalSharedRelcachesBuilt;
    case 30: /* qx_index, needed to build the index descriptors themselves */
        return criticalRelcachesBuilt;
    default:
        return true;
    }
}

namespace {

/*
 * A search that found no entry: reads the catalog and makes a positive
 * entry (returned referenced) or a negative one. Out of line, so that the
 * hit path keeps a small frame.
 */
__attribute__((noinline)) HeapTuple SearchCatCacheMiss(CatCache *cache, const Datum *keys, uint32 hashValue)
{
    /* Room for the reference first, so that no error comes after the entry. */
    ResourceOwnerEnlargeCatCacheRefs(CurrentResourceOwner);
    Datum arguments[CATCACHE_MAXKEYS];
    NameData names[CATCACHE_MAXKEYS] = {};
    name_keys_as_names(cache, cache->cc_nkeys, keys, arguments, names);
    ScanKeyData cur_skey[CATCACHE_MAXKEYS];
    fill_scan_keys(cache, cache->cc_nkeys, arguments, cur_skey);
    Relation relation = heap_open(cache->cc_reloid, AccessShareLock);
    SysScanDesc scan = systable_beginscan(relation, cache->cc_indexoid, IndexScanOK(cache, cur_skey), SnapshotNow,
                                          cache->cc_nkeys, cur_skey);
    CatCTup *ct = nullptr;
    /* Only the first matching row is used. */
    if (HeapTuple ntp = systable_getnext(scan); ntp != nullptr) {
        ct = CatalogCacheCreateEntry(cache, ntp, hashValue, false);
        ct->refcount++;
        ResourceOwnerRememberCatCacheRef(CurrentResourceOwner, &ct->tuple);
    }
    systable_endscan(scan);
    heap_close(relation, AccessShareLock);
    if (ct != nullptr)
        return &ct->tuple;

    /* Bootstrap fills the catalogs as it goes: a miss then is no lasting fact. */
    if (IsBootstrapProcessingMode())
        return nullptr;
    HeapTuple ntp = build_dummy_tuple(cache, cache->cc_nkeys, arguments);
    CatalogCacheCreateEntry(cache, ntp, hashValue, true);
    heap_freetuple(ntp);
    return nullptr;
}

} // namespace

namespace {

/*
 * A hit's reference when the owner's array is full: out of line and called
 * last, so that the hit path itself calls nothing and keeps a small frame.
 * The record first: if the owner cannot grow, the count is still right.
 */
__attribute__((noinline)) HeapTuple CatCacheReferenceGrowing(CatCTup *ct)
{
    ResourceOwnerEnlargeAndRememberCatCacheRef(CurrentResourceOwner, &ct->tuple);
    ct->refcount++;
    return &ct->tuple;
}

/* What a hit returns: null for a negative entry, else the row, referenced. */
__attribute__((always_inline)) inline HeapTuple CatCacheReference(CatCTup *ct)
{
    if (ct->negative)
        return nullptr;
    if (unlikely(!ResourceOwnerRememberCatCacheRefIfRoom(CurrentResourceOwner, &ct->tuple)))
        return CatCacheReferenceGrowing(ct);
    ct->refcount++;
    return &ct->tuple;
}

/* A hit: to the front of its bucket, and a reference for a positive entry. */
__attribute__((always_inline)) inline HeapTuple CatCacheHit(CatCTup **bucket, CatCTup *ct)
{
    if (ct != *bucket) {
        BucketUnlink(ct);
        BucketPushFront(bucket, ct);
    }
    return CatCacheReference(ct);
}

/*
 * The miss of a search of one or two keys, out of line so that the hit path
 * keeps a small frame and stores no key array.
 */
__attribute__((noinline)) HeapTuple SearchTwoKeyMiss(CatCache *cache, Datum v1, Datum v2, uint32 hashValue)
{
    Datum arguments[CATCACHE_MAXKEYS] = {v1, v2, 0, 0};
    return SearchCatCacheMiss(cache, arguments, hashValue);
}

/*
 * The walk of a search's bucket: the first live entry of that hash value
 * whose keys keys_match accepts is a hit; without one, the miss.
 */
template <typename KeysMatch>
__attribute__((always_inline)) inline HeapTuple ProbeBucket(CatCache *cache, const Datum *arguments, uint32 hashValue,
                                                           KeysMatch keys_match)
{
    Index hashIndex = hashValue & uint32(cache->cc_nbuckets - 1);
    CatCTup **bucket = &cache->cc_bucket[hashIndex];
    for (CatCTup *ct = *bucket; ct != nullptr; ct = ct->next)
        if (ct->hash_value == hashValue && !ct->dead && !ct->keynull && keys_match(ct))
            return CatCacheHit(bucket, ct);
    return SearchCatCacheMiss(cache, arguments, hashValue);
}

/* Every search but one of an initialised cache of one integer key. */
__attribute__((noinline)) HeapTuple SearchCatCacheAny(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4)
{
    if (unlikely(cache->cc_tupdesc == nullptr))
        CatalogCacheInitializeCache(cache);

    Datum arguments[CATCACHE_MAXKEYS] = {v1, v2, v3, v4};
    const int nkeys = cache->cc_nkeys;

    if (likely(cache->cc_allint)) {
        /*
         * Integer keys only (most caches): hashed as the generic path hashes
         * them, and compared as words.
         */
        Datum words[CATCACHE_MAXKEYS];
        uint32 hashValue = 0;
        for (int i = 0; i < nkeys; i++) {
            words[i] = Datum(widened(arguments[i], cache->cc_intbits[i]));
            hashValue ^= std::rotl(hash_uint32(uint32(words[i])), 8 * i);
        }
        return ProbeBucket(cache, arguments, hashValue, [&](const CatCTup *ct) {
            bool match = true;
            for (int i = 0; i < nkeys; i++)
                match &= ct->keyvalues[i] == words[i];
            return match;
        });
    }

    if (likely(cache->cc_wordname)) {
        /*
         * Integer and name keys (the by-name caches): each name measured
         * once and hashed over its bytes as hashname does; the first name
         * is compared with the length and prefix the entry holds inline,
         * any other after the entry's stored name is seen to end where the
         * key does.
         */
        Datum words[CATCACHE_MAXKEYS];
        Size namelen[CATCACHE_MAXKEYS] = {0, 0, 0, 0};
        const int namekey = cache->cc_namekey;
        uint32 hashValue = 0;
        for (int i = 0; i < nkeys; i++) {
            uint32 h;
            if (uint8 bits = cache->cc_intbits[i]; bits != 0) {
                words[i] = Datum(widened(arguments[i], bits));
                h = hash_uint32(uint32(words[i]));
            } else {
                words[i] = arguments[i];
                h = hash_name_key(DatumGetCString(arguments[i]), &namelen[i]);
            }
            hashValue ^= std::rotl(h, 8 * i);
        }
        return ProbeBucket(cache, arguments, hashValue, [&](const CatCTup *ct) {
            bool match = true;
            for (int i = 0; i < nkeys && match; i++) {
                if (cache->cc_intbits[i] != 0)
                    match = ct->keyvalues[i] == words[i];
                else if (i == namekey)
                    match = EntryNameIs(ct, ct->keyvalues[i], words[i], namelen[i]);
                else
                    match = StoredNameIs(ct->keyvalues[i], words[i], namelen[i]);
            }
            return match;
        });
    }

    SearchKeys keys;
    uint32 hashValue = CatalogCacheComputeHashValue(cache, nkeys, arguments, nullptr, &keys);
    return ProbeBucket(cache, arguments, hashValue,
                       [&](const CatCTup *ct) { return KeyValuesMatch(cache, nkeys, ct->keyvalues, keys); });
}

/*
 * The miss of a by-name search: the keys' hash as every search path
 * computes it (the namespace key's part kept while it repeats), then the
 * catalog.
 */
__attribute__((noinline)) HeapTuple SearchNameKeyedMiss(CatCache *cache, Datum name, Datum v2, Size len, Datum word)
{
    uint32 hashValue = hash_detail::hash_bytes(reinterpret_cast<const unsigned char *>(DatumGetCString(name)), uint32(len));
    if (cache->cc_nkeys == 2) {
        if (word != cache->cc_word) {
            cache->cc_wordhash = std::rotl(hash_uint32(uint32(word)), 8);
            cache->cc_word = word;
        }
        hashValue ^= cache->cc_wordhash;
    }
    return SearchTwoKeyMiss(cache, name, v2, hashValue);
}

/*
 * A search of a cache keyed by a name and at most one integer (types,
 * relations and the other objects by name and namespace, schemas and roles
 * by name): the by-name path above for that one layout. An unused second
 * key is 0 in the search and in every entry.
 */
__attribute__((noinline)) HeapTuple SearchNameKeyed(CatCache *cache, Datum name, Datum v2)
{
    const char *s = DatumGetCString(name);
    const Size len = bounded_strlen(s, NAMEDATALEN - 1);
    /* widened(v2, cc_intbits[1]) with two keys, 0 with one: no branch. */
    const uint32 shift = cache->cc_wordshift;
    const Datum word = Datum(uint32(int32(uint32(v2) << shift) >> shift) & cache->cc_wordmask);
    /* A hit goes by the name index alone, which holds no dead entry and none with a null key. */
    CatCTup **head = NameIndexHead(cache, s, len, word);
    for (CatCTup *ct = *head; ct != nullptr; ct = ct->name_next) {
        if (ct->keyvalues[1] == word && EntryNameIs(ct, ct->keyvalues[0], name, len)) {
            if (ct != *head) {
                NameIndexUnlink(ct);
                NameIndexPushFront(head, ct);
            }
            return CatCacheReference(ct);
        }
    }
    return SearchNameKeyedMiss(cache, name, v2, len, word);
}

} // namespace

HeapTuple SearchCatCache(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4)
{
    if (likely(cache->cc_oneint)) {
        /* One integer key (the by-OID caches): the integer path above, unrolled. */
        Datum word = Datum(widened(v1, cache->cc_intbits[0]));
        uint32 hashValue = hash_uint32(uint32(word));
        Index hashIndex = hashValue & uint32(cache->cc_nbuckets - 1);
        CatCTup **bucket = &cache->cc_bucket[hashIndex];
        for (CatCTup *ct = *bucket; ct != nullptr; ct = ct->next)
            if (ct->hash_value == hashValue && ct->keyvalues[0] == word && !ct->dead && !ct->keynull)
                return CatCacheHit(bucket, ct);
        return SearchTwoKeyMiss(cache, v1, 0, hashValue);
    }
    if (likely(cache->cc_nameint))
        return SearchNameKeyed(cache, v1, v2);
    return SearchCatCacheAny(cache, v1, v2, v3, v4);
}

namespace {

/*
 * The rest of a release that is not the usual one: a reference other than
 * the owner's newest, or an entry that may now be freed.
 */
__attribute__((noinline)) void ReleaseCatCacheRest(CatCTup *ct, bool forgotten)
{
    if (!forgotten)
        ResourceOwnerForgetCatCacheRef(CurrentResourceOwner, &ct->tuple);
    if (ct->refcount == 0 && ct->dead && (ct->c_list == nullptr || ct->c_list->refcount == 0))
        CatCacheRemoveCTup(ct->my_cache, ct);
}

} // namespace

void ReleaseCatCache(HeapTuple tuple)
{
    CatCTup *ct = entry_of(tuple);
    Assert(ct->refcount > 0);
    ct->refcount--;
    /* The usual release, of the newest reference to a live entry, calls nothing. */
    bool forgotten = ResourceOwnerForgetNewestCatCacheRef(CurrentResourceOwner, tuple);
    if (likely(forgotten && !ct->dead))
        return;
    ReleaseCatCacheRest(ct, forgotten);
}

uint32 GetCatCacheHashValue(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4)
{
    if (cache->cc_tupdesc == nullptr)
        CatalogCacheInitializeCache(cache);
    Datum arguments[CATCACHE_MAXKEYS] = {v1, v2, v3, v4};
    SearchKeys unused;
    return CatalogCacheComputeHashValue(cache, cache->cc_nkeys, arguments, nullptr, &unused);
}

CatCList *SearchCatCacheList(CatCache *cache, int nkeys, Datum v1, Datum v2, Datum v3, Datum v4)
{
    if (cache->cc_tupdesc == nullptr)
        CatalogCacheInitializeCache(cache);
    Assert(nkeys > 0 && nkeys < cache->cc_nkeys);

    Datum given[CATCACHE_MAXKEYS] = {v1, v2, v3, v4};
    SearchKeys keys;
    uint32 lHashValue = CatalogCacheComputeHashValue(cache, nkeys, given, nullptr, &keys);

    for (DLElem *elt = cache->cc_lists.head; elt != nullptr; elt = elt->next) {
        CatCList *cl = static_cast<CatCList *>(elt->value);
        if (cl->dead || cl->hash_value != lHashValue || cl->nkeys != nkeys)
            continue;
        if (!CatalogCacheKeysMatch(cache, nkeys, cl->keys, keys))
            continue;
        DLMoveToFront(&cl->cache_elem);
        ResourceOwnerEnlargeCatCacheListRefs(CurrentResourceOwner);
        cl->refcount++;
        ResourceOwnerRememberCatCacheListRef(CurrentResourceOwner, cl);
        return cl;
    }

    ResourceOwnerEnlargeCatCacheListRefs(CurrentResourceOwner);
    Datum arguments[CATCACHE_MAXKEYS];
    NameData names[CATCACHE_MAXKEYS] = {};
    name_keys_as_names(cache, nkeys, given, arguments, names);
    /* Members carry a temporary reference until the list holds them; an error gives them back. */
    std::vector<CatCTup *> members;
    bool ordered = false;
    CatCList *cl = nullptr;
    QX_TRY();
    {
        ScanKeyData cur_skey[CATCACHE_MAXKEYS];
        fill_scan_keys(cache, nkeys, arguments, cur_skey);
        Relation relation = heap_open(cache->cc_reloid, AccessShareLock);
        SysScanDesc scan =
            systable_beginscan(relation, cache->cc_indexoid, IndexScanOK(cache, cur_skey), SnapshotNow, nkeys, cur_skey);
        ordered = scan->index_scan != nullptr;
        while (HeapTuple ntp = systable_getnext(scan)) {
            uint32 hashValue = CatalogCacheComputeTupleHashValue(cache, ntp);
            Index hashIndex = hashValue & uint32(cache->cc_nbuckets - 1);
            CatCTup *found = nullptr;
            for (CatCTup *ct = cache->cc_bucket[hashIndex]; ct != nullptr; ct = ct->next) {
                /* An entry of another list is not shared: the row gets an entry of its own. */
                if (ct->dead || ct->negative || ct->hash_value != hashValue || ct->c_list != nullptr)
                    continue;
                if (!ItemPointerEquals(&ct->tuple.t_self, &ntp->t_self))
                    continue;
                found = ct;
                break;
            }
            if (found == nullptr)
                found = CatalogCacheCreateEntry(cache, ntp, hashValue, false);
            members.push_back(found);
            found->refcount++;
        }
        systable_endscan(scan);
        heap_close(relation, AccessShareLock);

        HeapTuple keytup = build_dummy_tuple(cache, nkeys, arguments);
        MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
        cl = static_cast<CatCList *>(palloc(offsetof(CatCList, members) + (members.size() + 1) * sizeof(CatCTup *)));
        heap_copytuple_with_tuple(keytup, &cl->tuple);
        MemoryContextSwitchTo(old);
        heap_freetuple(keytup);
        CatalogCacheExtractKeys(cache, nkeys, &cl->tuple, &cl->keys);
    }
    QX_CATCH();
    {
        for (CatCTup *ct : members) {
            Assert(ct->refcount > 0);
            ct->refcount--;
            if (ct->dead && ct->refcount == 0 && (ct->c_list == nullptr || ct->c_list->refcount == 0))
                CatCacheRemoveCTup(cache, ct);
        }
        QX_RE_THROW();
    }
    QX_END_TRY();

    cl->my_cache = cache;
    DLInitElem(&cl->cache_elem, cl);
    cl->refcount = 0;
    cl->dead = false;
    cl->ordered = ordered;
    cl->nkeys = (int16) nkeys;
    cl->hash_value = lHashValue;
    cl->n_members = (int) members.size();
    for (size_t i = 0; i < members.size(); i++) {
        CatCTup *ct = members[i];
        cl->members[i] = ct;
        ct->c_list = cl;
        ct->refcount--;
        if (ct->dead)
            cl->dead = true;
    }
    DLAddHead(&cache->cc_lists, &cl->cache_elem);
    cl->refcount++;
    ResourceOwnerRememberCatCacheListRef(CurrentResourceOwner, cl);
    return cl;
}

void ReleaseCatCacheList(CatCList *list)
{
    Assert(list->refcount > 0);
    list->refcount--;
    ResourceOwnerForgetCatCacheListRef(CurrentResourceOwner, list);
    if (list->dead && list->refcount == 0)
        CatCacheRemoveCList(list->my_cache, list);
}

void CatalogCacheIdInvalidate(int cacheId, uint32 hashValue)
{
    if (CacheHdr == nullptr)
        return;
    for (CatCache *ccp = CacheHdr->ch_caches; ccp != nullptr; ccp = ccp->cc_next) {
        if (ccp->id != cacheId)
            continue;
        /* Membership cannot be told from a hash value: every list goes. */
        InvalidateCacheLists(ccp);
        Index hashIndex = hashValue & uint32(ccp->cc_nbuckets - 1);
        CatCTup *next;
        for (CatCTup *ct = ccp->cc_bucket[hashIndex]; ct != nullptr; ct = next) {
            next = ct->next;
            if (ct->hash_value == hashValue)
                InvalidateCacheEntry(ccp, ct);
        }
        break;
    }
}

void CatalogCacheFlushCatalog(Oid catId)
{
    if (CacheHdr == nullptr)
        return;
    for (CatCache *ccp = CacheHdr->ch_caches; ccp != nullptr; ccp = ccp->cc_next) {
        if (ccp->cc_reloid != catId)
            continue;
        ResetCatalogCache(ccp);
        CallSyscacheCallbacks(ccp->id, 0);
    }
}

void ResetCatalogCaches()
{
    if (CacheHdr == nullptr)
        return;
    for (CatCache *ccp = CacheHdr->ch_caches; ccp != nullptr; ccp = ccp->cc_next)
        ResetCatalogCache(ccp);
}

void PrepareToInvalidateCacheTuple(Relation relation, HeapTuple tuple, HeapTuple newtuple,
                                   void (*function)(int cacheId, uint32 hashValue, Oid dbId))
{
    if (CacheHdr == nullptr)
        return;
    Oid reloid = RelationGetRelid(relation);
    for (CatCache *ccp = CacheHdr->ch_caches; ccp != nullptr; ccp = ccp->cc_next) {
        if (ccp->cc_reloid != reloid)
            continue;
        if (ccp->cc_tupdesc == nullptr)
            CatalogCacheInitializeCache(ccp);
        uint32 hashValue = CatalogCacheComputeTupleHashValue(ccp, tuple);
        Oid dbId = ccp->cc_relisshared ? InvalidOid : MyDatabaseId;
        function(ccp->id, hashValue, dbId);
        if (newtuple != nullptr) {
            uint32 newHashValue = CatalogCacheComputeTupleHashValue(ccp, newtuple);
            if (newHashValue != hashValue)
                function(ccp->id, newHashValue, dbId);
        }
    }
}

void PrintCatCacheLeakWarning(HeapTuple tuple)
{
    CatCTup *ct = entry_of(tuple);
    ereport(WARNING, (errmsg("cache reference leak: cache %s (%d), tuple %u/%u has count %d",
                             ct->my_cache->cc_relname, ct->my_cache->id, ItemPointerGetBlockNumber(&tuple->t_self),
                             (unsigned) ItemPointerGetOffsetNumber(&tuple->t_self), ct->refcount)));
}

void PrintCatCacheListLeakWarning(CatCList *list)
{
    ereport(WARNING, (errmsg("cache reference leak: cache %s (%d), list %p has count %d", list->my_cache->cc_relname,
                             list->my_cache->id, (void *) list, list->refcount)));
}

void AtEOXact_CatCache(bool) {}
