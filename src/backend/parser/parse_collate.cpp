/*
 * Collation assignment over finished expression trees: a bottom-up walk in
 * which every node merges what its children derived (collation, strength,
 * where it came from) into its parent, writing result and input collations
 * into the nodes on the way.
 */
#include "parser/parse_collate.h"

#include "catalog/qx_oids.h"
#include "nodes/nodeFuncs.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"

namespace {

/* Ordered: a stronger derivation wins when two meet. */
enum CollateStrength { COLLATE_NONE = 0, COLLATE_IMPLICIT = 1, COLLATE_CONFLICT = 2, COLLATE_EXPLICIT = 3 };

struct CollationContext {
    ParseState *parseState;
    Oid collation;
    CollateStrength strength;
    int location;
    /* The second collation of a conflict and where it came from. */
    Oid collation2;
    int location2;
};

bool assign_collations_walker(Node *node, CollationContext *context);

CollationContext fresh_context(ParseState *pstate)
{
    return CollationContext{pstate, InvalidOid, COLLATE_NONE, -1, InvalidOid, -1};
}

bool walk_children(Node *node, CollationContext *loccontext)
{
    return expression_tree_walker(node, typed_walker<CollationContext, assign_collations_walker>, loccontext);
}

[[noreturn]] void implicit_mismatch(const char *routine, ParseState *pstate, Oid collation, Oid collation2,
                                    int location2)
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_COLLATION_MISMATCH),
                errmsg("collation mismatch between implicit collations \"%s\" and \"%s\"",
                       get_collation_name(collation), get_collation_name(collation2)),
                errhint("You can choose the collation by applying the COLLATE clause to one or both "
                        "expressions."),
                parser_errposition(pstate, location2)));
}

/* The general rule: a collatable result takes what its children derived, else its type's collation. */
void derive_from_type(Node *node, const CollationContext &loccontext, Oid *collation, CollateStrength *strength,
                      int *location)
{
    Oid typcollation = get_typcollation(exprType(node));
    if (!OidIsValid(typcollation)) {
        *collation = InvalidOid;
        *strength = COLLATE_NONE;
        *location = -1;
    } else if (loccontext.strength > COLLATE_NONE) {
        *collation = loccontext.collation;
        *strength = loccontext.strength;
        *location = loccontext.location;
    } else {
        *collation = typcollation;
        *strength = COLLATE_IMPLICIT;
        *location = exprLocation(node);
    }
}

/* What the node derived, merged into its parent's context. */
void merge_into_parent(CollationContext *context, const CollationContext &loccontext, Oid collation,
                       CollateStrength strength, int location)
{
    if (strength > context->strength) {
        context->collation = collation;
        context->strength = strength;
        context->location = location;
        if (strength == COLLATE_CONFLICT) {
            context->collation2 = loccontext.collation2;
            context->location2 = loccontext.location2;
        }
        return;
    }
    if (strength < context->strength || collation == context->collation)
        return;
    switch (strength) {
    case COLLATE_NONE:
    case COLLATE_CONFLICT:
        break;
    case COLLATE_IMPLICIT:
        /* A non-default implicit collation beats the database default. */
        if (context->collation == DEFAULT_COLLATION_OID) {
            context->collation = collation;
            context->location = location;
        } else if (collation != DEFAULT_COLLATION_OID) {
            context->strength = COLLATE_CONFLICT;
            context->collation2 = collation;
            context->location2 = location;
        }
        break;
    case COLLATE_EXPLICIT:
        /* The merge is assign_collations_walker's last step, and this its error. */
        ereport_as("assign_collations_walker", ERROR,
                   (errcode(ERRCODE_COLLATION_MISMATCH),
                    errmsg("collation mismatch between explicit collations \"%s\" and \"%s\"",
                           get_collation_name(context->collation), get_collation_name(collation)),
                    parser_errposition(context->parseState, location)));
    }
}

