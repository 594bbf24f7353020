/*
 * The abbreviated network printer: only the part of the address the mask
 * covers, then the mask length ("10.1/16", "2001:db8/32"). Failures are a
 * null result with errno set (EINVAL bad length, EMSGSIZE buffer too small).
 */
#include "corvex.h"

#include "utils/inet.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

char *fail(int err)
{
    errno = err;
    return nullptr;
}

char *inet_cidr_ntop_ipv4(const uint8 *src, int bits, char *dst, size_t size)
{
    char *odst = dst;
    if (bits < 0 || bits > 32)
        return fail(EINVAL);
    if (bits == 0) {
        if (size < sizeof "0")
            return fail(EMSGSIZE);
        *dst++ = '0';
        size--;
        *dst = '\0';
    }
    for (int b = bits / 8; b > 0; b--) {
        if (size <= sizeof "255.")
            return fail(EMSGSIZE);
        char *t = dst;
        dst += snprintf(dst, size, "%u", (unsigned) *src++);
        if (b > 1) {
            *dst++ = '.';
            *dst = '\0';
        }
        size -= (size_t) (dst - t);
    }
    int b = bits % 8;
    if (b > 0) {
        if (size <= sizeof ".255")
            return fail(EMSGSIZE);
        char *t = dst;
        if (dst != odst)
            *dst++ = '.';
        unsigned m = ((1u << b) - 1) << (8 - b);
        dst += snprintf(dst, size - (size_t) (dst - t), "%u", (unsigned) (*src & m));
        size -= (size_t) (dst - t);
    }
    if (size <= sizeof "/32")
        return fail(EMSGSIZE);
    snprintf(dst, size, "/%u", (unsigned) bits);
    return odst;
}

char *inet_cidr_ntop_ipv6(const uint8 *src, int bits, char *dst, size_t size)
{
    if (bits < 0 || bits > 128)
        return fail(EINVAL);
    char tmp[sizeof "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255/128" + 8];
    char *tp = tmp;
    if (bits == 0) {
        *tp++ = ':';
        *tp++ = ':';
        *tp = '\0';
    } else {
        uint8 inbuf[16] = {};
        int p = (bits + 7) / 8;
        memcpy(inbuf, src, (size_t) p);
        if (bits % 8 != 0)
            inbuf[p - 1] &= (uint8) (0xFF << (8 - bits % 8));
        int shown = std::max((bits + 15) / 16, 2);
        unsigned words[8];
        for (int i = 0; i < 8; i++)
            words[i] = ((unsigned) inbuf[2 * i] << 8) | inbuf[2 * i + 1];

        /* The longest run of zero words among those shown; the first of equals; one word counts. */
        int best_base = -1, best_len = 0, cur_base = -1, cur_len = 0;
        for (int i = 0; i < shown; i++) {
            if (words[i] == 0) {
                if (cur_base == -1) {
                    cur_base = i;
                    cur_len = 1;
                } else {
                    cur_len++;
                }
            } else if (cur_base != -1) {
                if (best_base == -1 || cur_len > best_len) {
                    best_base = cur_base;
                    best_len = cur_len;
                }
                cur_base = -1;
            }
        }
        if (cur_base != -1 && (best_base == -1 || cur_len > best_len)) {
            best_base = cur_base;
            best_len = cur_len;
        }

        bool embedded = best_base == 0 && best_len < shown &&
                        (best_len == 6 || (best_len == 5 && inbuf[10] == 0xFF && inbuf[11] == 0xFF) ||
                         (best_len == 7 && inbuf[14] != 0 && inbuf[15] != 1));
        for (int i = 0; i < shown; i++) {
            if (best_base != -1 && i >= best_base && i < best_base + best_len) {
                if (i == best_base)
                    *tp++ = ':';
                if (i == shown - 1)
                    *tp++ = ':';
                continue;
            }
            if (embedded && i == 7 && best_len == 7) {
                /* Seven zero words then one: the last word as a whole dotted IPv4 part, so it reads back. */
                tp += sprintf(tp, ":0.0.%u", (unsigned) inbuf[14]);
                if (bits > 120)
                    tp += sprintf(tp, ".%u", (unsigned) inbuf[15]);
                continue;
            }
            if (embedded && i == 6) {
                tp += sprintf(tp, ":%u.%u", (unsigned) inbuf[12], (unsigned) inbuf[13]);
                continue;
            }
            if (embedded && i == 7) {
                tp += sprintf(tp, ".%u", (unsigned) inbuf[14]);
                if (bits > 120)
                    tp += sprintf(tp, ".%u", (unsigned) inbuf[15]);
                continue;
            }
            if (tp != tmp)
                *tp++ = ':';
            tp += sprintf(tp, "%x", words[i]);
        }
        *tp = '\0';
    }
    tp += sprintf(tp, "/%u", (unsigned) bits);
    if ((size_t) (tp - tmp) + 1 > size)
        return fail(EMSGSIZE);
    memcpy(dst, tmp, (size_t) (tp - tmp) + 1);
    return dst;
}

} // namespace

char *inet_cidr_ntop(int af, const void *src, int bits, char *dst, size_t size)
{
    switch (af) {
    case ADDR_FAMILY_V4:
        return inet_cidr_ntop_ipv4((const uint8 *) src, bits, dst, size);
    case ADDR_FAMILY_V6:
        return inet_cidr_ntop_ipv6((const uint8 *) src, bits, dst, size);
    default:
        return fail(EAFNOSUPPORT);
    }
}
