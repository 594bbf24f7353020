// The client library fed arbitrary server streams: the bytes arrive on a
// socket as the answer to a command in progress, then the server closes. Every
// result, notification and error must come out cleanly; nothing may crash.
#include "libzq-int.h"

#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return 0;
    /* Inputs are kept below the socket buffer, so this write never blocks. */
    size_t off = 0;
    while (off < size) {
        ssize_t n = write(sv[1], data + off, size - off);
        if (n <= 0)
            break;
        off += size_t(n);
    }
    close(sv[1]);
    ZQconn *conn = zq_conn_for_socket(sv[0]);
    if (conn == nullptr) {
        close(sv[0]);
        return 0;
    }
    ZQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
    ZQresult *res;
    while ((res = ZQgetResult(conn)) != nullptr) {
        /* A copy is taken to its end (from the server) or ended (to it), as a client would. */
        ExecStatusType st = ZQresultStatus(res);
        if (st == ZQRES_COPY_OUT || st == ZQRES_COPY_BOTH) {
            char *row;
            while (ZQgetCopyData(conn, &row, 0) >= 0)
                ZQfreemem(row);
        }
        if ((st == ZQRES_COPY_IN || st == ZQRES_COPY_BOTH) && ZQputCopyData(conn, "x\n", 2) > 0)
            ZQputCopyEnd(conn, nullptr);
        for (int r = 0; r < ZQntuples(res); r++)
            for (int f = 0; f < ZQnfields(res); f++)
                (void) strlen(ZQgetvalue(res, r, f));
        for (int f = 0; f < ZQnfields(res); f++)
            (void) strlen(ZQfname(res, f));
        (void) strlen(ZQresultErrorMessage(res));
        ZQclear(res);
        /* A copy that could not be ended (memory ran out) would give its result forever. */
        if (zq_in_copy(conn) && (st == ZQRES_COPY_IN || st == ZQRES_COPY_OUT || st == ZQRES_COPY_BOTH))
            break;
    }
    ZQnotify *n;
    while ((n = ZQnotifies(conn)) != nullptr)
        ZQfreemem(n);
    (void) strlen(ZQerrorMessage(conn));
    ZQfinish(conn);
    return 0;
}
