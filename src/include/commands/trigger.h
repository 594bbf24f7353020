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

/* The relation's trigger of that name; 42704 when there is none, unless missing_ok (then 0). */
Oid get_trigger_oid(Oid relid, const char *trigname, bool missing_ok);

/* The values of session_replication_role, which decide what triggers and rules fire. */
#define SESSION_REPLICATION_ROLE_ORIGIN 0
#define SESSION_REPLICATION_ROLE_REPLICA 1
#define SESSION_REPLICATION_ROLE_LOCAL 2
extern int SessionReplicationRole;

/* A query's own level of AFTER-trigger events: opened at executor start, fired at its finish. */
void AfterTriggerBeginQuery();
void AfterTriggerEndQuery(struct ExecutorState *estate);
