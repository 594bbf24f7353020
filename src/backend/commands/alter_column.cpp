/*
 * ALTER TABLE's column subcommands: ADD and DROP COLUMN, DEFAULT, NOT NULL,
 * statistics, options and storage, and ALTER COLUMN TYPE with the rebuild of
 * the indexes and constraints that depend on the column.
 */
#include "corvex.h"

#include "commands/tablecmds.h"
#include "commands/tablecmds_internal.h"

#include "access/nbtree.h"
#include "access/reloptions.h"
#include "access/xact.h"
#include "catalog/objectaccess.h"
#include "executor/executor.h"
#include "optimizer/planner.h"
#include "parser/parse_coerce.h"
#include "rewrite/rewriteHandler.h"
#include "catalog/qx_columns.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_depend.h"
#include "catalog/qx_inherits_fn.h"
#include "commands/trigger.h"
#include "commands/typecmds.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "parser/parse_relation.h"
#include "parser/parse_type.h"
#include "commands/defrem.h"
#include "port/strcase.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "nodes/nodeFuncs.h"
#include "utils/ruleutils.h"
#include "parser/parse_utilcmd.h"
#include "parser/parser.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"

using namespace tablecmds_internal;

/* ---- prepare steps of the column subcommands ---- */

namespace tablecmds_internal {

// Adding a column is spread over two steps: this one rejects tables whose columns come from a type
// and marks the command, and ATExecAddColumn later walks the children itself. No child is queued
// here, because a child may already have the column and then needs a merge, not an add.
void ATPrepAddColumn(List **wqueue, Relation rel, bool recurse, bool recursing, AlterTableCmd *cmd,
                     LockMode lockmode)
{
    // A typed table takes its columns from its type, so a direct change is refused. With recursing
    // set the change is being passed down, and the check is skipped.
    if (rel->rd_rel->reloftype != InvalidOid && !recursing)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot add column to typed table")));
    // A composite type can have typed tables built on it, so the command is handed on to them as
    // well.
    if (rel->rd_rel->relkind == 'c')
        ATTypedTableRecursion(wqueue, rel, cmd, lockmode);
    // The subtype carries the wish to recurse over to the execute step, since this step leaves the
    // inheritance children alone.
    if (recurse)
        cmd->subtype = AT_AddColumnRecurse;
}

void ATPrepAddOids(List **wqueue, Relation rel, bool recurse, AlterTableCmd *cmd, LockMode lockmode)
{
    // The command arrives without a column definition, so one is made up here: a local, not-null
    // column "oid" of type oid. A command that already has a definition keeps it.
    if (cmd->def == nullptr) {
        ColumnDef *cdef = makeNode(ColumnDef);
        cdef->colname = pstrdup("oid");
        cdef->typeName = makeTypeNameFromOid(OIDOID, -1);
        cdef->inhcount = 0;
        cdef->is_local = true;
        cdef->is_not_null = true;
        cdef->storage = 0;
        cmd->def = (Node *) cdef;
    }
    ATPrepAddColumn(wqueue, rel, recurse, false, cmd, lockmode);
    // This must follow ATPrepAddColumn, which has just set the subtype to AT_AddColumnRecurse. The
    // OID form has to replace it, or the execute step would take the column for an ordinary one.
    if (recurse)
        cmd->subtype = AT_AddOidsRecurse;
}

// Does its own check of relation kind and ownership, because indexes and foreign tables are
// accepted here as well as tables.
void ATPrepSetStatistics(Relation rel)
{
    char relkind = rel->rd_rel->relkind;
    if (relkind != 'r' && relkind != 'i' && relkind != 'f')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table, index, or foreign table", RelationGetRelationName(rel))));
    if (!qx_class_ownercheck(RelationGetRelid(rel), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, RelationGetRelationName(rel));
}

// Works like ATPrepAddColumn: it refuses typed tables, passes the command on to the tables of a
// composite type, and leaves the inheritance children to ATExecDropColumn, which decides for each
// child whether the column goes or stays.
void ATPrepDropColumn(List **wqueue, Relation rel, bool recurse, bool recursing, AlterTableCmd *cmd,
                      LockMode lockmode)
{
    if (rel->rd_rel->reloftype != InvalidOid && !recursing)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot drop column from typed table")));
    if (rel->rd_rel->relkind == 'c')
        ATTypedTableRecursion(wqueue, rel, cmd, lockmode);
    if (recurse)
        cmd->subtype = AT_DropColumnRecurse;
}

} // namespace tablecmds_internal

/* ---- ALTER COLUMN TYPE: preparation ---- */

namespace {

/* Whether the new value is more than the old stored bytes under another type name. */
bool ATColumnChangeRequiresRewrite(Node *expr, int16 varattno)
{
    // Peels off wrappers that leave the stored bytes alone until a column reference or a real
    // computation is left. For varchar to text the expression is a RelabelType over the column's
    // Var, so the answer is false; for int4 to int8 it is a function call, so the answer is true.
    for (;;) {
        if (expr == nullptr)
            return true;
        // A bare reference keeps the old bytes just when it names the altered column itself. USING
        // with another column copies that column's value, so the rows must be rewritten.
        if (IsA(expr, Var))
            return reinterpret_cast<Var *>(expr)->varattno != varattno;
        if (IsA(expr, RelabelType)) {
            expr = reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(expr)->arg);
            continue;
        }
        // A domain without constraints stores the same bytes as its base type. With constraints
        // every existing value has to be tested, which happens while the rows are rewritten.
        if (IsA(expr, CoerceToDomain)) {
            auto *d = reinterpret_cast<CoerceToDomain *>(expr);
            if (GetDomainConstraints(d->resulttype) != NIL)
                return true;
            expr = reinterpret_cast<Node *>(d->arg);
            continue;
        }
        // Any other node may compute a new value, so the answer errs on the side of a rewrite.
        return true;
    }
}

} // namespace

