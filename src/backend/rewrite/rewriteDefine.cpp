/*
 * Rule definition and storage: CREATE RULE, the ON SELECT rule of a view
 * (turning an empty table into a view), qx_rewrite rows, enabling and
 * disabling rules, and the owner stamped into loaded rule queries.
 */
#include "corvex.h"

#include "rewrite/rewriteDefine.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_oids.h"
#include "catalog/qx_rewrite.h"
#include "catalog/storage.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_utilcmd.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteManip.h"
#include "rewrite/rewriteSupport.h"
#include "utils/acl.h"
#include "utils/inval.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include <cstring>

namespace {

// Declared ahead because the two functions call each other: the walker hands over a sub-query it
// meets, and this function sends the walker through that query's expressions.
void setRuleCheckAsUser_Query(Query *qry, Oid userid);

bool setRuleCheckAsUser_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    // A nested query is completed by its own call, which covers its range table, WITH queries and
    // sub-links. Returning false lets the walk go on with the nodes beside it.
    if (IsA(node, Query)) {
        setRuleCheckAsUser_Query((Query *) node, *static_cast<Oid *>(context));
        return false;
    }
    return expression_tree_walker(node, setRuleCheckAsUser_walker, context);
}

// Stamps the user into the range-table entries in place, so the tree must be one that may be
// changed. Three routes lead down to nested entries: sub-queries in the range table, WITH queries,
// and sub-links in expressions.
void setRuleCheckAsUser_Query(Query *qry, Oid userid)
{
    const ListItem *l;
    foreach (l, qry->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(l);
        if (rte->rtekind == RE_SUBQUERY)
            setRuleCheckAsUser_Query(rte->subquery, userid);
        else
            rte->checkAsUser = userid;
    }
    foreach (l, qry->cteList)
        setRuleCheckAsUser_Query((Query *) ((CommonTableExpr *) lfirst(l))->ctequery, userid);
    // The skip flags keep the walk out of the sub-queries and WITH queries that the loops above
    // have handled. The flag must be truthful: when it is false, sub-selects inside expressions
    // keep their old checkAsUser.
    if (qry->hasSubLinks)
        query_tree_walker(qry, setRuleCheckAsUser_walker, &userid, WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
}

/* Whether a table may become a view: empty in the latest committed state, without triggers, indexes or children. */
void check_table_convertible_to_view(const char *routine, Relation event_relation)
{
    const char *relname = RelationGetRelationName(event_relation);
    /*
     * The latest committed state, not the caller's snapshot: a row another
     * transaction committed after that snapshot was taken would be invisible
     * to it, and would be lost with the table's files. The exclusive lock
     * keeps new rows from arriving meanwhile.
     */
    HeapScanDesc scanDesc = heap_beginscan(event_relation, SnapshotNow, 0, nullptr);
    // One visible row settles the question, so the scan stops at the first row it finds.
    bool has_rows = heap_getnext(scanDesc, ScanDirectionKind::Forward) != nullptr;
    heap_endscan(scanDesc);
    if (has_rows)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("could not convert table \"%s\" to a view because it is not empty", relname)));
    // This test and the two after it read flags in the relation's catalog row and do not search
    // for the objects themselves. A flag that is set is enough to refuse the conversion.
    if (event_relation->rd_rel->relhastriggers)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("could not convert table \"%s\" to a view because it has triggers", relname),
                    errhint("In particular, the table cannot be involved in any foreign key relationships.")));
    if (event_relation->rd_rel->relhasindex)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("could not convert table \"%s\" to a view because it has indexes", relname)));
    if (event_relation->rd_rel->relhassubclass)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("could not convert table \"%s\" to a view because it has child tables", relname)));
}

