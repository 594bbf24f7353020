/*
 * Applying the per-encoding routines: dispatchers for the database encoding
 * or a given one, character counts and clipping of strings, verification of
 * text, and the two reports for bad and untranslatable characters.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"

static const EncodingRoutines &database_routines()
{
    return qx_wchar_table[GetDatabaseEncoding()];
}

/* Invalid identifiers fall back on SQL_ASCII, so that a report can always be made. */
static const EncodingRoutines &routines_or_ascii(EncodingId encoding)
{
    return qx_wchar_table[QX_VALID_ENCODING(encoding) ? encoding : QX_SQL_ASCII];
}

/* ---- character-level dispatchers ---- */

int32 qx_mb2wchar(const char *from, qx_wchar *to)
{
    return qx_mb2wchar_with_len(from, to, (int32) strlen(from));
}

int32 qx_mb2wchar_with_len(const char *from, qx_wchar *to, int32 len)
{
    return qx_encoding_mb2wchar_with_len(GetDatabaseEncoding(), from, to, len);
}

int32 qx_encoding_mb2wchar_with_len(EncodingId encoding, const char *from, qx_wchar *to,
                                    int32 len)
{
    Assert(QX_VALID_ENCODING(encoding));
    mb2wchar_with_len_converter to_wide = qx_wchar_table[encoding].to_wide;
    Assert(to_wide != nullptr); /* client-only encodings have no wide form */
    return to_wide((const unsigned char *) from, to, len);
}

int32 qx_wchar2mb(const qx_wchar *from, char *to)
{
    return qx_wchar2mb_with_len(from, to, (int32) qx_wchar_strlen(from));
}

int32 qx_wchar2mb_with_len(const qx_wchar *from, char *to, int32 len)
{
    return qx_encoding_wchar2mb_with_len(GetDatabaseEncoding(), from, to, len);
}

int32 qx_encoding_wchar2mb_with_len(EncodingId encoding, const qx_wchar *from, char *to,
                                    int32 len)
{
    Assert(QX_VALID_ENCODING(encoding));
    wchar2mb_with_len_converter from_wide = qx_wchar_table[encoding].from_wide;
    Assert(from_wide != nullptr);
    return from_wide(from, (unsigned char *) to, len);
}

int32 qx_mblen(const char *mbstr)
{
    return database_routines().char_length((const unsigned char *) mbstr);
}

int32 qx_dsplen(const char *mbstr)
{
    return database_routines().display_length((const unsigned char *) mbstr);
}

int32 qx_encoding_mblen(EncodingId encoding, const char *mbstr)
{
    return routines_or_ascii(encoding).char_length((const unsigned char *) mbstr);
}

int32 qx_encoding_dsplen(EncodingId encoding, const char *mbstr)
{
    return routines_or_ascii(encoding).display_length((const unsigned char *) mbstr);
}

int32 qx_encoding_verifymb(EncodingId encoding, const char *mbstr, int32 len)
{
    return routines_or_ascii(encoding).verifier((const unsigned char *) mbstr, len);
}

int32 qx_encoding_max_length(EncodingId encoding)
{
    Assert(QX_VALID_ENCODING(encoding));
    return qx_wchar_table[encoding].max_length;
}

int32 qx_database_encoding_max_length()
{
    return database_routines().max_length;
}

/* ---- character counts and clipping ---- */

int32 qx_mbstrlen(const char *mbstr)
{
    if (qx_database_encoding_max_length() == 1)
        return (int32) strlen(mbstr);

    int32 len = 0;
    while (*mbstr) {
        int32 l = qx_mblen(mbstr);
        len++;
        /* A character cut short by the terminator ends the string: never step past it. */
        while (l-- > 0 && *mbstr)
            mbstr++;
    }
    return len;
}

