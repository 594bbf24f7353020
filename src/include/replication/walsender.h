/*
 * WAL senders: streaming the log to standbys.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size WalSndShmemSize();
/* Creates or attaches its shared structures. */
void WalSndShmemInit();

#include "guc_vars/replication/walsender.h"
/* True in a backend that serves a replication connection. */
extern bool am_walsender;
/* Wakes the WAL senders: new WAL has been flushed. */
void WalSndWakeup();
/* Tells the senders that the segment they read may have been replaced by a restored copy. */
void WalSndRqstFileReload();
/* Installs the WAL sender's signal handlers (instead of the backend's). */
void WalSndSignals();
/* Serves a replication connection: the handshake, then streaming; never returns. */
qx_attribute_noreturn void WalSenderMain();
