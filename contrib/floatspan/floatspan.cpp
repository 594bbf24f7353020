// The float interval's text form: a scanner and recursive-descent parser for
//   interval: boundary '(+-)' number | boundary '..' boundary | boundary '..'
//           | '..' boundary | boundary
//   boundary: number | mark number
// and the output that prints each bound with the digits it was entered with.
#include "floatspan.h"

#include "fmgr.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

// Turns text into a FloatSpan and back, and reads out its bounds, centre and size. SpanScanner
// cuts the text into tokens; SpanParser looks one token ahead, picks the form of the interval and
// stores both bounds with their digit counts and marks. floatspan_out depends on these: restore
// prints as many digits as were stored, up to 6, and FS_MARK_OPEN keeps a bound out of the text.
// The parser stores an open bound as an infinity, so it compares like any other number.
QX_MODULE_MAGIC;

// Counts from the first nonzero digit on, trailing zeros included, and stops at an exponent:
// "0.0050" gives 2 and "1.50e3" gives 3. A zero has no such digit, so its zeros count instead:
// "0.00" gives 3.
int significant_digits(const char *s)
{
    const char *p = s;
    while (*p == '+' || *p == '-' || *p == '0')
        p++;
    int zeros = 1;
    while (*p == '0' || *p == '.') {
        if (*p == '0')
            zeros++;
        p++;
    }
    int digits = 0;
    while ((*p >= '0' && *p <= '9') || *p == '.') {
        if (*p != '.')
            digits++;
        p++;
    }
    return std::min(digits > 0 ? digits : zeros, FS_MAX_DIGITS);
}

int restore(char *buf, float4 value, int n)
{
    // Beyond 6 digits a float4 may print digits that were never entered. The 0 stored for an open
    // bound would become 1.
    n = std::clamp(n, 1, 6);
    bool negative = value < 0;
    char mantissa[64];
    std::snprintf(mantissa, sizeof(mantissa), "%-15.*e", n - 1, (double) value);
    if (char *blank = std::strchr(mantissa, ' '))
        *blank = '\0';
    char *epos = std::strchr(mantissa, 'e');
    // An infinity prints without an 'e'; taking its exponent as 0 sends it out as it stands.
    int exp = epos ? std::atoi(epos + 1) : 0;
    if (exp == 0) {
        if (epos)
            *epos = '\0';
        std::strcpy(buf, mantissa);
        return (int) std::strlen(buf);
    }
    if (std::abs(exp) > 4) {
        std::strcpy(buf, mantissa);
        return (int) std::strlen(buf);
    }

    /* The significant digits alone, without sign and point. */
    char digits[16];
    int nd = 0;
    for (const char *p = mantissa; p < epos; p++)
        if (*p >= '0' && *p <= '9')
            digits[nd++] = *p;
    /* Where the point sits after the first digit, counted from the first digit. */
    int point = 1;
    std::string out = negative ? "-" : "";
    // A plain 120 would not show whether its zero is significant, so with 3 digits it becomes
    // 1.20e2 and with 2 digits 1.2e2. 12.5 has its point among the digits and goes to the next
    // branch.
    if (exp > 0 && point + exp >= n) {
        /* The point would fall at or behind the last significant digit. */
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits + 1, n - 1);
        }
        out += "e" + std::to_string(point + exp - 1);
    } else if (exp > 0) {
        out.append(digits, point + exp);
        out += '.';
        out.append(digits + point + exp, n - point - exp);
    } else {
        // 0.0125 with 3 digits has the exponent -2: one zero after the point, then 125.
        out += "0.";
        out.append((size_t) (-exp - 1), '0');
        out.append(digits, n);
    }
    std::strcpy(buf, out.c_str());
    return (int) out.size();
}

