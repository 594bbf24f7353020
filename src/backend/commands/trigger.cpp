/*
 * Triggers: the qx_trigger catalog and its commands, the trigger sets of
 * relations, firing at the executor's entry points, and the deferred unique
 * recheck. The after-trigger event queue is in trigger_queue.cpp.
 */
#include "corvex.h"

#include "commands/trigger.h"
#include "commands/trigger_internal.h"
#include "utils/ri_triggers.h"
#include "lib/stringinfo.h"
#include "utils/ruleutils.h"
#include "tcop/dest.h"
#include "tcop/utility.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/objectaddress.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_oids.h"
#include "commands/dbcommands.h"
#include "commands/defrem.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "executor/tuptable.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/var.h"
#include "parser/parse_clause.h"
#include "parser/parse_collate.h"
#include "parser/parse_func.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parsetree.h"
#include "qxmaster/qxstat.h"
#include "rewrite/rewriteManip.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "utils/acl.h"
#include "utils/fmgrprotos.h"
#include "utils/inval.h"
#include "utils/int.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/scope_restore.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/varlena.h"
#include "varatt.h"

using namespace trigger_internal;

/* Trigger function calls in progress in this process. */
int MyTriggerDepth = 0;

namespace {

// Works on the open relation's own catalog row. The routine argument carries the calling
// function's name, so that the error is reported for the caller and not for this helper.
void check_trigger_relkind(const char *routine, Relation rel)
{
    char kind = rel->rd_rel->relkind;
    if (kind != 'r' && kind != 'v')
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("\"%s\" is not a table or view", RelationGetRelationName(rel))));
}

// With allowSystemTableMods set the test passes for every relation; otherwise a system relation
// ends the command here, before the caller has changed any row.
void refuse_system_catalog(const char *routine, Relation rel)
{
    if (!allowSystemTableMods && IsSystemRelation(rel))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("permission denied: \"%s\" is a system catalog", RelationGetRelationName(rel))));
}

/* Scan of a relation's triggers, optionally of one name. */
SysScanDesc begin_trigger_scan(Relation tgrel, Oid relid, NameData *name, ScanKeyData *keys)
{
    // The keys follow the column order of the index, relation first and name second, so one key
    // alone is a usable prefix. Through the index a relation's triggers come back in name order,
    // and RelationBuildTriggers keeps that order in its array, which is also the order of firing.
    ScanKeyInit(&keys[0], Anum_qx_trigger_tgrelid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(relid));
    // The key stores a pointer to the caller's NameData, not a copy, so the name must stay alive
    // and unchanged until the scan ends. A caller that passes a name must also supply room for two
    // keys.
    if (name != nullptr)
        ScanKeyInit(&keys[1], Anum_qx_trigger_tgname, BTEqualStrategyNumber, F_NAMEEQ, NameGetDatum(name));
    return systable_beginscan(tgrel, TriggerRelidNameIndexId, true, SnapshotNow, name != nullptr ? 2 : 1, keys);
}

/* The WHEN condition transformed over OLD (entry 1) and NEW (entry 2), checked. */
Node *transform_trigger_when(const char *routine, CreateTrigStmt *stmt, const char *queryString, Relation rel,
                             int16 tgtype, List **whenRtable)
{
    ParseState *pstate = make_parsestate(nullptr);
    // The source text lets errors raised during the transformation point at a position in the
    // user's command.
    pstate->sourceText = queryString;
    // The order of the two entries matters: "old" added first becomes varno 1 and "new" becomes
    // varno 2. The switch below and the ChangeVarNodes calls in TriggerEnabled both rely on these
    // numbers, so swapping the two would exchange OLD and NEW in every condition.
    RangeTblEntry *rte = addRangeTableEntryForRelation(pstate, rel, makeAlias("old", NIL), false, false);
    addRTEtoQuery(pstate, rte, false, true, true);
    rte = addRangeTableEntryForRelation(pstate, rel, makeAlias("new", NIL), false, false);
    addRTEtoQuery(pstate, rte, false, true, true);
    // The condition is copied first because the transformation may alter the tree it is given, and
    // the statement should stay as it was parsed.
    Node *whenClause = transformWhereClause(pstate, static_cast<Node *>(copyObject(stmt->when_clause)), "WHEN");
    assign_expr_collations(pstate, whenClause);

    // These flags are set while the condition is transformed, so they can only be tested
    // afterwards. The three constructs need more than the single row pair that ExecQual gets when
    // the trigger is about to fire.
    if (pstate->hasSubLinks)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot use subquery in trigger WHEN condition")));
    if (pstate->hasAggregates)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_GROUPING_ERROR), errmsg("cannot use aggregate function in trigger WHEN condition")));
    if (pstate->hasWindowFunctions)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WINDOWING_ERROR), errmsg("cannot use window function in trigger WHEN condition")));

    bool rowLevel = (tgtype & TRIGGER_TYPE_ROW) != 0;
    // Collects every column reference in the condition. The reject options make a leftover
    // aggregate or placeholder an error instead of a silently missed reference.
    List *varList = pull_var_clause(whenClause, PVC_REJECT_AGGREGATES, PVC_REJECT_PLACEHOLDERS);
    ListItem *lc;
    foreach(lc, varList)
    {
        Var *var = static_cast<Var *>(lfirst(lc));
        switch (var->varno) {
        case 1:
            // A statement-level trigger is evaluated with neither an old nor a new row. WHEN
            // (OLD.a > 1) on such a trigger gives a Var with varno 1 and stops here.
            if (!rowLevel)
                ereport_as(routine, ERROR,
                           (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("statement trigger's WHEN condition cannot reference column values"),
                            parser_errposition(pstate, var->location)));
            // One INSERT bit is enough. A trigger for INSERT OR UPDATE may not mention OLD either,
            // although its updates do have an old row, because the same condition is also
            // evaluated for inserts.
            if (tgtype & TRIGGER_TYPE_INSERT)
                ereport_as(routine, ERROR,
                           (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("INSERT trigger's WHEN condition cannot reference OLD values"),
                            parser_errposition(pstate, var->location)));
            break;
        case 2:
            if (!rowLevel)
                ereport_as(routine, ERROR,
                           (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("statement trigger's WHEN condition cannot reference column values"),
                            parser_errposition(pstate, var->location)));
            // The mirror of the INSERT case: a DELETE bit, alone or together with other events,
            // rules out NEW, since a deleted row has no new version.
            if (tgtype & TRIGGER_TYPE_DELETE)
                ereport_as(routine, ERROR,
                           (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("DELETE trigger's WHEN condition cannot reference NEW values"),
                            parser_errposition(pstate, var->location)));
            // Negative attribute numbers are system columns. Before the operation the new row has
            // not been stored, so values such as its ctid do not exist yet; an AFTER trigger may
            // use them.
            if (var->varattno < 0 && (tgtype & TRIGGER_TYPE_BEFORE))
                ereport_as(routine, ERROR,
                           (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("BEFORE trigger's WHEN condition cannot reference NEW system columns"),
                            parser_errposition(pstate, var->location)));
            break;
        default:
            elog_as(routine, ERROR, "trigger WHEN condition cannot contain references to other relations");
        }
    }
    *whenRtable = pstate->rangeTable;
    // The range table goes back along with the condition, because recordDependencyOnExpr needs it
    // later to find the relation behind each varno.
    return whenClause;
}

/*
 * Old-style RI trigger groups: three constraint triggers with equal arguments
 * (name, referencing table, referenced table, match type, column pairs) make
 * one foreign key once all three have arrived. The pending groups live for
 * the session, whatever becomes of the transactions that brought them.
 */
struct OldTriggerGroup {
    List *args;     /* String values, in TopMemoryContext */
    Oid funcoids[3]; /* update action, delete action, referencing-side check; 0 while missing */
};

// Groups enter when their first trigger arrives and leave once converted. The list itself is grown
// in TopMemoryContext, as its cells must outlive the statement that adds them.
List *old_trigger_groups = NIL;

// Compares position by position and with regard to case, so the same column pairs in another order
// make a different group. The length test comes first, since otherwise list_nth could run past the
// end of the shorter list b.
bool string_lists_equal(List *a, List *b)
{
    if (list_length(a) != list_length(b))
        return false;
    for (int i = 0; i < list_length(a); i++)
        if (strcmp(strVal(list_nth(a, i)), strVal(list_nth(b, i))) != 0)
            return false;
    return true;
}

// Each action is served by two functions, an odd OID for the update side and the even one below it
// for the delete side, and both give the same letter. The update flag only picks the wording of
// the error, so the caller must pass the function from the right slot.
char fk_action_of(Oid funcoid, bool update, const char *routine = __builtin_FUNCTION())
{
    switch (funcoid) {
    case 1646:
    case 1647:
        return 'c';
    case 1648:
    case 1649:
        return 'r';
    case 1650:
    case 1651:
        return 'n';
    case 1652:
    case 1653:
        return 'd';
    case 1654:
    case 1655:
        return 'a';
    default:
        elog_as(routine, ERROR, update ? "confused about RI update function" : "confused about RI delete function");
        // Not reached, as the ERROR above does not return; it only gives the function a value on
        // every path.
        return 'a';
    }
}

