/*
 * The attribute-option cache: each column's parsed attoptions, read once
 * per backend (a column without options is remembered as such) and thrown
 * away entirely at any invalidation of the column cache.
 */
#include "utils/attoptcache.h"

#include "access/htup.h"
#include "utils/elog.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

#include <cstring>

namespace {

// Serves a column's parsed options from a hash table keyed by relation and column number, created
// at the first lookup. A miss reads the system cache, parses the options into CacheMemoryContext
// and enters them, or null; every lookup then hands out a fresh copy. A system cache callback
// empties the table, and later lookups fill it again.
struct AttoptCacheKey {
    Oid attrelid;
    int attnum;
};

struct AttoptCacheEntry {
    AttoptCacheKey key;
    AttributeOptions *opts; /* in CacheMemoryContext, null for none */
};

DynaHashTable *AttoptCacheHash = nullptr;

// Ignores its arguments and drops every entry, whichever column changed. Deleting the entry the
// scan has just returned is allowed by the hash table.
void InvalidateAttoptCacheCallback(Datum, int, uint32)
{
    DynaHashScan status;
    hash_seq_init(&status, AttoptCacheHash);
    while (auto *attopt = static_cast<AttoptCacheEntry *>(hash_seq_search(&status))) {
        // The options are a separate allocation that deleting the entry would not free, so they go
        // first, while the entry is still readable.
        if (attopt->opts != nullptr)
            pfree(attopt->opts);
        if (hash_search(AttoptCacheHash, &attopt->key, HT_DELETE, nullptr) == nullptr)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("hash table corrupted")));
    }
}

void InitializeAttoptCache()
{
    CreateCacheMemoryContext();
    DynaHashControl ctl{};
    ctl.key_size = sizeof(AttoptCacheKey);
    ctl.entry_size = sizeof(AttoptCacheEntry);
    ctl.hash = tag_hash;
    ctl.context = CacheMemoryContext;
    AttoptCacheHash = hash_create("Attopt cache", 256, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
    // Registered after the table exists, because the callback scans it without a null test.
    CacheRegisterSyscacheCallback(ATTRIBUTE_BY_NUMBER, InvalidateAttoptCacheCallback, 0);
}

} // namespace

AttributeOptions *get_attribute_options(Oid attrelid, int attnum)
{
    if (AttoptCacheHash == nullptr)
        InitializeAttoptCache();
    AttoptCacheKey key;
    memset(&key, 0, sizeof(key)); /* hashed as raw bytes */
    key.attrelid = attrelid;
    key.attnum = attnum;
    auto *attopt = static_cast<AttoptCacheEntry *>(hash_search(AttoptCacheHash, &key, HT_LOOKUP, nullptr));
    if (attopt == nullptr) {
        AttributeOptions *opts = nullptr;
        HeapTuple tp = SearchSysCache2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(attrelid), Int16GetDatum(int16(attnum)));
        if (tp != nullptr) {
            bool isnull;
            Datum datum = SysCacheGetAttr(ATTRIBUTE_BY_NUMBER, tp, Anum_qx_attribute_attoptions, &isnull);
            if (!isnull) {
                bytea *bytea_opts = attribute_reloptions(datum, false);
                if (bytea_opts != nullptr) {
                    // The parsed value is copied because it must outlive the caller's memory
                    // context; its varlena header gives the size.
                    opts = static_cast<AttributeOptions *>(
                        MemoryContextAlloc(CacheMemoryContext, VARSIZE(bytea_opts)));
                    memcpy(opts, bytea_opts, VARSIZE(bytea_opts));
                    pfree(bytea_opts);
                }
            }
            ReleaseSysCache(tp);
        }
        /* Entered only now: an error above leaves no entry. */
        attopt = static_cast<AttoptCacheEntry *>(hash_search(AttoptCacheHash, &key, HT_INSERT, nullptr));
        attopt->opts = opts;
    }
    if (attopt->opts == nullptr)
        return nullptr;
    // The caller gets its own copy in the current memory context, so an invalidation that frees
    // the cached options cannot leave it with a dangling pointer.
    Size size = VARSIZE(attopt->opts);
    auto *result = static_cast<AttributeOptions *>(palloc(size));
    memcpy(result, attopt->opts, size);
    return result;
}
