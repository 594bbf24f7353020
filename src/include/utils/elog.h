/*
 * Error reports: levels, SQLSTATE codes, the building calls, the report
 * stack and recovery points.
 *
 * How an error travels (the one contract, for all code):
 * - ereport(level, (errcode(...), errmsg(...))) opens, fills and finishes a
 *   report; elog(level, fmt, ...) is the short form. Below ERROR the report
 *   is emitted and the call returns. At ERROR it stays on the report stack
 *   and control unwinds to the innermost recovery point (QX_TRY), or, with
 *   none, the report ends the process as FATAL. Above ERROR it ends the
 *   process.
 * - The report carries the context lines of the callbacks on
 *   error_context_stack at the raise, innermost first.
 * - A recovery point is set up only where it does real work with the error:
 *   it handles it (rolls back a subtransaction, runs an exception handler,
 *   aborts the transaction in the main loop) or releases what abort
 *   processing would not and re-raises. Never just to put state back.
 * - State a frame changes and must have back when it is left is put back on
 *   the way out by a scope object, on return and on an unwind alike:
 *   RestoreOnExit and OnExit (utils/scope_restore.h) for a variable or a
 *   cleanup step, MemoryContextScope for the current memory context,
 *   ErrorContextScope for a context callback. A frame that a caught error
 *   commonly crosses uses the form without a destructor instead
 *   (RestoreAtRecovery, ErrorContextAtRecovery), so the unwind need not stop
 *   there: it puts the state back on its normal ways out, and the recovery
 *   point that catches an error puts it back otherwise.
 * - Locks, buffer pins, relation and cache references and files are given
 *   back by abort processing and the resource owners, not by scope objects.
 * - ereport_returning is the same raise for a caller that gets back to its
 *   recovery point by returning: the same report, handled there the same way.
 * The rules of the unwind itself are at QX_TRY below.
 */
#pragma once

#include "c.h"

#include <cxxabi.h>
#include <exception>
#include <new>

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
/*
 * errstart for a report that is an error by its constant level. Cold: the
 * compiler moves the report's path out of its caller's body into a part of
 * its own, so that the code that runs stays together, and the unwind of the
 * error reads a short program for the caller's frame there instead of one
 * through the epilogues of the body before it.
 */
__attribute__((cold)) bool errstart_cold(int elevel, const char *filename, int lineno, const char *funcname,
                                         const char *domain);
/* Completes the report; returns only for levels below ERROR. */
void errfinish(int dummy, ...);

#define ereport_domain_routine(elevel, domain, routine, rest)                           \
    do {                                                                                \
        const int elevel_ = (elevel);                                                   \
        if (__builtin_constant_p(elevel) && (elevel) >= ERROR) {                        \
            if (errstart_cold(elevel_, __FILE__, __LINE__, routine, domain))            \
                errfinish rest;                                                         \
            qx_unreachable();                                                           \
        } else if (errstart(elevel_, __FILE__, __LINE__, routine, domain)) {            \
            errfinish rest;                                                             \
        }                                                                               \
    } while (0)

#define ereport_domain(elevel, domain, rest) ereport_domain_routine(elevel, domain, QX_FUNCNAME_MACRO, rest)

#define ereport(elevel, rest) ereport_domain(elevel, TEXTDOMAIN, rest)

/*
 * ereport from a helper split out of a function whose error it raises: the
 * report's routine (the function name a client reads, and that the log shows
 * as the location) is that function's, given here, not the helper's. Clients
 * act on the routine of some errors, so it must not move when code is split.
 * Unlike errfunction, it leaves the message text of old-protocol clients as
 * it is.
 */
#define ereport_as(routine, elevel, rest) ereport_domain_routine(elevel, TEXTDOMAIN, routine, rest)

