/*
 * ALTER TABLE's phases: the work queue, the prepare phase that checks and
 * queues each subcommand, the catalog phase that runs them pass by pass, and
 * the table phase (rewrite or verification scan, SET TABLESPACE's file move).
 * The subcommands are in alter_column.cpp, alter_constraint.cpp, alter_relation.cpp.
 */
#include "corvex.h"

#include "commands/tablecmds.h"
#include "commands/tablecmds_internal.h"

#include "access/nbtree.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/storage.h"
#include "catalog/toasting.h"
#include "executor/executor.h"
#include "rewrite/rewriteDefine.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/qx_depend.h"
#include "catalog/qx_inherits_fn.h"
#include "commands/alter_relation.h"
#include "commands/cluster.h"
#include "commands/foreigncmds.h"
#include "commands/trigger.h"
#include "commands/tablespace.h"
#include "miscadmin.h"
#include "parser/parse_relation.h"
#include "utils/lsyscache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

using namespace tablecmds_internal;

// Refuses, by raising an error, to alter a relation this session still has in use. The caller must
// hold exactly one reference, the one it passes in. AlterTable checks the named table here, and
// the two recursion helpers check each descendant or typed table before queuing it.
void CheckTableNotInUse(Relation rel, const char *stmt)
{
    /* One reference is the caller's; an index keeps one more for its table's open scan, not counted here. */
    int expected_refcnt = rel->rd_isnailed ? 2 : 1;
    // A nailed relation carries one permanent reference besides the caller's, hence 2. For an
    // ordinary table a count of 1 passes, while a count of 2, as with an open cursor on the table,
    // raises the error. The test is for equality, so an unexpectedly low count is refused too.
    if (rel->rd_refcnt != expected_refcnt)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
                        errmsg("cannot %s \"%s\" because it is being used by active queries in this session", stmt,
                               RelationGetRelationName(rel))));
    // Queued trigger events point at rows by their physical position, which a rewrite would change
    // under them. Events are queued against tables, so an index skips the test.
    if (rel->rd_rel->relkind != 'i' && AfterTriggerPendingOnRel(RelationGetRelid(rel)))
        ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
                        errmsg("cannot %s \"%s\" because it has pending trigger events", stmt,
                               RelationGetRelationName(rel))));
}

// Raises an error if some table stores a value of this type in a column, and returns quietly
// otherwise. It follows the dependency catalog from the type to the columns that use it, and calls
// itself for row types that contain the type and for its array type, so deeper nesting is found as
// well. origTypeName is for a caller that alters a type by name. When it is null, origRelation
// must be given, because the message is then built from its name and kind.
void find_composite_type_dependencies(Oid typeOid, Relation origRelation, const char *origTypeName)
{
    Relation depRel = heap_open(DependRelationId, AccessShareLock);
    ScanKeyData key[2];
    ScanKeyInit(&key[0], Anum_qx_depend_refclassid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(TypeRelationId));
    ScanKeyInit(&key[1], Anum_qx_depend_refobjid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(typeOid));
    SysScanDesc depScan = systable_beginscan(depRel, DependReferenceIndexId, true, SnapshotNow, 2, key);
    while (HeapTuple depTup = systable_getnext(depScan)) {
        bool isnull;
        TupleDesc ddesc = RelationGetDescr(depRel);
        Oid classid = DatumGetObjectId(heap_getattr(depTup, Anum_qx_depend_classid, ddesc, &isnull));
        Oid objid = DatumGetObjectId(heap_getattr(depTup, Anum_qx_depend_objid, ddesc, &isnull));
        int32 objsubid = DatumGetInt32(heap_getattr(depTup, Anum_qx_depend_objsubid, ddesc, &isnull));
        // Only columns of relations matter here. A dependency recorded with column number 0
        // belongs to a whole object, and a negative number to a system column.
        if (classid != RelationRelationId || objsubid <= 0)
            continue;
        Relation rel = relation_open(objid, AccessShareLock);
        // Column numbers start at 1 and attrs at 0, so a relation with 3 columns accepts 1 to 3
        // and reads slots 0 to 2. Anything higher is skipped before it can index past the array.
        if (objsubid > RelationGetDescr(rel)->natts) {
            relation_close(rel, AccessShareLock);
            continue;
        }
        const char *colname = NameStr(RelationGetDescr(rel)->attrs[objsubid - 1]->attname);
        // Only a plain table ends the search, since its rows hold stored values of the type. Each
        // branch below raises an error, so control leaves this block only by ereport; the branches
        // differ just in what the message calls the altered object.
        if (rel->rd_rel->relkind == 'r') {
            const char *relname = RelationGetRelationName(rel);
            if (origTypeName != nullptr)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("cannot alter type \"%s\" because column \"%s.%s\" uses it", origTypeName,
                                       relname, colname)));
            const char *origname = RelationGetRelationName(origRelation);
            char origkind = origRelation->rd_rel->relkind;
            if (origkind == 'c')
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("cannot alter type \"%s\" because column \"%s.%s\" uses it", origname,
                                       relname, colname)));
            if (origkind == 'f')
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("cannot alter foreign table \"%s\" because column \"%s.%s\" uses its row type",
                                       origname, relname, colname)));
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot alter table \"%s\" because column \"%s.%s\" uses its row type", origname,
                                   relname, colname)));
        }
        // Other relations with a row type, such as a view or a composite type, are no obstacle in
        // themselves, but their row type may in turn be a column of a table. If type a is a field
        // of composite type b, and table t has a column of type b, the call for b finds t.
        if (OidIsValid(rel->rd_rel->reltype))
            find_composite_type_dependencies(rel->rd_rel->reltype, origRelation, origTypeName);
        relation_close(rel, AccessShareLock);
    }
    systable_endscan(depScan);
    heap_close(depRel, AccessShareLock);
    // A column declared as an array of the type depends on the array type and not on the element
    // type, so the scan above does not see it and a second search is needed.
    Oid arrayOid = get_array_type(typeOid);
    if (OidIsValid(arrayOid))
        find_composite_type_dependencies(arrayOid, origRelation, origTypeName);
}

namespace {

/* SET TABLESPACE: the target checked and noted in the work entry; the move itself in the rewrite phase. */
void ATPrepSetTableSpace(AlterTableWorkEntry *tab, Relation rel, const char *tablespacename, LockMode lockmode);
/* Moves the relation's files (every fork), then its TOAST table's and TOAST index's, into newTableSpace. */
void ATExecSetTableSpace(Oid tableOid, Oid newTableSpace, LockMode lockmode);

} // namespace

namespace tablecmds_internal {

// Finds the relation's work entry by a linear search, or appends a new one, so that a relation has
// one entry however many subcommands reach it. The entry must be made before the relation's
// columns change: oldDesc is copied at that moment, and ATRewriteTable later uses it to take apart
// the rows as they were stored.
AlterTableWorkEntry *ATGetQueueEntry(List **wqueue, Relation rel)
{
    Oid relid = RelationGetRelid(rel);
    ListItem *ltab;
    foreach(ltab, *wqueue)
    {
        auto *tab = static_cast<AlterTableWorkEntry *>(lfirst(ltab));
        if (tab->relid == relid)
            return tab;
    }
    auto *tab = palloc0_object<AlterTableWorkEntry>();
    tab->relid = relid;
    tab->relkind = rel->rd_rel->relkind;
    // A copy is needed because the relation's own descriptor follows the catalog changes, while
    // this one must keep the old layout until the table phase.
    tab->oldDesc = CreateTupleDescCopy(RelationGetDescr(rel));
    *wqueue = lappend(*wqueue, tab);
    return tab;
}

} // namespace tablecmds_internal

namespace {

// Picks a message by the exact set of accepted kinds and does not return. The text is used as a
// format, so each message needs exactly one %s for the relation's name.
[[noreturn]] void ATWrongRelkindError(Relation rel, int allowed_targets)
{
    const char *msg;
    // The cases match whole combinations and not single bits. SET (options) accepts table, view
    // and index together, which has no case here, so it gets the general "wrong type" text. A new
    // combination in the subcommand table works without a new case but reports in the same vague
    // way.
    switch (allowed_targets) {
    case ATT_TABLE:
        msg = "\"%s\" is not a table";
        break;
    case ATT_VIEW:
        msg = "\"%s\" is not a view";
        break;
    case ATT_TABLE | ATT_VIEW:
        msg = "\"%s\" is not a table or view";
        break;
    case ATT_TABLE | ATT_INDEX:
        msg = "\"%s\" is not a table or index";
        break;
    case ATT_FOREIGN_TABLE:
        msg = "\"%s\" is not a foreign table";
        break;
    case ATT_TABLE | ATT_FOREIGN_TABLE:
        msg = "\"%s\" is not a table or foreign table";
        break;
    case ATT_TABLE | ATT_COMPOSITE_TYPE | ATT_FOREIGN_TABLE:
        msg = "\"%s\" is not a table, composite type, or foreign table";
        break;
    default:
        msg = "\"%s\" is of the wrong type";
        break;
    }
    ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg(msg, RelationGetRelationName(rel))));
    qx_unreachable();
}

} // namespace

