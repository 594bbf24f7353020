// Entry point of the client-side test programs (no server objects).
#include "suite_setup_report.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    corvex_test::report_suite_set_up_failures();
    return RUN_ALL_TESTS();
}
