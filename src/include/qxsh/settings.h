/*
 * The terminal's one settings record, shared by all its parts, and the
 * routines they have in common: error output, the query output stream,
 * interrupts and cancelling, the connection check, accepting results, and
 * the program's own queries.
 */
#pragma once

#include "libzq/libzq-fe.h"
#include "port/sprompt.h"
#include "fe_utils/print.h"
#include "qxsh/variables.h"

#include <csignal>
#include <cstdio>

enum EchoMode { QXSH_ECHO_NONE = 0, QXSH_ECHO_QUERIES = 1, QXSH_ECHO_ALL = 2 };
enum EchoHiddenMode { QXSH_ECHO_HIDDEN_OFF = 0, QXSH_ECHO_HIDDEN_ON = 1, QXSH_ECHO_HIDDEN_NOEXEC = 2 };
enum ErrorRollbackMode { QXSH_ERROR_ROLLBACK_OFF = 0, QXSH_ERROR_ROLLBACK_INTERACTIVE = 1, QXSH_ERROR_ROLLBACK_ON = 2 };
enum HistoryControl { hctl_none = 0, hctl_ignorespace = 1, hctl_ignoredups = 2, hctl_ignoreboth = 3 };

struct QxshSettings {
    ZQconn *connection;
    int client_encoding;
    FILE *query_output;
    bool query_output_is_pipe;
    QueryOutputOptions print_options;
    char *next_output_target;
    bool not_terminal;
    PasswordPrompt password_prompt;
    FILE *input_stream;
    bool interactive;
    int server_version;
    const char *program_name;
    const char *input_name;
    char *current_directory;
    uint64 line_number;
    bool timing;
    FILE *log_stream;
    VariableSpace variables;
    bool autocommit;
    bool stop_on_error;
    bool quiet;
    bool single_line;
    bool single_step;
    int fetch_count;
    EchoMode echo;
    EchoHiddenMode echo_hidden;
    ErrorRollbackMode error_rollback;
    HistoryControl history_control;
    const char *prompt1;
    const char *prompt2;
    const char *prompt3;
    ZQErrorVerbosity error_verbosity;
};

extern QxshSettings pset;

/* The cancel object of the running query, or null; read by the interrupt handler. */
extern ZQcancelRequest *volatile cancelConn;
/*
 * While the input loop waits for a line it sets sigint_interrupt_enabled; an
 * interrupt then only sets sigint_interrupt_pending, which the line reader
 * polls to start a fresh prompt (no jump out of the handler).
 */
extern volatile sig_atomic_t sigint_interrupt_enabled;
extern volatile sig_atomic_t sigint_interrupt_pending;

void qxsh_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void NoticeProcessor(void *arg, const char *message);
bool setQFout(const char *fname);
void setup_cancel_handler();
void handle_sigint(int signum);
void SetCancelConn();
void ResetCancelConn();
bool ConnectionUp();
bool CheckConnection();
bool AcceptResult(const ZQresult *result);
ZQresult *QXSHexec(const char *query, bool start_xact);
void expand_tilde(char **filename);
bool is_superuser();
bool standard_strings();
const char *session_username();
/* Copies the connection's settings into the settings record and variables. */
void SyncVariables();
/* Unsets the connection's variables (DBNAME, USER, HOST, PORT, ENCODING) once it is gone. */
void UnsyncVariables();
