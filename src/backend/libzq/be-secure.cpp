/*
 * SSL on client connections, and the plain reads and writes of a
 * connection without SSL.
 *
 * The context accepts TLS 1.2 and later only, uses the library's default
 * cipher selection at security level 2, and offers ECDHE with Diffie-Hellman
 * groups of at least 2048 bits. Renegotiation is off unless
 * ssl_renegotiation_limit asks for it, and a failed renegotiation ends the
 * connection instead of carrying on with stale keys.
 *
 * No error unwind may cross OpenSSL's frames: the interrupt checks of the
 * client-read window run between the library's calls, never inside its
 * socket callbacks. A read that finds nothing waits in secure_read on the
 * latch and the socket, so an idle SSL session is as reachable as a plain one.
 */
#include "corvex.h"

#include "libzq/be-secure.h"
#include "libzq/libzq-be.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

SSL_CTX *SSL_context = nullptr;
bool ssl_loaded_verify_locations = false;
BIO_METHOD *my_bio_methods = nullptr;
bool my_bio_initialized = false;

/* Identifies this server's sessions to the library (session-id context). */
const unsigned char SSL_context_id[8] = {'c', 'o', 'r', 'v', 'e', 'x', 's', 'v'};

/* The smallest Diffie-Hellman group accepted from a parameter file. */
constexpr int MinDHBits = 2048;

const char *SSLerrmessage()
{
    static char errbuf[48]; /* room for the longest code */
    unsigned long errcode = ERR_get_error();
    if (errcode == 0)
        return "no SSL error reported";
    const char *errreason = ERR_reason_error_string(errcode);
    if (errreason != nullptr)
        return errreason;
    snprintf(errbuf, sizeof(errbuf), "SSL error code %lu", errcode);
    return errbuf;
}

/*
 * Set while secure_read waits for the client on the latch as well as the
 * socket: the channel then only takes what has arrived, and the wait and its
 * interrupt check happen in secure_read, outside the library's frames.
 */
bool channel_read_without_waiting = false;

/* A failed socket call that only asks to be repeated (interrupted, or nothing ready yet). */
bool retry_errno(int e)
{
    return e == EINTR || e == EAGAIN || e == EWOULDBLOCK;
}

int my_sock_read(BIO *h, char *buf, int size)
{
    int res = 0;
    if (buf != nullptr) {
        res = (int) recv(BIO_get_fd(h, nullptr), buf, (size_t) size, channel_read_without_waiting ? MSG_DONTWAIT : 0);
        BIO_clear_retry_flags(h);
        if (res <= 0 && retry_errno(errno))
            BIO_set_flags(h, BIO_FLAGS_SHOULD_RETRY | BIO_FLAGS_READ);
    }
    return res;
}

int my_sock_write(BIO *h, const char *buf, int size)
{
    int res = (int) send(BIO_get_fd(h, nullptr), buf, (size_t) size, 0);
    BIO_clear_retry_flags(h);
    if (res <= 0 && retry_errno(errno))
        BIO_set_flags(h, BIO_FLAGS_SHOULD_RETRY | BIO_FLAGS_WRITE);
    return res;
}

BIO_METHOD *my_BIO_s_socket()
{
    if (!my_bio_initialized) {
        const BIO_METHOD *biom = BIO_s_socket();
        int my_bio_index = BIO_get_new_index();
        if (my_bio_index == -1)
            return nullptr;
        BIO_METHOD *m = BIO_meth_new(my_bio_index | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "corvex socket");
        if (m == nullptr)
            return nullptr;
        if (!BIO_meth_set_write(m, my_sock_write) || !BIO_meth_set_read(m, my_sock_read) ||
            !BIO_meth_set_gets(m, BIO_meth_get_gets(biom)) || !BIO_meth_set_puts(m, BIO_meth_get_puts(biom)) ||
            !BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(biom)) || !BIO_meth_set_create(m, BIO_meth_get_create(biom)) ||
            !BIO_meth_set_destroy(m, BIO_meth_get_destroy(biom))) {
            BIO_meth_free(m);
            return nullptr;
        }
        my_bio_methods = m;
        my_bio_initialized = true;
    }
    return my_bio_methods;
}

