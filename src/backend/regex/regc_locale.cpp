/*
 * The regular-expression engine's locale questions: the strategy chosen from
 * a collation, class membership and case forms, collating-element names, and
 * the per-process cache of probed classes.
 */
#include "corvex.h"

#include "mb/qx_wchar.h"
#include "port/strcase.h"
#include "regex/regguts.h"
#include "utils/qx_locale.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace regex_internal {

namespace {

// The plain values are used when qx_regex_locale is 0 and the _L values when it is non-zero;
// qx_set_regex_collation makes that choice.
enum Strategy { STRATEGY_C = 0, STRATEGY_WIDE = 1, STRATEGY_1BYTE = 2, STRATEGY_WIDE_L = 3, STRATEGY_1BYTE_L = 4 };

// These three variables are process-wide and must agree with each other, so they are set only in
// qx_set_regex_collation. Classification and case mapping read the strategy on each call, so the
// collation must be selected before any character is tested. The initial values amount to the C
// collation.
Strategy qx_regex_strategy = STRATEGY_C;
CollationLocale qx_regex_locale = 0;
Oid qx_regex_collation = C_COLLATION_OID;

// The eight flags fill an unsigned char completely, so a ninth class would need a wider table
// element and a wider c_has parameter.
constexpr unsigned char QX_ISDIGIT = 1, QX_ISALPHA = 2, QX_ISUPPER = 4, QX_ISLOWER = 8, QX_ISGRAPH = 16,
                        QX_ISPRINT = 32, QX_ISPUNCT = 64, QX_ISSPACE = 128;

// Builds the ASCII class table at compile time. The array is wrapped in a struct because a
// function cannot return a bare array.
constexpr auto make_char_properties()
{
    struct Table {
        unsigned char v[128];
    } t{};
    for (int c = 0; c < 128; c++) {
        unsigned char b = 0;
        if (c >= '0' && c <= '9')
            b |= QX_ISDIGIT;
        if (c >= 'A' && c <= 'Z')
            b |= QX_ISALPHA | QX_ISUPPER;
        if (c >= 'a' && c <= 'z')
            b |= QX_ISALPHA | QX_ISLOWER;
        if (c >= 33 && c <= 126)
            b |= QX_ISGRAPH;
        if (c >= 32 && c <= 126)
            b |= QX_ISPRINT;
        // Punctuation is derived from the bits set above, so this test must follow the digit,
        // letter and graph tests. For '!' (33), graph 16, print 32 and punct 64 add up to 112; 'A'
        // ends with 2 + 4 + 16 + 32 = 54 and gets no punct bit.
        if ((b & QX_ISGRAPH) && !(b & (QX_ISDIGIT | QX_ISALPHA)))
            b |= QX_ISPUNCT;
        if ((c >= 9 && c <= 13) || c == 32)
            b |= QX_ISSPACE;
        t.v[c] = b;
    }
    return t;
}
constexpr auto qx_char_properties = make_char_properties();

// The bound check comes first because the table has just 128 entries. The argument may combine
// several flags, and one matching flag is enough.
bool c_has(chr c, unsigned char bit) { return c <= 127 && (qx_char_properties.v[c] & bit) != 0; }

struct CName {
    const char *name;
    chr code;
};
// Several names may share a code, as "hyphen" and "hyphen-minus" both give 45. Single characters
// need no entry, since element() returns them before it searches here.
constexpr CName cnames[] = {
    {"NUL", 0}, {"SOH", 1}, {"STX", 2}, {"ETX", 3}, {"EOT", 4}, {"ENQ", 5}, {"ACK", 6}, {"BEL", 7},
    {"alert", 7}, {"BS", 8}, {"backspace", 8}, {"HT", 9}, {"tab", 9}, {"LF", 10}, {"newline", 10},
    {"VT", 11}, {"vertical-tab", 11}, {"FF", 12}, {"form-feed", 12}, {"CR", 13}, {"carriage-return", 13},
    {"SO", 14}, {"SI", 15}, {"DLE", 16}, {"DC1", 17}, {"DC2", 18}, {"DC3", 19}, {"DC4", 20}, {"NAK", 21},
    {"SYN", 22}, {"ETB", 23}, {"CAN", 24}, {"EM", 25}, {"SUB", 26}, {"ESC", 27}, {"IS4", 28}, {"FS", 28},
    {"IS3", 29}, {"GS", 29}, {"IS2", 30}, {"RS", 30}, {"IS1", 31}, {"US", 31}, {"space", 32},
    {"exclamation-mark", 33}, {"quotation-mark", 34}, {"number-sign", 35}, {"dollar-sign", 36},
    {"percent-sign", 37}, {"ampersand", 38}, {"apostrophe", 39}, {"left-parenthesis", 40},
    {"right-parenthesis", 41}, {"asterisk", 42}, {"plus-sign", 43}, {"comma", 44}, {"hyphen", 45},
    {"hyphen-minus", 45}, {"period", 46}, {"full-stop", 46}, {"slash", 47}, {"solidus", 47}, {"zero", 48},
    {"one", 49}, {"two", 50}, {"three", 51}, {"four", 52}, {"five", 53}, {"six", 54}, {"seven", 55},
    {"eight", 56}, {"nine", 57}, {"colon", 58}, {"semicolon", 59}, {"less-than-sign", 60},
    {"equals-sign", 61}, {"greater-than-sign", 62}, {"question-mark", 63}, {"commercial-at", 64},
    {"left-square-bracket", 91}, {"backslash", 92}, {"reverse-solidus", 92}, {"right-square-bracket", 93},
    {"circumflex", 94}, {"circumflex-accent", 94}, {"underscore", 95}, {"low-line", 95},
    {"grave-accent", 96}, {"left-brace", 123}, {"left-curly-bracket", 123}, {"vertical-line", 124},
    {"right-brace", 125}, {"right-curly-bracket", 125}, {"tilde", 126}, {"DEL", 127},
};
// Adding or removing a name requires changing this count too.
static_assert(sizeof(cnames) / sizeof(cnames[0]) == 95);

constexpr const char *classnames[] = {"alnum", "alpha", "ascii", "blank", "cntrl", "digit", "graph",
                                      "lower", "print", "punct", "space", "upper", "xdigit"};
// The order must match classnames, because cclass uses the index found there directly as a
// ClassId.
enum ClassId { CC_ALNUM, CC_ALPHA, CC_ASCII, CC_BLANK, CC_CNTRL, CC_DIGIT, CC_GRAPH, CC_LOWER, CC_PRINT,
               CC_PUNCT, CC_SPACE, CC_UPPER, CC_XDIGIT };

using ProbeFn = int (*)(chr);

// One probed class under one collation. The vector is embedded, but its two arrays are separate
// malloc blocks, so it must not be given to freecvec, which frees a single block.
struct CtypeCache {
    ProbeFn probefunc;
    Oid collation;
    CharVector cv;
    CtypeCache *next;
};
// Entries are added at the head and never unlinked, so a returned vector stays valid for the life
// of the process.
CtypeCache *qx_ctype_cache_list = nullptr;

// Records a run of nchrs consecutive characters starting at chr1: a run of one goes into chrs, a
// longer one into ranges as an inclusive pair. For 'A' with 26 the pair is 65 and 65 + 26 - 1 =
// 90. Returns false when memory runs out, leaving the vector as it was.
bool store_match(CharVector *cv, chr chr1, int nchrs)
{
    if (nchrs > 1) {
        if (cv->nranges >= cv->rangespace) {
            // Doubling works only from a non-zero capacity, so nothing may be stored after the
            // shrink step in qx_ctype_get_cache has set a capacity to 0.
            int ns = cv->rangespace * 2;
            auto *n = static_cast<chr *>(realloc(cv->ranges, sizeof(chr) * 2 * (size_t) ns));
            if (n == nullptr)
                return false;
            cv->ranges = n;
            cv->rangespace = ns;
        }
        cv->ranges[cv->nranges * 2] = chr1;
        cv->ranges[cv->nranges * 2 + 1] = chr1 + (chr) nchrs - 1;
        cv->nranges++;
    } else {
        if (cv->nchrs >= cv->chrspace) {
            int ns = cv->chrspace * 2;
            auto *n = static_cast<chr *>(realloc(cv->chrs, sizeof(chr) * (size_t) ns));
            if (n == nullptr)
                return false;
            cv->chrs = n;
            cv->chrspace = ns;
        }
        cv->chrs[cv->nchrs++] = chr1;
    }
    return true;
}

// Returns the characters accepted by probefunc under the current collation, probing them once and
// reusing the result later. The cache owns the vector, so callers must neither free nor extend it.
// A null result means memory ran out; no error is reported here.
CharVector *qx_ctype_get_cache(ProbeFn probefunc)
{
    for (CtypeCache *e = qx_ctype_cache_list; e != nullptr; e = e->next)
        if (e->probefunc == probefunc && e->collation == qx_regex_collation)
            return &e->cv;
    auto *e = static_cast<CtypeCache *>(malloc(sizeof(CtypeCache)));
    if (e == nullptr)
        return nullptr;
    e->probefunc = probefunc;
    e->collation = qx_regex_collation;
    e->cv.nchrs = 0;
    e->cv.chrspace = 128;
    e->cv.chrs = static_cast<chr *>(malloc(e->cv.chrspace * sizeof(chr)));
    e->cv.nranges = 0;
    e->cv.rangespace = 64;
    e->cv.ranges = static_cast<chr *>(malloc(e->cv.rangespace * sizeof(chr) * 2));
    // Either pointer may be null at this point; the cleanup code can free both because free()
    // accepts null.
    if (e->cv.chrs == nullptr || e->cv.ranges == nullptr)
        goto fail;
    {
        // The probe has its own block so that the earlier goto does not jump over the
        // initialization of nmatches, which C++ forbids.
        chr max_chr;
        switch (qx_regex_strategy) {
        case STRATEGY_C:
            max_chr = 127;
            break;
        case STRATEGY_WIDE:
        case STRATEGY_WIDE_L:
            // Wide strategies probe just the first 2048 code points, which bounds the work; higher
            // characters never enter the cached vector.
            max_chr = 0x7FF;
            break;
        default:
            max_chr = 255;
            break;
        }
        int nmatches = 0;
        chr cur = 0;
        for (cur = 0; cur <= max_chr; cur++) {
            if (probefunc(cur)) {
                nmatches++;
            } else if (nmatches > 0) {
                // cur is the first character after the run. With digits, cur is 58 and nmatches is
                // 10, so the run starts at 48.
                if (!store_match(&e->cv, cur - (chr) nmatches, nmatches))
                    goto fail;
                nmatches = 0;
            }
        }
        // A run reaching max_chr has no failing character after it to close it. The loop leaves
        // cur at max_chr + 1, so the same subtraction gives its start.
        if (nmatches > 0 && !store_match(&e->cv, cur - (chr) nmatches, nmatches))
            goto fail;
    }
    /* shrink to the exact size */
    if (e->cv.nchrs == 0) {
        // An empty array is freed explicitly instead of being reallocated to size zero, whose
        // result depends on the C library.
        free(e->cv.chrs);
        e->cv.chrs = nullptr;
        e->cv.chrspace = 0;
    } else if (e->cv.nchrs < e->cv.chrspace) {
        auto *n = static_cast<chr *>(realloc(e->cv.chrs, e->cv.nchrs * sizeof(chr)));
        // A failed shrink is harmless: the old, larger block is still valid and its recorded
        // capacity stays correct.
        if (n != nullptr) {
            e->cv.chrs = n;
            e->cv.chrspace = e->cv.nchrs;
        }
    }
    if (e->cv.nranges == 0) {
        free(e->cv.ranges);
        e->cv.ranges = nullptr;
        e->cv.rangespace = 0;
    } else if (e->cv.nranges < e->cv.rangespace) {
        auto *n = static_cast<chr *>(realloc(e->cv.ranges, e->cv.nranges * sizeof(chr) * 2));
        if (n != nullptr) {
            e->cv.ranges = n;
            e->cv.rangespace = e->cv.nranges;
        }
    }
    // The entry is linked only once complete, so a failed build never leaves a partial one in the
    // list.
    e->next = qx_ctype_cache_list;
    qx_ctype_cache_list = e;
    return &e->cv;
fail:
    free(e->cv.chrs);
    free(e->cv.ranges);
    free(e);
    return nullptr;
}

// The comparison is signed, so a value with bit 31 set sorts before 0.
bool before(chr x, chr y) { return (int32) x < (int32) y; }

} // namespace

