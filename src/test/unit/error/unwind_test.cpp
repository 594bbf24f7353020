// The rules of the unwind: the scope object of a recovery point, raises
// from destructors, leaving a guarded block by a jump, and allocation
// failures of standard containers.
#include "corvex.h"

#include "miscadmin.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

void noop_callback(void *) {}

TEST(Unwind, CatchAndEndRestoreBothStacksOnEveryPath)
{
    ErrorContextCallback outer{nullptr, noop_callback, nullptr};
    error_context_stack = &outer;
    QXRecoveryPoint *before = QX_exception_stack;
    MemoryContext saved = CurrentMemoryContext;
    for (bool raise : {false, true}) {
        bool caught = false;
        QX_TRY();
        {
            EXPECT_NE(QX_exception_stack, before);
            ErrorContextCallback inner{&outer, noop_callback, nullptr};
            error_context_stack = &inner;
            if (raise)
                elog(ERROR, "raised");
        }
        QX_CATCH();
        {
            caught = true;
            EXPECT_EQ(QX_exception_stack, before);
            EXPECT_EQ(error_context_stack, &outer);
            MemoryContextSwitchTo(saved);
            FlushErrorState();
        }
        QX_END_TRY();
        EXPECT_EQ(caught, raise);
        EXPECT_EQ(QX_exception_stack, before);
        EXPECT_EQ(error_context_stack, &outer);
    }
    error_context_stack = nullptr;
}

TEST(Unwind, ReThrowFromCatchRestoresTheOuterPointForTheOuterCatch)
{
    QXRecoveryPoint *outer_point = nullptr;
    auto err = catch_error([&] {
        outer_point = QX_exception_stack;
        QX_TRY();
        {
            elog(ERROR, "inner");
        }
        QX_CATCH();
        {
            EXPECT_EQ(QX_exception_stack, outer_point);
            QX_RE_THROW();
        }
        QX_END_TRY();
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "inner");
    EXPECT_EQ(QX_exception_stack, nullptr);
}

// What a cleanup saw as the unwind crossed its frame.
struct CleanupSeen {
    int frame;
    int thrown;    // C++ exceptions propagating (a throw counts, a forced unwind does not)
    int in_flight; // unwinds of either kind
};

struct RecordsWhenDestroyed {
    std::vector<CleanupSeen> *seen;
    int frame;
    ~RecordsWhenDestroyed() { seen->push_back({frame, std::uncaught_exceptions(), qx_unwinds_in_flight()}); }
};

[[gnu::noinline]] void raise_below(std::vector<CleanupSeen> *seen, int frames)
{
    RecordsWhenDestroyed r{seen, frames};
    if (frames > 1)
        raise_below(seen, frames - 1); // not a tail call: r is destroyed after it
    else if (frames == 1)
        elog(ERROR, "raised at the bottom");
}

TEST(Unwind, AnErrorCrossesTheFramesOnceRunningEachCleanupInnermostFirst)
{
    // Raised outside any catch block, the jump is a forced unwind: no C++
    // exception is counted as propagating, yet each cleanup is told an
    // unwind is on its way, and the recovery point it lands at ends it.
    std::vector<CleanupSeen> seen;
    seen.reserve(8);
    QXRecoveryPoint *before = QX_exception_stack;
    MemoryContext saved = CurrentMemoryContext;
    bool caught = false;
    QX_TRY();
    {
        raise_below(&seen, 3);
    }
    QX_CATCH();
    {
        caught = true;
        EXPECT_EQ(QX_unwind_target, nullptr);
        EXPECT_EQ(qx_unwinds_in_flight(), 0);
        EXPECT_EQ(QX_exception_stack, before);
        MemoryContextSwitchTo(saved);
        ErrorData *edata = ErrorDataTop();
        EXPECT_STREQ(edata->message, "raised at the bottom");
        EXPECT_EQ(edata->level, ERROR);
        FlushErrorState();
    }
    QX_END_TRY();
    EXPECT_TRUE(caught);
    ASSERT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(seen[size_t(i)].frame, i + 1);
        EXPECT_EQ(seen[size_t(i)].thrown, 0) << i;
        EXPECT_EQ(seen[size_t(i)].in_flight, 1) << i;
    }
    EXPECT_EQ(qx_unwinds_in_flight(), 0);
}

