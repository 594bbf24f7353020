// The assertion gate: in a build with assertions each form of check aborts
// with its kind and its condition while checking is on; with checking off
// (debug_assertions), and in a build without assertions, no form aborts or
// even evaluates its condition.
#include "corvex.h"

#include <gtest/gtest.h>

namespace {

int evaluated = 0;

[[maybe_unused]] bool counted(bool holds)
{
    evaluated++;
    return holds;
}

enum class Form { Assert, AssertMacro, AssertArg, AssertState };

void check(Form form, bool holds QX_USED_FOR_ASSERTS_ONLY)
{
    switch (form) {
    case Form::Assert: Assert(counted(holds)); break;
    case Form::AssertMacro: AssertMacro(counted(holds)); break;
    case Form::AssertArg: AssertArg(counted(holds)); break;
    case Form::AssertState: AssertState(counted(holds)); break;
    }
}

const Form kForms[] = {Form::Assert, Form::AssertMacro, Form::AssertArg, Form::AssertState};

class AssertGate : public testing::Test {
  protected:
    void TearDown() override { assert_enabled = saved_; }
    bool saved_ = assert_enabled;
};

TEST_F(AssertGate, ACheckThatHoldsOrIsOffReturnsAndOnlyAnOnCheckEvaluates)
{
    EXPECT_EQ(assert_enabled, assert_checking_build) << "a build starts checking what it can check";
    struct Case {
        bool on;
        bool holds;
    } cases[] = {{true, true}, {false, true}, {false, false}};
    for (Form form : kForms)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "form " << int(form) << " on " << c.on << " holds " << c.holds);
            assert_enabled = assert_checking_build && c.on;
            evaluated = 0;
            check(form, c.holds);
            EXPECT_EQ(evaluated, assert_enabled ? 1 : 0);
        }
}

#ifdef USE_ASSERT_CHECKING
TEST_F(AssertGate, AFailingCheckAbortsWithItsKindAndConditionOnlyWhileOn)
{
    struct Case {
        Form form;
        const char *trap;
    } cases[] = {
        {Form::Assert, R"re(TRAP: FailedAssertion\("!\(counted\(holds\)\)", File: ".*assert_test.cpp")re"},
        {Form::AssertMacro, R"re(TRAP: FailedAssertion\("counted\(holds\)", File: ".*assert_test.cpp")re"},
        {Form::AssertArg, R"re(TRAP: BadArgument\("!\(counted\(holds\)\)", File: ".*assert_test.cpp")re"},
        {Form::AssertState, R"re(TRAP: BadState\("!\(counted\(holds\)\)", File: ".*assert_test.cpp")re"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.form));
        assert_enabled = true;
        EXPECT_DEATH(check(c.form, false), c.trap);
        /* the same check with checking turned off returns */
        assert_enabled = false;
        check(c.form, false);
    }
}
#endif

} // namespace
