/*
 * The per-encoding character routines: lengths, verification, wide-character
 * forms and display widths of every encoding, collected in qx_wchar_table.
 * The routines assume nothing about the database encoding, so the client
 * programs compile them too; the server's dispatchers are in mbutils.cpp.
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "mb/qx_wchar.h"

/* The EUC "in range" byte of a multibyte character. */
static inline bool IS_EUC_RANGE_VALID(unsigned char c)
{
    return c >= 0xa1 && c <= 0xfe;
}

/* ---- display-width rules shared by several encodings ---- */

static int32 ascii_dsplen(unsigned char c)
{
    // A terminator takes no column, and -1 marks a control character, which has no defined width.
    if (c == 0)
        return 0;
    if (c < 0x20 || c == 0x7f)
        return -1;
    return 1;
}

static int32 qx_ascii_dsplen(const unsigned char *s)
{
    return ascii_dsplen(*s);
}

/* EUC_KR, EUC_TW and JOHAB: every high byte starts a double-width character. */
static int32 qx_euc_dsplen(const unsigned char *s)
{
    // The width is read from the first byte alone, so s must point at the start of a character,
    // not at a trailing byte.
    return IS_HIGHBIT_SET(*s) ? 2 : ascii_dsplen(*s);
}

/* EUC_CN, BIG5, GBK, UHC, GB18030. */
static int32 qx_doublebyte_dsplen(const unsigned char *s)
{
    return IS_HIGHBIT_SET(*s) ? 2 : ascii_dsplen(*s);
}

/* ---- single-byte encodings (SQL_ASCII and every LATIN/WIN/KOI8/ISO charset) ---- */

static int32 qx_latin12wchar_with_len(const unsigned char *from, qx_wchar *to, int32 len)
{
    // Stops at len bytes or at a zero byte, whichever comes first. The count returned leaves out
    // the terminating zero, so to needs room for len + 1 entries.
    int32 cnt = 0;
    while (len > 0 && *from) {
        *to++ = *from++;
        len--;
        cnt++;
    }
    *to = 0;
    return cnt;
}

// Keeps the low byte of each wide character, so 0x1E9 comes out as 0xE9. Values from
// qx_latin12wchar_with_len fit in a byte and survive the round trip.
static int32 qx_wchar2single_with_len(const qx_wchar *from, unsigned char *to, int32 len)
{
    int32 cnt = 0;
    while (len > 0 && *from) {
        *to++ = (unsigned char) (*from++ & 0xff);
        len--;
        cnt++;
    }
    *to = 0;
    return cnt;
}

static int32 qx_single_mblen(const unsigned char *)
{
    return 1;
}

// Every byte value is a whole character in these encodings, so nothing is rejected and the length
// is not looked at.
static int32 qx_single_verifier(const unsigned char *, int32)
{
    return 1;
}

/* ---- EUC family ---- */

/* EUC_JP, EUC_JIS_2004, EUC_KR: SS2 + 1 byte, SS3 + 2 bytes, high byte + 1 byte. */
static int32 qx_euc2wchar_with_len(const unsigned char *from, qx_wchar *to, int32 len)
{
    int32 cnt = 0;
    while (len > 0 && *from) {
        // The length tests keep the reads inside the input. A multibyte character cut short at the
        // end falls through to a shorter form, at last to a single byte, so the loop still
        // advances.
        if (*from == SS2 && len >= 2) {
            from++;
            *to = (SS2 << 8) | *from++;
            len -= 2;
        } else if (*from == SS3 && len >= 3) {
            from++;
            *to = (SS3 << 16) | (from[0] << 8) | from[1];
            from += 2;
            len -= 3;
        } else if (IS_HIGHBIT_SET(*from) && len >= 2) {
            *to = (from[0] << 8) | from[1];
            from += 2;
            len -= 2;
        } else {
            *to = *from++;
            len--;
        }
        to++;
        cnt++;
    }
    *to = 0;
    return cnt;
}

