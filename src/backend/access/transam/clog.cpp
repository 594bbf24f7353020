/*
 * The commit log: commit status of every transaction.
 *
 * TODO(standin:xact): the commit-log page cache; until then it takes no shared memory.
 */
#include "corvex.h"

#include "access/clog.h"

Size CLOGShmemSize()
{
    return 0;
}

void CLOGShmemInit() {}

extern int NBuffers;

int CLOGShmemBuffers()
{
    return Min(32, Max(4, NBuffers / 512));
}
