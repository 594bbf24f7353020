/*
 * Query messages: every statement of the text through analysis, planning
 * and the unnamed portal inside the message's transaction command, and
 * statement logging (which statements, how long they took, usage reports).
 *
 * Logged statement text never shows a password: the string literal that
 * follows the keyword PASSWORD (CREATE/ALTER ROLE ... PASSWORD '...') is
 * masked, in the "statement:" and duration lines and in the statement
 * field of error reports.
 */
#include "corvex.h"

#include "access/xact.h"
#include "commands/prepare.h"
#include "libzq/libzq-be.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "fmgr.h"
#include "parser/analyze.h"
#include "parser/gramparse.h"
#include "parser/scanner.h"
#include "qxmaster/qxstat.h"
#include "storage/proc.h"
#include "tcop/dest.h"
#include "tcop/pquery.h"
#include "tcop/printtup.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/datetime.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/portal.h"
#include "utils/ps_status.h"
#include "utils/snapmgr.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"

#include <cstring>
#include <strings.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <cstring>
#include <string>

extern int log_statement;
// In milliseconds: negative turns the threshold off, 0 matches every statement, and a positive
// value matches those that took at least that long.
extern int log_min_duration_statement;
extern bool log_duration;

// True between start_xact_command and finish_xact_command. It lets both be called repeatedly, with
// the extra calls doing nothing.
bool xact_started = false;

void start_xact_command()
{
    if (xact_started)
        return;
    ereport(DEBUG3, (errmsg_internal("StartTransactionCommand")));
    StartTransactionCommand();
    // The alarm is armed once per transaction command, not per statement. Several statements of
    // one message therefore share one timeout until finish_xact_command disarms it.
    if (StatementTimeout > 0)
        enable_sig_alarm(StatementTimeout, true);
    else
        cancel_from_timeout = false;
    xact_started = true;
}

void finish_xact_command()
{
    if (!xact_started)
        return;
    // Disarmed before the commit, so the statement timeout no longer runs while
    // CommitTransactionCommand works.
    disable_sig_alarm(true);
    ereport(DEBUG3, (errmsg_internal("CommitTransactionCommand")));
    CommitTransactionCommand();
    xact_started = false;
}

// Names the statements still allowed in an aborted transaction block. BEGIN and SAVEPOINT are
// transaction statements too but give false here, so exec_simple_query refuses them in that state.
bool IsTransactionExitStmt(Node *parsetree)
{
    if (parsetree == nullptr || !IsA(parsetree, TransactionStmt))
        return false;
    TransactionKind kind = ((TransactionStmt *) parsetree)->kind;
    return kind == TRANS_STMT_COMMIT || kind == TRANS_STMT_ROLLBACK || kind == TRANS_STMT_ROLLBACK_TO ||
           kind == TRANS_STMT_PREPARE;
}

/* The one statement of the list, looking through a utility Query; null unless there is exactly one. */
static Node *only_statement(List *parseTrees)
{
    // An empty list and a list of several statements both give null, so the callers answer false
    // for them.
    if (list_length(parseTrees) != 1)
        return nullptr;
    Node *stmt = (Node *) linitial(parseTrees);
    if (IsA(stmt, Query)) {
        Query *query = (Query *) stmt;
        // A planned kind of query, such as a SELECT, has no utility statement to look at and
        // cannot be a transaction statement.
        return query->commandType == CommandType::Utility ? query->utilityStmt : nullptr;
    }
    return stmt;
}

// Accepts raw parse trees as well as analysed queries; the null that only_statement may return is
// handled by IsTransactionExitStmt.
bool IsTransactionExitStmtList(List *parseTrees)
{
    return IsTransactionExitStmt(only_statement(parseTrees));
}

bool IsTransactionStmtList(List *parseTrees)
{
    Node *stmt = only_statement(parseTrees);
    return stmt != nullptr && IsA(stmt, TransactionStmt);
}

// Decides for the whole message: one statement that qualifies is enough to have the full text
// logged.
bool check_log_statement(List *stmt_list)
{
    if (log_statement == LOGSTMT_NONE)
        return false;
    if (log_statement == LOGSTMT_ALL)
        return true;
    ListItem *lc;
    foreach (lc, stmt_list) {
        // Levels are compared as numbers, so the LOGSTMT values must stay ordered from the
        // narrowest setting to the widest.
        if (GetCommandLogLevel((Node *) lfirst(lc)) <= log_statement)
            return true;
    }
    return false;
}

