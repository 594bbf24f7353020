/*
 * Network address types (inet, cidr): text and binary forms, the comparison
 * order, containment, renderings, derived addresses, mask changes, bitwise
 * and arithmetic operators, the connection's addresses, and the address
 * range the planner gives network containment.
 */
#include "corvex.h"

#include "utils/inet.h"

#include "access/hash.h"
#include "catalog/qx_oids.h"
#include "libzq/ifaddr.h"
#include "libzq/libzq-be.h"
#include "libzq/zqformat.h"
#include "port/inet_net_ntop.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netdb.h>

namespace {

int ip_family(const InetValue *v) { return inet_fields(v)->family; }
int ip_bits(const InetValue *v) { return inet_fields(v)->bits; }
uint8 *ip_addr(const InetValue *v) { return inet_fields(v)->ipaddr; }
int ip_addrsize(const InetValue *v) { return ip_addrsize_of(ip_family(v)); }
int ip_maxbits(const InetValue *v) { return ip_maxbits_of(ip_family(v)); }

/* A zero-filled value of the family with a 4-byte header sized to it. */
InetValue *new_inet(int family, int bits)
{
    InetValue *dst = (InetValue *) palloc0(sizeof(InetValue));
    dst->inet_data.family = (uint8) family;
    dst->inet_data.bits = (uint8) bits;
    SET_VARSIZE(dst, (uint32) (VARHDRSZ + 2 + ip_addrsize_of(family)));
    return dst;
}

/* A byte copy of the argument, header form kept. */
InetValue *copy_inet(const InetValue *src)
{
    Size len = VARSIZE_ANY(src);
    InetValue *dst = (InetValue *) palloc(len);
    memcpy(dst, src, len);
    return dst;
}

/* The first n bits of two byte strings: sign of the first difference. */
int bitncmp(const uint8 *l, const uint8 *r, int n)
{
    int b = n / 8;
    int x = memcmp(l, r, (size_t) b);
    if (x != 0 || n % 8 == 0)
        return x;
    uint8 lb = l[b], rb = r[b];
    for (b = n % 8; b > 0; b--) {
        if ((lb & 0x80) != (rb & 0x80))
            return (lb & 0x80) ? 1 : -1;
        lb = (uint8) (lb << 1);
        rb = (uint8) (rb << 1);
    }
    return 0;
}

int32 network_cmp_internal(const InetValue *a1, const InetValue *a2)
{
    if (ip_family(a1) != ip_family(a2))
        return ip_family(a1) - ip_family(a2);
    int order = bitncmp(ip_addr(a1), ip_addr(a2), std::min(ip_bits(a1), ip_bits(a2)));
    if (order != 0)
        return order;
    order = ip_bits(a1) - ip_bits(a2);
    if (order != 0)
        return order;
    return bitncmp(ip_addr(a1), ip_addr(a2), ip_maxbits(a1));
}

int32 compare_args(FunctionCallFrame *fcinfo)
{
    return network_cmp_internal(QX_GETARG_INET_PP(0), QX_GETARG_INET_PP(1));
}

/* Whether the first `bits` bits agree, both of one family. */
bool same_prefix(const InetValue *a, const InetValue *b, int bits)
{
    return ip_family(a) == ip_family(b) && bitncmp(ip_addr(a), ip_addr(b), bits) == 0;
}

const char *type_name(bool is_cidr) { return is_cidr ? "cidr" : "inet"; }

InetValue *network_recv(StringInfo buf, bool is_cidr)
{
    InetValue *addr = (InetValue *) palloc0(sizeof(InetValue));
    InetStruct *ip = &addr->inet_data;
    ip->family = (uint8) zq_getmsgbyte(buf);
    if (ip->family != ADDR_FAMILY_V4 && ip->family != ADDR_FAMILY_V6)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid address family in external \"%s\" value", type_name(is_cidr))));
    int bits = zq_getmsgbyte(buf);
    if (bits < 0 || bits > ip_maxbits_of(ip->family))
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid bits in external \"%s\" value", type_name(is_cidr))));
    ip->bits = (uint8) bits;
    (void) zq_getmsgbyte(buf); /* the sender's cidr flag */
    int nb = zq_getmsgbyte(buf);
    if (nb != ip_addrsize_of(ip->family))
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid length in external \"%s\" value", type_name(is_cidr))));
    for (int i = 0; i < nb; i++)
        ip->ipaddr[i] = (uint8) zq_getmsgbyte(buf);
    if (is_cidr && !addressOK(ip->ipaddr, bits, ip->family))
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("invalid external \"cidr\" value"),
                        errdetail("Value has bits set to right of mask.")));
    SET_VARSIZE(addr, (uint32) (VARHDRSZ + 2 + nb));
    return addr;
}

