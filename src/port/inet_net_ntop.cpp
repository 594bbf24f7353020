/*
 * Network address text with a prefix length: all four IPv4 octets, IPv6 in
 * lower-case hexadecimal with the longest zero run compressed and the
 * IPv4-compatible and IPv4-mapped forms ending in a dotted quad.
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "port/inet_net_ntop.h"

#include <netinet/in.h>

/* Unsigned decimal and lower-case hexadecimal without a formatter: output is on the hot path of inet output. */
static char *put_decimal(char *dst, unsigned v)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = (char) ('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        *dst++ = digits[--n];
    *dst = '\0';
    return dst;
}

static char *put_hex(char *dst, unsigned v)
{
    static const char hex[] = "0123456789abcdef";
    char digits[8];
    int n = 0;
    do {
        digits[n++] = hex[v & 0xF];
        v >>= 4;
    } while (v != 0);
    while (n > 0)
        *dst++ = digits[--n];
    *dst = '\0';
    return dst;
}

static char *inet_net_ntop_ipv4(const unsigned char *src, int bits, char *dst, size_t size)
{
    char *odst = dst;

    if (bits < 0 || bits > 32) {
        errno = EINVAL;
        return nullptr;
    }
    for (int b = 0; b < 4; b++) {
        if (size <= sizeof ".255")
            goto emsgsize;
        char *t = dst;
        if (dst != odst)
            *dst++ = '.';
        dst = put_decimal(dst, src[b]);
        size -= (size_t) (dst - t);
    }
    if (bits != 32) {
        if (size <= sizeof "/32")
            goto emsgsize;
        *dst++ = '/';
        dst = put_decimal(dst, (unsigned) bits);
    }
    return odst;

emsgsize:
    errno = EMSGSIZE;
    return nullptr;
}

static char *inet_net_ntop_ipv6(const unsigned char *src, int bits, char *dst, size_t size)
{
    /* Longest possible text: "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255/128". */
    char tmp[sizeof "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255/128" + 8];
    char *tp = tmp;
    unsigned int words[8];
    struct {
        int base, len;
    } best = {-1, 0}, cur = {-1, 0};

    if (bits < -1 || bits > 128) {
        errno = EINVAL;
        return nullptr;
    }

    for (int i = 0; i < 8; i++)
        words[i] = ((unsigned int) src[2 * i] << 8) | src[2 * i + 1];

    /* The longest run of zero words; the first one wins a tie. */
    for (int i = 0; i < 8; i++) {
        if (words[i] == 0) {
            if (cur.base == -1)
                cur = {i, 1};
            else
                cur.len++;
        } else if (cur.base != -1) {
            if (best.base == -1 || cur.len > best.len)
                best = cur;
            cur.base = -1;
        }
    }
    if (cur.base != -1 && (best.base == -1 || cur.len > best.len))
        best = cur;
    if (best.base != -1 && best.len < 2)
        best.base = -1;

    for (int i = 0; i < 8; i++) {
        if (best.base != -1 && i >= best.base && i < best.base + best.len) {
            if (i == best.base)
                *tp++ = ':';
            continue;
        }
        if (i != 0)
            *tp++ = ':';
        if (i == 6 && best.base == 0 &&
            (best.len == 6 || (best.len == 5 && words[5] == 0xffff))) {
            for (int b = 12; b < 16; b++) {
                if (b != 12)
                    *tp++ = '.';
                tp = put_decimal(tp, src[b]);
            }
            break;
        }
        tp = put_hex(tp, words[i]);
    }
    if (best.base != -1 && best.base + best.len == 8)
        *tp++ = ':';
    *tp = '\0';

    if (bits != -1 && bits != 128) {
        *tp++ = '/';
        tp = put_decimal(tp, (unsigned) bits);
    }

    if ((size_t) (tp - tmp) + 1 > size) {
        errno = EMSGSIZE;
        return nullptr;
    }
    memcpy(dst, tmp, (size_t) (tp - tmp) + 1);
    return dst;
}

char *qx_inet_net_ntop(int af, const void *src, int bits, char *dst, size_t size)
{
    switch (af) {
    case AF_INET:
        return inet_net_ntop_ipv4((const unsigned char *) src, bits, dst, size);
    case QX_AF_INET6:
    case AF_INET6:
        return inet_net_ntop_ipv6((const unsigned char *) src, bits, dst, size);
    default:
        errno = EAFNOSUPPORT;
        return nullptr;
    }
}
