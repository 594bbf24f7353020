/*
 * LIKE and ILIKE: one matcher over byte ranges, instantiated for the ways of
 * stepping through characters (bytes, UTF-8, other multibyte encodings) and
 * of comparing bytes (exact, or folded for single-byte ILIKE); and the
 * conversion of a pattern with a chosen escape character to backslash form.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "port/strcase.h"
#include "utils/fmgrprotos.h"
#include "utils/name.h"
#include "utils/qx_locale.h"
#include "utils/varlena.h"

#include <algorithm>

namespace {

/* Match results; an abort means no later text position can match either. */
constexpr int LIKE_TRUE = 1;
constexpr int LIKE_FALSE = 0;
constexpr int LIKE_ABORT = -1;

/* One byte a character, bytes compared as they are (SB_MatchText). */
struct SingleByte {
    static void next_char(const char *&t, int &tlen)
    {
        t++;
        tlen--;
    }
    char fold(char c) const { return c; }
};

/* UTF-8: a lead byte and its continuation bytes (UTF8_MatchText). */
struct Utf8 {
    static void next_char(const char *&t, int &tlen)
    {
        t++;
        tlen--;
        while (tlen > 0 && (*t & 0xC0) == 0x80) {
            t++;
            tlen--;
        }
    }
    char fold(char c) const { return c; }
};

/* Any other multibyte encoding: the encoding's character length (MB_MatchText). */
struct MultiByte {
    static void next_char(const char *&t, int &tlen)
    {
        int l = std::min(qx_mblen(t), tlen);
        t += l;
        tlen -= l;
    }
    char fold(char c) const { return c; }
};

/* Single-byte ILIKE: both bytes folded to lower case (SB_lower_char) before comparing (SB_IMatchText). */
struct SingleByteFolded {
    bool locale_is_c;
    static void next_char(const char *&t, int &tlen) { SingleByte::next_char(t, tlen); }
    char fold(char c) const
    {
        return (char) (locale_is_c ? qx_ascii_tolower((unsigned char) c) : qx_tolower((unsigned char) c));
    }
};

void trailing_escape(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_ESCAPE_SEQUENCE), errmsg("LIKE pattern must not end with escape character")));
}

inline void next_byte(const char *&p, int &plen)
{
    p++;
    plen--;
}

/*
 * Matches text t against pattern p (backslash form), over the characters of
 * Chars: one instance per matcher above. Recursion is one level
 * per percent sign, so the stack depth is checked: a pattern of very many
 * percent signs ends in 54001 instead of overrunning the stack.
 */
template <typename Chars> int match_text(const char *t, int tlen, const char *p, int plen, const Chars &ch,
                                         const char *routine = __builtin_FUNCTION())
{
    if (plen == 1 && *p == '%')
        return LIKE_TRUE;
    check_stack_depth();
    /* one call per place a "%" tries: text times pattern in the worst case */
    CHECK_FOR_INTERRUPTS();

    while (tlen > 0 && plen > 0) {
        if (*p == '\\') {
            next_byte(p, plen);
            if (plen <= 0)
                trailing_escape(routine);
            if (ch.fold(*p) != ch.fold(*t))
                return LIKE_FALSE;
        } else if (*p == '%') {
            next_byte(p, plen);
            /* Runs of wildcards collapse: each underscore takes one character. */
            while (plen > 0) {
                if (*p == '%') {
                    next_byte(p, plen);
                } else if (*p == '_') {
                    if (tlen <= 0)
                        return LIKE_ABORT;
                    Chars::next_char(t, tlen);
                    next_byte(p, plen);
                } else {
                    break;
                }
            }
            if (plen <= 0)
                return LIKE_TRUE;
            char firstpat;
            if (*p == '\\') {
                if (plen < 2)
                    trailing_escape(routine);
                firstpat = ch.fold(p[1]);
            } else {
                firstpat = ch.fold(*p);
            }
            while (tlen > 0) {
                if (ch.fold(*t) == firstpat) {
                    int matched = match_text(t, tlen, p, plen, ch, routine);
                    if (matched != LIKE_FALSE)
                        return matched;
                }
                Chars::next_char(t, tlen);
            }
            return LIKE_ABORT;
        } else if (*p == '_') {
            Chars::next_char(t, tlen);
            next_byte(p, plen);
            continue;
        } else if (ch.fold(*p) != ch.fold(*t)) {
            return LIKE_FALSE;
        }
        next_byte(t, tlen);
        next_byte(p, plen);
    }
    if (tlen > 0)
        return LIKE_FALSE;
    while (plen > 0 && *p == '%')
        next_byte(p, plen);
    return plen <= 0 ? LIKE_TRUE : LIKE_ABORT;
}

