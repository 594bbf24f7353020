/*
 * The WAL receiver and its shared state.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"

/* Bytes of shared memory this subsystem needs. */
Size WalRcvShmemSize();
/* Creates or attaches its shared structures. */
void WalRcvShmemInit();

/* Stops the WAL receiver and waits until it has stopped (start-up process). */
void ShutdownWalRcv();
/* Whether a WAL receiver is running or starting. */
bool WalRcvInProgress();
/* Asks for a WAL receiver streaming from recptr with the connection string conninfo. */
void RequestXLogStreaming(XLogRecPtr recptr, const char *conninfo);
/* How far the receiver has written WAL; *latestChunkStart gets where its latest chunk began. */
XLogRecPtr GetWalRcvWriteRecPtr(XLogRecPtr *latestChunkStart);
