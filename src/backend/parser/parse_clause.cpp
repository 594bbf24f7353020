/*
 * FROM, WHERE and LIMIT; ORDER BY, GROUP BY, DISTINCT and window clauses.
 */
#include "parser/parse_clause.h"

#include "access/tupdesc.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/analyze.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_oper.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "rewrite/rewriteManip.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"

#include <cstring>

namespace {

/* The clause words of ParseClauseKind, for messages. */
constexpr const char *clauseText[] = {"ORDER BY", "GROUP BY", "DISTINCT ON"};

/* ---- FROM items ---- */

RangeTblEntry *transformTableEntry(ParseState *pstate, RangeVar *r)
{
    return addRangeTableEntry(pstate, r, r->alias, interpretInhOption(r->inhOpt), true);
}

// levelsup is how many query levels out the WITH item was found, 0 being this query's own WITH
// list.
RangeTblEntry *transformCTEReference(ParseState *pstate, RangeVar *r, CommonTableExpr *cte, Index levelsup)
{
    return addRangeTableEntryForCTE(pstate, cte, levelsup, r, true);
}

/* Whether the level already has FROM items a sub-select or function could refer to. */
bool level_has_from_items(ParseState *pstate)
{
    // With both lists empty, no column of this level can have been resolved, so callers can skip
    // searching the tree for one.
    return pstate->relationScope != NIL || pstate->columnScope != NIL;
}

RangeTblEntry *transformRangeSubselect(ParseState *pstate, RangeSubselect *r)
{
    if (r->alias == nullptr)
        elog(ERROR, "subquery in FROM must have an alias");

    // The sub-select is analysed with pstate as its parent, so a column of this level shows up in
    // it with level 1. In FROM a, (SELECT a.x) s, the item a is already in scope when s is
    // analysed, and a.x is caught by the level 1 search below. Columns of level 2 and up belong to
    // outer queries and pass.
    Query *query = parse_sub_analyze(r->subquery, pstate, nullptr, isLockedRefname(pstate, r->alias->aliasname));
    if (query == nullptr || !IsA(query, Query) || query->commandType != CommandType::Select ||
        query->utilityStmt != nullptr)
        elog(ERROR, "unexpected non-SELECT command in subquery in FROM");

    /* Correlation with an outer level is fine; with a sibling FROM item it is not. */
    if (level_has_from_items(pstate) && contain_vars_of_level((Node *) query, 1))
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("subquery in FROM cannot refer to other relations of same query level"),
                        parser_errposition(pstate, locate_var_of_level((Node *) query, 1))));

    return addRangeTableEntryForSubquery(pstate, query, r->alias, true);
}

RangeTblEntry *transformRangeFunction(ParseState *pstate, RangeFunction *r)
{
    // The name is taken from the raw call, before transformExpr turns it into an expression.
    char *funcname = FigureColname(r->funccallnode);
    Node *funcexpr = transformExpr(pstate, r->funccallnode);
    assign_expr_collations(pstate, funcexpr);

    // The expression is not wrapped in a Query of its own, so a sibling's column has level 0 here,
    // not 1 as in a sub-select.
    if (level_has_from_items(pstate) && contain_vars_of_level(funcexpr, 0))
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("function expression in FROM cannot refer to other relations of same query level"),
                        parser_errposition(pstate, locate_var_of_level(funcexpr, 0))));
    // FROM supplies the rows that aggregates and window functions are computed over, so neither
    // can be evaluated at this point.
    if (pstate->hasAggregates && checkExprHasAggs(funcexpr))
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("cannot use aggregate function in function expression in FROM"),
                        parser_errposition(pstate, locate_agg_of_level(funcexpr, 0))));
    if (pstate->hasWindowFunctions && checkExprHasWindowFuncs(funcexpr))
        ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                        errmsg("cannot use window function in function expression in FROM"),
                        parser_errposition(pstate, locate_windowfunc(funcexpr))));

    RangeTblEntry *rte = addRangeTableEntryForFunction(pstate, funcname, funcexpr, r, true);

    /* A column definition list describes a row type: check it as one. */
    if (r->coldeflist != NIL) {
        int natts = list_length(rte->funccoltypes);
        TupleDesc tupdesc = CreateTemplateTupleDesc(natts, false);
        ListItem *name = list_head(rte->eref->colnames);
        ListItem *type = list_head(rte->funccoltypes);
        ListItem *typmod = list_head(rte->funccoltypmods);
        ListItem *coll = list_head(rte->funccolcollations);
        // Names, types, typmods and collations are parallel lists and must advance together.
        // Attribute numbers start at 1.
        for (int i = 1; i <= natts; i++) {
            TupleDescInitEntry(tupdesc, (int16) i, strVal(lfirst(name)), lfirst_oid(type), lfirst_int(typmod), 0);
            TupleDescInitEntryCollation(tupdesc, (int16) i, lfirst_oid(coll));
            name = lnext(name);
            type = lnext(type);
            typmod = lnext(typmod);
            coll = lnext(coll);
        }
        CheckAttributeNamesTypes(tupdesc, 'c', false);
    }
    return rte;
}

