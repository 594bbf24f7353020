/*
 * Type coercion: the pathways of the cast catalog, the nodes that carry
 * them out, length coercion, common types and polymorphic resolution.
 */
#include "corvex.h"

#include "parser/parse_coerce.h"

#include "access/tupdesc.h"
#include "catalog/qx_inherits_fn.h"
#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parse_type.h"
#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

#include <cstring>

namespace {

/* The cast catalog's row for (source, target), released on scope exit. */
class CastRow {
  public:
    // A missing row is not an error: tup_ stays null and the object tests false. The accessors
    // hand tup_ straight to SysCacheGetAttr, so test the object before calling func(), method() or
    // context().
    CastRow(Oid source, Oid target)
        : tup_(SearchSysCache2(CAST_BY_SOURCE_TARGET, ObjectIdGetDatum(source), ObjectIdGetDatum(target)))
    {
    }
    ~CastRow()
    {
        if (tup_ != nullptr)
            ReleaseSysCache(tup_);
    }
    // A copy would release the same cache tuple a second time in its destructor.
    CastRow(const CastRow &) = delete;
    CastRow &operator=(const CastRow &) = delete;
    explicit operator bool() const { return tup_ != nullptr; }
    Datum get(int attnum) const
    {
        bool isnull;
        Datum d = SysCacheGetAttr(CAST_BY_SOURCE_TARGET, tup_, attnum, &isnull);
        // A null attribute reads as zero, so a null castfunc comes out of func() as InvalidOid.
        return isnull ? 0 : d;
    }
    Oid func() const { return DatumGetObjectId(get(Anum_qx_cast_castfunc)); }
    // The context letters are i, a and e, mapped by cast_context_of_letter; the method letters are
    // f, i and b, read in find_coercion_pathway. The letter i means implicit in one column and
    // conversion through text in the other.
    char context() const { return DatumGetChar(get(Anum_qx_cast_castcontext)); }
    char method() const { return DatumGetChar(get(Anum_qx_cast_castmethod)); }

  private:
    HeapTuple tup_;
};

// These names stand for the element itself, not for a container of it. All arguments declared with
// any of them must resolve to one actual type; anynonarray and anyenum further limit what that
// type may be.
bool is_element_family(Oid type)
{
    return type == ANYELEMENTOID || type == ANYNONARRAYOID || type == ANYENUMOID;
}

// ANYOID is not counted: it takes each argument on its own, with no agreement between arguments to
// check.
bool is_polymorphic(Oid type)
{
    return is_element_family(type) || type == ANYARRAYOID || type == ANYRANGEOID;
}

/* A composite type: one with a relation. */
bool is_composite(Oid type)
{
    return OidIsValid(typeidTypeRelid(type));
}

bool is_complex_array(Oid type)
{
    Oid elem = get_element_type(type);
    return OidIsValid(elem) && is_composite(elem);
}

/* Whether reltype is the row type of a table declared OF the type reloftype. */
bool typeIsOfTypedTable(Oid reltype, Oid reloftype)
{
    Oid relid = typeidTypeRelid(reltype);
    // A type without a relation, such as a scalar, is simply no match, so callers may ask about
    // any pair of types.
    if (!OidIsValid(relid))
        return false;
    HeapTuple tup = SearchSysCache1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    if (tup == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    bool isnull;
    Datum d = SysCacheGetAttr(RELATION_BY_OID, tup, Anum_qx_class_reloftype, &isnull);
    // A null reloftype becomes InvalidOid, which equals no valid type. The Oid is taken out of the
    // tuple before the release below.
    Oid oftype = isnull ? InvalidOid : DatumGetObjectId(d);
    ReleaseSysCache(tup);
    return oftype == reloftype;
}

// As a default argument, __builtin_FUNCTION() is evaluated at the call, so the error names the
// calling function and not this helper.
CastContext cast_context_of_letter(char letter, const char *routine = __builtin_FUNCTION())
{
    switch (letter) {
        case 'i':
            return CAST_IMPLICIT;
        case 'a':
            return CAST_ASSIGNMENT;
        case 'e':
            return CAST_EXPLICIT;
        default:
            elog_as(routine, ERROR, "unrecognized castcontext: %d", (int) letter);
            return CAST_IMPLICIT;
    }
}

/* Marks a coercion node as implicit so that only its argument is displayed. */
void hide_coercion_node(Node *node)
{
    // Only nodes that a coercion produced belong here; any other kind is an internal error. That
    // is why coerce_to_target_type asks for hiding only when coerce_type returned something new
    // that is not a Const.
    switch (nodeTag(node)) {
        case T_FuncExpr:
            ((FuncExpr *) node)->funcformat = COERCIONFORM_IMPLICIT_CAST;
            break;
        case T_RelabelType:
            ((RelabelType *) node)->relabelformat = COERCIONFORM_IMPLICIT_CAST;
            break;
        case T_CoerceViaIO:
            ((CoerceViaIO *) node)->coerceformat = COERCIONFORM_IMPLICIT_CAST;
            break;
        case T_ArrayCoerceExpr:
            ((ArrayCoerceExpr *) node)->coerceformat = COERCIONFORM_IMPLICIT_CAST;
            break;
        case T_ConvertRowtypeExpr:
            ((ConvertRowtypeExpr *) node)->convertformat = COERCIONFORM_IMPLICIT_CAST;
            break;
        case T_RowExpr:
            ((RowExpr *) node)->row_format = COERCIONFORM_IMPLICIT_CAST;
            break;
        case T_CoerceToDomain:
            ((CoerceToDomain *) node)->coercionformat = COERCIONFORM_IMPLICIT_CAST;
            break;
        default:
            elog(ERROR, "unsupported node type: %d", (int) nodeTag(node));
    }
}

/* The coercion node of a path, with the declared argument count of its function (0 when none). */
Node *build_coercion_node(Node *node, CoercionPathType pathtype, Oid funcId, int nargs, Oid targetTypeId,
                          int32 targetTypMod, CallDisplayForm cformat, int location, bool isExplicit)
{
    // A relabelling has no case here: coerce_type builds its RelabelType itself, and passing
    // COERCION_PATH_RELABELTYPE or COERCION_PATH_NONE ends in the error below.
    switch (pathtype) {
        case COERCION_PATH_FUNC: {
            Assert(OidIsValid(funcId));
            // The function's declared count decides the call: f(x), f(x, typmod) or f(x, typmod,
            // isExplicit). For varchar(10), whose modifier is 10 plus a VARHDRSZ of 4, an explicit
            // cast through a three-argument function passes x, 14 and true.
            List *args = list_make1(node);
            if (nargs >= 2)
                args = lappend(args, makeConst(INT4OID, -1, InvalidOid, sizeof(int32), Int32GetDatum(targetTypMod),
                                               false, true));
            if (nargs == 3)
                args = lappend(args, makeBoolConst(isExplicit, false));
            FuncExpr *fexpr = makeFuncExpr(funcId, targetTypeId, args, InvalidOid, InvalidOid, cformat);
            fexpr->location = location;
            return (Node *) fexpr;
        }
        case COERCION_PATH_ARRAYCOERCE: {
            ArrayCoerceExpr *acoerce = makeNode(ArrayCoerceExpr);
            acoerce->arg = (Expr *) node;
            // This may be InvalidOid: find_coercion_pathway answers with an array coercion and no
            // function when the elements only need relabelling.
            acoerce->elemfuncid = funcId;
            acoerce->resulttype = targetTypeId;
            /* Only an element function that takes the modifier applies it. */
            acoerce->resulttypmod = nargs >= 2 ? targetTypMod : -1;
            acoerce->resultcollid = InvalidOid;
            acoerce->isExplicit = isExplicit;
            acoerce->coerceformat = cformat;
            acoerce->location = location;
            return (Node *) acoerce;
        }
        case COERCION_PATH_COERCEVIAIO: {
            CoerceViaIO *iocoerce = makeNode(CoerceViaIO);
            iocoerce->arg = (Expr *) node;
            iocoerce->resulttype = targetTypeId;
            iocoerce->resultcollid = InvalidOid;
            iocoerce->coerceformat = cformat;
            iocoerce->location = location;
            return (Node *) iocoerce;
        }
        default:
            elog_as("build_coercion_expression", ERROR, "unsupported pathtype %d in build_coercion_expression",
                    (int) pathtype);
            return nullptr;
    }
}

// Looks up the argument count for callers that do not have it. coerce_typmod_in has it cached and
// calls build_coercion_node directly; the two must build the same node.
Node *build_coercion_expression(Node *node, CoercionPathType pathtype, Oid funcId, Oid targetTypeId,
                                int32 targetTypMod, CallDisplayForm cformat, int location, bool isExplicit)
{
    int nargs = OidIsValid(funcId) ? get_func_nargs(funcId) : 0;
    return build_coercion_node(node, pathtype, funcId, nargs, targetTypeId, targetTypMod, cformat, location,
                               isExplicit);
}

// Rebuilds an anonymous row as a RowExpr of the named type, coercing each column under the
// caller's own context. can_coerce_type accepts a record for any composite type without looking at
// the columns, so a wrong number of columns or an impossible column cast is first found here and
// raised as an error.
Node *coerce_record_to_complex(ParseState *pstate, Node *node, Oid targetTypeId, CastContext ccontext,
                               CallDisplayForm cformat, int location)
{
    List *args = NIL;
    if (node != nullptr && IsA(node, RowExpr)) {
        args = ((RowExpr *) node)->args;
    } else if (node != nullptr && IsA(node, Var) && ((Var *) node)->varattno == 0) {
        // An attribute number of 0 is a reference to the whole row. It is expanded into the
        // columns of its range table entry, which are then coerced like those of a row
        // constructor.
        Var *var = (Var *) node;
        RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, (int) var->varno, (int) var->varlevelsup);
        expandRTE(rte, (int) var->varno, (int) var->varlevelsup, var->location, false, nullptr, &args);
    } else {
        // Other expressions of type record do not offer their columns as separate expressions, so
        // there is nothing to coerce one by one.
        ereport(ERROR, (errcode(ERRCODE_CANNOT_COERCE),
                        errmsg("cannot cast type %s to %s", format_type_be(RECORDOID), format_type_be(targetTypeId)),
                        parser_coercion_errposition(pstate, location, node)));
    }

    // The descriptor is reference counted; it is given back after the loop, when attrs is no
    // longer read.
    TupleDesc tupdesc = lookup_rowtype_tupdesc(targetTypeId, -1);
    List *newargs = NIL;
    ListItem *arg = list_head(args);
    // Counts only live columns, for the error message, while i also counts dropped ones. In a
    // table of a, a dropped column and b, column b has i = 2 and ucolno = 2.
    int ucolno = 1;
    for (int i = 0; i < tupdesc->natts; i++) {
        Form_qx_attribute attr = tupdesc->attrs[i];
        /* A dropped column keeps its slot with a null of any type. */
        if (attr->attisdropped) {
            // No input column is consumed: arg stays where it is, and newargs still gets one entry
            // for each attribute slot.
            newargs = lappend(newargs, makeNullConst(INT4OID, -1, InvalidOid));
            continue;
        }
        if (arg == nullptr)
            ereport(ERROR,
                    (errcode(ERRCODE_CANNOT_COERCE),
                     errmsg("cannot cast type %s to %s", format_type_be(RECORDOID), format_type_be(targetTypeId)),
                     errdetail("Input has too few columns."), parser_coercion_errposition(pstate, location, node)));
        Node *expr = (Node *) lfirst(arg);
        Oid exprtype = exprType(expr);
        // The implicit form keeps the column casts out of the displayed expression. It also means
        // that a column's length function is told the cast is not explicit, even when the row cast
        // around it is. A nullptr result means no cast exists, and the report below can then name
        // the column.
        Node *cexpr = coerce_to_target_type(pstate, expr, exprtype, attr->atttypid, attr->atttypmod, ccontext,
                                            COERCIONFORM_IMPLICIT_CAST, -1);
        if (cexpr == nullptr)
            ereport(ERROR,
                    (errcode(ERRCODE_CANNOT_COERCE),
                     errmsg("cannot cast type %s to %s", format_type_be(RECORDOID), format_type_be(targetTypeId)),
                     errdetail("Cannot cast type %s to %s in column %d.", format_type_be(exprtype),
                               format_type_be(attr->atttypid), ucolno),
                     parser_coercion_errposition(pstate, location, expr)));
        newargs = lappend(newargs, cexpr);
        ucolno++;
        arg = lnext(arg);
    }
    if (arg != nullptr)
        ereport(ERROR,
                (errcode(ERRCODE_CANNOT_COERCE),
                 errmsg("cannot cast type %s to %s", format_type_be(RECORDOID), format_type_be(targetTypeId)),
                 errdetail("Input has too many columns."), parser_coercion_errposition(pstate, location, node)));
    DecrTupleDescRefCount(tupdesc);

    RowExpr *rowexpr = makeNode(RowExpr);
    rowexpr->args = newargs;
    rowexpr->row_typeid = targetTypeId;
    rowexpr->row_format = cformat;
    rowexpr->colnames = NIL;
    rowexpr->location = location;
    return (Node *) rowexpr;
}

/*
 * The element type of an array (decl anyarray) or the subtype of a range
 * (decl anyrange), or ERROR 42804 when actual is neither.
 */
Oid container_element(const char *routine, Oid decl, Oid actual)
{
    // Any decl other than ANYARRAYOID is treated as a range, so pass one of the two container
    // names. The callers reduce actual with getBaseType first, so that a domain is judged by what
    // lies beneath it.
    Oid elem = decl == ANYARRAYOID ? get_element_type(actual) : get_range_subtype(actual);
    if (!OidIsValid(elem))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg(decl == ANYARRAYOID ? "argument declared \"anyarray\" is not an array but type %s"
                                               : "argument declared \"anyrange\" is not a range but type %s",
                           format_type_be(actual))));
    return elem;
}

