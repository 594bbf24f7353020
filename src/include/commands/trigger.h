/*
 * Triggers: the after-trigger event queue of a transaction and its
 * subtransactions, fired at statement end or, when deferred, before commit.
 */
#pragma once

#include "c.h"

/* Transaction hooks of the after-trigger queue. */
void AfterTriggerBeginXact();
/* Fires the deferred events before commit; may queue more. */
void AfterTriggerFireDeferred();
void AfterTriggerEndXact(bool isCommit);
void AfterTriggerBeginSubXact();
void AfterTriggerEndSubXact(bool isCommit);

/* A query's own level of AFTER-trigger events: opened at executor start, fired at its finish. */
void AfterTriggerBeginQuery();
void AfterTriggerEndQuery(struct ExecutorState *estate);
