/*
 * The json type: values are text kept exactly as written; input runs a
 * one-pass validator (a lexer that marks token boundaries and a state stack
 * with one entry per open array or object). Generation of JSON text from
 * arrays and rows lives here too.
 */
#include "utils/json.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "libzq/zqformat.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "parser/parse_coerce.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/typcache.h"
#include "utils/varlena.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum JsonTokenKind { JSON_TOKEN_PUNCT, JSON_TOKEN_STRING, JSON_TOKEN_NUMBER, JSON_TOKEN_TRUE, JSON_TOKEN_FALSE,
                     JSON_TOKEN_NULL };

struct JsonLexer {
    char *input_text;
    char *token_begin; /* nullptr at the end of input */
    char *token_end;
    JsonTokenKind token_kind;
};

enum JsonParseState : int32 {
    expect_value = 0,
    array_first = 1,
    array_after_element = 2,
    object_first = 3,
    object_after_key = 4,
    object_after_value = 5,
    object_after_comma = 6,
};

constexpr int JSON_STACK_CHUNK = 32;
/* Excerpt length a context line aims for. */
constexpr int JSON_CONTEXT_BYTES = 50;

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr bool is_word_byte(char c)
{
    unsigned char u = (unsigned char) c;
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_simple_escape(char c)
{
    switch (c) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
    default: return false;
    }
}

constexpr bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

/* The (possibly multibyte) character at s as a palloc'd string. */
char *extract_mb_char(const char *s)
{
    int len = qx_mblen(s);
    char *res = (char *) palloc((Size) len + 1);
    memcpy(res, s, (size_t) len);
    res[len] = '\0';
    return res;
}

/* errcontext for the report: the line holding token_end and up to ~50 bytes before it. */
int report_json_context(const JsonLexer *lex)
{
    const char *context_end = lex->token_end;
    const char *line_start = lex->input_text;
    const char *p = lex->input_text;
    int line_number = 1;
    while (p < context_end) {
        if (*p == '\n') {
            p++;
            line_start = p;
            line_number++;
            continue;
        }
        if (context_end - p < JSON_CONTEXT_BYTES)
            break;
        p += ((unsigned char) *p & 0x80) ? qx_mblen(p) : 1;
    }
    /* The excerpt stays on the line of token_end: later newlines move the start too. */
    for (const char *q = p; q < context_end; q++) {
        if (*q == '\n') {
            line_start = p = q + 1;
            line_number++;
        }
    }
    /* A stop a few bytes into the line shows the whole line instead. */
    if (p - line_start <= 3)
        p = line_start;
    int len = (int) (context_end - p);
    char *excerpt = (char *) palloc((Size) len + 1);
    memcpy(excerpt, p, (size_t) len);
    excerpt[len] = '\0';
    const char *prefix = p > line_start ? "..." : "";
    const char *suffix = (*context_end != '\0' && *context_end != '\n' && *context_end != '\r') ? "..." : "";
    return errcontext("JSON data, line %d: %s%s%s", line_number, prefix, excerpt, suffix);
}

char *token_text(const JsonLexer *lex)
{
    int len = (int) (lex->token_end - lex->token_begin);
    char *token = (char *) palloc((Size) len + 1);
    memcpy(token, lex->token_begin, (size_t) len);
    token[len] = '\0';
    return token;
}

[[noreturn]] void report_invalid_token(const JsonLexer *lex)
{
    char *token = token_text(lex);
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("invalid input syntax for type json"),
                    errdetail("Token \"%s\" is invalid.", token), report_json_context(lex)));
    qx_unreachable();
}

[[noreturn]] void report_lex_detail(const JsonLexer *lex, const char *detail,
                                    const char *routine = __builtin_FUNCTION())
{
    ereport_as(routine, ERROR,
               (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("invalid input syntax for type json"),
                errdetail_internal("%s", detail), report_json_context(lex)));
    qx_unreachable();
}

