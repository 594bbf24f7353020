/*
 * Combo command ids.
 *
 * TODO(standin:combocid): the combo-id table of the transaction; until then
 * no combo id is ever made, so the header's field is the command id itself.
 */
#include "corvex.h"

#include "access/htup.h"
#include "utils/combocid.h"

CommandId HeapTupleHeaderGetCmin(const HeapTupleHeaderData *tup)
{
    return HeapTupleHeaderGetRawCommandId(tup);
}

CommandId HeapTupleHeaderGetCmax(const HeapTupleHeaderData *tup)
{
    return HeapTupleHeaderGetRawCommandId(tup);
}
