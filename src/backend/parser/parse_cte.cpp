/*
 * Common table expressions (WITH): order of analysis, output columns and
 * the well-formedness rules of recursive items.
 */
#include "parser/parse_cte.h"

#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/analyze.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"

#include <cstring>
#include <utility>

namespace {

/* Where a self-reference stands while a recursive item is checked. */
enum RecursionContext {
    // The values index recursion_errormsgs, so the enum and that array must keep the same order.
    // Zero is the one value at which a self-reference is accepted, and it has no message.
    RECURSION_OK = 0,
    RECURSION_NONRECURSIVETERM = 1,
    RECURSION_SUBLINK = 2,
    RECURSION_OUTERJOIN = 3,
    RECURSION_INTERSECT = 4,
    RECURSION_EXCEPT = 5,
};

/* The message for a self-reference in each context (none where it is allowed). */
constexpr const char *recursion_errormsgs[] = {
    nullptr,
    "recursive reference to query \"%s\" must not appear within its non-recursive term",
    "recursive reference to query \"%s\" must not appear within a subquery",
    "recursive reference to query \"%s\" must not appear within an outer join",
    "recursive reference to query \"%s\" must not appear within INTERSECT",
    "recursive reference to query \"%s\" must not appear within EXCEPT",
};

/* One item of a WITH RECURSIVE list with the list positions it depends on. */
struct CteSortItem {
    CommonTableExpr *cte;
    // Original list position. It is the number stored in other items' depends_on sets and moves
    // with the item when the sort swaps array slots, so after sorting it need not equal the array
    // index.
    int id;
    // Holds ids of other items only. A self-reference is recorded as cterecursive instead, because
    // an item waiting on itself could never become ready in TopologicalSort.
    Bitmapset *depends_on;
};

// Shared state of both tree walks, the dependency walk and the well-formedness walk. The
// dependency walk uses items, curitem and innerwiths; the second walk also uses selfrefcount and
// context, which are set again before each part it checks.
struct CteAnalysisState {
    ParseState *pstate;
    CteSortItem *items;
    int numitems;
    // Array index, not id, of the item being walked. The two agree during the dependency walk and
    // may differ once the items are sorted.
    int curitem;
    List *innerwiths; /* name lists (of CommonTableExpr) of inner WITHs in scope, innermost first */
    // Self-references accepted so far in the part being walked; the second one raises an error.
    int selfrefcount;
    RecursionContext context;
};

/* The output list of an analysed WITH query. */
List *cte_output_list(CommonTableExpr *cte)
{
    // Valid only after analyzeCTE has replaced the raw statement with its Query. A data-modifying
    // query exposes its RETURNING list, which is NIL when there is none.
    Query *query = (Query *) cte->ctequery;
    return query->commandType == CommandType::Select ? query->targetList : query->returningList;
}

/* Whether an inner WITH in scope defines name, hiding this list's item. */
bool hidden_by_inner_with(CteAnalysisState *cstate, const char *name)
{
    ListItem *lc;
    // Plain existence is enough here: whichever inner level defines the name, the reference does
    // not mean an item of the list being checked.
    foreach (lc, cstate->innerwiths) {
        ListItem *lc2;
        foreach (lc2, (List *) lfirst(lc)) {
            if (strcmp(name, ((CommonTableExpr *) lfirst(lc2))->ctename) == 0)
                return true;
        }
    }
    return false;
}

/*
 * Walks the items of a statement's own WITH clause with walker, with the
 * scoping of inner names, then calls body with them in scope.
 */
template <typename Body>
void walk_inner_with(WithClause *with, tree_walker_callback walker, CteAnalysisState *cstate, Body body)
{
    ListItem *lc;
    // The order of pushing and walking sets the visibility. In the recursive case the full list is
    // pushed first, so even the first item's query sees the last item's name as an inner one.
    if (with->recursive) {
        /* Every item of a recursive inner WITH hides outer names everywhere in it. */
        cstate->innerwiths = lcons(with->ctes, cstate->innerwiths);
        foreach (lc, with->ctes)
            walker(((CommonTableExpr *) lfirst(lc))->ctequery, cstate);
    } else {
        /* A plain inner WITH item hides outer names only after it. */
        cstate->innerwiths = lcons(NIL, cstate->innerwiths);
        // Each item is added to the top entry only after its own query was walked. For WITH a AS
        // (... FROM b), b AS (...), the b inside a still means the outer b, while a later item or
        // the body would get the inner one.
        foreach (lc, with->ctes) {
            CommonTableExpr *cte = (CommonTableExpr *) lfirst(lc);
            walker(cte->ctequery, cstate);
            ListItem *top = list_head(cstate->innerwiths);
            // The head cell is written back because appending to an empty list yields a new list;
            // without the store the names would be lost.
            lfirst(top) = lappend((List *) lfirst(top), cte);
        }
    }
    // The body runs while the names are still pushed, and the pop after it restores the list. The
    // callers' assertions that innerwiths is NIL rely on this pairing.
    body();
    cstate->innerwiths = list_delete_first(cstate->innerwiths);
}

// Finds the items of the list that the current one refers to. It works on raw parse trees, where a
// table name is still a RangeVar, and returns false throughout so that the walk covers the whole
// tree.
bool makeDependencyGraphWalker(Node *node, void *context)
{
    auto *cstate = static_cast<CteAnalysisState *>(context);
    if (node == nullptr)
        return false;
    if (IsA(node, RangeVar)) {
        RangeVar *rv = (RangeVar *) node;
        // A schema-qualified name can never mean a WITH item, and a name taken by an inner WITH
        // means that inner item.
        if (rv->schemaname != nullptr || hidden_by_inner_with(cstate, rv->relname))
            return false;
        // Names are unique in the list, as transformWithClause has already rejected duplicates, so
        // the first match settles it. A name that matches nothing is left alone, as it may be an
        // ordinary table or an item of an outer WITH.
        for (int i = 0; i < cstate->numitems; i++) {
            CommonTableExpr *cte = cstate->items[i].cte;
            if (strcmp(rv->relname, cte->ctename) == 0) {
                int myindex = cstate->curitem;
                if (i != myindex)
                    cstate->items[myindex].depends_on =
                        bms_add_member(cstate->items[myindex].depends_on, cstate->items[i].id);
                else
                    cte->cterecursive = true;
                break;
            }
        }
        return false;
    }
    if (IsA(node, SelectStmt) && ((SelectStmt *) node)->withClause != nullptr) {
        // The inner items go first, then the rest of the statement with their names in scope. The
        // generic walk in the body meets the same WithClause again, and the test below stops it
        // from being walked twice with the wrong scoping.
        walk_inner_with(((SelectStmt *) node)->withClause, makeDependencyGraphWalker, cstate,
                        [&] { raw_expression_tree_walker(node, makeDependencyGraphWalker, cstate); });
        return false;
    }
    /* Only a statement's own WITH is walked, above. */
    if (IsA(node, WithClause))
        return false;
    return raw_expression_tree_walker(node, makeDependencyGraphWalker, cstate);
}

/* Orders the items so that each depends only on items before it. */
void TopologicalSort(ParseState *pstate, CteSortItem *items, int numitems)
{
    // Slots before i are final. Each round picks the first remaining item with no open dependency,
    // swaps it into slot i and strikes its id from the sets of the rest. With a needing c, c
    // needing b and b needing nothing, round 0 gives b, a, c and frees c; round 1 gives b, c, a.
    for (int i = 0; i < numitems; i++) {
        int j;
        for (j = i; j < numitems; j++) {
            if (bms_is_empty(items[j].depends_on))
                break;
        }
        // No remaining item is free, so at least two of them wait on each other in a cycle. Direct
        // self-references cannot cause this, as they never enter depends_on.
        if (j >= numitems)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("mutual recursion between WITH items is not implemented"),
                            parser_errposition(pstate, items[i].cte->location)));
        if (i != j)
            std::swap(items[i], items[j]);
        for (j = i + 1; j < numitems; j++)
            items[j].depends_on = bms_del_member(items[j].depends_on, items[i].id);
    }
}