TEST(Unwind, AnErrorRaisedInACatchBlockOrACxxHandlerReachesTheOuterPoint)
{
    // A recovery point's catch block runs after the C++ handler ended, so a
    // raise there is a forced unwind again; inside a C++ handler it is a
    // throw (the runtime cannot stack a foreign unwind over the exception
    // being handled). Both land at the outer recovery point.
    std::vector<CleanupSeen> seen;
    seen.reserve(8);
    for (bool in_handler : {false, true}) {
        seen.clear();
        auto err = catch_error([&] {
            QX_TRY();
            {
                elog(ERROR, "first");
            }
            QX_CATCH();
            {
                FlushErrorState();
                if (in_handler) {
                    try {
                        throw 1;
                    } catch (int) {
                        RecordsWhenDestroyed r{&seen, 1};
                        elog(ERROR, "second");
                    }
                }
                RecordsWhenDestroyed r{&seen, 1};
                elog(ERROR, "second");
            }
            QX_END_TRY();
        });
        ASSERT_TRUE(err) << in_handler;
        EXPECT_EQ(err->message, "second");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].thrown, in_handler ? 1 : 0) << in_handler;
        EXPECT_EQ(seen[0].in_flight, 1) << in_handler;
        // and after a throw, a forced unwind again
        seen.clear();
        err = catch_error([&] { raise_below(&seen, 2); });
        ASSERT_TRUE(err);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].thrown, 0);
        EXPECT_EQ(seen[1].in_flight, 1);
    }
    EXPECT_EQ(QX_unwind_target, nullptr);
    EXPECT_EQ(QX_exception_stack, nullptr);
}

[[gnu::noinline]] void raise_under_a_rethrowing_catch_all(bool *cleaned)
{
    // the shape of the standard library's exception-safe cleanups
    try {
        elog(ERROR, "under a catch-all");
    } catch (...) {
        *cleaned = true;
        throw;
    }
}

TEST(Unwind, ACatchAllThatRethrowsOnTheWayLeavesNoExceptionCounted)
{
    for (int round = 0; round < 2; round++) {
        bool cleaned = false;
        auto err = catch_error([&] { raise_under_a_rethrowing_catch_all(&cleaned); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "under a catch-all");
        EXPECT_TRUE(cleaned);
        EXPECT_EQ(std::uncaught_exceptions(), 0) << round;
        EXPECT_EQ(qx_unwinds_in_flight(), 0) << round;
    }
    CritSectionGuard guard; // compares with the count at its entry, which must be the true one
    EXPECT_EQ(CritSectionCount, 1u);
}

TEST(Unwind, OtherCxxExceptionsPassARecoveryPoint)
{
    // Only the error unwinds stop at a recovery point: whatever else is
    // thrown through one (a bad_alloc aside) is not taken for an error
    // with no report on the stack.
    bool passed = false;
    try {
        QX_TRY();
        {
            throw std::runtime_error("not an error report");
        }
        QX_CATCH();
        {
            ADD_FAILURE() << "caught by the recovery point";
            FlushErrorState();
        }
        QX_END_TRY();
    } catch (const std::runtime_error &) {
        passed = true;
    }
    EXPECT_TRUE(passed);
    EXPECT_EQ(QX_exception_stack, nullptr);
}

// A cleanup that runs a guarded block of its own, which catches an error.
struct CatchesItsOwnErrorWhenDestroyed {
    std::vector<CleanupSeen> *seen;
    ~CatchesItsOwnErrorWhenDestroyed()
    {
        int depth = ErrorDataStackDepth();
        QX_TRY();
        {
            elog(ERROR, "the cleanup's own");
        }
        QX_CATCH();
        {
            seen->push_back({0, std::uncaught_exceptions(), qx_unwinds_in_flight()});
            // the report being unwound stays below the cleanup's
            EXPECT_EQ(ErrorDataStackDepth(), depth + 1);
        }
        QX_END_TRY();
    }
};

TEST(Unwind, AGuardedBlockInACleanupDoesNotEndTheUnwindAroundIt)
{
    // The cleanup's error is thrown (an unwind is on its way) and caught by
    // the cleanup's own recovery point; the unwind around it goes on, still
    // counted, to the recovery point it was bound for.
    std::vector<CleanupSeen> seen;
    seen.reserve(8);
    auto err = catch_error([&] {
        RecordsWhenDestroyed outer{&seen, 2};
        CatchesItsOwnErrorWhenDestroyed inner{&seen};
        elog(ERROR, "the first");
    });
    ASSERT_TRUE(err);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].frame, 0);
    EXPECT_EQ(seen[0].in_flight, 1); // the outer unwind, inside the cleanup's catch block
    EXPECT_EQ(seen[1].frame, 2);
    EXPECT_EQ(seen[1].thrown, 0);
    EXPECT_EQ(seen[1].in_flight, 1);
    EXPECT_EQ(QX_unwind_target, nullptr);
    EXPECT_EQ(qx_unwinds_in_flight(), 0);
}

