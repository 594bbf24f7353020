/*
 * Resource-usage reports for verbose messages of maintenance and sort
 * code: CPU and wall-clock time since a starting point.
 */
#pragma once

#include <sys/resource.h>
#include <sys/time.h>

/* A starting point: the wall clock and the process's resource usage. */
struct RUsageMark {
    struct timeval wall_time;
    struct rusage usage;
};

/* Records the starting point. */
void qx_rusage_init(RUsageMark *ru0);
/*
 * "CPU %d.%02ds/%d.%02du sec elapsed %d.%02d sec" since ru0, in a static
 * buffer that the next call overwrites.
 */
const char *qx_rusage_show(const RUsageMark *ru0);
