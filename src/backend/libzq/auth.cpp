/*
 * Client authentication: the access rule's method, the request and password
 * messages, the password check against the role catalog, and the peer,
 * ident and certificate methods.
 */
#include "corvex.h"

#include "libzq/auth.h"

#include "replication/walsender.h"

#include "catalog/qx_columns.h"
#include "lib/stringinfo.h"
#include "libzq/hba.h"
#include "libzq/ifaddr.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "libzq/md5.h"
#include "libzq/zqformat.h"
#include "miscadmin.h"
#include "port/sysutil.h"
#include "storage/ipc.h"
#include "utils/syscache.h"
#include "utils/timestamp.h"
#include "utils/varlena.h"

#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Decides whether a connecting client may go on, using the method of the access rule stored in its
// ClientPort. ClientAuthentication runs that method to get a status, shows the status to the hook,
// then queues the success message or ends the process through auth_failed. The password methods
// send a request, read one reply and compare it with the role catalog, while ident, peer and
// certificate obtain a name from elsewhere and let check_usermap decide. The status starts as an
// error, so a method that is not built in or stops early ends in refusal.
ClientAuthentication_hook_type ClientAuthentication_hook = nullptr;
// Limit in milliseconds for one poll call. Connecting to the ident server and waiting for its
// reply each get the full amount.
int IdentTimeoutMs = IDENT_TIMEOUT_MS;

namespace {

/*
 * Equality of a secret the client sent with the one the server computed,
 * in time that depends only on their lengths, so that the comparison does
 * not tell an attacker how many leading bytes were right.
 */
bool secrets_equal(const char *a, const char *b)
{
    size_t alen = strlen(a);
    size_t blen = strlen(b);
    if (alen != blen)
        return false;
    // Differences are gathered with OR, so a bit once set stays set: 'a' against 'b' gives 0x61 ^
    // 0x62 = 0x03, and later equal bytes cannot clear it. Leaving the loop at the first difference
    // would make the time depend on the data.
    unsigned char diff = 0;
    for (size_t i = 0; i < alen; ++i)
        diff |= (unsigned char) (a[i] ^ b[i]);
    return diff == 0;
}

/* Text of the client address for the reject messages. */
void remote_host_numeric(const ClientPort *port, char *buf, size_t len)
{
    qx_getnameinfo_all(&port->remote_address.addr, (int) port->remote_address.salen, buf, (int) len, nullptr, 0,
                       NI_NUMERICHOST);
}


// Ends the connection with one of four messages: an explicit reject rule or no matching entry,
// each worded for replication or for an ordinary connection. The replication texts leave out the
// database. The caller passes its own routine name, so the report carries that name and not this
// helper's.
qx_attribute_noreturn void reject_connection(const char *routine, ClientPort *port, bool implicit)
{
    char hostinfo[NI_MAXHOST];
    remote_host_numeric(port, hostinfo, sizeof(hostinfo));
    const char *ssl = port->ssl_session != nullptr ? "SSL on" : "SSL off";
    if (!implicit) {
        if (am_walsender)
            ereport_as(routine, FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                            errmsg("qx_hba.conf rejects replication connection for host \"%s\", user \"%s\", %s",
                                   hostinfo, port->user, ssl)));
        // Reached only for ordinary connections, since the FATAL report above does not return.
        ereport_as(routine, FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                        errmsg("qx_hba.conf rejects connection for host \"%s\", user \"%s\", database \"%s\", %s",
                               hostinfo, port->user, port->database, ssl)));
    }
    // Stays null when no host name is known or the check result is none of 1, 0 and -1; the
    // reports below then leave the detail out.
    const char *detail = nullptr;
    if (port->remote_host_name != nullptr) {
        const char *name = port->remote_host_name;
        switch (port->remote_host_name_check) {
        case 1: detail = psprintf("Client IP address resolved to \"%s\", forward lookup matches.", name); break;
        case 0: detail = psprintf("Client IP address resolved to \"%s\", forward lookup not checked.", name); break;
        case -1:
            detail = psprintf("Client IP address resolved to \"%s\", forward lookup does not match.", name);
            break;
        default: break;
        }
    }
    if (am_walsender)
        ereport_as(routine, FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                        errmsg("no qx_hba.conf entry for replication connection from host \"%s\", user \"%s\", %s",
                               hostinfo, port->user, ssl),
                        detail != nullptr ? errdetail_log("%s", detail) : 0));
    ereport_as(routine, FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                    errmsg("no qx_hba.conf entry for host \"%s\", user \"%s\", database \"%s\", %s", hostinfo,
                           port->user, port->database, ssl),
                    detail != nullptr ? errdetail_log("%s", detail) : 0));
    // Keeps the noreturn promise in the signature, on which the switch in ClientAuthentication
    // relies.
    proc_exit(1);
}

