/*
 * Normalisation of qualifications: conditions common to every arm of an OR
 * are factored out, and NOT is pushed down into what it negates.
 */
#include "corvex.h"

#include "optimizer/prep.h"

#include "nodes/makefuncs.h"
#include "optimizer/clauses.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"

// Returns an expression equivalent to NOT node, recursing through AND and OR and building new
// nodes instead of modifying the input. Operands are shared with the input tree, not copied, so
// later in-place changes to one would show in the other. Cases that find no exact opposite break
// out of the switch and end in an explicit NOT around the original node.
Node *negate_clause(Node *node)
{
    if (node == nullptr)
        elog(ERROR, "can't negate an empty subexpression");
    switch (nodeTag(node)) {
    case T_Const: {
        Const *c = (Const *) node;
        /* NOT of null is null */
        if (c->constisnull)
            return makeBoolConst(false, true);
        return makeBoolConst(!DatumGetBool(c->constvalue), false);
    }
    case T_OpExpr: {
        OpExpr *opexpr = (OpExpr *) node;
        Oid negator = get_negator(opexpr->opno);
        // Without a registered negator the operator can't be inverted, so control falls to the NOT
        // wrapper at the end.
        if (negator != InvalidOid) {
            OpExpr *newopexpr = makeNode(OpExpr);
            newopexpr->opno = negator;
            // The old function id belongs to the operator being replaced; carrying it over would
            // pair the negator with the wrong function.
            newopexpr->opfuncid = InvalidOid;
            newopexpr->opresulttype = opexpr->opresulttype;
            newopexpr->opretset = opexpr->opretset;
            newopexpr->opcollid = opexpr->opcollid;
            newopexpr->inputcollid = opexpr->inputcollid;
            newopexpr->args = opexpr->args;
            newopexpr->location = opexpr->location;
            return (Node *) newopexpr;
        }
        break;
    }
    case T_ScalarArrayOpExpr: {
        ScalarArrayOpExpr *saopexpr = (ScalarArrayOpExpr *) node;
        Oid negator = get_negator(saopexpr->opno);
        if (negator != InvalidOid) {
            /* x = ANY (a) negated is x <> ALL (a) */
            ScalarArrayOpExpr *newopexpr = makeNode(ScalarArrayOpExpr);
            newopexpr->opno = negator;
            newopexpr->opfuncid = InvalidOid;
            // Both the operator and the quantifier must flip. Changing only the operator would
            // turn x = ANY (a) into x <> ANY (a), which is true as soon as one element differs.
            newopexpr->useOr = !saopexpr->useOr;
            newopexpr->inputcollid = saopexpr->inputcollid;
            newopexpr->args = saopexpr->args;
            newopexpr->location = saopexpr->location;
            return (Node *) newopexpr;
        }
        break;
    }
    case T_BoolExpr: {
        BoolExpr *expr = (BoolExpr *) node;
        switch (expr->boolop) {
        case BOOL_AND:
        case BOOL_OR: {
            /* De Morgan: the arms negated, AND and OR exchanged */
            List *nargs = NIL;
            ListItem *lc;
            foreach (lc, expr->args)
                nargs = lappend(nargs, negate_clause((Node *) lfirst(lc)));
            return (Node *) (expr->boolop == BOOL_AND ? make_orclause(nargs) : make_andclause(nargs));
        }
        case BOOL_NOT:
            // Two negations cancel, so the inner argument is returned as it stands, with no
            // further simplification beneath it.
            return (Node *) linitial(expr->args);
        default:
            elog(ERROR, "unrecognized boolop: %d", (int) expr->boolop);
        }
        break;
    }
    case T_NullTest: {
        NullTest *expr = (NullTest *) node;
        /* NOT (row IS NULL) is not row IS NOT NULL: a row of some nulls is neither */
        if (!expr->argisrow) {
            NullTest *newexpr = makeNode(NullTest);
            newexpr->arg = expr->arg;
            newexpr->nulltesttype =
                expr->nulltesttype == NULLTEST_IS_NULL ? NULLTEST_IS_NOT_NULL : NULLTEST_IS_NULL;
            newexpr->argisrow = expr->argisrow;
            return (Node *) newexpr;
        }
        break;
    }
    // These tests yield true or false even for null input, so every one has an exact opposite and
    // no NOT wrapper is needed.
    case T_BooleanTest: {
        BooleanTest *expr = (BooleanTest *) node;
        BooleanTest *newexpr = makeNode(BooleanTest);
        newexpr->arg = expr->arg;
        switch (expr->booltesttype) {
        case BOOLTEST_IS_TRUE:
            newexpr->booltesttype = BOOLTEST_IS_NOT_TRUE;
            break;
        case BOOLTEST_IS_NOT_TRUE:
            newexpr->booltesttype = BOOLTEST_IS_TRUE;
            break;
        case BOOLTEST_IS_FALSE:
            newexpr->booltesttype = BOOLTEST_IS_NOT_FALSE;
            break;
        case BOOLTEST_IS_NOT_FALSE:
            newexpr->booltesttype = BOOLTEST_IS_FALSE;
            break;
        case BOOLTEST_IS_UNKNOWN:
            newexpr->booltesttype = BOOLTEST_IS_NOT_UNKNOWN;
            break;
        case BOOLTEST_IS_NOT_UNKNOWN:
            newexpr->booltesttype = BOOLTEST_IS_UNKNOWN;
            break;
        default:
            elog(ERROR, "unrecognized booltesttype: %d", (int) expr->booltesttype);
        }
        return (Node *) newexpr;
    }
    default:
        break;
    }
    return (Node *) make_notclause((Expr *) node);
}