/* state < 0: the value is complete and something follows it. */
[[noreturn]] void report_parse_error(int state, const JsonLexer *lex)
{
    if (lex->token_begin == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("invalid input syntax for type json"),
                        errdetail("The input string ended unexpectedly."), report_json_context(lex)));
    char *token = token_text(lex);
    const char *fmt = nullptr;
    switch (state) {
    case -1: fmt = "Expected end of input, but found \"%s\"."; break;
    case expect_value: fmt = "Expected JSON value, but found \"%s\"."; break;
    case array_first: fmt = "Expected array element or \"]\", but found \"%s\"."; break;
    case array_after_element: fmt = "Expected \",\" or \"]\", but found \"%s\"."; break;
    case object_first: fmt = "Expected string or \"}\", but found \"%s\"."; break;
    case object_after_key: fmt = "Expected \":\", but found \"%s\"."; break;
    case object_after_value: fmt = "Expected \",\" or \"}\", but found \"%s\"."; break;
    case object_after_comma: fmt = "Expected string, but found \"%s\"."; break;
    default: elog(ERROR, "unexpected json parse state: %d", state);
    }
    char *detail = psprintf(fmt, token);
    report_lex_detail(lex, detail);
}

/* Bytes a string takes without a closer look: not a control byte, quote or backslash. */
constexpr auto plain_string_bytes = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 256; c++)
        t[(size_t) c] = c != '"' && c != '\\';
    return t;
}();

void json_lex_string(JsonLexer *lex)
{
    char *s = lex->token_begin + 1;
    for (;; s++) {
        while (plain_string_bytes[(unsigned char) *s])
            s++;
        unsigned char c = (unsigned char) *s;
        if (c == '"')
            break;
        if (c < 0x20) {
            lex->token_end = s;
            if (c == '\0')
                report_invalid_token(lex);
            char detail[64];
            snprintf(detail, sizeof detail, "Character with value 0x%02x must be escaped.", c);
            report_lex_detail(lex, detail);
        }
        if (c != '\\')
            continue;
        s++;
        if (*s == '\0') {
            lex->token_end = s;
            report_invalid_token(lex);
        }
        if (*s == 'u') {
            for (int i = 1; i <= 4; i++) {
                char h = s[i];
                if (h == '\0') {
                    lex->token_end = s + i;
                    report_invalid_token(lex);
                }
                if (!is_hex_digit(h)) {
                    lex->token_end = s + i + qx_mblen(s + i);
                    report_lex_detail(lex, "\"\\u\" must be followed by four hexadecimal digits.");
                }
            }
            s += 4;
        } else if (!is_simple_escape(*s)) {
            lex->token_end = s + qx_mblen(s);
            char *detail = psprintf("Escape sequence \"\\%s\" is invalid.", extract_mb_char(s));
            report_lex_detail(lex, detail);
        }
    }
    lex->token_end = s + 1;
}

/* s is the first byte after an optional minus sign. */
void json_lex_number(JsonLexer *lex, char *s)
{
    bool error = false;
    if (*s == '0')
        s++;
    else if (*s >= '1' && *s <= '9') {
        do
            s++;
        while (is_digit(*s));
    } else
        error = true;
    if (*s == '.') {
        s++;
        if (!is_digit(*s))
            error = true;
        while (is_digit(*s))
            s++;
    }
    if (*s == 'e' || *s == 'E') {
        s++;
        if (*s == '+' || *s == '-')
            s++;
        if (!is_digit(*s))
            error = true;
        while (is_digit(*s))
            s++;
    }
    for (; is_word_byte(*s); s++)
        error = true;
    lex->token_end = s;
    if (error)
        report_invalid_token(lex);
}

