/*
 * The hash join's inner hash table and the Hash node that fills it.
 *
 * A row's bucket is the low bucketBits of its hash value and its batch the
 * bits above them, so doubling the batch count never moves a row to another
 * bucket and only ever moves it to a later batch. Rows of later batches wait
 * in one temporary file per batch and side; each record is the 4-byte hash
 * value followed by the minimal tuple, whose first word is its length.
 */
#include "corvex.h"

#include "executor/nodeHash.h"

#include "catalog/bootstrap_tables.h"
#include "commands/tablespace.h"
#include "executor/execGrouping.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "miscadmin.h"
#include "storage/buffile.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>

namespace {

/* Rows a bucket should hold on average when memory is full. */
constexpr int NTUP_PER_BUCKET = 10;
/* Per-row overhead in the table: the entry header, then the minimal tuple's own header. */
constexpr int HASH_TUPLE_OVERHEAD = 16 + 16;
/* Share of the memory set aside for the skew table of the outer side's most common values. */
constexpr int SKEW_WORK_MEM_PERCENT = 2;
/* Bytes a skew value costs beyond its row: its bucket, slots and order entry. */
constexpr unsigned SKEW_BUCKET_OVERHEAD = 84;
/* The most common values must cover at least this share of the outer side to be worth a skew table. */
constexpr double SKEW_MIN_OUTER_FRACTION = 0.01;
/* The statistics slot kind of most common values. */
constexpr int STATISTIC_KIND_MCV = 1;
/* Bucket arrays never hold more pointers than this. */
constexpr long MAX_BUCKET_POINTERS = 1073741823;

int my_log2(long num)
{
    int i = 0;
    for (long limit = 1; limit < num; limit <<= 1)
        i++;
    return i;
}

void add_space(JoinHashTable *hashtable, int64 bytes, bool skew)
{
    hashtable->spaceUsed += bytes;
    if (skew)
        hashtable->skewSpaceUsed += bytes;
    if (hashtable->spaceUsed > hashtable->spacePeak)
        hashtable->spacePeak = hashtable->spaceUsed;
}

/* The main table's rows are packed into chunks of this size; larger rows get a chunk of their own. */
constexpr size_t DENSE_CHUNK_SIZE = 32 * 1024;
constexpr size_t DENSE_OWN_CHUNK = DENSE_CHUNK_SIZE / 4;

struct DenseChunk {
    DenseChunk *next;
};
constexpr size_t DENSE_CHUNK_HEADER = MAXALIGN(sizeof(DenseChunk));

/* Room for a main-table entry of size bytes in the table's chunks. */
void *dense_alloc(JoinHashTable *hashtable, size_t size)
{
    size = MAXALIGN(size);
    if (size > DENSE_OWN_CHUNK) {
        auto *chunk = (DenseChunk *) MemoryContextAlloc(hashtable->batchContext, DENSE_CHUNK_HEADER + size);
        /* Behind the newest chunk, whose free end stays in use. */
        auto *newest = (DenseChunk *) hashtable->denseChunks;
        if (newest != nullptr) {
            chunk->next = newest->next;
            newest->next = chunk;
        } else {
            chunk->next = nullptr;
            hashtable->denseChunks = chunk;
        }
        return (char *) chunk + DENSE_CHUNK_HEADER;
    }
    if (size > hashtable->denseLeft) {
        auto *chunk = (DenseChunk *) MemoryContextAlloc(hashtable->batchContext, DENSE_CHUNK_SIZE);
        chunk->next = (DenseChunk *) hashtable->denseChunks;
        hashtable->denseChunks = chunk;
        hashtable->denseFree = (char *) chunk + DENSE_CHUNK_HEADER;
        hashtable->denseLeft = DENSE_CHUNK_SIZE - DENSE_CHUNK_HEADER;
    }
    void *result = hashtable->denseFree;
    hashtable->denseFree += size;
    hashtable->denseLeft -= size;
    return result;
}

/* The chunks as of now are another owner's: new entries go to new chunks. */
DenseChunk *take_dense_chunks(JoinHashTable *hashtable)
{
    auto *chunks = (DenseChunk *) hashtable->denseChunks;
    hashtable->denseChunks = nullptr;
    hashtable->denseFree = nullptr;
    hashtable->denseLeft = 0;
    return chunks;
}

void free_dense_chunks(DenseChunk *chunk)
{
    while (chunk != nullptr) {
        DenseChunk *next = chunk->next;
        pfree(chunk);
        chunk = next;
    }
}

/*
 * A copy of the slot's row as a new entry in the batch memory, match flag
 * clear: packed for the main table, allocated alone for the skew table.
 */
HashTupleEntry *copy_into_entry(JoinHashTable *hashtable, TupleTableSlot *slot, uint32 hashvalue, bool skew)
{
    /*
     * A slot holding a heap tuple (a scan's row) is copied straight into the
     * entry, as the minimal tuple minimal_tuple_from_heap_tuple would make,
     * without making that copy in the slot first.
     */
    HeapTuple heap = slot->tts_mintuple == nullptr ? slot->tts_tuple : nullptr;
    MinimalTuple row = heap == nullptr ? ExecFetchSlotMinimalTuple(slot) : nullptr;
    uint32 len = heap != nullptr ? heap->t_len - MINIMAL_TUPLE_OFFSET : row->t_len;
    size_t size = HASH_TUPLE_HEADER_SIZE + len;
    HashTupleEntry *entry = (HashTupleEntry *) (skew ? MemoryContextAlloc(hashtable->batchContext, size)
                                                     : dense_alloc(hashtable, size));
    entry->hashvalue = hashvalue;
    entry->sameHashLater = true;
    MinimalTuple stored = HashTupleRow(entry);
    if (heap != nullptr) {
        memcpy(stored, (char *) heap->t_data + MINIMAL_TUPLE_OFFSET, len);
        stored->t_len = len;
        memset(stored->mt_padding, 0, sizeof(stored->mt_padding));
    } else {
        memcpy(stored, row, len);
    }
    HashRowClearMatch(stored);
    return entry;
}

size_t entry_size(HashTupleEntry *entry) { return HASH_TUPLE_HEADER_SIZE + HashTupleRow(entry)->t_len; }

/* Zeroed batch-file arrays for nbatch batches in the table's memory. */
void make_batch_files(JoinHashTable *hashtable, int nbatch)
{
    hashtable->innerBatchFiles = (BufFile **) MemoryContextAllocZero(hashtable->tableContext, sizeof(BufFile *) * nbatch);
    hashtable->outerBatchFiles = (BufFile **) MemoryContextAllocZero(hashtable->tableContext, sizeof(BufFile *) * nbatch);
    PrepareTempTablespaces();
}

void ExecHashIncreaseNumBatches(JoinHashTable *hashtable)
{
    if (!hashtable->growthAllowed || hashtable->batchCount > MAX_HASH_BATCHES)
        return;
    int oldnbatch = hashtable->batchCount;
    int nbatch = oldnbatch * 2;

    if (hashtable->innerBatchFiles == nullptr) {
        make_batch_files(hashtable, nbatch);
    } else {
        auto grow = [&](BufFile **files) {
            files = (BufFile **) repalloc(files, sizeof(BufFile *) * nbatch);
            memset(files + oldnbatch, 0, sizeof(BufFile *) * (nbatch - oldnbatch));
            return files;
        };
        hashtable->innerBatchFiles = grow(hashtable->innerBatchFiles);
        hashtable->outerBatchFiles = grow(hashtable->outerBatchFiles);
    }
    hashtable->batchCount = nbatch;

    /* The rows that stay are packed into new chunks, in their chain order; the old chunks go. */
    DenseChunk *oldChunks = take_dense_chunks(hashtable);
    long ninmemory = 0;
    long nfreed = 0;
    for (int i = 0; i < hashtable->bucketCount; i++) {
        HashTupleEntry **link = &hashtable->buckets[i];
        while (HashTupleEntry *entry = *link) {
            ninmemory++;
            int bucketno;
            int batchno;
            ExecHashGetBucketAndBatch(hashtable, entry->hashvalue, &bucketno, &batchno);
            Assert(bucketno == i);
            if (batchno == hashtable->currentBatch) {
                size_t size = entry_size(entry);
                auto *copy = (HashTupleEntry *) dense_alloc(hashtable, size);
                memcpy(copy, entry, size);
                *link = copy;
                link = &copy->next;
                continue;
            }
            Assert(batchno > hashtable->currentBatch);
            ExecHashJoinSaveTuple(HashTupleRow(entry), entry->hashvalue, &hashtable->innerBatchFiles[batchno]);
            *link = entry->next;
            hashtable->spaceUsed -= (int64) entry_size(entry);
            nfreed++;
        }
    }
    free_dense_chunks(oldChunks);
    /* Moving all or none means the hash values do not split: doubling again would not help either. */
    if (nfreed == 0 || nfreed == ninmemory)
        hashtable->growthAllowed = false;
}

/* The slot of hashvalue in the skew table: the one holding its bucket, or the empty one where it would go. */
int skew_probe(JoinHashTable *hashtable, uint32 hashvalue)
{
    int mask = hashtable->skewSlotCount - 1;
    int slot = (int) (hashvalue & (uint32) mask);
    while (hashtable->skewSlots[slot] != nullptr && hashtable->skewSlots[slot]->hashvalue != hashvalue)
        slot = (slot + 1) & mask;
    return slot;
}

void ExecHashBuildSkewHash(JoinHashTable *hashtable, Hash *node, int mcvsToUse)
{
    if (!OidIsValid(node->skewTable) || mcvsToUse <= 0)
        return;
    HeapTuple statsTuple = SearchSysCache3(STATISTIC_BY_RELATION_COLUMN_INHERIT, ObjectIdGetDatum(node->skewTable),
                                           Int16GetDatum(node->skewColumn), BoolGetDatum(node->skewInherit));
    if (statsTuple == nullptr)
        return;

    Datum *values = nullptr;
    int nvalues = 0;
    float4 *numbers = nullptr;
    int nnumbers = 0;
    if (get_attstatsslot(statsTuple, node->skewColType, node->skewColTypmod, STATISTIC_KIND_MCV, InvalidOid, nullptr,
                         &values, &nvalues, &numbers, &nnumbers)) {
        if (mcvsToUse > nvalues)
            mcvsToUse = nvalues;
        if (mcvsToUse > nnumbers)
            mcvsToUse = nnumbers;
        double frac = 0;
        for (int i = 0; i < mcvsToUse; i++)
            frac += numbers[i];
        if (frac >= SKEW_MIN_OUTER_FRACTION) {
            int nbuckets = 2;
            while (nbuckets <= mcvsToUse)
                nbuckets <<= 1;
            nbuckets *= 4;
            hashtable->skewActive = true;
            hashtable->skewSlotCount = nbuckets;
            hashtable->skewSlots =
                (SkewBucket **) MemoryContextAllocZero(hashtable->batchContext, sizeof(SkewBucket *) * nbuckets);
            hashtable->skewSlotOrder = (int *) MemoryContextAllocZero(hashtable->batchContext, sizeof(int) * mcvsToUse);
            add_space(hashtable, (int64) nbuckets * 8 + (int64) mcvsToUse * 4, true);

            ResolvedFunction *hashfunc = &hashtable->outerHashFunctions[0];
            for (int i = 0; i < mcvsToUse; i++) {
                uint32 hashvalue = DatumGetUInt32(FunctionCall1Coll(hashfunc, InvalidOid, values[i]));
                int slot = skew_probe(hashtable, hashvalue);
                /* Two values of one hash share the bucket the first made. */
                if (hashtable->skewSlots[slot] != nullptr)
                    continue;
                SkewBucket *bucket = (SkewBucket *) MemoryContextAlloc(hashtable->batchContext, sizeof(SkewBucket));
                bucket->hashvalue = hashvalue;
                bucket->tuples = nullptr;
                hashtable->skewSlots[slot] = bucket;
                hashtable->skewSlotOrder[hashtable->skewBucketCount++] = slot;
                add_space(hashtable, SKEW_BUCKET_SIZE, true);
            }
        }
        free_attstatsslot(node->skewColType, values, nvalues, numbers, nnumbers);
    }
    ReleaseSysCache(statsTuple);
}

/* Gives the least common skew value's rows back to the main table or their batch files. */
void ExecHashRemoveNextSkewBucket(JoinHashTable *hashtable)
{
    int slot = hashtable->skewSlotOrder[hashtable->skewBucketCount - 1];
    SkewBucket *bucket = hashtable->skewSlots[slot];
    int bucketno;
    int batchno;
    ExecHashGetBucketAndBatch(hashtable, bucket->hashvalue, &bucketno, &batchno);

    HashTupleEntry *entry = bucket->tuples;
    while (entry != nullptr) {
        HashTupleEntry *next = entry->next;
        int64 size = (int64) entry_size(entry);
        if (batchno == hashtable->currentBatch) {
            /* The row stays in memory, match flag and all, packed with the main table's: only the skew share shrinks. */
            auto *moved = (HashTupleEntry *) dense_alloc(hashtable, (size_t) size);
            memcpy(moved, entry, (size_t) size);
            moved->sameHashLater = true;
            pfree(entry);
            moved->next = hashtable->buckets[bucketno];
            hashtable->buckets[bucketno] = moved;
            hashtable->skewSpaceUsed -= size;
        } else {
            ExecHashJoinSaveTuple(HashTupleRow(entry), entry->hashvalue, &hashtable->innerBatchFiles[batchno]);
            pfree(entry);
            hashtable->spaceUsed -= size;
            hashtable->skewSpaceUsed -= size;
        }
        entry = next;
    }

    hashtable->skewSlots[slot] = nullptr;
    pfree(bucket);
    hashtable->skewBucketCount--;
    hashtable->spaceUsed -= SKEW_BUCKET_SIZE;
    hashtable->skewSpaceUsed -= SKEW_BUCKET_SIZE;

    if (hashtable->skewBucketCount == 0) {
        hashtable->skewActive = false;
        pfree(hashtable->skewSlots);
        pfree(hashtable->skewSlotOrder);
        hashtable->skewSlots = nullptr;
        hashtable->skewSlotOrder = nullptr;
        hashtable->spaceUsed -= hashtable->skewSpaceUsed;
        hashtable->skewSpaceUsed = 0;
    }
}

/* A chain that grows past this many entries keeps every sameHashLater set instead of being walked on each append. */
constexpr int SAME_HASH_WALK_LIMIT = 8;

/*
 * Notes in the sameHashLater flags that entry is appended to a chain being
 * built, which runs from *head to the link end (not yet terminated) and has
 * *length entries: the earlier entries of entry's hash value now have a
 * later one, and entry has none yet.
 */
void note_same_hash(HashTupleEntry **head, HashTupleEntry **end, HashTupleEntry *entry, int *length)
{
    if (*length > SAME_HASH_WALK_LIMIT) {
        entry->sameHashLater = true;
        return;
    }
    if (++*length > SAME_HASH_WALK_LIMIT) {
        for (HashTupleEntry **link = head; link != end; link = &(*link)->next)
            (*link)->sameHashLater = true;
        entry->sameHashLater = true;
        return;
    }
    for (HashTupleEntry **link = head; link != end; link = &(*link)->next)
        if ((*link)->hashvalue == entry->hashvalue)
            (*link)->sameHashLater = true;
    entry->sameHashLater = false;
}

/*
 * The next call goes on along the chain after entry: its next entry is
 * fetched into the cache while the caller handles this match.
 */
inline void prefetch_rest_of_chain(const HashTupleEntry *entry)
{
    if (entry->sameHashLater && entry->next != nullptr)
        __builtin_prefetch(entry->next);
}

/* Makes entry's row the hash-row slot's and econtext's inner row. */
void present_inner_row(HashJoinNodeState *hjstate, ExprContext *econtext, HashTupleEntry *entry)
{
    TupleTableSlot *inntuple = ExecStoreMinimalTuple(HashTupleRow(entry), hjstate->hashTupleSlot, false);
    econtext->innerTuple = inntuple;
    ResetExprContext(econtext);
    hjstate->curTuple = entry;
}

[[noreturn]] void raise_read_error(const char *routine = __builtin_FUNCTION())
{
    /* A file that simply ends early sets no system error: report it as the I/O fault it is. */
    if (errno == 0)
        errno = EIO;
    ereport_as(routine, ERROR, (errcode_for_file_access(), errmsg("could not read from hash-join temporary file: %m")));
}

} // namespace

