// Trigram extraction from texts and LIKE patterns, the similarity measure,
// the session's similarity threshold and the SQL functions built on them.
#include "trgm.h"

#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "port/qsort.h"
#include "tsearch/ts_locale.h"
#include "utils/array.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/qx_crc.h"
#include "utils/varlena.h"

#include <algorithm>
#include <cstdio>

// Cuts text into words, pads each word with blanks and turns every window of three characters into
// a three-byte key. Both extractors take their buffer from new_array_key and pass it through
// finish_array_key, which leaves a sorted set without duplicates. cnt_sml and trgm_contained_by
// depend on that order, since they walk two sets side by side in one pass. The similarity
// functions go through text_similarity, which builds both sets, compares them and frees them.
// set_limit writes trgm_limit and similarity_op reads it, so a new limit counts from the next
// comparison.
QX_MODULE_MAGIC;

// similarity_op compares with >=. At the initial value, 1 shared trigram out of 3 distinct ones
// (0.33) passes and 2 out of 7 (0.29) does not.
float4 trgm_limit = 0.3f;

namespace {

// Two blanks in front and one behind turn "cat" into "  cat ", which yields "  c", " ca", "cat"
// and "at ". The start of a word thus appears in more trigrams than its end.
constexpr char LPADDING = 2;
constexpr char RPADDING = 1;

// Decides where words begin and end for plain texts and for LIKE patterns alike. The two must
// agree, or a pattern would yield trigrams that a matching text lacks.
bool iswordchr(const char *c) { return t_isalpha(c) || t_isdigit(c); }

// The sort must use the same comparison as the merges in cnt_sml and trgm_contained_by, which
// would otherwise step past equal elements.
int comp_trgm(const void *a, const void *b) { return CMPTRGM((const trgm *) a, (const trgm *) b); }

/* Keeps the first of each run of equal trigrams; returns the new count. */
int unique_array(trgm *a, int len)
{
    if (len <= 1)
        return len;
    // curend marks the last trigram kept and tmp runs ahead of it. The input a a b c c becomes a b
    // c and the result is 3. Only neighbours are compared, so the array must be sorted first.
    trgm *curend = a;
    for (trgm *tmp = a + 1; tmp - a < len; tmp++)
        if (CMPTRGM(tmp, curend) != 0) {
            curend++;
            if (curend != tmp)
                *curend = *tmp;
        }
    return (int) (curend + 1 - a);
}

/* The next word from str on: its start (null when none), end and character count. */
const char *find_word(const char *str, int lenstr, const char **endword, int *charlen)
{
    const char *beginword = str;
    while (beginword - str < lenstr && !iswordchr(beginword))
        beginword += qx_mblen(beginword);
    // No word is left. The two output parameters keep their old values here, so a caller must test
    // for null before using them.
    if (beginword - str >= lenstr)
        return nullptr;
    *endword = beginword;
    *charlen = 0;
    while (*endword - str < lenstr && iswordchr(*endword)) {
        *endword += qx_mblen(*endword);
        (*charlen)++;
    }
    return beginword;
}

/* A window that is not three bytes is hashed to three bytes. */
void cnt_trigram(trgm *tptr, const char *str, int bytelen)
{
    if (bytelen == 3) {
        std::memcpy(tptr->b, str, 3);
        return;
    }
    // Three multibyte characters may take up to three times the encoding's maximum length, but a
    // key has room for three bytes. The top three bytes of the CRC stand in for them, so different
    // windows can share one key.
    uint32 crc = QX_CRC32_INIT;
    for (int i = 0; i < bytelen; i++)
        crc = qx_crc32_table[((crc >> 24) ^ (uint8) str[i]) & 0xFF] ^ (crc << 8);
    crc ^= 0xFFFFFFFFu;
    tptr->b[0] = (char) (crc >> 24);
    tptr->b[1] = (char) (crc >> 16);
    tptr->b[2] = (char) (crc >> 8);
}

/* Appends the trigrams of a padded word of bytelen bytes and charlen characters. */
trgm *make_trigrams(trgm *tptr, const char *str, int bytelen, int charlen)
{
    if (charlen < 3)
        return tptr;
    if (qx_database_encoding_max_length() == 1) {
        for (const char *ptr = str; ptr < str + bytelen - 2; ptr++, tptr++)
            std::memcpy(tptr->b, ptr, 3);
        return tptr;
    }
    /* Slide a window of three characters while it lies wholly within the word. */
    const char *end = str + bytelen;
    // The window advances by one character, not one byte. Near the end fewer than three characters
    // remain, or a last character reaches beyond the word, and both cases end the loop.
    for (const char *ptr = str; ptr < end; ptr += qx_mblen(ptr)) {
        const char *q = ptr;
        int k = 0;
        for (; k < 3 && q < end; k++)
            q += qx_mblen(q);
        if (k < 3 || q > end)
            break;
        cnt_trigram(tptr++, ptr, (int) (q - ptr));
    }
    return tptr;
}

TRGM *new_array_key(int slen)
{
    // A word of n characters gives n + 1 trigrams, so one-letter words need the most room per
    // byte. For "a b c" slen is 5 and three words give 6 trigrams, while the buffer holds (5 / 2 +
    // 1) * 3 = 9.
    auto *trg = (TRGM *) palloc(TRGMHDRSIZE + sizeof(trgm) * (size_t) (slen / 2 + 1) * 3);
    trg->flag = ARRKEY;
    SET_VARSIZE(trg, (uint32) TRGMHDRSIZE);
    return trg;
}

/* Sorts and deduplicates the n trigrams of trg and sets its size. */
TRGM *finish_array_key(TRGM *trg, int n)
{
    // The size set by new_array_key already describes an empty set, so nothing is left to do.
    if (n == 0)
        return trg;
    qx_qsort(GETARR(trg), (size_t) n, sizeof(trgm), comp_trgm);
    n = unique_array(GETARR(trg), n);
    SET_VARSIZE(trg, (uint32) CALCGTSIZE(ARRKEY, n));
    return trg;
}

/*
 * The next literal part of a LIKE pattern from str on, written padded into buf:
 * returns where the next search starts (null when there is no further part).
 */
const char *get_wildcard_part(const char *str, int lenstr, char *buf, int *bytelen, int *charlen)
{
    // A first loop looks for the first word character and remembers whether a wildcard stood
    // directly before it; a second copies the part and notes what ended it. in_escape passes from
    // the first loop to the second, so an escaped first letter is still read as escaped.
    const char *beginword = str;
    const char *endword;
    char *s = buf;
    bool in_leading_wildcard_meta = false;
    bool in_trailing_wildcard_meta = false;
    bool in_escape = false;

    while (beginword - str < lenstr) {
        int clen = qx_mblen(beginword);
        if (in_escape) {
            if (iswordchr(beginword))
                break;
            in_escape = false;
            in_leading_wildcard_meta = false;
        } else {
            if (*beginword == '\\')
                in_escape = true;
            else if (*beginword == '%' || *beginword == '_')
                in_leading_wildcard_meta = true;
            else if (iswordchr(beginword))
                break;
            else
                in_leading_wildcard_meta = false;
        }
        beginword += clen;
    }
    if (beginword - str >= lenstr)
        return nullptr;

    *charlen = 0;
    // Without a wildcard in front the part begins a word and gets its blanks. After a wildcard the
    // word may have begun earlier, so blanks would produce trigrams that a matching text need not
    // contain.
    if (!in_leading_wildcard_meta) {
        *s++ = ' ';
        *s++ = ' ';
        *charlen += LPADDING;
    }

    endword = beginword;
    while (endword - str < lenstr) {
        int clen = qx_mblen(endword);
        if (in_escape) {
            if (iswordchr(endword)) {
                std::memcpy(s, endword, (size_t) clen);
                (*charlen)++;
                s += clen;
            } else {
                /* Back to the backslash, which the next search reads again. */
                endword--;
                break;
            }
            in_escape = false;
        } else {
            if (*endword == '\\')
                in_escape = true;
            else if (*endword == '%' || *endword == '_') {
                // The wildcard is not stepped over. The next search starts on it and so knows that
                // the following part has a wildcard in front.
                in_trailing_wildcard_meta = true;
                break;
            } else if (iswordchr(endword)) {
                std::memcpy(s, endword, (size_t) clen);
                (*charlen)++;
                s += clen;
            } else
                break;
        }
        endword += clen;
    }

    // The pattern ab%cd gives the parts "  ab" and "cd ", and from them the trigrams "  a", " ab"
    // and "cd ". The blanks next to the wildcard are missing on both sides.
    if (!in_trailing_wildcard_meta) {
        *s++ = ' ';
        *charlen += RPADDING;
    }
    *bytelen = (int) (s - buf);
    return endword;
}

text *trgm_text(const char *p, int len) { return cstring_to_text_with_len(p, len); }

} // namespace

