// Entry point of every unit-test executable: sets up the process the way
// the server's entry routine does before any test allocates.
#include "corvex.h"

#include "miscadmin.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests fork; "threadsafe" re-executes the binary for each, so that
    // the child starts from a clean process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
