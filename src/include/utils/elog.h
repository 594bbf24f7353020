/*
 * Error reports: levels, SQLSTATE codes, the building calls, the report
 * stack and recovery points. ereport(level, (errcode(...), errmsg(...)))
 * opens, fills and finishes a report; elog(level, fmt, ...) is the short
 * form. At ERROR control goes to the innermost recovery point (QX_TRY).
 */
#pragma once

#include "c.h"

/* Severity levels. */
#define DEBUG5 10
#define DEBUG4 11
#define DEBUG3 12
#define DEBUG2 13
#define DEBUG1 14
#define LOG 15
#define COMMERROR 16 /* to the server log only, never to the client */
#define INFO 17
#define NOTICE 18
#define WARNING 19
#define ERROR 20
#define FATAL 21
#define PANIC 22

#include "utils/errcodes.h"

#define TEXTDOMAIN nullptr

/* Opens a report; false means nothing will be done with it. */
bool errstart(int elevel, const char *filename, int lineno, const char *funcname,
              const char *domain);
/* Completes the report; returns only for levels below ERROR. */
void errfinish(int dummy, ...);

#define ereport_domain(elevel, domain, rest)                                            \
    do {                                                                                \
        const int elevel_ = (elevel);                                                   \
        if (errstart(elevel_, __FILE__, __LINE__, QX_FUNCNAME_MACRO, domain))           \
            errfinish rest;                                                             \
        if (__builtin_constant_p(elevel) && (elevel) >= ERROR)                          \
            qx_unreachable();                                                           \
    } while (0)

#define ereport(elevel, rest) ereport_domain(elevel, TEXTDOMAIN, rest)

int errcode(int sqlerrcode);
int errcode_for_file_access();
int errcode_for_socket_access();
int errmsg(const char *fmt, ...) qx_attribute_printf(1, 2);
int errmsg_internal(const char *fmt, ...) qx_attribute_printf(1, 2);
int errmsg_plural(const char *fmt_singular, const char *fmt_plural, unsigned long n, ...)
    qx_attribute_printf(1, 4) qx_attribute_printf(2, 4);
int errdetail(const char *fmt, ...) qx_attribute_printf(1, 2);
int errdetail_internal(const char *fmt, ...) qx_attribute_printf(1, 2);
int errdetail_log(const char *fmt, ...) qx_attribute_printf(1, 2);
int errdetail_plural(const char *fmt_singular, const char *fmt_plural, unsigned long n, ...)
    qx_attribute_printf(1, 4) qx_attribute_printf(2, 4);
int errhint(const char *fmt, ...) qx_attribute_printf(1, 2);
int errcontext(const char *fmt, ...) qx_attribute_printf(1, 2);
int errhidestmt(bool hide_stmt);
int errfunction(const char *funcname);
int errposition(int cursorpos);
int internalerrposition(int cursorpos);
int internalerrquery(const char *query);
int geterrcode();
int geterrposition();
int getinternalerrposition();

/* Short form: elog(level, format, ...), for internal errors (no SQLSTATE). */
#define elog(elevel, ...)                                                               \
    do {                                                                                \
        elog_start(__FILE__, __LINE__, QX_FUNCNAME_MACRO);                              \
        elog_finish(elevel, __VA_ARGS__);                                               \
        if (__builtin_constant_p(elevel) && (elevel) >= ERROR)                          \
            qx_unreachable();                                                           \
    } while (0)

void elog_start(const char *filename, int lineno, const char *funcname);
void elog_finish(int elevel, const char *fmt, ...) qx_attribute_printf(2, 3);

/* Formatting with %m outside the report stack. */
void pre_format_elog_string(int errnumber, const char *domain);
char *format_elog_string(const char *fmt, ...) qx_attribute_printf(1, 2);

/* Error-context callbacks: each adds context lines to reports raised below. */
struct ErrorContextCallback {
    ErrorContextCallback *previous;
    void (*callback)(void *arg);
    void *arg;
};
extern ErrorContextCallback *error_context_stack;