/* A clear-text password may cross only a local socket or an SSL session. */
bool channel_protects_password(const ClientPort *port)
{
    // Data on a Unix-domain socket never leaves the machine, so it needs no SSL session.
    return port->local_address.addr.ss_family == AF_UNIX || port->ssl_session != nullptr;
}

/* Whether the client may send its password in clear text here; logged when not. */
bool clear_text_password_allowed(const char *routine, const ClientPort *port)
{
    /* The password would cross the network readable by anyone on the path. */
    if (channel_protects_password(port))
        return true;
    ereport_as(routine, LOG, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                  errmsg("clear-text password authentication refused for user \"%s\" on a connection without SSL",
                         port->user)));
    return false;
}

/* Waits up to IdentTimeoutMs for events on fd; false on time-out or error. */
bool wait_socket(int fd, short events)
{
    struct pollfd p = {fd, events, 0};
    for (;;) {
        // A signal restarts the wait with the full time. A positive result can also mean an error
        // or hang-up on the socket, so callers learn the real outcome from the getsockopt or recv
        // that follows.
        int rc = poll(&p, 1, IdentTimeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0;
    }
}

} // namespace

bool password_valid_at(bool has_validuntil, TimestampMicros validuntil, TimestampMicros now)
{
    // The limit itself still counts as valid: with validuntil 1000, a now of 1000 passes and 1001
    // fails. When has_validuntil is false, the validuntil argument is ignored.
    return !has_validuntil || validuntil >= now;
}

// Returns only for an accepted client; each refusal ends the process, so the caller has no status
// to check.
void ClientAuthentication(ClientPort *port)
{
    int status = STATUS_ERROR;

    // Must come first, because the rule read on the next line is the one this call selects.
    hba_getauthmethod(port);
    AccessFileLine *rule = port->access_rule;

    // From here on the code may block on the client or on another server, so interrupts may be
    // served during the wait. The check that follows picks up one that is already pending.
    ImmediateInterruptOK = true;
    CHECK_FOR_INTERRUPTS();

    // Tested before the method is looked at, so a rule that demands a certificate demands it even
    // when its method is trust.
    if (rule->clientcert && port->peer_certificate == nullptr)
        ereport(FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                        errmsg("connection requires a valid client certificate")));

    switch (rule->method) {
    case AuthMethodReject:
        // No break is needed here or in the next case, since reject_connection does not return.
        reject_connection(QX_FUNCNAME_MACRO, port, false);
    case AuthMethodImplicitReject:
        reject_connection(QX_FUNCNAME_MACRO, port, true);
    case AuthMethodTrust:
        status = STATUS_OK;
        break;
    case AuthMethodIdent:
        status = ident_inet(port);
        break;
    case AuthMethodPeer:
        status = auth_peer(port);
        break;
    case AuthMethodCert:
        status = CheckCertAuth(port);
        break;
    case AuthMethodPassword:
        // On refusal the client is never asked for its password. The status is still STATUS_ERROR,
        // so auth_failed reports an ordinary password failure.
        if (!clear_text_password_allowed(QX_FUNCNAME_MACRO, port))
            break;
        sendAuthRequest(port, AUTH_REQ_PASSWORD);
        status = recv_and_check_password_packet(port);
        break;
    case AuthMethodMD5:
        if (Db_user_namespace)
            ereport(FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                            errmsg("MD5 authentication is not supported when \"db_user_namespace\" is enabled")));
        // This request carries the salt, and the reply is checked against the same port->md5_salt,
        // so the salt must not change between the two calls.
        sendAuthRequest(port, AUTH_REQ_MD5);
        status = recv_and_check_password_packet(port);
        break;
    case AuthMethodKrb5:
