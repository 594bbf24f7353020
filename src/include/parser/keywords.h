/*
 * The SQL keyword table and its lookup. The scanner looks up every word of
 * identifier shape here; the grammar decides by a keyword's category where
 * it may stand as a name; identifier quoting and the keyword listing read
 * the same table. Server modules may call the lookup with tables of their own.
 */
#pragma once

#include "c.h"

/* How reserved a keyword is. */
enum KeywordCategory : int16 {
    UNRESERVED_KEYWORD = 0,
    COL_NAME_KEYWORD = 1,       /* unreserved, but not a function or type name */
    TYPE_FUNC_NAME_KEYWORD = 2, /* reserved, but may be a function or type name */
    RESERVED_KEYWORD = 3,
};

/* One row of a keyword table. */
struct ScanKeyword {
    const char *name; /* in lower case */
    int16 value;      /* the grammar's token for the keyword */
    int16 category;   /* a KeywordCategory */
};

/* The server's keywords, sorted by name in unsigned byte order. */
extern const ScanKeyword ScanKeywords[];
extern const int32 NumScanKeywords;

/*
 * Finds text in a keyword table of num_keywords rows sorted by name. ASCII
 * letters match without regard to case; every other byte must match as it
 * is. Returns the row, or nullptr (also for a word of NAMEDATALEN bytes or
 * more). The table is read, never changed.
 */
const ScanKeyword *ScanKeywordLookup(const char *text, const ScanKeyword *keywords,
                                     int num_keywords);
