/*
 * Time-zone abbreviation files: reading a set of abbreviations (with its
 * includes) from the share directory's "timezonesets" into the table that
 * date/time input consults. Runs inside the check routine of
 * timezone_abbreviations: problems are reported through the check-routine
 * report variables and the file is refused as a whole.
 */
#pragma once

#include "corvex.h"

#include "utils/datetime.h"

/* One abbreviation as read. */
struct TzFileEntry {
    char *abbrev;         /* lower-cased after validation */
    int32 offset;         /* seconds east of UTC */
    bool is_dst;
    int32 lineno;
    const char *filename; /* as written in the parameter or the include line */
};

/*
 * Loads abbreviation set `filename`: a table on the process heap (malloc;
 * the caller owns it), or NULL with GUC_check_errmsg and friends set (a
 * missing top-level file sets no message).
 */
TimeZoneAbbrevTable *load_tzoffsets(const char *filename);

/*
 * Reads `filename` (depth 0 for the parameter's own file) into the sorted
 * *base array of *arraysize slots holding n entries; the new count or -1.
 */
int ParseTzFile(const char *filename, int depth, TzFileEntry **base, int *arraysize, int n);

/* Splits `line` (modified in place) into *tzentry; false with the message set. */
bool splitTzLine(const char *filename, int lineno, char *line, TzFileEntry *tzentry);

/* Checks the entry's limits and lower-cases its abbreviation; false with the message set. */
bool validateTzEntry(TzFileEntry *tzentry);

/*
 * Inserts *entry into the sorted array (growing it in CurrentMemoryContext);
 * with override an equal abbreviation takes the new offset. The new count,
 * or -1 on a conflicting duplicate.
 */
int addToArray(TzFileEntry **base, int *arraysize, int n, TzFileEntry *entry, bool override);
