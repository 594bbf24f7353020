/*
 * String functions on text counted in characters of the database encoding:
 * case mapping, padding, trimming, translation, character codes and
 * repetition; and trimming of byte strings.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "utils/casemap.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

#include "miscadmin.h"

#include <algorithm>
#include <climits>

/* A text of the NUL-terminated mapped string, which is freed. */
static Datum text_of_mapped(char *mapped)
{
    // The text is built from the mapped bytes, so the copy has to come before the free.
    text *result = cstring_to_text(mapped);
    pfree(mapped);
    return PointerGetDatum(result);
}

// A text carries a length and no terminating NUL, so the mapping gets both the data pointer and
// the byte count. The collation of the call goes with them. upper and initcap work the same way.
Datum lower(QX_FUNCTION_ARGS)
{
    const text *in = DatumGetTextPP(QX_GETARG_DATUM(0));
    return text_of_mapped(str_tolower(VARDATA_ANY(in), VARSIZE_ANY_EXHDR(in), QX_GET_COLLATION()));
}

Datum upper(QX_FUNCTION_ARGS)
{
    const text *in = DatumGetTextPP(QX_GETARG_DATUM(0));
    return text_of_mapped(str_toupper(VARDATA_ANY(in), VARSIZE_ANY_EXHDR(in), QX_GET_COLLATION()));
}

Datum initcap(QX_FUNCTION_ARGS)
{
    const text *in = DatumGetTextPP(QX_GETARG_DATUM(0));
    return text_of_mapped(str_initcap(VARDATA_ANY(in), VARSIZE_ANY_EXHDR(in), QX_GET_COLLATION()));
}

/*
 * The bytes of a result of count characters: (encoding maximum) x count;
 * 54000 when that overflows 32 bits or one value cannot hold it.
 */
static int32 result_bytes_for_chars(int32 count, const char *routine = __builtin_FUNCTION())
{
    // The product is formed in 64 bits so that it can be tested before it is narrowed. With a
    // 4-byte encoding, 600000000 characters give 2400000000, which is past INT32_MAX and is
    // refused here instead of wrapping to a negative size.
    int64 bytes = (int64) qx_database_encoding_max_length() * count;
    if (bytes > INT32_MAX)
        ereport_as(routine, ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("requested length too large")));
    // Both errors carry routine, which defaults to the name of the calling function, so the report
    // names the SQL-level function and not this helper.
    check_result_length((uint64) bytes, routine);
    return (int32) bytes;
}

/* Padding: leading (lpad) or trailing (rpad) fill characters up to len characters. */
static text *pad(const text *string1, int32 len, const text *string2, bool left,
                 const char *routine = __builtin_FUNCTION())
{
    // A negative target length counts as zero and gives an empty result.
    if (len < 0)
        len = 0;
    const char *s1 = VARDATA_ANY(string1), *s2 = VARDATA_ANY(string2);
    int32 s1len = (int32) VARSIZE_ANY_EXHDR(string1), s2len = (int32) VARSIZE_ANY_EXHDR(string2);
    // len counts characters, so the string has to be measured in characters too; s1len stays in
    // bytes for the copy.
    int32 chars = qx_mbstrlen_with_len(s1, s1len);
    // A string that is already too long is cut to its first len characters, for lpad as well as
    // rpad: 'hello' to length 3 gives 'hel' either way. The clip works on whole characters, and
    // setting chars to len leaves no fill to write.
    if (chars > len) {
        s1len = qx_mbcharcliplen(s1, s1len, len);
        chars = len;
    }
    // An empty fill cannot lengthen anything, and put_fill would have no character to read.
    // Lowering len to the string's own count makes the fill count zero.
    if (s2len <= 0)
        len = chars;
    // This is an upper bound taken from the character count, since the byte width of the fill is
    // not known yet. For 'hi' padded to 5 in a 4-byte encoding it reserves 20 bytes, of which 5
    // may be used.
    int32 bytelen = result_bytes_for_chars(len, routine);
    text *ret = (text *) palloc(VARHDRSZ + (Size) bytelen);
    char *out = VARDATA(ret);

    // Writes m whole characters, starting again at the front of the fill whenever it runs out.
    // Padding 'hi' to 5 with 'xy' calls this with 3 and writes 'xyx', so lpad gives 'xyxhi' and
    // rpad 'hixyx'. A count of zero writes nothing.
    auto put_fill = [&](int32 m) {
        const char *p2 = s2, *p2end = s2 + s2len;
        for (; m > 0; m--) {
            /* a fill of up to the whole length limit: served every 64K characters */
            if ((m & 0xFFFF) == 0)
                CHECK_FOR_INTERRUPTS();
            int mlen = qx_mblen(p2);
            memcpy(out, p2, (size_t) mlen);
            out += mlen;
            p2 += mlen;
            if (p2 >= p2end)
                p2 = s2;
        }
    };
    // out is shared with put_fill, so the order of these steps is the order of the bytes in the
    // result.
    if (left)
        put_fill(len - chars);
    memcpy(out, s1, (size_t) s1len);
    out += s1len;
    if (!left)
        put_fill(len - chars);
    // The size comes from the bytes really written, because the allocation was for the widest
    // characters.
    SET_VARSIZE(ret, (uint32) (out - VARDATA(ret)) + VARHDRSZ);
    return ret;
}

