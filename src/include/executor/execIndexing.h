/*
 * The insertion of a new row's index entries, as an inline function for the
 * row insertion of the modify node: a unique violation raised by the access
 * method then leaves through the modify node's frame alone, not through two
 * more of the index insertion's on its way to a handler. Everyone else calls
 * ExecInsertIndexTuples.
 */
#pragma once

#include "access/genam.h"
#include "catalog/index.h"
#include "executor/executor.h"
#include "nodes/execnodes.h"

[[gnu::always_inline]] inline List *ExecInsertIndexTuplesInFrame(TupleTableSlot *slot, ItemPointer tupleid,
                                                                  ExecutorState *estate)
{
    ResultRelInfo *resultRelInfo = estate->currentResultRelation;
    Relation heapRelation = resultRelInfo->relation;
    ExprContext *econtext = GetPerTupleExprContext(estate);
    econtext->scanTuple = slot;

    List *result = NIL;
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    for (int i = 0; i < resultRelInfo->numIndices; i++) {
        Relation indexRelation = resultRelInfo->indexRelations[i];
        if (indexRelation == nullptr)
            continue;
        IndexInfo *indexInfo = resultRelInfo->indexInfos[i];
        if (!indexInfo->ii_ReadyForInserts)
            continue;

        if (indexInfo->ii_Predicate != NIL) {
            /* Prepared once per query: the states live in the executor state's memory. */
            if (indexInfo->ii_PredicateState == NIL) {
                ListItem *cell;
                foreach (cell, indexInfo->ii_Predicate)
                    indexInfo->ii_PredicateState = lappend(
                        indexInfo->ii_PredicateState, ExecPrepareExpr(static_cast<Expr *>(lfirst(cell)), estate));
            }
            if (!ExecQual(indexInfo->ii_PredicateState, econtext, false))
                continue;
        }

        FormIndexDatum(indexInfo, slot, estate, values, isnull);

        const FormData_qx_index *indexForm = indexRelation->rd_index;
        UniqueCheckMode checkUnique = UNIQUE_CHECK_NO;
        if (indexForm->indisunique)
            checkUnique = indexForm->indimmediate ? UNIQUE_CHECK_YES : UNIQUE_CHECK_PARTIAL;

        bool satisfiesConstraint =
            index_insert_in_frame(indexRelation, values, isnull, tupleid, heapRelation, checkUnique);

        bool isExclusion = indexInfo->ii_ExclusionOps != nullptr;
        if (isExclusion) {
            /* A deferred constraint only notes the conflict here; the recheck at commit decides. */
            bool errorOK = !indexForm->indimmediate;
            satisfiesConstraint = check_exclusion_constraint(heapRelation, indexRelation, indexInfo, tupleid, values,
                                                             isnull, estate, false, errorOK);
        }

        if ((checkUnique == UNIQUE_CHECK_PARTIAL || isExclusion) && !satisfiesConstraint)
            result = lappend_oid(result, RelationGetRelid(indexRelation));
    }
    return result;
}
