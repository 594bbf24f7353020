/*
 * Expression properties and the generic tree walkers and mutators.
 *
 * The property functions follow chains of one-child nodes in a loop and
 * recurse only where two or more sub-trees are consulted.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/relation.h"
#include "nodes/value.h"
#include "utils/lsyscache.h"


namespace {

/*
 * The expression of the first output column of an analysed sub-link's
 * query; a sub-link still holding a raw select is an internal error (the
 * caller asks for a type or a collation, which the message names).
 */
const Node *sublink_first_column(const SubLink *sublink, bool for_collation, const char *routine = __builtin_FUNCTION())
{
    // The default argument __builtin_FUNCTION() is evaluated where the helper is called, so the
    // errors carry the name of the calling function, such as exprType or exprCollation, and not of
    // this helper. A null subselect ends in the same error as a raw one.
    const Node *sub = sublink->subselect;
    if (sub != nullptr && IsA(sub, Query)) {
        const Query *qtree = (const Query *) sub;
        // linitial needs a list with at least one member, so a query without output columns is
        // turned away first.
        if (qtree->targetList == NIL)
            elog_as(routine, ERROR, "cannot get %s for a sublink without output columns",
                    for_collation ? "collation" : "type");
        const TargetEntry *tent = (const TargetEntry *) linitial(qtree->targetList);
        Assert(IsA(tent, TargetEntry));
        // The first entry must be a real output column, because its expression stands for the
        // value of the whole sub-link.
        Assert(!tent->resjunk);
        return (const Node *) tent->expr;
    }
    if (for_collation)
        elog_as(routine, ERROR, "cannot get collation for untransformed sublink");
    elog_as(routine, ERROR, "cannot get type for untransformed sublink");
    // Gives the function a value on its last path; an ERROR report does not come back to this
    // line.
    return nullptr;
}

// Maps an element type to its array type for ARRAY sub-links and their plans, int4 to int4[] for
// example. A type that has no array type raises an error in the caller's name, so a caller can use
// the result without testing it.
Oid array_type_of(Oid elemtype, const char *routine = __builtin_FUNCTION())
{
    Oid arraytype = get_array_type(elemtype);
    if (!OidIsValid(arraytype))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("could not find array type for data type %s", format_type_be(elemtype))));
    return arraytype;
}

/*
 * The modifier that a first value and every further value share when all
 * are of type typid; -1 otherwise.
 */
int32 common_typmod(Oid typid, const Node *first, const ListItem *further)
{
    // The type is compared before the modifier because a modifier has meaning only together with
    // its type: the same number on two types need not describe the same limit.
    if (exprType(first) != typid)
        return -1;
    // A negative modifier means that there is none, so the further values need not be looked at.
    int32 typmod = exprTypmod(first);
    if (typmod < 0)
        return -1;
    // One mismatch is enough to give up. A first value with modifier 14 followed by 14 and 14
    // gives 14; followed by 14 and 24 it gives -1. When further is null, the first value's
    // modifier is the answer.
    for (; further != nullptr; further = lnext(further)) {
        const Node *e = (const Node *) lfirst(further);
        if (exprType(e) != typid || exprTypmod(e) != typmod)
            return -1;
    }
    return typmod;
}

/* The leftmost of two locations, ignoring unknown (negative) ones. */
int32 leftmostLoc(int32 loc1, int32 loc2)
{
    // The negative tests must come before the comparison: a plain minimum of -1 and 12 would be
    // -1, while the known location 12 is wanted. If both are unknown, the second one is returned,
    // which is still negative.
    if (loc1 < 0)
        return loc2;
    if (loc2 < 0)
        return loc1;
    return loc1 < loc2 ? loc1 : loc2;
}

} // namespace

// Reads the result type from the node, or moves on to the child whose type the node passes
// through. In those cases continue applies to the while loop, not to the switch, so the child is
// examined in the next round. A null expression, given by the caller or met on the way down,
// yields InvalidOid.
Oid exprType(const Node *expr)
{
    while (expr != nullptr) {
        switch (nodeTag(expr)) {
        case T_Var:
            return ((const Var *) expr)->vartype;
        case T_Const:
            return ((const Const *) expr)->consttype;
        case T_Param:
            return ((const Param *) expr)->paramtype;
        case T_Aggref:
            return ((const Aggref *) expr)->aggtype;
        case T_WindowFunc:
            return ((const WindowFunc *) expr)->wintype;
        case T_ArrayRef: {
            const ArrayRef *aref = (const ArrayRef *) expr;
            /* A slice or an assignment yields the array, a fetch the element. */
            if (aref->reflowerindexpr != NIL || aref->refassgnexpr != nullptr)
                return aref->refarraytype;
            return aref->refelemtype;
        }
        case T_FuncExpr:
            return ((const FuncExpr *) expr)->funcresulttype;
        case T_NamedArgExpr:
            // Naming an argument does not change its value, so the type is that of the argument;
            // exprTypmod and exprCollation treat the node alike.
            expr = (const Node *) ((const NamedArgExpr *) expr)->arg;
            continue;
        case T_OpExpr:
            return ((const OpExpr *) expr)->opresulttype;
        case T_DistinctExpr:
            return ((const DistinctExpr *) expr)->opresulttype;
        case T_NullIfExpr:
            return ((const NullIfExpr *) expr)->opresulttype;
        case T_ScalarArrayOpExpr:
        case T_BoolExpr:
        case T_RowCompareExpr:
        case T_NullTest:
        case T_BooleanTest:
        case T_CurrentOfExpr:
            return BOOLOID;
        case T_SubLink: {
            const SubLink *sublink = (const SubLink *) expr;
            // Only these two kinds return data from the query's first column; the others answer
            // true or false. For a first column of type int4, SUBLINK_EXPR gives int4 and
            // SUBLINK_ARRAY gives int4[].
            if (sublink->subLinkType == SUBLINK_EXPR || sublink->subLinkType == SUBLINK_ARRAY) {
                Oid type = exprType(sublink_first_column(sublink, false));
                return sublink->subLinkType == SUBLINK_ARRAY ? array_type_of(type) : type;
            }
            return BOOLOID;
        }
        case T_SubPlan: {
            const SubPlan *subplan = (const SubPlan *) expr;
            // A SubPlan records its first column's type in a field, so no query is consulted here.
            // The outcome for each sub-link type has to match the T_SubLink case above, or an
            // expression would change type when its sub-link becomes a plan.
            if (subplan->subLinkType == SUBLINK_EXPR)
                return subplan->firstColType;
            if (subplan->subLinkType == SUBLINK_ARRAY)
                return array_type_of(subplan->firstColType);
            return BOOLOID;
        }
        case T_AlternativeSubPlan:
            // The first alternative answers for the whole list, so the list must not be empty and
            // its members must agree in type.
            expr = (const Node *) linitial(((const AlternativeSubPlan *) expr)->subplans);
            continue;
        case T_FieldSelect:
            return ((const FieldSelect *) expr)->resulttype;
        case T_FieldStore:
            return ((const FieldStore *) expr)->resulttype;
        case T_RelabelType:
            return ((const RelabelType *) expr)->resulttype;
        case T_CoerceViaIO:
            return ((const CoerceViaIO *) expr)->resulttype;
        case T_ArrayCoerceExpr:
            return ((const ArrayCoerceExpr *) expr)->resulttype;
        case T_ConvertRowtypeExpr:
            return ((const ConvertRowtypeExpr *) expr)->resulttype;
        case T_CoerceToDomain:
            return ((const CoerceToDomain *) expr)->resulttype;
        case T_CollateExpr:
            // COLLATE affects the collation alone, so type and modifier come from the argument.
            // exprCollation is the one function of the three that stops at this node.
            expr = (const Node *) ((const CollateExpr *) expr)->arg;
            continue;
        case T_CaseExpr:
            return ((const CaseExpr *) expr)->casetype;
        case T_CaseTestExpr:
            return ((const CaseTestExpr *) expr)->typeId;
        case T_CoerceToDomainValue:
            return ((const CoerceToDomainValue *) expr)->typeId;
        case T_SetToDefault:
            return ((const SetToDefault *) expr)->typeId;
        case T_ArrayExpr:
            return ((const ArrayExpr *) expr)->array_typeid;
        case T_RowExpr:
            return ((const RowExpr *) expr)->row_typeid;
        case T_CoalesceExpr:
            return ((const CoalesceExpr *) expr)->coalescetype;
        case T_MinMaxExpr:
            return ((const MinMaxExpr *) expr)->minmaxtype;
        case T_XmlExpr: {
            const XmlExpr *xexpr = (const XmlExpr *) expr;
            // The result type follows from the operation and not from the arguments: a document
            // test is boolean, serialising gives text, and the remaining operations give xml.
            if (xexpr->op == XMLOP_IS_DOCUMENT)
                return BOOLOID;
            if (xexpr->op == XMLOP_SERIALIZE)
                return TEXTOID;
            return XMLOID;
        }
        case T_PlaceHolderVar:
            expr = (const Node *) ((const PlaceHolderVar *) expr)->phexpr;
            continue;
        default:
            // The loop depends on this error not returning. expr has not moved, so otherwise the
            // same node would be examined again without end.
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
        }
    }
    return InvalidOid;
}