/* Every EUC encoding: the wide character's bytes from its most significant non-zero one. */
static int32 qx_wchar2euc_with_len(const qx_wchar *from, unsigned char *to, int32 len)
{
    // len counts wide characters while the result counts bytes. The size of to is not checked: the
    // caller provides the encoding's maximum per character, plus one for the terminator.
    int32 cnt = 0;
    while (len > 0 && *from) {
        qx_wchar c = *from;
        // The bytes were packed with the lead byte highest, so the position of the highest
        // non-zero byte gives the length: 0x41 writes one byte, 0xB0A1 writes B0 A1, and a
        // four-byte EUC_TW character fills all 32 bits.
        if ((c >> 24) != 0) {
            *to++ = (unsigned char) (c >> 24);
            *to++ = (unsigned char) (c >> 16);
            *to++ = (unsigned char) (c >> 8);
            *to++ = (unsigned char) c;
            cnt += 4;
        } else if ((c >> 16) != 0) {
            *to++ = (unsigned char) (c >> 16);
            *to++ = (unsigned char) (c >> 8);
            *to++ = (unsigned char) c;
            cnt += 3;
        } else if ((c >> 8) != 0) {
            *to++ = (unsigned char) (c >> 8);
            *to++ = (unsigned char) c;
            cnt += 2;
        } else {
            *to++ = (unsigned char) c;
            cnt++;
        }
        from++;
        len--;
    }
    *to = 0;
    return cnt;
}

/* EUC_JP, EUC_JIS_2004, EUC_KR and JOHAB. */
static int32 qx_euc_mblen(const unsigned char *s)
{
    // Judges by the lead byte alone and may report more bytes than the input still has; the
    // verifiers compare the result with the remaining length.
    if (*s == SS2)
        return 2;
    if (*s == SS3)
        return 3;
    if (IS_HIGHBIT_SET(*s))
        return 2;
    return 1;
}

// Columns differ from bytes here: an SS2 character is two bytes long but one column wide, and an
// SS3 character is three bytes long but two columns wide.
static int32 qx_eucjp_dsplen(const unsigned char *s)
{
    if (*s == SS2)
        return 1; /* half-width katakana */
    if (*s == SS3 || IS_HIGHBIT_SET(*s))
        return 2;
    return ascii_dsplen(*s);
}

// Like the other verifiers, returns the length of the character at s, or -1 when it is invalid or
// cut short. The first byte is read before len is looked at, so len must be at least 1.
static int32 qx_eucjp_verifier(const unsigned char *s, int32 len)
{
    unsigned char c1 = *s;
    switch (c1) {
        case SS2:
            if (len < 2)
                return -1;
            // The byte after SS2 has a narrower range than other trailing bytes, ending at 0xdf
            // instead of 0xfe.
            if (s[1] < 0xa1 || s[1] > 0xdf)
                return -1;
            return 2;
        case SS3:
            if (len < 3)
                return -1;
            if (!IS_EUC_RANGE_VALID(s[1]) || !IS_EUC_RANGE_VALID(s[2]))
                return -1;
            return 3;
        default:
            if (!IS_HIGHBIT_SET(c1))
                return 1;
            if (len < 2)
                return -1;
            // The lead byte is checked as well, so a high byte below 0xa1 that is neither SS2 nor
            // SS3 is refused.
            if (!IS_EUC_RANGE_VALID(c1) || !IS_EUC_RANGE_VALID(s[1]))
                return -1;
            return 2;
    }
}

/* EUC_KR and EUC_CN: only two-byte characters, so SS2 and SS3 leads are invalid. */
static int32 qx_euckr_verifier(const unsigned char *s, int32 len)
{
    unsigned char c1 = *s;
    if (!IS_HIGHBIT_SET(c1))
        return 1;
    if (len < 2)
        return -1;
    // SS2 and SS3 lie below 0xa1, so the range test on the lead byte is what turns them away.
    if (!IS_EUC_RANGE_VALID(c1) || !IS_EUC_RANGE_VALID(s[1]))
        return -1;
    return 2;
}

/* EUC_CN: SS2/SS3 with two more bytes, high byte with one more. */
/*
 * EUC_CN characters are at most two bytes (its length routine and maximum
 * say so): SS2 and SS3 are plain lead bytes here. Grouping them with two
 * more bytes, as the other EUC forms do, would make wide characters whose
 * encoding needs more than the encoding's maximum per character, and
 * callers size conversion buffers by that maximum.
 */
static int32 qx_euccn2wchar_with_len(const unsigned char *from, qx_wchar *to, int32 len)
{
    int32 cnt = 0;
    while (len > 0 && *from) {
        // A high byte that is last in the input has no partner and is stored as a single byte
        // instead of reading past len.
        if (IS_HIGHBIT_SET(*from) && len >= 2) {
            *to = (from[0] << 8) | from[1];
            from += 2;
            len -= 2;
        } else {
            *to = *from++;
            len--;
        }
        to++;
        cnt++;
    }
    *to = 0;
    return cnt;
}