// Files the trigger in the pending group with the same arguments, and once all three functions are
// present runs an ALTER TABLE ADD FOREIGN KEY in their place. The caller has ensured an even
// argument count of at least six, which is why the names used below are set and the column lists
// have equal length.
void ConvertTriggerToFK(CreateTrigStmt *stmt, Oid funcoid)
{
    const char *constr_name = nullptr;
    char *fk_table_name = nullptr, *pk_table_name = nullptr;
    char fk_matchtype = FKCONSTR_MATCH_SIMPLE;
    List *fk_attrs = NIL, *pk_attrs = NIL;
    StringInfoData buf;
    initStringInfo(&buf);
    int i = 0;
    ListItem *l;
    foreach(l, stmt->args)
    {
        Value *arg = static_cast<Value *>(lfirst(l));
        i++;
        // The count starts at 1. For the arguments "fk1", "orders", "items", "FULL", "item_id",
        // "id", the first three are the constraint name, the referencing table and the referenced
        // table.
        if (i < 4) {
            if (i == 1)
                constr_name = strVal(arg);
            else if (i == 2)
                fk_table_name = strVal(arg);
            else
                pk_table_name = strVal(arg);
            continue;
        }
        // Any fourth argument other than FULL leaves the simple match type set at the start.
        if (i == 4) {
            if (strcmp(strVal(arg), "FULL") == 0)
                fk_matchtype = FKCONSTR_MATCH_FULL;
            continue;
        }
        // From the fifth argument on, odd positions are referencing columns and even ones
        // referenced columns. In the example "item_id" is number 5 and goes to fk_attrs, "id" is
        // number 6 and goes to pk_attrs.
        if (i % 2)
            fk_attrs = lappend(fk_attrs, arg);
        else
            pk_attrs = lappend(pk_attrs, arg);
    }

    // This text is only for the notices below. The constraint itself is built from parse nodes, so
    // quoting here affects nothing but what the user reads.
    appendStringInfo(&buf, "FOREIGN KEY %s(", quote_identifier(fk_table_name));
    i = 0;
    foreach(l, fk_attrs)
        appendStringInfo(&buf, "%s%s", i++ > 0 ? "," : "", quote_identifier(strVal(lfirst(l))));
    appendStringInfo(&buf, ") REFERENCES %s(", quote_identifier(pk_table_name));
    i = 0;
    foreach(l, pk_attrs)
        appendStringInfo(&buf, "%s%s", i++ > 0 ? "," : "", quote_identifier(strVal(lfirst(l))));
    appendStringInfoChar(&buf, ')');

    int funcnum;
    const char *detail;
    // Sorts the function into its slot of funcoids: 0 for the update side, 1 for the delete side,
    // 2 for the check on the referencing table. OID 1647, for example, gives slot 0 and 1646 gives
    // slot 1.
    switch (funcoid) {
    case 1647:
    case 1649:
    case 1651:
    case 1653:
    case 1655:
        funcnum = 0;
        detail = "Found referenced table's UPDATE trigger.";
        break;
    case 1646:
    case 1648:
    case 1650:
    case 1652:
    case 1654:
        funcnum = 1;
        detail = "Found referenced table's DELETE trigger.";
        break;
    default:
        funcnum = 2;
        detail = "Found referencing table's trigger.";
        break;
    }

    OldTriggerGroup *group = nullptr;
    foreach(l, old_trigger_groups)
    {
        auto *candidate = static_cast<OldTriggerGroup *>(lfirst(l));
        // A group qualifies only if this slot is still empty. When a second update trigger with
        // equal arguments arrives before the first group is complete, it starts a group of its own
        // instead of overwriting the first.
        if (candidate->funcoids[funcnum] == InvalidOid && string_lists_equal(candidate->args, stmt->args)) {
            group = candidate;
            break;
        }
    }
    if (group == nullptr) {
        // The group and its copy of the arguments are allocated in TopMemoryContext, because the
        // statement's own memory is gone by the time the next trigger of the group arrives.
        // palloc0 leaves all three slots at InvalidOid, meaning missing.
        MemoryContext oldcxt = MemoryContextSwitchTo(TopMemoryContext);
        group = palloc0_object<OldTriggerGroup>();
        group->args = static_cast<List *>(copyObject(stmt->args));
        old_trigger_groups = lappend(old_trigger_groups, group);
        MemoryContextSwitchTo(oldcxt);
    }
    group->funcoids[funcnum] = funcoid;
    // Any order of arrival works, as only the three slots are tested. The first and second trigger
    // end in the notice and create nothing; the third goes on to the conversion.
    if (group->funcoids[0] == InvalidOid || group->funcoids[1] == InvalidOid || group->funcoids[2] == InvalidOid) {
        ereport(NOTICE, (errmsg("ignoring incomplete trigger group for constraint \"%s\" %s", constr_name, buf.data),
                         errdetail_internal("%s", detail)));
        return;
    }
    ereport(NOTICE, (errmsg("converting trigger group into constraint \"%s\" %s", constr_name, buf.data),
                     errdetail_internal("%s", detail)));

    AlterTableStmt *alterstmt = makeNode(AlterTableStmt);
    AlterTableCmd *atcmd = makeNode(AlterTableCmd);
    Constraint *fkcon = makeNode(Constraint);
    // The last trigger to arrive decides how the tables are found. A check trigger sits on the
    // referencing table, so its own relation is the one to alter; the other two kinds sit on the
    // referenced table, so the roles are swapped. Where the statement names no other table, the
    // unqualified name from the arguments is used.
    if (funcnum == 2) {
        alterstmt->relation = stmt->relation;
        fkcon->pktable = stmt->constrrel != nullptr ? stmt->constrrel : makeRangeVar(nullptr, pk_table_name, -1);
    } else {
        fkcon->pktable = stmt->relation;
        alterstmt->relation =
            stmt->constrrel != nullptr ? stmt->constrrel : makeRangeVar(nullptr, fk_table_name, -1);
    }
    alterstmt->cmds = list_make1(atcmd);
    alterstmt->relkind = OBJECT_TABLE;
    atcmd->subtype = AT_AddConstraint;
    atcmd->def = reinterpret_cast<Node *>(fkcon);
    fkcon->contype = CK_FOREIGN_KEY;
    fkcon->location = -1;
    // The placeholder name "<unnamed>" becomes a null name, so that it is not taken over as the
    // constraint's real name.
    fkcon->conname = strcmp(constr_name, "<unnamed>") == 0 ? nullptr : pstrdup(constr_name);
    fkcon->fk_attrs = fk_attrs;
    fkcon->pk_attrs = pk_attrs;
    fkcon->fk_matchtype = fk_matchtype;
    // Slots 0 and 1 may have been filled by earlier commands of the session, so the actions come
    // from the group and not from the current funcoid.
    fkcon->fk_upd_action = fk_action_of(group->funcoids[0], true);
    fkcon->fk_del_action = fk_action_of(group->funcoids[1], false);
    // Deferrability is taken from the trigger that completed the group; the group does not keep
    // the settings of the other two.
    fkcon->deferrable = stmt->deferrable;
    fkcon->initdeferred = stmt->initdeferred;
    // Existing rows are to be checked as for a foreign key that the user adds directly.
    fkcon->skip_validation = false;
    fkcon->initially_valid = true;

    ProcessUtility(reinterpret_cast<Node *>(alterstmt), "(generated ALTER TABLE ADD FOREIGN KEY command)", nullptr,
                   false, None_Receiver, nullptr);

    // Unlinked before it is freed, so the list never points at released memory. The column lists
    // in the constraint hold the values of stmt->args and not of the group's copy, so the deep
    // free does not touch them.
    old_trigger_groups = list_delete_ptr(old_trigger_groups, group);
    list_free_deep(group->args);
    pfree(group);
}

/* A table takes no INSTEAD OF trigger, a view no row-level BEFORE or AFTER one and no TRUNCATE one. */
void check_trigger_target(const char *routine, CreateTrigStmt *stmt, Relation rel)
{
    const char *relname = RelationGetRelationName(rel);
    // The timing decides for a table. For a view, statement-level BEFORE and AFTER triggers on
    // INSERT, UPDATE and DELETE pass, as do INSTEAD OF ones, whose row level is checked later in
    // check_trigger_type.
    if (rel->rd_rel->relkind == 'r') {
        if (stmt->timing == TRIGGER_TYPE_INSTEAD)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a table", relname),
                        errdetail("Tables cannot have INSTEAD OF triggers.")));
    } else if (rel->rd_rel->relkind == 'v') {
        if (stmt->timing != TRIGGER_TYPE_INSTEAD && stmt->row)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a view", relname),
                        errdetail("Views cannot have row-level BEFORE or AFTER triggers.")));
        if (stmt->events & TRIGGER_TYPE_TRUNCATE)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is a view", relname),
                        errdetail("Views cannot have TRUNCATE triggers.")));
    } else {
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a table or view", relname)));
    }
}

/* The TRIGGER privilege on the table and on the constraint's other table, if any. */
void check_trigger_rights(Relation rel, Oid constrrelid)
{
    // aclcheck_error raises an error, so reaching the second test means that the first right is
    // held. Both tables are checked because a constraint trigger also names the other table in its
    // catalog row.
    AclResult aclresult = qx_class_aclcheck(RelationGetRelid(rel), GetUserId(), ACL_TRIGGER);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(rel));
    if (OidIsValid(constrrelid)) {
        aclresult = qx_class_aclcheck(constrrelid, GetUserId(), ACL_TRIGGER);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_CLASS, get_rel_name(constrrelid));
    }
}

/* Refuses TRUNCATE FOR EACH ROW, and INSTEAD OF triggers but plain row ones (no WHEN, no column list). */
void check_trigger_type(const char *routine, CreateTrigStmt *stmt, int16 tgtype)
{
    // tgtype already merges level, timing and events, so a trigger for several events is refused
    // as soon as TRUNCATE is one of them.
    if ((tgtype & TRIGGER_TYPE_ROW) && (tgtype & TRIGGER_TYPE_TRUNCATE))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("TRUNCATE FOR EACH ROW triggers are not supported")));
    // The last two rules are relied on at firing time: the INSTEAD OF update path passes no set of
    // modified columns, which would keep a trigger with a column list from ever firing.
    if (stmt->timing == TRIGGER_TYPE_INSTEAD) {
        if (!(tgtype & TRIGGER_TYPE_ROW))
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("INSTEAD OF triggers must be FOR EACH ROW")));
        if (stmt->when_clause != nullptr)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("INSTEAD OF triggers cannot have WHEN conditions")));
        if (stmt->columns != NIL)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("INSTEAD OF triggers cannot have column lists")));
    }
}

/* The trigger function, which must return trigger (an old opaque one is changed to). */
Oid lookup_trigger_function(const char *routine, CreateTrigStmt *stmt, bool isInternal)
{
    // Looked up with zero parameters: a trigger function declares none and gets its arguments
    // through the trigger's call data. The final false makes an unknown function an error, so
    // funcoid is valid from here on.
    Oid funcoid = LookupFuncName(stmt->funcname, 0, nullptr, false);
    // Internal triggers are created by the system for its own constraints, so the current user
    // needs no EXECUTE right on their functions.
    if (!isInternal) {
        AclResult aclresult = qx_proc_aclcheck(funcoid, GetUserId(), ACL_EXECUTE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_PROC, NameListToString(stmt->funcname));
    }
    Oid funcrettype = get_func_rettype(funcoid);
    if (funcrettype != TRIGGEROID) {
        // Functions declared with the older "opaque" result are accepted. The change is written to
        // the function's own definition, so the warning does not come up again for the next
        // trigger that uses it.
        if (funcrettype == OPAQUEOID) {
            ereport_as(routine, WARNING,
                       (errmsg("changing return type of function %s from \"opaque\" to \"trigger\"",
                               NameListToString(stmt->funcname))));
            SetFunctionReturnType(funcoid, TRIGGEROID);
        } else
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("function %s must return type \"trigger\"", NameListToString(stmt->funcname))));
    }
    return funcoid;
}