namespace tablecmds_internal {

// Checks the kind first, then ownership, then the bar on system catalogs, and raises an error at
// the first that fails. ATPrepCmd calls it for each relation it queues, descendants included, so a
// child owned by someone else stops the whole statement.
void ATSimplePermissions(Relation rel, int allowed_targets)
{
    int actual_target;
    switch (rel->rd_rel->relkind) {
    case 'r':
        actual_target = ATT_TABLE;
        break;
    case 'v':
        actual_target = ATT_VIEW;
        break;
    case 'i':
        actual_target = ATT_INDEX;
        break;
    case 'c':
        actual_target = ATT_COMPOSITE_TYPE;
        break;
    case 'f':
        actual_target = ATT_FOREIGN_TABLE;
        break;
    default:
        // With no bit set, the test below fails whatever the subcommand accepts, so a kind not
        // listed here, such as a sequence, is always refused.
        actual_target = 0;
        break;
    }
    // The targets are bits: a view (ATT_VIEW) tested against ATT_TABLE | ATT_VIEW leaves ATT_VIEW
    // and passes, but against ATT_TABLE alone it leaves 0 and raises the error.
    if ((actual_target & allowed_targets) == 0)
        ATWrongRelkindError(rel, allowed_targets);

    if (!qx_class_ownercheck(RelationGetRelid(rel), GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, RelationGetRelationName(rel));

    if (!allowSystemTableMods && IsSystemRelation(rel))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog", RelationGetRelationName(rel))));
}

} // namespace tablecmds_internal

namespace {

// Declared ahead because the recursion helpers below and ATPrepCmd call each other.
void ATPrepCmd(List **wqueue, Relation rel, AlterTableCmd *cmd, bool recurse, bool recursing, LockMode lockmode);

} // namespace

namespace tablecmds_internal {

/* Queues the subcommand for every descendant too (all levels; find_all_inheritors locks them). */
void ATSimpleRecursion(List **wqueue, Relation rel, AlterTableCmd *cmd, bool recurse, LockMode lockmode)
{
    // Views and foreign tables also have subcommands marked for this recursion, such as SET
    // DEFAULT on a view. For them it ends here and only the named relation is changed.
    if (!recurse || rel->rd_rel->relkind != 'r')
        return;
    Oid relid = RelationGetRelid(rel);
    List *children = find_all_inheritors(relid, lockmode, nullptr);
    ListItem *child;
    foreach(child, children)
    {
        Oid childrelid = lfirst_oid(child);
        // The list holds the starting relation as well, and ATPrepCmd queues that one itself.
        // Without the skip its command would be queued twice.
        if (childrelid == relid)
            continue;
        // NoLock is enough because find_all_inheritors took the lock while it built the list.
        // Closing with NoLock below keeps that lock until the transaction ends, so the later
        // phases can reopen the child without locking it.
        Relation childrel = relation_open(childrelid, NoLock);
        CheckTableNotInUse(childrel, "ALTER TABLE");
        // recurse is false because the list already covers every level. With A the parent of B and
        // B of C, the list is A, B, C, and B and C are each queued once; recursing from B would
        // queue C a second time.
        ATPrepCmd(wqueue, childrel, cmd, false, true, lockmode);
        relation_close(childrel, NoLock);
    }
}

// Carries a change of a composite type to the tables declared OF that type. rel must be the
// composite type's own relation, as asserted. Under RESTRICT a single such table makes
// find_typed_table_dependencies raise an error, so the loop has something to do only under
// CASCADE.
void ATTypedTableRecursion(List **wqueue, Relation rel, AlterTableCmd *cmd, LockMode lockmode)
{
    Assert(rel->rd_rel->relkind == 'c');
    List *children = find_typed_table_dependencies(rel->rd_rel->reltype, RelationGetRelationName(rel),
                                                   cmd->drop_mode);
    ListItem *child;
    foreach(child, children)
    {
        // The lookup returned bare OIDs without locking the tables, so the lock is taken here, in
        // contrast to ATSimpleRecursion.
        Relation childrel = relation_open(lfirst_oid(child), lockmode);
        CheckTableNotInUse(childrel, "ALTER TABLE");
        // recurse is true here, so each typed table's own inheritance children are reached too;
        // the list holds just the tables typed directly. recursing is true to tell the prepare
        // routine that the table was not the one named in the statement.
        ATPrepCmd(wqueue, childrel, cmd, true, true, lockmode);
        relation_close(childrel, NoLock);
    }
}

} // namespace tablecmds_internal

namespace {

/* ---- The subcommand table ---- */

/* What a subcommand's routines are given: the queue, the relation's entry, the relation, its copy of the command. */
struct ATCall {
    List **wqueue;
    AlterTableWorkEntry *tab;
    Relation rel;
    // In the prepare phase this is the copy ATPrepCmd made for this relation, so a routine may
    // change it without touching the command of another relation.
    AlterTableCmd *cmd;
    bool recurse;   /* prepare only: the statement did not say ONLY */
    bool recursing; /* prepare only: queued for a descendant of the named table */
    LockMode lockmode;
};

/* How a subcommand reaches the descendants of an inheritance parent. */
enum class ATRecursion : uint8 {
    // A relation of any kind may be named, but its children keep their state: SET TABLESPACE on a
    // parent, for instance, leaves the children's files where they are.
    None,        /* the named relation only */
    Descendants, /* the same command queued for every descendant, before its own prepare routine */
    ByPrepare,   /* its prepare routine queues what the children need */
    // The execute phase is not told about ONLY, so the choice has to be stored in the command. ADD
    // CONSTRAINT without ONLY is queued as AT_AddConstraintRecurse, and with ONLY it stays
    // AT_AddConstraint.
    ByExecute,   /* without ONLY it becomes recurse_kind, whose execute routine walks the children */
};

/* targets of a subcommand whose own routines check the relation's kind and the rights. */
constexpr int ATT_ROUTINE_CHECKS = 0;

/*
 * One subcommand kind. The prepare phase checks targets (with ownership),
 * recurses, runs prepare and queues the command in its pass; the catalog
 * phase runs execute. A kind the server queues straight into a pass itself
 * is not prepared.
 */
struct AlterTableSubcmdKind {
    AlterTableCommandKind kind;
    // False makes ATPrepCmd reject the kind, so such a command cannot come straight from a
    // statement's list. It gets into a pass by being queued there directly or by a change of
    // subtype during preparation.
    bool prepared = true;
    // The default of -1 means "not given" and has to differ from ATT_ROUTINE_CHECKS, which is 0.
    // That lets the compile-time check tell a forgotten field from a deliberate choice to leave
    // the checks to the routines.
    int targets = -1; /* ATT_* accepted, or ATT_ROUTINE_CHECKS */
    ATRecursion recursion = ATRecursion::None;
    // The default names a prepared kind, and the check below takes that to mean that no recursing
    // kind was given.
    AlterTableCommandKind recurse_kind = AT_AddColumn; /* ByExecute only */
    int pass = -1;                                     /* or pass_of, for a pass that depends on the command */
    // Exactly one of pass and pass_of must be set. ALTER COLUMN DEFAULT uses the function: with an
    // expression it goes into the constraint pass, and without one, as in DROP DEFAULT, into the
    // drop pass.
    AlterTablePass (*pass_of)(const AlterTableCmd *cmd) = nullptr;
    void (*prepare)(const ATCall &call) = nullptr;
    void (*execute)(const ATCall &call) = nullptr; /* null: never reaches a pass */
};

// Fits ATPrepAddColumn to the table's common signature. Both AT_AddColumn and AT_AddColumnToView
// use it, so a change here affects views as well.
void prep_add_column(const ATCall &c)
{
    ATPrepAddColumn(c.wqueue, c.rel, c.recurse, c.recursing, c.cmd, c.lockmode);
}

// The first flag is true only in the rows that add OIDs, and the second only in the rows whose
// kind ends in Recurse. Both are false here because a plain ADD COLUMN wants neither.
void exec_add_column(const ATCall &c)
{
    ATExecAddColumn(c.wqueue, c.tab, c.rel, (ColumnDef *) c.cmd->def, false, false, false, c.lockmode);
}

/* The execute routine of a kind whose work another step does. */
void done_elsewhere(const ATCall &) {}

/* ENABLE/DISABLE TRIGGER: All for every trigger (ALL, USER), SkipSystem to leave the internal ones (USER). */
template <char FiresWhen, bool All, bool SkipSystem>
void exec_enable_trigger(const ATCall &c)
{
    // With All the name is passed as null, which stands for every trigger; the command carries no
    // name in that case. SkipSystem matters for the USER forms, which must leave the triggers
    // behind constraints alone.
    EnableDisableTrigger(c.rel, All ? nullptr : c.cmd->name, FiresWhen, SkipSystem);
}

// The firing state is a template argument, so that each state gives a plain function whose address
// can stand in the constexpr table below.
template <char FiresWhen>
void exec_enable_rule(const ATCall &c)
{
    ATExecEnableDisableRule(c.rel, c.cmd->name, FiresWhen, c.lockmode);
}

/* SET, RESET and the replacement of the whole list, told apart by the kind. */
void exec_set_rel_options(const ATCall &c)
{
    ATExecSetRelOptions(c.rel, (List *) c.cmd->def, c.cmd->subtype, c.lockmode);
}

/*
 * One row per subcommand kind, in the order of AlterTableCommandKind; the
 * checks below refuse a kind missing, given twice or out of place, and a row
 * without its targets or pass. A kind is added by adding its row.
 */
constexpr AlterTableSubcmdKind kSubcmdKinds[] = {
    /* Columns. */
    {.kind = AT_AddColumn,
     .targets = ATT_TABLE | ATT_COMPOSITE_TYPE | ATT_FOREIGN_TABLE,
     .recursion = ATRecursion::ByPrepare,
     .pass = AT_PASS_ADD_COL,
     .prepare = prep_add_column,
     .execute = exec_add_column},
    {.kind = AT_AddColumnRecurse,
     .prepared = false,
     .execute =
         [](const ATCall &c) {
             // Differs from AT_AddColumn's routine in the second flag alone, which asks for the
             // children to be walked during execution. The kind names no pass because the command
             // stays in the pass chosen by the row it was prepared under.
             ATExecAddColumn(c.wqueue, c.tab, c.rel, (ColumnDef *) c.cmd->def, false, true, false, c.lockmode);
         }},
    {.kind = AT_AddColumnToView,
     .targets = ATT_VIEW,
     .recursion = ATRecursion::ByPrepare,
     .pass = AT_PASS_ADD_COL,
     .prepare = prep_add_column,
     .execute = exec_add_column},
    {.kind = AT_ColumnDefault,
     .targets = ATT_TABLE | ATT_VIEW,
     .recursion = ATRecursion::Descendants,
     .pass_of = [](const AlterTableCmd *cmd) { return cmd->def != nullptr ? AT_PASS_ADD_CONSTR : AT_PASS_DROP; },
     .execute = [](const ATCall &c) { ATExecColumnDefault(c.rel, c.cmd->name, c.cmd->def); }},
    {.kind = AT_DropNotNull,
     .targets = ATT_TABLE | ATT_FOREIGN_TABLE,
     .recursion = ATRecursion::Descendants,
     .pass = AT_PASS_DROP,
     .execute = [](const ATCall &c) { ATExecDropNotNull(c.rel, c.cmd->name); }},
    {.kind = AT_SetNotNull,
     .targets = ATT_TABLE | ATT_FOREIGN_TABLE,
     .recursion = ATRecursion::Descendants,
     .pass = AT_PASS_ADD_CONSTR,
     .execute = [](const ATCall &c) { ATExecSetNotNull(c.tab, c.rel, c.cmd->name); }},
    {.kind = AT_SetStatistics,
     .targets = ATT_ROUTINE_CHECKS,
     .recursion = ATRecursion::Descendants,
     .pass = AT_PASS_MISC,
     .prepare = [](const ATCall &c) { ATPrepSetStatistics(c.rel); },
     .execute = [](const ATCall &c) { ATExecSetStatistics(c.rel, c.cmd->name, c.cmd->def); }},
    {.kind = AT_SetOptions,
     .targets = ATT_TABLE | ATT_INDEX | ATT_FOREIGN_TABLE,
     .pass = AT_PASS_MISC,
     .execute = [](const ATCall &c) { ATExecSetOptions(c.rel, c.cmd->name, c.cmd->def, false); }},
    {.kind = AT_ResetOptions,
     .targets = ATT_TABLE | ATT_INDEX | ATT_FOREIGN_TABLE,
     .pass = AT_PASS_MISC,
     .execute = [](const ATCall &c) { ATExecSetOptions(c.rel, c.cmd->name, c.cmd->def, true); }},
    {.kind = AT_SetStorage,
     .targets = ATT_TABLE,
     .recursion = ATRecursion::Descendants,
     .pass = AT_PASS_MISC,
     .execute = [](const ATCall &c) { ATExecSetStorage(c.rel, c.cmd->name, c.cmd->def); }},
    {.kind = AT_DropColumn,
     .targets = ATT_TABLE | ATT_COMPOSITE_TYPE | ATT_FOREIGN_TABLE,
     .recursion = ATRecursion::ByPrepare,
     .pass = AT_PASS_DROP,
     .prepare = [](const ATCall &c) { ATPrepDropColumn(c.wqueue, c.rel, c.recurse, c.recursing, c.cmd, c.lockmode); },
     .execute =
         [](const ATCall &c) {
             // The two flags after drop_mode are recurse and recursing; the first is what
             // separates this row from AT_DropColumnRecurse. if_exists travels with the command,
             // so a missing column is dealt with at execution and not while preparing.
             ATExecDropColumn(c.wqueue, c.rel, c.cmd->name, c.cmd->drop_mode, false, false, c.cmd->if_exists,
                              c.lockmode);
         }},
    {.kind = AT_DropColumnRecurse,
     .prepared = false,
     .execute =
         [](const ATCall &c) {
             ATExecDropColumn(c.wqueue, c.rel, c.cmd->name, c.cmd->drop_mode, true, false, c.cmd->if_exists,
                              c.lockmode);
         }},
    /* Indexes and constraints. */
    {.kind = AT_AddIndex,
     .targets = ATT_TABLE,
     .pass = AT_PASS_ADD_INDEX,
     .execute = [](const ATCall &c) { ATExecAddIndex(c.tab, (IndexStmt *) c.cmd->def, false); }},
    /* Queued by ALTER COLUMN TYPE's rebuild. */
    {.kind = AT_ReAddIndex,
     .prepared = false,
     .execute = [](const ATCall &c) { ATExecAddIndex(c.tab, (IndexStmt *) c.cmd->def, true); }},
    {.kind = AT_AddConstraint,
     .targets = ATT_TABLE,
     .recursion = ATRecursion::ByExecute,
     .recurse_kind = AT_AddConstraintRecurse,
     .pass = AT_PASS_ADD_CONSTR,
     .execute =
         [](const ATCall &c) {
             // The flag is false because this kind is left in place only when the statement said
             // ONLY. ATPrepCmd has otherwise already changed the subtype, and the next row runs
             // with true.
             ATExecAddConstraint(c.wqueue, c.tab, c.rel, (Constraint *) c.cmd->def, false, c.lockmode);
         }},
    {.kind = AT_AddConstraintRecurse,
     .prepared = false,
     .execute =
         [](const ATCall &c) {
             ATExecAddConstraint(c.wqueue, c.tab, c.rel, (Constraint *) c.cmd->def, true, c.lockmode);
         }},
    {.kind = AT_ValidateConstraint,
     .targets = ATT_TABLE,
     .recursion = ATRecursion::ByExecute,
     .recurse_kind = AT_ValidateConstraintRecurse,
     .pass = AT_PASS_MISC,
     .execute = [](const ATCall &c) { ATExecValidateConstraint(c.rel, c.cmd->name, false, false, c.lockmode); }},
    {.kind = AT_ValidateConstraintRecurse,
     .prepared = false,
     .execute = [](const ATCall &c) { ATExecValidateConstraint(c.rel, c.cmd->name, true, false, c.lockmode); }},
    /* The transformation turns it into ADD CONSTRAINT before ALTER TABLE sees it. */
    {.kind = AT_ProcessedConstraint, .prepared = false},
    {.kind = AT_AddIndexConstraint,
     .targets = ATT_TABLE,
     .pass = AT_PASS_ADD_CONSTR,
     .execute = [](const ATCall &c) { ATExecAddIndexConstraint(c.rel, (IndexStmt *) c.cmd->def); }},
    {.kind = AT_DropConstraint,
     .targets = ATT_TABLE,
     .recursion = ATRecursion::ByExecute,
     .recurse_kind = AT_DropConstraintRecurse,
     .pass = AT_PASS_DROP,
     .execute =
         [](const ATCall &c) {
             ATExecDropConstraint(c.rel, c.cmd->name, c.cmd->drop_mode, false, false, c.cmd->if_exists, c.lockmode);
         }},
    {.kind = AT_DropConstraintRecurse,
     .prepared = false,
     .execute =
         [](const ATCall &c) {
             ATExecDropConstraint(c.rel, c.cmd->name, c.cmd->drop_mode, true, false, c.cmd->if_exists, c.lockmode);
         }},
    {.kind = AT_AlterColumnType,
     .targets = ATT_TABLE | ATT_COMPOSITE_TYPE | ATT_FOREIGN_TABLE,
     .recursion = ATRecursion::ByPrepare,
     .pass = AT_PASS_ALTER_TYPE,
     .prepare =
         [](const ATCall &c) {
             // The one prepare routine besides SET TABLESPACE's that is handed the work entry,
             // since a type change has to leave notes for the table phase as well as a catalog
             // change.
             ATPrepAlterColumnType(c.wqueue, c.tab, c.rel, c.recurse, c.recursing, c.cmd, c.lockmode);
         },
     .execute = [](const ATCall &c) { ATExecAlterColumnType(c.tab, c.rel, c.cmd); }},
    {.kind = AT_AlterColumnGenericOptions,
     .targets = ATT_FOREIGN_TABLE,
     .pass = AT_PASS_MISC,
     .execute = [](const ATCall &c) { ATExecAlterColumnGenericOptions(c.rel, c.cmd->name, (List *) c.cmd->def); }},
    /* The relation as a whole. */
    {.kind = AT_ChangeOwner,
     .targets = ATT_ROUTINE_CHECKS, /* OWNER TO's own kind and rights checks */
     .pass = AT_PASS_MISC,
     .execute =
         [](const ATCall &c) {
             // The role name is resolved only now, in the catalog phase. An unknown role raises an
             // error here, after earlier passes have run, and the abort of the transaction undoes
             // their work.
             ATExecChangeOwner(RelationGetRelid(c.rel), get_role_oid(c.cmd->name, false), false, c.lockmode);
         }},
    {.kind = AT_ClusterOn,
     .targets = ATT_TABLE,
     .pass = AT_PASS_MISC,
     .execute = [](const ATCall &c) { ATExecClusterOn(c.rel, c.cmd->name, c.lockmode); }},
    {.kind = AT_DropCluster,
     .targets = ATT_TABLE,
     .pass = AT_PASS_MISC,
     .execute = [](const ATCall &c) { ATExecDropCluster(c.rel, c.lockmode); }},
    {.kind = AT_AddOids,
     .targets = ATT_TABLE,
     .recursion = ATRecursion::ByPrepare,
     .pass = AT_PASS_ADD_COL,
     .prepare =
         [](const ATCall &c) {
             // The named table is let off if it has OIDs already, which makes the statement a
             // no-op for it. A table reached by recursion is prepared even so, because its
             // parent's change must be carried into it.
             if (!c.rel->rd_rel->relhasoids || c.recursing)
                 ATPrepAddOids(c.wqueue, c.rel, c.recurse, c.cmd, c.lockmode);
         },
     /* Without a definition the table had its OIDs already. */
     .execute =
         [](const ATCall &c) {
             if (c.cmd->def != nullptr)
                 ATExecAddColumn(c.wqueue, c.tab, c.rel, (ColumnDef *) c.cmd->def, true, false, false, c.lockmode);
         }},
    {.kind = AT_AddOidsRecurse,
     .prepared = false,
     .execute =
         [](const ATCall &c) {
             if (c.cmd->def != nullptr)
                 ATExecAddColumn(c.wqueue, c.tab, c.rel, (ColumnDef *) c.cmd->def, true, true, false, c.lockmode);
         }},
    /* Prepared as a DROP COLUMN of "oid", which does the work. */
    {.kind = AT_DropOids,
     .targets = ATT_TABLE,
     .recursion = ATRecursion::ByPrepare,
     .pass = AT_PASS_DROP,
     .prepare =
         [](const ATCall &c) {
             // A table without OIDs queues nothing, so DROP OIDS on it succeeds and changes
             // nothing.
             if (c.rel->rd_rel->relhasoids) {
                 AlterTableCmd *dropCmd = makeNode(AlterTableCmd);
                 dropCmd->subtype = AT_DropColumn;
                 dropCmd->name = pstrdup("oid");
                 // RESTRICT or CASCADE has to be handed on, since the new command is the one that
                 // meets the dependent objects.
                 dropCmd->drop_mode = c.cmd->drop_mode;
                 // This nested call finds the same work entry and goes through the full
                 // preparation of a DROP COLUMN, its recursion to the children included. The new
                 // command lands in the drop pass ahead of the DROP OIDS command, whose own
                 // execute routine then does nothing.
                 ATPrepCmd(c.wqueue, c.rel, dropCmd, c.recurse, false, c.lockmode);
             }
         },
     .execute = done_elsewhere},
    /* The files move in the rewrite phase, after every catalog change. */
    {.kind = AT_SetTableSpace,
     .targets = ATT_TABLE | ATT_INDEX,
     .pass = AT_PASS_MISC,
     .prepare = [](const ATCall &c) { ATPrepSetTableSpace(c.tab, c.rel, c.cmd->name, c.lockmode); },
     .execute = done_elsewhere},
    {.kind = AT_SetRelOptions, .targets = ATT_TABLE | ATT_VIEW | ATT_INDEX, .pass = AT_PASS_MISC,
     .execute = exec_set_rel_options},
    {.kind = AT_ResetRelOptions, .targets = ATT_TABLE | ATT_VIEW | ATT_INDEX, .pass = AT_PASS_MISC,
     .execute = exec_set_rel_options},
    {.kind = AT_ReplaceRelOptions, .targets = ATT_TABLE | ATT_VIEW | ATT_INDEX, .pass = AT_PASS_MISC,
     .execute = exec_set_rel_options},
    /* Triggers and rules. */
    {.kind = AT_EnableTrig, .targets = ATT_TABLE, .pass = AT_PASS_MISC,
     .execute = exec_enable_trigger<TRIGGER_FIRES_ON_ORIGIN, false, false>},
    {.kind = AT_EnableAlwaysTrig, .targets = ATT_TABLE, .pass = AT_PASS_MISC,
     .execute = exec_enable_trigger<TRIGGER_FIRES_ALWAYS, false, false>},
    {.kind = AT_EnableReplicaTrig, .targets = ATT_TABLE, .pass = AT_PASS_MISC,
     .execute = exec_enable_trigger<TRIGGER_FIRES_ON_REPLICA, false, false>},
    {.kind = AT_DisableTrig, .targets = ATT_TABLE, .pass = AT_PASS_MISC,
     .execute = exec_enable_trigger<TRIGGER_DISABLED, false, false>},
    {.kind = AT_EnableTrigAll, .targets = ATT_TABLE, .pass = AT_PASS_MISC,
     .execute = exec_enable_trigger<TRIGGER_FIRES_ON_ORIGIN, true, false>},
    {.kind = AT_DisableTrigAll, .targets = ATT_TABLE, .pass = AT_PASS_MISC,
     .execute = exec_enable_trigger<TRIGGER_DISABLED, true, false>},
    {.kind = AT_EnableTrigUser, .targets = ATT_TABLE, .pass = AT_PASS_MISC,
     .execute = exec_enable_trigger<TRIGGER_FIRES_ON_ORIGIN, true, true>},
    {.kind = AT_DisableTrigUser, .targets = ATT_TABLE, .pass = AT_PASS_MISC,
     .execute = exec_enable_trigger<TRIGGER_DISABLED, true, true>},
    {.kind = AT_EnableRule, .targets = ATT_TABLE, .pass = AT_PASS_MISC,
     .execute = exec_enable_rule<RULE_FIRES_ON_ORIGIN>},
    {.kind = AT_EnableAlwaysRule, .targets = ATT_TABLE, .pass = AT_PASS_MISC,
     .execute = exec_enable_rule<RULE_FIRES_ALWAYS>},
    {.kind = AT_EnableReplicaRule, .targets = ATT_TABLE, .pass = AT_PASS_MISC,
     .execute = exec_enable_rule<RULE_FIRES_ON_REPLICA>},
    {.kind = AT_DisableRule, .targets = ATT_TABLE, .pass = AT_PASS_MISC, .execute = exec_enable_rule<RULE_DISABLED>},
    /* Inheritance and typed tables. */
    {.kind = AT_AddInherit,
     .targets = ATT_TABLE,
     .pass = AT_PASS_MISC,
     .prepare = [](const ATCall &c) { ATPrepAddInherit(c.rel); },
     .execute = [](const ATCall &c) { ATExecAddInherit(c.rel, (RangeVar *) c.cmd->def, c.lockmode); }},
    {.kind = AT_DropInherit,
     .targets = ATT_TABLE,
     .pass = AT_PASS_MISC,
     .execute = [](const ATCall &c) { ATExecDropInherit(c.rel, (RangeVar *) c.cmd->def, c.lockmode); }},
    {.kind = AT_AddOf,
     .targets = ATT_TABLE,
     .pass = AT_PASS_MISC,
     .execute = [](const ATCall &c) { ATExecAddOf(c.rel, (TypeName *) c.cmd->def, c.lockmode); }},
    {.kind = AT_DropOf,
     .targets = ATT_TABLE,
     .pass = AT_PASS_MISC,
     .execute = [](const ATCall &c) { ATExecDropOf(c.rel, c.lockmode); }},
    /* Foreign tables. */
    {.kind = AT_GenericOptions,
     .targets = ATT_FOREIGN_TABLE,
     .pass = AT_PASS_MISC,
     .execute = [](const ATCall &c) { ATExecGenericOptions(c.rel, (List *) c.cmd->def); }},
};

/* The last kind of AlterTableCommandKind: a kind added after it moves this. */
constexpr int kLastSubcmdKind = AT_GenericOptions;

/* What the checks found wrong with the table; all false when it is whole. */
struct SubcmdKindFaults {
    bool out_of_order;   /* a row not at its kind's place: a kind missing or given twice */
    bool count;          /* rows for more or fewer kinds than there are */
    bool incomplete;     /* a prepared kind without its targets, its pass (or with two) or its execute routine */
    bool bad_recursion;  /* ByPrepare without a prepare routine, ByExecute without its recursing kind */
    bool bad_unprepared; /* a kind the server queues with prepare-phase fields */
};

// Runs at compile time over all rows and gathers the faults by sort, so that each static_assert
// below can report its own. It guards what subcmd_kind_of relies on, that row i describes kind i,
// and what ATPrepCmd relies on, that a prepared row has everything it reads.
constexpr SubcmdKindFaults check_subcmd_kinds()
{
    SubcmdKindFaults f{};
    // Kinds are numbered from 0, so a last kind numbered n needs n + 1 rows. This also catches a
    // row missing at the very end, where no later row would be out of place.
    f.count = std::size(kSubcmdKinds) != static_cast<size_t>(kLastSubcmdKind) + 1;
    for (size_t i = 0; i < std::size(kSubcmdKinds); i++) {
        const AlterTableSubcmdKind &k = kSubcmdKinds[i];
        // If the row for kind 2 were left out, index 2 would hold kind 3, and that row and those
        // after it would fail the test.
        if (static_cast<size_t>(k.kind) != i)
            f.out_of_order = true;
        if (!k.prepared) {
            // These fields are read only by ATPrepCmd, which refuses an unprepared kind, so a
            // value given here would have no effect and most likely shows a misplaced row. A
            // missing execute routine is allowed: ATExecCmd raises an error if such a kind ever
            // reaches it.
            if (k.targets != -1 || k.pass != -1 || k.pass_of != nullptr || k.prepare != nullptr ||
                k.recursion != ATRecursion::None)
                f.bad_unprepared = true;
            continue;
        }
        // The comparison of the two pass tests is true when neither is given (true == true) and
        // when both are (false == false), so exactly one must be set. The upper bound keeps pass a
        // valid index into a work entry's subcmds array.
        if (k.targets == -1 || (k.pass == -1) == (k.pass_of == nullptr) || k.pass >= AT_NUM_PASSES ||
            k.execute == nullptr)
            f.incomplete = true;
        if (k.recursion == ATRecursion::ByPrepare && k.prepare == nullptr)
            f.bad_recursion = true;
        /* Only ByExecute names a recursing kind, and that kind is one the server queues. */
        bool names_recursing_kind = static_cast<size_t>(k.recurse_kind) < std::size(kSubcmdKinds) &&
                                    !kSubcmdKinds[k.recurse_kind].prepared;
        // Works in both directions: a ByExecute row must name an unprepared kind, and a row with
        // any other recursion must not name one. AT_DropConstraint passes with true on both sides,
        // and AT_SetNotNull passes with false on both, because its recurse_kind is the default.
        if ((k.recursion == ATRecursion::ByExecute) != names_recursing_kind)
            f.bad_recursion = true;
    }
    return f;
}

// Being constexpr, the result is computed by the compiler, so a faulty table stops the build and
// costs nothing at run time.
constexpr SubcmdKindFaults kSubcmdKindFaults = check_subcmd_kinds();
static_assert(!kSubcmdKindFaults.out_of_order, "a subcommand kind's row is missing, given twice or out of order");
static_assert(!kSubcmdKindFaults.count, "the subcommand table and AlterTableCommandKind differ in length");
static_assert(!kSubcmdKindFaults.incomplete, "a prepared subcommand kind lacks its targets, pass or execute routine");
static_assert(!kSubcmdKindFaults.bad_recursion, "a subcommand kind's recursion lacks the routine or kind it needs");
static_assert(!kSubcmdKindFaults.bad_unprepared, "a subcommand kind the server queues has prepare-phase fields");

// Uses the kind as an index, which the checks above make valid. The conversion to unsigned turns a
// negative value into a huge one, so a single comparison rejects bad values at either end; the
// caller must test for null.
const AlterTableSubcmdKind *subcmd_kind_of(AlterTableCommandKind kind)
{
    unsigned i = static_cast<unsigned>(kind);
    return i < std::size(kSubcmdKinds) ? &kSubcmdKinds[i] : nullptr;
}

// Queues one subcommand for one relation, and through the recursion helpers for its descendants.
// The order of steps matters: the relation gets its work entry first, so parents stand before
// their children in the queue and run before them in each pass. The checks come before the
// recursion, so an unsuitable relation raises an error before any descendant is touched. Nothing
// in the catalogs is changed by this function itself.
void ATPrepCmd(List **wqueue, Relation rel, AlterTableCmd *cmd, bool recurse, bool recursing, LockMode lockmode)
{
    // For a table named in ALTER TABLE t ADD COLUMN ..., DROP COLUMN ... the second command finds
    // the entry made by the first, so the two land in different passes of one entry.
    AlterTableWorkEntry *tab = ATGetQueueEntry(wqueue, rel);
    /* Each relation gets its own copy, which later steps may change. */
    cmd = (AlterTableCmd *) copyObject(cmd);

    const AlterTableSubcmdKind *kind = subcmd_kind_of(cmd->subtype);
    if (kind == nullptr || !kind->prepared)
        elog(ERROR, "unrecognized alter table type: %d", (int) cmd->subtype);
    if (kind->targets != ATT_ROUTINE_CHECKS)
        ATSimplePermissions(rel, kind->targets);
    // The helper gets recurse and returns at once when it is false. The children's commands are
    // queued here, before this relation's own command is appended further down, but into entries
    // of their own.
    if (kind->recursion == ATRecursion::Descendants)
        ATSimpleRecursion(wqueue, rel, cmd, recurse, lockmode);
    else if (kind->recursion == ATRecursion::ByExecute && recurse)
        cmd->subtype = kind->recurse_kind;
    if (kind->prepare != nullptr)
        kind->prepare({wqueue, tab, rel, cmd, recurse, recursing, lockmode});
    // kind still points at the row found for the original subtype, even if the subtype has changed
    // since. An AT_AddConstraintRecurse command therefore goes into AT_PASS_ADD_CONSTR, although
    // its own row names no pass.
    int pass = kind->pass_of != nullptr ? kind->pass_of(cmd) : kind->pass;
    tab->subcmds[pass] = lappend(tab->subcmds[pass], cmd);
}

// Runs one queued command by looking up its present subtype, which may be a recursing kind set
// during preparation. recurse and recursing are passed as false for all kinds, so an execute
// routine must not read them: the subtype already says whether to walk the children.
void ATExecCmd(List **wqueue, AlterTableWorkEntry *tab, Relation rel, AlterTableCmd *cmd, LockMode lockmode)
{
    const AlterTableSubcmdKind *kind = subcmd_kind_of(cmd->subtype);
    if (kind == nullptr || kind->execute == nullptr)
        elog(ERROR, "unrecognized alter table type: %d", (int) cmd->subtype);
    kind->execute({wqueue, tab, rel, cmd, false, false, lockmode});
    /* Each subcommand sees what the previous ones changed. */
    CommandCounterIncrement();
}

// Goes through the whole queue once per pass, so a step is finished for all relations before the
// next kind of step starts anywhere. With DROP COLUMN a and ADD COLUMN a in one statement, the
// drop pass runs first whatever the order in the text. Passes only go forward: a command queued
// during execution must go into the current or a later pass, because a pass already finished is
// not visited again.
void ATRewriteCatalogs(List **wqueue, LockMode lockmode)
{
    for (int pass = 0; pass < AT_NUM_PASSES; pass++) {
        /* Entries appended during a pass are reached in the same walk. */
        for (ListItem *ltab = list_head(*wqueue); ltab != nullptr; ltab = lnext(ltab)) {
            auto *tab = static_cast<AlterTableWorkEntry *>(lfirst(ltab));
            // An entry without work in this pass is skipped before its relation is opened, and so
            // misses the cleanup below as well. That cleanup concerns only relations with a type
            // change.
            List *subcmds = tab->subcmds[pass];
            if (subcmds == NIL)
                continue;
            // The lock taken while preparing is held to the end of the transaction. The relation
            // is opened afresh for each pass, so the routines start from its current definition.
            Relation rel = relation_open(tab->relid, NoLock);
            ListItem *lcmd;
            foreach(lcmd, subcmds)
                ATExecCmd(wqueue, tab, rel, static_cast<AlterTableCmd *>(lfirst(lcmd)), lockmode);
            /* The indexes and constraints on changed columns are rebuilt by the later passes. */
            if (pass == AT_PASS_ALTER_TYPE)
                ATPostAlterTypeCleanup(wqueue, tab, lockmode);
            relation_close(rel, NoLock);
        }
        /* Every parent has re-added its constraints by the end of their pass. */
        if (pass == AT_PASS_OLD_CONSTR) {
            ListItem *l;
            // This runs once, after the pass has gone through the whole queue, and covers the
            // entries with no commands in this pass too.
            foreach(l, *wqueue)
                restore_local_checks(static_cast<AlterTableWorkEntry *>(lfirst(l)));
        }
    }

    ListItem *ltab;
    foreach(ltab, *wqueue)
    {
        auto *tab = static_cast<AlterTableWorkEntry *>(lfirst(ltab));
        // Added or retyped columns may now hold values too large for a page. This waits until all
        // passes are done, when the final set of columns is known, and comes before
        // ATRewriteTables writes any row.
        if (tab->relkind == 'r')
            AlterTableCreateToastTable(tab->relid, Datum(0));
    }
}

/*
 * Copies the rows into OIDNewHeap computing the new columns, or (0) only
 * scans them; either way checks the new constraints and NOT NULL columns.
 */
void ATRewriteTable(AlterTableWorkEntry *tab, Oid OIDNewHeap, LockMode lockmode)
{
    // The relation now shows the columns as the catalog phase left them, so its descriptor is the
    // new layout, while oldDesc is the layout of the rows on disk.
    Relation oldrel = heap_open(tab->relid, NoLock);
    TupleDesc oldTupDesc = tab->oldDesc;
    TupleDesc newTupDesc = RelationGetDescr(oldrel);

    Relation newrel = nullptr;
    CommandId mycid = 0;
    BulkInsertState bistate = nullptr;
    int hi_options = 0;
    if (OidIsValid(OIDNewHeap)) {
        newrel = heap_open(OIDNewHeap, lockmode);
        // All copied rows are stamped with this one command number. Passing true marks it as used,
        // so a later counter increment really moves on.
        mycid = GetCurrentCommandId(true);
        bistate = GetBulkInsertState();
        // The new file starts empty and is filled in order, so looking for free space in earlier
        // pages would be wasted work.
        hi_options = HEAP_INSERT_SKIP_FSM;
        /* Without WAL the new file is synced before the commit instead. */
        if (wal_level == WAL_LEVEL_MINIMAL)
            hi_options |= HEAP_INSERT_SKIP_WAL;
    }

    ExecutorState *estate = CreateExecutorState();
    bool needscan = false;
    ListItem *l;
    foreach(l, tab->constraints)
    {
        auto *con = static_cast<ConstraintToVerify *>(lfirst(l));
        switch (con->contype) {
        case CONSTR_KIND_CHECK:
            needscan = true;
            con->qualstate = ExecPrepareExpr((Expr *) con->qual, estate);
            break;
        // Foreign keys need the referenced table as well, so ATRewriteTables checks them after all
        // tables are finished. An entry whose only constraint is a foreign key leaves needscan
        // false and reads no rows here.
        case CONSTR_KIND_FOREIGN:
            break;
        default:
            elog(ERROR, "unrecognized constraint type: %d", (int) con->contype);
        }
    }
    foreach(l, tab->newvals)
    {
        auto *ex = static_cast<ColumnRewriteExpr *>(lfirst(l));
        ex->exprstate = ExecInitExpr(ex->expr, nullptr);
    }

    List *notnull_attrs = NIL;
    // When only scanning, the NOT NULL columns are looked at only if one was newly marked. A
    // rewrite checks them in any case, because a computed or added column may come out null.
    if (newrel != nullptr || tab->new_notnull) {
        for (int i = 0; i < newTupDesc->natts; i++) {
            // The list holds positions from 0, so the third column is kept as 2, and the check
            // below adds 1 to get its attribute number.
            if (newTupDesc->attrs[i]->attnotnull && !newTupDesc->attrs[i]->attisdropped)
                notnull_attrs = lappend_int(notnull_attrs, i);
        }
        if (notnull_attrs != NIL)
            needscan = true;
    }

    if (newrel != nullptr || needscan) {
        if (newrel != nullptr) {
            ereport(DEBUG1, (errmsg("rewriting table \"%s\"", RelationGetRelationName(oldrel))));
            // A rewritten row gets a new position, and serializable transactions' locks on the old
            // rows and pages would no longer point at them. They are widened to the whole table
            // before the copying starts.
            TransferPredicateLocksToHeapRelation(oldrel);
        } else {
            ereport(DEBUG1, (errmsg("verifying table \"%s\"", RelationGetRelationName(oldrel))));
        }

        ExprContext *econtext = GetPerTupleExprContext(estate);
        TupleTableSlot *oldslot = MakeSingleTupleTableSlot(oldTupDesc);
        TupleTableSlot *newslot = MakeSingleTupleTableSlot(newTupDesc);
        // The arrays are filled in the old layout and read in the new one, so they must fit both:
        // 3 old and 5 new columns give 5 slots.
        int maxatts = std::max(oldTupDesc->natts, newTupDesc->natts);
        Datum *values = palloc0_array<Datum>(size_t(maxatts));
        bool *isnull = palloc_array<bool>(size_t(maxatts));
        // Taking a row apart fills only the old columns. With 3 old and 5 new columns, slots 3 and
        // 4 keep this true, so an added column with no expression in newvals is null in every row.
        for (int i = 0; i < maxatts; i++)
            isnull[i] = true;
        List *dropped_attrs = NIL;
        for (int i = 0; i < newTupDesc->natts; i++) {
            if (newTupDesc->attrs[i]->attisdropped)
                dropped_attrs = lappend_int(dropped_attrs, i);
        }

        HeapScanDesc scan = heap_beginscan(oldrel, SnapshotNow, 0, nullptr);
        // Expression results and newly formed rows are allocated in the per-tuple memory, which is
        // emptied at the end of each round; memory use thus stays level however large the table
        // is. The slots, arrays and lists were made before the switch and so outlive the rounds.
        MemoryContext oldCxt = MemoryContextSwitchTo(GetPerTupleExprContext(estate)->perTupleMemory);
        while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
            if (tab->rewrite) {
                heap_deform_tuple(tuple, oldTupDesc, values, isnull);
                // Read from the stored row now, because tuple is replaced further down and the new
                // row does not inherit the OID by itself. A table that is only now gaining OIDs
                // gets InvalidOid here.
                Oid tupOid = oldTupDesc->tdhasoid ? HeapTupleGetOid(tuple) : InvalidOid;
                ListItem *lc;
                foreach(lc, dropped_attrs)
                    isnull[lfirst_int(lc)] = true;
                /* The new values are computed from the old row. */
                ExecStoreTuple(tuple, oldslot, InvalidBuffer, false);
                econtext->scanTuple = oldslot;
                foreach(lc, tab->newvals)
                {
                    auto *ex = static_cast<ColumnRewriteExpr *>(lfirst(lc));
                    // The expressions read from oldslot and not from values, so they do not see
                    // each other's results. With a = 1 and b = 2, one that sets a from b and one
                    // that sets b from a give 2 and 1 in either order.
                    values[ex->attnum - 1] = ExecEvalExpr(ex->exprstate, econtext, &isnull[ex->attnum - 1], nullptr);
                }
                tuple = heap_form_tuple(newTupDesc, values, isnull);
                if (newTupDesc->tdhasoid)
                    HeapTupleSetOid(tuple, tupOid);
            }

            // This is the newly formed row in a rewrite and the stored row itself in a plain scan.
            // The checks below see it in the new layout both ways.
            ExecStoreTuple(tuple, newslot, InvalidBuffer, false);
            econtext->scanTuple = newslot;

            ListItem *lc;
            foreach(lc, notnull_attrs)
            {
                int attn = lfirst_int(lc);
                bool attisnull;
                (void) heap_getattr(tuple, attn + 1, newTupDesc, &attisnull);
                if (attisnull)
                    ereport(ERROR, (errcode(ERRCODE_NOT_NULL_VIOLATION),
                                    errmsg("column \"%s\" contains null values",
                                           NameStr(newTupDesc->attrs[attn]->attname))));
            }
            foreach(lc, tab->constraints)
            {
                auto *con = static_cast<ConstraintToVerify *>(lfirst(lc));
                /* A null result passes, as it does on insert. */
                if (con->contype == CONSTR_KIND_CHECK && !ExecQual((List *) con->qualstate, econtext, true))
                    ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
                                    errmsg("check constraint \"%s\" is violated by some row", con->name)));
            }

