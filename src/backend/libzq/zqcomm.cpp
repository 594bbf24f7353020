/*
 * The protocol socket layer: listening sockets and accepted connections for
 * the supervisor, the buffered reading and writing of one connection for a
 * backend, keep-alive settings, and the signal masks of server processes.
 * Connection data always pass through secure_read and secure_write, which
 * are plain socket calls when the connection has no SSL.
 */
#include "corvex.h"

#include "access/commitwait.h"
#include "libzq/auth.h"
#include "libzq/be-secure.h"
#include "libzq/ifaddr.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "port/sysutil.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "utils/memutils.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstring>

ClientPort *MyProcPort = nullptr;
ProtocolVersion FrontendProtocol = QX_PROTOCOL_LATEST;

/* Settings of this layer (defined with the settings table). */
extern char *Unix_socket_group;
extern int Unix_socket_permissions;

sigset_t UnBlockSig, BlockSig, StartupBlockSig;

namespace {

constexpr int ZQ_BUFFER_SIZE = 8192;

/* Supervisor: the Unix-domain socket file, empty when this process has none. */
char sock_path[1024];

/* Backend: the send buffer grows only through zq_putmessage_noblock. */
char *ZqSendBuffer = nullptr;
int ZqSendBufferSize = 0;
int ZqSendPointer = 0; /* just past the last queued byte */
int ZqSendStart = 0;   /* first byte not yet sent */

char ZqRecvBuffer[ZQ_BUFFER_SIZE];
int ZqRecvPointer = 0; /* next unread byte */
int ZqRecvLength = 0;  /* end of valid data */

/* A send is in progress: a nested one (an error report while sending) is dropped. */
bool ZqCommBusy = false;
/* An old-protocol COPY OUT streams raw data: messages are dropped meanwhile. */
bool DoingCopyOut = false;
/* The error number of the last reported send failure, so a run of them logs once. */
int last_reported_send_errno = 0;

void zq_close(int, Datum)
{
    if (MyProcPort == nullptr)
        return;
    if (MyProcPort->gss_state != nullptr) {
#ifdef USE_GSSAPI
        /* A context left by an unfinished exchange. */
        qx_GSS_release(MyProcPort);
#endif
        free(MyProcPort->gss_state);
        MyProcPort->gss_state = nullptr;
    }
    secure_close(MyProcPort);
    /* The socket stays open until the process ends; only the record forgets it. */
    MyProcPort->socket_fd = -1;
}

void StreamDoUnlink(int, Datum)
{
    Assert(sock_path[0] != '\0');
    unlink(sock_path);
}

const char *family_description(int family, char *buf, size_t buflen)
{
    switch (family) {
        case AF_INET:
            return "IPv4";
        case AF_INET6:
            return "IPv6";
        case AF_UNIX:
            return "Unix";
        default:
            snprintf(buf, buflen, "unrecognized address family %d", family);
            return buf;
    }
}

/* Names the socket file and takes its lock file (FATAL when another server holds it). */
void Lock_AF_UNIX(unsigned short portNumber, const char *unixSocketDir)
{
    if (unixSocketDir == nullptr || unixSocketDir[0] == '\0')
        unixSocketDir = "/tmp";
    snprintf(sock_path, sizeof(sock_path), "%s/.s.QXSQL.%d", unixSocketDir, portNumber);
    CreateSocketLockFile(sock_path, true);
    /* A stale socket file of a dead supervisor; the lock file showed none is alive. */
    (void) unlink(sock_path);
}

int Setup_AF_UNIX()
{
    on_proc_exit(StreamDoUnlink, 0);

    if (Unix_socket_group != nullptr && Unix_socket_group[0] != '\0') {
        char *endptr;
        unsigned long val = strtoul(Unix_socket_group, &endptr, 10);
        gid_t gid;
        if (*endptr == '\0') {
            gid = (gid_t) val;
        } else {
            struct group *gr = getgrnam(Unix_socket_group);
            if (gr == nullptr) {
                ereport(LOG, (errmsg("group \"%s\" does not exist", Unix_socket_group)));
                return -1;
            }
            gid = gr->gr_gid;
        }
        if (chown(sock_path, (uid_t) -1, gid) == -1) {
            ereport(LOG, (errcode_for_file_access(), errmsg("could not set group of file \"%s\": %m", sock_path)));
            return -1;
        }
    }
    if (chmod(sock_path, (mode_t) Unix_socket_permissions) == -1) {
        ereport(LOG, (errcode_for_file_access(), errmsg("could not set permissions of file \"%s\": %m", sock_path)));
        return -1;
    }
    return 0;
}

/* ---- backend buffers ---- */

int zq_recvbuf()
{
    if (ZqRecvPointer > 0) {
        if (ZqRecvLength > ZqRecvPointer) {
            memmove(ZqRecvBuffer, ZqRecvBuffer + ZqRecvPointer, (size_t) (ZqRecvLength - ZqRecvPointer));
            ZqRecvLength -= ZqRecvPointer;
            ZqRecvPointer = 0;
        } else {
            ZqRecvLength = ZqRecvPointer = 0;
        }
    }
    if (MyProcPort == nullptr)
        return EOF;
    zq_set_nonblocking(false);
    for (;;) {
        errno = 0;
        ssize_t r = secure_read(MyProcPort, ZqRecvBuffer + ZqRecvLength, (size_t) (ZQ_BUFFER_SIZE - ZqRecvLength));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ereport(COMMERROR, (errcode_for_socket_access(), errmsg("could not receive data from client: %m")));
            return EOF;
        }
        if (r == 0)
            return EOF; /* the client closed the connection */
        ZqRecvLength += (int) r;
        return 0;
    }
}

