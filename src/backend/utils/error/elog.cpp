/*
 * The report machinery: the five-entry report stack, level promotion, the
 * building calls, finishing a report (emit, unwind, exit or abort), and the
 * calls that recovery points use to inspect, copy, flush and re-throw.
 */
#include "corvex.h"

#include "access/commitwait.h"

#include <unwind.h>
#if defined(__SANITIZE_ADDRESS__)
#define QX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef QX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

#include "lib/stringinfo.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "tcop/dest.h"
#include "utils/elog_internal.h"
#include "utils/memutils.h"
#include "utils/numutils.h"

#include <unistd.h>

ErrorContextCallback *error_context_stack = nullptr;
QXRecoveryPoint *QX_exception_stack = nullptr;
QXRecoveryPoint *QX_unwind_target = nullptr;
QXRecoveryStep *QX_recovery_steps = nullptr;
int QX_recovery_top = 0;
int QX_recovery_room = 0;
emit_log_hook_type emit_log_hook = nullptr;

int log_min_messages = WARNING;
int client_min_messages = NOTICE;
int trace_recovery_messages = LOG;
bool ExitOnAnyError = false;
const char *debug_query_string = nullptr;

#define ERRORDATA_STACK_SIZE 5

static ErrorData errordata[ERRORDATA_STACK_SIZE];
static int errordata_stack_depth = -1;
static int recursion_depth = 0;

/*
 * The growing buffer behind each entry's context text. An error raised d
 * calls deep gets a context line from each of them, so a line is appended
 * in place (the buffer doubles when full), never by copying the text so far.
 * A buffer counts only while the entry's context is still its data: any
 * other string put there starts a new one.
 */
static StringInfoData context_buffer[ERRORDATA_STACK_SIZE];

static void forget_context_buffer(int depth)
{
    context_buffer[depth].data = nullptr;
    context_buffer[depth].len = 0;
    context_buffer[depth].capacity = 0;
}

static void forget_context_buffers()
{
    for (int i = 0; i < ERRORDATA_STACK_SIZE; i++)
        forget_context_buffer(i);
}

/*
 * The context lines of a report from its first deferred line on, in their
 * order: records of a header and the data, each at an aligned offset after
 * this header, in one chunk that doubles when full, so that adding a line,
 * copying the report and freeing it take no allocation a line. A line that
 * errcontext writes after a deferred one becomes a record of its text.
 */
struct ErrorContextLine {
    int len;      /* of the records */
    int capacity; /* room for records */

    char *records() { return reinterpret_cast<char *>(this + 1); }
};
struct ContextRecord {
    ErrorContextRender render; /* null for a text, NUL included */
    size_t size;               /* of the data that follows */
};
static_assert(sizeof(ErrorContextLine) % MAXIMUM_ALIGNOF == 0, "the records are aligned");
static_assert(sizeof(ContextRecord) % MAXIMUM_ALIGNOF == 0, "the data of a record is aligned");

static void free_context_lines(ErrorContextLine *lines)
{
    if (lines != nullptr)
        pfree(lines);
}

/* A copy of the lines in the current context. */
static ErrorContextLine *copy_context_lines(ErrorContextLine *lines)
{
    if (lines == nullptr)
        return nullptr;
    auto *copy = static_cast<ErrorContextLine *>(palloc(sizeof(ErrorContextLine) + size_t(lines->len)));
    memcpy(copy, lines, sizeof(ErrorContextLine) + size_t(lines->len));
    copy->capacity = lines->len;
    return copy;
}

/* Writes the records into buf, each but the first after a newline (the first too when newline_first). */
static void render_context_records(StringInfo buf, ErrorContextLine *lines, bool newline_first)
{
    bool newline = newline_first;
    for (int pos = 0; pos < lines->len;) {
        const auto *record = reinterpret_cast<const ContextRecord *>(lines->records() + pos);
        if (newline)
            appendStringInfoChar(buf, '\n');
        newline = true;
        if (record->render == nullptr)
            appendBinaryStringInfo(buf, reinterpret_cast<const char *>(record + 1), int(record->size) - 1);
        else
            record->render(buf, record + 1);
        pos += int(MAXALIGN(sizeof(ContextRecord) + record->size));
    }
}

/* Saved by pre_format_elog_string for format_elog_string. */
static int save_format_errnumber;
static const char *save_format_domain;

int ErrorDataStackDepth()
{
    return errordata_stack_depth;
}

static void write_context_lines(int depth);

ErrorData *ErrorDataTop()
{
    if (errordata_stack_depth < 0)
        return nullptr;
    /* its reader may look at any field */
    write_context_lines(errordata_stack_depth);
    return &errordata[errordata_stack_depth];
}

/* Every call that works on the top report first checks that one is open. */
#define CHECK_STACK_DEPTH()                                                    \
    do {                                                                       \
        if (errordata_stack_depth < 0) {                                       \
            errordata_stack_depth = -1;                                        \
            ereport(ERROR, (errmsg_internal("errstart was not called")));      \
        }                                                                      \
    } while (0)

