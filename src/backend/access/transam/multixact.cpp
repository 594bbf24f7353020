/*
 * Multixact ids and their members.
 *
 * TODO(standin:xact): the multixact counters and page caches; until then it takes no shared memory.
 */
#include "corvex.h"

#include "access/multixact.h"

Size MultiXactShmemSize()
{
    return 0;
}

void MultiXactShmemInit() {}
