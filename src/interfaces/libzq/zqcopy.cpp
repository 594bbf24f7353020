/*
 * COPY over the connection: taking the rows a COPY TO STDOUT sends, sending
 * those of a COPY FROM STDIN, and ending or failing the copy. The copy's
 * results come through ZQgetResult as for any command.
 */
#include "libzq-int.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

/* Queued copy data is sent once this much has gathered. */
static constexpr size_t COPY_SEND_THRESHOLD = 8192;

static bool check_copy_state(ZQconn *conn, bool to_server)
{
    if (conn == nullptr)
        return false;
    bool ok = to_server ? conn->asyncStatus == ZQASYNC_COPY_IN || conn->asyncStatus == ZQASYNC_COPY_BOTH
                        : conn->asyncStatus == ZQASYNC_COPY_OUT || conn->asyncStatus == ZQASYNC_COPY_BOTH;
    if (!ok) {
        resetZQExpBuffer(&conn->errorMessage);
        appendZQExpBufferStr(&conn->errorMessage, "no COPY in progress\n");
    }
    return ok;
}

/* Takes the CopyData message at the head of the input, if a whole one is there: its length, or -1 when none. */
static int take_copy_row(ZQconn *conn, char **buffer)
{
    char id;
    uint32_t len;
    /* A copy's start returns before the message after it is looked at, so its length word is checked here. */
    int whole = zq_peek_message(conn, &id, &len);
    if (whole < 0)
        return -2;
    if (whole == 0 || id != 'd')
        return -1;
    const char *p = conn->inBuffer + conn->inStart;
    size_t datalen = size_t(len) - 4;
    auto row = static_cast<char *>(malloc(datalen + 1));
    if (row == nullptr) {
        zq_conn_fail(conn, "out of memory\n");
        return -2;
    }
    memcpy(row, p + 5, datalen);
    row[datalen] = '\0';
    conn->inStart += size_t(len) + 1;
    *buffer = row;
    return int(datalen);
}

int ZQgetCopyData(ZQconn *conn, char **buffer, int async)
{
    if (buffer != nullptr)
        *buffer = nullptr;
    /* The copy ended while the input was taken in elsewhere (ZQconsumeInput): its results follow. */
    if (buffer != nullptr && conn != nullptr && conn->asyncStatus == ZQASYNC_BUSY)
        return -1;
    if (buffer == nullptr || !check_copy_state(conn, false))
        return -2;
    for (;;) {
        /* Everything before the next row (notices, the copy's end, an error) is handled first. */
        if (!zq_parse_input(conn, true))
            return -2;
        if (conn->asyncStatus != ZQASYNC_COPY_OUT && conn->asyncStatus != ZQASYNC_COPY_BOTH)
            return -1;
        int n = take_copy_row(conn, buffer);
        if (n != -1)
            return n;
        ssize_t got = zq_read_data(conn, async == 0);
        if (got < 0)
            return -2;
        if (got == 0)
            return 0;
    }
}

int ZQputCopyData(ZQconn *conn, const char *buffer, int nbytes)
{
    if (!check_copy_state(conn, true))
        return -1;
    if (nbytes < 0 || (nbytes > 0 && buffer == nullptr)) {
        appendZQExpBufferStr(&conn->errorMessage, "invalid copy data\n");
        return -1;
    }
    /* An error the server sent meanwhile ends the copy; it is then the copy's result. */
    ZQconsumeInput(conn);
    if (!check_copy_state(conn, true))
        return -1;
    if (nbytes == 0)
        return 1;
    zq_out_begin(conn, 'd');
    zq_out_bytes(conn, buffer, size_t(nbytes));
    if (!zq_out_end(conn))
        return -1;
    if (conn->outCount >= COPY_SEND_THRESHOLD && !zq_flush(conn))
        return -1;
    return 1;
}

int ZQputCopyEnd(ZQconn *conn, const char *errormsg)
{
    if (!check_copy_state(conn, true))
        return -1;
    if (errormsg == nullptr) {
        zq_out_begin(conn, 'c');
    } else {
        zq_out_begin(conn, 'f');
        zq_out_string(conn, errormsg);
    }
    if (!zq_out_end(conn) || !zq_flush(conn))
        return -1;
    conn->asyncStatus = conn->asyncStatus == ZQASYNC_COPY_BOTH ? ZQASYNC_COPY_OUT : ZQASYNC_BUSY;
    return 1;
}

int ZQflush(ZQconn *conn)
{
    if (conn == nullptr || conn->sock < 0)
        return -1;
    return zq_flush(conn) ? 0 : -1;
}

int ZQputline(ZQconn *conn, const char *string)
{
    if (string == nullptr)
        return -1;
    return ZQputCopyData(conn, string, int(strlen(string))) > 0 ? 0 : -1;
}

int ZQendcopy(ZQconn *conn)
{
    if (conn == nullptr)
        return 1;
    if (conn->asyncStatus == ZQASYNC_COPY_IN || conn->asyncStatus == ZQASYNC_COPY_BOTH) {
        if (ZQputCopyEnd(conn, nullptr) < 0)
            return 1;
    }
    /* Rows nobody read are dropped; the outcome is the copy's final result. */
    char *row;
    int n;
    while ((n = ZQgetCopyData(conn, &row, 0)) >= 0)
        ZQfreemem(row);
    if (n == -2 && zq_in_copy(conn))
        return 1;
    bool ok = true;
    ZQresult *res;
    while ((res = ZQgetResult(conn)) != nullptr) {
        ExecStatusType st = ZQresultStatus(res);
        ZQclear(res);
        if (st != ZQRES_COMMAND_OK)
            ok = false;
        if (zq_in_copy(conn))
            return 1;
    }
    return ok ? 0 : 1;
}
