/*
 * Network address types (inet, cidr) and macaddr: their stored forms, the
 * address text parsers and the abbreviated printer, and the helpers the
 * planner uses to turn network containment into address ranges.
 */
#pragma once

#include "corvex.h"
#include "fmgr.h"
#include "varatt.h"

/* The system's own family codes; they travel in the binary form too. */
constexpr uint8 ADDR_FAMILY_V4 = 2;
constexpr uint8 ADDR_FAMILY_V6 = 3;

/* Family, mask length, address; only 4 or 16 address bytes are part of a value. */
struct InetStruct {
    uint8 family;
    uint8 bits;
    uint8 ipaddr[16];
};

/* The varlena of inet and cidr: header then the fields (a 1-byte header is possible when packed). */
struct InetValue {
    char vl_len_[4];
    InetStruct inet_data;
};

/* The fields of a value, whatever its header form. */
static inline InetStruct *inet_fields(const InetValue *v) { return (InetStruct *) VARDATA_ANY(v); }
/* Address bytes of a family code: 4, 16 or 0. */
static inline int ip_addrsize_of(int family) { return family == ADDR_FAMILY_V4 ? 4 : family == ADDR_FAMILY_V6 ? 16 : 0; }
static inline int ip_maxbits_of(int family) { return family == ADDR_FAMILY_V4 ? 32 : 128; }

/* An argument read with the packed access. */
static inline InetValue *DatumGetInetPP(Datum d) { return (InetValue *) qx_detoast_datum_packed((varlena *) DatumGetPointer(d)); }
#define QX_GETARG_INET_PP(n) DatumGetInetPP(QX_GETARG_DATUM(n))

/* A 48-bit hardware address, six bytes in written order. */
struct MacAddress {
    uint8 a, b, c, d, e, f;
};
static_assert(sizeof(MacAddress) == 6);

/*
 * Text parsers: family 2 or 3; size -1 for the host form (inet), else the
 * destination size (network form, cidr). Mask length, or -1 with errno set.
 */
int inet_net_pton(int af, const char *src, void *dst, int size);
/* The network's covered part and its mask length ("10.1/16"); dst, or null with errno set. */
char *inet_cidr_ntop(int af, const void *src, int bits, char *dst, size_t size);

/* Reads the text as inet (is_cidr false) or cidr; ereports on bad input. Result palloc'd. */
InetValue *network_in(const char *src, bool is_cidr);
/* True when no address bit beyond bits is set. */
bool addressOK(const uint8 *a, int bits, int family);
/* Cuts a zone suffix ("%eth0") off an IPv6 address text of the platform family, in place. */
void clean_ipv6_addr(int addr_family, char *addr);
struct SockAddr;
/* The numeric host (and service) text of an IPv4 or IPv6 socket address; false for other families or a failed lookup. */
bool socket_address_text(const SockAddr *sa, char *host, int hostlen, char *service, int servicelen);
/* The numeric image of an inet, cidr or macaddr datum for the selectivity estimators. */
double convert_network_to_scalar(Datum value, Oid typid);

/* The lowest address of the network of an inet/cidr datum, as an inet datum. */
Datum network_scan_first(Datum in);
/* The highest address of the network of an inet/cidr datum, as an inet datum. */
Datum network_scan_last(Datum in);