Datum lpad(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(pad(DatumGetTextPP(QX_GETARG_DATUM(0)), QX_GETARG_INT32(1), DatumGetTextPP(QX_GETARG_DATUM(2)), true));
}

Datum rpad(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(pad(DatumGetTextPP(QX_GETARG_DATUM(0)), QX_GETARG_INT32(1), DatumGetTextPP(QX_GETARG_DATUM(2)), false));
}

/* Drops characters of set from the ends of string (whole characters in a multibyte encoding). */
static text *dotrim(const char *string, int stringlen, const char *set, int setlen, bool doltrim, bool dortrim)
{
    // With an empty string or an empty set there is nothing to trim, and the string is copied
    // whole at the end.
    if (stringlen > 0 && setlen > 0) {
        if (qx_database_encoding_max_length() > 1) {
            /* Start and length of each character of the string and of the set. */
            auto split = [](const char *s, int len, const char ***starts, int **lens) {
                *starts = (const char **) palloc(sizeof(char *) * (size_t) len);
                *lens = (int *) palloc(sizeof(int) * (size_t) len);
                int n = 0;
                const char *end = s + len;
                while (s < end) {
                    // The length is capped at the bytes left, so a final character that claims
                    // more than remains does not carry the scan or a later comparison past the
                    // end.
                    int l = std::min<int>(qx_mblen(s), (int) (end - s));
                    (*starts)[n] = s;
                    (*lens)[n] = l;
                    n++;
                    s += l;
                }
                return n;
            };
            const char **sstart, **setstart;
            int *slen, *setl;
            // The arrays have one slot per byte, which is enough because each character takes at
            // least one byte. Splitting first also lets the right-hand trim step backwards by
            // whole characters.
            int nchars = split(string, stringlen, &sstart, &slen);
            int nset = split(set, setlen, &setstart, &setl);
            /* each character against the whole set: string times set */
            auto in_set = [&](int i) {
                CHECK_FOR_INTERRUPTS();
                for (int j = 0; j < nset; j++)
                    if (slen[i] == setl[j] && memcmp(sstart[i], setstart[j], (size_t) slen[i]) == 0)
                        return true;
                return false;
            };
            // The kept characters are first to last, both inclusive. Trimming 'x' from both ends
            // of 'xxabx' starts with 0 and 4, moves to 2 and 3, and keeps 'ab'.
            int first = 0, last = nchars - 1;
            if (doltrim)
                while (first <= last && in_set(first))
                    first++;
            // If the left trim used up the whole string, first is already past last and this loop
            // tests nothing.
            if (dortrim)
                while (last >= first && in_set(last))
                    last--;
            // When everything was trimmed, first can equal nchars, where sstart holds no entry.
            // The start then falls back to string, with a length of zero.
            const char *from = first <= last ? sstart[first] : string;
            // The length in bytes runs from the start of the first kept character to the end of
            // the last one.
            int len = first <= last ? (int) (sstart[last] + slen[last] - sstart[first]) : 0;
            text *result = cstring_to_text_with_len(from, len);
            pfree(sstart);
            pfree(slen);
            pfree(setstart);
            pfree(setl);
            return result;
        }
        // One byte is one character here, so a plain byte search replaces the split. It is bounded
        // by setlen, as the set has no terminating NUL.
        auto in_set = [&](char c) { return memchr(set, c, (size_t) setlen) != nullptr; };
        if (doltrim)
            while (stringlen > 0 && in_set(*string)) {
                string++;
                stringlen--;
            }
        // stringlen was already lowered by the left trim, so the two loops cannot cross.
        if (dortrim)
            while (stringlen > 0 && in_set(string[stringlen - 1]))
                stringlen--;
    }
    // The result is a new text even when nothing was trimmed.
    return cstring_to_text_with_len(string, stringlen);
}

static Datum trim_args(FunctionCallFrame *fcinfo, bool doltrim, bool dortrim)
{
    const text *string = DatumGetTextPP(QX_GETARG_DATUM(0));
    const text *set = DatumGetTextPP(QX_GETARG_DATUM(1));
    QX_RETURN_POINTER(dotrim(VARDATA_ANY(string), (int) VARSIZE_ANY_EXHDR(string), VARDATA_ANY(set),
                             (int) VARSIZE_ANY_EXHDR(set), doltrim, dortrim));
}