// Gives the type modifier of the result, or -1 when there is none or it is not known. A kind
// without a case also gives -1, whereas exprType raises an error for it; a new node kind that
// carries a modifier therefore needs a case here, or the modifier is lost without notice.
int32 exprTypmod(const Node *expr)
{
    while (expr != nullptr) {
        switch (nodeTag(expr)) {
        case T_Var:
            return ((const Var *) expr)->vartypmod;
        case T_Const:
            return ((const Const *) expr)->consttypmod;
        case T_Param:
            return ((const Param *) expr)->paramtypmod;
        case T_ArrayRef:
            return ((const ArrayRef *) expr)->reftypmod;
        case T_FuncExpr: {
            int32 coercedTypmod;
            // A function call has no modifier field of its own. Only a length coercion tells its
            // result's modifier, through its constant second argument; for other calls the answer
            // is -1.
            if (exprIsLengthCoercion(expr, &coercedTypmod))
                return coercedTypmod;
            return -1;
        }
        case T_NamedArgExpr:
            expr = (const Node *) ((const NamedArgExpr *) expr)->arg;
            continue;
        case T_CollateExpr:
            expr = (const Node *) ((const CollateExpr *) expr)->arg;
            continue;
        case T_NullIfExpr:
            /* The result is the first argument or NULL. */
            expr = (const Node *) linitial(((const NullIfExpr *) expr)->args);
            continue;
        case T_SubLink: {
            const SubLink *sublink = (const SubLink *) expr;
            // The remaining sub-link types are boolean and have no modifier.
            if (sublink->subLinkType != SUBLINK_EXPR && sublink->subLinkType != SUBLINK_ARRAY)
                return -1;
            /* An array keeps its element's modifier. */
            expr = sublink_first_column(sublink, false);
            // Going round the loop applies the same rules to the column's expression, so a
            // sub-link whose column is itself a sub-link is resolved too.
            continue;
        }
        case T_SubPlan: {
            const SubPlan *subplan = (const SubPlan *) expr;
            // Both kinds hand on the column's modifier as it is. Only the type differs between
            // them, which exprType takes care of.
            if (subplan->subLinkType == SUBLINK_EXPR || subplan->subLinkType == SUBLINK_ARRAY)
                return subplan->firstColTypmod;
            return -1;
        }
        case T_AlternativeSubPlan:
            expr = (const Node *) linitial(((const AlternativeSubPlan *) expr)->subplans);
            continue;
        case T_FieldSelect:
            return ((const FieldSelect *) expr)->resulttypmod;
        case T_RelabelType:
            return ((const RelabelType *) expr)->resulttypmod;
        case T_ArrayCoerceExpr:
            return ((const ArrayCoerceExpr *) expr)->resulttypmod;
        case T_CoerceToDomain:
            return ((const CoerceToDomain *) expr)->resulttypmod;
        case T_CaseTestExpr:
            return ((const CaseTestExpr *) expr)->typeMod;
        case T_CoerceToDomainValue:
            return ((const CoerceToDomainValue *) expr)->typeMod;
        case T_SetToDefault:
            return ((const SetToDefault *) expr)->typeMod;
        case T_CaseExpr: {
            /* The ELSE result first, then each WHEN result. */
            const CaseExpr *cexpr = (const CaseExpr *) expr;
            // The ELSE result supplies the modifier that the WHEN results are compared with;
            // without an ELSE the answer is -1.
            if (cexpr->defresult == nullptr)
                return -1;
            // A branch whose type is not the CASE's own type cannot speak for the result, even if
            // it has a modifier.
            if (exprType((const Node *) cexpr->defresult) != cexpr->casetype)
                return -1;
            int32 typmod = exprTypmod((const Node *) cexpr->defresult);
            if (typmod < 0)
                return -1;
            const ListItem *cell;
            // Applies the rule of common_typmod, written out because each value sits inside a
            // CaseWhen and is not itself a list member. ELSE at 14 with WHEN results at 14 and 14
            // gives 14; a single WHEN at -1 or 24 gives -1.
            foreach (cell, cexpr->args) {
                const CaseWhen *w = (const CaseWhen *) lfirst(cell);
                Assert(IsA(w, CaseWhen));
                if (exprType((const Node *) w->result) != cexpr->casetype ||
                    exprTypmod((const Node *) w->result) != typmod)
                    return -1;
            }
            return typmod;
        }
        case T_ArrayExpr: {
            const ArrayExpr *arrayexpr = (const ArrayExpr *) expr;
            // An empty ARRAY has no element to take a modifier from, and linitial below needs one.
            if (arrayexpr->elements == NIL)
                return -1;
            // In a multidimensional ARRAY the elements are arrays themselves. In
            // ARRAY[[1,2],[3,4]] each element has type int4[], so the elements must be compared
            // with the array type and not with int4.
            Oid commontype = arrayexpr->multidims ? arrayexpr->array_typeid : arrayexpr->element_typeid;
            return common_typmod(commontype, (const Node *) linitial(arrayexpr->elements),
                                 list_head(arrayexpr->elements));
        }
        case T_CoalesceExpr: {
            const CoalesceExpr *cexpr = (const CoalesceExpr *) expr;
            // The first argument is passed on its own and the rest starts at the second cell, so
            // args must not be empty. With a single argument the rest is null, and that argument's
            // modifier is used if its type is coalescetype.
            return common_typmod(cexpr->coalescetype, (const Node *) linitial(cexpr->args),
                                 lnext(list_head(cexpr->args)));
        }
        case T_MinMaxExpr: {
            const MinMaxExpr *mexpr = (const MinMaxExpr *) expr;
            // Works like COALESCE: the result is one of the arguments, so its modifier is known
            // only if they share it.
            return common_typmod(mexpr->minmaxtype, (const Node *) linitial(mexpr->args),
                                 lnext(list_head(mexpr->args)));
        }
        case T_PlaceHolderVar:
            expr = (const Node *) ((const PlaceHolderVar *) expr)->phexpr;
            continue;
        default:
            return -1;
        }
    }
    return -1;
}

// Tells whether an expression applies a length limit to a value, and which one. Two forms count: a
// cast function whose second argument is a constant int4 modifier, and an array coercion that
// carries a modifier. coercedTypmod may be null when the caller wants only the yes or no.
bool exprIsLengthCoercion(const Node *expr, int32 *coercedTypmod)
{
    // Set before the first test, so that each false return leaves -1 in the caller's variable and
    // not an old value.
    if (coercedTypmod != nullptr)
        *coercedTypmod = -1;
    if (expr == nullptr)
        return false;
    if (IsA(expr, FuncExpr)) {
        const FuncExpr *func = (const FuncExpr *) expr;
        // The display form separates a cast from an ordinary call. f(x, 14) written as a plain
        // function call is not a length coercion, even though its arguments look the same.
        if (func->funcformat != COERCIONFORM_EXPLICIT_CAST && func->funcformat != COERCIONFORM_IMPLICIT_CAST)
            return false;
        // The accepted shape is the value, the modifier and at most one more argument. This test
        // also ensures that lsecond has a second member to return.
        int nargs = list_length(func->args);
        if (nargs < 2 || nargs > 3)
            return false;
        const Node *second = (const Node *) lsecond(func->args);
        if (second == nullptr || !IsA(second, Const))
            return false;
        const Const *c = (const Const *) second;
        // The modifier has to be known now: a null constant has no number, and a constant of
        // another type must not be read as an int32. A cast f(x, 14, true) passes these tests and
        // reports 14.
        if (c->consttype != INT4OID || c->constisnull)
            return false;
        if (coercedTypmod != nullptr)
            *coercedTypmod = DatumGetInt32(c->constvalue);
        return true;
    }
    if (IsA(expr, ArrayCoerceExpr)) {
        const ArrayCoerceExpr *acoerce = (const ArrayCoerceExpr *) expr;
        // With a negative modifier the array coercion changes the type only and limits no length.
        if (acoerce->resulttypmod < 0)
            return false;
        if (coercedTypmod != nullptr)
            *coercedTypmod = acoerce->resulttypmod;
        return true;
    }
    return false;
}

// Puts a single RelabelType with the wanted modifier on top of expr while keeping its type and
// collation. A new node is made even if expr already has that modifier.
Node *relabel_to_typmod(Node *expr, int32 typmod)
{
    // Type and collation must be read before the loop, which steps past the outermost RelabelType
    // that holds them. For a varchar column relabelled as text, reading them later would give
    // varchar.
    Oid type = exprType(expr);
    Oid coll = exprCollation(expr);
    // Stacked relabels collapse into one. The loop only moves the local pointer, so the old nodes
    // are left unchanged for others that may share them.
    while (expr != nullptr && IsA(expr, RelabelType))
        expr = (Node *) ((RelabelType *) expr)->arg;
    return (Node *) makeRelabelType((Expr *) expr, type, typmod, coll, COERCIONFORM_DONTCARE);
}

