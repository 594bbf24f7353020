// Cases whose CTest verdicts run.sh checks: what CI counts as passed,
// failed and skipped.
#include <gtest/gtest.h>

TEST(Verdicts, Passes) { SUCCEED(); }

// A fixture that cannot be made: GoogleTest skips the suite's tests and
// fails the run; CTest must count each test as failed.
class BrokenFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(false) << "the fixture's server did not start"; }
};
TEST_F(BrokenFixture, First) { SUCCEED(); }
TEST_F(BrokenFixture, Second) { SUCCEED(); }

// A deliberate skip, the way the PAM wrapper's tests skip when the library
// is missing: still a skip.
TEST(Verdicts, SkipsWithoutLibrary)
{
    GTEST_SKIP() << "libpam_wrapper.so, pam_matrix.so or pam_permit.so not installed (package libpam-wrapper)";
}

// A skip that hides a fault: CI's comparison with the last green run must
// not excuse it.
TEST(Verdicts, SkipsWhenServerFails) { GTEST_SKIP() << "slapd did not start: bind failed"; }

TEST(Verdicts, Fails) { FAIL() << "a plain failure"; }