/* An internal trigger's name is made unique with its OID; a user's must be free on the table. */
char *choose_trigger_name(const char *routine, CreateTrigStmt *stmt, Relation tgrel, Relation rel, Oid trigoid,
                          bool isInternal)
{
    // A name "check" with OID 16500 becomes "check_16500". The 32 spare bytes hold the underscore
    // and up to ten digits, and the result is then cut to NAMEDATALEN - 1 bytes, the most a name
    // column can hold. No search for duplicates is made on this path.
    if (isInternal) {
        char buf[NAMEDATALEN + 32];
        snprintf(buf, sizeof(buf), "%s_%u", stmt->trigname, trigoid);
        buf[NAMEDATALEN - 1] = '\0';
        return pstrdup(buf);
    }
    // Looks through all the triggers of the table. CreateTrigger holds AccessExclusiveLock on the
    // table, so no other session can add the same name between this search and the insert.
    char *trigname = stmt->trigname;
    ScanKeyData keys[1];
    SysScanDesc scan = begin_trigger_scan(tgrel, RelationGetRelid(rel), nullptr, keys);
    HeapTuple tuple;
    while ((tuple = systable_getnext(scan)) != nullptr) {
        if (namestrcmp(&catalog_form<FormData_qx_trigger>(tuple)->tgname, trigname) == 0)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("trigger \"%s\" for relation \"%s\" already exists",
                                                                  trigname, RelationGetRelationName(rel))));
    }
    systable_endscan(scan);
    return trigname;
}

/* tgargs: each argument's bytes followed by a zero byte; their count in *nargs. */
bytea *trigger_args(CreateTrigStmt *stmt, int16 *nargs)
{
    StringInfoData args;
    initStringInfo(&args);
    ListItem *le;
    *nargs = 0;
    foreach(le, stmt->args)
    {
        const char *arg = strVal(lfirst(le));
        // The length plus one copies the terminating zero as well, and that byte is the only
        // separator between arguments. For "a" and "bc" the buffer ends up with five bytes: a,
        // zero, b, c, zero, and the count is 2.
        appendBinaryStringInfo(&args, arg, int(strlen(arg)) + 1);
        (*nargs)++;
    }
    // The buffer is wrapped as a bytea whose size includes its header. Without arguments the
    // result is a bytea of header size only, not a null pointer, so the column can always be
    // stored as not null.
    auto *tgargs = static_cast<bytea *>(palloc(VARHDRSZ + args.len));
    SET_VARSIZE(tgargs, VARHDRSZ + args.len);
    memcpy(VARDATA(tgargs), args.data, args.len);
    return tgargs;
}

/* The column numbers of UPDATE OF's list: user columns of the table, each once. */
int16 *trigger_columns(const char *routine, CreateTrigStmt *stmt, Relation rel)
{
    int ncolumns = list_length(stmt->columns);
    // Room for at least one element is requested even without a column list, so the pointer is
    // valid in either case.
    int16 *columns = static_cast<int16 *>(palloc(sizeof(int16) * (ncolumns > 0 ? ncolumns : 1)));
    int i = 0;
    ListItem *le;
    foreach(le, stmt->columns)
    {
        const char *name = strVal(lfirst(le));
        int16 attnum = get_attnum(RelationGetRelid(rel), name);
        // get_attnum gives 0 for an unknown column and a negative number for a system column; both
        // are reported as not existing.
        if (attnum <= 0)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("column \"%s\" of relation \"%s\" does not exist",
                                                                  name, RelationGetRelationName(rel))));
        // Compares with the columns taken so far. For UPDATE OF a, b, a the third name finds its
        // number at index 0 and is refused.
        for (int j = 0; j < i; j++)
            if (columns[j] == attnum)
                ereport_as(routine, ERROR,
                           (errcode(ERRCODE_DUPLICATE_COLUMN), errmsg("column \"%s\" specified more than once", name)));
        columns[i++] = attnum;
    }
    return columns;
}

/*
 * What a trigger depends on: its function, and its constraint (internal
 * triggers) or its table, the constraint's other table and the constraint
 * itself the other way round; the columns it lists and its WHEN condition's
 * objects.
 */
void record_trigger_dependencies(Oid trigoid, Relation rel, Oid funcoid, bool isInternal, Oid constraintOid,
                                 Oid constrrelid, const int16 *columns, int ncolumns, Node *whenClause,
                                 List *whenRtable)
{
    ObjectAddress myself{TriggerRelationId, trigoid, 0};
    ObjectAddress referenced{ProcedureRelationId, funcoid, 0};
    // A normal dependency: the function cannot be dropped while the trigger uses it, unless the
    // drop cascades.
    recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    // An internal trigger is part of its constraint's implementation. It goes when the constraint
    // is dropped, and it needs no link to the table, since the constraint has one.
    if (isInternal && OidIsValid(constraintOid)) {
        referenced = {ConstraintRelationId, constraintOid, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_INTERNAL);
    } else {
        // The automatic kind lets the trigger vanish silently with either table.
        referenced = {RelationRelationId, RelationGetRelid(rel), 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_AUTO);
        if (OidIsValid(constrrelid)) {
            referenced = {RelationRelationId, constrrelid, 0};
            recordDependencyOn(&myself, &referenced, DEPENDENCY_AUTO);
        }
        // Here the user made the trigger and the constraint entry only supports it, so the
        // constraint depends on the trigger. Dropping the trigger then takes the constraint with
        // it.
        if (OidIsValid(constraintOid)) {
            ObjectAddress constraint{ConstraintRelationId, constraintOid, 0};
            recordDependencyOn(&constraint, &myself, DEPENDENCY_INTERNAL);
        }
    }
    // Listed columns get a normal dependency, so dropping one of them is refused or cascades to
    // the trigger, and no trigger is left with a number of a dropped column in its list.
    for (int k = 0; k < ncolumns; k++) {
        referenced = {RelationRelationId, RelationGetRelid(rel), columns[k]};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
    }
    if (whenClause != nullptr)
        recordDependencyOnExpr(&myself, whenClause, whenRtable, DEPENDENCY_NORMAL);
}

} // namespace

// Checks come first, then the constraint entry, the trigger row, the table's relhastriggers flag
// and the dependencies. The result is the new trigger's OID, or InvalidOid when the statement was
// taken as part of an old-style foreign key. An internal caller can pass the constraint and index
// that the trigger serves.
Oid CreateTrigger(CreateTrigStmt *stmt, const char *queryString, Oid constraintOid, Oid indexOid, bool isInternal)
{
    // The strongest lock is taken at once and kept until the transaction ends, as the closes below
    // use NoLock. No session can therefore run a statement on the table with a trigger set from
    // before the change.
    Relation rel = heap_openrv(stmt->relation, AccessExclusiveLock);
    check_trigger_target(QX_FUNCNAME_MACRO, stmt, rel);
    refuse_system_catalog(QX_FUNCNAME_MACRO, rel);

    Oid constrrelid = InvalidOid;
    // The other table is locked as well, so that it cannot be dropped before the dependency on it
    // is recorded.
    if (stmt->isconstraint && stmt->constrrel != nullptr)
        constrrelid = RangeVarGetRelid(stmt->constrrel, AccessShareLock, false);

    if (!isInternal)
        check_trigger_rights(rel, constrrelid);

    // One bit set holds level, timing and events. AFTER and statement level have no bit of their
    // own and are recognised by the absence of the others, which trigger_matches and
    // SetTriggerFlags rely on.
    int16 tgtype = int16((stmt->row ? TRIGGER_TYPE_ROW : 0) | stmt->timing | stmt->events);
    check_trigger_type(QX_FUNCNAME_MACRO, stmt, tgtype);

    Node *whenClause = nullptr;
    List *whenRtable = NIL;
    if (stmt->when_clause != nullptr)
        whenClause = transform_trigger_when(QX_FUNCNAME_MACRO, stmt, queryString, rel, tgtype, &whenRtable);

    Oid funcoid = lookup_trigger_function(QX_FUNCNAME_MACRO, stmt, isInternal);

    /* An old-style RI trigger becomes part of a foreign key instead of a trigger row. */
    if (stmt->isconstraint && !isInternal && list_length(stmt->args) >= 6 && list_length(stmt->args) % 2 == 0 &&
        RI_FKey_trigger_type(funcoid) != RI_TRIGGER_NONE) {
        // The relation is closed but its lock stays. The return comes before the constraint and
        // trigger rows are made, so nothing has to be undone when the trigger is only kept in a
        // pending group.
        heap_close(rel, NoLock);
        ConvertTriggerToFK(stmt, funcoid);
        return InvalidOid;
    }

    // The trigger row stores the constraint's OID, so the constraint entry has to be made first. A
    // caller that already has a constraint passes its OID and no second entry is made.
    if (stmt->isconstraint && !OidIsValid(constraintOid))
        constraintOid = CreateConstraintEntry(stmt->trigname, rel->rd_rel->relnamespace, 't', stmt->deferrable,
                                              stmt->initdeferred, true, RelationGetRelid(rel), nullptr, 0,
                                              InvalidOid, InvalidOid, InvalidOid, nullptr, nullptr, nullptr,
                                              nullptr, 0, ' ', ' ', ' ', nullptr, nullptr, nullptr, nullptr, true,
                                              0, true);

    Relation tgrel = heap_open(TriggerRelationId, RowExclusiveLock);
    // The OID is drawn before the row is formed because an internal trigger's name contains it.
    // HeapTupleSetOid later gives the row this same OID, so the name and the row agree.
    Oid trigoid = GetNewOid(tgrel);
    char *trigname = choose_trigger_name(QX_FUNCNAME_MACRO, stmt, tgrel, rel, trigoid, isInternal);

    int16 nargs;
    bytea *tgargs = trigger_args(stmt, &nargs);
    int ncolumns = list_length(stmt->columns);
    int16 *columns = trigger_columns(QX_FUNCNAME_MACRO, stmt, rel);

    Datum values[Natts_qx_trigger];
    bool nulls[Natts_qx_trigger] = {};
    NameData tgname;
    // A name column has a fixed width, so the name is copied into a NameData first; a longer one
    // is truncated. tgname must stay in scope until heap_form_tuple has copied it.
    namestrcpy(&tgname, trigname);
    values[Anum_qx_trigger_tgrelid - 1] = ObjectIdGetDatum(RelationGetRelid(rel));
    values[Anum_qx_trigger_tgname - 1] = NameGetDatum(&tgname);
    values[Anum_qx_trigger_tgfoid - 1] = ObjectIdGetDatum(funcoid);
    values[Anum_qx_trigger_tgtype - 1] = Int16GetDatum(tgtype);
    // A new trigger starts as firing in normal sessions and not under the replica role;
    // EnableDisableTrigger changes this afterwards.
    values[Anum_qx_trigger_tgenabled - 1] = CharGetDatum(TRIGGER_FIRES_ON_ORIGIN);
    values[Anum_qx_trigger_tgisinternal - 1] = BoolGetDatum(isInternal);
    values[Anum_qx_trigger_tgconstrrelid - 1] = ObjectIdGetDatum(constrrelid);
    values[Anum_qx_trigger_tgindexid - 1] = ObjectIdGetDatum(indexOid);
    values[Anum_qx_trigger_tgconstraint - 1] = ObjectIdGetDatum(constraintOid);
    values[Anum_qx_trigger_tgdeferrable - 1] = BoolGetDatum(stmt->deferrable);
    values[Anum_qx_trigger_tginitdeferred - 1] = BoolGetDatum(stmt->initdeferred);
    values[Anum_qx_trigger_tgnargs - 1] = Int16GetDatum(nargs);
    values[Anum_qx_trigger_tgcolumns - 1] = PointerGetDatum(buildint2vector(columns, ncolumns));
    values[Anum_qx_trigger_tgargs - 1] = PointerGetDatum(tgargs);
    // The condition is stored as the text of its node tree, and TriggerEnabled reads it back with
    // stringToNode. A missing condition is an SQL null, which later becomes a null tgqual.
    if (whenClause != nullptr)
        values[Anum_qx_trigger_tgwhen - 1] = PointerGetDatum(cstring_to_text(nodeToString(whenClause)));
    else
        nulls[Anum_qx_trigger_tgwhen - 1] = true;

    HeapTuple tuple = heap_form_tuple(RelationGetDescr(tgrel), values, nulls);
    HeapTupleSetOid(tuple, trigoid);
    // The heap insert does not maintain the indexes, so CatalogUpdateIndexes must follow it.
    // Otherwise the index scans used throughout this code would not find the new trigger.
    simple_heap_insert(tgrel, tuple);
    CatalogUpdateIndexes(tgrel, tuple);
    heap_freetuple(tuple);
    heap_close(tgrel, RowExclusiveLock);

    /* The catalog update sends every backend the relation's invalidation. */
    Relation classRel = heap_open(RelationRelationId, RowExclusiveLock);
    // A copy is fetched because the row is modified in place, and a cached tuple is shared and
    // must not be changed.
    HeapTuple classTup = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(RelationGetRelid(rel)));
    if (classTup == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", RelationGetRelid(rel));
    // Set and written even if the flag is true already: the update itself is what makes other
    // sessions reload the table and see the added trigger.
    catalog_form<FormData_qx_class>(classTup)->relhastriggers = true;
    simple_heap_update(classRel, &classTup->t_self, classTup);
    CatalogUpdateIndexes(classRel, classTup);
    heap_freetuple(classTup);
    heap_close(classRel, RowExclusiveLock);

    record_trigger_dependencies(trigoid, rel, funcoid, isInternal, constraintOid, constrrelid, columns, ncolumns,
                                whenClause, whenRtable);

    // Called once the trigger row and its dependencies are in place, so that a hook sees a
    // finished object.
    InvokeObjectAccessHook(OAT_POST_CREATE, TriggerRelationId, trigoid, 0, nullptr);
    heap_close(rel, NoLock);
    return trigoid;
}

