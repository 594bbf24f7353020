/*
 * What the table command files share and nothing else uses: ALTER TABLE's
 * work entry with its constants, and the routines its phase and subcommand
 * files, the renames and the drops call across files. Only
 * src/backend/commands includes it.
 */
#pragma once

#include "c.h"

#include "access/genam.h"
#include "access/htup.h"
#include "access/skey.h"
#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "nodes/execnodes.h"
#include "nodes/parsenodes.h"
#include "storage/lock.h"
#include "utils/rel.h"

#include <initializer_list>
#include <utility>

namespace tablecmds_internal {

/* Relation kinds a subcommand accepts. */
constexpr int ATT_TABLE = 0x01;
constexpr int ATT_VIEW = 0x02;
constexpr int ATT_INDEX = 0x04;
constexpr int ATT_COMPOSITE_TYPE = 0x08;
constexpr int ATT_FOREIGN_TABLE = 0x10;

/* The passes of the catalog phase, in the order they run. */
enum AlterTablePass : int {
    AT_PASS_DROP = 0,
    AT_PASS_ALTER_TYPE = 1,
    AT_PASS_OLD_INDEX = 2,
    AT_PASS_OLD_CONSTR = 3,
    AT_PASS_COL_ATTRS = 4, /* receives nothing */
    AT_PASS_ADD_COL = 5,
    AT_PASS_ADD_INDEX = 6,
    AT_PASS_ADD_CONSTR = 7,
    AT_PASS_MISC = 8,
};
constexpr int AT_NUM_PASSES = 9;

constexpr int32 CONSTR_KIND_CHECK = 3;
constexpr int32 CONSTR_KIND_FOREIGN = 7;

/* A new constraint the table phase checks against every existing row. */
struct ConstraintToVerify {
    char *name;
    int32 contype;
    Oid refrelid;
    Oid refindid;
    Oid conid;
    Node *qual;           /* CHECK: implicit-AND expression list */
    ExprEvalState *qualstate;
};

/* A column whose value the rewrite computes from the old row. */
struct ColumnRewriteExpr {
    int16 attnum;
    Expr *expr;
    ExprEvalState *exprstate;
};

/* Everything one ALTER TABLE does to one relation. */
struct AlterTableWorkEntry {
    Oid relid;
    char relkind;
    TupleDesc oldDesc; /* before any change */
    List *subcmds[AT_NUM_PASSES];
    List *constraints; /* ConstraintToVerify */
    List *newvals;     /* ColumnRewriteExpr */
    bool new_notnull;
    bool rewrite;
    Oid newTableSpace;
    List *changedConstraintOids;
    List *changedConstraintDefs;
    List *changedIndexOids;
    List *changedIndexDefs;
    /* Rebuilt CHECK constraints that were local as well as inherited (names). */
    List *relocalizedChecks;
};

/* alter_table.cpp: the work queue, the kind and ownership check, the recursion to descendants. */
AlterTableWorkEntry *ATGetQueueEntry(List **wqueue, Relation rel);
void ATSimplePermissions(Relation rel, int allowed_targets);
void ATSimpleRecursion(List **wqueue, Relation rel, AlterTableCmd *cmd, bool recurse, LockMode lockmode);
void ATTypedTableRecursion(List **wqueue, Relation rel, AlterTableCmd *cmd, LockMode lockmode);

/* alter_column.cpp: the column subcommands' prepare and execute steps, ALTER COLUMN TYPE's rebuild. */
void ATPrepAddColumn(List **wqueue, Relation rel, bool recurse, bool recursing, AlterTableCmd *cmd,
                     LockMode lockmode);
void ATPrepAddOids(List **wqueue, Relation rel, bool recurse, AlterTableCmd *cmd, LockMode lockmode);
void ATPrepSetStatistics(Relation rel);
void ATPrepDropColumn(List **wqueue, Relation rel, bool recurse, bool recursing, AlterTableCmd *cmd,
                      LockMode lockmode);
void ATPrepAlterColumnType(List **wqueue, AlterTableWorkEntry *tab, Relation rel, bool recurse, bool recursing,
                           AlterTableCmd *cmd, LockMode lockmode);
void check_for_column_name_collision(Relation rel, const char *colname);
void ATExecAddColumn(List **wqueue, AlterTableWorkEntry *tab, Relation rel, ColumnDef *colDef, bool isOid,
                     bool recurse, bool recursing, LockMode lockmode);
void ATExecColumnDefault(Relation rel, const char *colName, Node *newDefault);
void ATExecDropNotNull(Relation rel, const char *colName);
void ATExecSetNotNull(AlterTableWorkEntry *tab, Relation rel, const char *colName);
void ATExecSetStatistics(Relation rel, const char *colName, Node *newValue);
void ATExecSetOptions(Relation rel, const char *colName, Node *options, bool isReset);
void ATExecSetStorage(Relation rel, const char *colName, Node *newValue);
void ATExecDropColumn(List **wqueue, Relation rel, const char *colName, DropMode behavior, bool recurse,
                      bool recursing, bool missing_ok, LockMode lockmode);
void ATExecAlterColumnType(AlterTableWorkEntry *tab, Relation rel, AlterTableCmd *cmd);
void restore_local_checks(const AlterTableWorkEntry *tab);
void ATPostAlterTypeCleanup(List **wqueue, AlterTableWorkEntry *tab, LockMode lockmode);

/* alter_constraint.cpp: the index and constraint subcommands, the scan of a table's constraints. */
void ATExecAddIndex(AlterTableWorkEntry *tab, IndexStmt *stmt, bool is_rebuild);
void ATExecAddIndexConstraint(Relation rel, IndexStmt *stmt);
void validateForeignKeyConstraint(const char *conname, Relation rel, Relation pkrel, Oid pkindOid, Oid constraintOid);
SysScanDesc begin_constraint_scan(Relation conrel, Oid relid, ScanKeyData *key);
Datum constraint_column(HeapTuple tuple, Relation conrel, int attnum, bool *isnull = nullptr);
bool constraint_named(HeapTuple tuple, Relation conrel, const char *conname);
void update_constraint_row(Relation conrel, HeapTuple tuple, std::initializer_list<std::pair<int, Datum>> changes);
void ATExecValidateConstraint(Relation rel, const char *constrName, bool recurse, bool recursing, LockMode lockmode);
void ATExecDropConstraint(Relation rel, const char *constrName, DropMode behavior, bool recurse, bool recursing,
                          bool missing_ok, LockMode lockmode);
void ATExecAddConstraint(List **wqueue, AlterTableWorkEntry *tab, Relation rel, Constraint *newConstraint,
                         bool recurse, LockMode lockmode);

} // namespace tablecmds_internal