// The set is a single space, so tabs and line breaks at the ends stay.
static Datum trim_blanks(FunctionCallFrame *fcinfo, bool doltrim, bool dortrim)
{
    const text *string = DatumGetTextPP(QX_GETARG_DATUM(0));
    QX_RETURN_POINTER(dotrim(VARDATA_ANY(string), (int) VARSIZE_ANY_EXHDR(string), " ", 1, doltrim, dortrim));
}

Datum btrim(QX_FUNCTION_ARGS) { return trim_args(fcinfo, true, true); }
Datum ltrim(QX_FUNCTION_ARGS) { return trim_args(fcinfo, true, false); }
Datum rtrim(QX_FUNCTION_ARGS) { return trim_args(fcinfo, false, true); }
Datum btrim1(QX_FUNCTION_ARGS) { return trim_blanks(fcinfo, true, true); }
Datum ltrim1(QX_FUNCTION_ARGS) { return trim_blanks(fcinfo, true, false); }

// Trims both ends byte by byte, whatever the database encoding, since a bytea has no characters.
// Trimming the set 00 from the bytes 00 01 00 leaves 01.
Datum byteatrim(QX_FUNCTION_ARGS)
{
    bytea *string = DatumGetByteaPP(QX_GETARG_DATUM(0));
    bytea *set = DatumGetByteaPP(QX_GETARG_DATUM(1));
    const char *p = VARDATA_ANY(string);
    int len = (int) VARSIZE_ANY_EXHDR(string);
    int setlen = (int) VARSIZE_ANY_EXHDR(set);
    // With nothing to trim, the argument itself is returned and not a new value.
    if (len <= 0 || setlen <= 0)
        QX_RETURN_POINTER(string);
    auto in_set = [&](char c) { return memchr(VARDATA_ANY(set), c, (size_t) setlen) != nullptr; };
    while (len > 0 && in_set(*p)) {
        p++;
        len--;
    }
    while (len > 0 && in_set(p[len - 1]))
        len--;
    // The text builder serves here because bytea has the same varlena form, and the explicit
    // length keeps zero bytes inside the value.
    QX_RETURN_POINTER(cstring_to_text_with_len(p, len));
}

// Replaces each character found in from by the one at the same position in to, and drops it when
// to is too short. translate('12345', '143', 'ax') gives 'a2x5': 1 becomes a, 4 becomes x, 3 has
// no partner and goes, 2 and 5 are not in from and stay.
Datum translate(QX_FUNCTION_ARGS)
{
    text *string = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *from = DatumGetTextPP(QX_GETARG_DATUM(1));
    text *to = DatumGetTextPP(QX_GETARG_DATUM(2));
    int m = (int) VARSIZE_ANY_EXHDR(string);
    if (m <= 0)
        QX_RETURN_POINTER(string);
    const char *source = VARDATA_ANY(string);
    const char *fromstr = VARDATA_ANY(from), *tostr = VARDATA_ANY(to);
    int fromlen = (int) VARSIZE_ANY_EXHDR(from), tolen = (int) VARSIZE_ANY_EXHDR(to);

    // One source character yields at most one output character, and there are no more characters
    // than bytes. The byte count m therefore serves as the character count: 10 bytes reserve 40 in
    // a 4-byte encoding.
    int32 worst = result_bytes_for_chars(m);
    text *result = (text *) palloc((Size) worst + VARHDRSZ);
    char *target = VARDATA(result);
    const char *end = source + m;
    while (source < end) {
        /* each character of string looks through from: string times from */
        CHECK_FOR_INTERRUPTS();
        int source_len = std::min<int>(qx_mblen(source), (int) (end - source));
        /* The index of the first equal character of from, counted in characters. */
        int from_index = 0, i = 0;
        bool found = false;
        // The search stops at the first match, so a character repeated in from takes its
        // replacement from its first position.
        while (i < fromlen) {
            int len = qx_mblen(&fromstr[i]);
            if (len == source_len && memcmp(source, &fromstr[i], (size_t) len) == 0) {
                found = true;
                break;
            }
            from_index++;
            i += len;
        }
        if (!found) {
            memcpy(target, source, (size_t) source_len);
            target += source_len;
        } else {
            /* The character at the same index of to, or nothing when to is shorter. */
            const char *p = tostr;
            int j = 0;
            // from_index counts characters while j counts bytes, so to is walked one character at
            // a time until the index is used up or to ends.
            while (from_index-- > 0 && j < tolen)
                j += qx_mblen(&p[j]);
            if (j < tolen) {
                int len = qx_mblen(&p[j]);
                memcpy(target, &p[j], (size_t) len);
                target += len;
            }
        }
        // The step is the width of the source character, which may differ from that of its
        // replacement.
        source += source_len;
    }
    SET_VARSIZE(result, (uint32) (target - VARDATA(result)) + VARHDRSZ);
    QX_RETURN_POINTER(result);
}

