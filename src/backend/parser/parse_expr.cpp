/*
 * Expression analysis: the dispatcher, column and parameter references,
 * literals, casts, COLLATE, indirection, CURRENT OF, and the operator and
 * composite forms (A_Expr kinds, CASE, ARRAY, ROW, COALESCE, GREATEST/LEAST,
 * XML, boolean tests, row comparisons, sub-links).
 */
#include "parser/parse_expr.h"

#include <cstring>

#include "catalog/namespace.h"
#include "commands/dbcommands.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/var.h"
#include "parser/analyze.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parse_type.h"
#include "utils/lsyscache.h"
#include "utils/xml.h"

namespace {

/* The only operator name that the = NULL rewrite and IN/NOT IN look at. */
bool is_simple_opname(List *name, const char *op)
{
    // The length test comes first, so a schema-qualified name, which has two or more entries,
    // never matches, and linitial is not reached for an empty list.
    return list_length(name) == 1 && strcmp(strVal(linitial(name)), op) == 0;
}

/* What was missing when a column reference resolves to nothing. */
enum class CrefError { NoSuchColumn, NoSuchTable, WrongDatabase, TooManyNames };

/* rel.col or rel.*: the entry named (schema optional) at any level, or null. */
Node *resolve_qualified_ref(ParseState *pstate, ColumnRef *cref, const char *nspname, const char *relname,
                            Node *field, CrefError *crerr)
{
    // Asking for the level makes the lookup reach into outer queries. The number itself is not
    // used here, because transformWholeRowRef works out the level again from the entry.
    int levels_up;
    RangeTblEntry *rte = refnameRangeTblEntry(pstate, nspname, relname, cref->location, &levels_up);
    if (rte == nullptr) {
        *crerr = CrefError::NoSuchTable;
        return nullptr;
    }
    if (IsA(field, A_Star))
        return transformWholeRowRef(pstate, rte, cref->location);
    // With the star handled above, field must be a name, and strVal relies on that.
    char *colname = strVal(field);
    Node *node = scanRTEForColumn(pstate, rte, colname, cref->location);
    if (node != nullptr)
        return node;
    /* rel.col may be col(rel): a function of the row type. */
    *crerr = CrefError::NoSuchColumn;
    // The whole row becomes the single argument of a call named after the column, so t.f can end
    // up as f(t). The error kind is set beforehand because a null result from the call travels
    // back to transformColumnRef, which then reports the missing column; if the call succeeds, the
    // kind is ignored.
    node = transformWholeRowRef(pstate, rte, cref->location);
    // The true before the location marks this as column notation, whereas transformFuncCall passes
    // false in the same place. With it, a failed lookup comes back as null and the caller chooses
    // the error text.
    return ParseFuncOrColumn(pstate, list_make1(makeString(colname)), list_make1(node), NIL, false, false, false,
                             nullptr, true, cref->location);
}

/* True when the node is a CaseTestExpr (a comparison a simple CASE built). */
bool is_case_test(Node *n)
{
    // The null test matters because an operator with a single operand leaves the other side null.
    return n != nullptr && IsA(n, CaseTestExpr);
}

/* ERROR unless e yields boolean without a set, for a row comparison operator. */
void check_row_comparison_op(const char *routine, ParseState *pstate, Expr *e, int location)
{
    // The routine argument names the function the error is reported under, so a failure found here
    // is attributed to the caller and not to this helper.
    Oid rtype = exprType((Node *) e);
    if (rtype != BOOLOID)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("row comparison operator must yield type boolean, not type %s", format_type_be(rtype)),
                    parser_errposition(pstate, location)));
    if (expression_returns_set((Node *) e))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("row comparison operator must not return a set"),
                    parser_errposition(pstate, location)));
}

// Gives the SQL spelling of the test, which transformBooleanTest passes on as the context for
// coercion errors. As a default argument, __builtin_FUNCTION() is evaluated at the call site, so
// routine holds the caller's name and the error below is reported under that name.
const char *booltest_name(BooleanTestKind k, const char *routine = __builtin_FUNCTION())
{
    switch (k) {
    case BOOLTEST_IS_TRUE:
        return "IS TRUE";
    case BOOLTEST_IS_NOT_TRUE:
        return "IS NOT TRUE";
    case BOOLTEST_IS_FALSE:
        return "IS FALSE";
    case BOOLTEST_IS_NOT_FALSE:
        return "IS NOT FALSE";
    case BOOLTEST_IS_UNKNOWN:
        return "IS UNKNOWN";
    case BOOLTEST_IS_NOT_UNKNOWN:
        return "IS NOT UNKNOWN";
    }
    // An ERROR does not return to this point, so the function needs no return value after it.
    elog_as(routine, ERROR, "unrecognized booltesttype: %d", (int) k);
}

/* Analyses every expression of a list in order, into a new list. */
List *transform_list(ParseState *pstate, List *exprs)
{
    // The raw list is left as it was; the analysed nodes go into fresh list cells, in source
    // order, which for function arguments is also their position.
    List *result = NIL;
    ListItem *lc;
    foreach (lc, exprs)
        result = lappend(result, transformExpr(pstate, (Node *) lfirst(lc)));
    return result;
}

/* Coerces every expression of a list to the common type under context (chosen under the same name). */
List *coerce_list_to_common(ParseState *pstate, List *exprs, const char *context, Oid *common)
{
    *common = select_common_type(pstate, exprs, context, nullptr);
    // Two passes are needed, since the type depends on the whole list and no element can be
    // converted before it is known. For COALESCE(1, 2.5) the common type is numeric, and the
    // integer 1 is then converted to it.
    List *result = NIL;
    ListItem *lc;
    foreach (lc, exprs)
        result = lappend(result, coerce_to_common_type(pstate, (Node *) lfirst(lc), *common, context));
    return result;
}

/* DistinctExpr and NullIfExpr share OpExpr's layout; make_op's result is re-kinded in place. */
template <typename T> void set_node_tag(T *node, NodeTag tag)
{
    // Changing the tag in place is valid only while the three structs have one layout. The size
    // check stops the build if a field is added to one of them and not to the others.
    static_assert(sizeof(OpExpr) == sizeof(DistinctExpr) && sizeof(OpExpr) == sizeof(NullIfExpr));
    ((Node *) node)->type = tag;
}

} // namespace

// Looks at raw nodes, so it has to be called before the operand is analysed: transformExpr turns
// an A_Const into something else. A cast such as NULL::text is a TypeCast node and does not count
// as a null constant here.
bool exprIsNullConstant(Node *arg)
{
    return arg != nullptr && IsA(arg, A_Const) && nodeTag(&((A_Const *) arg)->val) == T_Null;
}

