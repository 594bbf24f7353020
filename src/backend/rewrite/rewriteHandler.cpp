/*
 * The query rewriter: target lists of data changes, rewrite locks, view
 * expansion and the firing of INSERT/UPDATE/DELETE rules.
 */
#include "corvex.h"

#include "rewrite/rewriteHandler.h"

#include "access/heapam.h"
#include "access/reloptions.h"
#include "catalog/qx_oids.h"
#include "commands/trigger.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/analyze.h"
#include "parser/parse_coerce.h"
#include "parser/parse_relation.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteManip.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"

#include <cstring>

namespace {

/* One rule firing under way: the rewriter refuses to fire the same event on the same relation inside it. */
struct RewriteEvent {
    // Both parts are compared, so an INSERT rule may cause an UPDATE of its own relation. Only the
    // same event on the same relation counts as recursion.
    Oid relation;
    CommandType event;
};

constexpr int32 event_number(CommandType event)
{
    return static_cast<int32>(event);
}

/* ---- target lists of INSERT, UPDATE and DELETE ---- */

/* The record or array an assignment to part of a column changes, or null for a whole-column value. */
Node *get_assignment_input(Node *node)
{
    if (node == nullptr)
        return nullptr;
    // Assigning to one field of a record column gives a FieldStore whose arg is the record before
    // the change. Assigning to an array element gives an ArrayRef whose refexpr is the array
    // before the change.
    if (IsA(node, FieldStore))
        return (Node *) ((FieldStore *) node)->arg;
    if (IsA(node, ArrayRef)) {
        ArrayRef *aref = (ArrayRef *) node;
        // Without an assignment expression the ArrayRef merely reads from an array, and is then a
        // whole value for the column.
        if (aref->refassgnexpr == nullptr)
            return nullptr;
        return (Node *) aref->refexpr;
    }
    return nullptr;
}

/* Merges a second assignment to the same column into the earlier one; only part assignments merge. */
TargetEntry *process_matched_tle(TargetEntry *src_tle, TargetEntry *prior_tle, const char *attrName)
{
    // The first assignment to a column passes through unchanged. rewriteTargetListIU keeps the
    // result in the column's slot and hands it back as prior_tle if another assignment follows.
    if (prior_tle == nullptr)
        return src_tle;

    Node *src_expr = (Node *) src_tle->expr;
    Node *prior_expr = (Node *) prior_tle->expr;
    Node *src_input = get_assignment_input(src_expr);
    Node *prior_input = get_assignment_input(prior_expr);
    // SET a = 1, a = 2 fails here, and so does SET a[1] = 5, a = b, because a whole-column value
    // has no input on which the other assignment could be chained.
    if (src_input == nullptr || prior_input == nullptr || exprType(src_expr) != exprType(prior_expr))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("multiple assignments to same column \"%s\"", attrName)));

    /* Both must change the same original value. */
    for (;;) {
        // Earlier merges leave a nest. In SET a[1] = 1, a[2] = 2, a[3] = 3 the third call gets the
        // a[2] assignment wrapped around the a[1] assignment, and the loop goes down to the column
        // itself, which is then compared with the input of a[3].
        Node *newbottom = get_assignment_input(prior_input);
        if (newbottom == nullptr)
            break;
        prior_input = newbottom;
    }
    if (!equal(src_input, prior_input))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("multiple assignments to same column \"%s\"", attrName)));

    Node *newexpr;
    if (IsA(src_expr, FieldStore)) {
        FieldStore *fstore = makeNode(FieldStore);
        // Two record assignments are flattened into one node: an earlier change of field 1 and a
        // later one of field 2 give fieldnums 1, 2 with newvals in the same order. The lists are
        // copied because list_concat would otherwise alter the source trees.
        if (IsA(prior_expr, FieldStore)) {
            memcpy(fstore, prior_expr, sizeof(FieldStore));
            fstore->newvals = list_concat(list_copy(((FieldStore *) prior_expr)->newvals),
                                          list_copy(((FieldStore *) src_expr)->newvals));
            fstore->fieldnums = list_concat(list_copy(((FieldStore *) prior_expr)->fieldnums),
                                            list_copy(((FieldStore *) src_expr)->fieldnums));
        } else {
            memcpy(fstore, src_expr, sizeof(FieldStore));
            fstore->arg = (Expr *) prior_expr;
        }
        newexpr = (Node *) fstore;
    } else if (IsA(src_expr, ArrayRef)) {
        ArrayRef *aref = makeNode(ArrayRef);
        memcpy(aref, src_expr, sizeof(ArrayRef));
        // The earlier assignment becomes the array that this one changes. It therefore takes
        // effect first, and the later assignment wins where both set the same element.
        aref->refexpr = (Expr *) prior_expr;
        newexpr = (Node *) aref;
    } else {
        // Not reached, since get_assignment_input gives a result for these two node types alone
        // and a null src_input was refused above.
        elog(ERROR, "cannot happen");
    }

    TargetEntry *result = flatCopyTargetEntry(src_tle);
    result->expr = (Expr *) newexpr;
    return result;
}

/* A NULL of the column's type, through its domain's checks so that NOT NULL domains refuse it. */
Node *typed_null_for_column(const FormData_qx_attribute *att)
{
    Node *expr = (Node *) makeConst(att->atttypid, -1, att->attcollation, att->attlen, (Datum) 0, true,
                                    att->attbyval);
    return coerce_to_domain(expr, InvalidOid, -1, att->atttypid, COERCIONFORM_IMPLICIT_CAST, -1, false, false);
}

/* Whether any item of any row of the VALUES entry is DEFAULT. */
bool searchForDefault(RangeTblEntry *rte)
{
    const ListItem *lc;
    foreach (lc, rte->values_lists) {
        const ListItem *lc2;
        foreach (lc2, (List *) lfirst(lc)) {
            Node *col = (Node *) lfirst(lc2);
            if (IsA(col, SetToDefault))
                return true;
        }
    }
    return false;
}

/* ---- rewrite locks and view expansion ---- */

