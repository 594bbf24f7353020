/*
 * Local buffers of temporary relations.
 *
 * TODO(standin:bufmgr): the local buffer pool sets this when it first
 * allocates its buffers; none exist yet.
 */
#include "corvex.h"

#include "storage/bufmgr.h"

int NLocBuffer = 0;