// Fills depends_on and cterecursive for the whole list, then sorts it. The sort has to wait until
// the last item is walked, because the walk stores dependencies by array index.
void makeDependencyGraph(CteAnalysisState *cstate)
{
    for (int i = 0; i < cstate->numitems; i++) {
        cstate->curitem = i;
        cstate->innerwiths = NIL;
        makeDependencyGraphWalker(cstate->items[i].cte->ctequery, cstate);
        Assert(cstate->innerwiths == NIL);
    }
    TopologicalSort(cstate->pstate, cstate->items, cstate->numitems);
}

bool checkWellFormedRecursionWalker(Node *node, void *context);

// Checks one SELECT or set operation, after any WITH of its own has been dealt with by the caller.
// It narrows the context for the operands that may not hold the self-reference and puts it back
// before returning.
void checkWellFormedSelectStmt(SelectStmt *stmt, CteAnalysisState *cstate)
{
    RecursionContext save_context = cstate->context;
    // Once a self-reference is forbidden, nothing further in can allow it again, so the generic
    // walk is enough and the error names the outer cause. An EXCEPT inside an outer join's
    // nullable side is reported as the outer join.
    if (save_context != RECURSION_OK) {
        raw_expression_tree_walker((Node *) stmt, checkWellFormedRecursionWalker, cstate);
        return;
    }
    switch (stmt->op) {
    case SO_NONE:
    case SO_UNION:
        // Neither form restricts anything by itself: operands, FROM, WHERE and the other clauses
        // are walked with the context still RECURSION_OK.
        raw_expression_tree_walker((Node *) stmt, checkWellFormedRecursionWalker, cstate);
        return;
    case SO_INTERSECT:
        // Without ALL, either operand of INTERSECT may hold the self-reference, though still only
        // one in total. With ALL, both are closed to it.
        if (stmt->all)
            cstate->context = RECURSION_INTERSECT;
        checkWellFormedRecursionWalker((Node *) stmt->larg, cstate);
        checkWellFormedRecursionWalker((Node *) stmt->rarg, cstate);
        break;
    case SO_EXCEPT:
        // The left operand is closed only under ALL, the right one in both cases. So t EXCEPT x
        // passes, while x EXCEPT t and t EXCEPT ALL x are rejected.
        if (stmt->all)
            cstate->context = RECURSION_EXCEPT;
        checkWellFormedRecursionWalker((Node *) stmt->larg, cstate);
        cstate->context = RECURSION_EXCEPT;
        checkWellFormedRecursionWalker((Node *) stmt->rarg, cstate);
        break;
    default:
        elog(ERROR, "unrecognized set op: %d", (int) stmt->op);
    }
    // The operands' restriction must not leak into the clauses of the set operation itself, which
    // are walked here one by one because this branch bypasses the generic walk.
    cstate->context = save_context;
    checkWellFormedRecursionWalker((Node *) stmt->sortClause, cstate);
    checkWellFormedRecursionWalker(stmt->limitOffset, cstate);
    checkWellFormedRecursionWalker(stmt->limitCount, cstate);
    checkWellFormedRecursionWalker((Node *) stmt->lockingClause, cstate);
}