bool acquireLocksOnSubLinks(Node *node, void *context)
{
    // AcquireRewriteLocks changes the query it is given, so the tree walked here must be the
    // caller's own. Both callers that pass a rule's condition copy it first.
    if (node == nullptr)
        return false;
    if (IsA(node, SubLink))
        AcquireRewriteLocks((Query *) ((SubLink *) node)->subselect, false);
    /* the test expression may hold sub-links of its own */
    return expression_tree_walker(node, acquireLocksOnSubLinks, context);
}

// Expands views in the sub-selects of expressions. The context is the list of views being
// expanded, so a view that reaches itself through a sub-select is still detected.
bool fireRIRonSubLink(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, SubLink)) {
        SubLink *sub = (SubLink *) node;
        sub->subselect = (Node *) fireRIRrules((Query *) sub->subselect, (List *) context, false);
    }
    return expression_tree_walker(node, fireRIRonSubLink, context);
}

/* Marks every relation and sub-query of the join tree for FOR UPDATE/SHARE. */
void markQueryForLocking(Query *qry, Node *jtnode, bool forUpdate, bool noWait, bool pushedDown)
{
    if (jtnode == nullptr)
        return;
    if (IsA(jtnode, RangeTblRef)) {
        int rti = ((RangeTblRef *) jtnode)->rtindex;
        RangeTblEntry *rte = rt_fetch(rti, qry->rtable);
        if (rte->rtekind == RE_RELATION) {
            /* foreign tables cannot lock rows */
            if (rte->relkind != 'f') {
                // Locking rows requires the right to update, so the permission is added together
                // with the row mark.
                applyLockingClause(qry, (Index) rti, forUpdate, noWait, pushedDown);
                rte->requiredPerms |= ACL_UPDATE;
            }
        } else if (rte->rtekind == RE_SUBQUERY) {
            applyLockingClause(qry, (Index) rti, forUpdate, noWait, pushedDown);
            // The mark on the entry belongs to this query level. The recursion marks the tables
            // inside, with pushedDown true because the clause comes from outside that sub-query.
            markQueryForLocking(rte->subquery, (Node *) rte->subquery->jointree, forUpdate, noWait, true);
        }
    } else if (IsA(jtnode, FromExpr)) {
        const ListItem *l;
        foreach (l, ((FromExpr *) jtnode)->fromlist)
            markQueryForLocking(qry, (Node *) lfirst(l), forUpdate, noWait, pushedDown);
    } else if (IsA(jtnode, JoinExpr)) {
        JoinExpr *j = (JoinExpr *) jtnode;
        markQueryForLocking(qry, j->larg, forUpdate, noWait, pushedDown);
        markQueryForLocking(qry, j->rarg, forUpdate, noWait, pushedDown);
    } else {
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    }
}

bool view_is_security_barrier(Relation relation)
{
    return relation->rd_options != nullptr && ((const StandardRelOptions *) relation->rd_options)->security_barrier;
}

/* Replaces range-table entry rt_index (a view) by a sub-query holding the view's query. */
Query *ApplyRetrieveRule(Query *parsetree, RewriteRule *rule, int rt_index, bool relation_level, Relation relation,
                         List *activeRIRs, bool forUpdatePushedDown)
{
    // Rules stored through DefineQueryRewrite meet these three conditions: check_select_rule
    // demands one action and no condition, and the column number is stored as -1.
    if (list_length(rule->actions) != 1)
        elog(ERROR, "expected just one rule action");
    if (rule->qual != nullptr)
        elog(ERROR, "cannot handle qualified ON SELECT rule");
    if (!relation_level)
        elog(ERROR, "cannot handle per-attribute ON SELECT rule");

    if (rt_index == parsetree->resultRelation) {
        /*
         * The view is the statement's own target and no rule rewrote it: the
         * executor changes it through its INSTEAD OF triggers. An INSERT
         * needs no old rows; UPDATE and DELETE read them through the view's
         * query, with a copy of the entry as the target.
         */
        if (parsetree->commandType == CommandType::Insert)
            return parsetree;
        if (parsetree->commandType != CommandType::Update && parsetree->commandType != CommandType::Delete)
            elog(ERROR, "unrecognized commandType: %d", (int) parsetree->commandType);
        RangeTblEntry *rte = rt_fetch(rt_index, parsetree->rtable);
        RangeTblEntry *newrte = copyObject(rte);
        // The appended copy becomes the target, while position rt_index turns into the view's
        // sub-query below. With two entries and the view at 1, the copy is entry 3 and
        // resultRelation changes from 1 to 3, by which fireRIRrules recognizes it later.
        parsetree->rtable = lappend(parsetree->rtable, newrte);
        parsetree->resultRelation = list_length(parsetree->rtable);
        /* the permission checks stay with the target */
        rte->requiredPerms = 0;
        rte->checkAsUser = InvalidOid;
        rte->selectedCols = nullptr;
        rte->modifiedCols = nullptr;
        // References elsewhere in the statement keep rt_index and so read the old row from the
        // view's query. Those in RETURNING must show the row of the target and are moved to the
        // new entry. The list is copied first because ChangeVarNodes works in place.
        parsetree->returningList = copyObject(parsetree->returningList);
        ChangeVarNodes((Node *) parsetree->returningList, rt_index, parsetree->resultRelation, 0);
    }

    // FOR UPDATE/SHARE on the view has two effects on the tables inside: a stronger relation lock
    // in AcquireRewriteLocks, and row marks set by markQueryForLocking at the end. A clause from
    // an outer level counts for the relation lock too.
    RowMarkClause *rc = get_parse_rowmark(parsetree, (Index) rt_index);
    forUpdatePushedDown |= (rc != nullptr);

    // The rule is shared through the relation's cache entry and must be copied before it is
    // changed. Locking precedes expansion because fireRIRrules opens relations with NoLock and
    // relies on locks already held.
    Query *rule_action = copyObject((Query *) linitial(rule->actions));
    AcquireRewriteLocks(rule_action, forUpdatePushedDown);
    rule_action = fireRIRrules(rule_action, activeRIRs, forUpdatePushedDown);

    RangeTblEntry *rte = rt_fetch(rt_index, parsetree->rtable);
    rte->rtekind = RE_SUBQUERY;
    rte->relid = InvalidOid;
    rte->security_barrier = view_is_security_barrier(relation);
    rte->subquery = rule_action;
    rte->inh = false;

    /* The outer query's rights on the view are checked on the view's own entry in its query. */
    RangeTblEntry *subrte = rt_fetch(PRS2_OLD_VARNO, rule_action->rtable);
    Assert(subrte->relid == RelationGetRelid(relation));
    // The OLD entry of the view's query still names the view, because fireRIRrules leaves an
    // unused entry unexpanded. It carries the permission check from now on, and the sub-query
    // entry is cleared below so that the check is made once. If the view is the statement's
    // target, these fields were emptied above and the check stays with the appended copy.
    subrte->requiredPerms = rte->requiredPerms;
    subrte->checkAsUser = rte->checkAsUser;
    subrte->selectedCols = rte->selectedCols;
    subrte->modifiedCols = rte->modifiedCols;
    rte->requiredPerms = 0;
    rte->checkAsUser = InvalidOid;
    rte->selectedCols = nullptr;
    rte->modifiedCols = nullptr;

    // By now nested views have become sub-queries themselves, so the recursion also reaches the
    // tables beneath them.
    if (rc != nullptr)
        markQueryForLocking(rule_action, (Node *) rule_action->jointree, rc->forUpdate, rc->noWait, true);
    return parsetree;
}