int internal_flush()
{
    if (MyProcPort == nullptr) {
        /* No client: nothing can be delivered. */
        ZqSendStart = ZqSendPointer = 0;
        return EOF;
    }
    /* Nothing read from a commit that a crash could still take back leaves for the client. */
    if (ZqSendStart < ZqSendPointer)
        WaitForSeenCommits();
    while (ZqSendStart < ZqSendPointer) {
        ssize_t r = secure_write(MyProcPort, ZqSendBuffer + ZqSendStart, (size_t) (ZqSendPointer - ZqSendStart));
        if (r <= 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return 0; /* non-blocking: the rest stays queued */
            if (errno != last_reported_send_errno) {
                last_reported_send_errno = errno;
                ereport(COMMERROR, (errcode_for_socket_access(), errmsg("could not send data to client: %m")));
            }
            /* The connection is unusable: drop its output and end the session at the next check. */
            ZqSendStart = ZqSendPointer = 0;
            ClientConnectionLost = true;
            InterruptPending = true;
            return EOF;
        }
        last_reported_send_errno = 0;
        ZqSendStart += (int) r;
    }
    ZqSendStart = ZqSendPointer = 0;
    return 0;
}

int internal_putbytes(const char *s, size_t len)
{
    if (ZqSendBuffer == nullptr)
        return EOF; /* zq_init has not run: no connection */
    while (len > 0) {
        if (ZqSendPointer >= ZqSendBufferSize) {
            zq_set_nonblocking(false);
            if (internal_flush() != 0)
                return EOF;
        }
        size_t amount = (size_t) (ZqSendBufferSize - ZqSendPointer);
        if (amount > len)
            amount = len;
        memcpy(ZqSendBuffer + ZqSendPointer, s, amount);
        ZqSendPointer += (int) amount;
        s += amount;
        len -= amount;
    }
    return 0;
}

/* Marks a send in progress for the scope; a nested send finds it set and does nothing. */
struct CommBusyGuard {
    CommBusyGuard() { ZqCommBusy = true; }
    ~CommBusyGuard() { ZqCommBusy = false; }
    CommBusyGuard(const CommBusyGuard &) = delete;
    CommBusyGuard &operator=(const CommBusyGuard &) = delete;
};

bool is_unix_port(const ClientPort *port)
{
    return port->local_address.addr.ss_family == AF_UNIX;
}

} // namespace

/* ---- supervisor side ---- */

