/*
 * Backend start: the fork for an accepted connection and, in the child, the
 * start-up packet up to the hand-over to the backend main loop.
 */
#include "corvex.h"

#include "qxmaster/backend_startup.h"

#include "lib/dllist.h"
#include "qxmaster/qxmaster.h"
#include "replication/walsender.h"
#include "storage/qmsignal.h"

#include "libzq/be-secure.h"
#include "libzq/ifaddr.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "port/sysutil.h"
#include "storage/ipc.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/boolean.h"
#include "utils/log_params.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"

#include <netdb.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <arpa/inet.h>

extern bool Log_connections;
extern bool log_hostname;
extern bool Db_user_namespace;
extern int PreAuthpause;
extern int AuthenticationTimeout;

namespace {

/* Field sizes of the protocol-1/2 start-up record. */
constexpr size_t SM_DATABASE = 64;
constexpr size_t SM_USER = 32;
constexpr size_t SM_OPTIONS = 64;
constexpr size_t SM_DATABASE_OFFSET = 4;
constexpr size_t SM_USER_OFFSET = SM_DATABASE_OFFSET + SM_DATABASE;
constexpr size_t SM_OPTIONS_OFFSET = SM_USER_OFFSET + SM_USER;
/* Host and port text buffers of the client address. */
constexpr int REMOTE_HOST_LENGTH = 1025;
constexpr int REMOTE_PORT_LENGTH = 32;

/* A fixed-record field: up to its terminator, then cut to the field's size. */
char *record_field(const char *body, size_t offset, size_t size)
{
    return pnstrdup(body + offset, size);
}

/* Replaces *slot with a copy of value (a later pair wins over an earlier one). */
void take_value(char **slot, const char *value)
{
    if (*slot != nullptr)
        pfree(*slot);
    *slot = pstrdup(value);
}

/* Walks the protocol-3 pairs of body (len bytes, NUL after them); FATAL on a bad layout. */
void parse_startup_pairs(ClientPort *port, const char *body, int32 len, bool *replication,
                         const char *routine = __builtin_FUNCTION())
{
    int32 offset = 4;
    while (offset < len) {
        const char *name = body + offset;
        if (*name == '\0')
            break;
        int32 value_offset = offset + (int32) strlen(name) + 1;
        if (value_offset >= len)
            break;
        const char *value = body + value_offset;
        if (strcmp(name, "database") == 0)
            take_value(&port->database, value);
        else if (strcmp(name, "user") == 0)
            take_value(&port->user, value);
        else if (strcmp(name, "options") == 0)
            take_value(&port->startup_options, value);
        else if (strcmp(name, "replication") == 0) {
            if (!parse_bool(value, replication))
                ereport_as(routine, FATAL,
                           (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("invalid value for boolean option \"replication\"")));
        } else {
            port->startup_settings = lappend(port->startup_settings, pstrdup(name));
            port->startup_settings = lappend(port->startup_settings, pstrdup(value));
        }
        offset = value_offset + (int32) strlen(value) + 1;
    }
    /* Only the final terminator may follow the last pair. */
    if (offset != len - 1)
        ereport_as(routine, FATAL,
                   (errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("invalid startup packet layout: expected terminator as last byte")));
}

/* Cuts a name of NAMEDATALEN bytes or more to NAMEDATALEN - 1. */
void cut_name(char *name)
{
    if (strlen(name) >= NAMEDATALEN)
        name[NAMEDATALEN - 1] = '\0';
}

/* The FATAL for a connection the supervisor did not admit; nothing for ADMIT_OK and ADMIT_WAIT_BACKUP. */
void refuse_by_admission(AdmissionState state, const char *routine = __builtin_FUNCTION())
{
    switch (state) {
    case AdmitStartup:
        ereport_as(routine, FATAL, (errcode(ERRCODE_CANNOT_CONNECT_NOW), errmsg("the database system is starting up")));
        break;
    case AdmitShutdown:
        ereport_as(routine, FATAL,
                   (errcode(ERRCODE_CANNOT_CONNECT_NOW), errmsg("the database system is shutting down")));
        break;
    case AdmitRecovery:
        ereport_as(routine, FATAL,
                   (errcode(ERRCODE_CANNOT_CONNECT_NOW), errmsg("the database system is in recovery mode")));
        break;
    case AdmitTooMany:
        ereport_as(routine, FATAL, (errcode(ERRCODE_TOO_MANY_CONNECTIONS), errmsg("sorry, too many clients already")));
        break;
    case AdmitOk:
    case AdmitWaitBackup:
        break;
    }
}

} // namespace