/* ---- rules of INSERT, UPDATE and DELETE ---- */

/* The rules of the relation that fire for the event, in the rule set's order. */
List *matchLocks(CommandType event, RelationRuleSet *rulelocks)
{
    if (rulelocks == nullptr)
        return NIL;
    List *matching_locks = NIL;
    for (int i = 0; i < rulelocks->numLocks; i++) {
        RewriteRule *oneLock = rulelocks->rules[i];
        // The firing mode concerns rules on data changes alone. In a replica session 'O' and 'D'
        // are passed over, in other sessions 'R' and 'D'; a rule with another mode character fires
        // in both.
        if (oneLock->event != event_number(CommandType::Select)) {
            if (SessionReplicationRole == SESSION_REPLICATION_ROLE_REPLICA) {
                if (oneLock->enabled == 'O' || oneLock->enabled == 'D')
                    continue;
            } else if (oneLock->enabled == 'R' || oneLock->enabled == 'D') {
                continue;
            }
        }
        if (oneLock->event == event_number(event))
            matching_locks = lappend(matching_locks, oneLock);
    }
    return matching_locks;
}

/* A copy of the query's FROM list, without the target's RangeTblRef when removert. */
List *adjustJoinTreeList(Query *parsetree, bool removert, int rt_index)
{
    List *newjointree = copyObject(parsetree->jointree->fromlist);
    if (removert) {
        const ListItem *l;
        foreach (l, newjointree) {
            RangeTblRef *rtr = (RangeTblRef *) lfirst(l);
            if (IsA(rtr, RangeTblRef) && rtr->rtindex == rt_index) {
                // The loop has to end right after the deletion, since its position refers to the
                // removed cell. Only top-level items are examined, so a target inside a join stays
                // where it is.
                newjointree = list_delete_ptr(newjointree, rtr);
                break;
            }
        }
    }
    return newjointree;
}