// Looks for references to the current item and judges them by cstate->context. Branches that
// change the context restore save_context before leaving, so siblings walked later are not
// affected.
bool checkWellFormedRecursionWalker(Node *node, void *context)
{
    auto *cstate = static_cast<CteAnalysisState *>(context);
    RecursionContext save_context = cstate->context;
    if (node == nullptr)
        return false;
    if (IsA(node, RangeVar)) {
        RangeVar *rv = (RangeVar *) node;
        if (rv->schemaname != nullptr || hidden_by_inner_with(cstate, rv->relname))
            return false;
        // Only the item's own name matters here. References to other items of the list were
        // handled by the dependency sort, which also ruled out indirect recursion.
        CommonTableExpr *mycte = cstate->items[cstate->curitem].cte;
        if (strcmp(rv->relname, mycte->ctename) == 0) {
            // The context is tested before counting, so selfrefcount covers only references in
            // allowed places.
            if (cstate->context != RECURSION_OK)
                ereport(ERROR, (errcode(ERRCODE_INVALID_RECURSION),
                                errmsg(recursion_errormsgs[cstate->context], mycte->ctename),
                                parser_errposition(cstate->pstate, rv->location)));
            // The count runs over the entire term. FROM t AS a, t AS b raises it to 2 and fails at
            // the second reference, even though each one alone would be allowed.
            if (++cstate->selfrefcount > 1)
                ereport(ERROR, (errcode(ERRCODE_INVALID_RECURSION),
                                errmsg("recursive reference to query \"%s\" must not appear more than once",
                                       mycte->ctename),
                                parser_errposition(cstate->pstate, rv->location)));
        }
        return false;
    }
    if (IsA(node, SelectStmt)) {
        SelectStmt *stmt = (SelectStmt *) node;
        if (stmt->withClause != nullptr)
            walk_inner_with(stmt->withClause, checkWellFormedRecursionWalker, cstate,
                            [&] { checkWellFormedSelectStmt(stmt, cstate); });
        else
            checkWellFormedSelectStmt(stmt, cstate);
        return false;
    }
    if (IsA(node, WithClause))
        return false;
    if (IsA(node, JoinExpr)) {
        JoinExpr *j = (JoinExpr *) node;
        /* The nullable side of an outer join may not hold the self-reference. */
        RecursionContext nullable = save_context == RECURSION_OK ? RECURSION_OUTERJOIN : save_context;
        // With an open context, t LEFT JOIN x passes and x LEFT JOIN t fails; RIGHT mirrors this
        // and FULL closes both sides. A context that is already closed stays as it is, so its own
        // message is kept.
        switch (j->jointype) {
        case JoinKind::Inner:
            checkWellFormedRecursionWalker(j->larg, cstate);
            checkWellFormedRecursionWalker(j->rarg, cstate);
            break;
        case JoinKind::Left:
            checkWellFormedRecursionWalker(j->larg, cstate);
            cstate->context = nullable;
            checkWellFormedRecursionWalker(j->rarg, cstate);
            break;
        case JoinKind::Full:
            cstate->context = nullable;
            checkWellFormedRecursionWalker(j->larg, cstate);
            checkWellFormedRecursionWalker(j->rarg, cstate);
            break;
        case JoinKind::Right:
            cstate->context = nullable;
            checkWellFormedRecursionWalker(j->larg, cstate);
            cstate->context = save_context;
            checkWellFormedRecursionWalker(j->rarg, cstate);
            break;
        default:
            elog(ERROR, "unrecognized join type: %d", (int) j->jointype);
        }
        // The ON condition belongs to neither side, so it is walked under the context the join was
        // found in.
        cstate->context = save_context;
        checkWellFormedRecursionWalker(j->quals, cstate);
        return false;
    }
    if (IsA(node, SubLink)) {
        SubLink *sl = (SubLink *) node;
        // This replaces even a context that was already closed, so a self-reference in a sub-query
        // is reported as such, also within the non-recursive term.
        cstate->context = RECURSION_SUBLINK;
        checkWellFormedRecursionWalker(sl->subselect, cstate);
        cstate->context = save_context;
        // The test expression, such as the left side of x IN (SELECT ...), is evaluated in the
        // surrounding query and so keeps that query's context.
        checkWellFormedRecursionWalker(sl->testexpr, cstate);
        return false;
    }
    return raw_expression_tree_walker(node, checkWellFormedRecursionWalker, cstate);
}