bool in_error_recursion_trouble()
{
    /* Pull the plug when errors keep arising while reporting errors. */
    return recursion_depth > 2;
}

bool is_log_level_output(int elevel, int log_min_level)
{
    if (elevel == LOG || elevel == COMMERROR) {
        if (log_min_level == LOG || log_min_level <= ERROR)
            return true;
    } else if (log_min_level == LOG) {
        /* LOG ranks between ERROR and FATAL for log minimums. */
        if (elevel >= FATAL)
            return true;
    } else if (elevel >= log_min_level) {
        return true;
    }
    return false;
}

int trace_recovery(int trace_level)
{
    if (trace_level < LOG && trace_level >= trace_recovery_messages)
        return LOG;
    return trace_level;
}

static bool should_output_to_server(int elevel)
{
    if (IsQxmasterEnvironment)
        return is_log_level_output(elevel, log_min_messages);
    return elevel >= log_min_messages;
}

static const char *strip_directories(const char *filename)
{
    const char *slash = strrchr(filename, '/');
    return slash != nullptr ? slash + 1 : filename;
}

bool errstart(int elevel, const char *filename, int lineno, const char *funcname,
              const char *domain)
{
    bool output_to_server;
    bool output_to_client = false;

    if (elevel >= ERROR) {
        /* The error may tell of a commit built on (a key met, a row changed): not before it is durable. */
        PromoteCommitDependency();
        if (CritSectionCount > 0)
            elevel = PANIC;
        else if (elevel == ERROR &&
                 (QX_exception_stack == nullptr || ExitOnAnyError || proc_exit_inprogress))
            elevel = FATAL;

        /* Never drop below the level of a report already in progress. */
        for (int i = 0; i <= errordata_stack_depth; i++)
            elevel = Max(elevel, errordata[i].level);
    }

    output_to_server = should_output_to_server(elevel);

    if (whereToSendOutput == DestRemote && elevel != COMMERROR) {
        if (ClientAuthInProgress)
            output_to_client = (elevel >= ERROR);
        else
            output_to_client = (elevel >= client_min_messages || elevel == INFO);
    }

    if (elevel < ERROR && !output_to_server && !output_to_client)
        return false;

    if (recursion_depth++ > 0 && elevel >= ERROR) {
        /*
         * An error while processing another report: the strings of the
         * reports in progress may be what caused it, so drop them.
         */
        MemoryContextReset(ErrorContext);
        forget_context_buffers();
        /* (their renderers' data went with the context) */
        for (ErrorData &entry : errordata)
            entry.context_lines = nullptr;
        if (in_error_recursion_trouble()) {
            error_context_stack = nullptr;
            debug_query_string = nullptr;
        }
    }

    if (++errordata_stack_depth >= ERRORDATA_STACK_SIZE) {
        /* Empty the stack first, so that the PANIC itself can be reported. */
        errordata_stack_depth = -1;
        ereport(PANIC, (errmsg_internal("ERRORDATA_STACK_SIZE exceeded")));
    }

    ErrorData *edata = &errordata[errordata_stack_depth];
    memset(edata, 0, sizeof(ErrorData));
    forget_context_buffer(errordata_stack_depth);
    edata->level = elevel;
    edata->to_server = output_to_server;
    edata->to_client = output_to_client;
    edata->file = filename != nullptr ? strip_directories(filename) : nullptr;
    edata->line = lineno;
    edata->function = funcname;
    edata->text_domain = domain != nullptr ? domain : QX_TEXTDOMAIN_DEFAULT;
    if (elevel >= ERROR)
        edata->sqlstate = ERRCODE_INTERNAL_ERROR;
    else if (elevel == WARNING)
        edata->sqlstate = ERRCODE_WARNING;
    else
        edata->sqlstate = ERRCODE_SUCCESSFUL_COMPLETION;
    edata->saved_errno = errno;

    recursion_depth--;
    return true;
}

static void free_report_strings(ErrorData *edata)
{
    char **fields[] = {&edata->message, &edata->detail, &edata->detail_log, &edata->hint,
                       &edata->context, &edata->internal_query};
    for (char **field : fields) {
        if (*field != nullptr)
            pfree(*field);
        *field = nullptr;
    }
    free_context_lines(edata->context_lines);
    edata->context_lines = nullptr;
}