            if (newrel != nullptr)
                heap_insert(newrel, tuple, mycid, hi_options, bistate);

            // Frees the row formed above, so this has to come after heap_insert has written it.
            ResetExprContext(econtext);
            CHECK_FOR_INTERRUPTS();
        }
        // Must come before FreeExecutorState, which frees the per-tuple memory that is still the
        // current context at this point.
        MemoryContextSwitchTo(oldCxt);
        heap_endscan(scan);
        ExecDropSingleTupleTableSlot(oldslot);
        ExecDropSingleTupleTableSlot(newslot);
    }

    FreeExecutorState(estate);
    heap_close(oldrel, NoLock);
    if (newrel != nullptr) {
        FreeBulkInsertState(bistate);
        /* The rows were not logged: the file must be on disk before the commit record. */
        if ((hi_options & HEAP_INSERT_SKIP_WAL) != 0)
            heap_sync(newrel);
        heap_close(newrel, NoLock);
    }
}

/* ---- SET TABLESPACE ---- */

void ATPrepSetTableSpace(AlterTableWorkEntry *tab, Relation, const char *tablespacename, LockMode)
{
    // The second argument makes an unknown name an error, so it is reported before any catalog is
    // changed.
    Oid tablespaceId = get_tablespace_oid(tablespacename, false);
    /* Also for the database's default: only who may create there may move there. */
    AclResult aclresult = qx_tablespace_aclcheck(tablespaceId, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_TABLESPACE, tablespacename);
    // The entry has room for one target. A second SET TABLESPACE for the same relation in one
    // statement is an error even if it names the same tablespace.
    if (OidIsValid(tab->newTableSpace))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("cannot have multiple SET TABLESPACE subcommands")));
    tab->newTableSpace = tablespaceId;
}