// Dispatches on the node tag and returns the analysed tree, which may be a new node or the same
// one changed in place, so callers must use the return value. A null expression gives null, which
// lets callers pass optional parts such as a missing operand or CASE argument without testing
// them. Analysis recurses through this function, which is why the stack check sits here.
Node *transformExpr(ParseState *pstate, Node *expr)
{
    if (expr == nullptr)
        return nullptr;

    /* Deep nesting must fail cleanly instead of overflowing the stack. */
    check_stack_depth();

    switch (nodeTag(expr)) {
    case T_ColumnRef:
        return transformColumnRef(pstate, (ColumnRef *) expr);
    case T_ParamRef:
        return transformParamRef(pstate, (ParamRef *) expr);
    case T_A_Const: {
        A_Const *con = (A_Const *) expr;
        return (Node *) make_const(pstate, &con->val, con->location);
    }
    case T_A_Indirection: {
        A_Indirection *ind = (A_Indirection *) expr;
        // The base is analysed first because the subscripts and field names that follow are
        // resolved against its type.
        Node *base = transformExpr(pstate, ind->arg);
        return transformIndirection(pstate, base, ind->indirection);
    }
    case T_A_ArrayExpr:
        // The invalid type ids tell transformArrayExpr that no cast supplies a type, so it derives
        // one from the elements.
        return transformArrayExpr(pstate, (A_ArrayExpr *) expr, InvalidOid, InvalidOid, -1);
    case T_TypeCast: {
        TypeCast *tc = (TypeCast *) expr;
        /* ARRAY[...]::t[] converts each element straight to t. */
        if (tc->arg != nullptr && IsA(tc->arg, A_ArrayExpr)) {
            Oid targetType;
            int32 targetTypmod;
            // The target type has to be known before the array is analysed. An empty
            // ARRAY[]::integer[] is accepted only because the type is handed down this way;
            // without it transformArrayExpr would raise its empty array error.
            typenameTypeIdAndMod(pstate, tc->typeName, &targetType, &targetTypmod);
            // A domain over an array type has to be reduced to the array type first, or
            // get_element_type would not find an element type. The typmod is updated in the same
            // step.
            targetType = getBaseTypeAndTypmod(targetType, &targetTypmod);
            Oid elementType = get_element_type(targetType);
            // If the target is not an array type, the ARRAY is left raw and transformTypeCast
            // analyses it by its own elements before casting the result.
            if (OidIsValid(elementType)) {
                // The copy keeps the caller's raw cast node unchanged while its argument is
                // replaced by an analysed ArrayExpr. transformTypeCast then analyses that argument
                // again, which is harmless because T_ArrayExpr is returned as it stands, and
                // applies the cast to the named type, which for a domain is still needed.
                tc = (TypeCast *) copyObject(tc);
                tc->arg = transformArrayExpr(pstate, (A_ArrayExpr *) tc->arg, targetType, elementType, targetTypmod);
            }
        }
        return transformTypeCast(pstate, tc);
    }
    case T_CollateClause:
        return transformCollateClause(pstate, (CollateClause *) expr);
    case T_A_Expr: {
        A_Expr *a = (A_Expr *) expr;
        switch (a->kind) {
        case AX_OP:
            return transformAExprOp(pstate, a);
        case AX_AND:
            return transformAExprAnd(pstate, a);
        case AX_OR:
            return transformAExprOr(pstate, a);
        case AX_NOT:
            return transformAExprNot(pstate, a);
        case AX_OP_ANY:
            return transformAExprOpAny(pstate, a);
        case AX_OP_ALL:
            return transformAExprOpAll(pstate, a);
        case AX_DISTINCT:
            return transformAExprDistinct(pstate, a);
        case AX_NULLIF:
            return transformAExprNullIf(pstate, a);
        case AX_OF:
            return transformAExprOf(pstate, a);
        case AX_IN:
            return transformAExprIn(pstate, a);
        }
        // Reached when the kind matches none of the cases above; each of those returns, so control
        // does not fall through to the next node type.
        elog(ERROR, "unrecognized A_Expr kind: %d", (int) a->kind);
        return nullptr;
    }
    case T_FuncCall:
        return transformFuncCall(pstate, (FuncCall *) expr);
    case T_NamedArgExpr: {
        NamedArgExpr *na = (NamedArgExpr *) expr;
        // The node is kept and only its argument is replaced, so the argument's name stays
        // attached for the function lookup that follows.
        na->arg = (Expr *) transformExpr(pstate, (Node *) na->arg);
        return expr;
    }
    case T_SubLink:
        return transformSubLink(pstate, (SubLink *) expr);
    case T_CaseExpr:
        return transformCaseExpr(pstate, (CaseExpr *) expr);
    case T_RowExpr:
        return transformRowExpr(pstate, (RowExpr *) expr);
    case T_CoalesceExpr:
        return transformCoalesceExpr(pstate, (CoalesceExpr *) expr);
    case T_MinMaxExpr:
        return transformMinMaxExpr(pstate, (MinMaxExpr *) expr);
    case T_XmlExpr:
        return transformXmlExpr(pstate, (XmlExpr *) expr);
    case T_XmlSerialize:
        return transformXmlSerialize(pstate, (XmlSerialize *) expr);
    case T_NullTest: {
        NullTest *n = (NullTest *) expr;
        n->arg = (Expr *) transformExpr(pstate, (Node *) n->arg);
        // Must follow the analysis of the argument, since a raw node has no usable type. The flag
        // records whether the test is applied to a row value.
        n->argisrow = type_is_rowtype(exprType((Node *) n->arg));
        return expr;
    }
    case T_BooleanTest:
        return transformBooleanTest(pstate, (BooleanTest *) expr);
    case T_CurrentOfExpr:
        return transformCurrentOfExpr(pstate, (CurrentOfExpr *) expr);

    /* Already analysed: callers build raw trees over analysed operands. */
    case T_Var:
    // These kinds make analysis repeatable. transformCaseExpr puts a finished CaseTestExpr into a
    // raw "=" expression, and the ARRAY cast above puts a finished ArrayExpr under a raw cast;
    // both trees then come through here again. A node kind that gets embedded like this must be
    // listed here or detect by itself that it was already analysed, as transformCaseExpr and
    // transformSubLink do.
    case T_Const:
    case T_Param:
    case T_Aggref:
    case T_WindowFunc:
    case T_ArrayRef:
    case T_FuncExpr:
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr:
    case T_ScalarArrayOpExpr:
    case T_BoolExpr:
    case T_FieldSelect:
    case T_FieldStore:
    case T_RelabelType:
    case T_CoerceViaIO:
    case T_ArrayCoerceExpr:
    case T_ConvertRowtypeExpr:
    case T_CollateExpr:
    case T_CaseTestExpr:
    case T_ArrayExpr:
    case T_CoerceToDomain:
    case T_CoerceToDomainValue:
    case T_SetToDefault:
        return expr;

    default:
        break;
    }
    // Reached from the default branch, for a tag that is neither a known raw node nor in the list
    // of finished ones.
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(expr));
}

// Resolves a dotted name in three stages: the pre hook, which can take over completely, then the
// lookup by number of name parts, then the post hook. Failures of the lookup are only noted in
// crerr, because the post hook may still supply a meaning; the error is raised at the end when
// node is still null.
Node *transformColumnRef(ParseState *pstate, ColumnRef *cref)
{
    if (pstate->preColumnRefHook != nullptr) {
        Node *hooked = pstate->preColumnRefHook(pstate, cref);
        if (hooked != nullptr)
            return hooked;
    }

    Node *node = nullptr;
    // This start value is what remains when resolve_qualified_ref finds no entry. The one-name
    // case replaces it, because an unknown single name is reported as a missing column.
    CrefError crerr = CrefError::NoSuchTable;
    const char *nspname = nullptr;
    const char *relname = nullptr;
    const char *colname = nullptr;
    List *fields = cref->fields;

    switch (list_length(fields)) {
    case 1: {
        Node *field1 = (Node *) linitial(fields);
        Assert(IsA(field1, String));
        colname = strVal(field1);
        // The order of the three attempts for a single name sets its precedence: a column wins
        // over the VALUE substitute, and both win over a table name read as a whole row. With a
        // column x in a table also called x, plain x is the column.
        node = colNameToVar(pstate, const_cast<char *>(colname), false, cref->location);
        if (node == nullptr && pstate->valueSubstitute != nullptr && strcmp(colname, "value") == 0) {
            // The substitute belongs to the parse state and may be used for several occurrences of
            // the word, so each gets its own copy; writing the location into the shared node would
            // change the others.
            node = (Node *) copyObject(pstate->valueSubstitute);
            if (IsA(node, CoerceToDomainValue))
                ((CoerceToDomainValue *) node)->location = cref->location;
        }
        if (node == nullptr) {
            int levels_up;
            // The name is tried as a relation only after it failed as a column. This is how SELECT
            // t FROM t yields the whole row of t.
            RangeTblEntry *rte = refnameRangeTblEntry(pstate, nullptr, colname, cref->location, &levels_up);
            if (rte != nullptr)
                node = transformWholeRowRef(pstate, rte, cref->location);
        }
        if (node == nullptr)
            crerr = CrefError::NoSuchColumn;
        break;
    }
    case 2: {
        relname = strVal(linitial(fields));
        Node *field2 = (Node *) lsecond(fields);
        // For rel.* the last field is an A_Star and colname stays null. That does not reach the
        // error text, because a star on a known relation always gives a node and on an unknown one
        // gives the missing table error.
        if (IsA(field2, String))
            colname = strVal(field2);
        node = resolve_qualified_ref(pstate, cref, nullptr, relname, field2, &crerr);
        break;
    }
    case 3: {
        nspname = strVal(linitial(fields));
        relname = strVal(lsecond(fields));
        Node *field3 = (Node *) list_nth(fields, 2);
        if (IsA(field3, String))
            colname = strVal(field3);
        node = resolve_qualified_ref(pstate, cref, nspname, relname, field3, &crerr);
        break;
    }
    case 4: {
        const char *catname = strVal(linitial(fields));
        nspname = strVal(lsecond(fields));
        relname = strVal(list_nth(fields, 2));
        Node *field4 = (Node *) list_nth(fields, 3);
        if (IsA(field4, String))
            colname = strVal(field4);
        // The database name is accepted only as a redundant prefix: it must equal the name of the
        // current database, after which the reference is resolved as schema.rel.col. The lookup
        // may return null, which is tested before strcmp and treated as a mismatch.
        const char *dbname = get_database_name(MyDatabaseId);
        if (dbname == nullptr || strcmp(catname, dbname) != 0) {
            crerr = CrefError::WrongDatabase;
            break;
        }
        node = resolve_qualified_ref(pstate, cref, nspname, relname, field4, &crerr);
        break;
    }
    default:
        crerr = CrefError::TooManyNames;
        break;
    }

    if (pstate->postColumnRefHook != nullptr) {
        // The hook is called even when the lookup succeeded, and receives its result. A hook that
        // returns a node as well makes the reference ambiguous, for instance when a variable has
        // the same name as a column; a hook that wants the column to win must return null.
        Node *hooked = pstate->postColumnRefHook(pstate, cref, node);
        if (node == nullptr)
            node = hooked;
        else if (hooked != nullptr)
            ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN),
                            errmsg("column reference \"%s\" is ambiguous", NameListToString(cref->fields)),
                            parser_errposition(pstate, cref->location)));
    }

    if (node != nullptr)
        return node;

    // A null relname identifies the one-name form, since the other forms set it before they look
    // anything up, so the message shows either rel.col or just the column.
    if (crerr == CrefError::NoSuchColumn) {
        if (relname != nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("column %s.%s does not exist", relname, colname),
                            parser_errposition(pstate, cref->location)));
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("column \"%s\" does not exist", colname),
                        parser_errposition(pstate, cref->location)));
    }
    // In this state relname is set, because the only path that keeps NoSuchTable is a qualified
    // reference whose entry was not found. The schema may still be null.
    if (crerr == CrefError::NoSuchTable)
        errorMissingRTE(pstate, makeRangeVar(const_cast<char *>(nspname), const_cast<char *>(relname), cref->location));
    if (crerr == CrefError::WrongDatabase)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cross-database references are not implemented: %s", NameListToString(cref->fields)),
                        parser_errposition(pstate, cref->location)));
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("improper qualified name (too many dotted names): %s", NameListToString(cref->fields)),
                    parser_errposition(pstate, cref->location)));
}

