/*
 * The start-up process: its signals and the interlock around the restore
 * command during recovery. Called only in the start-up process.
 */
#pragma once

#include "c.h"

/* Runs recovery (StartupXLOG) and exits 0 when it is complete; never returns. */
qx_attribute_noreturn void StartupProcessMain();
/* Serves a pending configuration reload, shutdown request or supervisor death. */
void HandleStartupProcInterrupts();
/* Around restore_command: from Pre on a shutdown request ends the process at once (also one already pending). */
void PreRestoreCommand();
void PostRestoreCommand();
/* The supervisor's promotion signal reached this process; Reset clears it. */
bool IsPromoteTriggered();
void ResetPromoteTriggered();
