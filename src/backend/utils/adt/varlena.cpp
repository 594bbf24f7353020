/*
 * Text, unknown and bytea values: building and reading text, their text and
 * binary forms, text comparison under collations, text/name conversion and
 * identifier lists.
 */
#include "corvex.h"

#include "libzq/zqformat.h"
#include "mb/qx_wchar.h"
#include "parser/scansup.h"
#include "utils/encode.h"
#include "utils/fmgrprotos.h"
#include "utils/qx_locale.h"
#include "utils/regproc.h"
#include "utils/varlena.h"

#include "access/tuptoaster.h"
#include "libzq/md5.h"
#include "miscadmin.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/ruleutils.h"

#include <algorithm>
#include <cctype>
#include <climits>

// The bytes at s need no terminator, and none is stored: the length lives in the header, which
// counts itself, so a len of 0 gives a value that is header and nothing else. len must not be
// negative.
text *cstring_to_text_with_len(const char *s, int len)
{
    text *result = (text *) palloc((Size) len + VARHDRSZ);
    SET_VARSIZE(result, (uint32) len + VARHDRSZ);
    memcpy(VARDATA(result), s, (size_t) len);
    return result;
}

text *cstring_to_text(const char *s)
{
    return cstring_to_text_with_len(s, (int) strlen(s));
}

// The result is a fresh allocation with a terminator added, which the caller owns. t may be
// compressed, stored out of line or have a short header, so it is unpacked first.
char *text_to_cstring(const text *t)
{
    text *tunpacked = qx_detoast_datum_packed((varlena *) t);
    int len = (int) VARSIZE_ANY_EXHDR(tunpacked);
    char *result = (char *) palloc((Size) len + 1);
    memcpy(result, VARDATA_ANY(tunpacked), (size_t) len);
    result[len] = '\0';
    // The unpacking call can hand back its own argument, which belongs to the caller; a differing
    // pointer means a temporary copy was made here, and that copy is released.
    if (tunpacked != t)
        pfree(tunpacked);
    return result;
}

// dst_len is the full size of the buffer, terminator included. With a size of 8 and a 10-byte
// text, 7 bytes are left for data and the copy ends at the last whole character that fits in them.
// A size of 0 writes nothing, not even a terminator.
void text_to_cstring_buffer(const text *src, char *dst, size_t dst_len)
{
    text *srcunpacked = qx_detoast_datum_packed((varlena *) src);
    size_t src_len = VARSIZE_ANY_EXHDR(srcunpacked);
    if (dst_len > 0) {
        // Takes the terminator's byte out of the budget; dst_len is unsigned, which is why the
        // test for zero comes first.
        dst_len--;
        if (dst_len >= src_len)
            dst_len = src_len;
        else /* never split a character */
            dst_len = (size_t) qx_mbcliplen(VARDATA_ANY(srcunpacked), (int32) src_len, (int32) dst_len);
        memcpy(dst, VARDATA_ANY(srcunpacked), dst_len);
        dst[dst_len] = '\0';
    }
    if (srcunpacked != src)
        pfree(srcunpacked);
}

// Appends the payload by its length, so a text can go straight into the buffer without first
// becoming a C string.
void appendStringInfoText(StringInfo str, const text *t)
{
    text *plain = qx_detoast_datum_packed((varlena *) t);
    appendBinaryStringInfo(str, VARDATA_ANY(plain), (int) VARSIZE_ANY_EXHDR(plain));
    if (plain != t)
        pfree(plain);
}


Datum textin(QX_FUNCTION_ARGS)
{
    return PointerGetDatum(cstring_to_text(QX_GETARG_CSTRING(0)));
}

Datum textout(QX_FUNCTION_ARGS)
{
    return CStringGetDatum(text_to_cstring((text *) DatumGetPointer(QX_GETARG_DATUM(0))));
}

// Takes everything from the message's cursor to its end. The length of the result is the one
// zq_getmsgtext reports in nbytes, not the count of bytes that were asked for.
Datum textrecv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    int nbytes;
    char *str = zq_getmsgtext(buf, buf->len - buf->cursor, &nbytes);
    text *result = cstring_to_text_with_len(str, nbytes);
    pfree(str);
    return PointerGetDatum(result);
}

Datum textsend(QX_FUNCTION_ARGS)
{
    text *t = DatumGetTextPP(QX_GETARG_DATUM(0));
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendtext(&buf, VARDATA_ANY(t), (int) VARSIZE_ANY_EXHDR(t));
    return PointerGetDatum(zq_endtypsend(&buf));
}

// An unknown value is a plain C string without a length header, so its input and output are both
// simple copies, while the binary forms go through the same message calls as text.
Datum unknownin(QX_FUNCTION_ARGS)
{
    return CStringGetDatum(pstrdup(QX_GETARG_CSTRING(0)));
}

Datum unknownout(QX_FUNCTION_ARGS)
{
    return CStringGetDatum(pstrdup(QX_GETARG_CSTRING(0)));
}

Datum unknownrecv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    int nbytes;
    return CStringGetDatum(zq_getmsgtext(buf, buf->len - buf->cursor, &nbytes));
}

Datum unknownsend(QX_FUNCTION_ARGS)
{
    const char *str = QX_GETARG_CSTRING(0);
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendtext(&buf, str, (int) strlen(str));
    return PointerGetDatum(zq_endtypsend(&buf));
}

// Accepts two notations: a leading \x introduces hex digits, and anything else is read as the
// escape form. Empty input fails the first test at its terminator and takes the escape path, which
// yields an empty value.
Datum byteain(QX_FUNCTION_ARGS)
{
    const char *inputText = QX_GETARG_CSTRING(0);
    size_t len = strlen(inputText);
    if (inputText[0] == '\\' && inputText[1] == 'x') {
        // Two digits make one byte, so this is an upper bound: for \x4142 the length is 6 and the
        // room is 2 bytes plus the header. The header is written after decoding, from the count of
        // bytes that hex_decode returned.
        size_t bc = (len - 2) / 2 + VARHDRSZ;
        bytea *result = (bytea *) palloc(bc);
        uint32 n = hex_decode(inputText + 2, (uint32) (len - 2), VARDATA(result));
        SET_VARSIZE(result, n + VARHDRSZ);
        return PointerGetDatum(result);
    }
    /* The escape form: the measuring pass also validates. */
    uint32 count = esc_dec_len(inputText, (uint32) len);
    // Allocation and header both rely on the measured count, so esc_dec_len and esc_decode have to
    // agree on how many bytes the input stands for.
    bytea *result = (bytea *) palloc((Size) count + VARHDRSZ);
    SET_VARSIZE(result, count + VARHDRSZ);
    (void) esc_decode(inputText, (uint32) len, VARDATA(result));
    return PointerGetDatum(result);
}

// The bytea_output setting picks the notation. Both branches allocate exactly once, from a size
// worked out before the first character is written.
Datum byteaout(QX_FUNCTION_ARGS)
{
    bytea *vlena = DatumGetByteaPP(QX_GETARG_DATUM(0));
    const unsigned char *data = (const unsigned char *) VARDATA_ANY(vlena);
    uint32 n = VARSIZE_ANY_EXHDR(vlena);
    char *result;
    if (bytea_output == BYTEA_OUTPUT_HEX) {
        // Two digits for each byte, plus three for the backslash, the x and the terminator: 2
        // bytes of data need 7.
        result = (char *) palloc((Size) n * 2 + 3);
        result[0] = '\\';
        result[1] = 'x';
        uint32 w = hex_encode((const char *) data, n, result + 2);
        result[w + 2] = '\0';
    } else if (bytea_output == BYTEA_OUTPUT_ESCAPE) {
        // Starts at 1 for the terminator. The classes here must match those of the writing loop
        // below: a backslash takes 2 characters, a byte outside 0x20 to 0x7e takes 4, and the rest
        // take 1. If the two loops drift apart, the writer runs past the buffer.
        Size size = 1;
        for (uint32 i = 0; i < n; i++)
            size += data[i] == '\\' ? 2 : (data[i] < 0x20 || data[i] > 0x7e) ? 4 : 1;
        result = (char *) palloc(size);
        char *rp = result;
        for (uint32 i = 0; i < n; i++) {
            // Reading through unsigned char keeps bytes above 0x7f positive, which the range test
            // and the shifts need. Byte 200 becomes \310: 200 >> 6 is 3, (200 >> 3) & 7 is 1 and
            // 200 & 7 is 0.
            unsigned char c = data[i];
            if (c == '\\') {
                *rp++ = '\\';
                *rp++ = '\\';
            } else if (c < 0x20 || c > 0x7e) {
                *rp++ = '\\';
                *rp++ = (char) ('0' + (c >> 6));
                *rp++ = (char) ('0' + ((c >> 3) & 7));
                *rp++ = (char) ('0' + (c & 7));
            } else {
                *rp++ = (char) c;
            }
        }
        *rp = '\0';
    } else {
        // Raising at ERROR level does not return, so result is set whenever the return below is
        // reached.
        elog(ERROR, "unrecognized bytea_output setting: %d", bytea_output);
    }
    return CStringGetDatum(result);
}

