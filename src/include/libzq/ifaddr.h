/*
 * Network address helpers: address resolution that treats a Unix-domain
 * socket path like a network address, address-range tests, masks from CIDR
 * bit counts, IPv4-to-IPv6 promotion and a walk over the network interfaces.
 * Stateless; failures are return codes for the caller to report.
 */
#pragma once

#include <netdb.h>
#include <sys/socket.h>

/* Called once per interface address with its netmask and the caller's data. */
using QxIfaddrCallback = void (*)(struct sockaddr *addr, struct sockaddr *netmask, void *cb_data);

/*
 * Resolves hostname (null or empty: none) and servname into *result (set to
 * null first). With hints of family AF_UNIX, servname is a socket path and
 * the one-element list is built here. 0 or a resolver error code.
 */
int qx_getaddrinfo_all(const char *hostname, const char *servname, const struct addrinfo *hintp,
                       struct addrinfo **result);
/* Frees a list of qx_getaddrinfo_all; hint_ai_family is the family of the hints given there. */
void qx_freeaddrinfo_all(int hint_ai_family, struct addrinfo *ai);
/*
 * The node and service texts of an address ("[local]" and the path for a
 * Unix-domain one). 0 or an error code; on failure each buffer given reads "???".
 */
int qx_getnameinfo_all(const struct sockaddr_storage *addr, int salen, char *node, int nodelen, char *service,
                       int servicelen, int flags);
/* True when addr lies in the network netaddr/netmask (same family assumed; other families false). */
bool qx_range_sockaddr(const struct sockaddr_storage *addr, const struct sockaddr_storage *netaddr,
                       const struct sockaddr_storage *netmask);
/* Builds the mask of numbits (decimal text; null: the full length) for family; 0 or -1. */
int qx_sockaddr_cidr_mask(struct sockaddr_storage *mask, const char *numbits, int family);
/* Rewrites an IPv4 address (mask) in place as its IPv4-mapped IPv6 form. */
void qx_promote_v4_to_v6_addr(struct sockaddr_storage *addr);
void qx_promote_v4_to_v6_mask(struct sockaddr_storage *addr);
/* Calls callback for every interface address; 0, or -1 with errno set. */
int qx_foreach_ifaddr(QxIfaddrCallback callback, void *cb_data);