/* *elem_typeid becomes elem, which must agree with what the element-family arguments gave. */
void unify_element(const char *routine, Oid decl, Oid container, Oid elem, Oid *elem_typeid)
{
    // When no element is known yet, the container supplies it. With int4 known from an anyelement
    // argument, an int4[] agrees and changes nothing, while a text[] raises the error with text[]
    // versus integer as its detail.
    if (!OidIsValid(*elem_typeid))
        *elem_typeid = elem;
    else if (elem != *elem_typeid)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("argument declared \"%s\" is not consistent with argument declared \"anyelement\"",
                           decl == ANYARRAYOID ? "anyarray" : "anyrange"),
                    errdetail("%s versus %s", format_type_be(container), format_type_be(*elem_typeid))));
}

/* The array type over elem, or ERROR 42704. */
Oid array_type_or_error(const char *routine, Oid elem)
{
    Oid array = get_array_type(elem);
    if (!OidIsValid(array))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("could not find array type for data type %s", format_type_be(elem))));
    return array;
}

/* A range type over elem; none is known without a range catalog index by subtype. */
[[noreturn]] void no_range_type(const char *routine, Oid elem)
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("could not find range type for data type %s", format_type_be(elem))));
    qx_unreachable();
}

// Declared early because coerce_to_target_type comes before the cache that the definition uses.
// The unnamed namespace reopened further down is the same one, so both refer to one function.
Node *coerce_typmod_in(ParseState *pstate, Node *node, Oid targetTypeId, int32 targetTypMod, CallDisplayForm cformat,
                       int location, bool isExplicit, bool hideInputCoercion);

} // namespace

// Carries out a whole coercion: tests that it is possible, converts the type, then applies the
// length. When no cast exists it returns nullptr and leaves the message to the caller, which knows
// the construct; a conversion that has begun and fails, such as a malformed literal, raises its
// own error. exprtype must be the type of expr.
Node *coerce_to_target_type(ParseState *pstate, Node *expr, Oid exprtype, Oid targettype, int32 targettypmod,
                            CastContext ccontext, CallDisplayForm cformat, int location)
{
    if (!can_coerce_type(1, &exprtype, &targettype, ccontext))
        return nullptr;

    /* The coercion goes beneath any COLLATE; the topmost one is put back. */
    Node *origexpr = expr;
    // Nested COLLATE clauses are all stripped, since the collation of the outermost one overrides
    // those beneath it.
    while (expr != nullptr && IsA(expr, CollateExpr))
        expr = (Node *) ((CollateExpr *) expr)->arg;

    // The modifier is passed here for interval literals and for cast functions that take it. The
    // length step that follows returns the node unchanged when it already carries that modifier,
    // so the length is not applied twice.
    Node *result = coerce_type(pstate, expr, exprtype, targettype, targettypmod, ccontext, cformat, location);
    /* A length coercion over a type coercion shows only the outer one. */
    result = coerce_typmod_in(pstate, result, targettype, targettypmod, cformat, location,
                              cformat != COERCIONFORM_IMPLICIT_CAST, result != expr && !IsA(result, Const));

    if (expr != origexpr) {
        CollateExpr *coll = (CollateExpr *) origexpr;
        CollateExpr *newcoll = makeNode(CollateExpr);
        newcoll->arg = (Expr *) result;
        newcoll->collOid = coll->collOid;
        newcoll->location = coll->location;
        result = (Node *) newcoll;
    }
    return result;
}

