/*
 * Client authentication in a new backend: the access rule's method, the
 * authentication request and password messages, the password check against
 * the role catalog, and the peer, ident and certificate methods. Called by
 * backend initialisation between the start-up packet and attaching to the
 * database, under the authentication timer.
 */
#pragma once

#include "c.h"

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

/* Longest password message, length word included. */
constexpr int MAX_PASSWORD_PACKET_LENGTH = 1000;
/* Longest identity an ident server or the user database may give. */
constexpr int IDENT_USERNAME_MAX = 512;
/* Ident service port, and the time the ident exchange may take to connect and to answer. */
constexpr int IDENT_PORT = 113;
constexpr int IDENT_TIMEOUT_MS = 10000;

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

/* The ident method (TCP connections). */
int ident_inet(ClientPort *port);
/* Parses an ident reply; true with the identity in ident_user (IDENT_USERNAME_MAX + 1 bytes). */
bool interpret_ident_response(const char *ident_response, char *ident_user);
/* The peer method (Unix-domain connections). */
int auth_peer(ClientPort *port);
/* The cert method: the client certificate's common name through the user-name map. */
int CheckCertAuth(ClientPort *port);