// Removes just the catalog row and tells the caches. The caller knows only the trigger's OID, so
// the table has to be found from the row itself.
void RemoveTriggerById(Oid trigOid)
{
    Relation tgrel = heap_open(TriggerRelationId, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(trigOid));
    SysScanDesc scan = systable_beginscan(tgrel, TriggerOidIndexId, true, SnapshotNow, 1, &key);
    HeapTuple tup = systable_getnext(scan);
    if (tup == nullptr)
        elog(ERROR, "could not find tuple for trigger %u", trigOid);
    Oid relid = catalog_form<FormData_qx_trigger>(tup)->tgrelid;
    // The lock is held until the transaction ends, so no statement runs on the table with a
    // trigger set that still contains this trigger.
    Relation rel = heap_open(relid, AccessExclusiveLock);
    check_trigger_relkind(QX_FUNCNAME_MACRO, rel);
    refuse_system_catalog(QX_FUNCNAME_MACRO, rel);
    // tup belongs to the scan, so the delete has to come before the scan is ended.
    simple_heap_delete(tgrel, &tup->t_self);
    systable_endscan(scan);
    heap_close(tgrel, RowExclusiveLock);
    /* relhastriggers stays; a relation without rows has no trigger set. */
    CacheInvalidateRelcache(rel);
    heap_close(rel, NoLock);
}

// Gives the trigger's OID, or InvalidOid when there is none and missing_ok is set. The name goes
// through namestrcpy, so an overlong name is truncated just as it was when the trigger was stored
// and still matches.
Oid get_trigger_oid(Oid relid, const char *trigname, bool missing_ok)
{
    NameData name;
    namestrcpy(&name, trigname);
    Relation rel = heap_open(TriggerRelationId, AccessShareLock);
    ScanKeyData keys[2];
    SysScanDesc scan = begin_trigger_scan(rel, relid, &name, keys);
    HeapTuple tup = systable_getnext(scan);
    // The OID is read before the scan ends, since the tuple is not valid afterwards.
    Oid oid = tup != nullptr ? HeapTupleGetOid(tup) : InvalidOid;
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    if (!OidIsValid(oid) && !missing_ok)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("trigger \"%s\" for table \"%s\" does not exist", trigname, get_rel_name(relid))));
    return oid;
}

namespace {

// Runs during the name lookup, before the lock is waited for, so a user without rights cannot
// queue for an exclusive lock on someone else's table. The relation is not locked yet and may
// disappear meanwhile, so a missing row is no error here; the lookup deals with it.
void RangeVarCallbackForRenameTrigger(const RangeVar *rv, Oid relid, Oid, void *)
{
    HeapTuple tuple = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        return;
    auto *form = catalog_form<FormData_qx_class>(tuple);
    if (form->relkind != 'r' && form->relkind != 'v')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a table or view", rv->relname)));
    if (!qx_class_ownercheck(relid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, rv->relname);
    if (!allowSystemTableMods && IsSystemClass(relid, form))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog", rv->relname)));
    ReleaseSysCache(tuple);
}

} // namespace

void renametrig(RenameStmt *stmt)
{
    // Resolves, checks and locks in one step, which is why the relation can be opened with NoLock
    // on the next line.
    Oid relid = RangeVarGetRelidExtended(stmt->relation, AccessExclusiveLock, false, false,
                                         RangeVarCallbackForRenameTrigger, nullptr);
    Relation targetrel = relation_open(relid, NoLock);
    Relation tgrel = heap_open(TriggerRelationId, RowExclusiveLock);

    NameData name;
    namestrcpy(&name, stmt->new_name);
    ScanKeyData keys[2];
    SysScanDesc scan = begin_trigger_scan(tgrel, relid, &name, keys);
    // The new name is tested first, under a lock that keeps other sessions from creating it
    // meanwhile. Renaming a trigger to the name it already has ends here too, since its own row is
    // found.
    if (systable_getnext(scan) != nullptr)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("trigger \"%s\" for relation \"%s\" already exists", stmt->new_name,
                               RelationGetRelationName(targetrel))));
    systable_endscan(scan);

    namestrcpy(&name, stmt->oldname);
    // The same key array and NameData are used again; this works only because the first scan has
    // ended, as its key pointed at this name.
    scan = begin_trigger_scan(tgrel, relid, &name, keys);
    HeapTuple tuple = systable_getnext(scan);
    if (tuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("trigger \"%s\" for table \"%s\" does not exist", stmt->oldname,
                               RelationGetRelationName(targetrel))));
    // The scan's tuple lies in a shared buffer and must not be changed, so the new name is written
    // into a copy. The copy keeps t_self, which tells the update which row to replace.
    HeapTuple copy = heap_copytuple(tuple);
    namestrcpy(&catalog_form<FormData_qx_trigger>(copy)->tgname, stmt->new_name);
    simple_heap_update(tgrel, &copy->t_self, copy);
    CatalogUpdateIndexes(tgrel, copy);
    systable_endscan(scan);
    heap_close(tgrel, RowExclusiveLock);
    // A rename changes only the trigger's row and not the table's, so nothing else would make
    // sessions rebuild their trigger sets. The rebuild also puts the triggers into the order of
    // the new names.
    CacheInvalidateRelcache(targetrel);
    relation_close(targetrel, NoLock);
}

// A null tgname stands for all the triggers of the relation. The caller passes the relation open
// and is responsible for its lock and for the ownership check, as neither is done here.
void EnableDisableTrigger(Relation rel, const char *tgname, char fires_when, bool skip_system)
{
    Relation tgrel = heap_open(TriggerRelationId, RowExclusiveLock);
    NameData name;
    if (tgname != nullptr)
        namestrcpy(&name, tgname);
    ScanKeyData keys[2];
    SysScanDesc scan = begin_trigger_scan(tgrel, RelationGetRelid(rel), tgname != nullptr ? &name : nullptr, keys);
    bool found = false, changed = false;
    HeapTuple tuple;
    while ((tuple = systable_getnext(scan)) != nullptr) {
        FormData_qx_trigger *form = catalog_form<FormData_qx_trigger>(tuple);
        // With skip_system set, internal triggers are passed over and do not count as found, so
        // naming one then ends in the "does not exist" error. Otherwise a superuser is required,
        // because turning them off stops the constraint they enforce.
        if (form->tgisinternal) {
            if (skip_system)
                continue;
            if (!superuser())
                ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                                errmsg("permission denied: \"%s\" is a system trigger", NameStr(form->tgname))));
        }
        // A trigger already in the wanted state counts as found but is not rewritten. Repeating
        // the command is no error and causes no invalidation.
        found = true;
        if (form->tgenabled != fires_when) {
            HeapTuple copy = heap_copytuple(tuple);
            catalog_form<FormData_qx_trigger>(copy)->tgenabled = fires_when;
            simple_heap_update(tgrel, &copy->t_self, copy);
            CatalogUpdateIndexes(tgrel, copy);
            heap_freetuple(copy);
            changed = true;
        }
    }
    systable_endscan(scan);
    heap_close(tgrel, RowExclusiveLock);
    if (tgname != nullptr && !found)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("trigger \"%s\" for table \"%s\" does not exist", tgname,
                               RelationGetRelationName(rel))));
    // As in renametrig, the trigger rows alone do not invalidate the relation. One message after
    // the loop covers all the rows changed.
    if (changed)
        CacheInvalidateRelcache(rel);
}