/* EUC_CN, BIG5, GBK and UHC. */
static int32 qx_doublebyte_mblen(const unsigned char *s)
{
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}

/* EUC_TW: SS2 with three more bytes, SS3 with two more, high byte with one more. */
static int32 qx_euctw2wchar_with_len(const unsigned char *from, qx_wchar *to, int32 len)
{
    int32 cnt = 0;
    while (len > 0 && *from) {
        // The casts matter: SS2 has its high bit set, and shifted left by 24 as a signed int it
        // would run into the sign bit. All four bytes are kept, so qx_wchar2euc_with_len writes
        // the same sequence back.
        if (*from == SS2 && len >= 4) {
            *to = ((qx_wchar) SS2 << 24) | ((qx_wchar) from[1] << 16) | (from[2] << 8) | from[3];
            from += 4;
            len -= 4;
        } else if (*from == SS3 && len >= 3) {
            *to = (SS3 << 16) | (from[1] << 8) | from[2];
            from += 3;
            len -= 3;
        } else if (IS_HIGHBIT_SET(*from) && len >= 2) {
            *to = (from[0] << 8) | from[1];
            from += 2;
            len -= 2;
        } else {
            *to = *from++;
            len--;
        }
        to++;
        cnt++;
    }
    *to = 0;
    return cnt;
}

static int32 qx_euctw_mblen(const unsigned char *s)
{
    // Four bytes here, against two in qx_euc_mblen; this is why EUC_TW needs its own length
    // routine and a maximum of 4 in the table.
    if (*s == SS2)
        return 4;
    if (*s == SS3)
        return 3;
    if (IS_HIGHBIT_SET(*s))
        return 2;
    return 1;
}

static int32 qx_euctw_verifier(const unsigned char *s, int32 len)
{
    unsigned char c1 = *s;
    switch (c1) {
        case SS2:
            if (len < 4)
                return -1;
            // The second byte picks a character plane, and just the seven values 0xa1 to 0xa7 are
            // accepted.
            if (s[1] < 0xa1 || s[1] > 0xa7)
                return -1;
            if (!IS_EUC_RANGE_VALID(s[2]) || !IS_EUC_RANGE_VALID(s[3]))
                return -1;
            return 4;
        case SS3:
            return -1; /* no code set uses it */
        default:
            if (!IS_HIGHBIT_SET(c1))
                return 1;
            if (len < 2)
                return -1;
            if (!IS_EUC_RANGE_VALID(s[1]))
                return -1;
            return 2;
    }
}

static int32 qx_johab_verifier(const unsigned char *s, int32 len)
{
    // Takes its lengths from the EUC rule, so a lead byte equal to SS3 asks for three bytes. An
    // ASCII byte returns before the trailing-byte loop.
    int32 l = qx_euc_mblen(s);
    if (len < l)
        return -1;
    if (!IS_HIGHBIT_SET(*s))
        return l;
    for (int32 i = 1; i < l; i++)
        if (!IS_EUC_RANGE_VALID(s[i]))
            return -1;
    return l;
}

/* ---- UTF-8 ---- */


/* Decodes by lead-byte pattern only; legality is the verifier's business. */
static int32 qx_utf2wchar_with_len(const unsigned char *from, qx_wchar *to, int32 len)
{
    int32 cnt = 0;
    while (len > 0 && *from) {
        if ((*from & 0x80) == 0) {
            *to = *from++;
            len--;
        } else if ((*from & 0xe0) == 0xc0) {
            // A character cut off by the end of the input stops the conversion; the wide
            // characters before it are kept, terminated and counted. The three- and four-byte
            // branches do the same.
            if (len < 2)
                break;
            *to = ((from[0] & 0x1f) << 6) | (from[1] & 0x3f);
            from += 2;
            len -= 2;
        } else if ((*from & 0xf0) == 0xe0) {
            // Four bits come from the lead byte and six from each of the others: E2 82 AC gives
            // 0x2000 | 0x80 | 0x2C, which is 0x20AC.
            if (len < 3)
                break;
            *to = ((from[0] & 0x0f) << 12) | ((from[1] & 0x3f) << 6) | (from[2] & 0x3f);
            from += 3;
            len -= 3;
        } else if ((*from & 0xf8) == 0xf0) {
            if (len < 4)
                break;
            *to = ((from[0] & 0x07) << 18) | ((from[1] & 0x3f) << 12) | ((from[2] & 0x3f) << 6) |
                  (from[3] & 0x3f);
            from += 4;
            len -= 4;
        } else {
            /* a stray continuation or invalid lead byte stands for itself */
            *to = *from++;
            len--;
        }
        to++;
        cnt++;
    }
    *to = 0;
    return cnt;
}

