// Statement statistics and the session's end in the log of a running server:
// each statistics setting writes its usage reports, log_statement_stats
// refuses to be on with a per-stage one, and log_disconnections writes one
// line per session with its length, user, database and client.
#include "corvex.h"

#include "support/cluster_fixture.h"
#include "support/raw_protocol.h"
#include "support/server_session.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The report titles in the log text, in order (a title is the whole message of its line).
std::vector<std::string> titles_in(const std::string &log)
{
    std::vector<std::string> out;
    static const std::regex line("LOG:  ([A-Z ]+ STATISTICS)\n");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

class SessionLogging : public ::testing::Test {
  protected:
    ClusterFixture cluster;
};

TEST_F(SessionLogging, EachStatisticsSettingWritesItsReports)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    Session s(cluster);
    ASSERT_TRUE(s.ok()) << cluster.log_tail();
    ASSERT_EQ(s.error_of("CREATE TABLE stats_t (a int)"), "");

    // The statement's reports, then those of the RESET that turns the setting off again.
    struct Case {
        const char *setting;
        const char *sql;
        std::vector<std::string> titles;
    };
    const std::string parse = "PARSER STATISTICS", analysis = "PARSE ANALYSIS STATISTICS",
                      rewrite = "REWRITER STATISTICS", plan = "PLANNER STATISTICS", exec = "EXECUTOR STATISTICS",
                      query = "QUERY STATISTICS";
    const std::vector<Case> cases = {
        {"log_parser_stats", "SELECT 1", {parse, analysis, rewrite, parse, analysis, rewrite}},
        {"log_planner_stats", "SELECT 1", {plan}},
        {"log_executor_stats", "SELECT 1", {exec}},
        // Run once into the portal's store: the statement's own report inside the portal's.
        {"log_executor_stats", "INSERT INTO stats_t VALUES (1) RETURNING a", {exec, exec}},
        // Run to completion among the portal's statements: its own report only.
        {"log_executor_stats", "INSERT INTO stats_t VALUES (2)", {exec}},
        {"log_statement_stats", "SELECT 1", {query, query}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setting) + ": " + c.sql);
        ASSERT_EQ(s.error_of(std::string("SET ") + c.setting + " = on"), "");
        size_t from = cluster.log().size();
        ASSERT_EQ(s.error_of(c.sql), "");
        ASSERT_EQ(s.error_of("RESET " + std::string(c.setting)), "");
        // A failing statement's log line closes what this case wrote.
        ASSERT_EQ(s.error_of("SELECT 'end of case'::int4"), "22P02");
        ASSERT_NE(cluster.wait_for_log("end of case", 20s, from), std::string::npos) << cluster.log_tail();
        std::string log = cluster.log().substr(from);
        EXPECT_EQ(titles_in(log), c.titles) << log;
        // Each report carries the usage figures as its detail.
        EXPECT_NE(log.find("LOG:  " + c.titles[0] + "\nDETAIL:  ! system usage stats:\n\t!\t"), std::string::npos)
            << log;
        EXPECT_TRUE(std::regex_search(log, std::regex("!\t[0-9]+\\.[0-9]{6} elapsed [0-9]+\\.[0-9]{6} user "
                                                      "[0-9]+\\.[0-9]{6} system sec\n")))
            << log;
    }

    // With every setting off again, nothing is reported.
    size_t from = cluster.log().size();
    ASSERT_EQ(s.error_of("SELECT 1"), "");
    ASSERT_EQ(s.error_of("SELECT 'all off'::int4"), "22P02");
    ASSERT_NE(cluster.wait_for_log("all off", 20s, from), std::string::npos) << cluster.log_tail();
    EXPECT_EQ(titles_in(cluster.log().substr(from)), std::vector<std::string>{}) << cluster.log_tail();
}