namespace {

// Looks for a function or operator flagged as returning a set, at the top or below. It follows the
// walker convention: true stops the search at once, and false lets it continue with the next
// sub-expression.
bool expression_returns_set_walker(Node *node, void *context)
{
    // expression_tree_walker also hands over fields that are null, such as the argument of a CASE
    // that has none, so the callback has to accept null.
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_FuncExpr:
        if (((FuncExpr *) node)->funcretset)
            return true;
        // Break and not return false: the call itself yields one value, but an argument may still
        // return a set, as in f(g(x)) where only g does.
        break;
    case T_OpExpr:
        if (((OpExpr *) node)->opretset)
            return true;
        break;
    /* None of these can return a set, whatever their arguments. */
    case T_Aggref:
    case T_WindowFunc:
    case T_DistinctExpr:
    case T_NullIfExpr:
    case T_ScalarArrayOpExpr:
    case T_BoolExpr:
    case T_SubLink:
    case T_SubPlan:
    case T_AlternativeSubPlan:
    case T_ArrayExpr:
    case T_RowExpr:
    case T_RowCompareExpr:
    case T_CoalesceExpr:
    case T_MinMaxExpr:
    case T_XmlExpr:
        // The search does not go below these kinds, so a set-returning call inside a sub-link or
        // an aggregate's arguments does not count for the outer expression.
        return false;
    default:
        break;
    }
    // Lists and the remaining kinds are opened by the generic walker, which calls this function
    // again for their children. The two functions together form the recursion.
    return expression_tree_walker(node, expression_returns_set_walker, context);
}

} // namespace

// The search needs no state, so the context is null. A null clause gives false.
bool expression_returns_set(Node *clause)
{
    return expression_returns_set_walker(clause, nullptr);
}

// Gives the collation of an expression's result; the collation that an operation applies to its
// inputs is exprInputCollation's matter. InvalidOid means that the result has no collation or that
// the expression is null. An unlisted node kind is an error, as in exprType.
Oid exprCollation(const Node *expr)
{
    while (expr != nullptr) {
        switch (nodeTag(expr)) {
        case T_Var:
            return ((const Var *) expr)->varcollid;
        case T_Const:
            return ((const Const *) expr)->constcollid;
        case T_Param:
            return ((const Param *) expr)->paramcollid;
        case T_Aggref:
            return ((const Aggref *) expr)->aggcollid;
        case T_WindowFunc:
            return ((const WindowFunc *) expr)->wincollid;
        case T_ArrayRef:
            return ((const ArrayRef *) expr)->refcollid;
        case T_FuncExpr:
            return ((const FuncExpr *) expr)->funccollid;
        case T_OpExpr:
            return ((const OpExpr *) expr)->opcollid;
        case T_DistinctExpr:
            return ((const DistinctExpr *) expr)->opcollid;
        case T_NullIfExpr:
            return ((const NullIfExpr *) expr)->opcollid;
        case T_NamedArgExpr:
            expr = (const Node *) ((const NamedArgExpr *) expr)->arg;
            continue;
        // These yield booleans or composite rows, which have no collation as a whole; for a row it
        // is the single columns that may have one.
        case T_ScalarArrayOpExpr:
        case T_BoolExpr:
        case T_FieldStore:
        case T_ConvertRowtypeExpr:
        case T_RowExpr:
        case T_RowCompareExpr:
        case T_NullTest:
        case T_BooleanTest:
        case T_CurrentOfExpr:
            return InvalidOid;
        case T_SubLink: {
            const SubLink *sublink = (const SubLink *) expr;
            // A boolean sub-link has no collation. For the other two, the true passed to the
            // helper below makes its messages speak of a collation instead of a type.
            if (sublink->subLinkType != SUBLINK_EXPR && sublink->subLinkType != SUBLINK_ARRAY)
                return InvalidOid;
            /* An array keeps its element's collation. */
            expr = sublink_first_column(sublink, true);
            continue;
        }
        case T_SubPlan: {
            const SubPlan *subplan = (const SubPlan *) expr;
            // As with the sub-link, the column's collation serves both the single value and the
            // array built from it.
            if (subplan->subLinkType == SUBLINK_EXPR || subplan->subLinkType == SUBLINK_ARRAY)
                return subplan->firstColCollation;
            return InvalidOid;
        }
        case T_AlternativeSubPlan:
            expr = (const Node *) linitial(((const AlternativeSubPlan *) expr)->subplans);
            continue;
        case T_FieldSelect:
            return ((const FieldSelect *) expr)->resultcollid;
        case T_RelabelType:
            return ((const RelabelType *) expr)->resultcollid;
        case T_CoerceViaIO:
            return ((const CoerceViaIO *) expr)->resultcollid;
        case T_ArrayCoerceExpr:
            return ((const ArrayCoerceExpr *) expr)->resultcollid;
        case T_CoerceToDomain:
            return ((const CoerceToDomain *) expr)->resultcollid;
        // An explicit COLLATE overrides whatever the argument has, so the descent ends here and
        // does not go on to arg.
        case T_CollateExpr:
            return ((const CollateExpr *) expr)->collOid;
        case T_CaseExpr:
            return ((const CaseExpr *) expr)->casecollid;
        case T_CaseTestExpr:
            return ((const CaseTestExpr *) expr)->collation;
        case T_CoerceToDomainValue:
            return ((const CoerceToDomainValue *) expr)->collation;
        case T_SetToDefault:
            return ((const SetToDefault *) expr)->collation;
        case T_ArrayExpr:
            return ((const ArrayExpr *) expr)->array_collid;
        case T_CoalesceExpr:
            return ((const CoalesceExpr *) expr)->coalescecollid;
        case T_MinMaxExpr:
            return ((const MinMaxExpr *) expr)->minmaxcollid;
        case T_XmlExpr:
            /* XMLSERIALIZE yields text, of the default collation. */
            if (((const XmlExpr *) expr)->op == XMLOP_SERIALIZE)
                return DEFAULT_COLLATION_OID;
            return InvalidOid;
        case T_PlaceHolderVar:
            expr = (const Node *) ((const PlaceHolderVar *) expr)->phexpr;
            continue;
        default:
            elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
        }
    }
    return InvalidOid;
}

// Gives the collation that a function or operator works with, which can differ from that of its
// result: a text comparison needs one although its boolean result has none. Only the top node is
// examined, so a wrapper such as RelabelType gives InvalidOid whatever lies beneath. The cases
// must stay in step with exprSetInputCollation.
Oid exprInputCollation(const Node *expr)
{
    if (expr == nullptr)
        return InvalidOid;
    switch (nodeTag(expr)) {
    case T_Aggref:
        return ((const Aggref *) expr)->inputcollid;
    case T_WindowFunc:
        return ((const WindowFunc *) expr)->inputcollid;
    case T_FuncExpr:
        return ((const FuncExpr *) expr)->inputcollid;
    case T_OpExpr:
        return ((const OpExpr *) expr)->inputcollid;
    case T_DistinctExpr:
        return ((const DistinctExpr *) expr)->inputcollid;
    case T_NullIfExpr:
        return ((const NullIfExpr *) expr)->inputcollid;
    case T_ScalarArrayOpExpr:
        return ((const ScalarArrayOpExpr *) expr)->inputcollid;
    case T_MinMaxExpr:
        return ((const MinMaxExpr *) expr)->inputcollid;
    default:
        return InvalidOid;
    }
}

// Stores the collation in the same field that exprCollation reads for that kind, so a field
// changed in one switch must be changed in the other. The node is modified in place and its
// children are left alone. expr must not be null, because nodeTag reads it at once.
void exprSetCollation(Node *expr, Oid collation)
{
    switch (nodeTag(expr)) {
    case T_Var:
        ((Var *) expr)->varcollid = collation;
        break;
    case T_Const:
        ((Const *) expr)->constcollid = collation;
        break;
    case T_Param:
        ((Param *) expr)->paramcollid = collation;
        break;
    case T_Aggref:
        ((Aggref *) expr)->aggcollid = collation;
        break;
    case T_WindowFunc:
        ((WindowFunc *) expr)->wincollid = collation;
        break;
    case T_ArrayRef:
        ((ArrayRef *) expr)->refcollid = collation;
        break;
    case T_FuncExpr:
        ((FuncExpr *) expr)->funccollid = collation;
        break;
    case T_OpExpr:
        ((OpExpr *) expr)->opcollid = collation;
        break;
    case T_DistinctExpr:
        ((DistinctExpr *) expr)->opcollid = collation;
        break;
    case T_NullIfExpr:
        ((NullIfExpr *) expr)->opcollid = collation;
        break;
    case T_FieldSelect:
        ((FieldSelect *) expr)->resultcollid = collation;
        break;
    case T_RelabelType:
        ((RelabelType *) expr)->resultcollid = collation;
        break;
    case T_CoerceViaIO:
        ((CoerceViaIO *) expr)->resultcollid = collation;
        break;
    case T_ArrayCoerceExpr:
        ((ArrayCoerceExpr *) expr)->resultcollid = collation;
        break;
    case T_CaseExpr:
        ((CaseExpr *) expr)->casecollid = collation;
        break;
    case T_ArrayExpr:
        ((ArrayExpr *) expr)->array_collid = collation;
        break;
    case T_CoalesceExpr:
        ((CoalesceExpr *) expr)->coalescecollid = collation;
        break;
    case T_MinMaxExpr:
        ((MinMaxExpr *) expr)->minmaxcollid = collation;
        break;
    case T_CoerceToDomain:
        ((CoerceToDomain *) expr)->resultcollid = collation;
        break;
    case T_CoerceToDomainValue:
        ((CoerceToDomainValue *) expr)->collation = collation;
        break;
    case T_SetToDefault:
        ((SetToDefault *) expr)->collation = collation;
        break;
    /* Their collation is fixed or derived from their parts. */
    case T_NamedArgExpr:
    case T_ScalarArrayOpExpr:
    case T_BoolExpr:
    case T_SubLink:
    case T_FieldStore:
    case T_ConvertRowtypeExpr:
    case T_RowExpr:
    case T_RowCompareExpr:
    case T_XmlExpr:
    case T_NullTest:
    case T_BooleanTest:
    case T_CurrentOfExpr:
        // The value passed in is dropped without a check. A BoolExpr, for example, still reports
        // InvalidOid from exprCollation afterwards.
        break;
    default:
        // A kind in neither group stops here, so that a collation is not lost unnoticed.
        // CollateExpr and CaseTestExpr are among those that exprCollation can read but this
        // function does not accept.
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
    }
}