// Writes one to four bytes and no terminator, and returns the start of the buffer. 0xE9 becomes C3
// A9 and 0x20AC becomes E2 82 AC. Surrogates and values above 0x10ffff are not refused here.
unsigned char *unicode_to_utf8(qx_wchar c, unsigned char *utf8)
{
    if (c <= 0x7f) {
        utf8[0] = (unsigned char) c;
    } else if (c <= 0x7ff) {
        utf8[0] = (unsigned char) (0xc0 | ((c >> 6) & 0x1f));
        utf8[1] = (unsigned char) (0x80 | (c & 0x3f));
    } else if (c <= 0xffff) {
        utf8[0] = (unsigned char) (0xe0 | ((c >> 12) & 0x0f));
        utf8[1] = (unsigned char) (0x80 | ((c >> 6) & 0x3f));
        utf8[2] = (unsigned char) (0x80 | (c & 0x3f));
    } else {
        utf8[0] = (unsigned char) (0xf0 | ((c >> 18) & 0x07));
        utf8[1] = (unsigned char) (0x80 | ((c >> 12) & 0x3f));
        utf8[2] = (unsigned char) (0x80 | ((c >> 6) & 0x3f));
        utf8[3] = (unsigned char) (0x80 | (c & 0x3f));
    }
    return utf8;
}

// Reads as many bytes as the lead byte announces without knowing how many there are, so the caller
// must pass a complete character.
qx_wchar utf8_to_unicode(const unsigned char *c)
{
    if ((*c & 0x80) == 0)
        return c[0];
    if ((*c & 0xe0) == 0xc0)
        return ((c[0] & 0x1f) << 6) | (c[1] & 0x3f);
    if ((*c & 0xf0) == 0xe0)
        return ((c[0] & 0x0f) << 12) | ((c[1] & 0x3f) << 6) | (c[2] & 0x3f);
    if ((*c & 0xf8) == 0xf0)
        return ((c[0] & 0x07) << 18) | ((c[1] & 0x3f) << 12) | ((c[2] & 0x3f) << 6) |
               (c[3] & 0x3f);
    // No Unicode character has this value. ucs_wcwidth finds it above 0x10ffff and reports -1, so
    // a bad lead byte shows up as having no width.
    return 0xffffffff;
}

static int32 qx_wchar2utf_with_len(const qx_wchar *from, unsigned char *to, int32 len)
{
    int32 cnt = 0;
    while (len > 0 && *from) {
        unicode_to_utf8(*from, to);
        // unicode_to_utf8 does not report how much it wrote, so the length is read back from the
        // lead byte just stored.
        int32 l = qx_utf_mblen(to);
        cnt += l;
        to += l;
        from++;
        len--;
    }
    *to = 0;
    return cnt;
}


static int32 qx_utf8_verifier(const unsigned char *s, int32 len)
{
    int32 l = qx_utf_mblen(s);
    // Comes before the legality test so that qx_utf8_islegal is not handed bytes beyond the input.
    if (len < l)
        return -1;
    if (!qx_utf8_islegal(s, l))
        return -1;
    return l;
}

