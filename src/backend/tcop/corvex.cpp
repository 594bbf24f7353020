/*
 * The backend's entry routine and main loop: start-up of a session (under
 * the supervisor or alone in single-user mode), then one client message at
 * a time, dispatched by its type byte, with the recovery point that aborts
 * the transaction after an error and carries on with the next message.
 */
#include "corvex.h"

#include "access/xact.h"
#include "lib/stringinfo.h"
#include "libzq/libzq.h"
#include "libzq/zqformat.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/print.h"
#include "optimizer/planner.h"
#include "qxmaster/qxstat.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "replication/walsender.h"
#include "rewrite/rewriteHandler.h"
#include "commands/async.h"
#include "commands/prepare.h"
#include "storage/ipc.h"
#include "storage/sinval.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "tcop/dest.h"
#include "tcop/fastpath.h"
#include "tcop/tcopprot.h"
#include "libzq/libzq-be.h"
#include "port.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/ps_status.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

// These three are defined further down, just before process_corvex_switches, which sets them from
// -E, -j and -D. InteractiveBackend reads the first two and CorvexMain the third.
extern bool EchoQuery;
extern bool UseNewLine;
extern char *userDoption;

/* The message being processed belongs to the extended protocol. */
static bool doing_extended_query_message = false;
/* After an error in an extended-protocol message: drop everything up to the next Sync. */
static bool ignore_till_sync = false;

/* One character of standard input, interruptible while waiting. */
static int interactive_getc()
{
    // The two calls bracket just the blocking getc, so the special interrupt handling for client
    // reads is in force only while waiting for a character and not while the character is
    // processed.
    prepare_for_client_read();
    int c = getc(stdin);
    client_read_ended();
    return c;
}

/* Single-user input: one statement per line (a backslash joins lines), or the whole input with -j. */
static int InteractiveBackend(StringInfo inBuf)
{
    printf("backend> ");
    fflush(stdout);
    // The buffer is emptied only here, so joined lines accumulate in it. Typing "select 1 \" and
    // then "+ 2;" gives "select 1 " after the backslash is cut off, and the statement returned is
    // "select 1 + 2;" with its newline.
    resetStringInfo(inBuf);

    int c;
    if (UseNewLine) {
        bool ended = false;
        while ((c = interactive_getc()) != EOF) {
            if (c == '\n') {
                if (inBuf->len > 0 && inBuf->data[inBuf->len - 1] == '\\') {
                    /* A backslash-newline joins the lines. */
                    inBuf->data[--inBuf->len] = '\0';
                    continue;
                }
                appendStringInfoChar(inBuf, '\n');
                ended = true;
                break;
            }
            appendStringInfoChar(inBuf, (char) c);
        }
        /* End of input inside a line ends the session; the partial line never runs. */
        if (!ended)
            return EOF;
    } else {
        // With -j the first call swallows all input up to end of file as one statement string. The
        // next call meets end of file at once with an empty buffer and returns EOF, which ends the
        // session.
        while ((c = interactive_getc()) != EOF)
            appendStringInfoChar(inBuf, (char) c);
        if (inBuf->len == 0)
            return EOF;
    }

    /* The main loop reads this like a Query message body. */
    appendStringInfoChar(inBuf, '\0');
    if (EchoQuery)
        printf("statement: %s\n", inBuf->data);
    fflush(stdout);
    return 'Q';
}