namespace tablecmds_internal {

// Checks the change and builds the expression that turns an old value into a new one. This happens
// before any execute step touches the catalogs, so the expression is resolved against the old
// column types. ATExecAlterColumnType later changes the catalog row, and tab->newvals and
// tab->rewrite tell the table phase what to do with the rows.
void ATPrepAlterColumnType(List **wqueue, AlterTableWorkEntry *tab, Relation rel, bool recurse, bool recursing,
                           AlterTableCmd *cmd, LockMode lockmode)
{
    const char *colName = cmd->name;
    auto *def = reinterpret_cast<ColumnDef *>(cmd->def);
    TypeName *typeName = def->typeName;
    // For this command raw_default holds the USING expression and not a default; it is null when
    // no USING was given.
    Node *transform = def->raw_default;

    if (OidIsValid(rel->rd_rel->reloftype) && !recursing)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot alter column type of typed table")));

    HeapTuple tuple = SearchSysCacheAttName(RelationGetRelid(rel), colName);
    if (tuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column \"%s\" of relation \"%s\" does not exist", colName,
                               RelationGetRelationName(rel))));
    // The fields needed later are copied out before the release, since attTup points into the
    // cached tuple and must not be used afterwards.
    Form_qx_attribute attTup = catalog_form<FormData_qx_attribute>(tuple);
    int16 attnum = attTup->attnum;
    int32 attinhcount = attTup->attinhcount;
    ReleaseSysCache(tuple);
    if (attnum <= 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot alter system column \"%s\"", colName)));
    // An inherited column must keep the type its parent has, so it can be changed when the command
    // comes down from the parent, but not directly.
    if (attinhcount > 0 && !recursing)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("cannot alter inherited column \"%s\"", colName)));

    Oid targettype;
    int32 targettypmod;
    typenameTypeIdAndMod(nullptr, typeName, &targettype, &targettypmod);
    AclResult aclresult = qx_type_aclcheck(targettype, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error_type(aclresult, targettype);
    Oid targetcollid = GetColumnDefCollation(nullptr, def, targettype);
    // The table's own row type is passed along so that a column cannot be given a type that
    // contains the table itself.
    CheckAttributeType(colName, targettype, targetcollid, list_make1_oid(rel->rd_rel->reltype), false);

    // Just ordinary tables get a conversion expression. For other kinds a USING expression has
    // nothing to work on and is an error, as the else branch shows.
    if (tab->relkind == 'r') {
        // The table is the sole range table entry of this parse state, so its index is 1. The Var
        // built below relies on that when it passes 1 as its first argument.
        ParseState *pstate = make_parsestate(nullptr);
        RangeTblEntry *rte = addRangeTableEntryForRelation(pstate, rel, nullptr, false, true);
        addRTEtoQuery(pstate, rte, false, true, true);
        TupleDesc olddesc = RelationGetDescr(rel);
        // Without USING the old column value itself is the starting point, and the coercion below
        // does the conversion.
        if (transform == nullptr) {
            Form_qx_attribute oldatt = olddesc->attrs[attnum - 1];
            transform = reinterpret_cast<Node *>(
                makeVar(1, attnum, oldatt->atttypid, oldatt->atttypmod, oldatt->attcollation, 0));
        } else {
            transform = transformExpr(pstate, transform);
            // The expression must give exactly one value for one row and is evaluated row by row,
            // so sets, subqueries, aggregates and window functions are all refused.
            if (expression_returns_set(transform))
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("transform expression must not return a set")));
            if (pstate->hasSubLinks)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("cannot use subquery in transform expression")));
            if (pstate->hasAggregates)
                ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                                errmsg("cannot use aggregate function in transform expression")));
            if (pstate->hasWindowFunctions)
                ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("cannot use window function in transform expression")));
        }
        // Assignment casts are allowed, as they are when a value is stored in a column. A null
        // result means that no such cast exists, and the user is told to write a USING expression.
        transform = coerce_to_target_type(pstate, transform, exprType(transform), targettype, targettypmod,
                                          CAST_ASSIGNMENT, COERCIONFORM_IMPLICIT_CAST, -1);
        if (transform == nullptr)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("column \"%s\" cannot be cast automatically to type %s", colName,
                                   format_type_be(targettype)),
                            errhint("Specify a USING expression to perform the conversion.")));
        // Collations have to be settled before planning, because functions inside the expression
        // may need them when they run.
        assign_expr_collations(pstate, transform);
        transform = reinterpret_cast<Node *>(expression_planner(reinterpret_cast<Expr *>(transform)));
        // The expression is queued even when no rewrite turns out to be needed. If another
        // subcommand forces a rewrite of the same table, the column's conversion is then already
        // at hand.
        auto *newval = palloc0_object<ColumnRewriteExpr>();
        newval->attnum = attnum;
        newval->expr = reinterpret_cast<Expr *>(transform);
        tab->newvals = lappend(tab->newvals, newval);
        // The flag is only ever raised here, never lowered, so a rewrite asked for by another
        // subcommand stays in force.
        if (ATColumnChangeRequiresRewrite(transform, attnum))
            tab->rewrite = true;
    } else if (transform != nullptr) {
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table", RelationGetRelationName(rel))));
    }
    // Other tables may have columns of this row type, and their stored values are not converted by
    // this command. Such uses are looked for before the type changes.
    if (tab->relkind == 'c' || tab->relkind == 'f')
        find_composite_type_dependencies(rel->rd_rel->reltype, rel, nullptr);

    // Unlike ADD and DROP COLUMN, the children are handled during preparation, because each child
    // table needs a conversion expression of its own; the column may have a different number
    // there.
    if (recurse) {
        ATSimpleRecursion(wqueue, rel, cmd, recurse, lockmode);
    } else if (!recursing && find_inheritance_children(RelationGetRelid(rel), NoLock) != NIL) {
        // Changing the parent alone would leave parent and child with different types for one
        // inherited column. The test is skipped while recursing, when the caller takes care of the
        // descendants.
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("type of inherited column \"%s\" must be changed in child tables too", colName)));
    }
    if (tab->relkind == 'c')
        ATTypedTableRecursion(wqueue, rel, cmd, lockmode);
}

/* ---- execute steps of the column subcommands ---- */

void check_for_column_name_collision(Relation rel, const char *colname)
{
    // Returns quietly when the name is free. Otherwise it raises an error in every case; the
    // column number merely picks the message, as system columns have numbers of zero or below.
    HeapTuple attTuple = SearchSysCacheAttName(RelationGetRelid(rel), colname);
    if (attTuple == nullptr)
        return;
    int16 attnum = catalog_form<FormData_qx_attribute>(attTuple)->attnum;
    ReleaseSysCache(attTuple);
    /* A dropped column's row keeps an invented name that never matches a user's. */
    if (attnum <= 0)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                        errmsg("column name \"%s\" conflicts with a system column name", colname)));
    ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN), errmsg("column \"%s\" of relation \"%s\" already exists",
                                                              colname, RelationGetRelationName(rel))));
}

} // namespace tablecmds_internal

namespace {

// Records that the column needs its type, so that the type cannot be dropped from under it without
// CASCADE. ATExecAlterColumnType deletes this row and calls here again for the new type.
void add_column_datatype_dependency(Oid relid, int32 attnum, Oid typid)
{
    ObjectAddress myself{RelationRelationId, relid, attnum};
    ObjectAddress referenced{TypeRelationId, typid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
}

// Does the same for the collation. A column without a collation, or with the default one, gets no
// dependency row.
void add_column_collation_dependency(Oid relid, int32 attnum, Oid collid)
{
    if (!OidIsValid(collid) || collid == DEFAULT_COLLATION_OID)
        return;
    ObjectAddress myself{RelationRelationId, relid, attnum};
    ObjectAddress referenced{CollationRelationId, collid, 0};
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
}

/* The qx_attribute row of a user column (copied), with the errors of a missing or system column. */
HeapTuple user_column_row_copy(const char *routine, Relation rel, const char *colName)
{
    // The caller gets a private copy that it may change in place and write back, and that it must
    // free with heap_freetuple. The routine name is passed in so that errors are reported under
    // the caller's name.
    HeapTuple tuple = SearchSysCacheCopyAttName(RelationGetRelid(rel), colName);
    if (tuple == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_COLUMN),
                    errmsg("column \"%s\" of relation \"%s\" does not exist", colName, RelationGetRelationName(rel))));
    if (catalog_form<FormData_qx_attribute>(tuple)->attnum <= 0)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot alter system column \"%s\"", colName)));
    return tuple;
}

} // namespace

