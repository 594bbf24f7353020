/*
 * SSL on the client side: the session made from the certificate options,
 * the handshake and the checks of the server's certificate, and the reads
 * and writes of an encrypted connection.
 *
 * The socket of an SSL connection is non-blocking: a record that is not all
 * there yet (or one that carries no data, such as a session ticket) must not
 * hold up a caller that only looks for what has arrived. Waiting is done in
 * poll, as the library's own plain reads do.
 */
#include "libzq-int.h"

#include "port/path.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

/* The default files, in this directory under the user's home. */
constexpr const char *USER_SSL_DIR = ".qxsql";
constexpr const char *DEFAULT_CERT_FILE = "qxsql.crt";
constexpr const char *DEFAULT_KEY_FILE = "qxsql.key";
constexpr const char *DEFAULT_ROOT_CERT_FILE = "root.crt";
constexpr const char *DEFAULT_CRL_FILE = "root.crl";

/* The reason of the oldest error OpenSSL queued, as text. */
std::string ssl_error_text()
{
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "no SSL error reported";
    const char *reason = ERR_reason_error_string(code);
    if (reason != nullptr)
        return reason;
    return "SSL error code " + std::to_string(code);
}

/*
 * Sends without SIGPIPE: a server that went away must not kill the client,
 * as the plain writes (MSG_NOSIGNAL) ensure too.
 */
int sock_write(BIO *bio, const char *buf, int size)
{
    int n = int(send(int(BIO_get_fd(bio, nullptr)), buf, size_t(size), MSG_NOSIGNAL));
    BIO_clear_retry_flags(bio);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        BIO_set_retry_write(bio);
    return n;
}

int sock_read(BIO *bio, char *buf, int size)
{
    int n = int(recv(int(BIO_get_fd(bio, nullptr)), buf, size_t(size), 0));
    BIO_clear_retry_flags(bio);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        BIO_set_retry_read(bio);
    return n;
}

/* The socket channel: the library's own, with the reads and writes above. Made once (thread-safe). */
BIO_METHOD *socket_method()
{
    static BIO_METHOD *method = [] {
        const BIO_METHOD *base = BIO_s_socket();
        int index = BIO_get_new_index();
        if (index == -1)
            return static_cast<BIO_METHOD *>(nullptr);
        BIO_METHOD *m = BIO_meth_new(index | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "libzq socket");
        if (m == nullptr)
            return m;
        if (!BIO_meth_set_write(m, sock_write) || !BIO_meth_set_read(m, sock_read) ||
            !BIO_meth_set_puts(m, BIO_meth_get_puts(base)) || !BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base)) ||
            !BIO_meth_set_create(m, BIO_meth_get_create(base)) ||
            !BIO_meth_set_destroy(m, BIO_meth_get_destroy(base))) {
            BIO_meth_free(m);
            return static_cast<BIO_METHOD *>(nullptr);
        }
        return m;
    }();
    return method;
}

/* The option's file, or the default one under the home directory; false when there is no home to look in. */
bool file_option(const char *given, const char *default_name, std::string *path)
{
    if (given != nullptr && *given != '\0') {
        *path = given;
        return true;
    }
    char home[MAXQXPATH];
    if (!get_home_path(home))
        return false;
    *path = std::string(home) + "/" + USER_SSL_DIR + "/" + default_name;
    return true;
}

bool given(const char *option)
{
    return option != nullptr && *option != '\0';
}