/*
 * An ERROR for a caller that runs in the guarded block of the innermost
 * recovery point and can get back to it by returning, with no frame of its
 * own to unwind: the report is finished as errfinish finishes it (context
 * callbacks, interrupt and critical-section counts reset) and left on the
 * stack with ErrorContext current, as a catch block finds it, but the call
 * returns instead of jumping. The caller then returns to the recovery point,
 * which leaves its guarded block and handles the report as its catch block
 * would. A report promoted above ERROR ends the process as ever, and one that
 * has no recovery point to go back to, or arises during an unwind, jumps.
 */
void errfinish_returning(int dummy, ...);

#define ereport_returning(rest)                                                         \
    do {                                                                                \
        if (errstart(ERROR, __FILE__, __LINE__, QX_FUNCNAME_MACRO, TEXTDOMAIN))         \
            errfinish_returning rest;                                                   \
    } while (0)

/*
 * The building calls: each fills a field of the report opened by errstart
 * (an ereport's argument list) and returns 0; called with no report open
 * they raise "errstart was not called". Texts are formatted in ErrorContext;
 * %m is the errno saved when the report was opened.
 */
/* The SQLSTATE, packed (ERRCODE_*); a report without one has the level's default. */
int errcode(int sqlerrcode);
/* The SQLSTATE that fits the saved errno of a failed file call (or of a socket call). */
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
/*
 * A context line of the report being built that is written only once its
 * context text is read (most caught errors never are): render appends the
 * line, without a newline, to buf, from the size bytes of data whose room
 * this returns, which the caller fills in. The data must hold all the line
 * names: what it points to may be gone or changed by the time it is read.
 * The lines keep their order with those errcontext adds.
 */
struct StringInfoData;
using ErrorContextRender = void (*)(StringInfoData *buf, const void *data);
void *errcontext_deferred(ErrorContextRender render, size_t size);
/* Keeps the statement text out of the server log for this report. */
int errhidestmt(bool hide_stmt);
int errfunction(const char *funcname);
int errposition(int cursorpos);
int internalerrposition(int cursorpos);
int internalerrquery(const char *query);
/* For context callbacks: the SQLSTATE and cursor positions of the report being built. */
int geterrcode();
int geterrposition();
int getinternalerrposition();

/*
 * Short form: elog(level, format, ...), for internal errors (no SQLSTATE);
 * elog_as names the routine as ereport_as does.
 */
#define elog_as(routine, elevel, ...)                                                   \
    do {                                                                                \
        elog_start(__FILE__, __LINE__, routine);                                        \
        elog_finish(elevel, __VA_ARGS__);                                               \
        if (__builtin_constant_p(elevel) && (elevel) >= ERROR)                          \
            qx_unreachable();                                                           \
    } while (0)

#define elog(elevel, ...) elog_as(QX_FUNCNAME_MACRO, elevel, __VA_ARGS__)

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
 * Links cb (callback and arg set) on top of the stack, and unlinks it: for a
 * link made in one function and taken off in another, or held in an object
 * that outlives the frame. A link within one scope is an ErrorContextScope.
 */
inline void error_context_push(ErrorContextCallback *cb)
{
    cb->previous = error_context_stack;
    error_context_stack = cb;
}
inline void error_context_pop(ErrorContextCallback *cb) { error_context_stack = cb->previous; }

