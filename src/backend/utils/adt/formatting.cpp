/*
 * Formatting pictures: the date/time and number picture parsers and their
 * per-process caches, to_char of timestamps and intervals, to_date and
 * to_timestamp, and to_char and to_number of numbers.
 *
 * A picture such as 'YYYY-MM-DD' or 'FM9,999.99' is parsed once into an
 * array of nodes (keywords and literal bytes) and kept in a small cache, so
 * that a picture used for every row of a query is parsed once.
 */
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "port/strcase.h"
#include "utils/casemap.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/formatting.h"
#include "utils/numeric.h"
#include "utils/qx_locale.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/* Copies at most size - 1 bytes of src and a NUL. */
void copy_bounded(char *dst, const char *src, size_t size)
{
    // At most size - 1 bytes of src are examined, so it need not be terminated within them. size
    // must be at least 1, because size - 1 would wrap around for 0.
    size_t len = strnlen(src, size - 1);
    memcpy(dst, src, len);
    dst[len] = '\0';
}

/* ---- parsed pictures ---- */

enum NodeKind { NODE_END = 1, NODE_ACTION = 2, NODE_CHAR = 3 };
// Tells parse_format whether to look for modifiers around keywords (dates) or to feed the number
// summary (numbers).
enum PictureKind { DCH_PICTURE = 1, NUM_PICTURE = 2 };
// The calendar a date keyword belongs to. Reading a date refuses a picture that mixes the two
// non-zero modes; see from_char_set_mode.
enum DateMode { MODE_NONE = 0, MODE_GREGORIAN = 1, MODE_ISOWEEK = 2 };

// One row of a keyword table. Spellings that behave alike share an id, such as "DD" and "dd".
// is_digit marks fields read as integers; is_next_separator uses it to tell whether a preceding
// number must stop at its fixed width.
struct PictureKeyword {
    const char *name;
    int len;
    int id;
    bool is_digit;
    int date_mode;
};

// One parsed element. An action node points into a static keyword table, a character node holds
// one literal byte and a null key, and the end node is what stops the loops over the array.
struct PictureNode {
    int type;
    const PictureKeyword *key;
    char character;
    int suffix;
};

// A modifier written directly before or after a date keyword; type says on which side it is
// accepted.
struct PictureSuffix {
    const char *name;
    int len;
    int id;
    int type;
};

enum SuffixKind { SUFFTYPE_PREFIX = 1, SUFFTYPE_POSTFIX = 2 };

// Bits of PictureNode::suffix. One keyword can carry several: "FMDDth" sets 0x01 and 0x04.
constexpr int DCH_S_FM = 0x01;
constexpr int DCH_S_TH = 0x02;
constexpr int DCH_S_th = 0x04;
constexpr int DCH_S_SP = 0x08;
constexpr int DCH_S_TM = 0x10;

bool S_FM(int s) { return (s & DCH_S_FM) != 0; }
bool S_TM(int s) { return (s & DCH_S_TM) != 0; }
bool S_THth(int s) { return (s & (DCH_S_TH | DCH_S_th)) != 0; }
/* 1 upper-case ordinal, 2 lower-case. */
int TH_TYPE(int s) { return (s & DCH_S_TH) ? 1 : 2; }

// TH and th have separate bits because the ordinal is printed in the case of the picture, while
// both spellings of FM, and both of TM, share a bit.
constexpr PictureSuffix DCH_suff[] = {
    {"FM", 2, DCH_S_FM, SUFFTYPE_PREFIX},  {"fm", 2, DCH_S_FM, SUFFTYPE_PREFIX},
    {"TM", 2, DCH_S_TM, SUFFTYPE_PREFIX},  {"tm", 2, DCH_S_TM, SUFFTYPE_PREFIX},
    {"TH", 2, DCH_S_TH, SUFFTYPE_POSTFIX}, {"th", 2, DCH_S_th, SUFFTYPE_POSTFIX},
    {"SP", 2, DCH_S_SP, SUFFTYPE_POSTFIX}, {nullptr, 0, 0, 0},
};

// Separate lower-case ids exist for keywords whose output depends on case. The lower-case
// spellings of the numeric keywords and of FX reuse the upper-case ids in the table below.
enum DCHId {
    DCH_A_D = 0, DCH_A_M, DCH_AD, DCH_AM, DCH_B_C, DCH_BC, DCH_CC, DCH_DAY, DCH_DDD, DCH_DD, DCH_DY,
    DCH_Day, DCH_Dy, DCH_D, DCH_FX, DCH_HH24, DCH_HH12, DCH_HH, DCH_IDDD, DCH_ID, DCH_IW, DCH_IYYY,
    DCH_IYY, DCH_IY, DCH_I, DCH_J, DCH_MI, DCH_MM, DCH_MONTH, DCH_MON, DCH_MS, DCH_Month, DCH_Mon,
    DCH_P_M, DCH_PM, DCH_Q, DCH_RM, DCH_SSSS, DCH_SS, DCH_TZ, DCH_US, DCH_WW, DCH_W, DCH_Y_YYY,
    DCH_YYYY, DCH_YYY, DCH_YY, DCH_Y, DCH_a_d, DCH_a_m, DCH_ad, DCH_am, DCH_b_c, DCH_bc,
    DCH_day = 55, DCH_dy = 58, DCH_month = 74, DCH_mon = 75, DCH_p_m = 77, DCH_pm = 78, DCH_rm = 80,
    DCH_tz = 83,
};

constexpr bool Y = true;
constexpr bool N = false;
constexpr int G = MODE_GREGORIAN;
constexpr int I = MODE_ISOWEEK;

// The order of rows matters. index_seq_search takes the first row the picture starts with, so a
// longer name stands before its own prefixes (DDD, DD, D). Rows with the same first byte stand
// together, because the scan ends at the first row with a different one.
constexpr PictureKeyword DCH_keywords[] = {
    {"A.D.", 4, DCH_A_D, N, 0}, {"A.M.", 4, DCH_A_M, N, 0}, {"AD", 2, DCH_AD, N, 0},
    {"AM", 2, DCH_AM, N, 0}, {"B.C.", 4, DCH_B_C, N, 0}, {"BC", 2, DCH_BC, N, 0},
    {"CC", 2, DCH_CC, Y, 0}, {"DAY", 3, DCH_DAY, N, 0}, {"DDD", 3, DCH_DDD, Y, G},
    {"DD", 2, DCH_DD, Y, G}, {"DY", 2, DCH_DY, N, 0}, {"Day", 3, DCH_Day, N, 0},
    {"Dy", 2, DCH_Dy, N, 0}, {"D", 1, DCH_D, Y, G}, {"FX", 2, DCH_FX, N, 0},
    {"HH24", 4, DCH_HH24, Y, 0}, {"HH12", 4, DCH_HH12, Y, 0}, {"HH", 2, DCH_HH, Y, 0},
    {"IDDD", 4, DCH_IDDD, Y, I}, {"ID", 2, DCH_ID, Y, I}, {"IW", 2, DCH_IW, Y, I},
    {"IYYY", 4, DCH_IYYY, Y, I}, {"IYY", 3, DCH_IYY, Y, I}, {"IY", 2, DCH_IY, Y, I},
    {"I", 1, DCH_I, Y, I}, {"J", 1, DCH_J, Y, 0}, {"MI", 2, DCH_MI, Y, 0},
    {"MM", 2, DCH_MM, Y, G}, {"MONTH", 5, DCH_MONTH, N, G}, {"MON", 3, DCH_MON, N, G},
    {"MS", 2, DCH_MS, Y, 0}, {"Month", 5, DCH_Month, N, G}, {"Mon", 3, DCH_Mon, N, G},
    {"P.M.", 4, DCH_P_M, N, 0}, {"PM", 2, DCH_PM, N, 0}, {"Q", 1, DCH_Q, Y, 0},
    {"RM", 2, DCH_RM, N, G}, {"SSSS", 4, DCH_SSSS, Y, 0}, {"SS", 2, DCH_SS, Y, 0},
    {"TZ", 2, DCH_TZ, N, 0}, {"US", 2, DCH_US, Y, 0}, {"WW", 2, DCH_WW, Y, G},
    {"W", 1, DCH_W, Y, G}, {"Y,YYY", 5, DCH_Y_YYY, Y, G}, {"YYYY", 4, DCH_YYYY, Y, G},
    {"YYY", 3, DCH_YYY, Y, G}, {"YY", 2, DCH_YY, Y, G}, {"Y", 1, DCH_Y, Y, G},
    /* the lower-case twins */
    {"a.d.", 4, DCH_a_d, N, 0}, {"a.m.", 4, DCH_a_m, N, 0}, {"ad", 2, DCH_ad, N, 0},
    {"am", 2, DCH_am, N, 0}, {"b.c.", 4, DCH_b_c, N, 0}, {"bc", 2, DCH_bc, N, 0},
    {"cc", 2, DCH_CC, Y, 0}, {"day", 3, DCH_day, N, 0}, {"ddd", 3, DCH_DDD, Y, G},
    {"dd", 2, DCH_DD, Y, G}, {"dy", 2, DCH_dy, N, 0}, {"d", 1, DCH_D, Y, G},
    {"fx", 2, DCH_FX, N, 0}, {"hh24", 4, DCH_HH24, Y, 0}, {"hh12", 4, DCH_HH12, Y, 0},
    {"hh", 2, DCH_HH, Y, 0}, {"iddd", 4, DCH_IDDD, Y, I}, {"id", 2, DCH_ID, Y, I},
    {"iw", 2, DCH_IW, Y, I}, {"iyyy", 4, DCH_IYYY, Y, I}, {"iyy", 3, DCH_IYY, Y, I},
    {"iy", 2, DCH_IY, Y, I}, {"i", 1, DCH_I, Y, I}, {"j", 1, DCH_J, Y, 0},
    {"mi", 2, DCH_MI, Y, 0}, {"mm", 2, DCH_MM, Y, G}, {"month", 5, DCH_month, N, G},
    {"mon", 3, DCH_mon, N, G}, {"ms", 2, DCH_MS, Y, 0}, {"p.m.", 4, DCH_p_m, N, 0},
    {"pm", 2, DCH_pm, N, 0}, {"q", 1, DCH_Q, Y, 0}, {"rm", 2, DCH_rm, N, G},
    {"ssss", 4, DCH_SSSS, Y, 0}, {"ss", 2, DCH_SS, Y, 0}, {"tz", 2, DCH_tz, N, 0},
    {"us", 2, DCH_US, Y, 0}, {"ww", 2, DCH_WW, Y, G}, {"w", 1, DCH_W, Y, G},
    {"y,yyy", 5, DCH_Y_YYY, Y, G}, {"yyyy", 4, DCH_YYYY, Y, G}, {"yyy", 3, DCH_YYY, Y, G},
    {"yy", 2, DCH_YY, Y, G}, {"y", 1, DCH_Y, Y, G},
    {nullptr, 0, 0, N, 0},
};
// The count includes the closing null row, so a change to the table has to be matched here.
static_assert(std::size(DCH_keywords) == 93);

enum NUMId {
    NUM_COMMA = 0, NUM_DEC, NUM_0, NUM_9, NUM_B, NUM_C, NUM_D, NUM_E, NUM_FM, NUM_G, NUM_L, NUM_MI,
    NUM_PL, NUM_PR, NUM_RN, NUM_SG, NUM_SP, NUM_S, NUM_TH, NUM_V, NUM_rn = 30, NUM_th = 34,
};

// Follows the ordering rules of the date table: "SG" and "SP" come before "S", which would
// otherwise match first. The last two columns are not consulted for numbers.
constexpr PictureKeyword NUM_keywords[] = {
    {",", 1, NUM_COMMA, N, 0}, {".", 1, NUM_DEC, N, 0}, {"0", 1, NUM_0, N, 0},
    {"9", 1, NUM_9, N, 0}, {"B", 1, NUM_B, N, 0}, {"C", 1, NUM_C, N, 0},
    {"D", 1, NUM_D, N, 0}, {"EEEE", 4, NUM_E, N, 0}, {"FM", 2, NUM_FM, N, 0},
    {"G", 1, NUM_G, N, 0}, {"L", 1, NUM_L, N, 0}, {"MI", 2, NUM_MI, N, 0},
    {"PL", 2, NUM_PL, N, 0}, {"PR", 2, NUM_PR, N, 0}, {"RN", 2, NUM_RN, N, 0},
    {"SG", 2, NUM_SG, N, 0}, {"SP", 2, NUM_SP, N, 0}, {"S", 1, NUM_S, N, 0},
    {"TH", 2, NUM_TH, N, 0}, {"V", 1, NUM_V, N, 0}, {"b", 1, NUM_B, N, 0},
    {"c", 1, NUM_C, N, 0}, {"d", 1, NUM_D, N, 0}, {"eeee", 4, NUM_E, N, 0},
    {"fm", 2, NUM_FM, N, 0}, {"g", 1, NUM_G, N, 0}, {"l", 1, NUM_L, N, 0},
    {"mi", 2, NUM_MI, N, 0}, {"pl", 2, NUM_PL, N, 0}, {"pr", 2, NUM_PR, N, 0},
    {"rn", 2, NUM_rn, N, 0}, {"sg", 2, NUM_SG, N, 0}, {"sp", 2, NUM_SP, N, 0},
    {"s", 1, NUM_S, N, 0}, {"th", 2, NUM_th, N, 0}, {"v", 1, NUM_V, N, 0},
    {nullptr, 0, 0, N, 0},
};
static_assert(std::size(NUM_keywords) == 37);

/* Entry c - 32: the first row whose name begins with byte c, or -1. */
using KeywordIndex = std::array<int, 94>;

// Runs at compile time. The first row for a byte wins: "D" is byte 68, so entry 36 holds 7, the
// row of "DAY", and the search goes on from there.
template <size_t Rows> constexpr KeywordIndex make_index(const PictureKeyword (&table)[Rows])
{
    KeywordIndex index{};
    for (int &e : index)
        e = -1;
    for (int row = 0; table[row].name != nullptr; row++) {
        int c = (unsigned char) table[row].name[0];
        if (c >= 32 && c <= 125 && index[c - 32] == -1)
            index[c - 32] = row;
    }
    return index;
}

constexpr KeywordIndex DCH_index = make_index(DCH_keywords);
constexpr KeywordIndex NUM_index = make_index(NUM_keywords);

