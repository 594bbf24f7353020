/*
 * The terminal's lexer: it copies input lines into the query buffer while
 * tracking enough SQL syntax (quotes, comments, dollar quotes, parentheses)
 * to know where a statement ends, substitutes variables, and lexes the name
 * and arguments of backslash commands. Its state survives from line to
 * line, so a string or comment may span lines.
 */
#pragma once

#include "libzq/zqexpbuffer.h"
#include "qxsh/prompt.h"

#include <cstddef>
#include <cstdint>

enum ScanResult { QXSCAN_SEMICOLON = 0, QXSCAN_BACKSLASH = 1, QXSCAN_INCOMPLETE = 2, QXSCAN_EOL = 3 };

/* How a backslash command's argument is lexed. */
enum OptionScanMode {
    OT_NORMAL = 0,      /* plain text, quotes and variables */
    OT_SQLID = 1,       /* a SQL identifier: quotes removed, folded to lower case outside them */
    OT_SQLIDHACK = 2,   /* a SQL identifier keeping its case */
    OT_FILEPIPE = 3,    /* a file name, or "|" and a command taking the rest of the line */
    OT_WHOLE_LINE = 4,  /* the rest of the line */
    OT_NO_EVAL = 5      /* skipped text: nothing substituted or run */
};

/* One stretch of text being lexed: the line, or a variable's value pushed over it. */
struct QxshScanBuffer {
    const char *text; /* the masked text */
    size_t length;
    size_t pos;
};

struct QxshStackElem {
    QxshScanBuffer buf;
    char *bufstring;   /* masked copy of the text (owned) */
    char *origstring;  /* unmasked copy, only in an unsafe encoding (owned) */
    char *varname;     /* the variable being expanded (owned) */
    QxshStackElem *next;
};

struct QxshScanState {
    QxshStackElem *pushed_inputs; /* innermost first */
    QxshScanBuffer line_buffer;
    char *masked_line; /* two zero bytes at the end (owned) */
    const char *line;  /* the caller's line (borrowed) */
    int32_t encoding;
    bool safe_encoding;
    const char *current_text;
    const char *reference_text;
    int start_state;
    int32_t paren_depth;
    int32_t comment_depth;
    char *dollar_tag;
};

QxshScanState *qxsh_scan_create();
void qxsh_scan_destroy(QxshScanState *state);
void qxsh_scan_setup(QxshScanState *state, const char *line, int line_len);
ScanResult qxsh_scan(QxshScanState *state, ZQExpBuffer query_buf, PromptKind *prompt);
void qxsh_scan_finish(QxshScanState *state);
void qxsh_scan_reset(QxshScanState *state);
bool qxsh_scan_in_quote(const QxshScanState *state);
/* The command name after a backslash, in a new string. */
char *qxsh_scan_slash_command(QxshScanState *state);
/*
 * The next argument in a new string, or null when there is none (or its
 * quote is unterminated). quote, when not null, receives the quote character
 * the argument used (0 for none, ':' for a variable).
 */
char *qxsh_scan_slash_option(QxshScanState *state, OptionScanMode mode, char *quote, bool semicolon);
/* Consumes a "\\" separator when one follows. */
void qxsh_scan_slash_command_end(QxshScanState *state);
