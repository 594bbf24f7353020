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