/* Attaches fd through our socket channel, which leaves the descriptor open. */
int my_SSL_set_fd(SSL *ssl, int fd)
{
    BIO_METHOD *bio_method = my_BIO_s_socket();
    if (bio_method == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_BUF_LIB);
        return 0;
    }
    BIO *bio = BIO_new(bio_method);
    if (bio == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_BUF_LIB);
        return 0;
    }
    BIO_set_fd(bio, fd, BIO_NOCLOSE);
    SSL_set_bio(ssl, bio, bio);
    return 1;
}

/*
 * Diffie-Hellman parameters from "dh2048.pem" in the data directory when it
 * holds a valid group of at least 2048 bits; else none (the library's
 * automatic groups serve). Smaller groups are refused, so the short built-in
 * groups of old are gone.
 */
EVP_PKEY *load_dh_file(int keylength)
{
    char fnbuf[64];
    snprintf(fnbuf, sizeof(fnbuf), "dh%d.pem", keylength);
    BIO *bio = BIO_new_file(fnbuf, "r");
    if (bio == nullptr) {
        ERR_clear_error();
        return nullptr;
    }
    EVP_PKEY *pkey = PEM_read_bio_Parameters(bio, nullptr);
    BIO_free(bio);
    if (pkey == nullptr) {
        ERR_clear_error();
        return nullptr;
    }
    int bits = EVP_PKEY_get_bits(pkey);
    if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_DH || bits < keylength) {
        ereport(LOG, (errmsg("DH errors (%s): %d bits expected, %d bits found", fnbuf, keylength, bits)));
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new(pkey, nullptr);
    int ok = pctx != nullptr ? EVP_PKEY_param_check(pctx) : -1;
    EVP_PKEY_CTX_free(pctx);
    if (ok != 1) {
        ereport(LOG, (errmsg("DH error (%s): p is not prime", fnbuf)));
        ERR_clear_error();
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    return pkey;
}

void info_cb(const SSL *, int type, int args)
{
    switch (type) {
        case SSL_CB_HANDSHAKE_START:
            ereport(DEBUG4, (errmsg_internal("SSL: handshake start")));
            break;
        case SSL_CB_HANDSHAKE_DONE:
            ereport(DEBUG4, (errmsg_internal("SSL: handshake done")));
            break;
        case SSL_CB_ACCEPT_LOOP:
            ereport(DEBUG4, (errmsg_internal("SSL: accept loop")));
            break;
        case SSL_CB_ACCEPT_EXIT:
            ereport(DEBUG4, (errmsg_internal("SSL: accept exit (%d)", args)));
            break;
        case SSL_CB_CONNECT_LOOP:
            ereport(DEBUG4, (errmsg_internal("SSL: connect loop")));
            break;
        case SSL_CB_CONNECT_EXIT:
            ereport(DEBUG4, (errmsg_internal("SSL: connect exit (%d)", args)));
            break;
        case SSL_CB_READ_ALERT:
            ereport(DEBUG4, (errmsg_internal("SSL: read alert (0x%04x)", args)));
            break;
        case SSL_CB_WRITE_ALERT:
            ereport(DEBUG4, (errmsg_internal("SSL: write alert (0x%04x)", args)));
            break;
        default:
            break;
    }
}

/* Runs inside OpenSSL: reports nothing that could unwind. */
int verify_cb(int ok, X509_STORE_CTX *)
{
    return ok;
}

void close_SSL(ClientPort *port)
{
    if (port->ssl_session != nullptr) {
        SSL_shutdown(port->ssl_session);
        SSL_free(port->ssl_session);
        port->ssl_session = nullptr;
    }
    if (port->peer_certificate != nullptr) {
        X509_free(port->peer_certificate);
        port->peer_certificate = nullptr;
    }
    if (port->peer_common_name != nullptr) {
        pfree(port->peer_common_name);
        port->peer_common_name = nullptr;
    }
}

void initialize_SSL()
{
    if (SSL_context == nullptr) {
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr);
        SSL_context = SSL_CTX_new(TLS_server_method());
        if (SSL_context == nullptr)
            ereport(FATAL, (errmsg("could not create SSL context: %s", SSLerrmessage())));

        SSL_CTX_set_mode(SSL_context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

        if (SSL_CTX_use_certificate_chain_file(SSL_context, ssl_cert_file) != 1)
            ereport(FATAL, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                            errmsg("could not load server certificate file \"%s\": %s", ssl_cert_file,
                                   SSLerrmessage())));

        struct stat buf;
        if (stat(ssl_key_file, &buf) != 0)
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not access private key file \"%s\": %m", ssl_key_file)));
        if (!S_ISREG(buf.st_mode) || (buf.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            ereport(FATAL, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                            errmsg("private key file \"%s\" has group or world access", ssl_key_file),
                            errdetail("Permissions should be u=rw (0600) or less.")));

        if (SSL_CTX_use_PrivateKey_file(SSL_context, ssl_key_file, SSL_FILETYPE_PEM) != 1)
            ereport(FATAL,
                    (errmsg("could not load private key file \"%s\": %s", ssl_key_file, SSLerrmessage())));
        if (SSL_CTX_check_private_key(SSL_context) != 1)
            ereport(FATAL, (errmsg("check of private key failed: %s", SSLerrmessage())));
    }

    /* Old protocol versions and their weak ciphers are refused outright. */
    SSL_CTX_set_min_proto_version(SSL_context, TLS1_2_VERSION);
    SSL_CTX_set_security_level(SSL_context, 2);
    SSL_CTX_set_options(SSL_context, SSL_OP_SINGLE_DH_USE | SSL_OP_SINGLE_ECDH_USE | SSL_OP_CIPHER_SERVER_PREFERENCE);
    /* Only the server renews keys (ssl_renegotiation_limit); clients may not start a renegotiation. */
    SSL_CTX_clear_options(SSL_context, SSL_OP_ALLOW_CLIENT_RENEGOTIATION);

    EVP_PKEY *dh = load_dh_file(MinDHBits);
    if (dh == nullptr || SSL_CTX_set0_tmp_dh_pkey(SSL_context, dh) != 1) {
        if (dh != nullptr)
            EVP_PKEY_free(dh);
        /* Groups matched to the certificate's strength, never below 2048 bits at this level. */
        SSL_CTX_set_dh_auto(SSL_context, 1);
    }

    if (SSL_CTX_set_cipher_list(SSL_context, SSLCipherSuites) != 1)
        ereport(FATAL, (errmsg("could not set the cipher list (no valid ciphers available)")));

    STACK_OF(X509_NAME) *root_cert_list = nullptr;
    if (ssl_ca_file != nullptr && ssl_ca_file[0] != '\0') {
        if (SSL_CTX_load_verify_locations(SSL_context, ssl_ca_file, nullptr) != 1 ||
            (root_cert_list = SSL_load_client_CA_file(ssl_ca_file)) == nullptr)
            ereport(FATAL, (errmsg("could not load root certificate file \"%s\": %s", ssl_ca_file,
                                   SSLerrmessage())));
    }

    if (ssl_crl_file != nullptr && ssl_crl_file[0] != '\0') {
        X509_STORE *cvstore = SSL_CTX_get_cert_store(SSL_context);
        if (cvstore == nullptr || X509_STORE_load_locations(cvstore, ssl_crl_file, nullptr) != 1)
            ereport(FATAL, (errmsg("could not load SSL certificate revocation list file \"%s\": %s", ssl_crl_file,
                                   SSLerrmessage())));
        X509_STORE_set_flags(cvstore, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    }

    if (root_cert_list != nullptr) {
        SSL_CTX_set_verify(SSL_context, SSL_VERIFY_PEER | SSL_VERIFY_CLIENT_ONCE, verify_cb);
        ssl_loaded_verify_locations = true;
        SSL_CTX_set_client_CA_list(SSL_context, root_cert_list);
    }
}