/*
 * Recovery points. QX_exception_stack is non-null exactly while some
 * recovery point is active, so "ERROR without a recovery point becomes
 * FATAL" works. The jump itself is an unwind to the innermost recovery
 * point: a forced unwind where it can be (one walk over the frames, running
 * their cleanups), else a C++ throw of ErrorUnwind (inside a C++ catch
 * handler, and while a forced unwind is on its way). The report stays on
 * the report stack and the recovery point reads it from there. Nothing else
 * is ever thrown, and only recovery points catch either. The catch block
 * runs after the C++ handler has ended, so a raise inside it is a forced
 * unwind too.
 *
 *   QX_TRY();
 *   {   ... code that may raise ...   }
 *   QX_CATCH();
 *   {   ... clean up, then QX_RE_THROW() or handle and FlushErrorState() ... }
 *   QX_END_TRY();
 *
 * The rules of the unwind:
 * - The saved exception and context stacks are put back by a scope object
 *   (QXTryScope), on every way out of the construct. Do not return, break
 *   or goto out of the guarded block or the catch block: in assert builds
 *   leaving the construct other than through QX_END_TRY or a raise is an
 *   assertion failure.
 * - Local RAII objects are destroyed by the unwind. A destructor never
 *   raises: an ERROR raised while an unwind is crossing frames (from a
 *   destructor, say) cannot be thrown, so it becomes a PANIC that says so
 *   ("ERROR raised during error unwind: ...").
 * - The counters that the ERROR path resets (InterruptHoldoffCount,
 *   CritSectionCount) are never decremented by a guard during an unwind;
 *   such a guard releases only on the normal path (CritSectionGuard).
 * - Locks, buffer pins, relation and cache references and files are given
 *   back by abort processing and the resource owners, not by destructors:
 *   a guard for one of them releases only on the normal path.
 * - A std::bad_alloc from a standard container inside the guarded block
 *   becomes the out-of-memory ERROR (53200 "out of memory") at this
 *   recovery point; it never escapes as a C++ exception.
 * - Never let the unwind cross a C library frame (qsort, bsearch and other
 *   callbacks): catch at the boundary and re-raise afterwards.
 */
struct ErrorUnwind {
    int dummy;
};
struct QXRecoveryPoint {
    QXRecoveryPoint *outer;
    int unwinds_in_flight;              /* std::uncaught_exceptions() when it was set up */
    ErrorContextCallback *context_stack; /* error_context_stack outside the construct */
};
extern QXRecoveryPoint *QX_exception_stack;
/* The recovery point a forced unwind on its way lands at (null: none is). */
extern QXRecoveryPoint *QX_unwind_target;

/*
 * State a frame changed that an error leaving the frame must put back, put
 * back by the recovery point that catches the error instead of by a
 * destructor: each destructor's landing pad stops the unwind at its frame
 * and starts it again, which an error caught several calls further out pays
 * for at every such frame. A frame pushes an entry before it changes the
 * state and pops it where it returns; a recovery point, as it is entered,
 * runs the entries pushed since it was set up, innermost first, and drops
 * them. An entry's step must not raise, like a destructor's in an unwind.
 * Entries live in an array of the process, not in the frames, since the
 * frames are gone when the recovery point runs them.
 */
struct QXRecoveryStep {
    void (*run)(void *target, uintptr_t saved);
    void *target;
    uintptr_t saved;
};
extern QXRecoveryStep *QX_recovery_steps;
extern int QX_recovery_top;
extern int QX_recovery_room;
/* Makes room for more entries (raises out of memory, before anything changed). */
void qx_grow_recovery_steps();
/* Runs and drops the entries above top, innermost first. */
void qx_run_recovery_steps(int top);

inline void qx_push_recovery_step(void (*run)(void *, uintptr_t), void *target, uintptr_t saved)
{
    if (unlikely(QX_recovery_top == QX_recovery_room))
        qx_grow_recovery_steps();
    QX_recovery_steps[QX_recovery_top++] = QXRecoveryStep{run, target, saved};
}
/* The frame returns normally: its entry (the innermost) is dropped unrun. */
inline void qx_pop_recovery_step()
{
    Assert(QX_recovery_top > 0);
    QX_recovery_top--;
}

/* The number of unwinds on their way right now: C++ throws and a forced unwind. */
inline int qx_unwinds_in_flight()
{
    return std::uncaught_exceptions() + (QX_unwind_target != nullptr ? 1 : 0);
}
/* Whether cb is linked on error_context_stack (for assertions: it walks the chain). */
inline bool error_context_stack_holds(const ErrorContextCallback *cb)
{
    for (const ErrorContextCallback *c = error_context_stack; c != nullptr; c = c->previous)
        if (c == cb)
            return true;
    return false;
}