// Applies the form rules to each item found to refer to itself. It needs makeDependencyGraph to
// have run, since that sets cterecursive, and the queries must still be raw.
void checkWellFormedRecursion(CteAnalysisState *cstate)
{
    ParseState *pstate = cstate->pstate;
    for (int i = 0; i < cstate->numitems; i++) {
        CommonTableExpr *cte = cstate->items[i].cte;
        SelectStmt *stmt = (SelectStmt *) cte->ctequery;
        Assert(!IsA(stmt, Query));
        // RECURSIVE applies to the whole list, but an item that never names itself is an ordinary
        // query and may have any form.
        if (!cte->cterecursive)
            continue;

        // The cast above is made before the node type is known, so this test has to come before
        // the first access to a SelectStmt field.
        if (!IsA(stmt, SelectStmt))
            ereport(ERROR, (errcode(ERRCODE_INVALID_RECURSION),
                            errmsg("recursive query \"%s\" must not contain data-modifying statements", cte->ctename),
                            parser_errposition(pstate, cte->location)));
        // Only the topmost operation counts. UNION groups from the left, so A UNION B UNION C has
        // A UNION B as its non-recursive term, and the self-reference may stand only in C.
        if (stmt->op != SO_UNION)
            ereport(ERROR, (errcode(ERRCODE_INVALID_RECURSION),
                            errmsg("recursive query \"%s\" does not have the form non-recursive-term UNION [ALL] "
                                   "recursive-term",
                                   cte->ctename),
                            parser_errposition(pstate, cte->location)));

        cstate->curitem = i;
        cstate->innerwiths = NIL;
        cstate->selfrefcount = 0;
        // With this context the first self-reference found in the left operand raises an error, so
        // the walk returns only if there is none.
        cstate->context = RECURSION_NONRECURSIVETERM;
        checkWellFormedRecursionWalker((Node *) stmt->larg, cstate);
        Assert(cstate->innerwiths == NIL);

        cstate->selfrefcount = 0;
        // The right operand starts open and has its own count. The walker itself rejects a second
        // reference, which leaves a count of zero for the test below.
        cstate->context = RECURSION_OK;
        checkWellFormedRecursionWalker((Node *) stmt->rarg, cstate);
        Assert(cstate->innerwiths == NIL);
        if (cstate->selfrefcount != 1)
            elog(ERROR, "missing recursive reference");

        /* The UNION's own WITH items see the recursive item only as a sub-query would. */
        if (stmt->withClause != nullptr) {
            cstate->selfrefcount = 0;
            cstate->context = RECURSION_SUBLINK;
            checkWellFormedRecursionWalker((Node *) stmt->withClause->ctes, cstate);
            Assert(cstate->innerwiths == NIL);
        }

        // These clauses hang on the top UNION node and would apply to the combined result of the
        // recursion. The same clauses inside one of the terms are not touched by these tests.
        if (stmt->sortClause != NIL)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("ORDER BY in a recursive query is not implemented"),
                            parser_errposition(pstate, exprLocation((Node *) stmt->sortClause))));
        if (stmt->limitOffset != nullptr)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("OFFSET in a recursive query is not implemented"),
                            parser_errposition(pstate, exprLocation(stmt->limitOffset))));
        if (stmt->limitCount != nullptr)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("LIMIT in a recursive query is not implemented"),
                            parser_errposition(pstate, exprLocation(stmt->limitCount))));
        if (stmt->lockingClause != NIL)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("FOR UPDATE/SHARE in a recursive query is not implemented"),
                            parser_errposition(pstate, exprLocation((Node *) stmt->lockingClause))));
    }
}

