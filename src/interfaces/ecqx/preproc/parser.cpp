/*
 * The token filter between lexer and grammar: NULLS FIRST, NULLS LAST and
 * WITH TIME become single tokens, so one token of look-ahead decides them.
 * Also the syntax-error report.
 */
#include "corvex_fe.h"

#include "preproc_extern.h"

#include <cstdlib>
#include <cstring>

preproc_YYSTYPE base_yylval;

static bool have_lookahead = false;
static int lookahead_token;
static preproc_YYSTYPE lookahead_yylval;
static char *lookahead_text = nullptr;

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
    if (have_lookahead) {
        have_lookahead = false;
        base_yylval = lookahead_yylval;
        set_text(lookahead_text);
        lookahead_text = nullptr;
        return lookahead_token;
    }
    int token = base_yylex();
    set_text(mm_strdup(token == 0 ? "" : base_yytext));
    return token;
}

int filtered_base_yylex(void)
{
    int cur_token = next_token();

    int second;
    switch (cur_token) {
    case TK_NULLS:
    case TK_WITH:
        break;
    default:
        return cur_token;
    }

    preproc_YYSTYPE cur_yylval = base_yylval;
    char *cur_text = mm_strdup(filtered_yytext);

    int next = next_token();
    if (cur_token == TK_NULLS && (next == TK_FIRST || next == TK_LAST))
        second = next == TK_FIRST ? TK_NULLS_FIRST : TK_NULLS_LAST;
    else if (cur_token == TK_WITH && next == TK_TIME)
        second = TK_WITH_TIME;
    else
        second = 0;

    if (second != 0) {
        free(cur_text);
        return second;
    }

    /* Keep the second token for the next call; give back the first. */
    have_lookahead = true;
    lookahead_token = next;
    lookahead_yylval = base_yylval;
    lookahead_text = mm_strdup(filtered_yytext);
    base_yylval = cur_yylval;
    set_text(cur_text);
    return cur_token;
}

void base_yyerror(const char *error)
{
    mmerror(EXIT_PARSE_ERROR, ET_ERROR, "%s at or near \"%s\"", error, token_start ? token_start : (filtered_yytext ? filtered_yytext : base_yytext));
}
