/*
 * Executors of the ALTER TABLE subcommands that change a relation's
 * properties (owner, storage options, clustering mark, rules) or its place
 * in a hierarchy (INHERIT, NO INHERIT, OF, NOT OF), SET SCHEMA of relations,
 * and the name-lookup callback of ALTER of relations. The ALTER TABLE
 * framework calls the executors with the relation open and locked
 * AccessExclusiveLock.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "storage/lock.h"

struct RelationData;

/*
 * OWNER TO: the relation, its indexes, TOAST table, row type and owned
 * sequences go to newOwnerId, its ACLs rewritten. Opens the relation in
 * lockmode; recursing skips the kind and rights checks (ALTER TYPE, REASSIGN
 * OWNED and the recursion itself make their own).
 */
void ATExecChangeOwner(Oid relationOid, Oid newOwnerId, bool recursing, LockMode lockmode);
/* CLUSTER ON: the named index of the table's schema becomes its only marked index. */
void ATExecClusterOn(RelationData *rel, const char *indexName, LockMode lockmode);
/* SET WITHOUT CLUSTER: no index of the table stays marked. */
void ATExecDropCluster(RelationData *rel, LockMode lockmode);
/* SET / RESET / replace (operation) of storage options; toast.* ones go to the TOAST table. */
void ATExecSetRelOptions(RelationData *rel, List *defList, AlterTableCommandKind operation, LockMode lockmode);
/* ENABLE [REPLICA|ALWAYS] / DISABLE RULE: fires_when is one of the RULE_* states. */
void ATExecEnableDisableRule(RelationData *rel, const char *rulename, char fires_when, LockMode lockmode);

/* Preparation of INHERIT: ERROR for a typed table. */
void ATPrepAddInherit(RelationData *child_rel);
/* INHERIT parent: the child must have the parent's columns and CHECK constraints already. */
void ATExecAddInherit(RelationData *child_rel, RangeVar *parent, LockMode lockmode);
/* NO INHERIT parent: what came only from that parent becomes the child's own. */
void ATExecDropInherit(RelationData *rel, RangeVar *parent, LockMode lockmode);
/* OF type: the table must match the composite type column for column. */
void ATExecAddOf(RelationData *rel, const TypeName *ofTypename, LockMode lockmode);
/* NOT OF: the table stops being typed. */
void ATExecDropOf(RelationData *rel, LockMode lockmode);

/* ALTER TABLE | SEQUENCE | VIEW | FOREIGN TABLE ... SET SCHEMA. */
void AlterTableNamespace(AlterObjectSchemaStmt *stmt);
/*
 * Moves the relation (locked by the caller) to nspOid with what lives in its
 * schema because of it: its row type and, for a table, its indexes, owned
 * sequences and constraints. No checks.
 */
void AlterTableNamespaceInternal(RelationData *rel, Oid oldNspOid, Oid nspOid);
/*
 * Moves one relation's qx_class row (classRel open RowExclusiveLock) from
 * oldNspOid to newNspOid; hasDependEntry moves its schema dependency too.
 */
void AlterRelationNamespaceInternal(RelationData *classRel, Oid relOid, Oid oldNspOid, Oid newNspOid,
                                    bool hasDependEntry);

/*
 * Name-lookup callback of ALTER TABLE and its kin, RENAME of relations and
 * SET SCHEMA (arg is the statement): ownership, system catalogs and the
 * kind the statement names, before the lock is taken.
 */
void RangeVarCallbackForAlterRelation(const RangeVar *rv, Oid relid, Oid oldrelid, void *arg);
