/*
 * The regular-expression engine: compiling a pattern of wide characters and
 * matching wide-character text against it. Callers convert from the database
 * encoding with qx_mb2wchar_with_len first; offsets are in wide characters.
 */
#pragma once

#include "c.h"
#include "mb/qx_wchar.h"

/* Compile flags. */
constexpr int QX_REG_EXTENDED = 1;
constexpr int QX_REG_ADVF = 2;
constexpr int QX_REG_ADVANCED = QX_REG_EXTENDED | QX_REG_ADVF;

/* Result codes. */
constexpr int QX_REG_OKAY = 0;
constexpr int QX_REG_NOMATCH = 1;
constexpr int QX_REG_BADPAT = 2;
constexpr int QX_REG_ESPACE = 12;
constexpr int QX_REG_INVARG = 16;

/* A compiled expression; re_nsub is the number of parenthesised parts. */
struct qx_regex_t {
    size_t re_nsub;
    void *re_guts; /* the engine's private state */
};

/* One match slot: start and end offsets, -1 when the part took no part. */
struct qx_regmatch_t {
    long rm_so;
    long rm_eo;
};

/* Compiles pattern (len wide characters) under flags and collation; 0 or an error code. */
int qx_regcomp(qx_regex_t *re, const qx_wchar *pattern, size_t len, int flags, Oid collation);
/*
 * Matches string (len wide characters) from search_start; fills nmatch slots
 * of pmatch (details may be null). 0, QX_REG_NOMATCH, or an error code.
 */
int qx_regexec(qx_regex_t *re, const qx_wchar *string, size_t len, size_t search_start, void *details,
               size_t nmatch, qx_regmatch_t pmatch[], int flags);
/* Writes the text of errcode (cut to errbuf_size, NUL-terminated); returns the full length plus one. */
size_t qx_regerror(int errcode, const qx_regex_t *re, char *errbuf, size_t errbuf_size);
/* Frees what qx_regcomp allocated. */
void qx_regfree(qx_regex_t *re);
