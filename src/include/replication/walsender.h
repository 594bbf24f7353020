/*
 * WAL senders: streaming the log to standbys.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size WalSndShmemSize();
/* Creates or attaches its shared structures. */
void WalSndShmemInit();

extern int max_wal_senders;
/* Wakes the WAL senders: new WAL has been flushed. */
void WalSndWakeup();