// Copies one fork block by block from src to the end of dst. The fork must already exist in dst
// and be empty, because each block is added with smgrextend under the number it had. A fork of 0
// blocks copies nothing.
void copy_relation_data(SMgrRelation src, SMgrRelation dst, ForkNumber forkNum, char relpersistence)
{
    /* One page at a time, past the shared buffers: the caller flushed them and holds the table exclusively. */
    char *buf = static_cast<char *>(palloc(BLCKSZ));
    Page page = static_cast<Page>(buf);
    // Only permanent relations are logged, and only if the log has to carry enough to rebuild
    // them. At the minimal level the pages are not logged, and the sync at the end is what makes
    // them last.
    bool use_wal = wal_level >= WAL_LEVEL_ARCHIVE && relpersistence == 'p';
    // Read once: the caller's lock keeps others from adding blocks while the loop runs.
    BlockNumber nblocks = smgrnblocks(src, forkNum);
    for (BlockNumber blkno = 0; blkno < nblocks; blkno++) {
        CHECK_FOR_INTERRUPTS();
        smgrread(src, forkNum, blkno, buf);
        // The record names the destination file, so replay fills the new file and not the old one.
        if (use_wal)
            log_newpage(&dst->smgrNode.node, forkNum, blkno, page);
        smgrextend(dst, forkNum, blkno, buf, true);
    }
    pfree(buf);
    /*
     * The pages were written past the buffers, so no checkpoint will sync
     * them: even when logged, a checkpoint that starts after the log records
     * must find the file complete on disk.
     */
    if (relpersistence == 'p')
        smgrimmedsync(dst, forkNum);
}

