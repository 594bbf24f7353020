/*
 * \copy and the COPY transfer loops. \copy rewrites its arguments into
 * COPY ... FROM STDIN or TO STDOUT and lets SendQuery run it with the file
 * in place of the input or output stream, so a COPY typed as SQL and a \copy
 * take the same road.
 *
 * An interrupt while COPY data is awaited must end the copy, but no jump
 * leaves the signal handler: the read waits for input with ppoll, which the
 * signal interrupts, and the handler only sets sigint_interrupt_pending.
 */
#include "corvex_fe.h"

#include "qxsh/copy.h"

#include "common/fe_memutils.h"
#include "port/path.h"
#include "qxsh/prompt.h"
#include "qxsh/query.h"
#include "qxsh/settings.h"
#include "qxsh/stringutils.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

void free_copy_options(SlashCopyOptions *ptr)
{
    if (ptr == nullptr)
        return;
    free(ptr->copy_target);
    free(ptr->copy_tail);
    free(ptr->file_name);
    free(ptr);
}

void xstrcat(char **var, const char *more)
{
    size_t oldlen = *var != nullptr ? strlen(*var) : 0;
    size_t morelen = strlen(more);
    auto grown = static_cast<char *>(qx_realloc(*var, oldlen + morelen + 1));
    memcpy(grown + oldlen, more, morelen + 1);
    *var = grown;
}

static const char *const kWhitespace = " \t\n\r";

SlashCopyOptions *parse_slash_copy(const char *args)
{
    if (args == nullptr) {
        qxsh_error("\\copy: arguments required\n");
        return nullptr;
    }
    char nonstd_backslash = standard_strings() ? 0 : '\\';
    int enc = pset.client_encoding;
    auto result = static_cast<SlashCopyOptions *>(qx_malloc0(sizeof(SlashCopyOptions)));

    char *token = strtokx(args, kWhitespace, ".,()", "\"", 0, false, false, enc);
    if (token == nullptr)
        goto error;
    if (strcasecmp(token, "binary") == 0) {
        xstrcat(&result->copy_target, token);
        token = strtokx(nullptr, kWhitespace, ".,()", "\"", 0, false, false, enc);
        if (token == nullptr)
            goto error;
    }

    if (token[0] == '(') {
        /* A query: everything up to the matching parenthesis. */
        int parens = 1;
        xstrcat(&result->copy_target, " ");
        xstrcat(&result->copy_target, token);
        while (parens > 0) {
            token = strtokx(nullptr, kWhitespace, "()", "\"'", nonstd_backslash, true, false, enc);
            if (token == nullptr)
                goto error;
            if (token[0] == '(')
                parens++;
            else if (token[0] == ')')
                parens--;
            xstrcat(&result->copy_target, " ");
            xstrcat(&result->copy_target, token);
        }
        token = strtokx(nullptr, kWhitespace, ".,()", "\"", 0, false, false, enc);
    } else {
        /* A table name, perhaps schema-qualified, perhaps with a column list. */
        xstrcat(&result->copy_target, " ");
        xstrcat(&result->copy_target, token);
        token = strtokx(nullptr, kWhitespace, ".,()", "\"", 0, false, false, enc);
        if (token != nullptr && token[0] == '.') {
            xstrcat(&result->copy_target, token);
            token = strtokx(nullptr, kWhitespace, ".,()", "\"", 0, false, false, enc);
            if (token == nullptr)
                goto error;
            xstrcat(&result->copy_target, token);
            token = strtokx(nullptr, kWhitespace, ".,()", "\"", 0, false, false, enc);
        }
        if (token != nullptr && token[0] == '(') {
            xstrcat(&result->copy_target, " ");
            xstrcat(&result->copy_target, token);
            for (;;) {
                token = strtokx(nullptr, kWhitespace, "()", "\"", 0, false, false, enc);
                if (token == nullptr)
                    goto error;
                xstrcat(&result->copy_target, " ");
                xstrcat(&result->copy_target, token);
                if (token[0] == ')')
                    break;
            }
            token = strtokx(nullptr, kWhitespace, ".,()", "\"", 0, false, false, enc);
        }
    }

    if (token == nullptr)
        goto error;
    if (strcasecmp(token, "from") == 0) {
        result->from = true;
    } else if (strcasecmp(token, "to") != 0) {
        qxsh_error("\\copy: parse error at \"%s\"\n", token);
        free_copy_options(result);
        return nullptr;
    }

    token = strtokx(nullptr, kWhitespace, nullptr, "'", 0, false, true, enc);
    if (token == nullptr)
        goto error;
    if (strcasecmp(token, "stdin") == 0 || strcasecmp(token, "stdout") == 0) {
        result->terminal_stream = false;
    } else if (strcasecmp(token, "pstdin") == 0 || strcasecmp(token, "pstdout") == 0) {
        result->terminal_stream = true;
    } else {
        result->file_name = qx_strdup(token);
        expand_tilde(&result->file_name);
    }

    /* The rest of the line, as written. */
    token = strtokx(nullptr, "", nullptr, nullptr, 0, false, false, enc);
    if (token != nullptr)
        result->copy_tail = qx_strdup(token);
    return result;

error:
    qxsh_error("\\copy: parse error at end of line\n");
    /* Drop the tokenizer's copy of the line. */
    while (strtokx(nullptr, kWhitespace, nullptr, nullptr, 0, false, false, enc) != nullptr) {
    }
    free_copy_options(result);
    return nullptr;
}

