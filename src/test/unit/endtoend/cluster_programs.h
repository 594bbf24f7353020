// The programs of a cluster as a user runs them, for black-box tests:
// mkcluster makes a cluster in a scratch directory, qx_ctl starts and stops
// its server, qxsh and libzq sessions talk to it over the local socket. The
// programs run as the unprivileged server account when the test runs as root.
#pragma once

#include "support/die_with_test.h"
#include "support/scratch_dir.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace endtoend {

struct Outcome {
    int status = -1;
    std::string out, err;
};

inline std::string slurp_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Becomes the unprivileged account when the test runs as root (the server
// and its programs refuse root); peer login then names that account.
inline void become_server_user()
{
    if (geteuid() != 0)
        return;
    const passwd *pw = getpwnam("corvex");
    if (pw == nullptr || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
        _exit(125);
}

inline std::string server_user_name()
{
    if (geteuid() == 0)
        return "corvex";
    const passwd *pw = getpwuid(geteuid());
    return pw != nullptr ? pw->pw_name : "";
}

// Starts a program with these arguments as the server account, its standard
// output and error going to stdout.txt and stderr.txt in scratch; the caller
// waits for it.
inline pid_t start_program(const std::vector<std::string> &argv, const std::string &scratch,
                           const std::vector<std::string> &env = {})
{
    std::string out_path = scratch + "/stdout.txt", err_path = scratch + "/stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0)
            _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        become_server_user();
        for (const std::string &e : env)
            putenv(strdup(e.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Runs a program with these arguments as the server account and waits for it;
// standard output and error come back separately.
inline Outcome run_program(const std::vector<std::string> &argv, const std::string &scratch,
                    const std::vector<std::string> &env = {})
{
    pid_t pid = start_program(argv, scratch, env);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = slurp_file(scratch + "/stdout.txt");
    o.err = slurp_file(scratch + "/stderr.txt");
    return o;
}

// Runs a program with no controlling terminal, so that prompts read
// standard input (given here) and are written to standard error.
inline Outcome run_with_input(const std::vector<std::string> &argv, const std::string &input, const std::string &scratch,
                       const std::vector<std::string> &env = {})
{
    std::string in_path = scratch + "/stdin.txt";
    std::ofstream(in_path) << input;
    chmod(in_path.c_str(), 0644);
    std::string out_path = scratch + "/stdout.txt", err_path = scratch + "/stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        become_server_user();
        unsetenv("QXDATABASE");
        unsetenv("QXUSER");
        for (const std::string &e : env)
            putenv(strdup(e.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = slurp_file(out_path);
    o.err = slurp_file(err_path);
    return o;
}

inline int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    int port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// A cluster made by mkcluster in a scratch directory, and its server.
class Cluster {
  public:
    Cluster()
    {
        root_ = scratch_.path();
        chmod(root_.c_str(), 0755);
        if (geteuid() == 0) {
            const passwd *pw = getpwnam("corvex");
            if (pw != nullptr && chown(root_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
                ADD_FAILURE() << "cannot hand the scratch directory to corvex";
        }
        data_ = root_ + "/data";
        port_ = free_port();
    }
    ~Cluster()
    {
        if (started_)
            ctl({"stop", "-m", "immediate", "-w"});
    }

    Outcome mkcluster(const std::vector<std::string> &args = {})
    {
        std::vector<std::string> argv{MKCLUSTER_PATH, "-D", data_};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, root_);
    }
    Outcome ctl(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{QX_CTL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"-D", data_});
        return run_program(argv, root_);
    }
    // extra_options go to the server after the usual ones ("-b": binary-upgrade mode).
    Outcome start(const std::string &extra_options = "")
    {
        // The control program leaves the server outside the test's process
        // tree; a watcher stops it should the test die without stopping it.
        if (watch_ == nullptr)
            watch_ = std::make_unique<ClusterDeathWatch>(
                std::vector<std::string>{data_}, [this](const std::string &) { ctl({"stop", "-m", "immediate", "-w"}); });
        Outcome o = ctl({"start", "-w", "-l", root_ + "/server.log", "-o",
                         "-p " + std::to_string(port_) + " -k " + root_ + " -c listen_addresses='' " +
                             extra_options});
        if (o.status == 0)
            started_ = true;
        return o;
    }
    // qxsh with these arguments over the cluster's socket, as the server account.
    // env adds variables of the environment ("QXCLIENTENCODING=LATIN1").
    Outcome qxsh(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        std::vector<std::string> argv{QXSH_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> all_env{"QXHOST=" + root_, "QXPORT=" + std::to_string(port_)};
        all_env.insert(all_env.end(), env.begin(), env.end());
        return run_program(argv, root_, all_env);
    }
    std::string conninfo() const
    {
        return "host=" + root_ + " port=" + std::to_string(port_) + " dbname=" + server_user_name();
    }
    pid_t supervisor_pid() const { return pid_t(atoi(slurp_file(data_ + "/qxmaster.pid").c_str())); }
    std::string log() const { return slurp_file(root_ + "/server.log"); }
    const std::string &root() const { return root_; }
    int port() const { return port_; }
    void forget_started() { started_ = false; }

  private:
    ScratchDir scratch_;
    std::string root_, data_;
    int port_ = 0;
    bool started_ = false;
    std::unique_ptr<ClusterDeathWatch> watch_; // told the test ended only after the destructor stopped the server
};

// A session of the test process itself (the access file is changed to
// trust local logins, so that root may log in as the server account).
class Session {
  public:
    explicit Session(const std::string &conninfo) : conn_(ZQconnectdb((conninfo + " user=corvex").c_str()))
    {
        EXPECT_EQ(ZQstatus(conn_), CONNECTION_OK) << ZQerrorMessage(conn_);
    }
    ~Session() { ZQfinish(conn_); }
    ZQconn *conn() { return conn_; }
    // The command's tag and row count ("UPDATE 1"), its first value, or "ERROR <SQLSTATE>".
    std::string run(const char *sql)
    {
        ZQresult *res = ZQexec(conn_, sql);
        std::string out = describe(res);
        ZQclear(res);
        return out;
    }
    // Sends without waiting; finish() collects the outcome.
    void send(const char *sql) { ASSERT_EQ(ZQsendQuery(conn_, sql), 1) << ZQerrorMessage(conn_); }
    // Whether the sent command is still waiting (for a lock), after a moment.
    bool still_waiting()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ZQconsumeInput(conn_);
        return ZQisBusy(conn_) != 0;
    }
    std::string finish()
    {
        std::string out;
        while (ZQresult *res = ZQgetResult(conn_)) {
            out = describe(res);
            ZQclear(res);
        }
        return out;
    }

  private:
    static std::string describe(ZQresult *res)
    {
        if (res == nullptr)
            return "no result";
        if (ZQresultStatus(res) == ZQRES_TUPLES_OK)
            return ZQntuples(res) > 0 ? ZQgetvalue(res, 0, 0) : "no rows";
        if (ZQresultStatus(res) == ZQRES_COMMAND_OK)
            return std::string(ZQcmdStatus(res));
        const char *state = ZQresultErrorField(res, 'C');
        return std::string("ERROR ") + (state != nullptr ? state : "?");
    }
    ZQconn *conn_;
};

} // namespace endtoend
