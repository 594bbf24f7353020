/*
 * Text of a network address with a prefix length, in the system's own
 * format (every IPv4 octet is written; IPv6 in the compressed form). The C
 * library's routine of the usual name formats differently, hence our own name.
 */
#pragma once

#include "c.h"

#include <sys/socket.h>

/* The system's own code for IPv6, one above the platform's IPv4 family. */
#define QX_AF_INET6 (AF_INET + 1)

/*
 * Writes the address (4 or 16 bytes by family) and prefix into dst; returns
 * dst, or null with errno EINVAL (bad prefix), EMSGSIZE (does not fit) or
 * EAFNOSUPPORT (unknown family).
 */
char *qx_inet_net_ntop(int af, const void *src, int bits, char *dst, size_t size);
