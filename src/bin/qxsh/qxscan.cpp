/*
 * The terminal's lexer, written by hand. Each rule looks ahead only within
 * the current input (the line, or a variable's value pushed over it), and
 * where two rules could match, the longer match wins, as a generated
 * scanner would decide.
 */
#include "corvex_fe.h"

#include "qxsh/qxscan.h"

#include "common/fe_memutils.h"
#include "mb/qx_wchar.h"
#include "port/strcase.h"
#include "qxsh/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/* Start states. */
enum {
    S_INITIAL = 0,
    S_BIT = 1,
    S_COMMENT = 2,
    S_QIDENT = 3,
    S_HEX = 4,
    S_ESTRING = 5,
    S_STRING = 6,
    S_DOLLAR = 7,
    S_UIDENT = 8,
    S_USTRING = 9,
    S_CMDNAME = 10,
    S_ARGSTART = 11,
    S_ARG = 12,
    S_ARGSQUOTE = 13,
    S_ARGBACKQUOTE = 14,
    S_ARGDQUOTE = 15,
    S_WHOLELINE = 16,
    S_CMDEND = 17
};

enum LexOutcome { LEX_SEMICOLON, LEX_BACKSLASH, LEX_EOL };

/* What one call works on; the lexer is not re-entrant, like the rest of the terminal. */
ZQExpBuffer output_buf;
QxshScanState *cur_state;
OptionScanMode option_type;
char *option_quote;
int unquoted_option_chars;
size_t backtick_start_offset;

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool is_ident_start(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 128;
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

bool is_ident_cont(int c)
{
    return is_ident_start(c) || is_digit(c) || c == '$';
}

bool is_variable_char(int c)
{
    return is_ident_start(c) || is_digit(c);
}

bool is_op_char(int c)
{
    return c >= 0 && strchr("~!@#^&|`?+-*/%<>=", c) != nullptr && c != '\0';
}

bool is_self_char(int c)
{
    return c > 0 && strchr(",()[].;:+-*/%^<>=", c) != nullptr;
}

QxshScanBuffer *current_buffer()
{
    return cur_state->pushed_inputs != nullptr ? &cur_state->pushed_inputs->buf : &cur_state->line_buffer;
}

/* The byte k places ahead in the current input, or -1 past its end. */
int at(size_t k)
{
    QxshScanBuffer *b = current_buffer();
    if (b->pos + k >= b->length)
        return -1;
    return static_cast<unsigned char>(b->text[b->pos + k]);
}

bool at_end()
{
    return at(0) < 0;
}

/* Appends the next n bytes as typed: the reference text holds them at the same offsets. */
void emit(size_t n)
{
    QxshScanBuffer *b = current_buffer();
    appendBinaryZQExpBuffer(output_buf, cur_state->reference_text + b->pos, n);
    b->pos += n;
}

void skip(size_t n)
{
    current_buffer()->pos += n;
}

/* The next n bytes as typed, in a new string. */
char *extract_substring(size_t offset, size_t n)
{
    QxshScanBuffer *b = current_buffer();
    auto *s = static_cast<char *>(qx_malloc(n + 1));
    memcpy(s, cur_state->reference_text + b->pos + offset, n);
    s[n] = '\0';
    return s;
}

/*
 * In an encoding whose later bytes of a character may look like ASCII,
 * every byte after the first of a character becomes 0xFF so that no rule
 * matches inside a character. *masked gets the copy lexed (two zero bytes
 * at its end); *reference the unmasked text, or null when no copy was needed.
 */
void prepare_buffer(const char *txt, size_t len, char **masked, char **reference)
{
    auto *newtxt = static_cast<char *>(qx_malloc(len + 2));
    *reference = nullptr;
    newtxt[len] = newtxt[len + 1] = '\0';
    if (cur_state->safe_encoding) {
        memcpy(newtxt, txt, len);
    } else {
        *reference = static_cast<char *>(qx_malloc(len + 2));
        memcpy(*reference, txt, len);
        (*reference)[len] = (*reference)[len + 1] = '\0';
        size_t i = 0;
        while (i < len) {
            int thislen = ZQmblen(txt + i, cur_state->encoding);
            if (thislen < 1)
                thislen = 1;
            newtxt[i] = txt[i];
            i++;
            while (--thislen > 0 && i < len)
                newtxt[i++] = static_cast<char>(0xFF);
        }
    }
    *masked = newtxt;
}

bool variable_being_expanded(const char *varname)
{
    for (QxshStackElem *e = cur_state->pushed_inputs; e != nullptr; e = e->next)
        if (e->varname != nullptr && strcmp(e->varname, varname) == 0)
            return true;
    return false;
}

void push_new_buffer(const char *newstr, const char *varname)
{
    auto *elem = static_cast<QxshStackElem *>(qx_malloc0(sizeof(QxshStackElem)));
    size_t len = strlen(newstr);
    prepare_buffer(newstr, len, &elem->bufstring, &elem->origstring);
    elem->varname = varname != nullptr ? qx_strdup(varname) : nullptr;
    elem->buf = QxshScanBuffer{elem->bufstring, len, 0};
    elem->next = cur_state->pushed_inputs;
    cur_state->pushed_inputs = elem;
    cur_state->current_text = elem->bufstring;
    cur_state->reference_text = elem->origstring != nullptr ? elem->origstring : elem->bufstring;
}

void pop_buffer_stack(QxshScanState *state)
{
    QxshStackElem *elem = state->pushed_inputs;
    state->pushed_inputs = elem->next;
    free(elem->bufstring);
    free(elem->origstring);
    free(elem->varname);
    free(elem);
    if (state->pushed_inputs != nullptr) {
        QxshStackElem *below = state->pushed_inputs;
        state->current_text = below->bufstring;
        state->reference_text = below->origstring != nullptr ? below->origstring : below->bufstring;
    } else {
        state->current_text = state->masked_line;
        state->reference_text = state->line;
    }
}

/* The length of a variable name starting k bytes ahead (0 when none). */
size_t variable_name_length(size_t k)
{
    size_t n = 0;
    while (at(k + n) >= 0 && is_variable_char(at(k + n)))
        n++;
    return n;
}

/* ":'name'" or ":\"name\"" at the current position: the name's length, or 0 when incomplete. */
size_t quoted_reference_length()
{
    int q = at(1);
    if (at(0) != ':' || (q != '\'' && q != '"'))
        return 0;
    size_t n = variable_name_length(2);
    if (n == 0 || at(2 + n) != q)
        return 0;
    return n;
}

/* Substitutes :'name' or :"name" (name_len bytes of name after the two leading characters). */
void escape_variable(size_t name_len, bool as_ident)
{
    char *varname = extract_substring(2, name_len);
    const char *value = GetVariable(pset.variables, varname);
    free(varname);
    size_t total = name_len + 3;
    if (value == nullptr) {
        emit(total);
        return;
    }
    if (pset.connection == nullptr) {
        qxsh_error("can't escape without active connection\n");
        emit(total);
        return;
    }
    char *escaped = as_ident ? ZQescapeIdentifier(pset.connection, value, strlen(value))
                             : ZQescapeLiteral(pset.connection, value, strlen(value));
    if (escaped == nullptr) {
        qxsh_error("%s", ZQerrorMessage(pset.connection));
        emit(total);
        return;
    }
    appendZQExpBufferStr(output_buf, escaped);
    ZQfreemem(escaped);
    skip(total);
}

/* Length of a dollar-quote delimiter at the current position, or 0. */
size_t dollar_delimiter_length(bool *unclosed_ident)
{
    *unclosed_ident = false;
    if (at(0) != '$')
        return 0;
    if (at(1) == '$')
        return 2;
    if (!is_ident_start(at(1)) || at(1) < 0)
        return 0;
    size_t n = 2;
    while (at(n) >= 0 && (is_ident_start(at(n)) || is_digit(at(n)))) /* no "$" inside a tag */
        n++;
    if (at(n) == '$')
        return n + 1;
    *unclosed_ident = true;
    return 0;
}

/* A string's closing quote followed by white space holding a newline and another quote. */
size_t quote_continuation_length()
{
    size_t n = 1;
    bool newline = false;
    while (at(n) >= 0 && is_space(at(n))) {
        if (at(n) == '\n' || at(n) == '\r')
            newline = true;
        n++;
    }
    if (newline && at(n) == '\'')
        return n + 1;
    return 0;
}

/* After a closing quote k bytes ahead's end: white space, UESCAPE, white space and a quoted character. */
size_t uescape_length(size_t k)
{
    size_t n = k;
    while (at(n) >= 0 && is_space(at(n)))
        n++;
    static const char kw[] = "uescape";
    for (size_t i = 0; i < 7; i++, n++)
        if (at(n) < 0 || qx_tolower(static_cast<unsigned char>(at(n))) != kw[i])
            return 0;
    while (at(n) >= 0 && is_space(at(n)))
        n++;
    if (at(n) == '\'' && at(n + 1) >= 0 && at(n + 2) == '\'')
        return n + 3;
    return 0;
}

/*
 * At a quote inside a string or quoted identifier: a doubled quote stays
 * inside; otherwise the quote closes, in the Unicode forms together with a
 * following UESCAPE clause.
 */
void close_quote(int quote, bool unicode)
{
    if (at(1) == quote) {
        emit(2);
        return;
    }
    size_t u = unicode ? uescape_length(1) : 0;
    emit(u > 0 ? u : 1);
    cur_state->start_state = S_INITIAL;
}

/* The body of a quoted string in states 1, 4, 5, 6 and 9. */
void lex_string(int state)
{
    int c = at(0);
    if (c == '\'') {
        size_t n = quote_continuation_length();
        if (n > 0) {
            emit(n);
            return;
        }
        close_quote('\'', state == S_USTRING);
        return;
    }
    if (state == S_ESTRING && c == '\\') {
        emit(at(1) >= 0 ? 2 : 1);
        return;
    }
    size_t n = 1;
    while (at(n) >= 0 && at(n) != '\'' && !(state == S_ESTRING && at(n) == '\\'))
        n++;
    emit(n);
}

void lex_dollar_body()
{
    bool unclosed;
    size_t n = dollar_delimiter_length(&unclosed);
    if (n > 0) {
        char *delim = extract_substring(0, n);
        if (strcmp(delim, cur_state->dollar_tag) == 0) {
            free(cur_state->dollar_tag);
            cur_state->dollar_tag = nullptr;
            cur_state->start_state = S_INITIAL;
            emit(n);
        } else {
            emit(n - 1); /* its last dollar sign may open the real delimiter */
        }
        free(delim);
        return;
    }
    size_t m = 1;
    while (at(m) >= 0 && at(m) != '$')
        m++;
    emit(m);
}

void lex_comment()
{
    if (at(0) == '/' && at(1) == '*') {
        cur_state->comment_depth++;
        emit(2);
    } else if (at(0) == '*' && at(1) == '/') {
        if (cur_state->comment_depth == 0)
            cur_state->start_state = S_INITIAL;
        else
            cur_state->comment_depth--;
        emit(2);
    } else {
        emit(1);
    }
}

void lex_quoted_ident(int state)
{
    if (at(0) != '"') {
        size_t n = 1;
        while (at(n) >= 0 && at(n) != '"')
            n++;
        emit(n);
        return;
    }
    close_quote('"', state == S_UIDENT);
}

/* Digits, decimals and exponents; a number before ".." or a bare "e" part stops short. */
void lex_number()
{
    size_t n = 0;
    while (is_digit(at(n)))
        n++;
    if (at(n) == '.' && at(n + 1) == '.') {
        emit(n);
        return;
    }
    if (at(n) == '.') {
        n++;
        while (is_digit(at(n)))
            n++;
    }
    if (at(n) == 'e' || at(n) == 'E') {
        size_t e = n + 1;
        if (at(e) == '+' || at(e) == '-')
            e++;
        if (is_digit(at(e))) {
            while (is_digit(at(e)))
                e++;
            n = e;
        }
    }
    emit(n);
}

/* A run of operator characters, cut as the server's lexer cuts it. */
void lex_operator()
{
    size_t n = 0;
    while (is_op_char(at(n)))
        n++;
    for (size_t i = 1; i + 1 < n; i++) {
        if ((at(i) == '/' && at(i + 1) == '*') || (at(i) == '-' && at(i + 1) == '-')) {
            n = i;
            break;
        }
    }
    if (n > 1 && (at(n - 1) == '+' || at(n - 1) == '-')) {
        bool special = false;
        for (size_t i = 0; i + 1 < n; i++)
            if (strchr("~!@#^&|`?%", at(i)) != nullptr)
                special = true;
        if (!special) {
            while (n > 1 && (at(n - 1) == '+' || at(n - 1) == '-'))
                n--;
        }
    }
    emit(n);
}

/* One step of state 0; returns true with *outcome set when the lexer must stop. */
bool lex_initial(LexOutcome *outcome)
{
    QxshScanState *st = cur_state;
    int c = at(0);
    int c1 = at(1);
    if (is_space(c)) {
        size_t n = 1;
        while (is_space(at(n)))
            n++;
        if (output_buf->len > 0)
            emit(n);
        else
            skip(n);
        return false;
    }
    if (c == '-' && c1 == '-') {
        size_t n = 2;
        while (at(n) >= 0 && at(n) != '\n')
            n++;
        skip(n);
        return false;
    }
    if (c == '/' && c1 == '*') {
        st->comment_depth = 0;
        st->start_state = S_COMMENT;
        emit(2);
        return false;
    }
    if (c1 == '\'' && (c == 'b' || c == 'B')) {
        st->start_state = S_BIT;
        emit(2);
        return false;
    }
    if (c1 == '\'' && (c == 'x' || c == 'X')) {
        st->start_state = S_HEX;
        emit(2);
        return false;
    }
    if (c1 == '\'' && (c == 'n' || c == 'N')) {
        emit(1);
        return false;
    }
    if (c1 == '\'' && (c == 'e' || c == 'E')) {
        st->start_state = S_ESTRING;
        emit(2);
        return false;
    }
    if (c == '\'') {
        st->start_state = standard_strings() ? S_STRING : S_ESTRING;
        emit(1);
        return false;
    }
    if ((c == 'u' || c == 'U') && c1 == '&') {
        if (at(2) == '\'') {
            st->start_state = S_USTRING;
            emit(3);
        } else if (at(2) == '"') {
            st->start_state = S_UIDENT;
            emit(3);
        } else {
            emit(1);
        }
        return false;
    }
    if (c == '$') {
        bool unclosed;
        size_t n = dollar_delimiter_length(&unclosed);
        if (n > 0) {
            free(st->dollar_tag);
            st->dollar_tag = extract_substring(0, n);
            st->start_state = S_DOLLAR;
            emit(n);
            return false;
        }
        size_t d = 1;
        while (is_digit(at(d)))
            d++;
        emit(d);
        return false;
    }
    if (c == '"') {
        st->start_state = S_QIDENT;
        emit(1);
        return false;
    }
    if ((c == ':' && (c1 == ':' || c1 == '=')) || (c == '.' && c1 == '.')) {
        emit(2);
        return false;
    }
    if (c == '(') {
        st->paren_depth++;
        emit(1);
        return false;
    }
    if (c == ')') {
        if (st->paren_depth > 0)
            st->paren_depth--;
        emit(1);
        return false;
    }
    if (c == ';') {
        emit(1);
        if (st->paren_depth == 0) {
            *outcome = LEX_SEMICOLON;
            return true;
        }
        return false;
    }
    if (c == '\\') {
        if (c1 == ':') {
            appendZQExpBufferChar(output_buf, ':');
            skip(2);
            return false;
        }
        skip(1);
        *outcome = LEX_BACKSLASH;
        return true;
    }
    if (c == ':') {
        size_t n = variable_name_length(1);
        if (n > 0) {
            char *varname = extract_substring(1, n);
            const char *value = GetVariable(pset.variables, varname);
            if (value == nullptr) {
                emit(n + 1);
            } else if (variable_being_expanded(varname)) {
                qxsh_error("skipping recursive expansion of variable \"%s\"\n", varname);
                emit(n + 1);
            } else {
                skip(n + 1);
                push_new_buffer(value, varname);
            }
            free(varname);
            return false;
        }
        size_t q = quoted_reference_length();
        if (q > 0) {
            escape_variable(q, c1 == '"');
            return false;
        }
        emit(1);
        return false;
    }
    if (is_digit(c) || (c == '.' && is_digit(c1))) {
        lex_number();
        return false;
    }
    if (is_ident_start(c)) {
        size_t n = 1;
        while (is_ident_cont(at(n)))
            n++;
        emit(n);
        return false;
    }
    if (is_op_char(c)) {
        if (is_self_char(c) && !is_op_char(c1))
            emit(1);
        else
            lex_operator();
        return false;
    }
    emit(1);
    return false;
}

LexOutcome lex_sql()
{
    for (;;) {
        if (at_end()) {
            if (cur_state->pushed_inputs != nullptr) {
                pop_buffer_stack(cur_state);
                continue;
            }
            return LEX_EOL;
        }
        int state = cur_state->start_state;
        switch (state) {
        case S_INITIAL: {
            LexOutcome outcome;
            if (lex_initial(&outcome))
                return outcome;
            break;
        }
        case S_BIT:
        case S_HEX:
        case S_ESTRING:
        case S_STRING:
        case S_USTRING:
            lex_string(state);
            break;
        case S_COMMENT:
            lex_comment();
            break;
        case S_QIDENT:
        case S_UIDENT:
            lex_quoted_ident(state);
            break;
        case S_DOLLAR:
            lex_dollar_body();
            break;
        default:
            fprintf(stderr, "invalid YY_START\n");
            exit(1);
        }
    }
}

void begin_call(QxshScanState *state, ZQExpBuffer buf)
{
    cur_state = state;
    output_buf = buf;
}

} // namespace

