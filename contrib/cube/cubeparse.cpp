// The cube text form:
//   box: '[' paren_list ',' paren_list ']' | paren_list ',' paren_list | paren_list | list
//   paren_list: '(' list ')'      list: NUMBER | list ',' NUMBER
// read by a small scanner and a recursive-descent parser that reports the
// first token no rule can take, as a table-driven parser would.
#include "cubedata.h"

#include "utils/elog.h"
#include "utils/palloc.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// T_OTHER carries a byte that starts no token. No grammar rule accepts it, so it ends in a syntax
// error that quotes the byte.
enum TokenKind { T_END, T_FLOAT, T_OBRACKET, T_CBRACKET, T_OPAREN, T_CPAREN, T_COMMA, T_OTHER };

// text is empty only for T_END, and cube_yyerror relies on that to tell the end of the input from
// a real token.
struct Token {
    TokenKind kind;
    std::string text;
};

/* Space, tab, newline, carriage return and form feed; not the vertical tab. */
bool is_cube_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Hands out one token per call of next(). The pointer never moves past the terminating NUL, so
// asking again at the end yields T_END again.
class CubeScanner {
public:
    explicit CubeScanner(const char *s) : p_(s) {}

    Token next()
    {
        while (is_cube_space(*p_))
            p_++;
        if (*p_ == '\0')
            return {T_END, ""};
        // Numbers are tried before the single-character tokens, because a sign or a dot may open
        // one. A lone "+" or "." gives length 0 and falls through to T_OTHER.
        size_t n = float_length(p_);
        if (n > 0) {
            Token t{T_FLOAT, std::string(p_, n)};
            p_ += n;
            return t;
        }
        char c = *p_++;
        switch (c) {
        case '[':
            return {T_OBRACKET, "["};
        case ']':
            return {T_CBRACKET, "]"};
        case '(':
            return {T_OPAREN, "("};
        case ')':
            return {T_CPAREN, ")"};
        case ',':
            return {T_COMMA, ","};
        default:
            return {T_OTHER, std::string(1, c)};
        }
    }

private:
    /* Longest number at s: [+-]? (D+ | D+ '.' D* | '.' D+) ([eE] [+-]? D+)?; 0 when none. */
    static size_t float_length(const char *s)
    {
        size_t i = 0;
        if (s[i] == '+' || s[i] == '-')
            i++;
        size_t int_digits = 0;
        while (is_digit(s[i + int_digits]))
            int_digits++;
        i += int_digits;
        if (s[i] == '.') {
            size_t frac = 0;
            while (is_digit(s[i + 1 + frac]))
                frac++;
            // A dot needs a digit on at least one side: "1." and ".5" are numbers, "." is not.
            if (int_digits == 0 && frac == 0)
                return 0;
            i += 1 + frac;
        } else if (int_digits == 0) {
            return 0;
        }
        // The exponent is taken only if it has a digit. In "1e+" the number ends after "1", and
        // the "e" becomes the next token, which the parser then refuses.
        if (s[i] == 'e' || s[i] == 'E') {
            size_t j = i + 1;
            if (s[j] == '+' || s[j] == '-')
                j++;
            size_t exp_digits = 0;
            while (is_digit(s[j + exp_digits]))
                exp_digits++;
            if (exp_digits > 0)
                i = j + exp_digits;
        }
        return i;
    }

    const char *p_;
};

[[noreturn]] void cube_yyerror(const Token &at, const char *message)
{
    if (at.text.empty())
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("bad cube representation"),
                        errdetail("%s at end of input", message)));
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("bad cube representation"),
                    errdetail("%s at or near \"%s\"", message, at.text.c_str())));
}

// Keeps one token of lookahead in cur_, and each rule leaves cur_ on the first token it did not
// consume. Number lists are carried as text until the whole input has passed the grammar, so a
// syntax error is raised before any check of dimensions and before a cube is allocated.
class CubeParser {
public:
    explicit CubeParser(const char *s) : scanner_(s) { advance(); }

