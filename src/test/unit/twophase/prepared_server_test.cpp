// Prepared transactions against a running server: PREPARE TRANSACTION and
// its refusals, COMMIT/ROLLBACK PREPARED and theirs, a crash of the
// supervisor with the prepared transaction rebuilt from its state file
// (its locks blocking others again), and damaged or future state files.
#include "corvex.h"

#include "support/dir_entries.h"
#include "support/server_session.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace {

using namespace std::chrono_literals;

std::vector<std::string> state_files(const ClusterFixture &cluster)
{
    return files_in(cluster.data_dir() + "/qx_twophase");
}

class PreparedServer : public ::testing::Test {
  protected:
    ClusterFixture cluster;

    void start(int maxPrepared)
    {
        cluster.add_conf("max_prepared_transactions = " + std::to_string(maxPrepared));
        ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    }
    void crash_and_restart()
    {
        for (pid_t child : cluster.children())
            kill(child, SIGKILL);
        cluster.signal(SIGKILL);
        cluster.wait_exit();
        ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    }
};

TEST_F(PreparedServer, DisabledByDefaultSettingWithItsHint)
{
    start(0);
    Session s(cluster);
    ASSERT_TRUE(s.ok());
    s.run("BEGIN");
    std::vector<std::string> out = s.run("PREPARE TRANSACTION 'g'");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "E 55000 prepared transactions are disabled");
    // The failed PREPARE rolled the transaction back: the next statement runs outside any block.
    EXPECT_EQ(s.run("SELECT 1"), (std::vector<std::string>{"D 1", "C SELECT 1"}));
    EXPECT_TRUE(state_files(cluster).empty());
}

TEST_F(PreparedServer, PrepareFinishAndTheirRefusals)
{
    start(5);
    Session s(cluster);
    ASSERT_TRUE(s.ok());
    s.run("CREATE TABLE t (a int)");
    ASSERT_EQ(s.run("CREATE DATABASE other"), (std::vector<std::string>{"C CREATE DATABASE"}));

    s.run("BEGIN");
    s.run("INSERT INTO t VALUES (1)");
    EXPECT_EQ(s.run("PREPARE TRANSACTION 'first'"), (std::vector<std::string>{"C PREPARE TRANSACTION"}));
    std::vector<std::string> files = state_files(cluster);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex("[0-9A-F]{8}")));
    auto xid = std::to_string(std::stoul(files[0], nullptr, 16));
    EXPECT_EQ(s.run("SELECT transaction, gid, ownerid, dbid = (SELECT oid FROM qx_database WHERE datname = "
                    "'template1') FROM qx_prepared_xact()"),
              (std::vector<std::string>{"D " + xid + "|first|10|t", "C SELECT 1"}));
    // Its row is not visible before COMMIT PREPARED.
    EXPECT_EQ(s.run("SELECT count(*) FROM t"), (std::vector<std::string>{"D 0", "C SELECT 1"}));

    // gids: 199 bytes accepted, 200 refused; a gid in use refused.
    std::string gid199(199, 'x');
    s.run("BEGIN");
    EXPECT_EQ(s.error_of("PREPARE TRANSACTION '" + gid199 + "x'"), "22023");
    s.run("BEGIN");
    EXPECT_EQ(s.error_of("PREPARE TRANSACTION '" + gid199 + "'"), "");
    s.run("BEGIN");
    EXPECT_EQ(s.error_line("PREPARE TRANSACTION 'first'"),
              "E 42710 transaction identifier \"first\" is already in use");
    EXPECT_EQ(s.error_of("ROLLBACK PREPARED '" + gid199 + "'"), "");

    // Unknown gid; inside a transaction block.
    EXPECT_EQ(s.error_line("COMMIT PREPARED 'nope'"),
              "E 42704 prepared transaction with identifier \"nope\" does not exist");
    s.run("BEGIN");
    EXPECT_EQ(s.error_of("COMMIT PREPARED 'first'"), "25001");
    s.run("ROLLBACK");
    // A prepared transaction counts as a user of its database.
    EXPECT_EQ(s.error_of("CREATE DATABASE another"), "55006");

    // Another database.
    {
        Session o(cluster, "other");
        ASSERT_TRUE(o.ok());
        EXPECT_EQ(o.error_line("COMMIT PREPARED 'first'"), "E 0A000 prepared transaction belongs to another database");
    }
    // Another ordinary role; the owner role (a superuser) may, and a role may finish its own.
    s.run("INSERT INTO qx_authid VALUES ('plain', false, true, false, false, false, true, false, -1, null, null)");
    s.run("SET ROLE plain");
    EXPECT_EQ(s.error_line("COMMIT PREPARED 'first'"), "E 42501 permission denied to finish prepared transaction");
    s.run("BEGIN");
    EXPECT_EQ(s.error_of("PREPARE TRANSACTION 'plains'"), "");
    EXPECT_EQ(s.error_of("ROLLBACK PREPARED 'plains'"), "");
    s.run("RESET ROLE");

    // Every refusal left it in place; committing makes the row visible once and removes the file.
    EXPECT_EQ(s.run("SELECT gid FROM qx_prepared_xact()"), (std::vector<std::string>{"D first", "C SELECT 1"}));
    EXPECT_EQ(s.run("COMMIT PREPARED 'first'"), (std::vector<std::string>{"C COMMIT PREPARED"}));
    EXPECT_EQ(s.run("SELECT a FROM t"), (std::vector<std::string>{"D 1", "C SELECT 1"}));
    EXPECT_TRUE(state_files(cluster).empty());
    EXPECT_EQ(s.error_of("COMMIT PREPARED 'first'"), "42704");

    // Full table: 53200 with the current limit in its hint.
    for (int i = 0; i < 5; i++) {
        s.run("BEGIN");
        ASSERT_EQ(s.error_of("PREPARE TRANSACTION 'fill" + std::to_string(i) + "'"), "");
    }
    s.run("BEGIN");
    EXPECT_EQ(s.error_line("PREPARE TRANSACTION 'sixth'"), "E 53200 maximum number of prepared transactions reached");
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(s.error_of("ROLLBACK PREPARED 'fill" + std::to_string(i) + "'"), "");
    EXPECT_TRUE(state_files(cluster).empty());
}