QxshScanState *qxsh_scan_create()
{
    auto *state = static_cast<QxshScanState *>(qx_malloc0(sizeof(QxshScanState)));
    qxsh_scan_reset(state);
    return state;
}

void qxsh_scan_destroy(QxshScanState *state)
{
    qxsh_scan_finish(state);
    qxsh_scan_reset(state);
    free(state);
}

void qxsh_scan_setup(QxshScanState *state, const char *line, int line_len)
{
    /* a line left over from an earlier call is dropped first */
    qxsh_scan_finish(state);
    cur_state = state;
    state->encoding = pset.client_encoding;
    state->safe_encoding = qx_valid_server_encoding_id(state->encoding);
    char *reference;
    prepare_buffer(line, static_cast<size_t>(line_len), &state->masked_line, &reference);
    free(reference); /* the caller's line is the reference */
    state->line = line;
    state->line_buffer = QxshScanBuffer{state->masked_line, static_cast<size_t>(line_len), 0};
    state->current_text = state->masked_line;
    state->reference_text = line;
}

ScanResult qxsh_scan(QxshScanState *state, ZQExpBuffer query_buf, PromptKind *prompt)
{
    begin_call(state, query_buf);
    LexOutcome lexresult = lex_sql();
    switch (lexresult) {
    case LEX_SEMICOLON:
        *prompt = PROMPT_READY;
        return QXSCAN_SEMICOLON;
    case LEX_BACKSLASH:
        *prompt = PROMPT_READY;
        return QXSCAN_BACKSLASH;
    case LEX_EOL:
        break;
    }
    switch (state->start_state) {
    case S_INITIAL:
        if (state->paren_depth > 0) {
            *prompt = PROMPT_PAREN;
            return QXSCAN_INCOMPLETE;
        }
        if (query_buf->len > 0) {
            *prompt = PROMPT_CONTINUE;
            return QXSCAN_EOL;
        }
        *prompt = PROMPT_READY;
        return QXSCAN_INCOMPLETE;
    case S_BIT:
    case S_HEX:
    case S_ESTRING:
    case S_STRING:
    case S_USTRING:
        *prompt = PROMPT_SINGLEQUOTE;
        return QXSCAN_INCOMPLETE;
    case S_COMMENT:
        *prompt = PROMPT_COMMENT;
        return QXSCAN_INCOMPLETE;
    case S_QIDENT:
    case S_UIDENT:
        *prompt = PROMPT_DOUBLEQUOTE;
        return QXSCAN_INCOMPLETE;
    case S_DOLLAR:
        *prompt = PROMPT_DOLLARQUOTE;
        return QXSCAN_INCOMPLETE;
    default:
        fprintf(stderr, "invalid YY_START\n");
        exit(1);
    }
}

