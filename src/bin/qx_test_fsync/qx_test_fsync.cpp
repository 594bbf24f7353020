/*
 * qx_test_fsync: how many synchronised writes per second the file system
 * under a test file does with each WAL flushing method the server offers,
 * with different write sizes, against unsynchronised writes. Each test
 * runs for a fixed number of seconds, ended by an alarm.
 */
#include "corvex_fe.h"

#include "port/exec.h"
#include "port/path.h"
#include "fe_utils/option_table.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <vector>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

// The size of BLOCKSZ in kB, used only in the printed headings. The two constants must change
// together: 8 * 1024 = 8192.
static constexpr int XLOG_BLCKSZ_K = 8;
static constexpr int BLOCKSZ = 8192;
static constexpr size_t XLOG_SEG_BYTES = 16 * 1024 * 1024;
static constexpr const char *LABEL_FORMAT = "        %-32s";
static constexpr const char *NA_FORMAT = "%18s";

static const char *progname;
static const char *filename = "./qx_test_fsync.out";
static int secs_per_test = 2;
// Set once the test file is open and read by signal_cleanup, so an interrupt before that point
// does not unlink a file this run never opened.
static volatile sig_atomic_t needs_unlink = 0;
// Ends the timed loops. It is volatile because only the signal handler sets it, and without that
// the compiler could keep a loop from ever seeing the change.
static volatile sig_atomic_t alarm_triggered = 0;
// The 32 spare bytes let prepare_buf move buf forward by up to 31 bytes and still leave a whole
// segment behind it.
static char full_buf[XLOG_SEG_BYTES + 32];
static char *buf;
static timeval start_t, stop_t;

// Reports errno as it stands, so it has to be called before anything else can overwrite the value
// left by the failed call.
[[noreturn]] static void die(const char *str)
{
    fprintf(stderr, "%s: %s\n", str, strerror(errno));
    exit(1);
}

static void print_label(const char *label)
{
    printf(LABEL_FORMAT, label);
    // The label has no newline, so without the flush it might not show until the test it names is
    // over.
    fflush(stdout);
}

static void start_timer()
{
    // The flag is cleared before the alarm is armed. A flag left over from the previous test would
    // end the next loop at once, and clearing it afterwards could lose the new alarm.
    alarm_triggered = 0;
    alarm(unsigned(secs_per_test));
    gettimeofday(&start_t, nullptr);
}

// Divides by the measured time, not by secs_per_test, since the last operation finishes after the
// alarm. The microsecond part may be negative: from 10.9 s to 13.0 s gives 3 - 0.9 = 2.1 s, so 420
// operations print as 200.000.
static void stop_timer(int ops)
{
    gettimeofday(&stop_t, nullptr);
    double total_time = double(stop_t.tv_sec - start_t.tv_sec) + double(stop_t.tv_usec - start_t.tv_usec) * 0.000001;
    printf("%9.3f ops/sec\n", ops / total_time);
}

// Writes the start of buf again and again from the current file offset, so the caller must rewind
// or reopen the file between operations. A short write counts as a failure.
static void write_blocks(int fd, int count, int size)
{
    for (int i = 0; i < count; i++)
        if (write(fd, buf, size_t(size)) != size)
            die("write failed");
}

static void seek_start(int fd)
{
    if (lseek(fd, 0, SEEK_SET) == -1)
        die("seek failed");
}

static void prepare_buf()
{
    // Random bytes keep a file system that compresses data from doing less work than real data
    // would cost it.
    for (size_t ops = 0; ops < XLOG_SEG_BYTES; ops++)
        full_buf[ops] = char(random());
    // Rounds the address up to a multiple of 32: one ending in 0x05 becomes 0x05 + 0x1f = 0x24,
    // masked to 0x20. An address already aligned stays as it is.
    buf = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(full_buf) + 31) & ~uintptr_t(31));
}

// Must run before the other tests, which open the file without O_CREAT. It also fills and syncs 16
// MB first, so that later writes go over existing data and do not extend the file.
static void test_open()
{
    int tmpfile = open(filename, O_RDWR | O_CREAT, S_IRUSR | S_IWUSR);
    if (tmpfile == -1)
        die("could not open output file");
    // Set before the long write, so that an interrupt during it still removes the file.
    needs_unlink = 1;
    if (write(tmpfile, full_buf, XLOG_SEG_BYTES) != ssize_t(XLOG_SEG_BYTES))
        die("write failed");
    if (fsync(tmpfile) != 0)
        die("fsync failed");
    close(tmpfile);
}