int StreamServerPort(int family, const char *hostName, unsigned short portNumber, const char *unixSocketDir,
                     int ListenSocket[], int MaxListen)
{
    char portNumberStr[32];
    const char *service;
    if (family == AF_UNIX) {
        Lock_AF_UNIX(portNumber, unixSocketDir);
        service = sock_path;
    } else {
        snprintf(portNumberStr, sizeof(portNumberStr), "%d", portNumber);
        service = portNumberStr;
    }

    struct addrinfo hint;
    memset(&hint, 0, sizeof(hint));
    hint.ai_family = family;
    hint.ai_flags = AI_PASSIVE;
    hint.ai_socktype = SOCK_STREAM;

    struct addrinfo *addrs = nullptr;
    int ret = qx_getaddrinfo_all(hostName, service, &hint, &addrs);
    if (ret != 0 || addrs == nullptr) {
        if (hostName != nullptr)
            ereport(LOG, (errmsg("could not translate host name \"%s\", service \"%s\" to address: %s", hostName,
                                 service, gai_strerror(ret))));
        else
            ereport(LOG, (errmsg("could not translate service \"%s\" to address: %s", service, gai_strerror(ret))));
        if (addrs != nullptr)
            qx_freeaddrinfo_all(hint.ai_family, addrs);
        return -1;
    }

    int added = 0;
    int listen_index = 0;
    for (struct addrinfo *addr = addrs; addr != nullptr; addr = addr->ai_next) {
        if (family != AF_UNIX && addr->ai_family == AF_UNIX)
            continue; /* only set up a Unix-domain socket when asked to */

        for (; listen_index < MaxListen; listen_index++)
            if (ListenSocket[listen_index] == -1)
                break;
        if (listen_index >= MaxListen) {
            ereport(LOG, (errmsg("could not bind to all requested addresses: MAXLISTEN (%d) exceeded", MaxListen)));
            break;
        }

        char familybuf[64];
        const char *familyDesc = family_description(addr->ai_family, familybuf, sizeof(familybuf));

        int fd = socket(addr->ai_family, SOCK_STREAM, 0);
        if (fd < 0) {
            ereport(LOG, (errcode_for_socket_access(), errmsg("could not create %s socket: %m", familyDesc)));
            continue;
        }
        if (addr->ai_family != AF_UNIX) {
            int one = 1;
            if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) == -1) {
                ereport(LOG, (errcode_for_socket_access(), errmsg("setsockopt(SO_REUSEADDR) failed: %m")));
                close(fd);
                continue;
            }
        }
        if (addr->ai_family == AF_INET6) {
            int one = 1;
            if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one)) == -1) {
                ereport(LOG, (errcode_for_socket_access(), errmsg("setsockopt(IPV6_V6ONLY) failed: %m")));
                close(fd);
                continue;
            }
        }
        if (bind(fd, addr->ai_addr, addr->ai_addrlen) < 0) {
            if (addr->ai_family == AF_UNIX)
                ereport(LOG, (errcode_for_socket_access(), errmsg("could not bind %s socket: %m", familyDesc),
                              errhint("Is another qxmaster already running on port %d? If not, remove socket file "
                                      "\"%s\" and retry.",
                                      (int) portNumber, sock_path)));
            else
                ereport(LOG, (errcode_for_socket_access(), errmsg("could not bind %s socket: %m", familyDesc),
                              errhint("Is another qxmaster already running on port %d? If not, wait a few seconds "
                                      "and retry.",
                                      (int) portNumber)));
            close(fd);
            continue;
        }
        if (addr->ai_family == AF_UNIX && Setup_AF_UNIX() != 0) {
            close(fd);
            break;
        }
        int maxconn = MaxBackends * 2;
        if (maxconn > 10000)
            maxconn = 10000;
        if (listen(fd, maxconn) < 0) {
            ereport(LOG, (errcode_for_socket_access(), errmsg("could not listen on %s socket: %m", familyDesc)));
            close(fd);
            continue;
        }
        ListenSocket[listen_index] = fd;
        added++;
    }
    qx_freeaddrinfo_all(hint.ai_family, addrs);
    return added > 0 ? 0 : -1;
}

int StreamConnection(int server_fd, ClientPort *port)
{
    port->remote_address.salen = sizeof(port->remote_address.addr);
    port->socket_fd = accept(server_fd, (struct sockaddr *) &port->remote_address.addr, &port->remote_address.salen);
    if (port->socket_fd < 0) {
        ereport(LOG, (errcode_for_socket_access(), errmsg("could not accept new connection: %m")));
        /* Keep a supervisor that runs out of descriptors from spinning on accept. */
        qx_usleep(100000L);
        return -1;
    }
    port->local_address.salen = sizeof(port->local_address.addr);
    if (getsockname(port->socket_fd, (struct sockaddr *) &port->local_address.addr, &port->local_address.salen) < 0) {
        ereport(LOG, (errmsg("getsockname() failed: %m")));
        return -1;
    }
    if (is_unix_port(port))
        return 0;

    int on = 1;
    if (setsockopt(port->socket_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) < 0) {
        ereport(LOG, (errmsg("setsockopt(TCP_NODELAY) failed: %m")));
        return -1;
    }
    on = 1;
    if (setsockopt(port->socket_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) < 0) {
        ereport(LOG, (errmsg("setsockopt(SO_KEEPALIVE) failed: %m")));
        return -1;
    }
    /* Failures are logged there; the show routines read the values back from the socket. */
    (void) zq_setkeepalivesidle(tcp_keepalives_idle, port);
    (void) zq_setkeepalivesinterval(tcp_keepalives_interval, port);
    (void) zq_setkeepalivescount(tcp_keepalives_count, port);
    return 0;
}