int32 qx_mbstrlen_with_len(const char *mbstr, int32 limit)
{
    if (qx_database_encoding_max_length() == 1)
        return limit;

    int32 len = 0;
    while (limit > 0 && *mbstr) {
        int32 l = qx_mblen(mbstr);
        limit -= l;
        mbstr += l;
        len++;
    }
    return len;
}

/* Single-byte clipping: non-NUL bytes up to the smaller of len and limit. */
static int32 cliplen(const char *str, int32 len, int32 limit)
{
    int32 l = 0;
    len = Min(len, limit);
    while (l < len && str[l])
        l++;
    return l;
}

int32 qx_mbcliplen(const char *mbstr, int32 len, int32 limit)
{
    return qx_encoding_mbcliplen(GetDatabaseEncoding(), mbstr, len, limit);
}

int32 qx_encoding_mbcliplen(EncodingId encoding, const char *mbstr, int32 len, int32 limit)
{
    if (qx_encoding_max_length(encoding) == 1)
        return cliplen(mbstr, len, limit);

    mblen_converter char_length = qx_wchar_table[encoding].char_length;
    int32 clen = 0;
    while (len > 0 && *mbstr) {
        int32 l = char_length((const unsigned char *) mbstr);
        /* A character cut off by len is not whole: the caller has only len bytes. */
        if (l > len || clen + l > limit)
            break;
        clen += l;
        if (clen == limit)
            break;
        len -= l;
        mbstr += l;
    }
    return clen;
}

int32 qx_mbcharcliplen(const char *mbstr, int32 len, int32 limit)
{
    if (qx_database_encoding_max_length() == 1)
        return cliplen(mbstr, len, limit);

    int32 clen = 0;
    int32 nch = 0;
    while (len > 0 && *mbstr) {
        int32 l = qx_mblen(mbstr);
        nch++;
        if (nch > limit || l > len)
            break;
        clen += l;
        len -= l;
        mbstr += l;
    }
    return clen;
}

/* ---- verification ---- */

/*
 * Length of the leading run of ASCII bytes other than NUL, found 16 bytes at
 * a time (so a multiple of 16). Each such byte is one valid character in
 * every encoding, which is exactly what the byte-wise walk would conclude.
 */
static inline int32 ascii_run_length(const unsigned char *s, int32 len)
{
    constexpr uint64 ones = UINT64CONST(0x0101010101010101);
    constexpr uint64 highs = UINT64CONST(0x8080808080808080);
    int32 i = 0;
    while (len - i >= 16) {
        uint64 a, b;
        memcpy(&a, s + i, sizeof(a));
        memcpy(&b, s + i + 8, sizeof(b));
        /* high bits set, or a zero byte in either word */
        uint64 bad = ((a | b) | ((a - ones) & ~a) | ((b - ones) & ~b)) & highs;
        if (bad != 0)
            break;
        i += 16;
    }
    return i;
}

/*
 * The character walk of a multibyte encoding: check_char(s, len) gives the
 * length of the valid character at a byte of 0x80 or above, or -1.
 */
template <typename CharCheck>
static int32 verify_multibyte(EncodingId encoding, const unsigned char *s, int32 len,
                              bool no_error, CharCheck check_char)
{
    int32 mb_len = 0;

    while (len > 0) {
        if (!IS_HIGHBIT_SET(*s)) {
            if (*s == '\0') {
                if (no_error)
                    return -1;
                report_invalid_encoding(encoding, (const char *) s, len);
            }
            int32 run = ascii_run_length(s, len);
            if (run == 0) {
                /* a short stretch: take its ASCII bytes one by one */
                do
                    run++;
                while (run < len && s[run] != '\0' && !IS_HIGHBIT_SET(s[run]));
            }
            s += run;
            len -= run;
            mb_len += run;
            continue;
        }

        int32 l = check_char(s, len);
        if (l < 0) {
            if (no_error)
                return -1;
            report_invalid_encoding(encoding, (const char *) s, len);
        }
        s += l;
        len -= l;
        mb_len++;
    }
    return mb_len;
}

