/*
 * The relation cache: descriptors of open relations, reference counted.
 */
#pragma once

#include "utils/rel.h"

/* The relation's descriptor with one more reference (owned by the current resource owner), or null. */
Relation RelationIdGetRelation(Oid relationId);
/* Drops one reference taken by the relation opener; the current owner records it. */
void RelationClose(Relation relation);
/* One more reference on an open descriptor, owned by the current resource owner. */
void RelationIncrementReferenceCount(Relation rel);
void RelationDecrementReferenceCount(Relation rel);

/* The columns (+8, system columns included) that the relation's indexes use; a copy the caller frees. */
Bitmapset *RelationGetIndexAttrBitmap(Relation relation);

/*
 * TODO(standin:relcache): until descriptors are built from the catalogs,
 * tests register the descriptors that RelationIdGetRelation finds; the
 * caller keeps each one alive while it is registered.
 */
void RelationCacheRegisterStandin(Relation rel);
void RelationCacheForgetStandin(Oid relationId);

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
void AtEOSubXact_RelationCache(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);