void StreamClose(int sock)
{
    close(sock);
}

void TouchSocketFile()
{
    if (sock_path[0] != '\0')
        (void) utime(sock_path, nullptr);
}

/* ---- backend side ---- */

void zq_init()
{
    static bool close_registered = false;

    if (ZqSendBuffer != nullptr)
        pfree(ZqSendBuffer);
    ZqSendBufferSize = ZQ_BUFFER_SIZE;
    ZqSendBuffer = (char *) MemoryContextAlloc(TopMemoryContext, (Size) ZqSendBufferSize);
    ZqSendPointer = ZqSendStart = ZqRecvPointer = ZqRecvLength = 0;
    ZqCommBusy = false;
    DoingCopyOut = false;
    last_reported_send_errno = 0;
    /* Once per process, however often the buffers are set up again. */
    if (!close_registered) {
        on_proc_exit(zq_close, 0);
        close_registered = true;
    }
}

void zq_comm_reset()
{
    ZqCommBusy = false;
    zq_endcopyout(true);
}

void zq_set_nonblocking(bool nonblocking)
{
    if (MyProcPort == nullptr || MyProcPort->non_blocking == nonblocking)
        return;
    if (nonblocking) {
        if (!qx_set_noblock(MyProcPort->socket_fd))
            ereport(COMMERROR, (errmsg("could not set socket to non-blocking mode: %m")));
    } else {
        if (!qx_set_block(MyProcPort->socket_fd))
            ereport(COMMERROR, (errmsg("could not set socket to blocking mode: %m")));
    }
    MyProcPort->non_blocking = nonblocking;
}

int zq_getbyte()
{
    while (ZqRecvPointer >= ZqRecvLength) {
        if (zq_recvbuf() != 0)
            return EOF;
    }
    return (unsigned char) ZqRecvBuffer[ZqRecvPointer++];
}

int zq_peekbyte()
{
    while (ZqRecvPointer >= ZqRecvLength) {
        if (zq_recvbuf() != 0)
            return EOF;
    }
    return (unsigned char) ZqRecvBuffer[ZqRecvPointer];
}

int zq_getbyte_if_available(unsigned char *c)
{
    if (ZqRecvPointer < ZqRecvLength) {
        *c = (unsigned char) ZqRecvBuffer[ZqRecvPointer++];
        return 1;
    }
    if (MyProcPort == nullptr)
        return EOF;
    zq_set_nonblocking(true);
    errno = 0;
    ssize_t r = secure_read(MyProcPort, c, 1);
    if (r < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return 0;
        ereport(COMMERROR, (errcode_for_socket_access(), errmsg("could not receive data from client: %m")));
        return EOF;
    }
    if (r == 0)
        return EOF;
    return 1;
}

int zq_getbytes(char *s, size_t len)
{
    while (len > 0) {
        while (ZqRecvPointer >= ZqRecvLength) {
            if (zq_recvbuf() != 0)
                return EOF;
        }
        size_t amount = (size_t) (ZqRecvLength - ZqRecvPointer);
        if (amount > len)
            amount = len;
        memcpy(s, ZqRecvBuffer + ZqRecvPointer, amount);
        ZqRecvPointer += (int) amount;
        s += amount;
        len -= amount;
    }
    return 0;
}

int zq_discardbytes(size_t len)
{
    while (len > 0) {
        while (ZqRecvPointer >= ZqRecvLength) {
            if (zq_recvbuf() != 0)
                return EOF;
        }
        size_t amount = (size_t) (ZqRecvLength - ZqRecvPointer);
        if (amount > len)
            amount = len;
        ZqRecvPointer += (int) amount;
        len -= amount;
    }
    return 0;
}

int zq_getstring(StringInfo s)
{
    resetStringInfo(s);
    for (;;) {
        while (ZqRecvPointer >= ZqRecvLength) {
            if (zq_recvbuf() != 0)
                return EOF;
        }
        const char *start = ZqRecvBuffer + ZqRecvPointer;
        int avail = ZqRecvLength - ZqRecvPointer;
        const char *nul = (const char *) memchr(start, '\0', (size_t) avail);
        if (nul != nullptr) {
            int take = (int) (nul - start) + 1;
            appendBinaryStringInfo(s, start, take);
            ZqRecvPointer += take;
            return 0;
        }
        appendBinaryStringInfo(s, start, avail);
        ZqRecvPointer += avail;
    }
}