char *network_out(const InetValue *src, bool is_cidr)
{
    char tmp[50];
    if (qx_inet_net_ntop(ip_family(src), ip_addr(src), ip_bits(src), tmp, sizeof(tmp)) == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("could not format inet value: %m")));
    if (is_cidr && strchr(tmp, '/') == nullptr) {
        size_t len = strlen(tmp);
        snprintf(tmp + len, sizeof(tmp) - len, "/%u", (unsigned) ip_bits(src));
    }
    return pstrdup(tmp);
}

bytea *network_send(const InetValue *addr, bool is_cidr)
{
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendbyte(&buf, ip_family(addr));
    zq_sendbyte(&buf, ip_bits(addr));
    zq_sendbyte(&buf, is_cidr ? 1 : 0);
    int nb = ip_addrsize(addr);
    zq_sendbyte(&buf, nb);
    for (int i = 0; i < nb; i++)
        zq_sendbyte(&buf, ip_addr(addr)[i]);
    return zq_endtypsend(&buf);
}

/* The text of the address with its full mask length, so without "/n". */
void print_full(const InetValue *ip, char *tmp, size_t size, const char *routine = __builtin_FUNCTION())
{
    if (qx_inet_net_ntop(ip_family(ip), ip_addr(ip), ip_maxbits(ip), tmp, size) == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("could not format inet value: %m")));
}

void check_masklen(const InetValue *src, int32 &bits, const char *routine = __builtin_FUNCTION())
{
    if (bits == -1)
        bits = ip_maxbits(src);
    if (bits < 0 || bits > ip_maxbits(src))
        ereport_as(routine, ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid mask length: %d", bits)));
}

/* Clears every address bit from `bits` on. */
void clear_host_bits(uint8 *addr, int bits, int maxbits)
{
    int byte = bits / 8;
    int nbits = bits % 8;
    if (nbits != 0) {
        addr[byte] &= (uint8) ~(0xFF >> nbits);
        byte++;
    }
    for (; byte < maxbits / 8; byte++)
        addr[byte] = 0;
}

/* The address plus a signed count, family and mask kept; out of range is an error. */
InetValue *internal_inetpl(const InetValue *ip, int64 addend)
{
    InetValue *dst = new_inet(ip_family(ip), ip_bits(ip));
    const uint8 *pip = ip_addr(ip);
    uint8 *pdst = ip_addr(dst);
    int carry = 0;
    for (int nb = ip_addrsize(ip) - 1; nb >= 0; nb--) {
        carry = pip[nb] + (int) (addend & 0xFF) + carry;
        pdst[nb] = (uint8) (carry & 0xFF);
        carry >>= 8;
        /* Exact division: a negative count tends to -1, never to 0. */
        addend &= ~((int64) 0xFF);
        addend /= 0x100;
    }
    if (!((addend == 0 && carry == 0) || (addend == -1 && carry == 1)))
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("result is out of range")));
    return dst;
}

} // namespace

