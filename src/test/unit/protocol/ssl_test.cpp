// SSL on client connections: the key file checks at start, the protocol
// floor, key exchange, data through the socket layer, renegotiation and
// non-blocking writes. Keys and certificates are made here at test time.
#include "corvex.h"

#include "libzq/be-secure.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "support/raw_protocol.h"
#include "support/report_recorder.h"
#include "support/scratch_dir.h"
#include "support/test_certificate.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs secure_initialize in a child with these files; its exit status and what it logged.
std::pair<int, std::string> initialize_in_child(const std::string &cert, const std::string &key,
                                                const std::string &log)
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        ssl_cert_file = (char *) cert.c_str();
        ssl_key_file = (char *) key.c_str();
        SSLCipherSuites = (char *) "DEFAULT";
        secure_initialize();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

TEST(SslStart, KeyFilePermissions)
{
    ScratchDir dir;
    std::string cert = dir / "server.crt", key = dir / "server.key", log = dir / "log";
    make_certificate(cert, key, "server");

    struct Case {
        mode_t mode;
        bool starts;
    } cases[] = {{0600, true}, {0400, true}, {0640, false}, {0604, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        chmod(key.c_str(), c.mode);
        auto [status, text] = initialize_in_child(cert, key, log);
        if (c.starts) {
            EXPECT_EQ(status, 0) << text;
        } else {
            EXPECT_NE(status, 0);
            EXPECT_NE(text.find("private key file \"" + key + "\" has group or world access"), std::string::npos)
                << text;
            EXPECT_NE(text.find("Permissions should be u=rw (0600) or less."), std::string::npos) << text;
        }
    }
    // A link to a regular key file of mode 0600 passes: the check follows it.
    chmod(key.c_str(), 0600);
    std::string link = dir / "link.key";
    ASSERT_EQ(symlink(key.c_str(), link.c_str()), 0);
    EXPECT_EQ(initialize_in_child(cert, link, log).first, 0);
    // A missing key file.
    auto [status, text] = initialize_in_child(cert, dir / "none.key", log);
    EXPECT_NE(status, 0);
    EXPECT_NE(text.find("could not access private key file"), std::string::npos) << text;
}

// The client side of one connection, in a child: handshake with at most
// max_version, then (after a byte on wait_fd, when given) echo every byte
// back until the server closes. Exit status 0 after a handshake, 2 when it failed.
pid_t start_client(int fd, int max_version, int wait_fd = -1)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive a test that failed
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, max_version);
    SSL_CTX_set_security_level(ctx, 0); // so that old versions are offered at all
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) != 1)
        _exit(2);
    if (wait_fd >= 0) {
        char go;
        if (read(wait_fd, &go, 1) != 1)
            _exit(3);
    }
    char buf[16384];
    for (;;) {
        int n = SSL_read(ssl, buf, sizeof(buf));
        if (n <= 0)
            break;
        int off = 0;
        while (off < n) {
            int w = SSL_write(ssl, buf + off, n - off);
            if (w <= 0)
                _exit(4);
            off += w;
        }
    }
    _exit(0);
}

class SslConnection : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        dir_ = new ScratchDir();
        cert_ = *dir_ / "server.crt";
        key_ = *dir_ / "server.key";
        make_certificate(cert_, key_, "server");
        ssl_cert_file = cert_.data();
        ssl_key_file = key_.data();
        SSLCipherSuites = (char *) "DEFAULT";
        signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(secure_initialize(), 0);
    }
    static void TearDownTestSuite()
    {
        // Later tests of the process start without this suite's context.
        secure_destroy();
        delete dir_;
        dir_ = nullptr;
    }
    static ScratchDir *dir_;
    static std::string cert_, key_;
};
ScratchDir *SslConnection::dir_ = nullptr;
std::string SslConnection::cert_, SslConnection::key_;

int finish(RawClient &client, pid_t pid)
{
    secure_close(client.port());
    client.close_client();
    shutdown(client.port()->socket_fd, SHUT_RDWR);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SslConnection, OnlyTls12AndLaterWithForwardSecrecy)
{
    struct Case {
        int max_version;
        bool accepted;
    } cases[] = {{TLS1_VERSION, false}, {TLS1_1_VERSION, false}, {TLS1_2_VERSION, true}, {TLS1_3_VERSION, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.max_version);
        RawClient client;
        ReportRecorder recorder;
        pid_t pid = start_client(client.client_fd(), c.max_version);
        int r = secure_open_server(client.port());
        if (c.accepted) {
            ASSERT_EQ(r, 0) << recorder.all_text();
            EXPECT_GE(SSL_version(client.port()->ssl_session), TLS1_2_VERSION);
            // Without a root store no client certificate is asked for.
            EXPECT_FALSE(secure_loaded_verify_locations());
            EXPECT_EQ(client.port()->peer_certificate, nullptr);
            EXPECT_EQ(client.port()->peer_common_name, nullptr);
            if (c.max_version == TLS1_2_VERSION) {
                EXPECT_EQ(std::string(SSL_get_cipher_name(client.port()->ssl_session)).rfind("ECDHE", 0), 0u)
                    << SSL_get_cipher_name(client.port()->ssl_session);
            }
            EXPECT_TRUE(recorder.has(DEBUG2, "SSL connection from \"(anonymous)\""));
            EXPECT_EQ(finish(client, pid), 0);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(client.port()->ssl_session, nullptr);
            ASSERT_EQ(recorder.messages(COMMERROR).size(), 1u) << recorder.all_text();
            EXPECT_EQ(recorder.messages(COMMERROR)[0].rfind("could not accept SSL connection: ", 0), 0u);
            EXPECT_EQ(finish(client, pid), 2);
        }
    }
}

