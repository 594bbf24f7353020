/*
 * Invalidation of the catalog caches: messages queued by a transaction,
 * sent at commit, and applied when other backends accept invalidations.
 */
#pragma once

#include "c.h"

/* Applies every message other backends have sent since the last call. */
void AcceptInvalidationMessages();

struct InvalidationMessage;

/* Transaction hooks: the message lists of a transaction and its subtransactions. */
void AtStart_Inval();
void AtSubStart_Inval();
/* At commit sends the transaction's messages to every process; at abort applies them locally. */
void AtEOXact_Inval(bool isCommit);
/* At commit hands the level's messages to the enclosing level; at abort applies them locally. */
void AtEOSubXact_Inval(bool isCommit);
/* The own process's caches see the previous command's catalog changes. */
void CommandEndInvalidationMessages();
/* The messages a committing transaction logs; *msgs is palloc'd, or null when there are none. */
int xactGetCommittedInvalidationMessages(InvalidationMessage **msgs, bool *RelcacheInitFileInval);
/* Replay of a commit's messages on a standby. */
void ProcessCommittedInvalidationMessages(const InvalidationMessage *msgs, int nmsgs, bool RelcacheInitFileInval,
                                          Oid dbid, Oid tsid);
