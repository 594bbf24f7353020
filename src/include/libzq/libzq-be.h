/*
 * The backend's view of its client connection: the connection record that
 * the supervisor fills when it accepts a connection and the backend, the
 * authentication exchange and the SSL layer complete, and the protocol
 * version the client speaks.
 */
#pragma once

#include "c.h"
#include "utils/timestamp.h"

#include <sys/socket.h>

/* Protocol versions: major number in the high 16 bits. */
using ProtocolVersion = uint32;
#define QX_PROTOCOL(major, minor) (((major) << 16) | (minor))
#define QX_PROTOCOL_MAJOR(v) ((v) >> 16)
#define QX_PROTOCOL_MINOR(v) ((v) & 0x0000ffff)
#define QX_PROTOCOL_LATEST QX_PROTOCOL(3, 0)

/* A socket address with its length (the storage holds any family). */
struct SockAddr {
    struct sockaddr_storage addr;
    socklen_t salen;
};

/* Whether the supervisor may admit a connection (supervisor only). */
enum AdmissionState : int {
    AdmitOk = 0,
    AdmitStartup,
    AdmitShutdown,
    AdmitRecovery,
    AdmitTooMany,
    AdmitWaitBackup,
};

/*
 * GSSAPI state of a connection: output token, acceptor credentials,
 * security context and client name; all null or zero at creation. The
 * pointers are the GSSAPI library's handles, kept opaque here.
 */
struct GssAuthState {
    size_t outbuf_length;
    void *outbuf_value;
    void *credentials;
    void *context;
    void *client_name;
};

struct AccessFileLine;
struct List;
struct ssl_st;
struct x509_st;

/*
 * One client connection. Allocated zero-filled by the supervisor's
 * connection set-up, which owns it; the socket layer fills the socket,
 * address and keep-alive fields, backend start-up the start-up fields, the
 * SSL layer the SSL fields.
 */
struct ClientPort {
    int socket_fd;      /* -1 after a failed accept and at process exit */
    bool non_blocking;  /* the socket is in non-blocking mode */
    ProtocolVersion protocol_version;
    SockAddr local_address;
    SockAddr remote_address;
    char *remote_host_text;       /* numeric address, or the host name when host names are logged */
    char *remote_host_name;       /* resolved host name, or null */
    int remote_host_name_check;   /* 1 matched, 0 not checked, -1 did not match */
    char *remote_port_text;
    AdmissionState admission_state;
    char *database;
    char *user;
    char *startup_options;        /* the start-up packet's "options", or null */
    List *startup_settings;       /* the start-up packet's parameters: name, value, name, value... */
    AccessFileLine *access_rule;  /* null before authentication */
    char md5_salt[4];
    TimestampMicros session_start;

    /* Keep-alive values: system_* as read from the socket (0 not read, -1 unreadable), the rest as set here. */
    int system_keepalive_idle;
    int system_keepalive_interval;
    int system_keepalive_count;
    int keepalive_idle;
    int keepalive_interval;
    int keepalive_count;

    GssAuthState *gss_state;      /* outside the memory contexts; never null in a backend */

    ssl_st *ssl_session;          /* null without SSL */
    x509_st *peer_certificate;    /* client certificate, or null */
    char *peer_common_name;       /* in the top memory context, or null */
    uint64 ssl_byte_count;        /* SSL traffic since the last renegotiation */
};

/* The session's connection; null in the supervisor and in single-user mode. */
extern ClientPort *MyProcPort;
/* The protocol version of the client (the latest until a client says). */
extern ProtocolVersion FrontendProtocol;