// Turns one item's raw statement into a Query stored in its place and settles its output columns.
// Items it refers to must be analysed first, which transformWithClause ensures by its order of
// calls.
void analyzeCTE(ParseState *pstate, CommonTableExpr *cte)
{
    Query *query = parse_sub_analyze(cte->ctequery, pstate, cte, false);
    cte->ctequery = (Node *) query;
    if (query == nullptr || !IsA(query, Query))
        elog(ERROR, "unexpected non-Query statement in WITH");
    if (query->utilityStmt != nullptr)
        elog(ERROR, "unexpected utility statement in WITH");
    // A parent parse state means this WITH belongs to a nested query, where data-modifying items
    // are refused.
    if (query->commandType != CommandType::Select && pstate->parentState != nullptr)
        ereport(ERROR,
                (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                 errmsg("WITH clause containing a data-modifying statement must be at the top level"),
                 parser_errposition(pstate, cte->location)));
    /* Only the statement itself sets the command tag. */
    query->canSetTag = false;

    // An item without a self-reference gets its column lists here, from the finished query. A
    // recursive one must have them by now, because its self-reference needed column types while
    // the query was being analysed.
    if (!cte->cterecursive) {
        analyzeCTETargetList(pstate, cte, cte_output_list(cte));
        return;
    }

    /* The columns were fixed from the non-recursive term: the whole must agree with them. */
    ListItem *lctyp = list_head(cte->ctecoltypes);
    ListItem *lctypmod = list_head(cte->ctecoltypmods);
    ListItem *lccoll = list_head(cte->ctecolcollations);
    // Counts visible columns only, so the number in an error message matches the column's position
    // as the user sees it.
    int varattno = 0;
    ListItem *lctlist;
    foreach (lctlist, cte_output_list(cte)) {
        TargetEntry *te = (TargetEntry *) lfirst(lctlist);
        if (te->resjunk)
            continue;
        varattno++;
        // The three lists run in parallel, one entry per visible column. Running out here means
        // the query has more columns than were recorded; leftovers after the loop mean it has
        // fewer.
        if (lctyp == nullptr || lctypmod == nullptr || lccoll == nullptr)
            elog(ERROR, "wrong number of output columns in WITH");
        Node *texpr = (Node *) te->expr;
        // The type modifier must agree as well as the type: a column that is varchar(10) in the
        // non-recursive term but plain varchar overall is an error.
        if (exprType(texpr) != lfirst_oid(lctyp) || exprTypmod(texpr) != lfirst_int(lctypmod))
            ereport(ERROR,
                    (errcode(ERRCODE_DATATYPE_MISMATCH),
                     errmsg("recursive query \"%s\" column %d has type %s in non-recursive term but type %s overall",
                            cte->ctename, varattno, format_type_with_typemod(lfirst_oid(lctyp), lfirst_int(lctypmod)),
                            format_type_with_typemod(exprType(texpr), exprTypmod(texpr))),
                     errhint("Cast the output of the non-recursive term to the correct type."),
                     parser_errposition(pstate, exprLocation(texpr))));
        if (exprCollation(texpr) != lfirst_oid(lccoll))
            ereport(ERROR, (errcode(ERRCODE_COLLATION_MISMATCH),
                            errmsg("recursive query \"%s\" column %d has collation \"%s\" in non-recursive term but "
                                   "collation \"%s\" overall",
                                   cte->ctename, varattno, get_collation_name(lfirst_oid(lccoll)),
                                   get_collation_name(exprCollation(texpr))),
                            errhint("Use the COLLATE clause to set the collation of the non-recursive term."),
                            parser_errposition(pstate, exprLocation(texpr))));
        lctyp = lnext(lctyp);
        lctypmod = lnext(lctypmod);
        lccoll = lnext(lccoll);
    }
    if (lctyp != nullptr || lctypmod != nullptr || lccoll != nullptr)
        elog(ERROR, "wrong number of output columns in WITH");
}

} // namespace