bool socket_address_text(const SockAddr *sa, char *host, int hostlen, char *service, int servicelen)
{
    int family = sa->addr.ss_family;
    if (family != AF_INET && family != AF_INET6)
        return false;
    host[0] = '\0';
    if (service != nullptr)
        service[0] = '\0';
    if (qx_getnameinfo_all(&sa->addr, (int) sa->salen, host, hostlen, service, servicelen,
                           NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    clean_ipv6_addr(family, host);
    return true;
}

namespace {

Datum connection_addr(FunctionCallFrame *fcinfo, bool remote)
{
    ClientPort *port = MyProcPort;
    char host[NI_MAXHOST];
    if (port == nullptr ||
        !socket_address_text(remote ? &port->remote_address : &port->local_address, host, sizeof(host), nullptr, 0))
        QX_RETURN_NULL();
    return PointerGetDatum(network_in(host, false));
}

Datum connection_port(FunctionCallFrame *fcinfo, bool remote)
{
    ClientPort *port = MyProcPort;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (port == nullptr || !socket_address_text(remote ? &port->remote_address : &port->local_address, host,
                                                sizeof(host), service, sizeof(service)))
        QX_RETURN_NULL();
    return DirectFunctionCall1(int4in, CStringGetDatum(service));
}

} // namespace

/* ---- input and output ---- */

InetValue *network_in(const char *src, bool is_cidr)
{
    InetValue *dst = (InetValue *) palloc0(sizeof(InetValue));
    InetStruct *ip = &dst->inet_data;
    ip->family = strchr(src, ':') != nullptr ? ADDR_FAMILY_V6 : ADDR_FAMILY_V4;
    int bits = inet_net_pton(ip->family, src, ip->ipaddr, is_cidr ? ip_addrsize_of(ip->family) : -1);
    if (bits < 0 || bits > ip_maxbits_of(ip->family))
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for type %s: \"%s\"", type_name(is_cidr), src)));
    if (is_cidr && !addressOK(ip->ipaddr, bits, ip->family))
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("invalid cidr value: \"%s\"", src),
                        errdetail("Value has bits set to right of mask.")));
    ip->bits = (uint8) bits;
    SET_VARSIZE(dst, (uint32) (VARHDRSZ + 2 + ip_addrsize_of(ip->family)));
    return dst;
}

bool addressOK(const uint8 *a, int bits, int family)
{
    int maxbits = ip_maxbits_of(family);
    if (bits == maxbits)
        return true;
    int byte = bits / 8;
    int nbits = bits % 8;
    uint8 mask = nbits == 0 ? 0xFF : (uint8) (0xFF >> nbits);
    for (; byte < maxbits / 8; byte++, mask = 0xFF)
        if (a[byte] & mask)
            return false;
    return true;
}

void clean_ipv6_addr(int addr_family, char *addr)
{
    if (addr_family == AF_INET6) {
        char *pct = strchr(addr, '%');
        if (pct != nullptr)
            *pct = '\0';
    }
}

Datum inet_in(QX_FUNCTION_ARGS) { return PointerGetDatum(network_in(QX_GETARG_CSTRING(0), false)); }
Datum cidr_in(QX_FUNCTION_ARGS) { return PointerGetDatum(network_in(QX_GETARG_CSTRING(0), true)); }
Datum inet_out(QX_FUNCTION_ARGS) { QX_RETURN_CSTRING(network_out(QX_GETARG_INET_PP(0), false)); }
Datum cidr_out(QX_FUNCTION_ARGS) { QX_RETURN_CSTRING(network_out(QX_GETARG_INET_PP(0), true)); }
Datum inet_recv(QX_FUNCTION_ARGS) { return PointerGetDatum(network_recv((StringInfo) QX_GETARG_POINTER(0), false)); }
Datum cidr_recv(QX_FUNCTION_ARGS) { return PointerGetDatum(network_recv((StringInfo) QX_GETARG_POINTER(0), true)); }
Datum inet_send(QX_FUNCTION_ARGS) { return PointerGetDatum(network_send(QX_GETARG_INET_PP(0), false)); }
Datum cidr_send(QX_FUNCTION_ARGS) { return PointerGetDatum(network_send(QX_GETARG_INET_PP(0), true)); }

/* ---- order, hash, containment ---- */

Datum network_lt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) < 0); }
Datum network_le(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) <= 0); }
Datum network_eq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) == 0); }
Datum network_ge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) >= 0); }
Datum network_gt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) > 0); }
Datum network_ne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) != 0); }
Datum network_cmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(compare_args(fcinfo)); }

