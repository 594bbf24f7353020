// Spinlocks: the adaptive spin count, the growing random sleeps with the
// stuck-lock report, and mutual exclusion between processes.
#include "corvex.h"

#include "storage/spin.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

volatile SpinLockWord *hooked_word = nullptr;
std::vector<long> sleeps;

// Takes the place of a real sleep. Freeing the word here lets s_lock succeed on a later try,
// although no other process exists to release it.
void release_on_first_sleep(long usec)
{
    sleeps.push_back(usec);
    SpinRelease(hooked_word);
}

class SpinTest : public ::testing::Test {
  protected:
    // The hook, the spin count and the sleep record are process globals, put back here so that one
    // test cannot change the next one's results.
    void TearDown() override
    {
        s_lock_sleep_hook = qx_usleep_default;
        spins_per_delay = 100;
        sleeps.clear();
    }
    static inline void (*const qx_usleep_default)(long) = s_lock_sleep_hook;
};

TEST_F(SpinTest, FastPathTakesAFreeWordAndReleaseFreesIt)
{
    SpinLockWord word;
    SpinInit(&word);
    EXPECT_EQ(word, 0u);
    SpinAcquire(&word);
    EXPECT_EQ(word, 1u);
    EXPECT_EQ(qx_atomic_cas(&word, 1, 0), 1u); // held: unchanged, old value back
    SpinRelease(&word);
    // On a free word the call stores 1 and returns the old 0, so the return value alone tells
    // whether the lock was taken.
    EXPECT_EQ(qx_atomic_cas(&word, 1, 0), 0u);
    EXPECT_EQ(word, 1u);
}

TEST_F(SpinTest, AcquisitionWithoutSleepRaisesTheSpinCount)
{
    SpinLockWord word = 0;
    struct Case {
        int before, after;
    };
    // An acquisition without sleep adds 100, with a ceiling of 1000: 950 would reach 1050 and
    // becomes 1000.
    for (Case c : {Case{100, 200}, Case{950, 1000}, Case{1000, 1000}}) {
        spins_per_delay = c.before;
        SpinInit(&word);
        s_lock(&word, __FILE__, __LINE__);
        EXPECT_EQ(word, 1u);
        EXPECT_EQ(spins_per_delay, c.after) << c.before;
    }
}

TEST_F(SpinTest, AcquisitionAfterASleepLowersTheSpinCountByOne)
{
    // Static, because hooked_word still points here after the test returns.
    static SpinLockWord word = 1;
    hooked_word = &word;
    s_lock_sleep_hook = release_on_first_sleep;
    struct Case {
        int before, after;
    };
    // The count has a floor of 10: 11 drops to 10, and 10 stays.
    for (Case c : {Case{100, 99}, Case{11, 10}, Case{10, 10}}) {
        spins_per_delay = c.before;
        word = 1;
        sleeps.clear();
        s_lock(&word, __FILE__, __LINE__);
        EXPECT_EQ(word, 1u);
        EXPECT_EQ(sleeps, std::vector<long>{1000}) << c.before;
        EXPECT_EQ(spins_per_delay, c.after) << c.before;
    }
}

TEST_F(SpinTest, SharedEstimateFoldsInOneSixteenth)
{
    spins_per_delay = 1000;
    EXPECT_EQ(update_spins_per_delay(100), 156);
    set_spins_per_delay(37);
    EXPECT_EQ(spins_per_delay, 37);
    EXPECT_EQ(SpinlockSemas(), 0);
}

// The delays s_lock must sleep after srandom(seed): from 1 ms, each grown by
// a random factor between 1 and 2, back to 1 ms once past one second.
std::vector<long> expected_delays(unsigned seed, int count)
{
    std::vector<long> out;
    srandom(seed);
    int cur = 1;
    for (int i = 0; i < count; i++) {
        out.push_back(cur * 1000L);
        // The quotient lies between 0 and 1, and adding 0.5 rounds the growth: 600 with a draw of
        // 0.5 becomes 900, and 900 with the same draw becomes 1350, which goes back to 1.
        cur += (int) (cur * ((double) random() / 2147483647.0) + 0.5);
        if (cur > 1000)
            cur = 1;
    }
    return out;
}

// A seed whose delays reach exactly one second, which is slept, not wrapped.
unsigned seed_reaching_one_second()
{
    for (unsigned seed = 1;; seed++) {
        std::vector<long> d = expected_delays(seed, 1000);
        if (std::find(d.begin(), d.end(), 1000L * 1000) != d.end())
            return seed;
    }
}

unsigned delay_seed;

void check_delays(long usec)
{
    sleeps.push_back(usec);
    // A sleep too many aborts before the stuck report, so the expected PANIC text is missing and
    // the test fails.
    if (sleeps.size() > 1000) {
        fprintf(stderr, "a 1001st sleep\n");
        abort();
    }
    if (sleeps.size() < 1000)
        return;
    bool wraps = std::count(sleeps.begin(), sleeps.end(), 1000L) > 1;
    // This runs in the death-test child, so the verdict goes to stderr, where the parent matches
    // it. expected_delays reseeds random(), which cannot disturb the comparison because all 1000
    // delays are already recorded.
    fprintf(stderr, "%s %s\n", sleeps == expected_delays(delay_seed, 1000) ? "delays as expected" : "delays wrong",
            wraps ? "and wrap" : "without wrap");
}

TEST_F(SpinTest, AWordThatStaysHeldIsReportedStuckAtTheThousandFirstSleep)
{
    delay_seed = seed_reaching_one_second();
    EXPECT_DEATH(
        {
            SpinLockWord word = 1;
            spins_per_delay = 10;
            s_lock_sleep_hook = check_delays;
            srandom(delay_seed);
            s_lock(&word, "here.cpp", 42);
        },
        "delays as expected and wrap\n(.|\n)*PANIC:  stuck spinlock \\(0x[0-9a-f]+\\) detected at here.cpp:42");
}

TEST(SpinProcesses, MutualExclusionAcrossProcesses)
{
    struct Shared {
        SpinLockWord lock;
        long counter;
    };
    // Mapped as shared before the forks, so that parent and children work on one counter; a
    // private mapping would give each process its own copy.
    void *mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto *shared = static_cast<Shared *>(mem);
    SpinInit(&shared->lock);
    shared->counter = 0;
    constexpr int kProcs = 4, kRounds = 20000;
    std::vector<pid_t> pids;
    fflush(nullptr);
    for (int p = 0; p < kProcs; p++) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < kRounds; i++) {
                SpinAcquire(&shared->lock);
                // The barrier keeps the read and the write apart so that a failing lock would
                // show: two processes both reading 5 would both store 6 and lose a round.
                long v = shared->counter;
                qx_compiler_barrier();
                shared->counter = v + 1;
                SpinRelease(&shared->lock);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status;
        waitpid(pid, &status, 0);
        EXPECT_EQ(status, 0);
    }
    // Read without the lock, since the children have been waited for; 4 * 20000 rounds make 80000.
    EXPECT_EQ(shared->counter, (long) kProcs * kRounds);
    munmap(mem, sizeof(Shared));
}

} // namespace