// The writing side of exprInputCollation, with the same eight kinds. Other kinds are passed over
// without an error, so a caller need not test first whether a node takes an input collation; a
// null node is not allowed.
void exprSetInputCollation(Node *expr, Oid inputcollation)
{
    switch (nodeTag(expr)) {
    case T_Aggref:
        ((Aggref *) expr)->inputcollid = inputcollation;
        break;
    case T_WindowFunc:
        ((WindowFunc *) expr)->inputcollid = inputcollation;
        break;
    case T_FuncExpr:
        ((FuncExpr *) expr)->inputcollid = inputcollation;
        break;
    case T_OpExpr:
        ((OpExpr *) expr)->inputcollid = inputcollation;
        break;
    case T_DistinctExpr:
        ((DistinctExpr *) expr)->inputcollid = inputcollation;
        break;
    case T_NullIfExpr:
        ((NullIfExpr *) expr)->inputcollid = inputcollation;
        break;
    case T_ScalarArrayOpExpr:
        ((ScalarArrayOpExpr *) expr)->inputcollid = inputcollation;
        break;
    case T_MinMaxExpr:
        ((MinMaxExpr *) expr)->inputcollid = inputcollation;
        break;
    default:
        break;
    }
}

// Finds where an expression begins in the source text, for raw and analysed trees alike. A node's
// own location may be that of an operator in the middle, so many cases take the smaller of it and
// the start of the first operand. The result is -1 for a null node, for an unlisted kind and where
// no position was recorded.
int32 exprLocation(const Node *expr)
{
    while (expr != nullptr) {
        switch (nodeTag(expr)) {
        case T_Var:
            return ((const Var *) expr)->location;
        case T_Const:
            return ((const Const *) expr)->location;
        case T_Param:
            return ((const Param *) expr)->location;
        case T_Aggref:
            return ((const Aggref *) expr)->location;
        case T_WindowFunc:
            return ((const WindowFunc *) expr)->location;
        case T_CaseExpr:
            return ((const CaseExpr *) expr)->location;
        case T_CaseWhen:
            return ((const CaseWhen *) expr)->location;
        case T_ArrayExpr:
            return ((const ArrayExpr *) expr)->location;
        case T_RowExpr:
            return ((const RowExpr *) expr)->location;
        case T_CoalesceExpr:
            return ((const CoalesceExpr *) expr)->location;
        case T_MinMaxExpr:
            return ((const MinMaxExpr *) expr)->location;
        case T_CoerceToDomainValue:
            return ((const CoerceToDomainValue *) expr)->location;
        case T_SetToDefault:
            return ((const SetToDefault *) expr)->location;
        case T_RangeVar:
            return ((const RangeVar *) expr)->location;
        case T_ArrayRef:
            // The subscripted expression is written before its subscripts, so its start is the
            // start of the whole.
            expr = (const Node *) ((const ArrayRef *) expr)->refexpr;
            continue;
        /* The operator or function name may follow the first argument. */
        case T_FuncExpr: {
            const FuncExpr *e = (const FuncExpr *) expr;
            // The argument list is passed as a node and handled by the T_List case below. With the
            // name at 7 and the first argument at 9, as in f(a), the answer is 7. An empty list is
            // null and counts as unknown, which leaves the call's own location.
            return leftmostLoc(e->location, exprLocation((const Node *) e->args));
        }
        case T_OpExpr: {
            const OpExpr *e = (const OpExpr *) expr;
            // For a + b with a at 7 and the operator at 9, the operator's own location would point
            // into the middle; the left operand moves the answer to 7.
            return leftmostLoc(e->location, exprLocation((const Node *) e->args));
        }
        case T_DistinctExpr: {
            const DistinctExpr *e = (const DistinctExpr *) expr;
            return leftmostLoc(e->location, exprLocation((const Node *) e->args));
        }
        case T_NullIfExpr: {
            const NullIfExpr *e = (const NullIfExpr *) expr;
            return leftmostLoc(e->location, exprLocation((const Node *) e->args));
        }
        case T_ScalarArrayOpExpr: {
            const ScalarArrayOpExpr *e = (const ScalarArrayOpExpr *) expr;
            return leftmostLoc(e->location, exprLocation((const Node *) e->args));
        }
        case T_BoolExpr: {
            const BoolExpr *e = (const BoolExpr *) expr;
            return leftmostLoc(e->location, exprLocation((const Node *) e->args));
        }
        case T_XmlExpr: {
            const XmlExpr *e = (const XmlExpr *) expr;
            return leftmostLoc(e->location, exprLocation((const Node *) e->args));
        }
        case T_NamedArgExpr: {
            const NamedArgExpr *e = (const NamedArgExpr *) expr;
            return leftmostLoc(e->location, exprLocation((const Node *) e->arg));
        }
        case T_RelabelType: {
            const RelabelType *e = (const RelabelType *) expr;
            // A relabel built by makeRelabelType has location -1. leftmostLoc ignores that, so the
            // argument's position is reported instead.
            return leftmostLoc(e->location, exprLocation((const Node *) e->arg));
        }
        case T_CoerceViaIO: {
            const CoerceViaIO *e = (const CoerceViaIO *) expr;
            return leftmostLoc(e->location, exprLocation((const Node *) e->arg));
        }
        case T_ArrayCoerceExpr: {
            const ArrayCoerceExpr *e = (const ArrayCoerceExpr *) expr;
            return leftmostLoc(e->location, exprLocation((const Node *) e->arg));
        }
        case T_ConvertRowtypeExpr: {
            const ConvertRowtypeExpr *e = (const ConvertRowtypeExpr *) expr;
            return leftmostLoc(e->location, exprLocation((const Node *) e->arg));
        }
        case T_CoerceToDomain: {
            const CoerceToDomain *e = (const CoerceToDomain *) expr;
            return leftmostLoc(e->location, exprLocation((const Node *) e->arg));
        }
        case T_SubLink: {
            const SubLink *e = (const SubLink *) expr;
            // In x IN (SELECT ...) the tested expression stands before the sub-link and gives the
            // start. Without a test expression the first value is -1 and the sub-link's own
            // location is used.
            return leftmostLoc(exprLocation(e->testexpr), e->location);
        }
        case T_FieldSelect:
            expr = (const Node *) ((const FieldSelect *) expr)->arg;
            continue;
        case T_FieldStore:
            expr = (const Node *) ((const FieldStore *) expr)->arg;
            continue;
        case T_CollateExpr:
            expr = (const Node *) ((const CollateExpr *) expr)->arg;
            continue;
        case T_NullTest:
            expr = (const Node *) ((const NullTest *) expr)->arg;
            continue;
        case T_BooleanTest:
            expr = (const Node *) ((const BooleanTest *) expr)->arg;
            continue;
        case T_RowCompareExpr:
            // The left-hand row is written first, and as a list it goes to the T_List case.
            expr = (const Node *) ((const RowCompareExpr *) expr)->largs;
            continue;
        case T_TargetEntry:
            expr = (const Node *) ((const TargetEntry *) expr)->expr;
            continue;
        case T_IntoClause:
            // The target relation of INTO is a RangeVar, whose recorded location is returned in
            // the next round.
            expr = (const Node *) ((const IntoClause *) expr)->rel;
            continue;
        case T_PlaceHolderVar:
            expr = (const Node *) ((const PlaceHolderVar *) expr)->phexpr;
            continue;
        case T_List: {
            const ListItem *cell;
            foreach (cell, (const List *) expr) {
                // The members are tried in list order and the first known location wins; the list
                // is not searched for its smallest one. Locations -1, 20 and 12 give 20.
                int32 loc = exprLocation((const Node *) lfirst(cell));
                if (loc >= 0)
                    return loc;
            }
            return -1;
        }
        case T_A_Expr: {
            const A_Expr *e = (const A_Expr *) expr;
            // A prefix operator has no left operand, so the null lexpr gives -1 and the operator's
            // own location is the answer.
            return leftmostLoc(e->location, exprLocation(e->lexpr));
        }
        case T_ColumnRef:
            return ((const ColumnRef *) expr)->location;
        case T_ParamRef:
            return ((const ParamRef *) expr)->location;
        case T_A_Const:
            return ((const A_Const *) expr)->location;
        case T_A_ArrayExpr:
            return ((const A_ArrayExpr *) expr)->location;
        case T_ResTarget:
            return ((const ResTarget *) expr)->location;
        case T_WindowDef:
            return ((const WindowDef *) expr)->location;
        case T_TypeName:
            return ((const TypeName *) expr)->location;
        case T_Constraint:
            return ((const Constraint *) expr)->location;
        case T_XmlSerialize:
            return ((const XmlSerialize *) expr)->location;
        case T_WithClause:
            return ((const WithClause *) expr)->location;
        case T_CommonTableExpr:
            return ((const CommonTableExpr *) expr)->location;
        case T_FuncCall: {
            const FuncCall *e = (const FuncCall *) expr;
            return leftmostLoc(e->location, exprLocation((const Node *) e->args));
        }
        case T_TypeCast: {
            /* The cast syntax x::type puts the argument before the cast. */
            const TypeCast *e = (const TypeCast *) expr;
            // Three positions compete, as there are two ways to write a cast. In x::int with x at
            // 7, the cast at 8 and the type at 10, the argument wins with 7; in CAST(x AS int) the
            // keyword comes first, and the cast's own location wins.
            int32 loc = leftmostLoc(exprLocation(e->arg), exprLocation((const Node *) e->typeName));
            return leftmostLoc(loc, e->location);
        }
        case T_CollateClause:
            expr = ((const CollateClause *) expr)->arg;
            continue;
        case T_SortBy:
            expr = ((const SortBy *) expr)->node;
            continue;
        // An unlisted kind has no known location but is no error, unlike in exprType and
        // exprCollation. SubPlan and CaseTestExpr end here, for example.
        default:
            return -1;
        }
    }
    return -1;
}

