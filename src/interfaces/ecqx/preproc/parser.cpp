/*
 * The token filter between lexer and grammar: NULLS FIRST, NULLS LAST and
 * WITH TIME become single tokens, so one token of look-ahead decides them;
 * so does an interval qualifier after a type name in a declaration
 * ("datetime year to second x;"), in a declare section or directly after
 * EXEC SQL, whose words could otherwise start the declarator. Also the syntax-error report.
 */
#include "corvex_fe.h"

#include "preproc_extern.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <strings.h>

preproc_YYSTYPE base_yylval;

bool in_declare_section = false;
bool interval_qualifier_allowed = false;

namespace {

/* A token read ahead, with its value and text. */
struct Held {
    int token;
    preproc_YYSTYPE value;
    char *text;
};

std::deque<Held> held;
/* The two tokens returned last, newest first, and the newest one's text. */
int returned[2] = {0, 0};
std::string returned_text;
/*
 * Every token returned since the last EXEC SQL was a storage word or a type
 * word: a declaration written directly after EXEC SQL may be under way.
 */
bool declaration_after_exec_sql = false;

} // namespace

/*
 * The text of the token last returned. The lexer's own text already belongs
 * to the look-ahead when a token is held back, so the filter keeps copies.
 */
char *filtered_yytext = nullptr;

static void set_text(char *text)
{
    free(filtered_yytext);
    filtered_yytext = text;
}

static int next_token(void)
{
    if (!held.empty()) {
        Held h = held.front();
        held.pop_front();
        base_yylval = h.value;
        set_text(h.text);
        return h.token;
    }
    int token = base_yylex();
    set_text(mm_strdup(token == 0 ? "" : base_yytext));
    return token;
}

/*
 * The n-th token after the one being filtered (0 the next), read ahead as
 * needed; past the end of the input, the end. The lexer is not asked again
 * once it gave the end.
 */
static const Held &peek(size_t n)
{
    while (held.size() <= n && (held.empty() || held.back().token != 0)) {
        preproc_YYSTYPE saved = base_yylval;
        int token = base_yylex();
        held.push_back({token, base_yylval, mm_strdup(token == 0 ? "" : base_yytext)});
        base_yylval = saved;
    }
    return n < held.size() ? held[n] : held.back();
}

static bool has_string_value(int token)
{
    return token == TK_IDENTIFIER;
}

/* Drops the first n held tokens. */
static void drop_held(size_t n)
{
    for (size_t i = 0; i < n && !held.empty(); i++) {
        if (has_string_value(held.front().token))
            free(held.front().value.str);
        free(held.front().text);
        held.pop_front();
    }
}

enum IntervalWord { IW_NONE, IW_YEAR, IW_MONTH, IW_DAY, IW_HOUR, IW_MINUTE, IW_SECOND };

/* In C text the words are identifiers or C keywords, in SQL text keywords. */
static IntervalWord interval_word(int token, const char *text)
{
    switch (token) {
    case TK_YEAR: return IW_YEAR;
    case TK_MONTH: return IW_MONTH;
    case TK_DAY: return IW_DAY;
    case TK_HOUR: return IW_HOUR;
    case TK_MINUTE: return IW_MINUTE;
    case TK_SECOND: return IW_SECOND;
    case TK_IDENTIFIER: break;
    default: return IW_NONE;
    }
    static const char *const words[] = {"year", "month", "day", "hour", "minute", "second"};
    for (int i = 0; i < 6; i++)
        if (strcasecmp(text, words[i]) == 0)
            return IntervalWord(IW_YEAR + i);
    return IW_NONE;
}

static bool is_to(int token, const char *text)
{
    return token == TK_TO || (token == TK_IDENTIFIER && strcasecmp(text, "to") == 0);
}

/* The qualifiers of SQL, and the four more that declarations take. */
static bool valid_range(IntervalWord from, IntervalWord to)
{
    switch (from) {
    case IW_YEAR: return to == IW_MONTH || to == IW_MINUTE || to == IW_SECOND;
    case IW_MONTH: return to == IW_MONTH;
    case IW_DAY: return to == IW_DAY || to == IW_HOUR || to == IW_MINUTE || to == IW_SECOND;
    case IW_HOUR: return to == IW_MINUTE || to == IW_SECOND;
    case IW_MINUTE: return to == IW_SECOND;
    default: return false;
    }
}

