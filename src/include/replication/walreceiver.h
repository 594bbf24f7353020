/*
 * The WAL receiver and its shared state.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size WalRcvShmemSize();
/* Creates or attaches its shared structures. */
void WalRcvShmemInit();

/* Stops the WAL receiver and waits until it has stopped (start-up process). */
void ShutdownWalRcv();
