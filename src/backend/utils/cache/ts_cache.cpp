/*
 * The per-process caches of text-search parsers, dictionaries and
 * configurations, and the current configuration setting.
 */
#include "tsearch/ts_cache.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "commands/tsearchcmds.h"
#include "nodes/list.h"
#include "utils/catcache.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/ruleutils.h"
#include "utils/syscache.h"
#include "utils/regproc.h"
#include "utils/snapmgr.h"

#include <cstdlib>

/* The cached current configuration, invalid until looked up again. */
Oid TSCurrentConfigCache = InvalidOid;

/* The setting's text (guc_tables.cpp). */
extern char *TSCurrentConfig;

namespace {


// Each table is created at the first lookup of its kind, and a null pointer means that its
// invalidation callback is not registered yet either.
DynaHashTable *TSParserCacheHash = nullptr;
DynaHashTable *TSDictionaryCacheHash = nullptr;
DynaHashTable *TSConfigCacheHash = nullptr;
// The last record returned of each kind, a shortcut past the hash lookup. These pointers may be
// kept because invalidation clears the valid flag and leaves the records in their tables.
TSParserCacheRecord *lastUsedParser = nullptr;
TSDictionaryCacheRecord *lastUsedDictionary = nullptr;
TSConfigCacheRecord *lastUsedConfig = nullptr;

/* Any change of an object of a kind makes every cached object of that kind invalid. */
void InvalidateTSCacheCallBack(Datum arg, int, uint32)
{
    // The table was passed as the callback argument at registration, which lets one function serve
    // all three kinds.
    auto *hash = reinterpret_cast<DynaHashTable *>(DatumGetPointer(arg));
    DynaHashScan status;
    hash_seq_init(&status, hash);
    /* Every record of the three kinds begins with its key and the valid flag. */
    struct Header {
        // Only these two leading fields are touched, so the record types may differ freely after
        // them; the static assertions below keep the flag's offset in step.
        Oid key;
        bool valid;
    };
    while (auto *entry = static_cast<Header *>(hash_seq_search(&status)))
        entry->valid = false;
    // The current setting was resolved to a configuration OID through the same catalog, so a
    // change there may make it name another object or none.
    if (hash == TSConfigCacheHash)
        TSCurrentConfigCache = InvalidOid;
}

static_assert(offsetof(TSParserCacheRecord, valid) == sizeof(Oid));
static_assert(offsetof(TSDictionaryCacheRecord, valid) == sizeof(Oid));
static_assert(offsetof(TSConfigCacheRecord, valid) == sizeof(Oid));

// Creates a table keyed by OID and registers the invalidation callback for each listed syscache.
// It must run once per kind, as every call makes a new table and registers again. The record type
// has to begin with its OID key.
template <typename Record>
DynaHashTable *create_ts_hash(const char *name, long nelem, std::initializer_list<int> caches)
{
    DynaHashControl ctl{};
    ctl.key_size = sizeof(Oid);
    ctl.entry_size = sizeof(Record);
    ctl.hash = oid_hash;
    DynaHashTable *hash = hash_create(name, nelem, &ctl, HT_SIZES | HT_HASHFUNC);
    for (int cacheid : caches)
        CacheRegisterSyscacheCallback(cacheid, InvalidateTSCacheCallBack, PointerGetDatum(hash));
    // The lookups allocate in CacheMemoryContext when they fill a record, so it must exist by the
    // time the table is handed back.
    if (CacheMemoryContext == nullptr)
        CreateCacheMemoryContext();
    return hash;
}

// Separate from lookup_ts_config_cache because getTSCurrentConfig needs the callback as well, even
// when no configuration record has been looked up. Both the configuration and its token map are
// watched, since a record combines the two.
void init_ts_config_cache()
{
    TSConfigCacheHash =
        create_ts_hash<TSConfigCacheRecord>("Tsearch configuration cache", 16, {TSCONFIG_BY_OID, TSCONFIGMAP_BY_CONFIG_TOKEN_SEQ});
}

// The null flag is dropped, so this is for columns that are not expected to be null; callers test
// the OID itself where 0 is not acceptable.
Oid oid_column(int cacheid, HeapTuple tup, int attnum)
{
    bool isnull;
    return DatumGetObjectId(SysCacheGetAttr(cacheid, tup, attnum, &isnull));
}

/* The configuration named by the setting's text, or 0. */
Oid lookup_config_name(const char *name)
{
    List *names = stringToQualifiedNameList(name);
    return get_ts_config_oid(names, true);
}

} // namespace

