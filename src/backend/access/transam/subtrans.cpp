/*
 * The parent of every subtransaction.
 *
 * TODO(standin:xact): the subtransaction page cache; until then it takes no shared memory.
 */
#include "corvex.h"

#include "access/subtrans.h"

Size SUBTRANSShmemSize()
{
    return 0;
}

void SUBTRANSShmemInit() {}
