/*
 * Character helpers of text search (classification and lower-casing one
 * multibyte character at a time, in the database encoding) and the reader
 * of the UTF-8 data files in the share directory's "tsearch_data", which
 * names the file and line in every error raised while it is open. Used by
 * the input parsers, the dictionaries and dictionary modules.
 */
#pragma once

#include "corvex.h"

#include "utils/elog.h"

#include <cstdio>

struct TsearchFileReader {
    FILE *fp;
    const char *filename;
    int lineno;
    char *curline;                      /* the line being processed, or null */
    ErrorContextCallback cb;
};

/* Opens filename; false (errno set) when it cannot. On true the error context is active. */
bool tsearch_readline_begin(TsearchFileReader *stp, const char *filename);
/* The next line (palloc'd, database encoding, line end kept), or null at end of file. */
char *tsearch_readline(TsearchFileReader *stp);
/*
 * As tsearch_readline, passing over the lines that cannot be written in the
 * database encoding (untranslatable characters): a word of such a line could
 * never meet a token. Any other error is raised.
 */
char *tsearch_readline_representable(TsearchFileReader *stp);
/* Closes the file and removes the error context. */
void tsearch_readline_end(TsearchFileReader *stp);
/* The next line of fp as tsearch_readline, without the bookkeeping. */
char *t_readline(FILE *fp);

/* Non-zero when the character at ptr is of the class. */
int t_isdigit(const char *ptr);
int t_isspace(const char *ptr);
int t_isalpha(const char *ptr);
int t_isprint(const char *ptr);

/* Lower-cased, NUL-terminated palloc'd copies. */
char *lowerstr(const char *str);
char *lowerstr_with_len(const char *str, int len);
/* lowerstr_with_len, with the result's length in bytes in *outlen. */
char *lowerstr_measured(const char *str, int len, int *outlen);
