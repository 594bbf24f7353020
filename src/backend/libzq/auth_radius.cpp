/*
 * The radius method: the client's clear-text password goes, hidden with the
 * shared secret, in one Access-Request over UDP to the server of the access
 * rule, and only a verified Access-Accept admits the client.
 *
 * Beyond the classic packet checks, every request carries a
 * Message-Authenticator (HMAC-MD5 of the packet with the secret) as its
 * first attribute, and a reply counts only when it comes from the address
 * and port the request went to and carries a valid Message-Authenticator
 * itself: the response signature alone can be forged by anyone who once saw
 * a request and its reply.
 */
#include "corvex.h"

#include "libzq/auth.h"
#include "libzq/hba.h"
#include "libzq/ifaddr.h"
#include "libzq/libzq-be.h"
#include "libzq/md5.h"
#include "utils/datetime.h"
#include "utils/timestamp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>

namespace {

// One request goes out and one verified answer decides. CheckRADIUSAuth resolves the server, asks
// the client for the password, builds the packet attribute by attribute, and passes it to
// radius_exchange, which sends it and filters what arrives until a deadline. The packet's own
// length field is the running end of the data: radius_add_attribute reads it to find where to
// write and then advances it. The order of building matters, because the Message-Authenticator
// must be the first attribute yet be computed last. The request's random vector must stay
// unchanged afterwards, since both reply checks use it.
constexpr int RADIUS_VECTOR_LENGTH = 16;
// Code, id and a two-byte length, then the authenticator: 20 bytes, which is also the offset of
// the first attribute.
constexpr int RADIUS_HEADER_LENGTH = 4 + RADIUS_VECTOR_LENGTH;
// The hiding step below uses a single 16-byte MD5 block, so a longer password has no key bytes to
// be hidden with.
constexpr int RADIUS_MAX_PASSWORD_LENGTH = 16;
constexpr long RADIUS_TIMEOUT_SECONDS = 3;

constexpr uint8 RADIUS_ACCESS_REQUEST = 1;
constexpr uint8 RADIUS_ACCESS_ACCEPT = 2;
constexpr uint8 RADIUS_ACCESS_REJECT = 3;

constexpr uint8 RADIUS_USER_NAME = 1;
constexpr uint8 RADIUS_PASSWORD = 2;
constexpr uint8 RADIUS_SERVICE_TYPE = 6;
constexpr uint8 RADIUS_NAS_IDENTIFIER = 32;
constexpr uint8 RADIUS_MESSAGE_AUTHENTICATOR = 80;

constexpr uint32 RADIUS_AUTHENTICATE_ONLY = 8;

/* The packet's length field, in host order. */
uint16 packet_length(const RadiusPacket *packet)
{
    return (uint16) ((packet->length[0] << 8) | packet->length[1]);
}

// Stores the length high byte first, as it travels: 300 becomes 1 and 44, which packet_length
// reads back as 256 + 44.
void set_packet_length(RadiusPacket *packet, uint16 len)
{
    packet->length[0] = (uint8) (len >> 8);
    packet->length[1] = (uint8) (len & 0xff);
}

/*
 * The Message-Authenticator of the len bytes at bytes: HMAC-MD5 with the
 * secret, over the packet with the attribute's own value counted as zeros
 * (the caller zeroes it) and, in a reply, the request's authenticator in the
 * authenticator field (the caller puts it there).
 */
bool message_authenticator(const uint8 *bytes, size_t len, const char *secret, uint8 *out)
{
    // The digest must fill the attribute's 16 bytes exactly. For the request, out points into the
    // packet itself, at the zeroed value the digest replaces.
    unsigned int outlen = 0;
    return HMAC(EVP_md5(), secret, (int) strlen(secret), bytes, len, out, &outlen) != nullptr &&
           outlen == RADIUS_VECTOR_LENGTH;
}

/*
 * Whether the reply of len bytes (header checked) carries exactly one
 * well-formed Message-Authenticator that is right for the request's
 * authenticator and the secret; a malformed attribute list fails too.
 */
bool reply_authenticator_valid(const uint8 *reply, int len, const uint8 *request_vector, const char *secret)
{
    // Offset of the attribute's value within the reply, or -1 while none has been seen.
    int found = -1;
    // Walks the attributes by their own length bytes. In a 38-byte reply with just this attribute,
    // pos is 20 and alen 18, so found becomes 22 and pos reaches 38, ending the walk.
    for (int pos = RADIUS_HEADER_LENGTH; pos < len;) {
        if (pos + 2 > len)
            return false;
        int alen = reply[pos + 1];
        // The length byte counts the type and length bytes too, so less than 2 is malformed, and a
        // zero would keep the loop on the same spot forever. The second test stops an attribute
        // from reaching past the received bytes.
        if (alen < 2 || pos + alen > len)
            return false;
        if (reply[pos] == RADIUS_MESSAGE_AUTHENTICATOR) {
            // A second occurrence is refused, so there is no question of which one was verified.
            // The length test guarantees that the 16 bytes read at found lie within the reply.
            if (found >= 0 || alen != 2 + RADIUS_VECTOR_LENGTH)
                return false;
            found = pos + 2;
        }
        pos += alen;
    }
    if (found < 0)
        return false;
    // Worked on as a copy because the caller still needs the reply as received. It fits, since the
    // reply was read into a buffer of the same size.
    uint8 copy[RADIUS_BUFFER_SIZE];
    memcpy(copy, reply, (size_t) len);
    memcpy(copy + 4, request_vector, RADIUS_VECTOR_LENGTH);
    memset(copy + found, 0, RADIUS_VECTOR_LENGTH);
    uint8 expected[RADIUS_VECTOR_LENGTH];
    if (!message_authenticator(copy, (size_t) len, secret, expected))
        return false;
    // Gathers the differences of all 16 bytes before deciding, so the time taken does not tell
    // where the first mismatch lies.
    uint8 diff = 0;
    for (int i = 0; i < RADIUS_VECTOR_LENGTH; i++)
        diff |= (uint8) (expected[i] ^ reply[found + i]);
    return diff == 0;
}

/* Whether two socket addresses are the same host address (ports not compared). */
bool same_address(const struct sockaddr_storage *a, const struct sockaddr_storage *b)
{
    // Address families must agree, and a family other than IPv4 and IPv6 never matches.
    if (a->ss_family != b->ss_family)
        return false;
    if (a->ss_family == AF_INET)
        return memcmp(&((const struct sockaddr_in *) a)->sin_addr, &((const struct sockaddr_in *) b)->sin_addr,
                      sizeof(struct in_addr)) == 0;
    if (a->ss_family == AF_INET6)
        return memcmp(&((const struct sockaddr_in6 *) a)->sin6_addr, &((const struct sockaddr_in6 *) b)->sin6_addr,
                      sizeof(struct in6_addr)) == 0;
    return false;
}

// Returns the port in host order. Whatever is not IPv6 is read as IPv4, so callers compare the
// addresses with same_address first.
int address_port(const struct sockaddr_storage *a)
{
    if (a->ss_family == AF_INET6)
        return ntohs(((const struct sockaddr_in6 *) a)->sin6_port);
    return ntohs(((const struct sockaddr_in *) a)->sin_port);
}

/* Sends the finished request and waits for a verified answer: STATUS_OK on Access-Accept, else STATUS_ERROR. */
int radius_exchange(ClientPort *port, const struct addrinfo *server, RadiusPacket *packet, const char *secret)
{
    int sock = socket(server->ai_family, SOCK_DGRAM, 0);
    if (sock < 0) {
        ereport(LOG, (errmsg("could not create RADIUS socket: %m")));
        return STATUS_ERROR;
    }
    // The port stays zero, so the system picks a free one; the address family follows the
    // server's.
    struct sockaddr_storage local = {};
    socklen_t local_len;
    if (server->ai_family == AF_INET6) {
        auto *l6 = (struct sockaddr_in6 *) &local;
        l6->sin6_family = AF_INET6;
        l6->sin6_addr = in6addr_any;
        local_len = sizeof(*l6);
    } else {
        auto *l4 = (struct sockaddr_in *) &local;
        l4->sin_family = AF_INET;
        l4->sin_addr.s_addr = INADDR_ANY;
        local_len = sizeof(*l4);
    }
    if (bind(sock, (struct sockaddr *) &local, local_len) != 0) {
        ereport(LOG, (errmsg("could not bind local RADIUS socket: %m")));
        close(sock);
        return STATUS_ERROR;
    }
    // Sends just the bytes in use, not the whole buffer. The request is sent once and not repeated
    // if no answer comes.
    uint16 length = packet_length(packet);
    if (sendto(sock, packet, length, 0, server->ai_addr, server->ai_addrlen) < 0) {
        ereport(LOG, (errmsg("could not send RADIUS packet: %m")));
        close(sock);
        return STATUS_ERROR;
    }
    struct sockaddr_storage server_addr = {};
    memcpy(&server_addr, server->ai_addr, server->ai_addrlen);
    int server_port = address_port(&server_addr);

    // A fixed end point rather than a timeout per wait: ignored packets and interrupted waits do
    // not extend it. If a stray packet arrives after 1 second, the next select waits at most the
    // remaining 2.
    TimestampMicros deadline = GetCurrentTimestamp() + RADIUS_TIMEOUT_SECONDS * USECS_PER_SEC;
    for (;;) {
        TimestampMicros left = deadline - GetCurrentTimestamp();
        if (left <= 0) {
            ereport(LOG, (errmsg("timeout waiting for RADIUS response")));
            close(sock);
            return STATUS_ERROR;
        }
        // Rebuilt on each pass, as select may change both the timeout and the set. With 2500000
        // microseconds left, it becomes 2 seconds and 500000 microseconds.
        struct timeval timeout;
        timeout.tv_sec = (time_t) (left / USECS_PER_SEC);
        timeout.tv_usec = (suseconds_t) (left % USECS_PER_SEC);
        fd_set fdset;
        FD_ZERO(&fdset);
        FD_SET(sock, &fdset);
        int r = select(sock + 1, &fdset, nullptr, nullptr, &timeout);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ereport(LOG, (errmsg("could not check status on RADIUS socket: %m")));
            close(sock);
            return STATUS_ERROR;
        }
        if (r == 0) {
            ereport(LOG, (errmsg("timeout waiting for RADIUS response")));
            close(sock);
            return STATUS_ERROR;
        }

        uint8 reply[RADIUS_BUFFER_SIZE];
        struct sockaddr_storage from = {};
        socklen_t fromlen = sizeof(from);
        ssize_t got = recvfrom(sock, reply, sizeof(reply), 0, (struct sockaddr *) &from, &fromlen);
        if (got < 0) {
            ereport(LOG, (errmsg("could not read RADIUS response: %m")));
            close(sock);
            return STATUS_ERROR;
        }
        // From here on, a packet that fails a check is logged and skipped instead of ending the
        // login, so a stray or forged one cannot displace the real answer that may still follow.
        int len = (int) got;
        /* Anyone who can reach the socket may send; only the server's own address counts. */
        if (!same_address(&from, &server_addr)) {
            char host[NI_MAXHOST];
            host[0] = '\0';
            qx_getnameinfo_all(&from, (int) fromlen, host, sizeof(host), nullptr, 0, NI_NUMERICHOST);
            ereport(LOG, (errmsg("RADIUS response was sent from incorrect address: %s", host)));
            continue;
        }
        if (address_port(&from) != server_port) {
            ereport(LOG, (errmsg("RADIUS response was sent from incorrect port: %d", address_port(&from))));
            continue;
        }
        // Must precede the cast below, whose header fields would otherwise be read from bytes that
        // were not received.
        if (len < RADIUS_HEADER_LENGTH) {
            ereport(LOG, (errmsg("RADIUS response too short: %d", len)));
            continue;
        }
        auto *rp = (RadiusPacket *) reply;
        // The stated length has to equal the datagram's size, so trailing bytes are refused as
        // well. A datagram cut off at the buffer's size fails here too if it states its full
        // length.
        if (packet_length(rp) != len) {
            ereport(LOG, (errmsg("RADIUS response has corrupt length: %d (actual length %d)", packet_length(rp), len)));
            continue;
        }
        if (rp->id != packet->id) {
            ereport(LOG, (errmsg("RADIUS response is to a different request: %d (should be %d)", rp->id, packet->id)));
            continue;
        }

        /* The signature: MD5 of the reply with the request's authenticator in its place, then the secret. */
        size_t secret_len = strlen(secret);
        // The signed bytes have the layout of the reply with the secret appended: 38 bytes of
        // reply and a 10-byte secret give 48. Putting the request's vector at offset 4 ties the
        // answer to this request, beyond the one-byte id.
        size_t signed_len = (size_t) len + secret_len;
        auto *signed_bytes = (uint8 *) palloc(signed_len);
        memcpy(signed_bytes, reply, 4);
        memcpy(signed_bytes + 4, packet->vector, RADIUS_VECTOR_LENGTH);
        memcpy(signed_bytes + RADIUS_HEADER_LENGTH, reply + RADIUS_HEADER_LENGTH, (size_t) len - RADIUS_HEADER_LENGTH);
        memcpy(signed_bytes + len, secret, secret_len);
        uint8 digest[RADIUS_VECTOR_LENGTH];
        bool md5_ok = qx_md5_binary(signed_bytes, signed_len, digest);
        pfree(signed_bytes);
        if (!md5_ok) {
            ereport(LOG, (errmsg("could not perform MD5 encryption of received packet")));
            continue;
        }
        if (memcmp(rp->vector, digest, RADIUS_VECTOR_LENGTH) != 0) {
            ereport(LOG, (errmsg("RADIUS response has incorrect MD5 signature")));
            continue;
        }
        // Run after the length check, because it trusts len as the end of the attribute list.
        if (!reply_authenticator_valid(reply, len, packet->vector, secret)) {
            ereport(LOG, (errmsg("RADIUS response has no valid Message-Authenticator")));
            continue;
        }

        // The code is looked at only now, when both the signature and the Message-Authenticator
        // have held. A verified reject ends the wait at once, without a log entry here; another
        // code is logged and the wait goes on.
        if (rp->code == RADIUS_ACCESS_ACCEPT) {
            close(sock);
            return STATUS_OK;
        }
        if (rp->code == RADIUS_ACCESS_REJECT) {
            close(sock);
            return STATUS_ERROR;
        }
        ereport(LOG, (errmsg("RADIUS response has invalid code (%d) for user \"%s\"", rp->code, port->user)));
    }
}

} // namespace

