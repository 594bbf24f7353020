/*
 * CREATE [OR REPLACE] VIEW: the view's relation, its columns and its ON
 * SELECT rule.
 */
#include "corvex.h"

#include "commands/view.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "commands/tablecmds.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/analyze.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "rewrite/rewriteDefine.h"
#include "rewrite/rewriteManip.h"
#include "storage/lmgr.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"

namespace {

// A true result ends the whole walk, so the first temporary relation settles the answer; false
// means keep looking. The context argument is only handed along, and the sole outside caller
// passes null.
bool isViewOnTempTable_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    // A Query needs its own branch because its relations are in the range table, not in expression
    // nodes. The walk started at the end of this branch brings nested queries back here, whatever
    // their depth.
    if (IsA(node, Query)) {
        Query *query = (Query *) node;
        ListItem *rtable;
        foreach(rtable, query->rtable)
        {
            auto *rte = static_cast<RangeTblEntry *>(lfirst(rtable));
            // Only plain relations have a relid to open. Sub-queries in FROM are left to the tree
            // walk below.
            if (rte->rtekind != RE_RELATION)
                continue;
            Relation rel = heap_open(rte->relid, AccessShareLock);
            // Copied out before the close, as rel must not be read after it.
            char relpersistence = rel->rd_rel->relpersistence;
            heap_close(rel, AccessShareLock);
            if (relpersistence == 't')
                return true;
        }
        return query_tree_walker(query, isViewOnTempTable_walker, context, WALK_SKIP_JOIN_ALIASES);
    }
    return expression_tree_walker(node, isViewOnTempTable_walker, context);
}

/* Whether the query or any of its sub-queries reads a temporary relation. */
bool isViewOnTempTable(Query *viewParse)
{
    return isViewOnTempTable_walker((Node *) viewParse, nullptr);
}

/* The old columns must be a prefix of the new ones, with the same names and types. */
void checkViewTupleDesc(TupleDesc newdesc, TupleDesc olddesc)
{
    // This test also keeps the loop below within newdesc, which it indexes by the old column
    // count. Old (a, b) against new (a, b, c) passes, while new (a) alone is refused.
    if (newdesc->natts < olddesc->natts)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION), errmsg("cannot drop columns from view")));
    for (int i = 0; i < olddesc->natts; i++) {
        Form_qx_attribute newattr = newdesc->attrs[i];
        Form_qx_attribute oldattr = olddesc->attrs[i];
        if (newattr->attisdropped != oldattr->attisdropped)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION), errmsg("cannot drop columns from view")));
        if (strcmp(NameStr(newattr->attname), NameStr(oldattr->attname)) != 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("cannot change name of view column \"%s\" to \"%s\"", NameStr(oldattr->attname),
                                   NameStr(newattr->attname))));
        // The type modifier counts as part of the type: varchar(10) replaced by varchar(20) is
        // refused although the type OID is the same.
        if (newattr->atttypid != oldattr->atttypid || newattr->atttypmod != oldattr->atttypmod)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("cannot change data type of view column \"%s\" from %s to %s",
                                   NameStr(oldattr->attname),
                                   format_type_with_typemod(oldattr->atttypid, oldattr->atttypmod),
                                   format_type_with_typemod(newattr->atttypid, newattr->atttypmod))));
    }
}

