/*
 * Sending the user's statements and showing their results.
 */
#include "corvex_fe.h"

#include "qxsh/query.h"
#include "qxsh/copy.h"

#include "mb/qx_wchar.h"
#include "qxsh/settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/time.h>

namespace {

// SendQuery builds SAVEPOINT, RELEASE and ROLLBACK TO with this one name, so they always refer to
// the same savepoint. The longest of them needs 40 bytes with its NUL and fits the 64-byte buffers
// there.
constexpr const char *kSavepoint = "qx_qxsh_temporary_savepoint";

// Set with the first warning and never cleared, so the warning comes once per run and not with
// each statement.
bool on_error_rollback_warning = false;

/* One of the commands sent around the user's statement; on failure its error is shown and the cancel object dropped. */
bool exec_wrapper_command(const char *cmd)
{
    ZQresult *res = ZQexec(pset.connection, cmd);
    bool ok = ZQresultStatus(res) == ZQRES_COMMAND_OK;
    // Because the cancel object is dropped here, SendQuery can return at once when a wrapper
    // command fails.
    if (!ok) {
        qxsh_error("%s", ZQerrorMessage(pset.connection));
        ResetCancelConn();
    }
    ZQclear(res);
    return ok;
}

double elapsed_ms(const timeval &start, const timeval &end)
{
    // Works in doubles because the microsecond part may be negative: from 10 s 900000 us to 12 s
    // 100000 us is 2000 - 800 = 1200 ms.
    return (static_cast<double>(end.tv_sec) - static_cast<double>(start.tv_sec)) * 1000.0 +
           (static_cast<double>(end.tv_usec) - static_cast<double>(start.tv_usec)) / 1000.0;
}

void PrintNotifications()
{
    ZQnotify *notify;
    // Drains all waiting notifications. Each one is owned by this loop and freed at its end, after
    // the last use of its strings.
    while ((notify = ZQnotifies(pset.connection)) != nullptr) {
        if (notify->extra != nullptr && notify->extra[0] != '\0')
            fprintf(pset.query_output,
                    "Asynchronous notification \"%s\" with payload \"%s\" received from server process with PID %d.\n",
                    notify->relname, notify->extra, notify->be_pid);
        else
            fprintf(pset.query_output, "Asynchronous notification \"%s\" received from server process with PID %d.\n",
                    notify->relname, notify->be_pid);
        fflush(pset.query_output);
        ZQfreemem(notify);
    }
}

/* Prints rows to the \g target when one is set (it is used once), else to the query output. */
bool PrintQueryTuples(const ZQresult *result)
{
    QueryOutputOptions my_popt = pset.print_options;
    if (pset.next_output_target != nullptr) {
        FILE *saved = pset.query_output;
        bool saved_pipe = pset.query_output_is_pipe;
        /* so that the current output file stays open */
        pset.query_output = stdout;
        pset.query_output_is_pipe = false;
        // On failure the saved stream and pipe flag are put back together; a flag that does not
        // belong to the stream would make a later close use the wrong call.
        if (!setQFout(pset.next_output_target)) {
            pset.query_output = saved;
            pset.query_output_is_pipe = saved_pipe;
            return false;
        }
        printQuery(result, &my_popt, pset.query_output, pset.log_stream);
        // Must run while query_output is still the \g target, so that the target is what gets
        // closed. Restoring the saved stream first would put that stream at risk instead.
        setQFout(nullptr);
        pset.query_output = saved;
        pset.query_output_is_pipe = saved_pipe;
        // The name is heap memory owned by pset. Clearing the pointer makes the next query print
        // to the normal output again and prevents a second free.
        free(pset.next_output_target);
        pset.next_output_target = nullptr;
    } else {
        printQuery(result, &my_popt, pset.query_output, pset.log_stream);
    }
    return true;
}

void PrintQueryStatus(ZQresult *result)
{
    char buf[16];
    // Quiet silences only the query output. The log line and LASTOID below are still written.
    if (!pset.quiet) {
        if (pset.print_options.table.format == PRINT_HTML) {
            fputs("<p>", pset.query_output);
            html_escaped_print(ZQcmdStatus(result), pset.query_output);
            fputs("</p>\n", pset.query_output);
        } else {
            fprintf(pset.query_output, "%s\n", ZQcmdStatus(result));
        }
    }
    if (pset.log_stream != nullptr)
        fprintf(pset.log_stream, "%s\n", ZQcmdStatus(result));
    // An unsigned 32-bit number has at most 10 digits, so 16 bytes are enough.
    snprintf(buf, sizeof(buf), "%u", static_cast<unsigned>(ZQoidValue(result)));
    SetVariable(pset.variables, "LASTOID", buf);
}

// Shows one result that ProcessResult has already accepted. It does not free the result; SendQuery
// does.
bool PrintQueryResults(ZQresult *result)
{
    if (result == nullptr)
        return false;
    bool success;
    switch (ZQresultStatus(result)) {
    case ZQRES_TUPLES_OK:
        success = PrintQueryTuples(result);
        /* an INSERT, UPDATE or DELETE with RETURNING also shows its status */
        {
            // Only the first six characters are compared, because the tag goes on with counts, as
            // in "UPDATE 3". A plain SELECT prints no status line.
            const char *cmdstatus = ZQcmdStatus(result);
            if (strncmp(cmdstatus, "INSERT", 6) == 0 || strncmp(cmdstatus, "UPDATE", 6) == 0 ||
                strncmp(cmdstatus, "DELETE", 6) == 0)
                PrintQueryStatus(result);
        }
        break;
    case ZQRES_COMMAND_OK:
        PrintQueryStatus(result);
        success = true;
        break;
    // These have nothing to print, yet are no failure.
    case ZQRES_EMPTY_QUERY:
    case ZQRES_COPY_OUT:
    case ZQRES_COPY_IN:
        success = true;
        break;
    case ZQRES_BAD_RESPONSE:
    case ZQRES_NONFATAL_ERROR:
    case ZQRES_FATAL_ERROR:
        success = false;
        break;
    default:
        success = false;
        qxsh_error("unexpected ZQresultStatus: %d\n", static_cast<int>(ZQresultStatus(result)));
        break;
    }
    fflush(pset.query_output);
    return success;
}

/*
 * Accepts the results of one query string; a COPY runs its transfer loop
 * over the current input or output stream.
 */
bool ProcessResult(ZQresult **results)
{
    bool success = true;
    bool first_cycle = true;
    int rounds = 0;
    for (;;) {
        rounds++;
        // The refused result stays in *results for the caller to free.
        if (!AcceptResult(*results)) {
            success = false;
            break;
        }
        ExecStatusType status = ZQresultStatus(*results);
        bool is_copy = false;
        switch (status) {
        case ZQRES_EMPTY_QUERY:
        case ZQRES_COMMAND_OK:
        case ZQRES_TUPLES_OK:
            break;
        case ZQRES_COPY_OUT:
        case ZQRES_COPY_IN:
            is_copy = true;
            break;
        default:
            qxsh_error("unexpected ZQresultStatus: %d\n", static_cast<int>(status));
            break;
        }
        ZQresult *next_result;
        if (is_copy) {
            // SendQuery dropped the cancel object before calling, so it is set again for the
            // transfer, which may run long.
            SetCancelConn();
            bool copied = status == ZQRES_COPY_OUT
                              ? handleCopyOut(pset.connection, pset.query_output)
                              : handleCopyIn(pset.connection, pset.input_stream != nullptr ? pset.input_stream : stdin,
                                             ZQbinaryTuples(*results) != 0);
            ResetCancelConn();
            if (!copied)
                success = false;
            // More results may follow a COPY in the same string, so the connection is asked again.
            // For a COPY followed by a SELECT, the second round holds the SELECT's result, which
            // is left in *results for printing.
            next_result = ZQgetResult(pset.connection);
        } else {
            // When the very first result is not a COPY, nothing further is read and the loop ends
            // with that result.
            next_result = first_cycle ? nullptr : ZQgetResult(pset.connection);
        }
        first_cycle = first_cycle && !is_copy;
        if (next_result == nullptr) {
            // A COPY that came last has been dealt with. The null tells SendQuery that there is
            // nothing to print.
            if (is_copy) {
                ZQclear(*results);
                *results = nullptr;
            }
            break;
        }
        // Only the last result survives; earlier ones are freed here without being shown.
        ZQclear(*results);
        *results = next_result;
        first_cycle = false;
    }
    if (rounds > 1 && !CheckConnection())
        return false;
    return success;
}

/* A word of letters at query; its length in bytes. */
size_t word_length(const char *query)
{
    size_t wordlen = 0;
    while (isalpha(static_cast<unsigned char>(query[wordlen])))
        wordlen += static_cast<size_t>(ZQmblen(&query[wordlen], pset.client_encoding));
    return wordlen;
}

bool word_is(const char *query, size_t wordlen, const char *word)
{
    // Equal lengths make this a whole-word test, so "starts" is not "start". A length of 0 matches
    // none of the words used here.
    return wordlen == strlen(word) && strncasecmp(query, word, wordlen) == 0;
}

// Runs a SELECT through a cursor and prints it in batches of fetch_count rows, so that the whole
// result is never held at once. It opens a transaction if none is open, declares the cursor,
// fetches and prints, closes the cursor and ends its own transaction. The time spent printing is
// left out of elapsed_msec. fetch_count must be above 0, which SendQuery checks.
bool ExecQueryUsingCursor(const char *query, double *elapsed_msec)
{
    bool OK = true;
    ZQExpBufferData buf;
    QueryOutputOptions my_popt = pset.print_options;
    FILE *queryFout_copy = pset.query_output;
    bool queryFoutPipe_copy = pset.query_output_is_pipe;
    bool started_txn = false;
    bool did_pager = false;
    timeval before{}, after{};
    ZQresult *results;

    // The batches must look like one table: the first prints the head, the last the foot, and
    // records_before carries the row count across them.
    my_popt.table.open_table = true;
    my_popt.table.close_table = false;
    my_popt.table.records_before = 0;
    *elapsed_msec = 0;
    if (pset.timing)
        gettimeofday(&before, nullptr);

    // The cursor must live in a transaction block. One the user already opened is used and left
    // open; started_txn marks only a block begun here. If BEGIN fails there is no cursor yet, so
    // returning directly is enough.
    if (ZQtransactionStatus(pset.connection) == ZQTRANS_IDLE) {
        results = ZQexec(pset.connection, "BEGIN");
        OK = AcceptResult(results) && ZQresultStatus(results) == ZQRES_COMMAND_OK;
        ZQclear(results);
        if (!OK)
            return false;
        started_txn = true;
    }

    initZQExpBuffer(&buf);
    appendZQExpBuffer(&buf, "DECLARE _qxsh_cursor NO SCROLL CURSOR FOR\n%s", query);
    results = ZQexec(pset.connection, buf.data);
    OK = AcceptResult(results) && ZQresultStatus(results) == ZQRES_COMMAND_OK;
    ZQclear(results);
    termZQExpBuffer(&buf);
    if (OK) {
        if (pset.timing) {
            gettimeofday(&after, nullptr);
            *elapsed_msec += elapsed_ms(before, after);
        }
        char fetch_cmd[64];
        snprintf(fetch_cmd, sizeof(fetch_cmd), "FETCH FORWARD %d FROM _qxsh_cursor", pset.fetch_count);
        bool target_ok = true;
        if (pset.next_output_target != nullptr) {
            // Putting stdout here first keeps setQFout from closing the user's current output, as
            // in PrintQueryTuples.
            pset.query_output = stdout;
            if (!setQFout(pset.next_output_target)) {
                pset.query_output = queryFout_copy;
                pset.query_output_is_pipe = queryFoutPipe_copy;
                target_ok = false;
                OK = false;
            }
        }
        if (target_ok) {
            // An old error mark on the stream would otherwise trip the ferror test below and stop
            // after one batch.
            clearerr(pset.query_output);
            for (;;) {
                if (pset.timing)
                    gettimeofday(&before, nullptr);
                results = ZQexec(pset.connection, fetch_cmd);
                if (pset.timing) {
                    gettimeofday(&after, nullptr);
                    *elapsed_msec += elapsed_ms(before, after);
                }
                if (ZQresultStatus(results) != ZQRES_TUPLES_OK) {
                    // The pager is closed before AcceptResult reports the error, so that the
                    // message does not get lost behind it. Clearing did_pager prevents a second
                    // close after the loop.
                    if (did_pager) {
                        ClosePager(pset.query_output);
                        pset.query_output = queryFout_copy;
                        pset.query_output_is_pipe = queryFoutPipe_copy;
                        did_pager = false;
                    }
                    OK = AcceptResult(results);
                    ZQclear(results);
                    break;
                }
                int ntuples = ZQntuples(results);
                // A short batch is the last one. With fetch_count 100 and 250 rows the batches are
                // 100, 100 and 50; with exactly 200 rows a third, empty batch prints the foot.
                if (ntuples < pset.fetch_count) {
                    my_popt.table.close_table = true;
                } else if (pset.query_output == stdout && !did_pager) {
                    // One pager serves all batches, so it is started here once and not per batch.
                    // The large line count stands in for a total that is not known yet. A result
                    // that fits in the first short batch does not come here.
                    pset.query_output = PageOutput(100000, my_popt.table.pager);
                    did_pager = true;
                }
                printQuery(results, &my_popt, pset.query_output, pset.log_stream);
                ZQclear(results);
                my_popt.table.open_table = false;
                // Added after printing, so that each batch sees only the rows before it: 0, 100,
                // 200 in the example above.
                my_popt.table.records_before += static_cast<uint64>(ntuples);
                // Shows each batch at once, and also reveals a pager that has quit, after which
                // fetching more rows is pointless.
                bool flush_error = fflush(pset.query_output) != 0;
                if (ntuples < pset.fetch_count || cancel_pressed || flush_error || ferror(pset.query_output))
                    break;
            }
            if (pset.next_output_target != nullptr) {
                setQFout(nullptr);
                pset.query_output = queryFout_copy;
                pset.query_output_is_pipe = queryFoutPipe_copy;
                free(pset.next_output_target);
                pset.next_output_target = nullptr;
            } else if (did_pager) {
                ClosePager(pset.query_output);
                pset.query_output = queryFout_copy;
                pset.query_output_is_pipe = queryFoutPipe_copy;
            }
        }
    }

    if (pset.timing)
        gettimeofday(&before, nullptr);
    // Tried after a failure as well. Its result then does not count, because an aborted
    // transaction refuses the command anyway.
    results = ZQexec(pset.connection, "CLOSE _qxsh_cursor");
    if (OK)
        OK = AcceptResult(results) && ZQresultStatus(results) == ZQRES_COMMAND_OK;
    ZQclear(results);
    if (started_txn) {
        // Ends only the block begun here. The result is folded into OK, so a failed COMMIT makes
        // the whole query fail.
        results = ZQexec(pset.connection, OK ? "COMMIT" : "ROLLBACK");
        OK &= AcceptResult(results) && ZQresultStatus(results) == ZQRES_COMMAND_OK;
        ZQclear(results);
    }
    if (pset.timing) {
        gettimeofday(&after, nullptr);
        *elapsed_msec += elapsed_ms(before, after);
    }
    return OK;
}

} // namespace