namespace {

/*
 * What turning an untyped literal into a constant of one type needs, looked
 * up once per query level instead of once per literal: a VALUES list of many
 * rows converts the same few column types thousands of times.
 */
struct LiteralInput {
    // Searches compare this field, so InvalidOid marks a slot that holds no usable entry.
    Oid typeId;
    Oid collation;
    int16 len;
    bool byval;
    Oid typioparam;
    // Resolved in the context given to fill_literal_input, so an entry must not be used after that
    // context is gone.
    ResolvedFunction input;
};

/* The length coercion of one type: its path, function and the function's argument count. */
struct TypmodCoercion {
    Oid typeId;
    // COERCION_PATH_NONE is a cached answer as well: a type without a length coercion is not
    // looked up in the catalog again while its entry stays.
    CoercionPathType pathtype;
    Oid funcId;
    int nargs;
};

// Holds two separate tables, one for type inputs and one for length coercions, each searched from
// the start. The memory is allocated zeroed, so both begin empty. Once eight types fill a table,
// the ninth replaces slot 0, the tenth slot 1, and so on in a circle.
struct LiteralInputCache {
    static constexpr int SIZE = 8;
    LiteralInput entries[SIZE];
    int used;
    int next; /* replaced next when full */
    TypmodCoercion typmods[SIZE];
    int typmodsUsed;
    int typmodsNext;
};

/* The slot a new entry takes: the next free one, or in turn one of those filled. */
int take_cache_slot(int *used, int *next)
{
    // Returns the old count as the slot: with three used, it gives slot 3 and leaves the count at
    // 4. The slot counts as used before the caller has filled it, so the caller must first mark it
    // as matching nothing.
    if (*used < LiteralInputCache::SIZE)
        return (*used)++;
    // The cursor starts moving only when the table is full, so the entry replaced is the one that
    // was filled longest ago.
    int slot = *next;
    *next = (*next + 1) % LiteralInputCache::SIZE;
    return slot;
}

/*
 * The cache lives as long as the parse state, in its context: the current
 * context may be a subtransaction's, gone after a caught error.
 */
LiteralInputCache *literal_input_cache(ParseState *pstate)
{
    auto *cache = static_cast<LiteralInputCache *>(pstate->literalInputCache);
    if (cache == nullptr) {
        cache = static_cast<LiteralInputCache *>(
            MemoryContextAllocZero(pstate->stateContext, sizeof(LiteralInputCache)));
        pstate->literalInputCache = cache;
    }
    return cache;
}

/* The same lookups as stringTypeDatum's, kept; the entry counts once complete. */
void fill_literal_input(LiteralInput *in, Oid typeId, MemoryContext cxt)
{
    // The type is a pinned cache tuple; everything needed from it is read before ReleaseSysCache.
    Type type = typeidType(typeId);
    in->collation = typeTypeCollation(type);
    in->len = typeLen(type);
    in->byval = typeByVal(type);
    Oid typinput;
    stringTypeInputInfo(type, &typinput, &in->typioparam);
    ReleaseSysCache(type);
    // The function record is kept in cxt so that it lasts as long as its holder: the parse state's
    // context for cached entries and column plans, the current context for a one-off literal.
    fmgr_info_cxt(typinput, &in->input, cxt);
    in->typeId = typeId;
}

/* A constant of typeId and typmod read from a literal's text (nullptr: null) by in; input errors point at location. */
Const *literal_input_const(ParseState *pstate, const LiteralInput &in, Oid typeId, int32 typmod, const char *text,
                           int location)
{
    Const *newcon = makeNode(Const);
    newcon->consttype = typeId;
    newcon->consttypmod = typmod;
    newcon->constcollid = in.collation;
    newcon->constlen = in.len;
    newcon->constbyval = in.byval;
    // A null literal still goes through the input function below, called with a null string; only
    // the flag is decided here.
    newcon->constisnull = text == nullptr;
    newcon->location = location;
    ParserErrorPositionFrame pcbstate;
    // While the callback is set, an error raised by the input function is given the literal's
    // position. pcbstate lives in this stack frame, so the callback must be cancelled before
    // returning.
    setup_parser_errposition_callback(&pcbstate, pstate, location);
    newcon->constvalue = InputFunctionCall(const_cast<ResolvedFunction *>(&in.input), const_cast<char *>(text),
                                           in.typioparam, typmod);
    cancel_parser_errposition_callback(&pcbstate);
    return newcon;
}

// pstate and its stateContext must not be null; callers check this. The reference points into the
// cache and holds only until a later miss reuses the slot, so use it at once and do not keep it.
LiteralInput &cached_literal_input(ParseState *pstate, Oid typeId)
{
    MemoryContext cxt = pstate->stateContext;
    LiteralInputCache *cache = literal_input_cache(pstate);
    for (int i = 0; i < cache->used; i++)
        if (cache->entries[i].typeId == typeId)
            return cache->entries[i];
    int slot = take_cache_slot(&cache->used, &cache->next);
    /* A failed lookup leaves the slot matching nothing rather than half filled. */
    cache->entries[slot].typeId = InvalidOid;
    fill_literal_input(&cache->entries[slot], typeId, cxt);
    return cache->entries[slot];
}

/* A type's length coercion, looked up once per query level: each row of a VALUES list asks again. */
const TypmodCoercion &cached_typmod_coercion(ParseState *pstate, Oid typeId)
{
    LiteralInputCache *cache = literal_input_cache(pstate);
    for (int i = 0; i < cache->typmodsUsed; i++)
        if (cache->typmods[i].typeId == typeId)
            return cache->typmods[i];
    int slot = take_cache_slot(&cache->typmodsUsed, &cache->typmodsNext);
    TypmodCoercion &entry = cache->typmods[slot];
    // Cleared first so that an error in the lookups cannot leave the replaced type's Oid standing
    // over another type's function.
    entry.typeId = InvalidOid;
    entry.pathtype = find_typmod_coercion_function(typeId, &entry.funcId);
    entry.nargs = OidIsValid(entry.funcId) ? get_func_nargs(entry.funcId) : 0;
    entry.typeId = typeId;
    return entry;
}

/*
 * Whether numeral ([-]digits[.digits], one point at least when need_point)
 * becomes numeric(p,s) of typmod without an error: fewer integer digits than
 * p - s leave room for a carry of the rounding, and a short numeral cannot
 * overflow the numeric format before it is rounded.
 */
bool numeral_fits_numeric(const char *numeral, int32 typmod, bool need_point)
{
    constexpr int kMaxNumeralLength = 40;
    // A numeric modifier holds the precision in its upper 16 bits and the scale in its lower 16,
    // plus VARHDRSZ. For numeric(5,2) it is 5 * 65536 + 2 + 4 = 327686, which gives 5 - 2 = 3
    // integer digits here.
    int32 tmp = typmod - (int32) VARHDRSZ;
    int maxdigits = ((tmp >> 16) & 0xffff) - (tmp & 0xffff);
    const char *cp = numeral;
    if (*cp == '-')
        cp++;
    int intdigits = 0;
    bool leading = true, point = false, digits = false;
    // A false result does not mean bad input. Exponents, a plus sign, blanks and NaN are all
    // refused here and left to the general coercion, which accepts or rejects them itself.
    for (; *cp != '\0'; cp++) {
        // Offsets 0 to 40 pass, so a numeral may have 41 characters, with its sign and point
        // counted.
        if (cp - numeral > kMaxNumeralLength)
            return false;
        if (*cp == '.') {
            if (point)
                return false;
            point = true;
        } else if (*cp >= '0' && *cp <= '9') {
            digits = true;
            // Leading zeros take no room: 007.5 has one integer digit and 0.05 has none. After the
            // first nonzero digit zeros do count, so 100 has three.
            if (!point && !(leading && *cp == '0')) {
                leading = false;
                intdigits++;
            }
        } else {
            return false;
        }
    }
    // For numeric(5,2) the limit is 3. The numeral 99.999 has two integer digits and rounds to
    // 100.00, which fits; 999.999 has three and would round to 1000.00, so three digits are
    // refused, even for 999.00. The digits flag turns away an empty string, a lone minus and a
    // lone point.
    return digits && (point || !need_point) && intdigits < maxdigits;
}

} // namespace

/*
 * What storing a literal into one column takes, decided once per column of
 * a multi-row VALUES: the column's type input and how its modifier applies.
 */
struct ColumnLiteralCoercion {
    enum class Modifier {
        AsIs,     /* no length coercion follows: the input's constant is final */
        Chars,    /* varchar(n)/character(n): the input applies n to a literal of at most n characters */
        Numeral,  /* numeric(p,s): the input rounds a numeral that cannot overflow */
    };
    Oid typeId;
    int32 typmod;
    // Equal to typmod when the column has a modifier that takes effect, otherwise -1.
    int32 typmodIn; /* what the input function is given and the constant records */
    Modifier modifier;
    LiteralInput in;
    /* An integer literal's cast to the column's type, when it is one that cannot fail for a value it takes. */
    bool integerCast;
    ResolvedFunction intCast;
    // Filled only when integerCast is set and the modifier is Numeral.
    ResolvedFunction lengthCast; /* numeric(p,s)'s length coercion after intCast */
};