TEST_F(PreparedServer, RollbackPreparedDiscardsTheWork)
{
    start(2);
    Session s(cluster);
    s.run("CREATE TABLE t (a int)");
    s.run("BEGIN");
    s.run("INSERT INTO t VALUES (1)");
    s.run("CREATE TABLE made_inside (b int)");
    s.run("PREPARE TRANSACTION 'r'");
    EXPECT_EQ(s.run("ROLLBACK PREPARED 'r'"), (std::vector<std::string>{"C ROLLBACK PREPARED"}));
    EXPECT_EQ(s.run("SELECT count(*) FROM t"), (std::vector<std::string>{"D 0", "C SELECT 1"}));
    EXPECT_EQ(s.error_of("SELECT * FROM made_inside"), "42P01");
    // The table's name is free again: the catalog caches heard of the rollback.
    EXPECT_EQ(s.error_of("CREATE TABLE made_inside (c int)"), "");
}

TEST_F(PreparedServer, SurvivesACrashWithItsLocks)
{
    start(5);
    {
        Session s(cluster);
        s.run("CREATE TABLE acct (id int, v int)");
        s.run("INSERT INTO acct VALUES (1, 100)");
        s.run("BEGIN");
        s.run("UPDATE acct SET v = 200 WHERE id = 1");
        s.run("INSERT INTO acct VALUES (2, 1)");
        ASSERT_EQ(s.run("PREPARE TRANSACTION 'kept'"), (std::vector<std::string>{"C PREPARE TRANSACTION"}));
    }
    std::vector<std::string> files = state_files(cluster);
    ASSERT_EQ(files.size(), 1u);
    unsigned long xid = std::stoul(files[0], nullptr, 16);

    // A checkpoint after the PREPARE syncs its state file; replay then starts past the prepare
    // record, so the transaction comes back from the file alone.
    {
        Session c(cluster);
        ASSERT_EQ(c.run("CHECKPOINT"), (std::vector<std::string>{"C CHECKPOINT"}));
    }
    size_t logFrom = cluster.log().size();
    crash_and_restart();
    EXPECT_NE(cluster.log().find("recovering prepared transaction " + std::to_string(xid), logFrom), std::string::npos)
        << cluster.log_tail();

    Session s(cluster);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.run("SELECT transaction, gid FROM qx_prepared_xact()"),
              (std::vector<std::string>{"D " + std::to_string(xid) + "|kept", "C SELECT 1"}));
    // Its row lock blocks a writer again.
    s.run("SET statement_timeout = 300");
    EXPECT_EQ(s.error_of("UPDATE acct SET v = 300 WHERE id = 1"), "57014");
    s.run("SET statement_timeout = 0");
    EXPECT_EQ(s.run("SELECT v FROM acct ORDER BY id"), (std::vector<std::string>{"D 100", "C SELECT 1"}));

    EXPECT_EQ(s.run("COMMIT PREPARED 'kept'"), (std::vector<std::string>{"C COMMIT PREPARED"}));
    EXPECT_EQ(s.run("SELECT id, v FROM acct ORDER BY id"),
              (std::vector<std::string>{"D 1|200", "D 2|1", "C SELECT 2"}));
    EXPECT_EQ(s.run("UPDATE acct SET v = 300 WHERE id = 1"), (std::vector<std::string>{"C UPDATE 1"}));
    EXPECT_TRUE(state_files(cluster).empty());

    // A second crash finds nothing to recover: the commit is not undone.
    logFrom = cluster.log().size();
    crash_and_restart();
    EXPECT_EQ(cluster.log().find("recovering prepared transaction", logFrom), std::string::npos);
    Session again(cluster);
    EXPECT_EQ(again.run("SELECT id, v FROM acct ORDER BY id"),
              (std::vector<std::string>{"D 1|300", "D 2|1", "C SELECT 2"}));
    EXPECT_EQ(again.run("SELECT count(*) FROM qx_prepared_xact()"), (std::vector<std::string>{"D 0", "C SELECT 1"}));
}

