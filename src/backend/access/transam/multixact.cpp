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

/* TODO(standin:multixact): the members' status; until then one multixact set by tests runs. */
MultiXactId StandinRunningMultiXact = 0;

bool MultiXactIdIsRunning(MultiXactId multi)
{
    return multi != 0 && multi == StandinRunningMultiXact;
}
