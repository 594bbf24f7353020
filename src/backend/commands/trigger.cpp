/*
 * Triggers.
 *
 * TODO(standin:executor): the after-trigger event queue; until triggers
 * fire, a transaction queues no events and its hooks have nothing to do.
 */
#include "corvex.h"

#include "commands/trigger.h"

void AfterTriggerBeginXact() {}
void AfterTriggerFireDeferred() {}
void AfterTriggerEndXact(bool) {}
void AfterTriggerBeginSubXact() {}
void AfterTriggerEndSubXact(bool) {}
void AfterTriggerBeginQuery() {}
void AfterTriggerEndQuery(ExecutorState *) {}
