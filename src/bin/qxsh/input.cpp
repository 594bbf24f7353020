/*
 * Line input and the command history.
 */
#include "corvex_fe.h"

#include "qxsh/input.h"

#include "common/fe_memutils.h"
#include "port/path.h"
#include "qxsh/settings.h"
#include "qxsh/tab-complete.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <sys/select.h>
#include <unistd.h>

// Reads lines for the input loop, through Readline's callback interface when it is on and through
// stdio otherwise, and keeps the command history from startup to exit. A returned line is the
// caller's to free; null means end of input, a failed read or an interrupt. Typed lines collect in
// the loop's buffer through qx_append_history until qx_send_history makes them one entry.
// initializeInput loads the history file and registers finishInput, which saves it at exit.
// Entries hold real newlines in memory and a mark character in the file.
bool useReadline = false;
bool useHistory = false;

namespace {

int history_lines_added = 0;
char *qxsh_history = nullptr;
char *prev_hist = nullptr;
ZQExpBuffer gets_buffer = nullptr;
/*
 * The input loop's history buffer: the earlier lines of the statement being
 * typed, which tab completion reads. The interactive loop keeps it until
 * the program ends.
 */
ZQExpBuffer statement_lines = nullptr;

/* The line handed over by Readline's callback. */
char *completed_line = nullptr;
bool line_completed = false;

constexpr char kNewlineMark = '\x01';

// Readline passes null at end of input, so line_completed, not the pointer, tells that the wait is
// over.
void line_handler(char *line)
{
    completed_line = line;
    line_completed = true;
    /* remove the handler now so that Readline does not print the prompt again */
    rl_callback_handler_remove();
}

/*
 * SIGINT stays blocked except inside pselect, so an interrupt that comes
 * while Readline handles a key is taken at the next wait, never lost
 * between the flag check and the wait.
 */
char *readline_with_interrupts(const char *prompt)
{
    completed_line = nullptr;
    line_completed = false;
    sigset_t sigint_only, wait_mask;
    sigemptyset(&sigint_only);
    sigaddset(&sigint_only, SIGINT);
    // wait_mask receives the mask in force before the block. SIGINT is then taken out of it in
    // case the caller already had it blocked, which would leave pselect deaf to the interrupt.
    sigprocmask(SIG_BLOCK, &sigint_only, &wait_mask);
    sigdelset(&wait_mask, SIGINT);
    rl_callback_handler_install(prompt, line_handler);
    int fd = fileno(rl_instream != nullptr ? rl_instream : stdin);
    sigint_interrupt_enabled = 1;
    while (!line_completed && !sigint_interrupt_pending) {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        int r = pselect(fd + 1, &fds, nullptr, nullptr, nullptr, &wait_mask);
        // An interrupt ends the wait before another key is handled. The flag stays set, so
        // MainLoop can tell this null from end of input.
        if (sigint_interrupt_pending)
            break;
        if (r < 0) {
            // Another signal, such as a window resize, only restarts the wait; any other failure
            // returns null.
            if (errno == EINTR)
                continue;
            break;
        }
        rl_callback_read_char();
    }
    sigint_interrupt_enabled = 0;
    sigprocmask(SIG_UNBLOCK, &sigint_only, nullptr);
    if (!line_completed) {
        /* interrupted: forget the half-typed line */
        rl_free_line_state();
        rl_callback_sigcleanup();
        rl_callback_handler_remove();
        return nullptr;
    }
    return completed_line;
}

} // namespace

char *gets_interactive(const char *prompt)
{
    if (useReadline)
        return readline_with_interrupts(prompt);
    fputs(prompt, stdout);
    fflush(stdout);
    return gets_fromFile(stdin);
}

char *gets_fromFile(FILE *source)
{
    char line[1024];
    if (gets_buffer == nullptr)
        gets_buffer = createZQExpBuffer();
    else
        resetZQExpBuffer(gets_buffer);
    for (;;) {
        sigint_interrupt_enabled = 1;
        char *result = fgets(line, sizeof(line), source);
        sigint_interrupt_enabled = 0;
        if (result == nullptr) {
            if (ferror(source)) {
                qxsh_error("could not read from input file: %s\n", strerror(errno));
                return nullptr;
            }
            break;
        }
        appendZQExpBufferStr(gets_buffer, line);
        if (ZQExpBufferBroken(gets_buffer)) {
            qxsh_error("out of memory\n");
            return nullptr;
        }
        if (gets_buffer->len > 0 && gets_buffer->data[gets_buffer->len - 1] == '\n') {
            gets_buffer->data[--gets_buffer->len] = '\0';
            return qx_strdup(gets_buffer->data);
        }
    }
    // Input that ends without a newline still yields its last partial line. An empty line returns
    // an empty string above, so null here means nothing was left to read.
    if (gets_buffer->len > 0)
        return qx_strdup(gets_buffer->data);
    return nullptr;
}

namespace {

void replace_in_history(char from, char to)
{
    for (int i = 0; i < history_length; i++) {
        HIST_ENTRY *cur = history_get(history_base + i);
        if (cur == nullptr)
            continue;
        for (char *p = cur->line; *p != '\0'; p++)
            if (*p == from)
                *p = to;
    }
}

} // namespace

