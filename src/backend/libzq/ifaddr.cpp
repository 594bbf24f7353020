/*
 * Network address helpers: resolution with Unix-domain paths, range tests,
 * CIDR masks, IPv4-mapped IPv6 promotion and the interface walk.
 */
#include "corvex.h"

#include "libzq/ifaddr.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Builds a one-element result list for a socket path, so that callers can treat it like the output
// of getaddrinfo. On every failure *result stays null and nothing remains allocated. The list must
// go back through qx_freeaddrinfo_all with AF_UNIX, since node and address are two separate calloc
// blocks.
int getaddrinfo_unix(const char *path, const struct addrinfo *hintsp, struct addrinfo **result)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    *result = nullptr;

    /* The path and its NUL must fit the address's path field. */
    if (strlen(path) >= sizeof(((struct sockaddr_un *) nullptr)->sun_path))
        return EAI_FAIL;

    if (hintsp == nullptr) {
        hints.ai_family = AF_UNIX;
        hints.ai_socktype = SOCK_STREAM;
    } else {
        // Works on a copy, so the default filled in for the socket type below never changes the
        // caller's hints.
        memcpy(&hints, hintsp, sizeof(hints));
    }
    if (hints.ai_socktype == 0)
        hints.ai_socktype = SOCK_STREAM;
    if (hints.ai_family != AF_UNIX)
        return EAI_FAIL;

    struct addrinfo *aip = (struct addrinfo *) calloc(1, sizeof(struct addrinfo));
    if (aip == nullptr)
        return EAI_MEMORY;
    struct sockaddr_un *unp = (struct sockaddr_un *) calloc(1, sizeof(struct sockaddr_un));
    if (unp == nullptr) {
        // The node is already allocated here and is not yet published in *result, so it has to be
        // released before returning.
        free(aip);
        return EAI_MEMORY;
    }
    aip->ai_family = AF_UNIX;
    aip->ai_socktype = hints.ai_socktype;
    aip->ai_protocol = hints.ai_protocol;
    aip->ai_next = nullptr;
    aip->ai_canonname = nullptr;
    aip->ai_addr = (struct sockaddr *) unp;
    aip->ai_addrlen = sizeof(struct sockaddr_un);
    unp->sun_family = AF_UNIX;
    // The length test at the top guarantees room for the path and its NUL.
    strcpy(unp->sun_path, path);
    *result = aip;
    return 0;
}

// Formats a Unix-domain address without any lookup: the node is always the literal "[local]" and
// the service is the socket path. Either output may be null, but not both. Each requested output
// needs its numeric flag, otherwise the call gives EAI_FAIL.
int getnameinfo_unix(const struct sockaddr_un *sa, int salen, char *node, int nodelen, char *service, int servicelen,
                     int flags)
{
    if (sa == nullptr || sa->sun_family != AF_UNIX || (node == nullptr && service == nullptr))
        return EAI_FAIL;
    (void) salen;
    if (node != nullptr) {
        if ((flags & NI_NUMERICHOST) == 0)
            return EAI_FAIL;
        int ret = snprintf(node, (size_t) nodelen, "%s", "[local]");
        // snprintf returns the length it wanted to write, so a result equal to the buffer size
        // already means truncation. "[local]" is 7 characters and needs a nodelen of at least 8.
        if (ret < 0 || ret >= nodelen)
            return EAI_MEMORY;
    }
    if (service != nullptr) {
        if ((flags & NI_NUMERICSERV) == 0)
            return EAI_FAIL;
        int ret = snprintf(service, (size_t) servicelen, "%s", sa->sun_path);
        if (ret < 0 || ret >= servicelen)
            return EAI_MEMORY;
    }
    return 0;
}

bool range_sockaddr_AF_INET(const struct sockaddr_in *addr, const struct sockaddr_in *netaddr,
                            const struct sockaddr_in *netmask)
{
    return ((addr->sin_addr.s_addr ^ netaddr->sin_addr.s_addr) & netmask->sin_addr.s_addr) == 0;
}

bool range_sockaddr_AF_INET6(const struct sockaddr_in6 *addr, const struct sockaddr_in6 *netaddr,
                             const struct sockaddr_in6 *netmask)
{
    for (int i = 0; i < 16; i++) {
        if (((addr->sin6_addr.s6_addr[i] ^ netaddr->sin6_addr.s6_addr[i]) & netmask->sin6_addr.s6_addr[i]) != 0)
            return false;
    }
    return true;
}

// Only the two IP families can yield true; a mask of another family counts as non-zero, and
// run_ifaddr_callback then hands it on unchanged.
bool is_zero_mask(const struct sockaddr *mask)
{
    if (mask->sa_family == AF_INET)
        return ((const struct sockaddr_in *) mask)->sin_addr.s_addr == 0;
    if (mask->sa_family == AF_INET6) {
        const struct sockaddr_in6 *m6 = (const struct sockaddr_in6 *) mask;
        for (int i = 0; i < 16; i++)
            if (m6->sin6_addr.s6_addr[i] != 0)
                return false;
        return true;
    }
    return false;
}