/* The client certificate and its key, when there is one; false with the reason. */
bool load_client_certificate(ZQconn *conn, SSL_CTX *ctx)
{
    std::string cert;
    struct stat st;
    /* The default file is optional; one the caller names must be there. */
    if (!file_option(conn->sslcert, DEFAULT_CERT_FILE, &cert) ||
        (!given(conn->sslcert) && stat(cert.c_str(), &st) != 0))
        return true;
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1) {
        appendZQExpBuffer(&conn->errorMessage, "could not read certificate file \"%s\": %s\n", cert.c_str(),
                          ssl_error_text().c_str());
        return false;
    }
    std::string key;
    if (!file_option(conn->sslkey, DEFAULT_KEY_FILE, &key) || stat(key.c_str(), &st) != 0) {
        appendZQExpBuffer(&conn->errorMessage, "certificate present, but not private key file \"%s\"\n",
                          key.c_str());
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        appendZQExpBuffer(&conn->errorMessage, "private key file \"%s\" is not a regular file\n", key.c_str());
        return false;
    }
    /* A key others can read is no longer the user's secret: refuse it rather than prove identity with it. */
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        appendZQExpBuffer(&conn->errorMessage,
                          "private key file \"%s\" has group or world access; permissions should be u=rw (0600) "
                          "or less\n",
                          key.c_str());
        return false;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        appendZQExpBuffer(&conn->errorMessage, "could not load private key file \"%s\": %s\n", key.c_str(),
                          ssl_error_text().c_str());
        return false;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        appendZQExpBuffer(&conn->errorMessage, "certificate does not match private key file \"%s\": %s\n",
                          key.c_str(), ssl_error_text().c_str());
        return false;
    }
    return true;
}

/* The trusted roots and the revocation list of the verifying modes; false with the reason. */
bool load_verify_files(ZQconn *conn, SSL_CTX *ctx, const char *mode_name)
{
    std::string root;
    struct stat st;
    if (!file_option(conn->sslrootcert, DEFAULT_ROOT_CERT_FILE, &root)) {
        appendZQExpBufferStr(&conn->errorMessage,
                             "no home directory to look for the root certificate file in: name it with sslrootcert\n");
        return false;
    }
    if (stat(root.c_str(), &st) != 0) {
        appendZQExpBuffer(&conn->errorMessage,
                          "root certificate file \"%s\" does not exist\n"
                          "sslmode \"%s\" checks the server's certificate against it: provide the file or choose a "
                          "mode that does not verify.\n",
                          root.c_str(), mode_name);
        return false;
    }
    if (SSL_CTX_load_verify_locations(ctx, root.c_str(), nullptr) != 1) {
        appendZQExpBuffer(&conn->errorMessage, "could not read root certificate file \"%s\": %s\n", root.c_str(),
                          ssl_error_text().c_str());
        return false;
    }
    std::string crl;
    if (file_option(conn->sslcrl, DEFAULT_CRL_FILE, &crl) && (given(conn->sslcrl) || stat(crl.c_str(), &st) == 0)) {
        X509_STORE *store = SSL_CTX_get_cert_store(ctx);
        if (store == nullptr || X509_STORE_load_locations(store, crl.c_str(), nullptr) != 1) {
            appendZQExpBuffer(&conn->errorMessage, "could not read certificate revocation list file \"%s\": %s\n",
                              crl.c_str(), ssl_error_text().c_str());
            return false;
        }
        X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    return true;
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(const char *a, const char *b, size_t len)
{
    for (size_t i = 0; i < len; i++) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

bool is_ip_address(const char *host)
{
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

/* The names the certificate gives for its host: its DNS names, or its last common name when it has none. */
std::vector<std::string> certificate_names(X509 *cert)
{
    std::vector<std::string> names;
    auto *sans = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (sans != nullptr) {
        for (int i = 0; i < sk_GENERAL_NAME_num(sans); i++) {
            const GENERAL_NAME *gn = sk_GENERAL_NAME_value(sans, i);
            if (gn->type != GEN_DNS)
                continue;
            const ASN1_STRING *s = gn->d.dNSName;
            names.emplace_back(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)),
                               size_t(ASN1_STRING_length(s)));
        }
        GENERAL_NAMES_free(sans);
    }
    if (!names.empty())
        return names;
    X509_NAME *subject = X509_get_subject_name(cert);
    int last = -1;
    for (int i = -1; (i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) >= 0;)
        last = i;
    if (last >= 0) {
        unsigned char *utf8 = nullptr;
        int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, last)));
        if (len >= 0)
            names.emplace_back(reinterpret_cast<const char *>(utf8), size_t(len));
        OPENSSL_free(utf8);
    }
    return names;
}