/* The case-sensitive matcher of the database encoding; no collation is consulted. */
int GenericMatchText(const char *s, int slen, const char *p, int plen)
{
    if (qx_database_encoding_max_length() == 1)
        return match_text(s, slen, p, plen, SingleByte{});
    if (GetDatabaseEncoding() == QX_UTF8)
        return match_text(s, slen, p, plen, Utf8{});
    return match_text(s, slen, p, plen, MultiByte{});
}

/* Case-insensitive: lower-cased copies in a multibyte encoding, folded bytes in a single-byte one. */
int Generic_Text_IC_like(const text *str, const text *pat, Oid collation)
{
    if (qx_database_encoding_max_length() > 1) {
        const text *lpat = DatumGetTextPP(DirectFunctionCall1Coll(lower, collation, PointerGetDatum(pat)));
        const text *lstr = DatumGetTextPP(DirectFunctionCall1Coll(lower, collation, PointerGetDatum(str)));
        const char *s = VARDATA_ANY(lstr), *p = VARDATA_ANY(lpat);
        int slen = (int) VARSIZE_ANY_EXHDR(lstr), plen = (int) VARSIZE_ANY_EXHDR(lpat);
        if (GetDatabaseEncoding() == QX_UTF8)
            return match_text(s, slen, p, plen, Utf8{});
        return match_text(s, slen, p, plen, MultiByte{});
    }
    SingleByteFolded folded{true};
    if (!lc_ctype_is_c(collation)) {
        if (collation != DEFAULT_COLLATION_OID) {
            if (!OidIsValid(collation))
                ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_COLLATION),
                                errmsg("could not determine which collation to use for ILIKE"),
                                errhint("Use the COLLATE clause to set the collation explicitly.")));
            (void) qx_newlocale_from_collation(collation);
        }
        folded.locale_is_c = false;
    }
    return match_text(VARDATA_ANY(str), (int) VARSIZE_ANY_EXHDR(str), VARDATA_ANY(pat),
                      (int) VARSIZE_ANY_EXHDR(pat), folded);
}

int text_like_args(FunctionCallFrame *fcinfo)
{
    const text *str = DatumGetTextPP(QX_GETARG_DATUM(0));
    const text *pat = DatumGetTextPP(QX_GETARG_DATUM(1));
    return GenericMatchText(VARDATA_ANY(str), (int) VARSIZE_ANY_EXHDR(str), VARDATA_ANY(pat),
                              (int) VARSIZE_ANY_EXHDR(pat));
}

int name_like_args(FunctionCallFrame *fcinfo)
{
    const char *s = NameStr(*DatumGetName(QX_GETARG_DATUM(0)));
    const text *pat = DatumGetTextPP(QX_GETARG_DATUM(1));
    return GenericMatchText(s, (int) strlen(s), VARDATA_ANY(pat), (int) VARSIZE_ANY_EXHDR(pat));
}

int bytea_like_args(FunctionCallFrame *fcinfo, const char *routine = __builtin_FUNCTION())
{
    const bytea *str = DatumGetByteaPP(QX_GETARG_DATUM(0));
    const bytea *pat = DatumGetByteaPP(QX_GETARG_DATUM(1));
    return match_text(VARDATA_ANY(str), (int) VARSIZE_ANY_EXHDR(str), VARDATA_ANY(pat), (int) VARSIZE_ANY_EXHDR(pat),
                      SingleByte{}, routine);
}

