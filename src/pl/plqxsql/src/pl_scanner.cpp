// The PL/qxSQL scanner: identifiers, numbers, literals and operators with
// their byte offsets and lines.
#include "corvex.h"

#include "pl_scanner.h"

#include "parser/scanner.h"
#include "parser/scansup.h"
#include "utils/elog.h"

#include <cctype>
#include <cstring>

namespace {

bool ident_start(unsigned char c)
{
    return isalpha(c) || c == '_' || c >= 0x80;
}

bool ident_cont(unsigned char c)
{
    return isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

/* Characters that may form a multi-character SQL operator. */
bool op_char(char c)
{
    return strchr("+-*/<>=~!@#%^&|`?", c) != nullptr;
}

/* report_lineno: where the compilation's error context reads the line */
[[noreturn]] void unterminated(const char *what, int line, int *report_lineno)
{
    *report_lineno = line;
    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("unterminated %s", what)));
}

bool is_digit(char c)
{
    return isdigit(static_cast<unsigned char>(c)) != 0;
}

/*
 * One pass over the source: i is the next byte, line its line. Each scan_
 * step reads one token of its class from i (the main loop has checked that
 * one starts there) and pushes it.
 */
struct Scanner {
    const char *src;
    int len;
    int *report_lineno;
    int i = 0;
    int line = 1;
    int n = 0;
    int cap = 64; /* before toks, which is allocated with it */
    PlToken *toks;

    Scanner(const char *source, int *lineno)
        : src(source), len(int(strlen(source))), report_lineno(lineno),
          toks(static_cast<PlToken *>(palloc(sizeof(PlToken) * size_t(cap))))
    {
    }

    bool at(int k, char c) const { return k < len && src[k] == c; }

    void push_token(const PlToken &tok)
    {
        if (n == cap) {
            cap *= 2;
            toks = static_cast<PlToken *>(repalloc(toks, sizeof(PlToken) * size_t(cap)));
        }
        toks[n++] = tok;
    }
    /* A token from start to i. */
    void push(PlTokKind kind, int start, int tokline, const char *text, bool quoted = false)
    {
        push_token(PlToken{kind, quoted, start, i, tokline, text});
    }
    /* A token whose text is its source text, from start to i. */
    void push_source(PlTokKind kind, int start, int tokline)
    {
        push(kind, start, tokline, pnstrdup(src + start, size_t(i - start)));
    }
    void count_lines(int from)
    {
        for (int k = from; k < i; k++)
            if (src[k] == '\n')
                line++;
    }

    bool skip_blank_or_comment();
    void skip_block_comment();
    void scan_string(bool prefixed);
    bool scan_dollar();
    void scan_quoted_ident();
    void scan_ident();
    void scan_number();
    void scan_operator();
};

/* White space and comments between tokens: whether any was skipped at i. */
bool Scanner::skip_blank_or_comment()
{
    char c = src[i];
    if (c == '\n') {
        line++;
        i++;
        return true;
    }
    if (isspace(static_cast<unsigned char>(c))) {
        i++;
        return true;
    }
    if (c == '-' && at(i + 1, '-')) {
        while (i < len && src[i] != '\n')
            i++;
        return true;
    }
    if (c == '/' && at(i + 1, '*')) {
        skip_block_comment();
        return true;
    }
    return false;
}

/* comments nest, as in SQL */
void Scanner::skip_block_comment()
{
    int startline = line;
    int depth = 0;
    while (i < len) {
        if (src[i] == '/' && at(i + 1, '*')) {
            depth++;
            i += 2;
        } else if (src[i] == '*' && at(i + 1, '/')) {
            depth--;
            i += 2;
            if (depth == 0)
                break;
        } else {
            if (src[i] == '\n')
                line++;
            i++;
        }
    }
    if (depth != 0)
        unterminated("/* comment", startline, report_lineno);
}

/* A string literal '...', with an E, B, X or N prefix when prefixed. */
void Scanner::scan_string(bool prefixed)
{
    int start = i;
    int tokline = line;
    char c = src[i];
    /* backslash escapes: E'...', or any plain string while standard_conforming_strings is off */
    bool escapes = c == 'e' || c == 'E' || (c == '\'' && !standard_conforming_strings);
    if (prefixed)
        i++;
    i++;
    for (;;) {
        if (i >= len)
            unterminated("quoted string", tokline, report_lineno);
        if (escapes && src[i] == '\\' && i + 1 < len) {
            i += 2;
            continue;
        }
        if (src[i] == '\'') {
            if (at(i + 1, '\'')) {
                i += 2;
                continue;
            }
            i++;
            break;
        }
        i++;
    }
    count_lines(start);
    push_source(PlTokKind::String, start, tokline);
}

