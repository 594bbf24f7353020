/*
 * Junk filters.
 */
#include "corvex.h"

#include "access/htup.h"
#include "executor/executor.h"
#include "executor/tuptable.h"

#include <cstring>

// Builds the map from clean columns to target entries. With entries 1 (a), 2 (junk) and 3 (b), the
// clean row has two columns and the map is {1, 3}. A slot passed in is given the clean descriptor;
// otherwise a new one is made.
JunkFilter *ExecInitJunkFilter(List *targetList, bool hasoid, TupleTableSlot *slot)
{
    TupleDesc cleanTupType = ExecCleanTypeFromTL(targetList, hasoid);
    if (slot != nullptr)
        ExecSetSlotDescriptor(slot, cleanTupType);
    else
        slot = MakeSingleTupleTableSlot(cleanTupType);

    int cleanLength = cleanTupType->natts;
    int16 *cleanMap = nullptr;
    if (cleanLength > 0) {
        cleanMap = (int16 *) palloc((Size) cleanLength * sizeof(int16));
        int cleanResno = 0;
        const ListItem *t;
        foreach (t, targetList) {
            auto *tle = (TargetEntry *) lfirst(t);
            if (!tle->resjunk)
                cleanMap[cleanResno++] = tle->resno;
        }
    }

    JunkFilter *junkfilter = makeNode(JunkFilter);
    junkfilter->targetList = targetList;
    junkfilter->cleanDesc = cleanTupType;
    junkfilter->cleanMap = cleanMap;
    junkfilter->resultSlot = slot;
    return junkfilter;
}

// Works toward a descriptor given by the caller, which may contain dropped columns, instead of
// deriving one from the target list.
JunkFilter *ExecInitJunkFilterConversion(List *targetList, TupleDesc cleanTupType, TupleTableSlot *slot)
{
    if (slot != nullptr)
        ExecSetSlotDescriptor(slot, cleanTupType);
    else
        slot = MakeSingleTupleTableSlot(cleanTupType);

    int cleanLength = cleanTupType->natts;
    int16 *cleanMap = nullptr;
    if (cleanLength > 0) {
        // Zeroed memory matters: a dropped column is skipped below, and ExecFilterJunk reads its
        // remaining 0 as null.
        cleanMap = (int16 *) palloc0((Size) cleanLength * sizeof(int16));
        const ListItem *t = list_head(targetList);
        for (int i = 0; i < cleanLength; i++) {
            /* A dropped column has no entry: it comes out null. */
            if (cleanTupType->attrs[i]->attisdropped)
                continue;
            // Advances past junk to the next real entry. The target list must hold one non-junk
            // entry for each live column, in column order, because the walk does not test for the
            // end of the list.
            for (;;) {
                auto *tle = (TargetEntry *) lfirst(t);
                t = lnext(t);
                if (!tle->resjunk) {
                    cleanMap[i] = tle->resno;
                    break;
                }
            }
        }
    }

    JunkFilter *junkfilter = makeNode(JunkFilter);
    junkfilter->targetList = targetList;
    junkfilter->cleanDesc = cleanTupType;
    junkfilter->cleanMap = cleanMap;
    junkfilter->resultSlot = slot;
    return junkfilter;
}

int16 ExecFindJunkAttribute(JunkFilter *junkfilter, const char *attrName)
{
    return ExecFindJunkAttributeInTlist(junkfilter->targetList, attrName);
}

// Matches junk entries by name; 0 means not found, which cannot be confused with a column, as
// ExecGetJunkAttribute takes numbers above 0.
int16 ExecFindJunkAttributeInTlist(List *targetlist, const char *attrName)
{
    const ListItem *t;
    foreach (t, targetlist) {
        auto *tle = (TargetEntry *) lfirst(t);
        if (tle->resjunk && tle->resname != nullptr && strcmp(tle->resname, attrName) == 0)
            return tle->resno;
    }
    return 0;
}

Datum ExecGetJunkAttribute(TupleTableSlot *slot, int16 attno, bool *isNull)
{
    Assert(attno > 0);
    return slot_getattr(slot, attno, isNull);
}

TupleTableSlot *ExecFilterJunk(JunkFilter *junkfilter, TupleTableSlot *slot)
{
    // All columns are unpacked first, since the loop reads the value arrays directly.
    slot_getallattrs(slot);
    const Datum *old_values = slot->tts_values;
    const bool *old_isnull = slot->tts_isnull;

    TupleTableSlot *resultSlot = junkfilter->resultSlot;
    int cleanLength = junkfilter->cleanDesc->natts;
    const int16 *cleanMap = junkfilter->cleanMap;

    ExecClearTuple(resultSlot);
    Datum *values = resultSlot->tts_values;
    bool *isnull = resultSlot->tts_isnull;
    for (int i = 0; i < cleanLength; i++) {
        int j = cleanMap[i];
        if (j == 0) {
            values[i] = (Datum) 0;
            isnull[i] = true;
        } else {
            // Map entries count from 1 and the arrays from 0. The Datum is copied but not what it
            // points to, so a by-reference value in the result stays usable just as long as the
            // input slot's data.
            values[i] = old_values[j - 1];
            isnull[i] = old_isnull[j - 1];
        }
    }
    return ExecStoreVirtualTuple(resultSlot);
}
