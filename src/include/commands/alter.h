/*
 * The generic forms of ALTER ... RENAME, OWNER TO and SET SCHEMA: the
 * dispatch by object kind, and the catalog-driven schema move that most
 * schema-qualified kinds share.
 */
#pragma once

#include "nodes/parsenodes.h"
#include "utils/acl.h"

struct RelationData;

/* ALTER <kind> ... RENAME TO, OWNER TO and SET SCHEMA for the kinds built so far (0A000 for the others). */
void ExecRenameStmt(RenameStmt *stmt);
void ExecAlterOwnerStmt(AlterOwnerStmt *stmt);
void ExecAlterObjectSchemaStmt(AlterObjectSchemaStmt *stmt);

/*
 * Moves object objid of the open catalog rel (row-exclusive) into schema
 * nspOid: oidCacheId finds its row, nameCacheId (negative: no check) tells
 * whether the name is taken in the new schema; Anum_name, Anum_namespace
 * and Anum_owner (<= 0: no owner, superusers only) are its columns, acl_kind
 * words the not-owner error. Returns the old schema.
 */
Oid AlterObjectNamespace(RelationData *rel, int oidCacheId, int nameCacheId, Oid objid, Oid nspOid, int Anum_name,
                         int Anum_namespace, int Anum_owner, PrivilegeObjectKind acl_kind);