namespace tablecmds_internal {

// Adds the column to one table and then calls itself for each child. The catalog rows come first,
// then the default, then the work for the table phase, and the children last. A child that already
// has the column has its definition merged instead, and the call returns early without going on to
// that child's own children.
void ATExecAddColumn(List **wqueue, AlterTableWorkEntry *tab, Relation rel, ColumnDef *colDef, bool isOid,
                     bool recurse, bool recursing, LockMode lockmode)
{
    // Children are reached during execution and not queued beforehand, so the check of their kind
    // and permissions is made at this point.
    if (recursing)
        ATSimplePermissions(rel, ATT_TABLE);

    Relation attrdesc = heap_open(AttributeRelationId, RowExclusiveLock);

    /* A child reached by recursion that has the column already: merge the definitions. */
    if (colDef->inhcount > 0) {
        HeapTuple tuple = SearchSysCacheCopyAttName(RelationGetRelid(rel), colDef->colname);
        if (tuple != nullptr) {
            Form_qx_attribute childatt = catalog_form<FormData_qx_attribute>(tuple);
            Oid ctypeId;
            int32 ctypmod;
            typenameTypeIdAndMod(nullptr, colDef->typeName, &ctypeId, &ctypmod);
            // Merging needs the same type and also the same modifier: varchar(10) in the child
            // does not match varchar(20) in the parent.
            if (ctypeId != childatt->atttypid || ctypmod != childatt->atttypmod)
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("child table \"%s\" has different type for column \"%s\"",
                                       RelationGetRelationName(rel), colDef->colname)));
            Oid ccollid = GetColumnDefCollation(nullptr, colDef, ctypeId);
            if (ccollid != childatt->attcollation)
                ereport(ERROR, (errcode(ERRCODE_COLLATION_MISMATCH),
                                errmsg("child table \"%s\" has different collation for column \"%s\"",
                                       RelationGetRelationName(rel), colDef->colname),
                                errdetail("\"%s\" versus \"%s\"", get_collation_name(ccollid),
                                          get_collation_name(childatt->attcollation))));
            // An OID column can merge just with the system column. An ordinary user column that
            // happens to be called "oid" has a positive number and is a conflict.
            if (isOid && childatt->attnum != ObjectIdAttributeNumber)
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("child table \"%s\" has a conflicting \"%s\" column",
                                       RelationGetRelationName(rel), colDef->colname)));
            // The count says how many parents supply the column. If a child inherits from two
            // tables that both receive it from a common parent, the first visit creates it with a
            // count of 1 and the second raises it to 2. attislocal is left alone, so a column the
            // child declared itself stays its own.
            childatt->attinhcount++;
            simple_heap_update(attrdesc, &tuple->t_self, tuple);
            CatalogUpdateIndexes(attrdesc, tuple);
            heap_freetuple(tuple);
            ereport(NOTICE, (errmsg("merging definition of column \"%s\" for child \"%s\"", colDef->colname,
                                    RelationGetRelationName(rel))));
            heap_close(attrdesc, RowExclusiveLock);
            return;
        }
    }

    Relation pgclass = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple reltup = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(RelationGetRelid(rel)));
    if (reltup == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", RelationGetRelid(rel));
    Form_qx_class relform = catalog_form<FormData_qx_class>(reltup);

    // Reached when nothing was merged, so any existing column of this name is now a real conflict.
    check_for_column_name_collision(rel, colDef->colname);

    int newattnum;
    if (isOid) {
        newattnum = ObjectIdAttributeNumber;
    } else {
        // Numbers are handed out in sequence: a table with relnatts 5 gets column 6. Dropping a
        // column does not lower relnatts in ATExecDropColumn, so dropped columns still use up
        // numbers and count towards the limit.
        newattnum = relform->relnatts + 1;
        if (newattnum > MaxHeapAttributeNumber)
            ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                            errmsg("tables can have at most %d columns", MaxHeapAttributeNumber)));
    }

    int32 typmod;
    Type typeTuple = typenameType(nullptr, colDef->typeName, &typmod);
    Oid typeOid = typeTypeId(typeTuple);
    ReleaseSysCache(typeTuple);
    // Using a type for a column takes USAGE permission on it, and this is checked again for each
    // table the column is added to.
    AclResult aclresult = qx_type_aclcheck(typeOid, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error_type(aclresult, typeOid);
    Oid collOid = GetColumnDefCollation(nullptr, colDef, typeOid);
    /* A column may not hold the table's own row type. */
    CheckAttributeType(colDef->colname, typeOid, collOid, list_make1_oid(rel->rd_rel->reltype), false);

    // The row starts out zeroed, and the fields below are then filled in from the column
    // definition and from the type.
    FormData_qx_attribute attribute{};
    attribute.attrelid = RelationGetRelid(rel);
    namestrcpy(&attribute.attname, colDef->colname);
    attribute.atttypid = typeOid;
    attribute.attstattarget = newattnum > 0 ? -1 : 0;
    // Length, pass-by-value flag and alignment are copied from the type into the column's row, so
    // that rows can be read without looking up the type. ATExecAlterColumnType has to refresh the
    // same fields.
    get_typlenbyvalalign(typeOid, &attribute.attlen, &attribute.attbyval, &attribute.attalign);
    attribute.attnum = int16(newattnum);
    attribute.attcacheoff = -1;
    attribute.atttypmod = typmod;
    attribute.attndims = list_length(colDef->typeName->arrayBounds);
    attribute.attstorage = get_typstorage(typeOid);
    attribute.attnotnull = colDef->is_not_null;
    // The flag starts out false even if a default was given. The default is stored further down,
    // once the column's row exists.
    attribute.atthasdef = false;
    attribute.attisdropped = false;
    attribute.attislocal = colDef->is_local;
    attribute.attinhcount = colDef->inhcount;
    attribute.attcollation = collOid;
    InsertQxAttributeTuple(attrdesc, &attribute, nullptr);
    heap_close(attrdesc, RowExclusiveLock);

    // The relation row must agree with the attribute rows: relnatts counts the user columns up to
    // the new one, while an OID column is recorded by a flag because it has no positive number.
    if (isOid)
        relform->relhasoids = true;
    else
        relform->relnatts = int16(newattnum);
    simple_heap_update(pgclass, &reltup->t_self, reltup);
    CatalogUpdateIndexes(pgclass, reltup);
    heap_freetuple(reltup);
    InvokeObjectAccessHook(OAT_POST_CREATE, RelationRelationId, RelationGetRelid(rel), newattnum, nullptr);
    heap_close(pgclass, RowExclusiveLock);

    // Makes the new attribute and relation rows visible to the rest of this command. The code
    // below that stores and builds the default has to find the column.
    CommandCounterIncrement();

    if (colDef->raw_default != nullptr) {
        if (rel->rd_rel->relkind == 'f')
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("default values on foreign tables are not supported")));
        // The raw expression is copied, so that its analysis cannot alter the tree in colDef,
        // which is passed on to the children as well.
        auto *rawEnt = palloc_object<NewColumnDefault>();
        rawEnt->attnum = attribute.attnum;
        rawEnt->raw_default = (Node *) copyObject(colDef->raw_default);
        AddRelationNewConstraints(rel, list_make1(rawEnt), NIL, false, true);
        // The stored default must be visible before build_column_default looks for it below.
        CommandCounterIncrement();
    }

    /* Old rows must read the default (or pass the domain's checks): that needs a rewrite. */
    char relkind = rel->rd_rel->relkind;
    // Views, composite types and foreign tables have no rows of their own to fill. An OID column
    // has a negative number and is dealt with separately below.
    if (relkind != 'v' && relkind != 'c' && relkind != 'f' && attribute.attnum > 0) {
        Expr *defval = (Expr *) build_column_default(rel, attribute.attnum);
        // The domain may reject nulls, which is what old rows would otherwise read. A null of the
        // base type is therefore coerced to the domain, so that the domain's constraints are
        // tested on each row during the rewrite. On an empty table there is no row to fail.
        if (defval == nullptr && GetDomainConstraints(typeOid) != NIL) {
            int32 baseTypeMod = typmod;
            Oid baseTypeId = getBaseTypeAndTypmod(typeOid, &baseTypeMod);
            defval = (Expr *) makeNullConst(baseTypeId, baseTypeMod, get_typcollation(baseTypeId));
            defval = (Expr *) coerce_to_target_type(nullptr, (Node *) defval, baseTypeId, typeOid, typmod,
                                                    CAST_ASSIGNMENT, COERCIONFORM_IMPLICIT_CAST, -1);
            if (defval == nullptr)
                elog(ERROR, "failed to coerce base type to domain");
        }
        // With no default and no domain constraint nothing is queued, and the existing rows need
        // not be touched: the missing column reads as null.
        if (defval != nullptr) {
            auto *newval = palloc0_object<ColumnRewriteExpr>();
            newval->attnum = attribute.attnum;
            newval->expr = expression_planner(defval);
            tab->newvals = lappend(tab->newvals, newval);
            tab->rewrite = true;
        }
        /* Without a value every old row reads null, which a NOT NULL column must refuse. */
        tab->new_notnull |= colDef->is_not_null;
    }
    // Existing rows have no OIDs yet, and they are given them when the table is rewritten.
    if (isOid)
        tab->rewrite = true;

    add_column_datatype_dependency(RelationGetRelid(rel), attribute.attnum, attribute.atttypid);
    add_column_collation_dependency(RelationGetRelid(rel), attribute.attnum, attribute.attcollation);

    // The children are locked as they are found, which is why they can be opened with NoLock
    // below.
    List *children = find_inheritance_children(RelationGetRelid(rel), lockmode);
    // With ONLY, a table that has children is refused, since a child must have every column of its
    // parent.
    if (children != NIL && !recurse)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("column must be added to child tables too")));
    // Done once, at the top of the hierarchy, on a copy so that the caller's definition stays as
    // it was. Below that level the column is inherited from one parent and not local, and
    // grandchildren get the same changed copy, which also switches on the merge at the start.
    if (!recursing) {
        colDef = (ColumnDef *) copyObject(colDef);
        colDef->inhcount = 1;
        colDef->is_local = false;
    }
    ListItem *child;
    foreach(child, children)
    {
        Relation childrel = heap_open(lfirst_oid(child), NoLock);
        // The backend itself may still have the child open, for example in a cursor, and a lock
        // does not guard against that.
        CheckTableNotInUse(childrel, "ALTER TABLE");
        AlterTableWorkEntry *childtab = ATGetQueueEntry(wqueue, childrel);
        ATExecAddColumn(wqueue, childtab, childrel, colDef, isOid, recurse, true, lockmode);
        heap_close(childrel, NoLock);
    }
}

