/*
 * The start-up process's signals.
 *
 * TODO(standin:qxmaster): the start-up process's signal handlers (reload,
 * shutdown, promotion) and the supervisor death check; until that process
 * exists nothing is ever pending.
 */
#include "corvex.h"

#include "qxmaster/startup.h"

void HandleStartupProcInterrupts() {}

void PreRestoreCommand() {}

void PostRestoreCommand() {}

bool IsPromoteTriggered()
{
    return false;
}

void ResetPromoteTriggered() {}
