/*
 * The shared buffer lookup table: page identity to buffer position, in 16
 * partitions each guarded by its own mapping lock, which the callers hold.
 */
#include "corvex.h"

#include "access/hash.h"
#include "storage/buf_internals.h"
#include "storage/shmem.h"
#include "utils/hsearch.h"

namespace {

DynaHashTable *SharedBufHash = nullptr;

} // namespace

Size BufTableShmemSize(int32 size)
{
    return hash_estimate_size(size, sizeof(BufferMapEntry));
}

void InitBufTable(int32 size)
{
    DynaHashControl info;

    memset(&info, 0, sizeof(info));
    info.key_size = sizeof(PageTag);
    info.entry_size = sizeof(BufferMapEntry);
    info.hash = tag_hash;
    info.partition_count = NUM_BUFFER_PARTITIONS;
    SharedBufHash =
        ShmemInitHash("Shared Buffer Lookup Table", size, size, &info, HT_SIZES | HT_HASHFUNC | HT_PARTITIONS);
}

uint32 BufTableHashCode(const PageTag *tagPtr)
{
    /*
     * The table's own hash function's value (tag_hash of the 20 bytes),
     * computed inline for the fixed size: every buffer lookup starts here.
     */
    return hash_any_fixed<sizeof(PageTag)>(tagPtr);
}

int32 BufTableLookup(const PageTag *tagPtr, uint32 hashcode)
{
    auto *result =
        static_cast<BufferMapEntry *>(hash_search_with_hash_value(SharedBufHash, tagPtr, hashcode, HT_LOOKUP, nullptr));
    return result == nullptr ? -1 : result->id;
}

int32 BufTableInsert(const PageTag *tagPtr, uint32 hashcode, int32 buf_id)
{
    bool found;

    /* An empty tag would collide with every free buffer's. */
    Assert(buf_id >= 0);
    Assert(tagPtr->tagBlock != InvalidBlockNumber && tagPtr->tagFork != InvalidForkNumber);

    auto *result =
        static_cast<BufferMapEntry *>(hash_search_with_hash_value(SharedBufHash, tagPtr, hashcode, HT_INSERT, &found));
    if (found)
        return result->id;
    result->id = buf_id;
    return -1;
}

void BufTableDelete(const PageTag *tagPtr, uint32 hashcode)
{
    if (hash_search_with_hash_value(SharedBufHash, tagPtr, hashcode, HT_DELETE, nullptr) == nullptr)
        elog(ERROR, "shared buffer hash table corrupted");
}
