/*
 * DynaHashTable, the server's hash table: fixed-size entries whose first
 * bytes are the key, growing by linear hashing, in a backend's own memory
 * context or in shared memory (optionally partitioned for separate locking),
 * with sequential scans and the standard key hash and match functions.
 * Local tables belong to their process; callers of a shared table hold its
 * owner's locks (the table guards only its shared free list and count).
 */
#pragma once

#include "corvex.h"

#include "storage/spin.h"

/* Hash of a key of keysize bytes. */
using HashValueFunc = uint32 (*)(const void *key, Size keysize);
/* 0 when the two keys are equal. */
using HashCompareFunc = int (*)(const void *key1, const void *key2, Size keysize);
/* Copies a key into a new entry. */
using HashCopyFunc = void *(*)(void *dest, const void *src, Size keysize);
/* Memory for the table's parts, or null when none can be had. */
using HashAllocFunc = void *(*)(Size request);

/* One element: chain link and stored hash value; the entry follows. */
struct HashElement {
    HashElement *link;
    uint32 hashvalue;
};
using HashBucket = HashElement *;
using HashSegment = HashBucket *;

/* The part of a table that all processes share for a shared table. */
struct DynaHashHeader {
    SpinLockWord mutex;          /* guards entry_count and free_list when partitioned */
    long entry_count;
    HashElement *free_list;
    long directory_size;
    long segment_count;
    uint32 max_bucket;
    uint32 high_mask;
    uint32 low_mask;
    Size key_size;
    Size entry_size;
    long partition_count;    /* 0 for none */
    long fill_factor;
    long max_directory_size; /* -1 for none */
    long segment_size;
    int32 segment_shift;
    int32 alloc_batch;
};

/* The per-process handle of a table; its name is stored right after it. */
struct DynaHashTable {
    DynaHashHeader *header;
    HashSegment *directory;
    HashValueFunc hash;
    HashCompareFunc match;
    HashCopyFunc key_copy;
    HashAllocFunc alloc;
    MemoryContext context; /* the table's own context; null when shared */
    char *name;
    bool is_shared;
    bool is_fixed;
    bool is_frozen;
    Size key_size;
    long segment_size;
    int segment_shift;
};

/* Creation options; each field is read only when its flag is given. */
struct DynaHashControl {
    long partition_count;
    long segment_size;
    long directory_size;
    long max_directory_size;
    long fill_factor;
    Size key_size;
    Size entry_size;
    HashValueFunc hash;
    HashCompareFunc match;
    HashCopyFunc key_copy;
    HashAllocFunc alloc;
    MemoryContext context;
    DynaHashHeader *shared_header;
};

#define HT_PARTITIONS 0x0001
#define HT_SEGMENT 0x0002
#define HT_DIRSIZE 0x0004
#define HT_FFACTOR 0x0008
#define HT_HASHFUNC 0x0010
#define HT_SIZES 0x0020
#define HT_SHARED 0x0040
#define HT_ATTACH 0x0080
#define HT_ALLOC 0x0100
#define HT_CONTEXT 0x0200
#define HT_COMPARE 0x0400
#define HT_KEYCOPY 0x0800
#define HT_FIXED 0x1000

/* Scans that may be open at once in one process. */
#define MAX_SEQ_SCANS 100

enum HashAction : int {
    HT_LOOKUP = 0,
    HT_INSERT = 1,
    HT_DELETE = 2,
    HT_INSERT_OR_NULL = 3,
};

/* State of one sequential scan; owned by the caller. */
struct DynaHashScan {
    DynaHashTable *table;
    uint32 bucket;           /* next bucket to look at */
    HashElement *next_entry; /* element to return next, or null */
};

/*
 * Creates a table sized for nelem entries. A local table lives in a new
 * context under info->context (HT_CONTEXT) or TopMemoryContext; a shared one
 * (HT_SHARED) uses info->shared_header and the directory space after it and
 * must come with HT_ALLOC. Raises "out of memory" on failure.
 */
DynaHashTable *hash_create(const char *name, long nelem, const DynaHashControl *info, int flags);
/* Deletes a local table's context, handle included; null does nothing. */
void hash_destroy(DynaHashTable *table);
/* Does nothing; kept for callers that report table statistics. */
void hash_stats(const char *label, DynaHashTable *table);

/*
 * Finds, enters or removes the entry of key. Returns the entry (for
 * HT_DELETE: the removed one, readable until the next insert) or null;
 * *found, when given, says whether the key was present. HT_INSERT raises
 * "out of memory" / "out of shared memory" when no element can be had,
 * HT_INSERT_OR_NULL returns null instead.
 */
void *hash_search_with_hash_value(DynaHashTable *table, const void *key, uint32 hashvalue,
                                  HashAction action, bool *found);
/* The same, hashing key with the table's hash function. */
void *hash_search(DynaHashTable *table, const void *key, HashAction action, bool *found);
/*
 * Removes an entry the caller holds, found by its stored hash value and its
 * address: no hashing, no key comparison. False, with the table unchanged,
 * when the entry is not in the table. The entry stays readable until the next
 * insert, as with HT_DELETE.
 */
bool hash_delete_entry(DynaHashTable *table, void *entry);
/* The table's hash of key, for callers that choose a partition lock first. */
uint32 get_hash_value(DynaHashTable *table, const void *key);
long hash_get_num_entries(DynaHashTable *table);

/*
 * Sequential scans. A registered scan keeps the table from splitting
 * buckets; it ends when hash_seq_search returns null or at hash_seq_term.
 * Deleting the entry just returned is safe.
 */
void hash_seq_init(DynaHashScan *status, DynaHashTable *table);
void *hash_seq_search(DynaHashScan *status);
void hash_seq_term(DynaHashScan *status);
/* No inserts from now on; scans of a frozen table are not registered. */
void hash_freeze(DynaHashTable *table);

/* Shared-memory sizing. */
Size hash_estimate_size(long num_entries, Size entry_size);
long hash_select_dirsize(long num_entries);
Size hash_get_shared_size(const DynaHashControl *info, int flags);

/* Transaction-end clean-up of the scan registry. */
void AtEOXact_HashTables(bool isCommit);
void AtEOSubXact_HashTables(bool isCommit, int nestDepth);

/* Standard key functions (hashfn.cpp). */
/* hash_any over the string up to its NUL or keysize - 1 characters. */
uint32 string_hash(const void *key, Size keysize);
/* hash_any over keysize bytes. */
uint32 tag_hash(const void *key, Size keysize);
/* hash_uint32 of the 32-bit value at key. */
uint32 oid_hash(const void *key, Size keysize);
/* bms_hash_value of the Bitmapset whose pointer is the key. */
uint32 bitmap_hash(const void *key, Size keysize);
/* 0 when the two pointed-to sets are equal (bms_equal), 1 otherwise. */
int bitmap_match(const void *key1, const void *key2, Size keysize);
/* strncmp of at most keysize - 1 characters. */
int string_compare(const void *key1, const void *key2, Size keysize);
/* Copies at most keysize - 1 characters and terminates. */
void *string_key_copy(void *dest, const void *src, Size keysize);