// The rest of the message is the value itself: the bytes are copied raw, without the text call
// that textrecv uses.
Datum bytearecv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    int nbytes = buf->len - buf->cursor;
    bytea *result = (bytea *) palloc((Size) nbytes + VARHDRSZ);
    SET_VARSIZE(result, (uint32) nbytes + VARHDRSZ);
    zq_copymsgbytes(buf, VARDATA(result), nbytes);
    return PointerGetDatum(result);
}

// The binary form of a byte string is just its bytes, so an expanded copy of the argument serves
// as the message and no buffer has to be built.
Datum byteasend(QX_FUNCTION_ARGS)
{
    return PointerGetDatum(qx_detoast_datum_copy((varlena *) DatumGetPointer(QX_GETARG_DATUM(0))));
}

// Three-way comparison of two byte ranges that need no terminators; callers should use just the
// sign. Byte-order collations are settled by memcmp, others by strcoll with strcmp as the
// tie-breaker.
int varstr_cmp(const char *arg1, int len1, const char *arg2, int len2, Oid collid)
{
    /* The two byte-order collations need no lookup at all. */
    if (collid == C_COLLATION_OID || collid == POSIX_COLLATION_OID || lc_collate_is_c(collid)) {
        // Compares the common prefix, then lets the shorter string sort first: for "ab" and "abc"
        // two bytes tie, and 2 < 3 gives -1.
        int result = memcmp(arg1, arg2, (size_t) Min(len1, len2));
        if (result == 0 && len1 != len2)
            result = (len1 < len2) ? -1 : 1;
        return result;
    }
    // Past this point the order depends on a locale, so an unset collation is an error and not a
    // silent default.
    if (!OidIsValid(collid))
        ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_COLLATION),
                        errmsg("could not determine which collation to use for string comparison"),
                        errhint("Use the COLLATE clause to set the collation explicitly.")));

    /* strcoll needs terminators; short strings go through the stack. */
    constexpr int STACKBUFLEN = 1024;
    char a1buf[STACKBUFLEN];
    char a2buf[STACKBUFLEN];
    // A stack buffer holds at most 1023 bytes and the terminator, so a length of 1024 already goes
    // to the heap. Each side decides for itself; one may be on the stack while the other is not.
    char *a1p = len1 >= STACKBUFLEN ? (char *) palloc((Size) len1 + 1) : a1buf;
    char *a2p = len2 >= STACKBUFLEN ? (char *) palloc((Size) len2 + 1) : a2buf;
    memcpy(a1p, arg1, (size_t) len1);
    a1p[len1] = '\0';
    memcpy(a2p, arg2, (size_t) len2);
    a2p[len2] = '\0';

    int result = strcoll(a1p, a2p);
    /* Strings the locale ranks equal still differ unless their bytes do not. */
    if (result == 0)
        result = strcmp(a1p, a2p);

    // The pointer tells where the string was put: stack buffers must not reach pfree.
    if (a1p != a1buf)
        pfree(a1p);
    if (a2p != a2buf)
        pfree(a2p);
    return result;
}

// Both arguments must already be expanded. Short headers are fine, since the access macros cope
// with them, but a compressed or out-of-line value would be compared by its stored form.
int text_cmp(const text *arg1, const text *arg2, Oid collid)
{
    return varstr_cmp(VARDATA_ANY(arg1), (int) VARSIZE_ANY_EXHDR(arg1), VARDATA_ANY(arg2),
                      (int) VARSIZE_ANY_EXHDR(arg2), collid);
}

/*
 * The uncompressed payload size when the header tells it without expansion;
 * -1 for compressed or out-of-line values.
 */
static int32 plain_payload_size(const varlena *v)
{
    // For these values the header describes what is stored, not the payload after expansion, so
    // its size says nothing about equality.
    if (VARATT_IS_EXTERNAL(v) || VARATT_IS_COMPRESSED(v))
        return -1;
    return (int32) VARSIZE_ANY_EXHDR(v);
}

// Equality is decided by length and bytes alone, with no collation, which is why text and bytea
// can share it. Unequal lengths are found from the headers first, which spares expanding large
// values that cannot match.
static bool text_equal(Datum d1, Datum d2)
{
    const varlena *r1 = (const varlena *) DatumGetPointer(d1);
    const varlena *r2 = (const varlena *) DatumGetPointer(d2);
    int32 s1 = plain_payload_size(r1);
    int32 s2 = plain_payload_size(r2);
    // A size of -1 means unknown, so the shortcut applies just when both sizes are known.
    // Otherwise the values are expanded and their real lengths compared.
    if (s1 >= 0 && s2 >= 0 && s1 != s2)
        return false;
    text *t1 = DatumGetTextPP(d1);
    text *t2 = DatumGetTextPP(d2);
    bool result = VARSIZE_ANY_EXHDR(t1) == VARSIZE_ANY_EXHDR(t2) &&
                  memcmp(VARDATA_ANY(t1), VARDATA_ANY(t2), VARSIZE_ANY_EXHDR(t1)) == 0;
    // Releases whatever expansion allocated, so that many comparisons in one long-lived memory
    // context do not pile up copies.
    free_if_copy(t1, d1);
    free_if_copy(t2, d2);
    return result;
}

Datum texteq(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(text_equal(QX_GETARG_DATUM(0), QX_GETARG_DATUM(1)));
}

Datum textne(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(!text_equal(QX_GETARG_DATUM(0), QX_GETARG_DATUM(1)));
}

// Common frame of the ordering functions: expands both arguments, runs cmp under the call's
// collation and drops any copies. cmp must return a plain number and keep no pointer into the
// texts, as they may be gone afterwards.
int compare_text_args(FunctionCallFrame *fcinfo, int (*cmp)(const text *, const text *, Oid))
{
    text *t1 = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *t2 = DatumGetTextPP(QX_GETARG_DATUM(1));
    int result = cmp(t1, t2, QX_GET_COLLATION());
    free_if_copy(t1, QX_GETARG_DATUM(0));
    free_if_copy(t2, QX_GETARG_DATUM(1));
    return result;
}

/* text_cmp of the two arguments under the call's collation. */
static int text_cmp_args(FunctionCallFrame *fcinfo)
{
    return compare_text_args(fcinfo, text_cmp);
}

// These four operators and bttextcmp derive from one three-way result, so they cannot contradict
// each other; an index order and the operators that search it must agree.
Datum text_lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(text_cmp_args(fcinfo) < 0); }
Datum text_le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(text_cmp_args(fcinfo) <= 0); }
Datum text_gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(text_cmp_args(fcinfo) > 0); }
Datum text_ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(text_cmp_args(fcinfo) >= 0); }
Datum bttextcmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(text_cmp_args(fcinfo)); }

// On a tie the second argument is returned. The expanded copies are not freed here, because one of
// them is the result.
Datum text_larger(QX_FUNCTION_ARGS)
{
    text *t1 = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *t2 = DatumGetTextPP(QX_GETARG_DATUM(1));
    return PointerGetDatum(text_cmp(t1, t2, QX_GET_COLLATION()) > 0 ? t1 : t2);
}

// Like text_larger this returns the second argument on a tie, so for equal inputs both give the
// same one.
Datum text_smaller(QX_FUNCTION_ARGS)
{
    text *t1 = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *t2 = DatumGetTextPP(QX_GETARG_DATUM(1));
    return PointerGetDatum(text_cmp(t1, t2, QX_GET_COLLATION()) < 0 ? t1 : t2);
}

// Orders by raw bytes and then by length, whatever the collation. Strings that share a prefix
// therefore sort next to each other, which a locale's order does not promise.
int internal_text_pattern_compare(const text *arg1, const text *arg2)
{
    int len1 = (int) VARSIZE_ANY_EXHDR(arg1);
    int len2 = (int) VARSIZE_ANY_EXHDR(arg2);
    int result = memcmp(VARDATA_ANY(arg1), VARDATA_ANY(arg2), (size_t) Min(len1, len2));
    if (result != 0)
        return result;
    return len1 < len2 ? -1 : len1 > len2 ? 1 : 0;
}