/* The reason an SSL call failed, for the connection's message; "" when it only has to wait. */
std::string failure_text(int r, int err)
{
    switch (err) {
        case SSL_ERROR_SYSCALL:
            if (ERR_peek_error() != 0)
                return "SSL error: " + ssl_error_text();
            if (r == 0 || errno == 0)
                return "SSL SYSCALL error: EOF detected";
            return std::string("SSL SYSCALL error: ") + strerror(errno);
        case SSL_ERROR_SSL:
            return "SSL error: " + ssl_error_text();
        case SSL_ERROR_ZERO_RETURN:
            return "SSL connection has been closed unexpectedly";
        default:
            return "unrecognized SSL error code: " + std::to_string(err);
    }
}

} // namespace

bool zq_host_name_matches(const char *name, size_t len, const char *host)
{
    /* A NUL inside the name would let "good.example\0.evil" pass as its first part. */
    if (len == 0 || memchr(name, '\0', len) != nullptr)
        return false;
    size_t hostlen = strlen(host);
    if (len >= 2 && name[0] == '*' && name[1] == '.') {
        /* The rest must name a domain of two labels or more, with no other wildcard in it. */
        const char *rest = name + 1;
        size_t restlen = len - 1;
        if (memchr(rest + 1, '.', restlen - 1) == nullptr || memchr(rest, '*', restlen) != nullptr ||
            is_ip_address(host))
            return false;
        const char *dot = strchr(host, '.');
        if (dot == nullptr || dot == host)
            return false;
        return size_t(host + hostlen - dot) == restlen && equal_ignoring_case(dot, rest, restlen);
    }
    /* A wildcard anywhere else stands for itself, which no host name contains. */
    if (memchr(name, '*', len) != nullptr)
        return false;
    return hostlen == len && equal_ignoring_case(name, host, len);
}

bool zq_ssl_prepare(ZQconn *conn, ZQSslMode mode)
{
    const char *mode_name = conn->sslmode != nullptr ? conn->sslmode : "";
    if (mode == ZQSslMode::VerifyFull && (!given(conn->host) || conn->host[0] == '/')) {
        appendZQExpBufferStr(&conn->errorMessage, "host name must be specified for a verified SSL connection\n");
        return false;
    }
    ERR_clear_error();
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) {
        appendZQExpBuffer(&conn->errorMessage, "could not create SSL context: %s\n", ssl_error_text().c_str());
        return false;
    }
    /* The server takes nothing older either. */
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    /* A write that had to wait is repeated from the output buffer, which may have moved meanwhile. */
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    bool ok = load_client_certificate(conn, ctx) &&
              (mode < ZQSslMode::VerifyCa || load_verify_files(conn, ctx, mode_name));
    SSL *ssl = ok ? SSL_new(ctx) : nullptr;
    /* The session holds its own reference to the context. */
    SSL_CTX_free(ctx);
    if (!ok)
        return false;
    BIO_METHOD *method = socket_method();
    BIO *bio = ssl != nullptr && method != nullptr ? BIO_new(method) : nullptr;
    if (bio == nullptr) {
        appendZQExpBuffer(&conn->errorMessage, "could not establish SSL connection: %s\n", ssl_error_text().c_str());
        SSL_free(ssl);
        return false;
    }
    BIO_set_fd(bio, conn->sock, BIO_NOCLOSE);
    SSL_set_bio(ssl, bio, bio);
    conn->ssl = ssl;
    return true;
}