// Returns the first matching keyword at str, or null when the text there is a literal. The
// comparison is case-sensitive, which is why the tables list both cases.
const PictureKeyword *index_seq_search(const char *str, const PictureKeyword *kw, const KeywordIndex &index)
{
    int c = (unsigned char) *str;
    // The upper bound keeps the subscript within the 94 entries, as 125 - 32 is 93; bytes of
    // multibyte characters lie above it and become literals.
    if (c <= 32 || c > 125)
        return nullptr;
    int row = index[c - 32];
    if (row < 0)
        return nullptr;
    for (const PictureKeyword *k = kw + row; k->name != nullptr && *k->name == *str; k++) {
        if (strncmp(str, k->name, k->len) == 0)
            return k;
    }
    return nullptr;
}

const PictureSuffix *suff_search(const char *str, const PictureSuffix *suf, int type)
{
    // The type test keeps TH from being taken before a keyword and FM from being taken after one.
    for (const PictureSuffix *s = suf; s->name != nullptr; s++) {
        if (s->type == type && strncmp(str, s->name, s->len) == 0)
            return s;
    }
    return nullptr;
}

/* ---- number picture summary ---- */

constexpr int NUM_F_DECIMAL = 0x0002;
// Set in addition to NUM_F_DECIMAL when the point was written as "D"; NUM_prepare_locale then
// keeps the locale's decimal point.
constexpr int NUM_F_LDECIMAL = 0x0004;
constexpr int NUM_F_ZERO = 0x0008;
constexpr int NUM_F_BLANK = 0x0010;
constexpr int NUM_F_FILLMODE = 0x0020;
constexpr int NUM_F_LSIGN = 0x0040;
constexpr int NUM_F_BRACKET = 0x0080;
constexpr int NUM_F_MINUS = 0x0100;
constexpr int NUM_F_PLUS = 0x0200;
constexpr int NUM_F_ROMAN = 0x0400;
constexpr int NUM_F_MULTI = 0x0800;
constexpr int NUM_F_EEEE = 0x4000;

// Values of sign_place: the sign stands before or after the digits. 0 means that the picture has
// no S.
constexpr int NUM_LSIGN_PRE = -1;
constexpr int NUM_LSIGN_POST = 1;

// Filled by NUMDesc_prepare and cached beside the nodes. The picture '9909.90' gives before_point
// 4, after_point 2, zero_from 3 and zero_to 6; the decimal point itself is not counted in these
// positions.
struct NumberPicture {
    int32 before_point;     /* digit positions before the point */
    int32 after_point;      /* digit positions after the point */
    int32 sign_place;       /* anchored sign: 0, NUM_LSIGN_PRE or NUM_LSIGN_POST */
    int32 flags;
    int32 sign_digit_count; /* before_point when a leading S was seen */
    int32 shift;            /* digit positions after V */
    int32 zero_from;        /* first "0" position, 1-based; 0 none */
    int32 zero_to;          /* before_point + after_point at the last "0" */
    int32 needs_locale;
};

bool IS_DECIMAL(const NumberPicture *n) { return (n->flags & NUM_F_DECIMAL) != 0; }
bool IS_LDECIMAL(const NumberPicture *n) { return (n->flags & NUM_F_LDECIMAL) != 0; }
bool IS_ZERO(const NumberPicture *n) { return (n->flags & NUM_F_ZERO) != 0; }
bool IS_FILLMODE(const NumberPicture *n) { return (n->flags & NUM_F_FILLMODE) != 0; }
bool IS_BRACKET(const NumberPicture *n) { return (n->flags & NUM_F_BRACKET) != 0; }
bool IS_MINUS(const NumberPicture *n) { return (n->flags & NUM_F_MINUS) != 0; }
bool IS_LSIGN(const NumberPicture *n) { return (n->flags & NUM_F_LSIGN) != 0; }
bool IS_PLUS(const NumberPicture *n) { return (n->flags & NUM_F_PLUS) != 0; }
bool IS_ROMAN(const NumberPicture *n) { return (n->flags & NUM_F_ROMAN) != 0; }
bool IS_MULTI(const NumberPicture *n) { return (n->flags & NUM_F_MULTI) != 0; }
bool IS_EEEE(const NumberPicture *n) { return (n->flags & NUM_F_EEEE) != 0; }

/* ---- the picture caches ---- */

constexpr int PICTURE_CACHE_ENTRIES = 17;
// A picture of exactly this many bytes still fits, since an entry has room for one more node and
// one more text byte.
constexpr int DCH_CACHE_SIZE = 128;
constexpr int NUM_CACHE_SIZE = 64;

// A larger age means a more recent use. Num stays zeroed in the date cache, whose pictures have no
// summary.
template <int Size> struct PictureCacheEntry {
    PictureNode format[Size + 1];
    char str[Size + 1];
    int age;
    NumberPicture Num;
};

/*
 * A cache of parsed pictures of at most Size bytes, replaced least recently
 * used first. An entry removed after a failed parse has empty text, is
 * never found and is the first one reused. DCHCache and NUMCache are its
 * two instances: search is DCH_cache_search and NUM_cache_search, getnew
 * DCH_cache_getnew and NUM_cache_getnew, remove NUM_cache_remove, and
 * n_used counts as n_DCHCache and n_NUMCache.
 */
template <int Size> struct PictureCache {
    using Entry = PictureCacheEntry<Size>;
    Entry entries[PICTURE_CACHE_ENTRIES];
    int n_used = 0;
    int counter = 0;

    /* Keeps the ages from overflowing: they restart at 1..17 in entry order. */
    void prevent_counter_overflow()
    {
        // Checked before an age is handed out, so the increment that follows cannot overflow.
        // Renumbering forgets the order of use but leaves the ages distinct.
        if (counter >= INT_MAX - PICTURE_CACHE_ENTRIES) {
            counter = 0;
            for (Entry &e : entries)
                e.age = ++counter;
        }
    }

    // Compares the whole text, so pictures that differ in case or blanks get entries of their own.
    // A hit is marked as the most recent use.
    Entry *search(const char *str)
    {
        prevent_counter_overflow();
        for (int i = 0; i < n_used; i++) {
            if (strcmp(entries[i].str, str) == 0) {
                entries[i].age = ++counter;
                return &entries[i];
            }
        }
        return nullptr;
    }

    // Claims an entry and sets its text, age and empty summary, but not its nodes. From this
    // moment search can find it, so the caller must parse into format at once, and must remove the
    // entry if that fails.
    Entry *getnew(const char *str)
    {
        prevent_counter_overflow();
        Entry *ent;
        if (n_used < PICTURE_CACHE_ENTRIES) {
            ent = &entries[n_used++];
        } else {
            Entry *old = &entries[0];
            for (Entry &e : entries) {
                // A removed entry is taken at once; otherwise the smallest age wins, which is the
                // entry unused for longest.
                if (e.str[0] == '\0') {
                    old = &e;
                    break;
                }
                if (e.age < old->age)
                    old = &e;
            }
            ent = old;
        }
        // A text longer than Size would be cut short here and later be found under the wrong
        // picture, so callers test the length first.
        copy_bounded(ent->str, str, Size + 1);
        ent->age = ++counter;
        ent->Num = NumberPicture{};
        return ent;
    }

    // n_used is not lowered. The slot stays within the searched range and is picked by its empty
    // text once getnew has no fresh entries left.
    static void remove(Entry *ent)
    {
        ent->str[0] = '\0';
        ent->age = 0;
    }
};

PictureCache<DCH_CACHE_SIZE> DCHCache;
PictureCache<NUM_CACHE_SIZE> NUMCache;
/* The number-cache entry being filled by the parser; removed when its picture fails. */
PictureCacheEntry<NUM_CACHE_SIZE> *NUMCacheBuilding = nullptr;

// The error does not return, so the half-parsed entry has to go first; otherwise the next use of
// the same picture would find it and run with incomplete nodes. The default argument is evaluated
// at the call, which makes the error carry the caller's function name.
[[noreturn]] void picture_error(const char *msg, const char *routine = __builtin_FUNCTION())
{
    if (NUMCacheBuilding != nullptr) {
        PictureCache<NUM_CACHE_SIZE>::remove(NUMCacheBuilding);
        NUMCacheBuilding = nullptr;
    }
    ereport_as(routine, ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s", msg)));
    __builtin_unreachable();
}

/* Updates the number summary for one keyword node (42601 for a bad picture). */
void NUMDesc_prepare(NumberPicture *num, const PictureNode *n)
{
    if (n->type != NODE_ACTION)
        return;
    // Literal nodes have already returned above, so plain text may still follow EEEE in the
    // picture.
    if (IS_EEEE(num) && n->key->id != NUM_E)
        picture_error("\"EEEE\" must be the last pattern used");

    switch (n->key->id) {
    case NUM_9:
        if (IS_BRACKET(num))
            picture_error("\"9\" must be ahead of \"PR\"");
        // Digits after V go to shift, so '99V9' gives before_point 2 and shift 1. The to_char
        // routines scale the value by 10^shift and then add shift to before_point.
        if (IS_MULTI(num))
            ++num->shift;
        else if (IS_DECIMAL(num))
            ++num->after_point;
        else
            ++num->before_point;
        break;
    case NUM_0:
        if (IS_BRACKET(num))
            picture_error("\"0\" must be ahead of \"PR\"");
        // Just the first "0" ahead of the point sets zero_from. The position is 1-based, which
        // leaves 0 free to mean none.
        if (!IS_ZERO(num) && !IS_DECIMAL(num)) {
            num->flags |= NUM_F_ZERO;
            num->zero_from = num->before_point + 1;
        }
        if (!IS_DECIMAL(num))
            ++num->before_point;
        else
            ++num->after_point;
        // Moved on by each "0", so it ends at the last one. NUM_processor uses it to keep those
        // positions printed under FM.
        num->zero_to = num->before_point + num->after_point;
        break;
    case NUM_B:
        if (num->before_point == 0 && num->after_point == 0 && !IS_ZERO(num))
            num->flags |= NUM_F_BLANK;
        break;
    case NUM_D:
    case NUM_DEC:
        // "D" asks for the locale's point while "." stays a period; both count as the one decimal
        // point allowed.
        if (n->key->id == NUM_D) {
            num->flags |= NUM_F_LDECIMAL;
            num->needs_locale = 1;
        }
        if (IS_DECIMAL(num))
            picture_error("multiple decimal points");
        if (IS_MULTI(num))
            picture_error("cannot use \"V\" and decimal point together");
        num->flags |= NUM_F_DECIMAL;
        break;
    case NUM_FM:
        num->flags |= NUM_F_FILLMODE;
        break;
    case NUM_S:
        if (IS_LSIGN(num))
            picture_error("cannot use \"S\" twice");
        if (IS_PLUS(num) || IS_MINUS(num) || IS_BRACKET(num))
            picture_error("cannot use \"S\" and \"PL\"/\"MI\"/\"SG\"/\"PR\" together");
        // An S ahead of the point is recorded as leading, together with the digit positions seen
        // so far. '999S' stores 3, which equals the final before_point, and from that
        // NUM_processor recognises a trailing sign.
        if (!IS_DECIMAL(num)) {
            num->sign_place = NUM_LSIGN_PRE;
            num->sign_digit_count = num->before_point;
        } else if (num->sign_place == 0) {
            num->sign_place = NUM_LSIGN_POST;
        }
        num->needs_locale = 1;
        num->flags |= NUM_F_LSIGN;
        break;
    case NUM_MI:
        if (IS_LSIGN(num))
            picture_error("cannot use \"S\" and \"MI\" together");
        num->flags |= NUM_F_MINUS;
        break;
    case NUM_PL:
        if (IS_LSIGN(num))
            picture_error("cannot use \"S\" and \"PL\" together");
        num->flags |= NUM_F_PLUS;
        break;
    case NUM_SG:
        if (IS_LSIGN(num))
            picture_error("cannot use \"S\" and \"SG\" together");
        // Setting both bits makes NUM_processor leave the automatic sign out, since SG prints
        // either sign itself.
        num->flags |= NUM_F_MINUS | NUM_F_PLUS;
        break;
    case NUM_PR:
        if (IS_LSIGN(num) || IS_PLUS(num) || IS_MINUS(num))
            picture_error("cannot use \"PR\" and \"S\"/\"PL\"/\"MI\"/\"SG\" together");
        num->flags |= NUM_F_BRACKET;
        break;
    case NUM_rn:
    case NUM_RN:
        num->flags |= NUM_F_ROMAN;
        break;
    case NUM_L:
    case NUM_G:
        num->needs_locale = 1;
        break;
    case NUM_V:
        if (IS_DECIMAL(num))
            picture_error("cannot use \"V\" and decimal point together");
        num->flags |= NUM_F_MULTI;
        break;
    case NUM_E:
        if (IS_EEEE(num))
            picture_error("cannot use \"EEEE\" twice");
        // The entry is removed here by hand, as picture_error would do, because this error carries
        // a detail line that picture_error has no parameter for.
        if ((num->flags & (NUM_F_BLANK | NUM_F_FILLMODE | NUM_F_LSIGN | NUM_F_BRACKET | NUM_F_MINUS |
                          NUM_F_PLUS | NUM_F_ROMAN | NUM_F_MULTI)) != 0) {
            if (NUMCacheBuilding != nullptr) {
                PictureCache<NUM_CACHE_SIZE>::remove(NUMCacheBuilding);
                NUMCacheBuilding = nullptr;
            }
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("\"EEEE\" is incompatible with other formats"),
                            errdetail("\"EEEE\" may only be used together with digit and decimal point patterns.")));
        }
        num->flags |= NUM_F_EEEE;
        break;
    default:
        break;
    }
}

/*
 * Parses a NUL-terminated picture into nodes (at most strlen + 1 of them,
 * the last an end node). Number pictures feed num keyword by keyword.
 */
