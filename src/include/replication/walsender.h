/*
 * WAL senders: streaming the log to standbys.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size WalSndShmemSize();
/* Creates or attaches its shared structures. */
void WalSndShmemInit();