// Analyses a WITH clause and adds its items to the parse state's scope. The steps depend on each
// other: names are checked and flags reset first, then a recursive list is sorted and checked
// while still raw, and only then are the items analysed.
List *transformWithClause(ParseState *pstate, WithClause *withClause)
{
    ListItem *lc;
    foreach (lc, withClause->ctes) {
        CommonTableExpr *cte = (CommonTableExpr *) lfirst(lc);
        // Each name is compared with those after it, so the error points at the later of two equal
        // names.
        for (ListItem *rest = lnext(lc); rest != nullptr; rest = lnext(rest)) {
            CommonTableExpr *cte2 = (CommonTableExpr *) lfirst(rest);
            if (strcmp(cte->ctename, cte2->ctename) == 0)
                ereport(ERROR, (errcode(ERRCODE_DUPLICATE_ALIAS),
                                errmsg("WITH query name \"%s\" specified more than once", cte2->ctename),
                                parser_errposition(pstate, cte2->location)));
        }
        // Must be cleared before the dependency walk, the only place here that sets it. In a list
        // without RECURSIVE it stays false, and an item's own name inside its query does not mean
        // the item.
        cte->cterecursive = false;
        cte->cterefcount = 0;
        if (!IsA(cte->ctequery, SelectStmt))
            pstate->hasModifyingCte = true;
    }

    if (withClause->recursive) {
        CteAnalysisState cstate = {};
        cstate.pstate = pstate;
        cstate.numitems = list_length(withClause->ctes);
        // The zeroed memory gives each item an empty depends_on set to start from.
        cstate.items = (CteSortItem *) palloc0(sizeof(CteSortItem) * (size_t) cstate.numitems);
        int i = 0;
        foreach (lc, withClause->ctes) {
            cstate.items[i].cte = (CommonTableExpr *) lfirst(lc);
            cstate.items[i].id = i;
            i++;
        }
        // The well-formedness check reads the cterecursive flags that this call sets, so the two
        // cannot be swapped.
        makeDependencyGraph(&cstate);
        checkWellFormedRecursion(&cstate);
        /* Every item sees every other one, itself included. */
        for (i = 0; i < cstate.numitems; i++)
            pstate->cteScope = lappend(pstate->cteScope, cstate.items[i].cte);
        // Scope was filled in a separate loop so that a self-reference can be found during
        // analysis. Going through the items in sorted order means that the columns of an item are
        // known before another item refers to it.
        for (i = 0; i < cstate.numitems; i++)
            analyzeCTE(pstate, cstate.items[i].cte);
    } else {
        /* An item sees only those before it; the later names are known for error hints. */
        pstate->pendingCtes = list_copy(withClause->ctes);
        foreach (lc, withClause->ctes) {
            CommonTableExpr *cte = (CommonTableExpr *) lfirst(lc);
            analyzeCTE(pstate, cte);
            // Added only after its own analysis, which keeps the item invisible to its own query.
            pstate->cteScope = lappend(pstate->cteScope, cte);
            // Keeps the pending list at the items not yet in scope, the one being analysed
            // included. The list is a copy, so shortening it leaves the clause's own list whole.
            pstate->pendingCtes = list_delete_first(pstate->pendingCtes);
        }
    }
    // This is the whole scope of the parse state, including whatever it held before this clause.
    return pstate->cteScope;
}