/*
 * A context callback on error_context_stack for a scope: linked on
 * construction, unlinked on destruction. pop() unlinks it early, for a stretch
 * at the scope's end that must report without it (the destructor then finds
 * the stack as pop() left it); push() links it again. set_arg() changes what
 * the callback is given. The scope nests like the frames that make it: the
 * callback is the top of the stack whenever pop() is called. An error's
 * unwind finds the chain already set to the catching point's (the report has
 * read it), so the destructor then leaves it alone: a cleanup further out
 * must not see a link of a frame the unwind has left. ErrorContextLink is
 * what this scope and ErrorContextAtRecovery share: the link, set_arg, pop
 * and push; the two differ only in their destructors.
 */
class ErrorContextLink {
  public:
    ErrorContextLink(void (*callback)(void *), void *arg) : cb_{error_context_stack, callback, arg}
    {
        error_context_stack = &cb_;
    }
    void set_arg(void *arg) { cb_.arg = arg; }
    void pop()
    {
        Assert(error_context_stack == &cb_);
        error_context_stack = cb_.previous;
    }
    void push()
    {
        Assert(error_context_stack == cb_.previous);
        error_context_stack = &cb_;
    }
    ErrorContextLink(const ErrorContextLink &) = delete;
    ErrorContextLink &operator=(const ErrorContextLink &) = delete;

  protected:
    ErrorContextCallback cb_;
};

class ErrorContextScope : public ErrorContextLink {
  public:
    using ErrorContextLink::ErrorContextLink;
    ~ErrorContextScope()
    {
        if (error_context_stack == &cb_)
            error_context_stack = cb_.previous;
        /* popped early, maybe with scopes further out: no link to this frame may stay */
        /* (not during an unwind, whose chain may still name frames it has left) */
        Assert(qx_unwinds_in_flight() > 0 || !error_context_stack_holds(&cb_));
    }
};

/*
 * ErrorContextScope without a destructor, for the frames a caught error
 * commonly crosses (a destructor's landing pad stops the unwind at its frame):
 * every normal way out of the scope calls pop(), and an error leaving it finds
 * the stack put back by the recovery point that catches it, which restores
 * error_context_stack as it was outside its construct. Assert builds check the
 * pop() on the normal way out.
 */
class ErrorContextAtRecovery : public ErrorContextLink {
  public:
    using ErrorContextLink::ErrorContextLink;
#ifdef USE_ASSERT_CHECKING
    ~ErrorContextAtRecovery() { Assert(qx_unwinds_in_flight() > 0 || !error_context_stack_holds(&cb_)); }
#endif
};

/* Ends the forced unwind bound for the recovery point entered. */
void qx_forced_unwind_landed();
/* Raises the out-of-memory ERROR for a std::bad_alloc caught in a guarded block. */
qx_attribute_noreturn void qx_report_bad_alloc();
/* Fails the assertion that no guarded block is left by return, break or goto. */
qx_attribute_noreturn void qx_try_left_by_jump(const char *filename, int lineno);

/*
 * One QX_TRY construct's saved state: it installs the recovery point and
 * puts the saved stacks back when the construct is left.
 */
class QXTryScope {
  public:
    explicit QXTryScope(const char *filename, int lineno)
        : point_{QX_exception_stack, qx_unwinds_in_flight(), error_context_stack},
          saved_recovery_top_(QX_recovery_top), filename_(filename), lineno_(lineno)
    {
        QX_exception_stack = &point_;
    }
    ~QXTryScope()
    {
#ifdef USE_ASSERT_CHECKING
        if (!finished_ && qx_unwinds_in_flight() <= point_.unwinds_in_flight)
            qx_try_left_by_jump(filename_, lineno_);
        /* a frame inside returned without popping its recovery step */
        Assert(!finished_ || QX_recovery_top == saved_recovery_top_);
#endif
        restore();
    }
    /* Entry to the catch block: the unwind has landed (and its C++ handler ended). */
    void enter_catch()
    {
        if (QX_unwind_target == &point_)
            qx_forced_unwind_landed();
        restore();
    }
    /* Back to the state outside the construct. */
    void restore()
    {
        QX_exception_stack = point_.outer;
        error_context_stack = point_.context_stack;
        if (QX_recovery_top > saved_recovery_top_)
            qx_run_recovery_steps(saved_recovery_top_);
    }
    void finish() { finished_ = true; }
    QXTryScope(const QXTryScope &) = delete;
    QXTryScope &operator=(const QXTryScope &) = delete;