/* One rule action made to run in the input query's context. */
Query *rewriteRuleAction(Query *parsetree, Query *rule_action, Node *rule_qual, int rt_index, CommandType event,
                         bool *returning_flag)
{
    // The stored rule is shared and may fire again, so both trees are copied before renumbering.
    // The relations named in the copy must be locked as well, since they come from the rule and
    // not from the statement just analyzed.
    rule_action = copyObject(rule_action);
    rule_qual = copyObject(rule_qual);
    AcquireRewriteLocks(rule_action, false);
    (void) acquireLocksOnSubLinks(rule_qual, nullptr);

    // Suppose the input has 3 entries with its target at 1, and the action has OLD, NEW and t at
    // 1, 2 and 3. The shift makes them 4, 5 and 6, references to 4 are then turned into 1, and
    // new_varno is 5.
    const int rt_length = list_length(parsetree->rtable);
    const int new_varno = PRS2_NEW_VARNO + rt_length;

    Query **sub_action_ptr = nullptr;
    // For INSERT ... SELECT the inner SELECT is the part to adjust, and sub_action_ptr gives the
    // place where the finished version is put back. Otherwise sub_action is the action itself and
    // the pointer stays null.
    Query *sub_action = getInsertSelectQuery(rule_action, &sub_action_ptr);

    /* The input query's range table goes in front: shift the action's, then OLD is the input's target. */
    OffsetVarNodes((Node *) sub_action, rt_length, 0);
    OffsetVarNodes(rule_qual, rt_length, 0);
    ChangeVarNodes((Node *) sub_action, PRS2_OLD_VARNO + rt_length, rt_index, 0);
    ChangeVarNodes(rule_qual, PRS2_OLD_VARNO + rt_length, rt_index, 0);

    // The input's entries keep their numbers, so expressions taken from the input further down fit
    // without renumbering.
    sub_action->rtable = list_concat(copyObject(parsetree->rtable), sub_action->rtable);

    /* Sub-selects of the input's function and VALUES entries are now the action's too. */
    if (parsetree->hasSubLinks && !sub_action->hasSubLinks) {
        // The flag must be correct because fireRIRrules does not look for sub-selects when it is
        // false, and views inside them would stay unexpanded.
        const ListItem *lc;
        foreach (lc, parsetree->rtable) {
            RangeTblEntry *rte = (RangeTblEntry *) lfirst(lc);
            if (rte->rtekind == RE_FUNCTION)
                sub_action->hasSubLinks = checkExprHasSubLink(rte->funcexpr);
            else if (rte->rtekind == RE_VALUES)
                sub_action->hasSubLinks = checkExprHasSubLink((Node *) rte->values_lists);
            if (sub_action->hasSubLinks)
                break;
        }
    }

    if (sub_action->commandType != CommandType::Utility) {
        /*
         * The input's FROM items join the action. The target's own item is
         * kept only where a condition needs its rows and the action does not
         * already read it; otherwise it would multiply the action's rows.
         */
        bool keeporig = !rangeTableEntry_used((Node *) sub_action->jointree, rt_index, 0) &&
                        (rangeTableEntry_used(rule_qual, rt_index, 0) ||
                         rangeTableEntry_used(parsetree->jointree->quals, rt_index, 0));
        // Take UPDATE t SET a = 1 WHERE b = 2 and an action that mentions neither OLD nor NEW. The
        // WHERE clause uses t, so t stays and the action works once per matching row. Without a
        // WHERE clause or rule condition t is left out, and an action such as INSERT INTO log
        // VALUES (1) adds one row.
        List *newjointree = adjustJoinTreeList(parsetree, !keeporig, rt_index);
        if (newjointree != NIL) {
            if (sub_action->setOperations != nullptr)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("conditional UNION/INTERSECT/EXCEPT statements are not implemented")));
            sub_action->jointree->fromlist = list_concat(newjointree, sub_action->jointree->fromlist);
            if (parsetree->hasSubLinks && !sub_action->hasSubLinks)
                sub_action->hasSubLinks = checkExprHasSubLink((Node *) newjointree);
        }

        // The input's FROM items and conditions, now part of the action, may refer to its WITH
        // queries, so these come along. The references are by name, which is why a name used on
        // both sides is refused.
        if (parsetree->cteList != NIL) {
            const ListItem *lc;
            foreach (lc, parsetree->cteList) {
                CommonTableExpr *cte = (CommonTableExpr *) lfirst(lc);
                const ListItem *lc2;
                foreach (lc2, sub_action->cteList) {
                    CommonTableExpr *cte2 = (CommonTableExpr *) lfirst(lc2);
                    if (strcmp(cte->ctename, cte2->ctename) == 0)
                        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                        errmsg("WITH query name \"%s\" appears in both a rule action and the "
                                               "query being rewritten",
                                               cte->ctename)));
                }
            }
            sub_action->cteList = list_concat(sub_action->cteList, copyObject(parsetree->cteList));
        }
    }

    // Both conditions restrict the action: with OLD.a > 0 in the rule and WHERE b = 2 in the
    // statement, both must hold. They are added before NEW is resolved, so that NEW in the rule's
    // condition is replaced together with NEW in the action.
    AddQual(sub_action, rule_qual);
    AddQual(sub_action, parsetree->jointree->quals);

    if ((event == CommandType::Insert || event == CommandType::Update) &&
        sub_action->commandType != CommandType::Utility) {
        // References to NEW are replaced by what the statement assigns: after UPDATE t SET a = a +
        // 1, NEW.a in the action becomes t.a + 1. A DELETE has no new row and skips this step.
        sub_action = (Query *) ResolveNew((Node *) sub_action, new_varno, 0, rt_fetch(new_varno, sub_action->rtable),
                                          parsetree->targetList, event, rt_index, nullptr);
        if (sub_action_ptr != nullptr)
            *sub_action_ptr = sub_action;
        else
            rule_action = sub_action;
    }

    // A rule's RETURNING list serves only a statement that asks for one. If the statement does ask
    // and this action has no list, nothing is added here; RewriteQuery decides whether some other
    // rule supplied the rows.
    if (parsetree->returningList == NIL) {
        rule_action->returningList = NIL;
    } else if (rule_action->returningList != NIL) {
        if (*returning_flag)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot have RETURNING lists in multiple rules")));
        *returning_flag = true;
        // The statement's own list is kept, and its references to the target are filled from the
        // rule's list by column number. If b is column 2 and the rule returns x, upper(y), then
        // RETURNING b yields upper(y).
        rule_action->returningList = (List *) ResolveNew(
            (Node *) parsetree->returningList, parsetree->resultRelation, 0,
            rt_fetch(parsetree->resultRelation, parsetree->rtable), rule_action->returningList, CommandType::Select,
            0, &rule_action->hasSubLinks);
        if (parsetree->hasSubLinks && !rule_action->hasSubLinks)
            rule_action->hasSubLinks = checkExprHasSubLink((Node *) rule_action->returningList);
    }
    return rule_action;
}

/* Adds the negation of a qualified INSTEAD rule's condition to the query that runs where it does not. */
void CopyAndAddInvertedQual(Query *parsetree, Node *rule_qual, int rt_index, CommandType event)
{
    // The condition belongs to the shared rule, so a copy is changed. Calls for several rules on
    // the same query add up: with conditions c1 and c2 it ends up running where neither of them
    // holds.
    Node *new_qual = (Node *) copyObject(rule_qual);
    (void) acquireLocksOnSubLinks(new_qual, nullptr);
    ChangeVarNodes(new_qual, PRS2_OLD_VARNO, rt_index, 0);
    if (event == CommandType::Insert || event == CommandType::Update)
        new_qual = ResolveNew(new_qual, PRS2_NEW_VARNO, 0, rt_fetch(rt_index, parsetree->rtable),
                              parsetree->targetList, event, rt_index, &parsetree->hasSubLinks);
    AddInvertedQual(parsetree, new_qual);
}

// Builds the queries for the given rules and reports three things through pointers: whether an
// unconditional INSTEAD rule replaces the statement, whether a rule supplied its RETURNING list,
// and the statement narrowed by conditional INSTEAD rules. The flags must be false and the product
// null before the call, because they are set but not reset here.
List *fireRules(Query *parsetree, int rt_index, CommandType event, List *locks, bool *instead_flag,
                bool *returning_flag, Query **qual_product)
{
    List *results = NIL;
    const ListItem *l;
    foreach (l, locks) {
        RewriteRule *rule_lock = (RewriteRule *) lfirst(l);
        Node *event_qual = rule_lock->qual;
        QueryOrigin qsrc;
        if (!rule_lock->isInstead) {
            qsrc = QO_NON_INSTEAD_RULE;
        } else if (event_qual != nullptr) {
            qsrc = QO_QUAL_INSTEAD_RULE;
        } else {
            // From here on the statement itself does not run, so later conditional rules no longer
            // narrow it. A narrowed copy made by earlier rules is not put into the result by
            // RewriteQuery.
            qsrc = QO_INSTEAD_RULE;
            *instead_flag = true;
        }

        /* The input runs where no qualified INSTEAD rule applies, unless an unqualified one replaces it. */
        if (qsrc == QO_QUAL_INSTEAD_RULE && !*instead_flag) {
            if (*qual_product == nullptr)
                *qual_product = copyObject(parsetree);
            CopyAndAddInvertedQual(*qual_product, event_qual, rt_index, event);
        }

        const ListItem *r;
        foreach (r, rule_lock->actions) {
            Query *rule_action = (Query *) lfirst(r);
            // DO INSTEAD NOTHING yields no query, but the flag or the narrowed copy prepared above
            // still takes effect, so the statement is suppressed wholly or for the matching rows.
            if (rule_action->commandType == CommandType::Nothing)
                continue;
            rule_action = rewriteRuleAction(parsetree, rule_action, event_qual, rt_index, event, returning_flag);
            // The source tells RewriteQuery and QueryRewrite which kind of rule made the query.
            // The tag permission starts out false; QueryRewrite may grant it to one INSTEAD
            // action.
            rule_action->querySource = qsrc;
            rule_action->canSetTag = false;
            results = lappend(results, rule_action);
        }
    }
    return results;
}