// Returns nullptr when a column's literals need the general coercion; that is an answer, not an
// error. A returned plan lives in the parse state's context together with the functions resolved
// for it. Even with a plan, the three functions below return nullptr for a single literal that
// does not qualify.
ColumnLiteralCoercion *prepare_column_literal_coercion(ParseState *pstate, Oid typeId, int32 typmod)
{
    if (pstate == nullptr || pstate->stateContext == nullptr)
        return nullptr;
    /* Domains check their values, pseudo-types take no literal of their own: those go the general way. */
    if (getBaseType(typeId) != typeId || get_typtype(typeId) == TYPTYPE_PSEUDO)
        return nullptr;
    ColumnLiteralCoercion::Modifier modifier = ColumnLiteralCoercion::Modifier::AsIs;
    int32 typmodIn = -1;
    // This test comes first because interval is not among the types the next branch accepts, and a
    // length coercion found for it there would make it return nullptr.
    if (typmod >= 0 && typeId == INTERVALOID) {
        /* interval's input reads the modifier itself, so no length coercion follows. */
        typmodIn = typmod;
    } else if (typmod >= 0 && cached_typmod_coercion(pstate, typeId).pathtype != COERCION_PATH_NONE) {
        // The shortcut holds only where the input function, given the modifier, yields what plain
        // input followed by the length coercion would. Any other type that has a length coercion
        // is refused as a whole.
        if (typeId == VARCHAROID || typeId == BPCHAROID)
            modifier = ColumnLiteralCoercion::Modifier::Chars;
        else if (typeId == NUMERICOID)
            modifier = ColumnLiteralCoercion::Modifier::Numeral;
        else
            return nullptr;
        /* As the planner leaves the folded length coercion: the constant carries the modifier. */
        typmodIn = typmod;
    }
    // Zeroed memory leaves integerCast false, so integer_for_column refuses every value unless the
    // block below finds a cast function.
    auto *col = static_cast<ColumnLiteralCoercion *>(
        MemoryContextAllocZero(pstate->stateContext, sizeof(ColumnLiteralCoercion)));
    fill_literal_input(&col->in, typeId, pstate->stateContext);
    col->typeId = typeId;
    col->typmod = typmod;
    col->typmodIn = typmodIn;
    col->modifier = modifier;
    Oid castFunc = InvalidOid;
    // The source is int4 because integer_for_column reads its value as an int32, and the context
    // is assignment because the value is stored into a column. Only a cast by function can be
    // prepared; a relabelling or a conversion through text leaves integerCast false.
    if ((typeId == INT2OID || typeId == INT8OID || typeId == FLOAT4OID || typeId == FLOAT8OID ||
         typeId == NUMERICOID) &&
        find_coercion_pathway(typeId, INT4OID, CAST_ASSIGNMENT, &castFunc) == COERCION_PATH_FUNC &&
        OidIsValid(castFunc)) {
        fmgr_info_cxt(castFunc, &col->intCast, pstate->stateContext);
        // The cached function is valid here: Numeral was chosen only after the same lookup gave a
        // path, and find_typmod_coercion_function gives one only together with a function.
        if (modifier == ColumnLiteralCoercion::Modifier::Numeral)
            fmgr_info_cxt(cached_typmod_coercion(pstate, typeId).funcId, &col->lengthCast, pstate->stateContext);
        col->integerCast = true;
    }
    return col;
}

// Returning nullptr hands the literal back for the general coercion and reports nothing. A null
// text becomes a null constant in an AsIs column; columns with a modifier to apply hand it back.
Const *coerce_literal_for_column(ParseState *pstate, const ColumnLiteralCoercion *col, const char *text, int location)
{
    switch (col->modifier) {
    case ColumnLiteralCoercion::Modifier::AsIs:
        break;
    case ColumnLiteralCoercion::Modifier::Chars: {
        /* A longer literal may fail or lose blanks: the length coercion does that, as ever. */
        if (text == nullptr)
            return nullptr;
        int32 maxlen = col->typmod - (int32) VARHDRSZ;
        int32 len = (int32) strlen(text);
        // A string never has more characters than bytes, so characters are counted only when the
        // bytes exceed the limit. For varchar(3) the modifier is 7 and maxlen 3: three two-byte
        // characters are 6 bytes but count as 3 and pass, while abcd counts 4 and is handed back.
        if (len > maxlen && qx_mbstrlen_with_len(text, len) > maxlen)
            return nullptr;
        break;
    }
    case ColumnLiteralCoercion::Modifier::Numeral:
        // No point is required here: the text goes straight to numeric's input, so a literal of 12
        // is as good as 12.0.
        if (text == nullptr || !numeral_fits_numeric(text, col->typmod, false))
            return nullptr;
        break;
    }
    return literal_input_const(pstate, col->in, col->typeId, col->typmodIn, text, location);
}

// Reads an unquoted numeral directly as the column's numeric(p,s), with no separate length
// coercion. For numeric(5,2), 12.50 is taken, while 1e2 is refused for its exponent. A numeric
// column without a modifier is AsIs and gets nullptr.
Const *numeral_for_column(ParseState *pstate, const ColumnLiteralCoercion *col, const Value *value, int location)
{
    /* Only a numeral with a point is numeric as it stands; others are integers first. */
    if (col->modifier != ColumnLiteralCoercion::Modifier::Numeral || nodeTag(value) != T_Float ||
        !numeral_fits_numeric(strVal(value), col->typmod, true))
        return nullptr;
    return literal_input_const(pstate, col->in, col->typeId, col->typmodIn, strVal(value), location);
}

// Runs the prepared casts at once and returns their result as a constant, so no cast node is left
// in the tree. The checks before the calls hand values that would not fit back to the general
// coercion.
Const *integer_for_column(const ColumnLiteralCoercion *col, const Value *value, int location)
{
    if (!col->integerCast || nodeTag(value) != T_Integer)
        return nullptr;
    int32 ival = (int32) intVal(value);
    // Of the types given an integer cast, only int2 has a smaller range than int32. A value such
    // as 40000 is handed back, so that the general coercion deals with it.
    if (col->typeId == INT2OID && (ival < INT16_MIN || ival > INT16_MAX))
        return nullptr;
    if (col->modifier == ColumnLiteralCoercion::Modifier::Numeral) {
        /* An integer is not rounded: it fits when its digits do. */
        int32 tmp = col->typmod - (int32) VARHDRSZ;
        int maxdigits = ((tmp >> 16) & 0xffff) - (tmp & 0xffff);
        int digits = 0;
        // The value is widened before it is negated because the negative of the smallest int32
        // does not fit in an int32. Zero counts no digits, so it passes even for numeric(2,2).
        for (int64 v = ival < 0 ? -(int64) ival : ival; v > 0; v /= 10)
            digits++;
        // Equality is allowed here, unlike in numeral_fits_numeric: for numeric(5,2) the integer
        // 999 is taken and 1000 is handed back.
        if (digits > maxdigits)
            return nullptr;
    }
    /* The calls the planner makes when it folds the cast and the length coercion. */
    Datum datum = FunctionCall1(const_cast<ResolvedFunction *>(&col->intCast), Int32GetDatum(ival));
    // The second call gives the value the column's scale: 12 stored into numeric(5,2) becomes
    // 12.00.
    if (col->modifier == ColumnLiteralCoercion::Modifier::Numeral)
        datum = FunctionCall2(const_cast<ResolvedFunction *>(&col->lengthCast), datum, Int32GetDatum(col->typmod));
    Const *con = makeConst(col->typeId, col->typmodIn, col->in.collation, col->in.len, datum, false, col->in.byval);
    con->location = location;
    return con;
}

namespace {

/* coerce_type_typmod, with the lookups of the query level's cache when there is a parse state. */
Node *coerce_typmod_in(ParseState *pstate, Node *node, Oid targetTypeId, int32 targetTypMod, CallDisplayForm cformat,
                       int location, bool isExplicit, bool hideInputCoercion)
{
    // Without a parse state there is no cache. The steps below mirror those of coerce_type_typmod
    // and differ only in where the lookups come from, so a change to one belongs in both.
    if (pstate == nullptr || pstate->stateContext == nullptr)
        return coerce_type_typmod(node, targetTypeId, targetTypMod, cformat, location, isExplicit,
                                  hideInputCoercion);
    // A negative modifier asks for no length, and an equal one is already in force.
    if (targetTypMod < 0 || targetTypMod == exprTypmod(node))
        return node;
    const TypmodCoercion &coercion = cached_typmod_coercion(pstate, targetTypeId);
    if (coercion.pathtype == COERCION_PATH_NONE)
        return node;
    // Hiding waits until a length coercion is certain to go on top. Done earlier, it would hide
    // the type cast with nothing shown in its place.
    if (hideInputCoercion)
        hide_coercion_node(node);
    return build_coercion_node(node, coercion.pathtype, coercion.funcId, coercion.nargs, targetTypeId, targetTypMod,
                               cformat, location, isExplicit);
}

} // namespace

