/*
 * Parse state and the node builders that all analysis units share.
 */
#include "corvex.h"

#include "parser/parse_node.h"

#include "access/heapam.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_coerce.h"
#include "parser/parse_expr.h"
#include "parser/parse_relation.h"
#include "parser/parsetree.h"
#include "utils/fmgrprotos.h"
#include "utils/int.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

// Creates a zeroed state and, for a nested query, links it to its parent. A child borrows the
// parent's source text and hooks, so errors raised inside a sub-query still point into the whole
// statement. Release the result with free_parsestate.
ParseState *make_parsestate(ParseState *parentState)
{
    ParseState *pstate = (ParseState *) palloc0(sizeof(ParseState));
    pstate->parentState = parentState;
    // Result columns are numbered from 1, so nextResultNumber - 1 is the count handed out so far;
    // free_parsestate relies on this for its limit check.
    pstate->nextResultNumber = 1;
    pstate->stateContext = CurrentMemoryContext;
    // The hooks and hookState are copied together because the hooks work on that state. These are
    // pointer copies made once, so a hook set on the parent later does not reach an existing
    // child.
    if (parentState != nullptr) {
        pstate->sourceText = parentState->sourceText;
        pstate->preColumnRefHook = parentState->preColumnRefHook;
        pstate->postColumnRefHook = parentState->postColumnRefHook;
        pstate->paramRefHook = parentState->paramRefHook;
        pstate->coerceParamHook = parentState->coerceParamHook;
        pstate->hookState = parentState->hookState;
    }
    return pstate;
}

void free_parsestate(ParseState *pstate)
{
    /* Checked here so that sub-queries, freed by their analysis, are covered too. */
    if (pstate->nextResultNumber - 1 > MaxTargetListEntries)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("target lists can have at most %d entries", MaxTargetListEntries)));
    // NoLock closes the relation reference without giving up the lock, which has to outlast parse
    // analysis.
    if (pstate->targetRelation != nullptr)
        heap_close(pstate->targetRelation, NoLock);
    pfree(pstate);
}

// Attaches a cursor position to the error being built. It returns a dummy 0 so that it can stand
// among the arguments of ereport.
int parser_errposition(ParseState *pstate, int location)
{
    // A negative location means unknown. Without a location, a state or the source text the error
    // goes out with no position, so callers may pass nullptr and -1.
    if (location < 0 || pstate == nullptr || pstate->sourceText == nullptr)
        return 0;
    /* The client is told a character position, not a byte offset. */
    int pos = qx_mbstrlen_with_len(pstate->sourceText, location) + 1;
    // Positions count from 1. In UTF-8 text "é = x" the x is at byte 5, preceded by 4 characters,
    // so position 5 is reported.
    errposition(pos);
    return 0;
}

namespace {

// Runs while an error raised between setup and cancel is being reported, and gives it the saved
// location. This serves functions such as numeric_in that know nothing of the parse state.
void pcb_error_callback(void *arg)
{
    auto *pcbstate = static_cast<ParserErrorPositionFrame *>(arg);
    /* A cancel is not about the text, so it gets no position. */
    if (geterrcode() != ERRCODE_QUERY_CANCELED)
        (void) parser_errposition(pcbstate->pstate, pcbstate->location);
}

} // namespace

// Pushes a callback that lives in the caller's own frame. The caller must keep pcbstate alive and
// call cancel_parser_errposition_callback before it returns normally, or the error stack would
// point at dead memory.
void setup_parser_errposition_callback(ParserErrorPositionFrame *pcbstate, ParseState *pstate,
                                       int location)
{
    pcbstate->pstate = pstate;
    pcbstate->location = location;
    pcbstate->errcallback.callback = pcb_error_callback;
    // The frame passes itself as the argument, which is how the callback gets back to pstate and
    // location.
    pcbstate->errcallback.arg = pcbstate;
    error_context_push(&pcbstate->errcallback);
}

// Pops exactly the frame that setup pushed, so nested pairs must be closed in reverse order.
void cancel_parser_errposition_callback(ParserErrorPositionFrame *pcbstate)
{
    error_context_pop(&pcbstate->errcallback);
}