namespace {

/*
 * The jump to a recovery point. A C++ throw walks the frames twice, once to
 * find the handler and once more to run the cleanups on the way, and that
 * walk is most of what a caught error costs. Since only recovery points
 * catch, a forced unwind gets there in one walk: it runs the cleanups and
 * lands in the first handler of forced unwinds, which is the innermost
 * recovery point's. Its exception object is this one, never freed: a
 * second forced unwind starts only once the first has landed (a raise
 * while one is on its way, from a cleanup's own guarded block, throws), and
 * inside a C++ catch handler (where the runtime cannot stack a foreign
 * exception over the one being handled) the jump is a throw too.
 */
_Unwind_Exception error_unwind_object;
constexpr _Unwind_Exception_Class error_unwind_class = 0x43565851'45525200; /* not a C++ exception's class */

void error_unwind_cleanup(_Unwind_Reason_Code, _Unwind_Exception *) {}

_Unwind_Reason_Code error_unwind_stop(int, _Unwind_Action actions, _Unwind_Exception_Class, _Unwind_Exception *,
                                      _Unwind_Context *, void *)
{
    if (actions & _UA_END_OF_STACK) {
        /* every frame's cleanups ran and no recovery point caught: nothing to go back to */
        static const char msg[] = "PANIC:  error unwind found no recovery point\n";
        (void) !write(STDERR_FILENO, msg, sizeof(msg) - 1);
        abort();
    }
    return _URC_NO_REASON;
}

/* The runtime's per-thread exception state, as the C++ ABI lays it out. */
struct CxaEhGlobals {
    void *caught_exceptions;
    unsigned int uncaught_exceptions;
};

inline CxaEhGlobals *eh_globals()
{
    return static_cast<CxaEhGlobals *>(static_cast<void *>(abi::__cxa_get_globals()));
}

inline bool in_catch_block()
{
    return eh_globals()->caught_exceptions != nullptr;
}

/* C++ exceptions propagating when the forced unwind started. */
unsigned int uncaught_at_unwind_start = 0;

[[noreturn]] __attribute__((always_inline)) inline void jump_to_recovery_point()
{
    if (QX_unwind_target == nullptr && !in_catch_block()) {
        QX_unwind_target = QX_exception_stack;
        uncaught_at_unwind_start = eh_globals()->uncaught_exceptions;
#ifdef QX_ADDRESS_SANITIZER
        /* as the sanitizer does for a throw: the frames left are no longer in use */
        __asan_handle_no_return();
#endif
        error_unwind_object.exception_class = error_unwind_class;
        error_unwind_object.exception_cleanup = error_unwind_cleanup;
        _Unwind_ForcedUnwind(&error_unwind_object, error_unwind_stop, nullptr);
        /* it returns only when it could not start (no unwind information): no frame was left */
        QX_unwind_target = nullptr;
    }
    throw ErrorUnwind{0};
}

} // namespace

/*
 * errfinish's work; at ERROR it jumps to the recovery point unless jump is
 * false and the caller can go back itself. Inlined, and throwing from here
 * itself, so that an unwind crosses no frame of the report machinery but
 * errfinish: each frame costs the unwinder a look-up and a decoding.
 */
__attribute__((always_inline)) static inline void finish_report(bool jump)
{
    ErrorData *edata = &errordata[errordata_stack_depth];
    int elevel;
    MemoryContext oldcontext;

    recursion_depth++;
    CHECK_STACK_DEPTH();
    elevel = edata->level;

    /* Context callbacks run innermost first and add their lines. */
    oldcontext = MemoryContextSwitchTo(ErrorContext);
    for (ErrorContextCallback *econtext = error_context_stack; econtext != nullptr;
         econtext = econtext->previous)
        (*econtext->callback)(econtext->arg);

    if (likely(elevel == ERROR)) {
        /*
         * The report stays on the stack, unemitted: the recovery point
         * decides whether it is logged, sent, or swallowed.
         */
        ImmediateInterruptOK = false;
        InterruptHoldoffCount = 0;
        CritSectionCount = 0;
        recursion_depth--;
        /* (qx_re_throw turns the report into FATAL without a recovery point, into PANIC during an unwind) */
        if (QX_exception_stack == nullptr || qx_unwinds_in_flight() > QX_exception_stack->unwinds_in_flight)
            qx_re_throw();
        if (jump) {
            /*
             * The context lines are taken: the frames the unwind leaves are
             * out of the chain from here on, so that a report a cleanup makes
             * on the way names no callback of a frame already gone (the
             * frames set the chain back only on their normal paths).
             */
            error_context_stack = QX_exception_stack->context_stack;
            jump_to_recovery_point();
        }
        return;
    }

    if (elevel >= FATAL && whereToSendOutput == DestRemote)
        zq_endcopyout(true);

    EmitErrorReport();

    free_report_strings(edata);
    forget_context_buffer(errordata_stack_depth);
    errordata_stack_depth--;
    MemoryContextSwitchTo(oldcontext);
    recursion_depth--;

    if (elevel == FATAL) {
        ImmediateInterruptOK = false;
        if (QX_exception_stack == nullptr && whereToSendOutput == DestRemote)
            whereToSendOutput = DestNone;
        fflush(stdout);
        fflush(stderr);
        proc_exit(1);
    }

    if (elevel >= PANIC) {
        ImmediateInterruptOK = false;
        fflush(stdout);
        fflush(stderr);
        abort();
    }

    CHECK_FOR_INTERRUPTS();
}

bool errstart_cold(int elevel, const char *filename, int lineno, const char *funcname, const char *domain)
{
    return errstart(elevel, filename, lineno, funcname, domain);
}

