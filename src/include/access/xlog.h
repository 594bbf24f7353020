/*
 * The write-ahead log: its shared state, insertion, flushing and recovery.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size XLOGShmemSize();
/* Creates or attaches its shared structures. */
void XLOGShmemInit();
/* Recovery (crash, archive or standby replay) is still running. */
bool RecoveryInProgress();
