/*
 * The text forms of booleans that parameters and the boolean type accept:
 * case-insensitive prefixes of "true", "false", "yes", "no", "on"/"off"
 * over at least two characters, or exactly "1" or "0".
 */
#pragma once

#include "c.h"

/* True and *result set when value is a boolean word; *result false otherwise. */
bool parse_bool(const char *value, bool *result);
/* The same over the first len bytes of value. */
bool parse_bool_with_len(const char *value, size_t len, bool *result);
