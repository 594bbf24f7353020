/*
 * The hash join: a state machine that builds the inner table on its first
 * call, probes it with each outer row, emits the unmatched rows its join
 * type asks for, and walks the batches saved in temporary files. Each call
 * returns one row and resumes in the state it left.
 */
#include "corvex.h"

#include "executor/nodeHashjoin.h"

#include "access/transam.h"
#include "executor/execGrouping.h"
#include "executor/execJoin.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "executor/nodeHash.h"
#include "miscadmin.h"
#include "storage/buffile.h"
#include "utils/lsyscache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

enum HashJoinStep : int32 {
    HJ_BUILD_TABLE = 1,
    HJ_NEED_NEW_OUTER = 2,
    HJ_SCAN_BUCKET = 3,
    HJ_FILL_OUTER_TUPLE = 4,
    HJ_FILL_INNER_TUPLES = 5,
    HJ_NEED_NEW_BATCH = 6,
};

bool fill_outer(const HashJoinNodeState *node) { return node->nullInnerTupleSlot != nullptr; }
bool fill_inner(const HashJoinNodeState *node) { return node->nullOuterTupleSlot != nullptr; }

TupleTableSlot *ExecHashJoinOuterGetTuple(PlanNodeState *outerNode, HashJoinNodeState *hjstate, uint32 *hashvalue)
{
    JoinHashTable *hashtable = hjstate->hashTable;
    int curbatch = hashtable->currentBatch;

    if (curbatch == 0) {
        TupleTableSlot *slot = hjstate->firstOuterTupleSlot;
        if (!TupIsNull(slot))
            hjstate->firstOuterTupleSlot = nullptr;
        else
            slot = ExecProcNode(outerNode);
        while (!TupIsNull(slot)) {
            ExprContext *econtext = hjstate->js.ps.exprContext;
            econtext->outerTuple = slot;
            if (ExecHashGetHashValue(hashtable, econtext, hjstate->outerHashKeys, true, fill_outer(hjstate),
                                     hashvalue)) {
                hjstate->outerNotEmpty = true;
                return slot;
            }
            /* A null key under a strict operator matches nothing, and no fill wants the row. */
            slot = ExecProcNode(outerNode);
        }
        return nullptr;
    }
    if (curbatch < hashtable->batchCount) {
        BufFile *file = hashtable->outerBatchFiles[curbatch];
        if (file != nullptr)
            return ExecHashJoinGetSavedTuple(hjstate, file, hashvalue, hjstate->outerTupleSlot);
    }
    return nullptr;
}

/*
 * Outer rows read ahead of the probe. A one-batch probe's time goes to two
 * dependent cache misses a row, its bucket and the bucket's first entry;
 * with the next rows' hash values known, the bucket of a row is fetched
 * when it is read and its first entry half the ring later, so both are in
 * the cache when the row's turn comes. The rows come out in the order the
 * outer side gave them.
 */
constexpr int LOOKAHEAD_ROWS = 16;
constexpr int LOOKAHEAD_ENTRY_DISTANCE = LOOKAHEAD_ROWS / 2;

} // namespace

struct OuterLookahead {
    TupleTableSlot *slots[LOOKAHEAD_ROWS];
    uint32 hashvalues[LOOKAHEAD_ROWS];
    /* Each slot's row lives in its buffer, reused from row to row. */
    HeapTupleData tuples[LOOKAHEAD_ROWS];
    char *buffers[LOOKAHEAD_ROWS];
    uint32 capacities[LOOKAHEAD_ROWS];
    MemoryContext context;
    /* The next row to hand out, and the rows read and not yet handed out. */
    int head;
    int count;
    bool outerDone;
    /* Whether this pass over the table reads ahead. */
    bool active;
};