void ExecChooseHashTableSize(double ntuples, int tupwidth, bool useskew, int *numbuckets, int *numbatches,
                             int *num_skew_mcvs)
{
    if (ntuples <= 0.0)
        ntuples = 1000.0;

    int tupsize = HASH_TUPLE_OVERHEAD + (int) MAXALIGN((unsigned) tupwidth);
    double inner_rel_bytes = ntuples * tupsize;
    long hash_table_bytes = (long) work_mem * 1024L;

    *num_skew_mcvs = 0;
    if (useskew) {
        long skew_table_bytes = hash_table_bytes * SKEW_WORK_MEM_PERCENT / 100;
        unsigned long mcvs = (unsigned long) skew_table_bytes / ((unsigned long) tupsize + SKEW_BUCKET_OVERHEAD);
        if (mcvs > 0) {
            *num_skew_mcvs = mcvs > (unsigned long) INT_MAX ? INT_MAX : (int) mcvs;
            hash_table_bytes -= skew_table_bytes;
        }
    }

    long max_pointers = std::min((long) work_mem * 1024L / (long) sizeof(void *), MAX_BUCKET_POINTERS);

    long nbuckets;
    int nbatch = 1;
    if (inner_rel_bytes > (double) hash_table_bytes) {
        nbuckets = std::min((hash_table_bytes / tupsize) / NTUP_PER_BUCKET, max_pointers);
        double dbatch = std::min(ceil(inner_rel_bytes / (double) hash_table_bytes), (double) max_pointers);
        nbatch = 2;
        while ((double) nbatch < dbatch)
            nbatch <<= 1;
    } else {
        nbuckets = (long) std::min(ceil(ntuples / NTUP_PER_BUCKET), (double) max_pointers);
    }

    /* A power of two, at least 1024. */
    int pow2 = 1024;
    while ((long) pow2 < nbuckets)
        pow2 <<= 1;

    *numbuckets = pow2;
    *numbatches = nbatch;
}

