// Programs of other projects that tests talk to (a directory server, a
// Kerberos KDC): started as the server account when the test runs as root,
// on a free loopback port, with their output in a log file; stopped by the
// test. Nothing here touches the machine's own configuration.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/die_with_test.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace outside_server {

// The first of paths that is executable, or "".
inline std::string find_program(std::initializer_list<const char *> paths)
{
    for (const char *p : paths)
        if (access(p, X_OK) == 0)
            return p;
    return "";
}

// A TCP port of 127.0.0.1 free at the moment of asking.
inline int free_loopback_port()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = 0;
    if (s >= 0 && bind(s, (struct sockaddr *) &a, sizeof(a)) == 0 && getsockname(s, (struct sockaddr *) &a, &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0)
        close(s);
    return port;
}

// Hands path to the server account when the test runs as root.
inline void give_to_server_account(const std::string &path)
{
    if (geteuid() != 0)
        return;
    if (struct passwd *pw = getpwnam("corvex"))
        (void) !chown(path.c_str(), pw->pw_uid, pw->pw_gid);
}

// Starts argv with the extra environment (NAME=value), output to log; the process id, or -1.
inline pid_t start(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &log)
{
    pid_t test_pid = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0)
        dup2(devnull, 0);
    if (geteuid() == 0) {
        struct passwd *pw = getpwnam("corvex");
        if (pw == nullptr || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
            _exit(126);
        setenv("HOME", pw->pw_dir, 1);
    }
    die_with_test(test_pid);
    for (const std::string &e : env)
        putenv(strdup(e.c_str()));
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Runs argv to its end; its exit status (-1 when it did not exit normally).
inline int run(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &log)
{
    pid_t pid = start(argv, env, log);
    if (pid < 0)
        return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Waits (generously) until 127.0.0.1:port takes connections; false when pid ended first.
inline bool wait_for_tcp(int port, pid_t pid, int timeout_ms = 30000)
{
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid)
            return false;
        int s = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t) port);
        bool up = connect(s, (struct sockaddr *) &a, sizeof(a)) == 0;
        close(s);
        if (up)
            return true;
        usleep(50000);
    }
    return false;
}

// Ends a started program (and reaps it), forcibly after a generous wait.
inline void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int st;
    for (int i = 0; i < 200; i++) {
        if (waitpid(pid, &st, WNOHANG) == pid)
            return;
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace outside_server