/* ---- trigger sets of relations ---- */

namespace {

// Adds one trigger's kinds to the summary flags of the set. The flags only grow, so calling this
// for each trigger gives a summary that lets the executor's entry points skip relations without a
// trigger of the kind in question.
void SetTriggerFlags(TriggerDesc *trigdesc, const TriggerEntry *trigger)
{
    int16 t = trigger->tgtype;
    constexpr int R = TRIGGER_TYPE_ROW, B = TRIGGER_TYPE_BEFORE, I = TRIGGER_TYPE_INSTEAD;
    auto flags = [&](int event, bool &brow, bool &arow, bool &irow, bool &bstmt, bool &astmt) {
        // The mask drops the bits of the other events, so each event is judged by itself. For a
        // BEFORE INSERT OR UPDATE row trigger the insert call gives R, B and INSERT and sets the
        // before-row flag; the delete call leaves only R and B, which equals none of the five
        // patterns.
        int m = t & (R | B | I | event);
        brow |= m == (R | B | event);
        arow |= m == (R | event);
        irow |= m == (R | I | event);
        bstmt |= m == (B | event);
        // With no row, BEFORE or INSTEAD bit left, the trigger is an AFTER statement one.
        astmt |= m == event;
    };
    flags(TRIGGER_TYPE_INSERT, trigdesc->trig_insert_before_row, trigdesc->trig_insert_after_row,
          trigdesc->trig_insert_instead_row, trigdesc->trig_insert_before_statement,
          trigdesc->trig_insert_after_statement);
    flags(TRIGGER_TYPE_UPDATE, trigdesc->trig_update_before_row, trigdesc->trig_update_after_row,
          trigdesc->trig_update_instead_row, trigdesc->trig_update_before_statement,
          trigdesc->trig_update_after_statement);
    flags(TRIGGER_TYPE_DELETE, trigdesc->trig_delete_before_row, trigdesc->trig_delete_after_row,
          trigdesc->trig_delete_instead_row, trigdesc->trig_delete_before_statement,
          trigdesc->trig_delete_after_statement);
    // Handled apart from the others because a TRUNCATE trigger is never a row trigger; only the
    // two statement flags exist.
    int m = t & (R | B | TRIGGER_TYPE_TRUNCATE);
    trigdesc->trig_truncate_before_statement |= m == (B | TRIGGER_TYPE_TRUNCATE);
    trigdesc->trig_truncate_after_statement |= m == TRIGGER_TYPE_TRUNCATE;
}

} // namespace

// Reads the relation's trigger rows into an array in the current memory, then places a full copy
// into the relation's cache entry. An error halfway leaves the entry without a partly built set.
void RelationBuildTriggers(Relation relation)
{
    int maxtrigs = 16, numtrigs = 0;
    auto *triggers = static_cast<TriggerEntry *>(palloc(maxtrigs * sizeof(TriggerEntry)));
    Relation tgrel = heap_open(TriggerRelationId, AccessShareLock);
    ScanKeyData keys[1];
    SysScanDesc scan = begin_trigger_scan(tgrel, RelationGetRelid(relation), nullptr, keys);
    HeapTuple tuple;
    while ((tuple = systable_getnext(scan)) != nullptr) {
        FormData_qx_trigger *form = catalog_form<FormData_qx_trigger>(tuple);
        // The array doubles when full, so 17 triggers lead to one step from 16 to 32. The build
        // pointer is taken only after this, since repalloc may move the array.
        if (numtrigs >= maxtrigs) {
            maxtrigs *= 2;
            triggers = static_cast<TriggerEntry *>(repalloc(triggers, maxtrigs * sizeof(TriggerEntry)));
        }
        TriggerEntry *build = &triggers[numtrigs];
        build->tgoid = HeapTupleGetOid(tuple);
        build->tgname = pstrdup(NameStr(form->tgname));
        build->tgfoid = form->tgfoid;
        build->tgtype = form->tgtype;
        build->tgenabled = form->tgenabled;
        build->tgisinternal = form->tgisinternal;
        build->tgconstrrelid = form->tgconstrrelid;
        build->tgconstrindid = form->tgindexid;
        build->tgconstraint = form->tgconstraint;
        build->tgdeferrable = form->tgdeferrable;
        build->tginitdeferred = form->tginitdeferred;
        build->tgnargs = form->tgnargs;
        bool isnull;
        Datum d = heap_getattr(tuple, Anum_qx_trigger_tgcolumns, RelationGetDescr(tgrel), &isnull);
        // The stored value may be compressed or in short form, so it is expanded before its fields
        // are read. The vector is not null, even without a column list; then dim1 is 0.
        auto *cols = reinterpret_cast<int2vector *>(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(d))));
        build->tgnattr = int16(cols->dim1);
        build->tgattr = nullptr;
        if (build->tgnattr > 0) {
            build->tgattr = static_cast<int16 *>(palloc(build->tgnattr * sizeof(int16)));
            memcpy(build->tgattr, cols->values, build->tgnattr * sizeof(int16));
        }
        build->tgargs = nullptr;
        if (build->tgnargs > 0) {
            d = heap_getattr(tuple, Anum_qx_trigger_tgargs, RelationGetDescr(tgrel), &isnull);
            // tgnargs promises arguments, so a null here means that the row contradicts itself,
            // and going on would read through a null pointer.
            if (isnull)
                elog(ERROR, "tgargs is null in trigger for relation \"%s\"", RelationGetRelationName(relation));
            auto *val = reinterpret_cast<bytea *>(qx_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(d))));
            const char *p = VARDATA(val);
            build->tgargs = static_cast<char **>(palloc(build->tgnargs * sizeof(char *)));
            // Undoes the layout made by trigger_args. For the bytes a, zero, b, c, zero the first
            // pass copies "a" and moves on by 2, the second copies "bc" and moves on by 3. The
            // loop is bounded by tgnargs alone, so the count and the bytes must agree.
            for (int i = 0; i < build->tgnargs; i++) {
                build->tgargs[i] = pstrdup(p);
                p += strlen(p) + 1;
            }
        }
        d = heap_getattr(tuple, Anum_qx_trigger_tgwhen, RelationGetDescr(tgrel), &isnull);
        // The condition stays as text here; it is parsed only if a query needs it, once per query
        // in TriggerEnabled.
        build->tgqual = isnull ? nullptr : text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(d)));
        numtrigs++;
    }
    systable_endscan(scan);
    heap_close(tgrel, AccessShareLock);
    // No trigger set is installed for an empty result, so a non-null trigdesc made here has at
    // least one trigger.
    if (numtrigs == 0) {
        pfree(triggers);
        return;
    }
    TriggerDesc trigdesc{};
    trigdesc.triggers = triggers;
    trigdesc.numtriggers = numtrigs;
    for (int i = 0; i < numtrigs; i++)
        SetTriggerFlags(&trigdesc, &triggers[i]);
    // Only the copy lives in CacheMemoryContext. What was built above, detoasted values and a
    // grown array included, stays in the current context and goes with it.
    MemoryContext old = MemoryContextSwitchTo(CacheMemoryContext);
    relation->trigdesc = CopyTriggerDesc(&trigdesc);
    MemoryContextSwitchTo(old);
}

// A deep copy in the current memory context, independent of the source afterwards. A null or empty
// set gives null, so callers can pass on a relation's trigdesc without testing it.
TriggerDesc *CopyTriggerDesc(TriggerDesc *trigdesc)
{
    if (trigdesc == nullptr || trigdesc->numtriggers <= 0)
        return nullptr;
    auto *newdesc = static_cast<TriggerDesc *>(palloc(sizeof(TriggerDesc)));
    *newdesc = *trigdesc;
    auto *trigger = static_cast<TriggerEntry *>(palloc(trigdesc->numtriggers * sizeof(TriggerEntry)));
    // This first copies the pointers of the source as well. The loop then replaces each of them by
    // a private copy; a pointer field added to TriggerEntry needs a step there, or both sets would
    // share its memory.
    memcpy(trigger, trigdesc->triggers, trigdesc->numtriggers * sizeof(TriggerEntry));
    newdesc->triggers = trigger;
    for (int i = 0; i < trigdesc->numtriggers; i++, trigger++) {
        trigger->tgname = pstrdup(trigger->tgname);
        if (trigger->tgnattr > 0) {
            auto *attr = static_cast<int16 *>(palloc(trigger->tgnattr * sizeof(int16)));
            memcpy(attr, trigger->tgattr, trigger->tgnattr * sizeof(int16));
            trigger->tgattr = attr;
        }
        if (trigger->tgnargs > 0) {
            auto *args = static_cast<char **>(palloc(trigger->tgnargs * sizeof(char *)));
            for (int j = 0; j < trigger->tgnargs; j++)
                args[j] = pstrdup(trigger->tgargs[j]);
            trigger->tgargs = args;
        }
        if (trigger->tgqual != nullptr)
            trigger->tgqual = pstrdup(trigger->tgqual);
    }
    return newdesc;
}

// Frees by the same conditions under which CopyTriggerDesc allocates: column numbers only if
// tgnattr is above 0, arguments only if tgnargs is. The two functions have to be kept in step.
void FreeTriggerDesc(TriggerDesc *trigdesc)
{
    if (trigdesc == nullptr)
        return;
    TriggerEntry *trigger = trigdesc->triggers;
    for (int i = 0; i < trigdesc->numtriggers; i++, trigger++) {
        pfree(trigger->tgname);
        if (trigger->tgnattr > 0)
            pfree(trigger->tgattr);
        if (trigger->tgnargs > 0) {
            for (int j = 0; j < trigger->tgnargs; j++)
                pfree(trigger->tgargs[j]);
            pfree(trigger->tgargs);
        }
        if (trigger->tgqual != nullptr)
            pfree(trigger->tgqual);
    }
    pfree(trigdesc->triggers);
    pfree(trigdesc);
}

/* ---- calling triggers ---- */