/* Runs the open-flag test of one group: the writes themselves synchronise. */
static bool test_open_flag(int flag, int writes_per_op)
{
    // An open refused with this flag is reported as n/a* and returned as false, and the run goes
    // on. Other tests treat a failed plain open as fatal.
    int tmpfile = open(filename, O_RDWR | flag, 0);
    if (tmpfile == -1) {
        printf(NA_FORMAT, "n/a*\n");
        return false;
    }
    int ops;
    start_timer();
    for (ops = 0; alarm_triggered == 0; ops++) {
        write_blocks(tmpfile, writes_per_op, BLOCKSZ);
        // Every operation rewrites the same blocks. The seek is inside the timed loop here and in
        // the fdatasync and fsync loops, so it weighs on these methods alike.
        seek_start(tmpfile);
    }
    stop_timer(ops);
    close(tmpfile);
    return true;
}

static void test_sync(int writes_per_op)
{
    bool fs_warning = false;

    if (writes_per_op == 1)
        printf("\nCompare file sync methods using one %dkB write:\n", XLOG_BLCKSZ_K);
    else
        printf("\nCompare file sync methods using two %dkB writes:\n", XLOG_BLCKSZ_K);
    printf("(in wal_sync_method preference order, except fdatasync\n");
    printf("is Linux's default)\n");

    print_label("open_datasync");
    if (!test_open_flag(O_DSYNC, writes_per_op))
        fs_warning = true;

    print_label("fdatasync");
    int tmpfile = open(filename, O_RDWR, 0);
    if (tmpfile == -1)
        die("could not open output file");
    int ops;
    start_timer();
    for (ops = 0; alarm_triggered == 0; ops++) {
        write_blocks(tmpfile, writes_per_op, BLOCKSZ);
        // One flush covers all writes of the operation. With two writes per operation the
        // open-flag tests synchronise twice where this loop does so once.
        if (fdatasync(tmpfile) != 0)
            die("fdatasync failed");
        seek_start(tmpfile);
    }
    stop_timer(ops);
    close(tmpfile);

    print_label("fsync");
    tmpfile = open(filename, O_RDWR, 0);
    if (tmpfile == -1)
        die("could not open output file");
    start_timer();
    for (ops = 0; alarm_triggered == 0; ops++) {
        write_blocks(tmpfile, writes_per_op, BLOCKSZ);
        if (fsync(tmpfile) != 0)
            die("fsync failed");
        seek_start(tmpfile);
    }
    stop_timer(ops);
    close(tmpfile);

    print_label("fsync_writethrough");
    // This method is listed but not run, so its row has no star and does not lead to the footnote.
    printf(NA_FORMAT, "n/a\n");

    print_label("open_sync");
    if (!test_open_flag(O_SYNC, writes_per_op))
        fs_warning = true;

    // Explains the star of n/a*, and is printed if either open-flag test was refused.
    if (fs_warning) {
        printf("* This file system and its mount options do not support direct\n");
        printf("I/O, e.g. ext4 in journaled mode.\n");
    }
}

static void test_open_sync(const char *msg, int writes_size)
{
    print_label(msg);
    int tmpfile = open(filename, O_RDWR | O_SYNC, 0);
    if (tmpfile == -1) {
        printf(NA_FORMAT, "n/a*\n");
        return;
    }
    int ops;
    start_timer();
    for (ops = 0; alarm_triggered == 0; ops++) {
        // Each operation writes 16 kB in total, so writes_size must divide 16: a size of 4 gives 4
        // writes of 4096 bytes.
        write_blocks(tmpfile, 16 / writes_size, writes_size * 1024);
        seek_start(tmpfile);
    }
    stop_timer(ops);
    close(tmpfile);
}

static void test_open_syncs()
{
    printf("\nCompare open_sync with different write sizes:\n");
    printf("(This is designed to compare the cost of writing 16kB\n");
    printf("in different write open_sync sizes.)\n");
    test_open_sync(" 1 * 16kB open_sync write", 16);
    test_open_sync(" 2 *  8kB open_sync writes", 8);
    test_open_sync(" 4 *  4kB open_sync writes", 4);
    test_open_sync(" 8 *  2kB open_sync writes", 2);
    test_open_sync("16 *  1kB open_sync writes", 1);
}