/* $n, or a dollar-quoted string $tag$...$tag$: whether either was read (a lone $ is an operator character). */
bool Scanner::scan_dollar()
{
    int start = i;
    int tokline = line;
    if (i + 1 < len && is_digit(src[i + 1])) {
        i++;
        while (i < len && is_digit(src[i]))
            i++;
        push_source(PlTokKind::Param, start, tokline);
        return true;
    }
    int j = i + 1;
    while (j < len && src[j] != '$' && ident_cont(static_cast<unsigned char>(src[j])))
        j++;
    if (!at(j, '$'))
        return false;
    int taglen = j - i + 1;
    const char *found = nullptr;
    for (int k = j + 1; k + taglen <= len; k++)
        if (src[k] == '$' && strncmp(src + k, src + i, size_t(taglen)) == 0) {
            found = src + k;
            break;
        }
    if (found == nullptr)
        unterminated("dollar-quoted string", tokline, report_lineno);
    i = int(found - src) + taglen;
    count_lines(start);
    push_source(PlTokKind::String, start, tokline);
    return true;
}

/* A "quoted" identifier: "" stands for one quote; never folded, never a keyword. */
void Scanner::scan_quoted_ident()
{
    int start = i;
    int tokline = line;
    i++;
    char *buf = static_cast<char *>(palloc(size_t(len - i + 1)));
    int b = 0;
    for (;;) {
        if (i >= len)
            unterminated("quoted identifier", tokline, report_lineno);
        if (src[i] == '"') {
            if (at(i + 1, '"')) {
                buf[b++] = '"';
                i += 2;
                continue;
            }
            i++;
            break;
        }
        buf[b++] = src[i++];
    }
    buf[b] = '\0';
    count_lines(start);
    truncate_identifier(buf, b, false);
    push(PlTokKind::Ident, start, tokline, buf, true);
}

/* A name or keyword, folded to lower case. */
void Scanner::scan_ident()
{
    int start = i;
    while (i < len && ident_cont(static_cast<unsigned char>(src[i])))
        i++;
    push(PlTokKind::Ident, start, line, downcase_truncate_identifier(src + start, i - start, false));
}

/* digits [. digits] [e [+-] digits], or . digits */
void Scanner::scan_number()
{
    int start = i;
    while (i < len && is_digit(src[i]))
        i++;
    /* "1..10" is a range, not the number "1." */
    if (at(i, '.') && !at(i + 1, '.')) {
        i++;
        while (i < len && is_digit(src[i]))
            i++;
    }
    if (at(i, 'e') || at(i, 'E')) {
        int k = i + 1;
        if (at(k, '+') || at(k, '-'))
            k++;
        if (k < len && is_digit(src[k])) {
            i = k;
            while (i < len && is_digit(src[i]))
                i++;
        }
    }
    push_source(PlTokKind::Number, start, line);
}

/* One of the language's two-character tokens, else a run of operator characters, else one character. */
void Scanner::scan_operator()
{
    int start = i;
    static const char *const twochar[] = {":=", "..", "<<", ">>", "::", "<=", ">=", "<>", "!=", "=>"};
    bool matched = false;
    for (const char *tc : twochar) {
        if (i + 1 < len && src[i] == tc[0] && src[i + 1] == tc[1]) {
            /* "<<" and ">>" are labels only when not part of a longer operator */
            if ((tc[0] == '<' || tc[0] == '>') && tc[0] == tc[1] && i + 2 < len && op_char(src[i + 2]) &&
                src[i + 2] != '<' && src[i + 2] != '>')
                break;
            i += 2;
            matched = true;
            break;
        }
    }
    if (!matched) {
        if (op_char(src[i])) {
            /* a run of operator characters; a comment start ends it */
            while (i < len && op_char(src[i]) && !(src[i] == '-' && at(i + 1, '-')) &&
                   !(src[i] == '/' && at(i + 1, '*')))
                i++;
            if (i == start)
                i++;
        } else {
            i++;
        }
    }
    push_source(PlTokKind::Op, start, line);
}

/* E'...', B'...', X'...' and N'...': a string whose quote follows one letter. */
bool string_prefix(const Scanner &sc, char c)
{
    return (c == 'e' || c == 'E' || c == 'b' || c == 'B' || c == 'x' || c == 'X' || c == 'n' || c == 'N') &&
           sc.at(sc.i + 1, '\'');
}

} // namespace

bool plqx_tok_is(const PlToken &t, const char *kw)
{
    return t.kind == PlTokKind::Ident && !t.quoted && strcmp(t.text, kw) == 0;
}

PlTokens plqx_scan(const char *src, int *lineno)
{
    Scanner sc(src, lineno);
    while (sc.i < sc.len) {
        if (sc.skip_blank_or_comment())
            continue;
        char c = src[sc.i];
        bool prefixed = string_prefix(sc, c);
        if (c == '\'' || prefixed)
            sc.scan_string(prefixed);
        else if (c == '$' && sc.scan_dollar())
            continue;
        else if (c == '"')
            sc.scan_quoted_ident();
        else if (ident_start(static_cast<unsigned char>(c)))
            sc.scan_ident();
        else if (is_digit(c) || (c == '.' && sc.i + 1 < sc.len && is_digit(src[sc.i + 1])))
            sc.scan_number();
        else
            sc.scan_operator();
    }
    sc.push_token(PlToken{PlTokKind::Eof, false, sc.len, sc.len, sc.line, ""});
    return PlTokens{sc.toks, sc.n, src};
}
