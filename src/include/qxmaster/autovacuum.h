/*
 * The autovacuum launcher and workers.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size AutoVacuumShmemSize();
/* Creates or attaches its shared structures. */
void AutoVacuumShmemInit();
/* The launcher's process id, or 0; sent SIGUSR2 when a backend slot frees. */
extern int AutovacuumLauncherPid;
bool IsAutoVacuumLauncherProcess();
bool IsAutoVacuumWorkerProcess();
/* In an autovacuum worker, takes up the balanced cost delay and limit; nothing elsewhere. */
void AutoVacuumUpdateDelay();