int open_server_SSL(ClientPort *port)
{
    Assert(port->ssl_session == nullptr);
    Assert(port->peer_certificate == nullptr);

    port->ssl_session = SSL_new(SSL_context);
    if (port->ssl_session == nullptr) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("could not initialize SSL connection: %s", SSLerrmessage())));
        close_SSL(port);
        return -1;
    }
    if (!my_SSL_set_fd(port->ssl_session, port->socket_fd)) {
        ereport(COMMERROR,
                (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("could not set SSL socket: %s", SSLerrmessage())));
        close_SSL(port);
        return -1;
    }
    for (;;) {
        int r = SSL_accept(port->ssl_session);
        if (r > 0)
            break;
        int err = SSL_get_error(port->ssl_session, r);
        switch (err) {
            case SSL_ERROR_WANT_READ:
            case SSL_ERROR_WANT_WRITE:
                continue;
            case SSL_ERROR_SYSCALL:
                if (r < 0)
                    ereport(COMMERROR, (errcode_for_socket_access(), errmsg("could not accept SSL connection: %m")));
                else
                    ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                        errmsg("could not accept SSL connection: EOF detected")));
                break;
            case SSL_ERROR_SSL:
                ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                    errmsg("could not accept SSL connection: %s", SSLerrmessage())));
                break;
            case SSL_ERROR_ZERO_RETURN:
                ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                    errmsg("could not accept SSL connection: EOF detected")));
                break;
            default:
                ereport(COMMERROR,
                        (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("unrecognized SSL error code: %d", err)));
                break;
        }
        close_SSL(port);
        return -1;
    }

    port->ssl_byte_count = 0;
    port->peer_certificate = SSL_get1_peer_certificate(port->ssl_session);
    port->peer_common_name = nullptr;
    if (port->peer_certificate != nullptr) {
        X509_NAME *subject = X509_get_subject_name(port->peer_certificate);
        int len = X509_NAME_get_text_by_NID(subject, NID_commonName, nullptr, 0);
        if (len != -1) {
            char *peer_cn = (char *) MemoryContextAlloc(TopMemoryContext, (Size) len + 1);
            int r = X509_NAME_get_text_by_NID(subject, NID_commonName, peer_cn, len + 1);
            peer_cn[len] = '\0';
            if (r != len) {
                /* The name changed between the two fetches. */
                pfree(peer_cn);
                close_SSL(port);
                return -1;
            }
            /* A NUL inside the name would let "a\0b" pass as "a". */
            if ((int) strlen(peer_cn) != len) {
                ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                                    errmsg("SSL certificate's common name contains embedded null")));
                pfree(peer_cn);
                close_SSL(port);
                return -1;
            }
            port->peer_common_name = peer_cn;
        }
    }
    ereport(DEBUG2, (errmsg("SSL connection from \"%s\"",
                            port->peer_common_name != nullptr ? port->peer_common_name : "(anonymous)")));
    SSL_CTX_set_info_callback(SSL_context, info_cb);
    return 0;
}