int text_iclike_args(FunctionCallFrame *fcinfo)
{
    return Generic_Text_IC_like(DatumGetTextPP(QX_GETARG_DATUM(0)), DatumGetTextPP(QX_GETARG_DATUM(1)),
                                QX_GET_COLLATION());
}

int name_iclike_args(FunctionCallFrame *fcinfo)
{
    const text *str = DatumGetTextPP(DirectFunctionCall1(name_text, QX_GETARG_DATUM(0)));
    return Generic_Text_IC_like(str, DatumGetTextPP(QX_GETARG_DATUM(1)), QX_GET_COLLATION());
}

/*
 * The pattern with escape character e turned into backslash form. Characters
 * are whole ones of the database encoding when multibyte is set
 * (MB_do_like_escape), bytes otherwise (SB_do_like_escape).
 */
varlena *do_like_escape(const varlena *pat, const varlena *esc, bool multibyte,
                        const char *routine = __builtin_FUNCTION())
{
    const char *p = VARDATA_ANY(pat), *e = VARDATA_ANY(esc);
    int plen = (int) VARSIZE_ANY_EXHDR(pat), elen = (int) VARSIZE_ANY_EXHDR(esc);
    check_result_length((uint64) plen * 2, routine);
    varlena *result = (varlena *) palloc((Size) plen * 2 + VARHDRSZ);
    char *r = VARDATA(result);
    auto char_len = [multibyte](const char *c, int left) { return multibyte ? std::min(qx_mblen(c), left) : 1; };

    if (elen == 0) {
        /* No escape character: every backslash of the pattern is literal. */
        for (int i = 0; i < plen; i++) {
            if (p[i] == '\\')
                *r++ = '\\';
            *r++ = p[i];
        }
    } else {
        if (char_len(e, elen) != elen)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_INVALID_ESCAPE_SEQUENCE), errmsg("invalid escape string"),
                        errhint("Escape string must be empty or one character.")));
        if (*e == '\\') {
            /* Backslash is already the escape character. */
            memcpy(VARDATA(result), p, (size_t) plen);
            SET_VARSIZE(result, (uint32) plen + VARHDRSZ);
            return result;
        }
        bool afterescape = false;
        while (plen > 0) {
            int clen = char_len(p, plen);
            if (!afterescape && clen == elen && memcmp(p, e, (size_t) elen) == 0) {
                *r++ = '\\';
                afterescape = true;
            } else if (*p == '\\') {
                *r++ = '\\';
                if (!afterescape)
                    *r++ = '\\';
                afterescape = false;
            } else {
                memcpy(r, p, (size_t) clen);
                r += clen;
                afterescape = false;
            }
            p += clen;
            plen -= clen;
        }
    }
    SET_VARSIZE(result, (uint32) (r - VARDATA(result)) + VARHDRSZ);
    return result;
}

} // namespace

Datum textlike(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(text_like_args(fcinfo) == LIKE_TRUE); }
Datum textnlike(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(text_like_args(fcinfo) != LIKE_TRUE); }
Datum namelike(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(name_like_args(fcinfo) == LIKE_TRUE); }
Datum namenlike(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(name_like_args(fcinfo) != LIKE_TRUE); }
Datum bytealike(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(bytea_like_args(fcinfo) == LIKE_TRUE); }
Datum byteanlike(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(bytea_like_args(fcinfo) != LIKE_TRUE); }
Datum texticlike(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(text_iclike_args(fcinfo) == LIKE_TRUE); }
Datum texticnlike(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(text_iclike_args(fcinfo) != LIKE_TRUE); }
Datum nameiclike(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(name_iclike_args(fcinfo) == LIKE_TRUE); }
Datum nameicnlike(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(name_iclike_args(fcinfo) != LIKE_TRUE); }

Datum like_escape(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(do_like_escape(DatumGetTextPP(QX_GETARG_DATUM(0)), DatumGetTextPP(QX_GETARG_DATUM(1)),
                                     qx_database_encoding_max_length() > 1));
}

Datum like_escape_bytea(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(do_like_escape(DatumGetByteaPP(QX_GETARG_DATUM(0)), DatumGetByteaPP(QX_GETARG_DATUM(1)), false));
}
