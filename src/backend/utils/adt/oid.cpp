/*
 * The oid and oidvector types: text and binary forms, comparison, and the
 * oidvector constructor.
 */
#include "corvex.h"

#include "libzq/zqformat.h"
#include "nodes/value.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/oid.h"

#include <cctype>
#include <cerrno>

// The default argument is evaluated at the call site, so the error names the calling function.
// oidin_subr passes on the routine it was given instead of its own name.
static void oid_syntax_error(const char *s, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("invalid input syntax for type oid: \"%s\"", s)));
}

// With endloc set, the stop position is handed back and whatever follows the number is left to the
// caller. With a null endloc, white space alone may follow. White space in front is skipped by
// strtoul in both modes.
Oid oidin_subr(const char *s, char **endloc, const char *routine)
{
    if (*s == '\0')
        oid_syntax_error(s, routine);
    errno = 0;
    char *endptr;
    unsigned long cvt = strtoul(s, &endptr, 10);
    /* Other error numbers than these two mean the text was not a number. */
    if (errno && errno != ERANGE && errno != EINVAL)
        oid_syntax_error(s, routine);
    // strtoul consumed nothing, as for "abc".
    if (endptr == s && *s != '\0')
        oid_syntax_error(s, routine);
    if (errno == ERANGE)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("value \"%s\" is out of range for type oid", s)));
    if (endloc != nullptr) {
        *endloc = endptr;
    } else {
        while (*endptr && isspace((unsigned char) *endptr))
            endptr++;
        if (*endptr)
            oid_syntax_error(s, routine);
    }
    // With a 64-bit long, "4294967296" narrows to 0, which matches cvt neither directly nor
    // sign-extended, so it is refused. "-1" makes cvt 2^64 - 1: the narrowed 4294967295 differs
    // from it, but sign-extended as int32 -1 it is equal, so it is accepted.
    Oid result = (Oid) cvt;
    /* '-1' reads as 4294967295; anything beyond 32 bits either way is out of range. */
    if (cvt != (unsigned long) result && cvt != (unsigned long) (long) (int32) result)
        ereport_as(
            routine, ERROR,
            (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("value \"%s\" is out of range for type oid", s)));
    return result;
}

Datum oidin(QX_FUNCTION_ARGS)
{
    QX_RETURN_OID(oidin_subr(QX_GETARG_CSTRING(0), nullptr));
}

Datum oidout(QX_FUNCTION_ARGS)
{
    // The longest oid, "4294967295", takes 10 digits and a terminator.
    char *result = (char *) palloc(12);
    snprintf(result, 12, "%u", QX_GETARG_OID(0));
    QX_RETURN_CSTRING(result);
}

Datum oidrecv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    QX_RETURN_OID((Oid) zq_getmsgint(buf, sizeof(Oid)));
}

Datum oidsend(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint(&buf, (int) QX_GETARG_OID(0), sizeof(Oid));
    return PointerGetDatum(zq_endtypsend(&buf));
}

// Makes the vector a one-dimensional oid array whose subscripts start at 0, the same shape
// oidvectorrecv insists on. The size covers n elements, even if more room was allocated.
static void set_oidvector_header(oidvector *result, int n)
{
    SET_VARSIZE(result, (uint32) OidVectorSize(n));
    result->ndim = 1;
    result->dataoffset = 0;
    result->elemtype = OIDOID;
    result->dim1 = n;
    result->lbound1 = 0;
}

// With a null oids the n values stay zero from palloc0, for the caller to fill in.
oidvector *buildoidvector(const Oid *oids, int n)
{
    oidvector *result = (oidvector *) palloc0(OidVectorSize(n));
    if (n > 0 && oids != nullptr)
        memcpy(result->values, oids, (size_t) n * sizeof(Oid));
    set_oidvector_header(result, n);
    return result;
}

// Room for the largest vector is taken up front, so no element needs a reallocation; the header
// then records the count actually read, 3 for "10 20 30".
Datum oidvectorin(QX_FUNCTION_ARGS)
{
    char *oidString = QX_GETARG_CSTRING(0);
    oidvector *result = (oidvector *) palloc0(OidVectorSize(OIDVECTOR_MAX_ELEMENTS));
    int n;
    for (n = 0; n < OIDVECTOR_MAX_ELEMENTS; n++) {
        while (*oidString && isspace((unsigned char) *oidString))
            oidString++;
        if (*oidString == '\0')
            break;
        // oidin_subr moves oidString past the number without looking at what follows. For "12abc"
        // it stops at 'a', and the next round raises the syntax error.
        result->values[n] = oidin_subr(oidString, &oidString);
    }
    // If the loop ended at the terminator, nothing is left here. After a full vector, anything but
    // white space is one element too many.
    while (*oidString && isspace((unsigned char) *oidString))
        oidString++;
    if (*oidString)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("oidvector has too many elements")));
    set_oidvector_header(result, n);
    return PointerGetDatum(result);
}