namespace {

// Both ends are inclusive, and a single character has first equal to last. Sixteen bits are enough
// because the table stays within the Basic Multilingual Plane.
struct ZeroWidthInterval {
    uint16 first;
    uint16 last;
};

/*
 * Non-spacing, enclosing and format characters of the Basic Multilingual
 * Plane, and the Hangul medial vowels and final consonants (they join the
 * preceding initial consonant), as of Unicode 3. Sorted, non-overlapping.
 */
constexpr ZeroWidthInterval zero_width_intervals[] = {
    {0x0300, 0x034E}, {0x0360, 0x0362}, {0x0483, 0x0486}, {0x0488, 0x0489}, {0x0591, 0x05A1},
    {0x05A3, 0x05B9}, {0x05BB, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C4},
    {0x064B, 0x0655}, {0x0670, 0x0670}, {0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
    {0x070F, 0x070F}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x0901, 0x0902},
    {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0954}, {0x0962, 0x0963},
    {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD}, {0x09E2, 0x09E3},
    {0x0A02, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D},
    {0x0A70, 0x0A71}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC5}, {0x0AC7, 0x0AC8},
    {0x0ACD, 0x0ACD}, {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F}, {0x0B41, 0x0B43},
    {0x0B4D, 0x0B4D}, {0x0B56, 0x0B56}, {0x0B82, 0x0B82}, {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD},
    {0x0C3E, 0x0C40}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56}, {0x0CBF, 0x0CBF},
    {0x0CC6, 0x0CC6}, {0x0CCC, 0x0CCD}, {0x0D41, 0x0D43}, {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA},
    {0x0DD2, 0x0DD4}, {0x0DD6, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
    {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19},
    {0x0F35, 0x0F35}, {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84},
    {0x0F86, 0x0F87}, {0x0F90, 0x0F97}, {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1030},
    {0x1032, 0x1032}, {0x1036, 0x1037}, {0x1039, 0x1039}, {0x1058, 0x1059}, {0x1160, 0x11FF},
    {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x180B, 0x180E}, {0x18A9, 0x18A9},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x206A, 0x206F}, {0x20D0, 0x20E3}, {0x302A, 0x302F},
    {0x3099, 0x309A}, {0xFB1E, 0xFB1E}, {0xFE20, 0xFE23}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
};

// Evaluated by the compiler: every interval must run forward and start after the end of the one
// before it. The binary search in is_zero_width gives wrong answers if either rule is broken, so a
// bad edit to the table stops the build.
constexpr bool zero_width_intervals_sorted()
{
    for (size_t i = 0; i < lengthof(zero_width_intervals); i++) {
        if (zero_width_intervals[i].first > zero_width_intervals[i].last)
            return false;
        if (i > 0 && zero_width_intervals[i - 1].last >= zero_width_intervals[i].first)
            return false;
    }
    return true;
}
// Adding or removing an interval means changing this number too, which catches an entry lost by
// accident.
static_assert(lengthof(zero_width_intervals) == 100, "the zero-width table has 100 intervals");
static_assert(zero_width_intervals_sorted(), "the zero-width table must be sorted and disjoint");

bool is_zero_width(qx_wchar ucs)
{
    constexpr size_t n = lengthof(zero_width_intervals);
    // Turns away ASCII and everything above the table without a search.
    if (ucs < zero_width_intervals[0].first || ucs > zero_width_intervals[n - 1].last)
        return false;
    size_t lo = 0, hi = n - 1;
    // For 0x0301 the middle goes 49, 24, 11, 5, 2, 0 and stops at the first interval, 0x0300 to
    // 0x034E.
    while (lo <= hi) {
        size_t mid = (lo + hi) / 2;
        if (ucs > zero_width_intervals[mid].last)
            lo = mid + 1;
        else if (ucs < zero_width_intervals[mid].first) {
            // hi is unsigned, so 0 - 1 would wrap to a huge index and the search would run off the
            // table.
            if (mid == 0)
                return false;
            hi = mid - 1;
        } else
            return true;
    }
    return false;
}

/* East Asian wide and full-width ranges. */
bool is_wide(qx_wchar ucs)
{
    if (ucs >= 0x1100 && ucs <= 0x115f)
        return true; /* Hangul initial consonants */
    // Characters in this block that combine with others, such as 0x302A and 0x3099, would count as
    // wide here; ucs_wcwidth sorts them out first.
    if (ucs >= 0x2e80 && ucs <= 0xa4cf)
        return !(ucs == 0x300a || ucs == 0x300b || ucs == 0x301a || ucs == 0x301b ||
                 ucs == 0x303f); /* CJK ... Yi, less a few narrow brackets */
    return (ucs >= 0xac00 && ucs <= 0xd7a3) || /* Hangul syllables */
           (ucs >= 0xf900 && ucs <= 0xfaff) || /* CJK compatibility ideographs */
           (ucs >= 0xfe30 && ucs <= 0xfe6f) || /* CJK compatibility forms */
           (ucs >= 0xff00 && ucs <= 0xff5f) || /* full-width forms */
           (ucs >= 0xffe0 && ucs <= 0xffe6) ||
           (ucs >= 0x20000 && ucs <= 0x2ffff);
}

// Gives the columns a character takes: 0 for the terminator and combining characters, 1 or 2 for
// visible ones, and -1 for control characters and values above 0x10ffff.
int32 ucs_wcwidth(qx_wchar ucs)
{
    if (ucs == 0)
        return 0;
    if (ucs < 0x20 || (ucs >= 0x7f && ucs < 0xa0) || ucs > 0x10ffff)
        return -1;
    // Must come before is_wide, because the two overlap: 0x3099 lies within the wide block 0x2e80
    // to 0xa4cf but takes no column of its own.
    if (is_zero_width(ucs))
        return 0;
    return is_wide(ucs) ? 2 : 1;
}

} // namespace