void refuse_returning_without_rule(const char *routine, CommandType event, Relation rel)
{
    const char *command;
    const char *hint;
    switch (event) {
    case CommandType::Insert:
        command = "INSERT";
        hint = "You need an unconditional ON INSERT DO INSTEAD rule with a RETURNING clause.";
        break;
    case CommandType::Update:
        command = "UPDATE";
        hint = "You need an unconditional ON UPDATE DO INSTEAD rule with a RETURNING clause.";
        break;
    case CommandType::Delete:
        command = "DELETE";
        hint = "You need an unconditional ON DELETE DO INSTEAD rule with a RETURNING clause.";
        break;
    default:
        elog_as(routine, ERROR, "unrecognized commandType: %d", (int) event);
    }
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot perform %s RETURNING on relation \"%s\"", command, RelationGetRelationName(rel)),
                errhint("%s", hint)));
}

/* The query with its non-SELECT rules applied, recursively; rewrite_events holds the firings under way. */
List *RewriteQuery(Query *parsetree, List *rewrite_events)
{
    const CommandType event = parsetree->commandType;
    bool instead = false;
    bool returning = false;
    Query *qual_product = nullptr;
    List *rewritten = NIL;

    const ListItem *lc;
    foreach (lc, parsetree->cteList) {
        CommonTableExpr *cte = (CommonTableExpr *) lfirst(lc);
        Query *ctequery = (Query *) cte->ctequery;
        if (ctequery->commandType == CommandType::Select)
            continue;
        List *newstuff = RewriteQuery(ctequery, rewrite_events);
        // A WITH entry has room for one query, so any other number ends in an error. The code that
        // follows merely selects the message that fits the cause.
        if (list_length(newstuff) == 1) {
            cte->ctequery = (Node *) linitial(newstuff);
            continue;
        }
        if (newstuff == NIL)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("DO INSTEAD NOTHING rules are not supported for data-modifying statements in WITH")));
        const ListItem *lc2;
        foreach (lc2, newstuff) {
            const Query *q = (const Query *) lfirst(lc2);
            if (q->querySource == QO_QUAL_INSTEAD_RULE)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("conditional DO INSTEAD rules are not supported for data-modifying "
                                       "statements in WITH")));
            if (q->querySource == QO_NON_INSTEAD_RULE)
                ereport(ERROR,
                        (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                         errmsg("DO ALSO rules are not supported for data-modifying statements in WITH")));
        }
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("multi-statement DO INSTEAD rules are not supported for data-modifying statements "
                               "in WITH")));
    }

    if (event != CommandType::Select && event != CommandType::Utility) {
        const int result_relation = parsetree->resultRelation;
        RangeTblEntry *rt_entry = rt_fetch(result_relation, parsetree->rtable);
        /* analysis or AcquireRewriteLocks holds the lock */
        Relation rt_entry_relation = heap_open(rt_entry->relid, NoLock);

        // Target lists are completed before rules fire, because NEW in a rule is resolved from
        // them and must see the defaults already filled in.
        if (event == CommandType::Insert) {
            RangeTblEntry *values_rte = nullptr;
            if (list_length(parsetree->jointree->fromlist) == 1) {
                Node *item = (Node *) linitial(parsetree->jointree->fromlist);
                if (IsA(item, RangeTblRef)) {
                    RangeTblEntry *rte = rt_fetch(((RangeTblRef *) item)->rtindex, parsetree->rtable);
                    if (rte->rtekind == RE_VALUES)
                        values_rte = rte;
                }
            }
            if (values_rte != nullptr) {
                List *attrnos = NIL;
                // The column numbers are collected in the order of the original list, before it is
                // sorted by column. That is also the order of the items in a VALUES row, so
                // rewriteValuesRTE can pair the two.
                rewriteTargetListIU(parsetree, rt_entry_relation, &attrnos);
                rewriteValuesRTE(values_rte, rt_entry_relation, attrnos);
            } else {
                rewriteTargetListIU(parsetree, rt_entry_relation, nullptr);
            }
        } else if (event == CommandType::Update) {
            rewriteTargetListIU(parsetree, rt_entry_relation, nullptr);
            rewriteTargetListUD(parsetree, rt_entry, rt_entry_relation);
        } else if (event == CommandType::Delete) {
            rewriteTargetListUD(parsetree, rt_entry, rt_entry_relation);
        } else {
            elog(ERROR, "unrecognized commandType: %d", (int) event);
        }

        List *locks = matchLocks(event, rt_entry_relation->rd_rules);
        if (locks != NIL) {
            List *product_queries =
                fireRules(parsetree, result_relation, event, locks, &instead, &returning, &qual_product);
            // The recursion test applies only once a rule has produced a query, so DO INSTEAD
            // NOTHING cannot trigger it.
            if (product_queries != NIL) {
                const ListItem *n;
                foreach (n, rewrite_events) {
                    // If inserting into a fires an insert into b, and the rule of b inserts into
                    // a, the list holds both events when the rules of a fire again, and the match
                    // on a raises the error.
                    const RewriteEvent *rev = (const RewriteEvent *) lfirst(n);
                    if (rev->relation == RelationGetRelid(rt_entry_relation) && rev->event == event)
                        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                        errmsg("infinite recursion detected in rules for relation \"%s\"",
                                               RelationGetRelationName(rt_entry_relation))));
                }
                RewriteEvent *rev = palloc_object<RewriteEvent>();
                rev->relation = RelationGetRelid(rt_entry_relation);
                rev->event = event;
                rewrite_events = lcons(rev, rewrite_events);
                foreach (n, product_queries) {
                    List *newstuff = RewriteQuery((Query *) lfirst(n), rewrite_events);
                    rewritten = list_concat(rewritten, newstuff);
                }
                rewrite_events = list_delete_first(rewrite_events);
            }
        }

        // A narrowed statement counts as well as a replaced one: the rows taken over by the
        // conditional rule would be missing from its RETURNING result.
        if ((instead || qual_product != nullptr) && parsetree->returningList != NIL && !returning)
            refuse_returning_without_rule(QX_FUNCNAME_MACRO, event, rt_entry_relation);

        heap_close(rt_entry_relation, NoLock);
    }

    /* An INSERT runs before its rules' actions (they may read what it added); the others after. */
    if (!instead) {
        // The narrowed copy stands in for the statement where there is one. As a copy it keeps the
        // statement's querySource and canSetTag, so QueryRewrite treats it as the original query.
        Query *original = qual_product != nullptr ? qual_product : parsetree;
        if (parsetree->commandType == CommandType::Insert)
            rewritten = lcons(original, rewritten);
        else
            rewritten = lappend(rewritten, original);
    }

    // Rule actions receive their own copies of the WITH list, so several queries would each run
    // the WITH queries. Utility statements do not receive the list and are left out of the count.
    if (parsetree->cteList != NIL) {
        int qcount = 0;
        foreach (lc, rewritten) {
            if (((const Query *) lfirst(lc))->commandType != CommandType::Utility)
                qcount++;
        }
        if (qcount > 1)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("WITH cannot be used in a query that is rewritten by rules into multiple "
                                   "queries")));
    }
    return rewritten;
}

} // namespace