namespace {

/*
 * Whether reading the outer side ahead can change nothing a caller sees:
 * the outer side is a heap scan with no filter and no computed column, and
 * every outer key is a column (hashed by a built-in function, checked once
 * the table is made), so reading a row early runs no user code and raises
 * no error that a stop before that row (a limit, an EXISTS) would have
 * avoided. Under instrumentation the outer node's row count would show the
 * rows read ahead.
 */
bool lookahead_possible(const HashJoinNodeState *hjstate)
{
    const PlanNodeState *outer = hjstate->js.ps.outerChild;
    if (!IsA(outer, SeqScanNodeState) || outer->qual != NIL ||
        (outer->projection != nullptr && outer->projection->targetList != NIL))
        return false;
    if (outer->instrumentation != nullptr)
        return false;
    ListItem *lc;
    foreach (lc, hjstate->outerHashKeys) {
        const ExprEvalState *key = (const ExprEvalState *) lfirst(lc);
        if (!IsA(key->exprNode, Var))
            return false;
    }
    return true;
}

/*
 * Whether this pass reads ahead: only the one-batch table (a row of another
 * batch is saved, not probed), not under serializable isolation, where each
 * row read is a read the transaction's conflict checks count, and only with
 * the built-in hash functions.
 */
bool lookahead_pays(const HashJoinNodeState *hjstate, const JoinHashTable *hashtable)
{
    if (hashtable->batchCount != 1 || hashtable->skewActive || XactIsoLevel == XACT_SERIALIZABLE)
        return false;
    for (int i = 0; i < list_length(hjstate->outerHashKeys); i++)
        if (hashtable->outerHashFunctions[i].function_oid >= FirstNormalObjectId)
            return false;
    return true;
}

void reset_lookahead(OuterLookahead *ahead)
{
    if (ahead == nullptr)
        return;
    for (TupleTableSlot *slot : ahead->slots)
        ExecClearTuple(slot);
    ahead->head = 0;
    ahead->count = 0;
    ahead->outerDone = false;
}

/* Stores a copy of source's row in the read-ahead slot at. */
TupleTableSlot *copy_outer_row(OuterLookahead *ahead, int at, TupleTableSlot *source)
{
    HeapTuple row = ExecFetchSlotTuple(source);
    if (row->t_len > ahead->capacities[at]) {
        if (ahead->buffers[at] != nullptr)
            pfree(ahead->buffers[at]);
        uint32 capacity = std::max(row->t_len, (uint32) 128);
        ahead->buffers[at] = (char *) MemoryContextAlloc(ahead->context, capacity);
        ahead->capacities[at] = capacity;
    }
    memcpy(ahead->buffers[at], row->t_data, row->t_len);
    HeapTuple copy = &ahead->tuples[at];
    *copy = *row;
    copy->t_data = (HeapTupleHeader) ahead->buffers[at];
    return ExecStoreTuple(copy, ahead->slots[at], InvalidBuffer, false);
}

/*
 * ExecHashJoinOuterGetTuple for the first batch when reading ahead: the
 * next outer row with a key the join can use, and its hash value.
 */
TupleTableSlot *lookahead_next(HashJoinNodeState *hjstate, PlanNodeState *outerNode, uint32 *hashvalue)
{
    OuterLookahead *ahead = hjstate->lookahead;
    JoinHashTable *hashtable = hjstate->hashTable;
    ExprContext *econtext = hjstate->js.ps.exprContext;
    const uint32 mask = (uint32) (hashtable->bucketCount - 1);
    /* The slot handed out last is refilled only now: its row was in use until this call. */
    while (!ahead->outerDone && ahead->count < LOOKAHEAD_ROWS) {
        TupleTableSlot *slot = hjstate->firstOuterTupleSlot;
        if (!TupIsNull(slot))
            hjstate->firstOuterTupleSlot = nullptr;
        else
            slot = ExecProcNode(outerNode);
        if (TupIsNull(slot)) {
            ahead->outerDone = true;
            break;
        }
        int at = (ahead->head + ahead->count) % LOOKAHEAD_ROWS;
        TupleTableSlot *copy = copy_outer_row(ahead, at, slot);
        econtext->outerTuple = copy;
        uint32 hash = 0;
        /* A null key under a strict operator matches nothing, and no fill wants the row. */
        if (!ExecHashGetHashValue(hashtable, econtext, hjstate->outerHashKeys, true, fill_outer(hjstate), &hash))
            continue;
        ahead->hashvalues[at] = hash;
        __builtin_prefetch(&hashtable->buckets[hash & mask]);
        ahead->count++;
    }
    if (ahead->count == 0)
        return nullptr;
    if (ahead->count > LOOKAHEAD_ENTRY_DISTANCE) {
        int later = (ahead->head + LOOKAHEAD_ENTRY_DISTANCE) % LOOKAHEAD_ROWS;
        if (const HashTupleEntry *entry = hashtable->buckets[ahead->hashvalues[later] & mask])
            __builtin_prefetch(entry);
    }
    int at = ahead->head;
    ahead->head = (at + 1) % LOOKAHEAD_ROWS;
    ahead->count--;
    hjstate->outerNotEmpty = true;
    *hashvalue = ahead->hashvalues[at];
    return ahead->slots[at];
}

[[noreturn]] void raise_rewind_error(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode_for_file_access(), errmsg("could not rewind hash-join temporary file: %m")));
}