// s must hold a complete character, since the decoder reads every byte the lead byte announces.
static int32 qx_utf_dsplen(const unsigned char *s)
{
    return ucs_wcwidth(utf8_to_unicode(s));
}

/* ---- MULE internal code ---- */

int32 qx_mic_mblen(const unsigned char *mbstr)
{
    // The lead byte settles the length: one data byte for LC1, two more bytes for LC2 and LCPRV1,
    // three more for LCPRV2. The private forms spend one of theirs on a charset byte. Any other
    // value counts as a single byte.
    if (IS_LC1(*mbstr))
        return 2;
    if (IS_LC2(*mbstr) || IS_LCPRV1(*mbstr))
        return 3;
    if (IS_LCPRV2(*mbstr))
        return 4;
    return 1;
}

static int32 qx_mule2wchar_with_len(const unsigned char *from, qx_wchar *to, int32 len)
{
    int32 cnt = 0;
    while (len > 0 && *from) {
        // Every multibyte form puts its charset byte in bits 16 to 23 and the character's own
        // bytes below, the layout that qx_wchar2mule_with_len takes apart again. A plain byte
        // leaves those bits zero.
        if (IS_LC1(*from) && len >= 2) {
            *to = (from[0] << 16) | from[1];
            from += 2;
            len -= 2;
        } else if (IS_LCPRV1(*from) && len >= 3) {
            /* the prefix is implied by the charset byte */
            *to = (from[1] << 16) | from[2];
            from += 3;
            len -= 3;
        } else if (IS_LC2(*from) && len >= 3) {
            *to = (from[0] << 16) | (from[1] << 8) | from[2];
            from += 3;
            len -= 3;
        } else if (IS_LCPRV2(*from) && len >= 4) {
            *to = (from[1] << 16) | (from[2] << 8) | from[3];
            from += 4;
            len -= 4;
        } else {
            *to = *from++;
            len--;
        }
        to++;
        cnt++;
    }
    *to = 0;
    return cnt;
}

static int32 qx_wchar2mule_with_len(const qx_wchar *from, unsigned char *to, int32 len)
{
    int32 cnt = 0;
    while (len > 0 && *from) {
        qx_wchar c = *from;
        // The charset byte alone selects the form to write. For the private charsets the prefix
        // was dropped on the way in, so it is worked out again from the range the charset byte
        // falls in.
        unsigned char lb = (unsigned char) ((c >> 16) & 0xff);
        if (IS_LC1(lb)) {
            *to++ = lb;
            *to++ = (unsigned char) (c & 0xff);
            cnt += 2;
        } else if (IS_LC2(lb)) {
            *to++ = lb;
            *to++ = (unsigned char) ((c >> 8) & 0xff);
            *to++ = (unsigned char) (c & 0xff);
            cnt += 3;
        } else if (IS_LCPRV1_A_RANGE(lb) || IS_LCPRV1_B_RANGE(lb)) {
            *to++ = IS_LCPRV1_A_RANGE(lb) ? LCPRV1_A : LCPRV1_B;
            *to++ = lb;
            *to++ = (unsigned char) (c & 0xff);
            cnt += 3;
        } else if (IS_LCPRV2_A_RANGE(lb) || IS_LCPRV2_B_RANGE(lb)) {
            *to++ = IS_LCPRV2_A_RANGE(lb) ? LCPRV2_A : LCPRV2_B;
            *to++ = lb;
            *to++ = (unsigned char) ((c >> 8) & 0xff);
            *to++ = (unsigned char) (c & 0xff);
            // Counts the restored prefix too: one wide character can grow to four bytes, which
            // matches the table's maximum for this encoding.
            cnt += 4;
        } else {
            *to++ = (unsigned char) (c & 0xff);
            cnt++;
        }
        from++;
        len--;
    }
    *to = 0;
    return cnt;
}

/* Control characters count one column here, unlike every other encoding. */
static int32 qx_mule_dsplen(const unsigned char *s)
{
    if (IS_LC1(*s) || IS_LCPRV1(*s))
        return 1;
    if (IS_LC2(*s) || IS_LCPRV2(*s))
        return 2;
    return 1;
}

