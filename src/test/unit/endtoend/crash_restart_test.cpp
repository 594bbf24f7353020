// The first start after an immediate stop: crash recovery replays what a
// table went through before it was dropped, and unlogged tables come back
// empty while logged ones keep their rows.
#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace endtoend;

class CrashRestart : public ::testing::Test {
  protected:
    // A new cluster whose local logins are trusted, started with these options.
    void make_and_start(const std::string &options = "")
    {
        Outcome made = cluster_.mkcluster();
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        std::ofstream(cluster_.root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
        options_ = options;
        Outcome started = cluster_.start(options_);
        ASSERT_EQ(started.status, 0) << started.out << started.err << cluster_.log();
    }
    // Stops every process at once, then starts again; the start's status.
    int crash_and_start()
    {
        Outcome stopped = cluster_.ctl({"stop", "-m", "immediate", "-w", "-t", "10"});
        EXPECT_EQ(stopped.status, 0) << stopped.err;
        cluster_.forget_started();
        from_ = cluster_.log().size();
        return cluster_.start(options_).status;
    }
    // What the server logged since the last crash_and_start.
    std::string log_since_crash() const { return cluster_.log().substr(from_); }
    void run_all(Session &s, const std::vector<const char *> &statements)
    {
        for (const char *sql : statements)
            ASSERT_EQ(s.run(sql).rfind("ERROR", 0), std::string::npos) << sql;
    }

    Cluster cluster_;
    std::string options_;
    size_t from_ = 0;
};

// The table's file is emptied when it is dropped, so replay finds no pages
// for the records before the drop, and a truncation to more blocks than the
// file holds: all that is accepted during replay, and the drop settles it.
// Without full-page images the records after the checkpoint name the pages;
// without autovacuum the test's own vacuum is the one that truncates.
TEST_F(CrashRestart, ReplayOfATableDroppedLaterInTheLogStarts)
{
    make_and_start("-c full_page_writes=off -c autovacuum=off");
    {
        Session s(cluster_.conninfo());
        run_all(s, {"CREATE TABLE gone (a int, b text)",
                    "INSERT INTO gone SELECT i, repeat('g', 100) FROM generate_series(1, 3000) i",
                    "CREATE TABLE kept (a int)", "CHECKPOINT",
                    // the tail of gone's pages emptied, then cut off by the vacuum
                    "DELETE FROM gone WHERE a > 1000", "VACUUM gone", "INSERT INTO gone VALUES (0, 'after')",
                    "DROP TABLE gone", "INSERT INTO kept SELECT generate_series(1, 500)"});
    }
    ASSERT_EQ(crash_and_start(), 0) << log_since_crash();
    std::string log = log_since_crash();
    EXPECT_NE(log.find("automatic recovery in progress"), std::string::npos) << log;
    EXPECT_NE(log.find("redo done at"), std::string::npos) << log;
    Session s(cluster_.conninfo());
    EXPECT_EQ(s.run("SELECT count(*) || ' ' || sum(a) FROM kept"), "500 125250");
    EXPECT_EQ(s.run("SELECT count(*) FROM qx_class WHERE relname = 'gone'"), "0");
    EXPECT_EQ(s.run("CREATE TABLE gone (a int)"), "CREATE TABLE");
}

// After an immediate stop an unlogged table and its index are there and
// empty; a logged table beside it keeps its rows, and the unlogged one takes
// new rows.
TEST_F(CrashRestart, UnloggedTablesAreThereAndEmptyAfterAnImmediateStop)
{
    make_and_start();
    {
        Session s(cluster_.conninfo());
        run_all(s, {"CREATE UNLOGGED TABLE scratch (a int PRIMARY KEY, b text)", "CREATE TABLE logged (a int)",
                    "INSERT INTO scratch SELECT i, repeat('s', 50) FROM generate_series(1, 2000) i",
                    "INSERT INTO logged SELECT generate_series(1, 300)",
                    // on disk before the stop, so that only the reset can empty it
                    "CHECKPOINT", "INSERT INTO scratch VALUES (-1, 'after the checkpoint')"});
        ASSERT_EQ(s.run("SELECT count(*) FROM scratch"), "2001");
    }
    ASSERT_EQ(crash_and_start(), 0) << log_since_crash();
    Session s(cluster_.conninfo());
    EXPECT_EQ(s.run("SELECT count(*) FROM scratch"), "0") << log_since_crash();
    EXPECT_EQ(s.run("SELECT count(*) || ' ' || sum(a) FROM logged"), "300 45150");
    EXPECT_EQ(s.run("SELECT relpersistence FROM qx_class WHERE relname = 'scratch'"), "u");
    EXPECT_EQ(s.run("INSERT INTO scratch VALUES (1, 'again'), (2, 'and again')"), "INSERT 0 2");
    EXPECT_EQ(s.run("SET enable_seqscan = off"), "SET");
    EXPECT_EQ(s.run("SELECT b FROM scratch WHERE a = 2"), "and again");
    EXPECT_EQ(s.run("INSERT INTO scratch VALUES (2, 'twice')"), "ERROR 23505");
}

} // namespace
