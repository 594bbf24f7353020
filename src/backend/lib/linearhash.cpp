/*
 * Linear-hashing table of fixed-size entries: making, growing and walking.
 *
 * The table starts with a power of two of buckets and splits one bucket
 * for every entry added once it holds as many entries as buckets, so a
 * chain holds about one element. A split moves the elements of bucket
 * (new & lowMask) whose hash selects the new bucket, keeping both chains in
 * their order, so a chain always lists its entries in the order they were
 * made.
 */
#include "corvex.h"

#include "lib/linearhash.h"

#include "utils/memutils.h"

#include <algorithm>
#include <cstring>

namespace {

/* Elements of the first batch and the most of any batch. */
constexpr uint32 first_batch = 32;
constexpr uint32 largest_batch = 1024;

/* Smallest power of two not below num (at least 1), and never past 2^31 so that the masks fit. */
uint32 buckets_for(long num)
{
    uint32 n = 1;
    while (n < (uint32) 1 << 31 && (long) n < num)
        n <<= 1;
    return n;
}

LinearHashElement **zeroed_buckets(MemoryContext cxt, uint32 count)
{
    Size bytes = sizeof(LinearHashElement *) * count;
    auto *buckets = static_cast<LinearHashElement **>(MemoryContextAlloc(cxt, bytes));
    memset(buckets, 0, bytes);
    return buckets;
}

/* Room for bucket number `bucket`: the first segment doubles until it is full size, then whole segments follow. */
void make_bucket(LinearHashTable *table, uint32 bucket)
{
    if (bucket < table->bucketsMade)
        return;
    if (table->bucketsMade < LinearHashSegmentSize) {
        uint32 size = table->bucketsMade * 2;
        LinearHashElement **grown = zeroed_buckets(table->context, size);
        memcpy(grown, table->segments[0], sizeof(LinearHashElement *) * table->bucketsMade);
        pfree(table->segments[0]);
        table->segments[0] = grown;
        table->bucketsMade = size;
        return;
    }
    uint32 segment = bucket >> LinearHashSegmentShift;
    if (segment >= table->directorySize) {
        uint32 size = table->directorySize * 2;
        auto *directory =
            static_cast<LinearHashElement ***>(MemoryContextAlloc(table->context, sizeof(LinearHashElement **) * size));
        memcpy(directory, table->segments, sizeof(LinearHashElement **) * table->directorySize);
        memset(directory + table->directorySize, 0, sizeof(LinearHashElement **) * (size - table->directorySize));
        pfree(table->segments);
        table->segments = directory;
        table->directorySize = size;
    }
    table->segments[segment] = zeroed_buckets(table->context, LinearHashSegmentSize);
    table->bucketsMade += LinearHashSegmentSize;
}

/* One bucket more: the elements of its partner that now hash to it move over, in order. */
void split_bucket(LinearHashTable *table)
{
    uint32 newBucket = table->maxBucket + 1;
    make_bucket(table, newBucket);
    uint32 oldBucket = newBucket & table->lowMask;
    table->maxBucket = newBucket;
    if (newBucket > table->highMask) {
        table->lowMask = table->highMask;
        table->highMask = newBucket | table->lowMask;
    }
    LinearHashElement **oldLink =
        &table->segments[oldBucket >> LinearHashSegmentShift][oldBucket & (LinearHashSegmentSize - 1)];
    LinearHashElement **newLink =
        &table->segments[newBucket >> LinearHashSegmentShift][newBucket & (LinearHashSegmentSize - 1)];
    LinearHashElement *next;
    for (LinearHashElement *element = *oldLink; element != nullptr; element = next) {
        next = element->next;
        if (linear_hash_bucket_number(table, element->hashValue) == oldBucket) {
            *oldLink = element;
            oldLink = &element->next;
        } else {
            *newLink = element;
            newLink = &element->next;
        }
    }
    *oldLink = nullptr;
    *newLink = nullptr;
}

} // namespace

void linear_hash_init(LinearHashTable *table, MemoryContext cxt, long nelem, Size entrySize, Size keySpace)
{
    uint32 nbuckets = buckets_for(nelem);
    table->context = cxt;
    table->maxBucket = table->lowMask = nbuckets - 1;
    table->highMask = (nbuckets - 1) * 2 + 1;
    table->entryCount = 0;
    table->keySpace = MAXALIGN(keySpace);
    table->elementSize = table->keySpace + LinearHashHeaderSize + MAXALIGN(entrySize);
    table->freeElements = nullptr;
    table->freeCount = 0;
    /* A small table gets what it asked for in one batch. */
    table->nextBatch = nelem < (long) first_batch ? (uint32) std::max(nelem, 1L) : first_batch;

    uint32 firstSegment = std::min(nbuckets, LinearHashSegmentSize);
    uint32 segments = (nbuckets + LinearHashSegmentSize - 1) / LinearHashSegmentSize;
    table->directorySize = 1;
    while (table->directorySize < segments)
        table->directorySize *= 2;
    table->segments = static_cast<LinearHashElement ***>(
        MemoryContextAlloc(cxt, sizeof(LinearHashElement **) * table->directorySize));
    memset(table->segments, 0, sizeof(LinearHashElement **) * table->directorySize);
    table->segments[0] = zeroed_buckets(cxt, firstSegment);
    for (uint32 i = 1; i < segments; i++)
        table->segments[i] = zeroed_buckets(cxt, LinearHashSegmentSize);
    table->bucketsMade = segments == 1 ? firstSegment : segments * LinearHashSegmentSize;
}

void *linear_hash_append(LinearHashTable *table, LinearHashElement **link, uint32 hashValue)
{
    if (table->freeCount == 0) {
        uint32 batch = table->nextBatch;
        table->freeElements = static_cast<char *>(MemoryContextAlloc(table->context, table->elementSize * batch));
        table->freeCount = batch;
        table->nextBatch = std::min(std::max(batch, first_batch) * 2, largest_batch);
    }
    auto *element = reinterpret_cast<LinearHashElement *>(table->freeElements + table->keySpace);
    table->freeElements += table->elementSize;
    table->freeCount--;
    element->next = nullptr;
    element->hashValue = hashValue;
    element->keyNulls = 0;
    *link = element;
    table->entryCount++;
    /* As many entries as buckets: one more bucket. */
    if (table->entryCount > (int64) table->maxBucket && table->maxBucket < UINT32_MAX)
        split_bucket(table);
    return linear_hash_entry(element);
}

void *linear_hash_scan_next(LinearHashScan *scan)
{
    LinearHashElement *element = scan->next;
    const LinearHashTable *table = scan->table;
    while (element == nullptr) {
        if (scan->bucket > table->maxBucket)
            return nullptr;
        uint32 bucket = (uint32) scan->bucket++;
        element = table->segments[bucket >> LinearHashSegmentShift][bucket & (LinearHashSegmentSize - 1)];
    }
    scan->next = element->next;
    return linear_hash_entry(element);
}
