/*
 * The core SQL scanner: cuts SQL text into tokens for the grammar and for
 * server modules that scan SQL with a keyword table of their own. All its
 * state lives in the handle and in a ScannerWorkspace the caller provides,
 * so scanners nest and several may run at once.
 */
#pragma once

#include "c.h"

#include "parser/keywords.h"

/* The value of one token; which member is set depends on the token (see below). */
union core_YYSTYPE {
    int ival;            /* INTEGER_LITERAL, PARAMETER_REF */
    char *str;           /* IDENTIFIER, the literals, OPERATOR_SYMBOL: a new copy */
    const char *keyword; /* a keyword: its canonical spelling in the table, not a copy */
};

/* The scanner handle; opaque to its users. */
typedef void *core_yyscan_t;

/* Per-scan state that the scanner rules share; reachable as the handle's extra data. */
struct ScannerWorkspace {
    char *scan_buffer;      /* the text and two NUL bytes, scanned in place */
    int scan_buffer_length; /* the text's length without the NULs */

    const ScanKeyword *keywords;
    int keyword_count;

    /* A literal or quoted identifier being collected; only grows. */
    char *literal_buffer;
    int literal_length;
    int literal_allocated;

    int comment_depth;            /* nesting inside block comments */
    char *dollar_quote_tag;       /* the opening delimiter of the dollar quote being read */
    uint32 pending_surrogate;     /* first half of a UTF-16 pair in an escape string */
    bool escape_warning_pending;  /* the next escape of this plain string is warned about */
    bool literal_has_non_ascii;   /* an escape made a NUL or high-bit byte: check the encoding */
};

/* Settings that govern backslashes in string literals; read at each use. */
enum BackslashQuoteSetting : int {
    BACKSLASH_QUOTE_OFF = 0,
    BACKSLASH_QUOTE_ON = 1,
    BACKSLASH_QUOTE_SAFE_ENCODING = 2,
};
#include "guc_vars/parser/scanner.h"

/*
 * Starts a scan of str with the given keyword table. The handle and its
 * buffers live in the current memory context; the workspace must outlive
 * the scan. Raises an internal error when the handle cannot be made.
 */
core_yyscan_t scanner_init(const char *str, ScannerWorkspace *workspace,
                           const ScanKeyword *keywords, int num_keywords);

/* Ends a scan, giving back its large buffers early. */
void scanner_finish(core_yyscan_t yyscanner);

/*
 * Returns the next token's code (0 at the end of the text) and fills its
 * value and byte location. While a token is handed out, the scan buffer from
 * its location holds exactly its source text (a NUL follows it).
 */
int core_yylex(core_YYSTYPE *lvalp, int *llocp, core_yyscan_t yyscanner);

/*
 * Inside an ereport: sets the error's position to the character position of
 * byte location in the scanned text (nothing for a negative location).
 */
int scanner_errposition(int location, core_yyscan_t yyscanner);

/* Raises a syntax error (42601) quoting the current token; does not return. */
[[noreturn]] void scanner_yyerror(const char *message, core_yyscan_t yyscanner);