bool do_copy(const char *args)
{
    SlashCopyOptions *options = parse_slash_copy(args);
    if (options == nullptr)
        return false;

    FILE *copystream;
    if (options->file_name != nullptr) {
        canonicalize_path(options->file_name);
        copystream = fopen(options->file_name, options->from ? "r" : "w");
    } else if (options->from) {
        copystream = options->terminal_stream || pset.input_stream == nullptr ? stdin : pset.input_stream;
    } else {
        copystream = options->terminal_stream || pset.query_output == nullptr ? stdout : pset.query_output;
    }
    if (copystream == nullptr) {
        qxsh_error("%s: %s\n", options->file_name, strerror(errno));
        free_copy_options(options);
        return false;
    }
    if (options->file_name != nullptr) {
        struct stat st;
        if (fstat(fileno(copystream), &st) == 0 && S_ISDIR(st.st_mode)) {
            fclose(copystream);
            qxsh_error("%s: cannot copy from/to a directory\n", options->file_name);
            free_copy_options(options);
            return false;
        }
    }

    char *query = qx_strdup("COPY ");
    if (options->copy_target != nullptr)
        xstrcat(&query, options->copy_target);
    xstrcat(&query, options->from ? " FROM STDIN " : " TO STDOUT ");
    if (options->copy_tail != nullptr)
        xstrcat(&query, options->copy_tail);

    bool success;
    if (options->from) {
        FILE *save = pset.input_stream;
        pset.input_stream = copystream;
        success = SendQuery(query);
        pset.input_stream = save;
    } else {
        FILE *save = pset.query_output;
        pset.query_output = copystream;
        success = SendQuery(query);
        pset.query_output = save;
    }
    free(query);

    if (options->file_name != nullptr && fclose(copystream) != 0) {
        qxsh_error("%s: %s\n", options->file_name, strerror(errno));
        success = false;
    }
    free_copy_options(options);
    return success;
}

bool handleCopyOut(ZQconn *conn, FILE *copystream)
{
    bool OK = true;
    int ret;
    for (;;) {
        char *buf = nullptr;
        ret = ZQgetCopyData(conn, &buf, 0);
        if (ret < 0)
            break;
        if (buf != nullptr) {
            /* After the first failed write the rest is still taken, so the copy ends cleanly. */
            if (OK && fwrite(buf, 1, size_t(ret), copystream) != size_t(ret)) {
                qxsh_error("could not write COPY data: %s\n", strerror(errno));
                OK = false;
            }
            ZQfreemem(buf);
        }
    }
    if (OK && fflush(copystream) != 0) {
        qxsh_error("could not write COPY data: %s\n", strerror(errno));
        OK = false;
    }
    if (ret == -2) {
        qxsh_error("COPY data transfer failed: %s", ZQerrorMessage(conn));
        OK = false;
    }

    ZQresult *res;
    while (res = ZQgetResult(conn), ZQresultStatus(res) == ZQRES_COPY_OUT) {
        OK = false;
        ZQclear(res);
        ZQclear(ZQexec(conn, "-- clear QXRES_COPY_OUT state"));
    }
    if (ZQresultStatus(res) != ZQRES_COMMAND_OK) {
        /* The result's own text: a refused copy call may have left another in the connection's. */
        const char *msg = res != nullptr ? ZQresultErrorMessage(res) : "";
        qxsh_error("%s", msg[0] != '\0' ? msg : ZQerrorMessage(conn));
        OK = false;
    }
    ZQclear(res);
    return OK;
}

