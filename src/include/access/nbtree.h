/*
 * B-tree indexes.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size BTreeShmemSize();
/* Creates or attaches its shared structures. */
void BTreeShmemInit();
