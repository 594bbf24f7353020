/*
 * Running commands: the simple and extended query messages, waiting for
 * and handing out results, notifications, and the one-call forms that wait.
 */
#include "libzq-int.h"

#include <cstdlib>
#include <cstring>

/*
 * Checks that a new command may be sent; clears results nobody collected.
 * query is the statement text the command carries (null when it carries
 * none), kept so that an error's position can be shown in it.
 */
static bool ready_to_send(ZQconn *conn, const char *query)
{
    if (conn == nullptr)
        return false;
    resetZQExpBuffer(&conn->errorMessage);
    /* The server said why it goes away while nothing ran: that stays the first line of what fails next. */
    if (conn->fatal_result != nullptr && conn->ready_seen)
        appendZQExpBufferStr(&conn->errorMessage, conn->fatal_result->errMsg);
    if (conn->status != CONNECTION_OK || conn->sock < 0) {
        appendZQExpBufferStr(&conn->errorMessage, "no connection to the server\n");
        return false;
    }
    if (conn->asyncStatus != ZQASYNC_IDLE) {
        appendZQExpBufferStr(&conn->errorMessage, "another command is already in progress\n");
        return false;
    }
    zq_clear_result_queue(conn);
    conn->singleRowMode = false;
    zq_remember_query(conn, query);
    return true;
}

static int finish_send(ZQconn *conn)
{
    if (!zq_flush(conn))
        return 0;
    conn->asyncStatus = ZQASYNC_BUSY;
    return 1;
}

int ZQsendQuery(ZQconn *conn, const char *query)
{
    if (!ready_to_send(conn, query))
        return 0;
    if (query == nullptr) {
        appendZQExpBufferStr(&conn->errorMessage, "command string is a null pointer\n");
        return 0;
    }
    zq_out_begin(conn, 'Q');
    zq_out_string(conn, query);
    if (!zq_out_end(conn))
        return 0;
    return finish_send(conn);
}

static bool check_param_count(ZQconn *conn, int nParams)
{
    if (nParams < 0 || nParams > 65535) {
        appendZQExpBufferStr(&conn->errorMessage, "number of parameters must be between 0 and 65535\n");
        return false;
    }
    return true;
}

static void queue_parse(ZQconn *conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes)
{
    zq_out_begin(conn, 'P');
    zq_out_string(conn, stmtName);
    zq_out_string(conn, query);
    if (paramTypes != nullptr) {
        zq_out_int16(conn, nParams);
        for (int i = 0; i < nParams; i++)
            zq_out_int32(conn, int32_t(paramTypes[i]));
    } else {
        zq_out_int16(conn, 0);
    }
    zq_out_end(conn);
}

/* Bind, Describe, Execute and Sync of the unnamed portal over a statement. */
static bool queue_bind_execute(ZQconn *conn, const char *stmtName, int nParams, const char *const *paramValues,
                               const int *paramLengths, const int *paramFormats, int resultFormat)
{
    zq_out_begin(conn, 'B');
    zq_out_string(conn, "");
    zq_out_string(conn, stmtName);
    if (nParams > 0 && paramFormats != nullptr) {
        zq_out_int16(conn, nParams);
        for (int i = 0; i < nParams; i++)
            zq_out_int16(conn, paramFormats[i]);
    } else {
        zq_out_int16(conn, 0);
    }
    zq_out_int16(conn, nParams);
    for (int i = 0; i < nParams; i++) {
        const char *v = paramValues != nullptr ? paramValues[i] : nullptr;
        if (v == nullptr) {
            zq_out_int32(conn, -1);
            continue;
        }
        bool binary = paramFormats != nullptr && paramFormats[i] != 0;
        if (binary && paramLengths == nullptr) {
            appendZQExpBufferStr(&conn->errorMessage, "length must be given for binary parameter\n");
            conn->outCount = 0;
            return false;
        }
        size_t len = binary ? size_t(paramLengths[i]) : strlen(v);
        zq_out_int32(conn, int32_t(len));
        zq_out_bytes(conn, v, len);
    }
    zq_out_int16(conn, 1);
    zq_out_int16(conn, resultFormat);
    if (!zq_out_end(conn))
        return false;
    zq_out_begin(conn, 'D');
    zq_out_bytes(conn, "P", 1);
    zq_out_string(conn, "");
    zq_out_end(conn);
    zq_out_begin(conn, 'E');
    zq_out_string(conn, "");
    zq_out_int32(conn, 0);
    zq_out_end(conn);
    zq_out_begin(conn, 'S');
    return zq_out_end(conn);
}