bool ExecHashJoinNewBatch(HashJoinNodeState *hjstate)
{
    JoinHashTable *hashtable = hjstate->hashTable;
    int nbatch = hashtable->batchCount;
    int curbatch = hashtable->currentBatch;

    if (curbatch > 0) {
        if (hashtable->outerBatchFiles[curbatch] != nullptr)
            BufFileClose(hashtable->outerBatchFiles[curbatch]);
        hashtable->outerBatchFiles[curbatch] = nullptr;
    } else {
        /* The skew table lives in the batch memory that the coming reset frees. */
        hashtable->skewActive = false;
        hashtable->skewSlots = nullptr;
        hashtable->skewSlotOrder = nullptr;
        hashtable->skewBucketCount = 0;
        hashtable->skewSpaceUsed = 0;
    }

    curbatch++;
    while (curbatch < nbatch &&
           (hashtable->outerBatchFiles[curbatch] == nullptr || hashtable->innerBatchFiles[curbatch] == nullptr)) {
        bool hasOuter = hashtable->outerBatchFiles[curbatch] != nullptr;
        bool hasInner = hashtable->innerBatchFiles[curbatch] != nullptr;
        if (hasOuter && fill_outer(hjstate))
            break;
        if (hasInner && fill_inner(hjstate))
            break;
        /* Growth may have left rows of later batches in these files: they must be read to be passed on. */
        if (hasInner && nbatch != hashtable->initialBatchCount)
            break;
        if (hasOuter && nbatch != hashtable->batchCountAtOuterStart)
            break;
        if (hasInner)
            BufFileClose(hashtable->innerBatchFiles[curbatch]);
        hashtable->innerBatchFiles[curbatch] = nullptr;
        if (hasOuter)
            BufFileClose(hashtable->outerBatchFiles[curbatch]);
        hashtable->outerBatchFiles[curbatch] = nullptr;
        curbatch++;
    }
    if (curbatch >= nbatch)
        return false;

    hashtable->currentBatch = curbatch;
    ExecHashTableReset(hashtable);

    BufFile *innerFile = hashtable->innerBatchFiles[curbatch];
    if (innerFile != nullptr) {
        if (BufFileSeek(innerFile, 0, 0L, SEEK_SET) != 0)
            raise_rewind_error();
        uint32 hashvalue;
        while (TupleTableSlot *slot = ExecHashJoinGetSavedTuple(hjstate, innerFile, &hashvalue, hjstate->hashTupleSlot))
            ExecHashTableInsert(hashtable, slot, hashvalue);
        BufFileClose(innerFile);
        hashtable->innerBatchFiles[curbatch] = nullptr;
    }

    if (hashtable->outerBatchFiles[curbatch] != nullptr) {
        if (BufFileSeek(hashtable->outerBatchFiles[curbatch], 0, 0L, SEEK_SET) != 0)
            raise_rewind_error();
    }
    return true;
}

void reset_probe_position(HashJoinNodeState *node)
{
    node->curHashValue = 0;
    node->curBucketNo = 0;
    node->curSkewBucketNo = INVALID_SKEW_BUCKET_NO;
    node->curTuple = nullptr;
}