static int pattern_cmp_args(FunctionCallFrame *fcinfo)
{
    // The lambda drops the collation argument to fit the callback's signature. It captures
    // nothing, which is what allows its conversion to a plain function pointer.
    return compare_text_args(fcinfo, [](const text *a, const text *b, Oid) {
        return internal_text_pattern_compare(a, b);
    });
}

Datum text_pattern_lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(pattern_cmp_args(fcinfo) < 0); }
Datum text_pattern_le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(pattern_cmp_args(fcinfo) <= 0); }
Datum text_pattern_ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(pattern_cmp_args(fcinfo) >= 0); }
Datum text_pattern_gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(pattern_cmp_args(fcinfo) > 0); }
Datum bttext_pattern_cmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(pattern_cmp_args(fcinfo)); }

/* Byte strings compare as the pattern family does: bytes, then length; equality as texts. */
Datum byteaeq(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(text_equal(QX_GETARG_DATUM(0), QX_GETARG_DATUM(1)));
}

Datum byteane(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(!text_equal(QX_GETARG_DATUM(0), QX_GETARG_DATUM(1)));
}

// The bytea ordering reuses the pattern comparison, since it looks at nothing but bytes and
// lengths.
Datum bytealt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(pattern_cmp_args(fcinfo) < 0); }
Datum byteale(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(pattern_cmp_args(fcinfo) <= 0); }
Datum byteagt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(pattern_cmp_args(fcinfo) > 0); }
Datum byteage(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(pattern_cmp_args(fcinfo) >= 0); }
Datum byteacmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(pattern_cmp_args(fcinfo)); }

Datum text_name(QX_FUNCTION_ARGS)
{
    text *s = DatumGetTextPP(QX_GETARG_DATUM(0));
    int len = (int) VARSIZE_ANY_EXHDR(s);
    /* Never split a multi-byte character at the name limit. */
    if (len >= NAMEDATALEN)
        len = qx_mbcliplen(VARDATA_ANY(s), len, NAMEDATALEN - 1);
    // The zero fill does two jobs: len is at most NAMEDATALEN - 1 here, so the copy below is
    // always terminated, and the unused tail has fixed contents instead of leftover memory.
    NameData *result = palloc0_object<NameData>();
    memcpy(NameStr(*result), VARDATA_ANY(s), (size_t) len);
    return NameGetDatum(result);
}

Datum name_text(QX_FUNCTION_ARGS)
{
    const NameData *s = (const NameData *) QX_GETARG_POINTER(0);
    // The scan for the terminator is bounded by the size of the name, so it cannot run beyond the
    // fixed-width field.
    return PointerGetDatum(cstring_to_text_with_len(NameStr(*s), (int) strnlen(NameStr(*s), NAMEDATALEN)));
}

/*
 * Lower-cases an unquoted identifier in place as the scanner folds
 * identifiers: A-Z always, high-bit bytes that the process locale calls
 * upper case through tolower.
 */
static void downcase_identifier_in_place(char *ident, int len)
{
    for (int i = 0; i < len; i++) {
        // isupper and tolower are defined for values of unsigned char; a plain char holding a
        // high-bit byte may be negative, which they do not accept.
        unsigned char ch = (unsigned char) ident[i];
        if (ch >= 'A' && ch <= 'Z')
            ch += 'a' - 'A';
        else if ((ch & 0x80) != 0 && isupper(ch))
            ch = (unsigned char) tolower(ch);
        ident[i] = (char) ch;
    }
}

// Cuts rawstring into names in place. The list entries point into rawstring, so the caller must
// own a writable copy and keep it for as long as the list is used. Returns false on bad syntax,
// when the list may already hold earlier names. Blank input is valid and gives an empty list. With
// a comma, the input Foo, "Bar""x" gives foo and Bar"x.
bool SplitIdentifierString(char *rawstring, char separator, List **namelist)
{
    char *nextp = rawstring;
    bool done = false;

    *namelist = NIL;
    while (isspace((unsigned char) *nextp))
        nextp++;
    if (*nextp == '\0')
        return true;

    do {
        char *curname;
        char *endp;
        if (*nextp == '"') {
            /* Runs to the next lone quote; "" stands for one quote. */
            curname = nextp + 1;
            for (;;) {
                // nextp stands on the opening quote, or on the quote kept from the last doubled
                // pair, so the search starts one further on. No closing quote at all is a syntax
                // error.
                endp = strchr(nextp + 1, '"');
                if (endp == nullptr)
                    return false;
                if (endp[1] != '"')
                    break;
                // Closes the gap left by one quote of a pair. Counting from endp, strlen covers
                // the rest of the string plus its terminator. For "a""b" the buffer becomes "a"b",
                // and the search goes on behind the kept quote to find the closing one.
                memmove(endp, endp + 1, strlen(endp));
                nextp = endp;
            }
            nextp = endp + 1;
        } else {
            curname = nextp;
            while (*nextp && *nextp != separator && !isspace((unsigned char) *nextp))
                nextp++;
            endp = nextp;
            // An unquoted name must have at least one character. This is what rejects a doubled
            // separator, as in a,,b, and a trailing one, as in a, where the loop comes round again
            // and finds nothing.
            if (curname == nextp)
                return false;
            downcase_identifier_in_place(curname, (int) (endp - curname));
        }

        // Blanks are skipped before the separator is looked for, so a whitespace separator would
        // not be recognised.
        while (isspace((unsigned char) *nextp))
            nextp++;
        // endp may still be pointing at this very separator, so the terminator is written after
        // the test. Writing it sooner would make the string seem to end with the first name.
        if (*nextp == separator) {
            nextp++;
            while (isspace((unsigned char) *nextp))
                nextp++;
        } else if (*nextp == '\0') {
            done = true;
        } else {
            return false;
        }

        *endp = '\0';
        truncate_identifier(curname, (int) strlen(curname), false);
        *namelist = lappend(*namelist, curname);
    } while (!done);
    return true;
}

List *textToQualifiedNameList(const text *textval)
{
    char *rawname = text_to_cstring(textval);
    List *result = stringToQualifiedNameList(rawname);
    // The working copy is released at once, so the returned names must not point into it.
    pfree(rawname);
    return result;
}

/* ---- measuring and cutting text by characters ---- */

/* Argument n as text or bytea, expanded. */
#define TEXT_ARG(n) DatumGetTextPP(QX_GETARG_DATUM(n))

// nbytes is 64 bits wide so that callers can add two lengths without wrapping. The header's room
// is taken off the limit because the caller allocates it on top of nbytes.
void check_result_length(uint64 nbytes, const char *routine)
{
    if (nbytes > MaxAllocSize - VARHDRSZ)
        ereport_as(routine, ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("requested length too large")));
}

// __builtin_FUNCTION() as a default argument is evaluated where the call is written, so routine
// holds the name of the calling function and an error is reported under that name. The other
// helpers with a routine parameter work the same way.
static int32 encoding_max_length(const char *routine = __builtin_FUNCTION())
{
    int32 eml = qx_database_encoding_max_length();
    if (eml < 1)
        elog_as(routine, ERROR, "invalid backend encoding: encoding max length < 1");
    return eml;
}

// Counts characters. In a single-byte encoding that equals the byte count, which
// toast_raw_datum_size gives without expanding the value; its result includes the header, hence
// the subtraction.
int32 text_length(Datum str)
{
    if (encoding_max_length() == 1)
        return (int32) (toast_raw_datum_size(str) - VARHDRSZ);
    const text *t = DatumGetTextPP(str);
    return qx_mbstrlen_with_len(VARDATA_ANY(t), (int32) VARSIZE_ANY_EXHDR(t));
}

// Turns a count of characters at p into bytes. There is no end check, so p must have at least n
// whole characters. In UTF-8, two characters of 2 bytes and 1 byte give 3.
int32 charlen_to_bytelen(const char *p, int32 n)
{
    if (qx_database_encoding_max_length() == 1)
        return n;
    const char *s = p;
    for (; n > 0; n--)
        s += qx_mblen(s);
    return (int32) (s - p);
}

Datum textlen(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(text_length(QX_GETARG_DATUM(0)));
}

// Counts bytes of the expanded payload, whatever the encoding and without expanding it.
Datum textoctetlen(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32((int32) (toast_raw_datum_size(QX_GETARG_DATUM(0)) - VARHDRSZ));
}

