// Sequence values survive a crash: clients draw nextval in autocommit (and
// one draws in transactions it rolls back, so that some log records are only
// ever written by aborted work) while the supervisor is killed; after the
// restart every new value is greater than every value acknowledged before.
#include "kill_round.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace endtoend;

// Draws one value and returns it; a rolling-back client (the last one) draws
// in a transaction it rolls back and acknowledges nothing.
std::optional<std::string> draw_value(ZQconn *conn, int client, long)
{
    bool roll_back = client == 2;
    const char *sql = roll_back ? "BEGIN; SELECT nextval('s'); ROLLBACK" : "SELECT nextval('s')";
    ZQresult *res = ZQexec(conn, sql);
    ExecStatusType status = res != nullptr ? ZQresultStatus(res) : ZQRES_FATAL_ERROR;
    bool ok = roll_back ? status == ZQRES_COMMAND_OK : status == ZQRES_TUPLES_OK;
    std::string value = ok && !roll_back ? ZQgetvalue(res, 0, 0) : "";
    ZQclear(res);
    if (!ok)
        return std::nullopt;
    return value;
}

// One session: a rolled-back nextval fills the session's cache, then values
// are handed out from it in autocommit and recorded; the session then waits.
[[noreturn]] void cached_values_client(const std::string &conninfo, const std::string &ack_path)
{
    become_server_user();
    ZQconn *conn = ZQconnectdb(conninfo.c_str());
    if (ZQstatus(conn) != CONNECTION_OK)
        _exit(3);
    FILE *acks = fopen(ack_path.c_str(), "w");
    ZQclear(ZQexec(conn, "BEGIN; SELECT nextval('c'); ROLLBACK"));
    for (int i = 0; i < 5; i++) {
        ZQresult *res = ZQexec(conn, "SELECT nextval('c')");
        if (ZQresultStatus(res) != ZQRES_TUPLES_OK)
            _exit(5);
        fprintf(acks, "%s\n", ZQgetvalue(res, 0, 0));
        ZQclear(res);
    }
    fputs("done\n", acks);
    fclose(acks);
    pause();
    _exit(0);
}

// One nextval after the restart, read as the server account.
long next_value(Cluster &c)
{
    Outcome o = c.qxsh({"-X", "-A", "-t", "-c", "SELECT nextval('s')"});
    EXPECT_EQ(o.status, 0) << o.err << c.log();
    return atol(o.out.c_str());
}

TEST(EndToEnd, SequenceValuesAreNeverHandedOutTwiceAfterACrash)
{
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    /* A slow WAL writer leaves unflushed what no commit flushes itself. */
    {
        FILE *conf = fopen((c.root() + "/data/corvex.conf").c_str(), "a");
        ASSERT_NE(conf, nullptr);
        fputs("wal_writer_delay = 10000\n", conf);
        fclose(conf);
    }
    Outcome started = c.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << c.log();
    ASSERT_EQ(c.qxsh({"-X", "-c", "CREATE SEQUENCE s"}).status, 0);

    const char *points_env = getenv("CORVEX_KILL_POINTS");
    int points = points_env != nullptr ? atoi(points_env) : 6;
    std::mt19937 rng(20261229);
    long highest = 0;
    for (int point = 0; point < points; point++) {
        SCOPED_TRACE("kill point " + std::to_string(point));
        long seen = 0;
        for (const std::string &v : run_until_killed(c, "seq" + std::to_string(point), 3, 0,
                                                     std::chrono::milliseconds(100 + rng() % 700), draw_value))
            seen = std::max(seen, atol(v.c_str()));
        restart_after_kill(c);
        highest = std::max(highest, seen);
        long next = next_value(c);
        ASSERT_GT(next, highest) << "a value handed out before the crash came again";
        highest = next;
    }
    EXPECT_GT(highest, 0);

    /* Values from the session's cache, logged only by a rolled-back transaction. */
    ASSERT_EQ(c.qxsh({"-X", "-c", "CREATE SEQUENCE c CACHE 50"}).status, 0);
    std::string ack = c.root() + "/cached_acks";
    std::fclose(std::fopen(ack.c_str(), "w"));
    chmod(ack.c_str(), 0666);
    pid_t pid = fork();
    if (pid == 0)
        cached_values_client(c.conninfo(), ack);
    for (int attempt = 0; attempt < 100 && slurp_file(ack).find("done") == std::string::npos; attempt++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(slurp_file(ack).find("done"), std::string::npos);
    kill_server_processes(c);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::istringstream in(slurp_file(ack));
    long v, seen = 0;
    while (in >> v)
        seen = std::max(seen, v);
    EXPECT_EQ(seen, 6);
    restart_after_kill(c);
    Outcome o = c.qxsh({"-X", "-A", "-t", "-c", "SELECT nextval('c')"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_GT(atol(o.out.c_str()), seen) << "a cached value handed out before the crash came again";
}

} // namespace
