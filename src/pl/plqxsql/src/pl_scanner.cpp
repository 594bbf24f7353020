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

} // namespace

bool plqx_tok_is(const PlToken &t, const char *kw)
{
    return t.kind == PlTokKind::Ident && !t.quoted && strcmp(t.text, kw) == 0;
}

PlTokens plqx_scan(const char *src, int *lineno)
{
    int len = int(strlen(src));
    int cap = 64;
    int n = 0;
    auto *toks = static_cast<PlToken *>(palloc(sizeof(PlToken) * size_t(cap)));
    int line = 1;
    int i = 0;
    auto push = [&](PlTokKind kind, int start, int end, int tokline, const char *text, bool quoted) {
        if (n == cap) {
            cap *= 2;
            toks = static_cast<PlToken *>(repalloc(toks, sizeof(PlToken) * size_t(cap)));
        }
        toks[n++] = PlToken{kind, quoted, start, end, tokline, text};
    };
    auto count_lines = [&](int from, int to) {
        for (int k = from; k < to; k++)
            if (src[k] == '\n')
                line++;
    };
    while (i < len) {
        char c = src[i];
        if (c == '\n') {
            line++;
            i++;
            continue;
        }
        if (isspace(static_cast<unsigned char>(c))) {
            i++;
            continue;
        }
        if (c == '-' && i + 1 < len && src[i + 1] == '-') {
            while (i < len && src[i] != '\n')
                i++;
            continue;
        }
        if (c == '/' && i + 1 < len && src[i + 1] == '*') {
            /* comments nest, as in SQL */
            int startline = line;
            int depth = 0;
            while (i < len) {
                if (src[i] == '/' && i + 1 < len && src[i + 1] == '*') {
                    depth++;
                    i += 2;
                } else if (src[i] == '*' && i + 1 < len && src[i + 1] == '/') {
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
                unterminated("/* comment", startline, lineno);
            continue;
        }
        int start = i;
        int tokline = line;
        /* string literals, with an E, B, X or N prefix */
        bool prefixed = (c == 'e' || c == 'E' || c == 'b' || c == 'B' || c == 'x' || c == 'X' || c == 'n' ||
                         c == 'N') &&
                        i + 1 < len && src[i + 1] == '\'';
        if (c == '\'' || prefixed) {
            /* backslash escapes: E'...', or any plain string while standard_conforming_strings is off */
            bool escapes = c == 'e' || c == 'E' || (c == '\'' && !standard_conforming_strings);
            if (prefixed)
                i++;
            i++;
            for (;;) {
                if (i >= len)
                    unterminated("quoted string", tokline, lineno);
                if (escapes && src[i] == '\\' && i + 1 < len) {
                    i += 2;
                    continue;
                }
                if (src[i] == '\'') {
                    if (i + 1 < len && src[i + 1] == '\'') {
                        i += 2;
                        continue;
                    }
                    i++;
                    break;
                }
                i++;
            }
            count_lines(start, i);
            push(PlTokKind::String, start, i, tokline, pnstrdup(src + start, size_t(i - start)), false);
            continue;
        }
        if (c == '$') {
            /* $n, or a dollar-quoted string $tag$...$tag$ */
            if (i + 1 < len && isdigit(static_cast<unsigned char>(src[i + 1]))) {
                i++;
                while (i < len && isdigit(static_cast<unsigned char>(src[i])))
                    i++;
                push(PlTokKind::Param, start, i, tokline, pnstrdup(src + start, size_t(i - start)), false);
                continue;
            }
            int j = i + 1;
            while (j < len && src[j] != '$' && ident_cont(static_cast<unsigned char>(src[j])))
                j++;
            if (j < len && src[j] == '$') {
                int taglen = j - i + 1;
                const char *found = nullptr;
                for (int k = j + 1; k + taglen <= len; k++)
                    if (src[k] == '$' && strncmp(src + k, src + i, size_t(taglen)) == 0) {
                        found = src + k;
                        break;
                    }
                if (found == nullptr)
                    unterminated("dollar-quoted string", tokline, lineno);
                i = int(found - src) + taglen;
                count_lines(start, i);
                push(PlTokKind::String, start, i, tokline, pnstrdup(src + start, size_t(i - start)), false);
                continue;
            }
        }
        if (c == '"') {
            i++;
            char *buf = static_cast<char *>(palloc(size_t(len - i + 1)));
            int b = 0;
            for (;;) {
                if (i >= len)
                    unterminated("quoted identifier", tokline, lineno);
                if (src[i] == '"') {
                    if (i + 1 < len && src[i + 1] == '"') {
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
            count_lines(start, i);
            truncate_identifier(buf, b, false);
            push(PlTokKind::Ident, start, i, tokline, buf, true);
            continue;
        }
        if (ident_start(static_cast<unsigned char>(c))) {
            while (i < len && ident_cont(static_cast<unsigned char>(src[i])))
                i++;
            push(PlTokKind::Ident, start, i, tokline, downcase_truncate_identifier(src + start, i - start, false), false);
            continue;
        }
        if (isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && i + 1 < len && isdigit(static_cast<unsigned char>(src[i + 1])))) {
            while (i < len && isdigit(static_cast<unsigned char>(src[i])))
                i++;
            /* "1..10" is a range, not the number "1." */
            if (i < len && src[i] == '.' && !(i + 1 < len && src[i + 1] == '.')) {
                i++;
                while (i < len && isdigit(static_cast<unsigned char>(src[i])))
                    i++;
            }
            if (i < len && (src[i] == 'e' || src[i] == 'E')) {
                int k = i + 1;
                if (k < len && (src[k] == '+' || src[k] == '-'))
                    k++;
                if (k < len && isdigit(static_cast<unsigned char>(src[k]))) {
                    i = k;
                    while (i < len && isdigit(static_cast<unsigned char>(src[i])))
                        i++;
                }
            }
            push(PlTokKind::Number, start, i, tokline, pnstrdup(src + start, size_t(i - start)), false);
            continue;
        }
        /* two-character tokens the language itself uses */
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
            if (op_char(c)) {
                /* a run of operator characters; a comment start ends it */
                while (i < len && op_char(src[i]) && !(src[i] == '-' && i + 1 < len && src[i + 1] == '-') &&
                       !(src[i] == '/' && i + 1 < len && src[i + 1] == '*'))
                    i++;
                if (i == start)
                    i++;
            } else {
                i++;
            }
        }
        push(PlTokKind::Op, start, i, tokline, pnstrdup(src + start, size_t(i - start)), false);
    }
    push(PlTokKind::Eof, len, len, line, "", false);
    return PlTokens{toks, n, src};
}