void parse_format(PictureNode *node, const char *str, const PictureKeyword *kw, const PictureSuffix *suf,
                  const KeywordIndex &index, int ver, NumberPicture *num)
{
    PictureNode *n = node;
    char last = 0;
    while (*str) {
        int suffix = 0;
        if (ver == DCH_PICTURE) {
            // The modifier is consumed before the keyword is looked up and is kept for that
            // keyword's node. With nothing after it the parse ends, and no node is made for it.
            if (const PictureSuffix *s = suff_search(str, suf, SUFFTYPE_PREFIX)) {
                suffix |= s->id;
                str += s->len;
                if (*str == '\0')
                    break;
            }
        }
        // Keywords are tried before literals, so unquoted letters that spell one are taken as a
        // keyword: in 'Date' the "D" becomes the day-of-week field and "ate" stays literal.
        if (const PictureKeyword *k = index_seq_search(str, kw, index)) {
            n->type = NODE_ACTION;
            n->key = k;
            n->character = '\0';
            str += k->len;
            if (ver == NUM_PICTURE) {
                n->suffix = 0;
                // The summary grows keyword by keyword, so each check inside sees what stood
                // earlier in the picture.
                NUMDesc_prepare(num, n);
            } else if (*str != '\0') {
                // A postfix counts directly after the keyword and joins the same node, so 'DDTH'
                // is one node rather than a field and two letters.
                if (const PictureSuffix *s = suff_search(str, suf, SUFFTYPE_POSTFIX)) {
                    suffix |= s->id;
                    str += s->len;
                }
            }
            n->suffix = suffix;
            n++;
            continue;
        }
        if (*str == '"' && last != '\\') {
            /* a quoted section: literal bytes, a backslash escaping the next one */
            char x = 0;
            while (*(++str)) {
                if (*str == '"' && x != '\\') {
                    str++;
                    break;
                }
                if (*str == '\\' && x != '\\') {
                    x = '\\';
                    continue;
                }
                n->type = NODE_CHAR;
                n->character = *str;
                n->key = nullptr;
                n->suffix = 0;
                n++;
                x = *str;
            }
            last = 0;
            continue;
        }
        // The backslash is dropped but remembered in last, so on the next pass the quote fails the
        // test for a quoted section and is stored as a literal.
        if (*str == '\\' && last != '\\' && *(str + 1) == '"') {
            last = *str;
            str++;
            continue;
        }
        // A literal node holds one byte. A multibyte character therefore takes several nodes and
        // is written out byte by byte.
        n->type = NODE_CHAR;
        n->character = *str;
        n->key = nullptr;
        n->suffix = 0;
        n++;
        last = 0;
        str++;
    }
    n->type = NODE_END;
    n->suffix = 0;
    n->key = nullptr;
}

/*
 * The parsed nodes of a date/time picture: from the cache for pictures of
 * at most 128 bytes, else a fresh array that *incache false tells the
 * caller to free.
 */
PictureNode *dch_picture(const char *fmt_str, bool *incache)
{
    size_t fmt_len = strlen(fmt_str);
    // Too long for a cache entry, so it is parsed again on each call. One node per byte plus the
    // end node is the most that parse_format writes.
    if (fmt_len > DCH_CACHE_SIZE) {
        auto *format = (PictureNode *) palloc((fmt_len + 1) * sizeof(PictureNode));
        *incache = false;
        parse_format(format, fmt_str, DCH_keywords, DCH_suff, DCH_index, DCH_PICTURE, nullptr);
        return format;
    }
    *incache = true;
    auto *ent = DCHCache.search(fmt_str);
    if (ent == nullptr) {
        // Parsing a date picture raises no picture error, so this path needs no counterpart of
        // NUMCacheBuilding.
        ent = DCHCache.getnew(fmt_str);
        parse_format(ent->format, fmt_str, DCH_keywords, DCH_suff, DCH_index, DCH_PICTURE, nullptr);
    }
    // These nodes belong to the cache, and a later lookup may reuse the entry, so callers finish
    // with them before asking for another picture.
    return ent->format;
}

/*
 * The parsed nodes of a number picture and a copy of its summary; a
 * picture of more than 64 bytes is parsed into an array the caller frees
 * (*shouldFree).
 */
PictureNode *NUM_cache(int len, NumberPicture *num, const text *pars_str, bool *shouldFree)
{
    char *str = text_to_cstring(pars_str);
    PictureNode *format;
    // Nothing is cached on this path, so a picture error leaves no entry to remove and
    // NUMCacheBuilding stays null.
    if (len > NUM_CACHE_SIZE) {
        format = (PictureNode *) palloc((len + 1) * sizeof(PictureNode));
        *shouldFree = true;
        *num = NumberPicture{};
        parse_format(format, str, NUM_keywords, nullptr, NUM_index, NUM_PICTURE, num);
    } else {
        *shouldFree = false;
        auto *ent = NUMCache.search(str);
        if (ent == nullptr) {
            ent = NUMCache.getnew(str);
            // Set just for the parse, so that a picture error can remove this entry, and cleared
            // right after it, so that later errors leave a complete entry alone.
            NUMCacheBuilding = ent;
            parse_format(ent->format, str, NUM_keywords, nullptr, NUM_index, NUM_PICTURE, &ent->Num);
            NUMCacheBuilding = nullptr;
        }
        // The nodes are shared but the summary is copied: NUM_processor and the to_char routines
        // change its flags and counts, which must not reach the cached one.
        format = ent->format;
        *num = ent->Num;
    }
    pfree(str);
    return format;
}

/* ---- shared small routines ---- */

constexpr const char *numTH[] = {"ST", "ND", "RD", "TH", nullptr};
// Same positions as numTH: get_th takes 0, 1 and 2 for the last digits 1, 2 and 3, and 3 for the
// rest.
constexpr const char *numth[] = {"st", "nd", "rd", "th", nullptr};

/* Appends the ordinal suffix of the digits at the end of buf (from start on): str_numth on a buffer. */
void append_numth(StringInfo buf, int start, int type)
{
    // get_th looks at the last two bytes. Beginning at start keeps a "1" printed by an earlier
    // keyword from turning this number into a teen.
    appendStringInfoString(buf, get_th(buf->data + start, type));
}

// Writes max + 1 bytes, so the buffer must have room for the terminator as well.
void fill_str(char *str, int c, int max)
{
    memset(str, c, max);
    str[max] = '\0';
}

/* ---- date/time to text ---- */

constexpr const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", nullptr};
constexpr const char *months_full[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December",
                                       nullptr};
// Position 0 is Sunday, matching tm_wday.
constexpr const char *days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
                                nullptr};
constexpr const char *days_short[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", nullptr};
// December comes first because seq_search takes the first word the input starts with: "XII" has to
// be tried before "XI" and "X", and "VIII" before "VII", "VI" and "V". Position p stands for month
// 12 - p.
constexpr const char *rm_months_upper[] = {"XII", "XI", "X", "IX", "VIII", "VII", "VI", "V", "IV", "III", "II",
                                           "I", nullptr};
constexpr const char *rm_months_lower[] = {"xii", "xi", "x", "ix", "viii", "vii", "vi", "v", "iv", "iii", "ii",
                                           "i", nullptr};
// The lower-case pair comes first and the upper-case pair at + 2, with the morning word on the
// even position. The printing code relies on the offset and the reading code on position % 2.
constexpr const char *ampm_strings[] = {"am", "pm", "AM", "PM", nullptr};
constexpr const char *ampm_strings_long[] = {"a.m.", "p.m.", "A.M.", "P.M.", nullptr};
// Laid out like the am/pm words, with the AD word on the even positions.
constexpr const char *adbc_strings[] = {"ad", "bc", "AD", "BC", nullptr};
constexpr const char *adbc_strings_long[] = {"a.d.", "b.c.", "A.D.", "B.C.", nullptr};

// The input of DCH_to_char, filled alike from a timestamp or an interval. A null tzn means there
// is no zone name to print.
struct ToCharTime {
    BrokenDownTime tm;
    int64 yday; /* 1-based; an interval's count of days can exceed 32 bits */
    int32 fsec;
    const char *tzn;
};

void init_to_char_time(ToCharTime *t)
{
    t->tm = BrokenDownTime{};
    t->tm.tm_mday = 1;
    t->tm.tm_mon = 1;
    t->yday = 0;
    t->fsec = 0;
    t->tzn = nullptr;
}

/* BC years shown as 1 BC, 2 BC ...; an interval's year count as it is. */
int display_year(int year, bool is_interval)
{
    // Year 0 stands for 1 BC, so 0 is shown as 1 and -43 as 44. The era itself is printed by the
    // AD and BC keywords.
    if (is_interval || year > 0)
        return year;
    return -(year - 1);
}

// As a default argument the routine name is taken at the call, so the error names the function
// that found the bad keyword.
[[noreturn]] void invalid_for_interval(const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_DATETIME_FORMAT), errmsg("invalid format specification for an interval value"),
                errhint("Intervals are not tied to specific calendar dates.")));
    __builtin_unreachable();
}

/* A number of width w (zero-filled unless FM), with its ordinal suffix when asked. */
void print_width(StringInfo out, const PictureNode *n, int width, int64 value)
{
    // The value 5 at width 2 prints "05", with FM "5", and with FM and th "5th". start marks where
    // this number begins for the ordinal.
    int start = out->len;
    /* the minus sign of a negative interval field takes one of the width's places */
    appendStringInfo(out, "%0*lld", S_FM(n->suffix) ? 0 : width, (long long) value);
    if (S_THth(n->suffix))
        append_numth(out, start, TH_TYPE(n->suffix));
}

/* A name padded to 9 columns unless FM. */
void print_padded(StringInfo out, const PictureNode *n, const char *name)
{
    // A negative width asks printf for left alignment, so "May" is followed by six blanks.
    appendStringInfo(out, "%-*s", S_FM(n->suffix) ? 0 : -9, name);
}

/* The English name with its first letter lowered. */
char *lower_first(const char *name)
{
    // Lowering one letter is enough for the English tables, whose names have a capital in the
    // first place alone.
    char *s = pstrdup(name);
    s[0] = (char) qx_ascii_tolower((unsigned char) s[0]);
    return s;
}

enum NameCase { NAME_UPPER, NAME_INITCAP, NAME_LOWER };

/*
 * One day or month name keyword: the localized name under TM (never
 * padded), else the English one, padded when asked.
 */
void print_name(StringInfo out, const PictureNode *n, const char *english, const char *localized, NameCase c,
                bool pad, Oid collid)
{
    if (S_TM(n->suffix)) {
        char *s = c == NAME_UPPER ? str_toupper_z(localized, collid)
                  : c == NAME_INITCAP ? str_initcap_z(localized, collid)
                                      : str_tolower_z(localized, collid);
        appendStringInfoString(out, s);
        pfree(s);
        return;
    }
    // The English tables already hold the initial-capital form, so that case needs a plain copy. A
    // copy is made in each case because s is freed below.
    char *s = c == NAME_UPPER ? str_toupper_z(english, collid)
              : c == NAME_LOWER ? lower_first(english)
                                : pstrdup(english);
    if (pad)
        print_padded(out, n, s);
    else
        appendStringInfoString(out, s);
    pfree(s);
}

