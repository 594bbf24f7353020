/*
 * Table commands: CREATE TABLE with the merge of inherited columns, the
 * inheritance links and the ON COMMIT actions of temporary tables
 * (create_table.cpp), ALTER TABLE (alter_table.cpp), DROP and TRUNCATE
 * (drop_truncate.cpp), and renames (rename_relation.cpp).
 */
#pragma once

#include "c.h"

#include "nodes/parsenodes.h"
#include "storage/lock.h"

struct RelationData;

/*
 * Creates the relation stmt describes (after transformCreateStmt) with all
 * its catalog rows, its inheritance links, defaults and CHECK constraints;
 * relkind is the qx_class kind letter, ownerId 0 means the current user.
 * Returns its OID; the new relation stays locked AccessExclusiveLock.
 */
Oid DefineRelation(CreateStmt *stmt, char relkind, Oid ownerId);

/* ERROR unless typeOid is a stand-alone composite type (CREATE TABLE ... OF). */
void check_of_type(Oid typeOid);

/*
 * Records the child's qx_inherits row for one parent (inhrel open in
 * RowExclusiveLock), its dependency on the parent, and the parent's
 * relhassubclass.
 */
void StoreCatalogInheritance1(Oid relationId, Oid parentOid, int32 seqNumber, RelationData *inhRelation);
/* Sets qx_class.relhassubclass of the relation (an invalidation is queued either way). */
void SetRelationHasSubclass(Oid relationId, bool relhassubclass);
/* 1-based position of the column named attributeName in the ColumnDef list, or 0. */
int findAttrByName(const char *attributeName, List *schema);
/* "PLAIN", "MAIN", "EXTENDED", "EXTERNAL" for p, m, x, e; "???" otherwise. */
const char *storage_name(char c);

/* Runs the ON COMMIT DELETE ROWS and DROP actions before commit. */
void PreCommit_on_commit_actions();
/* Forgets or keeps the actions registered or dropped by the ending level. */
void AtEOXact_on_commit_actions(bool isCommit);
void AtEOSubXact_on_commit_actions(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);

/* ERROR 55006 unless this session's only use of rel is the caller's own reference. */
void CheckTableNotInUse(RelationData *rel, const char *stmt);
/* Remembers the ON COMMIT action of a relation created in the current subtransaction. */
void register_on_commit_action(Oid relid, int action);
/* Marks the relation's ON COMMIT entry deleted in the current subtransaction. */
void remove_on_commit_action(Oid relid);

/*
 * ERROR 0A000 when a column of a table stores values of typeOid (directly,
 * through a view's or composite type's row type, or as its array): the
 * change of origRelation (or of the type named origTypeName) would leave
 * them unreadable. Either origin may be null.
 */
void find_composite_type_dependencies(Oid typeOid, RelationData *origRelation, const char *origTypeName);

/* ---- ALTER TABLE ---- */

/* The lock an ALTER TABLE with these subcommands takes on its relation: always AccessExclusiveLock. */
LockMode AlterTableGetLockLevel(List *cmds);
/* Resolves and locks the statement's relation (owner only); 0 when missing and IF EXISTS was given. */
Oid AlterTableLookupRelation(AlterTableStmt *stmt, LockMode lockmode);
/*
 * Runs the transformed statement's subcommands on relation relid, which the
 * caller locked in lockmode, and on the descendants the statement reaches.
 */
void AlterTable(Oid relid, LockMode lockmode, AlterTableStmt *stmt);
/* For callers inside the server: locks relid itself and runs the subcommands. */
void AlterTableInternal(Oid relid, List *cmds, bool recurse);
/*
 * The OIDs of the typed tables of composite type typeOid (behavior cascade);
 * with restrict the first one is an error naming typeName.
 */
List *find_typed_table_dependencies(Oid typeOid, const char *typeName, DropMode behavior);

/* DROP TABLE / INDEX [CONCURRENTLY] / SEQUENCE / VIEW / FOREIGN TABLE: all named relations in one deletion. */
void RemoveRelations(DropStmt *drop);
/* TRUNCATE: new empty storage for each table (in place for storage new in this subtransaction). */
void ExecuteTruncate(TruncateStmt *stmt);
/* ERROR unless the current user may truncate the open table now. */
void truncate_check_rel(RelationData *rel);

/* ALTER ... RENAME COLUMN / ATTRIBUTE, through the inheritance tree unless ONLY. */
void renameatt(RenameStmt *stmt);
/* ALTER TABLE / DOMAIN ... RENAME CONSTRAINT; a key constraint's index is renamed with it. */
void RenameConstraint(RenameStmt *stmt);
/* ALTER TABLE / INDEX / SEQUENCE / VIEW / FOREIGN TABLE ... RENAME TO. */
void RenameRelation(RenameStmt *stmt);
/* Renames a relation the caller found (kept locked AccessExclusiveLock), its row type and an index's constraint. */
void RenameRelationInternal(Oid myrelid, const char *newrelname);

/* Name-lookup callback of CLUSTER and REINDEX TABLE: only a table or TOAST table the user owns. */
void RangeVarCallbackOwnsTable(const RangeVar *relation, Oid relId, Oid oldRelId, void *arg);