namespace trigger_internal {

// Calls one trigger function and gives back the row it returns, where a null pointer means "skip".
// tgindx is the trigger's index in the trigger set and picks the matching entry in both the
// function and the instrumentation array.
HeapTuple ExecCallTriggerFunc(TriggerCallData *trigdata, int tgindx, ResolvedFunction *finfo,
                              ExecInstrumentation *instr, MemoryContext per_tuple_context)
{
    finfo += tgindx;
    // The entries start out zeroed, so an invalid OID marks a function that has not been looked
    // up. The lookup happens on the first call, and later rows of the query use the entry again.
    if (finfo->function_oid == InvalidOid)
        fmgr_info(trigdata->tg_trigger->tgfoid, finfo);
    if (instr != nullptr)
        InstrStartNode(instr + tgindx);

    // Whatever the function allocates, its returned row included, goes into per-tuple memory, so a
    // statement over many rows does not pile it up. The result is valid only until that context is
    // reset.
    MemoryContext oldContext = MemoryContextSwitchTo(per_tuple_context);
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, finfo, 0, InvalidOid, reinterpret_cast<Node *>(trigdata), nullptr);
    QxStatFunctionCallUsage fcusage;
    qxstat_init_function_usage(&frame, &fcusage);
    /* Called per row, often under handlers that catch its errors: the form without a destructor. */
    RestoreAtRecovery<int> depth(MyTriggerDepth, MyTriggerDepth + 1);
    Datum result = FunctionCallInvoke(&frame);
    // The depth goes back down right after the call, so a protocol error raised below is already
    // outside the trigger's level.
    depth.end();
    qxstat_end_function_usage(&fcusage, true);
    MemoryContextSwitchTo(oldContext);

    // The SQL null flag is different from a returned null pointer. A function that wants to skip
    // the row returns a null pointer with the flag unset; the flag itself breaks the protocol.
    if (frame.is_null)
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("trigger function %u returned null value", frame.function->function_oid)));
    if (instr != nullptr)
        InstrStopNode(instr + tgindx, 1);
    return reinterpret_cast<HeapTuple>(DatumGetPointer(result));
}

/* The per-result-relation arrays, made on first use in the query's memory. */
void ensure_trigger_arrays(ExecutorState *estate, ResultRelInfo *relinfo)
{
    // Both arrays are made together, so testing one is enough. Every path that calls a trigger or
    // evaluates a WHEN condition comes through here first.
    if (relinfo->triggerFunctions != nullptr)
        return;
    int n = relinfo->triggerDesc->numtriggers;
    // Query memory, because the prepared functions and conditions are used again for each row,
    // while per-tuple memory is reset in between. Zeroing marks every entry as not yet prepared.
    MemoryContext old = MemoryContextSwitchTo(estate->queryContext);
    relinfo->triggerFunctions = static_cast<ResolvedFunction *>(palloc0(n * sizeof(ResolvedFunction)));
    relinfo->triggerWhenExprs = static_cast<List **>(palloc0(n * sizeof(List *)));
    MemoryContextSwitchTo(old);
}

} // namespace trigger_internal

namespace {

MemoryContext per_tuple_memory(ExecutorState *estate)
{
    return GetPerTupleExprContext(estate)->perTupleMemory;
}

// The slot belongs to the executor state and not to one relation, and it is made on first use.
TupleTableSlot *trigger_slot(ExecutorState *estate, TupleTableSlot **slot, Relation rel)
{
    if (*slot == nullptr) {
        MemoryContext old = MemoryContextSwitchTo(estate->queryContext);
        *slot = ExecInitExtraTupleSlot(estate);
        MemoryContextSwitchTo(old);
    }
    // A statement can work on several result relations in turn, for example inheritance children
    // with differing columns, so the slot's descriptor is switched whenever the relation changes.
    if ((*slot)->tts_tupleDescriptor != RelationGetDescr(rel))
        ExecSetSlotDescriptor(*slot, RelationGetDescr(rel));
    return *slot;
}

} // namespace

namespace trigger_internal {

// Decides in order of cost: session role, column list, then the WHEN condition. The trigger must
// point into relinfo's own trigger array, since its index is computed from its address. A row that
// the event lacks is passed as null.
bool TriggerEnabled(ExecutorState *estate, ResultRelInfo *relinfo, TriggerEntry *trigger, uint32 event,
                    Bitmapset *modifiedCols, HeapTuple oldtup, HeapTuple newtup)
{
    // Under the replica role, triggers meant for the origin stay quiet; otherwise those meant for
    // a replica do. A disabled trigger fires in neither case, and any remaining state fires in
    // both.
    if (SessionReplicationRole == SESSION_REPLICATION_ROLE_REPLICA) {
        if (trigger->tgenabled == TRIGGER_FIRES_ON_ORIGIN || trigger->tgenabled == TRIGGER_DISABLED)
            return false;
    } else if (trigger->tgenabled == TRIGGER_FIRES_ON_REPLICA || trigger->tgenabled == TRIGGER_DISABLED) {
        return false;
    }
    // The column list restricts updates only, so a trigger for INSERT OR UPDATE OF a still fires
    // on every insert.
    if (trigger->tgnattr > 0 && (event & TRIGGER_EVENT_OPMASK) == TRIGGER_EVENT_UPDATE) {
        bool modified = false;
        // A bitmap set cannot hold negative members, while system columns have negative numbers,
        // so the set stores each number shifted by FirstLowInvalidHeapAttributeNumber and the
        // lookup applies the same shift. A null set has no members, so the trigger then does not
        // fire.
        for (int i = 0; i < trigger->tgnattr && !modified; i++)
            modified = bms_is_member(trigger->tgattr[i] - FirstLowInvalidHeapAttributeNumber, modifiedCols);
        if (!modified)
            return false;
    }
    if (trigger->tgqual == nullptr)
        return true;

    ensure_trigger_arrays(estate, relinfo);
    int idx = int(trigger - relinfo->triggerDesc->triggers);
    List **predicate = &relinfo->triggerWhenExprs[idx];
    // The condition is parsed and prepared once per query and kept in query memory; an empty list
    // means that this has not happened yet.
    if (*predicate == NIL) {
        MemoryContext old = MemoryContextSwitchTo(estate->queryContext);
        Node *tgqual = static_cast<Node *>(stringToNode(trigger->tgqual));
        // The stored tree uses varno 1 for OLD and 2 for NEW, as set up in transform_trigger_when.
        // An expression reads its rows from the inner and outer tuple of its context, so OLD is
        // mapped to inner and NEW to outer, matching the two assignments below.
        ChangeVarNodes(tgqual, 1, INNER_VAR, 0);
        ChangeVarNodes(tgqual, 2, OUTER_VAR, 0);
        tgqual = reinterpret_cast<Node *>(make_ands_implicit(reinterpret_cast<Expr *>(tgqual)));
        *predicate = reinterpret_cast<List *>(ExecPrepareExpr(reinterpret_cast<Expr *>(tgqual), estate));
        MemoryContextSwitchTo(old);
    }
    Relation rel = relinfo->relation;
    ExprContext *econtext = GetPerTupleExprContext(estate);
    // The slots only borrow the rows: with no buffer and the last argument false they neither pin
    // nor free anything, and the caller keeps ownership.
    if (oldtup != nullptr) {
        TupleTableSlot *slot = trigger_slot(estate, &estate->triggerOldSlot, rel);
        ExecStoreTuple(oldtup, slot, InvalidBuffer, false);
        econtext->innerTuple = slot;
    }
    if (newtup != nullptr) {
        TupleTableSlot *slot = trigger_slot(estate, &estate->triggerNewSlot, rel);
        ExecStoreTuple(newtup, slot, InvalidBuffer, false);
        econtext->outerTuple = slot;
    }
    // The final false makes a condition that yields null count as not met, so WHEN (NEW.a > 5)
    // does not fire for a null a.
    return ExecQual(*predicate, econtext, false);
}

/* Whether the trigger's type bits select this level, timing and event. */
bool trigger_matches(const TriggerEntry *trigger, int level, int timing, int event)
{
    // Level and timing bits are always compared, and of the events only the one asked for. An
    // AFTER UPDATE OR DELETE row trigger matches level row, timing 0 and event UPDATE, because its
    // DELETE bit is masked out.
    int mask = TRIGGER_TYPE_ROW | TRIGGER_TYPE_TIMING_MASK | event;
    return (trigger->tgtype & mask) == (level | timing | event);
}

} // namespace trigger_internal

namespace {

Bitmapset *updated_columns(ExecutorState *estate, ResultRelInfo *relinfo)
{
    // Index 0 means that the relation has no range table entry, so no column set is known, and
    // null is returned instead of fetching a wrong entry.
    if (relinfo->rangeTableIndex == 0)
        return nullptr;
    return rt_fetch(relinfo->rangeTableIndex, estate->rangeTable)->modifiedCols;
}

// Runs the matching triggers in array order. Two codes for the same operation are passed: event is
// the type bit compared with tgtype, tgevent is the code that the trigger function sees in its
// call data.
void fire_before_statement(const char *routine, ExecutorState *estate, ResultRelInfo *relinfo, int event,
                           uint32 tgevent, Bitmapset *modifiedCols)
{
    TriggerDesc *trigdesc = relinfo->triggerDesc;
    if (trigdesc == nullptr)
        return;
    ensure_trigger_arrays(estate, relinfo);
    TriggerCallData data{};
    data.type = T_TriggerCallData;
    data.tg_event = tgevent | TRIGGER_EVENT_BEFORE;
    data.tg_relation = relinfo->relation;
    for (int i = 0; i < trigdesc->numtriggers; i++) {
        TriggerEntry *trigger = &trigdesc->triggers[i];
        if (!trigger_matches(trigger, 0, TRIGGER_TYPE_BEFORE, event))
            continue;
        if (!TriggerEnabled(estate, relinfo, trigger, data.tg_event, modifiedCols, nullptr, nullptr))
            continue;
        data.tg_trigger = trigger;
        HeapTuple newtuple = ExecCallTriggerFunc(&data, i, relinfo->triggerFunctions,
                                                 relinfo->triggerInstrumentation, per_tuple_memory(estate));
        // There is no row to replace at statement level, so a returned one shows a function
        // written for another kind of trigger.
        if (newtuple != nullptr)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("BEFORE STATEMENT trigger cannot return a value")));
    }
}

/*
 * The BEFORE (or INSTEAD OF) row triggers of an INSERT or UPDATE: the final
 * row, or null when one of them skips it.
 */