// Walks the nodes once, copying literals and printing one field per keyword. The caller has
// already filled in what timestamp2tm or interval2tm does not supply here, such as the weekday and
// yday.
void DCH_to_char(const PictureNode *node, bool is_interval, const ToCharTime *in, StringInfo out, Oid collid)
{
    const BrokenDownTime *tm = &in->tm;
    // Called ahead of the loop because the month and day keywords read the localized name arrays.
    cache_locale_time();

    for (const PictureNode *n = node; n->type != NODE_END; n++) {
        if (n->type != NODE_ACTION) {
            appendStringInfoChar(out, n->character);
            continue;
        }
        int id = n->key->id;
        int year = display_year(tm->tm_year, is_interval);
        switch (id) {
        case DCH_A_D:
        case DCH_B_C:
        case DCH_AD:
        case DCH_BC:
        case DCH_a_d:
        case DCH_b_c:
        case DCH_ad:
        case DCH_bc: {
            if (is_interval)
                invalid_for_interval();
            // The date decides the word and the keyword just its spelling: "AD" in the picture
            // prints "BC" for a year of 0 or less.
            bool bc = tm->tm_year <= 0;
            const char *const *words = (id == DCH_A_D || id == DCH_B_C) ? adbc_strings_long + 2
                                       : (id == DCH_AD || id == DCH_BC) ? adbc_strings + 2
                                       : (id == DCH_a_d || id == DCH_b_c) ? adbc_strings_long
                                                                          : adbc_strings;
            appendStringInfoString(out, words[bc ? 1 : 0]);
            break;
        }
        case DCH_A_M:
        case DCH_P_M:
        case DCH_AM:
        case DCH_PM:
        case DCH_a_m:
        case DCH_p_m:
        case DCH_am:
        case DCH_pm: {
            // An interval may hold more than 24 hours, so the hour is reduced to its place in a
            // day first.
            bool pm = tm->tm_hour % 24 >= 12;
            const char *const *words = (id == DCH_A_M || id == DCH_P_M) ? ampm_strings_long + 2
                                       : (id == DCH_AM || id == DCH_PM) ? ampm_strings + 2
                                       : (id == DCH_a_m || id == DCH_p_m) ? ampm_strings_long
                                                                          : ampm_strings;
            appendStringInfoString(out, words[pm ? 1 : 0]);
            break;
        }
        case DCH_HH:
        case DCH_HH12:
            // Hours 0, 12 and 24 show as 12, and 13 shows as 1.
            print_width(out, n, 2, tm->tm_hour % 12 == 0 ? 12 : tm->tm_hour % 12);
            break;
        case DCH_HH24:
            print_width(out, n, 2, tm->tm_hour);
            break;
        case DCH_MI:
            print_width(out, n, 2, tm->tm_min);
            break;
        case DCH_SS:
            print_width(out, n, 2, tm->tm_sec);
            break;
        case DCH_MS:
        case DCH_US: {
            int start = out->len;
            // The division cuts off rather than rounds: 123999 microseconds print as 123
            // milliseconds.
            if (id == DCH_MS)
                appendStringInfo(out, "%03d", (int) (in->fsec / 1000));
            else
                appendStringInfo(out, "%06d", (int) in->fsec);
            if (S_THth(n->suffix))
                append_numth(out, start, TH_TYPE(n->suffix));
            break;
        }
        case DCH_SSSS: {
            int start = out->len;
            // Seconds since midnight, so 01:01:01 prints 3661. The sum is widened because an
            // interval's hour count can be large.
            appendStringInfo(out, "%lld",
                             (long long) tm->tm_hour * SECS_PER_HOUR + (long long) tm->tm_min * SECS_PER_MINUTE +
                                 tm->tm_sec);
            if (S_THth(n->suffix))
                append_numth(out, start, TH_TYPE(n->suffix));
            break;
        }
        case DCH_tz:
        case DCH_TZ:
            if (is_interval)
                invalid_for_interval();
            // A timestamp without time zone has no name here, and the keyword then prints nothing.
            if (in->tzn != nullptr) {
                if (id == DCH_TZ) {
                    appendStringInfoString(out, in->tzn);
                } else {
                    char *p = str_tolower_z(in->tzn, collid);
                    appendStringInfoString(out, p);
                    pfree(p);
                }
            }
            break;
        case DCH_MONTH:
        case DCH_Month:
        case DCH_month:
        case DCH_MON:
        case DCH_Mon:
        case DCH_mon: {
            if (is_interval)
                invalid_for_interval();
            // Month 0 has no name and would give the subscript -1 below.
            if (tm->tm_mon == 0)
                break;
            bool full = id == DCH_MONTH || id == DCH_Month || id == DCH_month;
            NameCase c = (id == DCH_MONTH || id == DCH_MON) ? NAME_UPPER
                         : (id == DCH_Month || id == DCH_Mon) ? NAME_INITCAP
                                                              : NAME_LOWER;
            int m = tm->tm_mon - 1;
            // Full names are padded to a common width unless FM is given; the English
            // abbreviations all have three letters and are not padded.
            print_name(out, n, full ? months_full[m] : months[m],
                       full ? localized_full_months[m] : localized_abbrev_months[m], c, full, collid);
            break;
        }
        case DCH_DAY:
        case DCH_Day:
        case DCH_day:
        case DCH_DY:
        case DCH_Dy:
        case DCH_dy: {
            if (is_interval)
                invalid_for_interval();
            bool full = id == DCH_DAY || id == DCH_Day || id == DCH_day;
            NameCase c = (id == DCH_DAY || id == DCH_DY) ? NAME_UPPER
                         : (id == DCH_Day || id == DCH_Dy) ? NAME_INITCAP
                                                           : NAME_LOWER;
            // tm_wday runs from 0 for Sunday, the order of both day tables.
            int d = tm->tm_wday;
            print_name(out, n, full ? days[d] : days_short[d],
                       full ? localized_full_days[d] : localized_abbrev_days[d], c, full, collid);
            break;
        }
        case DCH_DDD:
            // Both callers computed yday beforehand: the day of the year for a timestamp, a total
            // count of days for an interval.
            print_width(out, n, 3, in->yday);
            break;
        case DCH_IDDD:
            print_width(out, n, 3, date2isoyearday(tm->tm_year, tm->tm_mon, tm->tm_mday));
            break;
        case DCH_DD:
            print_width(out, n, 2, tm->tm_mday);
            break;
        case DCH_MM:
            print_width(out, n, 2, tm->tm_mon);
            break;
        case DCH_D:
        case DCH_ID: {
            if (is_interval)
                invalid_for_interval();
            int start = out->len;
            // D counts Sunday as 1 to Saturday as 7, while ID counts Monday as 1 to Sunday as 7.
            // tm_wday 0 therefore becomes 1 or 7.
            int d = id == DCH_D ? tm->tm_wday + 1 : (tm->tm_wday == 0 ? 7 : tm->tm_wday);
            appendStringInfo(out, "%d", d);
            if (S_THth(n->suffix))
                append_numth(out, start, TH_TYPE(n->suffix));
            break;
        }
        case DCH_WW:
            // Weeks are counted from January 1 whatever its weekday: days 1 to 7 are week 1 and
            // day 8 begins week 2.
            print_width(out, n, 2, (in->yday - 1) / 7 + 1);
            break;
        case DCH_IW:
            print_width(out, n, 2, date2isoweek(tm->tm_year, tm->tm_mon, tm->tm_mday));
            break;
        case DCH_Q:
        case DCH_W:
        case DCH_J: {
            // An interval without a month part has no quarter, so nothing is printed.
            if (id == DCH_Q && tm->tm_mon == 0)
                break;
            int start = out->len;
            // May is (5 - 1) / 3 + 1 = quarter 2, and the 15th is (15 - 1) / 7 + 1 = week 3 of the
            // month. J prints the Julian day number.
            int v = id == DCH_Q   ? (tm->tm_mon - 1) / 3 + 1
                    : id == DCH_W ? (tm->tm_mday - 1) / 7 + 1
                                  : date2j(tm->tm_year, tm->tm_mon, tm->tm_mday);
            appendStringInfo(out, "%d", v);
            if (S_THth(n->suffix))
                append_numth(out, start, TH_TYPE(n->suffix));
            break;
        }
        case DCH_CC: {
            // A calendar century ends with its hundredth year, so 2000 is in the 20th and 2001 in
            // the 21st. An interval just counts full hundreds of years, so 150 years give 1.
            int cc = is_interval ? tm->tm_year / 100 : (tm->tm_year - 1) / 100 + 1;
            if (cc <= 99 && cc >= -99) {
                print_width(out, n, 2, cc);
            } else {
                int start = out->len;
                appendStringInfo(out, "%d", cc);
                if (S_THth(n->suffix))
                    append_numth(out, start, TH_TYPE(n->suffix));
            }
            break;
        }
        case DCH_Y_YYY: {
            int start = out->len;
            // The thousands stand before the comma and the rest is zero-filled to three places:
            // 2024 prints "2,024".
            appendStringInfo(out, "%d,%03d", year / 1000, year - (year / 1000) * 1000);
            if (S_THth(n->suffix))
                append_numth(out, start, TH_TYPE(n->suffix));
            break;
        }
        case DCH_YYYY:
        case DCH_IYYY:
        case DCH_YYY:
        case DCH_IYY:
        case DCH_YY:
        case DCH_IY: {
            bool iso = id == DCH_IYYY || id == DCH_IYY || id == DCH_IY;
            // Around New Year the ISO week-numbering year can differ from the calendar year, so it
            // is worked out from the full date.
            int y = iso ? display_year(date2isoyear(tm->tm_year, tm->tm_mon, tm->tm_mday), is_interval) : year;
            // The shorter forms keep the last digits: 2005 prints as 2005, 005 or 05, and FM drops
            // the leading zeros.
            if (id == DCH_YYYY || id == DCH_IYYY)
                print_width(out, n, 4, y);
            else if (id == DCH_YYY || id == DCH_IYY)
                print_width(out, n, 3, y % 1000);
            else
                print_width(out, n, 2, y % 100);
            break;
        }
        case DCH_Y:
        case DCH_I: {
            int y = id == DCH_I ? display_year(date2isoyear(tm->tm_year, tm->tm_mon, tm->tm_mday), is_interval)
                                : year;
            int start = out->len;
            appendStringInfo(out, "%1d", y % 10);
            if (S_THth(n->suffix))
                append_numth(out, start, TH_TYPE(n->suffix));
            break;
        }
        case DCH_RM:
        case DCH_rm: {
            if (tm->tm_mon == 0)
                break;
            /* an interval's month count may be negative: its magnitude is shown */
            int m = tm->tm_mon < 0 ? -tm->tm_mon : tm->tm_mon;
            // A larger count has no numeral here and would make the subscript below negative.
            if (m > 12)
                break;
            // The tables run from December down, so month 1 is at position 11 and month 12 at
            // position 0.
            const char *roman = (id == DCH_RM ? rm_months_upper : rm_months_lower)[12 - m];
            // The negative width aligns to the left in four columns, the length of "VIII".
            appendStringInfo(out, "%*s", S_FM(n->suffix) ? 0 : -4, roman);
            break;
        }
        default:
            break;
        }
    }
}

// Common end of the date/time to_char functions: fetches the nodes, prints into a buffer and
// returns it as text.
Datum datetime_to_char_body(ToCharTime *tmtc, const text *fmt, bool is_interval, Oid collid)
{
    char *fmt_str = text_to_cstring(fmt);
    size_t fmt_len = strlen(fmt_str);
    StringInfoData out;
    initStringInfo(&out);
    // Reserves nine bytes per picture byte up front to save regrowing. This is no limit, as the
    // append calls enlarge the buffer when needed.
    enlargeStringInfo(&out, (int) (fmt_len * 9 + 1));
    bool incache;
    PictureNode *format = dch_picture(fmt_str, &incache);
    DCH_to_char(format, is_interval, tmtc, &out, collid);
    if (!incache)
        pfree(format);
    pfree(fmt_str);
    text *res = cstring_to_text_with_len(out.data, out.len);
    pfree(out.data);
    return PointerGetDatum(res);
}

Datum timestamp_to_char_common(FunctionCallFrame *fcinfo, bool withzone, const char *routine = __builtin_FUNCTION())
{
    TimestampMicros dt = QX_GETARG_INT64(0);
    const text *fmt = DatumGetTextPP(QX_GETARG_DATUM(1));
    // An empty picture and an infinite timestamp both give null.
    if (VARSIZE_ANY_EXHDR(fmt) <= 0 || TIMESTAMP_NOT_FINITE(dt))
        QX_RETURN_NULL();
    ToCharTime tmtc;
    init_to_char_time(&tmtc);
    int tz;
    const char *tzn = nullptr;
    // Without a zone the null pointers keep timestamp2tm from reporting an offset or a zone name,
    // and tzn stays null for the TZ keyword.
    if (timestamp2tm(dt, withzone ? &tz : nullptr, &tmtc.tm, &tmtc.fsec, withzone ? &tzn : nullptr, nullptr) != 0)
        ereport_as(routine, ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("timestamp out of range")));
    /* the zone library's string may change on its next call */
    tmtc.tzn = tzn != nullptr ? pstrdup(tzn) : nullptr;
    BrokenDownTime *tm = &tmtc.tm;
    // Julian day 0 was a Monday, so (jd + 1) % 7 gives 0 for Sunday. The day of the year is the
    // distance from January 1 plus one.
    int jd = date2j(tm->tm_year, tm->tm_mon, tm->tm_mday);
    tm->tm_wday = (jd + 1) % 7;
    tmtc.yday = jd - date2j(tm->tm_year, 1, 1) + 1;
    return datetime_to_char_body(&tmtc, fmt, false, QX_GET_COLLATION());
}

} // namespace

// Looks at the last two bytes alone, so "21" takes "st" and "11" takes "th". type 1 selects the
// upper-case words and other values the lower-case ones. The result is a constant string, not to
// be freed.
const char *get_th(const char *num, int type)
{
    size_t len = strlen(num);
    char last = len > 0 ? num[len - 1] : '\0';
    // An empty string ends up here too, because its last byte is taken as NUL.
    if (!isdigit((unsigned char) last))
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("\"%s\" is not a number", num)));
    const char *const *table = type == 1 ? numTH : numth;
    /* 11 to 19 take "th" */
    if (len > 1 && num[len - 2] == '1')
        return table[3];
    switch (last) {
    case '1':
        return table[0];
    case '2':
        return table[1];
    case '3':
        return table[2];
    default:
        return table[3];
    }
}

// Unlike search this leaves the ages alone, so asking does not change which entry is replaced
// next.
bool formatting_dch_cached(const char *picture)
{
    for (int i = 0; i < DCHCache.n_used; i++) {
        if (strcmp(DCHCache.entries[i].str, picture) == 0)
            return true;
    }
    return false;
}

// The number-cache twin of formatting_dch_cached, likewise without effect on the ages.
bool formatting_num_cached(const char *picture)
{
    for (int i = 0; i < NUMCache.n_used; i++) {
        if (strcmp(NUMCache.entries[i].str, picture) == 0)
            return true;
    }
    return false;
}

Datum timestamp_to_char(QX_FUNCTION_ARGS) { return timestamp_to_char_common(fcinfo, false); }

Datum timestamptz_to_char(QX_FUNCTION_ARGS) { return timestamp_to_char_common(fcinfo, true); }

// Gives null for an empty picture and for an interval that interval2tm cannot break down.
Datum interval_to_char(QX_FUNCTION_ARGS)
{
    const IntervalValue *it = DatumGetIntervalP(QX_GETARG_DATUM(0));
    const text *fmt = DatumGetTextPP(QX_GETARG_DATUM(1));
    if (VARSIZE_ANY_EXHDR(fmt) <= 0)
        QX_RETURN_NULL();
    ToCharTime tmtc;
    init_to_char_time(&tmtc);
    if (interval2tm(*it, &tmtc.tm, &tmtc.fsec) != 0)
        QX_RETURN_NULL();
    BrokenDownTime *tm = &tmtc.tm;
    // An interval has no day of the year, so years and months become days by fixed lengths: 1 year
    // 2 months 3 days is (12 + 2) * 30 + 3 = 423. Widening the years first keeps the product from
    // overflowing 32 bits.
    tmtc.yday = ((int64) tm->tm_year * MONTHS_PER_YEAR + tm->tm_mon) * DAYS_PER_MONTH + tm->tm_mday;
    return datetime_to_char_body(&tmtc, fmt, true, QX_GET_COLLATION());
}

/* ---- text to date and time ---- */

namespace {

// How seq_search converts the input to the case of the table searched: ONE_UPPER for words such as
// "January", the other two for words in a single case.
enum CaseRule { ONE_UPPER = 1, ALL_UPPER = 2, ALL_LOWER = 3 };

// What DCH_from_char read, by field. 0 means not given, which do_to_timestamp relies on when it
// decides which fields to apply. pm and bc are 1 for the afternoon and for BC.
struct ParsedDateFields {
    int mode;
    int hh, pm, mi, ss, ssss;
    int d, dd, ddd, mm, ms, year, bc, ww, w, cc, j, us;
    // The width of the year keyword last read, not the number of digits found. A century is
    // combined with the year when this is at most 2.
    int yysz;
    int clock; /* 0 24-hour, 1 12-hour */
};

constexpr int CLOCK_12_HOUR = 1;

int strspace_len(const char *str)
{
    int len = 0;
    while (*str && isspace((unsigned char) *str)) {
        str++;
        len++;
    }
    return len;
}

// Counts leading whitespace and the digits after it; the digits stop adding once the total reaches
// 10.
int strdigits_len(const char *str)
{
    int len = strspace_len(str);
    const char *p = str + len;
    while (*p && isdigit((unsigned char) *p) && len < 10) {
        p++;
        len++;
    }
    return len;
}

/* Moves *src on by up to count bytes, never past the end of the input. */
void skip_bytes(const char **src, int count)
{
    for (int i = 0; i < count && **src != '\0'; i++)
        (*src)++;
}

// The first keyword with a calendar fixes the mode for the whole picture. Keywords without one,
// such as HH24 or MI, go with either.
void from_char_set_mode(ParsedDateFields *tmfc, int mode)
{
    if (mode == MODE_NONE)
        return;
    if (tmfc->mode == MODE_NONE)
        tmfc->mode = mode;
    else if (tmfc->mode != mode)
        ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT), errmsg("invalid combination of date conventions"),
                        errhint("Do not mix Gregorian and ISO week date conventions in a formatting template.")));
}

void from_char_set_int(int *dest, int value, const PictureNode *node)
{
    // A field may be given twice if both values agree. 0 counts as not yet set, so a 0 read
    // earlier can be replaced without an error.
    if (*dest != 0 && *dest != value)
        ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                        errmsg("conflicting values for \"%s\" field in formatting string", node->key->name),
                        errdetail("This value contradicts a previous setting for the same field type.")));
    *dest = value;
}