void errfinish(int, ...)
{
    finish_report(true);
}

void errfinish_returning(int, ...)
{
    Assert(errordata_stack_depth >= 0 && errordata[errordata_stack_depth].level >= ERROR);
    finish_report(false);
}

int errcode(int sqlerrcode)
{
    CHECK_STACK_DEPTH();
    errordata[errordata_stack_depth].sqlstate = sqlerrcode;
    return 0;
}

int errcode_for_file_access()
{
    CHECK_STACK_DEPTH();
    ErrorData *edata = &errordata[errordata_stack_depth];
    switch (edata->saved_errno) {
        case EPERM:
        case EACCES:
        case EROFS:
            edata->sqlstate = ERRCODE_INSUFFICIENT_PRIVILEGE;
            break;
        case ENOENT:
            edata->sqlstate = ERRCODE_UNDEFINED_FILE;
            break;
        case EEXIST:
            edata->sqlstate = ERRCODE_DUPLICATE_FILE;
            break;
        case ENOTDIR:
        case EISDIR:
        case ENOTEMPTY:
        /*
         * A name too long or looping is the caller's input, not an internal
         * fault; deliberately mapped here although some callers' error tables
         * leave these numbers out.
         */
        case ENAMETOOLONG:
        case ELOOP:
            edata->sqlstate = ERRCODE_WRONG_OBJECT_TYPE;
            break;
        case EMFILE:
        case ENFILE:
            edata->sqlstate = ERRCODE_INSUFFICIENT_RESOURCES;
            break;
        case ENOSPC:
            edata->sqlstate = ERRCODE_DISK_FULL;
            break;
        case EIO:
            edata->sqlstate = ERRCODE_IO_ERROR;
            break;
        default:
            edata->sqlstate = ERRCODE_INTERNAL_ERROR;
            break;
    }
    return 0;
}

int errcode_for_socket_access()
{
    CHECK_STACK_DEPTH();
    ErrorData *edata = &errordata[errordata_stack_depth];
    switch (edata->saved_errno) {
        case EPIPE:
        case ECONNRESET:
            edata->sqlstate = ERRCODE_CONNECTION_FAILURE;
            break;
        default:
            edata->sqlstate = ERRCODE_INTERNAL_ERROR;
            break;
    }
    return 0;
}

const char *useful_strerror(int errnum)
{
    static char errorstr_buf[48];
    const char *str = strerror(errnum);
    if (str == nullptr || *str == '\0' || strncmp(str, "Unknown error", 13) == 0) {
        snprintf(errorstr_buf, sizeof(errorstr_buf), "operating system error %d", errnum);
        str = errorstr_buf;
    }
    return str;
}

/*
 * Replaces each %m of the format by the errno text, with that text's own %
 * signs doubled so that they survive printf. Other % sequences are copied
 * as they are, and a % at the very end stays.
 */
char *expand_errno_format(const char *fmt, const char *errtext)
{
    StringInfoData buf;
    initStringInfo(&buf);
    for (const char *cp = fmt; *cp; cp++) {
        if (cp[0] == '%' && cp[1] != '\0') {
            cp++;
            if (*cp == 'm') {
                for (const char *cp2 = errtext; *cp2; cp2++) {
                    if (*cp2 == '%')
                        appendStringInfoChar(&buf, '%');
                    appendStringInfoChar(&buf, *cp2);
                }
            } else {
                appendStringInfoChar(&buf, '%');
                appendStringInfoChar(&buf, *cp);
            }
        } else {
            appendStringInfoChar(&buf, *cp);
        }
    }
    return buf.data;
}

/*
 * A format made of plain text, %s, %d and %% only, split into the pieces it
 * writes. Nearly every report's message, detail and context lines are of
 * this kind, and a caught error formats them all: they are written without
 * printf, whose set-up is most of the cost of a short text, in one pass over
 * the format, into room of their exact length.
 */
struct PlainText {
    static constexpr int max_pieces = 16;
    struct Piece {
        const char *text;
        size_t len;
    };
    Piece pieces[max_pieces];
    char digits[max_pieces][12];
    int npieces = 0;
    size_t len = 0;

    bool add(const char *text, size_t n)
    {
        if (npieces == max_pieces)
            return false;
        pieces[npieces++] = {text, n};
        len += n;
        return true;
    }
};

