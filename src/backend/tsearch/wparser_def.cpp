/*
 * The default text-search parser: a table-driven machine over the text's
 * characters that can save a position, try a longer reading and fall back
 * to the saved one. It cuts a text into 23 token types.
 */
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "commands/defrem.h"
#include "fmgr.h"
#include "mb/qx_wchar.h"
#include "nodes/list.h"
#include "nodes/parsenodes.h"
#include "port/strcase.h"
#include "tsearch/ts_public.h"
#include "tsearch/ts_type.h"
#include "utils/fmgrprotos.h"
#include "utils/qx_locale.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <iterator>
#include <cctype>
#include <cwctype>
#include <strings.h>

// Switch for the shortcuts that take a token without stepping through the rows. When it is on,
// TParserGet first asks take_plain_run for the token and goes to run_rows only if that declines,
// and run_rows also uses the cache for characters outside ASCII. When it is off, run_rows makes
// the tokens, still with the ASCII row cache and skip_staying_run. The tokens must be the same
// either way, so a change to the tables has to hold for both paths.
bool default_parser_fast_runs = true;

namespace {

/* Token types, named after their aliases. */
enum : int32 {
    // Numbering starts at 1 because 0 is taken: default_parser_next_token returns it at the end of
    // the text, and prsd_lextype ends its list with it.
    ASCIIWORD = 1,
    WORD = 2,
    NUMWORD = 3,
    EMAIL = 4,
    URL = 5,
    HOST = 6,
    SFLOAT = 7,
    VERSION = 8,
    HWORD_NUMPART = 9,
    HWORD_PART = 10,
    HWORD_ASCIIPART = 11,
    BLANK = 12,
    TAG = 13,
    PROTOCOL = 14,
    NUMHWORD = 15,
    ASCIIHWORD = 16,
    HWORD = 17,
    URL_PATH = 18,
    FILEPATH = 19,
    FLOAT = 20,
    INT = 21,
    UINT = 22,
    ENTITY = 23,
    // The highest type number, not a type of its own. It sizes the name table and the list that
    // prsd_lextype returns, so a new type has to move it.
    LASTNUM = 23,
};

struct TypeName {
    const char *alias;
    const char *description;
};

// Indexed by token type. The empty entry at 0 keeps index and type number equal, so entry 4 is the
// email type.
constexpr TypeName tok_alias_descr[LASTNUM + 1] = {
    {"", ""},
    {"asciiword", "Word, all ASCII"},
    {"word", "Word, all letters"},
    {"numword", "Word, letters and digits"},
    {"email", "Email address"},
    {"url", "URL"},
    {"host", "Host"},
    {"sfloat", "Scientific notation"},
    {"version", "Version number"},
    {"hword_numpart", "Hyphenated word part, letters and digits"},
    {"hword_part", "Hyphenated word part, all letters"},
    {"hword_asciipart", "Hyphenated word part, all ASCII"},
    {"blank", "Space symbols"},
    {"tag", "XML tag"},
    {"protocol", "Protocol head"},
    {"numhword", "Hyphenated word, letters and digits"},
    {"asciihword", "Hyphenated word, all ASCII"},
    {"hword", "Hyphenated word, all letters"},
    {"url_path", "URL path"},
    {"file", "File or path name"},
    {"float", "Decimal notation"},
    {"int", "Signed integer"},
    {"uint", "Unsigned integer"},
    {"entity", "XML entity"},
};

// The numbers index Actions and the row caches, so they must stay dense and in the same order as
// the Actions array. TPS_Null comes last because its value doubles as the number of states.
enum TParserState : int32 {
    TPS_Base = 0,
    TPS_InNumWord = 1,
    TPS_InAsciiWord = 2,
    TPS_InWord = 3,
    TPS_InUnsignedInt = 4,
    TPS_InSignedIntFirst = 5,
    TPS_InSignedInt = 6,
    TPS_InSpace = 7,
    TPS_InUDecimalFirst = 8,
    TPS_InUDecimal = 9,
    TPS_InDecimalFirst = 10,
    TPS_InDecimal = 11,
    TPS_InVerVersion = 12,
    TPS_InSVerVersion = 13,
    TPS_InVersionFirst = 14,
    TPS_InVersion = 15,
    TPS_InMantissaFirst = 16,
    TPS_InMantissaSign = 17,
    TPS_InMantissa = 18,
    TPS_InXMLEntityFirst = 19,
    TPS_InXMLEntity = 20,
    TPS_InXMLEntityNumFirst = 21,
    TPS_InXMLEntityNum = 22,
    TPS_InXMLEntityHexNumFirst = 23,
    TPS_InXMLEntityHexNum = 24,
    TPS_InXMLEntityEnd = 25,
    TPS_InTagFirst = 26,
    TPS_InXMLBegin = 27,
    TPS_InTagCloseFirst = 28,
    TPS_InTagName = 29,
    TPS_InTagBeginEnd = 30,
    TPS_InTag = 31,
    TPS_InTagEscapeK = 32,
    TPS_InTagEscapeKK = 33,
    TPS_InTagBackSleshed = 34,
    TPS_InTagEnd = 35,
    TPS_InCommentFirst = 36,
    TPS_InCommentLast = 37,
    TPS_InComment = 38,
    TPS_InCloseCommentFirst = 39,
    TPS_InCloseCommentLast = 40,
    TPS_InCommentEnd = 41,
    TPS_InHostFirstDomain = 42,
    TPS_InHostDomainSecond = 43,
    TPS_InHostDomain = 44,
    TPS_InPortFirst = 45,
    TPS_InPort = 46,
    TPS_InHostFirstAN = 47,
    TPS_InHost = 48,
    TPS_InEmail = 49,
    TPS_InFileFirst = 50,
    TPS_InFileTwiddle = 51,
    TPS_InPathFirst = 52,
    TPS_InPathFirstFirst = 53,
    TPS_InPathSecond = 54,
    TPS_InFile = 55,
    TPS_InFileNext = 56,
    TPS_InURLPathFirst = 57,
    TPS_InURLPathStart = 58,
    TPS_InURLPath = 59,
    TPS_InFURL = 60,
    TPS_InProtocolFirst = 61,
    TPS_InProtocolSecond = 62,
    TPS_InProtocolEnd = 63,
    TPS_InHyphenAsciiWordFirst = 64,
    TPS_InHyphenAsciiWord = 65,
    TPS_InHyphenWordFirst = 66,
    TPS_InHyphenWord = 67,
    TPS_InHyphenNumWordFirst = 68,
    TPS_InHyphenNumWord = 69,
    TPS_InHyphenDigitLookahead = 70,
    TPS_InParseHyphen = 71,
    TPS_InParseHyphenHyphen = 72,
    TPS_InHyphenWordPart = 73,
    TPS_InHyphenAsciiWordPart = 74,
    TPS_InHyphenNumWordPart = 75,
    TPS_InHyphenUnsignedInt = 76,
    TPS_Null = 77, /* keep the current state */
};

/* Action bits of a row. */
constexpr uint16 A_EMIT = 0x01;
// Gives up the current reading: its frame is dropped and the saved one goes on with the same
// character it was saved at, from the row after the one that saved it.
constexpr uint16 A_POP = 0x02;
// Saves the frame and carries on in a copy. The copy moves past the current character while the
// saved frame stays on it.
constexpr uint16 A_PUSH = 0x04;
// Tests the same character again in the next state instead of moving past it.
constexpr uint16 A_RERUN = 0x08;
// Commits to the longer reading by dropping the one frame just below, so a later pop can't return
// to it.
constexpr uint16 A_CLEAR = 0x10;
// Ends a side trip by writing the top frame's position and counts into the frame below, which then
// goes on from there in its own state.
constexpr uint16 A_MERGE = 0x20;
// Drops all the saved frames, for a reading that has saved more than once before it succeeded.
constexpr uint16 A_CLEARALL = 0x40;

struct TParser;
using TParserCharTest = int (*)(TParser *);
using TParserSpecial = void (*)(TParser *);

// One row of a state's table. Rows are tried from the top and the first whose test passes decides,
// so their order is part of the grammar.
struct TParserAction {
    TParserCharTest test; /* null only in the last row, which always matches */
    // The character that p_iseqC compares with; 0 in the rows that use another test.
    char test_char;
    // A_* bits. Among pop, push, clear, clear-all and merge run_rows carries out just the first it
    // finds, in that order, while emit and rerun can be combined with them.
    uint16 flags;
    TParserState next_state; /* TPS_Null keeps the state */
    // Read when the row emits; 0 elsewhere.
    int32 token_type;
    // Runs before the flags are carried out, so it still sees the token's counts and can move the
    // frame before the token is handed over.
    TParserSpecial special;
};

// One reading of the text in progress. Frames form a stack through prev, and a push copies the
// whole frame, so a pop brings back the position, the counts and the state together.
struct TParserFrame {
    int32 byte_pos;
    // Index of the current character in wide_text or code_points. It has to move together with
    // byte_pos, or the class tests would look at another character than the byte tests.
    int32 char_pos;
    int32 char_len; /* 0 at the end of the text */
    // Bytes taken into the token so far, not counting the current character. The token starts at
    // byte_pos minus this count.
    int32 token_bytes;
    int32 token_chars;
    TParserState state;
    TParserFrame *prev;
    const TParserAction *pushed_at; /* in a saved frame: the row that saved it */
};

// Holds the text, its decoded form and the stack of readings for one pass over a text. It also
// carries what the row tests and specials need, as these are given nothing but the parser.
struct TParser {
    // Borrowed from the caller and not copied, so it has to outlive the parser.
    const char *text;
    int32 text_len;
    // Set for a multibyte encoding when the default locale is not C; code_points is set when it
    // is. In a single-byte encoding both stay null and the bytes are tested directly.
    wchar_t *wide_text;
    qx_wchar *code_points;
    bool use_wide;
    int32 max_char_len;
    int encoding; /* the database's, for the row cache */
    TParserFrame *frame;
    TParserFrame *spare_frames; /* dropped frames, for the next saves (linked by prev) */
    // Change it through set_ignore, which moves ascii_rows along with it.
    bool ignore;    /* inside a script or style element */
    uint8 (*ascii_rows)[0x80]; /* the row cache's half for ignore, by state */
    // A request for one use: p_isstophost clears it when it answers yes.
    bool want_host; /* stop a host at its end */
    char test_char;
    // Start of the current token inside text. It is not zero-terminated, so it has to be used with
    // token_bytes.
    const char *token;
    int32 token_bytes;
    int32 token_chars;
    int32 token_type;
};

// Builds a frame on top of prev as a copy of it, or an all-zero one when prev is null. The caller
// has to install it as the parser's frame.
TParserFrame *newTParserPosition(TParserFrame *prev)
{
    auto *res = static_cast<TParserFrame *>(palloc(sizeof(TParserFrame)));
    if (prev != nullptr)
        *res = *prev;
    else
        *res = TParserFrame{};
    res->prev = prev;
    res->pushed_at = nullptr;
    return res;
}

void check_row_cache(const TParser *prs);
void set_ignore(TParser *prs, bool ignore);

// Decodes the whole text up front when the encoding is multibyte, so the class tests can index
// characters directly. Decoding gives at most one character per byte, hence arrays of len + 1
// elements with room for the terminator.
TParser *TParserInit(const char *str, int len)
{
    auto *prs = static_cast<TParser *>(palloc0(sizeof(TParser)));
    prs->max_char_len = qx_database_encoding_max_length();
    prs->encoding = GetDatabaseEncoding();
    prs->text = str;
    prs->text_len = len;
    if (prs->max_char_len > 1) {
        prs->use_wide = true;
        // In the C locale the wide-character class functions would know no letters outside ASCII,
        // so code points are kept and class_test applies its own rule to them.
        if (lc_ctype_is_c(DEFAULT_COLLATION_OID)) {
            prs->code_points = static_cast<qx_wchar *>(palloc(sizeof(qx_wchar) * ((Size) len + 1)));
            qx_mb2wchar_with_len(str, prs->code_points, len);
        } else {
            prs->wide_text = static_cast<wchar_t *>(palloc(sizeof(wchar_t) * ((Size) len + 1)));
            size_t n = char2wchar(prs->wide_text, (size_t) len + 1, str, (size_t) len, 0);
            // Taking the smaller of the two keeps the terminator inside the array whatever count
            // the conversion reports.
            prs->wide_text[std::min(n, (size_t) len)] = L'\0';
        }
    }
    prs->frame = newTParserPosition(nullptr);
    prs->frame->state = TPS_Base;
    /* A parser reads one way to its end, so the row caches are checked once per text. */
    check_row_cache(prs);
    // Needed although ignore is already false from palloc0, because this also points ascii_rows at
    // its half of the cache.
    set_ignore(prs, false);
    return prs;
}

/* A parser of the rest of prs's text from its current character, for the host and path tests. */
TParser *TParserCopyInit(const TParser *orig)
{
    auto *prs = static_cast<TParser *>(palloc0(sizeof(TParser)));
    prs->text = orig->text + orig->frame->byte_pos;
    prs->text_len = orig->text_len - orig->frame->byte_pos;
    prs->max_char_len = orig->max_char_len;
    prs->encoding = orig->encoding;
    prs->use_wide = orig->use_wide;
    // The decoded array is shared from the current character on, so that the copy's positions can
    // start at 0 in the text and in the array alike.
    if (orig->wide_text != nullptr)
        prs->wide_text = orig->wide_text + orig->frame->char_pos;
    if (orig->code_points != nullptr)
        prs->code_points = orig->code_points + orig->frame->char_pos;
    prs->frame = newTParserPosition(nullptr);
    prs->frame->state = TPS_Base;
    // The row caches need no check here: encoding and way of reading are those of the original
    // parser, which has checked them.
    set_ignore(prs, false);
    return prs;
}

// Both the stack and the spare list are linked through prev, so each is walked the same way. A
// frame is on one of the two lists at a time.
void free_frames(TParser *prs)
{
    while (prs->frame != nullptr) {
        TParserFrame *ptr = prs->frame->prev;
        pfree(prs->frame);
        prs->frame = ptr;
    }
    while (prs->spare_frames != nullptr) {
        TParserFrame *ptr = prs->spare_frames->prev;
        pfree(prs->spare_frames);
        prs->spare_frames = ptr;
    }
}

/* A copy of the current frame on top of it, from the spare frames when there is one. */
void push_frame(TParser *prs)
{
    TParserFrame *res = prs->spare_frames;
    if (res == nullptr)
        res = static_cast<TParserFrame *>(palloc(sizeof(TParserFrame)));
    else
        prs->spare_frames = res->prev;
    *res = *prs->frame;
    // Set after the copy, as the copy has brought over the link of the frame below.
    res->prev = prs->frame;
    // The frame below has just been given its resume row, and the copy must not inherit it, or the
    // new state would start in the middle of another state's table.
    res->pushed_at = nullptr;
    prs->frame = res;
}

/* A frame that left the stack, kept for the next push. */
void drop_frame(TParser *prs, TParserFrame *frame)
{
    // This overwrites prev, so callers read or relink it before they drop a frame.
    frame->prev = prs->spare_frames;
    prs->spare_frames = frame;
}

// Also frees the decoded text, so it is for parsers made by TParserInit; a copy goes through
// TParserCopyClose.
void TParserClose(TParser *prs)
{
    free_frames(prs);
    if (prs->wide_text != nullptr)
        pfree(prs->wide_text);
    if (prs->code_points != nullptr)
        pfree(prs->code_points);
    pfree(prs);
}

/* The arrays belong to the parser copied from. */
void TParserCopyClose(TParser *prs)
{
    free_frames(prs);
    pfree(prs);
}

/* ---- character class tests of the current character ---- */

unsigned char current_byte(const TParser *prs)
{
    return *reinterpret_cast<const unsigned char *>(prs->text + prs->frame->byte_pos);
}

/* The class rule: bytes, wide characters, or (POSIX locale) code points. */
template <int (*Byte)(int), int (*Wide)(wint_t), bool HighIsMember>
int class_test(TParser *prs)
{
    // At the end of the text no character belongs to a class.
    if (prs->frame->char_len == 0)
        return 0;
    if (!prs->use_wide)
        return Byte(current_byte(prs)) != 0;
    if (prs->wide_text != nullptr)
        return Wide((wint_t) prs->wide_text[prs->frame->char_pos]) != 0;
    qx_wchar c = prs->code_points[prs->frame->char_pos];
    // Letters and alphanumerics take in everything above 0x7F here, so a word in a non-Latin
    // script stays whole in the C locale.
    if (HighIsMember)
        return c > 0x7F ? 1 : Byte((int) c) != 0;
    return Byte((int) (c & 0xFF)) != 0;
}

// Plain functions with one fixed signature, so that they can be given to class_test as template
// arguments.
int byte_isalpha(int c) { return isalpha(c); }
int byte_isalnum(int c) { return isalnum(c); }
int byte_isdigit(int c) { return isdigit(c); }
int byte_isxdigit(int c) { return isxdigit(c); }
int byte_isspace(int c) { return isspace(c); }
int wide_isalpha(wint_t c) { return iswalpha(c); }
int wide_isalnum(wint_t c) { return iswalnum(c); }
int wide_isdigit(wint_t c) { return iswdigit(c); }
int wide_isxdigit(wint_t c) { return iswxdigit(c); }
int wide_isspace(wint_t c) { return iswspace(c); }

int p_isalpha(TParser *prs) { return class_test<byte_isalpha, wide_isalpha, true>(prs); }
int p_isalnum(TParser *prs) { return class_test<byte_isalnum, wide_isalnum, true>(prs); }
// True at the end of the text as well, since p_isalnum is false there; the table that uses it
// tests for the end first.
int p_isnotalnum(TParser *prs) { return !p_isalnum(prs); }
int p_isdigit(TParser *prs) { return class_test<byte_isdigit, wide_isdigit, false>(prs); }
int p_isxdigit(TParser *prs) { return class_test<byte_isxdigit, wide_isxdigit, false>(prs); }
int p_isspace(TParser *prs) { return class_test<byte_isspace, wide_isspace, false>(prs); }

int p_isEOF(TParser *prs)
{
    return prs->frame->byte_pos == prs->text_len || prs->frame->char_len == 0;
}

// run_rows recognizes this test by its address and makes the same comparison itself, and
// take_after_push looks for it too. A change to the rule has to be made in run_rows as well.
int p_iseqC(TParser *prs)
{
    return prs->frame->char_len == 1 && (char) current_byte(prs) == prs->test_char;
}

// The length check comes first so that a multibyte character is turned down before its first byte
// is looked at.
int p_isasclet(TParser *prs)
{
    return prs->frame->char_len == 1 && current_byte(prs) < 0x80 && p_isalpha(prs);
}

/* Spacing marks of Indic and South-East Asian scripts, which have display width. */
struct CodeRange {
    // Both ends belong to the range.
    qx_wchar first, last;
};
// Must stay sorted and free of overlaps, because is_spacing_mark searches it by halves.
constexpr CodeRange spacing_marks[] = {
    {0x0903, 0x0903}, {0x093E, 0x0940}, {0x0949, 0x094C}, {0x0982, 0x0983}, {0x09BE, 0x09C0}, {0x09C7, 0x09C8},
    {0x09CB, 0x09CC}, {0x09D7, 0x09D7}, {0x0A03, 0x0A03}, {0x0A3E, 0x0A40}, {0x0A83, 0x0A83}, {0x0ABE, 0x0AC0},
    {0x0AC9, 0x0AC9}, {0x0ACB, 0x0ACC}, {0x0B02, 0x0B03}, {0x0B3E, 0x0B3E}, {0x0B40, 0x0B40}, {0x0B47, 0x0B48},
    {0x0B4B, 0x0B4C}, {0x0B57, 0x0B57}, {0x0BBE, 0x0BBF}, {0x0BC1, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCC},
    {0x0BD7, 0x0BD7}, {0x0C01, 0x0C03}, {0x0C41, 0x0C44}, {0x0C82, 0x0C83}, {0x0CBE, 0x0CBE}, {0x0CC0, 0x0CC4},
    {0x0CC7, 0x0CC8}, {0x0CCA, 0x0CCB}, {0x0CD5, 0x0CD6}, {0x0D02, 0x0D03}, {0x0D3E, 0x0D40}, {0x0D46, 0x0D48},
    {0x0D4A, 0x0D4C}, {0x0D57, 0x0D57}, {0x0D82, 0x0D83}, {0x0DCF, 0x0DD1}, {0x0DD8, 0x0DDF}, {0x0DF2, 0x0DF3},
    {0x0F3E, 0x0F3F}, {0x0F7F, 0x0F7F}, {0x102B, 0x102C}, {0x1031, 0x1031}, {0x1038, 0x1038}, {0x103B, 0x103C},
    {0x1056, 0x1057}, {0x1062, 0x1064}, {0x1067, 0x106D}, {0x1083, 0x1084}, {0x1087, 0x108C}, {0x108F, 0x108F},
    {0x17B6, 0x17B6}, {0x17BE, 0x17C5}, {0x17C7, 0x17C8}, {0x1923, 0x1926}, {0x1929, 0x192B}, {0x1930, 0x1931},
    {0x1933, 0x1938}, {0x19B0, 0x19C0}, {0x19C8, 0x19C9}, {0x1A19, 0x1A1B}, {0x1B04, 0x1B04}, {0x1B35, 0x1B35},
    {0x1B3B, 0x1B3B}, {0x1B3D, 0x1B41}, {0x1B43, 0x1B44}, {0x1B82, 0x1B82}, {0x1BA1, 0x1BA1}, {0x1BA6, 0x1BA7},
    {0x1BAA, 0x1BAA}, {0x1C24, 0x1C2B}, {0x1C34, 0x1C35}, {0xA823, 0xA824}, {0xA827, 0xA827}, {0xA880, 0xA881},
    {0xA8B4, 0xA8C3}, {0xA952, 0xA953}, {0xAA2F, 0xAA30}, {0xAA33, 0xAA34}, {0xAA4D, 0xAA4D},
};

constexpr int spacing_mark_count()
{
    int n = 0;
    for (const CodeRange &r : spacing_marks)
        n += (int) (r.last - r.first + 1);
    return n;
}
// Guards the table against a slip of the hand: a changed range, such as one that ends one code
// point later, alters the total and stops the build until the number is changed too.
static_assert(spacing_mark_count() == 228);

// Finds the first range that ends at or after c and checks that it has begun by then. For 0x093F
// that is 0x093E to 0x0940, a match; for 0x0941 it is 0x0949 to 0x094C, which starts too late.
bool is_spacing_mark(qx_wchar c)
{
    const CodeRange *end = std::end(spacing_marks);
    const CodeRange *r =
        std::lower_bound(std::begin(spacing_marks), end, c, [](const CodeRange &a, qx_wchar v) { return a.last < v; });
    return r != end && r->first <= c;
}

int p_isspecial(TParser *prs)
{
    if (prs->frame->char_len == 0)
        return 0;
    /* Combining marks of zero width belong to the word they follow. */
    if (qx_dsplen(prs->text + prs->frame->byte_pos) == 0)
        return 1;
    // The table holds Unicode code points, so it applies just where the decoded characters are
    // code points.
    if (GetDatabaseEncoding() == QX_UTF8 && prs->use_wide) {
        qx_wchar c = prs->code_points != nullptr ? prs->code_points[prs->frame->char_pos]
                                                  : (qx_wchar) prs->wide_text[prs->frame->char_pos];
        return is_spacing_mark(c);
    }
    return 0;
}

int p_isignore(TParser *prs) { return prs->ignore; }

// Answers yes once per request. Because it changes the parser, run_rows must not keep a row that
// was reached past this test.
int p_isstophost(TParser *prs)
{
    if (prs->want_host) {
        prs->want_host = false;
        return 1;
    }
    return 0;
}

// Printable ASCII without the space, less nine characters that end a URL. The range check also
// keeps a zero byte away from strchr, which would find the string's terminator.
int p_isurlchar(TParser *prs)
{
    if (prs->frame->char_len != 1)
        return 0;
    unsigned char ch = current_byte(prs);
    if (ch < 0x21 || ch > 0x7E)
        return 0;
    return strchr("\"<>\\^`{|}", ch) == nullptr;
}

inline bool TParserGet(TParser *prs);

/* When the sub-parser's first token is of the type, the outer frame takes it in. */
int sub_parse(TParser *prs, TParser *tmp, int32 type)
{
    int res = 0;
    // The first token of the sub-parser decides; its later tokens are not looked at.
    if (TParserGet(tmp) && tmp->token_type == type) {
        prs->frame->byte_pos += tmp->token_bytes;
        prs->frame->token_bytes += tmp->token_bytes;
        prs->frame->char_pos += tmp->token_chars;
        prs->frame->token_chars += tmp->token_chars;
        // The outer frame now stands on the character after the sub-parser's token, whose length
        // is taken over with it.
        prs->frame->char_len = tmp->frame->char_len;
        res = 1;
    }
    TParserCopyClose(tmp);
    return res;
}

// Asks for a host at the current character. With want_host set the sub-parser ends at the host
// itself when a slash follows, instead of trying a whole URL.
int p_ishost(TParser *prs)
{
    TParser *tmp = TParserCopyInit(prs);
    tmp->want_host = true;
    return sub_parse(prs, tmp, HOST);
}

// The path state gives up with a pop, so it needs a frame beneath it. That is why a second frame
// is stacked here on the one the copy starts with.
int p_isURLPath(TParser *prs)
{
    TParser *tmp = TParserCopyInit(prs);
    tmp->frame = newTParserPosition(tmp->frame);
    tmp->frame->state = TPS_InURLPathFirst;
    return sub_parse(prs, tmp, URL_PATH);
}

/* ---- special functions ---- */

void SpecialTags(TParser *prs)
{
    // Called on the space or '>' after a tag's name, before that character is counted, so the
    // length is that of the name with its '<' or '</'. "<script" has 7 characters and turns
    // ignoring on, "</script" has 8 and turns it off.
    switch (prs->frame->token_chars) {
    case 8:
        if (strncasecmp(prs->token, "</script", 8) == 0)
            set_ignore(prs, false);
        break;
    case 7:
        if (strncasecmp(prs->token, "</style", 7) == 0)
            set_ignore(prs, false);
        else if (strncasecmp(prs->token, "<script", 7) == 0)
            set_ignore(prs, true);
        break;
    case 6:
        if (strncasecmp(prs->token, "<style", 6) == 0)
            set_ignore(prs, true);
        break;
    default:
        break;
    }
}

/* Back to the token's start, keeping its length. */
void move_to_token_start(TParser *prs)
{
    // The counts are left alone, because the row that called this emits them as the length of the
    // whole token.
    prs->frame->byte_pos -= prs->frame->token_bytes;
    prs->frame->char_pos -= prs->frame->token_chars;
}

// Used when a whole URL has been read. "ex.com/a" is emitted with 8 bytes, then the text is read
// again from its start: want_host makes the host stop at the slash, which gives "ex.com", and the
// path "/a" follows.
void SpecialFURL(TParser *prs)
{
    prs->want_host = true;
    move_to_token_start(prs);
}

// Sends the frame back so that the parts of a hyphenated word follow the word itself.
void SpecialHyphen(TParser *prs) { move_to_token_start(prs); }

// Nothing is emitted by the row that calls this, so the counts are cleared too; otherwise the text
// read again would be counted twice.
void SpecialVerVersion(TParser *prs)
{
    move_to_token_start(prs);
    prs->frame->token_bytes = 0;
    prs->frame->token_chars = 0;
}

/* ---- the state tables: rows in testing order ---- */

constexpr TParserAction actionTPS_Base[] = {
    {p_isEOF, 0, 0, TPS_Null, 0, nullptr},
    {p_iseqC, '<', A_PUSH, TPS_InTagFirst, 0, nullptr},
    {p_isignore, 0, 0, TPS_InSpace, 0, nullptr},
    {p_isasclet, 0, 0, TPS_InAsciiWord, 0, nullptr},
    {p_isalpha, 0, 0, TPS_InWord, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InUnsignedInt, 0, nullptr},
    {p_iseqC, '-', A_PUSH, TPS_InSignedIntFirst, 0, nullptr},
    {p_iseqC, '+', A_PUSH, TPS_InSignedIntFirst, 0, nullptr},
    {p_iseqC, '&', A_PUSH, TPS_InXMLEntityFirst, 0, nullptr},
    {p_iseqC, '~', A_PUSH, TPS_InFileTwiddle, 0, nullptr},
    {p_iseqC, '/', A_PUSH, TPS_InFileFirst, 0, nullptr},
    {p_iseqC, '.', A_PUSH, TPS_InPathFirstFirst, 0, nullptr},
    {nullptr, 0, 0, TPS_InSpace, 0, nullptr},
};
// A word with digits in it can still turn out to be an email or a file name, and each of those is
// tried in a saved reading before the word is settled.
constexpr TParserAction actionTPS_InNumWord[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, NUMWORD, nullptr},
    {p_isalnum, 0, 0, TPS_InNumWord, 0, nullptr},
    {p_isspecial, 0, 0, TPS_InNumWord, 0, nullptr},
    {p_iseqC, '@', A_PUSH, TPS_InEmail, 0, nullptr},
    {p_iseqC, '/', A_PUSH, TPS_InFileFirst, 0, nullptr},
    {p_iseqC, '.', A_PUSH, TPS_InFileNext, 0, nullptr},
    {p_iseqC, '-', A_PUSH, TPS_InHyphenNumWordFirst, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_Base, NUMWORD, nullptr},
};
// Several characters have two rows because a pop goes on with the next one. In "foo.c" the dot is
// first tried as a host, which fails on the one-letter ending, and then as a file name, which
// succeeds. take_after_push relies on the two hyphen rows standing next to each other.
constexpr TParserAction actionTPS_InAsciiWord[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, ASCIIWORD, nullptr},
    {p_isasclet, 0, 0, TPS_Null, 0, nullptr},
    {p_iseqC, '.', A_PUSH, TPS_InHostFirstDomain, 0, nullptr},
    {p_iseqC, '.', A_PUSH, TPS_InFileNext, 0, nullptr},
    {p_iseqC, '-', A_PUSH, TPS_InHostFirstAN, 0, nullptr},
    {p_iseqC, '-', A_PUSH, TPS_InHyphenAsciiWordFirst, 0, nullptr},
    {p_iseqC, '_', A_PUSH, TPS_InHostFirstAN, 0, nullptr},
    {p_iseqC, '@', A_PUSH, TPS_InEmail, 0, nullptr},
    {p_iseqC, ':', A_PUSH, TPS_InProtocolFirst, 0, nullptr},
    {p_iseqC, '/', A_PUSH, TPS_InFileFirst, 0, nullptr},
    {p_isdigit, 0, A_PUSH, TPS_InHost, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InNumWord, 0, nullptr},
    {p_isalpha, 0, 0, TPS_InWord, 0, nullptr},
    {p_isspecial, 0, 0, TPS_InWord, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_Base, ASCIIWORD, nullptr},
};
// Hosts, emails and files are not tried from here, so a word with a letter outside ASCII can grow
// by digits and hyphens alone.
constexpr TParserAction actionTPS_InWord[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, WORD, nullptr},
    {p_isalpha, 0, 0, TPS_Null, 0, nullptr},
    {p_isspecial, 0, 0, TPS_Null, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InNumWord, 0, nullptr},
    {p_iseqC, '-', A_PUSH, TPS_InHyphenWordFirst, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_Base, WORD, nullptr},
};
// A dot is tried as a host before a decimal point. For "1.5" the host reading runs to the end of
// the text, pops, and the second row then reads the number. An 'e' is tried as an exponent before
// it is taken as a letter.
constexpr TParserAction actionTPS_InUnsignedInt[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, UINT, nullptr},
    {p_isdigit, 0, 0, TPS_Null, 0, nullptr},
    {p_iseqC, '.', A_PUSH, TPS_InHostFirstDomain, 0, nullptr},
    {p_iseqC, '.', A_PUSH, TPS_InUDecimalFirst, 0, nullptr},
    {p_iseqC, 'e', A_PUSH, TPS_InMantissaFirst, 0, nullptr},
    {p_iseqC, 'E', A_PUSH, TPS_InMantissaFirst, 0, nullptr},
    {p_isasclet, 0, A_PUSH, TPS_InHost, 0, nullptr},
    {p_isalpha, 0, 0, TPS_InNumWord, 0, nullptr},
    {p_isspecial, 0, 0, TPS_InNumWord, 0, nullptr},
    {p_iseqC, '/', A_PUSH, TPS_InFileFirst, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_Base, UINT, nullptr},
};
// The sign counts as part of a number if a digit follows. Otherwise the pop returns to the base
// state, where '-' falls through to the blank row.
constexpr TParserAction actionTPS_InSignedIntFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isdigit, 0, A_CLEAR, TPS_InSignedInt, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InSignedInt[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, INT, nullptr},
    {p_isdigit, 0, 0, TPS_Null, 0, nullptr},
    {p_iseqC, '.', A_PUSH, TPS_InDecimalFirst, 0, nullptr},
    {p_iseqC, 'e', A_PUSH, TPS_InMantissaFirst, 0, nullptr},
    {p_iseqC, 'E', A_PUSH, TPS_InMantissaFirst, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_Base, INT, nullptr},
};
// Blanks stop before the characters that may begin a tag, a signed number, an entity or a path, so
// the base state can look at them. Inside a script or style element '<' alone stops them, as the
// ignore row comes right after it.
constexpr TParserAction actionTPS_InSpace[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, BLANK, nullptr},
    {p_iseqC, '<', A_EMIT, TPS_Base, BLANK, nullptr},
    {p_isignore, 0, 0, TPS_Null, 0, nullptr},
    {p_iseqC, '-', A_EMIT, TPS_Base, BLANK, nullptr},
    {p_iseqC, '+', A_EMIT, TPS_Base, BLANK, nullptr},
    {p_iseqC, '&', A_EMIT, TPS_Base, BLANK, nullptr},
    {p_iseqC, '/', A_EMIT, TPS_Base, BLANK, nullptr},
    {p_isnotalnum, 0, 0, TPS_InSpace, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_Base, BLANK, nullptr},
};
constexpr TParserAction actionTPS_InUDecimalFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isdigit, 0, A_CLEAR, TPS_InUDecimal, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// A second dot with a digit after it turns the number into a version. Without the digit the pop
// brings back the number and the dot is left outside.
constexpr TParserAction actionTPS_InUDecimal[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, FLOAT, nullptr},
    {p_isdigit, 0, 0, TPS_InUDecimal, 0, nullptr},
    {p_iseqC, '.', A_PUSH, TPS_InVersionFirst, 0, nullptr},
    {p_iseqC, 'e', A_PUSH, TPS_InMantissaFirst, 0, nullptr},
    {p_iseqC, 'E', A_PUSH, TPS_InMantissaFirst, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_Base, FLOAT, nullptr},
};
constexpr TParserAction actionTPS_InDecimalFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isdigit, 0, A_CLEAR, TPS_InDecimal, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// A second dot after a signed decimal leads to InVerVersion, not to a version directly, because a
// version carries no sign.
constexpr TParserAction actionTPS_InDecimal[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, FLOAT, nullptr},
    {p_isdigit, 0, 0, TPS_InDecimal, 0, nullptr},
    {p_iseqC, '.', A_PUSH, TPS_InVerVersion, 0, nullptr},
    {p_iseqC, 'e', A_PUSH, TPS_InMantissaFirst, 0, nullptr},
    {p_iseqC, 'E', A_PUSH, TPS_InMantissaFirst, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_Base, FLOAT, nullptr},
};
// In "-1.2.3" the digit after the second dot shows that the sign was misread. The frame goes back
// to the '-' and the same text is run again in InSVerVersion.
constexpr TParserAction actionTPS_InVerVersion[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isdigit, 0, A_RERUN, TPS_InSVerVersion, 0, SpecialVerVersion},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// Takes the sign alone as a blank and emits it at the first digit. The next token then starts in
// the unsigned-integer state, so "-1.2.3" gives "-" and the version "1.2.3".
constexpr TParserAction actionTPS_InSVerVersion[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isdigit, 0, A_EMIT|A_CLEARALL, TPS_InUnsignedInt, BLANK, nullptr},
    {nullptr, 0, 0, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InVersionFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isdigit, 0, A_CLEAR, TPS_InVersion, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InVersion[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, VERSION, nullptr},
    {p_isdigit, 0, 0, TPS_InVersion, 0, nullptr},
    {p_iseqC, '.', A_PUSH, TPS_InVersionFirst, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_Base, VERSION, nullptr},
};
// An exponent needs a digit, with or without a sign before it. "1e5" is a number in scientific
// notation, while "1e+" pops and ends up as the word "1e" with digits.
constexpr TParserAction actionTPS_InMantissaFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isdigit, 0, A_CLEAR, TPS_InMantissa, 0, nullptr},
    {p_iseqC, '+', 0, TPS_InMantissaSign, 0, nullptr},
    {p_iseqC, '-', 0, TPS_InMantissaSign, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InMantissaSign[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isdigit, 0, A_CLEAR, TPS_InMantissa, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InMantissa[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, SFLOAT, nullptr},
    {p_isdigit, 0, 0, TPS_InMantissa, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_Base, SFLOAT, nullptr},
};
// The base state has saved a frame at the '&', so each pop in the entity states makes the '&' an
// ordinary blank.
constexpr TParserAction actionTPS_InXMLEntityFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '#', 0, TPS_InXMLEntityNumFirst, 0, nullptr},
    {p_isasclet, 0, 0, TPS_InXMLEntity, 0, nullptr},
    {p_iseqC, ':', 0, TPS_InXMLEntity, 0, nullptr},
    {p_iseqC, '_', 0, TPS_InXMLEntity, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InXMLEntity[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isalnum, 0, 0, TPS_InXMLEntity, 0, nullptr},
    {p_iseqC, ':', 0, TPS_InXMLEntity, 0, nullptr},
    {p_iseqC, '_', 0, TPS_InXMLEntity, 0, nullptr},
    {p_iseqC, '.', 0, TPS_InXMLEntity, 0, nullptr},
    {p_iseqC, '-', 0, TPS_InXMLEntity, 0, nullptr},
    {p_iseqC, ';', 0, TPS_InXMLEntityEnd, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InXMLEntityNumFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, 'x', 0, TPS_InXMLEntityHexNumFirst, 0, nullptr},
    {p_iseqC, 'X', 0, TPS_InXMLEntityHexNumFirst, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InXMLEntityNum, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InXMLEntityNum[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InXMLEntityNum, 0, nullptr},
    {p_iseqC, ';', 0, TPS_InXMLEntityEnd, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InXMLEntityHexNumFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isxdigit, 0, 0, TPS_InXMLEntityHexNum, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InXMLEntityHexNum[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isxdigit, 0, 0, TPS_InXMLEntityHexNum, 0, nullptr},
    {p_iseqC, ';', 0, TPS_InXMLEntityEnd, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// A state of its own, because an emitted token leaves out the current character. The ';' has to be
// taken first and the token is emitted on whatever comes after it, even the end of the text.
constexpr TParserAction actionTPS_InXMLEntityEnd[] = {
    {nullptr, 0, A_EMIT|A_CLEAR, TPS_Base, ENTITY, nullptr},
};
// Saves again on top of the frame that the base state saved. When a tag reading fails, both are
// popped in turn and '<' becomes a blank; when it succeeds, the end state clears both.
constexpr TParserAction actionTPS_InTagFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '/', A_PUSH, TPS_InTagCloseFirst, 0, nullptr},
    {p_iseqC, '!', A_PUSH, TPS_InCommentFirst, 0, nullptr},
    {p_iseqC, '?', A_PUSH, TPS_InXMLBegin, 0, nullptr},
    {p_isasclet, 0, A_PUSH, TPS_InTagName, 0, nullptr},
    {p_iseqC, ':', A_PUSH, TPS_InTagName, 0, nullptr},
    {p_iseqC, '_', A_PUSH, TPS_InTagName, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InXMLBegin[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, 'x', 0, TPS_InTag, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InTagCloseFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isasclet, 0, 0, TPS_InTagName, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// SpecialTags is attached to the '>' and to the space since these end the name, which is when its
// length can be compared.
constexpr TParserAction actionTPS_InTagName[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '/', 0, TPS_InTagBeginEnd, 0, nullptr},
    {p_iseqC, '>', 0, TPS_InTagEnd, 0, SpecialTags},
    {p_isspace, 0, 0, TPS_InTag, 0, SpecialTags},
    {p_isalnum, 0, 0, TPS_Null, 0, nullptr},
    {p_iseqC, ':', 0, TPS_Null, 0, nullptr},
    {p_iseqC, '_', 0, TPS_Null, 0, nullptr},
    {p_iseqC, '.', 0, TPS_Null, 0, nullptr},
    {p_iseqC, '-', 0, TPS_Null, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InTagBeginEnd[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '>', 0, TPS_InTagEnd, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// Outside quotes a tag may hold just the characters named here. Another one, such as a second '<',
// makes the whole reading fail.
constexpr TParserAction actionTPS_InTag[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '>', 0, TPS_InTagEnd, 0, SpecialTags},
    {p_iseqC, '\'', 0, TPS_InTagEscapeK, 0, nullptr},
    {p_iseqC, '"', 0, TPS_InTagEscapeKK, 0, nullptr},
    {p_isasclet, 0, 0, TPS_Null, 0, nullptr},
    {p_isdigit, 0, 0, TPS_Null, 0, nullptr},
    {p_iseqC, '=', 0, TPS_Null, 0, nullptr},
    {p_iseqC, '-', 0, TPS_Null, 0, nullptr},
    {p_iseqC, '_', 0, TPS_Null, 0, nullptr},
    {p_iseqC, '#', 0, TPS_Null, 0, nullptr},
    {p_iseqC, '/', 0, TPS_Null, 0, nullptr},
    {p_iseqC, ':', 0, TPS_Null, 0, nullptr},
    {p_iseqC, '.', 0, TPS_Null, 0, nullptr},
    {p_iseqC, '&', 0, TPS_Null, 0, nullptr},
    {p_iseqC, '?', 0, TPS_Null, 0, nullptr},
    {p_iseqC, '%', 0, TPS_Null, 0, nullptr},
    {p_iseqC, '~', 0, TPS_Null, 0, nullptr},
    {p_isspace, 0, 0, TPS_Null, 0, SpecialTags},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// Between quotes any character is taken, including '>', so a quoted attribute can't end the tag
// early.
constexpr TParserAction actionTPS_InTagEscapeK[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '\\', A_PUSH, TPS_InTagBackSleshed, 0, nullptr},
    {p_iseqC, '\'', 0, TPS_InTag, 0, nullptr},
    {nullptr, 0, 0, TPS_InTagEscapeK, 0, nullptr},
};
constexpr TParserAction actionTPS_InTagEscapeKK[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '\\', A_PUSH, TPS_InTagBackSleshed, 0, nullptr},
    {p_iseqC, '"', 0, TPS_InTag, 0, nullptr},
    {nullptr, 0, 0, TPS_InTagEscapeKK, 0, nullptr},
};
// The character after a backslash is taken whatever it is, so the quote in \" doesn't close the
// value. The merge carries the new position into the frame that was saved at the backslash.
constexpr TParserAction actionTPS_InTagBackSleshed[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {nullptr, 0, A_MERGE, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InTagEnd[] = {
    {nullptr, 0, A_EMIT|A_CLEARALL, TPS_Base, TAG, nullptr},
};
// Tells a comment, which needs two hyphens, from a declaration such as "<!DOCTYPE", which is read
// on like a tag.
constexpr TParserAction actionTPS_InCommentFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '-', 0, TPS_InCommentLast, 0, nullptr},
    {p_iseqC, 'D', 0, TPS_InTag, 0, nullptr},
    {p_iseqC, 'd', 0, TPS_InTag, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InCommentLast[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '-', 0, TPS_InComment, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InComment[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '-', 0, TPS_InCloseCommentFirst, 0, nullptr},
    {nullptr, 0, 0, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InCloseCommentFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '-', 0, TPS_InCloseCommentLast, 0, nullptr},
    {nullptr, 0, 0, TPS_InComment, 0, nullptr},
};
// Further hyphens keep the state, so "--->" closes a comment as "-->" does.
constexpr TParserAction actionTPS_InCloseCommentLast[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '-', 0, TPS_Null, 0, nullptr},
    {p_iseqC, '>', 0, TPS_InCommentEnd, 0, nullptr},
    {nullptr, 0, 0, TPS_InComment, 0, nullptr},
};
constexpr TParserAction actionTPS_InCommentEnd[] = {
    {nullptr, 0, A_EMIT|A_CLEARALL, TPS_Base, TAG, nullptr},
};
// Reached after a dot. A letter may begin the last label of a host, while a digit goes to InHost,
// which can't end a host by itself.
constexpr TParserAction actionTPS_InHostFirstDomain[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isasclet, 0, 0, TPS_InHostDomainSecond, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InHost, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// After one letter of a label nothing can be emitted yet, so the last label of a host needs at
// least two letters: "a.b" is no host, "a.bc" is.
constexpr TParserAction actionTPS_InHostDomainSecond[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isasclet, 0, 0, TPS_InHostDomain, 0, nullptr},
    {p_isdigit, 0, A_PUSH, TPS_InHost, 0, nullptr},
    {p_iseqC, '-', A_PUSH, TPS_InHostFirstAN, 0, nullptr},
    {p_iseqC, '_', A_PUSH, TPS_InHostFirstAN, 0, nullptr},
    {p_iseqC, '.', A_PUSH, TPS_InHostFirstDomain, 0, nullptr},
    {p_iseqC, '@', A_PUSH, TPS_InEmail, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// The digit test appears twice on purpose. A digit first saves the frame and reads on as InHost;
// if that fails, the rows resume and the second test pops, so "ex.com1" is not cut into the host
// "ex.com" and a rest. The want_host row stands before the '/' row so that a wanted host ends
// there.
constexpr TParserAction actionTPS_InHostDomain[] = {
    {p_isEOF, 0, A_EMIT|A_CLEARALL, TPS_Base, HOST, nullptr},
    {p_isasclet, 0, 0, TPS_InHostDomain, 0, nullptr},
    {p_isdigit, 0, A_PUSH, TPS_InHost, 0, nullptr},
    {p_iseqC, ':', A_PUSH, TPS_InPortFirst, 0, nullptr},
    {p_iseqC, '-', A_PUSH, TPS_InHostFirstAN, 0, nullptr},
    {p_iseqC, '_', A_PUSH, TPS_InHostFirstAN, 0, nullptr},
    {p_iseqC, '.', A_PUSH, TPS_InHostFirstDomain, 0, nullptr},
    {p_iseqC, '@', A_PUSH, TPS_InEmail, 0, nullptr},
    {p_isdigit, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isstophost, 0, A_EMIT|A_CLEARALL, TPS_InURLPathStart, HOST, nullptr},
    {p_iseqC, '/', A_PUSH, TPS_InFURL, 0, nullptr},
    {nullptr, 0, A_EMIT|A_CLEARALL, TPS_Base, HOST, nullptr},
};
constexpr TParserAction actionTPS_InPortFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InPort, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// The port belongs to the host token, so "ex.com:80" is one host of 9 bytes.
constexpr TParserAction actionTPS_InPort[] = {
    {p_isEOF, 0, A_EMIT|A_CLEARALL, TPS_Base, HOST, nullptr},
    {p_isdigit, 0, 0, TPS_InPort, 0, nullptr},
    {p_isstophost, 0, A_EMIT|A_CLEARALL, TPS_InURLPathStart, HOST, nullptr},
    {p_iseqC, '/', A_PUSH, TPS_InFURL, 0, nullptr},
    {nullptr, 0, A_EMIT|A_CLEARALL, TPS_Base, HOST, nullptr},
};
constexpr TParserAction actionTPS_InHostFirstAN[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InHost, 0, nullptr},
    {p_isasclet, 0, 0, TPS_InHost, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// A host name that has not reached a valid last label. It can't be emitted here: the end of the
// text or a foreign character pops to what was saved before.
constexpr TParserAction actionTPS_InHost[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InHost, 0, nullptr},
    {p_isasclet, 0, 0, TPS_InHost, 0, nullptr},
    {p_iseqC, '@', A_PUSH, TPS_InEmail, 0, nullptr},
    {p_iseqC, '.', A_PUSH, TPS_InHostFirstDomain, 0, nullptr},
    {p_iseqC, '-', A_PUSH, TPS_InHostFirstAN, 0, nullptr},
    {p_iseqC, '_', A_PUSH, TPS_InHostFirstAN, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// Testing want_host first means that a sub-parser looking for a host does not try the text before
// an '@' as an email. At the end of the text p_ishost finds no token and the last row pops.
constexpr TParserAction actionTPS_InEmail[] = {
    {p_isstophost, 0, A_POP, TPS_Null, 0, nullptr},
    {p_ishost, 0, A_EMIT|A_CLEARALL, TPS_Base, EMAIL, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// What follows a slash must look like a name, a dot or a tilde. A lone slash therefore pops and
// does not become a path.
constexpr TParserAction actionTPS_InFileFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isasclet, 0, 0, TPS_InFile, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InFile, 0, nullptr},
    {p_iseqC, '.', 0, TPS_InPathFirst, 0, nullptr},
    {p_iseqC, '_', 0, TPS_InFile, 0, nullptr},
    {p_iseqC, '~', A_PUSH, TPS_InFileTwiddle, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InFileTwiddle[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isasclet, 0, 0, TPS_InFile, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InFile, 0, nullptr},
    {p_iseqC, '_', 0, TPS_InFile, 0, nullptr},
    {p_iseqC, '/', 0, TPS_InFileFirst, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InPathFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isasclet, 0, 0, TPS_InFile, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InFile, 0, nullptr},
    {p_iseqC, '_', 0, TPS_InFile, 0, nullptr},
    {p_iseqC, '.', 0, TPS_InPathSecond, 0, nullptr},
    {p_iseqC, '/', 0, TPS_InFileFirst, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// A path may begin with a dot if another dot or a slash follows. Otherwise the dot is treated as a
// blank.
constexpr TParserAction actionTPS_InPathFirstFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '.', 0, TPS_InPathSecond, 0, nullptr},
    {p_iseqC, '/', 0, TPS_InFileFirst, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// ".." is a path by itself at the end, before a space or before a slash that leads nowhere. The
// slash has two rows: the first tries to read on, as in "../x", and the second emits ".." when
// that fails.
constexpr TParserAction actionTPS_InPathSecond[] = {
    {p_isEOF, 0, A_EMIT|A_CLEAR, TPS_Base, FILEPATH, nullptr},
    {p_iseqC, '/', A_PUSH, TPS_InFileFirst, 0, nullptr},
    {p_iseqC, '/', A_EMIT|A_CLEAR, TPS_Base, FILEPATH, nullptr},
    {p_isspace, 0, A_EMIT|A_CLEAR, TPS_Base, FILEPATH, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InFile[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, FILEPATH, nullptr},
    {p_isasclet, 0, 0, TPS_InFile, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InFile, 0, nullptr},
    {p_iseqC, '.', A_PUSH, TPS_InFileNext, 0, nullptr},
    {p_iseqC, '_', 0, TPS_InFile, 0, nullptr},
    {p_iseqC, '-', 0, TPS_InFile, 0, nullptr},
    {p_iseqC, '/', A_PUSH, TPS_InFileFirst, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_Base, FILEPATH, nullptr},
};
// A dot joins a file name when a letter, digit or underscore follows, so the full stop after
// "a/b.txt." stays outside the name.
constexpr TParserAction actionTPS_InFileNext[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isasclet, 0, A_CLEAR, TPS_InFile, 0, nullptr},
    {p_isdigit, 0, A_CLEAR, TPS_InFile, 0, nullptr},
    {p_iseqC, '_', A_CLEAR, TPS_InFile, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InURLPathFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isurlchar, 0, 0, TPS_InURLPath, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// Takes the character a wanted host stopped at without a test. That is the slash which URL
// recognition has already found there.
constexpr TParserAction actionTPS_InURLPathStart[] = {
    {nullptr, 0, 0, TPS_InURLPath, 0, nullptr},
};
constexpr TParserAction actionTPS_InURLPath[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, URL_PATH, nullptr},
    {p_isurlchar, 0, 0, TPS_InURLPath, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_Base, URL_PATH, nullptr},
};
// The slash has been taken already, and at least one URL character must follow. "ex.com/"
// therefore pops and gives the host, with the slash left for the next token.
constexpr TParserAction actionTPS_InFURL[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isURLPath, 0, A_EMIT|A_CLEARALL, TPS_Base, URL, SpecialFURL},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InProtocolFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '/', 0, TPS_InProtocolSecond, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InProtocolSecond[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_iseqC, '/', 0, TPS_InProtocolEnd, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InProtocolEnd[] = {
    {nullptr, 0, A_EMIT|A_CLEARALL, TPS_Base, PROTOCOL, nullptr},
};
constexpr TParserAction actionTPS_InHyphenAsciiWordFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isasclet, 0, 0, TPS_InHyphenAsciiWord, 0, nullptr},
    {p_isalpha, 0, 0, TPS_InHyphenWord, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InHyphenDigitLookahead, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// At its end the whole word is emitted and the frame returns to its start. "foo-bar" gives the
// word with 7 bytes, then the part "foo", the hyphen as a blank and the part "bar". A letter
// outside ASCII or a digit moves to the broader states, which changes the type of the whole word.
constexpr TParserAction actionTPS_InHyphenAsciiWord[] = {
    {p_isEOF, 0, A_EMIT|A_CLEARALL, TPS_InParseHyphen, ASCIIHWORD, SpecialHyphen},
    {p_isasclet, 0, 0, TPS_InHyphenAsciiWord, 0, nullptr},
    {p_isalpha, 0, 0, TPS_InHyphenWord, 0, nullptr},
    {p_isspecial, 0, 0, TPS_InHyphenWord, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InHyphenNumWord, 0, nullptr},
    {p_iseqC, '-', A_PUSH, TPS_InHyphenAsciiWordFirst, 0, nullptr},
    {nullptr, 0, A_EMIT|A_CLEARALL, TPS_InParseHyphen, ASCIIHWORD, SpecialHyphen},
};
constexpr TParserAction actionTPS_InHyphenWordFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isalpha, 0, 0, TPS_InHyphenWord, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InHyphenDigitLookahead, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InHyphenWord[] = {
    {p_isEOF, 0, A_EMIT|A_CLEARALL, TPS_InParseHyphen, HWORD, SpecialHyphen},
    {p_isalpha, 0, 0, TPS_InHyphenWord, 0, nullptr},
    {p_isspecial, 0, 0, TPS_InHyphenWord, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InHyphenNumWord, 0, nullptr},
    {p_iseqC, '-', A_PUSH, TPS_InHyphenWordFirst, 0, nullptr},
    {nullptr, 0, A_EMIT|A_CLEARALL, TPS_InParseHyphen, HWORD, SpecialHyphen},
};
// Once a digit has been seen the whole word keeps the numeric type, whatever its later parts are
// made of.
constexpr TParserAction actionTPS_InHyphenNumWordFirst[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isalpha, 0, 0, TPS_InHyphenNumWord, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InHyphenDigitLookahead, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InHyphenNumWord[] = {
    {p_isEOF, 0, A_EMIT|A_CLEARALL, TPS_InParseHyphen, NUMHWORD, SpecialHyphen},
    {p_isalnum, 0, 0, TPS_InHyphenNumWord, 0, nullptr},
    {p_isspecial, 0, 0, TPS_InHyphenNumWord, 0, nullptr},
    {p_iseqC, '-', A_PUSH, TPS_InHyphenNumWordFirst, 0, nullptr},
    {nullptr, 0, A_EMIT|A_CLEARALL, TPS_InParseHyphen, NUMHWORD, SpecialHyphen},
};
// A part that begins with digits must go on with a letter. "foo-1a" is a hyphenated word, but
// "foo-123" pops and gives "foo" and the signed integer "-123".
constexpr TParserAction actionTPS_InHyphenDigitLookahead[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InHyphenDigitLookahead, 0, nullptr},
    {p_isalpha, 0, 0, TPS_InHyphenNumWord, 0, nullptr},
    {p_isspecial, 0, 0, TPS_InHyphenNumWord, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
// Reads the parts after the whole word has been emitted. What is neither a part nor a hyphen
// between parts ends this phase, and the same character is run again in the base state.
constexpr TParserAction actionTPS_InParseHyphen[] = {
    {p_isEOF, 0, A_RERUN, TPS_Base, 0, nullptr},
    {p_isasclet, 0, 0, TPS_InHyphenAsciiWordPart, 0, nullptr},
    {p_isalpha, 0, 0, TPS_InHyphenWordPart, 0, nullptr},
    {p_isdigit, 0, A_PUSH, TPS_InHyphenUnsignedInt, 0, nullptr},
    {p_iseqC, '-', A_PUSH, TPS_InParseHyphenHyphen, 0, nullptr},
    {nullptr, 0, A_RERUN, TPS_Base, 0, nullptr},
};
// A hyphen is emitted as a blank when a further part follows it. Otherwise the pop leads back to
// the base state, so a trailing hyphen is handled as in ordinary text.
constexpr TParserAction actionTPS_InParseHyphenHyphen[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isalnum, 0, A_EMIT|A_CLEAR, TPS_InParseHyphen, BLANK, nullptr},
    {p_isspecial, 0, A_EMIT|A_CLEAR, TPS_InParseHyphen, BLANK, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};
constexpr TParserAction actionTPS_InHyphenWordPart[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, HWORD_PART, nullptr},
    {p_isalpha, 0, 0, TPS_InHyphenWordPart, 0, nullptr},
    {p_isspecial, 0, 0, TPS_InHyphenWordPart, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InHyphenNumWordPart, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_InParseHyphen, HWORD_PART, nullptr},
};
// Starts as an ASCII part and moves to the letter or number part as soon as a character calls for
// it, so each part gets its own type, independent of the type of the whole word.
constexpr TParserAction actionTPS_InHyphenAsciiWordPart[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, HWORD_ASCIIPART, nullptr},
    {p_isasclet, 0, 0, TPS_InHyphenAsciiWordPart, 0, nullptr},
    {p_isalpha, 0, 0, TPS_InHyphenWordPart, 0, nullptr},
    {p_isspecial, 0, 0, TPS_InHyphenWordPart, 0, nullptr},
    {p_isdigit, 0, 0, TPS_InHyphenNumWordPart, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_InParseHyphen, HWORD_ASCIIPART, nullptr},
};
constexpr TParserAction actionTPS_InHyphenNumWordPart[] = {
    {p_isEOF, 0, A_EMIT, TPS_Base, HWORD_NUMPART, nullptr},
    {p_isalnum, 0, 0, TPS_InHyphenNumWordPart, 0, nullptr},
    {p_isspecial, 0, 0, TPS_InHyphenNumWordPart, 0, nullptr},
    {nullptr, 0, A_EMIT, TPS_InParseHyphen, HWORD_NUMPART, nullptr},
};
// Digits at the start of a part are read in a saved reading. A letter after them commits it by
// clearing the save, and the digits then belong to the part.
constexpr TParserAction actionTPS_InHyphenUnsignedInt[] = {
    {p_isEOF, 0, A_POP, TPS_Null, 0, nullptr},
    {p_isdigit, 0, 0, TPS_Null, 0, nullptr},
    {p_isalpha, 0, A_CLEAR, TPS_InHyphenNumWordPart, 0, nullptr},
    {p_isspecial, 0, A_CLEAR, TPS_InHyphenNumWordPart, 0, nullptr},
    {nullptr, 0, A_POP, TPS_Null, 0, nullptr},
};

/* The state tables in state-number order. */
constexpr const TParserAction *Actions[] = {
    actionTPS_Base,
    actionTPS_InNumWord,
    actionTPS_InAsciiWord,
    actionTPS_InWord,
    actionTPS_InUnsignedInt,
    actionTPS_InSignedIntFirst,
    actionTPS_InSignedInt,
    actionTPS_InSpace,
    actionTPS_InUDecimalFirst,
    actionTPS_InUDecimal,
    actionTPS_InDecimalFirst,
    actionTPS_InDecimal,
    actionTPS_InVerVersion,
    actionTPS_InSVerVersion,
    actionTPS_InVersionFirst,
    actionTPS_InVersion,
    actionTPS_InMantissaFirst,
    actionTPS_InMantissaSign,
    actionTPS_InMantissa,
    actionTPS_InXMLEntityFirst,
    actionTPS_InXMLEntity,
    actionTPS_InXMLEntityNumFirst,
    actionTPS_InXMLEntityNum,
    actionTPS_InXMLEntityHexNumFirst,
    actionTPS_InXMLEntityHexNum,
    actionTPS_InXMLEntityEnd,
    actionTPS_InTagFirst,
    actionTPS_InXMLBegin,
    actionTPS_InTagCloseFirst,
    actionTPS_InTagName,
    actionTPS_InTagBeginEnd,
    actionTPS_InTag,
    actionTPS_InTagEscapeK,
    actionTPS_InTagEscapeKK,
    actionTPS_InTagBackSleshed,
    actionTPS_InTagEnd,
    actionTPS_InCommentFirst,
    actionTPS_InCommentLast,
    actionTPS_InComment,
    actionTPS_InCloseCommentFirst,
    actionTPS_InCloseCommentLast,
    actionTPS_InCommentEnd,
    actionTPS_InHostFirstDomain,
    actionTPS_InHostDomainSecond,
    actionTPS_InHostDomain,
    actionTPS_InPortFirst,
    actionTPS_InPort,
    actionTPS_InHostFirstAN,
    actionTPS_InHost,
    actionTPS_InEmail,
    actionTPS_InFileFirst,
    actionTPS_InFileTwiddle,
    actionTPS_InPathFirst,
    actionTPS_InPathFirstFirst,
    actionTPS_InPathSecond,
    actionTPS_InFile,
    actionTPS_InFileNext,
    actionTPS_InURLPathFirst,
    actionTPS_InURLPathStart,
    actionTPS_InURLPath,
    actionTPS_InFURL,
    actionTPS_InProtocolFirst,
    actionTPS_InProtocolSecond,
    actionTPS_InProtocolEnd,
    actionTPS_InHyphenAsciiWordFirst,
    actionTPS_InHyphenAsciiWord,
    actionTPS_InHyphenWordFirst,
    actionTPS_InHyphenWord,
    actionTPS_InHyphenNumWordFirst,
    actionTPS_InHyphenNumWord,
    actionTPS_InHyphenDigitLookahead,
    actionTPS_InParseHyphen,
    actionTPS_InParseHyphenHyphen,
    actionTPS_InHyphenWordPart,
    actionTPS_InHyphenAsciiWordPart,
    actionTPS_InHyphenNumWordPart,
    actionTPS_InHyphenUnsignedInt,
};

// Catches a state without a table. It can't notice two tables in the wrong order, so a new state
// needs care in both places.
static_assert(lengthof(Actions) == TPS_Null);

/*
 * Bytes whose row in a state only moves on, in every locale and encoding:
 * ASCII letters in an ASCII word (they are letters everywhere), ASCII
 * digits in an unsigned integer (digits everywhere), and in blanks ASCII
 * spaces and punctuation that no row of that state names.
 */
constexpr auto ascii_word_stays = [] {
    std::array<bool, 256> t{};
    for (int c = 'a'; c <= 'z'; c++)
        t[(size_t) c] = t[(size_t) (c - 'a' + 'A')] = true;
    return t;
}();
constexpr auto digit_stays = [] {
    std::array<bool, 256> t{};
    for (int c = '0'; c <= '9'; c++)
        t[(size_t) c] = true;
    return t;
}();
// The characters '<', '-', '+', '&' and '/' must stay out, because rows of the blank state stop at
// them. Leaving out another character costs speed but not correctness.
constexpr auto blank_stays = [] {
    std::array<bool, 256> t{};
    for (char c : std::string_view(" \t\n\r\f\v,.;:!?()[]{}\"'*=|"))
        t[(unsigned char) c] = true;
    return t;
}();

/* Moves the frame over the run of bytes that stay in its state, as the rows would one by one. */
void skip_staying_run(TParser *prs, TParserFrame *frame)
{
    // States without such a table return at once, and the rows take the character.
    const std::array<bool, 256> *stays;
    if (frame->state == TPS_InAsciiWord)
        stays = &ascii_word_stays;
    else if (frame->state == TPS_InUnsignedInt)
        stays = &digit_stays;
    else if (frame->state == TPS_InSpace)
        stays = &blank_stays;
    else
        return;
    const auto *text = reinterpret_cast<const unsigned char *>(prs->text);
    int32 pos = frame->byte_pos;
    /* The last byte goes through the rows, which end the text there. */
    while (pos < prs->text_len - 1 && (*stays)[text[pos]])
        pos++;
    // The bytes of a run are ASCII, so the same count serves for bytes and characters.
    int32 n = pos - frame->byte_pos;
    frame->byte_pos = pos;
    frame->token_bytes += n;
    frame->char_pos += n;
    frame->token_chars += n;
}

/*
 * The row a state takes for an ASCII character, by state, character and
 * whether the parser is inside a script or style element. Every test that
 * comes before that row then depends only on these, the database encoding
 * and how the text's characters are read, so the first parse that reaches
 * it fills it in; rows reached through a host, path or host-stop test
 * (which parse ahead or change the parser) are never kept.
 */
constexpr uint8 ROW_UNKNOWN = 0xFF;

// Shared by the parsers of the process and kept from one text to the next, so later texts find the
// rows that earlier ones filled in. It holds for one encoding and way of reading at a time.
struct RowCache {
    // The initial -1 matches no parser, so the first check fills the rows with ROW_UNKNOWN.
    int encoding = -1;
    int reading = -1; /* 0 bytes, 1 wide characters, 2 code points */
    // Index of the row within its state's table, first by the ignore flag. A table has to stay
    // well under 255 rows, as 0xFF means unknown.
    uint8 rows[2][TPS_Null][0x80];
};
RowCache row_cache;

// Flag and cache half have to change together. With the old half left in place, the rows kept for
// text outside a script would be applied inside it.
void set_ignore(TParser *prs, bool ignore)
{
    prs->ignore = ignore;
    prs->ascii_rows = row_cache.rows[ignore ? 1 : 0];
}

/* How the parser reads characters, as the row cache knows it: 0 bytes, 1 wide characters, 2 code points. */
int parser_reading(const TParser *prs)
{
    if (!prs->use_wide)
        return 0;
    return prs->wide_text != nullptr ? 1 : 2;
}

/*
 * Characters outside ASCII: no row names one (every character a row compares
 * with is ASCII, and the ASCII-letter and URL-character tests fail on them),
 * so the rows a state tries for one decide by its class tests alone. Their
 * answers are kept per character, as bits, and the row per state and bits,
 * filled by the first parse that reaches them, as the ASCII rows are. Only
 * bytes of a single-byte encoding and well-formed UTF-8 characters of two or
 * three bytes read as their own code point are kept; others take the rows.
 */
constexpr uint8 CLASS_ALPHA = 0x01;
constexpr uint8 CLASS_ALNUM = 0x02;
constexpr uint8 CLASS_DIGIT = 0x04;
constexpr uint8 CLASS_XDIGIT = 0x08;
constexpr uint8 CLASS_SPACE = 0x10;
constexpr uint8 CLASS_SPECIAL = 0x20;
// Six class bits give 64 combinations, the largest being 0x3F, so CLASS_UNKNOWN can't be mistaken
// for a class.
constexpr int CLASS_COUNT = 0x40;
constexpr uint8 CLASS_UNKNOWN = 0xFF;

// A UTF-8 character of three bytes reaches at most 0xFFFF, so 0x10000 classes cover every key that
// high_char_key returns. Characters with the same class bits share a row, which keeps the second
// array small.
struct HighRowCache {
    uint8 classes[0x10000]; /* by byte (single-byte encodings) or code point (UTF-8) */
    uint8 rows[2][TPS_Null][CLASS_COUNT];
};
HighRowCache high_cache;

/* Empties the row caches when they were filled for another encoding or way of reading. */
void check_row_cache(const TParser *prs)
{
    int reading = parser_reading(prs);
    // The kept rows are answers of the class tests, and those depend on both values. Keeping them
    // after a change would cut texts wrongly.
    if (row_cache.encoding != prs->encoding || row_cache.reading != reading) {
        memset(row_cache.rows, ROW_UNKNOWN, sizeof(row_cache.rows));
        memset(high_cache.classes, CLASS_UNKNOWN, sizeof(high_cache.classes));
        memset(high_cache.rows, ROW_UNKNOWN, sizeof(high_cache.rows));
        row_cache.encoding = prs->encoding;
        row_cache.reading = reading;
    }
}

/*
 * The key of the current character outside ASCII in the class cache: the
 * byte, or the code point of a UTF-8 character that the parser reads as that
 * code point; -1 for anything else.
 */
int high_char_key(const TParser *prs, int32 byte_pos, int32 char_pos, int32 char_len)
{
    const auto *p = reinterpret_cast<const unsigned char *>(prs->text + byte_pos);
    if (char_len == 0 || p[0] < 0x80)
        return -1;
    // In a single-byte encoding the byte itself is the key.
    if (!prs->use_wide)
        return char_len == 1 ? p[0] : -1;
    if (prs->encoding != QX_UTF8)
        return -1;
    int cp;
    // The bounds leave out overlong forms. As an example, the bytes 0xC3 0xA9 give (3 << 6) |
    // 0x29, which is 0xE9.
    if (char_len == 2 && p[0] >= 0xC2 && p[0] <= 0xDF && (p[1] & 0xC0) == 0x80) {
        cp = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    } else if (char_len == 3 && (p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        // The bytes 0xE2 0x82 0xAC give 0x2000 + 0x80 + 0x2C, which is 0x20AC.
        cp = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        // Overlong three-byte forms and surrogates are not well-formed UTF-8 and are left to the
        // rows.
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
            return -1;
    } else {
        return -1;
    }
    // The class tests look at the decoded array, while the key comes from the bytes. If the two
    // differ, the answers would be stored under the wrong character, so the key is refused.
    uint32 read = prs->wide_text != nullptr ? (uint32) prs->wide_text[char_pos] : (uint32) prs->code_points[char_pos];
    return read == (uint32) cp ? cp : -1;
}

/* The class bits of the current character of key high_char_key. */
uint8 high_char_class(TParser *prs, int key)
{
    // The tests read the parser's current frame, so the key must be that of the character the
    // frame stands on, with char_len already set. They run once per key, and the reference stores
    // the result.
    uint8 &cls = high_cache.classes[key];
    if (cls == CLASS_UNKNOWN)
        cls = (uint8) ((p_isalpha(prs) ? CLASS_ALPHA : 0) | (p_isalnum(prs) ? CLASS_ALNUM : 0) |
                       (p_isdigit(prs) ? CLASS_DIGIT : 0) | (p_isxdigit(prs) ? CLASS_XDIGIT : 0) |
                       (p_isspace(prs) ? CLASS_SPACE : 0) | (p_isspecial(prs) ? CLASS_SPECIAL : 0));
    return cls;
}

/*
 * The cache slot for the current character, or nullptr when it is not an
 * ASCII character read as itself; check_row_cache has run for this parser.
 */
uint8 *cached_row(TParser *prs, const TParserFrame *frame, int current)
{
    if (current < 0 || current >= 0x80)
        return nullptr;
    if (prs->use_wide) {
        // The rows' class tests use the decoded character, so the slot may be used only if that is
        // the same ASCII character as the byte.
        if (prs->wide_text != nullptr) {
            if (prs->wide_text[frame->char_pos] != (wchar_t) current)
                return nullptr;
        } else if (prs->code_points[frame->char_pos] != (qx_wchar) current) {
            return nullptr;
        }
    }
    // Returns the slot and not its value, so that run_rows can fill it when it still holds
    // ROW_UNKNOWN.
    return &prs->ascii_rows[frame->state][current];
}

/*
 * The row a state takes for the ASCII byte at char_pos/byte, or nullptr when
 * the row cache does not know it yet (or the character is not read as that
 * byte).
 */
[[gnu::always_inline]] inline const TParserAction *known_row(const TParser *prs, TParserState state, int32 char_pos,
                                                             unsigned char byte)
{
    if (byte >= 0x80)
        return nullptr;
    if (prs->use_wide) {
        if (prs->wide_text != nullptr) {
            if (prs->wide_text[char_pos] != (wchar_t) byte)
                return nullptr;
        } else if (prs->code_points[char_pos] != (qx_wchar) byte) {
            return nullptr;
        }
    }
    // Unlike cached_row this fills nothing and needs no frame, so it can look at characters ahead
    // of the parser's position.
    uint8 row = prs->ascii_rows[state][byte];
    return row == ROW_UNKNOWN ? nullptr : Actions[state] + row;
}

/* A row that emits its token and returns to the base state, and does nothing else. */
bool is_plain_emit(const TParserAction *item)
{
    // With other flags, another state or a special the token would need more than its length and
    // type, which the one-step path does not handle.
    return item->flags == A_EMIT && item->next_state == TPS_Base && item->special == nullptr;
}

/* The length the rows give the character at pos: 0 at the end of the text. */
inline int32 char_len_at(const TParser *prs, int32 pos)
{
    if (pos == prs->text_len)
        return 0;
    if (prs->max_char_len == 1)
        return 1;
    /* In UTF-8 a byte below 0x80 is a character of its own. */
    if (prs->encoding == QX_UTF8 && (unsigned char) prs->text[pos] < 0x80)
        return 1;
    // A multibyte character cut off at the end of the text claims more bytes than are left, so its
    // length is limited to the rest.
    return std::min(qx_mblen(prs->text + pos), prs->text_len - pos);
}

/*
 * The kept row of state for the character at pos (char_pos, clen bytes), or
 * nullptr when none is kept yet, the class of a character outside ASCII is
 * not known yet, or the character is not one the caches hold.
 */
const TParserAction *kept_row(const TParser *prs, TParserState state, int32 pos, int32 char_pos, int32 clen)
{
    auto byte = (unsigned char) prs->text[pos];
    if (clen == 1 && byte < 0x80)
        return known_row(prs, state, char_pos, byte);
    int key = high_char_key(prs, pos, char_pos, clen);
    // The class tests would read the frame, which stands elsewhere during a walk. An unknown class
    // is therefore left for run_rows to work out.
    if (key < 0 || high_cache.classes[key] == CLASS_UNKNOWN)
        return nullptr;
    uint8 row = high_cache.rows[prs->ignore ? 1 : 0][state][high_cache.classes[key]];
    return row == ROW_UNKNOWN ? nullptr : Actions[state] + row;
}

/*
 * From state at pos (char_pos) over kept rows that only move on, maybe to
 * another state, or run the character again in another state: the first
 * other row, with state, pos, char_pos and clen (its character's length, 0 at
 * the end of the text, whose row comes first) at its character; nullptr when
 * a row on the way is not kept.
 */
const TParserAction *walk_kept_rows(const TParser *prs, TParserState &state, int32 &pos, int32 &char_pos, int32 &clen)
{
    // Counts the reruns, which don't move on in the text. The limit makes sure that states handing
    // a character back and forth can't loop forever.
    int reruns = 0;
    for (;;) {
        clen = char_len_at(prs, pos);
        const TParserAction *row;
        if (clen == 0) {
            // At the end of the text the first row decides if it tests for the end. Tables that
            // begin otherwise, such as the end states of tags, are left to run_rows.
            row = Actions[state];
            return row->test == p_isEOF ? row : nullptr;
        }
        row = kept_row(prs, state, pos, char_pos, clen);
        // A row with a special is handed back before its flags are looked at, because the caller
        // has to decide whether it can do the special's work.
        if (row == nullptr || row->special != nullptr)
            return row;
        if (row->flags == A_RERUN && row->next_state != TPS_Null && row->next_state != state && reruns++ < 4) {
            state = row->next_state;
            continue;
        }
        if (row->flags != 0)
            return row;
        if (row->next_state != TPS_Null)
            state = row->next_state;
        pos += clen;
        char_pos++;
    }
}

/* The frame's token ends at pos (char_pos, clen) by row, which leaves the frame in next. */
bool emit_kept(TParser *prs, const TParserAction *row, TParserState next, int32 pos, int32 char_pos, int32 clen)
{
    TParserFrame *frame = prs->frame;
    // The token is measured from the frame, which has not moved during the walk. That holds
    // because TParserGet tries the short paths only while the frame's counts are zero.
    prs->token_bytes = pos - frame->byte_pos;
    prs->token_chars = char_pos - frame->char_pos;
    prs->token_type = row->token_type;
    frame->byte_pos = pos;
    frame->char_pos = char_pos;
    frame->char_len = clen;
    frame->token_bytes = 0;
    frame->token_chars = 0;
    frame->state = next;
    return true;
}

/*
 * The token after a row that saves the frame (push, at pos) and
 * parses on in a new one, when kept rows decide it alone: the new frame
 * gives up (a plain pop, back to the saved frame, which then takes the next
 * row, a save for the same character, the same way: a host looked for before
 * a hyphenated word), or it emits and drops the saved frame (a hyphen between
 * parts), or it emits a hyphenated word, drops every saved frame and goes
 * back to the word's start for its parts. Anything else is left to the rows.
 */
bool take_after_push(TParser *prs, const TParserAction *push, int32 pos, int32 char_pos, int32 clen)
{
    const auto *text = reinterpret_cast<const unsigned char *>(prs->text);
    // Two tries are enough for a hyphen in an ASCII word, which has a row for a host and then one
    // for a hyphenated word.
    for (int tries = 0; tries < 2; tries++) {
        if (push->flags != A_PUSH || push->special != nullptr || push->next_state == TPS_Null || clen == 0)
            return false;
        TParserState inner = push->next_state;
        // The new reading begins after the character that caused the save, as a pushed frame moves
        // past it.
        int32 end = pos + clen, end_char = char_pos + 1, end_len = 0;
        const TParserAction *row = walk_kept_rows(prs, inner, end, end_char, end_len);
        if (row == nullptr)
            return false;
        // No frame was really saved, so giving up needs no cleaning: the end position is simply
        // forgotten.
        if (row->flags == A_POP && row->special == nullptr && row->next_state == TPS_Null) {
            /* Back in the saved frame, the rows go on after the save with the same character. */
            const TParserAction *next = push + 1;
            // The next row may be taken without testing the rest just when it names the same
            // character. Otherwise the rows have to find the match.
            if (next->test != p_iseqC || clen != 1 || (unsigned char) next->test_char != text[pos])
                return false;
            push = next;
            continue;
        }
        // The clear has nothing to drop, since the save was not carried out. This is the hyphen
        // between two parts, emitted with the parts still to come.
        if (row->flags == (A_EMIT | A_CLEAR) && row->special == nullptr)
            return emit_kept(prs, row, row->next_state != TPS_Null ? row->next_state : inner, end, end_char, end_len);
        if (row->flags == (A_EMIT | A_CLEARALL) && row->special == SpecialHyphen && row->next_state != TPS_Null) {
            /* The word's start, where the frame is, with the word's length. */
            TParserFrame *frame = prs->frame;
            // The word's length is measured, but the frame's position stays: it is already where
            // SpecialHyphen would send it back to.
            prs->token_bytes = end - frame->byte_pos;
            prs->token_chars = end_char - frame->char_pos;
            prs->token_type = row->token_type;
            frame->char_len = end_len;
            frame->token_bytes = 0;
            frame->token_chars = 0;
            frame->state = row->next_state;
            return true;
        }
        return false;
    }
    return false;
}

/*
 * The token that starts at the frame's position, taken from state at pos
 * (char_pos) on through kept rows alone (walk_kept_rows) up to one that only
 * emits (and maybe changes the state), at a character or at the end of the
 * text, or a save that take_after_push settles. Anything else (a row not
 * kept, a special, a pop, the end of the text without such an emit) is left
 * to the rows: nothing changes.
 */
[[gnu::noinline]] bool take_kept_rows(TParser *prs, TParserState state, int32 pos, int32 char_pos)
{
    int32 clen = 0;
    const TParserAction *row = walk_kept_rows(prs, state, pos, char_pos, clen);
    // Declining has no cost but time, because the walk worked on copies of the position and the
    // frame is untouched.
    if (row == nullptr || row->special != nullptr)
        return false;
    if (row->flags == A_EMIT)
        return emit_kept(prs, row, row->next_state != TPS_Null ? row->next_state : state, pos, char_pos, clen);
    // With an empty stack below, the clearing that take_after_push leaves out has nothing to drop.
    // With frames saved below, it would have to be done.
    if (row->flags == A_PUSH && prs->frame->prev == nullptr)
        return take_after_push(prs, row, pos, char_pos, clen);
    return false;
}

/*
 * A whole ASCII word, number or run of blanks met in the base state, taken in
 * one go when the row cache shows the rows would take its first character
 * into the run's state, stay there over the run and emit at the character
 * after it (or the end). Other tokens, and tokens met in another state (the
 * parts of a hyphenated word), try the kept rows one character at a time
 * (take_kept_rows). Anything else is left to the rows: nothing changes.
 */
[[gnu::always_inline]] inline bool take_plain_run(TParser *prs)
{
    TParserFrame *frame = prs->frame;
    if (!default_parser_fast_runs)
        return false;
    // Parts of hyphenated words and URL paths begin in a state of their own, where the first
    // character can't be looked up under the base state.
    if (frame->state != TPS_Base)
        return take_kept_rows(prs, frame->state, frame->byte_pos, frame->char_pos);
    const auto *text = reinterpret_cast<const unsigned char *>(prs->text);
    int32 start = frame->byte_pos;
    const TParserAction *first = known_row(prs, TPS_Base, frame->char_pos, text[start]);
    // A byte of 0x80 or more starts a character outside ASCII, which may still be settled by the
    // kept rows. An unknown ASCII row goes to run_rows, which fills it in.
    if (first == nullptr)
        return text[start] >= 0x80 && take_kept_rows(prs, TPS_Base, start, frame->char_pos);
    // A flagged first row, such as the one for '<' or '-', saves a frame, and that is left to
    // run_rows.
    if (first->flags != 0 || first->special != nullptr)
        return false;
    TParserState state = first->next_state;
    const std::array<bool, 256> *stays;
    if (state == TPS_InAsciiWord)
        stays = &ascii_word_stays;
    else if (state == TPS_InUnsignedInt)
        stays = &digit_stays;
    else if (state == TPS_InSpace)
        stays = &blank_stays;
    else
        return take_kept_rows(prs, state, start + 1, frame->char_pos + 1);
    int32 pos = start + 1;
    // Unlike skip_staying_run this goes through the last byte, because the end of the text is
    // handled right below.
    while (pos < prs->text_len && (*stays)[text[pos]])
        pos++;
    int32 n = pos - start;
    const TParserAction *last;
    if (pos == prs->text_len)
        last = Actions[state]; /* the end-of-text row comes first */
    else
        last = known_row(prs, state, frame->char_pos + n, text[pos]);
    // For "cat dog" the run ends at position 3, where the space gives a plain emit, and "cat" is
    // taken at once. If the row there moves on, saves a frame or isn't known, the walk goes on
    // from that position instead.
    if (last == nullptr || !is_plain_emit(last))
        return pos < prs->text_len &&
               (last == nullptr || ((last->flags == 0 || last->flags == A_PUSH) && last->special == nullptr)) &&
               take_kept_rows(prs, state, pos, frame->char_pos + n);
    frame->byte_pos = pos;
    frame->char_pos += n;
    // The character after the run was found by known_row, so it is ASCII and one byte long.
    frame->char_len = pos == prs->text_len ? 0 : 1;
    frame->token_bytes = 0;
    frame->token_chars = 0;
    prs->token_bytes = n;
    prs->token_chars = n;
    prs->token_type = last->token_type;
    return true;
}

/*
 * The next token through the rows, character by character; TParserGet has
 * begun it. Kept out of line so that a token the one-step run takes does not
 * pay for this one's frame.
 */
[[gnu::noinline]] bool run_rows(TParser *prs)
{
    const TParserAction *item = nullptr;

    // The end of the text is run too, as a character of length 0, so that the end rows can emit
    // the last token or go back to a saved reading.
    while (prs->frame->byte_pos <= prs->text_len) {
        TParserFrame *frame = prs->frame;
        // A resumed frame must first finish the rows after its save, so no run may be skipped
        // then.
        if (frame->pushed_at == nullptr)
            skip_staying_run(prs, frame);
        frame->char_len = char_len_at(prs, frame->byte_pos);

        /* Most rows test for one character: those are decided here, without the call. */
        int current = frame->char_len == 1 ? *reinterpret_cast<const unsigned char *>(prs->text + frame->byte_pos) : -1;
        uint8 *cached = nullptr;
        // Coming back from a pop, the rows that were tried before the save are not repeated. The
        // result isn't cached either, as the search did not begin at the top of the table.
        if (frame->pushed_at != nullptr) {
            item = frame->pushed_at + 1;
            frame->pushed_at = nullptr;
        } else {
            item = Actions[frame->state];
            cached = cached_row(prs, frame, current);
            // Here the frame stands on the character, so an unknown class can be worked out on the
            // spot.
            if (cached == nullptr && default_parser_fast_runs) {
                int key = high_char_key(prs, frame->byte_pos, frame->char_pos, frame->char_len);
                if (key >= 0)
                    cached = &high_cache.rows[prs->ignore ? 1 : 0][frame->state][high_char_class(prs, key)];
            }
            if (cached != nullptr && *cached != ROW_UNKNOWN) {
                item += *cached;
                cached = nullptr;
                goto row_found;
            }
        }
        {
            bool pure = true;
            const TParserAction *first = item;
            for (; item->test != nullptr; item++) {
                if (item->test == p_iseqC) {
                    if (current == (unsigned char) item->test_char)
                        break;
                    continue;
                }
                // The answers of these tests depend on the text ahead or on want_host, so neither
                // their own row nor a later one may be kept for this character.
                if (item->test == p_isstophost || item->test == p_ishost || item->test == p_isURLPath)
                    pure = false;
                prs->test_char = item->test_char;
                if (item->test(prs))
                    break;
            }
            // The loop began at the top of the table when there is a slot, so the difference is
            // the row's index.
            if (cached != nullptr && pure)
                *cached = (uint8) (item - first);
        }
    row_found:

        // Has to come before the emit below, which clears the counts: the specials use them to
        // find the token's start or to compare its length.
        if (item->special != nullptr)
            item->special(prs);

        // The token's length is taken from the top frame before the stack changes.
        if (item->flags & A_EMIT) {
            prs->token_bytes = prs->frame->token_bytes;
            prs->token_chars = prs->frame->token_chars;
            prs->frame->token_bytes = 0;
            prs->frame->token_chars = 0;
            prs->token_type = item->token_type;
        }

        if (item->flags & A_POP) {
            // The saved frame still stands on the character it was saved at and remembers its row
            // in pushed_at, so the next turn goes on from there.
            TParserFrame *ptr = prs->frame->prev;
            drop_frame(prs, prs->frame);
            prs->frame = ptr;
            Assert(prs->frame != nullptr);
        } else if (item->flags & A_PUSH) {
            // Set before the push, so that the saved frame knows which row to resume after.
            prs->frame->pushed_at = item;
            push_frame(prs);
        } else if (item->flags & A_CLEAR) {
            TParserFrame *below = prs->frame->prev;
            // The frame below is unlinked from the middle of the stack, and the current one stays
            // on top.
            if (below != nullptr) {
                prs->frame->prev = below->prev;
                drop_frame(prs, below);
            }
        } else if (item->flags & A_CLEARALL) {
            while (prs->frame->prev != nullptr) {
                TParserFrame *below = prs->frame->prev;
                prs->frame->prev = below->prev;
                drop_frame(prs, below);
            }
        } else if (item->flags & A_MERGE) {
            // The position and the counts are carried down, but not the state, so the lower frame
            // goes on in the state it had when it was saved.
            TParserFrame *ptr = prs->frame->prev;
            Assert(ptr != nullptr);
            ptr->byte_pos = prs->frame->byte_pos;
            ptr->char_pos = prs->frame->char_pos;
            ptr->char_len = prs->frame->char_len;
            ptr->token_bytes = prs->frame->token_bytes;
            ptr->token_chars = prs->frame->token_chars;
            drop_frame(prs, prs->frame);
            prs->frame = ptr;
        }

        // Done after the stack has changed, so the state goes to the frame now on top. After a
        // push that is the new frame, and the saved one keeps its old state.
        if (item->next_state != TPS_Null)
            prs->frame->state = item->next_state;

        // The current character isn't taken, so it begins the next token.
        if (item->flags & A_EMIT)
            return true;
        // At the end with nothing emitted there is no further token. A pop normally leads back to
        // an earlier position and doesn't stop here.
        if (prs->frame->byte_pos >= prs->text_len && !(item->flags & A_RERUN))
            return false;
        // After a rerun or a pop the character at the frame's position has still to be tested.
        if (item->flags & (A_RERUN | A_POP))
            continue;
        if (prs->frame->char_len != 0) {
            prs->frame->byte_pos += prs->frame->char_len;
            prs->frame->token_bytes += prs->frame->char_len;
            prs->frame->char_pos++;
            prs->frame->token_chars++;
        }
    }
    return item != nullptr && (item->flags & A_EMIT);
}

[[gnu::always_inline]] inline bool TParserGet(TParser *prs)
{
    if (prs->frame->byte_pos >= prs->text_len)
        return false;
    // Fixed before the rows run, so it still marks the token's start when a special sends the
    // frame back.
    prs->token = prs->text + prs->frame->byte_pos;
    // A resume row left in the frame belongs to an earlier token and would make this one start in
    // the middle of a table.
    prs->frame->pushed_at = nullptr;
    // The short paths measure a token from the frame's position, which is right only while nothing
    // has been counted yet.
    if (prs->frame->token_bytes == 0 && prs->frame->token_chars == 0 && take_plain_run(prs))
        return true;
    return run_rows(prs);
}

} // namespace

// Returns one entry per token type and a last one with id 0, where token_type_nextcall stops. The
// names are copied because that function frees them after use.
Datum prsd_lextype(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    auto *descr = static_cast<TokenTypeDescr *>(palloc(sizeof(TokenTypeDescr) * (LASTNUM + 1)));
    for (int i = 1; i <= LASTNUM; i++) {
        descr[i - 1].id = i;
        descr[i - 1].alias = pstrdup(tok_alias_descr[i].alias);
        descr[i - 1].description = pstrdup(tok_alias_descr[i].description);
    }
    descr[LASTNUM] = TokenTypeDescr{0, nullptr, nullptr};
    QX_RETURN_POINTER(descr);
}

// The parser keeps the pointer it is given, so the text must stay in place until prsd_end has run.
Datum prsd_start(QX_FUNCTION_ARGS)
{
    QX_RETURN_POINTER(TParserInit(QX_GETARG_POINTER(0), QX_GETARG_INT32(1)));
}

// Returns the token's type, or 0 at the end of the text, in which case token and len are left as
// they were. The token points into the text and its length is in bytes.
int default_parser_next_token(void *state, char **token, int *len)
{
    auto *p = static_cast<TParser *>(state);
    if (!TParserGet(p))
        return 0;
    *token = const_cast<char *>(p->token);
    *len = p->token_bytes;
    return p->token_type;
}

Datum prsd_nexttoken(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(default_parser_next_token(QX_GETARG_POINTER(0), reinterpret_cast<char **>(QX_GETARG_POINTER(1)),
                                              reinterpret_cast<int *>(QX_GETARG_POINTER(2))));
}

Datum prsd_end(QX_FUNCTION_ARGS)
{
    TParserClose(reinterpret_cast<TParser *>(QX_GETARG_POINTER(0)));
    QX_RETURN_VOID();
}

/* ---- headlines ---- */

namespace {

// Hyphenated words and URLs are not counted as words since their parts follow as tokens of their
// own. Counting both would use up the word limit twice for the same text.
bool hl_nonword(int type)
{
    return type == BLANK || type == TAG || type == URL || type == NUMHWORD || type == ASCIIHWORD || type == HWORD;
}

// A headline should not end on these: besides the non-words they are numbers, versions, protocols
// and entities.
bool hl_weak_end(int type)
{
    return hl_nonword(type) || type == SFLOAT || type == VERSION || type == PROTOCOL || type == FLOAT || type == INT ||
           type == UINT || type == ENTITY;
}

// These tokens repeat the text of the parts that follow them, so mark_fragment skips them and the
// text appears once.
bool hl_left_out(int type) { return type == URL || type == NUMHWORD || type == ASCIIHWORD || type == HWORD; }

// Range of tokens that checkcondition_HL searches; both ends are included.
struct CoverSearch {
    HeadlineText *prs;
    int first;
    int last;
};

// Callback for TS_execute: an operand holds when a token in the range was matched to it. Comparing
// addresses is enough, as a token's item points to the operand inside the query.
bool checkcondition_HL(void *opaque, QueryOperand *val)
{
    auto *c = static_cast<CoverSearch *>(opaque);
    for (int i = c->first; i <= c->last; i++)
        if (c->prs->words[i].item == val)
            return true;
    return false;
}

// Looks for a short stretch that satisfies the query, starting at *p, and returns its ends in *p
// and *q. For a & b over the tokens a x a b, the first a is at 0 and the first b at 3, so q is 3;
// looking back, the last a is at 2, so the cover is 2 to 3. To go on, callers raise *p by one.
bool hlCover(HeadlineText *prs, TSQuery query, int *p, int *q)
{
    int pmin = *p;
    QueryItem *items = GETQUERY(query);
    for (;;) {
        *q = -1;
        *p = INT32_MAX;
        // The right end is the farthest of the operands' first matches, so each operand that
        // occurs at all from pmin on has a match up to there.
        for (int j = 0; j < query->size; j++) {
            if (items[j].type != ITEM_OPERAND)
                continue;
            for (int i = pmin; i < prs->count; i++) {
                if (prs->words[i].item == &items[j].qoperand) {
                    if (i > *q)
                        *q = i;
                    break;
                }
            }
        }
        // No operand occurs from here on, so there is no further cover.
        if (*q < 0)
            return false;
        // Looking back from the right end, the nearest match of each operand is taken, and the
        // leftmost of those becomes the left end. That drops earlier repetitions.
        for (int j = 0; j < query->size; j++) {
            if (items[j].type != ITEM_OPERAND)
                continue;
            for (int i = *q; i >= pmin; i--) {
                if (prs->words[i].item == &items[j].qoperand) {
                    if (i < *p)
                        *p = i;
                    break;
                }
            }
        }
        if (*p > *q)
            return false;
        CoverSearch c{prs, *p, *q};
        if (TS_execute(items, &c, false, checkcondition_HL))
            return true;
        // The range held operands but did not satisfy the query, so the search starts again past
        // its left end. pmin grows on each turn, which ends the loop.
        pmin = *p + 1;
    }
}

// Marks the tokens from startpos to endpos, both included. Outside highlight mode tags are
// replaced instead of being shown as they are, and entries flagged as repeated are not included.
void mark_fragment(HeadlineText *prs, bool highlight, int startpos, int endpos)
{
    for (int i = startpos; i <= endpos; i++) {
        HeadlineWord &w = prs->words[i];
        if (w.item != nullptr)
            w.selected = 1;
        if (!highlight && w.type == TAG)
            w.replace = 1;
        else if (hl_left_out(w.type))
            w.skip = 1;
        w.included = w.repeated ? 0 : 1;
    }
}

// A good end is a real word longer than shortword: with 3, a word of length 3 is too short and one
// of 4 is fine.
bool good_end(HeadlineText *prs, int i, int shortword)
{
    return !hl_weak_end(prs->words[i].type) && (int) prs->words[i].len > shortword;
}

// Entries flagged as repeated are left out so that a token is not counted more than once.
bool counts_item(HeadlineText *prs, int i) { return prs->words[i].item != nullptr && !prs->words[i].repeated; }

/* The first tokens up to min_words word tokens. */
void mark_first_words(HeadlineText *prs, bool highlight, int min_words)
{
    int curlen = 0;
    int i = 0;
    for (; i < prs->count && curlen < min_words; i++)
        if (!hl_nonword(prs->words[i].type))
            curlen++;
    // The loop ends one past the last counted token. Token 0 is marked in any case, so the list
    // must not be empty, which prsd_headline checks.
    mark_fragment(prs, highlight, 0, i > 0 ? i - 1 : 0);
}

// Cuts the next piece of at most max_words words from a cover. It moves startpos to the first
// match and, if the limit is hit, endpos back to the last match, and reports the words and matches
// in between.
void get_next_fragment(HeadlineText *prs, int *startpos, int *endpos, int *curlen, int *poslen, int max_words)
{
    for (; *startpos <= *endpos; (*startpos)++)
        if (counts_item(prs, *startpos))
            break;
    *curlen = 0;
    *poslen = 0;
    int i = *startpos;
    for (; i <= *endpos && *curlen < max_words; i++) {
        if (!hl_nonword(prs->words[i].type))
            (*curlen)++;
        if (counts_item(prs, i))
            (*poslen)++;
    }
    if (i <= *endpos) {
        /* Stopped early: end at the last matching token counted. */
        *endpos = i - 1;
        for (; *endpos >= *startpos; (*endpos)--) {
            if (counts_item(prs, *endpos))
                break;
            // Words given up while going back are taken off the count again, so curlen fits the
            // shortened piece.
            if (!hl_nonword(prs->words[*endpos].type))
                (*curlen)--;
        }
    }
}

// A piece of a cover that may become a fragment. chosen and excluded are flags of 0 or 1, and a
// candidate with either set is no longer looked at.
struct FragmentCandidate {
    int32 start;
    int32 end;
    int32 item_count;
    int32 word_count;
    int16 chosen;
    int16 excluded;
};

// Collects pieces of all the covers first, then picks the best up to max_fragments times, widens
// each pick with its surroundings and rules out candidates that overlap it.
void mark_hl_fragments(HeadlineText *prs, TSQuery query, bool highlight, int shortword, int min_words, int max_words,
                       int max_fragments)
{
    int maxcovers = 32;
    int numcovers = 0;
    auto *covers = static_cast<FragmentCandidate *>(palloc(sizeof(FragmentCandidate) * (Size) maxcovers));
    int p = 0;
    int q = 0;
    while (hlCover(prs, query, &p, &q)) {
        int startpos = p;
        int endpos = q;
        // A cover longer than max_words is cut into several pieces, one per turn.
        while (startpos <= endpos) {
            int curlen;
            int poslen;
            get_next_fragment(prs, &startpos, &endpos, &curlen, &poslen, max_words);
            if (numcovers >= maxcovers) {
                maxcovers *= 2;
                covers = static_cast<FragmentCandidate *>(repalloc(covers, sizeof(FragmentCandidate) * (Size) maxcovers));
            }
            covers[numcovers++] = FragmentCandidate{startpos, endpos, poslen, curlen, 0, 0};
            startpos = endpos + 1;
            // get_next_fragment may have pulled endpos back, so the cover's real end is restored
            // for the rest.
            endpos = q;
        }
        p++;
    }

    int chosen_count = 0;
    for (int f = 0; f < max_fragments; f++) {
        int best = -1;
        for (int i = 0; i < numcovers; i++) {
            FragmentCandidate &c = covers[i];
            if (c.chosen || c.excluded)
                continue;
            // More matches win, and with equal matches fewer words do. On a full tie the earlier
            // candidate stays.
            if (best < 0 || c.item_count > covers[best].item_count ||
                (c.item_count == covers[best].item_count && c.word_count < covers[best].word_count))
                best = i;
        }
        if (best < 0)
            break;
        FragmentCandidate &c = covers[best];
        c.chosen = 1;
        chosen_count++;
        int startpos = c.start;
        int endpos = c.end;
        int curlen = c.word_count;
        if (curlen < max_words) {
            // At most half of the free words go to the left: a piece of 5 words with a limit of 35
            // leaves 30, so up to 15 are added before it. The right side may use whatever is still
            // free.
            int maxstretch = (max_words - curlen) / 2;
            int stretch = 0;
            int posmarker = startpos;
            // Stops at a token that another fragment already includes, so no text is shown twice.
            for (int i = startpos - 1; i >= 0 && stretch < maxstretch && !prs->words[i].included; i--) {
                if (!hl_nonword(prs->words[i].type)) {
                    curlen++;
                    stretch++;
                }
                posmarker = i;
            }
            /* Start at a good end, not before the old start's tokens. */
            for (int i = posmarker; i < startpos && !good_end(prs, i, shortword); i++) {
                if (!hl_nonword(prs->words[i].type))
                    curlen--;
                posmarker = i + 1;
            }
            startpos = posmarker;
            posmarker = endpos;
            for (int i = endpos + 1; i < prs->count && curlen < max_words && !prs->words[i].included; i++) {
                if (!hl_nonword(prs->words[i].type))
                    curlen++;
                posmarker = i;
            }
            // Goes back from the stretched end to a good end, but not into the original piece, so
            // its matches are kept.
            for (int i = posmarker; i > endpos && !good_end(prs, i, shortword); i--) {
                if (!hl_nonword(prs->words[i].type))
                    curlen--;
                posmarker = i - 1;
            }
            endpos = posmarker;
        }
        c.start = startpos;
        c.end = endpos;
        mark_fragment(prs, highlight, startpos, endpos);
        // Done with the widened bounds, since a candidate that was apart from the original piece
        // may now touch the fragment.
        for (int i = 0; i < numcovers; i++) {
            if (i == best || covers[i].chosen)
                continue;
            if ((covers[i].start >= startpos && covers[i].start <= endpos) ||
                (covers[i].end >= startpos && covers[i].end <= endpos))
                covers[i].excluded = 1;
        }
    }
    // No cover was found, so the headline is the beginning of the text.
    if (chosen_count == 0)
        mark_first_words(prs, highlight, min_words);
    pfree(covers);
}

// Makes a single fragment: each cover is stretched or trimmed to the word limits and compared with
// the best so far by its matches and by how well it ends.
void mark_hl_words(HeadlineText *prs, TSQuery query, bool highlight, int shortword, int min_words, int max_words)
{
    if (highlight) {
        mark_fragment(prs, true, 0, prs->count - 1);
        return;
    }
    int bestb = -1;
    int beste = -1;
    // Counts the matches in the best cover, not its words; -1 means that none has been found.
    int bestlen = -1;
    int p = 0;
    int q = 0;
    while (hlCover(prs, query, &p, &q)) {
        int curlen = 0;
        int poslen = 0;
        int i = p;
        int last = p;
        for (; i <= q && curlen < max_words; i++) {
            if (!hl_nonword(prs->words[i].type))
                curlen++;
            if (counts_item(prs, i))
                poslen++;
            last = i;
        }
        // A cover with fewer matches can't beat a best one that ends well, so the fitting is
        // saved.
        if (poslen < bestlen && beste >= 0 && good_end(prs, beste, shortword)) {
            p++;
            continue;
        }
        int b = p;
        int e = last;
        if (curlen < max_words) {
            /*
             * Extend the end, then the start when the text ran out. The walk
             * starts on the last counted token (counted again only when it is
             * not the cover's end), so a cover that already ends on a good end
             * with enough words is not stretched by one more word.
             */
            for (i = last; i < prs->count && curlen < max_words; i++) {
                if (i != last || last != q) {
                    if (!hl_nonword(prs->words[i].type))
                        curlen++;
                    if (counts_item(prs, i))
                        poslen++;
                }
                e = i;
                if (curlen >= min_words && good_end(prs, i, shortword))
                    break;
            }
            // The text ended before min_words was reached, so the missing words are taken from
            // before the cover.
            if (curlen < min_words && i >= prs->count) {
                for (i = p - 1; i >= 0; i--) {
                    if (!hl_nonword(prs->words[i].type))
                        curlen++;
                    if (counts_item(prs, i))
                        poslen++;
                    if (curlen >= max_words)
                        break;
                    if (curlen >= min_words && good_end(prs, i, shortword))
                        break;
                }
                // The walk to the left ran off the beginning when i is negative, and the fragment
                // then starts at the first token.
                b = i >= 0 ? i : 0;
            }
        } else {
            /*
             * The cover alone fills max_words: trim from its end to a good
             * end. The trim starts at the last counted token when that is
             * the document's last, never past it.
             */
            i = last + 1 < prs->count ? last + 1 : last;
            for (; curlen > min_words && i >= b; i--) {
                if (!hl_nonword(prs->words[i].type))
                    curlen--;
                if (counts_item(prs, i))
                    poslen--;
                e = i;
                if (good_end(prs, i, shortword))
                    break;
            }
        }
        // The first cover is taken as it is. A later one needs a good end, and besides that either
        // more matches or a best so far that ends badly.
        if (bestlen < 0 || (poslen > bestlen && good_end(prs, e, shortword)) ||
            (good_end(prs, e, shortword) && !good_end(prs, beste, shortword))) {
            bestb = b;
            beste = e;
            bestlen = poslen;
        }
        p++;
    }
    if (bestlen < 0) {
        mark_first_words(prs, false, min_words);
        return;
    }
    mark_fragment(prs, false, bestb, beste);
}

// The six spellings are compared without regard to case. Any other value counts as false and
// raises no error.
bool hl_bool(const char *val)
{
    for (const char *t : {"1", "on", "true", "t", "y", "yes"})
        if (qx_strcasecmp(val, t) == 0)
            return true;
    return false;
}

// Goes through the integer type's input function, so text that is not a number raises its usual
// error.
int hl_int(const char *val) { return DatumGetInt32(DirectFunctionCall1(int4in, CStringGetDatum(val))); }

} // namespace

// Reads the options over built-in defaults, checks them, marks the tokens of prs for the headline
// and fills in the delimiters. The result is the same prs, changed in place.
Datum prsd_headline(QX_FUNCTION_ARGS)
{
    auto *prs = reinterpret_cast<HeadlineText *>(QX_GETARG_POINTER(0));
    auto *prsoptions = reinterpret_cast<List *>(QX_GETARG_POINTER(1));
    auto query = reinterpret_cast<TSQuery>(QX_GETARG_POINTER(2));
    int min_words = 15;
    int max_words = 35;
    int shortword = 3;
    int max_fragments = 0;
    bool highlightall = false;
    ListItem *l;
    // Option names are matched without regard to case. When one is given twice, the later value
    // wins.
    foreach (l, prsoptions) {
        auto *defel = static_cast<DefElem *>(lfirst(l));
        char *val = defGetString(defel);
        if (qx_strcasecmp(defel->defname, "MaxWords") == 0)
            max_words = hl_int(val);
        else if (qx_strcasecmp(defel->defname, "MinWords") == 0)
            min_words = hl_int(val);
        else if (qx_strcasecmp(defel->defname, "ShortWord") == 0)
            shortword = hl_int(val);
        else if (qx_strcasecmp(defel->defname, "MaxFragments") == 0)
            max_fragments = hl_int(val);
        else if (qx_strcasecmp(defel->defname, "StartSel") == 0)
            prs->start_sel = pstrdup(val);
        else if (qx_strcasecmp(defel->defname, "StopSel") == 0)
            prs->stop_sel = pstrdup(val);
        else if (qx_strcasecmp(defel->defname, "FragmentDelimiter") == 0)
            prs->frag_delim = pstrdup(val);
        else if (qx_strcasecmp(defel->defname, "HighlightAll") == 0)
            highlightall = hl_bool(val);
        else
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unrecognized headline parameter: \"%s\"", defel->defname)));
    }
    // The limits choose a part of the text, so they are not checked when the whole of it is
    // highlighted.
    if (!highlightall) {
        // Equal values are refused too, so the headline has some room in which to look for a good
        // end.
        if (min_words >= max_words)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("MinWords should be less than MaxWords")));
        if (min_words <= 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("MinWords should be positive")));
        if (shortword < 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("ShortWord should be >= 0")));
        if (max_fragments < 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("MaxFragments should be >= 0")));
    }
    // A text without tokens has nothing to mark, and the marking functions expect at least one.
    if (prs->count > 0) {
        // 0, the default, asks for one fragment built around the best cover; a positive number
        // asks for up to that many separate ones.
        if (max_fragments == 0)
            mark_hl_words(prs, query, highlightall, shortword, min_words, max_words);
        else
            mark_hl_fragments(prs, query, highlightall, shortword, min_words, max_words, max_fragments);
    }
    // The delimiters must be set before returning, as ts_headline_byid_opt frees both selection
    // strings. The defaults are copied for that reason, since a literal can't be freed.
    if (prs->start_sel == nullptr)
        prs->start_sel = pstrdup("<b>");
    if (prs->stop_sel == nullptr)
        prs->stop_sel = pstrdup("</b>");
    if (prs->frag_delim == nullptr)
        prs->frag_delim = pstrdup(" ... ");
    // Measured after the defaults are in place, so the lengths fit the strings that are really
    // used.
    prs->start_sel_len = (int16) strlen(prs->start_sel);
    prs->stop_sel_len = (int16) strlen(prs->stop_sel);
    prs->frag_delim_len = (int16) strlen(prs->frag_delim);
    QX_RETURN_POINTER(prs);
}
