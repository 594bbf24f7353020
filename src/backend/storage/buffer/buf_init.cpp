/*
 * Creation of the shared buffer pool: descriptors, pages and the lookup table.
 *
 * TODO(standin:bufmgr): the buffer descriptors, pages and lookup table; until then it takes no shared memory.
 */
#include "corvex.h"

#include "storage/bufmgr.h"

Size BufferShmemSize()
{
    return 0;
}

void InitBufferPool() {}
