/*
 * The blank-padded and varying character types: modifiers, input and output,
 * length coercion, and the blank-padded type's lengths, comparisons and
 * hashing, for which trailing blanks do not count.
 */
#include "corvex.h"

#include "utils/array.h"
#include "mb/qx_wchar.h"
#include "utils/fmgrprotos.h"
#include "libzq/zqformat.h"
#include "utils/name.h"
#include "utils/varlena.h"

#include <algorithm>

#include "access/hash.h"
#include "access/tuptoaster.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"

/* The largest declared length of the character types. */
constexpr int32 MaxCharLength = 10485760;

/* The modifier (length + 4) of a modifier list of exactly one length. */
static int32 anychar_typmodin(ArrayType *ta, const char *typname)
{
    int n;
    int32 *tl = ArrayGetIntegerTypmods(ta, &n);
    if (n != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid type modifier")));
    if (*tl < 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("length for type %s must be at least 1", typname)));
    if (*tl > MaxCharLength)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("length for type %s cannot exceed %d", typname, MaxCharLength)));
    return VARHDRSZ + *tl;
}

Datum bpchartypmodin(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(anychar_typmodin((ArrayType *) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0)), "char"));
}

Datum varchartypmodin(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(anychar_typmodin((ArrayType *) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0)), "varchar"));
}

/* "(n)" for a declared length n (modifier n + 4), empty without one. */
static char *anychar_typmodout(int32 typmod)
{
    if (typmod > VARHDRSZ)
        return psprintf("(%d)", (int) (typmod - VARHDRSZ));
    return pstrdup("");
}

Datum bpchartypmodout(QX_FUNCTION_ARGS)
{
    QX_RETURN_CSTRING(anychar_typmodout(QX_GETARG_INT32(0)));
}

Datum varchartypmodout(QX_FUNCTION_ARGS)
{
    QX_RETURN_CSTRING(anychar_typmodout(QX_GETARG_INT32(0)));
}

/*
 * The bytes of s[0..len) holding its first maxlen characters (len holds more).
 * The characters cut off may only be spaces, unless truncate_any (an explicit
 * cast cuts anything); otherwise ERROR 22001 naming the type as typname(maxlen).
 */
static int32 cut_to_chars(const char *s, int32 len, int32 maxlen, bool truncate_any, const char *typname,
                          const char *routine = __builtin_FUNCTION())
{
    int32 cut = qx_mbcharcliplen(s, len, maxlen);
    if (!truncate_any)
        for (int32 j = cut; j < len; j++)
            if (s[j] != ' ')
                ereport_as(routine, ERROR,
                           (errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
                            errmsg("value too long for type %s(%d)", typname, (int) maxlen)));
    return cut;
}

/* The bytes of s[0..len) that fit character varying(maxlen). */
static int32 varchar_fit(const char *s, int32 len, int32 maxlen, bool truncate_any,
                         const char *routine = __builtin_FUNCTION())
{
    /* No more bytes than the limit means no more characters either. */
    if (len <= maxlen)
        return len;
    return cut_to_chars(s, len, maxlen, truncate_any, "character varying", routine);
}

/* A new character(n) value of s[0..len): cut to n characters or padded with blanks to n. */
static text *bpchar_fitted(const char *s, int32 len, int32 charlen, int32 maxlen, bool truncate_any,
                           const char *routine = __builtin_FUNCTION())
{
    int32 pad = 0;
    if (charlen > maxlen)
        len = cut_to_chars(s, len, maxlen, truncate_any, "character", routine);
    else
        pad = maxlen - charlen;
    text *result = (text *) palloc(VARHDRSZ + len + pad);
    SET_VARSIZE(result, VARHDRSZ + len + pad);
    memcpy(VARDATA(result), s, (size_t) len);
    memset(VARDATA(result) + len, ' ', (size_t) pad);
    return result;
}

