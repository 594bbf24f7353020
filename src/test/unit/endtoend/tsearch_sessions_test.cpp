// Text-search dictionaries seen from two sessions: a change of a
// dictionary's options made by one reaches the other's next use, although
// the other had the dictionary loaded already.
#include "cluster_programs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace endtoend;

class TsearchSessions : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(c_.mkcluster().status, 0);
        {
            std::ofstream hba(c_.root() + "/data/qx_hba.conf", std::ios::trunc);
            hba << "local all all trust\n";
        }
        Outcome started = c_.start();
        ASSERT_EQ(started.status, 0) << started.out << started.err << c_.log();
    }
    Cluster c_;
};

TEST_F(TsearchSessions, AnotherSessionUsesTheNewStopListOnItsNextCall)
{
    Session a(c_.conninfo()), b(c_.conninfo());
    ASSERT_EQ(a.run("CREATE TEXT SEARCH DICTIONARY d (TEMPLATE = simple)"), "CREATE TEXT SEARCH DICTIONARY");
    // b loads the dictionary without a stop list.
    EXPECT_EQ(b.run("SELECT ts_lexize('d', 'The')::text"), "{the}");
    // The shipped English list holds "the".
    ASSERT_EQ(a.run("ALTER TEXT SEARCH DICTIONARY d (StopWords = english)"), "ALTER TEXT SEARCH DICTIONARY");
    EXPECT_EQ(a.run("SELECT ts_lexize('d', 'The')::text"), "{}");
    EXPECT_EQ(b.run("SELECT ts_lexize('d', 'The')::text"), "{}");
    EXPECT_EQ(b.run("SELECT ts_lexize('d', 'house')::text"), "{house}");
    // And back: the options removed, the word is a lexeme again in both.
    ASSERT_EQ(a.run("ALTER TEXT SEARCH DICTIONARY d (StopWords)"), "ALTER TEXT SEARCH DICTIONARY");
    EXPECT_EQ(b.run("SELECT ts_lexize('d', 'The')::text"), "{the}");
    EXPECT_EQ(a.run("SELECT ts_lexize('d', 'The')::text"), "{the}");
}

} // namespace