/* A token that can end the type name of a declaration. */
static bool ends_type_name(int token)
{
    switch (token) {
    case TK_IDENTIFIER:
    case TK_INTERVAL:
    case TK_TIMESTAMP:
    case TK_DOUBLE:
    case TK_NUMERIC:
    case TK_DECIMAL:
    case TK_INT:
    case TK_CHAR:
    case TK_LONG:
    case TK_SHORT:
    case TK_SIGNED:
    case TK_UNSIGNED:
    case TK_FLOAT:
    case TK_BOOL:
    case TK_VARCHAR:
        return true;
    default:
        return false;
    }
}

static bool is_storage_word(int token)
{
    switch (token) {
    case TK_C_EXTERN:
    case TK_C_STATIC:
    case TK_C_REGISTER:
    case TK_C_AUTO:
    case TK_C_CONST:
    case TK_C_VOLATILE:
        return true;
    default:
        return false;
    }
}

/* A token that can start a declarator. */
static bool starts_declarator(int token)
{
    return token == TK_IDENTIFIER || token == '*' || token == TK_YEAR || token == TK_MONTH || token == TK_HOUR ||
           token == TK_MINUTE || token == TK_SECOND;
}

/*
 * The number of tokens from cur on that make an interval qualifier after a
 * type name, or 0. In a declare section, and in a declaration written
 * directly after EXEC SQL, the qualifier must be followed by a declarator
 * (else its word is the variable's name, as in "int year;"); after IS of
 * EXEC SQL TYPE or VAR nothing else could follow the type.
 */
static size_t interval_qualifier_length(int cur, const char *cur_text)
{
    if (!ends_type_name(returned[0]))
        return 0;
    bool after_is = returned[1] == TK_IS;
    if (!in_declare_section && !after_is && !declaration_after_exec_sql)
        return 0;
    IntervalWord last = interval_word(cur, cur_text);
    if (last == IW_NONE)
        return 0;
    size_t n = 1;
    if (is_to(peek(0).token, peek(0).text)) {
        IntervalWord to = interval_word(peek(1).token, peek(1).text);
        if (!valid_range(last, to))
            return 0;
        last = to;
        n = 3;
    }
    if (last == IW_SECOND && peek(n - 1).token == '(' && peek(n).token == TK_INTEGER_CONST && peek(n + 1).token == ')')
        n += 3;
    if (!after_is && !starts_declarator(peek(n - 1).token))
        return 0;
    return n;
}

void filter_reset(void)
{
    drop_held(held.size());
    returned[0] = returned[1] = 0;
    returned_text.clear();
    declaration_after_exec_sql = false;
    in_declare_section = false;
}

static int give(int token)
{
    if (token == TK_EXEC_SQL)
        declaration_after_exec_sql = true;
    else if (!is_storage_word(token) && !ends_type_name(token))
        declaration_after_exec_sql = false;
    returned[1] = returned[0];
    returned[0] = token;
    returned_text = filtered_yytext != nullptr ? filtered_yytext : "";
    return token;
}

int filtered_base_yylex(void)
{
    int cur_token = next_token();

    if (cur_token != TK_NULLS && cur_token != TK_WITH) {
        size_t n = interval_qualifier_length(cur_token, filtered_yytext);
        if (n == 0)
            return give(cur_token);
        /* The qualifier is dropped; what the type name was decides whether it was allowed. */
        interval_qualifier_allowed = returned[0] == TK_INTERVAL ||
                                     (returned[0] == TK_IDENTIFIER &&
                                      (returned_text == "datetime" || returned_text == "interval"));
        if (has_string_value(cur_token))
            free(base_yylval.str);
        drop_held(n - 1);
        return give(TK_INTERVAL_QUALIFIER);
    }

    const Held &next = peek(0);
    int second = 0;
    if (cur_token == TK_NULLS && (next.token == TK_FIRST || next.token == TK_LAST))
        second = next.token == TK_FIRST ? TK_NULLS_FIRST : TK_NULLS_LAST;
    else if (cur_token == TK_WITH && next.token == TK_TIME)
        second = TK_WITH_TIME;
    if (second != 0) {
        drop_held(1);
        return give(second);
    }
    return give(cur_token);
}

void base_yyerror(const char *error)
{
    mmerror(EXIT_PARSE_ERROR, ET_ERROR, "%s at or near \"%s\"", error, token_start ? token_start : (filtered_yytext ? filtered_yytext : base_yytext));
}