/* Two payloads in order; bytea shares it. */
static varlena *varlena_catenate(const varlena *t1, const varlena *t2, const char *routine = __builtin_FUNCTION())
{
    size_t len1 = VARSIZE_ANY_EXHDR(t1), len2 = VARSIZE_ANY_EXHDR(t2);
    // The sum is made in 64 bits and checked before allocation, so the 32-bit header size set
    // below cannot wrap.
    check_result_length((uint64) len1 + len2, routine);
    varlena *result = (varlena *) palloc(len1 + len2 + VARHDRSZ);
    SET_VARSIZE(result, (uint32) (len1 + len2 + VARHDRSZ));
    memcpy(VARDATA(result), VARDATA_ANY(t1), len1);
    memcpy(VARDATA(result) + len1, VARDATA_ANY(t2), len2);
    return result;
}

text *text_catenate(const text *t1, const text *t2)
{
    return varlena_catenate(t1, t2);
}

Datum textcat(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(text_catenate(TEXT_ARG(0), TEXT_ARG(1)));
}

static text *empty_text()
{
    return cstring_to_text_with_len("", 0);
}

/*
 * The 0-based byte offset and byte count (-1: to the end) of a 1-based
 * substring; false when it is empty. Shared by text and bytea. The end is
 * reckoned in 64 bits so that a huge count means "to the end".
 */
static bool substring_bounds(int32 start, int32 length, bool length_not_specified, int32 *first, int32 *count,
                             const char *routine = __builtin_FUNCTION())
{
    // A start before the first position is legal but uses up part of the length. For start -2 and
    // length 5 the window is -2 to 2, so S1 is 1, E is 3 and the count is 2.
    int32 S1 = std::max(start, 1);
    *first = S1 - 1;
    *count = -1;
    if (length_not_specified)
        return true;
    if (length < 0)
        ereport_as(routine, ERROR, (errcode(ERRCODE_SUBSTRING_ERROR), errmsg("negative substring length not allowed")));
    int64 E = (int64) start + length;
    // E is the position just after the window, so below 1 the whole window lies ahead of the
    // string. When E equals S1 the function still returns true with a count of 0, and callers have
    // to cope with that.
    if (E < 1)
        return false;
    *count = (int32) std::min<int64>(E - S1, INT32_MAX);
    return true;
}

// Takes the Datum unexpanded, so that a large stored value can be read in part. start and length
// count characters; with length_not_specified the length is ignored and the text runs to its end.
text *text_substring(Datum str, int32 start, int32 length, bool length_not_specified)
{
    int32 eml = encoding_max_length();
    int32 first, count;
    if (!substring_bounds(start, length, length_not_specified, &first, &count))
        return empty_text();
    varlena *v = (varlena *) DatumGetPointer(str);
    // One byte is one character here, so the bounds are already byte offsets and the slice is the
    // answer.
    if (eml == 1)
        return qx_detoast_datum_slice(v, first, count);

    /* Fetch only the bytes the wanted characters can occupy. */
    int32 slice_bytes = -1;
    // The slice starts at byte 0, because where a character begins is known just by walking there.
    // For start 3, length 2 and up to 4 bytes a character, (2 + 2) * 4 = 16 bytes suffice. The
    // product is made in 64 bits and capped.
    if (!length_not_specified)
        slice_bytes = (int32) std::min<int64>(((int64) first + count) * eml, INT32_MAX);
    // A plain value is already in memory and is read in place. slice then equals v, which belongs
    // to the caller, and the checks before each pfree rely on that.
    varlena *slice = (VARATT_IS_COMPRESSED(v) || VARATT_IS_EXTERNAL(v)) ? qx_detoast_datum_slice(v, 0, slice_bytes)
                                                                         : v;
    const char *p = VARDATA_ANY(slice);
    int32 slice_len = (int32) VARSIZE_ANY_EXHDR(slice);
    int32 K = slice_len == 0 ? 0 : qx_mbstrlen_with_len(p, slice_len);
    // K is the number of characters in the slice, so a start beyond it has nothing to return.
    if (slice_len == 0 || first + 1 > K) {
        if (slice != v)
            pfree(slice);
        return empty_text();
    }
    // The 1-based position just after the last wanted character, held to the characters present.
    // With first 2, count 2 and K 3 it is min(5, 4) = 4, so the second loop below steps over one
    // character.
    int32 E1 = length_not_specified ? K + 1 : (int32) std::min<int64>((int64) first + 1 + count, (int64) K + 1);
    const char *s = p;
    for (int32 i = 0; i < first; i++)
        s += qx_mblen(s);
    const char *e = s;
    for (int32 i = first + 1; i < E1; i++)
        e += qx_mblen(e);
    /* A character cut by the slice's end is not taken. */
    e = std::min(e, p + slice_len);
    text *result = cstring_to_text_with_len(s, (int) (e - s));
    if (slice != v)
        pfree(slice);
    return result;
}

Datum text_substr(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(text_substring(QX_GETARG_DATUM(0), QX_GETARG_INT32(1), QX_GETARG_INT32(2), false));
}

Datum text_substr_no_len(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(text_substring(QX_GETARG_DATUM(0), QX_GETARG_INT32(1), -1, true));
}

