// Scoped restores: the saved value comes back and the cleanup step runs
// whether the scope ends normally or by a raised error's unwind.
#include "corvex.h"

#include "test_support.h"
#include "utils/scope_restore.h"

#include <gtest/gtest.h>

namespace {

TEST(ScopeRestore, ValueAndCleanupComeBackOnNormalExitAndOnARaise)
{
    for (bool raise : {false, true}) {
        int var = 1;
        int cleanups = 0;
        int seen_inside = 0;
        auto err = catch_error([&] {
            RestoreOnExit<int> keep(var, 2);
            OnExit step([&] { cleanups++; });
            seen_inside = var;
            var = 3; // a later assignment inside the scope is undone too
            if (raise)
                elog(ERROR, "raised inside the scope");
        });
        EXPECT_EQ(err.has_value(), raise);
        EXPECT_EQ(seen_inside, 2);
        EXPECT_EQ(var, 1) << "raise=" << raise;
        EXPECT_EQ(cleanups, 1) << "raise=" << raise;
    }
}

TEST(ScopeRestore, NestedGuardsRestoreInnermostFirst)
{
    int var = 0;
    std::string order;
    auto err = catch_error([&] {
        RestoreOnExit<int> outer(var, 10);
        OnExit outer_step([&] { order += "outer:" + std::to_string(var) + " "; });
        RestoreOnExit<int> inner(var, 20);
        OnExit inner_step([&] { order += "inner:" + std::to_string(var) + " "; });
        EXPECT_EQ(inner.saved(), 10);
        elog(ERROR, "raised");
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(var, 0);
    // each cleanup step sees the value its own level set
    EXPECT_EQ(order, "inner:20 outer:10 ");
}

} // namespace