// Looks for the column's own default, then for that of its type, and returns null if there is
// neither, leaving the meaning of null to the caller. The expression is converted as in an
// assignment, so an integer default for a numeric(10,2) column is cast to that type. The number
// attrno counts from 1.
Node *build_column_default(Relation rel, int attrno)
{
    TupleDesc rd_att = rel->rd_att;
    const FormData_qx_attribute *att_tup = rd_att->attrs[attrno - 1];
    const Oid atttype = att_tup->atttypid;
    const int32 atttypmod = att_tup->atttypmod;

    Node *expr = nullptr;
    if (rd_att->constr != nullptr && rd_att->constr->num_defval > 0) {
        const AttrDefault *defval = rd_att->constr->defval;
        int ndef = rd_att->constr->num_defval;
        while (--ndef >= 0) {
            if (attrno == defval[ndef].adnum) {
                expr = (Node *) stringToNode(defval[ndef].adbin);
                break;
            }
        }
    }
    if (expr == nullptr)
        expr = get_typdefault(atttype);
    if (expr == nullptr)
        return nullptr;

    const Oid exprtype = exprType(expr);
    Node *coerced = coerce_to_target_type(nullptr, expr, exprtype, atttype, atttypmod, CAST_ASSIGNMENT,
                                          COERCIONFORM_IMPLICIT_CAST, -1);
    if (coerced == nullptr)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("column \"%s\" is of type %s but default expression is of type %s",
                               NameStr(att_tup->attname), format_type_be(atttype), format_type_be(exprtype)),
                        errhint("You will need to rewrite or cast the expression.")));
    return coerced;
}

// Sorts the target list by column through an array with one slot per column, merging repeated
// assignments and filling in defaults; junk entries follow. For INSERT INTO t (c, a) on columns a,
// b, c, slots 3 and 1 are filled, attrno_list becomes 3, 1, and the result is a, the default of b
// if it has one, and c.
void rewriteTargetListIU(Query *parsetree, Relation target_relation, List **attrno_list)
{
    const CommandType commandType = parsetree->commandType;
    const int numattrs = target_relation->rd_att->natts;
    TargetEntry **new_tles = palloc0_array<TargetEntry *>((Size) (numattrs > 0 ? numattrs : 1));
    int next_junk_attrno = numattrs + 1;
    List *junk_tlist = NIL;

    if (attrno_list != nullptr)
        *attrno_list = NIL;

    const ListItem *temp;
    foreach (temp, parsetree->targetList) {
        TargetEntry *old_tle = (TargetEntry *) lfirst(temp);
        if (!old_tle->resjunk) {
            const int attrno = old_tle->resno;
            if (attrno < 1 || attrno > numattrs)
                elog(ERROR, "bogus resno %d in targetlist", attrno);
            const FormData_qx_attribute *att_tup = target_relation->rd_att->attrs[attrno - 1];
            if (attrno_list != nullptr)
                *attrno_list = lappend_int(*attrno_list, attrno);
            // The number was recorded above even for a dropped column, so the list stays in step
            // with the items of VALUES rows.
            if (att_tup->attisdropped)
                continue;
            new_tles[attrno - 1] = process_matched_tle(old_tle, new_tles[attrno - 1], NameStr(att_tup->attname));
        } else {
            // Junk entries are numbered on from the last column, from 4 in a table with three. An
            // entry that needs another number is copied first, which leaves the original node
            // unchanged.
            if (old_tle->resno != next_junk_attrno) {
                old_tle = flatCopyTargetEntry(old_tle);
                old_tle->resno = (int16) next_junk_attrno;
            }
            junk_tlist = lappend(junk_tlist, old_tle);
            next_junk_attrno++;
        }
    }

    List *new_tlist = NIL;
    for (int attrno = 1; attrno <= numattrs; attrno++) {
        const FormData_qx_attribute *att_tup = target_relation->rd_att->attrs[attrno - 1];
        TargetEntry *new_tle = new_tles[attrno - 1];
        if (att_tup->attisdropped)
            continue;

        // Defaults apply to a column left out of an INSERT and to an explicit DEFAULT in either
        // command. A column left out of an UPDATE is not touched by this.
        bool apply_default = (new_tle == nullptr && commandType == CommandType::Insert) ||
                             (new_tle != nullptr && new_tle->expr != nullptr && IsA(new_tle->expr, SetToDefault));
        if (apply_default) {
            Node *new_expr = build_column_default(target_relation, attrno);
            /* An INSERT leaves a column without default to the planner, which supplies the NULL. */
            if (new_expr == nullptr) {
                if (commandType == CommandType::Insert)
                    new_tle = nullptr;
                else
                    new_expr = typed_null_for_column(att_tup);
            }
            if (new_expr != nullptr)
                new_tle = makeTargetEntry((Expr *) new_expr, (int16) attrno, pstrdup(NameStr(att_tup->attname)),
                                          false);
        }

        /* An UPDATE of a view hands its INSTEAD OF trigger every column: unassigned ones keep their values. */
        if (new_tle == nullptr && commandType == CommandType::Update && RelationGetRelkind(target_relation) == 'v') {
            // This reference is made before views are expanded. When ApplyRetrieveRule later moves
            // resultRelation to the appended copy, the reference keeps the old number and so reads
            // the old value from the view's query.
            Node *new_expr = (Node *) makeVar((uint32) parsetree->resultRelation, (int16) attrno, att_tup->atttypid,
                                              att_tup->atttypmod, att_tup->attcollation, 0);
            new_tle = makeTargetEntry((Expr *) new_expr, (int16) attrno, pstrdup(NameStr(att_tup->attname)), false);
        }

        if (new_tle != nullptr)
            new_tlist = lappend(new_tlist, new_tle);
    }
    pfree(new_tles);
    parsetree->targetList = list_concat(new_tlist, junk_tlist);
}