struct RaisesWhenDestroyed {
    ~RaisesWhenDestroyed() { elog(ERROR, "from the destructor"); }
};

struct ReturnsErrorWhenDestroyed {
    ~ReturnsErrorWhenDestroyed()
    {
        ereport_returning((errmsg("returned from the destructor")));
        fprintf(stderr, "returned during the unwind\n");
        _exit(8);
    }
};

TEST(UnwindDeathTest, ReturningErrorDuringAnUnwindIsPanicToo)
{
    // The recovery point is there, but the unwind is crossing the frames to it.
    EXPECT_EXIT(
        {
            QX_TRY();
            {
                ReturnsErrorWhenDestroyed r;
                elog(ERROR, "first failure");
            }
            QX_CATCH();
            {
                fprintf(stderr, "caught, should not happen\n");
                _exit(7);
            }
            QX_END_TRY();
        },
        testing::KilledBySignal(SIGABRT), "PANIC:  ERROR raised during error unwind: returned from the destructor");
}

TEST(UnwindDeathTest, ErrorFromADestructorDuringAnUnwindIsPanic)
{
    EXPECT_EXIT(
        {
            QX_TRY();
            {
                RaisesWhenDestroyed r;
                elog(ERROR, "first failure");
            }
            QX_CATCH();
            {
                fprintf(stderr, "caught, should not happen\n");
                _exit(7);
            }
            QX_END_TRY();
        },
        testing::KilledBySignal(SIGABRT), "PANIC:  ERROR raised during error unwind: from the destructor");
}

// The address sanitizer ends the process on an impossible operator new
// instead of throwing, so there only the exception itself is raised.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kAllocationKinds = 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kAllocationKinds = 1;
#else
constexpr int kAllocationKinds = 2;
#endif
#else
constexpr int kAllocationKinds = 2;
#endif

TEST(Unwind, BadAllocOfAContainerIsTheOutOfMemoryError)
{
    for (int kind = 0; kind < kAllocationKinds; kind++) {
        auto err = catch_error([&] {
            if (kind == 0)
                throw std::bad_alloc();
            // More than any machine has, yet within the container's own limit.
            std::vector<char> huge(size_t(1) << 60);
            huge[0] = 1;
        });
        ASSERT_TRUE(err) << kind;
        EXPECT_EQ(err->level, ERROR);
        EXPECT_EQ(err->sqlstate_text(), "53200");
        EXPECT_EQ(err->message, "out of memory");
        EXPECT_EQ(QX_exception_stack, nullptr);
    }
}

TEST(UnwindDeathTest, CriticalSectionGuardLeavesTheCountAloneDuringAnUnwind)
{
    // The bad_alloc unwinds through the guard, which must not decrement:
    // the out-of-memory ERROR is then raised inside the critical section.
    EXPECT_EXIT(
        {
            QX_TRY();
            {
                CritSectionGuard guard;
                throw std::bad_alloc();
            }
            QX_CATCH();
            {
            }
            QX_END_TRY();
        },
        testing::KilledBySignal(SIGABRT), "PANIC:  out of memory");
}

TEST(Unwind, CriticalSectionGuardEndsTheSectionOnTheNormalPath)
{
    {
        CritSectionGuard guard;
        EXPECT_EQ(CritSectionCount, 1u);
    }
    EXPECT_EQ(CritSectionCount, 0u);
}

#ifdef USE_ASSERT_CHECKING
int return_out_of_guarded_block()
{
    QX_TRY();
    {
        return 1;
    }
    QX_CATCH();
    {
    }
    QX_END_TRY();
    return 0;
}

int return_out_of_catch_block()
{
    QX_TRY();
    {
        elog(ERROR, "raised");
    }
    QX_CATCH();
    {
        return 1;
    }
    QX_END_TRY();
    return 0;
}

TEST(UnwindDeathTest, ReturningOutOfAGuardedBlockFailsAnAssertion)
{
    EXPECT_DEATH(return_out_of_guarded_block(), "guarded block left by return, break or goto");
    EXPECT_DEATH(return_out_of_catch_block(), "guarded block left by return, break or goto");
}
#endif

} // namespace