// Converts the type and leaves the length to the caller, apart from interval literals, cast
// functions that take the modifier and the length built into a domain. The pair must already have
// passed can_coerce_type: one with no route ends in an internal error. The order of the cases
// matters, since literals, parameters and COLLATE must be dealt with before a cast is looked up.
Node *coerce_type(ParseState *pstate, Node *node, Oid inputTypeId, Oid targetTypeId, int32 targetTypeMod,
                  CastContext ccontext, CallDisplayForm cformat, int location)
{
    if (targetTypeId == inputTypeId || node == nullptr)
        return node;
    /* The caller has checked that the polymorphic arguments agree. */
    if (targetTypeId == ANYOID || targetTypeId == ANYELEMENTOID || targetTypeId == ANYNONARRAYOID)
        return node;
    // An untyped literal does not pass through here but falls to the literal case below.
    // enforce_generic_type_consistency normally gives such an argument a concrete declared type
    // beforehand.
    if ((targetTypeId == ANYARRAYOID || targetTypeId == ANYENUMOID || targetTypeId == ANYRANGEOID) &&
        inputTypeId != UNKNOWNOID) {
        /* A domain is passed as its base type so that the function sees an array, enum or range. */
        Oid baseTypeId = getBaseType(inputTypeId);
        if (baseTypeId != inputTypeId) {
            RelabelType *r = makeRelabelType((Expr *) node, baseTypeId, -1, InvalidOid, cformat);
            r->location = location;
            return (Node *) r;
        }
        return node;
    }

    if (inputTypeId == UNKNOWNOID && IsA(node, Const)) {
        /* An untyped literal becomes a constant of the target's base type now. */
        Const *con = (Const *) node;
        // Goes in as the caller's modifier. For a domain with a modifier of its own, that one
        // comes back instead.
        int32 baseTypeMod = targetTypeMod;
        Oid baseTypeId = getBaseTypeAndTypmod(targetTypeId, &baseTypeMod);
        /* Only interval's input function reads the modifier; other lengths are applied by the caller. */
        int32 inputTypeMod = baseTypeId == INTERVALOID ? baseTypeMod : -1;

        // Used only when there is no parse state to hold a cache; the lookups are then made afresh
        // for this one literal.
        LiteralInput uncached;
        bool cached = pstate != nullptr && pstate->stateContext != nullptr;
        if (!cached)
            fill_literal_input(&uncached, baseTypeId, CurrentMemoryContext);
        LiteralInput &in = cached ? cached_literal_input(pstate, baseTypeId) : uncached;
        // The literal's own location is used, not the cast's, so that an input error points at the
        // text that is wrong. A new constant is built and con is left unchanged.
        Node *result = (Node *) literal_input_const(pstate, in, baseTypeId, inputTypeMod,
                                                    con->constisnull ? nullptr : DatumGetCString(con->constvalue),
                                                    con->location);
        // The length is declared not yet done, so coerce_to_domain applies the domain's modifier
        // beneath its check. For interval the constant already carries that modifier, and the
        // length step returns it unchanged.
        if (baseTypeId != targetTypeId)
            result = coerce_to_domain(result, baseTypeId, baseTypeMod, targetTypeId, cformat, location, false, false);
        return result;
    }

    // The hook has the first say on a parameter. By returning nullptr it declines, and the
    // parameter is then coerced like any other expression.
    if (IsA(node, Param) && pstate != nullptr && pstate->coerceParamHook != nullptr) {
        Node *result = pstate->coerceParamHook(pstate, (Param *) node, targetTypeId, targetTypeMod, location);
        if (result != nullptr)
            return result;
    }

    // Puts the coercion beneath the COLLATE and keeps the clause's collation and location, one
    // level for each recursion. coerce_to_target_type strips the clauses itself, so this serves
    // callers that come here directly, such as coerce_to_common_type.
    if (IsA(node, CollateExpr)) {
        CollateExpr *coll = (CollateExpr *) node;
        CollateExpr *newcoll = makeNode(CollateExpr);
        newcoll->arg = (Expr *) coerce_type(pstate, (Node *) coll->arg, inputTypeId, targetTypeId, targetTypeMod,
                                            ccontext, cformat, location);
        newcoll->collOid = coll->collOid;
        newcoll->location = coll->location;
        return (Node *) newcoll;
    }

    Oid funcId = InvalidOid;
    CoercionPathType pathtype = find_coercion_pathway(targetTypeId, inputTypeId, ccontext, &funcId);
    if (pathtype != COERCION_PATH_NONE) {
        if (pathtype != COERCION_PATH_RELABELTYPE) {
            /* A non-domain target keeps its own modifier, which a two-argument cast function receives. */
            int32 baseTypeMod = targetTypeMod;
            Oid baseTypeId = getBaseTypeAndTypmod(targetTypeId, &baseTypeMod);
            // The node yields the base type even when the target is a domain, because the pathway
            // was found for the base type. The domain's check is then put on top.
            Node *result = build_coercion_expression(node, pathtype, funcId, baseTypeId, baseTypeMod, cformat,
                                                     location, cformat != COERCIONFORM_IMPLICIT_CAST);
            // Two nodes carry out one cast, so the inner one is hidden and only the domain cast is
            // displayed. exprIsLengthCoercion tells whether the cast function has already applied
            // the modifier, which keeps coerce_to_domain from applying it again.
            if (targetTypeId != baseTypeId)
                result = coerce_to_domain(result, baseTypeId, baseTypeMod, targetTypeId, cformat, location, true,
                                          exprIsLengthCoercion(result, nullptr));
            return result;
        }
        // InvalidOid makes coerce_to_domain look up the base type itself. If the same pointer
        // comes back, the target is no domain and a RelabelType must change the type; otherwise
        // the CoerceToDomain node already has the target type.
        Node *result = coerce_to_domain(node, InvalidOid, -1, targetTypeId, cformat, location, false, false);
        if (result == node) {
            RelabelType *r = makeRelabelType((Expr *) result, targetTypeId, -1, InvalidOid, cformat);
            r->location = location;
            result = (Node *) r;
        }
        return result;
    }

    // With no pathway found, only the row type rules remain. They follow the last tests of
    // can_coerce_type and must agree with them, or a pair accepted there would reach the error at
    // the end.
    if (inputTypeId == RECORDOID && is_composite(targetTypeId))
        return coerce_record_to_complex(pstate, node, targetTypeId, ccontext, cformat, location);
    /* A composite passed as record keeps its own type: no relabelling. */
    if (targetTypeId == RECORDOID && is_composite(inputTypeId))
        return node;
    if (targetTypeId == RECORDARRAYOID && is_complex_array(inputTypeId))
        return node;
    // A row of a child table has the columns of its parent but perhaps at other positions, so it
    // is converted and not merely relabelled.
    if (typeInheritsFrom(inputTypeId, targetTypeId) || typeIsOfTypedTable(inputTypeId, targetTypeId)) {
        ConvertRowtypeExpr *r = makeNode(ConvertRowtypeExpr);
        r->arg = (Expr *) node;
        r->resulttype = targetTypeId;
        r->convertformat = cformat;
        r->location = location;
        return (Node *) r;
    }
    elog(ERROR, "failed to find conversion function from %s to %s", format_type_be(inputTypeId),
         format_type_be(targetTypeId));
    return nullptr;
}

// Only tests, and builds nothing. Ordinary targets are judged one at a time and the first failure
// decides. Polymorphic ones are set aside and judged together at the end, since whether int4 suits
// anyelement depends on what the other arguments are. With no arguments the answer is true.
bool can_coerce_type(int nargs, const Oid *input_typeids, const Oid *target_typeids, CastContext ccontext)
{
    bool have_generics = false;
    for (int i = 0; i < nargs; i++) {
        Oid inputTypeId = input_typeids[i];
        Oid targetTypeId = target_typeids[i];
        if (inputTypeId == targetTypeId || targetTypeId == ANYOID)
            continue;
        if (is_polymorphic(targetTypeId)) {
            have_generics = true;
            continue;
        }
        /* An untyped literal can become anything; its input function decides later. */
        if (inputTypeId == UNKNOWNOID)
            continue;
        Oid funcId;
        if (find_coercion_pathway(targetTypeId, inputTypeId, ccontext, &funcId) != COERCION_PATH_NONE)
            continue;
        if (inputTypeId == RECORDOID && is_composite(targetTypeId))
            continue;
        if (targetTypeId == RECORDOID && is_composite(inputTypeId))
            continue;
        if (targetTypeId == RECORDARRAYOID && is_complex_array(inputTypeId))
            continue;
        if (typeInheritsFrom(inputTypeId, targetTypeId) || typeIsOfTypedTable(inputTypeId, targetTypeId))
            continue;
        return false;
    }
    // The complete lists are passed on; positions that are not polymorphic are ignored there.
    if (have_generics)
        return check_generic_type_consistency(input_typeids, target_typeids, nargs);
    return true;
}