bool assign_collations_walker(Node *node, CollationContext *context)
{
    if (node == nullptr)
        return false;

    CollationContext loccontext = fresh_context(context->parseState);
    Oid collation = InvalidOid;
    CollateStrength strength = COLLATE_NONE;
    int location = -1;

    switch (nodeTag(node)) {
    case T_Var:
    case T_Const:
    case T_Param:
    case T_CaseTestExpr:
    case T_CoerceToDomainValue:
    case T_SetToDefault:
    case T_CurrentOfExpr:
        /* Leaves carry the collation they were built with. */
        collation = exprCollation(node);
        strength = OidIsValid(collation) ? COLLATE_IMPLICIT : COLLATE_NONE;
        location = exprLocation(node);
        break;
    case T_FieldSelect:
        /* The field's own collation; the row argument's does not bubble up. */
        walk_children(node, &loccontext);
        collation = ((FieldSelect *) node)->resultcollid;
        if (OidIsValid(collation)) {
            strength = COLLATE_IMPLICIT;
            location = exprLocation(node);
        }
        break;
    case T_CollateExpr: {
        CollateExpr *expr = (CollateExpr *) node;
        walk_children(node, &loccontext);
        collation = expr->collOid;
        strength = COLLATE_EXPLICIT;
        location = expr->location;
        break;
    }
    case T_CaseExpr: {
        /* The test value was assigned when the CASE was analysed. */
        CaseExpr *expr = (CaseExpr *) node;
        ListItem *lc;
        foreach (lc, expr->args) {
            CaseWhen *when = (CaseWhen *) lfirst(lc);
            Assert(IsA(when, CaseWhen));
            assign_collations_walker((Node *) when->expr, &loccontext);
            assign_collations_walker((Node *) when->result, &loccontext);
        }
        assign_collations_walker((Node *) expr->defresult, &loccontext);
        derive_from_type(node, loccontext, &collation, &strength, &location);
        exprSetCollation(node, strength == COLLATE_CONFLICT ? InvalidOid : collation);
        break;
    }
    case T_RowExpr:
        /* A row is never collatable; its fields are independent. */
        assign_list_collations(context->parseState, ((RowExpr *) node)->args);
        return false;
    case T_RowCompareExpr: {
        RowCompareExpr *expr = (RowCompareExpr *) node;
        List *colls = NIL;
        ListItem *r = list_head(expr->rargs);
        ListItem *l;
        foreach (l, expr->largs) {
            Assert(r != nullptr);
            List *pair = list_make2(lfirst(l), lfirst(r));
            colls = lappend_oid(colls, select_common_collation(context->parseState, pair, true));
            r = lnext(r);
        }
        expr->inputcollids = colls;
        return false;
    }
    case T_CoerceToDomain: {
        walk_children(node, &loccontext);
        Oid typcollation = get_typcollation(((CoerceToDomain *) node)->resulttype);
        if (typcollation == DEFAULT_COLLATION_OID) {
            collation = loccontext.collation;
            strength = loccontext.strength;
            location = loccontext.location;
        } else if (OidIsValid(typcollation)) {
            collation = typcollation;
            strength = COLLATE_IMPLICIT;
            location = exprLocation(node);
        }
        exprSetCollation(node, strength == COLLATE_CONFLICT ? InvalidOid : collation);
        break;
    }
    case T_TargetEntry: {
        walk_children(node, &loccontext);
        collation = loccontext.collation;
        strength = loccontext.strength;
        location = loccontext.location;
        /* A sort or group target needs one collation now. */
        if (strength == COLLATE_CONFLICT && ((TargetEntry *) node)->ressortgroupref != 0)
            implicit_mismatch(QX_FUNCNAME_MACRO, context->parseState, loccontext.collation, loccontext.collation2,
                              loccontext.location2);
        break;
    }
    case T_RangeTblRef:
    case T_JoinExpr:
    case T_FromExpr:
    case T_SortGroupClause:
        /* Walked only to reach ON and WHERE conditions. */
        walk_children(node, &loccontext);
        return false;
    case T_List:
        walk_children(node, &loccontext);
        collation = loccontext.collation;
        strength = loccontext.strength;
        location = loccontext.location;
        break;
    case T_Query: {
        /* A sub-link's query, already assigned: its first column contributes. */
        Query *qtree = (Query *) node;
        if (qtree->targetList == NIL)
            return false;
        TargetEntry *tle = (TargetEntry *) linitial(qtree->targetList);
        Assert(IsA(tle, TargetEntry));
        collation = exprCollation((Node *) tle->expr);
        strength = COLLATE_IMPLICIT;
        location = exprLocation((Node *) tle->expr);
        break;
    }
    default:
        walk_children(node, &loccontext);
        derive_from_type(node, loccontext, &collation, &strength, &location);
        exprSetCollation(node, strength == COLLATE_CONFLICT ? InvalidOid : collation);
        /* A conflict leaves no input collation: a comparison needing one fails when run. */
        exprSetInputCollation(node, loccontext.strength == COLLATE_CONFLICT ? InvalidOid : loccontext.collation);
        break;
    }

    merge_into_parent(context, loccontext, collation, strength, location);
    return false;
}

bool assign_query_collations_walker(Node *node, ParseState *pstate)
{
    if (node == nullptr)
        return false;
    /* Set-operation columns get their collations from the set-operation analysis. */
    if (IsA(node, SetOperationStmt))
        return false;
    if (IsA(node, List))
        assign_list_collations(pstate, (List *) node);
    else
        assign_expr_collations(pstate, node);
    return false;
}

} // namespace

void assign_query_collations(ParseState *pstate, Query *query)
{
    query_tree_walker(query, typed_walker<ParseState, assign_query_collations_walker>, pstate,
                      WALK_SKIP_RANGE_TABLE | WALK_SKIP_CTE_QUERIES);
}

void assign_list_collations(ParseState *pstate, List *exprs)
{
    ListItem *lc;
    foreach (lc, exprs) {
        /* A constant keeps the collation it was made with: nothing to assign (a multi-row INSERT's usual item). */
        if (!IsA(lfirst(lc), Const))
            assign_expr_collations(pstate, (Node *) lfirst(lc));
    }
}

void assign_expr_collations(ParseState *pstate, Node *expr)
{
    CollationContext context = fresh_context(pstate);
    assign_collations_walker(expr, &context);
}

Oid select_common_collation(ParseState *pstate, List *exprs, bool none_ok)
{
    CollationContext context = fresh_context(pstate);
    assign_collations_walker((Node *) exprs, &context);
    if (context.strength == COLLATE_CONFLICT) {
        if (none_ok)
            return InvalidOid;
        implicit_mismatch(QX_FUNCNAME_MACRO, pstate, context.collation, context.collation2, context.location2);
    }
    return context.collation;
}