// Returns a record owned by the cache, which callers must not free. A stale record is refilled in
// place, so its address stays the same while its contents may change at a later lookup.
TSParserCacheRecord *lookup_ts_parser_cache(Oid prsId)
{
    if (TSParserCacheHash == nullptr)
        TSParserCacheHash = create_ts_hash<TSParserCacheRecord>("Tsearch parser cache", 4, {TSPARSER_BY_OID});
    // The valid flag is tested as well as the OID, because invalidation does not reset the
    // last-used pointer.
    if (lastUsedParser != nullptr && lastUsedParser->parser_id == prsId && lastUsedParser->valid)
        return lastUsedParser;
    auto *entry = static_cast<TSParserCacheRecord *>(hash_search(TSParserCacheHash, &prsId, HT_LOOKUP, nullptr));
    if (entry == nullptr || !entry->valid) {
        HeapTuple tp = SearchSysCache1(TSPARSER_BY_OID, ObjectIdGetDatum(prsId));
        if (tp == nullptr)
            elog(ERROR, "cache lookup failed for text search parser %u", prsId);
        Oid start = oid_column(TSPARSER_BY_OID, tp, Anum_qx_ts_parser_prsstart);
        Oid token = oid_column(TSPARSER_BY_OID, tp, Anum_qx_ts_parser_prstoken);
        Oid end = oid_column(TSPARSER_BY_OID, tp, Anum_qx_ts_parser_prsend);
        Oid headline = oid_column(TSPARSER_BY_OID, tp, Anum_qx_ts_parser_prsheadline);
        Oid lextype = oid_column(TSPARSER_BY_OID, tp, Anum_qx_ts_parser_prslextype);
        // The OIDs have been copied out, so the tuple can go before the checks below, which may
        // raise errors.
        ReleaseSysCache(tp);
        if (!OidIsValid(start))
            elog(ERROR, "text search parser %u has no prsstart method", prsId);
        if (!OidIsValid(token))
            elog(ERROR, "text search parser %u has no prstoken method", prsId);
        if (!OidIsValid(end))
            elog(ERROR, "text search parser %u has no prsend method", prsId);
        // Inserted only after the catalog row has passed its checks, so a bad parser OID adds no
        // record.
        if (entry == nullptr)
            entry = static_cast<TSParserCacheRecord *>(hash_search(TSParserCacheHash, &prsId, HT_INSERT, nullptr));
        *entry = TSParserCacheRecord{};
        // The reset above also cleared the key and the valid flag. The key goes back at once,
        // while the flag stays false until everything is filled in, so an error in between leaves
        // a record that the next lookup rebuilds.
        entry->parser_id = prsId;
        entry->start_fn_id = start;
        entry->token_fn_id = token;
        entry->end_fn_id = end;
        entry->headline_fn_id = headline;
        entry->lextype_fn_id = lextype;
        fmgr_info_cxt(start, &entry->start, CacheMemoryContext);
        fmgr_info_cxt(token, &entry->gettoken, CacheMemoryContext);
        fmgr_info_cxt(end, &entry->end, CacheMemoryContext);
        // The headline function is optional: without one, its OID is 0 and its call information
        // stays zeroed.
        if (OidIsValid(headline))
            fmgr_info_cxt(headline, &entry->headline, CacheMemoryContext);
        entry->valid = true;
    }
    lastUsedParser = entry;
    return entry;
}