// Returns 0 for no log line, 1 for the duration alone and 2 for duration plus statement text.
// msec_str needs room for 32 bytes and is written only when the result is not 0.
int check_log_duration(char *msec_str, bool was_logged)
{
    if (!log_duration && log_min_duration_statement < 0)
        return 0;
    long secs;
    int usecs;
    TimestampDifference(GetCurrentStatementStartTimestamp(), GetCurrentTimestamp(), &secs, &usecs);
    int msecs = usecs / 1000;

    // The test on whole seconds settles long runs before the multiplication is needed. With a
    // threshold of 1500, 2 s passes at once as 2 > 1, while 1 s and 600 ms passes through 1600 >=
    // 1500.
    bool exceeded = log_min_duration_statement == 0 ||
                    (log_min_duration_statement > 0 &&
                     (secs > log_min_duration_statement / 1000 ||
                      secs * 1000 + msecs >= log_min_duration_statement));
    if (exceeded || log_duration) {
        // Milliseconds with the leftover microseconds as the fraction: 1 s and 234567 us gives
        // "1234.567".
        snprintf(msec_str, 32, "%ld.%03d", secs * 1000 + msecs, usecs - msecs * 1000);
        // Text already logged by check_log_statement is not repeated, so a slow statement that was
        // logged gives 1.
        return (exceeded && !was_logged) ? 2 : 1;
    }
    return 0;
}

// Adds the text behind the first EXECUTE whose prepared statement is found, since the EXECUTE
// itself shows only a name. The int result exists so that the call can stand among ereport's
// arguments; the value carries nothing.
int errdetail_execute(List *raw_parsetree_list)
{
    ListItem *parsetree_item;
    foreach (parsetree_item, raw_parsetree_list) {
        Node *parsetree = (Node *) lfirst(parsetree_item);
        if (IsA(parsetree, ExecuteStmt)) {
            // Passing false asks for null instead of an error when the name is unknown, so logging
            // does not fail the message before the statement runs.
            PreparedStatement *pstmt = FetchPreparedStatement(((ExecuteStmt *) parsetree)->name, false);
            if (pstmt != nullptr) {
                errdetail("prepare: %s", pstmt->plansource->query_string);
                return 0;
            }
        }
    }
    return 0;
}

// Builds a detail such as: $1 = '42', $2 = NULL. In an aborted transaction it adds nothing,
// because finding and running the types' output functions needs a working transaction.
int errdetail_params(ParamListData *params)
{
    if (params == nullptr || params->count <= 0 || IsAbortedTransactionBlockState())
        return 0;
    MemoryContextScope scope(MessageContext);
    std::string text;
    for (int i = 0; i < params->count; i++) {
        ParamEntry *prm = &params->entries[i];
        text += (i > 0 ? ", $" : "$") + std::to_string(i + 1) + " = ";
        // A parameter without a type has no output function to call, so it is shown as NULL too.
        if (prm->isnull || prm->type == InvalidOid) {
            text += "NULL";
            continue;
        }
        Oid typoutput;
        bool typisvarlena;
        getTypeOutputInfo(prm->type, &typoutput, &typisvarlena);
        char *value = OidOutputFunctionCall(typoutput, prm->value);
        text += '\'';
        for (const char *p = value; *p != '\0'; p++) {
            // Quotes inside a value are doubled, as in an SQL literal: O'Brien becomes 'O''Brien'.
            if (*p == '\'')
                text += '\'';
            text += *p;
        }
        text += '\'';
        pfree(value);
    }
    errdetail("parameters: %s", text.c_str());
    return 0;
}

int errdetail_abort()
{
    if (MyProc != nullptr && MyProc->conflictPending)
        errdetail("abort reason: recovery conflict");
    return 0;
}

namespace {

/*
 * Whether "password" occurs in the text in any letter case. Statement texts
 * can be long (a VALUES list of thousands of rows): the first letter is
 * hunted for with the library's vectorised search, and only where one turns
 * up are the next seven letters compared.
 */
bool mentions_password(const char *text)
{
    // Resuming at p + 1 is valid even at the last letter, where it points to the terminating zero.
    // The comparison stops at that zero too, so neither step reads past the text.
    for (const char *p = strpbrk(text, "pP"); p != nullptr; p = strpbrk(p + 1, "pP")) {
        if (strncasecmp(p + 1, "assword", 7) == 0)
            return true;
    }
    return false;
}

} // namespace