/* False for any other format, and for one of more pieces than a PlainText holds: printf writes those. */
static bool split_plain_format(const char *fmt, va_list args, PlainText *t)
{
    va_list copy;
    va_copy(copy, args);
    bool plain = true;
    for (const char *cp = fmt; plain;) {
        const char *pct = strchr(cp, '%');
        size_t n = pct != nullptr ? size_t(pct - cp) : strlen(cp);
        if (n > 0 && !t->add(cp, n)) {
            plain = false;
            break;
        }
        if (pct == nullptr)
            break;
        if (pct[1] == 's') {
            const char *text = va_arg(copy, const char *);
            if (text == nullptr)
                text = "(null)";
            plain = t->add(text, strlen(text));
        } else if (pct[1] == 'd') {
            int value = va_arg(copy, int);
            if (t->npieces == PlainText::max_pieces) {
                plain = false;
                break;
            }
            char *digits = t->digits[t->npieces];
            qx_ltoa(value, digits);
            plain = t->add(digits, strlen(digits));
        } else if (pct[1] == '%') {
            plain = t->add("%", 1);
        } else {
            plain = false;
        }
        cp = pct + 2;
    }
    va_end(copy);
    return plain;
}

/*
 * An empty buffer with room for a text of the given length, in the current
 * context. A report's strings live in ErrorContext until the report is
 * flushed, and most are short: each one taking a default-sized buffer would
 * carve most of that context's block for every error, caught or not.
 */
static void init_report_buffer(StringInfo buf, int room)
{
    buf->data = static_cast<char *>(palloc(size_t(room) + 1));
    buf->data[0] = '\0';
    buf->len = 0;
    buf->capacity = room + 1;
    buf->cursor = 0;
}

/* Makes room for a text of the given length; a buffer not made yet (no data) gets just that. */
static void make_room(StringInfo buf, int room)
{
    if (buf->data != nullptr) {
        enlargeStringInfo(buf, room);
        return;
    }
    /* beyond a first block's worth the buffer grows as any other would, and a text too long is refused as there */
    init_report_buffer(buf, Min(room, 1023));
    if (room > 1023)
        enlargeStringInfo(buf, room);
}

/* Appends the pieces of a plain format as printf would write them. */
static void append_plain_text(StringInfo buf, const PlainText &t)
{
    /* too long for a string buffer: enlargeStringInfo reports it */
    make_room(buf, t.len > size_t(MaxAllocSize) ? int(MaxAllocSize) : int(t.len));
    char *out = buf->data + buf->len;
    for (int i = 0; i < t.npieces; i++) {
        memcpy(out, t.pieces[i].text, t.pieces[i].len);
        out += t.pieces[i].len;
    }
    *out = '\0';
    buf->len += int(t.len);
}

/*
 * Appends the formatted text to buf, growing it until it fits. The errno
 * text is looked up only for a format that asks for it: without "%m" the
 * expansion would give the format back unchanged.
 */
static void append_report_text(StringInfo buf, const char *fmt, int saved_errno, va_list args)
{
    PlainText plain;
    if (split_plain_format(fmt, args, &plain)) {
        append_plain_text(buf, plain);
        return;
    }
    /* a plain format has no %m: only the others are looked at for it */
    char *expanded = nullptr;
    if (strstr(fmt, "%m") != nullptr) {
        fmt = expanded = expand_errno_format(fmt, useful_strerror(saved_errno));
        plain = PlainText();
    }
    if (expanded != nullptr && split_plain_format(fmt, args, &plain)) {
        append_plain_text(buf, plain);
    } else {
        /* printf's length is known only once it has written: a guess, doubled until the text fits */
        make_room(buf, 255);
        for (;;) {
            va_list copy;
            va_copy(copy, args);
            bool done = appendStringInfoVA(buf, fmt, copy);
            va_end(copy);
            if (done)
                break;
            enlargeStringInfo(buf, buf->capacity);
        }
    }
    if (expanded != nullptr)
        pfree(expanded);
}

/* Formats into a new string, of the text's length, in the current context. */
static char *format_report_text(const char *fmt, int saved_errno, va_list args)
{
    StringInfoData buf{nullptr, 0, 0, 0};
    append_report_text(&buf, fmt, saved_errno, args);
    return buf.data;
}

/* The buffer of the context text of the report at depth, ready for one line more; in ErrorContext. */
static StringInfo context_line_buffer(int depth)
{
    ErrorData *edata = &errordata[depth];
    StringInfo buf = &context_buffer[depth];
    if (edata->context == nullptr) {
        /* room for the first lines of a few nested calls before the first doubling */
        init_report_buffer(buf, 255);
    } else if (buf->data != edata->context) {
        /* a text that did not come from the buffer: it becomes one */
        int len = int(strlen(edata->context));
        buf->data = edata->context;
        buf->len = len;
        buf->capacity = len + 1;
        appendStringInfoChar(buf, '\n');
    } else {
        appendStringInfoChar(buf, '\n');
    }
    return buf;
}