// Selects the collation that later classification, case mapping and cache lookups use. The error
// for an undetermined collation is raised before any of the three variables changes.
void qx_set_regex_collation(Oid collation)
{
    if (lc_ctype_is_c(collation)) {
        qx_regex_strategy = STRATEGY_C;
        qx_regex_locale = 0;
        // Every collation that behaves like C is stored under this one OID, so they all share the
        // same cache entries.
        qx_regex_collation = C_COLLATION_OID;
        return;
    }
    if (!OidIsValid(collation))
        ereport(ERROR, (errcode(ERRCODE_INDETERMINATE_COLLATION),
                        errmsg("could not determine which collation to use for regular expression"),
                        errhint("Use the COLLATE clause to set the collation explicitly.")));
    // The default collation gets no locale object, which leads to the plain strategies and the
    // standard functions without a locale argument.
    qx_regex_locale = collation == DEFAULT_COLLATION_OID ? 0 : qx_newlocale_from_collation(collation);
    if (GetDatabaseEncoding() == QX_UTF8)
        qx_regex_strategy = qx_regex_locale != 0 ? STRATEGY_WIDE_L : STRATEGY_WIDE;
    else
        qx_regex_strategy = qx_regex_locale != 0 ? STRATEGY_1BYTE_L : STRATEGY_1BYTE;
    qx_regex_collation = collation;
}