/*
 * Renews the session keys after ssl_renegotiation_limit kilobytes: a key
 * update under TLS 1.3 (which has no renegotiation), a renegotiation
 * before. false when it failed; the caller then ends the connection.
 */
bool renegotiate_session(ClientPort *port)
{
    SSL *ssl = port->ssl_session;
    if (SSL_version(ssl) >= TLS1_3_VERSION) {
        if (SSL_key_update(ssl, SSL_KEY_UPDATE_REQUESTED) != 1) {
            ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("SSL renegotiation failure")));
            return false;
        }
        return true;
    }
    SSL_set_session_id_context(ssl, SSL_context_id, sizeof(SSL_context_id));
    if (SSL_renegotiate(ssl) != 1) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("SSL renegotiation failure")));
        return false;
    }
    if (SSL_do_handshake(ssl) <= 0) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("SSL renegotiation failure")));
        return false;
    }
    return true;
}

} // namespace

int secure_initialize()
{
    initialize_SSL();
    return 0;
}

void secure_destroy()
{
    if (SSL_context != nullptr)
        SSL_CTX_free(SSL_context);
    SSL_context = nullptr;
    ssl_loaded_verify_locations = false;
}

bool secure_loaded_verify_locations()
{
    return ssl_loaded_verify_locations;
}

int secure_open_server(ClientPort *port)
{
    return open_server_SSL(port);
}

void secure_close(ClientPort *port)
{
    if (port->ssl_session != nullptr)
        close_SSL(port);
}

