/*
 * Synchronous replication: commits that wait for a standby's confirmation.
 */
#pragma once

#include "c.h"

#include "access/xlogdefs.h"

/* Leaves the wait queue if this process is still linked in it (process exit). */
void SyncRepCleanupAtProcExit();

/* At commit: waits until a synchronous standby confirmed lsn; returns at once when none must. */
void SyncRepWaitForLSN(XLogRecPtr lsn);
/* Whether SyncRepWaitForLSN would wait for a standby under this session's settings. */
bool SyncRepWaitApplies();

/* A WAL sender learns its synchronous priority (at start and after a reload). */
void SyncRepInitConfig();
/* A WAL sender's standby confirmed positions: the commits they cover stop waiting. */
void SyncRepReleaseWaiters();
/* This WAL sender's place in synchronous_standby_names (1-based), 0 when it is no candidate. */
int SyncRepGetStandbyPriority();
/* The checkpointer mirrors whether synchronous_standby_names is set; emptied, it releases every waiter. */
void SyncRepUpdateSyncStandbysDefined();
