/*
 * Rows of large objects: their metadata (owner, ACL) and their data pages.
 */
#pragma once

#include "c.h"

#include "utils/snapshot.h"

/* A metadata row owned by the current user with a null ACL; loid 0 takes a new OID. */
Oid LargeObjectCreate(Oid loid);
/* The metadata row and every data page; 42704 when there is no such object. */
void LargeObjectDrop(Oid loid);
/* A new owner (its privileges moved along); nothing at all when it is the owner already. */
void LargeObjectAlterOwner(Oid loid, Oid newOwnerId);
/* Whether qx_largeobject_metadata has the object's row, under the catalog's "now" snapshot. */
bool LargeObjectExists(Oid loid);
/* The same as seen by snapshot. */
bool LargeObjectExistsWithSnapshot(Oid loid, Snapshot snapshot);

/* Skips privilege checks on large objects when on: a superuser-only setting, off by default. */
#include "guc_vars/catalog/qx_largeobject.h"
