// The client side of SSL without a real server: the host-name rule of
// verify-full, the checks of the client's own files (made here at test
// time) before anything is sent, the default files under the home
// directory, and what happens on a server that declines SSL: nothing more
// crosses the socket in require and above.
#include "libzq-int.h"

#include "support/scratch_dir.h"
#include "support/test_certificate.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One connection on a Unix socket: reads the 8-byte first packet, answers one
// byte, and keeps everything the client sends after that until it closes.
class OneAnswerServer {
  public:
    explicit OneAnswerServer(char answer) : answer_(answer)
    {
        listen_fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s/.s.QXSQL.%d", dir_.path().c_str(), port_);
        EXPECT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0) << strerror(errno);
        EXPECT_EQ(listen(listen_fd_, 1), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~OneAnswerServer()
    {
        if (thread_.joinable())
            thread_.join();
        close(listen_fd_);
    }
    std::string conninfo(const std::string &extra) const
    {
        return "host=" + dir_.path() + " port=" + std::to_string(port_) + " user=tester dbname=db " + extra;
    }
    // Waits for the connection to end: the first packet, and what followed the answer.
    std::pair<std::string, std::string> finish()
    {
        thread_.join();
        return {first_, rest_};
    }

  private:
    void serve()
    {
        pollfd p = {listen_fd_, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1)
            return;
        int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0)
            return;
        char buf[4096];
        while (first_.size() < 8) {
            ssize_t n = read(fd, buf, 8 - first_.size());
            if (n <= 0) {
                close(fd);
                return;
            }
            first_.append(buf, size_t(n));
        }
        if (write(fd, &answer_, 1) != 1) {
            close(fd);
            return;
        }
        for (;;) {
            p = {fd, POLLIN, 0};
            if (poll(&p, 1, 30000) != 1)
                break;
            ssize_t n = read(fd, buf, sizeof(buf));
            if (n <= 0)
                break;
            rest_.append(buf, size_t(n));
        }
        close(fd);
    }

    ScratchDir dir_;
    int port_ = 5999;
    char answer_;
    int listen_fd_ = -1;
    std::thread thread_;
    std::string first_, rest_;
};

const std::string SSL_REQUEST("\0\0\0\x08\x04\xd2\x16\x2f", 8);

// A TCP server on 127.0.0.1 that agrees to SSL and then sends no handshake
// but text, and admits a plain start-up at once: what each connection began with.
class BrokenSslServer {
  public:
    BrokenSslServer()
    {
        listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
        socklen_t len = sizeof(a);
        getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        EXPECT_EQ(listen(listen_fd_, 4), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~BrokenSslServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        close(listen_fd_);
    }
    std::string conninfo(const std::string &extra) const
    {
        return "host=127.0.0.1 port=" + std::to_string(port_) + " user=tester dbname=db " + extra;
    }
    std::vector<std::string> finish()
    {
        stop_ = true;
        thread_.join();
        return seen_;
    }

  private:
    void serve()
    {
        while (!stop_) {
            pollfd p = {listen_fd_, POLLIN, 0};
            if (poll(&p, 1, 100) != 1)
                continue;
            int fd = accept(listen_fd_, nullptr, nullptr);
            if (fd < 0)
                return;
            char head[8];
            size_t got = 0;
            while (got < 8) {
                ssize_t n = read(fd, head + got, 8 - got);
                if (n <= 0)
                    break;
                got += size_t(n);
            }
            if (got == 8 && std::string(head, 8) == SSL_REQUEST) {
                seen_.push_back("ssl request");
                const char text[] = "Snot a handshake\n";
                (void) !write(fd, text, sizeof(text) - 1);
            } else if (got == 8) {
                seen_.push_back("startup");
                uint32_t len;
                memcpy(&len, head, 4);
                std::string rest(ntohl(len) - 8, '\0');
                size_t off = 0;
                while (off < rest.size()) {
                    ssize_t n = read(fd, rest.data() + off, rest.size() - off);
                    if (n <= 0)
                        break;
                    off += size_t(n);
                }
                const char ok[] = {'R', 0, 0, 0, 8, 0, 0, 0, 0, 'Z', 0, 0, 0, 5, 'I'};
                (void) !write(fd, ok, sizeof(ok));
                char buf[256];
                while (read(fd, buf, sizeof(buf)) > 0) {
                }
            }
            close(fd);
        }
    }

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::string> seen_;
};


std::string error_of(const std::string &conninfo)
{
    ZQconn *conn = ZQconnectdb(conninfo.c_str());
    EXPECT_EQ(ZQstatus(conn), CONNECTION_BAD);
    std::string message = ZQerrorMessage(conn);
    ZQfinish(conn);
    return message;
}

} // namespace