JoinHashTable *ExecHashTableCreate(Hash *node, List *hashOperators, bool keepNulls)
{
    Plan *outerNode = node->plan.lefttree;
    int nbuckets;
    int nbatch;
    int num_skew_mcvs;
    ExecChooseHashTableSize(outerNode->plan_rows, outerNode->plan_width, OidIsValid(node->skewTable), &nbuckets,
                            &nbatch, &num_skew_mcvs);

    JoinHashTable *hashtable = palloc0_object<JoinHashTable>();
    hashtable->bucketCount = nbuckets;
    hashtable->bucketBits = my_log2(nbuckets);
    hashtable->keepNullKeys = keepNulls;
    hashtable->batchCount = nbatch;
    hashtable->initialBatchCount = nbatch;
    hashtable->batchCountAtOuterStart = nbatch;
    hashtable->growthAllowed = true;
    hashtable->spaceAllowed = (int64) work_mem * 1024;
    hashtable->skewSpaceAllowed = hashtable->spaceAllowed * SKEW_WORK_MEM_PERCENT / 100;

    int nkeys = list_length(hashOperators);
    hashtable->outerHashFunctions = palloc_array<ResolvedFunction>((size_t) nkeys);
    hashtable->innerHashFunctions = palloc_array<ResolvedFunction>((size_t) nkeys);
    hashtable->strictHashOps = palloc_array<bool>((size_t) nkeys);
    hashtable->outerHashKinds = palloc_array<uint8>((size_t) nkeys);
    hashtable->innerHashKinds = palloc_array<uint8>((size_t) nkeys);
    int i = 0;
    ListItem *lc;
    foreach (lc, hashOperators) {
        Oid hashop = lfirst_oid(lc);
        RegProcedure left_hashfn;
        RegProcedure right_hashfn;
        if (!get_op_hash_functions(hashop, &left_hashfn, &right_hashfn))
            elog(ERROR, "could not find hash function for hash operator %u", hashop);
        fmgr_info(left_hashfn, &hashtable->outerHashFunctions[i]);
        fmgr_info(right_hashfn, &hashtable->innerHashFunctions[i]);
        hashtable->outerHashKinds[i] = IntKeyHashKind(hashtable->outerHashFunctions[i]);
        hashtable->innerHashKinds[i] = IntKeyHashKind(hashtable->innerHashFunctions[i]);
        hashtable->strictHashOps[i] = op_strict(hashop);
        i++;
    }

    hashtable->tableContext = AllocSetContextCreate(CurrentMemoryContext, "HashTableContext", ALLOCSET_DEFAULT_SIZES);
    hashtable->batchContext =
        AllocSetContextCreate(hashtable->tableContext, "HashBatchContext", ALLOCSET_DEFAULT_SIZES);

    if (nbatch > 1)
        make_batch_files(hashtable, nbatch);

    hashtable->buckets =
        (HashTupleEntry **) MemoryContextAllocZero(hashtable->batchContext, sizeof(HashTupleEntry *) * nbuckets);

    /* Only a table that spills gains from joining the most common values in the first pass. */
    if (nbatch > 1)
        ExecHashBuildSkewHash(hashtable, node, num_skew_mcvs);
    return hashtable;
}