/*
 * expression_tree_walker: calls the walker on each sub-expression of node.
 * "walk" a list field below means handing the list to this function (the
 * walker sees each member); "call" means handing the field itself to the
 * walker (for a list field, the List node).
 */
bool expression_tree_walker(Node *node, tree_walker_callback walker, void *context)
{
    // A true result means stop. Since the cases below join their calls with ||, the first true
    // skips the remaining fields and is returned through each level of the recursion. Fields are
    // passed on even when null, so a callback has to accept a null node.
    auto call = [&](const void *n) { return walker((Node *) n, context); };
    // A list given to this function reaches the T_List case, so the callback gets the members
    // without seeing the List node. An absent list is null and ends at the check below.
    auto walk = [&](const void *n) { return expression_tree_walker((Node *) n, walker, context); };

    if (node == nullptr)
        return false;
    /* Deep trees fail cleanly instead of overflowing the stack. */
    check_stack_depth();

    // The callback is called for the children and not for node itself, which it has normally just
    // been given. A typical callback deals with the kinds it wants and passes the others back to
    // this function.
    switch (nodeTag(node)) {
    case T_Var:
    case T_Const:
    case T_Param:
    case T_CaseTestExpr:
    case T_CoerceToDomainValue:
    case T_SetToDefault:
    case T_CurrentOfExpr:
    case T_RangeTblRef:
        // Leaves: they hold no sub-expression to offer, so the walk goes on with their neighbours.
        return false;
    case T_Aggref: {
        Aggref *e = (Aggref *) node;
        return walk(e->args) || walk(e->aggorder) || walk(e->aggdistinct);
    }
    case T_WindowFunc:
        return walk(((WindowFunc *) node)->args);
    case T_ArrayRef: {
        // The subscripts come first, then the array, then the assigned value. In a plain fetch
        // there is no assigned value, and the callback gets null for it.
        ArrayRef *e = (ArrayRef *) node;
        return walk(e->refupperindexpr) || walk(e->reflowerindexpr) || call(e->refexpr) ||
               call(e->refassgnexpr);
    }
    case T_FuncExpr:
        return walk(((FuncExpr *) node)->args);
    case T_OpExpr:
        return walk(((OpExpr *) node)->args);
    case T_DistinctExpr:
        return walk(((DistinctExpr *) node)->args);
    case T_NullIfExpr:
        return walk(((NullIfExpr *) node)->args);
    case T_NamedArgExpr:
        return call(((NamedArgExpr *) node)->arg);
    case T_ScalarArrayOpExpr:
        return walk(((ScalarArrayOpExpr *) node)->args);
    case T_BoolExpr:
        return walk(((BoolExpr *) node)->args);
    case T_SubLink: {
        SubLink *e = (SubLink *) node;
        /* A walker that wants the sub-query's insides enters the Query itself. */
        return call(e->testexpr) || call(e->subselect);
    }
    case T_SubPlan: {
        SubPlan *e = (SubPlan *) node;
        // Only what the outer query supplies is visited, namely the test expression and the
        // arguments. The plan that the node refers to is not entered.
        return call(e->testexpr) || walk(e->args);
    }
    case T_AlternativeSubPlan:
        return call(((AlternativeSubPlan *) node)->subplans);
    case T_FieldSelect:
        return call(((FieldSelect *) node)->arg);
    case T_FieldStore: {
        FieldStore *e = (FieldStore *) node;
        return call(e->arg) || call(e->newvals);
    }
    case T_RelabelType:
        return call(((RelabelType *) node)->arg);
    case T_CoerceViaIO:
        return call(((CoerceViaIO *) node)->arg);
    case T_ArrayCoerceExpr:
        return call(((ArrayCoerceExpr *) node)->arg);
    case T_ConvertRowtypeExpr:
        return call(((ConvertRowtypeExpr *) node)->arg);
    case T_CollateExpr:
        return call(((CollateExpr *) node)->arg);
    case T_CoerceToDomain:
        return call(((CoerceToDomain *) node)->arg);
    case T_NullTest:
        return call(((NullTest *) node)->arg);
    case T_BooleanTest:
        return call(((BooleanTest *) node)->arg);
    case T_CaseExpr: {
        CaseExpr *e = (CaseExpr *) node;
        // arg is set only for the form CASE x WHEN ...; otherwise the callback gets null here.
        if (call(e->arg))
            return true;
        /* The WHEN clauses are visited here, never on their own. */
        const ListItem *cell;
        foreach (cell, e->args) {
            CaseWhen *when = (CaseWhen *) lfirst(cell);
            Assert(IsA(when, CaseWhen));
            // This switch has no case for CaseWhen, so a callback that was given one and passed it
            // back would end in the error at the bottom. The mutator works differently and does
            // hand CaseWhen nodes to its callback.
            if (call(when->expr) || call(when->result))
                return true;
        }
        return call(e->defresult);
    }
    case T_ArrayExpr:
        // The callback gets the List node itself. To reach the elements it must pass the List back
        // to this function, which opens it in the T_List case.
        return call(((ArrayExpr *) node)->elements);
    case T_RowExpr:
        return call(((RowExpr *) node)->args);
    case T_RowCompareExpr: {
        RowCompareExpr *e = (RowCompareExpr *) node;
        return call(e->largs) || call(e->rargs);
    }
    case T_CoalesceExpr:
        return call(((CoalesceExpr *) node)->args);
    case T_MinMaxExpr:
        return call(((MinMaxExpr *) node)->args);
    case T_XmlExpr: {
        XmlExpr *e = (XmlExpr *) node;
        return call(e->named_args) || call(e->args);
    }
    case T_TargetEntry:
        return call(((TargetEntry *) node)->expr);
    case T_JoinExpr: {
        JoinExpr *e = (JoinExpr *) node;
        // The two inputs are visited before the join condition.
        return call(e->larg) || call(e->rarg) || call(e->quals);
    }
    case T_FromExpr: {
        FromExpr *e = (FromExpr *) node;
        return call(e->fromlist) || call(e->quals);
    }
    case T_List: {
        const ListItem *cell;
        // The members go to the callback in order. A list within a list, such as one row of
        // VALUES, arrives as a List node and takes another round to open.
        foreach (cell, (List *) node) {
            if (call(lfirst(cell)))
                return true;
        }
        return false;
    }
    case T_PlaceHolderVar:
        return call(((PlaceHolderVar *) node)->phexpr);
    case T_AppendRelInfo:
        return walk(((AppendRelInfo *) node)->translated_vars);
    case T_PlaceHolderInfo:
        return call(((PlaceHolderInfo *) node)->ph_var);
    case T_Query:
    case T_SortGroupClause:
        // The callback has already been offered the Query by its parent, a SubLink for instance. A
        // callback that merely passes unknown kinds back here therefore skips sub-queries and
        // stays within its own query level.
        return false;
    case T_SetOperationStmt: {
        SetOperationStmt *e = (SetOperationStmt *) node;
        return call(e->larg) || call(e->rarg);
    }
    case T_WindowClause: {
        WindowClause *e = (WindowClause *) node;
        return call(e->partitionClause) || call(e->orderClause) || call(e->startOffset) ||
               call(e->endOffset);
    }
    case T_CommonTableExpr:
        return call(((CommonTableExpr *) node)->ctequery);
    default:
        // Raw parse nodes such as ColumnRef arrive here, since they belong to
        // raw_expression_tree_walker. A new kind of expression node needs a case in this switch
        // and one in expression_tree_mutator.
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
    }
    return false;
}

