/*
 * The visibility map.
 *
 * TODO(standin:visibilitymap): the map fork and its bits, built with the
 * visibility map; until then no page is ever marked in a map, so nothing
 * is pinned, cleared or set.
 */
#include "corvex.h"

#include "access/visibilitymap.h"

void visibilitymap_pin(Relation, BlockNumber, Buffer *)
{
}

bool visibilitymap_pin_ok(BlockNumber, Buffer)
{
    return true;
}

void visibilitymap_clear(Relation, BlockNumber, Buffer)
{
}

void visibilitymap_set(Relation, BlockNumber, XLogRecPtr, Buffer, TransactionId)
{
}
