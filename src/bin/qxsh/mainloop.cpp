/*
 * The input loop. An interrupt while a line is awaited leaves the reader
 * with sigint_interrupt_pending set (no jump out of the handler); the loop
 * then drops the statement being typed and starts over.
 */
#include "corvex_fe.h"

#include "qxsh/mainloop.h"

#include "mb/qx_wchar.h"
#include "qxsh/command.h"
#include "qxsh/input.h"
#include "qxsh/prompt.h"
#include "qxsh/query.h"
#include "qxsh/qxscan.h"
#include "qxsh/settings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

namespace {

[[noreturn]] void out_of_memory()
{
    qxsh_error("out of memory\n");
    exit(1);
}

/* "help" alone, or followed by ";" or white space. */
bool is_help_request(const char *line)
{
    if (strncasecmp(line, "help", 4) != 0)
        return false;
    char next = line[4];
    return next == '\0' || next == ';' || isspace(static_cast<unsigned char>(next));
}

/* What the loop keeps from one line to the next. */
struct InputLoop {
    FILE *source;
    QxshScanState *scan_state;
    ZQExpBuffer query_buf;
    ZQExpBuffer previous_buf;
    ZQExpBuffer history_buf;
    PromptKind prompt_status = PROMPT_READY;
    int count_eof = 0;
    SlashCommandStatus slash_status = QXSH_CMD_UNKNOWN;
};

/* The line being scanned, and what its statements and backslash commands did. */
struct ScannedLine {
    char *text;
    /* Where the newline that joins it to the lines before ends in the query buffer, or -1. */
    long added_nl_pos;
    bool saved_in_history;
    bool success;
    /* Whether a failure ends the line, as ON_ERROR_STOP was when the line began. */
    bool die_on_error;
};

/* The next line, after the prompt when interactive; null at the end of the input. */
char *read_line(InputLoop &loop, int &successResult)
{
    fflush(stdout);
    if (pset.interactive) {
        if (loop.query_buf->len == 0)
            loop.prompt_status = PROMPT_READY;
        return gets_interactive(get_prompt(loop.prompt_status));
    }
    char *line = gets_fromFile(loop.source);
    if (line == nullptr && ferror(loop.source))
        successResult = 1;
    return line;
}

/* An interrupt while the line was awaited: the statement being typed is dropped. */
void drop_typed_statement(InputLoop &loop, char *line)
{
    sigint_interrupt_pending = 0;
    free(line);
    qxsh_scan_finish(loop.scan_state);
    qxsh_scan_reset(loop.scan_state);
    resetZQExpBuffer(loop.query_buf);
    resetZQExpBuffer(loop.history_buf);
    loop.count_eof = 0;
    loop.slash_status = QXSH_CMD_UNKNOWN;
    loop.prompt_status = PROMPT_READY;
    cancel_pressed = false;
}

/* At the end of the input: whether the loop ends, which a session does after IGNOREEOF of them in a row. */
bool ends_at_end_of_input(InputLoop &loop)
{
    if (!pset.interactive)
        return true;
    loop.count_eof++;
    int ignoreeof = GetVariableNum(pset.variables, "IGNOREEOF", 0, 10, false);
    if (loop.count_eof >= ignoreeof) {
        puts(pset.quiet ? "" : "\\q");
        return true;
    }
    if (!pset.quiet)
        printf("Use \"\\q\" to leave %s.\n", pset.program_name);
    return false;
}

/*
 * Whether the line is done with before the scanner sees it (and freed): an
 * empty line outside a quote, or "help" typed at an empty buffer.
 */
bool line_taken_before_scan(const InputLoop &loop, char *line)
{
    if (line[0] == '\0' && !qxsh_scan_in_quote(loop.scan_state)) {
        free(line);
        return true;
    }
    if (pset.interactive && loop.query_buf->len == 0 && is_help_request(line)) {
        free(line);
        puts("You are using qxsh, the command-line interface to Corvex.");
        printf("Type:  \\copyright for distribution terms\n"
               "       \\h for help with SQL commands\n"
               "       \\? for help with qxsh commands\n"
               "       \\g or terminate with semicolon to execute query\n"
               "       \\q to quit\n");
        fflush(stdout);
        return true;
    }
    return false;
}

/* An interactive line goes to the history once, when the first statement or command on it runs. */
void send_line_to_history(InputLoop &loop, ScannedLine &sl)
{
    if (pset.interactive && !sl.saved_in_history) {
        qx_append_history(sl.text, loop.history_buf);
        qx_send_history(loop.history_buf);
        sl.saved_in_history = true;
    }
}

/* Runs the backslash command the scanner stopped at; false when it ends the input. */
bool run_backslash_command(InputLoop &loop, ScannedLine &sl)
{
    if (sl.added_nl_pos >= 0 && static_cast<size_t>(sl.added_nl_pos) == loop.query_buf->len) {
        /* SQL lines and backslash commands become separate history entries */
        loop.query_buf->data[--loop.query_buf->len] = '\0';
        qx_send_history(loop.history_buf);
    }
    sl.added_nl_pos = -1;
    send_line_to_history(loop, sl);
    loop.slash_status =
        HandleSlashCmds(loop.scan_state, loop.query_buf->len > 0 ? loop.query_buf : loop.previous_buf);
    sl.success = loop.slash_status != QXSH_CMD_ERROR;
    if ((loop.slash_status == QXSH_CMD_SEND || loop.slash_status == QXSH_CMD_NEWEDIT) && loop.query_buf->len == 0)
        appendZQExpBufferStr(loop.query_buf, loop.previous_buf->data);
    if (loop.slash_status == QXSH_CMD_SEND) {
        sl.success = SendQuery(loop.query_buf->data);
        std::swap(loop.query_buf, loop.previous_buf);
        resetZQExpBuffer(loop.query_buf);
        qxsh_scan_reset(loop.scan_state);
    } else if (loop.slash_status == QXSH_CMD_NEWEDIT) {
        /* the edited text is scanned as new input */
        qxsh_scan_finish(loop.scan_state);
        free(sl.text);
        sl.text = qx_strdup(loop.query_buf->data);
        resetZQExpBuffer(loop.query_buf);
        qxsh_scan_reset(loop.scan_state);
        qxsh_scan_setup(loop.scan_state, sl.text, static_cast<int>(strlen(sl.text)));
        sl.saved_in_history = false;
        loop.prompt_status = PROMPT_READY;
    } else if (loop.slash_status == QXSH_CMD_TERMINATE) {
        return false;
    }
    return true;
}

/* Sends each statement the line ends and runs each backslash command on it, until a failure that ends it. */
void scan_line(InputLoop &loop, ScannedLine &sl)
{
    qxsh_scan_setup(loop.scan_state, sl.text, static_cast<int>(strlen(sl.text)));
    while (sl.success || !sl.die_on_error) {
        ScanResult scan_result = qxsh_scan(loop.scan_state, loop.query_buf, &loop.prompt_status);
        if (ZQExpBufferBroken(loop.query_buf))
            out_of_memory();

        if (scan_result == QXSCAN_SEMICOLON || (scan_result == QXSCAN_EOL && pset.single_line)) {
            send_line_to_history(loop, sl);
            sl.success = SendQuery(loop.query_buf->data);
            loop.slash_status = sl.success ? QXSH_CMD_SEND : QXSH_CMD_ERROR;
            std::swap(loop.query_buf, loop.previous_buf);
            resetZQExpBuffer(loop.query_buf);
            sl.added_nl_pos = -1;
        } else if (scan_result == QXSCAN_BACKSLASH) {
            if (!run_backslash_command(loop, sl))
                break;
        } else {
            break;
        }
    }
}

/* A script's last statement may lack its semicolon. */
void send_unterminated_statement(const InputLoop &loop, int &successResult)
{
    if (loop.query_buf->len > 0 && !pset.interactive && successResult == 0) {
        bool success = SendQuery(loop.query_buf->data);
        if (!success && pset.stop_on_error)
            successResult = 3;
        else if (pset.connection == nullptr)
            successResult = 2;
    }
}

} // namespace