// Builds a Var that stands for the entire row of the entry. The range table position and the
// number of query levels up are found from the entry itself, so this works for entries of outer
// queries too.
Node *transformWholeRowRef(ParseState *pstate, RangeTblEntry *rte, int location)
{
    int sublevels_up;
    int vnum = RTERangeTablePosn(pstate, rte, &sublevels_up);
    Var *result = makeWholeRowVar(rte, (uint32) vnum, (uint32) sublevels_up, true);
    result->location = location;
    // The reference reads the relation, so it has to be recorded for the select permission check
    // in the same way as an ordinary column reference.
    markVarForSelectPriv(pstate, result, rte);
    return (Node *) result;
}

// The parser has no knowledge of parameters on its own: their numbers and types come from the
// hook. Without a hook, or when the hook returns null, a reference such as $1 is an error.
Node *transformParamRef(ParseState *pstate, ParamRef *pref)
{
    if (pstate->paramRefHook != nullptr) {
        Node *result = pstate->paramRefHook(pstate, pref);
        if (result != nullptr)
            return result;
    }
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_PARAMETER), errmsg("there is no parameter $%d", pref->number),
                    parser_errposition(pstate, pref->location)));
}

// Applies subscripts and field selections from left to right, each to the result of the one
// before. Neighbouring subscripts are collected and applied together, because a[1][2] is one
// access to a two-dimensional array and not a subscript of a subscript. For a[1][2].f the loop
// gathers two subscripts, applies them when it meets f, then selects f from the element.
Node *transformIndirection(ParseState *pstate, Node *basenode, List *indirection)
{
    Node *result = basenode;
    List *subscripts = NIL;
    // The location is taken once from the base, so errors about later steps also point to the
    // start of the expression.
    int location = exprLocation(basenode);
    ListItem *lc;

    foreach (lc, indirection) {
        Node *n = (Node *) lfirst(lc);
        if (IsA(n, A_Indices)) {
            subscripts = lappend(subscripts, n);
            continue;
        }
        if (IsA(n, A_Star))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("row expansion via \"*\" is not supported here"),
                            parser_errposition(pstate, location)));
        Assert(IsA(n, String));
        // The pending subscripts must be applied before the field is looked up, since the field
        // belongs to the element type and not to the array type.
        if (subscripts != NIL)
            result = (Node *) transformArraySubscripts(pstate, result, exprType(result), InvalidOid,
                                                       exprTypmod(result), subscripts, nullptr);
        // Clearing the list starts a new group, so subscripts after a field, as in a.f[3], are
        // applied to that field only.
        subscripts = NIL;
        Node *selected = ParseFuncOrColumn(pstate, list_make1(n), list_make1(result), NIL, false, false, false,
                                           nullptr, true, location);
        // A null result means that the name is neither a field of the value nor a function that
        // accepts it. unknown_attribute raises the error that fits the value's type.
        if (selected == nullptr)
            unknown_attribute(pstate, result, strVal(n), location);
        result = selected;
    }
    // Subscripts at the end of the list have no field name after them to trigger their use, so
    // they are applied here.
    if (subscripts != NIL)
        result = (Node *) transformArraySubscripts(pstate, result, exprType(result), InvalidOid, exprTypmod(result),
                                                   subscripts, nullptr);
    return result;
}

// Raises an error on each path and does not return. The checks go from the most specific case to
// the most general, so the message can name the relation, the composite type, the record type or,
// at the end, a type that has no fields at all.
void unknown_attribute(ParseState *pstate, Node *relref, const char *attname, int location)
{
    // Attribute number zero marks a whole-row Var, the form transformWholeRowRef builds. In that
    // case the user wrote a relation name, so the alias from its range table entry makes a clearer
    // message than a type name.
    if (IsA(relref, Var) && ((Var *) relref)->varattno == 0) {
        Var *var = (Var *) relref;
        RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, (int) var->varno, (int) var->varlevelsup);
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column %s.%s does not exist", rte->eref->aliasname, attname),
                        parser_errposition(pstate, location)));
    }
    Oid relTypeId = exprType(relref);
    // A type with an associated relation is a named composite type, so the field is simply missing
    // from it. An anonymous record has no such relation and is handled by the next test.
    if (OidIsValid(typeidTypeRelid(relTypeId)))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column \"%s\" not found in data type %s", attname, format_type_be(relTypeId)),
                        parser_errposition(pstate, location)));
    if (relTypeId == RECORDOID)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("could not identify column \"%s\" in record data type", attname),
                        parser_errposition(pstate, location)));
    ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("column notation .%s applied to type %s, which is not a composite type", attname,
                           format_type_be(relTypeId)),
                    parser_errposition(pstate, location)));
}

Node *transformTypeCast(ParseState *pstate, TypeCast *tc)
{
    // When transformExpr has already converted the elements of an ARRAY, the argument is a
    // finished ArrayExpr and comes back unchanged.
    Node *expr = transformExpr(pstate, tc->arg);
    Oid inputType = exprType(expr);
    Oid targetType;
    int32 targetTypmod;
    typenameTypeIdAndMod(pstate, tc->typeName, &targetType, &targetTypmod);
    // An expression without a type gives nothing to convert from, so it is returned as it is
    // instead of being given to the coercion code.
    if (inputType == InvalidOid)
        return expr;

    // A negative location means that the cast has no position of its own; the error then points to
    // the type name.
    int location = tc->location;
    if (location < 0)
        location = tc->typeName->location;

    // The cast was written out, so explicit conversion rules apply, which admit conversions that
    // an assignment or an implicit conversion would refuse. A null result means there is no
    // conversion path, and it is turned into an error here so that both type names can be shown.
    Node *result = coerce_to_target_type(pstate, expr, inputType, targetType, targetTypmod, CAST_EXPLICIT,
                                         COERCIONFORM_EXPLICIT_CAST, location);
    if (result == nullptr)
        ereport(ERROR, (errcode(ERRCODE_CANNOT_COERCE),
                        errmsg("cannot cast type %s to %s", format_type_be(inputType), format_type_be(targetType)),
                        parser_coercion_errposition(pstate, location, expr)));
    return result;
}