void qxsh_scan_finish(QxshScanState *state)
{
    while (state->pushed_inputs != nullptr)
        pop_buffer_stack(state);
    free(state->masked_line);
    state->masked_line = nullptr;
    state->line_buffer = QxshScanBuffer{nullptr, 0, 0};
    state->line = nullptr;
    state->current_text = state->reference_text = nullptr;
}

void qxsh_scan_reset(QxshScanState *state)
{
    state->start_state = S_INITIAL;
    state->paren_depth = 0;
    state->comment_depth = 0;
    free(state->dollar_tag);
    state->dollar_tag = nullptr;
}

bool qxsh_scan_in_quote(const QxshScanState *state)
{
    return state->start_state != S_INITIAL;
}

char *qxsh_scan_slash_command(QxshScanState *state)
{
    ZQExpBufferData mybuf;
    initZQExpBuffer(&mybuf);
    begin_call(state, &mybuf);
    size_t n = 0;
    while (at(n) >= 0 && !is_space(at(n)) && at(n) != '\\')
        n++;
    emit(n);
    char *result = qx_strdup(mybuf.data);
    termZQExpBuffer(&mybuf);
    return result;
}

namespace {

/* Runs a back-quoted command and puts its output where its text was. */
void evaluate_backtick()
{
    char *cmd = qx_strdup(output_buf->data + backtick_start_offset);
    output_buf->len = backtick_start_offset;
    output_buf->data[output_buf->len] = '\0';
    ZQExpBufferData cmd_output;
    initZQExpBuffer(&cmd_output);
    bool error = false;
    fflush(nullptr);
    FILE *fd = popen(cmd, "r");
    if (fd == nullptr) {
        qxsh_error("%s: %s\n", cmd, strerror(errno));
        error = true;
    }
    if (!error) {
        char buf[512];
        size_t result;
        do {
            result = fread(buf, 1, sizeof(buf), fd);
            if (ferror(fd)) {
                qxsh_error("%s: %s\n", cmd, strerror(errno));
                error = true;
                break;
            }
            appendBinaryZQExpBuffer(&cmd_output, buf, result);
        } while (!feof(fd));
    }
    if (fd != nullptr && pclose(fd) != 0) {
        if (!error)
            qxsh_error("%s: %s\n", cmd, strerror(errno));
        error = true;
    }
    if (ZQExpBufferBroken(&cmd_output)) {
        qxsh_error("%s: out of memory\n", cmd);
        error = true;
    }
    if (!error) {
        if (cmd_output.len > 0 && cmd_output.data[cmd_output.len - 1] == '\n')
            cmd_output.len--;
        appendBinaryZQExpBuffer(output_buf, cmd_output.data, cmd_output.len);
    }
    termZQExpBuffer(&cmd_output);
    free(cmd);
}

/* ":name" and the quoted forms inside an argument; false when not a reference at all. */
bool option_variable()
{
    size_t n = variable_name_length(1);
    if (n > 0) {
        if (option_type == OT_NO_EVAL) {
            emit(n + 1);
        } else {
            char *varname = extract_substring(1, n);
            const char *value = GetVariable(pset.variables, varname);
            free(varname);
            if (value != nullptr) {
                appendZQExpBufferStr(output_buf, value);
                skip(n + 1);
            } else {
                emit(n + 1);
            }
            *option_quote = ':';
        }
        unquoted_option_chars = 0;
        return true;
    }
    size_t q = quoted_reference_length();
    if (q > 0) {
        if (option_type == OT_NO_EVAL) {
            emit(q + 3);
        } else {
            escape_variable(q, at(1) == '"');
            *option_quote = ':';
        }
        unquoted_option_chars = 0;
        return true;
    }
    return false;
}

int hex_value(int c)
{
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* One step inside a single-quoted argument. */
void lex_single_quoted_option()
{
    int c = at(0);
    if (c == '\'') {
        if (at(1) == '\'') {
            appendZQExpBufferChar(output_buf, '\'');
            skip(2);
        } else {
            cur_state->start_state = S_ARG;
            skip(1);
        }
        return;
    }
    if (c == '\\' && at(1) >= 0) {
        int e = at(1);
        const char *simple = strchr("ntbrf", e);
        if (simple != nullptr && e != '\0') {
            static const char values[] = "\n\t\b\r\f";
            appendZQExpBufferChar(output_buf, values[simple - "ntbrf"]);
            skip(2);
            return;
        }
        if (e >= '0' && e <= '7') {
            int v = 0;
            size_t n = 1;
            while (n <= 3 && at(n) >= '0' && at(n) <= '7')
                v = v * 8 + (at(n++) - '0');
            appendZQExpBufferChar(output_buf, static_cast<char>(v));
            skip(n);
            return;
        }
        if (e == 'x' && hex_value(at(2)) >= 0) {
            int v = hex_value(at(2));
            size_t n = 3;
            if (hex_value(at(3)) >= 0) {
                v = v * 16 + hex_value(at(3));
                n = 4;
            }
            appendZQExpBufferChar(output_buf, static_cast<char>(v));
            skip(n);
            return;
        }
        skip(1);
        emit(1);
        return;
    }
    emit(1);
}

/* Removes double quotes from an identifier and folds it outside them in OT_SQLID. */
void dequote_identifier(char *s)
{
    bool inquotes = false;
    char *cp = s;
    while (*cp != '\0') {
        if (*cp == '"') {
            if (inquotes && cp[1] == '"') {
                memmove(cp, cp + 1, strlen(cp)); /* a doubled quote yields one */
                cp++;
            } else {
                inquotes = !inquotes;
                memmove(cp, cp + 1, strlen(cp));
            }
            continue;
        }
        if (!inquotes && option_type == OT_SQLID)
            *cp = static_cast<char>(qx_tolower(static_cast<unsigned char>(*cp)));
        int len = ZQmblen(cp, cur_state->encoding);
        if (len < 1)
            len = 1;
        for (int i = 0; i < len && *cp != '\0'; i++)
            cp++;
    }
}

} // namespace

char *qxsh_scan_slash_option(QxshScanState *state, OptionScanMode mode, char *quote, bool semicolon)
{
    char local_quote;
    ZQExpBufferData mybuf;
    initZQExpBuffer(&mybuf);
    begin_call(state, &mybuf);
    option_type = mode;
    option_quote = quote != nullptr ? quote : &local_quote;
    *option_quote = 0;
    unquoted_option_chars = 0;
    state->start_state = mode == OT_WHOLE_LINE ? S_WHOLELINE : S_ARGSTART;

    bool done = false;
    while (!done && !at_end()) {
        int c = at(0);
        switch (state->start_state) {
        case S_ARGSTART:
            if (is_space(c)) {
                skip(1);
            } else if (c == '|' && mode == OT_FILEPIPE) {
                emit(1);
                state->start_state = S_WHOLELINE;
            } else {
                state->start_state = S_ARG;
            }
            break;
        case S_ARG:
            if (is_space(c) || c == '\\') {
                done = true;
            } else if (c == '\'') {
                *option_quote = '\'';
                unquoted_option_chars = 0;
                state->start_state = S_ARGSQUOTE;
                skip(1);
            } else if (c == '`') {
                backtick_start_offset = output_buf->len;
                *option_quote = '`';
                unquoted_option_chars = 0;
                state->start_state = S_ARGBACKQUOTE;
                skip(1);
            } else if (c == '"') {
                emit(1);
                *option_quote = '"';
                unquoted_option_chars = 0;
                state->start_state = S_ARGDQUOTE;
            } else if (c == ':' && option_variable()) {
                /* substituted */
            } else {
                emit(1);
                unquoted_option_chars++;
            }
            break;
        case S_ARGSQUOTE:
            lex_single_quoted_option();
            break;
        case S_ARGBACKQUOTE:
            if (c == '`') {
                skip(1);
                if (mode != OT_NO_EVAL)
                    evaluate_backtick();
                state->start_state = S_ARG;
            } else {
                emit(1);
            }
            break;
        case S_ARGDQUOTE:
            emit(1);
            if (c == '"')
                state->start_state = S_ARG;
            break;
        case S_WHOLELINE:
            if (is_space(c) && output_buf->len == 0)
                skip(1);
            else
                emit(1);
            break;
        default:
            fprintf(stderr, "invalid YY_START\n");
            exit(1);
        }
    }

    char *result = nullptr;
    switch (state->start_state) {
    case S_ARGSTART:
    case S_WHOLELINE:
        break;
    case S_ARG:
        if (semicolon) {
            while (unquoted_option_chars-- > 0 && mybuf.len > 0 && mybuf.data[mybuf.len - 1] == ';')
                mybuf.data[--mybuf.len] = '\0';
        }
        if (mode == OT_SQLID || mode == OT_SQLIDHACK)
            dequote_identifier(mybuf.data);
        mybuf.len = strlen(mybuf.data);
        break;
    case S_ARGSQUOTE:
    case S_ARGBACKQUOTE:
    case S_ARGDQUOTE:
        qxsh_error("unterminated quoted string\n");
        termZQExpBuffer(&mybuf);
        state->start_state = S_INITIAL;
        return nullptr;
    default:
        fprintf(stderr, "invalid YY_START\n");
        exit(1);
    }
    state->start_state = S_INITIAL;
    if (mybuf.len > 0 || *option_quote != 0)
        result = qx_strdup(mybuf.data);
    termZQExpBuffer(&mybuf);
    return result;
}

void qxsh_scan_slash_command_end(QxshScanState *state)
{
    ZQExpBufferData mybuf;
    initZQExpBuffer(&mybuf);
    begin_call(state, &mybuf);
    if (at(0) == '\\' && at(1) == '\\')
        skip(2);
    state->start_state = S_INITIAL;
    termZQExpBuffer(&mybuf);
}