/* The output column of a USING pair: both sides brought to a common type. */
Node *buildMergedJoinVar(ParseState *pstate, JoinKind jointype, Node *l_colvar, Node *r_colvar)
{
    Oid l_type = exprType(l_colvar);
    Oid r_type = exprType(r_colvar);
    int32 l_typmod = exprTypmod(l_colvar);
    int32 r_typmod = exprTypmod(r_colvar);
    Oid outcoltype;
    int32 outcoltypmod;
    // A differing length or precision is dropped: varchar(10) with varchar(20) gives varchar with
    // typmod -1, which means no particular limit, while two varchar(10) columns keep theirs.
    if (l_type == r_type) {
        outcoltype = l_type;
        outcoltypmod = l_typmod == r_typmod ? l_typmod : -1;
    } else {
        // Sides of int4 and int8 give int8. The typmod of one type would mean nothing for the
        // other, so none is kept.
        outcoltype = select_common_type(pstate, list_make2(l_colvar, r_colvar), "JOIN/USING", nullptr);
        outcoltypmod = -1;
    }

    // A side of another type is converted. One of the right type but another typmod gets only a
    // new label, with the value unchanged: varchar(10) and varchar(20) are both relabelled to -1.
    // A side that fits already stays the plain column it was, which the inner join case below
    // looks for.
    auto to_output = [&](Node *side, Oid type, int32 typmod) -> Node * {
        if (type != outcoltype)
            return coerce_type(pstate, side, type, outcoltype, outcoltypmod, CAST_IMPLICIT, COERCIONFORM_IMPLICIT_CAST,
                               -1);
        if (typmod != outcoltypmod)
            return (Node *) makeRelabelType((Expr *) side, outcoltype, outcoltypmod, InvalidOid,
                                            COERCIONFORM_IMPLICIT_CAST);
        return side;
    };
    Node *l_node = to_output(l_colvar, l_type, l_typmod);
    Node *r_node = to_output(r_colvar, r_type, r_typmod);

    Node *res_node;
    switch (jointype) {
    case JoinKind::Inner:
        /* Either side will do; a plain column is better for the planner. */
        if (IsA(l_node, Var))
            res_node = l_node;
        else if (IsA(r_node, Var))
            res_node = r_node;
        else
            res_node = l_node;
        break;
    // A left join can fill the right side with nulls, but the left column is there in every row,
    // so it alone gives the merged value. The right join is the mirror image.
    case JoinKind::Left:
        res_node = l_node;
        break;
    case JoinKind::Right:
        res_node = r_node;
        break;
    // Either side of a full join can be missing, and COALESCE takes the one that is present.
    case JoinKind::Full: {
        CoalesceExpr *c = makeNode(CoalesceExpr);
        c->coalescetype = outcoltype;
        c->args = list_make2(l_node, r_node);
        c->location = -1;
        res_node = (Node *) c;
        break;
    }
    default:
        elog(ERROR, "unrecognized join type: %d", (int) jointype);
    }
    // The casts and the COALESCE were built here by hand rather than by transformExpr, so their
    // collations still have to be set.
    assign_expr_collations(pstate, res_node);
    return res_node;
}

Node *transformJoinUsingClause(ParseState *pstate, RangeTblEntry *leftRTE, RangeTblEntry *rightRTE, List *leftVars,
                               List *rightVars)
{
    // The condition is put together as a raw expression with finished columns as its leaves, then
    // analysed as a whole so that each = is resolved for its column types. USING (a, b) becomes
    // l.a = r.a AND l.b = r.b. The lists must not be empty, which the caller ensures by testing
    // usingClause.
    Node *result = nullptr;
    ListItem *lvars = list_head(leftVars);
    ListItem *rvars = list_head(rightVars);
    for (; lvars != nullptr && rvars != nullptr; lvars = lnext(lvars), rvars = lnext(rvars)) {
        Var *lvar = (Var *) lfirst(lvars);
        Var *rvar = (Var *) lfirst(rvars);
        /* The condition reads both columns even when the output shows one. */
        markVarForSelectPriv(pstate, lvar, leftRTE);
        markVarForSelectPriv(pstate, rvar, rightRTE);
        // Copies are used because the same column nodes also go into the join's output columns.
        A_Expr *e = makeSimpleA_Expr(AX_OP, const_cast<char *>("="), (Node *) copyObject(lvar),
                                     (Node *) copyObject(rvar), -1);
        result = result == nullptr ? (Node *) e : (Node *) makeA_Expr(AX_AND, NIL, result, (Node *) e, -1);
    }
    result = transformExpr(pstate, result);
    return coerce_to_boolean(pstate, result, "JOIN/USING");
}

Node *transformJoinOnClause(ParseState *pstate, JoinExpr *j, RangeTblEntry *l_rte, RangeTblEntry *r_rte,
                            List *relnamespace, Bitmapset *containedRels)
{
    /* Inside ON only the join's own inputs are visible at this level. */
    List *save_relationScope = pstate->relationScope;
    // The lists are swapped for the length of the ON clause and must be put back, since they hold
    // the FROM items to the left of this join. Qualified names are looked up through relnamespace,
    // unqualified ones only through the two direct inputs.
    List *save_columnScope = pstate->columnScope;
    pstate->relationScope = relnamespace;
    pstate->columnScope = list_make2(l_rte, r_rte);
    Node *result = transformWhereClause(pstate, j->quals, "JOIN/ON");
    pstate->relationScope = save_relationScope;
    pstate->columnScope = save_columnScope;

    /* Qualified references can reach other entries of the level: refuse them. */
    Bitmapset *clause_varnos = bms_del_members(pull_varnos(result), containedRels);
    // Any number left over is a relation outside the join. The subtraction worked on the fresh set
    // from pull_varnos, so containedRels is still whole for the caller.
    if (!bms_is_empty(clause_varnos)) {
        int varno = bms_first_member(clause_varnos);
        // Range table numbers start at 1 and list positions at 0.
        RangeTblEntry *rte = (RangeTblEntry *) list_nth(pstate->rangeTable, varno - 1);
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("JOIN/ON clause refers to \"%s\", which is not part of JOIN", rte->eref->aliasname),
                        parser_errposition(pstate, locate_var_of_relation(result, varno, 0))));
    }
    return result;
}

