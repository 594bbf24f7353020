/*
 * The preprocessor's three keyword tables: the server's SQL keywords (with
 * this grammar's tokens), the embedded-SQL keywords and the C keywords.
 */
#include "corvex_fe.h"

#include "preproc_extern.h"

#include <cstring>

// Expands each keyword list through a macro into an array, so a keyword's name, token and category
// come from one list entry. The lookups return a pointer into these arrays, or null for a word
// that is no keyword. The SQL and embedded-SQL lists are expanded a second time, with the macro
// redefined to yield strings, to give preproc_token_name its names.
#define QX_KEYWORD(name, token, category) {name, TK_##token, category},
const ScanKeyword SQLScanKeywords[] = {
#include "parser/kwlist.def"
};
const ScanKeyword ECQXScanKeywords[] = {
#include "ecqx_kwlist.def"
};
const ScanKeyword ScanCKeywords[] = {
#include "c_kwlist.def"
};
#undef QX_KEYWORD

const int NumSQLScanKeywords = lengthof(SQLScanKeywords);
const int NumECQXScanKeywords = lengthof(ECQXScanKeywords);
const int NumScanCKeywords = lengthof(ScanCKeywords);

const ScanKeyword *ScanECQXKeywordLookup(const char *text)
{
    // The SQL table comes first, so a word in both tables yields its SQL entry.
    const ScanKeyword *res = ScanKeywordLookup(text, SQLScanKeywords, NumSQLScanKeywords);
    if (res != nullptr)
        return res;
    return ScanKeywordLookup(text, ECQXScanKeywords, NumECQXScanKeywords);
}

const ScanKeyword *ScanCKeywordLookup(const char *text)
{
    /* C keywords are case sensitive: bisection with a plain comparison. */
    int low = 0;
    // The entries must be in strcmp order, or the bisection misses words. An empty table gives
    // high = -1 and the loop is skipped.
    int high = NumScanCKeywords - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        int difference = strcmp(ScanCKeywords[middle].name, text);
        if (difference == 0)
            return &ScanCKeywords[middle];
        if (difference < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

// Names are found by position: the handwritten part and then the two lists must follow the token
// numbers from TK_FIRST_NAMED on.
static const char *const named_tokens[] = {
    "EXEC_SQL", "IDENTIFIER", "HOST_VARIABLE", "INTEGER_CONST", "NUMBER_CONST", "STRING_CONST",
    "ESCAPE_STRING_CONST", "NATIONAL_STRING_CONST", "UNICODE_STRING_CONST", "UNICODE_IDENTIFIER",
    "DOLLAR_STRING_CONST", "BIT_STRING_CONST", "HEX_STRING_CONST", "QUOTED_TEXT", "OPERATOR_SYMBOL", "PARAMETER",
    "CAST_OP", "DOUBLE_DOT", "ASSIGN_OP", "IP_ADDRESS", "CPP_DIRECTIVE", "C_ARROW", "C_SHIFT_RIGHT",
    "C_SHIFT_LEFT", "C_LOGICAL_OR", "C_LOGICAL_AND", "C_INCREMENT", "C_DECREMENT", "C_EQUALS",
    "C_NOT_EQUALS", "C_ADD_ASSIGN", "C_SUB_ASSIGN", "C_MUL_ASSIGN", "C_DIV_ASSIGN", "C_MOD_ASSIGN",
    "C_ARROW_STAR", "C_DOT_STAR", "C_OTHER", "C_AUTO", "C_CONST", "C_EXTERN", "C_REGISTER", "C_STATIC",
    "C_TYPEDEF", "C_VOLATILE", "NULLS_FIRST", "NULLS_LAST", "WITH_TIME",
    "INTERVAL_QUALIFIER",
#define QX_KEYWORD(name, token, category) #token,
#include "parser/kwlist.def"
#include "ecqx_kwlist.def"
#undef QX_KEYWORD
};
// This compares counts only: a missing name stops the build, two swapped names do not.
static_assert(lengthof(named_tokens) == TK_LAST_TOKEN - TK_FIRST_NAMED);

const char *preproc_token_name(int token)
{
    if (token >= TK_FIRST_NAMED && token < TK_LAST_TOKEN)
        return named_tokens[token - TK_FIRST_NAMED];
    return nullptr;
}
