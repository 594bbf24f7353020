// A hot standby fed from the primary's archive: read-only queries while it
// replays, the refusals of writes and WAL control, replay pause and resume,
// and promotion.
#include "hotstandby/standby_pair.h"

#include <gtest/gtest.h>

namespace {

using hotstandby::Client;
using hotstandby::StandbyPair;

// GoogleTest builds a new fixture for each test, so a promoted standby is not carried over into
// another test.
class StandbyQueriesTest : public ::testing::Test {
  protected:
    StandbyPair pair_;
};

TEST_F(StandbyQueriesTest, ReadOnlySessionsSeeArchivedCommitsAndRefuseWrites)
{
    ASSERT_EQ(pair_.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    ASSERT_EQ(pair_.on_primary("INSERT INTO t SELECT generate_series(1, 100)"), "INSERT 0 100");
    pair_.start_standby();
    ASSERT_EQ(pair_.on_primary("INSERT INTO t SELECT generate_series(101, 150)"), "INSERT 0 50");
    // The 50 new rows reach the standby through the archive, so their segment is archived before
    // the wait for 100 + 50 = 150.
    pair_.archive_current_segment();
    EXPECT_TRUE(pair_.standby_sees("SELECT count(*) FROM t", "150"));

    Client s(pair_.standby().conninfo());
    ASSERT_TRUE(s.ok()) << s.connect_error();
    EXPECT_EQ(s.run("SELECT qx_is_in_recovery()"), "t");
    // Bars split the error text: the part after the second bar is empty here and filled in the WAL
    // control refusals below.
    EXPECT_EQ(s.run("INSERT INTO t VALUES (1)"),
              "ERROR 25006 cannot execute INSERT in a read-only transaction||");
    EXPECT_EQ(s.run("VACUUM t"), "ERROR 25006 cannot execute VACUUM during recovery||");
    EXPECT_EQ(s.run("SELECT qx_switch_xlog()"),
              "ERROR 55000 recovery is in progress||WAL control functions cannot be executed during recovery.");
    EXPECT_EQ(s.run("SELECT qx_xlogfile_name_offset('0/1000000')"),
              "ERROR 55000 recovery is in progress||qx_xlogfile_name_offset() cannot be executed during recovery.");
    EXPECT_EQ(s.run("SELECT qx_start_backup('on standby', true)"),
              "ERROR 55000 recovery is in progress||WAL control functions cannot be executed during recovery.");
    // Nothing is streamed to this standby, so there is no receive position although replay has
    // one.
    EXPECT_EQ(s.run("SELECT qx_last_xlog_receive_location()"), "NULL");
    EXPECT_NE(s.run("SELECT qx_last_xlog_replay_location()"), "NULL");
    EXPECT_NE(s.run("SELECT qx_last_xact_replay_timestamp()"), "NULL");

    // Paused, replay stands still until resumed.
    EXPECT_EQ(s.run("SELECT qx_xlog_replay_pause()"), "");
    // Polled until the pause is reported, since a position read earlier could still move and spoil
    // the comparison below.
    EXPECT_TRUE(hotstandby::eventually([&] { return s.run("SELECT qx_is_xlog_replay_paused()") == "t"; }));
    std::string paused_at = s.run("SELECT qx_last_xlog_replay_location()");
    ASSERT_EQ(pair_.on_primary("INSERT INTO t SELECT generate_series(151, 160)"), "INSERT 0 10");
    pair_.archive_current_segment();
    // That nothing happens cannot be polled for; the wait gives replay time to move if the pause
    // did not hold.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(s.run("SELECT qx_last_xlog_replay_location()"), paused_at);
    EXPECT_EQ(s.run("SELECT count(*) FROM t"), "150");
    EXPECT_EQ(s.run("SELECT qx_xlog_replay_resume()"), "");
    EXPECT_EQ(s.run("SELECT qx_is_xlog_replay_paused()"), "f");
    EXPECT_TRUE(pair_.standby_sees("SELECT count(*) FROM t", "160"));

    // Promoted, the standby takes writes on a timeline of its own.
    hotstandby::Outcome promoted = pair_.standby().ctl({"promote"});
    ASSERT_EQ(promoted.status, 0) << promoted.err;
    // Wait for recovery to end before writing, or the INSERT could still be refused as read-only.
    EXPECT_TRUE(pair_.standby_sees("SELECT qx_is_in_recovery()", "f"));
    Client w(pair_.standby().conninfo());
    EXPECT_EQ(w.run("INSERT INTO t VALUES (161)"), "INSERT 0 1");
    // 100 + 50 + 10 replayed rows and the one just written; the INSERT refused earlier added none.
    EXPECT_EQ(w.run("SELECT count(*) FROM t"), "161");
}

} // namespace
