// SSL negotiation in the start-up packet with ssl on: 'S' and a handshake
// on a TCP connection, after which the start-up packet arrives encrypted;
// 'N' on a Unix-domain one.
#include "corvex.h"

#include "auth/startup_child.h"

#include "libzq/be-secure.h"
#include "libzq/libzq-be.h"
#include "qxmaster/backend_startup.h"
#include "support/raw_protocol.h"
#include "support/scratch_dir.h"
#include "support/test_certificate.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

// The client: an SSL request, the answer byte; after 'S' a handshake and the
// start-up packet inside the session. Exit status: 0 after 'S', 1 after 'N', 2 on failure.
pid_t start_client(int fd, const std::string &packet)
{
    // The child leaves through _exit on every path, so it never returns into the test program and
    // does not run its exit handlers or flush its copied output buffers.
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    std::string request = raw_packet(NEGOTIATE_SSL_CODE, "");
    if (write(fd, request.data(), request.size()) != (ssize_t) request.size())
        _exit(2);
    char answer = 0;
    if (read(fd, &answer, 1) != 1)
        _exit(2);
    if (answer == 'N') {
        (void) !write(fd, packet.data(), packet.size());
        _exit(1);
    }
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // Any answer other than 'S' stops before the handshake. The context keeps OpenSSL's client
    // default of not verifying the peer, so the test's own certificate is accepted.
    if (answer != 'S' || SSL_connect(ssl) != 1)
        _exit(2);
    if (SSL_write(ssl, packet.data(), (int) packet.size()) != (int) packet.size())
        _exit(2);
    // Waits until the server closes the session, so that the client does not hang up while its
    // packet is still being read. The outcome does not matter.
    char b;
    (void) SSL_read(ssl, &b, 1);
    _exit(0);
}

class StartupSsl : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        dir_ = new ScratchDir();
        cert_ = *dir_ / "server.crt";
        key_ = *dir_ / "server.key";
        make_certificate(cert_, key_, "server");
        // The settings point into the static strings, which must stay unchanged while they are in
        // use. Files and settings have to be in place before secure_initialize.
        ssl_cert_file = cert_.data();
        ssl_key_file = key_.data();
        SSLCipherSuites = (char *) "DEFAULT";
        // Otherwise a write to a client that has already gone would kill the whole test process.
        signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(secure_initialize(), 0);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static inline ScratchDir *dir_ = nullptr;
    static inline std::string cert_, key_;
};

TEST_F(StartupSsl, TcpGetsAHandshakeUnixDomainGetsN)
{
    EnableSSL = true;
    struct Case {
        sa_family_t family;
        int client_status;
        bool ssl;
    } cases[] = {{AF_INET, 0, true}, {AF_UNIX, 1, false}};
    for (const Case &c : cases) {
        RawClient client;
        // Both rows use the same kind of connection; only the family recorded in the port differs,
        // and that decides the answer.
        client.port()->local_address.addr.ss_family = c.family;
        pid_t pid = start_client(client.client_fd(), startup_packet({{"user", "alice"}}));
        EXPECT_EQ(ProcessStartupPacket(client.port(), false), 0);
        EXPECT_EQ(client.port()->ssl_session != nullptr, c.ssl);
        EXPECT_STREQ(client.port()->user, "alice");
        // The order lets the client finish: closing the session and both ends wakes its last read,
        // and only then can waitpid return without hanging.
        secure_close(client.port());
        client.close_client();
        shutdown(client.port()->socket_fd, SHUT_RDWR);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.client_status) << c.family;
    }
    EnableSSL = false;
}

} // namespace
