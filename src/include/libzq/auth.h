/*
 * Client authentication in a new backend: the access rule's method, the
 * authentication request and password messages, the password check against
 * the role catalog, and the peer, ident and certificate methods. Called by
 * backend initialisation between the start-up packet and attaching to the
 * database, under the authentication timer.
 */
#pragma once

#include "c.h"
#include "utils/timestamp.h"

struct ClientPort;

/* Codes of the authentication request message 'R'. */
enum AuthRequestCode : int32 {
    AUTH_REQ_OK = 0,
    AUTH_REQ_KRB5 = 2,
    AUTH_REQ_PASSWORD = 3,
    AUTH_REQ_MD5 = 5,
    AUTH_REQ_GSS = 7,
    AUTH_REQ_GSS_CONT = 8,
};

/* Results of a method: success, failure, the client closed instead of answering. */
constexpr int STATUS_OK = 0;
constexpr int STATUS_ERROR = -1;
constexpr int STATUS_EOF = -2;

/* Longest GSSAPI token message, length word included. */
constexpr int QX_MAX_AUTH_TOKEN_LENGTH = 65535;
/* Longest password message, length word included. */
constexpr int MAX_PASSWORD_PACKET_LENGTH = 1000;
/* Longest identity an ident server or the user database may give. */
constexpr int IDENT_USERNAME_MAX = 512;
/* Ident service port, and the time the ident exchange may take to connect and to answer. */
constexpr int IDENT_PORT = 113;
constexpr int IDENT_TIMEOUT_MS = 10000;
/* The ident limit in force: IDENT_TIMEOUT_MS, shortened only by tests. */
extern int IdentTimeoutMs;

/* Observes or vetoes the outcome (port, result); may raise an error. Null by default. */
using ClientAuthentication_hook_type = void (*)(ClientPort *, int);
extern ClientAuthentication_hook_type ClientAuthentication_hook;

/* Authenticates port's client by its access rule; returns only on success, every failure ends the session. */
void ClientAuthentication(ClientPort *port);
/* Queues one 'R' message with code (and the salt for md5); flushes unless the code is AUTH_REQ_OK. */
void sendAuthRequest(ClientPort *port, AuthRequestCode code);
/* The password message's string, palloc'd in the current context; null at EOF or on a bad message. */
char *recv_password_packet(ClientPort *port);
/* Reads the password message and checks it; STATUS_EOF when none arrived. */
int recv_and_check_password_packet(ClientPort *port);
/* Ends the session for result status of port's method; never returns. */
qx_attribute_noreturn void auth_failed(ClientPort *port, int status);

/*
 * Checks client_pass, as the port's method sent it, against the stored
 * password of role: STATUS_OK when right and not expired, else STATUS_ERROR.
 * Logs nothing. Needs a transaction-free backend able to read the catalogs.
 */
int md5_crypt_verify(const ClientPort *port, const char *role, const char *client_pass);

/* Whether a password with that expiry (has_validuntil false: none) is still good at now; now itself is. */
bool password_valid_at(bool has_validuntil, TimestampMicros validuntil, TimestampMicros now);

/* The ident method (TCP connections). */
int ident_inet(ClientPort *port);
/* Parses an ident reply; true with the identity in ident_user (IDENT_USERNAME_MAX + 1 bytes). */
bool interpret_ident_response(const char *ident_response, char *ident_user);
/* The peer method (Unix-domain connections). */
int auth_peer(ClientPort *port);
/* The cert method: the client certificate's common name through the user-name map. */
int CheckCertAuth(ClientPort *port);

/* A RADIUS packet in its 1024-byte buffer, in network byte order: header, then attributes. */
constexpr int RADIUS_BUFFER_SIZE = 1024;
constexpr int RADIUS_DEFAULT_PORT = 1812;
constexpr const char *RADIUS_DEFAULT_IDENTIFIER = "corvex";
struct RadiusPacket {
    uint8 code;
    uint8 id;
    uint8 length[2];
    uint8 vector[16];
    uint8 attributes[RADIUS_BUFFER_SIZE - 20];
};
static_assert(sizeof(RadiusPacket) == RADIUS_BUFFER_SIZE, "a packet fills its buffer exactly");
/* Appends one attribute (type, len value bytes) and grows the length field; an overflow is warned about and skipped. */
void radius_add_attribute(RadiusPacket *packet, uint8 type, const uint8 *data, int len);
/* The radius method: 0 accepted, -1 failure, STATUS_EOF when the client sent no password. */
int CheckRADIUSAuth(ClientPort *port);

/* The pam method with PAM service from the rule; password "" asks the client at every prompt. */
int CheckPAMAuth(ClientPort *port, const char *user, const char *password);
/* The ldap method: 0, -1, or STATUS_EOF when the client sent no password. */
int CheckLDAPAuth(ClientPort *port);
/* The name an LDAP simple bind uses: prefix, role name escaped as a DN attribute value, suffix (palloc'd). */
char *ldap_simple_bind_name(const char *prefix, const char *user, const char *suffix);
/* The role name escaped for an LDAP search filter value (palloc'd). */
char *ldap_filter_value(const char *user);
/* The URL of the directory of a rule (port 0 is the default port). */
char *ldap_server_url(const char *server, int port);

/*
 * The realm rule of the Kerberos methods: cuts name at its first at sign
 * unless include_realm, and checks the realm against realm (when set and not
 * empty; case-insensitively with caseins). what names the method in the
 * DEBUG2 lines ("krb5", "GSSAPI"). STATUS_OK or STATUS_ERROR.
 */
int check_kerberos_realm(char *name, bool include_realm, const char *realm, bool caseins, const char *what);
/* The krb5 method (request 2 is sent first). */
int qx_krb5_recvauth(ClientPort *port);
/* The gss method (request 7 is sent first). */
int qx_GSS_recvauth(ClientPort *port);
/* Releases what a connection's GSSAPI state still holds. */
void qx_GSS_release(ClientPort *port);