namespace {

enum TokenKind { T_END, T_NUMBER, T_RANGE, T_PLUSMINUS, T_MARK, T_OTHER };

struct Token {
    TokenKind kind;
    std::string text;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class SpanScanner {
public:
    explicit SpanScanner(const char *s) : p_(s) {}

    Token next()
    {
        while (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r' || *p_ == '\f')
            p_++;
        if (*p_ == '\0')
            return {T_END, ""};
        // Two or more dots form one token, so "1...2" reads like "1..2".
        if (p_[0] == '.' && p_[1] == '.') {
            size_t n = 0;
            while (p_[n] == '.')
                n++;
            return take(T_RANGE, n);
        }
        if (std::strncmp(p_, "(+-)", 4) == 0 || std::strncmp(p_, "'+-'", 4) == 0)
            return take(T_PLUSMINUS, 4);
        if (size_t n = number_length(p_))
            return take(T_NUMBER, n);
        if (*p_ == '<' || *p_ == '>' || *p_ == '~')
            return take(T_MARK, 1);
        // A stray character becomes a token and not an error, so that the parser can quote it in
        // its message.
        return take(T_OTHER, 1);
    }

private:
    Token take(TokenKind kind, size_t n)
    {
        Token t{kind, std::string(p_, n)};
        p_ += n;
        return t;
    }

    /* [+-]? D+ ('.' D+)? ([eE] [+-]? D+)?, or 0 when none starts at s. */
    static size_t number_length(const char *s)
    {
        size_t i = 0;
        if (s[i] == '+' || s[i] == '-')
            i++;
        size_t start = i;
        while (is_digit(s[i]))
            i++;
        if (i == start)
            return 0;
        // The point belongs to the number only if a digit follows. In "1..5" the number is thus
        // "1", and both dots are left for the range.
        if (s[i] == '.' && is_digit(s[i + 1])) {
            i++;
            while (is_digit(s[i]))
                i++;
        }
        if (s[i] == 'e' || s[i] == 'E') {
            // j runs ahead over the exponent, and i follows only if digits are found: of "2e+"
            // just the "2" is taken.
            size_t j = i + 1;
            if (s[j] == '+' || s[j] == '-')
                j++;
            if (is_digit(s[j])) {
                while (is_digit(s[j]))
                    j++;
                i = j;
            }
        }
        return i;
    }

    const char *p_;
};

struct Boundary {
    float4 value;
    int sigd;
    char ext;
};

float4 floatspan_atof(const std::string &text)
{
    return DatumGetFloat4(DirectFunctionCall1(float4in, CStringGetDatum(text.c_str())));
}

class SpanParser {
public:
    explicit SpanParser(const char *s) : scanner_(s) { advance(); }

    void parse(FloatSpan *r)
    {
        if (cur_.kind == T_RANGE) {
            advance();
            Boundary upper = boundary();
            expect_end();
            set_lower(r, {-std::numeric_limits<float4>::infinity(), 0, FS_MARK_OPEN});
            set_upper(r, upper);
            return;
        }
        Boundary first = boundary();
        // A lone number becomes both bounds, mark included. floatspan_out relies on this to print
        // it once, so "~5" comes back as "~5".
        if (cur_.kind == T_END) {
            set_lower(r, first);
            set_upper(r, first);
            return;
        }
        if (cur_.kind == T_PLUSMINUS) {
            advance();
            if (cur_.kind != T_NUMBER)
                floatspan_yyerror("syntax error");
            Boundary dev{floatspan_atof(cur_.text), significant_digits(cur_.text.c_str()), FS_MARK_NONE};
            advance();
            expect_end();
            deviation(r, first, dev);
            return;
        }
        if (cur_.kind != T_RANGE)
            floatspan_yyerror("syntax error");
        advance();
        if (cur_.kind == T_END) {
            set_lower(r, first);
            set_upper(r, {std::numeric_limits<float4>::infinity(), 0, FS_MARK_OPEN});
            return;
        }
        Boundary second = boundary();
        expect_end();
        if (first.value > second.value)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("swapped boundaries: %g is greater than %g", (double) first.value,
                                   (double) second.value)));
        set_lower(r, first);
        set_upper(r, second);
    }

private:
    void advance() { cur_ = scanner_.next(); }

