/*
 * Shared between the raw parser entry, its token filter and the grammar:
 * the state of one raw parse. Nothing outside the parser uses this.
 */
#pragma once

#include "nodes/parsenodes.h"
#include "parser/scanner.h"

/* The grammar's token codes and value type come from the generated header. */
#include "parser/gram.h"

/* The state of one raw_parser call; core comes first (see raw_parser). */
struct RawParserState {
    ScannerWorkspace core;

    /* One token held back by the token filter. */
    bool have_lookahead;
    int lookahead_token;
    core_YYSTYPE lookahead_value;
    int lookahead_location;

    List *parsetree; /* the raw statements, set by the grammar's top rule */
};

/* The raw parser state of a scanner that raw_parser started. */
#define qx_yyget_extra(yyscanner) (*((RawParserState **) (yyscanner)))

/* Starts the grammar's part of the state: an empty statement list. */
void parser_init(RawParserState *state);

/* The token filter between scanner and grammar (merges NULLS FIRST and the like). */
int base_yylex(BASE_YYSTYPE *lvalp, int *llocp, core_yyscan_t yyscanner);

/* The grammar's error call: raises the syntax error at the current token. */
[[noreturn]] void base_yyerror(int *llocp, core_yyscan_t yyscanner, const char *message);

/* Runs the grammar; 0 on success (errors are raised, not returned). */
int base_yyparse(core_yyscan_t yyscanner);