// Generates one classifier per class. In the single-byte case the range test and the unsigned char
// cast keep the argument within what the ctype functions accept; a negative or larger value would
// be undefined behaviour.
#define REGEX_CLASSIFIER(name, cbits, wfn, bfn)                  \
    int name(chr c)                                              \
    {                                                            \
        switch (qx_regex_strategy) {                             \
        case STRATEGY_C:                                         \
            return c_has(c, cbits);                              \
        case STRATEGY_WIDE:                                      \
            return wfn((wint_t) c) != 0;                         \
        case STRATEGY_1BYTE:                                     \
            return c <= 255 && bfn((unsigned char) c) != 0;      \
        default:                                                 \
            return 0;                                            \
        }                                                        \
    }

REGEX_CLASSIFIER(qx_wc_isdigit, QX_ISDIGIT, iswdigit, isdigit)
REGEX_CLASSIFIER(qx_wc_isalpha, QX_ISALPHA, iswalpha, isalpha)
REGEX_CLASSIFIER(qx_wc_isalnum, QX_ISDIGIT | QX_ISALPHA, iswalnum, isalnum)
REGEX_CLASSIFIER(qx_wc_isupper, QX_ISUPPER, iswupper, isupper)
REGEX_CLASSIFIER(qx_wc_islower, QX_ISLOWER, iswlower, islower)
REGEX_CLASSIFIER(qx_wc_isgraph, QX_ISGRAPH, iswgraph, isgraph)
REGEX_CLASSIFIER(qx_wc_isprint, QX_ISPRINT, iswprint, isprint)
REGEX_CLASSIFIER(qx_wc_ispunct, QX_ISPUNCT, iswpunct, ispunct)
REGEX_CLASSIFIER(qx_wc_isspace, QX_ISSPACE, iswspace, isspace)
#undef REGEX_CLASSIFIER

