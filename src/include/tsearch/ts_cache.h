/*
 * The per-process caches of text-search parsers, initialised dictionaries
 * and configuration maps, and the configuration named by the setting
 * default_text_search_config. Records belong to the caches and stay at
 * their address for the life of the process; their contents may be rebuilt
 * by the next lookup after an invalidation.
 */
#pragma once

#include "corvex.h"

#include "fmgr.h"

struct TSParserCacheRecord {
    Oid parser_id; /* hash key */
    bool valid;
    Oid start_fn_id;
    Oid token_fn_id;
    Oid end_fn_id;
    Oid headline_fn_id; /* 0 when the parser has none */
    Oid lextype_fn_id;
    ResolvedFunction start;
    ResolvedFunction gettoken;
    ResolvedFunction end;
    ResolvedFunction headline; /* resolved only when headline_fn_id is set */
};

struct TSDictionaryCacheRecord {
    Oid dict_id; /* hash key */
    bool valid;
    Oid lexize_fn_id;
    ResolvedFunction lexize;
    MemoryContext dict_context; /* everything the template's init built */
    void *dict_data;            /* what the init function returned, or null */
};

/* The dictionaries of one token type, in map order. */
struct TokenDictList {
    int32 count;
    Oid *dict_ids; /* null when count is 0 */
};

struct TSConfigCacheRecord {
    Oid config_id; /* hash key */
    bool valid;
    Oid parser_id;
    int32 map_len;      /* highest mapped token type + 1; 0 when nothing is mapped */
    TokenDictList *map; /* indexed by token type, or null */
};

/* Token types of a configuration map lie in 1..TS_MAX_TOKEN_TYPE. */
constexpr int TS_MAX_TOKEN_TYPE = 256;
/* Dictionaries one token type may have. */
constexpr int TS_MAX_DICTS_PER_TOKEN = 100;

/* The cached record of the object, loaded when absent or invalid; catalog errors are internal errors. */
TSParserCacheRecord *lookup_ts_parser_cache(Oid prsId);
TSDictionaryCacheRecord *lookup_ts_dictionary_cache(Oid dictId);
TSConfigCacheRecord *lookup_ts_config_cache(Oid cfgId);

/*
 * The configuration that default_text_search_config names. With emitError
 * an empty setting or a missing name is an error, else they give 0.
 */
Oid getTSCurrentConfig(bool emitError);