/* The first start - 1 and the rest after start + count of an overlay; checks both. */
static int32 overlay_second_start(int32 sp, int32 sl, const char *routine = __builtin_FUNCTION())
{
    // The head of the result is the first sp - 1 units, so a start of 0 or less would ask for a
    // negative length.
    if (sp <= 0)
        ereport_as(routine, ERROR, (errcode(ERRCODE_SUBSTRING_ERROR), errmsg("negative substring length not allowed")));
    int32 sp_pl_sl;
    // The builtin reports overflow instead of wrapping, so a huge sl is an error. For sp 3 and sl
    // 2 the tail begins at 5. A negative sl is accepted and moves the tail's start before sp,
    // which repeats part of the original.
    if (__builtin_add_overflow(sp, sl, &sp_pl_sl) || sp_pl_sl <= sl)
        ereport_as(routine, ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
    return sp_pl_sl;
}

/*
 * t1 with sl units from sp replaced by t2, cut by the given substring
 * routine (characters for text, bytes for bytea).
 */
static varlena *overlay_with(Datum t1, const varlena *t2, int32 sp, int32 sl,
                             varlena *(*substring)(Datum, int32, int32, bool),
                             const char *routine = __builtin_FUNCTION())
{
    // Overlaying abcdef with XY from 3 for 2: rest is 5, s1 is ab, s2 is ef, and the two joins
    // give abXYef. This runs first because it validates sp before sp - 1 is used as a length.
    int32 rest = overlay_second_start(sp, sl, routine);
    varlena *s1 = substring(t1, 1, sp - 1, false);
    varlena *s2 = substring(t1, rest, -1, true);
    varlena *head = varlena_catenate(s1, t2, routine);
    varlena *result = varlena_catenate(head, s2, routine);
    pfree(head);
    return result;
}

static text *text_overlay(Datum t1, const text *t2, int32 sp, int32 sl)
{
    return overlay_with(t1, t2, sp, sl, text_substring);
}

Datum textoverlay(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(text_overlay(QX_GETARG_DATUM(0), TEXT_ARG(1), QX_GETARG_INT32(2), QX_GETARG_INT32(3)));
}

// Without an explicit length, as many characters are replaced as the new text has; the bytea
// counterpart uses its byte count.
Datum textoverlay_no_len(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(text_overlay(QX_GETARG_DATUM(0), TEXT_ARG(1), QX_GETARG_INT32(2),
                                   text_length(QX_GETARG_DATUM(1))));
}

/* ---- substring search ---- */

/* The skip table's mask for a searchable span of d characters. */
static int skip_mask(int32 d)
{
    // Each result is a power of two less one, so masking a character with it gives a table slot
    // directly. Short spans get small tables, since filling a large one would cost more than the
    // skipping saves.
    if (d < 16)
        return 3;
    if (d < 64)
        return 7;
    if (d < 128)
        return 15;
    if (d < 512)
        return 31;
    if (d < 2048)
        return 63;
    if (d < 4096)
        return 127;
    return 255;
}

// Fills the table that tells position_next how far the needle may move, judged by the haystack
// character under the needle's last one. Ch is the unit compared: bytes in single-byte encodings,
// wide characters otherwise.
template <typename Ch>
static void build_skip_table(TextPositionContext *state, const Ch *needle)
{
    int32 len1 = state->len1, len2 = state->len2;
    // A one-character needle is searched by a plain scan, and one longer than the haystack cannot
    // match; position_next handles both without touching the table.
    if (len2 < 2 || len2 > len1)
        return;
    state->skiptablemask = skip_mask(len1 - len2);
    // A character that does not occur in the needle lets the needle move past it entirely, by its
    // full length.
    for (int i = 0; i <= state->skiptablemask; i++)
        state->skiptable[i] = len2;
    int32 last = len2 - 1;
    // Later occurrences overwrite earlier ones, leaving the smallest move. Characters that share a
    // slot also end up with the smaller move, which can cost time but cannot jump over a match.
    // The last needle character is left out, as its distance of 0 would stop the search from
    // advancing. For abc the table gets a: 2 and b: 1.
    for (int32 i = 0; i < last; i++)
        state->skiptable[(uint32) needle[i] & (uint32) state->skiptablemask] = last - i;
}

// Prepares a search for t2 in t1 and must precede text_position_next. In a single-byte encoding
// the state points into both texts, so they have to outlive it. Otherwise both are turned into
// wide characters, so that a match cannot begin inside a character and positions count characters.
void text_position_setup(const text *t1, const text *t2, TextPositionContext *state)
{
    int32 len1 = (int32) VARSIZE_ANY_EXHDR(t1), len2 = (int32) VARSIZE_ANY_EXHDR(t2);
    // build_skip_table may return early, and the mask then still has a defined value.
    state->skiptablemask = 0;
    if (qx_database_encoding_max_length() == 1) {
        state->use_wchar = false;
        state->str1 = VARDATA_ANY(t1);
        state->str2 = VARDATA_ANY(t2);
        state->len1 = len1;
        state->len2 = len2;
        build_skip_table(state, (const unsigned char *) state->str2);
    } else {
        state->use_wchar = true;
        // A character takes at least one byte, so the byte length is enough room for the wide
        // form, with one more for a terminator. len1 in the state is then the number of
        // characters, not bytes.
        state->wstr1 = (qx_wchar *) palloc(((Size) len1 + 1) * sizeof(qx_wchar));
        state->len1 = qx_mb2wchar_with_len(VARDATA_ANY(t1), state->wstr1, len1);
        state->wstr2 = (qx_wchar *) palloc(((Size) len2 + 1) * sizeof(qx_wchar));
        state->len2 = qx_mb2wchar_with_len(VARDATA_ANY(t2), state->wstr2, len2);
        build_skip_table(state, state->wstr2);
    }
}

// start and the result are 1-based positions, and 0 means no match at or after start. Candidates
// are compared from their last character backwards, as the skip table is keyed on that character.
template <typename Ch>
static int32 position_next(int32 start, const TextPositionContext *state, const Ch *hay, const Ch *needle)
{
    int32 haystack_len = state->len1, needle_len = state->len2;
    int32 start0 = start - 1;
    // The needle does not fit into what is left. Callers that resume just after a match at the
    // very end of the haystack get their 0 here.
    if ((int64) haystack_len < (int64) start0 + needle_len)
        return 0;
    if (needle_len == 1) {
        for (int32 i = start0; i < haystack_len; i++)
            if (hay[i] == needle[0])
                return i + 1;
        return 0;
    }
    const Ch *haystack_end = hay + haystack_len;
    const Ch *needle_last = needle + needle_len - 1;
    // hptr is where the needle's last character would lie. Searching xxabc for abc starts at index
    // 2 on a, moves by 2 to the c at index 4, matches backwards to index 2 and returns 3.
    for (const Ch *hptr = hay + start0 + needle_len - 1; hptr < haystack_end;) {
        if (*hptr == *needle_last) {
            /* a needle that almost matches everywhere costs haystack times needle */
            CHECK_FOR_INTERRUPTS();
            const Ch *h = hptr, *n = needle_last;
            while (n > needle && *(h - 1) == *(n - 1)) {
                h--;
                n--;
            }
            if (n == needle)
                return (int32) (h - hay) + 1;
        }
        // Used both when the last character differs and when a longer comparison fails. Each table
        // entry is at least 1, so the loop ends.
        hptr += state->skiptable[(uint32) *hptr & (uint32) state->skiptablemask];
    }
    return 0;
}

int32 text_position_next(int32 start, const TextPositionContext *state)
{
    // An empty needle matches at start itself and makes no progress, so a caller that loops over
    // matches must rule it out beforehand, as replace_text and split_text do.
    if (state->len2 <= 0)
        return start;
    if (state->use_wchar)
        return position_next(start, state, state->wstr1, state->wstr2);
    return position_next(start, state, (const unsigned char *) state->str1, (const unsigned char *) state->str2);
}

void text_position_cleanup(TextPositionContext *state)
{
    // The wide copies belong to the state; the byte pointers belong to the caller's texts and are
    // left alone.
    if (state->use_wchar) {
        pfree(state->wstr1);
        pfree(state->wstr2);
    }
}

int32 text_position(const text *t1, const text *t2)
{
    TextPositionContext state;
    text_position_setup(t1, t2, &state);
    int32 result = text_position_next(1, &state);
    text_position_cleanup(&state);
    return result;
}

Datum textpos(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(text_position(TEXT_ARG(0), TEXT_ARG(1)));
}

// Builds the result from pieces of the source, alternating with the replacement. Positions from
// the search count characters while the copying needs bytes, so start and start_ptr are two views
// of the same place and must move together.
Datum replace_text(QX_FUNCTION_ARGS)
{
    text *src_text = TEXT_ARG(0);
    text *from_sub_text = TEXT_ARG(1);
    text *to_sub_text = TEXT_ARG(2);
    TextPositionContext state;
    text_position_setup(src_text, from_sub_text, &state);
    int32 src_len = state.len1, from_len = state.len2;
    // An empty source or an empty search string changes nothing, so the source itself is returned;
    // the same goes for no match.
    if (src_len < 1 || from_len < 1) {
        text_position_cleanup(&state);
        QX_RETURN_POINTER(src_text);
    }
    int32 curr = text_position_next(1, &state);
    if (curr == 0) {
        text_position_cleanup(&state);
        QX_RETURN_POINTER(src_text);
    }
    const char *start_ptr = VARDATA_ANY(src_text);
    StringInfoData str;
    initStringInfo(&str);
    int32 start = 1;
    while (curr > 0) {
        CHECK_FOR_INTERRUPTS();
        // For a.b.c with the dot as search text, the first match is at 2 and start is 1, so one
        // character is copied. start then becomes 3 and the next match is at 4.
        int32 chunk = charlen_to_bytelen(start_ptr, curr - start);
        appendBinaryStringInfo(&str, start_ptr, chunk);
        appendStringInfoText(&str, to_sub_text);
        start_ptr += chunk;
        start_ptr += charlen_to_bytelen(start_ptr, from_len);
        start = curr + from_len;
        // The search resumes in the source behind the match, so matches do not overlap and
        // inserted text is not searched again.
        curr = text_position_next(start, &state);
    }
    // Whatever follows the last match, which may be nothing.
    appendBinaryStringInfo(&str, start_ptr,
                           (int) (VARSIZE_ANY_EXHDR(src_text) - (size_t) (start_ptr - VARDATA_ANY(src_text))));
    text_position_cleanup(&state);
    text *result = cstring_to_text_with_len(str.data, str.len);
    pfree(str.data);
    QX_RETURN_POINTER(result);
}

Datum split_text(QX_FUNCTION_ARGS)
{
    // The same argument is held twice: expanded for the search, and as a Datum for text_substring.
    Datum source = QX_GETARG_DATUM(0);
    text *inputstring = TEXT_ARG(0);
    text *fldsep = TEXT_ARG(1);
    int32 fldnum = QX_GETARG_INT32(2);
    if (fldnum < 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("field position must be greater than zero")));

    TextPositionContext state;
    text_position_setup(inputstring, fldsep, &state);
    int32 inputstring_len = state.len1, fldsep_len = state.len2;
    if (inputstring_len < 1) {
        text_position_cleanup(&state);
        QX_RETURN_POINTER(empty_text());
    }
    // An empty separator splits nothing: the whole string is field 1 and other fields are empty.
    if (fldsep_len < 1) {
        text_position_cleanup(&state);
        QX_RETURN_POINTER(fldnum == 1 ? inputstring : empty_text());
    }
    int32 start_posn = 1;
    int32 end_posn = text_position_next(1, &state);
    if (end_posn == 0) {
        text_position_cleanup(&state);
        QX_RETURN_POINTER(fldnum == 1 ? inputstring : empty_text());
    }
    // Each round moves to the next field. For a,b,c and field 2 the first separator is at 2;
    // fldnum drops to 1, start_posn becomes 3 and end_posn 4; then fldnum reaches 0 and the field
    // is the one character from 3.
    while (end_posn > 0 && --fldnum > 0) {
        start_posn = end_posn + fldsep_len;
        end_posn = text_position_next(start_posn, &state);
    }
    text_position_cleanup(&state);
    // fldnum above 0 means the separators ran out first. Exactly 1 left means the wanted field is
    // the last one, reaching to the end of the string; more than 1 means there is no such field,
    // which gives an empty text, not an error.
    if (fldnum > 0)
        QX_RETURN_POINTER(fldnum == 1 ? text_substring(source, start_posn, -1, true) : empty_text());
    QX_RETURN_POINTER(text_substring(source, start_posn, end_posn - start_posn, false));
}