extern "C" TRGM *generate_trgm(const char *str, int slen)
{
    TRGM *trg = new_array_key(slen);
    if (slen == 0)
        return trg;
    trgm *tptr = GETARR(trg);
    const char *eword = str;
    const char *bword;
    int charlen;
    while ((bword = find_word(eword, slen - (int) (eword - str), &eword, &charlen)) != nullptr) {
        char *bword_l = lowerstr_with_len(bword, (int) (eword - bword));
        /* Lower-casing may change the byte length: pad what it gave. */
        int bytelen = (int) std::strlen(bword_l);
        char *buf = (char *) palloc((size_t) bytelen + LPADDING + RPADDING);
        buf[0] = ' ';
        buf[1] = ' ';
        std::memcpy(buf + LPADDING, bword_l, (size_t) bytelen);
        buf[LPADDING + bytelen] = ' ';
        pfree(bword_l);
        tptr = make_trigrams(tptr, buf, bytelen + LPADDING + RPADDING, charlen + LPADDING + RPADDING);
        pfree(buf);
    }
    return finish_array_key(trg, (int) (tptr - GETARR(trg)));
}

extern "C" TRGM *generate_wildcard_trgm(const char *str, int slen)
{
    TRGM *trg = new_array_key(slen);
    if (slen == 0)
        return trg;
    trgm *tptr = GETARR(trg);
    // A part is at most the whole pattern plus two blanks in front and one behind, so one buffer
    // serves all the parts.
    char *buf = (char *) palloc(sizeof(char) * (size_t) (slen + 4));
    const char *eword = str;
    int bytelen = 0, charlen = 0;
    while ((eword = get_wildcard_part(eword, slen - (int) (eword - str), buf, &bytelen, &charlen)) != nullptr) {
        char *buf2 = lowerstr_with_len(buf, bytelen);
        bytelen = (int) std::strlen(buf2);
        tptr = make_trigrams(tptr, buf2, bytelen, charlen);
        pfree(buf2);
    }
    pfree(buf);
    return finish_array_key(trg, (int) (tptr - GETARR(trg)));
}