    Cube *parse()
    {
        if (cur_.kind == T_OBRACKET) {
            advance();
            std::string first = paren_list();
            expect(T_COMMA);
            std::string second = paren_list();
            expect(T_CBRACKET);
            expect_end();
            return write_box(first, second);
        }
        if (cur_.kind == T_OPAREN) {
            std::string first = paren_list();
            // "(1,2)" alone is a point, while a comma after the closing parenthesis must introduce
            // a second corner.
            if (cur_.kind == T_END)
                return write_point_as_box(first);
            expect(T_COMMA);
            std::string second = paren_list();
            expect_end();
            return write_box(first, second);
        }
        // A bare list can only be a point: "1,2" means two coordinates of one corner, not two
        // corners.
        if (cur_.kind == T_FLOAT) {
            std::string only = list();
            expect_end();
            return write_point_as_box(only);
        }
        cube_yyerror(cur_, "syntax error");
    }

private:
    void advance() { cur_ = scanner_.next(); }

    void expect(TokenKind kind)
    {
        if (cur_.kind != kind)
            cube_yyerror(cur_, "syntax error");
        advance();
    }

    // Rejects trailing input such as the second list in "1,2 (3)". It does not advance, as nothing
    // follows the end.
    void expect_end()
    {
        if (cur_.kind != T_END)
            cube_yyerror(cur_, "syntax error");
    }

    /* The numbers' texts joined by single commas. */
    std::string list()
    {
        if (cur_.kind != T_FLOAT)
            cube_yyerror(cur_, "syntax error");
        // At least one number is required, so the returned text is never empty and the comma count
        // plus one is the dimension.
        std::string text = cur_.text;
        advance();
        while (cur_.kind == T_COMMA) {
            advance();
            if (cur_.kind != T_FLOAT)
                cube_yyerror(cur_, "syntax error");
            text += ",";
            text += cur_.text;
            advance();
        }
        return text;
    }

    std::string paren_list()
    {
        expect(T_OPAREN);
        std::string text = list();
        expect(T_CPAREN);
        return text;
    }

    static int delim_count(const std::string &s, char delim)
    {
        int n = 0;
        for (char c : s)
            n += c == delim;
        return n;
    }

    // The default argument is evaluated at the call, so routine names the calling function, and
    // the error is reported under that name rather than check_dim.
    static void check_dim(int dim, const char *routine = __builtin_FUNCTION())
    {
        if (dim > CUBE_MAX_DIM)
            ereport_as(routine, ERROR,
                       (errcode(ERRCODE_SYNTAX_ERROR), errmsg("bad cube representation"),
                        errdetail("A cube cannot have more than %d dimensions.", CUBE_MAX_DIM)));
    }

    /* Fills out[0..] with the list's numbers as strtod reads them. */
    static void read_numbers(const std::string &s, float8 *out)
    {
        // Expects the output of list(): for "1,2.5" the first strtod stops at the comma, the
        // second at the NUL, which ends the loop. The caller must have checked the dimension and
        // allocated room, as there is no bound here.
        const char *p = s.c_str();
        int i = 0;
        for (;;) {
            char *end;
            out[i++] = std::strtod(p, &end);
            if (*end != ',')
                break;
            p = end + 1;
        }
    }

    static Cube *write_box(const std::string &first, const std::string &second)
    {
        int dim = delim_count(first, ',') + 1;
        // Tested before the limit, so corners of 101 and 102 numbers are reported as different
        // dimensions, not as too many.
        if (delim_count(second, ',') + 1 != dim)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("bad cube representation"),
                            errdetail("Different point dimensions in (%s) and (%s).", first.c_str(),
                                      second.c_str())));
        check_dim(dim);
        Cube *c = cube_alloc((uint32) dim);
        read_numbers(first, c->x);
        // The second corner starts right after the dim numbers of the first. Corners are stored as
        // given, without sorting; cube_low and cube_high pick the smaller and larger on reading.
        read_numbers(second, c->x + dim);
        return c;
    }

    static Cube *write_point_as_box(const std::string &only)
    {
        int dim = delim_count(only, ',') + 1;
        check_dim(dim);
        Cube *c = cube_alloc((uint32) dim);
        read_numbers(only, c->x);
        // Both corners are stored even for a point: "1,2" becomes 1, 2, 1, 2.
        std::memcpy(c->x + dim, c->x, sizeof(float8) * dim);
        return c;
    }

    CubeScanner scanner_;
    Token cur_;
};

} // namespace

Cube *cube_parse(const char *str)
{
    CubeParser parser(str);
    return parser.parse();
}