Datum ascii(QX_FUNCTION_ARGS)
{
    text *string = DatumGetTextPP(QX_GETARG_DATUM(0));
    int encoding = GetDatabaseEncoding();
    const unsigned char *data = (const unsigned char *) VARDATA_ANY(string);
    int len = (int) VARSIZE_ANY_EXHDR(string);
    if (len <= 0)
        QX_RETURN_INT32(0);
    if (encoding == QX_UTF8 && *data > 127) {
        /* A validated sequence: lead byte, then its continuation bytes. */
        int tbytes;
        int32 result;
        if (*data >= 0xF0) {
            // The mask keeps the value bits of the lead byte, and each continuation byte then adds
            // six more. The bytes E2 82 AC give 2, then 2 x 64 + 2 = 130, then 130 x 64 + 44 =
            // 8364.
            result = *data & 0x07;
            tbytes = 3;
        } else if (*data >= 0xE0) {
            result = *data & 0x0F;
            tbytes = 2;
        } else {
            result = *data & 0x1F;
            tbytes = 1;
        }
        // The count is held to the bytes present after the lead byte, so the loop stays inside the
        // value.
        tbytes = std::min(tbytes, len - 1);
        while (tbytes-- > 0)
            result = (result << 6) + (*++data & 0x3F);
        QX_RETURN_INT32(result);
    }
    // In other multibyte encodings a high byte has no single code that could be returned here, so
    // it is an error. In a single-byte encoding the byte itself, up to 255, is the answer.
    if (qx_encoding_max_length(encoding) > 1 && *data > 127)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("requested character too large")));
    QX_RETURN_INT32((int32) *data);
}

static void character_too_large(uint32 cvalue, const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("requested character too large for encoding: %d", (int) cvalue)));
}

Datum chr(QX_FUNCTION_ARGS)
{
    // A negative argument turns into a very large unsigned value, so the upper limits below also
    // reject it; the error message casts it back and prints -1 as -1.
    uint32 cvalue = (uint32) QX_GETARG_INT32(0);
    int encoding = GetDatabaseEncoding();
    if (encoding == QX_UTF8 && cvalue > 127) {
        if (cvalue > 0x1FFFFF)
            character_too_large(cvalue);
        /* Surrogates and codes past U+10FFFF have a byte form, but it is not valid UTF8 text. */
        if ((cvalue >= 0xD800 && cvalue <= 0xDFFF) || cvalue > 0x10FFFF)
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                            errmsg("requested character is not valid in encoding %s: %d",
                                   GetDatabaseEncodingName(), (int) cvalue)));
        // Four bytes are enough for every code up to 0x10FFFF. The buffer gets no terminating NUL,
        // so the length is taken from the encoded character.
        unsigned char buf[4];
        unicode_to_utf8(cvalue, buf);
        QX_RETURN_POINTER(cstring_to_text_with_len((const char *) buf, qx_utf_mblen(buf)));
    }
    // Zero also gets here in UTF8, since the branch above takes codes over 127.
    if (cvalue == 0)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("null character not permitted")));
    // The limit is 127 in a multibyte encoding, where a lone high byte would not be a whole
    // character, and 255 in a single-byte one.
    if ((qx_encoding_max_length(encoding) > 1 && cvalue > 127) || cvalue > 255)
        character_too_large(cvalue);
    char c = (char) cvalue;
    QX_RETURN_POINTER(cstring_to_text_with_len(&c, 1));
}

Datum repeat(QX_FUNCTION_ARGS)
{
    text *string = DatumGetTextPP(QX_GETARG_DATUM(0));
    int32 count = QX_GETARG_INT32(1);
    int32 slen = (int32) VARSIZE_ANY_EXHDR(string);
    /* Nothing to copy: an empty string repeated any number of times is empty at once. */
    if (count < 0 || slen == 0)
        count = 0;
    // The 64-bit product keeps the test honest: 1000 bytes repeated 3000000 times is 3000000000,
    // too much for an int32.
    int64 tlen = (int64) count * slen;
    if (tlen > INT32_MAX)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("requested length too large")));
    check_result_length((uint64) tlen);
    text *result = (text *) palloc((Size) tlen + VARHDRSZ);
    SET_VARSIZE(result, (uint32) tlen + VARHDRSZ);
    char *cp = VARDATA(result);
    const char *sp = VARDATA_ANY(string);
    // A count of zero skips the loop and leaves a value with a header and no data.
    for (int32 i = 0; i < count; i++) {
        memcpy(cp, sp, (size_t) slen);
        cp += slen;
        CHECK_FOR_INTERRUPTS();
    }
    QX_RETURN_POINTER(result);
}
