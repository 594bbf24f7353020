/*
 * Identifier helpers of the SQL scanner that other subsystems use.
 */
#pragma once

#include "c.h"

/*
 * Cuts an identifier of len bytes in place to at most NAMEDATALEN - 1
 * bytes, on a character boundary; with warn, a NOTICE says so first.
 */
void truncate_identifier(char *ident, int len, bool warn);

/*
 * Returns a new copy of the first len bytes of ident folded to lower case
 * (ASCII letters always; other upper-case letters as the locale says, in
 * single-byte encodings only) and cut like truncate_identifier.
 */
char *downcase_truncate_identifier(const char *ident, int len, bool warn);

/* Whether ch is SQL white space: blank, tab, newline, carriage return or form feed. */
bool scanner_isspace(char ch);

/*
 * A new copy of s with its quoting undone: a single quote gives the next
 * character (a doubled one gives one), backslash escapes \b \f \n \r \t and
 * octal escapes of up to three digits give their bytes, a backslash before
 * anything else gives that character. Null or empty gives "".
 */
char *scanstr(const char *s);
