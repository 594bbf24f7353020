/*
 * CREATE COLLATION and the rename, owner and schema changes of a
 * collation. All need an open transaction.
 */
#pragma once

#include "nodes/parsenodes.h"

/* CREATE COLLATION name (options) or FROM an existing one, for the current database's encoding. */
void DefineCollation(List *names, List *parameters);
/* ALTER COLLATION ... RENAME TO; the current user must own it. */
void RenameCollation(List *name, const char *newname);
/* ALTER COLLATION ... OWNER TO, by name or by OID (REASSIGN OWNED); no change when the owner is the same. */
void AlterCollationOwner(List *name, Oid newOwnerId);
void AlterCollationOwner_oid(Oid collationOid, Oid newOwnerId);
/* ALTER COLLATION ... SET SCHEMA; the _oid form returns the old schema. */
void AlterCollationNamespace(List *name, const char *newschema);
Oid AlterCollationNamespace_oid(Oid collOid, Oid newNspOid);