/* The columns of a join input not named in USING, with their values, in order. */
void extractRemainingColumns(List *common_colnames, List *src_colnames, List *src_colvars, List **res_colnames,
                             List **res_colvars)
{
    List *new_colnames = NIL;
    List *new_colvars = NIL;
    ListItem *lnames = list_head(src_colnames);
    ListItem *lvars = list_head(src_colvars);
    // Only lnames is tested, so the two source lists must be of equal length. Names repeated
    // within one input are all kept; only those in common_colnames are dropped.
    for (; lnames != nullptr; lnames = lnext(lnames), lvars = lnext(lvars)) {
        char *colname = strVal(lfirst(lnames));
        bool match = false;
        ListItem *cnames;
        foreach (cnames, common_colnames) {
            if (strcmp(colname, strVal(lfirst(cnames))) == 0) {
                match = true;
                break;
            }
        }
        if (!match) {
            new_colnames = lappend(new_colnames, lfirst(lnames));
            new_colvars = lappend(new_colvars, lfirst(lvars));
        }
    }
    *res_colnames = new_colnames;
    *res_colvars = new_colvars;
}

/*
 * The position of name among colnames, raising the USING errors unless it is
 * there exactly once. This and transformJoin are parts of
 * transformFromClauseItem and raise its errors.
 */
int using_column_index(List *colnames, const char *name, const char *side)
{
    int ndx = 0;
    int found = -1;
    ListItem *col;
    // The scan goes on after a hit to catch a second one: among (a, b, a), looking for b returns
    // 1, counted from 0 for list_nth, while looking for a raises the error.
    foreach (col, colnames) {
        if (strcmp(strVal(lfirst(col)), name) == 0) {
            if (found >= 0)
                ereport_as("transformFromClauseItem", ERROR,
                           (errcode(ERRCODE_AMBIGUOUS_COLUMN),
                            errmsg("common column name \"%s\" appears more than once in %s table", name, side)));
            found = ndx;
        }
        ndx++;
    }
    if (found < 0)
        ereport_as("transformFromClauseItem", ERROR,
                   (errcode(ERRCODE_UNDEFINED_COLUMN),
                    errmsg("column \"%s\" specified in USING clause does not exist in %s table", name, side)));
    return found;
}

// Both inputs are analysed first, then the condition, then the join's own range table entry is
// added from the merged columns. The returned containedRels covers both inputs and the join
// itself, so an ON clause further up may use the join's columns.
Node *transformJoin(ParseState *pstate, JoinExpr *j, RangeTblEntry **top_rte, int *top_rti, List **relnamespace,
                    Bitmapset **containedRels)
{
    RangeTblEntry *l_rte;
    RangeTblEntry *r_rte;
    int l_rtindex;
    int r_rtindex;
    List *l_relnamespace;
    List *r_relnamespace;
    Bitmapset *l_containedRels;
    Bitmapset *r_containedRels;
    // The left input goes first, so range table numbers follow the order of writing, and a join is
    // numbered after everything inside it.
    j->larg = transformFromClauseItem(pstate, j->larg, &l_rte, &l_rtindex, &l_relnamespace, &l_containedRels);
    j->rarg = transformFromClauseItem(pstate, j->rarg, &r_rte, &r_rtindex, &r_relnamespace, &r_containedRels);

    // The check needs the two sides apart, so it comes before they are concatenated. Concatenation
    // and bms_join reuse their inputs, which must not be used on their own afterwards.
    checkNameSpaceConflicts(pstate, l_relnamespace, r_relnamespace);
    List *my_relnamespace = list_concat(l_relnamespace, r_relnamespace);
    Bitmapset *my_containedRels = bms_join(l_containedRels, r_containedRels);

    List *l_colnames;
    List *l_colvars;
    List *r_colnames;
    List *r_colvars;
    // Names and columns come back in matching order, so an index found among the names can be used
    // on the columns.
    expandRTE(l_rte, l_rtindex, 0, -1, false, &l_colnames, &l_colvars);
    expandRTE(r_rte, r_rtindex, 0, -1, false, &r_colnames, &r_colvars);

    // NATURAL is rewritten as USING with the shared names in left-hand order: (id, a, b) with (b,
    // id) gives USING (id, b). A name that occurs twice in one input is refused later by
    // using_column_index. With no shared name the list is NIL and the USING branch is skipped.
    if (j->isNatural) {
        List *rlist = NIL;
        ListItem *lx;
        foreach (lx, l_colnames) {
            char *l_colname = strVal(lfirst(lx));
            ListItem *rx;
            foreach (rx, r_colnames) {
                if (strcmp(l_colname, strVal(lfirst(rx))) == 0) {
                    rlist = lappend(rlist, makeString(l_colname));
                    break;
                }
            }
        }
        j->usingClause = rlist;
    }

    List *res_colnames = NIL;
    List *res_colvars = NIL;
    if (j->usingClause != NIL) {
        List *l_usingvars = NIL;
        List *r_usingvars = NIL;
        ListItem *ucol;
        foreach (ucol, j->usingClause) {
            char *u_colname = strVal(lfirst(ucol));
            ListItem *col;
            // At this stage res_colnames holds just the USING names handled so far, so a match
            // means the clause repeats one.
            foreach (col, res_colnames) {
                if (strcmp(strVal(lfirst(col)), u_colname) == 0)
                    ereport_as("transformFromClauseItem", ERROR,
                               (errcode(ERRCODE_DUPLICATE_COLUMN),
                                errmsg("column name \"%s\" appears more than once in USING clause", u_colname)));
            }
            Node *l_colvar = (Node *) list_nth(l_colvars, using_column_index(l_colnames, u_colname, "left"));
            Node *r_colvar = (Node *) list_nth(r_colvars, using_column_index(r_colnames, u_colname, "right"));
            l_usingvars = lappend(l_usingvars, l_colvar);
            r_usingvars = lappend(r_usingvars, r_colvar);
            // Merged columns are the first to enter the result, which puts them ahead of the rest
            // of both inputs.
            res_colnames = lappend(res_colnames, lfirst(ucol));
            res_colvars = lappend(res_colvars, buildMergedJoinVar(pstate, j->jointype, l_colvar, r_colvar));
        }
        j->quals = transformJoinUsingClause(pstate, l_rte, r_rte, l_usingvars, r_usingvars);
    } else if (j->quals != nullptr) {
        j->quals = transformJoinOnClause(pstate, j, l_rte, r_rte, my_relnamespace, my_containedRels);
    }

    List *l_colnames_left;
    List *l_colvars_left;
    List *r_colnames_left;
    List *r_colvars_left;
    // res_colnames still holds only the USING names and so serves as the list to leave out. Both
    // extractions must be done before the lists are joined: (a, b) and (a, c) with USING (a) give
    // a, b, c. Without USING it is empty, and all columns are kept, giving a, b, a, c.
    extractRemainingColumns(res_colnames, l_colnames, l_colvars, &l_colnames_left, &l_colvars_left);
    extractRemainingColumns(res_colnames, r_colnames, r_colvars, &r_colnames_left, &r_colvars_left);
    res_colnames = list_concat(list_concat(res_colnames, l_colnames_left), r_colnames_left);
    res_colvars = list_concat(list_concat(res_colvars, l_colvars_left), r_colvars_left);

    // An alias list may be shorter than the column list, so only extra names are an error.
    if (j->alias != nullptr && list_length(j->alias->colnames) > list_length(res_colnames))
        ereport_as("transformFromClauseItem", ERROR,
                   (errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("column alias list for \"%s\" has too many entries", j->alias->aliasname)));

    RangeTblEntry *rte = addRangeTableEntryForJoin(pstate, res_colnames, j->jointype, res_colvars, j->alias, true);
    // The new entry is the last of the range table, so the table's length is its number, provided
    // nothing is added in between.
    j->rtindex = list_length(pstate->rangeTable);
    Assert(rte == llast(pstate->rangeTable));
    *top_rte = rte;
    *top_rti = j->rtindex;

    /* Element rtindex-1 of joinExprByIndex holds the join. */
    for (int k = list_length(pstate->joinExprByIndex); k < j->rtindex - 1; k++)
        pstate->joinExprByIndex = lappend(pstate->joinExprByIndex, nullptr);
    // For a join of two tables numbered 3, the loop adds nulls at positions 0 and 1 and the join
    // lands at 2. This works because joins arrive in rising order, inner ones before the join that
    // contains them.
    pstate->joinExprByIndex = lappend(pstate->joinExprByIndex, j);

    /* An aliased join hides its inputs as qualifiers. */
    *relnamespace = j->alias != nullptr ? list_make1(rte) : my_relnamespace;
    *containedRels = bms_add_member(my_containedRels, j->rtindex);
    return (Node *) j;
}

} // namespace