int zq_getmessage(StringInfo s, int maxlen)
{
    resetStringInfo(s);

    uint32 n32;
    if (zq_getbytes((char *) &n32, 4) == EOF) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("unexpected EOF within message length word")));
        return EOF;
    }
    int32 len = (int32) ntohl(n32);
    if (len < 4 || (maxlen > 0 && len > maxlen)) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid message length")));
        return EOF;
    }
    len -= 4;
    if (len == 0)
        return 0;

    /* A body too large for a string buffer is read off the socket before the error goes up. */
    QX_TRY();
    {
        enlargeStringInfo(s, len);
    }
    QX_CATCH();
    {
        if (zq_discardbytes((size_t) len) == EOF)
            ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("incomplete message from client")));
        QX_RE_THROW();
    }
    QX_END_TRY();

    if (zq_getbytes(s->data, (size_t) len) == EOF) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("incomplete message from client")));
        return EOF;
    }
    s->len = len;
    s->data[len] = '\0';
    return 0;
}

int zq_message_limit(int msgtype)
{
    switch (msgtype) {
        case 'Q': /* query text */
        case 'P': /* parse: query text and parameter types */
        case 'B': /* bind: parameter values */
        case 'F': /* function call arguments */
        case 'd': /* copy data */
            return (int) ZQ_LARGE_MESSAGE_LIMIT;
        default:
            /* Sync, Flush, Close, Describe, Execute, Terminate and the rest carry only names and counts. */
            return ZQ_SMALL_MESSAGE_LIMIT;
    }
}

int zq_putbytes(const char *s, size_t len)
{
    if (ZqCommBusy)
        return 0;
    /* Unframed COPY data. */
    BeforeTellingWhatWasRead();
    CommBusyGuard busy;
    return internal_putbytes(s, len);
}

int zq_putmessage(char msgtype, const char *s, size_t len)
{
    if (DoingCopyOut || ZqCommBusy)
        return 0;
    if (!MessageCarriesOnlyTags(msgtype))
        BeforeTellingWhatWasRead();
    CommBusyGuard busy;
    if (msgtype != '\0' && internal_putbytes(&msgtype, 1) != 0)
        return EOF;
    if (QX_PROTOCOL_MAJOR(FrontendProtocol) >= 3) {
        uint32 n32 = htonl((uint32) (len + 4));
        if (internal_putbytes((const char *) &n32, 4) != 0)
            return EOF;
    }
    if (internal_putbytes(s, len) != 0)
        return EOF;
    return 0;
}

void zq_putmessage_noblock(char msgtype, const char *s, size_t len)
{
    if (ZqSendBuffer == nullptr)
        return;
    size_t required = (size_t) ZqSendPointer + 1 + 4 + len;
    if (required > (size_t) ZqSendBufferSize) {
        ZqSendBuffer = (char *) repalloc(ZqSendBuffer, (Size) required);
        ZqSendBufferSize = (int) required;
    }
    int res = zq_putmessage(msgtype, s, len);
    Assert(res == 0); /* the buffer holds it whole, so nothing was flushed */
    (void) res;
}

int zq_flush()
{
    if (ZqCommBusy)
        return 0;
    CommBusyGuard busy;
    zq_set_nonblocking(false);
    return internal_flush();
}

int zq_flush_if_writable()
{
    if (ZqSendStart == ZqSendPointer || ZqCommBusy)
        return 0;
    zq_set_nonblocking(true);
    CommBusyGuard busy;
    return internal_flush();
}

bool zq_is_send_pending()
{
    return ZqSendStart < ZqSendPointer;
}

void zq_startcopyout()
{
    DoingCopyOut = true;
}

void zq_endcopyout(bool errorAbort)
{
    if (!DoingCopyOut)
        return;
    /* The old protocol's end-of-data line, so the client sees the copy end. */
    if (errorAbort)
        (void) zq_putbytes("\n\n\\.\n", 5);
    DoingCopyOut = false;
}

/* ---- keep-alive settings ---- */

/*
 * The three keep-alive values are read and set alike: Linux has the
 * interval and count options as well as the idle time (TCP_KEEPIDLE, named
 * TCP_KEEPALIVE in the messages), so none takes the "not supported" path a
 * platform without them would need.
 */
