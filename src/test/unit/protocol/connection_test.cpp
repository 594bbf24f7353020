// The supervisor's side over loopback TCP: a listening socket, an accepted
// connection with its options, and the keep-alive settings of a connection.
#include "corvex.h"

#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "storage/ipc.h"
#include "support/report_recorder.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

/* Settings of the socket layer (defined with the settings table). */
extern char *Unix_socket_group;
extern int Unix_socket_permissions;

namespace {

int tcp_option(int fd, int level, int option)
{
    int value = -1;
    socklen_t len = sizeof(value);
    EXPECT_EQ(getsockopt(fd, level, option, &value, &len), 0);
    return value;
}

class LoopbackConnection : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (int &s : listen_)
            s = -1;
        // Port 0: the kernel picks a free one.
        ASSERT_EQ(StreamServerPort(AF_UNSPEC, "127.0.0.1", 0, nullptr, listen_, MAXLISTEN), 0);
        ASSERT_GE(listen_[0], 0);
        EXPECT_EQ(listen_[1], -1);
        struct sockaddr_in addr;
        socklen_t len = sizeof(addr);
        ASSERT_EQ(getsockname(listen_[0], (struct sockaddr *) &addr, &len), 0);
        EXPECT_EQ(tcp_option(listen_[0], SOL_SOCKET, SO_REUSEADDR), 1);
        client_ = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(client_, (struct sockaddr *) &addr, len), 0);
        port_ = ClientPort{};
        ASSERT_EQ(StreamConnection(listen_[0], &port_), 0);
    }
    void TearDown() override
    {
        close(client_);
        if (port_.socket_fd >= 0)
            StreamClose(port_.socket_fd);
        for (int s : listen_)
            if (s >= 0)
                StreamClose(s);
    }
    int listen_[MAXLISTEN];
    int client_ = -1;
    ClientPort port_;
};

TEST_F(LoopbackConnection, AcceptedConnectionHasItsAddressesAndOptions)
{
    EXPECT_GE(port_.socket_fd, 0);
    EXPECT_EQ(port_.remote_address.addr.ss_family, AF_INET);
    EXPECT_EQ(port_.local_address.addr.ss_family, AF_INET);
    EXPECT_EQ(tcp_option(port_.socket_fd, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(tcp_option(port_.socket_fd, SOL_SOCKET, SO_KEEPALIVE), 1);
}

TEST_F(LoopbackConnection, KeepaliveSettingsAndTheSystemValue)
{
    // Set before anything read the system value: setting 0 later must still restore it.
    int system_idle = tcp_option(port_.socket_fd, IPPROTO_TCP, TCP_KEEPIDLE);
    EXPECT_EQ(zq_setkeepalivesidle(77, &port_), 0);
    EXPECT_EQ(tcp_option(port_.socket_fd, IPPROTO_TCP, TCP_KEEPIDLE), 77);
    EXPECT_EQ(zq_getkeepalivesidle(&port_), 77);
    // 0 gives the socket its system value back.
    EXPECT_EQ(zq_setkeepalivesidle(0, &port_), 0);
    EXPECT_EQ(tcp_option(port_.socket_fd, IPPROTO_TCP, TCP_KEEPIDLE), system_idle);
    EXPECT_EQ(zq_getkeepalivesidle(&port_), system_idle);

    EXPECT_EQ(zq_setkeepalivesinterval(9, &port_), 0);
    EXPECT_EQ(tcp_option(port_.socket_fd, IPPROTO_TCP, TCP_KEEPINTVL), 9);
    EXPECT_EQ(zq_getkeepalivesinterval(&port_), 9);
    EXPECT_EQ(zq_setkeepalivescount(4, &port_), 0);
    EXPECT_EQ(tcp_option(port_.socket_fd, IPPROTO_TCP, TCP_KEEPCNT), 4);
    EXPECT_EQ(zq_getkeepalivescount(&port_), 4);

    // A value the socket refuses fails and is logged.
    ReportRecorder recorder;
    EXPECT_EQ(zq_setkeepalivesidle(-5, &port_), -1);
    EXPECT_TRUE(recorder.has(LOG, "setsockopt(TCP_KEEPALIVE) failed: Invalid argument")) << recorder.all_text();
}

TEST(KeepaliveWithoutTcp, NoConnectionAndUnixSocketsAcceptEverything)
{
    EXPECT_EQ(zq_setkeepalivesidle(10, nullptr), 0);
    EXPECT_EQ(zq_setkeepalivesinterval(10, nullptr), 0);
    EXPECT_EQ(zq_setkeepalivescount(10, nullptr), 0);
    EXPECT_EQ(zq_getkeepalivesidle(nullptr), 0);
    EXPECT_EQ(zq_getkeepalivesinterval(nullptr), 0);
    EXPECT_EQ(zq_getkeepalivescount(nullptr), 0);
    ClientPort unix_port{};
    unix_port.socket_fd = -1;
    unix_port.local_address.addr.ss_family = AF_UNIX;
    EXPECT_EQ(zq_setkeepalivesidle(10, &unix_port), 0);
    EXPECT_EQ(zq_setkeepalivescount(3, &unix_port), 0);
    EXPECT_EQ(zq_getkeepalivesidle(&unix_port), 0);
    EXPECT_EQ(unix_port.keepalive_idle, 0);
}

TEST(ListeningSockets, UnresolvableAddressIsLoggedAndRefused)
{
    int listen[MAXLISTEN];
    for (int &s : listen)
        s = -1;
    ReportRecorder recorder;
    EXPECT_EQ(StreamServerPort(AF_UNSPEC, "no such host name.invalid", 5999, nullptr, listen, MAXLISTEN), -1);
    ASSERT_EQ(recorder.messages(LOG).size(), 1u);
    EXPECT_EQ(recorder.messages(LOG)[0].rfind(
                  "could not translate host name \"no such host name.invalid\", service \"5999\" to address: ", 0),
              0u);
    // A full array: nothing added, the overflow logged.
    for (int &s : listen)
        s = 0;
    recorder.clear();
    EXPECT_EQ(StreamServerPort(AF_UNSPEC, "127.0.0.1", 0, nullptr, listen, MAXLISTEN), -1);
    EXPECT_TRUE(recorder.has(LOG, "could not bind to all requested addresses: MAXLISTEN (64) exceeded"));
}

TEST(Signals, MasksAndHandlerFlags)
{
    zqinitmask();
    EXPECT_EQ(sigismember(&UnBlockSig, SIGINT), 0);
    EXPECT_EQ(sigismember(&BlockSig, SIGINT), 1);
    EXPECT_EQ(sigismember(&BlockSig, SIGQUIT), 1);
    for (int sig : {SIGTRAP, SIGABRT, SIGILL, SIGFPE, SIGSEGV, SIGBUS, SIGSYS, SIGCONT}) {
        EXPECT_EQ(sigismember(&BlockSig, sig), 0) << sig;
        EXPECT_EQ(sigismember(&StartupBlockSig, sig), 0) << sig;
    }
    for (int sig : {SIGQUIT, SIGTERM, SIGALRM})
        EXPECT_EQ(sigismember(&StartupBlockSig, sig), 0) << sig;
    EXPECT_EQ(sigismember(&StartupBlockSig, SIGINT), 1);

    struct Case {
        int sig;
        int flags;
    } cases[] = {{SIGUSR2, SA_RESTART}, {SIGALRM, 0}, {SIGCHLD, SA_RESTART | SA_NOCLDSTOP}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sig);
        qxsigfunc old = qxsignal(c.sig, SIG_IGN);
        struct sigaction act;
        sigaction(c.sig, nullptr, &act);
        EXPECT_EQ(act.sa_handler, SIG_IGN);
        EXPECT_EQ(act.sa_flags & (SA_RESTART | SA_NOCLDSTOP), c.flags);
        EXPECT_EQ(qxsignal(c.sig, old), SIG_IGN);
    }
}

} // namespace