// Rebuilds the item's four column lists from a target list, one entry per visible column in each.
void analyzeCTETargetList(ParseState *pstate, CommonTableExpr *cte, List *tlist)
{
    int numaliases = list_length(cte->aliascolnames);
    // Aliases name the leading columns and the target list supplies the rest: aliases (x) over
    // columns a, b give x, b. The copy keeps the appends below from changing aliascolnames, whose
    // length is the count of names the user gave.
    cte->ctecolnames = (List *) copyObject(cte->aliascolnames);
    cte->ctecoltypes = NIL;
    cte->ctecoltypmods = NIL;
    cte->ctecolcollations = NIL;
    int varattno = 0;
    ListItem *tlistitem;
    foreach (tlistitem, tlist) {
        TargetEntry *te = (TargetEntry *) lfirst(tlistitem);
        // Junk entries, such as a sort key that is not selected, are not output columns and must
        // not use up an alias.
        if (te->resjunk)
            continue;
        varattno++;
        if (varattno > numaliases)
            cte->ctecolnames = lappend(cte->ctecolnames, makeString(pstrdup(te->resname != nullptr ? te->resname : "?column?")));
        Oid coltype = exprType((Node *) te->expr);
        int32 coltypmod = exprTypmod((Node *) te->expr);
        Oid colcoll = exprCollation((Node *) te->expr);
        /* A recursive item's untyped column must have a real type for the self-reference. */
        if (cte->cterecursive && coltype == UNKNOWNOID) {
            // These are local values only; the expression in the target list keeps its type. A
            // collation that is already valid is kept, otherwise text gets the default one.
            coltype = TEXTOID;
            coltypmod = -1;
            if (!OidIsValid(colcoll))
                colcoll = DEFAULT_COLLATION_OID;
        }
        cte->ctecoltypes = lappend_oid(cte->ctecoltypes, coltype);
        cte->ctecoltypmods = lappend_int(cte->ctecoltypmods, coltypmod);
        cte->ctecolcollations = lappend_oid(cte->ctecolcollations, colcoll);
    }
    // Fewer aliases than columns is fine, more is an error. The test comes after the loop because
    // only then is the number of visible columns known.
    if (varattno < numaliases)
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("WITH query \"%s\" has %d columns available but %d columns specified", cte->ctename,
                               varattno, numaliases),
                        parser_errposition(pstate, cte->location)));
}
