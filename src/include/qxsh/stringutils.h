/*
 * Splitting a command line into tokens with the caller's white space,
 * one-character delimiters and quotes (multibyte-safe), and removing or
 * adding quoting.
 */
#pragma once

/*
 * The next token of s (null continues with the string given last), or null
 * at its end. Tokens point into a working copy kept between calls; they stay
 * valid until the next call with a new string or the end of the string.
 */
char *strtokx(const char *s, const char *whitespace, const char *delim, const char *quote, char escape,
              bool e_strings, bool del_quotes, int encoding);
/* Removes the quoting of a token in place. */
void strip_quotes(char *source, char quote, char escape, int encoding);
/* A new quoted copy of source (malloc'd), or null when it needs no quoting. */
char *quote_if_needed(const char *source, const char *entails_quote, char quote, char escape, int encoding);