const char *skip_white_space(const char *query)
{
    int cnestlevel = 0;
    while (*query != '\0') {
        int mblen = ZQmblen(query, pset.client_encoding);
        // A length below 1 would keep the loop in place for ever.
        if (mblen < 1)
            mblen = 1;
        if (isspace(static_cast<unsigned char>(*query))) {
            query += mblen;
        } else if (query[0] == '/' && query[1] == '*') {
            cnestlevel++;
            query += 2;
        } else if (cnestlevel > 0 && query[0] == '*' && query[1] == '/') {
            cnestlevel--;
            // Only outside a slash-star comment do two dashes start a comment. The newline is left
            // for the white space test of the next round.
            query += 2;
        } else if (cnestlevel == 0 && query[0] == '-' && query[1] == '-') {
            query += 2;
            while (*query != '\0' && *query != '\n')
                query++;
        } else if (cnestlevel > 0) {
            query += mblen;
        } else {
            break; /* not white space, not a comment */
        }
    }
    return query;
}

// Tells whether the statement must not get an automatic BEGIN, either because it controls
// transactions itself or because it cannot run inside a block. Only leading words are read, with
// skip_white_space between them so that comments do not hide a keyword. Words are compared
// ignoring case.
bool command_no_begin(const char *query)
{
    query = skip_white_space(query);
    size_t wordlen = word_length(query);

    if (word_is(query, wordlen, "abort") || word_is(query, wordlen, "begin") || word_is(query, wordlen, "start") ||
        word_is(query, wordlen, "commit") || word_is(query, wordlen, "end") || word_is(query, wordlen, "rollback"))
        return true;
    // PREPARE alone makes a prepared statement and may run in a block; only PREPARE TRANSACTION
    // counts.
    if (word_is(query, wordlen, "prepare")) {
        query = skip_white_space(query + wordlen);
        return word_is(query, word_length(query), "transaction");
    }
    if (word_is(query, wordlen, "vacuum"))
        return true;
    if (word_is(query, wordlen, "cluster")) {
        /* CLUSTER without a table cannot run in a transaction block */
        query = skip_white_space(query + wordlen);
        // "CLUSTER;" gives true, "CLUSTER t" gives false.
        return !isalpha(static_cast<unsigned char>(query[0]));
    }
    if (word_is(query, wordlen, "create")) {
        query = skip_white_space(query + wordlen);
        wordlen = word_length(query);
        if (word_is(query, wordlen, "database") || word_is(query, wordlen, "tablespace"))
            return true;
        // UNIQUE is optional before INDEX, so it is stepped over, and both forms share the test
        // for CONCURRENTLY.
        if (word_is(query, wordlen, "unique")) {
            query = skip_white_space(query + wordlen);
            wordlen = word_length(query);
        }
        if (word_is(query, wordlen, "index")) {
            query = skip_white_space(query + wordlen);
            return word_is(query, word_length(query), "concurrently");
        }
        return false;
    }
    // One list serves both commands. It also accepts pairs that are no real commands, such as DROP
    // SYSTEM; the server rejects those with or without a BEGIN.
    if (word_is(query, wordlen, "drop") || word_is(query, wordlen, "reindex")) {
        query = skip_white_space(query + wordlen);
        wordlen = word_length(query);
        return word_is(query, wordlen, "database") || word_is(query, wordlen, "system") ||
               word_is(query, wordlen, "tablespace");
    }
    // Other forms, such as DISCARD PLANS, may run in a block.
    if (word_is(query, wordlen, "discard")) {
        query = skip_white_space(query + wordlen);
        return word_is(query, word_length(query), "all");
    }
    return false;
}