namespace {

/* A new node of the same kind with every field copied: all sub-trees shared. */
template <typename T>
T *flat_copy(const Node *node)
{
    // T has to be the struct that belongs to the node's tag, because sizeof(T) sets both the size
    // allocated and the number of bytes read. A larger T would read beyond the source node, and a
    // smaller one would lose its last fields.
    T *newnode = (T *) newNode(sizeof(T), nodeTag(node));
    memcpy((void *) newnode, (const void *) node, sizeof(T));
    return newnode;
}

} // namespace

/*
 * expression_tree_mutator: a flat copy of node whose sub-expressions are
 * replaced by what the mutator returns for them; the input is not changed.
 */
Node *expression_tree_mutator(Node *node, tree_mutator_callback mutator, void *context)
{
    // As with the walker, null fields are handed over too, so a mutator has to cope with null and
    // will normally return null for it.
    auto mutate = [&](const void *n) { return mutator((Node *) n, context); };
// Expects a local variable named newnode. The field still holds the source's pointer from the flat
// copy; it is given to the mutator and then overwritten with the result. The cast is unchecked, so
// for a List field the mutator must return a List.
#define REPLACE(field, type) (newnode->field = (type) mutate(newnode->field))

    if (node == nullptr)
        return nullptr;
    check_stack_depth();

    // The mutator is not called on node itself. A callback returns its own replacement for the
    // kinds it wants to change and the result of this function for the others, which rebuilds the
    // tree from the top down to its leaves.
    switch (nodeTag(node)) {
    case T_Var:
        // Copied although nothing beneath it can change, so that the caller may adjust the
        // resulting Var without altering the source tree.
        return (Node *) flat_copy<Var>(node);
    case T_Const:
        /* A by-reference value is shared with the source. */
        return (Node *) flat_copy<Const>(node);
    case T_Param:
    case T_CaseTestExpr:
    case T_CoerceToDomainValue:
    case T_SetToDefault:
    case T_CurrentOfExpr:
    case T_RangeTblRef:
        // These leaves have no sub-expression for the mutator, so they are copied as they stand.
        return (Node *) copyObject(node);
    case T_Aggref: {
        Aggref *newnode = flat_copy<Aggref>(node);
        // The mutator gets the List node here, where the walker passes the members of args
        // directly. A mutator must therefore pass List nodes back to this function, which rebuilds
        // them in the T_List case.
        REPLACE(args, List *);
        REPLACE(aggorder, List *);
        REPLACE(aggdistinct, List *);
        return (Node *) newnode;
    }
    case T_WindowFunc: {
        WindowFunc *newnode = flat_copy<WindowFunc>(node);
        REPLACE(args, List *);
        return (Node *) newnode;
    }
    case T_ArrayRef: {
        ArrayRef *newnode = flat_copy<ArrayRef>(node);
        REPLACE(refupperindexpr, List *);
        REPLACE(reflowerindexpr, List *);
        REPLACE(refexpr, Expr *);
        REPLACE(refassgnexpr, Expr *);
        return (Node *) newnode;
    }
    case T_FuncExpr: {
        FuncExpr *newnode = flat_copy<FuncExpr>(node);
        REPLACE(args, List *);
        return (Node *) newnode;
    }
    case T_NamedArgExpr: {
        NamedArgExpr *newnode = flat_copy<NamedArgExpr>(node);
        REPLACE(arg, Expr *);
        return (Node *) newnode;
    }
    case T_OpExpr: {
        OpExpr *newnode = flat_copy<OpExpr>(node);
        REPLACE(args, List *);
        return (Node *) newnode;
    }
    case T_DistinctExpr: {
        DistinctExpr *newnode = flat_copy<DistinctExpr>(node);
        REPLACE(args, List *);
        return (Node *) newnode;
    }
    case T_NullIfExpr: {
        NullIfExpr *newnode = flat_copy<NullIfExpr>(node);
        REPLACE(args, List *);
        return (Node *) newnode;
    }
    case T_ScalarArrayOpExpr: {
        ScalarArrayOpExpr *newnode = flat_copy<ScalarArrayOpExpr>(node);
        REPLACE(args, List *);
        return (Node *) newnode;
    }
    case T_BoolExpr: {
        BoolExpr *newnode = flat_copy<BoolExpr>(node);
        REPLACE(args, List *);
        return (Node *) newnode;
    }
    case T_SubLink: {
        SubLink *newnode = flat_copy<SubLink>(node);
        REPLACE(testexpr, Node *);
        // The T_Query case below returns the same pointer, so the copied sub-link shares its
        // sub-query with the source unless the mutator handles Query nodes itself.
        REPLACE(subselect, Node *);
        return (Node *) newnode;
    }
    case T_SubPlan: {
        /* The plan reference and the parameter lists stay shared. */
        SubPlan *newnode = flat_copy<SubPlan>(node);
        REPLACE(testexpr, Node *);
        REPLACE(args, List *);
        return (Node *) newnode;
    }
    case T_AlternativeSubPlan: {
        AlternativeSubPlan *newnode = flat_copy<AlternativeSubPlan>(node);
        REPLACE(subplans, List *);
        return (Node *) newnode;
    }
    case T_FieldSelect: {
        FieldSelect *newnode = flat_copy<FieldSelect>(node);
        REPLACE(arg, Expr *);
        return (Node *) newnode;
    }
    case T_FieldStore: {
        FieldStore *newnode = flat_copy<FieldStore>(node);
        REPLACE(arg, Expr *);
        REPLACE(newvals, List *);
        // After the flat copy both nodes point at one list of field numbers. The separate list
        // lets either node's numbers be changed without touching the other's.
        newnode->fieldnums = list_copy(((FieldStore *) node)->fieldnums);
        return (Node *) newnode;
    }
    case T_RelabelType: {
        RelabelType *newnode = flat_copy<RelabelType>(node);
        REPLACE(arg, Expr *);
        return (Node *) newnode;
    }
    case T_CoerceViaIO: {
        CoerceViaIO *newnode = flat_copy<CoerceViaIO>(node);
        REPLACE(arg, Expr *);
        return (Node *) newnode;
    }
    case T_ArrayCoerceExpr: {
        ArrayCoerceExpr *newnode = flat_copy<ArrayCoerceExpr>(node);
        REPLACE(arg, Expr *);
        return (Node *) newnode;
    }
    case T_ConvertRowtypeExpr: {
        ConvertRowtypeExpr *newnode = flat_copy<ConvertRowtypeExpr>(node);
        REPLACE(arg, Expr *);
        return (Node *) newnode;
    }
    case T_CollateExpr: {
        CollateExpr *newnode = flat_copy<CollateExpr>(node);
        REPLACE(arg, Expr *);
        return (Node *) newnode;
    }
    case T_CoerceToDomain: {
        CoerceToDomain *newnode = flat_copy<CoerceToDomain>(node);
        REPLACE(arg, Expr *);
        return (Node *) newnode;
    }
    case T_NullTest: {
        NullTest *newnode = flat_copy<NullTest>(node);
        REPLACE(arg, Expr *);
        return (Node *) newnode;
    }
    case T_BooleanTest: {
        BooleanTest *newnode = flat_copy<BooleanTest>(node);
        REPLACE(arg, Expr *);
        return (Node *) newnode;
    }
    case T_CaseExpr: {
        CaseExpr *newnode = flat_copy<CaseExpr>(node);
        REPLACE(arg, Expr *);
        // The WHEN clauses reach the mutator as members of this list and are copied by the
        // T_CaseWhen case when the mutator passes them back.
        REPLACE(args, List *);
        REPLACE(defresult, Expr *);
        return (Node *) newnode;
    }
    case T_CaseWhen: {
        CaseWhen *newnode = flat_copy<CaseWhen>(node);
        REPLACE(expr, Expr *);
        REPLACE(result, Expr *);
        return (Node *) newnode;
    }
    case T_ArrayExpr: {
        ArrayExpr *newnode = flat_copy<ArrayExpr>(node);
        REPLACE(elements, List *);
        return (Node *) newnode;
    }
    case T_RowExpr: {
        /* The column names stay shared. */
        RowExpr *newnode = flat_copy<RowExpr>(node);
        REPLACE(args, List *);
        return (Node *) newnode;
    }
    case T_RowCompareExpr: {
        /* The operator, family and collation lists stay shared. */
        RowCompareExpr *newnode = flat_copy<RowCompareExpr>(node);
        REPLACE(largs, List *);
        REPLACE(rargs, List *);
        return (Node *) newnode;
    }
    case T_CoalesceExpr: {
        CoalesceExpr *newnode = flat_copy<CoalesceExpr>(node);
        REPLACE(args, List *);
        return (Node *) newnode;
    }
    case T_MinMaxExpr: {
        MinMaxExpr *newnode = flat_copy<MinMaxExpr>(node);
        REPLACE(args, List *);
        return (Node *) newnode;
    }
    case T_XmlExpr: {
        /* The argument names stay shared. */
        XmlExpr *newnode = flat_copy<XmlExpr>(node);
        REPLACE(named_args, List *);
        REPLACE(args, List *);
        return (Node *) newnode;
    }
    case T_TargetEntry: {
        TargetEntry *newnode = flat_copy<TargetEntry>(node);
        // Only the expression is replaced; the column name is still the source's string.
        REPLACE(expr, Expr *);
        return (Node *) newnode;
    }
    case T_JoinExpr: {
        /* The USING list and the alias stay shared. */
        JoinExpr *newnode = flat_copy<JoinExpr>(node);
        REPLACE(larg, Node *);
        REPLACE(rarg, Node *);
        REPLACE(quals, Node *);
        return (Node *) newnode;
    }
    case T_FromExpr: {
        FromExpr *newnode = flat_copy<FromExpr>(node);
        REPLACE(fromlist, List *);
        REPLACE(quals, Node *);
        return (Node *) newnode;
    }
    case T_List: {
        // Builds a new list in the same order. A member for which the mutator returns null is kept
        // as a null member, so returning null does not remove it: three members in always give
        // three out. Nested lists are rebuilt through the mutator in the same way.
        List *resultlist = NIL;
        const ListItem *cell;
        foreach (cell, (List *) node)
            resultlist = lappend(resultlist, mutate(lfirst(cell)));
        return (Node *) resultlist;
    }
    case T_PlaceHolderVar: {
        PlaceHolderVar *newnode = flat_copy<PlaceHolderVar>(node);
        REPLACE(phexpr, Expr *);
        return (Node *) newnode;
    }
    case T_AppendRelInfo: {
        AppendRelInfo *newnode = flat_copy<AppendRelInfo>(node);
        REPLACE(translated_vars, List *);
        return (Node *) newnode;
    }
    case T_PlaceHolderInfo: {
        PlaceHolderInfo *newnode = flat_copy<PlaceHolderInfo>(node);
        // The result is stored as a PlaceHolderVar. A mutator that replaces such a node with the
        // expression inside it must not be applied to a PlaceHolderInfo.
        REPLACE(ph_var, PlaceHolderVar *);
        return (Node *) newnode;
    }
    case T_SortGroupClause:
        return (Node *) copyObject(node);
    case T_Query:
        /* A mutator that wants to change sub-queries calls query_tree_mutator itself. */
        return node;
    case T_SetOperationStmt: {
        SetOperationStmt *newnode = flat_copy<SetOperationStmt>(node);
        REPLACE(larg, Node *);
        REPLACE(rarg, Node *);
        return (Node *) newnode;
    }
    case T_WindowClause: {
        WindowClause *newnode = flat_copy<WindowClause>(node);
        REPLACE(partitionClause, List *);
        REPLACE(orderClause, List *);
        REPLACE(startOffset, Node *);
        REPLACE(endOffset, Node *);
        return (Node *) newnode;
    }
    case T_CommonTableExpr: {
        CommonTableExpr *newnode = flat_copy<CommonTableExpr>(node);
        // As with a sub-link, the query stays shared with the source unless the mutator acts on
        // Query nodes.
        REPLACE(ctequery, Node *);
        return (Node *) newnode;
    }
    default:
        break;
    }
#undef REPLACE
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
    return nullptr;
}