#ifdef USE_KRB5
        // Without the build option only the break remains, and the method fails with the initial
        // STATUS_ERROR.
        sendAuthRequest(port, AUTH_REQ_KRB5);
        status = qx_krb5_recvauth(port);
#endif
        break;
    case AuthMethodGSS:
#ifdef USE_GSSAPI
        sendAuthRequest(port, AUTH_REQ_GSS);
        status = qx_GSS_recvauth(port);
#endif
        break;
    case AuthMethodSSPI:
        /* Never loaded: the access file refuses it on this platform. */
        break;
    case AuthMethodPAM:
    case AuthMethodLDAP:
    case AuthMethodRADIUS:
        /*
         * These hand the clear-text password to another server: refused
         * before the client is asked, so nothing reaches that server.
         */
        if (!clear_text_password_allowed(QX_FUNCNAME_MACRO, port))
            break;
        // RADIUS is tested first because it is present in every build: the optional else-if
        // branches need an if to attach to, whichever of them are compiled in.
        if (rule->method == AuthMethodRADIUS)
            status = CheckRADIUSAuth(port);
#ifdef USE_PAM
        else if (rule->method == AuthMethodPAM)
            status = CheckPAMAuth(port, port->user, "");
#endif
#ifdef USE_LDAP
        else if (rule->method == AuthMethodLDAP)
            status = CheckLDAPAuth(port);
#endif
        break;
    }

    // The hook runs once the result is known but before the client hears of it, so it sees
    // failures as well as successes.
    if (ClientAuthentication_hook != nullptr)
        (*ClientAuthentication_hook)(port, status);

    if (status == STATUS_OK)
        sendAuthRequest(port, AUTH_REQ_OK);
    else
        auth_failed(port, status);

    ImmediateInterruptOK = false;
}

// Sends one 'R' message: a four-byte code, followed by data for some codes. An MD5 request, for
// example, has a body of 8 bytes, the code and then the 4-byte salt. The client reads them in that
// order, so the code has to be written first.
void sendAuthRequest(ClientPort *port, AuthRequestCode code)
{
    StringInfoData buf;
    zq_beginmessage(&buf, 'R');
    zq_sendint(&buf, (int32) code, 4);
    if (code == AUTH_REQ_MD5)
        zq_sendbytes(&buf, port->md5_salt, 4);
    /* A GSSAPI continuation carries the output token of the last step. */
    if (code == AUTH_REQ_GSS_CONT && port->gss_state != nullptr && port->gss_state->outbuf_length > 0)
        zq_sendbytes(&buf, static_cast<const char *>(port->gss_state->outbuf_value),
                     (int) port->gss_state->outbuf_length);
    zq_endmessage(&buf);
    /* The success message leaves with whatever start-up sends next. */
    if (code != AUTH_REQ_OK)
        (void) zq_flush();
}

// Returns the password text in a palloc'd buffer that the caller must pfree, or null when the
// client has gone, sent another message type, or the message could not be read.
char *recv_password_packet(ClientPort *port)
{
    // From protocol 3 on, a type byte comes before the message and is consumed here. Older clients
    // send none, so the other branch only peeks for end of file and leaves the byte for
    // zq_getmessage.
    if (QX_PROTOCOL_MAJOR(port->protocol_version) >= 3) {
        int mtype = zq_getbyte();
        if (mtype == EOF)
            return nullptr;
        if (mtype != 'p') {
            ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                errmsg("expected password response, got message type %d", mtype)));
            return nullptr;
        }
    } else if (zq_peekbyte() == EOF) {
        return nullptr;
    }

    StringInfoData buf;
    initStringInfo(&buf);
    if (zq_getmessage(&buf, MAX_PASSWORD_PACKET_LENGTH) != 0) {
        // The buffer passes to the caller only on success, so it is released here.
        pfree(buf.data);
        return nullptr;
    }
    if (strlen(buf.data) + 1 != (size_t) buf.len)
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid password packet size")));
    ereport(DEBUG5, (errmsg("received password packet")));
    return buf.data;
}