Datum hashinet(QX_FUNCTION_ARGS)
{
    InetValue *addr = QX_GETARG_INET_PP(0);
    return UInt32GetDatum(hash_any(&inet_fields(addr)->family, 2 + ip_addrsize(addr)));
}

Datum network_sub(QX_FUNCTION_ARGS)
{
    InetValue *a = QX_GETARG_INET_PP(0), *b = QX_GETARG_INET_PP(1);
    QX_RETURN_BOOL(ip_bits(a) > ip_bits(b) && same_prefix(a, b, ip_bits(b)));
}

Datum network_subeq(QX_FUNCTION_ARGS)
{
    InetValue *a = QX_GETARG_INET_PP(0), *b = QX_GETARG_INET_PP(1);
    QX_RETURN_BOOL(ip_bits(a) >= ip_bits(b) && same_prefix(a, b, ip_bits(b)));
}

Datum network_sup(QX_FUNCTION_ARGS)
{
    InetValue *a = QX_GETARG_INET_PP(0), *b = QX_GETARG_INET_PP(1);
    QX_RETURN_BOOL(ip_bits(a) < ip_bits(b) && same_prefix(a, b, ip_bits(a)));
}

Datum network_supeq(QX_FUNCTION_ARGS)
{
    InetValue *a = QX_GETARG_INET_PP(0), *b = QX_GETARG_INET_PP(1);
    QX_RETURN_BOOL(ip_bits(a) <= ip_bits(b) && same_prefix(a, b, ip_bits(a)));
}

/* ---- renderings and accessors ---- */

Datum network_host(QX_FUNCTION_ARGS)
{
    InetValue *ip = QX_GETARG_INET_PP(0);
    char tmp[50];
    print_full(ip, tmp, sizeof(tmp));
    char *slash = strchr(tmp, '/');
    if (slash != nullptr)
        *slash = '\0';
    return PointerGetDatum(cstring_to_text(tmp));
}

Datum network_show(QX_FUNCTION_ARGS)
{
    InetValue *ip = QX_GETARG_INET_PP(0);
    char tmp[50];
    print_full(ip, tmp, sizeof(tmp));
    if (strchr(tmp, '/') == nullptr) {
        size_t len = strlen(tmp);
        snprintf(tmp + len, sizeof(tmp) - len, "/%u", (unsigned) ip_bits(ip));
    }
    return PointerGetDatum(cstring_to_text(tmp));
}

Datum inet_abbrev(QX_FUNCTION_ARGS)
{
    InetValue *ip = QX_GETARG_INET_PP(0);
    char tmp[50];
    if (qx_inet_net_ntop(ip_family(ip), ip_addr(ip), ip_bits(ip), tmp, sizeof(tmp)) == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("could not format inet value: %m")));
    return PointerGetDatum(cstring_to_text(tmp));
}

Datum cidr_abbrev(QX_FUNCTION_ARGS)
{
    InetValue *ip = QX_GETARG_INET_PP(0);
    char tmp[50];
    if (inet_cidr_ntop(ip_family(ip), ip_addr(ip), ip_bits(ip), tmp, sizeof(tmp)) == nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION), errmsg("could not format cidr value: %m")));
    return PointerGetDatum(cstring_to_text(tmp));
}

Datum network_masklen(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT32(ip_bits(QX_GETARG_INET_PP(0)));
}

Datum network_family(QX_FUNCTION_ARGS)
{
    int family = ip_family(QX_GETARG_INET_PP(0));
    QX_RETURN_INT32(family == ADDR_FAMILY_V4 ? 4 : family == ADDR_FAMILY_V6 ? 6 : 0);
}

/* ---- derived addresses ---- */