TEST_F(SessionLogging, StatementStatisticsRefuseThePerStageOnes)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    Session s(cluster);
    ASSERT_TRUE(s.ok()) << cluster.log_tail();
    for (const char *stage : {"log_parser_stats", "log_planner_stats", "log_executor_stats"}) {
        SCOPED_TRACE(stage);
        ASSERT_EQ(s.error_of(std::string("SET ") + stage + " = on"), "");
        EXPECT_EQ(s.error_of("SET log_statement_stats = on"), "22023");
        ASSERT_EQ(s.error_of(std::string("SET ") + stage + " = off"), "");
        ASSERT_EQ(s.error_of("SET log_statement_stats = on"), "");
        EXPECT_EQ(s.error_of(std::string("SET ") + stage + " = on"), "22023");
        ASSERT_EQ(s.error_of("SET log_statement_stats = off"), "");
    }
    EXPECT_NE(cluster.log().find("DETAIL:  Cannot enable \"log_statement_stats\" when \"log_parser_stats\", "
                                 "\"log_planner_stats\", or \"log_executor_stats\" is true."),
              std::string::npos)
        << cluster.log_tail();
    EXPECT_NE(cluster.log().find("DETAIL:  Cannot enable parameter when \"log_statement_stats\" is true."),
              std::string::npos)
        << cluster.log_tail();
}

TEST_F(SessionLogging, DisconnectionLineNamesTheSessionAndItsClient)
{
    ASSERT_TRUE(cluster.start_and_wait({"-c", "log_disconnections=on", "-c", "listen_addresses=127.0.0.1"}))
        << cluster.log_tail();
    {
        Session local(cluster);
        ASSERT_TRUE(local.ok()) << cluster.log_tail();
        ASSERT_EQ(local.error_of("SELECT 1"), "");
    }
    size_t at = cluster.wait_for_log("disconnection: ");
    ASSERT_NE(at, std::string::npos) << cluster.log_tail();
    std::string log = cluster.log();
    std::string line = log.substr(log.rfind("disconnection: ", at), std::string::npos);
    line = line.substr(0, line.find('\n'));
    // Over the Unix-domain socket there is no port.
    EXPECT_TRUE(std::regex_match(line, std::regex("disconnection: session time: [0-9]+:[0-5][0-9]:[0-5][0-9]\\."
                                                  "[0-9]{3} user=corvex database=template1 host=\\[local\\]")))
        << line;

    int fd = rawclient::login(cluster.connect_tcp());
    ASSERT_GE(fd, 0) << cluster.log_tail();
    close(fd);
    size_t second = cluster.wait_for_log("disconnection: ", 20s, at);
    ASSERT_NE(second, std::string::npos) << cluster.log_tail();
    log = cluster.log();
    line = log.substr(log.rfind("disconnection: ", second), std::string::npos);
    line = line.substr(0, line.find('\n'));
    EXPECT_TRUE(std::regex_match(line, std::regex("disconnection: session time: 0:00:[0-5][0-9]\\.[0-9]{3} "
                                                  "user=corvex database=template1 host=127\\.0\\.0\\.1 "
                                                  "port=[1-9][0-9]*")))
        << line;
}

TEST_F(SessionLogging, OffByDefaultAndSetOnlyAtConnectionStart)
{
    ASSERT_TRUE(cluster.start_and_wait()) << cluster.log_tail();
    {
        Session s(cluster);
        ASSERT_TRUE(s.ok()) << cluster.log_tail();
        EXPECT_EQ(s.error_of("SET log_disconnections = on"), "55P02");
    }
    // A client may ask for the line in its start-up packet.
    int fd = cluster.connect_unix();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(rawclient::send_all(fd, rawclient::startup_packet({{"user", "corvex"},
                                                                    {"database", "template1"},
                                                                    {"log_disconnections", "on"}})));
    std::string reply = rawclient::read_until_ready(fd);
    ASSERT_EQ(rawclient::first_error(reply), "") << cluster.log_tail();
    close(fd);
    size_t at = cluster.wait_for_log("disconnection: session time: ");
    ASSERT_NE(at, std::string::npos) << cluster.log_tail();
    cluster.signal(SIGINT);
    EXPECT_EQ(cluster.wait_exit(), 0) << cluster.log_tail();
    // Only that one session's end was logged.
    std::string log = cluster.log();
    EXPECT_EQ(log.find("disconnection: "), log.rfind("disconnection: ")) << log;
}

} // namespace
