/*
 * The backend: its entry routine, for sessions under the supervisor and for
 * the single-user mode.
 */
#pragma once

#include "corvex.h"

#include "nodes/list.h"

/* Runs a backend (single-user mode from main); never returns. */
qx_attribute_noreturn void CorvexMain(int argc, char *argv[], const char *username);

/*
 * The raw statements of a query text (the raw parser); syntax errors are
 * raised with their position in the text. Trees live in the current context.
 */
List *qx_parse_query(const char *query_string);

struct Node;
struct Query;
struct PlannedStmt;
struct ParamListData;
struct ParseState;
/*
 * The query pipeline every entry point shares: analysis of one raw
 * statement (fixed parameter types, or a parser set-up hook that resolves
 * them), rewriting, and planning. Results live in the current context.
 */
List *qx_analyze_and_rewrite(Node *parsetree, const char *query_string, Oid *paramTypes, int numParams);
List *qx_analyze_and_rewrite_params(Node *parsetree, const char *query_string,
                                    void (*parserSetup)(ParseState *pstate, void *arg), void *parserSetupArg);
/* A utility query as a one-element list; any other through the rewriter. */
List *qx_rewrite_query(Query *query);
/* The plan of query, or null for a utility query. */
PlannedStmt *qx_plan_query(Query *querytree, int cursorOptions, ParamListData *boundParams);
/* The plan of each query, or for a utility query its utility statement itself. */
List *qx_plan_queries(List *querytrees, int cursorOptions, ParamListData *boundParams);

/*
 * One Query message: every statement of the text through analysis,
 * planning and the unnamed portal, with a CommandComplete each (an
 * EmptyQueryResponse for empty text); ReadyForQuery is the caller's.
 */
void exec_simple_query(const char *query_string);
/* A transaction command is open for the current message (error recovery clears it). */
extern bool xact_started;
struct StringInfoData;
/* The next client message into inBuf (from the socket or, in single-user mode, standard input); its type or EOF. */
int ReadCommand(StringInfoData *inBuf);
/*
 * One iteration of the main loop: ReadyForQuery when one is due, one
 * message read and dispatched, and the error recovery after a failure.
 */
void ProcessOneMessage(bool *send_ready_for_query);

/* The extended protocol's messages: Parse, Bind (its whole body), Execute, Describe. */
void exec_parse_message(const char *query_string, const char *stmt_name, Oid *paramTypes, int numParams);
void exec_bind_message(StringInfoData *input_message);
void exec_execute_message(const char *portal_name, long max_rows);
void exec_describe_statement_message(const char *stmt_name);
void exec_describe_portal_message(const char *portal_name);
/* Forgets the unnamed prepared statement (a new unnamed Parse, a Query message). */
void drop_unnamed_stmt();

/* The transaction command around a message's statements, with the statement timer. */
void start_xact_command();
void finish_xact_command();
/* A COMMIT, ROLLBACK, ROLLBACK TO SAVEPOINT or PREPARE TRANSACTION statement. */
bool IsTransactionExitStmt(Node *parsetree);
/* Exactly one statement, an exit statement (or a utility Query wrapping one). */
bool IsTransactionExitStmtList(List *parseTrees);
/* Exactly one statement, a transaction statement of any kind (or a utility Query wrapping one). */
bool IsTransactionStmtList(List *parseTrees);
/* Whether log_statement asks for these raw statements. */
bool check_log_statement(List *stmt_list);
/* 0 nothing, 1 the duration line, 2 the duration line with the statement (msec: 32 bytes). */
int check_log_duration(char *msec_str, bool was_logged);
/* Adds the detail naming the prepared statement an EXECUTE runs. */
int errdetail_execute(List *raw_parsetree_list);
/* Adds the detail "parameters: ..." for a bound parameter list. */
int errdetail_params(ParamListData *params);
/* Adds the detail "abort reason: recovery conflict" when that is why the block failed. */
int errdetail_abort();
/* The text as statement logging shows it: every string literal right after PASSWORD masked. */
const char *qx_loggable_query_text(const char *query_string);
/* Resource-usage statistics between the two calls, reported as LOG "<title>". */
void ResetUsage();
void ShowUsage(const char *title);
/* The statistics reports: per stage, or one for the whole statement (never both). */
#include "guc_vars/tcop/tcopprot.h"
/* The process-exit callback that logs the session's end: its length, user, database and client. */
void log_disconnections(int code, Datum arg);

enum GucContext : int32;
/*
 * The backend's switch parser over argv (argv[0] the program name), each
 * setting applied in context ctx: the supervisor-start context is the
 * trusted command line, any other context a client's start-up options.
 * Returns the database-name argument (palloc'd) or null.
 */
char *process_corvex_switches(int argc, char *argv[], GucContext ctx);
enum GucSource : int32;
/* -d n: the log threshold and the logging switches level n implies. */
void set_debug_options(int debug_flag, GucContext context, GucSource source);
/* -f x: turns off the plan kind x names; false when x names none. */
bool set_plan_disabling_options(const char *arg, GucContext context, GucSource source);
/* -t x: the statistics parameter x names, or null. */
const char *get_stats_option_name(const char *arg);

enum ProcSignalCause : int;
/* From the SIGUSR1 handler: a recovery conflict of that kind was signalled. */
void RecoveryConflictInterrupt(ProcSignalCause reason);

/*
 * Signal handlers of a backend. They only set flags and the process latch;
 * the work is done by ProcessInterrupts at the next interrupt check.
 */
void die(int signal_arg);                    /* SIGTERM: end the session */
void StatementCancelHandler(int signal_arg); /* SIGINT: cancel the statement */
void SigHupHandler(int signal_arg);          /* SIGHUP: reload the configuration */
/* SIGQUIT under the supervisor: writes the message prepared at session start and exits with 2. */
void quickdie(int signal_arg);
/* SIGFPE: a trap that should not happen; writes a fixed text and aborts. */
void FloatExceptionHandler(int signal_arg);
/* Formats quickdie's report; called once at session start, before the handler is installed. */
void PrepareQuickDieMessage();

/* Pending recovery conflict: its reason (a ProcSignalCause) and whether the client may retry. */
extern volatile bool RecoveryConflictPending;
extern volatile bool RecoveryConflictRetryable;
extern volatile int RecoveryConflictReason;
/* A configuration reload was asked for; the main loop acts on it. */
extern volatile bool got_SIGHUP;
/* The main loop is waiting for the next client command. */
extern bool DoingCommandRead;
/* Adds the detail of the pending recovery conflict to a report. */
int errdetail_recovery_conflict();
/* Around each blocking read of a client command. */
void prepare_for_client_read();
void client_read_ended();