/* The checks of an ON SELECT rule; the name it is stored under ("_RETURN"). */
const char *check_select_rule(const char *routine, const char *rulename, Relation event_relation, Node *event_qual,
                              bool is_instead, bool replace, List *action)
{
    // The empty list has to be refused before linitial takes the first element below. Together
    // with the length test this leaves exactly one action to examine.
    if (action == NIL)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("INSTEAD NOTHING rules on SELECT are not implemented"), errhint("Use views instead.")));
    if (list_length(action) > 1)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("multiple actions for rules on SELECT are not implemented")));
    const Query *query = (const Query *) linitial(action);
    if (!is_instead || query->commandType != CommandType::Select || query->utilityStmt != nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("rules on SELECT must have action INSTEAD SELECT")));
    if (query->hasModifyingCTE)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("rules on SELECT must not contain data-modifying statements in WITH")));
    if (event_qual != nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("event qualifications are not implemented for rules on SELECT")));

    // Number, order, names and types must agree with the relation's columns. When the view is
    // expanded, references to its column n stay as they are and read output n of this query.
    checkRuleResultList(query->targetList, RelationGetDescr(event_relation), true);

    const char *relname = RelationGetRelationName(event_relation);
    // With replace, an existing SELECT rule is let through and InsertRule overwrites its row.
    // Without it, the relation is refused here, before the rule's name is examined.
    if (!replace && event_relation->rd_rules != nullptr) {
        for (int i = 0; i < event_relation->rd_rules->numLocks; i++) {
            if (event_relation->rd_rules->rules[i]->event == static_cast<int32>(CommandType::Select))
                ereport_as(
                    routine, ERROR,
                    (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE), errmsg("\"%s\" is already a view", relname)));
        }
    }

    /* The older naming, "_RET" and the relation's name, is taken as the view rule. */
    if (strcmp(rulename, ViewSelectRuleName) != 0) {
        // For a relation named orders, the accepted names are _RETURN and _RETorders, while
        // my_rule raises the error. At most NAMEDATALEN - 8 characters of the relation's name are
        // compared.
        if (strncmp(rulename, "_RET", 4) != 0 || strncmp(rulename + 4, relname, NAMEDATALEN - 4 - 4) != 0)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("view rule for \"%s\" must be named \"%s\"", relname, ViewSelectRuleName)));
        // Both spellings are stored under one name, so that InsertRule, which looks a rule up by
        // relation and name, finds the existing view rule when it is to be replaced.
        rulename = ViewSelectRuleName;
    }
    return rulename;
}

// Allows one RETURNING list in the rule, and that one only if the rule is INSTEAD and has no
// condition. Actions without a list are skipped, so a rule with none passes; RewriteQuery then
// refuses a RETURNING statement that the rule replaces. The caller's function name in routine is
// used for reporting errors.
void check_returning_lists(const char *routine, Relation event_relation, Node *event_qual, bool is_instead,
                           List *action)
{
    bool haveReturning = false;
    const ListItem *l;
    foreach (l, action) {
        const Query *query = (const Query *) lfirst(l);
        if (query->returningList == NIL)
            continue;
        if (haveReturning)
            ereport_as(
                routine, ERROR,
                (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot have multiple RETURNING lists in a rule")));
        haveReturning = true;
        if (event_qual != nullptr)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("RETURNING lists are not supported in conditional rules")));
        if (!is_instead)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("RETURNING lists are not supported in non-INSTEAD rules")));
        // Passing false leaves out the comparison of names. Number, types and lengths still have
        // to fit, because rewriteRuleAction replaces references to column n of the target by entry
        // n of this list.
        checkRuleResultList(query->returningList, RelationGetDescr(event_relation), false);
    }
}

// The null indicator is ignored because both writers of this column, InsertRule and
// EnableDisableRule, store a character and leave the null flag false.
char rule_enabled_state(HeapTuple tuple, TupleDesc desc)
{
    bool isnull;
    return DatumGetChar(heap_getattr(tuple, Anum_qx_rewrite_ev_enabled, desc, &isnull));
}

} // namespace

void setRuleCheckAsUser(Node *node, Oid userid)
{
    (void) setRuleCheckAsUser_walker(node, &userid);
}