  private:
    QXRecoveryPoint point_; /* holds the stacks outside the construct too */
    int saved_recovery_top_;
    [[maybe_unused]] const char *filename_;
    [[maybe_unused]] int lineno_;
    bool finished_ = false;
};

/*
 * The forced unwind's clause is the innermost: nearly every raise arrives as
 * one, and the personality routine tests a frame's clauses from the inside
 * out, so the common case matches at the first.
 */
#define QX_TRY()                                                                        \
    do {                                                                                \
        QXTryScope qx_try_scope_(__FILE__, __LINE__);                                   \
        bool qx_caught_ = false;                                                        \
        try {                                                                           \
            try {                                                                       \
                try {

#define QX_CATCH()                                                                      \
                } catch (const abi::__forced_unwind &) {                                \
                    qx_caught_ = true;                                                  \
                }                                                                       \
            } catch (const std::bad_alloc &) {                                          \
                qx_report_bad_alloc();                                                  \
            }                                                                           \
        } catch (const ErrorUnwind &) {                                                 \
            qx_caught_ = true;                                                          \
        }                                                                               \
        if (unlikely(qx_caught_)) {                                                     \
            qx_try_scope_.enter_catch();

#define QX_END_TRY()                                                                    \
        }                                                                               \
        qx_try_scope_.finish();                                                         \
    } while (0)

#define QX_RE_THROW() qx_re_throw()

/*
 * Jumps to the innermost recovery point with the top report (an ERROR);
 * without one the report ends the process as FATAL. Raised during an
 * unwind, it is a PANIC instead (see above).
 */
qx_attribute_noreturn void qx_re_throw();

/*
 * Emits the top report without finishing it (hook, server log, client); a
 * catch block that reports and then swallows the error calls it before
 * FlushErrorState.
 */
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
    /* the lines from the first deferred one on, to be written after context: see ErrorDataContext */
    struct ErrorContextLine *context_lines;
    int cursor_pos;          /* 0 for none */
    int internal_pos;        /* 0 for none */
    char *internal_query;
    int saved_errno;
};

/*
 * A copy of the top report, allocated in CurrentMemoryContext, which must
 * not be ErrorContext (switch out of it first, as a catch block starts in
 * it); the report stays on the stack. Free it with FreeErrorData.
 */
ErrorData *CopyErrorData();
/*
 * The context text of a report on the stack or of a copy, null for none:
 * its deferred lines are written into it first. Read a report's context
 * through this, never from the field.
 */
const char *ErrorDataContext(ErrorData *edata);
/* Frees a copy made by CopyErrorData (never a report on the stack). */
void FreeErrorData(ErrorData *edata);
/*
 * Drops every report on the stack and resets ErrorContext: a catch block
 * that handles the error calls it once it has what it needs (the report's
 * strings die with it).
 */
void FlushErrorState();
/* Pushes a copy of edata (an ERROR, e.g. from CopyErrorData) and jumps to the recovery point. */
qx_attribute_noreturn void ReThrowError(ErrorData *edata);
/* True when reports are nested so deep that the next one must keep to the bare minimum. */
bool in_error_recursion_trouble();
/* trace_level, or LOG for a level below LOG that is at or above trace_recovery_messages. */
int trace_recovery(int trace_level);
/* Whether a report at elevel passes the server-log threshold log_min_level (LOG ranks between ERROR and FATAL). */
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