namespace {

int get_keepalive_option(ClientPort *port, int option, const char *optname, int *set_value, int *system_value)
{
    if (port == nullptr || is_unix_port(port))
        return 0;
    if (*set_value != 0)
        return *set_value;
    if (*system_value != 0)
        return *system_value;
    int value = 0;
    socklen_t size = sizeof(value);
    if (getsockopt(port->socket_fd, IPPROTO_TCP, option, &value, &size) < 0) {
        ereport(LOG, (errmsg("getsockopt(%s) failed: %m", optname)));
        *system_value = -1;
        return -1;
    }
    *system_value = value;
    return value;
}

int set_keepalive_option(ClientPort *port, int option, const char *optname, int value, int *set_value,
                         int *system_value)
{
    if (port == nullptr || is_unix_port(port))
        return 0;
    if (value == *set_value)
        return 0;
    if (*system_value <= 0) {
        if (get_keepalive_option(port, option, optname, set_value, system_value) < 0)
            return value == 0 ? 0 : -1;
    }
    if (value == 0)
        value = *system_value;
    if (setsockopt(port->socket_fd, IPPROTO_TCP, option, &value, sizeof(value)) < 0) {
        ereport(LOG, (errmsg("setsockopt(%s) failed: %m", optname)));
        return -1;
    }
    *set_value = value;
    return 0;
}

} // namespace

int zq_getkeepalivesidle(ClientPort *port)
{
    if (port == nullptr)
        return 0;
    return get_keepalive_option(port, TCP_KEEPIDLE, "TCP_KEEPALIVE", &port->keepalive_idle,
                                &port->system_keepalive_idle);
}

int zq_setkeepalivesidle(int idle, ClientPort *port)
{
    if (port == nullptr)
        return 0;
    return set_keepalive_option(port, TCP_KEEPIDLE, "TCP_KEEPALIVE", idle, &port->keepalive_idle,
                                &port->system_keepalive_idle);
}

int zq_getkeepalivesinterval(ClientPort *port)
{
    if (port == nullptr)
        return 0;
    return get_keepalive_option(port, TCP_KEEPINTVL, "TCP_KEEPINTVL", &port->keepalive_interval,
                                &port->system_keepalive_interval);
}

int zq_setkeepalivesinterval(int interval, ClientPort *port)
{
    if (port == nullptr)
        return 0;
    return set_keepalive_option(port, TCP_KEEPINTVL, "TCP_KEEPINTVL", interval, &port->keepalive_interval,
                                &port->system_keepalive_interval);
}

int zq_getkeepalivescount(ClientPort *port)
{
    if (port == nullptr)
        return 0;
    return get_keepalive_option(port, TCP_KEEPCNT, "TCP_KEEPCNT", &port->keepalive_count,
                                &port->system_keepalive_count);
}

int zq_setkeepalivescount(int count, ClientPort *port)
{
    if (port == nullptr)
        return 0;
    return set_keepalive_option(port, TCP_KEEPCNT, "TCP_KEEPCNT", count, &port->keepalive_count,
                                &port->system_keepalive_count);
}

/* ---- signals ---- */

void zqinitmask()
{
    sigemptyset(&UnBlockSig);
    sigfillset(&BlockSig);
    sigfillset(&StartupBlockSig);
    /* Synchronous faults and SIGCONT are never blocked. */
    static const int never_blocked[] = {SIGTRAP, SIGABRT, SIGILL, SIGFPE, SIGSEGV, SIGBUS, SIGSYS, SIGCONT};
    for (int sig : never_blocked) {
        sigdelset(&BlockSig, sig);
        sigdelset(&StartupBlockSig, sig);
    }
    /* A backend reading its start-up packet can still be told to quit or time out. */
    sigdelset(&StartupBlockSig, SIGQUIT);
    sigdelset(&StartupBlockSig, SIGTERM);
    sigdelset(&StartupBlockSig, SIGALRM);
}

qxsigfunc qxsignal(int signo, qxsigfunc func)
{
    struct sigaction act, oact;
    memset(&act, 0, sizeof(act));
    act.sa_handler = func;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;
    if (signo != SIGALRM)
        act.sa_flags |= SA_RESTART;
    if (signo == SIGCHLD)
        act.sa_flags |= SA_NOCLDSTOP;
    if (sigaction(signo, &act, &oact) < 0)
        return SIG_ERR;
    return oact.sa_handler;
}
