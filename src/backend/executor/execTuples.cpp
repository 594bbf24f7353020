/*
 * Tuple slots.
 *
 * TODO(standin:executor): the executor's slots hold stored rows and free
 * them here; the slots made so far hold nothing that needs releasing.
 */
#include "corvex.h"

#include "executor/tuptable.h"

TupleTableSlot *ExecClearTuple(TupleTableSlot *slot)
{
    return slot;
}
