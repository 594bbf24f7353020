/*
 * The json type: a strict validator over text kept as written, and JSON
 * generation from arrays and rows. Any server code may call escape_json.
 */
#pragma once

#include "corvex.h"
#include "lib/stringinfo.h"

/*
 * Returns when str (NUL-terminated, database encoding) is one JSON value;
 * otherwise ERROR 22P02 with the offending token and a context line.
 */
void json_validate_cstring(char *str);

/* The same, for a caller that knows strlen(str) already. */
void json_validate_cstring_len(char *str, size_t len, const char *routine = __builtin_FUNCTION());

/*
 * The two halves of json_validate_cstring, for its tests: the quick check
 * is true only for one JSON value (it may refuse a valid one nested very
 * deep); the reporting validator accepts or reports exactly as above.
 */
bool json_quick_check(const char *str);
void json_validate_reporting(char *str, const char *routine = __builtin_FUNCTION());

/* Appends str to buf as a JSON string literal (quotes included). */
void escape_json(StringInfo buf, const char *str);