Node *transformCollateClause(ParseState *pstate, CollateClause *c)
{
    Node *arg = transformExpr(pstate, c->arg);
    Oid argtype = exprType(arg);
    // A literal of unknown type is let through, since it may still be resolved to a collatable
    // type: 'abc' COLLATE "C" is accepted, while 5 COLLATE "C" is an error.
    if (!type_is_collatable(argtype) && argtype != UNKNOWNOID)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("collations are not supported by type %s", format_type_be(argtype)),
                        parser_errposition(pstate, c->location)));
    // A new node is built because the raw clause holds the collation as a name, while the analysed
    // one holds its object id.
    CollateExpr *newc = makeNode(CollateExpr);
    newc->arg = (Expr *) arg;
    newc->collOid = LookupCollation(pstate, c->collname, c->location);
    newc->location = c->location;
    return (Node *) newc;
}

Node *transformCurrentOfExpr(ParseState *pstate, CurrentOfExpr *cexpr)
{
    // CURRENT OF needs the target table of an UPDATE or DELETE, so the parse state must already
    // have its target entry. That entry belongs to the current query level, which the second
    // assertion checks.
    Assert(pstate->targetRangeEntry != nullptr);
    int sublevels_up;
    cexpr->cvarno = (uint32) RTERangeTablePosn(pstate, pstate->targetRangeEntry, &sublevels_up);
    Assert(sublevels_up == 0);

    if (cexpr->cursor_name != nullptr) {
        /* A procedural-language variable of type refcursor may stand for the cursor. */
        ColumnRef *cref = makeNode(ColumnRef);
        // The cursor name is wrapped in a made-up one-part column reference so that the hooks for
        // variable lookup can be reused. Only the hooks are asked: calling transformColumnRef
        // would also search the table's columns and raise an error for an ordinary cursor name.
        cref->fields = list_make1(makeString(cexpr->cursor_name));
        cref->location = -1;
        Node *node = nullptr;
        if (pstate->preColumnRefHook != nullptr)
            node = pstate->preColumnRefHook(pstate, cref);
        if (node == nullptr && pstate->postColumnRefHook != nullptr)
            node = pstate->postColumnRefHook(pstate, cref, nullptr);
        if (node != nullptr && IsA(node, Param)) {
            Param *p = (Param *) node;
            // Both conditions must hold before the name is replaced. A variable of another type
            // that happens to share the cursor's name is ignored, and the name then continues to
            // mean a cursor.
            if (p->paramkind == PARAM_EXTERNAL && p->paramtype == REFCURSOROID) {
                // Clearing the name as the parameter number is set leaves one source for the
                // cursor: either the name or the parameter.
                cexpr->cursor_name = nullptr;
                cexpr->cursor_param = p->paramid;
            }
        }
    }
    return (Node *) cexpr;
}

/* ---- operators and composite forms ---- */

Node *transformAExprOp(ParseState *pstate, A_Expr *a)
{
    // The special forms are recognised on the raw operands, before any analysis, because they
    // depend on how the expression was written. Their order matters as well: the null rewrite
    // comes first, then a row against a sub-query, then a row against a row, and what remains is
    // an ordinary operator.
    Node *lexpr = a->lexpr;
    Node *rexpr = a->rexpr;

    // With the setting on, x = NULL is read as x IS NULL. CASE x WHEN NULL also becomes an "="
    // with a null constant, and the two is_case_test checks keep that comparison from being
    // rewritten.
    if (Transform_null_equals && is_simple_opname(a->name, "=") &&
        (exprIsNullConstant(lexpr) || exprIsNullConstant(rexpr)) && !is_case_test(lexpr) && !is_case_test(rexpr)) {
        NullTest *n = makeNode(NullTest);
        n->nulltesttype = NULLTEST_IS_NULL;
        // Keeps the operand that is not the null constant, on whichever side it stands. If both
        // are null constants the right one is kept, which gives NULL IS NULL.
        n->arg = (Expr *) (exprIsNullConstant(lexpr) ? rexpr : lexpr);
        // The new node still has a raw argument; sending it through the dispatcher analyses the
        // argument and sets argisrow.
        return transformExpr(pstate, (Node *) n);
    }

    // Covers (a, b) = (SELECT c, d ...). The sub-link was parsed as a scalar one, which may return
    // a single column only, so it is changed to a row comparison and takes over the left row and
    // the operator. transformSubLink then pairs the columns.
    if (lexpr != nullptr && IsA(lexpr, RowExpr) && rexpr != nullptr && IsA(rexpr, SubLink) &&
        ((SubLink *) rexpr)->subLinkType == SUBLINK_EXPR) {
        SubLink *s = (SubLink *) rexpr;
        s->subLinkType = SUBLINK_ROWCOMPARE;
        s->testexpr = lexpr;
        s->operName = a->name;
        s->location = a->location;
        return transformExpr(pstate, (Node *) s);
    }

    if (lexpr != nullptr && IsA(lexpr, RowExpr) && rexpr != nullptr && IsA(rexpr, RowExpr)) {
        lexpr = transformExpr(pstate, lexpr);
        rexpr = transformExpr(pstate, rexpr);
        // Analysing a RowExpr gives a RowExpr again, so the casts to reach the argument lists are
        // valid.
        return make_row_comparison_op(pstate, a->name, ((RowExpr *) lexpr)->args, ((RowExpr *) rexpr)->args,
                                      a->location);
    }

    // For an operator with one operand the other side is null; transformExpr passes the null
    // through and make_op receives it.
    lexpr = transformExpr(pstate, lexpr);
    rexpr = transformExpr(pstate, rexpr);
    return (Node *) make_op(pstate, a->name, lexpr, rexpr, a->location);
}

Node *transformAExprAnd(ParseState *pstate, A_Expr *a)
{
    // The operands are analysed and converted to boolean one after the other, so an error refers
    // to the leftmost bad operand. The string names the construct in that error.
    Node *lexpr = coerce_to_boolean(pstate, transformExpr(pstate, a->lexpr), "AND");
    Node *rexpr = coerce_to_boolean(pstate, transformExpr(pstate, a->rexpr), "AND");
    // Each raw AND has two operands, so a chain of them becomes nested two-element nodes; no
    // flattening is done here.
    return (Node *) makeBoolExpr(BOOL_AND, list_make2(lexpr, rexpr), a->location);
}

Node *transformAExprOr(ParseState *pstate, A_Expr *a)
{
    Node *lexpr = coerce_to_boolean(pstate, transformExpr(pstate, a->lexpr), "OR");
    Node *rexpr = coerce_to_boolean(pstate, transformExpr(pstate, a->rexpr), "OR");
    return (Node *) makeBoolExpr(BOOL_OR, list_make2(lexpr, rexpr), a->location);
}

Node *transformAExprNot(ParseState *pstate, A_Expr *a)
{
    // NOT is a prefix form and keeps its operand on the right side; the left side is not looked
    // at.
    Node *rexpr = coerce_to_boolean(pstate, transformExpr(pstate, a->rexpr), "NOT");
    return (Node *) makeBoolExpr(BOOL_NOT, list_make1(rexpr), a->location);
}

Node *transformAExprOpAny(ParseState *pstate, A_Expr *a)
{
    Node *lexpr = transformExpr(pstate, a->lexpr);
    Node *rexpr = transformExpr(pstate, a->rexpr);
    // The true selects ANY, where one matching array element is enough; transformAExprOpAll
    // differs just in passing false, where every element has to match. The right operand is an
    // array value here, as the sub-query forms arrive as SubLink nodes.
    return (Node *) make_scalar_array_op(pstate, a->name, true, lexpr, rexpr, a->location);
}

Node *transformAExprOpAll(ParseState *pstate, A_Expr *a)
{
    Node *lexpr = transformExpr(pstate, a->lexpr);
    Node *rexpr = transformExpr(pstate, a->rexpr);
    return (Node *) make_scalar_array_op(pstate, a->name, false, lexpr, rexpr, a->location);
}

