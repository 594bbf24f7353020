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
    /* Nothing the slots made so far hold is theirs to free; forget the row. */
    slot->tts_tuple = nullptr;
    slot->tts_mintuple = nullptr;
    slot->tts_nvalid = 0;
    slot->tts_isempty = true;
    return slot;
}
