// A server that qx_ctl started for a test goes with the test, also when the
// test is killed and runs no destructor.
#include "endtoend/cluster_programs.h"

#include "support/die_with_test.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(KilledTestCluster, ServerEndsWithTheTest)
{
    pid_t server = server_of_killed_test([] {
        auto *cluster = new endtoend::Cluster(); // never deleted: the test is killed
        if (cluster->mkcluster().status != 0 || cluster->start().status != 0)
            return pid_t(0);
        return cluster->supervisor_pid();
    });
    ASSERT_GT(server, 0) << "the stand-in test did not start its server";
    EXPECT_TRUE(process_ends_within(server, 60s)) << "server " << server << " outlived its test";
    if (!process_ends_within(server, 0ms))
        kill(server, SIGKILL);
}

} // namespace
