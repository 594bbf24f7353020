// The whole system from outside, as a user meets it: mkcluster makes a
// cluster, qx_ctl starts the server, qxsh runs a query over the local socket
// (peer login); then clients insert numbered rows in autocommit while the
// supervisor is killed, and after the restart every row whose commit was
// acknowledged is there exactly once.
#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <map>
#include <netinet/in.h>
#include <pwd.h>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace endtoend;

TEST(EndToEnd, NewClusterAnswersSelectOne)
{
    Cluster c;
    Outcome made = c.mkcluster();
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    Outcome started = c.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << c.log();
    Outcome q = c.qxsh({"-X", "-c", "select 1"});
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(q.out, " ?column? \n----------\n        1\n(1 row)\n\n") << q.err;
    Outcome stopped = c.ctl({"stop", "-m", "fast", "-w"});
    EXPECT_EQ(stopped.status, 0) << stopped.out << stopped.err;
    c.forget_started();
}

// CREATE DATABASE copies a template nobody else uses: a second session in
// template1 makes it fail with the busy detail (after the command's wait).
TEST(EndToEnd, BusyTemplateIsRefused)
{
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    Outcome started = c.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << c.log();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::string conninfo = c.conninfo() + " dbname=template1";
    pid_t holder = fork();
    if (holder == 0) {
        become_server_user();
        ZQconn *conn = ZQconnectdb(conninfo.c_str());
        char answer = ZQstatus(conn) == CONNECTION_OK ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    Outcome busy = c.qxsh({"-X", "-c", "CREATE DATABASE copy1"});
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_NE(busy.status, 0);
    EXPECT_NE(busy.err.find("ERROR:  source database \"template1\" is being accessed by other users"),
              std::string::npos)
        << busy.err;
    EXPECT_NE(busy.err.find("DETAIL:  There is 1 other session using the database."), std::string::npos) << busy.err;
    /* With the other session gone the copy is made. */
    Outcome made;
    for (int attempt = 0; attempt < 50; attempt++) {
        made = c.qxsh({"-X", "-c", "CREATE DATABASE copy1"});
        if (made.status == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(made.status, 0) << made.err;
    close(ready[0]);
    close(ready[1]);
}

// Two sessions over one row: a read committed UPDATE that waited for a
// concurrent change goes on with the newest version of the row, or skips it
// when it no longer qualifies or is gone; under repeatable read it fails
// with a serialization failure.
TEST(EndToEnd, ConcurrentUpdatesOfOneRow)
{
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    {
        std::ofstream hba(c.root() + "/data/qx_hba.conf", std::ios::trunc);
        hba << "local all all trust\n";
    }
    Outcome started = c.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << c.log();
    Session a(c.conninfo()), b(c.conninfo());
    ASSERT_EQ(a.run("CREATE TABLE acct (id int, bal int)"), "CREATE TABLE");
    for (const char *row : {"(1, 100)", "(2, 100)", "(3, 100)", "(4, 100)"})
        ASSERT_EQ(a.run((std::string("INSERT INTO acct VALUES ") + row).c_str()), "INSERT 0 1");

    struct Case {
        const char *name;
        const char *change;      // by a, in a transaction left open
        const char *update;      // by b, which waits for a
        const char *b_outcome;   // after a commits
        const char *check;       // the row afterwards
        const char *value;
    };
    for (const Case &k : {
             Case{"newest version", "UPDATE acct SET bal = bal + 10 WHERE id = 1",
                  "UPDATE acct SET bal = bal * 2 WHERE id = 1", "UPDATE 1", "SELECT bal FROM acct WHERE id = 1", "220"},
             Case{"no longer qualifies", "UPDATE acct SET bal = -5 WHERE id = 2",
                  "UPDATE acct SET bal = 0 WHERE id = 2 AND bal > 0", "UPDATE 0", "SELECT bal FROM acct WHERE id = 2",
                  "-5"},
             Case{"deleted meanwhile", "DELETE FROM acct WHERE id = 3", "UPDATE acct SET bal = 1 WHERE id = 3",
                  "UPDATE 0", "SELECT bal FROM acct WHERE id = 3", "no rows"},
         }) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(a.run("BEGIN"), "BEGIN");
        ASSERT_NE(a.run(k.change).rfind("ERROR", 0), 0u);
        b.send(k.update);
        EXPECT_TRUE(b.still_waiting());
        ASSERT_EQ(a.run("COMMIT"), "COMMIT");
        EXPECT_EQ(b.finish(), k.b_outcome);
        EXPECT_EQ(a.run(k.check), k.value);
    }

    /* Repeatable read: the row changed after b's snapshot cannot be updated. */
    ASSERT_EQ(b.run("BEGIN ISOLATION LEVEL REPEATABLE READ"), "BEGIN");
    ASSERT_EQ(b.run("SELECT bal FROM acct WHERE id = 4"), "100");
    ASSERT_EQ(a.run("UPDATE acct SET bal = 7 WHERE id = 4"), "UPDATE 1");
    EXPECT_EQ(b.run("UPDATE acct SET bal = 8 WHERE id = 4"), "ERROR 40001");
    EXPECT_EQ(b.run("ROLLBACK"), "ROLLBACK");
    EXPECT_EQ(a.run("SELECT bal FROM acct WHERE id = 4"), "7");
}

// One client: inserts numbered rows (from first) in autocommit until told to
// stop or the connection fails, appending each acknowledged number to its file.
[[noreturn]] void insert_client(const std::string &conninfo, long first, const std::string &ack_path)
{
    become_server_user();
    ZQconn *conn = ZQconnectdb(conninfo.c_str());
    if (ZQstatus(conn) != CONNECTION_OK)
        _exit(3);
    FILE *acks = fopen(ack_path.c_str(), "w");
    if (acks == nullptr)
        _exit(4);
    /* The first line names the client's backend, for the tests that kill one. */
    fprintf(acks, "pid %d\n", ZQbackendPID(conn));
    fflush(acks);
    for (long n = first;; n++) {
        std::string sql = "INSERT INTO t VALUES (" + std::to_string(n) + ")";
        ZQresult *res = ZQexec(conn, sql.c_str());
        bool ok = res != nullptr && ZQresultStatus(res) == ZQRES_COMMAND_OK;
        ZQclear(res);
        if (!ok)
            break;
        fprintf(acks, "%ld\n", n);
        fflush(acks);
    }
    fclose(acks);
    ZQfinish(conn);
    _exit(0);
}

// The rows of SELECT n FROM t, read by a child as the server account.
std::vector<long> stored_rows(const std::string &conninfo, const std::string &scratch, std::string *error)
{
    std::string path = scratch + "/rows.txt";
    pid_t pid = fork();
    if (pid == 0) {
        /* A server that goes away mid-query must not kill the reader silently. */
        signal(SIGPIPE, SIG_IGN);
        become_server_user();
        FILE *out = fopen(path.c_str(), "w");
        ZQconn *conn = ZQconnectdb(conninfo.c_str());
        if (out == nullptr || ZQstatus(conn) != CONNECTION_OK) {
            if (out != nullptr)
                fprintf(out, "error %s", ZQerrorMessage(conn)), fclose(out);
            _exit(1);
        }
        ZQresult *res = ZQexec(conn, "SELECT n FROM t");
        if (ZQresultStatus(res) != ZQRES_TUPLES_OK) {
            fprintf(out, "error %s", ZQerrorMessage(conn)), fclose(out);
            _exit(1);
        }
        for (int i = 0; i < ZQntuples(res); i++)
            fprintf(out, "%s\n", ZQgetvalue(res, i, 0));
        fclose(out);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<long> rows;
    std::string text = slurp_file(path);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "reader failed (status " + std::to_string(status) + "): " + text;
        return rows;
    }
    std::istringstream in(text);
    long n;
    while (in >> n)
        rows.push_back(n);
    return rows;
}

enum class Victim { Supervisor, Backend };

// Kill points under a write load: clients insert numbered rows in autocommit,
// the victim gets SIGKILL at a random moment, and once the server accepts
// again every acknowledged row is there exactly once. A killed supervisor is
// started again by qx_ctl after the clients left (so their backends end); a
// killed backend makes the supervisor stop every child and recover by itself.
void write_load_with_kills(Victim victim)
{
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    Outcome started = c.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << c.log();
    Outcome made = c.qxsh({"-X", "-c", "CREATE TABLE t (n int)"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;

    const char *points_env = getenv("CORVEX_KILL_POINTS");
    int points = points_env != nullptr ? atoi(points_env) : 10;
    std::mt19937 rng(victim == Victim::Supervisor ? 20261228 : 20261229);
    std::set<long> acknowledged;
    constexpr int clients = 3;
    for (int point = 0; point < points; point++) {
        SCOPED_TRACE("kill point " + std::to_string(point));
        std::vector<pid_t> pids;
        std::vector<std::string> ack_paths;
        for (int k = 0; k < clients; k++) {
            std::string ack = c.root() + "/acks_" + std::to_string(point) + "_" + std::to_string(k);
            ack_paths.push_back(ack);
            /* The files are made here, so that the clients (as corvex) can write them. */
            std::ofstream(ack).flush();
            chmod(ack.c_str(), 0666);
            long first = (long(point) * clients + k) * 1000000L;
            pid_t pid = fork();
            if (pid == 0)
                insert_client(c.conninfo(), first, ack);
            pids.push_back(pid);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng() % 900));
        if (victim == Victim::Supervisor) {
            ASSERT_EQ(kill(c.supervisor_pid(), SIGKILL), 0);
            /* The clients disconnect, so that their backends end. */
            for (pid_t pid : pids)
                kill(pid, SIGKILL);
        } else {
            int backend = 0;
            sscanf(slurp_file(ack_paths[rng() % clients]).c_str(), "pid %d", &backend);
            ASSERT_GT(backend, 0);
            ASSERT_EQ(kill(backend, SIGKILL), 0);
            /* Every other session ends with the crash too; the clients stop at their first failure. */
        }
        for (pid_t pid : pids)
            waitpid(pid, nullptr, 0);
        for (const std::string &ack : ack_paths) {
            std::istringstream in(slurp_file(ack));
            std::string pid_word;
            int pid_value;
            in >> pid_word >> pid_value;
            long n;
            while (in >> n)
                acknowledged.insert(n);
        }
        std::vector<long> rows;
        std::string error;
        if (victim == Victim::Supervisor) {
            /* Backends still ending keep the old shared memory busy for a moment. */
            Outcome restarted;
            for (int attempt = 0; attempt < 50; attempt++) {
                restarted = c.start();
                if (restarted.status == 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            ASSERT_EQ(restarted.status, 0) << restarted.out << restarted.err << c.log();
            rows = stored_rows(c.conninfo(), c.root(), &error);
        } else {
            /* The supervisor reinitialises and recovers; until then connections are refused. */
            for (int attempt = 0; attempt < 100; attempt++) {
                error.clear();
                rows = stored_rows(c.conninfo(), c.root(), &error);
                if (error.empty())
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            EXPECT_NE(c.log().find("terminating any other active server processes"), std::string::npos) << c.log();
        }
        ASSERT_TRUE(error.empty()) << error << c.log();
        std::map<long, int> seen;
        for (long n : rows)
            seen[n]++;
        for (const auto &[n, count] : seen)
            ASSERT_EQ(count, 1) << "row " << n << " is there " << count << " times";
        for (long n : acknowledged)
            ASSERT_EQ(seen.count(n), 1u) << "acknowledged row " << n << " is missing; " << rows.size() << " rows, "
                                         << acknowledged.size() << " acknowledged\n"
                                         << c.log();
    }
    EXPECT_FALSE(acknowledged.empty());
}

TEST(EndToEnd, AcknowledgedRowsSurviveKillOfTheSupervisor)
{
    write_load_with_kills(Victim::Supervisor);
}

TEST(EndToEnd, AcknowledgedRowsSurviveKillOfABackend)
{
    write_load_with_kills(Victim::Backend);
}

} // namespace
