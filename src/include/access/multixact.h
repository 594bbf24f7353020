/*
 * Multixacts: several transactions sharing a row lock.
 */
#pragma once

#include "c.h"

/* Bytes of shared memory this subsystem needs. */
Size MultiXactShmemSize();
/* Creates or attaches its shared structures. */
void MultiXactShmemInit();

/* Some member of the multixact is still running. */
bool MultiXactIdIsRunning(MultiXactId multi);
/* TODO(standin:multixact): what MultiXactIdIsRunning answers, set by a test fixture. */
extern MultiXactId StandinRunningMultiXact;