/* The data of a new record of size bytes at the end of the report's lines; in ErrorContext. */
static void *add_context_record(ErrorData *edata, ErrorContextRender render, size_t size)
{
    if (size > MaxAllocSize / 2)
        elog(ERROR, "context line too long");
    int room = int(MAXALIGN(sizeof(ContextRecord) + size));
    ErrorContextLine *lines = edata->context_lines;
    if (lines == nullptr) {
        /* room for a few lines of a recursion before the first doubling */
        int capacity = Max(room, 256 - int(sizeof(ErrorContextLine)));
        lines = static_cast<ErrorContextLine *>(palloc(sizeof(ErrorContextLine) + size_t(capacity)));
        lines->len = 0;
        lines->capacity = capacity;
        edata->context_lines = lines;
    } else if (lines->capacity - lines->len < room) {
        Size capacity = Max(2 * Size(lines->capacity), Size(lines->len) + Size(room));
        if (capacity > MaxAllocSize - sizeof(ErrorContextLine))
            elog(ERROR, "context text too long");
        lines = static_cast<ErrorContextLine *>(repalloc(lines, sizeof(ErrorContextLine) + capacity));
        lines->capacity = int(capacity);
        edata->context_lines = lines;
    }
    auto *record = reinterpret_cast<ContextRecord *>(lines->records() + lines->len);
    record->render = render;
    record->size = size;
    lines->len += room;
    return record + 1;
}

/* Writes the deferred lines of the report at depth into its context text. */
static void write_context_lines(int depth)
{
    ErrorData *edata = &errordata[depth];
    ErrorContextLine *lines = edata->context_lines;
    if (lines == nullptr)
        return;
    edata->context_lines = nullptr;
    MemoryContext oldcontext = MemoryContextSwitchTo(ErrorContext);
    recursion_depth++;
    StringInfo buf = context_line_buffer(depth);
    render_context_records(buf, lines, false);
    edata->context = buf->data;
    /* a report that is not an error is emitted and freed without a reset of the context */
    free_context_lines(lines);
    recursion_depth--;
    MemoryContextSwitchTo(oldcontext);
}

/* Adds a line to the context text of the top report, in its buffer, or after its deferred lines. */
static void append_context_line(ErrorData *edata, const char *fmt, va_list args)
{
    if (edata->context_lines != nullptr) {
        char *text = format_report_text(fmt, edata->saved_errno, args);
        size_t len = strlen(text);
        memcpy(add_context_record(edata, nullptr, len + 1), text, len + 1);
        pfree(text);
        return;
    }
    StringInfo buf = context_line_buffer(errordata_stack_depth);
    append_report_text(buf, fmt, edata->saved_errno, args);
    edata->context = buf->data;
}

void *errcontext_deferred(ErrorContextRender render, size_t size)
{
    CHECK_STACK_DEPTH();
    ErrorData *edata = &errordata[errordata_stack_depth];
    MemoryContext oldcontext = MemoryContextSwitchTo(ErrorContext);
    void *data = add_context_record(edata, render, size);
    MemoryContextSwitchTo(oldcontext);
    return data;
}

const char *ErrorDataContext(ErrorData *edata)
{
    if (edata->context_lines == nullptr)
        return edata->context;
    if (edata >= errordata && edata < errordata + ERRORDATA_STACK_SIZE) {
        write_context_lines(int(edata - errordata));
        return edata->context;
    }
    /* a copy: the text in the copy's context */
    MemoryContext oldcontext = MemoryContextSwitchTo(GetMemoryChunkContext(edata));
    StringInfoData buf;
    initStringInfo(&buf);
    if (edata->context != nullptr)
        appendStringInfoString(&buf, edata->context);
    render_context_records(&buf, edata->context_lines, edata->context != nullptr);
    free_context_lines(edata->context_lines);
    edata->context_lines = nullptr;
    if (edata->context != nullptr)
        pfree(edata->context);
    edata->context = buf.data;
    MemoryContextSwitchTo(oldcontext);
    return edata->context;
}

/* Sets one string field of the top report from a format and its arguments. */
static void set_report_field(char **field, const char *fmt, va_list args, bool append)
{
    ErrorData *edata = &errordata[errordata_stack_depth];
    MemoryContext oldcontext = MemoryContextSwitchTo(ErrorContext);
    recursion_depth++;
    if (append) {
        Assert(field == &edata->context);
        append_context_line(edata, fmt, args);
    } else {
        char *text = format_report_text(fmt, edata->saved_errno, args);
        if (*field != nullptr)
            pfree(*field);
        *field = text;
    }
    recursion_depth--;
    MemoryContextSwitchTo(oldcontext);
}

#define DEFINE_TEXT_CALL(name, fieldname, append)                                \
    int name(const char *fmt, ...)                                               \
    {                                                                            \
        CHECK_STACK_DEPTH();                                                     \
        va_list args;                                                            \
        va_start(args, fmt);                                                     \
        set_report_field(&errordata[errordata_stack_depth].fieldname, fmt, args, \
                         append);                                                \
        va_end(args);                                                            \
        return 0;                                                                \
    }

DEFINE_TEXT_CALL(errmsg, message, false)
DEFINE_TEXT_CALL(errmsg_internal, message, false)
DEFINE_TEXT_CALL(errdetail, detail, false)
DEFINE_TEXT_CALL(errdetail_internal, detail, false)
DEFINE_TEXT_CALL(errdetail_log, detail_log, false)
DEFINE_TEXT_CALL(errhint, hint, false)
DEFINE_TEXT_CALL(errcontext, context, true)

