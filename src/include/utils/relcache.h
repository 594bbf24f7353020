/*
 * The relation cache: descriptors of open relations, reference counted.
 */
#pragma once

#include "access/tupdesc.h"
#include "utils/rel.h"

#include <span>

/* The relation's descriptor with one more reference (owned by the current resource owner), or null. */
Relation RelationIdGetRelation(Oid relationId);
/* Start-up phase 1: the cache memory context and the hash of descriptors. */
void RelationCacheInitialize();
/*
 * Start-up phase 2, once shared memory is attached: the shared catalogs'
 * descriptors, from the shared init file or the compiled-in columns.
 */
void RelationCacheInitializePhase2();
/*
 * Start-up phase 3, once a database is selected: the local catalogs, the
 * critical indexes, the nailed descriptors completed from the catalogs and,
 * when they were built rather than loaded, both init files written.
 */
void RelationCacheInitializePhase3();

/* Loads the shared or the database's init file into the cache; false (nothing entered) when unusable. */
bool load_relcache_init_file(bool shared);
/* Writes the shared or the database's init file from the cache; installs it unless an invalidation arrived. */
void write_relcache_init_file(bool shared);
/* Removes every init file; at server start, before any backend runs. */
void RelationCacheInitFileRemove();
/* The init files' name in the global directory and in each database's directory. */
#define RELCACHE_INIT_FILENAME "qx_internal.init"

/* The column-reading descriptors of qx_class (27 columns, with OIDs) and qx_index (17), built once. */
tupleDesc *GetQxClassDescriptor();
tupleDesc *GetQxIndexDescriptor();

/* Fills the index fields of a descriptor whose relam is set, from qx_index, qx_am, qx_opclass and qx_amproc. */
void RelationInitIndexAccessInfo(Relation relation);
/* A copy of the index's expressions (in the current context), null when it has none. */
List *RelationGetIndexExpressions(Relation relation);
/* A copy of the index's predicate as an implicit-AND list, null when it has none. */
List *RelationGetIndexPredicate(Relation relation);
/*
 * What BuildIndexInfo makes of the index, built once and kept with the
 * entry: shared, so a caller copies it before setting anything. Its flags
 * are those of when it was built; the current ones are in rd_index.
 */
const IndexInfo *RelationGetIndexInfo(Relation relation);
/* The exclusion operators, their procedures and strategies per key column, new arrays in the current context. */
void RelationGetExclusionInfo(Relation indexRelation, Oid **operators, Oid **procs, uint16 **strategies);
/* A new descriptor from the catalogs, or null when no qx_class row has that OID; entered when insertIt. */
Relation RelationBuildDesc(Oid targetRelId, bool insertIt);
/* Drops a relation's descriptor, which must be unreferenced ("relation %u is still open" otherwise). */
void RelationForgetRelation(Oid rid);
/* Frees an unreferenced descriptor (!rebuild) or rebuilds it at its address, keeping an unchanged tuple descriptor. */
void RelationClearRelation(Relation relation, bool rebuild);
/* Revalidates an index descriptor in place, keeping its support data: class row, storage address, validity flags. */
void RelationReloadIndexInfo(Relation relation);
/* Closes the storage handle of the relation's cached descriptor, if any. */
void RelationCloseSmgrByOid(Oid relationId);
/*
 * The descriptor of a relation being created, entered into the cache with
 * one reference and marked as created in the current subtransaction.
 */
Relation RelationBuildLocalRelation(const char *relname, Oid relnamespace, tupleDesc *tupDesc, Oid relid,
                                    Oid relfilenode, Oid reltablespace, bool shared_relation, bool mapped_relation,
                                    char relpersistence);
/*
 * Gives the relation new, empty storage: the old file goes at commit, the new
 * one at abort; the qx_class row (or the relation map) names the new file,
 * statistics are reset (not a sequence's) and relfrozenxid becomes freezeXid.
 * The caller holds an exclusive lock on the relation.
 */
void RelationSetNewRelfilenode(Relation relation, TransactionId freezeXid);
/* Relation-cache invalidations processed so far; an init file is not installed once it is not 0. */
extern int64 relcacheInvalsReceived;
/* Drops one reference taken by the relation opener; the current owner records it. */
void RelationClose(Relation relation);
/* One more reference on an open descriptor, owned by the current resource owner. */
void RelationIncrementReferenceCount(Relation rel);
void RelationDecrementReferenceCount(Relation rel);

/* The relation's valid or ready indexes, OIDs in ascending unsigned order; a new list the caller frees. */
List *RelationGetIndexList(Relation relation);
/* The same list without a copy: the cache's own, valid until invalidations are next processed (a lock taken). */
const List *RelationGetIndexListShared(Relation relation);
/* Imposes an index list (already in order) until the end of the (sub)transaction. */
void RelationSetIndexList(Relation relation, List *indexIds, Oid oidIndex);
/* The relation's unique index on its oid column, 0 when none. */
Oid RelationGetOidIndex(Relation relation);

/* The columns (+8, system columns included) that the relation's indexes use; a copy the caller frees. */
Bitmapset *RelationGetIndexAttrBitmap(Relation relation);

/*
 * Enters a descriptor its caller built and keeps alive (storage-level tests
 * describe relations that have no catalog rows) under its OID, in place of
 * any descriptor cached for it; marked nailed and valid, and left alone by
 * invalidation. Returns rel.
 */
Relation RelationCacheInsertBuilt(Relation rel);
/* Takes such a descriptor out again, putting back the one it displaced; ERROR when none was entered. */
void RelationCacheRemoveBuilt(Oid relationId);

/*
 * Whether the descriptors of the catalogs that catalog scans need (shared
 * ones for login lookups) are built, so that those scans may use indexes.
 */
extern bool criticalRelcachesBuilt;
extern bool criticalSharedRelcachesBuilt;

/* Invalidation: forget (or rebuild) one relation's descriptor, or all of them. */
void RelationCacheInvalidateEntry(Oid relationId);
void RelationCacheInvalidate();
/* Whether the relation's descriptor is kept in the relation-cache init file. */
bool RelationIdIsInInitFile(Oid relationId);
/* Around sending invalidations that make the init file stale: remove it under its lock, then release. */
void RelationCacheInitFilePreInvalidate();
void RelationCacheInitFilePostInvalidate();

/* Transaction hooks: entries created or renumbered by the ending level. */
void AtEOXact_RelationCache(bool isCommit);
/*
 * Whether the end of a transaction visits only the relations it marked, and
 * whether an index's IndexInfo is kept in its entry; tests turn them off to
 * compare with a walk over the whole cache and an IndexInfo built at every
 * opening. Always on in the server.
 */
extern bool relcache_eoxact_list;
extern bool relcache_index_info_kept;
void AtEOSubXact_RelationCache(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);

struct BootstrapColumn;
// A tuple descriptor of compiled-in columns, in the current memory context,
// without a constraint part: the nailed catalogs' descriptors and the test
// catalogs' are made from the generated column tables alike.
TupleDesc BuildHardwiredTupleDesc(std::span<const BootstrapColumn> columns, bool hasoids, Oid relid, Oid rowtype);