int ZQsendQueryParams(ZQconn *conn, const char *command, int nParams, const Oid *paramTypes,
                      const char *const *paramValues, const int *paramLengths, const int *paramFormats,
                      int resultFormat)
{
    if (!ready_to_send(conn, command) || !check_param_count(conn, nParams))
        return 0;
    if (command == nullptr) {
        appendZQExpBufferStr(&conn->errorMessage, "command string is a null pointer\n");
        return 0;
    }
    queue_parse(conn, "", command, nParams, paramTypes);
    if (!queue_bind_execute(conn, "", nParams, paramValues, paramLengths, paramFormats, resultFormat))
        return 0;
    return finish_send(conn);
}

int ZQsendPrepare(ZQconn *conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes)
{
    if (!ready_to_send(conn, query) || !check_param_count(conn, nParams))
        return 0;
    if (stmtName == nullptr || query == nullptr) {
        appendZQExpBufferStr(&conn->errorMessage, "statement name or command string is a null pointer\n");
        return 0;
    }
    queue_parse(conn, stmtName, query, nParams, paramTypes);
    zq_out_begin(conn, 'S');
    if (!zq_out_end(conn))
        return 0;
    return finish_send(conn);
}

int ZQsendQueryPrepared(ZQconn *conn, const char *stmtName, int nParams, const char *const *paramValues,
                        const int *paramLengths, const int *paramFormats, int resultFormat)
{
    /* The statement's text went with its Prepare: positions in it are not shown. */
    if (!ready_to_send(conn, nullptr) || !check_param_count(conn, nParams))
        return 0;
    if (stmtName == nullptr) {
        appendZQExpBufferStr(&conn->errorMessage, "statement name is a null pointer\n");
        return 0;
    }
    if (!queue_bind_execute(conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))
        return 0;
    return finish_send(conn);
}

int ZQsendDescribePrepared(ZQconn *conn, const char *stmtName)
{
    if (!ready_to_send(conn, nullptr))
        return 0;
    if (stmtName == nullptr) {
        appendZQExpBufferStr(&conn->errorMessage, "statement name is a null pointer\n");
        return 0;
    }
    zq_out_begin(conn, 'D');
    zq_out_bytes(conn, "S", 1);
    zq_out_string(conn, stmtName);
    zq_out_end(conn);
    zq_out_begin(conn, 'S');
    if (!zq_out_end(conn))
        return 0;
    return finish_send(conn);
}

int ZQconsumeInput(ZQconn *conn)
{
    if (conn == nullptr)
        return 0;
    if (conn->sock < 0) {
        appendZQExpBufferStr(&conn->errorMessage, "connection not open\n");
        return 0;
    }
    ssize_t n;
    while ((n = zq_read_data(conn, false)) > 0) {
    }
    if (n < 0)
        return 0;
    /* A copy being read ends here; what follows is taken once the caller knows. */
    zq_parse_input(conn, zq_in_copy(conn));
    return 1;
}

int ZQisBusy(ZQconn *conn)
{
    if (conn == nullptr)
        return 0;
    zq_parse_input(conn);
    return conn->queue == nullptr && conn->asyncStatus == ZQASYNC_BUSY ? 1 : 0;
}

ZQresult *ZQgetResult(ZQconn *conn)
{
    if (conn == nullptr)
        return nullptr;
    for (;;) {
        if (conn->queue != nullptr) {
            ZQResultQueueEntry *entry = conn->queue;
            conn->queue = entry->next;
            if (conn->queue == nullptr)
                conn->queue_tail = nullptr;
            ZQresult *res = entry->result;
            free(entry);
            return res;
        }
        if (conn->asyncStatus == ZQASYNC_IDLE)
            return nullptr;
        /* Until the copy ends its state is the result, each time asked. */
        if (zq_in_copy(conn))
            return zq_make_empty_result(zq_copy_status(conn->asyncStatus));
        /* A failing parse or read queues the error result and ends the command. */
        if (!zq_parse_input(conn))
            continue;
        if (conn->queue != nullptr || conn->asyncStatus == ZQASYNC_IDLE)
            continue;
        zq_read_data(conn, true);
    }
}