chr qx_wc_toupper(chr c)
{
    // ASCII is handled before the strategy is consulted, so the locale cannot change its mapping;
    // 'i', for instance, never reaches towupper.
    if (c <= 127)
        return qx_ascii_toupper((unsigned char) c);
    switch (qx_regex_strategy) {
    case STRATEGY_WIDE:
        return (chr) towupper((wint_t) c);
    case STRATEGY_1BYTE:
        // toupper is defined only for unsigned char values and EOF, so larger characters are
        // returned unchanged.
        return c <= 255 ? (chr) toupper((int) c) : c;
    default:
        return c;
    }
}

chr qx_wc_tolower(chr c)
{
    if (c <= 127)
        return qx_ascii_tolower((unsigned char) c);
    switch (qx_regex_strategy) {
    case STRATEGY_WIDE:
        return (chr) towlower((wint_t) c);
    case STRATEGY_1BYTE:
        return c <= 255 ? (chr) tolower((int) c) : c;
    default:
        return c;
    }
}

// Allocates header, characters and ranges as one block, so freecvec needs a single free. Each
// range takes two slots: newcvec(4, 2) reserves 4 + 4 = 8 chr, with ranges starting at chrs + 4.
CharVector *newcvec(int nchrs, int nranges)
{
    size_t n = sizeof(CharVector) + (size_t) nchrs * sizeof(chr) + (size_t) nranges * 2 * sizeof(chr);
    auto *cv = static_cast<CharVector *>(malloc(n));
    if (cv == nullptr)
        return nullptr;
    cv->chrspace = nchrs;
    cv->chrs = reinterpret_cast<chr *>(cv + 1);
    cv->rangespace = nranges;
    cv->ranges = cv->chrs + nchrs;
    cv->nchrs = 0;
    cv->nranges = 0;
    return cv;
}