/* Splices the arguments of nested clauses of one kind into the list, recursively. */
static List *pull_bool_args(List *list, bool (*is_kind)(Node *))
{
    // Results go into a fresh list at each level, so the argument lists of the nested clauses are
    // left intact. For example, pulling ANDs from [A, AND(B, AND(C, D))] gives [A, B, C, D], while
    // an OR among the items stays whole. is_kind must accept only BoolExpr nodes, because a match
    // is cast to one.
    List *out = NIL;
    ListItem *arg;
    foreach (arg, list) {
        Node *subexpr = (Node *) lfirst(arg);
        if (is_kind(subexpr))
            out = list_concat(out, pull_bool_args(((BoolExpr *) subexpr)->args, is_kind));
        else
            out = lappend(out, subexpr);
    }
    return out;
}

List *pull_ands(List *andlist) { return pull_bool_args(andlist, and_clause); }

List *pull_ors(List *orlist) { return pull_bool_args(orlist, or_clause); }

static Expr *find_duplicate_ors(Expr *qual);

// Applies the inverse distributive law to the arms of one OR. For (A AND B) OR (A AND C) the
// reference is [A, B], the winners are [A] and the remainders are [B, C], giving A AND (B OR C).
// Arms are expected to have been processed already; this function doesn't descend into them.
static Expr *process_duplicate_ors(List *orlist)
{
    if (orlist == NIL)
        return nullptr;
    if (list_length(orlist) == 1)
        return (Expr *) linitial(orlist);

    /* The shortest AND arm is the reference: only its items can be common to all arms. */
    List *reference = NIL;
    int num_subclauses = 0;
    ListItem *temp;
    foreach (temp, orlist) {
        Expr *clause = (Expr *) lfirst(temp);
        if (and_clause((Node *) clause)) {
            List *subclauses = ((BoolExpr *) clause)->args;
            int nclauses = list_length(subclauses);
            if (reference == NIL || nclauses < num_subclauses) {
                reference = subclauses;
                num_subclauses = nclauses;
            }
        } else {
            // An arm that isn't an AND counts as a single item, so nothing else could be common to
            // all arms and the search can stop.
            reference = list_make1(clause);
            break;
        }
    }
    // The union with an empty list removes duplicates; otherwise a repeated item in the reference,
    // as in A AND A, would win twice.
    reference = list_union(NIL, reference);

    List *winners = NIL;
    foreach (temp, reference) {
        Expr *refclause = (Expr *) lfirst(temp);
        bool win = true;
        ListItem *temp2;
        foreach (temp2, orlist) {
            Expr *clause = (Expr *) lfirst(temp2);
            if (and_clause((Node *) clause)) {
                // A candidate must appear in every arm by structural equality, so one arm lacking
                // it is enough to reject it.
                if (!list_member(((BoolExpr *) clause)->args, refclause)) {
                    win = false;
                    break;
                }
            } else if (!equal(refclause, clause)) {
                win = false;
                break;
            }
        }
        if (win)
            winners = lappend(winners, refclause);
    }
    if (winners == NIL)
        return make_orclause(orlist);

    List *neworlist = NIL;
    foreach (temp, orlist) {
        Expr *clause = (Expr *) lfirst(temp);
        if (and_clause((Node *) clause)) {
            // What remains of the arm once the common items are taken out: with A as winner, A AND
            // B AND C leaves B AND C.
            List *subclauses = list_difference(((BoolExpr *) clause)->args, winners);
            if (subclauses == NIL) {
                /* this arm is just the winners: the OR adds nothing to them */
                neworlist = NIL;
                break;
            }
            if (list_length(subclauses) == 1)
                neworlist = lappend(neworlist, linitial(subclauses));
            else
                neworlist = lappend(neworlist, make_andclause(subclauses));
        } else {
            // The same absorption for a plain arm: in (A AND B) OR A, the second arm equals the
            // winner, so the B already collected is discarded and the result is A.
            if (list_member(winners, clause)) {
                neworlist = NIL;
                break;
            }
            neworlist = lappend(neworlist, clause);
        }
    }
    // An empty list here means some arm was absorbed, so no residual OR is added to the winners.
    if (neworlist != NIL) {
        if (list_length(neworlist) == 1)
            winners = lappend(winners, linitial(neworlist));
        else
            winners = lappend(winners, make_orclause(pull_ors(neworlist)));
    }
    if (list_length(winners) == 1)
        return (Expr *) linitial(winners);
    // A winner or the residual may itself be an AND, so nested ones are merged into the top level.
    return make_andclause(pull_ands(winners));
}

// Works bottom-up: children are rewritten before their parent, so an AND produced by factoring an
// inner OR is visible when the outer clause is handled.
static Expr *find_duplicate_ors(Expr *qual)
{
    if (or_clause((Node *) qual)) {
        List *orlist = NIL;
        ListItem *temp;
        foreach (temp, ((BoolExpr *) qual)->args)
            orlist = lappend(orlist, find_duplicate_ors((Expr *) lfirst(temp)));
        return process_duplicate_ors(orlist);
    }
    if (and_clause((Node *) qual)) {
        List *andlist = NIL;
        ListItem *temp;
        foreach (temp, ((BoolExpr *) qual)->args)
            andlist = lappend(andlist, find_duplicate_ors((Expr *) lfirst(temp)));
        /* the list cannot get shorter, so it stays an AND */
        return make_andclause(pull_ands(andlist));
    }
    // Anything else, including a NOT, is returned unchanged and its contents aren't searched for
    // ORs.
    return qual;
}

// Entry point for the factoring pass. A null qualification stays null, and negate_clause isn't
// called from here, so NOTs aren't pushed down by this call.
Expr *canonicalize_qual(Expr *qual)
{
    if (qual == nullptr)
        return nullptr;
    return find_duplicate_ors(qual);
}