int errmsg_plural(const char *fmt_singular, const char *fmt_plural, unsigned long n, ...)
{
    CHECK_STACK_DEPTH();
    va_list args;
    va_start(args, n);
    set_report_field(&errordata[errordata_stack_depth].message, n == 1 ? fmt_singular : fmt_plural,
                     args, false);
    va_end(args);
    return 0;
}

int errdetail_plural(const char *fmt_singular, const char *fmt_plural, unsigned long n, ...)
{
    CHECK_STACK_DEPTH();
    va_list args;
    va_start(args, n);
    set_report_field(&errordata[errordata_stack_depth].detail, n == 1 ? fmt_singular : fmt_plural,
                     args, false);
    va_end(args);
    return 0;
}

int errhidestmt(bool hide_stmt)
{
    CHECK_STACK_DEPTH();
    errordata[errordata_stack_depth].hide_statement = hide_stmt;
    return 0;
}

int errfunction(const char *funcname)
{
    CHECK_STACK_DEPTH();
    errordata[errordata_stack_depth].function = funcname;
    errordata[errordata_stack_depth].show_function = true;
    return 0;
}

int errposition(int cursorpos)
{
    CHECK_STACK_DEPTH();
    errordata[errordata_stack_depth].cursor_pos = cursorpos;
    return 0;
}

int internalerrposition(int cursorpos)
{
    CHECK_STACK_DEPTH();
    errordata[errordata_stack_depth].internal_pos = cursorpos;
    return 0;
}

int internalerrquery(const char *query)
{
    CHECK_STACK_DEPTH();
    ErrorData *edata = &errordata[errordata_stack_depth];
    if (edata->internal_query != nullptr) {
        pfree(edata->internal_query);
        edata->internal_query = nullptr;
    }
    if (query != nullptr)
        edata->internal_query = MemoryContextStrdup(ErrorContext, query);
    return 0;
}

int geterrcode()
{
    CHECK_STACK_DEPTH();
    return errordata[errordata_stack_depth].sqlstate;
}

int geterrposition()
{
    CHECK_STACK_DEPTH();
    return errordata[errordata_stack_depth].cursor_pos;
}

int getinternalerrposition()
{
    CHECK_STACK_DEPTH();
    return errordata[errordata_stack_depth].internal_pos;
}

void elog_start(const char *filename, int lineno, const char *funcname)
{
    if (++errordata_stack_depth >= ERRORDATA_STACK_SIZE) {
        errordata_stack_depth = -1;
        ereport(PANIC, (errmsg_internal("ERRORDATA_STACK_SIZE exceeded")));
    }
    ErrorData *edata = &errordata[errordata_stack_depth];
    edata->file = filename;
    edata->line = lineno;
    edata->function = funcname;
    edata->saved_errno = errno;
}

void elog_finish(int elevel, const char *fmt, ...)
{
    ErrorData *edata = &errordata[errordata_stack_depth];

    CHECK_STACK_DEPTH();
    const char *filename = edata->file;
    int lineno = edata->line;
    const char *funcname = edata->function;
    errno = edata->saved_errno;
    errordata_stack_depth--;

    if (!errstart(elevel, filename, lineno, funcname, nullptr))
        return;

    edata = &errordata[errordata_stack_depth];
    va_list args;
    va_start(args, fmt);
    set_report_field(&edata->message, fmt, args, false);
    va_end(args);
    errfinish(0);
}

void pre_format_elog_string(int errnumber, const char *domain)
{
    save_format_errnumber = errnumber;
    save_format_domain = domain;
}

char *format_elog_string(const char *fmt, ...)
{
    (void) save_format_domain;
    MemoryContext oldcontext = MemoryContextSwitchTo(ErrorContext);
    va_list args;
    va_start(args, fmt);
    char *result = format_report_text(fmt, save_format_errnumber, args);
    va_end(args);
    MemoryContextSwitchTo(oldcontext);
    return result;
}

void EmitErrorReport()
{
    ErrorData *edata = &errordata[errordata_stack_depth];

    recursion_depth++;
    CHECK_STACK_DEPTH();
    MemoryContext oldcontext = MemoryContextSwitchTo(ErrorContext);
    write_context_lines(errordata_stack_depth);

    /* The hook may turn off server output, but never client output. */
    if (edata->to_server && emit_log_hook != nullptr)
        (*emit_log_hook)(edata);
    if (edata->to_server)
        send_message_to_server_log(edata);
    if (edata->to_client)
        send_message_to_frontend(edata);

    MemoryContextSwitchTo(oldcontext);
    recursion_depth--;
}

static char *copy_if_set(const char *s)
{
    return s != nullptr ? pstrdup(s) : nullptr;
}