Datum text_left(QX_FUNCTION_ARGS)
{
    text *str = TEXT_ARG(0);
    const char *p = VARDATA_ANY(str);
    int32 len = (int32) VARSIZE_ANY_EXHDR(str);
    int32 n = QX_GETARG_INT32(1);
    // A negative n leaves out that many characters from the end: 5 characters and -2 keep 3.
    if (n < 0)
        n = qx_mbstrlen_with_len(p, len) + n;
    QX_RETURN_POINTER(cstring_to_text_with_len(p, qx_mbcharcliplen(p, len, n)));
}

Datum text_right(QX_FUNCTION_ARGS)
{
    text *str = TEXT_ARG(0);
    const char *p = VARDATA_ANY(str);
    int32 len = (int32) VARSIZE_ANY_EXHDR(str);
    int32 n = QX_GETARG_INT32(1);
    // k is the number of characters to drop from the front. With 5 characters, n = 2 drops 3 and n
    // = -2 drops 2. It is 64 bits wide because the smallest int32 has no positive counterpart.
    // Zero or less keeps the whole text.
    int64 k = n < 0 ? -(int64) n : (int64) qx_mbstrlen_with_len(p, len) - n;
    int32 off = k <= 0 ? 0 : qx_mbcharcliplen(p, len, (int32) std::min<int64>(k, INT32_MAX));
    QX_RETURN_POINTER(cstring_to_text_with_len(p + off, len - off));
}

Datum text_reverse(QX_FUNCTION_ARGS)
{
    text *str = TEXT_ARG(0);
    const char *p = VARDATA_ANY(str);
    int32 len = (int32) VARSIZE_ANY_EXHDR(str);
    const char *endp = p + len;
    text *result = (text *) palloc((Size) len + VARHDRSZ);
    // Filled from the back while the source is read from the front. The byte length is unchanged,
    // so the exact size is known at once.
    char *dst = VARDATA(result) + len;
    SET_VARSIZE(result, (uint32) len + VARHDRSZ);
    if (qx_database_encoding_max_length() > 1) {
        while (p < endp) {
            // A multi-byte character is moved as a block, keeping its bytes in order. The minimum
            // stops a character whose length runs past the end of the text from reading beyond it.
            int sz = std::min<int>(qx_mblen(p), (int) (endp - p));
            dst -= sz;
            memcpy(dst, p, (size_t) sz);
            p += sz;
        }
    } else {
        while (p < endp)
            *(--dst) = *p++;
    }
    QX_RETURN_POINTER(result);
}

/* ---- byte strings ---- */

Datum byteaoctetlen(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32((int32) (toast_raw_datum_size(QX_GETARG_DATUM(0)) - VARHDRSZ));
}

Datum byteacat(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(varlena_catenate(DatumGetByteaPP(QX_GETARG_DATUM(0)), DatumGetByteaPP(QX_GETARG_DATUM(1))));
}

// The bounds are bytes here, so they go straight to the slice call in any encoding. A count of -1
// takes everything from first on.
static bytea *bytea_substring(Datum str, int32 start, int32 length, bool length_not_specified)
{
    int32 first, count;
    if (!substring_bounds(start, length, length_not_specified, &first, &count))
        return cstring_to_text_with_len("", 0);
    return qx_detoast_datum_slice((varlena *) DatumGetPointer(str), first, count);
}

Datum bytea_substr(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(bytea_substring(QX_GETARG_DATUM(0), QX_GETARG_INT32(1), QX_GETARG_INT32(2), false));
}

Datum bytea_substr_no_len(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(bytea_substring(QX_GETARG_DATUM(0), QX_GETARG_INT32(1), -1, true));
}

static bytea *bytea_overlay(Datum t1, const bytea *t2, int32 sp, int32 sl)
{
    return overlay_with(t1, t2, sp, sl, bytea_substring);
}

Datum byteaoverlay(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(bytea_overlay(QX_GETARG_DATUM(0), DatumGetByteaPP(QX_GETARG_DATUM(1)), QX_GETARG_INT32(2),
                                    QX_GETARG_INT32(3)));
}

Datum byteaoverlay_no_len(QX_FUNCTION_ARGS)
{
    bytea *t2 = DatumGetByteaPP(QX_GETARG_DATUM(1));
    QX_RETURN_POINTER(bytea_overlay(QX_GETARG_DATUM(0), t2, QX_GETARG_INT32(2), (int32) VARSIZE_ANY_EXHDR(t2)));
}

// Returns the 1-based position of the first match, 1 for an empty pattern and 0 for none. It
// compares bytes without regard to encoding. A pattern longer than the value makes the loop's
// limit negative, so nothing is tried.
Datum byteapos(QX_FUNCTION_ARGS)
{
    bytea *t1 = DatumGetByteaPP(QX_GETARG_DATUM(0));
    bytea *t2 = DatumGetByteaPP(QX_GETARG_DATUM(1));
    int32 len1 = (int32) VARSIZE_ANY_EXHDR(t1), len2 = (int32) VARSIZE_ANY_EXHDR(t2);
    if (len2 <= 0)
        QX_RETURN_INT32(1);
    const char *p1 = VARDATA_ANY(t1), *p2 = VARDATA_ANY(t2);
    for (int32 off = 0; off <= len1 - len2; off++) {
        if (p1[off] != p2[0])
            continue;
        /* each near match compares up to the whole pattern */
        CHECK_FOR_INTERRUPTS();
        if (memcmp(p1 + off, p2, (size_t) len2) == 0)
            QX_RETURN_INT32(off + 1);
    }
    QX_RETURN_INT32(0);
}

/* Refuses an index outside 0..limit - 1 (limit in 64 bits: 8 x a byte count may pass 2^31). */
static void check_bytea_index(int32 n, int64 limit, const char *routine = __builtin_FUNCTION())
{
    // An empty value has a limit of 0, so every index is refused.
    if (n < 0 || n >= limit)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                    errmsg("index %d out of valid range, 0..%lld", n, (long long) (limit - 1))));
}

Datum byteaGetByte(QX_FUNCTION_ARGS)
{
    bytea *v = DatumGetByteaPP(QX_GETARG_DATUM(0));
    int32 n = QX_GETARG_INT32(1);
    check_bytea_index(n, (int64) VARSIZE_ANY_EXHDR(v));
    // The unsigned view gives 0 to 255, not negative numbers for high bytes.
    QX_RETURN_INT32(((const unsigned char *) VARDATA_ANY(v))[n]);
}

Datum byteaGetBit(QX_FUNCTION_ARGS)
{
    bytea *v = DatumGetByteaPP(QX_GETARG_DATUM(0));
    int32 n = QX_GETARG_INT32(1);
    check_bytea_index(n, (int64) VARSIZE_ANY_EXHDR(v) * 8);
    // Bits are numbered from the low end of each byte: bit 10 is in byte 1, at weight 4.
    int byte = ((const unsigned char *) VARDATA_ANY(v))[n / 8];
    QX_RETURN_INT32((byte >> (n % 8)) & 1);
}

/* A plain copy of the argument for the setters. */
static bytea *bytea_copy_arg(Datum d)
{
    // Full expansion gives a value with the ordinary header, which VARSIZE and VARDATA require.
    // Copying it afterwards means that the setters do not alter the argument, which the call may
    // have handed back unchanged.
    bytea *v = (bytea *) qx_detoast_datum((varlena *) DatumGetPointer(d));
    bytea *copy = (bytea *) palloc(VARSIZE(v));
    memcpy(copy, v, VARSIZE(v));
    return copy;
}