void freecvec(CharVector *cv) { free(cv); }

// Returns an empty vector with at least the requested room, owned by v. The existing one is reused
// if both capacities suffice and is otherwise freed, so each call invalidates the contents of the
// previous result.
CharVector *getcvec(RegexCompileState *v, int nchrs, int nranges)
{
    if (v->cv != nullptr && nchrs <= v->cv->chrspace && nranges <= v->cv->rangespace) {
        v->cv->nchrs = 0;
        v->cv->nranges = 0;
        return v->cv;
    }
    if (v->cv != nullptr)
        freecvec(v->cv);
    v->cv = newcvec(nchrs, nranges);
    if (v->cv == nullptr)
        verr(v, QX_REG_ESPACE);
    return v->cv;
}

// Neither this nor addrange checks capacity; the caller must have requested enough room from
// getcvec.
void addchr(CharVector *cv, chr c) { cv->chrs[cv->nchrs++] = c; }

void addrange(CharVector *cv, chr from, chr to)
{
    cv->ranges[cv->nranges * 2] = from;
    cv->ranges[cv->nranges * 2 + 1] = to;
    cv->nranges++;
}

// Resolves the text of a collating element to one character. A single character stands for itself;
// anything longer must match a table name exactly, including case.
chr element(RegexCompileState *v, const chr *startp, const chr *endp)
{
    size_t len = (size_t) (endp - startp);
    if (len == 1)
        return *startp;
    /* a name: what it stands for may depend on the locale */
    NOTE(v, QX_REG_ULOCALE);
    // The length test is needed because the comparison covers just len characters; without it "DC"
    // would match "DC1".
    for (const CName &cn : cnames)
        if (strlen(cn.name) == len && qx_char_and_wchar_strncmp(cn.name, startp, len) == 0)
            return cn.code;
    verr(v, QX_REG_ECOLLATE);
    // 0 is also the code of "NUL", so the caller must look at the error state to recognize a
    // failure.
    return 0;
}

CharVector *range(RegexCompileState *v, chr a, chr b, int cases)
{
    // Equal endpoints are allowed, giving a range of one character.
    if (a != b && !before(a, b)) {
        verr(v, QX_REG_ERANGE);
        return nullptr;
    }
    if (!cases) {
        CharVector *cv = getcvec(v, 0, 1);
        if (cv == nullptr)
            return nullptr;
        addrange(cv, a, b);
        return cv;
    }
    /* every character with both case forms; the size must not overflow */
    uint64 nchrs = ((uint64) b - (uint64) a + 1) * 2 + 4;
    // Checked in 64 bits before the cast to int below. For 'a' to 'c' the request is 3 * 2 + 4 =
    // 10 slots.
    if (nchrs > (uint64) INT32_MAX / sizeof(chr) / 2) {
        verr(v, QX_REG_ESPACE);
        return nullptr;
    }
    CharVector *cv = getcvec(v, (int) nchrs, 0);
    if (cv == nullptr)
        return nullptr;
    // The 64-bit counter can pass the largest chr, so the loop ends even when b is that value.
    // Duplicates are not removed: 'A' to 'z' stores each letter twice.
    for (uint64 c = a; c <= b; c++) {
        addchr(cv, (chr) c);
        chr lc = qx_wc_tolower((chr) c);
        if (lc != c)
            addchr(cv, lc);
        chr uc = qx_wc_toupper((chr) c);
        if (uc != c)
            addchr(cv, uc);
    }
    return cv;
}

CharVector *eclass(RegexCompileState *v, chr c, int cases)
{
    // Under QX_REG_FAKE, 'x' gets an artificial class that also holds 'y'. Otherwise a character
    // is equivalent only to itself, plus its case forms if cases is set.
    if ((v->cflags & QX_REG_FAKE) && c == 'x') {
        CharVector *cv = getcvec(v, 4, 0);
        if (cv == nullptr)
            return nullptr;
        addchr(cv, 'x');
        addchr(cv, 'y');
        if (cases) {
            addchr(cv, 'X');
            addchr(cv, 'Y');
        }
        return cv;
    }
    if (cases)
        return allcases(v, c);
    CharVector *cv = getcvec(v, 1, 0);
    if (cv != nullptr)
        addchr(cv, c);
    return cv;
}

