/*
 * Text and binary input and output of every range type, and the parser of
 * the bound-inclusion text of the three-argument constructors. Bounds go
 * through the element type's own I/O functions.
 */
#include "corvex.h"

#include "utils/rangetypes.h"

#include "lib/stringinfo.h"
#include "port/strcase.h"
#include "libzq/zqformat.h"
#include "utils/fmgrprotos.h"
#include "utils/format_type.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "varatt.h"

#include <cctype>
#include <cstring>

namespace {

// Per-call-site cache of what the I/O functions need: the range type's cache entry and the element
// type's I/O function, looked up once and ready to call. It hangs off the extra field of the
// calling function's lookup record.
struct RangeIOCache {
    TypeCacheItem *typcache;
    Oid typiofunc;
    Oid typioparam;
    ResolvedFunction proc;
};

// Returns the cached lookup for rngtypid, or builds it on first use. The reuse test compares the
// range type only, not func, so one function record must keep to one I/O direction. Each of the
// four callers here passes a constant selector.
RangeIOCache *get_range_io_data(FunctionCallFrame *fcinfo, Oid rngtypid, IOFuncSelector func)
{
    ResolvedFunction *flinfo = fcinfo->function;
    auto *cache = flinfo != nullptr ? (RangeIOCache *) flinfo->extra : nullptr;
    if (cache != nullptr && cache->typcache->type_id == rngtypid)
        return cache;
    // The cache and the resolved function inside it must live as long as the function record that
    // points to them, so both go in that record's context. With no record, nothing is kept and
    // each call builds its own in the current context.
    MemoryContext cxt = flinfo != nullptr ? flinfo->context : CurrentMemoryContext;
    cache = (RangeIOCache *) MemoryContextAllocZero(cxt, sizeof(RangeIOCache));
    cache->typcache = lookup_type_cache(rngtypid, TYPECACHE_RANGE_INFO);
    if (cache->typcache->rngelemtype == nullptr)
        elog(ERROR, "type %u is not a range type", rngtypid);
    Oid elemtype = cache->typcache->rngelemtype->type_id;
    // get_type_io_data fills in all of these, but only the I/O function and its parameter type are
    // kept.
    int16 typlen;
    bool typbyval;
    char typalign, typdelim;
    get_type_io_data(elemtype, func, &typlen, &typbyval, &typalign, &typdelim, &cache->typioparam,
                     &cache->typiofunc);
    // A type may lack binary I/O functions, so a missing one is reported as an ordinary
    // user-facing error.
    if (!OidIsValid(cache->typiofunc)) {
        if (func == IOFunc_receive)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                            errmsg("no binary input function available for type %s", format_type_be(elemtype))));
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("no binary output function available for type %s", format_type_be(elemtype))));
    }
    fmgr_info_cxt(cache->typiofunc, &cache->proc, cxt);
    // Attached only once fully built: an error raised above leaves extra as it was, never pointing
    // at a half-filled entry.
    if (flinfo != nullptr)
        flinfo->extra = cache;
    return cache;
}

// Raises the syntax error for range text and does not return, which the parsers rely on when they
// go on without a check. The default argument is evaluated at the call site, so the error names
// the calling parser as its routine.
[[noreturn]] void malformed(const char *input, const char *detail, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("malformed range literal: \"%s\"", input),
                errdetail("%s", detail)));
}

/* One bound's text (null when infinite); returns the position after it. */
const char *range_parse_bound(const char *input, const char *ptr, char **bound_str, bool *infinite)
{
    // Only a bound with no characters at all is infinite. A quoted empty string, "", starts with a
    // quote, so it passes this test and yields a finite bound with empty text.
    if (*ptr == ',' || *ptr == ')' || *ptr == ']') {
        *bound_str = nullptr;
        *infinite = true;
        return ptr;
    }
    StringInfoData buf;
    initStringInfo(&buf);
    bool inquote = false;
    // Delimiters end the bound only outside quotes. Spaces are kept as part of the text, so in
    // "[1, 5)" the upper bound is " 5" and the element's input function decides what to do with
    // the space.
    while (inquote || !(*ptr == ',' || *ptr == ')' || *ptr == ']')) {
        char ch = *ptr++;
        if (ch == '\0')
            malformed(input, "Unexpected end of input.");
        if (ch == '\\') {
            // A backslash takes the next character literally, inside or outside quotes. Without
            // this test, a trailing backslash would carry ptr past the terminator.
            if (*ptr == '\0')
                malformed(input, "Unexpected end of input.");
            appendStringInfoChar(&buf, *ptr++);
        } else if (ch == '"') {
            // Inside quotes a doubled quote stands for one, so "a""b" gives a"b. A lone quote only
            // toggles quoting, so quoted and unquoted pieces can join: a"b,c"d gives ab,cd.
            if (!inquote)
                inquote = true;
            else if (*ptr == '"')
                appendStringInfoChar(&buf, *ptr++);
            else
                inquote = false;
        } else {
            appendStringInfoChar(&buf, ch);
        }
    }
    *bound_str = buf.data;
    *infinite = false;
    return ptr;
}