static void test_file_descriptor_sync()
{
    printf("\nTest if fsync on non-write file descriptor is honored:\n");
    printf("(If the times are similar, fsync() can sync data written\n");
    printf("on a different descriptor.)\n");

    int ops;
    print_label("write, fsync, close");
    start_timer();
    for (ops = 0; alarm_triggered == 0; ops++) {
        // A fresh descriptor starts at offset 0, which is why this loop and the ones after it do
        // not call seek_start.
        int tmpfile = open(filename, O_RDWR, 0);
        if (tmpfile == -1)
            die("could not open output file");
        write_blocks(tmpfile, 1, BLOCKSZ);
        if (fsync(tmpfile) != 0)
            die("fsync failed");
        close(tmpfile);
        /* Both tests open twice per operation. */
        tmpfile = open(filename, O_RDWR, 0);
        if (tmpfile == -1)
            die("could not open output file");
        close(tmpfile);
    }
    stop_timer(ops);

    print_label("write, close, fsync");
    start_timer();
    for (ops = 0; alarm_triggered == 0; ops++) {
        int tmpfile = open(filename, O_RDWR, 0);
        if (tmpfile == -1)
            die("could not open output file");
        write_blocks(tmpfile, 1, BLOCKSZ);
        close(tmpfile);
        tmpfile = open(filename, O_RDWR, 0);
        if (tmpfile == -1)
            die("could not open output file");
        // This descriptor has written nothing. If fsync covered only writes made through its own
        // descriptor, this loop would have little to flush and would run faster than the first.
        if (fsync(tmpfile) != 0)
            die("fsync failed");
        close(tmpfile);
    }
    stop_timer(ops);
}

// The baseline for the other figures. Opening and closing the file is part of the measured time.
static void test_non_sync()
{
    printf("\nNon-Sync'ed %dkB writes:\n", XLOG_BLCKSZ_K);
    print_label("write");
    int ops;
    start_timer();
    for (ops = 0; alarm_triggered == 0; ops++) {
        int tmpfile = open(filename, O_RDWR, 0);
        if (tmpfile == -1)
            die("could not open output file");
        write_blocks(tmpfile, 1, BLOCKSZ);
        close(tmpfile);
    }
    stop_timer(ops);
}

// Uses only unlink, write and _exit, which may be called from a signal handler, unlike printf or
// exit. The exit status is the signal number, for example 2 after SIGINT.
static void signal_cleanup(int signum)
{
    if (needs_unlink)
        unlink(filename);
    ssize_t ignored = write(STDOUT_FILENO, "\n", 1);
    (void) ignored;
    _exit(signum);
}

static void process_alarm(int)
{
    alarm_triggered = 1;
}

static void handle_args(int argc, char *argv[])
{
    fe_options::answer_help_or_version(
        argc, argv, [] { printf("Usage: %s [-f FILENAME] [-s SECS-PER-TEST]\n", progname); },
        "qx_test_fsync (Corvex) " QX_VERSION, true);

    /* The usage line is the whole help: the rows have no help lines of their own. */
    const std::vector<fe_options::Option> table = {
        {"filename", 'f', "FILENAME", nullptr, [](const char *arg) { filename = strdup(arg); }},
        {"secs-per-test", 's', "SECS-PER-TEST", nullptr, [](const char *arg) { secs_per_test = atoi(arg); }},
    };
    // Returns the index of the first argument that is not an option, which equals argc when none
    // is left over. A non-numeric seconds value becomes 0 through atoi and is refused by the check
    // on secs_per_test.
    int first = fe_options::parse_options(argc, argv, table, progname);
    if (argc > first) {
        fprintf(stderr, "%s: too many command-line arguments (first is \"%s\")\n", progname, argv[first]);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(1);
    }
    /* The timed loops end only by the alarm, which needs at least a second. */
    if (secs_per_test < 1) {
        fprintf(stderr, "%s: seconds per test must be at least 1\n", progname);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(1);
    }
    printf("%d seconds per test\n", secs_per_test);
    printf("Direct I/O is not supported on this platform.\n");
}

int main(int argc, char *argv[])
{
    progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qx_test_fsync");

    signal(SIGINT, signal_cleanup);
    signal(SIGTERM, signal_cleanup);
    signal(SIGHUP, signal_cleanup);
    // Must be in place before the first start_timer, because the default action of SIGALRM ends
    // the process.
    signal(SIGALRM, process_alarm);

    handle_args(argc, argv);

    prepare_buf();
    test_open();
    test_sync(1);
    test_sync(2);
    test_open_syncs();
    test_file_descriptor_sync();
    test_non_sync();

    unlink(filename);
    return 0;
}