TEST_F(SslConnection, MessagesThroughTheSocketLayer)
{
    RawClient client;
    pid_t pid = start_client(client.client_fd(), TLS1_3_VERSION);
    ASSERT_EQ(secure_open_server(client.port()), 0);
    std::string msg = MessageBuilder().str("SELECT 1").message('Q');
    ASSERT_EQ(zq_putmessage('Q', msg.data() + 5, msg.size() - 5), 0);
    ASSERT_EQ(zq_flush(), 0);
    // The client echoes it: read it back as a client message.
    EXPECT_EQ(zq_getbyte(), 'Q');
    StringInfoData buf;
    initStringInfo(&buf);
    ASSERT_EQ(zq_getmessage(&buf, zq_message_limit('Q')), 0);
    EXPECT_EQ(std::string(buf.data, buf.len), std::string("SELECT 1\0", 9));
    EXPECT_EQ(client.port()->ssl_byte_count, 2 * msg.size());
    EXPECT_EQ(finish(client, pid), 0);
}

TEST_F(SslConnection, RenegotiationIsOffByDefaultAndRenewsKeysPastTheLimit)
{
    struct Case {
        const char *name;
        int version;
        int limit;
        bool refused;          // the session cannot renegotiate
        uint64 count_after;    // after 2000 bytes of traffic and a 10-byte write
    } cases[] = {
        {"off", TLS1_3_VERSION, 0, false, 2010},
        {"key update", TLS1_3_VERSION, 1, false, 10},
        {"renegotiation", TLS1_2_VERSION, 1, false, 10},
        {"failed renegotiation", TLS1_2_VERSION, 1, true, 0},
    };
    int saved = ssl_renegotiation_limit;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ssl_renegotiation_limit = c.limit;
        RawClient client;
        ReportRecorder recorder;
        pid_t pid = start_client(client.client_fd(), c.version);
        ASSERT_EQ(secure_open_server(client.port()), 0);
        if (c.refused)
            SSL_set_options(client.port()->ssl_session, SSL_OP_NO_RENEGOTIATION);
        std::string chunk(1000, 'r');
        char back[1000];
        // 1000 bytes out and back: 2000 counted, past a 1 kB limit.
        ASSERT_EQ(secure_write(client.port(), chunk.data(), chunk.size()), 1000);
        ASSERT_EQ(zq_getbytes(back, sizeof(back)), 0);
        EXPECT_EQ(client.port()->ssl_byte_count, 2000u);
        errno = 0;
        ssize_t w = secure_write(client.port(), chunk.data(), 10);
        if (c.refused) {
            // Keys that could not be renewed end the connection; nothing more is sent on them.
            EXPECT_EQ(w, -1);
            EXPECT_EQ(errno, ECONNRESET);
            EXPECT_TRUE(recorder.has(COMMERROR, "SSL renegotiation failure")) << recorder.all_text();
        } else {
            ASSERT_EQ(w, 10);
            // With a limit the keys were renewed and the count restarted before this write.
            EXPECT_EQ(client.port()->ssl_byte_count, c.count_after);
            ASSERT_EQ(zq_getbytes(back, 10), 0);
            EXPECT_TRUE(recorder.messages(COMMERROR).empty()) << recorder.all_text();
        }
        EXPECT_EQ(finish(client, pid), 0);
    }
    ssl_renegotiation_limit = saved;
}

TEST_F(SslConnection, NonBlockingWriteThatWouldBlockLeavesTheDataQueued)
{
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    RawClient client;
    pid_t pid = start_client(client.client_fd(), TLS1_3_VERSION, go[0]);
    ASSERT_EQ(secure_open_server(client.port()), 0);

    // The client reads nothing yet: the socket fills and the write says so at once.
    std::string body(2 * 1024 * 1024, 'n');
    for (size_t i = 0; i < body.size(); i++)
        body[i] = (char) ('a' + i % 26);
    zq_putmessage_noblock('d', body.data(), body.size());
    errno = 0;
    EXPECT_EQ(zq_flush_if_writable(), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_TRUE(client.port()->non_blocking);
    EXPECT_TRUE(zq_is_send_pending());

    // Released, the client echoes everything: all of it arrives, in order.
    ASSERT_EQ(write(go[1], "g", 1), 1);
    std::string echoed;
    for (int rounds = 0; rounds < 200000 && echoed.size() < body.size() + 5; rounds++) {
        EXPECT_EQ(zq_flush_if_writable(), 0);
        unsigned char c;
        int r;
        while ((r = zq_getbyte_if_available(&c)) == 1)
            echoed.push_back((char) c);
        ASSERT_NE(r, EOF);
        if (r == 0) {
            struct pollfd p = {client.port()->socket_fd, (short) (POLLIN | (zq_is_send_pending() ? POLLOUT : 0)), 0};
            poll(&p, 1, 100);
        }
    }
    ASSERT_EQ(echoed.size(), body.size() + 5);
    EXPECT_EQ(echoed.substr(5), body);
    close(go[0]);
    close(go[1]);
    EXPECT_EQ(finish(client, pid), 0);
}

} // namespace