// Splits range text into flags and two bound strings, either of which is null when there is no
// value to convert. For "[1,5)" it gives RF_LOWER_INC, "1" and "5"; for "(,5]" it gives
// RF_LOWER_INF and RF_UPPER_INC, a null lower string and "5".
void range_parse(const char *input, uint8 *flags, char **lbound_str, char **ubound_str)
{
    const char *ptr = input;
    *flags = 0;
    while (isspace((unsigned char) *ptr))
        ptr++;
    // The keyword matches in any letter case and must stand alone apart from surrounding
    // whitespace.
    if (qx_strncasecmp(ptr, "empty", 5) == 0) {
        *flags = RF_EMPTY;
        *lbound_str = *ubound_str = nullptr;
        ptr += 5;
        while (isspace((unsigned char) *ptr))
            ptr++;
        if (*ptr != '\0')
            malformed(input, "Junk after \"empty\" keyword.");
        return;
    }
    if (*ptr == '[') {
        *flags |= RF_LOWER_INC;
        ptr++;
    } else if (*ptr == '(') {
        ptr++;
    } else {
        malformed(input, "Missing left parenthesis or bracket.");
    }
    bool infinite;
    ptr = range_parse_bound(input, ptr, lbound_str, &infinite);
    if (infinite)
        *flags |= RF_LOWER_INF;
    // The bound parser can also stop at a closing bracket, as in "[1)", so the comma has to be
    // checked.
    if (*ptr != ',')
        malformed(input, "Missing comma after lower bound.");
    ptr++;
    ptr = range_parse_bound(input, ptr, ubound_str, &infinite);
    if (infinite)
        *flags |= RF_UPPER_INF;
    if (*ptr == ']') {
        *flags |= RF_UPPER_INC;
        ptr++;
    } else if (*ptr == ')') {
        ptr++;
    } else {
        // The upper bound stops only at a comma or a closing bracket, so what remains here is a
        // comma, as in "[1,2,3)".
        malformed(input, "Too many commas.");
    }
    while (isspace((unsigned char) *ptr))
        ptr++;
    if (*ptr != '\0')
        malformed(input, "Junk after right parenthesis or bracket.");
}

// Writes one bound so that range_parse_bound reads back the same text: a"b becomes "a""b".
void range_bound_escape(StringInfo buf, const char *value)
{
    // An empty value must be quoted, because a bare empty bound would read back as infinite.
    bool nq = value[0] == '\0';
    for (const char *p = value; *p && !nq; p++)
        if (*p == '"' || *p == '\\' || *p == '(' || *p == ')' || *p == '[' || *p == ']' || *p == ',' ||
            isspace((unsigned char) *p))
            nq = true;
    if (nq)
        appendStringInfoChar(buf, '"');
    for (const char *p = value; *p; p++) {
        if (*p == '"' || *p == '\\')
            appendStringInfoChar(buf, *p);
        appendStringInfoChar(buf, *p);
    }
    if (nq)
        appendStringInfoChar(buf, '"');
}

// Shared last step of text and binary input. The values are placeholders when the flags say empty
// or infinite, and the final field of each descriptor marks the lower bound.
RangeValue *build_from_flags(TypeCacheItem *typcache, uint8 flags, Datum lower_value, Datum upper_value)
{
    RangeBoundDesc lower{lower_value, (flags & RF_LOWER_INF) != 0, (flags & RF_LOWER_INC) != 0, true};
    RangeBoundDesc upper{upper_value, (flags & RF_UPPER_INF) != 0, (flags & RF_UPPER_INC) != 0, false};
    return make_range(typcache, &lower, &upper, (flags & RF_EMPTY) != 0);
}

/* One bound of a binary message: a 32-bit length and the element's receive output. */
Datum receive_bound(StringInfo buf, RangeIOCache *cache, int32 typmod)
{
    uint32 len = zq_getmsgint(buf, 4);
    const char *data = zq_getmsgbytes(buf, (int) len);
    StringInfoData bound;
    initStringInfo(&bound);
    // The element's receive function gets a separate buffer holding just this bound, so it cannot
    // read on into the next one.
    appendBinaryStringInfo(&bound, data, (int) len);
    Datum value = ReceiveFunctionCall(&cache->proc, &bound, cache->typioparam, typmod);
    pfree(bound.data);
    return value;
}

} // namespace

// Accepts exactly two characters: "[)" gives RF_LOWER_INC alone, and "()" gives 0.
uint8 range_parse_flags(const char *flags_str)
{
    uint8 flags = 0;
    // The tests run left to right and stop at the first terminator, so a shorter string is not
    // read past its end.
    bool ok = flags_str[0] != '\0' && flags_str[1] != '\0' && flags_str[2] == '\0';
    if (ok) {
        if (flags_str[0] == '[')
            flags |= RF_LOWER_INC;
        else if (flags_str[0] != '(')
            ok = false;
        if (flags_str[1] == ']')
            flags |= RF_UPPER_INC;
        else if (flags_str[1] != ')')
            ok = false;
    }
    if (!ok)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid range bound flags"),
                        errhint("Valid values are \"[]\", \"[)\", \"(]\", and \"()\".")));
    return flags;
}

