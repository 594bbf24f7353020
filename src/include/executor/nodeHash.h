/*
 * The hash join's inner hash table and the Hash node that fills it: buckets
 * by a 32-bit hash of the join keys, batches in temporary files when the
 * inner side outgrows work_mem, and a small skew table for the inner rows of
 * the outer side's most common values. The planner sizes the table the same
 * way when it costs a hash join.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"
#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct BufFile;

/* One row in memory: the chain link and hash value, then the row as a minimal tuple. */
struct HashTupleEntry {
    HashTupleEntry *next;
    uint32 hashvalue;
    /*
     * False only when no later entry of the chain has this hash value, so a
     * probe that stopped here has seen all its candidates. Entries start
     * true; the bucket spread sets the exact value.
     */
    bool sameHashLater;
};
/* The header size every entry and the space counters count; the row follows directly. */
constexpr size_t HASH_TUPLE_HEADER_SIZE = 16;
static_assert(sizeof(HashTupleEntry) <= HASH_TUPLE_HEADER_SIZE, "the entry header fits its counted size");

static inline MinimalTuple HashTupleRow(HashTupleEntry *entry)
{
    return (MinimalTuple) ((char *) entry + HASH_TUPLE_HEADER_SIZE);
}

/* The match flag of a row in the table: a bit of its second information word. */
constexpr uint16 HASH_ROW_MATCHED = 0x8000;
static inline bool HashRowHasMatch(MinimalTuple row) { return (row->t_infomask2 & HASH_ROW_MATCHED) != 0; }
static inline void HashRowSetMatch(MinimalTuple row) { row->t_infomask2 |= HASH_ROW_MATCHED; }
static inline void HashRowClearMatch(MinimalTuple row) { row->t_infomask2 &= (uint16) ~HASH_ROW_MATCHED; }

/* The inner rows of one most common value of the outer side. */
struct SkewBucket {
    uint32 hashvalue;
    HashTupleEntry *tuples;
};
/* What a skew bucket counts in the space counters. */
constexpr size_t SKEW_BUCKET_SIZE = 16;

/* No skew slot: the row is not one of the most common values. */
constexpr int INVALID_SKEW_BUCKET_NO = -1;

/* The batch count is never doubled beyond this. */
constexpr int MAX_HASH_BATCHES = 67108863;

struct JoinHashTable {
    int bucketCount;   /* a power of two, at least 1024 */
    int bucketBits;    /* log2 of bucketCount */
    HashTupleEntry **buckets;
    bool keepNullKeys; /* right and full joins keep inner rows with null keys */

    bool skewActive;
    SkewBucket **skewSlots;
    int skewSlotCount; /* a power of two */
    int skewBucketCount;
    int *skewSlotOrder; /* slots in use, most common value first */

    int batchCount; /* a power of two */
    int currentBatch;
    int initialBatchCount;
    int batchCountAtOuterStart;
    bool growthAllowed;
    double innerTupleCount;

    BufFile **innerBatchFiles; /* per batch; exists only once there are several batches */
    BufFile **outerBatchFiles;

    ResolvedFunction *outerHashFunctions;
    ResolvedFunction *innerHashFunctions;
    bool *strictHashOps;
    /* Per key, the IntKeyKind of the outer and inner hash functions (execGrouping.h). */
    uint8 *outerHashKinds;
    uint8 *innerHashKinds;

    int64 spaceUsed;
    int64 spaceAllowed;
    int64 spacePeak;
    int64 skewSpaceUsed;
    int64 skewSpaceAllowed;

    MemoryContext tableContext; /* the batch-file arrays and batchContext */
    MemoryContext batchContext; /* buckets, skew table and rows; reset per batch */

    /*
     * The main table's rows lie packed in chunks of batchContext (the skew
     * table's rows are allocated one by one): the chunks, newest first, and
     * the free end of the newest.
     */
    void *denseChunks;
    char *denseFree;
    size_t denseLeft;