inline void json_lex(JsonLexer *lex)
{
    char *s = lex->token_end;
    while (is_blank(*s))
        s++;
    lex->token_begin = s;
    lex->token_kind = JSON_TOKEN_PUNCT;
    switch (*s) {
    case '\0':
        lex->token_begin = nullptr;
        lex->token_end = s;
        return;
    case '{': case '}': case '[': case ']': case ',': case ':':
        lex->token_end = s + 1;
        return;
    case '"':
        lex->token_kind = JSON_TOKEN_STRING;
        json_lex_string(lex);
        return;
    case '-':
        lex->token_kind = JSON_TOKEN_NUMBER;
        json_lex_number(lex, s + 1);
        return;
    default:
        break;
    }
    if (is_digit(*s)) {
        lex->token_kind = JSON_TOKEN_NUMBER;
        json_lex_number(lex, s);
        return;
    }
    char *p = s;
    while (is_word_byte(*p))
        p++;
    if (p == s) {
        lex->token_end = s + 1;
        report_invalid_token(lex);
    }
    lex->token_end = p;
    size_t len = (size_t) (p - s);
    if (len == 4 && memcmp(s, "true", 4) == 0)
        lex->token_kind = JSON_TOKEN_TRUE;
    else if (len == 4 && memcmp(s, "null", 4) == 0)
        lex->token_kind = JSON_TOKEN_NULL;
    else if (len == 5 && memcmp(s, "false", 5) == 0)
        lex->token_kind = JSON_TOKEN_FALSE;
    else
        report_invalid_token(lex);
}

constexpr auto word_bytes = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; c++)
        t[(size_t) c] = is_word_byte((char) c);
    return t;
}();

/* Depth the quick check follows; deeper documents go to the reporting validator. */
constexpr int JSON_QUICK_DEPTH = 1024;
/* Bytes of a string looked at one by one before the 16-byte blocks take over. */
constexpr int JSON_SHORT_RUN = 8;
/* Blanks looked at one by one before the 16-byte blocks take over. */
constexpr int JSON_SHORT_BLANKS = 4;
/* Further blanks looked at one by one, out of line, before the 16-byte blocks take over. */
constexpr int JSON_INDENT_BLANKS = 12;

/*
 * The long-run scanners of the quick check. Each is given the input's
 * terminating NUL as end and never reads past it: the 16-byte loads run only
 * while a whole block lies before end, the rest goes byte by byte and stops at
 * the NUL. They are kept out of line: most runs are short, and the inline
 * byte loops in front of them keep the grammar's code small.
 */
#if defined(__SSE2__)
inline const __m128i *block_at(const unsigned char *s) { return reinterpret_cast<const __m128i *>(s); }

/* Bytes of v that are at most limit, unsigned. */
inline __m128i bytes_at_most(__m128i v, __m128i limit) { return _mm_cmpeq_epi8(_mm_max_epu8(v, limit), limit); }

/* s advanced to the first block byte whose bit is set in found, or nullptr when none is. */
inline const unsigned char *first_found(const unsigned char *s, __m128i found)
{
    unsigned bits = (unsigned) _mm_movemask_epi8(found);
    return bits != 0 ? s + __builtin_ctz(bits) : nullptr;
}
#endif

/* The first byte at or after s that is a quote, a backslash or a control byte (the NUL at end is one). */
[[gnu::noinline]] const unsigned char *string_run_end(const unsigned char *s, const unsigned char *end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1f);
    for (; end - s >= 16; s += 16) {
        __m128i v = _mm_loadu_si128(block_at(s));
        __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                    bytes_at_most(v, last_control));
        if (const unsigned char *found = first_found(s, stop))
            return found;
    }
#else
    (void) end;
#endif
    while (plain_string_bytes[*s])
        s++;
    return s;
}

/* The first byte at or after s that is not a blank. */
[[gnu::noinline]] const unsigned char *blank_run_end(const unsigned char *s, const unsigned char *end)
{
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - s >= 16; s += 16) {
        __m128i v = _mm_loadu_si128(block_at(s));
        __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, newline), _mm_cmpeq_epi8(v, cr)));
        if (const unsigned char *found = first_found(s, _mm_cmpeq_epi8(blank, _mm_setzero_si128())))
            return found;
    }
#else
    (void) end;
#endif
    while (is_blank((char) *s))
        s++;
    return s;
}

/*
 * A blank run past the first few bytes: an indent is mostly shorter than a
 * block, and tested byte by byte its end is found by predicted branches where
 * a block's result would hold up the next token. Blanks are no NUL, so each
 * test may look at the next byte.
 */
