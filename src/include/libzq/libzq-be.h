/*
 * The backend's view of its client connection: the connection record and
 * the protocol version the client speaks.
 */
#pragma once

#include "c.h"

/* Protocol versions: major number in the high 16 bits. */
using ProtocolVersion = uint32;
#define QX_PROTOCOL(major, minor) (((major) << 16) | (minor))
#define QX_PROTOCOL_MAJOR(v) ((v) >> 16)
#define QX_PROTOCOL_MINOR(v) ((v) & 0x0000ffff)
#define QX_PROTOCOL_LATEST QX_PROTOCOL(3, 0)

/*
 * One client connection.
 *
 * TODO(standin:protocol): sockets, addresses, start-up options and the rest of the
 * record come with the protocol layer; these are the fields read so far.
 */
struct ClientPort {
    ProtocolVersion proto;
    char *database_name;
    char *user_name;
    char *remote_host; /* host name or numeric address, or null */
    char *remote_port; /* port text, or null/empty when unknown */
    char *cmdline_options; /* the start-up packet's options text, or null */
    struct List *guc_options; /* the start-up packet's parameters: name, value, name, value... */
};

/* The session's connection; null in processes without a client. */
extern ClientPort *MyProcPort;
/* The protocol version of the client (the latest until a client says). */
extern ProtocolVersion FrontendProtocol;
