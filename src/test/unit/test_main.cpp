// Entry point of every unit-test executable: sets up the process the way
// the server's entry routine does before any test allocates.
#include "corvex.h"

#include "miscadmin.h"
#include "suite_setup_report.h"
#include "support/scratch_dir.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();
    ::testing::InitGoogleTest(&argc, argv);
    corvex_test::report_suite_set_up_failures();
    // Death tests fork; "threadsafe" re-executes the binary for each, so that
    // the child starts from a clean process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Death-test children inherit the root through the environment; only the
    // process that made it removes it. Tests that drop to the server account
    // make their directories there too: it is shared the way /tmp is.
    std::string root;
    if (getenv(SCRATCH_ROOT_ENV) == nullptr) {
        std::string tmpl = "/tmp/corvex_run.XXXXXX";
        if (mkdtemp(tmpl.data()) != nullptr && chmod(tmpl.c_str(), 01777) == 0) {
            root = tmpl;
            setenv(SCRATCH_ROOT_ENV, root.c_str(), 1);
        }
    }
    int rc = RUN_ALL_TESTS();
    if (!root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    return rc;
}