void DefineRule(RuleStmt *stmt, const char *queryString)
{
    /*
     * Ownership first, without a lock: a user who may not define rules on the
     * relation must not queue an exclusive lock that blocks everyone else.
     * The check is repeated under the lock.
     */
    Oid relId = RangeVarGetRelid(stmt->relation, NoLock, false);
    if (!qx_class_ownercheck(relId, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, stmt->relation->relname);

    List *actions = NIL;
    Node *whereClause = nullptr;
    transformRuleStmt(stmt, queryString, &actions, &whereClause);

    /* transformRuleStmt locked the relation; the name is resolved again under the lock */
    relId = RangeVarGetRelid(stmt->relation, AccessExclusiveLock, false);
    // The OID found under the lock is passed on instead of the name. DefineQueryRewrite checks
    // ownership of this OID and stores the rule for it, so a rename in between cannot separate the
    // two.
    DefineQueryRewrite(stmt->rulename, relId, whereClause, stmt->event, stmt->instead, stmt->replace, actions);
}

// Validates an analyzed rule and stores it. The checks of relation kind, rights and actions come
// before the first catalog change, and the storage of a table that becomes a view is dropped last.
// The exclusive lock taken at the start is kept past the return, since the relation is closed with
// NoLock.
void DefineQueryRewrite(const char *rulename, Oid event_relid, Node *event_qual, CommandType event_type,
                        bool is_instead, bool replace, List *action)
{
    Relation event_relation = heap_open(event_relid, AccessExclusiveLock);
    const char *relname = RelationGetRelationName(event_relation);
    const char relkind = RelationGetRelkind(event_relation);

    if (relkind != 'r' && relkind != 'v')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("\"%s\" is not a table or view", relname)));
    if (!allowSystemTableMods && IsSystemRelation(event_relation))
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied: \"%s\" is a system catalog", relname)));
    if (!qx_class_ownercheck(event_relid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, relname);

    const ListItem *l;
    foreach (l, action) {
        Query *query = (Query *) lfirst(l);
        // A result relation of 0 means that the action changes no table, so it cannot be aimed at
        // a placeholder.
        if (query->resultRelation == 0)
            continue;
        /* an INSERT ... SELECT's placeholders live in its SELECT: its result relation is a real one */
        if (query != getInsertSelectQuery(query, nullptr))
            continue;
        // OLD and NEW occupy these two range-table positions in a rule action. They stand for rows
        // of the statement that fires the rule, not for a table, and so cannot be the target of a
        // change.
        if (query->resultRelation == PRS2_OLD_VARNO)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("rule actions on OLD are not implemented"),
                            errhint("Use views or triggers instead.")));
        if (query->resultRelation == PRS2_NEW_VARNO)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("rule actions on NEW are not implemented"), errhint("Use triggers instead.")));
    }

    bool RelisBecomingView = false;
    if (event_type == CommandType::Select) {
        rulename =
            check_select_rule(QX_FUNCNAME_MACRO, rulename, event_relation, event_qual, is_instead, replace, action);
        if (relkind != 'v') {
            check_table_convertible_to_view(QX_FUNCNAME_MACRO, event_relation);
            RelisBecomingView = true;
        }
    } else {
        check_returning_lists(QX_FUNCNAME_MACRO, event_relation, event_qual, is_instead, action);
    }

    /* An ALSO rule without actions does nothing: it is not stored. */
    if (action != NIL || is_instead) {
        // The -1 is the column number and marks a rule for the whole relation, which is what
        // fireRIRrules looks for before it expands a view. An INSTEAD rule without actions does
        // get here, because it still suppresses the command.
        InsertRule(rulename, static_cast<int>(event_type), event_relid, -1, is_instead, event_qual, action, replace);
        SetRelationRuleStatus(event_relid, true, RelisBecomingView);
    }

    if (RelisBecomingView)
        RelationDropStorage(event_relation);

    heap_close(event_relation, NoLock);
}

