// Exit callbacks: order, limits, cancellation, and that a plain exit still
// runs them with code -1.
#include "corvex.h"

#include "storage/ipc.h"
#include "utils/log_params.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The callback the tests register. It writes its argument and the exit code to stderr as one
// bracketed token, so the order of the tokens shows the order of the calls. The Datum must hold a
// pointer to a C string.
void say(int code, Datum arg)
{
    fprintf(stderr, "[%s:%d]", DatumGetCString(arg), code);
}

// Registration order is p1, p2, s1, s2, s3. Each list runs last in, first out, and the whole shmem
// list goes before the proc list, although it was filled later.
TEST(ExitCallbackDeathTest, RunLastFirstShmemBeforeProc)
{
    EXPECT_EXIT(
        {
            on_proc_exit(say, CStringGetDatum("p1"));
            on_proc_exit(say, CStringGetDatum("p2"));
            on_shmem_exit(say, CStringGetDatum("s1"));
            on_shmem_exit(say, CStringGetDatum("s2"));
            on_shmem_exit(say, CStringGetDatum("s3"));
            proc_exit(3);
        },
        testing::ExitedWithCode(3), "\\[s3:3\\]\\[s2:3\\]\\[s1:3\\]\\[p2:3\\]\\[p1:3\\]");
}

// The callbacks see -1 instead of the 0 given to exit(), while the process status stays 0.
TEST(ExitCallbackDeathTest, PlainExitRunsCallbacksWithMinusOne)
{
    EXPECT_EXIT(
        {
            on_proc_exit(say, CStringGetDatum("p"));
            on_shmem_exit(say, CStringGetDatum("s"));
            exit(0);
        },
        testing::ExitedWithCode(0), "\\[s:-1\\]\\[p:-1\\]");
}

// The reset empties the first list, then the 21st push, at i = 20, fails on the proc list.
TEST(ExitCallbackDeathTest, TwentyFirstRegistrationIsFatal)
{
    EXPECT_EXIT(
        {
            for (int i = 0; i < 20; i++)
                on_shmem_exit(say, CStringGetDatum("x"));
            fprintf(stderr, "twenty accepted\n");
            on_exit_reset();
            for (int i = 0; i < 21; i++)
                on_proc_exit(say, CStringGetDatum("y"));
        },
        testing::ExitedWithCode(1), "twenty accepted\n(.|\n)*FATAL:  out of on_proc_exit slots");
}

TEST(ExitCallbackDeathTest, TwentyFirstOnEitherStackIsFatal54000)
{
    struct Case {
        void (*push)(qx_on_exit_callback, Datum);
        const char *message;
    };
    for (Case c : {Case{on_shmem_exit, "out of on_shmem_exit slots"}, Case{on_proc_exit, "out of on_proc_exit slots"}}) {
        // Verbose output puts the SQLSTATE into the FATAL line for the pattern to match. The reset
        // makes the count start from zero. If the last push returned, the block would end without
        // exiting and the check would fail.
        EXPECT_EXIT(
            {
                Log_error_verbosity = QXERROR_VERBOSE;
                on_exit_reset();
                for (int i = 0; i < 20; i++)
                    c.push(say, CStringGetDatum("x"));
                fprintf(stderr, "twenty accepted\n");
                c.push(say, CStringGetDatum("y"));
                fprintf(stderr, "twenty-one accepted\n");
            },
            testing::ExitedWithCode(1), std::string("twenty accepted\n(.|\n)*FATAL:  54000: ") + c.message);
    }
}

TEST(ExitCallbacks, CancelRemovesOnlyAMatchingTopEntry)
{
    on_exit_reset();
    on_shmem_exit(say, CStringGetDatum("a"));
    on_shmem_exit(say, CStringGetDatum("b"));
    cancel_shmem_exit(say, CStringGetDatum("a"));  // not on top
    EXPECT_EQ(on_shmem_exit_count(), 2);
    cancel_shmem_exit(say, CStringGetDatum("c"));  // different argument
    EXPECT_EQ(on_shmem_exit_count(), 2);
    // The same pointer value is needed: compare by the stored Datum.
    on_exit_reset();
    // Two equal string literals need not share an address, so one array supplies the pointer for
    // both calls.
    static const char arg[] = "z";
    on_shmem_exit(say, CStringGetDatum(arg));
    cancel_shmem_exit(say, CStringGetDatum(arg));
    EXPECT_EQ(on_shmem_exit_count(), 0);
    on_proc_exit(say, CStringGetDatum(arg));
    // One reset clears the proc list too. This test runs in the test process itself, so it also
    // keeps say from running when that process exits.
    on_exit_reset();
    EXPECT_EQ(on_proc_exit_count(), 0);
}

} // namespace