TEST(ZQssl, HostNameMatchesSubjectNamesWithAWildcardOnlyAsTheWholeFirstLabel)
{
    struct Case {
        const char *name;
        const char *host;
        bool matches;
    } cases[] = {
        {"db.example.com", "db.example.com", true},
        {"DB.Example.COM", "db.example.com", true},
        {"db.example.com", "db.example.org", false},
        {"db.example.com", "db.example.com.evil", false},
        {"db.example.com", "b.example.com", false},
        {"*.example.com", "db.example.com", true},
        {"*.example.com", "DB.EXAMPLE.com", true},
        // The wildcard is exactly one label: neither none nor two.
        {"*.example.com", "example.com", false},
        {"*.example.com", ".example.com", false},
        {"*.example.com", "a.db.example.com", false},
        // Only as the whole left-most label.
        {"d*.example.com", "db.example.com", false},
        {"*b.example.com", "db.example.com", false},
        {"db.*.com", "db.example.com", false},
        {"*", "localhost", false},
        {"*.*.com", "a.b.com", false},
        // Not over a whole top-level domain, nor over an address.
        {"*.com", "example.com", false},
        {"*.0.0.1", "127.0.0.1", false},
        {"localhost", "localhost", true},
        {"", "localhost", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zq_host_name_matches(c.name, strlen(c.name), c.host), c.matches) << c.name << " / " << c.host;
    // A NUL inside the name ends nothing: "db.example.com\0.evil.org" names no host.
    const char embedded[] = "db.example.com\0.evil.org";
    EXPECT_FALSE(zq_host_name_matches(embedded, sizeof(embedded) - 1, "db.example.com"));
}

TEST(ZQssl, SslModeDefaultsToPreferAndComesFromTheEnvironment)
{
    struct Case {
        const char *env;
        const char *expect;
    } cases[] = {{nullptr, "prefer"}, {"require", "require"}, {"", "prefer"}};
    for (const Case &c : cases) {
        if (c.env != nullptr)
            setenv("QXSSLMODE", c.env, 1);
        else
            unsetenv("QXSSLMODE");
        ZQconninfoOption *opts = ZQconndefaults();
        std::string got;
        for (ZQconninfoOption *o = opts; o->keyword != nullptr; o++) {
            if (strcmp(o->keyword, "sslmode") == 0)
                got = o->val != nullptr ? o->val : "(null)";
        }
        ZQconninfoFree(opts);
        EXPECT_EQ(got, c.expect) << (c.env != nullptr ? c.env : "unset");
    }
    unsetenv("QXSSLMODE");
    EXPECT_EQ(error_of("host=/nonexistent sslmode=verify"), "invalid sslmode value: \"verify\"\n");
}

// A server that declines SSL: require and above close the socket at once;
// prefer, allow and disable never ask on a local socket, where the server has no SSL.
TEST(ZQssl, DeclinedSslSendsNothingMoreInTheModesThatRequireIt)
{
    ScratchDir files;
    std::string root = files / "root.crt", root_key = files / "root.key";
    make_ca(root, root_key, "test root");
    struct Case {
        const char *options;
        const char *error;
    } cases[] = {
        {"sslmode=require", "server does not support SSL, but SSL was required\n"},
        {"sslmode=verify-ca sslrootcert=", "server does not support SSL, but SSL was required\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        OneAnswerServer server('N');
        std::string options = c.options;
        if (options.back() == '=')
            options += root;
        EXPECT_EQ(error_of(server.conninfo(options + " password=secret")), c.error);
        auto [first, rest] = server.finish();
        EXPECT_EQ(first, SSL_REQUEST);
        EXPECT_EQ(rest, "") << "sent in clear after the refusal";
    }
    // verify-full has no host name to check over a local socket: it fails before sending anything.
    OneAnswerServer server('N');
    EXPECT_EQ(error_of(server.conninfo("sslmode=verify-full sslrootcert=" + root)),
              "host name must be specified for a verified SSL connection\n");
    EXPECT_EQ(server.finish().first, "");
}

TEST(ZQssl, AnAnswerOtherThanYesOrNoEndsTheConnection)
{
    OneAnswerServer server('E');
    EXPECT_EQ(error_of(server.conninfo("sslmode=require")), "received invalid response to SSL negotiation: E\n");
    auto [first, rest] = server.finish();
    EXPECT_EQ(first, SSL_REQUEST);
    EXPECT_EQ(rest, "");
}

// The client's key is refused when group or others may read it, before the
// SSL request goes out; a key of mode 0600 or 0400 gets as far as the request.
TEST(ZQssl, ClientKeyFileMustBeTheUsersAlone)
{
    ScratchDir files;
    std::string cert = files / "client.crt", key = files / "client.key";
    make_certificate(cert, key, "tester");
    std::string options = "sslmode=require sslcert=" + cert + " sslkey=" + key;
    struct Case {
        mode_t mode;
        bool accepted;
    } cases[] = {{0600, true}, {0400, true}, {0640, false}, {0604, false}, {0700, true}, {0610, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        ASSERT_EQ(chmod(key.c_str(), c.mode), 0);
        OneAnswerServer server('N');
        std::string message = error_of(server.conninfo(options));
        auto [first, rest] = server.finish();
        if (c.accepted) {
            EXPECT_EQ(message, "server does not support SSL, but SSL was required\n");
            EXPECT_EQ(first, SSL_REQUEST);
        } else {
            EXPECT_EQ(message, "private key file \"" + key +
                                   "\" has group or world access; permissions should be u=rw (0600) or less\n");
            EXPECT_EQ(first, "");
        }
        EXPECT_EQ(rest, "");
    }
    chmod(key.c_str(), 0600);
    struct Refusal {
        std::string options;
        std::string error;
    } refusals[] = {
        {"sslmode=require sslcert=" + cert + " sslkey=" + files / "none.key",
         "certificate present, but not private key file \"" + files / "none.key" + "\"\n"},
        {"sslmode=require sslcert=" + cert + " sslkey=" + files.path(),
         "private key file \"" + files.path() + "\" is not a regular file\n"},
        {"sslmode=require sslcert=" + files / "none.crt",
         "could not read certificate file \"" + files / "none.crt" + "\": "},
        {"sslmode=verify-ca sslrootcert=" + files / "none.crt",
         "root certificate file \"" + files / "none.crt" + "\" does not exist\n"},
        {"sslmode=verify-ca sslrootcert=" + cert + " sslcrl=" + files / "none.crl",
         "could not read certificate revocation list file \"" + files / "none.crl" + "\": "},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.options);
        OneAnswerServer server('N');
        std::string message = error_of(server.conninfo(r.options));
        EXPECT_EQ(message.rfind(r.error, 0), 0u) << message;
        EXPECT_EQ(server.finish().first, "");
    }
}

// Unset, the files are those of ~/.qxsql. The home directory is the
// account's own (not $HOME): a child replaces it with a scratch directory in
// a mount namespace of its own.
TEST(ZQssl, DefaultFilesAreUnderTheHomeDirectory)
{
    const passwd *pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    std::string home = pw->pw_dir;
    ScratchDir scratch;
    std::string fake_home = scratch / "home";
    ASSERT_EQ(mkdir(fake_home.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((fake_home + "/.qxsql").c_str(), 0700), 0);
    make_certificate(fake_home + "/.qxsql/qxsql.crt", fake_home + "/.qxsql/qxsql.key", "tester");
    std::string out = scratch / "out";

    std::string dot = fake_home + "/.qxsql/";
    struct Case {
        const char *options;
        mode_t key_mode;
        const char *root;  // contents of root.crt, or null for none
        const char *crl;   // of root.crl, likewise
        std::string error;
    } cases[] = {
        // The default certificate is found, and so is its key, whose mode is checked.
        {"sslmode=require", 0644, nullptr, nullptr,
         "private key file \"" + home + "/.qxsql/qxsql.key\" has group or world access; permissions should be "
                                        "u=rw (0600) or less\n"},
        // The verifying modes look for the default root and say which file they missed.
        {"sslmode=verify-ca", 0600, nullptr, nullptr,
         "root certificate file \"" + home + "/.qxsql/root.crt\" does not exist\n"},
        // A default revocation list that is there is read (this one is not a list).
        {"sslmode=verify-ca", 0600, "cert", "not a list\n",
         "could not read certificate revocation list file \"" + home + "/.qxsql/root.crl\": "},
        // A file named in the options takes the default's place.
        {"sslmode=verify-ca sslrootcert=/nonexistent/r.crt", 0600, "cert", nullptr,
         "root certificate file \"/nonexistent/r.crt\" does not exist\n"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(chmod((dot + "qxsql.key").c_str(), c.key_mode), 0);
        unlink((dot + "root.crt").c_str());
        unlink((dot + "root.crl").c_str());
        if (c.root != nullptr)
            std::filesystem::copy_file(dot + "qxsql.crt", dot + "root.crt");
        if (c.crl != nullptr)
            std::ofstream(dot + "root.crl") << c.crl;
        SCOPED_TRACE(c.options);
        // The child is forked before the server's thread starts: a child of
        // a threaded process may find an allocator lock held forever (seen
        // under the address sanitizer). It reads its connection string from
        // a pipe once the server is up.
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(pipefd[1]);
            std::string conninfo;
            char chunk[256];
            for (ssize_t n; (n = read(pipefd[0], chunk, sizeof chunk)) > 0;)
                conninfo.append(chunk, size_t(n));
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(fake_home.c_str(), home.c_str(), nullptr, MS_BIND, nullptr) != 0)
                _exit(77);
            ZQconn *conn = ZQconnectdb(conninfo.c_str());
            std::ofstream(out) << ZQerrorMessage(conn);
            _exit(ZQstatus(conn) == CONNECTION_BAD ? 0 : 1);
        }
        close(pipefd[0]);
        OneAnswerServer server('N');
        std::string conninfo = server.conninfo(c.options);
        ASSERT_EQ(write(pipefd[1], conninfo.data(), conninfo.size()), ssize_t(conninfo.size()));
        close(pipefd[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
            server.finish();
            GTEST_SKIP() << "no mount namespace for the home directory here";
        }
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::stringstream text;
        text << std::ifstream(out).rdbuf();
        EXPECT_EQ(text.str().rfind(c.error, 0), 0u) << text.str();
        EXPECT_EQ(server.finish().first, "");
    }
}

// A handshake that fails after the server agreed: prefer tries again in
// plain on a new connection; require and above do not, and allow never
// asked, its plain start-up having been admitted.
TEST(ZQssl, FailedHandshakeFallsBackToPlainOnlyInPrefer)
{
    struct Case {
        const char *mode;
        bool connects;
        std::vector<std::string> connections;
    } cases[] = {
        {"prefer", true, {"ssl request", "startup"}},
        {"require", false, {"ssl request"}},
        {"allow", true, {"startup"}},
        {"disable", true, {"startup"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        BrokenSslServer server;
        ZQconn *conn = ZQconnectdb(server.conninfo("sslmode=" + std::string(c.mode)).c_str());
        std::string message = ZQerrorMessage(conn);
        EXPECT_EQ(ZQstatus(conn) == CONNECTION_OK, c.connects) << message;
        EXPECT_EQ(ZQgetssl(conn), nullptr);
        if (c.connects)
            EXPECT_EQ(message, "");
        else
            EXPECT_EQ(message.rfind("SSL error: ", 0), 0u) << message;
        ZQfinish(conn);
        EXPECT_EQ(server.finish(), c.connections);
    }
}