// Builds a column reference from the entry's position in its range table and the column's type,
// typmod and collation.
Var *make_var(ParseState *pstate, RangeTblEntry *rte, int attrno, int location)
{
    int sublevels_up;
    // Also reports how many query levels up the entry was found: 0 is the current query, 1 the
    // directly enclosing one.
    int vnum = RTERangeTablePosn(pstate, rte, &sublevels_up);
    Oid vartypeid;
    int32 type_mod;
    Oid varcollid;
    get_rte_attribute_type(rte, attrno, &vartypeid, &type_mod, &varcollid);
    Var *result = makeVar((uint32) vnum, (int16) attrno, vartypeid, type_mod, varcollid,
                          (uint32) sublevels_up);
    result->location = location;
    return result;
}

// Replaces a domain by its base type, in place for both arguments, and returns the element type.
// The caller's typmod is updated too, because a domain may carry its own.
Oid transformArrayType(Oid *arrayType, int32 *arrayTypmod)
{
    // Kept for the error message, which should name the type the user wrote and not the base type
    // behind a domain.
    Oid origArrayType = *arrayType;
    *arrayType = getBaseTypeAndTypmod(*arrayType, arrayTypmod);

    HeapTuple type_tuple_array = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(*arrayType));
    if (type_tuple_array == nullptr)
        elog(ERROR, "cache lookup failed for type %u", *arrayType);
    bool isnull;
    Oid elementType = DatumGetObjectId(
        SysCacheGetAttr(TYPE_BY_OID, type_tuple_array, Anum_qx_type_typelem, &isnull));
    ReleaseSysCache(type_tuple_array);
    // An invalid typelem marks a type that has no elements and so cannot be subscripted.
    if (!OidIsValid(elementType))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("cannot subscript type %s because it is not an array",
                               format_type_be(origArrayType))));
    return elementType;
}

namespace {

/* A subscript analysed and coerced to int4; ERROR 42804 when it cannot be. */
Node *transform_subscript(const char *routine, ParseState *pstate, Node *raw)
{
    // The raw node is kept apart from the analysed one because its location is still needed if the
    // coercion fails.
    Node *subexpr = transformExpr(pstate, raw);
    subexpr = coerce_to_target_type(pstate, subexpr, exprType(subexpr), INT4OID, -1, CAST_ASSIGNMENT,
                                    COERCIONFORM_IMPLICIT_CAST, -1);
    if (subexpr == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("array subscript must have type integer"),
                    parser_errposition(pstate, exprLocation(raw))));
    return subexpr;
}

} // namespace

// Builds one node for both fetching and assigning: assignFrom is nullptr for a fetch and the new
// value for a store. An invalid elementType asks this function to look it up.
ArrayRef *transformArraySubscripts(ParseState *pstate, Node *arrayBase, Oid arrayType, Oid elementType,
                                   int32 arrayTypMod, List *indirection, Node *assignFrom)
{
    /* A domain over an array is subscripted as its array. */
    if (!OidIsValid(elementType))
        elementType = transformArrayType(&arrayType, &arrayTypMod);

    // One lower bound anywhere turns the whole reference into a slice, so this must be known
    // before the first subscript is built.
    bool isSlice = false;
    ListItem *idx;
    foreach (idx, indirection) {
        A_Indices *ai = (A_Indices *) lfirst(idx);
        if (ai->lidx != nullptr) {
            isSlice = true;
            break;
        }
    }

    List *upperIndexpr = NIL;
    List *lowerIndexpr = NIL;
    foreach (idx, indirection) {
        A_Indices *ai = (A_Indices *) lfirst(idx);
        Assert(IsA(ai, A_Indices));
        // In a slice both lists get one entry per dimension. For a[2:4][3] the lower list is 2, 1
        // and the upper list 4, 3, so the plain [3] means 1:3. Without a slice the lower list
        // stays NIL.
        if (isSlice) {
            Node *subexpr;
            if (ai->lidx != nullptr)
                subexpr = transform_subscript(QX_FUNCNAME_MACRO, pstate, ai->lidx);
            else /* a slice element without lower bound starts at 1 */
                subexpr = (Node *) makeConst(INT4OID, -1, InvalidOid, sizeof(int32), Int32GetDatum(1), false, true);
            lowerIndexpr = lappend(lowerIndexpr, subexpr);
        }
        upperIndexpr = lappend(upperIndexpr, transform_subscript(QX_FUNCNAME_MACRO, pstate, ai->uidx));
    }

    if (assignFrom != nullptr) {
        Oid typesource = exprType(assignFrom);
        // A slice is assigned from a whole array, a single position from one element: for an int4
        // array, a[1:2] needs int4[] and a[1] needs int4.
        Oid typeneeded = isSlice ? arrayType : elementType;
        Node *newFrom = coerce_to_target_type(pstate, assignFrom, typesource, typeneeded, arrayTypMod,
                                              CAST_ASSIGNMENT, COERCIONFORM_IMPLICIT_CAST, -1);
        if (newFrom == nullptr)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("array assignment requires type %s but expression is of type %s",
                                   format_type_be(typeneeded), format_type_be(typesource)),
                            errhint("You will need to rewrite or cast the expression."),
                            parser_errposition(pstate, exprLocation(assignFrom))));
        assignFrom = newFrom;
    }

    ArrayRef *aref = makeNode(ArrayRef);
    aref->refarraytype = arrayType;
    aref->refelemtype = elementType;
    aref->reftypmod = arrayTypMod;
    /* refcollid is left for collation assignment */
    aref->refupperindexpr = upperIndexpr;
    aref->reflowerindexpr = lowerIndexpr;
    aref->refexpr = (Expr *) arrayBase;
    aref->refassgnexpr = (Expr *) assignFrom;
    return aref;
}

