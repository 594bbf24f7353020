/*
 * Transformation of utility statements that carry expressions: CREATE RULE.
 *
 * TODO(standin:parser): CREATE TABLE, CREATE INDEX, ALTER TABLE and CREATE
 * SCHEMA transformation; only what rule definition needs is here.
 */
#include "corvex.h"

#include "parser/parse_utilcmd.h"

#include "access/heapam.h"
#include "nodes/makefuncs.h"
#include "parser/analyze.h"
#include "parser/parse_clause.h"
#include "parser/parse_collate.h"
#include "parser/parse_relation.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteManip.h"
#include "utils/rel.h"

namespace {

/* The rule's placeholders for rel, entries 1 and 2 of pstate; they check no privileges themselves. */
void add_rule_placeholders(ParseState *pstate, Relation rel, RangeTblEntry **oldrte, RangeTblEntry **newrte)
{
    *oldrte = addRangeTableEntryForRelation(pstate, rel, makeAlias("old", NIL), false, false);
    *newrte = addRangeTableEntryForRelation(pstate, rel, makeAlias("new", NIL), false, false);
    (*oldrte)->requiredPerms = 0;
    (*newrte)->requiredPerms = 0;
}

void refuse_placeholder_in_with(Query *top_subqry, Query *sub_qry, int varno, const char *message)
{
    if (rangeTableEntry_used((Node *) top_subqry->cteList, varno, 0) ||
        rangeTableEntry_used((Node *) sub_qry->cteList, varno, 0))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s", message)));
}

} // namespace

List *transformCreateStmt(CreateStmt *, const char *)
{
    /* TODO(standin:parser): the real body follows in this file. */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("CREATE TABLE is not supported yet")));
}

void transformRuleStmt(RuleStmt *stmt, const char *queryString, List **actions, Node **whereClause)
{
    Relation rel = heap_openrv(stmt->relation, AccessExclusiveLock);

    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = queryString;
    RangeTblEntry *oldrte;
    RangeTblEntry *newrte;
    add_rule_placeholders(pstate, rel, &oldrte, &newrte);

    /* The condition sees what the event has: a DELETE has no new row, an INSERT no old one. */
    switch (stmt->event) {
    case CommandType::Select:
    case CommandType::Delete:
        addRTEtoQuery(pstate, oldrte, false, true, true);
        break;
    case CommandType::Insert:
        addRTEtoQuery(pstate, newrte, false, true, true);
        break;
    case CommandType::Update:
        addRTEtoQuery(pstate, oldrte, false, true, true);
        addRTEtoQuery(pstate, newrte, false, true, true);
        break;
    default:
        elog(ERROR, "unrecognized event type: %d", (int) stmt->event);
    }

    *whereClause = transformWhereClause(pstate, (Node *) copyObject(stmt->where_clause), "WHERE");
    assign_expr_collations(pstate, *whereClause);
    if (list_length(pstate->rangeTable) != 2)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("rule WHERE condition cannot contain references to other relations")));
    if (pstate->hasAggregates)
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("cannot use aggregate function in rule WHERE condition")));
    if (pstate->hasWindowFunctions)
        ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                        errmsg("cannot use window function in rule WHERE condition")));

    if (stmt->actions == NIL) {
        /* DO NOTHING: one query that does nothing, holding the placeholders */
        Query *nothing_qry = makeNode(Query);
        nothing_qry->commandType = CommandType::Nothing;
        nothing_qry->rtable = pstate->rangeTable;
        nothing_qry->jointree = makeFromExpr(NIL, nullptr);
        *actions = list_make1(nothing_qry);
    } else {
        List *newactions = NIL;
        const ListItem *l;
        foreach (l, stmt->actions) {
            Node *action = (Node *) lfirst(l);
            ParseState *sub_pstate = make_parsestate(nullptr);
            sub_pstate->sourceText = queryString;
            /* visible to qualified names only, and not joined unless used */
            RangeTblEntry *sub_old;
            RangeTblEntry *sub_new;
            add_rule_placeholders(sub_pstate, rel, &sub_old, &sub_new);
            addRTEtoQuery(sub_pstate, sub_old, false, true, false);
            addRTEtoQuery(sub_pstate, sub_new, false, true, false);

            Query *top_subqry = transformStmt(sub_pstate, (Node *) copyObject(action));

            if (*whereClause != nullptr && top_subqry->commandType == CommandType::Utility)
                ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                errmsg("rules with WHERE conditions can only have SELECT, INSERT, UPDATE, or "
                                       "DELETE actions")));

            Query *sub_qry = getInsertSelectQuery(top_subqry, nullptr);
            if (sub_qry->setOperations != nullptr && *whereClause != nullptr)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("conditional UNION/INTERSECT/EXCEPT statements are not implemented")));

            bool has_old = rangeTableEntry_used((Node *) sub_qry, PRS2_OLD_VARNO, 0) ||
                           rangeTableEntry_used(*whereClause, PRS2_OLD_VARNO, 0);
            bool has_new = rangeTableEntry_used((Node *) sub_qry, PRS2_NEW_VARNO, 0) ||
                           rangeTableEntry_used(*whereClause, PRS2_NEW_VARNO, 0);
            switch (stmt->event) {
            case CommandType::Select:
                if (has_old)
                    ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                    errmsg("ON SELECT rule cannot use OLD")));
                if (has_new)
                    ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                    errmsg("ON SELECT rule cannot use NEW")));
                break;
            case CommandType::Insert:
                if (has_old)
                    ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                    errmsg("ON INSERT rule cannot use OLD")));
                break;
            case CommandType::Delete:
                if (has_new)
                    ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                    errmsg("ON DELETE rule cannot use NEW")));
                break;
            default:
                break;
            }

            refuse_placeholder_in_with(top_subqry, sub_qry, PRS2_OLD_VARNO, "cannot refer to OLD within WITH query");
            refuse_placeholder_in_with(top_subqry, sub_qry, PRS2_NEW_VARNO, "cannot refer to NEW within WITH query");

            /*
             * An action that reads OLD (or NEW of an UPDATE, which stands for
             * the updated row) runs once per affected row: OLD joins its FROM.
             */
            if (has_old || (has_new && stmt->event == CommandType::Update)) {
                if (sub_qry->setOperations != nullptr)
                    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                    errmsg("conditional UNION/INTERSECT/EXCEPT statements are not implemented")));
                sub_pstate->rangeTable = sub_qry->rtable;
                sub_pstate->joinTreeItems = sub_qry->jointree->fromlist;
                addRTEtoQuery(sub_pstate, rt_fetch(PRS2_OLD_VARNO, sub_qry->rtable), true, false, false);
                sub_qry->jointree->fromlist = sub_pstate->joinTreeItems;
            }

            newactions = lappend(newactions, top_subqry);
            free_parsestate(sub_pstate);
        }
        *actions = newactions;
    }

    free_parsestate(pstate);
    heap_close(rel, NoLock);
}
