// The alarm timer: how the deadlock and statement timeouts share the one
// interval timer.
#include "corvex.h"

#include "access/xact.h"
#include "storage/proc.h"
#include "utils/timeout.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>

namespace {

long remaining_ms()
{
    struct itimerval value;
    getitimer(ITIMER_REAL, &value);
    return value.it_value.tv_sec * 1000 + value.it_value.tv_usec / 1000;
}

class AlarmTimer : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = signal(SIGALRM, handle_sig_alarm); }
    void TearDown() override
    {
        disable_sig_alarm(true);
        signal(SIGALRM, saved_);
        log_lock_waits = false;
    }
    void (*saved_)(int) = nullptr;
};

TEST_F(AlarmTimer, ADeadlockTimerBeyondTheStatementTimerLeavesTheStatementTimerArmed)
{
    SetCurrentStatementStartTimestamp(); // the statement starts now
    ASSERT_TRUE(enable_sig_alarm(20000, true));
    EXPECT_TRUE(statement_timeout_active);
    EXPECT_GT(remaining_ms(), 19000);
    // Ends after the statement would: the statement timer stays.
    ASSERT_TRUE(enable_sig_alarm(30000, false));
    EXPECT_TRUE(deadlock_timeout_active);
    EXPECT_GT(remaining_ms(), 19000);
    EXPECT_LE(remaining_ms(), 20000);
    // Ends before: the timer is armed for it.
    ASSERT_TRUE(enable_sig_alarm(5000, false));
    EXPECT_LE(remaining_ms(), 5000);
    EXPECT_GT(remaining_ms(), 4000);
    // Disabling the deadlock timer re-arms the statement's rest.
    ASSERT_TRUE(disable_sig_alarm(false));
    EXPECT_FALSE(deadlock_timeout_active);
    EXPECT_TRUE(statement_timeout_active);
    EXPECT_GT(remaining_ms(), 5000);
    ASSERT_TRUE(disable_sig_alarm(true));
    EXPECT_FALSE(statement_timeout_active);
    EXPECT_EQ(remaining_ms(), 0);
}

TEST_F(AlarmTimer, AnExpiredDeadlockTimerOnlyRaisesTheFlag)
{
    log_lock_waits = true;
    deadlock_check_pending = 0;
    TimestampMicros before = GetCurrentTimestamp();
    ASSERT_TRUE(enable_sig_alarm(1, false));
    EXPECT_GE(timeout_start_time, before);
    for (int i = 0; i < 1000 && !deadlock_check_pending; i++)
        usleep(1000);
    EXPECT_EQ(deadlock_check_pending, 1);
    EXPECT_FALSE(deadlock_timeout_active);
    deadlock_check_pending = 0;
}

} // namespace
