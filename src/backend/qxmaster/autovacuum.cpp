/*
 * The autovacuum launcher and workers.
 *
 * TODO(standin:qxmaster): the autovacuum shared data and the launcher and workers; until then it takes no shared memory.
 */
#include "corvex.h"

#include "qxmaster/autovacuum.h"

Size AutoVacuumShmemSize()
{
    return 0;
}

void AutoVacuumShmemInit() {}

int AutovacuumLauncherPid = 0;

bool IsAutoVacuumLauncherProcess()
{
    return false;
}

bool IsAutoVacuumWorkerProcess()
{
    return false;
}

/* TODO(standin:autovacuum): a worker takes its share of the balanced cost limit here. */
void AutoVacuumUpdateDelay()
{
}