Datum byteaSetByte(QX_FUNCTION_ARGS)
{
    bytea *res = bytea_copy_arg(QX_GETARG_DATUM(0));
    int32 n = QX_GETARG_INT32(1);
    check_bytea_index(n, (int64) VARSIZE(res) - VARHDRSZ);
    /* Only the low eight bits are stored. */
    ((unsigned char *) VARDATA(res))[n] = (unsigned char) QX_GETARG_INT32(2);
    QX_RETURN_POINTER(res);
}

Datum byteaSetBit(QX_FUNCTION_ARGS)
{
    bytea *res = bytea_copy_arg(QX_GETARG_DATUM(0));
    int32 n = QX_GETARG_INT32(1);
    int32 newBit = QX_GETARG_INT32(2);
    check_bytea_index(n, ((int64) VARSIZE(res) - VARHDRSZ) * 8);
    if (newBit != 0 && newBit != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("new bit must be 0 or 1")));
    // For n = 10 this is byte 1 and the mask is 1 << 2, or 4. The new bit was checked above, so it
    // is either cleared or set, and the other seven bits stay.
    unsigned char *byte = (unsigned char *) VARDATA(res) + n / 8;
    if (newBit == 0)
        *byte = (unsigned char) (*byte & ~(1 << (n % 8)));
    else
        *byte = (unsigned char) (*byte | (1 << (n % 8)));
    QX_RETURN_POINTER(res);
}

/* ---- building text from values ---- */

/* The text form of argument i of any type, by its type at the call site. */
static char *any_arg_text(FunctionCallFrame *fcinfo, int i, const char *callee,
                          const char *routine = __builtin_FUNCTION())
{
    // The parameter accepts any type, so the value does not say what it is; the type comes from
    // the expression that made the call. Without one the output function cannot be found, and that
    // is an error.
    Oid valtype = get_fn_expr_argtype(fcinfo->function, i);
    if (!OidIsValid(valtype))
        elog_as(routine, ERROR, "could not determine data type of %s input", callee);
    Oid typOutput;
    bool typIsVarlena;
    getTypeOutputInfo(valtype, &typOutput, &typIsVarlena);
    return OidOutputFunctionCall(typOutput, QX_GETARG_DATUM(i));
}

/* The non-null arguments from argidx on, sep between them. */
static text *concat_internal(const char *sepstr, int seplen, int argidx, FunctionCallFrame *fcinfo)
{
    StringInfoData str;
    initStringInfo(&str);
    // Tracks whether something has been written, not whether i is the first index, because leading
    // nulls are skipped: with a comma, the values null, a, null, b give a,b.
    bool first_arg = true;
    for (int i = argidx; i < QX_NARGS(); i++) {
        if (QX_ARGISNULL(i))
            continue;
        if (!first_arg)
            appendBinaryStringInfo(&str, sepstr, seplen);
        first_arg = false;
        char *s = any_arg_text(fcinfo, i, "concat()");
        appendStringInfoString(&str, s);
        pfree(s);
    }
    text *result = cstring_to_text_with_len(str.data, str.len);
    pfree(str.data);
    return result;
}

Datum text_concat(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(concat_internal("", 0, 0, fcinfo));
}

Datum text_concat_ws(QX_FUNCTION_ARGS)
{
    // Just a null separator makes the result null; null values among the others are left out.
    if (QX_ARGISNULL(0))
        QX_RETURN_NULL();
    text *sep = TEXT_ARG(0);
    QX_RETURN_POINTER(concat_internal(VARDATA_ANY(sep), (int) VARSIZE_ANY_EXHDR(sep), 1, fcinfo));
}

static void unterminated_conversion(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("unterminated conversion specifier")));
}

static void argument_number_out_of_range(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("argument number is out of range")));
}

/* One s, I or L conversion of an argument. */
static void text_format_string_conversion(StringInfo buf, char conversion, FunctionCallFrame *fcinfo, int arg)
{
    if (QX_ARGISNULL(arg)) {
        if (conversion == 'L')
            appendStringInfoString(buf, "NULL");
        else if (conversion == 'I')
            ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                            errmsg("null values cannot be formatted as an SQL identifier")));
        return;
    }
    char *str = any_arg_text(fcinfo, arg, "format()");
    if (conversion == 'I') {
        appendStringInfoString(buf, quote_identifier(str));
    } else if (conversion == 'L') {
        char *qstr = quote_literal_cstr(str);
        appendStringInfoString(buf, qstr);
        pfree(qstr);
    } else {
        appendStringInfoString(buf, str);
    }
    pfree(str);
}

// Copies the format string and expands its conversions. Argument 0 is the format itself, so the
// first value is argument 1 and written numbers serve as indexes unchanged. arg remembers the last
// argument used: after %3$s a plain %s takes argument 4.
Datum text_format(QX_FUNCTION_ARGS)
{
    if (QX_ARGISNULL(0))
        QX_RETURN_NULL();
    text *fmt = TEXT_ARG(0);
    const char *cp = VARDATA_ANY(fmt);
    const char *end_ptr = cp + VARSIZE_ANY_EXHDR(fmt);
    int nargs = QX_NARGS();
    int arg = 0;
    StringInfoData str;
    initStringInfo(&str);
    for (; cp < end_ptr; cp++) {
        if (*cp != '%') {
            appendStringInfoCharMacro(&str, *cp);
            continue;
        }
        // Steps past the percent sign; one at the very end of the format has no conversion letter.
        if (++cp >= end_ptr)
            unterminated_conversion();
        if (*cp == '%') {
            appendStringInfoCharMacro(&str, *cp);
            continue;
        }
        if (*cp < '0' || *cp > '9') {
            if (++arg <= 0)
                argument_number_out_of_range();
        } else {
            // Reads the digits of an explicit position such as %2$s. When the loop ends, cp is on
            // the first character that is not a digit, and that must be the dollar sign.
            int32 position = 0;
            do {
                int32 newPos = position * 10 + (*cp - '0');
                if (newPos / 10 != position)
                    argument_number_out_of_range();
                position = newPos;
                ++cp;
            } while (cp < end_ptr && *cp >= '0' && *cp <= '9');
            /* A dollar sign and the conversion letter must follow. */
            if (cp >= end_ptr || *cp != '$' || cp + 1 >= end_ptr)
                unterminated_conversion();
            ++cp;
            if (position == 0)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("conversion specifies argument 0, but arguments are numbered from 1")));
            arg = position;
        }
        // nargs counts the format too, so the highest valid index is nargs - 1. The check comes
        // before the letter is looked at, so a missing argument is reported ahead of an unknown
        // letter.
        if (arg > nargs - 1)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("too few arguments for format")));
        switch (*cp) {
        case 's':
        case 'I':
        case 'L':
            // cp stays on the conversion letter; the increment of the outer loop moves past it.
            text_format_string_conversion(&str, *cp, fcinfo, arg);
            break;
        default:
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unrecognized conversion specifier \"%c\"", *cp)));
        }
    }
    text *result = cstring_to_text_with_len(str.data, str.len);
    pfree(str.data);
    QX_RETURN_POINTER(result);
}

Datum text_format_nv(QX_FUNCTION_ARGS)
{
    return text_format(fcinfo);
}

/* Lower-case hexadecimal digits of value, most significant first, no leading zeros. */
static text *to_hex_text(uint64 value)
{
    static const char digits[] = "0123456789abcdef";
    // A 64-bit value has at most 16 hexadecimal digits, so the buffer is ample. It is filled from
    // its end, because division yields the lowest digit first.
    char buf[32];
    char *ptr = buf + sizeof(buf);
    // The test comes after the first digit, so 0 gives "0" and not an empty text. 255 gives f
    // twice.
    do {
        *--ptr = digits[value % 16];
        value /= 16;
    } while (value != 0);
    return cstring_to_text_with_len(ptr, (int) (buf + sizeof(buf) - ptr));
}

Datum to_hex32(QX_FUNCTION_ARGS)
{
    // The cast to uint32 comes before the widening to 64 bits, so -1 gives eight f digits;
    // widening the signed value would give sixteen.
    QX_RETURN_POINTER(to_hex_text((uint32) QX_GETARG_INT32(0)));
}

Datum to_hex64(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(to_hex_text((uint64) QX_GETARG_INT64(0)));
}

