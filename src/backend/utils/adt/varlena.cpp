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

#include <cctype>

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

char *text_to_cstring(const text *t)
{
    text *tunpacked = qx_detoast_datum_packed((varlena *) t);
    int len = (int) VARSIZE_ANY_EXHDR(tunpacked);
    char *result = (char *) palloc((Size) len + 1);
    memcpy(result, VARDATA_ANY(tunpacked), (size_t) len);
    result[len] = '\0';
    if (tunpacked != t)
        pfree(tunpacked);
    return result;
}

void text_to_cstring_buffer(const text *src, char *dst, size_t dst_len)
{
    text *srcunpacked = qx_detoast_datum_packed((varlena *) src);
    size_t src_len = VARSIZE_ANY_EXHDR(srcunpacked);
    if (dst_len > 0) {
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

void appendStringInfoText(StringInfo str, const text *t)
{
    appendBinaryStringInfo(str, VARDATA_ANY(t), (int) VARSIZE_ANY_EXHDR(t));
}

/* Frees an expanded copy made of a by-reference argument. */
static inline void free_if_copy(const varlena *expanded, Datum original)
{
    if ((const void *) expanded != DatumGetPointer(original))
        pfree((void *) expanded);
}

Datum textin(QX_FUNCTION_ARGS)
{
    return PointerGetDatum(cstring_to_text(QX_GETARG_CSTRING(0)));
}

Datum textout(QX_FUNCTION_ARGS)
{
    return CStringGetDatum(text_to_cstring((text *) DatumGetPointer(QX_GETARG_DATUM(0))));
}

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

Datum byteain(QX_FUNCTION_ARGS)
{
    const char *inputText = QX_GETARG_CSTRING(0);
    size_t len = strlen(inputText);
    if (inputText[0] == '\\' && inputText[1] == 'x') {
        size_t bc = (len - 2) / 2 + VARHDRSZ;
        bytea *result = (bytea *) palloc(bc);
        uint32 n = hex_decode(inputText + 2, (uint32) (len - 2), VARDATA(result));
        SET_VARSIZE(result, n + VARHDRSZ);
        return PointerGetDatum(result);
    }
    /* The escape form: the measuring pass also validates. */
    uint32 count = esc_dec_len(inputText, (uint32) len);
    bytea *result = (bytea *) palloc((Size) count + VARHDRSZ);
    SET_VARSIZE(result, count + VARHDRSZ);
    (void) esc_decode(inputText, (uint32) len, VARDATA(result));
    return PointerGetDatum(result);
}

Datum byteaout(QX_FUNCTION_ARGS)
{
    bytea *vlena = DatumGetByteaPP(QX_GETARG_DATUM(0));
    const unsigned char *data = (const unsigned char *) VARDATA_ANY(vlena);
    uint32 n = VARSIZE_ANY_EXHDR(vlena);
    char *result;
    if (bytea_output == BYTEA_OUTPUT_HEX) {
        result = (char *) palloc((Size) n * 2 + 3);
        result[0] = '\\';
        result[1] = 'x';
        uint32 w = hex_encode((const char *) data, n, result + 2);
        result[w + 2] = '\0';
    } else if (bytea_output == BYTEA_OUTPUT_ESCAPE) {
        Size size = 1;
        for (uint32 i = 0; i < n; i++)
            size += data[i] == '\\' ? 2 : (data[i] < 0x20 || data[i] > 0x7e) ? 4 : 1;
        result = (char *) palloc(size);
        char *rp = result;
        for (uint32 i = 0; i < n; i++) {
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
        elog(ERROR, "unrecognized bytea_output setting: %d", bytea_output);
    }
    return CStringGetDatum(result);
}

Datum bytearecv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    int nbytes = buf->len - buf->cursor;
    bytea *result = (bytea *) palloc((Size) nbytes + VARHDRSZ);
    SET_VARSIZE(result, (uint32) nbytes + VARHDRSZ);
    zq_copymsgbytes(buf, VARDATA(result), nbytes);
    return PointerGetDatum(result);
}

Datum byteasend(QX_FUNCTION_ARGS)
{
    return PointerGetDatum(qx_detoast_datum_copy((varlena *) DatumGetPointer(QX_GETARG_DATUM(0))));
}

int varstr_cmp(const char *arg1, int len1, const char *arg2, int len2, Oid collid)
{
    /* The two byte-order collations need no lookup at all. */
    if (collid == C_COLLATION_OID || collid == POSIX_COLLATION_OID || lc_collate_is_c(collid)) {
        int result = memcmp(arg1, arg2, (size_t) Min(len1, len2));
        if (result == 0 && len1 != len2)
            result = (len1 < len2) ? -1 : 1;
        return result;
    }
    if (!OidIsValid(collid))
        ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_COLLATION),
                        errmsg("could not determine which collation to use for string comparison"),
                        errhint("Use the COLLATE clause to set the collation explicitly.")));

    /* strcoll needs terminators; short strings go through the stack. */
    constexpr int STACKBUFLEN = 1024;
    char a1buf[STACKBUFLEN];
    char a2buf[STACKBUFLEN];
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

    if (a1p != a1buf)
        pfree(a1p);
    if (a2p != a2buf)
        pfree(a2p);
    return result;
}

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
    if (VARATT_IS_EXTERNAL(v) || VARATT_IS_COMPRESSED(v))
        return -1;
    return (int32) VARSIZE_ANY_EXHDR(v);
}