/*
 * Waits until the stream has something to read; false when an interrupt
 * came first. What stdio has buffered already needs no wait (the buffer
 * pointers are glibc's). SIGINT is blocked between the check of the flag
 * and ppoll, which unblocks it while it waits, so no interrupt is missed.
 */
static bool wait_for_copy_input(FILE *stream)
{
    if (stream->_IO_read_ptr < stream->_IO_read_end)
        return true;
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, &old);
    sigint_interrupt_pending = 0;
    sigint_interrupt_enabled = 1;
    for (;;) {
        if (sigint_interrupt_pending)
            break;
        pollfd p = {fileno(stream), POLLIN, 0};
        int r = ppoll(&p, 1, nullptr, &old);
        if (r > 0 || (r < 0 && errno != EINTR))
            break;
    }
    sigint_interrupt_enabled = 0;
    bool interrupted = sigint_interrupt_pending != 0;
    sigint_interrupt_pending = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return !interrupted;
}

bool handleCopyIn(ZQconn *conn, FILE *copystream, bool isbinary)
{
    bool OK = true;
    bool interrupted = false;
    bool server_ended = false; /* the copy ended on the server's side; its result says why */
    const char *prompt = nullptr;
    if (isatty(fileno(copystream))) {
        if (!pset.quiet)
            puts("Enter data to be copied followed by a newline.\n"
                 "End with a backslash and a period on a line by itself.");
        prompt = get_prompt(PROMPT_COPY);
    }

    if (isbinary) {
        if (prompt != nullptr) {
            fputs(prompt, stdout);
            fflush(stdout);
        }
        char buf[8192];
        for (;;) {
            if (!wait_for_copy_input(copystream)) {
                interrupted = true;
                break;
            }
            size_t n = fread(buf, 1, sizeof(buf), copystream);
            if (n == 0)
                break;
            if (ZQputCopyData(conn, buf, int(n)) <= 0) {
                server_ended = true;
                break;
            }
        }
    } else {
        bool copydone = false;
        while (!copydone && !interrupted) {
            if (prompt != nullptr) {
                fputs(prompt, stdout);
                fflush(stdout);
            }
            bool firstload = true;
            bool linedone = false;
            while (!linedone) {
                char buf[8192];
                if (!wait_for_copy_input(copystream)) {
                    interrupted = true;
                    break;
                }
                if (fgets(buf, sizeof(buf), copystream) == nullptr) {
                    copydone = true;
                    break;
                }
                size_t len = strlen(buf);
                /* The end marker counts only at the start of a line. */
                if (firstload && (strcmp(buf, "\\.\n") == 0 || strcmp(buf, "\\.\r\n") == 0)) {
                    copydone = true;
                    firstload = false;
                    break;
                }
                firstload = false;
                /*
                 * Once the server has ended the copy (an error may come before any data is read), the
                 * lines up to the end marker are still the copy's data, not commands: read them unsent.
                 */
                if (!server_ended && ZQputCopyData(conn, buf, int(len)) <= 0)
                    server_ended = true;
                if (len > 0 && buf[len - 1] == '\n')
                    linedone = true;
            }
            /* A line read at all counts, the end marker and a last partial line included. */
            if (!firstload && copystream == pset.input_stream)
                pset.line_number++;
        }
    }

    if (server_ended) {
        OK = false;
    } else if (interrupted) {
        ZQputCopyEnd(conn, "canceled by user");
        OK = false;
    } else {
        if (ferror(copystream))
            OK = false;
        if (ZQputCopyEnd(conn, OK ? nullptr : "aborted because of read failure") <= 0)
            OK = false;
    }

    ZQresult *res;
    while (res = ZQgetResult(conn), ZQresultStatus(res) == ZQRES_COPY_IN) {
        OK = false;
        ZQclear(res);
        ZQputCopyEnd(conn, "trying to exit copy mode");
    }
    if (ZQresultStatus(res) != ZQRES_COMMAND_OK) {
        /* The result's own text: a refused copy call may have left another in the connection's. */
        const char *msg = res != nullptr ? ZQresultErrorMessage(res) : "";
        qxsh_error("%s", msg[0] != '\0' ? msg : ZQerrorMessage(conn));
        OK = false;
    }
    ZQclear(res);
    return OK;
}