/* Input of character(n) (modifier n + 4); without a modifier the text is kept as it is. */
static text *bpchar_input(const char *s, int32 len, int32 typmod)
{
    if (typmod < (int32) VARHDRSZ)
        return cstring_to_text_with_len(s, len);
    return bpchar_fitted(s, len, qx_mbstrlen_with_len(s, len), typmod - (int32) VARHDRSZ, false);
}

static text *varchar_input(const char *s, int32 len, int32 typmod)
{
    if (typmod >= (int32) VARHDRSZ)
        len = varchar_fit(s, len, typmod - (int32) VARHDRSZ, false);
    return cstring_to_text_with_len(s, len);
}

/* The remaining message text in the database encoding, made a value by input. */
static Datum recv_with(FunctionCallFrame *fcinfo, text *(*input)(const char *, int32, int32))
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    int nbytes;
    char *str = zq_getmsgtext(buf, buf->len - buf->cursor, &nbytes);
    text *result = input(str, nbytes, QX_GETARG_INT32(2));
    pfree(str);
    QX_RETURN_POINTER(result);
}

Datum bpcharin(QX_FUNCTION_ARGS)
{
    char *s = QX_GETARG_CSTRING(0);
    QX_RETURN_POINTER(bpchar_input(s, (int32) strlen(s), QX_GETARG_INT32(2)));
}

/* The whole payload, padding blanks included. */
Datum bpcharout(QX_FUNCTION_ARGS)
{
    QX_RETURN_CSTRING(text_to_cstring((text *) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0))));
}

Datum bpcharrecv(QX_FUNCTION_ARGS) { return recv_with(fcinfo, bpchar_input); }
Datum bpcharsend(QX_FUNCTION_ARGS) { return textsend(fcinfo); }
Datum varcharrecv(QX_FUNCTION_ARGS) { return recv_with(fcinfo, varchar_input); }
Datum varcharsend(QX_FUNCTION_ARGS) { return textsend(fcinfo); }

/* The length coercion of character(n): cut (explicitly, or only blanks otherwise) or padded to n. */
Datum bpchar(QX_FUNCTION_ARGS)
{
    varlena *source = (varlena *) QX_GETARG_POINTER(0);
    int32 typmod = QX_GETARG_INT32(1);
    if (typmod < (int32) VARHDRSZ)
        QX_RETURN_POINTER(source);
    int32 maxlen = typmod - (int32) VARHDRSZ;
    varlena *value = qx_detoast_datum(source);
    const char *s = VARDATA_ANY(value);
    int32 len = (int32) VARSIZE_ANY_EXHDR(value);
    int32 charlen = qx_mbstrlen_with_len(s, len);
    if (charlen == maxlen)
        QX_RETURN_POINTER(source);
    QX_RETURN_POINTER(bpchar_fitted(s, len, charlen, maxlen, QX_GETARG_BOOL(2)));
}

/* The bytes of s[0..len) without its trailing blanks. */
static int32 bcTruelen(const char *s, int32 len)
{
    while (len > 0 && s[len - 1] == ' ')
        len--;
    return len;
}

/* Text of a character(n) value or of a text: the trailing blanks go. */
Datum rtrim1(QX_FUNCTION_ARGS)
{
    text *value = DatumGetTextPP(QX_GETARG_DATUM(0));
    QX_RETURN_POINTER(cstring_to_text_with_len(VARDATA_ANY(value), bcTruelen(VARDATA_ANY(value), (int32) VARSIZE_ANY_EXHDR(value))));
}

Datum char_bpchar(QX_FUNCTION_ARGS)
{
    /*
     * A byte above 127 as charout's \ooo text: alone it is no valid text in
     * a multibyte encoding. Deliberately not the earlier one-byte value.
     */
    char c = DatumGetChar(QX_GETARG_DATUM(0));
    if ((unsigned char) c > 127)
        QX_RETURN_POINTER(cstring_to_text(DatumGetCString(DirectFunctionCall1(charout, CharGetDatum(c)))));
    QX_RETURN_POINTER(cstring_to_text_with_len(&c, 1));
}

