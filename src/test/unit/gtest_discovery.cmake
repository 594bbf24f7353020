# How the unit test programs are registered with CTest: each test a CTest
# test of its own, label unit. CTest counts a test whose output shows
# GoogleTest's "[  SKIPPED ]" as skipped whatever its exit status, and its
# pattern cannot be replaced from here; so the test mains never print that
# for the tests of a suite whose SetUpTestSuite failed (suite_setup_report.h):
# those are reported failed, and a deliberate GTEST_SKIP stays a skip.
include_guard(GLOBAL)
include(GoogleTest)

function(corvex_discover_tests target)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit TIMEOUT 300)
endfunction()