[[gnu::noinline]] const unsigned char *indent_end(const unsigned char *s, const unsigned char *end)
{
#pragma GCC unroll 12
    for (int i = 0; i < JSON_INDENT_BLANKS; i++, s++)
        if (!is_blank((char) *s))
            return s;
    return blank_run_end(s, end);
}

/*
 * Whether the 16 bytes at s lie before end. far is the address of end - 16,
 * or 0 for an input shorter than that: one comparison with a value kept in a
 * register.
 */
inline bool far_from_end(const unsigned char *s, uintptr_t far) { return reinterpret_cast<uintptr_t>(s) <= far; }

inline uintptr_t far_limit(const unsigned char *begin, const unsigned char *end)
{
    return end - begin >= 16 ? reinterpret_cast<uintptr_t>(end - 16) : 0;
}

inline const unsigned char *string_stop(const unsigned char *s, const unsigned char *end, uintptr_t far)
{
    /*
     * Far from the end, the first bytes are tested unrolled, with no step or
     * bound per byte. Each test is a branch the predictor follows: the scan
     * itself adds no delay to finding the next token, where a block test
     * would (its stop position comes from the loaded data; measured slower
     * on short strings).
     */
    static_assert(2 * JSON_SHORT_RUN == 16);
    if (far_from_end(s, far)) {
#pragma GCC unroll 8
        for (int i = 0; i < JSON_SHORT_RUN; i++)
            if (!plain_string_bytes[s[i]])
                return s + i;
        return string_run_end(s + JSON_SHORT_RUN, end);
    }
    while (plain_string_bytes[*s])
        s++;
    return s;
}

constexpr auto blank_bytes = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; c++)
        t[(size_t) c] = is_blank((char) c);
    return t;
}();

/*
 * Runs of one blank (", " and ": ") are the common case. Every blank is at
 * most a space, so one comparison passes the usual non-blank byte.
 */
inline const unsigned char *skip_blanks(const unsigned char *s, const unsigned char *end)
{
    if (*s > ' ')
        return s;
    /* s[1] is there: s[0] is no NUL. */
    if (*s == ' ' && s[1] > ' ')
        return s + 1;
    /*
     * A line break and a short indent are tested one by one: a predicted
     * branch per byte, where a block's result would hold up the next token.
     * Blanks are no NUL, so each test may look at the next byte.
     */
#pragma GCC unroll 4
    for (int i = 0; i < JSON_SHORT_BLANKS; i++, s++)
        if (!blank_bytes[*s])
            return s;
    return indent_end(s, end);
}

/* What may follow a backslash in a string: 1 one byte, 5 "u" and four hexadecimal digits. */
constexpr auto escape_length = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; c++)
        t[(size_t) c] = is_simple_escape((char) c) ? 1 : 0;
    t['u'] = 5;
    return t;
}();

constexpr auto hex_digit_bytes = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; c++)
        t[(size_t) c] = is_hex_digit((char) c);
    return t;
}();

/* Past a string token at s (its opening quote), or nullptr when it is not one. */
inline const unsigned char *quick_string(const unsigned char *s, const unsigned char *end, uintptr_t far)
{
    for (s++;;) {
        s = string_stop(s, end, far);
        /*
         * Hides where s came from: the stop byte is loaded again here instead
         * of every byte of the scan being kept aside for this test.
         */
        __asm__("" : "+r"(s));
        if (*s == '"')
            return s + 1;
        if (*s != '\\')
            return nullptr;
        /*
         * The step past an escape is a constant on each branch: taken from
         * the table it would make every following load wait for the table.
         */
        unsigned length = escape_length[s[1]];
        if (length == 1) {
            s += 2;
            continue;
        }
        if (length == 0 || !(hex_digit_bytes[s[2]] && hex_digit_bytes[s[3]] && hex_digit_bytes[s[4]] &&
                             hex_digit_bytes[s[5]]))
            return nullptr;
        s += 6;
    }
}