Node *transformAExprDistinct(ParseState *pstate, A_Expr *a)
{
    Node *lexpr = transformExpr(pstate, a->lexpr);
    Node *rexpr = transformExpr(pstate, a->rexpr);
    // Two rows are compared field by field. If only one side is a row constructor, the general
    // path compares the two values as wholes.
    if (lexpr != nullptr && IsA(lexpr, RowExpr) && rexpr != nullptr && IsA(rexpr, RowExpr))
        return make_row_distinct_op(pstate, a->name, (RowExpr *) lexpr, (RowExpr *) rexpr, a->location);
    return (Node *) make_distinct_op(pstate, a->name, lexpr, rexpr, a->location);
}

Node *transformAExprNullIf(ParseState *pstate, A_Expr *a)
{
    Node *lexpr = transformExpr(pstate, a->lexpr);
    Node *rexpr = transformExpr(pstate, a->rexpr);
    // NULLIF(a, b) is analysed as a = b, so the usual operator lookup picks the comparison and
    // converts both arguments.
    OpExpr *result = (OpExpr *) make_op(pstate, a->name, lexpr, rexpr, a->location);
    // This check has to come before the next assignment, which overwrites the operator's result
    // type with the type of NULLIF itself.
    if (result->opresulttype != BOOLOID)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("NULLIF requires = operator to yield boolean"),
                        parser_errposition(pstate, a->location)));
    /* The result is the first argument's value, as make_op coerced it. */
    result->opresulttype = exprType((Node *) linitial(result->args));
    set_node_tag(result, T_NullIfExpr);
    return (Node *) result;
}

Node *transformAExprOf(ParseState *pstate, A_Expr *a)
{
    // The test is decided completely during analysis. The left operand is analysed to learn its
    // type and then dropped, so the result is a constant and the operand is not evaluated at run
    // time.
    Node *lexpr = transformExpr(pstate, a->lexpr);
    Oid ltype = exprType(lexpr);
    bool matched = false;
    ListItem *lc;
    foreach (lc, (List *) a->rexpr) {
        // Types are compared by exact id, without any conversion: for an integer column x, x IS OF
        // (text, integer) matches on the second entry and gives true, and IS NOT OF then inverts
        // it to false.
        if (typenameTypeId(pstate, (TypeName *) lfirst(lc)) == ltype) {
            matched = true;
            break;
        }
    }
    if (is_simple_opname(a->name, "<>"))
        matched = !matched;
    Const *result = (Const *) makeBoolConst(matched, false);
    result->location = exprLocation((Node *) a);
    return (Node *) result;
}

Node *transformAExprIn(ParseState *pstate, A_Expr *a)
{
    // The grammar gives IN the operator = and NOT IN the operator <>. IN succeeds if one
    // comparison does, so results are joined by OR; NOT IN needs all of them, so they are joined
    // by AND. The same flag selects ANY or ALL for the array form.
    bool useOr = !is_simple_opname(a->name, "<>");
    Node *lexpr = transformExpr(pstate, a->lexpr);
    bool haveRowExpr = lexpr != nullptr && IsA(lexpr, RowExpr);

    List *rexprs = NIL;
    List *rvars = NIL;
    List *rnonvars = NIL;
    ListItem *lc;
    foreach (lc, (List *) a->rexpr) {
        Node *rexpr = transformExpr(pstate, (Node *) lfirst(lc));
        haveRowExpr |= rexpr != nullptr && IsA(rexpr, RowExpr);
        rexprs = lappend(rexprs, rexpr);
        // Elements that refer to columns of this query level are kept apart from the rest. For x
        // IN (1, 2, y) this gives rnonvars 1, 2 and rvars y, and the result is x = ANY (ARRAY[1,
        // 2]) OR x = y.
        if (contain_vars_of_level(rexpr, 0))
            rvars = lappend(rvars, rexpr);
        else
            rnonvars = lappend(rnonvars, rexpr);
    }

    Node *result = nullptr;
    /* Constant-like elements go into one array comparison when they share a type that has arrays. */
    if (!haveRowExpr && list_length(rnonvars) > 1) {
        /* lcons extends the list it is given: the elements list must stay without the left operand */
        Oid scalar_type = select_common_type(pstate, lcons(lexpr, list_copy(rnonvars)), nullptr, nullptr);
        // When no common type is found, or it has no array type, rexprs still holds the full list
        // and the loop below builds one comparison per element. Nothing has been changed at that
        // point, so the fallback starts from the original elements.
        Oid array_type = OidIsValid(scalar_type) ? get_array_type(scalar_type) : InvalidOid;
        if (OidIsValid(array_type)) {
            List *aexprs = NIL;
            foreach (lc, rnonvars)
                aexprs = lappend(aexprs, coerce_to_common_type(pstate, (Node *) lfirst(lc), scalar_type, "IN"));
            ArrayExpr *newa = makeNode(ArrayExpr);
            newa->array_typeid = array_type;
            newa->element_typeid = scalar_type;
            newa->elements = aexprs;
            newa->multidims = false;
            newa->location = -1;
            result = (Node *) make_scalar_array_op(pstate, a->name, useOr, lexpr, (Node *) newa, a->location);
            // The constant elements are now covered by the array comparison, so only the others
            // remain. Forgetting this would compare the constants twice.
            rexprs = rvars;
        }
    }

    foreach (lc, rexprs) {
        Node *rexpr = (Node *) lfirst(lc);
        Node *cmp;
        if (haveRowExpr) {
            // Once one side or one element is a row, all of them have to be: (a, b) IN ((1, 2), 3)
            // is rejected at the 3.
            if (!IsA(lexpr, RowExpr) || !IsA(rexpr, RowExpr))
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("arguments of row IN must all be row expressions"),
                                parser_errposition(pstate, a->location)));
            // The left operand appears in each comparison, so each gets its own copy. With a
            // shared tree, an in-place change made later to one comparison would show in the
            // others.
            cmp = make_row_comparison_op(pstate, a->name, (List *) copyObject(((RowExpr *) lexpr)->args),
                                         ((RowExpr *) rexpr)->args, a->location);
        } else {
            cmp = (Node *) make_op(pstate, a->name, (Node *) copyObject(lexpr), rexpr, a->location);
        }
        cmp = coerce_to_boolean(pstate, cmp, "IN");
        // The first comparison becomes the result when no array form was built. Each later one is
        // joined to what exists, giving a left-deep tree.
        if (result == nullptr)
            result = cmp;
        else
            result = (Node *) makeBoolExpr(useOr ? BOOL_OR : BOOL_AND, list_make2(result, cmp), a->location);
    }
    return result;
}

Node *transformFuncCall(ParseState *pstate, FuncCall *fn)
{
    // Arguments are analysed before the function is looked up, because overloaded functions are
    // chosen by argument types.
    List *targs = transform_list(pstate, fn->args);
    return ParseFuncOrColumn(pstate, fn->funcname, targs, fn->agg_order, fn->agg_star, fn->agg_distinct,
                             fn->func_variadic, fn->over, false, fn->location);
}