// Each item is put in scope only after it has been analysed, so it can see the items to its left
// but neither itself nor later ones.
void transformFromClause(ParseState *pstate, List *frmList)
{
    ListItem *fl;
    foreach (fl, frmList) {
        RangeTblEntry *rte;
        int rtindex;
        List *relnamespace;
        Bitmapset *containedRels;
        Node *n = transformFromClauseItem(pstate, (Node *) lfirst(fl), &rte, &rtindex, &relnamespace, &containedRels);
        // Checking after the concatenation would find every new name in conflict with itself.
        checkNameSpaceConflicts(pstate, pstate->relationScope, relnamespace);
        pstate->joinTreeItems = lappend(pstate->joinTreeItems, n);
        pstate->relationScope = list_concat(pstate->relationScope, relnamespace);
        // For a join this is the join's own entry, not its inputs, so a column merged by USING is
        // found once when named without a qualifier. relationScope, by contrast, may receive
        // several entries from one item.
        pstate->columnScope = lappend(pstate->columnScope, rte);
        bms_free(containedRels);
    }
}

// Besides the join tree node, the caller gets the item's range table entry and number, the entries
// usable as qualifiers, and the numbers of all relations inside it. transformJoin calls this for
// both of its sides, so nested joins recurse through here.
Node *transformFromClauseItem(ParseState *pstate, Node *n, RangeTblEntry **top_rte, int *top_rti,
                              List **relnamespace, Bitmapset **containedRels)
{
    RangeTblEntry *rte;
    switch (nodeTag(n)) {
    case T_RangeVar: {
        RangeVar *rv = (RangeVar *) n;
        CommonTableExpr *cte = nullptr;
        Index levelsup = 0;
        /* An unqualified name means a visible WITH item before a table. */
        if (rv->schemaname == nullptr)
            cte = scanNameSpaceForCTE(pstate, rv->relname, &levelsup);
        rte = cte != nullptr ? transformCTEReference(pstate, rv, cte, levelsup) : transformTableEntry(pstate, rv);
        break;
    }
    case T_RangeSubselect:
        rte = transformRangeSubselect(pstate, (RangeSubselect *) n);
        break;
    case T_RangeFunction:
        rte = transformRangeFunction(pstate, (RangeFunction *) n);
        break;
    case T_JoinExpr:
        // This returns at once because transformJoin has set the four outputs, and the JoinExpr
        // itself, not a RangeTblRef, goes into the join tree.
        return transformJoin(pstate, (JoinExpr *) n, top_rte, top_rti, relnamespace, containedRels);
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(n));
    }

    // Whichever branch ran has just appended its entry, so the length of the range table is the
    // entry's number.
    int rtindex = list_length(pstate->rangeTable);
    Assert(rte == llast(pstate->rangeTable));
    RangeTblRef *rtr = makeNode(RangeTblRef);
    rtr->rtindex = rtindex;
    *top_rte = rte;
    *top_rti = rtindex;
    *relnamespace = list_make1(rte);
    *containedRels = bms_make_singleton(rtindex);
    return (Node *) rtr;
}

Node *transformWhereClause(ParseState *pstate, Node *clause, const char *constructName)
{
    // A missing condition stays null. JOIN/ON conditions come through here too, and constructName
    // makes the messages fit the clause.
    if (clause == nullptr)
        return nullptr;
    Node *qual = transformExpr(pstate, clause);
    return coerce_to_boolean(pstate, qual, constructName);
}

