/*
 * The commit log: each transaction's commit status on a shared page cache.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size CLOGShmemSize();
/* Creates or attaches its shared structures. */
void CLOGShmemInit();
/* Page buffers of the commit-log cache: NBuffers / 512, within 4..32. */
int CLOGShmemBuffers();