// Writes the rule's row, index entries and dependencies and returns the row's OID, for a new rule
// and a replaced one alike. Rights and the form of the rule are not checked here; the caller must
// have done so.
Oid InsertRule(const char *rulname, int evtype, Oid eventrel_oid, int16 evslot_index, bool evinstead,
               Node *event_qual, List *action, bool replace)
{
    // Condition and actions are stored as the text form of their node trees. The null flags below
    // stay false throughout, so the condition column receives a text value even when event_qual is
    // null.
    char *evqual = nodeToString(event_qual);
    char *actiontree = nodeToString((Node *) action);

    Datum values[Natts_qx_rewrite] = {};
    bool nulls[Natts_qx_rewrite] = {};
    bool replaces[Natts_qx_rewrite] = {};
    NameData rname;
    namestrcpy(&rname, rulname);
    values[Anum_qx_rewrite_rulename - 1] = NameGetDatum(&rname);
    values[Anum_qx_rewrite_ev_class - 1] = ObjectIdGetDatum(eventrel_oid);
    values[Anum_qx_rewrite_ev_attr - 1] = Int16GetDatum(evslot_index);
    // The event number is stored as one digit character: event 3 becomes '3'. This works for
    // numbers from 0 to 9.
    values[Anum_qx_rewrite_ev_type - 1] = CharGetDatum(static_cast<char>(evtype + '0'));
    values[Anum_qx_rewrite_ev_enabled - 1] = CharGetDatum(RULE_FIRES_ON_ORIGIN);
    values[Anum_qx_rewrite_is_instead - 1] = BoolGetDatum(evinstead);
    values[Anum_qx_rewrite_ev_qual - 1] = PointerGetDatum(cstring_to_text(evqual));
    values[Anum_qx_rewrite_ev_action - 1] = PointerGetDatum(cstring_to_text(actiontree));

    Relation qx_rewrite_desc = heap_open(RewriteRelationId, RowExclusiveLock);
    HeapTuple oldtup =
        SearchSysCache2(RULE_BY_RELATION_NAME, ObjectIdGetDatum(eventrel_oid), CStringGetDatum(rulname));
    HeapTuple tup;
    Oid rewriteObjectId;
    bool is_update = false;
    if (oldtup != nullptr) {
        if (!replace)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                            errmsg("rule \"%s\" for relation \"%s\" already exists", rulname,
                                   get_rel_name(eventrel_oid))));
        /* The name, relation and enabled state stay, and so does the OID. */
        replaces[Anum_qx_rewrite_ev_attr - 1] = true;
        replaces[Anum_qx_rewrite_ev_type - 1] = true;
        replaces[Anum_qx_rewrite_is_instead - 1] = true;
        replaces[Anum_qx_rewrite_ev_qual - 1] = true;
        replaces[Anum_qx_rewrite_ev_action - 1] = true;
        tup = heap_modify_tuple(oldtup, RelationGetDescr(qx_rewrite_desc), values, nulls, replaces);
        // The old tuple tells which row to update and also supplies the OID on the next line, so
        // its cache reference is released only after both uses.
        simple_heap_update(qx_rewrite_desc, &oldtup->t_self, tup);
        rewriteObjectId = HeapTupleGetOid(oldtup);
        ReleaseSysCache(oldtup);
        is_update = true;
    } else {
        tup = heap_form_tuple(RelationGetDescr(qx_rewrite_desc), values, nulls);
        rewriteObjectId = simple_heap_insert(qx_rewrite_desc, tup);
    }
    CatalogUpdateIndexes(qx_rewrite_desc, tup);
    heap_freetuple(tup);

    // References of the old definition are removed before the new ones are recorded. Otherwise a
    // table mentioned solely in the replaced actions would remain tied to the rule.
    if (is_update)
        deleteDependencyRecordsFor(RewriteRelationId, rewriteObjectId, false);

    ObjectAddress myself = {RewriteRelationId, rewriteObjectId, 0};
    ObjectAddress referenced = {RelationRelationId, eventrel_oid, 0};
    /* a view's rule is part of the view; other rules go with their relation */
    recordDependencyOn(&myself, &referenced,
                       evtype == static_cast<int>(CommandType::Select) ? DEPENDENCY_INTERNAL : DEPENDENCY_AUTO);
    // A normal dependency prevents an object used by the actions from being dropped on its own
    // while the rule still needs it.
    recordDependencyOnExpr(&myself, (Node *) action, NIL, DEPENDENCY_NORMAL);
    if (event_qual != nullptr && action != NIL) {
        /* the condition's references are those of the placeholder-holding query */
        Query *qry = getInsertSelectQuery((Query *) linitial(action), nullptr);
        recordDependencyOnExpr(&myself, event_qual, qry->rtable, DEPENDENCY_NORMAL);
    }

    InvokeObjectAccessHook(OAT_POST_CREATE, RewriteRelationId, rewriteObjectId, 0, nullptr);

    heap_close(qx_rewrite_desc, RowExclusiveLock);
    return rewriteObjectId;
}