bool qx_strong_random(void *buf, size_t len)
{
    char *p = (char *) buf;
    while (len > 0) {
        ssize_t got = getrandom(p, len, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += got;
        len -= (size_t) got;
    }
    return true;
}

int BackendStartup(ClientPort *port)
{
    /* Plain heap memory: the entry outlives any memory context reset in the supervisor. */
    auto *bn = (ChildEntry *) malloc(sizeof(ChildEntry));
    if (bn == nullptr) {
        ereport(LOG, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        return -1;
    }
    *bn = ChildEntry{};
    /* Set before the fork so that the child inherits its own key; QxmasterRandom is the kernel's source. */
    MyCancelKey = QxmasterRandom();
    bn->cancel_key = MyCancelKey;

    port->admission_state = canAcceptConnections();
    bn->dead_end = port->admission_state != AdmitOk && port->admission_state != AdmitWaitBackup;
    if (!bn->dead_end) {
        MyQMChildSlot = AssignQxmasterChildSlot();
        bn->child_slot = MyQMChildSlot;
    }

    pid_t pid = fork_process();
    if (pid == 0) {
        free(bn);
        IsUnderQxmaster = true;
        MyProcPid = getpid();
        MyStartTime = time(nullptr);
        on_exit_reset();
        CloseQxmasterPorts(false);
        BackendInitialize(port);
        BackendRun(port);
    }
    if (pid < 0) {
        int save_errno = errno;
        if (!bn->dead_end)
            (void) ReleaseQxmasterChildSlot(bn->child_slot);
        free(bn);
        errno = save_errno;
        ereport(LOG, (errmsg("could not fork new process for connection: %m")));
        report_fork_failure_to_client(port, save_errno);
        return -1;
    }
    ereport(DEBUG2, (errmsg_internal("forked new backend, pid=%d socket=%d", (int) pid, port->socket_fd)));
    bn->pid = pid;
    bn->is_autovacuum = false;
    AddChildEntry(bn);
    return 0;
}

void report_fork_failure_to_client(ClientPort *port, int errnum)
{
    char buffer[1000];
    snprintf(buffer, sizeof(buffer), "E%s%s\n", "could not fork new process for connection: ", strerror(errnum));
    /* The supervisor must never block on a client. */
    if (!qx_set_noblock(port->socket_fd))
        return;
    ssize_t rc;
    do {
        rc = send(port->socket_fd, buffer, strlen(buffer) + 1, 0);
    } while (rc < 0 && errno == EINTR);
}

void BackendInitialize(ClientPort *port)
{
    MyProcPort = port;
    if (PreAuthpause > 0)
        qx_usleep(PreAuthpause * 1000000L);
    ClientAuthInProgress = true;

    port->session_start = GetCurrentTimestamp();
    MyStartTime = timestamptz_to_time_t(port->session_start);

    port->remote_host_text = (char *) "";
    port->remote_port_text = (char *) "";
    zq_init();
    whereToSendOutput = DestRemote;

    /* The supervisor signals a backend's whole process group. */
    if (setsid() < 0)
        elog(FATAL, "setsid() failed: %m");

    qxsignal(SIGTERM, startup_die);
    qxsignal(SIGQUIT, startup_die);
    qxsignal(SIGALRM, startup_die);
    sigprocmask(SIG_SETMASK, &StartupBlockSig, nullptr);

    char remote_host[REMOTE_HOST_LENGTH];
    char remote_port[REMOTE_PORT_LENGTH];
    remote_host[0] = '\0';
    remote_port[0] = '\0';
    int rc = qx_getnameinfo_all(&port->remote_address.addr, (int) port->remote_address.salen, remote_host,
                                sizeof(remote_host), remote_port, sizeof(remote_port),
                                (log_hostname ? 0 : NI_NUMERICHOST) | NI_NUMERICSERV);
    if (rc != 0) {
        int ret = qx_getnameinfo_all(&port->remote_address.addr, (int) port->remote_address.salen, remote_host,
                                     sizeof(remote_host), remote_port, sizeof(remote_port),
                                     NI_NUMERICHOST | NI_NUMERICSERV);
        if (ret != 0)
            ereport(WARNING, (errmsg_internal("qx_getnameinfo_all() failed: %s", gai_strerror(ret))));
    }

    char remote_ps_data[REMOTE_HOST_LENGTH];
    if (remote_port[0] == '\0')
        snprintf(remote_ps_data, sizeof(remote_ps_data), "%s", remote_host);
    else
        snprintf(remote_ps_data, sizeof(remote_ps_data), "%s(%s)", remote_host, remote_port);

    if (Log_connections) {
        if (remote_port[0] != '\0')
            ereport(LOG, (errmsg("connection received: host=%s port=%s", remote_host, remote_port)));
        else
            ereport(LOG, (errmsg("connection received: host=%s", remote_host)));
    }

    port->remote_host_text = MemoryContextStrdup(TopMemoryContext, remote_host);
    port->remote_port_text = MemoryContextStrdup(TopMemoryContext, remote_port);
    if (log_hostname)
        port->remote_host_name = port->remote_host_text;

    if (!enable_sig_alarm(AuthenticationTimeout * 1000, false))
        elog(FATAL, "could not set timer for startup packet timeout");

    if (ProcessStartupPacket(port, false) != 0)
        proc_exit(0);

    init_ps_display(port->user, port->database, remote_ps_data, update_process_title ? "authentication" : "");

    if (!disable_sig_alarm(false))
        elog(FATAL, "could not disable timer for startup packet timeout");
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);
}

int ProcessStartupPacket(ClientPort *port, bool ssl_done)
{
    int32 len;
    if (zq_getbytes((char *) &len, 4) == EOF) {
        /* A client that drops the connection after the SSL answer is not worth a line. */
        if (!ssl_done)
            ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("incomplete startup packet")));
        return -1;
    }
    len = (int32) ntohl((uint32) len);
    if (len < MIN_STARTUP_PACKET_LENGTH || len > MAX_STARTUP_PACKET_LENGTH) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid length of startup packet")));
        return -1;
    }
    len -= 4;

    /* Zero-filled and at least as long as the old record, so that every field there is terminated. */
    char *buf = (char *) palloc0((size_t) Max(len, STARTUP_RECORD_BODY_LENGTH) + 1);
    if (zq_getbytes(buf, (size_t) len) == EOF) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("incomplete startup packet")));
        return -1;
    }

    uint32 code;
    memcpy(&code, buf, 4);
    code = ntohl(code);
    port->protocol_version = code;

    if (code == CANCEL_REQUEST_CODE) {
        processCancelRequest(port, buf);
        return -1;
    }

    if (code == NEGOTIATE_SSL_CODE && !ssl_done) {
        char answer = (EnableSSL && port->local_address.addr.ss_family != AF_UNIX) ? 'S' : 'N';
        ssize_t rc;
        do {
            rc = send(port->socket_fd, &answer, 1, 0);
        } while (rc < 0 && errno == EINTR);
        if (rc != 1) {
            ereport(COMMERROR, (errcode_for_socket_access(), errmsg("failed to send SSL negotiation response: %m")));
            return -1;
        }
        if (answer == 'S' && secure_open_server(port) == -1)
            return -1;
        return ProcessStartupPacket(port, true);
    }

    FrontendProtocol = code;
    uint32 major = QX_PROTOCOL_MAJOR(code);
    uint32 minor = QX_PROTOCOL_MINOR(code);
    if (major < 1 || major > 3 || (major == 3 && minor != 0))
        ereport(FATAL, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("unsupported frontend protocol %u.%u: server supports %u.0 to %u.%u", major, minor, 1u,
                               3u, 0u)));

    /* What the packet names must outlive the start-up phase. */
    MemoryContext oldcontext = MemoryContextSwitchTo(TopMemoryContext);
    bool replication = false;
    if (major >= 3) {
        parse_startup_pairs(port, buf, len, &replication);
    } else {
        port->database = record_field(buf, SM_DATABASE_OFFSET, SM_DATABASE);
        port->user = record_field(buf, SM_USER_OFFSET, SM_USER);
        port->startup_options = record_field(buf, SM_OPTIONS_OFFSET, SM_OPTIONS);
    }

    if (port->user == nullptr || port->user[0] == '\0')
        ereport(FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                        errmsg("no Corvex user name specified in startup packet")));
    if (port->database == nullptr || port->database[0] == '\0')
        port->database = pstrdup(port->user);

    if (Db_user_namespace) {
        size_t ulen = strlen(port->user);
        /* A trailing, only at sign marks a cluster-wide user; any other name is made database-local. */
        if (strchr(port->user, '@') == port->user + ulen - 1)
            port->user[ulen - 1] = '\0';
        else
            port->user = psprintf("%s@%s", port->user, port->database);
    }

    cut_name(port->database);
    cut_name(port->user);

    /* A replication connection is served by a WAL sender; authentication checks its right. */
    if (replication)
        am_walsender = true;

    MemoryContextSwitchTo(oldcontext);

    refuse_by_admission(port->admission_state);
    return 0;
}