Datum name_bpchar(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(cstring_to_text(NameStr(*DatumGetName(QX_GETARG_DATUM(0)))));
}

/* At most NAMEDATALEN - 1 bytes on a character boundary, then without trailing blanks. */
Datum bpchar_name(QX_FUNCTION_ARGS)
{
    text *value = DatumGetTextPP(QX_GETARG_DATUM(0));
    const char *s = VARDATA_ANY(value);
    int32 len = (int32) VARSIZE_ANY_EXHDR(value);
    if (len >= NAMEDATALEN)
        len = qx_mbcliplen(s, len, NAMEDATALEN - 1);
    len = bcTruelen(s, len);
    NameData *result = palloc0_object<NameData>();
    memcpy(NameStr(*result), s, (size_t) len);
    return NameGetDatum(result);
}

Datum varcharin(QX_FUNCTION_ARGS)
{
    char *s = QX_GETARG_CSTRING(0);
    QX_RETURN_POINTER(varchar_input(s, (int32) strlen(s), QX_GETARG_INT32(2)));
}

Datum varcharout(QX_FUNCTION_ARGS)
{
    QX_RETURN_CSTRING(text_to_cstring((text *) qx_detoast_datum((varlena *) QX_GETARG_POINTER(0))));
}

/* The length coercion of varchar(n): a longer value is cut (explicitly) or refused unless only spaces go. */
Datum varchar(QX_FUNCTION_ARGS)
{
    varlena *source = (varlena *) QX_GETARG_POINTER(0);
    int32 typmod = QX_GETARG_INT32(1);
    bool isExplicit = QX_GETARG_BOOL(2);
    if (typmod < (int32) VARHDRSZ)
        QX_RETURN_POINTER(source);
    varlena *value = qx_detoast_datum(source);
    const char *s = VARDATA_ANY(value);
    int32 len = (int32) VARSIZE_ANY_EXHDR(value);
    int32 fit = varchar_fit(s, len, typmod - (int32) VARHDRSZ, isExplicit);
    if (fit == len)
        QX_RETURN_POINTER(source);
    QX_RETURN_POINTER(cstring_to_text_with_len(s, fit));
}

/* The planner hook of varchar(n): a coercion that cannot change a value becomes a relabelling. */
Datum varchar_transform(QX_FUNCTION_ARGS)
{
    FuncExpr *expr = (FuncExpr *) QX_GETARG_POINTER(0);
    Node *ret = nullptr;
    Assert(IsA(expr, FuncExpr));
    Assert(list_length(expr->args) >= 2);
    Node *typmod = (Node *) lsecond(expr->args);
    if (IsA(typmod, Const) && !((Const *) typmod)->constisnull) {
        Node *source = (Node *) linitial(expr->args);
        int32 old_typmod = exprTypmod(source);
        int32 new_typmod = DatumGetInt32(((Const *) typmod)->constvalue);
        int32 old_max = old_typmod - (int32) VARHDRSZ;
        int32 new_max = new_typmod - (int32) VARHDRSZ;
        if (new_typmod < 0 || (old_typmod >= 0 && old_max <= new_max))
            ret = relabel_to_typmod(source, new_typmod);
    }
    QX_RETURN_POINTER(ret);
}

/* ---- lengths, comparison and hashing of character(n): trailing blanks do not count ---- */

/* The bytes of a value without its trailing blanks. */
static int32 true_length(const text *v)
{
    return bcTruelen(VARDATA_ANY(v), (int32) VARSIZE_ANY_EXHDR(v));
}

Datum bpcharlen(QX_FUNCTION_ARGS)
{
    text *arg = DatumGetTextPP(QX_GETARG_DATUM(0));
    int32 len = true_length(arg);
    if (qx_database_encoding_max_length() != 1)
        len = qx_mbstrlen_with_len(VARDATA_ANY(arg), len);
    QX_RETURN_INT32(len);
}

