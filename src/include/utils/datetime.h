/*
 * Shared ground of the date/time types: the keyword tables the date/time
 * parser consults and the run-time table of time-zone abbreviations.
 *
 * TODO(standin:adt): only the abbreviation table's layout and its conversion
 * exist so far; the keyword tables, lookups and calendar arithmetic come
 * with the date/time types.
 */
#pragma once

#include "c.h"

#define TOKMAXLEN 10 /* longest keyword stored in a table row */

/* Token types of the zone rows. */
#define TK_ZONE 5
#define TK_DST_ZONE 6

/* One keyword row: 12 bytes. */
struct DateTokenEntry {
    char token[TOKMAXLEN]; /* lower case, not terminated when 10 long */
    char type;
    int8 value; /* for zones: 15-minute units, sign bit 7, magnitude bits 0-6 */
};
static_assert(sizeof(DateTokenEntry) == 12);

/* The abbreviation table: a row count and that many rows, sorted by token. */
struct TimeZoneAbbrevTable {
    int32 numabbrevs;
    DateTokenEntry abbrevs[1]; /* numabbrevs rows in fact */
};
#define TimeZoneAbbrevTableSize(n) (offsetof(TimeZoneAbbrevTable, abbrevs) + sizeof(DateTokenEntry) * (n))
static_assert(offsetof(TimeZoneAbbrevTable, abbrevs) == 4);

struct TzFileEntry;

/* Fills tbl (TimeZoneAbbrevTableSize(n) bytes, caller-allocated) from n sorted entries. */
void ConvertTimeZoneAbbrevs(TimeZoneAbbrevTable *tbl, const TzFileEntry *abbrevs, int n);