extern "C" uint32 trgm2int(const trgm *t)
{
    // The first byte ends up highest, so "abc" gives 0x616263. The casts to uint8 keep a byte
    // above 127 from being sign-extended over the others.
    return ((uint32) (uint8) t->b[0] << 16) | ((uint32) (uint8) t->b[1] << 8) | (uint32) (uint8) t->b[2];
}

extern "C" float4 cnt_sml(TRGM *a, TRGM *b)
{
    trgm *ptr1 = GETARR(a), *ptr2 = GETARR(b);
    int len1 = ARRNELEM(a), len2 = ARRNELEM(b);
    int count = 0;
    // Advances the side with the smaller trigram and counts the matches. Sets of 4 and 5 trigrams
    // with 3 in common give 3 / (4 + 5 - 3) = 0.5.
    while (ptr1 - GETARR(a) < len1 && ptr2 - GETARR(b) < len2) {
        int res = CMPTRGM(ptr1, ptr2);
        if (res < 0)
            ptr1++;
        else if (res > 0)
            ptr2++;
        else {
            ptr1++;
            ptr2++;
            count++;
        }
    }
    /* Two empty sets give 0/0, NaN, on purpose: nothing is similar to nothing. */
    return (float4) count / (float4) (len1 + len2 - count);
}