int32 qx_verify_mbstr_len(EncodingId encoding, const char *mbstr, int32 len, bool no_error)
{
    Assert(QX_VALID_ENCODING(encoding));

    if (len <= 0)
        return 0;

    /* Every byte is a character in a single-byte encoding; only NUL is refused. */
    if (qx_wchar_table[encoding].max_length == 1) {
        const char *nullpos = (const char *) memchr(mbstr, 0, (size_t) len);
        if (nullpos == nullptr)
            return len;
        if (no_error)
            return -1;
        report_invalid_encoding(encoding, nullpos, 1);
    }

    const unsigned char *s = (const unsigned char *) mbstr;
    if (encoding == QX_UTF8) {
        /* the UTF8 verifier, inlined: most text is UTF-8 */
        return verify_multibyte(encoding, s, len, no_error,
                                [](const unsigned char *p, int32 remaining) -> int32 {
                                    int32 l = qx_utf_mblen(p);
                                    if (remaining < l || !qx_utf8_islegal(p, l))
                                        return -1;
                                    return l;
                                });
    }
    return verify_multibyte(encoding, s, len, no_error, qx_wchar_table[encoding].verifier);
}

bool qx_verify_mbstr(EncodingId encoding, const char *mbstr, int32 len, bool no_error)
{
    return qx_verify_mbstr_len(encoding, mbstr, len, no_error) >= 0;
}

bool qx_verifymbstr(const char *mbstr, int32 len, bool no_error)
{
    return qx_verify_mbstr_len(GetDatabaseEncoding(), mbstr, len, no_error) >= 0;
}

/* ---- reports ---- */

/* The bytes of the character at mbstr as "0x.. 0x..": at most 8, never past len. */
static void format_char_bytes(EncodingId encoding, const char *mbstr, int32 len,
                              char (&buf)[8 * 5 + 1])
{
    /* With one byte left the length is not needed (and GB18030 would look past it). */
    int32 jlimit = len > 1 ? qx_encoding_mblen(encoding, mbstr) : 1;
    jlimit = Min(jlimit, len);
    jlimit = Min(jlimit, 8);

    char *p = buf;
    *p = '\0';
    for (int32 j = 0; j < jlimit; j++) {
        if (j > 0)
            *p++ = ' ';
        p += snprintf(p, buf + sizeof(buf) - p, "0x%02x", (unsigned char) mbstr[j]);
    }
}

void report_invalid_encoding(EncodingId encoding, const char *mbstr, int32 len)
{
    char buf[8 * 5 + 1];
    format_char_bytes(encoding, mbstr, len, buf);
    ereport(ERROR, (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
                    errmsg("invalid byte sequence for encoding \"%s\": %s",
                           qx_encoding_to_char(encoding), buf)));
}

void report_untranslatable_char(EncodingId src_encoding, EncodingId dest_encoding,
                                const char *mbstr, int32 len)
{
    char buf[8 * 5 + 1];
    format_char_bytes(src_encoding, mbstr, len, buf);
    ereport(ERROR, (errcode(ERRCODE_UNTRANSLATABLE_CHARACTER),
                    errmsg("character with byte sequence %s in encoding \"%s\" has no equivalent "
                           "in encoding \"%s\"",
                           buf, qx_encoding_to_char(src_encoding),
                           qx_encoding_to_char(dest_encoding))));
}

void check_encoding_conversion_args(EncodingId src_encoding, EncodingId dest_encoding, int32 len,
                                    EncodingId expected_src_encoding,
                                    EncodingId expected_dest_encoding)
{
    if (!QX_VALID_ENCODING(src_encoding))
        elog(ERROR, "invalid source encoding ID: %d", src_encoding);
    if (src_encoding != expected_src_encoding && expected_src_encoding >= 0)
        elog(ERROR, "expected source encoding \"%s\", but got \"%s\"",
             qx_encoding_to_char(expected_src_encoding), qx_encoding_to_char(src_encoding));
    if (!QX_VALID_ENCODING(dest_encoding))
        elog(ERROR, "invalid destination encoding ID: %d", dest_encoding);
    if (dest_encoding != expected_dest_encoding && expected_dest_encoding >= 0)
        elog(ERROR, "expected destination encoding \"%s\", but got \"%s\"",
             qx_encoding_to_char(expected_dest_encoding), qx_encoding_to_char(dest_encoding));
    if (len < 0)
        elog(ERROR, "encoding conversion length must not be negative");
}

