/*
 * The replication command language: the scanner (normal and inside-quotes
 * states, longest match with keywords first on a tie) and the grammar of one
 * command with an optional semicolon. Written by hand: the language is a
 * handful of tokens.
 */
#include "corvex.h"

#include "lib/stringinfo.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "replication/replnodes.h"

#include <cstdio>

// Turns the text of one replication command into a parse node. replication_scanner_init must run
// first: it sets scanpos, which replication_yylex moves on token by token, leaving the value of a
// string or position in replication_yylval. The parser holds one token in lookahead, chooses its
// rule from that and never backs up. It takes a token's value before advancing, since the next
// token may overwrite it. The node ends up in replication_parse_result, while bad input leaves by
// ERROR. This state is shared by the whole process, so parses cannot overlap.
Node *replication_parse_result = nullptr;
ReplTokenValue replication_yylval;

/* The input: a copy ended by two NUL bytes, and the scan position in it. */
static char *scanbuf = nullptr;
static const char *scanpos = nullptr;

/* The text of the quoted string being collected. */
static StringInfo litbuf = nullptr;

static void startlit()
{
    litbuf = makeStringInfo();
}

static void addlit(const char *text, int len)
{
    appendBinaryStringInfo(litbuf, text, len);
}

static void addlitchar(char c)
{
    appendStringInfoChar(litbuf, c);
}

// Hands out the buffer's own memory, not a copy. This works because startlit makes a new buffer
// for each string, so a later string does not overwrite an earlier one.
static char *litbufdup()
{
    return litbuf->data;
}

// The copy is allocated in the caller's current memory context, which must outlive the scan. The
// caller's string is not needed afterwards.
void replication_scanner_init(const char *str)
{
    size_t len = strlen(str);
    char *copy = (char *) palloc(len + 2);
    memcpy(copy, str, len);
    copy[len] = copy[len + 1] = '\0';
    if (scanbuf != nullptr)
        replication_scanner_finish();
    scanbuf = copy;
    scanpos = copy;
}

void replication_scanner_finish()
{
    /* The buffer may belong to a command context already deleted; it is only forgotten then. */
    scanbuf = nullptr;
    scanpos = nullptr;
}

// Does not return, and callers rely on that: scan_quoted, for one, would otherwise loop forever at
// the terminating NUL. The message is passed through "%s", so a percent sign in it is harmless.
void replication_yyerror(const char *message)
{
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg_internal("%s", message)));
}

static bool is_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

static const struct {
    const char *text;
    int token;
} keywords[] = {
    {"BASE_BACKUP", K_BASE_BACKUP},
    {"FAST", K_FAST},
    {"IDENTIFY_SYSTEM", K_IDENTIFY_SYSTEM},
    {"LABEL", K_LABEL},
    {"NOWAIT", K_NOWAIT},
    {"PROGRESS", K_PROGRESS},
    {"WAL", K_WAL},
    {"START_REPLICATION", K_START_REPLICATION},
};

/* Length of a position token at p (letters or digits, a slash, letters or digits), or 0. */
static size_t position_length(const char *p)
{
    size_t a = 0;
    while (is_alnum(p[a]))
        a++;
    if (a == 0 || p[a] != '/')
        return 0;
    size_t b = 0;
    while (is_alnum(p[a + 1 + b]))
        b++;
    return b == 0 ? 0 : a + 1 + b;
}

// Called with scanpos just past the opening quote. For 'it''s' it adds the run "it", one quote for
// the doubled pair, then the run "s", and stops at the single quote, leaving it's as the value. An
// immediate closing quote gives an empty string.
static int scan_quoted()
{
    startlit();
    for (;;) {
        const char *p = scanpos;
        if (*p == '\0')
            replication_yyerror("unterminated quoted string");
        if (*p == '\'') {
            if (p[1] == '\'') {
                addlitchar('\'');
                scanpos = p + 2;
                continue;
            }
            scanpos = p + 1;
            replication_yylval.str = litbufdup();
            return SCONST;
        }
        size_t run = 0;
        while (p[run] != '\0' && p[run] != '\'')
            run++;
        addlit(p, (int) run);
        scanpos = p + run;
    }
}