/*
 * Recovery points. QX_exception_stack is non-null exactly while some
 * recovery point is active, so "ERROR without a recovery point becomes
 * FATAL" works. The jump itself is a C++ throw of ErrorUnwind; the report
 * stays on the report stack and the recovery point reads it from there.
 * Nothing else is ever thrown, and only recovery points catch it.
 *
 *   QX_TRY();
 *   {   ... code that may raise ...   }
 *   QX_CATCH();
 *   {   ... clean up, then QX_RE_THROW() or handle and FlushErrorState() ... }
 *   QX_END_TRY();
 *
 * Do not return or goto out of the guarded block. Never let the unwind
 * cross a C library frame: catch at the boundary and re-raise afterwards.
 */
struct ErrorUnwind {
    int dummy;
};
struct QXRecoveryPoint {
    QXRecoveryPoint *outer;
};
extern QXRecoveryPoint *QX_exception_stack;

#define QX_TRY()                                                                        \
    do {                                                                                \
        QXRecoveryPoint *qx_save_exception_stack_ = QX_exception_stack;                 \
        ErrorContextCallback *qx_save_context_stack_ = error_context_stack;             \
        QXRecoveryPoint qx_local_recovery_point_{qx_save_exception_stack_};             \
        QX_exception_stack = &qx_local_recovery_point_;                                 \
        try {

#define QX_CATCH()                                                                      \
        } catch (const ErrorUnwind &) {                                                 \
            QX_exception_stack = qx_save_exception_stack_;                              \
            error_context_stack = qx_save_context_stack_;

#define QX_END_TRY()                                                                    \
        }                                                                               \
        QX_exception_stack = qx_save_exception_stack_;                                  \
        error_context_stack = qx_save_context_stack_;                                   \
    } while (0)

#define QX_RE_THROW() qx_re_throw()

/* Jumps to the innermost recovery point; without one the report ends the process. */
qx_attribute_noreturn void qx_re_throw();

/* Emits the top report without finishing it: hook, server log, client. */
void EmitErrorReport();

/* One report in progress. The owned strings live in ErrorContext. */
struct ErrorData {
    int level;               /* severity after promotion */
    bool to_server;          /* goes to the server log */
    bool to_client;          /* goes to the client */
    bool show_function;      /* function name shown in the old-protocol message */
    bool hide_statement;     /* statement text not logged with this report */
    const char *file;        /* source file, without directories (not owned) */
    int line;
    const char *function;    /* not owned */
    const char *text_domain; /* not owned */
    int sqlstate;            /* packed SQLSTATE */
    char *message;
    char *detail;
    char *detail_log;        /* server-log-only detail; replaces detail there */
    char *hint;
    char *context;           /* context lines, innermost first */
    int cursor_pos;          /* 0 for none */
    int internal_pos;        /* 0 for none */
    char *internal_query;
    int saved_errno;
};

ErrorData *CopyErrorData();
void FreeErrorData(ErrorData *edata);
void FlushErrorState();
qx_attribute_noreturn void ReThrowError(ErrorData *edata);
bool in_error_recursion_trouble();
int trace_recovery(int trace_level);
bool is_log_level_output(int elevel, int log_min_level);

/* Hook called for every emitted report before output. */
using emit_log_hook_type = void (*)(ErrorData *edata);
extern emit_log_hook_type emit_log_hook;

/* Parameters read by the report machinery. */
extern int log_min_messages;
extern int client_min_messages;
extern int trace_recovery_messages;
extern bool ExitOnAnyError;
extern const char *debug_query_string;

/* Depth of the report stack, for tests and diagnostics (-1 when empty). */
int ErrorDataStackDepth();
/* The top report, or null when the stack is empty. */
ErrorData *ErrorDataTop();

/* The error texts of the C library, never null. */
const char *useful_strerror(int errnum);
char *unpack_sql_state(int sql_state);

#define QX_TEXTDOMAIN_DEFAULT "corvex-9.2"

/* Formats to standard error and flushes; usable before reporting is set up. */
void write_stderr(const char *fmt, ...) qx_attribute_printf(1, 2);
/* At process start: sends standard error (and on a terminal standard output) to OutputFileName. */
void DebugFileOpen();
/* Changes the syslog ident and facility; the log is reopened on its next use. */
void set_syslog_parameters(const char *ident, int facility);