Node *transformLimitClause(ParseState *pstate, Node *clause, const char *constructName)
{
    if (clause == nullptr)
        return nullptr;
    Node *qual = transformExpr(pstate, clause);
    qual = coerce_to_specific_type(pstate, qual, INT8OID, constructName);
    // The limit applies to the whole result and is not tied to a row, so it may not read columns
    // of this query.
    checkExprIsVarFree(pstate, qual, constructName);
    return qual;
}

void checkExprIsVarFree(ParseState *pstate, Node *n, const char *constructName)
{
    // Only level 0 is searched, so a correlated subquery may use an outer query's column here.
    if (contain_vars_of_level(n, 0))
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("argument of %s must not contain variables", constructName),
                        parser_errposition(pstate, locate_var_of_level(n, 0))));
    if (pstate->hasAggregates && checkExprHasAggs(n))
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("argument of %s must not contain aggregate functions", constructName),
                        parser_errposition(pstate, locate_agg_of_level(n, 0))));
    if (pstate->hasWindowFunctions && checkExprHasWindowFuncs(n))
        ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                        errmsg("argument of %s must not contain window functions", constructName),
                        parser_errposition(pstate, locate_windowfunc(n))));
}

/* ---- ORDER BY, GROUP BY, DISTINCT, windows ---- */

TargetEntry *findTargetlistEntrySQL92(ParseState *pstate, Node *node, List **tlist, ParseClauseKind clause)
{
    // Three readings are tried in turn: a bare name as an output column, an integer as a position,
    // and anything else as an expression. ORDER BY t.x has two name parts and so goes straight to
    // the expression reading.
    if (IsA(node, ColumnRef) && list_length(((ColumnRef *) node)->fields) == 1 &&
        IsA(linitial(((ColumnRef *) node)->fields), String)) {
        char *name = strVal(linitial(((ColumnRef *) node)->fields));
        int location = ((ColumnRef *) node)->location;

        /* In GROUP BY an input column wins over an output name. */
        if (clause == GROUP_CLAUSE && colNameToVar(pstate, name, true, location) != nullptr)
            name = nullptr;

        // A name given up above in favour of an input column skips this search and ends at the
        // expression lookup.
        if (name != nullptr) {
            TargetEntry *target_result = nullptr;
            ListItem *tl;
            foreach (tl, *tlist) {
                TargetEntry *tle = (TargetEntry *) lfirst(tl);
                if (tle->resjunk || tle->resname == nullptr || strcmp(tle->resname, name) != 0)
                    continue;
                // The same name on equal expressions is no conflict: with SELECT a AS x, a AS x,
                // ORDER BY x takes the first, while SELECT a AS x, b AS x is ambiguous.
                if (target_result == nullptr)
                    target_result = tle;
                else if (!equal(target_result->expr, tle->expr))
                    ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN),
                                    errmsg("%s \"%s\" is ambiguous", clauseText[clause], name),
                                    parser_errposition(pstate, location)));
            }
            if (target_result != nullptr)
                return target_result;
        }
    }

    if (IsA(node, A_Const)) {
        Value *val = &((A_Const *) node)->val;
        int location = ((A_Const *) node)->location;
        if (!IsA(val, Integer))
            ereport(ERROR,
                    (errcode(ERRCODE_SYNTAX_ERROR), errmsg("non-integer constant in %s", clauseText[clause]),
                     parser_errposition(pstate, location)));
        long target_pos = intVal(val);
        long targetlist_pos = 0;
        ListItem *tl;
        // Junk entries are not counted, since the user cannot see them: with entries a, junk, b,
        // position 2 is b. Counting starts at 1, so 0 matches nothing and, like a position past
        // the end, reaches the error.
        foreach (tl, *tlist) {
            TargetEntry *tle = (TargetEntry *) lfirst(tl);
            if (!tle->resjunk && ++targetlist_pos == target_pos)
                return tle;
        }
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("%s position %d is not in select list", clauseText[clause], (int) target_pos),
                        parser_errposition(pstate, location)));
    }

    return findTargetlistEntrySQL99(pstate, node, tlist);
}

TargetEntry *findTargetlistEntrySQL99(ParseState *pstate, Node *node, List **tlist)
{
    Node *expr = transformExpr(pstate, node);
    ListItem *tl;
    // resolve_unknown_entry may have put an implicit cast to text on an entry for an earlier
    // clause. The freshly analysed expression lacks it, so the cast is looked through; otherwise
    // the same item would be added a second time.
    foreach (tl, *tlist) {
        TargetEntry *tle = (TargetEntry *) lfirst(tl);
        if (equal(expr, strip_implicit_coercions((Node *) tle->expr)))
            return tle;
    }
    // The new entry is junk: computed for sorting or grouping but not part of the output. Callers
    // have to use the updated *tlist from here on.
    TargetEntry *target_result = transformTargetEntry(pstate, node, expr, nullptr, true);
    *tlist = lappend(*tlist, target_result);
    return target_result;
}

List *transformSortClause(ParseState *pstate, List *orderlist, List **targetlist, bool resolveUnknown,
                          bool useSQL99)
{
    List *sortlist = NIL;
    ListItem *olitem;
    // The result keeps the order of writing, which is the sort priority. A repeated item adds
    // nothing, so it may be shorter than orderlist.
    foreach (olitem, orderlist) {
        SortBy *sortby = (SortBy *) lfirst(olitem);
        TargetEntry *tle = useSQL99 ? findTargetlistEntrySQL99(pstate, sortby->node, targetlist)
                                    : findTargetlistEntrySQL92(pstate, sortby->node, targetlist, ORDER_CLAUSE);
        sortlist = addTargetToSortList(pstate, tle, sortlist, *targetlist, sortby, resolveUnknown);
    }
    return sortlist;
}

