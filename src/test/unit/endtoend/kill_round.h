// Crash rounds for the end-to-end tests: client processes run statements
// until the server dies under them, each writing down what the server
// acknowledged; the supervisor is killed with SIGKILL mid-run and the cluster
// is started again, through crash recovery.
#pragma once

#include "cluster_programs.h"

#include "libzq/libzq-fe.h"
#include "support/leftover_ipc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace endtoend {

// One client's n-th step: the statement's acknowledgement to write down ("" for
// nothing), or nullopt once a statement failed (the server is gone).
using KillStep = std::function<std::optional<std::string>(ZQconn *conn, int client, long n)>;

// Kills the supervisor and its children with SIGKILL, as a crash of the
// machine would, and waits until they are gone. The supervisor is stopped
// first, so that it starts no new child in between. The lock file goes too: a
// machine that crashed would not come back with the dead server's process ids
// in use, while a busy test machine may hand one to another process at once.
inline void kill_server_processes(Cluster &c)
{
    pid_t pid = c.supervisor_pid();
    ASSERT_GT(pid, 0);
    std::string p = std::to_string(pid);
    std::string cmd = "kill -STOP " + p + "; pids=\"$(pgrep -P " + p + ") " + p + "\"; kill -KILL $pids; " +
                      "for i in $(seq 1 200); do alive=0; for q in $pids; do kill -0 $q 2>/dev/null && alive=1; " +
                      "done; [ $alive = 0 ] && exit 0; sleep 0.1; done; exit 1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    remove_segments_of_killed_process(pid);
    unlink((c.root() + "/data/qxmaster.pid").c_str());
    c.forget_started();
}

// Forks `clients` clients (numbered first_client upward) that run step until
// it fails, kills the supervisor after `delay`, then the clients, and returns
// each client's acknowledgements, one line each.
inline std::vector<std::string> run_until_killed(Cluster &c, const std::string &tag, int clients, int first_client,
                                                 std::chrono::milliseconds delay, const KillStep &step)
{
    std::vector<pid_t> pids;
    std::vector<std::string> ack_paths;
    for (int k = 0; k < clients; k++) {
        std::string ack = c.root() + "/" + tag + "_acks_" + std::to_string(first_client + k);
        ack_paths.push_back(ack);
        std::fclose(std::fopen(ack.c_str(), "w"));
        chmod(ack.c_str(), 0666);
        pid_t pid = fork();
        if (pid == 0) {
            signal(SIGPIPE, SIG_IGN);
            become_server_user();
            ZQconn *conn = ZQconnectdb(c.conninfo().c_str());
            if (ZQstatus(conn) != CONNECTION_OK)
                _exit(3);
            FILE *acks = fopen(ack.c_str(), "w");
            if (acks == nullptr)
                _exit(4);
            for (long n = 0;; n++) {
                std::optional<std::string> got = step(conn, first_client + k, n);
                if (!got)
                    break;
                if (!got->empty()) {
                    fprintf(acks, "%s\n", got->c_str());
                    fflush(acks);
                }
            }
            fclose(acks);
            ZQfinish(conn);
            _exit(0);
        }
        pids.push_back(pid);
    }
    std::this_thread::sleep_for(delay);
    kill_server_processes(c);
    for (pid_t pid : pids)
        kill(pid, SIGKILL);
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
    std::vector<std::string> out;
    for (const std::string &ack : ack_paths) {
        std::istringstream in(slurp_file(ack));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
    }
    return out;
}

// A statement's success as the given status; the step's usual test.
inline bool exec_status_is(ZQconn *conn, const std::string &sql, ExecStatusType want)
{
    ZQresult *res = ZQexec(conn, sql.c_str());
    bool ok = res != nullptr && ZQresultStatus(res) == want;
    ZQclear(res);
    return ok;
}

// What made a failed start's recovery give up, from the log the attempt
// wrote: its first error before the supervisor aborted the start; "" when the
// start failed otherwise (the old server's processes still going, say).
inline std::string recovery_failure(const std::string &log)
{
    size_t aborted = log.find("aborting startup due to startup process failure");
    if (aborted == std::string::npos)
        return "";
    std::istringstream in(log.substr(0, aborted));
    for (std::string line; std::getline(in, line);) {
        /* Clients turned away while the recovery ran are not its failure. */
        if (line.find("the database system is starting up") != std::string::npos)
            continue;
        for (const char *level : {"PANIC:  ", "FATAL:  ", "ERROR:  "})
            if (size_t at = line.find(level); at != std::string::npos)
                return line.substr(at);
    }
    return "the startup process failed";
}

// Calls start until it succeeds (the old processes may take a moment to go):
// none when it did, else why it did not. A recovery that failed twice the
// same way fails every time, and ends the attempts with its error.
inline std::optional<std::string> start_until_up(const std::function<Outcome()> &start,
                                                 const std::function<std::string()> &log)
{
    Outcome started;
    std::string lastFailure;
    for (int attempt = 0; attempt < 50; attempt++) {
        std::string before = log();
        started = start();
        if (started.status == 0)
            return std::nullopt;
        std::string after = log();
        /* The attempt's own lines: the log only grows, unless something started it afresh. */
        bool grew = after.size() >= before.size() && after.compare(0, before.size(), before) == 0;
        std::string failure = recovery_failure(grew ? after.substr(before.size()) : after);
        if (!failure.empty() && failure == lastFailure)
            return "recovery failed twice the same way: " + failure;
        lastFailure = failure;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return started.out + started.err;
}

// Starts the killed cluster again.
inline void restart_after_kill(Cluster &c)
{
    std::optional<std::string> failed = start_until_up([&c] { return c.start(); }, [&c] { return c.log(); });
    ASSERT_FALSE(failed.has_value()) << *failed << "\n" << c.log();
}

inline std::set<long> numbers_in(const std::string &text)
{
    std::set<long> out;
    std::istringstream in(text);
    for (long v; in >> v;)
        out.insert(v);
    return out;
}

} // namespace endtoend
