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

} // namespace

int MainLoop(FILE *source)
{
    FILE *prev_cmd_source = pset.input_stream;
    bool prev_cmd_interactive = pset.interactive;
    uint64 prev_lineno = pset.line_number;

    pset.input_stream = source;
    pset.interactive = source == stdin && !pset.not_terminal;
    pset.line_number = 0;

    QxshScanState *scan_state = qxsh_scan_create();
    ZQExpBuffer query_buf = createZQExpBuffer();
    ZQExpBuffer previous_buf = createZQExpBuffer();
    ZQExpBuffer history_buf = createZQExpBuffer();
    if (scan_state == nullptr || ZQExpBufferBroken(query_buf) || ZQExpBufferBroken(previous_buf) ||
        ZQExpBufferBroken(history_buf))
        out_of_memory();

    PromptKind prompt_status = PROMPT_READY;
    int count_eof = 0;
    SlashCommandStatus slash_status = QXSH_CMD_UNKNOWN;
    int successResult = 0;

    while (successResult == 0) {
        if (cancel_pressed) {
            if (!pset.interactive) {
                successResult = 3;
                break;
            }
            cancel_pressed = false;
        }

        fflush(stdout);

        char *line;
        if (pset.interactive) {
            if (query_buf->len == 0)
                prompt_status = PROMPT_READY;
            line = gets_interactive(get_prompt(prompt_status));
        } else {
            line = gets_fromFile(source);
            if (line == nullptr && ferror(source))
                successResult = 1;
        }

        if (sigint_interrupt_pending) {
            /* interrupted while waiting: start over on a fresh prompt */
            sigint_interrupt_pending = 0;
            free(line);
            qxsh_scan_finish(scan_state);
            qxsh_scan_reset(scan_state);
            resetZQExpBuffer(query_buf);
            resetZQExpBuffer(history_buf);
            count_eof = 0;
            slash_status = QXSH_CMD_UNKNOWN;
            prompt_status = PROMPT_READY;
            cancel_pressed = false;
            if (!pset.interactive) {
                successResult = 3;
                break;
            }
            putc('\n', stdout);
            continue;
        }

        if (line == nullptr) {
            if (pset.interactive) {
                count_eof++;
                int ignoreeof = GetVariableNum(pset.variables, "IGNOREEOF", 0, 10, false);
                if (count_eof >= ignoreeof) {
                    puts(pset.quiet ? "" : "\\q");
                    break;
                }
                if (!pset.quiet)
                    printf("Use \"\\q\" to leave %s.\n", pset.program_name);
                continue;
            }
            break;
        }

        count_eof = 0;
        pset.line_number++;

        /* a byte order mark only on the first line, and only in UTF-8 */
        if (pset.line_number == 1 && pset.client_encoding == QX_UTF8 && strncmp(line, "\xef\xbb\xbf", 3) == 0)
            memmove(line, line + 3, strlen(line + 3) + 1);

        if (line[0] == '\0' && !qxsh_scan_in_quote(scan_state)) {
            free(line);
            continue;
        }

        if (pset.interactive && query_buf->len == 0 && is_help_request(line)) {
            free(line);
            puts("You are using qxsh, the command-line interface to Corvex.");
            printf("Type:  \\copyright for distribution terms\n"
                   "       \\h for help with SQL commands\n"
                   "       \\? for help with qxsh commands\n"
                   "       \\g or terminate with semicolon to execute query\n"
                   "       \\q to quit\n");
            fflush(stdout);
            continue;
        }

        if (!pset.interactive && pset.echo == QXSH_ECHO_ALL)
            puts(line);
        fflush(stdout);

        long added_nl_pos;
        if (query_buf->len > 0) {
            appendZQExpBufferChar(query_buf, '\n');
            added_nl_pos = static_cast<long>(query_buf->len);
        } else {
            added_nl_pos = -1;
        }
        bool line_saved_in_history = false;
        bool die_on_error = pset.stop_on_error;
        bool success = true;

        qxsh_scan_setup(scan_state, line, static_cast<int>(strlen(line)));
        while (success || !die_on_error) {
            ScanResult scan_result = qxsh_scan(scan_state, query_buf, &prompt_status);
            if (ZQExpBufferBroken(query_buf))
                out_of_memory();

            if (scan_result == QXSCAN_SEMICOLON || (scan_result == QXSCAN_EOL && pset.single_line)) {
                if (pset.interactive && !line_saved_in_history) {
                    qx_append_history(line, history_buf);
                    qx_send_history(history_buf);
                    line_saved_in_history = true;
                }
                success = SendQuery(query_buf->data);
                slash_status = success ? QXSH_CMD_SEND : QXSH_CMD_ERROR;
                std::swap(query_buf, previous_buf);
                resetZQExpBuffer(query_buf);
                added_nl_pos = -1;
            } else if (scan_result == QXSCAN_BACKSLASH) {
                if (added_nl_pos >= 0 && static_cast<size_t>(added_nl_pos) == query_buf->len) {
                    /* SQL lines and backslash commands become separate history entries */
                    query_buf->data[--query_buf->len] = '\0';
                    qx_send_history(history_buf);
                }
                added_nl_pos = -1;
                if (pset.interactive && !line_saved_in_history) {
                    qx_append_history(line, history_buf);
                    qx_send_history(history_buf);
                    line_saved_in_history = true;
                }
                slash_status = HandleSlashCmds(scan_state, query_buf->len > 0 ? query_buf : previous_buf);
                success = slash_status != QXSH_CMD_ERROR;
                if ((slash_status == QXSH_CMD_SEND || slash_status == QXSH_CMD_NEWEDIT) && query_buf->len == 0)
                    appendZQExpBufferStr(query_buf, previous_buf->data);
                if (slash_status == QXSH_CMD_SEND) {
                    success = SendQuery(query_buf->data);
                    std::swap(query_buf, previous_buf);
                    resetZQExpBuffer(query_buf);
                    qxsh_scan_reset(scan_state);
                } else if (slash_status == QXSH_CMD_NEWEDIT) {
                    /* the edited text is scanned as new input */
                    qxsh_scan_finish(scan_state);
                    free(line);
                    line = qx_strdup(query_buf->data);
                    resetZQExpBuffer(query_buf);
                    qxsh_scan_reset(scan_state);
                    qxsh_scan_setup(scan_state, line, static_cast<int>(strlen(line)));
                    line_saved_in_history = false;
                    prompt_status = PROMPT_READY;
                } else if (slash_status == QXSH_CMD_TERMINATE) {
                    break;
                }
            } else {
                break;
            }
        }

        if (pset.interactive && !line_saved_in_history)
            qx_append_history(line, history_buf);
        qxsh_scan_finish(scan_state);
        free(line);

        if (slash_status == QXSH_CMD_TERMINATE) {
            successResult = 0;
            break;
        }
        if (!pset.interactive) {
            if (!success && die_on_error)
                successResult = 3;
            else if (pset.connection == nullptr)
                successResult = 2;
        }
    }

    /* a script's last statement may lack its semicolon */
    if (query_buf->len > 0 && !pset.interactive && successResult == 0) {
        bool success = SendQuery(query_buf->data);
        if (!success && pset.stop_on_error)
            successResult = 3;
        else if (pset.connection == nullptr)
            successResult = 2;
    }

    destroyZQExpBuffer(query_buf);
    destroyZQExpBuffer(previous_buf);
    destroyZQExpBuffer(history_buf);
    qxsh_scan_destroy(scan_state);

    pset.input_stream = prev_cmd_source;
    pset.interactive = prev_cmd_interactive;
    pset.line_number = prev_lineno;
    return successResult;
}