/* Past a number token whose optional minus sign ends before s, or nullptr when it is not one. */
inline const unsigned char *quick_number(const unsigned char *s)
{
    if (*s == '0')
        s++;
    else if (*s >= '1' && *s <= '9') {
        do
            s++;
        while (is_digit((char) *s));
    } else
        return nullptr;
    if (*s == '.') {
        s++;
        if (!is_digit((char) *s))
            return nullptr;
        while (is_digit((char) *s))
            s++;
    }
    if (*s == 'e' || *s == 'E') {
        s++;
        if (*s == '+' || *s == '-')
            s++;
        if (!is_digit((char) *s))
            return nullptr;
        while (is_digit((char) *s))
            s++;
    }
    return word_bytes[*s] ? nullptr : s;
}

inline uint32 load32(const unsigned char *s)
{
    uint32 v;
    memcpy(&v, s, sizeof v);
    return v;
}

/*
 * Whether the word at s is the keyword kw (4 or 5 bytes), followed by no
 * further word byte. Far from the end its first four bytes are compared at
 * once.
 */
inline bool quick_keyword(const unsigned char *s, uintptr_t far, const char *kw, int len)
{
    if (far_from_end(s, far)) {
        if (load32(s) != load32(reinterpret_cast<const unsigned char *>(kw)) ||
            (len == 5 && s[4] != (unsigned char) kw[4]))
            return false;
    } else {
        for (int i = 0; i < len; i++)
            if (s[i] != (unsigned char) kw[i])
                return false;
    }
    return !word_bytes[s[len]];
}

/*
 * The same grammar as json_validate_reporting, in straight-line code with no
 * token records: most input is valid, and an invalid or very deep one is left
 * to the reporting validator, which finds the error and its context. str[len]
 * is the first NUL of str.
 *
 * closer is the byte that closes the innermost open container, NUL outside
 * every container: after a value, that byte or a comma is what may follow,
 * and at the top level the NUL that ends the input.
 */
[[gnu::aligned(64)]] bool quick_check(const char *str, size_t len)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(str);
    const unsigned char *end = s + len;
    const uintptr_t far = far_limit(s, end);
    unsigned char closers[JSON_QUICK_DEPTH + 1];
    int depth = 0;
    unsigned char closer = '\0';
    closers[0] = closer;

value:
    s = skip_blanks(s, end);
    /* Strings and numbers first, each by one comparison; the rest by the jump table. */
    if (*s == '"') {
        s = quick_string(s, end, far);
        if (s == nullptr)
            return false;
        goto after_value;
    }
    if (is_digit((char) *s)) {
        s = quick_number(s);
        if (s == nullptr)
            return false;
        goto after_value;
    }
    switch (*s) {
    case '{':
    case '[': {
        unsigned char opened_closer = (unsigned char) (*s + 2); /* "{" + 2 is "}", "[" + 2 is "]" */
        s = skip_blanks(s + 1, end);
        if (*s == opened_closer) {
            s++;
            goto after_value;
        }
        if (depth == JSON_QUICK_DEPTH)
            return false;
        closers[++depth] = closer = opened_closer;
        if (closer == '}')
            goto key;
        goto value;
    }
    case '-':
        s = quick_number(s + 1);
        break;
    case 't':
        if (!quick_keyword(s, far, "true", 4))
            return false;
        s += 4;
        goto after_value;
    case 'f':
        if (!quick_keyword(s, far, "false", 5))
            return false;
        s += 5;
        goto after_value;
    case 'n':
        if (!quick_keyword(s, far, "null", 4))
            return false;
        s += 4;
        goto after_value;
    default:
        return false;
    }
    if (s == nullptr)
        return false;
    goto after_value;

key: /* at a non-blank byte */
    if (*s != '"')
        return false;
    s = quick_string(s, end, far);
    if (s == nullptr)
        return false;
    /* The colon mostly follows the key at once. */
    if (*s != ':') {
        s = skip_blanks(s, end);
        if (*s != ':')
            return false;
    }
    s++;
    goto value;

after_value:
    s = skip_blanks(s, end);
    if (*s == ',') {
        if (closer == '}') {
            s = skip_blanks(s + 1, end);
            goto key;
        }
        if (closer == ']') {
            s++;
            goto value;
        }
        return false;
    }
    if (*s != closer)
        return false;
    if (depth == 0)
        return true; /* the NUL at end: str[len] is the first one */
    s++;
    closer = closers[--depth];
    goto after_value;
}

} // namespace