static int32 qx_mule_verifier(const unsigned char *s, int32 len)
{
    int32 l = qx_mic_mblen(s);
    if (len < l)
        return -1;
    // Every byte after the first must have its high bit set, so an ASCII byte cannot pass as part
    // of a longer character.
    for (int32 i = 1; i < l; i++)
        if (!IS_HIGHBIT_SET(s[i]))
            return -1;
    return l;
}

/* ---- client-only encodings ---- */

static int32 qx_sjis_mblen(const unsigned char *s)
{
    // Must be tested before the high-bit rule, since these bytes have the high bit set as well but
    // stand alone.
    if (*s >= 0xa1 && *s <= 0xdf)
        return 1; /* single-byte katakana */
    if (IS_HIGHBIT_SET(*s))
        return 2;
    return 1;
}

static int32 qx_sjis_dsplen(const unsigned char *s)
{
    if (*s >= 0xa1 && *s <= 0xdf)
        return 1;
    if (IS_HIGHBIT_SET(*s))
        return 2;
    return ascii_dsplen(*s);
}

static int32 qx_sjis_verifier(const unsigned char *s, int32 len)
{
    int32 l = qx_sjis_mblen(s);
    if (len < l)
        return -1;
    if (l == 1)
        return 1;
    unsigned char c1 = s[0], c2 = s[1];
    // Some lead bytes that qx_sjis_mblen counts as two bytes long, such as 0x80, 0xa0 and 0xfd,
    // start no character and fail here.
    bool head_ok = (c1 >= 0x81 && c1 <= 0x9f) || (c1 >= 0xe0 && c1 <= 0xfc);
    // The second byte may be an ASCII value such as 0x5c, the backslash, so text in this encoding
    // has to be walked character by character, not searched byte by byte. 0x7f is left out.
    bool tail_ok = (c2 >= 0x40 && c2 <= 0x7e) || (c2 >= 0x80 && c2 <= 0xfc);
    return (head_ok && tail_ok) ? 2 : -1;
}

/* The second byte tells a four-byte character from a two-byte one. */
static int32 qx_gb18030_mblen(const unsigned char *s)
{
    if (!IS_HIGHBIT_SET(*s))
        return 1;
    // Second bytes of two-byte characters start at 0x40, so a digit there marks the four-byte
    // form: 81 30 is the start of four bytes, 81 40 is complete. After a high byte s[1] is read
    // unconditionally, so it must exist.
    if (s[1] >= 0x30 && s[1] <= 0x39)
        return 4;
    return 2;
}

/* BIG5, GBK, UHC: the bytes after the first must not be NUL. */
static int32 qx_doublebyte_verifier(const unsigned char *s, int32 len)
{
    int32 l = qx_doublebyte_mblen(s);
    // Catches a lead byte at the very end of the input before its missing partner is read.
    if (len < l)
        return -1;
    for (int32 i = 1; i < l; i++)
        if (s[i] == '\0')
            return -1;
    return l;
}

static int32 qx_gb18030_verifier(const unsigned char *s, int32 len)
{
    /* A high byte needs a second one, and its length is read from that byte. */
    if (IS_HIGHBIT_SET(*s) && len < 2)
        return -1;
    // Can ask for four bytes after seeing two, so the length is compared once more before the rest
    // is read.
    int32 l = qx_gb18030_mblen(s);
    if (len < l)
        return -1;
    for (int32 i = 1; i < l; i++)
        if (s[i] == '\0')
            return -1;
    return l;
}

/* ---- the table ---- */

#define SINGLE_BYTE_ROUTINES                                                             \
    {qx_latin12wchar_with_len, qx_wchar2single_with_len, qx_single_mblen, qx_ascii_dsplen, \
     qx_single_verifier, 1}