// sortClause must have been transformed already against the same target list, because items are
// matched by their sort/group reference numbers.
List *transformGroupClause(ParseState *pstate, List *grouplist, List **targetlist, List *sortClause, bool useSQL99)
{
    List *result = NIL;
    ListItem *gl;
    foreach (gl, grouplist) {
        Node *gexpr = (Node *) lfirst(gl);
        TargetEntry *tle = useSQL99 ? findTargetlistEntrySQL99(pstate, gexpr, targetlist)
                                    : findTargetlistEntrySQL92(pstate, gexpr, targetlist, GROUP_CLAUSE);
        if (targetIsInSortList(tle, InvalidOid, result))
            continue;

        /* Grouping by an ORDER BY item takes its operators, so one sort serves both. */
        bool found = false;
        // A reference of 0 means no clause has used the entry yet, so it cannot be in sortClause.
        if (tle->ressortgroupref > 0) {
            ListItem *sl;
            foreach (sl, sortClause) {
                SortGroupClause *sc = (SortGroupClause *) lfirst(sl);
                if (sc->tleSortGroupRef == tle->ressortgroupref) {
                    // With GROUP BY x ORDER BY x DESC, the group item takes over the descending
                    // operator and null placement. It is copied so that the two lists do not share
                    // a node.
                    result = lappend(result, copyObject(sc));
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            result = addTargetToGroupList(pstate, tle, result, *targetlist, exprLocation(gexpr), true);
    }
    return result;
}

// The ORDER BY items come first and the other visible columns after them, so one sort can serve
// both: SELECT DISTINCT a, b ORDER BY b gives (b, a).
List *transformDistinctClause(ParseState *pstate, List **targetlist, List *sortClause, bool is_agg)
{
    List *result = NIL;
    ListItem *slitem;
    foreach (slitem, sortClause) {
        SortGroupClause *scl = (SortGroupClause *) lfirst(slitem);
        TargetEntry *tle = get_sortgroupclause_tle(scl, *targetlist);
        // Rows that are equal in the output could differ in a hidden sort value, and once they are
        // merged there would be no single value to sort by.
        if (tle->resjunk)
            ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                            is_agg ? errmsg("in an aggregate with DISTINCT, ORDER BY expressions must appear in "
                                            "argument list")
                                   : errmsg("for SELECT DISTINCT, ORDER BY expressions must appear in select list"),
                            parser_errposition(pstate, exprLocation((Node *) tle->expr))));
        result = lappend(result, copyObject(scl));
    }

    ListItem *tlitem;
    foreach (tlitem, *targetlist) {
        TargetEntry *tle = (TargetEntry *) lfirst(tlitem);
        if (tle->resjunk)
            continue;
        // Columns already taken over from sortClause are recognised in addTargetToGroupList and
        // not added twice.
        result = addTargetToGroupList(pstate, tle, result, *targetlist, exprLocation((Node *) tle->expr), true);
    }
    return result;
}

namespace {

/* The location of the DISTINCT ON expression with reference sortgroupref. */
int get_matching_location(int sortgroupref, List *sortgrouprefs, List *exprs,
                          const char *routine = __builtin_FUNCTION())
{
    ListItem *lcs = list_head(sortgrouprefs);
    ListItem *lce = list_head(exprs);
    // The lists run in parallel, one reference for each DISTINCT ON expression. The caller has
    // already found sortgroupref in the list, so the error after the loop marks an inconsistency,
    // not a user mistake.
    for (; lcs != nullptr && lce != nullptr; lcs = lnext(lcs), lce = lnext(lce)) {
        if (lfirst_int(lcs) == sortgroupref)
            return exprLocation((Node *) lfirst(lce));
    }
    elog_as(routine, ERROR, "get_matching_location: no matching sortgroupref");
}

void distinct_on_mismatch(const char *routine, ParseState *pstate, int location)
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                errmsg("SELECT DISTINCT ON expressions must match initial ORDER BY expressions"),
                parser_errposition(pstate, location)));
}

} // namespace

List *transformDistinctOnClause(ParseState *pstate, List *distinctlist, List **targetlist, List *sortClause)
{
    List *result = NIL;
    List *sortgrouprefs = NIL;
    ListItem *lc;
    foreach (lc, distinctlist) {
        Node *dexpr = (Node *) lfirst(lc);
        // The same lookup as for ORDER BY is used, so DISTINCT ON (1) means the first output
        // column.
        TargetEntry *tle = findTargetlistEntrySQL92(pstate, dexpr, targetlist, DISTINCT_ON_CLAUSE);
        sortgrouprefs = lappend_int(sortgrouprefs, (int32) assignSortGroupRef(tle, *targetlist));
    }

    /* The ORDER BY must begin with the DISTINCT ON items, in any order. */
    bool skipped_sortitem = false;
    // For DISTINCT ON (a, b), ORDER BY b, a, c is accepted and gives (b, a). ORDER BY a, c, b
    // fails at b, because c came before it and rows with equal a and b would not be next to each
    // other.
    foreach (lc, sortClause) {
        SortGroupClause *scl = (SortGroupClause *) lfirst(lc);
        if (list_member_int(sortgrouprefs, (int32) scl->tleSortGroupRef)) {
            if (skipped_sortitem)
                distinct_on_mismatch(QX_FUNCNAME_MACRO, pstate,
                                     get_matching_location((int) scl->tleSortGroupRef, sortgrouprefs, distinctlist));
            result = lappend(result, copyObject(scl));
        } else {
            skipped_sortitem = true;
        }
    }

    // This pass adds the DISTINCT ON items that ORDER BY lacks. The references were collected in
    // the order of distinctlist, so lc2 moves in step with lc and must advance before the
    // continue.
    ListItem *lc2 = list_head(sortgrouprefs);
    foreach (lc, distinctlist) {
        Node *dexpr = (Node *) lfirst(lc);
        Index sortgroupref = (Index) lfirst_int(lc2);
        lc2 = lnext(lc2);
        TargetEntry *tle = get_sortgroupref_tle(sortgroupref, *targetlist);
        if (targetIsInSortList(tle, InvalidOid, result))
            continue;
        // With DISTINCT ON (a, b) ORDER BY a, c, the missing b would have to be sorted before c,
        // against the written order. With ORDER BY a alone nothing was skipped, and b is simply
        // added at the end.
        if (skipped_sortitem)
            distinct_on_mismatch(QX_FUNCNAME_MACRO, pstate, exprLocation(dexpr));
        result = addTargetToGroupList(pstate, tle, result, *targetlist, exprLocation(dexpr), true);
    }
    return result;
}