// Decides whether the number at node n may have any length. In 'YYYY-MM' a literal follows, so the
// year may; in 'YYYYMMDD' another numeric keyword follows, so the year has to stop after 4 digits.
bool is_next_separator(const PictureNode *n)
{
    if (n->type == NODE_END)
        return false;
    // The ordinal letters after the number end its digits, so no fixed width is needed.
    if (n->type == NODE_ACTION && S_THth(n->suffix))
        return true;
    n++;
    if (n->type == NODE_END)
        return true;
    // A keyword read as a word stops the digits as well as a separator does.
    if (n->type == NODE_ACTION)
        return !n->key->is_digit;
    return !isdigit((unsigned char) n->character);
}

const char *const not_fixed_hint = "If your source string is not fixed-width, try using the \"FM\" modifier.";

/* Reads an integer of width len (or variable width); returns the bytes consumed. */
int from_char_parse_int_len(int *dest, const char **src, int len, const PictureNode *node)
{
    // Kept for two reasons: the variable-width branch parses from it, and a cursor still standing
    // there at the end means that nothing was read.
    const char *init = *src;
    *src += strspace_len(*src);
    char copy[8];
    // The widths passed by DCH_from_char go up to 6, the one for US.
    Assert(len < (int) sizeof(copy));
    copy_bounded(copy, *src, len + 1);
    long result;
    // strtol reports overflow through errno but does not reset it, so an old value would be
    // mistaken for an error of this call.
    errno = 0;
    // Variable width: strtol takes as many digits as there are and skips leading blanks by itself.
    if (S_FM(node->suffix) || is_next_separator(node)) {
        char *endptr;
        result = strtol(init, &endptr, 10);
        *src = endptr;
    } else {
        // Fixed width: exactly len bytes are parsed from the copy, so '20240315' under 'YYYYMMDD'
        // splits into 2024, 03 and 15.
        int used = (int) strlen(copy);
        if (used < len)
            ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                            errmsg("source string too short for \"%s\" formatting field", node->key->name),
                            errdetail("Field requires %d characters, but only %d remain.", len, used),
                            errhint("%s", not_fixed_hint)));
        char *last;
        result = strtol(copy, &last, 10);
        used = (int) (last - copy);
        // Stopping early inside a fixed field is an error, as in "20-4" for YYYY. Accepting it
        // would shift the fields that follow.
        if (used > 0 && used < len)
            ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                            errmsg("invalid value \"%s\" for \"%s\"", copy, node->key->name),
                            errdetail("Field requires %d characters, but only %d could be parsed.", len, used),
                            errhint("%s", not_fixed_hint)));
        *src += used;
    }
    if (*src == init)
        ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                        errmsg("invalid value \"%s\" for \"%s\"", copy, node->key->name),
                        errdetail("Value must be an integer.")));
    if (errno == ERANGE || result < INT_MIN || result > INT_MAX)
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
                        errmsg("value for \"%s\" in source string is out of range", node->key->name),
                        errdetail("Value must be in the range %d to %d.", INT_MIN, INT_MAX)));
    // A null dest reads and checks the number without keeping it, as the Q keyword does.
    if (dest != nullptr)
        from_char_set_int(dest, (int) result, node);
    // Leading blanks are part of the count, which callers compare with digit widths.
    return (int) (*src - init);
}

/*
 * The position of the word of array that the input starts with, converting
 * input bytes in place by the case rule as they are compared; -1 when none.
 */
int seq_search(char *name, const char *const *array, int type, int max, int *len)
{
    *len = 0;
    // At the end of the input nothing matches, and *len stays 0, which from_char_seq_search takes
    // as failure.
    if (*name == '\0')
        return -1;
    *name = (char) (type == ALL_LOWER ? qx_tolower((unsigned char) *name) : qx_toupper((unsigned char) *name));
    for (int i = 0; array[i] != nullptr; i++) {
        const char *a = array[i];
        if (*a != *name)
            continue;
        const char *p = a + 1;
        char *n = name + 1;
        // Marks how far the input has been converted for this word, so that a byte is converted
        // before it is compared. The input is changed in place and must be a private copy.
        char *last = name;
        for (;; n++, p++) {
            // With max 3 the first three letters are enough, so "Mon" matches "Monday". With max 0
            // the whole word must match.
            if (max && (p - a) == max) {
                *len = max;
                return i;
            }
            // The table word is used up. The input may go on, so "Mayor" matches "May" and the
            // cursor is left at "or".
            if (*p == '\0') {
                *len = (int) (p - a);
                return i;
            }
            if (*n == '\0')
                break;
            if (n > last) {
                *n = (char) (type == ALL_UPPER ? qx_toupper((unsigned char) *n) : qx_tolower((unsigned char) *n));
                last = n;
            }
            if (*n != *p)
                break;
        }
    }
    return -1;
}

/* Reads a word of array (see seq_search) and returns its position; 22007 when none matches. */
int from_char_seq_search(char **src, const char *const *array, int type, int max, const PictureNode *node)
{
    int len;
    int position = seq_search(*src, array, type, max, &len);
    // max also bounds the part of the input shown in the message.
    if (len <= 0) {
        char copy[DCH_CACHE_SIZE + 1];
        copy_bounded(copy, *src, max + 1);
        ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                        errmsg("invalid value \"%s\" for \"%s\"", copy, node->key->name),
                        errdetail("The given value did not match any of the allowed values for this field.")));
    }
    *src += len;
    return position;
}

// Places a short year in the range 1970 to 2069 when it has one or two digits: 69 becomes 2069 and
// 70 becomes 1970. Three digits land in 1520 to 2519: 519 becomes 2519 and 520 becomes 1520. From
// 1000 on the year is kept.
int adjust_partial_year_to_2020(int year)
{
    if (year < 70)
        return year + 2000;
    if (year < 100)
        return year + 1900;
    if (year < 520)
        return year + 2000;
    if (year < 1000)
        return year + 1000;
    return year;
}

// Walks picture and input side by side and fills out with raw fields; do_to_timestamp combines
// them afterwards. The input is modified where words are read, so the caller passes its own copy.
void DCH_from_char(const PictureNode *node, char *in, ParsedDateFields *out)
{
    bool fx_mode = false;
    char *s = in;
    // Ends with whichever runs out first. Fields of keywords not reached stay 0, and input beyond
    // the picture is ignored.
    for (const PictureNode *n = node; n->type != NODE_END && *s != '\0'; n++) {
        if (n->type != NODE_ACTION) {
            // A literal skips one input byte without comparing it, so "2024/03" is read by
            // 'YYYY-MM'. A blank in the picture also skips further whitespace, unless FX came
            // earlier.
            bool space = isspace((unsigned char) n->character);
            s++;
            if (space && !fx_mode) {
                while (*s != '\0' && isspace((unsigned char) *s))
                    s++;
            }
            continue;
        }
        from_char_set_mode(out, n->key->date_mode);
        // The integer readers advance cs and the word readers advance s; the two are joined again
        // after the switch.
        const char *cs = s;
        int len;
        switch (n->key->id) {
        case DCH_FX:
            fx_mode = true;
            break;
        case DCH_A_M:
        case DCH_P_M:
        case DCH_a_m:
        case DCH_p_m:
            // The input is raised to upper case and matches position 2 or 3, and % 2 turns that
            // into 0 for the morning and 1 for the afternoon.
            from_char_set_int(&out->pm, from_char_seq_search(&s, ampm_strings_long, ALL_UPPER, n->key->len, n) % 2, n);
            out->clock = CLOCK_12_HOUR;
            break;
        case DCH_AM:
        case DCH_PM:
        case DCH_am:
        case DCH_pm:
            from_char_set_int(&out->pm, from_char_seq_search(&s, ampm_strings, ALL_UPPER, n->key->len, n) % 2, n);
            out->clock = CLOCK_12_HOUR;
            break;
        case DCH_A_D:
        case DCH_B_C:
        case DCH_a_d:
        case DCH_b_c:
            from_char_set_int(&out->bc, from_char_seq_search(&s, adbc_strings_long, ALL_UPPER, n->key->len, n) % 2, n);
            break;
        case DCH_AD:
        case DCH_BC:
        case DCH_ad:
        case DCH_bc:
            from_char_set_int(&out->bc, from_char_seq_search(&s, adbc_strings, ALL_UPPER, n->key->len, n) % 2, n);
            break;
        case DCH_HH:
        case DCH_HH12:
            // HH and HH12 switch to the 12-hour clock even without an am/pm word, so
            // do_to_timestamp then refuses hours outside 1 to 12.
            from_char_parse_int_len(&out->hh, &cs, 2, n);
            out->clock = CLOCK_12_HOUR;
            break;
        case DCH_HH24:
            from_char_parse_int_len(&out->hh, &cs, 2, n);
            break;
        case DCH_MI:
            from_char_parse_int_len(&out->mi, &cs, 2, n);
            break;
        case DCH_SS:
            from_char_parse_int_len(&out->ss, &cs, 2, n);
            break;
        case DCH_MS:
            len = from_char_parse_int_len(&out->ms, &cs, 3, n);
            /* fewer digits than three mean tenths or hundredths of a second */
            out->ms *= len == 1 ? 100 : len == 2 ? 10 : 1;
            break;
        case DCH_US: {
            len = from_char_parse_int_len(&out->us, &cs, 6, n);
            // Indexed by the bytes read, so that the digits count as a decimal fraction: "5"
            // becomes 5 * 100000 microseconds. Six digits need no scaling.
            static constexpr int scale[] = {1, 100000, 10000, 1000, 100, 10};
            if (len >= 1 && len <= 5)
                out->us *= scale[len];
            break;
        }
        case DCH_SSSS:
            from_char_parse_int_len(&out->ssss, &cs, 4, n);
            break;
        case DCH_tz:
        case DCH_TZ:
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("\"TZ\"/\"tz\" format patterns are not supported in to_date")));
            break;
        case DCH_MONTH:
        case DCH_Month:
        case DCH_month:
            // "September" has nine letters, so max 9 never cuts a full name short. Positions start
            // at 0 and months at 1.
            from_char_set_int(&out->mm, from_char_seq_search(&s, months_full, ONE_UPPER, 9, n) + 1, n);
            break;
        case DCH_MON:
        case DCH_Mon:
        case DCH_mon:
            from_char_set_int(&out->mm, from_char_seq_search(&s, months, ONE_UPPER, 3, n) + 1, n);
            break;
        case DCH_MM:
            from_char_parse_int_len(&out->mm, &cs, 2, n);
            break;
        case DCH_DAY:
        case DCH_Day:
        case DCH_day:
            from_char_set_int(&out->d, from_char_seq_search(&s, days, ONE_UPPER, 9, n), n);
            break;
        case DCH_DY:
        case DCH_Dy:
        case DCH_dy:
            // Compares three letters against the full names, which begin with the abbreviations.
            from_char_set_int(&out->d, from_char_seq_search(&s, days, ONE_UPPER, 3, n), n);
            break;
        case DCH_DDD:
        case DCH_IDDD:
            from_char_parse_int_len(&out->ddd, &cs, 3, n);
            break;
        case DCH_DD:
            from_char_parse_int_len(&out->dd, &cs, 2, n);
            break;
        case DCH_D:
            // D runs from 1 for Sunday; taking one off gives the numbering of the days table, as
            // DAY and DY store it.
            from_char_parse_int_len(&out->d, &cs, 1, n);
            out->d--;
            break;
        case DCH_ID:
            // Kept as 1 to 7, the form that do_to_timestamp hands to isoweekdate2date.
            from_char_parse_int_len(&out->d, &cs, 1, n);
            break;
        case DCH_WW:
        case DCH_IW:
            from_char_parse_int_len(&out->ww, &cs, 2, n);
            break;
        case DCH_W:
            from_char_parse_int_len(&out->w, &cs, 1, n);
            break;
        case DCH_Q:
            // A quarter does not fix a date, so it is read to move past it and then dropped.
            from_char_parse_int_len(nullptr, &cs, 1, n);
            break;
        case DCH_CC:
            from_char_parse_int_len(&out->cc, &cs, 2, n);
            break;
        case DCH_Y_YYY: {
            int millennia, years;
            // Reads both groups at once, so "2,024" gives 2 and 24 and the year 2024. The cursor
            // is then moved past the thousands by their digits and past the comma and three digits
            // by a fixed 4.
            if (sscanf(cs, "%d,%03d", &millennia, &years) != 2)
                ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                                errmsg("invalid input string for \"Y,YYY\"")));
            from_char_set_int(&out->year, millennia * 1000 + years, n);
            out->yysz = 4;
            cs += strdigits_len(cs);
            skip_bytes(&cs, 4);
            break;
        }
        case DCH_YYYY:
        case DCH_IYYY:
            from_char_parse_int_len(&out->year, &cs, 4, n);
            out->yysz = 4;
            break;
        case DCH_YYY:
        case DCH_IYY:
        case DCH_YY:
        case DCH_IY:
        case DCH_Y:
        case DCH_I: {
            int id = n->key->id;
            int width = (id == DCH_YYY || id == DCH_IYY) ? 3 : (id == DCH_YY || id == DCH_IY) ? 2 : 1;
            // Fewer than four bytes read mean a short year: "97" becomes 1997. Four or more are
            // taken as a full year even under YY, where a separator allows any length.
            if (from_char_parse_int_len(&out->year, &cs, width, n) < 4)
                out->year = adjust_partial_year_to_2020(out->year);
            out->yysz = width;
            break;
        }
        case DCH_RM:
            // Position 0 is "XII", so 12 minus the position gives the month.
            from_char_set_int(&out->mm, MONTHS_PER_YEAR - from_char_seq_search(&s, rm_months_upper, ALL_UPPER, 4, n), n);
            break;
        case DCH_rm:
            from_char_set_int(&out->mm, MONTHS_PER_YEAR - from_char_seq_search(&s, rm_months_lower, ALL_LOWER, 4, n), n);
            break;
        case DCH_J:
            from_char_parse_int_len(&out->j, &cs, 1, n);
            break;
        default:
            break;
        }
        /* numeric keywords are read by the integer readers, which advanced cs */
        if (n->key->is_digit) {
            // The same position as cs, rebuilt from in because s must stay writable for
            // seq_search.
            s = in + (cs - in);
            // Skips the two ordinal letters after a number without checking them, so "3rd" is read
            // by 'DDth'.
            if (S_THth(n->suffix)) {
                const char *p = s;
                skip_bytes(&p, 2);
                s = in + (p - in);
            }
        }
    }
}