Node *transformCaseExpr(ParseState *pstate, CaseExpr *c)
{
    // A valid casetype is set only at the end of analysis, so it serves as the mark of a finished
    // node, and analysing it a second time returns it unchanged.
    if (OidIsValid(c->casetype))
        return (Node *) c;

    CaseExpr *newc = makeNode(CaseExpr);
    Node *arg = transformExpr(pstate, (Node *) c->arg);
    CaseTestExpr *placeholder = nullptr;
    if (arg != nullptr) {
        // A bare string literal would otherwise keep the unknown type, and the placeholder would
        // copy it into each WHEN comparison. Settling on text first gives them a definite type to
        // work with.
        if (exprType(arg) == UNKNOWNOID)
            arg = coerce_to_common_type(pstate, arg, TEXTOID, "CASE");
        /* The test value's collation must be known now: the WHEN comparisons are built on it. */
        assign_expr_collations(pstate, arg);
        // The placeholder stands for the value of the CASE argument, so the argument appears once
        // in the tree however many WHEN branches there are. It copies type, typmod and collation,
        // since the comparisons never see the argument itself.
        placeholder = makeNode(CaseTestExpr);
        placeholder->typeId = exprType(arg);
        placeholder->typeMod = exprTypmod(arg);
        placeholder->collation = exprCollation(arg);
    }
    newc->arg = (Expr *) arg;

    List *newargs = NIL;
    List *resultexprs = NIL;
    ListItem *lc;
    foreach (lc, c->args) {
        CaseWhen *w = (CaseWhen *) lfirst(lc);
        Assert(IsA(w, CaseWhen));
        CaseWhen *neww = makeNode(CaseWhen);
        Node *warg = (Node *) w->expr;
        // CASE x WHEN 1 THEN ... is analysed as if the condition were placeholder = 1. Without an
        // argument, the WHEN expression is already the condition and is used as written.
        if (placeholder != nullptr)
            warg = (Node *) makeSimpleA_Expr(AX_OP, const_cast<char *>("="), (Node *) placeholder, warg, w->location);
        neww->expr = (Expr *) coerce_to_boolean(pstate, transformExpr(pstate, warg), "CASE/WHEN");
        neww->result = (Expr *) transformExpr(pstate, (Node *) w->result);
        neww->location = w->location;
        newargs = lappend(newargs, neww);
        resultexprs = lappend(resultexprs, neww->result);
    }
    newc->args = newargs;

    Node *defresult = (Node *) c->defresult;
    // A CASE without ELSE yields null. Adding that null constant explicitly gives every analysed
    // node a default, so the type selection below needs no special case.
    if (defresult == nullptr) {
        A_Const *n = makeNode(A_Const);
        n->val.type = T_Null;
        n->location = -1;
        defresult = (Node *) n;
    }
    newc->defresult = (Expr *) transformExpr(pstate, defresult);

    /* The ELSE branch comes first so that it decides among equally ranked candidates. */
    Oid ptype = select_common_type(pstate, lcons(newc->defresult, resultexprs), "CASE", nullptr);
    newc->casetype = ptype;
    newc->defresult = (Expr *) coerce_to_common_type(pstate, (Node *) newc->defresult, ptype, "CASE/ELSE");
    // The branch results can be converted only now, because their common type depends on all of
    // them and on the default. For THEN 1 ELSE 2.5 it is numeric, so the 1 gets converted.
    foreach (lc, newc->args) {
        CaseWhen *w = (CaseWhen *) lfirst(lc);
        w->result = (Expr *) coerce_to_common_type(pstate, (Node *) w->result, ptype, "CASE/WHEN");
    }
    newc->location = c->location;
    return (Node *) newc;
}

// Analyses the sub-query in place and then settles the left side according to the kind of
// sub-link. EXISTS, scalar and array forms drop test expression and operator; the others get a
// comparison of the left side with parameters that stand for the output columns.
Node *transformSubLink(ParseState *pstate, SubLink *sublink)
{
    // A sub-query that is already a Query was analysed before, and analysing it again would fail,
    // so the node is returned unchanged.
    if (sublink->subselect != nullptr && IsA(sublink->subselect, Query))
        return (Node *) sublink;
    // Later stages rely on this flag to know that the query contains sub-links and has to be
    // searched for them.
    pstate->hasSubLinks = true;
    Query *qtree = parse_sub_analyze(sublink->subselect, pstate, nullptr, false);
    // The grammar admits only SELECT-like statements here, so another command points to an
    // internal error and not to a user mistake, hence elog.
    if (!IsA(qtree, Query) || qtree->commandType != CommandType::Select || qtree->utilityStmt != nullptr)
        elog(ERROR, "unexpected non-SELECT command in SubLink");
    sublink->subselect = (Node *) qtree;

    if (sublink->subLinkType == SUBLINK_EXISTS) {
        sublink->testexpr = nullptr;
        sublink->operName = NIL;
    } else if (sublink->subLinkType == SUBLINK_EXPR || sublink->subLinkType == SUBLINK_ARRAY) {
        /* Exactly one output column: the value of the sub-link. */
        ListItem *tlist_item = list_head(qtree->targetList);
        // Junk entries are columns added for internal purposes such as ORDER BY on an unselected
        // expression. They do not count: SELECT a FROM t ORDER BY b has two target entries but one
        // output column.
        if (tlist_item == nullptr || ((TargetEntry *) lfirst(tlist_item))->resjunk)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("subquery must return a column"),
                            parser_errposition(pstate, sublink->location)));
        while ((tlist_item = lnext(tlist_item)) != nullptr) {
            if (!((TargetEntry *) lfirst(tlist_item))->resjunk)
                ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("subquery must return only one column"),
                                parser_errposition(pstate, sublink->location)));
        }
        sublink->testexpr = nullptr;
        sublink->operName = NIL;
    } else {
        /* ANY, ALL, row comparison: the left side against one Param per output column. */
        Node *lefthand = transformExpr(pstate, sublink->testexpr);
        // A plain left operand is treated as a row of one field, so x = ANY (SELECT y ...) and (a,
        // b) = ANY (SELECT c, d ...) take the same path.
        List *left_list = (lefthand != nullptr && IsA(lefthand, RowExpr)) ? ((RowExpr *) lefthand)->args
                                                                         : list_make1(lefthand);
        List *right_list = NIL;
        ListItem *l;
        foreach (l, qtree->targetList) {
            TargetEntry *tent = (TargetEntry *) lfirst(l);
            if (tent->resjunk)
                continue;
            Param *param = makeNode(Param);
            param->paramkind = PARAM_SUBLINK;
            // The parameter number is the column's result number, which ties the parameter to that
            // column of the sub-query at run time. Type, typmod and collation are copied so that
            // operator lookup sees the real column.
            param->paramid = tent->resno;
            param->paramtype = exprType((Node *) tent->expr);
            param->paramtypmod = exprTypmod((Node *) tent->expr);
            param->paramcollid = exprCollation((Node *) tent->expr);
            param->location = -1;
            right_list = lappend(right_list, param);
        }
        // The lengths are compared here, before make_row_comparison_op would do so, because the
        // message can then speak of the sub-query's columns and not of row entries.
        if (list_length(left_list) < list_length(right_list))
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("subquery has too many columns"),
                            parser_errposition(pstate, sublink->location)));
        if (list_length(left_list) > list_length(right_list))
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("subquery has too few columns"),
                            parser_errposition(pstate, sublink->location)));
        sublink->testexpr = make_row_comparison_op(pstate, sublink->operName, left_list, right_list, sublink->location);
    }
    return (Node *) sublink;
}

