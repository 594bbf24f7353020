/*
 * Fast-path function calls: the FunctionCall message of protocol 3 and the
 * FunctionCallResponse that carries the value back.
 */
#include "libzq-int.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>

// Calls a server function by its number and waits for the value, all in one blocking call. It
// queues one message with the arguments, flushes it, marks the connection busy and then drains
// ZQgetResult until the command ends. The value arrives apart from those results, in the
// connection's fn_result fields, and is copied to the caller's buffer as a host integer or as raw
// bytes. Success gives an empty COMMAND_OK result, while failures past the null checks give an
// error result.
ZQresult *ZQfn(ZQconn *conn, int fnid, int *result_buf, int *result_len, int result_is_int, const ZQArgBlock *args,
               int nargs)
{
    if (conn == nullptr || result_buf == nullptr || result_len == nullptr)
        return nullptr;
    // result_len is read as the buffer's room before it is zeroed, so the error returns below
    // leave a length of 0.
    int room = *result_len;
    *result_len = 0;
    resetZQExpBuffer(&conn->errorMessage);
    if (conn->status != CONNECTION_OK || conn->sock < 0) {
        appendZQExpBufferStr(&conn->errorMessage, "no connection to the server\n");
        return zq_error_result(conn);
    }
    // A copy in progress is refused here too, not ended first as ZQexec does.
    if (conn->asyncStatus != ZQASYNC_IDLE) {
        appendZQExpBufferStr(&conn->errorMessage, "connection in wrong state\n");
        return zq_error_result(conn);
    }
    if (nargs < 0 || nargs > 65535) {
        appendZQExpBufferStr(&conn->errorMessage, "number of arguments must be between 0 and 65535\n");
        return zq_error_result(conn);
    }
    zq_clear_result_queue(conn);
    zq_remember_query(conn, nullptr);

    /* Every argument and the result travel in binary form. */
    zq_out_begin(conn, 'F');
    zq_out_int32(conn, fnid);
    zq_out_int16(conn, 1);
    zq_out_int16(conn, 1);
    zq_out_int16(conn, nargs);
    for (int i = 0; i < nargs; i++) {
        const ZQArgBlock &a = args[i];
        if (a.isint) {
            zq_out_int32(conn, a.len);
            if (a.len == 2) {
                zq_out_int16(conn, a.u.integer);
            } else if (a.len == 4) {
                zq_out_int32(conn, a.u.integer);
            } else if (a.len == 1) {
                char b = static_cast<char>(a.u.integer);
                zq_out_bytes(conn, &b, 1);
            } else {
                // Drops the half-built message, whose bytes would otherwise go out ahead of the
                // next command.
                conn->outCount = 0;
                appendZQExpBufferStr(&conn->errorMessage, "integer argument of unsupported length\n");
                return zq_error_result(conn);
            }
        } else {
            // A length of -1 is the protocol's null argument, so no bytes follow it.
            zq_out_int32(conn, a.len);
            if (a.len > 0)
                zq_out_bytes(conn, a.u.ptr, size_t(a.len));
        }
    }
    zq_out_int16(conn, 1);
    if (!zq_out_end(conn) || !zq_flush(conn))
        return zq_error_result(conn);
    // Must come before the loop below: ZQgetResult returns null at once on an idle connection.
    conn->asyncStatus = ZQASYNC_BUSY;
    free(conn->fn_result);
    conn->fn_result = nullptr;
    conn->fn_result_received = false;

    /* Collect up to ReadyForQuery: the value comes as its own message, so any queued result is an error. */
    ZQresult *error = nullptr;
    ZQresult *res;
    while ((res = ZQgetResult(conn)) != nullptr) {
        ZQclear(error);
        error = res;
        // During a copy ZQgetResult returns a copy result each time, so the loop would never end.
        if (zq_in_copy(conn))
            break;
    }
    if (error != nullptr)
        return error;
    if (!conn->fn_result_received) {
        appendZQExpBufferStr(&conn->errorMessage, "function call returned no value\n");
        return zq_error_result(conn);
    }

    int len = conn->fn_result_len;
    bool copy_failed = false;
    // A negative length is a null value: the buffer stays untouched and the call succeeds with
    // that length in result_len.
    if (len >= 0) {
        if (result_is_int) {
            if (len == 1) {
                *result_buf = static_cast<signed char>(conn->fn_result[0]);
            } else if (len == 2) {
                // Bytes FF FE become 0xFFFE in host order, then -2 through int16_t; without that
                // cast the caller would get 65534.
                uint16_t v;
                memcpy(&v, conn->fn_result, 2);
                *result_buf = int16_t(ntohs(v));
            } else if (len == 4) {
                uint32_t v;
                memcpy(&v, conn->fn_result, 4);
                *result_buf = int32_t(ntohl(v));
            } else {
                copy_failed = true;
            }
        } else if (len > room) {
            /* A server's answer never writes past the room the caller gave. */
            copy_failed = true;
        } else if (len > 0) {
            memcpy(result_buf, conn->fn_result, size_t(len));
        }
    }
    free(conn->fn_result);
    conn->fn_result = nullptr;
    conn->fn_result_received = false;
    if (copy_failed) {
        appendZQExpBuffer(&conn->errorMessage, "function result of %d bytes does not fit the buffer\n", len);
        return zq_error_result(conn);
    }
    *result_len = len;
    return zq_make_empty_result(ZQRES_COMMAND_OK);
}