// Calls back with a usable address and mask pair, or skips the entry. A substituted mask lives in
// this stack frame, so the callback must copy it if it needs it after returning.
void run_ifaddr_callback(QxIfaddrCallback callback, void *cb_data, struct sockaddr *addr, struct sockaddr *mask)
{
    struct sockaddr_storage fullmask;
    if (addr == nullptr)
        return;
    /* A missing, foreign or all-zero mask would match everything: use the single address instead. */
    if (mask == nullptr || mask->sa_family != addr->sa_family || is_zero_mask(mask)) {
        // Null numbits asks for the full-length mask, 32 or 128 bits, which matches just this one
        // address.
        if (qx_sockaddr_cidr_mask(&fullmask, nullptr, addr->sa_family) != 0)
            return; /* not an IP family */
        mask = (struct sockaddr *) &fullmask;
    }
    callback(addr, mask, cb_data);
}

} // namespace

// The family in the hints picks the resolver. For AF_UNIX, servname carries the socket path and
// hostname is ignored; otherwise an empty hostname is passed to getaddrinfo as null.
int qx_getaddrinfo_all(const char *hostname, const char *servname, const struct addrinfo *hintp,
                       struct addrinfo **result)
{
    *result = nullptr;
    if (hintp != nullptr && hintp->ai_family == AF_UNIX)
        return getaddrinfo_unix(servname, hintp, result);
    return getaddrinfo((hostname == nullptr || hostname[0] == '\0') ? nullptr : hostname, servname, hintp, result);
}

// hint_ai_family must be the family given in the hints to qx_getaddrinfo_all, because it decides
// which allocator owns the list.
void qx_freeaddrinfo_all(int hint_ai_family, struct addrinfo *ai)
{
    if (hint_ai_family == AF_UNIX) {
        /* Built here with the C library's allocator. */
        while (ai != nullptr) {
            struct addrinfo *p = ai;
            // Read the link before the node that holds it is freed.
            ai = ai->ai_next;
            free(p->ai_addr);
            free(p);
        }
    } else if (ai != nullptr) {
        freeaddrinfo(ai);
    }
}

int qx_getnameinfo_all(const struct sockaddr_storage *addr, int salen, char *node, int nodelen, char *service,
                       int servicelen, int flags)
{
    int rc;
    if (addr != nullptr && addr->ss_family == AF_UNIX)
        rc = getnameinfo_unix((const struct sockaddr_un *) addr, salen, node, nodelen, service, servicelen, flags);
    else
        rc = getnameinfo((const struct sockaddr *) addr, (socklen_t) salen, node, (socklen_t) nodelen, service,
                         (socklen_t) servicelen, flags);
    // On failure both buffers still receive printable text, replacing anything written before the
    // error, such as a "[local]" followed by a path that did not fit. The error code is returned
    // as well.
    if (rc != 0) {
        if (node != nullptr && nodelen > 0)
            snprintf(node, (size_t) nodelen, "%s", "???");
        if (service != nullptr && servicelen > 0)
            snprintf(service, (size_t) servicelen, "%s", "???");
    }
    return rc;
}

// Only the family of addr is examined; the caller must supply netaddr and netmask of that same
// family. Families other than IPv4 and IPv6 never match.
bool qx_range_sockaddr(const struct sockaddr_storage *addr, const struct sockaddr_storage *netaddr,
                       const struct sockaddr_storage *netmask)
{
    if (addr->ss_family == AF_INET)
        return range_sockaddr_AF_INET((const struct sockaddr_in *) addr, (const struct sockaddr_in *) netaddr,
                                      (const struct sockaddr_in *) netmask);
    if (addr->ss_family == AF_INET6)
        return range_sockaddr_AF_INET6((const struct sockaddr_in6 *) addr, (const struct sockaddr_in6 *) netaddr,
                                       (const struct sockaddr_in6 *) netmask);
    return false;
}