void processCancelRequest(ClientPort *, void *pkt)
{
    const char *body = (const char *) pkt;
    uint32 word;
    memcpy(&word, body + 4, 4);
    int backend_pid = (int) ntohl(word);
    memcpy(&word, body + 8, 4);
    long cancel_key = (long) ntohl(word);

    /* The child's copy of the table, as it was at the fork; newest first. */
    for (DLElem *e = BackendList != nullptr ? BackendList->head : nullptr; e != nullptr; e = e->next) {
        auto *bp = (const ChildEntry *) e->value;
        if (bp->pid != backend_pid)
            continue;
        if (bp->cancel_key == cancel_key) {
            ereport(DEBUG2, (errmsg_internal("processing cancel request: sending SIGINT to process %d", backend_pid)));
            signal_child(bp->pid, SIGINT);
        } else {
            ereport(LOG, (errmsg("wrong key in cancel request for process %d", backend_pid)));
        }
        return;
    }
    ereport(LOG, (errmsg("PID %d in cancel request did not match any process", backend_pid)));
}

void BackendRun(ClientPort *port)
{
    /* Nothing in a child should repeat the supervisor's (or a sibling's) random sequence. */
    srandom((unsigned int) (MyProcPid ^ (int) (port->session_start % 1000000)));

    size_t maxac = 5 + (strlen(ExtraOptions) + 1) / 2;
    char **av = (char **) MemoryContextAlloc(TopMemoryContext, maxac * sizeof(char *));
    int ac = 0;
    av[ac++] = (char *) "corvex";
    qx_split_opts(av, &ac, MemoryContextStrdup(TopMemoryContext, ExtraOptions));
    av[ac++] = port->database;
    Assert((size_t) ac < maxac);
    av[ac] = nullptr;

    ereport(DEBUG3, (errmsg_internal("%s child[%d]: starting with (", progname, (int) getpid())));
    for (int i = 0; i < ac; ++i)
        ereport(DEBUG3, (errmsg_internal("\t%s", av[i])));
    ereport(DEBUG3, (errmsg_internal(")")));

    MemoryContextSwitchTo(TopMemoryContext);
    CorvexMain(ac, av, port->user);
}

/*
 * Before the packet is read the child holds nothing that needs clean-up
 * (no shared memory, no files), so ending at once in the handler is safe
 * and gives the status proc_exit(1) would.
 */
void startup_die(int)
{
    _exit(1);
}

void dummy_handler(int) {}
