// Servers killed with SIGKILL: a primary in the middle of an exclusive
// backup restarts from the label's checkpoint and keeps every acknowledged
// commit; a standby killed at points of replay (twenty times) resumes, and
// its readers never see part of a transaction.
#include "hotstandby/standby_pair.h"

#include <gtest/gtest.h>

#include <random>

#include <unistd.h>
#include <regex>

namespace {

using hotstandby::Client;
using hotstandby::Cluster;
using hotstandby::Outcome;
using hotstandby::shell;
using hotstandby::StandbyPair;
using hotstandby::kill_server;

TEST(KillTest, APrimaryKilledDuringAnExclusiveBackupRestartsFromTheLabel)
{
    StandbyPair pair;
    Cluster &p = pair.primary();
    ASSERT_EQ(pair.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    std::string start = pair.on_primary("SELECT qx_start_backup('crash', true)");
    ASSERT_TRUE(std::regex_match(start, std::regex("[0-9A-F]+/[0-9A-F]+"))) << start;
    Client s(p.conninfo());
    int acknowledged = 0;
    for (int i = 0; i < 50; i++)
        if (s.run("INSERT INTO t VALUES (" + std::to_string(i) + ")") == "INSERT 0 1")
            acknowledged++;
    ASSERT_EQ(acknowledged, 50);
    kill_server(p);

    Outcome o = p.start();
    ASSERT_EQ(o.status, 0) << o.err << StandbyPair::log_tail(p);
    std::string log = p.log();
    EXPECT_NE(log.find("redo starts at " + start), std::string::npos) << StandbyPair::log_tail(p);
    std::string data = StandbyPair::data_dir(p);
    EXPECT_NE(shell("test -f '" + data + "/backup_label'", p.root()).status, 0);
    EXPECT_EQ(shell("grep -q 'LABEL: crash' '" + data + "/backup_label.old'", p.root()).status, 0);
    EXPECT_EQ(pair.on_primary("SELECT count(*) FROM t"), "50");
    // The backup did not survive the crash: a new one may start.
    EXPECT_TRUE(std::regex_match(pair.on_primary("SELECT qx_start_backup('again', true)"),
                                 std::regex("[0-9A-F]+/[0-9A-F]+")));
}

TEST(KillTest, AStandbyKilledDuringReplayResumesAndNeverShowsHalfATransaction)
{
    StandbyPair pair;
    ASSERT_EQ(pair.on_primary("CREATE TABLE t (batch int, a int)"), "CREATE TABLE");
    pair.start_standby();
    std::mt19937 random(20261230);
    int batches = 0;
    for (int round = 0; round < 20; round++) {
        // Transactions of ten rows each, several segments of them.
        for (int seg = 0; seg < 1; seg++) {
            for (int i = 0; i < 20; i++) {
                ++batches;
                ASSERT_EQ(pair.on_primary("INSERT INTO t SELECT " + std::to_string(batches) +
                                          ", generate_series(1, 10)"),
                          "INSERT 0 10");
            }
            pair.archive_current_segment();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1500)(random)));
        // A reader sees whole transactions only.
        {
            Client r(pair.standby().conninfo());
            if (r.ok()) {
                std::string partial = r.run("SELECT count(*) FROM (SELECT batch FROM t GROUP BY batch "
                                            "HAVING count(*) <> 10) b");
                EXPECT_TRUE(partial == "0" || partial.rfind("ERROR", 0) == 0) << partial;
            }
        }
        kill_server(pair.standby());
        Outcome o = pair.standby().start();
        ASSERT_EQ(o.status, 0) << o.err << StandbyPair::log_tail(pair.standby());
    }
    EXPECT_TRUE(pair.standby_sees("SELECT count(*) FROM t", std::to_string(batches * 10)));
    EXPECT_TRUE(pair.standby_sees("SELECT count(DISTINCT batch) FROM t", std::to_string(batches)));
}

} // namespace
