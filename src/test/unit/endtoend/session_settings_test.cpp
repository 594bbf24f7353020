// Settings a new session starts with, as a client sees them: those stored
// by ALTER DATABASE ... SET (until RESET), and the date style and time zone
// that the client's environment asks for (QXDATESTYLE, QXTZ).
#include "cluster_programs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace endtoend;

// The value SHOW prints for the setting, in a new session with that environment.
std::string shown(Cluster &c, const std::string &setting, const std::vector<std::string> &env = {})
{
    Outcome o = c.qxsh({"-X", "-A", "-t", "-c", "SHOW " + setting}, env);
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
}

TEST(SessionSettings, StoredForTheDatabaseAndAskedByTheEnvironment)
{
    Cluster c;
    Outcome made = c.mkcluster();
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    Outcome started = c.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << c.log();

    Outcome created = c.qxsh({"-X", "-c", "CREATE DATABASE d"});
    ASSERT_EQ(created.status, 0) << created.err;
    Outcome set = c.qxsh({"-X", "-c", "ALTER DATABASE d SET extra_float_digits TO 2", "d"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "ALTER DATABASE\n");
    EXPECT_EQ(shown(c, "extra_float_digits", {"QXDATABASE=d"}), "2\n");
    /* Only sessions of that database. */
    EXPECT_EQ(shown(c, "extra_float_digits"), "0\n");
    Outcome reset = c.qxsh({"-X", "-c", "ALTER DATABASE d RESET extra_float_digits"});
    EXPECT_EQ(reset.status, 0) << reset.err;
    EXPECT_EQ(shown(c, "extra_float_digits", {"QXDATABASE=d"}), "0\n");

    EXPECT_EQ(shown(c, "timezone", {"QXTZ=PST8PDT"}), "PST8PDT\n");
    EXPECT_EQ(shown(c, "datestyle", {"QXDATESTYLE=Corvex, MDY"}), "Corvex, MDY\n");
    EXPECT_NE(shown(c, "timezone"), "PST8PDT\n");
}

} // namespace