namespace {

/* An untyped output column that is sorted or grouped becomes text. */
Oid resolve_unknown_entry(ParseState *pstate, TargetEntry *tle, bool resolveUnknown)
{
    Oid restype = exprType((Node *) tle->expr);
    if (restype == UNKNOWNOID && resolveUnknown) {
        // The entry itself is changed, so the output column becomes text as well, and clauses
        // handled later see the new type.
        tle->expr = (Expr *) coerce_type(pstate, (Node *) tle->expr, restype, TEXTOID, -1, CAST_IMPLICIT,
                                         COERCIONFORM_IMPLICIT_CAST, -1);
        restype = TEXTOID;
    }
    return restype;
}

} // namespace

List *addTargetToSortList(ParseState *pstate, TargetEntry *tle, List *sortlist, List *targetlist, SortBy *sortby,
                          bool resolveUnknown)
{
    Oid restype = resolve_unknown_entry(pstate, tle, resolveUnknown);
    Oid sortop = InvalidOid;
    Oid eqop = InvalidOid;
    bool hashable = false;
    bool reverse = false;

    // An item without a location of its own is reported at its expression.
    int location = sortby->location;
    if (location < 0)
        location = exprLocation(sortby->node);
    ParserErrorPositionFrame pcbstate;
    // While the callback is set, errors raised by the operator lookups get this position. It
    // refers to pcbstate on the stack, so it has to be cancelled before the function returns.
    setup_parser_errposition_callback(&pcbstate, pstate, location);
    switch (sortby->sortby_dir) {
    case SD_DEFAULT:
    case SD_ASC:
        get_sort_group_operators(restype, true, true, false, &sortop, &eqop, nullptr, &hashable);
        reverse = false;
        break;
    case SD_DESC:
        // For DESC the "greater than" operator is asked for and stored in sortop, while the "less
        // than" slot is left null.
        get_sort_group_operators(restype, false, true, true, nullptr, &eqop, &sortop, &hashable);
        reverse = true;
        break;
    case SD_USING:
        Assert(sortby->useOp != NIL);
        sortop = compatible_oper_opid(sortby->useOp, restype, restype, false);
        // Whether the named operator sorts downwards is found along with its equality operator,
        // and reverse then decides the default place of nulls.
        eqop = get_equality_op_for_ordering_op(sortop, &reverse);
        if (!OidIsValid(eqop))
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("operator %s is not a valid ordering operator", strVal(llast(sortby->useOp))),
                            errhint("Ordering operators must be \"<\" or \">\" members of btree operator families.")));
        hashable = op_hashjoinable(eqop, restype);
        break;
    default:
        elog(ERROR, "unrecognized sortby_dir: %d", (int) sortby->sortby_dir);
    }
    cancel_parser_errposition_callback(&pcbstate);

    // The test needs sortop and so comes after the lookup. A repeated column cannot change the
    // order, since it only compares rows already equal in it: in ORDER BY a, a DESC the second
    // item is dropped.
    if (targetIsInSortList(tle, sortop, sortlist))
        return sortlist;

    SortGroupClause *sortcl = makeNode(SortGroupClause);
    sortcl->tleSortGroupRef = assignSortGroupRef(tle, targetlist);
    sortcl->eqop = eqop;
    sortcl->sortop = sortop;
    sortcl->hashable = hashable;
    // An explicit choice overrides the default in both directions. By default an ascending sort
    // has reverse false and puts nulls last, and a descending one puts them first.
    switch (sortby->sortby_nulls) {
    case SN_DEFAULT:
        /* Nulls sort as larger than everything else. */
        sortcl->nulls_first = reverse;
        break;
    case SN_FIRST:
        sortcl->nulls_first = true;
        break;
    case SN_LAST:
        sortcl->nulls_first = false;
        break;
    default:
        elog(ERROR, "unrecognized sortby_nulls: %d", (int) sortby->sortby_nulls);
    }
    return lappend(sortlist, sortcl);
}

List *addTargetToGroupList(ParseState *pstate, TargetEntry *tle, List *grouplist, List *targetlist, int location,
                           bool resolveUnknown)
{
    // The type is settled before the operators are looked up for it. Unlike in
    // addTargetToSortList, the duplicate test ignores operators and so can come before the lookup.
    Oid restype = resolve_unknown_entry(pstate, tle, resolveUnknown);
    if (targetIsInSortList(tle, InvalidOid, grouplist))
        return grouplist;

    Oid sortop;
    Oid eqop;
    bool hashable;
    ParserErrorPositionFrame pcbstate;
    setup_parser_errposition_callback(&pcbstate, pstate, location);
    /* Only equality is needed; the default ordering comes along when the type has one. */
    get_sort_group_operators(restype, false, true, false, &sortop, &eqop, nullptr, &hashable);
    cancel_parser_errposition_callback(&pcbstate);

    SortGroupClause *grpcl = makeNode(SortGroupClause);
    grpcl->tleSortGroupRef = assignSortGroupRef(tle, targetlist);
    grpcl->eqop = eqop;
    // This can be invalid for a type without an ordering, so code that must sort has to test it,
    // as transformAggregateCall does.
    grpcl->sortop = sortop;
    grpcl->nulls_first = false;
    grpcl->hashable = hashable;
    return lappend(grouplist, grpcl);
}