Datum bpcharoctetlen(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32((int32) (toast_raw_datum_size(QX_GETARG_DATUM(0)) - VARHDRSZ));
}

/* Equal exactly when the bytes without trailing blanks are; no collation is consulted. */
static bool bpchar_equal(FunctionCallFrame *fcinfo)
{
    return compare_text_args(fcinfo, [](const text *a, const text *b, Oid) {
               int32 len1 = true_length(a), len2 = true_length(b);
               return (int) (len1 == len2 && memcmp(VARDATA_ANY(a), VARDATA_ANY(b), (size_t) len1) == 0);
           }) != 0;
}

Datum bpchareq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(bpchar_equal(fcinfo)); }
Datum bpcharne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(!bpchar_equal(fcinfo)); }

/* varstr_cmp of the two values without trailing blanks, under the call's collation. */
static int bpchar_compare(const text *a, const text *b, Oid collid)
{
    return varstr_cmp(VARDATA_ANY(a), true_length(a), VARDATA_ANY(b), true_length(b), collid);
}

static int bpchar_cmp_args(FunctionCallFrame *fcinfo)
{
    return compare_text_args(fcinfo, bpchar_compare);
}

Datum bpcharlt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(bpchar_cmp_args(fcinfo) < 0); }
Datum bpcharle(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(bpchar_cmp_args(fcinfo) <= 0); }
Datum bpchargt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(bpchar_cmp_args(fcinfo) > 0); }
Datum bpcharge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(bpchar_cmp_args(fcinfo) >= 0); }
Datum bpcharcmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(bpchar_cmp_args(fcinfo)); }

/* Ties go to the first argument (text_larger and text_smaller give the second). */
Datum bpchar_larger(QX_FUNCTION_ARGS)
{
    text *a = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *b = DatumGetTextPP(QX_GETARG_DATUM(1));
    QX_RETURN_POINTER(bpchar_compare(a, b, QX_GET_COLLATION()) >= 0 ? a : b);
}

Datum bpchar_smaller(QX_FUNCTION_ARGS)
{
    text *a = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *b = DatumGetTextPP(QX_GETARG_DATUM(1));
    QX_RETURN_POINTER(bpchar_compare(a, b, QX_GET_COLLATION()) <= 0 ? a : b);
}

/* Values that differ only in trailing blanks hash alike, as they compare equal. */
Datum hashbpchar(QX_FUNCTION_ARGS)
{
    text *key = DatumGetTextPP(QX_GETARG_DATUM(0));
    uint32 h = hash_any(VARDATA_ANY(key), true_length(key));
    free_if_copy(key, QX_GETARG_DATUM(0));
    return UInt32GetDatum(h);
}

/* Byte order of the values without trailing blanks; a prefix sorts first. */
static int internal_bpchar_pattern_compare(const text *a, const text *b)
{
    int32 len1 = true_length(a), len2 = true_length(b);
    int result = memcmp(VARDATA_ANY(a), VARDATA_ANY(b), (size_t) std::min(len1, len2));
    if (result != 0)
        return result;
    return len1 < len2 ? -1 : (len1 > len2 ? 1 : 0);
}

static int bpchar_pattern_args(FunctionCallFrame *fcinfo)
{
    return compare_text_args(fcinfo, [](const text *a, const text *b, Oid) {
        return internal_bpchar_pattern_compare(a, b);
    });
}

Datum bpchar_pattern_lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(bpchar_pattern_args(fcinfo) < 0); }
Datum bpchar_pattern_le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(bpchar_pattern_args(fcinfo) <= 0); }
Datum bpchar_pattern_ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(bpchar_pattern_args(fcinfo) >= 0); }
Datum bpchar_pattern_gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(bpchar_pattern_args(fcinfo) > 0); }
Datum btbpchar_pattern_cmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(bpchar_pattern_args(fcinfo)); }