// Appends at the current end and moves it. On a fresh packet of length 20, a 16-byte value puts
// the type at 20, the length byte 18 at 21 and the value at 22, and the new length is 38. An
// attribute that does not fit is left out with a WARNING and the packet stays as it was; the
// caller gets no result to test.
void radius_add_attribute(RadiusPacket *packet, uint8 type, const uint8 *data, int len)
{
    int current = packet_length(packet);
    if (current + 2 + len > RADIUS_BUFFER_SIZE) {
        ereport(WARNING, (errmsg("Adding attribute code %d with length %d to radius packet would create oversize "
                                 "packet, ignoring",
                                 type, len)));
        return;
    }
    auto *bytes = (uint8 *) packet;
    bytes[current] = type;
    bytes[current + 1] = (uint8) (len + 2);
    memcpy(bytes + current + 2, data, (size_t) len);
    set_packet_length(packet, (uint16) (current + 2 + len));
}

int CheckRADIUSAuth(ClientPort *port)
{
    AccessFileLine *rule = port->access_rule;
    if (rule->radiusserver == nullptr || rule->radiusserver[0] == '\0') {
        ereport(LOG, (errmsg("RADIUS server not specified")));
        return STATUS_ERROR;
    }
    if (rule->radiussecret == nullptr || rule->radiussecret[0] == '\0') {
        ereport(LOG, (errmsg("RADIUS secret not specified")));
        return STATUS_ERROR;
    }
    // Writes the default back into the rule, so later uses of the rule see the real port.
    if (rule->radiusport == 0)
        rule->radiusport = RADIUS_DEFAULT_PORT;

    char portstr[16];
    snprintf(portstr, sizeof(portstr), "%d", rule->radiusport);
    struct addrinfo hint = {};
    // Either address family is accepted. The lookup may yield several addresses, but
    // radius_exchange is given the head of the list and uses that one alone.
    hint.ai_socktype = SOCK_DGRAM;
    hint.ai_family = AF_UNSPEC;
    struct addrinfo *serveraddrs = nullptr;
    int r = qx_getaddrinfo_all(rule->radiusserver, portstr, &hint, &serveraddrs);
    if (r != 0 || serveraddrs == nullptr) {
        ereport(LOG, (errmsg("could not translate RADIUS server name \"%s\" to address: %s", rule->radiusserver,
                             gai_strerror(r))));
        if (serveraddrs != nullptr)
            qx_freeaddrinfo_all(hint.ai_family, serveraddrs);
        return STATUS_ERROR;
    }

    // Asked for only after the settings and the server name have proved usable, so the client is
    // not made to send a password that could go nowhere.
    sendAuthRequest(port, AUTH_REQ_PASSWORD);
    char *passwd = recv_password_packet(port);
    if (passwd == nullptr) {
        qx_freeaddrinfo_all(hint.ai_family, serveraddrs);
        return STATUS_EOF;
    }
    size_t passwd_len = strlen(passwd);
    // Wipes the password before freeing it. It has to run exactly once on each path after this
    // point; the length is taken beforehand, because the wiped text no longer has one.
    auto forget_password = [&] {
        explicit_bzero(passwd, passwd_len);
        pfree(passwd);
    };
    if (passwd_len == 0) {
        ereport(LOG, (errmsg("empty password returned by client")));
        forget_password();
        qx_freeaddrinfo_all(hint.ai_family, serveraddrs);
        return STATUS_ERROR;
    }
    if (passwd_len > RADIUS_MAX_PASSWORD_LENGTH) {
        ereport(LOG, (errmsg("RADIUS authentication does not support passwords longer than 16 characters")));
        forget_password();
        qx_freeaddrinfo_all(hint.ai_family, serveraddrs);
        return STATUS_ERROR;
    }

    // Allocated at full size and zeroed, so attributes can be appended in place without growing
    // it.
    RadiusPacket *packet = (RadiusPacket *) palloc0(RADIUS_BUFFER_SIZE);
    packet->code = RADIUS_ACCESS_REQUEST;
    set_packet_length(packet, RADIUS_HEADER_LENGTH);
    // The vector serves twice: it is part of the key that hides the password, and the reply's
    // checks are computed over it. It must therefore be unpredictable and new for each request.
    if (RAND_bytes(packet->vector, RADIUS_VECTOR_LENGTH) != 1) {
        ereport(LOG, (errmsg("could not generate random encryption vector")));
        forget_password();
        qx_freeaddrinfo_all(hint.ai_family, serveraddrs);
        pfree(packet);
        return STATUS_ERROR;
    }
    packet->id = packet->vector[0];

    /* Its value is filled in last, over the finished packet. */
    uint8 zeros[RADIUS_VECTOR_LENGTH] = {};
    // Has to be the first attribute added, because its value is later located by a fixed offset
    // from the header.
    radius_add_attribute(packet, RADIUS_MESSAGE_AUTHENTICATOR, zeros, RADIUS_VECTOR_LENGTH);
    // The value is a four-byte integer, high byte first, so the small constant goes into the last
    // byte.
    uint8 service[4] = {0, 0, 0, (uint8) RADIUS_AUTHENTICATE_ONLY};
    radius_add_attribute(packet, RADIUS_SERVICE_TYPE, service, 4);
    radius_add_attribute(packet, RADIUS_USER_NAME, (const uint8 *) port->user, (int) strlen(port->user));
    const char *identifier = rule->radiusidentifier != nullptr && rule->radiusidentifier[0] != '\0'
                                 ? rule->radiusidentifier
                                 : RADIUS_DEFAULT_IDENTIFIER;
    radius_add_attribute(packet, RADIUS_NAS_IDENTIFIER, (const uint8 *) identifier, (int) strlen(identifier));

    /* The password, padded with zeros to 16 bytes, hidden by MD5(secret, authenticator). */
    size_t secret_len = strlen(rule->radiussecret);
    auto *keyed = (uint8 *) palloc(secret_len + RADIUS_VECTOR_LENGTH);
    memcpy(keyed, rule->radiussecret, secret_len);
    memcpy(keyed + secret_len, packet->vector, RADIUS_VECTOR_LENGTH);
    // Holds the MD5 digest first and the hidden password after the XOR below.
    uint8 hidden[RADIUS_VECTOR_LENGTH];
    bool md5_ok = qx_md5_binary(keyed, secret_len + RADIUS_VECTOR_LENGTH, hidden);
    pfree(keyed);
    if (!md5_ok) {
        ereport(LOG, (errmsg("could not perform MD5 encryption of password")));
        forget_password();
        qx_freeaddrinfo_all(hint.ai_family, serveraddrs);
        pfree(packet);
        return STATUS_ERROR;
    }
    // The zero padding needs no step of its own, since XOR with zero changes nothing: a
    // 5-character password alters hidden[0] to hidden[4], and the other 11 bytes stay plain
    // digest.
    for (size_t i = 0; i < passwd_len; i++)
        hidden[i] ^= (uint8) passwd[i];
    // The clear text is not needed beyond this point, so it is gone before the network wait. The
    // later return paths must not call this again.
    forget_password();
    radius_add_attribute(packet, RADIUS_PASSWORD, hidden, RADIUS_VECTOR_LENGTH);
    explicit_bzero(hidden, sizeof(hidden));

    // 20 bytes of header plus the attribute's type and length bytes give offset 22, where the
    // zeros were placed. Nothing in the packet may change after this digest, or the server's own
    // computation will differ.
    uint8 *ma = (uint8 *) packet + RADIUS_HEADER_LENGTH + 2;
    if (!message_authenticator((const uint8 *) packet, packet_length(packet), rule->radiussecret, ma)) {
        ereport(LOG, (errmsg("could not compute RADIUS Message-Authenticator")));
        qx_freeaddrinfo_all(hint.ai_family, serveraddrs);
        pfree(packet);
        return STATUS_ERROR;
    }

    // The packet and the address list are used until the exchange ends, so both are freed only
    // afterwards, whatever the result.
    int result = radius_exchange(port, serveraddrs, packet, rule->radiussecret);
    qx_freeaddrinfo_all(hint.ai_family, serveraddrs);
    pfree(packet);
    return result;
}
