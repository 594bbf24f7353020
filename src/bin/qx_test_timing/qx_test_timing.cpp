/*
 * qx_test_timing: what it costs to read the system clock the way the
 * server times statements, and whether the clock ever goes back. Reads the
 * time in a tight loop for a number of seconds, then prints the time per
 * loop and a histogram of the steps between successive readings.
 */
#include "corvex_fe.h"

#include "port/exec.h"
#include "port/path.h"
#include "fe_utils/option_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <sys/time.h>

static const char *progname;
static int32 test_duration = 3;
static int64 histogram[32];

static void handle_args(int argc, char *argv[])
{
    fe_options::answer_help_or_version(
        argc, argv, [] { printf("Usage: %s [-d DURATION]\n", progname); }, "qx_test_timing (Corvex) " QX_VERSION, true);

    /* The usage line is the whole help: the row has no help line of its own. */
    const std::vector<fe_options::Option> table = {
        {"duration", 'd', "DURATION", nullptr, [](const char *arg) { test_duration = atoi(arg); }},
    };
    int first = fe_options::parse_options(argc, argv, table, progname);
    if (argc > first) {
        fprintf(stderr, "%s: too many command-line arguments (first is \"%s\")\n", progname, argv[first]);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(1);
    }
    if (test_duration > 0) {
        printf("Testing timing overhead for %d seconds.\n", test_duration);
    } else {
        fprintf(stderr, "%s: duration must be a positive integer (duration is \"%d\")\n", progname, test_duration);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(1);
    }
}

static int64 micros(const timeval &t)
{
    return int64(t.tv_sec) * 1000000 + t.tv_usec;
}

static uint64 test_timing(int32 duration)
{
    uint64 total_time = uint64(duration) * 1000000;
    uint64 loop_count = 0;
    timeval start_time, end_time, temp;

    gettimeofday(&start_time, nullptr);
    int64 cur = micros(start_time);
    uint64 time_elapsed = 0;
    while (time_elapsed < total_time) {
        int64 prev = cur;
        gettimeofday(&temp, nullptr);
        cur = micros(temp);
        int32 diff = int32(cur - prev);
        if (diff < 0) {
            printf("Detected clock going backwards in time.\n");
            printf("Time warp: %d microseconds\n", diff);
            exit(1);
        }
        int bits = 0;
        while (diff) {
            diff >>= 1;
            bits++;
        }
        histogram[bits]++;
        loop_count++;
        time_elapsed = uint64(cur - micros(start_time));
    }
    gettimeofday(&end_time, nullptr);

    double seconds = double(end_time.tv_sec - start_time.tv_sec) + double(end_time.tv_usec - start_time.tv_usec) / 1e6;
    printf("Per loop time including overhead: %0.2f nsec\n", seconds * 1e9 / double(loop_count));
    return loop_count;
}

static void output(uint64 loop_count)
{
    int max_bit = 31;
    while (max_bit > 0 && histogram[max_bit] == 0)
        max_bit--;

    printf("Histogram of timing durations:\n");
    printf("%9s: %10s %9s\n", "< usec", "count", "percent");
    for (int i = max_bit; i >= 0; i--) {
        char buf[100];
        snprintf(buf, sizeof(buf), "%ld", long(histogram[i]));
        printf("%9ld: %10s %8.5f%%\n", 1L << i, buf, double(histogram[i]) * 100 / double(loop_count));
    }
}

int main(int argc, char *argv[])
{
    progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qx_test_timing");
    handle_args(argc, argv);
    uint64 loop_count = test_timing(test_duration);
    output(loop_count);
    return 0;
}