// Walks the parts of one query level and returns true as soon as the callback does. The callback
// is not called on query itself. To go into nested queries, it calls this function again when it
// meets a Query. With flags 0, CTEs, sub-queries and join aliases are included, but range table
// entries themselves are not offered.
bool query_tree_walker(Query *query, tree_walker_callback walker, void *context, int flags)
{
    Assert(query != nullptr && IsA(query, Query));
    /* Only the expression-bearing parts; the clause lists point into targetList. */
    if (walker((Node *) query->targetList, context) || walker((Node *) query->returningList, context) ||
        walker((Node *) query->jointree, context) || walker(query->setOperations, context) ||
        walker(query->havingQual, context) || walker(query->limitOffset, context) ||
        walker(query->limitCount, context))
        return true;
    // The cteList goes over as a List, so the callback meets the List, then each CommonTableExpr
    // and then its query.
    if (!(flags & WALK_SKIP_CTE_QUERIES) && walker((Node *) query->cteList, context))
        return true;
    // The same flags are passed on, as the remaining ones are acted on inside range_table_walker.
    if (!(flags & WALK_SKIP_RANGE_TABLE) && range_table_walker(query->rtable, walker, context, flags))
        return true;
    return false;
}

// Offers the callback the contents of each range table entry according to its kind, in list order.
// It can also be called on its own with a range table that is not walked through a query.
bool range_table_walker(List *rtable, tree_walker_callback walker, void *context, int flags)
{
    const ListItem *cell;
    foreach (cell, rtable) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(cell);
        // The entry itself is offered before its contents. expression_tree_walker has no case for
        // range table entries, so a callback used with this flag must recognise them and return
        // false to continue, without passing them back.
        if ((flags & WALK_VISIT_RTES) && walker((Node *) rte, context))
            return true;
        switch (rte->rtekind) {
        // Nothing to visit in these entries. The query behind a CTE is reached through the cteList
        // of the query that defines it.
        case RE_RELATION:
        case RE_CTE:
            break;
        case RE_SUBQUERY:
            // The callback gets the Query node and decides itself whether to enter it.
            if (!(flags & WALK_SKIP_RTE_SUBQUERIES) && walker((Node *) rte->subquery, context))
                return true;
            break;
        case RE_JOIN:
            if (!(flags & WALK_SKIP_JOIN_ALIASES) && walker((Node *) rte->joinaliasvars, context))
                return true;
            break;
        case RE_FUNCTION:
            if (walker(rte->funcexpr, context))
                return true;
            break;
        case RE_VALUES:
            // The rows form a list of lists, so the callback passes two levels of List nodes
            // before it reaches the values.
            if (walker((Node *) rte->values_lists, context))
                return true;
            break;
        }
    }
    return false;
}

// Replaces each part of one query level with what the mutator returns for it. The mutator is not
// called on the query itself, and for a nested Query it has to call this function again.
Query *query_tree_mutator(Query *query, tree_mutator_callback mutator, void *context, int flags)
{
    Assert(query != nullptr && IsA(query, Query));
    // Normally the assignments below go to a copy and the caller's Query keeps its fields. With
    // MUTATE_IN_PLACE they overwrite the caller's own Query, and the returned pointer is the one
    // passed in.
    if (!(flags & MUTATE_IN_PLACE))
        query = flat_copy<Query>((Node *) query);
    query->targetList = (List *) mutator((Node *) query->targetList, context);
    query->returningList = (List *) mutator((Node *) query->returningList, context);
    // The casts in this function are unchecked: the mutator must return a FromExpr or null for the
    // join tree, and a List for the list fields.
    query->jointree = (FromExpr *) mutator((Node *) query->jointree, context);
    query->setOperations = mutator(query->setOperations, context);
    query->havingQual = mutator(query->havingQual, context);
    query->limitOffset = mutator(query->limitOffset, context);
    query->limitCount = mutator(query->limitCount, context);
    // Even when the CTEs are not to be mutated they are copied, so the new query does not share
    // them with the source.
    if (flags & WALK_SKIP_CTE_QUERIES)
        query->cteList = copyObject(query->cteList);
    else
        query->cteList = (List *) mutator((Node *) query->cteList, context);
    // The range table is rebuilt on each call; the flags passed on decide how sub-queries and join
    // aliases in it are treated.
    query->rtable = range_table_mutator(query->rtable, mutator, context, flags);
    return query;
}

// Builds a new range table with a flat copy of each entry. Only the field that belongs to the
// entry's kind is replaced; the other pointers are shared with the source entry.
List *range_table_mutator(List *rtable, tree_mutator_callback mutator, void *context, int flags)
{
    List *newrt = NIL;
    const ListItem *cell;
    foreach (cell, rtable) {
        RangeTblEntry *newrte = flat_copy<RangeTblEntry>((Node *) lfirst(cell));
        switch (newrte->rtekind) {
        case RE_RELATION:
        case RE_CTE:
            break;
        case RE_SUBQUERY:
            if (flags & WALK_SKIP_RTE_SUBQUERIES) {
                // Skipping means that the mutator does not see the sub-query. It is still copied
                // in full, so that a later change to the new range table cannot reach the source.
                newrte->subquery = copyObject(newrte->subquery);
            } else {
                /* The callback may change the copy's fields; the source entry keeps its own. */
                Query *sub = flat_copy<Query>((Node *) newrte->subquery);
                // Even a mutator that returns its argument unchanged leaves the new entry with a
                // Query struct of its own, although the parts below that struct are then still
                // shared.
                newrte->subquery = (Query *) mutator((Node *) sub, context);
            }
            break;
        case RE_JOIN:
            if (flags & WALK_SKIP_JOIN_ALIASES)
                newrte->joinaliasvars = copyObject(newrte->joinaliasvars);
            else
                newrte->joinaliasvars = (List *) mutator((Node *) newrte->joinaliasvars, context);
            break;
        case RE_FUNCTION:
            newrte->funcexpr = mutator(newrte->funcexpr, context);
            break;
        case RE_VALUES:
            newrte->values_lists = (List *) mutator((Node *) newrte->values_lists, context);
            break;
        }
        // Entries are appended in their old order and none is left out, because a Var refers to
        // its entry by position: varno 2 must still mean the second entry.
        newrt = lappend(newrt, newrte);
    }
    return newrt;
}

