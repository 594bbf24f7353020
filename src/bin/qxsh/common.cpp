/*
 * The terminal's settings record and the routines its parts share: error
 * output, the query output stream, interrupts, the connection check, the
 * acceptance of results and the program's own queries.
 */
#include "corvex_fe.h"

#include "qxsh/settings.h"

#include "mb/qx_wchar.h"
#include "port/path.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

QxshSettings pset;

ZQcancelRequest *volatile cancelConn = nullptr;
volatile sig_atomic_t sigint_interrupt_enabled = 0;
volatile sig_atomic_t sigint_interrupt_pending = 0;

void qxsh_error(const char *fmt, ...)
{
    fflush(stdout);
    if (pset.query_output != nullptr && pset.query_output != stdout)
        fflush(pset.query_output);
    if (pset.input_name != nullptr)
        fprintf(stderr, "%s:%s:%lu: ", pset.program_name, pset.input_name,
                static_cast<unsigned long>(pset.line_number));
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

void NoticeProcessor(void *, const char *message)
{
    qxsh_error("%s", message);
}

bool setQFout(const char *fname)
{
    if (pset.query_output != nullptr && pset.query_output != stdout && pset.query_output != stderr) {
        if (pset.query_output_is_pipe)
            pclose(pset.query_output);
        else
            fclose(pset.query_output);
    }
    bool status = true;
    if (fname == nullptr || fname[0] == '\0') {
        pset.query_output = stdout;
        pset.query_output_is_pipe = false;
    } else if (fname[0] == '|') {
        /* A pipe to a command the user typed: running it is the point. */
        pset.query_output = popen(fname + 1, "w");
        pset.query_output_is_pipe = true;
    } else {
        pset.query_output = fopen(fname, "w");
        pset.query_output_is_pipe = false;
    }
    if (pset.query_output == nullptr) {
        qxsh_error("%s: %s\n", fname, strerror(errno));
        pset.query_output = stdout;
        pset.query_output_is_pipe = false;
        status = false;
    }
    zqsignal(SIGPIPE, pset.query_output_is_pipe ? SIG_IGN : SIG_DFL);
    return status;
}

/* Writes a text with the plain write call: the handler may use nothing else. */
static void write_stderr(const char *text)
{
    ssize_t rc = write(STDERR_FILENO, text, strlen(text));
    (void) rc;
}

void handle_sigint(int)
{
    int save_errno = errno;
    if (sigint_interrupt_enabled) {
        /* The line reader sees this and starts over with a fresh prompt. */
        sigint_interrupt_enabled = 0;
        sigint_interrupt_pending = 1;
        errno = save_errno;
        return;
    }
    cancel_pressed = true;
    ZQcancelRequest *cancel = cancelConn;
    if (cancel != nullptr) {
        char errbuf[256];
        if (ZQcancel(cancel, errbuf, sizeof(errbuf)) != 0) {
            write_stderr("Cancel request sent\n");
        } else {
            write_stderr("Could not send cancel request: ");
            write_stderr(errbuf);
        }
    }
    errno = save_errno;
}

void setup_cancel_handler()
{
    zqsignal(SIGINT, handle_sigint);
}

void SetCancelConn()
{
    ResetCancelConn();
    if (pset.connection == nullptr)
        return;
    cancelConn = ZQgetCancel(pset.connection);
}

void ResetCancelConn()
{
    /* Cleared before it is freed, so the handler never sees a freed object. */
    ZQcancelRequest *old = cancelConn;
    cancelConn = nullptr;
    if (old != nullptr)
        ZQfreeCancel(old);
}

bool ConnectionUp()
{
    return ZQstatus(pset.connection) != CONNECTION_BAD;
}

bool CheckConnection()
{
    if (ConnectionUp())
        return true;
    if (!pset.interactive) {
        qxsh_error("connection to server was lost\n");
        exit(2);
    }
    fputs("The connection to the server was lost. Attempting reset: ", stderr);
    ZQreset(pset.connection);
    if (ConnectionUp()) {
        fputs("Succeeded.\n", stderr);
        return true;
    }
    fputs("Failed.\n", stderr);
    ZQfinish(pset.connection);
    pset.connection = nullptr;
    ResetCancelConn();
    UnsyncVariables();
    return false;
}

bool AcceptResult(const ZQresult *result)
{
    bool ok;
    if (result == nullptr) {
        ok = false;
    } else {
        switch (ZQresultStatus(result)) {
            case ZQRES_EMPTY_QUERY:
            case ZQRES_COMMAND_OK:
            case ZQRES_TUPLES_OK:
            case ZQRES_COPY_OUT:
            case ZQRES_COPY_IN:
                ok = true;
                break;
            case ZQRES_BAD_RESPONSE:
            case ZQRES_NONFATAL_ERROR:
            case ZQRES_FATAL_ERROR:
                ok = false;
                break;
            default:
                ok = false;
                qxsh_error("unexpected ZQresultStatus: %d\n", int(ZQresultStatus(result)));
                break;
        }
    }
    if (!ok) {
        const char *error = ZQerrorMessage(pset.connection);
        if (*error != '\0')
            qxsh_error("%s", error);
        CheckConnection();
    }
    return ok;
}

ZQresult *QXSHexec(const char *query, bool start_xact)
{
    if (pset.connection == nullptr) {
        qxsh_error("You are currently not connected to a database.\n");
        return nullptr;
    }
    if (pset.echo_hidden != QXSH_ECHO_HIDDEN_OFF) {
        printf("********* QUERY **********\n%s\n**************************\n\n", query);
        fflush(stdout);
        if (pset.log_stream != nullptr) {
            fprintf(pset.log_stream, "********* QUERY **********\n%s\n**************************\n\n", query);
            fflush(pset.log_stream);
        }
        if (pset.echo_hidden == QXSH_ECHO_HIDDEN_NOEXEC)
            return nullptr;
    }
    SetCancelConn();
    if (start_xact && !pset.autocommit && ZQtransactionStatus(pset.connection) == ZQTRANS_IDLE) {
        ZQresult *res = ZQexec(pset.connection, "BEGIN");
        if (ZQresultStatus(res) != ZQRES_COMMAND_OK) {
            qxsh_error("%s", ZQerrorMessage(pset.connection));
            ZQclear(res);
            ResetCancelConn();
            return nullptr;
        }
        ZQclear(res);
    }
    ZQresult *res = ZQexec(pset.connection, query);
    ResetCancelConn();
    if (!AcceptResult(res)) {
        ZQclear(res);
        res = nullptr;
    }
    return res;
}

void expand_tilde(char **filename)
{
    if (filename == nullptr || *filename == nullptr || (*filename)[0] != '~')
        return;
    char *fn = *filename;
    char *p = fn + 1;
    while (*p != '/' && *p != '\0')
        p++;
    char oldp = *p;
    *p = '\0';
    char home[MAXQXPATH];
    home[0] = '\0';
    if (fn[1] == '\0') {
        if (!get_home_path(home))
            home[0] = '\0';
    } else {
        struct passwd *pw = getpwnam(fn + 1);
        if (pw != nullptr)
            snprintf(home, sizeof(home), "%s", pw->pw_dir);
    }
    *p = oldp;
    if (home[0] != '\0') {
        size_t len = strlen(home) + strlen(p) + 1;
        char *expanded = static_cast<char *>(qx_malloc(len));
        snprintf(expanded, len, "%s%s", home, p);
        free(fn);
        *filename = expanded;
    }
}

static bool server_param_is_on(const char *name)
{
    if (pset.connection == nullptr)
        return false;
    const char *val = ZQparameterStatus(pset.connection, name);
    return val != nullptr && strcmp(val, "on") == 0;
}

bool is_superuser()
{
    return server_param_is_on("is_superuser");
}

bool standard_strings()
{
    return server_param_is_on("standard_conforming_strings");
}

const char *session_username()
{
    if (pset.connection == nullptr)
        return nullptr;
    const char *val = ZQparameterStatus(pset.connection, "session_authorization");
    return val != nullptr ? val : ZQuser(pset.connection);
}
