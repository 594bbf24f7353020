/*
 * LISTEN and NOTIFY: the notification queue and its interrupt.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size AsyncShmemSize();
/* Creates or attaches its shared structures. */
void AsyncShmemInit();
/* From the SIGUSR1 handler: note or deliver incoming notifications. */
void HandleNotifyInterrupt();
/* Switch the notification interrupt off (returns whether it was on) and on. */
bool DisableNotifyInterrupt();
void EnableNotifyInterrupt();

/* Transaction hooks of LISTEN/NOTIFY: queued notifications and listen actions. */
void PreCommit_Notify();
void AtCommit_Notify();
void AtAbort_Notify();
void AtSubStart_Notify();
void AtSubCommit_Notify();
void AtSubAbort_Notify();