extern "C" bool trgm_contained_by(TRGM *a, TRGM *b)
{
    trgm *ptr1 = GETARR(a), *ptr2 = GETARR(b);
    int len1 = ARRNELEM(a), len2 = ARRNELEM(b);
    while (ptr1 - GETARR(a) < len1 && ptr2 - GETARR(b) < len2) {
        int res = CMPTRGM(ptr1, ptr2);
        // b has already moved past the place where this trigram of a would stand, so it is missing
        // from b.
        if (res < 0)
            return false;
        if (res > 0)
            ptr2++;
        else {
            ptr1++;
            ptr2++;
        }
    }
    // True once each trigram of a has found its match, and so also when a is empty.
    return ptr1 - GETARR(a) >= len1;
}

QX_FUNCTION_INFO_V1(set_limit)
{
    float4 nlimit = DatumGetFloat4(QX_GETARG_DATUM(0));
    if (nlimit < 0 || nlimit > 1.0)
        elog(ERROR, "wrong limit, should be between 0 and 1");
    trgm_limit = nlimit;
    return Float4GetDatum(trgm_limit);
}

QX_FUNCTION_INFO_V1(show_limit)
{
    (void) fcinfo;
    return Float4GetDatum(trgm_limit);
}

QX_FUNCTION_INFO_V1(show_trgm)
{
    text *in = DatumGetTextPP(QX_GETARG_DATUM(0));
    TRGM *trg = generate_trgm(VARDATA_ANY(in), (int) VARSIZE_ANY_EXHDR(in));
    int n = ARRNELEM(trg);
    auto *d = (Datum *) palloc(sizeof(Datum) * (size_t) (1 + n));
    int maxlen = qx_database_encoding_max_length();
    size_t room = (size_t) std::max(12, 3 * maxlen) + 1;
    char *buf = (char *) palloc(room);
    for (int i = 0; i < n; i++) {
        trgm *ptr = GETARR(trg) + i;
        bool plain = true;
        if (maxlen > 1)
            for (char c : ptr->b) {
                unsigned char u = (unsigned char) c;
                // In a multibyte encoding a key may be a hash or part of a character, so bytes
                // other than ASCII letters, digits and blanks are shown as a hexadecimal number
                // instead of text.
                if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' '))
                    plain = false;
            }
        if (plain)
            d[i] = PointerGetDatum(trgm_text(ptr->b, 3));
        else {
            int len = std::snprintf(buf, room, "0x%06x", trgm2int(ptr));
            d[i] = PointerGetDatum(trgm_text(buf, len));
        }
    }
    ArrayValue *a = construct_array(d, n, TEXTOID, -1, false, 'i');
    for (int i = 0; i < n; i++)
        pfree(DatumGetPointer(d[i]));
    pfree(d);
    pfree(buf);
    pfree(trg);
    QX_RETURN_POINTER(a);
}

namespace {
float4 text_similarity(FunctionCallFrame *fcinfo)
{
    text *in1 = DatumGetTextPP(QX_GETARG_DATUM(0));
    text *in2 = DatumGetTextPP(QX_GETARG_DATUM(1));
    TRGM *t1 = generate_trgm(VARDATA_ANY(in1), (int) VARSIZE_ANY_EXHDR(in1));
    TRGM *t2 = generate_trgm(VARDATA_ANY(in2), (int) VARSIZE_ANY_EXHDR(in2));
    float4 res = cnt_sml(t1, t2);
    pfree(t1);
    pfree(t2);
    return res;
}
} // namespace

QX_FUNCTION_INFO_V1(similarity) { return Float4GetDatum(text_similarity(fcinfo)); }

QX_FUNCTION_INFO_V1(similarity_dist) { return Float4GetDatum((float4) (1.0 - (double) text_similarity(fcinfo))); }

// For two texts without any word the similarity is NaN, the comparison is false and the operator
// does not match.
QX_FUNCTION_INFO_V1(similarity_op) { QX_RETURN_BOOL(text_similarity(fcinfo) >= trgm_limit); }