namespace {

/*
 * Waits until the socket is ready for what the read needs, or the latch is
 * set; then the client-read window's interrupt check runs again. A terminate
 * or cancel request, a notification or a catch-up signal sets the latch, so
 * an idle session serves them at once, over SSL as over a plain socket.
 */
void wait_for_client(ClientPort *port, int socket_event)
{
    (void) WaitLatchOrSocket(&MyProc->wakeLatch, WAKE_ON_LATCH | socket_event, port->socket_fd, -1);
    ResetLatch(&MyProc->wakeLatch);
    prepare_for_client_read();
}

ssize_t ssl_read(ClientPort *port, void *ptr, size_t len, bool wait_on_latch)
{
    for (;;) {
        errno = 0;
        channel_read_without_waiting = wait_on_latch;
        int n = SSL_read(port->ssl_session, ptr, (int) len);
        channel_read_without_waiting = false;
        int err = SSL_get_error(port->ssl_session, n);
        switch (err) {
            case SSL_ERROR_NONE:
                port->ssl_byte_count += (uint64) n;
                return n;
            case SSL_ERROR_WANT_READ:
            case SSL_ERROR_WANT_WRITE:
                if (port->non_blocking) {
                    errno = EWOULDBLOCK;
                    return -1;
                }
                if (wait_on_latch)
                    wait_for_client(port, err == SSL_ERROR_WANT_READ ? WAKE_ON_READABLE : WAKE_ON_WRITABLE);
                continue;
            case SSL_ERROR_SYSCALL:
                if (n != -1)
                    errno = ECONNRESET;
                return -1;
            case SSL_ERROR_SSL:
                client_read_ended();
                ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("SSL error: %s", SSLerrmessage())));
                errno = ECONNRESET;
                return -1;
            case SSL_ERROR_ZERO_RETURN:
                errno = ECONNRESET;
                return -1;
            default:
                client_read_ended();
                ereport(COMMERROR,
                        (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("unrecognized SSL error code: %d", err)));
                errno = ECONNRESET;
                return -1;
        }
    }
}

ssize_t plain_read(ClientPort *port, void *ptr, size_t len, bool wait_on_latch)
{
    for (;;) {
        ssize_t n = recv(port->socket_fd, ptr, len, wait_on_latch ? MSG_DONTWAIT : 0);
        if (n >= 0 || !wait_on_latch || (errno != EAGAIN && errno != EWOULDBLOCK))
            return n;
        wait_for_client(port, WAKE_ON_READABLE);
    }
}

} // namespace

ssize_t secure_read(ClientPort *port, void *ptr, size_t len)
{
    /*
     * A blocking read takes only what has arrived and otherwise waits on the
     * process latch as well as the socket (wait_for_client). The window's
     * interrupt check runs here, never inside the library's socket callbacks.
     */
    bool wait_on_latch = !port->non_blocking && MyProc != nullptr;
    prepare_for_client_read();
    ssize_t n = port->ssl_session != nullptr ? ssl_read(port, ptr, len, wait_on_latch)
                                             : plain_read(port, ptr, len, wait_on_latch);
    int save_errno = errno;
    client_read_ended();
    errno = save_errno;
    return n;
}

ssize_t secure_write(ClientPort *port, void *ptr, size_t len)
{
    if (port->ssl_session == nullptr)
        return send(port->socket_fd, ptr, len, 0);

    if (ssl_renegotiation_limit != 0 && port->ssl_byte_count > (uint64) ssl_renegotiation_limit * 1024) {
        /* Carrying on with keys that could not be renewed is what the limit exists to prevent. */
        if (!renegotiate_session(port)) {
            errno = ECONNRESET;
            return -1;
        }
        port->ssl_byte_count = 0;
    }

    for (;;) {
        errno = 0;
        int n = SSL_write(port->ssl_session, ptr, (int) len);
        int err = SSL_get_error(port->ssl_session, n);
        switch (err) {
            case SSL_ERROR_NONE:
                port->ssl_byte_count += (uint64) n;
                return n;
            case SSL_ERROR_WANT_READ:
            case SSL_ERROR_WANT_WRITE:
                /* Non-blocking: the bytes stay queued by the caller and are retried as they are. */
                if (port->non_blocking) {
                    errno = EWOULDBLOCK;
                    return -1;
                }
                continue;
            case SSL_ERROR_SYSCALL:
                if (n != -1)
                    errno = ECONNRESET;
                return -1;
            case SSL_ERROR_SSL:
                ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("SSL error: %s", SSLerrmessage())));
                errno = ECONNRESET;
                return -1;
            case SSL_ERROR_ZERO_RETURN:
                errno = ECONNRESET;
                return -1;
            default:
                ereport(COMMERROR,
                        (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("unrecognized SSL error code: %d", err)));
                errno = ECONNRESET;
                return -1;
        }
    }
}