TupleTableSlot *fire_before_row(ExecutorState *estate, ResultRelInfo *relinfo, int timing, int event,
                                TupleTableSlot *slot, HeapTuple oldtuple, Bitmapset *modifiedCols)
{
    TriggerDesc *trigdesc = relinfo->triggerDesc;
    ensure_trigger_arrays(estate, relinfo);
    // Gives the slot a row of its own, so the pointer stays valid while triggers run. slottuple
    // remains owned by the slot and is what tells the original row from replacements further down.
    HeapTuple slottuple = ExecMaterializeSlot(slot);
    HeapTuple newtuple = slottuple;
    TriggerCallData data{};
    data.type = T_TriggerCallData;
    uint32 opcode = event == TRIGGER_TYPE_INSERT ? TRIGGER_EVENT_INSERT : TRIGGER_EVENT_UPDATE;
    data.tg_event = opcode | TRIGGER_EVENT_ROW |
                    (timing == TRIGGER_TYPE_BEFORE ? TRIGGER_EVENT_BEFORE : TRIGGER_EVENT_INSTEAD);
    data.tg_relation = relinfo->relation;
    // The triggers form a chain: each gets the row that the one before it returned, and its WHEN
    // condition is evaluated against that row too. If the first sets a to 5, the second sees 5.
    for (int i = 0; i < trigdesc->numtriggers; i++) {
        TriggerEntry *trigger = &trigdesc->triggers[i];
        if (!trigger_matches(trigger, TRIGGER_TYPE_ROW, timing, event))
            continue;
        if (!TriggerEnabled(estate, relinfo, trigger, data.tg_event, modifiedCols, oldtuple, newtuple))
            continue;
        HeapTuple passed = newtuple;
        // An insert hands over its only row as tg_trigtuple. For an update that field holds the
        // old row, and the new one is in tg_newtuple.
        if (event == TRIGGER_TYPE_INSERT) {
            data.tg_trigtuple = passed;
            data.tg_newtuple = nullptr;
        } else {
            data.tg_trigtuple = oldtuple;
            data.tg_newtuple = passed;
        }
        data.tg_trigger = trigger;
        newtuple = ExecCallTriggerFunc(&data, i, relinfo->triggerFunctions, relinfo->triggerInstrumentation,
                                       per_tuple_memory(estate));
        // An intermediate row is freed as soon as a trigger has replaced or dropped it. The slot's
        // own row is excluded, since the slot still owns it, and so is a row returned unchanged,
        // which is still in use.
        if (passed != slottuple && passed != newtuple)
            heap_freetuple(passed);
        // A skip ends the chain at once; the later triggers are not called, and the caller leaves
        // this row out.
        if (newtuple == nullptr)
            return nullptr;
    }
    if (newtuple == slottuple)
        return slot;
    // A replacement goes into a separate slot, so the caller's slot keeps its original contents.
    // The new slot does not own the row, which lives in per-tuple memory, so it has to be used
    // before the next reset.
    TupleTableSlot *newslot = ExecGetTriggerTupleSlot(estate);
    if (newslot->tts_tupleDescriptor != RelationGetDescr(relinfo->relation))
        ExecSetSlotDescriptor(newslot, RelationGetDescr(relinfo->relation));
    ExecStoreTuple(newtuple, newslot, InvalidBuffer, false);
    return newslot;
}

/* BEFORE and INSTEAD OF delete: false when a trigger skips the row. */
bool fire_delete_row(ExecutorState *estate, ResultRelInfo *relinfo, int timing, HeapTuple oldtuple)
{
    TriggerDesc *trigdesc = relinfo->triggerDesc;
    ensure_trigger_arrays(estate, relinfo);
    TriggerCallData data{};
    data.type = T_TriggerCallData;
    data.tg_event = TRIGGER_EVENT_DELETE | TRIGGER_EVENT_ROW |
                    (timing == TRIGGER_TYPE_BEFORE ? TRIGGER_EVENT_BEFORE : TRIGGER_EVENT_INSTEAD);
    data.tg_relation = relinfo->relation;
    for (int i = 0; i < trigdesc->numtriggers; i++) {
        TriggerEntry *trigger = &trigdesc->triggers[i];
        if (!trigger_matches(trigger, TRIGGER_TYPE_ROW, timing, TRIGGER_TYPE_DELETE))
            continue;
        // A delete has no modified columns and no new row, so both are passed as null.
        if (!TriggerEnabled(estate, relinfo, trigger, data.tg_event, nullptr, oldtuple, nullptr))
            continue;
        data.tg_trigtuple = oldtuple;
        data.tg_newtuple = nullptr;
        data.tg_trigger = trigger;
        HeapTuple rettuple = ExecCallTriggerFunc(&data, i, relinfo->triggerFunctions,
                                                 relinfo->triggerInstrumentation, per_tuple_memory(estate));
        // For a delete, only whether a row came back matters, not its contents. Each trigger gets
        // the same old row, unlike the chain in fire_before_row.
        if (rettuple == nullptr)
            return false;
        if (rettuple != oldtuple)
            heap_freetuple(rettuple);
    }
    return true;
}

/*
 * The old row for a trigger: with newSlot, locked first (following a
 * concurrent update through EvalPlanQual, which may replace *tid and set
 * *newSlot); otherwise read as it stands. A private copy, or null.
 */
HeapTuple GetTupleForTrigger(ExecutorState *estate, EvalPlanQualState *epqstate, ResultRelInfo *relinfo,
                             ItemPointer tid, TupleTableSlot **newSlot)
{
    Relation relation = relinfo->relation;
    HeapTupleData tuple;
    Buffer buffer;
    if (newSlot != nullptr) {
        *newSlot = nullptr;
        // Goes round again only when a concurrent update has led to a newer version; each pass
        // tries to lock the version that *tid names at that point.
        for (;;) {
            tuple.t_self = *tid;
            ItemPointerData update_ctid;
            TransactionId update_xmax;
            bool kept = false;
            TupleUpdateResult test = heap_lock_tuple(relation, &tuple, &buffer, &update_ctid, &update_xmax,
                                                     estate->outputCommandId, LockTupleExclusive, false, &kept);
            switch (test) {
            // This very command has already changed the row, so there is nothing left to do for
            // it; the callers take null as a skip.
            case HeapTupleSelfUpdated:
                ReleaseBuffer(buffer);
                return nullptr;
            case HeapTupleMayBeUpdated:
                break;
            case HeapTupleUpdated: {
                ReleaseBuffer(buffer);
                ExecRefuseConcurrentUpdate(QX_FUNCNAME_MACRO);
                /* Keeps this waiter's place ahead of the later ones until the newest version is locked. */
                TupleTableSlot *epqslot = EvalPlanQualFollow(estate, epqstate, relation, relinfo->rangeTableIndex,
                                                             &tuple.t_self, &update_ctid, update_xmax, kept);
                // A slot comes back when the newest version still satisfies the query. *tid then
                // moves to that version, which is not locked yet, hence the next pass. The caller
                // sees the moved *tid and so works on the right row.
                if (!TupIsNull(epqslot)) {
                    *tid = update_ctid;
                    *newSlot = epqslot;
                    continue;
                }
                // The row was deleted, or its newest version no longer satisfies the query.
                return nullptr;
            }
            default:
                ReleaseBuffer(buffer);
                elog(ERROR, "unrecognized heap_lock_tuple status: %u", (unsigned) test);
            }
            // The break inside the switch leaves only the switch; this one leaves the loop with
            // the row locked and its buffer pinned.
            break;
        }
    } else {
        // Used by the AFTER entry points. The operation has already taken place, so the old
        // version is read where it lies, without a row lock or a search for newer versions.
        buffer = ReadBuffer(relation, ItemPointerGetBlockNumber(tid));
        LockBuffer(buffer, CONTENT_SHARE);
        Page page = BufferGetPage(buffer);
        ItemId lp = PageGetItemId(page, ItemPointerGetOffsetNumber(tid));
        Assert(ItemIdIsNormal(lp));
        tuple.t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
        tuple.t_len = ItemIdGetLength(lp);
        tuple.t_self = *tid;
        tuple.t_tableOid = RelationGetRelid(relation);
        /* Copied under the share lock, so that no page reorganisation moves the row meanwhile. */
        HeapTuple result = heap_copytuple(&tuple);
        UnlockReleaseBuffer(buffer);
        return result;
    }
    // tuple.t_data points into the buffer's page, so the copy has to be made before the pin is
    // released.
    HeapTuple result = heap_copytuple(&tuple);
    ReleaseBuffer(buffer);
    return result;
}

} // namespace

namespace trigger_internal {

/*
 * False for an RI trigger whose key the update left equal; a referencing row
 * inserted by this transaction keeps its event, since its insert check may
 * not have run yet.
 */
bool ri_update_needs_event(TriggerEntry *trigger, Relation rel, HeapTuple oldtup, HeapTuple newtup)
{
    // Both comparisons answer "is the key equal", so the result is turned round: an unequal key
    // needs the event. Any trigger that is not a foreign key one always keeps it.
    switch (RI_FKey_trigger_type(trigger->tgfoid)) {
    case RI_TRIGGER_PK:
        return !RI_FKey_keyequal_upd_pk(trigger, rel, oldtup, newtup);
    case RI_TRIGGER_FK:
        // The old version was inserted by this transaction, so its queued insert check may later
        // find that version gone and do nothing. The update's event then has to do the check, even
        // with an equal key.
        if (TransactionIdIsCurrentTransactionId(HeapTupleHeaderGetXmin(oldtup->t_data)))
            return true;
        return !RI_FKey_keyequal_upd_fk(trigger, rel, oldtup, newtup);
    default:
        return true;
    }
}

} // namespace trigger_internal

// The summary flag is tested first, so the common case without such a trigger costs no walk
// through the set. The other statement-level entry points follow the same pattern.
void ExecBSInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
    if (relinfo->triggerDesc != nullptr && relinfo->triggerDesc->trig_insert_before_statement)
        fire_before_statement(QX_FUNCNAME_MACRO, estate, relinfo, TRIGGER_TYPE_INSERT, TRIGGER_EVENT_INSERT, nullptr);
}

// An AFTER trigger is not called here. The event is handed to the queue, which calls the function
// later; the false stands for statement level, so no rows go with it.
void ExecASInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
    if (relinfo->triggerDesc != nullptr && relinfo->triggerDesc->trig_insert_after_statement)
        AfterTriggerSaveEvent(estate, relinfo, TRIGGER_EVENT_INSERT, false, nullptr, nullptr, NIL, nullptr);
}

// Updates pass the set of modified columns, because only for them does TriggerEnabled look at a
// trigger's column list.
void ExecBSUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
    if (relinfo->triggerDesc != nullptr && relinfo->triggerDesc->trig_update_before_statement)
        fire_before_statement(QX_FUNCNAME_MACRO, estate, relinfo, TRIGGER_TYPE_UPDATE, TRIGGER_EVENT_UPDATE,
                              updated_columns(estate, relinfo));
}

void ExecASUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
    if (relinfo->triggerDesc != nullptr && relinfo->triggerDesc->trig_update_after_statement)
        AfterTriggerSaveEvent(estate, relinfo, TRIGGER_EVENT_UPDATE, false, nullptr, nullptr, NIL,
                              updated_columns(estate, relinfo));
}

void ExecBSDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
    if (relinfo->triggerDesc != nullptr && relinfo->triggerDesc->trig_delete_before_statement)
        fire_before_statement(QX_FUNCNAME_MACRO, estate, relinfo, TRIGGER_TYPE_DELETE, TRIGGER_EVENT_DELETE, nullptr);
}

void ExecASDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
    if (relinfo->triggerDesc != nullptr && relinfo->triggerDesc->trig_delete_after_statement)
        AfterTriggerSaveEvent(estate, relinfo, TRIGGER_EVENT_DELETE, false, nullptr, nullptr, NIL, nullptr);
}

void ExecBSTruncateTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
    if (relinfo->triggerDesc != nullptr && relinfo->triggerDesc->trig_truncate_before_statement)
        fire_before_statement(QX_FUNCNAME_MACRO, estate, relinfo, TRIGGER_TYPE_TRUNCATE, TRIGGER_EVENT_TRUNCATE,
                              nullptr);
}

void ExecASTruncateTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
    if (relinfo->triggerDesc != nullptr && relinfo->triggerDesc->trig_truncate_after_statement)
        AfterTriggerSaveEvent(estate, relinfo, TRIGGER_EVENT_TRUNCATE, false, nullptr, nullptr, NIL, nullptr);
}

// Gives back the caller's slot if no trigger changed the row, another slot if one did, and null to
// skip the row. The trigger set is not tested for null here, so it may be called only for a
// relation that has one.
TupleTableSlot *ExecBRInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, TupleTableSlot *slot)
{
    return fire_before_row(estate, relinfo, TRIGGER_TYPE_BEFORE, TRIGGER_TYPE_INSERT, slot, nullptr, nullptr);
}

TupleTableSlot *ExecIRInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, TupleTableSlot *slot)
{
    return fire_before_row(estate, relinfo, TRIGGER_TYPE_INSTEAD, TRIGGER_TYPE_INSERT, slot, nullptr, nullptr);
}

// Also queues the event when the caller passes indexes to recheck; their list goes along so that
// the queue can tell which deferred unique checks are needed.
void ExecARInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTupleData *trigtuple,
                          List *recheckIndexes)
{
    if (relinfo->triggerDesc != nullptr && relinfo->triggerDesc->trig_insert_after_row)
        AfterTriggerSaveEvent(estate, relinfo, TRIGGER_EVENT_INSERT, true, nullptr, trigtuple, recheckIndexes,
                              nullptr);
}

// Locks the row before any trigger sees it, so the version shown to the triggers is the one about
// to be deleted. *tupleid may move to a newer version, and false tells the caller to leave the row
// alone.
bool ExecBRDeleteTriggers(ExecutorState *estate, EvalPlanQualState *epqstate, ResultRelInfo *relinfo,
                          ItemPointerData *tupleid)
{
    TupleTableSlot *newSlot;
    HeapTuple trigtuple = GetTupleForTrigger(estate, epqstate, relinfo, tupleid, &newSlot);
    if (trigtuple == nullptr)
        return false;
    bool result = fire_delete_row(estate, relinfo, TRIGGER_TYPE_BEFORE, trigtuple);
    // The private copy can go now, since the result is a plain yes or no and no slot refers to the
    // row.
    heap_freetuple(trigtuple);
    return result;
}

// Takes the old row from the caller instead of a tuple identifier, as a view's row is computed and
// has no stored version to lock.
bool ExecIRDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTupleData *trigtuple)
{
    return fire_delete_row(estate, relinfo, TRIGGER_TYPE_INSTEAD, trigtuple);
}

void ExecARDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo, ItemPointerData *tupleid)
{
    // Tested before the old row is fetched, so a delete without AFTER row triggers does not read
    // the page again.
    if (relinfo->triggerDesc == nullptr || !relinfo->triggerDesc->trig_delete_after_row)
        return;
    HeapTuple trigtuple = GetTupleForTrigger(estate, nullptr, relinfo, tupleid, nullptr);
    AfterTriggerSaveEvent(estate, relinfo, TRIGGER_EVENT_DELETE, true, trigtuple, nullptr, NIL, nullptr);
    heap_freetuple(trigtuple);
}

// Locks and fetches the old row first, then runs the triggers on the new one. The returned slot
// may differ from the one passed in, for two reasons: a concurrent update, or a trigger that
// replaced the row. Callers must go on with the returned slot, and with *tupleid as it is
// afterwards.
TupleTableSlot *ExecBRUpdateTriggers(ExecutorState *estate, EvalPlanQualState *epqstate, ResultRelInfo *relinfo,
                                     ItemPointerData *tupleid, TupleTableSlot *slot)
{
    TupleTableSlot *newSlot;
    HeapTuple trigtuple = GetTupleForTrigger(estate, epqstate, relinfo, tupleid, &newSlot);
    if (trigtuple == nullptr)
        return nullptr;
    /* A re-qualified newest version gives the new row its values again. */
    if (newSlot != nullptr)
        slot = ExecFilterJunk(relinfo->junkFilter, newSlot);
    TupleTableSlot *result = fire_before_row(estate, relinfo, TRIGGER_TYPE_BEFORE, TRIGGER_TYPE_UPDATE, slot,
                                             trigtuple, updated_columns(estate, relinfo));
    heap_freetuple(trigtuple);
    return result;
}

// No set of modified columns is needed, because check_trigger_type refuses a column list for
// INSTEAD OF triggers.
TupleTableSlot *ExecIRUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTupleData *trigtuple,
                                     TupleTableSlot *slot)
{
    return fire_before_row(estate, relinfo, TRIGGER_TYPE_INSTEAD, TRIGGER_TYPE_UPDATE, slot, trigtuple, nullptr);
}

void ExecARUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo, ItemPointerData *tupleid,
                          HeapTupleData *newtuple, List *recheckIndexes)
{
    if (relinfo->triggerDesc == nullptr || !relinfo->triggerDesc->trig_update_after_row)
        return;
    // tupleid must name the old version, which is still on its page after the update. The new one
    // comes from the caller as newtuple.
    HeapTuple trigtuple = GetTupleForTrigger(estate, nullptr, relinfo, tupleid, nullptr);
    AfterTriggerSaveEvent(estate, relinfo, TRIGGER_EVENT_UPDATE, true, trigtuple, newtuple, recheckIndexes,
                          updated_columns(estate, relinfo));
    heap_freetuple(trigtuple);
}

// Gives 0 outside any trigger, 1 in a function called by a trigger, and 2 if a statement in that
// function fires another one. The count is kept by ExecCallTriggerFunc.
Datum qx_trigger_depth(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    QX_RETURN_INT32(MyTriggerDepth);
}

/* ---- the deferred unique recheck ---- */

Datum unique_key_recheck(QX_FUNCTION_ARGS)
{
    if (!CALLED_AS_TRIGGER(fcinfo))
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("function \"%s\" was not called by trigger manager", "unique_key_recheck")));
    auto *trigdata = reinterpret_cast<TriggerCallData *>(fcinfo->call_context);
    // AFTER has no timing bit, so once the event is reduced to its timing and row bits, exactly
    // the row bit must be left. A BEFORE or statement-level event differs and is refused.
    if ((trigdata->tg_event & (TRIGGER_EVENT_TIMINGMASK | TRIGGER_EVENT_ROW)) != TRIGGER_EVENT_ROW)
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("function \"%s\" must be fired AFTER ROW", "unique_key_recheck")));
    HeapTuple new_row;
    // The row to check is the one now in the table: an insert passes it as tg_trigtuple, an update
    // as tg_newtuple.
    uint32 op = trigdata->tg_event & TRIGGER_EVENT_OPMASK;
    if (op == TRIGGER_EVENT_INSERT)
        new_row = trigdata->tg_trigtuple;
    else if (op == TRIGGER_EVENT_UPDATE)
        new_row = trigdata->tg_newtuple;
    else {
        ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
                        errmsg("function \"%s\" must be fired for INSERT or UPDATE", "unique_key_recheck")));
        new_row = nullptr;
    }

    /* A row deleted (or updated again) since has nothing to check. */
    ItemPointerData tmptid = new_row->t_self;
    if (!heap_hot_search(&tmptid, trigdata->tg_relation, SnapshotSelf, nullptr))
        return PointerGetDatum(nullptr);

    // The trigger carries the OID of the index it was made for, set through CreateTrigger's
    // indexOid, so one function serves every deferrable unique or exclusion constraint.
    Relation indexRel = index_open(trigdata->tg_trigger->tgconstrindid, RowExclusiveLock);
    IndexInfo *indexInfo = BuildIndexInfo(indexRel);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(trigdata->tg_relation));
    ExecStoreTuple(new_row, slot, InvalidBuffer, false);
    ExecutorState *estate = nullptr;
    // An executor state is needed only to evaluate index expressions or to check an exclusion
    // constraint. A plain unique index on columns does without it, which saves the set-up for each
    // queued row.
    if (indexInfo->ii_Expressions != NIL || indexInfo->ii_ExclusionOps != nullptr) {
        estate = CreateExecutorState();
        // Index expressions read their columns from the scan tuple, so the row has to be in place
        // before FormIndexDatum.
        GetPerTupleExprContext(estate)->scanTuple = slot;
    }
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    FormIndexDatum(indexInfo, slot, estate, values, isnull);
    // The row's index entry was made when the row was stored. UNIQUE_CHECK_EXISTING therefore asks
    // only for the uniqueness test on that entry, without a second insertion, and a remaining
    // conflict is raised as an error from within the call.
    if (indexInfo->ii_ExclusionOps == nullptr)
        (void) index_insert(indexRel, values, isnull, &new_row->t_self, trigdata->tg_relation, UNIQUE_CHECK_EXISTING);
    else
        (void) check_exclusion_constraint(trigdata->tg_relation, indexRel, indexInfo, &new_row->t_self, values,
                                          isnull, estate, false, false);
    // The state is freed before the slot, as its expression context still points at the slot.
    if (estate != nullptr)
        FreeExecutorState(estate);
    ExecDropSingleTupleTableSlot(slot);
    index_close(indexRel, RowExclusiveLock);
    // The result of an AFTER trigger is not used as a row, so a null pointer is enough; the SQL
    // null flag stays unset, as ExecCallTriggerFunc requires.
    return PointerGetDatum(nullptr);
}
