/*
 * Invalidation of the catalog caches, relation descriptors, storage handles
 * and relation maps: messages a transaction queues as it changes catalogs,
 * applies to its own caches at each command end, sends to every backend at
 * commit (and logs in the commit record), and other backends apply when they
 * accept invalidations. Modules hook into the stream through callbacks.
 */
#pragma once

#include "corvex.h"

#include "storage/relfilenode.h"

struct InvalidationMessage;
struct RelationData;
struct HeapTupleData;
using HeapTuple = HeapTupleData *;

/* The negative message kinds; kinds 0 and up are catalog-cache ids. */
#define SHAREDINVALCATALOG_ID (-1)
#define SHAREDINVALRELCACHE_ID (-2)
#define SHAREDINVALSMGR_ID (-3)
#define SHAREDINVALRELMAP_ID (-4)

/*
 * Callback slots per backend; registrations past them are FATAL. The caches
 * built in register about 26 syscache callbacks once all are in use (the
 * foreign-key constraint cache alone six), so 20 slots ended a session that
 * checked a foreign key and then used text search.
 */
#define MAX_SYSCACHE_CALLBACKS 64
#define MAX_RELCACHE_CALLBACKS 5

using SyscacheCallbackFunction = void (*)(Datum arg, int cacheid, uint32 hashvalue);
using RelcacheCallbackFunction = void (*)(Datum arg, Oid relid);

/* Applies every message other backends have sent since the last call. */
void AcceptInvalidationMessages();

/* Transaction hooks: the message lists of a transaction and its subtransactions. */
void AtStart_Inval();
void AtSubStart_Inval();
/*
 * Before the commit record: removes the database's init file when the
 * transaction makes it stale, so that a failure is still an abort; the
 * init-file lock stays held until AtEOXact_Inval has sent the messages.
 */
void PreCommit_Inval();
/* At commit sends the transaction's messages to every process; at abort applies them locally. */
void AtEOXact_Inval(bool isCommit);
/* At commit hands the level's messages to the enclosing level; at abort applies them locally. */
void AtEOSubXact_Inval(bool isCommit);
/* After PREPARE TRANSACTION: as an abort (the prepared transaction sends its messages when it commits). */
void PostPrepare_Inval();
/* The own process's caches see the previous command's catalog changes. */
void CommandEndInvalidationMessages();
/*
 * The messages a committing (or preparing) transaction logs, in sending
 * order; *msgs is in CurTransactionContext, or null when there are none.
 */
int xactGetCommittedInvalidationMessages(InvalidationMessage **msgs, bool *RelcacheInitFileInval);
/* Replay of a commit's messages on a standby. */
void ProcessCommittedInvalidationMessages(const InvalidationMessage *msgs, int nmsgs, bool RelcacheInitFileInval,
                                          Oid dbid, Oid tsid);

/*
 * Queuing, inside the current transaction, for an insert (tuple, no
 * newtuple), update (old tuple, new tuple) or delete (tuple) of a row of
 * relation; nothing for non-catalogs, TOAST tables and in bootstrap.
 */
void CacheInvalidateHeapTuple(RelationData *relation, HeapTuple tuple, HeapTuple newtuple);
/* Whether some catalog cache is built on the catalog (its row changes name cached entries). */
bool CatalogHasCatalogCache(Oid catalogId);
/* Every cached row of the catalog, for a catalog rewritten wholesale. */
void CacheInvalidateCatalog(Oid catalogId);
/* One relation's descriptor. */
void CacheInvalidateRelcache(RelationData *relation);
void CacheInvalidateRelcacheByTuple(HeapTuple classTuple);
/* ERROR "cache lookup failed for relation %u" when there is no such relation. */
void CacheInvalidateRelcacheByRelid(Oid relid);

/* Sent at once: every backend closes its storage handle of the file. */
void CacheInvalidateSmgr(RelFileNode rnode, int backend);
/* Sent at once: every backend reloads the relation map of the database (0: the shared one). */
void CacheInvalidateRelmap(Oid databaseId);

/* Registration for the life of the backend; a hash value of 0 means "forget everything of this cache". */
void CacheRegisterSyscacheCallback(int cacheid, SyscacheCallbackFunction func, Datum arg);
void CacheRegisterRelcacheCallback(RelcacheCallbackFunction func, Datum arg);
/* Runs the callbacks registered for the cache id, in registration order. */
void CallSyscacheCallbacks(int cacheid, uint32 hashvalue);