void ExecHashTableDestroy(JoinHashTable *hashtable)
{
    if (hashtable->innerBatchFiles != nullptr) {
        for (int i = 1; i < hashtable->batchCount; i++) {
            if (hashtable->innerBatchFiles[i] != nullptr)
                BufFileClose(hashtable->innerBatchFiles[i]);
            if (hashtable->outerBatchFiles[i] != nullptr)
                BufFileClose(hashtable->outerBatchFiles[i]);
        }
    }
    MemoryContextDelete(hashtable->tableContext);
    pfree(hashtable);
}

bool ExecHashGetHashValue(JoinHashTable *hashtable, ExprContext *econtext, List *hashkeys, bool outer_tuple,
                          bool keep_nulls, uint32 *hashvalue)
{
    ResetExprContext(econtext);
    MemoryContext oldContext = MemoryContextSwitchTo(econtext->perTupleMemory);
    ResolvedFunction *hashfunctions = outer_tuple ? hashtable->outerHashFunctions : hashtable->innerHashFunctions;
    const uint8 *kinds = outer_tuple ? hashtable->outerHashKinds : hashtable->innerHashKinds;

    uint32 hashkey = 0;
    int i = 0;
    ListItem *hk;
    foreach (hk, hashkeys) {
        ExprEvalState *keyexpr = (ExprEvalState *) lfirst(hk);
        /* Rotating first makes the value depend on the keys' order. */
        hashkey = (hashkey << 1) | ((hashkey & 0x80000000u) ? 1 : 0);
        bool isNull;
        Datum keyval = ExecEvalExpr(keyexpr, econtext, &isNull, nullptr);
        if (isNull) {
            if (hashtable->strictHashOps[i] && !keep_nulls) {
                MemoryContextSwitchTo(oldContext);
                return false;
            }
        } else {
            if (kinds[i] != IntKeyGeneric)
                hashkey ^= IntKeyHash(kinds[i], keyval);
            else
                hashkey ^= DatumGetUInt32(FunctionCall1Coll(&hashfunctions[i], InvalidOid, keyval));
        }
        i++;
    }
    MemoryContextSwitchTo(oldContext);
    *hashvalue = hashkey;
    return true;
}