/* Cumulative days before each month, in common and leap years. */
constexpr int ysum[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                             {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// Reads the fields and combines them in a fixed order: time of day, year and century, era, Julian
// day, weeks, then day and month. Later steps use or overwrite earlier ones, so the order matters.
// Fields not given leave January 1, midnight.
void do_to_timestamp(const text *date_txt, const text *fmt, BrokenDownTime *tm, int32 *fsec)
{
    ParsedDateFields tmfc{};
    *tm = BrokenDownTime{};
    tm->tm_mon = 1;
    tm->tm_mday = 1;
    *fsec = 0;

    char *fmt_str = text_to_cstring(fmt);
    if (*fmt_str != '\0') {
        bool incache;
        PictureNode *format = dch_picture(fmt_str, &incache);
        char *date_str = text_to_cstring(date_txt);
        DCH_from_char(format, date_str, &tmfc);
        pfree(date_str);
        if (!incache)
            pfree(format);
    }
    pfree(fmt_str);

    // Seconds since midnight are split first: 3661 gives 01:01:01. Separate hour, minute or second
    // fields that are not 0 then replace their part.
    if (tmfc.ssss) {
        int x = tmfc.ssss;
        tm->tm_hour = x / SECS_PER_HOUR;
        x %= SECS_PER_HOUR;
        tm->tm_min = x / SECS_PER_MINUTE;
        tm->tm_sec = x % SECS_PER_MINUTE;
    }
    if (tmfc.ss)
        tm->tm_sec = tmfc.ss;
    if (tmfc.mi)
        tm->tm_min = tmfc.mi;
    if (tmfc.hh)
        tm->tm_hour = tmfc.hh;

    if (tmfc.clock == CLOCK_12_HOUR) {
        // The check also catches a 12-hour picture whose hour was never read, as the hour is then
        // still 0.
        if (tm->tm_hour < 1 || tm->tm_hour > HOURS_PER_DAY / 2)
            ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                            errmsg("hour \"%d\" is invalid for the 12-hour clock", tm->tm_hour),
                            errhint("Use the 24-hour clock, or give an hour between 1 and 12.")));
        // 3 PM becomes 15 and 12 PM stays 12, while 12 AM becomes 0.
        if (tmfc.pm && tm->tm_hour < HOURS_PER_DAY / 2)
            tm->tm_hour += HOURS_PER_DAY / 2;
        else if (!tmfc.pm && tm->tm_hour == HOURS_PER_DAY / 2)
            tm->tm_hour = 0;
    }

    if (tmfc.year) {
        /* a century given with a year of at most two digits places that year in it */
        if (tmfc.cc && tmfc.yysz <= 2) {
            // The short year was already completed to four digits, so its last two are taken
            // again. CC 20 with YY 97 gives 1997; YY 00 ends its century, so CC 20 gives 2000.
            tm->tm_year = tmfc.year % 100;
            if (tm->tm_year)
                tm->tm_year += (tmfc.cc - 1) * 100;
            else
                tm->tm_year = tmfc.cc * 100;
        } else {
            tm->tm_year = tmfc.year;
        }
    } else if (tmfc.cc) {
        // A century alone stands for its first year: 21 gives 2001.
        tm->tm_year = (tmfc.cc - 1) * 100 + 1;
    }

    if (tmfc.bc) {
        // Turns 44 BC into -43, the reverse of display_year, with year 0 standing for 1 BC. This
        // needs a positive year, so the year step comes first.
        if (tm->tm_year > 0)
            tm->tm_year = -(tm->tm_year - 1);
        else
            ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                            errmsg("inconsistent use of year %04d and \"BC\"", tm->tm_year)));
    }

    // Replaces year, month and day together; day and month fields given as well are still applied
    // below.
    if (tmfc.j)
        j2date(tmfc.j, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);

    if (tmfc.ww) {
        // An ISO week is turned into a date here, after the year is settled. With a weekday it is
        // that day, without one the start of the week.
        if (tmfc.mode == MODE_ISOWEEK) {
            if (tmfc.d)
                isoweekdate2date(tmfc.ww, tmfc.d, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
            else
                isoweek2date(tmfc.ww, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
        } else {
            // A Gregorian week becomes the day of the year on which it begins: week 2 is day 8.
            // The day-of-year step below turns that into month and day.
            tmfc.ddd = (tmfc.ww - 1) * 7 + 1;
        }
    }

    // Week 3 of the month begins on day 15. This replaces a day of the month that was read
    // separately.
    if (tmfc.w)
        tmfc.dd = (tmfc.w - 1) * 7 + 1;
    if (tmfc.d)
        tm->tm_wday = tmfc.d;
    if (tmfc.dd)
        tm->tm_mday = tmfc.dd;
    if (tmfc.ddd)
        tm->tm_yday = tmfc.ddd;
    if (tmfc.mm)
        tm->tm_mon = tmfc.mm;

    // The day of the year is used while month or day still has its first value; given as later
    // ones, both win over it.
    if (tmfc.ddd && (tm->tm_mon <= 1 || tm->tm_mday <= 1)) {
        if (tm->tm_year == 0 && !tmfc.bc)
            ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                            errmsg("cannot calculate day of year without year information")));
        if (tmfc.mode == MODE_ISOWEEK) {
            // ISO day 1 is the first day of ISO week 1, so the base is the Julian day just before
            // it.
            int j0 = isoweek2j(tm->tm_year, 1) - 1;
            j2date(j0 + tmfc.ddd, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
        } else {
            // Finds the first month whose cumulative count exceeds the day. Day 60 of a common
            // year passes 31 and 59 but not 90, giving month 3 and day 60 - 59 = 1. In a leap year
            // it gives day 0 of month 3, February 29.
            const int *y = ysum[isleap(tm->tm_year) ? 1 : 0];
            int i = 1;
            while (i <= MONTHS_PER_YEAR && tmfc.ddd >= y[i])
                i++;
            if (tm->tm_mon <= 1)
                tm->tm_mon = i;
            /* the last day of a month comes out as day 0 of the next, which date2j takes as meant */
            if (tm->tm_mday <= 1)
                tm->tm_mday = tmfc.ddd - y[i - 1];
        }
    }

    *fsec += tmfc.ms * 1000 + tmfc.us;
}

} // namespace

// The fields are taken as local time in the session's time zone, so the offset is found before the
// conversion. A result outside the timestamp range is an error.
Datum to_timestamp(QX_FUNCTION_ARGS)
{
    BrokenDownTime tm;
    int32 fsec;
    do_to_timestamp(DatumGetTextPP(QX_GETARG_DATUM(0)), DatumGetTextPP(QX_GETARG_DATUM(1)), &tm, &fsec);
    int tz = DetermineTimeZoneOffset(&tm, session_timezone);
    TimestampMicros result;
    if (tm2timestamp(&tm, fsec, &tz, &result) != 0)
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("timestamp out of range")));
    QX_RETURN_INT64(result);
}

// Uses the date fields alone; a time of day in the input is read but has no effect. The Julian day
// is moved to the epoch that dates count from.
Datum to_date(QX_FUNCTION_ARGS)
{
    BrokenDownTime tm;
    int32 fsec;
    do_to_timestamp(DatumGetTextPP(QX_GETARG_DATUM(0)), DatumGetTextPP(QX_GETARG_DATUM(1)), &tm, &fsec);
    return DateADTGetDatum(date2j(tm.tm_year, tm.tm_mon, tm.tm_mday) - PARSE_EPOCH_JDATE);
}

/* ---- numbers ---- */

