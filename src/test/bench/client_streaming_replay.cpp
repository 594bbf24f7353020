// Streaming replay rate: heap-insert WAL written on a primary while its
// standby is down (CORVEX_BENCH_WAL_MB, default 1024 MB), then the time from
// the standby's "redo starts" line until its replay position reaches the
// primary's flush end, against crash recovery of the same WAL: the primary
// is killed (its last checkpoint comes before the load) and the time from
// its "redo starts" to its "redo done" line is taken. The times come from
// the servers' log lines (log_line_prefix '%m '). Prints both times and
// ratio = streaming / crash recovery: the proposed goal is <= 1.3.
//
// The clusters live in scratch directories of /tmp (CORVEX_TEST_SCRATCH to
// choose another disk); run it as root or as the server account.
#include "hotstandby/standby_pair.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using namespace hotstandby;

/* Seconds since midnight of the '%m ' stamp ("YYYY-MM-DD HH:MM:SS.mmm ...") of the first line after
   from that holds what; negative when there is none. */
double stamp_of(const std::string &log, size_t from, const std::string &what)
{
    size_t at = log.find(what, from);
    if (at == std::string::npos)
        return -1;
    size_t line = log.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    int h = 0, m = 0;
    double sec = 0;
    if (sscanf(log.c_str() + line + 11, "%d:%d:%lf", &h, &m, &sec) != 3)
        return -1;
    return h * 3600.0 + m * 60.0 + sec;
}

double seconds_of_day_now()
{
    auto now = std::chrono::system_clock::now();
    time_t t = std::chrono::system_clock::to_time_t(now);
    struct tm tmv;
    localtime_r(&t, &tmv);
    double frac = std::chrono::duration<double>(now.time_since_epoch()).count();
    frac -= double(int64_t(frac));
    return tmv.tm_hour * 3600.0 + tmv.tm_min * 60.0 + tmv.tm_sec + frac;
}

} // namespace

int main()
{
    const char *mb_env = getenv("CORVEX_BENCH_WAL_MB");
    long wal_mb = mb_env != nullptr ? atol(mb_env) : 1024;
    /* About 190 bytes of WAL a row: a heap insert of a 100-byte value. */
    long rows = wal_mb * 1024 * 1024 / 190;

    StandbyPair pair(2);
    Cluster &primary = pair.primary();
    StandbyPair::append_conf(primary,
                             "checkpoint_segments = 1000\ncheckpoint_timeout = 3600\nlog_line_prefix = '%m '\n");
    primary.ctl({"restart", "-m", "fast", "-w"});
    pair.on_primary("CREATE TABLE t (a int4, b text)");

    Cluster standby;
    pair.copy_backup_into(standby);
    std::string conninfo = "host=" + primary.root() + " port=" + std::to_string(primary.port()) + " user=corvex";
    std::string recovery = "standby_mode = 'on'\nprimary_conninfo = '" + conninfo + "'\n";
    shell("cat > '" + StandbyPair::data_dir(standby) + "/recovery.conf' <<'EOF'\n" + recovery + "EOF\n", standby.root());
    StandbyPair::append_conf(standby, "hot_standby = on\n");
    setenv("TZ", "UTC", 1);
    StandbyPair::append_conf(standby, "log_timezone = 'UTC'\n");
    StandbyPair::append_conf(primary, "log_timezone = 'UTC'\n");

    pair.on_primary("CHECKPOINT");
    pair.on_primary("INSERT INTO t SELECT g, repeat('x', 100) FROM generate_series(1, " + std::to_string(rows) + ") g");
    std::string end = pair.on_primary("SELECT qx_current_xlog_location()");

    if (standby.start().status != 0) {
        fprintf(stderr, "the standby did not start\n%s", StandbyPair::log_tail(standby).c_str());
        return 1;
    }
    bool caught_up = eventually(
        [&] {
            Client c(standby.conninfo());
            return c.ok() && c.run("SELECT qx_xlog_location_diff(qx_last_xlog_replay_location(), '" + end + "') >= 0") == "t";
        },
        std::chrono::seconds(3600));
    double streaming = seconds_of_day_now() - stamp_of(standby.log(), 0, "redo starts at");
    if (!caught_up) {
        fprintf(stderr, "the standby did not catch up\n%s", StandbyPair::log_tail(standby).c_str());
        return 1;
    }
    standby.ctl({"stop", "-m", "immediate", "-w"});

    kill_server(primary);
    size_t before = primary.log().size();
    if (primary.start().status != 0) {
        fprintf(stderr, "the primary did not restart\n%s", StandbyPair::log_tail(primary).c_str());
        return 1;
    }
    std::string log = primary.log();
    double recovery_s = stamp_of(log, before, "redo done at") - stamp_of(log, before, "redo starts at");

    printf("WAL %ld MB (%ld rows), up to %s\n", wal_mb, rows, end.c_str());
    printf("streaming replay %.3f s, crash recovery %.3f s, ratio %.3f\n", streaming, recovery_s, streaming / recovery_s);
    return 0;
}