Datum range_in(QX_FUNCTION_ARGS)
{
    char *input = QX_GETARG_CSTRING(0);
    Oid rngtypid = QX_GETARG_OID(1);
    int32 typmod = QX_GETARG_INT32(2);
    RangeIOCache *cache = get_range_io_data(fcinfo, rngtypid, IOFunc_input);
    uint8 flags;
    char *lbound_str, *ubound_str;
    range_parse(input, &flags, &lbound_str, &ubound_str);
    // A bound without text keeps this zero, and its infinite or empty flag tells make_range to
    // disregard it.
    Datum lower = 0, upper = 0;
    if (lbound_str != nullptr)
        lower = InputFunctionCall(&cache->proc, lbound_str, cache->typioparam, typmod);
    if (ubound_str != nullptr)
        upper = InputFunctionCall(&cache->proc, ubound_str, cache->typioparam, typmod);
    QX_RETURN_RANGE(build_from_flags(cache->typcache, flags, lower, upper));
}

Datum range_out(QX_FUNCTION_ARGS)
{
    RangeValue *range = QX_GETARG_RANGE(0);
    RangeIOCache *cache = get_range_io_data(fcinfo, RangeTypeGetOid(range), IOFunc_output);
    RangeBoundDesc lower, upper;
    bool empty;
    range_deserialize(cache->typcache, range, &lower, &upper, &empty);
    uint8 flags = range_get_flags(range);
    if (flags & RF_EMPTY)
        QX_RETURN_CSTRING(pstrdup("empty"));
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoChar(&buf, (flags & RF_LOWER_INC) ? '[' : '(');
    // A missing bound prints as nothing between bracket and comma, the form the parser reads as
    // infinite.
    if (!(flags & RANGE_NO_LOWER_VALUE))
        range_bound_escape(&buf, OutputFunctionCall(&cache->proc, lower.value));
    appendStringInfoChar(&buf, ',');
    if (!(flags & RANGE_NO_UPPER_VALUE))
        range_bound_escape(&buf, OutputFunctionCall(&cache->proc, upper.value));
    appendStringInfoChar(&buf, (flags & RF_UPPER_INC) ? ']' : ')');
    QX_RETURN_CSTRING(buf.data);
}

// Reads one flag byte, then for each finite bound a length and its bytes. The flags alone decide
// which bounds follow, so they must be read first.
Datum range_recv(QX_FUNCTION_ARGS)
{
    auto buf = (StringInfo) QX_GETARG_POINTER(0);
    Oid rngtypid = QX_GETARG_OID(1);
    int32 typmod = QX_GETARG_INT32(2);
    RangeIOCache *cache = get_range_io_data(fcinfo, rngtypid, IOFunc_receive);
    /* Null and contains-empty bits are never a client's to set. */
    uint8 flags = (uint8) zq_getmsgbyte(buf) & (RF_EMPTY | RF_LOWER_INC | RF_UPPER_INC | RF_LOWER_INF | RF_UPPER_INF);
    Datum lower = 0, upper = 0;
    if (!(flags & (RF_EMPTY | RF_LOWER_INF)))
        lower = receive_bound(buf, cache, typmod);
    if (!(flags & (RF_EMPTY | RF_UPPER_INF)))
        upper = receive_bound(buf, cache, typmod);
    zq_getmsgend(buf);
    QX_RETURN_RANGE(build_from_flags(cache->typcache, flags, lower, upper));
}

// Writes the layout range_recv reads. With two bounds of 4 bytes each, the body is 1 + (4 + 4) +
// (4 + 4) = 17 bytes.
Datum range_send(QX_FUNCTION_ARGS)
{
    RangeValue *range = QX_GETARG_RANGE(0);
    RangeIOCache *cache = get_range_io_data(fcinfo, RangeTypeGetOid(range), IOFunc_send);
    RangeBoundDesc lower, upper;
    bool empty;
    range_deserialize(cache->typcache, range, &lower, &upper, &empty);
    uint8 flags = range_get_flags(range);
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendbyte(&buf, flags);
    auto send_bound = [&](Datum value) {
        bytea *data = SendFunctionCall(&cache->proc, value);
        // The length sent counts the payload only, without the varlena header.
        uint32 len = VARSIZE(data) - VARHDRSZ;
        zq_sendint(&buf, (int) len, 4);
        zq_sendbytes(&buf, VARDATA(data), (int) len);
    };
    if (!(flags & RANGE_NO_LOWER_VALUE))
        send_bound(lower.value);
    if (!(flags & RANGE_NO_UPPER_VALUE))
        send_bound(upper.value);
    QX_RETURN_POINTER(zq_endtypsend(&buf));
}