// Compares the list with the relation's columns position by position and raises an error at the
// first mismatch. Junk entries are not counted: for a relation with columns a and b, a list of a,
// b and a junk sort key ends with i = 2 and passes.
void checkRuleResultList(List *targetList, TupleDesc resultDesc, bool isSelect)
{
    int i = 0;
    const ListItem *tllist;
    foreach (tllist, targetList) {
        const TargetEntry *tle = (const TargetEntry *) lfirst(tllist);
        if (tle->resjunk)
            continue;
        i++;
        // The bound must be tested before attrs[i - 1] is read. With two columns, a third entry
        // stops here and does not index past the array.
        if (i > resultDesc->natts)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            isSelect ? errmsg("SELECT rule's target list has too many entries")
                                     : errmsg("RETURNING list has too many entries")));
        const FormData_qx_attribute *attr = resultDesc->attrs[i - 1];
        const char *attname = NameStr(attr->attname);
        if (attr->attisdropped)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot convert relation containing dropped columns to view")));
        if (isSelect && (tle->resname == nullptr || strcmp(tle->resname, attname) != 0))
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("SELECT rule's target entry %d has different column name from \"%s\"", i,
                                   attname)));
        if (attr->atttypid != exprType((Node *) tle->expr))
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            isSelect ? errmsg("SELECT rule's target entry %d has different type from column \"%s\"",
                                              i, attname)
                                     : errmsg("RETURNING list's entry %d has different type from column \"%s\"", i,
                                              attname)));
        /* -1 on either side matches any length */
        const int32 tletypmod = exprTypmod((Node *) tle->expr);
        // A varchar(20) expression for a varchar(10) column is refused, while a varchar expression
        // without a length is accepted.
        if (attr->atttypmod != tletypmod && attr->atttypmod != -1 && tletypmod != -1)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            isSelect ? errmsg("SELECT rule's target entry %d has different size from column \"%s\"",
                                              i, attname)
                                     : errmsg("RETURNING list's entry %d has different size from column \"%s\"", i,
                                              attname)));
    }
    // Too many entries were refused inside the loop, so a difference here means too few: two
    // entries for three columns leave i = 2.
    if (i != resultDesc->natts)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        isSelect ? errmsg("SELECT rule's target list has too few entries")
                                 : errmsg("RETURNING list has too few entries")));
}

// Changes when a rule fires by updating its row, after checking that the rule exists and that the
// user owns its relation. The value of fires_when is stored as given, so the caller must pass one
// of the mode characters that matchLocks tests for.
void EnableDisableRule(Relation rel, const char *rulename, char fires_when)
{
    const Oid owningRel = RelationGetRelid(rel);
    Relation qx_rewrite_desc = heap_open(RewriteRelationId, RowExclusiveLock);
    TupleDesc desc = RelationGetDescr(qx_rewrite_desc);
    // This is a private copy and not a shared cache entry, which is why it is freed with
    // heap_freetuple and not released as in InsertRule.
    HeapTuple ruletup =
        SearchSysCacheCopy2(RULE_BY_RELATION_NAME, ObjectIdGetDatum(owningRel), CStringGetDatum(rulename));
    if (ruletup == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("rule \"%s\" for relation \"%s\" does not exist", rulename, get_rel_name(owningRel))));

    bool isnull;
    Oid eventRelationOid = DatumGetObjectId(heap_getattr(ruletup, Anum_qx_rewrite_ev_class, desc, &isnull));
    if (!qx_class_ownercheck(eventRelationOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, get_rel_name(eventRelationOid));

    bool changed = false;
    // Setting the mode that the rule already has writes no row and sends no invalidation.
    if (rule_enabled_state(ruletup, desc) != fires_when) {
        Datum values[Natts_qx_rewrite] = {};
        bool nulls[Natts_qx_rewrite] = {};
        bool replaces[Natts_qx_rewrite] = {};
        values[Anum_qx_rewrite_ev_enabled - 1] = CharGetDatum(fires_when);
        replaces[Anum_qx_rewrite_ev_enabled - 1] = true;
        HeapTuple newtup = heap_modify_tuple(ruletup, desc, values, nulls, replaces);
        simple_heap_update(qx_rewrite_desc, &ruletup->t_self, newtup);
        CatalogUpdateIndexes(qx_rewrite_desc, newtup);
        heap_freetuple(newtup);
        changed = true;
    }
    heap_freetuple(ruletup);
    heap_close(qx_rewrite_desc, RowExclusiveLock);

    // Rules are loaded with the relation's cache entry, but the update above touched qx_rewrite
    // alone. Without this message, sessions could go on using the rule in its old mode.
    if (changed)
        CacheInvalidateRelcache(rel);
}
