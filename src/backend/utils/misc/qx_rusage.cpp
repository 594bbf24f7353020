/*
 * Resource-usage reports: CPU and wall-clock time since a starting point.
 */
#include "corvex.h"

#include "utils/qx_rusage.h"

void qx_rusage_init(RUsageMark *ru0)
{
    getrusage(RUSAGE_SELF, &ru0->usage);
    gettimeofday(&ru0->wall_time, nullptr);
}

/* end - start, borrowing a second when the microseconds went backwards. */
static struct timeval time_difference(struct timeval end, const struct timeval &start)
{
    // From 5.900000 to 7.100000 the end becomes 6 s and 1100000 us, giving 1.200000. The end is
    // passed by value, so the caller's copy is unchanged.
    if (end.tv_usec < start.tv_usec) {
        end.tv_sec--;
        end.tv_usec += 1000000;
    }
    struct timeval diff;
    diff.tv_sec = end.tv_sec - start.tv_sec;
    diff.tv_usec = end.tv_usec - start.tv_usec;
    return diff;
}

const char *qx_rusage_show(const RUsageMark *ru0)
{
    // Static storage: the next call overwrites the text, and callers must not free it.
    static char result[100];
    RUsageMark ru1;

    qx_rusage_init(&ru1);

    struct timeval wall = time_difference(ru1.wall_time, ru0->wall_time);
    struct timeval sys = time_difference(ru1.usage.ru_stime, ru0->usage.ru_stime);
    struct timeval user = time_difference(ru1.usage.ru_utime, ru0->usage.ru_utime);

    // Dividing microseconds by 10000 gives hundredths, cut off and not rounded: 259999 prints as
    // .25.
    snprintf(result, sizeof(result), "CPU %d.%02ds/%d.%02du sec elapsed %d.%02d sec",
             (int) sys.tv_sec, (int) sys.tv_usec / 10000, (int) user.tv_sec,
             (int) user.tv_usec / 10000, (int) wall.tv_sec, (int) wall.tv_usec / 10000);
    return result;
}