int ZQsetSingleRowMode(ZQconn *conn)
{
    /* Only before the command has produced anything: its rows must not be split between two forms. */
    if (conn == nullptr || conn->asyncStatus != ZQASYNC_BUSY || conn->result != nullptr || conn->queue != nullptr)
        return 0;
    conn->singleRowMode = true;
    return 1;
}

/* Waits for every result of the command; returns the last, which holds any error. */
static ZQresult *exec_finish(ZQconn *conn)
{
    ZQresult *last = nullptr;
    ZQresult *res;
    while ((res = ZQgetResult(conn)) != nullptr) {
        ZQclear(last);
        last = res;
        /* The caller carries on with the copy. */
        if (zq_in_copy(conn))
            break;
    }
    return last;
}

/* The result of a command that could not even be sent. */
static ZQresult *send_failure(ZQconn *conn)
{
    return conn != nullptr ? zq_error_result(conn) : nullptr;
}

/*
 * A waiting call made while a copy is in progress ends the copy first (a copy
 * to the server is failed, rows from it are dropped), so the connection can
 * always be brought back to taking commands.
 */
static void end_copy_for_exec(ZQconn *conn)
{
    if (conn == nullptr || !zq_in_copy(conn))
        return;
    if (conn->asyncStatus != ZQASYNC_COPY_OUT)
        ZQputCopyEnd(conn, "COPY terminated by new command");
    char *row;
    while (ZQgetCopyData(conn, &row, 0) >= 0)
        ZQfreemem(row);
    ZQresult *res;
    while (zq_in_copy(conn) == false && (res = ZQgetResult(conn)) != nullptr)
        ZQclear(res);
}

ZQresult *ZQexec(ZQconn *conn, const char *query)
{
    end_copy_for_exec(conn);
    if (!ZQsendQuery(conn, query))
        return send_failure(conn);
    return exec_finish(conn);
}

ZQresult *ZQexecParams(ZQconn *conn, const char *command, int nParams, const Oid *paramTypes,
                       const char *const *paramValues, const int *paramLengths, const int *paramFormats,
                       int resultFormat)
{
    if (!ZQsendQueryParams(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
                           resultFormat))
        return send_failure(conn);
    return exec_finish(conn);
}

ZQresult *ZQprepare(ZQconn *conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes)
{
    if (!ZQsendPrepare(conn, stmtName, query, nParams, paramTypes))
        return send_failure(conn);
    return exec_finish(conn);
}

ZQresult *ZQexecPrepared(ZQconn *conn, const char *stmtName, int nParams, const char *const *paramValues,
                         const int *paramLengths, const int *paramFormats, int resultFormat)
{
    if (!ZQsendQueryPrepared(conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))
        return send_failure(conn);
    return exec_finish(conn);
}

ZQresult *ZQdescribePrepared(ZQconn *conn, const char *stmtName)
{
    if (!ZQsendDescribePrepared(conn, stmtName))
        return send_failure(conn);
    ZQresult *res = exec_finish(conn);
    /* A statement without result columns answers NoData, which makes no result of its own. */
    return res != nullptr ? res : zq_make_empty_result(ZQRES_COMMAND_OK);
}

ZQnotify *ZQnotifies(ZQconn *conn)
{
    if (conn == nullptr)
        return nullptr;
    zq_parse_input(conn);
    ZQnotify *n = conn->notify_head;
    if (n != nullptr) {
        conn->notify_head = n->next;
        if (conn->notify_head == nullptr)
            conn->notify_tail = nullptr;
        n->next = nullptr;
    }
    return n;
}

int ZQsetClientEncoding(ZQconn *conn, const char *encoding)
{
    if (conn == nullptr || conn->status != CONNECTION_OK || encoding == nullptr)
        return -1;
    char *literal = ZQescapeLiteral(conn, encoding, strlen(encoding));
    if (literal == nullptr)
        return -1;
    ZQExpBufferData query;
    initZQExpBuffer(&query);
    appendZQExpBuffer(&query, "set client_encoding to %s", literal);
    ZQfreemem(literal);
    ZQresult *res = ZQExpBufferBroken(&query) ? nullptr : ZQexec(conn, query.data);
    termZQExpBuffer(&query);
    int status = ZQresultStatus(res) == ZQRES_COMMAND_OK ? 0 : -1;
    ZQclear(res);
    return status;
}