// Turns a decimal prefix length into a netmask; null means full length. Returns -1 for an unknown
// family, an out-of-range length or malformed text, and leaves *mask untouched then.
int qx_sockaddr_cidr_mask(struct sockaddr_storage *mask, const char *numbits, int family)
{
    long bits;
    if (numbits == nullptr) {
        bits = (family == AF_INET) ? 32 : 128;
    } else {
        char *endptr;
        errno = 0;
        bits = strtol(numbits, &endptr, 10);
        // Rejects empty text, trailing characters as in "24x", and values that overflow long.
        if (*numbits == '\0' || *endptr != '\0' || errno != 0)
            return -1;
    }

    switch (family) {
        case AF_INET: {
            if (bits < 0 || bits > 32)
                return -1;
            struct sockaddr_in mask4;
            memset(&mask4, 0, sizeof(mask4));
            /* A shift by 32 is undefined; 0 bits is the empty mask. */
            uint32 maskl = bits > 0 ? (0xffffffffu << (32 - (int) bits)) : 0;
            // For 20 bits the shift is 12, giving 0xfffff000, or 255.255.240.0.
            mask4.sin_addr.s_addr = htonl(maskl);
            memcpy(mask, &mask4, sizeof(mask4));
            break;
        }
        case AF_INET6: {
            if (bits < 0 || bits > 128)
                return -1;
            struct sockaddr_in6 mask6;
            memset(&mask6, 0, sizeof(mask6));
            // Each byte uses up to 8 of the remaining bits. For 20 bits the first two bytes are
            // 0xff, the third has 4 bits left and becomes 0xf0, and the rest are 0.
            for (int i = 0; i < 16; i++) {
                if (bits <= 0)
                    mask6.sin6_addr.s6_addr[i] = 0;
                else if (bits >= 8)
                    mask6.sin6_addr.s6_addr[i] = 0xff;
                else
                    mask6.sin6_addr.s6_addr[i] = (uint8) ((0xff << (8 - (int) bits)) & 0xff);
                bits -= 8;
            }
            memcpy(mask, &mask6, sizeof(mask6));
            break;
        }
        default:
            return -1;
    }
    // Must follow the memcpy, which copies a zeroed family field over the start of *mask.
    mask->ss_family = (sa_family_t) family;
    return 0;
}

// Rewrites an IPv4 address in place as ::ffff:a.b.c.d. The input must be AF_INET, which is not
// checked, and the port becomes 0.
void qx_promote_v4_to_v6_addr(struct sockaddr_storage *addr)
{
    struct sockaddr_in addr4;
    struct sockaddr_in6 addr6;
    // Copy the IPv4 form out first, since the result overwrites the same storage.
    memcpy(&addr4, addr, sizeof(addr4));
    uint32 ip4 = ntohl(addr4.sin_addr.s_addr);

    memset(&addr6, 0, sizeof(addr6));
    addr6.sin6_family = AF_INET6;
    addr6.sin6_addr.s6_addr[10] = 0xff;
    addr6.sin6_addr.s6_addr[11] = 0xff;
    addr6.sin6_addr.s6_addr[12] = (uint8) ((ip4 >> 24) & 0xff);
    addr6.sin6_addr.s6_addr[13] = (uint8) ((ip4 >> 16) & 0xff);
    addr6.sin6_addr.s6_addr[14] = (uint8) ((ip4 >> 8) & 0xff);
    addr6.sin6_addr.s6_addr[15] = (uint8) (ip4 & 0xff);
    memcpy(addr, &addr6, sizeof(addr6));
}

// Companion to qx_promote_v4_to_v6_addr: a range test needs address, network and mask all in IPv6
// form.
void qx_promote_v4_to_v6_mask(struct sockaddr_storage *addr)
{
    struct sockaddr_in addr4;
    struct sockaddr_in6 addr6;
    memcpy(&addr4, addr, sizeof(addr4));
    uint32 ip4 = ntohl(addr4.sin_addr.s_addr);

    memset(&addr6, 0, sizeof(addr6));
    addr6.sin6_family = AF_INET6;
    for (int i = 0; i < 12; i++)
        addr6.sin6_addr.s6_addr[i] = 0xff;
    addr6.sin6_addr.s6_addr[12] = (uint8) ((ip4 >> 24) & 0xff);
    addr6.sin6_addr.s6_addr[13] = (uint8) ((ip4 >> 16) & 0xff);
    addr6.sin6_addr.s6_addr[14] = (uint8) ((ip4 >> 8) & 0xff);
    addr6.sin6_addr.s6_addr[15] = (uint8) (ip4 & 0xff);
    memcpy(addr, &addr6, sizeof(addr6));
}

/*
 * The interface list comes from the platform's getifaddrs, which gives each
 * address with its netmask for both families in one call.
 */
int qx_foreach_ifaddr(QxIfaddrCallback callback, void *cb_data)
{
    struct ifaddrs *ifa;
    if (getifaddrs(&ifa) < 0)
        return -1; /* errno says why (ENOMEM when memory ran out) */
    // Addresses passed on belong to the list freed below, so the callback must not keep the
    // pointers. Its result is not looked at, and it cannot end the walk early.
    for (struct ifaddrs *l = ifa; l != nullptr; l = l->ifa_next)
        run_ifaddr_callback(callback, cb_data, l->ifa_addr, l->ifa_netmask);
    freeifaddrs(ifa);
    return 0;
}
