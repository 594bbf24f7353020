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

/* The values of session_replication_role, which decide what triggers and rules fire. */
#define SESSION_REPLICATION_ROLE_ORIGIN 0
#define SESSION_REPLICATION_ROLE_REPLICA 1
#define SESSION_REPLICATION_ROLE_LOCAL 2
extern int SessionReplicationRole;