// Returns arg itself when typeId is not a domain, and coerce_type relies on comparing that
// pointer. Pass InvalidOid with a modifier of -1 to have the base type looked up, or both values
// if they are already known.
Node *coerce_to_domain(Node *arg, Oid baseTypeId, int32 baseTypeMod, Oid typeId, CallDisplayForm cformat,
                       int location, bool hideInputCoercion, bool lengthCoercionDone)
{
    if (baseTypeId == InvalidOid)
        baseTypeId = getBaseTypeAndTypmod(typeId, &baseTypeMod);
    if (baseTypeId == typeId)
        return arg;

    if (hideInputCoercion)
        hide_coercion_node(arg);
    /* The domain's own length applies beneath its check. */
    if (!lengthCoercionDone && baseTypeMod >= 0)
        arg = coerce_type_typmod(arg, baseTypeId, baseTypeMod, COERCIONFORM_IMPLICIT_CAST, location,
                                 cformat != COERCIONFORM_IMPLICIT_CAST, false);

    CoerceToDomain *result = makeNode(CoerceToDomain);
    result->arg = (Expr *) arg;
    result->resulttype = typeId;
    // The length belongs to the domain's definition and was applied beneath, so the node itself
    // reports no modifier.
    result->resulttypmod = -1;
    result->resultcollid = InvalidOid;
    result->coercionformat = cformat;
    result->location = location;
    return (Node *) result;
}

// Applies only a length: node must already be of targetTypeId. It comes back unchanged, with
// nothing hidden, when there is nothing to apply. For varchar(5), whose modifier is 9, an
// expression that already reports 9 is returned as it is.
Node *coerce_type_typmod(Node *node, Oid targetTypeId, int32 targetTypMod, CallDisplayForm cformat, int location,
                         bool isExplicit, bool hideInputCoercion)
{
    if (targetTypMod < 0 || targetTypMod == exprTypmod(node))
        return node;
    Oid funcId = InvalidOid;
    CoercionPathType pathtype = find_typmod_coercion_function(targetTypeId, &funcId);
    if (pathtype == COERCION_PATH_NONE)
        return node;
    if (hideInputCoercion)
        hide_coercion_node(node);
    return build_coercion_expression(node, pathtype, funcId, targetTypeId, targetTypMod, cformat, location,
                                     isExplicit);
}

Node *coerce_to_boolean(ParseState *pstate, Node *node, const char *constructName)
{
    Oid inputTypeId = exprType(node);
    if (inputTypeId != BOOLOID) {
        // Assignment context admits casts marked implicit or assignment but not those that must be
        // written out. No cast gives nullptr, and the error can then name the construct.
        Node *newnode = coerce_to_target_type(pstate, node, inputTypeId, BOOLOID, -1, CAST_ASSIGNMENT,
                                              COERCIONFORM_IMPLICIT_CAST, -1);
        if (newnode == nullptr)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("argument of %s must be type boolean, not type %s", constructName,
                                   format_type_be(inputTypeId)),
                            parser_errposition(pstate, exprLocation(node))));
        node = newnode;
    }
    // This is tested for inputs that were boolean from the start as well as for converted ones,
    // since a condition needs a single value.
    if (expression_returns_set(node))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("argument of %s must not return a set", constructName),
                        parser_errposition(pstate, exprLocation(node))));
    return node;
}

Node *coerce_to_specific_type(ParseState *pstate, Node *node, Oid targetTypeId, const char *constructName)
{
    // Takes the same course as coerce_to_boolean, for any target type. The modifier is -1, so no
    // length is applied.
    Oid inputTypeId = exprType(node);
    if (inputTypeId != targetTypeId) {
        Node *newnode = coerce_to_target_type(pstate, node, inputTypeId, targetTypeId, -1, CAST_ASSIGNMENT,
                                              COERCIONFORM_IMPLICIT_CAST, -1);
        if (newnode == nullptr)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("argument of %s must be type %s, not type %s", constructName,
                                   format_type_be(targetTypeId), format_type_be(inputTypeId)),
                            parser_errposition(pstate, exprLocation(node))));
        node = newnode;
    }
    if (expression_returns_set(node))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("argument of %s must not return a set", constructName),
                        parser_errposition(pstate, exprLocation(node))));
    return node;
}

// A negative coerce_location means that the cast has no place of its own in the query text, so the
// position of the input is reported instead.
int parser_coercion_errposition(ParseState *pstate, int coerce_location, Node *input_expr)
{
    if (coerce_location >= 0)
        return parser_errposition(pstate, coerce_location);
    return parser_errposition(pstate, exprLocation(input_expr));
}

// Chooses one type for a nonempty list and reports through which_expr, when given, the expression
// that supplied it. With a null context a clash of categories returns InvalidOid instead of
// raising an error. Inputs of one category are not proven convertible to the result;
// coerce_to_common_type finds that out for each.
Oid select_common_type(ParseState *pstate, List *exprs, const char *context, Node **which_expr)
{
    Assert(exprs != NIL);
    ListItem *lc = list_head(exprs);
    Node *pexpr = (Node *) lfirst(lc);
    Oid ptype = exprType(pexpr);

    /* Only when every input has exactly one type can a domain be the result. */
    if (ptype != UNKNOWNOID) {
        ListItem *rest = lnext(lc);
        for (; rest != nullptr; rest = lnext(rest))
            if (exprType((Node *) lfirst(rest)) != ptype)
                break;
        if (rest == nullptr) {
            if (which_expr != nullptr)
                *which_expr = pexpr;
            return ptype;
        }
    }

    ptype = getBaseType(ptype);
    char pcategory;
    bool pispreferred;
    get_type_category_preferred(ptype, &pcategory, &pispreferred);

    for (lc = lnext(lc); lc != nullptr; lc = lnext(lc)) {
        Node *nexpr = (Node *) lfirst(lc);
        Oid ntype = getBaseType(exprType(nexpr));
        if (ntype == UNKNOWNOID || ntype == ptype)
            continue;
        // The first input with a type replaces the untyped literals before it, with no comparison
        // of categories.
        if (ptype == UNKNOWNOID) {
            pexpr = nexpr;
            ptype = ntype;
            get_type_category_preferred(ptype, &pcategory, &pispreferred);
            continue;
        }
        char ncategory;
        bool nispreferred;
        get_type_category_preferred(ntype, &ncategory, &nispreferred);
        if (ncategory != pcategory) {
            if (context == nullptr)
                return InvalidOid;
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("%s types %s and %s cannot be matched", context, format_type_be(ptype),
                                   format_type_be(ntype)),
                            parser_errposition(pstate, exprLocation(nexpr))));
        }
        // The choice moves only when the type so far converts implicitly to the new one and not
        // back, and is not the preferred type of its category. With a one-way implicit cast from
        // int4 to int8, the list int4, int8 moves to int8 and the list int8, int4 stays there.
        // Where casts run both ways or neither way, the earlier type stays.
        if (!pispreferred && can_coerce_type(1, &ptype, &ntype, CAST_IMPLICIT) &&
            !can_coerce_type(1, &ntype, &ptype, CAST_IMPLICIT)) {
            pexpr = nexpr;
            ptype = ntype;
            pcategory = ncategory;
            pispreferred = nispreferred;
        }
    }

    /* Untyped literals only: text. */
    if (ptype == UNKNOWNOID)
        ptype = TEXTOID;
    if (which_expr != nullptr)
        *which_expr = pexpr;
    return ptype;
}

// The target usually comes from select_common_type, which compares categories and may choose a
// type that some input cannot reach; that case is reported here. The context is implicit and no
// length is applied. An untyped literal passes the test and is converted at once by coerce_type.
Node *coerce_to_common_type(ParseState *pstate, Node *node, Oid targetTypeId, const char *context)
{
    Oid inputTypeId = exprType(node);
    if (inputTypeId == targetTypeId)
        return node;
    if (can_coerce_type(1, &inputTypeId, &targetTypeId, CAST_IMPLICIT))
        return coerce_type(pstate, node, inputTypeId, targetTypeId, -1, CAST_IMPLICIT, COERCIONFORM_IMPLICIT_CAST,
                           -1);
    ereport(ERROR, (errcode(ERRCODE_CANNOT_COERCE),
                    errmsg("%s could not convert type %s to %s", context, format_type_be(inputTypeId),
                           format_type_be(targetTypeId)),
                    parser_errposition(pstate, exprLocation(node))));
    return nullptr;
}