// Clauses point at target entries by this number, which must be unique within tlist. An entry that
// has one keeps it, so ORDER BY and GROUP BY on the same column share it.
Index assignSortGroupRef(TargetEntry *tle, List *tlist)
{
    if (tle->ressortgroupref != 0)
        return tle->ressortgroupref;
    Index maxRef = 0;
    ListItem *l;
    foreach (l, tlist) {
        Index ref = ((TargetEntry *) lfirst(l))->ressortgroupref;
        if (ref > maxRef)
            maxRef = ref;
    }
    // With references 0, 2 and 1 in the list, the entry gets 3.
    tle->ressortgroupref = maxRef + 1;
    return tle->ressortgroupref;
}

bool targetIsInSortList(TargetEntry *tle, Oid sortop, List *sortList)
{
    Index ref = tle->ressortgroupref;
    if (ref == 0)
        return false;
    ListItem *l;
    foreach (l, sortList) {
        SortGroupClause *scl = (SortGroupClause *) lfirst(l);
        // An invalid sortop asks only whether the column is there. Otherwise the opposite operator
        // counts as a match too, so a column sorted by < is also found when asked for with >.
        if (scl->tleSortGroupRef == ref &&
            (sortop == InvalidOid || sortop == scl->sortop || sortop == get_commutator(scl->sortop)))
            return true;
    }
    return false;
}

WindowClause *findWindowClause(List *wclist, const char *name)
{
    ListItem *l;
    foreach (l, wclist) {
        WindowClause *wc = (WindowClause *) lfirst(l);
        // Windows written inline in an OVER clause have no name and cannot be found here.
        if (wc->name != nullptr && strcmp(wc->name, name) == 0)
            return wc;
    }
    return nullptr;
}

List *transformWindowDefinitions(ParseState *pstate, List *windowdefs, List **targetlist)
{
    List *result = NIL;
    Index winref = 0;
    ListItem *lc;
    foreach (lc, windowdefs) {
        WindowDef *windef = (WindowDef *) lfirst(lc);
        // The number is the definition's position from 1, the same one transformWindowFuncCall
        // stored in its calls. One WindowClause must therefore come out for each definition, in
        // order.
        winref++;

        if (windef->name != nullptr && findWindowClause(result, windef->name) != nullptr)
            ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                            errmsg("window \"%s\" is already defined", windef->name),
                            parser_errposition(pstate, windef->location)));
        WindowClause *refwc = nullptr;
        if (windef->refname != nullptr) {
            // Only the definitions handled so far are searched, so a window can build on an
            // earlier one but not on a later one or itself.
            refwc = findWindowClause(result, windef->refname);
            if (refwc == nullptr)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                errmsg("window \"%s\" does not exist", windef->refname),
                                parser_errposition(pstate, windef->location)));
        }

        // ORDER BY goes first because the partition items take their operators from it where the
        // two share a column.
        List *orderClause = transformSortClause(pstate, windef->orderClause, targetlist, true, true);
        List *partitionClause = transformGroupClause(pstate, windef->partitionClause, targetlist, orderClause, true);

        WindowClause *wc = makeNode(WindowClause);
        wc->name = windef->name;
        wc->refname = windef->refname;
        if (refwc != nullptr) {
            // A window that builds on another takes over its partitioning and may not give one,
            // even if the base window has none.
            if (partitionClause != NIL)
                ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("cannot override PARTITION BY clause of window \"%s\"", windef->refname),
                                parser_errposition(pstate, windef->location)));
            wc->partitionClause = (List *) copyObject(refwc->partitionClause);
        } else {
            wc->partitionClause = partitionClause;
        }
        if (refwc != nullptr) {
            // An ordering can be added but not replaced. With w AS (PARTITION BY a), the window (w
            // ORDER BY b) is partitioned by a and ordered by b; had w an ordering of its own, this
            // would be an error.
            if (orderClause != NIL && refwc->orderClause != NIL)
                ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("cannot override ORDER BY clause of window \"%s\"", windef->refname),
                                parser_errposition(pstate, windef->location)));
            if (orderClause != NIL) {
                wc->orderClause = orderClause;
                wc->copiedOrder = false;
            } else {
                wc->orderClause = (List *) copyObject(refwc->orderClause);
                // This records that the ordering was taken from the base window and not written in
                // this definition.
                wc->copiedOrder = true;
            }
        } else {
            wc->orderClause = orderClause;
            wc->copiedOrder = false;
        }
        // The frame is not inherited, so a base window with a frame of its own is refused instead
        // of having it silently ignored.
        if (refwc != nullptr && refwc->frameOptions != FO_DEFAULTS)
            ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
                            errmsg("cannot override frame clause of window \"%s\"", windef->refname),
                            parser_errposition(pstate, windef->location)));
        wc->frameOptions = windef->frameOptions;
        wc->startOffset = transformFrameOffset(pstate, windef->frameOptions, windef->startOffset);
        wc->endOffset = transformFrameOffset(pstate, windef->frameOptions, windef->endOffset);
        wc->winref = winref;
        result = lappend(result, wc);
    }
    return result;
}

Node *transformFrameOffset(ParseState *pstate, int frameOptions, Node *clause)
{
    // Bounds such as UNBOUNDED PRECEDING or CURRENT ROW carry no value and have nothing to
    // transform.
    if (clause == nullptr)
        return nullptr;
    if (!(frameOptions & FO_ROWS))
        elog(ERROR, "window frame with value offset is not implemented");
    Node *node = transformExpr(pstate, clause);
    // In ROWS mode the offset is a count of rows, so it is brought to int8. It may not use columns
    // of this query, just like a LIMIT value.
    node = coerce_to_specific_type(pstate, node, INT8OID, "ROWS");
    checkExprIsVarFree(pstate, node, "ROWS");
    return node;
}
