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

/* Two-phase resource manager ids: which callbacks a state-file record goes to. */
using TwoPhaseRmgrId = uint8;
inline constexpr TwoPhaseRmgrId TWOPHASE_RM_END_ID = 0;
inline constexpr TwoPhaseRmgrId TWOPHASE_RM_MULTIXACT_ID = 3;
inline constexpr TwoPhaseRmgrId TWOPHASE_RM_PREDICATELOCK_ID = 4;

/* The backend id of the dummy slot of prepared transaction xid; ERROR when xid is not prepared. */
int TwoPhaseGetDummyBackendId(TransactionId xid);
/* Appends a record for rmid to the state file PREPARE is building (between StartPrepare and EndPrepare). */
void RegisterTwoPhaseRecord(TwoPhaseRmgrId rmid, uint16 info, const void *data, uint32 len);

/*
 * Before replay ends: the oldest xid among the prepared transactions (the next
 * xid when there are none); with xids_p and nxids_p, their xids (palloc'd) and count.
 */
TransactionId PrescanPreparedTransactions(TransactionId **xids_p, int *nxids_p);
/* At the end of recovery: the prepared transactions get their proc entries and locks back. */
void RecoverPreparedTransactions();

/* Replay of a prepare record: writes the state file of xid from the record body. */
void RecreateTwoPhaseFile(TransactionId xid, void *content, int len);
/* Removes xid's state file; giveWarning reports a missing one. */
void RemoveTwoPhaseFile(TransactionId xid, bool giveWarning);