/*
 * Notes in the table whether the join's hash clauses are one equality of a
 * built-in integer type between a column of the outer row and one of the
 * inner row, which ExecScanHashBucket then compares inline.
 */
void note_inline_clause(HashJoinNodeState *hjstate, JoinHashTable *hashtable)
{
    hashtable->clauseKind = IntKeyGeneric;
    if (list_length(hjstate->hashClauses) != 1)
        return;
    auto *fstate = (FuncCallEvalState *) linitial(hjstate->hashClauses);
    auto *op = (OpExpr *) fstate->xprstate.exprNode;
    auto *left = (Var *) linitial(op->args);
    auto *right = (Var *) lsecond(op->args);
    if (!IsA(left, Var) || !IsA(right, Var) || left->varno != OUTER_VAR || right->varno != INNER_VAR ||
        left->varattno <= 0 || right->varattno <= 0)
        return;
    ResolvedFunction eq;
    fmgr_info(get_opcode(op->opno), &eq);
    hashtable->clauseOuterAttno = left->varattno;
    hashtable->clauseInnerAttno = right->varattno;
    hashtable->clauseKind = IntKeyEqualKind(eq);
}

} // namespace

HashJoinNodeState *ExecInitHashJoin(HashJoin *node, ExecutorState *estate, int eflags)
{
    HashJoinNodeState *hjstate = makeNode(HashJoinNodeState);
    PlanNodeState *ps = &hjstate->js.ps;
    ExecInitJoinCommon(&hjstate->js, &node->join, estate);
    hjstate->hashClauses = (List *) ExecInitExpr((Expr *) node->hashclauses, ps);

    ps->outerChild = ExecInitNode(node->join.plan.lefttree, estate, eflags);
    ps->innerChild = ExecInitNode(node->join.plan.righttree, estate, eflags);
    HashNodeState *hashstate = (HashNodeState *) ps->innerChild;

    ExecInitResultTupleSlot(estate, ps);
    hjstate->outerTupleSlot = ExecInitExtraTupleSlot(estate);

    switch (node->join.jointype) {
    case JoinKind::Inner:
    case JoinKind::Semi:
        break;
    case JoinKind::Left:
    case JoinKind::Anti:
        hjstate->nullInnerTupleSlot = ExecInitNullTupleSlot(estate, ExecGetResultType(ps->innerChild));
        break;
    case JoinKind::Right:
        hjstate->nullOuterTupleSlot = ExecInitNullTupleSlot(estate, ExecGetResultType(ps->outerChild));
        break;
    case JoinKind::Full:
        hjstate->nullOuterTupleSlot = ExecInitNullTupleSlot(estate, ExecGetResultType(ps->outerChild));
        hjstate->nullInnerTupleSlot = ExecInitNullTupleSlot(estate, ExecGetResultType(ps->innerChild));
        break;
    default:
        elog(ERROR, "unrecognized join type: %d", (int) node->join.jointype);
    }

    hjstate->hashTupleSlot = hashstate->ps.resultSlot;

    ExecInitJoinResult(ps);
    ExecSetSlotDescriptor(hjstate->outerTupleSlot, ExecGetResultType(ps->outerChild));

    hjstate->hashTable = nullptr;
    hjstate->firstOuterTupleSlot = nullptr;
    reset_probe_position(hjstate);

    ListItem *lc;
    foreach (lc, hjstate->hashClauses) {
        FuncCallEvalState *fstate = (FuncCallEvalState *) lfirst(lc);
        if (!IsA(fstate->xprstate.exprNode, OpExpr) || list_length(fstate->argStates) != 2)
            elog(ERROR, "hash join clause is not an operator clause of two arguments");
        hjstate->outerHashKeys = lappend(hjstate->outerHashKeys, linitial(fstate->argStates));
        hjstate->innerHashKeys = lappend(hjstate->innerHashKeys, lsecond(fstate->argStates));
        hjstate->hashOperators = lappend_oid(hjstate->hashOperators, ((OpExpr *) fstate->xprstate.exprNode)->opno);
    }
    hashstate->hashKeys = hjstate->innerHashKeys;

    if (lookahead_possible(hjstate)) {
        OuterLookahead *ahead = palloc0_object<OuterLookahead>();
        ahead->context = CurrentMemoryContext;
        for (TupleTableSlot *&slot : ahead->slots) {
            slot = ExecInitExtraTupleSlot(estate);
            ExecSetSlotDescriptor(slot, ExecGetResultType(ps->outerChild));
        }
        hjstate->lookahead = ahead;
    }

    hjstate->joinState = HJ_BUILD_TABLE;
    hjstate->matchedOuter = false;
    hjstate->outerNotEmpty = false;
    return hjstate;
}

