/*
 * The raw parser entry and the one-token filter between scanner and grammar.
 */
#include "corvex.h"

#include "parser/gramparse.h"
#include "parser/parser.h"

List *raw_parser(const char *str)
{
    RawParserState state;

    /* The scanner's extra data is state.core, the first member of state. */
    core_yyscan_t yyscanner = scanner_init(str, &state.core, ScanKeywords, NumScanKeywords);
    state.have_lookahead = false;
    parser_init(&state);

    /*
     * An error propagates as it is: the scanner's buffers belong to the
     * caller's memory context and go with it.
     */
    int result = base_yyparse(yyscanner);
    scanner_finish(yyscanner);

    if (result != 0)
        return NIL;
    return state.parsetree;
}

void parser_init(RawParserState *state)
{
    state->parsetree = NIL;
}

int base_yylex(BASE_YYSTYPE *lvalp, int *llocp, core_yyscan_t yyscanner)
{
    RawParserState *state = qx_yyget_extra(yyscanner);
    int token;

    if (state->have_lookahead) {
        token = state->lookahead_token;
        lvalp->core_yystype = state->lookahead_value;
        *llocp = state->lookahead_location;
        state->have_lookahead = false;
    } else {
        token = core_yylex(&lvalp->core_yystype, llocp, yyscanner);
    }

    /* Only NULLS and WITH begin a merged pair. */
    if (token != TK_NULLS && token != TK_WITH)
        return token;

    core_YYSTYPE first_value = lvalp->core_yystype;
    int first_location = *llocp;
    int next = core_yylex(&lvalp->core_yystype, llocp, yyscanner);

    if (token == TK_NULLS && next == TK_FIRST)
        return TK_NULLS_FIRST_WORDS;
    if (token == TK_NULLS && next == TK_LAST)
        return TK_NULLS_LAST_WORDS;
    if (token == TK_WITH && next == TK_TIME)
        return TK_WITH_TIME_WORDS;

    /*
     * Hold the next token back and hand out the first word again; a syntax
     * error at it then quotes both words, since the scanner has read both.
     */
    state->have_lookahead = true;
    state->lookahead_token = next;
    state->lookahead_value = lvalp->core_yystype;
    state->lookahead_location = *llocp;
    lvalp->core_yystype = first_value;
    *llocp = first_location;
    return token;
}

void base_yyerror(int *llocp, core_yyscan_t yyscanner, const char *message)
{
    (void) llocp;
    scanner_yyerror(message, yyscanner);
}