// Joins the dictionary with its template: the template supplies the lexize and init functions, the
// dictionary the options given to init. What init builds lives in a memory context of the
// dictionary's own, so that a rebuild can discard it as a whole.
TSDictionaryCacheRecord *lookup_ts_dictionary_cache(Oid dictId)
{
    if (TSDictionaryCacheHash == nullptr)
        TSDictionaryCacheHash = create_ts_hash<TSDictionaryCacheRecord>("Tsearch dictionary cache", 8,
                                                                        {TSDICT_BY_OID, TSTEMPLATE_BY_OID});
    if (lastUsedDictionary != nullptr && lastUsedDictionary->dict_id == dictId && lastUsedDictionary->valid)
        return lastUsedDictionary;
    auto *entry =
        static_cast<TSDictionaryCacheRecord *>(hash_search(TSDictionaryCacheHash, &dictId, HT_LOOKUP, nullptr));
    if (entry == nullptr || !entry->valid) {
        HeapTuple tpdict = SearchSysCache1(TSDICT_BY_OID, ObjectIdGetDatum(dictId));
        if (tpdict == nullptr)
            elog(ERROR, "cache lookup failed for text search dictionary %u", dictId);
        Oid templateId = oid_column(TSDICT_BY_OID, tpdict, Anum_qx_ts_dict_dicttemplate);
        if (!OidIsValid(templateId))
            elog(ERROR, "text search dictionary %u has no template", dictId);
        // The dictionary tuple stays referenced meanwhile, as its name and init options are still
        // needed further down.
        HeapTuple tptmpl = SearchSysCache1(TSTEMPLATE_BY_OID, ObjectIdGetDatum(templateId));
        if (tptmpl == nullptr)
            elog(ERROR, "cache lookup failed for text search template %u", templateId);
        Oid initId = oid_column(TSTEMPLATE_BY_OID, tptmpl, Anum_qx_ts_template_tmplinit);
        Oid lexizeId = oid_column(TSTEMPLATE_BY_OID, tptmpl, Anum_qx_ts_template_tmpllexize);
        if (!OidIsValid(lexizeId))
            elog(ERROR, "text search template %u has no lexize method", templateId);

        MemoryContext dictContext;
        if (entry != nullptr) {
            /* Everything the previous initialisation built goes now, not before. */
            dictContext = entry->dict_context;
            MemoryContextResetAndDeleteChildren(dictContext);
        } else {
            bool isnull;
            const char *dictname =
                NameStr(*DatumGetName(SysCacheGetAttr(TSDICT_BY_OID, tpdict, Anum_qx_ts_dict_dictname, &isnull)));
            /* The context is made before the entry, so that an error leaves neither. */
            dictContext = AllocSetContextCreate(CacheMemoryContext, dictname, ALLOCSET_SMALL_SIZES);
            entry =
                static_cast<TSDictionaryCacheRecord *>(hash_search(TSDictionaryCacheHash, &dictId, HT_INSERT, nullptr));
        }
        *entry = TSDictionaryCacheRecord{};
        entry->dict_id = dictId;
        // Stored before the init function runs: if that fails, the record is left invalid but
        // still knows its context, which the next lookup resets and uses again.
        entry->dict_context = dictContext;
        entry->lexize_fn_id = lexizeId;
        // A template without an init function leaves dict_data null.
        if (OidIsValid(initId)) {
            // Whatever the init function allocates in the current context, and the option list
            // too, must last as long as the record.
            MemoryContext oldcontext = MemoryContextSwitchTo(dictContext);
            bool isnull;
            Datum opt = SysCacheGetAttr(TSDICT_BY_OID, tpdict, Anum_qx_ts_dict_dictinitoption, &isnull);
            // A dictionary without options passes an empty list, so the init function is called
            // either way.
            List *dictoptions = isnull ? NIL : deserialize_deflist(opt);
            entry->dict_data = DatumGetPointer(OidFunctionCall1(initId, PointerGetDatum(dictoptions)));
            MemoryContextSwitchTo(oldcontext);
        }
        ReleaseSysCache(tptmpl);
        ReleaseSysCache(tpdict);
        // Uses the dictionary's context rather than CacheMemoryContext, so the reset at a rebuild
        // covers this call information too.
        fmgr_info_cxt(lexizeId, &entry->lexize, dictContext);
        entry->valid = true;
    }
    lastUsedDictionary = entry;
    return entry;
}