// Turns a literal from the grammar into a Const, choosing the type from the node tag and, for
// Float text, from the value's size.
Const *make_const(ParseState *pstate, Value *value, int location)
{
    Datum val = 0;
    Oid consttype;
    int typelen;
    bool typebyval;
    ParserErrorPositionFrame pcbstate;

    switch (nodeTag(value)) {
    case T_Integer:
        val = Int32GetDatum((int32) intVal(value));
        consttype = INT4OID;
        typelen = sizeof(int32);
        typebyval = true;
        break;

    case T_Float: {
        /* The scanner leaves integers too long for int4 as Float text. */
        int64 val64;
        // The true argument makes scanint8 return false instead of raising an error, so text such
        // as 1.5 or 9223372036854775808 falls through to numeric.
        if (scanint8(strVal(value), true, &val64)) {
            int32 val32 = (int32) val64;
            // The value fits int4 if narrowing and widening give it back. 2147483648 narrows to a
            // negative number, differs, and becomes int8.
            if (val64 == (int64) val32) {
                val = Int32GetDatum(val32);
                consttype = INT4OID;
                typelen = sizeof(int32);
                typebyval = true;
            } else {
                val = Int64GetDatum(val64);
                consttype = INT8OID;
                typelen = sizeof(int64);
                typebyval = true;
            }
        } else {
            // numeric_in can reject the text, for example on overflow, and would otherwise report
            // no position in the query.
            setup_parser_errposition_callback(&pcbstate, pstate, location);
            val = DirectFunctionCall3(numeric_in, CStringGetDatum(strVal(value)),
                                      ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
            cancel_parser_errposition_callback(&pcbstate);
            consttype = NUMERICOID;
            typelen = -1;
            typebyval = false;
        }
        break;
    }

    case T_String:
        /* Stays untyped until coerced; the text is the value. */
        val = CStringGetDatum(strVal(value));
        consttype = UNKNOWNOID;
        // Length -2 marks a null-terminated C string, as against -1 for a variable-length value
        // with a length header.
        typelen = -2;
        typebyval = false;
        break;

    case T_BitString:
        setup_parser_errposition_callback(&pcbstate, pstate, location);
        val = DirectFunctionCall3(bit_in, CStringGetDatum(strVal(value)),
                                  ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
        cancel_parser_errposition_callback(&pcbstate);
        consttype = BITOID;
        typelen = -1;
        typebyval = false;
        break;

    case T_Null: {
        // A null has no value to describe, so it is built here and skips the common construction
        // below, which passes false for the null flag.
        Const *con = makeConst(UNKNOWNOID, -1, InvalidOid, -2, (Datum) 0, true, false);
        con->location = location;
        return con;
    }

    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(value));
    }

    Const *con = makeConst(consttype, -1, InvalidOid, typelen, val, false, typebyval);
    con->location = location;
    return con;
}