static text *md5_of(const varlena *v, const char *routine = __builtin_FUNCTION())
{
    // 32 hexadecimal digits and a terminator, which cstring_to_text relies on to find the length.
    char hexsum[33];
    if (!qx_md5_hash(VARDATA_ANY(v), VARSIZE_ANY_EXHDR(v), hexsum))
        ereport_as(routine, ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return cstring_to_text(hexsum);
}

Datum md5_text(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(md5_of(TEXT_ARG(0)));
}

Datum md5_bytea(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(md5_of(DatumGetByteaPP(QX_GETARG_DATUM(0))));
}

// Reports how much room the value takes as stored, so a compressed one counts with its compressed
// size. The type's length is the same for each call through one function record, so it is looked
// up once and kept there.
Datum qx_column_size(QX_FUNCTION_ARGS)
{
    ResolvedFunction *flinfo = fcinfo->function;
    int32 typlen;
    if (flinfo != nullptr && flinfo->extra != nullptr) {
        typlen = *(int32 *) flinfo->extra;
    } else {
        Oid argtypeid = get_fn_expr_argtype(flinfo, 0);
        typlen = get_typlen(argtypeid);
        if (typlen == 0)
            elog(ERROR, "cache lookup failed for type %u", argtypeid);
        if (flinfo != nullptr) {
            // Allocated in the function record's own context, so that it lives as long as the
            // pointer to it and not just for this call.
            flinfo->extra = MemoryContextAlloc(flinfo->context, sizeof(int32));
            *(int32 *) flinfo->extra = typlen;
        }
    }
    Datum value = QX_GETARG_DATUM(0);
    // A length of -1 marks values with a length header and -2 marks C strings, whose terminator is
    // counted too. Other types have a fixed size, and the value need not be looked at.
    if (typlen == -1)
        QX_RETURN_INT32((int32) toast_datum_size(value));
    if (typlen == -2)
        QX_RETURN_INT32((int32) strlen(DatumGetCString(value)) + 1);
    QX_RETURN_INT32(typlen);
}

/* ---- text to and from arrays of text ---- */

/* Whether the bytes equal the null string (absent: never). */
static bool is_null_string(const char *s, int len, const text *null_string)
{
    return null_string != nullptr && (int) VARSIZE_ANY_EXHDR(null_string) == len &&
           memcmp(VARDATA_ANY(null_string), s, (size_t) len) == 0;
}

static ArrayBuilder *accum_field(ArrayBuilder *astate, const char *s, int len, const text *null_string)
{
    // The field is compared before anything is built, so a null element costs no text allocation.
    // The first call passes a null builder and later ones the builder returned before.
    bool isnull = is_null_string(s, len, null_string);
    Datum value = isnull ? (Datum) 0 : PointerGetDatum(cstring_to_text_with_len(s, len));
    return accumArrayResult(astate, value, isnull, TEXTOID, CurrentMemoryContext);
}

static Datum text_to_array_internal(FunctionCallFrame *fcinfo)
{
    if (QX_ARGISNULL(0))
        QX_RETURN_NULL();
    text *inputstring = TEXT_ARG(0);
    // The third argument may be absent or null; either way no field is turned into a null element.
    const text *null_string = (QX_NARGS() > 2 && !QX_ARGISNULL(2)) ? TEXT_ARG(2) : nullptr;
    const char *start_ptr = VARDATA_ANY(inputstring);
    int inputstring_len = (int) VARSIZE_ANY_EXHDR(inputstring);
    ArrayBuilder *astate = nullptr;

    if (!QX_ARGISNULL(1)) {
        text *fldsep = TEXT_ARG(1);
        TextPositionContext state;
        text_position_setup(inputstring, fldsep, &state);
        int32 chars = state.len1, fldsep_len = state.len2;
        if (chars < 1) {
            text_position_cleanup(&state);
            QX_RETURN_POINTER(construct_empty_array(TEXTOID));
        }
        if (fldsep_len < 1) {
            text_position_cleanup(&state);
            bool isnull = is_null_string(start_ptr, inputstring_len, null_string);
            // An empty separator splits nothing, so the whole input is the single element, though
            // it may still match the null string.
            QX_RETURN_POINTER(create_singleton_array(fcinfo, TEXTOID, PointerGetDatum(inputstring), isnull, 1));
        }
        int32 start_posn = 1;
        for (;;) {
            CHECK_FOR_INTERRUPTS();
            // As in replace_text, start_posn counts characters and start_ptr bytes, and they
            // advance together. Empty fields are kept: a,,b gives three elements, and a, gives a
            // and an empty one.
            int32 end_posn = text_position_next(start_posn, &state);
            // With no further separator the field runs to the end of the input, so its length is a
            // matter of pointers and needs no character count.
            int chunk_len = end_posn == 0 ? (int) (VARDATA_ANY(inputstring) + inputstring_len - start_ptr)
                                          : charlen_to_bytelen(start_ptr, end_posn - start_posn);
            astate = accum_field(astate, start_ptr, chunk_len, null_string);
            if (end_posn == 0)
                break;
            start_posn = end_posn + fldsep_len;
            start_ptr += chunk_len;
            start_ptr += charlen_to_bytelen(start_ptr, fldsep_len);
        }
        text_position_cleanup(&state);
    } else {
        /* No delimiter: every character is one element. */
        if (inputstring_len < 1)
            QX_RETURN_POINTER(construct_empty_array(TEXTOID));
        const char *end = start_ptr + inputstring_len;
        while (start_ptr < end) {
            CHECK_FOR_INTERRUPTS();
            int chunk_len = std::min<int>(qx_mblen(start_ptr), (int) (end - start_ptr));
            astate = accum_field(astate, start_ptr, chunk_len, null_string);
            start_ptr += chunk_len;
        }
    }
    // Empty input has returned earlier on both paths, so at least one field was added and astate
    // is not null.
    QX_RETURN_DATUM(makeArrayResult(astate, CurrentMemoryContext));
}

Datum text_to_array(QX_FUNCTION_ARGS)
{
    return text_to_array_internal(fcinfo);
}

Datum text_to_array_null(QX_FUNCTION_ARGS)
{
    return text_to_array_internal(fcinfo);
}

// Joins the elements in iteration order with fldsep between them, without marking dimensions. A
// null null_string means that null elements are left out, separator included.
static text *array_to_text_internal(FunctionCallFrame *fcinfo, ArrayValue *v, const char *fldsep,
                                    const char *null_string)
{
    if (ArrayGetNItems(ARR_NDIM(v), ARR_DIMS(v)) == 0)
        return empty_text();
    // The element type's output function is looked up through a cache tied to the call, so it is
    // not searched for at each element.
    ArrayElementCache *cache = array_io_cache(fcinfo, ARR_ELEMTYPE(v), IOFunc_output);
    StringInfoData buf;
    initStringInfo(&buf);
    // As in concat_internal, the separator depends on something having been printed: null, 1, 2
    // without a null string gives 1,2. An element whose text is empty still counts as printed.
    bool printed = false;
    ArrayIteratorState *it = array_create_iterator(v, 0);
    Datum value;
    bool isnull;
    while (array_iterate(it, &value, &isnull)) {
        CHECK_FOR_INTERRUPTS();
        if (isnull && null_string == nullptr)
            continue;
        if (printed)
            appendStringInfoString(&buf, fldsep);
        if (isnull) {
            appendStringInfoString(&buf, null_string);
        } else {
            char *s = OutputFunctionCall(&cache->proc, value);
            appendStringInfoString(&buf, s);
            pfree(s);
        }
        printed = true;
    }
    array_free_iterator(it);
    text *result = cstring_to_text_with_len(buf.data, buf.len);
    pfree(buf.data);
    return result;
}

// Reads its arguments without testing for null, so it must not be called with one.
Datum array_to_text(QX_FUNCTION_ARGS)
{
    ArrayValue *v = DatumGetArrayTypeP(QX_GETARG_DATUM(0));
    char *fldsep = text_to_cstring(TEXT_ARG(1));
    QX_RETURN_POINTER(array_to_text_internal(fcinfo, v, fldsep, nullptr));
}

Datum array_to_text_null(QX_FUNCTION_ARGS)
{
    // Tests for null itself, because a null third argument is meaningful: it selects leaving null
    // elements out, as array_to_text does. A null array or separator gives a null result.
    if (QX_ARGISNULL(0) || QX_ARGISNULL(1))
        QX_RETURN_NULL();
    ArrayValue *v = DatumGetArrayTypeP(QX_GETARG_DATUM(0));
    char *fldsep = text_to_cstring(TEXT_ARG(1));
    char *null_string = QX_ARGISNULL(2) ? nullptr : text_to_cstring(TEXT_ARG(2));
    QX_RETURN_POINTER(array_to_text_internal(fcinfo, v, fldsep, null_string));
}