    [[noreturn]] void floatspan_yyerror(const char *message)
    {
        // Only the end token has an empty text.
        if (cur_.text.empty())
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("bad floatspan representation"),
                            errdetail("%s at end of input", message)));
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("bad floatspan representation"),
                        errdetail("%s at or near \"%s\"", message, cur_.text.c_str())));
    }

    void expect_end()
    {
        if (cur_.kind != T_END)
            floatspan_yyerror("syntax error");
    }

    Boundary boundary()
    {
        char ext = FS_MARK_NONE;
        if (cur_.kind == T_MARK) {
            ext = cur_.text[0];
            advance();
        }
        if (cur_.kind != T_NUMBER)
            floatspan_yyerror("syntax error");
        Boundary b{floatspan_atof(cur_.text), significant_digits(cur_.text.c_str()), ext};
        advance();
        return b;
    }

    /* v (+-) d: each bound keeps the digits it prints with, but no fewer than v's or d's. */
    static void deviation(FloatSpan *r, const Boundary &v, const Boundary &d)
    {
        float4 lower = v.value - d.value;
        float4 upper = v.value + d.value;
        // For "10.0 (+-) 1" the bounds 9 and 11 have 1 and 2 digits in %g form, but 10.0 has 3.
        // Both therefore store 3, and the interval prints as "9.00 .. 11.0".
        int least = std::max(v.sigd, d.sigd);
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%g", (double) lower);
        set_lower(r, {lower, std::max(std::min(6, significant_digits(buf)), least), FS_MARK_NONE});
        std::snprintf(buf, sizeof(buf), "%g", (double) upper);
        set_upper(r, {upper, std::max(std::min(6, significant_digits(buf)), least), FS_MARK_NONE});
    }

    static void set_lower(FloatSpan *r, const Boundary &b)
    {
        r->lower = b.value;
        r->lower_sigd = (int8) b.sigd;
        r->lower_ext = b.ext;
    }

    static void set_upper(FloatSpan *r, const Boundary &b)
    {
        r->upper = b.value;
        r->upper_sigd = (int8) b.sigd;
        r->upper_ext = b.ext;
    }

    SpanScanner scanner_;
    Token cur_;
};

bool is_shown_mark(char ext) { return ext == FS_MARK_LT || ext == FS_MARK_GT || ext == FS_MARK_APPROX; }

} // namespace

void floatspan_parse(const char *str, FloatSpan *result)
{
    SpanParser parser(str);
    parser.parse(result);
}

QX_FUNCTION_INFO_V1(floatspan_in)
{
    auto *result = (FloatSpan *) palloc0(sizeof(FloatSpan));
    floatspan_parse(QX_GETARG_CSTRING(0), result);
    QX_RETURN_POINTER(result);
}

QX_FUNCTION_INFO_V1(floatspan_out)
{
    const auto *s = (const FloatSpan *) QX_GETARG_POINTER(0);
    // restore writes at most 12 characters, as in -1.23456e+05. Two such bounds with marks,
    // blanks, dots and the final NUL take 31 bytes; a longer form needs a larger buffer.
    char *buf = (char *) palloc(40);
    int n = 0;
    if (is_shown_mark(s->lower_ext))
        buf[n++] = s->lower_ext;
    // The marks must agree too: "<5 .. >5" has equal numbers but has to show both bounds. On this
    // path restore ends the string.
    if (s->lower == s->upper && s->lower_ext == s->upper_ext) {
        restore(buf + n, s->lower, s->lower_sigd);
        QX_RETURN_CSTRING(buf);
    }
    if (s->lower_ext != FS_MARK_OPEN) {
        n += restore(buf + n, s->lower, s->lower_sigd);
        buf[n++] = ' ';
    }
    buf[n++] = '.';
    buf[n++] = '.';
    if (s->upper_ext != FS_MARK_OPEN) {
        buf[n++] = ' ';
        if (is_shown_mark(s->upper_ext))
            buf[n++] = s->upper_ext;
        n += restore(buf + n, s->upper, s->upper_sigd);
    }
    // Needed if the upper bound is open, as nothing has ended the string after the dots.
    buf[n] = '\0';
    QX_RETURN_CSTRING(buf);
}

QX_FUNCTION_INFO_V1(floatspan_lower)
{
    return Float4GetDatum(((const FloatSpan *) QX_GETARG_POINTER(0))->lower);
}

QX_FUNCTION_INFO_V1(floatspan_upper)
{
    return Float4GetDatum(((const FloatSpan *) QX_GETARG_POINTER(0))->upper);
}

QX_FUNCTION_INFO_V1(floatspan_center)
{
    const auto *s = (const FloatSpan *) QX_GETARG_POINTER(0);
    return Float4GetDatum((float4) ((double) (s->lower + s->upper) * 0.5));
}

QX_FUNCTION_INFO_V1(floatspan_size)
{
    // An open bound makes the size Infinity; a lone number has the size 0.
    const auto *s = (const FloatSpan *) QX_GETARG_POINTER(0);
    return Float4GetDatum(std::fabs(s->upper - s->lower));
}