// Returns the argument itself when there is nothing to mask and a newly allocated copy otherwise.
// Callers must therefore not free the result, and must keep the query text alive as long as they
// use it.
const char *qx_loggable_query_text(const char *query_string)
{
    /* A text without the keyword cannot carry a password; spare it the scan. */
    if (query_string == nullptr || !mentions_password(query_string))
        return query_string;

    std::string out;
    int copied = 0;           /* bytes of query_string already in out */
    int cut_at = -1;          /* where a failed scan leaves the text */
    ScannerWorkspace workspace;
    // The scanner reports malformed input by raising an error; catching it here lets logging
    // continue and leaves the syntax error to the real parse.
    QX_TRY();
    {
        core_yyscan_t scanner = scanner_init(query_string, &workspace, ScanKeywords, NumScanKeywords);
        core_YYSTYPE value;
        int location;
        bool after_password = false;
        for (;;) {
            int token = core_yylex(&value, &location, scanner);
            if (token == 0)
                break;
            if (token == TK_PASSWORD) {
                after_password = true;
                // Remembers where this keyword starts, so that if the scan fails later the output
                // can stop before it. Literals after earlier PASSWORD keywords have been masked by
                // then.
                cut_at = location;
                continue;
            }
            if (after_password && token == TK_STRING_LITERAL) {
                // The length is measured in the scanner's own buffer, where the current token ends
                // with a zero byte; query_string has no such mark.
                int length = (int) strlen(workspace.scan_buffer + location);
                // For ALTER ROLE r PASSWORD 'abc' the literal starts at 22 and is 5 bytes long:
                // bytes 0 to 21 are copied, the mask is added and copied becomes 27. The mask has
                // a fixed width, so it does not reveal the length.
                out.append(query_string + copied, location - copied);
                out += "'********'";
                copied = location + length;
            }
            // Only a literal directly after the keyword is masked; in PASSWORD NULL, or where
            // password is a column name, the next token ends the wait.
            after_password = false;
        }
        scanner_finish(scanner);
        // Reached only when the whole text was scanned, so a value of 0 or more afterwards means
        // the scan broke off after a PASSWORD.
        cut_at = -1;
    }
    QX_CATCH();
    {
        /* Not valid SQL: show nothing from the first PASSWORD on rather than risk the literal. */
        FlushErrorState();
    }
    QX_END_TRY();

    if (cut_at >= 0) {
        // If that PASSWORD's literal was already masked, copied lies beyond cut_at and the length
        // is 0. Without the check it would be negative.
        out.append(query_string + copied, cut_at > copied ? cut_at - copied : 0);
        out += "...";
    } else {
        out += query_string + copied;
    }
    // The std::string dies on return, so the result is copied into the current memory context.
    return pstrdup(out.c_str());
}

/* The usage at ResetUsage. */
static struct rusage Save_r;
// Wall-clock counterpart of Save_r. There is one pair per process, so a second ResetUsage before
// ShowUsage replaces the first starting point.
static struct timeval Save_t;

void ResetUsage()
{
    getrusage(RUSAGE_SELF, &Save_r);
    gettimeofday(&Save_t, nullptr);
}

// Logs what was used since the last ResetUsage, which must have been called before. Bracketed
// figures are totals for the process so far; those outside brackets are differences.
void ShowUsage(const char *title)
{
    struct rusage r;
    struct timeval elapse_t;
    getrusage(RUSAGE_SELF, &r);
    gettimeofday(&elapse_t, nullptr);
    // The totals are copied before borrow changes r, because the bracketed user and system times
    // must show them unadjusted.
    struct timeval user = r.ru_utime;
    struct timeval sys = r.ru_stime;
    /* Borrow a second where the microsecond difference is negative. */
    auto borrow = [](struct timeval &now, const struct timeval &then) {
        // From 3.900000 to 5.200000 the end becomes 4 s and 1200000 us, giving 1.300000. Without
        // the borrow the microsecond part would print as a negative number.
        if (now.tv_usec < then.tv_usec) {
            now.tv_sec--;
            now.tv_usec += 1000000;
        }
    };
    borrow(elapse_t, Save_t);
    borrow(r.ru_utime, Save_r.ru_utime);
    borrow(r.ru_stime, Save_r.ru_stime);

    char buf[1024];
    snprintf(buf, sizeof(buf),
             "! system usage stats:\n"
             "!\t%ld.%06ld elapsed %ld.%06ld user %ld.%06ld system sec\n"
             "!\t[%ld.%06ld user %ld.%06ld sys total]\n"
             "!\t%ld/%ld [%ld/%ld] filesystem blocks in/out\n"
             "!\t%ld/%ld [%ld/%ld] page faults/reclaims, %ld [%ld] swaps\n"
             "!\t%ld [%ld] signals rcvd, %ld/%ld [%ld/%ld] messages rcvd/sent\n"
             "!\t%ld/%ld [%ld/%ld] voluntary/involuntary context switches",
             (long) (elapse_t.tv_sec - Save_t.tv_sec), (long) (elapse_t.tv_usec - Save_t.tv_usec),
             (long) (r.ru_utime.tv_sec - Save_r.ru_utime.tv_sec), (long) (r.ru_utime.tv_usec - Save_r.ru_utime.tv_usec),
             (long) (r.ru_stime.tv_sec - Save_r.ru_stime.tv_sec), (long) (r.ru_stime.tv_usec - Save_r.ru_stime.tv_usec),
             (long) user.tv_sec, (long) user.tv_usec, (long) sys.tv_sec, (long) sys.tv_usec,
             r.ru_inblock - Save_r.ru_inblock, r.ru_oublock - Save_r.ru_oublock, r.ru_inblock, r.ru_oublock,
             r.ru_majflt - Save_r.ru_majflt, r.ru_minflt - Save_r.ru_minflt, r.ru_majflt, r.ru_minflt,
             r.ru_nswap - Save_r.ru_nswap, r.ru_nswap, r.ru_nsignals - Save_r.ru_nsignals, r.ru_nsignals,
             r.ru_msgrcv - Save_r.ru_msgrcv, r.ru_msgsnd - Save_r.ru_msgsnd, r.ru_msgrcv, r.ru_msgsnd,
             r.ru_nvcsw - Save_r.ru_nvcsw, r.ru_nivcsw - Save_r.ru_nivcsw, r.ru_nvcsw, r.ru_nivcsw);
    ereport(LOG, (errmsg_internal("%s", title), errdetail_internal("%s", buf)));
}