// Replaces the DEFAULT items of a multi-row INSERT. With attrnos 3, 1, a DEFAULT in second place
// takes the default of column 1. An item cannot be left out of a row, so a missing default becomes
// an explicit NULL here even though the command is an INSERT.
void rewriteValuesRTE(RangeTblEntry *rte, Relation target_relation, List *attrnos)
{
    if (!searchForDefault(rte))
        return;
    List *newValues = NIL;
    const ListItem *lc;
    foreach (lc, rte->values_lists) {
        List *sublist = (List *) lfirst(lc);
        List *newList = NIL;
        /* pairing stops at the shorter of the row and the column list */
        const ListItem *lc2 = list_head(sublist);
        const ListItem *lc3 = list_head(attrnos);
        for (; lc2 != nullptr && lc3 != nullptr; lc2 = lnext(lc2), lc3 = lnext(lc3)) {
            Node *col = (Node *) lfirst(lc2);
            const int attrno = lfirst_int(lc3);
            if (IsA(col, SetToDefault)) {
                const FormData_qx_attribute *att_tup = target_relation->rd_att->attrs[attrno - 1];
                Node *new_expr = nullptr;
                if (!att_tup->attisdropped)
                    new_expr = build_column_default(target_relation, attrno);
                if (new_expr == nullptr)
                    new_expr = typed_null_for_column(att_tup);
                newList = lappend(newList, new_expr);
            } else {
                newList = lappend(newList, col);
            }
        }
        newValues = lappend(newValues, newList);
    }
    rte->values_lists = newValues;
}

// Adds the junk entry that identifies the row to change: its ctid for an ordinary table, otherwise
// the whole old row, since a view has no stored row to point at.
void rewriteTargetListUD(Query *parsetree, RangeTblEntry *target_rte, Relation target_relation)
{
    Var *var;
    const char *attrname;
    if (RelationGetRelkind(target_relation) == 'r') {
        var = makeVar((uint32) parsetree->resultRelation, -1, TIDOID, -1, InvalidOid, 0);
        attrname = "ctid";
    } else {
        var = makeWholeRowVar(target_rte, (uint32) parsetree->resultRelation, 0, false);
        attrname = "wholerow";
    }
    TargetEntry *tle =
        makeTargetEntry((Expr *) var, (int16) (list_length(parsetree->targetList) + 1), pstrdup(attrname), true);
    parsetree->targetList = lappend(parsetree->targetList, tle);
}