static bool text_equal(Datum d1, Datum d2)
{
    const varlena *r1 = (const varlena *) DatumGetPointer(d1);
    const varlena *r2 = (const varlena *) DatumGetPointer(d2);
    int32 s1 = plain_payload_size(r1);
    int32 s2 = plain_payload_size(r2);
    if (s1 >= 0 && s2 >= 0 && s1 != s2)
        return false;
    text *t1 = DatumGetTextPP(d1);
    text *t2 = DatumGetTextPP(d2);
    bool result = VARSIZE_ANY_EXHDR(t1) == VARSIZE_ANY_EXHDR(t2) &&
                  memcmp(VARDATA_ANY(t1), VARDATA_ANY(t2), VARSIZE_ANY_EXHDR(t1)) == 0;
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

/* text_cmp of the two arguments under the call's collation, freeing copies. */
static int text_cmp_args(FunctionCallFrame *fcinfo)
{
    text *t1 = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *t2 = DatumGetTextPP(QX_GETARG_DATUM(1));
    int result = text_cmp(t1, t2, QX_GET_COLLATION());
    free_if_copy(t1, QX_GETARG_DATUM(0));
    free_if_copy(t2, QX_GETARG_DATUM(1));
    return result;
}

Datum text_lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(text_cmp_args(fcinfo) < 0); }
Datum text_le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(text_cmp_args(fcinfo) <= 0); }
Datum text_gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(text_cmp_args(fcinfo) > 0); }
Datum text_ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(text_cmp_args(fcinfo) >= 0); }
Datum bttextcmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(text_cmp_args(fcinfo)); }

Datum text_larger(QX_FUNCTION_ARGS)
{
    text *t1 = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *t2 = DatumGetTextPP(QX_GETARG_DATUM(1));
    return PointerGetDatum(text_cmp(t1, t2, QX_GET_COLLATION()) > 0 ? t1 : t2);
}

Datum text_smaller(QX_FUNCTION_ARGS)
{
    text *t1 = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *t2 = DatumGetTextPP(QX_GETARG_DATUM(1));
    return PointerGetDatum(text_cmp(t1, t2, QX_GET_COLLATION()) < 0 ? t1 : t2);
}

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
    text *t1 = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *t2 = DatumGetTextPP(QX_GETARG_DATUM(1));
    int result = internal_text_pattern_compare(t1, t2);
    free_if_copy(t1, QX_GETARG_DATUM(0));
    free_if_copy(t2, QX_GETARG_DATUM(1));
    return result;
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
    NameData *result = palloc0_object<NameData>();
    memcpy(NameStr(*result), VARDATA_ANY(s), (size_t) len);
    return NameGetDatum(result);
}

Datum name_text(QX_FUNCTION_ARGS)
{
    const NameData *s = (const NameData *) QX_GETARG_POINTER(0);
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
        unsigned char ch = (unsigned char) ident[i];
        if (ch >= 'A' && ch <= 'Z')
            ch += 'a' - 'A';
        else if ((ch & 0x80) != 0 && isupper(ch))
            ch = (unsigned char) tolower(ch);
        ident[i] = (char) ch;
    }
}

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
                endp = strchr(nextp + 1, '"');
                if (endp == nullptr)
                    return false;
                if (endp[1] != '"')
                    break;
                memmove(endp, endp + 1, strlen(endp));
                nextp = endp;
            }
            nextp = endp + 1;
        } else {
            curname = nextp;
            while (*nextp && *nextp != separator && !isspace((unsigned char) *nextp))
                nextp++;
            endp = nextp;
            if (curname == nextp)
                return false;
            downcase_identifier_in_place(curname, (int) (endp - curname));
        }

        while (isspace((unsigned char) *nextp))
            nextp++;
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
    pfree(rawname);
    return result;
}

bool split_identifier_list(char *rawstring, char separator, std::vector<char *> *namelist)
{
    List *names;
    bool ok = SplitIdentifierString(rawstring, separator, &names);
    namelist->clear();
    for (ListItem *l = list_head(names); l != nullptr; l = lnext(l))
        namelist->push_back((char *) lfirst(l));
    list_free(names);
    return ok;
}