void log_disconnections(int /*code*/, Datum /*arg*/)
{
    ClientPort *port = MyProcPort;
    long secs;
    int usecs;
    TimestampDifference(port->session_start, GetCurrentTimestamp(), &secs, &usecs);
    int msecs = usecs / 1000;
    // Hours are not split into days, so a long session simply shows a large hour count. A session
    // of 3725 s leaves 125 s after the hour and prints as 1:02:05.
    int hours = (int) (secs / SECS_PER_HOUR);
    secs %= SECS_PER_HOUR;
    int minutes = (int) (secs / SECS_PER_MINUTE);
    int seconds = (int) (secs % SECS_PER_MINUTE);
    // When the port text is null or empty the label is dropped with it, rather than printing an
    // empty "port=".
    bool has_port = port->remote_port_text != nullptr && port->remote_port_text[0] != '\0';
    ereport(LOG, (errmsg("disconnection: session time: %d:%02d:%02d.%03d "
                         "user=%s database=%s host=%s%s%s",
                         hours, minutes, seconds, msecs, port->user, port->database, port->remote_host_text,
                         has_port ? " port=" : "", has_port ? port->remote_port_text : "")));
}

// Runs a whole query message. The text is parsed once, then each statement is analysed, planned
// and run through its own portal before the next is analysed, so later statements can depend on
// earlier ones. Statements share a transaction command unless a transaction statement ends it.
void exec_simple_query(const char *query_string)
{
    CommandDest dest = whereToSendOutput;
    // Kept for the whole message because a statement in it may change the setting; otherwise
    // ShowUsage could run without its matching ResetUsage.
    bool save_log_statement_stats = log_statement_stats;
    bool was_logged = false;

    // Masked once, up front, for the activity report and the log lines. Parsing and execution keep
    // using query_string, which holds the real literals.
    debug_query_string = qx_loggable_query_text(query_string);
    /* The masked text: a crashed backend's activity goes to the server log. */
    qxstat_report_activity(STATE_RUNNING, debug_query_string);
    if (save_log_statement_stats)
        ResetUsage();

    start_xact_command();
    /* Simple-query mode uses the unnamed statement and portal too. */
    drop_unnamed_stmt();

    // Parse trees must outlive the transaction command: a COMMIT in the middle of the message ends
    // it while the loop still has statements to read.
    MemoryContext oldcontext = MemoryContextSwitchTo(MessageContext);
    List *parsetree_list = qx_parse_query(query_string);
    if (check_log_statement(parsetree_list)) {
        ereport(LOG, (errmsg("statement: %s", debug_query_string), errhidestmt(true),
                      errdetail_execute(parsetree_list)));
        was_logged = true;
    }
    MemoryContextSwitchTo(oldcontext);

    // False as soon as the message holds several statements, which tells PortalRun that this one
    // does not stand alone.
    bool isTopLevel = list_length(parsetree_list) == 1;

    ListItem *parsetree_item;
    foreach (parsetree_item, parsetree_list) {
        Node *parsetree = (Node *) lfirst(parsetree_item);
        const char *commandTag = CreateCommandTag(parsetree);
        set_ps_display(commandTag, false);
        BeginCommand(commandTag, dest);

        // Checked for each statement before analysis, which would need a working transaction.
        // After a ROLLBACK inside the message, the statements behind it run normally.
        if (IsAbortedTransactionBlockState() && !IsTransactionExitStmt(parsetree))
            ereport(ERROR, (errcode(ERRCODE_IN_FAILED_SQL_TRANSACTION),
                            errmsg("current transaction is aborted, commands ignored until end of transaction block"),
                            errdetail_abort()));

        // Does nothing for the first statement. After a transaction statement has closed the
        // command, it opens a new one and arms the timeout again.
        start_xact_command();
        CHECK_FOR_INTERRUPTS();

        bool snapshot_set = false;
        // The snapshot covers analysis, planning and PortalStart, which is told through
        // snapshot_set that one is active. It is popped only after that.
        if (analyze_requires_snapshot(parsetree)) {
            PushActiveSnapshot(GetTransactionSnapshot());
            snapshot_set = true;
        }

        oldcontext = MemoryContextSwitchTo(MessageContext);
        List *querytree_list = qx_analyze_and_rewrite(parsetree, query_string, nullptr, 0);
        List *plantree_list = qx_plan_queries(querytree_list, 0, nullptr);
        CHECK_FOR_INTERRUPTS();

        Portal portal = CreatePortal("", true, true);
        portal->visible = false;
        PortalDefineQuery(portal, nullptr, query_string, commandTag, plantree_list, nullptr);
        PortalStart(portal, nullptr, 0, snapshot_set);
        if (snapshot_set)
            PopActiveSnapshot();

        // Text, except for FETCH from a binary cursor, whose rows go out in the format the cursor
        // was declared with. MOVE returns no rows, so it stays at 0.
        int16 format = 0;
        if (IsA(parsetree, FetchStmt)) {
            FetchStmt *stmt = (FetchStmt *) parsetree;
            if (!stmt->is_move) {
                Portal fportal = GetPortalByName(stmt->portalname);
                if (fportal != nullptr && (fportal->cursorOptions & CURSOR_OPT_BINARY))
                    format = 1;
            }
        }
        // Must come before SetRemoteDestReceiverParams, which reads the portal's first format code
        // to choose the older protocol's row function.
        PortalSetResultFormat(portal, 1, &format);

        DestReceiver *receiver = CreateDestReceiver(dest);
        // Other destinations have receivers of another type, which that function's cast to
        // RemoteRowReceiver would misread.
        if (dest == DestRemote)
            SetRemoteDestReceiverParams(receiver, portal);
        MemoryContextSwitchTo(oldcontext);

        char completionTag[COMPLETION_TAG_BUFSIZE];
        (void) PortalRun(portal, FETCH_ALL, isTopLevel, receiver, receiver, completionTag);
        // Receiver and portal belong to this statement alone and are released before the
        // transaction command can end below.
        receiver->rDestroy(receiver);
        PortalDrop(portal, false);

        if (IsA(parsetree, TransactionStmt) || lnext(parsetree_item) == nullptr) {
            /* A transaction statement ends the command; the next statement starts a new one. */
            finish_xact_command();
        } else {
            /* The next statement sees this one's changes. */
            CommandCounterIncrement();
        }
        // Sent after finish_xact_command for a last or transaction statement, so the client hears
        // of success only once the commit has gone through; a failing commit raises an error
        // instead.
        EndCommand(completionTag, dest);
    }

    // Matters for a message without statements, where the loop never ran and the command opened
    // for parsing is still open. Otherwise it has usually been closed already.
    finish_xact_command();
    // An empty message has no completion tag to send, yet the client still waits for an answer.
    if (parsetree_list == NIL)
        NullCommand(dest);

    char msec_str[32];
    // Measured after the commit, so the logged duration includes it.
    switch (check_log_duration(msec_str, was_logged)) {
    case 1:
        ereport(LOG, (errmsg("duration: %s ms", msec_str), errhidestmt(true)));
        break;
    case 2:
        // The text is part of the message itself, so errhidestmt keeps it from being printed a
        // second time as the statement field.
        ereport(LOG, (errmsg("duration: %s ms  statement: %s", msec_str, debug_query_string), errhidestmt(true),
                      errdetail_execute(parsetree_list)));
        break;
    default:
        break;
    }
    if (save_log_statement_stats)
        ShowUsage("QUERY STATISTICS");
    // Cleared so that later log lines do not name a statement that has finished.
    debug_query_string = nullptr;
}
