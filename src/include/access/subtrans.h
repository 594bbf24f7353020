/*
 * The subtransaction parent log on a shared page cache.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size SUBTRANSShmemSize();
/* Creates or attaches its shared structures. */
void SUBTRANSShmemInit();
