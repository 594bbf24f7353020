// The methods that find the client's identity outside the password
// exchange: the ident reply parser and exchange, the peer's credentials,
// and the certificate's common name, each ending in the user-name map check.
#include "corvex.h"

#include "libzq/auth.h"
#include "libzq/hba.h"
#include "libzq/libzq-be.h"
#include "support/report_recorder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

TEST(IdentReply, OnlyAWellFormedUseridReplyGivesAName)
{
    struct Case {
        std::string reply;
        bool valid;
        std::string user;
    } cases[] = {
        {"40000 , 5432 : USERID : UNIX : svc1\r\n", true, "svc1"},
        {"40000,5432:USERID:UNIX:svc1\r\n", true, "svc1"},
        {"40000,5432 :\t USERID \t: UNIX :  svc1 x \r\n", true, "svc1 x "},
        {"40000,5432 : ERROR : NO-USER\r\n", false, ""},
        {"40000,5432 : USERID : UNIX : svc1\n", false, ""},
        {"40000,5432 : USERID : UNIX : svc1\r", false, ""},
        {"40000,5432 USERID UNIX svc1\r\n", false, ""},
        {"40000,5432 : USERID\r\n", false, ""},
        {"40000,5432 : USERID : UNIX\r\n", false, ""},
        {"40000,5432 : USERIDS : UNIX : svc1\r\n", false, ""},
        {"\r\n", false, ""},
        {"x", false, ""},
        {"40000,5432 : USERID : UNIX : " + std::string(512, 'a') + "\r\n", true, std::string(512, 'a')},
        {"40000,5432 : USERID : UNIX : " + std::string(600, 'b') + "\r\n", true, std::string(512, 'b')},
    };
    for (const Case &c : cases) {
        char user[IDENT_USERNAME_MAX + 1] = "unchanged";
        bool valid = interpret_ident_response(c.reply.c_str(), user);
        EXPECT_EQ(valid, c.valid) << c.reply;
        if (c.valid) {
            EXPECT_EQ(std::string(user), c.user) << c.reply;
        }
    }
}

// A port on loopback TCP: client port 40000, server port 5432.
ClientPort loopback_port(AccessFileLine *rule, const char *user)
{
    ClientPort port{};
    auto set = [](SockAddr &a, int p) {
        auto *sin = (struct sockaddr_in *) &a.addr;
        sin->sin_family = AF_INET;
        sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sin->sin_port = htons((uint16_t) p);
        a.salen = sizeof(*sin);
    };
    set(port.remote_address, 40000);
    set(port.local_address, 5432);
    port.access_rule = rule;
    port.user = (char *) user;
    port.socket_fd = -1;
    return port;
}

// A fake ident service on 127.0.0.1:113 that answers one query with reply
// (null: it never answers). The query it read comes back through query_fd.
struct IdentResponder {
    pid_t pid = -1;
    int query_fd = -1;
    bool start(const char *reply)
    {
        int lsock = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(lsock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(IDENT_PORT);
        if (bind(lsock, (struct sockaddr *) &addr, sizeof(addr)) != 0 || listen(lsock, 4) != 0) {
            close(lsock);
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int c = accept(lsock, nullptr, nullptr);
            char buf[256];
            ssize_t n = read(c, buf, sizeof(buf));
            if (n > 0)
                (void) !write(fds[1], buf, (size_t) n);
            close(fds[1]);
            if (reply != nullptr)
                (void) !write(c, reply, strlen(reply));
            else
                pause();
            close(c);
            _exit(0);
        }
        close(lsock);
        close(fds[1]);
        query_fd = fds[0];
        return true;
    }
    std::string finish()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::string query;
        char buf[256];
        for (ssize_t n; (n = read(query_fd, buf, sizeof(buf))) > 0;)
            query.append(buf, (size_t) n);
        close(query_fd);
        return query;
    }
};