    /*
     * When the join has one hash clause, an equality of a built-in integer
     * type (an IntKeyKind) between an outer and an inner column: its kind
     * and the two column numbers, so that a probe compares the keys inline.
     * IntKeyGeneric (0) otherwise: the clause is evaluated.
     */
    uint8 clauseKind;
    int16 clauseOuterAttno;
    int16 clauseInnerAttno;
};

/*
 * The bucket and batch counts of a hash table for ntuples rows of tupwidth
 * bytes within work_mem, and the number of most-common-value entries the
 * skew table holds when useskew. A row count <= 0 is taken as 1000.
 */
void ExecChooseHashTableSize(double ntuples, int tupwidth, bool useskew, int *numbuckets, int *numbatches,
                             int *num_skew_mcvs);

/* A new table for the Hash node's inner side, in the current memory context. */
JoinHashTable *ExecHashTableCreate(Hash *node, List *hashOperators, bool keepNulls);
/* Closes every batch file and frees the table with everything in it. */
void ExecHashTableDestroy(JoinHashTable *hashtable);
/*
 * The hash value of the keys evaluated in econtext (its per-tuple memory is
 * reset first); false when a key is null under a strict operator and nulls
 * are not kept.
 */
bool ExecHashGetHashValue(JoinHashTable *hashtable, ExprContext *econtext, List *hashkeys, bool outer_tuple,
                          bool keep_nulls, uint32 *hashvalue);
void ExecHashGetBucketAndBatch(JoinHashTable *hashtable, uint32 hashvalue, int *bucketno, int *batchno);
/* Stores the slot's row in memory when its batch is current, else in its batch's inner file. */
void ExecHashTableInsert(JoinHashTable *hashtable, TupleTableSlot *slot, uint32 hashvalue);
/*
 * Once a one-batch table holds its innerTupleCount rows, spreads them over
 * about one bucket each, so that a probe walks a chain of about one entry
 * rather than the ten the sizing plans for when memory is full: every entry
 * visited is a cache miss. Only a one-batch table does, since batch numbers
 * lie in the bits above the bucket bits, and only when the larger array fits
 * in the memory still allowed. Chains split in order: rows of one bucket keep
 * their order.
 */
void ExecHashTableSpreadBuckets(JoinHashTable *hashtable);
/* The skew slot of a hash value, or INVALID_SKEW_BUCKET_NO. */
int ExecHashGetSkewBucket(JoinHashTable *hashtable, uint32 hashvalue);
void ExecHashSkewTableInsert(JoinHashTable *hashtable, TupleTableSlot *slot, uint32 hashvalue, int bucketNumber);

/* The next row of the current outer row's bucket passing the hash clauses, as econtext's inner row. */
bool ExecScanHashBucket(HashJoinNodeState *hjstate, ExprContext *econtext);
void ExecPrepHashTableForUnmatched(HashJoinNodeState *hjstate);
/* The next row of the table without its match flag, as econtext's inner row. */
bool ExecScanHashTableForUnmatched(HashJoinNodeState *hjstate, ExprContext *econtext);
/* Empties the table for the next batch. */
void ExecHashTableReset(JoinHashTable *hashtable);
void ExecHashTableResetMatchFlags(JoinHashTable *hashtable);

/* Appends one row with its hash value to *fileptr, creating the temporary file on first use. */
void ExecHashJoinSaveTuple(MinimalTuple tuple, uint32 hashvalue, BufFile **fileptr);
/* The next saved row of file in tupleSlot (which owns it), or null with the slot cleared at the end. */
TupleTableSlot *ExecHashJoinGetSavedTuple(HashJoinNodeState *hjstate, BufFile *file, uint32 *hashvalue,
                                          TupleTableSlot *tupleSlot);

/* The Hash node. */
HashNodeState *ExecInitHash(Hash *node, ExecutorState *estate, int eflags);
/* Always fails: the hash join runs the node through MultiExecProcNode. */
TupleTableSlot *ExecHash(HashNodeState *node);
/* Fills the table the join gave the node from its child; returns null. */
Node *MultiExecHash(HashNodeState *node);
void ExecEndHash(HashNodeState *node);
void ExecReScanHash(HashNodeState *node);
