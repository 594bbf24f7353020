/*
 * Synchronous replication: commits that wait for a standby's confirmation.
 */
#pragma once

#include "c.h"

/* Leaves the wait queue if this process is still linked in it (process exit). */
void SyncRepCleanupAtProcExit();
