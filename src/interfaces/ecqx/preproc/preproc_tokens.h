/*
 * The token codes of the preprocessor's lexer and grammar. Single characters
 * are their own codes, so the named tokens start above them; the keyword
 * tokens come from the keyword lists.
 */
#pragma once

enum PreprocToken : int {
    TK_EOF_TOKEN = 0,
    TK_FIRST_NAMED = 258,
    TK_EXEC_SQL = TK_FIRST_NAMED,
    TK_IDENTIFIER,
    TK_HOST_VARIABLE,
    TK_INTEGER_CONST,
    TK_NUMBER_CONST,
    TK_STRING_CONST,
    TK_ESCAPE_STRING_CONST,
    TK_NATIONAL_STRING_CONST,
    TK_UNICODE_STRING_CONST,
    TK_UNICODE_IDENTIFIER,
    TK_DOLLAR_STRING_CONST,
    TK_BIT_STRING_CONST,
    TK_HEX_STRING_CONST,
    TK_QUOTED_TEXT,
    TK_OPERATOR_SYMBOL,
    TK_PARAMETER,
    TK_CAST_OP,
    TK_DOUBLE_DOT,
    TK_ASSIGN_OP,
    TK_IP_ADDRESS,
    TK_CPP_DIRECTIVE,
    TK_C_ARROW,
    TK_C_SHIFT_RIGHT,
    TK_C_SHIFT_LEFT,
    TK_C_LOGICAL_OR,
    TK_C_LOGICAL_AND,
    TK_C_INCREMENT,
    TK_C_DECREMENT,
    TK_C_EQUALS,
    TK_C_NOT_EQUALS,
    TK_C_ADD_ASSIGN,
    TK_C_SUB_ASSIGN,
    TK_C_MUL_ASSIGN,
    TK_C_DIV_ASSIGN,
    TK_C_MOD_ASSIGN,
    TK_C_ARROW_STAR,
    TK_C_DOT_STAR,
    TK_C_OTHER,
    /* The C-only keywords. */
    TK_C_AUTO,
    TK_C_CONST,
    TK_C_EXTERN,
    TK_C_REGISTER,
    TK_C_STATIC,
    TK_C_TYPEDEF,
    TK_C_VOLATILE,
    /* Two-word phrases joined by the token filter. */
    TK_NULLS_FIRST,
    TK_NULLS_LAST,
    TK_WITH_TIME,
    /* An interval qualifier after a type name in a declaration. */
    TK_INTERVAL_QUALIFIER,
#define QX_KEYWORD(name, token, category) TK_##token,
#include "parser/kwlist.def"
#include "ecqx_kwlist.def"
#undef QX_KEYWORD
    TK_LAST_TOKEN
};

/* The token's name without its prefix, for the token dump of the tests. */
const char *preproc_token_name(int token);
