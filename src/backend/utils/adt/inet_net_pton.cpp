/*
 * Address text parsers of inet and cidr: the IPv4 host form (inet), the
 * IPv4 network form with its classful default mask (cidr), and one IPv6
 * grammar for both. Plain routines on byte buffers: failures are -1 with
 * errno set (ENOENT bad text, EMSGSIZE too long), never an error report.
 */
#include "corvex.h"

#include "utils/inet.h"

#include <cerrno>
#include <cstring>

namespace {

bool is_digit(int ch) { return ch >= '0' && ch <= '9'; }

int hex_value(int ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

int fail(int err)
{
    errno = err;
    return -1;
}

/* Digits to the end of the text as a mask length; -1 on another character; saturates above 32. */
int mask_digits(const char *src)
{
    int bits = 0;
    for (; *src; src++) {
        if (!is_digit(*src))
            return -1;
        if (bits <= 32)
            bits = bits * 10 + (*src - '0');
    }
    return bits;
}

/* The network form: hexadecimal or dotted decimal, then "/bits" or a classful default. */
int inet_cidr_pton_ipv4(const char *src, uint8 *dst, int size)
{
    const uint8 *odst = dst;
    int ch = *src++;
    if (ch == '0' && (src[0] == 'x' || src[0] == 'X') && hex_value((unsigned char) src[1]) >= 0) {
        if (size <= 0)
            return fail(EMSGSIZE);
        int dirty = 0;
        int tmp = 0;
        src++;
        while ((ch = *src++) != '\0' && hex_value(ch) >= 0) {
            int n = hex_value(ch);
            tmp = dirty == 0 ? n : (tmp << 4) | n;
            if (++dirty == 2) {
                if (size-- <= 0)
                    return fail(EMSGSIZE);
                *dst++ = (uint8) tmp;
                dirty = 0;
            }
        }
        if (dirty) {
            if (size-- <= 0)
                return fail(EMSGSIZE);
            *dst++ = (uint8) (tmp << 4);
        }
        if (ch != '\0' && ch != '/')
            return fail(ENOENT);
    } else if (is_digit(ch)) {
        for (;;) {
            int tmp = 0;
            do {
                tmp = tmp * 10 + (ch - '0');
                if (tmp > 255)
                    return fail(ENOENT);
            } while ((ch = *src++) != '\0' && is_digit(ch));
            if (size-- <= 0)
                return fail(EMSGSIZE);
            *dst++ = (uint8) tmp;
            if (ch == '\0' || ch == '/')
                break;
            if (ch != '.')
                return fail(ENOENT);
            ch = *src++;
            if (!is_digit(ch))
                return fail(ENOENT);
        }
    } else {
        return fail(ENOENT);
    }

    int bits = -1;
    if (ch == '/') {
        if (!is_digit(*src) || dst == odst)
            return fail(ENOENT);
        bits = mask_digits(src);
        if (bits < 0)
            return fail(ENOENT);
        if (bits > 32)
            return fail(EMSGSIZE);
    }
    int written = (int) (dst - odst);
    if (bits == -1) {
        int first = odst[0];
        if (first >= 240)
            bits = 32;
        else if (first >= 224)
            bits = 8;
        else if (first >= 192)
            bits = 24;
        else if (first >= 128)
            bits = 16;
        else
            bits = 8;
        if (bits < written * 8)
            bits = written * 8;
        if (bits == 8 && odst[0] == 224)
            bits = 4;
    }
    while (bits > (int) (dst - odst) * 8) {
        if (size-- <= 0)
            return fail(EMSGSIZE);
        *dst++ = 0;
    }
    return bits;
}

/* The host form: one to four dotted octets, four without a mask. */
int inet_net_pton_ipv4(const char *src, uint8 *dst)
{
    const uint8 *odst = dst;
    int ch = *src++;
    if (!is_digit(ch))
        return fail(ENOENT);
    for (;;) {
        int tmp = 0;
        do {
            tmp = tmp * 10 + (ch - '0');
            if (tmp > 255)
                return fail(ENOENT);
        } while ((ch = *src++) != '\0' && is_digit(ch));
        if (dst - odst >= 4)
            return fail(EMSGSIZE);
        *dst++ = (uint8) tmp;
        if (ch == '\0' || ch == '/')
            break;
        if (ch != '.')
            return fail(ENOENT);
        ch = *src++;
        /* One trailing dot ends the list; what follows is judged below. */
        if (!is_digit(ch))
            break;
    }
    int bits = -1;
    int written = (int) (dst - odst);
    if (ch == '/' && is_digit(*src) && written > 0) {
        bits = mask_digits(src);
        if (bits < 0)
            return fail(ENOENT);
        if (bits > 32)
            return fail(EMSGSIZE);
    } else if (ch != '\0') {
        return fail(ENOENT);
    }
    if (bits == -1) {
        if (written != 4)
            return fail(ENOENT);
        bits = 32;
    } else if (bits / 8 > written) {
        return fail(ENOENT);
    }
    while (dst - odst < 4)
        *dst++ = 0;
    return bits;
}

/* An IPv6 mask length: digits only, no leading zero, at most 128. 1 and the length, else 0. */
int getbits(const char *src, int *bitsp)
{
    int n = 0;
    int val = 0;
    for (; *src; src++) {
        if (!is_digit(*src))
            return 0;
        if (n++ != 0 && val == 0)
            return 0;
        val = val * 10 + (*src - '0');
        if (val > 128)
            return 0;
    }
    if (n == 0)
        return 0;
    *bitsp = val;
    return 1;
}

/* An embedded IPv4 part into four bytes (missing octets stay zero), maybe with "/bits". */
int getv4(const char *src, uint8 *dst, int *bitsp)
{
    uint8 *odst = dst;
    int n = 0;
    int val = 0;
    int ch;
    while ((ch = *src++) != '\0') {
        if (is_digit(ch)) {
            if (n++ != 0 && val == 0)
                return 0;
            val = val * 10 + (ch - '0');
            if (val > 255)
                return 0;
            continue;
        }
        if (ch == '.' || ch == '/') {
            if (dst - odst > 3)
                return 0;
            *dst++ = (uint8) val;
            val = 0;
            n = 0;
            if (ch == '/')
                return getbits(src, bitsp);
            continue;
        }
        return 0;
    }
    if (n == 0)
        return 0;
    if (dst - odst > 3)
        return 0;
    *dst = (uint8) val;
    return 1;
}

int inet_cidr_pton_ipv6(const char *src, uint8 *dst, int size)
{
    if (size < 16)
        return fail(EMSGSIZE);
    uint8 tmp[16] = {};
    uint8 *tp = tmp;
    uint8 *endp = tmp + 16;
    uint8 *colonp = nullptr;
    if (*src == ':' && *++src != ':')
        return fail(ENOENT);
    const char *curtok = src;
    bool saw_xdigit = false;
    unsigned val = 0;
    int digits = 0;
    int bits = -1;
    int ch;
    while ((ch = *src++) != '\0') {
        int x = hex_value(ch);
        if (x >= 0) {
            val = (val << 4) | (unsigned) x;
            if (++digits > 4)
                return fail(ENOENT);
            saw_xdigit = true;
            continue;
        }
        if (ch == ':') {
            curtok = src;
            if (!saw_xdigit) {
                if (colonp != nullptr)
                    return fail(ENOENT);
                colonp = tp;
                continue;
            }
            if (*src == '\0')
                return fail(ENOENT);
            if (tp + 2 > endp)
                return fail(ENOENT);
            *tp++ = (uint8) (val >> 8);
            *tp++ = (uint8) val;
            saw_xdigit = false;
            digits = 0;
            val = 0;
            continue;
        }
        if (ch == '.' && tp + 4 <= endp && getv4(curtok, tp, &bits) > 0) {
            tp += 4;
            saw_xdigit = false;
            break;
        }
        if (ch == '/' && getbits(src, &bits) > 0)
            break;
        return fail(ENOENT);
    }
    if (saw_xdigit) {
        if (tp + 2 > endp)
            return fail(ENOENT);
        *tp++ = (uint8) (val >> 8);
        *tp++ = (uint8) val;
    }
    if (bits == -1)
        bits = 128;
    if (colonp != nullptr) {
        /* A gap stands for at least one zero group. */
        if (tp == endp)
            return fail(ENOENT);
        int n = (int) (tp - colonp);
        for (int i = 1; i <= n; i++) {
            endp[-i] = colonp[n - i];
            colonp[n - i] = 0;
        }
        tp = endp;
    }
    if (tp != endp)
        return fail(ENOENT);
    memcpy(dst, tmp, 16);
    return bits;
}

} // namespace

int inet_net_pton(int af, const char *src, void *dst, int size)
{
    switch (af) {
    case ADDR_FAMILY_V4:
        return size == -1 ? inet_net_pton_ipv4(src, (uint8 *) dst) : inet_cidr_pton_ipv4(src, (uint8 *) dst, size);
    case ADDR_FAMILY_V6:
        return inet_cidr_pton_ipv6(src, (uint8 *) dst, size == -1 ? 16 : size);
    default:
        return fail(EAFNOSUPPORT);
    }
}