// Creates the view's relation, or alters the existing one under OR REPLACE, and returns its OID.
// Both paths work from one column list built from tlist; the SELECT rule is not touched here.
Oid DefineVirtualRelation(RangeVar *relation, List *tlist, bool replace, List *options)
{
    List *attrList = NIL;
    ListItem *t;
    foreach(t, tlist)
    {
        auto *tle = static_cast<TargetEntry *>(lfirst(t));
        // Junk entries, such as an ORDER BY expression missing from the select list, are not
        // output columns of the view.
        if (tle->resjunk)
            continue;
        ColumnDef *def = makeNode(ColumnDef);
        def->colname = pstrdup(tle->resname);
        def->typeName = makeTypeNameFromOid(exprType((Node *) tle->expr), exprTypmod((Node *) tle->expr));
        def->inhcount = 0;
        def->is_local = true;
        def->collOid = exprCollation((Node *) tle->expr);
        // A column of a collatable type must have a definite collation, or later comparisons on
        // the view column would have none to use. Other types must carry none.
        if (type_is_collatable(exprType((Node *) tle->expr))) {
            if (!OidIsValid(def->collOid))
                ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_COLLATION),
                                errmsg("could not determine which collation to use for view column \"%s\"",
                                       def->colname),
                                errhint("Use the COLLATE clause to set the collation explicitly.")));
        } else {
            Assert(!OidIsValid(def->collOid));
        }
        attrList = lappend(attrList, def);
    }
    if (attrList == NIL)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION), errmsg("view must have at least one column")));

    /* With OR REPLACE the existing view is locked (after its owner check) before it is looked at. */
    Oid viewOid = InvalidOid;
    (void) RangeVarGetAndCheckCreationNamespace(relation, replace ? AccessExclusiveLock : NoLock,
                                                replace ? &viewOid : nullptr);

    // Without OR REPLACE no OID is asked for, so viewOid stays invalid and control falls through
    // to the creation path.
    if (OidIsValid(viewOid) && replace) {
        // NoLock is enough, since the name lookup above already took AccessExclusiveLock.
        Relation rel = relation_open(viewOid, NoLock);
        if (rel->rd_rel->relkind != 'v')
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("\"%s\" is not a view", RelationGetRelationName(rel))));
        CheckTableNotInUse(rel, "CREATE OR REPLACE VIEW");

        TupleDesc descriptor = BuildDescForRelation(attrList);
        checkViewTupleDesc(descriptor, rel->rd_att);

        /* The options are replaced as a whole, then the new trailing columns are added. */
        AlterTableCmd *optCmd = makeNode(AlterTableCmd);
        // Queued even when options is NIL, so the old options do not survive a replacement that
        // names none.
        optCmd->subtype = AT_ReplaceRelOptions;
        optCmd->def = (Node *) options;
        List *atcmds = list_make1(optCmd);
        if (list_length(attrList) > rel->rd_att->natts) {
            // The first natts columns were just proved equal to the existing ones, so only the
            // rest are added. With two old columns and the list a, b, c, d, skip falls from 2 to 0
            // over a and b, then c and d each get a command.
            int skip = rel->rd_att->natts;
            ListItem *c;
            foreach(c, attrList)
            {
                if (skip > 0) {
                    skip--;
                    continue;
                }
                AlterTableCmd *atcmd = makeNode(AlterTableCmd);
                atcmd->subtype = AT_AddColumnToView;
                atcmd->def = (Node *) lfirst(c);
                atcmds = lappend(atcmds, atcmd);
            }
        }
        AlterTableInternal(viewOid, atcmds, true);
        // Closing with NoLock keeps the exclusive lock until the transaction ends.
        relation_close(rel, NoLock);
        return viewOid;
    }

    CreateStmt *createStmt = makeNode(CreateStmt);
    createStmt->relation = relation;
    createStmt->tableElts = attrList;
    // lappend changes its list in place, and options belongs to the caller's statement. Without
    // list_copy each run of a cached statement could add another "oids" entry to it.
    createStmt->options = lappend(list_copy(options), makeDefElem(pstrdup("oids"), (Node *) makeInteger(0)));
    createStmt->oncommit = COMMIT_ACTION_NONE;
    return DefineRelation(createStmt, 'v', InvalidOid);
}

