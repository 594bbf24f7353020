/*
 * Prepared transactions: their shared table and state files.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"

/* Bytes of shared memory this subsystem needs. */
Size TwoPhaseShmemSize();
/* Creates or attaches its shared structures. */
void TwoPhaseShmemInit();

/* Fsyncs the state files of transactions prepared before the checkpoint's redo position. */
void CheckPointTwoPhase(XLogRecPtr redo_horizon);