bool json_quick_check(const char *str) { return quick_check(str, strlen(str)); }

void json_validate_cstring(char *str) { json_validate_cstring_len(str, strlen(str)); }

void json_validate_cstring_len(char *str, size_t len, const char *routine)
{
    if (!quick_check(str, len))
        json_validate_reporting(str, routine);
}

void json_validate_reporting(char *str, const char *routine)
{
    JsonLexer lex;
    lex.input_text = str;
    lex.token_begin = str;
    lex.token_end = str;
    lex.token_kind = JSON_TOKEN_PUNCT;

    int stack_size = JSON_STACK_CHUNK;
    int32 *stack = (int32 *) palloc(sizeof(int32) * (Size) stack_size);
    int top = 0;
    stack[0] = expect_value;
    auto push = [&](int32 state) {
        if (top + 1 >= stack_size) {
            stack_size += JSON_STACK_CHUNK;
            stack = (int32 *) repalloc(stack, sizeof(int32) * (Size) stack_size);
        }
        stack[++top] = state;
    };

    for (;;) {
        json_lex(&lex);
        bool reapply;
        bool popped = false;
        do {
            reapply = false;
            if (lex.token_begin == nullptr)
                report_parse_error(stack[top], &lex);
            bool value_token = lex.token_kind != JSON_TOKEN_PUNCT;
            char punct = value_token ? '\0' : *lex.token_begin;
            switch (stack[top]) {
            case expect_value:
                if (value_token)
                    popped = true;
                else if (punct == '[')
                    stack[top] = array_first;
                else if (punct == '{')
                    stack[top] = object_first;
                else
                    report_parse_error(stack[top], &lex);
                break;
            case array_first:
                if (value_token)
                    stack[top] = array_after_element;
                else if (punct == ']')
                    popped = true;
                else if (punct == '[' || punct == '{') {
                    stack[top] = array_after_element;
                    push(expect_value);
                    reapply = true;
                } else
                    report_parse_error(stack[top], &lex);
                break;
            case array_after_element:
                if (punct == ']')
                    popped = true;
                else if (punct == ',')
                    push(expect_value);
                else
                    report_parse_error(stack[top], &lex);
                break;
            case object_first:
                if (lex.token_kind == JSON_TOKEN_STRING)
                    stack[top] = object_after_key;
                else if (punct == '}')
                    popped = true;
                else
                    report_parse_error(stack[top], &lex);
                break;
            case object_after_key:
                if (punct == ':') {
                    stack[top] = object_after_value;
                    push(expect_value);
                } else
                    report_parse_error(stack[top], &lex);
                break;
            case object_after_value:
                if (punct == '}')
                    popped = true;
                else if (punct == ',')
                    stack[top] = object_after_comma;
                else
                    report_parse_error(stack[top], &lex);
                break;
            case object_after_comma:
                if (lex.token_kind == JSON_TOKEN_STRING)
                    stack[top] = object_after_key;
                else
                    report_parse_error(stack[top], &lex);
                break;
            default:
                elog_as(routine, ERROR, "unexpected json parse state: %d", (int) stack[top]);
            }
        } while (reapply);
        if (!popped)
            continue;
        if (top == 0) {
            json_lex(&lex);
            if (lex.token_begin != nullptr)
                report_parse_error(-1, &lex);
            pfree(stack);
            return;
        }
        top--;
    }
}

Datum json_in(QX_FUNCTION_ARGS)
{
    char *str = QX_GETARG_CSTRING(0);
    size_t len = strlen(str);
    json_validate_cstring_len(str, len);
    return PointerGetDatum(cstring_to_text_with_len(str, (int) len));
}

Datum json_out(QX_FUNCTION_ARGS)
{
    return CStringGetDatum(text_to_cstring((text *) DatumGetPointer(QX_GETARG_DATUM(0))));
}