// A starting point for callers that may hold either a query or a bare expression. For a Query the
// callback starts with its parts and does not see the outermost Query node, so a callback that
// counts nesting on Query nodes starts at the right level. Anything else, null included, goes to
// the callback itself, and there flags has no effect.
bool query_or_expression_tree_walker(Node *node, tree_walker_callback walker, void *context, int flags)
{
    if (node != nullptr && IsA(node, Query))
        return query_tree_walker((Query *) node, walker, context, flags);
    return walker(node, context);
}

// The mutating counterpart, with the same choice at the top. For a Query it returns a new one, or
// the given one under MUTATE_IN_PLACE; for an expression it returns whatever the mutator makes of
// the node.
Node *query_or_expression_tree_mutator(Node *node, tree_mutator_callback mutator, void *context,
                                       int flags)
{
    if (node != nullptr && IsA(node, Query))
        return (Node *) query_tree_mutator((Query *) node, mutator, context, flags);
    return mutator(node, context);
}


/*
 * raw_expression_tree_walker: the walker of raw parse trees. It calls the
 * walker on the sub-trees of each raw kind (and of the few analysed kinds
 * that the grammar makes directly); analysed expressions are an error.
 */
bool raw_expression_tree_walker(Node *node, tree_walker_callback walker, void *context)
{
    // There is no counterpart to the walk helper of expression_tree_walker, so a callback meets
    // each list as a List node and has to pass it back here to see the members.
    auto call = [&](const void *n) { return walker((Node *) n, context); };

    if (node == nullptr)
        return false;
    check_stack_depth();

    // As in expression_tree_walker, the callback is called for the children only, and a true
    // result ends the walk.
    switch (nodeTag(node)) {
    case T_Alias:
    case T_SetToDefault:
    case T_CurrentOfExpr:
    case T_Integer:
    case T_Float:
    case T_String:
    case T_BitString:
    case T_Null:
        // The value kinds count as leaves, so a list that holds plain strings or numbers can be
        // walked without an error.
        return false;
    case T_RangeVar:
        // The alias has no children, but it is offered so that a callback interested in names can
        // see it.
        return call(((RangeVar *) node)->alias);
    case T_NamedArgExpr:
        return call(((NamedArgExpr *) node)->arg);
    case T_NullTest:
        return call(((NullTest *) node)->arg);
    case T_BooleanTest:
        return call(((BooleanTest *) node)->arg);
    case T_SubLink: {
        /* operName is a name, not an expression. */
        SubLink *e = (SubLink *) node;
        // A raw sub-select is a SelectStmt, which has a case below. A callback that simply passes
        // nodes back therefore does go into sub-queries here, whereas expression_tree_walker stops
        // at an analysed Query.
        return call(e->testexpr) || call(e->subselect);
    }
    case T_CaseExpr: {
        CaseExpr *e = (CaseExpr *) node;
        if (call(e->arg))
            return true;
        const ListItem *cell;
        foreach (cell, e->args) {
            CaseWhen *when = (CaseWhen *) lfirst(cell);
            // The CaseWhen is opened in place and not offered, since this switch has no case for
            // it.
            if (call(when->expr) || call(when->result))
                return true;
        }
        return call(e->defresult);
    }
    case T_RowExpr:
        return call(((RowExpr *) node)->args);
    case T_CoalesceExpr:
        return call(((CoalesceExpr *) node)->args);
    case T_MinMaxExpr:
        return call(((MinMaxExpr *) node)->args);
    case T_XmlExpr: {
        XmlExpr *e = (XmlExpr *) node;
        return call(e->named_args) || call(e->args);
    }
    case T_JoinExpr: {
        JoinExpr *e = (JoinExpr *) node;
        // The alias is offered as well, which the walker of analysed trees does not do for joins.
        return call(e->larg) || call(e->rarg) || call(e->quals) || call(e->alias);
    }
    case T_IntoClause:
        return call(((IntoClause *) node)->rel);
    case T_List: {
        const ListItem *cell;
        foreach (cell, (List *) node) {
            if (call(lfirst(cell)))
                return true;
        }
        return false;
    }
    case T_ColumnRef:
    case T_ParamRef:
    case T_A_Const:
    case T_A_Star:
        // Column names, parameter numbers and constant values are not offered separately; a
        // callback reads them from the node itself.
        return false;
    case T_InsertStmt: {
        InsertStmt *s = (InsertStmt *) node;
        // Clauses that the statement does not have are null, and the callback is called for them
        // too. The WITH clause comes last.
        return call(s->relation) || call(s->columnList) || call(s->sourceSelect) ||
               call(s->returningList) || call(s->withClause);
    }
    case T_DeleteStmt: {
        DeleteStmt *s = (DeleteStmt *) node;
        return call(s->relation) || call(s->usingList) || call(s->whereClause) ||
               call(s->returningList) || call(s->withClause);
    }
    case T_UpdateStmt: {
        UpdateStmt *s = (UpdateStmt *) node;
        return call(s->relation) || call(s->targetList) || call(s->whereClause) ||
               call(s->fromClause) || call(s->returningList) || call(s->withClause);
    }
    case T_SelectStmt: {
        SelectStmt *s = (SelectStmt *) node;
        // One chain serves the different forms of SELECT: fields that a form does not use are
        // null, and the inputs of a set operation are reached through larg and rarg. The WITH
        // clause is visited after FROM, so a callback that has to know the WITH names first must
        // handle the SelectStmt itself.
        return call(s->distinctClause) || call(s->intoClause) || call(s->targetList) ||
               call(s->fromClause) || call(s->whereClause) || call(s->groupClause) ||
               call(s->havingClause) || call(s->windowClause) || call(s->withClause) ||
               call(s->valuesLists) || call(s->sortClause) || call(s->limitOffset) ||
               call(s->limitCount) || call(s->lockingClause) || call(s->larg) || call(s->rarg);
    }
    case T_A_Expr: {
        /* The operator name is not an expression. */
        A_Expr *e = (A_Expr *) node;
        return call(e->lexpr) || call(e->rexpr);
    }
    case T_FuncCall: {
        FuncCall *e = (FuncCall *) node;
        // over holds the window of a window function call and is null for an ordinary call.
        return call(e->args) || call(e->agg_order) || call(e->over);
    }
    case T_A_Indices: {
        A_Indices *e = (A_Indices *) node;
        return call(e->lidx) || call(e->uidx);
    }
    case T_A_Indirection: {
        A_Indirection *e = (A_Indirection *) node;
        return call(e->arg) || call(e->indirection);
    }
    case T_A_ArrayExpr:
        return call(((A_ArrayExpr *) node)->elements);
    case T_ResTarget: {
        ResTarget *e = (ResTarget *) node;
        // The target's name is not offered; only its subscripts or field selections and its value
        // are.
        return call(e->indirection) || call(e->val);
    }
    case T_TypeCast: {
        TypeCast *e = (TypeCast *) node;
        // The type name is visited because its modifiers and array bounds are nodes too, see the
        // T_TypeName case.
        return call(e->arg) || call(e->typeName);
    }
    case T_CollateClause:
        return call(((CollateClause *) node)->arg);
    case T_SortBy:
        return call(((SortBy *) node)->node);
    case T_WindowDef: {
        WindowDef *e = (WindowDef *) node;
        return call(e->partitionClause) || call(e->orderClause) || call(e->startOffset) ||
               call(e->endOffset);
    }
    case T_RangeSubselect: {
        RangeSubselect *e = (RangeSubselect *) node;
        return call(e->subquery) || call(e->alias);
    }
    case T_RangeFunction: {
        /* The column definitions are not expressions. */
        RangeFunction *e = (RangeFunction *) node;
        return call(e->funccallnode) || call(e->alias);
    }
    case T_TypeName: {
        TypeName *e = (TypeName *) node;
        // The names that identify the type are left out; a callback that needs them looks at the
        // TypeName when it is offered.
        return call(e->typmods) || call(e->arrayBounds);
    }
    case T_ColumnDef: {
        ColumnDef *e = (ColumnDef *) node;
        // The default is still a raw expression at this stage and is walked like any other.
        return call(e->typeName) || call(e->raw_default) || call(e->collClause);
    }
    case T_LockingClause:
        return call(((LockingClause *) node)->lockedRels);
    case T_XmlSerialize: {
        XmlSerialize *e = (XmlSerialize *) node;
        return call(e->expr) || call(e->typeName);
    }
    case T_WithClause:
        return call(((WithClause *) node)->ctes);
    case T_CommonTableExpr:
        // The name and column aliases of the CTE are not offered. As with a sub-link, a raw
        // statement found here is walked further when the callback passes it back.
        return call(((CommonTableExpr *) node)->ctequery);
    default:
        // Analysed kinds such as Var, FuncExpr and Query end here. A new raw node kind needs a
        // case above before a tree containing it can be walked.
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
    }
    return false;
}