// Serves both SET and DROP DEFAULT: the old default is always removed first, and a null newDefault
// means that nothing takes its place. A column that has no default to remove is not an error.
void ATExecColumnDefault(Relation rel, const char *colName, Node *newDefault)
{
    HeapTuple tuple = user_column_row_copy(QX_FUNCNAME_MACRO, rel, colName);
    int16 attnum = catalog_form<FormData_qx_attribute>(tuple)->attnum;
    heap_freetuple(tuple);

    /* Existing rows keep their values; only later inserts see the new default. */
    RemoveAttrDefault(RelationGetRelid(rel), attnum, DROP_RESTRICT, false, newDefault != nullptr);
    if (newDefault != nullptr) {
        auto *rawEnt = palloc_object<NewColumnDefault>();
        rawEnt->attnum = attnum;
        rawEnt->raw_default = newDefault;
        AddRelationNewConstraints(rel, list_make1(rawEnt), NIL, false, true);
    }
}

// Clears the flag after making sure that no primary key uses the column. Existing rows satisfy the
// looser rule already, so the table phase is given no work.
void ATExecDropNotNull(Relation rel, const char *colName)
{
    Relation attr_rel = heap_open(AttributeRelationId, RowExclusiveLock);
    HeapTuple tuple = user_column_row_copy(QX_FUNCNAME_MACRO, rel, colName);
    int16 attnum = catalog_form<FormData_qx_attribute>(tuple)->attnum;

    /* A primary key needs its columns non-null, valid index or not. */
    List *indexoidlist = RelationGetIndexList(rel);
    ListItem *indexoidscan;
    foreach(indexoidscan, indexoidlist)
    {
        Oid indexoid = lfirst_oid(indexoidscan);
        HeapTuple indexTuple = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(indexoid));
        if (indexTuple == nullptr)
            elog(ERROR, "cache lookup failed for index %u", indexoid);
        auto *indexStruct = catalog_form<FormData_qx_index>(indexTuple);
        if (indexStruct->indisprimary) {
            // Compares the column number with each key column of the primary key. With a key on
            // columns 1 and 3, dropping NOT NULL from column 3 matches at i = 1 and is refused,
            // while column 2 passes.
            for (int i = 0; i < indexStruct->indnatts; i++) {
                if (indexStruct->indkey.values[i] == attnum)
                    ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                                    errmsg("column \"%s\" is in a primary key", colName)));
            }
        }
        ReleaseSysCache(indexTuple);
    }
    list_free(indexoidlist);

    // A column that already allows nulls is left alone, so repeating the command writes no new
    // catalog row.
    if (catalog_form<FormData_qx_attribute>(tuple)->attnotnull) {
        catalog_form<FormData_qx_attribute>(tuple)->attnotnull = false;
        simple_heap_update(attr_rel, &tuple->t_self, tuple);
        CatalogUpdateIndexes(attr_rel, tuple);
    }
    heap_freetuple(tuple);
    heap_close(attr_rel, RowExclusiveLock);
}

void ATExecSetNotNull(AlterTableWorkEntry *tab, Relation rel, const char *colName)
{
    Relation attr_rel = heap_open(AttributeRelationId, RowExclusiveLock);
    HeapTuple tuple = user_column_row_copy(QX_FUNCNAME_MACRO, rel, colName);
    // If the flag is set already, the rows have been held to it all along, and neither the catalog
    // update nor the scan of the table is needed.
    if (!catalog_form<FormData_qx_attribute>(tuple)->attnotnull) {
        catalog_form<FormData_qx_attribute>(tuple)->attnotnull = true;
        simple_heap_update(attr_rel, &tuple->t_self, tuple);
        CatalogUpdateIndexes(attr_rel, tuple);
        /* The table phase checks every existing row. */
        tab->new_notnull = true;
    }
    heap_freetuple(tuple);
    heap_close(attr_rel, RowExclusiveLock);
}

// Accepts -1 and above. A target over the upper limit is lowered with a warning, not refused:
// 20000 is stored as 10000, while -2 is an error.
void ATExecSetStatistics(Relation rel, const char *colName, Node *newValue)
{
    Assert(IsA(newValue, Integer));
    int newtarget = int(intVal(newValue));
    if (newtarget < -1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("statistics target %d is too low", newtarget)));
    if (newtarget > 10000) {
        newtarget = 10000;
        ereport(WARNING, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                          errmsg("lowering statistics target to %d", newtarget)));
    }
    Relation attrelation = heap_open(AttributeRelationId, RowExclusiveLock);
    HeapTuple tuple = user_column_row_copy(QX_FUNCNAME_MACRO, rel, colName);
    catalog_form<FormData_qx_attribute>(tuple)->attstattarget = newtarget;
    simple_heap_update(attrelation, &tuple->t_self, tuple);
    CatalogUpdateIndexes(attrelation, tuple);
    heap_freetuple(tuple);
    heap_close(attrelation, RowExclusiveLock);
}