// Works on one relation and then calls itself for its TOAST table and that table's index. The
// table's ordinary indexes are not moved. The files are copied first and the catalog row is
// changed last, so the row never points at a file that is still incomplete.
void ATExecSetTableSpace(Oid tableOid, Oid newTableSpace, LockMode lockmode)
{
    Relation rel = relation_open(tableOid, lockmode);
    // A relation in the database's default tablespace is stored with 0. Putting in the real OID
    // makes SET TABLESPACE to that default count as no change, although the stored 0 differs from
    // the OID given.
    Oid oldTableSpace = OidIsValid(rel->rd_rel->reltablespace) ? rel->rd_rel->reltablespace : MyDatabaseTableSpace;
    if (newTableSpace == oldTableSpace) {
        // The early return also leaves the TOAST table unvisited. The lock is kept, as NoLock on
        // closing releases nothing.
        relation_close(rel, NoLock);
        return;
    }
    // With no file number in this row, writing a new one at the end could not redirect the
    // relation to other files.
    if (!OidIsValid(rel->rd_rel->relfilenode))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot move system relation \"%s\"", RelationGetRelationName(rel))));
    if (newTableSpace == GLOBALTABLESPACE_OID)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("only shared relations can be placed in qx_global tablespace")));
    // Another session keeps such a table's changed pages in its own private buffers, which cannot
    // be flushed from here, so a copy of the files could miss data.
    if (rel->rd_rel->relpersistence == 't' && isOtherTempNamespace(rel->rd_rel->relnamespace))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot move temporary tables of other sessions")));

    // Remembered now, since rel is closed before the recursive calls need them.
    Oid reltoastrelid = rel->rd_rel->reltoastrelid;
    Oid reltoastidxid = rel->rd_rel->reltoastidxid;

    Relation qx_class = heap_open(RelationRelationId, RowExclusiveLock);
    // A private copy is taken because the row is edited in place below, and an entry shared
    // through the cache must not be changed.
    HeapTuple tuple = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(tableOid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", tableOid);

    /* The copy reads the files, so every dirty page must be in them first. */
    FlushRelationBuffers(rel);

    // A file number is unique only within a tablespace, so the old one might already be taken in
    // the new place and a fresh one is chosen there.
    Oid newrelfilenode = GetNewRelFileNode(newTableSpace, nullptr, rel->rd_rel->relpersistence);
    RelFileNode newrnode = rel->rd_node;
    newrnode.relNode = newrelfilenode;
    newrnode.spcNode = newTableSpace;
    SMgrRelation dstrel = smgropen(newrnode, rel->rd_backend);
    SMgrRelation srcrel = RelationOpenSmgr(rel);

    /* The new file is removed again if the transaction aborts; the old one goes only at commit. */
    RelationCreateStorage(newrnode, rel->rd_rel->relpersistence);
    copy_relation_data(srcrel, dstrel, MAIN_FORKNUM, rel->rd_rel->relpersistence);
    // RelationCreateStorage made only the main fork, so each of the others is created before it is
    // filled. A fork the relation does not have is passed over, as a table need not have them all.
    for (int fork = MAIN_FORKNUM + 1; fork <= MAX_FORKNUM; fork++) {
        auto forkNum = static_cast<ForkNumber>(fork);
        if (smgrexists(srcrel, forkNum)) {
            smgrcreate(dstrel, forkNum, false);
            copy_relation_data(srcrel, dstrel, forkNum, rel->rd_rel->relpersistence);
        }
    }
    RelationDropStorage(rel);
    smgrclose(dstrel);

    auto *rd_rel = catalog_form<FormData_qx_class>(tuple);
    rd_rel->relfilenode = newrelfilenode;
    // Keeps to the rule that the database's default tablespace is stored as 0. The comparison near
    // the top of this function turns the 0 back into the OID on the next move.
    rd_rel->reltablespace = newTableSpace == MyDatabaseTableSpace ? InvalidOid : newTableSpace;
    simple_heap_update(qx_class, &tuple->t_self, tuple);
    CatalogUpdateIndexes(qx_class, tuple);
    heap_freetuple(tuple);
    heap_close(qx_class, RowExclusiveLock);
    relation_close(rel, NoLock);

    // Makes the updated row visible to the recursive calls and to the later steps of this command.
    CommandCounterIncrement();

    // From the table the recursion goes to its TOAST table, from there to the index, and ends at a
    // relation where both OIDs are 0.
    if (OidIsValid(reltoastrelid))
        ATExecSetTableSpace(reltoastrelid, newTableSpace, lockmode);
    if (OidIsValid(reltoastidxid))
        ATExecSetTableSpace(reltoastidxid, newTableSpace, lockmode);
}