Datum json_recv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    int nbytes;
    char *str = zq_getmsgtext(buf, buf->len - buf->cursor, &nbytes);
    /* The converted text with one spare byte that terminates it for the lexer. */
    text *result = (text *) palloc((Size) nbytes + VARHDRSZ + 1);
    SET_VARSIZE(result, (uint32) nbytes + VARHDRSZ);
    memcpy(VARDATA(result), str, (size_t) nbytes);
    VARDATA(result)[nbytes] = '\0';
    pfree(str);
    json_validate_cstring(VARDATA(result));
    return PointerGetDatum(result);
}

Datum json_send(QX_FUNCTION_ARGS)
{
    text *t = DatumGetTextPP(QX_GETARG_DATUM(0));
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendtext(&buf, VARDATA_ANY(t), (int) VARSIZE_ANY_EXHDR(t));
    return PointerGetDatum(zq_endtypsend(&buf));
}

/* ---- generation ---- */

void escape_json(StringInfo buf, const char *str)
{
    appendStringInfoCharMacro(buf, '"');
    for (const char *p = str; *p != '\0'; p++) {
        switch (*p) {
        case '\b': appendStringInfoString(buf, "\\b"); break;
        case '\f': appendStringInfoString(buf, "\\f"); break;
        case '\n': appendStringInfoString(buf, "\\n"); break;
        case '\r': appendStringInfoString(buf, "\\r"); break;
        case '\t': appendStringInfoString(buf, "\\t"); break;
        case '"': appendStringInfoString(buf, "\\\""); break;
        case '\\': appendStringInfoString(buf, "\\\\"); break;
        default:
            if ((unsigned char) *p < 0x20)
                appendStringInfo(buf, "\\u%04x", (unsigned int) (unsigned char) *p);
            else
                appendStringInfoCharMacro(buf, *p);
            break;
        }
    }
    appendStringInfoCharMacro(buf, '"');
}