/* A copy of the query with the view's "old" and "new" entries in front of its range table. */
Query *UpdateRangeTableOfViewParse(Oid viewOid, Query *viewParse)
{
    /* A copy: the analyser may share sub-trees, which must not be shifted twice. */
    viewParse = (Query *) copyObject(viewParse);
    ParseState *pstate = make_parsestate(nullptr);
    Relation viewRel = relation_open(viewOid, AccessShareLock);
    RangeTblEntry *rt_entry1 =
        addRangeTableEntryForRelation(pstate, viewRel, makeAlias(pstrdup("old"), NIL), false, false);
    RangeTblEntry *rt_entry2 =
        addRangeTableEntryForRelation(pstate, viewRel, makeAlias(pstrdup("new"), NIL), false, false);
    // With no required permissions, these two entries cause no access check on the view itself.
    rt_entry1->requiredPerms = 0;
    rt_entry2->requiredPerms = 0;
    viewParse->rtable = lcons(rt_entry1, lcons(rt_entry2, viewParse->rtable));
    // Every reference at this query level must follow its entry: "old" is now 1 and "new" is 2, so
    // a table formerly at 1 is found at 3. Unshifted, its columns would be read as those of "old".
    OffsetVarNodes((Node *) viewParse, 2, 0);
    relation_close(viewRel, AccessShareLock);
    free_parsestate(pstate);
    return viewParse;
}

void DefineViewRules(Oid viewOid, Query *viewParse, bool replace)
{
    // Passing replace on lets OR REPLACE overwrite the rule the view already has.
    DefineQueryRewrite(pstrdup(ViewSelectRuleName), viewOid, nullptr, CommandType::Select, true, replace,
                       list_make1(viewParse));
}

} // namespace

// Analyses and checks the query first, then settles column names and persistence, and only then
// creates the relation and its rule, because the relation takes its names from the target list.
Oid DefineView(ViewStmt *stmt, const char *queryString)
{
    /* The statement stays as it is: it may run again from a cached plan. */
    Query *viewParse = parse_analyze((Node *) copyObject(stmt->query), queryString, nullptr, 0);
    if (!IsA(viewParse, Query))
        elog(ERROR, "unexpected parse analysis result");
    // Tested ahead of the general check below, which would otherwise report SELECT INTO as an
    // internal error.
    if (viewParse->utilityStmt != nullptr && IsA(viewParse->utilityStmt, CreateTableAsStmt))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("views must not contain SELECT INTO")));
    if (viewParse->commandType != CommandType::Select || viewParse->utilityStmt != nullptr)
        elog(ERROR, "unexpected parse analysis result");
    if (viewParse->hasModifyingCTE)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("views must not contain data-modifying statements in WITH")));

    // Fewer aliases than columns are allowed: (x) over SELECT a, b gives x, b. With (x, y, z) the
    // loop ends while z is still pending, which raises the error.
    if (stmt->aliases != NIL) {
        ListItem *alist_item = list_head(stmt->aliases);
        ListItem *targetList;
        foreach(targetList, viewParse->targetList)
        {
            auto *te = static_cast<TargetEntry *>(lfirst(targetList));
            if (te->resjunk)
                continue;
            te->resname = pstrdup(strVal(lfirst(alist_item)));
            alist_item = lnext(alist_item);
            // Stops before lfirst would read past the last alias; remaining columns keep their own
            // names.
            if (alist_item == nullptr)
                break;
        }
        if (alist_item != nullptr)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("CREATE VIEW specifies more column names than columns")));
    }

    if (stmt->view->relpersistence == 'u')
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("views cannot be unlogged because they do not have storage")));

    // Copied because the persistence may be changed below, and the statement must stay as it was.
    RangeVar *view = (RangeVar *) copyObject(stmt->view);
    if (view->relpersistence == 'p' && isViewOnTempTable(viewParse)) {
        view->relpersistence = 't';
        ereport(NOTICE, (errmsg("view \"%s\" will be a temporary view", view->relname)));
    }

    Oid viewOid = DefineVirtualRelation(view, viewParse->targetList, stmt->replace, stmt->options);
    /* The rule's checks must see the new relation. */
    CommandCounterIncrement();
    // Runs after the counter increment because it opens the view by its OID and needs its current
    // columns.
    viewParse = UpdateRangeTableOfViewParse(viewOid, viewParse);
    DefineViewRules(viewOid, viewParse, stmt->replace);
    return viewOid;
}