int recv_and_check_password_packet(ClientPort *port)
{
    char *passwd = recv_password_packet(port);
    // Each null result counts as a hang-up, including a wrong message type, so auth_failed then
    // exits without a report of its own.
    if (passwd == nullptr)
        return STATUS_EOF;
    int result = md5_crypt_verify(port, port->user, passwd);
    pfree(passwd);
    return result;
}

// Turns a failed status into the end of the process. The client is told which method failed but
// not why; the reasons are written to the log where they are found.
void auth_failed(ClientPort *port, int status)
{
    /* A client that hangs up when asked for a password is not worth a line. */
    if (status == STATUS_EOF)
        proc_exit(0);

    int errcode_return = ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION;
    // Used as the format string of errmsg with the user name as sole argument, so each text must
    // hold exactly one %s.
    const char *errstr;
    switch (port->access_rule->method) {
    case AuthMethodReject:
    case AuthMethodImplicitReject: errstr = "authentication failed for user \"%s\": host rejected"; break;
    case AuthMethodKrb5: errstr = "Kerberos 5 authentication failed for user \"%s\""; break;
    case AuthMethodTrust: errstr = "\"trust\" authentication failed for user \"%s\""; break;
    case AuthMethodIdent: errstr = "Ident authentication failed for user \"%s\""; break;
    case AuthMethodPassword:
    case AuthMethodMD5:
        errstr = "password authentication failed for user \"%s\"";
        // Only the two password methods change the error code, which lets a client tell a wrong
        // password from other refusals.
        errcode_return = ERRCODE_INVALID_PASSWORD;
        break;
    case AuthMethodGSS: errstr = "GSSAPI authentication failed for user \"%s\""; break;
    case AuthMethodSSPI: errstr = "SSPI authentication failed for user \"%s\""; break;
    case AuthMethodPAM: errstr = "PAM authentication failed for user \"%s\""; break;
    case AuthMethodLDAP: errstr = "LDAP authentication failed for user \"%s\""; break;
    case AuthMethodCert: errstr = "certificate authentication failed for user \"%s\""; break;
    case AuthMethodRADIUS: errstr = "RADIUS authentication failed for user \"%s\""; break;
    case AuthMethodPeer: errstr = "Peer authentication failed for user \"%s\""; break;
    default: errstr = "authentication failed for user \"%s\": invalid authentication method"; break;
    }
    ereport(FATAL, (errcode(errcode_return), errmsg(errstr, port->user)));
    proc_exit(1);
}

