/*
 * What dictionaries (built-in and modules) share: the data-file path
 * builder and the stop-word list.
 */
#pragma once

#include "corvex.h"

struct StopList {
    int len;
    char **stop; /* sorted by strcmp, or null */
};

/*
 * "<share>/tsearch_data/<basename>.<extension>", palloc'd; a base name of
 * other characters than [a-z0-9_] is 22023 before any file is touched.
 */
char *get_tsearch_config_filename(const char *basename, const char *extension);

/* Fills s from the stop file fname (null or empty: an empty list); wordop may rewrite each word. */
void readstoplist(const char *fname, StopList *s, char *(*wordop)(const char *));
bool searchstoplist(StopList *s, char *key);

/* ---- the parser and dictionary contracts ---- */

/* One token type of a parser; an array of them ends with id 0. Every string is palloc'd apart. */
struct TokenTypeDescr {
    int32 id;
    char *alias;
    char *description;
};

/*
 * One lexeme of a dictionary's result; an array of them ends with a null
 * lexeme. A null result means "unknown word", an array whose first row
 * ends it means "stop word".
 */
struct TSLexeme {
    uint16 variant;
    uint16 flags;
    char *lexeme;
};

constexpr uint16 LEX_NEWPOS = 0x01; /* the position advances before this lexeme */
constexpr uint16 LEX_PREFIX = 0x02; /* a prefix lexeme in queries */
constexpr uint16 LEX_FILTER = 0x04; /* the lexeme replaces the token for the next dictionary */

/* The fourth lexize argument, through which a dictionary sees a phrase token by token. */
struct DictLexizeState {
    bool at_end;      /* in: the token passed is the end of the text */
    bool want_next;   /* out: the dictionary asks for the next token */
    void *held_state; /* the dictionary's own, carried between the calls of one attempt */
};

/*
 * The default parser's gettoken, as prsd_nexttoken gives it (0 at the end,
 * else the type with *token and *len set), for callers that skip the
 * function manager.
 */
int default_parser_next_token(void *state, char **token, int *len);

/*
 * Whether the default parser takes plain ASCII words, numbers and blanks in
 * one step; tests turn it off to compare with the character-by-character
 * rows. Always on in the server.
 */
extern bool default_parser_fast_runs;

/*
 * The simple template's lexize, as dsimple_lexize gives it, for callers
 * that hold a dictionary of that template and skip the function manager.
 */
TSLexeme *simple_dict_lexize(void *dict_data, const char *text, int len);
/*
 * The same answer without the array: the lexeme (palloc'd; its length in
 * *lexeme_len), or null with *known true for a stop word and false for a
 * word it leaves to the next dictionary.
 */
char *simple_dict_lexeme(void *dict_data, const char *text, int len, bool *known, int *lexeme_len);
/* Whether a simple dictionary accepts every word that is not a stop word. */
bool simple_dict_accepts(void *dict_data);

/* ---- headlines: a document's tokens with the query operands they match ---- */
struct QueryOperand;

struct HeadlineWord {
    uint32 selected : 1; /* matches an operand: highlighted */
    uint32 included : 1; /* part of the headline */
    uint32 replace : 1;  /* written as one space */
    uint32 repeated : 1; /* an extra copy for a further operand: never written or freed */
    uint32 skip : 1;     /* included but not written */
    uint32 unused : 3;
    uint32 type : 8;
    uint32 len : 16;
    char *word; /* the token's bytes, not NUL-terminated */
    QueryOperand *item;
};

struct HeadlineText {
    HeadlineWord *words;
    int32 capacity;
    int32 count;
    char *start_sel;
    char *stop_sel;
    char *frag_delim;
    int16 start_sel_len;
    int16 stop_sel_len;
    int16 frag_delim_len;
};