// Indexed by encoding number, so the order of the entries must follow the encoding identifiers; a
// swapped pair would still compile. An entry holds the conversions to and from wide characters,
// the length, width and verify routines, and the longest character in bytes. The last seven
// entries, SJIS to SHIFT_JIS_2004, have null conversions, so a caller must test those pointers
// before using them.
constexpr EncodingRoutines qx_wchar_table[QX_ENCODING_COUNT] = {
    /* SQL_ASCII */ SINGLE_BYTE_ROUTINES,
    /* EUC_JP */
    {qx_euc2wchar_with_len, qx_wchar2euc_with_len, qx_euc_mblen, qx_eucjp_dsplen,
     qx_eucjp_verifier, 3},
    /* EUC_CN */
    {qx_euccn2wchar_with_len, qx_wchar2euc_with_len, qx_doublebyte_mblen, qx_doublebyte_dsplen,
     qx_euckr_verifier, 2},
    /* EUC_KR */
    {qx_euc2wchar_with_len, qx_wchar2euc_with_len, qx_euc_mblen, qx_euc_dsplen,
     qx_euckr_verifier, 3},
    /* EUC_TW */
    {qx_euctw2wchar_with_len, qx_wchar2euc_with_len, qx_euctw_mblen, qx_euc_dsplen,
     qx_euctw_verifier, 4},
    /* EUC_JIS_2004 */
    {qx_euc2wchar_with_len, qx_wchar2euc_with_len, qx_euc_mblen, qx_eucjp_dsplen,
     qx_eucjp_verifier, 3},
    /* UTF8 */
    {qx_utf2wchar_with_len, qx_wchar2utf_with_len, qx_utf_mblen, qx_utf_dsplen,
     qx_utf8_verifier, 4},
    /* MULE_INTERNAL */
    {qx_mule2wchar_with_len, qx_wchar2mule_with_len, qx_mic_mblen, qx_mule_dsplen,
     qx_mule_verifier, 4},
    /* LATIN1 */ SINGLE_BYTE_ROUTINES,
    /* LATIN2 */ SINGLE_BYTE_ROUTINES,
    /* LATIN3 */ SINGLE_BYTE_ROUTINES,
    /* LATIN4 */ SINGLE_BYTE_ROUTINES,
    /* LATIN5 */ SINGLE_BYTE_ROUTINES,
    /* LATIN6 */ SINGLE_BYTE_ROUTINES,
    /* LATIN7 */ SINGLE_BYTE_ROUTINES,
    /* LATIN8 */ SINGLE_BYTE_ROUTINES,
    /* LATIN9 */ SINGLE_BYTE_ROUTINES,
    /* LATIN10 */ SINGLE_BYTE_ROUTINES,
    /* WIN1256 */ SINGLE_BYTE_ROUTINES,
    /* WIN1258 */ SINGLE_BYTE_ROUTINES,
    /* WIN866 */ SINGLE_BYTE_ROUTINES,
    /* WIN874 */ SINGLE_BYTE_ROUTINES,
    /* KOI8R */ SINGLE_BYTE_ROUTINES,
    /* WIN1251 */ SINGLE_BYTE_ROUTINES,
    /* WIN1252 */ SINGLE_BYTE_ROUTINES,
    /* ISO_8859_5 */ SINGLE_BYTE_ROUTINES,
    /* ISO_8859_6 */ SINGLE_BYTE_ROUTINES,
    /* ISO_8859_7 */ SINGLE_BYTE_ROUTINES,
    /* ISO_8859_8 */ SINGLE_BYTE_ROUTINES,
    /* WIN1250 */ SINGLE_BYTE_ROUTINES,
    /* WIN1253 */ SINGLE_BYTE_ROUTINES,
    /* WIN1254 */ SINGLE_BYTE_ROUTINES,
    /* WIN1255 */ SINGLE_BYTE_ROUTINES,
    /* WIN1257 */ SINGLE_BYTE_ROUTINES,
    /* KOI8U */ SINGLE_BYTE_ROUTINES,
    /* SJIS */
    {nullptr, nullptr, qx_sjis_mblen, qx_sjis_dsplen, qx_sjis_verifier, 2},
    /* BIG5 */
    {nullptr, nullptr, qx_doublebyte_mblen, qx_doublebyte_dsplen, qx_doublebyte_verifier, 2},
    /* GBK */
    {nullptr, nullptr, qx_doublebyte_mblen, qx_doublebyte_dsplen, qx_doublebyte_verifier, 2},
    /* UHC */
    {nullptr, nullptr, qx_doublebyte_mblen, qx_doublebyte_dsplen, qx_doublebyte_verifier, 2},
    /* GB18030 */
    {nullptr, nullptr, qx_gb18030_mblen, qx_doublebyte_dsplen, qx_gb18030_verifier, 4},
    /* JOHAB */
    {nullptr, nullptr, qx_euc_mblen, qx_euc_dsplen, qx_johab_verifier, 3},
    /* SHIFT_JIS_2004 */
    {nullptr, nullptr, qx_sjis_mblen, qx_sjis_dsplen, qx_sjis_verifier, 2},
};

#undef SINGLE_BYTE_ROUTINES