/* Newlines are stored as 0x01, so a statement of several lines stays one entry of the file. */
void encode_history()
{
    replace_in_history('\n', kNewlineMark);
}

void decode_history()
{
    replace_in_history(kNewlineMark, '\n');
}

void initializeInput(int flags)
{
    if (flags & 1) {
        useReadline = true;
        /* the terminal's own handler stays in charge of SIGINT */
        rl_catch_signals = 0;
        rl_readline_name = "qxsh";
        initialize_readline();
        useHistory = true;
        using_history();
        history_lines_added = 0;

        // HISTFILE wins over QXSH_HISTORY, and an empty environment value counts as unset. With
        // neither, the file is in the home directory; if that is not found, qxsh_history stays
        // null and finishInput saves nothing.
        const char *histfile = GetVariable(pset.variables, "HISTFILE");
        const char *envhist = getenv("QXSH_HISTORY");
        if (histfile == nullptr && envhist != nullptr && envhist[0] != '\0')
            histfile = envhist;
        if (histfile != nullptr) {
            qxsh_history = qx_strdup(histfile);
            expand_tilde(&qxsh_history);
        } else {
            char home[MAXQXPATH];
            if (get_home_path(home)) {
                size_t len = strlen(home) + strlen(".qxsh_history") + 2;
                qxsh_history = static_cast<char *>(qx_malloc(len));
                snprintf(qxsh_history, len, "%s/%s", home, ".qxsh_history");
            }
        }
        if (qxsh_history != nullptr) {
            read_history(qxsh_history);
            decode_history();
        }
    }
    atexit(finishInput);
}

const char *previous_statement_lines()
{
    return useHistory && pset.interactive && statement_lines != nullptr ? statement_lines->data : "";
}

void qx_append_history(const char *s, ZQExpBuffer history_buf)
{
    statement_lines = history_buf;
    if (useHistory && s != nullptr) {
        appendZQExpBufferStr(history_buf, s);
        // The empty test comes first because s[strlen(s) - 1] would index before the string. An
        // empty line still adds a newline, which keeps blank lines inside a statement.
        if (s[0] == '\0' || s[strlen(s) - 1] != '\n')
            appendZQExpBufferChar(history_buf, '\n');
    }
}

void qx_send_history(ZQExpBuffer history_buf)
{
    // Strips the newline that qx_append_history put after the last line; inner ones stay, so two
    // lines "a" and "b" become one entry with a single newline between them.
    while (history_buf->len > 0 && history_buf->data[history_buf->len - 1] == '\n')
        history_buf->data[--history_buf->len] = '\0';
    const char *s = history_buf->data;
    if (useHistory && s[0] != '\0') {
        bool skip = false;
        // A skipped entry leaves prev_hist as it was: with both options on, "a", " b", "a" stores
        // only the first "a". Entries loaded from the file are not compared.
        if ((pset.history_control & hctl_ignorespace) && s[0] == ' ')
            skip = true;
        else if ((pset.history_control & hctl_ignoredups) && prev_hist != nullptr && strcmp(s, prev_hist) == 0)
            skip = true;
        if (!skip) {
            free(prev_hist);
            prev_hist = qx_strdup(s);
            add_history(s);
            history_lines_added++;
        }
    }
    resetZQExpBuffer(history_buf);
}

bool saveHistory(const char *fname, int max_lines, bool append, bool encode)
{
    if (!useHistory || fname == nullptr || strcmp(fname, "/dev/null") == 0)
        return false;
    if (encode)
        encode_history();
    errno = 0;
    if (append) {
        int nlines;
        if (max_lines >= 0) {
            // Makes room before appending: with max_lines 500 and 20 new entries the file is cut
            // to 480, then 20 are added. With 600 new ones it is cut to 0 and only the latest 500
            // are added. A negative max_lines sets no limit.
            nlines = max_lines - history_lines_added;
            if (nlines < 0)
                nlines = 0;
            history_truncate_file(fname, nlines);
        }
        /* appending needs the file to exist */
        int fd = open(fname, O_CREAT | O_WRONLY, 0600);
        if (fd >= 0)
            close(fd);
        nlines = history_lines_added;
        if (max_lines >= 0 && max_lines < nlines)
            nlines = max_lines;
        // Drops an errno left by the truncation, such as ENOENT for a file that did not exist yet,
        // since the test below reads errno.
        errno = 0;
        int rc = append_history(nlines, fname);
        if (rc != 0 && errno == 0)
            errno = rc;
    } else {
        if (max_lines >= 0)
            stifle_history(max_lines);
        int rc = write_history(fname);
        if (rc != 0 && errno == 0)
            errno = rc;
    }
    if (errno != 0) {
        qxsh_error("could not save history to file \"%s\": %s\n", fname, strerror(errno));
        return false;
    }
    return true;
}

void finishInput()
{
    if (useHistory && qxsh_history != nullptr) {
        int hist_size = GetVariableNum(pset.variables, "HISTSIZE", 500, -1, true);
        saveHistory(qxsh_history, hist_size, true, true);
        // Clearing the pointer makes a second call do nothing; it would otherwise append the same
        // entries again.
        free(qxsh_history);
        qxsh_history = nullptr;
    }
}