namespace {

constexpr const char *rm1[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", nullptr};
constexpr const char *rm10[] = {"X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC", nullptr};
constexpr const char *rm100[] = {"C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM", nullptr};

// The longest numeral in range is MMMDCCCLXXXVIII for 3888, with 15 letters.
constexpr int MAX_ROMAN_LEN = 15;

/* The Roman numeral of 1 to 3999; 15 "#" for anything else. */
char *int_to_roman(int number)
{
    char *result = (char *) palloc(MAX_ROMAN_LEN + 1);
    if (number > 3999 || number < 1) {
        fill_str(result, '#', MAX_ROMAN_LEN);
        return result;
    }
    result[0] = '\0';
    char numstr[8];
    snprintf(numstr, sizeof(numstr), "%d", number);
    int len = (int) strlen(numstr);
    for (const char *p = numstr; *p != '\0'; p++, --len) {
        // Digit 0 becomes -1 and is skipped, as Roman numerals have no zero; 1 to 9 become
        // subscripts 0 to 8. 1994 builds M, CM, XC and IV.
        int num = *p - '1';
        if (num < 0)
            continue;
        if (len > 3) {
            // Runs num + 1 times, which is the digit itself: 3 appends "MMM".
            while (num-- != -1)
                strcat(result, "M");
        } else if (len == 3) {
            strcat(result, rm100[num]);
        } else if (len == 2) {
            strcat(result, rm10[num]);
        } else {
            strcat(result, rm1[num]);
        }
    }
    return result;
}

// The state of one NUM_processor walk, shared with the two routines that handle digit positions.
// number is the text printed from or written to, and number_p is the cursor in it.
struct NumberFormatState {
    bool is_to_char;
    NumberPicture *Num;
    int sign;
    // True also when no automatic sign is wanted, so that the digit routine does not add one.
    bool sign_wrote;
    // The digit positions less one at first; used to find the last position, where a closing
    // bracket or trailing sign is written.
    int num_count;
    // Whether the last digit position wrote a digit. Group separators look at it to choose between
    // a separator and blanks.
    bool num_in;
    // Digit and point positions handled so far, counted from 0.
    int num_curr;
    // How many positions before the point the value leaves empty: 2 for 12 in '9999'.
    int out_pre_spaces;
    bool read_dec;
    int read_post;
    int read_pre;
    char *number;
    char *number_p;
    /* to_char: the output; to_number: the input and its length */
    StringInfo out;
    const char *inout;
    const char *inout_p;
    int input_len;
    // Under FM the last character of the digits still to be shown; null when trailing zeros are
    // not trimmed.
    const char *last_relevant;
    const char *L_negative_sign;
    const char *L_positive_sign;
    const char *decimal;
    const char *L_thousands_sep;
    const char *L_currency_symbol;
};

void NUM_prepare_locale(NumberFormatState *np)
{
    // Pictures without S, D, L or G take fixed symbols and skip the locale lookup.
    if (!np->Num->needs_locale) {
        np->L_negative_sign = "-";
        np->L_positive_sign = "+";
        np->decimal = ".";
        np->L_thousands_sep = ",";
        np->L_currency_symbol = " ";
        return;
    }
    const struct lconv *lconv = QXLC_localeconv();
    // A locale may leave these strings empty, and an empty sign would print nothing, so plain
    // signs stand in.
    np->L_negative_sign = (lconv->negative_sign && *lconv->negative_sign) ? lconv->negative_sign : "-";
    np->L_positive_sign = (lconv->positive_sign && *lconv->positive_sign) ? lconv->positive_sign : "+";
    if (lconv->decimal_point && *lconv->decimal_point)
        np->decimal = lconv->decimal_point;
    else
        np->decimal = ".";
    // The lookup may have been caused by S, L or G; the locale's point is used just when the
    // picture has D.
    if (!IS_LDECIMAL(np->Num))
        np->decimal = ".";
    // The substitute is chosen to differ from the decimal point in use, so that groups and
    // fraction stay distinguishable.
    if (lconv->thousands_sep && *lconv->thousands_sep)
        np->L_thousands_sep = lconv->thousands_sep;
    else if (strcmp(np->decimal, ",") != 0)
        np->L_thousands_sep = ",";
    else
        np->L_thousands_sep = ".";
    np->L_currency_symbol =
        (lconv->currency_symbol && *lconv->currency_symbol) ? lconv->currency_symbol : " ";
}

/* The last non-zero digit after the point, the point when all are 0, or null without a point. */
const char *get_last_relevant_decnum(const char *num)
{
    // "12.50" gives the "5" and "12.00" gives the point itself, so FM prints "12.5" and "12.".
    const char *p = strchr(num, '.');
    if (p == nullptr)
        return nullptr;
    const char *result = p;
    while (*(++p)) {
        if (*p != '0')
            result = p;
    }
    return result;
}

// True at the single "0" ahead of the point of a value below one, as in 0.5 under '9.9'. The
// picture has no "0" position, so that digit is left out and the result reads .5 after the blanks.
bool IS_PREDEC_SPACE(const NumberFormatState *np)
{
    return !IS_ZERO(np->Num) && np->number == np->number_p && *np->number == '0' && np->Num->after_point != 0;
}

/* Bytes of input left at the cursor. */
int input_left(const NumberFormatState *np) { return np->input_len - (int) (np->inout_p - np->inout); }

// Tests that a whole sign or point string stands at the cursor, which may be several bytes in some
// locales. An empty string does not match.
bool input_at(const NumberFormatState *np, const char *s)
{
    int x = (int) strlen(s);
    return x > 0 && input_left(np) >= x && strncmp(np->inout_p, s, x) == 0;
}

// Handles one digit or point position of the picture when reading. number[0] is kept for the sign
// and stays blank until one is found. The caller moves one byte on afterwards, so a character
// taken here is left under the cursor.
void NUM_numpart_from_char(NumberFormatState *np, int id)
{
    if (*np->inout_p == ' ')
        np->inout_p++;
    if (input_left(np) > 0 && *np->inout_p == ' ')
        np->inout_p++;
    if (input_left(np) <= 0)
        return;

    /* a leading sign */
    if (*np->number == ' ' && (id == NUM_0 || id == NUM_9) && np->read_pre + np->read_post == 0) {
        // A leading S looks for the locale's signs. Otherwise a plain minus or plus is taken, and
        // "<" counts as minus when the picture has PR.
        if (IS_LSIGN(np->Num) && np->Num->sign_place == NUM_LSIGN_PRE) {
            if (input_at(np, np->L_negative_sign)) {
                np->inout_p += strlen(np->L_negative_sign);
                *np->number = '-';
            } else if (input_at(np, np->L_positive_sign)) {
                np->inout_p += strlen(np->L_positive_sign);
                *np->number = '+';
            }
        } else if (*np->inout_p == '-' || (IS_BRACKET(np->Num) && *np->inout_p == '<')) {
            *np->number = '-';
            np->inout_p++;
        } else if (*np->inout_p == '+') {
            *np->number = '+';
            np->inout_p++;
        }
    }
    if (input_left(np) <= 0)
        return;

    bool isread = false;
    if (isdigit((unsigned char) *np->inout_p)) {
        // Digits beyond the picture's decimals are passed over. Reading '1.23' with '99.9', the
        // point is met at the second 9, 2 is stored, and 3 is dropped.
        if (np->read_dec && np->read_post == np->Num->after_point)
            return;
        *np->number_p++ = *np->inout_p;
        if (np->read_dec)
            np->read_post++;
        else
            np->read_pre++;
        isread = true;
    } else if (IS_DECIMAL(np->Num) && !np->read_dec) {
        // A point is accepted at digit positions as well, so a number with fewer digits than the
        // picture still lines up. The period works even if the locale has another point.
        bool matched = false;
        if (*np->inout_p == '.') {
            matched = true;
        } else if (input_at(np, np->decimal)) {
            // Stops on the last byte of the point, since the caller adds one.
            np->inout_p += strlen(np->decimal) - 1;
            matched = true;
        }
        if (matched) {
            *np->number_p++ = '.';
            np->read_dec = true;
            isread = true;
        }
    }
    if (input_left(np) <= 0)
        return;

    /* a trailing sign */
    if (*np->number == ' ' && np->read_pre + np->read_post > 0) {
        if (IS_LSIGN(np->Num)) {
            // With S in the picture the sign may directly follow the last digit. The cursor looks
            // one byte ahead and goes back when no sign is there.
            if (isread && !isdigit((unsigned char) *(np->inout_p + 1))) {
                const char *tmp = np->inout_p;
                np->inout_p++;
                if (input_at(np, np->L_negative_sign)) {
                    // Again one byte short of the end, because the caller's step covers the last
                    // byte.
                    np->inout_p += strlen(np->L_negative_sign) - 1;
                    *np->number = '-';
                } else if (input_at(np, np->L_positive_sign)) {
                    np->inout_p += strlen(np->L_positive_sign) - 1;
                    *np->number = '+';
                } else {
                    np->inout_p = tmp;
                }
            }
        } else if (!isread && (IS_PLUS(np->Num) || IS_MINUS(np->Num))) {
            if (*np->inout_p == '-' || *np->inout_p == '+')
                *np->number = *np->inout_p;
        }
    }
}

// Prints one digit or point position. It first decides whether the sign goes here, then writes a
// blank, a filling zero or the next character of number, and at the last position closes brackets
// or adds a trailing sign. 12 under '9999' gives two blanks, a blank for the sign and "12".
void NUM_numpart_to_char(NumberFormatState *np, int id)
{
    StringInfo out = np->out;
    // The RN keyword prints the whole numeral at once, so digit positions add nothing.
    if (IS_ROMAN(np->Num))
        return;
    np->num_in = false;

    /* the sign in front of the first digit */
    if (!np->sign_wrote &&
        (np->num_curr >= np->out_pre_spaces || (IS_ZERO(np->Num) && np->Num->zero_from == np->num_curr)) &&
        (!IS_PREDEC_SPACE(np) || (np->last_relevant && *np->last_relevant == '.'))) {
        // Reached at the first position that shows a digit or filling zero, so the sign stands
        // directly against the number: -12 under '9999' prints "  -12". A trailing S is left for
        // the last position.
        if (IS_LSIGN(np->Num)) {
            if (np->Num->sign_place == NUM_LSIGN_PRE) {
                appendStringInfoString(out, np->sign == '-' ? np->L_negative_sign : np->L_positive_sign);
                np->sign_wrote = true;
            }
        } else if (IS_BRACKET(np->Num)) {
            appendStringInfoChar(out, np->sign == '+' ? ' ' : '<');
            np->sign_wrote = true;
        } else if (np->sign == '+') {
            // A blank takes the place of the plus so that positive and negative values have the
            // same width; FM drops it.
            if (!IS_FILLMODE(np->Num))
                appendStringInfoChar(out, ' ');
            np->sign_wrote = true;
        } else if (np->sign == '-') {
            appendStringInfoChar(out, '-');
            np->sign_wrote = true;
        }
    }

    // Ahead of the first digit and of any filling zero: a blank holds the position unless FM is
    // given.
    if (np->num_curr < np->out_pre_spaces && (np->Num->zero_from > np->num_curr || !IS_ZERO(np->Num))) {
        if (!IS_FILLMODE(np->Num))
            appendStringInfoChar(out, ' ');
    } else if (IS_ZERO(np->Num) && np->num_curr < np->out_pre_spaces && np->Num->zero_from <= np->num_curr) {
        // A filling zero counts as a digit, so a group separator after it is printed: 12 under
        // '0,999' gives "0,012" after the sign blank.
        appendStringInfoChar(out, '0');
        np->num_in = true;
    } else {
        // The prepared digits use a period whatever the locale, and it is exchanged for the chosen
        // point here.
        if (*np->number_p == '.') {
            appendStringInfoString(out, np->decimal);
        } else if (np->last_relevant && np->number_p > np->last_relevant && id != NUM_0) {
            /* a trailing zero of fill mode: nothing */
        } else if (IS_PREDEC_SPACE(np)) {
            // A zero ahead of the point is left out, but under FM a value whose decimals are all
            // zero keeps it, so that "0." is printed instead of a lone point.
            if (!IS_FILLMODE(np->Num))
                appendStringInfoChar(out, ' ');
            else if (np->last_relevant && *np->last_relevant == '.')
                appendStringInfoChar(out, '0');
        } else {
            /* once the digits are used up this writes a NUL, which ends the visible output */
            appendBinaryStringInfo(out, np->number_p, 1);
            np->num_in = true;
        }
        // Stays on the terminator once the digits are used up.
        if (*np->number_p != '\0')
            ++np->number_p;
    }

    // The end position puts the brackets and the trailing sign right: with '9999' and 12 it is 3 +
    // 1 = 4, so the position with num_curr 3 is the last.
    int end = np->num_count + (np->out_pre_spaces ? 1 : 0) + (IS_DECIMAL(np->Num) ? 1 : 0);
    if (np->last_relevant && np->last_relevant == np->number_p)
        end = np->num_curr;
    if (np->num_curr + 1 == end) {
        if (np->sign_wrote && IS_BRACKET(np->Num))
            appendStringInfoChar(out, np->sign == '+' ? ' ' : '>');
        else if (IS_LSIGN(np->Num) && np->Num->sign_place == NUM_LSIGN_POST)
            appendStringInfoString(out, np->sign == '-' ? np->L_negative_sign : np->L_positive_sign);
    }
    ++np->num_curr;
}

/*
 * Walks a parsed number picture: to_char writes number (the prepared
 * digits) into a new string; to_number reads inout (input_len bytes)
 * into a digit text. Either is returned, NUL-terminated.
 */
char *NUM_processor(const PictureNode *node, NumberPicture *Num, const char *inout, char *number, int input_len,
                    int out_pre_spaces, int sign, bool is_to_char, Oid collid)
{
    NumberFormatState state{};
    NumberFormatState *np = &state;
    np->Num = Num;
    np->is_to_char = is_to_char;
    np->number = number;
    np->inout = inout;
    np->input_len = input_len;

    // Changed from 1-based to 0-based to compare with num_curr, which starts at 0. A picture
    // beginning with "0" then has zero_from 0, as has one without a "0"; IS_ZERO tells them apart.
    if (Num->zero_from)
        --Num->zero_from;

    if (IS_EEEE(Num)) {
        if (!is_to_char)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("\"EEEE\" not supported for input")));
        // The caller has already prepared the whole scientific text, so the nodes are not walked.
        return pstrdup(number);
    }
    if (IS_ROMAN(Num)) {
        if (!is_to_char)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("\"RN\" not supported for input")));
        // Roman output has no digit positions, sign or point, so the rest of the summary is
        // cleared and just FM is kept for the padding.
        Num->sign_place = Num->sign_digit_count = Num->after_point = Num->before_point = out_pre_spaces = sign = 0;
        Num->flags = IS_FILLMODE(Num) ? (NUM_F_ROMAN | NUM_F_FILLMODE) : NUM_F_ROMAN;
    }

    if (is_to_char) {
        np->sign = sign;
        if (IS_PLUS(Num) || IS_MINUS(Num)) {
            // MI and SG print the sign through their own keywords, so the automatic one is
            // suppressed. With PL alone it stays on, since PL prints nothing but a plus and a
            // negative value still needs its minus.
            np->sign_wrote = !(IS_PLUS(Num) && !IS_MINUS(Num));
        } else {
            // Without a minus there are no brackets to show, and FM wants no blanks in their
            // place.
            if (sign != '-' && IS_BRACKET(Num) && IS_FILLMODE(Num))
                Num->flags &= ~NUM_F_BRACKET;
            // A non-negative value under FM gets no sign, unless S asks for an explicit one.
            np->sign_wrote = sign == '+' && IS_FILLMODE(Num) && !IS_LSIGN(Num);
            // When the S was seen after the last digit position before the point, as in '999S', it
            // is a trailing sign after all.
            if (Num->sign_place == NUM_LSIGN_PRE && Num->before_point == Num->sign_digit_count)
                Num->sign_place = NUM_LSIGN_POST;
        }
    }

    np->num_count = Num->after_point + Num->before_point - 1;

    StringInfoData out;
    if (is_to_char) {
        initStringInfo(&out);
        np->out = &out;
        np->out_pre_spaces = out_pre_spaces;
        if (IS_FILLMODE(Num) && IS_DECIMAL(Num)) {
            // From here trailing zeros after this character are left out, so "12.50" under
            // 'FM99.99' prints "12.5".
            np->last_relevant = get_last_relevant_decnum(np->number);
            /* digits under "0" positions still print */
            if (np->last_relevant && Num->zero_to > np->out_pre_spaces) {
                // zero_to counts digits without the point, so for a place after the point it is
                // also the index into number: 4 for 'FM99.90', the last character of "12.50",
                // which then prints in full.
                const char *last_zero = np->number + (Num->zero_to - np->out_pre_spaces);
                const char *number_end = np->number + strlen(np->number);
                if (last_zero > number_end)
                    last_zero = number_end;
                if (np->last_relevant < last_zero)
                    np->last_relevant = last_zero;
            }
        }
        // With leading blanks NUM_numpart_to_char adds this one to the end position itself; the
        // two cases together make the end come out the same.
        if (!np->sign_wrote && np->out_pre_spaces == 0)
            ++np->num_count;
    } else {
        // The blank is the place for a sign, so the digits begin at the second byte, as number_p
        // is set below.
        np->number[0] = ' ';
        np->number[1] = '\0';
    }

    np->num_in = false;
    np->num_curr = 0;
    NUM_prepare_locale(np);
    np->number_p = is_to_char ? np->number : np->number + 1;
    np->inout_p = np->inout;

    for (const PictureNode *n = node; n->type != NODE_END; n++) {
        // Reading stops with the input; positions not reached add no digits.
        if (!is_to_char && input_left(np) <= 0)
            break;
        if (n->type != NODE_ACTION) {
            if (is_to_char)
                appendStringInfoChar(&out, n->character);
            else
                np->inout_p++;
            // When reading, a literal passes over one input byte without comparing it.
            continue;
        }
        // Keywords that read nothing set this to 0; G and L use the length of their symbol.
        int move = 1; /* input bytes consumed when reading */
        switch (n->key->id) {
        case NUM_9:
        case NUM_0:
        case NUM_DEC:
        case NUM_D:
            if (is_to_char)
                NUM_numpart_to_char(np, n->key->id);
            else
                NUM_numpart_from_char(np, n->key->id);
            break;
        case NUM_COMMA:
            if (is_to_char) {
                // Before the first digit the comma turns into a blank to keep the width, so 12
                // under '9,999' shows none. FM drops the blank as well.
                if (np->num_in)
                    appendStringInfoChar(&out, ',');
                else if (!IS_FILLMODE(Num))
                    appendStringInfoChar(&out, ' ');
            } else if (IS_FILLMODE(Num)) {
                move = 0;
            }
            break;
        case NUM_G: {
            // The locale's separator may have several bytes, and as many blanks or input bytes
            // take its place.
            int len = (int) strlen(np->L_thousands_sep);
            if (is_to_char) {
                if (np->num_in)
                    appendStringInfoString(&out, np->L_thousands_sep);
                else if (!IS_FILLMODE(Num))
                    appendStringInfoSpaces(&out, len);
            } else {
                move = IS_FILLMODE(Num) ? 0 : len;
            }
            break;
        }
        case NUM_L:
            if (is_to_char)
                appendStringInfoString(&out, np->L_currency_symbol);
            else
                move = (int) strlen(np->L_currency_symbol);
            break;
        case NUM_RN:
        case NUM_rn: {
            // The numeral was built in upper case by the caller; rn lowers a copy. Without FM it
            // is set to the right in 15 columns, the longest numeral's length.
            char *roman = n->key->id == NUM_RN ? pstrdup(np->number) : str_tolower_z(np->number, collid);
            if (IS_FILLMODE(Num))
                appendStringInfoString(&out, roman);
            else
                appendStringInfo(&out, "%15s", roman);
            pfree(roman);
            break;
        }
        case NUM_th:
        case NUM_TH:
            // No ordinal for Roman numerals, values that do not fit, negative values and pictures
            // with a decimal point.
            if (IS_ROMAN(Num) || *np->number == '#' || np->sign == '-' || IS_DECIMAL(Num)) {
                move = 0;
            } else if (is_to_char) {
                appendStringInfoString(&out, get_th(np->number, n->key->id == NUM_TH ? 1 : 2));
            } else {
                move = 2;
            }
            break;
        case NUM_MI:
        case NUM_PL:
            if (is_to_char) {
                // MI shows a minus and PL a plus; for the other sign a blank keeps the width
                // unless FM is given. When reading, one byte is passed over whether or not it was
                // the sign.
                char wanted = n->key->id == NUM_MI ? '-' : '+';
                if (np->sign == wanted)
                    appendStringInfoChar(&out, wanted);
                else if (!IS_FILLMODE(Num))
                    appendStringInfoChar(&out, ' ');
            } else if (*np->inout_p == (n->key->id == NUM_MI ? '-' : '+')) {
                *np->number = *np->inout_p;
            }
            break;
        case NUM_SG:
            if (is_to_char) {
                char c = (char) np->sign;
                appendBinaryStringInfo(&out, &c, 1);
            } else if (*np->inout_p == '-' || *np->inout_p == '+') {
                *np->number = *np->inout_p;
            }
            break;
        default:
            move = 0;
            break;
        }
        if (!is_to_char)
            np->inout_p += move;
    }

    if (is_to_char) {
        /* a NUL written once the digits ran out ends the output there */
        out.len = (int) strlen(out.data);
        return out.data;
    }
    // A point without digits after it is dropped from the result.
    if (*(np->number_p - 1) == '.')
        np->number_p--;
    *np->number_p = '\0';
    // Reports the decimals actually read, from which numeric_to_number takes the scale.
    Num->after_point = np->read_post;
    return np->number;
}