// Handles each queued relation in one of three ways: a full rewrite into a new heap, a scan that
// only checks the rows, or no reading of rows at all. It must follow ATRewriteCatalogs, since the
// rows are checked and rebuilt against the new catalog state.
void ATRewriteTables(List **wqueue, LockMode lockmode)
{
    ListItem *ltab;
    foreach(ltab, *wqueue)
    {
        auto *tab = static_cast<AlterTableWorkEntry *>(lfirst(ltab));
        // A foreign table has no local file to rewrite, scan or move.
        if (tab->relkind == 'f')
            continue;

        /* A row type stored in some table's column cannot change under it. */
        if (tab->newvals != NIL || tab->rewrite) {
            Relation rel = heap_open(tab->relid, NoLock);
            find_composite_type_dependencies(rel->rd_rel->reltype, rel, nullptr);
            heap_close(rel, NoLock);
        }

        if (tab->rewrite) {
            Relation OldHeap = heap_open(tab->relid, NoLock);
            if (IsSystemRelation(OldHeap))
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("cannot rewrite system relation \"%s\"", RelationGetRelationName(OldHeap))));
            if (OldHeap->rd_rel->relpersistence == 't' && isOtherTempNamespace(OldHeap->rd_rel->relnamespace))
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("cannot rewrite temporary tables of other sessions")));
            // The new heap is created straight in the target tablespace, so a rewrite combined
            // with SET TABLESPACE copies the data once and not twice. A 0 from reltablespace is
            // handed on as it is and means the database's default.
            Oid NewTableSpace =
                OidIsValid(tab->newTableSpace) ? tab->newTableSpace : OldHeap->rd_rel->reltablespace;
            // The swap below works by OID and replaces the table's files, so no reference to the
            // old heap should stay open. The lock remains.
            heap_close(OldHeap, NoLock);

            Oid OIDNewHeap = make_new_heap(tab->relid, NewTableSpace);
            ATRewriteTable(tab, OIDNewHeap, lockmode);
            // Exchanges the files of the two heaps, so the table keeps its OID and takes over the
            // new data. RecentXmin can serve as the oldest transaction number in the table because
            // ATRewriteTable inserted all rows anew under the current transaction.
            finish_heap_swap(tab->relid, OIDNewHeap, false, false, true, RecentXmin);
        } else {
            // A change that needs no rewrite but adds a CHECK or NOT NULL still has to prove that
            // the existing rows satisfy it. This comes before the files are moved, so a violation
            // is found before any copying.
            if (tab->constraints != NIL || tab->new_notnull)
                ATRewriteTable(tab, InvalidOid, lockmode);
            /* A rewrite already put the new file there; otherwise the files are copied as they are. */
            if (OidIsValid(tab->newTableSpace))
                ATExecSetTableSpace(tab->relid, tab->newTableSpace, lockmode);
        }
    }

    /* Foreign keys are checked last, against the tables in their final state. */
    foreach(ltab, *wqueue)
    {
        auto *tab = static_cast<AlterTableWorkEntry *>(lfirst(ltab));
        Relation rel = nullptr;
        ListItem *lcon;
        foreach(lcon, tab->constraints)
        {
            auto *con = static_cast<ConstraintToVerify *>(lfirst(lcon));
            if (con->contype != CONSTR_KIND_FOREIGN)
                continue;
            // Opened at the first foreign key and then reused, so an entry without one is not
            // opened at all.
            if (rel == nullptr)
                rel = heap_open(tab->relid, NoLock);
            Relation refrel = heap_open(con->refrelid, RowShareLock);
            validateForeignKeyConstraint(con->name, rel, refrel, con->refindid, con->conid);
            // The lock on the referenced table is kept to the end of the transaction, so the
            // outcome of the check still holds at commit.
            heap_close(refrel, NoLock);
        }
        if (rel != nullptr)
            heap_close(rel, NoLock);
    }
}

