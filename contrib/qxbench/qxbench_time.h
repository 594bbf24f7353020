/*
 * The benchmark driver's time arithmetic, kept in 64-bit microseconds: a
 * sleep of a few thousand seconds is more microseconds than 32 bits hold,
 * and must neither wrap nor turn into a wait that is already over.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <strings.h>
#include <sys/time.h>

namespace qxbench {

/* The current time in microseconds since the epoch. */
inline int64_t now_usec()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

/* The length of a sleep of n units ("us", "ms", "s"; none means seconds). */
inline int64_t sleep_usec(int64_t n, const char *unit)
{
    if (unit != nullptr && strcasecmp(unit, "us") == 0)
        return n;
    if (unit != nullptr && strcasecmp(unit, "ms") == 0)
        return n * 1000;
    return n * 1000000;
}

/* How long to wait from now until a wake-up time (not below zero). */
inline int64_t wait_usec(int64_t wakeup, int64_t now)
{
    return wakeup > now ? wakeup - now : 0;
}

/* A wait as the time-out that select takes. */
inline timeval as_timeval(int64_t usec)
{
    timeval tv;
    tv.tv_sec = time_t(usec / 1000000);
    tv.tv_usec = suseconds_t(usec % 1000000);
    return tv;
}

} // namespace qxbench
