/*
 * The tablespace cache: each tablespace's parsed options, read once per
 * backend (a tablespace without options, or a missing one, is remembered as
 * such) and thrown away entirely at any invalidation of the tablespace cache.
 */
#include "utils/spccache.h"

#include "access/htup.h"
#include "access/reloptions.h"
#include "miscadmin.h"
#include "optimizer/cost.h"
#include "utils/elog.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

#include <cstring>

namespace {

// Answers cost questions about tablespaces from a hash table built at the first lookup.
// get_tablespace finds or makes the entry, copying the parsed options into CacheMemoryContext, and
// get_tablespace_page_costs falls back to the global cost settings where the options give no
// value. The callback registered when the table is created empties it, so an entry pointer must
// not be kept across anything that can process invalidations.
struct TableSpaceCacheEntry {
    Oid oid;
    TablespaceOptions *opts; /* in CacheMemoryContext, null for none */
};

DynaHashTable *TableSpaceCacheHash = nullptr;

// Frees the options before the entry that points to them, since removing an entry does not free
// them. The arguments are ignored, so a change to one tablespace drops the entries of all.
void InvalidateTableSpaceCacheCallback(Datum, int, uint32)
{
    DynaHashScan status;
    hash_seq_init(&status, TableSpaceCacheHash);
    while (auto *spc = static_cast<TableSpaceCacheEntry *>(hash_seq_search(&status))) {
        if (spc->opts != nullptr)
            pfree(spc->opts);
        if (hash_search(TableSpaceCacheHash, &spc->oid, HT_DELETE, nullptr) == nullptr)
            ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("hash table corrupted")));
    }
}

void InitializeTableSpaceCache()
{
    // The table and the options are allocated in CacheMemoryContext, so it has to exist before
    // hash_create.
    CreateCacheMemoryContext();
    DynaHashControl ctl{};
    ctl.key_size = sizeof(Oid);
    ctl.entry_size = sizeof(TableSpaceCacheEntry);
    ctl.hash = oid_hash;
    ctl.context = CacheMemoryContext;
    TableSpaceCacheHash = hash_create("TableSpace cache", 16, &ctl, HT_SIZES | HT_HASHFUNC | HT_CONTEXT);
    CacheRegisterSyscacheCallback(TABLESPACE_BY_OID, InvalidateTableSpaceCacheCallback, 0);
}

TableSpaceCacheEntry *get_tablespace(Oid spcid)
{
    // InvalidOid stands for the database's default tablespace; replacing it before the lookup
    // makes both spellings share one entry.
    if (spcid == InvalidOid)
        spcid = MyDatabaseTableSpace;
    if (TableSpaceCacheHash == nullptr)
        InitializeTableSpaceCache();
    auto *spc = static_cast<TableSpaceCacheEntry *>(hash_search(TableSpaceCacheHash, &spcid, HT_LOOKUP, nullptr));
    if (spc != nullptr)
        return spc;
    TablespaceOptions *opts = nullptr;
    HeapTuple tp = SearchSysCache1(TABLESPACE_BY_OID, ObjectIdGetDatum(spcid));
    if (tp != nullptr) {
        bool isnull;
        Datum datum = SysCacheGetAttr(TABLESPACE_BY_OID, tp, Anum_qx_tablespace_spcoptions, &isnull);
        if (!isnull) {
            bytea *bytea_opts = tablespace_reloptions(datum, false);
            if (bytea_opts != nullptr) {
                // Copied because the entry outlives the memory context of the current call.
                opts = static_cast<TablespaceOptions *>(MemoryContextAlloc(CacheMemoryContext, VARSIZE(bytea_opts)));
                memcpy(opts, bytea_opts, VARSIZE(bytea_opts));
                pfree(bytea_opts);
            }
        }
        ReleaseSysCache(tp);
    }
    /* Entered only now: an error above leaves no entry. */
    spc = static_cast<TableSpaceCacheEntry *>(hash_search(TableSpaceCacheHash, &spcid, HT_INSERT, nullptr));
    // A null here records that there are no options, so the next call does not go to the catalog
    // again.
    spc->opts = opts;
    return spc;
}

} // namespace

// Either pointer may be null if the caller does not want that cost. With a random_page_cost of -1
// in the options the global setting is returned, with 1.5 the result is 1.5.
void get_tablespace_page_costs(Oid spcid, double *spc_random_page_cost, double *spc_seq_page_cost)
{
    TableSpaceCacheEntry *spc = get_tablespace(spcid);
    /* A negative cost in the options means the tablespace does not set it. */
    if (spc_random_page_cost != nullptr)
        *spc_random_page_cost = spc->opts == nullptr || spc->opts->random_page_cost < 0 ? random_page_cost
                                                                                       : spc->opts->random_page_cost;
    if (spc_seq_page_cost != nullptr)
        *spc_seq_page_cost =
            spc->opts == nullptr || spc->opts->seq_page_cost < 0 ? seq_page_cost : spc->opts->seq_page_cost;
}