TEST_F(PreparedServer, ADamagedStateFileIsRefusedAndTheTransactionStays)
{
    start(5);
    Session s(cluster);
    s.run("CREATE TABLE t (a int)");
    s.run("BEGIN");
    s.run("INSERT INTO t VALUES (7)");
    s.run("PREPARE TRANSACTION 'dmg'");
    std::vector<std::string> files = state_files(cluster);
    ASSERT_EQ(files.size(), 1u);
    std::string path = cluster.data_dir() + "/qx_twophase/" + files[0];
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GE(bytes.size(), 260u);
    std::string damaged = bytes;
    damaged[100] ^= 0x01; // inside the gid padding: only the checksum notices
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;

    unsigned long xid = std::stoul(files[0], nullptr, 16);
    EXPECT_EQ(s.error_line("COMMIT PREPARED 'dmg'"),
              "E XX001 two-phase state file for transaction " + std::to_string(xid) + " is corrupt");
    EXPECT_EQ(s.run("SELECT gid FROM qx_prepared_xact()"), (std::vector<std::string>{"D dmg", "C SELECT 1"}));
    EXPECT_EQ(s.run("SELECT count(*) FROM t"), (std::vector<std::string>{"D 0", "C SELECT 1"}));

    // With the file mended, the failed finisher's lock on the entry is no obstacle.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(s.run("COMMIT PREPARED 'dmg'"), (std::vector<std::string>{"C COMMIT PREPARED"}));
    EXPECT_EQ(s.run("SELECT a FROM t"), (std::vector<std::string>{"D 7", "C SELECT 1"}));
}

TEST_F(PreparedServer, StartUpRemovesFutureAndCorruptFilesAndLeavesOtherNames)
{
    start(5);
    {
        Session s(cluster);
        s.run("BEGIN");
        s.run("CREATE TABLE t (a int)");
        s.run("PREPARE TRANSACTION 'real'");
    }
    std::vector<std::string> files = state_files(cluster);
    ASSERT_EQ(files.size(), 1u);
    std::string dir = cluster.data_dir() + "/qx_twophase/";
    std::string real;
    {
        std::ifstream in(dir + files[0], std::ios::binary);
        real.assign(std::istreambuf_iterator<char>(in), {});
    }
    unsigned long xid = std::stoul(files[0], nullptr, 16);
    char older[9];
    snprintf(older, sizeof(older), "%08lX", xid - 1);
    // A valid file under the wrong name is corrupt; one at a far xid is from the future;
    // names that are not eight upper-case hexadecimal digits are no state files at all.
    std::ofstream(dir + older, std::ios::binary) << real;
    std::ofstream(dir + "7FFFFFF0", std::ios::binary) << real;
    std::ofstream(dir + "0000abcd", std::ios::binary) << "x";
    std::ofstream(dir + "ABCDEF0", std::ios::binary) << "x";
    std::ofstream(dir + "ABCDEF012", std::ios::binary) << "x";

    size_t logFrom = cluster.log().size();
    crash_and_restart();
    std::string log = cluster.log().substr(logFrom);
    EXPECT_NE(log.find("WARNING:  removing future two-phase state file \"7FFFFFF0\""), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("WARNING:  removing corrupt two-phase state file \"") + older + "\""),
              std::string::npos)
        << log;
    std::vector<std::string> left{"0000abcd", "ABCDEF0", "ABCDEF012", files[0]};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(state_files(cluster), left);
    Session s(cluster);
    EXPECT_EQ(s.run("SELECT gid FROM qx_prepared_xact()"), (std::vector<std::string>{"D real", "C SELECT 1"}));
    EXPECT_EQ(s.run("ROLLBACK PREPARED 'real'"), (std::vector<std::string>{"C ROLLBACK PREPARED"}));
}

} // namespace