/* One complete client message into inBuf; its type, or EOF. */
static int SocketBackend(StringInfo inBuf)
{
    // The type byte is read first and alone, because it decides how the body is read: protocol 3
    // bodies carry a length, older ones do not. EOF here means the connection ended between
    // messages.
    int qtype = zq_getbyte();
    if (qtype == EOF) {
        if (IsTransactionState()) {
            ereport(COMMERROR, (errcode(ERRCODE_CONNECTION_FAILURE),
                                errmsg("unexpected EOF on client connection with an open transaction")));
        } else {
            /* Nothing more can reach the client. */
            whereToSendOutput = DestNone;
            // whereToSendOutput is already DestNone at this point, so the report itself is not
            // directed to the vanished client.
            ereport(DEBUG1, (errcode(ERRCODE_CONNECTION_DOES_NOT_EXIST), errmsg("unexpected EOF on client connection")));
        }
        return EOF;
    }

    bool old_protocol = QX_PROTOCOL_MAJOR(FrontendProtocol) < 3;
    switch (qtype) {
    case 'Q':
        doing_extended_query_message = false;
        // Before protocol 3 a query is a bare zero-terminated string without a length word, so it
        // is read with zq_getstring and returns here, never reaching zq_getmessage below.
        if (old_protocol) {
            if (zq_getstring(inBuf)) {
                if (IsTransactionState())
                    ereport(COMMERROR, (errcode(ERRCODE_CONNECTION_FAILURE),
                                        errmsg("unexpected EOF on client connection with an open transaction")));
                else {
                    whereToSendOutput = DestNone;
                    ereport(DEBUG1, (errcode(ERRCODE_CONNECTION_DOES_NOT_EXIST),
                                     errmsg("unexpected EOF on client connection")));
                }
                return EOF;
            }
            return qtype;
        }
        break;
    case 'F':
        doing_extended_query_message = false;
        // For old clients the body is still unread when this returns; HandleFunctionRequest takes
        // it from the connection itself, which is why ProcessOneMessage checks that call for EOF.
        if (old_protocol)
            return qtype;
        break;
    case 'X':
        doing_extended_query_message = false;
        // Terminate must be obeyed even while messages are being dropped after an error. Without
        // this reset ProcessOneMessage would skip the 'X' and go on reading.
        ignore_till_sync = false;
        if (old_protocol)
            return qtype;
        break;
    case 'S':
        doing_extended_query_message = false;
        // Sync ends the dropping of messages. The flag is cleared before ProcessOneMessage tests
        // it, so the Sync itself is still dispatched and leads to the ReadyForQuery the client
        // waits for.
        ignore_till_sync = false;
        break;
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'H':
    case 'P':
        // Set before the body is read, so an error raised while reading or running the message
        // makes recover_from_error_once skip ahead to the next Sync.
        doing_extended_query_message = true;
        break;
    case 'c':
    case 'd':
    case 'f':
        doing_extended_query_message = false;
        break;
    default:
        /* Set before the body is read: a bad body of an unknown message is the same violation. */
        ereport(FATAL, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid frontend message type %d", qtype)));
    }
    // The old protocol knows only 'Q', 'F' and 'X', and all three have returned above. Any other
    // type from such a client ends the session, since its body has no length by which it could be
    // skipped.
    if (old_protocol)
        ereport(FATAL, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid frontend message type %d", qtype)));

    /* Each type has its own length limit: no message is accepted unbounded. */
    if (zq_getmessage(inBuf, zq_message_limit(qtype)))
        return EOF;
    // By now the whole body is in inBuf, even if the message is about to be dropped. That keeps
    // the input stream aligned on message boundaries while ignore_till_sync is set.
    return qtype;
}

// Chooses the source of input by the output destination: the socket for a remote client, otherwise
// standard input. Both sources leave the message body in inBuf and return a type byte or EOF, so
// the caller dispatches them alike.
int ReadCommand(StringInfo inBuf)
{
    if (whereToSendOutput == DestRemote)
        return SocketBackend(inBuf);
    return InteractiveBackend(inBuf);
}

/* The Close message: a missing statement or portal is no error. */
static void exec_close_message(StringInfo input_message)
{
    int close_type = zq_getmsgbyte(input_message);
    const char *close_target = zq_getmsgstring(input_message);
    // Checked before anything is dropped: a message with surplus bytes raises an error and leaves
    // the statement or portal in place.
    zq_getmsgend(input_message);
    switch (close_type) {
    case 'S':
        /* A missing statement is no error. */
        if (close_target[0] != '\0')
            DropPreparedStatement(close_target, false);
        else
            drop_unnamed_stmt();
        break;
    case 'P': {
        Portal portal = GetPortalByName(close_target);
        if (portal != nullptr)
            PortalDrop(portal, false);
        break;
    }
    default:
        /* Close is read by the message loop, whose error this is. */
        ereport_as("CorvexMain", ERROR,
                   (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid CLOSE message subtype %d", close_type)));
    }
    // The confirmation is sent whether or not something was closed. It is not flushed here; a
    // later Flush or Sync pushes it out.
    if (whereToSendOutput == DestRemote)
        zq_putemptymessage('3');
}

/* Error recovery of the loop: report, abort, and make ready for the next message. */
static void recover_from_error_once()
{
    // The context callbacks belong to stack frames that the error has already left, so the list
    // must be emptied before anything below can raise a new report and walk it.
    error_context_stack = nullptr;
    // Cancel and terminate requests are held off until the clean-up is complete; otherwise one of
    // them could interrupt the abort halfway. The matching RESUME_INTERRUPTS is the last step.
    HOLD_INTERRUPTS();
    QueryCancelPending = false;
    disable_sig_alarm(true);
    QueryCancelPending = false; /* a time-out may have fired meanwhile */
    // The error may have struck while ReadCommand was waiting, in which case ProcessOneMessage
    // never reached the line that clears this flag.
    DoingCommandRead = false;
    DisableNotifyInterrupt();
    DisableCatchupInterrupt();
    zq_comm_reset();
    // The report comes before the abort and before FlushErrorState, because the error data must
    // still be there to be sent and logged.
    EmitErrorReport();
    debug_query_string = nullptr;
    AbortCurrentTransaction();
    // The abort can leave a current context that is about to vanish. TopMemoryContext lives as
    // long as the process, and ProcessOneMessage switches back to MessageContext for the next
    // message.
    MemoryContextSwitchTo(TopMemoryContext);
    FlushErrorState();
    if (doing_extended_query_message)
        ignore_till_sync = true;
    // The transaction has been aborted behind the back of start_xact_command, so its flag is reset
    // here; otherwise the next command would believe that its transaction was already started.
    xact_started = false;
    RESUME_INTERRUPTS();
}

/*
 * The recovery stays the recovery point while it runs: an error raised by it
 * (a report that cannot be converted to the client encoding, say) starts it
 * again with that error on top. The reporting depth left behind by each
 * failed attempt makes the next send plain ASCII, so the loop ends and the
 * session goes on.
 */
static void recover_from_error()
{
    /* A recovery that keeps failing for another reason ends the session, as with no recovery point at all. */
    constexpr int MAX_RECOVERY_ATTEMPTS = 5;
    // Attempts 1 to 4 run under a recovery point of their own, so an error in one of them leads to
    // the next. Attempt 5 runs without it, and an error there leaves this function instead of
    // starting a sixth.
    for (int attempt = 1;; attempt++) {
        if (attempt == MAX_RECOVERY_ATTEMPTS) {
            recover_from_error_once();
            return;
        }
        bool recovered = false;
        QX_TRY();
        {
            recover_from_error_once();
            recovered = true;
        }
        QX_CATCH();
        {
            /* The error cleared the interrupt hold-off; the next attempt holds them again. */
        }
        QX_END_TRY();
        if (recovered)
            return;
    }
}

// Handles exactly one message: announces readiness if it is due, reads, then dispatches. The flag
// send_ready_for_query belongs to the caller, because it must survive from one message to the
// next: a simple query, a function call or a Sync sets it, while Parse, Bind, Describe and Execute
// leave it alone, so a client may send them in a row without a reply to each.
void ProcessOneMessage(bool *send_ready_for_query)
{
    QX_TRY();
    {
        // Reset before the read, so an error that arrives while the session is idle is not
        // mistaken for one in an extended-protocol message, which would make the loop wait for a
        // Sync.
        doing_extended_query_message = false;
        MemoryContextSwitchTo(MessageContext);
        // Frees everything the previous message allocated here, including its input buffer.
        // Nothing that must outlive one message may be left in MessageContext.
        MemoryContextResetAndDeleteChildren(MessageContext);
        StringInfoData input_message;
        initStringInfo(&input_message);

        if (*send_ready_for_query) {
            // The aborted state is tested first because a failed block is still a transaction
            // block and would otherwise be shown as plain "idle in transaction".
            if (IsAbortedTransactionBlockState()) {
                set_ps_display("idle in transaction (aborted)", false);
                qxstat_report_activity(STATE_IDLEINTRANSACTION_ABORTED, nullptr);
            } else if (IsTransactionOrTransactionBlock()) {
                set_ps_display("idle in transaction", false);
                qxstat_report_activity(STATE_IDLEINTRANSACTION, nullptr);
            } else {
                // Notifications and statistics are handled only outside a transaction block, and
                // before ReadyForQuery, so they are dealt with by the time the client is told to
                // go on.
                ProcessCompletedNotifies();
                qxstat_report_stat(false);
                set_ps_display("idle", false);
                qxstat_report_activity(STATE_IDLE, nullptr);
            }
            ReadyForQuery(whereToSendOutput);
            *send_ready_for_query = false;
        }

        // Marks the wait for input, so that interrupt handling can tell an idle session from one
        // at work on a command.
        DoingCommandRead = true;
        int firstchar = ReadCommand(&input_message);
        DoingCommandRead = false;

        // The signal handler only sets a flag; the files are reread here, between messages, so
        // settings do not change in the middle of a command. The message just read already runs
        // with the new values.
        if (got_SIGHUP) {
            got_SIGHUP = false;
            ProcessConfigFile(QXC_SIGHUP);
        }

        // While messages are dropped, EOF still gets through, since no Sync can follow it.
        // Example: Parse fails, then Bind, Execute and Sync arrive. Bind and Execute are read and
        // skipped here, Sync clears the flag in SocketBackend and is dispatched, and the client
        // gets one ReadyForQuery for the whole series.
        if (!(ignore_till_sync && firstchar != EOF)) {
            switch (firstchar) {
            case 'Q': {
                SetCurrentStatementStartTimestamp();
                const char *query_string = zq_getmsgstring(&input_message);
                // The end of the message is checked before the query runs, so a malformed message
                // has no effect beyond its error.
                zq_getmsgend(&input_message);
                exec_simple_query(query_string);
                *send_ready_for_query = true;
                break;
            }
            case 'P': {
                SetCurrentStatementStartTimestamp();
                const char *stmt_name = zq_getmsgstring(&input_message);
                const char *query_string = zq_getmsgstring(&input_message);
                // The count takes two bytes and each type four. With no types given, paramTypes
                // stays null and numParams is 0.
                int numParams = (int) zq_getmsgint(&input_message, 2);
                Oid *paramTypes = nullptr;
                if (numParams > 0) {
                    paramTypes = (Oid *) palloc(numParams * sizeof(Oid));
                    for (int i = 0; i < numParams; i++)
                        paramTypes[i] = zq_getmsgint(&input_message, 4);
                }
                zq_getmsgend(&input_message);
                exec_parse_message(query_string, stmt_name, paramTypes, numParams);
                break;
            }
            case 'B':
                SetCurrentStatementStartTimestamp();
                // The buffer is handed over unread, since a Bind body has a variable layout that
                // exec_bind_message takes apart itself.
                exec_bind_message(&input_message);
                break;
            case 'E': {
                SetCurrentStatementStartTimestamp();
                const char *portal_name = zq_getmsgstring(&input_message);
                int max_rows = (int) zq_getmsgint(&input_message, 4);
                zq_getmsgend(&input_message);
                exec_execute_message(portal_name, max_rows);
                break;
            }
            case 'D': {
                SetCurrentStatementStartTimestamp();
                int describe_type = zq_getmsgbyte(&input_message);
                const char *describe_target = zq_getmsgstring(&input_message);
                zq_getmsgend(&input_message);
                if (describe_type == 'S')
                    exec_describe_statement_message(describe_target);
                else if (describe_type == 'P')
                    exec_describe_portal_message(describe_target);
                else
                    ereport_as("CorvexMain", ERROR,
                               (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                errmsg("invalid DESCRIBE message subtype %d", describe_type)));
                break;
            }
            case 'F':
                SetCurrentStatementStartTimestamp();
                qxstat_report_activity(STATE_FASTPATH, nullptr);
                // The transaction is started before the request is read, since handling the call
                // needs one; finish_xact_command closes it only after the call has succeeded. On
                // an error the recovery aborts it instead.
                start_xact_command();
                if (HandleFunctionRequest(&input_message) == EOF) {
                    /* The client went away while the call's body was read. */
                    if (whereToSendOutput == DestRemote)
                        whereToSendOutput = DestNone;
                    proc_exit(0);
                }
                finish_xact_command();
                *send_ready_for_query = true;
                break;
            case 'C':
                exec_close_message(&input_message);
                break;
            case 'H':
                zq_getmsgend(&input_message);
                // Pushes out the replies gathered so far without ending the transaction or sending
                // ReadyForQuery, which are left to Sync.
                if (whereToSendOutput == DestRemote)
                    zq_flush();
                break;
            case 'S':
                zq_getmsgend(&input_message);
                // Sync closes the transaction that the preceding extended messages opened
                // implicitly.
                finish_xact_command();
                *send_ready_for_query = true;
                break;
            case EOF:
            case 'X':
                /* Nothing more is sent: the client is gone or going. */
                if (whereToSendOutput == DestRemote)
                    whereToSendOutput = DestNone;
                proc_exit(0);
            case 'c':
            case 'd':
            case 'f':
                /* Copy messages outside a COPY are ignored. */
                break;
            default:
                ereport_as(
                    "CorvexMain", FATAL,
                    (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid frontend message type %d", firstchar)));
            }
        }
    }
    QX_CATCH();
    {
        // After an extended-protocol error the recovery has set ignore_till_sync, so readiness is
        // not announced yet; the coming Sync does that. After any other error the client is told
        // at once that it may continue.
        recover_from_error();
        if (!ignore_till_sync)
            *send_ready_for_query = true;
    }
    QX_END_TRY();
}

void CorvexMain(int argc, char *argv[], const char *username)
{
    bool send_ready_for_query = true;

    // A stand-alone backend has no supervisor that did the basic set-up, so each block under this
    // test does it here. Memory contexts come first because what follows allocates from them.
    if (!IsUnderQxmaster) {
        MyProcPid = getpid();
        MyStartTime = time(nullptr);
        MemoryContextInit();
    }
    SetProcessingMode(InitProcessing);

    if (my_exec_path[0] == '\0') {
        if (find_my_exec(argv[0], my_exec_path) < 0)
            elog(FATAL, "%s: could not locate my own executable path", argv[0]);
    }
    if (pkglib_path[0] == '\0')
        get_pkglib_path(my_exec_path, pkglib_path);

    if (!IsUnderQxmaster)
        InitializeGUCOptions();

    // Switches are applied after the options have their defaults and before SelectConfigFiles,
    // which needs the directory that -D stored in userDoption.
    const char *dbname = process_corvex_switches(argc, argv, QXC_QXMASTER);
    if (dbname == nullptr) {
        // Without a database argument the user name serves as the database name: user "ann" is
        // connected to database "ann".
        dbname = username;
        if (dbname == nullptr)
            ereport(FATAL, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("%s: no database nor user name specified", progname)));
    }

    if (!IsUnderQxmaster) {
        if (!SelectConfigFiles(userDoption, progname))
            proc_exit(1);
    }

    /* A WAL sender has handlers of its own. */
    if (am_walsender) {
        WalSndSignals();
    } else {
        qxsignal(SIGHUP, SigHupHandler);
        qxsignal(SIGINT, StatementCancelHandler);
        qxsignal(SIGTERM, die);
        qxsignal(SIGQUIT, IsUnderQxmaster ? quickdie : die);
        qxsignal(SIGALRM, handle_sig_alarm);
        qxsignal(SIGPIPE, SIG_IGN);
        qxsignal(SIGUSR1, procsignal_sigusr1_handler);
        qxsignal(SIGUSR2, SIG_IGN);
        qxsignal(SIGFPE, FloatExceptionHandler);
        qxsignal(SIGCHLD, SIG_DFL);
    }

    zqinitmask();
    // SIGQUIT stays deliverable even while the other signals are blocked, so the supervisor can
    // stop this process at once at any time.
    if (IsUnderQxmaster)
        sigdelset(&BlockSig, SIGQUIT);
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);

    if (!IsUnderQxmaster) {
        // The version check uses DataDir as a path, then the process moves into that directory,
        // and the lock file is created last, with the working directory already right.
        ValidateQxVersion(DataDir);
        ChangeToDataDir();
        CreateDataDirLockFile(false);
    }

    BaseInit();
    InitProcess();
    // Signals are let in only now: the handlers are installed and InitProcess has set up the
    // process's shared state, which the handlers may rely on.
    sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);

    InitCorvex(dbname, InvalidOid, username, nullptr);

    if (QxmasterContext != nullptr) {
        // Deleted only after InitCorvex, since session start-up may still use data that was
        // inherited in this context. The pointer is cleared so that nothing refers to the freed
        // memory.
        MemoryContextDelete(QxmasterContext);
        QxmasterContext = nullptr;
    }
    SetProcessingMode(NormalProcessing);
    BeginReportingGUCOptions();

    if (IsUnderQxmaster && Log_disconnections)
        on_proc_exit(log_disconnections, 0);
    process_local_preload_libraries();

    // Gives the client the process number and key that it must present to cancel a query later.
    if (whereToSendOutput == DestRemote && QX_PROTOCOL_MAJOR(FrontendProtocol) >= 2) {
        StringInfoData buf;
        zq_beginmessage(&buf, 'K');
        zq_sendint(&buf, (int32) MyProcPid, 4);
        zq_sendint(&buf, (int32) MyCancelKey, 4);
        zq_endmessage(&buf);
    }
    if (whereToSendOutput == DestDebug)
        printf("\nCorvex stand-alone backend %s\n", QX_VERSION);

    /* A WAL sender serves replication commands; it has no error recovery point and never returns. */
    if (am_walsender)
        WalSenderMain();

    // Must exist before the first ProcessOneMessage, which switches to it. As a child of
    // TopMemoryContext it lasts for the whole session and is merely reset for each message.
    MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
    if (!IsUnderQxmaster)
        QxStartTime = GetCurrentTimestamp();

    for (;;)
        ProcessOneMessage(&send_ready_for_query);
}

List *qx_parse_query(const char *query_string)
{
    if (log_parser_stats)
        ResetUsage();
    List *raw_parsetree_list = raw_parser(query_string);
    if (log_parser_stats)
        ShowUsage("PARSER STATISTICS");
    return raw_parsetree_list;
}

// Takes one raw statement through analysis and rewriting, with parameter types given as an array.
// One statement can yield several queries, or none, depending on the rewrite rules, so callers
// must be ready for a list of any length.
List *qx_analyze_and_rewrite(Node *parsetree, const char *query_string, Oid *paramTypes, int numParams)
{
    if (log_parser_stats)
        ResetUsage();
    Query *query = parse_analyze(parsetree, query_string, paramTypes, numParams);
    if (log_parser_stats)
        ShowUsage("PARSE ANALYSIS STATISTICS");
    return qx_rewrite_query(query);
}

List *qx_analyze_and_rewrite_params(Node *parsetree, const char *query_string,
                                    void (*parserSetup)(ParseState *pstate, void *arg), void *parserSetupArg)
{
    if (log_parser_stats)
        ResetUsage();
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = query_string;
    // The callback prepares the parse state for resolving parameters, so it has to run before the
    // transformation, which is where parameter references are met.
    parserSetup(pstate, parserSetupArg);
    Query *query = transformTopLevelStmt(pstate, parsetree);
    // The hook gets the parse state as well as the query, so it must be called before
    // free_parsestate.
    if (post_parse_analyze_hook != nullptr)
        post_parse_analyze_hook(pstate, query);
    free_parsestate(pstate);
    if (log_parser_stats)
        ShowUsage("PARSE ANALYSIS STATISTICS");
    return qx_rewrite_query(query);
}

List *qx_rewrite_query(Query *query)
{
    if (Debug_print_parse)
        elog_node_display(LOG, "parse tree", query, Debug_pretty_print);

    if (log_parser_stats)
        ResetUsage();
    List *querytree_list;
    // Utility statements are not subject to rewrite rules; they are wrapped in a one-element list
    // so that callers treat both kinds alike.
    if (query->commandType == CommandType::Utility)
        querytree_list = list_make1(query);
    else
        querytree_list = QueryRewrite(query);
    if (log_parser_stats)
        ShowUsage("REWRITER STATISTICS");

    if (Debug_print_rewritten)
        elog_node_display(LOG, "rewritten parse tree", querytree_list, Debug_pretty_print);
    return querytree_list;
}

PlannedStmt *qx_plan_query(Query *querytree, int cursorOptions, ParamListData *boundParams)
{
    // Utility statements have no plan. Callers must expect null here; qx_plan_queries avoids it by
    // testing the command type itself.
    if (querytree->commandType == CommandType::Utility)
        return nullptr;
    if (log_planner_stats)
        ResetUsage();
    PlannedStmt *plan = planner(querytree, cursorOptions, boundParams);
    if (log_planner_stats)
        ShowUsage("PLANNER STATISTICS");
    if (Debug_print_plan)
        elog_node_display(LOG, "plan", plan, Debug_pretty_print);
    return plan;
}

// Builds a list with one entry per query in the same order. Entries differ in type: a PlannedStmt
// for a plannable query, the bare utility node for a utility statement, so a reader must check the
// node type.
List *qx_plan_queries(List *querytrees, int cursorOptions, ParamListData *boundParams)
{
    List *stmt_list = NIL;
    ListItem *lc;
    foreach (lc, querytrees) {
        Query *query = lfirst_node(Query, lc);
        Node *stmt = query->commandType == CommandType::Utility
                         ? query->utilityStmt
                         : (Node *) qx_plan_query(query, cursorOptions, boundParams);
        stmt_list = lappend(stmt_list, stmt);
    }
    return stmt_list;
}

/* Debug level n: the log threshold and, cumulatively, the logging switches it implies. */
void set_debug_options(int debug_flag, GucContext context, GucSource source)
{
    if (debug_flag <= 0) {
        SetStartupOption("log_min_messages", "notice", context, source);
        return;
    }
    char debugstr[64];
    snprintf(debugstr, sizeof(debugstr), "debug%d", debug_flag);
    SetStartupOption("log_min_messages", debugstr, context, source);
    // The tests build on one another. Level 3 on the command line sets log_min_messages to debug3,
    // both connection switches, log_statement to all and debug_print_parse, but neither
    // debug_print_plan nor debug_print_rewritten.
    if (debug_flag >= 1 && context == QXC_QXMASTER) {
        SetStartupOption("log_connections", "true", context, source);
        SetStartupOption("log_disconnections", "true", context, source);
    }
    if (debug_flag >= 2)
        SetStartupOption("log_statement", "all", context, source);
    if (debug_flag >= 3)
        SetStartupOption("debug_print_parse", "true", context, source);
    if (debug_flag >= 4)
        SetStartupOption("debug_print_plan", "true", context, source);
    if (debug_flag >= 5)
        SetStartupOption("debug_print_rewritten", "true", context, source);
}

// Only the first letter counts: "h" and "hash" both turn enable_hashjoin off. An unknown letter or
// an empty string changes nothing and returns false, which process_corvex_switches turns into an
// argument error.
bool set_plan_disabling_options(const char *arg, GucContext context, GucSource source)
{
    const char *tmp = nullptr;
    switch (arg[0]) {
    case 'b': tmp = "enable_bitmapscan"; break;
    case 'h': tmp = "enable_hashjoin"; break;
    case 'i': tmp = "enable_indexscan"; break;
    case 'm': tmp = "enable_mergejoin"; break;
    case 'n': tmp = "enable_nestloop"; break;
    case 'o': tmp = "enable_indexonlyscan"; break;
    case 's': tmp = "enable_seqscan"; break;
    case 't': tmp = "enable_tidscan"; break;
    default: return false;
    }
    SetStartupOption(tmp, "false", context, source);
    return true;
}

// Maps "pa" to the parser, "pl" to the planner and anything starting with "e" to the executor
// switch. A lone "p" matches neither, because its second character is the terminating zero, and
// gives null. The result is a literal and must not be freed.
const char *get_stats_option_name(const char *arg)
{
    switch (arg[0]) {
    case 'p':
        if (arg[1] == 'a')
            return "log_parser_stats";
        if (arg[1] == 'l')
            return "log_planner_stats";
        break;
    case 'e':
        return "log_executor_stats";
    }
    return nullptr;
}

bool EchoQuery = false;
bool UseNewLine = true;
/* The data directory named by -D on a trusted command line. */
char *userDoption = nullptr;

// Parses either the server's own command line or the options a client sent at start-up, told apart
// by ctx. Only the former may name files, the protocol or a database. Returns a palloc'd database
// name, or null if none was given; a bad argument ends in FATAL.
char *process_corvex_switches(int argc, char *argv[], GucContext ctx)
{
    bool secure = ctx == QXC_QXMASTER;
    GucSource gucsource = secure ? GUC_SOURCE_COMMAND_LINE : GUC_SOURCE_CLIENT;
    bool errs = false;
    char *dbname = nullptr;

    if (secure && argc > 1 && strcmp(argv[1], "--single") == 0) {
        // Shifting the array makes "--single" take the place of the program name, which the scan
        // skips because it starts at index 1.
        argv++;
        argc--;
    }

    int saved_opterr = qx_opterr;
    // Keeps the option scanner from printing messages of its own; bad switches are reported
    // through ereport below.
    qx_opterr = 0;
    qx_optind = 1;
    int flag;
    while ((flag = qx_getopt(argc, argv, "A:B:bc:C:D:d:EeFf:h:ijk:lN:nOo:Pp:r:S:sTt:v:W:-:")) != -1) {
        switch (flag) {
        case 'A': SetStartupOption("debug_assertions", qx_optarg, ctx, gucsource); break;
        case 'B': SetStartupOption("shared_buffers", qx_optarg, ctx, gucsource); break;
        case 'b':
            /*
             * Binary-upgrade mode skips privilege checks of object creation:
             * only the trusted command line may ask for it, never a client's
             * start-up options.
             */
            if (secure)
                IsBinaryUpgrade = true;
            break;
        // These are accepted without any effect; -C also consumes its argument.
        case 'C': case 'T': case 'n': break;
        case 'D':
            if (secure)
                userDoption = strdup(qx_optarg);
            break;
        case 'd': set_debug_options(atoi(qx_optarg), ctx, gucsource); break;
        case 'E': EchoQuery = true; break;
        case 'e': SetStartupOption("datestyle", "euro", ctx, gucsource); break;
        case 'F': SetStartupOption("fsync", "false", ctx, gucsource); break;
        case 'f':
            if (!set_plan_disabling_options(qx_optarg, ctx, gucsource))
                errs = true;
            break;
        case 'h': SetStartupOption("listen_addresses", qx_optarg, ctx, gucsource); break;
        case 'i': SetStartupOption("listen_addresses", "*", ctx, gucsource); break;
        case 'j': UseNewLine = false; break;
        case 'k': SetStartupOption("unix_socket_directory", qx_optarg, ctx, gucsource); break;
        case 'l': SetStartupOption("ssl", "true", ctx, gucsource); break;
        case 'N': SetStartupOption("max_connections", qx_optarg, ctx, gucsource); break;
        case 'O': SetStartupOption("allow_system_table_mods", "true", ctx, gucsource); break;
        case 'P': SetStartupOption("ignore_system_indexes", "true", ctx, gucsource); break;
        case 'p': SetStartupOption("port", qx_optarg, ctx, gucsource); break;
        case 'r':
            if (secure)
                snprintf(OutputFileName, MAXQXPATH, "%s", qx_optarg);
            break;
        case 'S': SetStartupOption("work_mem", qx_optarg, ctx, gucsource); break;
        case 's': SetStartupOption("log_statement_stats", "true", ctx, gucsource); break;
        case 't': {
            const char *tmp = get_stats_option_name(qx_optarg);
            if (tmp != nullptr)
                SetStartupOption(tmp, "true", ctx, gucsource);
            else
                errs = true;
            break;
        }
        case 'v':
            if (secure)
                FrontendProtocol = (ProtocolVersion) atoi(qx_optarg);
            break;
        case 'W': SetStartupOption("post_authpause", qx_optarg, ctx, gucsource); break;
        case 'c':
        case '-': {
            struct Target {
                // The callback captures nothing, so context and source reach it through the void
                // pointer. The struct lives on this block's stack and is valid only during the
                // ApplyLongOption call.
                GucContext ctx;
                GucSource source;
            } target{ctx, gucsource};
            ApplyLongOption(
                qx_optarg, flag == '-',
                [](const char *name, const char *value, void *arg) {
                    const auto *t = static_cast<const Target *>(arg);
                    SetStartupOption(name, value, t->ctx, t->source);
                },
                &target);
            break;
        }
        default: errs = true; break;
        }
        if (errs)
            break;
    }

    // The first word after the switches is the database name, but only on the server's own command
    // line. In a client's options such a word stays unread and fails the next test.
    if (!errs && secure && argc > qx_optind)
        dbname = pstrdup(argv[qx_optind++]);

    if (errs || argc != qx_optind) {
        // The scanner has already moved past the bad argument, so it steps back to quote it. For
        // "-fz" as the first argument the index is 2 after the scan and 1 after the step, which
        // names "-fz".
        if (errs)
            qx_optind--;
        const char *arg = qx_optind < argc ? argv[qx_optind] : "";
        if (IsUnderQxmaster)
            ereport(FATAL, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("invalid command-line argument for server process: %s", arg),
                            errhint("Try \"%s --help\" for more information.", progname)));
        ereport(FATAL, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s: invalid command-line argument: %s", progname, arg),
                        errhint("Try \"%s --help\" for more information.", progname)));
    }

    // The scanner's state is global, so it is put back for the next scan in this process.
    qx_optind = 1;
    qx_opterr = saved_opterr;
    return dbname;
}