// Takes over the caller's open relation and closes it. All subcommands are prepared before any is
// run, so a wrong kind or missing right in the third command raises an error before the first has
// changed anything.
void ATController(Relation rel, List *cmds, bool recurse, LockMode lockmode)
{
    List *wqueue = NIL;
    ListItem *lcmd;
    foreach(lcmd, cmds)
        ATPrepCmd(&wqueue, rel, static_cast<AlterTableCmd *>(lfirst(lcmd)), recurse, false, lockmode);
    // Drops the reference but not the lock. The phases that follow open the relation again by its
    // OID, and the swap of files during a rewrite should not find it open here.
    relation_close(rel, NoLock);
    ATRewriteCatalogs(&wqueue, lockmode);
    ATRewriteTables(&wqueue, lockmode);
}

} // namespace

// The list is not looked at: every set of subcommands takes the strongest lock. The phases depend
// on it when they reopen relations with NoLock and copy files past the shared buffers, so a weaker
// level for some subcommands would need those places checked first.
LockMode AlterTableGetLockLevel(List *)
{
    return AccessExclusiveLock;
}

// Turns the name in the statement into an OID and takes the lock in the same step. The callback
// receives the statement, so its checks can depend on which command is being run.
Oid AlterTableLookupRelation(AlterTableStmt *stmt, LockMode lockmode)
{
    return RangeVarGetRelidExtended(stmt->relation, lockmode, stmt->if_exists, false,
                                    RangeVarCallbackForAlterRelation, stmt);
}