Datum network_broadcast(QX_FUNCTION_ARGS)
{
    InetValue *ip = QX_GETARG_INET_PP(0);
    InetValue *dst = new_inet(ip_family(ip), ip_bits(ip));
    int bits = ip_bits(ip);
    for (int byte = 0; byte < ip_addrsize(ip); byte++) {
        uint8 mask;
        if (bits >= 8) {
            mask = 0x00;
            bits -= 8;
        } else if (bits == 0) {
            mask = 0xFF;
        } else {
            mask = (uint8) (0xFF >> bits);
            bits = 0;
        }
        ip_addr(dst)[byte] = (uint8) (ip_addr(ip)[byte] | mask);
    }
    return PointerGetDatum(dst);
}

Datum network_network(QX_FUNCTION_ARGS)
{
    InetValue *ip = QX_GETARG_INET_PP(0);
    InetValue *dst = new_inet(ip_family(ip), ip_bits(ip));
    memcpy(ip_addr(dst), ip_addr(ip), (size_t) ip_addrsize(ip));
    clear_host_bits(ip_addr(dst), ip_bits(ip), ip_maxbits(ip));
    return PointerGetDatum(dst);
}

Datum network_netmask(QX_FUNCTION_ARGS)
{
    InetValue *ip = QX_GETARG_INET_PP(0);
    InetValue *dst = new_inet(ip_family(ip), ip_maxbits(ip));
    for (int i = 0; i < ip_bits(ip); i++)
        ip_addr(dst)[i / 8] |= (uint8) (0x80 >> (i % 8));
    return PointerGetDatum(dst);
}

Datum network_hostmask(QX_FUNCTION_ARGS)
{
    InetValue *ip = QX_GETARG_INET_PP(0);
    InetValue *dst = new_inet(ip_family(ip), ip_maxbits(ip));
    for (int i = ip_bits(ip); i < ip_maxbits(ip); i++)
        ip_addr(dst)[i / 8] |= (uint8) (0x80 >> (i % 8));
    return PointerGetDatum(dst);
}

/* ---- mask changes ---- */

Datum inet_set_masklen(QX_FUNCTION_ARGS)
{
    InetValue *src = QX_GETARG_INET_PP(0);
    int32 bits = QX_GETARG_INT32(1);
    check_masklen(src, bits);
    InetValue *dst = copy_inet(src);
    inet_fields(dst)->bits = (uint8) bits;
    return PointerGetDatum(dst);
}

Datum cidr_set_masklen(QX_FUNCTION_ARGS)
{
    InetValue *src = QX_GETARG_INET_PP(0);
    int32 bits = QX_GETARG_INT32(1);
    check_masklen(src, bits);
    InetValue *dst = copy_inet(src);
    inet_fields(dst)->bits = (uint8) bits;
    clear_host_bits(ip_addr(dst), bits, ip_maxbits(dst));
    return PointerGetDatum(dst);
}

Datum inet_to_cidr(QX_FUNCTION_ARGS)
{
    InetValue *src = QX_GETARG_INET_PP(0);
    int bits = ip_bits(src);
    if (bits < 0 || bits > ip_maxbits(src))
        elog(ERROR, "invalid inet bit length: %d", bits);
    InetValue *dst = copy_inet(src);
    clear_host_bits(ip_addr(dst), bits, ip_maxbits(dst));
    return PointerGetDatum(dst);
}

/* ---- bitwise and arithmetic operators ---- */

Datum inetnot(QX_FUNCTION_ARGS)
{
    InetValue *ip = QX_GETARG_INET_PP(0);
    InetValue *dst = new_inet(ip_family(ip), ip_bits(ip));
    for (int i = 0; i < ip_addrsize(ip); i++)
        ip_addr(dst)[i] = (uint8) ~ip_addr(ip)[i];
    return PointerGetDatum(dst);
}

namespace {

Datum inet_bitwise(FunctionCallFrame *fcinfo, bool is_and, const char *routine = __builtin_FUNCTION())
{
    InetValue *ip = QX_GETARG_INET_PP(0), *ip2 = QX_GETARG_INET_PP(1);
    if (ip_family(ip) != ip_family(ip2))
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("cannot %s inet values of different sizes", is_and ? "AND" : "OR")));
    InetValue *dst = new_inet(ip_family(ip), std::max(ip_bits(ip), ip_bits(ip2)));
    for (int i = 0; i < ip_addrsize(ip); i++)
        ip_addr(dst)[i] = is_and ? (uint8) (ip_addr(ip)[i] & ip_addr(ip2)[i]) : (uint8) (ip_addr(ip)[i] | ip_addr(ip2)[i]);
    return PointerGetDatum(dst);
}

} // namespace