/* Copies a report with its owned strings into the current context. */
static void copy_report(ErrorData *dst, const ErrorData *src)
{
    memcpy(dst, src, sizeof(ErrorData));
    dst->message = copy_if_set(src->message);
    dst->detail = copy_if_set(src->detail);
    dst->detail_log = copy_if_set(src->detail_log);
    dst->hint = copy_if_set(src->hint);
    dst->context = copy_if_set(src->context);
    dst->context_lines = copy_context_lines(src->context_lines);
    dst->internal_query = copy_if_set(src->internal_query);
}

ErrorData *CopyErrorData()
{
    ErrorData *edata = &errordata[errordata_stack_depth];

    /* The copy must outlive the next FlushErrorState. */
    Assert(CurrentMemoryContext != ErrorContext);
    CHECK_STACK_DEPTH();

    ErrorData *newedata = palloc_object<ErrorData>();
    copy_report(newedata, edata);
    return newedata;
}

void FreeErrorData(ErrorData *edata)
{
    free_report_strings(edata);
    pfree(edata);
}

void FlushErrorState()
{
    forget_context_buffers();
    errordata_stack_depth = -1;
    recursion_depth = 0;
    MemoryContextResetAndDeleteChildren(ErrorContext);
}

void ReThrowError(ErrorData *edata)
{
    Assert(edata->level == ERROR);

    recursion_depth++;
    MemoryContextSwitchTo(ErrorContext);

    if (++errordata_stack_depth >= ERRORDATA_STACK_SIZE) {
        errordata_stack_depth = -1;
        ereport(PANIC, (errmsg_internal("ERRORDATA_STACK_SIZE exceeded")));
    }

    copy_report(&errordata[errordata_stack_depth], edata);
    forget_context_buffer(errordata_stack_depth);

    recursion_depth--;
    qx_re_throw();
}

void qx_forced_unwind_landed()
{
    QX_unwind_target = nullptr;
    /*
     * A catch-all on the way that cleaned up and rethrew (the standard
     * library's containers do) made the runtime count the unwind as a
     * propagating exception, and a foreign one is never uncounted.
     */
    eh_globals()->uncaught_exceptions = uncaught_at_unwind_start;
}

void qx_grow_recovery_steps()
{
    /* malloc'd: the entries outlive every memory context reset an abort makes */
    int room = QX_recovery_room == 0 ? 64 : QX_recovery_room * 2;
    void *steps = realloc(QX_recovery_steps, sizeof(QXRecoveryStep) * size_t(room));
    if (steps == nullptr)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    QX_recovery_steps = static_cast<QXRecoveryStep *>(steps);
    QX_recovery_room = room;
}

void qx_run_recovery_steps(int top)
{
    while (QX_recovery_top > top) {
        QXRecoveryStep step = QX_recovery_steps[--QX_recovery_top];
        step.run(step.target, step.saved);
    }
}

void qx_report_bad_alloc()
{
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                    errdetail_internal("A standard container could not allocate.")));
    qx_unreachable();
}

void qx_try_left_by_jump(const char *filename, int lineno)
{
    ExceptionalCondition("guarded block left by return, break or goto", "FailedAssertion", filename, lineno);
    qx_unreachable();
}

/*
 * The top ERROR cannot be thrown: an unwind is already crossing the frames
 * between here and the recovery point (the raise comes from a destructor),
 * and a second exception would end the process without a word. It becomes
 * a PANIC that says what happened.
 */
qx_attribute_noreturn static void panic_for_error_during_unwind()
{
    ErrorData *edata = &errordata[errordata_stack_depth];
    MemoryContextSwitchTo(ErrorContext);
    char *message = psprintf("ERROR raised during error unwind: %s", edata->message ? edata->message : "");
    if (edata->message)
        pfree(edata->message);
    edata->message = message;
    edata->level = PANIC;
    edata->to_server = true;
    error_context_stack = nullptr;
    errfinish(0);
    abort();
}

void qx_re_throw()
{
    if (QX_exception_stack != nullptr) {
        if (qx_unwinds_in_flight() > QX_exception_stack->unwinds_in_flight)
            panic_for_error_during_unwind();
        error_context_stack = QX_exception_stack->context_stack;
        jump_to_recovery_point();
    }

    /*
     * No recovery point: the error ends the process as a FATAL report. The
     * context callbacks already ran, so their chain is dropped.
     */
    ErrorData *edata = &errordata[errordata_stack_depth];
    Assert(errordata_stack_depth >= 0);
    Assert(edata->level == ERROR);
    edata->level = FATAL;
    edata->to_server = should_output_to_server(FATAL);
    if (whereToSendOutput == DestRemote) {
        if (ClientAuthInProgress || client_min_messages <= FATAL)
            edata->to_client = true;
    }
    error_context_stack = nullptr;
    errfinish(0);

    ExceptionalCondition("qx_re_throw tried to return", "FailedAssertion", __FILE__, __LINE__);
}

char *unpack_sql_state(int sql_state)
{
    static char buf[12];
    for (int i = 0; i < 5; i++) {
        buf[i] = QXUNSIXBIT(sql_state);
        sql_state >>= 6;
    }
    buf[5] = '\0';
    return buf;
}