namespace {

// A Unix-domain listening socket in a scratch directory, made in a child
// (the socket file and its lock file are removed at that process's exit).
// The child's exit status: 0 when every check held, else the failed check's number.
int unix_socket_child(const std::string &dir, const char *group, int permissions)
{
    pid_t pid = fork();
    if (pid != 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }
    Unix_socket_group = (char *) group;
    Unix_socket_permissions = permissions;
    int listen[MAXLISTEN];
    for (int &s : listen)
        s = -1;
    if (StreamServerPort(AF_UNIX, nullptr, 6543, dir.c_str(), listen, MAXLISTEN) != 0)
        _exit(1);
    std::string path = dir + "/.s.QXSQL.6543";
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        _exit(2);
    if ((int) (st.st_mode & 0777) != permissions)
        _exit(3);
    if (access((path + ".lock").c_str(), F_OK) != 0)
        _exit(4);
    int client = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, path.c_str());
    if (connect(client, (struct sockaddr *) &addr, sizeof(addr)) != 0)
        _exit(5);
    ClientPort port{};
    if (StreamConnection(listen[0], &port) != 0 || port.local_address.addr.ss_family != AF_UNIX)
        _exit(6);
    // Keep-alive values mean nothing on a Unix-domain connection.
    if (zq_setkeepalivesidle(30, &port) != 0 || zq_getkeepalivesidle(&port) != 0)
        _exit(7);
    proc_exit(0); // runs the exit callbacks that remove the socket file and its lock file
}

TEST(ListeningSockets, UnixDomainSocketFileWithItsLockGroupAndPermissions)
{
    ScratchDir dir;
    EXPECT_EQ(unix_socket_child(dir.path(), "", 0700), 0);
    // The socket file and its lock file went with the process that made them.
    EXPECT_NE(access((dir / ".s.QXSQL.6543").c_str(), F_OK), 0);
    EXPECT_NE(access((dir / ".s.QXSQL.6543.lock").c_str(), F_OK), 0);
    // A group of digits is a group number; any other text a group name.
    EXPECT_EQ(unix_socket_child(dir.path(), "0", 0770), 0);
    EXPECT_EQ(unix_socket_child(dir.path(), "root", 0777), 0);
    EXPECT_EQ(unix_socket_child(dir.path(), "no_such_group_here", 0777), 1);
}

} // namespace