TEST(IdentMethod, FakeResponderNamesTheClient)
{
    IdentTimeoutMs = 300;
    AccessFileLine rule{};
    rule.method = AuthMethodIdent;
    struct Case {
        const char *reply; // null: the responder never answers
        const char *user;
        int status;
        const char *logged;
    } cases[] = {
        {"40000 , 5432 : USERID : UNIX : svc1\r\n", "svc1", STATUS_OK, nullptr},
        {"40000 , 5432 : USERID : UNIX : svc1\r\n", "svc2", STATUS_ERROR, nullptr},
        {"40000 , 5432 : ERROR : NO-USER\r\n", "svc1", STATUS_ERROR, "invalidly formatted response from Ident server"},
        {nullptr, "svc1", STATUS_ERROR, "could not receive response from Ident server at address \"127.0.0.1\", port 113"},
        // A responder that closes without a word gave an empty reply, not a failed receive.
        {"", "svc1", STATUS_ERROR, "invalidly formatted response from Ident server: \"\""},
    };
    for (const Case &c : cases) {
        IdentResponder responder;
        if (!responder.start(c.reply))
            GTEST_SKIP() << "cannot listen on the ident port (needs root)";
        ClientPort port = loopback_port(&rule, c.user);
        ReportRecorder recorder;
        EXPECT_EQ(ident_inet(&port), c.status) << c.user;
        EXPECT_EQ(responder.finish(), "40000,5432\r\n");
        if (c.logged != nullptr) {
            EXPECT_NE(recorder.all_text().find(c.logged), std::string::npos) << recorder.all_text();
        }
    }
    // Nobody listening: the connection is refused at once.
    ClientPort port = loopback_port(&rule, "svc1");
    ReportRecorder recorder;
    EXPECT_EQ(ident_inet(&port), STATUS_ERROR);
    EXPECT_NE(recorder.all_text().find("could not connect to Ident server at address \"127.0.0.1\", port 113"),
              std::string::npos)
        << recorder.all_text();
    IdentTimeoutMs = IDENT_TIMEOUT_MS;
}

// A connected Unix-domain socket whose other end belongs to a process running as uid.
int peer_socket_of_uid(uid_t uid, pid_t *peer)
{
    int lsock = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // An abstract name: no file whose permissions the other user would need.
    snprintf(addr.sun_path + 1, sizeof(addr.sun_path) - 1, "corvex-peer-test-%d", (int) getpid());
    socklen_t len = (socklen_t) (offsetof(struct sockaddr_un, sun_path) + 1 + strlen(addr.sun_path + 1));
    if (bind(lsock, (struct sockaddr *) &addr, len) != 0 || listen(lsock, 1) != 0)
        return -1;
    *peer = fork();
    if (*peer == 0) {
        if (setuid(uid) != 0)
            _exit(1);
        int c = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(c, (struct sockaddr *) &addr, len) != 0)
            _exit(1);
        char b;
        (void) !read(c, &b, 1);
        _exit(0);
    }
    int s = accept(lsock, nullptr, nullptr);
    close(lsock);
    return s;
}

TEST(PeerMethod, TheSocketOwnersLoginNameIsTheIdentity)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as other users";
    struct passwd *pw = getpwnam("corvex");
    ASSERT_NE(pw, nullptr);
    uid_t corvex_uid = pw->pw_uid;
    uid_t unknown_uid = 54321;
    while (getpwuid(unknown_uid) != nullptr)
        unknown_uid++;
    AccessFileLine rule{};
    rule.method = AuthMethodPeer;
    struct Case {
        uid_t uid;
        const char *user;
        int status;
        std::string logged;
    } cases[] = {
        {corvex_uid, "corvex", STATUS_OK, ""},
        {corvex_uid, "alice", STATUS_ERROR, ""},
        {unknown_uid, "corvex", STATUS_ERROR, "local user with ID " + std::to_string(unknown_uid) + " does not exist"},
    };
    for (const Case &c : cases) {
        pid_t peer = -1;
        int s = peer_socket_of_uid(c.uid, &peer);
        ASSERT_GE(s, 0);
        ClientPort port{};
        port.socket_fd = s;
        port.access_rule = &rule;
        port.user = (char *) c.user;
        ReportRecorder recorder;
        EXPECT_EQ(auth_peer(&port), c.status) << c.user << " " << c.uid;
        if (!c.logged.empty()) {
            EXPECT_TRUE(recorder.has(LOG, c.logged)) << recorder.all_text();
        }
        close(s);
        waitpid(peer, nullptr, 0);
    }
    // A descriptor that is no socket has no peer.
    ClientPort port{};
    port.socket_fd = STDIN_FILENO;
    port.access_rule = &rule;
    port.user = (char *) "corvex";
    EXPECT_EQ(auth_peer(&port), STATUS_ERROR);
}

TEST(CertMethod, TheCommonNameGoesThroughTheMap)
{
    AccessFileLine rule{};
    rule.method = AuthMethodCert;
    struct Case {
        const char *common_name;
        int status;
        bool logged_no_name;
    } cases[] = {
        {nullptr, STATUS_ERROR, true},
        {"", STATUS_ERROR, true},
        {"corvex", STATUS_OK, false},
        {"mallory", STATUS_ERROR, false},
    };
    for (const Case &c : cases) {
        ClientPort port{};
        port.access_rule = &rule;
        port.user = (char *) "corvex";
        port.peer_common_name = (char *) c.common_name;
        ReportRecorder recorder;
        EXPECT_EQ(CheckCertAuth(&port), c.status) << (c.common_name ? c.common_name : "(null)");
        EXPECT_EQ(recorder.has(LOG, "certificate authentication failed for user \"corvex\": client certificate "
                                    "contains no user name"),
                  c.logged_no_name);
    }
}

} // namespace