TupleTableSlot *ExecHashJoin(HashJoinNodeState *node)
{
    PlanNodeState *ps = &node->js.ps;
    ExprContext *econtext = ps->exprContext;
    PlanNodeState *outerNode = ps->outerChild;
    HashNodeState *hashNode = (HashNodeState *) ps->innerChild;
    JoinKind jointype = node->js.jointype;

    if (TupleTableSlot *result = ExecJoinContinueSet(ps))
        return result;
    ResetExprContext(econtext);

    for (;;) {
        switch (node->joinState) {
        case HJ_BUILD_TABLE: {
            /*
             * An empty outer side makes the build pointless; find out first
             * when that is cheap, or when the first row is needed anyway.
             */
            if (fill_inner(node)) {
                node->firstOuterTupleSlot = nullptr;
            } else if (fill_outer(node) || (outerNode->plan->startup_cost < hashNode->ps.plan->total_cost &&
                                             !node->outerNotEmpty)) {
                node->firstOuterTupleSlot = ExecProcNode(outerNode);
                if (TupIsNull(node->firstOuterTupleSlot)) {
                    node->outerNotEmpty = false;
                    return nullptr;
                }
                node->outerNotEmpty = true;
            } else {
                node->firstOuterTupleSlot = nullptr;
            }

            JoinHashTable *hashtable =
                ExecHashTableCreate((Hash *) hashNode->ps.plan, node->hashOperators, fill_inner(node));
            node->hashTable = hashtable;
            hashNode->hashTable = hashtable;
            note_inline_clause(node, hashtable);
            (void) MultiExecProcNode(&hashNode->ps);

            if (hashtable->innerTupleCount == 0 && !fill_outer(node))
                return nullptr;

            hashtable->batchCountAtOuterStart = hashtable->batchCount;
            if (node->lookahead != nullptr) {
                reset_lookahead(node->lookahead);
                node->lookahead->active = lookahead_pays(node, hashtable);
            }
            node->outerNotEmpty = false;
            node->joinState = HJ_NEED_NEW_OUTER;
            break;
        }

        case HJ_NEED_NEW_OUTER: {
            uint32 hashvalue;
            TupleTableSlot *outerTupleSlot =
                node->lookahead != nullptr && node->lookahead->active && node->hashTable->currentBatch == 0
                    ? lookahead_next(node, outerNode, &hashvalue)
                    : ExecHashJoinOuterGetTuple(outerNode, node, &hashvalue);
            if (TupIsNull(outerTupleSlot)) {
                if (fill_inner(node)) {
                    ExecPrepHashTableForUnmatched(node);
                    node->joinState = HJ_FILL_INNER_TUPLES;
                } else {
                    node->joinState = HJ_NEED_NEW_BATCH;
                }
                break;
            }
            econtext->outerTuple = outerTupleSlot;
            node->matchedOuter = false;
            JoinHashTable *hashtable = node->hashTable;
            node->curHashValue = hashvalue;
            int batchno;
            ExecHashGetBucketAndBatch(hashtable, hashvalue, &node->curBucketNo, &batchno);
            node->curSkewBucketNo = ExecHashGetSkewBucket(hashtable, hashvalue);
            node->curTuple = nullptr;

            /* A most common value joins in this pass whatever its batch. */
            if (batchno != hashtable->currentBatch && node->curSkewBucketNo == INVALID_SKEW_BUCKET_NO) {
                MinimalTuple row = ExecFetchSlotMinimalTuple(outerTupleSlot);
                ExecHashJoinSaveTuple(row, hashvalue, &hashtable->outerBatchFiles[batchno]);
                break;
            }
            node->joinState = HJ_SCAN_BUCKET;
            break;
        }

        case HJ_SCAN_BUCKET: {
            CHECK_FOR_INTERRUPTS();
            if (!ExecScanHashBucket(node, econtext)) {
                node->joinState = HJ_FILL_OUTER_TUPLE;
                break;
            }
            if (node->js.joinqual == NIL || ExecQual(node->js.joinqual, econtext, false)) {
                node->matchedOuter = true;
                HashRowSetMatch(HashTupleRow(node->curTuple));
                if (jointype == JoinKind::Anti) {
                    node->joinState = HJ_NEED_NEW_OUTER;
                    break;
                }
                if (jointype == JoinKind::Semi)
                    node->joinState = HJ_NEED_NEW_OUTER;
                if (TupleTableSlot *result = ExecJoinProjectIfPasses(ps))
                    return result;
            } else {
                ExecJoinCountFiltered(ps, 1);
            }
            break;
        }

        case HJ_FILL_OUTER_TUPLE:
            node->joinState = HJ_NEED_NEW_OUTER;
            if (!node->matchedOuter && fill_outer(node)) {
                econtext->innerTuple = node->nullInnerTupleSlot;
                if (TupleTableSlot *result = ExecJoinProjectIfPasses(ps))
                    return result;
            }
            break;

        case HJ_FILL_INNER_TUPLES:
            if (!ExecScanHashTableForUnmatched(node, econtext)) {
                node->joinState = HJ_NEED_NEW_BATCH;
                break;
            }
            econtext->outerTuple = node->nullOuterTupleSlot;
            if (TupleTableSlot *result = ExecJoinProjectIfPasses(ps))
                return result;
            break;

        case HJ_NEED_NEW_BATCH:
            if (!ExecHashJoinNewBatch(node))
                return nullptr;
            node->joinState = HJ_NEED_NEW_OUTER;
            break;

        default:
            elog(ERROR, "unrecognized hashjoin state: %d", node->joinState);
        }
    }
}