// Builds an array indexed by token type, each slot listing the dictionaries for that type in the
// order of the map's index. Rows (1, A), (1, B), (3, C) give map_len 4: slot 1 holds A and B, slot
// 3 holds C, and slots 0 and 2 are empty.
TSConfigCacheRecord *lookup_ts_config_cache(Oid cfgId)
{
    if (TSConfigCacheHash == nullptr)
        init_ts_config_cache();
    if (lastUsedConfig != nullptr && lastUsedConfig->config_id == cfgId && lastUsedConfig->valid)
        return lastUsedConfig;
    auto *entry = static_cast<TSConfigCacheRecord *>(hash_search(TSConfigCacheHash, &cfgId, HT_LOOKUP, nullptr));
    if (entry == nullptr || !entry->valid) {
        HeapTuple tp = SearchSysCache1(TSCONFIG_BY_OID, ObjectIdGetDatum(cfgId));
        if (tp == nullptr)
            elog(ERROR, "cache lookup failed for text search configuration %u", cfgId);
        Oid parserId = oid_column(TSCONFIG_BY_OID, tp, Anum_qx_ts_config_cfgparser);
        ReleaseSysCache(tp);
        if (!OidIsValid(parserId))
            elog(ERROR, "text search configuration %u has no parser", cfgId);
        if (entry != nullptr) {
            // The lists are separate allocations reached through the map, so they are freed first;
            // slots for token types without dictionaries hold null.
            for (int i = 0; i < entry->map_len; i++)
                if (entry->map[i].dict_ids != nullptr)
                    pfree(entry->map[i].dict_ids);
            if (entry->map != nullptr)
                pfree(entry->map);
        } else {
            entry = static_cast<TSConfigCacheRecord *>(hash_search(TSConfigCacheHash, &cfgId, HT_INSERT, nullptr));
        }
        *entry = TSConfigCacheRecord{};
        // The reset above also dropped the pointers to the arrays just freed. If the scan below
        // fails, the record stays invalid with an empty map, and the next lookup does not free
        // them a second time.
        entry->config_id = cfgId;
        entry->parser_id = parserId;

        // Collected in a local array of the largest possible size, then copied at its real length
        // once the highest token type is known. The zeroed slots serve as the empty lists of types
        // that the scan skips.
        TokenDictList maplists[TS_MAX_TOKEN_TYPE + 1] = {};
        Oid mapdicts[TS_MAX_DICTS_PER_TOKEN];
        // The token type being collected, which is also the highest so far because the rows arrive
        // in ascending order. Starting at 0 makes the first row open a new group, as accepted
        // types begin at 1.
        int maxtokentype = 0;
        int ndicts = 0;
        // Saves the finished group under maxtokentype, so it has to be called before that variable
        // moves on to the next type.
        auto store_list = [&]() {
            auto *ids = static_cast<Oid *>(MemoryContextAlloc(CacheMemoryContext, sizeof(Oid) * (Size) ndicts));
            memcpy(ids, mapdicts, sizeof(Oid) * (Size) ndicts);
            maplists[maxtokentype].count = ndicts;
            maplists[maxtokentype].dict_ids = ids;
        };

        ScanKeyData mapskey;
        ScanKeyInit(&mapskey, Anum_qx_ts_config_map_mapcfg, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(cfgId));
        Relation maprel = heap_open(TSConfigMapRelationId, AccessShareLock);
        Relation mapidx = index_open(TSConfigMapIndexId, AccessShareLock);
        // The ordered scan is essential: the grouping below compares each row with the previous
        // type only, and the order of rows within a type becomes the order of its dictionaries.
        SysScanDesc mapscan = systable_beginscan_ordered(maprel, mapidx, SnapshotNow, 1, &mapskey);
        TupleDesc mapdesc = RelationGetDescr(maprel);
        while (HeapTuple maptup = systable_getnext_ordered(mapscan, ScanDirectionKind::Forward)) {
            bool isnull;
            int toktype = DatumGetInt32(heap_getattr(maptup, Anum_qx_ts_config_map_maptokentype, mapdesc, &isnull));
            Oid dict = DatumGetObjectId(heap_getattr(maptup, Anum_qx_ts_config_map_mapdict, mapdesc, &isnull));
            // The type is used as an index into maplists, so it is checked against the array's
            // bounds first.
            if (toktype <= 0 || toktype > TS_MAX_TOKEN_TYPE)
                elog(ERROR, "maptokentype value %d is out of range", toktype);
            // Going back to an earlier type would overwrite a list already stored, so it is an
            // error.
            if (toktype < maxtokentype)
                elog(ERROR, "maptokentype entries are out of order");
            if (toktype > maxtokentype) {
                // Nothing has been collected yet at the first row, so there is no group to save.
                if (ndicts > 0)
                    store_list();
                maxtokentype = toktype;
                mapdicts[0] = dict;
                ndicts = 1;
            } else {
                if (ndicts >= TS_MAX_DICTS_PER_TOKEN)
                    elog(ERROR, "too many qx_ts_config_map entries for one token type");
                mapdicts[ndicts++] = dict;
            }
        }
        systable_endscan_ordered(mapscan);
        index_close(mapidx, AccessShareLock);
        heap_close(maprel, AccessShareLock);

        // The last group has no following row to trigger its saving, so it is stored here. A
        // configuration without map rows keeps map null and map_len 0, and is still valid.
        if (ndicts > 0) {
            store_list();
            // One more than the highest type, so that the type itself can be the index.
            entry->map_len = maxtokentype + 1;
            entry->map = static_cast<TokenDictList *>(
                MemoryContextAlloc(CacheMemoryContext, sizeof(TokenDictList) * (Size) entry->map_len));
            memcpy(entry->map, maplists, sizeof(TokenDictList) * (Size) entry->map_len);
        }
        entry->valid = true;
    }
    lastUsedConfig = entry;
    return entry;
}