bool zq_ssl_handshake(ZQconn *conn, ZQSslMode mode)
{
    int fl = fcntl(conn->sock, F_GETFL);
    fcntl(conn->sock, F_SETFL, fl | O_NONBLOCK);
    SSL *ssl = conn->ssl;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        int r = SSL_connect(ssl);
        if (r == 1)
            break;
        int err = SSL_get_error(ssl, r);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            int w = zq_wait_socket(conn, err == SSL_ERROR_WANT_WRITE);
            if (w > 0)
                continue;
            appendZQExpBufferStr(&conn->errorMessage, w == 0 ? "timeout expired\n" : "could not wait for the server\n");
            return false;
        }
        long verify = SSL_get_verify_result(ssl);
        if (mode >= ZQSslMode::VerifyCa && verify != X509_V_OK) {
            ERR_clear_error();
            appendZQExpBuffer(&conn->errorMessage, "server certificate could not be verified: %s\n",
                              X509_verify_cert_error_string(verify));
        } else {
            appendZQExpBuffer(&conn->errorMessage, "%s\n", failure_text(r, err).c_str());
        }
        return false;
    }
    if (mode != ZQSslMode::VerifyFull)
        return true;
    X509 *cert = SSL_get1_peer_certificate(ssl);
    if (cert == nullptr) {
        appendZQExpBufferStr(&conn->errorMessage, "server sent no certificate\n");
        return false;
    }
    std::vector<std::string> names = certificate_names(cert);
    X509_free(cert);
    for (const std::string &name : names) {
        if (zq_host_name_matches(name.data(), name.size(), conn->host))
            return true;
    }
    if (names.empty()) {
        appendZQExpBuffer(&conn->errorMessage, "server certificate names no host, so it cannot match host name \"%s\"\n",
                          conn->host);
    } else {
        std::string shown = names[0].substr(0, strnlen(names[0].c_str(), names[0].size()));
        if (names.size() > 1) {
            appendZQExpBuffer(&conn->errorMessage,
                              "server certificate for \"%s\" (and %zu other names) does not match host name \"%s\"\n",
                              shown.c_str(), names.size() - 1, conn->host);
        } else {
            appendZQExpBuffer(&conn->errorMessage, "server certificate for \"%s\" does not match host name \"%s\"\n",
                              shown.c_str(), conn->host);
        }
    }
    return false;
}

void zq_ssl_close(ZQconn *conn)
{
    if (conn->ssl == nullptr)
        return;
    /* Says goodbye when it can without waiting; a failed session refuses, which is fine. */
    SSL_shutdown(conn->ssl);
    ERR_clear_error();
    SSL_free(conn->ssl);
    conn->ssl = nullptr;
}

void zq_close_socket(ZQconn *conn)
{
    zq_ssl_close(conn);
    if (conn->sock >= 0) {
        close(conn->sock);
        conn->sock = -1;
    }
}

ssize_t zq_ssl_read(ZQconn *conn, char *buf, size_t len, bool wait)
{
    for (;;) {
        ERR_clear_error();
        errno = 0;
        int n = SSL_read(conn->ssl, buf, int(len > 0x40000000 ? 0x40000000 : len));
        if (n > 0)
            return n;
        int err = SSL_get_error(conn->ssl, n);
        if (err == SSL_ERROR_WANT_READ && !wait)
            return 0;
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            if (!zq_wait_or_fail(conn, err == SSL_ERROR_WANT_WRITE))
                return -1;
            continue;
        }
        if (err == SSL_ERROR_ZERO_RETURN || (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && errno == 0)) {
            zq_conn_fail(conn, "server closed the connection unexpectedly\n"
                               "\tThis probably means the server terminated abnormally\n"
                               "\tbefore or while processing the request.\n");
            return -1;
        }
        zq_conn_fail(conn, "could not receive data from server: %s\n", failure_text(n, err).c_str());
        return -1;
    }
}

bool zq_ssl_write(ZQconn *conn, const char *buf, size_t len)
{
    size_t sent = 0;
    while (sent < len) {
        ERR_clear_error();
        errno = 0;
        size_t chunk = len - sent > 0x40000000 ? 0x40000000 : len - sent;
        int n = SSL_write(conn->ssl, buf + sent, int(chunk));
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        int err = SSL_get_error(conn->ssl, n);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            if (!zq_wait_or_fail(conn, err == SSL_ERROR_WANT_WRITE))
                return false;
            continue;
        }
        zq_conn_fail(conn, "could not send data to server: %s\n", failure_text(n, err).c_str());
        return false;
    }
    return true;
}