// Merges the given options into those the column already has, or removes them when isReset is set,
// and replaces that single field of the attribute row.
void ATExecSetOptions(Relation rel, const char *colName, Node *options, bool isReset)
{
    Relation attrelation = heap_open(AttributeRelationId, RowExclusiveLock);
    HeapTuple tuple = user_column_row_copy(QX_FUNCNAME_MACRO, rel, colName);
    // The copy is fetched for the errors it raises on a missing or system column and is then
    // dropped. The options are read from the cached tuple, which is what SysCacheGetAttr works on.
    heap_freetuple(tuple);
    tuple = SearchSysCacheAttName(RelationGetRelid(rel), colName);

    bool isnull;
    Datum datum = SysCacheGetAttr(ATTRIBUTE_BY_NAME, tuple, Anum_qx_attribute_attoptions, &isnull);
    Datum newOptions = transformRelOptions(isnull ? Datum(0) : datum, (List *) options, nullptr, nullptr, false,
                                           isReset);
    (void) attribute_reloptions(newOptions, true);

    // The three arrays run parallel to the columns of the catalog row, and column number n sits at
    // index n - 1. Only entries whose repl_repl flag is true are replaced; the rest keep their old
    // values.
    Datum repl_val[Natts_qx_attribute] = {};
    bool repl_null[Natts_qx_attribute] = {};
    bool repl_repl[Natts_qx_attribute] = {};
    // When the last option has been reset there is nothing left to store, and the field becomes
    // null instead of holding an empty list.
    if (newOptions != Datum(0))
        repl_val[Anum_qx_attribute_attoptions - 1] = newOptions;
    else
        repl_null[Anum_qx_attribute_attoptions - 1] = true;
    repl_repl[Anum_qx_attribute_attoptions - 1] = true;
    HeapTuple newtuple = heap_modify_tuple(tuple, RelationGetDescr(attrelation), repl_val, repl_null, repl_repl);
    // The old tuple can be released here because heap_modify_tuple has built a new one. It must
    // not be released earlier, since both the old options and the unchanged fields are read from
    // it.
    ReleaseSysCache(tuple);
    simple_heap_update(attrelation, &newtuple->t_self, newtuple);
    CatalogUpdateIndexes(attrelation, newtuple);
    heap_freetuple(newtuple);
    heap_close(attrelation, RowExclusiveLock);
}

// Translates the mode's name, whatever its letter case, into its one-letter code and stores that.
// The table phase is not asked for a rewrite, so values already stored stay as they are and the
// mode applies to values written later.
void ATExecSetStorage(Relation rel, const char *colName, Node *newValue)
{
    Assert(IsA(newValue, String));
    const char *storagemode = strVal(newValue);
    char newstorage;
    if (qx_strcasecmp(storagemode, "plain") == 0)
        newstorage = 'p';
    else if (qx_strcasecmp(storagemode, "external") == 0)
        newstorage = 'e';
    else if (qx_strcasecmp(storagemode, "extended") == 0)
        newstorage = 'x';
    else if (qx_strcasecmp(storagemode, "main") == 0)
        newstorage = 'm';
    else
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid storage type \"%s\"", storagemode)));

    Relation attrelation = heap_open(AttributeRelationId, RowExclusiveLock);
    HeapTuple tuple = user_column_row_copy(QX_FUNCNAME_MACRO, rel, colName);
    Form_qx_attribute attrtuple = catalog_form<FormData_qx_attribute>(tuple);
    /* Values of a type that is always plain cannot be compressed or moved out of line. */
    if (newstorage != 'p' && get_typstorage(attrtuple->atttypid) == 'p')
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("column data type %s can only have storage PLAIN",
                               format_type_be(attrtuple->atttypid))));
    attrtuple->attstorage = newstorage;
    simple_heap_update(attrelation, &tuple->t_self, tuple);
    CatalogUpdateIndexes(attrelation, tuple);
    heap_freetuple(tuple);
    heap_close(attrelation, RowExclusiveLock);
}

// Removes the column from one table, taking care of the children first. Each child either loses
// the column through a recursive call or keeps it with one parent fewer, and only then is this
// table's own column deleted.
void ATExecDropColumn(List **wqueue, Relation rel, const char *colName, DropMode behavior, bool recurse,
                      bool recursing, bool missing_ok, LockMode lockmode)
{
    if (recursing)
        ATSimplePermissions(rel, ATT_TABLE);

    HeapTuple tuple = SearchSysCacheAttName(RelationGetRelid(rel), colName);
    if (tuple == nullptr) {
        // IF EXISTS turns the error into a notice. The recursive call below passes false for
        // missing_ok, because a child must have every column of its parent.
        if (!missing_ok)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" of relation \"%s\" does not exist", colName,
                                   RelationGetRelationName(rel))));
        ereport(NOTICE, (errmsg("column \"%s\" of relation \"%s\" does not exist, skipping", colName,
                                RelationGetRelationName(rel))));
        return;
    }
    Form_qx_attribute targetatt = catalog_form<FormData_qx_attribute>(tuple);
    // Number and inheritance count are copied out, as the cached tuple is released before they are
    // used.
    int16 attnum = targetatt->attnum;
    int32 attinhcount = targetatt->attinhcount;
    ReleaseSysCache(tuple);

    // The OID column is the one system column that can be dropped; the rest are part of every row.
    if (attnum <= 0 && attnum != ObjectIdAttributeNumber)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot drop system column \"%s\"", colName)));
    // While a parent still has the column, the child may not lose it. The recursive call is let
    // through because the parent's column is going too.
    if (attinhcount > 0 && !recursing)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                        errmsg("cannot drop inherited column \"%s\"", colName)));

    List *children = find_inheritance_children(RelationGetRelid(rel), lockmode);
    if (children != NIL) {
        Relation attr_rel = heap_open(AttributeRelationId, RowExclusiveLock);
        ListItem *child;
        foreach(child, children)
        {
            Oid childrelid = lfirst_oid(child);
            Relation childrel = heap_open(childrelid, NoLock);
            CheckTableNotInUse(childrel, "ALTER TABLE");
            // A copy is taken because the row may be changed and written back below.
            HeapTuple childtuple = SearchSysCacheCopyAttName(childrelid, colName);
            if (childtuple == nullptr)
                elog(ERROR, "cache lookup failed for attribute \"%s\" of relation %u", colName, childrelid);
            Form_qx_attribute childatt = catalog_form<FormData_qx_attribute>(childtuple);
            // The parent passes the column on to this child, so the child's count must be at least
            // 1. Anything else means that the catalogs disagree, and going on would make the count
            // negative.
            if (childatt->attinhcount <= 0)
                elog(ERROR, "relation %u has non-inherited attribute \"%s\"", childrelid, colName);
            if (recurse) {
                /* A column the child has only from this parent goes with it. */
                if (childatt->attinhcount == 1 && !childatt->attislocal) {
                    ATExecDropColumn(wqueue, childrel, colName, behavior, true, true, false, lockmode);
                } else {
                    // The child has the column from another parent too, or declared it itself, so
                    // it stays. A count of 2 falls to 1, and a local column with a count of 1
                    // falls to 0 and is from then on purely the child's own.
                    childatt->attinhcount--;
                    simple_heap_update(attr_rel, &childtuple->t_self, childtuple);
                    CatalogUpdateIndexes(attr_rel, childtuple);
                    // Makes the lowered count visible at once. If the same child is reached again
                    // through another parent, the next lookup reads the new count and can tell
                    // that the last parent is gone.
                    CommandCounterIncrement();
                }
            } else {
                /* ONLY: the child keeps the column as its own. */
                childatt->attinhcount--;
                // Without this mark a column whose count falls to 0 would be neither inherited nor
                // local.
                childatt->attislocal = true;
                simple_heap_update(attr_rel, &childtuple->t_self, childtuple);
                CatalogUpdateIndexes(attr_rel, childtuple);
                CommandCounterIncrement();
            }
            heap_freetuple(childtuple);
            heap_close(childrel, NoLock);
        }
        heap_close(attr_rel, RowExclusiveLock);
    }

    // The column number as sub-object limits the deletion to the column; 0 there would name the
    // whole table.
    ObjectAddress object{RelationRelationId, RelationGetRelid(rel), attnum};
    // The behavior decides what happens to objects that depend on the column: RESTRICT raises an
    // error for them and CASCADE drops them as well.
    performDeletion(&object, behavior, 0);

    // The OID column is recorded in the relation's row as a flag too, and the flag has to be
    // cleared along with the column, undoing what ATExecAddColumn set.
    if (attnum == ObjectIdAttributeNumber) {
        Relation class_rel = heap_open(RelationRelationId, RowExclusiveLock);
        HeapTuple reltup = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(RelationGetRelid(rel)));
        if (reltup == nullptr)
            elog(ERROR, "cache lookup failed for relation %u", RelationGetRelid(rel));
        catalog_form<FormData_qx_class>(reltup)->relhasoids = false;
        simple_heap_update(class_rel, &reltup->t_self, reltup);
        CatalogUpdateIndexes(class_rel, reltup);
        heap_freetuple(reltup);
        heap_close(class_rel, RowExclusiveLock);
        /* The rows lose their OIDs in the rewrite. */
        ATGetQueueEntry(wqueue, rel)->rewrite = true;
    }
}

} // namespace tablecmds_internal