// Applies the rules of enforce_generic_type_consistency as a plain test, so that can_coerce_type
// can turn down a combination without an error. A rule changed in one belongs in the other.
bool check_generic_type_consistency(const Oid *actual_arg_types, const Oid *declared_arg_types, int nargs)
{
    Oid elem_typeid = InvalidOid;
    Oid array_typeid = InvalidOid;
    Oid range_typeid = InvalidOid;
    bool have_anyelement = false;
    bool have_anynonarray = false;
    bool have_anyenum = false;

    for (int j = 0; j < nargs; j++) {
        Oid decl_type = declared_arg_types[j];
        Oid actual_type = actual_arg_types[j];
        if (is_element_family(decl_type)) {
            have_anyelement = true;
            if (decl_type == ANYNONARRAYOID)
                have_anynonarray = true;
            else if (decl_type == ANYENUMOID)
                have_anyenum = true;
            // An untyped literal sets no limit: it will take whatever type the other arguments
            // settle on.
            if (actual_type == UNKNOWNOID)
                continue;
            // Element types are compared as they stand, while containers are first reduced to
            // their base type. A domain over int4 therefore does not match int4 here, but a domain
            // over int4[] matches int4[].
            if (OidIsValid(elem_typeid) && actual_type != elem_typeid)
                return false;
            elem_typeid = actual_type;
        } else if (decl_type == ANYARRAYOID || decl_type == ANYRANGEOID) {
            if (actual_type == UNKNOWNOID)
                continue;
            actual_type = getBaseType(actual_type);
            Oid &seen = decl_type == ANYARRAYOID ? array_typeid : range_typeid;
            if (OidIsValid(seen) && actual_type != seen)
                return false;
            seen = actual_type;
        }
    }

    if (OidIsValid(array_typeid)) {
        /* An unresolved polymorphic array fits only where no element is asked for. */
        if (array_typeid == ANYARRAYOID)
            return !have_anyelement;
        Oid array_typelem = get_element_type(array_typeid);
        if (!OidIsValid(array_typelem))
            return false;
        if (!OidIsValid(elem_typeid))
            elem_typeid = array_typelem;
        else if (array_typelem != elem_typeid)
            return false;
    }
    // Arrays and ranges answer to the same element type, even with no anyelement argument. An
    // int4[] sets the element to int4, and an int8range beside it then fails because its subtype
    // is int8.
    if (OidIsValid(range_typeid)) {
        Oid range_typelem = get_range_subtype(range_typeid);
        if (!OidIsValid(range_typelem))
            return false;
        if (!OidIsValid(elem_typeid))
            elem_typeid = range_typelem;
        else if (range_typelem != elem_typeid)
            return false;
    }
    if (have_anynonarray && OidIsValid(get_base_element_type(elem_typeid)))
        return false;
    if (have_anyenum && !type_is_enum(elem_typeid))
        return false;
    return true;
}

// Settles the polymorphic types of one call and returns its actual result type. It also rewrites
// declared_arg_types in place, but only at polymorphic positions that received an untyped literal.
// With allow_poly, an argument may itself be of the polymorphic type it is declared with, and the
// result may then stay polymorphic.
Oid enforce_generic_type_consistency(const Oid *actual_arg_types, Oid *declared_arg_types, int nargs, Oid rettype,
                                     bool allow_poly)
{
    bool have_generics = false;
    bool have_unknowns = false;
    Oid elem_typeid = InvalidOid;
    Oid array_typeid = InvalidOid;
    Oid range_typeid = InvalidOid;
    // The result type counts too: returning anyelement requires an element to be found, and
    // returning anynonarray or anyenum limits that element just as an argument would.
    bool have_anyelement = is_element_family(rettype);
    bool have_anynonarray = rettype == ANYNONARRAYOID;
    bool have_anyenum = rettype == ANYENUMOID;

    for (int j = 0; j < nargs; j++) {
        Oid decl_type = declared_arg_types[j];
        Oid actual_type = actual_arg_types[j];
        if (is_element_family(decl_type)) {
            have_generics = have_anyelement = true;
            if (decl_type == ANYNONARRAYOID)
                have_anynonarray = true;
            else if (decl_type == ANYENUMOID)
                have_anyenum = true;
            if (actual_type == UNKNOWNOID) {
                have_unknowns = true;
                continue;
            }
            // Such an argument adds nothing to the decision. If no other argument settles the
            // element, the fallback further down answers with the polymorphic names.
            if (allow_poly && decl_type == actual_type)
                continue;
            if (OidIsValid(elem_typeid) && actual_type != elem_typeid)
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg("arguments declared \"anyelement\" are not all alike"),
                                errdetail("%s versus %s", format_type_be(elem_typeid), format_type_be(actual_type))));
            elem_typeid = actual_type;
        } else if (decl_type == ANYARRAYOID || decl_type == ANYRANGEOID) {
            have_generics = true;
            if (actual_type == UNKNOWNOID) {
                have_unknowns = true;
                continue;
            }
            if (allow_poly && decl_type == actual_type)
                continue;
            actual_type = getBaseType(actual_type);
            Oid &seen = decl_type == ANYARRAYOID ? array_typeid : range_typeid;
            if (OidIsValid(seen) && actual_type != seen)
                ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                                errmsg(decl_type == ANYARRAYOID ? "arguments declared \"anyarray\" are not all alike"
                                                                : "arguments declared \"anyrange\" are not all alike"),
                                errdetail("%s versus %s", format_type_be(seen), format_type_be(actual_type))));
            seen = actual_type;
        }
    }

    if (!have_generics)
        return rettype;

    // Containers are compared once the loop has seen all arguments, so their order does not
    // matter. For anyelement and anyarray given int4 and int4[], the loop has noted both, and the
    // array's element int4 now agrees with the first.
    if (OidIsValid(array_typeid)) {
        /* An unresolved polymorphic array leaves the element open unless one is asked for. */
        Oid array_typelem = array_typeid == ANYARRAYOID && !have_anyelement
                                ? ANYELEMENTOID
                                : container_element(QX_FUNCNAME_MACRO, ANYARRAYOID, array_typeid);
        unify_element(QX_FUNCNAME_MACRO, ANYARRAYOID, array_typeid, array_typelem, &elem_typeid);
    }
    if (OidIsValid(range_typeid))
        unify_element(QX_FUNCNAME_MACRO, ANYRANGEOID, range_typeid,
                      container_element(QX_FUNCNAME_MACRO, ANYRANGEOID, range_typeid), &elem_typeid);

    // Reached when each polymorphic argument was an untyped literal or, under allow_poly, itself
    // polymorphic. All three types are then set together, so the steps below need no lookup of an
    // array or range type.
    if (!OidIsValid(elem_typeid)) {
        if (!allow_poly)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("could not determine polymorphic type because input has type \"unknown\"")));
        elem_typeid = ANYELEMENTOID;
        array_typeid = ANYARRAYOID;
        range_typeid = ANYRANGEOID;
    }

    // ANYELEMENTOID means the element is still open, so neither this limit nor the enum one can be
    // tested yet.
    if (have_anynonarray && elem_typeid != ANYELEMENTOID && OidIsValid(get_base_element_type(elem_typeid)))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("type matched to anynonarray is an array type: %s", format_type_be(elem_typeid))));
    if (have_anyenum && elem_typeid != ANYELEMENTOID && !type_is_enum(elem_typeid))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("type matched to anyenum is not an enum type: %s", format_type_be(elem_typeid))));

    /* Untyped literals in polymorphic positions get the concrete type, so their input function is known. */
    if (have_unknowns) {
        // For anyarray and anyelement given an untyped {1,2} and an int4, the element is int4 and
        // the first position becomes int4[]. coerce_type then reads the literal with the input
        // function of int4[].
        for (int j = 0; j < nargs; j++) {
            if (actual_arg_types[j] != UNKNOWNOID)
                continue;
            Oid decl_type = declared_arg_types[j];
            if (is_element_family(decl_type)) {
                declared_arg_types[j] = elem_typeid;
            } else if (decl_type == ANYARRAYOID) {
                // The array type is kept once found, so later literals and an anyarray result use
                // it without another lookup.
                if (!OidIsValid(array_typeid))
                    array_typeid = array_type_or_error(QX_FUNCNAME_MACRO, elem_typeid);
                declared_arg_types[j] = array_typeid;
            } else if (decl_type == ANYRANGEOID) {
                if (!OidIsValid(range_typeid))
                    no_range_type(QX_FUNCNAME_MACRO, elem_typeid);
                declared_arg_types[j] = range_typeid;
            }
        }
    }

    // An array argument's type is returned in its reduced form: a domain over int4[] gives int4[].
    if (rettype == ANYARRAYOID)
        return OidIsValid(array_typeid) ? array_typeid : array_type_or_error(QX_FUNCNAME_MACRO, elem_typeid);
    if (is_element_family(rettype))
        return elem_typeid;
    if (rettype == ANYRANGEOID) {
        if (!OidIsValid(range_typeid))
            no_range_type(QX_FUNCNAME_MACRO, elem_typeid);
        return range_typeid;
    }
    return rettype;
}