/* ---- character incrementers (building upper bounds for prefix searches) ---- */

/*
 * Bytes already at their maximum keep their value: the result need only be
 * greater than the original, not its immediate successor.
 */
static bool qx_utf8_increment(unsigned char *charptr, int32 len)
{
    unsigned char a;
    unsigned char limit;

    switch (len) {
        default:
            return false;
        case 4:
            a = charptr[3];
            if (a < 0xbf) {
                charptr[3]++;
                break;
            }
            [[fallthrough]];
        case 3:
            a = charptr[2];
            if (a < 0xbf) {
                charptr[2]++;
                break;
            }
            [[fallthrough]];
        case 2:
            a = charptr[1];
            switch (*charptr) {
                case 0xed:
                    limit = 0x9f;
                    break;
                case 0xf4:
                    limit = 0x8f;
                    break;
                default:
                    limit = 0xbf;
                    break;
            }
            if (a < limit) {
                charptr[1]++;
                break;
            }
            [[fallthrough]];
        case 1:
            a = *charptr;
            if (a == 0x7f || a == 0xdf || a == 0xef || a == 0xf4)
                return false;
            charptr[0]++;
            break;
    }
    return true;
}

/* Walks bytes [last .. first] of an EUC_JP character: raise one that can be raised. */
static bool eucjp_increment_bytes(unsigned char *charptr, int32 last, int32 first)
{
    for (int32 i = last; i >= first; i--) {
        unsigned char c = charptr[i];
        if (c < 0xa1) {
            charptr[i] = 0xa1;
            return true;
        }
        if (c < 0xfe) {
            charptr[i]++;
            return true;
        }
    }
    return false;
}

static bool qx_eucjp_increment(unsigned char *charptr, int32 len)
{
    unsigned char c1 = *charptr;

    switch (c1) {
        case SS2: /* half-width katakana: past the last one comes JIS X 0208 */
            if (len != 2)
                return false;
            if (charptr[1] >= 0xdf)
                charptr[0] = charptr[1] = 0xa1;
            else if (charptr[1] < 0xa1)
                charptr[1] = 0xa1;
            else
                charptr[1]++;
            return true;
        case SS3: /* JIS X 0212 */
            if (len != 3)
                return false;
            return eucjp_increment_bytes(charptr, 2, 1);
        default:
            if (IS_HIGHBIT_SET(c1)) { /* JIS X 0208 */
                if (len != 2)
                    return false;
                return eucjp_increment_bytes(charptr, 1, 0);
            }
            /* ASCII, single byte */
            if (c1 > 0x7e)
                return false;
            (*charptr)++;
            return true;
    }
}

/* Raises the last byte until the database encoding accepts the whole character. */
static bool qx_generic_charinc(unsigned char *charptr, int32 len)
{
    Assert(len > 0);
    unsigned char *lastbyte = charptr + len - 1;
    mbverifier verify = qx_wchar_table[GetDatabaseEncoding()].verifier;

    while (*lastbyte < 0xff) {
        (*lastbyte)++;
        if (verify(charptr, len) == len)
            return true;
    }
    return false;
}

mbcharacter_incrementer qx_database_encoding_character_incrementer()
{
    switch (GetDatabaseEncoding()) {
        case QX_UTF8:
            return qx_utf8_increment;
        case QX_EUC_JP:
            return qx_eucjp_increment;
        default:
            return qx_generic_charinc;
    }
}