/* ---- ALTER COLUMN TYPE: the catalog change and the rebuild of what depends on the column ---- */

namespace {

// Keeps the index and its definition text at the same position in two lists, which
// ATPostAlterTypeCleanup later reads in step. An index over two altered columns is found twice but
// recorded once, with the text taken the first time.
void remember_changed_index(AlterTableWorkEntry *tab, Oid indexOid)
{
    if (list_member_oid(tab->changedIndexOids, indexOid))
        return;
    tab->changedIndexOids = lappend_oid(tab->changedIndexOids, indexOid);
    tab->changedIndexDefs = lappend(tab->changedIndexDefs, qx_get_indexdef_string(indexOid));
}

// Does the same for constraints, and both lists must grow at the same end to stay in step. The
// order matters, as ATPostAlterTypeCleanup drops the constraints in list order.
void remember_changed_constraint(AlterTableWorkEntry *tab, Oid conOid, bool at_front)
{
    if (list_member_oid(tab->changedConstraintOids, conOid))
        return;
    char *defstring = qx_get_constraintdef_string(conOid);
    if (at_front) {
        tab->changedConstraintOids = lcons_oid(conOid, tab->changedConstraintOids);
        tab->changedConstraintDefs = lcons(defstring, tab->changedConstraintDefs);
    } else {
        tab->changedConstraintOids = lappend_oid(tab->changedConstraintOids, conOid);
        tab->changedConstraintDefs = lappend(tab->changedConstraintDefs, defstring);
    }
}

} // namespace

namespace tablecmds_internal {

// Changes the column's type in the catalogs; the rows are converted later with the expression
// prepared by ATPrepAlterColumnType. The order is fixed: convert the default while the old type is
// still recorded, note dependent indexes and constraints along with their definitions, replace the
// dependency rows, update the column's row, and store the default again.
void ATExecAlterColumnType(AlterTableWorkEntry *tab, Relation rel, AlterTableCmd *cmd)
{
    const char *colName = cmd->name;
    auto *def = reinterpret_cast<ColumnDef *>(cmd->def);
    Relation attrelation = heap_open(AttributeRelationId, RowExclusiveLock);
    HeapTuple heapTup = SearchSysCacheCopyAttName(RelationGetRelid(rel), colName);
    if (heapTup == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column \"%s\" of relation \"%s\" does not exist", colName,
                               RelationGetRelationName(rel))));
    Form_qx_attribute attTup = catalog_form<FormData_qx_attribute>(heapTup);
    int16 attnum = attTup->attnum;
    // The conversion expression was built for the type in oldDesc, so a second change in one
    // command would not fit it. If the column went from int4 to int8 and is then to become text,
    // the catalog says int8 while oldDesc still says int4, and the command fails.
    if (attTup->atttypid != tab->oldDesc->attrs[attnum - 1]->atttypid ||
        attTup->atttypmod != tab->oldDesc->attrs[attnum - 1]->atttypmod)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot alter type of column \"%s\" twice", colName)));

    Oid targettype;
    int32 targettypmod;
    typenameTypeIdAndMod(nullptr, def->typeName, &targettype, &targettypmod);
    Oid targetcollid = GetColumnDefCollation(nullptr, def, targettype);

    Node *defaultexpr = nullptr;
    // The default must be built before the column's row changes, since it is fitted to the type
    // recorded there.
    if (attTup->atthasdef) {
        defaultexpr = build_column_default(rel, attnum);
        Assert(defaultexpr != nullptr);
        // Casts that were added just to fit the old type are taken off, so the default goes
        // straight from its own type to the new one. An int4 constant stored for an int8 column is
        // cast to numeric from int4 and not by way of int8.
        defaultexpr = strip_implicit_coercions(defaultexpr);
        defaultexpr = coerce_to_target_type(nullptr, defaultexpr, exprType(defaultexpr), targettype, targettypmod,
                                            CAST_ASSIGNMENT, COERCIONFORM_IMPLICIT_CAST, -1);
        if (defaultexpr == nullptr)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("default for column \"%s\" cannot be cast automatically to type %s", colName,
                                   format_type_be(targettype))));
    }

    /* What depends on the column is rebuilt afterwards, or refuses the change. */
    Relation depRel = heap_open(DependRelationId, RowExclusiveLock);
    // The three keys together pick the dependency rows that point at this very column: the
    // catalog, the table and the column number.
    ScanKeyData key[3];
    ScanKeyInit(&key[0], Anum_qx_depend_refclassid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(RelationRelationId));
    ScanKeyInit(&key[1], Anum_qx_depend_refobjid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(rel)));
    ScanKeyInit(&key[2], Anum_qx_depend_refobjsubid, BTEqualStrategyNumber, F_INT4EQ, Int32GetDatum(attnum));
    SysScanDesc scan = systable_beginscan(depRel, DependReferenceIndexId, true, SnapshotNow, 3, key);
    while (HeapTuple depTup = systable_getnext(scan)) {
        TupleDesc dd = RelationGetDescr(depRel);
        bool isnull;
        ObjectAddress foundObject;
        foundObject.classId = DatumGetObjectId(heap_getattr(depTup, Anum_qx_depend_classid, dd, &isnull));
        foundObject.objectId = DatumGetObjectId(heap_getattr(depTup, Anum_qx_depend_objid, dd, &isnull));
        foundObject.objectSubId = DatumGetInt32(heap_getattr(depTup, Anum_qx_depend_objsubid, dd, &isnull));
        char deptype = DatumGetChar(heap_getattr(depTup, Anum_qx_depend_deptype, dd, &isnull));
        if (deptype == DEPENDENCY_PIN)
            elog(ERROR, "cannot alter type of a pinned column");
        switch (getObjectClass(&foundObject)) {
        case OCLASS_CLASS: {
            char relKind = get_rel_relkind(foundObject.objectId);
            // Indexes are noted for rebuilding. A sequence tied to the column does not depend on
            // its type and needs nothing, and any other kind of relation is unexpected here.
            if (relKind == 'i') {
                Assert(foundObject.objectSubId == 0);
                remember_changed_index(tab, foundObject.objectId);
            } else if (relKind != 'S') {
                elog(ERROR, "unexpected object depending on column: %s", getObjectDescription(&foundObject));
            }
            break;
        }
        case OCLASS_CONSTRAINT:
            Assert(foundObject.objectSubId == 0);
            // A foreign key has a normal dependency on the columns it refers to, and it also needs
            // the unique or primary key over them, so it has to be dropped first. If the primary
            // key was found first and the foreign key second, the list still reads foreign key,
            // primary key.
            remember_changed_constraint(tab, foundObject.objectId, deptype == DEPENDENCY_NORMAL);
            break;
        // A view or rule keeps the column's type inside its stored query tree, which is not
        // rebuilt here, so the change is refused.
        case OCLASS_REWRITE:
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot alter type of a column used by a view or rule"),
                            errdetail("%s depends on column \"%s\"", getObjectDescription(&foundObject), colName)));
            break;
        case OCLASS_TRIGGER:
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot alter type of a column used in a trigger definition"),
                            errdetail("%s depends on column \"%s\"", getObjectDescription(&foundObject), colName)));
            break;
        case OCLASS_DEFAULT:
            /* Converted below. */
            break;
        default:
            elog(ERROR, "unexpected object depending on column: %s", getObjectDescription(&foundObject));
        }
    }
    systable_endscan(scan);

    /* The column's own dependencies on its old type and collation go. */
    ScanKeyInit(&key[0], Anum_qx_depend_classid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(RelationRelationId));
    // This scan runs the other way round: it finds what the column depends on, not what depends on
    // it. The key array is filled afresh for that.
    ScanKeyInit(&key[1], Anum_qx_depend_objid, BTEqualStrategyNumber, F_OIDEQ,
                ObjectIdGetDatum(RelationGetRelid(rel)));
    ScanKeyInit(&key[2], Anum_qx_depend_objsubid, BTEqualStrategyNumber, F_INT4EQ, Int32GetDatum(attnum));
    scan = systable_beginscan(depRel, DependDependerIndexId, true, SnapshotNow, 3, key);
    while (HeapTuple depTup = systable_getnext(scan)) {
        TupleDesc dd = RelationGetDescr(depRel);
        bool isnull;
        char deptype = DatumGetChar(heap_getattr(depTup, Anum_qx_depend_deptype, dd, &isnull));
        Oid refclassid = DatumGetObjectId(heap_getattr(depTup, Anum_qx_depend_refclassid, dd, &isnull));
        // Only the normal dependencies on a type or a collation are expected here, the two kinds
        // that the add_column functions write. Anything else stops the command before a row that
        // is not understood gets deleted.
        if (deptype != DEPENDENCY_NORMAL)
            elog(ERROR, "found unexpected dependency type '%c'", deptype);
        if (refclassid != TypeRelationId && refclassid != CollationRelationId)
            elog(ERROR, "found unexpected dependency for column");
        simple_heap_delete(depRel, &depTup->t_self);
    }
    systable_endscan(scan);
    heap_close(depRel, RowExclusiveLock);

    HeapTuple typeTuple = typenameType(nullptr, def->typeName, nullptr);
    int16 typlen;
    bool typbyval;
    char typalign;
    get_typlenbyvalalign(targettype, &typlen, &typbyval, &typalign);
    ReleaseSysCache(typeTuple);
    // Everything derived from the type changes together. A length or alignment left over from the
    // old type would make the rows unreadable.
    attTup->atttypid = targettype;
    attTup->atttypmod = targettypmod;
    attTup->attcollation = targetcollid;
    attTup->attndims = list_length(def->typeName->arrayBounds);
    attTup->attlen = typlen;
    attTup->attbyval = typbyval;
    attTup->attalign = typalign;
    // Storage goes back to the new type's own setting, so an earlier SET STORAGE on this column
    // does not outlast the change of type.
    attTup->attstorage = get_typstorage(targettype);
    simple_heap_update(attrelation, &heapTup->t_self, heapTup);
    CatalogUpdateIndexes(attrelation, heapTup);
    heap_close(attrelation, RowExclusiveLock);

    // The new rows are added after the old ones have been deleted, so the scan above cannot pick
    // them up.
    add_column_datatype_dependency(RelationGetRelid(rel), attnum, targettype);
    add_column_collation_dependency(RelationGetRelid(rel), attnum, targetcollid);
    // The collected statistics hold values of the old type and would mislead the planner, or be
    // misread, under the new one.
    RemoveStatistics(RelationGetRelid(rel), attnum);

    if (defaultexpr != nullptr) {
        // The changed column row has to be visible before the default is replaced, because that
        // updates the same row again.
        CommandCounterIncrement();
        // A default is known to exist here, since defaultexpr is set only when atthasdef was true.
        RemoveAttrDefault(RelationGetRelid(rel), attnum, DROP_RESTRICT, true, true);
        StoreAttrDefault(rel, attnum, defaultexpr);
    }
    heap_freetuple(heapTup);
}

} // namespace tablecmds_internal

