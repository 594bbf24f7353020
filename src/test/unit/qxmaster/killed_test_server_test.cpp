// A server that a test's fixture started goes with the test, also when the
// test is killed and runs no destructor.
#include "corvex.h"

#include "support/cluster_fixture.h"
#include "support/die_with_test.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(KilledTestServer, SupervisorEndsWithTheTest)
{
    pid_t server = server_of_killed_test([] {
        auto *cluster = new ClusterFixture(); // never deleted: the test is killed
        return cluster->start_and_wait() ? cluster->pid() : 0;
    });
    ASSERT_GT(server, 0) << "the stand-in test did not start its server";
    EXPECT_TRUE(process_ends_within(server, 30s)) << "server " << server << " outlived its test";
    if (!process_ends_within(server, 0ms))
        kill(server, SIGKILL);
}

} // namespace
