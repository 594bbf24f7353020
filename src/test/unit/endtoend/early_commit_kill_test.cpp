// Nothing a client was told is lost in a crash, though a commit becomes
// visible to others before its flush: writers insert rows in autocommit and
// write down each commit acknowledged, readers write down each row they were
// sent of the newest ones (mostly other clients' commits not yet
// acknowledged), and the supervisor is killed at several points under that
// load. After recovery every row in either record is there. A commit delay
// holds each flush back for a while after the commit became visible, so that
// readers are sent such rows often.
#include "kill_round.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>

namespace {

using namespace endtoend;

constexpr int kWriters = 3;
constexpr int kReaders = 2;

// Writers insert n * 10 + client; readers send back the five newest rows.
std::optional<std::string> write_or_read(ZQconn *conn, int client, long n)
{
    if (client < kWriters) {
        std::string id = std::to_string(n * 10 + client);
        if (!exec_status_is(conn, "INSERT INTO k VALUES (" + id + ")", ZQRES_COMMAND_OK))
            return std::nullopt;
        return id;
    }
    ZQresult *res = ZQexec(conn, "SELECT id FROM k ORDER BY id DESC LIMIT 5");
    if (res == nullptr || ZQresultStatus(res) != ZQRES_TUPLES_OK) {
        ZQclear(res);
        return std::nullopt;
    }
    std::string rows;
    for (int i = 0; i < ZQntuples(res); i++)
        rows += (rows.empty() ? "" : "\n") + std::string(ZQgetvalue(res, i, 0));
    ZQclear(res);
    return rows;
}

TEST(EndToEnd, NoRowSentNorCommitAcknowledgedIsLostInACrash)
{
    Cluster c;
    ASSERT_EQ(c.mkcluster().status, 0);
    Outcome started =
        c.start("-c fsync=on -c commit_delay=20000 -c commit_siblings=0 -c wal_writer_delay=10000");
    ASSERT_EQ(started.status, 0) << started.out << started.err << c.log();
    ASSERT_EQ(c.qxsh({"-X", "-c", "CREATE TABLE k (id int8 PRIMARY KEY)"}).status, 0);

    /* CORVEX_KILL_POINTS makes a longer run. */
    const char *points_env = getenv("CORVEX_KILL_POINTS");
    int points = points_env != nullptr ? atoi(points_env) : 3;
    std::mt19937 rng(20270104);
    std::set<long> told;
    long reads = 0;
    for (int point = 0; point < points; point++) {
        SCOPED_TRACE("kill point " + std::to_string(point));
        std::string tag = "elr" + std::to_string(point);
        /* Writers' acknowledgements, then readers' rows: one file each, numbered by client. */
        std::vector<std::string> lines = run_until_killed(c, tag, kWriters + kReaders, point * 100,
                                                          std::chrono::milliseconds(300 + rng() % 600),
                                                          [](ZQconn *conn, int client, long n) {
                                                              return write_or_read(conn, client % 100, n);
                                                          });
        for (const std::string &line : lines)
            told.insert(atol(line.c_str()));
        reads += long(lines.size());
        restart_after_kill(c);
        Outcome o = c.qxsh({"-X", "-A", "-t", "-c", "SELECT id FROM k"});
        ASSERT_EQ(o.status, 0) << o.err << c.log();
        std::set<long> there = numbers_in(o.out);
        for (long id : told)
            ASSERT_TRUE(there.count(id)) << "row " << id << " was acknowledged or sent, and is gone after the crash";
    }
    EXPECT_GT(reads, 0);
}

} // namespace