Datum inetand(QX_FUNCTION_ARGS) { return inet_bitwise(fcinfo, true); }
Datum inetor(QX_FUNCTION_ARGS) { return inet_bitwise(fcinfo, false); }

Datum inetpl(QX_FUNCTION_ARGS)
{
    return PointerGetDatum(internal_inetpl(QX_GETARG_INET_PP(0), QX_GETARG_INT64(1)));
}

Datum inetmi_int8(QX_FUNCTION_ARGS)
{
    InetValue *ip = QX_GETARG_INET_PP(0);
    int64 count = QX_GETARG_INT64(1);
    /* Subtracting the most negative count adds 2^63, which no int64 holds: add it in two steps. */
    if (count == INT64_MIN)
        return PointerGetDatum(internal_inetpl(internal_inetpl(ip, INT64_MAX), 1));
    return PointerGetDatum(internal_inetpl(ip, -count));
}

Datum inetmi(QX_FUNCTION_ARGS)
{
    InetValue *ip = QX_GETARG_INET_PP(0), *ip2 = QX_GETARG_INET_PP(1);
    if (ip_family(ip) != ip_family(ip2))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("cannot subtract inet values of different sizes")));
    uint64 res = 0;
    int byte = 0;
    int carry = 1;
    for (int nb = ip_addrsize(ip) - 1; nb >= 0; nb--, byte++) {
        carry = ip_addr(ip)[nb] + (~ip_addr(ip2)[nb] & 0xFF) + carry;
        int lobyte = carry & 0xFF;
        if (byte < (int) sizeof(int64)) {
            res |= (uint64) lobyte << (byte * 8);
        } else if ((int64) res < 0 ? lobyte != 0xFF : lobyte != 0) {
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("result is out of range")));
        }
        carry >>= 8;
    }
    /* A borrow out of a short address: the difference is negative. */
    if (carry == 0 && byte < (int) sizeof(int64))
        res |= ~(uint64) 0 << (byte * 8);
    QX_RETURN_INT64((int64) res);
}

/* ---- the connection's addresses ---- */

Datum inet_client_addr(QX_FUNCTION_ARGS) { return connection_addr(fcinfo, true); }
Datum inet_server_addr(QX_FUNCTION_ARGS) { return connection_addr(fcinfo, false); }
Datum inet_client_port(QX_FUNCTION_ARGS) { return connection_port(fcinfo, true); }
Datum inet_server_port(QX_FUNCTION_ARGS) { return connection_port(fcinfo, false); }

/* ---- planner and estimator support ---- */

Datum network_scan_first(Datum in)
{
    return DirectFunctionCall1(network_network, in);
}

Datum network_scan_last(Datum in)
{
    return DirectFunctionCall2(inet_set_masklen, DirectFunctionCall1(network_broadcast, in), Int32GetDatum(-1));
}

double convert_network_to_scalar(Datum value, Oid typid)
{
    switch (typid) {
    case INETOID:
    case CIDROID: {
        InetValue *ip = DatumGetInetPP(value);
        double res = ip_family(ip);
        int len = ip_family(ip) == ADDR_FAMILY_V4 ? 4 : 5;
        for (int i = 0; i < len; i++)
            res = res * 256 + ip_addr(ip)[i];
        return res;
    }
    case MACADDROID: {
        const MacAddress *mac = (const MacAddress *) DatumGetPointer(value);
        double hi = ((double) mac->a * 65536) + ((double) mac->b * 256) + mac->c;
        double lo = ((double) mac->d * 65536) + ((double) mac->e * 256) + mac->f;
        return hi * 16777216 + lo;
    }
    default:
        elog(ERROR, "unsupported type: %u", typid);
        qx_unreachable();
    }
}