void ExecHashGetBucketAndBatch(JoinHashTable *hashtable, uint32 hashvalue, int *bucketno, int *batchno)
{
    *bucketno = (int) (hashvalue & (uint32) (hashtable->bucketCount - 1));
    if (hashtable->batchCount > 1)
        *batchno = (int) ((hashvalue >> hashtable->bucketBits) & (uint32) (hashtable->batchCount - 1));
    else
        *batchno = 0;
}

void ExecHashTableSpreadBuckets(JoinHashTable *hashtable)
{
    if (hashtable->batchCount != 1 || hashtable->innerTupleCount <= hashtable->bucketCount)
        return;
    long max_pointers = std::min((long) (MaxAllocSize / sizeof(HashTupleEntry *)), MAX_BUCKET_POINTERS);
    long nbuckets = hashtable->bucketCount;
    while (nbuckets < hashtable->innerTupleCount && nbuckets * 2 <= max_pointers)
        nbuckets *= 2;
    int64 bytes = (int64) sizeof(HashTupleEntry *) * nbuckets;
    if (nbuckets == hashtable->bucketCount || hashtable->spaceUsed + bytes > hashtable->spaceAllowed)
        return;
    HashTupleEntry **buckets = (HashTupleEntry **) MemoryContextAllocZero(hashtable->batchContext, (Size) bytes);
    /*
     * Each old bucket's chain is cut into the new buckets that share its
     * low bits, keeping its order. The chains of a group of old buckets are
     * walked side by side, one entry of each in turn, so that the cache
     * misses of their entries overlap instead of coming one after another;
     * the groups' new buckets are disjoint, so each keeps its order.
     */
    const long spread = nbuckets / hashtable->bucketCount;
    /* Sixteen misses in flight overlap better than eight; more gained nothing measurable. */
    constexpr long max_group = 16;
    const int group = (int) std::clamp(65536 / spread, 1L, max_group);
    HashTupleEntry ***tails = palloc_array<HashTupleEntry **>((size_t) (spread * group));
    /* Entries in each new chain so far, up to one past SAME_HASH_WALK_LIMIT. */
    int *lengths = palloc_array<int>((size_t) (spread * group));
    HashTupleEntry *cursors[max_group];
    uint32 mask = (uint32) (nbuckets - 1);
    for (int first = 0; first < hashtable->bucketCount; first += group) {
        int count = std::min(group, hashtable->bucketCount - first);
        for (int j = 0; j < count; j++) {
            cursors[j] = hashtable->buckets[first + j];
            for (long k = 0; k < spread; k++) {
                tails[j * spread + k] = &buckets[first + j + k * hashtable->bucketCount];
                lengths[j * spread + k] = 0;
            }
        }
        for (bool more = true; more;) {
            more = false;
            for (int j = 0; j < count; j++) {
                HashTupleEntry *entry = cursors[j];
                if (entry == nullptr)
                    continue;
                cursors[j] = entry->next;
                if (entry->next != nullptr) {
                    __builtin_prefetch(entry->next);
                    more = true;
                }
                long chain = j * spread + ((entry->hashvalue & mask) >> hashtable->bucketBits);
                HashTupleEntry ***tail = &tails[chain];
                note_same_hash(&buckets[entry->hashvalue & mask], *tail, entry, &lengths[chain]);
                **tail = entry;
                *tail = &entry->next;
            }
        }
        for (long k = 0; k < spread * count; k++)
            *tails[k] = nullptr;
    }
    pfree(lengths);
    pfree(tails);
    pfree(hashtable->buckets);
    hashtable->buckets = buckets;
    hashtable->bucketCount = (int) nbuckets;
    hashtable->bucketBits = my_log2(nbuckets);
}

