/*
 * Formatting pictures: to_char of timestamps, intervals and numbers,
 * to_date, to_timestamp and to_number (utils/adt/formatting.cpp). The SQL
 * entry points are declared in fmgrprotos.h; this header holds what other
 * server code and the tests call directly.
 */
#pragma once

#include "c.h"

/*
 * The two-letter ordinal suffix of a digit text: 1 upper case, 2 lower.
 * 22P02 when the text does not end in a digit.
 */
const char *get_th(const char *num, int type);

/* Whether the date/time (or number) picture is in its per-process cache. */
bool formatting_dch_cached(const char *picture);
bool formatting_num_cached(const char *picture);