// Works out one polymorphic type from a single known pair of actual and declared types. An
// anyarray that was int4[] makes anyelement int4, and an anyelement that was int4 makes anyarray
// int4[]. An ordinary declared_type is returned whatever the context. Pairs with no answer, such
// as anyrange from anyelement, reach the error at the end.
Oid resolve_generic_type(Oid declared_type, Oid context_actual_type, Oid context_declared_type)
{
    bool context_is_container = context_declared_type == ANYARRAYOID || context_declared_type == ANYRANGEOID;
    if (declared_type == ANYARRAYOID) {
        if (context_declared_type == ANYARRAYOID) {
            // container_element is called here for its check alone: it raises an error when the
            // reduced type is no array, and its result is dropped.
            Oid array_typeid = getBaseType(context_actual_type);
            (void) container_element(QX_FUNCNAME_MACRO, ANYARRAYOID, array_typeid);
            return array_typeid;
        }
        if (is_element_family(context_declared_type))
            return array_type_or_error(QX_FUNCNAME_MACRO, context_actual_type);
        /* The array of the range's subtype, as enforce_generic_type_consistency would give. */
        if (context_declared_type == ANYRANGEOID)
            return array_type_or_error(
                QX_FUNCNAME_MACRO, container_element(QX_FUNCNAME_MACRO, ANYRANGEOID, getBaseType(context_actual_type)));
    } else if (is_element_family(declared_type)) {
        if (context_is_container)
            return container_element(QX_FUNCNAME_MACRO, context_declared_type, getBaseType(context_actual_type));
        if (is_element_family(context_declared_type))
            return context_actual_type;
    } else if (declared_type == ANYRANGEOID) {
        /* The range type itself, as enforce_generic_type_consistency would give. */
        if (context_declared_type == ANYRANGEOID)
            return getBaseType(context_actual_type);
    } else {
        return declared_type;
    }
    elog(ERROR, "could not determine polymorphic type because context isn't polymorphic");
    return InvalidOid;
}

// Tells whether a value of srctype can serve as targettype with no function run. The polymorphic
// targets are tested directly by the nature of the source, before the cast catalog is asked.
bool IsBinaryCoercible(Oid srctype, Oid targettype)
{
    if (srctype == targettype)
        return true;
    /* The target is never reduced: a value of a base type is no domain value. */
    srctype = getBaseType(srctype);
    if (srctype == targettype)
        return true;
    if (targettype == RECORDOID && is_composite(srctype))
        return true;
    if (targettype == RECORDARRAYOID && is_complex_array(srctype))
        return true;
    if (targettype == ANYARRAYOID && OidIsValid(get_element_type(srctype)))
        return true;
    if (targettype == ANYNONARRAYOID && !OidIsValid(get_element_type(srctype)))
        return true;
    if (targettype == ANYENUMOID && type_is_enum(srctype))
        return true;
    if (targettype == ANYRANGEOID && type_is_range(srctype))
        return true;

    // Both conditions are needed: a cast that needs no function but is marked for assignment or
    // explicit use does not count.
    CastRow cast(srctype, targettype);
    return cast && cast.method() == 'b' && cast.context() == 'i';
}

bool IsPreferredType(char category, Oid type)
{
    char typcategory;
    bool typispreferred;
    get_type_category_preferred(type, &typcategory, &typispreferred);
    // A zero category matches any type, so the question becomes whether the type is preferred in
    // its own category.
    if (category == typcategory || category == '\0')
        return typispreferred;
    return false;
}

char TypeCategory(Oid type)
{
    char typcategory;
    bool typispreferred;
    get_type_category_preferred(type, &typcategory, &typispreferred);
    return typcategory;
}

// Finds how to convert and builds nothing. The first answer wins, in this order: same base type, a
// row in the cast catalog, arrays by their elements, conversion through text. *funcid is set only
// for a function or an array coercion and is InvalidOid otherwise.
CoercionPathType find_coercion_pathway(Oid targetTypeId, Oid sourceTypeId, CastContext ccontext, Oid *funcid)
{
    *funcid = InvalidOid;
    if (OidIsValid(sourceTypeId))
        sourceTypeId = getBaseType(sourceTypeId);
    if (OidIsValid(targetTypeId))
        targetTypeId = getBaseType(targetTypeId);
    // Two domains over one base type, or a domain and its base, meet here. A domain target still
    // needs its check, which coerce_type adds through coerce_to_domain.
    if (sourceTypeId == targetTypeId)
        return COERCION_PATH_RELABELTYPE;

    {
        // The enclosing block ends the row's life before the recursion for arrays, so only one
        // cast row is held at a time.
        CastRow cast(sourceTypeId, targetTypeId);
        if (cast) {
            // The comparison below relies on the contexts being ordered from implicit through
            // assignment to explicit. An assignment cast is thus open to assignment and explicit
            // requests and closed to implicit ones.
            CastContext castcontext = cast_context_of_letter(cast.context());
            /* A row found always decides, even when it forbids the context. */
            if (ccontext < castcontext)
                return COERCION_PATH_NONE;
            switch (cast.method()) {
                case 'f':
                    *funcid = cast.func();
                    return COERCION_PATH_FUNC;
                case 'i':
                    return COERCION_PATH_COERCEVIAIO;
                case 'b':
                    return COERCION_PATH_RELABELTYPE;
                default:
                    elog(ERROR, "unrecognized castmethod: %d", (int) cast.method());
                    return COERCION_PATH_NONE;
            }
        }
    }

    CoercionPathType result = COERCION_PATH_NONE;
    /* Arrays convert element by element; the vector types are no arrays here. */
    if (targetTypeId != OIDVECTOROID && targetTypeId != INT2VECTOROID) {
        Oid targetElem = get_element_type(targetTypeId);
        Oid sourceElem = get_base_element_type(sourceTypeId);
        if (OidIsValid(targetElem) && OidIsValid(sourceElem)) {
            Oid elemfuncid;
            // The elements answer to the same context as the arrays. If int4 converts to int8 by
            // an implicit function, int4[] converts implicitly to int8[] with that function.
            // Elements that convert only through text send the whole array through text instead.
            CoercionPathType elempath = find_coercion_pathway(targetElem, sourceElem, ccontext, &elemfuncid);
            if (elempath == COERCION_PATH_FUNC || elempath == COERCION_PATH_RELABELTYPE) {
                *funcid = elemfuncid;
                result = COERCION_PATH_ARRAYCOERCE;
            } else if (elempath == COERCION_PATH_COERCEVIAIO) {
                result = COERCION_PATH_COERCEVIAIO;
            }
        }
    }

    // With nothing found so far, text serves as the bridge. Converting to a string type needs
    // assignment context, and converting from one needs an explicit cast, so without a catalog row
    // a string is not silently parsed into another type.
    if (result == COERCION_PATH_NONE) {
        if (ccontext >= CAST_ASSIGNMENT && TypeCategory(targetTypeId) == 'S')
            result = COERCION_PATH_COERCEVIAIO;
        else if (ccontext >= CAST_EXPLICIT && TypeCategory(sourceTypeId) == 'S')
            result = COERCION_PATH_COERCEVIAIO;
    }
    return result;
}

// A length coercion is recorded as a cast from a type to itself. For varchar the row from varchar
// to varchar is read; for varchar[] the same row is read and the path becomes an array coercion.
// Any path other than COERCION_PATH_NONE comes with a valid *funcid, and callers rely on that.
CoercionPathType find_typmod_coercion_function(Oid typeId, Oid *funcid)
{
    *funcid = InvalidOid;
    CoercionPathType result = COERCION_PATH_FUNC;
    Oid elem = get_element_type(typeId);
    /* An array's length coercion is its element type's, applied to each element. */
    if (OidIsValid(elem)) {
        typeId = elem;
        result = COERCION_PATH_ARRAYCOERCE;
    }
    CastRow cast(typeId, typeId);
    if (cast)
        *funcid = cast.func();
    // This covers a missing row as well as a row that names no function.
    if (!OidIsValid(*funcid))
        result = COERCION_PATH_NONE;
    return result;
}