bool is_select_command(const char *query)
{
    // Steps over opening parentheses along with spaces and comments between them, so "( (select
    // 1))" is recognized.
    for (;;) {
        query = skip_white_space(query);
        if (query[0] == '(')
            query++;
        else
            break;
    }
    size_t wordlen = word_length(query);
    return word_is(query, wordlen, "select") || word_is(query, wordlen, "values");
}

// Runs one query string from start to end: optional confirmation and logging, an automatic BEGIN
// and savepoint where the settings ask for them, the query itself by the plain or the cursor path,
// then the savepoint's end, timing, encoding and notifications. Returns true only if the statement
// and the work around it succeeded.
bool SendQuery(const char *query)
{
    ZQresult *results;
    timeval before{}, after{};
    double elapsed_msec = 0;
    bool OK = false;
    bool on_error_rollback_savepoint = false;

    if (pset.connection == nullptr) {
        qxsh_error("You are currently not connected to a database.\n");
        return false;
    }

    if (pset.single_step) {
        char buf[3];
        printf("***(Single step mode: verify command)*******************************************\n"
               "%s\n"
               "***(press return to proceed or enter x and return to cancel)********************\n",
               query);
        fflush(stdout);
        // Only an answer that begins with x skips the statement; a bare return, or the end of
        // input, sends it.
        if (fgets(buf, sizeof(buf), stdin) != nullptr && buf[0] == 'x')
            return false;
    } else if (pset.echo == QXSH_ECHO_QUERIES) {
        puts(query);
        fflush(stdout);
    }

    if (pset.log_stream != nullptr) {
        fprintf(pset.log_stream, "********* QUERY **********\n%s\n**************************\n\n", query);
        fflush(pset.log_stream);
    }

    // Set before the wrapper commands, so that they can be cancelled too. Each path from here on
    // drops it again, either directly or in exec_wrapper_command.
    SetCancelConn();

    ZQTransactionStatusType transaction_status = ZQtransactionStatus(pset.connection);
    if (transaction_status == ZQTRANS_IDLE && !pset.autocommit && !command_no_begin(query)) {
        if (!exec_wrapper_command("BEGIN"))
            return false;
        // Read again because BEGIN has changed it. With the old value the first statement of the
        // new block would get no savepoint.
        transaction_status = ZQtransactionStatus(pset.connection);
    }

    // ON sets a savepoint in scripts too; any other value but OFF does so only in an interactive
    // session.
    if (transaction_status == ZQTRANS_INTRANS && pset.error_rollback != QXSH_ERROR_ROLLBACK_OFF &&
        (pset.interactive || pset.error_rollback == QXSH_ERROR_ROLLBACK_ON)) {
        if (pset.server_version >= 80000) {
            char cmd[64];
            snprintf(cmd, sizeof(cmd), "SAVEPOINT %s", kSavepoint);
            if (!exec_wrapper_command(cmd))
                return false;
            on_error_rollback_savepoint = true;
        } else if (!on_error_rollback_warning) {
            // The number holds the major version times 10000 and the minor times 100, so 80000
            // splits into 8 and 0.
            fprintf(stderr, "The server (version %d.%d) does not support savepoints for ON_ERROR_ROLLBACK.\n",
                    pset.server_version / 10000, (pset.server_version / 100) % 100);
            on_error_rollback_warning = true;
        }
    }

    // A cursor can only be declared for a row-returning query, so everything else takes the plain
    // path, as does a fetch_count of 0 or less.
    if (pset.fetch_count <= 0 || !is_select_command(query)) {
        if (pset.timing)
            gettimeofday(&before, nullptr);
        results = ZQexec(pset.connection, query);
        ResetCancelConn();
        OK = ProcessResult(&results);
        // The measured time includes a COPY transfer, which ProcessResult carries out, but not the
        // printing of rows below.
        if (pset.timing) {
            gettimeofday(&after, nullptr);
            elapsed_msec = elapsed_ms(before, after);
        }
        if (OK && results != nullptr)
            OK = PrintQueryResults(results);
    } else {
        OK = ExecQueryUsingCursor(query, &elapsed_msec);
        ResetCancelConn();
        // The cursor path frees its own results. The null lets both paths share the code below.
        results = nullptr;
    }

    if (on_error_rollback_savepoint) {
        const char *svptcmd = nullptr;
        char cmd[64];
        switch (ZQtransactionStatus(pset.connection)) {
        case ZQTRANS_IDLE:
            /* the user ended the transaction block; the savepoint went with it */
            break;
        // Undoes only the failed statement and keeps the user's earlier work in the block usable.
        case ZQTRANS_INERROR:
            snprintf(cmd, sizeof(cmd), "ROLLBACK TO %s", kSavepoint);
            svptcmd = cmd;
            break;
        case ZQTRANS_INTRANS: {
            /* the user's own savepoint commands leave ours alone */
            const char *status = results != nullptr ? ZQcmdStatus(results) : "";
            // After the user's RELEASE or ROLLBACK our savepoint may be gone, and releasing it
            // after a SAVEPOINT would destroy theirs, which lies inside it. Results from the
            // cursor path are null and give "", so the savepoint is released.
            if (strcmp(status, "SAVEPOINT") != 0 && strcmp(status, "RELEASE") != 0 &&
                strcmp(status, "ROLLBACK") != 0) {
                snprintf(cmd, sizeof(cmd), "RELEASE %s", kSavepoint);
                svptcmd = cmd;
            }
            break;
        }
        case ZQTRANS_UNKNOWN:
            if (!ConnectionUp()) {
                OK = false;
                break;
            }
            [[fallthrough]];
        default:
            OK = false;
            qxsh_error("unexpected transaction status (%d)\n", static_cast<int>(ZQtransactionStatus(pset.connection)));
            break;
        }
        // svptcmd stays null when there is nothing to send.
        if (svptcmd != nullptr && !exec_wrapper_command(svptcmd)) {
            ZQclear(results);
            return false;
        }
    }

    ZQclear(results);

    // Printed for failed statements as well, but not after the early returns above.
    if (pset.timing)
        printf("Time: %.3f ms\n", elapsed_msec);

    // Tested again because the calls since the first test may have changed the connection.
    if (pset.connection != nullptr) {
        int encoding = ZQclientEncoding(pset.connection);
        // The user may have just changed the client encoding. Stepping over multibyte characters,
        // table layout and the ENCODING variable depend on it, so all three copies change
        // together. A negative value means the encoding could not be read and is ignored.
        if (encoding != pset.client_encoding && encoding >= 0) {
            pset.client_encoding = encoding;
            pset.print_options.table.encoding = encoding;
            SetVariable(pset.variables, "ENCODING", qx_encoding_to_char(encoding));
        }
        // Comes after the results, so that notifications do not appear among the rows.
        PrintNotifications();
    }
    return OK;
}
