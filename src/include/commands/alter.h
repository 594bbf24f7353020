/*
 * The generic forms of ALTER ... RENAME, OWNER TO and SET SCHEMA: the
 * dispatch by object kind, and the catalog-driven schema move that most
 * schema-qualified kinds share.
 */
#pragma once

#include "nodes/parsenodes.h"
#include "utils/acl.h"

struct RelationData;
struct HeapTupleData;

/*
 * ALTER <kind> ... RENAME TO, OWNER TO and SET SCHEMA, routed by kind to
 * the kind's routine; 0A000 for a kind whose command is not built yet, the
 * internal error for a kind the statement does not have. OWNER TO resolves
 * the role first.
 */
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

/*
 * Moves the object (catalog classId, OID objid) into schema nspOid with its
 * kind's routine; returns the old schema, or 0 for a kind without schemas
 * (left alone).
 */
Oid AlterObjectNamespace_oid(Oid classId, Oid objid, Oid nspOid);

/*
 * Gives the object of row tup (of the open catalog rel, row-exclusive) to
 * newOwnerId: nothing when it has that owner already; otherwise, unless the
 * current user is a superuser, the current user must own it (owns; the
 * not-owner error words acl_kind and the row's name), be a member of the
 * new owner, and the new owner needs CREATE on the row's schema. The name,
 * schema and owner columns are Anum_name, Anum_namespace and Anum_owner; a
 * kind without privileges has no ACL column to move.
 */
void AlterObjectOwner_internal(RelationData *rel, HeapTupleData *tup, int Anum_name, int Anum_namespace,
                               int Anum_owner, PrivilegeObjectKind acl_kind, bool (*owns)(Oid objectId, Oid roleid),
                               Oid newOwnerId);