// Works in three steps: analyse the elements, decide on array and element type, convert the
// elements. With valid type ids the type comes from a surrounding cast and is passed down to
// nested ARRAYs; otherwise it is derived from the elements. In a multidimensional array the
// elements are arrays of the same array type.
Node *transformArrayExpr(ParseState *pstate, A_ArrayExpr *a, Oid array_type, Oid element_type, int32 typmod)
{
    List *newelems = NIL;
    bool multidims = false;
    ListItem *lc;

    foreach (lc, a->elements) {
        Node *e = (Node *) lfirst(lc);
        Node *newe;
        if (IsA(e, A_ArrayExpr)) {
            // Nested constructors are called directly and not through transformExpr, so that the
            // type of an outer cast reaches the innermost elements.
            newe = transformArrayExpr(pstate, (A_ArrayExpr *) e, array_type, element_type, typmod);
            multidims = true;
        } else {
            newe = transformExpr(pstate, e);
            // An element that is an array by type, such as an array column, also makes the result
            // multidimensional, though it was not written as a nested ARRAY.
            if (!multidims && OidIsValid(get_element_type(exprType(newe))))
                multidims = true;
        }
        newelems = lappend(newelems, newe);
    }

    bool have_target = OidIsValid(array_type);
    Oid coerce_type_id;
    if (have_target) {
        Assert(OidIsValid(element_type));
        // Sub-arrays must have the whole array type, simple elements the element type. For
        // ARRAY[ARRAY[1], ARRAY[2]]::text[] the outer level converts to text[] and the inner ones
        // convert 1 and 2 to text.
        coerce_type_id = multidims ? array_type : element_type;
    } else {
        // With neither a cast nor an element there is nothing to take a type from, so the user is
        // asked to name one.
        if (newelems == NIL)
            ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_DATATYPE), errmsg("cannot determine type of empty array"),
                            errhint("Explicitly cast to the desired type, for example ARRAY[]::integer[]."),
                            parser_errposition(pstate, a->location)));
        coerce_type_id = select_common_type(pstate, newelems, "ARRAY", nullptr);
        // For ARRAY[ARRAY[1, 2], ARRAY[3, 4]] the common type is already integer[], which is also
        // the type of the result; dimensions are not part of the type. For ARRAY[1, 2] the common
        // type is integer, and its array type is looked up.
        if (multidims) {
            array_type = coerce_type_id;
            element_type = get_element_type(array_type);
            if (!OidIsValid(element_type))
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                errmsg("could not find element type for data type %s", format_type_be(array_type)),
                                parser_errposition(pstate, a->location)));
        } else {
            element_type = coerce_type_id;
            array_type = get_array_type(element_type);
            if (!OidIsValid(array_type))
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                errmsg("could not find array type for data type %s", format_type_be(element_type)),
                                parser_errposition(pstate, a->location)));
        }
    }

    List *coerced = NIL;
    foreach (lc, newelems) {
        Node *e = (Node *) lfirst(lc);
        Node *newe;
        if (have_target) {
            /* A cast to the array type converts each element straight to its element type. */
            newe = coerce_to_target_type(pstate, e, exprType(e), coerce_type_id, typmod, CAST_EXPLICIT,
                                         COERCIONFORM_EXPLICIT_CAST, -1);
            if (newe == nullptr)
                ereport(ERROR, (errcode(ERRCODE_CANNOT_COERCE),
                                errmsg("cannot cast type %s to %s", format_type_be(exprType(e)),
                                       format_type_be(coerce_type_id)),
                                parser_errposition(pstate, exprLocation(e))));
        } else {
            newe = coerce_to_common_type(pstate, e, coerce_type_id, "ARRAY");
        }
        coerced = lappend(coerced, newe);
    }

    ArrayExpr *newa = makeNode(ArrayExpr);
    // The node carries both types, which keep to one rule: element_typeid is the element type of
    // array_typeid, even when the direct elements are sub-arrays.
    newa->array_typeid = array_type;
    /* array_collid is assigned with the collations of the finished tree. */
    newa->element_typeid = element_type;
    newa->elements = coerced;
    newa->multidims = multidims;
    newa->location = a->location;
    return (Node *) newa;
}

Node *transformRowExpr(ParseState *pstate, RowExpr *r)
{
    RowExpr *newr = makeNode(RowExpr);
    // transformExpressionList is used instead of transform_list because an entry can expand into
    // several fields, as in ROW(t.*, 1). The column names below are therefore counted from the
    // analysed list.
    newr->args = transformExpressionList(pstate, r->args);
    // A row constructor has no named type yet, so it starts as an anonymous record. Its fields get
    // the names f1, f2 and so on.
    newr->row_typeid = RECORDOID;
    newr->row_format = COERCIONFORM_IMPLICIT_CAST;
    List *names = NIL;
    for (int i = 1; i <= list_length(newr->args); i++)
        names = lappend(names, makeString(psprintf("f%d", i)));
    newr->colnames = names;
    newr->location = r->location;
    return (Node *) newr;
}

Node *transformCoalesceExpr(ParseState *pstate, CoalesceExpr *c)
{
    CoalesceExpr *newc = makeNode(CoalesceExpr);
    // The common type is written straight into the new node through the last argument, while the
    // converted arguments come back as the return value.
    newc->args = coerce_list_to_common(pstate, transform_list(pstate, c->args), "COALESCE", &newc->coalescetype);
    newc->location = c->location;
    return (Node *) newc;
}

Node *transformMinMaxExpr(ParseState *pstate, MinMaxExpr *m)
{
    MinMaxExpr *newm = makeNode(MinMaxExpr);
    // The name is used in error messages about types that do not match, so it has to follow the
    // operation.
    const char *funcname = m->op == MINMAX_GREATEST ? "GREATEST" : "LEAST";
    newm->op = m->op;
    newm->args = coerce_list_to_common(pstate, transform_list(pstate, m->args), funcname, &newm->minmaxtype);
    newm->location = m->location;
    return (Node *) newm;
}

Node *transformXmlExpr(ParseState *pstate, XmlExpr *x)
{
    XmlExpr *newx = makeNode(XmlExpr);
    newx->op = x->op;
    // SQL names may contain characters that XML names do not allow, so the name is mapped before
    // it is stored.
    newx->name = x->name != nullptr ? map_sql_identifier_to_xml_name(x->name, false, false) : nullptr;
    newx->xmloption = x->xmloption;
    newx->location = x->location;

    ListItem *lc;
    foreach (lc, x->named_args) {
        ResTarget *r = (ResTarget *) lfirst(lc);
        Assert(IsA(r, ResTarget));
        Node *expr = transformExpr(pstate, r->val);
        char *argname;
        // An explicit AS name is preferred, and otherwise a column reference lends its own name.
        // The test looks at the raw r->val, since the analysed expression is no longer a
        // ColumnRef.
        if (r->name != nullptr)
            argname = map_sql_identifier_to_xml_name(r->name, false, false);
        else if (IsA(r->val, ColumnRef))
            argname = map_sql_identifier_to_xml_name(FigureColname(r->val), true, false);
        else
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg(x->op == XMLOP_ELEMENT ? "unnamed XML attribute value must be a column reference"
                                                          : "unnamed XML element value must be a column reference"),
                            parser_errposition(pstate, r->location)));
        // Named arguments of XMLELEMENT are attributes, which XML requires to be unique within an
        // element; XMLFOREST makes child elements of them, and those may repeat. The mapped names
        // are compared, as these are what ends up in the output.
        if (x->op == XMLOP_ELEMENT) {
            ListItem *lc2;
            foreach (lc2, newx->arg_names) {
                if (strcmp(argname, strVal(lfirst(lc2))) == 0)
                    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                    errmsg("XML attribute name \"%s\" appears more than once", argname),
                                    parser_errposition(pstate, r->location)));
            }
        }
        // The two lists run in parallel: entry n of arg_names names entry n of named_args, so both
        // must be extended together.
        newx->named_args = lappend(newx->named_args, expr);
        newx->arg_names = lappend(newx->arg_names, makeString(argname));
    }

    int i = 0;
    foreach (lc, x->args) {
        Node *e = transformExpr(pstate, (Node *) lfirst(lc));
        switch (x->op) {
        case XMLOP_CONCAT:
            e = coerce_to_specific_type(pstate, e, XMLOID, "XMLCONCAT");
            break;
        case XMLOP_ELEMENT:
            // Element content keeps the type it has, so numbers or text can be used as content
            // without being converted here.
            break;
        case XMLOP_FOREST:
            e = coerce_to_specific_type(pstate, e, XMLOID, "XMLFOREST");
            break;
        case XMLOP_PARSE:
            // The first argument is the text to parse, and the one after it is a boolean option.
            e = i == 0 ? coerce_to_specific_type(pstate, e, TEXTOID, "XMLPARSE") : coerce_to_boolean(pstate, e, "XMLPARSE");
            break;
        case XMLOP_PI:
            e = coerce_to_specific_type(pstate, e, TEXTOID, "XMLPI");
            break;
        case XMLOP_ROOT:
            // The type depends on the position: the XML value comes first, then a text, then an
            // integer. The counter i has to advance on each pass for this to hold.
            e = coerce_to_specific_type(pstate, e, i == 0 ? XMLOID : i == 1 ? TEXTOID : INT4OID, "XMLROOT");
            break;
        case XMLOP_SERIALIZE:
            /* XMLSERIALIZE has its own raw node. */
            elog(ERROR, "unexpected XMLSERIALIZE in an XML constructor");
        case XMLOP_IS_DOCUMENT:
            e = coerce_to_specific_type(pstate, e, XMLOID, "IS DOCUMENT");
            break;
        }
        newx->args = lappend(newx->args, e);
        i++;
    }
    /* type and typmod belong to XMLSERIALIZE alone; the result type follows from op. */
    return (Node *) newx;
}