// The entry for a user's statement. The caller must already hold lockmode on relid, normally
// through AlterTableLookupRelation, because the relation is opened here with NoLock.
void AlterTable(Oid relid, LockMode lockmode, AlterTableStmt *stmt)
{
    Relation rel = relation_open(relid, NoLock);
    CheckTableNotInUse(rel, "ALTER TABLE");
    ATController(rel, stmt->cmds, interpretInhOption(stmt->relation->inhOpt), lockmode);
}

// The entry for changes made by other server code. Unlike AlterTable it takes the lock itself,
// gets recurse directly instead of from a statement, and does not call CheckTableNotInUse on the
// named relation, so a caller may keep its own reference open.
void AlterTableInternal(Oid relid, List *cmds, bool recurse)
{
    LockMode lockmode = AlterTableGetLockLevel(cmds);
    Relation rel = relation_open(relid, lockmode);
    ATController(rel, cmds, recurse, lockmode);
}

// Returns the OIDs of the tables declared OF this type, or an empty list if there are none. Under
// RESTRICT the first such table raises an error, so a filled list is returned only under CASCADE.
// The tables are not locked here; the caller has to do that when it opens them.
List *find_typed_table_dependencies(Oid typeOid, const char *typeName, DropMode behavior)
{
    List *result = NIL;
    Relation classRel = heap_open(RelationRelationId, AccessShareLock);
    ScanKeyData key[1];
    ScanKeyInit(&key[0], Anum_qx_class_reloftype, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(typeOid));
    // Reads the whole relation catalog and filters by type as it goes, so the cost grows with the
    // number of relations in the database and not with the number of typed tables.
    HeapScanDesc scan = heap_beginscan(classRel, SnapshotNow, 1, key);
    while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        if (behavior == DROP_RESTRICT)
            ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                            errmsg("cannot alter type \"%s\" because it is the type of a typed table", typeName),
                            errhint("Use ALTER ... CASCADE to alter the typed tables too.")));
        result = lappend_oid(result, HeapTupleGetOid(tuple));
    }
    heap_endscan(scan);
    heap_close(classRel, AccessShareLock);
    return result;
}
