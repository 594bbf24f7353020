/*
 * B-tree utilities: the vacuum cycle table.
 *
 * TODO(standin:nbtree): the B-tree vacuum cycle table; until then it takes no shared memory.
 */
#include "corvex.h"

#include "access/nbtree.h"

Size BTreeShmemSize()
{
    return 0;
}

void BTreeShmemInit() {}