Node *transformXmlSerialize(ParseState *pstate, XmlSerialize *xs)
{
    XmlExpr *xexpr = makeNode(XmlExpr);
    xexpr->op = XMLOP_SERIALIZE;
    // The serialization is an XmlExpr of its own with the XML value as its single argument; the
    // target type named by the user is stored in the node and also drives the conversion below.
    xexpr->args = list_make1(coerce_to_specific_type(pstate, transformExpr(pstate, xs->expr), XMLOID, "XMLSERIALIZE"));
    Oid targetType;
    int32 targetTypmod;
    typenameTypeIdAndMod(pstate, xs->typeName, &targetType, &targetTypmod);
    xexpr->xmloption = xs->xmloption;
    xexpr->location = xs->location;
    xexpr->type = targetType;
    xexpr->typmod = targetTypmod;

    /* The serialized text becomes the target type. */
    Node *result = coerce_to_target_type(pstate, (Node *) xexpr, TEXTOID, targetType, targetTypmod, CAST_IMPLICIT,
                                         COERCIONFORM_IMPLICIT_CAST, -1);
    if (result == nullptr)
        ereport(ERROR, (errcode(ERRCODE_CANNOT_COERCE),
                        errmsg("cannot cast XMLSERIALIZE result to %s", format_type_be(targetType)),
                        parser_errposition(pstate, xexpr->location)));
    return result;
}

Node *transformBooleanTest(ParseState *pstate, BooleanTest *b)
{
    // The name is fetched before the argument is analysed because coerce_to_boolean needs it for
    // its message, for example when IS TRUE is applied to a non-boolean value.
    const char *clausename = booltest_name(b->booltesttype);
    b->arg = (Expr *) transformExpr(pstate, (Node *) b->arg);
    b->arg = (Expr *) coerce_to_boolean(pstate, (Node *) b->arg, clausename);
    return (Node *) b;
}

// Compares two rows field by field with the same operator name, which may stand for a different
// operator for each pair of types. What the operators mean is taken from their btree operator
// families, not from their names. Equality becomes an AND of the comparisons, inequality an OR,
// and an ordering a RowCompareExpr, because there later fields matter only when the earlier ones
// are equal.
Node *make_row_comparison_op(ParseState *pstate, List *opname, List *largs, List *rargs, int location)
{
    int nopers = list_length(largs);
    if (nopers != list_length(rargs))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("unequal number of entries in row expressions"),
                        parser_errposition(pstate, location)));
    if (nopers == 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot compare rows of zero length"),
                        parser_errposition(pstate, location)));

    List *opexprs = NIL;
    ListItem *l, *r;
    // One iterator is tested for both lists, which is enough because their lengths were found
    // equal above.
    for (l = list_head(largs), r = list_head(rargs); l != nullptr; l = lnext(l), r = lnext(r)) {
        OpExpr *cmp = (OpExpr *) make_op(pstate, opname, (Node *) lfirst(l), (Node *) lfirst(r), location);
        check_row_comparison_op(QX_FUNCNAME_MACRO, pstate, (Expr *) cmp, location);
        opexprs = lappend(opexprs, cmp);
    }
    // A single field needs no row logic, so the plain operator is returned. It also does not have
    // to belong to a btree family, as the check for that comes later.
    if (nopers == 1)
        return (Node *) linitial(opexprs);

    /* The strategies every operator can stand for; the lowest common one is chosen. */
    uint32 common = ~0u;
    // The interpretations are kept for each column because they are needed twice: first to find
    // the common strategy, then to pick an operator family for it.
    List **interps = (List **) palloc(sizeof(List *) * nopers);
    int i = 0;
    foreach (l, opexprs) {
        OpExpr *cmp = (OpExpr *) lfirst(l);
        interps[i] = get_op_btree_interpretation(cmp->opno);
        // Each operator's possible strategies form a bit set, and the sets are intersected. If one
        // column allows strategy 1 (0x02) and the next allows 1 and 5 (0x22), common is 0x02 and
        // rctype ends up as 1. An operator outside all btree families gives 0 and so leads to the
        // error below.
        uint32 strats = 0;
        ListItem *lc;
        foreach (lc, interps[i]) {
            BtreeOperatorRole *role = (BtreeOperatorRole *) lfirst(lc);
            if (role->strategy >= 1 && role->strategy <= ROWCOMPARE_NE)
                strats |= 1u << role->strategy;
        }
        // common starts with all bits set so that the first operator's set is taken over as it is.
        common &= strats;
        i++;
    }
    const char *opshort = strVal(llast(opname));
    if (common == 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("could not determine interpretation of row comparison operator %s", opshort),
                        errhint("Row comparison operators must be associated with btree operator families."),
                        parser_errposition(pstate, location)));
    // The loop ends because common is known to be nonzero, and its lowest possible bit is 1, as
    // strategies below 1 were filtered out.
    int rctype = 1;
    while ((common & (1u << rctype)) == 0)
        rctype++;

    // (a, b) = (c, d) becomes a = c AND b = d, and <> becomes a <> c OR b <> d, so these two need
    // no operator family and return before one is chosen.
    if (rctype == RCT_EQUAL)
        return (Node *) makeBoolExpr(BOOL_AND, opexprs, location);
    if (rctype == RCT_NOT_EQUAL)
        return (Node *) makeBoolExpr(BOOL_OR, opexprs, location);

    List *opfamilies = NIL;
    for (i = 0; i < nopers; i++) {
        Oid opfamily = InvalidOid;
        ListItem *lc;
        // An operator can belong to several families, and the first one in which it has the chosen
        // strategy is taken. The family tells which equality and ordering go with the operator in
        // this column.
        foreach (lc, interps[i]) {
            BtreeOperatorRole *role = (BtreeOperatorRole *) lfirst(lc);
            if (role->strategy == rctype) {
                opfamily = role->opfamily_id;
                break;
            }
        }
        if (!OidIsValid(opfamily))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("could not determine interpretation of row comparison operator %s", opshort),
                            errdetail("There are multiple equally-plausible candidates."),
                            parser_errposition(pstate, location)));
        opfamilies = lappend_oid(opfamilies, opfamily);
    }

    RowCompareExpr *rcexpr = makeNode(RowCompareExpr);
    rcexpr->rctype = (RowCompareType) rctype;
    rcexpr->opfamilies = opfamilies;
    // The operands are taken from the analysed operators and not from largs and rargs, because
    // make_op may have added conversions to them. The lists of operators, families and operands
    // stay in column order and have equal length.
    foreach (l, opexprs) {
        OpExpr *cmp = (OpExpr *) lfirst(l);
        rcexpr->opnos = lappend_oid(rcexpr->opnos, cmp->opno);
        rcexpr->largs = lappend(rcexpr->largs, linitial(cmp->args));
        rcexpr->rargs = lappend(rcexpr->rargs, lsecond(cmp->args));
    }
    // The collations are left empty, since operand collations are not worked out in this function.
    rcexpr->inputcollids = NIL;
    return (Node *) rcexpr;
}

// Rows are distinct when at least one pair of fields is, so the results are joined by OR: ROW(a,
// b) against ROW(c, d) gives a distinct from c OR b distinct from d. Each part is true or false,
// never null, so the whole is as well.
Node *make_row_distinct_op(ParseState *pstate, List *opname, RowExpr *lrow, RowExpr *rrow, int location)
{
    if (list_length(lrow->args) != list_length(rrow->args))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("unequal number of entries in row expressions"),
                        parser_errposition(pstate, location)));
    Node *result = nullptr;
    ListItem *l, *r;
    for (l = list_head(lrow->args), r = list_head(rrow->args); l != nullptr; l = lnext(l), r = lnext(r)) {
        Node *cmp = (Node *) make_distinct_op(pstate, opname, (Node *) lfirst(l), (Node *) lfirst(r), location);
        result = result == nullptr ? cmp : (Node *) makeBoolExpr(BOOL_OR, list_make2(result, cmp), location);
    }
    /* Two empty rows are never distinct. */
    if (result == nullptr)
        result = makeBoolConst(false, false);
    return result;
}

Expr *make_distinct_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree, int location)
{
    // IS DISTINCT FROM is looked up as an ordinary operator, and only the tag changes afterwards.
    // The new tag is what gives it its own treatment of nulls, where two nulls count as equal.
    Expr *result = make_op(pstate, opname, ltree, rtree, location);
    if (((OpExpr *) result)->opresulttype != BOOLOID)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("IS DISTINCT FROM requires = operator to yield boolean"),
                        parser_errposition(pstate, location)));
    set_node_tag(result, T_DistinctExpr);
    return result;
}
