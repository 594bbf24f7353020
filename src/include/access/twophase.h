/*
 * Prepared transactions: their shared table and state files.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size TwoPhaseShmemSize();
/* Creates or attaches its shared structures. */
void TwoPhaseShmemInit();