namespace {

// If the old index would come out the same under the new definition, its storage is noted in
// oldNode so that it can be taken over without a build. Callers ask for this only when the table
// is not rewritten, because a rewrite moves the rows and the old index entries would point to the
// wrong places.
void TryReuseIndex(Oid oldId, IndexStmt *stmt)
{
    if (CheckIndexCompatible(oldId, stmt->relation, stmt->accessMethod, stmt->indexParams, stmt->excludeOpNames)) {
        Relation irel = index_open(oldId, NoLock);
        stmt->oldNode = irel->rd_node.relNode;
        index_close(irel, NoLock);
    }
}

// Hands the old constraint's equality operators to the new one, in key order, so that they can be
// compared when the key is added again. A key over two columns gives a list of two operators.
void TryReuseForeignKey(Oid oldId, Constraint *con)
{
    HeapTuple tup = SearchSysCache1(CONSTRAINT_BY_OID, ObjectIdGetDatum(oldId));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for constraint %u", oldId);
    bool isnull;
    Datum adatum = SysCacheGetAttr(CONSTRAINT_BY_OID, tup, Anum_qx_constraint_conpfeqop, &isnull);
    if (isnull)
        elog(ERROR, "null conpfeqop for constraint %u", oldId);
    ArrayValue *arr = DatumGetArrayTypeP(adatum);
    // The data is read below as a plain C array of Oids, which works only for one dimension, no
    // nulls and this element type.
    if (ARR_NDIM(arr) != 1 || ARR_HASNULL(arr) || ARR_ELEMTYPE(arr) != OIDOID)
        elog(ERROR, "conpfeqop is not a 1-D Oid array");
    int numkeys = ARR_DIMS(arr)[0];
    const Oid *rawarr = reinterpret_cast<const Oid *>(ARR_DATA_PTR(arr));
    for (int i = 0; i < numkeys; i++)
        con->old_conpfeqop = lappend_oid(con->old_conpfeqop, rawarr[i]);
    // The array may lie inside the cached tuple, so the release has to wait until the operators
    // have been copied into the list.
    ReleaseSysCache(tup);
}

// Fits only columns that are passed by value, since the tuple is released before the value is
// returned. Its two callers read an integer and a boolean.
Datum constraint_catalog_value(Oid conOid, int attnum)
{
    HeapTuple tup = SearchSysCache1(CONSTRAINT_BY_OID, ObjectIdGetDatum(conOid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for constraint %u", conOid);
    bool isnull;
    Datum value = SysCacheGetAttr(CONSTRAINT_BY_OID, tup, attnum, &isnull);
    ReleaseSysCache(tup);
    return value;
}

int32 constraint_inherited_count(Oid conOid)
{
    return DatumGetInt32(constraint_catalog_value(conOid, Anum_qx_constraint_coninheritedcount));
}

bool constraint_is_local(Oid conOid)
{
    return DatumGetBool(constraint_catalog_value(conOid, Anum_qx_constraint_conislocal));
}

} // namespace

namespace tablecmds_internal {

/* The parents re-added these CHECK constraints as inherited only: they are the table's own as well. */
void restore_local_checks(const AlterTableWorkEntry *tab)
{
    // Must run after the rebuilt constraints have been added, because it looks each one up by name
    // and raises an error if it is not there.
    if (tab->relocalizedChecks == NIL)
        return;
    Relation conrel = heap_open(ConstraintRelationId, RowExclusiveLock);
    const ListItem *l;
    foreach(l, tab->relocalizedChecks)
    {
        const char *conname = static_cast<const char *>(lfirst(l));
        ScanKeyData key;
        SysScanDesc scan = begin_constraint_scan(conrel, tab->relid, &key);
        HeapTuple copy = nullptr;
        // Constraint names are not enough on their own, so the type is tested as well: only a
        // CHECK constraint of this table counts. The match is copied, as a tuple from the scan
        // cannot be used once the scan has ended.
        while (HeapTuple tuple = systable_getnext(scan)) {
            if (DatumGetChar(constraint_column(tuple, conrel, Anum_qx_constraint_contype)) == 'c' &&
                constraint_named(tuple, conrel, conname)) {
                copy = heap_copytuple(tuple);
                break;
            }
        }
        systable_endscan(scan);
        if (copy == nullptr)
            elog(ERROR, "constraint \"%s\" of relation %u was not rebuilt", conname, tab->relid);
        // Sets the local flag and leaves the inherited count that came from the parent, so the
        // constraint is once more both inherited and the table's own.
        update_constraint_row(conrel, copy, {{Anum_qx_constraint_conislocal, BoolGetDatum(true)}});
        heap_freetuple(copy);
    }
    heap_close(conrel, RowExclusiveLock);
    CommandCounterIncrement();
}

} // namespace tablecmds_internal

namespace {

// Turns a saved definition back into subcommands and queues them for the table it names, which
// need not be the altered one: a foreign key may belong to another table. oldId is an index or a
// constraint, depending on the statement, and must still exist, since its catalog entries are read
// here. rewrite tells whether the altered table is rewritten.
void ATPostAlterTypeParse(Oid oldId, char *cmd, List **wqueue, LockMode lockmode, bool rewrite)
{
    List *raw_parsetree_list = raw_parser(cmd);
    List *querytree_list = NIL;
    ListItem *list_item;
    foreach(list_item, raw_parsetree_list)
    {
        auto *stmt = static_cast<Node *>(lfirst(list_item));
        // An index definition gives one statement, while ALTER TABLE may be expanded into several,
        // so its result is joined on as a list.
        if (IsA(stmt, IndexStmt))
            querytree_list = lappend(querytree_list, transformIndexStmt(reinterpret_cast<IndexStmt *>(stmt), cmd));
        else if (IsA(stmt, AlterTableStmt))
            querytree_list =
                list_concat(querytree_list, transformAlterTableStmt(reinterpret_cast<AlterTableStmt *>(stmt), cmd));
        else
            querytree_list = lappend(querytree_list, stmt);
    }

    foreach(list_item, querytree_list)
    {
        auto *stm = static_cast<Node *>(lfirst(list_item));
        if (IsA(stm, IndexStmt)) {
            auto *stmt = reinterpret_cast<IndexStmt *>(stm);
            if (!rewrite)
                TryReuseIndex(oldId, stmt);
            Relation rel = relation_openrv(stmt->relation, lockmode);
            AlterTableWorkEntry *tab = ATGetQueueEntry(wqueue, rel);
            AlterTableCmd *newcmd = makeNode(AlterTableCmd);
            newcmd->subtype = AT_ReAddIndex;
            newcmd->def = reinterpret_cast<Node *>(stmt);
            tab->subcmds[AT_PASS_OLD_INDEX] = lappend(tab->subcmds[AT_PASS_OLD_INDEX], newcmd);
            // Closing with NoLock keeps the lock until the transaction ends, so the table cannot
            // change before the queued command runs.
            relation_close(rel, NoLock);
        } else if (IsA(stm, AlterTableStmt)) {
            auto *stmt = reinterpret_cast<AlterTableStmt *>(stm);
            Relation rel = relation_openrv(stmt->relation, lockmode);
            AlterTableWorkEntry *tab = ATGetQueueEntry(wqueue, rel);
            ListItem *lcmd;
            foreach(lcmd, stmt->cmds)
            {
                auto *subcmd = static_cast<AlterTableCmd *>(lfirst(lcmd));
                // A primary key or unique constraint comes out of the transformation as an index
                // to be added. oldId is the constraint here, so the index behind it is looked up
                // before its storage can be considered for reuse.
                if (subcmd->subtype == AT_AddIndex) {
                    auto *indstmt = reinterpret_cast<IndexStmt *>(subcmd->def);
                    if (!rewrite)
                        TryReuseIndex(get_constraint_index(oldId), indstmt);
                    subcmd->subtype = AT_ReAddIndex;
                    tab->subcmds[AT_PASS_OLD_INDEX] = lappend(tab->subcmds[AT_PASS_OLD_INDEX], subcmd);
                } else if (subcmd->subtype == AT_AddConstraint) {
                    auto *con = reinterpret_cast<Constraint *>(subcmd->def);
                    /* A key whose tables are not rewritten may keep its check if nothing it compares changed. */
                    if (con->contype == CK_FOREIGN_KEY && !rewrite && !tab->rewrite)
                        TryReuseForeignKey(oldId, con);
                    /*
                     * A CHECK constraint comes back the way it was added: the parent's copy
                     * again reaches the children (whose columns change with it), so their
                     * inherited copies are not re-added on their own.
                     */
                    if (con->contype == CK_CHECK) {
                        // With a CHECK on a parent and its child, both copies are on the lists of
                        // changed constraints. The parent's has a count of 0 and is queued to
                        // recurse; the child's has a count of 1 and is skipped, as adding it
                        // separately would create it twice.
                        if (constraint_inherited_count(oldId) > 0) {
                            /* The parent's copy brings it back inherited; it was this table's own too. */
                            if (constraint_is_local(oldId))
                                tab->relocalizedChecks = lappend(tab->relocalizedChecks, pstrdup(con->conname));
                            continue;
                        }
                        // The definition text names just the one table, so recursion has to be
                        // asked for explicitly to bring the children their copies back.
                        subcmd->subtype = AT_AddConstraintRecurse;
                    }
                    // Constraints and indexes go into separate passes, so their order does not
                    // depend on the order in which the definitions were parsed.
                    tab->subcmds[AT_PASS_OLD_CONSTR] = lappend(tab->subcmds[AT_PASS_OLD_CONSTR], subcmd);
                } else {
                    elog(ERROR, "unexpected statement type: %d", (int) subcmd->subtype);
                }
            }
            relation_close(rel, NoLock);
        } else {
            elog(ERROR, "unexpected statement type: %d", (int) nodeTag(stm));
        }
    }
}

} // namespace

namespace tablecmds_internal {

// Runs once the column changes of the table are done, and replaces the noted objects in two
// rounds: first all definitions are parsed and queued, then all old objects are dropped. The
// queued commands create the new ones later, when the old names are free again.
void ATPostAlterTypeCleanup(List **wqueue, AlterTableWorkEntry *tab, LockMode lockmode)
{
    /* Everything is parsed while the old objects still exist to be described. */
    for (int i = 0; i < list_length(tab->changedConstraintOids); i++)
        ATPostAlterTypeParse(list_nth_oid(tab->changedConstraintOids, i),
                             static_cast<char *>(list_nth(tab->changedConstraintDefs, i)), wqueue, lockmode,
                             tab->rewrite);
    // Indexes are handled like the constraints above; entry i of one list belongs to entry i of
    // the other.
    for (int i = 0; i < list_length(tab->changedIndexOids); i++)
        ATPostAlterTypeParse(list_nth_oid(tab->changedIndexOids, i),
                             static_cast<char *>(list_nth(tab->changedIndexDefs, i)), wqueue, lockmode, tab->rewrite);
    ListItem *oid_item;

    // Follows the list order set up by remember_changed_constraint, so a foreign key goes before
    // the key it refers to. With DROP_RESTRICT the opposite order would fail on that dependency.
    foreach(oid_item, tab->changedConstraintOids)
    {
        ObjectAddress obj{ConstraintRelationId, lfirst_oid(oid_item), 0};
        performDeletion(&obj, DROP_RESTRICT, PERFORM_DELETION_INTERNAL);
    }
    // RESTRICT again makes sure that nothing disappears unnoticed: an object that depends on an
    // old index and has not been dropped by now raises an error.
    foreach(oid_item, tab->changedIndexOids)
    {
        ObjectAddress obj{RelationRelationId, lfirst_oid(oid_item), 0};
        performDeletion(&obj, DROP_RESTRICT, PERFORM_DELETION_INTERNAL);
    }
}

} // namespace tablecmds_internal