/* The picture length that to_char and to_number accept: 1 to 268435454 bytes. */
bool picture_length_ok(int len) { return len > 0 && len < (INT_MAX - VARHDRSZ) / 8; }

/*
 * The plain digit text: the sign comes off, and a value with more digits
 * before the point than the picture has gets "#" in every position.
 */
char *prepare_digits(char *orgnum, const NumberPicture *Num, int *sign, int *out_pre_spaces)
{
    // Works on the text without its sign, which goes to *sign for NUM_processor to place. The
    // result points into orgnum unless the value does not fit.
    char *numstr = orgnum;
    if (*orgnum == '-') {
        *sign = '-';
        numstr = orgnum + 1;
    } else {
        *sign = '+';
    }
    const char *p = strchr(numstr, '.');
    int numstr_pre_len = p ? (int) (p - numstr) : (int) strlen(numstr);
    *out_pre_spaces = 0;
    // 12 under '9999' leaves two positions to fill with blanks or zeros.
    if (numstr_pre_len < Num->before_point) {
        *out_pre_spaces = Num->before_point - numstr_pre_len;
    } else if (numstr_pre_len > Num->before_point) {
        // 123 under '99.9' becomes "##.#": one "#" for each position and the point put back at its
        // place, which the walk expects there.
        numstr = (char *) palloc(Num->before_point + Num->after_point + 2);
        fill_str(numstr, '#', Num->before_point + Num->after_point + 1);
        numstr[Num->before_point] = '.';
    }
    return numstr;
}

/* The "#" text of a scientific picture for NaN or an infinity. */
char *eeee_hashes(const NumberPicture *Num)
{
    // The six extra places are the sign blank, the point and four for the exponent, so '9.99EEEE'
    // gives " #.######", as wide as " 1.23e+03".
    int len = Num->before_point + Num->after_point + 6;
    char *numstr = (char *) palloc(len + 1);
    fill_str(numstr, '#', len);
    numstr[0] = ' ';
    numstr[Num->before_point + 1] = '.';
    return numstr;
}

/* "%+.*e" of a finite value, its "+" shown as a blank. */
char *eeee_text(double value, int after_point)
{
    // The plus flag makes the sign column present for either sign: 1234 with two decimals gives "
    // 1.23e+03".
    char *s = psprintf("%+.*e", after_point, value);
    if (*s == '+')
        *s = ' ';
    return s;
}

/* A scientific numeric text with a blank in front of a non-negative value. */
char *numeric_eeee_text(Numeric value, int after_point)
{
    // numeric_out_sci writes no blank ahead of a positive value, so one is added to match
    // eeee_text.
    char *orgnum = numeric_out_sci(value, after_point);
    if (*orgnum == '-')
        return orgnum;
    char *numstr = psprintf(" %s", orgnum);
    pfree(orgnum);
    return numstr;
}

/* value times 10^shift with mul, which raises its type's out-of-range error. */
Datum times_power_of_ten(QxFunction mul, Datum value, Datum ten, int shift)
{
    // Multiplying step by step through the type's own function lets each step be checked: 12 with
    // shift 2 goes through 120 to 1200.
    for (int i = 0; i < shift; i++)
        value = DirectFunctionCall2(mul, value, ten);
    return value;
}

/* Runs the processor over the prepared digits and returns the text. */
Datum number_to_char_finish(const PictureNode *format, bool shouldFree, NumberPicture *Num, char *numstr,
                            int out_pre_spaces, int sign, Oid collid)
{
    // Num is the caller's private copy, which the walk changes. The nodes are freed here just when
    // NUM_cache parsed them outside the cache.
    char *result = NUM_processor(format, Num, nullptr, numstr, 0, out_pre_spaces, sign, true, collid);
    if (shouldFree)
        pfree((void *) format);
    text *res = cstring_to_text(result);
    pfree(result);
    return PointerGetDatum(res);
}

/* The digit text of a float: at most digits significant digits (6 real, 15 double). */
char *float_digits(double value, NumberPicture *Num, int digits)
{
    // The digits before the point are counted on the absolute value, rounded to a whole number.
    char *orgnum = psprintf("%.0f", fabs(value));
    int numstr_pre_len = (int) strlen(orgnum);
    pfree(orgnum);
    // Decimals beyond the type's precision are cut from the picture: 12345.678 under three
    // decimals with 6 digits keeps one and gives "12345.7". after_point is lowered in Num as well,
    // so the walk expects the shorter text.
    if (numstr_pre_len >= digits)
        Num->after_point = 0;
    else if (numstr_pre_len + Num->after_point > digits)
        Num->after_point = digits - numstr_pre_len;
    return psprintf("%.*f", Num->after_point, value);
}

/* The Roman numeral of a float rounded half to even; "#" when out of range. */
char *float_roman(double value)
{
    // NaN fails both comparisons and infinities fail one, so the cast to int sees values it can
    // represent.
    double r = rint(value);
    return int_to_roman(r >= 1 && r <= 3999 ? (int) r : 0);
}

// shift multiplies the value by a power of ten in the precision of the argument's own type.
template <typename Fn> Datum float_to_char_common(FunctionCallFrame *fcinfo, double value, int digits, Fn shift)
{
    const text *fmt = DatumGetTextPP(QX_GETARG_DATUM(1));
    int len = (int) VARSIZE_ANY_EXHDR(fmt);
    if (!picture_length_ok(len))
        return PointerGetDatum(cstring_to_text(""));
    NumberPicture Num;
    bool shouldFree;
    PictureNode *format = NUM_cache(len, &Num, fmt, &shouldFree);
    int sign = 0;
    int out_pre_spaces = 0;
    char *numstr;
    if (IS_ROMAN(&Num)) {
        numstr = float_roman(value);
    } else if (IS_EEEE(&Num)) {
        // NaN and infinities have no exponent form, so "#" marks fill the width.
        numstr = (std::isnan(value) || std::isinf(value)) ? eeee_hashes(&Num) : eeee_text(value, Num.after_point);
    } else {
        if (IS_MULTI(&Num)) {
            // The value is scaled first and before_point raised to match, so '99V9' shows 12.5 as
            // 125 in three positions.
            value = shift(value, Num.shift);
            Num.before_point += Num.shift;
        }
        // float_digits may lower after_point, which prepare_digits reads next; as an argument it
        // is evaluated before the call.
        numstr = prepare_digits(float_digits(value, &Num, digits), &Num, &sign, &out_pre_spaces);
    }
    return number_to_char_finish(format, shouldFree, &Num, numstr, out_pre_spaces, sign, QX_GET_COLLATION());
}

/*
 * to_char of an integer of either width: out is the type's output
 * function, mul its checked multiplication.
 */
Datum integer_to_char_common(FunctionCallFrame *fcinfo, Datum value, bool wide, QxFunction out, QxFunction mul,
                             Datum ten)
{
    const text *fmt = DatumGetTextPP(QX_GETARG_DATUM(1));
    int len = (int) VARSIZE_ANY_EXHDR(fmt);
    if (!picture_length_ok(len))
        return PointerGetDatum(cstring_to_text(""));
    NumberPicture Num;
    bool shouldFree;
    PictureNode *format = NUM_cache(len, &Num, fmt, &shouldFree);
    int sign = 0;
    int out_pre_spaces = 0;
    char *numstr;
    if (IS_ROMAN(&Num)) {
        // int_to_roman takes an int, so the wide value is narrowed first.
        numstr = int_to_roman(wide ? DatumGetInt32(DirectFunctionCall1(int84, value)) : DatumGetInt32(value));
    } else if (IS_EEEE(&Num)) {
        // A double holds every 32-bit integer exactly but not every 64-bit one, so the wide type
        // goes through numeric.
        if (wide)
            numstr = numeric_eeee_text(DatumGetNumeric(DirectFunctionCall1(int8_numeric, value)), Num.after_point);
        else
            numstr = eeee_text((double) DatumGetInt32(value), Num.after_point);
    } else {
        if (IS_MULTI(&Num)) {
            value = times_power_of_ten(mul, value, ten, Num.shift);
            Num.before_point += Num.shift;
        }
        char *orgnum = DatumGetCString(DirectFunctionCall1(out, value));
        if (Num.after_point > 0) {
            // An integer has no decimals, so zeros are added for the picture's: 12 with
            // after_point 2 becomes "12.00". The two extra bytes are the point and the terminator.
            char *withpoint = (char *) palloc(strlen(orgnum) + Num.after_point + 2);
            strcpy(withpoint, orgnum);
            char *p = withpoint + strlen(orgnum);
            *p++ = '.';
            fill_str(p, '0', Num.after_point);
            orgnum = withpoint;
        }
        numstr = prepare_digits(orgnum, &Num, &sign, &out_pre_spaces);
    }
    return number_to_char_finish(format, shouldFree, &Num, numstr, out_pre_spaces, sign, QX_GET_COLLATION());
}

} // namespace

Datum int4_to_char(QX_FUNCTION_ARGS)
{
    // The factor ten must have the type that the multiplication function expects, here int4 and in
    // int8_to_char int8.
    return integer_to_char_common(fcinfo, QX_GETARG_DATUM(0), false, int4out, int4mul, Int32GetDatum(10));
}

Datum int8_to_char(QX_FUNCTION_ARGS)
{
    return integer_to_char_common(fcinfo, QX_GETARG_DATUM(0), true, int8out, int8mul, Int64GetDatum(10));
}

Datum float4_to_char(QX_FUNCTION_ARGS)
{
    float4 v = DatumGetFloat4(QX_GETARG_DATUM(0));
    // Scales in single precision, so the result carries the rounding of the argument's type.
    return float_to_char_common(fcinfo, v, FLT_DIG, [](double value, int multi) {
        return (double) ((float4) value * powf(10.0f, (float4) multi));
    });
}

Datum float8_to_char(QX_FUNCTION_ARGS)
{
    float8 v = QX_GETARG_FLOAT8(0);
    // DBL_DIG limits the significant digits that float_digits prints.
    return float_to_char_common(fcinfo, v, DBL_DIG,
                                [](double value, int multi) { return value * pow(10.0, (double) multi); });
}

Datum numeric_to_char(QX_FUNCTION_ARGS)
{
    Numeric value = QX_GETARG_NUMERIC(0);
    const text *fmt = DatumGetTextPP(QX_GETARG_DATUM(1));
    int len = (int) VARSIZE_ANY_EXHDR(fmt);
    if (!picture_length_ok(len))
        return PointerGetDatum(cstring_to_text(""));
    NumberPicture Num;
    bool shouldFree;
    PictureNode *format = NUM_cache(len, &Num, fmt, &shouldFree);
    int sign = 0;
    int out_pre_spaces = 0;
    char *numstr;
    if (IS_ROMAN(&Num)) {
        // Rounded to a whole number before the conversion, as for floats, and then checked for
        // range by int_to_roman.
        Datum rounded = DirectFunctionCall2(numeric_round, NumericGetDatum(value), Int32GetDatum(0));
        numstr = int_to_roman(DatumGetInt32(DirectFunctionCall1(numeric_int4, rounded)));
    } else if (IS_EEEE(&Num)) {
        numstr = NUMERIC_IS_NAN(value) ? eeee_hashes(&Num) : numeric_eeee_text(value, Num.after_point);
    } else {
        Datum x = NumericGetDatum(value);
        if (IS_MULTI(&Num)) {
            // Power and product are computed in numeric, so no precision is lost to floating point
            // on the way.
            Datum a = DirectFunctionCall1(int4_numeric, Int32GetDatum(10));
            Datum b = DirectFunctionCall1(int4_numeric, Int32GetDatum(Num.shift));
            x = DirectFunctionCall2(numeric_mul, x, DirectFunctionCall2(numeric_power, a, b));
            Num.before_point += Num.shift;
        }
        // Rounding to the picture's decimals gives numeric_out the number of decimals that the
        // walk expects.
        x = DirectFunctionCall2(numeric_round, x, Int32GetDatum(Num.after_point));
        numstr = prepare_digits(DatumGetCString(DirectFunctionCall1(numeric_out, x)), &Num, &sign, &out_pre_spaces);
    }
    return number_to_char_finish(format, shouldFree, &Num, numstr, out_pre_spaces, sign, QX_GET_COLLATION());
}

// Reads the input into a plain digit text by the picture and has numeric_in make the value from
// it. An empty picture gives null.
Datum numeric_to_number(QX_FUNCTION_ARGS)
{
    const text *value = DatumGetTextPP(QX_GETARG_DATUM(0));
    const text *fmt = DatumGetTextPP(QX_GETARG_DATUM(1));
    int len = (int) VARSIZE_ANY_EXHDR(fmt);
    if (!picture_length_ok(len))
        QX_RETURN_NULL();
    NumberPicture Num;
    bool shouldFree;
    PictureNode *format = NUM_cache(len, &Num, fmt, &shouldFree);
    // A digit or point keyword takes at least one picture byte and stores at most one character,
    // so this leaves ample room for the sign and the terminator.
    char *numstr = (char *) palloc0((size_t) len * 8 + 1);
    int input_len = (int) VARSIZE_ANY_EXHDR(value);
    /* a NUL-terminated copy, so that looking one byte ahead stays inside it */
    char *input = (char *) palloc(input_len + 1);
    memcpy(input, VARDATA_ANY(value), input_len);
    input[input_len] = '\0';
    NUM_processor(format, &Num, input, numstr, input_len, 0, 0, false, QX_GET_COLLATION());
    int scale = Num.after_point;
    // The precision is the picture's digits before the point plus the decimals really read: '12.3'
    // under '99.99' gives 2 + 1 = 3 with scale 1.
    int precision = (Num.before_point > 0 ? Num.before_point : 0) + scale;
    if (shouldFree)
        pfree(format);
    // The modifier packs the precision into the upper 16 bits and the scale into the lower ones,
    // with VARHDRSZ added.
    Datum result = DirectFunctionCall3(numeric_in, CStringGetDatum(numstr), ObjectIdGetDatum(InvalidOid),
                                       Int32GetDatum(((precision << 16) | scale) + VARHDRSZ));
    pfree(numstr);
    pfree(input);
    return result;
}