// Checks what the client sent against the stored password of the role. Under the md5 method
// client_pass is the answer to the salt challenge; otherwise it is the clear-text password. An
// unknown role, a null or empty stored password and an expired one all give the same STATUS_ERROR.
int md5_crypt_verify(const ClientPort *port, const char *role, const char *client_pass)
{
    /* No cancel while the catalog is read. */
    ImmediateInterruptOK = false;

    HeapTuple roletup = SearchSysCache1(ROLE_BY_NAME, CStringGetDatum(role));
    if (roletup == nullptr)
        return STATUS_ERROR;
    bool isnull;
    Datum datum = SysCacheGetAttr(ROLE_BY_NAME, roletup, Anum_qx_authid_rolpassword, &isnull);
    if (isnull) {
        ReleaseSysCache(roletup);
        return STATUS_ERROR;
    }
    // The password is copied and the expiry time read before the tuple is released, because the
    // tuple's memory must not be used after that.
    char *shadow_pass = text_to_cstring(DatumGetTextP(datum));
    bool validuntil_null;
    datum = SysCacheGetAttr(ROLE_BY_NAME, roletup, Anum_qx_authid_rolvaliduntil, &validuntil_null);
    // The 0 is only a filler; password_valid_at is told separately that there is no limit.
    TimestampMicros validuntil = validuntil_null ? 0 : DatumGetTimestamp(datum);
    ReleaseSysCache(roletup);

    // The catalog entry has been released, so interrupts may be served again, starting with any
    // that came in meanwhile.
    ImmediateInterruptOK = true;
    CHECK_FOR_INTERRUPTS();

    if (*shadow_pass == '\0') {
        pfree(shadow_pass);
        return STATUS_ERROR;
    }
    /*
     * Only the MD5 form is ever compared: a clear-text stored password is
     * refused rather than compared as it is. The MD5 form is itself
     * password-equivalent for the md5 method (whoever reads it can answer
     * any challenge), so qx_authid stays readable by superusers only.
     */
    if (!isMD5(shadow_pass)) {
        ereport(LOG, (errmsg("stored password of role \"%s\" is not in MD5 form", role)));
        pfree(shadow_pass);
        return STATUS_ERROR;
    }

    char computed[MD5_PASSWD_LEN + 1];
    const char *expected;
    const char *given;
    if (port->access_rule != nullptr && port->access_rule->method == AuthMethodMD5) {
        // The stored value without its first three characters is hashed again with the salt sent
        // to this client. The answer therefore fits this salt only, and the result is what the
        // client should have computed from its own password.
        if (!qx_md5_encrypt(shadow_pass + 3, port->md5_salt, 4, computed)) {
            pfree(shadow_pass);
            return STATUS_ERROR;
        }
        expected = computed;
        given = client_pass;
    } else {
        // A clear-text password is brought into the stored form by hashing it with the role name
        // as salt. The stored value is thus tied to the name: the same password under another role
        // name gives a different hash.
        if (!qx_md5_encrypt(client_pass, role, strlen(role), computed)) {
            pfree(shadow_pass);
            return STATUS_ERROR;
        }
        expected = shadow_pass;
        given = computed;
    }

    int result = STATUS_ERROR;
    // Both pointers may refer to computed or shadow_pass, so the comparison has to finish before
    // those are wiped and freed.
    if (secrets_equal(given, expected) && password_valid_at(!validuntil_null, validuntil, GetCurrentTimestamp()))
        result = STATUS_OK;
    // A plain memset could be dropped by the optimizer because the array is not read again;
    // explicit_bzero is kept.
    explicit_bzero(computed, sizeof(computed));
    pfree(shadow_pass);
    return result;
}

// Takes the user name from an ident reply of the form "ports : USERID : system : name". For
// "51234, 5432 : USERID : UNIX : alice" followed by CR and LF, ident_user becomes "alice". The
// caller's buffer must hold IDENT_USERNAME_MAX + 1 bytes, and it is written only when the reply is
// accepted.
bool interpret_ident_response(const char *ident_response, char *ident_user)
{
    auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    const char *cursor = ident_response;
    size_t len = strlen(ident_response);
    // The length test comes first, since len - 2 would wrap around for an empty or one-character
    // reply.
    if (len < 2 || ident_response[len - 2] != '\r')
        return false;
    while (*cursor != ':' && *cursor != '\r')
        cursor++;
    if (*cursor != ':')
        return false;
    cursor++;
    while (is_blank(*cursor))
        cursor++;
    char response_type[80];
    size_t i = 0;
    // Stops at 79 characters to leave room for the terminator. A longer type is cut and then fails
    // the comparison with USERID.
    while (*cursor != ':' && *cursor != '\r' && !is_blank(*cursor) && i < sizeof(response_type) - 1)
        response_type[i++] = *cursor++;
    response_type[i] = '\0';
    while (is_blank(*cursor))
        cursor++;
    // An ERROR reply ends here, as does a type that is not directly followed by the next colon,
    // blanks aside.
    if (strcmp(response_type, "USERID") != 0 || *cursor != ':')
        return false;
    cursor++;
    /* The operating-system field. */
    while (*cursor != ':' && *cursor != '\r')
        cursor++;
    if (*cursor != ':')
        return false;
    cursor++;
    while (is_blank(*cursor))
        cursor++;
    i = 0;
    while (*cursor != '\r' && i < IDENT_USERNAME_MAX)
        ident_user[i++] = *cursor++;
    ident_user[i] = '\0';
    return true;
}