// Prepares a query that was stored, or is about to be rewritten, by locking its relations through
// sub-queries, WITH queries and sub-links. Later steps open these relations with NoLock. The tree
// is updated in place, so a stored rule must be copied before the call.
void AcquireRewriteLocks(Query *parsetree, bool forUpdatePushedDown)
{
    int rt_index = 0;
    const ListItem *l;
    foreach (l, parsetree->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(l);
        rt_index++;
        switch (rte->rtekind) {
        case RE_RELATION: {
            LockMode lockmode;
            // The lock that the use of the entry requires is taken at once. Starting with a weaker
            // one and raising it later could deadlock with a session doing the same.
            if (rt_index == parsetree->resultRelation)
                lockmode = RowExclusiveLock;
            else if (forUpdatePushedDown || get_parse_rowmark(parsetree, (Index) rt_index) != nullptr)
                lockmode = RowShareLock;
            else
                lockmode = AccessShareLock;
            Relation rel = relation_open(rte->relid, lockmode);
            /* the kind may have changed since the query was stored (a table that became a view) */
            rte->relkind = RelationGetRelkind(rel);
            relation_close(rel, NoLock);
            break;
        }
        case RE_JOIN: {
            /* A column dropped since the query was stored is read as a NULL. */
            List *newaliasvars = NIL;
            const ListItem *ll;
            foreach (ll, rte->joinaliasvars) {
                Node *aliasitem = (Node *) lfirst(ll);
                if (aliasitem != nullptr && IsA(aliasitem, Var)) {
                    const Var *aliasvar = (const Var *) aliasitem;
                    // A join follows its inputs in the range table, so the join at position 3 may
                    // refer to entries 1 and 2 but not to itself or a later one.
                    if ((int) aliasvar->varno >= rt_index)
                        elog(ERROR, "unexpected varno %d in JOIN RTE %d", (int) aliasvar->varno, rt_index);
                    RangeTblEntry *curinputrte = rt_fetch(aliasvar->varno, parsetree->rtable);
                    // The item is replaced and not removed, because references to the join's
                    // columns count positions in this list.
                    if (get_rte_attribute_is_dropped(curinputrte, aliasvar->varattno))
                        aliasitem = (Node *) makeNullConst(INT4OID, -1, InvalidOid);
                }
                newaliasvars = lappend(newaliasvars, aliasitem);
            }
            rte->joinaliasvars = newaliasvars;
            break;
        }
        case RE_SUBQUERY:
            AcquireRewriteLocks(rte->subquery,
                                forUpdatePushedDown || get_parse_rowmark(parsetree, (Index) rt_index) != nullptr);
            break;
        default:
            break;
        }
    }

    // A row-locking clause outside does not reach into WITH queries, hence the false here and in
    // fireRIRrules.
    foreach (l, parsetree->cteList)
        AcquireRewriteLocks((Query *) ((CommonTableExpr *) lfirst(l))->ctequery, false);

    if (parsetree->hasSubLinks)
        query_tree_walker(parsetree, acquireLocksOnSubLinks, nullptr,
                          WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
}

// Turns the views that the query uses into sub-queries, working in place, and returns the query.
// Views inside a view's query are handled by the recursive call in ApplyRetrieveRule, with
// activeRIRs holding the OIDs of the views open on the way down. The relations must be locked
// beforehand.
Query *fireRIRrules(Query *parsetree, List *activeRIRs, bool forUpdatePushedDown)
{
    // Remembered because expanding a target view moves resultRelation to an appended entry. The
    // comparison in the loop tells that entry from the original target.
    const int origResultRelation = parsetree->resultRelation;

    /* The length is read anew each time: expansion may append entries. */
    int rt_index = 0;
    while (rt_index < list_length(parsetree->rtable)) {
        ++rt_index;
        RangeTblEntry *rte = rt_fetch(rt_index, parsetree->rtable);

        if (rte->rtekind == RE_SUBQUERY) {
            rte->subquery =
                fireRIRrules(rte->subquery, activeRIRs,
                             forUpdatePushedDown || get_parse_rowmark(parsetree, (Index) rt_index) != nullptr);
            continue;
        }
        if (rte->rtekind != RE_RELATION)
            continue;
        /* entries that rule rewriting left behind unused are not expanded */
        if (rt_index != parsetree->resultRelation && !rangeTableEntry_used((Node *) parsetree, rt_index, 0))
            continue;
        /* the copy of a view target that ApplyRetrieveRule appended stays a relation */
        if (rt_index == parsetree->resultRelation && rt_index != origResultRelation)
            continue;

        Relation rel = heap_open(rte->relid, NoLock);
        RelationRuleSet *rules = rel->rd_rules;
        List *locks = NIL;
        if (rules != nullptr) {
            for (int i = 0; i < rules->numLocks; i++) {
                RewriteRule *rule = rules->rules[i];
                if (rule->event != event_number(CommandType::Select))
                    continue;
                if (rule->attrno > 0 && !attribute_used((Node *) parsetree, rt_index, rule->attrno, 0))
                    continue;
                locks = lappend(locks, rule);
            }
        }
        if (locks != NIL) {
            // If v1 reads v2 and v2 reads v1, the list holds v2 and v1 when v1 turns up the second
            // time, and the error ends what would be an endless expansion.
            if (list_member_oid(activeRIRs, RelationGetRelid(rel)))
                ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                                errmsg("infinite recursion detected in rules for relation \"%s\"",
                                       RelationGetRelationName(rel))));
            // The view is listed only while its own rule is applied, so using the same view twice
            // side by side, as in a self-join, is no recursion.
            activeRIRs = lcons_oid(RelationGetRelid(rel), activeRIRs);
            const ListItem *l;
            foreach (l, locks) {
                RewriteRule *rule = (RewriteRule *) lfirst(l);
                parsetree = ApplyRetrieveRule(parsetree, rule, rt_index, rule->attrno == -1, rel, activeRIRs,
                                              forUpdatePushedDown);
            }
            activeRIRs = list_delete_first(activeRIRs);
        }
        heap_close(rel, NoLock);
    }

    const ListItem *lc;
    foreach (lc, parsetree->cteList) {
        CommonTableExpr *cte = (CommonTableExpr *) lfirst(lc);
        cte->ctequery = (Node *) fireRIRrules((Query *) cte->ctequery, activeRIRs, false);
    }

    // Sub-selects in expressions come last. The flags leave out the sub-queries and WITH queries
    // already expanded above.
    if (parsetree->hasSubLinks)
        query_tree_walker(parsetree, fireRIRonSubLink, (void *) activeRIRs,
                          WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
    return parsetree;
}

// Turns one analyzed statement into the queries to be run, in order. Rules on data changes are
// applied first and views are expanded afterwards, because rule actions can bring further views
// into the result. The list may be empty, as after an unconditional DO INSTEAD NOTHING.
List *QueryRewrite(Query *parsetree)
{
    const uint32 input_query_id = parsetree->queryId;
    Assert(parsetree->querySource == QO_ORIGINAL);
    Assert(parsetree->canSetTag);

    List *querylist = RewriteQuery(parsetree, NIL);

    List *results = NIL;
    const ListItem *l;
    foreach (l, querylist) {
        Query *query = fireRIRrules((Query *) lfirst(l), NIL, false);
        query->queryId = input_query_id;
        results = lappend(results, query);
    }

    /*
     * The original query sets the command tag when it survived; otherwise the
     * last INSTEAD action of the same kind does; else nothing does.
     */
    const CommandType origCmdType = parsetree->commandType;
    bool foundOriginalQuery = false;
    Query *lastInstead = nullptr;
    foreach (l, results) {
        Query *query = (Query *) lfirst(l);
        // The narrowed copy made for conditional INSTEAD rules is found here too, since it carries
        // the source of the statement it was copied from.
        if (query->querySource == QO_ORIGINAL) {
            Assert(query->canSetTag);
            foundOriginalQuery = true;
            break;
        }
        Assert(!query->canSetTag);
        // Later matches overwrite earlier ones. If an UPDATE is replaced by an UPDATE, an INSERT
        // and a second UPDATE, the second UPDATE sets the tag; if it is replaced by an INSERT
        // alone, no query does.
        if (query->commandType == origCmdType &&
            (query->querySource == QO_INSTEAD_RULE || query->querySource == QO_QUAL_INSTEAD_RULE))
            lastInstead = query;
    }
    if (!foundOriginalQuery && lastInstead != nullptr)
        lastInstead->canSetTag = true;
    return results;
}
