/*
 * The contended path of spinlock acquisition: spin, then sleep with
 * randomised growing delays, and give up with PANIC when a lock never frees.
 */
#include "corvex.h"

#include "port/sysutil.h"
#include "storage/spin.h"

#include <stdlib.h>

namespace {

constexpr int MIN_SPINS_PER_DELAY = 10;
constexpr int MAX_SPINS_PER_DELAY = 1000;
constexpr int NUM_DELAYS = 1000;
constexpr int MIN_DELAY_MSEC = 1;
constexpr int MAX_DELAY_MSEC = 1000;

} // namespace

int spins_per_delay = 100;
void (*s_lock_sleep_hook)(long microsec) = qx_usleep;

void s_lock_stuck(const volatile void *word, const char *file, int line)
{
    elog(PANIC, "stuck spinlock (%p) detected at %s:%d", (const void *) word, file, line);
    abort(); /* not reached */
}

void perform_spin_delay(SpinDelayStatus *status)
{
    qx_spin_delay();
    if (++status->spins < spins_per_delay)
        return;
    if (++status->delays > NUM_DELAYS)
        s_lock_stuck(status->word, status->file, status->line);
    if (status->curDelay == 0)
        status->curDelay = MIN_DELAY_MSEC;
    s_lock_sleep_hook(status->curDelay * 1000L);
    /* Grow by a random factor between 1 and 2 so waiters fall out of lock-step. */
    status->curDelay += (int) (status->curDelay * ((double) random() / 2147483647.0) + 0.5);
    if (status->curDelay > MAX_DELAY_MSEC)
        status->curDelay = MIN_DELAY_MSEC;
    status->spins = 0;
}

void finish_spin_delay(SpinDelayStatus *status)
{
    /*
     * Spinning paid off when we never slept: spin longer next time, since the
     * holder probably runs on another processor. Sleeping once suggests a
     * single processor, where spinning only wastes the holder's time.
     */
    if (status->curDelay == 0) {
        if (spins_per_delay < MAX_SPINS_PER_DELAY)
            spins_per_delay = Min(spins_per_delay + 100, MAX_SPINS_PER_DELAY);
    } else {
        if (spins_per_delay > MIN_SPINS_PER_DELAY)
            spins_per_delay = Max(spins_per_delay - 1, MIN_SPINS_PER_DELAY);
    }
}

int s_lock(volatile SpinLockWord *word, const char *file, int line)
{
    SpinDelayStatus status = init_spin_delay(word, file, line);

    /*
     * Read the word before each test-and-set: spinning on a read stays in
     * this processor's cache, while every failed test-and-set takes the
     * cache line away from the holder and the other waiters.
     */
    while (*word != 0 || TAS_SPIN(word))
        perform_spin_delay(&status);
    finish_spin_delay(&status);
    return status.delays;
}

void set_spins_per_delay(int shared_spins_per_delay)
{
    spins_per_delay = shared_spins_per_delay;
}

int update_spins_per_delay(int shared_spins_per_delay)
{
    return (shared_spins_per_delay * 15 + spins_per_delay) / 16;
}

int SpinlockSemas()
{
    return 0;
}