// Returns the members of a named class. Locale-dependent classes come from the per-process cache,
// the fixed ones from v's reusable vector, so the caller must treat the result as read-only and
// use it before the next getcvec call.
CharVector *cclass(RegexCompileState *v, const chr *startp, const chr *endp, int cases)
{
    size_t len = (size_t) (endp - startp);
    int index = -1;
    for (int i = 0; i < (int) (sizeof(classnames) / sizeof(classnames[0])); i++)
        if (strlen(classnames[i]) == len && qx_char_and_wchar_strncmp(classnames[i], startp, len) == 0) {
            index = i;
            break;
        }
    if (index < 0) {
        verr(v, QX_REG_ECTYPE);
        return nullptr;
    }
    // When case is ignored, a letter of either case has to match, so lower and upper both widen to
    // alpha.
    if (cases && (index == CC_LOWER || index == CC_UPPER))
        index = CC_ALPHA;
    CharVector *cv = nullptr;
    switch (index) {
    case CC_ALNUM:
        cv = qx_ctype_get_cache(qx_wc_isalnum);
        break;
    case CC_ALPHA:
        cv = qx_ctype_get_cache(qx_wc_isalpha);
        break;
    case CC_ASCII:
        cv = getcvec(v, 0, 1);
        if (cv != nullptr)
            addrange(cv, 0, 0x7F);
        break;
    case CC_BLANK:
        cv = getcvec(v, 2, 0);
        if (cv != nullptr) {
            addchr(cv, '\t');
            addchr(cv, ' ');
        }
        break;
    case CC_CNTRL:
        cv = getcvec(v, 0, 2);
        if (cv != nullptr) {
            // Control characters are fixed for every locale: 0 to 31, then DEL through 0x9F.
            addrange(cv, 0x0, 0x1F);
            addrange(cv, 0x7F, 0x9F);
        }
        break;
    case CC_DIGIT:
        cv = qx_ctype_get_cache(qx_wc_isdigit);
        break;
    case CC_GRAPH:
        cv = qx_ctype_get_cache(qx_wc_isgraph);
        break;
    case CC_LOWER:
        cv = qx_ctype_get_cache(qx_wc_islower);
        break;
    case CC_PRINT:
        cv = qx_ctype_get_cache(qx_wc_isprint);
        break;
    case CC_PUNCT:
        cv = qx_ctype_get_cache(qx_wc_ispunct);
        break;
    case CC_SPACE:
        cv = qx_ctype_get_cache(qx_wc_isspace);
        break;
    case CC_UPPER:
        cv = qx_ctype_get_cache(qx_wc_isupper);
        break;
    case CC_XDIGIT:
        cv = getcvec(v, 0, 3);
        if (cv != nullptr) {
            addrange(cv, '0', '9');
            addrange(cv, 'a', 'f');
            addrange(cv, 'A', 'F');
        }
        break;
    default:
        break;
    }
    // The cache does not report its own failures, so this is where running out of memory there
    // becomes a regex error.
    if (cv == nullptr)
        verr(v, QX_REG_ESPACE);
    return cv;
}

CharVector *allcases(RegexCompileState *v, chr c)
{
    chr lc = qx_wc_tolower(c), uc = qx_wc_toupper(c);
    CharVector *cv = getcvec(v, 2, 0);
    if (cv == nullptr)
        return nullptr;
    addchr(cv, lc);
    // A character without distinct case forms, such as '7', is stored once; 'q' gives 'q' and 'Q'.
    if (lc != uc)
        addchr(cv, uc);
    return cv;
}

// Returns 0 for equal and 1 for different. It gives no ordering, so it cannot serve as a sort
// comparison.
int cmp(const chr *x, const chr *y, size_t len) { return memcmp(x, y, len * sizeof(chr)) != 0; }

// Like cmp, this reports only equality. Identical characters skip the case mapping, and a length
// of 0 compares equal.
int casecmp(const chr *x, const chr *y, size_t len)
{
    for (; len > 0; len--, x++, y++)
        if (*x != *y && qx_wc_tolower(*x) != qx_wc_tolower(*y))
            return 1;
    return 0;
}

} // namespace regex_internal