namespace {

/* Generation's own category for the json type. */
constexpr char TYPCATEGORY_JSON = 'j';

void array_to_json_internal(Datum array, StringInfo result, bool use_line_feeds);
void composite_to_json(Datum composite, StringInfo result, bool use_line_feeds);

void datum_to_json(Datum val, bool is_null, StringInfo result, char tcategory, Oid typoutputfunc)
{
    if (is_null) {
        appendStringInfoString(result, "null");
        return;
    }
    switch (tcategory) {
    case 'A': array_to_json_internal(val, result, false); return;
    case 'C': composite_to_json(val, result, false); return;
    case 'B': appendStringInfoString(result, DatumGetBool(val) ? "true" : "false"); return;
    default: break;
    }
    char *outputstr = OidOutputFunctionCall(typoutputfunc, val);
    if (tcategory == 'N') {
        /* NaN and the infinities are no JSON numbers. */
        if (strpbrk(outputstr, "NnAaIiFfTtYy") == nullptr)
            appendStringInfoString(result, outputstr);
        else
            escape_json(result, outputstr);
    } else if (tcategory == TYPCATEGORY_JSON)
        appendStringInfoString(result, outputstr);
    else
        escape_json(result, outputstr);
    pfree(outputstr);
}

void array_dim_to_json(StringInfo result, int dim, int ndims, const int *dims, const Datum *vals, const bool *nulls,
                       int *valcount, char tcategory, Oid typoutputfunc, bool use_line_feeds)
{
    const char *sep = use_line_feeds ? ",\n " : ",";
    appendStringInfoChar(result, '[');
    for (int i = 1; i <= dims[dim]; i++) {
        CHECK_FOR_INTERRUPTS();
        if (i > 1)
            appendStringInfoString(result, sep);
        if (dim + 1 == ndims) {
            datum_to_json(vals[*valcount], nulls[*valcount], result, tcategory, typoutputfunc);
            (*valcount)++;
        } else
            array_dim_to_json(result, dim + 1, ndims, dims, vals, nulls, valcount, tcategory, typoutputfunc, false);
    }
    appendStringInfoChar(result, ']');
}

void array_to_json_internal(Datum array, StringInfo result, bool use_line_feeds)
{
    ArrayValue *v = DatumGetArrayTypeP(array);
    Oid element_type = ARR_ELEMTYPE(v);
    int ndim = ARR_NDIM(v);
    int *dim = ARR_DIMS(v);
    int nitems = ArrayGetNItems(ndim, dim);
    if (nitems <= 0) {
        appendStringInfoString(result, "[]");
        return;
    }
    int16 typlen;
    bool typbyval;
    char typalign, typdelim;
    Oid typioparam, typoutputfunc;
    get_type_io_data(element_type, IOFunc_output, &typlen, &typbyval, &typalign, &typdelim, &typioparam,
                     &typoutputfunc);
    Datum *elements;
    bool *nulls;
    int nelems;
    deconstruct_array(v, element_type, typlen, typbyval, typalign, &elements, &nulls, &nelems);
    char tcategory = element_type == RECORDOID ? 'C'
                     : element_type == JSONOID ? TYPCATEGORY_JSON
                                              : TypeCategory(element_type);
    int count = 0;
    array_dim_to_json(result, 0, ndim, dim, elements, nulls, &count, tcategory, typoutputfunc, use_line_feeds);
    pfree(elements);
    pfree(nulls);
}

void composite_to_json(Datum composite, StringInfo result, bool use_line_feeds)
{
    HeapTupleHeader td = (HeapTupleHeader) qx_detoast_datum((varlena *) DatumGetPointer(composite));
    TupleDesc tupdesc = lookup_rowtype_tupdesc(HeapTupleHeaderGetTypeId(td), HeapTupleHeaderGetTypMod(td));
    HeapTupleData tmptup;
    tmptup.t_len = VARSIZE(td);
    ItemPointerSetInvalid(&tmptup.t_self);
    tmptup.t_tableOid = InvalidOid;
    tmptup.t_data = td;

    const char *sep = use_line_feeds ? ",\n " : ",";
    bool need_sep = false;
    appendStringInfoChar(result, '{');
    for (int i = 0; i < tupdesc->natts; i++) {
        Form_qx_attribute att = tupdesc->attrs[i];
        if (att->attisdropped)
            continue;
        if (need_sep)
            appendStringInfoString(result, sep);
        need_sep = true;
        escape_json(result, NameStr(att->attname));
        appendStringInfoChar(result, ':');
        bool isnull;
        Datum val = heap_getattr(&tmptup, i + 1, tupdesc, &isnull);
        Oid typid = att->atttypid;
        char tcategory = typid == RECORDARRAYOID ? 'A'
                         : typid == RECORDOID    ? 'C'
                         : typid == JSONOID      ? TYPCATEGORY_JSON
                                                 : TypeCategory(typid);
        Oid typoutput;
        bool typisvarlena;
        getTypeOutputInfo(typid, &typoutput, &typisvarlena);
        if (typisvarlena && !isnull) {
            Datum val2 = PointerGetDatum(qx_detoast_datum((varlena *) DatumGetPointer(val)));
            datum_to_json(val2, false, result, tcategory, typoutput);
            if (val2 != val)
                pfree(DatumGetPointer(val2));
        } else
            datum_to_json(val, isnull, result, tcategory, typoutput);
    }
    appendStringInfoChar(result, '}');
    DecrTupleDescRefCount(tupdesc);
}

Datum finish_json(StringInfo buf)
{
    text *t = cstring_to_text_with_len(buf->data, buf->len);
    pfree(buf->data);
    return PointerGetDatum(t);
}

} // namespace

Datum array_to_json(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    initStringInfo(&buf);
    array_to_json_internal(QX_GETARG_DATUM(0), &buf, false);
    return finish_json(&buf);
}

Datum array_to_json_pretty(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    initStringInfo(&buf);
    array_to_json_internal(QX_GETARG_DATUM(0), &buf, QX_GETARG_BOOL(1));
    return finish_json(&buf);
}

Datum row_to_json(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    initStringInfo(&buf);
    composite_to_json(QX_GETARG_DATUM(0), &buf, false);
    return finish_json(&buf);
}

Datum row_to_json_pretty(QX_FUNCTION_ARGS)
{
    StringInfoData buf;
    initStringInfo(&buf);
    composite_to_json(QX_GETARG_DATUM(0), &buf, QX_GETARG_BOOL(1));
    return finish_json(&buf);
}