void ExecEndHashJoin(HashJoinNodeState *node)
{
    if (node->hashTable != nullptr) {
        ExecHashTableDestroy(node->hashTable);
        node->hashTable = nullptr;
    }
    ExecFreeExprContext(&node->js.ps);
    ExecClearTuple(node->js.ps.resultSlot);
    ExecClearTuple(node->outerTupleSlot);
    ExecClearTuple(node->hashTupleSlot);
    reset_lookahead(node->lookahead);
    ExecEndNode(node->js.ps.outerChild);
    ExecEndNode(node->js.ps.innerChild);
}

void ExecReScanHashJoin(HashJoinNodeState *node)
{
    PlanNodeState *innerNode = node->js.ps.innerChild;
    if (node->hashTable != nullptr) {
        if (node->hashTable->batchCount == 1 && innerNode->changedParams == nullptr) {
            /* The inner side would give the same rows: probe the table again. */
            if (fill_inner(node))
                ExecHashTableResetMatchFlags(node->hashTable);
            node->outerNotEmpty = false;
            node->joinState = HJ_NEED_NEW_OUTER;
        } else {
            ExecHashTableDestroy(node->hashTable);
            node->hashTable = nullptr;
            ((HashNodeState *) innerNode)->hashTable = nullptr;
            node->joinState = HJ_BUILD_TABLE;
            if (innerNode->changedParams == nullptr)
                ExecReScan(innerNode);
        }
    }
    reset_probe_position(node);
    /* Rows read ahead belong to the pass being abandoned. */
    reset_lookahead(node->lookahead);
    node->js.ps.projectingSet = false;
    node->matchedOuter = false;
    node->firstOuterTupleSlot = nullptr;

    PlanNodeState *outerNode = node->js.ps.outerChild;
    if (outerNode->changedParams == nullptr)
        ExecReScan(outerNode);
}
