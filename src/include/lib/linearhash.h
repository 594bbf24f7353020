/*
 * A process-local hash table of fixed-size entries for the executor's
 * grouping tables: chains hung from buckets that grow one split at a time
 * (linear hashing, one entry per bucket on average), each element keeping
 * its key's hash so that a different key mostly costs one compare, and the
 * key test given inline by the caller instead of through a callback.
 *
 * Entries never move once made and are never removed one by one; all
 * memory is in the table's context. A walk visits the buckets in order and
 * each chain in the order its entries were made.
 */
#pragma once

#include "corvex.h"

#include "utils/palloc.h"

/*
 * An element: the caller's key space (keySpace bytes, possibly none), this
 * header, then the caller's entry.
 */
struct LinearHashElement {
    LinearHashElement *next;
    uint32 hashValue;
    uint32 keyNulls; /* the caller's, with its key space; zero when made */
};

/* The caller's entry starts this far after its element. */
constexpr Size LinearHashHeaderSize = MAXALIGN(sizeof(LinearHashElement));

/* Buckets per segment past the first; the first segment doubles up to this size. */
constexpr int LinearHashSegmentShift = 16;
constexpr uint32 LinearHashSegmentSize = 1u << LinearHashSegmentShift;

struct LinearHashTable {
    LinearHashElement ***segments; /* directory of bucket arrays */
    uint32 directorySize;          /* slots in segments */
    uint32 bucketsMade;            /* buckets that the allocated segments hold */
    uint32 maxBucket;              /* highest bucket in use */
    uint32 lowMask;                /* mask of the bucket half not yet split */
    uint32 highMask;               /* mask of the buckets after the split point */
    int64 entryCount;
    Size keySpace;           /* caller's bytes before each header, aligned */
    Size elementSize;        /* key space, header and caller's entry */
    char *freeElements;      /* unused part of the last batch */
    uint32 freeCount;        /* elements left there */
    uint32 nextBatch;        /* elements in the next batch */
    MemoryContext context;   /* holds everything of the table */
};

/* A position of a walk over every entry. */
struct LinearHashScan {
    const LinearHashTable *table;
    uint64 bucket;           /* next bucket to look at */
    LinearHashElement *next; /* element to return next, or null */
};

/*
 * An empty table in cxt for about nelem entries (at least 1): the smallest
 * power of two of buckets that is not below nelem. entrySize is the
 * caller's part of an entry; keySpace bytes before each element's header
 * are the caller's too, for a copy of the key that its match reads.
 */
void linear_hash_init(LinearHashTable *table, MemoryContext cxt, long nelem, Size entrySize, Size keySpace = 0);

inline void *linear_hash_entry(LinearHashElement *element)
{
    return reinterpret_cast<char *>(element) + LinearHashHeaderSize;
}

inline LinearHashElement *linear_hash_element(void *entry)
{
    return reinterpret_cast<LinearHashElement *>(static_cast<char *>(entry) - LinearHashHeaderSize);
}

/* The key space of an element (keySpace bytes before it). */
inline void *linear_hash_keys(const LinearHashTable *table, LinearHashElement *element)
{
    return reinterpret_cast<char *>(element) - table->keySpace;
}

/* The bucket of a hash value while maxBucket is the highest bucket. */
inline uint32 linear_hash_bucket_number(const LinearHashTable *table, uint32 hashValue)
{
    uint32 bucket = hashValue & table->highMask;
    /* Without a branch: whether the bucket lies past the split point depends on the hash. */
    uint32 keepHigh = (uint32) 0 - (uint32) (bucket <= table->maxBucket);
    return bucket & (table->lowMask | keepHigh);
}

inline LinearHashElement **linear_hash_bucket(const LinearHashTable *table, uint32 hashValue)
{
    uint32 bucket = linear_hash_bucket_number(table, hashValue);
    return &table->segments[bucket >> LinearHashSegmentShift][bucket & (LinearHashSegmentSize - 1)];
}

/*
 * Adds an element of hashValue at the chain end link (the null link found
 * by a search of that hash), splitting a bucket when the table is full;
 * returns its entry, not zeroed.
 */
void *linear_hash_append(LinearHashTable *table, LinearHashElement **link, uint32 hashValue);

/*
 * The entry of hashValue whose key matches (match(element) is true), or
 * null; with found given, a missing entry is made (not zeroed) and *found
 * tells which.
 */
template <typename Match>
inline void *linear_hash_search(LinearHashTable *table, uint32 hashValue, Match match, bool *found)
{
    LinearHashElement **link = linear_hash_bucket(table, hashValue);
    for (LinearHashElement *element = *link; element != nullptr; element = *link) {
        if (element->hashValue == hashValue && match(element)) {
            if (found != nullptr)
                *found = true;
            return linear_hash_entry(element);
        }
        link = &element->next;
    }
    if (found == nullptr)
        return nullptr;
    *found = false;
    return linear_hash_append(table, link, hashValue);
}

inline void linear_hash_scan_init(LinearHashScan *scan, const LinearHashTable *table)
{
    scan->table = table;
    scan->bucket = 0;
    scan->next = nullptr;
}

/* The next entry of the walk, or null at its end. */
void *linear_hash_scan_next(LinearHashScan *scan);