int MainLoop(FILE *source)
{
    FILE *prev_cmd_source = pset.input_stream;
    bool prev_cmd_interactive = pset.interactive;
    uint64 prev_lineno = pset.line_number;

    pset.input_stream = source;
    pset.interactive = source == stdin && !pset.not_terminal;
    pset.line_number = 0;

    InputLoop loop = {source, qxsh_scan_create(), createZQExpBuffer(), createZQExpBuffer(), createZQExpBuffer()};
    if (loop.scan_state == nullptr || ZQExpBufferBroken(loop.query_buf) || ZQExpBufferBroken(loop.previous_buf) ||
        ZQExpBufferBroken(loop.history_buf))
        out_of_memory();

    int successResult = 0;
    while (successResult == 0) {
        if (cancel_pressed) {
            if (!pset.interactive) {
                successResult = 3;
                break;
            }
            cancel_pressed = false;
        }

        char *line = read_line(loop, successResult);
        if (sigint_interrupt_pending) {
            /* interrupted while waiting: start over on a fresh prompt */
            drop_typed_statement(loop, line);
            if (!pset.interactive) {
                successResult = 3;
                break;
            }
            putc('\n', stdout);
            continue;
        }
        if (line == nullptr) {
            if (ends_at_end_of_input(loop))
                break;
            continue;
        }

        loop.count_eof = 0;
        pset.line_number++;

        /* a byte order mark only on the first line, and only in UTF-8 */
        if (pset.line_number == 1 && pset.client_encoding == QX_UTF8 && strncmp(line, "\xef\xbb\xbf", 3) == 0)
            memmove(line, line + 3, strlen(line + 3) + 1);
        if (line_taken_before_scan(loop, line))
            continue;

        if (!pset.interactive && pset.echo == QXSH_ECHO_ALL)
            puts(line);
        fflush(stdout);

        ScannedLine sl = {line, -1, false, true, pset.stop_on_error};
        if (loop.query_buf->len > 0) {
            appendZQExpBufferChar(loop.query_buf, '\n');
            sl.added_nl_pos = static_cast<long>(loop.query_buf->len);
        }
        scan_line(loop, sl);

        if (pset.interactive && !sl.saved_in_history)
            qx_append_history(sl.text, loop.history_buf);
        qxsh_scan_finish(loop.scan_state);
        free(sl.text);

        if (loop.slash_status == QXSH_CMD_TERMINATE) {
            successResult = 0;
            break;
        }
        if (!pset.interactive) {
            if (!sl.success && sl.die_on_error)
                successResult = 3;
            else if (pset.connection == nullptr)
                successResult = 2;
        }
    }
    send_unterminated_statement(loop, successResult);

    destroyZQExpBuffer(loop.query_buf);
    destroyZQExpBuffer(loop.previous_buf);
    destroyZQExpBuffer(loop.history_buf);
    qxsh_scan_destroy(loop.scan_state);

    pset.input_stream = prev_cmd_source;
    pset.interactive = prev_cmd_interactive;
    pset.line_number = prev_lineno;
    return successResult;
}
