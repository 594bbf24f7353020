/*
 * The WAL receiver's connection to the primary: a replication connection
 * through the client library, IDENTIFY_SYSTEM and START_REPLICATION, and the
 * copy-data messages of the stream in both directions. The receiver calls it
 * only through the four hooks that _QX_init fills.
 */
#include "corvex.h"

#include "access/xlog.h"
#include "fmgr.h"
#include "libzq/libzq-fe.h"
#include "miscadmin.h"
#include "replication/walreceiver.h"
#include "utils/dfmgr.h"
#include "utils/numutils.h"

#include <cerrno>
#include <poll.h>

// Keeps a single connection in streamConn: connect sets it and the other hooks use it, so connect
// must come first and disconnect last. Connecting sends two commands. The first checks that both
// servers share a system identifier and timeline, and the second switches the connection to
// copy-both mode. From then on receive hands out one message per call from recvBuf, and send
// writes to the same stream. Failures leave the hooks as ERROR; a false from receive only means
// that no complete message is there yet.
QX_MODULE_MAGIC;

namespace {

ZQconn *streamConn = nullptr;
char *recvBuf = nullptr;

/* Waits for the socket to be readable: false on time-out (-1: none) or an interrupting signal. */
bool libzq_select(int timeout_ms)
{
    int sock = ZQsocket(streamConn);
    if (sock < 0)
        ereport(ERROR, (errcode_for_socket_access(), errmsg("socket not open")));
    struct pollfd input_fd;
    input_fd.fd = sock;
    input_fd.events = POLLIN | POLLERR;
    input_fd.revents = 0;
    int ret = poll(&input_fd, 1, timeout_ms);
    // An interrupted wait counts as a time-out, not a failure, so the caller gets control back and
    // decides whether to wait again. A hang-up or socket error makes poll return a positive count
    // and so yields true; the read that follows reports it.
    if (ret == 0 || (ret < 0 && errno == EINTR))
        return false;
    if (ret < 0)
        ereport(ERROR, (errcode_for_socket_access(), errmsg("select() failed: %m")));
    return true;
}

/* The library's exec, waiting in our own poll so that a terminate signal can end the process meanwhile. */
ZQresult *libzqrcv_ZQexec(const char *query)
{
    if (!ZQsendQuery(streamConn, query))
        return nullptr;
    ZQresult *lastResult = nullptr;
    for (;;) {
        while (ZQisBusy(streamConn)) {
            if (!libzq_select(-1))
                continue;
            if (ZQconsumeInput(streamConn) == 0)
                return nullptr;
        }
        ZQresult *result = ZQgetResult(streamConn);
        if (result == nullptr)
            break;
        ZQclear(lastResult);
        lastResult = result;
        ExecStatusType st = ZQresultStatus(lastResult);
        // A copy state ends the loop because what follows is stream data, fetched with
        // ZQgetCopyData and not as further results. START_REPLICATION leaves here with
        // ZQRES_COPY_BOTH.
        if (st == ZQRES_COPY_IN || st == ZQRES_COPY_OUT || st == ZQRES_COPY_BOTH ||
            ZQstatus(streamConn) == CONNECTION_BAD)
            break;
    }
    return lastResult;
}

bool libzqrcv_connect(char *conninfo, XLogRecPtr startpoint)
{
    // The 75 extra bytes are exactly the 74 characters appended below plus the terminator, so a
    // conninfo of MAXCONNINFO characters still fits. Longer appended text needs a larger number,
    // or snprintf cuts off its end.
    char conninfo_repl[MAXCONNINFO + 75];
    snprintf(conninfo_repl, sizeof(conninfo_repl),
             "%s dbname=replication replication=true fallback_application_name=walreceiver", conninfo);
    streamConn = ZQconnectdb(conninfo_repl);
    // The string can carry a password, so it is wiped before the status check, whose ERROR would
    // skip any later cleanup. Unlike a plain memset, explicit_bzero is not optimized away.
    explicit_bzero(conninfo_repl, sizeof(conninfo_repl));
    if (ZQstatus(streamConn) != CONNECTION_OK)
        ereport(ERROR, (errmsg("could not connect to the primary server: %s", ZQerrorMessage(streamConn))));

    ZQresult *res = libzqrcv_ZQexec("IDENTIFY_SYSTEM");
    if (ZQresultStatus(res) != ZQRES_TUPLES_OK) {
        ZQclear(res);
        ereport(ERROR, (errmsg("could not receive database system identifier and timeline ID from "
                               "the primary server: %s",
                               ZQerrorMessage(streamConn))));
    }
    if (ZQnfields(res) != 3 || ZQntuples(res) != 1) {
        int ntuples = ZQntuples(res);
        int nfields = ZQnfields(res);
        ZQclear(res);
        ereport(ERROR, (errmsg("invalid response from primary server"),
                        errdetail("Expected 1 tuple with 3 fields, got %d tuples with %d fields.", ntuples, nfields)));
    }
    const char *primary_sysid = ZQgetvalue(res, 0, 0);
    TimeLineID primary_tli = (TimeLineID) qx_atoi(ZQgetvalue(res, 0, 1), 4, 0);

    char standby_sysid[32];
    snprintf(standby_sysid, sizeof(standby_sysid), "%lu", (unsigned long) GetSystemIdentifier());
    if (strcmp(primary_sysid, standby_sysid) != 0) {
        // primary_sysid points into res, so the detail text must be built before the result is
        // cleared.
        char *detail = psprintf("The primary's identifier is %s, the standby's identifier is %s.", primary_sysid,
                                standby_sysid);
        ZQclear(res);
        ereport(ERROR, (errmsg("database system identifier differs between the primary and standby"),
                        errdetail_internal("%s", detail)));
    }
    ZQclear(res);

    TimeLineID standby_tli = GetRecoveryTargetTLI();
    if (primary_tli != standby_tli)
        ereport(ERROR, (errmsg("timeline %u of the primary does not match recovery target timeline %u", primary_tli,
                               standby_tli)));
    // Set only after the timelines have been found equal, so a mismatch leaves the old value in
    // place.
    ThisTimeLineID = primary_tli;

    char cmd[64];
    // Both halves go out in hexadecimal without padding: xlogid 0x16 and xrecoff 0xB374D848 give
    // "16/B374D848", the form the replication scanner reads as a position token.
    snprintf(cmd, sizeof(cmd), "START_REPLICATION %X/%X", startpoint.xlogid, startpoint.xrecoff);
    res = libzqrcv_ZQexec(cmd);
    if (ZQresultStatus(res) != ZQRES_COPY_BOTH) {
        ZQclear(res);
        ereport(ERROR, (errmsg("could not start WAL streaming: %s", ZQerrorMessage(streamConn))));
    }
    ZQclear(res);

    ereport(LOG, (errmsg("streaming replication successfully connected to primary")));
    return true;
}

// Tries the data already buffered first and waits only if that holds no whole message; a timeout
// of 0 or less skips the wait. The returned buffer points into recvBuf, one byte past the type,
// and stays valid only until the next call.
bool libzqrcv_receive(int timeout, unsigned char *type, char **buffer, int *len)
{
    if (recvBuf != nullptr)
        ZQfreemem(recvBuf);
    recvBuf = nullptr;

    int rawlen = ZQgetCopyData(streamConn, &recvBuf, 1);
    if (rawlen == 0) {
        if (timeout > 0 && !libzq_select(timeout))
            return false;
        if (ZQconsumeInput(streamConn) == 0)
            ereport(ERROR, (errmsg("could not receive data from WAL stream: %s", ZQerrorMessage(streamConn))));
        rawlen = ZQgetCopyData(streamConn, &recvBuf, 1);
        // The bytes just read may hold only part of a message; the library keeps them, and a later
        // call completes it.
        if (rawlen == 0)
            return false;
    }
    if (rawlen == -1) {
        // The copy stream has ended, and the final result tells why: ZQRES_COMMAND_OK means the
        // primary finished it in an orderly way. Both cases raise ERROR, so a caller never sees
        // the end as a return value.
        ZQresult *res = ZQgetResult(streamConn);
        if (ZQresultStatus(res) == ZQRES_COMMAND_OK) {
            ZQclear(res);
            ereport(ERROR, (errmsg("replication terminated by primary server")));
        }
        ZQclear(res);
        ereport(ERROR, (errmsg("could not receive data from WAL stream: %s", ZQerrorMessage(streamConn))));
    }
    if (rawlen < -1)
        ereport(ERROR, (errmsg("could not receive data from WAL stream: %s", ZQerrorMessage(streamConn))));

    *type = (unsigned char) recvBuf[0];
    *buffer = recvBuf + 1;
    *len = rawlen - 1;
    return true;
}

// Sends the bytes as given: a message type must already be the first byte of buffer. A flush that
// leaves data unsent counts as a failure too.
void libzqrcv_send(const char *buffer, int nbytes)
{
    if (ZQputCopyData(streamConn, buffer, nbytes) <= 0 || ZQflush(streamConn) != 0)
        ereport(ERROR, (errmsg("could not send data to WAL stream: %s", ZQerrorMessage(streamConn))));
}

void libzqrcv_disconnect()
{
    ZQfinish(streamConn);
    streamConn = nullptr;
}

} // namespace

extern "C" void _QX_init()
{
    // All four hooks are tested before the first is set, so a refused load changes none of them.
    if (walrcv_connect != nullptr || walrcv_receive != nullptr || walrcv_send != nullptr ||
        walrcv_disconnect != nullptr)
        elog(ERROR, "libzqwalreceiver already loaded");
    walrcv_connect = libzqrcv_connect;
    walrcv_receive = libzqrcv_receive;
    walrcv_send = libzqrcv_send;
    walrcv_disconnect = libzqrcv_disconnect;
}