namespace {

void link_entry(JoinHashTable *hashtable, HashTupleEntry *entry, int bucketno)
{
    entry->next = hashtable->buckets[bucketno];
    hashtable->buckets[bucketno] = entry;
}

/*
 * ExecHashTableInsert, except that a row that stays in memory without
 * making the batches grow is left out of its bucket: it comes back, and
 * *bucketno says where to link it. The caller links it before the table is
 * used again.
 */
HashTupleEntry *insert_unlinked(JoinHashTable *hashtable, TupleTableSlot *slot, uint32 hashvalue, int *bucketno)
{
    int batchno;
    ExecHashGetBucketAndBatch(hashtable, hashvalue, bucketno, &batchno);
    if (batchno != hashtable->currentBatch) {
        Assert(batchno > hashtable->currentBatch);
        ExecHashJoinSaveTuple(ExecFetchSlotMinimalTuple(slot), hashvalue, &hashtable->innerBatchFiles[batchno]);
        return nullptr;
    }
    HashTupleEntry *entry = copy_into_entry(hashtable, slot, hashvalue, false);
    add_space(hashtable, (int64) entry_size(entry), false);
    if (hashtable->spaceUsed <= hashtable->spaceAllowed)
        return entry;
    link_entry(hashtable, entry, *bucketno);
    ExecHashIncreaseNumBatches(hashtable);
    return nullptr;
}

} // namespace

void ExecHashTableInsert(JoinHashTable *hashtable, TupleTableSlot *slot, uint32 hashvalue)
{
    int bucketno;
    if (HashTupleEntry *entry = insert_unlinked(hashtable, slot, hashvalue, &bucketno))
        link_entry(hashtable, entry, bucketno);
}

int ExecHashGetSkewBucket(JoinHashTable *hashtable, uint32 hashvalue)
{
    if (!hashtable->skewActive)
        return INVALID_SKEW_BUCKET_NO;
    int slot = skew_probe(hashtable, hashvalue);
    return hashtable->skewSlots[slot] != nullptr ? slot : INVALID_SKEW_BUCKET_NO;
}

