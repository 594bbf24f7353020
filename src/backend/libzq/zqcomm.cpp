/*
 * The connection's send side.
 *
 * TODO(standin:libzq): the socket layer (send buffer, flushing to the client's
 * socket) replaces this; no client connection exists yet, so queued
 * messages are kept in memory where callers can inspect them.
 */
#include "corvex.h"

#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "utils/memutils.h"

#include <arpa/inet.h>

ClientPort *MyProcPort = nullptr;
ProtocolVersion FrontendProtocol = QX_PROTOCOL_LATEST;

static StringInfo sent_bytes = nullptr;

StringInfo zq_standin_sent()
{
    if (sent_bytes == nullptr) {
        MemoryContext oldcontext = MemoryContextSwitchTo(TopMemoryContext);
        sent_bytes = makeStringInfo();
        MemoryContextSwitchTo(oldcontext);
    }
    return sent_bytes;
}

void zq_standin_reset()
{
    resetStringInfo(zq_standin_sent());
}

int zq_putmessage(char msgtype, const char *s, size_t len)
{
    StringInfo out = zq_standin_sent();
    if (msgtype != '\0')
        appendStringInfoChar(out, msgtype);
    /* Protocol 3 messages carry their length, counting the length word itself. */
    if (QX_PROTOCOL_MAJOR(FrontendProtocol) >= 3) {
        uint32 n32 = htonl((uint32) (len + 4));
        appendBinaryStringInfo(out, (const char *) &n32, 4);
    }
    appendBinaryStringInfo(out, s, (int) len);
    return 0;
}

int zq_flush()
{
    return 0;
}

/*
 * TODO(standin:libzq): the socket layer applies the keep-alive options to
 * the client's socket; no socket exists yet, so there is nothing to set and
 * the system default (0) is in force.
 */
int zq_setkeepalivesidle(int, ClientPort *)
{
    return 0;
}

int zq_setkeepalivesinterval(int, ClientPort *)
{
    return 0;
}

int zq_setkeepalivescount(int, ClientPort *)
{
    return 0;
}

int zq_getkeepalivesidle(ClientPort *)
{
    return 0;
}

int zq_getkeepalivesinterval(ClientPort *)
{
    return 0;
}

int zq_getkeepalivescount(ClientPort *)
{
    return 0;
}