int replication_yylex()
{
    for (;;) {
        const char *p = scanpos;
        char c = *p;
        if (c == '\0')
            return REPL_EOF;
        if (c == ' ' || c == '\t' || c == '\n') {
            scanpos++;
            continue;
        }
        size_t kwlen = 0;
        int kwtoken = 0;
        // Matching is case-sensitive and looks only at the start of the text, with no check for a
        // word boundary: "WALFAST" scans as WAL and then FAST.
        for (const auto &k : keywords) {
            size_t len = strlen(k.text);
            if (len > kwlen && strncmp(p, k.text, len) == 0) {
                kwlen = len;
                kwtoken = k.token;
            }
        }
        size_t poslen = position_length(p);
        /* Longest match; on a tie the keyword, listed first, wins. */
        if (kwlen > 0 && kwlen >= poslen) {
            scanpos = p + kwlen;
            return kwtoken;
        }
        if (poslen > 0) {
            char text[128];
            size_t n = Min(poslen, sizeof(text) - 1);
            memcpy(text, p, n);
            text[n] = '\0';
            scanpos = p + poslen;
            uint32 hi, lo;
            if (sscanf(text, "%X/%X", &hi, &lo) != 2)
                replication_yyerror("invalid streaming start location");
            replication_yylval.recptr = {hi, lo};
            return RECPTR;
        }
        if (c == ',' || c == ';') {
            scanpos++;
            // Punctuation is its own token code. The grammar accepts only the semicolon, so a
            // comma between options ends in a syntax error.
            return c;
        }
        if (c == '\'') {
            scanpos++;
            return scan_quoted();
        }
        char one[2] = {c, '\0'};
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg_internal("syntax error: unexpected character \"%s\"", one)));
    }
}

/* ---- the grammar ---- */

static int lookahead;

static void advance()
{
    lookahead = replication_yylex();
}

static qx_attribute_noreturn void syntax_error()
{
    replication_yyerror("syntax error");
}

// Collects options in any order, possibly none, until a token that is not an option; that token
// stays in lookahead for the caller to judge. Repeated options pass here and are rejected by
// parse_basebackup_options.
static Node *parse_base_backup()
{
    List *options = NIL;
    for (;;) {
        DefElem *opt;
        switch (lookahead) {
        case K_LABEL:
            advance();
            if (lookahead != SCONST)
                syntax_error();
            opt = makeDefElem((char *) "label", (Node *) makeString(replication_yylval.str));
            break;
        case K_PROGRESS: opt = makeDefElem((char *) "progress", (Node *) makeInteger(1)); break;
        case K_FAST: opt = makeDefElem((char *) "fast", (Node *) makeInteger(1)); break;
        case K_WAL: opt = makeDefElem((char *) "wal", (Node *) makeInteger(1)); break;
        case K_NOWAIT: opt = makeDefElem((char *) "nowait", (Node *) makeInteger(1)); break;
        default: {
            BaseBackupCommand *cmd = makeNode(BaseBackupCommand);
            cmd->options = options;
            return (Node *) cmd;
        }
        }
        options = lappend(options, opt);
        // Steps past the option's last token. LABEL has already advanced once to reach its string,
        // so one step here suits every case.
        advance();
    }
}

int replication_yyparse()
{
    advance();
    Node *result;
    switch (lookahead) {
    case K_IDENTIFY_SYSTEM:
        result = (Node *) makeNode(IdentifySystemCommand);
        advance();
        break;
    case K_BASE_BACKUP:
        advance();
        result = parse_base_backup();
        break;
    case K_START_REPLICATION: {
        advance();
        if (lookahead != RECPTR)
            syntax_error();
        StartReplicationCommand *cmd = makeNode(StartReplicationCommand);
        cmd->startpoint = replication_yylval.recptr;
        result = (Node *) cmd;
        advance();
        break;
    }
    default: syntax_error();
    }
    if (lookahead == ';')
        advance();
    if (lookahead != REPL_EOF)
        syntax_error();
    // Set only when the whole input has been accepted, so trailing text after the command or its
    // semicolon raises the ERROR before any node is published.
    replication_parse_result = result;
    return 0;
}