void ExecHashSkewTableInsert(JoinHashTable *hashtable, TupleTableSlot *slot, uint32 hashvalue, int bucketNumber)
{
    HashTupleEntry *entry = copy_into_entry(hashtable, slot, hashvalue, true);
    SkewBucket *bucket = hashtable->skewSlots[bucketNumber];
    entry->next = bucket->tuples;
    bucket->tuples = entry;
    add_space(hashtable, (int64) entry_size(entry), true);

    while (hashtable->skewSpaceUsed > hashtable->skewSpaceAllowed)
        ExecHashRemoveNextSkewBucket(hashtable);
    if (hashtable->spaceUsed > hashtable->spaceAllowed)
        ExecHashIncreaseNumBatches(hashtable);
}

bool ExecScanHashBucket(HashJoinNodeState *hjstate, ExprContext *econtext)
{
    JoinHashTable *hashtable = hjstate->hashTable;
    uint32 hashvalue = hjstate->curHashValue;
    HashTupleEntry *entry = hjstate->curTuple;
    if (entry != nullptr) {
        /* The rest of the chain holds no other candidate. */
        if (!entry->sameHashLater)
            return false;
        entry = entry->next;
    } else if (hjstate->curSkewBucketNo != INVALID_SKEW_BUCKET_NO)
        entry = hashtable->skewSlots[hjstate->curSkewBucketNo]->tuples;
    else
        entry = hashtable->buckets[hjstate->curBucketNo];

    if (uint8 kind = hashtable->clauseKind; kind != IntKeyGeneric) {
        /*
         * The one clause compared inline: what the strict equality answers,
         * false for a null on either side.
         */
        bool outerNull;
        Datum outerKey = slot_getattr(econtext->outerTuple, hashtable->clauseOuterAttno, &outerNull);
        TupleDesc innerDesc = hjstate->hashTupleSlot->tts_tupleDescriptor;
        for (; entry != nullptr; entry = entry->next) {
            if (entry->hashvalue != hashvalue)
                continue;
            hjstate->curTuple = entry;
            if (outerNull)
                continue;
            MinimalTuple row = HashTupleRow(entry);
            HeapTupleData tuple;
            tuple.t_len = row->t_len + MINIMAL_TUPLE_OFFSET;
            tuple.t_data = (HeapTupleHeader) ((char *) row - MINIMAL_TUPLE_OFFSET);
            bool innerNull;
            Datum innerKey = heap_getattr(&tuple, hashtable->clauseInnerAttno, innerDesc, &innerNull);
            if (!innerNull && IntKeyEqual(kind, outerKey, innerKey)) {
                prefetch_rest_of_chain(entry);
                present_inner_row(hjstate, econtext, entry);
                return true;
            }
        }
        return false;
    }

    for (; entry != nullptr; entry = entry->next) {
        if (entry->hashvalue != hashvalue)
            continue;
        present_inner_row(hjstate, econtext, entry);
        if (ExecQual(hjstate->hashClauses, econtext, false)) {
            prefetch_rest_of_chain(entry);
            return true;
        }
    }
    return false;
}

void ExecPrepHashTableForUnmatched(HashJoinNodeState *hjstate)
{
    hjstate->curBucketNo = 0;
    hjstate->curSkewBucketNo = 0;
    hjstate->curTuple = nullptr;
}

bool ExecScanHashTableForUnmatched(HashJoinNodeState *hjstate, ExprContext *econtext)
{
    JoinHashTable *hashtable = hjstate->hashTable;
    HashTupleEntry *entry = hjstate->curTuple;
    for (;;) {
        if (entry != nullptr) {
            entry = entry->next;
        } else if (hjstate->curBucketNo < hashtable->bucketCount) {
            entry = hashtable->buckets[hjstate->curBucketNo++];
        } else if (hjstate->curSkewBucketNo < hashtable->skewBucketCount) {
            entry = hashtable->skewSlots[hashtable->skewSlotOrder[hjstate->curSkewBucketNo++]]->tuples;
        } else {
            return false;
        }
        for (; entry != nullptr; entry = entry->next) {
            if (!HashRowHasMatch(HashTupleRow(entry))) {
                present_inner_row(hjstate, econtext, entry);
                return true;
            }
        }
    }
}

void ExecHashTableReset(JoinHashTable *hashtable)
{
    MemoryContextReset(hashtable->batchContext);
    (void) take_dense_chunks(hashtable); /* freed with the context */
    hashtable->buckets = (HashTupleEntry **) MemoryContextAllocZero(hashtable->batchContext,
                                                                    sizeof(HashTupleEntry *) * hashtable->bucketCount);
    hashtable->spaceUsed = 0;
}

void ExecHashTableResetMatchFlags(JoinHashTable *hashtable)
{
    for (int i = 0; i < hashtable->bucketCount; i++)
        for (HashTupleEntry *entry = hashtable->buckets[i]; entry != nullptr; entry = entry->next)
            HashRowClearMatch(HashTupleRow(entry));
    for (int i = 0; i < hashtable->skewBucketCount; i++)
        for (HashTupleEntry *entry = hashtable->skewSlots[hashtable->skewSlotOrder[i]]->tuples; entry != nullptr;
             entry = entry->next)
            HashRowClearMatch(HashTupleRow(entry));
}