// Asks the ident server on the client's host which user owns the client's end of this connection,
// then has check_usermap compare that name with the requested role. The answer is only as reliable
// as that host.
int ident_inet(ClientPort *port)
{
    const SockAddr remote_addr = port->remote_address;
    const SockAddr local_addr = port->local_address;
    char remote_addr_s[NI_MAXHOST], remote_port[NI_MAXSERV];
    char local_addr_s[NI_MAXHOST], local_port[NI_MAXSERV];
    qx_getnameinfo_all(&remote_addr.addr, (int) remote_addr.salen, remote_addr_s, sizeof(remote_addr_s), remote_port,
                       sizeof(remote_port), NI_NUMERICHOST | NI_NUMERICSERV);
    qx_getnameinfo_all(&local_addr.addr, (int) local_addr.salen, local_addr_s, sizeof(local_addr_s), local_port,
                       sizeof(local_port), NI_NUMERICHOST | NI_NUMERICSERV);

    char ident_port[8];
    snprintf(ident_port, sizeof(ident_port), "%d", IDENT_PORT);
    struct addrinfo hints = {};
    // The address is already numeric, so the lookup needs no name service and cannot stall on one.
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_family = remote_addr.addr.ss_family;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *ident_serv = nullptr;
    int rc = qx_getaddrinfo_all(remote_addr_s, ident_port, &hints, &ident_serv);
    if (rc != 0 || ident_serv == nullptr) {
        if (ident_serv != nullptr)
            qx_freeaddrinfo_all(hints.ai_family, ident_serv);
        return STATUS_ERROR;
    }
    struct addrinfo local_hints = hints;
    local_hints.ai_family = local_addr.addr.ss_family;
    struct addrinfo *la = nullptr;
    // No service is given because this address is used only to bind the outgoing socket, which
    // needs no particular port.
    rc = qx_getaddrinfo_all(local_addr_s, nullptr, &local_hints, &la);
    if (rc != 0 || la == nullptr) {
        qx_freeaddrinfo_all(hints.ai_family, ident_serv);
        if (la != nullptr)
            qx_freeaddrinfo_all(local_hints.ai_family, la);
        return STATUS_ERROR;
    }

    int result = STATUS_ERROR;
    char ident_user[IDENT_USERNAME_MAX + 1];
    // Set only after a well-formed reply, so each earlier jump to the clean-up leaves result at
    // STATUS_ERROR.
    bool have_user = false;
    int sock = socket(ident_serv->ai_family, ident_serv->ai_socktype, ident_serv->ai_protocol);
    if (sock < 0) {
        ereport(LOG, (errcode_for_socket_access(), errmsg("could not create socket for Ident connection: %m")));
        goto done;
    }
    /* The query leaves from the address the client connected to. */
    if (bind(sock, la->ai_addr, la->ai_addrlen) != 0) {
        ereport(LOG, (errcode_for_socket_access(), errmsg("could not bind to local address \"%s\": %m", local_addr_s)));
        goto done;
    }
    /* The ident exchange has its own limit, shorter than the authentication timer's. */
    if (!qx_set_noblock(sock))
        goto done;
    rc = connect(sock, ident_serv->ai_addr, ident_serv->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
        // Starts as a time-out, so if the wait fails this value is what gets reported. If the
        // socket becomes ready, getsockopt replaces it with the real result, 0 for a completed
        // connection.
        int soerr = ETIMEDOUT;
        socklen_t soerr_len = sizeof(soerr);
        if (wait_socket(sock, POLLOUT))
            (void) getsockopt(sock, SOL_SOCKET, SO_ERROR, &soerr, &soerr_len);
        // The report below prints errno through %m, so the result of the connection attempt has to
        // be put there.
        errno = soerr;
        rc = soerr == 0 ? 0 : -1;
    }
    if (rc != 0) {
        ereport(LOG, (errcode_for_socket_access(),
                      errmsg("could not connect to Ident server at address \"%s\", port %s: %m", remote_addr_s,
                             ident_port)));
        goto done;
    }
    {
        // The variables live in a block of their own because C++ does not allow a goto to jump
        // past an initialized variable, such as got, into its scope.
        char ident_query[80];
        // The ident server expects the port on its own machine first, so the client's port leads:
        // a client on 51234 connected to 5432 gives "51234,5432" and a line end.
        snprintf(ident_query, sizeof(ident_query), "%s,%s\r\n", remote_port, local_port);
        ssize_t sent;
        do {
            sent = send(sock, ident_query, strlen(ident_query), 0);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0) {
            ereport(LOG, (errcode_for_socket_access(),
                          errmsg("could not send query to Ident server at address \"%s\", port %s: %m", remote_addr_s,
                                 ident_port)));
            goto done;
        }
        char ident_response[80 + IDENT_USERNAME_MAX];
        ssize_t got = -1;
        if (wait_socket(sock, POLLIN)) {
            do {
                // One byte is held back for the terminator written below. If the server closes
                // without answering, got is 0 and the empty text is turned down by
                // interpret_ident_response.
                got = recv(sock, ident_response, sizeof(ident_response) - 1, 0);
            } while (got < 0 && errno == EINTR);
        } else {
            errno = ETIMEDOUT;
        }
        if (got < 0) {
            ereport(LOG, (errcode_for_socket_access(),
                          errmsg("could not receive response from Ident server at address \"%s\", port %s: %m",
                                 remote_addr_s, ident_port)));
            goto done;
        }
        ident_response[got] = '\0';
        have_user = interpret_ident_response(ident_response, ident_user);
        if (!have_user)
            ereport(LOG, (errmsg("invalidly formatted response from Ident server: \"%s\"", ident_response)));
    }

done:
    // Success and failure both pass through here; sock is negative only when it could not be
    // created.
    if (sock >= 0)
        close(sock);
    qx_freeaddrinfo_all(hints.ai_family, ident_serv);
    qx_freeaddrinfo_all(local_hints.ai_family, la);
    // The user map is consulted only after the socket and both address lists have been released,
    // so nothing is left open whatever that call does.
    if (have_user)
        result = check_usermap(port->access_rule->map, port->user, ident_user, false);
    return result;
}