// Resolves the setting's text once and keeps the OID until the setting or a configuration changes.
// With emitError false, an unset or unknown configuration gives InvalidOid instead of an error.
Oid getTSCurrentConfig(bool emitError)
{
    if (OidIsValid(TSCurrentConfigCache))
        return TSCurrentConfigCache;
    if (TSCurrentConfig == nullptr || *TSCurrentConfig == '\0') {
        if (emitError)
            elog(ERROR, "text search configuration isn't set");
        return InvalidOid;
    }
    /* So that the invalidation callback is there to forget the result. */
    if (TSConfigCacheHash == nullptr)
        init_ts_config_cache();
    List *names = stringToQualifiedNameList(TSCurrentConfig);
    // InvalidOid also marks the cache as empty, so a failed lookup is not remembered and the next
    // call tries again.
    TSCurrentConfigCache = get_ts_config_oid(names, !emitError);
    return TSCurrentConfigCache;
}

// Replaces the given name with its schema-qualified form, so that a later change of the search
// path does not alter its meaning: english found in schema s is stored as s.english. Returning
// false rejects the value.
bool check_TSCurrentConfig(char **newval, void **, GucSource source)
{
    /* Outside a transaction the catalogs cannot be read; the value is looked up at use. */
    if (!IsTransactionState())
        return true;
    Oid cfgId = lookup_config_name(*newval);
    if (!OidIsValid(cfgId)) {
        if (source == GUC_SOURCE_TEST) {
            /* A per-database or per-role value may name what another database has. */
            ereport(NOTICE, (errcode(ERRCODE_UNDEFINED_OBJECT),
                             errmsg("text search configuration \"%s\" does not exist", *newval)));
            // Accepted as written, without qualification, since there is no configuration here to
            // take a schema from.
            return true;
        }
        return false;
    }
    HeapTuple tuple = SearchSysCache1(TSCONFIG_BY_OID, ObjectIdGetDatum(cfgId));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for text search configuration %u", cfgId);
    bool isnull;
    const char *cfgname =
        NameStr(*DatumGetName(SysCacheGetAttr(TSCONFIG_BY_OID, tuple, Anum_qx_ts_config_cfgname, &isnull)));
    Oid nsp = oid_column(TSCONFIG_BY_OID, tuple, Anum_qx_ts_config_cfgnamespace);
    // Quotes the parts where needed, because the text is parsed as a qualified name again when it
    // is used.
    char *buf = quote_qualified_identifier(get_namespace_name(nsp), cfgname);
    ReleaseSysCache(tuple);
    /* The setting's values live outside memory contexts. */
    char *copy = strdup(buf);
    pfree(buf);
    // Out of memory rejects the new value and leaves the caller's string in place.
    if (copy == nullptr)
        return false;
    // The old string is released only once its replacement exists; both come from malloc, not from
    // a memory context.
    free(*newval);
    *newval = copy;
    return true;
}

// Only forgets the resolved OID; the lookup waits for getTSCurrentConfig, since a setting can also
// be assigned where the catalogs cannot be read.
void assign_TSCurrentConfig(const char *, void *)
{
    TSCurrentConfigCache = InvalidOid;
}
