// Scoped restores: the saved value comes back and the cleanup step runs
// whether the scope ends normally or by a raised error's unwind; a value set
// until a recovery point comes back at end() or at the recovery point that
// catches the error, and only there.
#include "corvex.h"

#include "test_support.h"
#include "utils/scope_restore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(RestoreAtRecovery, EndPutsTheValueBackAndARaiseLeavesItToTheRecoveryPoint)
{
    for (bool raise : {false, true}) {
        SCOPED_TRACE(raise);
        void *ptr = nullptr;
        bool flag = false;
        int seen_in_unwind = -1;
        auto err = catch_error([&] {
            // a cleanup of an outer frame, run during the unwind: the stretch's value still holds there
            OnExit watch([&] { seen_in_unwind = flag ? 1 : 0; });
            RestoreAtRecovery<void *> p(ptr, &ptr);
            RestoreAtRecovery<bool> f(flag, true);
            EXPECT_EQ(ptr, &ptr);
            EXPECT_TRUE(flag);
            if (raise)
                elog(ERROR, "raised inside the stretch");
            f.end();
            p.end();
        });
        EXPECT_EQ(err.has_value(), raise);
        EXPECT_EQ(ptr, nullptr);
        EXPECT_FALSE(flag);
        EXPECT_EQ(seen_in_unwind, raise ? 1 : 0);
        EXPECT_EQ(QX_recovery_top, 0);
    }
}

/* Records which step ran, by its number. */
std::vector<int> *steps_run = nullptr;
void record_step(void *, uintptr_t saved)
{
    steps_run->push_back(int(saved));
}

/* Pushes steps numbered 1..deepest (past the array's first size when many), then raises. */
void nest(int deepest)
{
    for (int depth = 1; depth <= deepest; depth++)
        qx_push_recovery_step(record_step, nullptr, uintptr_t(depth));
    elog(ERROR, "deepest level");
}

TEST(RestoreAtRecovery, TheCatchingPointRunsOnlyTheStepsAboveItInnermostFirst)
{
    std::vector<int> ran;
    steps_run = &ran;
    int var = 5;
    auto outer = catch_error([&] {
        RestoreAtRecovery<int> kept(var, 6);
        qx_push_recovery_step(record_step, nullptr, 1000);
        // a recovery point inside the stretch: its catch runs the inner levels' steps, not the outer ones
        auto inner = catch_error([] { nest(300); });
        EXPECT_TRUE(inner.has_value());
        ASSERT_EQ(ran.size(), 300u);
        for (int i = 0; i < 300; i++)
            EXPECT_EQ(ran[size_t(i)], 300 - i);
        EXPECT_EQ(var, 6) << "the outer stretch is still on";
        ran.clear();
        // caught and raised again from the catch: each step runs once, at the point that holds it
        QX_TRY();
        {
            nest(3);
        }
        QX_CATCH();
        {
            EXPECT_EQ(ran, (std::vector<int>{3, 2, 1}));
            QX_RE_THROW();
        }
        QX_END_TRY();
    });
    EXPECT_TRUE(outer.has_value());
    EXPECT_EQ(ran, (std::vector<int>{3, 2, 1, 1000}));
    EXPECT_EQ(var, 5);
    EXPECT_EQ(QX_recovery_top, 0);
    steps_run = nullptr;
}

TEST(RestoreAtRecovery, TheUnwindNamesNoContextOfTheFramesItLeaves)
{
    // the frames set the context chain back only on their normal paths: during the unwind the chain is
    // the catching point's, so a report a cleanup makes on the way reads no callback of a frame gone
    ErrorContextCallback outer_cb{error_context_stack, [](void *) {}, nullptr};
    error_context_stack = &outer_cb;
    ErrorContextCallback *seen = nullptr;
    auto err = catch_error([&] {
        OnExit watch([&] { seen = error_context_stack; });
        ErrorContextCallback inner_cb{error_context_stack, [](void *) { errcontext("inner frame"); }, nullptr};
        error_context_stack = &inner_cb;
        elog(ERROR, "raised under the inner callback");
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->context, "inner frame") << "the lines are taken before the unwind";
    EXPECT_EQ(seen, &outer_cb);
    EXPECT_EQ(error_context_stack, &outer_cb);
    error_context_stack = outer_cb.previous;
}

} // namespace