// Takes the user's identity from the operating system instead of asking the client: the socket
// gives the peer's user ID, the password database its name, and check_usermap decides whether that
// name may use the requested role.
int auth_peer(ClientPort *port)
{
    uid_t uid;
    gid_t gid;
    // Cleared so that the ENOSYS test below cannot see a value left by an earlier call.
    errno = 0;
    if (getpeereid(port->socket_fd, &uid, &gid) != 0) {
        if (errno == ENOSYS)
            ereport(LOG, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                          errmsg("peer authentication is not supported on this platform")));
        else
            ereport(LOG, (errcode_for_socket_access(), errmsg("could not get peer credentials: %m")));
        return STATUS_ERROR;
    }
    struct passwd pwbuf;
    struct passwd *pw = nullptr;
    char buf[4096];
    // A missing user is not an error for getpwuid_r: it returns 0 and sets pw to null, so both
    // must be tested. The name it finds is stored in buf, which has to outlive the use of pw.
    if (getpwuid_r(uid, &pwbuf, buf, sizeof(buf), &pw) != 0 || pw == nullptr) {
        ereport(LOG, (errmsg("local user with ID %d does not exist", (int) uid)));
        return STATUS_ERROR;
    }
    char ident_user[IDENT_USERNAME_MAX + 1];
    snprintf(ident_user, sizeof(ident_user), "%s", pw->pw_name);
    return check_usermap(port->access_rule->map, port->user, ident_user, false);
}

int CheckCertAuth(ClientPort *port)
{
    // An empty common name is treated like a missing one, so check_usermap is never handed a blank
    // name.
    if (port->peer_common_name == nullptr || port->peer_common_name[0] == '\0') {
        ereport(LOG, (errmsg("certificate authentication failed for user \"%s\": client certificate contains no user "
                             "name",
                             port->user)));
        return STATUS_ERROR;
    }
    return check_usermap(port->access_rule->map, port->user, port->peer_common_name, false);
}