void ExecHashJoinSaveTuple(MinimalTuple tuple, uint32 hashvalue, BufFile **fileptr)
{
    BufFile *file = *fileptr;
    if (file == nullptr) {
        file = BufFileCreateTemp(false);
        *fileptr = file;
    }
    if (BufFileWrite(file, &hashvalue, sizeof(uint32)) != sizeof(uint32) ||
        BufFileWrite(file, tuple, tuple->t_len) != tuple->t_len)
        ereport(ERROR, (errcode_for_file_access(), errmsg("could not write to hash-join temporary file: %m")));
}

TupleTableSlot *ExecHashJoinGetSavedTuple(HashJoinNodeState *, BufFile *file, uint32 *hashvalue,
                                          TupleTableSlot *tupleSlot)
{
    uint32 header[2];
    errno = 0;
    size_t nread = BufFileRead(file, header, sizeof(header));
    if (nread == 0) {
        ExecClearTuple(tupleSlot);
        return nullptr;
    }
    if (nread != sizeof(header))
        raise_read_error();
    *hashvalue = header[0];
    uint32 len = header[1];
    if (len < sizeof(uint32)) {
        errno = EIO;
        raise_read_error();
    }
    MinimalTuple tuple = (MinimalTuple) palloc(len);
    tuple->t_len = len;
    size_t rest = len - sizeof(uint32);
    errno = 0;
    if (BufFileRead(file, (char *) tuple + sizeof(uint32), rest) != rest)
        raise_read_error();
    return ExecStoreMinimalTuple(tuple, tupleSlot, true);
}

HashNodeState *ExecInitHash(Hash *node, ExecutorState *estate, int eflags)
{
    HashNodeState *hashstate = makeNode(HashNodeState);
    PlanNodeState *ps = &hashstate->ps;
    ps->plan = (Plan *) node;
    ps->state = estate;
    hashstate->hashTable = nullptr;
    hashstate->hashKeys = NIL;

    ExecAssignExprContext(estate, ps);
    ExecInitResultTupleSlot(estate, ps);
    ps->targetList = (List *) ExecInitExpr((Expr *) node->plan.targetlist, ps);
    ps->qual = (List *) ExecInitExpr((Expr *) node->plan.qual, ps);

    ps->outerChild = ExecInitNode(node->plan.lefttree, estate, eflags);

    ExecAssignResultTypeFromTL(ps);
    ps->projection = nullptr;
    return hashstate;
}

TupleTableSlot *ExecHash(HashNodeState *)
{
    elog(ERROR, "Hash node does not support ExecProcNode call convention");
    return nullptr;
}

Node *MultiExecHash(HashNodeState *node)
{
    if (node->ps.instrumentation != nullptr)
        InstrStartNode(node->ps.instrumentation);

    PlanNodeState *outerNode = node->ps.outerChild;
    JoinHashTable *hashtable = node->hashTable;
    ExprContext *econtext = node->ps.exprContext;

    /*
     * A row's entry is linked into its bucket only once the next row has
     * been read, so that the bucket's cache miss overlaps that read; it is
     * linked before anything else is done to the table, which keeps every
     * chain's order and every growth decision as they were.
     */
    HashTupleEntry *pending = nullptr;
    int pendingBucket = 0;
    for (;;) {
        TupleTableSlot *slot = ExecProcNode(outerNode);
        if (TupIsNull(slot))
            break;
        econtext->innerTuple = slot;
        uint32 hashvalue;
        if (!ExecHashGetHashValue(hashtable, econtext, node->hashKeys, false, hashtable->keepNullKeys, &hashvalue))
            continue;
        if (pending != nullptr) {
            link_entry(hashtable, pending, pendingBucket);
            pending = nullptr;
        }
        int bucketNumber = ExecHashGetSkewBucket(hashtable, hashvalue);
        if (bucketNumber != INVALID_SKEW_BUCKET_NO) {
            ExecHashSkewTableInsert(hashtable, slot, hashvalue, bucketNumber);
        } else {
            pending = insert_unlinked(hashtable, slot, hashvalue, &pendingBucket);
            if (pending != nullptr)
                __builtin_prefetch(&hashtable->buckets[pendingBucket], 1);
        }
        hashtable->innerTupleCount += 1;
    }
    if (pending != nullptr)
        link_entry(hashtable, pending, pendingBucket);
    ExecHashTableSpreadBuckets(hashtable);

    if (node->ps.instrumentation != nullptr)
        InstrStopNode(node->ps.instrumentation, hashtable->innerTupleCount);
    return nullptr;
}

void ExecEndHash(HashNodeState *node)
{
    ExecFreeExprContext(&node->ps);
    ExecEndNode(node->ps.outerChild);
}

void ExecReScanHash(HashNodeState *node)
{
    /* A child with changed parameters is rescanned by its next fetch. */
    if (node->ps.outerChild->changedParams == nullptr)
        ExecReScan(node->ps.outerChild);
}
