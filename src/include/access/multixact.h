/*
 * Multixacts: several transactions sharing a row lock.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size MultiXactShmemSize();
/* Creates or attaches its shared structures. */
void MultiXactShmemInit();