Datum oidvectorout(QX_FUNCTION_ARGS)
{
    const oidvector *v = (const oidvector *) QX_GETARG_POINTER(0);
    int nnums = v->dim1;
    // Each element needs at most 10 digits and a separator, so 12 bytes apiece suffice; the extra
    // byte terminates the string even with no elements.
    char *result = (char *) palloc((Size) nnums * 12 + 1);
    char *rp = result;
    for (int num = 0; num < nnums; num++) {
        if (num != 0)
            *rp++ = ' ';
        // The count returned leaves out the terminator, so the next separator or the final NUL
        // overwrites it.
        rp += snprintf(rp, 12, "%u", v->values[num]);
    }
    *rp = '\0';
    QX_RETURN_CSTRING(result);
}

Datum oidvectorrecv(QX_FUNCTION_ARGS)
{
    /* The binary array reader with element type oid, in this call's own cache slot. */
    FunctionCallFrame frame = *fcinfo;
    // Argument 0, the message, stays as copied. The element type and a type modifier of -1 are
    // added to the copy, so the caller's frame is unchanged.
    frame.arg_count = 3;
    frame.args[1] = ObjectIdGetDatum(OIDOID);
    frame.args[2] = Int32GetDatum(-1);
    frame.arg_nulls[1] = frame.arg_nulls[2] = false;
    ArrayValue *result = (ArrayValue *) DatumGetPointer(array_recv(&frame));
    // array_recv can build arrays of other shapes, while the functions here read values[] directly
    // and have no notion of nulls. An array with zero dimensions fails this test too.
    if (ARR_NDIM(result) != 1 || ARR_HASNULL(result) || ARR_ELEMTYPE(result) != OIDOID ||
        ARR_LBOUND(result)[0] != 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("invalid oidvector data")));
    if (ARR_DIMS(result)[0] > OIDVECTOR_MAX_ELEMENTS)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("oidvector has too many elements")));
    return PointerGetDatum(result);
}

Datum oidvectorsend(QX_FUNCTION_ARGS)
{
    return array_send(fcinfo);
}

Oid oidparse(Node *node)
{
    switch (nodeTag(node)) {
    case T_Integer:
        return (Oid) intVal(node);
    case T_Float:
        /* Integer literals beyond 32 signed bits arrive as floats. */
        return oidin_subr(strVal(node), nullptr);
    default:
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(node));
    }
}

// Oids compare as unsigned numbers, so 4294967295 is the largest, not -1.
Datum oideq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_OID(0) == QX_GETARG_OID(1)); }
Datum oidne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_OID(0) != QX_GETARG_OID(1)); }
Datum oidlt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_OID(0) < QX_GETARG_OID(1)); }
Datum oidle(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_OID(0) <= QX_GETARG_OID(1)); }
Datum oidgt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_OID(0) > QX_GETARG_OID(1)); }
Datum oidge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(QX_GETARG_OID(0) >= QX_GETARG_OID(1)); }
Datum oidlarger(QX_FUNCTION_ARGS) { QX_RETURN_OID(Max(QX_GETARG_OID(0), QX_GETARG_OID(1))); }
Datum oidsmaller(QX_FUNCTION_ARGS) { QX_RETURN_OID(Min(QX_GETARG_OID(0), QX_GETARG_OID(1))); }

/* Length first, then the first differing element as unsigned. */
static int oidvector_cmp(const oidvector *a, const oidvector *b)
{
    // A shorter vector sorts first whatever it holds: {9} comes before {1,2}. Equal lengths also
    // let the loop below use one bound for both.
    if (a->dim1 != b->dim1)
        return a->dim1 - b->dim1;
    for (int i = 0; i < a->dim1; i++)
        if (a->values[i] != b->values[i])
            return a->values[i] > b->values[i] ? 1 : -1;
    return 0;
}

Datum btoidvectorcmp(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(oidvector_cmp((const oidvector *) QX_GETARG_POINTER(0), (const oidvector *) QX_GETARG_POINTER(1)));
}

// The parameter must be named fcinfo, because the argument macros refer to it by that name.
static int oidvector_cmp_args(FunctionCallFrame *fcinfo)
{
    return oidvector_cmp((const oidvector *) QX_GETARG_POINTER(0), (const oidvector *) QX_GETARG_POINTER(1));
}

// These six operators and btoidvectorcmp share oidvector_cmp, so they agree on one order. A change
// to that order affects sorted data that relies on it.
Datum oidvectoreq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(oidvector_cmp_args(fcinfo) == 0); }
Datum oidvectorne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(oidvector_cmp_args(fcinfo) != 0); }
Datum oidvectorlt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(oidvector_cmp_args(fcinfo) < 0); }
Datum oidvectorle(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(oidvector_cmp_args(fcinfo) <= 0); }
Datum oidvectorgt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(oidvector_cmp_args(fcinfo) > 0); }
Datum oidvectorge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(oidvector_cmp_args(fcinfo) >= 0); }

Datum btoidcmp(QX_FUNCTION_ARGS)
{
    Oid a = QX_GETARG_OID(0), b = QX_GETARG_OID(1);
    // Subtracting would give the wrong sign for distant oids: 4294967295 minus 0 is -1 as an
    // int32.
    QX_RETURN_INT32(a > b ? 1 : a == b ? 0 : -1);
}
