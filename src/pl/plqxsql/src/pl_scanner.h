/*
 * The tokens of a PL/qxSQL body. The scanner only cuts the text: the SQL
 * inside statements is passed on as slices of the source, so it knows just
 * enough SQL lexing (quotes, dollar quotes, comments) to find their ends.
 */
#pragma once

#include "corvex.h"

enum class PlTokKind : uint8 { Ident, Number, String, Op, Param, Eof };

struct PlToken {
    PlTokKind kind;
    bool quoted;      /* a "quoted" identifier: never a keyword */
    int start;        /* byte offsets into the source */
    int end;
    int lineno;
    const char *text; /* identifiers: folded to lower case unless quoted; others: the source text */
};

struct PlTokens {
    PlToken *toks;
    int ntoks;
    const char *src;
};

/*
 * Cuts src into tokens (palloc'd in the current context); an unterminated
 * quote or comment is 42601, with its first line put in *lineno.
 */
PlTokens plqx_scan(const char *src, int *lineno);
/* Whether the token is the unquoted keyword kw (lower case). */
bool plqx_tok_is(const PlToken &t, const char *kw);
