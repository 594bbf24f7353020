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

/*
 * Before replay ends: the oldest xid among the prepared transactions (the next
 * xid when there are none); with xids_p and nxids_p, their xids (palloc'd) and count.
 */
TransactionId PrescanPreparedTransactions(TransactionId **xids_p, int *nxids_p);
/* At the end of recovery: the prepared transactions get their proc entries and locks back. */
void RecoverPreparedTransactions();
